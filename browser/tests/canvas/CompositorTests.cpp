/*
 * Checks the span compositors, which blend planar float sources into premultiplied RGBA bytes,
 * against hand-worked bytes and by running the wide and the scalar routine on equal input. The
 * helpers build that input from a seed, so a failure comes back on the next run. A test that turns
 * the shared switch AllowWidePixelPaths off has to turn it on again for the tests after it.
 * Operations are plain numbers, 0 to 26, in the order of the name list in the first test.
 */
#include "browser/canvas/CompositeOperation.h"
#include "browser/canvas/Context2D.h"
#include "browser/graphics/Blend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace compositor_tests
{
using namespace browser::canvas;

namespace
{
    // Source planes of count pixels, owned.
    struct Planes
    {
        // View hands out bare pointers into these vectors, so a Planes must outlive each call it
        // is passed to and must not be resized meanwhile.
        std::vector<float> r, g, b, a;
        explicit Planes(size_t n) : r(n), g(n), b(n), a(n) {}
        SpanPlanes View() { return {r.data(), g.data(), b.data(), a.data()}; }
        void Set(size_t i, float pr, float pg, float pb, float pa)
        {
            r[i] = pr;
            g[i] = pg;
            b[i] = pb;
            a[i] = pa;
        }
    };

    // Advances the caller's state, wrapping modulo 2^32, and returns its upper 24 bits. The low
    // bits of such a generator repeat after short periods, which would show in the small
    // remainders the callers take.
    uint32_t Lcg(uint32_t& state)
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }

    // Premultiplied destination pixels: transparent, opaque and partial ones.
    std::vector<uint8_t> Destination(size_t n, uint32_t seed)
    {
        std::vector<uint8_t> out(n * 4);
        for (size_t i = 0; i < n; ++i)
        {
            const uint32_t kind = Lcg(seed) % 4;
            const uint32_t a = kind == 0 ? 0 : kind == 1 ? 255 : Lcg(seed) % 256;
            // Taking the remainder by a + 1 keeps each colour within 0 to a, as premultiplied
            // pixels require: with a = 100 a channel is at most 100.
            for (int c = 0; c < 3; ++c)
                out[i * 4 + c] = uint8_t(a == 0 ? 0 : Lcg(seed) % (a + 1));
            out[i * 4 + 3] = uint8_t(a);
        }
        return out;
    }

    // Source values: transparent, opaque, fractional and out-of-range colours.
    void FillSource(Planes& planes, size_t n, uint32_t seed)
    {
        const float alphas[] = {0.0f, 1.0f, 0.5f, 0.25f, 0.003921569f, 0.99f, -0.5f, 1.5f};
        for (size_t i = 0; i < n; ++i)
        {
            const float a = alphas[Lcg(seed) % 8];
            const auto channel = [&]
            {
                // One draw in ten goes past alpha, and the others give one ninth to nine ninths of
                // it: for a = 0.5, k = 0 yields 0.625 and k = 9 yields 0.5.
                const uint32_t k = Lcg(seed) % 10;
                if (k == 0)
                    return a * 1.25f; // a colour above its alpha
                return a * float(k) / 9.0f;
            };
            // The compiler may run the three channel() calls in any order, so a value can land in
            // another channel elsewhere. Tests can compare routines over these planes, but not
            // expect fixed bytes from them.
            planes.Set(i, channel(), channel(), channel(), a);
        }
    }

    std::vector<float> Coverage(size_t n, uint32_t seed)
    {
        const float values[] = {0.0f, 1.0f, 0.5f, 0.75f, 0.1f, -1.0f, 2.0f, 1.0f};
        std::vector<float> out(n);
        for (float& v : out)
            v = values[Lcg(seed) % 8];
        return out;
    }

    // The pixels come in by value and the blended copy is returned, so one destination can go to
    // two routines and still serve as the untouched reference.
    std::vector<uint8_t> Composite(SpanCompositor routine, std::vector<uint8_t> pixels, Planes& source,
                                   const std::vector<float>& coverage, int32_t count, float globalAlpha, bool opaque)
    {
        routine(pixels.data(), source.View(), coverage.data(), count, globalAlpha, opaque);
        return pixels;
    }

    // Runs the scalar routine whatever the machine offers. The source needs four values, red to
    // alpha, and the destination four bytes.
    std::vector<uint8_t> OnePixel(CompositeOperation op, bool masked, std::vector<uint8_t> destination,
                                  std::vector<float> source, float coverage, float globalAlpha, bool opaque)
    {
        Planes planes(1);
        planes.Set(0, source[0], source[1], source[2], source[3]);
        const float cov[1] = {coverage};
        SelectScalarSpanCompositor(op, masked)(destination.data(), planes.View(), cov, 1, globalAlpha, opaque);
        return destination;
    }
}

TEST(CompositorTests, NamesMapToIdsByteForByte)
{
    const char* names[] = {"source-over", "source-in", "source-out", "source-atop", "destination-over", "destination-in",
                           "destination-out", "destination-atop", "lighter", "copy", "xor", "clear", "multiply",
                           "screen", "overlay", "darken", "lighten", "color-dodge", "color-burn", "hard-light",
                           "soft-light", "difference", "exclusion", "hue", "saturation", "color", "luminosity"};
    for (int id = 0; id < 27; ++id)
    {
        CompositeOperation found = 99;
        ASSERT_TRUE(FindCompositeOperation(names[id], found)) << names[id];
        EXPECT_EQ(found, id);
        EXPECT_TRUE(CompositeOperationName(CompositeOperation(id)).Equals(core::StringView(names[id])));
    }
    // Matching is exact: another case, trailing blanks and the empty string all fail, and a failed
    // lookup leaves the output as it was.
    for (const char* wrong : {"Source-Over", "source-over ", "", "plus-lighter", "copy\t", "COPY"})
    {
        CompositeOperation found = 99;
        EXPECT_FALSE(FindCompositeOperation(wrong, found)) << wrong;
        EXPECT_EQ(found, 99);
    }
    // 27 is the first id past the list; ids out of range take the name of operation 0.
    EXPECT_TRUE(CompositeOperationName(27).Equals(core::StringView("source-over")));
    EXPECT_TRUE(CompositeOperationName(255).Equals(core::StringView("source-over")));
}

TEST(CompositorTests, WidePathsGiveTheScalarBytes)
{
    if (!HasWideSpanPaths())
        GTEST_SKIP() << "no AVX2 with FMA";
    // Seventeen pixels are two groups of eight and one more, so the counts from 0 to 17 cover
    // tails alone, whole groups alone and both together.
    constexpr size_t total = 17;
    uint32_t seed = 7;
    // Ids 27 and 28 lie past the list and check that both selectors fall back alike.
    for (int op = 0; op <= 28; ++op)
    {
        for (bool masked : {false, true})
        {
            for (bool opaque : {false, true})
            {
                for (int32_t count = 0; count <= int32_t(total); ++count)
                {
                    for (float globalAlpha : {1.0f, 0.5f, 0.0f})
                    {
                        // A new seed gives each combination its own data. The loops are fixed, so
                        // the combination printed on failure also fixes the seed.
                        ++seed;
                        Planes source(total);
                        FillSource(source, total, seed);
                        // The seed rises once for each of the three global alphas, starting from
                        // 7, so this solid source comes with the 0.5 pass: seeds 9, 12, 15 and so
                        // on.
                        if (seed % 3 == 0)
                            for (size_t i = 0; i < total; ++i)
                                source.Set(i, 0.2f, 0.6f, 1.0f, 1.0f); // whole groups of full alpha
                        const std::vector<float> coverage = Coverage(total, seed * 3);
                        const std::vector<uint8_t> destination = Destination(total, seed * 5);
                        const SpanCompositor wide = SelectSpanCompositor(CompositeOperation(op), masked);
                        const SpanCompositor scalar = SelectScalarSpanCompositor(CompositeOperation(op), masked);
                        // Without this the test could pass by comparing a routine with itself, as
                        // when an earlier test left the wide paths switched off.
                        ASSERT_NE(wide, scalar);
                        const auto a = Composite(wide, destination, source, coverage, count, globalAlpha, opaque);
                        const auto b = Composite(scalar, destination, source, coverage, count, globalAlpha, opaque);
                        ASSERT_EQ(a, b) << "op " << op << " masked " << masked << " opaque " << opaque << " count "
                                        << count << " alpha " << globalAlpha;
                        // Pixels past the count are never touched.
                        for (size_t i = size_t(count) * 4; i < total * 4; ++i)
                            ASSERT_EQ(a[i], destination[i]);
                    }
                }
            }
        }
    }
}

TEST(CompositorTests, APixelGetsTheSameBytesAnywhereInARun)
{
    // Pixel 3 of a run of nine (vector part) and the pixel of a run of one.
    for (int op = 0; op < 27; ++op)
    {
        Planes source(9);
        FillSource(source, 9, 40 + op);
        source.Set(3, 0.1f, 0.3f, 0.45f, 0.6f);
        std::vector<uint8_t> destination = Destination(9, 99);
        const uint8_t stored[4] = {40, 90, 20, 200};
        std::memcpy(destination.data() + 12, stored, 4);
        std::vector<float> coverage(9, 1.0f);
        // The neighbours keep weight 1, so a weight taken from the wrong lane would change the
        // result.
        coverage[3] = 0.7f;
        const auto run = Composite(SelectSpanCompositor(CompositeOperation(op), true), destination, source, coverage, 9,
                                   0.9f, false);
        const auto single = OnePixel(CompositeOperation(op), true, {40, 90, 20, 200}, {0.1f, 0.3f, 0.45f, 0.6f}, 0.7f,
                                     0.9f, false);
        EXPECT_EQ(std::vector<uint8_t>(run.begin() + 12, run.begin() + 16), single) << "op " << op;
    }
}

TEST(CompositorTests, DestinationInWithFullSourceKeepsEveryByte)
{
    // The byte-to-float conversion and back is exact, on both paths.
    std::vector<uint8_t> pixels(256 * 4);
    // From i = 128 on the colour exceeds its alpha (pixel 200 holds 200 with alpha 55), so the
    // test also fails if a routine clamps colour to alpha.
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 4; ++c)
            pixels[size_t(i) * 4 + c] = uint8_t(c == 3 ? 255 - i : i);
    Planes source(256);
    // Operation 5 scales the destination by the source alpha alone. With alpha, coverage and
    // global alpha all 1 the factor is 1, and these colours must leave no trace.
    for (size_t i = 0; i < 256; ++i)
        source.Set(i, 0.3f, 0.2f, 0.1f, 1.0f);
    std::vector<float> coverage(256, 1.0f);
    for (bool masked : {false, true})
    {
        EXPECT_EQ(Composite(SelectSpanCompositor(5, masked), pixels, source, coverage, 256, 1.0f, false), pixels);
        EXPECT_EQ(Composite(SelectScalarSpanCompositor(5, masked), pixels, source, coverage, 256, 1.0f, false), pixels);
    }
}

TEST(CompositorTests, SolidColourCasesFollowTheFormulas)
{
    using Bytes = std::vector<uint8_t>;
    using Floats = std::vector<float>;
    struct Case
    {
        const char* what;
        CompositeOperation op;
        bool masked;
        Bytes destination;
        Floats source; // premultiplied
        float coverage;
        float globalAlpha;
        // When set, a written pixel is stored with alpha 255 while its colours still follow from
        // the alpha it had. A pixel that is kept stays as it is: source-over with alpha 0 leaves
        // alpha 40 in place, but copy of a transparent source gives {0, 0, 0, 255}.
        bool opaque;
        Bytes expected;
    };
    const Bytes white{255, 255, 255, 255};
    const Bytes blue{0, 0, 255, 255};
    const Floats red{1, 0, 0, 1};
    // Expected bytes are the formula's result times 255 with halves rounded up: half black on
    // white gives 127.5, stored as 128. Hue carries the luminosity of red, 0.3 * 255 = 76.5, into
    // grey 77. Soft-light with a white source takes the square root of 64/255, about 0.501, hence
    // 128. NaN fails every ordered comparison, so keeping that pixel calls for a test that the
    // weight is above 0, not that it is 0 or less.
    const Case cases[] = {
        {"source-over half black on white", 0, false, white, {0, 0, 0, 0.5f}, 1, 1, false, {128, 128, 128, 255}},
        {"source-over red at half coverage", 0, true, blue, red, 0.5f, 1, false, {128, 0, 128, 255}},
        {"source-over at global alpha 0.5", 0, false, {0, 0, 0, 0}, red, 1, 0.5f, false, {128, 0, 0, 128}},
        {"source-over with alpha 0 keeps", 0, false, {10, 20, 30, 40}, {0, 0, 0, 0}, 1, 1, true, {10, 20, 30, 40}},
        {"global alpha 0 keeps", 3, false, {10, 20, 30, 40}, red, 1, 0, true, {10, 20, 30, 40}},
        {"coverage 0 keeps under clear", 11, true, {10, 20, 30, 40}, red, 0, 1, false, {10, 20, 30, 40}},
        {"coverage -1 keeps under copy", 9, true, {10, 20, 30, 40}, red, -1, 1, false, {10, 20, 30, 40}},
        {"NaN coverage keeps", 9, true, {10, 20, 30, 40}, red, NAN, 1, false, {10, 20, 30, 40}},
        {"coverage above 1 is full", 0, true, blue, red, 2, 1, false, {255, 0, 0, 255}},
        {"clear at half rounds halves up", 11, true, {201, 200, 0, 201}, red, 0.5f, 1, false, {101, 100, 0, 101}},
        {"copy of transparent", 9, false, {10, 20, 30, 40}, {0, 0, 0, 0}, 1, 1, false, {0, 0, 0, 0}},
        {"copy of transparent, opaque", 9, false, {10, 20, 30, 40}, {0, 0, 0, 0}, 1, 1, true, {0, 0, 0, 255}},
        {"source-in of transparent", 1, false, {10, 20, 30, 40}, {0, 0, 0, 0}, 1, 1, false, {0, 0, 0, 0}},
        {"source-out of transparent", 2, false, {10, 20, 30, 40}, {0, 0, 0, 0}, 1, 1, false, {0, 0, 0, 0}},
        {"destination-in of transparent", 5, false, {10, 20, 30, 40}, {0, 0, 0, 0}, 1, 1, false, {0, 0, 0, 0}},
        {"destination-atop of transparent", 7, false, {10, 20, 30, 40}, {0, 0, 0, 0}, 1, 1, false, {0, 0, 0, 0}},
        {"source-atop red on half-alpha", 3, false, {0, 0, 128, 128}, red, 1, 1, false, {128, 0, 0, 128}},
        {"destination-over red under half blue", 4, false, {0, 0, 128, 128}, red, 1, 1, false, {127, 0, 128, 255}},
        {"destination-out", 6, false, {200, 100, 50, 200}, {0, 0, 0, 0.5f}, 1, 1, false, {100, 50, 25, 100}},
        {"lighter saturates", 8, false, {200, 200, 200, 200}, {0.5f, 0.5f, 0.5f, 0.5f}, 1, 1, false, {255, 255, 255, 255}},
        {"xor of two opaque", 10, false, blue, red, 1, 1, false, {0, 0, 0, 0}},
        {"opaque flag keeps colours of stored alpha", 6, false, {200, 100, 50, 200}, {0, 0, 0, 0.5f}, 1, 1, true,
         {100, 50, 25, 255}},
        {"id 27 is source-over", 27, false, white, {0, 0, 0, 0.5f}, 1, 1, false, {128, 128, 128, 255}},
        {"multiply", 12, false, blue, red, 1, 1, false, {0, 0, 0, 255}},
        {"screen", 13, false, blue, red, 1, 1, false, {255, 0, 255, 255}},
        {"overlay", 14, false, {0, 0, 255, 255}, {0.5f, 0.5f, 0.5f, 1}, 1, 1, false, {0, 0, 255, 255}},
        {"darken", 15, false, blue, red, 1, 1, false, {0, 0, 0, 255}},
        {"lighten", 16, false, blue, red, 1, 1, false, {255, 0, 255, 255}},
        {"color-dodge of Cb 0 with Cs 1", 17, false, {0, 0, 0, 255}, {1, 1, 1, 1}, 1, 1, false, {0, 0, 0, 255}},
        {"color-burn of Cb 1 with Cs 0", 18, false, white, {0, 0, 0, 1}, 1, 1, false, {255, 255, 255, 255}},
        {"hard-light", 19, false, {128, 128, 128, 255}, red, 1, 1, false, {255, 0, 0, 255}},
        {"soft-light of a white source", 20, false, {64, 64, 64, 255}, {1, 1, 1, 1}, 1, 1, false, {128, 128, 128, 255}},
        {"difference", 21, false, white, red, 1, 1, false, {0, 255, 255, 255}},
        {"exclusion", 22, false, white, red, 1, 1, false, {0, 255, 255, 255}},
        {"blend over transparent black", 12, false, {0, 0, 0, 0}, {0.25f, 0.5f, 0, 0.5f}, 1, 1, false, {64, 128, 0, 128}},
        {"hue with a grey source gives grey", 23, false, {255, 0, 0, 255}, {0.5f, 0.5f, 0.5f, 1}, 1, 1, false,
         {77, 77, 77, 255}},
        {"saturation over grey gives grey", 24, false, {100, 100, 100, 255}, red, 1, 1, false, {100, 100, 100, 255}},
        {"color takes the source's hue", 25, false, {100, 100, 100, 255}, {0.5f, 0.5f, 0.5f, 1}, 1, 1, false,
         {100, 100, 100, 255}},
        {"luminosity", 26, false, {255, 0, 0, 255}, {0, 0, 0, 1}, 1, 1, false, {0, 0, 0, 255}},
    };
    for (const Case& c : cases)
    {
        for (bool wide : {false, true})
        {
            // Set before the selection below, so that each case runs once with the wide routines
            // allowed and once without.
            browser::graphics::AllowWidePixelPaths(wide);
            // A run of nine puts the case pixel in a vector group and in the tail.
            Planes planes(9);
            std::vector<uint8_t> pixels;
            for (int i = 0; i < 9; ++i)
            {
                planes.Set(size_t(i), c.source[0], c.source[1], c.source[2], c.source[3]);
                pixels.insert(pixels.end(), c.destination.begin(), c.destination.end());
            }
            std::vector<float> coverage(9, c.coverage);
            SelectSpanCompositor(c.op, c.masked)(pixels.data(), planes.View(), coverage.data(), 9, c.globalAlpha, c.opaque);
            for (int i = 0; i < 9; ++i)
                EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + i * 4, pixels.begin() + i * 4 + 4), c.expected)
                    << c.what << " pixel " << i << " wide " << wide;
        }
    }
    // The switch outlives this test, and the tests that compare wide with scalar need it on.
    browser::graphics::AllowWidePixelPaths(true);
}

TEST(CompositorTests, ZeroOrNegativeCountsTouchNothing)
{
    std::vector<uint8_t> pixels{1, 2, 3, 4};
    Planes planes(1);
    planes.Set(0, 1, 1, 1, 1);
    const float coverage[1] = {1};
    for (int op = 0; op < 27; ++op)
        for (bool masked : {false, true})
            for (int32_t count : {0, -1, -100})
            {
                // The opaque flag is on, so a routine that handled even one pixel would turn alpha
                // 4 into 255 and be seen.
                SelectSpanCompositor(CompositeOperation(op), masked)(pixels.data(), planes.View(), coverage, count, 1, true);
                EXPECT_EQ(pixels, (std::vector<uint8_t>{1, 2, 3, 4}));
            }
}

TEST(CompositorTests, EveryDestinationByteConvertsAlikeOnBothPaths)
{
    if (!HasWideSpanPaths())
        GTEST_SKIP() << "no AVX2 with FMA";
    // Each channel of the 256 pixels runs through all byte values.
    std::vector<uint8_t> destination(256 * 4);
    for (int i = 0; i < 256; ++i)
    {
        destination[size_t(i) * 4 + 0] = uint8_t(i);
        destination[size_t(i) * 4 + 1] = uint8_t(255 - i);
        // 7 and 13 are odd, so modulo 256 these products still meet each byte value once, in an
        // order unlike that of the other channels: i = 37 gives 259, stored as 3.
        destination[size_t(i) * 4 + 2] = uint8_t(i * 7);
        destination[size_t(i) * 4 + 3] = uint8_t(i * 13 + 5);
    }
    Planes source(256);
    for (size_t i = 0; i < 256; ++i)
        source.Set(i, 0.1f, 0.35f, 0.2f, 0.4f);
    const std::vector<float> coverage(256, 0.6f);
    for (int op = 0; op < 27; ++op)
        for (bool masked : {false, true})
        {
            const auto wide = Composite(SelectSpanCompositor(CompositeOperation(op), masked), destination, source, coverage,
                                        256, 0.9f, false);
            const auto scalar = Composite(SelectScalarSpanCompositor(CompositeOperation(op), masked), destination, source,
                                          coverage, 256, 0.9f, false);
            ASSERT_EQ(wide, scalar) << "op " << op << " masked " << masked;
        }
}

TEST(CompositorTests, ColourSpansGiveTheSameFloatsEightAndOneAtATime)
{
    const float colour[4] = {0.3f, 0.6f, 0.1f, 0.75f};
    for (int count = 0; count <= 19; ++count)
    {
        std::vector<float> coverage(static_cast<size_t>(count), 0.0f);
        // Weights cycle through 0, 0.25, 0.5, 0.75 and 1. Index 3 becomes 0.75 plus about 1e-7,
        // whose low bits help a difference in rounding show up in the exact comparison.
        for (int i = 0; i < count; ++i)
            coverage[size_t(i)] = float(i % 5) / 4.0f + (i == 3 ? 1e-7f : 0.0f);
        // The extra element starts at zero in both and lies beyond count, so a nonzero write past
        // the end by one function alone breaks the equality.
        Planes wide(size_t(count) + 1), single(size_t(count) + 1);
        browser::graphics::AllowWidePixelPaths(true);
        ColourSpan(colour, coverage.data(), count, wide.View());
        ColourSpanTail(colour, coverage.data(), count, single.View());
        EXPECT_EQ(wide.r, single.r) << count;
        EXPECT_EQ(wide.g, single.g);
        EXPECT_EQ(wide.b, single.b);
        EXPECT_EQ(wide.a, single.a);
    }
}
}
