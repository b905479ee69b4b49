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
        // silent flag) or adds one.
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
        Object* BindingObject() const noexcept
        {
            return m_tables != nullptr ? m_tables->bindingObject.As<Object>() : nullptr;
        }
        // Raises core::OutOfMemory when the side tables cannot be made.
        void SetBindingObject(Object* object);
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
        uint32_t Capacity() const noexcept { return m_capacity; }
        Binding* Bindings() noexcept
        {
            return m_bindingsOnHeap ? m_tables->bindings
                                    : reinterpret_cast<Binding*>(reinterpret_cast<char*>(this) + m_inlineOffset);
        }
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
        Environment(Heap* heap, Environment* outer, uint64_t inlineOffset, uint32_t capacity) noexcept;

    private:
        // What large, module and object environments need, kept out of
        // every other environment's record.
        struct Tables
        {
            ~Tables();
            CellRef bindingObject;
            core::HashMap<PrimitiveString*, uint32_t>* nameIndex = nullptr;
            ImportList* imports = nullptr;
            // The block the bindings moved to once they outgrew the cell.
            Binding* bindings = nullptr;
        };

        void DestroyBindings() noexcept;
        void BuildNameIndex();
        Tables& MakeTables();
        void DropNameIndex() noexcept;

        // The count and the flags fill the cell's tail padding and a gap
        // between the links; the inline bindings' address is computed from
        // the record's size, so that a closure's environment of one binding
        // fits 80 bytes.
        uint32_t m_count = 0;
        CellRef m_outer;
        uint32_t m_capacity = 0;
        uint8_t m_with : 1 = 0;
        uint8_t m_insideWith : 1 = 0;
        uint8_t m_evalScope : 1 = 0;
        uint8_t m_catchScope : 1 = 0;
        uint8_t m_bindingsOnHeap : 1 = 0;
        // Where the inline bindings start: the size of the record.
        uint8_t m_inlineOffset;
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
        FunctionEnvironment(Heap* heap, Environment* outer, uint64_t inlineOffset, uint32_t capacity,
                            ScriptFunction* function, const Value& newTarget) noexcept;

        CellRef m_function;
        CellRef m_newTarget;
        Value m_this = Value::Empty();
    };
}
