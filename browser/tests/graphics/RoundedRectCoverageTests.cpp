#include "browser/graphics/ImagePainter.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace rounded_rect_coverage_tests
{
using namespace browser::graphics;

// The mask of a pixel is its sixteen samples taken one by one, for shapes whose corners are
// round, square, elliptic, larger than half the box (so two corners' ellipses overlap) or NaN.
TEST(RoundedRectCoverage, SampleMaskIsItsSixteenSamples)
{
    uint32_t seed = 11;
    auto next = [&seed](float scale) {
        seed = seed * 1103515245u + 12345u;
        return float((seed >> 8) & 0xFFFF) / 65536.0f * scale;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int shape = 0; shape < 200; ++shape)
    {
        browser::paint::RoundedRect rect;
        rect.x = next(8) - 2;
        rect.y = next(8) - 2;
        rect.width = next(30) + 0.5f;
        rect.height = next(30) + 0.5f;
        for (float& radius : rect.radii)
            radius = shape % 5 == 0 ? 0 : next(shape % 3 == 0 ? 40 : 12);
        if (shape % 17 == 0)
            rect.radii[shape % 8] = nan;
        const RoundedRectCoverage coverage(rect);
        for (int32_t py = -3; py < 36; ++py)
            for (int32_t px = -3; px < 36; ++px)
            {
                uint32_t expected = 0;
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j)
                        if (coverage.SampleInside(float(px) + 0.125f + 0.25f * float(j),
                                                  float(py) + (float(i) + 0.5f) / 4))
                            expected |= 1u << (i * 4 + j);
                ASSERT_EQ(coverage.SampleMask(px, py), expected) << "shape " << shape << " at " << px << "," << py;
            }

        // Kept masks: filled on first use, read the second time and by a later coverage of the
        // same shape over the same storage, always the masks worked out afresh.
        std::vector<uint32_t> storage(coverage.CornerPixelCount(), RoundedRectCoverage::MaskNotWorkedOut);
        for (int pass = 0; pass < 3; ++pass)
        {
            RoundedRectCoverage kept(rect);
            kept.KeepMasksIn(storage.data());
            for (int32_t py = -3; py < 36; ++py)
                for (int32_t px = -3; px < 36; ++px)
                    ASSERT_EQ(kept.SampleMask(px, py), coverage.SampleMask(px, py))
                        << "shape " << shape << " pass " << pass << " at " << px << "," << py;
        }
    }
}
}
