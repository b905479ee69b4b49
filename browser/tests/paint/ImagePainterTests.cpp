/*
 * Builds short display lists, paints them with an ImagePainter into R8G8B8A8 images and checks
 * chosen pixels, or whole buffers against a second painting. Most tests go through a canvas type
 * that owns both image and painter, so painting twice on one canvas lets the painter reuse what it
 * kept, while a new canvas has a painter without a past. The cache and snapshot tests rest on
 * that: a painter with history must give the bytes of a fresh one. Painted values are
 * premultiplied, with alpha in the top byte and red in the lowest. A canvas starts transparent
 * unless a test gives it a colour, so 0 means that nothing was drawn.
 */
#include "browser/graphics/ImagePainter.h"

#include "core/Exception.h"
#include "vyr/graphics/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <vector>

namespace browser::graphics
{
    namespace image_painter_tests
    {
    namespace
    {
        using paint::DisplayList;
        using paint::ItemKind;
        using paint::PaintItem;
        using paint::PaintRect;
        using paint::RoundedRect;

        // Stored low byte first, 0xff0000ff becomes the bytes ff 00 00 ff, which R8G8B8A8 reads as
        // full red and full alpha. A target with another channel order would need other constants.
        constexpr uint32_t opaqueRed = 0xff0000ff;
        constexpr uint32_t opaqueBlue = 0xffff0000;
        constexpr uint32_t opaqueWhite = 0xffffffff;

        // Painting does not clear the image: a second Paint blends over the first. A test that
        // compares repaints of translucent content has to reset the pixels in between.
        struct Canvas
        {
            // The fill is a stored pixel value, so a translucent one would have to be given
            // premultiplied.
            explicit Canvas(unsigned width, unsigned height, uint32_t fill = 0)
                : image(vyr::graphics::PixelFormat::R8G8B8A8, width, height)
            {
                // The default 0 is written out as well, so no expectation depends on what a new
                // Image holds. Going through Row for each line avoids assuming that lines follow
                // each other without padding.
                for (unsigned y = 0; y < height; ++y)
                    for (unsigned x = 0; x < width; ++x)
                        std::memcpy(image.Row(y) + x * 4, &fill, 4);
            }

            // Reads the four bytes back the way the constructor wrote them, so results compare
            // directly with the colour constants. There is no range check: x and y must lie inside
            // the image.
            uint32_t At(unsigned x, unsigned y) const
            {
                uint32_t pixel;
                std::memcpy(&pixel, image.Row(y) + x * 4, 4);
                return pixel;
            }

            // A null update paints the whole target; otherwise only the given rectangle, in target
            // pixels, may change.
            void Paint(const DisplayList& list, float scrollX = 0, float scrollY = 0, const UpdateRect* update = nullptr)
            {
                painter.Paint(list, image, scrollX, scrollY, update);
            }

            // Open to the tests, which reset its bytes between paintings and compare whole
            // buffers.
            vyr::graphics::Image image;
            // Lives as long as the canvas, so whatever it keeps between paintings stays available
            // to the next Paint on the same canvas.
            ImagePainter painter{nullptr, nullptr};
        };

        // Gives all corners the same circular radius; 0 makes a plain rectangle in the rounded
        // type. Tests that need uneven corners overwrite the radii afterwards.
        RoundedRect Rounded(float x, float y, float w, float h, float radius)
        {
            RoundedRect shape;
            shape.x = x;
            shape.y = y;
            shape.width = w;
            shape.height = h;
            for (float& r : shape.radii)
                r = radius;
            return shape;
        }

        // For items with fields that the list's own methods do not offer, and for closing brackets
        // without an opening one. Fields other than the kind keep their defaults, so the caller
        // sets what the kind needs before AppendRaw.
        PaintItem Item(ItemKind kind)
        {
            PaintItem item;
            item.kind = kind;
            return item;
        }
    }

    // Edges are rounded to whole pixels after the scroll offset is taken off. From 0.4 to 10.6
    // gives 0 to 11, so column 10 is the last; scrolled by 3 the edges are -2.6 and 7.6, which
    // round to -3 and 8, so columns 0 to 7 remain on the target.
    TEST(ImagePainterTests, FillRectSnapsClipsAndScrolls)
    {
        struct Case
        {
            const char* name;
            float scrollX;
            bool fixed;
            bool clipFar;
            int firstColumn; // -1: nothing drawn
            int lastColumn;
        };
        const Case cases[] = {
            {"snapped edges 0.4 to 10.6 cover columns 0 to 10", 0, false, false, 0, 10},
            {"scrolled by 3", 3, false, false, 0, 7},
            {"fixed items ignore the scroll offset", 3, true, false, 0, 10},
            {"a clip outside the current clip draws nothing", 0, false, true, -1, -1},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            DisplayList list;
            // Larger than the 16 x 2 canvas, so this clip alone cuts nothing. The second one
            // starts at column 20 and shares no pixel with it, which leaves an empty clip.
            list.PushClip({0, 0, 16, 4});
            if (c.clipFar)
                list.PushClip({20, 0, 5, 5});
            // Built by hand because the fixed flag has to be set before the item is moved into the
            // list.
            PaintItem fill = Item(ItemKind::FillRect);
            fill.rect = {0.4f, 0, 10.2f, 1};
            fill.colour = opaqueRed;
            fill.fixed = c.fixed;
            list.AppendRaw(static_cast<PaintItem&&>(fill));
            Canvas canvas(16, 2);
            canvas.Paint(list, c.scrollX, 0);
            for (int x = 0; x < 16; ++x)
            {
                const bool drawn = c.firstColumn >= 0 && x >= c.firstColumn && x <= c.lastColumn;
                EXPECT_EQ(canvas.At(unsigned(x), 0), drawn ? opaqueRed : 0u) << "column " << x;
                // The fill is one pixel high, so any colour in row 1 would mean that its bottom
                // edge was rounded too far.
                EXPECT_EQ(canvas.At(unsigned(x), 1), 0u);
            }
        }
    }

    // An update rectangle may reach past the target, or miss it altogether, and must be cut to it
    // before any row is addressed.
    TEST(ImagePainterTests, UpdateRectangleIsClamped)
    {
        DisplayList list;
        list.FillRect({0, 0, 8, 8}, opaqueRed);
        // Given as x, y, width and height: columns -4 to 1 and rows 6 to 15, cut to columns 0 to 1
        // and rows 6 to 7. The four checks lie just inside and just outside that remainder.
        const UpdateRect partial{-4, 6, 6, 10};
        Canvas canvas(8, 8);
        canvas.Paint(list, 0, 0, &partial);
        EXPECT_EQ(canvas.At(0, 6), opaqueRed);
        EXPECT_EQ(canvas.At(1, 7), opaqueRed);
        EXPECT_EQ(canvas.At(2, 7), 0u);
        EXPECT_EQ(canvas.At(0, 5), 0u);
        // Nothing remains of this one after clamping, so the paint must leave the canvas as it
        // was.
        const UpdateRect outside{20, 20, 5, 5};
        Canvas untouched(8, 8);
        untouched.Paint(list, 0, 0, &outside);
        EXPECT_EQ(untouched.At(3, 3), 0u);
        // An empty list leaves the backdrop alone, which shows that the painter itself does not
        // clear its target.
        Canvas empty(8, 8, opaqueBlue);
        empty.Paint(DisplayList());
        EXPECT_EQ(empty.At(3, 3), opaqueBlue);
    }

    // With both colours opaque, alpha stays 255 and each channel shows the blend formula without
    // any weighting. The rounding is part of the expectation: for red in mode 2, 155 x 205 / 255
    // is 124.6, cut to 124, and 255 - 124 is 131.
    TEST(ImagePainterTests, BlendModesOfSolidFills)
    {
        // Colour (100, 150, 200) over a backdrop (50, 100, 250), both opaque.
        const uint32_t backdrop = 0xfffa6432;
        // Read from the low byte up: 0x64 is red 100, 0x96 is green 150 and 0xc8 is blue 200.
        const uint32_t colour = 0xffc89664;
        struct Case
        {
            uint8_t mode;
            uint32_t expected;
        };
        const Case cases[] = {
            {0, colour},
            {1, 0xffc43a13},  // c x p / 255: 19, 58, 196 (truncated)
            {2, 0xfffec083},  // 255 - (255 - c)(255 - p) / 255: 131, 192, 254
            {3, 0xffc86432},  // min
            {4, 0xfffa9664},  // max
            {10, 0xff323232}, // difference
        };
        for (const Case& c : cases)
        {
            DisplayList list;
            list.FillRect({0, 0, 1, 1}, colour, c.mode);
            Canvas canvas(1, 1, backdrop);
            canvas.Paint(list);
            EXPECT_EQ(canvas.At(0, 0), c.expected) << "mode " << int(c.mode);
        }
        // A translucent colour over nothing: premultiplied.
        DisplayList list;
        // The list takes the colour unpremultiplied, red 255 at alpha 128, while the target holds
        // red times alpha: 255 x 128 / 255 = 128, hence 0x80 in both bytes.
        list.FillRect({0, 0, 1, 1}, 0x800000ff);
        Canvas canvas(1, 1);
        canvas.Paint(list);
        EXPECT_EQ(canvas.At(0, 0), 0x80000080u);
    }

    // Brackets need not balance. Closing ones without a partner must leave the painter's state
    // usable for the real layer that follows, and a layer still open at the end must not lose its
    // content.
    TEST(ImagePainterTests, LayersWithOpacityAndUnbalancedBrackets)
    {
        struct Case
        {
            const char* name;
            bool closeLayer;
            uint32_t expected;
        };
        const Case cases[] = {
            {"opacity 0.5 over red gives premultiplied (128, 0, 0, 128)", true, 0x80000080},
            {"a layer left open is composited after the walk", false, 0x80000080},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            DisplayList list;
            // Four kinds of closing bracket come first, while nothing is open. If one of them
            // removed the base state, the layer and fill after it would have nothing to draw into.
            list.PopLayer(); // without a push: nothing
            list.PopClip();
            list.AppendRaw(Item(ItemKind::PopMask));
            list.AppendRaw(Item(ItemKind::PopTransform));
            list.PushLayer(0.5f);
            list.FillRect({0, 0, 4, 4}, opaqueRed);
            if (c.closeLayer)
                list.PopLayer();
            Canvas canvas(6, 6);
            canvas.Paint(list);
            // Half of 255 is 127.5, rounded to 128, for both red and alpha. The second check lies
            // outside the 4 x 4 fill and shows that the layer adds nothing where it is empty.
            EXPECT_EQ(canvas.At(2, 2), c.expected);
            EXPECT_EQ(canvas.At(5, 5), 0u);
        }
    }

    // Covers three clip shapes: rounded, rounded with a stray bracket inside, and one with a hole.
    // The corner value from the first painting is the reference for the second.
    TEST(ImagePainterTests, RoundedClipsAndInnerClips)
    {
        DisplayList list;
        list.PushRoundedClip(Rounded(0, 0, 100, 100, 10));
        list.FillRect({0, 0, 100, 100}, opaqueRed);
        list.PopClip();
        Canvas canvas(100, 100);
        canvas.Paint(list);
        // The centre of pixel (0, 0) is about 13.4 from the corner circle's centre at (10, 10),
        // well past the radius of 10. Pixel (5, 5) is about 6.4 away, so it must be fully covered.
        const uint32_t corner = canvas.At(0, 0);
        EXPECT_LT(corner >> 24, 255u);
        EXPECT_EQ(canvas.At(50, 50), opaqueRed);
        EXPECT_EQ(canvas.At(0, 50), opaqueRed);
        EXPECT_EQ(canvas.At(5, 5), opaqueRed);

        // A pop-layer while a rounded clip layer is on top does nothing: the clip still rounds the fill.
        DisplayList stray;
        stray.PushRoundedClip(Rounded(0, 0, 100, 100, 10));
        // The kind of bracket matters, not just the depth. If this closed the clip's layer, the
        // fill would no longer be rounded and the corner pixel would come out opaque.
        stray.PopLayer();
        stray.FillRect({0, 0, 100, 100}, opaqueRed);
        stray.PopClip();
        Canvas strayCanvas(100, 100);
        strayCanvas.Paint(stray);
        EXPECT_EQ(strayCanvas.At(0, 0), corner);
        EXPECT_EQ(strayCanvas.At(50, 50), opaqueRed);

        // An inner clip equal to the outer one leaves no ring at all.
        DisplayList ring;
        // A clip with an inner shape keeps only what lies between outer and inner. The plain rect
        // and the outer shape both admit the full 20 x 20 area, so only the equal inner shape can
        // remove the fill.
        PaintItem clip = Item(ItemKind::PushClip);
        clip.rect = {0, 0, 20, 20};
        clip.outer = Rounded(0, 0, 20, 20, 0);
        clip.inner = Rounded(0, 0, 20, 20, 0);
        ring.AppendRaw(static_cast<PaintItem&&>(clip));
        ring.FillRect({0, 0, 20, 20}, opaqueRed);
        ring.PopClip();
        Canvas holed(20, 20);
        holed.Paint(ring);
        // Every third row and column is enough to meet the edges at 0 and the middle of the area.
        for (unsigned y = 0; y < 20; y += 3)
            for (unsigned x = 0; x < 20; x += 3)
                EXPECT_EQ(holed.At(x, y), 0u);
    }

    // The brackets must come in this order: clip, clipped content, the content's items, mask, the
    // mask's items, pop mask, pop clip. The content is then kept in proportion to the alpha drawn
    // between the two mask brackets.
    TEST(ImagePainterTests, MaskMultipliesContentByItsAlpha)
    {
        struct Case
        {
            const char* name;
            uint32_t maskColour; // 0: the mask draws nothing
            uint32_t expected;
        };
        const Case cases[] = {
            {"an empty mask removes the content", 0, 0},
            {"an opaque mask keeps it", opaqueWhite, opaqueRed},
            {"a half mask halves it", 0x80ffffff, 0x80000080},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            DisplayList list;
            list.PushClip({0, 0, 4, 4});
            list.AppendRaw(Item(ItemKind::PushClippedContent));
            list.FillRect({0, 0, 4, 4}, opaqueRed);
            list.AppendRaw(Item(ItemKind::PushMask));
            // With nothing drawn, the mask has alpha 0 throughout. When drawn, it covers only
            // columns 0 and 1, so column 3 has content but no mask and must disappear in each
            // case.
            if (c.maskColour != 0)
                list.FillRect({0, 0, 2, 4}, c.maskColour);
            list.AppendRaw(Item(ItemKind::PopMask));
            list.PopClip();
            Canvas canvas(6, 4);
            canvas.Paint(list);
            // For the half mask, opaque red is scaled by 128 / 255 in its alpha and red bytes
            // alike, giving 0x80000080. The mask's white does not show: only its alpha counts.
            EXPECT_EQ(canvas.At(1, 1), c.expected);
            EXPECT_EQ(canvas.At(3, 1), 0u); // outside the mask's drawing
            EXPECT_EQ(canvas.At(5, 1), 0u); // outside the clip
        }
    }

    // A rounded fill without radii must take the same pixel snapping as a plain one, not
    // anti-aliased edges. Otherwise boxes would change their outline as soon as a radius became 0.
    TEST(ImagePainterTests, RoundedRectFillsMatchRectanglesWithoutRadii)
    {
        DisplayList rounded;
        // Fractional edges and a translucent colour over a coloured backdrop make a difference in
        // snapping, in coverage or in blending visible in the bytes.
        rounded.FillRoundedRect(Rounded(1.3f, 2.6f, 7.4f, 5.1f, 0), 0x80ff8000);
        DisplayList plain;
        plain.FillRect({1.3f, 2.6f, 7.4f, 5.1f}, 0x80ff8000);
        Canvas a(12, 12, 0xff204060);
        Canvas b(12, 12, 0xff204060);
        a.Paint(rounded);
        b.Paint(plain);
        EXPECT_EQ(std::memcmp(a.image.Pixels(), b.image.Pixels(), a.image.ByteCount()), 0);

        DisplayList circle;
        // Radius 10 on a 20 x 20 box is a full circle around (10, 10). It touches the box at the
        // middle of each side, so (10, 0) is filled although (0, 0) is empty.
        circle.FillRoundedRect(Rounded(0, 0, 20, 20, 10), opaqueRed);
        Canvas c(20, 20);
        c.Paint(circle);
        EXPECT_EQ(c.At(0, 0), 0u);
        EXPECT_EQ(c.At(10, 10), opaqueRed);
        EXPECT_EQ(c.At(10, 0), opaqueRed);
        // The outline crosses this pixel: its corner (2, 3) is about 10.6 from the centre and its
        // corner (3, 4) about 9.2, so the coverage must lie strictly between none and full.
        const uint32_t edge = c.At(2, 3) >> 24;
        EXPECT_GT(edge, 0u);
        EXPECT_LT(edge, 255u);
    }

    // The side colours are given in the order top, right, bottom, left. The inner shape starts at
    // 4 and is 12 wide, which leaves a band of 4 pixels on each side.
    TEST(ImagePainterTests, RingSidesAndCorners)
    {
        const uint32_t sides[4] = {opaqueRed, 0xff00ff00, 0xff00ffff, opaqueBlue};
        DisplayList list;
        list.Ring(Rounded(0, 0, 20, 20, 0), Rounded(4, 4, 12, 12, 0), sides);
        Canvas canvas(20, 20);
        canvas.Paint(list);
        EXPECT_EQ(canvas.At(10, 1), opaqueRed);
        EXPECT_EQ(canvas.At(18, 10), 0xff00ff00u);
        EXPECT_EQ(canvas.At(10, 18), 0xff00ffffu);
        EXPECT_EQ(canvas.At(1, 10), opaqueBlue);
        EXPECT_EQ(canvas.At(10, 10), 0u); // the hole
        // On the square corner's diagonal red and blue mix in sixteenths.
        const uint32_t diagonal = canvas.At(2, 2);
        // The two sides share this pixel but together must cover it fully, or the backdrop would
        // show as a seam along the corner.
        EXPECT_EQ(diagonal >> 24, 255u);
        EXPECT_GT(diagonal & 255, 0u);
        EXPECT_GT((diagonal >> 16) & 255, 0u);
        // With 10 of 16 samples for one colour and 6 for the other, the channels are 159 and 96.
        // They add up to 255, and 255 % 16 is 15; a sample lost or counted twice would break this.
        EXPECT_EQ(((diagonal & 255) + ((diagonal >> 16) & 255)) % 16, 15u); // 255 / 16 steps, rounded

        // No hole: four triangles meeting at the centre.
        DisplayList full;
        // The inner shape has no size and sits at the centre (10, 10), so each side reaches
        // inwards to that point as a triangle.
        full.Ring(Rounded(0, 0, 20, 20, 0), Rounded(10, 10, 0, 0, 0), sides);
        Canvas filled(20, 20);
        filled.Paint(full);
        EXPECT_EQ(filled.At(10, 4), opaqueRed);
        EXPECT_EQ(filled.At(4, 10), opaqueBlue);
        EXPECT_EQ(filled.At(10, 15), 0xff00ffffu);
    }

    TEST(ImagePainterTests, KeptCornerMasksPaintWhatFreshOnesDo)
    {
        // Rounded boxes and rings at fractional places with round, elliptic and overlapping
        // corners, painted by a painter that kept their corners' masks from earlier paints (a
        // repaint, a damage rectangle, a list where half the boxes moved so their masks were
        // dropped and made again) must give the bytes of a painter that never painted.
        auto makeList = [](float shift) {
            // The generator restarts from the same seed in each call, so two lists differ only by
            // the shift. That makes the kept and the fresh painting comparable, and failures
            // repeatable.
            DisplayList list;
            uint32_t seed = 5;
            // Steps a linear congruential generator, whose unsigned overflow wraps by definition,
            // and uses its bits 8 to 23 for a value from 0 up to but not including scale. The
            // first step from seed 5 gives 57272 / 65536, about 0.874, so the first x is about
            // 87.4.
            auto next = [&seed](float scale) {
                seed = seed * 1103515245u + 12345u;
                return float((seed >> 8) & 0xFFFF) / 65536.0f * scale;
            };
            for (int i = 0; i < 60; ++i)
            {
                // Only even boxes take the shift, so the odd ones keep their place between the two
                // lists. The largest right edge is below 100 + 3.25 + 34 and the largest bottom
                // edge below 70 + 34, so each box fits the 140 x 110 canvas. The order of these
                // calls fixes the sequence.
                const float x = next(100) + (i % 2 == 0 ? shift : 0), y = next(70);
                const float w = next(30) + 4, h = next(30) + 4;
                RoundedRect outer = Rounded(x, y, w, h, 0);
                // The radii are drawn one by one, which makes corners elliptic. For each third box
                // they go up to 30 while its sides may be as short as 4, so corners can overlap
                // and have to be fitted to the box.
                for (float& radius : outer.radii)
                    radius = next(i % 3 == 0 ? 30 : 8);
                // Even boxes are fills and odd ones are rings, so the shifted list moves the fills
                // while the rings stay put. The colour reuses the current seed without advancing
                // it.
                if (i % 2 == 0)
                    list.FillRoundedRect(outer, 0x80000000u | (seed & 0xFFFFFF));
                else
                {
                    const uint32_t sides[4] = {0xc00000ffu, 0xa000ff00u, 0x80ff0000u, 0xffffff00u};
                    // The bands differ in width: 2.5 on the left, 4.25 - 2.5 = 1.75 on the right,
                    // and 1.75 at top and bottom. The fractions put inner and outer corners at
                    // different places within their pixels.
                    RoundedRect inner = Rounded(x + 2.5f, y + 1.75f, w - 4.25f, h - 3.5f, 0);
                    for (int r = 0; r < 8; ++r)
                        inner.radii[r] = std::max(outer.radii[r] - 2, 0.0f);
                    list.Ring(outer, inner, sides);
                }
            }
            return list;
        };
        // Gives the reference bytes: a new canvas per call means a painter that has kept nothing.
        auto fresh = [](const DisplayList& list, const UpdateRect* update) {
            Canvas canvas(140, 110, opaqueWhite);
            canvas.Paint(list, 0, 0, update);
            return std::vector<uint8_t>(canvas.image.Pixels(), canvas.image.Pixels() + canvas.image.ByteCount());
        };
        auto bytes = [](Canvas& canvas) {
            return std::vector<uint8_t>(canvas.image.Pixels(), canvas.image.Pixels() + canvas.image.ByteCount());
        };
        const DisplayList first = makeList(0);
        const DisplayList moved = makeList(3.25f);
        Canvas kept(140, 110, opaqueWhite);
        // The first painting only lets the painter build its masks; the comparisons start with the
        // repaints after it.
        kept.Paint(first);
        for (int round = 0; round < 2; ++round)
        {
            // Bytes of 255 are opaque white again, the backdrop of the fresh canvas. Without this
            // the translucent boxes would blend over their earlier painting and the bytes would
            // differ for that reason alone.
            std::fill(kept.image.Pixels(), kept.image.Pixels() + kept.image.ByteCount(), uint8_t(255));
            kept.Paint(first);
            EXPECT_EQ(bytes(kept), fresh(first, nullptr)) << "repaint " << round;
        }
        // Covers columns 30 to 69 and rows 20 to 49, so boxes are cut through at its edges. The
        // whole buffers are compared, hence pixels outside the rectangle have to stay white too.
        const UpdateRect damage{30, 20, 40, 30};
        Canvas freshDamage(140, 110, opaqueWhite);
        freshDamage.Paint(first, 0, 0, &damage);
        std::fill(kept.image.Pixels(), kept.image.Pixels() + kept.image.ByteCount(), uint8_t(255));
        kept.Paint(first, 0, 0, &damage);
        EXPECT_EQ(bytes(kept), bytes(freshDamage)) << "damage rectangle";
        for (int round = 0; round < 3; ++round)
        {
            std::fill(kept.image.Pixels(), kept.image.Pixels() + kept.image.ByteCount(), uint8_t(255));
            // The order is moved, first, moved. Each step changes the place of half the boxes, so
            // stale masks from the previous list would show up in the bytes.
            kept.Paint(round == 1 ? first : moved);
            EXPECT_EQ(bytes(kept), fresh(round == 1 ? first : moved, nullptr)) << "moved boxes " << round;
        }
    }

    TEST(ImagePainterTests, RingSpansMatchSampledPixels)
    {
        // Translucent sides over white: the straight parts go through spans, the centre
        // column and the corners through samples; a pixel wholly in one side must come
        // out the same either way.
        const uint32_t sides[4] = {0x800000ffu, 0x8000ff00u, 0x80ff0000u, 0x80ffff00u};
        // The bands are 5 wide at left and right and 4 high at top and bottom. The outer corners
        // end 6 pixels in and the inner ones 5 + 2 = 7 pixels in, so columns 10 and 12 lie in the
        // straight part.
        DisplayList list;
        list.Ring(Rounded(0, 0, 41, 31, 6), Rounded(5, 4, 31, 23, 2), sides);
        Canvas canvas(41, 31, opaqueWhite);
        canvas.Paint(list);
        const unsigned centre = 20; // the column straddling x = 20.5
        for (unsigned row = 0; row < 4; ++row)
            EXPECT_EQ(canvas.At(10, row), canvas.At(centre, row)) << row;
        // The inner shape ends at 4 + 23 = 27, so rows 27 to 30 are the bottom band.
        for (unsigned row = 27; row < 31; ++row)
            EXPECT_EQ(canvas.At(12, row), canvas.At(centre, row)) << row;
        // A translucent side over an opaque backdrop keeps alpha 255. The second check makes sure
        // that something was drawn, since two blank columns would pass the comparisons above as
        // well.
        EXPECT_EQ(canvas.At(10, 1) >> 24, 255u);
        EXPECT_NE(canvas.At(10, 1), opaqueWhite);
        // Side bands differ from each other and the hole is untouched.
        EXPECT_NE(canvas.At(1, 15), canvas.At(39, 15));
        EXPECT_EQ(canvas.At(20, 15), opaqueWhite);
        // Outside the rounded outer corner nothing is drawn.
        EXPECT_EQ(canvas.At(0, 0), opaqueWhite);
    }

    // The dot pattern must be counted from the line's start on the page, not from the edge of the
    // target. If it were not, dots would shift against the text while scrolling, and partial
    // repaints would not join up.
    TEST(ImagePainterTests, StyledLinesAreAnchoredToThePage)
    {
        for (float scroll : {0.0f, 1.0f, 2.0f})
        {
            PaintItem line = Item(ItemKind::StyledLine);
            line.rect = {0, 0, 12, 1};
            // With this style and thickness 1 the pattern is one column drawn, one column empty.
            line.lineStyle = 2;
            line.lineThickness = 1;
            line.colour = opaqueRed;
            DisplayList list;
            list.AppendRaw(static_cast<PaintItem&&>(line));
            Canvas canvas(12, 1);
            canvas.Paint(list, scroll, 0);
            // Stops where the line ends on the page: scrolled by 2, only target columns 0 to 9
            // still show it.
            for (int x = 0; x + int(scroll) < 12; ++x)
            {
                // Scrolled by 1, target column 0 shows page column 1, which is odd and therefore a
                // gap.
                const int page = x + int(scroll);
                EXPECT_EQ(canvas.At(unsigned(x), 0), page % 2 == 0 ? opaqueRed : 0u) << "scroll " << scroll << " x " << x;
            }
        }

        PaintItem wavy = Item(ItemKind::StyledLine);
        // The centre line is at 2 + 2 / 2 = 3. A wave of 0.5 and half the thickness, 1, on either
        // side reach from 1.5 to 4.5, which touches rows 1 to 4.
        wavy.rect = {0, 2, 24, 2};
        wavy.lineStyle = 4;
        wavy.lineThickness = 2;
        wavy.colour = opaqueRed;
        DisplayList list;
        list.AppendRaw(static_cast<PaintItem&&>(wavy));
        Canvas canvas(24, 8);
        canvas.Paint(list);
        // Amplitude 0.5 around the centre line at y 3: rows 1 to 4 only.
        for (unsigned x = 0; x < 24; ++x)
        {
            EXPECT_EQ(canvas.At(x, 0), 0u);
            EXPECT_EQ(canvas.At(x, 5), 0u);
            // Each column must have ink next to the centre line, so the wave has no breaks.
            EXPECT_GT((canvas.At(x, 2) >> 24) + (canvas.At(x, 3) >> 24), 0u);
        }
    }

    // A group whose matrix flattens it to nothing is left out together with the groups nested in
    // it, and drawing goes on normally after it closes.
    TEST(ImagePainterTests, SkipsTransformGroupsAndRefusesOtherFormats)
    {
        DisplayList list;
        list.PushTransform(Matrix3D::Scale(0, 0, 1));
        // The inner matrix is harmless by itself, so the red fill can only vanish because the
        // outer group is skipped as a whole.
        list.PushTransform(Matrix3D::Identity());
        list.FillRect({0, 0, 4, 4}, opaqueRed);
        list.PopTransform();
        list.PopTransform();
        list.FillRect({2, 2, 1, 1}, opaqueBlue);
        Canvas canvas(4, 4);
        canvas.Paint(list);
        EXPECT_EQ(canvas.At(0, 0), 0u);
        EXPECT_EQ(canvas.At(2, 2), opaqueBlue);

        vyr::graphics::Image other(vyr::graphics::PixelFormat::B8G8R8A8, 2, 2);
        ImagePainter painter(nullptr, nullptr);
        try
        {
            // The format must be refused with an exception instead of being painted with red and
            // blue exchanged. FAIL leaves the test if Paint returns normally.
            painter.Paint(list, other, 0, 0, nullptr);
            FAIL() << "expected an error";
        }
        catch (const core::InvalidArgument& error)
        {
            EXPECT_EQ(error.Message(), core::StringView("The image painter draws into R8G8B8A8 images only"));
        }
    }
    }
}

namespace browser::graphics
{
    namespace image_painter_tests
    {
    namespace
    {
        // Makes an item whose rect is exactly one tile, with shape 0 for linear, 1 for radial and
        // 2 for conic. Centre, radii and spacing keep their defaults, and callers set them where
        // the shape needs them. Stop positions are lengths along the gradient, or degrees for a
        // conic one.
        paint::PaintItem MakeGradient(uint8_t shape, float angle, float tile,
                                          std::initializer_list<paint::GradientStop> stops)
        {
            paint::PaintItem item;
            item.kind = paint::ItemKind::Gradient;
            item.rect = {0, 0, tile, tile};
            item.tiled = 1;
            item.tileWidth = tile;
            item.tileHeight = tile;
            item.gradientShape = shape;
            item.gradientAngle = angle;
            for (const paint::GradientStop& stop : stops)
                item.stops.PushBack(stop);
            return item;
        }

        // Paints the whole item for a single pixel, with a new image and a new painter, so one
        // lookup cannot influence the next. The item is taken by value because it is moved into
        // the list, and callers look up the same gradient several times.
        uint32_t PaintedGradientAt(paint::PaintItem item, unsigned x, unsigned y, unsigned size)
        {
            paint::DisplayList list;
            list.AppendRaw(static_cast<paint::PaintItem&&>(item));
            vyr::graphics::Image image(vyr::graphics::PixelFormat::R8G8B8A8, size, size);
            std::memset(image.Pixels(), 0, image.ByteCount());
            ImagePainter painter(nullptr, nullptr);
            painter.Paint(list, image, 0, 0, nullptr);
            uint32_t pixel;
            std::memcpy(&pixel, image.Row(y) + x * 4, 4);
            return pixel;
        }

        // A hint only marks a position between two colours. The tests give it colour 0, and that
        // colour must not appear in the result.
        paint::GradientStop Stop(uint32_t colour, float position, bool hint = false)
        {
            paint::GradientStop stop;
            stop.colour = colour;
            stop.position = position;
            stop.hint = hint ? 1 : 0;
            return stop;
        }
    }

    // Colours are taken at pixel centres, so row 49 is position 49.5: red is 255 x 0.505, rounded
    // to 129, and blue 255 x 0.495, rounded to 126. With 0 degrees the line starts at the bottom,
    // and row 50 is 100 - 50.5 = 49.5.
    TEST(ImagePainterTests, LinearGradientDirections)
    {
        struct Case
        {
            const char* name;
            float angle;
            unsigned x, y;
            uint32_t expected;
        };
        // Red at 0 to blue at 100 over a 100 x 100 tile: position 49.5 is (129, 0, 126).
        const Case cases[] = {
            {"180 degrees: row 49", 180, 7, 49, 0xff7e0081},
            {"180 degrees: same row, other column", 180, 93, 49, 0xff7e0081},
            {"90 degrees: column 49", 90, 49, 3, 0xff7e0081},
            {"90 degrees: same column, other row", 90, 49, 97, 0xff7e0081},
            {"0 degrees runs upwards", 0, 5, 50, 0xff7e0081},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(PaintedGradientAt(MakeGradient(0, c.angle, 100, {Stop(0xff0000ff, 0), Stop(0xffff0000, 100)}),
                                        c.x, c.y, 100),
                      c.expected);
        }
    }

    // Tests the sampler without painting, so positions outside the stops and between pixels can be
    // asked for directly.
    TEST(ImagePainterTests, GradientSamplerStopsHintsAndRepeat)
    {
        // Premultiplied interpolation: red to transparent blue halfway is red at half alpha.
        paint::PaintItem fade = MakeGradient(0, 180, 10, {Stop(0xff0000ff, 0), Stop(0x00ff0000, 100)});
        GradientSampler fadeSampler(fade);
        // Halfway, premultiplied red and alpha are both 127.5; dividing the alpha out again gives
        // full red. Mixing the unpremultiplied colours would give a purple here. The sampler
        // therefore returns unpremultiplied colours.
        EXPECT_EQ(fadeSampler.ColourAt(50), 0x800000ffu);
        // Before the first stop and after the last one the colour of that stop goes on unchanged.
        EXPECT_EQ(fadeSampler.ColourAt(-5), 0xff0000ffu);
        EXPECT_EQ(fadeSampler.ColourAt(500), 0x00ff0000u);

        // A hint in the middle of its segment changes nothing.
        paint::PaintItem plain = MakeGradient(0, 180, 10, {Stop(0xff000000, 0), Stop(0xffffffff, 100)});
        paint::PaintItem hinted =
            MakeGradient(0, 180, 10, {Stop(0xff000000, 0), Stop(0, 50, true), Stop(0xffffffff, 100)});
        GradientSampler plainSampler(plain);
        GradientSampler hintedSampler(hinted);
        for (float p : {10.0f, 33.0f, 50.0f, 71.0f})
            EXPECT_EQ(hintedSampler.ColourAt(p), plainSampler.ColourAt(p)) << p;
        // A hint at a quarter pulls the middle colour towards the end.
        paint::PaintItem early =
            MakeGradient(0, 180, 10, {Stop(0xff000000, 0), Stop(0, 25, true), Stop(0xffffffff, 100)});
        GradientSampler earlySampler(early);
        // The mix is half and half at the hint itself: 127.5, rounded to 128. Without the hint,
        // position 25 would give about 64.
        EXPECT_EQ(earlySampler.ColourAt(25) & 255, 128u);

        // Batched colours equal one-by-one colours.
        const float positions[] = {-3, 0, 12.5f, 40, 40.25f, 99, 100, 130};
        uint32_t batch[8];
        plainSampler.ColoursAt(positions, 8, batch);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(batch[i], plainSampler.ColourAt(positions[i])) << positions[i];

        // Repeat with stops at 10 and 30: 35 is 15, 5 is 25.
        EXPECT_FLOAT_EQ(WrapPositive(35 - 10, 20) + 10, 15);
        EXPECT_FLOAT_EQ(WrapPositive(5 - 10, 20) + 10, 25);
        EXPECT_FLOAT_EQ(WrapPositive(-40, 20), 0);
        // The reference takes the remainder, lifts it by the divisor and takes the remainder
        // again. Both sides receive the same rounded float, so the 3 that is too small to count
        // beside 1e12 does not matter.
        EXPECT_FLOAT_EQ(WrapPositive(1e12f + 3, 7), std::fmod(std::fmod(1e12f + 3, 7.0f) + 7, 7.0f));
        // Always below the divisor, so a tile without spacing has no gap columns: values a hair
        // inside either end, whose sum with the divisor rounds, and those past one tile. (A tiny
        // negative value stays as it is: moved up by the divisor it would round to the divisor.)
        const float nan = std::numeric_limits<float>::quiet_NaN();
        for (const float b : {1.0f, 3.0f, 7.25f, 100.0f, 1e7f, 1e29f, 1e31f, std::numeric_limits<float>::infinity()})
            for (const float a : {0.0f, -0.0f, std::nextafter(b, 0.0f), -std::nextafter(b, 0.0f), -1e-30f, -1e-7f,
                                  std::nextafter(-b, 0.0f), b, -b, 2 * b, -3 * b + 0.5f, 1e30f, -1e30f, 3e38f, nan})
            {
                const float r = WrapPositive(a, b);
                // Written as a negated comparison so that NaN passes: infinite or NaN inputs have
                // no remainder, and any comparison with NaN is false. EXPECT_LT would fail for
                // them.
                EXPECT_FALSE(r >= b) << a << " by " << b << " gives " << r;
            }
    }

    // The tiles are 21 wide, so their middle, 10.5, is the centre of pixel (10, 10) and the
    // distances and angles below are exact.
    TEST(ImagePainterTests, RadialConicAndTiledGradients)
    {
        // Conic from straight up, clockwise: 90 degrees lies right of the centre.
        paint::PaintItem conic = MakeGradient(2, 0, 21, {Stop(0xff000000, 0), Stop(0xffffffff, 360)});
        conic.gradientCentreX = 10.5f;
        conic.gradientCentreY = 10.5f;
        // The centre of pixel (20, 10) lies straight to the right of the middle: 90 / 360 x 255 is
        // 63.75, rounded to 64, or 0x40.
        EXPECT_EQ(PaintedGradientAt(conic, 20, 10, 21), 0xff404040u);

        paint::PaintItem radial = MakeGradient(1, 0, 21, {Stop(0xff000000, 0), Stop(0xffffffff, 10)});
        radial.gradientCentreX = 10.5f;
        radial.gradientCentreY = 10.5f;
        radial.gradientRadiusX = 10;
        radial.gradientRadiusY = 10;
        EXPECT_EQ(PaintedGradientAt(radial, 10, 10, 21), 0xff000000u);
        // Five pixels from the middle is half of the radius, 127.5, rounded to 0x80. The corner is
        // about 14.1 away, past the last stop, and keeps white.
        EXPECT_EQ(PaintedGradientAt(radial, 15, 10, 21), 0xff808080u);
        EXPECT_EQ(PaintedGradientAt(radial, 0, 0, 21), 0xffffffffu);

        // 50 x 50 tiles 10 pixels apart leave transparent gaps.
        paint::PaintItem tiled = MakeGradient(0, 180, 50, {Stop(0xff0000ff, 0), Stop(0xff0000ff, 50)});
        // The area is widened to two periods of 50 + 10 pixels. Column 55 falls into the first
        // gap, and 65 is 5 pixels into the second tile. Both stops are red, so the gradient itself
        // cannot cause a difference.
        tiled.rect = {0, 0, 120, 120};
        tiled.tileSpacingX = 10;
        tiled.tileSpacingY = 10;
        EXPECT_EQ(PaintedGradientAt(tiled, 55, 5, 120), 0u);
        EXPECT_EQ(PaintedGradientAt(tiled, 5, 55, 120), 0u);
        EXPECT_EQ(PaintedGradientAt(tiled, 65, 65, 120), 0xff0000ffu);
    }
    }
}

namespace browser::graphics
{
    namespace image_painter_tests
    {
    // An outer shadow is drawn only outside the box and an inset one only inside it, whatever the
    // shadow's own shape. The box covers 10 to 29 in both directions.
    TEST(ImagePainterTests, BoxShadows)
    {
        struct Case
        {
            const char* name;
            RoundedRect shadow;
            float blur;
            bool inset;
            uint32_t colour;
        };
        const RoundedRect box = Rounded(10, 10, 20, 20, 0);
        const Case cases[] = {
            {"outer, sharp, shape equal to the box: nothing", Rounded(10, 10, 20, 20, 0), 0, false, opaqueBlue},
            {"outer, sharp, offset by 5: a strip right of the box", Rounded(15, 10, 20, 20, 0), 0, false, opaqueBlue},
            {"inset, sharp, shrunk by 4: a ring inside the box", Rounded(14, 14, 12, 12, 0), 0, true, opaqueBlue},
            {"outer, blurred by 2: 6 pixels beyond the shape", Rounded(10, 10, 20, 20, 0), 2, false, opaqueBlue},
            {"translucent colour stays under its alpha", Rounded(10, 10, 20, 20, 0), 2, false, 0x80ff0000},
        };
        // The checks are picked by index, so the order of the cases must match the labels of the
        // switch.
        for (size_t i = 0; i < std::size(cases); ++i)
        {
            const Case& c = cases[i];
            SCOPED_TRACE(c.name);
            DisplayList list;
            list.BoxShadow(c.shadow, box, c.colour, c.blur, c.inset);
            Canvas canvas(50, 50);
            canvas.Paint(list);
            switch (i)
            {
            case 0:
                // The shadow lies entirely under the box and must be cut away, also when the box
                // has no background to hide it.
                for (unsigned y = 0; y < 50; y += 7)
                    for (unsigned x = 0; x < 50; ++x)
                        EXPECT_EQ(canvas.At(x, y), 0u);
                break;
            case 1:
                // The shadow covers columns 15 to 34, and cutting out the box leaves 30 to 34.
                // Both corners of that strip are checked, then the pixels just beyond it.
                EXPECT_EQ(canvas.At(30, 15), opaqueBlue);
                EXPECT_EQ(canvas.At(34, 29), opaqueBlue);
                EXPECT_EQ(canvas.At(35, 15), 0u);
                EXPECT_EQ(canvas.At(29, 15), 0u); // under the box
                EXPECT_EQ(canvas.At(30, 30), 0u);
                break;
            case 2:
                // For an inset shadow the shape is a hole from 14 to 25, and the colour fills the
                // rest of the box: 4 pixels along each side.
                EXPECT_EQ(canvas.At(10, 20), opaqueBlue);
                EXPECT_EQ(canvas.At(13, 20), opaqueBlue);
                EXPECT_EQ(canvas.At(14, 20), 0u);
                EXPECT_EQ(canvas.At(25, 25), 0u);
                EXPECT_EQ(canvas.At(26, 26), opaqueBlue);
                EXPECT_EQ(canvas.At(9, 20), 0u);
                break;
            case 3:
                EXPECT_NEAR(double(canvas.At(31, 20) >> 24), 0.227 * 255, 4); // a Gaussian 1.5 pixels past the edge
                // The blur value is the standard deviation and the spread ends at three times
                // that, 6 pixels. Columns 4 to 9 and 30 to 35 may therefore have colour, and 3 and
                // 36 may not.
                EXPECT_GT(canvas.At(35, 20) >> 24, 0u);
                EXPECT_EQ(canvas.At(36, 20), 0u);
                EXPECT_EQ(canvas.At(3, 20), 0u);
                EXPECT_EQ(canvas.At(20, 20), 0u); // never inside the box
                break;
            default:
                // Blurring spreads the coverage but cannot raise it above 1, so no pixel may
                // exceed the colour's own alpha of 128.
                for (unsigned x = 0; x < 50; ++x)
                    EXPECT_LE(canvas.At(x, 20) >> 24, 128u);
                EXPECT_GT(canvas.At(31, 20) >> 24, 0u);
                break;
            }
        }
    }

    // The shadow reaches 3 x 3 = 9 pixels beyond its shape, so the part repainted below cuts
    // through it and needs correct offsets into the map.
    TEST(ImagePainterTests, ShadowMapsAreReusedAcrossScrollingAndHugeBlursStayBounded)
    {
        const RoundedRect box = Rounded(10, 10, 20, 20, 4);
        DisplayList list;
        list.BoxShadow(Rounded(12, 12, 20, 20, 4), box, 0xff000000, 3, false);
        Canvas scrolled(50, 50);
        scrolled.Paint(list, 0, 0);
        // The translucent edge would otherwise be blended twice inside the part, and the first
        // painting would remain outside it, where the fresh canvas is empty.
        std::memset(scrolled.image.Pixels(), 0, scrolled.image.ByteCount());
        // A partial repaint takes its rows from the cached map: the same pixels as painting afresh.
        const UpdateRect part{20, 20, 20, 20};
        scrolled.Paint(list, 0, 0, &part);
        Canvas fresh(50, 50);
        fresh.Paint(list, 0, 0, &part);
        EXPECT_EQ(std::memcmp(scrolled.image.Pixels(), fresh.image.Pixels(), fresh.image.ByteCount()), 0);

        // An absurd blur is drawn as the widest one the painter keeps, not with a kernel of millions of taps.
        DisplayList huge;
        huge.BoxShadow(Rounded(10, 10, 20, 20, 0), box, 0xff000000, 1e7f, false);
        Canvas hugeCanvas(50, 50);
        hugeCanvas.Paint(huge);
        // A 20 x 20 shape spread that widely leaves very little in any one pixel, so the alpha
        // must be low, although this pixel is only 5 pixels from the shape.
        EXPECT_LT(hugeCanvas.At(35, 20) >> 24, 16u);
    }
    }
}

namespace browser::graphics
{
    namespace image_painter_tests
    {
    namespace
    {
        // Sets the two fields the colour filters and the blur need. The drop shadow test fills in
        // its offsets and colour itself.
        paint::FilterOp Filter(uint8_t kind, float amount)
        {
            paint::FilterOp operation;
            operation.kind = kind;
            operation.amount = amount;
            return operation;
        }

        // A 10 x 10 square at (10, 10) in a filtered layer, painted into a 30 x 30 canvas.
        void PaintFilteredSquare(Canvas& canvas, std::initializer_list<paint::FilterOp> filters,
                                 uint32_t colour = 0xff3060c0)
        {
            // The filters apply to the layer's content as a whole, and the layer is closed by the
            // same PopLayer as one with opacity. The margin of 10 pixels around the square leaves
            // room for shadows and shows whether empty pixels stay empty.
            DisplayList list;
            core::Array<paint::FilterOp> operations;
            for (const paint::FilterOp& operation : filters)
                operations.PushBack(operation);
            list.PushFilterLayer(static_cast<core::Array<paint::FilterOp>&&>(operations));
            list.FillRect({10, 10, 10, 10}, colour);
            list.PopLayer();
            canvas.Paint(list);
        }
    }

    // Each case either names an exact result or a second filter that must give the same picture.
    // Amounts beyond the useful range are compared with the limit they are held to, and
    // ineffective ones with brightness(1).
    TEST(ImagePainterTests, ColourFilters)
    {
        struct Case
        {
            const char* name;
            paint::FilterOp operation;
            // An operation that should look the same, which saves working out a colour for it by
            // hand.
            paint::FilterOp same; // kind 255: no second operation to compare with
            uint32_t expected;    // 0: compare only
        };
        const Case cases[] = {
            {"brightness(0) is black with alpha kept", Filter(1, 0), Filter(255, 0), 0xff000000},
            {"invert(1)", Filter(6, 1), Filter(255, 0), 0xffcf9f3f},
            {"opacity(2) acts as opacity(1)", Filter(7, 2), Filter(7, 1), 0},
            {"grayscale(1.5) acts as grayscale(1)", Filter(4, 1.5f), Filter(4, 1), 0},
            {"blur(0) changes nothing", Filter(0, 0), Filter(1, 1), 0},
            {"a negative blur changes nothing", Filter(0, -3), Filter(1, 1), 0},
            {"hue-rotate(360) is close to no change", Filter(5, 360), Filter(5, 0), 0},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            Canvas canvas(30, 30);
            PaintFilteredSquare(canvas, {c.operation});
            // Matters most for invert, which would turn empty black pixels into white ones if it
            // ignored their alpha.
            EXPECT_EQ(canvas.At(5, 5), 0u); // transparent pixels stay transparent
            if (c.expected != 0)
            {
                EXPECT_EQ(canvas.At(15, 15), c.expected);
            }
            if (c.same.kind != 255)
            {
                Canvas other(30, 30);
                PaintFilteredSquare(other, {c.same});
                // Compared channel by channel because the hue rotation is allowed a rounding step
                // of 1 in each, and a difference of packed values would not express that. The
                // other filters must match exactly.
                for (int channel = 0; channel < 4; ++channel)
                    EXPECT_NEAR(int((canvas.At(15, 15) >> (8 * channel)) & 255),
                                int((other.At(15, 15) >> (8 * channel)) & 255), c.operation.kind == 5 ? 1 : 0);
            }
        }
        // Half-transparent content: colour filters work on unpremultiplied colour.
        Canvas half(30, 30);
        // Black at alpha 128 becomes white at alpha 128, stored premultiplied as 0x80 in each
        // byte. Inverting the stored bytes would give channels of 255, more than their alpha.
        PaintFilteredSquare(half, {Filter(6, 1)}, 0x80000000);
        EXPECT_EQ(half.At(15, 15), 0x80808080u);
    }

    // Covers the effects that draw beyond their content, where the layer has to be larger than the
    // items in it.
    TEST(ImagePainterTests, DropShadowAndBlurredLayers)
    {
        paint::FilterOp shadow;
        // Moved by 4, the shadow of the square at 10 to 19 covers 14 to 23. The content goes on
        // top, so black shows only in a strip on the right and at the bottom. The exact edges
        // below mean that the shadow is not blurred.
        shadow.kind = 3;
        shadow.offsetX = 4;
        shadow.offsetY = 4;
        shadow.colour = 0xff000000;
        Canvas canvas(30, 30);
        PaintFilteredSquare(canvas, {shadow}, opaqueRed);
        EXPECT_EQ(canvas.At(15, 15), opaqueRed);
        EXPECT_EQ(canvas.At(22, 15), 0xff000000u); // right strip
        EXPECT_EQ(canvas.At(15, 22), 0xff000000u); // bottom strip
        EXPECT_EQ(canvas.At(23, 23), 0xff000000u);
        EXPECT_EQ(canvas.At(24, 15), 0u);
        EXPECT_EQ(canvas.At(12, 9), 0u);

        // blur(1) of one opaque pixel: 7 x 7, largest at the centre.
        DisplayList dot;
        core::Array<paint::FilterOp> blur;
        blur.PushBack(Filter(0, 1));
        dot.PushFilterLayer(static_cast<core::Array<paint::FilterOp>&&>(blur));
        dot.FillRect({10, 10, 1, 1}, 0xffffffff);
        dot.PopLayer();
        Canvas spread(21, 21);
        spread.Paint(dot);
        // Three pixels out the weight rounds to nothing; two out it shows.
        EXPECT_GT(spread.At(8, 10) >> 24, 0u);
        EXPECT_GT(spread.At(12, 11) >> 24, 0u);
        EXPECT_EQ(spread.At(6, 10), 0u);
        EXPECT_EQ(spread.At(14, 10), 0u);
        // Compares the row through the dot with its centre; a kernel placed off by one would have
        // its peak elsewhere.
        for (unsigned x = 7; x < 14; ++x)
        {
            if (x != 10)
            {
                EXPECT_LT(spread.At(x, 10) >> 24, spread.At(10, 10) >> 24);
            }
        }

        // A layer blur of 2 over a 10 x 10 item reaches 6 pixels beyond it, and no further;
        // painting the same content twice gives the same pixels (the second from the effect cache).
        PaintItem layer;
        // Built by hand because it sets both the bounds and the blur of a plain layer. The blur
        // reaches 3 x 2 = 6 pixels, so columns 14 to 35 may have colour and 13 and 36 may not.
        layer.kind = ItemKind::PushLayer;
        layer.rect = {20, 20, 10, 10};
        layer.blur = 2;
        DisplayList blurred;
        blurred.AppendRaw(static_cast<PaintItem&&>(layer));
        blurred.FillRect({20, 20, 10, 10}, 0xffffffff);
        blurred.PopLayer();
        Canvas first(50, 50), second(50, 50);
        first.Paint(blurred);
        second.Paint(blurred);
        // The soft edge is translucent and would get denser if it were painted over itself, so the
        // second painting needs an empty canvas for an equal comparison.
        std::memset(second.image.Pixels(), 0, second.image.ByteCount());
        second.Paint(blurred);
        EXPECT_EQ(std::memcmp(first.image.Pixels(), second.image.Pixels(), first.image.ByteCount()), 0);
        EXPECT_GT(first.At(16, 25) >> 24, 0u);
        EXPECT_EQ(first.At(13, 25), 0u);
        EXPECT_GT(first.At(33, 25) >> 24, 0u);
        EXPECT_EQ(first.At(36, 25), 0u);
    }
    }
}

namespace browser::graphics
{
    namespace image_painter_tests
    {
    namespace
    {
        // A picture whose pixel (x, y) is opaque with red x * 10 + 1 and green y * 10 + 1.
        vyr::graphics::Image CountingPicture(unsigned width, unsigned height)
        {
            // Each pixel names its own column and row, so a wrong source pixel shows which one was
            // taken. The added 1 keeps red and green above 0. A width or height above 26 would
            // overflow a byte and spill into the next channel.
            vyr::graphics::Image picture(vyr::graphics::PixelFormat::R8G8B8A8, width, height);
            for (unsigned y = 0; y < height; ++y)
                for (unsigned x = 0; x < width; ++x)
                {
                    const uint32_t pixel = 0xff000000u | (y * 10 + 1) << 8 | (x * 10 + 1);
                    std::memcpy(picture.Row(y) + x * 4, &pixel, 4);
                }
            return picture;
        }

        // The expected value for source pixel (x, y); it must keep the same formula as the picture
        // above.
        uint32_t Counted(unsigned x, unsigned y) { return 0xff000000u | (y * 10 + 1) << 8 | (x * 10 + 1); }
    }

    TEST(ImagePainterTests, ImagesScaleByNearestNeighbourAndClampSources)
    {
        const vyr::graphics::Image picture = CountingPicture(2, 2);
        DisplayList list;
        // The empty source rectangle stands for the whole picture. Two source pixels over four
        // target pixels repeat each one twice, so target column x comes from x / 2 without any
        // mixing.
        list.Image({1, 1, 4, 4}, &picture, {});
        Canvas canvas(6, 6);
        canvas.Paint(list);
        for (unsigned y = 0; y < 4; ++y)
            for (unsigned x = 0; x < 4; ++x)
                EXPECT_EQ(canvas.At(x + 1, y + 1), Counted(x / 2, y / 2)) << x << "," << y;
        EXPECT_EQ(canvas.At(0, 0), 0u);
        EXPECT_EQ(canvas.At(5, 5), 0u);

        // A source rectangle starting beyond the picture is its last column, one pixel wide.
        const vyr::graphics::Image wide = CountingPicture(4, 1);
        DisplayList clamped;
        // The source starts at column 9 of a picture 4 wide and is pulled back to column 3, so no
        // memory beyond the row is read and the whole target shows that one column.
        clamped.Image({0, 0, 3, 1}, &wide, {9, 0, 2, 1});
        Canvas strip(3, 1);
        strip.Paint(clamped);
        for (unsigned x = 0; x < 3; ++x)
            EXPECT_EQ(strip.At(x, 0), Counted(3, 0));

        // A substituted picture is drawn in place of the recorded one.
        const vyr::graphics::Image replacement = CountingPicture(1, 1);
        // Pairs the address of a recorded picture with the one to draw. The painter is handed a
        // pointer to the table, so the table has to stay alive while it paints; the list itself is
        // not changed.
        core::Array<ImagePainter::Substitution> table;
        table.PushBack({&picture, &replacement});
        Canvas substituted(6, 6);
        substituted.painter.SetSubstitutionTable(&table);
        substituted.Paint(list);
        // The recorded picture would give its pixel (1, 1) here. The replacement has a single
        // pixel, which is stretched over the same 4 x 4 rectangle.
        EXPECT_EQ(substituted.At(4, 4), Counted(0, 0));
    }

    // A tile repeats every width plus spacing, counted from the origin. For origin -1 and spacing
    // 3 the period is 5 and column 0 lies 1 into it, so the row starts with picture column 1 and
    // three gap columns.
    TEST(ImagePainterTests, TiledImagesWithSpacingAndNegativeOrigins)
    {
        struct Case
        {
            const char* name;
            float origin;
            float spacing;
            // Expected picture column at painted columns 0 to 11, -1 for a gap.
            int columns[12];
        };
        const Case cases[] = {
            {"tiles of 2 from 0", 0, 0, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}},
            {"negative origin, no seam", -3, 0, {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}},
            {"spacing 3 leaves gaps from the origin", 0, 3, {0, 1, -1, -1, -1, 0, 1, -1, -1, -1, 0, 1}},
            {"spacing with a negative origin", -1, 3, {1, -1, -1, -1, 0, 1, -1, -1, -1, 0, 1, -1}},
        };
        const vyr::graphics::Image picture = CountingPicture(2, 1);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            // No tile size is set, so the tile takes the picture's own width of 2.
            PaintItem item = Item(ItemKind::Image);
            item.rect = {0, 0, 12, 1};
            item.picture = &picture;
            item.tiled = 1;
            item.tileOriginX = c.origin;
            item.tileSpacingX = c.spacing;
            DisplayList list;
            list.AppendRaw(static_cast<PaintItem&&>(item));
            Canvas canvas(12, 1);
            canvas.Paint(list);
            for (unsigned x = 0; x < 12; ++x)
                EXPECT_EQ(canvas.At(x, 0), c.columns[x] < 0 ? 0u : Counted(unsigned(c.columns[x]), 0)) << x;
        }

        // Tile size 10 with spacing 5 over a 1 x 1 picture scaled up: 10 drawn, 5 empty.
        const vyr::graphics::Image dot = CountingPicture(1, 1);
        // The period is 15: columns 0 to 9 show the stretched pixel, 10 to 14 are empty, and 15
        // starts the next tile. Rows follow the same pattern.
        PaintItem background = Item(ItemKind::Image);
        background.rect = {0, 0, 30, 30};
        background.picture = &dot;
        background.tiled = 1;
        background.tileWidth = 10;
        background.tileHeight = 10;
        background.tileSpacingX = 5;
        background.tileSpacingY = 5;
        DisplayList list;
        list.AppendRaw(static_cast<PaintItem&&>(background));
        Canvas canvas(30, 30);
        canvas.Paint(list);
        EXPECT_EQ(canvas.At(9, 9), Counted(0, 0));
        EXPECT_EQ(canvas.At(10, 5), 0u);
        EXPECT_EQ(canvas.At(14, 5), 0u);
        EXPECT_EQ(canvas.At(15, 15), Counted(0, 0));
        EXPECT_EQ(canvas.At(5, 12), 0u);
    }
    }
}

namespace browser::graphics
{
    namespace image_painter_tests
    {
    // Compares the painted area with a box worked out by hand. The quarter turn takes (x, y) to
    // (-y, x), so the 4 x 2 fill covers -2 to 0 by 0 to 4, and the translation, applied second,
    // moves it to 8 to 10.
    TEST(ImagePainterTests, TransformedGroups)
    {
        struct Case
        {
            const char* name;
            Matrix3D matrix;
            PaintRect fill;
            // The far edges are exclusive: the translated 4 x 4 fill covers columns 3 to 6 and
            // ends at x1 = 7.
            PixelBox covered; // exactly red inside, transparent outside (one pixel of anti-aliasing allowed at edges)
        };
        const Case cases[] = {
            {"whole-pixel translation", Matrix3D::Translation(3, 2, 0), {0, 0, 4, 4}, {3, 2, 7, 6}},
            {"scale 2", Matrix3D::Scale(2, 2, 1), {1, 1, 2, 2}, {2, 2, 6, 6}},
            {"quarter turn", Matrix3D::Multiply(Matrix3D::Translation(10, 0, 0), Matrix3D::Rotation(0, 0, 1, 90)),
             {0, 0, 4, 2}, {8, 0, 10, 4}},
            {"scale 20 (drawn at 8, resampled)", Matrix3D::Scale(20, 20, 1), {0, 0, 1, 1}, {0, 0, 20, 20}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            DisplayList list;
            list.PushTransform(c.matrix);
            list.FillRect(c.fill, opaqueRed);
            list.PopTransform();
            Canvas canvas(24, 24);
            canvas.Paint(list);
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 24; ++x)
                {
                    // Leaves out the outermost pixels of the box on both sides of its edge. For
                    // the translated fill only columns 4 and 5 must be exactly red, and only
                    // columns below 2 or above 7 exactly empty.
                    const bool inside = x > c.covered.x0 && x < c.covered.x1 - 1 && y > c.covered.y0 &&
                                        y < c.covered.y1 - 1;
                    const bool outside = x < c.covered.x0 - 1 || x > c.covered.x1 || y < c.covered.y0 - 1 ||
                                         y > c.covered.y1;
                    const uint32_t pixel = canvas.At(unsigned(x), unsigned(y));
                    if (inside)
                    {
                        EXPECT_EQ(pixel, opaqueRed) << x << "," << y;
                    }
                    else if (outside)
                    {
                        EXPECT_EQ(pixel, 0u) << x << "," << y;
                    }
                }
        }
    }

    // A group moved by whole pixels must not change its colours on the way through, and groups
    // that cannot be seen must drop their items without disturbing what follows.
    TEST(ImagePainterTests, TranslatedGroupsCompositeUnchangedAndCulledGroupsSkipTheirItems)
    {
        DisplayList list;
        list.PushTransform(Matrix3D::Translation(4, 0, 0));
        list.FillRect({0, 0, 2, 2}, 0x80336699);
        list.PushTransform(Matrix3D::Scale(1, 0, 1)); // singular: nothing of it is drawn
        list.FillRect({0, 0, 20, 20}, opaqueBlue);
        list.PopTransform();
        list.PopTransform();
        list.PushTransform(Matrix3D::Translation(200, 0, 0)); // outside the target
        list.FillRect({0, 0, 2, 2}, opaqueBlue);
        list.PopTransform();
        list.FillRect({0, 4, 2, 2}, 0x80336699);
        Canvas canvas(8, 8);
        canvas.Paint(list);
        // Each channel is multiplied by 128 / 255: blue 51 gives 26, green 102 gives 51 and red
        // 153 gives 77, or 1a, 33 and 4d. Resampling or rounding a second time would shift these
        // values.
        EXPECT_EQ(canvas.At(4, 0), 0x801a334du);
        EXPECT_EQ(canvas.At(4, 0), canvas.At(0, 4)); // the same pixel with and without the group
        EXPECT_EQ(canvas.At(5, 1), canvas.At(1, 5));
        EXPECT_EQ(canvas.At(6, 0), 0u);
        EXPECT_EQ(canvas.At(0, 0), 0u);

        // The group moves with the scroll offset as a whole; its items are not moved again.
        Canvas scrolled(8, 8);
        // The group covers columns 4 and 5 of the page, so scrolled by 1 it covers 3 and 4, and
        // column 5 is empty again.
        scrolled.Paint(list, 1, 0);
        EXPECT_EQ(scrolled.At(3, 0), canvas.At(4, 0));
        EXPECT_EQ(scrolled.At(5, 0), 0u);
    }
    }
}

namespace browser::graphics
{
    namespace image_painter_tests
    {
    // When only the substituted picture changes, the painter may restore the pixels from below it
    // and walk the list from there. The result must equal a complete painting, including the fill
    // that lies above the picture.
    TEST(ImagePainterTests, PartialPaintsResumeFromTheSnapshotBelowASubstitutedPicture)
    {
        // Below the picture: a translucent fill that would darken twice if it were drawn over old pixels.
        const vyr::graphics::Image frame = CountingPicture(2, 2);
        const vyr::graphics::Image next = CountingPicture(1, 1);
        DisplayList list;
        list.FillRect({0, 0, 8, 8}, 0x80ff0000);
        list.PushClip({0, 0, 8, 8});
        list.Image({2, 2, 4, 4}, &frame, {});
        list.PopClip();
        list.FillRect({0, 0, 1, 1}, 0x8000ff00);

        core::Array<ImagePainter::Substitution> table;
        // At first the picture stands in for itself. That marks it as one that may change while
        // the first painting still looks as recorded.
        table.PushBack({&frame, &frame});
        const UpdateRect rect{0, 0, 8, 8};
        Canvas live(8, 8);
        live.painter.SetSubstitutionTable(&table);
        // Only this canvas keeps a snapshot; the fresh one below paints its list from the start.
        live.painter.SetSnapshotSwitch(true);
        live.Paint(list, 0, 0, &rect); // records the snapshot
        // Changed in place: the painter still points at this table, so it needs no new call to see
        // the other picture.
        table[0].replacement = &next;
        // The canvas is deliberately not cleared. The pixels under the picture have to come from
        // the snapshot, since blending the translucent fill over the earlier painting would give
        // darker bytes than the fresh canvas.
        live.Paint(list, 0, 0, &rect); // resumes at the clip around the picture

        Canvas fresh(8, 8);
        fresh.painter.SetSubstitutionTable(&table);
        fresh.Paint(list, 0, 0, &rect);
        EXPECT_EQ(std::memcmp(live.image.Pixels(), fresh.image.Pixels(), fresh.image.ByteCount()), 0);
        // Pixel (3, 3) lies within the picture's rectangle and must show the new frame, so a mere
        // repeat of the first painting would fail.
        EXPECT_EQ(live.At(3, 3), Counted(0, 0));

        // Forgetting the snapshot paints everything again (over a cleared view, as the view painter does).
        live.painter.ForgetSnapshot();
        // Needed here because the whole list is painted again, and its translucent fills would
        // otherwise add to the earlier ones.
        std::memset(live.image.Pixels(), 0, live.image.ByteCount());
        live.Paint(list, 0, 0, &rect);
        EXPECT_EQ(std::memcmp(live.image.Pixels(), fresh.image.Pixels(), fresh.image.ByteCount()), 0);
    }
    }
}
