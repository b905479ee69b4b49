// What boxes record behind and around their content: borders, rounded
// backgrounds, shadows, gradients and background tiles; lines of text with
// decorations and shadows; fitted pictures and inline SVG.

#include "browser/dom/Element.h"
#include "browser/graphics/ImagePainter.h"
#include "browser/layout/FixedTextMeasurer.h"
#include "browser/layout/LayoutBox.h"
#include "browser/media/ShowingCue.h"
#include "browser/paint/PaintPhase.h"
#include "browser/paint/PaintSteps.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/StyledNode.h"
#include "browser/svg/SvgPicture.h"

#include "vyr/graphics/Image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace browser::paint
{
    namespace box_decoration_painting_tests
    {
    namespace
    {
        using layout::BoxKind;
        using layout::LayoutBox;
        using StyleSetUp = std::function<void(style::ComputedStyle&)>;

        // Test fixture that paints a hand-built tree of two boxes and keeps what was recorded. The
        // constructor lays the boxes out by assigning their rectangles, so no layout code runs; a
        // test then sets border widths or pictures on the box, calls Paint once and picks items
        // out with Items. Everything a test sets on the box has to be in place before Paint.
        struct OneBox
        {
            // Owns the styles that the boxes refer to by plain pointer. Declared before root, so
            // it is destroyed after it and no box outlives its style. Each style has its own
            // allocation, which keeps those pointers valid when the array grows.
            core::Array<core::Ptr<style::ComputedStyle>> styles;
            core::Ptr<LayoutBox> root;
            LayoutBox* box = nullptr;
            DisplayList list;

            // Zeroes the style's border widths so that a box starts without borders; the tests
            // give widths through SetBorders, on the box itself. The returned reference stays good
            // for the life of the fixture.
            style::ComputedStyle& NewStyle()
            {
                styles.PushBack(core::MakePtr<style::ComputedStyle>());
                style::ComputedStyle& made = *styles[styles.Count() - 1];
                made.borderTopWidth = made.borderRightWidth = made.borderBottomWidth = made.borderLeftWidth = 0;
                made.display = 1;
                return made;
            }

            // A transparent root holding one box at (10, 10) with the given content size.
            OneBox(float width, float height, const StyleSetUp& setUp, BoxKind kind = BoxKind::BlockContainer)
            {
                root = core::MakePtr<LayoutBox>(BoxKind::BlockContainer, &NewStyle(), false);
                root->content = {0, 0, 400, 400};
                style::ComputedStyle& style = NewStyle();
                // The set-up runs before the box exists, so it can change the style but not the
                // box. Whatever belongs to the box, such as border widths or pictures, is set by
                // the test through the box pointer after construction.
                setUp(style);
                box = root->AppendChild(core::MakePtr<LayoutBox>(kind, &style, false));
                // This is the content rectangle, and borders grow outwards from it: with a 3 px
                // top border the border box starts at y 7. That is why the expectations below
                // subtract the border width from 10.
                box->content = {10, 10, width, height};
            }

            void Paint(const std::function<void(PaintContext&)>& sources = {})
            {
                PaintContext context;
                context.list = &list;
                context.viewportWidth = 400;
                context.viewportHeight = 400;
                // Called after the defaults are filled in, so a caller can add to the context or
                // replace any of them. An empty function is skipped, because calling one throws.
                if (sources)
                    sources(context);
                PaintPass pass;
                PaintDocument(context, *root);
            }

            // Returns pointers into the list's own items, in the order they were recorded. They
            // last as long as the fixture does and as long as nothing more is recorded, so call
            // this after Paint.
            core::Array<const PaintItem*> Items(ItemKind kind) const
            {
                core::Array<const PaintItem*> found;
                for (const PaintItem& item : list.Items())
                    if (item.kind == kind)
                        found.PushBack(&item);
                return found;
            }
        };

        StyleSetUp AllBorders(uint8_t borderStyle, uint32_t colour)
        {
            // Captures by value because the returned function runs after AllBorders has returned.
            // It sets styles and colours but no widths, so nothing of the border has any thickness
            // until SetBorders is called too.
            return [=](style::ComputedStyle& style) {
                style.borderTopStyle = style.borderRightStyle = style.borderBottomStyle = style.borderLeftStyle =
                    borderStyle;
                style.borderTopColor = style.borderRightColor = style.borderBottomColor = style.borderLeftColor =
                    style::ComputedColour::Of(style::Rgba::FromPacked(colour));
            };
        }

        // Sets the used widths on the box, in the order top, right, bottom, left. The style's own
        // border widths stay 0.
        void SetBorders(LayoutBox& box, float top, float right, float bottom, float left)
        {
            box.border = {top, right, bottom, left};
        }

        // Gives all four corners the same pair of radii. Percentages are taken separately for each
        // axis, so equal percentages on a box that is not square give elliptical corners.
        void RoundAll(style::ComputedStyle& style, style::LengthPercentage h, style::LengthPercentage v)
        {
            for (style::CornerRadius* corner : {&style.borderTopLeftRadius, &style.borderTopRightRadius,
                                                &style.borderBottomRightRadius, &style.borderBottomLeftRadius})
            {
                corner->horizontal = h;
                corner->vertical = v;
            }
        }

        // The URL only makes the layer name a picture. The tests put the decoded image on the box
        // through backgroundPictures, so no file of this name is needed.
        style::BackgroundImage PictureLayer(const char* url)
        {
            style::BackgroundImage image;
            image.url = core::String(url);
            return image;
        }

        // Packed colours hold alpha in the top byte and red in the lowest one, so 0xff0000ff is
        // opaque red and 0xffff0000 opaque blue.
        constexpr uint32_t kBlack = 0xff000000u;
        constexpr uint32_t kRed = 0xff0000ffu;
    }

    TEST(BoxDecorationPaintingTests, BorderSideStyles)
    {
        struct Case
        {
            const char* name;
            uint8_t borderStyle;
            uint32_t colour;
            float width;
            // Top-side rectangles as (y offset from the border-box top, height, colour).
            struct Band
            {
                float y;
                float height;
                uint32_t colour;
            } bands[2];
            // How many of the two bands count; an unused one is left zeroed. "double 3" is a line,
            // a 1 px gap and a line, while at 2 px the lines touch and at 1 px a single line is
            // left. "groove 5" splits unevenly into 2 and 3 px, the outer part with red 0xaa,
            // which is 170 or two thirds of 255.
            uint64_t bandCount;
        } cases[] = {
            {"double 3", 5, kBlack, 3, {{0, 1, kBlack}, {2, 1, kBlack}}, 2},
            {"double 2", 5, kBlack, 2, {{0, 1, kBlack}, {1, 1, kBlack}}, 2},
            {"double 1", 5, kBlack, 1, {{0, 1, kBlack}}, 1},
            {"groove 5", 6, 0xff0000ff, 5, {{0, 2, 0xff0000aau}, {2, 3, 0xff0000ffu}}, 2},
            {"inset black", 8, kBlack, 2, {{0, 2, kBlack}}, 1},
        };
        for (const Case& c : cases)
        {
            OneBox one(20, 20, [&](style::ComputedStyle& style) {
                AllBorders(c.borderStyle, c.colour)(style);
                // Only the top side, so that the rectangles are the top's.
                style.borderRightStyle = style.borderBottomStyle = style.borderLeftStyle = 0;
            });
            SetBorders(*one.box, c.width, 0, 0, 0);
            one.Paint();
            const core::Array<const PaintItem*> fills = one.Items(ItemKind::FillRect);
            // Stops the test on a wrong count, since the loop below indexes fills by band.
            ASSERT_EQ(fills.Count(), c.bandCount) << c.name;
            for (uint64_t i = 0; i < c.bandCount; ++i)
            {
                // The border box starts at 10 - width. For "groove 5" that is 5, so its bands are
                // expected at y 5 and y 7.
                EXPECT_EQ(fills[i]->rect.y, 10 - c.width + c.bands[i].y) << c.name << " " << i;
                EXPECT_EQ(fills[i]->rect.height, c.bands[i].height) << c.name << " " << i;
                EXPECT_EQ(fills[i]->colour, c.bands[i].colour) << c.name << " " << i;
            }
        }

        // A black inset border keeps top and left black and lightens bottom and right to (84, 84, 84).
        OneBox inset(20, 20, AllBorders(8, kBlack));
        SetBorders(*inset.box, 2, 2, 2, 2);
        inset.Paint();
        const core::Array<const PaintItem*> sides = inset.Items(ItemKind::Ring);
        // The four sides differ in colour, so they are recorded as one ring with a colour for each
        // side and not as separate rectangles.
        ASSERT_EQ(sides.Count(), 1u);
        // Side colours run top, right, bottom, left, so 0 and 3 are the pair that stays black and
        // 1 and 2 the lightened pair.
        EXPECT_EQ(sides[0]->sideColours[0], kBlack);
        EXPECT_EQ(sides[0]->sideColours[3], kBlack);
        EXPECT_EQ(sides[0]->sideColours[1], 0xff545454u);
        EXPECT_EQ(sides[0]->sideColours[2], 0xff545454u);
    }

    TEST(BoxDecorationPaintingTests, DottedSidesAndRingsOnlyWhereNeeded)
    {
        // A 2 px dotted top 9 px long: dashes 0-2, 4-6 and 8-9.
        OneBox dotted(9, 5, [](style::ComputedStyle& style) { AllBorders(2, kBlack)(style); });
        // With no left or right border the border box is as wide as the content, so the top side
        // runs 9 px from x 10.
        SetBorders(*dotted.box, 2, 0, 0, 0);
        dotted.Paint();
        const core::Array<const PaintItem*> dashes = dotted.Items(ItemKind::FillRect);
        ASSERT_EQ(dashes.Count(), 3u);
        // The dashes are 2 px wide and start every 4 px. The third would cover 8 to 10 and is cut
        // at the end of the side, at 9, which leaves 1 px.
        const float starts[] = {0, 4, 8}, widths[] = {2, 2, 1};
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(dashes[i]->rect.x, 10 + starts[i]);
            EXPECT_EQ(dashes[i]->rect.width, widths[i]);
        }

        // Square sides that share one opaque colour need no mitred joins, so four plain rectangles
        // are enough and no ring may appear.
        OneBox plain(20, 20, AllBorders(4, kBlack));
        SetBorders(*plain.box, 3, 3, 3, 3);
        plain.Paint();
        EXPECT_EQ(plain.Items(ItemKind::FillRect).Count(), 4u);
        EXPECT_EQ(plain.Items(ItemKind::Ring).Count(), 0u);

        // One side of another colour is enough to change the recording: the corners now have to be
        // divided between two colours, so the whole border becomes a single ring and no side is
        // left as a rectangle.
        OneBox oneRed(20, 20, [](style::ComputedStyle& style) {
            AllBorders(4, kBlack)(style);
            style.borderLeftColor = style::ComputedColour::Of(style::Rgba::FromPacked(kRed));
        });
        SetBorders(*oneRed.box, 3, 3, 3, 3);
        oneRed.Paint();
        EXPECT_EQ(oneRed.Items(ItemKind::FillRect).Count(), 0u);
        EXPECT_EQ(oneRed.Items(ItemKind::Ring).Count(), 1u);
    }

    TEST(BoxDecorationPaintingTests, RoundedBackgroundsAndShadows)
    {
        // border-radius: 100% on 200 x 100 scales every corner to 100 x 50.
        OneBox round(200, 100, [](style::ComputedStyle& style) {
            style.backgroundColor = style::Rgba{1, 2, 3, 255};
            RoundAll(style, style::LengthPercentage::Percentage(100), style::LengthPercentage::Percentage(100));
        });
        round.Paint();
        const core::Array<const PaintItem*> fills = round.Items(ItemKind::FillRoundedRect);
        ASSERT_EQ(fills.Count(), 1u);
        for (int corner = 0; corner < 4; ++corner)
        {
            // Each corner takes two entries, horizontal then vertical. 100% asks for 200 x 100 at
            // every corner; two such corners need 400 px along a 200 px side and 200 px along a
            // 100 px side, so everything is halved to 100 x 50.
            EXPECT_FLOAT_EQ(fills[0]->outer.radii[corner * 2], 100);
            EXPECT_FLOAT_EQ(fills[0]->outer.radii[corner * 2 + 1], 50);
        }

        // An opaque rounded border pulls the background in by min(2, width); a translucent one does not.
        struct Case
        {
            // The same width is used on all four sides. Width 4 is capped at an inset of 2, width
            // 1 gives 1, and the half-transparent colour gives 0 because a background pulled in
            // under it would show through as a gap.
            float width;
            uint32_t colour;
            float inset;
        } cases[] = {{4, kBlack, 2}, {1, kBlack, 1}, {4, 0x80000000u, 0}};
        for (const Case& c : cases)
        {
            OneBox box(40, 40, [&](style::ComputedStyle& style) {
                AllBorders(4, c.colour)(style);
                style.backgroundColor = style::Rgba{9, 9, 9, 255};
                RoundAll(style, style::LengthPercentage(10), style::LengthPercentage(10));
            });
            SetBorders(*box.box, c.width, c.width, c.width, c.width);
            box.Paint();
            const core::Array<const PaintItem*> background = box.Items(ItemKind::FillRoundedRect);
            ASSERT_EQ(background.Count(), 1u) << c.width;
            // With these rows the background's left edge lands at 10 - 4 + 2 = 8, at 10 - 1 + 1 =
            // 10 and at 10 - 4 + 0 = 6.
            EXPECT_FLOAT_EQ(background[0]->outer.x, 10 - c.width + c.inset) << c.width << " " << c.colour;
        }

        // A 10 px spread on a 5 px corner grows the radius to 13.75, not 15.
        OneBox shadow(40, 40, [](style::ComputedStyle& style) {
            RoundAll(style, style::LengthPercentage(5), style::LengthPercentage(5));
            style::Shadow outer;
            // The spread is twice the radius, so it is not added in full. The ratio 5 / 10 gives a
            // factor of 1 + (0.5 - 1)^3 = 0.875, and 5 + 10 * 0.875 = 13.75. This keeps nearly
            // square corners from turning very round under a large spread.
            outer.spread = 10;
            outer.blur = 4;
            outer.colour = style::ComputedColour::Of(style::Rgba{0, 0, 0, 255});
            style.boxShadow.PushBack(outer);
        });
        shadow.Paint();
        const core::Array<const PaintItem*> shadows = shadow.Items(ItemKind::BoxShadow);
        ASSERT_EQ(shadows.Count(), 1u);
        EXPECT_FLOAT_EQ(shadows[0]->outer.radii[0], 13.75f);
        // The recorded blur is half the CSS blur radius, the standard deviation a Gaussian blur
        // works with: 4 becomes 2.
        EXPECT_FLOAT_EQ(shadows[0]->blur, 2);
        EXPECT_EQ(shadows[0]->inset, 0);
    }

    TEST(BoxDecorationPaintingTests, GradientAnglesAndStopPositions)
    {
        OneBox box(200, 100, [](style::ComputedStyle& style) {
            style::BackgroundImage image;
            image.hasGradient = 1;
            image.gradient.kind = 0;
            // Setting both sides aims the gradient at a corner. The angle then depends on the
            // shape of the box and is not a fixed 45 degrees: for 200 x 100 it is atan(100 / 200),
            // about 26.565 degrees.
            image.gradient.horizontalSide = 1;
            image.gradient.verticalSide = -1;
            const uint32_t colours[] = {kRed, 0xffff0000u, 0xff00ff00u};
            for (int i = 0; i < 3; ++i)
            {
                style::ColorStop stop;
                stop.rgba = colours[i];
                // Only the middle stop gets a position of its own. The first and the last keep
                // their automatic ones and are expected at the two ends of the gradient line.
                if (i == 1)
                {
                    stop.autoPosition = 0;
                    stop.position = style::LengthPercentage::Percentage(30);
                }
                image.gradient.stops.PushBack(stop);
            }
            style.backgroundImage.PushBack(image);
        });
        box.Paint();
        const core::Array<const PaintItem*> gradients = box.Items(ItemKind::Gradient);
        ASSERT_EQ(gradients.Count(), 1u);
        const PaintItem& gradient = *gradients[0];
        EXPECT_NEAR(gradient.gradientAngle, 26.565f, 0.01f);
        // The length of a CSS gradient line is |width * sin| + |height * cos| of its angle. Here
        // both terms come to about 89.44, so the line is about 178.89 px long and the 30% stop
        // lies near 53.67.
        const float length = float(std::fabs(100 * std::cos(26.565 * 3.14159265358979 / 180)) +
                                   std::fabs(200 * std::sin(26.565 * 3.14159265358979 / 180)));
        ASSERT_EQ(gradient.stops.Count(), 3u);
        // Recorded positions are in pixels along the gradient line, not fractions, so the last one
        // equals the length and not 1.
        EXPECT_EQ(gradient.stops[0].position, 0);
        EXPECT_NEAR(gradient.stops[1].position, 0.3f * length, 0.05f);
        EXPECT_NEAR(gradient.stops[2].position, length, 0.05f);
        EXPECT_EQ(gradient.stops[2].colour, 0xff00ff00u);
        // Legacy sRGB colours interpolate as plain bytes.
        EXPECT_EQ(gradient.interpolateInSpace, 0);

        // "in oklab": the stops carry their Oklab components for the painter.
        OneBox oklab(100, 100, [](style::ComputedStyle& style) {
            style::BackgroundImage image;
            image.hasGradient = 1;
            image.gradient.hasInterpolation = 1;
            image.gradient.colorSpace = 12;
            // Red and white are told apart by their lightness, which is the component checked
            // below. A painter given only the packed bytes would have to convert them itself.
            for (uint32_t colour : {0xff0000ffu, 0xffffffffu})
            {
                style::ColorStop stop;
                stop.rgba = colour;
                image.gradient.stops.PushBack(stop);
            }
            style.backgroundImage.PushBack(image);
        });
        oklab.Paint();
        const core::Array<const PaintItem*> inSpace = oklab.Items(ItemKind::Gradient);
        ASSERT_EQ(inSpace.Count(), 1u);
        EXPECT_EQ(inSpace[0]->interpolateInSpace, 1);
        EXPECT_EQ(inSpace[0]->colourSpace, 12);
        ASSERT_EQ(inSpace[0]->stops.Count(), 2u);
        // Oklab lightness of red is about 0.628, of white 1.
        EXPECT_NEAR(inSpace[0]->stops[0].components[0], 0.628, 0.01);
        EXPECT_NEAR(inSpace[0]->stops[1].components[0], 1.0, 0.01);
        // The packed colour is still recorded next to the components, so asking for a colour space
        // adds to a stop and does not replace its colour.
        EXPECT_EQ(inSpace[0]->stops[1].colour, 0xffffffffu);
    }

    TEST(BoxDecorationPaintingTests, BackgroundTilesSpaceAndRound)
    {
        // Both pictures are declared ahead of the boxes because a box holds only a pointer to its
        // picture and reads it while painting.
        vyr::graphics::Image picture(vyr::graphics::PixelFormat::R8G8B8A8, 20, 20);
        vyr::graphics::Image wide(vyr::graphics::PixelFormat::R8G8B8A8, 40, 20);
        // space with the image 1.5 times narrower than the area: one image at its position.
        {
            OneBox box(30, 20, [](style::ComputedStyle& style) {
                style.backgroundImage.PushBack(PictureLayer("a.png"));
                style.backgroundRepeatX.PushBack(2);
                style.backgroundRepeatY.PushBack(1);
            });
            // Hands over the decoded picture for the one background layer the style names.
            box.box->backgroundPictures.PushBack(&picture);
            box.Paint();
            const core::Array<const PaintItem*> images = box.Items(ItemKind::Image);
            // The 30 px area holds one whole 20 px image, and spacing images out needs at least
            // two, so nothing is repeated along x. A single placement is recorded at the image's
            // own size, with a tile width of 0 to mark that it is not a tile pattern.
            ASSERT_EQ(images.Count(), 1u);
            EXPECT_EQ(images[0]->rect, (PaintRect{10, 10, 20, 20}));
            EXPECT_EQ(images[0]->tileWidth, 0);
        }
        // round on x only with 50px auto keeps the picture's ratio after rounding.
        {
            OneBox box(120, 100, [](style::ComputedStyle& style) {
                style.backgroundImage.PushBack(PictureLayer("b.png"));
                style::BackgroundSize size;
                size.width.kind = 0;
                size.width.value = style::LengthPercentage(50);
                style.backgroundSize.PushBack(size);
                style.backgroundRepeatX.PushBack(3);
                style.backgroundRepeatY.PushBack(0);
            });
            box.box->backgroundPictures.PushBack(&wide);
            box.Paint();
            const core::Array<const PaintItem*> images = box.Items(ItemKind::Image);
            ASSERT_EQ(images.Count(), 1u);
            // 120 / 50 is 2.4, which rounds to 2 tiles of 60 px. The automatic height follows the
            // rounded width through the picture's 40 x 20 ratio: 60 * 20 / 40 = 30. Taken from the
            // 50 px width it would be 25.
            EXPECT_FLOAT_EQ(images[0]->tileWidth, 60);
            EXPECT_FLOAT_EQ(images[0]->tileHeight, 30);
        }
    }

    namespace
    {
        // A block holding one line with one text fragment at (10, 10), 20 high, baseline 26, as wide as
        // the fixed measurer makes the text (half the font size a character); the block and the text share
        // the set-up (decorations come from the block, text shadows from the text).
        struct TextLine
        {
            // The block's style is at 0 and the text's at 1. The boxes and the fragment point at
            // them, so the array is declared first and destroyed last.
            core::Array<core::Ptr<style::ComputedStyle>> styles;
            core::Ptr<LayoutBox> root;
            DisplayList list;

            explicit TextLine(const StyleSetUp& setUp, const char* content = "Text")
            {
                styles.PushBack(core::MakePtr<style::ComputedStyle>());
                // The set-up is applied twice, once to each style, so it has to be repeatable and
                // must not rely on which style it is given.
                setUp(*styles[0]);
                root = core::MakePtr<LayoutBox>(BoxKind::BlockContainer, styles[0].Get(), false);
                root->content = {0, 0, 100, 40};
                styles.PushBack(core::MakePtr<style::ComputedStyle>());
                style::ComputedStyle& textStyle = *styles[1];
                textStyle.display = 2;
                setUp(textStyle);
                LayoutBox* text = root->AppendChild(core::MakePtr<LayoutBox>(BoxKind::Text, &textStyle, false));
                layout::LineBox line;
                line.baseline = 26;
                layout::LineFragment fragment;
                fragment.x = 10;
                fragment.y = 10;
                // Read after the set-up has run, so the width follows the test's font size: "Text"
                // at 16 px is 4 * 0.5 * 16 = 32. The painter is given this width as if layout had
                // measured it.
                fragment.width = float(std::strlen(content)) * 0.5f * textStyle.fontSize;
                fragment.height = 20;
                fragment.baseline = 26;
                fragment.text = core::String(content);
                fragment.box = text;
                // The fragment refers to the block by plain pointer, as it does to the text box
                // and the style; the fixture owns all three.
                fragment.parent = root.Get();
                fragment.style = &textStyle;
                line.fragments.PushBack(fragment);
                root->lines.PushBack(line);
            }

            // Without a measurer the painter has to work from the fragment's own geometry. Pass
            // one where glyph metrics matter, as the ink test does.
            void Paint(layout::TextMeasurer* measurer = nullptr)
            {
                PaintContext context;
                context.list = &list;
                context.measurer = measurer;
                context.viewportWidth = 100;
                context.viewportHeight = 40;
                PaintPass pass;
                PaintDocument(context, *root);
            }
        };
    }

    TEST(BoxDecorationPaintingTests, TextDecorationsAndShadows)
    {
        struct Case
        {
            const char* name;
            uint8_t decorationStyle;
            float thickness; // 0 auto
            float ys[2];
            uint64_t count;
            float height;
        } cases[] = {
            // 16 px auto: floor(1.6) = 1 px at round(1 + 26).
            {"auto", 0, 0, {27, 0}, 1, 1},
            // Double of thickness 2: two 2 px lines at y and y + 4.
            {"double", 1, 2, {27, 31}, 2, 2},
        };
        for (const Case& c : cases)
        {
            TextLine line([&](style::ComputedStyle& style) {
                style.fontSize = 16;
                style.textDecorationLine = 1;
                style.textDecorationStyle = c.decorationStyle;
                // A thickness of 0 leaves the style's default in place, so the first row tests the
                // automatic thickness and not a length of zero.
                if (c.thickness > 0)
                {
                    style.textDecorationThickness.kind = 2;
                    style.textDecorationThickness.value = style::LengthPercentage(c.thickness);
                }
            });
            line.Paint();
            core::Array<const PaintItem*> fills;
            for (const PaintItem& item : line.list.Items())
                if (item.kind == ItemKind::FillRect)
                    fills.PushBack(&item);
            ASSERT_EQ(fills.Count(), c.count) << c.name;
            for (uint64_t i = 0; i < c.count; ++i)
            {
                EXPECT_EQ(fills[i]->rect.y, c.ys[i]) << c.name;
                EXPECT_EQ(fills[i]->rect.height, c.height) << c.name;
                EXPECT_EQ(fills[i]->rect.width, 32) << c.name;
            }
        }

        // Skipping spaces: "all" leaves the spaces between words bare, "start end" trims the ends only;
        // an auto inset pulls both ends in by max(1, round(16 / 16)).
        struct SkipCase
        {
            const char* text;
            uint32_t skip;
            uint8_t insetKind;
            // A character is 8 px wide at 16 px. In "a  b" the a covers 10 to 18 and the b starts
            // at 10 + 3 * 8 = 34. "  ab  " is 48 px long; trimming two spaces at each end leaves
            // 16 px from x 26. The inset row turns 10 to 26 into 11 to 25.
            float pieces[2][2]; // x and width
            uint64_t count;
        } skipCases[] = {
            {"a  b", 4, 0, {{10, 8}, {34, 8}}, 2},
            {"  ab  ", 3, 0, {{26, 16}, {0, 0}}, 1},
            {"  ab  ", 0, 0, {{10, 48}, {0, 0}}, 1},
            {"ab", 3, 1, {{11, 14}, {0, 0}}, 1},
        };
        for (const SkipCase& c : skipCases)
        {
            TextLine line(
                [&](style::ComputedStyle& style) {
                    style.fontSize = 16;
                    style.textDecorationLine = 1;
                    style.textDecorationSkipSpaces = c.skip;
                    style.textDecorationInset.kind = c.insetKind;
                },
                c.text);
            line.Paint();
            core::Array<const PaintItem*> fills;
            for (const PaintItem& item : line.list.Items())
                if (item.kind == ItemKind::FillRect)
                    fills.PushBack(&item);
            ASSERT_EQ(fills.Count(), c.count) << c.text << " " << c.skip;
            for (uint64_t i = 0; i < c.count; ++i)
            {
                EXPECT_FLOAT_EQ(fills[i]->rect.x, c.pieces[i][0]) << c.text << " " << c.skip;
                EXPECT_FLOAT_EQ(fills[i]->rect.width, c.pieces[i][1]) << c.text << " " << c.skip;
            }
        }

        // Shadows come before the text, the last of the list first; a blurred one in its own layer.
        TextLine shadowed([](style::ComputedStyle& style) {
            // The shadows have different x offsets, and these identify the runs afterwards: the
            // text starts at 10, so its shadows start at 11 and 12.
            style::Shadow first;
            first.x = 1;
            first.colour = style::ComputedColour::Of(style::Rgba{1, 0, 0, 255});
            style::Shadow second;
            second.x = 2;
            second.blur = 4;
            second.colour = style::ComputedColour::Of(style::Rgba{2, 0, 0, 255});
            style.textShadow.PushBack(first);
            style.textShadow.PushBack(second);
        });
        shadowed.Paint();
        core::Array<ItemKind> kinds;
        core::Array<float> origins;
        for (const PaintItem& item : shadowed.list.Items())
            if (item.kind != ItemKind::FillRect)
            {
                // Fill rectangles are left out; kinds and origins grow together, so the same index
                // in both means the same item.
                kinds.PushBack(item.kind);
                origins.PushBack(item.textOriginX);
            }
        const ItemKind expected[] = {ItemKind::PushLayer, ItemKind::TextRun, ItemKind::PopLayer, ItemKind::TextRun,
                                     ItemKind::TextRun};
        // The counts must match before the indexed checks: both the loop and the fixed origins
        // below read by position.
        ASSERT_EQ(kinds.Count(), std::size(expected));
        for (uint64_t i = 0; i < kinds.Count(); ++i)
            EXPECT_EQ(kinds[i], expected[i]) << i;
        // Index 1 is the second shadow, inside its layer; 3 is the first shadow, which has no blur
        // and needs no layer; 4 is the text itself, on top of both.
        EXPECT_EQ(origins[1], 12);
        EXPECT_EQ(origins[3], 11);
        EXPECT_EQ(origins[4], 10);
        for (const PaintItem& item : shadowed.list.Items())
        {
            if (item.kind == ItemKind::PushLayer)
            {
                // Halved from the CSS radius of 4, as for box shadows.
                EXPECT_FLOAT_EQ(item.blur, 2);
            }
        }
    }

    namespace
    {
        // The fixed measurer's metrics, with glyphs whose ink reaches 60 px above the baseline, 50
        // below it, 7 left of the origin and 9 past the advance.
        struct TallInkMeasurer : layout::TextMeasurer
        {
            // Every metric except the ink comes from here, so advances and baselines match the
            // fragments that TextLine builds and only the ink reach differs.
            layout::FixedTextMeasurer fixed;

            core::Ptr<layout::TextMeasurer> FontHandle(const core::Array<fonts::MeasurerFace>&) override
            {
                return {};
            }
            void ReleaseFont(layout::TextMeasurer*) override {}
            float TextWidth(core::StringView text, const style::ComputedStyle& style) override
            {
                return fixed.TextWidth(text, style);
            }
            layout::FontMetrics FontMetrics(const style::ComputedStyle& style) override
            {
                return fixed.FontMetrics(style);
            }
            float IdeographAdvance(const style::ComputedStyle& style) override { return fixed.IdeographAdvance(style); }
            bool RasteriseText(core::StringView text, const style::ComputedStyle& style, float scale,
                               layout::TextMask& mask) override
            {
                return fixed.RasteriseText(text, style, scale, mask);
            }
            bool TextInk(core::StringView, const style::ComputedStyle&, layout::TextInkReach& out) override
            {
                // Given as reach above, below, left and right, and the same for any text or style,
                // so the expected bounds do not depend on the word being painted.
                out = {60, 50, 7, 9};
                return true;
            }
        };
    }

    // A text run, and the layer of its blurred shadow, reach as far as the measurer says the glyphs'
    // ink does (line box at y 10 to 30, baseline 26, 16 px font): well past an em of its line box.
    TEST(BoxDecorationPaintingTests, TextRunsAndTheirBlurredShadowsReachAsFarAsTheirInk)
    {
        TextLine line([](style::ComputedStyle& style) {
            style.fontSize = 16;
            style::Shadow shadow;
            shadow.x = 2;
            shadow.y = 3;
            shadow.blur = 4;
            shadow.colour = style::ComputedColour::Of(style::Rgba{2, 0, 0, 255});
            style.textShadow.PushBack(shadow);
        });
        TallInkMeasurer measurer;
        line.Paint(&measurer);
        const PaintItem* layer = nullptr;
        core::Array<const PaintItem*> runs;
        for (const PaintItem& item : line.list.Items())
            if (item.kind == ItemKind::PushLayer)
                layer = &item;
            else if (item.kind == ItemKind::TextRun)
                runs.PushBack(&item);
        ASSERT_NE(layer, nullptr);
        // The shadow's run comes first and the text's second; runY below relies on this order.
        ASSERT_EQ(runs.Count(), 2u);
        // The layer: the ink from 26 - 60 to 26 + 50 and from 10 - 16 (an em) to 10 + 32 + 16, moved
        // by the shadow's offset.
        EXPECT_FLOAT_EQ(layer->rect.y, 26 - 60 + 3);
        EXPECT_FLOAT_EQ(layer->rect.y + layer->rect.height, 26 + 50 + 3);
        EXPECT_FLOAT_EQ(layer->rect.x, 10 - 16 + 2);
        // Baselines of the two runs: the shadow's is moved down by its y offset to 29, the text's
        // stays at 26.
        const float runY[2] = {26 + 3, 26};
        for (uint64_t i = 0; i < 2; ++i)
        {
            const core::Optional<PaintRect> bounds = runs[i]->VisualBounds();
            ASSERT_TRUE(bounds.HasValue());
            // A run's bounds add 1 px around the ink. The shadow's run reaches from -32 to 80 and
            // the text's from -35 to 77.
            EXPECT_FLOAT_EQ(bounds->y, runY[i] - 60 - 1) << i;
            EXPECT_FLOAT_EQ(bounds->y + bounds->height, runY[i] + 50 + 1) << i;
        }
    }

    namespace
    {
        // Blocks and inline boxes built by hand, with lines of text fragments placed on a block.
        struct DecoratedTree
        {
            core::Array<core::Ptr<style::ComputedStyle>> styles;
            core::Ptr<LayoutBox> root;
            DisplayList list;

            // The set-up runs last, so a test can override the font size or display given here. It
            // may be empty, as it is for the text boxes AddLine makes, and is then skipped.
            style::ComputedStyle& NewStyle(uint8_t display, const StyleSetUp& setUp)
            {
                styles.PushBack(core::MakePtr<style::ComputedStyle>());
                style::ComputedStyle& made = *styles[styles.Count() - 1];
                made.borderTopWidth = made.borderRightWidth = made.borderBottomWidth = made.borderLeftWidth = 0;
                made.fontSize = 16;
                made.display = display;
                if (setUp)
                    setUp(made);
                return made;
            }

            explicit DecoratedTree(const StyleSetUp& setUp)
            {
                root = core::MakePtr<LayoutBox>(BoxKind::BlockContainer, &NewStyle(1, setUp), false);
                root->content = {0, 0, 400, 400};
            }

            // The parent owns the new box; the returned pointer is for building further and lasts
            // as long as the tree.
            LayoutBox* Add(LayoutBox* parent, BoxKind kind, uint8_t display, const StyleSetUp& setUp = {})
            {
                return parent->AppendChild(core::MakePtr<LayoutBox>(kind, &NewStyle(display, setUp), false));
            }

            // One line holding one fragment of text inside `inlineParent` (the block itself or an inline box in it).
            void AddLine(LayoutBox* block, LayoutBox* inlineParent, float x, float width, float top)
            {
                // The text box goes under the inline parent while its fragment goes on the block's
                // line. A decoration set on a span is therefore found by climbing from the text
                // box, not from the fragment's parent, which is the block.
                LayoutBox* text = Add(inlineParent, BoxKind::Text, 2);
                layout::LineBox line;
                line.baseline = top + 16;
                layout::LineFragment fragment;
                fragment.x = x;
                fragment.y = top;
                // Taken from the test and not measured. "word" would measure 32 px at this font
                // size, so a test using another width must keep the painter from measuring the
                // words.
                fragment.width = width;
                fragment.height = 20;
                fragment.baseline = top + 16;
                fragment.text = core::String("word");
                fragment.box = text;
                fragment.parent = block;
                fragment.style = text->style;
                line.fragments.PushBack(fragment);
                block->lines.PushBack(line);
            }

            core::Array<const PaintItem*> PaintLinesOf(LayoutBox& block)
            {
                PaintContext context;
                context.list = &list;
                context.viewportWidth = 400;
                context.viewportHeight = 400;
                PaintPass pass;
                // Paints the lines of this one block and not the whole document, so the fills come
                // from text decorations and not from backgrounds or borders elsewhere in the tree.
                PaintLines(context, block);
                core::Array<const PaintItem*> fills;
                for (const PaintItem& item : list.Items())
                    if (item.kind == ItemKind::FillRect)
                        fills.PushBack(&item);
                return fills;
            }
        };

        void Underline(style::ComputedStyle& style)
        {
            style.textDecorationLine = 1;
        }
    }

    // An underline set on a block reaches text in blocks below it, but not past an inline-block, a float,
    // an out-of-flow box or a box whose style stops decorations; an inline button is climbed through.
    TEST(BoxDecorationPaintingTests, DecorationPropagationStops)
    {
        // The boxes only point at their source elements, so both are declared before the cases and
        // outlive every tree.
        dom::Element button("button", dom::HTMLNamespace);
        dom::Element div("div", dom::HTMLNamespace);
        struct Case
        {
            const char* name;
            BoxKind kind;
            uint8_t display;
            const dom::Element* element;
            StyleSetUp setUp;
            // The button rows pair with the others: an atomic inline box stops the underline
            // unless it is a button, and a floated or absolutely positioned button stops it like
            // any other box.
            bool underlined;
        } cases[] = {
            {"block", BoxKind::BlockContainer, 1, &div, {}, true},
            {"inline-block", BoxKind::AtomicInline, 4, &div, {}, false},
            {"float", BoxKind::BlockContainer, 1, &div, [](style::ComputedStyle& s) { s.cssFloat = 1; }, false},
            {"absolute", BoxKind::BlockContainer, 1, &div, [](style::ComputedStyle& s) { s.position = 2; }, false},
            {"fixed", BoxKind::BlockContainer, 1, &div, [](style::ComputedStyle& s) { s.position = 3; }, false},
            {"stop flag", BoxKind::BlockContainer, 1, &div,
             [](style::ComputedStyle& s) { s.textDecorationStop = 1; }, false},
            {"inline button", BoxKind::AtomicInline, 4, &button, {}, true},
            {"inline button, display inline", BoxKind::AtomicInline, 2, &button, {}, true},
            {"floated button", BoxKind::BlockContainer, 1, &button, [](style::ComputedStyle& s) { s.cssFloat = 2; },
             false},
            {"absolute button", BoxKind::AtomicInline, 4, &button,
             [](style::ComputedStyle& s) { s.position = 2; }, false},
        };
        for (const Case& c : cases)
        {
            // The underline is set on the root alone. The box between the root and the text has
            // none of its own, so any fill found has come through that box.
            DecoratedTree tree(Underline);
            LayoutBox* box = tree.Add(tree.root.Get(), c.kind, c.display, c.setUp);
            // The element is what lets the painter tell a button from another atomic inline box;
            // no styled node is needed for that.
            box->SetSource(nullptr, c.element);
            box->content = {10, 10, 200, 20};
            tree.AddLine(box, box, 10, 32, 10);
            const core::Array<const PaintItem*> fills = tree.PaintLinesOf(*box);
            ASSERT_EQ(fills.Count(), c.underlined ? 1u : 0u) << c.name;
            if (c.underlined)
            {
                // The same position as for text directly in the decorated block: one pixel below
                // the baseline of 26.
                EXPECT_EQ(fills[0]->rect.y, 27) << c.name;
                EXPECT_EQ(fills[0]->rect.width, 32) << c.name;
            }
        }

        // A span that stops decorations keeps its own underline but not the block's red line-through.
        for (const bool stops : {false, true})
        {
            DecoratedTree tree([](style::ComputedStyle& s) {
                s.textDecorationLine = 4;
                s.textDecorationColor = style::ComputedColour::Of(style::Rgba::FromPacked(kRed));
            });
            LayoutBox* span = tree.Add(tree.root.Get(), BoxKind::Inline, 2, [&](style::ComputedStyle& s) {
                s.textDecorationLine = 1;
                s.textDecorationStop = stops ? 1 : 0;
            });
            tree.AddLine(tree.root.Get(), span, 10, 32, 10);
            const core::Array<const PaintItem*> fills = tree.PaintLinesOf(*tree.root);
            ASSERT_EQ(fills.Count(), stops ? 1u : 2u) << stops;
            // The span's underline is recorded before the block's line-through, which makes index
            // 0 the underline in both runs. It is black, so the block's red has not leaked into
            // the span's own decoration.
            EXPECT_EQ(fills[0]->rect.y, 27) << stops;
            EXPECT_EQ(fills[0]->colour, kBlack) << stops;
            if (!stops)
            {
                EXPECT_EQ(fills[1]->colour, kRed);
            }
        }
    }

    // Insets over a span wrapped onto two lines (40 px and 20 px of text): by default the start inset goes
    // on the first line and the end inset on the last, percentages of the whole 60 px; when each line is
    // inset, both go on every line, percentages of that line's own length.
    TEST(BoxDecorationPaintingTests, DecorationInsetOverWrappedLines)
    {
        struct Case
        {
            const char* name;
            uint8_t kind;
            float percent;
            uint8_t eachLine;
            // 10% of the whole 60 px is 6: the first line starts at 16 and is 34 wide, the second
            // keeps x 10 and loses 6 at its end. Line by line, 10% is 4 and then 2, taken from
            // both ends: 40 - 8 = 32 and 20 - 4 = 16. The automatic inset is 1 px at this font
            // size, whatever the line's length.
            float lines[2][2]; // x and width
        } cases[] = {
            {"10% over the span", 0, 10, 0, {{16, 34}, {10, 14}}},
            {"10% on each line", 0, 10, 1, {{14, 32}, {12, 16}}},
            {"auto over the span", 1, 0, 0, {{11, 39}, {10, 19}}},
            {"auto on each line", 1, 0, 1, {{11, 38}, {11, 18}}},
        };
        for (const Case& c : cases)
        {
            DecoratedTree tree([&](style::ComputedStyle& s) {
                s.textDecorationLine = 1;
                s.textDecorationInset.kind = c.kind;
                s.textDecorationInset.start = style::LengthPercentage::Percentage(c.percent);
                s.textDecorationInset.end = style::LengthPercentage::Percentage(c.percent);
                s.textDecorationInset.eachLine = c.eachLine;
                s.textDecorationSkipSpaces = 0; // the whole fragment widths, not the measured words
            });
            // Both lines must be on the block before painting, because the painter needs the full
            // 60 px, and which line is last, to place the insets.
            tree.AddLine(tree.root.Get(), tree.root.Get(), 10, 40, 10);
            tree.AddLine(tree.root.Get(), tree.root.Get(), 10, 20, 30);
            const core::Array<const PaintItem*> fills = tree.PaintLinesOf(*tree.root);
            ASSERT_EQ(fills.Count(), 2u) << c.name;
            for (uint64_t i = 0; i < 2; ++i)
            {
                EXPECT_FLOAT_EQ(fills[i]->rect.x, c.lines[i][0]) << c.name << " line " << i;
                EXPECT_FLOAT_EQ(fills[i]->rect.width, c.lines[i][1]) << c.name << " line " << i;
            }
        }
    }

    TEST(BoxDecorationPaintingTests, FittedPicturesAndInlineSVG)
    {
        vyr::graphics::Image small(vyr::graphics::PixelFormat::R8G8B8A8, 20, 10);
        vyr::graphics::Image large(vyr::graphics::PixelFormat::R8G8B8A8, 200, 100);
        struct Case
        {
            const vyr::graphics::Image* picture;
            uint8_t fit;
            // Small picture: 10 + (100 - 20) / 2 = 50 and 10 + (100 - 10) / 2 = 55. Large one
            // contained: scaled by 0.5 to 100 x 50 and centred at y 35. Covering needs the larger
            // of 100 / 200 and 100 / 100, so it stays 200 x 100 and starts at 10 - 50 = -40.
            PaintRect placed;
            uint64_t clips;
        } cases[] = {
            {&small, 4, {50, 55, 20, 10}, 0},  // scale-down smaller: natural size, centred
            {&large, 4, {10, 35, 100, 50}, 0}, // scale-down larger: contain
            {&large, 2, {-40, 10, 200, 100}, 1},   // cover overflows: clipped to the content box
        };
        for (const Case& c : cases)
        {
            OneBox box(100, 100, [&](style::ComputedStyle& style) { style.objectFit = c.fit; });
            box.box->isReplaced = 1;
            box.box->replaced.picture = c.picture;
            box.Paint();
            const core::Array<const PaintItem*> images = box.Items(ItemKind::Image);
            ASSERT_EQ(images.Count(), 1u);
            // The cast makes the message show a number; a uint8_t would be streamed as a
            // character.
            EXPECT_EQ(images[0]->rect, c.placed) << int(c.fit);
            EXPECT_EQ(box.Items(ItemKind::PushClip).Count(), c.clips) << int(c.fit);
        }

        // An outermost svg element is clipped to its content box only when its overflow hides.
        const std::string text = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>";
        // Keep this reference until the painting is done: the box below is given just the plain
        // pointer.
        const svg::PictureRef picture =
            svg::DecodePicture(reinterpret_cast<const uint8_t*>(text.data()), text.size(), {10, 10});
        ASSERT_NE(picture.Get(), nullptr);
        dom::Element element("svg", dom::SVGNamespace);
        // Zero is the overflow that does not hide. Both values are written as uint8_t so that the
        // braced list has a single element type.
        for (uint8_t overflow : {uint8_t(0), uint8_t(1)})
        {
            OneBox box(30, 30, [&](style::ComputedStyle& style) { style.overflowX = style.overflowY = overflow; });
            box.box->SetSource(nullptr, &element);
            box.box->isReplaced = 1;
            box.box->replaced.svgPicture = picture.Get();
            box.Paint();
            const core::Array<const PaintItem*> items = box.Items(ItemKind::SVGPicture);
            ASSERT_EQ(items.Count(), 1u);
            // The picture is decoded at 10 x 10 but placed over the whole 30 x 30 content box.
            EXPECT_EQ(items[0]->rect, (PaintRect{10, 10, 30, 30}));
            EXPECT_EQ(items[0]->rasterCache, 0);
            // Looks through all the clips for one equal to the content box, so other clips
            // recorded with it do not disturb the check.
            bool clippedToContent = false;
            for (const PaintItem* clip : box.Items(ItemKind::PushClip))
                clippedToContent = clippedToContent || clip->rect == PaintRect{10, 10, 30, 30};
            EXPECT_EQ(clippedToContent, overflow != 0);
            if (overflow == 0)
            {
                // Stricter than the check above: with visible overflow there must be no clip of
                // any size.
                EXPECT_EQ(box.Items(ItemKind::PushClip).Count(), 0u);
            }
        }
    }
    }
}

namespace browser::paint
{
    namespace box_decoration_painting_tests
    {
    namespace
    {
        // Cue source that answers for one element, compared by address, and gives null for every
        // other. It returns a pointer to its own array, so it has to outlive the paint call.
        struct OneElementCues : CueSource
        {
            const dom::Element* element = nullptr;
            core::Array<media::ShowingCue> cues;

            const core::Array<media::ShowingCue>* ShowingCues(const dom::Element& asked) override
            {
                return &asked == element ? &cues : nullptr;
            }
        };
    }

    // Cues over a video frame 400 px high (content box at 10, 10): at 5% of the height unless the ::cue
    // style sizes them, each line on the cue background, an underlined run with its line below it, all
    // clipped to the content box; nothing without cues, a measurer, a ::cue style or a media element.
    TEST(BoxDecorationPaintingTests, MediaCuesOverAVideoFrame)
    {
        vyr::graphics::Image frame(vyr::graphics::PixelFormat::R8G8B8A8, 16, 9);
        dom::Element video("video", dom::HTMLNamespace);
        dom::Element image("img", dom::HTMLNamespace);
        layout::FixedTextMeasurer measurer;
        struct Case
        {
            const char* name;
            const dom::Element* element;
            const char* text;
            // At 16 the cue style is no different from the element, which counts as not sized, and
            // the text falls back to 5% of 400 = 20. At 30 it differs and is used as it is.
            float cueFontSize; // the element's own is 16
            uint32_t background;
            bool withMeasurer;
            bool withCueStyle;
            float runFontSize; // 0: nothing recorded
            // Two fills are the cue background and the underline; a fully transparent background
            // records none.
            uint64_t fills;
        } cases[] = {
            {"default size", &video, "Hello", 16, 0, true, true, 20, 0},
            {"own size", &video, "Hello", 30, 0, true, true, 30, 0},
            {"background and underline", &video, "<u>Hi</u>", 16, 0x80000000u, true, true, 20, 2},
            {"no measurer", &video, "Hello", 16, 0, false, true, 0, 0},
            {"no ::cue style", &video, "Hello", 16, 0, true, false, 0, 0},
            {"not a media element", &image, "Hello", 16, 0, true, true, 0, 0},
        };
        for (const Case& c : cases)
        {
            // The set-up is empty, so the element keeps its initial font size, the value the 16 in
            // the table is compared with.
            OneBox box(600, 400, [](style::ComputedStyle&) {});
            core::Ptr<style::StyledNode> styled = style::StyledNode::Create(nullptr);
            if (c.withCueStyle)
            {
                // Creates the ::cue style node. Without this step the node has no cue style at
                // all, which is what the "no ::cue style" row needs.
                styled->MutableRare().cue = style::StyledNode::Create(nullptr);
                styled->rare->cue->style.Mutable().fontSize = c.cueFontSize;
                styled->rare->cue->style.Mutable().color = style::Rgba{250, 250, 250, 255};
                styled->rare->cue->style.Mutable().backgroundColor = style::Rgba::FromPacked(c.background);
            }
            box.box->SetSource(styled.Get(), c.element);
            box.box->isReplaced = 1;
            box.box->replaced.picture = &frame;
            OneElementCues cues;
            // The source answers for whichever element the row uses, the img included. In that row
            // cues are on offer, so the missing text shows that the painter checks the kind of
            // element itself.
            cues.element = c.element;
            media::ShowingCue cue;
            cue.nodes = WebVTTParser::ParseCueText(core::StringView(c.text), "");
            cues.cues.PushBack(cue);
            // Runs inside Paint after the defaults are set. The cue source and the measurer live
            // in this loop body and are still alive while the document is painted.
            box.Paint([&](PaintContext& context) {
                context.cues = &cues;
                context.measurer = c.withMeasurer ? &measurer : nullptr;
            });
            const core::Array<const PaintItem*> runs = box.Items(ItemKind::TextRun);
            const core::Array<const PaintItem*> fills = box.Items(ItemKind::FillRect);
            if (c.runFontSize == 0)
            {
                EXPECT_EQ(runs.Count(), 0u) << c.name;
                // The remaining checks read the first run, which does not exist in these rows.
                continue;
            }
            ASSERT_EQ(runs.Count(), 1u) << c.name;
            EXPECT_EQ(runs[0]->fontSize, c.runFontSize) << c.name;
            EXPECT_EQ(runs[0]->colour, (style::Rgba{250, 250, 250, 255}.Packed())) << c.name;
            bool clipped = false;
            // The frame may bring clips of its own, so it is enough that one of them matches the
            // 600 x 400 content box.
            for (const PaintItem* clip : box.Items(ItemKind::PushClip))
                clipped = clipped || clip->rect == PaintRect{10, 10, 600, 400};
            EXPECT_TRUE(clipped) << c.name;
            ASSERT_EQ(fills.Count(), c.fills) << c.name;
            if (c.fills == 2)
            {
                EXPECT_EQ(fills[0]->colour, 0x80000000u);
                // The background comes first and the underline second, measured from the run's own
                // origin: 2 px below the baseline, and 20 / 14, about 1.43 px, thick. The minimum
                // of 1 px would matter only for fonts under 14 px.
                EXPECT_FLOAT_EQ(fills[1]->rect.y, runs[0]->textOriginY + 2);
                EXPECT_FLOAT_EQ(fills[1]->rect.height, std::fmax(1.0f, 20.0f / 14));
                EXPECT_FLOAT_EQ(fills[1]->rect.x, runs[0]->textOriginX);
            }
        }
    }

    TEST(BoxDecorationPaintingTests, BorderImagesRecordOneItemPerRegion)
    {
        // 30 x 30: the middle third of each row red, the outer thirds blue.
        vyr::graphics::Image picture(vyr::graphics::PixelFormat::R8G8B8A8, 30, 30);
        for (unsigned y = 0; y < 30; ++y)
            for (unsigned x = 0; x < 30; ++x)
            {
                // Different colours in neighbouring slices make a wrong source rectangle visible:
                // sampling past the middle third would bring blue into the red edge.
                const uint32_t pixel = x >= 10 && x < 20 ? 0xff0000ffu : 0xffff0000u;
                std::memcpy(picture.Row(y) + x * 4, &pixel, 4);
            }
        OneBox box(40, 40, [](style::ComputedStyle& style) {
            // Slices of 10 cut the 30 x 30 picture into nine 10 x 10 pieces, which match the 10 px
            // borders set below, so no piece is scaled.
            style.borderImage.source = core::String("frame.png");
            for (int side = 0; side < 4; ++side)
                style.borderImage.slice[side] = style::LengthPercentage(10);
            style.borderImage.repeatHorizontal = 1;
            style.borderImage.repeatVertical = 1;
        });
        SetBorders(*box.box, 10, 10, 10, 10);
        // As with backgrounds, the decoded picture is given to the box directly, and the name in
        // the style only says that there is one.
        box.box->borderImagePicture = &picture;
        box.Paint();
        // Eight regions however many tiles each holds (the middle is not filled).
        const core::Array<const PaintItem*> images = box.Items(ItemKind::Image);
        ASSERT_EQ(images.Count(), 8u);
        // Index 1 is the top edge, between the two top corners. The border box spans 0 to 60, so
        // this edge runs from x 10 to 50.
        const PaintItem& top = *images[1];
        EXPECT_EQ(top.tiled, 1);
        EXPECT_EQ(top.rect, (PaintRect{10, 0, 40, 10}));
        EXPECT_FLOAT_EQ(top.tileWidth, 10);
        // Repeated tiles are centred: the first starts half a tile before the edge.
        EXPECT_FLOAT_EQ(top.tileOriginX, 5);
        EXPECT_EQ(top.sourceRect, (PaintRect{10, 0, 10, 10}));

        // The painter tiles only the slice: the whole top edge is the red middle third.
        vyr::graphics::Image target(vyr::graphics::PixelFormat::R8G8B8A8, 64, 64);
        // Cleared first so that a pixel the painter misses stays transparent black and fails the
        // comparisons below.
        std::memset(target.Pixels(), 0, target.ByteCount());
        graphics::ImagePainter painter(nullptr, nullptr);
        painter.Paint(box.list, target, 0, 0, nullptr);
        // Covers the full width of the top edge at y 5, halfway down the border, including the
        // half tiles at both ends.
        for (unsigned x = 10; x < 50; ++x)
        {
            uint32_t pixel;
            std::memcpy(&pixel, target.Row(5) + x * 4, 4);
            EXPECT_EQ(pixel, 0xff0000ffu) << x;
        }
        // The pixel at (5, 5) lies in the top left corner region, which is filled from the
        // picture's blue corner slice.
        uint32_t corner;
        std::memcpy(&corner, target.Row(5) + 5 * 4, 4);
        EXPECT_EQ(corner, 0xffff0000u);
    }
    }
}
