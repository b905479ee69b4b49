// IDBCursor and IDBCursorWithValue: their members, and the steps of a cursor over a store or an
// index.

#include "browser/scripting/indexeddb/IndexedDBObjects.h"

#include "browser/scripting/messaging/StructuredClone.h"
#include "core/Lock.h"
#include "javascript/runtime/Errors.h"

namespace browser::scripting::indexeddb
{
    namespace
    {
        // One step of a cursor walk over an index: the hit's place, or false at the end.
        bool StepIndexCursor(const storage::Index& index, const CursorObject& cursor, bool forward, bool unique, bool first,
                             const core::Optional<storage::DatabaseKey>& key,
                             const core::Optional<storage::DatabaseKey>& primaryKey,
                             const core::Optional<storage::DatabaseKey>& position,
                             const core::Optional<storage::DatabaseKey>& storePosition, storage::TablePosition& hit)
        {
            // Forward, the walk takes the latest of several starting places and checks the range's
            // upper end. Backward, it takes the earliest of several end places, steps one back and
            // checks the lower end.
            const auto& entries = index.entries;
            const storage::KeyRange& range = cursor.range;
            if (forward)
            {
                storage::TablePosition p = IndexRangeStart(index, range);
                if (first && key)
                {
                    // The requested key steers the first step only, so later steps of the same
                    // operation just move on. Without a primary key the place is the first entry
                    // not below the key; with one, it is looked up by the pair.
                    const storage::TablePosition t = (!primaryKey || unique) ? index.LowerBound(*key)
                                                                             : index.FindEntry(*key, *primaryKey);
                    // A candidate replaces the place only if it lies further on, so a requested
                    // key below the range can't pull the walk out of it.
                    if (p < t)
                        p = t;
                }
                if (position)
                {
                    // A unique walk leaves all entries of the current key behind, others just the
                    // current pair. Over (3,a), (3,b), (5,c) and standing on (3,a), a unique walk
                    // goes to (5,c), the other to (3,b).
                    const storage::TablePosition t = unique || !storePosition ? index.UpperBound(*position)
                                                                              : index.FindEntryAfter(*position, *storePosition);
                    if (p < t)
                        p = t;
                }
                // The end is tested before At, which needs an entry to read. A key beyond the
                // upper bound ends the walk even if entries follow.
                if (entries.IsEnd(p) || !range.UpperAdmits(entries.At(p).indexKey))
                    return false;
                hit = p;
                return true;
            }
            // Here the place is exclusive: the hit is the entry just before it. That is why the
            // searches are the reverse of the forward ones.
            storage::TablePosition e = IndexRangeEnd(index, range);
            if (first && key)
            {
                // UpperBound lands behind the entries equal to the key, so that stepping back can
                // still reach them.
                const storage::TablePosition t = (!primaryKey || unique) ? index.UpperBound(*key)
                                                                         : index.FindEntryAfter(*key, *primaryKey);
                if (t < e)
                    e = t;
            }
            if (position)
            {
                // For a unique walk this is the first entry of the current key, so stepping back
                // leaves that key altogether.
                const storage::TablePosition t = unique || !storePosition ? index.LowerBound(*position)
                                                                          : index.FindEntry(*position, *storePosition);
                if (t < e)
                    e = t;
            }
            const storage::TablePosition before = entries.Previous(e);
            // The first test covers an empty index and a place with nothing before it.
            if (entries.IsEnd(before) || !range.LowerAdmits(entries.At(before).indexKey))
                return false;
            hit = before;
            // Stepping back lands on the last entry of a key, but this direction reports the first
            // one. With (b,2) and (b,5) the step arrives at (b,5) and reports (b,2). The key is
            // the same, so the range check above still holds.
            if (cursor.direction == PrevUnique)
                hit = index.LowerBound(entries.At(before).indexKey);
            return true;
        }

        bool StepStoreCursor(const storage::ObjectStore& store, const CursorObject& cursor, bool forward, bool first,
                             const core::Optional<storage::DatabaseKey>& key,
                             const core::Optional<storage::DatabaseKey>& position, storage::TablePosition& hit)
        {
            // Primary keys are unique within a store, so one position is enough and no unique case
            // is needed.
            const auto& records = store.records;
            const storage::KeyRange& range = cursor.range;
            if (forward)
            {
                // The latest of three places wins. Over 1, 4, 7, 9, standing on 4 with 7
                // requested, the position gives 7 and the request gives 7 too, so the walk lands
                // on 7 unless the range starts later.
                storage::TablePosition p = StoreRangeStart(store, range);
                if (first && key)
                {
                    const storage::TablePosition t = store.LowerBound(*key);
                    if (p < t)
                        p = t;
                }
                if (position)
                {
                    const storage::TablePosition t = store.UpperBound(*position);
                    if (p < t)
                        p = t;
                }
                if (records.IsEnd(p) || !range.UpperAdmits(records.At(p).primaryKey))
                    return false;
                hit = p;
                return true;
            }
            // Exclusive end, as in the index walk. Over 1, 4, 7 and standing on 7, LowerBound
            // gives the place of 7 and the entry before it is 4.
            storage::TablePosition e = StoreRangeEnd(store, range);
            if (first && key)
            {
                const storage::TablePosition t = store.UpperBound(*key);
                if (t < e)
                    e = t;
            }
            if (position)
            {
                const storage::TablePosition t = store.LowerBound(*position);
                if (t < e)
                    e = t;
            }
            const storage::TablePosition before = records.Previous(e);
            // Nothing before the place, or a key below the range, ends the walk and leaves the hit
            // unset.
            if (records.IsEnd(before) || !range.LowerAdmits(records.At(before).primaryKey))
                return false;
            hit = before;
            return true;
        }

        bool CursorSourceDeleted(IndexedDB& state, CursorObject* cursor)
        {
            // Takes the store's lock itself, so it must not be called with that lock held: an SRW
            // lock can't be taken twice by one thread. Returning a bool lets the guard end before
            // CheckCursorSource throws.
            core::SRWLockGuard guard(state.store->lock);
            storage::ObjectStore* store = FindStoreRecord(*state.store, cursor->Store());
            if (store == nullptr)
                return true;
            if (!cursor->isIndex)
                return false;
            storage::Index* index = store->FindIndex(cursor->indexId);
            // An index can still be found while it is marked deleted; both cases count as gone.
            return index == nullptr || index->deleted;
        }

        void CheckCursorSource(IndexedDB& state, javascript::Runtime* runtime, CursorObject* cursor, core::StringView method)
        {
            if (CursorSourceDeleted(state, cursor))
                ThrowMessage(runtime, "InvalidStateError", method, "IDBCursor",
                             "The cursor's source or effective object store has been deleted.");
        }

        void CheckCursorUsable(IndexedDB& state, javascript::Runtime* runtime, CursorObject* cursor, core::StringView method)
        {
            // The transaction is tested first, so when it is inactive and the source is gone as
            // well, the inactive transaction is what the page hears about.
            if (cursor->Transaction()->state != Active)
                ThrowInactive(runtime, method, "IDBCursor");
            CheckCursorSource(state, runtime, cursor, method);
        }

        void CheckCursorGotValue(javascript::Runtime* runtime, CursorObject* cursor, core::StringView method)
        {
            // The flag is false from the moment a step is queued until it lands on a record, and
            // stays false past the end. A second continue() before the first one has finished
            // therefore throws here.
            if (!cursor->gotValue)
                ThrowMessage(runtime, "InvalidStateError", method, "IDBCursor",
                             "The cursor is being iterated or has iterated past its end.");
        }

        // The checks of update and delete, in their order: the transaction is active and not
        // read-only, the source is there, the cursor stands on a record and has its values.
        void CheckCursorWritable(IndexedDB& state, javascript::Runtime* runtime, CursorObject* cursor, core::StringView method)
        {
            CheckWritable(runtime, cursor->Transaction(), method, "IDBCursor");
            CheckCursorSource(state, runtime, cursor, method);
            CheckCursorGotValue(runtime, cursor, method);
            if (cursor->keyOnly)
                ThrowMessage(runtime, "InvalidStateError", method, "IDBCursor", "The cursor is a key cursor.");
        }

        void IterateCursor(IndexedDB& state, CursorObject* cursor, core::Optional<storage::DatabaseKey> key,
                           core::Optional<storage::DatabaseKey> primaryKey, uint32_t count)
        {
            // Cleared before queueing, so further steps, updates and deletes are refused until the
            // queued step has set it again.
            cursor->gotValue = false;
            RequestObject* request = cursor->Request();
            // A step reuses the cursor's own request instead of making a new one, so its finished
            // state has to be taken back before it is queued again.
            request->processed = false;
            request->done = false;
            QueueRequest(state, cursor->Transaction(), request, MakeIterateOperation(state, cursor, key, primaryKey, count));
        }

        void CursorAdvance(Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            CursorObject* cursor = UnwrapCursor(*context);
            RequireArguments(*context, 1, "advance", "IDBCursor");
            // The count is converted and tested before the transaction, so a bad count is reported
            // even when the transaction is no longer active.
            const uint32_t count = ConvertToUnsignedLong(runtime, *context->Argument(0), "The count");
            if (count == 0)
                runtime->ThrowTypeError("Failed to execute 'advance' on 'IDBCursor': A count argument with value 0 (zero) "
                                        "was supplied, must be greater than 0.");
            IndexedDB& state = StateOf(*context);
            CheckCursorUsable(state, runtime, cursor, "advance");
            CheckCursorGotValue(runtime, cursor, "advance");
            // Both keys are empty here, and this is the one caller that can pass a count above 1:
            // the step loop makes all the moves within one operation.
            IterateCursor(state, cursor, core::Optional<storage::DatabaseKey>(), core::Optional<storage::DatabaseKey>(), count);
            *out = Value();
        }

        bool IsForward(const CursorObject* cursor) noexcept { return cursor->direction == Next || cursor->direction == NextUnique; }

        void CursorContinue(Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            CursorObject* cursor = UnwrapCursor(*context);
            IndexedDB& state = StateOf(*context);
            CheckCursorUsable(state, runtime, cursor, "continue");
            CheckCursorGotValue(runtime, cursor, "continue");
            core::Optional<storage::DatabaseKey> key;
            // Only undefined means "the next record"; null goes on to the key conversion like any
            // other value.
            if (!context->Argument(0)->IsUndefined())
            {
                const storage::DatabaseKey converted = ValueToKeyOrThrow(runtime, *context->Argument(0), "continue", "IDBCursor");
                if (cursor->position)
                {
                    const int order = storage::CompareKeys(converted, *cursor->position);
                    // The key must lie strictly ahead in the cursor's direction. Standing on 5, a
                    // forward cursor refuses 5 and takes 6; a backward one refuses 5 and 6 and
                    // takes 4.
                    if ((IsForward(cursor) && order <= 0) || (!IsForward(cursor) && order >= 0))
                        ThrowDOMException(runtime, "DataError",
                                          "Failed to execute 'continue' on 'IDBCursor': The parameter is less than or equal "
                                          "to this cursor's position.");
                }
                key = converted;
            }
            IterateCursor(state, cursor, key, core::Optional<storage::DatabaseKey>(), 1);
            *out = Value();
        }

        void CursorContinuePrimaryKey(Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            CursorObject* cursor = UnwrapCursor(*context);
            RequireArguments(*context, 2, "continuePrimaryKey", "IDBCursor");
            IndexedDB& state = StateOf(*context);
            CheckCursorUsable(state, runtime, cursor, "continuePrimaryKey");
            // The source and the direction are judged before the got-value flag, so a store cursor
            // gets InvalidAccessError even while a step is pending.
            if (!cursor->isIndex)
                ThrowDOMException(runtime, "InvalidAccessError",
                                  "Failed to execute 'continuePrimaryKey' on 'IDBCursor': The cursor's source is not an index.");
            // A unique walk reports one record per key, which leaves no choice for a primary key
            // to make.
            if (cursor->direction == NextUnique || cursor->direction == PrevUnique)
                ThrowDOMException(runtime, "InvalidAccessError",
                                  "Failed to execute 'continuePrimaryKey' on 'IDBCursor': The cursor's direction is not "
                                  "'next' or 'prev'.");
            CheckCursorGotValue(runtime, cursor, "continuePrimaryKey");
            const storage::DatabaseKey key =
                ValueToKeyOrThrow(runtime, *context->Argument(0), "continuePrimaryKey", "IDBCursor");
            const storage::DatabaseKey primaryKey =
                ValueToKeyOrThrow(runtime, *context->Argument(1), "continuePrimaryKey", "IDBCursor");
            if (cursor->position)
            {
                const int order = storage::CompareKeys(key, *cursor->position);
                // Unlike continue(), the same key is allowed, because the primary key can still
                // move the cursor on.
                if ((IsForward(cursor) && order < 0) || (!IsForward(cursor) && order > 0))
                    ThrowDOMException(runtime, "DataError",
                                      "Failed to execute 'continuePrimaryKey' on 'IDBCursor': The key is before this "
                                      "cursor's position.");
                // On a tie the primary key decides. Going forward from (5,2), the pairs (5,3) and
                // (6,1) pass, while (5,2) and (4,9) throw.
                if (order == 0 && cursor->storePosition)
                {
                    const int second = storage::CompareKeys(primaryKey, *cursor->storePosition);
                    if ((IsForward(cursor) && second <= 0) || (!IsForward(cursor) && second >= 0))
                        ThrowDOMException(runtime, "DataError",
                                          "Failed to execute 'continuePrimaryKey' on 'IDBCursor': The primary key is not "
                                          "past this cursor's position.");
                }
            }
            IterateCursor(state, cursor, key, primaryKey, 1);
            *out = Value();
        }

        void CursorUpdate(Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            CursorObject* cursor = UnwrapCursor(*context);
            RequireArguments(*context, 1, "update", "IDBCursor");
            TransactionObject* transaction = cursor->Transaction();
            IndexedDB& state = StateOf(*context);
            // All state checks come before the clone, so a refused call never copies the value.
            CheckCursorWritable(state, runtime, cursor, "update");
            // The key below is taken from the clone, and the same clone is handed to the
            // operation, so the key that was checked belongs to the value that is written.
            const Value clone = CloneForStorage(runtime, transaction, *context->Argument(0));
            StoreObject* store = cursor->Store();
            if (store->keyPath.kind != storage::KeyPath::None)
            {
                storage::DatabaseKey extracted;
                // Fails when no key can be extracted, when the cursor has none, or when the two
                // differ. On record 2 a value whose key path gives 3 is refused, so an update
                // can't move a record to another key.
                if (ExtractKey(runtime, clone, store->keyPath, false, extracted) != 0 || !cursor->effectiveKey ||
                    !(extracted == *cursor->effectiveKey))
                    ThrowMessage(runtime, "DataError", "update", "IDBCursor",
                                 "The effective object store of this cursor uses in-line keys and evaluating the key path "
                                 "of the value parameter results in a different value than the cursor's effective key.");
            }
            *out = QueueNewRequest(*context, state, *context->thisValue, transaction,
                                   MakeStoreOperation(state, transaction, store->storeId, clone, cursor->effectiveKey, false));
        }

        void CursorDelete(Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            CursorObject* cursor = UnwrapCursor(*context);
            TransactionObject* transaction = cursor->Transaction();
            IndexedDB& state = StateOf(*context);
            CheckCursorWritable(state, runtime, cursor, "delete");
            core::Optional<storage::KeyRange> range;
            // The range holds exactly one key, the primary key of the current record. For an index
            // cursor too, the delete goes to the store's record and not to an index entry.
            if (cursor->effectiveKey)
                range = storage::KeyRange::Only(*cursor->effectiveKey);
            *out = QueueNewRequest(*context, state, *context->thisValue, transaction,
                                   MakeDeleteOperation(state, transaction, cursor->Store()->storeId, range));
        }

        // The getters hand out values kept on the cursor, without any check of the transaction, so
        // they can still be read after it has ended.
        void CursorGetSource(Value* out, javascript::CallContext* context) { *out = UnwrapCursor(*context)->source; }
        // The direction serves as the index into DirectionNames, so the order of the names has to
        // match the values of the directions.
        void CursorGetDirection(Value* out, javascript::CallContext* context)
        {
            *out = StringValue(context->runtime, DirectionNames[UnwrapCursor(*context)->direction]);
        }
        // Returns the value converted when the step landed, so an array key is the same object on
        // each read until the next step.
        void CursorGetKey(Value* out, javascript::CallContext* context) { *out = UnwrapCursor(*context)->keyValue; }
        void CursorGetPrimaryKey(Value* out, javascript::CallContext* context)
        {
            *out = UnwrapCursor(*context)->primaryKeyValue;
        }
        void CursorGetRequest(Value* out, javascript::CallContext* context)
        {
            *out = Value::FromCell(UnwrapCursor(*context)->request.Get());
        }
        // Filled in by a step only when the cursor is not key-only.
        void CursorGetValue(Value* out, javascript::CallContext* context) { *out = UnwrapCursor(*context)->value; }
    }

    Operation MakeIterateOperation(IndexedDB& state, CursorObject* cursor, core::Optional<storage::DatabaseKey> key,
                                   core::Optional<storage::DatabaseKey> primaryKey, uint32_t count)
    {
        // The step runs as a queued operation, so it holds the cursor through a CellRef and keeps
        // its own copies of the keys. It searches under the lock first and changes the cursor
        // after that.
        return MakeShedOperation(state, cursor->Transaction(), true,
                                 [held = javascript::CellRef(cursor), key, primaryKey, count](const OperationScope& op) -> Outcome {
            const auto& [engine, state, runtime, transaction, shed] = op;
            CursorObject* cursor = CellAs<CursorObject>(held);
            const bool forward = cursor->direction == Next || cursor->direction == NextUnique;
            const bool unique = cursor->direction == NextUnique || cursor->direction == PrevUnique;
            // The loop moves these copies, not the cursor. If an advance runs off the end halfway,
            // the cursor keeps the position it had before.
            core::Optional<storage::DatabaseKey> position = cursor->position;
            core::Optional<storage::DatabaseKey> storePosition = cursor->storePosition;
            storage::DatabaseKey stepKey;
            storage::DatabaseKey stepPrimaryKey;
            bool found = true;
            // The record's bytes are copied out under the lock and turned into a script value only
            // after it is released.
            core::Array<uint8_t> bytes;
            bool haveBytes = false;
            {
                core::SRWLockGuard guard(shed.lock);
                Located located;
                // Store and index are looked up by id when the step runs, because either may have
                // been deleted since it was queued.
                if (!Locate(shed, DatabaseIdOf(cursor->Transaction()), cursor->Store()->storeId,
                            cursor->isIndex ? cursor->indexId : 0, located))
                    return StoreDeleted(guard, runtime);
                const core::Optional<storage::DatabaseKey> noKey;
                // Each round starts from the place the round before reached. From 10 over 10, 20,
                // 30, 40, a count of 3 passes 20 and 30 and ends on 40; a count of 4 finds nothing
                // and the whole step ends without a record.
                for (uint32_t step = 0; step < count; ++step)
                {
                    storage::TablePosition hit;
                    if (located.index != nullptr)
                    {
                        // A unique direction drops the primary key, matching the refusal in
                        // continuePrimaryKey.
                        const core::Optional<storage::DatabaseKey>& pk =
                            cursor->isIndex && !unique ? primaryKey : noKey;
                        if (!StepIndexCursor(*located.index, *cursor, forward, unique, step == 0, key, pk, position,
                                             storePosition, hit))
                        {
                            found = false;
                            break;
                        }
                        const storage::IndexEntry& entry = located.index->entries.At(hit);
                        // The keys are copied because they are used after the lock is gone, when
                        // the entry may no longer be there.
                        stepKey = entry.indexKey;
                        stepPrimaryKey = entry.primaryKey;
                    }
                    else
                    {
                        if (!StepStoreCursor(*located.store, *cursor, forward, step == 0, key, position, hit))
                        {
                            found = false;
                            break;
                        }
                        stepKey = located.store->records.At(hit).primaryKey;
                        // In a store the record's key is both the key and the primary key; only an
                        // index makes them differ.
                        stepPrimaryKey = stepKey;
                    }
                    position = stepKey;
                    storePosition = stepPrimaryKey;
                }
                // Read once, after the last round, so records that an advance passes over are
                // never copied. An index entry names its record by primary key, hence the lookup
                // in the store.
                if (found && !cursor->keyOnly)
                    if (storage::Record* record = located.store->Find(stepPrimaryKey))
                    {
                        bytes = record->value;
                        haveBytes = true;
                    }
            }
            // Running off the end is a success with the result null, not an error. The got-value
            // flag stays false, so later steps on this cursor throw.
            if (!found)
            {
                cursor->key.Reset();
                cursor->keyValue = Value();
                // An index cursor also forgets its primary key. A store cursor keeps it, so
                // primaryKey still reads as the last record's while key is undefined.
                if (cursor->isIndex)
                {
                    cursor->storePosition.Reset();
                    cursor->effectiveKey.Reset();
                    cursor->primaryKeyValue = Value();
                }
                if (!cursor->keyOnly)
                    cursor->value = Value();
                return SucceededOutcome(Value::Null());
            }
            // Written only now that all rounds have succeeded; the next step starts from here.
            cursor->position = position;
            if (cursor->isIndex)
                cursor->storePosition = storePosition;
            cursor->key = stepKey;
            // The primary key of the record itself, also for an index cursor. update and delete
            // use it to find the record in the store.
            cursor->effectiveKey = stepPrimaryKey;
            cursor->keyValue = KeyToValue(runtime, stepKey);
            cursor->primaryKeyValue = KeyToValue(runtime, stepPrimaryKey);
            if (!cursor->keyOnly)
            {
                Value value;
                // Fails when the record was not found or its bytes can't be read back. The
                // got-value flag is still false then, although the position has already moved.
                if (!haveBytes || !ReadStoredValue(engine, runtime, bytes.Data(), bytes.Count(), value))
                    return FailedOutcome(runtime, "NotReadableError", NotReadableMessage);
                cursor->value = value;
            }
            // Set last, so the checks pass only once the keys and the value belong to the same
            // record.
            cursor->gotValue = true;
            // The result is the same cursor object at each step, with its fields changed, rather
            // than a new one.
            return SucceededOutcome(Value::FromCell(cursor));
        });
    }

    void InstallCursor(javascript::Runtime* runtime, ScriptWindow& window)
    {
        DefineAccessors(runtime, InterfacePrototype(window, CursorInterface),
                        {{"source", &CursorGetSource, nullptr},
                         {"direction", &CursorGetDirection, nullptr},
                         {"key", &CursorGetKey, nullptr},
                         {"primaryKey", &CursorGetPrimaryKey, nullptr},
                         {"request", &CursorGetRequest, nullptr}});
        // The numbers are the required arguments script sees as each function's length; continue
        // has 0 because its key is optional.
        DefineMethods(runtime, InterfacePrototype(window, CursorInterface),
                      {{"advance", &CursorAdvance, 1},
                       {"continue", &CursorContinue, 0},
                       {"continuePrimaryKey", &CursorContinuePrimaryKey, 2},
                       {"update", &CursorUpdate, 1},
                       {"delete", &CursorDelete, 0}});
        // Only value goes on this prototype; the shared members are defined once, on the one for
        // CursorInterface.
        DefineAccessors(runtime, InterfacePrototype(window, CursorWithValueInterface), {{"value", &CursorGetValue, nullptr}});
    }
}
