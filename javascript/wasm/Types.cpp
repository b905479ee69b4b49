/*
 * Prints, compares and canonicalizes WebAssembly types, so that types from different modules can
 * be checked against each other. Canonicalize turns a recursion group into a text key, and groups
 * with equal keys share one run of process-wide indices, which it writes back into the caller's
 * types. The subtype checks first swap module indices for those canonical ones, then use either
 * the fixed abstract hierarchy or the registry's supertype chains. Groups are counted by users:
 * Canonicalize and Retain add one, Release drops one, and a group keeps the groups its key names
 * alive. The registry's tables sit behind one reader-writer lock, so a group must be canonicalized
 * after the earlier groups it refers to.
 */
#include "javascript/wasm/Types.h"

#include "core/Format.h"
#include "core/HashMap.h"
#include "core/Lock.h"

namespace javascript::wasm
{
    // Adds up what Slots() gives for each parameter, so the result equals the parameter count only
    // when the slots average one per type. An empty list gives 0.
    uint32_t FunctionType::ParamSlots() const noexcept
    {
        uint32_t slots = 0;
        for (const ValueType& type : params)
            slots += type.Slots();
        return slots;
    }

    uint32_t FunctionType::ResultSlots() const noexcept
    {
        uint32_t slots = 0;
        for (const ValueType& type : results)
            slots += type.Slots();
        return slots;
    }

    // Covers the abstract heap types only; an indexed type falls to "?", so callers that may hold
    // one must test for it first, as ValueTypeText does.
    const char* HeapTypeName(HeapType type) noexcept
    {
        switch (type)
        {
        case heap::Exn: return "exn";
        case heap::Array: return "array";
        case heap::Struct: return "struct";
        case heap::I31: return "i31";
        case heap::Eq: return "eq";
        case heap::Any: return "any";
        case heap::Extern: return "extern";
        case heap::Func: return "func";
        case heap::None: return "none";
        case heap::NoExtern: return "noextern";
        case heap::NoFunc: return "nofunc";
        case heap::NoExn: return "noexn";
        default: return "?";
        }
    }

    core::String ValueTypeText(const ValueType& type)
    {
        switch (type.kind)
        {
        case ValueKind::I32: return core::String("i32");
        case ValueKind::I64: return core::String("i64");
        case ValueKind::F32: return core::String("f32");
        case ValueKind::F64: return core::String("f64");
        case ValueKind::V128: return core::String("v128");
        case ValueKind::Bottom: return core::String("<bot>");
        case ValueKind::Ref: break;
        }
        // Only references get here. A nullable abstract type takes the short form and a non-null
        // one the long form: heap::Func gives "funcref" or "(ref func)". The bottom types are
        // tested before the general format, which would otherwise print "noneref" for heap::None.
        if (IsAbstractHeapType(type.heapType))
        {
            const char* name = HeapTypeName(type.heapType);
            if (type.nullable != 0)
            {
                // The nullable bottom types read as the standard's shorthands.
                if (type.heapType == heap::None)
                    return core::String("nullref");
                if (type.heapType == heap::NoExtern)
                    return core::String("nullexternref");
                if (type.heapType == heap::NoFunc)
                    return core::String("nullfuncref");
                if (type.heapType == heap::NoExn)
                    return core::String("nullexnref");
                return core::FormatToString("{0}ref", name);
            }
            return core::FormatToString("(ref {0})", name);
        }
        // The top bit is masked off, so just the low 31 bits of an indexed heap type are printed.
        // The text does not tell which index space the number came from.
        const uint32_t index = type.heapType & 0x7FFFFFFFu;
        return core::FormatToString(type.nullable != 0 ? "(ref null {0})" : "(ref {0})", index);
    }

    namespace
    {
        // Spells out the full relation rather than single steps, so no walk is needed: None lists
        // Struct, Array, I31, Eq and Any itself. A new abstract type must be added to the case of
        // every type below it.
        bool IsAbstractSubtype(HeapType a, HeapType b) noexcept
        {
            if (a == b)
                return true;
            switch (a)
            {
            case heap::Struct:
            case heap::Array:
            case heap::I31: return b == heap::Eq || b == heap::Any;
            case heap::Eq: return b == heap::Any;
            case heap::None:
                return b == heap::Struct || b == heap::Array || b == heap::I31 || b == heap::Eq || b == heap::Any;
            case heap::NoExtern: return b == heap::Extern;
            case heap::NoFunc: return b == heap::Func;
            case heap::NoExn: return b == heap::Exn;
            default: return false;
            }
        }

        // Maps a module's own type index to CanonicalBase plus its canonical index. Abstract and
        // already canonical types pass through unchanged, as does an index with no type list or
        // beyond its end.
        HeapType ResolveHeapType(HeapType type, const core::Array<SubType>* types) noexcept
        {
            if (IsModuleHeapType(type) && types != nullptr && type < types->Count())
                return CanonicalBase + (*types)[type].canonical;
            return type;
        }
    }

    // Each side is resolved against its own module's type list, because the same module index can
    // mean different types in two modules. After that, equal numbers mean equal types.
    bool IsHeapSubtype(HeapType a, const core::Array<SubType>* aTypes, HeapType b, const core::Array<SubType>* bTypes)
    {
        a = ResolveHeapType(a, aTypes);
        b = ResolveHeapType(b, bTypes);
        if (a == b)
            return true;
        const bool aAbstract = IsAbstractHeapType(a);
        const bool bAbstract = IsAbstractHeapType(b);
        // Indexed types here are function types, with params and results. So NoFunc is the one
        // abstract type below them, and Func the one abstract type above them.
        if (aAbstract && !bAbstract)
            return a == heap::NoFunc;
        if (!aAbstract && bAbstract)
            return b == heap::Func;
        if (!aAbstract && !bAbstract)
            return TypeRegistry::Get().IsCanonicalSubtype(a - CanonicalBase, b - CanonicalBase);
        return IsAbstractSubtype(a, b);
    }

    bool IsValueSubtype(const ValueType& a, const core::Array<SubType>* aTypes, const ValueType& b,
                        const core::Array<SubType>* bTypes)
    {
        // Bottom matches in both directions, so a value of unknown type passes wherever it is used
        // and whatever it is compared with.
        if (a.kind == ValueKind::Bottom || b.kind == ValueKind::Bottom)
            return true;
        if (a.kind != b.kind)
            return false;
        if (a.kind != ValueKind::Ref)
            return true;
        // A nullable reference may hold null, so it cannot stand where a non-null one is required.
        // The reverse is allowed, and then the heap types decide.
        if (a.nullable != 0 && b.nullable == 0)
            return false;
        return IsHeapSubtype(a.heapType, aTypes, b.heapType, bTypes);
    }

    // The result no longer depends on the module's type list, so it can be compared with types of
    // other modules. The types it refers to need their canonical field set beforehand.
    ValueType CanonicalValueType(const ValueType& type, const core::Array<SubType>& types) noexcept
    {
        ValueType result = type;
        if (type.kind == ValueKind::Ref)
            result.heapType = ResolveHeapType(type.heapType, &types);
        return result;
    }

    // ---- the registry -------------------------------------------------------------------------

    namespace
    {
        // Marks both "no supertype" and "free index". The limit in Allocate keeps real indices
        // below this value.
        constexpr uint32_t NoIndex = 0xFFFFFFFFu;

        void AppendNumber(core::String& key, uint32_t value)
        {
            char digits[12];
            int n = 0;
            // Digits come out lowest first and are reversed below: 305 is collected as 5, 0, 3.
            // The do loop runs at least once so that 0 still yields a digit, and a 32-bit value
            // needs at most 10 of the 12 places.
            do
            {
                digits[n++] = static_cast<char>('0' + value % 10);
                value /= 10;
            } while (value != 0);
            char text[12];
            for (int i = 0; i < n; ++i)
                text[i] = digits[n - 1 - i];
            key.AppendView(core::StringView(text, text + n));
        }

        // The reference text of a heap type or type index seen from the group
        // [start, start + count): a{byte}, c{canonical} or g{index in group}.
        void AppendReference(core::String& key, HeapType type, const core::Array<SubType>& types, uint32_t start,
                             core::Array<uint32_t>& outside)
        {
            if (IsAbstractHeapType(type))
            {
                key += "a";
                AppendNumber(key, type & 0xFF);
            }
            else if (IsCanonicalHeapType(type))
            {
                key += "c";
                AppendNumber(key, type - CanonicalBase);
                outside.PushBack(type - CanonicalBase);
            }
            else if (type < start)
            {
                key += "c";
                AppendNumber(key, types[type].canonical);
                outside.PushBack(types[type].canonical);
            }
            else
            {
                key += "g";
                AppendNumber(key, type - start);
            }
        }

        // Each value ends in a comma, which keeps neighbouring references and their numbers apart
        // in the key. A nullable reference is "r" and a non-null one "R", so a nullable reference
        // to the group's first type reads "rg0,".
        void AppendValueKey(core::String& key, const ValueType& type, const core::Array<SubType>& types, uint32_t start,
                            core::Array<uint32_t>& outside)
        {
            switch (type.kind)
            {
            case ValueKind::I32: key += "i"; break;
            case ValueKind::I64: key += "I"; break;
            case ValueKind::F32: key += "f"; break;
            case ValueKind::F64: key += "F"; break;
            case ValueKind::V128: key += "v"; break;
            case ValueKind::Ref:
            case ValueKind::Bottom:
                key += type.nullable != 0 ? "r" : "R";
                AppendReference(key, type.heapType, types, start, outside);
                break;
            }
            key += ",";
        }
    }

    // One recursion group of the registry.
    struct RegistryGroup
    {
        // A copy of the key in State::groups, kept so that ReleaseGroup can remove that entry when
        // the last user goes.
        core::String key;
        uint32_t count = 0;
        // Counts the uses from Canonicalize and Retain plus one for each live group that lists
        // this one in its dependencies.
        uint64_t users = 0;
        // Groups whose canonical indices this group's key names: they must
        // outlive it, or a new group could take their indices and match the
        // key by mistake.
        core::Array<uint32_t> dependencies;
    };

    struct TypeRegistry::State
    {
        // Guards all the fields below. Allocate and ReleaseGroup take no lock themselves, so their
        // callers must hold it exclusively.
        core::SRWLock lock;
        // Maps a group's key to its first canonical index; this lookup is what makes equal groups
        // share indices.
        core::HashMap<core::String, uint32_t> groups;
        // Per canonical index: its canonical supertype (or NoIndex) and the
        // first index of its group (NoIndex while the index is free).
        core::Array<uint32_t> supertypes;
        core::Array<uint32_t> groupOf;
        core::HashMap<uint32_t, RegistryGroup> byFirst;
        // Freed runs of indices by their length, handed out again first.
        core::HashMap<uint32_t, core::Array<uint32_t>> freeRuns;
        // Number of types in live groups, however many users those groups have.
        uint64_t live = 0;

        // Reuses a freed run of exactly this length, latest first, or else grows both arrays
        // together. The caller must fill supertypes and groupOf for the whole run, as their
        // contents are not set here.
        uint32_t Allocate(uint32_t count)
        {
            if (core::Array<uint32_t>* runs = freeRuns.Find(count); runs != nullptr && !runs->IsEmpty())
            {
                const uint32_t first = (*runs)[runs->Count() - 1];
                runs->SetCount(runs->Count() - 1);
                return first;
            }
            const uint64_t first = supertypes.Count();
            if (first + count >= CanonicalBase - 256)
                core::detail::ThrowOutOfMemory();
            supertypes.Resize(first + count);
            groupOf.Resize(first + count);
            return static_cast<uint32_t>(first);
        }

        // Drops one user of the group starting at first, and of every group
        // that thereby loses its last user.
        void ReleaseGroup(uint32_t first) noexcept
        {
            // A work list replaces recursion, so a long chain of dependent groups cannot exhaust
            // the stack. Each entry stands for one use to drop, and an owner may be listed more
            // than once when several dying groups depend on it.
            core::Array<uint32_t> pending;
            uint32_t next = first;
            for (;;)
            {
                RegistryGroup* group = byFirst.Find(next);
                if (group != nullptr && --group->users == 0)
                {
                    for (uint32_t dependency : group->dependencies)
                    {
                        try
                        {
                            pending.PushBack(dependency);
                        }
                        catch (...)
                        {
                            // Without room to remember it, the dependency keeps its user: a leak, never a
                            // dangling index.
                        }
                    }
                    // The key and count are read before byFirst.Remove, which ends the group's
                    // life and leaves the pointer invalid.
                    groups.Remove(group->key.View());
                    const uint32_t count = group->count;
                    for (uint32_t i = 0; i < count; ++i)
                    {
                        supertypes[next + i] = NoIndex;
                        groupOf[next + i] = NoIndex;
                    }
                    live -= count;
                    byFirst.Remove(next);
                    // A run at the end shrinks the arrays instead of being listed. Listed runs
                    // thus lie below the end, and later shrinking stops at the start of a released
                    // group, so they stay inside the arrays.
                    if (next + count == supertypes.Count())
                    {
                        supertypes.SetCount(next);
                        groupOf.SetCount(next);
                    }
                    else
                    {
                        try
                        {
                            core::Array<uint32_t>* runs = freeRuns.Find(count);
                            if (runs == nullptr)
                                runs = &freeRuns.Insert(count, core::Array<uint32_t>())->value;
                            runs->PushBack(next);
                        }
                        catch (...)
                        {
                            // An index run that cannot be listed stays unused.
                        }
                    }
                }
                if (pending.IsEmpty())
                    return;
                next = pending[pending.Count() - 1];
                pending.SetCount(pending.Count() - 1);
            }
        }
    };

    TypeRegistry::TypeRegistry() : m_state(new State()) {}

    TypeRegistry& TypeRegistry::Get()
    {
        // Never destroyed: modules released by other static destructors at exit still find it.
        static TypeRegistry* const registry = new TypeRegistry();
        return *registry;
    }

    // Builds the key from the caller's types before taking the lock. A final type without
    // supertype that takes i32 and i64 and returns f32 gives "F(i,I,)(f,);". The caller gains one
    // use of the group, new or found, and must balance it with one Release.
    uint32_t TypeRegistry::Canonicalize(core::Array<SubType>& types, uint32_t start, uint32_t count)
    {
        core::String key;
        core::Array<uint32_t> outside;
        for (uint32_t i = start; i < start + count; ++i)
        {
            const SubType& type = types[i];
            key += type.final != 0 ? "F" : "N";
            if (type.supertype >= 0)
            {
                key += "s";
                AppendReference(key, static_cast<uint32_t>(type.supertype), types, start, outside);
            }
            key += "(";
            for (const ValueType& param : type.params)
                AppendValueKey(key, param, types, start, outside);
            key += ")(";
            for (const ValueType& result : type.results)
                AppendValueKey(key, result, types, start, outside);
            key += ");";
        }

        State& state = *m_state;
        core::SRWLockGuard guard(state.lock);
        uint32_t first;
        if (const uint32_t* found = state.groups.Find(key.View()); found != nullptr)
        {
            first = *found;
            // An empty group has no RegistryGroup and so no users to count. A found group already
            // holds its dependencies, so only its own count rises.
            if (count != 0)
                ++state.byFirst.Find(first)->users;
        }
        else if (count == 0)
        {
            first = static_cast<uint32_t>(state.supertypes.Count());
            state.groups.Insert(static_cast<core::String&&>(key), first);
        }
        else
        {
            RegistryGroup group;
            // Several outside types may belong to one group, so owners are listed once each. That
            // matches the single use taken per owner below and the single use dropped in
            // ReleaseGroup. The named groups must still be live, since groupOf of a freed index is
            // NoIndex.
            for (uint32_t canonical : outside)
            {
                const uint32_t owner = state.groupOf[canonical];
                if (!group.dependencies.Contains(owner))
                    group.dependencies.PushBack(owner);
            }
            first = state.Allocate(count);
            group.key = key;
            group.count = count;
            group.users = 1;
            state.byFirst.Insert(first, static_cast<RegistryGroup&&>(group));
            state.groups.Insert(static_cast<core::String&&>(key), first);
            for (uint32_t i = 0; i < count; ++i)
            {
                const int32_t super = types[start + i].supertype;
                uint32_t canonicalSuper = NoIndex;
                // An earlier supertype already has its canonical index; one inside the group is
                // placed relative to the new run. With start 4 and first 10, a supertype of 4
                // becomes 10 + (4 - 4) = 10.
                if (super >= 0)
                    canonicalSuper = static_cast<uint32_t>(super) < start ? types[super].canonical
                                                                          : first + (static_cast<uint32_t>(super) - start);
                state.supertypes[first + i] = canonicalSuper;
                state.groupOf[first + i] = first;
            }
            for (uint32_t owner : state.byFirst.Find(first)->dependencies)
                ++state.byFirst.Find(owner)->users;
            state.live += count;
        }
        // Done for found groups as well as new ones, because later groups of the module read these
        // fields when their own keys are built.
        for (uint32_t i = 0; i < count; ++i)
            types[start + i].canonical = first + i;
        return first;
    }

    // Users are counted per group, so holding one type keeps its whole recursion group. A free or
    // out-of-range index is ignored. The lock is exclusive because the count changes.
    void TypeRegistry::Retain(uint32_t canonical)
    {
        State& state = *m_state;
        core::SRWLockGuard guard(state.lock);
        if (canonical < state.groupOf.Count() && state.groupOf[canonical] != NoIndex)
            ++state.byFirst.Find(state.groupOf[canonical])->users;
    }

    // Drops one use of the whole group, through whichever of its indices is given. The last use
    // frees the indices for other groups, so the caller must not use them afterwards.
    void TypeRegistry::Release(uint32_t canonical) noexcept
    {
        State& state = *m_state;
        core::SRWLockGuard guard(state.lock);
        if (canonical < state.groupOf.Count() && state.groupOf[canonical] != NoIndex)
            state.ReleaseGroup(state.groupOf[canonical]);
    }

    bool TypeRegistry::IsCanonicalSubtype(uint32_t sub, uint32_t super)
    {
        if (sub == super)
            return true;
        State& state = *m_state;
        core::SRWLockSharedGuard guard(state.lock);
        uint32_t current = sub;
        const uint64_t count = state.supertypes.Count();
        // Climbs the supertype chain until it meets super or runs out; NoIndex is not below count,
        // so it ends the walk. With supertypes {NoIndex, 0, 1}, type 2 reaches 0 through 1, while
        // 0 never reaches 2. Chains must be free of cycles.
        while (current != super && current < count)
            current = state.supertypes[current];
        return current == super;
    }

    uint64_t TypeRegistry::LiveTypeCount()
    {
        core::SRWLockSharedGuard guard(m_state->lock);
        return m_state->live;
    }

    // Counts freed runs inside the arrays too, so it can exceed LiveTypeCount: after groups of 2
    // and then 3 types are added to an empty registry and the first is released, this gives 5 and
    // the live count 3.
    uint64_t TypeRegistry::IndexSpace()
    {
        core::SRWLockSharedGuard guard(m_state->lock);
        return m_state->supertypes.Count();
    }
}
