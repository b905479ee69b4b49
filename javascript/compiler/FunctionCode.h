#pragma once

// javascript::FunctionCode: the compiled code of one function or script top
// level: the instruction words (javascript/compiler/Bytecode.h) and the side
// tables their operands index: constants, names, syntax-tree nodes, scope
// layouts, exception handlers, jump-out targets, switch tables, source
// positions and the interpreter's cache slots. The generator fills it once;
// afterwards only the cache slots change. It owns everything it holds but
// the nodes, which belong to the compiled script.
//
// Growing a table raises core::OutOfMemory; nothing else throws. Not
// thread-safe.

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/KeyedHash.h"
#include "core/Pointer.h"
#include "javascript/compiler/SyntaxTree.h"
#include "javascript/runtime/Binding.h"
#include "javascript/runtime/Shape.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    // A number's bits as a key of a function's tables. The literals and case values are the
    // script's to choose, and under the integer mix every word of two equal halves has one hash;
    // under the process's key no such set can be prepared.
    struct NumberBitsKey
    {
        uint64_t bits;
    };
}

template <>
struct core::HashKey<javascript::NumberBitsKey>
{
    using Lookup = javascript::NumberBitsKey;
    static uint32_t Hash(javascript::NumberBitsKey key) noexcept { return core::KeyedHashWord(key.bits); }
    static bool Equal(javascript::NumberBitsKey stored, javascript::NumberBitsKey key) noexcept
    {
        return stored.bits == key.bits;
    }
};

namespace javascript
{
    // One binding of an environment that PUSH_SCOPE or function entry
    // creates: the captured bindings of the scope, in its binding order.
    struct ScopeLayout
    {
        // The environment's bindings as each new one starts: names, flags
        // and values (empty until initialised, or undefined), copied whole
        // into the environment made on entry.
        core::Array<Binding> bindings;
        // The scope of a catch clause.
        bool isCatch = false;
    };

    enum class HandlerKind : uint8_t
    {
        Catch = 0,
        Finally = 1,
        IteratorClose = 2,
        AsyncIteratorClose = 3,
    };

    // A protected range [start, end) of word indexes and what leaving it
    // abruptly does.
    struct ExceptionHandler
    {
        HandlerKind kind = HandlerKind::Catch;
        uint32_t start = 0;
        uint32_t end = 0;
        // Where to continue; 0 for the iterator-close kinds.
        uint32_t handler = 0;
        // Environments pushed by PUSH_SCOPE that are open at start.
        uint32_t depth = 0;
        // Catch: the exception register; finally: the state register;
        // iterator close: the iterator register.
        uint32_t register1 = 0;
        // Finally: the value register; iterator close: the done register.
        uint32_t register2 = 0;

        bool Covers(uint32_t wordIndex) const noexcept { return start <= wordIndex && wordIndex < end; }
    };

    struct JumpOutTarget
    {
        int32_t target = 0;
        int32_t depth = 0;
    };

    // The targets of a table switch: integral cases 0 to 1023 in a dense
    // array, other numbers by bit pattern (-0 as +0; NaN never), strings by
    // content. The first case entered for a value wins.
    class SwitchTable
    {
    public:
        static constexpr uint32_t DenseLimit = 1024;

        // The target for the value, or -1.
        int32_t Lookup(const Value& value) const;
        void AddNumber(double number, int32_t target);
        void AddString(PrimitiveString* string, int32_t target);

        const core::Array<int32_t>& Dense() const noexcept { return m_dense; }
        uint64_t NumberCount() const noexcept { return m_numbers.Count(); }
        uint64_t StringCount() const noexcept { return m_heldStrings.Count(); }

    private:
        int32_t FindString(PrimitiveString* string) const;

        core::Array<int32_t> m_dense;
        core::HashMap<NumberBitsKey, int32_t> m_numbers;
        // Strings by content: the first entry of each hash, chained through next.
        core::HashMap<uint32_t, int32_t> m_stringHeads;
        core::Array<int32_t> m_stringNext;
        core::Array<int32_t> m_stringTargets;
        StringArray m_heldStrings;
    };

    // The node compiled from a word index on, up to the next entry's.
    struct PositionEntry
    {
        uint32_t wordIndex = 0;
        const Node* node = nullptr;
    };

    // How many objects a property cache follows: the receiver and four
    // prototypes.
    constexpr uint32_t CachedShapeLevels = 5;

    class Object;
    class Runtime;

    // The record of one property access site (javascript/interpreter/
    // PropertyCaches.cpp fills and checks it): for the shapes it met last,
    // where along the prototype chain the key was found. A record is valid
    // exactly while every object along the remembered chain still shows the
    // remembered shape with the remembered version; an attribute change or a
    // removal bumps an unshared shape's version, so it misses even where the
    // property count stays the same. Records are never cleared, only
    // refilled; they never throw, except that a cached getter or setter call
    // propagates what the accessor throws.
    struct PropertyCache
    {
        enum : uint8_t
        {
            Empty = 0,
            Data = 1,
            Accessor = 2,
            Absent = 3,
            Add = 4,
        };
        // Kind Add: the key was not found on the holder (the walk ended at an
        // object without a prototype).
        static constexpr uint32_t NoIndex = 0xFFFFFFFFu;

        ShapeRef shapes[CachedShapeLevels];
        uint64_t versions[CachedShapeLevels] = {};
        // Kind Add: the receiver's shape after adding the key.
        ShapeRef transition;
        // Prototype links from the receiver to the holder.
        uint32_t depth = 0;
        // Position of the property in the holder's table.
        uint32_t index = 0;
        uint8_t kind = Empty;
        // Misses since the last fill; wraps.
        uint8_t misses = 0;
        // A record that missed this often since its fill takes the table's record for its shape.
        static constexpr uint8_t MissesBeforeRefill = 64;

        // The chain check: the object and its first depth prototypes show
        // the recorded shapes and versions. Gives the holder, or null.
        Object* Match(Object* object) const noexcept;
        // A cached read from object (the start of the chain) with receiver
        // as this for a getter: true with out set on a hit.
        bool TryGet(Runtime* runtime, Object* object, const Value& receiver, Value& out) const;
        // A cached write of value to key on object: true when done.
        bool TrySet(Object* object, PrimitiveString* key, const Value& receiver, const Value& value) const;
        // Refill for a read or a write of key on object; the record stays
        // empty when the access cannot be cached.
        void FillGet(Object* object, PrimitiveString* key);
        void FillSet(Object* object, PrimitiveString* key);
        void CopyFrom(const PropertyCache& other) noexcept;
    };

    // The global-object side of a name site: valid while the global
    // environment is the one recorded with the recorded number of
    // declarative bindings and the record's chain check passes.
    struct GlobalNameCache
    {
        const void* environment = nullptr;
        uint64_t globalBindings = 0;
        // Fills since the last hit; no fill once it reaches MaxFills.
        uint32_t fills = 0;
        PropertyCache cache;
        static constexpr uint32_t MaxFills = 16;
    };

    class FunctionCode
    {
    public:
        FunctionCode() = default;
        FunctionCode(const FunctionCode&) = delete;
        FunctionCode& operator=(const FunctionCode&) = delete;

        // The node compiled at a word index (the last position entry not
        // after it); null before the first entry or without entries.
        const Node* NodeAt(uint32_t wordIndex) const noexcept;

        // Table entry helpers for the generator: each returns the new index.
        // A number constant is entered once per bit pattern, a string once
        // per atom; AddConstant enters anything as given (BigInts).
        uint32_t AddNumberConstant(double number);
        uint32_t AddStringConstant(PrimitiveString* atom);
        uint32_t AddConstant(const Value& value);
        uint32_t AddName(PrimitiveString* atom);
        uint32_t AddNode(const Node* node);
        // A new name cache: its hop slot (-1, 0) and an empty global slot.
        uint32_t AddNameCache();
        uint32_t AddPropertyCache();

        core::Array<uint32_t> words;
        ValueArray constants;
        StringArray names;
        core::Array<const Node*> nodes;
        core::Array<ScopeLayout> scopeLayouts;
        core::Array<ExceptionHandler> handlers;
        core::Array<JumpOutTarget> jumpOuts;
        core::Array<core::Ptr<SwitchTable>> switchTables;
        core::Array<PositionEntry> positions;
        core::Array<HopSlot> nameCacheHops;
        // The records of the sites, held in place so that a site reaches its
        // record with one load; mutable because running the code refills them.
        // Only the generator appends to them, before the code first runs, so no
        // record moves while a reference to it is held.
        mutable core::Array<GlobalNameCache> nameCaches;
        mutable core::Array<PropertyCache> propertyCaches;
        uint32_t registerCount = 0;
        uint32_t parameterCount = 0;
        int32_t thisRegister = -1;
        int32_t environmentLayout = -1;
        int32_t completionRegister = -1;
        bool needsThis = false;
        bool needsArguments = false;
        // What the interpreter's calls test of the function this code is
        // made for, kept beside the frame size so that a call reads no flag
        // of the syntax tree: a plain call pushes and runs the frame (no
        // class constructor, generator or async body), a plain construct
        // too (no derived constructor, arrow or method either); strict code;
        // an arrow. All false for code made for no function.
        bool plainCall = false;
        bool plainConstruct = false;
        bool strict = false;
        bool arrow = false;
        // Whether the function's scope must be a function environment (its
        // this, new.target and the function): super, new.target, a direct
        // eval, in the body or an arrow in it, or a derived constructor's
        // this bound later. Without one a plain environment holds the
        // captured bindings and the frame keeps this.
        bool needsThisEnvironment = true;

    private:
        // Lookups that keep the entry helpers linear.
        core::HashMap<NumberBitsKey, uint32_t> m_numberConstants;
        core::HashMap<PrimitiveString*, uint32_t> m_stringConstants;
        core::HashMap<PrimitiveString*, uint32_t> m_nameIndexes;
        core::HashMap<const Node*, uint32_t> m_nodeIndexes;
    };
}
