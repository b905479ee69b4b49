#pragma once

// The interpreter's side of the property caches (javascript::PropertyCache,
// javascript/compiler/FunctionCode.h): the chain check the dispatch loop runs
// inline, the hit test of global names, and the entries of the two hashed
// tables that back the records of the instructions (reads and writes) and
// serve element access with string keys. Nothing here throws.

#include "javascript/compiler/FunctionCode.h"
#include "javascript/interpreter/Interpreter.h"
#include "javascript/runtime/Environment.h"
#include "javascript/runtime/Object.h"

#include <cstdint>

namespace javascript
{
    // The chain check: the object and its first depth prototypes still show
    // the recorded shapes with the recorded versions. Gives the holder, or
    // null on a miss (always for an empty record, whose shapes are null).
    [[gnu::always_inline]] inline Object* MatchPropertyCache(const PropertyCache& cache, Object* object) noexcept
    {
        if (object->GetShape() != cache.shapes[0].Get() || cache.shapes[0]->Version() != cache.versions[0])
            return nullptr;
        for (uint32_t i = 1; i <= cache.depth; ++i)
        {
            object = object->Prototype();
            if (object == nullptr || object->GetShape() != cache.shapes[i].Get() ||
                cache.shapes[i]->Version() != cache.versions[i])
                return nullptr;
        }
        return object;
    }

    // An object whose answer for the key is not its property table, whatever
    // its shape (a proxy, a module namespace, an exotic key): no record may
    // stand for it.
    bool CacheAnswersKeyItself(Object* object, PrimitiveString* key);

    inline Object* PropertyCache::Match(Object* object) const noexcept
    {
        return MatchPropertyCache(*this, object);
    }

    // One entry of a hashed table: the key it holds (null when empty) and
    // its record.
    struct HashedPropertyCache
    {
        StringRef key;
        PropertyCache record;
    };

    constexpr uint32_t HashedPropertyCacheEntries = 2048;

    // The entry for (object, key), from the addresses of the object's
    // prototype, its shape and the key.
    inline uint32_t HashedPropertyCacheSlot(const Object* object, const PrimitiveString* key) noexcept
    {
        const uint64_t p = reinterpret_cast<uintptr_t>(object->Prototype());
        const uint64_t s = reinterpret_cast<uintptr_t>(object->GetShape());
        const uint64_t k = reinterpret_cast<uintptr_t>(key);
        const uint64_t mixed =
            ((p * 0xfffffe3d27d4eb4full) ^ (s * 0x1b97f4a7c15ull) ^ (k * 0xffffffb19e3779f9ull)) * 0xffffffd7ed558ccdull;
        return static_cast<uint32_t>(mixed >> 32) & (HashedPropertyCacheEntries - 1);
    }

    // Inline here: every global name a loop reads or writes goes through it.
    inline Object* Interpreter::GlobalNameHolder(Frame* frame, const HopSlot& hint, GlobalNameCache& cache,
                                                 Object*& global)
    {
        if (cache.cache.kind == PropertyCache::Empty || hint.index != -1 || hint.hops < 0)
            return nullptr;
        auto* environment = frame->environment.As<Environment>();
        if (environment == nullptr || environment->InsideWith() || environment->EvalScope())
            return nullptr;
        for (int32_t i = 0; i < hint.hops && environment != nullptr; ++i)
            environment = environment->Outer();
        // The recorded environment is only an address, unseen by the
        // collector: the built-ins script serves every realm of a runtime, so
        // it may have been freed and its memory reused by another environment.
        // A hit stays right all the same: only global, with and event-handler
        // scope environments have a binding object, and the last two mark
        // every environment below them as inside a with, refused above.
        if (environment != cache.environment || environment->Count() != cache.globalBindings)
            return nullptr;
        global = environment->BindingObject();
        if (global == nullptr)
            return nullptr;
        Object* holder = MatchPropertyCache(cache.cache, global);
        // Written only when it changes: a hit leaves the record's line clean.
        if (holder != nullptr && cache.fills != 0)
            cache.fills = 0;
        return holder;
    }
}
