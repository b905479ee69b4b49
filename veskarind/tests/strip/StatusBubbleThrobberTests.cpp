// The status bubble (box geometry, cutting and its cache) and the throbber
// (fading, frame blending, image making and rebuilding).

#include "veskarind/tests/support/WidgetTestSupport.h"

#include "veskarind/StatusBubble.h"
#include "veskarind/Throbber.h"
#include "vyr/graphics/Font.h"

#include <cmath>
#include <string>

using namespace core::literals;

namespace veskarind::test
{
    namespace status_bubble_throbber_tests
    {
    namespace
    {
        // The colours as they appear on the canvas. Where nothing is drawn the canvas reads as
        // black, so a black pixel in these tests means outside the box.
        const std::vector<int> FrameRgb{191, 204, 217};
        const std::vector<int> FillRgb{247, 250, 252};

        struct StatusBubbleTest : ::testing::Test
        {
            vyr::ui::Theme theme = FullTheme();
            vyr::ui::Canvas canvas{&Device(), nullptr, &theme};
            StatusBubble* bubble = nullptr;

            void SetUp() override
            {
                bubble = canvas.Add(core::MakePtr<StatusBubble>());
                bubble->SetSize({300, 100});
            }

            // Rounded up to whole pixels, at the size 9 the bubble's text is expected to have; the
            // expected box widths rest on it.
            int Measure(core::StringView text)
            {
                return int(std::ceil(canvas.SizedFont(nullptr, 9)->MeasureText(text).Width()));
            }

            // The box's right edge: the last column of the frame on row y.
            unsigned RightEdge(const Pixels& pixels, unsigned y)
            {
                // Goes through the whole row and keeps the last match, so the left side of the
                // frame is overwritten by the right one. A row without any frame gives 0.
                unsigned edge = 0;
                for (unsigned x = 0; x < pixels.width; ++x)
                    if (Near(pixels.Rgba(x, y), FrameRgb))
                        edge = x;
                return edge;
            }
        };

        TEST_F(StatusBubbleTest, FittingTextIsShownWholeInABox22PixelsHighAtTheBottomLeft)
        {
            bubble->SetText("Loading"_sv);
            const Pixels pixels = RenderCanvas(canvas, 400, 100);
            EXPECT_EQ(bubble->elided.View(), "Loading"_sv);
            // The bubble's bottom is the widget's: rows 78 to 99.
            EXPECT_TRUE(Near(pixels.Rgba(0, 78), FrameRgb));
            EXPECT_TRUE(Near(pixels.Rgba(0, 99), FrameRgb));
            EXPECT_TRUE(Near(pixels.Rgba(0, 77), {0, 0, 0}));
            EXPECT_TRUE(Near(pixels.Rgba(1, 79), FillRgb));
            // The text starts 7 pixels in: nothing but the fill before it.
            EXPECT_EQ(pixels.CountDifferentFrom(FillRgb, 1, 79, 7, 99, 2), 0u);
            EXPECT_GT(pixels.CountDifferentFrom(FillRgb, 7, 79, 7 + unsigned(Measure("Loading"_sv)), 99, 2), 5u);
            // The box is the text plus 7 pixels on either side. A text 40 wide gives a box of 54,
            // whose last column is 53.
            EXPECT_EQ(RightEdge(pixels, 90), unsigned(14 + Measure("Loading"_sv) - 1));
        }

        TEST_F(StatusBubbleTest, LongTextIsCutWithAnEllipsisAndTheBoxFitsTheCutText)
        {
            bubble->SetSize({100, 30});
            bubble->SetText("https://example.test/a/very/long/address/that/cannot/fit"_sv);
            const Pixels pixels = RenderCanvas(canvas, 200, 30);
            const std::string cut(bubble->elided.View().Begin(), bubble->elided.View().End());
            ASSERT_GE(cut.size(), 3u);
            // The ellipsis is one character but three bytes in UTF-8. The ASSERT before it keeps
            // the subtraction from wrapping round on a shorter text.
            EXPECT_EQ(cut.substr(cut.size() - 3), "\xE2\x80\xA6");
            // What stands before the ellipsis must be the unchanged start of the address. compare
            // clips its second range to the literal's 27 characters, so keeping more than those
            // fails too.
            EXPECT_EQ(cut.compare(0, cut.size() - 3, "https://example.test/a/very", 0, cut.size() - 3), 0);
            // The width the cut was made for: the widget's 100 less the 14 of padding.
            EXPECT_EQ(bubble->cachedWidth, 86);
            // The cut text may come out narrower than the 86 it was allowed, and the box must then
            // follow the text, not the allowance.
            const int textW = std::min(86, Measure(bubble->elided.View()));
            EXPECT_EQ(RightEdge(pixels, 20), unsigned(14 + textW - 1));
        }

        // A message is shown whole: broken at spaces into lines that fit, in a box that grows upwards
        // a line at a time; nothing is cut.
        TEST_F(StatusBubbleTest, AMessageIsShownWholeOnAsManyLinesAsItNeeds)
        {
            const core::StringView message =
                "The local storage in C:\\users\\root\\AppData\\Local\\Veskarind\\LocalStorage.txt could not be "
                "read, and lasts only as long as Veskarind runs."_sv;
            bubble->SetText(message, true);
            const Pixels pixels = RenderCanvas(canvas, 400, 100);
            ASSERT_GT(bubble->lines.Count(), 1u);
            // Lines meet at a space, or inside the path where it is wider than a line.
            std::string joined;
            for (const core::String& line : bubble->lines)
            {
                const std::string text(line.View().Begin(), line.View().End());
                EXPECT_EQ(std::string::npos, text.find("\xE2\x80\xA6")) << text;
                // A line may use the widget's 300 less the 14 of padding.
                EXPECT_LE(Measure(line.View()), 286) << text;
                joined += text;
            }
            // Spaces are taken out of both sides, so it doesn't matter whether a break keeps or
            // drops the space it falls on; every other character must still be there, in order.
            std::string unspaced(message.Begin(), message.End());
            unspaced.erase(std::remove(unspaced.begin(), unspaced.end(), ' '), unspaced.end());
            joined.erase(std::remove(joined.begin(), joined.end(), ' '), joined.end());
            EXPECT_EQ(unspaced, joined);
            // The first line takes 22 pixels and each further one 13. Three lines make a box of
            // 48, whose top row is 52 in a canvas 100 high.
            const unsigned top = 100 - (22 + 13 * unsigned(bubble->lines.Count() - 1));
            EXPECT_TRUE(Near(pixels.Rgba(0, top), FrameRgb));
            EXPECT_TRUE(Near(pixels.Rgba(0, top - 1), {0, 0, 0}));
            EXPECT_TRUE(Near(pixels.Rgba(0, 99), FrameRgb));

            // The same text as a status line is one line, cut.
            bubble->SetText(message);
            RenderCanvas(canvas, 400, 100);
            EXPECT_EQ(1u, bubble->lines.Count());
        }

        // The bubble counts its cuts. Drawing again, or setting an equal text, must not add to the
        // count, since cutting means measuring the text.
        TEST_F(StatusBubbleTest, TheCutIsKeptUntilTheTextOrWidthChanges)
        {
            bubble->SetText("Loading"_sv);
            RenderCanvas(canvas, 400, 100);
            RenderCanvas(canvas, 400, 100);
            EXPECT_EQ(bubble->cuts, 1u);
            bubble->SetText("Loading"_sv);
            RenderCanvas(canvas, 400, 100);
            EXPECT_EQ(bubble->cuts, 1u);
            bubble->SetText("Done"_sv);
            // The cache is dropped as soon as the text is set, before any drawing; -1 can't equal
            // a real width, so the next render has to cut.
            EXPECT_EQ(bubble->cachedWidth, -1.0f);
            RenderCanvas(canvas, 400, 100);
            EXPECT_EQ(bubble->cuts, 2u);
            // "Done" would fit either way, but the cache is tied to the width it was made for, so
            // a new width counts as a new cut.
            bubble->SetSize({200, 100});
            RenderCanvas(canvas, 400, 100);
            EXPECT_EQ(bubble->cuts, 3u);
        }

        TEST_F(StatusBubbleTest, EmptyTextDrawsNothing)
        {
            const Pixels pixels = RenderCanvas(canvas, 400, 100);
            EXPECT_EQ(pixels.CountDifferentFrom({0, 0, 0}, 0, 0, 400, 100), 0u);
        }

        TEST(ThrobberBlend, PhaseSelectsNeighbouringFramesWithCrossFadeWeights)
        {
            struct Case
            {
                float phase, fade;
                uint32_t first;
                float firstWeight;
                uint32_t second;
                float secondWeight;
            };
            // There are 48 frames at 8 per second, a loop of 6 seconds. Phase 3.0625 * 8 = 24.5
            // gives frames 24 and 25 at half weight each; 5.875 * 8 = 47 is the last frame, so its
            // neighbour wraps to 0. Both weights are then multiplied by the smoothed fade.
            const Case cases[] = {
                {3.0625f, 1, 24, 0.5f, 25, 0.5f},
                {3.0f, 1, 24, 1, 25, 0},
                {5.875f, 1, 47, 1, 0, 0},      // the last frame blends into the first
                {3.0625f, 0.5f, 24, 0.25f, 25, 0.25f}, // smoothstep(0.5) = 0.5
                {0, 0, 0, 0, 1, 0},
            };
            for (const Case& c : cases)
            {
                SCOPED_TRACE(c.phase);
                const Throbber::FrameBlend blend = Throbber::Blend(c.phase, c.fade);
                EXPECT_EQ(blend.first, c.first);
                EXPECT_EQ(blend.second, c.second);
                EXPECT_NEAR(blend.firstWeight, c.firstWeight, 1e-5);
                EXPECT_NEAR(blend.secondWeight, c.secondWeight, 1e-5);
            }
        }

        TEST(ThrobberImages, SkyStarsLandscapeAndAuroraHaveTheirShapes)
        {
            const core::Array<uint8_t> sky = Throbber::MakeSky(100, 100, 1);
            // Pixels lie row by row with four bytes each, and byte 3 is the alpha. The row length
            // of 100 is fixed in here, so it suits only the images of that width made below.
            auto at = [](const core::Array<uint8_t>& image, int x, int y) { return &image[uint64_t(y * 100 + x) * 4]; };
            for (int y = 0; y < 100; y += 11)
                EXPECT_EQ(at(sky, 50, y)[3], 255);
            // A star at (0.30, 0.26) lights the pixel over it; the sky darkens upwards.
            EXPECT_GT(int(at(sky, 30, 26)[0]), int(at(sky, 33, 20)[0]) + 20);
            EXPECT_LT(int(at(sky, 50, 0)[2]), int(at(sky, 50, 60)[2]));

            const core::Array<uint8_t> land = Throbber::MakeLandscape(100, 100, 1);
            // The top of the landscape is fully transparent, with its colour zero too, so that the
            // sky can show through; the bottom is opaque and hides it.
            EXPECT_EQ(at(land, 50, 0)[3], 0);
            EXPECT_EQ(at(land, 50, 0)[0], 0);
            EXPECT_EQ(at(land, 50, 99)[3], 255);
            // The snowy near hill at the bottom is bright.
            EXPECT_GT(int(at(land, 50, 99)[2]), 200);

            const core::Array<uint8_t> aurora = Throbber::MakeAurora(100, 100, 7);
            int brightest = 0;
            // Starts at byte 3 and steps by 4, so only alpha values are compared. The aurora must
            // show somewhere, yet stay at about half opacity at its strongest.
            for (uint64_t i = 3; i < aurora.Count(); i += 4)
                brightest = std::max(brightest, int(aurora[i]));
            EXPECT_GT(brightest, 0);
            EXPECT_LE(brightest, 128);
            EXPECT_EQ(at(aurora, 50, 99)[3], 0);
        }

        struct ThrobberTest : ::testing::Test
        {
            vyr::ui::Theme theme = FullTheme();
            vyr::ui::Canvas canvas{&Device(), nullptr, &theme};
            Throbber* throbber = nullptr;

            void SetUp() override
            {
                throbber = canvas.Add(core::MakePtr<Throbber>(&Device()));
                throbber->SetSize({32, 24});
            }
        };

        // The time passed to RenderCanvas drives both values: the fade moves by time / 0.6 or time
        // / 0.9, and the phase adds up the seconds.
        TEST_F(ThrobberTest, FadesInOver0Point6AndOutOver0Point9Seconds)
        {
            throbber->active = true;
            RenderCanvas(canvas, 40, 30, 0.3f);
            EXPECT_NEAR(throbber->fade, 0.5f, 1e-5);
            RenderCanvas(canvas, 40, 30, 0.3f);
            EXPECT_NEAR(throbber->fade, 1.0f, 1e-5);
            RenderCanvas(canvas, 40, 30, 0.3f);
            // 0.9 seconds would take the fade to 1.5; it must stop at exactly 1, hence the exact
            // comparison.
            EXPECT_EQ(throbber->fade, 1.0f);
            EXPECT_NEAR(throbber->phase, 0.9f, 1e-5);
            throbber->active = false;
            // 0.45 of the 0.9 seconds leaves half the fade. The phase runs on meanwhile, 0.9 +
            // 0.45 = 1.35, so the aurora keeps moving as it fades away.
            RenderCanvas(canvas, 40, 30, 0.45f);
            EXPECT_NEAR(throbber->fade, 0.5f, 1e-5);
            EXPECT_NEAR(throbber->phase, 1.35f, 1e-5);
            // Once faded out, the phase keeps its value.
            RenderCanvas(canvas, 40, 30, 1.0f);
            // The first of these renders ends the fade and the second finds it at zero; neither
            // adds to the phase, not even the one in which zero is reached.
            RenderCanvas(canvas, 40, 30, 1.0f);
            EXPECT_EQ(throbber->fade, 0.0f);
            EXPECT_NEAR(throbber->phase, 1.35f, 1e-5);
        }

        TEST_F(ThrobberTest, ImagesAreMadeOnceAndAgainOnlyOnResizeOrScaleChange)
        {
            RenderCanvas(canvas, 40, 30);
            RenderCanvas(canvas, 40, 30);
            EXPECT_EQ(throbber->imageBuilds, 1u);
            EXPECT_EQ(throbber->frames.Count(), 48u);
            EXPECT_EQ(throbber->pixelWidth, 32);
            EXPECT_EQ(throbber->pixelHeight, 24);
            throbber->SetSize({30, 24});
            RenderCanvas(canvas, 40, 30);
            EXPECT_EQ(throbber->imageBuilds, 2u);
            throbber->SetScale({2, 2});
            // 15 by 12 at scale 2 covers the same 30 by 24 pixels as before, so the third build
            // shows that a change of scale is enough by itself.
            throbber->SetSize({15, 12});
            RenderCanvas(canvas, 40, 30);
            EXPECT_EQ(throbber->imageBuilds, 3u);
            EXPECT_EQ(throbber->scale, 2.0f);
        }

        // The aurora's frames are made the first time each is drawn, and again after a rebuild.
        TEST_F(ThrobberTest, AuroraFramesAreMadeWhenFirstDrawn)
        {
            // Lists the frames that have an image, in order, each followed by a space: "2 3 "
            // means frames 2 and 3. It reads all the slots, so it is called only after a render.
            const auto made = [&]() {
                std::string list;
                for (uint32_t i = 0; i < Throbber::FrameCount; ++i)
                    if (throbber->frames[i])
                        list += std::to_string(i) + " ";
                return list;
            };
            RenderCanvas(canvas, 40, 30, 0.5f);
            RenderCanvas(canvas, 40, 30, 0.5f);
            EXPECT_EQ(throbber->auroraFramesMade, 0u) << "an idle throbber draws no aurora";
            EXPECT_EQ(made(), "");

            throbber->active = true;
            // 0.3 s: half faded in, phase 0.3 s, so frames 2 and 3 share the weight.
            RenderCanvas(canvas, 40, 30, 0.3f);
            EXPECT_EQ(made(), "2 3 ");
            // No time passes, so the same two frames are drawn again and the count must stay at 2.
            RenderCanvas(canvas, 40, 30, 0.0f);
            EXPECT_EQ(throbber->auroraFramesMade, 2u) << "a drawn frame is kept";
            // The phase is now 0.425, and 0.425 * 8 = 3.4 needs frames 3 and 4; frame 3 is there
            // already, so only frame 4 is made.
            RenderCanvas(canvas, 40, 30, 0.125f);
            EXPECT_EQ(made(), "2 3 4 ");
            // At a whole frame the next one has no weight and is not made.
            throbber->phase = 3.0f;
            // Phase 3 is exactly frame 24, and no time passes that could move it on.
            RenderCanvas(canvas, 40, 30, 0.0f);
            EXPECT_EQ(made(), "2 3 4 24 ");

            // A resize drops them all; the next frame makes only what it draws.
            throbber->SetSize({30, 24});
            RenderCanvas(canvas, 40, 30, 0.0f);
            EXPECT_EQ(throbber->imageBuilds, 2u);
            EXPECT_EQ(made(), "24 ");
            // The count runs on across rebuilds: frames 2, 3, 4 and 24 before the resize, and 24
            // once more after it.
            EXPECT_EQ(throbber->auroraFramesMade, 5u);
        }

        TEST_F(ThrobberTest, TooSmallDrawsNothingAndAnIdleThrobberShowsTheSky)
        {
            // 7 pixels across is too small even though the height would do; the images must not be
            // built either.
            throbber->SetSize({7, 20});
            Pixels pixels = RenderCanvas(canvas, 40, 30);
            EXPECT_EQ(throbber->imageBuilds, 0u);
            EXPECT_EQ(pixels.CountDifferentFrom({0, 0, 0}, 0, 0, 40, 30), 0u);

            throbber->SetSize({32, 24});
            throbber->SetPosition({4, 3});
            pixels = RenderCanvas(canvas, 40, 30);
            const core::Array<uint8_t> sky = Throbber::MakeSky(32, 24, 1);
            // With the throbber at (4, 3), canvas pixel (20, 3) is pixel 16 of the sky's first
            // row, at byte 16 * 4. The landscape is transparent that high up, so the sky's colour
            // arrives unchanged.
            EXPECT_TRUE(Near(pixels.Rgba(4 + 16, 3), {sky[16 * 4], sky[16 * 4 + 1], sky[16 * 4 + 2]}));
            EXPECT_TRUE(Near(pixels.Rgba(3, 3), {0, 0, 0}));
        }

        TEST_F(ThrobberTest, AnActiveThrobberAddsTheAurora)
        {
            RenderCanvas(canvas, 40, 30);
            const Pixels idle = RenderCanvas(canvas, 40, 30);
            throbber->active = true;
            // One second is more than the 0.6 the fade needs, so the aurora is drawn at full
            // strength, at phase 1.
            const Pixels lit = RenderCanvas(canvas, 40, 30, 1.0f);
            unsigned brighter = 0;
            for (unsigned y = 0; y < 24; ++y)
                for (unsigned x = 0; x < 32; ++x)
                    brighter += lit.Rgba(x, y)[1] > idle.Rgba(x, y)[1] + 8 ? 1 : 0;
            EXPECT_GT(brighter, 20u);
        }
    }
    }
}
