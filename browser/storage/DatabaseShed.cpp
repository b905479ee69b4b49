#include "browser/storage/DatabaseShed.h"

#include "browser/net/StoreFile.h"
#include "core/CRC.h"
#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/PathName.h"

#include <cstring>

namespace browser::storage
{
    namespace database_file
    {
        constexpr char DatabaseFileHeader[] = "IndexedDB 2\n";
        // The first version's header: its origin records are not framed, and a byte 0 ends them.
        constexpr char UncheckedDatabaseFileHeader[] = "IndexedDB 1\n";

        // The kinds of change-log records: the byte, site and origin, then the database's name,
        // or the whole database as the file writes it.
        constexpr uint8_t JournalWhole = 1;
        constexpr uint8_t JournalDeleted = 2;
        constexpr uint8_t JournalRecords = 3;
        constexpr uint64_t DatabaseFileHeaderLength = 12;

        bool SameDatabaseName(const DatabaseText& text, const char16_t* units, uint64_t length) noexcept
        {
            return text.Count() == length && (length == 0 || std::memcmp(text.Data(), units, length * 2) == 0);
        }

        void PutDatabaseUint32(core::Array<uint8_t>& out, uint64_t value)
        {
            for (int i = 0; i < 4; ++i)
                out.PushBack(static_cast<uint8_t>(value >> (8 * i)));
        }

        void PutDatabaseBytes(core::Array<uint8_t>& out, const uint8_t* bytes, uint64_t count)
        {
            PutDatabaseUint32(out, count);
            out.InsertRange(out.end(), bytes, bytes + count);
        }

        void PutDatabaseText(core::Array<uint8_t>& out, const DatabaseText& text)
        {
            PutDatabaseUint32(out, text.Count());
            for (char16_t unit : text)
            {
                out.PushBack(static_cast<uint8_t>(unit & 0xFF));
                out.PushBack(static_cast<uint8_t>(unit >> 8));
            }
        }

        // A reader that, after its first error, yields nothing more. Over a file it holds a window of
        // the file rather than the whole: a store of millions of records would otherwise be read
        // into fresh memory as large as the file, only to be copied out record by record. A span it
        // gives stays valid until the next read.
        struct DatabaseFileReader
        {
            static constexpr uint64_t WindowBytes = 256 * 1024;

            const uint8_t* data;
            uint64_t count;
            uint64_t at = 0;
            bool failed = false;
            // The failure was a read past the end (a cut, or a damaged length).
            bool pastEnd = false;
            core::Stream* source = nullptr;
            uint64_t sourceLeft = 0;
            core::Array<uint8_t> window = {};

            // The bytes not yet read, in the window and in the file behind it.
            uint64_t Remaining() const noexcept { return count - at + sourceLeft; }

            bool Has(uint64_t n)
            {
                if (!failed && count - at >= n)
                    return true;
                if (failed || n > Remaining())
                {
                    pastEnd = pastEnd || (!failed && n > Remaining());
                    failed = true;
                    return false;
                }
                Refill(n);
                return true;
            }

            // Keeps the unread bytes and reads on to a full window (or to n bytes, when more).
            void Refill(uint64_t n)
            {
                const uint64_t kept = count - at;
                uint64_t size = n > WindowBytes ? n : WindowBytes;
                if (size > kept + sourceLeft)
                    size = kept + sourceLeft;
                if (window.Count() < size)
                {
                    core::Array<uint8_t> larger;
                    larger.Resize(size);
                    if (kept != 0)
                        std::memcpy(larger.Data(), data + at, kept);
                    window = std::move(larger);
                }
                else if (kept != 0)
                    std::memmove(window.Data(), data + at, kept);
                source->ReadExact(window.Data() + kept, size - kept);
                sourceLeft -= size - kept;
                data = window.Data();
                count = size;
                at = 0;
            }

            uint64_t Uint(int bytes)
            {
                if (!Has(static_cast<uint64_t>(bytes)))
                    return 0;
                uint64_t value = 0;
                for (int i = 0; i < bytes; ++i)
                    value |= uint64_t{data[at + static_cast<uint64_t>(i)]} << (8 * i);
                at += static_cast<uint64_t>(bytes);
                return value;
            }

            const uint8_t* Span(uint64_t n)
            {
                if (!Has(n))
                    return nullptr;
                const uint8_t* p = data + at;
                at += n;
                return p;
            }

            core::String UTF8()
            {
                const uint64_t n = Uint(4);
                const uint8_t* p = Span(n);
                if (p == nullptr)
                    return core::String();
                return core::String(core::StringView::FromPointerAndLength(reinterpret_cast<const char*>(p), n));
            }

            DatabaseText UTF16()
            {
                DatabaseText text;
                const uint64_t n = Uint(4);
                if (n > Remaining() / 2)
                {
                    pastEnd = pastEnd || !failed;
                    failed = true;
                    return text;
                }
                const uint8_t* p = Span(2 * n);
                if (p == nullptr)
                    return text;
                text.Reserve(n);
                for (uint64_t i = 0; i < n; ++i)
                    text.PushBack(static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
                return text;
            }

            core::Array<uint8_t> ByteString()
            {
                const uint64_t n = Uint(4);
                const uint8_t* p = Span(n);
                if (p == nullptr)
                    return core::Array<uint8_t>();
                return core::Array<uint8_t>(p, n);
            }
        };
    }

    // ---- pieces of the file

    namespace database_file
    {
        void WriteUint64(core::Array<uint8_t>& out, uint64_t value)
        {
            for (int i = 0; i < 8; ++i)
                out.PushBack(static_cast<uint8_t>(value >> (8 * i)));
        }

        void WriteKeyPath(core::Array<uint8_t>& out, const KeyPath& path)
        {
            out.PushBack(path.kind);
            const uint64_t n = path.kind == KeyPath::None ? 0 : path.strings.Count();
            PutDatabaseUint32(out, n);
            for (uint64_t i = 0; i < n; ++i)
                PutDatabaseText(out, path.strings[i]);
        }

        // Key, value and index keys, as the file and the change log hold a record.
        void WriteRecord(core::Array<uint8_t>& out, const Record& record)
        {
            PutDatabaseBytes(out, record.primaryKey.Data(), record.primaryKey.Count());
            PutDatabaseBytes(out, record.value.Data(), record.value.Count());
            PutDatabaseUint32(out, record.indexKeys.Count());
            for (const RecordIndexKey& pair : record.indexKeys)
            {
                WriteUint64(out, pair.indexId);
                PutDatabaseBytes(out, pair.key.Data(), pair.key.Count());
            }
        }

        void WriteDatabase(core::Array<uint8_t>& out, const Database& database)
        {
            PutDatabaseText(out, database.name);
            WriteUint64(out, database.version);
            WriteUint64(out, database.nextId);
            PutDatabaseUint32(out, database.stores.Count());
            for (const core::Ptr<ObjectStore>& store : database.stores)
            {
                WriteUint64(out, store->id);
                PutDatabaseText(out, store->name);
                WriteKeyPath(out, store->keyPath);
                out.PushBack(store->autoIncrement ? 1 : 0);
                WriteUint64(out, store->keyGenerator);
                PutDatabaseUint32(out, store->indexes.Count());
                for (const core::Ptr<Index>& index : store->indexes)
                {
                    WriteUint64(out, index->id);
                    PutDatabaseText(out, index->name);
                    WriteKeyPath(out, index->keyPath);
                    out.PushBack(index->unique ? 1 : 0);
                    out.PushBack(index->multiEntry ? 1 : 0);
                }
                WriteUint64(out, store->records.Count());
                for (TablePosition p = store->records.Begin(); !store->records.IsEnd(p); p = store->records.Next(p))
                    WriteRecord(out, store->records.At(p));
            }
        }

        KeyPath ReadKeyPath(DatabaseFileReader& in)
        {
            KeyPath path;
            const uint64_t kind = in.Uint(1);
            if (kind > 2)
            {
                in.failed = true;
                return path;
            }
            path.kind = static_cast<uint8_t>(kind);
            const uint64_t n = in.Uint(4);
            for (uint64_t i = 0; i < n && !in.failed; ++i)
                path.strings.PushBack(in.UTF16());
            return path;
        }

        DatabaseKey ReadEncodedKey(DatabaseFileReader& in)
        {
            const uint64_t n = in.Uint(4);
            const uint8_t* p = in.Span(n);
            if (p == nullptr || n == 0 || EncodedKeyLength(p, n) != n)
            {
                in.failed = true;
                return DatabaseKey();
            }
            return DatabaseKey::FromEncoded(p, n);
        }

        core::Ptr<Database> ReadDatabase(DatabaseFileReader& in)
        {
            core::Ptr<Database> database = core::MakePtr<Database>();
            database->name = in.UTF16();
            database->version = in.Uint(8);
            database->nextId = in.Uint(8);
            // Only databases above version 0 are written, and ids start at 1: a 0 is what zeros
            // over the file leave.
            if (database->version == 0 || database->nextId == 0)
                in.failed = true;
            const uint64_t storeCount = in.Uint(4);
            for (uint64_t s = 0; s < storeCount && !in.failed; ++s)
            {
                core::Ptr<ObjectStore> store = core::MakePtr<ObjectStore>();
                store->id = in.Uint(8);
                if (store->id == 0)
                    in.failed = true;
                store->name = in.UTF16();
                store->keyPath = ReadKeyPath(in);
                store->autoIncrement = in.Uint(1) != 0;
                store->keyGenerator = in.Uint(8);
                const uint64_t indexCount = in.Uint(4);
                for (uint64_t i = 0; i < indexCount && !in.failed; ++i)
                {
                    core::Ptr<Index> index = core::MakePtr<Index>();
                    index->id = in.Uint(8);
                    if (index->id == 0)
                        in.failed = true;
                    index->name = in.UTF16();
                    index->keyPath = ReadKeyPath(in);
                    index->unique = in.Uint(1) != 0;
                    index->multiEntry = in.Uint(1) != 0;
                    index->live = true;
                    store->indexes.PushBack(std::move(index));
                }
                const uint64_t recordCount = in.Uint(8);
                // A store whose description was cut is no store; one cut among its records keeps
                // those before the cut.
                if (in.failed)
                    break;
                for (uint64_t r = 0; r < recordCount && !in.failed; ++r)
                {
                    // Built from its key: a default key would be one more allocation per record.
                    Record record{ReadEncodedKey(in), in.ByteString(), {}};
                    const uint64_t pairs = in.Uint(4);
                    for (uint64_t k = 0; k < pairs && !in.failed; ++k)
                    {
                        RecordIndexKey pair;
                        pair.indexId = in.Uint(8);
                        pair.key = ReadEncodedKey(in);
                        record.indexKeys.PushBack(std::move(pair));
                    }
                    if (in.failed)
                        break;
                    // A repeated key replaces the earlier record; a unique clash drops this one.
                    store->PutRecord(std::move(record), false, nullptr);
                }
                database->stores.PushBack(std::move(store));
            }
            // A database cut before all its stores were described is kept by no one at its version:
            // opened at that version it would have no upgrade, and a transaction on a missing store
            // fails for good. Version 0 (which no whole database has) marks it for the cut's
            // reader to drop, so that the page's next open upgrades from nothing and builds it again.
            if (in.failed && database->stores.Count() < storeCount + (storeCount == 0 ? 1 : 0))
                database->version = 0;
            return database;
        }
    }

    using namespace database_file;

    // ---- the shed

    int64_t DatabaseShed::FindOrigin(const StorageKey& key) const
    {
        const core::String text = key.Text();
        for (uint64_t i = 0; i < originNames.Count(); ++i)
            if (originNames[i].View() == text.View())
                return static_cast<int64_t>(i);
        return -1;
    }

    OriginDatabases& DatabaseShed::FindOrAddOrigin(const StorageKey& key)
    {
        const int64_t at = FindOrigin(key);
        if (at >= 0)
            return origins[static_cast<uint64_t>(at)];
        originNames.PushBack(key.Text());
        OriginDatabases entry;
        entry.site = key.site;
        entry.origin = key.origin;
        return origins.PushBack(std::move(entry));
    }

    Database* DatabaseShed::FindDatabase(const StorageKey& key, const char16_t* name, uint64_t length)
    {
        const int64_t at = FindOrigin(key);
        if (at < 0)
            return nullptr;
        for (core::Ptr<Database>& database : origins[static_cast<uint64_t>(at)].databases)
            if (SameDatabaseName(database->name, name, length))
                return database.Get();
        return nullptr;
    }

    Database& DatabaseShed::AddDatabase(const StorageKey& key, const char16_t* name, uint64_t length)
    {
        OriginDatabases& entry = FindOrAddOrigin(key);
        core::Ptr<Database> database = core::MakePtr<Database>();
        database->id = nextId++;
        database->name = DatabaseText(name, length);
        Database& added = *database;
        entry.databases.PushBack(std::move(database));
        ++changeCount;
        return added;
    }

    void DatabaseShed::ReplaceDatabase(core::Ptr<Database> database)
    {
        for (OriginDatabases& entry : origins)
            for (core::Ptr<Database>& stored : entry.databases)
                if (stored->id == database->id)
                {
                    stored = std::move(database);
                    ++changeCount;
                    return;
                }
    }

    void DatabaseShed::ListDatabases(const StorageKey& key, core::Array<Database*>& out)
    {
        const int64_t at = FindOrigin(key);
        if (at < 0)
            return;
        for (core::Ptr<Database>& database : origins[static_cast<uint64_t>(at)].databases)
            out.PushBack(database.Get());
    }

    Database* DatabaseShed::FindDatabaseById(uint64_t id)
    {
        for (OriginDatabases& entry : origins)
            for (core::Ptr<Database>& stored : entry.databases)
                if (stored->id == id)
                    return stored.Get();
        return nullptr;
    }

    bool DatabaseShed::RemoveDatabase(uint64_t id)
    {
        for (OriginDatabases& entry : origins)
            for (uint64_t i = 0; i < entry.databases.Count(); ++i)
                if (entry.databases[i]->id == id)
                {
                    if (journal.IsKept() && !m_replaying)
                    {
                        core::Array<uint8_t> record;
                        record.PushBack(JournalDeleted);
                        PutDatabaseBytes(record, reinterpret_cast<const uint8_t*>(entry.site.Data()), entry.site.Length());
                        PutDatabaseBytes(record, reinterpret_cast<const uint8_t*>(entry.origin.Data()),
                                         entry.origin.Length());
                        PutDatabaseText(record, entry.databases[i]->name);
                        if (!journal.Append(record) && journal.LastAppendFailed())
                        {
                            // Refused, as a commit the log refuses: nothing of it waits for the next save.
                            journal.TakeBackFailedAppend();
                            return false;
                        }
                    }
                    entry.databases.RemoveAt(i);
                    ++changeCount;
                    return true;
                }
        return true;
    }

    uint64_t DatabaseShed::EstimateUsage(const StorageKey& key)
    {
        const int64_t at = FindOrigin(key);
        if (at < 0)
            return 0;
        uint64_t usage = 0;
        for (const core::Ptr<Database>& database : origins[static_cast<uint64_t>(at)].databases)
        {
            usage += 2 * database->name.Count();
            for (const core::Ptr<ObjectStore>& store : database->stores)
            {
                usage += store->byteTotal + 2 * store->name.Count();
                for (const core::Ptr<Index>& index : store->indexes)
                    usage += 2 * index->name.Count();
            }
        }
        return usage;
    }

    bool DatabaseShed::HasRoom(uint64_t databaseId, uint64_t addedBytes)
    {
        const auto sum = [](const OriginDatabases& entry) {
            uint64_t bytes = 0;
            for (const core::Ptr<Database>& database : entry.databases)
                for (const core::Ptr<ObjectStore>& store : database->stores)
                    bytes += store->byteTotal;
            return bytes;
        };
        const OriginDatabases* owner = nullptr;
        for (const OriginDatabases& entry : origins)
            for (const core::Ptr<Database>& database : entry.databases)
                if (database->id == databaseId)
                    owner = &entry;
        if (owner == nullptr)
            return true;
        uint64_t own = 0;
        uint64_t site = 0;
        uint64_t total = 0;
        for (const OriginDatabases& entry : origins)
        {
            const uint64_t bytes = sum(entry);
            total += bytes;
            if (&entry == owner)
                own = bytes;
            if (entry.site.View() == owner->site.View())
                site += bytes;
        }
        const auto fits = [addedBytes](uint64_t used, uint64_t cap) { return addedBytes <= cap && used <= cap - addedBytes; };
        return fits(own, quota) && fits(site, siteQuota) && fits(total, totalQuota);
    }

    uint64_t DatabaseShed::AddPendingOpen(const StorageKey& key, const char16_t* name, uint64_t length,
                                          scripting::ScriptEngine* engine)
    {
        PendingOpen open;
        open.id = nextId++;
        open.keyText = key.Text();
        open.name = DatabaseText(name, length);
        open.engine = engine;
        pendingOpens.PushBack(std::move(open));
        return pendingOpens[pendingOpens.Count() - 1].id;
    }

    StoreTransaction& DatabaseShed::AddTransaction(uint64_t databaseId, uint64_t connectionId, scripting::ScriptEngine* engine,
                                                   uint8_t mode, core::Array<uint64_t>&& scope)
    {
        core::Ptr<StoreTransaction> transaction = core::MakePtr<StoreTransaction>();
        transaction->id = nextId++;
        transaction->databaseId = databaseId;
        transaction->connectionId = connectionId;
        transaction->engine = engine;
        transaction->mode = mode;
        transaction->scope = std::move(scope);
        StoreTransaction& added = *transaction;
        transactions.PushBack(std::move(transaction));
        return added;
    }

    void DatabaseShed::ForgetEngine(scripting::ScriptEngine* engine)
    {
        for (uint64_t i = transactions.Count(); i-- > 0;)
        {
            StoreTransaction& transaction = *transactions[i];
            if (transaction.engine != engine)
                continue;
            if (transaction.mode == StoreTransaction::VersionChange && transaction.snapshot)
                ReplaceDatabase(std::move(transaction.snapshot));
            else if (!transaction.undo.IsEmpty())
            {
                if (Database* database = FindDatabaseById(transaction.databaseId))
                    database->Rollback(transaction.undo);
                ++changeCount;
            }
            transactions.RemoveAt(i);
        }
        for (uint64_t i = connections.Count(); i-- > 0;)
            if (connections[i]->engine == engine)
                connections.RemoveAt(i);
        for (uint64_t i = pendingOpens.Count(); i-- > 0;)
            if (pendingOpens[i].engine == engine)
                pendingOpens.RemoveAt(i);
    }

    // ---- the file

    void DatabaseShed::Serialize(core::Array<uint8_t>& out)
    {
        out.InsertRange(out.end(), reinterpret_cast<const uint8_t*>(DatabaseFileHeader),
                        reinterpret_cast<const uint8_t*>(DatabaseFileHeader) + DatabaseFileHeaderLength);
        core::Array<uint8_t> origin;
        for (const OriginDatabases& entry : origins)
        {
            core::Array<const Database*> written;
            core::Array<core::Ptr<Database>> copies;
            for (const core::Ptr<Database>& stored : entry.databases)
            {
                const Database* committed = stored.Get();
                core::Ptr<Database> copy;
                for (uint64_t i = transactions.Count(); i-- > 0;)
                {
                    const StoreTransaction& transaction = *transactions[i];
                    if (transaction.databaseId != stored->id)
                        continue;
                    if (transaction.mode == StoreTransaction::VersionChange)
                    {
                        committed = transaction.snapshot.Get();
                        break;
                    }
                    if (transaction.undo.IsEmpty())
                        continue;
                    if (!copy)
                        copy = stored->Clone();
                    copy->RollbackCopy(transaction.undo);
                    committed = copy.Get();
                }
                if (committed != nullptr && committed->version > 0)
                    written.PushBack(committed);
                if (copy)
                    copies.PushBack(std::move(copy));
            }
            if (written.IsEmpty())
                continue;
            origin.Clear();
            origin.PushBack(1);
            PutDatabaseBytes(origin, reinterpret_cast<const uint8_t*>(entry.site.Data()), entry.site.Length());
            PutDatabaseBytes(origin, reinterpret_cast<const uint8_t*>(entry.origin.Data()), entry.origin.Length());
            PutDatabaseUint32(origin, written.Count());
            for (const Database* database : written)
                WriteDatabase(origin, *database);
            AppendCheckedRecord(out, origin);
        }
        AppendCheckedEnd(out);
    }

    bool DatabaseShed::Save(const core::PathName& path)
    {
        // A change log that could not be read holds changes the file lacks, which its next start
        // replays over the file: nothing is written over either meanwhile.
        if (journal.IsUnread())
            return false;
        core::Array<uint8_t> bytes;
        uint64_t noted;
        StoreJournal::SaveMark logMark;
        {
            core::SRWLockGuard guard(&lock);
            noted = changeCount;
            logMark = journal.BeginSave();
            Serialize(bytes);
        }
        if (!SaveStoreFile(path, bytes.Data(), bytes.Count(), writeHealth))
            return false;
        core::SRWLockGuard guard(&lock);
        savedCount = noted;
        journal.EndSave(logMark);
        return true;
    }

    // ---- the change log

    bool DatabaseShed::HoldsOrigin(core::StringView origin)
    {
        core::SRWLockGuard guard(&lock);
        for (const OriginDatabases& entry : origins)
            if (!entry.databases.IsEmpty() && entry.origin.View() == origin)
                return true;
        return false;
    }

    const OriginDatabases* DatabaseShed::OwnerOf(uint64_t databaseId) const
    {
        for (const OriginDatabases& entry : origins)
            for (const core::Ptr<Database>& stored : entry.databases)
                if (stored->id == databaseId)
                    return &entry;
        return nullptr;
    }

    bool DatabaseShed::LogCommit(const StoreTransaction& transaction)
    {
        if (!journal.IsKept() || transaction.mode == StoreTransaction::ReadOnly)
            return true;
        if (transaction.mode != StoreTransaction::VersionChange && transaction.undo.IsEmpty())
            return true;
        const OriginDatabases* owner = OwnerOf(transaction.databaseId);
        Database* database = FindDatabaseById(transaction.databaseId);
        if (owner == nullptr || database == nullptr)
            return true;
        core::Array<uint8_t> record;
        record.PushBack(transaction.mode == StoreTransaction::VersionChange ? JournalWhole : JournalRecords);
        PutDatabaseBytes(record, reinterpret_cast<const uint8_t*>(owner->site.Data()), owner->site.Length());
        PutDatabaseBytes(record, reinterpret_cast<const uint8_t*>(owner->origin.Data()), owner->origin.Length());
        if (transaction.mode == StoreTransaction::VersionChange)
        {
            // No other transaction runs beside an upgrade, so the stored database is its result.
            WriteDatabase(record, *database);
            journal.Append(record);
            return !journal.LastAppendFailed();
        }
        PutDatabaseText(record, database->name);
        // Transactions whose scopes overlap never run at once, so what this one touched holds
        // its own writes alone. The count of changes goes in once they are written.
        const uint64_t countAt = record.Count();
        PutDatabaseUint32(record, 0);
        uint64_t changes = 0;
        const auto writeRecord = [&](const Record& now) {
            record.PushBack(1);
            WriteRecord(record, now);
        };
        // For each store, the appended run that starts lowest: the records past the key it follows
        // are all this transaction's, written once however many runs the log holds.
        core::Array<const UndoEntry*> lowestRuns;
        for (const UndoEntry& entry : transaction.undo.entries)
        {
            if (!entry.appendedRun)
                continue;
            bool seen = false;
            for (const UndoEntry*& lowest : lowestRuns)
                if (lowest->storeId == entry.storeId)
                {
                    seen = true;
                    if (!lowest->runFromStart && (entry.runFromStart || CompareKeys(entry.primaryKey, lowest->primaryKey) < 0))
                        lowest = &entry;
                }
            if (!seen)
                lowestRuns.PushBack(&entry);
        }
        // A record the store's lowest run will write is left to it, so that none is written twice.
        const auto writtenByRun = [&lowestRuns](uint64_t storeId, const DatabaseKey& key) {
            for (const UndoEntry* run : lowestRuns)
                if (run->storeId == storeId)
                    return run->RunHolds(key);
            return false;
        };
        for (const UndoEntry& entry : transaction.undo.entries)
        {
            if (entry.appendedRun)
                continue;
            ObjectStore* store = database->FindStore(entry.storeId);
            const Record* now = store != nullptr && !entry.generatorEntry ? store->Find(entry.primaryKey) : nullptr;
            if (now != nullptr && writtenByRun(entry.storeId, entry.primaryKey))
                continue;
            ++changes;
            WriteUint64(record, entry.storeId);
            if (entry.generatorEntry)
            {
                record.PushBack(2);
                WriteUint64(record, store != nullptr ? store->keyGenerator : entry.savedGenerator);
                continue;
            }
            if (now == nullptr)
            {
                record.PushBack(0);
                PutDatabaseBytes(record, entry.primaryKey.Data(), entry.primaryKey.Count());
                continue;
            }
            writeRecord(*now);
        }
        for (const UndoEntry* run : lowestRuns)
        {
            ObjectStore* store = database->FindStore(run->storeId);
            if (store == nullptr)
                continue;
            for (TablePosition p = run->runFromStart ? store->records.Begin() : store->UpperBound(run->primaryKey);
                 !store->records.IsEnd(p); p = store->records.Next(p))
            {
                ++changes;
                WriteUint64(record, run->storeId);
                writeRecord(store->records.At(p));
            }
        }
        for (int i = 0; i < 4; ++i)
            record[countAt + static_cast<uint64_t>(i)] = static_cast<uint8_t>(changes >> (8 * i));
        journal.Append(record);
        return !journal.LastAppendFailed();
    }

    bool DatabaseShed::ApplyJournalRecord(const uint8_t* bytes, uint64_t count)
    {
        DatabaseFileReader in{.data = bytes, .count = count};
        const uint64_t kind = in.Uint(1);
        StorageKey key;
        key.site = in.UTF8();
        key.origin = in.UTF8();
        if (in.failed || kind < JournalWhole || kind > JournalRecords)
            return false;
        if (kind == JournalWhole)
        {
            core::Ptr<Database> read = ReadDatabase(in);
            if (in.failed || in.at != count)
                return false;
            if (Database* stored = FindDatabase(key, read->name.Data(), read->name.Count()))
            {
                read->id = stored->id;
                ReplaceDatabase(std::move(read));
            }
            else
            {
                read->id = nextId++;
                FindOrAddOrigin(key).databases.PushBack(std::move(read));
                ++changeCount;
            }
            return true;
        }
        const DatabaseText name = in.UTF16();
        if (in.failed)
            return false;
        if (kind == JournalDeleted)
        {
            if (in.at != count)
                return false;
            if (Database* stored = FindDatabase(key, name.Data(), name.Count()))
                RemoveDatabase(stored->id);
            return true;
        }
        // Read whole first: a damaged record changes nothing.
        struct Change
        {
            uint64_t storeId = 0;
            uint8_t what = 0;
            uint64_t generator = 0;
            Record record;
        };
        core::Array<Change> changes;
        const uint64_t n = in.Uint(4);
        for (uint64_t i = 0; i < n && !in.failed; ++i)
        {
            Change change;
            change.storeId = in.Uint(8);
            change.what = static_cast<uint8_t>(in.Uint(1));
            if (change.what == 2)
                change.generator = in.Uint(8);
            else if (change.what <= 1)
            {
                change.record.primaryKey = ReadEncodedKey(in);
                if (change.what == 1)
                {
                    change.record.value = in.ByteString();
                    const uint64_t pairs = in.Uint(4);
                    for (uint64_t k = 0; k < pairs && !in.failed; ++k)
                    {
                        RecordIndexKey pair;
                        pair.indexId = in.Uint(8);
                        pair.key = ReadEncodedKey(in);
                        change.record.indexKeys.PushBack(std::move(pair));
                    }
                }
            }
            else
                in.failed = true;
            changes.PushBack(std::move(change));
        }
        if (in.failed || in.at != count)
            return false;
        Database* database = FindDatabase(key, name.Data(), name.Count());
        if (database == nullptr)
            return false;
        for (Change& change : changes)
        {
            ObjectStore* store = database->FindStore(change.storeId);
            if (store == nullptr || store->deleted)
                continue;
            if (change.what == 2)
                store->keyGenerator = change.generator;
            else if (change.what == 1)
                store->PutRecord(std::move(change.record), false, nullptr);
            else
                store->DeleteRange(KeyRange::Only(change.record.primaryKey), nullptr);
        }
        ++changeCount;
        return true;
    }

    bool DatabaseShed::OpenJournal(const core::PathName& path)
    {
        core::SRWLockGuard guard(&lock);
        m_replaying = true;
        const bool opened =
            journal.Open(path, [this](const uint8_t* bytes, uint64_t count) { ApplyJournalRecord(bytes, count); });
        m_replaying = false;
        return opened;
    }

    namespace database_file
    {
        // One origin's record, its marker first; false for one that does not read whole or holds
        // what no writer writes (the reader is then failed).
        bool ReadOrigin(DatabaseFileReader& in, OriginDatabases& entry)
        {
            if (in.Uint(1) != 1)
                in.failed = true;
            if (in.failed)
                return false;
            entry.site = in.UTF8();
            entry.origin = in.UTF8();
            const uint64_t databaseCount = in.Uint(4);
            // An origin is written only with a database: none is damage (zeros read as a record).
            if (databaseCount == 0)
                in.failed = true;
            for (uint64_t i = 0; i < databaseCount && !in.failed; ++i)
                entry.databases.PushBack(ReadDatabase(in));
            return !in.failed;
        }

        void InstallOrigins(DatabaseShed& shed, core::Array<OriginDatabases>&& parsed)
        {
            core::Array<core::String> names;
            for (const OriginDatabases& entry : parsed)
                names.PushBack(StorageKey{entry.site, entry.origin}.Text());
            shed.originNames = std::move(names);
            shed.origins = std::move(parsed);
            for (OriginDatabases& entry : shed.origins)
                for (core::Ptr<Database>& database : entry.databases)
                    database->id = shed.nextId++;
            shed.savedCount = shed.changeCount;
        }

        // Which header the file begins with: 2 for the checked records, 1 for the first version's, 0
        // for none.
        int DatabaseFileVersion(DatabaseFileReader& in)
        {
            const uint8_t* header = in.Span(DatabaseFileHeaderLength);
            if (header == nullptr)
                return 0;
            if (std::memcmp(header, DatabaseFileHeader, DatabaseFileHeaderLength) == 0)
                return 2;
            return std::memcmp(header, UncheckedDatabaseFileHeader, DatabaseFileHeaderLength) == 0 ? 1 : 0;
        }

        // One origin's record whose bytes are all it holds.
        bool ReadWholeOrigin(const uint8_t* bytes, uint64_t count, OriginDatabases& entry)
        {
            DatabaseFileReader record{.data = bytes, .count = count};
            return ReadOrigin(record, entry) && record.Remaining() == 0;
        }

        // Parses a whole file read in pieces; false (the shed unchanged) for one it cannot read whole,
        // header known says whether it is a database file at all.
        bool LoadDatabaseFile(DatabaseShed& shed, DatabaseFileReader& in, bool& headerKnown)
        {
            const int version = DatabaseFileVersion(in);
            headerKnown = version != 0;
            if (!headerKnown)
                return false;
            core::Array<OriginDatabases> parsed;
            const auto seen = [&parsed](const OriginDatabases& entry) {
                for (const OriginDatabases& earlier : parsed)
                    if (earlier.site == entry.site && earlier.origin == entry.origin)
                        return true;
                return false;
            };
            if (version == 2)
            {
                // Each record's checksum is read before its bytes are; a failed one sends the load to
                // the reading that passes over damage.
                for (;;)
                {
                    const uint64_t length = in.Uint(4);
                    const uint64_t sum = in.Uint(4);
                    const uint8_t* bytes = length == 0 || length > StoreJournal::MostRecordBytes ? nullptr : in.Span(length);
                    if (bytes == nullptr || core::CRC::Compute(bytes, length) != sum)
                        return false;
                    if (IsCheckedEnd(bytes, length))
                    {
                        if (in.Remaining() != 0)
                            return false;
                        break;
                    }
                    OriginDatabases entry;
                    if (!ReadWholeOrigin(bytes, length, entry) || seen(entry))
                        return false;
                    parsed.PushBack(std::move(entry));
                }
                InstallOrigins(shed, std::move(parsed));
                return true;
            }
            // The origins end at a zero marker, the file's last byte: any other marker, or bytes after
            // it, are damage (zeros read as the end would drop the origins after them, and the next
            // save would write them away).
            for (;;)
            {
                if (in.Remaining() == 1)
                {
                    if (in.Uint(1) != 0)
                        return false;
                    break;
                }
                OriginDatabases entry;
                if (!ReadOrigin(in, entry))
                    return false;
                // A key that comes twice is damage: read again with damage passed over.
                if (seen(entry))
                    return false;
                parsed.PushBack(std::move(entry));
            }
            InstallOrigins(shed, std::move(parsed));
            return true;
        }

        // Parses a file's bytes, passing over damage: a storage key's record that does not read
        // whole is dropped, and reading goes on at the next place where one that does begins,
        // followed by another or by the end. False (the shed unchanged) only for a file that is
        // not a database file.
        bool LoadDatabaseBytes(DatabaseShed& shed, const uint8_t* data, uint64_t count, uint64_t& damaged)
        {
            damaged = 0;
            DatabaseFileReader header{.data = data, .count = count};
            const int version = DatabaseFileVersion(header);
            if (version == 0)
            {
                // Cut inside its header (or empty): a file of the store's whose write was cut short,
                // damaged, with nothing to read.
                const core::StringView expected(DatabaseFileHeader, DatabaseFileHeader + DatabaseFileHeaderLength);
                const core::StringView first(UncheckedDatabaseFileHeader,
                                             UncheckedDatabaseFileHeader + DatabaseFileHeaderLength);
                if (ReadStoreFileStart(data, count, expected) != StoreFileStart::Cut &&
                    ReadStoreFileStart(data, count, first) != StoreFileStart::Cut)
                    return false;
                damaged = 1;
                InstallOrigins(shed, {});
                return true;
            }
            core::Array<OriginDatabases> parsed;
            // One record per storage key is written: a second (a damaged key that reads as another
            // origin's) is damage, and its databases are never merged into the other's.
            const auto add = [&](OriginDatabases&& entry) {
                for (const OriginDatabases& earlier : parsed)
                    if (earlier.site == entry.site && earlier.origin == entry.origin)
                    {
                        ++damaged;
                        return;
                    }
                parsed.PushBack(std::move(entry));
            };
            if (version == 2)
            {
                // A record whose bytes fail its checksum is damage, never a changed value.
                for (const core::Array<uint8_t>& record :
                     ReadCheckedRecords(data + DatabaseFileHeaderLength, count - DatabaseFileHeaderLength, damaged))
                {
                    OriginDatabases entry;
                    if (ReadWholeOrigin(record.Data(), record.Count(), entry))
                        add(std::move(entry));
                    else
                        ++damaged;
                }
                InstallOrigins(shed, std::move(parsed));
                return true;
            }
            // What the search past damage may read, so that a file of near-records costs no more
            // than a few passes over it.
            uint64_t searchBudget = 16 * count + (1u << 20);
            uint64_t at = DatabaseFileHeaderLength;
            const auto originAt = [&](uint64_t from, OriginDatabases& entry, uint64_t& used) {
                DatabaseFileReader in{.data = data + from, .count = count - from};
                const bool whole = ReadOrigin(in, entry);
                used = in.at;
                return whole;
            };
            for (;;)
            {
                if (at + 1 == count && data[at] == 0)
                    break;
                OriginDatabases entry;
                uint64_t used = 0;
                if (at < count && originAt(at, entry, used))
                {
                    add(std::move(entry));
                    at += used;
                    continue;
                }
                ++damaged;
                bool found = false;
                for (uint64_t next = at + 1; next < count && searchBudget > 0; ++next)
                {
                    if (data[next] != 1)
                        continue;
                    OriginDatabases candidate;
                    const bool whole = originAt(next, candidate, used);
                    searchBudget = used + 1 >= searchBudget ? 0 : searchBudget - used - 1;
                    const uint64_t after = next + used;
                    if (whole && after < count && (data[after] == 1 || (data[after] == 0 && after + 1 == count)))
                    {
                        at = next;
                        found = true;
                        break;
                    }
                }
                if (!found)
                {
                    // Nothing whole follows: a cut. Its origin keeps the databases and records read
                    // whole before it (the bytes there are the writer's), unless the cut fell in a
                    // database's own description.
                    if (at < count)
                    {
                        DatabaseFileReader in{.data = data + at, .count = count - at};
                        OriginDatabases partial;
                        ReadOrigin(in, partial);
                        if (in.pastEnd && !partial.databases.IsEmpty())
                        {
                            core::Ptr<Database>& last = partial.databases[partial.databases.Count() - 1];
                            if (last->version == 0 || last->nextId == 0)
                                partial.databases.RemoveAt(partial.databases.Count() - 1);
                        }
                        if (in.pastEnd && !partial.databases.IsEmpty() && !partial.origin.IsEmpty())
                            add(std::move(partial));
                    }
                    break;
                }
            }
            InstallOrigins(shed, std::move(parsed));
            return true;
        }
    }

    bool DatabaseShed::Load(const core::PathName& path)
    {
        try
        {
            // The lock first: the file closes before a save may replace it. The file, or the
            // companion a save left before its move (as the store files load).
            core::SRWLockGuard guard(&lock);
            damagedOnLoad = 0;
            damagedCopy.Reset();
            bool headerKnown = false;
            uint64_t length = 0;
            {
                const core::Ptr<core::Stream> file = OpenStoreFileToRead(path);
                if (!file)
                    return true;
                DatabaseFileReader in{.data = nullptr, .count = 0};
                in.source = file.Get();
                in.sourceLeft = length = file->Length();
                if (LoadDatabaseFile(*this, in, headerKnown))
                    return true;
            }
            // Another file altogether; one shorter than the header may be the store's, cut.
            if (!headerKnown && length >= DatabaseFileHeaderLength)
                return false;
            // Damaged: read whole, passing over the damage, and the file as it was kept beside it,
            // as the save that follows writes what was read over it.
            const core::Optional<core::PathName> file = core::FileSystem::FileToLoad(path);
            if (!file.HasValue())
                return false;
            const core::Array<uint8_t> bytes = core::ReadWholeFile(*file);
            if (!LoadDatabaseBytes(*this, bytes.Data(), bytes.Count(), damagedOnLoad))
                return false;
            if (damagedOnLoad != 0)
            {
                if (!KeepDamagedStoreFile(*file, bytes.Data(), bytes.Count(), core::StringView("databases"), damagedCopy))
                    return false;
                savedCount = changeCount - 1;
            }
            return true;
        }
        catch (const core::OutOfMemory&)
        {
            throw;
        }
        catch (const core::Exception&)
        {
            return false;
        }
    }

    bool DatabaseShed::LoadBytes(const uint8_t* bytes, uint64_t count)
    {
        core::SRWLockGuard guard(&lock);
        return LoadDatabaseBytes(*this, bytes, count, damagedOnLoad);
    }

    uint64_t DatabaseShed::ChangeCounter()
    {
        core::SRWLockGuard guard(&lock);
        return changeCount;
    }

    uint64_t DatabaseShed::SavedCounter()
    {
        core::SRWLockGuard guard(&lock);
        return savedCount;
    }
}
