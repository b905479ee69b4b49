/*
 * Blends one colour over a run of four-byte premultiplied pixels, in the twelve modes numbered 0
 * to 11. FillSpan is the general entry: modes 0 to 4 go through the wide fills first and a
 * one-pixel loop for the rest, while modes 5 to 11 go to FillSpanScalar. The colour has its alpha
 * in the top byte and its channels are not premultiplied; in a pixel the alpha is the fourth byte.
 * Modes 0 to 4 use integer arithmetic on the stored channels, whereas modes 5 to 11 first divide
 * out the backdrop's alpha and compute in floats. The single-channel functions expose the same
 * arithmetic for one byte.
 */
#include "browser/graphics/Blend.h"

#include "core/ProcessorFeatures.h"

#include <atomic>
#include <cmath>

namespace browser::graphics
{
    namespace
    {
        // Truncates. Callers that want the nearest value add 127 first: 128 + 127 = 255 gives 1,
        // while 127 + 127 = 254 gives 0.
        inline uint32_t BlendDivide255(uint32_t v) noexcept { return v / 255; }

        // Source-over of the mode's result M onto one premultiplied channel.
        inline uint8_t BlendMixChannel(uint32_t alpha, uint32_t m, uint32_t backdrop) noexcept
        {
            // The two weights add up to 255, so the result fits a byte. With alpha 128, m 200 and
            // backdrop 100 the sum is 25600 + 12700 + 127 = 38427, which gives 150.
            return uint8_t(BlendDivide255(alpha * m + (255 - alpha) * backdrop + 127));
        }

        inline uint8_t BlendMixAlpha(uint32_t alpha, uint32_t backdropAlpha) noexcept
        {
            // Cannot pass 255, because the added part is at most 255 - alpha. Alpha 128 over 128
            // gives 128 + 64 = 192.
            return uint8_t(alpha + BlendDivide255((255 - alpha) * backdropAlpha + 127));
        }

        // Modes 0 to 4 work on the premultiplied channel directly.
        template <typename Mode>
        void BlendSeparableRun(void* pixels, uint64_t count, PackedColour colour, Mode mode) noexcept
        {
            uint8_t* p = static_cast<uint8_t*>(pixels);
            const uint32_t source[3] = {colour & 255, (colour >> 8) & 255, (colour >> 16) & 255};
            const uint32_t alpha = colour >> 24;
            for (uint64_t i = 0; i < count; ++i, p += 4)
            {
                // With an opaque colour the backdrop's weight is zero, so the mixing formula would
                // return the mode's result unchanged. The shortcut saves work and does not alter
                // the pixel.
                if (alpha == 255)
                {
                    for (int c = 0; c < 3; ++c)
                        p[c] = uint8_t(mode(source[c], p[c]));
                    p[3] = 255;
                    continue;
                }
                const uint32_t backdropAlpha = p[3];
                for (int c = 0; c < 3; ++c)
                    p[c] = BlendMixChannel(alpha, mode(source[c], p[c]), p[c]);
                p[3] = BlendMixAlpha(alpha, backdropAlpha);
            }
        }

        struct BlendNormalMode { uint32_t operator()(uint32_t s, uint32_t) const noexcept { return s; } };
        // Rounds down, without the 127 used when mixing: 200 and 100 give 20000 / 255 = 78. A
        // source of 255 returns the backdrop unchanged.
        struct BlendMultiplyMode { uint32_t operator()(uint32_t s, uint32_t b) const noexcept { return BlendDivide255(s * b); } };
        struct BlendScreenMode
        {
            // Multiplies the inverses and inverts again: 200 and 100 give 255 - (55 * 155) / 255 =
            // 255 - 33 = 222.
            uint32_t operator()(uint32_t s, uint32_t b) const noexcept { return 255 - BlendDivide255((255 - s) * (255 - b)); }
        };
        struct BlendDarkenMode { uint32_t operator()(uint32_t s, uint32_t b) const noexcept { return s < b ? s : b; } };
        struct BlendLightenMode { uint32_t operator()(uint32_t s, uint32_t b) const noexcept { return s > b ? s : b; } };

        // The mode functions of modes 5 to 11 on (source, un-premultiplied backdrop) in 0..1.
        inline float BlendOverlayFunction(float cs, float cb) noexcept
        {
            // The backdrop picks the branch. Both meet at 0.5, where each yields the source value,
            // so there is no jump.
            if (cb <= 0.5f)
                return (2.0f * cs) * cb;
            const float t = 2.0f * cb - 1.0f;
            return (t + cs) - t * cs;
        }

        inline float BlendColourDodgeFunction(float cs, float cb) noexcept
        {
            // The order matters: a black backdrop stays black even under a full source, and the
            // second test keeps the division below from dividing by zero. For source 0.5 and
            // backdrop 0.25 the quotient is 0.5.
            if (cb == 0.0f)
                return 0.0f;
            if (cs == 1.0f)
                return 1.0f;
            const float q = cb / (1.0f - cs);
            return q < 1.0f ? q : 1.0f;
        }

        inline float BlendColourBurnFunction(float cs, float cb) noexcept
        {
            // Mirrors the dodge: a white backdrop stays white even under a zero source, and only
            // then does a zero source give black, which also guards the division. Source 0.5 and
            // backdrop 0.75 give 1 - 0.25 / 0.5 = 0.5.
            if (cb == 1.0f)
                return 1.0f;
            if (cs == 0.0f)
                return 0.0f;
            const float q = (1.0f - cb) / cs;
            return 1.0f - (q < 1.0f ? q : 1.0f);
        }

        inline float BlendHardLightFunction(float cs, float cb) noexcept
        {
            // The overlay formula with the two inputs exchanged, so here the source picks the
            // branch.
            if (cs <= 0.5f)
                return (2.0f * cb) * cs;
            const float t = 2.0f * cs - 1.0f;
            return (t + cb) - t * cb;
        }

        inline float BlendSoftLightFunction(float cs, float cb) noexcept
        {
            // The polynomial replaces the square root for dark backdrops and joins it at 0.25,
            // where both give 0.5. At source 0.5 either formula below returns the backdrop
            // unchanged.
            const float d = cb <= 0.25f ? ((16.0f * cb - 12.0f) * cb + 4.0f) * cb : std::sqrt(cb);
            if (cs <= 0.5f)
                return cb - ((1.0f - 2.0f * cs) * cb) * (1.0f - cb);
            return (d - cb) * (2.0f * cs - 1.0f) + cb;
        }

        inline float BlendDifferenceFunction(float cs, float cb) noexcept { return std::fabs(cb - cs); }
        inline float BlendExclusionFunction(float cs, float cb) noexcept { return (cb + cs) - (2.0f * cb) * cs; }

        // The blended byte B of a mode function.
        template <float (*Function)(float, float)>
        inline uint8_t BlendModeByte(uint32_t source, uint32_t unpremultiplied) noexcept
        {
            const float cs = float(source) / 255.0f;
            const float cu = float(unpremultiplied) / 255.0f;
            float f = Function(cs, cu);
            // Written as a negated comparison so that a NaN also becomes 0. The clamp must come
            // before the conversion, since a float outside the integer's range has no defined
            // conversion.
            if (!(f >= 0.0f))
                f = 0.0f;
            else if (f > 1.0f)
                f = 1.0f;
            return uint8_t(int(f * 255.0f + 0.5f));
        }

        // Steps 1 and 2 of modes 5 to 11: un-premultiply, blend, mix with the backdrop alpha.
        template <float (*Function)(float, float)>
        inline uint8_t BlendModeChannel(uint32_t source, uint32_t backdrop, uint32_t backdropAlpha) noexcept
        {
            // A fully transparent backdrop has no colour to blend with, so the source is taken as
            // it is. This also protects the division that follows.
            if (backdropAlpha == 0)
                return uint8_t(source);
            // Recovers the plain colour, rounded to nearest: channel 64 at alpha 128 gives (16320
            // + 64) / 128 = 128. A channel larger than its alpha would exceed 255 and is capped.
            uint32_t u = (backdrop * 255 + backdropAlpha / 2) / backdropAlpha;
            if (u > 255)
                u = 255;
            const uint32_t b = BlendModeByte<Function>(source, u);
            // The blended byte counts only as far as the backdrop is opaque. With source 200,
            // blended byte 100 and backdrop alpha 128 the sum is 25400 + 12800 + 127, giving 150.
            return uint8_t(BlendDivide255((255 - backdropAlpha) * source + backdropAlpha * b + 127));
        }

        // Drives modes 5 to 11. Each channel is still blended by itself; the difference from the
        // integer loop is that every channel also needs the backdrop's alpha. That is why the
        // pixel's alpha byte is written only after its three channels.
        template <float (*Function)(float, float)>
        void BlendNonSeparableRun(void* pixels, uint64_t count, PackedColour colour) noexcept
        {
            uint8_t* p = static_cast<uint8_t*>(pixels);
            const uint32_t source[3] = {colour & 255, (colour >> 8) & 255, (colour >> 16) & 255};
            const uint32_t alpha = colour >> 24;
            for (uint64_t i = 0; i < count; ++i, p += 4)
            {
                const uint32_t backdropAlpha = p[3];
                for (int c = 0; c < 3; ++c)
                {
                    const uint32_t s = BlendModeChannel<Function>(source[c], p[c], backdropAlpha);
                    p[c] = alpha == 255 ? uint8_t(s) : BlendMixChannel(alpha, s, p[c]);
                }
                p[3] = alpha == 255 ? uint8_t(255) : BlendMixAlpha(alpha, backdropAlpha);
            }
        }
    }

    void BlendNormal(void* pixels, uint64_t count, PackedColour colour) noexcept
    {
        BlendSeparableRun(pixels, count, colour, BlendNormalMode{});
    }

    void BlendMultiply(void* pixels, uint64_t count, PackedColour colour) noexcept
    {
        BlendSeparableRun(pixels, count, colour, BlendMultiplyMode{});
    }

    void BlendScreen(void* pixels, uint64_t count, PackedColour colour) noexcept
    {
        BlendSeparableRun(pixels, count, colour, BlendScreenMode{});
    }

    void BlendDarken(void* pixels, uint64_t count, PackedColour colour) noexcept
    {
        BlendSeparableRun(pixels, count, colour, BlendDarkenMode{});
    }

    void BlendLighten(void* pixels, uint64_t count, PackedColour colour) noexcept
    {
        BlendSeparableRun(pixels, count, colour, BlendLightenMode{});
    }

    void BlendOverlay(void* pixels, uint64_t count, PackedColour colour) noexcept
    {
        BlendNonSeparableRun<BlendOverlayFunction>(pixels, count, colour);
    }

    void BlendColourDodge(void* pixels, uint64_t count, PackedColour colour) noexcept
    {
        BlendNonSeparableRun<BlendColourDodgeFunction>(pixels, count, colour);
    }

    void BlendColourBurn(void* pixels, uint64_t count, PackedColour colour) noexcept
    {
        BlendNonSeparableRun<BlendColourBurnFunction>(pixels, count, colour);
    }

    void BlendHardLight(void* pixels, uint64_t count, PackedColour colour) noexcept
    {
        BlendNonSeparableRun<BlendHardLightFunction>(pixels, count, colour);
    }

    void BlendSoftLight(void* pixels, uint64_t count, PackedColour colour) noexcept
    {
        BlendNonSeparableRun<BlendSoftLightFunction>(pixels, count, colour);
    }

    void BlendDifference(void* pixels, uint64_t count, PackedColour colour) noexcept
    {
        BlendNonSeparableRun<BlendDifferenceFunction>(pixels, count, colour);
    }

    void BlendExclusion(void* pixels, uint64_t count, PackedColour colour) noexcept
    {
        BlendNonSeparableRun<BlendExclusionFunction>(pixels, count, colour);
    }

    // These three take a backdrop that is already un-premultiplied and return the blended byte
    // alone, with no alpha mixing.
    uint8_t OverlayChannel(uint32_t source, uint32_t backdrop) noexcept { return BlendModeByte<BlendOverlayFunction>(source, backdrop); }
    uint8_t HardLightChannel(uint32_t source, uint32_t backdrop) noexcept { return BlendModeByte<BlendHardLightFunction>(source, backdrop); }
    uint8_t SoftLightChannel(uint32_t source, uint32_t backdrop) noexcept { return BlendModeByte<BlendSoftLightFunction>(source, backdrop); }

    // Unlike the three above, this and the next three take the premultiplied backdrop with its
    // alpha and include the mix by backdrop alpha. The source's own alpha is left to the caller.
    uint8_t ColourDodgeChannel(uint32_t source, uint32_t backdrop, uint32_t backdropAlpha) noexcept
    {
        return BlendModeChannel<BlendColourDodgeFunction>(source, backdrop, backdropAlpha);
    }

    uint8_t ColourBurnChannel(uint32_t source, uint32_t backdrop, uint32_t backdropAlpha) noexcept
    {
        return BlendModeChannel<BlendColourBurnFunction>(source, backdrop, backdropAlpha);
    }

    uint8_t DifferenceChannel(uint32_t source, uint32_t backdrop, uint32_t backdropAlpha) noexcept
    {
        return BlendModeChannel<BlendDifferenceFunction>(source, backdrop, backdropAlpha);
    }

    uint8_t ExclusionChannel(uint32_t source, uint32_t backdrop, uint32_t backdropAlpha) noexcept
    {
        return BlendModeChannel<BlendExclusionFunction>(source, backdrop, backdropAlpha);
    }

    namespace
    {
        std::atomic<bool> g_blendWidePathsAllowed{true};
    }

    bool HasWidePixelPaths() noexcept
    {
        // The processor is asked once, on the first call, and the language makes that
        // initialisation thread-safe. The switch is read on each call, so it can change later, but
        // it cannot turn wide paths on where AVX2 is absent.
        static const bool hasAvx2 = core::ProcessorHasAvx2();
        return hasAvx2 && g_blendWidePathsAllowed.load(std::memory_order_relaxed);
    }

    void AllowWidePixelPaths(bool allowed) noexcept
    {
        // Relaxed order is enough because the flag guards no other data. A fill already running
        // keeps the choice it made at its start.
        g_blendWidePathsAllowed.store(allowed, std::memory_order_relaxed);
    }

    void FillSpanScalar(void* pixels, uint64_t count, PackedColour colour, BlendMode mode) noexcept
    {
        switch (mode)
        {
        case 5: BlendOverlay(pixels, count, colour); break;
        case 6: BlendColourDodge(pixels, count, colour); break;
        case 7: BlendColourBurn(pixels, count, colour); break;
        case 8: BlendHardLight(pixels, count, colour); break;
        case 9: BlendSoftLight(pixels, count, colour); break;
        case 10: BlendDifference(pixels, count, colour); break;
        case 11: BlendExclusion(pixels, count, colour); break;
        // Mode numbers above 11 are painted as normal.
        default: BlendNormal(pixels, count, colour); break;
        }
    }

    void FillSpan(void* pixels, uint64_t count, PackedColour colour, BlendMode mode) noexcept
    {
        // With zero alpha the mixing formulas return the backdrop unchanged in every mode, so
        // nothing needs to be touched.
        if ((colour >> 24) == 0)
            return;
        using Wide = uint64_t (*)(void*, uint64_t, PackedColour) noexcept;
        using Single = void (*)(void*, uint64_t, PackedColour) noexcept;
        Wide wide8 = nullptr;
        Wide wide4 = nullptr;
        Single single = nullptr;
        switch (mode)
        {
        case 0: wide8 = FillNormal8; wide4 = FillNormal4; single = BlendNormal; break;
        case 1: wide8 = FillMultiply8; wide4 = FillMultiply4; single = BlendMultiply; break;
        case 2: wide8 = FillScreen8; wide4 = FillScreen4; single = BlendScreen; break;
        case 3: wide8 = FillDarken8; wide4 = FillDarken4; single = BlendDarken; break;
        case 4: wide8 = FillLighten8; wide4 = FillLighten4; single = BlendLighten; break;
        // These modes have no wide version here, so the scalar loop does the whole run.
        default: FillSpanScalar(pixels, count, colour, mode); return;
        }
        uint8_t* p = static_cast<uint8_t*>(pixels);
        // Each wide fill returns how many pixels it has done, and the next stage starts four bytes
        // per pixel further on. For 15 pixels, if the first does 8 and the second 4, the single
        // loop gets the last 3 from byte 48. Without wide paths the count starts at 0 and the
        // four-pixel fill begins at the first pixel.
        uint64_t done = HasWidePixelPaths() ? wide8(p, count, colour) : 0;
        done += wide4(p + done * 4, count - done, colour);
        single(p + done * 4, count - done, colour);
    }
}
