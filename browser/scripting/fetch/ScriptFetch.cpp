// fetch(): the promise, the task that turns the Request into a script fetch, the hops of that
// fetch through the fetch job, and the Response that settles the promise.
//
// Two ways of running the hops: whole-body hops (the engine's whole-body fetch, or an answer made
// in memory for blob: and data: URLs), whose Response holds the bytes; and streamed hops, whose
// Response body is a stream fed piece by piece while the download runs. A streamed body holds at
// most about 4 MiB unread: past that the loader is paused until a read takes the stream below it.

#include "browser/Page.h"
#include "browser/net/FetchText.h"
#include "browser/net/MimeType.h"
#include "browser/net/Referrer.h"
#include "browser/net/SubresourceIntegrity.h"
#include "browser/net/URL.h"
#include "browser/scripting/window/WindowGlobal.h"
#include "browser/scripting/messaging/Messaging.h"
#include "browser/scripting/dom/AbortBindings.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/window/ConsoleMessage.h"
#include "browser/scripting/fetch/FetchBindings.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/streams/StreamsBindings.h"
#include "core/Format.h"
#include "core/Platform.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    using namespace core::literals;

    namespace script_fetch_impl
    {
        // A beacon's body bytes, counted against the keepalive quota while its fetch lasts and
        // given back when the last copy of its completion goes: when the completion has run, and
        // also when it goes unrun (the document's pending fetches dropped with it, the engine's
        // at its end), which would otherwise keep the bytes counted for good.
        struct KeepaliveHold : core::detail::CountedRecord
        {
            // Adds the bytes on creation and takes them off in the destructor, so the count
            // follows the object's lifetime and no path has to give them back by hand. SendBeacon
            // tests the quota before it makes a hold; nothing is tested here.
            KeepaliveHold(ScriptEngine& owner, uint64_t count) noexcept : engine(owner), bytes(count)
            {
                engine.keepaliveBytesInFlight += bytes;
            }
            ~KeepaliveHold()
            {
                // The counter is unsigned, so the subtraction stops at zero: with 10 bytes to give
                // back and 4 counted the result is 0, where a plain subtraction would wrap to a
                // huge number and make SendBeacon refuse each later body.
                engine.keepaliveBytesInFlight -= bytes < engine.keepaliveBytesInFlight ? bytes : engine.keepaliveBytesInFlight;
            }
            // A copy would take the same bytes off twice after adding them once. Completions share
            // one hold through a counted pointer instead.
            KeepaliveHold(const KeepaliveHold&) = delete;
            KeepaliveHold& operator=(const KeepaliveHold&) = delete;

            // A plain reference that the destructor writes through, so the engine must still exist
            // when the last hold goes.
            ScriptEngine& engine;
            uint64_t bytes;
        };

        // The state of one whole-body fetch across all its hops. No table holds it: the handler
        // given to the engine for the hop in flight owns a reference, and the record goes when the
        // last such handler is dropped.
        struct WholeScriptFetch : core::detail::CountedRecord
        {
            // The job takes over the options and gets a pointer to the engine's preflight cache,
            // which it shares with the engine's other fetches. The blob data is copied, because
            // the caller's ScriptFetch need not outlive this call while a later hop may still need
            // the parts.
            WholeScriptFetch(ScriptEngine& owner, ScriptWindow& global, const ScriptFetch& fetch, FetchOptions options)
                : engine(owner), window(global),
                  job(fetch.request, static_cast<FetchOptions&&>(options), &owner.preflightCache,
                      static_cast<int64_t>(core::Clock::Now())),
                  hasBlob(fetch.hasBlob), blobParts(BlobData(fetch.blobParts)), blobType(fetch.blobType),
                  initiatorType(fetch.initiatorType), startTime(core::Clock::Now())
            {
            }

            ScriptEngine& engine;
            // Neither the engine nor the window is owned here; both must live until the completion
            // has run or the handlers are dropped.
            ScriptWindow& window;
            FetchJob job;
            bool hasBlob;
            BlobData blobParts;
            core::String blobType;
            core::String initiatorType;
            uint64_t startTime;
            // Runs at most once: FinishWholeFetch and the refusal path of StartWholeFetch move it
            // out before calling it.
            ScriptFetchCompletion completion;
        };

        // Declared ahead because the hops form a cycle: MakeWholeHop leads to ContinueWholeFetch,
        // which calls MakeWholeHop again for the next request.
        void MakeWholeHop(const core::RCPtr<WholeScriptFetch>& fetch, ResourceRequest& request);

        // Ends the fetch in a fixed order: the timing entry first, while the response is still
        // unfiltered, then FilterResponse, which changes what script may see, and the completion
        // last. A null response is replaced by an empty one, so the completion gets a valid
        // pointer.
        void FinishWholeFetch(const core::RCPtr<WholeScriptFetch>& fetch, bool ok, ResourceResponse* response)
        {
            ResourceResponse empty;
            if (response == nullptr)
                response = &empty;
            // Timing is reported under the address the fetch began with, not the one a redirect
            // led to. The job's own request URL serves when the list has no entry.
            const core::String& firstURL = fetch->job.urlList.IsEmpty() ? fetch->job.request.url : fetch->job.urlList[0];
            fetch->engine.AddResourceTiming(&fetch->window, firstURL.View(), fetch->initiatorType.View(), fetch->startTime,
                                            ok, ok ? response : nullptr);
            if (ok)
                fetch->job.FilterResponse(response);
            else if (!fetch->job.error.IsEmpty())
                fetch->engine.Log(ConsoleMessageKind::Warning, fetch->job.error.View());
            // The completion is moved out and the member emptied before the call, so a second
            // finish would find nothing to run, and whatever the completion captured is released
            // when this function returns, even if the record lives on.
            ScriptFetchCompletion completion = static_cast<ScriptFetchCompletion&&>(fetch->completion);
            fetch->completion = ScriptFetchCompletion();
            if (completion)
                completion(ok, fetch->job.Type(), response);
        }

        // Lets the job judge an answer and acts on its verdict. Send means another request, for
        // instance after a redirect, and next then holds it; Done is success; any other step ends
        // the fetch as failed.
        void ContinueWholeFetch(const core::RCPtr<WholeScriptFetch>& fetch, bool ok, ResourceResponse* response)
        {
            ResourceRequest next;
            const FetchStep step = fetch->job.CheckResponse(ok, response, &next);
            if (step == FetchStep::Send)
                MakeWholeHop(fetch, next);
            else
                FinishWholeFetch(fetch, step == FetchStep::Done, response);
        }

        // Tells the URLs answered in memory from those that need the loader. Both prefixes are
        // five characters long, hence the length test: "DATA:,x" counts as local, "data" does not.
        bool IsLocalURL(core::StringView url) noexcept
        {
            return url.Length() >= 5 && (fetchtext::StartsWithIgnoringAsciiCase(url, "blob:"_sv) ||
                                         fetchtext::StartsWithIgnoringAsciiCase(url, "data:"_sv));
        }

        // Sends one hop. For a local URL the answer is made and judged inside this call, so the
        // completion can run before StartWholeFetch has returned to its caller.
        void MakeWholeHop(const core::RCPtr<WholeScriptFetch>& fetch, ResourceRequest& request)
        {
            if (IsLocalURL(request.url.View()))
            {
                // MakeLocalResponse reads blob data from a ScriptFetch, while the record keeps
                // only the fields it needs. A temporary one is filled with just those; the request
                // travels as its own argument.
                ScriptFetch local;
                local.hasBlob = fetch->hasBlob;
                local.blobParts = BlobData(fetch->blobParts);
                local.blobType = fetch->blobType;
                ResourceResponse response;
                const bool ok = MakeLocalResponse(request, local, response);
                // The response lives on this stack frame and is passed by pointer, so a completion
                // has to take what it wants from it before it returns.
                ContinueWholeFetch(fetch, ok, &response);
                return;
            }
            // The handler's own reference keeps the job and the completion alive while the request
            // is out. Without it nothing would hold the record once this function returns.
            core::RCPtr<WholeScriptFetch> held = fetch;
            fetch->engine.StartFetch(&fetch->window, request,
                                     [held](bool ok, ResourceResponse* response) { ContinueWholeFetch(held, ok, response); },
                                     core::StringView());
        }

        // Makes the error object without throwing it, so that it can be handed to a promise's
        // reject function or to a stream.
        javascript::Value NewTypeError(javascript::Runtime* runtime, core::StringView message)
        {
            return javascript::Value::FromCell(
                runtime->NewError(static_cast<uint8_t>(javascript::ErrorKind::TypeError), message).Get());
        }

        // Calls a function with one argument and undefined as its receiver, for code run by the
        // host and not by script. The outcome is recorded in the completion, which then goes to
        // FinishHostCall.
        void CallFunction(javascript::Runtime* runtime, const javascript::Value& function, const javascript::Value& value)
        {
            javascript::Completion completion;
            runtime->TryCall(completion, function, javascript::Value(), &value, 1);
            runtime->FinishHostCall(completion);
        }

        // The switch has no default, so a compiler can point out an enumerator added later.
        // OpaqueRedirect breaks out to the last return, which also gives a value outside the
        // enumeration a string.
        const char* ResponseTypeText(ResponseType type) noexcept
        {
            switch (type)
            {
            case ResponseType::Basic:
                return "basic";
            case ResponseType::CORS:
                return "cors";
            case ResponseType::Opaque:
                return "opaque";
            case ResponseType::OpaqueRedirect:
                break;
            }
            return "opaqueredirect";
        }

        // Strips tab, line feed, carriage return and space from both ends and leaves inner ones: "
        // a b\r\n" becomes "a b". The result points into the caller's bytes, so the text must
        // outlive it.
        core::StringView TrimHttpWhitespace(core::StringView text) noexcept
        {
            const char* begin = text.Begin();
            const char* end = text.End();
            auto space = [](char c) { return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20; };
            while (begin < end && space(*begin))
                ++begin;
            // The bound against begin matters for text that is all whitespace: the first loop has
            // then moved begin to the end, and this one must not step back past it. The result is
            // an empty view.
            while (end > begin && space(end[-1]))
                --end;
            return core::StringView(begin, end);
        }

        // Declared ahead for DeliverWholeResponse; DeliverStreamedResponse uses it too, so both
        // ways of fetching fill in a Response alike.
        javascript::CellRef MakeResponseOfFetch(javascript::Runtime* runtime, const RequestObject& request,
                                                ResponseType type, const ResourceResponse& response, bool& hasBody);

        // Settles the promise of a whole-body fetch: it resolves with a Response that holds the
        // bytes, or rejects with "Failed to fetch" for a network failure and for an integrity
        // mismatch alike.
        void DeliverWholeResponse(ScriptEngine& engine, ScriptWindow& window, const javascript::Value& requestValue,
                                  const javascript::Value& resolve, const javascript::Value& reject, bool ok,
                                  ResponseType type, ResourceResponse* response)
        {
            javascript::Runtime* runtime = engine.GetRuntime();
            // The engine calls this outside any script of the window, so the window's realm is
            // entered first. The errors and the Response made below then belong to that realm.
            javascript::RealmScope realmScope(runtime, window.realm.As<javascript::Realm>());
            RequestObject* request = AsRequestObject(requestValue);
            // After an abort the promise is already rejected with the signal's reason by
            // RejectFetchOnAbort, so there is nothing left to settle.
            if (request == nullptr || IsAbortedSignal(request->signal))
                return;
            if (!ok || response == nullptr)
            {
                CallFunction(runtime, reject, NewTypeError(runtime, "Failed to fetch"));
                return;
            }
            // An opaque body cannot be checked, and one that does not match is a network error.
            if (!request->integrity.IsEmpty() &&
                (type == ResponseType::Opaque ||
                 !MatchesIntegrity(request->integrity.View(), response->body.Data(), response->body.Count())))
            {
                // The mismatch is spelled out on the console only; script gets the same error text
                // as for a failed connection.
                engine.Log(ConsoleMessageKind::Error,
                           core::FormatToString("Fetch failed for {0}: its content does not match the integrity "
                                                "metadata \"{1}\"",
                                                response->url.View(), request->integrity.View())
                               .View());
                CallFunction(runtime, reject, NewTypeError(runtime, "Failed to fetch"));
                return;
            }
            // The bytes are moved over only when the Response has a body. For HEAD, for a status
            // such as 204 and for an opaque response they stay behind and go with the engine's
            // response object.
            bool hasBody = false;
            javascript::CellRef made = MakeResponseOfFetch(runtime, *request, type, *response, hasBody);
            if (hasBody)
                made.As<ResponseObject>()->body.bytes = static_cast<core::Array<uint8_t>&&>(response->body);
            CallFunction(runtime, resolve, javascript::Value::FromCell(made.Get()));
        }

        // The Response of a fetch's final response, without its body; hasBody tells whether it has one
        // (then the body record is marked as having a body, still empty).
        javascript::CellRef MakeResponseOfFetch(javascript::Runtime* runtime, const RequestObject& request,
                                                ResponseType type, const ResourceResponse& response, bool& hasBody)
        {
            // Fills in the parts that are known once the headers are in. The method comes from the
            // Request and not from the response, because a HEAD answer looks like any other by its
            // status and headers.
            javascript::CellRef made = MakeFetchResponseObject(runtime);
            ResponseObject* object = made.As<ResponseObject>();
            object->type = core::String(ResponseTypeText(type));
            object->url = response.url;
            object->redirected = response.redirected;
            object->status = response.status;
            object->statusText = response.statusText;
            // Names are lowered and values trimmed as they go into the list: "Content-Type" with "
            // text/html " is stored as "content-type" with "text/html". ListAppend is used on the
            // object's list directly, since these headers come from the network and not from
            // script.
            HeadersObject* headers = AsHeadersObject(object->headers);
            for (const core::StringPair& pair : response.headers)
                headers->ListAppend(MimeType::AsciiLower(pair.first.View()).View(), TrimHttpWhitespace(pair.second.View()));
            const uint32_t status = response.status;
            // These statuses have a null body whatever bytes came along. It is not the same as an
            // empty body: a 200 with zero bytes still has one.
            const bool nullBody = status == 101 || status == 103 || status == 204 || status == 205 || status == 304;
            // All three conditions must hold. A GET answered 200 as basic has a body; the same
            // answer to HEAD, a CORS answer with 204, and an opaque answer with 200 have none.
            hasBody = (type == ResponseType::Basic || type == ResponseType::CORS) && !nullBody &&
                      !request.method.EqualsCString("HEAD");
            if (hasBody)
                object->body.hasBody = 1;
            return made;
        }

        core::String WindowOrigin(ScriptWindow& window)
        {
            // An about:blank or src-less frame has its creator's origin, as XMLHttpRequest takes it:
            // the origin of its address ("null") made its same-origin fetches cross-origin ones.
            if (window.IsWorker())
                return window.workerState->origin;
            return SerializeWindowOrigin(window);
        }

        // An abort algorithm made by FetchMethod. Slot 0 holds the promise's reject function and
        // slot 1 the signal; the order must match the one used there. The reason is read now, as
        // it does not exist until the abort.
        void RejectFetchOnAbort(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::ClosureFunction* self = static_cast<javascript::ClosureFunction*>(context->callee);
            const javascript::Value reason =
                javascript::GetV(context->runtime, *self->Captured(1), context->runtime->Intern("reason").Get());
            // If the promise has already settled this call changes nothing, because a promise
            // settles once. The algorithm can therefore stay on the signal after the fetch is
            // over.
            javascript::Call(context->runtime, *self->Captured(0), javascript::Value(), &reason, 1);
            *out = javascript::Value();
        }

        // Refuses the fetch before it starts: why goes to the console, the promise gets "Failed to fetch".
        void RefuseFetch(ScriptEngine& engine, javascript::Runtime* runtime, const javascript::Value& reject,
                         core::StringView why)
        {
            engine.Log(ConsoleMessageKind::Warning, why);
            CallFunction(runtime, reject, NewTypeError(runtime, "Failed to fetch"));
        }

        // ---- streamed fetches
        using StreamedHeadersHandler = core::Function<void(bool ok, ResponseType type, ResourceResponse* response)>;

        // The state of one streamed fetch. It moves through three stages: waiting for the final
        // headers (done and streaming both false), passing on a body (both true), and over (done
        // true, streaming false). The hop handlers test these flags and the generation, so late or
        // repeated answers are ignored.
        struct StreamedScriptFetch : core::detail::CountedRecord
        {
            StreamedScriptFetch(ScriptEngine& owner, ScriptWindow& global, const ScriptFetch& fetch, FetchOptions options)
                : engine(owner), window(global),
                  job(fetch.request, static_cast<FetchOptions&&>(options), &owner.preflightCache,
                      static_cast<int64_t>(core::Clock::Now())),
                  initiatorType(fetch.initiatorType), startTime(core::Clock::Now())
            {
            }

            ScriptEngine& engine;
            ScriptWindow& window;
            FetchJob job;
            core::String initiatorType;
            // Raised by every hop; answers of an older hop are stale.
            uint32_t generation = 0;
            // The engine's id of the hop in flight; 0 when none is.
            uint64_t currentId = 0;
            // The body stream's cancel and resume functions, which carry the current id.
            javascript::Value cancel;
            javascript::Value resume;
            uint64_t startTime;
            // URL, status and headers of the final response, for its timing entry.
            ResourceResponse kept;
            // Counts only pieces of the final response that are passed on, since StreamedHopBody
            // drops those of other hops. It goes to the timing entry at the end because kept has
            // no body to measure.
            uint64_t totalBytes = 0;
            // The job has its final answer.
            bool done = false;
            // Body pieces are being passed on.
            bool streaming = false;
            // These three run in order: headers exactly once if the fetch is answered or refused,
            // then body any number of times, then end. After a failure or an unreadable response
            // neither body nor end is called.
            StreamedHeadersHandler headers;
            core::Function<void(core::Array<uint8_t> bytes)> body;
            core::Function<void(bool ok)> end;
        };

        // Slot 0 of the cancel and resume closures is the only link from the script side back to
        // the request. The id is stored as a number, which is exact up to 2 to the power 53. A
        // value that is not an object is passed over.
        void SetCapturedId(const javascript::Value& closure, uint64_t id)
        {
            if (closure.IsObject())
                *static_cast<javascript::ClosureFunction*>(closure.AsCell())->Captured(0) =
                    javascript::Value::Number(static_cast<double>(id));
        }

        // Reads the id back and gives 0, meaning no request, for a missing closure, a slot that is
        // not a number, and a number that is zero, negative or NaN, which also fails the
        // comparison.
        uint64_t CapturedId(const javascript::Value& closure)
        {
            if (!closure.IsObject())
                return 0;
            const javascript::Value& number = *static_cast<javascript::ClosureFunction*>(closure.AsCell())->Captured(0);
            return number.IsNumber() && number.AsNumber() > 0 ? static_cast<uint64_t>(number.AsNumber()) : 0;
        }

        // Drops the request of the current hop. The record and both closures are cleared before
        // the engine is called, so nothing that happens during the cancel can reach the old id
        // through them.
        void ForgetStreamedRequest(const core::RCPtr<StreamedScriptFetch>& fetch)
        {
            const uint64_t id = fetch->currentId;
            fetch->currentId = 0;
            SetCapturedId(fetch->cancel, 0);
            SetCapturedId(fetch->resume, 0);
            // The id is still 0 when the headers arrived inside StartStreamedFetch, since that
            // call has not returned it yet. MakeStreamedHop then does the cancelling once it has
            // the id.
            if (id != 0)
                fetch->engine.CancelStreamedFetch(id);
        }

        // The first address of the fetch, for its timing entries. It returns a reference into the
        // job, so it is valid only while the job is unchanged and alive.
        const core::String& FirstURLOf(const FetchJob& job) noexcept
        {
            return job.urlList.IsEmpty() ? job.request.url : job.urlList[0];
        }

        void MakeStreamedHop(core::RCPtr<StreamedScriptFetch> fetch, ResourceRequest& request);

        // Judges the headers of a hop. There are three ways out: another hop, a failure, or the
        // final response, whose body is then either streamed or given up at once.
        void StreamedHopHeaders(const core::RCPtr<StreamedScriptFetch>& fetch, uint32_t generation, bool ok,
                                ResourceResponse* response)
        {
            // Turns away answers of a hop that a later one has replaced, and anything after the
            // final answer. With a preflight as generation 1 and the real request as 2, late
            // headers of the preflight stop here.
            if (generation != fetch->generation || fetch->done)
                return;
            ResourceResponse empty;
            if (response == nullptr)
                response = &empty;
            ResourceRequest next;
            const FetchStep step = fetch->job.CheckResponse(ok, response, &next);
            if (step == FetchStep::Send)
            {
                // A redirect or a preflight: its request is no longer wanted.
                ForgetStreamedRequest(fetch);
                MakeStreamedHop(fetch, next);
                return;
            }
            // Set before any callback runs, so that headers delivered again for this hop are
            // ignored and the headers handler cannot run twice.
            fetch->done = true;
            if (step != FetchStep::Done)
            {
                if (!fetch->job.error.IsEmpty())
                    fetch->engine.Log(ConsoleMessageKind::Warning, fetch->job.error.View());
                ForgetStreamedRequest(fetch);
                fetch->engine.AddResourceTiming(&fetch->window, FirstURLOf(fetch->job).View(), fetch->initiatorType.View(),
                                                fetch->startTime, false, nullptr);
                // The handler gets an empty response on failure, so nothing of the refused answer,
                // neither its status nor its headers, reaches the code that builds objects for
                // script.
                ResourceResponse none;
                if (fetch->headers)
                    fetch->headers(false, fetch->job.Type(), &none);
                return;
            }
            // Copied before FilterResponse below changes the response, so the timing entry is made
            // from the unfiltered headers. It has to be kept because that entry is usually written
            // much later, in StreamedHopEnd.
            fetch->kept.url = response->url;
            fetch->kept.status = response->status;
            fetch->kept.statusText = response->statusText;
            fetch->kept.headers = response->headers;
            const ResponseType type = fetch->job.Type();
            // Script can read a body only from a basic or CORS response. For the other types no
            // byte is passed on, which is why the request is dropped right below.
            fetch->streaming = type == ResponseType::Basic || type == ResponseType::CORS;
            fetch->job.FilterResponse(response);
            if (!fetch->streaming)
            {
                // The timing entry is written here because StreamedHopEnd returns early when
                // streaming is false and would never write it.
                ForgetStreamedRequest(fetch);
                fetch->engine.AddResourceTiming(&fetch->window, FirstURLOf(fetch->job).View(), fetch->initiatorType.View(),
                                                fetch->startTime, true, &fetch->kept);
            }
            // Last on purpose: the handler resolves the promise and may call the cancel closure,
            // and by now the record's flags, its kept headers and the job are all in their final
            // state.
            if (fetch->headers)
                fetch->headers(true, type, response);
        }

        // Passes one piece on. Pieces of a replaced hop, such as the text of a redirect page, fail
        // the generation test; those of an unreadable response fail the streaming test.
        void StreamedHopBody(const core::RCPtr<StreamedScriptFetch>& fetch, uint32_t generation, core::Array<uint8_t>& bytes)
        {
            if (generation != fetch->generation || !fetch->streaming)
                return;
            // Counted before the move below, after which the array can no longer be relied on to
            // hold its bytes.
            fetch->totalBytes += bytes.Count();
            if (fetch->body)
                fetch->body(static_cast<core::Array<uint8_t>&&>(bytes));
        }

        // Ends the body. The engine's request is over by itself, so its id is only forgotten and
        // not cancelled. With the closures back at 0, a read or an abort that comes later reaches
        // no request.
        void StreamedHopEnd(const core::RCPtr<StreamedScriptFetch>& fetch, uint32_t generation, bool ok)
        {
            if (generation != fetch->generation || !fetch->streaming)
                return;
            fetch->streaming = false;
            fetch->currentId = 0;
            SetCapturedId(fetch->cancel, 0);
            SetCapturedId(fetch->resume, 0);
            // The size is passed separately, since kept has headers but no body. For a download
            // that broke off it is the number of bytes that did arrive.
            const uint64_t total = fetch->totalBytes;
            fetch->engine.AddResourceTiming(&fetch->window, FirstURLOf(fetch->job).View(), fetch->initiatorType.View(),
                                            fetch->startTime, ok, &fetch->kept, &total);
            if (fetch->end)
                fetch->end(ok);
        }

        // Starts one streamed hop. The record is taken by value, because the caller's reference
        // may belong to a handler of the previous hop, and this copy holds the record for the
        // whole call.
        void MakeStreamedHop(core::RCPtr<StreamedScriptFetch> fetch, ResourceRequest& request)
        {
            // Raised before the request starts, which makes the handlers of all earlier hops stale
            // at once. Each handler below carries the number it was made with.
            const uint32_t generation = ++fetch->generation;
            FetchStreamHandlers hop;
            hop.headers = [fetch, generation](bool ok, ResourceResponse* response) {
                StreamedHopHeaders(fetch, generation, ok, response);
            };
            // The piece is taken by value and handed on by reference, so StreamedHopBody can move
            // it out without a copy.
            hop.body = [fetch, generation](core::Array<uint8_t> bytes) { StreamedHopBody(fetch, generation, bytes); };
            hop.end = [fetch, generation](bool ok) { StreamedHopEnd(fetch, generation, ok); };
            // The body stream acknowledges what it takes in below its bound (EnqueueStreamedBody).
            hop.acknowledged = true;
            // The id is known only when this returns, yet the handlers can run before that. Until
            // then the record and the closures hold 0.
            const uint64_t id = fetch->engine.StartStreamedFetch(&fetch->window, request,
                                                                 static_cast<FetchStreamHandlers&&>(hop), core::StringView());
            // The handlers may have run inside the call: a later hop, or the whole fetch, is then done.
            if (fetch->generation != generation || (fetch->done && !fetch->streaming))
            {
                // If a redirect was answered inside the call, the generation has gone from 1 to 2
                // and the nested hop has stored its own id, which must not be overwritten with
                // this one. If the final answer was a failure or unreadable, no one wants the
                // request. A body that is still streaming passes the test and goes on below.
                fetch->engine.CancelStreamedFetch(id);
                return;
            }
            // From here on cancel and resume act on this request, and an abort can stop it.
            fetch->currentId = id;
            SetCapturedId(fetch->cancel, id);
            SetCapturedId(fetch->resume, id);
        }

        // The body stream's cancel function, also called for a Response without a body and by an abort.
        void CancelStreamedFetch(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value();
            // The function reads the id from its own closure, so the same cancel object serves
            // each hop in turn: MakeStreamedHop changes the number in it and not the function.
            const uint64_t id = CapturedId(javascript::Value::FromCell(context->callee));
            // There is no request to stop: none has started yet, the previous hop was dropped, or
            // the download has ended.
            if (id == 0)
                return;
            if (ScriptEngine* engine = ScriptEngineOf(*context))
                engine->CancelStreamedFetch(id);
        }

        // The body stream's resume function: a read took the stream below its limit.
        void ResumeStreamedFetch(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value();
            const uint64_t id = CapturedId(javascript::Value::FromCell(context->callee));
            if (id == 0)
                return;
            if (ScriptEngine* engine = ScriptEngineOf(*context))
            {
                // Undoes both halves of what EnqueueStreamedBody did when the stream was full: it
                // acknowledges the bytes held back then and lifts the pause. With only one of the
                // two the loader could stay stopped, by its used-up window or by the pause.
                engine->AcknowledgeStreamedFetch(id);
                engine->PauseStreamedFetch(id, false);
            }
        }

        void AbortStreamedFetch(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value();
            // An abort algorithm with three slots filled by StartStreamedScriptFetch: the signal,
            // the stream's handle and the cancel closure. It deals with the body only; the promise
            // is rejected by RejectFetchOnAbort.
            javascript::Runtime* runtime = context->runtime;
            javascript::ClosureFunction* self = static_cast<javascript::ClosureFunction*>(context->callee);
            const javascript::Value reason = javascript::GetV(runtime, *self->Captured(0), runtime->Intern("reason").Get());
            // The stream gets the abort reason before the download is cancelled, so a pending read
            // fails with that reason and not with something that follows from the cancel.
            ErrorBodyStream(runtime, *self->Captured(1), reason);
            javascript::Call(runtime, *self->Captured(2), javascript::Value(), nullptr, 0);
        }

        // Settles the promise as soon as the headers are in, while the body may still be on its
        // way. The stream was made before the request started, so pieces can be queued on it
        // whether or not script has asked for the body yet.
        void DeliverStreamedResponse(ScriptEngine& engine, ScriptWindow& window, const javascript::Value& requestValue,
                                     const javascript::Value& resolve, const javascript::Value& reject,
                                     const javascript::Value& handle, const javascript::Value& cancel, bool ok,
                                     ResponseType type, ResourceResponse* response)
        {
            javascript::Runtime* runtime = engine.GetRuntime();
            javascript::RealmScope realmScope(runtime, window.realm.As<javascript::Realm>());
            RequestObject* request = AsRequestObject(requestValue);
            // Both abort algorithms have done their work by then: the promise is rejected and the
            // stream has its error.
            if (request == nullptr || IsAbortedSignal(request->signal))
                return;
            if (!ok || response == nullptr)
            {
                CallFunction(runtime, reject, NewTypeError(runtime, "Failed to fetch"));
                return;
            }
            bool hasBody = false;
            javascript::CellRef made = MakeResponseOfFetch(runtime, *request, type, *response, hasBody);
            if (hasBody)
            {
                // The Response gets only the handle's stream property. The handle itself, through
                // which bytes are queued and the stream is closed or errored, stays with the
                // native handlers.
                javascript::Value stream = javascript::Value::Null();
                if (handle.IsObject())
                    static_cast<javascript::Object*>(handle.AsCell())->GetByName(stream, "stream");
                made.As<ResponseObject>()->body.stream = stream;
            }
            else
                // The body is never read: the download stops here.
                javascript::Call(runtime, cancel, javascript::Value(), nullptr, 0);
            CallFunction(runtime, resolve, javascript::Value::FromCell(made.Get()));
        }

        // Queues one piece and tells the loader how to go on. With about 3 MiB unread, a piece of
        // 64 KiB is acknowledged and the download runs on; a piece that fills the stream to its
        // bound pauses the loader, until ResumeStreamedFetch is called by a read.
        void EnqueueStreamedBody(ScriptEngine& engine, ScriptWindow& window, const javascript::Value& handle,
                                 const javascript::Value& resume, core::Array<uint8_t>& bytes)
        {
            javascript::Runtime* runtime = engine.GetRuntime();
            javascript::RealmScope realmScope(runtime, window.realm.As<javascript::Realm>());
            const bool full = EnqueueBodyBytes(runtime, handle, static_cast<core::Array<uint8_t>&&>(bytes));
            // Without an id there is no request to pause or acknowledge, but the bytes are queued
            // already and stay readable.
            const uint64_t id = CapturedId(resume);
            if (id == 0)
                return;
            // Bytes that come while the stream is full stay unacknowledged, so that the loader stops
            // within its window; the read that brings the stream below its bound acknowledges them.
            if (full)
                engine.PauseStreamedFetch(id, true);
            else
                engine.AcknowledgeStreamedFetch(id);
        }

        // Finishes the stream. The promise was resolved with the headers and can no longer report
        // a failure, so a download that breaks off shows up as an error in the reads of the body.
        void EndStreamedBody(ScriptEngine& engine, ScriptWindow& window, const javascript::Value& handle, bool ok)
        {
            javascript::Runtime* runtime = engine.GetRuntime();
            javascript::RealmScope realmScope(runtime, window.realm.As<javascript::Realm>());
            if (ok)
                CloseBodyStream(runtime, handle);
            else
                ErrorBodyStream(runtime, handle, NewTypeError(runtime, "network error"));
        }

        // Turns the small numbers in a ScriptFetch into the job's enumerations by plain casts.
        // FetchTask writes some of them as literals (0, 1 and 2 for the mode and the redirect
        // mode), so reordering those enumerations would silently change what fetch() does.
        FetchOptions OptionsOf(const ScriptFetch& fetch)
        {
            FetchOptions options;
            options.mode = static_cast<RequestMode>(fetch.mode);
            options.redirect = static_cast<RedirectMode>(fetch.redirectMode);
            options.usePreflight = fetch.usePreflight != 0;
            options.referrerPolicy = static_cast<ReferrerPolicy>(fetch.referrerPolicy);
            options.localScheme = fetch.clientValue;
            return options;
        }

        // Creates the record and starts the first hop. The headers handler must be callable, as it
        // is called without a test when the job refuses the request, and that happens before this
        // function returns.
        void BeginStreamedFetch(ScriptEngine& engine, ScriptWindow& window, const ScriptFetch& fetch,
                                const javascript::Value& cancel, const javascript::Value& resume,
                                StreamedHeadersHandler headers, core::Function<void(core::Array<uint8_t>)> body,
                                core::Function<void(bool)> end)
        {
            core::RCPtr<StreamedScriptFetch> record(new StreamedScriptFetch(engine, window, fetch, OptionsOf(fetch)));
            record->cancel = cancel;
            record->resume = resume;
            record->headers = static_cast<StreamedHeadersHandler&&>(headers);
            record->body = static_cast<core::Function<void(core::Array<uint8_t>)>&&>(body);
            record->end = static_cast<core::Function<void(bool)>&&>(end);
            ResourceRequest first;
            // A refusal by the mode, before anything is sent. No hop was made, so there is no
            // request to drop and no timing entry; only the console message and the failed answer
            // remain.
            if (record->job.CheckMode(&first) != FetchStep::Send)
            {
                record->done = true;
                if (!record->job.error.IsEmpty())
                    engine.Log(ConsoleMessageKind::Warning, record->job.error.View());
                ResourceResponse empty;
                record->headers(false, record->job.Type(), &empty);
                return;
            }
            MakeStreamedHop(record, first);
        }

        // Makes a native function without a name whose slot 0 holds the request id, starting at 0
        // for none. The count must be at least 1 for that slot to exist.
        javascript::Value NewIdClosure(javascript::Runtime* runtime, javascript::NativeCallback native, uint32_t count)
        {
            javascript::CellRef made = javascript::ClosureFunction::New(runtime, nullptr, runtime->Intern("").Get(), native, count);
            *made.As<javascript::ClosureFunction>()->Captured(0) = javascript::Value::Number(0);
            return javascript::Value::FromCell(made.Get());
        }

        // Connects the pieces of a streamed fetch: the stream is made with the cancel and resume
        // closures, the handlers capture the stream's handle, and the record keeps the same two
        // closures to update their id at each hop.
        void StartStreamedScriptFetch(ScriptEngine& engine, ScriptWindow& window, ScriptFetch&& fetch,
                                      const javascript::Value& requestValue, const javascript::Value& resolve,
                                      const javascript::Value& reject)
        {
            javascript::Runtime* runtime = engine.GetRuntime();
            const javascript::Value cancel = NewIdClosure(runtime, &CancelStreamedFetch, 1);
            const javascript::Value resume = NewIdClosure(runtime, &ResumeStreamedFetch, 1);
            const javascript::Value handle = MakeBodyStream(runtime, &window, cancel, resume);
            // Plain pointers, because the handlers outlive this call. They do not keep the engine
            // or the window alive.
            ScriptEngine* owner = &engine;
            ScriptWindow* global = &window;
            StreamedHeadersHandler headers = [owner, global, requestValue, resolve, reject, handle,
                                              cancel](bool ok, ResponseType type, ResourceResponse* response) {
                DeliverStreamedResponse(*owner, *global, requestValue, resolve, reject, handle, cancel, ok, type, response);
            };
            core::Function<void(core::Array<uint8_t>)> body = [owner, global, handle, resume](core::Array<uint8_t> bytes) {
                EnqueueStreamedBody(*owner, *global, handle, resume, bytes);
            };
            core::Function<void(bool)> end = [owner, global, handle](bool ok) { EndStreamedBody(*owner, *global, handle, ok); };
            // A second abort algorithm beside the one from FetchMethod. That one only rejects the
            // promise, which has no effect once the headers have resolved it, while the body may
            // still be downloading and has to be stopped.
            if (RequestObject* request = AsRequestObject(requestValue); request != nullptr && request->signal.IsObject())
            {
                javascript::CellRef onAbort = javascript::ClosureFunction::New(runtime, nullptr, runtime->Intern("").Get(),
                                                                               &AbortStreamedFetch, 3);
                javascript::ClosureFunction* closure = onAbort.As<javascript::ClosureFunction>();
                *closure->Captured(0) = request->signal;
                *closure->Captured(1) = handle;
                *closure->Captured(2) = cancel;
                // Registered before the request starts, so no abort can fall between the two.
                AbortSignalAddAlgorithm(request->signal, onAbort.As<javascript::Object>());
            }
            BeginStreamedFetch(engine, window, fetch, cancel, resume, static_cast<StreamedHeadersHandler&&>(headers),
                               static_cast<core::Function<void(core::Array<uint8_t>)>&&>(body),
                               static_cast<core::Function<void(bool)>&&>(end));
        }
        // ---- end of streamed fetches

        void FetchTask(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value();
            javascript::Runtime* runtime = context->runtime;
            // The slots were filled by FetchMethod in this order: resolve, reject, Request. They
            // are read by position, so both places must change together.
            javascript::ClosureFunction* self = static_cast<javascript::ClosureFunction*>(context->callee);
            const javascript::Value resolve = *self->Captured(0);
            const javascript::Value reject = *self->Captured(1);
            const javascript::Value requestValue = *self->Captured(2);
            RequestObject* request = AsRequestObject(requestValue);
            // Script may have aborted between its call of fetch() and this task. The promise is
            // then rejected already and no request is made.
            if (request == nullptr || IsAbortedSignal(request->signal))
                return;
            ScriptEngine* engine = ScriptEngineOf(*context);
            ScriptWindow* window = CurrentWindowOf(runtime);
            if (engine == nullptr || window == nullptr)
            {
                CallFunction(runtime, reject, NewTypeError(runtime, "Failed to fetch"));
                return;
            }
            ScriptFetch fetch;
            fetch.request.method = request->method;
            fetch.request.url = request->url;
            // Only these two values declare a target address space; with any other text the flag
            // stays unset and the request carries no claim about it.
            if (request->targetAddressSpace.EqualsCString("local") || request->targetAddressSpace.EqualsCString("loopback"))
            {
                fetch.request.localNetworkAccess.targetSpaceDeclared = 1;
                fetch.request.localNetworkAccess.targetSpace = request->targetAddressSpace.EqualsCString("local")
                                                                   ? AddressSpace::Local
                                                                   : AddressSpace::Loopback;
            }
            core::String accept;
            if (HeadersObject* headers = AsHeadersObject(request->headers))
            {
                fetch.request.headers = headers->List();
                if (!headers->GetCombined("accept", accept))
                    fetch.request.headers.PushBack(core::StringPair{core::String("Accept"), core::String("*/*")});
            }
            if (request->body.hasBody != 0)
            {
                // A streamed request body has no bytes to send yet, so the fetch is rejected here,
                // with a text that tells script why.
                if (request->body.streamSourced != 0)
                {
                    CallFunction(runtime, reject,
                                 NewTypeError(runtime, "Failed to fetch: a request body that is a stream is not supported"));
                    return;
                }
                fetch.request.body = request->body.bytes;
            }
            // "omit" gives 0, "include" gives 2, and anything else, which covers "same-origin",
            // gives 1.
            fetch.request.credentials = request->credentials.EqualsCString("omit")      ? 0
                                        : request->credentials.EqualsCString("include") ? 2
                                                                                         : 1;
            fetch.request.initiatorOrigin = WindowOrigin(*window);
            // "no-cors" gives 1, "same-origin" and "navigate" share 0, and the rest, "cors" among
            // them, gives 2. A navigating Request passed to fetch() is thus held to its own
            // origin.
            fetch.mode = request->mode.EqualsCString("no-cors")                                                ? 1
                         : request->mode.EqualsCString("same-origin") || request->mode.EqualsCString("navigate") ? 0
                                                                                                                  : 2;
            fetch.redirectMode = request->redirect.EqualsCString("error") ? 1 : request->redirect.EqualsCString("manual") ? 2 : 0;
            // Each step below overrides the one before: this value holds for a worker, the page's
            // policy for a document, and the Request's own policy wins over both. A policy text
            // that does not parse leaves the earlier choice in place.
            fetch.referrerPolicy = 6;
            if (!window->IsWorker() && window->page != nullptr)
                fetch.referrerPolicy = window->page->ReferrerPolicy();
            if (!request->referrerPolicy.IsEmpty())
            {
                ReferrerPolicy policy;
                if (ParseReferrerPolicy(request->referrerPolicy.View(), policy))
                    fetch.referrerPolicy = static_cast<uint8_t>(policy);
            }
            fetch.clientValue = FetchClientValue(*engine, *window);
            // The Request carries the blob's parts with it, and they go along so that
            // MakeLocalResponse has them when a hop has a local URL.
            fetch.hasBlob = request->hasBlobParts;
            fetch.blobParts = BlobData(request->blobParts);
            fetch.blobType = request->blobType;
            fetch.initiatorType = core::String("fetch");
            // A local document's origin is opaque: its scripts read no other local file.
            if (fetchtext::StartsWithIgnoringAsciiCase(request->url.View(), "file:"_sv))
            {
                RefuseFetch(*engine, runtime, reject,
                            core::FormatToString("Fetch blocked the request for {0}: a local file is not read by "
                                                 "scripts, whose origin is opaque",
                                                 request->url.View())
                                .View());
                return;
            }
            // A body checked against integrity metadata is needed whole.
            if (engine->resourceLoader != nullptr && engine->resourceLoader->IsReady() &&
                !IsLocalURL(fetch.request.url.View()) && request->integrity.IsEmpty())
            {
                // Streaming needs a loader that is ready and a URL that goes over it. blob: and
                // data: URLs, Requests with integrity metadata and engines without a ready loader
                // take the whole-body way below.
                StartStreamedScriptFetch(*engine, *window, static_cast<ScriptFetch&&>(fetch), requestValue, resolve, reject);
                return;
            }
            ScriptEngine* owner = engine;
            ScriptWindow* global = window;
            // The Request travels with the completion because DeliverWholeResponse still needs it
            // when the answer comes: its signal, its integrity metadata and its method.
            const javascript::Value heldRequest = requestValue;
            StartWholeFetch(*engine, *window, fetch,
                            [owner, global, heldRequest, resolve, reject](bool ok, ResponseType type,
                                                                           ResourceResponse* response) {
                                DeliverWholeResponse(*owner, *global, heldRequest, resolve, reject, ok, type, response);
                            });
        }

        void ConstructRequestForFetch(javascript::Value* out, javascript::CallContext* context)
        {
            // The prototype is looked up by interface id and not through the global name Request,
            // which a page can replace with something else.
            javascript::Object* prototype = CurrentInterfacePrototype(context->runtime, FetchInterfaceId::Request);
            *out = ConstructRequest(*context, prototype);
        }
    }

    core::String FetchClientValue(ScriptEngine& engine, ScriptWindow& window)
    {
        // Tested first, so it also applies to workers and windows without a page, which the next
        // test would answer with an empty string.
        if (engine.MayReadLocalFiles(window))
            return core::String("file");
        if (window.IsWorker() || window.page == nullptr)
            return core::String();
        URL parsed;
        if (!URL::Parse(window.page->DocumentURL().View(), nullptr, &parsed))
            return core::String();
        for (const char* common : {"ftp", "file", "http", "https", "ws", "wss", "about", "blob", "data", "javascript"})
            if (parsed.scheme.EqualsCString(common))
                return core::String();
        return parsed.scheme;
    }

    // Runs a fetch whose body is delivered in one piece. The completion must be callable and may
    // run before this returns, when the mode refuses the request or the URL is answered in memory,
    // so callers must have their state ready beforehand.
    void StartWholeFetch(ScriptEngine& engine, ScriptWindow& window, const ScriptFetch& fetch,
                         ScriptFetchCompletion completion)
    {
        using namespace script_fetch_impl;
        FetchOptions options;
        options.mode = static_cast<RequestMode>(fetch.mode);
        options.redirect = static_cast<RedirectMode>(fetch.redirectMode);
        options.usePreflight = fetch.usePreflight != 0;
        options.referrerPolicy = static_cast<ReferrerPolicy>(fetch.referrerPolicy);
        options.localScheme = fetch.clientValue;
        core::RCPtr<WholeScriptFetch> record(new WholeScriptFetch(engine, window, fetch, static_cast<FetchOptions&&>(options)));
        record->completion = static_cast<ScriptFetchCompletion&&>(completion);
        ResourceRequest first;
        if (record->job.CheckMode(&first) != FetchStep::Send)
        {
            if (!record->job.error.IsEmpty())
                engine.Log(ConsoleMessageKind::Warning, record->job.error.View());
            ResourceResponse empty;
            // Moved out of the record first, as in FinishWholeFetch, so that it cannot be run
            // again.
            ScriptFetchCompletion done = static_cast<ScriptFetchCompletion&&>(record->completion);
            record->completion = ScriptFetchCompletion();
            done(false, record->job.Type(), &empty);
            return;
        }
        MakeWholeHop(record, first);
    }

    // Runs all hops on the calling thread with the same job logic as the other ways of fetching.
    // It returns true only for a final answer; type is set in both cases, but after a failure
    // response may still hold what the last hop left in it.
    bool RunBlockingFetch(ScriptEngine& engine, ScriptWindow& window, const ScriptFetch& fetch, ResponseType& type,
                          ResourceResponse& response)
    {
        using namespace script_fetch_impl;
        FetchOptions options;
        options.mode = static_cast<RequestMode>(fetch.mode);
        options.redirect = static_cast<RedirectMode>(fetch.redirectMode);
        options.usePreflight = fetch.usePreflight != 0;
        options.referrerPolicy = static_cast<ReferrerPolicy>(fetch.referrerPolicy);
        options.localScheme = fetch.clientValue;
        FetchJob job(fetch.request, static_cast<FetchOptions&&>(options), &engine.preflightCache,
                     static_cast<int64_t>(core::Clock::Now()));
        const uint64_t startTime = core::Clock::Now();
        ResourceRequest request;
        FetchStep step = job.CheckMode(&request);
        // One turn for each request: a preflight followed by the real request takes two. If
        // CheckMode refuses, no turn is made, though the timing entry below is still written as a
        // failure.
        while (step == FetchStep::Send)
        {
            // Cleared for each hop, so that headers or bytes of a redirect cannot mix with those
            // of the answer that follows it.
            response = ResourceResponse();
            bool ok = false;
            // Every hop shares the caller's deadline; one that has passed fails the hop unsent.
            request.deadline = fetch.request.deadline;
            // For a URL that goes to the loader the tests run from left to right and the first
            // that fails leaves ok false: there must be a loader, the deadline must lie ahead (0
            // means none), and MayLoadURL must agree. Only then is anything sent.
            if (IsLocalURL(request.url.View()))
                ok = MakeLocalResponse(request, fetch, response);
            else
                ok = engine.resourceLoader != nullptr && (request.deadline == 0 || core::Clock::Now() < request.deadline) &&
                     engine.MayLoadURL(&window, request) && engine.resourceLoader->FetchResource(request, &response);
            // The next request is built in a separate object, since the current one must stay
            // intact until the job has judged its answer. It is moved into place afterwards.
            ResourceRequest next;
            step = job.CheckResponse(ok, &response, &next);
            request = static_cast<ResourceRequest&&>(next);
        }
        const core::String& firstURL = job.urlList.IsEmpty() ? fetch.request.url : job.urlList[0];
        engine.AddResourceTiming(&window, firstURL.View(), fetch.initiatorType.View(), startTime, step == FetchStep::Done,
                                 step == FetchStep::Done ? &response : nullptr);
        type = job.Type();
        if (step == FetchStep::Done)
        {
            // Comes after the timing entry, which is made from the unfiltered response.
            job.FilterResponse(&response);
            return true;
        }
        if (!job.error.IsEmpty())
            engine.Log(ConsoleMessageKind::Warning, job.error.View());
        return false;
    }

    // Does only what has to happen at the call: it makes the promise, builds the Request, hooks up
    // the signal and queues FetchTask. Script gets its promise back before any request is started.
    void FetchMethod(javascript::Value* out, javascript::CallContext* context)
    {
        using namespace script_fetch_impl;
        javascript::Runtime* runtime = context->runtime;
        try
        {
            CheckGlobalReceiver(*context);
        }
        catch (const javascript::ThrownValue& thrown)
        {
            // A promise-returning member refuses its receiver by its promise.
            javascript::PromiseCapability refused(runtime);
            *out = refused.promise;
            const javascript::Value reason = thrown.GetValue();
            javascript::Call(runtime, refused.reject, javascript::Value(), &reason, 1);
            return;
        }
        CheckArgumentCount(*context, 1, "fetch", "Window");
        // Made before the Request, so that an error from the Request's construction has a promise
        // to reject.
        javascript::PromiseCapability capability(runtime);
        *out = capability.promise;
        // The script's arguments go unchanged through the Request constructor, wrapped in a native
        // function so that an exception ends up in the completion. A URL that does not parse thus
        // rejects the promise and does not throw out of fetch().
        javascript::CellRef constructor = runtime->NewNativeFunction(core::StringView(), &ConstructRequestForFetch, 2, nullptr);
        javascript::Completion completion;
        runtime->Call(completion, javascript::Value::FromCell(constructor.Get()), javascript::Value(), context->arguments,
                      context->count);
        if (completion.threw)
        {
            javascript::Call(runtime, capability.reject, javascript::Value(), &completion.value, 1);
            return;
        }
        const javascript::Value requestValue = completion.value;
        RequestObject* request = AsRequestObject(requestValue);
        if (request == nullptr)
            return;
        // A signal that was aborted beforehand will not run its algorithms again, so the rejection
        // is made here and no task is queued.
        if (IsAbortedSignal(request->signal))
        {
            const javascript::Value reason = javascript::GetV(runtime, request->signal, runtime->Intern("reason").Get());
            javascript::Call(runtime, capability.reject, javascript::Value(), &reason, 1);
            return;
        }
        // Added before the task is queued. An abort in between rejects the promise through this
        // closure, and FetchTask then sees the aborted signal and returns.
        javascript::CellRef onAbort = javascript::ClosureFunction::New(runtime, nullptr, runtime->Intern("").Get(),
                                                                       &RejectFetchOnAbort, 2);
        *static_cast<javascript::ClosureFunction*>(onAbort.Get())->Captured(0) = capability.reject;
        *static_cast<javascript::ClosureFunction*>(onAbort.Get())->Captured(1) = request->signal;
        AbortSignalAddAlgorithm(request->signal, onAbort.As<javascript::Object>());
        javascript::CellRef task =
            javascript::ClosureFunction::New(runtime, nullptr, runtime->Intern("").Get(), &FetchTask, 3);
        javascript::ClosureFunction* closure = static_cast<javascript::ClosureFunction*>(task.Get());
        *closure->Captured(0) = capability.resolve;
        *closure->Captured(1) = capability.reject;
        *closure->Captured(2) = requestValue;
        ScriptWindow& window = CurrentWindowOrThrow(*context);
        ScriptEngine& engine = EngineOfRuntime(runtime);
        // A callback with no delay and no arguments of its own; what the task needs is in its
        // three slots.
        const uint32_t id = engine.QueueCallback(&window, javascript::Value::FromCell(task.Get()), nullptr, 0, 0.0, false, false);
        // It may answer a local URL at once: the memory limit never drops it.
        if (TaskRecord* queued = engine.Tasks().Find(id))
            queued->settles = true;
    }

    // Returns false only when the body does not fit into the keepalive quota. A bad address, a
    // scheme other than HTTP or HTTPS and a stream as data throw a TypeError.
    bool SendBeacon(javascript::CallContext& context)
    {
        using namespace script_fetch_impl;
        javascript::Runtime* runtime = context.runtime;
        ScriptWindow& window = CurrentWindowOrThrow(context);
        ScriptEngine& engine = EngineOfRuntime(runtime);
        const Utf8Text input(runtime, *context.Argument(0));
        URL base;
        URL parsed;
        // The base comes from the page. Without one, or if it does not parse, only an absolute
        // address is accepted.
        const core::String baseText = window.page != nullptr ? window.page->ResolveURL(core::StringView()) : core::String();
        const bool hasBase = URL::Parse(baseText.View(), nullptr, &base);
        if (!URL::Parse(input.View(), hasBase ? &base : nullptr, &parsed))
            runtime->ThrowTypeError(
                core::FormatToString("Failed to execute 'sendBeacon' on 'Navigator': Invalid URL: {0}", input.View())
                    .View());
        if (!parsed.scheme.EqualsCString("http") && !parsed.scheme.EqualsCString("https"))
            runtime->ThrowTypeError(core::FormatToString("Failed to execute 'sendBeacon' on 'Navigator': Beacons are "
                                                         "only sent to HTTP or HTTPS addresses, not {0}",
                                                         input.View())
                                        .View());
        ScriptFetch fetch;
        fetch.request.method = core::String("POST");
        fetch.request.url = parsed.Serialize(false);
        fetch.request.credentials = CredentialsMode::Include;
        fetch.request.initiatorOrigin = WindowOrigin(window);
        // A body whose type a form could send goes without CORS, as a form's would; any other type
        // makes it a CORS request, preflighted where the type asks for it.
        fetch.mode = static_cast<uint8_t>(RequestMode::NoCORS);
        const javascript::Value& data = *context.Argument(1);
        // With no data the beacon is still sent, as a POST with an empty body and no Content-Type;
        // it then counts zero bytes against the quota.
        if (!data.IsUndefined() && !data.IsNull())
        {
            BodyRecord body;
            core::String contentType;
            ExtractBody(runtime, data, body, contentType, true);
            if (body.streamSourced != 0)
                runtime->ThrowTypeError("Failed to execute 'sendBeacon' on 'Navigator': a beacon's data cannot be a stream");
            // Written as a subtraction so that the sum cannot overflow, with the first test
            // keeping the subtraction from going below zero. If the quota were 100 with 60 in
            // flight, 40 more bytes would pass (60 is not above 60) and 41 would be refused (60 is
            // above 59).
            if (body.bytes.Count() > KeepaliveQuotaBytes ||
                engine.keepaliveBytesInFlight > KeepaliveQuotaBytes - body.bytes.Count())
                return false;
            fetch.request.body = static_cast<core::Array<uint8_t>&&>(body.bytes);
            if (!contentType.IsEmpty())
            {
                // "text/plain" is a type a form can send and leaves the mode alone;
                // "application/json" is not and switches to CORS.
                if (!IsCORSSafelistedRequestHeader("content-type", contentType.View()))
                    fetch.mode = static_cast<uint8_t>(RequestMode::CORS);
                fetch.request.headers.PushBack(core::StringPair{core::String("Content-Type"), contentType});
            }
        }
        fetch.referrerPolicy = window.page != nullptr ? window.page->ReferrerPolicy() : fetch.referrerPolicy;
        fetch.clientValue = FetchClientValue(engine, window);
        fetch.initiatorType = core::String("beacon");
        // The answer is not read, and nothing holds the document: the request goes on after it is
        // left, and only its bytes are counted until it ends.
        StartWholeFetch(engine, window, fetch,
                        [hold = core::RCPtr<KeepaliveHold>(new KeepaliveHold(engine, fetch.request.body.Count()))](
                            bool, ResponseType, ResourceResponse*) {});
        // True means that the request was handed over, not that it arrived. A later failure or a
        // refusal by the job is not reported to the script.
        return true;
    }
}
