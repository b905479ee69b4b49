#pragma once

// The numbered realm slots (javascript::Realm::Intrinsic) that the buffer and
// DataView families and the typed arrays fill and that the bindings read
// back.

#include <cstdint>

namespace javascript::BinarySlot
{
    constexpr uint32_t ArrayBuffer = 50;
    constexpr uint32_t ArrayBufferPrototype = 51;
    constexpr uint32_t SharedArrayBuffer = 52;
    constexpr uint32_t SharedArrayBufferPrototype = 53;
    constexpr uint32_t DataView = 54;
    constexpr uint32_t DataViewPrototype = 55;
    // %TypedArray%, %TypedArray.prototype%, then the twelve constructors and
    // the twelve prototypes in kind order: a kind's own is found by adding
    // its number.
    constexpr uint32_t TypedArray = 0;
    constexpr uint32_t TypedArrayPrototype = 1;
    constexpr uint32_t FirstTypedArrayConstructor = 2;
    constexpr uint32_t FirstTypedArrayPrototype = 14;
}
