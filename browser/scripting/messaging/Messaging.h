#pragma once

// Messages between the windows and same-thread workers of one script engine: the origin of a
// window, whether a message reaches a window and whether two windows may share values, message
// events, MessageChannel and its entangled MessagePorts, BroadcastChannel and window.postMessage.
// Every message is cloned straight into the receiving realm when it is posted
// (browser/scripting/messaging/StructuredClone.h), so a value that cannot be cloned throws to the
// sender; one that holds what may not enter the receiver's agent cluster (shared memory, a
// WebAssembly.Module) arrives as a "messageerror" event with a null data, in the message's place.
//
// - OriginDocument: the frame whose document gives the window its origin (about:blank and
//   about:srcdoc frames stand for their parents, unless sandboxed without "allow-same-origin"; a
//   worker for its owner's); null without a frame.
// - SerializeWindowOrigin: that frame's origin text, "null" when opaque (a sandboxed document's
//   origin is, whatever its URL); never empty.
// - MayDeliverMessage: whether a message of one window (or worker) reaches another at all, by the
//   engine's messaging policy. By origin, the default, any window the sender holds reaches any
//   other, whatever their sites; the target origin, checked at delivery, decides the rest.
// - MayExchangeMessages: whether two windows are of one agent cluster, between which shared memory
//   and modules go: the same window, windows of one origin document, or windows of one site of a
//   network scheme, neither of them of an opaque origin. Workers stand for their owners.
// - MessagePort: messages wait on the receiving port until start() or a set onmessage; close(),
//   a transfer and the closing of its window neuter a port. ClosePortsOfWindow is the teardown.
// - BroadcastChannel: every other open channel of the same name in a live global of the same
//   origin (and site) receives the message, in the order the channels were made.
//
// Members check their receiver (TypeError "Illegal invocation") and argument counts first; the
// messages are those of the other bindings. Everything runs on the runtime's thread; the only
// value shared between threads is the creation counter of BroadcastChannels.

#include "core/Array.h"
#include "core/String.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    struct CallContext;
    class Object;
    class Realm;
    class Runtime;
}

namespace browser
{
    class Page;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;

    Page* OriginDocument(const ScriptWindow& window);
    core::String SerializeWindowOrigin(const ScriptWindow& window);
    bool MayExchangeMessages(const ScriptWindow& a, const ScriptWindow& b);
    bool MayDeliverMessage(const ScriptEngine& engine, const ScriptWindow& sender, const ScriptWindow& target);

    // Builds a trusted, non-bubbling, non-cancelable "message" MessageEvent in the window's realm and
    // dispatches it at the target.
    void DispatchMessageEvent(ScriptEngine& engine, ScriptWindow& window, javascript::Object* target,
                              const javascript::Value& data, core::StringView origin, const javascript::Value& source,
                              const core::Array<javascript::Value>& ports, core::StringView type = "message");

    // Ports, for the cloner's transfer list.
    bool IsMessagePort(javascript::Object* object) noexcept;
    bool IsNeuteredPort(javascript::Object* object) noexcept;
    // A new port of the current window, or undefined for a neutered port.
    javascript::Value MakeReplacementPort(ScriptEngine* engine, javascript::Runtime* runtime, javascript::Object* port);
    // The old port's queue and partner move to the replacement; the old port is neutered.
    void HandOverPort(javascript::Object* old, javascript::Object* replacement);
    void ClosePortsOfWindow(ScriptWindow& window);

    // MessageChannel, MessagePort, BroadcastChannel and MessageEvent's members on a global; and the
    // window's postMessage.
    void InstallMessagingBindings(ScriptEngine& engine, javascript::Runtime* runtime, ScriptWindow& window);
    void WindowPostMessage(javascript::Value* out, javascript::CallContext* context);
    void ConstructMessageChannel(javascript::Value* out, javascript::CallContext* context);
    void ConstructBroadcastChannel(javascript::Value* out, javascript::CallContext* context);
}
