#pragma once

// browser::graphics::FontCache: the engine's font service and its text
// measurer. It keeps the font families (the application's asset fonts, the
// system's fonts and a document's web faces), resolves a CSS family list with
// a weight and a style to a typeface (per character where web faces say which
// characters they cover), makes sized fonts over the framework's GDI
// typefaces at quarter-pixel sizes and measures their metrics, widths and
// coverage masks.
//
//   FontCache base(regular, bold, italic, boldItalic);
//   base.AddFamily("arial", arial, arialBold, nullptr, nullptr);
//   core::Ptr<FontCache> page = base.Clone();
//   float width = page->TextWidth("Hello", style);
//
// A cache is used by one thread at a time; clones share nothing but the
// typefaces (which the cache never owns and which must outlive it) and the
// process-wide counter of font ids and generations. References into the
// cache (ResolveFamilies, SizedFontFor) stay valid until the next change of
// the families, faces or coverage; a sized font stays where it is until
// RemoveFamily or ReleaseFont takes it away.
//
// Failed allocations raise core::OutOfMemory; failures of the framework's
// typefaces and fonts pass through unchanged. Unknown family names are no
// error: they resolve to the default family.

#include "browser/fonts/CodePointSet.h"
#include "browser/fonts/FontCoverage.h"
#include "browser/fonts/HorizontalMetrics.h"
#include "browser/layout/TextMeasurer.h"
#include "browser/text/UnicodeProperties.h"

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace vyr::graphics
{
    class Font;
    class Typeface;
}

namespace browser::fonts
{
    struct LoadedFont;
}

namespace browser::graphics
{
    class GlyphCache;

    // The next value of the process-wide counter of font ids and cache
    // generations (the first is 1).
    uint32_t NextFontSerial() noexcept;

    // The 64-bit hash of the width memo (FNV-1a over bytes mixed by Thomas
    // Wang's 64-bit integer hash).
    uint64_t TextMemoHash(core::StringView text) noexcept;

    // max(1, roundf(size x 4) / 4): the sizes fonts are made at.
    float QuantiseFontSize(float size) noexcept;

    class FontCache final : public layout::TextMeasurer
    {
    public:
        struct Face
        {
            vyr::graphics::Typeface* typeface = nullptr;
            uint32_t weight = 400;
            uint8_t italic = 0;
            fonts::CodePointSet glyphs;
            fonts::CodePointSet unicodeRange;
        };

        struct Family
        {
            core::String name;
            core::Array<Face> faces;
        };

        struct MemoEntry
        {
            core::String text;
            float width = 0;
            uint8_t kerning = 1;
            // Measured from the font's own tables: the width scales with the size exactly.
            uint8_t scalable = 0;
        };

        struct SizedFont
        {
            vyr::graphics::Typeface* typeface = nullptr;
            float size = 0;
            core::Ptr<vyr::graphics::Font> font; // null only for the entry of no typeface
            // The same font from the ink twin of its file (InkTypefaces.h), when its glyphs reach past
            // the ascent or descent it declares: glyphs are drawn from it, whole.
            core::Ptr<vyr::graphics::Font> inkFont;
            uint64_t fontId = 0;
            float ascent = 0;
            float descent = 0;
            float xHeight = 0;
            float capHeight = 0;
            float zeroAdvance = 0;
            float lineSpacing = 0;
            // How far its glyphs may reach from the pen on the baseline, in pixels at size: its
            // glyphs' bounding box (head) and its cell together.
            layout::TextInkReach ink;
            uint8_t hasDecoration = 0;
            float underlineOffset = 0;
            float underlineThickness = 0;
            float strikeoutPosition = 0;
            float strikeoutThickness = 0;
            uint8_t zeroAdvanceKnown = 0;
            uint8_t ideographKnown = 0;
            float ideographAdvance = 0;
            // The width memo: texts measured in this and the previous generation.
            core::HashMap<uint64_t, MemoEntry> memoCurrent;
            core::HashMap<uint64_t, MemoEntry> memoOld;
            uint64_t memoBytes = 0;
            // Advances of single characters as GDI measures them, by 256-character page
            // (AdvancePageSlot), for the scripts whose GDI text extents are the sums of their
            // characters' extents; filled only for GDI fonts (additiveAdvances set), the new
            // characters of a text by one extent call. AdvanceUnknown until asked,
            // AdvanceMeasuredWhole for a character whose texts are measured whole.
            uint8_t additiveAdvances = 0;
            core::Array<int32_t> advancePages[11];
            // The font file's own advances and kerning, shared by every size of the typeface;
            // null when its tables cannot be read (then GDI measures).
            core::RCPtr<fonts::HorizontalMetrics> horizontal;

            // Glyph outlines by code point, as OutlineText reads them (TextOutlines.cpp).
            struct GlyphOutline
            {
                bool known = false; // false: the system gave none
                core::Array<uint8_t> verbs;
                core::Array<float> points;
                // The outline's bounds rounded out to whole pixels; empty when it has no ink.
                int32_t left = 0, top = 0, right = 0, bottom = 0;
            };
            core::HashMap<uint32_t, GlyphOutline> outlines;
            uint64_t outlinePoints = 0;

            // The font glyphs are drawn with (font must be set).
            vyr::graphics::Font& DrawingFont() const noexcept { return inkFont ? *inkFont : *font; }
        };

        struct TypefaceMetricsEntry
        {
            vyr::graphics::Typeface* typeface = nullptr;
            float xHeight = 0;   // thousandths of the em
            float capHeight = 0; // thousandths of the em
        };

        struct DecorationEntry
        {
            vyr::graphics::Typeface* typeface = nullptr;
            fonts::DecorationMetrics metrics; // in ems
        };

        struct FaceCoverage
        {
            vyr::graphics::Typeface* typeface = nullptr;
            fonts::CodePointSet glyphs;
            fonts::CodePointSet unicodeRange;
        };

        struct ResolvedFamilies
        {
            core::String text;
            uint32_t first = 0;
            core::Array<uint32_t> families; // list order, no repeats, ending with 0
            bool hasCoverage = false;
        };

        // The default family (entry 0) gets a face for each non-null typeface.
        FontCache(vyr::graphics::Typeface* regular, vyr::graphics::Typeface* bold, vyr::graphics::Typeface* italic,
                  vyr::graphics::Typeface* boldItalic);
        FontCache(const FontCache&) = delete;
        FontCache& operator=(const FontCache&) = delete;
        ~FontCache() override;

        // Registration. Null typefaces are skipped.
        void AddFamily(core::StringView name, vyr::graphics::Typeface* regular, vyr::graphics::Typeface* bold,
                       vyr::graphics::Typeface* italic, vyr::graphics::Typeface* boldItalic);
        // The face added to the family (made when it is new); null for a null typeface.
        Face* AddFace(core::StringView name, vyr::graphics::Typeface* typeface, uint32_t weight, bool italic);
        // Every family of the name but the default one, with their sized fonts.
        void RemoveFamily(core::StringView name);
        void SetFaceCoverage(vyr::graphics::Typeface* typeface, const fonts::CodePointSet& glyphs,
                             const fonts::CodePointSet& unicodeRange);
        // The metrics read from a web font's own tables: its decoration lines, and its line box when
        // the font asks for its typographic metrics. The first given for a typeface counts.
        void SetDecorationMetrics(vyr::graphics::Typeface* typeface, const fonts::DecorationMetrics& metrics);
        // The families, tables and resolved lists; no sized fonts.
        core::Ptr<FontCache> Clone() const;

        // The text measurer.
        core::Ptr<layout::TextMeasurer> FontHandle(const core::Array<fonts::MeasurerFace>& faces) override;
        void ReleaseFont(layout::TextMeasurer* previous) override;
        float TextWidth(core::StringView text, const style::ComputedStyle& style) override;
        layout::FontMetrics FontMetrics(const style::ComputedStyle& style) override;
        float IdeographAdvance(const style::ComputedStyle& style) override;
        bool RasteriseText(core::StringView text, const style::ComputedStyle& style, float scale,
                           layout::TextMask& mask) override;
        // From the font file's character map, else the face's known coverage; true when neither
        // is known.
        bool PrimaryFontHasGlyph(uint32_t codePoint, const style::ComputedStyle& style) override;
        // The reach of the faces that draw the text: the primary font's, and for a family list
        // with fallback that of every other face its characters are drawn from.
        bool TextInk(core::StringView text, const style::ComputedStyle& style, layout::TextInkReach& out) override;
        // The outlines of the glyphs RasteriseText draws, from the system's unhinted outlines of the
        // fonts drawing them (TextOutlines.cpp).
        bool OutlineText(core::StringView text, const style::ComputedStyle& style, float scale,
                         layout::TextOutline& out) override;

        // Resolving.
        uint32_t FindFamily(core::StringView familyText) const noexcept;
        const ResolvedFamilies& ResolveFamilies(core::StringView familyText);
        vyr::graphics::Typeface* PrimaryFace(const ResolvedFamilies& resolved, uint32_t weight, bool italic) const noexcept;
        // codePoint -1 means any character.
        vyr::graphics::Typeface* SelectFace(uint32_t family, uint32_t weight, bool italic, int64_t codePoint,
                                            bool useUnicodeRange) const noexcept;
        // The font that draws the character; null for a size of 0 or less.
        vyr::graphics::Font* FontForCodePoint(uint32_t codePoint, float size, uint32_t weight, bool italic,
                                              core::StringView familyText, uint64_t* fontIdOut);
        SizedFont& SizedFontFor(vyr::graphics::Typeface* typeface, float size);
        const DecorationEntry* FirstDecorationEntry(const vyr::graphics::Typeface* typeface) const;
        // Sizes what a font file's own metrics give: its decoration lines, and its line box when
        // it asks for its typographic metrics.
        static void ApplyFontFileMetrics(SizedFont& sized, const fonts::DecorationMetrics& metrics);
        SizedFont& SizedFontForStyle(const style::ComputedStyle& style);
        TypefaceMetricsEntry TypefaceMetrics(vyr::graphics::Typeface* typeface);

        // The sized font that draws the character; null for a size of 0 or less or no face.
        SizedFont* SizedFontForCodePoint(uint32_t codePoint, float size, uint32_t weight, bool italic,
                                         core::StringView familyText);

        // The measuring paths of TextWidth. MeasureRun answers the width at size (0: the sized
        // font's own), kerned by the font's tables when kerning is set.
        float MeasureRun(SizedFont& sizedFont, core::StringView text, bool kerning = true, float size = 0);
        // The width at the sized font's size from the font's own advances (and kerning), in
        // fractions of a pixel; false when the font has no tables, the text holds a character
        // outside the scripts placed glyph by glyph, or one the font has no glyph for.
        static bool MeasureByTables(const SizedFont& sizedFont, core::StringView text, bool kerning, float& width);
        // The glyph of a character as the tables place it: 0 when they do not (no tables, a character
        // of a shaped script, or none in the font), and then the system's own advance is used.
        static uint32_t TableGlyph(const SizedFont& sizedFont, uint32_t codePoint) noexcept;
        // A table glyph's advance, and the kerning before the right glyph, in pixels at size.
        static float TableAdvance(const SizedFont& sizedFont, uint32_t glyph, float size) noexcept;
        static float TableKerning(const SizedFont& sizedFont, uint32_t left, uint32_t right, float size) noexcept;
        // The width of a text from the sized font's cached advances, measuring each new character
        // once; false (nothing measured) when the text holds a character outside those scripts.
        static bool MeasureByAdvances(SizedFont& sizedFont, core::StringView text, float& width);
        // The slot of advancePages for a character, or -1 when its texts are measured whole.
        static int32_t AdvancePageSlot(uint32_t codePoint) noexcept;
        // Measures the characters of the UTF-8 bytes from cursor to end that have a slot and no
        // advance yet, in one extent call per 256 of them; false when the font cannot answer so
        // (their advances stay AdvanceUnknown).
        static bool MeasureNewAdvances(SizedFont& sizedFont, const char* cursor, const char* end);
        static constexpr int32_t AdvanceUnknown = -1;
        static constexpr int32_t AdvanceMeasuredWhole = -2;
        static constexpr int32_t AdvancePending = -3; // only inside MeasureNewAdvances
        float MeasureWithFallback(core::StringView text, const style::ComputedStyle& style);

        uint32_t Generation() const noexcept { return m_generation; }
        const core::Array<Family>& Families() const noexcept { return m_families; }
        uint64_t SizedFontCount() const noexcept { return m_sizedFonts.Count(); }
        const SizedFont& SizedFontAt(uint64_t index) const noexcept { return *m_sizedFonts[index]; }
        uint64_t ResolvedListCount() const noexcept { return m_resolvedLists.Count(); }

        // The ink rows above the baseline of a text drawn by the font.
        static float MeasureInkHeight(vyr::graphics::Font& font, core::StringView text);

        // Whether the sized font has a glyph for the character: from its file's character map, else
        // its face's known coverage; true when neither is known.
        bool HasGlyph(const SizedFont& sizedFont, uint32_t codePoint) const noexcept;

        // One character as it is drawn, and the font that draws it.
        struct DrawnCharacter
        {
            uint32_t codePoint = 0;
            SizedFont* font = nullptr;
        };

        // The fonts of the characters of one text, drawn without a shaping engine: a combining mark
        // stays in the font of the character it sits on when that font has it (most fonts draw it
        // with no advance over the glyph before), and a precomposed letter that its font has no
        // glyph for is drawn as its canonical decomposition, its base and its marks, when fonts
        // have them all. Fed the text's characters in order; the caller skips those it does not draw.
        class ClusterFonts
        {
        public:
            // primary: the font of every character when perCodePoint is false, and of those no face covers.
            ClusterFonts(FontCache& cache, SizedFont* primary, bool perCodePoint, float size, uint32_t weight,
                         bool italic, core::StringView family) noexcept;
            // The characters that draw codePoint, in order (at least one); a font may be null.
            uint32_t Draw(uint32_t codePoint, DrawnCharacter (&out)[text::MaxCanonicalDecomposition]);
            // The font that draws a character on its own, as a character's fallback picks it.
            SizedFont* Choose(uint32_t codePoint);

        private:
            FontCache& m_cache;
            SizedFont* m_primary;
            bool m_perCodePoint;
            float m_size;
            uint32_t m_weight;
            bool m_italic;
            core::StringView m_family;
            // The font of the last character that is not a mark: the one its marks go on.
            SizedFont* m_base = nullptr;
            // A line repeats its letters: each ASCII one's font is found once.
            SizedFont* m_ascii[128] = {};
        };

        // The text with every letter that ClusterFonts draws decomposed written as its parts, so that
        // it measures as it is drawn; false, out untouched, when no letter is.
        bool DecomposeMissingLetters(core::StringView text, const style::ComputedStyle& style, core::String& out);

    private:
        void Changed() noexcept;
        Face MakeFace(vyr::graphics::Typeface* typeface, uint32_t weight, uint8_t italic) const;
        bool HasTypeface(const vyr::graphics::Typeface* typeface) const noexcept;
        float TextWidthPlain(core::StringView text, const style::ComputedStyle& style);

        core::Array<Family> m_families;
        // Owned one by one so that a sized font stays put while others are added.
        core::Array<core::Ptr<SizedFont>> m_sizedFonts;
        core::Array<TypefaceMetricsEntry> m_typefaceMetrics;
        core::Array<DecorationEntry> m_decorationMetrics;
        core::Array<FaceCoverage> m_faceCoverage;
        core::Array<core::Ptr<ResolvedFamilies>> m_resolvedLists;
        bool m_clearType = true;
        uint32_t m_generation = 0;

        struct StyleMemo
        {
            bool valid = false;
            core::String familyText;
            float size = 0;
            uint32_t weight = 0;
            bool italic = false;
            uint64_t index = 0;
            bool hasCoverage = false;
        };
        StyleMemo m_memo;

        // The web fonts whose typefaces this cache names (FontHandle), kept alive with it.
        core::Array<core::RCPtr<fonts::LoadedFont>> m_loadedFonts;
        // Answers for a list that names no face at all: no font, zero metrics.
        SizedFont m_noFont;
        core::Ptr<GlyphCache> m_glyphCache;
    };
}
