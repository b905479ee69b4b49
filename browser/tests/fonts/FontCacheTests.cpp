// The font cache: family lists, face matching, sized fonts and their
// metrics, clones and web-face measurers, and text measuring with its memo,
// fallback runs and coverage masks. Real fonts are DejaVu Sans
// (fonts-dejavu-core) and Liberation Sans and Serif (fonts-liberation) read
// through Wine's Z: drive; the matching rules run on stand-in typefaces that
// never make a font.

#include "FontTestSupport.h"

#include "browser/fonts/MeasurerFace.h"
#include "browser/graphics/FontCache.h"
#include "browser/style/ComputedStyle.h"

#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/MemoryStream.h"
#include "core/PathName.h"
#include "vyr/graphics/Font.h"
#include "vyr/graphics/Typeface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <string>
#include <vector>

namespace font_cache_tests
{
using browser::graphics::FontCache;
using browser::graphics::QuantiseFontSize;
using browser::graphics::TextMemoHash;
using Typeface = vyr::graphics::Typeface;

namespace
{
    // A typeface that only has an identity: matching never makes fonts.
    class StandInTypeface final : public Typeface
    {
    public:
        core::Ptr<vyr::graphics::Font> CreateFont(const vyr::graphics::FontParameters&) override
        {
            throw core::Exception();
        }
        float LineSpacing(const vyr::graphics::FontParameters&) override { return 0; }
    };

    Typeface* Real(const char* path)
    {
        // Wine never releases a private font registration, so every typeface is kept for the program.
        const core::Array<uint8_t> file = core::ReadWholeFile(core::PathName((std::string("Z:") + path).c_str()));
        core::MemoryStream stream(file.Data(), file.Count());
        return new vyr::graphics::GDITypeface(stream);
    }

    struct RealFaces
    {
        Typeface* dejaVu = Real("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        Typeface* dejaVuBold = Real("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
        Typeface* sans = Real("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf");
        Typeface* serif = Real("/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf");
    };

    const RealFaces& Faces()
    {
        static const RealFaces* faces = new RealFaces;
        return *faces;
    }

    browser::style::ComputedStyle Style(const char* family, float size, int32_t weight = 400, uint8_t italic = 0)
    {
        browser::style::ComputedStyle style;
        style.fontFamily = core::String(family);
        style.fontSize = size;
        style.fontWeight = weight;
        style.fontStyle = italic;
        return style;
    }

    browser::fonts::CodePointSet Ranges(std::initializer_list<browser::fonts::CodePointRange> list)
    {
        core::Array<browser::fonts::CodePointRange> ranges;
        for (const browser::fonts::CodePointRange& r : list)
            ranges.PushBack(r);
        return browser::fonts::CodePointSet::FromRanges(ranges);
    }

    std::vector<uint32_t> Listed(const FontCache::ResolvedFamilies& resolved)
    {
        return std::vector<uint32_t>(resolved.families.begin(), resolved.families.end());
    }

    // A base cache laid out as the application does: default family, system families, asset aliases.
    struct StandInCache
    {
        StandInTypeface openSans, openSansBold, arial, arialBold, consolas, firaMono;
        FontCache cache{&openSans, &openSansBold, nullptr, nullptr};

        StandInCache()
        {
            for (const char* name : {"arial", "helvetica", "sans-serif"})
                cache.AddFamily(name, &arial, &arialBold, nullptr, nullptr); // families 1, 2, 3
            cache.AddFamily("consolas", &consolas, nullptr, nullptr, nullptr); // 4
            cache.AddFamily("monospace", &consolas, nullptr, nullptr, nullptr); // 5
            cache.AddFamily("monospace", &firaMono, nullptr, nullptr, nullptr); // 6
        }
    };
}

TEST(FontCache, FamilyListsResolveInOrderToTheDefaultFamily)
{
    StandInCache s;
    struct Case
    {
        const char* text;
        uint32_t first;
        std::vector<uint32_t> families;
    };
    const Case cases[] = {
        {"", 0, {0}},
        {"cursive", 0, {0}},
        {"fantasy, cursive", 0, {0}},
        {"Arial", 1, {1, 0}},
        {"arial, ARIAL", 1, {1, 0}},
        {"monospace, monospace", 5, {5, 6, 0}},
        {"monospace, monospace, monospace", 5, {5, 6, 0}},
        {" \t unknown ,\r\nHelvetica ,arial", 2, {2, 1, 0}},
        // Form feed is not trimmed, so the item names nothing.
        {"\farial", 0, {0}},
        {",,consolas,,", 4, {4, 0}},
    };
    for (const Case& c : cases)
    {
        const FontCache::ResolvedFamilies& resolved = s.cache.ResolveFamilies(c.text);
        EXPECT_EQ(resolved.first, c.first) << c.text;
        EXPECT_EQ(resolved.first, s.cache.FindFamily(c.text)) << c.text;
        EXPECT_EQ(Listed(resolved), c.families) << c.text;
        EXPECT_FALSE(resolved.hasCoverage) << c.text;
    }
    EXPECT_EQ(s.cache.PrimaryFace(s.cache.ResolveFamilies("cursive"), 400, false), &s.openSans);
    EXPECT_EQ(s.cache.PrimaryFace(s.cache.ResolveFamilies("cursive"), 700, false), &s.openSansBold);
}

TEST(FontCache, ResolvedListsAreKeptUpToThirtyTwoAndDroppedOnChange)
{
    StandInCache s;
    const FontCache::ResolvedFamilies* first = &s.cache.ResolveFamilies("arial");
    EXPECT_EQ(&s.cache.ResolveFamilies("arial"), first);
    for (int i = 1; i < 32; ++i)
        s.cache.ResolveFamilies(core::String(("f" + std::to_string(i)).c_str()));
    EXPECT_EQ(s.cache.ResolvedListCount(), 32u);
    s.cache.ResolveFamilies("one more");
    EXPECT_EQ(s.cache.ResolvedListCount(), 1u);
    const uint32_t generation = s.cache.Generation();
    StandInTypeface extra;
    s.cache.AddFace("arial", &extra, 400, true);
    EXPECT_EQ(s.cache.ResolvedListCount(), 0u);
    EXPECT_NE(s.cache.Generation(), generation);
}

TEST(FontCache, FaceMatchingByWeightAndStyle)
{
    struct Case
    {
        std::vector<std::pair<uint32_t, uint8_t>> faces; // weight, italic
        uint32_t weight;
        bool italic;
        int chosen;
    };
    const Case cases[] = {
        {{{400, 0}, {700, 0}}, 600, false, 1},
        {{{400, 0}, {500, 0}}, 450, false, 1},
        {{{400, 0}, {700, 0}}, 300, false, 0},
        {{{400, 0}, {700, 0}}, 800, false, 1},
        {{{300, 0}, {600, 0}}, 400, false, 0},
        {{{100, 0}, {900, 0}}, 500, false, 0},
        {{{400, 0}, {500, 0}, {300, 0}}, 400, false, 0},
        {{{400, 0}, {700, 0}, {400, 1}}, 700, true, 2},
        // No italic face: the normal faces serve, none is slanted.
        {{{400, 0}, {700, 0}}, 700, true, 1},
        {{{400, 1}, {700, 1}}, 400, false, 0},
    };
    for (const Case& c : cases)
    {
        std::vector<StandInTypeface> typefaces(c.faces.size());
        FontCache cache(nullptr, nullptr, nullptr, nullptr);
        for (size_t i = 0; i < c.faces.size(); ++i)
            cache.AddFace("family", &typefaces[i], c.faces[i].first, c.faces[i].second != 0);
        EXPECT_EQ(cache.SelectFace(1, c.weight, c.italic, -1, false), &typefaces[size_t(c.chosen)])
            << c.weight << (c.italic ? " italic" : "");
    }
}

TEST(FontCache, EqualFacesTieToTheFirstForAnyCharacterAndTheLastForOne)
{
    StandInTypeface a, b;
    FontCache cache(nullptr, nullptr, nullptr, nullptr);
    cache.AddFace("twins", &a, 400, false);
    cache.AddFace("twins", &b, 400, false);
    EXPECT_EQ(cache.SelectFace(1, 400, false, -1, false), &a);
    EXPECT_EQ(cache.SelectFace(1, 400, false, 'A', false), &b);
    EXPECT_EQ(cache.SelectFace(2, 400, false, -1, false), nullptr);
}

TEST(FontCache, CoverageDecidesThePrimaryFaceAndPerCharacterFaces)
{
    StandInCache s;
    StandInTypeface greek;
    // A web face for Greek only: it has glyphs there and its unicode-range excludes the space.
    s.cache.SetFaceCoverage(&greek, Ranges({{0x370, 0x3FF}}), Ranges({{0x370, 0x3FF}}));
    s.cache.AddFace("webgreek", &greek, 400, false);
    const FontCache::ResolvedFamilies& resolved = s.cache.ResolveFamilies("webgreek, arial");
    EXPECT_TRUE(resolved.hasCoverage);
    EXPECT_EQ(s.cache.PrimaryFace(resolved, 400, false), &s.arial);
    EXPECT_EQ(s.cache.SelectFace(resolved.families[0], 400, false, 0x3B1, false), &greek);
    EXPECT_EQ(s.cache.SelectFace(resolved.families[0], 400, false, 'a', false), nullptr);
    // Alone it still never gives the primary font: the default family, listed last, takes the space.
    EXPECT_EQ(s.cache.PrimaryFace(s.cache.ResolveFamilies("webgreek"), 400, false), &s.openSans);
    // A face added later for the same typeface takes its recorded sets.
    s.cache.AddFamily("alias", &greek, nullptr, nullptr, nullptr);
    EXPECT_TRUE(s.cache.ResolveFamilies("alias").hasCoverage);
}

TEST(FontCache, SizesAreQuantisedToQuarterPixels)
{
    const std::pair<float, float> cases[] = {{13.2f, 13.25f}, {13.3f, 13.25f}, {13.1f, 13.0f}, {13.125f, 13.25f},
                                             {1.1f, 1.0f},    {0.3f, 1.0f},    {16.0f, 16.0f},  {0.125f, 1.0f}};
    for (const auto& c : cases)
        EXPECT_EQ(QuantiseFontSize(c.first), c.second) << c.first;

    FontCache cache(Faces().dejaVu, nullptr, nullptr, nullptr);
    uint64_t id1 = 0, id2 = 0, id3 = 0;
    vyr::graphics::Font* a = cache.FontForCodePoint('a', 13.2f, 400, false, "", &id1);
    vyr::graphics::Font* b = cache.FontForCodePoint('a', 13.3f, 400, false, "", &id2);
    vyr::graphics::Font* c = cache.FontForCodePoint('a', 13.1f, 400, false, "", &id3);
    EXPECT_EQ(a, b);
    EXPECT_EQ(id1, id2);
    EXPECT_NE(a, c);
    EXPECT_NE(id1, id3);
    EXPECT_EQ(cache.SizedFontCount(), 2u);
    EXPECT_EQ(cache.FontForCodePoint('a', 0, 400, false, "", &id1), nullptr);
    EXPECT_EQ(cache.FontForCodePoint('a', -3, 400, false, "", &id1), nullptr);
}

TEST(FontCache, SizedFontsCarryTheTypefacesMetrics)
{
    FontCache cache(Faces().dejaVu, Faces().dejaVuBold, nullptr, nullptr);
    // DejaVu Sans: x-height 1120 and cap height 1493 of 2048 units; ascent 1901, descent 483.
    const FontCache::TypefaceMetricsEntry metrics = cache.TypefaceMetrics(Faces().dejaVu);
    EXPECT_NEAR(metrics.xHeight, 1120.0 / 2048 * 1000, 12);
    EXPECT_NEAR(metrics.capHeight, 1493.0 / 2048 * 1000, 12);

    // Every cache of the process, and another typeface of the same file, answer the same.
    FontCache other(Faces().dejaVu, nullptr, nullptr, nullptr);
    FontCache again(Real("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), nullptr, nullptr, nullptr);
    for (FontCache* each : {&other, &again})
    {
        const FontCache::TypefaceMetricsEntry copy = each->TypefaceMetrics(each->Families()[0].faces[0].typeface);
        EXPECT_EQ(copy.xHeight, metrics.xHeight);
        EXPECT_EQ(copy.capHeight, metrics.capHeight);
    }

    const browser::layout::FontMetrics m = cache.FontMetrics(Style("", 40));
    EXPECT_NEAR(m.ascent, 40 * 1901.0 / 2048, 1.01);
    EXPECT_NEAR(m.descent, 40 * 483.0 / 2048, 1.01);
    EXPECT_GE(m.lineSpacing, m.ascent + m.descent);
    EXPECT_NEAR(m.xHeight, 40 * metrics.xHeight / 1000, 1e-3);
    EXPECT_NEAR(m.capHeight, 40 * metrics.capHeight / 1000, 1e-3);
    EXPECT_NEAR(m.zeroAdvance, 40 * 1303.0 / 2048, 1.01);
    EXPECT_EQ(m.hasDecoration, 0);

    browser::fonts::DecorationMetrics underline;
    underline.present = true;
    underline.underlineOffset = 0.1f;
    underline.underlineThickness = 0.05f;
    underline.strikeoutPosition = 0.3f;
    underline.strikeoutThickness = 0.04f;
    cache.SetDecorationMetrics(Faces().dejaVu, underline);
    const browser::layout::FontMetrics d = cache.FontMetrics(Style("", 40));
    EXPECT_EQ(d.hasDecoration, 1);
    EXPECT_FLOAT_EQ(d.underlineOffset, 4.0f);
    EXPECT_FLOAT_EQ(d.strikeoutPosition, 12.0f);
    // Without the typographic flag the line box stays the face's own.
    EXPECT_FLOAT_EQ(d.ascent, m.ascent);
    EXPECT_FLOAT_EQ(d.lineSpacing, m.lineSpacing);

    // With it, the typographic ascender, descender and gap make the line box at every size, also
    // of sized fonts made before the metrics came.
    FontCache typo(Faces().dejaVu, nullptr, nullptr, nullptr);
    typo.FontMetrics(Style("", 40));
    browser::fonts::DecorationMetrics typographic = underline;
    typographic.useTypoMetrics = true;
    typographic.typoAscender = 0.75f;
    typographic.typoDescender = 0.25f;
    typographic.typoLineGap = 0.1f;
    typo.SetDecorationMetrics(Faces().dejaVu, typographic);
    for (const float size : {40.0f, 20.0f})
    {
        const browser::layout::FontMetrics t = typo.FontMetrics(Style("", size));
        EXPECT_FLOAT_EQ(t.ascent, std::roundf(size * 0.75f));
        EXPECT_FLOAT_EQ(t.descent, std::roundf(size * 0.25f));
        EXPECT_FLOAT_EQ(t.lineSpacing, t.ascent + t.descent + std::roundf(size * 0.1f));
    }

    // Size 0 or less: nothing is measured.
    const browser::layout::FontMetrics zero = cache.FontMetrics(Style("", 0));
    EXPECT_EQ(zero.ascent, 0);
    EXPECT_EQ(zero.lineSpacing, 0);
    EXPECT_EQ(cache.IdeographAdvance(Style("", -1)), 0);
    // DejaVu Sans has no U+6C34: the advance is that of the font's missing glyph.
    EXPECT_GT(cache.IdeographAdvance(Style("", 40)), 0);
}

TEST(FontCache, InkHeightsAreTheTopsOfTheGlyphOutlines)
{
    // Read from the glyphs' bounds in glyf rather than rendered at 1000 pixels, and as high as
    // that rendering finds the ink, to a unit or two of its whole pixels.
    FontCache cache(Faces().dejaVu, nullptr, nullptr, nullptr);
    const FontCache::TypefaceMetricsEntry dejaVu = cache.TypefaceMetrics(Faces().dejaVu);
    EXPECT_FLOAT_EQ(dejaVu.xHeight, 1120.0f * 1000 / 2048);
    EXPECT_FLOAT_EQ(dejaVu.capHeight, 1493.0f * 1000 / 2048);
    vyr::graphics::FontParameters parameters;
    parameters.dotsPerInch = 72;
    parameters.pointSize = 1000;
    parameters.variant = 1;
    parameters.smooth = false;
    for (Typeface* face : {Faces().dejaVu, Faces().dejaVuBold, Faces().sans, Faces().serif})
    {
        const FontCache::TypefaceMetricsEntry metrics = cache.TypefaceMetrics(face);
        const core::Ptr<vyr::graphics::Font> font = face->CreateFont(parameters);
        EXPECT_NEAR(metrics.xHeight, FontCache::MeasureInkHeight(*font, "x"), 2);
        EXPECT_NEAR(metrics.capHeight, FontCache::MeasureInkHeight(*font, "H"), 2);
    }
}

TEST(FontCache, AnXWithoutInkGivesHalfAnEm)
{
    // DejaVu Sans renamed, with an empty "x" (made at build time).
    const core::Array<uint8_t> file = browser::fonts::test::ReadFixture("DejaVuSans-blank-x.ttf");
    core::MemoryStream stream(file.Data(), file.Count());
    Typeface* blank = new vyr::graphics::GDITypeface(stream); // kept: Wine never frees a registration
    FontCache cache(blank, nullptr, nullptr, nullptr);
    const FontCache::TypefaceMetricsEntry metrics = cache.TypefaceMetrics(blank);
    EXPECT_EQ(metrics.xHeight, 500);
    EXPECT_NEAR(metrics.capHeight, 1493.0 / 2048 * 1000, 12);
    EXPECT_FLOAT_EQ(cache.FontMetrics(Style("", 20)).xHeight, 10);
}

TEST(FontCache, ClonesCopyTablesButNoFonts)
{
    FontCache base(Faces().dejaVu, nullptr, nullptr, nullptr);
    base.AddFamily("serif", Faces().serif, nullptr, nullptr, nullptr);
    const float width = base.TextWidth("clone", Style("serif", 20));
    ASSERT_EQ(base.SizedFontCount(), 1u);
    core::Ptr<FontCache> clone = base.Clone();
    EXPECT_EQ(clone->SizedFontCount(), 0u);
    EXPECT_EQ(clone->Families().Count(), 2u);
    EXPECT_NE(clone->Generation(), base.Generation());
    EXPECT_EQ(clone->TextWidth("clone", Style("serif", 20)), width);
    EXPECT_NE(clone->SizedFontAt(0).fontId, base.SizedFontAt(0).fontId);
}

TEST(FontCache, WebFacesReplaceTheirFamilyAndReleaseCarriesFontsOver)
{
    StandInTypeface openSans;
    FontCache base(&openSans, nullptr, nullptr, nullptr);
    for (const char* name : {"arial", "helvetica", "sans-serif"})
        base.AddFamily(name, Faces().sans, nullptr, nullptr, nullptr);
    base.AddFamily("serif", Faces().serif, nullptr, nullptr, nullptr);
    const float serifWidth = base.TextWidth("Serif text", Style("serif", 16));
    base.TextWidth("Sans text", Style("arial", 16));
    ASSERT_EQ(base.SizedFontCount(), 2u);
    const uint64_t serifId = base.SizedFontAt(0).fontId;

    core::Array<browser::fonts::MeasurerFace> faces;
    browser::fonts::MeasurerFace web;
    web.family = core::String("ARIAL");
    web.typeface = Faces().dejaVu;
    web.weight = 400;
    web.glyphs = Ranges({{0x20, 0x7E}});
    faces.PushBack(web);
    core::Ptr<browser::layout::TextMeasurer> measurer = base.FontHandle(faces);
    FontCache& page = static_cast<FontCache&>(*measurer);
    // arial is now the web face; helvetica and sans-serif keep the system face.
    EXPECT_EQ(page.PrimaryFace(page.ResolveFamilies("arial"), 400, false), Faces().dejaVu);
    EXPECT_EQ(page.PrimaryFace(page.ResolveFamilies("helvetica"), 400, false), Faces().sans);
    EXPECT_TRUE(page.ResolveFamilies("Arial").hasCoverage);

    page.ReleaseFont(&base);
    // The serif and sans sized fonts move over with their ids; nothing stays behind that the page names.
    EXPECT_EQ(page.SizedFontCount(), 2u);
    EXPECT_EQ(base.SizedFontCount(), 0u);
    EXPECT_EQ(page.SizedFontAt(0).fontId, serifId);
    EXPECT_EQ(page.TextWidth("Serif text", Style("serif", 16)), serifWidth);
    EXPECT_EQ(page.SizedFontCount(), 2u);

    // Removing the family takes its sized fonts away.
    page.TextWidth("web", Style("arial", 16));
    EXPECT_EQ(page.SizedFontCount(), 3u);
    page.RemoveFamily("Arial");
    EXPECT_EQ(page.SizedFontCount(), 2u);

    const uint64_t before = page.SizedFontCount();
    page.ReleaseFont(&page);
    page.ReleaseFont(nullptr);
    EXPECT_EQ(page.SizedFontCount(), before);
}

TEST(FontCache, AWebFaceLoadedLaterIsMeasuredWithItsOwnWidths)
{
    // Texts measured in the system face before the web face arrives: the page's measurer, which
    // takes over the system face's sized font with its memo and advances, must measure the family
    // with the web face, and keep the system face's widths for the families still using it.
    FontCache base(Faces().serif, nullptr, nullptr, nullptr);
    for (const char* name : {"arial", "helvetica"})
        base.AddFamily(name, Faces().sans, nullptr, nullptr, nullptr);
    const char* const texts[] = {"Sans text", "WAVE minimum", "\xC3\xA9t\xC3\xA9 \xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82"};
    std::vector<float> system;
    for (const char* text : texts)
        system.push_back(base.TextWidth(text, Style("arial", 16)));

    core::Array<browser::fonts::MeasurerFace> faces;
    browser::fonts::MeasurerFace web;
    web.family = core::String("arial");
    web.typeface = Faces().dejaVu;
    web.weight = 400;
    faces.PushBack(web);
    core::Ptr<browser::layout::TextMeasurer> measurer = base.FontHandle(faces);
    FontCache& page = static_cast<FontCache&>(*measurer);
    page.ReleaseFont(&base);
    FontCache::SizedFont& webSized = page.SizedFontFor(Faces().dejaVu, 16);
    for (uint64_t i = 0; i < std::size(texts); ++i)
    {
        float own = 0;
        ASSERT_TRUE(FontCache::MeasureByTables(webSized, texts[i], true, own)) << texts[i];
        EXPECT_EQ(page.TextWidth(texts[i], Style("arial", 16)), own) << texts[i];
        EXPECT_NE(page.TextWidth(texts[i], Style("arial", 16)), system[i]) << texts[i];
        EXPECT_EQ(page.TextWidth(texts[i], Style("helvetica", 16)), system[i]) << texts[i];
    }
}

TEST(FontCache, RemovingAFamilyKeepsTheSizedFontsOfFamiliesSharingTheTypeface)
{
    FontCache base(Faces().dejaVu, nullptr, nullptr, nullptr);
    for (const char* name : {"arial", "helvetica"})
        base.AddFamily(name, Faces().sans, nullptr, nullptr, nullptr);
    const float width = base.TextWidth("shared", Style("helvetica", 16));
    base.RemoveFamily("arial");
    EXPECT_EQ(base.SizedFontCount(), 0u);
    // helvetica makes its sized font again on use.
    EXPECT_EQ(base.TextWidth("shared", Style("helvetica", 16)), width);
    EXPECT_EQ(base.SizedFontCount(), 1u);
}

TEST(TextWidth, ControlsIgnorablesAndLines)
{
    FontCache cache(Faces().dejaVu, nullptr, nullptr, nullptr);
    const browser::style::ComputedStyle style = Style("", 20);
    const float ab = cache.TextWidth("ab", style);
    const float hello = cache.TextWidth("hello", style);
    ASSERT_GT(ab, 0);
    struct Case
    {
        const char* text;
        float expected;
    };
    const Case cases[] = {
        {"", 0},
        {"\x01", 12},
        {"a\x07" "b", ab + 12},
        {"a\x85" "b", ab + 12},            // a stray continuation byte is the control U+0085
        {"a\xC2\x85" "b", ab + 12},        // and so is the real one
        {"a\xC2\xAD" "b", ab},             // soft hyphen
        {"a\xE2\x80\x8B" "b", ab},         // zero-width space
        {"\x01\xE2\x80\x8B", 12},
        {"hello\nab", hello},              // the widest line
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(cache.TextWidth(c.text, style), c.expected) << testing::PrintToString(std::string(c.text));
    EXPECT_EQ(cache.TextWidth("ab", Style("", 0)), 0);
    EXPECT_GT(cache.TextWidth("a\tb", style), ab);
}

TEST(TextWidth, WidthsFromCachedAdvancesEqualTheFontsWholeTextMeasure)
{
    // The system's measure, for fonts whose own tables cannot be read. Texts of the scripts
    // measured from per-character advances, texts measured whole (combining marks, Hebrew, tab,
    // CJK, characters above U+FFFF), kerning pairs, characters some faces lack, several lines and a
    // very long run: every width the cached advances give must be the one the font gives for the
    // whole text.
    std::vector<std::string> texts = {
        "The quick brown fox jumps over the lazy dog 0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
        "r\xC3\xA9sum\xC3\xA9 na\xC3\xAFve fa\xC3\xA7" "ade Z\xC3\xBCrich \xC3\x85ngstr\xC3\xB6m \xC5\x81\xC3\xB3" "d\xC5\xBA \xC5\x93uvre \xC3\x86r\xC3\xB8sk\xC3\xB8" "bing",
        "\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82 \xE1\xBC\x80\xCE\xBB\xCE\xAE\xCE\xB8\xCE\xB5\xCE\xB9\xCE\xB1 \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 \xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
        "\xE2\x80\x94 \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x80\xA6 \xE2\x80\xB0 \xE2\x82\xAC \xE2\x84\xA2 \xE2\x86\x92 \xE2\x89\xA0 \xE2\x88\x91 \xEF\xAC\x81nal \xC2\xA0 \xCA\xB0 \xE1\xBA\x9E",
        "e\xCC\x81 combining", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D Hebrew", "a\tb", "ab\ncdefgh\n\nx", "\n", "WWWWWWWWWWWWWWWWWWWW iiiiiiiiiiiiiiiiiiii",
        "AV To Wa Yo LT P. F, r. \"A\" VA AW", // pairs a kerning table names
        "\xE6\xB0\xB4\xE7\x81\xAB \xE4\xB8\xAD\xE6\x96\x87 CJK", "\xF0\x9D\x90\x80\xF0\x9F\x98\x80 above the BMP",
    };
    std::string longRun;
    for (int i = 0; i < 4000; ++i)
        longRun += i % 7 == 0 ? "Hamburgefonstiv \xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82 " : "minimum WAVE, ";
    texts.push_back(longRun);
    Typeface* const faces[] = {Faces().dejaVu, Faces().dejaVuBold, Faces().sans, Faces().serif};
    const float sizes[] = {11, 12.25f, 16, 24.5f, 32};
    for (Typeface* face : faces)
    {
        FontCache cache(face, nullptr, nullptr, nullptr);
        for (float size : sizes)
        {
            FontCache::SizedFont& sized = cache.SizedFontForStyle(Style("", size));
            ASSERT_TRUE(sized.additiveAdvances);
            for (int pass = 0; pass < 2; ++pass)
                for (const std::string& text : texts)
                {
                    const vyr::graphics::TextExtents whole = sized.font->MeasureText(text.c_str());
                    // The second pass measures new texts of characters already known.
                    const std::string measured = pass == 0 ? text : text + text;
                    const vyr::graphics::TextExtents twice = sized.font->MeasureText(measured.c_str());
                    float width = 0;
                    if (!FontCache::MeasureByAdvances(sized, measured.c_str(), width))
                        continue;
                    EXPECT_EQ(width, pass == 0 ? whole.right - whole.left : twice.right - twice.left)
                        << testing::PrintToString(measured.substr(0, 80)) << " at " << size;
                }
        }
    }
}

TEST(TextWidth, AdvancesFromOneExtentCallEqualEachCharactersOwnExtent)
{
    // The new characters of a text are measured by one GDI call over all of them (256 at a time);
    // each advance must be what GDI answers for the character alone, in every slot, face and size.
    // The text holds every character of the slots' pages (over 256 of them, repeats and characters
    // without a slot among them), backwards in the second cache.
    std::string text;
    for (uint32_t page : {0x00u, 0x100u, 0x200u, 0x300u, 0x400u, 0x1E00u, 0x1F00u, 0x2000u, 0x2100u, 0x2200u, 0xFB00u})
        for (uint32_t c = page; c < page + 256; ++c)
        {
            char bytes[4];
            text.append(bytes, core::Utf8::Encode(c, bytes));
        }
    text += "AAAA\n\xE6\xB0\xB4";
    Typeface* const faces[] = {Faces().dejaVu, Faces().dejaVuBold, Faces().sans, Faces().serif};
    const float sizes[] = {11, 16.5f, 32};
    for (Typeface* face : faces)
        for (int backwards = 0; backwards < 2; ++backwards)
        {
            FontCache cache(face, nullptr, nullptr, nullptr);
            std::vector<uint32_t> characters;
            for (const char* cursor = text.data(); cursor < text.data() + text.size();)
                characters.push_back(core::Utf8::NextBounded(cursor, text.data() + text.size()));
            std::string ordered;
            for (uint64_t i = 0; i < characters.size(); ++i)
            {
                char bytes[4];
                ordered.append(bytes, core::Utf8::Encode(characters[backwards ? characters.size() - 1 - i : i], bytes));
            }
            for (float size : sizes)
            {
                FontCache::SizedFont& sized = cache.SizedFontForStyle(Style("", size));
                ASSERT_TRUE(FontCache::MeasureNewAdvances(sized, ordered.data(), ordered.data() + ordered.size()));
                for (uint32_t c : characters)
                {
                    const int32_t slot = c == '\n' ? -1 : FontCache::AdvancePageSlot(c);
                    if (slot < 0)
                        continue;
                    char bytes[4];
                    const uint32_t length = core::Utf8::Encode(c, bytes);
                    const vyr::graphics::TextExtents alone = sized.font->MeasureText(core::StringView(bytes, bytes + length));
                    ASSERT_EQ(sized.advancePages[slot].Count(), 256u);
                    EXPECT_EQ(float(sized.advancePages[slot][c & 0xFF]), alone.right - alone.left)
                        << std::hex << c << " at " << size;
                }
            }
        }
}

TEST(TextWidth, RunsMeasureInFractionsOfAPixelWithTheFontsKerning)
{
    // DejaVu Sans at 15px: i advances 569 of 2048 units, A and V 1401, the pairs AV and VA kern by
    // -131 (its GPOS), so the widths are exact sums; headless Chromium measures the same runs as
    // 83.36, 93.98 and, with font-kerning: none, 102.63.
    FontCache cache(Faces().dejaVu, nullptr, nullptr, nullptr);
    struct Case
    {
        const char* text;
        uint8_t kerning; // the style's font-kerning: 0 auto, 1 normal, 2 none
        double units;
        float chromium;
    };
    const Case cases[] = {
        {"iiiiiiiiiiiiiiiiiiii", 0, 20 * 569, 83.36f},
        {"AVAVAVAVAV", 0, 10 * 1401 - 9 * 131, 93.98f},
        {"AVAVAVAVAV", 1, 10 * 1401 - 9 * 131, 93.98f},
        {"AVAVAVAVAV", 2, 10 * 1401, 102.63f},
        {"AV\nVA", 0, 2 * 1401 - 131, 0},
        {"A V", 0, 2 * 1401 + 651, 0}, // no kerning across the space
    };
    for (const Case& c : cases)
    {
        browser::style::ComputedStyle style = Style("", 15);
        style.fontKerning = c.kerning;
        const float width = cache.TextWidth(c.text, style);
        EXPECT_NEAR(width, c.units * 15 / 2048, 1e-3) << c.text << " " << int(c.kerning);
        if (c.chromium > 0)
        {
            EXPECT_NEAR(width, c.chromium, 0.05) << c.text << " " << int(c.kerning);
        }
        // Sizes between the quarter pixels fonts are made at scale the width exactly.
        style.fontSize = 15.1f;
        EXPECT_NEAR(cache.TextWidth(c.text, style), c.units * 15.1 / 2048, 1e-3) << c.text;
    }
    // Liberation Sans kerns the space before A by -113 units, yet words kern within themselves only,
    // as the web shapes a run's words one by one (and lines measure words and spaces apart).
    FontCache liberation(Faces().sans, nullptr, nullptr, nullptr);
    EXPECT_NEAR(liberation.TextWidth("V A", Style("", 20)), (1366 + 569 + 1366) * 20 / 2048.0, 1e-3);
    // The space and the digit zero, which tab stops and the ch unit measure by, are unrounded too.
    EXPECT_NEAR(cache.TextWidth(" ", Style("", 14)), 651 * 14 / 2048.0, 1e-4);
    EXPECT_NEAR(cache.FontMetrics(Style("", 16)).zeroAdvance, 1303 * 16 / 2048.0, 1e-4);
}

TEST(TextWidth, TheMemoKeepsTwoGenerations)
{
    FontCache cache(Faces().dejaVu, nullptr, nullptr, nullptr);
    const browser::style::ComputedStyle style = Style("", 12);
    const float width = cache.TextWidth("remembered", style);
    EXPECT_EQ(cache.TextWidth("remembered", style), width);
    FontCache::SizedFont& sized = cache.SizedFontForStyle(style);
    const uint64_t h = cache.WholeTextKey("remembered", style);
    auto fill = [&](int from, int count) {
        for (int i = from; i < from + count; ++i)
            cache.TextWidth(core::String(std::to_string(i).c_str()), style);
    };
    fill(0, 16384);
    EXPECT_EQ(sized.memoCurrent.Find(h), nullptr);
    ASSERT_NE(sized.memoOld.Find(h), nullptr);
    EXPECT_EQ(cache.TextWidth("remembered", style), width);
    EXPECT_EQ(sized.memoOld.Find(h), nullptr);
    EXPECT_NE(sized.memoCurrent.Find(h), nullptr);
    fill(100000, 2 * 16384);
    EXPECT_EQ(sized.memoCurrent.Find(h), nullptr);
    EXPECT_EQ(sized.memoOld.Find(h), nullptr);
    EXPECT_EQ(cache.TextWidth("remembered", style), width);
}

TEST(TextWidth, AnotherTextUnderTheSameHashIsAMissAndReplacesIt)
{
    FontCache cache(Faces().dejaVu, nullptr, nullptr, nullptr);
    const browser::style::ComputedStyle style = Style("", 12);
    FontCache::SizedFont& sized = cache.SizedFontForStyle(style);
    const uint64_t h = cache.WholeTextKey("wide", style);
    // Plant a colliding entry: the hash matches, the text does not.
    FontCache::MemoEntry impostor;
    impostor.text = core::String("narrow");
    impostor.width = 1;
    impostor.scalable = FontCache::WholeTextEntry;
    sized.memoCurrent.InsertOrAssign(h, std::move(impostor));
    const float wide = cache.TextWidth("wide", style);
    EXPECT_GT(wide, 10);
    ASSERT_NE(sized.memoCurrent.Find(h), nullptr);
    EXPECT_TRUE(sized.memoCurrent.Find(h)->text.EqualsCString("wide"));
    EXPECT_EQ(TextMemoHash(""), 0xcbf29ce484222325ull);
}

namespace
{
    // A page's font cache over DejaVu with the family "serif" and a web face "digits" (sans) that has
    // only the digits and the space.
    struct DigitsWebFacePage
    {
        FontCache base{Faces().dejaVu, nullptr, nullptr, nullptr};
        core::Ptr<browser::layout::TextMeasurer> measurer;

        DigitsWebFacePage()
        {
            base.AddFamily("serif", Faces().serif, nullptr, nullptr, nullptr);
            core::Array<browser::fonts::MeasurerFace> faces;
            browser::fonts::MeasurerFace digits;
            digits.family = core::String("digits");
            digits.typeface = Faces().sans;
            digits.glyphs = Ranges({{'0', '9'}, {' ', ' '}});
            faces.PushBack(digits);
            measurer = base.FontHandle(faces);
        }
        FontCache& Page() { return static_cast<FontCache&>(*measurer); }
    };
}

TEST(TextWidth, CharactersOutsideAWebFacesGlyphsFallBackInRuns)
{
    DigitsWebFacePage fixture;
    FontCache& page = fixture.Page();

    const browser::style::ComputedStyle style = Style("digits, serif", 20);
    const float mixed = page.TextWidth("12 abc 34", style);
    FontCache& sans = page;
    const float expected = sans.MeasureRun(sans.SizedFontFor(Faces().sans, 20), "12 ") +
                           sans.MeasureRun(sans.SizedFontFor(Faces().serif, 20), "abc") +
                           sans.MeasureRun(sans.SizedFontFor(Faces().sans, 20), " 34");
    EXPECT_FLOAT_EQ(mixed, expected);
    // The default family, listed last, serves what no named family has.
    const float alone = page.TextWidth("1x", Style("digits", 20));
    EXPECT_FLOAT_EQ(alone, page.MeasureRun(page.SizedFontFor(Faces().sans, 20), "1") +
                               page.MeasureRun(page.SizedFontFor(Faces().dejaVu, 20), "x"));
}

TEST(RasteriseText, MasksAdvancesAndSpacing)
{
    FontCache cache(Faces().dejaVu, nullptr, nullptr, nullptr);
    browser::style::ComputedStyle style = Style("", 20);
    browser::layout::TextMask mask;
    ASSERT_TRUE(cache.RasteriseText("Hi", style, 1, mask));
    EXPECT_LT(mask.top, -10);
    EXPECT_GT(mask.width, 10u);
    EXPECT_EQ(mask.coverage.Count(), uint64_t(mask.width) * mask.height);
    uint32_t full = 0;
    for (uint8_t c : mask.coverage)
        full += c == 255;
    EXPECT_GT(full, 20u);
    const float plain = mask.advance;

    // Letter spacing follows every character, the last included; word spacing every space.
    style.letterSpacing = 3;
    style.wordSpacing = 5;
    browser::layout::TextMask spaced;
    ASSERT_TRUE(cache.RasteriseText("Hi", style, 2, spaced));
    browser::layout::TextMask doubled;
    ASSERT_TRUE(cache.RasteriseText("Hi", Style("", 40), 1, doubled));
    EXPECT_FLOAT_EQ(spaced.advance, doubled.advance + 2 * 2 * 3);

    browser::layout::TextMask spaces;
    ASSERT_TRUE(cache.RasteriseText("   ", style, 1, spaces));
    EXPECT_EQ(spaces.width, 0u);
    EXPECT_EQ(spaces.height, 0u);
    EXPECT_TRUE(spaces.coverage.IsEmpty());
    browser::layout::TextMask oneSpace;
    ASSERT_TRUE(cache.RasteriseText(" ", Style("", 20), 1, oneSpace));
    EXPECT_FLOAT_EQ(spaces.advance, 3 * (oneSpace.advance + 3 + 5));

    // Ignorables are skipped whole: no advance, no spacing.
    browser::layout::TextMask withIgnorable;
    ASSERT_TRUE(cache.RasteriseText("H\xC2\xADi", Style("", 20), 1, withIgnorable));
    EXPECT_FLOAT_EQ(withIgnorable.advance, plain);

    // A mask of more than 2^28 bytes is refused rather than allocated.
    const std::string wide(200000, 'W');
    browser::layout::TextMask huge;
    EXPECT_FALSE(cache.RasteriseText(core::StringView(wide.data(), wide.data() + wide.size()), Style("", 200), 1, huge));
    EXPECT_TRUE(huge.coverage.IsEmpty());

    EXPECT_FALSE(cache.RasteriseText("Hi", Style("", 0), 1, mask));
    EXPECT_FALSE(cache.RasteriseText("Hi", Style("", 20), 0, mask));
}

// Each character of a line takes the face that covers it however often it comes: digits and the
// space from the web face, letters from the family after it. The line's advance is the sum of its
// characters' own (no kerning crosses faces), and a letter-only line differs.
TEST(RasteriseText, RepeatedCharactersKeepTheirOwnFaces)
{
    DigitsWebFacePage fixture;
    FontCache& page = fixture.Page();
    const browser::style::ComputedStyle style = Style("digits, serif", 20);
    const auto advance = [&](const char* text) {
        browser::layout::TextMask mask;
        EXPECT_TRUE(page.RasteriseText(text, style, 1, mask)) << text;
        return mask.advance;
    };
    const float one = advance("1"), a = advance("a"), space = advance(" ");
    EXPECT_FLOAT_EQ(advance("1a1a 1a"), 3 * one + 3 * a + space);
    EXPECT_FLOAT_EQ(advance("a1a1"), 2 * one + 2 * a);
    // The two faces' own advances for the digit differ, so a digit in the wrong face shows.
    browser::layout::TextMask serifOne;
    ASSERT_TRUE(page.RasteriseText("1", Style("serif", 20), 1, serifOne));
    EXPECT_NE(serifOne.advance, one);
}

// Overlapping glyphs merge by the larger coverage: two "W"s pulled together by negative letter
// spacing give, at every pixel, the larger of the lone "W" at each pen position. The sizes put
// glyph rows past sixteen bytes, between eight and sixteen, and under eight wide.
TEST(RasteriseText, OverlappingGlyphsKeepTheLargerCoverage)
{
    FontCache cache(Faces().dejaVu, nullptr, nullptr, nullptr);
    const struct
    {
        float size;
        uint32_t narrowest;
        uint32_t widest;
    } sizes[] = {{40.0f, 17, 1000}, {14.0f, 8, 16}, {5.0f, 1, 7}};
    for (const auto& [size, narrowest, widest] : sizes)
        for (const int32_t shift : {1, 3, 6})
        {
            browser::layout::TextMask lone;
            ASSERT_TRUE(cache.RasteriseText("W", Style("", size), 1, lone));
            ASSERT_GE(lone.width, narrowest) << "size " << size;
            ASSERT_LE(lone.width, widest) << "size " << size;
            browser::style::ComputedStyle style = Style("", size);
            style.letterSpacing = float(shift) - lone.advance;
            browser::layout::TextMask pair;
            ASSERT_TRUE(cache.RasteriseText("WW", style, 1, pair));
            ASSERT_EQ(pair.left, lone.left);
            ASSERT_EQ(pair.top, lone.top);
            ASSERT_EQ(pair.width, lone.width + uint32_t(shift));
            ASSERT_EQ(pair.height, lone.height);
            for (uint32_t y = 0; y < pair.height; ++y)
                for (uint32_t x = 0; x < pair.width; ++x)
                {
                    const uint8_t first = x < lone.width ? lone.coverage[y * lone.width + x] : 0;
                    const uint8_t second = x >= uint32_t(shift) ? lone.coverage[y * lone.width + x - uint32_t(shift)] : 0;
                    ASSERT_EQ(pair.coverage[y * pair.width + x], std::max(first, second))
                        << "size " << size << " shift " << shift << " at " << x << ", " << y;
                }
        }
}

TEST(RasteriseText, AHalfOfASurrogatePairDrawsAsTheReplacementCharacter)
{
    // Character data keeps an unpaired surrogate as its three-byte form (ED A0 80 is U+D800).
    FontCache cache(Faces().dejaVu, nullptr, nullptr, nullptr);
    const browser::style::ComputedStyle style = Style("", 20);
    browser::layout::TextMask half;
    browser::layout::TextMask replacement;
    ASSERT_TRUE(cache.RasteriseText("a\xED\xA0\x80" "b", style, 1, half));
    ASSERT_TRUE(cache.RasteriseText("a\xEF\xBF\xBD" "b", style, 1, replacement));
    EXPECT_EQ(half.width, replacement.width);
    EXPECT_EQ(half.height, replacement.height);
    EXPECT_FLOAT_EQ(half.advance, replacement.advance);
    EXPECT_TRUE(half.coverage == replacement.coverage);
    EXPECT_FLOAT_EQ(cache.TextWidth("a\xED\xA0\x80" "b", style), cache.TextWidth("a\xEF\xBF\xBD" "b", style));
}
}
