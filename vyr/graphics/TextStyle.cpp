/*
 * Provides a hash and an equality test for text styles, as a hashed lookup needs. Both read the
 * same fields: three colours, the shadow offset, the alignment and two flags. The hash mixes each
 * value separately and joins the results with XOR, so the order of the fields does not count, and
 * equality settles any collision.
 */
#include "vyr/graphics/TextStyle.h"

#include <cstring>

namespace vyr::graphics
{
    namespace
    {
        // Thomas Wang's 32-bit integer mixer without its final step: the last
        // x ^= x >> 16 distributes over XOR, so it is applied once to the
        // combined value instead of once per field.
        constexpr uint32_t MixWithoutFinalShift(uint32_t v) noexcept
        {
            uint32_t h = ~v + (v << 15);
            h ^= h >> 12;
            h *= 5u;
            h ^= h >> 4;
            h *= 2057u;
            return h;
        }

        uint32_t MixColour(Colour<unsigned char> c) noexcept
        {
            return MixWithoutFinalShift(c.red) ^ MixWithoutFinalShift(c.green) ^ MixWithoutFinalShift(c.blue) ^
                   MixWithoutFinalShift(c.alpha);
        }

        // Takes the bit pattern, not the number: converting 0.25 and 0.5 to integers would make
        // both 0. Copying through memcpy avoids reading a float through a pointer of another type.
        uint32_t FloatBits(float f) noexcept
        {
            uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            return bits;
        }

        constexpr uint32_t FlagSet = 0x55555555u;
        constexpr uint32_t FlagClear = 0xAAAAAAAAu;
    }

    uint32_t TextStyle::Hash(const TextStyle& style) noexcept
    {
        uint32_t x = MixColour(style.textColour) ^ MixColour(style.backgroundColour) ^ MixColour(style.shadowColour) ^
                     MixWithoutFinalShift(FloatBits(style.shadowOffset.x)) ^
                     MixWithoutFinalShift(FloatBits(style.shadowOffset.y)) ^ MixWithoutFinalShift(style.alignment);
        x ^= x >> 16;
        // The flags join after the final shift. The two constants are complements, so flags that
        // agree cancel out, while flags that differ invert every bit of x.
        x ^= style.spareFlag ? FlagSet : FlagClear;
        x ^= style.wordWrap ? FlagSet : FlagClear;
        return x;
    }

    bool operator==(const TextStyle& a, const TextStyle& b) noexcept
    {
        return a.textColour == b.textColour && a.backgroundColour == b.backgroundColour &&
               a.shadowColour == b.shadowColour && a.shadowOffset.x == b.shadowOffset.x &&
               a.shadowOffset.y == b.shadowOffset.y && a.alignment == b.alignment && a.spareFlag == b.spareFlag &&
               a.wordWrap == b.wordWrap;
    }
}
