// The trusted events IndexedDB fires, and the event-handler attributes of requests, connections and
// transactions.

#include "browser/scripting/indexeddb/IndexedDBObjects.h"

namespace browser::scripting::indexeddb
{
    namespace
    {
        // Builds and dispatches the trusted events of IndexedDB and gives its objects their on...
        // attributes. Static tables of rows tie an attribute name to a target kind and a handler
        // slot, and one getter and one setter serve all rows, each told its row through the
        // accessor's data pointer. FireEvent and FireVersionChangeEvent both go through
        // DispatchTrusted, which makes the event in the target's realm and reports whether a
        // listener threw. QueueOnWindowOf defers work to a task on the target's window.
        struct HandlerRow
        {
            const char* name;
            // The kind of object the accessor accepts as its this value. Any other object makes
            // the accessor throw.
            uint8_t kind;
            // The index into the target's handlers. It has to be unique among the rows that share
            // a kind, or two attributes would overwrite each other.
            uint8_t slot;
        };

        // The tables must outlive every realm, because the accessors keep pointers to their rows.
        const HandlerRow RequestHandlers[] = {{"onsuccess", RequestTargetKind, 0}, {"onerror", RequestTargetKind, 1}};
        // An open request has the same kind as a plain request and shares its handler array, so
        // its slots go on at 2 after onsuccess and onerror.
        const HandlerRow OpenRequestHandlers[] = {{"onblocked", RequestTargetKind, 2}, {"onupgradeneeded", RequestTargetKind, 3}};
        const HandlerRow DatabaseHandlers[] = {{"onabort", DatabaseTargetKind, 0},
                                               {"onclose", DatabaseTargetKind, 1},
                                               {"onerror", DatabaseTargetKind, 2},
                                               {"onversionchange", DatabaseTargetKind, 3}};
        const HandlerRow TransactionHandlers[] = {{"onabort", TransactionTargetKind, 0},
                                                  {"oncomplete", TransactionTargetKind, 1},
                                                  {"onerror", TransactionTargetKind, 2}};

        // Reads the slot straight from the target. A slot never set holds undefined, which script
        // sees as null.
        void HandlerGetter(Value* out, javascript::CallContext* context)
        {
            const HandlerRow* row = static_cast<const HandlerRow*>(context->data);
            HandlerTargetObject* target = TargetOfKind(*context->thisValue, row->kind);
            if (target == nullptr)
                context->runtime->ThrowTypeError("Illegal invocation");
            const Value& value = target->handlers[row->slot];
            *out = value.IsUndefined() ? Value::Null() : value;
        }

        void HandlerSetter(Value* out, javascript::CallContext* context)
        {
            const HandlerRow* row = static_cast<const HandlerRow*>(context->data);
            HandlerTargetObject* target = TargetOfKind(*context->thisValue, row->kind);
            if (target == nullptr)
                context->runtime->ThrowTypeError("Illegal invocation");
            const Value& value = *context->Argument(0);
            // Anything that is not an object clears the handler, so after onerror = 5 the
            // attribute reads null. An object is stored without a check that it can be called.
            target->SetHandler(row->slot, value.IsObject() ? value : Value::Null());
            *out = Value();
        }

        template <uint64_t N>
        void DefineHandlers(javascript::Runtime* runtime, javascript::Object* prototype, const HandlerRow (&rows)[N])
        {
            // The loop variable must be a reference: the address handed over has to be that of the
            // static row, not of a copy that dies with the iteration. The const_cast just fits the
            // data parameter, and both accessors cast back to const.
            for (const HandlerRow& row : rows)
                runtime->DefineNativeAccessor(prototype, row.name, &HandlerGetter, &HandlerSetter, MemberAttributes,
                                              const_cast<HandlerRow*>(&row));
        }

        // The versions an IDBVersionChangeEvent carries.
        struct Versions
        {
            uint64_t oldVersion;
            // Borrowed from the caller and read before the dispatch. An empty optional becomes
            // null in the event.
            const core::Optional<uint64_t>* newVersion;
        };

        // Makes a trusted event of that kind in the target's realm and dispatches it; true when a
        // listener threw. Nothing fires once the target's window or the runtime has gone.
        bool DispatchTrusted(ScriptEngine& engine, HandlerTargetObject* target, uint8_t kind, core::StringView type,
                             bool bubbles, bool cancelable, bool* canceled, const Versions* versions)
        {
            ScriptWindow* window = target->Window();
            if (window == nullptr || engine.GetRuntime() == nullptr)
                return false;
            javascript::Runtime* runtime = engine.GetRuntime();
            // Enters the target's realm before the event is made, as the caller may be running in
            // the realm of another window or in none.
            javascript::RealmScope scope(runtime, target->realm.As<javascript::Realm>());
            const Value event = engine.MakeEventObject(*window, kind, type, bubbles, cancelable);
            EventObject* record = AsEventObject(event);
            if (record == nullptr)
                return false;
            // Set before the dispatch, so that listeners already see isTrusted as true.
            record->record.isTrusted = true;
            if (versions != nullptr)
            {
                // Script numbers are doubles, so a version is carried exactly up to 2^53.
                record->record.oldVersion = static_cast<double>(versions->oldVersion);
                record->record.newVersion =
                    *versions->newVersion ? Value::Number(static_cast<double>(**versions->newVersion)) : Value::Null();
            }
            // DispatchEvent answers whether the event was not canceled, hence the inversion below.
            // The early returns above leave *canceled untouched, so a caller that reads it must
            // set it beforehand.
            const bool notCanceled = engine.DispatchEvent(target, record);
            if (canceled != nullptr)
                *canceled = !notCanceled;
            return record->record.listenerThrew;
        }
    }

    bool FireEvent(ScriptEngine& engine, HandlerTargetObject* target, core::StringView type, bool bubbles,
                   bool cancelable, bool* canceled)
    {
        return DispatchTrusted(engine, target, PlainEventKind, type, bubbles, cancelable, canceled, nullptr);
    }

    // The event neither bubbles nor can be canceled, so there is no canceled result to hand back.
    // The return value tells whether a listener threw.
    bool FireVersionChangeEvent(ScriptEngine& engine, HandlerTargetObject* target, core::StringView type,
                                uint64_t oldVersion, const core::Optional<uint64_t>& newVersion)
    {
        // Holds the address of the caller's optional, which is sound because the dispatch finishes
        // before this function returns.
        const Versions versions{oldVersion, &newVersion};
        return DispatchTrusted(engine, target, VersionChangeEventKind, type, false, false, nullptr, &versions);
    }

    // When the target's window has gone the work is dropped without notice, so nothing that must
    // happen in any case can rest on it.
    void QueueOnWindowOf(IndexedDB& state, HandlerTargetObject* target, core::Function<void()> work)
    {
        if (ScriptWindow* window = target->Window())
            state.engine.QueueSettlingTask(window, static_cast<core::Function<void()>&&>(work));
    }

    void InstallEventHandlers(javascript::Runtime* runtime, ScriptWindow& window)
    {
        // An interface without a prototype in this window is skipped, and the others still get
        // their attributes.
        if (javascript::Object* request = InterfacePrototype(window, RequestInterface))
            DefineHandlers(runtime, request, RequestHandlers);
        // Just the two extra attributes go here, since IDBOpenDBRequest inherits onsuccess and
        // onerror from IDBRequest.
        if (javascript::Object* open = InterfacePrototype(window, OpenRequestInterface))
            DefineHandlers(runtime, open, OpenRequestHandlers);
        if (javascript::Object* database = InterfacePrototype(window, DatabaseInterface))
            DefineHandlers(runtime, database, DatabaseHandlers);
        if (javascript::Object* transaction = InterfacePrototype(window, TransactionInterface))
            DefineHandlers(runtime, transaction, TransactionHandlers);
    }
}
