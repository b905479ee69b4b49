#pragma once

// The origin-private file system for scripts: navigator.storage (StorageManager with persist,
// persisted, estimate and getDirectory), FileSystemHandle with its file and directory kinds,
// sync access handles (workers only), the engine files behind writable streams, and directory
// iteration. A handle is only a name (store, storage key, kind, path) that every operation looks
// up again in the browser::storage::FileSystemShed; nothing is held open by a handle.
//
// Promise-returning members never throw: a wrong receiver, a failed conversion or a store refusal
// rejects the promise, and the store work runs in a later task of the calling global. The sync
// access handle's own members are synchronous and throw. Everything runs on the thread of the
// calling global; the store takes its own lock. Allocation raises core::OutOfMemory.

#include "browser/storage/FileSystemShed.h"
#include "core/String.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    struct CallContext;
    class Runtime;
}

namespace browser::scripting
{
    struct ScriptWindow;
    class WorkerLink;

    // The StorageManager members ("persist" only when persist is set: windows) and the global's
    // StorageManager object for its navigator's storage slot (undefined without the prototype).
    void InstallStorageManager(javascript::Runtime* runtime, ScriptWindow& window, bool persist);
    javascript::Value NewStorageManagerObject(javascript::Runtime* runtime, ScriptWindow& window);

    // The storage key of a window or worker: the origin ("file://" for file: documents) and the
    // top-level site; false for an opaque origin, a document whose URL does not parse, or a global
    // without a page.
    bool GlobalStorageKey(ScriptWindow& window, core::String& origin, core::String& site);
    // Whether the global's page holds the "persistent-storage" permission.
    bool PersistenceGranted(ScriptWindow& window);
    // The link of the worker on a thread of its own at the root of the global's chain of workers,
    // through which it reaches its page's stores; null for windows and workers in their owner's
    // engine.
    const WorkerLink* StorageLinkOf(ScriptWindow& window) noexcept;
    // The page's file-system store (a parallel worker's through its link) and the key (site,
    // origin); false when GlobalStorageKey fails or there is no store.
    bool GetFileSystemKey(ScriptWindow& window, storage::FileSystemShed*& store, storage::StorageKey& key);

    // The FileSystemHandle, FileSystemFileHandle, FileSystemDirectoryHandle, iterator and
    // FileSystemSyncAccessHandle members (createSyncAccessHandle only in workers).
    void DefineFileSystemAccess(javascript::Runtime* runtime, ScriptWindow& window, bool worker);
    // A new handle of the kind (0 file, 1 directory) for the path in the store under the key.
    javascript::Value MakeFileSystemHandle(javascript::Runtime* runtime, ScriptWindow& window,
                                           storage::FileSystemShed* store, const storage::StorageKey& key,
                                           uint8_t kind, storage::FileSystemPath&& path);

    // For the message cloner: the handle's copy for the receiving window (the runtime's current
    // window when null), naming the same entry of that window's store. False, out untouched, for a
    // value that is no handle; throws DataCloneError "An object of {name} could not be cloned." when
    // the receiving window has no file system or another storage key.
    bool CloneFileSystemHandle(javascript::Runtime* runtime, ScriptWindow* receiving, const javascript::Value& value,
                               javascript::Value& out);

    // For the storage form of a clone: the kind and path of a handle (false for a value that is no
    // handle), and a handle of that kind and path in the current global's own file system, which
    // IndexedDB records of the same storage key name (false when the global has none).
    bool ViewFileSystemHandle(const javascript::Value& value, uint8_t& kind, const storage::FileSystemPath*& path);
    bool MakeStoredFileSystemHandle(javascript::Runtime* runtime, uint8_t kind, storage::FileSystemPath&& path,
                                    javascript::Value& out);

    // The natives of the streams script's FileSystemWritableFileStream over an engine file.
    void WriteEngineFileNative(javascript::Value* out, javascript::CallContext* context);
    void TruncateEngineFileNative(javascript::Value* out, javascript::CallContext* context);
    void CloseEngineFileNative(javascript::Value* out, javascript::CallContext* context);
}
