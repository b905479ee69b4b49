// The steps of open and delete requests: waiting on other connections, blocked and upgradeneeded,
// and the answer.

#include "browser/net/StoreFile.h"
#include "browser/scripting/indexeddb/IndexedDBObjects.h"

#include "core/Lock.h"

namespace browser::scripting::indexeddb
{
    namespace
    {
        // Makes the two halves of a connection, the script object and the record in the store,
        // which share one id so that FindStoreConnection can later lead from the object to its
        // record. It takes the store lock itself, so a caller has to release that lock first, as
        // StepOpenRequest does.
        javascript::CellRef MakeConnection(IndexedDB& state, RequestObject* request)
        {
            javascript::Runtime* runtime = RuntimeOf(state);
            javascript::RealmScope scope(runtime, request->realm.As<javascript::Realm>());
            ScriptWindow* window = request->Window();
            // With no window there is no interface prototype to look up, so null is passed, yet
            // the connection is still registered below.
            auto* connection = runtime->GetHeap().NewCell<DatabaseObject>(
                runtime, window != nullptr ? InterfacePrototype(*window, DatabaseInterface) : nullptr);
            const javascript::CellRef held(connection);
            {
                // One hold of the lock covers the new id, the record and the reading of the
                // database, so the version and the store list describe the same moment.
                core::SRWLockGuard guard(state.store->lock);
                core::Ptr<storage::StoreConnection> record = core::MakePtr<storage::StoreConnection>();
                record->id = state.store->nextId++;
                record->databaseId = request->databaseId;
                record->engine = &state.engine;
                // The id has to be read before the next line moves the record into the list.
                connection->id = record->id;
                state.store->connections.PushBack(static_cast<core::Ptr<storage::StoreConnection>&&>(record));
                connection->databaseId = request->databaseId;
                connection->site = request->site;
                connection->origin = request->origin;
                connection->name = request->name;
                if (storage::Database* database = state.store->FindDatabaseById(request->databaseId))
                {
                    connection->version = database->version;
                    for (const core::Ptr<storage::ObjectStore>& store : database->stores)
                        if (!store->deleted)
                            connection->storeIds.PushBack(store->id);
                }
            }
            state.connections.PushBack(held);
            return held;
        }

        // Runs as the queued half of AnswerRequest and sets done, result and error before firing,
        // so listeners see the final state. An empty errorName is what marks success.
        void DeliverAnswer(IndexedDB& state, RequestObject* request, const Value& result, const core::String& errorName,
                           const core::String& errorMessage)
        {
            request->done = true;
            javascript::Runtime* runtime = RuntimeOf(state);
            if (!errorName.IsEmpty())
            {
                // Clears the connection that FireUpgradeNeeded may have put here, so a failed
                // upgrade does not leave it readable as the result.
                request->result = Value();
                {
                    javascript::RealmScope scope(runtime, request->realm.As<javascript::Realm>());
                    request->error = NewDOMException(runtime, errorName.View(), errorMessage.View());
                }
                FireEvent(state.engine, request, "error", true, true);
                return;
            }
            request->result = result;
            request->error = Value::Null();
            // A finished deletion reports versions rather than a plain success: deleting a
            // database at version 3 gives oldVersion 3 and an empty new version, and deleting one
            // that never existed gives oldVersion 0.
            if (request->kind == DeleteRequest)
                FireVersionChangeEvent(state.engine, request, "success", request->oldVersion, core::Optional<uint64_t>());
            else
                FireEvent(state.engine, request, "success", false, false);
        }

        // Ends a request in two parts: the bookkeeping happens at once, while the script-visible
        // answer is queued on the window for DeliverAnswer. It takes the store lock, so it must be
        // called without it.
        void AnswerRequest(IndexedDB& state, RequestObject* request, const Value& result, core::StringView errorName,
                           core::StringView errorMessage)
        {
            const javascript::CellRef held(request);
            request->openState = 4;
            request->processed = true;
            {
                core::SRWLockGuard guard(state.store->lock);
                // Until this entry goes, later requests for the same key and name keep waiting in
                // StepOpenRequest. That holds them back during a whole upgrade, not just until it
                // starts.
                RemovePendingOpen(*state.store, request->pendingId);
            }
            RemoveCell(state.openRequests, request);
            // Work is scheduled even when the window is gone, so requests queued behind this one
            // can still move on.
            state.ScheduleWork();
            if (request->Window() == nullptr)
                return;
            ScriptEngine* engine = &state.engine;
            QueueOnWindowOf(state, request,
                            [engine, held, result, name = core::String(errorName), message = core::String(errorMessage)]() {
                                // The queued function runs later, when the engine may no longer
                                // have its IndexedDB state, so that is checked at that point and
                                // not when queuing.
                                if (engine->indexedDB)
                                    DeliverAnswer(*engine->indexedDB, CellAs<RequestObject>(held), result, name, message);
                            });
        }

        // Runs from the window's queue after StartUpgrade. The request shows the connection as its
        // result and counts as done while the upgrade runs; the final answer comes later, once
        // StepOpenRequest sees the transaction finished.
        void FireUpgradeNeeded(IndexedDB& state, RequestObject* request, TransactionObject* transaction,
                               DatabaseObject* connection)
        {
            request->result = Value::FromCell(connection);
            request->transaction = javascript::CellRef(transaction);
            request->done = true;
            // The transaction can have finished between queuing and now, in which case no event is
            // fired.
            if (transaction->state != Finished)
            {
                // The transaction is active only while the listeners run, so this is the window in
                // which they can use it directly.
                transaction->state = Active;
                const bool threw =
                    FireVersionChangeEvent(state.engine, request, "upgradeneeded", request->oldVersion, request->newVersion);
                // A listener may already have changed the state, for example by aborting, and that
                // must not be overwritten with Inactive.
                if (transaction->state == Active)
                    transaction->state = Inactive;
                // An exception in a listener aborts the upgrade. StepOpenRequest then finds the
                // aborted flag and answers with AbortError.
                if (threw && transaction->Window() != nullptr)
                {
                    Value error;
                    {
                        javascript::RealmScope scope(RuntimeOf(state), transaction->realm.As<javascript::Realm>());
                        error = NewDOMException(RuntimeOf(state), "AbortError", "A listener of the upgradeneeded event threw.");
                    }
                    Abort(state, transaction, error, false);
                }
            }
            state.ScheduleWork();
        }

        // Moves an open request from waiting to upgrading: it makes the connection and the version
        // change transaction, links them with the request, and queues the upgradeneeded event.
        // StepOpenRequest calls it once no connection in waitFor is left, with the store lock
        // released.
        void StartUpgrade(IndexedDB& state, RequestObject* request)
        {
            if (request->Window() == nullptr)
                return;
            const javascript::CellRef connectionRef = MakeConnection(state, request);
            DatabaseObject* connection = CellAs<DatabaseObject>(connectionRef);
            javascript::Runtime* runtime = RuntimeOf(state);
            TransactionObject* transaction;
            {
                javascript::RealmScope scope(runtime, request->realm.As<javascript::Realm>());
                transaction = runtime->GetHeap().NewCell<TransactionObject>(
                    runtime, InterfacePrototype(*request->Window(), TransactionInterface));
            }
            const javascript::CellRef transactionRef(transaction);
            const uint64_t newVersion = request->newVersion ? *request->newVersion : 1;
            {
                core::SRWLockGuard guard(state.store->lock);
                storage::Database* database = state.store->FindDatabaseById(request->databaseId);
                core::Array<uint64_t> scope;
                if (database != nullptr)
                    for (const core::Ptr<storage::ObjectStore>& store : database->stores)
                        scope.PushBack(store->id);
                transaction->scope = scope;
                storage::StoreTransaction& record =
                    state.store->AddTransaction(request->databaseId, connection->id, &state.engine,
                                                storage::StoreTransaction::VersionChange,
                                                static_cast<core::Array<uint64_t>&&>(scope));
                if (database != nullptr)
                {
                    // The copy must be taken before the version is overwritten, so that the
                    // snapshot holds the old version. Going from 3 to 5, the snapshot says 3 and
                    // the live database says 5.
                    record.snapshot = database->Clone();
                    transaction->oldVersion = database->version;
                    database->version = newVersion;
                }
                record.started = 1;
                transaction->id = record.id;
            }
            transaction->connection = connectionRef;
            transaction->mode = storage::StoreTransaction::VersionChange;
            transaction->state = Inactive;
            transaction->started = true;
            transaction->openRequest = javascript::CellRef(request);
            connection->upgradeTransaction = transactionRef;
            // MakeConnection ran before the version was raised and so read the old one; this
            // brings the connection up to the new version.
            connection->version = newVersion;
            state.transactions.PushBack(transactionRef);
            request->upgradeTransaction = transactionRef;
            request->connection = connectionRef;
            // State 3 makes later steps watch upgradeTransaction and connection, which are
            // therefore set first.
            request->openState = 3;
            request->processed = true;
            ScriptEngine* engine = &state.engine;
            const javascript::CellRef requestRef(request);
            QueueOnWindowOf(state, request, [engine, requestRef, transactionRef, connectionRef]() {
                if (engine->indexedDB)
                    FireUpgradeNeeded(*engine->indexedDB, CellAs<RequestObject>(requestRef),
                                      CellAs<TransactionObject>(transactionRef), CellAs<DatabaseObject>(connectionRef));
            });
        }

        // Lookup and creation of a database both use the key built here, so a database added for a
        // request is found again by requests with the same site and origin.
        storage::StorageKey KeyOfRequest(const RequestObject* request)
        {
            storage::StorageKey key;
            key.site = request->site;
            key.origin = request->origin;
            return key;
        }
    }

    // Takes out the first entry with this id and does nothing if there is none. It does not lock,
    // so the caller must hold the store lock.
    void RemovePendingOpen(storage::DatabaseShed& shed, uint64_t id)
    {
        for (uint64_t i = 0; i < shed.pendingOpens.Count(); ++i)
            if (shed.pendingOpens[i].id == id)
            {
                shed.pendingOpens.RemoveAt(i);
                return;
            }
    }

    // Advances a request as far as it can go now and returns; it is meant to be called again
    // whenever something may have changed. openState 0 is queued, 1 is waiting for other
    // connections, 2 is the same with the blocked event queued, 3 is upgrading and 4 is answered,
    // for which no branch does anything.
    void StepOpenRequest(IndexedDB& state, RequestObject* request)
    {
        const javascript::CellRef held(request);
        if (request->openState == 0)
        {
            storage::DatabaseShed& shed = *state.store;
            // Locked by hand instead of with a guard because several paths must release before
            // calling AnswerRequest or MakeConnection. Both lock again, and an SRW lock taken
            // twice by one thread deadlocks.
            shed.lock.AcquireExclusive();
            const storage::PendingOpen* own = nullptr;
            bool waits = false;
            for (const storage::PendingOpen& pending : shed.pendingOpens)
            {
                if (pending.id == request->pendingId)
                {
                    own = &pending;
                    break;
                }
            }
            if (own == nullptr)
            {
                shed.lock.ReleaseExclusive();
                return;
            }
            // Only entries ahead of this one count, so requests for one database are handled in
            // list order. With entries for x, y and x, the second x waits for the first, while y
            // goes ahead.
            for (const storage::PendingOpen& pending : shed.pendingOpens)
            {
                if (&pending == own)
                    break;
                if (pending.keyText == own->keyText && SameUnits(pending.name, own->name))
                    waits = true;
            }
            if (waits)
            {
                shed.lock.ReleaseExclusive();
                return;
            }
            const storage::StorageKey key = KeyOfRequest(request);
            storage::Database* database = shed.FindDatabase(key, request->name.Data(), request->name.Count());
            if (request->kind == DeleteRequest)
            {
                if (database == nullptr)
                {
                    shed.lock.ReleaseExclusive();
                    request->oldVersion = 0;
                    AnswerRequest(state, request, Value(), core::StringView(), core::StringView());
                    return;
                }
                request->databaseId = database->id;
                request->oldVersion = database->version;
                request->newVersion.Reset();
            }
            else
            {
                // Take a database at version 3: asking for 2 fails with VersionError, asking for 3
                // or for no version opens it directly, and asking for 5 goes on to an upgrade with
                // oldVersion 3 and newVersion 5.
                uint64_t wanted = 1;
                if (request->requestedVersion)
                {
                    wanted = *request->requestedVersion;
                    if (database != nullptr && database->version > wanted)
                    {
                        shed.lock.ReleaseExclusive();
                        AnswerRequest(state, request, Value(), "VersionError",
                                      "The requested version is less than the existing version.");
                        return;
                    }
                }
                else if (database != nullptr)
                    wanted = database->version;
                if (database == nullptr)
                    database = &shed.AddDatabase(key, request->name.Data(), request->name.Count());
                request->databaseId = database->id;
                request->oldVersion = database->version;
                request->newVersion = wanted;
                if (wanted <= database->version)
                {
                    shed.lock.ReleaseExclusive();
                    const javascript::CellRef connection = MakeConnection(state, request);
                    AnswerRequest(state, request, Value::FromCell(connection.Get()), core::StringView(),
                                  core::StringView());
                    return;
                }
            }
            // Collects the connections that must go before the upgrade or deletion. One that is
            // already closing is waited for too, but gets no notice. The list is not extended
            // later, since newer requests for the same database wait behind this one.
            for (core::Ptr<storage::StoreConnection>& record : shed.connections)
            {
                if (record->databaseId != request->databaseId)
                    continue;
                request->waitFor.PushBack(record->id);
                if (!record->closePending)
                {
                    record->noticePending = 1;
                    record->oldVersion = request->oldVersion;
                    record->newVersion = request->newVersion;
                }
            }
            request->openState = 1;
            shed.lock.ReleaseExclusive();
            state.ScheduleWork();
            return;
        }
        if (request->openState == 1 || request->openState == 2)
        {
            bool stillOpen = false;
            bool noticePending = false;
            {
                core::SRWLockGuard guard(state.store->lock);
                // A connection counts as gone once its record can no longer be found, so waitFor
                // itself never needs trimming.
                for (uint64_t id : request->waitFor)
                    if (storage::StoreConnection* record = FindStoreConnection(*state.store, id))
                    {
                        stillOpen = true;
                        noticePending = noticePending || record->noticePending != 0;
                    }
            }
            // Neither the blocked event nor the next stage may come while a notice is still
            // outstanding, which gives every notified connection its chance to close first.
            if (noticePending)
                return;
            if (!stillOpen)
            {
                if (request->kind == OpenRequest)
                {
                    StartUpgrade(state, request);
                    return;
                }
                bool removed = true;
                uint32_t failureCode = 0;
                {
                    // The failure code is read under the same lock as the removal it belongs to,
                    // and changeCount rises only when the database was really removed.
                    core::SRWLockGuard guard(state.store->lock);
                    removed = state.store->RemoveDatabase(request->databaseId);
                    if (removed)
                        ++state.store->changeCount;
                    else
                        failureCode = state.store->journal.LastFailureCode();
                }
                // A deletion the disk refused fails as a commit it refuses does: the database stays.
                if (!removed)
                    AnswerRequest(state, request, Value(), IsDiskFull(failureCode) ? "QuotaExceededError" : "UnknownError",
                                  "The database could not be deleted, as the change could not be written to the disk.");
                else
                    AnswerRequest(state, request, Value(), core::StringView(), core::StringView());
                return;
            }
            if (request->openState == 1)
            {
                // Moving to state 2 makes sure the blocked event is queued at most once, however
                // often the request is stepped while connections stay open.
                request->openState = 2;
                if (request->Window() != nullptr)
                {
                    ScriptEngine* engine = &state.engine;
                    QueueOnWindowOf(state, request, [engine, held]() {
                        RequestObject* target = CellAs<RequestObject>(held);
                        FireVersionChangeEvent(*engine, target, "blocked", target->oldVersion,
                                               target->kind == DeleteRequest ? core::Optional<uint64_t>()
                                                                              : target->newVersion);
                    });
                }
            }
            return;
        }
        if (request->openState == 3)
        {
            TransactionObject* upgrade = CellAs<TransactionObject>(request->upgradeTransaction);
            if (upgrade == nullptr || upgrade->state != Finished)
                return;
            DatabaseObject* connection = CellAs<DatabaseObject>(request->connection);
            if (upgrade->aborted)
            {
                // After an abort both halves of the connection are marked as closing, the script
                // object and, if it still exists, the store record, and work is scheduled before
                // the error is answered.
                connection->closePending = true;
                {
                    core::SRWLockGuard guard(state.store->lock);
                    if (storage::StoreConnection* record = FindStoreConnection(*state.store, connection->id))
                        record->closePending = 1;
                }
                state.ScheduleWork();
                AnswerRequest(state, request, Value(), "AbortError", "The upgrade transaction was aborted.");
            }
            else if (connection->closePending)
                AnswerRequest(state, request, Value(), "AbortError",
                              "The connection was closed before the upgrade finished.");
            else
                AnswerRequest(state, request, Value::FromCell(connection), core::StringView(), core::StringView());
        }
    }
}
