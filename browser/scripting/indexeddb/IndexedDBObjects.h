#pragma once

// What the IndexedDB binding files share (browser/scripting/indexeddb/, behind the public
// IndexedDBBindings.h): the script objects of requests, connections, transactions, store and index
// handles, cursors, the factory and records; the operations a request runs on the database shed;
// and the helpers of the interfaces, each defined in the file named beside its group.
//
// Everything runs on the thread of the engine that owns the objects. The shed is touched only
// under its lock, in sections that run no script. The argument helpers and the interface members
// throw script exceptions (TypeError, DOMException) as the interfaces define; an Operation reports
// failure by its Outcome, and a script exception it lets through fails its request the same way.
// Nothing else throws but core::OutOfMemory.

#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/indexeddb/IndexedDBBindings.h"
#include "browser/storage/DatabaseShed.h"
#include "core/Array.h"
#include "core/Function.h"
#include "core/Lock.h"
#include "core/Optional.h"
#include "core/String.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/runtime/Value.h"

#include <cstdint>
#include <initializer_list>

namespace browser::scripting::indexeddb
{
    using javascript::Value;

    inline javascript::Object* ObjectOf(const Value& value) noexcept
    {
        return value.IsObject() ? static_cast<javascript::Object*>(value.AsCell()) : nullptr;
    }

    // Rows of the interface table (browser/scripting/bindings/tables/interfaces.txt).
    constexpr uint32_t FactoryInterface = 209;
    constexpr uint32_t RequestInterface = 210;
    constexpr uint32_t OpenRequestInterface = 211;
    constexpr uint32_t DatabaseInterface = 213;
    constexpr uint32_t TransactionInterface = 214;
    constexpr uint32_t StoreInterface = 215;
    constexpr uint32_t IndexInterface = 216;
    constexpr uint32_t RecordInterface = 218;
    constexpr uint32_t CursorInterface = 219;
    constexpr uint32_t CursorWithValueInterface = 220;
    constexpr uint32_t WorkerGlobalScopeInterface = 241;

    // EventTargetObject::targetKind of the event targets here, and the event kinds they fire.
    constexpr uint8_t RequestTargetKind = 11;
    constexpr uint8_t DatabaseTargetKind = 12;
    constexpr uint8_t TransactionTargetKind = 13;

    constexpr uint8_t PlainEventKind = 0;
    constexpr uint8_t VersionChangeEventKind = 19;

    // Host objects are told apart by the address of their tag: one object each, shared by all files.
    inline const uint8_t StoreClassTag = 0;
    inline const uint8_t IndexClassTag = 0;
    inline const uint8_t CursorClassTag = 0;
    inline const uint8_t FactoryClassTag = 0;
    inline const uint8_t RecordClassTag = 0;

    constexpr double MaxGeneratorKey = 9007199254740992.0;
    constexpr uint64_t MaxGeneratorNumber = 9007199254740992ull;

    enum RequestKindValue : uint8_t
    {
        PlainRequest = 0,
        OpenRequest = 1,
        DeleteRequest = 2,
    };

    enum TransactionState : uint8_t
    {
        Active = 0,
        Inactive = 1,
        Committing = 2,
        Finished = 3,
    };

    enum CursorDirection : uint32_t
    {
        Next = 0,
        NextUnique = 1,
        Prev = 2,
        PrevUnique = 3,
    };
    const char* const DirectionNames[4] = {"next", "nextunique", "prev", "prevunique"};

    enum ItemKind : uint32_t
    {
        Keys = 0,
        Values = 1,
        Records = 2,
    };

    const char* const ModeNames[3] = {"readonly", "readwrite", "versionchange"};
    const char* const DurabilityNames[3] = {"default", "strict", "relaxed"};

    // The messages of operations that fail, and the attributes of every member.
    constexpr const char* StoreDeletedMessage = "The object store has been deleted.";
    constexpr const char* NotReadableMessage = "A value of the database could not be read.";

    constexpr uint8_t MemberAttributes =
        javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

    struct Outcome
    {
        bool failed = false;
        Value value;
    };

    using Operation = core::Function<Outcome()>;

    template <typename T>
    T* CellAs(const javascript::CellRef& cell) noexcept
    {
        return static_cast<T*>(static_cast<javascript::Object*>(cell.Get()));
    }

    inline void VisitValue(javascript::Visitor& visitor, const Value& value)
    {
        if (value.IsObject())
            visitor.VisitCell(value.AsCell());
    }

    inline void VisitRef(javascript::Visitor& visitor, const javascript::CellRef& cell)
    {
        if (cell)
            visitor.VisitCell(cell.Get());
    }

    // ---- script objects

    class HandlerTargetObject : public EventTargetObject
    {
    public:
        HandlerTargetObject(javascript::Runtime* runtime, javascript::Object* prototype, uint8_t kind)
            : EventTargetObject(runtime, prototype, runtime->CurrentRealm(), kind)
        {
        }

        void Trace(javascript::Visitor& visitor) override
        {
            EventTargetObject::Trace(visitor);
            for (const Value& handler : handlers)
                VisitValue(visitor, handler);
        }

        void Clear() noexcept override
        {
            EventTargetObject::Clear();
            for (Value& handler : handlers)
                handler = Value();
        }

        void SetHandler(uint32_t slot, const Value& value) { handlers[slot] = value; }

        // The window of the realm the object was made in; null once it has gone.
        ScriptWindow* Window() const noexcept
        {
            return realm ? ScriptEngine::WindowOfRealm(realm.As<javascript::Realm>()) : nullptr;
        }

        Value handlers[4];
    };

    class TransactionObject;
    class DatabaseObject;

    class RequestObject final : public HandlerTargetObject
    {
    public:
        RequestObject(javascript::Runtime* runtime, javascript::Object* prototype, uint8_t requestKind)
            : HandlerTargetObject(runtime, prototype, RequestTargetKind), kind(requestKind)
        {
        }

        core::StringView ClassName() override { return kind != PlainRequest ? "IDBOpenDBRequest" : "IDBRequest"; }
        javascript::Object* GetParentTarget() override
        {
            return kind == PlainRequest ? static_cast<javascript::Object*>(transaction.Get()) : nullptr;
        }

        void Trace(javascript::Visitor& visitor) override
        {
            HandlerTargetObject::Trace(visitor);
            VisitValue(visitor, source);
            VisitValue(visitor, result);
            VisitValue(visitor, error);
            VisitRef(visitor, transaction);
            VisitRef(visitor, connection);
            VisitRef(visitor, upgradeTransaction);
        }

        void Clear() noexcept override
        {
            HandlerTargetObject::Clear();
            source = Value();
            result = Value();
            error = Value();
            transaction.Reset();
            connection.Reset();
            upgradeTransaction.Reset();
            operation = Operation();
        }

        uint8_t kind = PlainRequest;
        Value source;
        javascript::CellRef transaction;
        bool processed = false;
        bool done = false;
        Value result;
        Value error = Value::Null();
        Operation operation;
        bool internal = false;
        storage::DatabaseText name;
        core::Optional<uint64_t> requestedVersion;
        core::String site;
        core::String origin;
        uint64_t pendingId = 0;
        uint8_t openState = 0;
        uint64_t databaseId = 0;
        uint64_t oldVersion = 0;
        core::Optional<uint64_t> newVersion;
        core::Array<uint64_t> waitFor;
        javascript::CellRef connection;
        javascript::CellRef upgradeTransaction;
    };

    class DatabaseObject final : public HandlerTargetObject
    {
    public:
        DatabaseObject(javascript::Runtime* runtime, javascript::Object* prototype)
            : HandlerTargetObject(runtime, prototype, DatabaseTargetKind)
        {
        }

        core::StringView ClassName() override { return "IDBDatabase"; }

        void Trace(javascript::Visitor& visitor) override
        {
            HandlerTargetObject::Trace(visitor);
            VisitRef(visitor, upgradeTransaction);
        }

        void Clear() noexcept override
        {
            HandlerTargetObject::Clear();
            upgradeTransaction.Reset();
        }

        uint64_t id = 0;
        uint64_t databaseId = 0;
        core::String site;
        core::String origin;
        storage::DatabaseText name;
        uint64_t version = 0;
        core::Array<uint64_t> storeIds;
        bool closePending = false;
        bool removed = false;
        bool noticeQueued = false;
        javascript::CellRef upgradeTransaction;
    };

    class TransactionObject final : public HandlerTargetObject
    {
    public:
        TransactionObject(javascript::Runtime* runtime, javascript::Object* prototype)
            : HandlerTargetObject(runtime, prototype, TransactionTargetKind)
        {
        }

        core::StringView ClassName() override { return "IDBTransaction"; }
        javascript::Object* GetParentTarget() override { return static_cast<javascript::Object*>(connection.Get()); }

        void Trace(javascript::Visitor& visitor) override
        {
            HandlerTargetObject::Trace(visitor);
            VisitRef(visitor, connection);
            for (const javascript::CellRef& request : requests)
                VisitRef(visitor, request);
            VisitValue(visitor, error);
            for (const javascript::CellRef& handle : storeHandles)
                VisitRef(visitor, handle);
            VisitRef(visitor, openRequest);
        }

        void Clear() noexcept override
        {
            HandlerTargetObject::Clear();
            connection.Reset();
            requests.Clear();
            error = Value();
            storeHandles.Clear();
            openRequest.Reset();
        }

        DatabaseObject* Connection() const noexcept { return CellAs<DatabaseObject>(connection); }

        javascript::CellRef connection;
        uint64_t id = 0;
        uint8_t mode = 0;
        core::String durability = core::String("default");
        core::Array<uint64_t> scope;
        uint8_t state = Active;
        bool started = false;
        bool deactivateAtCheckpoint = false;
        bool processingQueued = false;
        bool commitQueued = false;
        bool aborted = false;
        // Set while a processing task runs the queue; moreToRun says a request is waiting.
        bool draining = false;
        bool moreToRun = false;
        core::Array<javascript::CellRef> requests;
        Value error = Value::Null();
        core::Array<javascript::CellRef> storeHandles;
        javascript::CellRef openRequest;
        uint64_t oldVersion = 0;
        core::Array<uint64_t> createdStores;
        core::Array<uint64_t> createdIndexes;
    };

    class IndexObject;

    class StoreObject final : public javascript::Object
    {
    public:
        StoreObject(javascript::Runtime* runtime, javascript::Object* prototype) : javascript::Object(runtime, prototype)
        {
            SetKind(javascript::ObjectKind::Host);
            SetExtension(const_cast<uint8_t*>(&StoreClassTag));
        }

        core::StringView ClassName() override { return "IDBObjectStore"; }

        void Trace(javascript::Visitor& visitor) override
        {
            javascript::Object::Trace(visitor);
            VisitRef(visitor, transaction);
            for (const javascript::CellRef& index : indexObjects)
                VisitRef(visitor, index);
            VisitValue(visitor, cachedKeyPath);
        }

        void Clear() noexcept override
        {
            javascript::Object::Clear();
            transaction.Reset();
            indexObjects.Clear();
            cachedKeyPath = Value();
        }

        TransactionObject* Transaction() const noexcept { return CellAs<TransactionObject>(transaction); }

        javascript::CellRef transaction;
        uint64_t storeId = 0;
        storage::DatabaseText name;
        core::Array<uint64_t> indexSet;
        core::Array<javascript::CellRef> indexObjects;
        storage::KeyPath keyPath;
        bool autoIncrement = false;
        Value cachedKeyPath;
    };

    class IndexObject final : public javascript::Object
    {
    public:
        IndexObject(javascript::Runtime* runtime, javascript::Object* prototype) : javascript::Object(runtime, prototype)
        {
            SetKind(javascript::ObjectKind::Host);
            SetExtension(const_cast<uint8_t*>(&IndexClassTag));
        }

        core::StringView ClassName() override { return "IDBIndex"; }

        void Trace(javascript::Visitor& visitor) override
        {
            javascript::Object::Trace(visitor);
            VisitRef(visitor, storeHandle);
            VisitValue(visitor, cachedKeyPath);
        }

        void Clear() noexcept override
        {
            javascript::Object::Clear();
            storeHandle.Reset();
            cachedKeyPath = Value();
        }

        StoreObject* Store() const noexcept { return CellAs<StoreObject>(storeHandle); }

        javascript::CellRef storeHandle;
        uint64_t indexId = 0;
        storage::DatabaseText name;
        storage::KeyPath keyPath;
        bool unique = false;
        bool multiEntry = false;
        Value cachedKeyPath;
    };

    class CursorObject final : public javascript::Object
    {
    public:
        CursorObject(javascript::Runtime* runtime, javascript::Object* prototype) : javascript::Object(runtime, prototype)
        {
            SetKind(javascript::ObjectKind::Host);
            SetExtension(const_cast<uint8_t*>(&CursorClassTag));
        }

        core::StringView ClassName() override { return keyOnly ? "IDBCursor" : "IDBCursorWithValue"; }

        void Trace(javascript::Visitor& visitor) override
        {
            javascript::Object::Trace(visitor);
            VisitValue(visitor, source);
            VisitRef(visitor, transaction);
            VisitRef(visitor, effectiveStore);
            VisitValue(visitor, keyValue);
            VisitValue(visitor, primaryKeyValue);
            VisitValue(visitor, value);
            VisitRef(visitor, request);
        }

        void Clear() noexcept override
        {
            javascript::Object::Clear();
            source = Value();
            transaction.Reset();
            effectiveStore.Reset();
            keyValue = Value();
            primaryKeyValue = Value();
            value = Value();
            request.Reset();
        }

        TransactionObject* Transaction() const noexcept { return CellAs<TransactionObject>(transaction); }
        StoreObject* Store() const noexcept { return CellAs<StoreObject>(effectiveStore); }
        RequestObject* Request() const noexcept { return CellAs<RequestObject>(request); }

        Value source;
        javascript::CellRef transaction;
        javascript::CellRef effectiveStore;
        uint64_t indexId = 0;
        bool isIndex = false;
        uint32_t direction = Next;
        storage::KeyRange range;
        core::Optional<storage::DatabaseKey> position;
        core::Optional<storage::DatabaseKey> storePosition;
        core::Optional<storage::DatabaseKey> key;
        core::Optional<storage::DatabaseKey> effectiveKey;
        Value keyValue;
        Value primaryKeyValue;
        Value value;
        bool gotValue = false;
        bool keyOnly = false;
        javascript::CellRef request;
    };

    class FactoryObject final : public javascript::Object
    {
    public:
        FactoryObject(javascript::Runtime* runtime, javascript::Object* prototype) : javascript::Object(runtime, prototype)
        {
            SetKind(javascript::ObjectKind::Host);
            SetExtension(const_cast<uint8_t*>(&FactoryClassTag));
        }

        core::StringView ClassName() override { return "IDBFactory"; }
    };

    class RecordObject final : public javascript::Object
    {
    public:
        RecordObject(javascript::Runtime* runtime, javascript::Object* prototype, const Value& recordKey,
                     const Value& recordPrimaryKey, const Value& recordValue)
            : javascript::Object(runtime, prototype), key(recordKey), primaryKey(recordPrimaryKey), value(recordValue)
        {
            SetKind(javascript::ObjectKind::Host);
            SetExtension(const_cast<uint8_t*>(&RecordClassTag));
        }

        core::StringView ClassName() override { return "IDBRecord"; }

        void Trace(javascript::Visitor& visitor) override
        {
            javascript::Object::Trace(visitor);
            VisitValue(visitor, key);
            VisitValue(visitor, primaryKey);
            VisitValue(visitor, value);
        }

        void Clear() noexcept override
        {
            javascript::Object::Clear();
            key = Value();
            primaryKey = Value();
            value = Value();
        }

        Value key;
        Value primaryKey;
        Value value;
    };

    // The IndexedDB event target of that kind behind the value, or null.
    inline HandlerTargetObject* TargetOfKind(const Value& value, uint8_t kind) noexcept
    {
        javascript::Object* object = ObjectOf(value);
        if (object == nullptr)
            return nullptr;
        EventTargetObject* target = AsEventTargetObject(object);
        if (target == nullptr || target->targetKind != kind)
            return nullptr;
        return static_cast<HandlerTargetObject*>(target);
    }

    template <typename T>
    T* HostOfTag(const Value& value, const uint8_t* tag) noexcept
    {
        javascript::Object* object = ObjectOf(value);
        if (object == nullptr || object->Extension() != tag)
            return nullptr;
        return static_cast<T*>(object);
    }

    // The receiver as the IndexedDB event target of that kind; TypeError "Illegal invocation" else.
    template <typename T>
    T* UnwrapTarget(const javascript::CallContext& context, uint8_t kind)
    {
        HandlerTargetObject* target = TargetOfKind(*context.thisValue, kind);
        if (target == nullptr)
            context.runtime->ThrowTypeError("Illegal invocation");
        return static_cast<T*>(target);
    }

    // The receiver as the host object of that tag; TypeError "Illegal invocation" else.
    template <typename T>
    T* UnwrapHost(const javascript::CallContext& context, const uint8_t* tag)
    {
        T* object = HostOfTag<T>(*context.thisValue, tag);
        if (object == nullptr)
            context.runtime->ThrowTypeError("Illegal invocation");
        return object;
    }

    inline RequestObject* UnwrapRequest(const javascript::CallContext& context)
    {
        return UnwrapTarget<RequestObject>(context, RequestTargetKind);
    }

    inline DatabaseObject* UnwrapDatabase(const javascript::CallContext& context)
    {
        return UnwrapTarget<DatabaseObject>(context, DatabaseTargetKind);
    }

    inline TransactionObject* UnwrapTransaction(const javascript::CallContext& context)
    {
        return UnwrapTarget<TransactionObject>(context, TransactionTargetKind);
    }

    inline StoreObject* UnwrapStore(const javascript::CallContext& context)
    {
        return UnwrapHost<StoreObject>(context, &StoreClassTag);
    }

    inline IndexObject* UnwrapIndex(const javascript::CallContext& context)
    {
        return UnwrapHost<IndexObject>(context, &IndexClassTag);
    }

    inline CursorObject* UnwrapCursor(const javascript::CallContext& context)
    {
        return UnwrapHost<CursorObject>(context, &CursorClassTag);
    }

    inline RecordObject* UnwrapRecord(const javascript::CallContext& context)
    {
        return UnwrapHost<RecordObject>(context, &RecordClassTag);
    }

    inline javascript::Object* PrototypeOf(javascript::Runtime* runtime, uint32_t id) noexcept
    {
        ScriptWindow* window = CurrentWindowOf(runtime);
        return window != nullptr ? InterfacePrototype(*window, id) : nullptr;
    }

    // The realm what a method makes for the object belongs to: the object's own while its window
    // lives (a method taken from another window makes nothing in that one), else null, which keeps
    // the current realm.
    inline javascript::Realm* LiveRealmOf(const HandlerTargetObject* owner) noexcept
    {
        return owner != nullptr && owner->Window() != nullptr ? owner->realm.As<javascript::Realm>() : nullptr;
    }

    inline javascript::Runtime* RuntimeOf(IndexedDB& state) noexcept { return state.engine.GetRuntime(); }

    // The store or index a read request of IDBObjectStore or IDBIndex works on.
    struct RequestSource
    {
        Value source;
        TransactionObject* transaction = nullptr;
        StoreObject* store = nullptr;
        uint64_t indexId = 0;
        const char* interfaceName = "IDBObjectStore";
    };

    // The records an operation found by id; see Locate.
    struct Located
    {
        storage::Database* database = nullptr;
        storage::ObjectStore* store = nullptr;
        storage::Index* index = nullptr;
    };

    // Rows of the members an interface file installs on its prototype.
    struct AccessorRow
    {
        const char* name;
        javascript::NativeCallback getter;
        javascript::NativeCallback setter;
    };

    struct MethodRow
    {
        const char* name;
        javascript::NativeCallback callback;
        int32_t length;
    };

    // ---- IndexedDBObjects.cpp: small helpers of every file

    // The property name of an array index.
    javascript::StringRef IndexName(javascript::Runtime* runtime, uint64_t index);
    Outcome SucceededOutcome(const Value& value);
    // A failed outcome with a new DOMException of that name, in the current realm.
    Outcome FailedOutcome(javascript::Runtime* runtime, core::StringView name, core::StringView message);
    bool SameUnits(const storage::DatabaseText& a, const storage::DatabaseText& b) noexcept;
    storage::DatabaseText TextOf(javascript::Runtime* runtime, const Value& value);
    bool ContainsId(const core::Array<uint64_t>& ids, uint64_t id) noexcept;
    void RemoveId(core::Array<uint64_t>& ids, uint64_t id);
    void RemoveCell(core::Array<javascript::CellRef>& list, const javascript::Cell* cell);
    // Both skip a null prototype.
    void DefineAccessors(javascript::Runtime* runtime, javascript::Object* prototype, std::initializer_list<AccessorRow> rows);
    void DefineMethods(javascript::Runtime* runtime, javascript::Object* prototype, std::initializer_list<MethodRow> rows);

    // ---- IndexedDBArguments.cpp: argument conversions and the exceptions of the interfaces

    // The index of the enumeration value among names; TypeError for another value.
    uint32_t ConvertEnum(javascript::Runtime* runtime, const Value& value, const char* const* names, uint32_t count,
                         core::StringView typeName);
    // An [EnforceRange] unsigned long; TypeError when not finite or out of range.
    uint32_t ConvertToUnsignedLong(javascript::Runtime* runtime, const Value& value, core::StringView name);
    // TypeError when fewer than required arguments were passed.
    void RequireArguments(const javascript::CallContext& context, uint64_t required, core::StringView method,
                          core::StringView interfaceName);
    // "TransactionInactiveError", "ReadOnlyError", or a DOMException of that name whose message
    // names the method (ThrowMessage) or the name setter (ThrowSetter).
    [[noreturn]] void ThrowInactive(javascript::Runtime* runtime, core::StringView method, core::StringView interfaceName);
    [[noreturn]] void ThrowReadOnly(javascript::Runtime* runtime, core::StringView method, core::StringView interfaceName);
    [[noreturn]] void ThrowMessage(javascript::Runtime* runtime, core::StringView name, core::StringView method,
                                   core::StringView interfaceName, core::StringView text);
    [[noreturn]] void ThrowSetter(javascript::Runtime* runtime, core::StringView name, core::StringView interfaceName,
                                  core::StringView text);
    // The members of an options dictionary: null for undefined or null, TypeError for another
    // value that is not an object.
    javascript::Object* DictionaryOf(javascript::Runtime* runtime, const Value& value, core::StringView method,
                                     core::StringView interfaceName, core::StringView typeName);
    // The checks of a request that writes: the transaction is active, and not read-only.
    void CheckWritable(javascript::Runtime* runtime, const TransactionObject* transaction, core::StringView method,
                       core::StringView interfaceName);
    // The IndexedDB state of the calling engine.
    IndexedDB& StateOf(const javascript::CallContext& context);

    // ---- IndexedDBEvents.cpp: events and event-handler attributes

    // Fires a plain trusted Event; true when a listener threw. canceled receives whether a
    // listener cancelled it.
    bool FireEvent(ScriptEngine& engine, HandlerTargetObject* target, core::StringView type, bool bubbles,
                   bool cancelable, bool* canceled = nullptr);
    // Fires a trusted IDBVersionChangeEvent; true when a listener threw.
    bool FireVersionChangeEvent(ScriptEngine& engine, HandlerTargetObject* target, core::StringView type,
                                uint64_t oldVersion, const core::Optional<uint64_t>& newVersion);
    // Queues the work as a task of the target's window; nothing when the window has gone.
    void QueueOnWindowOf(IndexedDB& state, HandlerTargetObject* target, core::Function<void()> work);
    void InstallEventHandlers(javascript::Runtime* runtime, ScriptWindow& window);

    // ---- IDBRequest.cpp: requests, their results and events

    // A request that ran takes its outcome as result or error and fires success or error, with
    // the transaction active meanwhile; a listener that throws aborts the transaction, and so
    // does an error nobody cancels.
    void SettleRequest(IndexedDB& state, RequestObject* request, const Outcome& outcome);
    // The error event of a request its aborted transaction never ran.
    void FailAbortedRequest(ScriptEngine& engine, RequestObject* request);
    // The state FailAbortedRequest leaves, without the event: for a transaction rolled back because
    // its window goes away, whose requests must still read as done.
    void SettleAbortedRequest(ScriptEngine& engine, RequestObject* request);
    // A new pending request of the transaction for the source, in the transaction's realm.
    javascript::CellRef MakeRequest(const javascript::CallContext& context, const Value& source,
                                    TransactionObject* transaction);
    // Queues the request with its operation on the transaction; the request's value.
    Value QueueRequest(IndexedDB& state, TransactionObject* transaction, RequestObject* request, Operation operation);
    // A new request of the source that runs the operation when its turn comes; its value.
    Value QueueNewRequest(const javascript::CallContext& context, IndexedDB& state, const Value& source,
                          TransactionObject* transaction, Operation operation);
    // A request of the transaction's own (creating an index, dropping a store or an index) that
    // fires no events: a failure aborts the transaction.
    void QueueInternalRequest(const javascript::CallContext& context, IndexedDB& state, TransactionObject* transaction,
                              Operation operation);
    void InstallRequest(javascript::Runtime* runtime, ScriptWindow& window);

    // ---- IDBRecord.cpp
    void InstallRecord(javascript::Runtime* runtime, ScriptWindow& window);

    // ---- IDBTransaction.cpp: transactions, their requests' processing, commit and abort

    // With the shed's lock held: the shed's record of the transaction, or null.
    storage::StoreTransaction* FindStoreTransaction(storage::DatabaseShed& shed, uint64_t id) noexcept;
    // Queues a processing task unless one runs or is queued; commits a transaction with no
    // requests left that is inactive or committing.
    void QueueProcessing(IndexedDB& state, TransactionObject* transaction);
    void Commit(IndexedDB& state, TransactionObject* transaction);
    // Rolls the transaction back and, unless quiet, fails its requests and fires abort.
    void Abort(IndexedDB& state, TransactionObject* transaction, const Value& error, bool quiet);
    // Starts the transaction once no earlier one of an overlapping scope holds it back.
    void TryStartTransaction(IndexedDB& state, TransactionObject* transaction);
    void InstallTransaction(javascript::Runtime* runtime, ScriptWindow& window);

    // ---- IDBDatabase.cpp: connections

    // With the shed's lock held: the shed's record of the connection, or null.
    storage::StoreConnection* FindStoreConnection(storage::DatabaseShed& shed, uint64_t id) noexcept;
    // Marks the connection closing; forced aborts its transactions (quietly when quiet).
    void CloseConnection(IndexedDB& state, DatabaseObject* connection, bool forced, bool quiet);
    // Removes closing connections whose transactions have all finished.
    void ReapConnections(IndexedDB& state);
    // Queues the versionchange events other engines' open or delete requests asked for.
    void DeliverNotices(IndexedDB& state);
    // The names of the stores of those ids that still exist, in that order.
    void ListStoreNames(IndexedDB& state, const core::Array<uint64_t>& ids, uint64_t databaseId,
                        core::Array<storage::DatabaseText>& out);
    storage::ObjectStore* FindLiveStoreByName(storage::Database& database, const storage::DatabaseText& name) noexcept;
    void InstallDatabase(javascript::Runtime* runtime, ScriptWindow& window);

    // ---- IDBOpenDBRequest.cpp: the steps of open and delete requests, upgrades

    // With the shed's lock held: forgets the shed's record of a pending open or delete.
    void RemovePendingOpen(storage::DatabaseShed& shed, uint64_t id);
    // Moves an open or delete request on as far as the shed allows now.
    void StepOpenRequest(IndexedDB& state, RequestObject* request);

    // ---- IDBFactory.cpp
    // Its methods, and the global's indexedDB accessor.
    void InstallFactory(javascript::Runtime* runtime, ScriptWindow& window);

    // ---- IndexedDBOperations.cpp: what requests do to the shed, run when their turn comes

    // With the shed's lock held: the database, store and (for an id other than 0) index by id.
    bool Locate(storage::DatabaseShed& shed, uint64_t databaseId, uint64_t storeId, uint64_t indexId, Located& out);
    uint64_t DatabaseIdOf(TransactionObject* transaction) noexcept;
    // The realm an operation makes its results in.
    javascript::CellRef OperationRealm(IndexedDB& state, TransactionObject* transaction);
    // The first place in the range and the place after it.
    storage::TablePosition StoreRangeStart(const storage::ObjectStore& store, const storage::KeyRange& range) noexcept;
    storage::TablePosition StoreRangeEnd(const storage::ObjectStore& store, const storage::KeyRange& range) noexcept;
    storage::TablePosition IndexRangeStart(const storage::Index& index, const storage::KeyRange& range) noexcept;
    storage::TablePosition IndexRangeEnd(const storage::Index& index, const storage::KeyRange& range) noexcept;
    // Stores a value (cloned already) under the key, or under a generated key when none.
    Operation MakeStoreOperation(IndexedDB& state, TransactionObject* transaction, uint64_t storeId, const Value& value,
                                 core::Optional<storage::DatabaseKey> key, bool noOverwrite);
    Operation MakeGetOperation(IndexedDB& state, TransactionObject* transaction, uint64_t storeId, uint64_t indexId,
                               const storage::KeyRange& range, bool keyOnly);
    Operation MakeGetAllOperation(IndexedDB& state, TransactionObject* transaction, uint64_t storeId, uint64_t indexId,
                                  const storage::KeyRange& range, uint32_t direction, uint32_t count, uint32_t kind);
    Operation MakeCountOperation(IndexedDB& state, TransactionObject* transaction, uint64_t storeId, uint64_t indexId,
                                 const storage::KeyRange& range);
    // Deletes the records in the range, or all of them when there is none.
    Operation MakeDeleteOperation(IndexedDB& state, TransactionObject* transaction, uint64_t storeId,
                                  core::Optional<storage::KeyRange> range);
    // Fills a new index from its store's records.
    Operation MakeIndexOperation(IndexedDB& state, TransactionObject* transaction, uint64_t storeId, uint64_t indexId);
    // Drops a deleted store (indexId 0) or index from the database.
    Operation MakeDropOperation(IndexedDB& state, TransactionObject* transaction, uint64_t storeId, uint64_t indexId);
    // Releases the shed's lock and fails with "InvalidStateError": the store or index has gone.
    Outcome StoreDeleted(core::SRWLockGuard& guard, javascript::Runtime* runtime);

    // What an operation's body works with when its turn comes.
    struct OperationScope
    {
        ScriptEngine* engine;
        IndexedDB& state;
        javascript::Runtime* runtime;
        TransactionObject* transaction;
        storage::DatabaseShed& shed;
    };

    // An operation of the transaction that runs body(OperationScope) when its turn comes: in the
    // realm its results belong to when inRealm, else in the realm current then (for operations
    // that make no script values but their errors).
    template <typename Body>
    Operation MakeShedOperation(IndexedDB& state, TransactionObject* transaction, bool inRealm, Body body)
    {
        ScriptEngine* engine = &state.engine;
        const javascript::CellRef held(transaction);
        const javascript::CellRef realm = inRealm ? OperationRealm(state, transaction) : javascript::CellRef();
        return [engine, held, realm, body]() -> Outcome {
            IndexedDB& current = *engine->indexedDB;
            javascript::Runtime* runtime = RuntimeOf(current);
            javascript::RealmScope scope(runtime, realm.As<javascript::Realm>());
            return body(OperationScope{engine, current, runtime, CellAs<TransactionObject>(held), *current.store});
        };
    }

    // ---- IDBObjectStore.cpp: store handles and the read requests of stores and indexes

    // With the shed's lock held: the handle's store, or null when it is gone or deleted.
    storage::ObjectStore* FindStoreRecord(storage::DatabaseShed& shed, const StoreObject* handle);
    StoreObject* MakeStoreHandle(javascript::Runtime* runtime, TransactionObject* transaction,
                                 const storage::ObjectStore& store);
    // The value as it will be stored, cloned with the transaction inactive meanwhile.
    Value CloneForStorage(javascript::Runtime* runtime, TransactionObject* transaction, const Value& value);
    storage::Index* FindLiveIndexByName(storage::ObjectStore& store, const storage::DatabaseText& name) noexcept;
    RequestSource SourceOfIndex(const javascript::CallContext& context);
    void SourceGet(Value* out, javascript::CallContext* context, const RequestSource& source, bool keyOnly);
    void SourceCount(Value* out, javascript::CallContext* context, const RequestSource& source);
    void SourceGetAll(Value* out, javascript::CallContext* context, const RequestSource& source, uint32_t kind);
    void SourceOpenCursor(Value* out, javascript::CallContext* context, const RequestSource& source, bool keyOnly);
    void InstallObjectStore(javascript::Runtime* runtime, ScriptWindow& window);

    // ---- IDBIndex.cpp
    void InstallIndex(javascript::Runtime* runtime, ScriptWindow& window);

    // ---- IDBCursor.cpp: cursors and their walks

    // Moves the cursor count steps on (past key, and primaryKey in an index, when given).
    Operation MakeIterateOperation(IndexedDB& state, CursorObject* cursor, core::Optional<storage::DatabaseKey> key,
                                   core::Optional<storage::DatabaseKey> primaryKey, uint32_t count);
    void InstallCursor(javascript::Runtime* runtime, ScriptWindow& window);

    // ---- IDBKeyRange.cpp and DOMStringList.cpp
    void InstallKeyRange(javascript::Runtime* runtime, ScriptWindow& window);
    void InstallStringList(javascript::Runtime* runtime, ScriptWindow& window);
}
