#include "browser/Page.h"

#include "browser/storage/CacheStorage.h" // ---- cache API
#include "browser/storage/DatabaseShed.h"
#include "browser/storage/FileSystemShed.h"

namespace browser
{
    namespace
    {
        // The local storage of pages that no tab gave one: memory only, for the whole process.
        storage::StorageShed& ProcessLocalStorage()
        {
            static storage::StorageShed shed(storage::StorageShed::MemoryOnlyTotalQuota);
            return shed;
        }

        struct ProcessDatabaseShed
        {
            ProcessDatabaseShed() { shed.LiveInMemoryOnly(); }
            storage::DatabaseShed shed;
        };

        // The databases of pages that no tab gave a shed: memory only, for the whole process.
        storage::DatabaseShed& ProcessDatabases()
        {
            static ProcessDatabaseShed held;
            return held.shed;
        }

        // The file systems of pages that no tab gave a store: memory only, for the whole process.
        storage::FileSystemShed& ProcessFileSystems()
        {
            static storage::FileSystemShed shed;
            return shed;
        }
    }

    storage::StorageShed& Page::LocalStorage()
    {
        Page* top = TopPage();
        return top->localStorageShed != nullptr ? *top->localStorageShed : ProcessLocalStorage();
    }

    storage::StorageShed& Page::SessionStorage()
    {
        Page* top = TopPage();
        if (top->sessionStorageShed != nullptr)
            return *top->sessionStorageShed;
        if (!top->ownSessionStorage)
            top->ownSessionStorage =
                core::Ptr<storage::StorageShed>(new storage::StorageShed(storage::StorageShed::MemoryOnlyTotalQuota));
        return *top->ownSessionStorage;
    }

    storage::DatabaseShed& Page::Databases()
    {
        Page* top = TopPage();
        return top->databaseShed != nullptr ? *top->databaseShed : ProcessDatabases();
    }

    // ---- cache API
    CacheStorage& Page::CacheStore()
    {
        Page* top = TopPage();
        if (top->cacheStore != nullptr)
            return *top->cacheStore;
        static CacheStorage processStore;
        return processStore;
    }
    // ---- end of cache API

    storage::FileSystemShed& Page::FileSystemStore()
    {
        Page* top = TopPage();
        return top->fileSystemShed != nullptr ? *top->fileSystemShed : ProcessFileSystems();
    }
}
