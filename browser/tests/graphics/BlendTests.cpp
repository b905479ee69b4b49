/*
 * Checks that the fast blending routines give exactly the pixels of the one-pixel routines.
 * Generated rows are blended one pixel per call to form a reference, which the span, four-pixel
 * and eight-pixel routines must then match. Fixed pixels and the per-channel functions tie the
 * reference itself to known values. The destination holds colour premultiplied by its alpha, while
 * the source colour is straight. Modes are plain numbers: 0 to 4 index the tables here, and higher
 * ones go through FillSpanScalar or SelectBlendRow.
 */
#include "browser/graphics/Blend.h"
#include "browser/graphics/BlendRow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace blend_tests
{
using namespace browser::graphics;

namespace
{
    using Pixels = std::vector<uint32_t>;

    uint32_t Px(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return PackColour(r, g, b, a); }

    // A deterministic spread of premultiplied pixels: every alpha, colours at or below it.
    Pixels Backdrop(uint64_t count, uint32_t seed)
    {
        Pixels out(count);
        uint32_t state = seed * 2654435761u + 1;
        for (auto& p : out)
        {
            state = state * 1664525u + 1013904223u;
            // Two bits of the state choose the kind of pixel: 0 gives opaque, 1 gives fully
            // transparent, and 2 or 3 take the alpha from bits 16 to 23.
            const uint32_t a = (state >> 24) % 4 == 0 ? 255 : (state >> 24) % 4 == 1 ? 0 : (state >> 16) & 255;
            // Scaling by a / 255 with truncation keeps a channel at or below alpha: 200 at alpha
            // 128 becomes 200 * 128 / 255 = 100. Without it the row would not be valid
            // premultiplied colour.
            const auto channel = [&](int shift) { return a == 0 ? 0 : ((state >> shift) & 255) * a / 255; };
            p = Px(channel(0), channel(5), channel(11), a);
        }
        return out;
    }

    using SpanOne = void (*)(void*, uint64_t, PackedColour) noexcept;
    using SpanWide = uint64_t (*)(void*, uint64_t, PackedColour) noexcept;
    // One mode's fill routines. The single form blends the run it is given; the wide forms blend
    // only full groups of eight or four from the front and return how many pixels they did.
    struct SeparableMode
    {
        SpanOne single;
        SpanWide wide8;
        SpanWide wide4;
    };
    // The index is the mode number, so the order matters: normal 0, multiply 1, screen 2, darken
    // 3, lighten 4.
    const SeparableMode SeparableModes[5] = {
        {BlendNormal, FillNormal8, FillNormal4},       {BlendMultiply, FillMultiply8, FillMultiply4},
        {BlendScreen, FillScreen8, FillScreen4},       {BlendDarken, FillDarken8, FillDarken4},
        {BlendLighten, FillLighten8, FillLighten4},
    };

    // The reference result: each pixel is blended by a call of its own with a count of 1, too
    // short for a group of four or eight. It works on a copy, so start stays usable.
    Pixels FillOne(const Pixels& start, PackedColour colour, BlendMode mode)
    {
        Pixels out = start;
        for (auto& p : out)
        {
            if (mode < 5)
                SeparableModes[mode].single(&p, 1, colour);
            else
                FillSpanScalar(&p, 1, colour, mode);
        }
        return out;
    }
}

// Runs of 0 to 17 pixels cover the empty run, tails of each length after a group of four or eight,
// and two full groups of eight with one pixel over.
TEST(BlendTests, WidePathsGiveTheOnePixelPixelsForEveryModeRunAndAlpha)
{
    const uint32_t alphas[] = {1, 2, 64, 127, 128, 200, 254, 255};
    for (uint32_t mode = 0; mode < 13; ++mode)
    {
        for (uint64_t count = 0; count <= 17; ++count)
        {
            for (uint32_t alpha : alphas)
            {
                const PackedColour colour = Px(200 + count, 100, 37 * count, alpha);
                const Pixels start = Backdrop(count, uint32_t(count * 31 + alpha));
                const Pixels expected = FillOne(start, colour, BlendMode(mode));
                Pixels span = start;
                FillSpan(span.data(), count, colour, BlendMode(mode));
                EXPECT_EQ(span, expected) << "mode " << mode << " count " << count << " alpha " << alpha;
                if (mode < 5)
                {
                    Pixels four = start;
                    const uint64_t done4 = SeparableModes[mode].wide4(four.data(), count, colour);
                    // Only whole groups count as done: 3 gives 0, 7 gives 4 and 17 gives 16.
                    EXPECT_EQ(done4, count & ~3ull);
                    EXPECT_TRUE(std::equal(four.begin(), four.begin() + done4, expected.begin()));
                    // The tail must still hold the backdrop. If a routine wrote it, a caller
                    // finishing the run would blend those pixels twice.
                    EXPECT_TRUE(std::equal(four.begin() + done4, four.end(), start.begin() + done4));
                    // The eight-pixel routines are called only after HasWidePixelPaths() says yes;
                    // the four-pixel ones are called without asking.
                    if (HasWidePixelPaths())
                    {
                        Pixels eight = start;
                        const uint64_t done8 = SeparableModes[mode].wide8(eight.data(), count, colour);
                        EXPECT_EQ(done8, count & ~7ull);
                        EXPECT_TRUE(std::equal(eight.begin(), eight.begin() + done8, expected.begin()));
                        EXPECT_TRUE(std::equal(eight.begin() + done8, eight.end(), start.begin() + done8));
                    }
                }
            }
        }
    }
}

TEST(BlendTests, EveryBackdropAndSourceAlphaAgreesOnTheWidePaths)
{
    // All 256 backdrop alphas with a few colours, under every source alpha.
    Pixels start(256);
    // Each colour stays at or below its alpha, as premultiplied pixels need: a = 10 gives 70 % 11
    // = 4, then 5 and 10.
    for (uint32_t a = 0; a < 256; ++a)
        start[a] = Px(a * 7 % (a + 1), a / 2, a, a);
    for (uint32_t mode = 0; mode < 5; ++mode)
    {
        for (uint32_t alpha = 1; alpha < 256; ++alpha)
        {
            const PackedColour colour = Px(255 - alpha, alpha, 90, alpha);
            Pixels span = start;
            FillSpan(span.data(), span.size(), colour, BlendMode(mode));
            ASSERT_EQ(span, FillOne(start, colour, BlendMode(mode))) << "mode " << mode << " alpha " << alpha;
        }
    }
}

TEST(BlendTests, KnownPixels)
{
    struct Case
    {
        BlendMode mode;
        uint32_t colour;
        uint32_t backdrop;
        uint32_t expected;
    };
    // The first case on green: 128 * 128 / 255 = 64 from the source plus 255 * 127 / 255 = 127
    // from the backdrop gives 191. In mode 7, red is 255 - (255 - 64) * 255 / 200 = 11, while
    // green and blue fall below 0 and clamp. Mode 200 gives the same pixel as mode 0.
    const Case cases[] = {
        {0, Px(255, 128, 0, 128), Px(255, 255, 255, 255), Px(255, 191, 127, 255)},
        // Modes 1 to 4 do not un-premultiply; an opaque colour always gives alpha 255.
        {1, Px(255, 128, 0, 255), Px(64, 32, 0, 128), Px(64, 16, 0, 255)},
        {5, Px(200, 100, 50, 255), Px(64, 128, 192, 255), Px(100, 101, 154, 255)},
        {8, Px(200, 100, 50, 255), Px(64, 128, 192, 255), Px(173, 100, 75, 255)},
        {7, Px(200, 100, 50, 255), Px(64, 128, 192, 255), Px(11, 0, 0, 255)},
        {6, Px(255, 255, 255, 255), Px(10, 0, 200, 255), Px(255, 0, 255, 255)},
        // Over transparent: modes 5 to 11 write the colour, modes 1 to 4 use cb = 0.
        {9, Px(12, 34, 56, 255), 0, Px(12, 34, 56, 255)},
        {10, Px(12, 34, 56, 255), 0, Px(12, 34, 56, 255)},
        {1, Px(12, 34, 56, 255), 0, Px(0, 0, 0, 255)},
        {2, Px(12, 34, 56, 255), 0, Px(12, 34, 56, 255)},
        {200, Px(255, 128, 0, 128), Px(255, 255, 255, 255), Px(255, 191, 127, 255)},
    };
    for (const Case& c : cases)
    {
        uint32_t pixel = c.backdrop;
        FillSpan(&pixel, 1, c.colour, c.mode);
        EXPECT_EQ(pixel, c.expected) << "mode " << int(c.mode);
    }
}

// Runs through all 256 mode values, so neither rule may depend on a known mode. The opaque white
// with count 0 must be stopped by the count alone.
TEST(BlendTests, TransparentColourAndEmptyRunTouchNothing)
{
    const Pixels start = Backdrop(13, 5);
    for (uint32_t mode = 0; mode < 256; ++mode)
    {
        Pixels span = start;
        FillSpan(span.data(), span.size(), Px(255, 255, 255, 0), BlendMode(mode));
        EXPECT_EQ(span, start);
        FillSpan(span.data(), 0, Px(255, 255, 255, 255), BlendMode(mode));
        EXPECT_EQ(span, start);
    }
}

TEST(BlendTests, ChannelFunctionsAgreeWithTheSpanRoutines)
{
    for (uint32_t ab = 0; ab < 256; ab += 15)
    {
        for (uint32_t cb = 0; cb <= ab; cb += 17)
        {
            for (uint32_t cs = 0; cs < 256; cs += 51)
            {
                // Puts the values under test in red only and reads the result from the lowest
                // byte. The source is opaque, so no plain backdrop is mixed in and the byte equals
                // the channel function's result.
                const auto spanChannel = [&](BlendMode mode)
                {
                    uint32_t pixel = Px(cb, 0, 0, ab);
                    FillSpanScalar(&pixel, 1, Px(cs, 0, 0, 255), mode);
                    return pixel & 255;
                };
                EXPECT_EQ(ColourDodgeChannel(cs, cb, ab), spanChannel(6));
                EXPECT_EQ(ColourBurnChannel(cs, cb, ab), spanChannel(7));
                EXPECT_EQ(DifferenceChannel(cs, cb, ab), spanChannel(10));
                EXPECT_EQ(ExclusionChannel(cs, cb, ab), spanChannel(11));
                // These three take no backdrop alpha, so they match the span only where the
                // backdrop is opaque. The loop does reach that value, as 17 * 15 = 255.
                if (ab == 255)
                {
                    EXPECT_EQ(OverlayChannel(cs, cb), spanChannel(5));
                    EXPECT_EQ(HardLightChannel(cs, cb), spanChannel(8));
                    EXPECT_EQ(SoftLightChannel(cs, cb), spanChannel(9));
                }
            }
        }
    }
}

namespace
{
    // A source row mixing alphas 0, 255 and others, with colour under alpha 0 too.
    Pixels SourceRow(uint64_t count, uint32_t seed)
    {
        Pixels out(count);
        uint32_t state = seed + 7;
        for (auto& p : out)
        {
            state = state * 1103515245u + 12345u;
            const uint32_t pick = (state >> 20) % 3;
            const uint32_t a = pick == 0 ? 0 : pick == 1 ? 255 : 1 + ((state >> 8) % 254);
            // The colour is not scaled by alpha: a source row holds straight colour, unlike
            // Backdrop.
            p = Px(state >> 3, state >> 11, state >> 19, a);
        }
        return out;
    }

    Pixels RowOneByOne(const Pixels& start, const Pixels& source, BlendMode mode)
    {
        Pixels out = start;
        for (size_t i = 0; i < out.size(); ++i)
        {
            // A pixel of alpha 0 is left as it is, which is what the row routines must do even
            // when colour bits are set under that alpha.
            if ((source[i] >> 24) == 0)
                continue;
            if (mode < 5)
                SeparableModes[mode].single(&out[i], 1, source[i]);
            else
                FillSpanScalar(&out[i], 1, source[i], mode);
        }
        return out;
    }
}

TEST(BlendRowTests, EveryRoutineMatchesBlendingPixelByPixel)
{
    // The tables are indexed by mode in the order of SeparableModes; a shifted entry would compare
    // one mode with another's reference.
    const BlendRowFunction composed[5] = {BlendRowNormal, BlendRowMultiply, BlendRowScreen, BlendRowDarken, BlendRowLighten};
    using WideRow = uint64_t (*)(void*, const void*, uint64_t) noexcept;
    const WideRow eights[5] = {BlendRowNormal8, BlendRowMultiply8, BlendRowScreen8, BlendRowDarken8, BlendRowLighten8};
    const WideRow fours[5] = {BlendRowNormal4, BlendRowMultiply4, BlendRowScreen4, BlendRowDarken4, BlendRowLighten4};
    const BlendRowFunction ones[5] = {BlendRowNormal1, BlendRowMultiply1, BlendRowScreen1, BlendRowDarken1, BlendRowLighten1};
    for (uint32_t mode = 0; mode < 13; ++mode)
    {
        for (uint64_t count = 1; count <= 17; ++count)
        {
            for (uint32_t seed = 0; seed < 4; ++seed)
            {
                const Pixels start = Backdrop(count, seed * 100 + uint32_t(count));
                const Pixels source = SourceRow(count, seed * 7 + uint32_t(count) + mode);
                const Pixels expected = RowOneByOne(start, source, BlendMode(mode));
                // Modes 0 to 4 are called through the table because SelectBlendRow does not pick
                // their routines: for mode 3 it answers BlendRowNormal1.
                Pixels row = start;
                (mode < 5 ? composed[mode] : SelectBlendRow(BlendMode(mode)))(row.data(), source.data(), count);
                EXPECT_EQ(row, expected) << "mode " << mode << " count " << count;
                if (mode >= 5)
                    continue;
                Pixels one = start;
                ones[mode](one.data(), source.data(), count);
                EXPECT_EQ(one, expected);
                Pixels four = start;
                const uint64_t done4 = fours[mode](four.data(), source.data(), count);
                EXPECT_EQ(done4, count & ~3ull);
                EXPECT_TRUE(std::equal(four.begin(), four.begin() + done4, expected.begin())) << "mode " << mode << " count " << count;
                if (HasWidePixelPaths())
                {
                    Pixels eight = start;
                    const uint64_t done8 = eights[mode](eight.data(), source.data(), count);
                    EXPECT_EQ(done8, count & ~7ull);
                    EXPECT_TRUE(std::equal(eight.begin(), eight.begin() + done8, expected.begin())) << "mode " << mode << " count " << count;
                }
            }
        }
    }
}

TEST(BlendRowTests, TransparentSourceLeavesTheRowAndOpaqueNormalCopies)
{
    const Pixels start = Backdrop(17, 3);
    // Colour is set under alpha 0, so a routine that adds the source without looking at alpha
    // changes the row.
    Pixels transparent(17);
    for (uint32_t i = 0; i < 17; ++i)
        transparent[i] = Px(i * 9, 255, i, 0);
    const BlendRowFunction separable[5] = {BlendRowNormal, BlendRowMultiply, BlendRowScreen, BlendRowDarken, BlendRowLighten};
    for (uint32_t mode = 0; mode < 13; ++mode)
    {
        Pixels row = start;
        (mode < 5 ? separable[mode] : SelectBlendRow(BlendMode(mode)))(row.data(), transparent.data(), row.size());
        EXPECT_EQ(row, start) << "mode " << mode;
    }
    Pixels opaque(17);
    for (uint32_t i = 0; i < 17; ++i)
        opaque[i] = Px(i * 13, 7, 255 - i, 255);
    Pixels row = start;
    BlendRowNormal(row.data(), opaque.data(), row.size());
    EXPECT_EQ(row, opaque);
    EXPECT_EQ(SelectBlendRow(12), BlendRowFunction(BlendRowNormal1));
    EXPECT_EQ(SelectBlendRow(3), BlendRowFunction(BlendRowNormal1));
    EXPECT_EQ(SelectBlendRow(9), BlendRowFunction(BlendRowSoftLight));
}

TEST(BlendRowTests, GatherReadsExactlyTheIndexedPixels)
{
    Pixels source(40);
    for (uint32_t i = 0; i < 40; ++i)
        source[i] = 0x01010101u * i;
    for (uint64_t count = 0; count <= 19; ++count)
    {
        // The indexes go back and repeat: they begin 0, 2, 4, 3, 5, 2. The largest is 14, at i =
        // 17, well inside the 40 source pixels.
        std::vector<uint32_t> columns(count);
        for (uint64_t i = 0; i < count; ++i)
            columns[i] = uint32_t((i * 7) % 5 + (i / 3) * 2);
        // No source pixel has this value, so a slot that is not written shows.
        Pixels out(count, 0xDEADBEEF);
        GatherPixels(out.data(), source.data(), columns.data(), count);
        for (uint64_t i = 0; i < count; ++i)
            EXPECT_EQ(out[i], source[columns[i]]);
    }
}
}
