// XMLHttpRequest's object and its request side: the wrapper classes, the constructor, the event
// handler attributes, open, setRequestHeader, timeout, withCredentials, upload, abort, the event
// and reset steps the other members share, and the install function.

#include "browser/Page.h"
#include "browser/net/MimeType.h"
#include "browser/net/URL.h"
#include "browser/net/URLResolution.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/fetch/FetchBindings.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/fetch/XMLHttpRequestObject.h"
#include "browser/scripting/files/FileBindings.h"
#include "core/Format.h"
#include "core/Platform.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace browser::scripting
{
    namespace xhr_impl
    {
        // A name's position here is its slot in the handlers array of a request or upload object:
        // "onload" is at position 4, so its accessors read and write handlers[4]. Reordering this
        // table alone changes which slot a name reaches, so any code that picks a slot by number
        // must follow the same order.
        const char* const HandlerNames[HandlerCount] = {"onloadstart", "onprogress", "onabort", "onerror",
                                                        "onload",      "ontimeout",  "onloadend"};

        namespace
        {
            // There is no writable attribute because these are accessors; a property without a
            // setter is read-only to script for that reason.
            constexpr uint8_t AccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
            // The two kinds passed to MakeEventObject. The plain kind goes with
            // "readystatechange"; the progress kind goes with events whose loaded, total and
            // lengthComputable fields are filled in afterwards.
            constexpr uint8_t PlainEventKind = 0;
            constexpr uint8_t ProgressEventKind = 13;

            // Reports the cell behind a value to the visitor. AsCell is called on objects alone,
            // so null and undefined fields can be passed without a check at the call site.
            void TraceValue(javascript::Visitor& visitor, const javascript::Value& value)
            {
                if (value.IsObject())
                    visitor.VisitCell(value.AsCell());
            }

            // Tests one byte against the HTTP token set. Bytes above 0x7F match neither the ranges
            // nor the list, whether char is signed or not.
            bool IsTokenByte(char c) noexcept
            {
                if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
                    return true;
                // The loop ends at the literal's terminator before comparing it, so a NUL byte in
                // the input is not taken for a token byte.
                for (const char* p = "!#$%&'*+-.^_`|~"; *p != 0; ++p)
                    if (*p == c)
                        return true;
                return false;
            }

            bool IsToken(core::StringView text) noexcept
            {
                // The byte loop below would accept empty text, but an HTTP token needs at least
                // one character, so an empty method or header name is refused here.
                if (text.IsEmpty())
                    return false;
                for (char c : text)
                    if (!IsTokenByte(c))
                        return false;
                return true;
            }

            // Tab, LF, CR and space: what setRequestHeader strips from both ends of a header
            // value.
            bool IsHttpWhitespace(char c) noexcept { return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20; }

            // Used for the pieces of a method-override value. It differs from the set above by
            // also taking the vertical tab, 0x0B.
            bool IsTrimByte(char c) noexcept { return c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0D || c == 0x20; }

            // Strips matching bytes from both ends and leaves inner ones alone. The result is a
            // view into the caller's text, so it must not outlive that text. Text made up wholly
            // of trimmed bytes gives an empty view: begin reaches end, and the second loop then
            // stops before reading end[-1].
            core::StringView TrimWith(core::StringView text, bool (*trimmed)(char) noexcept) noexcept
            {
                const char* begin = text.Begin();
                const char* end = text.End();
                while (begin < end && trimmed(*begin))
                    ++begin;
                while (end > begin && trimmed(end[-1]))
                    --end;
                return core::StringView(begin, end);
            }

            // A method-override header naming a forbidden method would smuggle that method past open.
            bool IsForbiddenRequestHeader(core::StringView name, core::StringView value)
            {
                // Names that are forbidden whatever their value are settled first; the value
                // matters just for the three override names below.
                if (IsForbiddenRequestHeaderName(name))
                    return true;
                const core::String lower = MimeType::AsciiLower(name);
                if (!lower.EqualsCString("x-http-method") && !lower.EqualsCString("x-http-method-override") &&
                    !lower.EqualsCString("x-method-override"))
                    return false;
                // Splits the value at commas and tests each trimmed piece. For "GET, TRACE" the
                // pieces are "GET" and " TRACE", the latter trimmed to "TRACE" before
                // IsForbiddenMethod sees it. One forbidden piece is enough to forbid the header.
                const char* start = value.Begin();
                for (const char* p = value.Begin();; ++p)
                {
                    // The end test comes before the read of *p, so the terminating step does not
                    // read past the text. That extra step is what checks the last piece, which has
                    // no comma after it.
                    if (p == value.End() || *p == ',')
                    {
                        if (IsForbiddenMethod(TrimWith(core::StringView(start, p), &IsTrimByte)))
                            return true;
                        if (p == value.End())
                            break;
                        start = p + 1;
                    }
                }
                return false;
            }

            // The view borrows the string's storage, so the string has to live until the message
            // has been formatted.
            core::StringView ArgumentText(const core::String& text) noexcept { return text.View(); }

            // ---- handlers

            uint32_t HandlerIndex(const javascript::CallContext& context) noexcept
            {
                // The accessor's data pointer carries a small number, not an address.
                // InstallXMLHttpRequestBindings puts the loop index there, so the result is below
                // HandlerCount. DefineGetter passes a null pointer instead, which would read as
                // slot 0, so handler accessors must not be installed through it.
                return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context.data));
            }

            // One getter serves all names in HandlerNames, on request and upload objects alike. An
            // unset handler reads as null because the constructor fills the slots with null.
            void GetHandler(javascript::Value* out, javascript::CallContext* context)
            {
                *out = ThisRequestTarget(*context)->handlers[HandlerIndex(*context)];
            }

            void SetHandler(javascript::Value* out, javascript::CallContext* context)
            {
                RequestTargetObject* target = ThisRequestTarget(*context);
                const javascript::Value& value = *context->Argument(0);
                // Any object is stored, callable or not. Everything else, such as a number, a
                // string or undefined, clears the handler to null instead of throwing.
                target->handlers[HandlerIndex(*context)] = value.IsObject() ? value : javascript::Value::Null();
                *out = javascript::Value();
            }

            // This handler sits outside the shared array because it belongs to requests alone.
            // ThisRequest makes the accessor throw on an upload object, where the shared handlers
            // are accepted.
            void GetOnReadyStateChange(javascript::Value* out, javascript::CallContext* context)
            {
                *out = ThisRequest(*context)->onreadystatechange;
            }

            void SetOnReadyStateChange(javascript::Value* out, javascript::CallContext* context)
            {
                XMLHttpRequestObject* request = ThisRequest(*context);
                const javascript::Value& value = *context->Argument(0);
                // Same rule as for the shared handlers: an object is kept, any other value becomes
                // null.
                request->onreadystatechange = value.IsObject() ? value : javascript::Value::Null();
                *out = javascript::Value();
            }

            // ---- plain attributes

            void GetReadyState(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(ThisRequest(*context)->state);
            }

            // Hands out the object that was made together with the request, so repeated reads give
            // script the same identity and its listeners stay attached.
            void GetUpload(javascript::Value* out, javascript::CallContext* context)
            {
                *out = ThisRequest(*context)->upload;
            }

            void GetTimeout(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(ThisRequest(*context)->timeout);
            }

            // Asks about the global that is current in the runtime, which need not be the one the
            // request belongs to. With no current global the result is false and hasGlobal tells
            // the two cases apart.
            bool CallerIsWorker(javascript::Runtime* runtime, bool& hasGlobal) noexcept
            {
                ScriptWindow* current = CurrentWindowOf(runtime);
                hasGlobal = current != nullptr;
                return current != nullptr && current->IsWorker();
            }

            // Unsigned 32-bit by truncation and reduction modulo 2^32; NaN and the infinities give 0.
            double ToUnsigned32(double number) noexcept
            {
                if (!std::isfinite(number))
                    return 0;
                // fmod keeps the sign of its first operand, so a negative number needs one more
                // step to land in range: -1 stays -1 here and becomes 4294967295 below, while
                // 4294967297.5 is truncated and gives 1.
                double value = std::fmod(std::trunc(number), 4294967296.0);
                if (value < 0)
                    value += 4294967296.0;
                // Turns negative zero into plain zero. An input of -0.5 truncates to -0, which
                // compares equal to 0 and would otherwise be stored with its sign.
                return value == 0 ? 0.0 : value;
            }

            void SetTimeout(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                XMLHttpRequestObject* request = ThisRequest(*context);
                // The conversion can run script through valueOf, and that script may change the
                // request. It is done before the synchronous flag is read so that the check sees
                // the state as it is afterwards.
                const double value = ToUnsigned32(javascript::ToNumber(runtime, *context->Argument(0)));
                bool hasGlobal = false;
                const bool worker = CallerIsWorker(runtime, hasGlobal);
                // A synchronous request takes a timeout in a worker but not in a document. A
                // caller without a current global is treated like a document.
                if (request->synchronous && (!worker || !hasGlobal))
                    ThrowDOMException(runtime, "InvalidAccessError",
                                      "Failed to set the 'timeout' property on 'XMLHttpRequest': Timeouts cannot be set "
                                      "for synchronous requests made from a document.");
                // Stored in milliseconds; 0 means no timeout. Setting 0 during a request also
                // disarms tasks already queued, since HasTimedOut then answers false when they
                // run.
                request->timeout = value;
                // A request under way measures the new timeout from its send time.
                if (request->sendFlag && !request->synchronous)
                    if (ScriptEngine* engine = ScriptEngineOf(*context))
                        ArmTimeoutTimer(*engine, request);
                *out = javascript::Value();
            }

            void GetWithCredentials(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Boolean(ThisRequest(*context)->withCredentials);
            }

            void SetWithCredentials(javascript::Value* out, javascript::CallContext* context)
            {
                XMLHttpRequestObject* request = ThisRequest(*context);
                const bool value = javascript::ToBoolean(*context->Argument(0));
                // The comparison relies on the order of the state values: headers received,
                // loading and done all refuse the change. An opened request accepts it until send
                // sets its flag, and a finished one accepts it again after open.
                if (request->state >= HeadersReceived || request->sendFlag)
                    ThrowDOMException(context->runtime, "InvalidStateError",
                                      "Failed to set the 'withCredentials' property on 'XMLHttpRequest': The value may "
                                      "only be set if the object's state is UNSENT or OPENED.");
                request->withCredentials = value;
                *out = javascript::Value();
            }

            // ---- open

            core::String BaseURLOf(ScriptWindow& window)
            {
                // A worker resolves relative URLs against its script's URL. A window asks its page
                // to resolve an empty reference, which yields the page's own base. A window
                // without a page gives an empty string.
                if (window.IsWorker())
                    return window.workerState->scriptURL;
                return window.page != nullptr ? window.page->ResolveURL(core::StringView()) : core::String();
            }

            void OpenMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                XMLHttpRequestObject* request = ThisRequest(*context);
                if (context->count < 2)
                    ThrowArgumentCount(runtime, "open", 2, context->count);
                // All arguments are converted before anything is checked or changed. Conversions
                // can run script, which may even call open on this same request, so nothing read
                // from the request earlier could be relied on here.
                const core::String method = ToByteString(runtime, context->arguments[0]);
                const core::String url = javascript::ToString(runtime, context->arguments[1])->ToUtf8();
                // Leaving the argument out means asynchronous, but passing undefined explicitly
                // does not: the count is then 3 and ToBoolean(undefined) is false, so the request
                // becomes synchronous.
                const bool async = context->count < 3 || javascript::ToBoolean(context->arguments[2]);
                core::Optional<core::String> username;
                core::Optional<core::String> password;
                // The count is tested before the slot is read. Null and undefined mean "not
                // given", which leaves any user name in the URL itself alone; an empty string is a
                // given value and is applied.
                if (context->count > 3 && !context->arguments[3].IsNullish())
                    username = javascript::ToString(runtime, context->arguments[3])->ToUtf8();
                if (context->count > 4 && !context->arguments[4].IsNullish())
                    password = javascript::ToString(runtime, context->arguments[4])->ToUtf8();

                // Looked up after the conversions, because script run by them may have changed
                // which window the request's realm leads to.
                ScriptWindow* window = WindowOfTarget(request);
                if (window == nullptr)
                    ThrowDOMException(runtime, "InvalidStateError",
                                      "Failed to execute 'open' on 'XMLHttpRequest': The document is not fully active.");
                // The token test precedes the forbidden test so that malformed text is reported as
                // a SyntaxError and just well-formed but disallowed methods as a SecurityError.
                if (!IsToken(method.View()))
                    ThrowDOMException(runtime, "SyntaxError",
                                      core::FormatToString(
                                          "Failed to execute 'open' on 'XMLHttpRequest': '{0}' is not a valid HTTP method.",
                                          ArgumentText(method))
                                          .View());
                if (IsForbiddenMethod(method.View()))
                    ThrowDOMException(
                        runtime, "SecurityError",
                        core::FormatToString("Failed to execute 'open' on 'XMLHttpRequest': '{0}' HTTP method is unsupported.",
                                             ArgumentText(method))
                            .View());

                const core::String base = BaseURLOf(*window);
                URL baseURL;
                core::String requestURL;
                // A base that parses allows strict parsing of the argument, with a SyntaxError on
                // failure. Otherwise the else branch resolves the text through
                // browser::ResolveURL.
                if (URL::Parse(base.View(), nullptr, &baseURL))
                {
                    URL parsed;
                    if (!URL::Parse(url.View(), &baseURL, &parsed))
                        ThrowDOMException(runtime, "SyntaxError",
                                          core::FormatToString("Failed to execute 'open' on 'XMLHttpRequest': Invalid URL '{0}'.",
                                                               ArgumentText(url))
                                              .View());
                    // Credentials belong to a URL's authority, so they are applied when there is a
                    // host and ignored for URLs without one.
                    if (parsed.host.HasValue())
                    {
                        if (username.HasValue())
                            parsed.SetComponent(URL::Component::Username, username.Value().View());
                        if (password.HasValue())
                            parsed.SetComponent(URL::Component::Password, password.Value().View());
                    }
                    requestURL = parsed.Serialize(false);
                }
                else
                    requestURL = browser::ResolveURL(window->page != nullptr ? window->page->BaseURL() : core::StringView(), url.View());

                // A document may not combine a synchronous request with a timeout or a response
                // type. This covers values set before open; the timeout setter covers the opposite
                // order. Workers are exempt.
                if (!async && !window->IsWorker() &&
                    (request->timeout != 0 || request->responseType != XMLHttpRequestResponseType::Empty))
                    ThrowDOMException(runtime, "InvalidAccessError",
                                      "Failed to execute 'open' on 'XMLHttpRequest': Synchronous requests from a document "
                                      "must not set a response type or a timeout.");

                // The argument and state checks that can throw are all above, so a rejected open
                // leaves an earlier request and its response as they were. From here on that
                // request is replaced. The new generation makes a queued timeout task of the old
                // request return without effect, since it compares the number it captured.
                request->generation += 1;
                request->sendFlag = false;
                request->uploadListener = false;
                request->requestMethod = NormalizeMethod(method.View());
                request->requestURL = requestURL;
                // The blob fields are emptied first, so reopening with an ordinary URL does not
                // keep the blob of an earlier one.
                request->requestHasBlob = false;
                request->requestBlobParts = BlobData();
                request->requestBlobType.Clear();
                // The length test guards the five-byte view that follows. The scheme is compared
                // without regard to case.
                if (requestURL.Length() >= 5 && MimeType::AsciiLower(core::StringView(requestURL.Data(), requestURL.Data() + 5)).EqualsCString("blob:"))
                    if (ScriptEngine* engine = ScriptEngineOf(*context))
                        if (const core::Optional<ScriptEngine::BlobURLEntry> entry =
                                engine->LookUpBlobURL(requestURL.View(), window))
                            if (IsBlobValue(entry->blob) || entry->elsewhere)
                            {
                                // The parts and type are taken during open, so the request has its
                                // own record of the blob even if the URL is revoked before send.
                                request->requestHasBlob = true;
                                request->requestBlobParts = BlobData(entry->parts);
                                request->requestBlobType = entry->type;
                            }
                request->synchronous = !async;
                // Headers set for an earlier open do not carry over; script has to set them again
                // after each call.
                request->authorRequestHeaders.Clear();
                request->requestHasBody = false;
                request->requestBody.Clear();
                ResetResponse(request);
                // Opening an already opened request replaces its settings silently. The event
                // marks a change of state, so a second open in a row fires nothing.
                if (request->state != Opened)
                {
                    // The state is set before the event so that a handler reads OPENED, and may
                    // itself call setRequestHeader or send.
                    request->state = Opened;
                    if (ScriptEngine* engine = ScriptEngineOf(*context))
                        FireReadyStateChange(*engine, request);
                }
                *out = javascript::Value();
            }

            // ---- setRequestHeader

            void SetRequestHeaderMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                XMLHttpRequestObject* request = ThisRequest(*context);
                if (context->count < 2)
                    ThrowArgumentCount(runtime, "setRequestHeader", 2, context->count);
                const core::String name = ToByteString(runtime, context->arguments[0]);
                const core::String given = ToByteString(runtime, context->arguments[1]);
                // Trimming comes before validation, so a line feed at the end of a value is
                // dropped while one in the middle throws below.
                const core::String value(TrimWith(given.View(), &IsHttpWhitespace));
                // Headers can be added just between open and send. The check follows the
                // conversions because script run by them could have sent or reopened the request.
                if (request->state != Opened || request->sendFlag)
                    ThrowDOMException(runtime, "InvalidStateError",
                                      "Failed to execute 'setRequestHeader' on 'XMLHttpRequest': The object's state must "
                                      "be OPENED.");
                if (!IsToken(name.View()))
                    ThrowDOMException(runtime, "SyntaxError",
                                      core::FormatToString("Failed to execute 'setRequestHeader' on 'XMLHttpRequest': '{0}' "
                                                           "is not a valid HTTP header field name.",
                                                           ArgumentText(name))
                                          .View());
                // NUL, LF and CR inside a value would break the header line it is written to, so
                // they raise a SyntaxError instead of being removed.
                for (char c : value.View())
                    if (c == 0x00 || c == 0x0A || c == 0x0D)
                        ThrowDOMException(runtime, "SyntaxError",
                                          core::FormatToString("Failed to execute 'setRequestHeader' on 'XMLHttpRequest': "
                                                               "'{0}' is not a valid HTTP header field value.",
                                                               ArgumentText(value))
                                              .View());
                *out = javascript::Value();
                // A forbidden header is ignored without an exception, as the XMLHttpRequest
                // standard asks. The result is already set to undefined above, which this return
                // and the one in the loop both depend on.
                if (IsForbiddenRequestHeader(name.View(), value.View()))
                    return;
                const core::String lower = MimeType::AsciiLower(name.View());
                // Repeated names are merged into one entry, compared without case. Setting "X-A"
                // to "1" and then "x-a" to "2" leaves a single pair "X-A" with "1, 2": the first
                // spelling and the first position stay. The list therefore holds each name once.
                for (core::StringPair& pair : request->authorRequestHeaders)
                    if (MimeType::AsciiLower(pair.first.View()) == lower)
                    {
                        pair.second.AppendView(", ");
                        pair.second.AppendView(value.View());
                        return;
                    }
                request->authorRequestHeaders.PushBack(core::StringPair{name, value});
            }

            // ---- abort

            void AbortMethod(javascript::Value* out, javascript::CallContext* context)
            {
                XMLHttpRequestObject* request = ThisRequest(*context);
                // Raised even when nothing is in progress, so a timeout task queued under the old
                // number finds a mismatch and returns.
                request->generation += 1;
                ScriptEngine* engine = ScriptEngineOf(*context);
                // The error steps, and with them the events, run for a request that has been sent
                // and is not finished. An opened but unsent request stays OPENED and fires
                // nothing, as does an unsent or finished one.
                if (engine != nullptr &&
                    ((request->state == Opened && request->sendFlag) || request->state == HeadersReceived ||
                     request->state == Loading))
                    RequestErrorSteps(*engine, request, "abort", "AbortError",
                                      "Failed to execute 'send' on 'XMLHttpRequest': The request was aborted.");
                // The state is read again because the events just fired may have run a handler
                // that called open. The state is then OPENED and must be kept. If it is still
                // done, the object goes back to UNSENT without a further event, so script sees
                // readyState 0 after abort returns.
                if (request->state == Done)
                {
                    request->state = Unsent;
                    ResetResponse(request);
                }
                *out = javascript::Value();
            }

            // Leaving out the setter gives a read-only property. The data pointer is null, so
            // callbacks installed this way must not depend on it.
            void DefineGetter(javascript::Runtime* runtime, javascript::Object* prototype, const char* name,
                              javascript::NativeCallback getter, javascript::NativeCallback setter = nullptr)
            {
                runtime->DefineNativeAccessor(prototype, name, getter, setter, AccessorAttributes, nullptr);
            }

            // Enumerable is the sole attribute, so script can neither overwrite nor delete or
            // redefine the constant.
            void DefineConstant(javascript::Object* target, const char* name, double value)
            {
                target->DefineDataProperty(name, javascript::Value::Number(value), javascript::PropertyAttribute::Enumerable);
            }

            // Common path of FireReadyStateChange and FireProgressEvent: makes the event in the
            // target's own window, fills in its record and dispatches it. Listeners run before
            // this returns, so callers must have finished their state changes and must expect the
            // request to be different afterwards.
            void MakeEventAndDispatch(ScriptEngine& engine, EventTargetObject* target, uint8_t kind, core::StringView type,
                                      bool progress, double loaded, double total)
            {
                ScriptWindow* window = WindowOfTarget(target);
                // A target whose realm no longer leads to a window gets no event. Callers are not
                // told, so their own state changes must not depend on a handler having run.
                if (window == nullptr)
                    return;
                const javascript::Value event = engine.MakeEventObject(*window, kind, type, false, false);
                EventObject* record = AsEventObject(event);
                if (record == nullptr)
                    return;
                // Marks the event as fired by the engine rather than by script. It has to be set
                // before dispatch for listeners to see it.
                record->record.isTrusted = true;
                if (progress)
                {
                    // A total of 0 stands for an unknown length, so lengthComputable is false for
                    // it. The error steps pass 0 and 0 and so report no computable length.
                    record->record.lengthComputable = total != 0;
                    record->record.loaded = loaded;
                    record->record.total = total;
                }
                // The target stays reachable while its listeners run, whatever they drop.
                const javascript::Value held = javascript::Value::FromCell(target);
                engine.DispatchEvent(target, record);
                static_cast<void>(held);
            }
        }

        // ---- classes

        RequestTargetObject::RequestTargetObject(javascript::Runtime* runtime, javascript::Object* prototype,
                                                 javascript::Realm* realm, uint8_t kind)
            : EventTargetObject(runtime, prototype, realm, kind)
        {
            // Unset handlers must read as null from script, while a default Value is undefined,
            // hence the explicit fill.
            for (javascript::Value& handler : handlers)
                handler = javascript::Value::Null();
        }

        RequestTargetObject::~RequestTargetObject() = default;

        // Each field that can hold an object must be visited here or in a derived Trace, after the
        // base class has visited its own. A handler left out could be collected while script still
        // expects it to run.
        void RequestTargetObject::Trace(javascript::Visitor& visitor)
        {
            EventTargetObject::Trace(visitor);
            for (const javascript::Value& handler : handlers)
                TraceValue(visitor, handler);
        }

        // Counterpart of Trace: drops the references that Trace reports, so that objects referring
        // to each other through their handlers can be released.
        void RequestTargetObject::Clear() noexcept
        {
            EventTargetObject::Clear();
            for (javascript::Value& handler : handlers)
                handler = javascript::Value();
        }

        // The target kind is what tells this object from a request later on. ThisRequest refuses
        // it, while ThisRequestTarget accepts both kinds before casting.
        UploadObject::UploadObject(javascript::Runtime* runtime, javascript::Object* prototype, javascript::Realm* realm)
            : RequestTargetObject(runtime, prototype, realm, UploadTargetKind)
        {
        }

        // The upload object is made by the caller and linked here, so a request has its upload
        // from the start and the getter does not have to create one.
        XMLHttpRequestObject::XMLHttpRequestObject(javascript::Runtime* runtime, javascript::Object* prototype,
                                                   javascript::Realm* realm, UploadObject* uploadObject)
            : RequestTargetObject(runtime, prototype, realm, RequestTargetKind),
              upload(javascript::Value::FromCell(uploadObject))
        {
        }

        XMLHttpRequestObject::~XMLHttpRequestObject() = default;

        // A new field of type Value in the request needs a line here and one in Clear.
        void XMLHttpRequestObject::Trace(javascript::Visitor& visitor)
        {
            RequestTargetObject::Trace(visitor);
            TraceValue(visitor, upload);
            TraceValue(visitor, onreadystatechange);
            TraceValue(visitor, responseObject);
        }

        // Also lets go of the blob parts, and clears the flag with them so that it does not
        // announce parts that are gone.
        void XMLHttpRequestObject::Clear() noexcept
        {
            RequestTargetObject::Clear();
            upload = javascript::Value::Null();
            onreadystatechange = javascript::Value();
            requestHasBlob = false;
            requestBlobParts = BlobData();
            responseObject = javascript::Value();
        }

        // Gives the string script uses for each type. Text leaves the switch and shares the final
        // return, which also gives every path through the function a result.
        const char* ResponseTypeName(XMLHttpRequestResponseType type) noexcept
        {
            switch (type)
            {
            case XMLHttpRequestResponseType::Empty:
                return "";
            case XMLHttpRequestResponseType::ArrayBuffer:
                return "arraybuffer";
            case XMLHttpRequestResponseType::Blob:
                return "blob";
            case XMLHttpRequestResponseType::Document:
                return "document";
            case XMLHttpRequestResponseType::Json:
                return "json";
            case XMLHttpRequestResponseType::Text:
                break;
            }
            return "text";
        }

        RequestTargetObject* ThisRequestTarget(const javascript::CallContext& context)
        {
            const javascript::Value& value = *context.thisValue;
            // The tests go from general to specific: an object value, then a cell of the plain
            // object kind, then an event target. The static_cast to Object is valid just because
            // the cell kind has been checked before it.
            EventTargetObject* target = value.IsObject() && value.AsCell()->GetCellKind() == javascript::CellKind::Object
                                            ? AsEventTargetObject(static_cast<javascript::Object*>(value.AsCell()))
                                            : nullptr;
            // The event target class has other kinds as well, so the kind is compared before the
            // downcast below. The throw must not return, since a null or unrelated target would
            // otherwise be cast and used.
            if (target == nullptr || (target->targetKind != RequestTargetKind && target->targetKind != UploadTargetKind))
                context.runtime->ThrowTypeError("Illegal invocation");
            return static_cast<RequestTargetObject*>(target);
        }

        // Narrows the receiver to a request. It gives members such as open and timeout their brand
        // check, so calling them on an upload object raises a TypeError.
        XMLHttpRequestObject* ThisRequest(const javascript::CallContext& context)
        {
            RequestTargetObject* target = ThisRequestTarget(context);
            if (target->targetKind != RequestTargetKind)
                context.runtime->ThrowTypeError("Illegal invocation");
            return static_cast<XMLHttpRequestObject*>(target);
        }

        // Gives null for a null target or one without a realm. Callers must handle that: open
        // throws, while event firing and timer arming do nothing.
        ScriptWindow* WindowOfTarget(const EventTargetObject* target) noexcept
        {
            if (target == nullptr || !target->realm)
                return nullptr;
            return ScriptEngine::WindowOfRealm(target->realm.As<javascript::Realm>());
        }

        // With "open", 2 and 1 the text reads "Failed to execute 'open' on 'XMLHttpRequest': 2
        // arguments required, but only 1 present."
        void ThrowArgumentCount(javascript::Runtime* runtime, core::StringView operation, uint64_t required,
                                uint64_t present)
        {
            runtime->ThrowTypeError(core::FormatToString("Failed to execute '{0}' on '{1}': {2} {3} required, but only {4} "
                                                         "present.",
                                                         operation, "XMLHttpRequest", required,
                                                         required == 1 ? "argument" : "arguments", present)
                                        .View());
        }

        void FireReadyStateChange(ScriptEngine& engine, XMLHttpRequestObject* target)
        {
            MakeEventAndDispatch(engine, target, PlainEventKind, "readystatechange", false, 0, 0);
        }

        void FireProgressEvent(ScriptEngine& engine, EventTargetObject* target, core::StringView type, double loaded,
                               double total)
        {
            MakeEventAndDispatch(engine, target, ProgressEventKind, type, true, loaded, total);
        }

        // The three fields are reset together, so a response object or failure mark derived from
        // an earlier response cannot be paired with a new one.
        void ResetResponse(XMLHttpRequestObject* request)
        {
            request->response = XHRResponse();
            request->responseObject = javascript::Value();
            request->responseObjectFailure = false;
        }

        // Shared ending for abort and timeout. The caller raises the generation first; this
        // function then finishes the state and reports it, either as an exception or as events
        // with the name given.
        void RequestErrorSteps(ScriptEngine& engine, XMLHttpRequestObject* request, core::StringView eventName,
                               core::StringView exceptionName, core::StringView message)
        {
            // State, send flag and response are settled before anything is reported, so a handler
            // or a catch block sees a finished request with an empty response and may open it
            // again at once.
            request->state = Done;
            request->sendFlag = false;
            ResetResponse(request);
            // A synchronous request reports failure by exception alone. The throw leaves the
            // function, so none of the events below fire.
            if (request->synchronous)
                ThrowDOMException(request->GetRuntime(), exceptionName, message);
            FireReadyStateChange(engine, request);
            // The upload side is ended once. The flag is set before its events, so a handler that
            // leads back here does not end it a second time, and an upload that had already
            // completed gets no error event.
            if (!request->uploadComplete)
            {
                request->uploadComplete = true;
                // Upload events fire just when the request was marked as having upload listeners.
                // The object test covers a request whose upload link has been cleared to null.
                if (request->uploadListener && request->upload.IsObject())
                {
                    auto* upload = static_cast<UploadObject*>(request->upload.AsCell());
                    FireProgressEvent(engine, upload, eventName, 0, 0);
                    FireProgressEvent(engine, upload, "loadend", 0, 0);
                }
            }
            // The request's own events come after those of its upload, with "loadend" last in each
            // pair. For an abort the order is readystatechange, upload abort, upload loadend,
            // abort, loadend.
            FireProgressEvent(engine, request, eventName, 0, 0);
            FireProgressEvent(engine, request, "loadend", 0, 0);
        }

        // Joins the values of all pairs with this name, in list order and without regard to case:
        // pairs "A: 1" and "a: 2" give "1, 2". The result tells an absent header from one with an
        // empty value, since both leave value empty.
        bool GetCombinedHeader(const core::StringPairArray& list, core::StringView name, core::String& value)
        {
            const core::String lower = MimeType::AsciiLower(name);
            bool found = false;
            value.Clear();
            for (const core::StringPair& pair : list)
                if (MimeType::AsciiLower(pair.first.View()) == lower)
                {
                    // Tests the flag and not the text so far, so an empty first value still gets
                    // its separator: "" and "x" give ", x".
                    if (found)
                        value.AppendView(", ");
                    value.AppendView(pair.second.View());
                    found = true;
                }
            return found;
        }

        bool HasTimedOut(const XMLHttpRequestObject* request) noexcept
        {
            if (request->timeout == 0)
                return false;
            // Clock ticks become milliseconds. At 10,000,000 ticks a second, a difference of
            // 25,000,000 is 2500 ms, which is past a timeout of 2000 but not one of 3000.
            const double elapsed = static_cast<double>(core::Clock::Now() - request->sendTime) * 1000.0 /
                                   static_cast<double>(core::Clock::Frequency);
            return elapsed >= request->timeout;
        }

        // Queues a check for the moment the timeout runs out, counted from sendTime. Earlier
        // checks are not cancelled: with a timeout raised from 1000 to 5000 ms, the first task
        // finds HasTimedOut false and returns, and the later one does the work. The send time must
        // be set before this is called.
        void ArmTimeoutTimer(ScriptEngine& engine, XMLHttpRequestObject* request)
        {
            ScriptWindow* window = WindowOfTarget(request);
            if (window == nullptr || request->timeout == 0)
                return;
            const double elapsed = static_cast<double>(core::Clock::Now() - request->sendTime) * 1000.0 /
                                   static_cast<double>(core::Clock::Frequency);
            // A timeout shortened below the time already spent gives a delay of 0 rather than a
            // negative one: 1000 ms set after 3000 ms have passed is due at once.
            const double delay = request->timeout > elapsed ? request->timeout - elapsed : 0;
            // The task captures this value and with it the request, which it casts back when it
            // runs. The generation is captured as a plain number so it can be compared with the
            // request's number at that time.
            const javascript::Value held = javascript::Value::FromCell(request);
            const uint32_t generation = request->generation;
            ScriptEngine* owner = &engine;
            engine.QueueDelayedTask(window, delay, [owner, held, generation]() {
                auto* target = static_cast<XMLHttpRequestObject*>(held.AsCell());
                // The request may have been aborted, reopened or finished, or given another
                // timeout, while the task waited. Each test covers one of these, and a task that
                // fails any of them ends without effect.
                if (target->generation != generation || !target->sendFlag || target->synchronous || !HasTimedOut(target))
                    return;
                // The fetch may still answer: the new generation drops that answer.
                target->generation += 1;
                // Set before the error steps, because these run handlers that can already look at
                // or reopen the request.
                target->timedOut = true;
                RequestErrorSteps(*owner, target, "timeout", "TimeoutError",
                                  "Failed to execute 'send' on 'XMLHttpRequest': The request timed out.");
            });
        }
    }

    void ConstructXMLHttpRequest(javascript::Value* out, javascript::CallContext* context)
    {
        using namespace xhr_impl;
        javascript::Runtime* runtime = context->runtime;
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'XMLHttpRequest': Please use the 'new' operator, this DOM object "
                                    "constructor cannot be called as a function.");
        javascript::Object* fallback = CurrentInterfacePrototype(runtime, XMLHttpRequestInterfaceId::Request);
        javascript::Object* uploadPrototype = CurrentInterfacePrototype(runtime, XMLHttpRequestInterfaceId::Upload);
        // The prototype comes from new.target, so a script class extending XMLHttpRequest gets its
        // own prototype. Reading it can run script, which is why it happens before either object
        // exists.
        const javascript::CellRef prototype = runtime->GetPrototypeFromConstructor(*context, fallback);
        // Made first because the request's constructor takes it as an argument.
        UploadObject* upload = runtime->GetHeap().NewCell<UploadObject>(runtime, uploadPrototype, runtime->CurrentRealm());
        // Until the request exists nothing else refers to the upload object, so this value holds
        // it across the second allocation. The cast to void below just marks the variable as used.
        const javascript::Value heldUpload = javascript::Value::FromCell(upload);
        *out = javascript::Value::FromCell(runtime->GetHeap().NewCell<XMLHttpRequestObject>(
            runtime, prototype.As<javascript::Object>(), runtime->CurrentRealm(), upload));
        static_cast<void>(heldUpload);
    }

    void InstallXMLHttpRequestBindings(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace xhr_impl;
        // The handler accessors go on the prototype for the shared event target interface, once
        // for both object kinds. The loop index travels as the data pointer and comes back out in
        // HandlerIndex.
        if (javascript::Object* target = InterfacePrototype(window, XMLHttpRequestInterfaceId::EventTarget))
            for (uintptr_t i = 0; i < HandlerCount; ++i)
                runtime->DefineNativeAccessor(target, HandlerNames[i], &GetHandler, &SetHandler, xhr_impl::AccessorAttributes,
                                              reinterpret_cast<void*>(i));
        javascript::Object* prototype = InterfacePrototype(window, XMLHttpRequestInterfaceId::Request);
        if (prototype == nullptr)
            return;
        // The position is the value script sees, 0 for UNSENT up to 4 for DONE, so the order must
        // agree with the state values that readyState returns.
        const char* const names[5] = {"UNSENT", "OPENED", "HEADERS_RECEIVED", "LOADING", "DONE"};
        for (int i = 0; i < 5; ++i)
            DefineConstant(prototype, names[i], i);
        javascript::Value constructor;
        prototype->GetByName(constructor, "constructor");
        // The constants are defined on the interface object as well as on the prototype, so script
        // can read them from XMLHttpRequest itself or from an instance. Without a constructor
        // object this step is skipped.
        if (constructor.IsObject())
            for (int i = 0; i < 5; ++i)
                DefineConstant(static_cast<javascript::Object*>(constructor.AsCell()), names[i], i);
        DefineGetter(runtime, prototype, "onreadystatechange", &GetOnReadyStateChange, &SetOnReadyStateChange);
        DefineGetter(runtime, prototype, "readyState", &GetReadyState);
        DefineMethod(runtime, prototype, "open", &OpenMethod, 2);
        DefineMethod(runtime, prototype, "setRequestHeader", &SetRequestHeaderMethod, 2);
        DefineGetter(runtime, prototype, "timeout", &GetTimeout, &SetTimeout);
        DefineGetter(runtime, prototype, "withCredentials", &GetWithCredentials, &SetWithCredentials);
        DefineGetter(runtime, prototype, "upload", &GetUpload);
        DefineMethod(runtime, prototype, "send", &SendMethod, 0);
        DefineMethod(runtime, prototype, "abort", &AbortMethod, 0);
        DefineGetter(runtime, prototype, "responseURL", &GetResponseURL);
        DefineGetter(runtime, prototype, "status", &GetStatus);
        DefineGetter(runtime, prototype, "statusText", &GetStatusText);
        DefineMethod(runtime, prototype, "getResponseHeader", &GetResponseHeaderMethod, 1);
        DefineMethod(runtime, prototype, "getAllResponseHeaders", &GetAllResponseHeadersMethod, 0);
        DefineMethod(runtime, prototype, "overrideMimeType", &OverrideMimeTypeMethod, 1);
        DefineGetter(runtime, prototype, "responseType", &GetResponseType, &SetResponseType);
        DefineGetter(runtime, prototype, "response", &GetResponse);
        DefineGetter(runtime, prototype, "responseText", &GetResponseText);
        DefineGetter(runtime, prototype, "responseXML", &GetResponseXML);
    }
}
