// The operations requests run on the database shed when their turn comes: put, get, getAll, count,
// delete, index builds and drops.

#include "browser/scripting/indexeddb/IndexedDBObjects.h"

#include "browser/scripting/messaging/StructuredClone.h"
#include "core/Lock.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Heap.h"

#include <cmath>

namespace browser::scripting::indexeddb
{
    namespace
    {
        // Gives the log that changes of this transaction go into, or null when the shed has no
        // record of the transaction or its mode is not ReadWrite. Callers pass the null on to the
        // store's methods as it is, so a null log is a normal case here. The pointer leads into
        // the transaction's record in the shed, so take it and use it under one hold of the shed's
        // lock.
        storage::UndoLog* UndoLogOf(storage::DatabaseShed& shed, TransactionObject* transaction) noexcept
        {
            storage::StoreTransaction* record = FindStoreTransaction(shed, transaction->id);
            if (record == nullptr || record->mode != storage::StoreTransaction::ReadWrite)
                return nullptr;
            return &record->undo;
        }

        // Turns stored bytes back into a script value. Bytes that can't be read give a failed
        // outcome, not an exception. Get calls this after its lock is released, on its own copy of
        // the bytes.
        Outcome ReadValueOutcome(IndexedDB& state, const core::Array<uint8_t>& bytes)
        {
            javascript::Runtime* runtime = RuntimeOf(state);
            Value value;
            if (!ReadStoredValue(&state.engine, runtime, bytes.Data(), bytes.Count(), value))
                return FailedOutcome(runtime, "NotReadableError", NotReadableMessage);
            return SucceededOutcome(value);
        }

        // A store's records or an index's entries: the first place in the range, and the place
        // after its last.
        template <typename Table, typename Rows>
        storage::TablePosition RangeStart(const Table& table, const Rows& rows, const storage::KeyRange& range) noexcept
        {
            // With keys 1, 2, 3 and a lower bound of 2, a closed bound starts at 2 and an open one
            // at 3. The place returned may already lie beyond the upper bound, so callers that
            // read from it must test that bound too.
            if (!range.lower)
                return rows.Begin();
            return range.lowerOpen ? table.UpperBound(*range.lower) : table.LowerBound(*range.lower);
        }

        template <typename Table, typename Rows>
        storage::TablePosition RangeEnd(const Table& table, const Rows& rows, const storage::KeyRange& range) noexcept
        {
            // The bound calls are the reverse of those for the start, because the result is one
            // past the last match: with keys 1, 2, 3 and an upper bound of 2, a closed bound ends
            // at the place of 3 and an open one at the place of 2.
            if (!range.upper)
                return rows.End();
            return range.upperOpen ? table.LowerBound(*range.upper) : table.UpperBound(*range.upper);
        }

        // What a put needs to know of an index, copied out under the lock so that keys can be
        // extracted after the lock is released, when pointers to the index itself may no longer
        // hold.
        struct IndexCopy
        {
            uint64_t id = 0;
            storage::KeyPath keyPath;
            bool multiEntry = false;
        };

        // Adds the entries one record has in one index. For a multi-entry index the array key
        // ["a", "b"] becomes two entries with the same index id, and an empty array adds none. For
        // other indexes an array stays one whole key.
        void AppendIndexKeys(core::Array<storage::RecordIndexKey>& out, uint64_t indexId, const storage::DatabaseKey& key,
                             bool multiEntry)
        {
            if (multiEntry && key.Type() == storage::KeyType::Array)
            {
                core::Array<storage::DatabaseKey> elements;
                key.ToArray(elements);
                for (storage::DatabaseKey& element : elements)
                    out.PushBack(storage::RecordIndexKey{indexId, static_cast<storage::DatabaseKey&&>(element)});
                return;
            }
            out.PushBack(storage::RecordIndexKey{indexId, key});
        }
    }

    // With the shed's lock held: the database, store and (for an id other than 0) index by id.
    bool Locate(storage::DatabaseShed& shed, uint64_t databaseId, uint64_t storeId, uint64_t indexId, Located& out)
    {
        // Cleared first, so that nothing from an earlier lookup survives. On failure the parts
        // found before the missing one stay set, so callers must go by the returned bool. The
        // pointers are good only until the lock is released; code that locks again has to locate
        // again.
        out = Located();
        out.database = shed.FindDatabaseById(databaseId);
        if (out.database == nullptr)
            return false;
        out.store = out.database->FindStore(storeId);
        if (out.store == nullptr)
            return false;
        if (indexId == 0)
            return true;
        out.index = out.store->FindIndex(indexId);
        return out.index != nullptr;
    }

    // Releases the caller's own guard before the error is made, so that no script object is
    // created while the shed is locked. An index id that isn't found ends here as well for get,
    // getAll and count, since Locate gives one answer for all three lookups.
    Outcome StoreDeleted(core::SRWLockGuard& guard, javascript::Runtime* runtime)
    {
        guard.Release();
        return FailedOutcome(runtime, "InvalidStateError", StoreDeletedMessage);
    }

    // Gives 0 when the transaction has no connection, so that callers can go straight to the
    // lookup by id and handle a missing database in one place.
    uint64_t DatabaseIdOf(TransactionObject* transaction) noexcept
    {
        DatabaseObject* connection = transaction->Connection();
        return connection != nullptr ? connection->databaseId : 0;
    }

    // The realm an operation makes its results in.
    javascript::CellRef OperationRealm(IndexedDB& state, TransactionObject* transaction)
    {
        // A transaction with a window keeps its own realm; without one, the runtime's current
        // realm at the time of the call is used.
        if (transaction->Window() != nullptr)
            return transaction->realm;
        return javascript::CellRef(RuntimeOf(state)->CurrentRealm());
    }

    storage::TablePosition StoreRangeStart(const storage::ObjectStore& store, const storage::KeyRange& range) noexcept
    {
        return RangeStart(store, store.records, range);
    }

    storage::TablePosition StoreRangeEnd(const storage::ObjectStore& store, const storage::KeyRange& range) noexcept
    {
        return RangeEnd(store, store.records, range);
    }

    // For an index the range is held against the index keys of the entries, not against the
    // primary keys of the records they lead to.
    storage::TablePosition IndexRangeStart(const storage::Index& index, const storage::KeyRange& range) noexcept
    {
        return RangeStart(index, index.entries, range);
    }

    storage::TablePosition IndexRangeEnd(const storage::Index& index, const storage::KeyRange& range) noexcept
    {
        return RangeEnd(index, index.entries, range);
    }

    // Stores one record in three steps: copy the store's settings under the lock, do the script
    // work (key injection, index keys, serializing) without it, then lock again and write. Without
    // a key one is generated. With noOverwrite an existing key makes the put fail with
    // ConstraintError. The operation's result is the record's key, given or generated.
    Operation MakeStoreOperation(IndexedDB& state, TransactionObject* transaction, uint64_t storeId, const Value& value,
                                 core::Optional<storage::DatabaseKey> key, bool noOverwrite)
    {
        // The lambda takes everything by value because it runs later, when the arguments of this
        // call are gone.
        return MakeShedOperation(state, transaction, true,
                                 [storeId, value, key, noOverwrite](const OperationScope& op) -> Outcome {
            const auto& [engine, state, runtime, transaction, shed] = op;
            const uint64_t databaseId = DatabaseIdOf(transaction);
            storage::KeyPath keyPath;
            bool autoIncrement = false;
            uint64_t current = 0;
            core::Array<IndexCopy> indexes;
            {
                core::SRWLockGuard guard(shed.lock);
                Located found;
                if (!Locate(shed, databaseId, storeId, 0, found))
                    return StoreDeleted(guard, runtime);
                keyPath = found.store->keyPath;
                autoIncrement = found.store->autoIncrement;
                current = found.store->keyGenerator;
                // An index that isn't live yet is left out: its build in MakeIndexOperation marks
                // it live and copies the records under one lock, so a record stored before that
                // gets its entries from the build, and one stored after gets them here.
                for (const core::Ptr<storage::Index>& index : found.store->indexes)
                    if (index->live)
                        indexes.PushBack(IndexCopy{index->id, index->keyPath, index->multiEntry});
            }
            storage::DatabaseKey recordKey;
            const bool generated = !key;
            if (key)
                recordKey = *key;
            else
            {
                // Fails before anything is written, so a store whose generator is used up stays as
                // it was. A put without a key into a store without a generator ends here too.
                if (!autoIncrement || current > MaxGeneratorNumber)
                    return FailedOutcome(runtime, "ConstraintError", "The key generator has no more keys to give.");
                recordKey = storage::DatabaseKey::FromNumber(static_cast<double>(current));
                // A store with a string key path keeps the generated key inside the value. This
                // has to come before the index keys are extracted and the value is serialized, or
                // neither would see the key. For other stores the key lives only in recordKey.
                if (keyPath.kind == storage::KeyPath::String && !keyPath.strings.IsEmpty())
                    InjectKey(runtime, value, recordKey, keyPath.strings[0]);
            }
            core::Array<storage::RecordIndexKey> indexKeys;
            for (const IndexCopy& index : indexes)
            {
                storage::DatabaseKey indexKey;
                uint8_t result;
                try
                {
                    result = ExtractKey(runtime, value, index.keyPath, index.multiEntry, indexKey);
                }
                catch (const javascript::ThrownValue&)
                {
                    // A value that throws while its key is read only misses this one index; the
                    // record is still stored and the other indexes are still tried.
                    continue;
                }
                // A result other than 0 means that there is no usable key, so the record gets no
                // entry in this index.
                if (result == 0)
                    AppendIndexKeys(indexKeys, index.id, indexKey, index.multiEntry);
            }
            // Serialized outside the lock, since this works on a script value. The inner block
            // ends the serializer before the bytes are measured and moved.
            core::Array<uint8_t> bytes;
            {
                StorageSerializer serializer(engine, runtime, bytes);
                serializer.WriteValue(value);
            }
            // Failures inside the lock are noted as a number, and the error objects are made in
            // the switch below, once the guard is gone. 1 is a missing store, 2 no room, 3 an
            // existing key, 4 a clash in a unique index.
            uint8_t failure = 0;
            {
                core::SRWLockGuard guard(shed.lock);
                Located found;
                // The store is looked up anew, as it may have been removed while the lock was free
                // and the earlier pointers can't be kept.
                if (!Locate(shed, databaseId, storeId, 0, found))
                    failure = 1;
                else if (!shed.HasRoom(databaseId, recordKey.Count() + bytes.Count()))
                    failure = 2;
                else
                {
                    storage::ObjectStore& store = *found.store;
                    storage::UndoLog* log = UndoLogOf(shed, transaction);
                    // Read again under this lock. It serves as the base for the new generator
                    // value, as the value for the undo entry, and as the value put back if the put
                    // fails.
                    const uint64_t saved = store.keyGenerator;
                    // Notes the old generator value in the undo log. It is called only where the
                    // generator is about to change, so puts that leave it alone add no such entry.
                    const auto logGenerator = [&]() {
                        if (log == nullptr)
                            return;
                        storage::UndoEntry entry;
                        entry.storeId = store.id;
                        entry.generatorEntry = true;
                        entry.savedGenerator = saved;
                        log->Append(static_cast<storage::UndoEntry&&>(entry));
                    };
                    if (!generated)
                    {
                        // A number key given by the caller pushes the generator past it. With the
                        // generator at 5, key 7.9 is floored to 7 and the generator becomes 8; key
                        // 5 makes it 6; keys 3 and -2.5 change nothing. Keys of other types never
                        // touch it.
                        if (store.autoIncrement && recordKey.Type() == storage::KeyType::Number)
                        {
                            double v = recordKey.ToNumber();
                            // Capped before the cast below, since converting a double too large
                            // for uint64_t, infinity included, is undefined in C++. Negative
                            // numbers can't reach the cast, as the comparison with the unsigned
                            // saved value turns them away.
                            if (v > MaxGeneratorKey)
                                v = MaxGeneratorKey;
                            v = std::floor(v);
                            if (v >= static_cast<double>(saved))
                            {
                                logGenerator();
                                store.keyGenerator = static_cast<uint64_t>(v) + 1;
                            }
                        }
                    }
                    else if (saved <= MaxGeneratorNumber)
                    {
                        // With the generator at 5 the record takes key 5 and the store moves to 6.
                        // Once the value is above MaxGeneratorNumber it is no longer raised, and
                        // the next put without a key is refused by the check made earlier.
                        logGenerator();
                        store.keyGenerator = saved + 1;
                    }
                    storage::Record record;
                    // The key is copied because the result at the end still needs it; the bytes
                    // and index keys are moved and are not to be used after this.
                    record.primaryKey = recordKey;
                    record.value = static_cast<core::Array<uint8_t>&&>(bytes);
                    record.indexKeys = static_cast<core::Array<storage::RecordIndexKey>&&>(indexKeys);
                    const storage::ObjectStore::PutResult put =
                        store.PutRecord(static_cast<storage::Record&&>(record), noOverwrite, log);
                    if (put != storage::ObjectStore::Stored)
                    {
                        // A put that stored nothing uses up no number: a generator moved from 5 to
                        // 6 goes back to 5.
                        store.keyGenerator = saved;
                        failure = put == storage::ObjectStore::KeyExists ? 3 : 4;
                    }
                }
            }
            switch (failure)
            {
            case 1:
                return FailedOutcome(runtime, "InvalidStateError", StoreDeletedMessage);
            case 2:
                return FailedOutcome(runtime, "QuotaExceededError", "The databases of the origin have no room for the record.");
            case 3:
                return FailedOutcome(runtime, "ConstraintError", "A record of the key is in the object store already.");
            case 4:
                return FailedOutcome(runtime, "ConstraintError", "A unique index of the object store has the key already.");
            default:
                // The key becomes a script value only here, with the lock released.
                return SucceededOutcome(KeyToValue(runtime, recordKey));
            }
        });
    }

    // Looks up the first record in the range, through an index if indexId isn't 0. The result is
    // that record's value, or its primary key if keyOnly is set. The bytes are copied under the
    // lock and decoded after it.
    Operation MakeGetOperation(IndexedDB& state, TransactionObject* transaction, uint64_t storeId, uint64_t indexId,
                               const storage::KeyRange& range, bool keyOnly)
    {
        return MakeShedOperation(state, transaction, true,
                                 [storeId, indexId, range, keyOnly](const OperationScope& op) -> Outcome {
            const auto& [engine, state, runtime, transaction, shed] = op;
            bool hit = false;
            storage::DatabaseKey foundKey;
            core::Array<uint8_t> bytes;
            {
                core::SRWLockGuard guard(shed.lock);
                Located found;
                if (!Locate(shed, DatabaseIdOf(transaction), storeId, indexId, found))
                    return StoreDeleted(guard, runtime);
                if (found.index != nullptr)
                {
                    const storage::TablePosition p = IndexRangeStart(*found.index, range);
                    // The start place honours only the lower bound. With keys 3 and 8 and the
                    // range 4 to 6, it is the place of 8, which the upper bound turns away, so the
                    // get is a miss.
                    if (!found.index->entries.IsEnd(p) && range.UpperAdmits(found.index->entries.At(p).indexKey))
                    {
                        hit = true;
                        // The entry gives the primary key, and the value then comes from the
                        // store's own records, as index entries are used here only to reach them.
                        // With keyOnly that second lookup is skipped.
                        foundKey = found.index->entries.At(p).primaryKey;
                        if (!keyOnly)
                            if (storage::Record* record = found.store->Find(foundKey))
                                bytes = record->value;
                    }
                }
                else
                {
                    const storage::TablePosition p = StoreRangeStart(*found.store, range);
                    if (!found.store->records.IsEnd(p) && range.UpperAdmits(found.store->records.At(p).primaryKey))
                    {
                        hit = true;
                        foundKey = found.store->records.At(p).primaryKey;
                        if (!keyOnly)
                            bytes = found.store->records.At(p).value;
                    }
                }
            }
            // Finding nothing is a success with an empty Value, not an error.
            if (!hit)
                return SucceededOutcome(Value());
            if (keyOnly)
                return SucceededOutcome(KeyToValue(runtime, foundKey));
            return ReadValueOutcome(state, bytes);
        });
    }

    // Collects up to a screened set of records in one pass: CollectRange applies range, direction
    // and count, the matches are copied under the lock, and the script array is built from the
    // copies afterwards. kind chooses between primary keys, values, and record objects holding
    // key, primary key and value.
    Operation MakeGetAllOperation(IndexedDB& state, TransactionObject* transaction, uint64_t storeId, uint64_t indexId,
                                  const storage::KeyRange& range, uint32_t direction, uint32_t count, uint32_t kind)
    {
        return MakeShedOperation(state, transaction, true,
                                 [storeId, indexId, range, direction, count, kind](const OperationScope& op) -> Outcome {
            const auto& [engine, state, runtime, transaction, shed] = op;
            // The arrays run in parallel, so place i in each belongs to the same match. For kind
            // Keys values stays empty and must not be indexed.
            core::Array<storage::DatabaseKey> keys;
            core::Array<storage::DatabaseKey> primaryKeys;
            core::Array<core::Array<uint8_t>> values;
            {
                core::SRWLockGuard guard(shed.lock);
                Located found;
                if (!Locate(shed, DatabaseIdOf(transaction), storeId, indexId, found))
                    return StoreDeleted(guard, runtime);
                // Positions point into the tables, so they are turned into copies before the lock
                // is released.
                core::Array<storage::TablePosition> positions;
                if (found.index != nullptr)
                {
                    found.index->CollectRange(range, static_cast<uint8_t>(direction), count, positions);
                    for (const storage::TablePosition& p : positions)
                    {
                        const storage::IndexEntry& entry = found.index->entries.At(p);
                        keys.PushBack(entry.indexKey);
                        primaryKeys.PushBack(entry.primaryKey);
                        if (kind != Keys)
                        {
                            storage::Record* record = found.store->Find(entry.primaryKey);
                            values.PushBack(record != nullptr ? record->value : core::Array<uint8_t>());
                        }
                    }
                }
                else
                {
                    found.store->CollectRange(range, static_cast<uint8_t>(direction), count, positions);
                    for (const storage::TablePosition& p : positions)
                    {
                        const storage::Record& record = found.store->records.At(p);
                        // In a store the key and the primary key are the same, so both arrays get
                        // it and the code below needn't know whether an index was used.
                        keys.PushBack(record.primaryKey);
                        primaryKeys.PushBack(record.primaryKey);
                        if (kind != Keys)
                            values.PushBack(record.value);
                    }
                }
            }
            const javascript::CellRef array = runtime->NewArray();
            auto* object = array.As<javascript::Object>();
            // Looked up once for the whole array, and only when record objects will be made.
            javascript::Object* recordPrototype = kind == Records ? PrototypeOf(runtime, RecordInterface) : nullptr;
            for (uint64_t i = 0; i < primaryKeys.Count(); ++i)
            {
                Value element;
                if (kind == Keys)
                    element = KeyToValue(runtime, primaryKeys[i]);
                else
                {
                    Value value;
                    // One value that can't be read fails the whole request; no partly filled array
                    // is returned.
                    if (!ReadStoredValue(engine, runtime, values[i].Data(), values[i].Count(), value))
                        return FailedOutcome(runtime, "NotReadableError", NotReadableMessage);
                    if (kind == Values)
                        element = value;
                    else
                        element = Value::FromCell(runtime->GetHeap().NewCell<RecordObject>(
                            runtime, recordPrototype, KeyToValue(runtime, keys[i]), KeyToValue(runtime, primaryKeys[i]),
                            value));
                }
                // Defines the element as the array's own property, so setters that a page put on
                // the prototype are not run.
                object->DefineOwnProperty(IndexName(runtime, i).Get(),
                                          javascript::PropertyDescriptor::Data(element, javascript::PropertyAttribute::Default));
            }
            return SucceededOutcome(Value::FromCell(object));
        });
    }

    // Counts the matches without reading any value. Through an index it counts entries, not
    // records, so a record with two keys in a multi-entry index can count twice.
    Operation MakeCountOperation(IndexedDB& state, TransactionObject* transaction, uint64_t storeId, uint64_t indexId,
                                 const storage::KeyRange& range)
    {
        return MakeShedOperation(state, transaction, false, [storeId, indexId, range](const OperationScope& op) -> Outcome {
            const auto& [engine, state, runtime, transaction, shed] = op;
            uint64_t total = 0;
            {
                core::SRWLockGuard guard(shed.lock);
                Located found;
                if (!Locate(shed, DatabaseIdOf(transaction), storeId, indexId, found))
                    return StoreDeleted(guard, runtime);
                if (found.index != nullptr)
                {
                    const auto& entries = found.index->entries;
                    // Walks from the lower bound and stops at the first key the upper bound
                    // refuses, which is enough because the table is in key order. The lock is held
                    // for the whole walk, so the time it takes grows with the number of matches.
                    for (storage::TablePosition p = IndexRangeStart(*found.index, range);
                         !entries.IsEnd(p) && range.UpperAdmits(entries.At(p).indexKey); p = entries.Next(p))
                        ++total;
                }
                else if (!range.lower && !range.upper)
                    total = found.store->records.Count();
                else
                {
                    const auto& records = found.store->records;
                    for (storage::TablePosition p = StoreRangeStart(*found.store, range);
                         !records.IsEnd(p) && range.UpperAdmits(records.At(p).primaryKey); p = records.Next(p))
                        ++total;
                }
            }
            return SucceededOutcome(Value::Number(static_cast<double>(total)));
        });
    }

    Operation MakeDeleteOperation(IndexedDB& state, TransactionObject* transaction, uint64_t storeId,
                                  core::Optional<storage::KeyRange> range)
    {
        // Without a range the store is cleared. The task holds a flag and a whole range: with the optional
        // range captured, the compiler saw the bounds' own flags read uninitialised when the task was
        // copied, which the optional's flag rules out.
        const bool clear = !range;
        const storage::KeyRange bounds = clear ? storage::KeyRange() : *range;
        return MakeShedOperation(state, transaction, false, [storeId, clear, bounds](const OperationScope& op) -> Outcome {
            const auto& [engine, state, runtime, transaction, shed] = op;
            {
                core::SRWLockGuard guard(shed.lock);
                Located found;
                if (!Locate(shed, DatabaseIdOf(transaction), storeId, 0, found))
                    return StoreDeleted(guard, runtime);
                storage::UndoLog* log = UndoLogOf(shed, transaction);
                if (clear)
                    found.store->Clear(log);
                else
                    found.store->DeleteRange(bounds, log);
            }
            return SucceededOutcome(Value());
        });
    }

    Operation MakeIndexOperation(IndexedDB& state, TransactionObject* transaction, uint64_t storeId, uint64_t indexId)
    {
        return MakeShedOperation(state, transaction, true, [storeId, indexId](const OperationScope& op) -> Outcome {
            const auto& [engine, state, runtime, transaction, shed] = op;
            const uint64_t databaseId = DatabaseIdOf(transaction);
            storage::KeyPath keyPath;
            bool multiEntry = false;
            core::Array<storage::DatabaseKey> primaryKeys;
            core::Array<core::Array<uint8_t>> values;
            {
                core::SRWLockGuard guard(shed.lock);
                Located found;
                if (!Locate(shed, databaseId, storeId, indexId, found))
                    return SucceededOutcome(Value());
                found.index->live = true;
                keyPath = found.index->keyPath;
                multiEntry = found.index->multiEntry;
                const auto& records = found.store->records;
                for (storage::TablePosition p = records.Begin(); !records.IsEnd(p); p = records.Next(p))
                {
                    primaryKeys.PushBack(records.At(p).primaryKey);
                    values.PushBack(records.At(p).value);
                }
            }
            for (uint64_t i = 0; i < primaryKeys.Count(); ++i)
            {
                Value value;
                if (!ReadStoredValue(engine, runtime, values[i].Data(), values[i].Count(), value))
                    continue;
                storage::DatabaseKey indexKey;
                uint8_t result;
                try
                {
                    result = ExtractKey(runtime, value, keyPath, multiEntry, indexKey);
                }
                catch (const javascript::ThrownValue&)
                {
                    continue;
                }
                if (result != 0)
                    continue;
                core::Array<storage::DatabaseKey> keys;
                if (multiEntry && indexKey.Type() == storage::KeyType::Array)
                    indexKey.ToArray(keys);
                else
                    keys.PushBack(indexKey);
                bool clash = false;
                {
                    core::SRWLockGuard guard(shed.lock);
                    Located found;
                    if (!Locate(shed, databaseId, storeId, indexId, found))
                        return SucceededOutcome(Value());
                    clash = !found.store->AddRecordToIndex(*found.index, primaryKeys[i], keys);
                }
                if (clash)
                    return FailedOutcome(runtime, "ConstraintError",
                                         "The unique index has a key twice among the records of its object store.");
            }
            return SucceededOutcome(Value());
        });
    }

    Operation MakeDropOperation(IndexedDB& state, TransactionObject* transaction, uint64_t storeId, uint64_t indexId)
    {
        ScriptEngine* engine = &state.engine;
        const javascript::CellRef held(transaction);
        return [engine, held, storeId, indexId]() -> Outcome {
            IndexedDB& state = *engine->indexedDB;
            TransactionObject* transaction = CellAs<TransactionObject>(held);
            storage::DatabaseShed& shed = *state.store;
            core::SRWLockGuard guard(shed.lock);
            storage::Database* database = shed.FindDatabaseById(DatabaseIdOf(transaction));
            if (database == nullptr)
                return SucceededOutcome(Value());
            if (indexId == 0)
            {
                for (uint64_t i = 0; i < database->stores.Count(); ++i)
                    if (database->stores[i]->id == storeId)
                    {
                        database->stores.RemoveAt(i);
                        break;
                    }
                return SucceededOutcome(Value());
            }
            storage::ObjectStore* store = database->FindStore(storeId);
            if (store == nullptr)
                return SucceededOutcome(Value());
            for (uint64_t i = 0; i < store->indexes.Count(); ++i)
                if (store->indexes[i]->id == indexId)
                {
                    store->indexes.RemoveAt(i);
                    break;
                }
            auto& records = store->records;
            for (storage::TablePosition p = records.Begin(); !records.IsEnd(p); p = records.Next(p))
            {
                core::Array<storage::RecordIndexKey>& keys = records.At(p).indexKeys;
                for (uint64_t k = keys.Count(); k-- > 0;)
                    if (keys[k].indexId == indexId)
                    {
                        store->byteTotal -= keys[k].key.Count();
                        keys.RemoveAt(k);
                    }
            }
            return SucceededOutcome(Value());
        };
    }
}
