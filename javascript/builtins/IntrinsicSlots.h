#pragma once

// The numbered realm slots (javascript::Realm::Intrinsic) that the built-in
// families fill and read back: the prototypes and constructors they make, the
// next functions the interpreter's iteration fast paths compare with, the
// AggregateError prototype and Object.prototype.toString (the generator
// prototypes themselves sit in the realm's own slots 37, 38, 42, 46 and 47).
// Elsewhere: 0 to 25 the typed arrays' and 50 to 55 the other binary data
// families' (BinarySlots.h), 26, 27 and 92 to 102 the RegExp records'
// (RegExpObject.h), 81 to 91 the Intl prototypes', 103 to 113 WebAssembly's
// (wasm/ScriptObjects.h); 114 %GeneratorPrototype%.next.

#include <cstdint>

namespace javascript::IntrinsicSlot
{
    constexpr uint32_t IteratorPrototype = 60;
    constexpr uint32_t ArrayIteratorPrototype = 61;
    constexpr uint32_t ArrayIteratorNext = 62;
    constexpr uint32_t ArrayPrototypeValues = 63;
    constexpr uint32_t StringIteratorPrototype = 64;
    constexpr uint32_t AsyncIteratorPrototype = 65;
    constexpr uint32_t AsyncFromSyncIteratorPrototype = 66;
    constexpr uint32_t MapPrototype = 67;
    constexpr uint32_t SetPrototype = 68;
    constexpr uint32_t WeakMapPrototype = 69;
    constexpr uint32_t WeakSetPrototype = 70;
    constexpr uint32_t MapIteratorPrototype = 71;
    constexpr uint32_t MapIteratorNext = 72;
    constexpr uint32_t SetIteratorPrototype = 73;
    constexpr uint32_t SetIteratorNext = 74;
    constexpr uint32_t Map = 75;
    constexpr uint32_t Set = 76;
    constexpr uint32_t Eval = 77;
    constexpr uint32_t Iterator = 78;
    constexpr uint32_t IteratorHelperPrototype = 79;
    constexpr uint32_t WrapForValidIteratorPrototype = 80;
    constexpr uint32_t GeneratorNext = 114;
    constexpr uint32_t Array = 56;
    constexpr uint32_t ArraySpeciesGetter = 57;
    constexpr uint32_t ThrowTypeError = 58;
    constexpr uint32_t AggregateErrorPrototype = 33;
    // Array.prototype.toString falls back to it.
    constexpr uint32_t ObjectPrototypeToString = 34;
    constexpr uint32_t Promise = 59;
    constexpr uint32_t PromisePrototype = 48;
    constexpr uint32_t GeneratorFunction = 39;
    constexpr uint32_t AsyncFunction = 43;
    constexpr uint32_t AsyncGeneratorFunction = 44;
}
