#pragma once

// The script side of dedicated workers: the Worker interface (its constructor, postMessage,
// terminate and the onmessage, onmessageerror and onerror handlers), WorkerLocation, and the
// receiver checks of a worker global's own members. The engine does the work (StartWorker,
// PostMessageToWorker, TerminateWorker); these bindings convert and check arguments.
//
// Failures are script exceptions: TypeError "Illegal invocation" for a wrong receiver, the
// argument and enum messages of each member, DOMException "SyntaxError" for a URL that does not
// parse; clone errors ("DataCloneError") come from the serialiser. A worker's script failing is
// never thrown: the engine reports it as events at the Worker. Allocation raises
// core::OutOfMemory. Everything runs on the thread of the engine that owns the realm.

#include "core/Array.h"
#include "core/String.h"
#include "javascript/runtime/Value.h"

namespace javascript
{
    struct CallContext;
    class Object;
    class Runtime;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;

    // The interface object's behaviour (the interface table names it).
    void ConstructWorker(javascript::Value* out, javascript::CallContext* context);

    // The Worker prototype's members and the WorkerLocation prototype's, in the window's realm
    // (current during the call); once per window or worker global.
    void InstallWorkerMembers(ScriptEngine& engine, javascript::Runtime* runtime, ScriptWindow& window);

    // Whether the object is a Worker made by the constructor.
    bool IsWorkerObject(javascript::Object* object) noexcept;

    // The worker global's "location": its WorkerLocation object, made on the first read.
    javascript::Value WorkerLocationOf(javascript::Runtime* runtime, ScriptWindow& window);

    // The second argument of both postMessage methods: a sequence of objects, or a dictionary
    // whose "transfer" member is one; undefined or null transfer nothing; anything else is
    // TypeError "Failed to execute 'postMessage' on '{0}': The provided value is not of type
    // '(sequence<object> or StructuredSerializeOptions)'.".
    void ReadTransferArgument(const javascript::CallContext& context, core::StringView interfaceName,
                              core::Array<javascript::Value>& transfer);

    // The worker window behind the receiver of a worker global's member: the current window for
    // undefined or null, else the worker window whose global the receiver is; TypeError "Illegal
    // invocation" when there is none or it is no worker's.
    ScriptWindow& WorkerOfReceiver(const javascript::CallContext& context);
    // The setter of replaceable worker members (data word: the name as a C string): an own data
    // property over the accessor, or TypeError "Cannot replace the property '{0}' of the worker".
    void ReplaceWorkerProperty(javascript::Value* out, javascript::CallContext* context);
}
