/*
 * Keeps records and index entries in sorted tables and makes each record change in step with its
 * index entries, its store's byte total and, when a log is passed, an undo entry. PutRecord,
 * DeleteRange and Clear write the undo entries, and UndoChange reads them back newest first, for
 * Rollback on the live database or RollbackCopy on a copy. Records link to indexes by id through
 * their indexKeys, so removing a record needs no scan of the indexes. Many steps read a record
 * just before it is moved or erased, so their order matters. Positions from a search hold only
 * until the table next changes.
 */
#include "browser/storage/IndexedDbEngine.h"

namespace browser::storage
{
    namespace indexeddb_engine
    {
        // Any value other than 2 and 3 counts as forward, so an unknown direction walks like 0.
        bool IsBackwardDirection(uint8_t direction) noexcept { return direction == 2 || direction == 3; }

        // Records and undo entries are built whole: assigning into default ones would first
        // allocate a default key for each, only to free or overwrite it.
        Record CopyEngineRecord(const Record& record) { return Record{record.primaryKey, record.value, record.indexKeys}; }

        // The undo entry of a removed record.
        UndoEntry RemovalUndoEntry(uint64_t storeId, Record&& removed)
        {
            // Copied before the record is moved away, because UndoChange searches by the entry's
            // own key and not by the one inside oldRecord.
            DatabaseKey key = removed.primaryKey;
            return UndoEntry{storeId, false, false, false, 0, std::move(key), core::MakePtr<Record>(std::move(removed))};
        }
    }

    using namespace indexeddb_engine;

    // byteTotal is raised and lowered by this sum, so a record must give the same result when it
    // leaves as when it came in. A 4-byte key, a 10-byte value and two 3-byte index keys make 20.
    // An index key listed twice counts twice, although the index holds one entry for it.
    uint64_t Record::ByteSize() const noexcept
    {
        uint64_t size = primaryKey.Count() + value.Count();
        for (const RecordIndexKey& pair : indexKeys)
            size += pair.key.Count();
        return size;
    }

    // ---- indexes

    TablePosition Index::LowerBound(const DatabaseKey& key) const noexcept
    {
        // Comparing the index key alone fits the table's order, since entries sort by it first:
        // equal index keys form one block. This gives the block's first entry, or the place where
        // the key would go.
        return entries.Search([&](const IndexEntry& e) { return CompareKeys(e.indexKey, key); }, false);
    }

    // Stands just past the block of entries with this index key. With index keys 5, 5, 7, a search
    // for 5 gives the 7, while LowerBound gives the first 5.
    TablePosition Index::UpperBound(const DatabaseKey& key) const noexcept
    {
        return entries.Search([&](const IndexEntry& e) { return CompareKeys(e.indexKey, key); }, true);
    }

    TablePosition Index::FindEntry(const DatabaseKey& indexKey, const DatabaseKey& primaryKey) const noexcept
    {
        // Serves both as a lookup and as the insertion point, so a caller must still check that
        // the entry found equals the pair. With entries (5,1), (5,2), (6,1), the pair (5,2) finds
        // itself and the pair (5,3) finds (6,1).
        return entries.Search(
            [&](const IndexEntry& e) {
                const int c = CompareKeys(e.indexKey, indexKey);
                return c != 0 ? c : CompareKeys(e.primaryKey, primaryKey);
            },
            false);
    }

    TablePosition Index::FindEntryAfter(const DatabaseKey& indexKey, const DatabaseKey& primaryKey) const noexcept
    {
        // Strict form of the same search: for entries (5,1), (5,2), (6,1) the pair (5,2) gives
        // (6,1), which lets a walk resume after an entry even if that entry is gone.
        return entries.Search(
            [&](const IndexEntry& e) {
                const int c = CompareKeys(e.indexKey, indexKey);
                return c != 0 ? c : CompareKeys(e.primaryKey, primaryKey);
            },
            true);
    }

    // Appends to out without clearing it. The positions are plain chunk and offset pairs, so a
    // later insertion or erasure in the table can make them point to other entries.
    void Index::CollectRange(const KeyRange& range, uint8_t direction, uint64_t limit, core::Array<TablePosition>& out) const
    {
        uint64_t collected = 0;
        if (!IsBackwardDirection(direction))
        {
            TablePosition p = !range.lower.HasValue() ? entries.Begin()
                              : range.lowerOpen        ? UpperBound(*range.lower)
                                                       : LowerBound(*range.lower);
            // Points into the table instead of copying the key, which holds because nothing here
            // changes the entries.
            const DatabaseKey* last = nullptr;
            while (!entries.IsEnd(p) && range.UpperAdmits(entries.At(p).indexKey))
            {
                const IndexEntry& entry = entries.At(p);
                // For nextunique the first entry of each block is taken, the one with the lowest
                // primary key. Skipped duplicates do not count towards the limit.
                if (direction != 1 || last == nullptr || !(entry.indexKey == *last))
                {
                    out.PushBack(p);
                    last = &entry.indexKey;
                    if (limit != 0 && ++collected == limit)
                        return;
                }
                p = entries.Next(p);
            }
            return;
        }
        // Steps back from the first entry beyond the range. With index keys 10, 20, 30 and upper
        // bound 20, an open bound starts from 20 and lands on 10, a closed one starts from 30 and
        // lands on 20. When nothing lies before the bound, Previous gives the end and the loop
        // does not run.
        TablePosition p = entries.Previous(!range.upper.HasValue() ? entries.End()
                                           : range.upperOpen       ? LowerBound(*range.upper)
                                                                   : UpperBound(*range.upper));
        while (!entries.IsEnd(p) && range.LowerAdmits(entries.At(p).indexKey))
        {
            // prevunique stands on the lowest primary key of each index key.
            if (direction == 3)
                p = LowerBound(entries.At(p).indexKey);
            out.PushBack(p);
            if (limit != 0 && ++collected == limit)
                return;
            // After the jump to the block's first entry, one step back reaches the preceding index
            // key. Entries (1,1), (1,2), (2,1), (2,5) thus give (2,1) and then (1,1) for
            // prevunique.
            p = entries.Previous(p);
        }
    }

    // ---- object stores

    Index* ObjectStore::FindIndex(uint64_t indexId) noexcept
    {
        for (core::Ptr<Index>& index : indexes)
            if (index->id == indexId)
                return index.Get();
        return nullptr;
    }

    TablePosition ObjectStore::LowerBound(const DatabaseKey& key) const noexcept
    {
        return records.Search([&](const Record& r) { return CompareKeys(r.primaryKey, key); }, false);
    }

    TablePosition ObjectStore::UpperBound(const DatabaseKey& key) const noexcept
    {
        return records.Search([&](const Record& r) { return CompareKeys(r.primaryKey, key); }, true);
    }

    Record* ObjectStore::Find(const DatabaseKey& key) noexcept
    {
        const TablePosition p = LowerBound(key);
        if (records.IsEnd(p) || !(records.At(p).primaryKey == key))
            return nullptr;
        return &records.At(p);
    }

    ObjectStore::PutResult ObjectStore::PutRecord(Record&& record, bool noOverwrite, UndoLog* log)
    {
        // A key past the last one (a load, ascending keys, a key generator) appends without a search.
        const bool past = records.Count() != 0 && CompareKeys(records.At(records.Last()).primaryKey, record.primaryKey) < 0;
        // The end is what the search would have returned for such a key. It also makes found false
        // below without a comparison.
        const TablePosition p = past ? records.End() : LowerBound(record.primaryKey);
        const bool found = !records.IsEnd(p) && records.At(p).primaryKey == record.primaryKey;
        if (found && noOverwrite)
            return KeyExists;
        // Both refusals come before the log, the byte total or a table is touched, so a refused
        // put needs no undoing.
        for (const RecordIndexKey& pair : record.indexKeys)
        {
            Index* index = FindIndex(pair.indexId);
            if (index == nullptr || !index->unique)
                continue;
            // An entry with the record's own primary key is no clash: a replacement may keep its
            // unique index key, as its old entry is removed further down.
            for (TablePosition q = index->LowerBound(pair.key);
                 !index->entries.IsEnd(q) && index->entries.At(q).indexKey == pair.key; q = index->entries.Next(q))
                if (!(index->entries.At(q).primaryKey == record.primaryKey))
                    return UniqueIndexClash;
        }
        // Logged before the store changes, so running out of memory while logging leaves the
        // records and indexes as they were. The old record is copied rather than moved, because
        // its index keys and size are still read below.
        if (log != nullptr)
        {
            if (found)
                log->Append(UndoEntry{id, false, false, false, 0, record.primaryKey,
                                      core::MakePtr<Record>(CopyEngineRecord(records.At(p)))});
            else if (past || records.Count() == 0)
            {
                // Nothing was logged since this store's run began, so the records past its first
                // key are still the run's alone: this one joins it.
                const UndoEntry* last = log->entries.LastEntry();
                // With keys 1 to 3 stored, putting 4, 5 and 6 in a row logs one entry holding key
                // 3. Replacing 5 after that logs an entry of its own, so a following put of 7
                // starts a new run after key 6.
                if (last == nullptr || !last->appendedRun || last->storeId != id)
                    log->Append(records.Count() == 0
                                    ? UndoEntry{id, false, true, true, 0, DatabaseKey(), nullptr}
                                    : UndoEntry{id, false, true, false, 0, records.At(records.Last()).primaryKey, nullptr});
            }
            else
                log->Append(UndoEntry{id, false, false, false, 0, record.primaryKey, nullptr});
        }
        // Counted while the record is still whole, since both paths below move its contents away.
        byteTotal += record.ByteSize();
        if (found)
        {
            Record& old = records.At(p);
            // The index entries are found through the old primary key and index keys, and the old
            // size is computed from the old contents, so both steps must come before the
            // assignments.
            RemoveIndexEntries(old);
            byteTotal -= old.ByteSize();
            old.primaryKey = std::move(record.primaryKey);
            old.value = std::move(record.value);
            old.indexKeys = std::move(record.indexKeys);
            AddIndexEntries(old);
            return Stored;
        }
        // Insert may split a chunk, so the record can end up elsewhere than p. Offset 300 in a
        // chunk that reaches 512 entries becomes offset 44 in the next chunk.
        const TablePosition at = records.Insert(p, std::move(record));
        AddIndexEntries(records.At(at));
        return Stored;
    }

    void ObjectStore::AddIndexEntries(const Record& record)
    {
        for (const RecordIndexKey& pair : record.indexKeys)
        {
            Index* index = FindIndex(pair.indexId);
            if (index == nullptr)
                continue;
            // One search answers whether the pair is present and where it belongs. A record that
            // lists the same index key twice gets a single entry.
            const TablePosition q = index->FindEntry(pair.key, record.primaryKey);
            if (!index->entries.IsEnd(q) && index->entries.At(q).indexKey == pair.key &&
                index->entries.At(q).primaryKey == record.primaryKey)
                continue;
            index->entries.Insert(q, IndexEntry{pair.key, record.primaryKey});
        }
    }

    void ObjectStore::RemoveIndexEntries(const Record& record)
    {
        for (const RecordIndexKey& pair : record.indexKeys)
        {
            Index* index = FindIndex(pair.indexId);
            if (index == nullptr)
                continue;
            // The match must be checked, because a key listed twice was already erased the first
            // time and the search then stands on another entry.
            const TablePosition q = index->FindEntry(pair.key, record.primaryKey);
            if (!index->entries.IsEnd(q) && index->entries.At(q).indexKey == pair.key &&
                index->entries.At(q).primaryKey == record.primaryKey)
                index->entries.Erase(q);
        }
    }

    TablePosition ObjectStore::FirstInRange(const KeyRange& range) const noexcept
    {
        // Without a lower bound the walk starts at the first record. An open bound skips the
        // record that equals it, a closed one includes it.
        if (!range.lower.HasValue())
            return records.Begin();
        return range.lowerOpen ? UpperBound(*range.lower) : LowerBound(*range.lower);
    }

    void ObjectStore::DeleteRange(const KeyRange& range, UndoLog* log)
    {
        TablePosition p = FirstInRange(range);
        while (!records.IsEnd(p) && range.UpperAdmits(records.At(p).primaryKey))
        {
            Record& record = records.At(p);
            // Index entries and bytes go first, while the record still has its contents; logging
            // then moves them into the undo entry, and Erase drops the emptied slot.
            RemoveIndexEntries(record);
            byteTotal -= record.ByteSize();
            if (log != nullptr)
                log->Append(RemovalUndoEntry(id, std::move(record)));
            // Erase returns the position of the follower, even when the chunk became empty and was
            // removed, so the loop must not step forward as well.
            p = records.Erase(p);
        }
    }

    void ObjectStore::Clear(UndoLog* log)
    {
        if (log != nullptr)
        {
            // The records are moved into the log and leave emptied slots, so the table must not be
            // searched until it is cleared below. Their index keys travel with them, which lets a
            // rollback rebuild the index entries.
            for (TablePosition p = records.Begin(); !records.IsEnd(p); p = records.Next(p))
                log->Append(RemovalUndoEntry(id, std::move(records.At(p))));
        }
        records.Clear();
        for (core::Ptr<Index>& index : indexes)
            index->entries.Clear();
        byteTotal = 0;
    }

    bool ObjectStore::AddRecordToIndex(Index& index, const DatabaseKey& primaryKey, const core::Array<DatabaseKey>& keys)
    {
        // Every key is checked before the first is added, so a clash on the last key leaves the
        // index unchanged. Looking at the first entry with the key is enough while a unique index
        // holds one primary key for each index key.
        if (index.unique)
        {
            for (const DatabaseKey& key : keys)
            {
                const TablePosition q = index.LowerBound(key);
                if (!index.entries.IsEnd(q) && index.entries.At(q).indexKey == key &&
                    !(index.entries.At(q).primaryKey == primaryKey))
                    return false;
            }
        }
        Record* record = Find(primaryKey);
        if (record == nullptr || keys.IsEmpty())
            return true;
        for (const DatabaseKey& key : keys)
        {
            // The key is stored in the record as well, so a later removal finds its index entry,
            // and the byte total grows by just what ByteSize will now count. This happens for a
            // repeated key too, before the duplicate entry is skipped.
            record->indexKeys.PushBack(RecordIndexKey{index.id, key});
            byteTotal += key.Count();
            const TablePosition q = index.FindEntry(key, primaryKey);
            if (!index.entries.IsEnd(q) && index.entries.At(q).indexKey == key && index.entries.At(q).primaryKey == primaryKey)
                continue;
            index.entries.Insert(q, IndexEntry{key, primaryKey});
        }
        return true;
    }

    // Primary keys do not repeat within a store, so the unique directions need no special case
    // here: 1 walks like 0 and 3 like 2.
    void ObjectStore::CollectRange(const KeyRange& range, uint8_t direction, uint64_t limit, core::Array<TablePosition>& out) const
    {
        uint64_t collected = 0;
        if (!IsBackwardDirection(direction))
        {
            for (TablePosition p = FirstInRange(range); !records.IsEnd(p) && range.UpperAdmits(records.At(p).primaryKey);
                 p = records.Next(p))
            {
                out.PushBack(p);
                if (limit != 0 && ++collected == limit)
                    return;
            }
            return;
        }
        TablePosition p = records.Previous(!range.upper.HasValue() ? records.End()
                                           : range.upperOpen       ? LowerBound(*range.upper)
                                                                   : UpperBound(*range.upper));
        while (!records.IsEnd(p) && range.LowerAdmits(records.At(p).primaryKey))
        {
            out.PushBack(p);
            if (limit != 0 && ++collected == limit)
                return;
            p = records.Previous(p);
        }
    }

    // ---- databases

    ObjectStore* Database::FindStore(uint64_t storeId) noexcept
    {
        for (core::Ptr<ObjectStore>& store : stores)
            if (store->id == storeId)
                return store.Get();
        return nullptr;
    }

    namespace indexeddb_engine
    {
        // Undoes one logged change; Restore puts the old record back (moved or copied).
        template <typename Entry, typename Restore>
        void UndoChange(Database& database, Entry& entry, const Restore& restore)
        {
            ObjectStore* store = database.FindStore(entry.storeId);
            if (store == nullptr)
                return;
            // Such an entry restores only the key generator and leaves the records alone.
            if (entry.generatorEntry)
            {
                store->keyGenerator = entry.savedGenerator;
                return;
            }
            if (entry.appendedRun)
            {
                // The later changes are undone already, so what lies past the run's first key is
                // what the run appended; it goes from the end, where an erasure moves nothing.
                for (TablePosition p = store->records.Last();
                     !store->records.IsEnd(p) && entry.RunHolds(store->records.At(p).primaryKey); p = store->records.Last())
                {
                    store->RemoveIndexEntries(store->records.At(p));
                    store->byteTotal -= store->records.At(p).ByteSize();
                    store->records.Erase(p);
                }
                return;
            }
            // One path serves three kinds of change. A created record is found and erased, with no
            // old one to restore; a replaced record is erased and its old form inserted; a removed
            // record is not found and is only inserted.
            const TablePosition p = store->LowerBound(entry.primaryKey);
            if (!store->records.IsEnd(p) && store->records.At(p).primaryKey == entry.primaryKey)
            {
                store->RemoveIndexEntries(store->records.At(p));
                store->byteTotal -= store->records.At(p).ByteSize();
                store->records.Erase(p);
            }
            if (entry.oldRecord)
            {
                Record old = restore(*entry.oldRecord);
                store->byteTotal += old.ByteSize();
                // The place is searched anew because the erasure above may have shifted positions.
                // Reading old.primaryKey in the same call works, since std::move is only a cast
                // and the record is moved inside Insert.
                const TablePosition at = store->records.Insert(store->LowerBound(old.primaryKey), std::move(old));
                store->AddIndexEntries(store->records.At(at));
            }
        }
    }

    void Database::Rollback(UndoLog& log)
    {
        // Newest first, because each entry describes the state just before its own change. The
        // decrement sits in the condition so that the unsigned counter stops after 0: three
        // entries are visited as 2, 1, 0.
        for (uint64_t i = log.entries.Count(); i-- > 0;)
            UndoChange(*this, log.entries[i], [](Record& old) { return std::move(old); });
        // The old records were moved back into the stores, so the entries are used up and must not
        // be applied again.
        log.entries.Clear();
    }

    void Database::RollbackCopy(const UndoLog& log)
    {
        // Copying keeps the old records in the log, so the same log can still roll back the live
        // database afterwards.
        for (uint64_t i = log.entries.Count(); i-- > 0;)
            UndoChange(*this, log.entries[i], [](const Record& old) { return CopyEngineRecord(old); });
    }

    core::Ptr<Database> Database::Clone() const
    {
        // Store and index ids are kept, because undo entries name stores by id and records name
        // indexes by id; with new ids RollbackCopy would find nothing to undo in the copy.
        core::Ptr<Database> copy = core::MakePtr<Database>();
        copy->id = id;
        copy->name = name;
        copy->version = version;
        copy->nextId = nextId;
        copy->stores.Reserve(stores.Count());
        for (const core::Ptr<ObjectStore>& store : stores)
        {
            core::Ptr<ObjectStore> s = core::MakePtr<ObjectStore>();
            s->id = store->id;
            s->name = store->name;
            s->keyPath = store->keyPath;
            s->autoIncrement = store->autoIncrement;
            s->keyGenerator = store->keyGenerator;
            s->deleted = store->deleted;
            // Records and index entries are copied as whole tables, already in order, so the byte
            // total can be carried over without recounting.
            s->records = store->records;
            s->byteTotal = store->byteTotal;
            s->indexes.Reserve(store->indexes.Count());
            for (const core::Ptr<Index>& index : store->indexes)
            {
                core::Ptr<Index> x = core::MakePtr<Index>();
                x->id = index->id;
                x->name = index->name;
                x->keyPath = index->keyPath;
                x->unique = index->unique;
                x->multiEntry = index->multiEntry;
                x->live = index->live;
                x->deleted = index->deleted;
                x->entries = index->entries;
                s->indexes.PushBack(std::move(x));
            }
            copy->stores.PushBack(std::move(s));
        }
        return copy;
    }
}
