// SVG files of browser/tests/data/svg-compare decoded with DecodePicture,
// rendered with Picture::Render and compared with the PNGs that rsvg-convert
// (Debian's librsvg2-bin) makes from the same files at build time.
//
// Tolerance: pixels are compared premultiplied; a pixel differs when one of
// its channels is off by more than kChannelTolerance. A file matches when at
// most kDifferingShare of its pixels differ and the mean channel difference
// is at most kMeanTolerance: anti-aliasing coverage, gradient interpolation
// and blur approximations differ between the two renderers along edges.

#include "browser/graphics/PictureDecoding.h"
#include "browser/svg/SvgPicture.h"

#include "core/tests/TestSupport.h"
#include "vyr/graphics/Image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace browser::svg;

namespace
{
    constexpr int kChannelTolerance = 12;
    constexpr double kDifferingShare = 0.04;
    constexpr double kMeanTolerance = 3.0;

    struct Comparison
    {
        bool loaded = false;
        double differingShare = 1;
        double meanDifference = 255;
        bool Matches() const { return loaded && differingShare <= kDifferingShare && meanDifference <= kMeanTolerance; }
    };

    int Premultiplied(const uint8_t* p, int channel) { return channel == 3 ? p[3] : (p[channel] * p[3] + 127) / 255; }

    Comparison Compare(const std::string& name)
    {
        Comparison result;
        const std::vector<uint8_t> svg = core::test::ReadDataFile("data/svg-compare/" + name + ".svg");
        const std::vector<uint8_t> png = core::test::ReadDataFile(std::string(SVG_REFERENCES) + "/" + name + ".png");
        if (svg.empty() || png.empty())
            return result;
        vyr::graphics::Image reference;
        if (!browser::graphics::DecodePicture(png.data(), png.size(), reference))
            return result;
        reference = browser::graphics::ConvertToR8G8B8A8(reference);
        PictureRef picture = DecodePicture(svg.data(), svg.size(), {300, 150});
        if (!picture)
            return result;
        const IntrinsicSize size = picture->IntrinsicSize();
        const unsigned width = reference.Width();
        const unsigned height = reference.Height();
        if (unsigned(size.width + 0.999f) != width || unsigned(size.height + 0.999f) != height)
            return result;
        vyr::graphics::Image ours;
        picture->Render(width, height, ours);
        result.loaded = true;
        uint64_t differing = 0;
        uint64_t total = 0;
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x)
            {
                const uint8_t* a = ours.Row(y) + x * 4;
                const uint8_t* b = reference.Row(y) + x * 4;
                int worst = 0;
                for (int c = 0; c < 4; ++c)
                {
                    const int d = std::abs(Premultiplied(a, c) - Premultiplied(b, c));
                    total += uint64_t(d);
                    worst = d > worst ? d : worst;
                }
                differing += worst > kChannelTolerance ? 1 : 0;
            }
        const double pixels = double(width) * height;
        result.differingShare = double(differing) / pixels;
        result.meanDifference = double(total) / (pixels * 4);
        return result;
    }
}

TEST(SvgCompare, MatchesTheReferenceRenderer)
{
    const char* files[] = {"shapes",     "strokes",      "linear-gradients", "radial-gradients", "transforms",
                           "viewbox",    "viewbox-slice", "nested-svg",      "use",              "clip-paths",
                           "masks",      "group-opacity", "filter-blur",     "filter-shadow",    "filter-colour",
                           "image-data-url", "filter-blend"};
    for (const char* name : files)
    {
        const Comparison c = Compare(name);
        EXPECT_TRUE(c.loaded) << name;
        EXPECT_TRUE(c.Matches()) << name << ": " << c.differingShare * 100 << "% of pixels differ, mean difference "
                                 << c.meanDifference;
    }
}

// Features the renderer leaves out, and known differences not yet explained;
// each must still differ from the reference, so a change that fixes one
// shows up here (then move it to the list above).
TEST(SvgCompare, ExpectedFailures)
{
    struct Case
    {
        const char* name;
        const char* reason;
    } cases[] = {
        {"pattern", "pattern paint servers are not drawn: only gradients are paint servers"},
        {"marker", "markers are not rendered"},
        {"filter-drop-shadow", "the drop shadow differs from the reference (about 15% of pixels, mean difference 12); "
                               "cause not yet found"},
        {"filter-turbulence", "the turbulence noise differs from the reference (about 70% of pixels); cause not yet found"},
    };
    for (const Case& c : cases)
    {
        const Comparison comparison = Compare(c.name);
        EXPECT_TRUE(comparison.loaded) << c.name;
        EXPECT_FALSE(comparison.Matches()) << c.name << " now matches; it was expected to differ because " << c.reason;
    }
}
