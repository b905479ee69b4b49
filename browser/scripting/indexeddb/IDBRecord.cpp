// IDBRecord: the key, primary key and value of a getAllRecords result.

#include "browser/scripting/indexeddb/IndexedDBObjects.h"

namespace browser::scripting::indexeddb
{
    namespace
    {
        // The getters copy what the record cell itself holds and make no check of a transaction's
        // state here, unlike the request getters, which test a done flag first.
        void RecordGetKey(Value* out, javascript::CallContext* context) { *out = UnwrapRecord(*context)->key; }
        void RecordGetPrimaryKey(Value* out, javascript::CallContext* context) { *out = UnwrapRecord(*context)->primaryKey; }
        void RecordGetValue(Value* out, javascript::CallContext* context) { *out = UnwrapRecord(*context)->value; }
    }

    void InstallRecord(javascript::Runtime* runtime, ScriptWindow& window)
    {
        // The null beside each getter leaves the attribute without a setter, so script can read it
        // and not replace it.
        DefineAccessors(runtime, InterfacePrototype(window, RecordInterface),
                        {{"key", &RecordGetKey, nullptr},
                         {"primaryKey", &RecordGetPrimaryKey, nullptr},
                         {"value", &RecordGetValue, nullptr}});
    }
}
