#pragma once

// The interface table: one constant row for every web-platform interface a global can see, and
// the set-up that turns it into the prototypes and interface objects of a new global's realm.
// A window record keeps the prototype of interface id n in its interface slot n; install functions
// add members to those prototypes and wrappers take them from there.
//
// Set-up raises core::OutOfMemory only; it runs on the thread that makes the global.

#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    struct CallContext;
    class Object;
    class Runtime;
    using NativeCallback = void (*)(Value* out, CallContext* context);
}

namespace browser::scripting
{
    struct ScriptWindow;

    // Intrinsic parents of rows whose parent is no interface.
    constexpr int32_t ObjectPrototypeParent = -1;
    constexpr int32_t ErrorPrototypeParent = -2;
    constexpr int32_t IteratorPrototypeParent = -3;
    constexpr int32_t AsyncIteratorPrototypeParent = -4;

    struct InterfaceRow
    {
        int32_t id;
        const char* name;
        int32_t parent;
        // Null: a prototype without an interface object.
        javascript::NativeCallback constructor;
        // The interface object's "length".
        uint8_t length;
        // Exposed in worker globals too.
        bool inWorkers;
    };

    constexpr uint32_t InterfaceCount = 351;
    // In an order that puts every parent ahead of its children.
    extern const InterfaceRow InterfaceTable[InterfaceCount];

    // Ids of the interfaces the node bindings name.
    namespace InterfaceId
    {
        constexpr uint32_t EventTarget = 3;
        constexpr uint32_t Window = 4;
        constexpr uint32_t Node = 5;
        constexpr uint32_t CharacterData = 6;
        constexpr uint32_t Text = 7;
        constexpr uint32_t Comment = 8;
        constexpr uint32_t Element = 9;
        constexpr uint32_t HTMLElement = 10;
        constexpr uint32_t Document = 12;
        constexpr uint32_t DocumentFragment = 13;
        constexpr uint32_t DocumentType = 14;
        constexpr uint32_t DOMException = 17;
        constexpr uint32_t HTMLUnknownElement = 136;
        constexpr uint32_t ShadowRoot = 150;
        constexpr uint32_t SVGElement = 155;
        constexpr uint32_t SVGGraphicsElement = 156;
        constexpr uint32_t SVGSVGElement = 157;
        constexpr uint32_t XMLDocument = 180;
        constexpr uint32_t CDATASection = 181;
        constexpr uint32_t ProcessingInstruction = 182;
    }

    // The prototype the window keeps for the interface id; null when the slot is empty or the id
    // is out of range.
    javascript::Object* InterfacePrototype(const ScriptWindow& window, uint32_t id) noexcept;

    // Makes every row's prototype (and interface object on the global, for rows with a
    // constructor) in the runtime's current realm into the slots, links the interface objects'
    // inheritance and defines the Node and DOMException constants.
    void CreateInterfaceObjects(javascript::Runtime* runtime, javascript::CellRef* slots);
    // Deletes from the current realm's global every interface object not exposed in workers.
    void RemoveWindowOnlyInterfaces(javascript::Runtime* runtime);
}
