// Request: the object, its members, clone, and the constructor's steps that fetch() runs too.

#include "browser/Page.h"
#include "browser/net/FetchText.h"
#include "browser/net/URL.h"
#include "browser/scripting/dom/AbortBindings.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/fetch/FetchBindings.h"
#include "browser/scripting/streams/StreamsBindings.h"
#include "browser/scripting/fetch/FetchBodyMembers.h"
#include "browser/scripting/bindings/ReceiverChecks.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

#include <cstring>

namespace browser::scripting
{
    namespace request_impl
    {
        // The address of this byte, not its value, marks an object as a Request: the constructor
        // stores it and the receiver checks compare against it.
        const uint8_t RequestClassTag = 0;
        constexpr uint8_t AttributeBits =
            javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

        // Values that are not objects are skipped, so a field that is still undefined needs no
        // test by the caller.
        void VisitValue(javascript::Visitor& visitor, const javascript::Value& value)
        {
            if (value.IsObject())
                visitor.VisitCell(value.AsCell());
        }

        // One getter serves all string attributes, with the field chosen at compile time through a
        // member pointer. It dereferences ThisRequest directly and so relies on that check not to
        // come back with null.
        template <core::String RequestObject::*Field>
        void StringGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = StringValue(context->runtime, (ThisRequest(*context)->*Field).View());
        }

        // The stored word "no-referrer" reads as an empty string to script. "about:client" and
        // real URLs come out as stored.
        void ReferrerGetter(javascript::Value* out, javascript::CallContext* context)
        {
            const RequestObject* request = ThisRequest(*context);
            *out = StringValue(context->runtime,
                               request->referrer.EqualsCString("no-referrer") ? core::StringView() : request->referrer.View());
        }

        void HeadersGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = ThisRequest(*context)->headers;
        }

        void SignalGetter(javascript::Value* out, javascript::CallContext* context) { *out = ThisRequest(*context)->signal; }

        void KeepaliveGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::Boolean(ThisRequest(*context)->keepalive);
        }

        void NavigationGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // Called for its receiver check alone; the answer does not depend on the request.
            ThisRequest(*context);
            *out = javascript::Value::Boolean(false);
        }

        // Builds the copy field by field without running the constructor's steps again, since the
        // source's values have already passed them. The parts with their own state, which are
        // body, headers and signal, get new objects or records instead of being shared.
        void CloneMethod(javascript::Value* out, javascript::CallContext* context)
        {
            RequestObject* request = ThisRequest(*context);
            javascript::Runtime* runtime = context->runtime;
            // Tested before anything is created, so a used body leaves the source as it was.
            if (IsBodyUnusable(*context, request->body))
                runtime->ThrowTypeError("Failed to execute 'clone' on 'Request': Request body is already used");
            // The prototype comes from the current global and not from the source, so cloning an
            // instance of a script subclass gives a plain Request.
            javascript::Object* prototype = CurrentInterfacePrototype(runtime, FetchInterfaceId::Request);
            // The reference keeps the new object held while the steps below create further cells.
            javascript::CellRef made(runtime->GetHeap().NewCell<RequestObject>(runtime, prototype));
            RequestObject* clone = made.As<RequestObject>();
            clone->method = request->method;
            clone->url = request->url;
            clone->mode = request->mode;
            clone->credentials = request->credentials;
            clone->cache = request->cache;
            clone->redirect = request->redirect;
            clone->referrer = request->referrer;
            clone->referrerPolicy = request->referrerPolicy;
            clone->integrity = request->integrity;
            clone->keepalive = request->keepalive;
            clone->targetAddressSpace = request->targetAddressSpace;
            clone->blobEntry = request->blobEntry;
            clone->hasBlobParts = request->hasBlobParts;
            clone->blobParts = BlobData(request->blobParts);
            clone->blobType = request->blobType;
            // The body takes two steps: CloneBody fills the clone's record from the source, then
            // TeeClonedBody works on both records together. The second needs the first to have
            // run.
            CloneBody(request->body, clone->body);
            TeeClonedBody(*context, request->body, clone->body);
            HeadersObject* source = AsHeadersObject(request->headers);
            // The guard travels with the list, so headers of a no-cors request stay under the
            // no-cors rules in the clone.
            javascript::CellRef headers = CreateHeaders(runtime, source != nullptr ? source->Guard() : HeadersGuard::Request);
            if (source != nullptr)
                headers.As<HeadersObject>()->CopyListFrom(*source);
            clone->headers = javascript::Value::FromCell(headers.Get());
            // The clone gets a signal of its own that follows the source's, so the two requests do
            // not share one signal object.
            clone->signal = AbortSignalCreateFollowing(runtime, request->signal);
            *out = javascript::Value::FromCell(made.Get());
        }

        // The base URL of the global's API: a worker's own URL, else the document's base URL.
        core::String APIBaseURL(const javascript::CallContext& context, ScriptWindow*& window)
        {
            // The window is handed back as well, and a missing one throws here, so callers may
            // dereference it without a test of their own.
            window = CurrentWindowOf(context.runtime);
            if (window == nullptr)
                context.runtime->ThrowTypeError("The document of the window is gone");
            if (window->IsWorker())
                return window->workerState->scriptURL;
            // Resolving an empty reference yields the document's base. Without a page the result
            // is empty, and callers must cope with a base that does not parse.
            return window->page != nullptr ? window->page->ResolveURL(core::StringView()) : core::String();
        }

        bool IsTokenByte(char c) noexcept
        {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
                return true;
            // The test for zero is needed because strchr also finds the terminator of its string
            // and would accept a NUL byte.
            return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
        }

        // The comparison is exact and minds case, so callers pass text that is already normalized.
        bool IsOneOf(const core::String& text, std::initializer_list<const char*> values) noexcept
        {
            for (const char* value : values)
                if (text.EqualsCString(value))
                    return true;
            return false;
        }

        // An object's own toString may run here, so script can act, or throw, at each place that
        // calls this.
        core::String ToText(javascript::Runtime* runtime, const javascript::Value& value)
        {
            return javascript::ToString(runtime, value)->ToUtf8();
        }
    }

    // ---- the object

    RequestObject::RequestObject(javascript::Runtime* runtime, javascript::Object* prototype)
        : javascript::Object(runtime, prototype)
    {
        // The host kind and the tag's address together let AsRequestObject and ThisRequest
        // recognise the object later.
        SetKind(javascript::ObjectKind::Host);
        SetExtension(const_cast<uint8_t*>(&request_impl::RequestClassTag));
    }

    // Visits the values the request holds, including the stream inside its body record. A new
    // value field has to be added both here and in Clear, or the collector would miss it.
    void RequestObject::Trace(javascript::Visitor& visitor)
    {
        javascript::Object::Trace(visitor);
        for (const javascript::Value* value : {&headers, &signal, &blobEntry, &body.stream})
            request_impl::VisitValue(visitor, *value);
    }

    void RequestObject::Clear() noexcept
    {
        javascript::Object::Clear();
        for (javascript::Value* value : {&headers, &signal, &blobEntry, &body.stream})
        {
            // The old value is moved to a local first, so it is let go at the end of the pass,
            // when the field is already undefined. Whatever that release sets off then finds no
            // stale value here.
            javascript::Value doomed(static_cast<javascript::Value&&>(*value));
            *value = javascript::Value();
        }
    }

    // Gives null for a value that is not a Request, which is how the constructor tells a Request
    // input from a URL.
    RequestObject* AsRequestObject(const javascript::Value& value) noexcept
    {
        return ObjectWithTag<RequestObject>(value, &request_impl::RequestClassTag);
    }

    RequestObject* ThisRequest(const javascript::CallContext& context)
    {
        return ReceiverWithTag<RequestObject>(context, &request_impl::RequestClassTag);
    }

    // An empty result stands both for a value that is not a Headers object and for a list without
    // a content type.
    core::String ContentTypeOf(const javascript::Value& headers)
    {
        core::String value;
        if (HeadersObject* object = AsHeadersObject(headers); object == nullptr || !object->GetCombined("content-type", value))
            return core::String();
        return value;
    }

    // Resolves the input against the API's base URL, then refuses credentials in the result.
    // interfaceName serves the error texts only.
    core::String ParseRequestURL(const javascript::CallContext& context, core::StringView input,
                                 core::StringView interfaceName)
    {
        ScriptWindow* window = nullptr;
        const core::String baseText = request_impl::APIBaseURL(context, window);
        URL base;
        // With no usable base the page resolves the input instead, or the input is returned as it
        // came when there is no page.
        if (!URL::Parse(baseText.View(), nullptr, &base))
            return window->page != nullptr ? window->page->ResolveURL(input) : core::String(input);
        URL parsed;
        if (!URL::Parse(input, &base, &parsed))
            context.runtime->ThrowTypeError(
                core::FormatToString("Failed to construct '{0}': Failed to parse URL from {1}", interfaceName, input).View());
        // Checked on the parsed URL, so it sees credentials however the input was written. A user
        // name alone is enough to throw.
        if (!parsed.username.IsEmpty() || !parsed.password.IsEmpty())
            context.runtime->ThrowTypeError(
                core::FormatToString(
                    "Failed to construct '{0}': Request cannot be constructed from a URL that includes credentials: {1}",
                    interfaceName, input)
                    .View());
        return parsed.Serialize(false);
    }

    // Gives one of three things: "no-referrer", "about:client" or the serialized URL. An
    // unparsable referrer throws, while one of a foreign origin quietly becomes "about:client".
    core::String ParseRequestReferrer(const javascript::CallContext& context, core::StringView referrer)
    {
        // An explicit empty string asks for no referrer; ReferrerGetter turns the stored word back
        // into an empty string.
        if (referrer.IsEmpty())
            return core::String("no-referrer");
        ScriptWindow* window = nullptr;
        const core::String baseText = request_impl::APIBaseURL(context, window);
        URL base;
        // A missing base is no error here, since an absolute referrer parses without one.
        const bool hasBase = URL::Parse(baseText.View(), nullptr, &base);
        URL parsed;
        if (!URL::Parse(referrer, hasBase ? &base : nullptr, &parsed))
            context.runtime->ThrowTypeError(
                core::FormatToString("Failed to construct 'Request': Referrer '{0}' is not a valid URL.", referrer).View());
        core::String serialized = parsed.Serialize(false);
        core::String origin;
        if (window->IsWorker())
            origin = window->workerState->origin;
        else
        {
            URL document;
            // A window without a page, or with a document URL that does not parse, counts as
            // having the opaque origin "null".
            origin = window->page != nullptr && URL::Parse(window->page->DocumentURL().View(), nullptr, &document)
                         ? document.SerializeOrigin()
                         : core::String("null");
        }
        // "null" has its own test because two opaque origins both serialize to that word and would
        // otherwise compare as equal.
        if (serialized.EqualsCString("about:client") || origin.EqualsCString("null") ||
            !parsed.SerializeOrigin().Equals(origin))
            return core::String("about:client");
        return serialized;
    }

    // Works in a fixed order: take over or parse the input, read the init members, convert and
    // check them, then build signal, headers and body. Later steps read the final mode and method,
    // so they cannot move up. An input request is marked as used at the very end, so any throw
    // before that leaves its body available.
    javascript::Value ConstructRequest(javascript::CallContext& context, javascript::Object* prototype)
    {
        using namespace request_impl;
        javascript::Runtime* runtime = context.runtime;
        const javascript::Value input = *context.Argument(0);
        const javascript::Value init = *context.Argument(1);
        // Null and undefined both mean no init; other primitives are refused.
        if (!init.IsNullish() && !init.IsObject())
            runtime->ThrowTypeError("Failed to construct 'Request': The provided value is not of type 'RequestInit'.");
        // Made before any conversion and filled as the steps go. If one of them throws, script
        // never gets to see the half-filled object.
        javascript::CellRef made(runtime->GetHeap().NewCell<RequestObject>(runtime, prototype));
        RequestObject* request = made.As<RequestObject>();
        RequestObject* inputRequest = AsRequestObject(input);
        // The input request is used down to the last step, past getters and conversions that may
        // run script, so it is held for the whole call.
        const javascript::CellRef heldInput(inputRequest);
        // The signal to follow: the input's at first, replaced below if init names one. It stays
        // undefined for a URL input without a signal.
        javascript::Value followed;
        if (inputRequest != nullptr)
        {
            // Body, headers and signal are not taken over here, as they depend on init and are
            // settled further down.
            request->method = inputRequest->method;
            request->url = inputRequest->url;
            request->mode = inputRequest->mode;
            request->credentials = inputRequest->credentials;
            request->cache = inputRequest->cache;
            request->redirect = inputRequest->redirect;
            request->referrer = inputRequest->referrer;
            request->referrerPolicy = inputRequest->referrerPolicy;
            request->integrity = inputRequest->integrity;
            request->keepalive = inputRequest->keepalive;
            request->targetAddressSpace = inputRequest->targetAddressSpace;
            request->blobEntry = inputRequest->blobEntry;
            request->hasBlobParts = inputRequest->hasBlobParts;
            request->blobParts = BlobData(inputRequest->blobParts);
            request->blobType = inputRequest->blobType;
            followed = inputRequest->signal;
        }
        else
        {
            // Anything that is not a Request is taken as text, so a URL object works through its
            // toString.
            const core::String text = ToText(runtime, input);
            request->url = ParseRequestURL(context, text.View(), "Request");
            if (request->url.Length() >= 5 && fetchtext::StartsWithIgnoringAsciiCase(request->url.View(), "blob:"))
            {
                // The blob is captured at construction, so the request has its own parts whatever
                // later becomes of the URL's entry. A URL with no entry is no error at this point.
                if (ScriptEngine* engine = ScriptEngineOf(context))
                    if (const core::Optional<ScriptEngine::BlobURLEntry> entry =
                            engine->LookUpBlobURL(request->url.View(), CurrentWindowOf(runtime)))
                    {
                        request->blobEntry = entry->blob;
                        request->hasBlobParts = true;
                        request->blobParts = BlobData(entry->parts);
                        request->blobType = entry->type;
                    }
            }
        }
        // The members, all read before any is converted.
        static const char* const MemberNames[16] = {"body",     "cache",    "credentials", "duplex",        "headers",
                                                    "integrity", "keepalive", "method",    "mode",          "priority",
                                                    "redirect", "referrer", "referrerPolicy", "signal", "targetAddressSpace",
                                                    "window"};
        // These values index both MemberNames and members, so the two lists must stay in the same
        // order. That order is alphabetical, and script can observe it through getters on init.
        enum Member
        {
            Body, Cache, Credentials, Duplex, Headers, Integrity, Keepalive, Method, Mode, Priority, Redirect,
            Referrer, ReferrerPolicyMember, Signal, TargetAddressSpace, WindowMember
        };
        javascript::Value members[16];
        // Counts only known members with a value other than undefined: an init holding just an
        // unknown key is still empty, while one with window set to null is not.
        bool initEmpty = true;
        if (init.IsObject())
            for (uint32_t i = 0; i < 16; ++i)
            {
                // This may call a getter of init, which can run script or throw.
                members[i] = javascript::GetV(runtime, init, runtime->Intern(MemberNames[i]).Get());
                if (!members[i].IsUndefined())
                    initEmpty = false;
            }
        // Null counts as present, so signal and body test for it separately.
        auto present = [&](Member member) { return !members[member].IsUndefined(); };
        if (!members[WindowMember].IsNullish())
            runtime->ThrowTypeError("Failed to construct 'Request': The 'window' member of RequestInit can only be null.");
        // Any member at all drops the inherited referrer and policy. This has to come before the
        // members are applied, or it would wipe the values init gives. For example, an init with
        // just a cache mode still resets the referrer to "about:client".
        if (!initEmpty)
        {
            if (request->mode.EqualsCString("navigate"))
                request->mode = core::String("same-origin");
            request->referrer = core::String("about:client");
            request->referrerPolicy = core::String();
        }
        // Each list of values ends with a null pointer, which the search below relies on. The
        // longest, the referrer policies, fills all ten places with nine names and the null. A
        // null field means the member is checked but not stored.
        struct EnumMember
        {
            Member member;
            core::String RequestObject::*field;
            const char* values[10];
        };
        const EnumMember enums[] = {
            {Cache, &RequestObject::cache, {"default", "no-store", "reload", "no-cache", "force-cache", "only-if-cached", nullptr}},
            {Credentials, &RequestObject::credentials, {"omit", "same-origin", "include", nullptr}},
            {Mode, &RequestObject::mode, {"same-origin", "no-cors", "cors", "navigate", nullptr}},
            {Redirect, &RequestObject::redirect, {"follow", "error", "manual", nullptr}},
            {ReferrerPolicyMember, &RequestObject::referrerPolicy,
             {"", "no-referrer", "no-referrer-when-downgrade", "same-origin", "origin", "strict-origin",
              "origin-when-cross-origin", "strict-origin-when-cross-origin", "unsafe-url", nullptr}},
            {Priority, nullptr, {"high", "low", "auto", nullptr}},
            {TargetAddressSpace, &RequestObject::targetAddressSpace, {"public", "local", "loopback", nullptr}},
        };
        // Conversion follows the order of this table, not the order in which the members were
        // read.
        for (const EnumMember& entry : enums)
        {
            if (!present(entry.member))
                continue;
            core::String text = ToText(runtime, members[entry.member]);
            bool accepted = false;
            // The match is exact: "cors" passes and "CORS" throws.
            for (const char* const* value = entry.values; *value != nullptr; ++value)
                accepted = accepted || text.EqualsCString(*value);
            if (!accepted)
                runtime->ThrowTypeError(core::FormatToString("Failed to construct 'Request': Failed to read the '{0}' "
                                                             "property from 'RequestInit': The provided value '{1}' is "
                                                             "not a valid enum value.",
                                                             MemberNames[entry.member], text.View())
                                            .View());
            // Priority has no field, so its text is dropped once checked.
            if (entry.field != nullptr)
                request->*entry.field = static_cast<core::String&&>(text);
        }
        // "navigate" is in the list of known modes above, so it passes that check and is refused
        // here with its own message.
        if (request->mode.EqualsCString("navigate"))
            runtime->ThrowTypeError("Failed to construct 'Request': Cannot construct a Request with a RequestInit whose "
                                    "mode member is set as 'navigate'.");
        if (present(Integrity))
            request->integrity = ToText(runtime, members[Integrity]);
        if (present(Keepalive))
            request->keepalive = javascript::ToBoolean(members[Keepalive]);
        // Runs after the reset above, so it replaces the "about:client" put there.
        if (present(Referrer))
        {
            const core::String text = ToText(runtime, members[Referrer]);
            request->referrer = ParseRequestReferrer(context, text.View());
        }
        // Needs the final cache and mode, as either may come from the input while the other comes
        // from init.
        if (request->cache.EqualsCString("only-if-cached") && !request->mode.EqualsCString("same-origin"))
            runtime->ThrowTypeError(
                "Failed to construct 'Request': 'only-if-cached' can be set only with 'same-origin' mode");
        // Checked but not stored; the body step later asks only whether the member was present.
        if (present(Duplex) && !ToText(runtime, members[Duplex]).EqualsCString("half"))
            runtime->ThrowTypeError(
                "Failed to construct 'Request': The provided value is not a valid enum value of type RequestDuplex.");
        if (present(Method))
        {
            const core::String method = ToByteString(runtime, members[Method]);
            // An empty method has no byte to fail the loop, so it is ruled out up front.
            bool valid = !method.IsEmpty();
            for (char c : method)
                if (!IsTokenByte(c))
                    valid = false;
            if (!valid)
                runtime->ThrowTypeError(
                    core::FormatToString("Failed to construct 'Request': '{0}' is not a valid HTTP method.", method.View())
                        .View());
            // Ignores case by itself, so it can take the method as given, before normalizing.
            if (IsForbiddenMethod(method.View()))
                runtime->ThrowTypeError(
                    core::FormatToString("Failed to construct 'Request': '{0}' HTTP method is unsupported.", method.View())
                        .View());
            request->method = NormalizeMethod(method.View());
        }
        // A null signal cuts the tie to the input's signal; leaving the member out keeps it.
        if (present(Signal))
        {
            if (!members[Signal].IsNull() && !IsAbortSignal(members[Signal]))
                runtime->ThrowTypeError("Failed to construct 'Request': Failed to read the 'signal' property from "
                                        "'RequestInit': Failed to convert value to 'AbortSignal'.");
            followed = members[Signal];
        }
        // Even with nothing to follow the request gets its own signal object, so the signal
        // attribute has a value to return.
        request->signal = AbortSignalCreateFollowing(runtime, followed);
        // Comes after normalizing, so "post" passes as "POST". It also tests a method inherited
        // from the input when init only changes the mode.
        if (request->mode.EqualsCString("no-cors") && !IsOneOf(request->method, {"GET", "HEAD", "POST"}))
            runtime->ThrowTypeError(
                core::FormatToString("Failed to construct 'Request': '{0}' is unsupported in no-cors mode.",
                                     request->method.View())
                    .View());
        // Headers, filtered by the new request's guard.
        javascript::CellRef headers = CreateHeaders(
            runtime, request->mode.EqualsCString("no-cors") ? HeadersGuard::RequestNoCors : HeadersGuard::Request);
        HeadersObject* newHeaders = headers.As<HeadersObject>();
        request->headers = javascript::Value::FromCell(headers.Get());
        // Headers in init replace the input's and are not merged with them.
        const javascript::Value source =
            present(Headers) ? members[Headers] : inputRequest != nullptr ? inputRequest->headers : javascript::Value();
        // Once init has any member the mode may differ from the input's, so even inherited headers
        // go through AppendHeader and the new guard. With an empty init nothing has changed and
        // the list is copied whole.
        if (!initEmpty)
        {
            if (HeadersObject* sourceHeaders = AsHeadersObject(source))
            {
                // The loop walks a copy, so it does not depend on the source list staying as it is
                // while headers are appended.
                const core::StringPairArray copy = sourceHeaders->List();
                for (const core::StringPair& pair : copy)
                    AppendHeader(runtime, newHeaders, pair.first.View(), pair.second.View());
            }
            else if (present(Headers))
                FillHeaders(runtime, newHeaders, members[Headers]);
        }
        else if (inputRequest != nullptr)
            if (HeadersObject* inputHeaders = AsHeadersObject(inputRequest->headers))
                newHeaders->CopyListFrom(*inputHeaders);
        // A null body counts as not given, so the input's body is still taken over in that case.
        const bool bodyGiven = present(Body) && !members[Body].IsNull();
        // An inherited body counts too: changing a POST request that has a body to GET throws.
        if ((bodyGiven || (inputRequest != nullptr && inputRequest->body.hasBody != 0)) &&
            IsOneOf(request->method, {"GET", "HEAD"}))
            runtime->ThrowTypeError("Failed to construct 'Request': Request with GET/HEAD method cannot have body.");
        if (bodyGiven)
        {
            core::String contentType;
            ExtractBody(runtime, members[Body], request->body, contentType, true);
            // Whether the body comes from a stream is known only after ExtractBody has run, so
            // this test cannot join the earlier ones.
            if (request->body.streamSourced != 0 && !present(Duplex))
                runtime->ThrowTypeError("Failed to construct 'Request': The duplex member must be specified for a "
                                        "request with a streaming body.");
            core::String existing;
            // The type derived from the body is a default: a content type already in the headers
            // wins.
            if (!contentType.IsEmpty() && !newHeaders->GetCombined("content-type", existing))
                AppendHeader(runtime, newHeaders, "Content-Type", contentType.View());
        }
        // A body from init takes precedence over the input's, and null means there is neither.
        const BodyRecord* finalBody =
            bodyGiven ? &request->body : inputRequest != nullptr && inputRequest->body.hasBody != 0 ? &inputRequest->body : nullptr;
        if (finalBody != nullptr && finalBody->streamSourced != 0 && !IsOneOf(request->mode, {"same-origin", "cors"}))
            runtime->ThrowTypeError(
                "Failed to construct 'Request': A request with a ReadableStream body must be same-origin or cors.");
        if (!bodyGiven && inputRequest != nullptr && inputRequest->body.hasBody != 0)
        {
            // A body can be handed on once. This test stands ahead of the copying so that a used
            // input changes nothing.
            if (IsBodyUnusable(context, inputRequest->body))
                runtime->ThrowTypeError("Failed to construct 'Request': Cannot construct a Request with a Request "
                                        "object that has already been used.");
            // Takes over the input's bytes and stream state. The input is marked used after the
            // stream call, so a throw from that call leaves the mark unset.
            request->body.hasBody = 1;
            request->body.bytes = inputRequest->body.bytes;
            request->body.streamSourced = inputRequest->body.streamSourced;
            // ---- streams: the new body is fed from the input's stream through an identity transform.
            if (!inputRequest->body.stream.IsUndefined())
                request->body.stream = CallStreamsFunction(runtime, CurrentWindowOf(runtime), "proxy",
                                                           &inputRequest->body.stream, 1);
            // ---- end of streams
            inputRequest->body.used = 1;
        }
        return javascript::Value::FromCell(made.Get());
    }

    void ConstructRequestFunction(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        // newTarget is null for a plain call without new.
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'Request': Please use the 'new' operator.");
        CheckArgumentCount(*context, 1, "Request", "Request");
        javascript::Object* fallback = CurrentInterfacePrototype(runtime, FetchInterfaceId::Request);
        // Honours a subclass: with class A extends Request, new A gets A's prototype, and the
        // fallback serves when newTarget offers none.
        const javascript::CellRef prototype = runtime->GetPrototypeFromConstructor(*context, fallback);
        *out = ConstructRequest(*context, prototype.As<javascript::Object>());
    }

    void DefineRequestMembers(javascript::Runtime* runtime, javascript::Object* prototype)
    {
        using namespace request_impl;
        // Without a prototype there is nothing to define on, so the call does nothing.
        if (prototype == nullptr)
            return;
        struct Accessor
        {
            const char* name;
            javascript::NativeCallback getter;
        };
        const Accessor accessors[] = {
            {"method", &StringGetter<&RequestObject::method>},
            {"url", &StringGetter<&RequestObject::url>},
            {"headers", &HeadersGetter},
            {"destination", &StringGetter<&RequestObject::destination>},
            {"referrer", &ReferrerGetter},
            {"referrerPolicy", &StringGetter<&RequestObject::referrerPolicy>},
            {"mode", &StringGetter<&RequestObject::mode>},
            {"credentials", &StringGetter<&RequestObject::credentials>},
            {"cache", &StringGetter<&RequestObject::cache>},
            {"redirect", &StringGetter<&RequestObject::redirect>},
            {"integrity", &StringGetter<&RequestObject::integrity>},
            {"keepalive", &KeepaliveGetter},
            {"isReloadNavigation", &NavigationGetter},
            {"isHistoryNavigation", &NavigationGetter},
            {"signal", &SignalGetter},
            {"duplex", &StringGetter<&RequestObject::duplex>},
            {"targetAddressSpace", &StringGetter<&RequestObject::targetAddressSpace>},
            {"body", &BodyGetterOf<RequestObject, &ThisRequest>},
            {"bodyUsed", &BodyUsedGetterOf<RequestObject, &ThisRequest>},
        };
        // The null after the getter leaves out a setter, which makes these attributes read-only to
        // script.
        for (const Accessor& accessor : accessors)
            runtime->DefineNativeAccessor(prototype, accessor.name, accessor.getter, nullptr, AttributeBits, nullptr);
        DefineMethod(runtime, prototype, "clone", &CloneMethod, 0);
        DefineBodyReaders<RequestObject, &ThisRequest>(runtime, prototype);
    }
}
