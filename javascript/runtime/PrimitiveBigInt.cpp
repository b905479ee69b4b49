/*
 * Deletes BigInt payloads, and turns a magnitude scaled by a power of two into a double with one
 * rounding, working from the top 64 bits and a flag for anything below them.
 */
#include "javascript/runtime/PrimitiveBigInt.h"

#include <cmath>

namespace javascript
{
    void PrimitiveBigInt::Free(PrimitiveBigInt* payload) noexcept { delete payload; }

    double BigUnsignedToDouble(const core::BigUnsigned& magnitude, int64_t exponent) noexcept
    {
        const core::Array<uint64_t>& limbs = magnitude.Limbs();
        const uint64_t count = limbs.Count();
        if (count == 0)
            return 0;
        const uint64_t top = limbs[count - 1];
        const int topBits = 64 - __builtin_clzll(top);
        const uint64_t bitLength = 64 * (count - 1) + static_cast<uint64_t>(topBits);
        // The 64 most significant bits, normalised to bit 63, and whether any
        // bit below them is set.
        uint64_t high = top << (64 - topBits);
        bool sticky = false;
        if (count >= 2)
        {
            // A shift by 64 is undefined, so a full top limb (topBits 64) takes nothing from the
            // next one, which then counts wholly towards sticky.
            const uint64_t next = limbs[count - 2];
            if (topBits < 64)
                high |= next >> topBits;
            sticky = topBits < 64 ? (next << (64 - topBits)) != 0 : next != 0;
            for (uint64_t i = 0; !sticky && i + 2 < count; ++i)
                sticky = limbs[i] != 0;
        }
        if (bitLength > 0x7FFFFFFF)
            return INFINITY;
        const int64_t msb = static_cast<int64_t>(bitLength) - 1 + exponent;
        if (msb > 1023)
            return INFINITY;
        // A normal double keeps 53 bits; below 2^-1022 each step down loses one, so msb -1074
        // keeps 1 and msb -1075 keeps 0, where only rounding can still give a nonzero result.
        int64_t keep = 53;
        if (msb < -1022)
            keep = 53 - (-1022 - msb);
        if (keep < 0)
            return 0;
        uint64_t mantissa;
        uint64_t rest;
        uint64_t half;
        if (keep == 0)
        {
            mantissa = 0;
            rest = high;
            half = uint64_t(1) << 63;
        }
        else
        {
            mantissa = high >> (64 - keep);
            rest = keep == 64 ? 0 : high & ((uint64_t(1) << (64 - keep)) - 1);
            half = uint64_t(1) << (63 - keep);
        }
        // Ties go to the even mantissa: 2^53+1 becomes 2^53, while 2^53+3 becomes 2^53+4.
        if (rest > half || (rest == half && (sticky || (mantissa & 1) != 0)))
            ++mantissa;
        return std::ldexp(static_cast<double>(mantissa), static_cast<int>(msb - keep + 1));
    }
}
