// XMLHttpRequest's send: the request body and its Content-Type, the script fetch that carries the
// request (queued on the event loop, or blocking the agent's thread for a synchronous request), the
// response as the fetch delivers it, and the state changes and events of every outcome.

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Serialization.h"
#include "browser/net/MimeType.h"
#include "browser/net/URL.h"
#include "browser/net/FetchText.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/window/ConsoleMessage.h"
#include "browser/scripting/fetch/FetchBindings.h"
#include "browser/scripting/messaging/Messaging.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/fetch/URLBindings.h"
#include "browser/scripting/fetch/XMLHttpRequestObject.h"
#include "core/Format.h"
#include "core/Platform.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace browser::scripting
{
    namespace xhr_impl
    {
        namespace
        {
            // Shared by the two places that report a timeout, FailWithNetworkError and
            // ProcessFetchResult, so script sees one wording.
            constexpr const char* TimedOutMessage = "Failed to execute 'send' on 'XMLHttpRequest': The request timed out.";
            // How long, in milliseconds, a synchronous request without a timeout may hold its thread.
            constexpr double SynchronousIdleLimit = 300000.0;

            bool IsSetCharsetTrimByte(char c) noexcept
            {
                return c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0D || c == 0x20;
            }

            // Returns a view into the text it was given, without copying, so the result is valid
            // only as long as that text. Input that is all whitespace gives an empty view.
            core::StringView TrimSetCharset(core::StringView text) noexcept
            {
                const char* begin = text.Begin();
                const char* end = text.End();
                while (begin < end && IsSetCharsetTrimByte(*begin))
                    ++begin;
                while (end > begin && IsSetCharsetTrimByte(end[-1]))
                    --end;
                return core::StringView(begin, end);
            }

            // Names the URL as resolved in requestURL, not any URL reached by a redirect.
            core::String FailedToLoadMessage(const XMLHttpRequestObject* request)
            {
                return core::FormatToString("Failed to execute 'send' on 'XMLHttpRequest': Failed to load '{0}'.",
                                            request->requestURL.View());
            }

            // The response is a network error; a request still sending reports it as a timeout when
            // its time ran out and as a failure to load otherwise.
            void FailWithNetworkError(ScriptEngine& engine, XMLHttpRequestObject* request)
            {
                // Set before any event is fired, so that a handler reading response or responseXML
                // already gets null.
                request->response.networkError = true;
                // Without the send flag the request has already ended and had its events; firing
                // here would report a second outcome.
                if (!request->sendFlag)
                    return;
                // The flag is read, not the clock. SendSynchronously sets it just before calling,
                // so the choice between the two outcomes is made in one place.
                if (request->timedOut)
                    RequestErrorSteps(engine, request, "timeout", "TimeoutError", TimedOutMessage);
                else
                    RequestErrorSteps(engine, request, "error", "NetworkError", FailedToLoadMessage(request).View());
            }

            // The upload slot may hold no object, and callers have to test for null. The cast
            // relies on nothing but an UploadObject ever being stored there.
            UploadObject* UploadOf(XMLHttpRequestObject* request) noexcept
            {
                return request->upload.IsObject() ? static_cast<UploadObject*>(request->upload.AsCell()) : nullptr;
            }

            // Looks for the document by address among the pages the engine has open.
            // ExtractRequestBody passes the answer to the HTML serializer, so a document made by
            // script and one shown in a window can be told apart there.
            bool IsDisplayedDocument(ScriptEngine& engine, const dom::Document* document) noexcept
            {
                for (const core::Ptr<ScriptWindow>& window : engine.PageWindows())
                    if (window.Get() != nullptr && window->page != nullptr && window->page->document.Get() == document)
                        return true;
                return false;
            }

            // A worker has its origin recorded in its own state, while a window's is serialized
            // from the window, so the worker test has to come first.
            core::String OriginOfGlobal(ScriptWindow& window)
            {
                if (window.IsWorker())
                    return window.workerState->origin;
                return SerializeWindowOrigin(window);
            }

            // The request record of the fetch job, from the request as send left it.
            ScriptFetch MakeFetchRequest(ScriptEngine& engine, ScriptWindow& window, XMLHttpRequestObject* request)
            {
                // Everything is copied out of the request object, so the fetch does not depend on
                // what script does to that object afterwards.
                ScriptFetch fetch;
                ResourceRequest& resource = fetch.request;
                resource.method = request->requestMethod;
                resource.url = request->requestURL;
                resource.headers = request->authorRequestHeaders;
                core::String accept;
                // The default Accept goes into the fetch's copy of the headers. The author's list
                // on the request stays as script wrote it.
                if (!GetCombinedHeader(resource.headers, "accept", accept))
                    resource.headers.PushBack(core::StringPair{core::String("Accept"), core::String("*/*")});
                // Copied, not moved: ProcessFetchResult still needs the length of requestBody for
                // the upload events.
                if (request->requestHasBody)
                    resource.body = request->requestBody;
                resource.credentials = request->withCredentials ? 2 : 1;
                resource.initiatorOrigin = OriginOfGlobal(window);
                fetch.mode = 2;
                fetch.redirectMode = 0;
                // Listeners on the upload object change the request itself, not only the events:
                // with one present, a preflight is asked for. SendMethod settles this before the
                // fetch is made.
                fetch.usePreflight = request->uploadListener ? 1 : 0;
                fetch.referrerPolicy = 6;
                fetch.clientValue = FetchClientValue(engine, window);
                if (request->requestHasBlob)
                {
                    // The parts kept since open() are handed over, so the fetch need not look the
                    // blob: URL up again.
                    fetch.hasBlob = true;
                    fetch.blobParts = BlobData(request->requestBlobParts);
                    fetch.blobType = request->requestBlobType;
                }
                fetch.initiatorType = core::String("xmlhttprequest");
                return fetch;
            }

            // A local document's origin is opaque: its scripts read no other local file.
            bool RefusesLocalFile(ScriptEngine& engine, const XMLHttpRequestObject* request)
            {
                // The scheme is compared without regard to case, and URLs of other schemes return
                // before anything is logged.
                if (!fetchtext::StartsWithIgnoringAsciiCase(request->requestURL.View(), "file:"))
                    return false;
                engine.Log(ConsoleMessageKind::Warning,
                           core::FormatToString("XMLHttpRequest blocked the request for {0}: a local file is not read "
                                                "by scripts, whose origin is opaque",
                                                request->requestURL.View())
                               .View());
                // Callers treat a refusal like any failed fetch, so script sees an ordinary error
                // and only the console tells the reason.
                return true;
            }

            // Fills the response record from what the fetch delivered and takes the body by move,
            // so delivered.body must not be used afterwards. It changes no state and fires no
            // event; the callers do that once the record is complete.
            void SetResponse(XMLHttpRequestObject* request, ResourceResponse& delivered)
            {
                XHRResponse& response = request->response;
                response.networkError = false;
                // A response that carries no URL of its own is reported under the URL that was
                // requested.
                response.url = delivered.url.IsEmpty() ? request->requestURL : delivered.url;
                response.status = delivered.status;
                response.statusMessage = delivered.statusText;
                response.headers.Clear();
                for (const core::StringPair& pair : delivered.headers)
                {
                    const char* begin = pair.second.Data();
                    const char* end = begin + pair.second.Length();
                    // Whitespace is trimmed from both ends of each value and kept inside it: " a
                    // b\t" is stored as "a b". The names are kept as delivered.
                    auto space = [](char c) { return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20; };
                    while (begin < end && space(*begin))
                        ++begin;
                    while (end > begin && space(end[-1]))
                        --end;
                    response.headers.PushBack(core::StringPair{pair.first, core::String(core::StringView(begin, end))});
                }
                const uint32_t status = response.status;
                // Answers to HEAD and these statuses have no body by definition. Any bytes that
                // came along are dropped, so a 204 gives an empty responseText, a null document
                // and a progress count of 0.
                if (request->requestMethod.EqualsCString("HEAD") || status == 101 || status == 103 || status == 204 ||
                    status == 205 || status == 304)
                {
                    response.hasBody = false;
                    response.bytes.Clear();
                }
                else
                {
                    response.hasBody = true;
                    // hasBody is true here even when no bytes came. An empty 200 response
                    // therefore has a body of length 0, which is parsed, unlike a 204.
                    response.bytes = static_cast<core::Array<uint8_t>&&>(delivered.body);
                }
            }

            // Ends a successful request: the progress event if it is still owed, then the state
            // Done, readystatechange, load and loadend. progressFired tells whether the caller has
            // already sent the progress event, which it has when there were bytes to report.
            void HandleResponseEndOfBody(ScriptEngine& engine, XMLHttpRequestObject* request, bool progressFired)
            {
                // Both numbers are taken before any event, because a listener may start the
                // request anew and replace the response they come from.
                const double transmitted = static_cast<double>(request->response.bytes.Count());
                const double length = ExtractContentLength(request->response.headers);
                const uint32_t generation = request->generation;
                // A synchronous request gets no progress event, only those that follow.
                if (!progressFired && !request->synchronous)
                {
                    FireProgressEvent(engine, request, "progress", transmitted, length);
                    // The listener may have reused the object. Going on would mark the new request
                    // as done.
                    if (request->generation != generation)
                        return;
                }
                // Both fields change before the events, so listeners see a finished request and
                // may call open and send again from within them; SendMethod refuses while sendFlag
                // is set.
                request->state = Done;
                request->sendFlag = false;
                FireReadyStateChange(engine, request);
                FireProgressEvent(engine, request, "load", transmitted, length);
                FireProgressEvent(engine, request, "loadend", transmitted, length);
            }

            // Takes the outcome of an asynchronous fetch and fires the events for it. With 3 bytes
            // and a Content-Length of 3, script sees state 2, state 3, progress 3 of 3, state 4,
            // load and loadend. Each event can run script that reuses the object, so the
            // generation is compared again after an event before the old request is carried on.
            void ProcessFetchResult(ScriptEngine& engine, XMLHttpRequestObject* request, uint32_t generation, bool ok,
                                    ResourceResponse* response)
            {
                // Drops an answer that belongs to an earlier use of the object or to a request
                // that has already ended, for example by its timeout.
                if (request->generation != generation || !request->sendFlag)
                    return;
                // The clock is checked here too, because an answer can be handled after the limit
                // has passed but before the timer has run. Such an answer is dropped, even a
                // successful one.
                if (HasTimedOut(request))
                {
                    request->timedOut = true;
                    RequestErrorSteps(engine, request, "timeout", "TimeoutError", TimedOutMessage);
                    return;
                }
                // SendMethod sets uploadComplete at once when there is no body, so those requests
                // skip this block.
                if (!request->uploadComplete)
                {
                    // Marked even when nobody listens, since the flag follows the transfer and not
                    // the events.
                    request->uploadComplete = true;
                    UploadObject* upload = UploadOf(request);
                    if (request->uploadListener && upload != nullptr)
                    {
                        // The body counts as sent in one piece, so loaded and total are equal: a
                        // 5-byte body reports 5 of 5 in each of the three events.
                        const double length = static_cast<double>(request->requestBody.Count());
                        for (const char* type : {"progress", "load", "loadend"})
                        {
                            FireProgressEvent(engine, upload, type, length, length);
                            if (request->generation != generation)
                                return;
                        }
                    }
                }
                // Both are tested because the failure calls in this file pass false with a null
                // response.
                if (ok && response != nullptr)
                {
                    // The record must be complete before the state changes, as a readystatechange
                    // handler may read the status and headers at once.
                    SetResponse(request, *response);
                    request->state = HeadersReceived;
                    FireReadyStateChange(engine, request);
                    // The state is compared as well as the generation, so a handler that moved the
                    // request out of HeadersReceived also stops the sequence.
                    if (request->generation != generation || request->state != HeadersReceived)
                        return;
                    // Without bytes the Loading state is skipped: script sees state 2, then
                    // progress, state 4, load and loadend. HandleResponseEndOfBody sends that
                    // progress event, because it is told that none was fired.
                    if (request->response.hasBody && !request->response.bytes.IsEmpty())
                    {
                        request->state = Loading;
                        FireReadyStateChange(engine, request);
                        if (request->generation != generation)
                            return;
                        FireProgressEvent(engine, request, "progress", static_cast<double>(request->response.bytes.Count()),
                                          ExtractContentLength(request->response.headers));
                        if (request->generation != generation)
                            return;
                        HandleResponseEndOfBody(engine, request, true);
                    }
                    else
                        HandleResponseEndOfBody(engine, request, false);
                    return;
                }
                FailWithNetworkError(engine, request);
            }

            // Starts the fetch from the task that QueueFetch queued. Cases that need no fetch go
            // straight to ProcessFetchResult as a failure, so they end with the same events as a
            // fetch that failed.
            void RunFetch(ScriptEngine& engine, XMLHttpRequestObject* request, uint32_t generation)
            {
                // Script ran between send and this task and may have ended or restarted the
                // request; then there is nothing to fetch.
                if (request->generation != generation || !request->sendFlag)
                    return;
                ScriptWindow* window = WindowOfTarget(request);
                // The order matters: RefusesLocalFile writes to the console, so it is asked only
                // when the request is otherwise still to be made.
                if (HasTimedOut(request) || window == nullptr || RefusesLocalFile(engine, request))
                {
                    ProcessFetchResult(engine, request, generation, false, nullptr);
                    return;
                }
                javascript::Runtime* runtime = engine.GetRuntime();
                // This runs from a task with no script call around it, so the realm of the
                // request's own global is entered for the work below.
                javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
                const ScriptFetch fetch = MakeFetchRequest(engine, *window, request);
                ScriptEngine* owner = &engine;
                // The callback carries the request as a Value together with the generation it was
                // started for, which is how a late answer can be told from one for the current
                // request.
                const javascript::Value held = javascript::Value::FromCell(request);
                StartWholeFetch(engine, *window, fetch,
                                [owner, held, generation](bool ok, ResponseType, ResourceResponse* response) {
                                    auto* target = static_cast<XMLHttpRequestObject*>(held.AsCell());
                                    // The window is looked up again instead of captured, since the
                                    // global may have gone away while the fetch was running. In
                                    // that case the result is handled as a failure, without
                                    // entering a realm.
                                    ScriptWindow* global = WindowOfTarget(target);
                                    if (global == nullptr)
                                    {
                                        ProcessFetchResult(*owner, target, generation, false, nullptr);
                                        return;
                                    }
                                    // The answer arrives outside RunFetch, whose own realm scope
                                    // has ended by then, so the events need a new one.
                                    javascript::RealmScope scope(owner->GetRuntime(), global->realm.As<javascript::Realm>());
                                    ProcessFetchResult(*owner, target, generation, ok, response);
                                });
            }

            // Defers the fetch to a task of the window, so send returns to script before the fetch
            // starts and before its outcome can fire events.
            void QueueFetch(ScriptEngine& engine, ScriptWindow& window, XMLHttpRequestObject* request)
            {
                ScriptEngine* owner = &engine;
                const javascript::Value held = javascript::Value::FromCell(request);
                // Captured when the task is queued, not when it runs; read later, it would always
                // match and a stale task would not be noticed.
                const uint32_t generation = request->generation;
                engine.QueueSettlingTask(&window, [owner, held, generation]() {
                    RunFetch(*owner, static_cast<XMLHttpRequestObject*>(held.AsCell()), generation);
                });
            }

            // Runs the whole request inside send. A success fires the final events and returns. A
            // failure leaves as an exception out of RequestErrorSteps, so script gets no error or
            // timeout event for it.
            void SendSynchronously(ScriptEngine& engine, ScriptWindow* window, XMLHttpRequestObject* request)
            {
                // Stays false when the window is missing or a local file is refused, so both end
                // as a failure to load without a fetch.
                bool ok = false;
                ResourceResponse response;
                if (window != nullptr && !RefusesLocalFile(engine, request))
                {
                    ScriptFetch fetch = MakeFetchRequest(engine, *window, request);
                    // The thread waits no longer than the timeout, or without one the idle limit.
                    const double milliseconds = request->timeout != 0 ? request->timeout : SynchronousIdleLimit;
                    // Converts milliseconds to clock ticks and counts from sendTime, not from now.
                    // With a clock of 1,000,000 ticks a second, a timeout of 1500 gives 1500 *
                    // 1000000 / 1000 = 1,500,000 ticks. Rounding up keeps the deadline from
                    // falling before the timeout.
                    fetch.request.deadline =
                        request->sendTime +
                        static_cast<uint64_t>(std::ceil(milliseconds * static_cast<double>(core::Clock::Frequency) / 1000.0));
                    // The call needs somewhere to put the response type; it is not used
                    // afterwards.
                    ResponseType type = ResponseType::Basic;
                    ok = RunBlockingFetch(engine, *window, fetch, type, response);
                }
                // Looked at before ok, so an answer that came in past the timeout is still a
                // timeout. With a timeout of 0 this is never true, so a request that runs into the
                // idle limit ends as a NetworkError instead of a TimeoutError.
                if (HasTimedOut(request))
                    request->timedOut = true;
                else if (ok)
                {
                    SetResponse(request, response);
                    // No progress event has been fired, but none follows either, because the
                    // request is synchronous.
                    HandleResponseEndOfBody(engine, request, false);
                    return;
                }
                FailWithNetworkError(engine, request);
            }

            // The body bytes and Content-Type of send's argument; text tells whether the charset of a
            // script's own Content-Type is to be made UTF-8.
            void ExtractRequestBody(ScriptEngine& engine, javascript::Runtime* runtime, const javascript::Value& value,
                                    core::Array<uint8_t>& bytes, core::String& contentType, bool& text)
            {
                // Only a Document node is serialized. Other nodes fall through to ExtractBody at
                // the end, like any other object.
                if (dom::Node* node = NodeOfValue(value); node != nullptr && node->nodeType == dom::DocumentNodeType)
                {
                    const auto* document = static_cast<const dom::Document*>(node);
                    core::String markup;
                    // The document's own content type chooses the serializer and the header
                    // together, so the markup and its label agree.
                    const bool html = document->contentType.EqualsCString("text/html");
                    if (html)
                        dom::SerializeNodeAsHTML(node, markup, nullptr, IsDisplayedDocument(engine, document));
                    else
                        dom::SerializeAsXML(node, false, markup);
                    // The markup is held as UTF-8, so its bytes are the body as they stand and
                    // both labels below can name that charset.
                    bytes.InsertRange(bytes.end(), reinterpret_cast<const uint8_t*>(markup.Data()),
                                      reinterpret_cast<const uint8_t*>(markup.Data()) + markup.Length());
                    contentType = core::String(html ? "text/html;charset=UTF-8" : "application/xml;charset=UTF-8");
                    text = true;
                    return;
                }
                // A null list means the value is no search-parameters object, and the general case
                // below takes it.
                if (const core::StringPairArray* list = SearchParamsList(value))
                {
                    const core::String encoded = SerializeFormURLEncoded(*list);
                    bytes.InsertRange(bytes.end(), reinterpret_cast<const uint8_t*>(encoded.Data()),
                                      reinterpret_cast<const uint8_t*>(encoded.Data()) + encoded.Length());
                    contentType = core::String("application/x-www-form-urlencoded;charset=UTF-8");
                    // The encoded list counts as bytes, not text, so a charset in the script's own
                    // Content-Type is left alone.
                    text = false;
                    return;
                }
                // FormData bodies come through ExtractBody once it knows them (multipart with a boundary).
                BodyRecord body;
                ExtractBody(runtime, value, body, contentType, false);
                bytes = static_cast<core::Array<uint8_t>&&>(body.bytes);
                // Strings, numbers and other primitives are sent as UTF-8 text. An object counts
                // as text only when the extraction labelled it so; for other objects the script's
                // own charset stays, because their bytes were not encoded here.
                text = !value.IsObject() || contentType.EqualsCString("text/plain;charset=UTF-8");
            }
        }

        // Checks the state, builds the body and headers, notes the upload listeners and sets the
        // flags. Then it either runs the request to its end (synchronous) or fires loadstart,
        // queues the fetch and arms the timer. The flags have to be in place before loadstart,
        // since its listeners already see a request that is being sent.
        void SendMethod(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            XMLHttpRequestObject* request = ThisRequest(*context);
            *out = javascript::Value();
            // The send flag is tested too, because an asynchronous request stays in Opened until
            // its response arrives, and a second send must be refused during that time.
            if (request->state != Opened || request->sendFlag)
                ThrowDOMException(runtime, "InvalidStateError",
                                  "Failed to execute 'send' on 'XMLHttpRequest': The object's state must be OPENED.");
            ScriptWindow* window = WindowOfTarget(request);
            ScriptEngine* engine = ScriptEngineOf(*context);
            if (window == nullptr || engine == nullptr)
                ThrowDOMException(runtime, "InvalidStateError",
                                  "Failed to execute 'send' on 'XMLHttpRequest': The document is not fully active.");
            const javascript::Value body = *context->Argument(0);
            core::Array<uint8_t> bytes;
            core::String contentType;
            bool text = false;
            // For GET and HEAD the argument is ignored without being converted, so no script runs
            // for it. null and undefined also mean no body, while an empty string is a body of
            // length 0.
            const bool hasBody = !request->requestMethod.EqualsCString("GET") &&
                                 !request->requestMethod.EqualsCString("HEAD") && !body.IsNullish();
            if (hasBody)
                ExtractRequestBody(*engine, runtime, body, bytes, contentType, text);
            request->requestHasBody = hasBody;
            // Assigned even without a body, so that bytes from an earlier send on the same object
            // do not remain.
            request->requestBody = static_cast<core::Array<uint8_t>&&>(bytes);
            if (hasBody)
            {
                bool found = false;
                for (core::StringPair& pair : request->authorRequestHeaders)
                    if (MimeType::AsciiLower(pair.first.View()).EqualsCString("content-type"))
                    {
                        if (text)
                            pair.second = SetCharsetToUTF8(pair.second.View());
                        found = true;
                        break;
                    }
                // The type found with the body is used only when script set none, and a body
                // without a known type adds no header.
                if (!found && !contentType.IsEmpty())
                    request->authorRequestHeaders.PushBack(core::StringPair{core::String("Content-Type"), contentType});
            }
            // Listeners are noted once, here. A listener added to the upload object after this
            // point gets no progress, load or loadend for this request when none was there before,
            // and does not cause a preflight.
            bool listener = false;
            UploadObject* upload = UploadOf(request);
            if (upload != nullptr)
            {
                for (const javascript::Value& handler : upload->handlers)
                    listener = listener || handler.IsObject();
                // Handler attributes are held on the object and added listeners by the engine, so
                // both have to be asked.
                listener = listener || engine->HasEventListeners(upload);
            }
            request->uploadListener = listener;
            // With no body the upload counts as finished at once, which suppresses all upload
            // events.
            request->uploadComplete = !hasBody;
            request->timedOut = false;
            request->sendFlag = true;
            // Taken before loadstart, so time spent in its listeners counts towards the timeout.
            request->sendTime = core::Clock::Now();
            // The synchronous path leaves here, so it fires no loadstart and arms no timer; its
            // limit is the fetch deadline.
            if (request->synchronous)
            {
                SendSynchronously(*engine, window, request);
                return;
            }
            const uint32_t generation = request->generation;
            FireProgressEvent(*engine, request, "loadstart", 0, 0);
            // The generation is compared because the loadstart listener just run may have called
            // open, after which this upload event would belong to no current request. The total is
            // the body length, with nothing sent yet.
            if (!request->uploadComplete && request->uploadListener && request->generation == generation && upload != nullptr)
                FireProgressEvent(*engine, upload, "loadstart", 0, static_cast<double>(request->requestBody.Count()));
            // Looked up again because the listeners may have done away with the global; the
            // pointer from the start of send could be stale.
            window = WindowOfTarget(request);
            // Any change by the listeners, be it a new open, an ended request or a lost window,
            // means there is nothing left to start, and send returns quietly.
            if (request->state == Opened && request->sendFlag && request->generation == generation && window != nullptr)
            {
                QueueFetch(*engine, *window, request);
                // Armed only once the fetch is queued, so a request dropped in loadstart leaves no
                // timer behind.
                ArmTimeoutTimer(*engine, request);
            }
        }
    }

    // Cuts the value at each ';' and copies the pieces back, replacing only charset values.
    // 'text/plain; charset="latin1"; x=1' becomes 'text/plain; charset=UTF-8; x=1'. SendMethod
    // calls it for text bodies only.
    core::String SetCharsetToUTF8(core::StringView contentType)
    {
        using namespace xhr_impl;
        core::String out;
        const char* start = contentType.Begin();
        bool first = true;
        // The loop has no end condition because the end of the text closes a piece just as ';'
        // does. The last piece is handled first and the break below then leaves, so an empty input
        // still passes through once and gives an empty string.
        for (const char* p = contentType.Begin();; ++p)
        {
            if (p != contentType.End() && *p != ';')
                continue;
            const core::StringView piece(start, p);
            // The first piece is the type itself and is copied unread, so only what follows a ';'
            // can be taken for a charset.
            if (first)
                out.AppendView(piece);
            else
            {
                out.AppendView(";");
                const char* equals = piece.Begin();
                // A parameter without '=' stops at the piece's end and is copied unchanged.
                while (equals < piece.End() && *equals != '=')
                    ++equals;
                bool rewritten = false;
                if (equals < piece.End())
                {
                    const core::String name = MimeType::AsciiLower(TrimSetCharset(core::StringView(piece.Begin(), equals)));
                    core::StringView value = TrimSetCharset(core::StringView(equals + 1, piece.End()));
                    // One pair of quotes is taken off for the comparison. The length test keeps a
                    // single '"' from counting as both the opening and the closing quote.
                    if (value.Length() > 1 && value.Begin()[0] == '"' && value.End()[-1] == '"')
                        value = core::StringView(value.Begin() + 1, value.End() - 1);
                    // Letter case is ignored for both name and value, so "Charset=utf-8" and
                    // 'charset="UTF-8"' stay exactly as written.
                    if (name.EqualsCString("charset") && !MimeType::AsciiLower(value).EqualsCString("utf-8"))
                    {
                        // Copying through the '=' keeps the spelling and spacing of the name. What
                        // stood after it, quotes included, is replaced.
                        out.AppendView(core::StringView(piece.Begin(), equals + 1));
                        out.AppendView("UTF-8");
                        rewritten = true;
                    }
                }
                if (!rewritten)
                    out.AppendView(piece);
            }
            first = false;
            if (p == contentType.End())
                break;
            // Steps over the ';', which is written again when the next piece is added.
            start = p + 1;
        }
        return out;
    }

    // Reads the combined header as a comma-separated list in which each entry must be the same
    // plain decimal number. "5, 5" gives 5; "5, 6", "5,", "-1" and "5x" give 0. Callers pass the
    // result on as the event's total, so 0 stands for an unknown length.
    double ExtractContentLength(const core::StringPairArray& headers)
    {
        core::String combined;
        if (!xhr_impl::GetCombinedHeader(headers, "content-length", combined))
            return 0;
        // Below zero means no entry has been read yet. Zero could not serve for that, because a
        // listed length of 0 is valid and must still disagree with a later 7.
        double result = -1;
        const char* start = combined.Data();
        const char* end = start + combined.Length();
        for (const char* p = start;; ++p)
        {
            // As with ';' in SetCharsetToUTF8, the end of the text closes the last entry.
            if (p != end && *p != ',')
                continue;
            const char* b = start;
            const char* e = p;
            while (b < e && (*b == ' ' || *b == '\t'))
                ++b;
            while (e > b && (e[-1] == ' ' || e[-1] == '\t'))
                --e;
            // An empty entry spoils the whole header, as in "5,,5" or a header with an empty
            // value.
            if (b == e)
                return 0;
            double number = 0;
            for (const char* q = b; q < e; ++q)
            {
                if (*q < '0' || *q > '9')
                    return 0;
                // Builds the number digit by digit: "42" goes 0, 4, 42. A double is used, so a
                // very long run of digits loses precision instead of wrapping round as an integer
                // would.
                number = number * 10 + (*q - '0');
            }
            // Compared as numbers and not as text, so "05, 5" agrees and gives 5.
            if (result >= 0 && number != result)
                return 0;
            result = number;
            if (p == end)
                break;
            start = p + 1;
        }
        return result < 0 ? 0 : result;
    }
}
