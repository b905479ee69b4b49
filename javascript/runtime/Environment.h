#pragma once

// The environment records the interpreter reads and writes:
// - javascript::Environment: named bindings with flags, an outer link and an
//   optional binding object (the global object, a with statement's object or
//   a scope object of a compiled event handler). The bindings live inline in
//   the cell, sized at creation, and move to a block of their own (whose
//   address the side tables keep) only when they outgrow it; past 32
//   bindings a name index is built on demand.
// - javascript::FunctionEnvironment adds the running function, new.target
//   and this (empty until bound).
// - javascript::ImportList: the targets of a module environment's import
//   bindings.
// Names are atoms of the runtime and compare by pointer. The operations never
// throw for a missing name (FindBinding returns null); the errors of reading
// or writing a binding are the interpreter's. Growth raises core::OutOfMemory
// with the environment unchanged; a name index meeting a duplicate name
// raises core::ElementAlreadyExists (an invariant check). Not thread-safe.

#include "core/Array.h"
#include "core/HashMap.h"
#include "javascript/runtime/Binding.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    class Object;
    class ScriptFunction;

    struct ImportBinding
    {
        CellRef module;
        StringRef name;
    };

    class ImportList
    {
    public:
        // Appends an entry; returns its position.
        uint32_t Append(Cell* module, PrimitiveString* name);
        // Replaces the entries with copies of the other list's.
        void Copy(const ImportList& other);
        void SetCapacity(uint64_t capacity) { m_entries.Reserve(capacity); }
        uint64_t Count() const noexcept { return m_entries.Count(); }
        const ImportBinding& operator[](uint64_t position) const noexcept { return m_entries[position]; }
        void Clear() noexcept { m_entries.Clear(); }

    private:
        core::Array<ImportBinding> m_entries;
    };

    class Environment : public Cell
    {
    public:
        // Bindings up to which lookups compare names in order, without an index.
        static constexpr uint32_t LinearSearchLimit = 32;

        // A new environment with room for capacity bindings, counted: pooled
        // (in the class that fits it) while it fits the largest class.
        // The inside-with and eval-scope flags come from the outer environment.
        static CellRef Create(Heap& heap, Environment* outer, uint32_t capacity);

        ~Environment() override;
        void Trace(Visitor& visitor) override;
        void Clear() noexcept override;

        Binding* FindBinding(PrimitiveString* name);
        // Gives an existing binding the value and immutability (clearing the
        // silent and import flags) or adds one.
        Binding* SetBinding(PrimitiveString* name, const Value& value, bool immutable);
        // Appends a binding; the caller sets lexical, deletable and import.
        // The returned address is valid until the next growth.
        Binding* AddBinding(PrimitiveString* name, const Value& value, bool immutable);
        // Appends copies of the given bindings (names, values and flags), as
        // a compiled scope's template gives them: in the room made at
        // creation when it fits, else growing as AddBinding does.
        void AppendBindings(const Binding* bindings, uint32_t count);
        void RemoveBinding(PrimitiveString* name);
        // Moves the bindings to a block of the given capacity (never shrinks).
        void Reserve(uint32_t capacity);
        // A copy with the same outer, sized to the bindings in use: the names,
        // values, flags and import list (one per loop iteration of let-declared
        // loop variables).
        CellRef Clone();

        Environment* Outer() const noexcept { return m_outer.As<Environment>(); }
        Object* BindingObject() const noexcept { return m_bindingObject.As<Object>(); }
        void SetBindingObject(Object* object) noexcept;
        bool IsWith() const noexcept { return m_with != 0; }
        // A with environment also takes the inside-with flag: lookups below
        // it must search.
        void SetWith() noexcept
        {
            m_with = 1;
            m_insideWith = 1;
        }
        bool InsideWith() const noexcept { return m_insideWith != 0; }
        bool EvalScope() const noexcept { return m_evalScope != 0; }
        void SetEvalScope() noexcept { m_evalScope = 1; }
        // The scope of a catch clause's parameter: var declarations of eval
        // code pass over it.
        bool CatchScope() const noexcept { return m_catchScope != 0; }
        void SetCatchScope() noexcept { m_catchScope = 1; }
        bool BindingsOnHeap() const noexcept { return m_bindingsOnHeap != 0; }
        uint32_t Count() const noexcept { return m_count; }
        // The room in the cell's block while the bindings are inline (the
        // block's pool class tells it), else the tables' record of it.
        uint32_t Capacity() const noexcept
        {
            if (m_bindingsOnHeap || SizeClass() == 0)
                return m_tables != nullptr ? m_tables->capacity : 0;
            return static_cast<uint32_t>((uint64_t(SizeClass()) * Heap::SizeClassUnit - InlineOffset()) /
                                         sizeof(Binding));
        }
        Binding* Bindings() noexcept
        {
            return m_bindingsOnHeap ? m_tables->bindings
                                    : reinterpret_cast<Binding*>(reinterpret_cast<char*>(this) + InlineOffset());
        }
        // Bindings an environment may hold: the count has 24 bits.
        static constexpr uint32_t MaxBindings = (uint32_t(1) << 24) - 1;
        // The sizes of the records, where their inline bindings start.
        static constexpr uint32_t RecordBytes = 64;
        static constexpr uint32_t FunctionRecordBytes = 96;
        Binding& BindingAt(uint32_t position) noexcept { return Bindings()[position]; }
        bool HasNameIndex() const noexcept { return m_tables != nullptr && m_tables->nameIndex != nullptr; }
        ImportList* Imports() const noexcept { return m_tables != nullptr ? m_tables->imports : nullptr; }
        // The import list, made when missing.
        ImportList& EnsureImports();

        // Blocks of environments too large for a pool come from the general
        // allocator; Heap destroys such a cell with delete.
        static void operator delete(void* block) noexcept;

    protected:
        friend class Heap;
        Environment(Heap* heap, Environment* outer, bool functionRecord) noexcept;
        // A block outside the pools records its room in the tables.
        template <typename T>
        static CellRef MakeSized(T* environment, uint32_t capacity);

    private:
        // What large and module environments need, kept out of every other
        // environment's record.
        struct Tables
        {
            ~Tables();
            // The room of the bindings' own block, or of a cell outside the pools.
            uint32_t capacity = 0;
            core::HashMap<PrimitiveString*, uint32_t>* nameIndex = nullptr;
            ImportList* imports = nullptr;
            // The block the bindings moved to once they outgrew the cell.
            Binding* bindings = nullptr;
        };

        void DestroyBindings() noexcept;
        void BuildNameIndex();
        Tables& MakeTables();
        void DropNameIndex() noexcept;

        uint32_t InlineOffset() const noexcept { return m_functionRecord ? FunctionRecordBytes : RecordBytes; }

        // The count and the flags share one word in the cell's tail padding
        // and the capacity follows from the block's size, so that the record
        // takes 64 bytes and a closure's environment of one binding 80.
        uint32_t m_count : 24 = 0;
        uint32_t m_with : 1 = 0;
        uint32_t m_insideWith : 1 = 0;
        uint32_t m_evalScope : 1 = 0;
        uint32_t m_catchScope : 1 = 0;
        uint32_t m_bindingsOnHeap : 1 = 0;
        // A FunctionEnvironment: its inline bindings start past its larger record.
        uint32_t m_functionRecord : 1 = 0;
        CellRef m_outer;
        CellRef m_bindingObject;
        Tables* m_tables = nullptr;
    };

    class FunctionEnvironment final : public Environment
    {
    public:
        static CellRef Create(Heap& heap, Environment* outer, ScriptFunction* function, const Value& newTarget,
                              uint32_t capacity);

        ~FunctionEnvironment() override;
        void Trace(Visitor& visitor) override;
        void Clear() noexcept override;

        ScriptFunction* Function() const noexcept;
        // Undefined, or the constructor new was applied to.
        Value NewTarget() const noexcept { return m_newTarget ? Value::FromCell(m_newTarget.Get()) : Value(); }
        const Value& ThisValue() const noexcept { return m_this; }
        bool IsThisBound() const noexcept { return !m_this.IsEmpty(); }
        // Stores this without checks (the interpreter checks).
        void SetThisValue(const Value& value) noexcept { m_this = value; }

    private:
        friend class Heap;
        FunctionEnvironment(Heap* heap, Environment* outer, ScriptFunction* function, const Value& newTarget) noexcept;

        CellRef m_function;
        CellRef m_newTarget;
        Value m_this = Value::Empty();
    };

    static_assert(sizeof(Environment) == Environment::RecordBytes, "the inline bindings follow the record");
    static_assert(sizeof(FunctionEnvironment) == Environment::FunctionRecordBytes,
                  "the inline bindings follow the record");
}
