#pragma once

// browser::graphics::FontCache: the engine's font service and its text
// measurer. It keeps the font families (the application's asset fonts, the
// system's fonts and a document's web faces), resolves a CSS family list with
// a weight and a style to a typeface, and each cluster of a text (a character
// and the marks on it) to the first family of the list whose face has all of
// it, else to the first of the families AddFamily registered (the engine's own
// and the system's) that has it; makes sized fonts over the framework's GDI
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
    struct Glyph;

    // The next value of the process-wide counter of font ids and cache
    // generations (the first is 1).
    uint32_t NextFontSerial() noexcept;

    // The 64-bit hash of the width memo (FNV-1a over bytes mixed by Thomas
    // Wang's 64-bit integer hash).
    uint64_t TextMemoHash(core::StringView text) noexcept;

    // The 64-bit hash of the keys TextWidth keeps whole texts under (eight bytes a step, then
    // MurmurHash3's 64-bit finaliser).
    uint64_t WholeTextHash(core::StringView text) noexcept;

    // max(1, roundf(size x 4) / 4): the sizes fonts are made at.
    float QuantiseFontSize(float size) noexcept;

    class FontCache final : public layout::TextMeasurer
    {
    public:
        struct Face
        {
            vyr::graphics::Typeface* typeface = nullptr;
            uint32_t weight = 400;
            // The heaviest weight its rule claims; 0: weight.
            uint32_t weightMax = 0;
            uint8_t italic = 0;
            fonts::CodePointSet glyphs;
            fonts::CodePointSet unicodeRange;
        };

        struct Family
        {
            core::String name;
            core::Array<Face> faces;
            // Registered by AddFamily (the engine's and the system's families): it also draws what
            // no family of a list has. A family AddFace makes (a document's web faces) does not.
            uint8_t fallback = 0;
        };

        struct MemoEntry
        {
            core::String text;
            float width = 0;
            uint8_t kerning = 1;
            // 1: measured from the font's own tables, the width scales with the size exactly; 2: a
            // whole text of a list (TextWidth), its width the one at the size asked.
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

        // The characters below U+0280 (Latin, its supplements and extensions): the most texts hold.
        static constexpr uint32_t PlainLimit = 0x280;

        // The faces chosen for the ASCII characters of a list at one weight and style, and which
        // characters below PlainLimit the list's primary face draws as they are written.
        struct AsciiFaces
        {
            uint32_t weight = 0;
            uint8_t italic = 0;
            vyr::graphics::Typeface* faces[128] = {};
            uint64_t plain[PlainLimit / 64] = {};
        };

        struct ResolvedFamilies
        {
            core::String text;
            uint32_t first = 0;
            core::Array<uint32_t> families; // list order, no repeats, ending with 0
            // The fallback families (Family::fallback) not in the list, one per first typeface.
            core::Array<uint32_t> fallbacks;
            bool hasCoverage = false;
            // Faces chosen for single characters: (weight << 33 | italic << 32 | code point).
            core::HashMap<uint64_t, vyr::graphics::Typeface*> chosen;
            // How precomposed letters alone are drawn, by the same key: the face, and whether it
            // draws the letter from its parts (null: no face has it either way).
            struct LetterChoice
            {
                vyr::graphics::Typeface* face = nullptr;
                uint8_t fromParts = 0;
            };
            core::HashMap<uint64_t, LetterChoice> letters;
            core::Array<core::Ptr<AsciiFaces>> ascii;
            // What the faces of a typeface claim in the first family of the list (then of the
            // fallbacks) that has it, by typeface: FaceStyle's packing.
            core::HashMap<const vyr::graphics::Typeface*, uint32_t> faceStyles;
        };

        // The characters a typeface has, from its file's character map (as GDI hands the table
        // out), else from GDI's Unicode ranges of the font; neither known: every character.
        struct TypefaceCharacters
        {
            vyr::graphics::Typeface* typeface = nullptr;
            core::RCPtr<fonts::HorizontalMetrics> map;
            fonts::CodePointSet ranges;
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
        ResolvedFamilies& ResolveFamilies(core::StringView familyText);
        vyr::graphics::Typeface* PrimaryFace(const ResolvedFamilies& resolved, uint32_t weight, bool italic) const noexcept;
        // codePoint -1 means any character.
        vyr::graphics::Typeface* SelectFace(uint32_t family, uint32_t weight, bool italic, int64_t codePoint,
                                            bool useUnicodeRange) const;
        // Whether the face has a glyph for the character: its known coverage (a web face's), else
        // its typeface's character map.
        bool FaceHas(const Face& face, uint32_t codePoint) const;
        bool TypefaceHas(vyr::graphics::Typeface* typeface, uint32_t codePoint) const;
        const TypefaceCharacters& CharactersOf(vyr::graphics::Typeface* typeface) const;
        // The face that draws a character alone: the first family of the list that has it, then the
        // first fallback family that has it; null when none has it.
        vyr::graphics::Typeface* FaceForCharacter(ResolvedFamilies& resolved, uint32_t weight, bool italic,
                                                  uint32_t codePoint);
        // The same without the list's memo.
        vyr::graphics::Typeface* SearchFaceForCharacter(const ResolvedFamilies& resolved, uint32_t weight, bool italic,
                                                        uint32_t codePoint) const;
        // The faces of the list's ASCII characters at the weight and style.
        const AsciiFaces& AsciiFacesFor(ResolvedFamilies& resolved, uint32_t weight, bool italic);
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

        // The heaviest weight and whether any face is italic among the faces of the typeface in the
        // first family of the list (then of its fallbacks, then of all) that has it, packed as
        // weight << 1 | italic: a page that declares one upright file both upright and italic (or
        // bold) to keep it from being slanted (or grown) has it drawn as it is.
        uint32_t FaceStyle(ResolvedFamilies& resolved, const vyr::graphics::Typeface* typeface) const;
        // How a sized font's glyphs are slanted or grown for text of the list, weight and style,
        // where its face has neither (font-synthesis's default behaviour: both on).
        uint8_t SynthesisOf(ResolvedFamilies& resolved, const SizedFont& sized, uint32_t weight, bool italic) const;
        // The glyph of a character in the sized font (font set), with that synthesis.
        static const Glyph* DrawnGlyph(GlyphCache& cache, SizedFont& sized, uint32_t codePoint, uint8_t synthesis);

        // The sized font that draws the character; null for a size of 0 or less or no face (then
        // the primary font draws it, as its missing glyph).
        SizedFont* SizedFontForCodePoint(uint32_t codePoint, float size, uint32_t weight, bool italic,
                                         core::StringView familyText);

        // The measuring paths of TextWidth. MeasureRun answers the width at size (0: the sized
        // font's own), kerned by the font's tables when kerning is set.
        float MeasureRun(SizedFont& sizedFont, core::StringView text, bool kerning = true, float size = 0);
        // The width of the text in the sized font alone, unremembered; scalable as MemoEntry's.
        static float MeasureRunWidth(SizedFont& sizedFont, core::StringView text, bool kerning, uint8_t& scalable);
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
        // Whether a typeface has the character: its face's known coverage, else its character map.
        bool TypefaceCovers(vyr::graphics::Typeface* typeface, uint32_t codePoint) const;
        // Whether the style memo's primary face draws every character of the text as written, each of
        // them below PlainLimit (the path most texts take, with no lookup per character).
        bool PrimaryDrawsPlainly(core::StringView text);

        // One character as it is drawn, and the font that draws it.
        struct DrawnCharacter
        {
            uint32_t codePoint = 0;
            SizedFont* font = nullptr;
            // A mark without an advance of its own on the cluster's base: it takes no room and is
            // placed on the base (MarkPlacement).
            uint8_t onBase = 0;
            uint8_t combiningClass = 0;
        };

        // The most characters one cluster is drawn as: a base's decomposition and the marks after it
        // (a longer run of marks goes on in clusters of their own).
        static constexpr uint32_t MaxClusterParts = 16;

        // The fonts of the clusters of one text (a character and the combining marks after it), drawn
        // without a shaping engine. A cluster goes to the first face, in the list and then the
        // fallback families, that has all of it: its canonical composition (a decomposed letter is
        // drawn as the face's own precomposed letter) or else its full decomposition (a
        // precomposed letter the face lacks is drawn as its base and marks). When no face has a
        // whole cluster, each character takes the face that has it, a mark its base's face when
        // that face has it; a space with marks is always drawn so, as it has no ink to match.
        class ClusterFonts
        {
        public:
            // primary: the font of the characters no face has.
            ClusterFonts(FontCache& cache, SizedFont* primary, float size, uint32_t weight, bool italic,
                         core::StringView family);
            // Reads one cluster from cursor (at least one character, which the caller has checked it
            // draws) and gives the characters that draw it, in order; a font may be null. Default
            // ignorable marks in it are passed over.
            uint32_t DrawCluster(const char*& cursor, const char* end, DrawnCharacter (&out)[MaxClusterParts]);
            // The font that draws a character on its own, as a character's fallback picks it.
            SizedFont* Choose(uint32_t codePoint);
            // The synthesis a font of this text's clusters draws with (FontCache::SynthesisOf).
            uint8_t Synthesis(const SizedFont& font);

        private:
            bool TryFace(vyr::graphics::Typeface* face, const uint32_t* parts, uint32_t count, uint32_t marksFrom,
                         DrawnCharacter (&out)[MaxClusterParts]);
            SizedFont* SizedFor(vyr::graphics::Typeface* face);

            FontCache& m_cache;
            ResolvedFamilies* m_resolved;
            SizedFont* m_primary;
            vyr::graphics::Typeface* m_primaryFace;
            float m_size;
            uint32_t m_weight;
            bool m_italic;
            // The font of the last character that is not a mark: the one a mark that begins a
            // cluster goes on.
            SizedFont* m_base = nullptr;
            const AsciiFaces* m_faces;
            // The last fallback face sized, as a text's fallback characters tend to share one.
            vyr::graphics::Typeface* m_lastFace = nullptr;
            SizedFont* m_lastSized = nullptr;
            // The last font asked its synthesis, as a text's glyphs tend to share one.
            const SizedFont* m_synthesisFont = nullptr;
            uint8_t m_synthesis = 0;
        };

        // Where a cluster's marks go: an above or below mark is centred on its base's ink and, when
        // it would touch the ink of the base or of the marks placed before it, moved clear of it, so
        // that a mark on a capital sits above it and two marks stack. On a base without ink (a space
        // or a no-break space) the first mark stands where the font draws it after the base, as a
        // shaper leaves a mark its base has no anchor for, when that is over the base's advance, and
        // else is centred on the advance; the marks after it stack on it. Columns and rows in pixels,
        // y down; the glyph's bitmap box (leftBearing, topOffset) is drawn at (column, row).
        class MarkPlacement
        {
        public:
            // The cluster's base glyph, drawn with its pen at column and its baseline at row (valid
            // until the next base); nextColumn is where its advance takes the pen.
            void Base(const Glyph& glyph, int64_t column, int64_t row, int64_t nextColumn);
            // The offset from the pen position (column, row) to draw the mark at.
            void Place(const Glyph& glyph, uint8_t combiningClass, float size, int64_t column, int64_t row,
                       int64_t& dx, int64_t& dy);

        private:
            struct InkBox
            {
                bool inked = false;
                int64_t left = 0, top = 0, right = 0, bottom = 0;
            };
            // A glyph's ink box, found once per glyph for the run (a scan of its bitmap).
            const InkBox& InkOf(const Glyph& glyph);

            bool m_known = false;
            // The base has no ink (a space): the first mark goes where the font puts it after the base.
            bool m_inkless = false;
            int64_t m_left = 0;
            int64_t m_right = 0;
            int64_t m_top = 0;
            int64_t m_bottom = 0;
            const Glyph* m_baseGlyph = nullptr;
            int64_t m_baseColumn = 0;
            int64_t m_baseRow = 0;
            int64_t m_baseNext = 0;
            core::HashMap<const Glyph*, InkBox> m_inks;
        };

        // One glyph of a text where RasteriseText draws it and OutlineText outlines it.
        struct PlacedGlyph
        {
            const Glyph* glyph = nullptr;
            SizedFont* font = nullptr;
            uint32_t codePoint = 0;
            uint8_t synthesis = 0; // GlyphSynthesis.h
            // The glyph's origin from the text's: pen is the unrounded column, x the pixel column
            // the mask draws at, y the row (a mark's offset from the baseline, y down).
            double pen = 0;
            int64_t x = 0;
            int64_t y = 0;
        };
        // Walks the text's clusters as they are drawn: each cluster's fonts from ClusterFonts, the
        // fonts' advances and kerning, marks placed on their base taking no room, letter- and
        // word-spacing after each cluster as written. visit(context, glyph) returns false to stop.
        // Gives the pen's place at the end: the text's advance.
        float PlaceGlyphs(core::StringView text, const style::ComputedStyle& style, float scale, SizedFont* primary,
                          bool (*visit)(void* context, const PlacedGlyph& glyph), void* context);
        template <typename Visit>
        float PlaceGlyphs(core::StringView text, const style::ComputedStyle& style, float scale, SizedFont* primary,
                          Visit& visit)
        {
            return PlaceGlyphs(text, style, scale, primary,
                        [](void* context, const PlacedGlyph& glyph) { return (*static_cast<Visit*>(context))(glyph); },
                        &visit);
        }

        // The width of a text as ClusterFonts draws it: runs of one font measured whole, marks on a
        // base taking no room.
        float MeasureByClusters(core::StringView text, const style::ComputedStyle& style);
        // The scalable mark of a whole text's entry.
        static constexpr uint8_t WholeTextEntry = 2;
        // The key TextWidth keeps the text's width under, in the style's primary font's memo.
        uint64_t WholeTextKey(core::StringView text, const style::ComputedStyle& style);
        // Puts an entry in the sized font's width memo, starting a new generation when it is full.
        static void StoreMemo(SizedFont& sized, uint64_t hash, MemoEntry&& entry);

    private:
        void Changed() noexcept;
        // WholeTextKey with the style memo already set for the text's style.
        uint64_t WholeTextKeyOfMemo(core::StringView text, bool kerning, float size) const noexcept;
        Face MakeFace(vyr::graphics::Typeface* typeface, uint32_t weight, uint8_t italic) const;
        bool HasTypeface(const vyr::graphics::Typeface* typeface) const noexcept;
        float TextWidthPlain(core::StringView text, const style::ComputedStyle& style);
        // TextWidthPlain through the width memo, the style memo set for the style.
        float TextWidthWhole(SizedFont& primary, core::StringView text, const style::ComputedStyle& style);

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
            float styleSize = 0; // the unquantised size last asked for
            uint64_t familyHash = 0; // TextMemoHash of familyText
            // The characters the primary face draws as written for the list (AsciiFaces::plain).
            uint64_t plain[PlainLimit / 64] = {};
            // The widths of one-character ASCII texts at styleSize (a space, a stop), negative until
            // measured: layout asks for them between every two words.
            float single[128] = {};
            uint32_t weight = 0;
            bool italic = false;
            uint64_t index = 0;
            bool hasCoverage = false;
            // Its list (valid while the memo is) and the list's primary face.
            ResolvedFamilies* resolved = nullptr;
            vyr::graphics::Typeface* primaryFace = nullptr;
        };
        StyleMemo m_memo;
        StyleMemo m_memoPrevious;
        mutable core::Array<TypefaceCharacters> m_typefaceCharacters;
        mutable uint64_t m_lastCharacters = 0;

        // The web fonts whose typefaces this cache names (FontHandle), kept alive with it.
        core::Array<core::RCPtr<fonts::LoadedFont>> m_loadedFonts;
        // Answers for a list that names no face at all: no font, zero metrics.
        SizedFont m_noFont;
        core::Ptr<GlyphCache> m_glyphCache;
    };
}
