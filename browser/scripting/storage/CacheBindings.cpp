// CacheStorage and Cache: conversions and checks in script, matching and storing in the cache
// store, and the jobs that fetch and read bodies before a batch is handed to the store.

#include "browser/scripting/storage/CacheBindings.h"

#include "browser/Page.h"
#include "browser/page/Sandboxing.h"
#include "browser/storage/CacheStorage.h"
#include "browser/net/URL.h"
#include "browser/net/PublicSuffix.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/fetch/EncodingBindings.h"
#include "browser/scripting/fetch/FetchBindings.h"
#include "browser/scripting/storage/FetchCacheRecords.h"
#include "browser/scripting/storage/FileSystemBindings.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/messaging/Messaging.h"
#include "browser/scripting/window/NavigatorBindings.h"
#include "browser/scripting/bindings/ReceiverChecks.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/storage/StorageBindings.h"
#include "browser/scripting/streams/StreamsBindings.h"
#include "browser/scripting/window/WindowGlobal.h"
#include "browser/scripting/window/WindowProxy.h"
#include "browser/scripting/workers/Workers.h"
#include "core/Format.h"
#include "core/Lock.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace cache_impl
    {
        // Gives script the caches object and the caches it opens, with methods that answer through
        // promises. InstallCacheInterfaces puts the bodies on two prototypes through
        // PromiseMethod, which makes the promise first and turns a thrown script value into a
        // rejection. CacheStorage calls work out a store and a key from the calling global each
        // time, while Cache calls go by the store pointer and id kept in their wrapper. Lookups
        // and deletions finish within the call; put, add and addAll share a job object whose
        // counter must reach zero before its entries go to the store in a single PutAll. Walking
        // the store's records directly needs its lock.
        constexpr uint32_t CacheStorageInterfaceId = 254;
        constexpr uint32_t CacheInterfaceId = 255;
        constexpr uint8_t GetterAttributes =
            javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
        constexpr uint8_t TypeErrorKind = static_cast<uint8_t>(javascript::ErrorKind::TypeError);
        // Only the addresses of these three variables matter: a wrapper stores one as its
        // extension pointer, and the receiver and job lookups compare against it to tell the kinds
        // apart. They must stay separate objects even though they hold the same value, or a Cache
        // could pass for a CacheStorage and be cast to the wrong class.
        const uint8_t CacheStorageTag = 0;
        const uint8_t CacheTag = 0;
        const uint8_t CacheJobTag = 0;

        // Holds no store or key of its own. Every method works both out again through
        // CacheStorageKeyOf, so the access check is made on each call and not just when the object
        // is created.
        class CacheStorageObject final : public javascript::Object
        {
        public:
            CacheStorageObject(javascript::Runtime* runtime, javascript::Object* prototype)
                : javascript::Object(runtime, prototype)
            {
                SetKind(javascript::ObjectKind::Host);
                SetExtension(const_cast<uint8_t*>(&CacheStorageTag));
            }
            core::StringView ClassName() override { return "CacheStorage"; }
        };

        class CacheObject final : public javascript::Object
        {
        public:
            // Pairs with the destructor: one Retain here, one Release there, for the same id. The
            // cache is reached by id through the store on every call, so the wrapper never holds a
            // pointer to the cache record itself.
            CacheObject(javascript::Runtime* runtime, javascript::Object* prototype, CacheStorage* store, uint64_t id)
                : javascript::Object(runtime, prototype), store(store), cacheId(id)
            {
                SetKind(javascript::ObjectKind::Host);
                SetExtension(const_cast<uint8_t*>(&CacheTag));
                store->Retain(id);
            }
            // The last wrapper of a deleted cache takes the cache with it.
            ~CacheObject() override { store->Release(cacheId); }
            core::StringView ClassName() override { return "Cache"; }

            CacheStorage* store;
            uint64_t cacheId;
        };

        // One pending put, add or addAll.
        class CacheJobObject final : public javascript::Object
        {
        public:
            // The prototype is null because script never gets to see a job; it is reachable only
            // through the captured slots of the callbacks that MakeJobClosure builds.
            CacheJobObject(javascript::Runtime* runtime, const javascript::Value& cache, const javascript::Value& promise)
                : javascript::Object(runtime, nullptr), cache(cache), promise(promise)
            {
                SetKind(javascript::ObjectKind::Host);
                SetExtension(const_cast<uint8_t*>(&CacheJobTag));
            }
            // Visits the two script values the job holds. A further Value member has to be added
            // here and in Clear, or the collector would not know that the job still refers to it.
            void Trace(javascript::Visitor& visitor) override
            {
                javascript::Object::Trace(visitor);
                for (const javascript::Value* value : {&cache, &promise})
                    if (value->IsObject())
                        visitor.VisitCell(value->AsCell());
            }
            void Clear() noexcept override
            {
                cache = javascript::Value();
                promise = javascript::Value();
                javascript::Object::Clear();
            }
            core::StringView ClassName() override { return "Object"; }

            // The receiver of the call. Keeping the wrapper here also keeps its Retain on the
            // cache id, so the cache can still be written when the bodies arrive even if script
            // has dropped its own reference meanwhile.
            javascript::Value cache;
            javascript::Value promise;
            // Slot i belongs to request i of the call. Callbacks carry that index, so the array
            // must not be reordered or shortened while a job is open; Fail empties it, which is
            // why callbacks look at settled first and then check the index.
            core::Array<CachedEntry> entries;
            // Counts the fetches and body reads that have not reported yet. TryFinish stores the
            // batch only when this is zero, so each increment needs exactly one decrement on the
            // success path; a failure settles the job instead and the count no longer matters.
            uint64_t outstanding = 0;
            // Set once, before the promise is resolved or rejected. Callbacks that arrive later
            // see it and return without touching entries or the promise.
            bool settled = false;
        };

        struct QueryOptions
        {
            CacheQueryOptions flags;
            // Tells a missing cacheName from an empty one: { cacheName: "" } limits the search to
            // the cache whose name is the empty string, while {} searches all caches of the key.
            bool hasCacheName = false;
            core::WideString cacheName;
        };

        // An unchecked cast, so the value must hold a promise. The values passed here all start as
        // the one PromiseMethod creates, either directly or through a job's promise field.
        javascript::PromiseObject* PromiseOf(const javascript::Value& value)
        {
            return static_cast<javascript::PromiseObject*>(value.AsCell());
        }

        [[noreturn]] void ThrowTypeErrorText(javascript::Runtime* runtime, core::StringView message)
        {
            javascript::Throw(javascript::Value(runtime->NewError(TypeErrorKind, message)));
        }

        // Passes the length explicitly instead of looking for a terminator, so a cache name with a
        // U+0000 inside keeps its full length. The units are reinterpreted and not converted,
        // which means names are later compared unit by unit; StringOfWide is the way back.
        core::WideString WideOf(const javascript::PrimitiveString* text)
        {
            return core::WideString(reinterpret_cast<const core::WideString::Unit*>(text->Data()), text->Length());
        }

        javascript::Value StringOfWide(const core::WideString& text)
        {
            const javascript::StringRef made =
                javascript::PrimitiveString::New(reinterpret_cast<const char16_t*>(text.Data()), text.Length());
            return javascript::Value::FromString(made.Get());
        }

        bool IsHttpScheme(core::StringView url)
        {
            const auto startsWith = [url](core::StringView prefix) {
                return url.Length() >= prefix.Length() && core::StringView(url.Data(), url.Data() + prefix.Length()).Equals(prefix);
            };
            return startsWith("http:") || startsWith("https:");
        }

        // The body of one of the twelve methods: it settles the promise itself or throws.
        using PromiseBody = void (*)(javascript::CallContext& context, const javascript::Value& promise);

        // Taking the body as a template argument gives every method its own native callback
        // without a hand-written wrapper. Bodies report errors by throwing, and script then sees a
        // rejected promise and not an exception at the call.
        template <PromiseBody Body>
        void PromiseMethod(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            // The reference keeps the promise alive while the body allocates. The promise is also
            // written to the out value before the body runs, so the caller gets it whether the
            // body succeeds or throws.
            const javascript::CellRef made = runtime->NewPromise();
            const javascript::Value promise = javascript::Value::FromCell(made.Get());
            *out = promise;
            try
            {
                Body(*context, promise);
            }
            catch (const javascript::ThrownValue& thrown)
            {
                runtime->RejectPromise(PromiseOf(promise), thrown.GetValue());
            }
        }

        // Finds the wrapper by its tag and not by its prototype, since script can put these
        // methods on any object or call them with any receiver. Several methods call it first and
        // drop the result, purely so that a wrong receiver is reported ahead of a missing
        // argument.
        CacheObject* ThisCache(const javascript::CallContext& context)
        {
            return ReceiverWithTag<CacheObject>(context, &CacheTag);
        }

        // ---- options and requests

        QueryOptions ReadCacheQueryOptions(javascript::Runtime* runtime, const javascript::Value& value, bool withCacheName)
        {
            // An undefined or null argument gives the defaults. Otherwise the members are read in
            // a fixed order, ignoreMethod, ignoreSearch, ignoreVary and then cacheName; script can
            // see this order through getters, and a getter that throws ends the whole call.
            QueryOptions options;
            if (value.IsNullish())
                return options;
            if (!value.IsObject())
                ThrowTypeErrorText(runtime, "The provided value is not of type 'CacheQueryOptions'.");
            auto* object = static_cast<javascript::Object*>(value.AsCell());
            javascript::Value member;
            object->GetByName(member, "ignoreMethod");
            options.flags.ignoreMethod = javascript::ToBoolean(member);
            object->GetByName(member, "ignoreSearch");
            options.flags.ignoreSearch = javascript::ToBoolean(member);
            object->GetByName(member, "ignoreVary");
            options.flags.ignoreVary = javascript::ToBoolean(member);
            if (withCacheName)
            {
                object->GetByName(member, "cacheName");
                // Only undefined counts as absent. A null cacheName goes through ToString and so
                // means the cache named "null".
                if (!member.IsUndefined())
                {
                    options.hasCacheName = true;
                    options.cacheName = WideOf(javascript::ToString(runtime, member).Get());
                }
            }
            return options;
        }

        // False: the query matches nothing (a Request of another method without ignoreMethod).
        bool RequestInfoToCached(javascript::CallContext& context, const javascript::Value& value,
                                 const QueryOptions& options, CachedRequest& record)
        {
            // A Request object is recorded as it stands, and its method decides the answer: a POST
            // request gives false unless ignoreMethod is set, which saves the caller a trip to the
            // store. The record is filled in both cases.
            if (const RequestObject* request = AsRequestObject(value))
            {
                StoreRequestRecord(*request, record);
                return request->method.EqualsCString("GET") || options.flags.ignoreMethod;
            }
            // Anything that is not a Request, such as a URL string, is turned into one by the same
            // conversion that put and add use. The conversion may throw, for instance on a URL
            // that cannot be parsed, and the method's promise is then rejected.
            const javascript::Value made = RequestFromValue(context, value);
            StoreRequestRecord(*AsRequestObject(made), record);
            return true;
        }

        // Reads the argument directly, so CheckArgumentCount has to run first. ToString can call
        // script and throw; has, open and delete convert the name before the access check, so a
        // failing conversion is reported ahead of a SecurityError.
        core::WideString CacheNameArgument(javascript::CallContext& context)
        {
            return WideOf(javascript::ToString(context.runtime, context.arguments[0]).Get());
        }

        // ---- the access check of the CacheStorage methods

        struct CacheScope
        {
            CacheStorage* store = nullptr;
            storage::StorageKey key;
        };

        CacheScope CacheStorageKeyOf(javascript::CallContext& context, core::StringView method)
        {
            javascript::Runtime* runtime = context.runtime;
            ScriptWindow& window = CurrentWindowOrThrow(context);
            // Leaves by throwing, and the code after each call depends on that: past the last
            // check, the URL has been parsed and the origin is a usable one.
            auto refuse = [&]() {
                ThrowDOMException(runtime, "SecurityError",
                                  core::FormatToString("Failed to execute '{0}' on 'CacheStorage': An attempt was made "
                                                       "to break through the security policy of the user agent.",
                                                       method)
                                      .View());
            };
            // A worker with an opaque origin, recorded as "null", is refused before its document
            // is looked up, so it cannot reach caches through the page that started it.
            if (window.IsWorker() && window.workerState->origin.EqualsCString("null"))
                refuse();
            CacheScope scope;
            Page* originPage = OriginDocument(window);
            if (originPage == nullptr)
            {
                // A worker on a thread of its own: the origin and site its owner recorded, and its
                // page's store (the process's memory-only one without a page).
                if (!window.IsWorker() || window.workerState->origin.IsEmpty())
                    refuse();
                const WorkerLink* link = StorageLinkOf(window);
                scope.store = link != nullptr && link->cacheStore != nullptr ? link->cacheStore : &CacheStoreOfPage(nullptr);
                // The site of the page's top-level document, as the page's own caches have it.
                scope.key.site = link != nullptr && !link->databaseSite.IsEmpty() ? link->databaseSite
                                                                                 : window.workerState->ownerSite;
                scope.key.origin = window.workerState->origin;
                return scope;
            }
            // A document sandboxed into an opaque origin is refused even when its address would
            // parse. The address used is the origin document's OriginAddress, while the site
            // further down comes from the top page's own URL.
            URL url;
            if (originPage->IsSandboxed(SandboxOrigin) || !URL::Parse(originPage->OriginAddress().View(), nullptr, &url))
                refuse();
            core::String origin = url.scheme == core::StringView("file") ? core::String("file://") : url.SerializeOrigin();
            if (origin.IsEmpty() || origin.EqualsCString("null"))
                refuse();
            scope.store = &CacheStoreOfPage(originPage);
            scope.key.site = SiteOfURLString(originPage->TopPage()->DocumentURL().View());
            scope.key.origin = static_cast<core::String&&>(origin);
            return scope;
        }

        // ---- jobs

        CacheJobObject* JobOf(const javascript::Value& value)
        {
            return ObjectWithTag<CacheJobObject>(value, &CacheJobTag);
        }

        // Builds a callback that remembers its job and its entry: slot 0 holds the job, slot 1 the
        // index. The index travels as a Number and is cast back in the callback, which is exact
        // for integers up to 2^53. Holding the job in the slot lets it outlive the method that
        // started it.
        javascript::Value MakeJobClosure(javascript::Runtime* runtime, javascript::NativeCallback callback,
                                         const javascript::Value& job, uint64_t index)
        {
            javascript::CellRef made =
                javascript::ClosureFunction::New(runtime, nullptr, runtime->Intern("").Get(), callback, 2);
            auto* closure = made.As<javascript::ClosureFunction>();
            *closure->Captured(0) = job;
            *closure->Captured(1) = javascript::Value::Number(static_cast<double>(index));
            return javascript::Value::FromCell(made.Get());
        }

        // The first failure wins. With three fetches running, the second one failing rejects the
        // promise and drops all three entries, so nothing of the batch reaches the store; the
        // other two callbacks then find the job settled.
        void Fail(javascript::Runtime* runtime, CacheJobObject* job, const javascript::Value& reason)
        {
            if (job->settled)
                return;
            job->settled = true;
            job->entries.Clear();
            runtime->RejectPromise(PromiseOf(job->promise), reason);
        }

        void FailWithTypeError(javascript::Runtime* runtime, CacheJobObject* job, core::StringView message)
        {
            // Fail makes the same test, but asking here first avoids building an error object that
            // nobody would receive.
            if (job->settled)
                return;
            Fail(runtime, job, javascript::Value(runtime->NewError(TypeErrorKind, message)));
        }

        // A change the disk refused: QuotaExceededError for a full disk, UnknownError for another
        // reason; the store is as it was.
        void RejectUnwritten(javascript::Runtime* runtime, const javascript::Value& promise, const char* operation,
                             const char* interface, uint32_t failureCode)
        {
            // A job does not record which method started it, so TryFinish passes a null operation
            // and the text reads "Failed to execute on 'Cache': ...". The two delete methods pass
            // their name and get "Failed to execute 'delete' on 'CacheStorage': ..." or the same
            // for 'Cache'.
            const core::String message =
                operation == nullptr
                    ? core::FormatToString("Failed to execute on '{0}': the entries could not be written to the disk.",
                                           core::StringView(interface))
                    : core::FormatToString("Failed to execute '{0}' on '{1}': the change could not be written to the "
                                           "disk.",
                                           core::StringView(operation), core::StringView(interface));
            runtime->RejectPromise(PromiseOf(promise),
                                   NewDOMException(runtime, IsDiskFull(failureCode) ? "QuotaExceededError" : "UnknownError",
                                                   message.View()));
        }

        // Called after every step that may have been the last one, and does nothing while work is
        // outstanding or once the job is settled. This makes it harmless to call again, as put
        // does right after ReadBody whether or not the body was already there.
        void TryFinish(javascript::Runtime* runtime, CacheJobObject* job)
        {
            if (job->settled || job->outstanding != 0)
                return;
            job->settled = true;
            // The lookup finds the wrapper because the methods that create jobs have already
            // checked that their receiver is a Cache.
            CacheObject* cache = ObjectWithTag<CacheObject>(job->cache, &CacheTag);
            uint32_t failureCode = 0;
            // The whole batch goes over in one call, so the result code speaks for all entries
            // together: a pair of duplicate requests in an addAll of ten rejects the call as a
            // whole. The failure code is read only for PutWriteFailed; the final branch treats
            // every remaining code as a quota refusal.
            const uint8_t result = cache->store->PutAll(cache->cacheId, job->entries, &failureCode);
            if (result == CacheStorage::PutDone)
                runtime->ResolvePromise(PromiseOf(job->promise), javascript::Value());
            else if (result == CacheStorage::PutDuplicateRequests)
                runtime->RejectPromise(PromiseOf(job->promise),
                                       NewDOMException(runtime, "InvalidStateError",
                                                       "Failed to execute on 'Cache': duplicate requests."));
            else if (result == CacheStorage::PutWriteFailed)
                RejectUnwritten(runtime, job->promise, nullptr, "Cache", failureCode);
            else
                runtime->RejectPromise(PromiseOf(job->promise),
                                       NewDOMException(runtime, "QuotaExceededError",
                                                       "Failed to execute on 'Cache': the quota has been exceeded."));
        }

        // Serves both a rejected fetch and a failed body read. The reason is handed on unchanged,
        // so script sees the original error and not one made here.
        void CacheJobFailed(javascript::Value* out, javascript::CallContext* context)
        {
            auto* closure = static_cast<javascript::ClosureFunction*>(context->callee);
            if (CacheJobObject* job = JobOf(*closure->Captured(0)))
                Fail(context->runtime, job, *context->Argument(0));
            *out = javascript::Value();
        }

        void CacheJobBodyRead(javascript::Value* out, javascript::CallContext* context)
        {
            auto* closure = static_cast<javascript::ClosureFunction*>(context->callee);
            *out = javascript::Value();
            CacheJobObject* job = JobOf(*closure->Captured(0));
            // A settled job may already have lost its entries, so this test has to come before the
            // index is used. Returning without lowering the counter is fine, because a settled job
            // is never finished again.
            if (job == nullptr || job->settled)
                return;
            const auto index = static_cast<uint64_t>(closure->Captured(1)->AsNumber());
            if (index < job->entries.Count())
                GetBufferSourceBytes(*context->Argument(0), false, job->entries[index].response.body);
            // Gives back the count that ReadBody took for this stream, after the bytes are in
            // place, since TryFinish may hand the entries to the store at once.
            --job->outstanding;
            TryFinish(context->runtime, job);
        }

        // Takes the body of one response into entry index and marks that work in the counter. A
        // buffered body is copied at once and the count returned before leaving; a stream keeps
        // the count until CacheJobBodyRead gives it back. It never finishes the job itself, so the
        // caller must call TryFinish afterwards.
        void ReadBody(javascript::CallContext& context, CacheJobObject* job, uint64_t index, ResponseObject* response)
        {
            javascript::Runtime* runtime = context.runtime;
            ++job->outstanding;
            BodyRecord& body = response->body;
            CachedResponse& record = job->entries[index].response;
            if (body.stream.IsUndefined())
            {
                // A response without a body leaves the record's body alone and is not marked as
                // used. Otherwise the mark is set here, because taking the bytes counts as reading
                // them and script must not read the same body again.
                if (body.hasBody != 0)
                {
                    body.used = 1;
                    record.body = body.bytes;
                }
                --job->outstanding;
                return;
            }
            const javascript::Value jobValue = javascript::Value::FromCell(job);
            // Both callbacks capture the job, and the stream read holds on to them, so the job
            // stays reachable until the body has been read or has failed.
            const javascript::Value success = MakeJobClosure(runtime, &CacheJobBodyRead, jobValue, index);
            const javascript::Value failure = MakeJobClosure(runtime, &CacheJobFailed, jobValue, index);
            const ScriptEngine* engine = ScriptEngineOf(context);
            // The size limit comes from the script engine of this context where there is one, and
            // from the built-in constant otherwise.
            ReadStreamWhole(runtime, &CurrentWindowOrThrow(context), body.stream, success, failure,
                            engine != nullptr ? engine->wholeBodyLimit : WholeBodyLimit);
        }

        void CacheJobFetched(javascript::Value* out, javascript::CallContext* context)
        {
            auto* closure = static_cast<javascript::ClosureFunction*>(context->callee);
            *out = javascript::Value();
            CacheJobObject* job = JobOf(*closure->Captured(0));
            if (job == nullptr || job->settled)
                return;
            javascript::Runtime* runtime = context->runtime;
            const auto index = static_cast<uint64_t>(closure->Captured(1)->AsNumber());
            ResponseObject* response = AsResponseObject(*context->Argument(0));
            // Covers a fetch that resolved with something other than a Response, and an index with
            // no entry behind it; either fails the whole job.
            if (response == nullptr || index >= job->entries.Count())
            {
                FailWithTypeError(runtime, job, "Failed to execute 'addAll' on 'Cache': Request failed");
                return;
            }
            CachedResponse& record = job->entries[index].response;
            StoreResponseRecord(*response, record);
            // Accepts 200 to 299 except 206: 204 passes, while 304, 404 and a status of 0 fail.
            // The 206 needs its own test because it lies within the range, yet holds only part of
            // the resource. These checks belong to add and addAll; put refuses 206 but takes a
            // 404.
            if (record.status < 200 || record.status >= 300 || record.status == 206)
            {
                FailWithTypeError(runtime, job, "Failed to execute 'addAll' on 'Cache': Request failed");
                return;
            }
            if (CachedResponse::VaryHasStar(record.headers))
            {
                FailWithTypeError(runtime, job, "Failed to execute 'addAll' on 'Cache': Vary header contains *");
                return;
            }
            // ReadBody adds its own count before this fetch's count is given up, so a pending
            // stream keeps the job open. With two requests the counter starts at 2; a buffered
            // first response takes it 2, 3, 2 and then 1. A streamed second one makes it 2 and
            // then 1, and its body read brings it to 0, which stores both.
            ReadBody(*context, job, index, response);
            --job->outstanding;
            TryFinish(runtime, job);
        }

        // Uses the call's receiver as the job's cache, so callers must have checked the receiver
        // with ThisCache beforehand. The result is a bare pointer, and callers put it in a CellRef
        // before anything else is allocated.
        CacheJobObject* NewJob(javascript::Runtime* runtime, const javascript::CallContext& context,
                               const javascript::Value& promise)
        {
            return runtime->GetHeap().NewCell<CacheJobObject>(runtime, *context.thisValue, promise);
        }

        // ---- Cache members

        void QueryCacheObject(javascript::CallContext& context, bool firstOnly, core::Array<CachedEntry>& out)
        {
            CacheObject* cache = ThisCache(context);
            const javascript::Value request = *context.Argument(0);
            const QueryOptions options = ReadCacheQueryOptions(context.runtime, *context.Argument(1), false);
            CachedRequest record;
            // Leaving out the request, as in matchAll() or keys(), passes a null record to the
            // store in place of a request to match. Only undefined does this; null is converted to
            // a request like any other value.
            const bool hasRequest = !request.IsUndefined();
            // A request that can match nothing leaves the output empty, so match then gives
            // undefined, and matchAll and keys give an empty array.
            if (hasRequest && !RequestInfoToCached(context, request, options, record))
                return;
            cache->store->Match(cache->cacheId, hasRequest ? &record : nullptr, options.flags, firstOnly, out);
        }

        void CacheMatch(javascript::CallContext& context, const javascript::Value& promise)
        {
            ThisCache(context);
            CheckArgumentCount(context, 1, "match", "Cache");
            core::Array<CachedEntry> found;
            // Asks for the first hit only, because one response is all that match returns.
            QueryCacheObject(context, true, found);
            context.runtime->ResolvePromise(PromiseOf(promise), found.IsEmpty()
                                                                    ? javascript::Value()
                                                                    : ResponseFromStored(context, found[0].response));
        }

        void CacheMatchAll(javascript::CallContext& context, const javascript::Value& promise)
        {
            ThisCache(context);
            core::Array<CachedEntry> found;
            QueryCacheObject(context, false, found);
            // The store hands back plain records, and a new Response is built from each, so script
            // gets separate objects on every call and reading one body does not use up the stored
            // copy.
            core::Array<javascript::Value> responses;
            for (const CachedEntry& entry : found)
                responses.PushBack(ResponseFromStored(context, entry.response));
            context.runtime->ResolvePromise(PromiseOf(promise), MakeFrozenArray(context.runtime, responses));
        }

        void CacheKeys(javascript::CallContext& context, const javascript::Value& promise)
        {
            ThisCache(context);
            core::Array<CachedEntry> found;
            QueryCacheObject(context, false, found);
            core::Array<javascript::Value> requests;
            for (const CachedEntry& entry : found)
                requests.PushBack(RequestFromStored(context, entry.request));
            context.runtime->ResolvePromise(PromiseOf(promise), MakeFrozenArray(context.runtime, requests));
        }

        void CacheDelete(javascript::CallContext& context, const javascript::Value& promise)
        {
            CacheObject* cache = ThisCache(context);
            CheckArgumentCount(context, 1, "delete", "Cache");
            const QueryOptions options = ReadCacheQueryOptions(context.runtime, *context.Argument(1), false);
            CachedRequest record;
            // Starting from NothingDeleted means that a request which can match nothing, such as a
            // POST without ignoreMethod, resolves to false without asking the store.
            uint8_t removed = CacheStorage::NothingDeleted;
            uint32_t failureCode = 0;
            if (RequestInfoToCached(context, context.arguments[0], options, record))
                removed = cache->store->DeleteEntries(cache->cacheId, record, options.flags, &failureCode);
            if (removed == CacheStorage::DeleteWriteFailed)
                RejectUnwritten(context.runtime, promise, "delete", "Cache", failureCode);
            else
                context.runtime->ResolvePromise(PromiseOf(promise),
                                                javascript::Value::Boolean(removed == CacheStorage::Deleted));
        }

        void CachePut(javascript::CallContext& context, const javascript::Value& promise)
        {
            javascript::Runtime* runtime = context.runtime;
            ThisCache(context);
            CheckArgumentCount(context, 2, "put", "Cache");
            // The response is checked before the request is converted, so a wrong second argument
            // is reported even when the first one is bad too.
            ResponseObject* response = AsResponseObject(context.arguments[1]);
            if (response == nullptr)
                runtime->ThrowTypeError("Failed to execute 'put' on 'Cache': parameter 2 is not of type 'Response'.");
            CachedEntry entry;
            if (const RequestObject* request = AsRequestObject(context.arguments[0]))
                StoreRequestRecord(*request, entry.request);
            else
                StoreRequestRecord(*AsRequestObject(RequestFromValue(context, context.arguments[0])), entry.request);
            // The scheme, the method, the status and the Vary header are checked on the records,
            // so a Request object and one made from a string go through the same tests. All of
            // these throw before a job exists and become a rejection in PromiseMethod.
            if (!IsHttpScheme(entry.request.url.View()))
                runtime->ThrowTypeError("Failed to execute 'put' on 'Cache': Request scheme is unsupported");
            if (!entry.request.method.EqualsCString("GET"))
                runtime->ThrowTypeError("Failed to execute 'put' on 'Cache': Request method is unsupported");
            StoreResponseRecord(*response, entry.response);
            if (entry.response.status == 206)
                runtime->ThrowTypeError(
                    "Failed to execute 'put' on 'Cache': Partial response (status code 206) is unsupported");
            if (CachedResponse::VaryHasStar(entry.response.headers))
                runtime->ThrowTypeError("Failed to execute 'put' on 'Cache': Vary header contains *");
            // Comes last, just before the job is created, so a put refused for any of the reasons
            // above has not consumed the response: script can still read its body.
            if (IsBodyUnusable(context, response->body))
                runtime->ThrowTypeError("Failed to execute 'put' on 'Cache': Response body is already used");
            CacheJobObject* job = NewJob(runtime, context, promise);
            // Keeps the job alive while ReadBody allocates closures and starts the read. Once this
            // method returns, a job waiting for a stream is held by those closures.
            const javascript::CellRef held(job);
            job->entries.PushBack(static_cast<CachedEntry&&>(entry));
            // Put has one entry at index 0 and its counter starts at zero. A buffered body takes
            // it to 1 and back to 0, so TryFinish stores the entry before put returns; a stream
            // leaves it at 1 and the entry is stored from CacheJobBodyRead.
            ReadBody(context, job, 0, response);
            TryFinish(runtime, job);
        }

        void CacheAddRequests(javascript::CallContext& context, const javascript::ValueArray& values,
                              const javascript::Value& promise, core::StringView method)
        {
            javascript::Runtime* runtime = context.runtime;
            // A first pass over values that are already Request objects, before any other value is
            // converted. In [someUrl, postRequest] the POST is refused here, before the conversion
            // of someUrl runs.
            for (const javascript::Value& value : values)
                if (const RequestObject* request = AsRequestObject(value))
                    if (!IsHttpScheme(request->url.View()) || !request->method.EqualsCString("GET"))
                        runtime->ThrowTypeError(core::FormatToString("Failed to execute '{0}' on 'Cache': Request "
                                                                     "scheme is unsupported, or its method is not GET",
                                                                     method)
                                                    .View());
            javascript::ValueArray requests;
            core::Array<CachedEntry> entries;
            // The second pass converts every value and checks the scheme of the result, which is
            // where plain URL strings are tested. No fetch starts until the whole list has passed,
            // so one bad item means no network traffic for the others.
            for (const javascript::Value& value : values)
            {
                const javascript::Value request = RequestFromValue(context, value);
                CachedEntry entry;
                StoreRequestRecord(*AsRequestObject(request), entry.request);
                if (!IsHttpScheme(entry.request.url.View()))
                    runtime->ThrowTypeError(
                        core::FormatToString("Failed to execute '{0}' on 'Cache': Request scheme is unsupported", method)
                            .View());
                requests.PushBack(request);
                entries.PushBack(static_cast<CachedEntry&&>(entry));
            }
            CacheJobObject* job = NewJob(runtime, context, promise);
            const javascript::CellRef held(job);
            job->entries = static_cast<core::Array<CachedEntry>&&>(entries);
            // The full count is set before the first fetch, so the job cannot finish while later
            // requests are still to be started. An empty list leaves it at zero, and the TryFinish
            // at the end then settles the job at once with an empty batch.
            job->outstanding = requests.Count();
            const javascript::Value jobValue = javascript::Value::FromCell(job);
            for (uint64_t i = 0; i < requests.Count(); ++i)
            {
                const javascript::Value fetched = FetchFromValue(context, requests[i]);
                // The result counts only if it really is a promise; the cast gives null for any
                // other object, and a value that is no object is never treated as one.
                auto* fetchPromise = dynamic_cast<javascript::PromiseObject*>(
                    fetched.IsObject() ? static_cast<javascript::Object*>(fetched.AsCell()) : nullptr);
                if (fetchPromise == nullptr)
                {
                    // Settles the job as failed and stops starting fetches. Those already under
                    // way are not stopped here, but their callbacks find the job settled and do
                    // nothing.
                    FailWithTypeError(runtime, job, "Failed to execute 'addAll' on 'Cache': Request failed");
                    return;
                }
                // Index i joins requests[i] to entries[i], as both arrays were filled in step.
                // Responses may therefore arrive in any order and still land beside their own
                // request.
                javascript::PerformPromiseThen(runtime, fetchPromise, MakeJobClosure(runtime, &CacheJobFetched, jobValue, i),
                                               MakeJobClosure(runtime, &CacheJobFailed, jobValue, i), nullptr);
            }
            TryFinish(runtime, job);
        }

        void CacheAdd(javascript::CallContext& context, const javascript::Value& promise)
        {
            ThisCache(context);
            CheckArgumentCount(context, 1, "add", "Cache");
            javascript::ValueArray values;
            values.PushBack(context.arguments[0]);
            CacheAddRequests(context, values, promise, "add");
        }

        void CacheAddAll(javascript::CallContext& context, const javascript::Value& promise)
        {
            javascript::Runtime* runtime = context.runtime;
            ThisCache(context);
            CheckArgumentCount(context, 1, "addAll", "Cache");
            // Tested before iterating, so a plain string is refused and not split into characters,
            // although strings are iterable.
            if (!context.arguments[0].IsObject())
                runtime->ThrowTypeError(
                    "Failed to execute 'addAll' on 'Cache': The provided value cannot be converted to a sequence.");
            javascript::ValueArray values;
            // Runs the iterator to its end before any value is looked at, so script code behind a
            // custom iterable has finished by the time the requests are checked.
            javascript::IterableToList(runtime, context.arguments[0], values);
            CacheAddRequests(context, values, promise, "addAll");
        }

        // ---- CacheStorage members

        void ThisCacheStorage(const javascript::CallContext& context)
        {
            ReceiverWithTag<CacheStorageObject>(context, &CacheStorageTag);
        }

        void CacheStorageMatch(javascript::CallContext& context, const javascript::Value& promise)
        {
            javascript::Runtime* runtime = context.runtime;
            ThisCacheStorage(context);
            CheckArgumentCount(context, 1, "match", "CacheStorage");
            const CacheScope scope = CacheStorageKeyOf(context, "match");
            const QueryOptions options = ReadCacheQueryOptions(runtime, *context.Argument(1), true);
            CachedRequest record;
            if (!RequestInfoToCached(context, context.arguments[0], options, record))
            {
                runtime->ResolvePromise(PromiseOf(promise), javascript::Value());
                return;
            }
            // Gathers the ids under the lock and searches them after it is released. Match is
            // called without the guard, as it is in QueryCacheObject, and building the Response
            // also stays outside the lock. The key and cache pointers are not used beyond this
            // block.
            core::Array<uint64_t> ids;
            {
                core::SRWLockGuard guard(&scope.store->Lock());
                if (const CacheStorage::KeyRecord* key = scope.store->FindKey(scope.key))
                    for (const uint64_t id : key->ids)
                    {
                        // With a cacheName only the cache of that name is kept, and the loop stops
                        // at it. If the key holds ids 7 and 9 and 9 has the wanted name, 7 is
                        // skipped and ids becomes {9}; without a name it is {7, 9}.
                        if (options.hasCacheName)
                        {
                            const CacheStorage::Cache* cache = scope.store->FindCache(id);
                            if (cache == nullptr || !(cache->name == options.cacheName))
                                continue;
                        }
                        ids.PushBack(id);
                        if (options.hasCacheName)
                            break;
                    }
            }
            // Caches are tried in the order the key lists them, and the first with a hit decides.
            // If both 7 and 9 hold the request, the response from 7 is returned and 9 is never
            // searched.
            for (const uint64_t id : ids)
            {
                core::Array<CachedEntry> found;
                scope.store->Match(id, &record, options.flags, true, found);
                if (!found.IsEmpty())
                {
                    runtime->ResolvePromise(PromiseOf(promise), ResponseFromStored(context, found[0].response));
                    return;
                }
            }
            runtime->ResolvePromise(PromiseOf(promise), javascript::Value());
        }

        void CacheStorageHas(javascript::CallContext& context, const javascript::Value& promise)
        {
            ThisCacheStorage(context);
            CheckArgumentCount(context, 1, "has", "CacheStorage");
            const core::WideString name = CacheNameArgument(context);
            const CacheScope scope = CacheStorageKeyOf(context, "has");
            bool found = false;
            {
                // The lock covers the walk and the name comparisons, because FindKey and FindCache
                // return pointers into the store. Only the boolean leaves the block, and the
                // promise is resolved after the lock is released.
                core::SRWLockGuard guard(&scope.store->Lock());
                if (const CacheStorage::KeyRecord* key = scope.store->FindKey(scope.key))
                    for (const uint64_t id : key->ids)
                        if (const CacheStorage::Cache* cache = scope.store->FindCache(id); cache != nullptr && cache->name == name)
                            found = true;
            }
            context.runtime->ResolvePromise(PromiseOf(promise), javascript::Value::Boolean(found));
        }

        void CacheStorageOpen(javascript::CallContext& context, const javascript::Value& promise)
        {
            javascript::Runtime* runtime = context.runtime;
            ThisCacheStorage(context);
            CheckArgumentCount(context, 1, "open", "CacheStorage");
            const core::WideString name = CacheNameArgument(context);
            const CacheScope scope = CacheStorageKeyOf(context, "open");
            const uint64_t id = scope.store->Open(scope.key, name);
            ScriptWindow& window = CurrentWindowOrThrow(context);
            // Every call makes a new wrapper, so opening the same name twice gives script two
            // different objects. Each one retains its id in the constructor and releases it when
            // the heap destroys it.
            auto* cache = runtime->GetHeap().NewCell<CacheObject>(runtime, InterfacePrototype(window, CacheInterfaceId),
                                                                   scope.store, id);
            runtime->ResolvePromise(PromiseOf(promise), javascript::Value::FromCell(cache));
        }

        void CacheStorageDelete(javascript::CallContext& context, const javascript::Value& promise)
        {
            ThisCacheStorage(context);
            CheckArgumentCount(context, 1, "delete", "CacheStorage");
            const core::WideString name = CacheNameArgument(context);
            const CacheScope scope = CacheStorageKeyOf(context, "delete");
            uint32_t failureCode = 0;
            const uint8_t deleted = scope.store->Delete(scope.key, name, &failureCode);
            // A refused disk write rejects the promise and is not reported as false, so false
            // keeps its one meaning: there was nothing to delete.
            if (deleted == CacheStorage::DeleteWriteFailed)
                RejectUnwritten(context.runtime, promise, "delete", "CacheStorage", failureCode);
            else
                context.runtime->ResolvePromise(PromiseOf(promise),
                                                javascript::Value::Boolean(deleted == CacheStorage::Deleted));
        }

        void CacheStorageKeys(javascript::CallContext& context, const javascript::Value& promise)
        {
            javascript::Runtime* runtime = context.runtime;
            ThisCacheStorage(context);
            const CacheScope scope = CacheStorageKeyOf(context, "keys");
            // The names are copied under the lock, and the script strings and the array are made
            // after it is released, so no script allocation happens while the store is locked.
            core::Array<core::WideString> names;
            {
                core::SRWLockGuard guard(&scope.store->Lock());
                if (const CacheStorage::KeyRecord* key = scope.store->FindKey(scope.key))
                    for (const uint64_t id : key->ids)
                        if (const CacheStorage::Cache* cache = scope.store->FindCache(id))
                            names.PushBack(cache->name);
            }
            // An ordinary array that script may change, unlike the frozen ones returned by the
            // matchAll and keys methods of a single cache.
            const javascript::CellRef array = runtime->NewArray();
            auto* object = array.As<javascript::Object>();
            for (uint64_t i = 0; i < names.Count(); ++i)
                object->DefineIndex(static_cast<uint32_t>(i), StringOfWide(names[i]));
            runtime->ResolvePromise(PromiseOf(promise), javascript::Value::FromCell(object));
        }

        // ---- the global's getter

        void GetCaches(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            const javascript::Value& receiver = *context->thisValue;
            ScriptWindow* window = nullptr;
            // Reading caches as a bare name can arrive without a receiver, and the current window
            // is used then. With a receiver, the window is taken from that object, which may
            // differ from the window whose code is running.
            if (receiver.IsNullish())
                window = CurrentWindowOf(runtime);
            else
                window = WindowOfMemberReceiver(*context);
            if (window == nullptr || !window->realm)
                runtime->ThrowTypeError("Illegal invocation");
            // Made on first use and kept on the window, so later reads return the same object and
            // a comparison such as caches === caches holds.
            if (!window->cacheStorageObject)
            {
                // Enters the realm of the window that owns the object, since the getter may be
                // called from code of another window. The prototype is taken from the same window.
                javascript::RealmScope scope(runtime, window->realm.As<javascript::Realm>());
                window->cacheStorageObject = javascript::CellRef(runtime->GetHeap().NewCell<CacheStorageObject>(
                    runtime, InterfacePrototype(*window, CacheStorageInterfaceId)));
            }
            *out = javascript::Value::FromCell(window->cacheStorageObject.Get());
        }
    }

    CacheStorage& CacheStoreOfPage(Page* page)
    {
        if (page != nullptr)
            return page->CacheStore();
        // Globals without a page (workers on threads of their own): caches in memory only.
        static CacheStorage pageless;
        return pageless;
    }

    void InstallCacheInterfaces(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace cache_impl;
        javascript::Object* cache = InterfacePrototype(window, CacheInterfaceId);
        javascript::Object* storage = InterfacePrototype(window, CacheStorageInterfaceId);
        // Without both prototypes nothing is installed, and that includes the caches accessor, so
        // script never finds an object whose methods are missing.
        if (cache == nullptr || storage == nullptr)
            return;
        // The last argument is the function's length as script sees it. It matches the count that
        // the body passes to CheckArgumentCount; the methods given 0 make no such check. The two
        // must be changed together.
        DefineMethod(runtime, cache, "match", &PromiseMethod<&CacheMatch>, 1);
        DefineMethod(runtime, cache, "matchAll", &PromiseMethod<&CacheMatchAll>, 0);
        DefineMethod(runtime, cache, "add", &PromiseMethod<&CacheAdd>, 1);
        DefineMethod(runtime, cache, "addAll", &PromiseMethod<&CacheAddAll>, 1);
        DefineMethod(runtime, cache, "put", &PromiseMethod<&CachePut>, 2);
        DefineMethod(runtime, cache, "delete", &PromiseMethod<&CacheDelete>, 1);
        DefineMethod(runtime, cache, "keys", &PromiseMethod<&CacheKeys>, 0);
        DefineMethod(runtime, storage, "match", &PromiseMethod<&CacheStorageMatch>, 1);
        DefineMethod(runtime, storage, "has", &PromiseMethod<&CacheStorageHas>, 1);
        DefineMethod(runtime, storage, "open", &PromiseMethod<&CacheStorageOpen>, 1);
        DefineMethod(runtime, storage, "delete", &PromiseMethod<&CacheStorageDelete>, 1);
        DefineMethod(runtime, storage, "keys", &PromiseMethod<&CacheStorageKeys>, 0);
        javascript::Object* global = window.GlobalObject();
        // Defined without a setter, so an assignment to caches does not replace it.
        runtime->DefineNativeAccessor(global, "caches", &GetCaches, nullptr, GetterAttributes, nullptr);
        // Has to follow the definitions above, as it takes away again from a worker global that is
        // not secure what has just been put there. Globals that are not workers are left as they
        // are at this point.
        if (window.IsWorker() && !IsSecureGlobal(window))
            RemoveCacheStorageMembers(runtime, global);
    }
}
