// IDBDatabase: a connection's members, its closing, and the versionchange notices other connections
// ask for.

#include "browser/scripting/indexeddb/IndexedDBObjects.h"

#include "core/Lock.h"
#include "javascript/runtime/AbstractOperations.h"

namespace browser::scripting::indexeddb
{
    namespace
    {
        // Runs later, as the task DeliverNotices queued, so the connection may have been closed or
        // reaped in the meantime. It fires the event, then clears the shed's pending flag, then
        // lets the engine work again.
        void FireVersionChange(IndexedDB& state, DatabaseObject* connection, uint64_t oldVersion,
                               const core::Optional<uint64_t>& newVersion)
        {
            connection->noticeQueued = false;
            // A connection reaped after the task was queued gets no event. Its record has left the
            // shed by then, which is why the lookup below has to accept null.
            if (!connection->removed)
                FireVersionChangeEvent(state.engine, connection, "versionchange", oldVersion, newVersion);
            {
                // The lock is taken only once the event has been fired. A handler may call
                // close(), which takes the same lock through CloseConnection, and an SRW lock
                // cannot be taken twice by one thread.
                core::SRWLockGuard guard(state.store->lock);
                if (storage::StoreConnection* record = FindStoreConnection(*state.store, connection->id))
                    record->noticePending = 0;
            }
            // Called after the inner block has ended, so the shed's lock is no longer held here.
            state.DoWork();
        }

        // Gives the upgrade transaction or throws, so callers use the result without a null check.
        // No upgrade at all is an InvalidStateError; one that exists but is not Active right now
        // takes the separate inactive path.
        TransactionObject* RequireUpgradeTransaction(javascript::Runtime* runtime, DatabaseObject* connection,
                                                     core::StringView method)
        {
            TransactionObject* transaction = CellAs<TransactionObject>(connection->upgradeTransaction);
            if (transaction == nullptr)
                ThrowMessage(runtime, "InvalidStateError", method, "IDBDatabase",
                             "The database is not running a version change transaction.");
            if (transaction->state != Active)
                ThrowInactive(runtime, method, "IDBDatabase");
            return transaction;
        }

        void DatabaseGetName(Value* out, javascript::CallContext* context)
        {
            *out = NewScriptString(UnwrapDatabase(*context)->name);
        }

        // The cast to double is exact for versions given to open(), because FactoryOpen refuses
        // anything above 9007199254740991.
        void DatabaseGetVersion(Value* out, javascript::CallContext* context)
        {
            *out = Value::Number(static_cast<double>(UnwrapDatabase(*context)->version));
        }

        void DatabaseGetStoreNames(Value* out, javascript::CallContext* context)
        {
            DatabaseObject* connection = UnwrapDatabase(*context);
            core::Array<storage::DatabaseText> names;
            // Names are looked up from the connection's own list of ids, not from all stores of
            // the database. ListStoreNames takes the shed's lock itself, so it must not be held
            // here.
            ListStoreNames(StateOf(*context), connection->storeIds, connection->databaseId, names);
            *out = MakeStringList(context->runtime, static_cast<core::Array<storage::DatabaseText>&&>(names));
        }

        // Works in three stages: convert the arguments, check the upgrade transaction and key
        // path, then look up and change the database under the shed's lock. Conversion can run
        // script through getters, so it must come before the state checks and outside the lock.
        void DatabaseCreateObjectStore(Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            DatabaseObject* connection = UnwrapDatabase(*context);
            RequireArguments(*context, 1, "createObjectStore", "IDBDatabase");
            const storage::DatabaseText name = TextOf(runtime, *context->Argument(0));
            const Value options = *context->Argument(1);
            bool autoIncrement = false;
            storage::KeyPath keyPath;
            bool hasKeyPath = false;
            if (javascript::Object* object =
                    DictionaryOf(runtime, options, "createObjectStore", "IDBDatabase", "IDBObjectStoreParameters"))
            {
                Value member;
                // Script can observe the order of these two reads through getters. autoIncrement
                // comes before keyPath, the alphabetical order Web IDL uses for dictionary
                // members.
                object->GetByName(member, "autoIncrement");
                autoIncrement = javascript::ToBoolean(member);
                object->GetByName(member, "keyPath");
                // Both null and undefined mean that the store has no key path. An empty string is
                // not nullish, so it counts as a key path and matters again in the autoIncrement
                // test below.
                if (!member.IsNullish())
                {
                    keyPath = ValueToKeyPath(runtime, member);
                    hasKeyPath = true;
                }
            }
            // Checked after the options were read, because a getter in them could have changed the
            // state of the transaction.
            TransactionObject* upgrade = RequireUpgradeTransaction(runtime, connection, "createObjectStore");
            if (hasKeyPath)
            {
                // A key path without strings is invalid, and one bad entry spoils a whole list:
                // for ["a", "b c"] the first entry passes, the second makes valid false, and it
                // stays false.
                bool valid = !keyPath.strings.IsEmpty();
                for (const storage::DatabaseText& text : keyPath.strings)
                    valid = valid && storage::IsValidKeyPath(text.Data(), text.Count());
                if (!valid)
                    ThrowDOMException(runtime, "SyntaxError",
                                      "Failed to execute 'createObjectStore' on 'IDBDatabase': The keyPath option is not a "
                                      "valid key path.");
            }
            IndexedDB& state = StateOf(*context);
            // Held until the new store is recorded everywhere and its handle is made. The error
            // paths below release it by hand, so that no exception object is created under the
            // lock.
            core::SRWLockGuard guard(state.store->lock);
            storage::Database* database = state.store->FindDatabaseById(connection->databaseId);
            if (database == nullptr)
            {
                guard.Release();
                ThrowMessage(runtime, "InvalidStateError", "createObjectStore", "IDBDatabase",
                             "The database is not running a version change transaction.");
            }
            // Only live stores count, so a name freed by deleteObjectStore can be used again
            // within the same upgrade.
            if (FindLiveStoreByName(*database, name) != nullptr)
            {
                guard.Release();
                ThrowDOMException(runtime, "ConstraintError",
                                  "Failed to execute 'createObjectStore' on 'IDBDatabase': An object store with the "
                                  "specified name already exists.");
            }
            // A generated key needs one property to go into. With autoIncrement the key path "id"
            // passes, while ["id"], being a list, and a single empty path are both refused.
            // Without autoIncrement, either of those is accepted.
            if (autoIncrement && hasKeyPath &&
                (keyPath.kind == storage::KeyPath::List || (keyPath.strings.Count() == 1 && keyPath.strings[0].IsEmpty())))
            {
                guard.Release();
                ThrowDOMException(runtime, "InvalidAccessError",
                                  "Failed to execute 'createObjectStore' on 'IDBDatabase': The autoIncrement option was "
                                  "set but the keyPath option was empty or an array.");
            }
            core::Ptr<storage::ObjectStore> store = core::MakePtr<storage::ObjectStore>();
            // The counter is read and advanced under the lock, so two creations cannot get the
            // same number: with nextId at 7 the store becomes 7 and the next one 8.
            store->id = database->nextId++;
            store->name = name;
            store->keyPath = keyPath;
            store->autoIncrement = autoIncrement;
            // Taken before the pointer is moved into the database, as store can't be used
            // afterwards. The object itself stays where it is, so the reference remains good.
            storage::ObjectStore& record = *store;
            database->stores.PushBack(static_cast<core::Ptr<storage::ObjectStore>&&>(store));
            // The new id has to reach each of these lists. The connection's list decides what
            // objectStoreNames shows and what transaction() accepts; the upgrade notes it as
            // created and in scope, and the shed's record of the transaction has a scope of its
            // own.
            connection->storeIds.PushBack(record.id);
            upgrade->createdStores.PushBack(record.id);
            upgrade->scope.PushBack(record.id);
            if (storage::StoreTransaction* shedRecord = FindStoreTransaction(*state.store, upgrade->id))
                shedRecord->scope.PushBack(record.id);
            // Built while the lock is still held, because record refers to an object owned by the
            // shed.
            StoreObject* handle = MakeStoreHandle(runtime, upgrade, record);
            guard.Release();
            *out = Value::FromCell(handle);
        }

        // Deletes in two steps: the store is marked deleted at once, so lookups by live name stop
        // finding it, and a drop operation is then queued on the upgrade transaction. The entry in
        // database->stores is not removed here.
        void DatabaseDeleteObjectStore(Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            DatabaseObject* connection = UnwrapDatabase(*context);
            RequireArguments(*context, 1, "deleteObjectStore", "IDBDatabase");
            const storage::DatabaseText name = TextOf(runtime, *context->Argument(0));
            TransactionObject* upgrade = RequireUpgradeTransaction(runtime, connection, "deleteObjectStore");
            IndexedDB& state = StateOf(*context);
            // Copied out of the locked block, since the store pointer must not be used once the
            // lock is gone.
            uint64_t storeId = 0;
            {
                core::SRWLockGuard guard(state.store->lock);
                storage::Database* database = state.store->FindDatabaseById(connection->databaseId);
                storage::ObjectStore* store = database != nullptr ? FindLiveStoreByName(*database, name) : nullptr;
                if (store == nullptr)
                {
                    guard.Release();
                    ThrowDOMException(runtime, "NotFoundError",
                                      "Failed to execute 'deleteObjectStore' on 'IDBDatabase': The specified object store "
                                      "was not found.");
                }
                storeId = store->id;
                store->deleted = true;
            }
            // Takes the store out of objectStoreNames, which lists by this array and does not look
            // at the deleted flag.
            RemoveId(connection->storeIds, storeId);
            // Script may still hold handles to the deleted store. They stay in existence but lose
            // their index sets.
            for (const javascript::CellRef& ref : upgrade->storeHandles)
                if (CellAs<StoreObject>(ref)->storeId == storeId)
                    CellAs<StoreObject>(ref)->indexSet.Clear();
            QueueInternalRequest(*context, state, upgrade, MakeDropOperation(state, upgrade, storeId, 0));
            *out = Value();
        }

        // The order of the checks decides which error script sees: argument conversion, running
        // upgrade, closing connection, unknown store, empty scope, and last the versionchange
        // mode. The transaction is created only after all of them have passed.
        void DatabaseTransaction(Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            DatabaseObject* connection = UnwrapDatabase(*context);
            RequireArguments(*context, 1, "transaction", "IDBDatabase");
            // The key path conversion is reused for store names, and the names are then read from
            // its strings.
            const storage::KeyPath names = ValueToKeyPath(runtime, *context->Argument(0));
            uint32_t mode = 0;
            if (context->count > 1 && !context->Argument(1)->IsUndefined())
                mode = ConvertEnum(runtime, *context->Argument(1), ModeNames, 3, "IDBTransactionMode");
            const Value options = *context->Argument(2);
            uint32_t durability = 0;
            if (javascript::Object* object = DictionaryOf(runtime, options, "transaction", "IDBDatabase", "IDBTransactionOptions"))
            {
                Value member;
                object->GetByName(member, "durability");
                if (!member.IsUndefined())
                    durability = ConvertEnum(runtime, member, DurabilityNames, 3, "IDBTransactionDurability");
            }
            // The connection can still refer to an upgrade that has ended, so a non-null reference
            // is not enough. Any state but Finished blocks a new transaction, even when the
            // upgrade is inactive at the moment.
            TransactionObject* running = CellAs<TransactionObject>(connection->upgradeTransaction);
            if (running != nullptr && running->state != Finished)
                ThrowDOMException(runtime, "InvalidStateError",
                                  "Failed to execute 'transaction' on 'IDBDatabase': A version change transaction is running.");
            if (connection->closePending)
                ThrowDOMException(runtime, "InvalidStateError",
                                  "Failed to execute 'transaction' on 'IDBDatabase': The database connection is closing.");
            IndexedDB& state = StateOf(*context);
            core::Array<uint64_t> scope;
            {
                // One lock covers all names, so they are resolved against a single state of the
                // database.
                core::SRWLockGuard guard(state.store->lock);
                storage::Database* database = state.store->FindDatabaseById(connection->databaseId);
                for (const storage::DatabaseText& name : names.strings)
                {
                    storage::ObjectStore* store = database != nullptr ? FindLiveStoreByName(*database, name) : nullptr;
                    // A store must be live in the database and also known to this connection. A
                    // missing database leaves store null and ends in the same NotFoundError.
                    if (store == nullptr || !ContainsId(connection->storeIds, store->id))
                    {
                        guard.Release();
                        ThrowDOMException(runtime, "NotFoundError",
                                          "Failed to execute 'transaction' on 'IDBDatabase': One of the specified object "
                                          "stores was not found.");
                    }
                    // Repeated names are folded: ["a", "b", "a"] gives a scope of two ids, in
                    // order of first appearance.
                    if (!ContainsId(scope, store->id))
                        scope.PushBack(store->id);
                }
            }
            if (scope.IsEmpty())
                ThrowDOMException(runtime, "InvalidAccessError",
                                  "Failed to execute 'transaction' on 'IDBDatabase': The transaction's scope is empty.");
            // "versionchange" is a valid enum name, so ConvertEnum lets it through as index 2.
            // Script may not start such a transaction, hence the separate test.
            if (mode == 2)
                runtime->ThrowTypeError("Failed to execute 'transaction' on 'IDBDatabase': The mode provided "
                                        "('versionchange') is not one of 'readonly' or 'readwrite'.");
            TransactionObject* transaction = nullptr;
            {
                // The object belongs to the connection's realm, which need not be the caller's.
                // Inside this block scope means the realm guard and hides the array of ids; after
                // the brace it means the array again.
                javascript::RealmScope scope(runtime, LiveRealmOf(connection));
                transaction =
                    runtime->GetHeap().NewCell<TransactionObject>(runtime, PrototypeOf(runtime, TransactionInterface));
            }
            // Keeps the new cell referenced until state.transactions holds it.
            const javascript::CellRef held(transaction);
            transaction->connection = javascript::CellRef(connection);
            transaction->mode = static_cast<uint8_t>(mode);
            transaction->durability = core::String(DurabilityNames[durability]);
            // Must be a copy, because the same array is moved into AddTransaction below and has no
            // usable content after that.
            transaction->scope = scope;
            transaction->state = Active;
            // The transaction starts Active so that the caller can place requests as soon as it
            // returns. This mark, with deactivatePending on the state, asks for that to end at the
            // checkpoint.
            transaction->deactivateAtCheckpoint = true;
            {
                core::SRWLockGuard guard(state.store->lock);
                // The shed hands out the id, and it is read before the lock is released because it
                // comes from the shed's own record.
                transaction->id = state.store
                                      ->AddTransaction(connection->databaseId, connection->id, &state.engine,
                                                       static_cast<uint8_t>(mode), static_cast<core::Array<uint64_t>&&>(scope))
                                      .id;
            }
            state.transactions.PushBack(held);
            state.deactivatePending = true;
            state.ScheduleWork();
            *out = Value::FromCell(transaction);
        }

        void DatabaseClose(Value* out, javascript::CallContext* context)
        {
            DatabaseObject* connection = UnwrapDatabase(*context);
            // Calling close() again does nothing. The first call is not forced, so transactions
            // already under way are left to finish.
            if (!connection->closePending)
                CloseConnection(StateOf(*context), connection, false, false);
            *out = Value();
        }
    }

    // The caller must hold the shed's lock, both for the search and for as long as it uses the
    // pointer. Null is a normal result: ReapConnections removes the record when a connection ends.
    storage::StoreConnection* FindStoreConnection(storage::DatabaseShed& shed, uint64_t id) noexcept
    {
        for (core::Ptr<storage::StoreConnection>& record : shed.connections)
            if (record->id == id)
                return record.Get();
        return nullptr;
    }

    // Only marks the connection as closing; ReapConnections removes it once its transactions have
    // finished. With forced set, the connection's transactions are aborted here as well, and quiet
    // is handed on to Abort.
    void CloseConnection(IndexedDB& state, DatabaseObject* connection, bool forced, bool quiet)
    {
        connection->closePending = true;
        {
            core::SRWLockGuard guard(state.store->lock);
            // The mark is kept twice: the script object serves this engine, and the shed's record
            // carries it in the storage that connections of other engines share.
            if (storage::StoreConnection* record = FindStoreConnection(*state.store, connection->id))
                record->closePending = 1;
        }
        if (forced)
        {
            // Iterates over a copy, so the loop does not depend on the list staying unchanged
            // while Abort runs.
            core::Array<javascript::CellRef> copy(state.transactions);
            for (const javascript::CellRef& ref : copy)
            {
                TransactionObject* transaction = CellAs<TransactionObject>(ref);
                if (transaction->Connection() != connection)
                    continue;
                Value error;
                // Made also for a quiet close: the transaction's error stays readable.
                if (transaction->Window() != nullptr)
                {
                    // The exception is created in the transaction's own realm. Without a window,
                    // error stays a default Value and the abort still goes ahead.
                    javascript::RealmScope scope(RuntimeOf(state), transaction->realm.As<javascript::Realm>());
                    error = NewDOMException(RuntimeOf(state), "AbortError", "The connection was closed.");
                }
                Abort(state, transaction, error, quiet);
            }
        }
        state.ScheduleWork();
    }

    // Ends a connection in one of two cases: it is already marked removed, or its close is pending
    // and none of its transactions is unfinished. A closing connection with one Finished and one
    // Active transaction is kept for a later call.
    void ReapConnections(IndexedDB& state)
    {
        // RemoveCell shortens state.connections during the loop. The copy keeps the iteration
        // intact and also keeps each cell referenced after its removal.
        core::Array<javascript::CellRef> copy(state.connections);
        for (const javascript::CellRef& ref : copy)
        {
            DatabaseObject* connection = CellAs<DatabaseObject>(ref);
            if (!connection->removed)
            {
                if (!connection->closePending)
                    continue;
                bool busy = false;
                for (const javascript::CellRef& transactionRef : state.transactions)
                {
                    TransactionObject* transaction = CellAs<TransactionObject>(transactionRef);
                    busy = busy || (transaction->Connection() == connection && transaction->state != Finished);
                }
                if (busy)
                    continue;
            }
            // A versionchange task may still be queued for this connection; FireVersionChange
            // reads this flag and then skips the event.
            connection->removed = true;
            {
                core::SRWLockGuard guard(state.store->lock);
                for (uint64_t i = 0; i < state.store->connections.Count(); ++i)
                    if (state.store->connections[i]->id == connection->id)
                    {
                        // Removing shifts the later entries down, so the loop has to stop here
                        // instead of going on with the old index.
                        state.store->connections.RemoveAt(i);
                        break;
                    }
            }
            RemoveCell(state.connections, connection);
        }
    }

    // Collects the pending notices under the lock, then queues one task per connection without it.
    // The pending flag stays set until the event has been fired, so calling this repeatedly is
    // expected.
    void DeliverNotices(IndexedDB& state)
    {
        // Holds copies of the values, since pointers to the shed's records must not be used after
        // the lock is released.
        struct Notice
        {
            uint64_t id;
            uint64_t oldVersion;
            core::Optional<uint64_t> newVersion;
        };
        core::Array<Notice> notices;
        {
            core::SRWLockGuard guard(state.store->lock);
            // The shed can hold connections of several engines, and each engine picks up only its
            // own.
            for (const core::Ptr<storage::StoreConnection>& record : state.store->connections)
                if (record->engine == &state.engine && record->noticePending)
                    notices.PushBack(Notice{record->id, record->oldVersion, record->newVersion});
        }
        for (const Notice& notice : notices)
        {
            DatabaseObject* connection = nullptr;
            for (const javascript::CellRef& ref : state.connections)
                if (CellAs<DatabaseObject>(ref)->id == notice.id)
                    connection = CellAs<DatabaseObject>(ref);
            // There is nobody to tell, so the notice is marked as dealt with. Otherwise it would
            // be collected again on every call.
            if (connection == nullptr || connection->Window() == nullptr)
            {
                core::SRWLockGuard guard(state.store->lock);
                if (storage::StoreConnection* record = FindStoreConnection(*state.store, notice.id))
                    record->noticePending = 0;
                continue;
            }
            // A second call before the task has run still finds noticePending set; this flag keeps
            // it from queuing the same event twice.
            if (connection->noticeQueued)
                continue;
            connection->noticeQueued = true;
            ScriptEngine* engine = &state.engine;
            // Captured by the task, so the connection object lives until the task has run even if
            // the state drops it first.
            const javascript::CellRef held(connection);
            const uint64_t oldVersion = notice.oldVersion;
            const core::Optional<uint64_t> newVersion = notice.newVersion;
            QueueOnWindowOf(state, connection, [engine, held, oldVersion, newVersion]() {
                // The engine's IndexedDB state is looked up afresh when the task runs, because it
                // may be gone by then.
                if (engine->indexedDB)
                    FireVersionChange(*engine->indexedDB, CellAs<DatabaseObject>(held), oldVersion, newVersion);
            });
        }
    }

    // Takes the shed's lock itself, so the caller must not hold it. Names are appended in the
    // order of ids; an id without a store is skipped, and a missing database adds nothing.
    void ListStoreNames(IndexedDB& state, const core::Array<uint64_t>& ids, uint64_t databaseId,
                        core::Array<storage::DatabaseText>& out)
    {
        core::SRWLockGuard guard(state.store->lock);
        storage::Database* database = state.store->FindDatabaseById(databaseId);
        if (database == nullptr)
            return;
        for (uint64_t id : ids)
            if (storage::ObjectStore* store = database->FindStore(id))
                out.PushBack(store->name);
    }

    // The caller must hold the shed's lock and may use the pointer only while it does. Deleted
    // stores are passed over, so a deleted and a live store can share a name and the live one is
    // found.
    storage::ObjectStore* FindLiveStoreByName(storage::Database& database, const storage::DatabaseText& name) noexcept
    {
        for (const core::Ptr<storage::ObjectStore>& store : database.stores)
            if (!store->deleted && SameUnits(store->name, name))
                return store.Get();
        return nullptr;
    }

    void InstallDatabase(javascript::Runtime* runtime, ScriptWindow& window)
    {
        javascript::Object* database = InterfacePrototype(window, DatabaseInterface);
        // The null in each entry is the setter, which leaves the three properties read-only for
        // script.
        DefineAccessors(runtime, database,
                        {{"name", &DatabaseGetName, nullptr},
                         {"version", &DatabaseGetVersion, nullptr},
                         {"objectStoreNames", &DatabaseGetStoreNames, nullptr}});
        DefineMethods(runtime, database,
                      {{"transaction", &DatabaseTransaction, 1},
                       {"close", &DatabaseClose, 0},
                       {"createObjectStore", &DatabaseCreateObjectStore, 1},
                       {"deleteObjectStore", &DatabaseDeleteObjectStore, 1}});
    }
}
