// navigator.storage: persistence, the usage and quota estimate over the page's stores, and the
// root directory of the origin's file system; and the storage key of any window or worker.

#include "browser/Page.h"
#include "browser/page/Sandboxing.h"
#include "browser/storage/CacheStorage.h"
#include "browser/net/Permissions.h"
#include "browser/net/PublicSuffix.h"
#include "browser/net/URL.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/storage/FileSystemBindings.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/messaging/Messaging.h"
#include "browser/scripting/bindings/RealmBoundObject.h"
#include "browser/scripting/bindings/ReceiverChecks.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/workers/Workers.h"
#include "browser/storage/DatabaseShed.h"
#include "browser/storage/FileSystemShed.h"
#include "core/Format.h"
#include "core/Lock.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace storage_manager_impl
    {
        // InstallStorageManager and NewStorageManagerObject both find the prototype by this id, so
        // the methods land on the very prototype that the navigator.storage object inherits from.
        constexpr uint32_t StorageManagerInterfaceId = 268;
        // The address is the identity, not the value: NewStorageManagerObject stamps it into the
        // object and the receiver checks compare against it. Merging it with another tag would let
        // the methods accept foreign objects.
        const uint8_t StorageManagerTag = 0;
        // The attributes a plain script assignment would give, so the estimate's properties can be
        // changed, listed and deleted.
        constexpr uint8_t DataAttributes = javascript::PropertyAttribute::Writable |
                                           javascript::PropertyAttribute::Enumerable |
                                           javascript::PropertyAttribute::Configurable;
        // Indexed by the template argument of StorageManagerAnswer, and used in the rejection
        // message. The order must stay in step with the tests for N == 1 (persist) and N == 2
        // (estimate) and with the instantiations in InstallStorageManager.
        const char* const AnswerNames[3] = {"persisted", "persist", "estimate"};

        javascript::PromiseObject* PromiseOf(const javascript::CellRef& promise)
        {
            return promise.As<javascript::PromiseObject>();
        }

        // The usage and quota of the key over the page's databases, caches and file systems, each
        // store read under its own lock, one at a time.
        javascript::Value Estimate(javascript::Runtime* runtime, ScriptWindow& window, const storage::StorageKey& key)
        {
            // Doubles, since the sums end up as script numbers. A store that is absent adds
            // nothing, so a window with neither an origin document nor a link gets 0 for both.
            double quota = 0, usage = 0;
            storage::DatabaseShed* databases = nullptr;
            CacheStorage* caches = nullptr;
            storage::FileSystemShed* fileSystems = nullptr;
            if (Page* page = OriginDocument(window))
            {
                databases = &page->Databases();
                caches = &page->CacheStore();
                fileSystems = &page->FileSystemStore();
            }
            else if (const WorkerLink* link = StorageLinkOf(window))
            {
                // A worker on a thread of its own: its page's stores, through its link.
                databases = link->databases;
                caches = link->cacheStore;
                fileSystems = link->fileSystem;
            }
            if (databases != nullptr)
            {
                // The database share of the quota is a constant of the class, the same for every
                // key; only the usage depends on the key.
                quota += static_cast<double>(storage::DatabaseShed::DefaultQuota);
                usage += static_cast<double>(databases->EstimateUsage(key));
            }
            if (caches != nullptr)
            {
                // The guard ends with this block, so the cache lock is released before the file
                // system store is asked. Quota and usage are read under one hold and therefore
                // agree with each other.
                core::SRWLockGuard guard(&caches->Lock());
                quota += static_cast<double>(caches->Quota());
                usage += static_cast<double>(caches->Usage(key.Text().View()));
            }
            if (fileSystems != nullptr)
            {
                usage += static_cast<double>(fileSystems->Usage(key));
                // This share depends on persistence. A worker without an origin document counts as
                // not granted here, even when its page holds the permission.
                quota += static_cast<double>(fileSystems->Quota(PersistenceGranted(window)));
            }
            javascript::Object* result =
                javascript::Object::New(runtime, runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ObjectPrototype));
            // Keeps the new object reachable while the property definitions below allocate and may
            // start a collection.
            const javascript::CellRef held(result);
            result->DefineDataProperty("quota", javascript::Value::Number(quota), DataAttributes);
            result->DefineDataProperty("usage", javascript::Value::Number(usage), DataAttributes);
            return javascript::Value::FromCell(result);
        }

        // Up to the key: throws what the promise rejects with.
        ScriptWindow& PrepareAnswer(const javascript::CallContext& context, const char* method, storage::StorageKey& key)
        {
            // Called only for its exception: a receiver without the tag stops here, before the
            // window or the key is looked at.
            ReceiverWithTag<javascript::Object>(context, &StorageManagerTag);
            ScriptWindow& window = CurrentWindowOrThrow(context);
            if (!GlobalStorageKey(window, key.origin, key.site))
                context.runtime->ThrowTypeError(core::FormatToString("Failed to execute '{0}' on 'StorageManager': The "
                                                                     "operation is not supported for an opaque origin.",
                                                                     method)
                                                    .View());
            return window;
        }

        // One body for three methods, told apart at compile time by N. Failures up to the key
        // reject the promise at once; everything else is answered from a queued task, so script
        // sees the promise pending when the call returns.
        template <int N>
        void StorageManagerAnswer(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            // Made and handed out before any check, so that a wrong receiver or an opaque origin
            // becomes a rejection instead of an exception from the call.
            javascript::CellRef promise = runtime->NewPromise();
            *out = javascript::Value::FromCell(promise.Get());
            ScriptWindow* window = nullptr;
            storage::StorageKey key;
            try
            {
                window = &PrepareAnswer(*context, AnswerNames[N], key);
            }
            catch (const javascript::ThrownValue& thrown)
            {
                runtime->RejectPromise(PromiseOf(promise), thrown.GetValue());
                return;
            }
            ScriptEngine& engine = EngineOfRuntime(runtime);
            // Only persist() on a document's window asks, and only while the permission is
            // undecided. If it is already granted or denied, control falls through and the task
            // below answers true or false without asking.
            if (N == 1 && !window->IsWorker() && window->page != nullptr &&
                window->page->QueryPermission("persistent-storage") == PermissionAnswer::Prompt)
            {
                // The user is asked; the answer arrives later, through the page, for a window that
                // may be gone by then.
                ScriptEngine* enginePointer = &engine;
                // The id stands in for the window pointer, which could dangle by the time the
                // answer comes. If the window is gone, the lookup gives null and the promise is
                // left unsettled.
                const uint64_t windowId = window->id;
                window->page->RequestPermission("persistent-storage", [enginePointer, runtime, windowId,
                                                                       promise](bool granted) {
                    ScriptEngine::Window* target = enginePointer->WindowById(windowId);
                    if (target == nullptr)
                        return;
                    // The callback queues a task for the window instead of resolving on the spot.
                    // The task uses the answer it was given and does not query the permission
                    // again.
                    enginePointer->QueueTask(target, [runtime, promise, granted]() {
                        runtime->ResolvePromise(PromiseOf(promise), javascript::Value::Boolean(granted));
                    });
                });
                return;
            }
            const uint64_t windowId = window->id;
            ScriptEngine* enginePointer = &engine;
            // The key is copied in as it was at the call, while usage and the permission are read
            // when the task runs. The promise travels as a CellRef, which keeps it alive until
            // then.
            engine.QueueTask(window, [enginePointer, runtime, windowId, promise, key]() {
                ScriptEngine::Window* target = enginePointer->WindowById(windowId);
                if (target == nullptr)
                    return;
                const javascript::Value answer = N == 2 ? Estimate(runtime, *target, key)
                                                        : javascript::Value::Boolean(PersistenceGranted(*target));
                runtime->ResolvePromise(PromiseOf(promise), answer);
            });
        }

        // Follows the pattern of StorageManagerAnswer, but refuses with a SecurityError
        // DOMException where the others use a TypeError.
        void StorageManagerGetDirectory(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            javascript::CellRef promise = runtime->NewPromise();
            *out = javascript::Value::FromCell(promise.Get());
            ScriptWindow* window = nullptr;
            storage::FileSystemShed* store = nullptr;
            storage::StorageKey key;
            try
            {
                ReceiverWithTag<javascript::Object>(*context, &StorageManagerTag);
                window = &CurrentWindowOrThrow(*context);
                // False covers two cases, a window with no usable key and a worker whose link
                // offers no file system store; script gets the same error for both.
                if (!GetFileSystemKey(*window, store, key))
                    ThrowDOMException(runtime, "SecurityError",
                                      "Failed to execute 'getDirectory' on 'StorageManager': Storage directory access "
                                      "is denied.");
            }
            catch (const javascript::ThrownValue& thrown)
            {
                runtime->RejectPromise(PromiseOf(promise), thrown.GetValue());
                return;
            }
            ScriptEngine& engine = EngineOfRuntime(runtime);
            ScriptEngine* enginePointer = &engine;
            const uint64_t windowId = window->id;
            engine.QueueTask(window, [enginePointer, runtime, windowId, promise, store, key]() {
                ScriptEngine::Window* target = enginePointer->WindowById(windowId);
                if (target == nullptr)
                    return;
                // Resolving the root makes the origin's record on first use.
                uint64_t token[2];
                (void)store->Resolve(key, storage::FileSystemPath(), storage::FileSystemShed::DirectoryKind, token);
                // The handle is built from the key and the default path, which is the root; the
                // token filled by Resolve is not passed on.
                const javascript::Value handle = MakeFileSystemHandle(runtime, *target, store, key,
                                                                      storage::FileSystemShed::DirectoryKind,
                                                                      storage::FileSystemPath());
                runtime->ResolvePromise(PromiseOf(promise), handle);
            });
        }
    }

    // Fills the origin and the top-level site that together separate one store from another. On
    // false the outputs may already hold a partial result, such as an origin of "null", so callers
    // must not use them.
    bool GlobalStorageKey(ScriptWindow& window, core::String& origin, core::String& site)
    {
        // Tested before the document is looked up, so a worker with an opaque origin is refused
        // even when its document has a usable one.
        if (window.IsWorker() && window.workerState->origin == core::StringView("null"))
            return false;
        Page* page = OriginDocument(window);
        if (page == nullptr)
        {
            // A worker on a thread of its own: what its owner recorded when it started it.
            if (!window.IsWorker() || window.workerState->origin.IsEmpty())
                return false;
            origin = window.workerState->origin;
            // The site of the page's top-level document, which its databases are kept under too.
            const WorkerLink* link = StorageLinkOf(window);
            // The link's site wins when it is set, so these stores share the databases' partition;
            // otherwise the site recorded from the owner is used.
            site = link != nullptr && !link->databaseSite.IsEmpty() ? link->databaseSite : window.workerState->ownerSite;
            return true;
        }
        URL url;
        // A document sandboxed away from its origin is refused even if its address would parse to
        // an ordinary one.
        if (page->IsSandboxed(SandboxOrigin) || !URL::Parse(page->OriginAddress().View(), nullptr, &url))
            return false;
        // File documents get one fixed origin instead of a serialized one, so two files in
        // different folders share the same origin part.
        origin = url.scheme == core::StringView("file") ? core::String("file://") : SerializeWindowOrigin(window);
        if (origin.IsEmpty() || origin == core::StringView("null"))
            return false;
        // Taken from the top page, not from the window's own: one frame embedded under two
        // different sites gets two keys, and so separate data.
        site = SiteOfURLString(page->TopPage()->DocumentURL().View());
        return true;
    }

    // Undecided and denied both give false, and so does a window without an origin document. It
    // never prompts.
    bool PersistenceGranted(ScriptWindow& window)
    {
        Page* page = OriginDocument(window);
        return page != nullptr && page->QueryPermission("persistent-storage") == PermissionAnswer::Granted;
    }

    // Climbs from a nested worker through its owners and returns the nearest link; a document's
    // window ends the walk with null. The pointer is borrowed from the worker state that holds it.
    const WorkerLink* StorageLinkOf(ScriptWindow& window) noexcept
    {
        const ScriptWindow* at = &window;
        // The cap bounds the walk: at most 64 workers are examined, the given one included.
        for (int32_t steps = 0; at != nullptr && at->IsWorker() && steps < 64; ++steps)
        {
            if (at->workerState->link)
                return at->workerState->link.Get();
            at = at->workerState->owner;
        }
        return nullptr;
    }

    // Works out the key first, then the store that goes with it. The store is set only on success,
    // though the key may be filled even when the result is false.
    bool GetFileSystemKey(ScriptWindow& window, storage::FileSystemShed*& store, storage::StorageKey& key)
    {
        if (!GlobalStorageKey(window, key.origin, key.site))
            return false;
        if (Page* page = OriginDocument(window))
        {
            store = &page->FileSystemStore();
            return true;
        }
        const WorkerLink* link = StorageLinkOf(window);
        if (link == nullptr || link->fileSystem == nullptr)
            return false;
        store = link->fileSystem;
        return true;
    }

    void InstallStorageManager(javascript::Runtime* runtime, ScriptWindow& window, bool persist)
    {
        using namespace storage_manager_impl;
        javascript::Object* prototype = InterfacePrototype(window, StorageManagerInterfaceId);
        if (prototype == nullptr)
            return;
        // Without the flag the method is absent, so script can detect that by testing for it;
        // persisted() is still there to report the state.
        if (persist)
            DefineMethod(runtime, prototype, "persist", &StorageManagerAnswer<1>, 0);
        DefineMethod(runtime, prototype, "persisted", &StorageManagerAnswer<0>, 0);
        DefineMethod(runtime, prototype, "estimate", &StorageManagerAnswer<2>, 0);
        DefineMethod(runtime, prototype, "getDirectory", &StorageManagerGetDirectory, 0);
    }

    // Makes a new object on each call and keeps none, so a caller that needs a stable identity
    // must hold on to it. Without the prototype it returns an empty Value.
    javascript::Value NewStorageManagerObject(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace storage_manager_impl;
        javascript::Object* prototype = InterfacePrototype(window, StorageManagerInterfaceId);
        if (prototype == nullptr)
            return javascript::Value();
        return javascript::Value::FromCell(
            runtime->GetHeap().NewCell<RealmBoundObject>(runtime, prototype, &StorageManagerTag, "StorageManager"));
    }
}
