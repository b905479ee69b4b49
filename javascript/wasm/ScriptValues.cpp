// Values across the boundary, the per-runtime executor, the script objects
// and the calls in both directions.

#include "javascript/wasm/ScriptObjects.h"

#include "core/Format.h"
#include "core/Platform.h"
#include "javascript/binary/AtomicsBuiltins.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/runtime/Agent.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/BigInt.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <atomic>
#include <cstring>

namespace javascript::wasm
{
    // Carries values between script and the 64-bit words that WebAssembly code works on.
    // ToWebAssemblyValue turns numbers into bits, functions into pointers to their records and
    // external references into indexes of a table in the WasmExecutor, and ToJSValue reads such
    // words back. Stores join the executor's list so that SweepExterns can find the table entries
    // still in use. Script objects share ownership of their store and also hold its anchor, a heap
    // cell through which the collector traces the script values the store needs. The executor's
    // way back from a record to its object is a plain pointer, removed when the object is
    // destroyed.
    void CallWasmFunction(Value* out, CallContext* context);

    namespace
    {
        Value NumberValue(double x) { return Value::Number(x); }

        // Takes the value modulo 2^64 in two's complement, from a sign and magnitude. For -1 the
        // low limb is 1, and ~1 + 1 gives 0xFFFFFFFFFFFFFFFF. A magnitude without limbs counts as
        // 0, and higher limbs are ignored.
        uint64_t BigIntLow64(const PrimitiveBigInt& x)
        {
            const core::Array<uint64_t>& limbs = x.Magnitude().Limbs();
            const uint64_t low = limbs.Count() > 0 ? limbs[0] : 0;
            return x.IsNegative() ? ~low + 1 : low;
        }

        Value BigIntOfSigned(int64_t x)
        {
            const bool negative = x < 0;
            // Negating in unsigned arithmetic also covers the smallest int64_t, whose negation
            // would overflow as a signed value: 0x8000000000000000 maps to itself, which is the
            // magnitude 2^63.
            const uint64_t magnitude = negative ? ~static_cast<uint64_t>(x) + 1 : static_cast<uint64_t>(x);
            return Value(NewBigInt(core::BigUnsigned(magnitude), negative));
        }
    }

    // ---- stores and the executor

    namespace
    {
        std::atomic<uint64_t> liveScriptStores{0};
    }

    // Links the store in at the head of the owner's doubly linked list, so joining costs the same
    // however many stores there are.
    ScriptStore::ScriptStore(WasmExecutor* owner) noexcept : m_owner(owner)
    {
        liveScriptStores.fetch_add(1, std::memory_order_relaxed);
        m_next = owner->m_firstStore;
        if (m_next != nullptr)
            m_next->m_previous = this;
        owner->m_firstStore = this;
    }

    // The anchor and the store point at each other without ownership, so whichever dies first
    // clears the other's pointer. A null owner means the executor went first and has already taken
    // the list apart.
    ScriptStore::~ScriptStore()
    {
        if (m_anchor != nullptr)
            m_anchor->store = nullptr;
        if (m_owner != nullptr)
        {
            if (m_previous != nullptr)
                m_previous->m_next = m_next;
            else
                m_owner->m_firstStore = m_next;
            if (m_next != nullptr)
                m_next->m_previous = m_previous;
        }
        liveScriptStores.fetch_sub(1, std::memory_order_relaxed);
    }

    uint64_t ScriptStore::LiveCount() noexcept { return liveScriptStores.load(std::memory_order_relaxed); }

    // Makes this store keep another one alive, for records here that refer to records there. Null,
    // the store itself and a store already kept are ignored, so repeated calls add nothing.
    void ScriptStore::Keep(const std::shared_ptr<ScriptStore>& other)
    {
        if (!other || other.get() == this)
            return;
        for (const std::shared_ptr<ScriptStore>& kept : m_kept)
            if (kept == other)
                return;
        // The shared pointer alone is invisible to the collector. The matching edge between the
        // anchors lets it trace from this store's script values to those of the kept store.
        if (m_anchor != nullptr && other->m_anchor != nullptr)
            m_anchor->cells.PushBack(CellRef(other->m_anchor));
        m_kept.PushBack(other);
    }

    WasmExecutor::WasmExecutor(Runtime* runtime) : m_runtime(runtime)
    {
        // The runtime's deadline and interrupt hook stop WebAssembly loops
        // too (the check throws javascript::Termination).
        // One countdown for both languages, so loops that cross between them
        // are counted as one.
        GetExecutor().SetInterruptCountdown(runtime->InterruptCountdown());
        GetExecutor().SetInterruptHook([runtime] { runtime->CheckInterrupt(); });
        // Waits block on the shared block's waiter list, as Atomics.wait does,
        // so script and WebAssembly code wake each other.
        GetExecutor().SetWaitHook([runtime](MemoryInstance& memory, uint64_t address, uint32_t size, uint64_t expected,
                                            int64_t timeout, uint64_t& result) -> int {
            Agent* agent = runtime->GetAgent();
            // An agent that may not block gets a trap code back before any waiter is set up.
            if (agent == nullptr || !agent->CanBlock())
                return TrapCannotWait;
            Waiter waiter;
            waiter.runtime = runtime;
            waiter.agent = agent;
            waiter.address = address;
            AgentDeadline deadline;
            // A negative timeout leaves the deadline unset, which is how WebAssembly asks for a
            // wait without a time limit.
            if (timeout >= 0)
                deadline = core::Clock::Now() +
                           static_cast<uint64_t>(static_cast<float>(static_cast<double>(timeout) / 1e9) *
                                                 static_cast<float>(core::Clock::Frequency));
            // The outcome of the wait goes out through result, while the return value only tells
            // whether the instruction trapped.
            result = memory.block.Get()->Wait(&waiter, size, expected, deadline);
            return TrapNone;
        });
        GetExecutor().SetNotifyHook([runtime](MemoryInstance& memory, uint64_t address, uint64_t count) -> uint64_t {
            return NotifyWaiters(runtime, memory.block.Get(), address, count);
        });
    }

    WasmExecutor::~WasmExecutor()
    {
        // Stores that outlive the runtime's executor leave its list.
        for (ScriptStore* store = m_firstStore; store != nullptr;)
        {
            ScriptStore* next = store->m_next;
            // With the owner cleared, the store's destructor later skips unlinking and does not
            // touch the executor that is gone. The next pointer had to be read before the links
            // were reset.
            store->m_owner = nullptr;
            store->m_previous = nullptr;
            store->m_next = nullptr;
            store = next;
        }
    }

    // Gives a script value a word that WebAssembly can store. The same tag and payload bits yield
    // the same word for as long as the entry lives, so a value that passes through twice does not
    // take two slots. Null is the word 0 and needs no slot.
    uint64_t WasmExecutor::ExternWord(const Value& value)
    {
        if (value.IsNull())
            return 0;
        const std::pair<uint8_t, uint64_t> key(static_cast<uint8_t>(value.Tag()), value.PayloadBits());
        auto found = m_externIndex.find(key);
        if (found != m_externIndex.end())
            return HostReference(found->second);
        uint64_t index;
        if (!m_freeExterns.IsEmpty())
        {
            index = m_freeExterns[m_freeExterns.Count() - 1];
            // The insertion can throw, so it comes before the free list shrinks. A failure then
            // leaves the slot free and the table as it was.
            m_externIndex.emplace(key, index);
            m_freeExterns.Resize(m_freeExterns.Count() - 1);
            m_externs[index] = value;
            m_externUsed[index] = 1;
        }
        else
        {
            index = m_externs.Count();
            m_externs.PushBack(value);
            m_externUsed.PushBack(1);
            try
            {
                // The slot has already been appended here, so a failed insertion takes it off both
                // arrays again. They must stay equally long, as one index serves both.
                m_externIndex.emplace(key, index);
            }
            catch (...)
            {
                m_externs.Resize(index);
                m_externUsed.Resize(index);
                throw;
            }
        }
        ++m_liveExterns;
        return HostReference(index);
    }

    // Frees the table entries that no store refers to any more: it marks the index of each host
    // reference found in the stores, then clears the used slots left unmarked. Slots are never
    // moved, because words held by WebAssembly contain their indexes.
    void WasmExecutor::SweepExterns()
    {
        // Running code may hold references in places that the stores' records do not show, so a
        // sweep then could free a live entry. A nonzero m_sweepBlocks holds sweeping off too, and
        // below the threshold the work is put off.
        if (m_liveExterns < m_sweepAt || m_sweepBlocks != 0 || GetExecutor().IsRunning())
            return;
        core::Array<uint8_t> marks;
        marks.Resize(m_externs.Count());
        // Reserving for the whole table up front means that the pushes in the loop below need no
        // allocation, so a sweep cannot stop halfway through freeing an entry.
        m_freeExterns.Reserve(m_externs.Count());
        auto mark = [&marks](uint64_t word) {
            // The words come from numeric globals and payloads as well, so one may look like a
            // reference with an index beyond the table. The bound keeps it from writing outside
            // the marks.
            if (IsHostReference(word) && HostReferenceValue(word) < marks.Count())
                marks[HostReferenceValue(word)] = 1;
        };
        for (ScriptStore* store = m_firstStore; store != nullptr; store = store->m_next)
            store->ForEachReferenceWord(mark);
        for (uint64_t i = 0; i < m_externs.Count(); ++i)
        {
            if (!m_externUsed[i] || marks[i])
                continue;
            const Value& value = m_externs[i];
            // The key is computed from the value in the slot, so the index entry has to go before
            // the slot is overwritten below.
            m_externIndex.erase(std::pair<uint8_t, uint64_t>(static_cast<uint8_t>(value.Tag()), value.PayloadBits()));
            m_freeExterns.PushBack(i);
            m_externs[i] = Value();
            m_externUsed[i] = 0;
            --m_liveExterns;
        }
        // The next sweep waits until the live entries have doubled, and never starts below 1024.
        // With 3000 left it runs at 6000, with 400 left at 1024, which keeps the cost per added
        // entry low.
        m_sweepAt = m_liveExterns * 2 > 1024 ? m_liveExterns * 2 : 1024;
    }

    // The reverse of ExternWord. A word that is not a host reference, or whose index lies past the
    // table, gives a default Value instead of reading out of range.
    Value WasmExecutor::ExternValue(uint64_t word) const
    {
        if (word == 0)
            return Value::Null();
        if (!IsHostReference(word))
            return Value();
        const uint64_t index = HostReferenceValue(word);
        return index < m_externs.Count() ? m_externs[index] : Value();
    }

    Object* WasmExecutor::FindObject(const void* record) const noexcept
    {
        auto found = m_objects.find(record);
        return found != m_objects.end() ? found->second : nullptr;
    }

    // Returns the existing script object of a function record if there is one, so script sees the
    // same object each time while it lives. Otherwise it makes one in the current realm and
    // remembers it.
    Value WasmExecutor::FunctionObject(FunctionInstance* function)
    {
        if (function == nullptr)
            return Value::Null();
        auto found = m_functionObjects.find(function);
        if (found != m_functionObjects.end())
            return Value::FromCell(found->second);
        // Named by the function's index in its instance.
        uint32_t index = 0;
        // The search is linear, but runs only when an object is made. A function at index 5 is
        // named "5"; a host function without an instance keeps index 0.
        if (function->instance != nullptr)
            for (uint64_t i = 0; i < function->instance->functions.Count(); ++i)
                if (function->instance->functions[i] == function)
                {
                    index = static_cast<uint32_t>(i);
                    break;
                }
        StringRef name = m_runtime->InternIndex(index);
        const uint32_t length = static_cast<uint32_t>(function->Type().params.Count());
        CellRef made(m_runtime->GetHeap().NewCell<WasmFunction>(
            m_runtime, m_runtime->CurrentRealm()->Fixed(FixedIntrinsic::FunctionPrototype), name.Get(), length, function,
            this));
        // The map holds a plain pointer and does not keep the object alive. The counted reference
        // in made does so until it is handed to the caller, and the destructor of WasmFunction
        // removes the entry.
        m_functionObjects[function] = made.As<Object>();
        return Value(static_cast<CellRef&&>(made));
    }

    // ---- objects

    ModuleObject::ModuleObject(Runtime* runtime, Object* prototype, ModuleRef module)
        : Object(runtime, prototype), m_module(static_cast<ModuleRef&&>(module))
    {
        SetKind(ObjectKind::WasmModule);
    }

    StoreAnchor::StoreAnchor(Runtime* runtime, ScriptStore* owner) : Object(runtime, nullptr), store(owner) {}

    // The store may still be alive through other owners. Clearing its pointer makes AddValue and
    // ValueAt take their paths for a store without an anchor.
    StoreAnchor::~StoreAnchor()
    {
        if (store != nullptr)
            store->m_anchor = nullptr;
    }

    // Reports the script objects the store refers to, and the anchors of the stores it keeps, so
    // that cycles running through WebAssembly records are visible to the collector.
    void StoreAnchor::Trace(Visitor& visitor)
    {
        Object::Trace(visitor);
        for (const Value& value : values)
            if (value.IsObject())
                visitor.VisitCell(value.AsCell());
        for (const CellRef& cell : cells)
            if (cell.Get() != nullptr)
                visitor.VisitCell(cell.Get());
    }

    // Drops the traced references but leaves the store pointer, which the destructor still needs
    // to unlink the anchor from the store.
    void StoreAnchor::Clear() noexcept
    {
        Object::Clear();
        values.Clear();
        cells.Clear();
    }

    std::shared_ptr<ScriptStore> NewScriptStore(Runtime* runtime)
    {
        // The store has to exist first, since the anchor is built with a pointer to it.
        std::shared_ptr<ScriptStore> store = std::make_shared<ScriptStore>(&runtime->GetWasmExecutor());
        store->SetAnchor(runtime->GetHeap().NewCell<StoreAnchor>(runtime, store.get()));
        return store;
    }

    // Besides the plain pointer, the store takes a counted hold, because no script object refers
    // to the new anchor yet. The first object made over the store takes its own reference and
    // drops this hold.
    void ScriptStore::SetAnchor(StoreAnchor* anchor)
    {
        m_anchor = anchor;
        m_anchorHold = CellRef(anchor);
    }

    void ScriptStore::DropAnchorHold() noexcept { m_anchorHold = CellRef(); }

    // Returns the index under which ValueAt finds the value again. Without an anchor it returns
    // UINT32_MAX, for which ValueAt gives a default Value.
    uint32_t ScriptStore::AddValue(const Value& value)
    {
        if (m_anchor == nullptr)
            return UINT32_MAX;
        m_anchor->values.PushBack(value);
        return static_cast<uint32_t>(m_anchor->values.Count() - 1);
    }

    Value ScriptStore::ValueAt(uint32_t index) const
    {
        if (m_anchor == nullptr || index >= m_anchor->values.Count())
            return Value();
        return m_anchor->values[index];
    }

    RecordObject::RecordObject(Runtime* runtime, Object* prototype, ObjectKind kind, std::shared_ptr<ScriptStore> store,
                               void* record, WasmExecutor* executor)
        : Object(runtime, prototype), m_store(static_cast<std::shared_ptr<ScriptStore>&&>(store)), m_record(record),
          m_executor(executor)
    {
        if (m_store)
        {
            // The object's own reference must be taken before the store's hold is dropped. In the
            // other order the anchor could lose its last reference in between.
            m_anchor = CellRef(m_store->Anchor());
            m_store->DropAnchorHold();
        }
        SetKind(kind);
        // Instances are left out of the map from records to objects, so FindObject does not lead
        // to an instance's script object.
        if (kind != ObjectKind::WasmInstance)
            executor->RememberObject(record, this);
    }

    RecordObject::~RecordObject()
    {
        // The entry is removed only if it still names this object. An instance was never entered,
        // and a record's entry may belong to another object.
        if (m_executor->FindObject(m_record) == this)
            m_executor->ForgetObject(m_record);
    }

    void RecordObject::Trace(Visitor& visitor)
    {
        Object::Trace(visitor);
        if (m_anchor.Get() != nullptr)
            visitor.VisitCell(m_anchor.Get());
        if (m_extra.IsObject())
            visitor.VisitCell(m_extra.AsCell());
        for (const Value& value : m_held)
            if (value.IsObject())
                visitor.VisitCell(value.AsCell());
    }

    // Lets go of what Trace reports. The store itself stays held until destruction, so the record
    // does not go away under an object that has only been cleared.
    void RecordObject::Clear() noexcept
    {
        Object::Clear();
        m_anchor = CellRef();
        m_extra = Value();
        m_held.Clear();
    }

    // The store is found through the function record, so the caller does not pass it. Sharing its
    // ownership keeps the record alive while script can reach the function.
    WasmFunction::WasmFunction(Runtime* runtime, Object* prototype, PrimitiveString* name, uint32_t length,
                               FunctionInstance* function, WasmExecutor* executor)
        : NativeFunction(runtime, prototype, name, CallWasmFunction, length, nullptr),
          m_store(ScriptStore::Of(function->store)), m_function(function), m_executor(executor)
    {
        if (m_store)
        {
            m_anchor = CellRef(m_store->Anchor());
            m_store->DropAnchorHold();
        }
    }

    void WasmFunction::Trace(Visitor& visitor)
    {
        NativeFunction::Trace(visitor);
        if (m_anchor.Get() != nullptr)
            visitor.VisitCell(m_anchor.Get());
    }

    void WasmFunction::Clear() noexcept
    {
        NativeFunction::Clear();
        m_anchor = CellRef();
    }

    WasmFunction::~WasmFunction() { m_executor->ForgetFunction(m_function); }

    // The kind decides the cast, so callers must pass a kind that RecordObject is made with.
    // WasmModule is not one: its objects are of class ModuleObject.
    RecordObject* AsRecordObject(const Value& value, ObjectKind kind) noexcept
    {
        if (!value.IsObject())
            return nullptr;
        Object* object = static_cast<Object*>(value.AsCell());
        return object->Kind() == kind ? static_cast<RecordObject*>(object) : nullptr;
    }

    WasmFunction* AsWasmFunction(const Value& value) noexcept
    {
        if (!value.IsObject())
            return nullptr;
        NativeFunction* native = static_cast<Object*>(value.AsCell())->AsNativeFunction();
        // The callback serves as the type test. The cast below relies on CallWasmFunction being
        // installed only by the constructor of WasmFunction.
        if (native == nullptr || native->Callback() != CallWasmFunction)
            return nullptr;
        return static_cast<WasmFunction*>(native);
    }

    // ---- conversions

    Value ToJSValue(Runtime* runtime, const ValueType& type, uint64_t word)
    {
        switch (type.kind)
        {
        // Only the low 32 bits count and they are read as signed: the word 0xFFFFFFFF becomes -1.
        case ValueKind::I32: return NumberValue(static_cast<int32_t>(static_cast<uint32_t>(word)));
        case ValueKind::I64: return BigIntOfSigned(static_cast<int64_t>(word));
        case ValueKind::F32:
        {
            float f;
            const uint32_t bits = static_cast<uint32_t>(word);
            std::memcpy(&f, &bits, sizeof f);
            return NumberValue(static_cast<double>(f));
        }
        case ValueKind::F64:
        {
            double d;
            std::memcpy(&d, &word, sizeof d);
            return NumberValue(d);
        }
        case ValueKind::V128:
            runtime->ThrowTypeError(core::StringView("A value of type v128 cannot be converted to a value of JavaScript"));
        default: break;
        }
        // This comes before the null test, so a null exception reference is refused as well.
        if (type.heapType == heap::Exn || type.heapType == heap::NoExn)
            runtime->ThrowTypeError(
                core::StringView("An exception reference cannot be converted to a value of JavaScript"));
        WasmExecutor& executor = runtime->GetWasmExecutor();
        if (word == 0)
            return Value::Null();
        if (IsHostReference(word))
            return executor.ExternValue(word);
        // What is left is the address of a function record, as ToWebAssemblyValue and ref.func put
        // it into a word.
        return executor.FunctionObject(reinterpret_cast<FunctionInstance*>(word));
    }

    uint64_t ToWebAssemblyValue(Runtime* runtime, const ValueType& type, const Value& value)
    {
        switch (type.kind)
        {
        // ToNumber can run script and throw. The result wraps modulo 2^32, so -1 becomes
        // 0xFFFFFFFF and 4294967297 becomes 1.
        case ValueKind::I32: return static_cast<uint32_t>(ToUint32(ToNumber(runtime, value)));
        case ValueKind::I64:
        {
            // A Number is not accepted here, as ToBigInt throws a TypeError for it. Larger values
            // wrap modulo 2^64.
            BigIntRef big = ToBigInt(runtime, value);
            return BigIntLow64(*big.Get());
        }
        case ValueKind::F32:
        {
            const float f = static_cast<float>(ToNumber(runtime, value));
            uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            return bits;
        }
        case ValueKind::F64:
        {
            const double d = ToNumber(runtime, value);
            uint64_t bits;
            std::memcpy(&bits, &d, sizeof bits);
            return bits;
        }
        case ValueKind::V128:
            runtime->ThrowTypeError(
                core::StringView("A value of type v128 cannot be converted from a value of JavaScript"));
        default: break;
        }
        // Null is settled for all reference types at once, so the branches below deal with other
        // values only.
        if (value.IsNull())
        {
            if (type.nullable)
                return 0;
            core::String message;
            core::Format(message, "null is not a value of type {0}", ValueTypeText(type));
            runtime->ThrowTypeError(message.View());
        }
        const HeapType heapType = type.heapType;
        if (heapType == heap::Extern)
            return runtime->GetWasmExecutor().ExternWord(value);
        if (heapType == heap::NoExtern)
            runtime->ThrowTypeError(core::StringView("Only null is a value of type nullexternref"));
        if (heapType == heap::Func || heapType == heap::NoFunc || !IsAbstractHeapType(heapType))
        {
            WasmFunction* function = AsWasmFunction(value);
            if (function == nullptr)
                runtime->ThrowTypeError(core::StringView("The value is not a function of WebAssembly"));
            // The function's canonical type index is shifted into the range of heap types, so it
            // compares with the expected type without either one's module. No function is of the
            // bottom type NoFunc, hence the separate test.
            const HeapType own = CanonicalBase + function->Function()->canonical;
            if (heapType == heap::NoFunc || !IsHeapSubtype(own, nullptr, heapType, nullptr))
                runtime->ThrowTypeError(core::StringView("The function is not of the type"));
            return reinterpret_cast<uint64_t>(function->Function());
        }
        core::String message;
        core::Format(message, "A value of JavaScript cannot be converted to a value of type {0}", ValueTypeText(type));
        runtime->ThrowTypeError(message.View());
    }
}
