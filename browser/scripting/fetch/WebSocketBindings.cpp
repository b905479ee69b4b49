// The WebSocket interface: the wrapper that is also the connection's listener, the constructor
// with its URL, protocol and mixed-content checks, send, close, the attributes, the tasks that
// turn the connection's reports into events, and the release of a global's sockets.

#include "browser/scripting/fetch/WebSocketBindings.h"

#include "browser/Page.h"
#include "browser/cookies/CookieJar.h"
#include "browser/net/ResourceLoader.h"
#include "browser/net/URL.h"
#include "browser/net/URLResolution.h"
#include "browser/net/WebSocket.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/fetch/EncodingBindings.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/files/FileBindings.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/messaging/Messaging.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/fetch/URLBindings.h"
#include "browser/scripting/window/WindowGlobal.h"
#include "browser/scripting/workers/Workers.h"
#include "core/Base64.h"
#include "core/Format.h"
#include "core/Pointer.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/binary/BinarySlots.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace browser::scripting
{
    namespace
    {
        // Within the range whose handlers live in the engine's records, not in "on" properties.
        constexpr uint8_t WebSocketTargetKind = 20;
        // The kind FireSimpleEvent gives MakeEventObject for "open" and "error", which carry no
        // fields of their own.
        constexpr uint8_t WebSocketPlainEventKind = 0;
        // The kind FinishClose asks for, since it then fills wasClean, closeCode and closeReason
        // on the record.
        constexpr uint8_t WebSocketCloseEventKind = 27;
        constexpr uint8_t WebSocketAccessorAttributes =
            javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
        // A close frame's payload is at most 125 bytes and its first two hold the code, which
        // leaves 123 for the reason. CloseMethod measures UTF-8 bytes against this, not
        // characters.
        constexpr uint64_t MaxCloseReasonBytes = 123;

        // The engine keys handlers by the name constant's address; these are the socket's own.
        const char* const WebSocketHandlerNames[4] = {"onopen", "onerror", "onclose", "onmessage"};

        // The values are seen by script: GetReadyState returns them as numbers and
        // InstallWebSocketBindings defines CONNECTING to CLOSED from the same indices 0 to 3.
        // Renumbering here would part the attribute from the constants.
        enum WebSocketReadyState : uint8_t
        {
            SocketConnecting = 0,
            SocketOpen = 1,
            SocketClosing = 2,
            SocketClosed = 3,
        };

        // Script's view of a socket and the connection's view run apart. The WebSocketListener
        // overrides change nothing at once; they post steps through Queue, and those tasks alone
        // move readyState and fire events in answer to the connection. SendMethod and CloseMethod
        // go the other way and call the connection directly. The object owns the connection, which
        // refers back to it as its listener.
        class WebSocketObject final : public EventTargetObject, public WebSocketListener
        {
        public:
            WebSocketObject(javascript::Runtime* runtime, javascript::Object* prototype, javascript::Realm* realm,
                            ScriptEngine* owner)
                : EventTargetObject(runtime, prototype, realm, WebSocketTargetKind), engine(owner)
            {
            }

            // The connection was given this object as its listener, so it is dropped in the
            // destructor's body, while the object is still whole.
            ~WebSocketObject() override { connection.Reset(); }

            void Clear() noexcept override
            {
                // Set before the reset, so that a report made while the connection is torn down is
                // dropped by Queue.
                detached = true;
                connection.Reset();
                EventTargetObject::Clear();
            }

            core::StringView ClassName() override { return "WebSocket"; }

            void WebSocketOpened(core::StringView protocolText, core::StringView extensionsText) override
            {
                // The views are copied because the task runs after this call has returned, when
                // the text they point to may be gone.
                Queue([protocolCopy = core::String(protocolText), extensionsCopy = core::String(extensionsText)](
                          WebSocketObject* self) { self->OpenedTask(protocolCopy, extensionsCopy); });
            }

            void WebSocketMessage(bool binary, core::Array<uint8_t> data) override
            {
                // Shared so that the task stays copyable without copying the message.
                core::RCPtr<MessageBytes> box(new MessageBytes());
                box->bytes = static_cast<core::Array<uint8_t>&&>(data);
                // Only the binary flag and the bytes travel with the task. Whether script gets a
                // Blob or an ArrayBuffer is settled when the task runs, so a binaryType set in
                // between still counts.
                Queue([binary, box = static_cast<core::RCPtr<MessageBytes>&&>(box)](WebSocketObject* self) {
                    self->MessageTask(binary, box->bytes);
                });
            }

            void WebSocketSent(uint64_t bytes) override
            {
                // SendMethod adds to bufferedAmount at once, while the deduction waits for a task,
                // so script does not see the number fall in the middle of its own run. With 100
                // bytes counted and 30 reported as sent, 70 remain; a report of more than is
                // counted gives 0, never a negative number.
                Queue([bytes](WebSocketObject* self) {
                    const double sent = static_cast<double>(bytes);
                    self->bufferedAmount = sent < self->bufferedAmount ? self->bufferedAmount - sent : 0;
                });
            }

            void WebSocketClosing() override
            {
                // A late report must not bring a closed socket back to CLOSING, so SocketClosed
                // stays as it is.
                Queue([](WebSocketObject* self) {
                    if (self->readyState != SocketClosed)
                        self->readyState = SocketClosing;
                });
            }

            void WebSocketClosed(bool wasClean, uint16_t code, core::StringView reason, bool error) override
            {
                // ConstructWebSocket also calls this itself for a refused target, with no
                // connection made, so the step may not assume that one exists.
                Queue([wasClean, code, reasonCopy = core::String(reason), error](WebSocketObject* self) {
                    self->FinishClose(wasClean, code, reasonCopy, error);
                });
            }

            // The serialized URL after http or https has become ws or wss, so script may read
            // another scheme than it passed in.
            core::String url;
            // The origin of the socket's URL, not of the page; MessageTask puts it on each message
            // event.
            core::String origin;
            uint8_t readyState = SocketConnecting;
            // Bytes passed to send and not yet reported as sent. A double, as it goes to script as
            // a Number.
            double bufferedAmount = 0;
            core::String protocol;
            core::String extensions;
            // 1 "blob", 0 "arraybuffer".
            uint8_t binaryType = 1;
            // Once set, no report of the connection has any effect.
            bool detached = false;
            // Null until the constructor's checks have passed, for a socket whose target was
            // refused, and again after FinishClose, Clear or ReleaseWebSocketsOfWindow. Test it
            // before each use.
            core::Ptr<WebSocketConnection> connection;
            ScriptEngine* engine = nullptr;

        private:
            struct MessageBytes : core::detail::CountedRecord
            {
                core::Array<uint8_t> bytes;
            };

            // Null when the object has no realm or the realm has no window. The tasks ask again
            // when they run, because the answer may have changed since they were queued.
            ScriptWindow* Window() const noexcept
            {
                return realm ? ScriptEngine::WindowOfRealm(realm.As<javascript::Realm>()) : nullptr;
            }

            // Posts the step as a task of the object's global, holding the object; the step does
            // nothing once the object is detached.
            template <typename Step>
            void Queue(Step step)
            {
                ScriptWindow* window = Window();
                if (detached || window == nullptr || engine == nullptr)
                    return;
                // The task holds the object as a script value, so a socket that script has let go
                // of still gets its events.
                const javascript::Value held = javascript::Value::FromCell(this);
                engine->QueueSettlingTask(window, [held, step]() {
                    // The casts retrace the path from the cell through Object and
                    // EventTargetObject. The class has a second base, WebSocketListener, so the
                    // pointer must be adjusted by the compiler step by step and not reinterpreted.
                    auto* self = static_cast<WebSocketObject*>(static_cast<EventTargetObject*>(
                        static_cast<javascript::Object*>(held.AsCell())));
                    // Tested a second time because the object may be cleared or released between
                    // the posting of the task and its run.
                    if (!self->detached)
                        step(self);
                });
            }

            void FireSimpleEvent(core::StringView type)
            {
                ScriptWindow* window = Window();
                if (window == nullptr)
                    return;
                // The two false arguments are the same for each event made here, the close event
                // included.
                const javascript::Value event =
                    engine->MakeEventObject(*window, WebSocketPlainEventKind, type, false, false);
                if (EventObject* record = AsEventObject(event))
                {
                    // MakeEventObject is also the way to events that script can tell from the
                    // browser's own; this one comes from the connection, so it is marked as
                    // trusted before dispatch.
                    record->record.isTrusted = true;
                    engine->DispatchEvent(this, record);
                }
            }

            void OpenedTask(const core::String& protocolText, const core::String& extensionsText)
            {
                // Script may have called close() after the handshake ended but before this task
                // ran. The state is then CLOSING, and "open" must not fire nor the state go back
                // to OPEN.
                if (readyState != SocketConnecting)
                    return;
                // The state and the negotiated values are set before the event, so that an open
                // handler reads OPEN and the chosen protocol and can send at once.
                readyState = SocketOpen;
                protocol = protocolText;
                extensions = extensionsText;
                FireSimpleEvent("open");
            }

            void MessageTask(bool binary, core::Array<uint8_t>& bytes)
            {
                ScriptWindow* window = Window();
                // Messages reach script only in the OPEN state. One that was queued before script
                // called close() is dropped here.
                if (readyState != SocketOpen || window == nullptr)
                    return;
                javascript::Runtime* runtime = GetRuntime();
                javascript::Value data;
                {
                    // The objects made below belong to the socket's own global, whatever realm was
                    // current when the task started. The binary branches move the bytes out, so
                    // the shared box is empty afterwards; the task must not run twice.
                    javascript::RealmScope scope(runtime, window->realm.As<javascript::Realm>());
                    if (!binary)
                        data = DecodeUtf8ToString(runtime, bytes.Data(), bytes.Count());
                    else if (binaryType == 1)
                        data = MakeBlobFromBytes(runtime, *engine, static_cast<core::Array<uint8_t>&&>(bytes), "");
                    else
                        data = javascript::Value::FromCell(runtime->GetHeap().NewCell<javascript::ArrayBufferObject>(
                            runtime,
                            window->realm.As<javascript::Realm>()->Intrinsic(
                                javascript::BinarySlot::ArrayBufferPrototype),
                            static_cast<core::Array<uint8_t>&&>(bytes), false, 0));
                }
                // The scope has ended by now, so handlers do not run inside it. The message has no
                // source, hence null, and no ports, hence the empty array.
                DispatchMessageEvent(*engine, *window, this, data, origin.View(), javascript::Value::Null(),
                                     core::Array<javascript::Value>());
            }

            void FinishClose(bool wasClean, uint16_t code, const core::String& reason, bool error)
            {
                // The state is set before either event fires, so handlers of both "error" and
                // "close" read CLOSED.
                readyState = SocketClosed;
                // This runs from a task and not from within the connection's own report, so the
                // connection can be destroyed here without pulling it from under its caller.
                connection.Reset();
                ScriptWindow* window = Window();
                if (window == nullptr)
                    return;
                // ConstructWebSocket adds the socket to the list once, so the search ends at the
                // first match. The break also matters because RemoveAt shifts the entries that
                // follow. The running task still holds the object after its entry is gone.
                for (uint64_t i = 0; i < window->webSockets.Count(); ++i)
                    if (window->webSockets[i].Get() == this)
                    {
                        window->webSockets.RemoveAt(i);
                        break;
                    }
                // For a failure "error" comes first and "close" always follows it; a close without
                // error fires "close" alone.
                if (error)
                    FireSimpleEvent("error");
                const javascript::Value event = engine->MakeEventObject(*window, WebSocketCloseEventKind, "close", false, false);
                EventObject* record = AsEventObject(event);
                if (record == nullptr)
                    return;
                record->record.isTrusted = true;
                record->record.wasClean = wasClean;
                record->record.closeCode = code;
                {
                    javascript::RealmScope scope(GetRuntime(), window->realm.As<javascript::Realm>());
                    record->record.closeReason = StringValue(GetRuntime(), reason.View());
                }
                engine->DispatchEvent(this, record);
            }
        };

        // The receiver check that each accessor and method makes before touching state. The kind
        // is compared as well as the type, since other event targets pass AsEventTargetObject too,
        // and only an equal kind makes the final downcast valid. ThrowTypeError does not return,
        // so a null target never reaches the cast.
        WebSocketObject* ThisWebSocket(const javascript::CallContext& context)
        {
            const javascript::Value& value = *context.thisValue;
            EventTargetObject* target = value.IsObject() && value.AsCell()->GetCellKind() == javascript::CellKind::Object
                                            ? AsEventTargetObject(static_cast<javascript::Object*>(value.AsCell()))
                                            : nullptr;
            if (target == nullptr || target->targetKind != WebSocketTargetKind)
                context.runtime->ThrowTypeError("Illegal invocation");
            return static_cast<WebSocketObject*>(target);
        }

        // ---- the constructor's steps

        // Undefined gives none; an object with a Symbol.iterator method is iterated; any other value
        // is one protocol.
        void ReadProtocols(javascript::Runtime* runtime, const javascript::Value& value, core::Array<core::String>& out)
        {
            if (value.IsUndefined())
                return;
            javascript::Value method;
            if (value.IsObject())
                method = javascript::GetMethod(runtime, value, runtime->WellKnownName(javascript::WellKnown::SymbolIterator));
            // A string is not an object, so "chat" becomes one protocol and is not split into its
            // characters. An object without an iterator method is converted with ToString.
            if (!value.IsObject() || method.IsUndefined())
            {
                out.PushBack(ToUSVString(runtime, value));
                return;
            }
            javascript::IteratorRecord iterator = javascript::GetIteratorFromMethod(runtime, value, method);
            javascript::Value item;
            // Each step may run script, through the iterator and through the item's conversion.
            // Nothing is validated until the list is complete; CheckProtocols does that later.
            while (javascript::IteratorStepValue(runtime, iterator, item))
                out.PushBack(ToUSVString(runtime, item));
        }

        // Accepts a non-empty token in the sense of HTTP headers, because the name is sent in the
        // handshake. "chat.v1" passes; "a/b" fails on the separator and "a b" on the range test.
        bool IsValidSubprotocol(core::StringView protocol) noexcept
        {
            if (protocol.IsEmpty())
                return false;
            for (char c : protocol)
            {
                // char may be signed, and then the bytes of non-ASCII text would be negative. As
                // unsigned they are 0x80 or more and fail the upper bound; space and control
                // characters fail the lower one.
                const uint8_t byte = static_cast<uint8_t>(c);
                if (byte < 0x21 || byte > 0x7E)
                    return false;
                for (const char* separator = "()<>@,;:\\\"/[]?={}"; *separator != 0; ++separator)
                    if (*separator == c)
                        return false;
            }
            return true;
        }

        // Compares without regard to ASCII case, so "Chat" and "chat" count as the same protocol.
        // Only A to Z are folded, by adding 32: 'C' is 67 and becomes 99, 'c'.
        bool SubprotocolsMatch(core::StringView a, core::StringView b) noexcept
        {
            // Equal lengths are also what keeps b[i] in range in the loop below.
            if (a.Length() != b.Length())
                return false;
            for (uint64_t i = 0; i < a.Length(); ++i)
            {
                char x = a[i], y = b[i];
                if (x >= 'A' && x <= 'Z')
                    x = static_cast<char>(x + 32);
                if (y >= 'A' && y <= 'Z')
                    y = static_cast<char>(y + 32);
                if (x != y)
                    return false;
            }
            return true;
        }

        void CheckProtocols(javascript::Runtime* runtime, const core::Array<core::String>& protocols)
        {
            for (uint64_t i = 0; i < protocols.Count(); ++i)
            {
                const core::StringView protocol = protocols[i].View();
                if (!IsValidSubprotocol(protocol))
                    ThrowDOMException(runtime, "SyntaxError",
                                      core::FormatToString("Failed to construct 'WebSocket': The subprotocol '{0}' is "
                                                           "invalid.",
                                                           protocol)
                                          .View());
                // Each entry is compared with the earlier ones only, which covers each pair once.
                // For ["chat", "Chat"] the second entry matches the first and the message names
                // "Chat". No protocols at all is valid.
                for (uint64_t j = 0; j < i; ++j)
                    if (SubprotocolsMatch(protocols[j].View(), protocol))
                        ThrowDOMException(runtime, "SyntaxError",
                                          core::FormatToString("Failed to construct 'WebSocket': The subprotocol '{0}' "
                                                               "is duplicated.",
                                                               protocol)
                                              .View());
            }
        }

        // The worker's script URL, or the document's base URL.
        core::String BaseURLText(ScriptWindow& window)
        {
            // A worker has no document, so its script's URL takes that place. A window without a
            // page gives an empty text, which the constructor takes as having no base.
            if (window.IsWorker())
                return window.workerState->scriptURL;
            return window.page != nullptr ? window.page->ResolveURL("") : core::String();
        }

        // The allowlist's rule: a trustworthy requesting origin that is the target's own origin.
        bool OriginAllowsTarget(core::StringView origin, core::StringView targetURL)
        {
            // An opaque origin serializes as "null" and matches nothing, so it is refused before
            // the comparison, like an empty or untrustworthy one.
            if (origin.IsEmpty() || origin == core::StringView("null") || !IsPotentiallyTrustworthyURL(origin))
                return false;
            URL target;
            return URL::Parse(targetURL, nullptr, &target) && target.SerializeOrigin().View() == origin;
        }

        WebSocketRequest MakeWebSocketRequest(ScriptEngine& engine, ScriptWindow& window, const URL& url,
                                              core::Array<core::String>&& protocols)
        {
            WebSocketRequest request;
            request.secure = url.scheme.View() == core::StringView("wss");
            request.host = url.host.HasValue() ? url.host.Value() : core::String();
            // A URL without a port takes the scheme's default: 443 for wss, 80 for ws.
            request.port = url.port.HasValue() ? url.port.Value() : static_cast<uint16_t>(request.secure ? 443 : 80);
            request.resourceName = url.SerializePath();
            // The request line of the handshake needs a target, so an empty path becomes "/".
            if (request.resourceName.IsEmpty())
                request.resourceName = core::String("/");
            // Presence is tested and not content: a query that is present but empty still adds its
            // "?".
            if (url.query.HasValue())
            {
                request.resourceName.AppendView("?");
                request.resourceName.AppendView(url.query.Value().View());
            }
            request.protocols = static_cast<core::Array<core::String>&&>(protocols);
            request.origin = window.IsWorker() ? window.workerState->origin : SerializeWindowOrigin(window);
            request.userAgent = !engine.userAgent.IsEmpty() ? engine.userAgent : core::String(ScriptEngine::DefaultUserAgent);
            // Either part alone is enough, and the colon is written in both cases. User "a" with
            // password "b" gives "a:b" and so "Basic YTpi"; user "a" without a password encodes
            // "a:".
            if (!url.username.IsEmpty() || !url.password.IsEmpty())
            {
                const core::String pair = core::FormatToString("{0}:{1}", url.username.View(), url.password.View());
                request.authorization = core::FormatToString(
                    "Basic {0}", core::Base64::Encode(pair.Data(), pair.Length()).View());
            }
            request.cookieJar = &engine.ScriptCookieJar();
            // The same address with https for wss and http for ws. Cookies are kept for those
            // schemes, and ConstructWebSocket uses this form again for the load check and for
            // comparing origins.
            URL cookieURL = url;
            cookieURL.scheme = core::String(request.secure ? "https" : "http");
            request.cookieURL = cookieURL.Serialize();
            // A worker has no page of its own, so the page is looked for along its chain of
            // owners. It may be null, and topLevelURL then keeps its default.
            Page* page = window.IsWorker() ? PageOfWorkerChain(&window) : window.page;
            if (page != nullptr)
                request.topLevelURL = page->TopPage()->DocumentURL();
            // A worker's handshake goes by the site for cookies it took from its owner document (a
            // parallel worker's engine has no page).
            if (window.IsWorker())
                request.siteForCookies = window.workerState->siteForCookies;
            else if (page != nullptr)
                request.siteForCookies = page->CookieSite();
            return request;
        }

        // ---- members

        void GetURL(javascript::Value* out, javascript::CallContext* context)
        {
            *out = StringValue(context->runtime, ThisWebSocket(*context)->url.View());
        }

        void GetReadyState(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::Number(ThisWebSocket(*context)->readyState);
        }

        void GetBufferedAmount(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::Number(ThisWebSocket(*context)->bufferedAmount);
        }

        void GetExtensions(javascript::Value* out, javascript::CallContext* context)
        {
            *out = StringValue(context->runtime, ThisWebSocket(*context)->extensions.View());
        }

        void GetProtocol(javascript::Value* out, javascript::CallContext* context)
        {
            *out = StringValue(context->runtime, ThisWebSocket(*context)->protocol.View());
        }

        void GetBinaryType(javascript::Value* out, javascript::CallContext* context)
        {
            *out = StringValue(context->runtime, ThisWebSocket(*context)->binaryType == 1 ? "blob" : "arraybuffer");
        }

        void SetBinaryType(javascript::Value* out, javascript::CallContext* context)
        {
            WebSocketObject* socket = ThisWebSocket(*context);
            // The comparison is exact. "Blob" or any other text leaves the type as it was and
            // throws nothing.
            const core::String value = ToUSVString(context->runtime, *context->Argument(0));
            if (value.View() == core::StringView("blob"))
                socket->binaryType = 1;
            else if (value.View() == core::StringView("arraybuffer"))
                socket->binaryType = 0;
            *out = javascript::Value();
        }

        void GetSocketHandler(javascript::Value* out, javascript::CallContext* context)
        {
            // The data pointer is the entry of WebSocketHandlerNames that was handed over at
            // installation, so one getter and one setter serve all four handlers.
            WebSocketObject* socket = ThisWebSocket(*context);
            *out = EngineOfRuntime(context->runtime).GetEventHandler(socket, static_cast<const char*>(context->data));
        }

        void SetSocketHandler(javascript::Value* out, javascript::CallContext* context)
        {
            WebSocketObject* socket = ThisWebSocket(*context);
            EngineOfRuntime(context->runtime).SetEventHandler(socket, static_cast<const char*>(context->data),
                                                              *context->Argument(0));
            *out = javascript::Value();
        }

        // The buffer of a typed array or DataView, or null for any other value.
        javascript::ArrayBufferObject* ViewedBuffer(const javascript::Value& value) noexcept
        {
            // Used only by SendMethod, to refuse views on shared memory. A bare ArrayBuffer gives
            // null here and is read later with the other buffer sources.
            if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object)
                return nullptr;
            javascript::Object* object = static_cast<javascript::Object*>(value.AsCell());
            if (auto* array = dynamic_cast<javascript::TypedArrayObject*>(object))
                return array->Buffer();
            if (auto* view = dynamic_cast<javascript::DataViewObject*>(object))
                return view->Buffer();
            return nullptr;
        }

        void SendMethod(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            WebSocketObject* socket = ThisWebSocket(*context);
            CheckArgumentCount(*context, 1, "send", "WebSocket");
            const javascript::Value& data = context->arguments[0];
            if (javascript::ArrayBufferObject* buffer = ViewedBuffer(data); buffer != nullptr && buffer->IsShared())
                runtime->ThrowTypeError(
                    "Failed to execute 'send' on 'WebSocket': The provided ArrayBufferView value must not be shared.");
            // Tested before the data is converted, so on a connecting socket a toString method of
            // the argument is not run.
            if (socket->readyState == SocketConnecting)
                ThrowDOMException(runtime, "InvalidStateError",
                                  "Failed to execute 'send' on 'WebSocket': Still in CONNECTING state.");
            core::Array<uint8_t> bytes;
            // Frame opcodes of the WebSocket protocol: 2 for binary, 1 for text. A Blob or a
            // buffer stays binary; anything else falls through to ToString, so the number 42 is
            // sent as the text "42".
            uint8_t opcode = 2;
            if (const BlobView blob = ViewBlob(data); blob.data != nullptr)
            {
                // A failed read throws before anything is sent or counted, so bufferedAmount is
                // unchanged.
                if (!blob.data->ReadAll(bytes))
                    ThrowDOMException(runtime, "NotReadableError",
                                      "Failed to execute 'send' on 'WebSocket': The Blob's bytes could not be read.");
            }
            else if (!GetBufferSourceBytes(data, false, bytes))
            {
                opcode = 1;
                const core::String text = ToUSVString(runtime, data);
                bytes.InsertRange(bytes.end(), reinterpret_cast<const uint8_t*>(text.Data()),
                                  reinterpret_cast<const uint8_t*>(text.Data()) + text.Length());
            }
            // The connection's own state is asked and not readyState, which lags behind until the
            // queued tasks run. The conversion above may also have run script that closed the
            // socket.
            if (socket->connection && socket->connection->GetState() == WebSocketConnection::Open)
                socket->connection->SendFrame(opcode, bytes.Data(), bytes.Count(), true);
            // Counted also when nothing is sent, as the standard asks of a closing socket.
            socket->bufferedAmount += static_cast<double>(bytes.Count());
            *out = javascript::Value();
        }

        // ToNumber clamped to 0..65535, rounded to the nearest integer, halves to even.
        uint16_t ClampCloseCode(double number) noexcept
        {
            // NaN fails each comparison, so it needs its own test. Together with the two bounds
            // this keeps the final cast in range, as converting a double that does not fit
            // uint16_t is undefined.
            if (std::isnan(number) || number <= 0)
                return 0;
            if (number >= 65535)
                return 65535;
            const double floor = std::floor(number);
            // 2.5 stays 2 because its floor is even, and 3.5 becomes 4. For close codes this means
            // that 999.5 becomes 1000 and is accepted, while 4999.5 becomes 5000 and is refused.
            const double fraction = number - floor;
            double rounded = floor;
            if (fraction > 0.5 || (fraction == 0.5 && std::fmod(floor, 2.0) != 0))
                rounded = floor + 1;
            return static_cast<uint16_t>(rounded);
        }

        // The arguments are checked before the state, so a bad code or an overlong reason throws
        // even on a socket that is already closed.
        void CloseMethod(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            WebSocketObject* socket = ThisWebSocket(*context);
            core::Optional<uint16_t> code;
            if (!context->Argument(0)->IsUndefined())
            {
                const uint16_t value = ClampCloseCode(javascript::ToNumber(runtime, *context->Argument(0)));
                // Script may use 1000 and 3000 to 4999 only. NaN and negative numbers were clamped
                // to 0 and fail here. The browser's own 1001 goes straight to the connection and
                // does not pass this test.
                if (value != 1000 && (value < 3000 || value > 4999))
                    ThrowDOMException(runtime, "InvalidAccessError",
                                      core::FormatToString("Failed to execute 'close' on 'WebSocket': The close code "
                                                           "must be either 1000, or between 3000 and 4999. {0} is "
                                                           "neither.",
                                                           value)
                                          .View());
                code = value;
            }
            core::String reason;
            if (!context->Argument(1)->IsUndefined())
            {
                reason = ToUSVString(runtime, *context->Argument(1));
                // 41 euro signs of three bytes each make exactly 123 and pass; 42 make 126 and
                // throw. The limit holds also when no code was given and the reason is dropped
                // later.
                if (reason.Length() > MaxCloseReasonBytes)
                    ThrowDOMException(runtime, "SyntaxError",
                                      "Failed to execute 'close' on 'WebSocket': The close reason must not be greater "
                                      "than 123 UTF-8 bytes.");
            }
            *out = javascript::Value();
            if (socket->readyState == SocketClosing || socket->readyState == SocketClosed)
                return;
            // Set at once and not by a task, so script reads CLOSING right after the call, and an
            // OpenedTask still in the queue does nothing. CLOSED comes later, through FinishClose.
            // Without a connection the refusal's queued task completes the close.
            socket->readyState = SocketClosing;
            // A reason goes only with a code.
            if (socket->connection)
                socket->connection->Close(code, code.HasValue() ? reason.View() : core::StringView());
        }

        void DefineSocketConstant(javascript::Object* target, const char* name, double value)
        {
            // Enumerable alone leaves the property neither writable nor configurable, so script
            // cannot change the constants.
            target->DefineDataProperty(name, javascript::Value::Number(value), javascript::PropertyAttribute::Enumerable);
        }
    }

    void ConstructWebSocket(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'WebSocket': Please use the 'new' operator, this DOM object "
                                    "constructor cannot be called as a function.");
        if (context->count == 0)
            runtime->ThrowTypeError("Failed to construct 'WebSocket': 1 argument required, but only 0 present.");
        ScriptWindow& window = CurrentWindowOrThrow(*context);
        ScriptEngine& engine = EngineOfRuntime(runtime);
        // Both arguments are converted before either is checked. An exception from the script's
        // own toString or iterator therefore comes before any SyntaxError about the URL.
        const core::String urlText = ToUSVString(runtime, context->arguments[0]);
        core::Array<core::String> protocols;
        ReadProtocols(runtime, *context->Argument(1), protocols);

        URL base;
        const core::String baseText = BaseURLText(window);
        const bool hasBase = !baseText.IsEmpty() && URL::Parse(baseText.View(), nullptr, &base);
        URL url;
        if (!URL::Parse(urlText.View(), hasBase ? &base : nullptr, &url))
            ThrowDOMException(runtime, "SyntaxError",
                              core::FormatToString("Failed to construct 'WebSocket': The URL '{0}' is invalid.",
                                                   urlText.View())
                                  .View());
        // Done after parsing, so that relative URLs, which take the scheme of an http or https
        // base, work too.
        if (url.scheme.View() == core::StringView("http"))
            url.scheme = core::String("ws");
        else if (url.scheme.View() == core::StringView("https"))
            url.scheme = core::String("wss");
        if (url.scheme.View() != core::StringView("ws") && url.scheme.View() != core::StringView("wss"))
            ThrowDOMException(runtime, "SyntaxError",
                              core::FormatToString("Failed to construct 'WebSocket': The URL's scheme must be either "
                                                   "'http', 'https', 'ws', or 'wss'. '{0}' is not allowed.",
                                                   url.scheme.View())
                                  .View());
        // The test is for presence, so an empty fragment is refused like any other.
        if (url.fragment.HasValue())
            ThrowDOMException(runtime, "SyntaxError",
                              core::FormatToString("Failed to construct 'WebSocket': The URL contains a fragment "
                                                   "identifier ('{0}'). Fragment identifiers are not allowed in "
                                                   "WebSocket URLs.",
                                                   url.fragment.Value().View())
                                  .View());
        CheckProtocols(runtime, protocols);

        javascript::Object* fallback = InterfacePrototype(window, WebSocketInterfaceId::WebSocket);
        // Taken from new.target, so that an instance of a script subclass gets the subclass's
        // prototype. This lookup can run script, so it comes after the checks and before the
        // object exists.
        const javascript::CellRef prototype = runtime->GetPrototypeFromConstructor(*context, fallback);
        WebSocketObject* socket = runtime->GetHeap().NewCell<WebSocketObject>(runtime, prototype.As<javascript::Object>(),
                                                                             runtime->CurrentRealm(), &engine);
        *out = javascript::Value::FromCell(socket);
        socket->url = url.Serialize();
        socket->origin = url.SerializeOrigin();
        // Listed before the checks below, so that a refused socket is also found by
        // ReleaseWebSocketsOfWindow until its close task has run. FinishClose takes it out again.
        window.webSockets.PushBack(javascript::CellRef(static_cast<javascript::Object*>(socket)));

        // A secure page speaks to a public host only over TLS.
        if (url.scheme.View() == core::StringView("ws") && IsSecureGlobal(window) &&
            !IsPotentiallyTrustworthyURL(socket->url.View()))
        {
            // Refusal is not an exception. The report is queued, so the constructor returns a
            // CONNECTING socket and script has time to set its handlers before "error" and "close"
            // arrive. 1006 is the protocol's code for a connection that ended without a close
            // frame.
            socket->WebSocketClosed(false, 1006, core::StringView(), true);
            return;
        }
        WebSocketRequest request = MakeWebSocketRequest(engine, window, url, static_cast<core::Array<core::String>&&>(protocols));
        // The check is made on the http or https form of the URL. MayLoadURL also fills in the
        // record that is passed on below.
        ResourceRequest check;
        check.url = request.cookieURL;
        check.initiatorOrigin = request.origin;
        if (!engine.MayLoadURL(&window, check))
        {
            socket->WebSocketClosed(false, 1006, core::StringView(), true);
            return;
        }
        // The socket is judged again by the address it connects to, with the record the check gave.
        if (!OriginAllowsTarget(request.origin.View(), request.cookieURL.View()))
            request.localNetworkAccess = check.localNetworkAccess;
        // The last step, since the connection may report to the socket from here on and the
        // socket's URL and origin must be in place. The request is moved, so nothing may read it
        // afterwards.
        socket->connection = core::Ptr<WebSocketConnection>(
            new WebSocketConnection(engine.resourceLoader, socket, static_cast<WebSocketRequest&&>(request)));
    }

    void InstallWebSocketBindings(javascript::Runtime* runtime, ScriptWindow& window)
    {
        javascript::Object* prototype = InterfacePrototype(window, WebSocketInterfaceId::WebSocket);
        if (prototype == nullptr)
            return;
        const char* const names[4] = {"CONNECTING", "OPEN", "CLOSING", "CLOSED"};
        // The index is the value, so the order of the names must follow WebSocketReadyState.
        for (int i = 0; i < 4; ++i)
            DefineSocketConstant(prototype, names[i], i);
        javascript::Value constructor;
        prototype->GetByName(constructor, "constructor");
        // The constants belong on the interface object as well, as in WebSocket.OPEN. It is
        // reached through the prototype, so it must be linked there before this runs; otherwise
        // its constants are left out.
        if (constructor.IsObject())
            for (int i = 0; i < 4; ++i)
                DefineSocketConstant(static_cast<javascript::Object*>(constructor.AsCell()), names[i], i);
        struct Accessor
        {
            const char* name;
            javascript::NativeCallback getter;
            javascript::NativeCallback setter;
        };
        const Accessor accessors[] = {
            {"url", &GetURL, nullptr},
            {"readyState", &GetReadyState, nullptr},
            {"bufferedAmount", &GetBufferedAmount, nullptr},
            {"extensions", &GetExtensions, nullptr},
            {"protocol", &GetProtocol, nullptr},
            {"binaryType", &GetBinaryType, &SetBinaryType},
        };
        for (const Accessor& accessor : accessors)
            runtime->DefineNativeAccessor(prototype, accessor.name, accessor.getter, accessor.setter,
                                          WebSocketAccessorAttributes, nullptr);
        // The pointer itself is passed as the accessor's data, so it must be the array's entry and
        // not a copy of the text.
        for (const char* name : WebSocketHandlerNames)
            runtime->DefineNativeAccessor(prototype, name, &GetSocketHandler, &SetSocketHandler,
                                          WebSocketAccessorAttributes, const_cast<char*>(name));
        DefineMethod(runtime, prototype, "close", &CloseMethod, 0);
        DefineMethod(runtime, prototype, "send", &SendMethod, 1);
    }

    void ReleaseWebSocketsOfWindow(ScriptWindow& window)
    {
        // The list is moved out first, so that nothing done to the sockets below can change the
        // array being walked.
        core::Array<javascript::CellRef> sockets(static_cast<core::Array<javascript::CellRef>&&>(window.webSockets));
        window.webSockets.Clear();
        for (javascript::CellRef& held : sockets)
        {
            EventTargetObject* target = AsEventTargetObject(held.As<javascript::Object>());
            if (target == nullptr || target->targetKind != WebSocketTargetKind)
                continue;
            auto* socket = static_cast<WebSocketObject*>(target);
            // Must come before the close and the reset: from here on Queue drops new reports and
            // tasks already queued do nothing, so a global that is going away gets no events.
            socket->detached = true;
            // Only an open connection is told, with 1001, the protocol's code for an endpoint that
            // goes away. One still connecting is simply dropped.
            if (socket->connection && socket->connection->GetState() == WebSocketConnection::Open)
                socket->connection->Close(core::Optional<uint16_t>(static_cast<uint16_t>(1001)), core::StringView());
            socket->connection.Reset();
            // Set by hand, as no FinishClose will run for a detached socket. Script that still
            // holds the object reads CLOSED.
            socket->readyState = SocketClosed;
        }
    }
}
