#pragma once

// The IndexedDB bindings: script values as IndexedDB keys and back, key paths evaluated on values
// and keys injected into them, key ranges from values, and the IDBKeyRange interface.
//
// Conversions report invalid keys by their result (0 a key, 1 invalid, 2 no key type); only
// ValueToKeyOrThrow and ValueToKeyRange throw, the "DataError" DOMException with the binding's
// messages. Script exceptions of getters, proxies and ToNumber pass to the caller, except inside
// the element loop of ValueToMultiEntryKey, which skips such elements. Arrays are walked without
// recursion and nest at most storage::MaxKeyNesting deep; deeper ones are invalid keys.

#include "browser/storage/DatabaseKey.h"
#include "core/Array.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    class Runtime;
}

namespace browser::dom
{
    class Node;
}

namespace browser::storage
{
    class DatabaseShed;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;

    // The Array objects met so far in one conversion; a second meeting makes the key invalid.
    using KeySeenList = core::Array<javascript::CellRef>;

    uint8_t ValueToKey(javascript::Runtime* runtime, const javascript::Value& value, storage::DatabaseKey& out,
                       KeySeenList& seen);
    // The key of a multiEntry index: an Array gives the array of its distinct valid elements.
    uint8_t ValueToMultiEntryKey(javascript::Runtime* runtime, const javascript::Value& value, storage::DatabaseKey& out);
    javascript::Value KeyToValue(javascript::Runtime* runtime, const storage::DatabaseKey& key);
    storage::DatabaseKey ValueToKeyOrThrow(javascript::Runtime* runtime, const javascript::Value& value,
                                           core::StringView operation, core::StringView interfaceName);

    storage::KeyPath ValueToKeyPath(javascript::Runtime* runtime, const javascript::Value& value);
    javascript::Value KeyPathToValue(javascript::Runtime* runtime, const storage::KeyPath& path);
    // False when the path gives no value.
    bool EvaluateKeyPathString(javascript::Runtime* runtime, const javascript::Value& value, const storage::DatabaseText& path,
                               javascript::Value& out);
    bool EvaluateKeyPath(javascript::Runtime* runtime, const javascript::Value& value, const storage::KeyPath& path,
                         javascript::Value& out);
    // 0 with the key, 1 when the path gives no value, 2 when the value there is no valid key.
    uint8_t ExtractKey(javascript::Runtime* runtime, const javascript::Value& value, const storage::KeyPath& path,
                       bool multiEntry, storage::DatabaseKey& out);
    bool CanInjectKey(javascript::Runtime* runtime, const javascript::Value& value, const storage::DatabaseText& path);
    void InjectKey(javascript::Runtime* runtime, const javascript::Value& value, const storage::DatabaseKey& key,
                   const storage::DatabaseText& path);
    // An IDBKeyRange's range, the unbounded range for undefined or null (unless nullDisallowed), or
    // the range of one key.
    void ValueToKeyRange(javascript::Runtime* runtime, storage::KeyRange& out, const javascript::Value& value,
                         bool nullDisallowed, core::StringView operation, core::StringView interfaceName);
    javascript::Value NewScriptString(const storage::DatabaseText& text);

    // Whether the value is an IDBKeyRange (of any window); its range.
    const storage::KeyRange* KeyRangeOf(const javascript::Value& value) noexcept;
    javascript::Value NewKeyRangeObject(javascript::Runtime* runtime, storage::KeyRange&& range);

    // A DOMStringList of the names, sorted by code units; it takes the list over.
    javascript::Value MakeStringList(javascript::Runtime* runtime, core::Array<storage::DatabaseText>&& names);

    // The IndexedDB members on a window's or worker's prototypes and interface objects, and the
    // global's "indexedDB".
    void InstallIndexedDB(javascript::Runtime* runtime, ScriptWindow& window);

    // The IndexedDB side of one script engine: its open and delete requests not yet answered, its
    // connections and its unfinished transactions. Everything runs on the engine's thread; the
    // shared shed is touched only under its lock, in sections that run no script. Engines never
    // call each other: each looks at the shed's records in its own turns (and, while it waits on
    // others, again after a short delay). Events fire from tasks of the engine, never from inside
    // the call that caused them. Script exceptions of listeners are reported by the dispatch;
    // nothing here throws but core::OutOfMemory.
    class IndexedDB
    {
    public:
        explicit IndexedDB(ScriptEngine& owner) noexcept;
        ~IndexedDB();
        IndexedDB(const IndexedDB&) = delete;
        IndexedDB& operator=(const IndexedDB&) = delete;

        // Queues the work task on the engine's first window unless one is queued or there is
        // nothing to do.
        void ScheduleWork();
        // One pass: version-change notices, reaped connections, open requests, transactions.
        void DoWork();
        // The window went: its open requests vanish and its connections close without events.
        void ForgetWindow(ScriptWindow& window);

        // Counted references to the script objects, oldest first.
        core::Array<javascript::CellRef> openRequests;
        core::Array<javascript::CellRef> connections;
        core::Array<javascript::CellRef> transactions;
        ScriptEngine& engine;
        // Set by the first open, deleteDatabase or databases call; not owned.
        storage::DatabaseShed* store = nullptr;
        ScriptWindow* workWindow = nullptr;
        bool workQueued = false;
        bool retryQueued = false;
        bool deactivatePending = false;
    };

    // The engine's state, made on first use.
    IndexedDB& IndexedDBOf(ScriptEngine& engine);
    // The engine's hooks: after each microtask checkpoint (transactions made since go inactive),
    // at the start of each event-loop turn, when a window goes, and before the runtime goes (the
    // shed forgets the engine: its transactions roll back).
    void IndexedDBAfterCheckpoint(ScriptEngine& engine);
    void IndexedDBTurn(ScriptEngine& engine);
    void ForgetIndexedDBWindow(ScriptEngine& engine, ScriptWindow& window);
    // A subtree just left its tree: the windows of frames whose owner elements it holds lose their
    // connections and roll back their transactions at once, as when they go, although their pages
    // stay until the next update. Nothing is walked while no connection or open is pending.
    void IndexedDBFramesRemoved(ScriptEngine& engine, dom::Node* removed);
    void DropIndexedDB(ScriptEngine& engine);
}
