// The VP9 inverse transforms: the 8x8 transpose, the kernels' impulse
// responses against the transforms' basis functions, the DC-only
// path against the full one, zero rows, clipping, the lossless
// Walsh-Hadamard transform (both paths), and the vector kernels against
// their scalar twins on ordinary and out-of-range coefficients, whole blocks and blocks
// whose coefficients reach only their first rows and columns, and at the
// extremes of the coefficient store's 16 bits.

#include "vyr/video/VectorKernels.h"
#include "vyr/video/vp9/InverseTransform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace vp9_transform_tests
{
namespace
{
    using namespace vyr::video::vp9;

    // Restores the vector kernels when a test ends.
    struct KernelChoice
    {
        ~KernelChoice() { vyr::video::SetVectorKernelsEnabled(true); }
    };

    TEST(Vp9Transform, Transpose8x8BothPaths)
    {
        KernelChoice restore;
        for (bool vector : {true, false})
        {
            vyr::video::SetVectorKernelsEnabled(vector);
            // One spare value in front: no alignment is assumed.
            int32_t storage[65];
            int32_t* m = storage + 1;
            for (int i = 0; i < 64; ++i)
                m[i] = i * 7 - 100;
            vyr::video::Transpose8x8(m);
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 8; ++c)
                    EXPECT_EQ(m[8 * r + c], (8 * c + r) * 7 - 100) << vector;
            vyr::video::Transpose8x8(m);
            for (int i = 0; i < 64; ++i)
                EXPECT_EQ(m[i], i * 7 - 100) << vector;
        }
    }

    // The response of a 1-D kernel of n points to an impulse at position j.
    std::vector<double> Impulse(int kernel, uint32_t n, uint32_t j, int32_t amplitude)
    {
        std::vector<double> response(n);
        if (n == 4)
        {
            int64_t in[4] = {}, out[4] = {};
            in[j] = amplitude;
            (kernel == 0 ? InverseDCT4 : InverseADST4)(in, out);
            for (uint32_t k = 0; k < 4; ++k)
                response[k] = double(out[k]);
            return response;
        }
        Lanes in[32] = {}, out[32] = {};
        // The same impulse in lane 3 only; the other lanes stay zero.
        in[j].v[3] = amplitude;
        LaneKernel kernels[2][3] = {{InverseDCT8, InverseDCT16, InverseDCT32}, {InverseADST8, InverseADST16, nullptr}};
        kernels[kernel][n == 8 ? 0 : n == 16 ? 1 : 2](in, out);
        for (uint32_t k = 0; k < n; ++k)
        {
            response[k] = double(out[k].v[3]);
            for (int l = 0; l < 8; ++l)
            {
                if (l != 3)
                {
                    EXPECT_EQ(out[k].v[l], 0) << "lanes are independent";
                }
            }
        }
        return response;
    }

    // The basis function that an impulse at j should give at position k:
    // the DCT's cosines (DC at 1 / sqrt 2), the 4-point ADST's sines of
    // ninths, the 8- and 16-point ADSTs' sines of odd multiples.
    double Basis(int kernel, uint32_t n, uint32_t j, uint32_t k)
    {
        const double pi = 3.14159265358979323846;
        if (kernel == 0)
            return j == 0 ? std::sqrt(0.5) : std::cos(pi * (2 * k + 1) * j / (2.0 * n));
        if (n == 4)
            return 2 * std::sqrt(2.0) / 3 * std::sin(pi * (2 * j + 1) * (k + 1) / 9);
        return std::sin(pi * (2 * j + 1) * (2 * k + 1) / (4.0 * n));
    }

    TEST(Vp9Transform, KernelsFollowTheirBasisFunctions)
    {
        struct Case
        {
            int kernel;
            uint32_t n;
        };
        const Case cases[] = {{0, 4}, {1, 4}, {0, 8}, {1, 8}, {0, 16}, {1, 16}, {0, 32}};
        const int32_t amplitude = 4096;
        for (const Case& test : cases)
            for (uint32_t j = 0; j < test.n; ++j)
            {
                const std::vector<double> response = Impulse(test.kernel, test.n, j, amplitude);
                for (uint32_t k = 0; k < test.n; ++k)
                    EXPECT_NEAR(response[k], amplitude * Basis(test.kernel, test.n, j, k), 2.0)
                        << "kernel " << test.kernel << " of " << test.n << ", impulse " << j << ", output " << k;
            }
    }

    TEST(Vp9Transform, InverseDctOfDcIsFlat)
    {
        // The DCT's first basis function is constant: A / sqrt(2) everywhere.
        for (uint32_t n : {4u, 8u, 16u, 32u})
        {
            const std::vector<double> response = Impulse(0, n, 0, 1000);
            for (double value : response)
                EXPECT_EQ(value, 707.0) << n;
        }
    }

    std::vector<uint8_t> Picture(uint32_t n, uint32_t seed)
    {
        std::mt19937 random(seed);
        std::vector<uint8_t> samples(n * 40);
        for (uint8_t& sample : samples)
            sample = uint8_t(random());
        return samples;
    }

    TEST(Vp9Transform, DcOnlyPathEqualsTheFullTransform)
    {
        KernelChoice restore;
        // Both kernel paths: the vector one adds the flat residual with
        // saturating byte steps, capped for residuals beyond 255.
        for (bool vector : {true, false})
        {
            vyr::video::SetVectorKernelsEnabled(vector);
            for (uint8_t size = 0; size < 4; ++size)
            {
                const uint32_t n = 4u << size;
                for (int32_t dc : {1, -1, 7, 100, -100, 1000, -4000, 20000, -32768, 32767})
                {
                    std::vector<int16_t> coefficients(n * n, 0);
                    coefficients[0] = int16_t(dc);
                    std::vector<uint8_t> shortcut = Picture(n, uint32_t(dc) + size), full = shortcut;
                    InverseTransformAdd(size, 0, coefficients.data(), 1, shortcut.data(), 40);
                    InverseTransformAdd(size, 0, coefficients.data(), 2, full.data(), 40);
                    EXPECT_EQ(shortcut, full) << "size " << n << ", dc " << dc << ", vector " << vector;
                }
            }
        }
        // With an ADST the full path runs even for eob 1: the result is not flat.
        std::vector<int16_t> coefficients(16, 0);
        coefficients[0] = 200;
        std::vector<uint8_t> samples(4 * 40, 128);
        InverseTransformAdd(0, 3, coefficients.data(), 1, samples.data(), 40);
        EXPECT_NE(samples[0], samples[3 * 40 + 3]);
    }

    TEST(Vp9Transform, ZeroRowsAndClipping)
    {
        for (uint8_t size = 0; size < 4; ++size)
        {
            const uint32_t n = 4u << size;
            // Nothing coded leaves the samples as they are, also through the full path.
            std::vector<int16_t> zeros(n * n, 0);
            std::vector<uint8_t> samples = Picture(n, size), before = samples;
            for (uint8_t type = 0; type < (size == 3 ? 1 : 4); ++type)
                InverseTransformAdd(size, type, zeros.data(), 5, samples.data(), 40);
            EXPECT_EQ(samples, before) << n;
            // A large DC clips at both ends.
            std::vector<int16_t> coefficients(n * n, 0);
            coefficients[0] = 30000;
            std::vector<uint8_t> bright(n * 40, 200);
            InverseTransformAdd(size, 0, coefficients.data(), 2, bright.data(), 40);
            coefficients[0] = -30000;
            std::vector<uint8_t> dark(n * 40, 50);
            InverseTransformAdd(size, 0, coefficients.data(), 2, dark.data(), 40);
            for (uint32_t r = 0; r < n; ++r)
                for (uint32_t c = 0; c < n; ++c)
                {
                    EXPECT_EQ(bright[r * 40 + c], 255) << n;
                    EXPECT_EQ(dark[r * 40 + c], 0) << n;
                }
            // Samples right of the block are not touched.
            EXPECT_EQ(bright[n], 200) << n;
        }
    }

    TEST(Vp9Transform, VectorKernelsEqualTheirScalarTwins)
    {
        KernelChoice restore;
        std::mt19937 random(1234);
        for (int round = 0; round < 40; ++round)
            for (uint8_t size = 0; size < 4; ++size)
                for (uint8_t type = 0; type < (size == 3 ? 1 : 4); ++type)
                {
                    const uint32_t n = 4u << size;
                    std::vector<int16_t> coefficients(n * n, 0);
                    // Ordinary blocks, blocks with whole zero row groups, and
                    // coefficients far outside what a valid stream holds.
                    const int32_t range = round % 4 == 3 ? 32767 : 600;
                    for (uint32_t i = 0; i < n * n; ++i)
                        if (random() % 5 == 0 && !(round % 4 == 2 && i >= n * 8 && i < n * 16))
                            coefficients[i] = int16_t(int32_t(random() % (2 * range + 1)) - range);
                    std::vector<uint8_t> vector = Picture(n, uint32_t(round)), scalar = vector;
                    vyr::video::SetVectorKernelsEnabled(true);
                    InverseTransformAdd(size, type, coefficients.data(), 9, vector.data(), 40);
                    vyr::video::SetVectorKernelsEnabled(false);
                    InverseTransformAdd(size, type, coefficients.data(), 9, scalar.data(), 40);
                    ASSERT_EQ(vector, scalar) << "size " << n << " type " << int(type) << " round " << round;
                }
    }

    // Blocks whose coefficients lie in their first rows and columns, told
    // to the vector kernels, which then read fewer inputs (the shortened
    // 8x8, 16x16 and 32x32 kernels and the boundaries between them), against
    // the scalar twins, which read the whole block.
    TEST(Vp9Transform, ShortenedVectorKernelsEqualTheirScalarTwins)
    {
        KernelChoice restore;
        struct Case
        {
            uint8_t size;
            uint32_t rows;
            uint32_t columns;
        };
        const Case cases[] = {
            {1, 1, 2}, {1, 4, 4}, {1, 4, 1}, {1, 5, 4}, {1, 4, 5}, {1, 8, 8},
            {2, 2, 3}, {2, 4, 4}, {2, 5, 3}, {2, 8, 8}, {2, 9, 4}, {2, 16, 2}, {2, 3, 16},
            {3, 1, 3}, {3, 8, 8}, {3, 9, 8}, {3, 16, 16}, {3, 17, 5}, {3, 4, 32}, {3, 32, 32},
            // The column side of each boundary too.
            {2, 3, 5}, {2, 4, 9}, {3, 5, 9}, {3, 8, 17},
        };
        std::mt19937 random(4321);
        for (const Case& test : cases)
            for (uint8_t type = 0; type < (test.size == 3 ? 1 : 4); ++type)
                for (int32_t range : {600, 32767})
                {
                    const uint32_t n = 4u << test.size;
                    std::vector<int16_t> coefficients(n * n, 0);
                    // The reached corner itself is set, so that the last row
                    // and column told are the ones that matter.
                    for (uint32_t r = 0; r < test.rows; ++r)
                        for (uint32_t c = 0; c < test.columns; ++c)
                            if (random() % 2 == 0 || (r + 1 == test.rows && c + 1 == test.columns))
                                coefficients[r * n + c] = int16_t(int32_t(random() % (2 * range + 1)) - range);
                    std::vector<uint8_t> vector = Picture(n, test.rows * 7 + test.columns), scalar = vector;
                    vyr::video::SetVectorKernelsEnabled(true);
                    InverseTransformAdd(test.size, type, coefficients.data(), 9, vector.data(), 40, test.rows,
                                        test.columns);
                    vyr::video::SetVectorKernelsEnabled(false);
                    InverseTransformAdd(test.size, type, coefficients.data(), 9, scalar.data(), 40);
                    ASSERT_EQ(vector, scalar) << "size " << n << " type " << int(type) << " rows " << test.rows
                                              << " columns " << test.columns << " range " << range;
                }
    }

    // The 16-bit vector kernels against the 32-bit scalar ones at the ends
    // of what the coefficient store holds: every value at +32767 or -32768,
    // sign patterns that follow the first basis functions (so that the
    // butterflies' sums grow fastest and wrap), lone extremes in the far
    // corner, and random mixes of the two ends and zero, over whole blocks
    // and blocks told to reach only their first rows and columns.
    TEST(Vp9Transform, WordKernelsMatchTheWideOnesAtTheCoefficientExtremes)
    {
        KernelChoice restore;
        std::mt19937 random(2026);
        for (uint8_t size = 1; size < 4; ++size)
        {
            const uint32_t n = 4u << size;
            std::vector<std::vector<int16_t>> blocks;
            for (int16_t value : {int16_t(32767), int16_t(-32768)})
                blocks.emplace_back(n * n, value);
            for (uint32_t frequency : {0u, 1u, n / 2 - 1, n - 1})
            {
                std::vector<int16_t> block(n * n);
                for (uint32_t r = 0; r < n; ++r)
                    for (uint32_t c = 0; c < n; ++c)
                    {
                        const double basis = std::cos((2.0 * r + 1) * frequency * std::numbers::pi / (2.0 * n)) *
                                             std::cos((2.0 * c + 1) * frequency * std::numbers::pi / (2.0 * n));
                        block[r * n + c] = basis >= 0 ? int16_t(32767) : int16_t(-32768);
                    }
                blocks.push_back(block);
            }
            {
                std::vector<int16_t> block(n * n, 0);
                block[n * n - 1] = -32768;
                block[n - 1] = 32767;
                blocks.push_back(block);
            }
            for (int round = 0; round < 24; ++round)
            {
                std::vector<int16_t> block(n * n);
                for (int16_t& value : block)
                {
                    const uint32_t pick = random() % 3;
                    value = pick == 0 ? int16_t(32767) : pick == 1 ? int16_t(-32768) : int16_t(0);
                }
                blocks.push_back(block);
            }
            for (uint8_t type = 0; type < (size == 3 ? 1 : 4); ++type)
                for (size_t b = 0; b < blocks.size(); ++b)
                    for (uint32_t reached : {4u, 8u, n})
                    {
                        if (reached > n)
                            continue;
                        std::vector<int16_t> coefficients = blocks[b];
                        for (uint32_t r = 0; r < n; ++r)
                            for (uint32_t c = 0; c < n; ++c)
                                if (r >= reached || c >= reached)
                                    coefficients[r * n + c] = 0;
                        std::vector<uint8_t> vector = Picture(n, uint32_t(b)), scalar = vector;
                        vyr::video::SetVectorKernelsEnabled(true);
                        InverseTransformAdd(size, type, coefficients.data(), 9, vector.data(), 40, reached, reached);
                        vyr::video::SetVectorKernelsEnabled(false);
                        InverseTransformAdd(size, type, coefficients.data(), 9, scalar.data(), 40);
                        ASSERT_EQ(vector, scalar)
                            << "size " << n << " type " << int(type) << " block " << b << " reached " << reached;
                    }
        }
    }

    TEST(Vp9Transform, LosslessWalshHadamard)
    {
        std::vector<int16_t> coefficients(16, 0);
        std::vector<uint8_t> samples = Picture(4, 9), before = samples;
        InverseWalshHadamardAdd(coefficients.data(), samples.data(), 40);
        EXPECT_EQ(samples, before);
        // DC 16: 4 after the row shift, 2 on each of the row's four, then
        // 1 on each of the column's four; no rounding shift follows.
        coefficients[0] = 16;
        InverseWalshHadamardAdd(coefficients.data(), samples.data(), 40);
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t c = 0; c < 4; ++c)
                EXPECT_EQ(samples[r * 40 + c], std::min(255, before[r * 40 + c] + 1));
        // One coefficient of the second row, second column: a checkered
        // pattern of plus and minus, clipped.
        std::vector<int16_t> second(16, 0);
        second[5] = 64;
        std::vector<uint8_t> flat(4 * 40, 10);
        InverseWalshHadamardAdd(second.data(), flat.data(), 40);
        int changed = 0;
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t c = 0; c < 4; ++c)
                changed += flat[r * 40 + c] != 10;
        EXPECT_EQ(changed, 16);
    }

    // The vector lossless transform against the scalar one: small values,
    // the whole 16-bit range, both ends alone (the row pass stays within
    // +-16384 and the column pass within 16 bits, so no wrap changes a result), and
    // pictures at 0 and 255, where the clip matters.
    TEST(Vp9Transform, VectorWalshHadamardEqualsTheScalarOne)
    {
        KernelChoice restore;
        std::mt19937 random(77);
        for (int round = 0; round < 400; ++round)
        {
            std::vector<int16_t> coefficients(16);
            for (int16_t& value : coefficients)
            {
                switch (round % 4)
                {
                case 0:
                    value = int16_t(int32_t(random() % 129) - 64);
                    break;
                case 1:
                    value = int16_t(uint16_t(random()));
                    break;
                case 2:
                    value = random() % 2 ? int16_t(32767) : int16_t(-32768);
                    break;
                default:
                    value = int16_t(int32_t(random() % 2049) - 1024);
                    break;
                }
            }
            std::vector<uint8_t> vector = Picture(4, uint32_t(round));
            if (round % 5 == 3)
                std::fill(vector.begin(), vector.end(), uint8_t(round % 2 ? 255 : 0));
            std::vector<uint8_t> scalar = vector;
            vyr::video::SetVectorKernelsEnabled(true);
            InverseWalshHadamardAdd(coefficients.data(), vector.data(), 40);
            vyr::video::SetVectorKernelsEnabled(false);
            InverseWalshHadamardAdd(coefficients.data(), scalar.data(), 40);
            ASSERT_EQ(vector, scalar) << "round " << round;
        }
    }
}
}
