// The rows of the table come from browser/scripting/bindings/tables/interfaces.txt, which the build turns into
// C++ (tools/generate-interface-table); this file makes a global's prototypes and interface objects
// from them.

#include "browser/scripting/bindings/InterfaceTable.h"

#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace
    {
        // The name is a plain pointer to a string literal, so the scratch arrays in
        // CreateInterfaceObjects can copy it without owning it.
        struct NumberedConstant
        {
            const char* name;
            uint16_t number;
        };

        // Two families share this list: node types counted from 1 to 12, and position flags that
        // are powers of two so they can be combined, as in 4 + 16 = 20. Numbers therefore repeat
        // between families, and a constant is told apart by its name. The 18 rows match the
        // literal 18 that sizes the scratch arrays in CreateInterfaceObjects; a longer list needs
        // a larger literal there.
        const NumberedConstant NodeConstants[] = {
            {"ELEMENT_NODE", 1},
            {"ATTRIBUTE_NODE", 2},
            {"TEXT_NODE", 3},
            {"CDATA_SECTION_NODE", 4},
            {"ENTITY_REFERENCE_NODE", 5},
            {"ENTITY_NODE", 6},
            {"PROCESSING_INSTRUCTION_NODE", 7},
            {"COMMENT_NODE", 8},
            {"DOCUMENT_NODE", 9},
            {"DOCUMENT_TYPE_NODE", 10},
            {"DOCUMENT_FRAGMENT_NODE", 11},
            {"NOTATION_NODE", 12},
            {"DOCUMENT_POSITION_DISCONNECTED", 1},
            {"DOCUMENT_POSITION_PRECEDING", 2},
            {"DOCUMENT_POSITION_FOLLOWING", 4},
            {"DOCUMENT_POSITION_CONTAINS", 8},
            {"DOCUMENT_POSITION_CONTAINED_BY", 16},
            {"DOCUMENT_POSITION_IMPLEMENTATION_SPECIFIC", 32},
        };

        // Takes the negative parent codes. ObjectPrototypeParent has no case of its own: it lands
        // in the default, as would a negative code without a case.
        javascript::Object* IntrinsicParent(javascript::Realm* realm, int32_t parent) noexcept
        {
            switch (parent)
            {
            case ErrorPrototypeParent:
                return realm->Fixed(javascript::FixedIntrinsic::ErrorPrototype);
            case IteratorPrototypeParent:
                return realm->Intrinsic(javascript::IntrinsicSlot::IteratorPrototype);
            case AsyncIteratorPrototypeParent:
                return realm->Intrinsic(javascript::IntrinsicSlot::AsyncIteratorPrototype);
            default:
                return realm->Fixed(javascript::FixedIntrinsic::ObjectPrototype);
            }
        }

        // "constructor" of the prototype when it is an own data property holding an object.
        javascript::Object* InterfaceObjectOf(javascript::Runtime* runtime, javascript::Object* prototype)
        {
            javascript::Value constructor;
            // The tests rely on their order: an empty slot's null stops before the read, and the
            // value is known to be an object before its cell is cast.
            if (prototype == nullptr ||
                !javascript::ReadOwnDataPropertyRaw(prototype, runtime->WellKnownName(javascript::WellKnown::Constructor),
                                                    constructor) ||
                !constructor.IsObject())
                return nullptr;
            return static_cast<javascript::Object*>(constructor.AsCell());
        }

        // On the prototype first, then on the interface object, enumerable only.
        void DefineConstants(javascript::Runtime* runtime, javascript::Object* prototype, const char* const* names,
                             const uint16_t* numbers, uint32_t count)
        {
            // Looked up once for the whole list. Null means the prototype has no interface object,
            // and the constants then go on the prototype alone. The prototype itself must not be
            // null.
            javascript::Object* interfaceObject = InterfaceObjectOf(runtime, prototype);
            for (uint32_t i = 0; i < count; ++i)
            {
                const javascript::Value number = javascript::Value::Number(numbers[i]);
                prototype->DefineDataProperty(names[i], number, javascript::PropertyAttribute::Enumerable);
                if (interfaceObject != nullptr)
                    interfaceObject->DefineDataProperty(names[i], number, javascript::PropertyAttribute::Enumerable);
            }
        }
    }

    // The id is unsigned, so one comparison guards both ends: 350 reads the last slot, 351 gives
    // null.
    javascript::Object* InterfacePrototype(const ScriptWindow& window, uint32_t id) noexcept
    {
        return id < InterfaceCount ? window.interfaces[id].As<javascript::Object>() : nullptr;
    }

    // Works in two passes over the table, then adds the constants. The caller's slots must have
    // room for every row id, since both row.id and row.parent are used as indices.
    void CreateInterfaceObjects(javascript::Runtime* runtime, javascript::CellRef* slots)
    {
        javascript::Realm* realm = runtime->CurrentRealm();
        javascript::PrimitiveString* toStringTag = runtime->WellKnownName(javascript::WellKnown::SymbolToStringTag);
        for (const InterfaceRow& row : InterfaceTable)
        {
            // A parent of 0 or more is an index into slots that an earlier iteration must have
            // filled, which is why the table lists parents ahead of children. A row with parent 3
            // reads slots[3].
            javascript::Object* parent =
                row.parent < 0 ? IntrinsicParent(realm, row.parent) : slots[row.parent].As<javascript::Object>();
            // The reference holds the new prototype while the calls below allocate, as the slot
            // takes it only at the end of the iteration.
            const javascript::CellRef prototype(javascript::Object::New(runtime, parent));
            javascript::Object* object = prototype.As<javascript::Object>();
            if (row.constructor != nullptr)
                runtime->NewConstructor(row.name, row.constructor, row.length, object);
            // Configurable alone leaves the tag neither writable nor enumerable.
            object->SetOwnProperty(toStringTag,
                                   javascript::PropertyDescriptor::Data(StringValue(runtime, row.name),
                                                                        javascript::PropertyAttribute::Configurable));
            slots[row.id] = prototype;
        }
        // Interface objects inherit from their parent interface's object.
        for (const InterfaceRow& row : InterfaceTable)
        {
            // Rows under an intrinsic parent keep the inheritance their interface object was made
            // with.
            if (row.constructor == nullptr || row.parent < 0)
                continue;
            javascript::Object* own = InterfaceObjectOf(runtime, slots[row.id].As<javascript::Object>());
            javascript::Object* parent = InterfaceObjectOf(runtime, slots[row.parent].As<javascript::Object>());
            if (own != nullptr && parent != nullptr)
                own->SetPrototypeOf(parent);
        }

        // Both constant lists pass through these arrays in turn, so they are sized for the longer
        // one, and count says how much is filled.
        const char* names[LegacyCodeCount > 18 ? LegacyCodeCount : 18];
        uint16_t numbers[LegacyCodeCount > 18 ? LegacyCodeCount : 18];
        uint32_t count = 0;
        for (const NumberedConstant& constant : NodeConstants)
        {
            names[count] = constant.name;
            numbers[count++] = constant.number;
        }
        DefineConstants(runtime, slots[InterfaceId::Node].As<javascript::Object>(), names, numbers, count);
        // Starting again at 0 lets the second list overwrite the first; otherwise the Node
        // constants would be defined on DOMException too and the index could run past the arrays.
        count = 0;
        for (const LegacyCodeRow& row : LegacyCodes)
        {
            names[count] = row.constant;
            numbers[count++] = row.code;
        }
        DefineConstants(runtime, slots[InterfaceId::DOMException].As<javascript::Object>(), names, numbers, count);
    }

    // Must run with the worker's realm current and after CreateInterfaceObjects. The global loses
    // the names, while the prototypes stay in the interface slots.
    void RemoveWindowOnlyInterfaces(javascript::Runtime* runtime)
    {
        javascript::Object* global = runtime->CurrentRealm()->GlobalObject();
        for (const InterfaceRow& row : InterfaceTable)
        {
            if (row.constructor == nullptr || row.inWorkers)
                continue;
            const javascript::StringRef key = runtime->Intern(row.name);
            global->Delete(key.Get());
        }
    }
}
