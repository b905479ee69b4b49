/*
 * Checks the conversion of 4:2:0 planes to RGBA bytes, for 8-bit samples and for 9 to 16 bits held
 * in 16-bit words. Picture holds the planes and the output, the two Convert overloads pass it to
 * the public entry points with tight strides, and the tests compare the pixels with tabulated
 * values. For interpolated chroma, RedFor and Interpolated work out the expected red in integers,
 * independently of the converter. The last test runs the public entry and the scalar function over
 * the same samples and requires identical bytes.
 */
#include "vyr/video/YuvToRgba.h"

#include "core/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace yuv_to_rgba_tests
{
namespace
{
    using namespace vyr::graphics;

    using Pixel = std::array<int, 4>;

    // A 4:2:0 picture with planes of exactly the needed size, so that a read
    // past the visible area shows up as garbage rather than passing by luck.
    template <typename Sample>
    struct Picture
    {
        // Callers give just the width and height. The initialisers below derive the rest in
        // declaration order, so the sizes must stay ahead of the vectors that use them.
        uint32_t width;
        uint32_t height;
        // Rounded up, so that an odd last column or row has a chroma sample of its own: width 5
        // gives 3, width 1 gives 1.
        uint32_t chromaWidth = (width + 1) / 2;
        uint32_t chromaHeight = (height + 1) / 2;
        std::vector<Sample> y = std::vector<Sample>(size_t(width) * height);
        std::vector<Sample> cb = std::vector<Sample>(size_t(chromaWidth) * chromaHeight);
        std::vector<Sample> cr = std::vector<Sample>(size_t(chromaWidth) * chromaHeight);
        // Prefilled with 0xCD so that a byte left unwritten shows up: an alpha never written would
        // read 205 instead of 255.
        std::vector<uint8_t> out = std::vector<uint8_t>(size_t(width) * height * 4, 0xCD);

        void Fill(Sample luma, Sample blue, Sample red)
        {
            std::fill(y.begin(), y.end(), luma);
            std::fill(cb.begin(), cb.end(), blue);
            std::fill(cr.begin(), cr.end(), red);
        }

        // The offset assumes rows without padding, which is the pitch Convert passes. The
        // coordinates are not checked.
        Pixel At(uint32_t x, uint32_t row) const
        {
            const uint8_t* p = &out[(size_t(row) * width + x) * 4];
            return {p[0], p[1], p[2], p[3]};
        }
    };

    void Convert(Picture<uint8_t>& p, YUVColourDescription colour)
    {
        ConvertYUV420ToRGBA(p.y.data(), p.cb.data(), p.cr.data(), p.width, p.chromaWidth, p.chromaWidth, p.width,
                            p.height, colour, p.out.data(), size_t(p.width) * 4);
    }

    void Convert(Picture<uint16_t>& p, YUVColourDescription colour, uint32_t depth)
    {
        // The plane strides count samples, so p.width serves 16-bit planes just as it does 8-bit
        // ones, while the output pitch counts bytes, four to a pixel.
        ConvertHighDepthYUV420ToRGBA(p.y.data(), p.cb.data(), p.cr.data(), p.width, p.chromaWidth, p.chromaWidth,
                                     p.width, p.height, colour, p.out.data(), size_t(p.width) * 4, depth);
    }

    TEST(YuvToRgbaTests, CoefficientsForEveryMatrixAndRange)
    {
        struct Case
        {
            uint8_t matrix;
            uint8_t full;
            YUVToRGBCoefficients expected;
        };
        // The factors are in units of 1/16384, so full-range luma has scale 16384 and offset 0.
        // Limited range stretches the 219 steps from 16 to 235 over 255, and 16384 * 255 / 219
        // gives 19077. The last row shows matrix 7 yielding the factors of matrix 0, and a full
        // flag of 255 selecting full range as 1 does.
        const Case cases[] = {
            {0, 0, {19077, 16, 26149, -6419, -13320, 33050}},  {0, 1, {16384, 0, 22970, -5638, -11700, 29032}},
            {1, 0, {19077, 16, 29372, -3494, -8731, 34610}},   {1, 1, {16384, 0, 25802, -3069, -7670, 30402}},
            {2, 0, {19077, 16, 27503, -3069, -10657, 35091}},  {2, 1, {16384, 0, 24160, -2696, -9361, 30825}},
            {7, 255, {16384, 0, 22970, -5638, -11700, 29032}},
        };
        for (const Case& c : cases)
        {
            const YUVToRGBCoefficients k = MakeYUVToRGBCoefficients({c.matrix, c.full, 0, 0});
            const YUVToRGBCoefficients& e = c.expected;
            EXPECT_EQ(e.lumaScale, k.lumaScale) << int(c.matrix) << int(c.full);
            EXPECT_EQ(e.lumaOffset, k.lumaOffset) << int(c.matrix) << int(c.full);
            EXPECT_EQ(e.crToR, k.crToR) << int(c.matrix) << int(c.full);
            EXPECT_EQ(e.cbToG, k.cbToG) << int(c.matrix) << int(c.full);
            EXPECT_EQ(e.crToG, k.crToG) << int(c.matrix) << int(c.full);
            EXPECT_EQ(e.cbToB, k.cbToB) << int(c.matrix) << int(c.full);
        }
    }

    TEST(YuvToRgbaTests, KnownColoursThroughEveryMatrixAndRange)
    {
        struct Case
        {
            uint8_t matrix;
            uint8_t full;
            uint8_t y, cb, cr;
            Pixel expected;
        };
        // For {0, 1, 0, 128, 255} red is 22970 * (255 - 128) = 2917190; adding half of 16384 and
        // shifting right by 14 gives 178. For {0, 1, 128, 128, 200} the red chroma is 72 above
        // neutral, so green is 128 - 11700 * 72 / 16384 = 76.6, rounded to 77.
        const Case cases[] = {
            // Black and white at both ends of each range, whatever the matrix.
            {0, 0, 16, 128, 128, {0, 0, 0, 255}},      {0, 0, 235, 128, 128, {255, 255, 255, 255}},
            {1, 0, 16, 128, 128, {0, 0, 0, 255}},      {1, 0, 235, 128, 128, {255, 255, 255, 255}},
            {2, 0, 16, 128, 128, {0, 0, 0, 255}},      {2, 0, 235, 128, 128, {255, 255, 255, 255}},
            {0, 1, 0, 128, 128, {0, 0, 0, 255}},       {0, 1, 255, 128, 128, {255, 255, 255, 255}},
            {1, 1, 255, 128, 128, {255, 255, 255, 255}}, {2, 1, 255, 128, 128, {255, 255, 255, 255}},
            // Below black clamps to 0.
            {0, 0, 0, 128, 128, {0, 0, 0, 255}},
            // Strong red and blue chroma: each matrix's own coefficient, rounded
            // and shifted, the other channels clamped.
            {0, 1, 0, 128, 255, {178, 0, 0, 255}},     {1, 1, 0, 128, 255, {200, 0, 0, 255}},
            {2, 1, 0, 128, 255, {187, 0, 0, 255}},     {0, 1, 0, 255, 128, {0, 0, 225, 255}},
            {1, 1, 0, 255, 128, {0, 0, 236, 255}},     {2, 1, 0, 255, 128, {0, 0, 239, 255}},
            // Mid grey plus red chroma shows the green term with its sign.
            {0, 1, 128, 128, 200, {229, 77, 128, 255}},
            {1, 0, 128, 90, 200, {255, 100, 50, 255}},
        };
        for (const Case& c : cases)
        {
            Picture<uint8_t> p{4, 2};
            // Uniform planes take interpolation out of play, so a mismatch here points at the
            // colour arithmetic.
            p.Fill(c.y, c.cb, c.cr);
            Convert(p, {c.matrix, c.full, 0, 0});
            for (uint32_t row = 0; row < p.height; ++row)
                for (uint32_t x = 0; x < p.width; ++x)
                    EXPECT_EQ(c.expected, p.At(x, row)) << int(c.matrix) << int(c.full) << " " << int(c.y) << " "
                                                         << int(c.cb) << " " << int(c.cr) << " at " << x << "," << row;
        }
    }

    TEST(YuvToRgbaTests, HighDepthBlackAndWhite)
    {
        struct Case
        {
            uint32_t depth;
            uint8_t full;
            uint16_t y, chroma;
            Pixel expected;
        };
        // Limited-range codes are the 8-bit ones shifted up by depth - 8: at 10 bits black 16
        // becomes 64, white 235 becomes 940 and neutral 128 becomes 512. Full range ends at
        // 2^depth - 1; 511 at 9 bits is 255.5 in 8-bit terms and must end as 255 rather than wrap
        // to 0.
        const Case cases[] = {
            {10, 0, 64, 512, {0, 0, 0, 255}},      {10, 0, 940, 512, {255, 255, 255, 255}},
            {12, 0, 256, 2048, {0, 0, 0, 255}},    {12, 0, 3760, 2048, {255, 255, 255, 255}},
            {16, 0, 4096, 32768, {0, 0, 0, 255}},  {16, 0, 60160, 32768, {255, 255, 255, 255}},
            {9, 1, 511, 256, {255, 255, 255, 255}}, {16, 1, 65535, 32768, {255, 255, 255, 255}},
            {10, 1, 0, 512, {0, 0, 0, 255}},
        };
        for (const Case& c : cases)
        {
            Picture<uint16_t> p{3, 3};
            p.Fill(c.y, c.chroma, c.chroma);
            Convert(p, {0, c.full, 0, 0}, c.depth);
            for (uint32_t row = 0; row < p.height; ++row)
                for (uint32_t x = 0; x < p.width; ++x)
                    EXPECT_EQ(c.expected, p.At(x, row)) << c.depth << " " << c.y << " at " << x << "," << row;
        }
    }

    TEST(YuvToRgbaTests, HighDepthMatchesEightBitForScaledSamples)
    {
        // Samples shifted up by the extra bits give the same picture as the
        // 8-bit form, since the arithmetic scales with the depth.
        Picture<uint8_t> narrow{7, 5};
        for (size_t i = 0; i < narrow.y.size(); ++i)
            narrow.y[i] = uint8_t(i * 37 + 11);
        for (size_t i = 0; i < narrow.cb.size(); ++i)
        {
            narrow.cb[i] = uint8_t(i * 53 + 3);
            // From i = 9 the product exceeds 250 and the unsigned difference wraps; the cast keeps
            // the low byte, so i = 9 gives 245.
            narrow.cr[i] = uint8_t(250 - i * 29);
        }
        Convert(narrow, {1, 0, 0, 0});
        for (uint32_t depth : {10u, 12u})
        {
            Picture<uint16_t> deep{7, 5};
            for (size_t i = 0; i < deep.y.size(); ++i)
                deep.y[i] = uint16_t(narrow.y[i] << (depth - 8));
            for (size_t i = 0; i < deep.cb.size(); ++i)
            {
                deep.cb[i] = uint16_t(narrow.cb[i] << (depth - 8));
                deep.cr[i] = uint16_t(narrow.cr[i] << (depth - 8));
            }
            Convert(deep, {1, 0, 0, 0}, depth);
            EXPECT_EQ(narrow.out, deep.out) << depth;
        }
    }

    TEST(YuvToRgbaTests, RejectsDepthOutsideNineToSixteen)
    {
        // The picture itself is well formed, so the depth is what causes the throw; 8 and 17 are
        // the nearest values outside the range.
        Picture<uint16_t> p{2, 2};
        p.Fill(0, 0, 0);
        EXPECT_THROW(Convert(p, {0, 0, 0, 0}, 8), core::InvalidArgument);
        EXPECT_THROW(Convert(p, {0, 0, 0, 0}, 17), core::InvalidArgument);
    }

    // Red of a full-range BT.601 pixel of luma 128 and neutral blue chroma,
    // with cr16 sixteen times the interpolated red chroma sample.
    int RedFor(int cr16)
    {
        // The scale is 16384 (14 bits) times the 16 in cr16 (4 bits), hence the shift by 18 with 1
        // << 17 as the rounding half; 2048 is neutral 128 times 16. A sample of 200 gives cr16 =
        // 3200 and (33554432 + 26461440 + 131072) >> 18 = 229, the red tabulated above. Low chroma
        // makes v negative, so both ends need the clamp.
        const int v = (16384 * 128 * 16 + 22970 * (cr16 - 2048) + (1 << 17)) >> 18;
        return std::clamp(v, 0, 255);
    }

    // Sixteen times the interpolated chroma at (x, row), from the sitings,
    // with neighbours beyond the plane's edge replaced by the edge sample.
    int Interpolated(const std::vector<uint8_t>& plane, uint32_t columns, uint32_t rows, uint32_t x, uint32_t row,
                     bool evenColumn, bool evenRow)
    {
        // Signed indices matter: k - 1 or r - 1 is -1 at the first column or row and clamps to 0,
        // where an unsigned value would wrap and clamp to the last sample.
        const auto at = [&](int64_t k, int64_t r) {
            k = std::clamp<int64_t>(k, 0, columns - 1);
            r = std::clamp<int64_t>(r, 0, rows - 1);
            return int(plane[size_t(r) * columns + size_t(k)]);
        };
        // Blends two chroma rows with weights that sum to 4. With evenRow, an even row takes its
        // own sample alone and an odd row averages the two around it. Otherwise the nearer sample
        // weighs 3 and the farther 1, the farther one lying below for odd rows and above for even
        // ones.
        const auto vertical = [&](int64_t k) {
            const int64_t f = row / 2;
            if (evenRow)
                return (row & 1) ? 2 * at(k, f) + 2 * at(k, f + 1) : 4 * at(k, f);
            return (row & 1) ? 3 * at(k, f) + at(k, f + 1) : 3 * at(k, f) + at(k, f - 1);
        };
        // The same weights across columns bring the total to 16. Without evenColumn, x = 3 gives k
        // = 1 and 3 * vertical(1) + vertical(2).
        const int64_t k = x / 2;
        if (evenColumn)
            return (x & 1) ? 2 * vertical(k) + 2 * vertical(k + 1) : 4 * vertical(k);
        return (x & 1) ? 3 * vertical(k) + vertical(k + 1) : 3 * vertical(k) + vertical(k - 1);
    }

    TEST(YuvToRgbaTests, OddSizesRepeatTheLastChromaRowAndColumn)
    {
        struct Size
        {
            uint32_t width, height;
        };
        for (const Size size : {Size{1, 1}, Size{1, 6}, Size{7, 1}, Size{5, 3}, Size{6, 4}, Size{9, 7}})
            for (uint8_t hSiting : {0, 1})
                for (uint8_t vSiting : {0, 1})
                {
                    Picture<uint8_t> p{size.width, size.height};
                    p.Fill(128, 128, 0);
                    // The remainder is taken before 60 is added, so the values stay within 60 to
                    // 249 and fit a byte. Luma and blue chroma remain 128, as RedFor assumes.
                    for (size_t i = 0; i < p.cr.size(); ++i)
                        p.cr[i] = uint8_t(60 + 41 * i % 190);
                    Convert(p, {0, 1, hSiting, vSiting});
                    for (uint32_t row = 0; row < p.height; ++row)
                        for (uint32_t x = 0; x < p.width; ++x)
                        {
                            const int cr = Interpolated(p.cr, p.chromaWidth, p.chromaHeight, x, row, hSiting == 1,
                                                        vSiting == 1);
                            EXPECT_EQ(RedFor(cr), p.At(x, row)[0])
                                << size.width << "x" << size.height << " sitings " << int(hSiting) << int(vSiting)
                                << " at " << x << "," << row;
                            EXPECT_EQ(255, p.At(x, row)[3]);
                        }
                }
    }

    TEST(YuvToRgbaTests, CositedEvenPixelTakesItsChromaUnchanged)
    {
        Picture<uint8_t> p{6, 4};
        p.Fill(128, 128, 0);
        // Six samples fill the 3 by 2 chroma plane; 10 and 250 push red past either end of the
        // range, so clamping is covered too.
        const uint8_t reds[] = {10, 200, 90, 160, 30, 250};
        std::copy(std::begin(reds), std::end(reds), p.cr.begin());
        Convert(p, {0, 1, 1, 1});
        // With both sitings at 1, pixel (2k, row) on an even row coincides with a chroma sample,
        // so the expected red uses that sample times 16 and no neighbour.
        for (uint32_t row = 0; row < 4; row += 2)
            for (uint32_t k = 0; k < 3; ++k)
                EXPECT_EQ(RedFor(16 * reds[(row / 2) * 3 + k]), p.At(2 * k, row)[0]) << k << "," << row;
    }

    TEST(YuvToRgbaTests, WritesOnlyTheVisibleAreaAtThePitch)
    {
        // A picture inside larger planes, written with a wider pitch: bytes
        // past each row's end stay as they were.
        const uint32_t width = 3, height = 3, yStride = 8, chromaStride = 5, pitch = 20;
        // Luma 235 with neutral chroma is white, so all four bytes of a visible pixel are 255. Of
        // the 20 bytes in each output row the first 12 are written and the last 8 must keep 0xCD.
        std::vector<uint8_t> y(yStride * height, 235), cb(chromaStride * 2, 128), cr(chromaStride * 2, 128);
        std::vector<uint8_t> out(pitch * height, 0xCD);
        ConvertYUV420ToRGBA(y.data(), cb.data(), cr.data(), yStride, chromaStride, chromaStride, width, height,
                            {0, 0, 0, 0}, out.data(), pitch);
        for (uint32_t row = 0; row < height; ++row)
            for (uint32_t i = 0; i < pitch; ++i)
                EXPECT_EQ(i < width * 4 ? 255 : 0xCD, out[row * pitch + i]) << row << "," << i;
    }

    // Random samples of the given depth (extremes mixed into the chroma so
    // that clamping at both ends is exercised), converted by the public entry
    // (vector path where the processor has it) and by the scalar path alone.
    template <typename Sample>
    void CompareVectorAndScalar(uint32_t depth)
    {
        // A fixed seed for each depth makes a failure repeatable. The generator wraps modulo 2^32,
        // and next drops the low eight bits because those repeat with short periods.
        uint32_t seed = 12345 + depth;
        const uint32_t top = (1u << depth) - 1;
        const auto next = [&] {
            seed = seed * 1664525u + 1013904223u;
            return Sample((seed >> 8) & top);
        };
        // The widths lie around 32, with 8 well below it and 67 leaving 3 over after two groups of
        // 32, so that whole groups and remainders both occur.
        for (const uint32_t width : {8u, 31u, 32u, 33u, 67u})
            for (uint8_t matrix : {0, 1, 2})
                for (uint8_t full : {0, 1})
                    for (uint8_t siting : {0, 1, 2, 3})
                    {
                        Picture<Sample> p{width, 5};
                        for (auto& s : p.y)
                            s = next();
                        for (size_t i = 0; i < p.cb.size(); ++i)
                        {
                            p.cb[i] = (i % 5 == 0) ? 0 : (i % 7 == 0 ? Sample(top) : next());
                            p.cr[i] = (i % 3 == 0) ? Sample(top) : (i % 4 == 0 ? 0 : next());
                        }
                        // Bit 0 of siting becomes the horizontal siting and bit 1 the vertical
                        // one, so 0 to 3 cover the four combinations.
                        const YUVColourDescription colour{matrix, full, uint8_t(siting & 1), uint8_t(siting >> 1)};
                        std::vector<uint8_t> scalar(p.out.size(), 0xCD);
                        // The branch not taken must stay uninstantiated, since the Convert
                        // overload with a depth accepts 16-bit pictures and the one without
                        // accepts 8-bit ones.
                        if constexpr (sizeof(Sample) == 1)
                        {
                            Convert(p, colour);
                            vyr::graphics::detail::ConvertYUV420ToRGBAScalar(
                                p.y.data(), p.cb.data(), p.cr.data(), p.width, p.chromaWidth, p.chromaWidth,
                                p.width, p.height, colour, scalar.data(), size_t(p.width) * 4);
                        }
                        else
                        {
                            Convert(p, colour, depth);
                            vyr::graphics::detail::ConvertHighDepthYUV420ToRGBAScalar(
                                p.y.data(), p.cb.data(), p.cr.data(), p.width, p.chromaWidth, p.chromaWidth,
                                p.width, p.height, colour, scalar.data(), size_t(p.width) * 4, depth);
                        }
                        EXPECT_EQ(scalar, p.out)
                            << depth << " bits, width " << width << " " << int(matrix) << int(full) << int(siting);
                    }
    }

    TEST(YuvToRgbaTests, VectorAndScalarPathsGiveIdenticalBytes)
    {
        // Without the vector path the public entry would run scalar code as well, and the
        // comparison would prove nothing.
        if (!vyr::graphics::detail::YUVVectorPathAvailable())
            GTEST_SKIP() << "This processor has no AVX2; only the scalar path runs.";
        CompareVectorAndScalar<uint8_t>(8);
        // The vector step also serves 9- and 10-bit samples; 12 bits goes
        // pixel by pixel and must agree all the same.
        for (uint32_t depth : {9u, 10u, 12u})
            CompareVectorAndScalar<uint16_t>(depth);
    }
}
}
