#pragma once

// Web Storage for windows: localStorage and sessionStorage, the Storage objects they return (views
// of one area of the page's local or session shed, with named properties), and the "storage"
// events that the other windows of the same engine viewing the same area receive.
//
// Failures are script exceptions: TypeError "Illegal invocation" for a wrong receiver, the argument
// count message, DOMException "QuotaExceededError" when an item does not fit and "SecurityError"
// for a window whose document has no origin to store under; ToString's exceptions pass through
// before the store is touched. Allocation raises core::OutOfMemory. The thread of the window's
// agent only; the sheds lock themselves.

#include "browser/storage/StorageShed.h"

namespace javascript
{
    struct CallContext;
    class Object;
    class Runtime;
    class Value;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;

    // The shed and StorageKey of the window's local (session false) or session storage; false when
    // its document's origin is opaque or its URL does not parse.
    bool WindowStorageKey(ScriptWindow& window, bool session, storage::StorageShed*& shed, storage::StorageKey& key);

    // The StorageEvent interface object's behaviour.
    void ConstructStorageEvent(javascript::Value* out, javascript::CallContext* context);

    // The Storage members, the window's localStorage and sessionStorage getters and the
    // StorageEvent members, in the window's realm.
    void InstallStorageBindings(ScriptEngine& engine, javascript::Runtime* runtime, ScriptWindow& window);

    // Storage events never cross engines: nothing to deliver.
    void DeliverOtherEngineChanges(ScriptEngine& engine) noexcept;

    // For a window that is not a secure context: deletes "caches", "CacheStorage" and "Cache" from
    // its global object (results ignored).
    void RemoveCacheStorageMembers(javascript::Runtime* runtime, javascript::Object* global);
}
