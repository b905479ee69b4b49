#pragma once

// The event bindings: the Event interface and its kin's constructors and members, and
// EventTarget's constructor with addEventListener, removeEventListener and dispatchEvent (on every
// event target and on the window's global object).
//
// Failures are script exceptions: TypeError "Illegal invocation" for a wrong receiver, the
// argument messages of each member, DOMException "InvalidStateError" for a re-dispatch.
// Allocation raises core::OutOfMemory. Runtime thread only.

#include "browser/scripting/events/EventInterfaces.h"
#include "javascript/runtime/Value.h"

namespace javascript
{
    struct CallContext;
    class Runtime;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;

    // The interface objects' behaviour (the interface table names them).
    void ConstructEvent(javascript::Value* out, javascript::CallContext* context);
    void ConstructCustomEvent(javascript::Value* out, javascript::CallContext* context);
    void ConstructErrorEvent(javascript::Value* out, javascript::CallContext* context);
    void ConstructPromiseRejectionEvent(javascript::Value* out, javascript::CallContext* context);
    void ConstructEventTarget(javascript::Value* out, javascript::CallContext* context);
    void ConstructMessageEvent(javascript::Value* out, javascript::CallContext* context); // ---- messaging

    // The members on the window's prototypes (made by CreateInterfaceObjects) and the EventTarget
    // methods on its global object, in the runtime's current realm.
    void InstallEventInterfaces(ScriptEngine& engine, javascript::Runtime* runtime, ScriptWindow& window);
}
