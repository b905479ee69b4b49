#pragma once

// The 64-bit hashing of the shader objects: bytecode hashes, program hashes
// and input-signature hashes are FNV-1a steps over 64-bit values, most of
// them first spread by a 64-bit integer mix.

#include "core/String.h"

#include <cstdint>

namespace vyr::g3d::d3d11::detail
{
    inline constexpr uint64_t FnvOffsetBasis = 14695981039346656037ull;
    inline constexpr uint64_t FnvPrime = 1099511628211ull;

    constexpr uint64_t Mix64(uint64_t k) noexcept
    {
        k = (k << 21) - k - 1;
        k ^= k >> 24;
        k *= 265;
        k ^= k >> 14;
        k *= 21;
        k ^= k >> 28;
        k *= 2147483649ull;
        return k;
    }

    constexpr uint64_t FnvStep(uint64_t hash, uint64_t value) noexcept
    {
        return (hash ^ value) * FnvPrime;
    }

    // Each byte, taken unsigned, is mixed before it is folded in.
    inline uint64_t HashBytes(const void* data, uint64_t length) noexcept
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        uint64_t hash = FnvOffsetBasis;
        for (uint64_t i = 0; i < length; ++i)
            hash = FnvStep(hash, Mix64(bytes[i]));
        return hash;
    }

    // FNV-1a over the code points of UTF-8 text, one code point per step.
    inline uint64_t HashText(core::StringView text) noexcept
    {
        uint64_t hash = FnvOffsetBasis;
        const char* cursor = text.Begin();
        const char* const end = text.End();
        while (cursor != end)
            hash = FnvStep(hash, core::Utf8::NextBounded(cursor, end));
        return hash;
    }
}
