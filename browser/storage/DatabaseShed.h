#pragma once

// browser::storage::DatabaseShed: the IndexedDB databases of every origin of the process, with the
// cross-engine records that connections need between them: open and delete requests not yet
// answered, open connections and running transactions of every script engine.
//
// Transactions change the stored databases in place and log how to undo each change; an upgrade
// keeps a snapshot instead. Between two steps the stored databases therefore hold the committed
// state plus the running transactions' effects, and Serialize writes the committed state alone.
//
// Every operation expects the caller to hold `lock` exclusively, except Save and Load, which take
// it themselves. Nothing fails except by core::OutOfMemory; Save answers false when the file could
// not be written (savedCount stays behind), Load false for a file that cannot be read or is no
// database file (the shed unchanged); damage in one passes over the records it is in.
//
// "IndexedDB.dat": the line "IndexedDB 2\n", then origin records (the byte 1, site and origin as
// UTF-8 strings, the database count and the databases), each framed by its length and CRC-32 so
// that a changed byte is damage, then the end record (StoreFile.h's checked records). Integers are
// unsigned little-endian; strings carry a 4-byte count of bytes (UTF-8) or units (UTF-16). A
// version 1 file ("IndexedDB 1\n", the same records unframed, then the byte 0) still loads; a
// tree that reads only version 1 leaves a version 2 file alone as one it cannot read.

#include "browser/net/StoreJournal.h"
#include "browser/storage/IndexedDbEngine.h"
#include "browser/storage/StorageShed.h"
#include "core/Array.h"
#include "core/Lock.h"
#include "core/Optional.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace core
{
    class PathName;
}

namespace browser::scripting
{
    class ScriptEngine;
}

namespace browser::storage
{
    struct OriginDatabases
    {
        core::String site;
        core::String origin;
        core::Array<core::Ptr<Database>> databases;
    };

    // One open or delete request of any engine, not yet answered.
    struct PendingOpen
    {
        uint64_t id = 0;
        core::String keyText;
        DatabaseText name;
        scripting::ScriptEngine* engine = nullptr;
    };

    struct StoreConnection
    {
        uint64_t id = 0;
        uint64_t databaseId = 0;
        scripting::ScriptEngine* engine = nullptr;
        uint8_t closePending = 0;
        uint8_t noticePending = 0;
        uint64_t oldVersion = 0;
        core::Optional<uint64_t> newVersion;
    };

    struct StoreTransaction
    {
        enum Mode : uint8_t
        {
            ReadOnly = 0,
            ReadWrite = 1,
            VersionChange = 2,
        };

        uint64_t id = 0;
        uint64_t databaseId = 0;
        uint64_t connectionId = 0;
        scripting::ScriptEngine* engine = nullptr;
        uint8_t mode = ReadOnly;
        core::Array<uint64_t> scope;
        uint8_t started = 0;
        UndoLog undo;
        core::Ptr<Database> snapshot;
    };

    class DatabaseShed
    {
    public:
        static constexpr uint64_t DefaultQuota = 268435456;
        // One site cannot multiply its room by spreading over many origins of its own, and the
        // whole shed (held in memory and written whole to its file) stays bounded.
        static constexpr uint64_t DefaultSiteQuota = 2 * DefaultQuota;
        static constexpr uint64_t DefaultTotalQuota = 8 * DefaultQuota;
        // A shed that lives in memory only (a private run's, the process-wide one of pages without
        // a tab) gets room sized for memory.
        static constexpr uint64_t MemoryOnlyQuota = DefaultQuota / 4;
        static constexpr uint64_t MemoryOnlyTotalQuota = DefaultQuota;

        DatabaseShed()
        {
            journal.ReportTo(&writeHealth);
            // A commit is on disk before "complete", or aborts.
            journal.RefusesWhatItCannotWrite();
        }
        // Takes the memory-only quotas.
        void LiveInMemoryOnly() noexcept
        {
            quota = MemoryOnlyQuota;
            siteQuota = MemoryOnlyQuota;
            totalQuota = MemoryOnlyTotalQuota;
        }
        DatabaseShed(const DatabaseShed&) = delete;
        DatabaseShed& operator=(const DatabaseShed&) = delete;

        OriginDatabases& FindOrAddOrigin(const StorageKey& key);
        // Names compare by code units.
        Database* FindDatabase(const StorageKey& key, const char16_t* name, uint64_t length);
        Database& AddDatabase(const StorageKey& key, const char16_t* name, uint64_t length);
        // Puts the database in place of the stored one with its id; without one it is dropped.
        void ReplaceDatabase(core::Ptr<Database> database);
        void ListDatabases(const StorageKey& key, core::Array<Database*>& out);
        // Every Database with that id, over all keys; null when gone.
        Database* FindDatabaseById(uint64_t id);
        // Takes the database out of its key's list and destroys it, once the change log took the
        // deletion: false, and the database kept, when the log refused it (the journal's
        // LastFailureCode says why), so that a deletion said done is on disk.
        bool RemoveDatabase(uint64_t id);
        uint64_t EstimateUsage(const StorageKey& key);
        // Whether the database's StorageKey, its site and the whole shed have room for that many
        // more record bytes: the byte totals of the stores are summed anew, and a record that a put
        // would replace still counts in full.
        bool HasRoom(uint64_t databaseId, uint64_t addedBytes);

        uint64_t AddPendingOpen(const StorageKey& key, const char16_t* name, uint64_t length, scripting::ScriptEngine* engine);
        StoreTransaction& AddTransaction(uint64_t databaseId, uint64_t connectionId, scripting::ScriptEngine* engine,
                                         uint8_t mode, core::Array<uint64_t>&& scope);
        // Rolls back and removes the engine's transactions, then its connections and pending opens.
        void ForgetEngine(scripting::ScriptEngine* engine);

        bool Save(const core::PathName& path);
        bool Load(const core::PathName& path);
        // After Load: replays the change log beside the file; from then on LogCommit and
        // RemoveDatabase log what they change, and Save empties the log. Takes the lock. False when
        // the log could not be opened: the shed then reaches the disk only with its full saves.
        bool OpenJournal(const core::PathName& path);
        // Logs what the transaction changed, as it commits (before its "complete" event): for an
        // upgrade the whole database, else each record it wrote or removed and the key generators
        // it moved. The transaction is still in `transactions`. False when the log is open and its
        // record could not be written (journal.LastFailureCode() says why): the transaction must
        // then fail rather than complete.
        bool LogCommit(const StoreTransaction& transaction);
        // Applies one logged change; false for a record it cannot read. The caller holds the lock.
        bool ApplyJournalRecord(const uint8_t* bytes, uint64_t count);
        // The committed state in the file's form.
        void Serialize(core::Array<uint8_t>& out);
        // Fills the shed from a file's bytes; false (the shed unchanged) for bytes that are not a
        // database file. A storage key's record that is damaged (it does not read whole, or holds
        // what no writer writes, as zeros do) is dropped and reading goes on at the next whole
        // one; damagedOnLoad counts them. Load does the same for a file, which it then also keeps
        // as a copy beside it (damagedCopy).
        bool LoadBytes(const uint8_t* bytes, uint64_t count);

        uint64_t ChangeCounter();
        uint64_t SavedCounter();
        // Whether a database of that origin is kept (its data that a failed save leaves unsaved).
        bool HoldsOrigin(core::StringView origin);

        uint64_t quota = DefaultQuota;
        uint64_t siteQuota = DefaultSiteQuota;
        uint64_t totalQuota = DefaultTotalQuota;
        core::SRWLock lock;
        core::Array<core::String> originNames;
        core::Array<OriginDatabases> origins;
        core::Array<PendingOpen> pendingOpens;
        core::Array<core::Ptr<StoreConnection>> connections;
        core::Array<core::Ptr<StoreTransaction>> transactions;
        uint64_t nextId = 1;
        uint64_t changeCount = 0;
        uint64_t savedCount = 0;
        // The failed writes of the file and its log, for the application to tell.
        StoreWriteHealth writeHealth{"databases"};
        // Closed for sheds that live in memory only.
        StoreJournal journal;
        uint64_t damagedOnLoad = 0;
        core::Optional<core::PathName> damagedCopy;

    private:
        // The origin entry that holds the database, or null.
        const OriginDatabases* OwnerOf(uint64_t databaseId) const;

        // While the log is read back its own changes are not logged again.
        bool m_replaying = false;
        int64_t FindOrigin(const StorageKey& key) const;
    };
}
