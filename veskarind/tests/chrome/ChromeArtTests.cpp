// Chrome art: icon texts, disc and spinner coverage and their textures, the
// spinner's frame clock, the logo, and fitting labels with an ellipsis.

#include "veskarind/ChromeArt.h"
#include "veskarind/tests/support/WidgetTestSupport.h"

#include "core/FileStream.h"
#include "core/PathName.h"
#include "core/tests/TestSupport.h"
#include "vyr/g3d/Graphics3D.h"
#include "vyr/graphics/Font.h"
#include "vyr/graphics/Typeface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace veskarind::test
{
    namespace chrome_art_tests
    {
    namespace
    {
        using core::test::CaptureSink;
        using core::test::ScopedSink;
        using core::test::Std;
        using namespace core::literals;

        // Widens the bytes to int, so that a failed comparison prints plain numbers.
        std::vector<int> Coverage(const core::Array<uint8_t>& bytes)
        {
            return std::vector<int>(bytes.Data(), bytes.Data() + bytes.Count());
        }

        TEST(ChromeArtIcons, GlyphWithTheIconTypefaceFallbackWithout)
        {
            ChromeArt without(&Device(), nullptr);
            EXPECT_EQ(Std(without.IconText(0xE72B, "<"_sv).View()), "<");
            EXPECT_EQ(Std(without.IconText(0xE72B, ""_sv).View()), "");
            ChromeArt with(&Device(), &OpenSans());
            // The result is the code point itself in UTF-8: 0xE72B splits into the bits 1110,
            // 011100 and 101011, which gives EE 9C AB.
            EXPECT_EQ(Std(with.IconText(0xE72B, "<"_sv).View()), "\xEE\x9C\xAB");
        }

        TEST(ChromeArtDiscs, CoverageIsAnAntiAliasedCircleFillingTheSquare)
        {
            EXPECT_EQ(Coverage(ChromeArt::DiscCoverage(0)), (std::vector<int>{255}));
            EXPECT_EQ(Coverage(ChromeArt::DiscCoverage(1)), (std::vector<int>{255}));
            // The values run row by row and agree with radius minus distance plus one half, held
            // to 0..1 and multiplied by 255, taken at pixel centres. A corner is 2.12 from the
            // middle and the radius is 2, so 0.379 gives 97; the pixel beside it is 1.58 away, so
            // 0.919 gives 234.
            EXPECT_EQ(Coverage(ChromeArt::DiscCoverage(4)),
                      (std::vector<int>{97, 234, 234, 97, 234, 255, 255, 234, 234, 255, 255, 234, 97, 234, 234, 97}));
            // Odd diameters stay centred on the middle pixel.
            EXPECT_EQ(Coverage(ChromeArt::DiscCoverage(5)),
                      (std::vector<int>{44,  195, 255, 195, 44,  195, 255, 255, 255, 195, 255, 255, 255,
                                        255, 255, 195, 255, 255, 255, 195, 44,  195, 255, 195, 44}));
        }

        TEST(ChromeArtDiscs, TexturesAreWhiteCachedPerDiameterAndZeroIsOne)
        {
            ChromeArt art(&Device(), nullptr);
            vyr::g3d::ITexture* one = art.Disc(1);
            // Diameters 0 and 1 share one cache entry, which is why the count below is two after
            // asking for 1, 0 and 11.
            EXPECT_EQ(art.Disc(0), one);
            EXPECT_EQ(one->GetSize(), (core::Vector2<unsigned>{1, 1}));
            vyr::g3d::ITexture* eleven = art.Disc(11);
            EXPECT_NE(eleven, one);
            EXPECT_EQ(art.Disc(11), eleven);
            EXPECT_EQ(art.discs.Count(), 2u);

            const Pixels pixels = ReadPixels(eleven);
            ASSERT_EQ(pixels.width, 11u);
            ASSERT_EQ(pixels.height, 11u);
            // Taking the expected alpha from DiscCoverage makes this a check of the texture's
            // layout and colour; the circle's shape is pinned by the fixed numbers in the test
            // above.
            const core::Array<uint8_t> coverage = ChromeArt::DiscCoverage(11);
            for (unsigned y = 0; y < 11; ++y)
                for (unsigned x = 0; x < 11; ++x)
                    ASSERT_EQ(pixels.Rgba(x, y), (std::vector<int>{255, 255, 255, coverage[y * 11 + x]})) << x << "," << y;
        }

        // A turn has 36 frames, so each lasts 0.025 seconds and 0.45 seconds is frame 18. The
        // index is rounded down, which keeps 0.8999 in frame 35. Times outside one turn wrap: 1.35
        // leaves 0.45, and -0.45 counts back from the end to 0.45, so both give frame 18.
        TEST(ChromeArtSpinner, FrameClockTurnsOncePerPointNineSeconds)
        {
            // C++ leaves the conversion of these values to an integer undefined, so they need an
            // answer of their own, which is frame 0.
            const float nan = std::numeric_limits<float>::quiet_NaN();
            const float infinity = std::numeric_limits<float>::infinity();
            const struct
            {
                float time;
                uint32_t frame;
            } cases[] = {
                {0, 0},     {0.025f, 1},  {0.45f, 18}, {0.8999f, 35}, {0.9f, 0},   {1.35f, 18},
                {90.0f, 0}, {-0.45f, 18}, {nan, 0},    {infinity, 0}, {-infinity, 0},
            };
            for (const auto& c : cases)
                EXPECT_EQ(ChromeArt::SpinnerFrameIndex(c.time), c.frame) << c.time;
        }

        TEST(ChromeArtSpinner, FramesAreMadeForOneSizeAtATime)
        {
            ChromeArt art(&Device(), nullptr);
            // Sizes below 4 are raised to 4, so the requests for 3, 0 and 4 share one set of
            // frames.
            vyr::g3d::ITexture* frame = art.Spinner(3, 0);
            EXPECT_EQ(art.spinnerSize, 4u);
            ASSERT_EQ(art.spinnerFrames.Count(), 36u);
            EXPECT_EQ(frame->GetSize(), (core::Vector2<unsigned>{4, 4}));
            EXPECT_EQ(art.Spinner(0, 0), frame);
            EXPECT_EQ(art.Spinner(4, 0.45f), art.spinnerFrames[18].Get());
            EXPECT_EQ(art.Spinner(4, 0.9f), art.spinnerFrames[0].Get());

            // Alternating sizes remakes all the frames every time.
            for (uint32_t size : {16u, 4u, 16u})
            {
                // 0.1 seconds is frame 4 at any size. The art holds the frames of one size, so a
                // pointer obtained for another size should not be used after this call.
                vyr::g3d::ITexture* texture = art.Spinner(size, 0.1f);
                EXPECT_EQ(art.spinnerSize, size);
                EXPECT_EQ(art.spinnerFrames.Count(), 36u);
                EXPECT_EQ(texture->GetSize(), (core::Vector2<unsigned>{size, size}));
                EXPECT_EQ(texture, art.spinnerFrames[4].Get());
            }

            // The texture is the coverage in white.
            const Pixels pixels = ReadPixels(art.Spinner(16, 0.3f));
            // 0.3 seconds is a third of a turn, hence frame 12 of 36.
            const core::Array<uint8_t> coverage = ChromeArt::SpinnerCoverage(16, 12);
            for (unsigned y = 0; y < 16; ++y)
                for (unsigned x = 0; x < 16; ++x)
                    ASSERT_EQ(pixels.Rgba(x, y), (std::vector<int>{255, 255, 255, coverage[y * 16 + x]})) << x << "," << y;
        }

        // The arc runs from its tail at angle 0 to its head at 4.9008846 radians, 0.78 of a turn.
        // The other 1.38 radians are the gap, whose middle is near 5.59. Rows count downwards, so
        // growing angles go clockwise.
        TEST(ChromeArtSpinner, ArcBrightensFromTailToHeadAndLeavesAGap)
        {
            const uint32_t n = 32;
            const core::Array<uint8_t> frame = ChromeArt::SpinnerCoverage(n, 0);
            // For 32 pixels the stroke is 4.48 wide, so its half, a, is 2.24. The centre line at
            // radius 13.26 then leaves half a pixel between the outer edge and the square.
            const double half = 16, a = std::max(1.5, 0.14 * n) / 2, radius = half - a - 0.5;
            auto at = [&](double angle) {
                const unsigned x = unsigned(std::floor(half + radius * std::cos(angle)));
                const unsigned y = unsigned(std::floor(half + radius * std::sin(angle)));
                return int(frame[y * n + x]);
            };
            EXPECT_LT(at(0.3), 64);             // the dim tail
            EXPECT_GT(at(4.9008846 - 0.3), 220); // the bright head
            EXPECT_EQ(at(5.59), 0);             // the middle of the gap
            EXPECT_LT(at(2.0), at(3.0));
            EXPECT_EQ(frame[16 * n + 16], 0);   // the hole in the middle
            // The head's round cap is full brightness, the tail's is not.
            EXPECT_GT(at(4.9008846 + 0.08), 3 * at(-0.08));

            // Frame 9 starts a quarter turn later: frame 0 turned clockwise.
            const core::Array<uint8_t> turned = ChromeArt::SpinnerCoverage(n, 9);
            // A clockwise quarter turn brings the pixel from row n - 1 - column and column row to
            // this place: the top right pixel comes from the top left one. One level of difference
            // is allowed for rounding, as the two frames are computed from different angles.
            for (uint32_t row = 0; row < n; ++row)
                for (uint32_t column = 0; column < n; ++column)
                    ASSERT_NEAR(turned[row * n + column], frame[(n - 1 - column) * n + row], 1) << column << "," << row;
        }

        core::Array<uint8_t> LogoFile()
        {
            return core::ReadWholeFile(core::PathName("../resources/Logo.png"));
        }

        TEST(ChromeArtLogo, DecodesThePngIntoATexture)
        {
            ChromeArt art(&Device(), nullptr);
            const core::Array<uint8_t> file = LogoFile();
            ASSERT_TRUE(art.LoadLogo(file.Data(), file.Count()));
            ASSERT_NE(art.Logo(), nullptr);
            EXPECT_EQ(art.Logo()->GetSize(), (core::Vector2<unsigned>{64, 64}));
            const Pixels pixels = ReadPixels(art.Logo());
            EXPECT_EQ(pixels.Rgba(0, 0)[3], 0);
            // The three channels differ, so an exchange of red and blue would fail here.
            EXPECT_EQ(pixels.Rgba(32, 6), (std::vector<int>{40, 110, 200, 255}));
            EXPECT_EQ(pixels.Rgba(32, 44), (std::vector<int>{255, 255, 255, 255}));
        }

        TEST(ChromeArtLogo, MissingOrBrokenLogoWarnsAndDrawsWithout)
        {
            ChromeArt art(&Device(), nullptr);
            CaptureSink log;
            {
                ScopedSink scope(log);
                // This test program carries no logo resource.
                EXPECT_FALSE(art.LoadLogo());
            }
            EXPECT_EQ(art.Logo(), nullptr);
            ASSERT_FALSE(log.messages.empty());
            EXPECT_EQ(log.messages.back().level, core::LogLevelWarning);
            EXPECT_EQ(log.messages.back().text, "Veskarind's logo is not among the executable's resources");

            // A truncated picture keeps the logo there was.
            core::Array<uint8_t> file = LogoFile();
            // A good logo has to be in place first, or the later check that the pointer is
            // unchanged would compare null with null.
            ASSERT_TRUE(art.LoadLogo(file.Data(), file.Count()));
            vyr::g3d::ITexture* loaded = art.Logo();
            log.messages.clear();
            {
                ScopedSink scope(log);
                EXPECT_FALSE(art.LoadLogo(file.Data(), file.Count() / 2));
                const char junk[] = "not a picture";
                EXPECT_FALSE(art.LoadLogo(junk, sizeof junk));
                EXPECT_FALSE(art.LoadLogo(nullptr, 0));
            }
            // The old texture survives the three failures, so a load must not give it up before
            // the new picture has decoded.
            EXPECT_EQ(art.Logo(), loaded);
            unsigned warnings = 0;
            for (const auto& message : log.messages)
                if (message.text == "Veskarind's logo is not among the executable's resources")
                    ++warnings;
            EXPECT_EQ(warnings, 3u);
        }

        // The theme is declared before the canvas, which takes its address: members are built in
        // this order and destroyed in reverse.
        struct Fitting : ::testing::Test
        {
            vyr::ui::Theme theme = FullTheme();
            vyr::ui::Canvas canvas{&Device(), nullptr, &theme};

            float Width(core::StringView text) { return canvas.SizedFont(nullptr, 10)->MeasureText(text).Width(); }
        };

        TEST_F(Fitting, LabelsThatFitAreUnchanged)
        {
            const core::StringView label = "Downloads"_sv;
            const float width = Width(label);
            // The limit is inclusive: a label exactly as wide as the room is returned whole.
            EXPECT_EQ(Std(FitText(canvas, label, 10, width).View()), "Downloads");
            EXPECT_EQ(Std(FitText(canvas, label, 10, width + 50).View()), "Downloads");
            EXPECT_EQ(Std(FitText(canvas, ""_sv, 10, 0).View()), "");
        }

        TEST_F(Fitting, LongLabelsKeepTheLongestPrefixThatFitsWithAnEllipsis)
        {
            // The two umlauts take two bytes each in UTF-8, so the prefix is counted in code
            // points; a cut by bytes could split a letter.
            const core::StringView label = "A rather long page title about \xC3\x84pfel und \xC3\x96l"_sv;
            const uint64_t count = label.CodePointCount();
            for (float maxWidth : {30.0f, 60.0f, 100.0f, Width(label) - 1})
            {
                const core::String fitted = FitText(canvas, label, 10, maxWidth);
                const std::string text = Std(fitted.View());
                ASSERT_GE(text.size(), 3u);
                // The ellipsis is one code point but three bytes, hence the size of at least 3
                // above and the subtraction of 1 below.
                EXPECT_EQ(text.substr(text.size() - 3), "\xE2\x80\xA6");
                EXPECT_LE(Width(fitted.View()), maxWidth);
                const uint64_t kept = fitted.CodePointCount() - 1;
                ASSERT_LT(kept, count);
                EXPECT_EQ(Std(fitted.View().SliceCodePoints(0, kept)), Std(label.SliceCodePoints(0, kept)));
                // One more code point would not fit.
                core::String longer(label.SliceCodePoints(0, kept + 1));
                longer.AppendView("\xE2\x80\xA6"_sv);
                EXPECT_GT(Width(longer.View()), maxWidth) << text;
            }
            // Not even one code point fits: the ellipsis alone.
            EXPECT_EQ(Std(FitText(canvas, label, 10, 1).View()), "\xE2\x80\xA6");
        }
    }
    }
}
