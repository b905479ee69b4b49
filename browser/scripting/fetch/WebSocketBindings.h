#pragma once

// WebSocket for windows and workers: the constructor's checks and URL rewrite (http to ws, https
// to wss), the opening request handed to a browser::WebSocketConnection over the engine's resource
// loader, send and close with bufferedAmount accounting, binaryType, the four event-handler
// attributes, and the "open", "message", "error" and "close" events.
//
// The object is the connection's listener. Every report of the connection becomes a task on the
// global's event loop; state changes and events happen only in those tasks. A live socket is held
// by its global's record until its close task runs, so an unreferenced socket still ends properly.
// When a global's document goes, its sockets send a 1001 close where open, drop their connections
// and become CLOSED without events (ReleaseWebSocketsOfWindow).
//
// A ws: URL from a secure context to a host that is not potentially trustworthy, and a URL the
// global may not load, make no connection: they end in "error" and "close" (1006, not clean).
//
// Failures reach script as exceptions: TypeError "Illegal invocation" for a wrong receiver, the
// argument-count and new.target TypeErrors, SyntaxError for the URL, scheme, fragment, subprotocol
// and close-reason checks, InvalidStateError for send while connecting, InvalidAccessError for a
// close code. Hostile server data never throws here: the connection bounds and checks frames and
// reports failures as a close with code 1006. Allocation raises core::OutOfMemory. Everything runs
// on the thread of the agent that owns the global.

#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    struct CallContext;
    class Runtime;
}

namespace browser::scripting
{
    struct ScriptWindow;

    namespace WebSocketInterfaceId
    {
        constexpr uint32_t WebSocket = 261;
    }

    // The WebSocket interface object's behaviour.
    void ConstructWebSocket(javascript::Value* out, javascript::CallContext* context);
    // The constants, attributes, methods and event handlers on the global's WebSocket prototype.
    void InstallWebSocketBindings(javascript::Runtime* runtime, ScriptWindow& window);
    // Empties the window's list of live sockets: each is detached, an open one sends a close frame
    // with code 1001, its connection goes and it becomes CLOSED; no event fires.
    void ReleaseWebSocketsOfWindow(ScriptWindow& window);
}
