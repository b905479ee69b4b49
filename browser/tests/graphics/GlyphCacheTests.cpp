// The glyph cache with glyphs drawn by GDI from DejaVu Sans
// (fonts-dejavu-core), and its table mechanics with glyphs made here.

#include "browser/graphics/GlyphCache.h"

#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/MemoryStream.h"
#include "core/PathName.h"
#include "vyr/graphics/Font.h"
#include "vyr/graphics/PixelFormat.h"
#include "vyr/graphics/Typeface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace glyph_cache_tests
{
using browser::graphics::Glyph;
using browser::graphics::GlyphCache;

namespace
{
    vyr::graphics::GDITypeface& DejaVuSans()
    {
        // Wine never releases a private font registration, so the program keeps one.
        static vyr::graphics::GDITypeface* typeface = [] {
            const core::Array<uint8_t> file =
                core::ReadWholeFile(core::PathName("Z:/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
            core::MemoryStream stream(file.Data(), file.Count());
            return new vyr::graphics::GDITypeface(stream);
        }();
        return *typeface;
    }

    core::Ptr<vyr::graphics::Font> SizedFont(float pixels)
    {
        vyr::graphics::FontParameters parameters;
        parameters.dotsPerInch = 72;
        parameters.pointSize = pixels;
        parameters.smooth = true;
        return DejaVuSans().CreateFont(parameters);
    }
}

TEST(GlyphCache, RendersCoverageOnceAndKeepsBlanksWithoutBitmap)
{
    core::Ptr<vyr::graphics::Font> font = SizedFont(32);
    GlyphCache cache;
    const Glyph* space = cache.GetGlyph(*font, 7, ' ');
    EXPECT_GT(space->advance, 4.0f);
    EXPECT_EQ(space->width, 0u);
    EXPECT_EQ(space->height, 0u);
    EXPECT_EQ(cache.GetGlyph(*font, 7, ' '), space);
    EXPECT_EQ(cache.ThisFrame().misses, 1u);
    EXPECT_EQ(cache.ThisFrame().lookups, 2u);

    const Glyph* a = cache.GetGlyph(*font, 7, 'A');
    ASSERT_GT(a->width, 10u);
    ASSERT_GT(a->height, 10u);
    EXPECT_LT(a->topOffset, -10);
    EXPECT_EQ(a->coverage.Count(), uint64_t(a->width) * a->height);
    uint32_t full = 0;
    for (uint8_t c : a->coverage)
        full += c == 255;
    EXPECT_GT(full, 20u) << "the stems are solid ink";
    // The letter sits on the baseline: its bottom rows reach it, nothing hangs far below.
    EXPECT_GE(int32_t(a->height) + a->topOffset, 0);

    // The same typeface and size under another font id is another glyph.
    const Glyph* other = cache.GetGlyph(*font, 8, 'A');
    EXPECT_NE(other, a);
    EXPECT_EQ(cache.ThisFrame().misses, 3u);

    // What is not a scalar value renders to nothing rather than failing.
    const Glyph* invalid = cache.GetGlyph(*font, 7, 0xD800);
    EXPECT_EQ(invalid->width, 0u);
    EXPECT_EQ(invalid->advance, 0.0f);
}

TEST(GlyphCache, GlyphsAskedForAgainMatchTheirFirstRendering)
{
    // Another cache, or the same one after the glyph was evicted, gets the glyph as first drawn;
    // fonts of other sizes under the same id never get each other's glyphs.
    core::Ptr<vyr::graphics::Font> small = SizedFont(15);
    core::Ptr<vyr::graphics::Font> large = SizedFont(45);
    core::Ptr<Glyph> drawn(GlyphCache::RenderGlyph(*small, 'g'));
    GlyphCache first;
    const Glyph* g = first.GetGlyph(*small, 9, 'g');
    for (int i = 0; i < 3; ++i)
        first.EndFrame();
    ASSERT_EQ(first.Size(), 0u);
    GlyphCache second;
    const Glyph* candidates[] = {first.GetGlyph(*small, 9, 'g'), second.GetGlyph(*small, 9, 'g')};
    for (const Glyph* again : candidates)
    {
        EXPECT_EQ(again->advance, drawn->advance);
        EXPECT_EQ(again->topOffset, drawn->topOffset);
        EXPECT_EQ(again->width, drawn->width);
        EXPECT_EQ(again->height, drawn->height);
        EXPECT_TRUE(again->coverage == drawn->coverage);
    }
    (void)g;
    GlyphCache third;
    const Glyph* big = third.GetGlyph(*large, 9, 'g');
    EXPECT_GT(big->height, drawn->height * 2);
}

TEST(GlyphCache, GlyphsEqualTheirDrawingThroughTheFontsColourPath)
{
    // A glyph is drawn straight into coverage through a section the font keeps; inside the text's
    // cell it must equal what BlendText in opaque white onto transparent black leaves in alpha (its
    // mask holds the cell and any ink beyond it, such as a letter's past its advance at a small size). A narrow glyph first, then
    // wider ones, grows the kept section; narrow ones after wide ones find it holding larger
    // drawings; from about 100 pixels on glyphs pass the kept section's limit and are drawn
    // through a section of their own.
    const float sizes[] = {9, 16, 45, 90, 300, 640};
    const int32_t codePoints[] = {'.', '|', 'W', 'g', 'A', ' ', '\t', '\n', 0xE9, 0x416, 0x6C34, 0xFB01, 'i'};
    for (float size : sizes)
    {
        core::Ptr<vyr::graphics::Font> font = SizedFont(size);
        for (int32_t c : codePoints)
        {
            core::Ptr<Glyph> glyph(GlyphCache::RenderGlyph(*font, c));
            char text[4];
            const uint32_t length = core::Utf8::Encode(uint32_t(c), text);
            const core::StringView view(text, text + length);
            const vyr::graphics::TextExtents box = font->MeasureText(view);
            const uint32_t w = uint32_t(std::ceil(box.right - box.left));
            const uint32_t h = uint32_t(std::ceil(box.bottom - box.top));
            EXPECT_EQ(glyph->advance, box.right - box.left);
            EXPECT_EQ(glyph->topOffset, -int32_t(std::ceil(-box.top)));
            std::vector<uint8_t> rgba(uint64_t(w) * h * 4);
            vyr::graphics::TextStyle style{};
            style.textColour = {255, 255, 255, 255};
            if (w != 0 && h != 0)
                font->BlendText(rgba.data(), {w, h}, vyr::graphics::PixelFormat::R8G8B8A8, {0, 0},
                                {0, std::ceil(-box.top)}, style, view);
            std::vector<uint8_t> expected;
            for (uint64_t i = 3; i < rgba.size(); i += 4)
                expected.push_back(rgba[i]);
            const bool ink = std::any_of(expected.begin(), expected.end(), [](uint8_t a) { return a != 0; });
            const int32_t above = int32_t(std::ceil(-box.top));
            if (!ink)
            {
                EXPECT_EQ(glyph->width, 0u) << c << " at " << size;
                continue;
            }
            // The cell's pixels within the mask, which must hold the whole cell.
            ASSERT_LE(glyph->leftBearing, 0) << c << " at " << size;
            ASSERT_LE(glyph->topOffset, -above) << c << " at " << size;
            ASSERT_GE(int64_t(glyph->leftBearing) + glyph->width, int64_t(w)) << c << " at " << size;
            ASSERT_GE(int64_t(glyph->topOffset) + glyph->height, int64_t(h) - above) << c << " at " << size;
            std::vector<uint8_t> got;
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    got.push_back(glyph->coverage[uint64_t(int64_t(y) - above - glyph->topOffset) * glyph->width +
                                                  uint64_t(int64_t(x) - glyph->leftBearing)]);
            EXPECT_TRUE(got == expected) << c << " at " << size;
        }
    }
}

TEST(GlyphCache, HugeGlyphsKeepTheirAdvanceWithoutABitmap)
{
    // At 6000 pixels a W would need a buffer of about 36 million pixels.
    core::Ptr<vyr::graphics::Font> font = SizedFont(6000);
    core::Ptr<Glyph> w(GlyphCache::RenderGlyph(*font, 'W'));
    EXPECT_GT(w->advance, 4000.0f);
    EXPECT_EQ(w->width, 0u);
    EXPECT_TRUE(w->coverage.IsEmpty());
}

TEST(GlyphCache, GlyphsLiveForTwoFramesAfterTheirLastUse)
{
    core::Ptr<vyr::graphics::Font> font = SizedFont(16);
    GlyphCache cache;
    cache.EndFrame(); // an empty cache only counts frames
    EXPECT_EQ(cache.Frame(), 1u);
    EXPECT_EQ(cache.LastFrame().entries, 0u);

    cache.GetGlyph(*font, 1, 'x'); // used in frame 1
    cache.EndFrame();              // ends frame 1
    cache.EndFrame();              // ends frame 2
    EXPECT_EQ(cache.Size(), 1u);
    EXPECT_EQ(cache.LastFrame().evictions, 0u);
    cache.EndFrame(); // ends frame 3
    EXPECT_EQ(cache.Size(), 0u);
    EXPECT_EQ(cache.LastFrame().evictions, 1u);
    EXPECT_EQ(cache.Deleted(), 1u);
}

TEST(GlyphCache, GrowsAtSeventyPercentAndRebuildsOverDeletedMarks)
{
    GlyphCache cache;
    for (int32_t c = 0; c < 11; ++c)
        cache.Insert(1, c, new Glyph);
    EXPECT_EQ(cache.Capacity(), 16u);
    cache.Insert(1, 11, new Glyph);
    EXPECT_EQ(cache.Capacity(), 32u);
    EXPECT_THROW(cache.Insert(1, 5, new Glyph), core::ElementAlreadyExists);

    // Evict all twelve (never used: last use 0), then fill again: the deleted
    // marks make a rebuild at the same capacity, never a growth.
    for (int i = 0; i < 3; ++i)
        cache.EndFrame();
    EXPECT_EQ(cache.Size(), 0u);
    EXPECT_EQ(cache.Deleted(), 12u);
    for (int32_t c = 100; c < 111; ++c)
        cache.Insert(2, c, new Glyph);
    EXPECT_EQ(cache.Capacity(), 32u);
    EXPECT_LT(cache.Deleted(), 12u);
    EXPECT_EQ(cache.Size(), 11u);
}
}
