#pragma once

// The Event interfaces beyond Event itself: the constructors that read the init dictionaries
// member by member (inherited dictionaries first, one dictionary's members in code-point order,
// each converted right after it is read), the members of UIEvent, MouseEvent, KeyboardEvent,
// CompositionEvent, TextEvent and the interfaces that derive from Event directly, the legacy
// initialisers (initUIEvent, initMouseEvent, initKeyboardEvent, initCompositionEvent,
// initTextEvent, initCustomEvent) and Document's createEvent.
//
// Failures are script exceptions: TypeError "Illegal invocation" for a wrong receiver, the
// constructors' and members' own TypeErrors, DOMException "NotSupportedError" for an unknown
// createEvent name; getters, toString and valueOf of script values may throw at their turn in the
// read order. Allocation raises core::OutOfMemory. Runtime thread only.

#include "core/String.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    struct CallContext;
    class Runtime;
}

namespace browser::scripting
{
    struct EventRecord;
    struct ScriptWindow;

    // The shared first steps of every event constructor: new.target required, one argument at
    // least, the type (through UTF-8), the EventInit members; the event is made in the current
    // window with new.target's prototype and stored in out. The dictionary is argument 1 (any value;
    // a non-object reads as an empty dictionary).
    EventRecord& BeginEventConstruction(javascript::Value* out, javascript::CallContext* context, uint8_t kind,
                                        javascript::Value& dictionary);
    // A dictionary member: the object's [[Get]] of the name, undefined for any non-object.
    javascript::Value GetInitMember(const javascript::Value& dictionary, const char* name);
    // The view rule: null for undefined or null, a window of this engine unchanged, else TypeError
    // "The view is not of type 'Window'.".
    javascript::Value ToViewWindow(const javascript::CallContext& context, const javascript::Value& value);
    // The related-target rule: null for undefined or null, any event target unchanged, else
    // TypeError "The related target is not of type 'EventTarget'.".
    javascript::Value ToRelatedTarget(const javascript::CallContext& context, const javascript::Value& value);

    // The sequence rule for MessagePorts, then a frozen array: TypeError "{prefix}: The provided
    // value cannot be converted to a sequence." or "{prefix}: Failed to convert value to
    // 'MessagePort'." at the first other value (the iterator is not closed).
    javascript::Value ToMessagePortArray(const javascript::CallContext& context, const javascript::Value& value,
                                         core::StringView prefix);

    // The shared step of initEvent and the other legacy initialisers: false, doing nothing, while
    // the event is dispatched; else sets the initialized flag, clears the stop, cancel and trusted
    // flags and the target and writes type (ToString, may throw), bubbles and cancelable.
    bool InitializeEvent(EventRecord& record, javascript::Runtime* runtime, const javascript::Value& type,
                         const javascript::Value& bubbles, const javascript::Value& cancelable);

    // The interface objects' behaviour (the interface table names them).
    void ConstructUIEvent(javascript::Value* out, javascript::CallContext* context);
    void ConstructMouseEvent(javascript::Value* out, javascript::CallContext* context);
    void ConstructFocusEvent(javascript::Value* out, javascript::CallContext* context);
    void ConstructKeyboardEvent(javascript::Value* out, javascript::CallContext* context);
    void ConstructInputEvent(javascript::Value* out, javascript::CallContext* context);
    void ConstructCompositionEvent(javascript::Value* out, javascript::CallContext* context);
    void ConstructWheelEvent(javascript::Value* out, javascript::CallContext* context);
    void ConstructPointerEvent(javascript::Value* out, javascript::CallContext* context);
    void ConstructDragEvent(javascript::Value* out, javascript::CallContext* context);
    void ConstructHashChangeEvent(javascript::Value* out, javascript::CallContext* context);
    void ConstructPopStateEvent(javascript::Value* out, javascript::CallContext* context);
    void ConstructProgressEvent(javascript::Value* out, javascript::CallContext* context);
    void ConstructSubmitEvent(javascript::Value* out, javascript::CallContext* context);
    void ConstructToggleEvent(javascript::Value* out, javascript::CallContext* context);
    void ConstructCommandEvent(javascript::Value* out, javascript::CallContext* context);
    void ConstructMediaQueryListEvent(javascript::Value* out, javascript::CallContext* context);
    void ConstructCloseEvent(javascript::Value* out, javascript::CallContext* context);
    void ConstructIDBVersionChangeEvent(javascript::Value* out, javascript::CallContext* context);
    void ConstructTaskPriorityChangeEvent(javascript::Value* out, javascript::CallContext* context);
    void ConstructWebGLContextEvent(javascript::Value* out, javascript::CallContext* context);
    void ConstructFormDataEvent(javascript::Value* out, javascript::CallContext* context);
    void ConstructFontFaceSetLoadEvent(javascript::Value* out, javascript::CallContext* context);
    void ConstructTrackEvent(javascript::Value* out, javascript::CallContext* context);

    // Defines the members above on the window's prototypes and createEvent on Document's, in the
    // runtime's current realm.
    void InstallEventInterfaceMembers(javascript::Runtime* runtime, ScriptWindow& window);
    // On a window whose page is no secure context, deletes the members that only secure contexts
    // have (PointerEvent's getCoalescedEvents, onpointerrawupdate, Navigator's storage,
    // mediaDevices and locks and their interfaces); nothing otherwise.
    void RemoveInsecureMembers(ScriptWindow& window, javascript::Runtime* runtime);
}
