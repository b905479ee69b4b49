/*
 * Draws short strings with a GDI font into small in-memory images and checks which pixels changed.
 * The fixture makes a new 12 point Open Sans font for each test and passes text through Render, or
 * straight to the font where blending or legacy images are the subject. Tests start from a canvas
 * of one known colour, then scan it for the box or columns that differ and compare these with
 * numbers from MeasureText, the font metrics or a plain drawing. Expected edges are inclusive,
 * which is why many of them end in "- 1".
 */
#include "vyr/graphics/Font.h"

#include "FontTestSupport.h"
#include "core/tests/TestSupport.h"
#include "vyr/graphics/Image.h"
#include "vyr/graphics/LegacyImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace text_drawing_tests
{
namespace
{
    using namespace vyr::graphics;
    using vyr::graphics::test::OpenSansTypeface;

    constexpr unsigned W = 160;
    constexpr unsigned H = 100;
    // All four channels are 9, so the background differs both from a cleared pixel (0, 0, 0, 0)
    // and from opaque white. That lets the scans tell an untouched pixel from one that was drawn
    // as transparent.
    const Rgba8 Background{9, 9, 9, 9};

    // Raw R8G8B8A8 memory filled with a background colour.
    struct Canvas
    {
        std::vector<Rgba8> pixels = std::vector<Rgba8>(W * H, Background);
        uint8_t* Data() { return reinterpret_cast<uint8_t*>(pixels.data()); }
        // There is no bounds check: x must lie in 0 to 159 and y in 0 to 99.
        Rgba8 At(int x, int y) const { return pixels[static_cast<size_t>(y) * W + x]; }

        // The smallest rectangle holding every pixel that is not the background.
        struct Box
        {
            // The box starts inside out, so the first changed pixel sets all four edges. If
            // nothing changed, right stays at -1, which is what Empty looks for.
            int left = W, top = H, right = -1, bottom = -1;
            bool Empty() const { return right < 0; }
        };
        // Right and bottom are the last changed column and row, not one past them. Pixels 10 to 12
        // give left 10 and right 12, a width of 3. A drawn pixel that happens to equal the
        // background counts as unchanged.
        Box Changed() const
        {
            Box box;
            for (int y = 0; y < int(H); ++y)
                for (int x = 0; x < int(W); ++x)
                    if (!(At(x, y) == Background))
                    {
                        box.left = std::min(box.left, x);
                        box.top = std::min(box.top, y);
                        box.right = std::max(box.right, x);
                        box.bottom = std::max(box.bottom, y);
                    }
            return box;
        }
        // The first and last columns holding a pixel that passes the test.
        template <typename Test>
        std::pair<int, int> ColumnsWhere(Test&& test) const
        {
            int first = W, last = -1;
            for (int y = 0; y < int(H); ++y)
                for (int x = 0; x < int(W); ++x)
                    if (test(At(x, y)))
                    {
                        first = std::min(first, x);
                        last = std::max(last, x);
                    }
            // When no pixel passes, the result is {160, -1}, so callers can detect that case by a
            // negative second value or by first being greater than second.
            return {first, last};
        }
    };

    TextStyle Style(TextAnchor anchor, Rgba8 colour = {255, 255, 255, 255})
    {
        // Value-initialised, so the outline and shadow fields a test leaves alone still hold
        // defined values.
        TextStyle style{};
        style.textColour = colour;
        style.alignment = static_cast<uint8_t>(anchor);
        return style;
    }

    class TextDrawingTests : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            FontParameters parameters;
            parameters.pointSize = 12;
            font = OpenSansTypeface().CreateFont(parameters);
            // The cast is unchecked and relies on the typeface creating a GDIFont. The metrics are
            // kept because Anchors needs ascent and descent separately, while MeasureText gives
            // only the total size.
            metrics = static_cast<const GDIFont&>(*font).TextMetrics();
        }

        void Render(Canvas& canvas, core::Vector2<float> at, const TextStyle& style, core::StringView text)
        {
            font->RenderText(canvas.Data(), {W, H}, PixelFormat::R8G8B8A8, {0, 0}, at, style, text);
        }

        core::Ptr<Font> font;
        GDIFont::Metrics metrics{};
    };

    TEST_F(TextDrawingTests, RenderReplacesTheWholeBox)
    {
        Canvas canvas;
        Render(canvas, {10, 10}, Style(TextAnchor::TopLeft), "Hello");
        const Canvas::Box box = canvas.Changed();
        const TextExtents extents = font->MeasureText("Hello");
        // Rendering also overwrites the pixels without ink, turning 9s into zeros, so the changed
        // area is the full measured box and not just the outline of the letters. A measured width
        // of 30 would put the right edge at 10 + 30 - 1 = 39.
        EXPECT_EQ(10, box.left);
        EXPECT_EQ(10, box.top);
        EXPECT_EQ(10 + int(extents.Width()) - 1, box.right);
        EXPECT_EQ(10 + int(extents.Height()) - 1, box.bottom);
        // Inside the box: transparent where there is no ink, premultiplied white where there is.
        int ink = 0, clear = 0;
        for (int y = box.top; y <= box.bottom; ++y)
            for (int x = box.left; x <= box.right; ++x)
            {
                const Rgba8 p = canvas.At(x, y);
                EXPECT_TRUE(p.red == p.alpha && p.green == p.alpha && p.blue == p.alpha) << x << "," << y;
                (p.alpha == 0 ? clear : ink) += 1;
            }
        EXPECT_GT(ink, 20);
        EXPECT_GT(clear, 20);
    }

    TEST_F(TextDrawingTests, BlendKeepsPixelsWithoutInk)
    {
        Canvas canvas;
        font->BlendText(canvas.Data(), {W, H}, PixelFormat::R8G8B8A8, {0, 0}, {10, 10}, Style(TextAnchor::TopLeft),
                        "Hello");
        int kept = 0, full = 0;
        // Blending leaves uninked pixels alone, so here the box hugs the ink, unlike after
        // RenderText. The kept pixels counted below are gaps in and between the letters.
        const Canvas::Box box = canvas.Changed();
        ASSERT_FALSE(box.Empty());
        for (int y = box.top; y <= box.bottom; ++y)
            for (int x = box.left; x <= box.right; ++x)
            {
                const Rgba8 p = canvas.At(x, y);
                kept += p == Background;
                full += p == Rgba8{255, 255, 255, 255};
            }
        EXPECT_GT(kept, 20);
        EXPECT_GT(full, 5);

        // The same through an image.
        Image image(PixelFormat::R8G8B8A8, W, H);
        image.Fill(Background);
        font->BlendTextIntoImage(image, {0, 0}, {10, 10}, Style(TextAnchor::TopLeft), "Hello");
        // Comparing 160 * 100 * 4 = 64000 bytes in one go relies on the image storing its rows
        // without padding, as the canvas does.
        EXPECT_EQ(0, std::memcmp(image.Pixels(), canvas.Data(), W * H * 4));
    }

    TEST_F(TextDrawingTests, Anchors)
    {
        const TextExtents one = font->MeasureText("Hg");
        const int w = int(one.Width());
        const int h = int(one.Height());
        const int ascent = metrics.ascent;
        const int descent = metrics.descent;
        struct Case
        {
            TextAnchor anchor;
            int left;
            int top;
        };
        // The positions use integer division, as the drawing must. With ascent 13 and descent 4,
        // the tops are 50 - 13 = 37 for the baseline, 50 - 17 / 2 = 42 for the middle and 33 for
        // the bottom. A width of 21 centres at 50 - 10 = 40.
        const Case cases[] = {
            {TextAnchor::BaselineLeft, 50, 50 - ascent},
            {TextAnchor::TopLeft, 50, 50},
            {TextAnchor::MiddleLeft, 50, 50 - (ascent + descent) / 2},
            {TextAnchor::BottomLeft, 50, 50 - descent - ascent},
            {TextAnchor::TopRight, 50 - w, 50},
            {TextAnchor::TopCentre, 50 - w / 2, 50},
            {TextAnchor::BottomRight, 50 - w, 50 - descent - ascent},
        };
        for (const Case& c : cases)
        {
            Canvas canvas;
            // The expected values count from 50, so 50.9 shows that the fraction of the position
            // is dropped and not rounded up to 51.
            Render(canvas, {50.9f, 50.9f}, Style(c.anchor), "Hg");
            const Canvas::Box box = canvas.Changed();
            EXPECT_EQ(c.left, box.left) << int(c.anchor);
            EXPECT_EQ(c.top, box.top) << int(c.anchor);
            EXPECT_EQ(c.left + w - 1, box.right) << int(c.anchor);
            EXPECT_EQ(c.top + h - 1, box.bottom) << int(c.anchor);
        }

        // Bottom right at (100, 50): the box ends at column 99 and row 49.
        Canvas corner;
        Render(corner, {100, 50}, Style(TextAnchor::BottomRight), "Hg");
        EXPECT_EQ(99, corner.Changed().right);
        EXPECT_EQ(49, corner.Changed().bottom);
    }

    TEST_F(TextDrawingTests, TwoLineAnchors)
    {
        // The bottom anchor lifts the box by one line only.
        Canvas bottom;
        Render(bottom, {10, 50}, Style(TextAnchor::BottomLeft), "A\nB");
        // With one line the box would end at row 49. Lifting two lines by the height of one leaves
        // the second line below the anchor.
        EXPECT_GT(bottom.Changed().bottom, 49);

        // The middle anchor centres all the lines.
        Canvas single, twoLines;
        Render(single, {10, 50}, Style(TextAnchor::MiddleLeft), "A");
        Render(twoLines, {10, 50}, Style(TextAnchor::MiddleLeft), "A\nB");
        // One more line moves the top up by half a line spacing, truncated: a spacing of 16.5
        // gives 8 pixels.
        EXPECT_EQ(single.Changed().top - int(font->LineSpacing() * 0.5f), twoLines.Changed().top);
        // The height is truncated after doubling, not per line. A spacing of 16.5 gives 33 rows,
        // so bottom minus top is 32, where truncating first would give 31.
        EXPECT_EQ(int(std::trunc(2 * font->LineSpacing())) - 1, twoLines.Changed().bottom - twoLines.Changed().top);
    }

    TEST_F(TextDrawingTests, ClipsAtTheEdges)
    {
        Canvas canvas;
        Render(canvas, {-7, -5}, Style(TextAnchor::TopLeft), "Clipped text");
        EXPECT_EQ(0, canvas.Changed().left);
        EXPECT_EQ(0, canvas.Changed().top);
        Canvas far;
        // Both coordinates still fit in a 32-bit int but lie far off the canvas on opposite sides,
        // so the box must be clipped away entirely with no pixel written.
        Render(far, {1e9f, -1e9f}, Style(TextAnchor::TopLeft), "Far away");
        EXPECT_TRUE(far.Changed().Empty());
        Canvas right;
        // The box starts at column 157 and row 97, leaving a corner of 3 by 3 pixels on the
        // canvas. Its last column and row must be filled, and nothing may spill into the next row.
        Render(right, {W - 3.0f, H - 3.0f}, Style(TextAnchor::TopLeft), "Edge");
        EXPECT_EQ(int(W) - 1, right.Changed().right);
        EXPECT_EQ(int(H) - 1, right.Changed().bottom);
    }

    TEST_F(TextDrawingTests, ShadowAndOutline)
    {
        const Rgba8 red{255, 0, 0, 255};
        const Rgba8 green{0, 255, 0, 255};
        // These tests sort pixels by colour. White partly covering green has some red but more
        // green, so it counts as neither greenish nor whitish. The background has equal channels
        // too and must be excluded by name.
        auto inked = [](Rgba8 p) { return p.alpha != 0 && !(p == Background); };
        auto greenish = [](Rgba8 p) { return p.green != 0 && p.red == 0; };
        auto whitish = [](Rgba8 p) { return p.red != 0 && p.red == p.green && p.green == p.blue && !(p == Background); };
        // Where the ink of a vertical bar lies.
        Canvas plain;
        Render(plain, {40, 20}, Style(TextAnchor::TopLeft), "l");
        const auto ink = plain.ColumnsWhere(inked);
        ASSERT_LE(ink.first, ink.second);

        // Outline width 1.2 stamps up to 2 pixels away (1.2 rounds to 2, 0.85 to 1).
        TextStyle outlined = Style(TextAnchor::TopLeft, Rgba8{0, 0, 0, 0});
        outlined.outlineColour = red;
        outlined.outlineWidth = 1.2f;
        Canvas outline;
        Render(outline, {40, 20}, outlined, "l");
        // If the bar alone inks columns 42 to 43, the outline must ink 40 to 45.
        EXPECT_EQ(std::make_pair(ink.first - 2, ink.second + 2), outline.ColumnsWhere(inked));
        // Without a text colour nothing but red is drawn inside the first stamp's box.
        EXPECT_EQ(0, outline.ColumnsWhere([](Rgba8 p) { return p.green != 0 && p.red == 0; }).second + 1);

        // A shadow alone: written at the offset rounded away from zero (2.1
        // gives 3), then the text blended over it.
        TextStyle shadowed = Style(TextAnchor::TopLeft);
        shadowed.shadowColour = green;
        shadowed.shadowOffset = {2.1f, 0.0f};
        Canvas shadow;
        Render(shadow, {40, 20}, shadowed, "l");
        // Only the right end of the shadow is compared, because its left part may lie under the
        // text.
        EXPECT_EQ(ink.second + 3, shadow.ColumnsWhere(greenish).second);
        EXPECT_EQ(ink, shadow.ColumnsWhere(whitish));

        // No shadow without an offset.
        shadowed.shadowOffset = {0, 0};
        Canvas noOffset;
        Render(noOffset, {40, 20}, shadowed, "l");
        // The shadow colour is still set, so this shows that the zero offset alone turns the
        // shadow off, down to identical bytes.
        EXPECT_EQ(0, std::memcmp(noOffset.Data(), plain.Data(), W * H * 4));
    }

    TEST_F(TextDrawingTests, RefusesOtherFormatsBeforeDrawing)
    {
        core::test::CaptureSink log;
        // Declared after the sink it uses, so it is destroyed first and the sink outlives it.
        core::test::ScopedSink scoped(log);
        Canvas canvas;
        EXPECT_THROW(font->RenderText(canvas.Data(), {W, H}, PixelFormat::R8G8B8, {0, 0}, {10, 10},
                                      Style(TextAnchor::TopLeft), "Text"),
                     core::NotImplemented);
        EXPECT_THROW(font->BlendText(canvas.Data(), {W, H}, PixelFormat::B8G8R8A8, {0, 0}, {10, 10},
                                     Style(TextAnchor::TopLeft), "Text"),
                     core::NotImplemented);
        // An untouched canvas shows that the format is checked before the first write. The log
        // below must hold exactly one line per refused call.
        EXPECT_TRUE(canvas.Changed().Empty());
        EXPECT_EQ((std::vector<std::string>{"1 Image format not implemented", "1 Image format not implemented"}),
                  log.Lines());
        // Empty text draws nothing, whatever the target.
        EXPECT_NO_THROW(font->RenderText(canvas.Data(), {W, H}, PixelFormat::R8G8B8, {0, 0}, {10, 10},
                                         Style(TextAnchor::TopLeft), ""));
    }

    TEST_F(TextDrawingTests, DrawTextOntoALegacyImage)
    {
        LegacyImage image;
        image.SetFormat(PixelFormat::R8G8B8A8);
        image.SetSize(W, H);
        uint8_t* pixels = image.Pixels();
        // Filling by pitch covers any padding at the row ends as well, so the empty string is
        // checked against every byte of the buffer.
        std::fill(pixels, pixels + image.pitch * H, uint8_t(200));

        font->DrawText(image, {10, 10}, Style(TextAnchor::TopLeft, {0, 0, 0, 255}), "");
        for (uint64_t i = 0; i < image.pitch * H; ++i)
            ASSERT_EQ(200, pixels[i]);

        // Opaque black text darkens the ink and leaves everything else.
        font->DrawText(image, {10, 10}, Style(TextAnchor::TopLeft, {0, 0, 0, 255}), "Ink");
        int dark = 0, changedOutside = 0;
        const int w = int(font->MeasureText("Ink").Width());
        const int h = int(font->MeasureText("Ink").Height());
        for (int y = 0; y < int(H); ++y)
            for (int x = 0; x < int(W); ++x)
            {
                const Rgba8 p = image.GetPixel(x, y);
                const bool inside = x >= 10 && x < 10 + w && y >= 10 && y < 10 + h;
                if (!inside && !(p == Rgba8{200, 200, 200, 200}))
                    ++changedOutside;
                // Full coverage by opaque black turns (200, 200, 200, 200) into (0, 0, 0, 255).
                // Partly covered edge pixels keep some red and are not counted.
                if (inside && p.red == 0 && p.alpha == 255)
                    ++dark;
            }
        EXPECT_EQ(0, changedOutside);
        EXPECT_GT(dark, 5);

        // An ampersand marks a mnemonic: "&&" draws one, "&x" draws only x.
        LegacyImage one, two;
        // The loop goes over pointers because an initializer list would otherwise hold copies of
        // the images, and the originals would stay without a size.
        for (LegacyImage* target : {&one, &two})
        {
            target->SetFormat(PixelFormat::R8G8B8A8);
            target->SetSize(W, H);
            uint8_t* p = target->Pixels();
            std::fill(p, p + target->pitch * H, uint8_t(0));
        }
        font->DrawText(one, {10, 10}, Style(TextAnchor::TopLeft), "&x");
        font->DrawCharacter(two, {10, 10}, Style(TextAnchor::TopLeft), 'x');
        auto inkColumns = [](LegacyImage& image) {
            int first = W, last = -1;
            for (uint32_t y = 0; y < H; ++y)
                for (uint32_t x = 0; x < W; ++x)
                    if (image.GetPixel(x, y).alpha != 0)
                    {
                        first = std::min(first, int(x));
                        last = std::max(last, int(x));
                    }
            // Only the span of the ink is returned, so a shifted glyph still matches. An extra
            // ampersand would widen it. An image without ink gives -1 - 160 = -161.
            return last - first;
        };
        EXPECT_EQ(inkColumns(two), inkColumns(one));
    }
}
}
