#pragma once

// The numbered realm slots (javascript::Realm::Intrinsic) that the buffer and
// DataView families fill and that the typed arrays and bindings read back.

#include <cstdint>

namespace javascript::BinarySlot
{
    constexpr uint32_t ArrayBuffer = 50;
    constexpr uint32_t ArrayBufferPrototype = 51;
    constexpr uint32_t SharedArrayBuffer = 52;
    constexpr uint32_t SharedArrayBufferPrototype = 53;
    constexpr uint32_t DataView = 54;
    constexpr uint32_t DataViewPrototype = 55;
}
