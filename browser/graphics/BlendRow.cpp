/*
 * Blends a row of straight source colours, each with its own alpha, into a row of premultiplied
 * pixels. Modes 0 to 4 share a template that gives the front of the row to an 8-pixel routine, the
 * next part to a 4-pixel routine and the remainder to the one-pixel loop, each stage starting
 * where the one before stopped. Modes 5 to 11 run the one-pixel loop over the whole row. The named
 * functions bind these templates to fixed routines, so a caller can hold one as a plain function
 * pointer.
 */
#include "browser/graphics/BlendRow.h"

namespace browser::graphics
{
    namespace
    {
        using BlendRowSpanRoutine = void (*)(void*, uint64_t, PackedColour) noexcept;
        using BlendRowWideRoutine = uint64_t (*)(void*, const void*, uint64_t) noexcept;

        // One pixel at a time: the mode's span routine on each pixel whose source alpha is not 0.
        template <BlendRowSpanRoutine Routine>
        void BlendRowPixelByPixel(void* destination, const void* source, uint64_t count) noexcept
        {
            uint8_t* p = static_cast<uint8_t*>(destination);
            const PackedColour* s = static_cast<const PackedColour*>(source);
            for (uint64_t i = 0; i < count; ++i)
            {
                // A span routine takes one colour for its whole run, so a row whose colour changes
                // at every pixel has to call it with runs of one. Testing the alpha first keeps a
                // transparent source pixel from touching its destination, whatever the routine
                // would do with it.
                if ((s[i] >> 24) != 0)
                    Routine(p + i * 4, 1, s[i]);
            }
        }

        // With count 15 the stages do 8, 4 and 3 pixels; with the AVX2 stage off they do 0, 12 and
        // 3.
        template <BlendRowWideRoutine Wide8, BlendRowWideRoutine Wide4, BlendRowSpanRoutine Single>
        void BlendRowComposed(void* destination, const void* source, uint64_t count) noexcept
        {
            uint8_t* p = static_cast<uint8_t*>(destination);
            const uint8_t* s = static_cast<const uint8_t*>(source);
            // The check comes before the call, so no AVX2 instruction is reached when the wide
            // paths are off.
            uint64_t done = HasWidePixelPaths() ? Wide8(p, s, count) : 0;
            done += Wide4(p + done * 4, s + done * 4, count - done);
            // At most three pixels are left here, because the 4-pixel stage takes every full group
            // of four.
            BlendRowPixelByPixel<Single>(p + done * 4, s + done * 4, count - done);
        }
    }

    void BlendRowNormal(void* d, const void* s, uint64_t n) noexcept { BlendRowComposed<BlendRowNormal8, BlendRowNormal4, BlendNormal>(d, s, n); }
    void BlendRowMultiply(void* d, const void* s, uint64_t n) noexcept { BlendRowComposed<BlendRowMultiply8, BlendRowMultiply4, BlendMultiply>(d, s, n); }
    void BlendRowScreen(void* d, const void* s, uint64_t n) noexcept { BlendRowComposed<BlendRowScreen8, BlendRowScreen4, BlendScreen>(d, s, n); }
    void BlendRowDarken(void* d, const void* s, uint64_t n) noexcept { BlendRowComposed<BlendRowDarken8, BlendRowDarken4, BlendDarken>(d, s, n); }
    void BlendRowLighten(void* d, const void* s, uint64_t n) noexcept { BlendRowComposed<BlendRowLighten8, BlendRowLighten4, BlendLighten>(d, s, n); }

    void BlendRowNormal1(void* d, const void* s, uint64_t n) noexcept { BlendRowPixelByPixel<BlendNormal>(d, s, n); }
    void BlendRowMultiply1(void* d, const void* s, uint64_t n) noexcept { BlendRowPixelByPixel<BlendMultiply>(d, s, n); }
    void BlendRowScreen1(void* d, const void* s, uint64_t n) noexcept { BlendRowPixelByPixel<BlendScreen>(d, s, n); }
    void BlendRowDarken1(void* d, const void* s, uint64_t n) noexcept { BlendRowPixelByPixel<BlendDarken>(d, s, n); }
    void BlendRowLighten1(void* d, const void* s, uint64_t n) noexcept { BlendRowPixelByPixel<BlendLighten>(d, s, n); }

    void BlendRowOverlay(void* d, const void* s, uint64_t n) noexcept { BlendRowPixelByPixel<BlendOverlay>(d, s, n); }
    void BlendRowColourDodge(void* d, const void* s, uint64_t n) noexcept { BlendRowPixelByPixel<BlendColourDodge>(d, s, n); }
    void BlendRowColourBurn(void* d, const void* s, uint64_t n) noexcept { BlendRowPixelByPixel<BlendColourBurn>(d, s, n); }
    void BlendRowHardLight(void* d, const void* s, uint64_t n) noexcept { BlendRowPixelByPixel<BlendHardLight>(d, s, n); }
    void BlendRowSoftLight(void* d, const void* s, uint64_t n) noexcept { BlendRowPixelByPixel<BlendSoftLight>(d, s, n); }
    void BlendRowDifference(void* d, const void* s, uint64_t n) noexcept { BlendRowPixelByPixel<BlendDifference>(d, s, n); }
    void BlendRowExclusion(void* d, const void* s, uint64_t n) noexcept { BlendRowPixelByPixel<BlendExclusion>(d, s, n); }

    BlendRowFunction SelectBlendRow(BlendMode mode) noexcept
    {
        // The result is never null. Modes 1 to 4 also reach the default and would blend as normal,
        // so a caller wanting them must name their composed routines directly.
        switch (mode)
        {
        case 5: return BlendRowOverlay;
        case 6: return BlendRowColourDodge;
        case 7: return BlendRowColourBurn;
        case 8: return BlendRowHardLight;
        case 9: return BlendRowSoftLight;
        case 10: return BlendRowDifference;
        case 11: return BlendRowExclusion;
        default: return BlendRowNormal1;
        }
    }
}
