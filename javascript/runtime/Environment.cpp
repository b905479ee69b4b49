/*
 * Stores a scope's bindings as an array that starts right behind the record in the same heap
 * block, and moves it to a separate block on growth. Bindings() and Capacity() hide which of the
 * two is in use, so their results must be read again after growth. Lookups scan the array or go
 * through an index from name to position, which additions extend and removals discard. Rarely
 * needed state sits in side tables made on demand. Trace reports the cells an environment refers
 * to, and Clear and the destructors give them up, so a new reference field has to be handled in
 * each.
 */
#include "javascript/runtime/Environment.h"

#include "core/Allocator.h"
#include "core/Exception.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/ScriptFunction.h"

#include <new>

namespace javascript
{
    uint32_t ImportList::Append(Cell* module, PrimitiveString* name)
    {
        // Doubling from 1; core::Array grows in place when the allocator can.
        if (m_entries.Count() == m_entries.Capacity())
            m_entries.Reserve(m_entries.Count() == 0 ? 1 : m_entries.Count() * 2);
        m_entries.PushBack(ImportBinding{CellRef(module), StringRef(name)});
        return static_cast<uint32_t>(m_entries.Count() - 1);
    }

    // Fills a local array first and moves it in at the end, so a failed allocation leaves the old
    // entries in place.
    void ImportList::Copy(const ImportList& other)
    {
        core::Array<ImportBinding> copy;
        copy.Reserve(other.Count());
        for (uint64_t i = 0; i < other.Count(); ++i)
            copy.PushBack(other[i]);
        m_entries = static_cast<core::Array<ImportBinding>&&>(copy);
    }

    Environment::Environment(Heap* heap, Environment* outer, bool functionRecord) noexcept
        : Cell(CellKind::Environment, heap), m_outer(outer)
    {
        // InlineOffset() reads this flag, so it has to be right before the first binding is
        // stored: it decides whether the array starts at byte 64 or 96.
        m_functionRecord = functionRecord ? 1 : 0;
        if (outer != nullptr)
        {
            // Both flags are copied once, here; setting them on the outer environment later does
            // not reach environments that already exist.
            m_insideWith = outer->m_insideWith;
            m_evalScope = outer->m_evalScope;
        }
    }

    // The moved bindings block is not freed here, because its elements need destructor calls
    // first; DestroyBindings does both and must run earlier.
    Environment::Tables::~Tables()
    {
        delete imports;
        delete nameIndex;
    }

    Environment::Tables& Environment::MakeTables()
    {
        if (m_tables == nullptr)
        {
            m_tables = new (std::nothrow) Tables();
            if (m_tables == nullptr)
                core::detail::ThrowOutOfMemory();
        }
        return *m_tables;
    }

    void Environment::DropNameIndex() noexcept
    {
        if (m_tables != nullptr)
        {
            delete m_tables->nameIndex;
            m_tables->nameIndex = nullptr;
        }
    }

    Environment::~Environment()
    {
        // Must precede deleting the tables: for moved bindings, the block's address is known only
        // there.
        DestroyBindings();
        delete m_tables;
        m_tables = nullptr;
        m_bindingObject.Reset();
        m_outer.Reset();
    }

    void Environment::operator delete(void* block) noexcept { core::SystemDefaultAllocator::Free(block); }

    template <typename T>
    CellRef Environment::MakeSized(T* environment, uint32_t capacity)
    {
        // Held before MakeTables can throw, so that unwinding releases the new cell.
        CellRef hold(environment);
        // Size class 0 means the block came from outside the pools, so Capacity() cannot work the
        // room out from the class and reads this record instead.
        if (environment->SizeClass() == 0)
            environment->MakeTables().capacity = capacity;
        return hold;
    }

    CellRef Environment::Create(Heap& heap, Environment* outer, uint32_t capacity)
    {
        if (capacity > MaxBindings)
            core::detail::ThrowOutOfMemory();
        // The array shares the cell's block. With 16-byte bindings, a capacity of 3 asks for 64 +
        // 48 = 112 bytes; if the pool class is larger, Capacity() reports the extra room too.
        const uint64_t bytes = sizeof(Environment) + uint64_t(capacity) * sizeof(Binding);
        return MakeSized(heap.NewSizedCell<Environment>(bytes, &heap, outer, false), capacity);
    }

    void Environment::DestroyBindings() noexcept
    {
        Binding* bindings = Bindings();
        for (uint32_t i = 0; i < m_count; ++i)
            bindings[i].~Binding();
        m_count = 0;
        // Clearing the flag sends Bindings() back to the inline area and keeps a second call, such
        // as the destructor's after Clear, from freeing the block again.
        if (m_bindingsOnHeap)
        {
            core::SystemDefaultAllocator::Free(bindings);
            m_tables->bindings = nullptr;
            m_tables->capacity = 0;
            m_bindingsOnHeap = 0;
        }
    }

    // Only values that are objects are visited, along with the outer environment, the binding
    // object and the modules of imports; names are strings and are passed over.
    void Environment::Trace(Visitor& visitor)
    {
        if (m_outer)
            visitor.VisitCell(m_outer.Get());
        if (m_bindingObject)
            visitor.VisitCell(m_bindingObject.Get());
        Binding* bindings = Bindings();
        for (uint32_t i = 0; i < m_count; ++i)
            if (bindings[i].value.IsObject())
                visitor.VisitCell(bindings[i].value.AsCell());
        if (ImportList* imports = Imports())
            for (uint64_t i = 0; i < imports->Count(); ++i)
                if ((*imports)[i].module)
                    visitor.VisitCell((*imports)[i].module.Get());
    }

    // Leaves a valid empty environment: the count is zero and the tables are null, so the
    // destructor can still run afterwards.
    void Environment::Clear() noexcept
    {
        m_outer.Reset();
        m_bindingObject.Reset();
        // Values first, so a release that reaches back here finds no binding
        // half destroyed.
        for (uint32_t i = 0; i < m_count; ++i)
            Bindings()[i].value.Release();
        DestroyBindings();
        delete m_tables;
        m_tables = nullptr;
    }

    void Environment::SetBindingObject(Object* object) noexcept { m_bindingObject = CellRef(object); }

    ImportList& Environment::EnsureImports()
    {
        Tables& tables = MakeTables();
        if (tables.imports == nullptr)
        {
            tables.imports = new (std::nothrow) ImportList();
            if (tables.imports == nullptr)
                core::detail::ThrowOutOfMemory();
        }
        return *tables.imports;
    }

    // The index is published only once complete; if an insertion throws, it is deleted and
    // HasNameIndex() stays false. Call it only while there is no index, since the stored pointer
    // is overwritten without being freed.
    void Environment::BuildNameIndex()
    {
        Tables& tables = MakeTables();
        auto* index = new (std::nothrow) core::HashMap<PrimitiveString*, uint32_t>();
        if (index == nullptr)
            core::detail::ThrowOutOfMemory();
        try
        {
            index->Reserve(m_count);
            Binding* bindings = Bindings();
            for (uint32_t i = 0; i < m_count; ++i)
                index->Insert(bindings[i].name.Get(), i);
        }
        catch (...)
        {
            delete index;
            throw;
        }
        tables.nameIndex = index;
    }

    Binding* Environment::FindBinding(PrimitiveString* name)
    {
        Binding* bindings = Bindings();
        // With 32 bindings or fewer the array is scanned; the first lookup at 33 builds the index,
        // which later lookups reuse. Building it does not move the bindings, so the pointer taken
        // above stays good.
        if (m_count <= LinearSearchLimit)
        {
            for (uint32_t i = 0; i < m_count; ++i)
                if (bindings[i].name.Get() == name)
                    return &bindings[i];
            return nullptr;
        }
        if (!HasNameIndex())
            BuildNameIndex();
        const uint32_t* position = m_tables->nameIndex->Find(name);
        return position != nullptr ? &bindings[*position] : nullptr;
    }

    Binding* Environment::SetBinding(PrimitiveString* name, const Value& value, bool immutable)
    {
        if (Binding* binding = FindBinding(name))
        {
            // The binding becomes a plain one: an import's list position
            // would otherwise read as the value, or the value as a position.
            binding->value = value;
            binding->immutable = immutable ? 1 : 0;
            binding->silentImmutable = 0;
            binding->import = 0;
            return binding;
        }
        return AddBinding(name, value, immutable);
    }

    void Environment::Reserve(uint32_t capacity)
    {
        // Inline room counts as well, so a request that already fits allocates nothing.
        if (capacity <= Capacity())
            return;
        if (capacity > MaxBindings)
            core::detail::ThrowOutOfMemory();
        // The tables first: a failure leaves the bindings where they are.
        Tables& tables = MakeTables();
        void* block = core::SystemDefaultAllocator::Allocate(uint64_t(capacity) * sizeof(Binding));
        if (block == nullptr)
            core::detail::ThrowOutOfMemory();
        Binding* moved = static_cast<Binding*>(block);
        Binding* bindings = Bindings();
        for (uint32_t i = 0; i < m_count; ++i)
        {
            ::new (static_cast<void*>(moved + i)) Binding(static_cast<Binding&&>(bindings[i]));
            // Each source slot is destroyed right after its move, so the old storage is raw memory
            // by the time it is freed or, if inline, left unused.
            bindings[i].~Binding();
        }
        // Only a separate block is freed; the first move leaves the inline area, which belongs to
        // the cell's own block.
        if (m_bindingsOnHeap)
            core::SystemDefaultAllocator::Free(bindings);
        tables.bindings = moved;
        tables.capacity = capacity;
        m_bindingsOnHeap = 1;
    }

    // Without an index nothing checks whether the name is already present, and a linear search
    // would then find only the earlier binding. Callers that can meet an existing name go through
    // SetBinding.
    Binding* Environment::AddBinding(PrimitiveString* name, const Value& value, bool immutable)
    {
        const uint32_t capacity = Capacity();
        if (m_count == capacity)
        {
            if (capacity >= MaxBindings)
                core::detail::ThrowOutOfMemory();
            // Room of 0 to 3 grows to 4, and 5 grows to 10. From half the maximum upwards it goes
            // straight to MaxBindings, so doubling cannot pass what the 24-bit count holds.
            Reserve(capacity <= 3 ? 4 : capacity >= MaxBindings / 2 ? MaxBindings : capacity * 2);
        }
        // The index entry first: a failure there leaves the bindings as they were.
        if (HasNameIndex())
            m_tables->nameIndex->Insert(name, Count());
        // Slots past the count are raw memory, hence construction in place rather than assignment.
        Binding* binding = ::new (static_cast<void*>(Bindings() + m_count)) Binding();
        binding->name = StringRef(name);
        binding->value = value;
        binding->immutable = immutable ? 1 : 0;
        ++m_count;
        return binding;
    }

    void Environment::AppendBindings(const Binding* bindings, uint32_t count)
    {
        // The count never exceeds the capacity, so the subtraction cannot wrap. An existing index
        // also forces the slow path, because each new name needs its entry.
        if (count > Capacity() - m_count || HasNameIndex())
        {
            for (uint32_t i = 0; i < count; ++i)
            {
                const Binding& from = bindings[i];
                // The returned address is used only until the next iteration, whose growth may
                // move the array.
                Binding* to = AddBinding(from.name.Get(), from.value, from.immutable != 0);
                to->silentImmutable = from.silentImmutable;
                to->lexical = from.lexical;
                to->deletable = from.deletable;
                to->import = from.import;
            }
            return;
        }
        // The common case, a scope entered: one copy per binding into room
        // the environment was made with.
        Binding* to = Bindings() + m_count;
        for (uint32_t i = 0; i < count; ++i)
            ::new (static_cast<void*>(to + i)) Binding(bindings[i]);
        m_count += count;
    }

    void Environment::RemoveBinding(PrimitiveString* name)
    {
        Binding* binding = FindBinding(name);
        if (binding == nullptr)
            return;
        Binding* bindings = Bindings();
        // Closes the gap and keeps the order: removing position 1 of 4 moves 2 and 3 down to 1 and
        // 2, then destroys slot 3.
        for (uint32_t i = static_cast<uint32_t>(binding - bindings); i + 1 < m_count; ++i)
            bindings[i] = static_cast<Binding&&>(bindings[i + 1]);
        bindings[m_count - 1].~Binding();
        --m_count;
        // The shift makes the index's later positions stale, so it is dropped and built again by
        // the next lookup that needs it.
        DropNameIndex();
    }

    CellRef Environment::Clone()
    {
        Heap* heap = GetHeap();
        // Sized to the count, so the copies fit inline even when this environment's own bindings
        // have moved to a separate block.
        CellRef copy = Create(*heap, Outer(), m_count);
        Environment* environment = copy.As<Environment>();
        environment->AppendBindings(Bindings(), m_count);
        if (ImportList* imports = Imports())
            environment->EnsureImports().Copy(*imports);
        // Create took this flag from the outer environment, but it may have been set on this one
        // alone.
        environment->m_evalScope = m_evalScope;
        return copy;
    }

    // A new.target that is not an object is stored as null, which NewTarget() reads back as
    // undefined.
    FunctionEnvironment::FunctionEnvironment(Heap* heap, Environment* outer, ScriptFunction* function,
                                             const Value& newTarget) noexcept
        : Environment(heap, outer, true), m_function(function),
          m_newTarget(newTarget.IsObject() ? newTarget.AsCell() : nullptr)
    {
    }

    // Runs before the base destructor, which then destroys the bindings; inline ones lie past this
    // larger record and are still intact.
    FunctionEnvironment::~FunctionEnvironment()
    {
        m_this.Release();
        m_newTarget.Reset();
        m_function.Reset();
    }

    CellRef FunctionEnvironment::Create(Heap& heap, Environment* outer, ScriptFunction* function,
                                        const Value& newTarget, uint32_t capacity)
    {
        if (capacity > MaxBindings)
            core::detail::ThrowOutOfMemory();
        // The larger record moves the array's start: a capacity of 2 asks for 96 + 32 = 128 bytes.
        const uint64_t bytes = sizeof(FunctionEnvironment) + uint64_t(capacity) * sizeof(Binding);
        return MakeSized(heap.NewSizedCell<FunctionEnvironment>(bytes, &heap, outer, function, newTarget),
                         capacity);
    }

    ScriptFunction* FunctionEnvironment::Function() const noexcept { return m_function.As<ScriptFunction>(); }

    void FunctionEnvironment::Trace(Visitor& visitor)
    {
        Environment::Trace(visitor);
        if (m_function)
            visitor.VisitCell(m_function.Get());
        if (m_newTarget)
            visitor.VisitCell(m_newTarget.Get());
        if (m_this.IsObject())
            visitor.VisitCell(m_this.AsCell());
    }

    void FunctionEnvironment::Clear() noexcept
    {
        Environment::Clear();
        m_function.Reset();
        m_newTarget.Reset();
        // The empty value makes IsThisBound() false again.
        m_this = Value::Empty();
    }
}
