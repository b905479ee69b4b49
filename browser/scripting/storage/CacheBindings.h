#pragma once

// The Cache API for windows and workers: the global "caches" (one CacheStorage object per global)
// and the Cache objects its "open" gives, over the application's browser::CacheStorage (the top
// page's store, or a process-wide one that lives in memory for globals without a page).
//
// Every method returns a promise and never throws: receiver and argument checks, conversions,
// the access check (SecurityError for an opaque origin) and the store's refusals
// (InvalidStateError for duplicate requests, QuotaExceededError past the storage key's quota)
// become rejections. "put", "add" and "addAll" store nothing until every fetch and body read of the
// call has finished, and nothing at all when one fails. The getter throws TypeError "Illegal
// invocation" for a receiver that is no global. Allocation raises core::OutOfMemory. The thread of
// the global's agent; the store locks itself and no script runs while it is locked.

namespace javascript
{
    class Runtime;
}

namespace browser
{
    class CacheStorage;
    class Page;
}

namespace browser::scripting
{
    struct ScriptWindow;

    // The store a page's globals use: the top page's, else the process-wide one.
    CacheStorage& CacheStoreOfPage(Page* page);

    // The Cache and CacheStorage members and the global's "caches" getter; for a worker that is
    // not a secure context the three names are removed again (a window's set-up does that itself).
    void InstallCacheInterfaces(javascript::Runtime* runtime, ScriptWindow& window);
}
