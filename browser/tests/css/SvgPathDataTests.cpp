// SVG path data driving the path builder: commands, implicit repeats, smooth
// reflections, arc flags, and where parsing stops on errors.

#include "browser/css/SvgValues.h"
#include "browser/graphics/Path.h"

#include <gtest/gtest.h>

#include <string>

namespace svg_path_data_tests
{
using browser::graphics::PathBuilder;
using browser::graphics::PathVerb;

namespace
{
    // Verbs as letters (M, L, C, Z) followed by the points of the path, e.g. "ML 10,10 20,20".
    std::string Describe(const PathBuilder& path)
    {
        std::string out;
        for (PathVerb verb : path.verbs)
            out += "MLCZ"[static_cast<int>(verb)];
        for (const auto& p : path.points)
        {
            char buffer[64];
            snprintf(buffer, sizeof buffer, " %g,%g", static_cast<double>(p.x), static_cast<double>(p.y));
            out += buffer;
        }
        return out;
    }
}

TEST(SvgPathData, SegmentsAndErrors)
{
    struct PathCase
    {
        const char* text;
        bool valid;
        const char* issued;
    } cases[] = {
        {"", true, ""},
        {"   ", true, ""},
        {"L 10 10", false, ""},
        {"M 10 10 20 20", true, "ML 10,10 20,20"},
        {"m 10 10 20 20", true, "ML 10,10 30,30"},
        {"M0,0L10,10,20,20", true, "MLL 0,0 10,10 20,20"},
        {"M0 0 L10 10, L 5 5", false, "ML 0,0 10,10"},
        {"M 0 0 L 10 10,", false, "ML 0,0 10,10"},
        {"M 0 0 Z 5 5", false, "MZ 0,0"},
        // The builder opens a new subpath at the closed one's start.
        {"M 1 1 L 5 5 Z L 9 9", true, "MLZML 1,1 5,5 1,1 9,9"},
        {"M0 0h10v10h-10z", true, "MLLLZ 0,0 10,0 10,10 0,10"},
        {"M0 0 C 1 1 2 2 3 3 S 5 5 6 6", true, "MCC 0,0 1,1 2,2 3,3 4,4 5,5 6,6"},
        {"M0 0 c 1 1 2 2 3 3 s 2 2 3 3", true, "MCC 0,0 1,1 2,2 3,3 4,4 5,5 6,6"},
        {"M0 0 L 3 3 S 5 5 6 6", true, "MLC 0,0 3,3 3,3 5,5 6,6"},
        {"M 1.5.5", true, "M 1.5,0.5"},
        {"M1-2", true, "M 1,-2"},
        {"M 1e2 0", true, "M 100,0"},
        {"M 10 10 x", false, "M 10,10"},
        {"M0 0 A 5 5 0 2 0 10 0", false, "M 0,0"},
        {"M 0 0 L 1", false, "M 0,0"},
        {"M 0 0, , 1 1", false, "M 0,0"},
    };
    for (const PathCase& c : cases)
    {
        PathBuilder path;
        EXPECT_EQ(browser::svg::ParsePathData(c.text, path), c.valid) << c.text;
        EXPECT_EQ(Describe(path), c.issued) << c.text;
    }
}

TEST(SvgPathData, QuadraticReflection)
{
    // Quadratics are kept as cubics: the first control of a quadratic from p0 with control q is
    // p0 + 2/3 (q - p0), so the reflected control (3, 3) from (2, 2) gives (2.6667, 2.6667).
    PathBuilder reflected;
    EXPECT_TRUE(browser::svg::ParsePathData("M0 0 Q 1 1 2 2 T 4 4", reflected));
    ASSERT_EQ(reflected.points.Count(), 7u);
    EXPECT_NEAR(reflected.points[4].x, 2.0f + 2.0f / 3.0f, 1e-5);
    EXPECT_NEAR(reflected.points[5].x, 4.0f - 2.0f / 3.0f, 1e-5);

    PathBuilder unreflected;
    EXPECT_TRUE(browser::svg::ParsePathData("M0 0 T 4 4", unreflected));
    ASSERT_EQ(unreflected.points.Count(), 4u);
    EXPECT_EQ(unreflected.points[1].x, 0.0f);  // the control is the current point
    EXPECT_EQ(unreflected.points[3].x, 4.0f);
}

TEST(SvgPathData, ArcFlags)
{
    // Both spellings give one arc with the large-arc flag set, the sweep flag clear and the end (10, 0).
    PathBuilder spaced;
    PathBuilder packed;
    EXPECT_TRUE(browser::svg::ParsePathData("M0 0 A 5 5 0 1 0 10 0", spaced));
    EXPECT_TRUE(browser::svg::ParsePathData("M0 0 A5 5 0 1010 0", packed));
    EXPECT_EQ(Describe(spaced), Describe(packed));
    ASSERT_FALSE(spaced.points.IsEmpty());
    EXPECT_EQ(spaced.points[spaced.points.Count() - 1].x, 10.0f);
    EXPECT_EQ(spaced.points[spaced.points.Count() - 1].y, 0.0f);

    PathBuilder sweep;
    EXPECT_TRUE(browser::svg::ParsePathData("M0 0 A 5 5 0 1 1 10 0", sweep));
    EXPECT_NE(Describe(sweep), Describe(spaced));
}
}
