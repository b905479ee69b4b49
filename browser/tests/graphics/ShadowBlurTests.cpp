/*
 * Runs the row and column shadow blur passes over generated coverage and compares every output, by
 * its bits, with a slow reference that works out one output at a time. The source is padded by the
 * kernel length less one in both directions, so each output has a full window. The column pass
 * reads what the row pass wrote, which makes the order of the two fixed.
 */
#include "browser/graphics/ShadowBlur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace shadow_blur_tests
{
using namespace browser::graphics;

namespace
{
    // The one-output rule over a line read with a stride: what each pass must give bit for bit.
    void OneOutputAtATime(const float* input, uint64_t stride, float* output, uint64_t outputStride, uint64_t count,
                          const std::vector<float>& kernel, float full, float weightSum)
    {
        const uint64_t taps = kernel.size();
        for (uint64_t i = 0; i < count; ++i)
        {
            const float first = input[i * stride];
            // Negative zero compares equal to 0, so a run mixing both zeros is flat. NaN equals
            // nothing, so a window holding one goes to the sum.
            bool flat = first == 0 || first == full;
            for (uint64_t k = 1; flat && k < taps; ++k)
                flat = input[(i + k) * stride] == first;
            if (flat)
            {
                // A flat window gets this product, not a sum. The two can round differently when
                // full is not 1, and a run of negative zeros comes out as plain 0.
                output[i * outputStride] = first == 0 ? 0 : full * weightSum;
                continue;
            }
            // Float addition depends on order, so the taps are added from first to last; another
            // order could change the low bits.
            float sum = 0;
            for (uint64_t k = 0; k < taps; ++k)
                sum += kernel[k] * input[(i + k) * stride];
            output[i * outputStride] = sum;
        }
    }

    // Gives 2 * radius + 1 weights, so radius 1 makes 3 taps.
    std::vector<float> GaussianKernel(int radius, float deviation, float& weightSum)
    {
        std::vector<float> kernel;
        double total = 0;
        for (int i = -radius; i <= radius; ++i)
        {
            kernel.push_back(float(std::exp(-double(i) * i / (2.0 * deviation * deviation))));
            total += kernel.back();
        }
        // Summed again from the rounded float weights, in tap order, because rounding can leave
        // the total slightly off 1. The flat rule needs that actual total.
        weightSum = 0;
        for (float& weight : kernel)
        {
            weight = float(weight / total);
            weightSum += weight;
        }
        return kernel;
    }

    // Coverage with flat runs of 0 and 1, edges, and values that only look flat.
    std::vector<float> Coverage(uint64_t width, uint64_t height, uint32_t seed)
    {
        std::vector<float> values(width * height);
        for (uint64_t y = 0; y < height; ++y)
            for (uint64_t x = 0; x < width; ++x)
            {
                seed = seed * 1103515245u + 12345u;
                // Integer division can leave this box empty: at 3 by 3, y would have to be above 1
                // and below 2.
                const bool inside = x > width / 4 && x < width * 3 / 4 && y > height / 3 && y < height * 2 / 3;
                float v = inside ? 1.0f : 0.0f;
                // About one value in 64 falls to each special case, with NaN thinned further to
                // columns divisible by 7.
                const uint32_t pick = (seed >> 16) % 64;
                if (pick == 0)
                    v = float((seed >> 8) & 255) / 255.0f;
                else if (pick == 1)
                    v = -0.0f;
                else if (pick == 2)
                    v = std::nextafter(1.0f, 0.0f);
                else if (pick == 3 && x % 7 == 0)
                    v = std::numeric_limits<float>::quiet_NaN();
                values[y * width + x] = v;
            }
        return values;
    }

    bool SameBits(float a, float b)
    {
        // Comparing bits tells 0 from -0 and lets a NaN match an identical NaN, neither of which
        // == would do.
        uint32_t x, y;
        std::memcpy(&x, &a, 4);
        std::memcpy(&y, &b, 4);
        return x == y;
    }
}

TEST(ShadowBlur, BothPassesGiveTheOneOutputRuleBitForBit)
{
    struct Case
    {
        uint64_t width, height;
        int radius;
        float deviation;
    };
    const Case cases[] = {{1, 1, 1, 0.5f}, {3, 40, 1, 0.4f}, {40, 3, 2, 0.7f}, {37, 29, 3, 1.0f}, {64, 64, 9, 3.0f},
                          {100, 17, 30, 10.0f}, {17, 100, 30, 10.0f}, {5, 5, 12, 4.0f}};
    uint32_t seed = 3;
    for (const Case& c : cases)
    {
        float weightSum = 0;
        const std::vector<float> kernel = GaussianKernel(c.radius, c.deviation, weightSum);
        const uint64_t taps = kernel.size();
        // Width 37 with radius 3 has 7 taps, so the source is 43 wide.
        const uint64_t gw = c.width + taps - 1;
        const uint64_t gh = c.height + taps - 1;
        const std::vector<float> source = Coverage(gw, gh, seed++);

        std::vector<float> rows(c.width * gh), expectedRows(c.width * gh);
        core::Array<uint32_t> scratch;
        BlurShadowRows(source.data(), gw, gh, c.width, kernel.data(), taps, 1, weightSum, rows.data(), scratch);
        for (uint64_t y = 0; y < gh; ++y)
            OneOutputAtATime(source.data() + y * gw, 1, expectedRows.data() + y * c.width, 1, c.width, kernel, 1,
                             weightSum);
        for (uint64_t i = 0; i < rows.size(); ++i)
            ASSERT_TRUE(SameBits(rows[i], expectedRows[i]))
                << c.width << "x" << c.height << " r" << c.radius << " row pass at " << i;

        std::vector<float> columns(c.width * c.height), expectedColumns(c.width * c.height);
        // A full input here is weightSum, not 1, since the row pass turns a flat run of 1 into 1 *
        // weightSum.
        BlurShadowColumns(rows.data(), c.height, c.width, kernel.data(), taps, weightSum, weightSum, columns.data(),
                          scratch);
        for (uint64_t x = 0; x < c.width; ++x)
            OneOutputAtATime(expectedRows.data() + x, c.width, expectedColumns.data() + x, c.width, c.height, kernel,
                             weightSum, weightSum);
        for (uint64_t i = 0; i < columns.size(); ++i)
            ASSERT_TRUE(SameBits(columns[i], expectedColumns[i]))
                << c.width << "x" << c.height << " r" << c.radius << " column pass at " << i;
    }
}
}
