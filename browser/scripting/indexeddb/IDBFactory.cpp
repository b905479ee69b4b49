// IDBFactory (open, deleteDatabase, databases, cmp), the global's indexedDB, and the storage key
// and database shed of a window or worker.

#include "browser/scripting/indexeddb/IndexedDBObjects.h"

#include "browser/Page.h"
#include "browser/page/Sandboxing.h"
#include "browser/net/PublicSuffix.h"
#include "browser/net/URL.h"
#include "browser/scripting/window/WindowProxy.h"
#include "browser/scripting/workers/Workers.h"
#include "core/Format.h"
#include "core/Lock.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Heap.h"

#include <cmath>

namespace browser::scripting::indexeddb
{
    namespace
    {
        // The link of the worker that runs on its own thread at the root of the window's
        // chain of workers, or null.
        const WorkerLink* LinkOfWorkerChain(ScriptWindow& window) noexcept
        {
            // Climbs from worker to owner and stops at the first link or at a window that is no
            // worker. A worker without a link, started by a worker that has one, gets its owner's
            // link; a page's window gives null at once.
            for (ScriptWindow* current = &window; current != nullptr && current->IsWorker();
                 current = current->workerState->owner)
                if (current->workerState->link)
                    return current->workerState->link.Get();
            return nullptr;
        }

        // The StorageKey of a window or worker; false when it may not use storage.
        bool GetStorageKey(ScriptWindow& window, storage::StorageKey& key)
        {
            // The key pairs the origin of the content with the site of the top-level page, so one
            // origin embedded under two sites gets two separate sets of databases. When the result
            // is false the key may be partly filled and must not be used.
            Page* page = window.page;
            if (window.IsWorker())
            {
                // A worker has its origin stored as text. An empty one, or "null", the
                // serialization of an opaque origin, gets no storage.
                const core::String& origin = window.workerState->origin;
                if (origin.IsEmpty() || origin == core::StringView("null"))
                    return false;
                URL parsed;
                const bool isFile = URL::Parse(origin.View(), nullptr, &parsed) && parsed.scheme == core::StringView("file");
                key.origin = isFile ? core::String("file://") : origin;
                ScriptWindow* owner = window.workerState->owner;
                while (owner != nullptr && owner->IsWorker())
                    owner = owner->workerState->owner;
                // The site comes from the page at the end of the owner chain where one can be
                // reached. A worker on its own thread has no such page and uses the site stored in
                // its link; with neither, access is refused.
                if (owner != nullptr && owner->page != nullptr)
                    key.site = SiteOfURLString(owner->page->TopPage()->DocumentURL().View());
                else if (const WorkerLink* link = LinkOfWorkerChain(window))
                    key.site = link->databaseSite;
                else
                    return false;
                return true;
            }
            if (page == nullptr)
                return false;
            // The origin is taken from the origin page, which can be a different page from the
            // window's own, and a sandboxed origin or an address that does not parse is refused.
            // The site further down still comes from the top page.
            Page* originPage = page->OriginPage();
            URL url;
            if (originPage == nullptr || originPage->IsSandboxed(SandboxOrigin) ||
                !URL::Parse(originPage->OriginAddress().View(), nullptr, &url))
                return false;
            core::String origin = url.scheme == core::StringView("file") ? core::String("file://") : url.SerializeOrigin();
            if (origin.IsEmpty() || origin == core::StringView("null"))
                return false;
            key.origin = static_cast<core::String&&>(origin);
            key.site = SiteOfURLString(page->TopPage()->DocumentURL().View());
            return true;
        }

        // The database shed the window's pages use: the top-level page's, or the process's
        // memory-only one. Null for a worker that runs on its own thread.
        storage::DatabaseShed* ShedOfWindow(ScriptWindow& window)
        {
            // Workers have no page of their own to ask, so the walk goes up to the window that
            // owns them.
            ScriptWindow* current = &window;
            while (current != nullptr && current->IsWorker())
                current = current->workerState->owner;
            if (current != nullptr && current->page != nullptr)
                return &current->page->Databases();
            // A worker on a thread of its own reaches its page's shed through its link.
            const WorkerLink* link = LinkOfWorkerChain(window);
            return link != nullptr ? link->databases : nullptr;
        }

        void EnsureStore(IndexedDB& state, ScriptWindow& window)
        {
            // Looked up until one is found and then kept. It can still be null afterwards, so
            // callers must test state.store before they use it.
            if (state.store == nullptr)
                state.store = ShedOfWindow(window);
        }

        FactoryObject* UnwrapFactory(const javascript::CallContext& context)
        {
            return UnwrapHost<FactoryObject>(context, &FactoryClassTag);
        }

        void FactoryGetter(Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            ScriptWindow* window = nullptr;
            // A bare indexedDB reaches the getter without a receiver and means the current window.
            // Otherwise the receiver decides, so reading it from another window gives that
            // window's factory.
            if (context->thisValue->IsNullish())
                window = CurrentWindowOf(runtime);
            else
                window = WindowOfMemberReceiver(*context);
            if (window == nullptr)
                runtime->ThrowTypeError("Illegal invocation");
            // Created on first use and then kept, so repeated reads return the same object. It is
            // made in the realm of the window it belongs to, not in the caller's.
            if (!window->indexedDBFactory)
            {
                javascript::RealmScope scope(runtime, window->realm.As<javascript::Realm>());
                auto* factory = runtime->GetHeap().NewCell<FactoryObject>(runtime, InterfacePrototype(*window, FactoryInterface));
                window->indexedDBFactory = javascript::CellRef(factory);
            }
            *out = Value::FromCell(window->indexedDBFactory.Get());
        }

        // Serves both open and deleteDatabase. Nothing is opened or deleted here: the call is
        // entered in the shed as pending, work is scheduled, and script gets the request object
        // straight away.
        void FactoryOpen(Value* out, javascript::CallContext* context, uint8_t kind)
        {
            javascript::Runtime* runtime = context->runtime;
            const char* method = kind == OpenRequest ? "open" : "deleteDatabase";
            UnwrapFactory(*context);
            RequireArguments(*context, 1, method, "IDBFactory");
            const storage::DatabaseText name = TextOf(runtime, *context->Argument(0));
            core::Optional<uint64_t> version;
            // An undefined version counts as omitted and leaves the optional empty. deleteDatabase
            // never looks at its second argument.
            if (kind == OpenRequest && context->count > 1 && !context->Argument(1)->IsUndefined())
            {
                const double x = javascript::ToNumber(runtime, *context->Argument(1));
                // Must come before the cast to an integer, which has no defined result for NaN or
                // infinity.
                if (std::isnan(x) || std::isinf(x))
                    runtime->ThrowTypeError("The version is not a finite number.");
                // The fraction is dropped before the range tests. 2.9 becomes version 2; 0.5 and
                // -0.5 both become zero and get the "must not be 0" error; -1 fails the range
                // test. The upper limit is 2^53 - 1, up to which a double holds every whole number
                // exactly.
                const double t = std::trunc(x);
                if (t < 0 || t > 9007199254740991.0)
                    runtime->ThrowTypeError("The version is outside the range of an unsigned long long.");
                if (t == 0)
                    runtime->ThrowTypeError("Failed to execute 'open' on 'IDBFactory': The version provided must not be 0.");
                version = static_cast<uint64_t>(t);
            }
            ScriptWindow& window = CurrentWindowOrThrow(*context);
            ScriptEngine& engine = EngineOfRuntime(runtime);
            IndexedDB& state = IndexedDBOf(engine);
            EnsureStore(state, window);
            storage::StorageKey key;
            // The null test comes first, so a window without a shed is refused before its key is
            // worked out. Both cases give the same SecurityError.
            if (state.store == nullptr || !GetStorageKey(window, key))
                ThrowDOMException(runtime, "SecurityError",
                                  core::FormatToString("Failed to execute '{0}' on 'IDBFactory': Access to the Indexed "
                                                       "Database API is denied in this context.",
                                                       method)
                                      .View());
            auto* request = runtime->GetHeap().NewCell<RequestObject>(runtime, PrototypeOf(runtime, OpenRequestInterface), kind);
            // Keeps the request referenced until state.openRequests holds it.
            const javascript::CellRef held(request);
            request->source = Value::Null();
            request->name = name;
            request->requestedVersion = version;
            request->site = key.site;
            request->origin = key.origin;
            {
                core::SRWLockGuard guard(state.store->lock);
                // pendingId ties the script's request to its entry in the shed, which is shared
                // and therefore changed under the lock.
                request->pendingId = state.store->AddPendingOpen(key, name.Data(), name.Count(), &engine);
            }
            state.openRequests.PushBack(held);
            state.ScheduleWork();
            *out = Value::FromCell(request);
        }

        void FactoryOpenMethod(Value* out, javascript::CallContext* context) { FactoryOpen(out, context, OpenRequest); }
        void FactoryDeleteMethod(Value* out, javascript::CallContext* context) { FactoryOpen(out, context, DeleteRequest); }

        void FactoryDatabases(Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            // A method that returns a promise reports a wrong receiver by rejecting, not by
            // throwing. That is why the tag is tested by hand here, while open and cmp use
            // UnwrapFactory.
            if (HostOfTag<FactoryObject>(*context->thisValue, &FactoryClassTag) == nullptr)
            {
                const javascript::CellRef promise = runtime->NewPromise();
                Value error;
                try
                {
                    // Thrown and caught on the spot only to obtain a TypeError value to reject the
                    // promise with.
                    runtime->ThrowTypeError("Illegal invocation");
                }
                catch (const javascript::ThrownValue& thrown)
                {
                    error = thrown.GetValue();
                }
                runtime->RejectPromise(promise.As<javascript::PromiseObject>(), error);
                *out = Value::FromCell(promise.Get());
                return;
            }
            ScriptWindow* window = CurrentWindowOf(runtime);
            if (window == nullptr)
                runtime->ThrowTypeError("The document of the window is gone");
            const javascript::CellRef promise = runtime->NewPromise();
            *out = Value::FromCell(promise.Get());
            ScriptEngine& engine = EngineOfRuntime(runtime);
            IndexedDB& state = IndexedDBOf(engine);
            EnsureStore(state, *window);
            storage::StorageKey key;
            if (state.store == nullptr || !GetStorageKey(*window, key))
            {
                runtime->RejectPromise(promise.As<javascript::PromiseObject>(),
                                       NewDOMException(runtime, "SecurityError",
                                                       "Access to the Indexed Database API is denied in this context."));
                return;
            }
            // Two parallel arrays: names[i] belongs to versions[i]. They hold copies because the
            // database pointers may be used only under the lock, and the task below runs after it
            // is released.
            core::Array<storage::DatabaseText> names;
            core::Array<uint64_t> versions;
            {
                core::SRWLockGuard guard(state.store->lock);
                core::Array<storage::Database*> databases;
                state.store->ListDatabases(key, databases);
                for (storage::Database* database : databases)
                {
                    // During an upgrade the version from before it is reported, taken from the
                    // transaction's snapshot. A database going from 2 to 3 is listed as 2 until
                    // the version change record is gone.
                    uint64_t version = database->version;
                    for (const core::Ptr<storage::StoreTransaction>& record : state.store->transactions)
                        if (record->databaseId == database->id && record->mode == storage::StoreTransaction::VersionChange)
                        {
                            if (record->snapshot)
                                version = record->snapshot->version;
                            break;
                        }
                    // Version 0 means that no version has been set yet, so a database still in its
                    // first upgrade, whose snapshot says 0, is not listed.
                    if (version == 0)
                        continue;
                    names.PushBack(database->name);
                    versions.PushBack(version);
                }
            }
            ScriptEngine* owner = &engine;
            // The result objects are built in a later task, from captured copies alone, and the
            // captured reference keeps the promise alive until then.
            engine.QueueSettlingTask(window, [owner, names, versions, promise]() {
                javascript::Runtime* runtime = owner->GetRuntime();
                if (runtime == nullptr)
                    return;
                const javascript::CellRef array = runtime->NewArray();
                auto* list = array.As<javascript::Object>();
                for (uint64_t i = 0; i < names.Count(); ++i)
                {
                    javascript::Object* entry = runtime->GetHeap().NewCell<javascript::Object>(
                        runtime, runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ObjectPrototype));
                    // Creating the strings and property names below can allocate, so the entry
                    // needs a reference until the list holds it.
                    const javascript::CellRef heldEntry(entry);
                    entry->DefineOwnProperty(runtime->Intern("name").Get(),
                                             javascript::PropertyDescriptor::Data(NewScriptString(names[i]),
                                                                                  javascript::PropertyAttribute::Default));
                    entry->DefineOwnProperty(
                        runtime->Intern("version").Get(),
                        javascript::PropertyDescriptor::Data(Value::Number(static_cast<double>(versions[i])),
                                                             javascript::PropertyAttribute::Default));
                    // Properties are defined, not assigned, so a setter that script has placed on
                    // Array.prototype or Object.prototype is not run.
                    list->DefineOwnProperty(IndexName(runtime, i).Get(),
                                            javascript::PropertyDescriptor::Data(Value::FromCell(entry),
                                                                                 javascript::PropertyAttribute::Default));
                }
                runtime->ResolvePromise(promise.As<javascript::PromiseObject>(), Value::FromCell(list));
            });
        }

        void FactoryCmp(Value* out, javascript::CallContext* context)
        {
            UnwrapFactory(*context);
            RequireArguments(*context, 2, "cmp", "IDBFactory");
            // The keys are converted in argument order and either conversion can throw, so with
            // two invalid keys the error is about the first.
            const storage::DatabaseKey first = ValueToKeyOrThrow(context->runtime, *context->Argument(0), "cmp", "IDBFactory");
            const storage::DatabaseKey second = ValueToKeyOrThrow(context->runtime, *context->Argument(1), "cmp", "IDBFactory");
            *out = Value::Number(static_cast<double>(storage::CompareKeys(first, second)));
        }
    }

    void InstallFactory(javascript::Runtime* runtime, ScriptWindow& window)
    {
        DefineMethods(runtime, InterfacePrototype(window, FactoryInterface),
                      {{"open", &FactoryOpenMethod, 1},
                       {"deleteDatabase", &FactoryDeleteMethod, 1},
                       {"databases", &FactoryDatabases, 0},
                       {"cmp", &FactoryCmp, 2}});
        // The prototype's methods are in place by now; only the indexedDB accessor needs the
        // realm.
        if (!window.realm)
            return;
        // A worker's members live on WorkerGlobalScope.prototype, a window's on its global.
        javascript::Object* holder =
            window.IsWorker() ? InterfacePrototype(window, WorkerGlobalScopeInterface) : window.GlobalObject();
        // Without a setter the property is read-only. FactoryGetter works out the window from the
        // receiver, so one accessor on a shared prototype is enough.
        if (holder != nullptr)
            runtime->DefineNativeAccessor(holder, "indexedDB", &FactoryGetter, nullptr, MemberAttributes, nullptr);
    }
}
