/*
 * Runs a fixed set of pixel operations twice, with the wide code paths allowed and then switched
 * off, and requires identical pixels. The inputs come from a seeded generator, so both passes work
 * on the same data. Each result is appended to one long vector, which makes a single comparison
 * cover fills, blends, gathering, compositing, blurring and sampling. The switch outlives the call
 * that sets it, so the test turns it on again before comparing.
 */
#include "browser/graphics/Blend.h"
#include "browser/graphics/BlendRow.h"
#include "browser/graphics/BoxBlur.h"
#include "browser/graphics/Composite.h"
#include "browser/graphics/ImageSampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace fallback_tests
{
using namespace browser::graphics;

namespace
{
    std::vector<uint32_t> Pixels(size_t count, uint32_t seed)
    {
        std::vector<uint32_t> out(count);
        uint32_t state = seed * 2246822519u + 3266489917u;
        for (auto& p : out)
        {
            state = state * 1664525u + 1013904223u;
            // The top three bits make about one pixel in eight fully transparent and one in eight
            // opaque, so these special cases turn up among the mixed ones.
            const uint32_t a = (state >> 29) == 0 ? 0 : (state >> 29) == 1 ? 255 : (state >> 8) & 255;
            // Scaling by alpha keeps each channel at or below it, as premultiplied colour
            // requires: 200 at alpha 100 becomes 78.
            p = PackColour(((state >> 3) & 255) * a / 255, ((state >> 11) & 255) * a / 255, ((state >> 19) & 255) * a / 255, a);
        }
        return out;
    }

    // Everything the wide paths serve, computed once; equal with and without them.
    std::vector<uint32_t> Everything()
    {
        std::vector<uint32_t> out;
        const auto append = [&](const std::vector<uint32_t>& v) { out.insert(out.end(), v.begin(), v.end()); };
        for (uint32_t mode = 0; mode < 12; ++mode)
        {
            // 61 is 7 * 8 + 5, so a loop over groups of eight also has a remainder to handle.
            auto span = Pixels(61, mode);
            FillSpan(span.data(), span.size(), PackColour(200, 90, 17, 100 + mode * 10), BlendMode(mode));
            append(span);
            auto row = Pixels(61, mode + 50);
            const auto source = Pixels(61, mode + 90);
            // The first five modes are called by name, the other seven through the selector.
            const BlendRowFunction separable[5] = {BlendRowNormal, BlendRowMultiply, BlendRowScreen, BlendRowDarken, BlendRowLighten};
            (mode < 5 ? separable[mode] : SelectBlendRow(BlendMode(mode)))(row.data(), source.data(), row.size());
            append(row);
        }
        const auto source = Pixels(40 * 30, 7);
        std::vector<uint32_t> columns(37);
        // Steps of 13 give 0, 13, 26, 39, 12 and so on: scattered, without repeats, and within the
        // 40 pixels of the first row.
        for (size_t i = 0; i < columns.size(); ++i)
            columns[i] = uint32_t((i * 13) % 40);
        std::vector<uint32_t> gathered(columns.size());
        GatherPixels(gathered.data(), source.data(), columns.data(), columns.size());
        append(gathered);

        auto composite = Pixels(45, 3);
        CompositePremultipliedRow(composite.data(), source.data(), composite.size(), 0.6f);
        FillRunPremultiplied(composite.data(), composite.size(), 30, 60, 90, 0.4f);
        append(composite);

        // Blurs a copy, since the blur works in place and the sampling below still reads the
        // source.
        auto blurred = source;
        BoxBlurScratch scratch;
        BoxBlur(blurred.data(), 40 * 4, 40, 30, 6, scratch);
        append(blurred);

        const SamplingSource picture{source.data(), 40 * 4, 0, 0, 40, 30};
        const double c = std::cos(0.4);
        const double s = std::sin(0.4);
        // In order: scaling, a rotation, a perspective, a quarter turn and a shift by whole
        // pixels.
        const SamplingTransform transforms[] = {
            {0.7, 0, 0, 0, 0.8, 0, 0.3, 0.1, 1},
            {c, s, 0, -s, c, 0, 3, -2, 1},
            {1, 0.05, 0.01, 0, 1, 0.002, 0, 0, 1},
            {0, 1, 0, -1, 0, 0, 35, 2, 1},
            {1, 0, 0, 0, 1, 0, -3, 4, 1},
        };
        for (const SamplingTransform& t : transforms)
        {
            for (int y = 0; y < 30; y += 3)
            {
                // A fresh row starts as zeros, so pixels the sampler leaves alone compare equal.
                std::vector<uint32_t> row(35);
                SampleTransformedRow(picture, t, 0, 0, -2, y, int32_t(row.size()), row.data());
                append(row);
            }
        }
        return out;
    }
}

TEST(FallbackTests, PathsWithoutAvx2GiveTheSamePixels)
{
    const auto wide = Everything();
    AllowWidePixelPaths(false);
    // A failed EXPECT does not end the test, so the wide paths are still switched on again below.
    EXPECT_FALSE(HasWidePixelPaths());
    const auto narrow = Everything();
    AllowWidePixelPaths(true);
    EXPECT_EQ(narrow, wide);
}
}
