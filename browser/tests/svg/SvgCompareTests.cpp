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

namespace svg_compare_tests
{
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

    // Our rendering of the file `name` against the reference rendering of the file
    // `referenceName` (the same file when empty). With a shift, our pixel (x, y) is compared with the reference's
    // (x + shift, y + shift), over the pixels both have.
    Comparison Compare(const std::string& name, const std::string& referenceName = "", unsigned shift = 0)
    {
        Comparison result;
        const std::vector<uint8_t> svg = core::test::ReadDataFile("data/svg-compare/" + name + ".svg");
        const std::vector<uint8_t> png = core::test::ReadDataFile(std::string(SVG_REFERENCES) + "/" +
                                                                  (referenceName.empty() ? name : referenceName) + ".png");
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
        if (shift >= width || shift >= height)
            return result;
        for (unsigned y = 0; y + shift < height; ++y)
            for (unsigned x = 0; x + shift < width; ++x)
            {
                const uint8_t* a = ours.Row(y) + x * 4;
                const uint8_t* b = reference.Row(y + shift) + (x + shift) * 4;
                int worst = 0;
                for (int c = 0; c < 4; ++c)
                {
                    const int d = std::abs(Premultiplied(a, c) - Premultiplied(b, c));
                    total += uint64_t(d);
                    worst = d > worst ? d : worst;
                }
                differing += worst > kChannelTolerance ? 1 : 0;
            }
        const double pixels = double(width - shift) * (height - shift);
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
                           "image-data-url", "filter-blend", "filter-drop-shadow-chain"};
    for (const char* name : files)
    {
        const Comparison c = Compare(name);
        EXPECT_TRUE(c.loaded) << name;
        EXPECT_TRUE(c.Matches()) << name << ": " << c.differingShare * 100 << "% of pixels differ, mean difference "
                                 << c.meanDifference;
    }
}

// Features the renderer leaves out, and differences whose cause lies with the
// reference; each must still differ from the reference, so a change that
// fixes one shows up here (then move it to the list above).
TEST(SvgCompare, ExpectedFailures)
{
    struct Case
    {
        const char* name;
        const char* reason;
    } cases[] = {
        {"pattern", "pattern paint servers are not drawn: only gradients are paint servers"},
        {"marker", "markers are not rendered"},
        {"filter-drop-shadow", "the reference renderer (rsvg-convert 2.54) does not know feDropShadow and leaves the "
                               "filtered element out altogether; see DifferencesWithKnownCauses"},
        {"filter-turbulence", "our noise is sampled at the device point (x + 1, y + 1) of each pixel, the reference's "
                              "at (x, y): the same noise, one device pixel apart; see DifferencesWithKnownCauses"},
        // Primitives outside the ten that are evaluated: a filter holding one is ignored and the
        // element is drawn unfiltered.
        {"filter-morphology", "feMorphology is not evaluated, so the shape is drawn without its dilation"},
        {"filter-convolve", "feConvolveMatrix is not evaluated, so the shape is drawn without edge detection"},
        {"filter-displacement", "feDisplacementMap is not evaluated, so the shape is drawn undisplaced"},
        {"filter-tile", "feTile is not evaluated, so the flood tile is not repeated"},
        {"filter-image", "feImage is not evaluated, so its picture does not replace the shape"},
        {"filter-lighting", "feDiffuseLighting is not evaluated, so the shape is drawn unlit"},
        {"filter-background-image", "BackgroundImage is transparent black here, so the blend shows the shape alone; the "
                                    "reference blends with what is painted below"},
    };
    for (const Case& c : cases)
    {
        const Comparison comparison = Compare(c.name);
        EXPECT_TRUE(comparison.loaded) << c.name;
        EXPECT_FALSE(comparison.Matches()) << c.name << " now matches; it was expected to differ because " << c.reason;
    }
}

// The expected failures above whose cause is known, each matched once the
// cause is taken out of the comparison.
TEST(SvgCompare, DifferencesWithKnownCauses)
{
    struct Case
    {
        const char* name;
        const char* referenceName;
        unsigned shift;
        const char* what;
    } cases[] = {
        // The equivalent chain of the filter effects text: blur of SourceAlpha, offset, flood, in, merge.
        {"filter-drop-shadow", "filter-drop-shadow-chain", 0, "feDropShadow against its equivalent primitives"},
        {"filter-turbulence", "filter-turbulence", 1, "feTurbulence against the reference one pixel further on"},
    };
    for (const Case& c : cases)
    {
        const Comparison comparison = Compare(c.name, c.referenceName, c.shift);
        EXPECT_TRUE(comparison.loaded) << c.name;
        EXPECT_TRUE(comparison.Matches()) << c.what << ": " << comparison.differingShare * 100
                                          << "% of pixels differ, mean difference " << comparison.meanDifference;
    }
}
}
