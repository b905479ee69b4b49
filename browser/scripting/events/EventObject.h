#pragma once

// browser::scripting::EventObject: the script object of every Event interface (Event and its 32
// kin). A kind byte says which interface it is; all kinds share one flat EventRecord, so an event
// never changes shape and an ancestor interface's members read the same fields.
//
// browser::scripting::EventTargetObject: the base of every wrapper that is an event target without
// being a node (EventTarget's own constructor makes kind 0). Its listeners live in the engine's
// registry, not in the object.
//
// Brand checks (UnwrapEvent, UnwrapEventTargetObject) throw TypeError "Illegal invocation" for a
// wrong receiver and change nothing. Allocation raises core::OutOfMemory. Runtime thread only.

#include "core/Array.h"
#include "core/String.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    struct CallContext;
}

namespace browser::scripting
{
    namespace EventKind
    {
        constexpr uint8_t Event = 0;
        constexpr uint8_t UIEvent = 1;
        constexpr uint8_t MouseEvent = 2;
        constexpr uint8_t ErrorEvent = 3;
        constexpr uint8_t PromiseRejectionEvent = 4;
        constexpr uint8_t FocusEvent = 5;
        constexpr uint8_t HashChangeEvent = 6;
        constexpr uint8_t CustomEvent = 7;
        constexpr uint8_t PopStateEvent = 8;
        constexpr uint8_t KeyboardEvent = 9;
        constexpr uint8_t InputEvent = 10;
        constexpr uint8_t SubmitEvent = 11;
        constexpr uint8_t FormDataEvent = 12;
        constexpr uint8_t ProgressEvent = 13;
        constexpr uint8_t MessageEvent = 14;
        constexpr uint8_t WheelEvent = 15;
        constexpr uint8_t CompositionEvent = 16;
        constexpr uint8_t TextEvent = 17;
        constexpr uint8_t StorageEvent = 18;
        constexpr uint8_t IDBVersionChangeEvent = 19;
        constexpr uint8_t FontFaceSetLoadEvent = 20;
        constexpr uint8_t TrackEvent = 21;
        constexpr uint8_t ToggleEvent = 22;
        constexpr uint8_t CommandEvent = 23;
        constexpr uint8_t MediaQueryListEvent = 24;
        constexpr uint8_t PointerEvent = 25;
        constexpr uint8_t DragEvent = 26;
        constexpr uint8_t CloseEvent = 27;
        constexpr uint8_t TaskPriorityChangeEvent = 28;
        constexpr uint8_t WebGLContextEvent = 31;
        constexpr uint8_t BeforeUnloadEvent = 29;
        constexpr uint8_t Count = 33;
    }

    // The interface id of a kind (0, Event's, for any kind out of range), its parent kind (kind 0
    // is its own) and its interface name.
    uint32_t EventInterfaceId(uint8_t kind) noexcept;
    uint8_t EventParentKind(uint8_t kind) noexcept;
    core::StringView EventInterfaceName(uint8_t kind) noexcept;
    // Whether an event of the kind has the members of the wanted kind's interface.
    bool EventKindIsA(uint8_t kind, uint8_t wanted) noexcept;

    struct EventRecord
    {
        uint8_t kind = 0;
        javascript::Value type;
        bool bubbles = false;
        bool cancelable = false;
        bool composed = false;
        bool isTrusted = false;
        double timeStamp = 0;
        javascript::Value target;
        javascript::Value currentTarget;
        uint8_t eventPhase = 0;
        bool initialized = true;
        bool dispatching = false;
        bool listenerThrew = false;
        bool propagationStopped = false;
        bool immediatePropagationStopped = false;
        bool canceled = false;
        bool inPassiveListener = false;
        core::Array<javascript::Value> path;
        core::Array<uint8_t> pathFlags;
        // UIEvent and MouseEvent.
        javascript::Value view;
        double detail = 0;
        uint32_t which = 0;
        double screenX = 0, screenY = 0, clientX = 0, clientY = 0, pageX = 0, pageY = 0;
        int32_t button = 0;
        uint32_t buttons = 0;
        bool ctrlKey = false, shiftKey = false, altKey = false, metaKey = false;
        javascript::Value relatedTarget;
        javascript::Value pointerType;
        // ErrorEvent.
        javascript::Value message;
        javascript::Value filename;
        double lineno = 0;
        double colno = 0;
        javascript::Value error;
        // PromiseRejectionEvent.
        javascript::Value promise;
        javascript::Value reason;
        // BeforeUnloadEvent.
        javascript::Value returnValue;
        // KeyboardEvent.
        javascript::Value key;
        javascript::Value code;
        uint32_t location = 0;
        bool repeat = false;
        bool isComposing = false;
        uint32_t keyCode = 0;
        uint32_t charCode = 0;
        // InputEvent, CompositionEvent, TextEvent, MessageEvent data; InputEvent inputType.
        javascript::Value data;
        javascript::Value inputType;
        // CustomEvent detail, SubmitEvent submitter and their kin.
        javascript::Value payload;
        // ---- input events
        // MouseEvent movement and the element offsetX and offsetY are measured against.
        double movementX = 0, movementY = 0;
        javascript::Value offsetTarget;
        // PointerEvent.
        int32_t pointerId = 0;
        double width = 1, height = 1;
        float pressure = 0, tangentialPressure = 0;
        int32_t tiltX = 0, tiltY = 0, twist = 0;
        double altitudeAngle = 0, azimuthAngle = 0;
        bool isPrimary = false;
        int32_t persistentDeviceId = 0;
        core::Array<javascript::Value> coalesced;
        // WheelEvent.
        double deltaX = 0, deltaY = 0, deltaZ = 0;
        uint32_t deltaMode = 0;
        // FormDataEvent.
        javascript::Value formData;
        // ---- end of input events
        // ---- location
        // HashChangeEvent's addresses (strings).
        javascript::Value oldURL;
        javascript::Value newURL;
        // ---- end of location
        // ---- messaging: MessageEvent's origin, lastEventId, source and frozen ports array.
        javascript::Value messageOrigin;
        javascript::Value lastEventId;
        javascript::Value messageSource;
        javascript::Value messagePorts;
        // ---- end of messaging
        // ---- web storage: StorageEvent's texts (null or strings); its key is key, its
        // storageArea payload.
        javascript::Value oldValue;
        javascript::Value newValue;
        javascript::Value url;
        // ---- end of web storage
        // ---- event interfaces
        // Further modifier keys, one bit each: AltGraph, CapsLock, Fn, FnLock, Hyper, NumLock,
        // ScrollLock, Super, Symbol, SymbolLock.
        uint16_t modifierState = 0;
        // The offset and layer coordinates once computed against the event's node.
        bool offsetsComputed = false;
        double offsetX = 0, offsetY = 0, layerX = 0, layerY = 0;
        bool momentum = false;
        core::Array<javascript::Value> predicted;
        // ProgressEvent.
        bool lengthComputable = false;
        double loaded = 0, total = 0;
        // CloseEvent; its reason is a string Value.
        bool wasClean = false;
        uint16_t closeCode = 0;
        javascript::Value closeReason;
        // MediaQueryListEvent matches; IDBVersionChangeEvent versions.
        bool matches = false;
        double oldVersion = 0;
        javascript::Value newVersion;
        // WebGLContextEvent statusMessage (a string).
        javascript::Value statusMessage;
        // ---- end of event interfaces
    };

    class EventObject : public javascript::Object
    {
    public:
        static const uint8_t ClassTag;

        EventObject(javascript::Runtime* runtime, javascript::Object* prototype, uint8_t kind);
        ~EventObject() override;

        void Trace(javascript::Visitor& visitor) override;
        void Clear() noexcept override;
        core::StringView ClassName() override;

        EventRecord record;
    };

    // The event behind an object or value, or null when it is no EventObject.
    EventObject* AsEventObject(javascript::Object* object) noexcept;
    EventObject* AsEventObject(const javascript::Value& value) noexcept;
    // The record of this for a member of the wanted kind's interface, else "Illegal invocation".
    EventRecord& UnwrapEvent(const javascript::CallContext& context, uint8_t wanted);

    class EventTargetObject : public javascript::Object
    {
    public:
        static const uint8_t ClassTag;

        EventTargetObject(javascript::Runtime* runtime, javascript::Object* prototype, javascript::Realm* realm,
                          uint8_t targetKind);
        ~EventTargetObject() override;

        void Trace(javascript::Visitor& visitor) override;
        void Clear() noexcept override;
        core::StringView ClassName() override;
        // The next target of a non-node event path; none by default.
        virtual javascript::Object* GetParentTarget() { return nullptr; }

        // The current realm when the object was made; null after Clear.
        javascript::CellRef realm;
        uint8_t targetKind = 0;
    };

    EventTargetObject* AsEventTargetObject(javascript::Object* object) noexcept;
}
