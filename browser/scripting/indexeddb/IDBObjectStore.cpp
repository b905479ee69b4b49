// IDBObjectStore: store handles, their members and write requests, and the read requests stores and
// indexes share.

#include "browser/scripting/indexeddb/IndexedDBObjects.h"

#include "browser/scripting/messaging/StructuredClone.h"
#include "core/Lock.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Heap.h"

namespace browser::scripting::indexeddb
{
    namespace
    {
        // Implements object store handles and the read requests that stores and indexes share.
        // Handles carry ids and copied properties, while the real records live in shared storage
        // and are looked up again by FindStoreRecord under the store lock. A request checks its
        // source, converts its arguments, builds an operation and queues it on the transaction;
        // reads go through the Source functions, writes through StoreWrite and StoreRemove.
        // Creating or deleting an index changes the record at once and queues the remaining work.
        // Errors found under the lock are thrown after it is released.
        IndexObject* GetIndexObject(javascript::Runtime* runtime, StoreObject* handle, const storage::Index& index)
        {
            // Reuses the object already made for this index, so index("a") === index("a") on one
            // store handle. Matching by id and not by name keeps that true after a rename. The
            // record passed in belongs to shared storage, so callers hold the lock.
            for (const javascript::CellRef& ref : handle->indexObjects)
                if (CellAs<IndexObject>(ref)->indexId == index.id)
                    return CellAs<IndexObject>(ref);
            // The new object belongs to the transaction's realm, whichever realm the calling
            // function came from.
            javascript::RealmScope scope(runtime, LiveRealmOf(CellAs<TransactionObject>(handle->transaction)));
            auto* object = runtime->GetHeap().NewCell<IndexObject>(runtime, PrototypeOf(runtime, IndexInterface));
            // Holds a reference to the new cell while its fields are filled in and until the
            // handle's list takes it.
            const javascript::CellRef held(object);
            object->storeHandle = javascript::CellRef(handle);
            // The fields below are copies, so the index getters can answer without the lock. The
            // id is what links back to the record.
            object->indexId = index.id;
            object->name = index.name;
            object->keyPath = index.keyPath;
            object->unique = index.unique;
            object->multiEntry = index.multiEntry;
            handle->indexObjects.PushBack(held);
            return object;
        }

        // The checks of a write request, in their order: the store is there, the transaction
        // active and not read-only.
        void CheckStoreWritable(IndexedDB& state, javascript::Runtime* runtime, const StoreObject* handle,
                                core::StringView method)
        {
            // The answer is worked out in its own block so that the lock is gone before an
            // exception is raised.
            bool deleted;
            {
                core::SRWLockGuard guard(state.store->lock);
                deleted = FindStoreRecord(*state.store, handle) == nullptr;
            }
            if (deleted)
                ThrowMessage(runtime, "InvalidStateError", method, "IDBObjectStore", "The object store has been deleted.");
            CheckWritable(runtime, handle->Transaction(), method, "IDBObjectStore");
        }

        // Describes a store as the target of a read. The index id and interface name keep their
        // defaults; an index id of 0 is what the shared code reads as "the store itself".
        RequestSource SourceOfStore(const javascript::CallContext& context)
        {
            RequestSource source;
            source.store = UnwrapStore(context);
            source.source = *context.thisValue;
            source.transaction = source.store->Transaction();
            return source;
        }

        // Shared precondition of the read requests. Deletion is tested before the transaction's
        // state, so a deleted source reports InvalidStateError even if the transaction is inactive
        // too.
        void CheckSourceUsable(IndexedDB& state, javascript::Runtime* runtime, const RequestSource& source,
                               core::StringView method)
        {
            bool deleted = false;
            {
                core::SRWLockGuard guard(state.store->lock);
                storage::ObjectStore* store = FindStoreRecord(*state.store, source.store);
                // A missing store settles the matter for its indexes as well, and the index is
                // looked up only when the source names one.
                if (store == nullptr)
                    deleted = true;
                else if (source.indexId != 0)
                {
                    storage::Index* index = store->FindIndex(source.indexId);
                    deleted = index == nullptr || index->deleted;
                }
            }
            if (deleted)
                ThrowMessage(runtime, "InvalidStateError", method, source.interfaceName,
                             source.indexId != 0 ? "The index or its object store has been deleted."
                                                 : "The object store has been deleted.");
            // Anything but Active is refused, which covers both a paused and a finished
            // transaction.
            if (source.transaction->state != Active)
                ThrowInactive(runtime, method, source.interfaceName);
        }

        // Reads the options dictionary of the getAll family. Members that are absent or undefined
        // leave count and direction as the caller set them, so those must be initialised
        // beforehand; query is reset here in any case.
        void ReadGetAllOptions(javascript::Runtime* runtime, const Value& value, Value& query, uint32_t& count,
                               uint32_t& direction)
        {
            // Undefined and null stand for an empty dictionary; other primitives, such as a number
            // or string, are a TypeError.
            if (!value.IsNullish() && !value.IsObject())
                runtime->ThrowTypeError("The provided value is not of type 'IDBGetAllOptions'.");
            // Null is the value ValueToKeyRange takes as "no bounds", so a dictionary without a
            // query selects all records.
            query = Value::Null();
            javascript::Object* object = ObjectOf(value);
            if (object == nullptr)
                return;
            Value member;
            // The members are read in alphabetical order, as Web IDL dictionaries are. Script can
            // observe this through getters, so the order matters.
            object->GetByName(member, "count");
            if (!member.IsUndefined())
                count = ConvertToUnsignedLong(runtime, member, "The count");
            object->GetByName(member, "direction");
            if (!member.IsUndefined())
                direction = ConvertEnum(runtime, member, DirectionNames, 4, "IDBCursorDirection");
            object->GetByName(member, "query");
            if (!member.IsUndefined())
                query = member;
        }

        void StoreGet(Value* out, javascript::CallContext* context) { SourceGet(out, context, SourceOfStore(*context), false); }
        void StoreGetKey(Value* out, javascript::CallContext* context) { SourceGet(out, context, SourceOfStore(*context), true); }
        void StoreCount(Value* out, javascript::CallContext* context) { SourceCount(out, context, SourceOfStore(*context)); }
        void StoreGetAll(Value* out, javascript::CallContext* context) { SourceGetAll(out, context, SourceOfStore(*context), Values); }
        void StoreGetAllKeys(Value* out, javascript::CallContext* context) { SourceGetAll(out, context, SourceOfStore(*context), Keys); }
        void StoreGetAllRecords(Value* out, javascript::CallContext* context)
        {
            SourceGetAll(out, context, SourceOfStore(*context), Records);
        }
        void StoreOpenCursor(Value* out, javascript::CallContext* context)
        {
            SourceOpenCursor(out, context, SourceOfStore(*context), false);
        }
        void StoreOpenKeyCursor(Value* out, javascript::CallContext* context)
        {
            SourceOpenCursor(out, context, SourceOfStore(*context), true);
        }

        // Common body of put and add, which differ in noOverwrite and in the method name used in
        // messages. Checks run from cheap to costly: arguments, store and transaction, the key
        // rules, the explicit key, then the clone and the key inside it. Nothing is queued unless
        // they all pass.
        void StoreWrite(Value* out, javascript::CallContext* context, bool noOverwrite)
        {
            javascript::Runtime* runtime = context->runtime;
            const char* method = noOverwrite ? "add" : "put";
            StoreObject* handle = UnwrapStore(*context);
            RequireArguments(*context, 1, method, "IDBObjectStore");
            const Value value = *context->Argument(0);
            const Value keyArgument = *context->Argument(1);
            // An explicit undefined counts as no key, so put(v, undefined) acts like put(v). Null
            // counts as present and goes to the key conversion.
            const bool keyPresent = !keyArgument.IsUndefined();
            IndexedDB& state = StateOf(*context);
            TransactionObject* transaction = handle->Transaction();
            CheckStoreWritable(state, runtime, handle, method);
            // A store with a key path takes keys from the value itself, so a separate key argument
            // would be ambiguous. With key path "id", put({id: 1}, 1) is a DataError.
            const bool inlineKeys = handle->keyPath.kind != storage::KeyPath::None;
            if (inlineKeys && keyPresent)
                ThrowMessage(runtime, "DataError", method, "IDBObjectStore",
                             "The object store uses in-line keys and the key parameter was provided.");
            // Without a key path, the key has to come from the argument or from the generator; if
            // neither exists, the record could not be stored.
            if (!inlineKeys && !handle->autoIncrement && !keyPresent)
                ThrowMessage(runtime, "DataError", method, "IDBObjectStore",
                             "The object store uses out-of-line keys and has no key generator and the key parameter "
                             "was not provided.");
            // Stays empty when the key is to be generated, and the operation is queued in that
            // form.
            core::Optional<storage::DatabaseKey> key;
            if (keyPresent)
            {
                // Runs before the clone, so an invalid key is reported before the value is
                // serialized.
                key = ValueToKeyOrThrow(runtime, keyArgument, method, "IDBObjectStore");
            }
            // From here on the clone is used. The key is extracted from the same copy that is
            // stored, so later changes to the script's object, or getters giving a different
            // answer, can't make key and value disagree.
            const Value clone = CloneForStorage(runtime, transaction, value);
            if (inlineKeys)
            {
                storage::DatabaseKey extracted;
                // Three outcomes matter: 2 means a value was found that is no valid key, 1 means
                // the path led to nothing, and otherwise extracted holds the key.
                const uint8_t result = ExtractKey(runtime, clone, handle->keyPath, false, extracted);
                if (result == 2)
                    ThrowMessage(runtime, "DataError", method, "IDBObjectStore",
                                 "Evaluating the object store's key path yielded a value that is not a valid key.");
                // With key path "id" and a generator, {id: 7} is stored under 7, while {name: "x"}
                // lands here and leaves key empty for the generator.
                if (result == 1)
                {
                    if (!handle->autoIncrement)
                        ThrowMessage(runtime, "DataError", method, "IDBObjectStore",
                                     "Evaluating the object store's key path did not yield a value.");
                    // Tested now so that script gets the error straight from the call, before a
                    // request exists. It fails when the generated key has no place to go in the
                    // clone.
                    if (!CanInjectKey(runtime, clone, handle->keyPath.strings[0]))
                        ThrowMessage(runtime, "DataError", method, "IDBObjectStore",
                                     "A generated key could not be inserted into the value.");
                }
                else
                    key = extracted;
            }
            *out = QueueNewRequest(*context, state, *context->thisValue, transaction,
                                   MakeStoreOperation(state, transaction, handle->storeId, clone, key, noOverwrite));
        }

        void StorePut(Value* out, javascript::CallContext* context) { StoreWrite(out, context, false); }
        void StoreAdd(Value* out, javascript::CallContext* context) { StoreWrite(out, context, true); }

        // Common body of delete and clear. They share the checks and the operation type, and
        // differ in whether a range is supplied.
        void StoreRemove(Value* out, javascript::CallContext* context, bool everything)
        {
            javascript::Runtime* runtime = context->runtime;
            const char* method = everything ? "clear" : "delete";
            StoreObject* handle = UnwrapStore(*context);
            if (!everything)
                RequireArguments(*context, 1, method, "IDBObjectStore");
            IndexedDB& state = StateOf(*context);
            TransactionObject* transaction = handle->Transaction();
            CheckStoreWritable(state, runtime, handle, method);
            // An empty optional stands for clear; delete puts a range in it.
            core::Optional<storage::KeyRange> range;
            if (!everything)
            {
                storage::KeyRange converted;
                // Passing true makes a missing or null key a DataError, so delete(null) can't turn
                // into a deletion of the whole store.
                ValueToKeyRange(runtime, converted, *context->Argument(0), true, method, "IDBObjectStore");
                range = converted;
            }
            *out = QueueNewRequest(*context, state, *context->thisValue, transaction,
                                   MakeDeleteOperation(state, transaction, handle->storeId, range));
        }

        void StoreDelete(Value* out, javascript::CallContext* context) { StoreRemove(out, context, false); }
        void StoreClear(Value* out, javascript::CallContext* context) { StoreRemove(out, context, true); }

        void StoreGetName(Value* out, javascript::CallContext* context) { *out = NewScriptString(UnwrapStore(*context)->name); }

        // Picks the first failure under the lock, in the order deleted, wrong mode, inactive, name
        // taken, and throws it once the lock is released.
        void StoreSetName(Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            StoreObject* handle = UnwrapStore(*context);
            // The conversion can call a script's toString, so it has to come before the lock: slim
            // reader/writer locks are not recursive, and script that re-entered this code would
            // block itself.
            const storage::DatabaseText name = TextOf(runtime, *context->Argument(0));
            IndexedDB& state = StateOf(*context);
            TransactionObject* transaction = handle->Transaction();
            core::SRWLockGuard guard(state.store->lock);
            storage::ObjectStore* store = FindStoreRecord(*state.store, handle);
            const char* failure = nullptr;
            // Two of the failures share this name; the other branches replace it.
            const char* failureName = "InvalidStateError";
            if (store == nullptr)
                failure = "The object store has been deleted.";
            else if (transaction->mode != storage::StoreTransaction::VersionChange)
                failure = "The database is not running a version change transaction.";
            else if (transaction->state != Active)
            {
                failureName = "TransactionInactiveError";
                failure = "The transaction is not active.";
            }
            else if (!SameUnits(name, store->name))
            {
                // Names have to be unique among the live stores of the database the transaction
                // runs on. Assigning the current name skips this branch and succeeds without a
                // change.
                storage::Database* database = state.store->FindDatabaseById(DatabaseIdOf(transaction));
                storage::ObjectStore* other = database != nullptr ? FindLiveStoreByName(*database, name) : nullptr;
                if (other != nullptr && other != store)
                {
                    failureName = "ConstraintError";
                    failure = "An object store with the specified name already exists.";
                }
                else
                {
                    // The handle's copy is what the name getter returns, so it has to follow the
                    // record.
                    store->name = name;
                    handle->name = name;
                }
            }
            // Released by hand because the throw below would otherwise happen with the lock still
            // held.
            guard.Release();
            if (failure != nullptr)
                ThrowSetter(runtime, failureName, "IDBObjectStore", failure);
            *out = Value();
        }

        void StoreGetKeyPath(Value* out, javascript::CallContext* context)
        {
            StoreObject* handle = UnwrapStore(*context);
            // Converted on first read and then kept, so store.keyPath === store.keyPath also holds
            // for a list, which becomes an array object.
            if (handle->cachedKeyPath.IsUndefined())
                handle->cachedKeyPath = KeyPathToValue(context->runtime, handle->keyPath);
            *out = handle->cachedKeyPath;
        }

        void StoreGetIndexNames(Value* out, javascript::CallContext* context)
        {
            StoreObject* handle = UnwrapStore(*context);
            IndexedDB& state = StateOf(*context);
            // Names are copied under the lock and the script list is built after it, so no script
            // object is created while the lock is held.
            core::Array<storage::DatabaseText> names;
            {
                core::SRWLockGuard guard(state.store->lock);
                // Goes by the handle's own set of ids, while the names come from the records, so a
                // renamed index shows its current name. A deleted store gives an empty list.
                if (storage::ObjectStore* store = FindStoreRecord(*state.store, handle))
                    for (uint64_t id : handle->indexSet)
                        if (storage::Index* index = store->FindIndex(id))
                            names.PushBack(index->name);
            }
            *out = MakeStringList(context->runtime, static_cast<core::Array<storage::DatabaseText>&&>(names));
        }

        void StoreGetTransaction(Value* out, javascript::CallContext* context)
        {
            *out = Value::FromCell(UnwrapStore(*context)->transaction.Get());
        }

        void StoreGetAutoIncrement(Value* out, javascript::CallContext* context)
        {
            *out = Value::Boolean(UnwrapStore(*context)->autoIncrement);
        }

        // Looking up an index queues nothing, so the transaction need not be active: an inactive
        // one is accepted and a finished one refused.
        void StoreIndex(Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            StoreObject* handle = UnwrapStore(*context);
            RequireArguments(*context, 1, "index", "IDBObjectStore");
            // Converted before the lock, since it may run script.
            const storage::DatabaseText name = TextOf(runtime, *context->Argument(0));
            IndexedDB& state = StateOf(*context);
            core::SRWLockGuard guard(state.store->lock);
            storage::ObjectStore* store = FindStoreRecord(*state.store, handle);
            if (store == nullptr)
            {
                guard.Release();
                ThrowMessage(runtime, "InvalidStateError", "index", "IDBObjectStore", "The object store has been deleted.");
            }
            if (handle->Transaction()->state == Finished)
            {
                guard.Release();
                ThrowMessage(runtime, "InvalidStateError", "index", "IDBObjectStore", "The transaction has finished.");
            }
            storage::Index* index = FindLiveIndexByName(*store, name);
            // The index must be live in the record and also belong to this handle's set. Either
            // test failing gives the same NotFoundError.
            if (index == nullptr || !ContainsId(handle->indexSet, index->id))
            {
                guard.Release();
                ThrowMessage(runtime, "NotFoundError", "index", "IDBObjectStore", "The specified index was not found.");
            }
            // Has to happen before the release, because index points into the shared record.
            IndexObject* object = GetIndexObject(runtime, handle, *index);
            guard.Release();
            *out = Value::FromCell(object);
        }

        // Adds the index record at once, so that script can use the new index object straight
        // away, and queues the work on the stored records as an internal request. Arguments are
        // converted first, since that can run script; the checks and the insertion then share one
        // hold of the lock.
        void StoreCreateIndex(Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            StoreObject* handle = UnwrapStore(*context);
            RequireArguments(*context, 2, "createIndex", "IDBObjectStore");
            const storage::DatabaseText name = TextOf(runtime, *context->Argument(0));
            const storage::KeyPath keyPath = ValueToKeyPath(runtime, *context->Argument(1));
            const Value options = *context->Argument(2);
            bool unique = false;
            bool multiEntry = false;
            if (javascript::Object* object = DictionaryOf(runtime, options, "createIndex", "IDBObjectStore", "IDBIndexParameters"))
            {
                Value member;
                // multiEntry is read before unique, in alphabetical order, which script can
                // observe through getters.
                object->GetByName(member, "multiEntry");
                multiEntry = javascript::ToBoolean(member);
                object->GetByName(member, "unique");
                unique = javascript::ToBoolean(member);
            }
            TransactionObject* transaction = handle->Transaction();
            // The mode is tested ahead of the lock and of the deleted store, so outside a version
            // change this error wins.
            if (transaction->mode != storage::StoreTransaction::VersionChange)
                ThrowMessage(runtime, "InvalidStateError", "createIndex", "IDBObjectStore",
                             "The database is not running a version change transaction.");
            IndexedDB& state = StateOf(*context);
            uint64_t indexId = 0;
            IndexObject* object = nullptr;
            {
                // One hold of the lock covers the search for a clash and the insertion, so another
                // thread can't add an index of the same name in between.
                core::SRWLockGuard guard(state.store->lock);
                storage::ObjectStore* store = FindStoreRecord(*state.store, handle);
                const char* failure = nullptr;
                const char* failureName = "InvalidStateError";
                // Kept apart from failure because ThrowInactive supplies its own error name and
                // text.
                bool inactive = false;
                if (store == nullptr)
                    failure = "The object store has been deleted.";
                else if (transaction->state != Active)
                    inactive = true;
                else if (FindLiveIndexByName(*store, name) != nullptr)
                {
                    failureName = "ConstraintError";
                    failure = "An index with the specified name already exists.";
                }
                else
                {
                    // A path with no strings is invalid, and one bad string spoils a whole list.
                    bool valid = !keyPath.strings.IsEmpty();
                    for (const storage::DatabaseText& text : keyPath.strings)
                        valid = valid && storage::IsValidKeyPath(text.Data(), text.Count());
                    if (!valid)
                    {
                        failureName = "SyntaxError";
                        failure = "The keyPath argument contains an invalid key path.";
                    }
                    else if (keyPath.kind == storage::KeyPath::List && multiEntry)
                    {
                        failureName = "InvalidAccessError";
                        failure = "The keyPath argument was an array and the multiEntry option is true.";
                    }
                }
                if (inactive)
                {
                    guard.Release();
                    ThrowInactive(runtime, "createIndex", "IDBObjectStore");
                }
                if (failure != nullptr)
                {
                    guard.Release();
                    ThrowMessage(runtime, failureName, "createIndex", "IDBObjectStore", failure);
                }
                // Needs no null test: FindStoreRecord has just reached the store through this same
                // database, and the lock has been held since.
                storage::Database* database = state.store->FindDatabaseById(DatabaseIdOf(transaction));
                core::Ptr<storage::Index> index = core::MakePtr<storage::Index>();
                // The id is the counter's old value: with nextId at 8 the index gets 8 and the
                // counter moves to 9. The counter must not hand out 0, which the read requests
                // take to mean "no index".
                index->id = database->nextId++;
                index->name = name;
                index->keyPath = keyPath;
                index->unique = unique;
                index->multiEntry = multiEntry;
                // Refers to the index itself and not to the owning pointer, so it stays usable
                // after ownership moves into the store's list on the next line.
                storage::Index& record = *index;
                store->indexes.PushBack(static_cast<core::Ptr<storage::Index>&&>(index));
                indexId = record.id;
                // Without this entry, index() and indexNames on this handle would not find the new
                // index.
                handle->indexSet.PushBack(indexId);
                transaction->createdIndexes.PushBack(indexId);
                // Made under the lock because it copies its fields from the record.
                object = GetIndexObject(runtime, handle, record);
            }
            // Keeps a reference to the index object while the request is queued.
            const javascript::CellRef held(object);
            // Queued after the guard's block has ended. Script gets the index object and not a
            // request for this work.
            QueueInternalRequest(*context, state, transaction,
                                 MakeIndexOperation(state, transaction, handle->storeId, indexId));
            *out = Value::FromCell(object);
        }

        // Marks the index deleted at once and queues the removal. Because name lookups skip
        // deleted records, createIndex with the same name works right after this call and gets a
        // fresh id.
        void StoreDeleteIndex(Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            StoreObject* handle = UnwrapStore(*context);
            RequireArguments(*context, 1, "deleteIndex", "IDBObjectStore");
            const storage::DatabaseText name = TextOf(runtime, *context->Argument(0));
            TransactionObject* transaction = handle->Transaction();
            if (transaction->mode != storage::StoreTransaction::VersionChange)
                ThrowMessage(runtime, "InvalidStateError", "deleteIndex", "IDBObjectStore",
                             "The database is not running a version change transaction.");
            IndexedDB& state = StateOf(*context);
            uint64_t indexId = 0;
            {
                core::SRWLockGuard guard(state.store->lock);
                storage::ObjectStore* store = FindStoreRecord(*state.store, handle);
                if (store == nullptr)
                {
                    guard.Release();
                    ThrowMessage(runtime, "InvalidStateError", "deleteIndex", "IDBObjectStore",
                                 "The object store has been deleted.");
                }
                // Tested after the store's deletion, so a deleted store is reported first.
                if (transaction->state != Active)
                {
                    guard.Release();
                    ThrowInactive(runtime, "deleteIndex", "IDBObjectStore");
                }
                storage::Index* index = FindLiveIndexByName(*store, name);
                // As in index(), the index has to be live and in this handle's set.
                if (index == nullptr || !ContainsId(handle->indexSet, index->id))
                {
                    guard.Release();
                    ThrowMessage(runtime, "NotFoundError", "deleteIndex", "IDBObjectStore",
                                 "The specified index was not found.");
                }
                // The id is copied out because the record pointer must not be used once the lock
                // is released, while the queued operation still has to name the index.
                indexId = index->id;
                // The record stays in the list with a mark. Index objects that script still holds
                // then fail with InvalidStateError on their next read, through CheckSourceUsable.
                index->deleted = true;
                RemoveId(handle->indexSet, indexId);
            }
            QueueInternalRequest(*context, state, transaction,
                                 MakeDropOperation(state, transaction, handle->storeId, indexId));
            *out = Value();
        }
    }

    // With the shed's lock held: the handle's store, or null when it is gone or deleted.
    storage::ObjectStore* FindStoreRecord(storage::DatabaseShed& shed, const StoreObject* handle)
    {
        // Goes from the transaction to its database and on to the store by id, and any missing
        // link gives null. The pointer is good only while the lock is held, so callers look the
        // store up again each time and don't keep it.
        TransactionObject* transaction = handle->Transaction();
        if (transaction == nullptr)
            return nullptr;
        storage::Database* database = shed.FindDatabaseById(DatabaseIdOf(transaction));
        if (database == nullptr)
            return nullptr;
        storage::ObjectStore* store = database->FindStore(handle->storeId);
        // A store marked deleted is treated like a missing one, which spares callers a separate
        // test.
        return store != nullptr && !store->deleted ? store : nullptr;
    }

    // Builds a script handle from a store record and adds it to the transaction's list. Key path
    // and generator flag are copies, so their getters need no lock. This function takes no lock
    // itself and reads the record throughout, so the caller has to keep the record in place.
    StoreObject* MakeStoreHandle(javascript::Runtime* runtime, TransactionObject* transaction,
                                 const storage::ObjectStore& store)
    {
        javascript::RealmScope scope(runtime, LiveRealmOf(transaction));
        auto* handle = runtime->GetHeap().NewCell<StoreObject>(runtime, PrototypeOf(runtime, StoreInterface));
        // Holds a reference to the handle until the transaction's list has its own.
        const javascript::CellRef held(handle);
        handle->transaction = javascript::CellRef(transaction);
        handle->storeId = store.id;
        handle->name = store.name;
        handle->keyPath = store.keyPath;
        handle->autoIncrement = store.autoIncrement;
        // The handle starts with the indexes live at this moment. Later changes reach its set
        // through createIndex and deleteIndex on this handle.
        for (const core::Ptr<storage::Index>& index : store.indexes)
            if (!index->deleted)
                handle->indexSet.PushBack(index->id);
        transaction->storeHandles.PushBack(held);
        return handle;
    }

    // Copies a value by serializing it and reading it back, which is the form it will have in
    // storage. Serializing can run the script's getters, so the transaction is made inactive
    // meanwhile: a getter that calls get() on the same transaction receives
    // TransactionInactiveError.
    Value CloneForStorage(javascript::Runtime* runtime, TransactionObject* transaction, const Value& value)
    {
        ScriptEngine& engine = EngineOfRuntime(runtime);
        // Remembered so that the state found on entry can be put back on both ways out.
        const uint8_t before = transaction->state;
        transaction->state = Inactive;
        core::Array<uint8_t> bytes;
        try
        {
            StorageSerializer serializer(&engine, runtime, bytes);
            serializer.WriteValue(value);
        }
        catch (...)
        {
            // Put back only if it is still Inactive. If script moved the transaction to another
            // state meanwhile, that state must survive.
            if (transaction->state == Inactive)
                transaction->state = before;
            throw;
        }
        // The same restoration for the normal way out, done before the value is read back.
        if (transaction->state == Inactive)
            transaction->state = before;
        Value copy;
        // Bytes that can't be read back are reported as DataCloneError, so an empty copy is not
        // passed on.
        if (!ReadStoredValue(&engine, runtime, bytes.Data(), bytes.Count(), copy))
            ThrowDOMException(runtime, "DataCloneError", "The value could not be cloned.");
        return copy;
    }

    // Describes an index as the target of a read. Store and transaction come from the store handle
    // the index was made from; the index id makes the shared code check and search the index, and
    // the interface name goes into error messages.
    RequestSource SourceOfIndex(const javascript::CallContext& context)
    {
        RequestSource source;
        IndexObject* index = UnwrapIndex(context);
        source.source = *context.thisValue;
        source.store = index->Store();
        source.transaction = source.store->Transaction();
        source.indexId = index->indexId;
        source.interfaceName = "IDBIndex";
        return source;
    }

    // Common body of get and getKey for stores and indexes. The source is checked before the query
    // is converted, so a deleted source is reported ahead of an invalid key.
    void SourceGet(Value* out, javascript::CallContext* context, const RequestSource& source, bool keyOnly)
    {
        javascript::Runtime* runtime = context->runtime;
        const char* method = keyOnly ? "getKey" : "get";
        RequireArguments(*context, 1, method, source.interfaceName);
        IndexedDB& state = StateOf(*context);
        CheckSourceUsable(state, runtime, source, method);
        storage::KeyRange range;
        // True refuses a nullish query: get(undefined) is a DataError and does not fetch the first
        // record.
        ValueToKeyRange(runtime, range, *context->Argument(0), true, method, source.interfaceName);
        *out = QueueNewRequest(*context, state, source.source, source.transaction,
                               MakeGetOperation(state, source.transaction, source.store->storeId, source.indexId, range,
                                                keyOnly));
    }

    void SourceCount(Value* out, javascript::CallContext* context, const RequestSource& source)
    {
        javascript::Runtime* runtime = context->runtime;
        IndexedDB& state = StateOf(*context);
        CheckSourceUsable(state, runtime, source, "count");
        storage::KeyRange range;
        // False lets the query be left out, so count() covers the whole source.
        ValueToKeyRange(runtime, range, *context->Argument(0), false, "count", source.interfaceName);
        *out = QueueNewRequest(*context, state, source.source, source.transaction,
                               MakeCountOperation(state, source.transaction, source.store->storeId, source.indexId, range));
    }

    // Common body of getAll, getAllKeys and getAllRecords. The last takes an options dictionary
    // only; the other two accept either a query and a count or such a dictionary as the first
    // argument, and have to tell them apart.
    void SourceGetAll(Value* out, javascript::CallContext* context, const RequestSource& source, uint32_t kind)
    {
        javascript::Runtime* runtime = context->runtime;
        const char* method = kind == Keys ? "getAllKeys" : kind == Values ? "getAll" : "getAllRecords";
        // These defaults, 0 and Next, go into the operation when script names no count or
        // direction.
        uint32_t count = 0;
        uint32_t direction = Next;
        Value query;
        if (kind == Records)
            ReadGetAllOptions(runtime, *context->Argument(0), query, count, direction);
        else if (!context->Argument(1)->IsUndefined())
            count = ConvertToUnsignedLong(runtime, *context->Argument(1), "The count");
        IndexedDB& state = StateOf(*context);
        // Comes after the conversions above, which may run script that changes the transaction's
        // state.
        CheckSourceUsable(state, runtime, source, method);
        storage::KeyRange range;
        if (kind == Records)
            ValueToKeyRange(runtime, range, query, false, method, source.interfaceName);
        else
        {
            const Value& first = *context->Argument(0);
            // Range objects are recognised first. They are objects but not keys, so the test below
            // would take them for options.
            if (const storage::KeyRange* given = KeyRangeOf(first))
                range = *given;
            else
            {
                storage::DatabaseKey key;
                KeySeenList seen;
                // A result of 2 means the value is no valid key, so it is read as options.
                // getAll({query: 5, count: 2}) ends with range 5 to 5 and count 2, whereas
                // getAll(5, 10) is a plain key with count 10. Objects that are valid keys, such as
                // dates and arrays, stay queries.
                if (ValueToKey(runtime, first, key, seen) == 2)
                {
                    // count may already hold the second argument: getAll({query: 5}, 10) keeps 10,
                    // but getAll({count: 2}, 10) ends with 2.
                    ReadGetAllOptions(runtime, first, query, count, direction);
                    ValueToKeyRange(runtime, range, query, false, method, source.interfaceName);
                }
                else
                    ValueToKeyRange(runtime, range, first, false, method, source.interfaceName);
            }
        }
        *out = QueueNewRequest(*context, state, source.source, source.transaction,
                               MakeGetAllOperation(state, source.transaction, source.store->storeId, source.indexId, range,
                                                   direction, count, kind));
    }

    // Common body of openCursor and openKeyCursor. It creates the cursor, links it with a new
    // request and queues the first step, so one request object serves the cursor from the start.
    void SourceOpenCursor(Value* out, javascript::CallContext* context, const RequestSource& source, bool keyOnly)
    {
        javascript::Runtime* runtime = context->runtime;
        const char* method = keyOnly ? "openKeyCursor" : "openCursor";
        uint32_t direction = Next;
        // Converted before the source is checked, so a bad direction is reported ahead of a
        // deleted source.
        if (!context->Argument(1)->IsUndefined())
            direction = ConvertEnum(runtime, *context->Argument(1), DirectionNames, 4, "IDBCursorDirection");
        IndexedDB& state = StateOf(*context);
        CheckSourceUsable(state, runtime, source, method);
        storage::KeyRange range;
        ValueToKeyRange(runtime, range, *context->Argument(0), false, method, source.interfaceName);
        javascript::CellRef held;
        {
            // The scope covers just the creation, placing the cursor in the transaction's realm. A
            // key cursor gets the interface without a value.
            javascript::RealmScope scope(runtime, LiveRealmOf(source.transaction));
            held = javascript::CellRef(runtime->GetHeap().NewCell<CursorObject>(
                runtime, PrototypeOf(runtime, keyOnly ? CursorInterface : CursorWithValueInterface)));
        }
        auto* cursor = held.As<CursorObject>();
        cursor->source = source.source;
        cursor->transaction = javascript::CellRef(source.transaction);
        cursor->effectiveStore = javascript::CellRef(source.store);
        cursor->indexId = source.indexId;
        // Follows the shared convention that index id 0 means the store itself.
        cursor->isIndex = source.indexId != 0;
        cursor->direction = direction;
        // The range is copied, so the cursor does not depend on the script's range object.
        cursor->range = range;
        cursor->keyOnly = keyOnly;
        const javascript::CellRef request = MakeRequest(*context, source.source, source.transaction);
        // Linked before queuing, so the cursor is complete when the iterate operation is built
        // from it. That operation starts with both keys empty and a step of 1.
        cursor->request = request;
        *out = QueueRequest(state, source.transaction, CellAs<RequestObject>(request),
                            MakeIterateOperation(state, cursor, core::Optional<storage::DatabaseKey>(),
                                                 core::Optional<storage::DatabaseKey>(), 1));
    }

    // The comparison is by code units, so "A" and "a" are different names. The result points into
    // the store's list, so callers hold the lock while they use it; null means no live index has
    // the name.
    storage::Index* FindLiveIndexByName(storage::ObjectStore& store, const storage::DatabaseText& name) noexcept
    {
        for (const core::Ptr<storage::Index>& index : store.indexes)
            if (!index->deleted && SameUnits(index->name, name))
                return index.Get();
        return nullptr;
    }

    // Attaches the store's members to the window's prototype. Of the accessors, name alone has a
    // setter.
    void InstallObjectStore(javascript::Runtime* runtime, ScriptWindow& window)
    {
        DefineAccessors(runtime, InterfacePrototype(window, StoreInterface),
                        {{"name", &StoreGetName, &StoreSetName},
                         {"keyPath", &StoreGetKeyPath, nullptr},
                         {"indexNames", &StoreGetIndexNames, nullptr},
                         {"transaction", &StoreGetTransaction, nullptr},
                         {"autoIncrement", &StoreGetAutoIncrement, nullptr}});
        // The numbers are the reported lengths and agree with the argument checks: 1 for put,
        // though it also takes a key, and 2 for createIndex, whose options may be left out.
        DefineMethods(runtime, InterfacePrototype(window, StoreInterface),
                      {{"put", &StorePut, 1},
                       {"add", &StoreAdd, 1},
                       {"delete", &StoreDelete, 1},
                       {"clear", &StoreClear, 0},
                       {"get", &StoreGet, 1},
                       {"getKey", &StoreGetKey, 1},
                       {"getAll", &StoreGetAll, 0},
                       {"getAllKeys", &StoreGetAllKeys, 0},
                       {"getAllRecords", &StoreGetAllRecords, 0},
                       {"count", &StoreCount, 0},
                       {"openCursor", &StoreOpenCursor, 0},
                       {"openKeyCursor", &StoreOpenKeyCursor, 0},
                       {"index", &StoreIndex, 1},
                       {"createIndex", &StoreCreateIndex, 2},
                       {"deleteIndex", &StoreDeleteIndex, 1}});
    }
}
