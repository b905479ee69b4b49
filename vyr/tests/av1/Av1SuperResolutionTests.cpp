// AV1 super-resolution: every denominator and odd widths, luma and 4:2:0
// chroma, 8 and 10 bits, against a plain evaluation of the upscaling
// process; the half-width step worked by hand; the edge taps.

#include "vyr/tests/av1/Av1TestSupport.h"
#include "vyr/video/VectorKernels.h"
#include "vyr/video/av1/SuperResolution.h"
#include "vyr/video/av1/Tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace av1_super_resolution_tests
{
namespace
{
    using namespace vyr::video::av1;

    using vyr::video::av1::test::KernelChoice;

    // Sets up one 4:2:0 frame for UpscaleRows: the header fields, random input for three planes
    // and marked output. The constructor shares the caller's generator, so two frames built in a
    // row with equal arguments still hold different samples.
    struct Planes
    {
        SequenceHeader sequence;
        FrameHeader header;
        // These vectors own the samples that `source` and `destination` point into. Tests may
        // rewrite values in place, but resizing a vector or copying the struct would leave
        // pointers to the old storage.
        std::vector<uint16_t> in[3], out[3];
        SamplePlanes source, destination;

        Planes(uint32_t upscaledWidth, uint32_t denominator, uint32_t height, uint32_t bitDepth, std::mt19937& random)
        {
            sequence.BitDepth = bitDepth;
            header.UpscaledWidth = upscaledWidth;
            header.SuperresDenom = denominator;
            header.use_superres = 1;
            // Divides by denominator / 8, rounded to nearest: 99 at denominator 16 gives (792 + 8)
            // / 16 = 50.
            header.FrameWidth = (upscaledWidth * 8 + denominator / 2) / denominator;
            header.FrameHeight = height;
            header.MiCols = 2 * ((header.FrameWidth + 7) >> 3);
            header.MiRows = 2 * ((height + 7) >> 3);
            for (int p = 0; p < 3; ++p)
            {
                const int s = p ? 1 : 0;
                // The decoded area reaches the end of the last 4x4 unit; the output is 8-aligned.
                const int w = int(header.MiCols * 4) >> s, h = int(header.MiRows * 4) >> s;
                // Chroma rounds an odd width up before aligning: 99 gives 50 columns in a row of
                // 56, which leaves six that must stay untouched.
                const int outW = ((int(upscaledWidth + s) >> s) + 7) & ~7;
                in[p].resize(size_t(w) * h);
                for (uint16_t& v : in[p])
                    v = uint16_t(random() % (1u << bitDepth));
                // 0xbeef is above 1023, the largest 10-bit sample, so a column that was never
                // written can't pass for output.
                out[p].assign(size_t(outW) * h, 0xbeef);
                source.samples[p] = in[p].data();
                source.stride[p] = w;
                source.width[p] = w;
                source.height[p] = h;
                destination.samples[p] = out[p].data();
                destination.stride[p] = outW;
                destination.width[p] = outW;
                destination.height[p] = h;
            }
        }
    };

    // The format's process for one plane, written out.
    std::vector<int> Plain(const Planes& s, int plane)
    {
        const int subX = plane ? 1 : 0, subY = plane ? 1 : 0;
        const int downscaledPlaneW = (int(s.header.FrameWidth) + subX) >> subX;
        const int upscaledPlaneW = (int(s.header.UpscaledWidth) + subX) >> subX;
        const int planeH = (int(s.header.FrameHeight) + subY) >> subY;
        // The step has 14 fraction bits. For 37 columns from 30 it is (491520 + 18) / 37 = 13284.
        const int stepX = ((downscaledPlaneW << 14) + (upscaledPlaneW / 2)) / upscaledPlaneW;
        // The drift the rounded step builds up over a whole row, here 37 * 13284 - 491520 = -12.
        // Taking half of it off the start position shares it between both ends.
        const int err = (upscaledPlaneW * stepX) - (downscaledPlaneW << 14);
        int initialSubpelX =
            (-((upscaledPlaneW - downscaledPlaneW) << (14 - 1)) + upscaledPlaneW / 2) / upscaledPlaneW +
            (1 << (8 - 1)) - err / 2;
        // The start is negative here, so the mask adds one whole sample, which the -(1 << 14) in
        // srcX takes off again. For 37 from 30, -1549 + 128 + 6 = -1415 becomes 14969.
        initialSubpelX &= 16383;
        const int miW = int(s.header.MiCols) >> subX;
        // The clamp is at the decoded area, not at FrameWidth: a frame 30 wide has MiCols 8, so
        // maxX is 31.
        const int minX = 0, maxX = miW * 4 - 1;
        std::vector<int> out(size_t(upscaledPlaneW) * planeH);
        for (int y = 0; y < planeH; y++)
            for (int x = 0; x < upscaledPlaneW; x++)
            {
                const int srcX = -(1 << 14) + initialSubpelX + x * stepX;
                const int srcXPx = (srcX >> 14);
                // The top six of the 14 fraction bits pick one of 64 filter rows.
                const int srcXSubpel = (srcX & 16383) >> 8;
                int sum = 0;
                for (int k = 0; k < 8; k++)
                {
                    // The taps run from three samples left of srcXPx to four right of it. With
                    // srcXPx -1, the first five all read sample 0.
                    const int sampleX = std::clamp(srcXPx + (k - 4 + 1), minX, maxX);
                    const int px = s.in[plane][size_t(y) * s.source.stride[plane] + sampleX];
                    sum += px * tables::Upscale_Filter[srcXSubpel][k];
                }
                // The filter can overshoot the sample range at sharp edges, hence the clamp after
                // rounding.
                out[size_t(y) * upscaledPlaneW + x] = std::clamp((sum + 64) >> 7, 0, (1 << s.sequence.BitDepth) - 1);
            }
        return out;
    }

    TEST(Av1SuperResolution, EveryDenominatorAndOddWidths)
    {
        KernelChoice restore;
        std::mt19937 random(8);
        // The generator runs on between cases, so vector and scalar kernels get different samples;
        // each is held to Plain, not to the other.
        for (bool vector : {true, false})
            for (uint32_t bitDepth : {8u, 10u})
                for (uint32_t denominator = 9; denominator <= 16; ++denominator)
                    for (uint32_t width : {17u, 64u, 99u, 130u, 255u})
                    {
                        vyr::video::SetVectorKernelsEnabled(vector);
                        Planes s(width, denominator, 9, bitDepth, random);
                        for (uint32_t plane = 0; plane < 3; ++plane)
                        {
                            // Nine luma rows make five chroma rows, so the second band below
                            // covers rows 3 to 8 in luma and 3 to 4 in chroma.
                            const int planeH = (9 + (plane ? 1 : 0)) >> (plane ? 1 : 0);
                            // In two bands of rows.
                            UpscaleRows(s.sequence, s.header, s.source, s.destination, plane, 0, 3);
                            UpscaleRows(s.sequence, s.header, s.source, s.destination, plane, 3, planeH);
                            const std::vector<int> want = Plain(s, int(plane));
                            // `want` is packed at this width while the output has its own stride,
                            // so the two are indexed differently.
                            const int upW = int(width + (plane ? 1 : 0)) >> (plane ? 1 : 0);
                            for (int y = 0; y < planeH; ++y)
                            {
                                for (int x = 0; x < upW; ++x)
                                    ASSERT_EQ(s.out[plane][size_t(y) * s.destination.stride[plane] + x],
                                              want[size_t(y) * upW + x])
                                        << "denominator " << denominator << " width " << width << " plane " << plane
                                        << " at " << x << "," << y << (vector ? " vector" : " scalar");
                                // Nothing right of the upscaled width.
                                for (int x = upW; x < s.destination.width[plane]; ++x)
                                    ASSERT_EQ(s.out[plane][size_t(y) * s.destination.stride[plane] + x], 0xbeef);
                            }
                        }
                    }
    }

    TEST(Av1SuperResolution, HalfWidthStep)
    {
        // Denominator 16 halves the width: stepX 8192, so the phase alternates between two filter
        // rows; a flat source stays flat.
        std::mt19937 random(1);
        Planes s(64, 16, 4, 8, random);
        EXPECT_EQ(s.header.FrameWidth, 32u);
        // The fill includes the columns and rows beyond the visible frame, so clamped taps read 90
        // too.
        for (uint16_t& v : s.in[0])
            v = 90;
        UpscaleRows(s.sequence, s.header, s.source, s.destination, 0, 0, 4);
        for (int x = 0; x < 64; ++x)
            EXPECT_EQ(s.out[0][x], 90) << x;
        const int down = 32, up = 64;
        const int stepX = ((down << 14) + up / 2) / up;
        EXPECT_EQ(stepX, 8192);
        // Chroma of an odd upscaled width: one more column than the floor half.
        Planes odd(99, 16, 4, 8, random);
        UpscaleRows(odd.sequence, odd.header, odd.source, odd.destination, 1, 0, 2);
        // Chroma upscales 25 columns to (99 + 1) >> 1 = 50, so 49 is the last column written and
        // 50 the first left alone.
        EXPECT_NE(odd.out[1][49], 0xbeef);
        EXPECT_EQ(odd.out[1][50], 0xbeef);
    }

    TEST(Av1SuperResolution, EdgeTapsRepeatTheOuterSamples)
    {
        // A ramp whose decoded area ends past FrameWidth: the last outputs read up to the end of the
        // last 4x4 unit, not the visible width.
        std::mt19937 random(2);
        Planes s(37, 10, 1, 8, random); // FrameWidth 30, MiCols 8: decoded up to 32
        Planes t(37, 10, 1, 8, random);
        ASSERT_EQ(s.header.FrameWidth, 30u);
        // Both frames need the same input, since the generator gave them different samples.
        for (size_t x = 0; x < s.in[0].size(); ++x)
            s.in[0][x] = t.in[0][x] = uint16_t(x * 7 % 256);
        // Changing the last decoded sample, beyond the visible width, changes the last outputs only.
        UpscaleRows(s.sequence, s.header, s.source, s.destination, 0, 0, 1);
        // Flipping one bit turns 217 into 153, still a valid 8-bit sample.
        t.in[0][31] = uint16_t(t.in[0][31] ^ 0x40);
        UpscaleRows(t.sequence, t.header, t.source, t.destination, 0, 0, 1);
        // Output 36 sits at -1415 + 36 * 13284 = 476809, which is sample 29. Its taps reach 26 to
        // 33, and the last three clamp to the changed sample 31.
        EXPECT_NE(s.out[0][36], t.out[0][36]);
        // Output 0 reads only samples 0 to 3, far from the change.
        EXPECT_EQ(s.out[0][0], t.out[0][0]);
    }
} // namespace
}
