// Glyphs drawn whole and combining marks drawn on their base, in a page's text runs (the image
// painter) and in the masks canvas text is drawn from (FontCache::RasteriseText), with a small face
// made at build time (tools/make-font-fixtures) whose ink leaves its declared ascent (800) and
// descent (0): "T" rises to 1300 units, "g" falls to -400, "l" rises to 2600 and "j" falls to -2400,
// U+0301 has no advance and lies over the glyph before it, and E with acute (U+00C9) is not in the
// face. DejaVu Sans (fonts-dejavu-core)
// stands for a face beside it.

#include "FontTestSupport.h"

#include "browser/fonts/CodePointSet.h"
#include "browser/fonts/FontCoverage.h"
#include "browser/graphics/FontCache.h"
#include "browser/graphics/GlyphCache.h"
#include "browser/graphics/ImagePainter.h"
#include "browser/graphics/PaintThread.h"
#include "browser/page/ViewPainter.h"
#include "browser/paint/DisplayList.h"
#include "browser/style/ComputedStyle.h"

#include "core/MemoryStream.h"
#include "vyr/graphics/Image.h"
#include "vyr/graphics/Typeface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

namespace glyph_ink_tests
{
using browser::graphics::FontCache;
using vyr::graphics::Typeface;

namespace
{
    constexpr float FontSize = 100;
    constexpr int32_t PenX = 60;
    constexpr int32_t Baseline = 200;

    // Wine never releases a private font registration, so the typefaces are kept for the program.
    Typeface* Register(const core::Array<uint8_t>& file)
    {
        core::MemoryStream stream(file.Data(), file.Count());
        return new vyr::graphics::GDITypeface(stream);
    }

    Typeface* InkFace()
    {
        static Typeface* face = Register(browser::fonts::test::ReadFixture("ink-outside-metrics.ttf"));
        return face;
    }

    Typeface* DejaVu()
    {
        static Typeface* face = Register(browser::fonts::test::ReadSystemFont(browser::fonts::test::DejaVuSansPath));
        return face;
    }

    browser::style::ComputedStyle Style(const char* family)
    {
        browser::style::ComputedStyle style;
        style.fontFamily = core::String(family);
        style.fontSize = FontSize;
        style.fontWeight = 400;
        return style;
    }

    // A cache whose default face is the ink face, with "ink" (its glyphs known) before "dejavu".
    struct Fonts
    {
        FontCache cache{InkFace(), nullptr, nullptr, nullptr};

        Fonts()
        {
            const core::Array<uint8_t> file = browser::fonts::test::ReadFixture("ink-outside-metrics.ttf");
            browser::fonts::CodePointSet glyphs;
            EXPECT_TRUE(browser::fonts::ReadCharacterCoverage(file.Data(), file.Count(), glyphs));
            cache.SetFaceCoverage(InkFace(), glyphs, browser::fonts::CodePointSet());
            cache.AddFamily("ink", InkFace(), nullptr, nullptr, nullptr);
            cache.AddFamily("dejavu", DejaVu(), nullptr, nullptr, nullptr);
        }
    };

    // What a text drew: the coverage at a pixel relative to the pen on the baseline.
    using Drawn = std::function<uint32_t(int32_t x, int32_t y)>;

    // The text as a page's text run draws it, pen at (PenX, Baseline) of a transparent image.
    Drawn PaintedRun(Fonts& fonts, const char* text, const char* family)
    {
        auto image = std::make_shared<vyr::graphics::Image>(vyr::graphics::PixelFormat::R8G8B8A8, 400, 320);
        std::memset(image->Pixels(), 0, image->ByteCount());
        browser::graphics::ImagePainter painter(&fonts.cache, nullptr);
        browser::paint::PaintItem item;
        item.kind = browser::paint::ItemKind::TextRun;
        item.text = core::String(text);
        item.fontFamily = core::String(family);
        item.textOriginX = PenX;
        item.textOriginY = Baseline;
        item.rect = {PenX, Baseline - 80, 300, 80};
        item.fontSize = FontSize;
        item.colour = 0xff000000;
        browser::paint::DisplayList list;
        list.AppendRaw(static_cast<browser::paint::PaintItem&&>(item));
        painter.Paint(list, *image, 0, 0, nullptr);
        return [image](int32_t x, int32_t y) -> uint32_t {
            const int32_t px = PenX + x, py = Baseline + y;
            if (px < 0 || py < 0 || px >= int32_t(image->Width()) || py >= int32_t(image->Height()))
                return 0;
            return image->Row(uint32_t(py))[uint32_t(px) * 4 + 3];
        };
    }

    // The mask canvas fillText draws the text from.
    Drawn CanvasMask(Fonts& fonts, const char* text, const char* family)
    {
        auto mask = std::make_shared<browser::layout::TextMask>();
        EXPECT_TRUE(fonts.cache.RasteriseText(text, Style(family), 1, *mask)) << text;
        return [mask](int32_t x, int32_t y) -> uint32_t {
            const int64_t column = int64_t(x) - mask->left, row = int64_t(y) - mask->top;
            if (column < 0 || row < 0 || column >= int64_t(mask->width) || row >= int64_t(mask->height))
                return 0;
            return mask->coverage[uint64_t(row) * mask->width + uint64_t(column)];
        };
    }

    struct Path
    {
        const char* name;
        Drawn (*draw)(Fonts&, const char*, const char*);
    };

    const Path Paths[] = {{"page text run", &PaintedRun}, {"canvas text mask", &CanvasMask}};
}

// Where each text must and must not have ink, at points inside the shapes (font units from the pen
// on the baseline, y up), whatever the face's declared ascent and descent.
TEST(GlyphInk, GlyphsAreDrawnWholeAndMarksOnTheirBase)
{
    struct Point
    {
        const char* text;
        double x, y;
        bool ink;
        const char* what;
    };
    const Point points[] = {
        {"T", 300, 1200, true, "ink above the declared ascent"},
        {"T", 300, 400, true, "ink under the ascent"},
        {"g", 300, -300, true, "a descender under a declared descent of 0"},
        {"g", 300, 400, true, "the body of the g"},
        {"H", 300, 690, false, "nothing over a bare H"},
        {"H\xCC\x81", 300, 690, true, "a mark of no advance over its base"},
        {"H\xCC\x81H", 750, 100, true, "the letter after the mark, where the base's advance puts it"},
        {"H\xCC\x81H", 650, 100, false, "the gap before that letter (the mark took no room)"},
        {"\xC3\x89", 300, 690, true, "the acute of a precomposed letter the face lacks"},
        {"\xC3\x89", 300, 250, true, "the base E of that letter"},
        {"\xC3\x89", 70, 600, false, "no missing-glyph box for it"},
        {"\xC3\x89H", 750, 100, true, "the letter after it, an E's advance on"},
    };
    Fonts fonts;
    // Pixels per font unit, from the face's own advance of H (600 units).
    const double unit = fonts.cache.TextWidth("H", Style("")) / 600.0;
    ASSERT_GT(unit, 0.05);
    for (const Path& path : Paths)
        for (const Point& point : points)
        {
            SCOPED_TRACE(std::string(path.name) + ": " + point.what);
            const Drawn drawn = path.draw(fonts, point.text, "");
            const uint32_t coverage =
                drawn(int32_t(std::floor(point.x * unit)), int32_t(std::floor(-point.y * unit)));
            if (point.ink)
                EXPECT_GT(coverage, 128u);
            else
                EXPECT_EQ(coverage, 0u);
        }
}

// DejaVu Sans declares an ascent of 1901 units and draws U+1EAA (A with circumflex and tilde) to
// 2165: its tilde is drawn, above the ascent.
TEST(GlyphInk, DejaVuSansDrawsItsTallestCapitalWhole)
{
    Fonts fonts;
    const double em = FontSize / 2048.0;
    for (const Path& path : Paths)
    {
        SCOPED_TRACE(path.name);
        const Drawn drawn = path.draw(fonts, "\xE1\xBA\xAA", "dejavu");
        uint64_t above = 0;
        for (int32_t y = -int32_t(std::ceil(2165 * em)); y < -int32_t(std::ceil(1901 * em)); ++y)
            for (int32_t x = 0; x < 100; ++x)
                above += drawn(x, y) != 0 ? 1 : 0;
        EXPECT_GT(above, 20u);
    }
}

// A face whose head bounding box claims +-32767 units (its glyphs stay within the em) draws its
// glyphs at every size, as the system draws the face itself: the ink twin never declares a reach
// the glyphs do not have.
// Where it paints is told from its glyphs' reach as well.
//
// Nor does the twin of a face whose glyphs do reach far (the ink face's twin spans five ems) lose a
// glyph where the face itself draws it: at 3000 pixels an E of the twin's cell would exceed what a
// glyph may be drawn at, while the face's own cell of 0.8 em does not.
TEST(GlyphInk, AFaceClaimingAnAbsurdBoundingBoxDrawsItsGlyphs)
{
    static Typeface* huge = Register(browser::fonts::test::ReadFixture("VeskHugeBox.ttf"));
    const std::pair<Typeface*, float> cases[] = {{huge, 40},     {huge, 100},       {huge, 400},      {huge, 1000},
                                                 {huge, 3000},   {InkFace(), 1000}, {InkFace(), 2000}, {InkFace(), 3000},
                                                 {InkFace(), 5000}};
    for (const auto& [face, size] : cases)
    {
        SCOPED_TRACE(std::string(face == huge ? "huge box " : "ink face ") + std::to_string(int(size)));
        FontCache cache(face, nullptr, nullptr, nullptr);
        browser::style::ComputedStyle style = Style("");
        style.fontSize = size;
        browser::layout::TextMask mask;
        ASSERT_TRUE(cache.RasteriseText("E", style, 1, mask));
        // The box E spans 100..500 units across and 0..500 up: its middle, and a point past it.
        const auto at = [&mask, size](double x, double y) -> uint32_t {
            const int64_t column = int64_t(std::floor(x * size / 1000)) - mask.left;
            const int64_t row = int64_t(std::floor(-y * size / 1000)) - mask.top;
            if (column < 0 || row < 0 || column >= int64_t(mask.width) || row >= int64_t(mask.height))
                return 0;
            return mask.coverage[uint64_t(row) * mask.width + uint64_t(column)];
        };
        EXPECT_GT(at(300, 250), 128u);
        EXPECT_GT(at(120, 480), 128u);
        EXPECT_EQ(at(550, 250), 0u);
        // What decides where the text paints reaches as far as the glyphs do, not the claimed box.
        if (face == huge)
        {
            browser::layout::TextInkReach reach;
            ASSERT_TRUE(cache.TextInk("E", style, reach));
            EXPECT_LE(reach.above, size);
            EXPECT_LE(reach.below, size);
            EXPECT_LE(reach.left, size);
            EXPECT_LE(reach.right, size);
        }
    }
}

// Fallback keeps a mark with its base: after a letter only DejaVu Sans has, the acute is DejaVu's
// own, drawn as DejaVu alone draws the pair, not the ink face's (which comes first in the list).
TEST(GlyphInk, AMarkStaysInTheFaceOfItsBase)
{
    Fonts fonts;
    for (const Path& path : Paths)
    {
        SCOPED_TRACE(path.name);
        const Drawn listed = path.draw(fonts, "Z\xCC\x81", "ink, dejavu");
        const Drawn alone = path.draw(fonts, "Z\xCC\x81", "dejavu");
        uint64_t differing = 0, inked = 0;
        for (int32_t y = -150; y < 60; ++y)
            for (int32_t x = -40; x < 200; ++x)
            {
                differing += listed(x, y) != alone(x, y) ? 1 : 0;
                inked += alone(x, y) != 0 ? 1 : 0;
            }
        EXPECT_GT(inked, 0u);
        EXPECT_EQ(differing, 0u);
    }
}

// Layout measures a precomposed letter the face lacks as it is drawn, its base's advance, and a
// mark of no advance as nothing.
TEST(GlyphInk, TextIsMeasuredAsItIsDrawn)
{
    Fonts fonts;
    const float h = fonts.cache.TextWidth("H", Style(""));
    EXPECT_FLOAT_EQ(fonts.cache.TextWidth("\xC3\x89", Style("")), h);
    EXPECT_FLOAT_EQ(fonts.cache.TextWidth("H\xCC\x81H", Style("")), 2 * h);
    EXPECT_FLOAT_EQ(fonts.cache.TextWidth("\xC3\x89H", Style("")), 2 * h);
}

namespace
{
    // A page of the ink face's "lj" at 40 pixels, pen at (40, 200): its line box is 32 pixels tall
    // above the baseline, "l" rises 104 pixels over x 48 to 56 and "j" falls 96 over x 72 to 80,
    // both past two ems. Two fills lie under that ink, one above the line box and one below.
    constexpr float PageFontSize = 40;
    constexpr float PageBaseline = 200;
    constexpr uint32_t PageWidth = 160;
    constexpr uint32_t PageHeight = 400;
    constexpr uint32_t White = 0xffffffffu;
    constexpr uint32_t Black = 0xff000000u;
    constexpr uint32_t Red = 0xff0000ffu;
    constexpr uint32_t Blue = 0xffff0000u;
    const browser::paint::PaintRect AboveFill{30, 100, 60, 6};
    const browser::paint::PaintRect BelowFill{30, 285, 60, 6};

    core::RCPtr<browser::graphics::SharedList> InkPage(Fonts& fonts, uint32_t above, uint32_t below,
                                                       bool transformed = false, uint32_t text = Black)
    {
        browser::style::ComputedStyle style = Style("ink");
        style.fontSize = PageFontSize;
        core::RCPtr<browser::graphics::SharedList> holder = browser::graphics::SharedList::Make();
        browser::paint::DisplayList& list = holder->list;
        list.FillRect(AboveFill, above);
        list.FillRect(BelowFill, below);
        if (transformed)
            list.PushTransform(browser::Matrix3D::Rotation(0, 0, 1, 90));
        // Turned, "j" falls from device x 100 to 4 at device y 72 to 80.
        const float x = 40;
        const float y = transformed ? -100 : PageBaseline;
        list.TextRun(x, y, {x, y - 32, 48, 32}, "lj", style, 0, &text, &fonts.cache);
        if (transformed)
            list.PopTransform();
        return holder;
    }

    uint32_t PixelAt(const vyr::graphics::Image& image, uint32_t x, uint32_t y)
    {
        uint32_t pixel;
        std::memcpy(&pixel, image.Row(y) + uint64_t(x) * 4, 4);
        return pixel;
    }

    // Whether the pixel is mostly the text's black.
    bool Inked(const vyr::graphics::Image& image, uint32_t x, uint32_t y)
    {
        return (PixelAt(image, x, y) & 0xff) < 64;
    }

    struct InkViewPainter
    {
        browser::graphics::PaintThread::Worker worker;
        browser::graphics::GlyphCache glyphs;
        browser::graphics::ViewPainter painter;

        explicit InkViewPainter(Fonts& fonts) : painter(worker, &fonts.cache, &glyphs) {}

        const vyr::graphics::Image& Paint(const core::RCPtr<browser::graphics::SharedList>& list, float scrollY,
                                          const browser::graphics::UpdateRect* damage, uint32_t height = PageHeight)
        {
            EXPECT_TRUE(painter.Begin(nullptr, browser::graphics::FrozenPictures{}, list, PageWidth, height, White,
                                      {0, scrollY}, damage));
            painter.Wait();
            return painter.CurrentImage();
        }
    };
}

// A fill that changes under a glyph's ink far outside its line box repaints only its rectangle, and
// that picture equals the whole repaint's: the text whose ink reaches into the rectangle is drawn
// there.
TEST(GlyphInk, APartialRepaintUnderInkOutsideTheLineBoxEqualsAWholeRepaint)
{
    struct Case
    {
        const char* name;
        uint32_t heldAbove, heldBelow, freshAbove, freshBelow;
        float scrollY;
    };
    const Case cases[] = {
        {"a fill under the ink above the line box", Red, Red, Blue, Red, 0},
        {"a fill under the ink below the line box", Red, Red, Red, Blue, 0},
        {"both, scrolled", Red, Red, Blue, Blue, 30},
    };
    Fonts fonts;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const core::RCPtr<browser::graphics::SharedList> held = InkPage(fonts, c.heldAbove, c.heldBelow);
        const core::RCPtr<browser::graphics::SharedList> fresh = InkPage(fonts, c.freshAbove, c.freshBelow);
        InkViewPainter view(fonts);
        view.Paint(held, c.scrollY, nullptr);
        browser::graphics::UpdateRect change{};
        ASSERT_TRUE(browser::graphics::ComputeListChange(fresh->list, held->list, c.scrollY, PageWidth, PageHeight,
                                                         change));
        ASSERT_GT(change.width, 0);
        ASSERT_GT(change.height, 0);
        const vyr::graphics::Image partial = view.Paint(fresh, c.scrollY, &change);
        const vyr::graphics::Image& whole = view.Paint(fresh, c.scrollY, nullptr);
        uint64_t differing = 0, inkedInChange = 0;
        for (uint32_t y = 0; y < PageHeight; ++y)
            for (uint32_t x = 0; x < PageWidth; ++x)
            {
                differing += PixelAt(partial, x, y) != PixelAt(whole, x, y) ? 1 : 0;
                const bool inside = int32_t(x) >= change.x && int32_t(x) < change.x + change.width &&
                                    int32_t(y) >= change.y && int32_t(y) < change.y + change.height;
                inkedInChange += inside && Inked(whole, x, y) ? 1 : 0;
            }
        EXPECT_GT(inkedInChange, 0u) << "the ink lies in the changed rectangle";
        EXPECT_EQ(differing, 0u);
    }
}

// A run drawn in another colour (a hovered link) repaints only where its glyphs may paint, ink
// outside its line box included, and that picture equals the whole repaint's, scrolled or not.
TEST(GlyphInk, ARunInAnotherColourRepaintsWhereItsInkMayReachAsAWholeRepaint)
{
    Fonts fonts;
    for (const float scrollY : {0.0f, 30.0f})
    {
        SCOPED_TRACE(scrollY);
        const core::RCPtr<browser::graphics::SharedList> held = InkPage(fonts, Blue, Blue, false, Black);
        const core::RCPtr<browser::graphics::SharedList> fresh = InkPage(fonts, Blue, Blue, false, Red);
        InkViewPainter view(fonts);
        const vyr::graphics::Image before = view.Paint(held, scrollY, nullptr);
        browser::graphics::UpdateRect change{};
        ASSERT_TRUE(browser::graphics::ComputeListChange(fresh->list, held->list, scrollY, PageWidth, PageHeight,
                                                         change));
        ASSERT_GT(change.width, 0);
        ASSERT_GT(change.height, 0);
        EXPECT_LT(uint64_t(change.width) * uint64_t(change.height), uint64_t(PageWidth) * PageHeight)
            << "the change is the whole view";
        const vyr::graphics::Image partial = view.Paint(fresh, scrollY, &change);
        const vyr::graphics::Image& whole = view.Paint(fresh, scrollY, nullptr);
        uint64_t differing = 0, recoloured = 0;
        for (uint32_t y = 0; y < PageHeight; ++y)
            for (uint32_t x = 0; x < PageWidth; ++x)
            {
                differing += PixelAt(partial, x, y) != PixelAt(whole, x, y) ? 1 : 0;
                recoloured += PixelAt(whole, x, y) != PixelAt(before, x, y) ? 1 : 0;
            }
        EXPECT_GT(recoloured, 0u) << "the colour did not change";
        EXPECT_EQ(differing, 0u);
    }
}

// A run scrolled so that its line box lies outside the view, past two ems, while its glyphs' ink
// reaches into it is drawn: below the view ("l" rising into its bottom rows) and above it ("j"
// falling into its top rows); and a run under a transform keeps the ink outside its line box.
TEST(GlyphInk, InkReachingIntoTheViewFromARunOutsideItIsDrawn)
{
    struct Case
    {
        const char* name;
        float scrollY;
        uint32_t height;
        bool transformed;
        uint32_t x, y; // in the view
    };
    const Case cases[] = {
        {"the line box below the view", 15, 100, false, 52, 95},
        {"the line box above the view", 285, 100, false, 76, 5},
        {"turned a quarter, the ink beyond the line box's em", 0, 120, true, 30, 76},
    };
    Fonts fonts;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        InkViewPainter view(fonts);
        const vyr::graphics::Image& image = view.Paint(InkPage(fonts, White, White, c.transformed), c.scrollY, nullptr,
                                                       c.height);
        EXPECT_TRUE(Inked(image, c.x, c.y));
    }
}

// A live picture under the ink of a text that blends with what lies under it (mix-blend-mode),
// though not under its line box, is not composited over the page: the blend must see its pixels.
TEST(GlyphInk, ALivePictureUnderTheInkOfABlendingTextIsNotDirect)
{
    Fonts fonts;
    vyr::graphics::Image video(vyr::graphics::PixelFormat::R8G8B8A8, 1, 1);
    core::Array<const vyr::graphics::Image*> live;
    live.PushBack(&video);
    browser::style::ComputedStyle style = Style("ink");
    style.fontSize = PageFontSize;
    constexpr uint8_t Multiply = 1;
    struct Case
    {
        browser::paint::PaintRect place;
        bool direct;
    };
    const Case cases[] = {
        {{30, 96, 60, 8}, false},  // under the "l" above the line box
        {{30, 288, 60, 8}, false}, // under the "j" below it
        {{30, 380, 60, 8}, true},  // apart from the ink
    };
    for (const Case& c : cases)
    {
        browser::paint::DisplayList list;
        list.Image(c.place, &video, {});
        list.TextRun(40, PageBaseline, {40, PageBaseline - 32, 48, 32}, "lj", style, 0, &Black, &fonts.cache);
        browser::paint::PaintItem run = list.Items()[list.Items().Count() - 1];
        list.DropLastItem();
        run.blendMode = Multiply;
        list.AppendRaw(static_cast<browser::paint::PaintItem&&>(run));
        EXPECT_EQ(browser::graphics::ImagePainter::FindDirectImages(list, live).Count(), c.direct ? 1u : 0u)
            << c.place.y;
    }
}
}
