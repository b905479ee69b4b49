// IDBIndex: its members and read requests.

#include "browser/scripting/indexeddb/IndexedDBObjects.h"

#include "core/Lock.h"

namespace browser::scripting::indexeddb
{
    namespace
    {
        // Gives script the members of an index object. The read requests hand over to routines
        // shared with object stores, while the accessors answer from fields kept on the index
        // object. A read first turns its receiver into a RequestSource through SourceOfIndex; the
        // shared routine then checks that source, converts the arguments and queues the request.
        // Renaming is the one member that changes the shared index record, and it does so under
        // the store lock. InstallIndex ties these functions to the interface prototype.
        void IndexGet(Value* out, javascript::CallContext* context) { SourceGet(out, context, SourceOfIndex(*context), false); }
        void IndexGetKey(Value* out, javascript::CallContext* context) { SourceGet(out, context, SourceOfIndex(*context), true); }
        void IndexCount(Value* out, javascript::CallContext* context) { SourceCount(out, context, SourceOfIndex(*context)); }
        void IndexGetAll(Value* out, javascript::CallContext* context) { SourceGetAll(out, context, SourceOfIndex(*context), Values); }
        void IndexGetAllKeys(Value* out, javascript::CallContext* context) { SourceGetAll(out, context, SourceOfIndex(*context), Keys); }
        void IndexGetAllRecords(Value* out, javascript::CallContext* context)
        {
            SourceGetAll(out, context, SourceOfIndex(*context), Records);
        }
        void IndexOpenCursor(Value* out, javascript::CallContext* context)
        {
            SourceOpenCursor(out, context, SourceOfIndex(*context), false);
        }
        void IndexOpenKeyCursor(Value* out, javascript::CallContext* context)
        {
            SourceOpenCursor(out, context, SourceOfIndex(*context), true);
        }

        void IndexGetName(Value* out, javascript::CallContext* context) { *out = NewScriptString(UnwrapIndex(*context)->name); }

        // The transaction's mode is tested before its state, so a rename outside a version change
        // reports InvalidStateError even when the transaction is also inactive.
        void IndexSetName(Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            IndexObject* handle = UnwrapIndex(*context);
            // Turning the argument into text may run script, so it comes before the state checks
            // and before the lock is taken.
            const storage::DatabaseText name = TextOf(runtime, *context->Argument(0));
            TransactionObject* transaction = handle->Store()->Transaction();
            if (transaction->mode != storage::StoreTransaction::VersionChange)
                ThrowSetter(runtime, "InvalidStateError", "IDBIndex",
                            "The database is not running a version change transaction.");
            if (transaction->state != Active)
                ThrowSetter(runtime, "TransactionInactiveError", "IDBIndex", "The transaction is not active.");
            IndexedDB& state = StateOf(*context);
            core::SRWLockGuard guard(state.store->lock);
            storage::ObjectStore* store = FindStoreRecord(*state.store, handle->Store());
            storage::Index* index = store != nullptr ? store->FindIndex(handle->indexId) : nullptr;
            // A missing record and one marked deleted both count as gone. The lock is let go
            // before throwing, here and below.
            if (index == nullptr || index->deleted)
            {
                guard.Release();
                ThrowSetter(runtime, "InvalidStateError", "IDBIndex", "The index or its object store has been deleted.");
            }
            // Assigning the current name again changes nothing and skips the search for a clash.
            if (!SameUnits(index->name, name))
            {
                storage::Index* other = FindLiveIndexByName(*store, name);
                if (other != nullptr && other != index)
                {
                    guard.Release();
                    ThrowSetter(runtime, "ConstraintError", "IDBIndex", "An index with the specified name already exists.");
                }
                // The record and this handle change together, since the name getter reads the
                // handle's copy without the lock.
                index->name = name;
                handle->name = name;
            }
            *out = Value();
        }

        void IndexGetObjectStore(Value* out, javascript::CallContext* context)
        {
            *out = Value::FromCell(UnwrapIndex(*context)->storeHandle.Get());
        }

        void IndexGetKeyPath(Value* out, javascript::CallContext* context)
        {
            IndexObject* handle = UnwrapIndex(*context);
            // Undefined marks a key path not yet converted. Keeping the result means a list key
            // path yields the same array object on repeated reads.
            if (handle->cachedKeyPath.IsUndefined())
                handle->cachedKeyPath = KeyPathToValue(context->runtime, handle->keyPath);
            *out = handle->cachedKeyPath;
        }

        void IndexGetMultiEntry(Value* out, javascript::CallContext* context)
        {
            *out = Value::Boolean(UnwrapIndex(*context)->multiEntry);
        }

        void IndexGetUnique(Value* out, javascript::CallContext* context) { *out = Value::Boolean(UnwrapIndex(*context)->unique); }
    }

    void InstallIndex(javascript::Runtime* runtime, ScriptWindow& window)
    {
        // A null setter leaves an accessor read-only; name is the one that can be assigned.
        DefineAccessors(runtime, InterfacePrototype(window, IndexInterface),
                        {{"name", &IndexGetName, &IndexSetName},
                         {"objectStore", &IndexGetObjectStore, nullptr},
                         {"keyPath", &IndexGetKeyPath, nullptr},
                         {"multiEntry", &IndexGetMultiEntry, nullptr},
                         {"unique", &IndexGetUnique, nullptr}});
        // The numbers are the functions' reported lengths and count required arguments: 1 for get,
        // 0 for getAll, whose arguments are optional.
        DefineMethods(runtime, InterfacePrototype(window, IndexInterface),
                      {{"get", &IndexGet, 1},
                       {"getKey", &IndexGetKey, 1},
                       {"getAll", &IndexGetAll, 0},
                       {"getAllKeys", &IndexGetAllKeys, 0},
                       {"getAllRecords", &IndexGetAllRecords, 0},
                       {"count", &IndexCount, 0},
                       {"openCursor", &IndexOpenCursor, 0},
                       {"openKeyCursor", &IndexOpenKeyCursor, 0}});
    }
}
