// IDBTransaction: its members, and the processing of its requests, its start, commit and abort.

#include "browser/scripting/indexeddb/IndexedDBObjects.h"

#include "browser/net/StoreFile.h"
#include "core/Lock.h"
#include "core/Platform.h"
#include "javascript/runtime/Errors.h"

namespace browser::scripting::indexeddb
{
    namespace
    {
        // Queues the step as a task of the transaction's window; the flag says it is queued.
        void QueueTransactionTask(IndexedDB& state, TransactionObject* transaction, bool TransactionObject::*queued,
                                  void (*step)(IndexedDB&, TransactionObject*))
        {
            // Raised before queueing and lowered before the step runs. Callers test it to keep one
            // such task waiting at a time, and the step itself can queue a successor, as
            // DrainRequests does.
            transaction->*queued = true;
            // The task captures the engine, not the state, because the engine may have let go of
            // its IndexedDB state by the time the task runs; that is tested below.
            ScriptEngine* engine = &state.engine;
            const javascript::CellRef held(transaction);
            QueueOnWindowOf(state, transaction, [engine, held, queued, step]() {
                TransactionObject* target = CellAs<TransactionObject>(held);
                target->*queued = false;
                if (engine->indexedDB)
                    step(*engine->indexedDB, target);
            });
        }

        // The caller holds the store lock. An id that is not listed changes nothing. A record
        // pointer got from FindStoreTransaction must not be used after this.
        void RemoveStoreTransaction(storage::DatabaseShed& shed, uint64_t id)
        {
            for (uint64_t i = 0; i < shed.transactions.Count(); ++i)
                if (shed.transactions[i]->id == id)
                {
                    shed.transactions.RemoveAt(i);
                    return;
                }
        }

        // Runs the request at the front of the list, if there is one, and ends by asking
        // QueueProcessing what comes next: another request, a commit or nothing.
        void RunNextRequest(IndexedDB& state, TransactionObject* transaction)
        {
            if (transaction->state == Finished || !transaction->started || transaction->requests.IsEmpty())
            {
                QueueProcessing(state, transaction);
                return;
            }
            // A reference of its own, since the request leaves the list below while it is still
            // needed for its events.
            const javascript::CellRef requestRef = transaction->requests[0];
            RequestObject* request = CellAs<RequestObject>(requestRef);
            Outcome outcome;
            if (request->operation)
            {
                // Moved to a local before the call. The request is still listed while it runs, so
                // an Abort from inside would overwrite request->operation and destroy the function
                // being executed.
                Operation operation(static_cast<Operation&&>(request->operation));
                request->operation = Operation();
                try
                {
                    outcome = operation();
                }
                catch (const javascript::ThrownValue& thrown)
                {
                    // A script exception thrown by the operation becomes the request's failure and
                    // reaches the page as its error, not as an exception out of the task.
                    outcome.failed = true;
                    outcome.value = thrown.GetValue();
                }
            }
            // The operation ended the transaction. Abort has already taken the list and arranged
            // the error events, so settling here would report the request twice.
            if (transaction->state == Finished)
                return;
            // SettleRequest aborts only from the Active state and leaves a committing transaction
            // alone, so a failure during commit is handled here. The request is still listed, so
            // Abort gives it its error event with the others.
            if (outcome.failed && transaction->state == Committing)
            {
                Abort(state, transaction, outcome.value, false);
                return;
            }
            // Has to come before the events: SettleRequest commits on an empty list, and a
            // listener may queue this same request again, which must add a fresh entry.
            RemoveCell(transaction->requests, request);
            request->processed = true;
            if (request->internal)
            {
                // Internal requests have no listeners to ask, so a failure aborts at once and a
                // success moves straight on.
                if (outcome.failed)
                    Abort(state, transaction, outcome.value, false);
                else
                    QueueProcessing(state, transaction);
                return;
            }
            SettleRequest(state, request, outcome);
            // Harmless if the events ended things: a finished transaction returns at once, and a
            // second Commit stops at commitQueued.
            QueueProcessing(state, transaction);
        }

        // The body of a processing task: the transaction's requests one after another, each
        // with its events and microtasks done before the next starts. A turn of the event loop
        // takes only the tasks due at its start, so a task per request would give a long queue
        // one request per frame; a bounded run of them per task keeps other tasks moving.
        void DrainRequests(IndexedDB& state, TransactionObject* transaction)
        {
            // With 600 quick requests and no others added, the tasks take 256, 256 and 88,
            // provided none runs out of time first.
            constexpr uint32_t MostPerTask = 256;
            const uint64_t start = core::Clock::Now();
            // A hundredth of the clock's frequency, so 10 ms when Frequency is ticks per second.
            // It is compared after each request, so one slow request can overrun it.
            const uint64_t budget = core::Clock::Frequency / 100;
            struct Draining
            {
                TransactionObject* transaction;
                // Lowers the flag on every way out, including an exception. Left raised, it would
                // make QueueProcessing note more work for a loop that no longer runs, and the
                // transaction would stall.
                ~Draining() { transaction->draining = false; }
            } draining{transaction};
            transaction->draining = true;
            for (uint32_t run = 0;; ++run)
            {
                // Cleared before each request; while draining is set, QueueProcessing raises it
                // instead of queueing a task. Still false afterwards means the list is empty, or
                // the transaction has finished.
                transaction->moreToRun = false;
                RunNextRequest(state, transaction);
                if (!transaction->moreToRun)
                    return;
                if (run + 1 >= MostPerTask || core::Clock::Now() - start > budget)
                    break;
            }
            // Must precede the call below, which would otherwise only raise moreToRun and return,
            // leaving the remaining requests without a task.
            transaction->draining = false;
            QueueProcessing(state, transaction);
        }

        void FinishCommit(IndexedDB& state, TransactionObject* transaction)
        {
            // This runs as a later task than the Commit that queued it, so an abort may have come
            // in between.
            if (transaction->state == Finished)
                return;
            // Requests can also have arrived in between. They run first, and once the list empties
            // QueueProcessing commits again, which works because commitQueued was lowered before
            // this step.
            if (!transaction->requests.IsEmpty())
            {
                QueueProcessing(state, transaction);
                return;
            }
            // The system's code of a change that could not be written, when it could not.
            bool written = true;
            uint32_t failureCode = 0;
            {
                // Logging, counting and removing the record happen under one hold of the lock. The
                // block ends before the failure path, since Abort takes the same lock.
                core::SRWLockGuard guard(state.store->lock);
                if (storage::StoreTransaction* record = FindStoreTransaction(*state.store, transaction->id))
                    if (record->mode != storage::StoreTransaction::ReadOnly)
                    {
                        // On disk before "complete" tells the page it is done.
                        written = state.store->LogCommit(*record);
                        if (written)
                            ++state.store->changeCount;
                        else
                        {
                            // Rolled back below: nothing of it waits for the next save.
                            failureCode = state.store->journal.LastFailureCode();
                            state.store->journal.TakeBackFailedAppend();
                        }
                    }
                // On failure the record stays listed, because Abort needs its snapshot or undo
                // list to roll the changes back. A read-only transaction, or one with no record,
                // counts as written and is just removed.
                if (written)
                    RemoveStoreTransaction(*state.store, transaction->id);
            }
            if (!written)
            {
                // A commit that could not be written fails as the page's own abort would, its
                // changes rolled back: never "complete" for what the next start would not find.
                Abort(state, transaction,
                      NewDOMException(RuntimeOf(state), IsDiskFull(failureCode) ? "QuotaExceededError" : "UnknownError",
                                      "The transaction's changes could not be written to the disk."),
                      false);
                return;
            }
            const javascript::CellRef held(transaction);
            DatabaseObject* connection = transaction->Connection();
            // Cut before the event, so that "complete" listeners find the connection no longer in
            // an upgrade. The open request keeps its transaction until after the event.
            if (transaction->mode == storage::StoreTransaction::VersionChange && connection != nullptr)
                connection->upgradeTransaction.Reset();
            transaction->state = Finished;
            RemoveCell(state.transactions, transaction);
            FireEvent(state.engine, transaction, "complete", false, false);
            if (transaction->mode == storage::StoreTransaction::VersionChange && transaction->openRequest)
                CellAs<RequestObject>(transaction->openRequest)->transaction.Reset();
            // With the record gone, transactions that TryStartTransaction held back because of it
            // may be able to start.
            state.ScheduleWork();
        }

        // Brings the script-side objects back in line with the store after an aborted upgrade.
        // Call it after the database has been restored, and without the store lock, which it takes
        // itself.
        void RevertUpgradeMetadata(IndexedDB& state, TransactionObject* transaction)
        {
            DatabaseObject* connection = transaction->Connection();
            if (connection == nullptr)
                return;
            connection->version = transaction->oldVersion;
            connection->storeIds.Clear();
            core::SRWLockGuard guard(state.store->lock);
            storage::Database* database = state.store->FindDatabaseById(connection->databaseId);
            // The list is rebuilt from the restored database; if that no longer exists, the
            // connection is left with no stores.
            if (database != nullptr)
                for (const core::Ptr<storage::ObjectStore>& store : database->stores)
                    connection->storeIds.PushBack(store->id);
            for (const javascript::CellRef& handleRef : transaction->storeHandles)
            {
                StoreObject* handle = CellAs<StoreObject>(handleRef);
                storage::ObjectStore* store = database != nullptr ? database->FindStore(handle->storeId) : nullptr;
                // Undoes renames of stores that existed before the upgrade. A handle to a store
                // created by this transaction keeps its last name.
                if (store != nullptr && !ContainsId(transaction->createdStores, store->id))
                    handle->name = store->name;
                // Emptied first, so a handle whose store is gone ends with no indexes. If the
                // upgrade deleted index 9 of a store with 4 and 9, the handle goes from 4 back to
                // 4 and 9.
                handle->indexSet.Clear();
                if (store == nullptr)
                    continue;
                for (const core::Ptr<storage::Index>& index : store->indexes)
                    handle->indexSet.PushBack(index->id);
                for (const javascript::CellRef& indexRef : handle->indexObjects)
                {
                    IndexObject* indexHandle = CellAs<IndexObject>(indexRef);
                    storage::Index* index = store->FindIndex(indexHandle->indexId);
                    // The same naming rule as for stores: an index made in this transaction keeps
                    // the name its handle has.
                    if (index != nullptr && !ContainsId(transaction->createdIndexes, index->id))
                        indexHandle->name = index->name;
                }
            }
        }

        void FireAbort(IndexedDB& state, TransactionObject* transaction)
        {
            const bool upgrade = transaction->mode == storage::StoreTransaction::VersionChange;
            if (upgrade)
                if (DatabaseObject* connection = transaction->Connection())
                    connection->upgradeTransaction.Reset();
            FireEvent(state.engine, transaction, "abort", true, false);
            // After the event, so "abort" listeners can still reach the transaction through the
            // open request. The request then goes back to pending: its result throws until it is
            // settled again.
            if (upgrade && transaction->openRequest)
            {
                RequestObject* open = CellAs<RequestObject>(transaction->openRequest);
                open->transaction.Reset();
                open->result = Value();
                open->processed = false;
                open->done = false;
            }
            state.ScheduleWork();
        }

        // An upgrade can create and delete stores, so its set is the connection's live list; other
        // modes use their own scope. The result is a reference into that object, not a copy, and
        // follows later changes.
        const core::Array<uint64_t>& TransactionStoreIds(TransactionObject* transaction) noexcept
        {
            if (transaction->mode == storage::StoreTransaction::VersionChange && transaction->Connection() != nullptr)
                return transaction->Connection()->storeIds;
            return transaction->scope;
        }

        void TransactionGetStoreNames(Value* out, javascript::CallContext* context)
        {
            TransactionObject* transaction = UnwrapTransaction(*context);
            core::Array<storage::DatabaseText> names;
            ListStoreNames(StateOf(*context), TransactionStoreIds(transaction), DatabaseIdOf(transaction), names);
            *out = MakeStringList(context->runtime, static_cast<core::Array<storage::DatabaseText>&&>(names));
        }

        void TransactionGetMode(Value* out, javascript::CallContext* context)
        {
            *out = StringValue(context->runtime, ModeNames[UnwrapTransaction(*context)->mode]);
        }

        void TransactionGetDurability(Value* out, javascript::CallContext* context)
        {
            *out = StringValue(context->runtime, UnwrapTransaction(*context)->durability.View());
        }

        void TransactionGetDb(Value* out, javascript::CallContext* context)
        {
            TransactionObject* transaction = UnwrapTransaction(*context);
            *out = transaction->connection ? Value::FromCell(transaction->connection.Get()) : Value::Null();
        }

        // Null while the transaction runs, after a commit, and after abort() from script, which
        // passes null as the error. Other aborts leave their cause here.
        void TransactionGetError(Value* out, javascript::CallContext* context)
        {
            TransactionObject* transaction = UnwrapTransaction(*context);
            *out = transaction->error.IsUndefined() ? Value::Null() : transaction->error;
        }

        void TransactionObjectStore(Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            TransactionObject* transaction = UnwrapTransaction(*context);
            RequireArguments(*context, 1, "objectStore", "IDBTransaction");
            const storage::DatabaseText name = TextOf(runtime, *context->Argument(0));
            // Tested after the name is converted, so a change of state during the conversion is
            // seen.
            if (transaction->state == Finished)
                ThrowDOMException(runtime, "InvalidStateError",
                                  "Failed to execute 'objectStore' on 'IDBTransaction': The transaction has finished.");
            IndexedDB& state = StateOf(*context);
            // The store pointer found below points into shared data, so the lock is kept until the
            // handle has been made from it.
            core::SRWLockGuard guard(state.store->lock);
            storage::Database* database = state.store->FindDatabaseById(DatabaseIdOf(transaction));
            storage::ObjectStore* store = database != nullptr ? FindLiveStoreByName(*database, name) : nullptr;
            // A store that exists but lies outside the transaction's scope gets the same
            // NotFoundError as one that does not exist.
            if (store == nullptr || !ContainsId(TransactionStoreIds(transaction), store->id))
            {
                // Released by hand so that the lock is not held while the exception object is
                // built.
                guard.Release();
                ThrowDOMException(runtime, "NotFoundError",
                                  "Failed to execute 'objectStore' on 'IDBTransaction': The specified object store was not "
                                  "found.");
            }
            // Asking twice for a store gives the same object, so script can compare handles. The
            // match is by id, so a store renamed in an upgrade is still recognised.
            for (const javascript::CellRef& ref : transaction->storeHandles)
                if (CellAs<StoreObject>(ref)->storeId == store->id)
                {
                    *out = Value::FromCell(ref.Get());
                    return;
                }
            StoreObject* handle = MakeStoreHandle(runtime, transaction, *store);
            guard.Release();
            *out = Value::FromCell(handle);
        }

        void TransactionCommit(Value* out, javascript::CallContext* context)
        {
            TransactionObject* transaction = UnwrapTransaction(*context);
            // Inactive is refused too, so this works only while the transaction is open to script,
            // such as in a request's listener. Requests already queued still run before the commit
            // finishes.
            if (transaction->state != Active)
                ThrowDOMException(context->runtime, "InvalidStateError",
                                  "Failed to execute 'commit' on 'IDBTransaction': The transaction is not active.");
            Commit(StateOf(*context), transaction);
            *out = Value();
        }

        void TransactionAbort(Value* out, javascript::CallContext* context)
        {
            TransactionObject* transaction = UnwrapTransaction(*context);
            // Unlike commit, this is allowed while Inactive. Once a commit has begun, script can
            // no longer take it back.
            if (transaction->state == Committing || transaction->state == Finished)
                ThrowDOMException(context->runtime, "InvalidStateError",
                                  "Failed to execute 'abort' on 'IDBTransaction': The transaction has already been "
                                  "committed or aborted.");
            Abort(StateOf(*context), transaction, Value::Null(), false);
            *out = Value();
        }
    }

    // The caller must hold the store lock, and the pointer is good only while it is held. Null
    // means the record has been removed, by commit or abort.
    storage::StoreTransaction* FindStoreTransaction(storage::DatabaseShed& shed, uint64_t id) noexcept
    {
        for (core::Ptr<storage::StoreTransaction>& record : shed.transactions)
            if (record->id == id)
                return record.Get();
        return nullptr;
    }

    // The one place that decides what a started transaction does next, and it can be called at any
    // time: it runs no request itself, but queues a task, tells a running drain to go on, or
    // commits.
    void QueueProcessing(IndexedDB& state, TransactionObject* transaction)
    {
        if (transaction->state == Finished || !transaction->started)
            return;
        if (transaction->requests.IsEmpty())
        {
            // An Active transaction with no requests is left alone, since the script now running
            // may still add some. SettleRequest decides for it once the listeners are done.
            if (transaction->state == Inactive || transaction->state == Committing)
                Commit(state, transaction);
            return;
        }
        // A drain is on the stack, so its loop takes the next request; a task queued here as well
        // would be surplus.
        if (transaction->draining)
        {
            transaction->moreToRun = true;
            return;
        }
        if (transaction->processingQueued || transaction->Window() == nullptr)
            return;
        QueueTransactionTask(state, transaction, &TransactionObject::processingQueued, &DrainRequests);
    }

    // Marks the commit as begun and queues its last step only when nothing stands in the way.
    // Otherwise the state is remembered: called before the start, it returns here, and later
    // TryStartTransaction reaches QueueProcessing, which sees Committing with an empty list and
    // calls this again.
    void Commit(IndexedDB& state, TransactionObject* transaction)
    {
        if (transaction->state == Finished)
            return;
        transaction->state = Committing;
        if (!transaction->requests.IsEmpty() || transaction->commitQueued || !transaction->started ||
            transaction->Window() == nullptr)
            return;
        QueueTransactionTask(state, transaction, &TransactionObject::commitQueued, &FinishCommit);
    }

    // Rolls back the store first, then the script-side objects, then marks the end and queues the
    // events. With quiet set, or with no window, no events are queued. The first abort wins: a
    // later one returns at once and does not replace the error.
    void Abort(IndexedDB& state, TransactionObject* transaction, const Value& error, bool quiet)
    {
        if (transaction->state == Finished)
            return;
        const javascript::CellRef held(transaction);
        transaction->aborted = true;
        const bool upgrade = transaction->mode == storage::StoreTransaction::VersionChange;
        {
            core::SRWLockGuard guard(state.store->lock);
            if (storage::StoreTransaction* record = FindStoreTransaction(*state.store, transaction->id))
            {
                // An upgrade is undone by putting the whole saved database back, since it may have
                // changed stores and indexes; other changes are undone from the list of steps.
                if (record->mode == storage::StoreTransaction::VersionChange && record->snapshot)
                    state.store->ReplaceDatabase(static_cast<core::Ptr<storage::Database>&&>(record->snapshot));
                else if (!record->undo.IsEmpty())
                {
                    if (storage::Database* database = state.store->FindDatabaseById(record->databaseId))
                        database->Rollback(record->undo);
                    ++state.store->changeCount;
                }
                RemoveStoreTransaction(*state.store, transaction->id);
            }
        }
        // After the block above, because it reads the restored database and takes the lock again,
        // which an SRW lock does not allow while it is held.
        if (upgrade)
            RevertUpgradeMetadata(state, transaction);
        transaction->state = Finished;
        transaction->error = error;
        // Moved out so the transaction has no requests left, while this local list keeps the cells
        // alive for the loops below.
        core::Array<javascript::CellRef> taken(static_cast<core::Array<javascript::CellRef>&&>(transaction->requests));
        transaction->requests.Clear();
        for (const javascript::CellRef& requestRef : taken)
        {
            RequestObject* request = CellAs<RequestObject>(requestRef);
            request->processed = true;
            // The waiting work will never run; dropping it also frees what it captured.
            request->operation = Operation();
        }
        RemoveCell(state.transactions, transaction);
        if (!quiet && transaction->Window() != nullptr)
        {
            ScriptEngine* engine = &state.engine;
            // Each page request gets its own task with an error event, and the transaction's
            // "abort" is queued after them. With requests A and B waiting, the queue is A's error,
            // B's error, abort.
            for (const javascript::CellRef& requestRef : taken)
            {
                if (CellAs<RequestObject>(requestRef)->internal)
                    continue;
                QueueOnWindowOf(state, transaction, [engine, requestRef]() {
                    FailAbortedRequest(*engine, CellAs<RequestObject>(requestRef));
                });
            }
            QueueOnWindowOf(state, transaction, [engine, held]() {
                if (engine->indexedDB)
                    FireAbort(*engine->indexedDB, CellAs<TransactionObject>(held));
            });
            state.ScheduleWork();
        }
        else
        {
            // No events (the window is going), but what script still holds reads as aborted.
            for (const javascript::CellRef& requestRef : taken)
                if (!CellAs<RequestObject>(requestRef)->internal)
                    SettleAbortedRequest(state.engine, CellAs<RequestObject>(requestRef));
            // FireAbort does this on the other path; it is not called here, so the connection is
            // released directly.
            if (upgrade)
            {
                if (DatabaseObject* connection = transaction->Connection())
                    connection->upgradeTransaction.Reset();
            }
        }
    }

    // Starts the transaction if no earlier one on the same database is in its way. When it must
    // wait it returns with nothing changed, so it can be called again whenever the list of records
    // has shrunk.
    void TryStartTransaction(IndexedDB& state, TransactionObject* transaction)
    {
        if (transaction->state == Finished)
            return;
        if (transaction->started)
        {
            QueueProcessing(state, transaction);
            return;
        }
        {
            core::SRWLockGuard guard(state.store->lock);
            storage::StoreTransaction* own = FindStoreTransaction(*state.store, transaction->id);
            if (own == nullptr)
                return;
            for (const core::Ptr<storage::StoreTransaction>& other : state.store->transactions)
            {
                // Waiting only on lower ids means two transactions can never wait for each other.
                // An earlier record blocks even if it has not started itself, which keeps
                // conflicting transactions in order of id.
                if (other->id >= own->id || other->databaseId != own->databaseId)
                    continue;
                bool overlap = false;
                // One shared store is enough: scopes 3, 5 and 5, 8 overlap through 5.
                for (uint64_t id : own->scope)
                    overlap = overlap || ContainsId(other->scope, id);
                bool waits = false;
                // An upgrade waits for every earlier transaction, and every later one waits for
                // it. Otherwise only a shared store with a writer on either side conflicts: a
                // reader of store 5 waits for an earlier writer of 5, while two readers of 5 run
                // together.
                if (own->mode == storage::StoreTransaction::VersionChange)
                    waits = true;
                else if (other->mode == storage::StoreTransaction::VersionChange)
                    waits = true;
                else if (own->mode == storage::StoreTransaction::ReadWrite)
                    waits = overlap;
                else
                    waits = other->mode == storage::StoreTransaction::ReadWrite && overlap;
                if (waits)
                    return;
            }
            own->started = 1;
        }
        // Set before the call, as QueueProcessing ignores a transaction that has not started.
        // Requests queued while waiting begin to run from here.
        transaction->started = true;
        QueueProcessing(state, transaction);
    }

    void InstallTransaction(javascript::Runtime* runtime, ScriptWindow& window)
    {
        javascript::Object* transaction = InterfacePrototype(window, TransactionInterface);
        DefineAccessors(runtime, transaction,
                        {{"objectStoreNames", &TransactionGetStoreNames, nullptr},
                         {"mode", &TransactionGetMode, nullptr},
                         {"durability", &TransactionGetDurability, nullptr},
                         {"db", &TransactionGetDb, nullptr},
                         {"error", &TransactionGetError, nullptr}});
        // The number beside each method is its count of required arguments; the 1 agrees with the
        // check at the start of objectStore.
        DefineMethods(runtime, transaction,
                      {{"objectStore", &TransactionObjectStore, 1},
                       {"commit", &TransactionCommit, 0},
                       {"abort", &TransactionAbort, 0}});
    }
}
