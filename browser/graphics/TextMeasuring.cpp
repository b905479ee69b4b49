// The measuring operations of the font cache: text widths with their memo
// and per-character fallback, and texts rendered into coverage masks.

#include "browser/graphics/FontCache.h"

#include "browser/graphics/GlyphCache.h"
#include "browser/graphics/GlyphSynthesis.h"
#include "browser/style/ComputedStyle.h"
#include "browser/text/TextFilters.h"
#include "browser/text/UnicodeProperties.h"
#include "browser/text/Utf8Lenient.h"

#include "vyr/graphics/Font.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace browser::graphics
{
    namespace
    {
        constexpr uint64_t TextMemoMaxEntries = 16384;
        constexpr uint64_t TextMemoMaxBytes = 0x100000;
        constexpr float ControlCharacterEms = 0.6f;
        // The least room between a mark moved clear of its base and that base, in ems.
        constexpr float MarkGapEms = 1.0f / 16;
        // A mask larger than this is refused rather than allocated (hostile text lengths).
        constexpr uint64_t TextMaskMaxBytes = uint64_t(1) << 28;

        // Character data may hold a half of a surrogate pair (WTF-8); it is drawn as U+FFFD.
        uint32_t DrawnCodePoint(uint32_t codePoint) noexcept
        {
            return codePoint >= 0xD800 && codePoint <= 0xDFFF ? 0xFFFD : codePoint;
        }

        struct NotedGlyph
        {
            const Glyph* glyph;
            int64_t x;
            int64_t y;
        };

        // font-kerning none turns the font's kerning off; auto and normal keep it.
        bool StyleKerns(const style::ComputedStyle& style) noexcept { return style.fontKerning != 2; }

        // Memo keys of texts measured without kerning differ from those with it.
        constexpr uint64_t UnkernedMemoSalt = 0x9E3779B97F4A7C15ull;
        // And those of whole texts of a list from those of one font's runs.
        constexpr uint64_t WholeTextMemoSalt = 0xC2B2AE3D27D4EB4Full;
    }

    uint64_t WholeTextHash(core::StringView text) noexcept
    {
        // Layout measures millions of short texts (a word, a space): eight bytes a step, then
        // MurmurHash3's finaliser.
        const char* cursor = text.Begin();
        uint64_t length = text.Length();
        uint64_t h = 0x9E3779B97F4A7C15ull ^ length;
        while (length >= 8)
        {
            uint64_t word;
            std::memcpy(&word, cursor, sizeof word);
            h = (h ^ word) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 29;
            cursor += 8;
            length -= 8;
        }
        // The last bytes one by one: a copy of a length known only here is a call into the C runtime.
        uint64_t tail = 0;
        for (uint64_t i = 0; i < length; ++i)
            tail |= uint64_t(uint8_t(cursor[i])) << (8 * i);
        h ^= tail;
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        h ^= h >> 33;
        return h;
    }

    uint64_t TextMemoHash(core::StringView text) noexcept
    {
        uint64_t h = 0xcbf29ce484222325ull;
        for (char c : text)
        {
            uint64_t k = uint8_t(c);
            k = ~k + (k << 21);
            k ^= k >> 24;
            k *= 265;
            k ^= k >> 14;
            k *= 21;
            k ^= k >> 28;
            k *= 0x80000001ull;
            h = (h ^ k) * 0x100000001B3ull;
        }
        return h;
    }

    float FontCache::TextWidth(core::StringView text, const style::ComputedStyle& style)
    {
        if (text.IsEmpty() || !(style.fontSize > 0))
            return 0;
        // Most texts hold neither controls nor ignorables: one scan tells, where the two checks
        // below would each read the whole text.
        if (!text::HasControlsOrDefaultIgnorables(text))
            return TextWidthPlain(text, style);
        if (text::HasControlCharacters(text))
        {
            uint64_t removed = 0;
            const core::String rest = text::RemoveControlCharacters(text, removed);
            return TextWidth(rest, style) + float(removed) * ControlCharacterEms * style.fontSize;
        }
        if (text::HasDefaultIgnorables(text))
        {
            const core::String rest = text::RemoveDefaultIgnorables(text);
            return TextWidthPlain(rest, style);
        }
        return TextWidthPlain(text, style);
    }

    bool FontCache::PrimaryFontHasGlyph(uint32_t codePoint, const style::ComputedStyle& style)
    {
        if (!(style.fontSize > 0))
            return true;
        return HasGlyph(SizedFontForStyle(style), codePoint);
    }

    bool FontCache::PrimaryDrawsPlainly(core::StringView text)
    {
        // Most texts are Latin that the primary face has: a bit per character tells, with no lookup.
        const uint8_t* cursor = reinterpret_cast<const uint8_t*>(text.Begin());
        const uint8_t* const end = reinterpret_cast<const uint8_t*>(text.End());
        // When the primary face draws every ASCII character, eight ASCII bytes are told at once.
        if (m_memo.plain[0] == ~uint64_t(0) && m_memo.plain[1] == ~uint64_t(0))
        {
            constexpr uint64_t HighBits = 0x8080808080808080ull;
            while (end - cursor >= 8)
            {
                uint64_t word;
                std::memcpy(&word, cursor, sizeof word);
                if ((word & HighBits) != 0)
                    break;
                cursor += 8;
            }
        }
        constexpr uint8_t FirstTwoByteLead = 0xC2;
        constexpr uint8_t LastPlainLead = 0xC0 | ((PlainLimit - 1) >> 6);
        while (cursor < end)
        {
            uint32_t c = *cursor;
            if (c >= 0x80)
            {
                if (c > LastPlainLead)
                {
                    // Past the bits: a character the list's choice gives the primary face, no mark.
                    uint32_t length = 1;
                    const char* at = reinterpret_cast<const char*>(cursor);
                    c = text::DecodeUtf8Lenient(at, uint64_t(end - cursor), length);
                    cursor += length;
                    if (c >= 0xD800 && c <= 0xDFFF)
                        return false;
                    if (m_memo.resolved == nullptr || text::IsCombiningMark(c) ||
                        FaceForCharacter(*m_memo.resolved, m_memo.weight, m_memo.italic, c) != m_memo.primaryFace)
                        return false;
                    continue;
                }
                if (c < FirstTwoByteLead || end - cursor < 2 || (cursor[1] & 0xC0) != 0x80)
                    return false;
                c = (c & 0x1F) << 6 | (cursor[1] & 0x3F);
                ++cursor;
            }
            ++cursor;
            if (((m_memo.plain[c >> 6] >> (c & 63)) & 1) == 0)
                return false;
        }
        return true;
    }

    bool FontCache::TextInk(core::StringView text, const style::ComputedStyle& style, layout::TextInkReach& out)
    {
        if (text.IsEmpty() || !(style.fontSize > 0))
            return false;
        SizedFont& primary = SizedFontForStyle(style);
        const uint32_t weight = style.fontWeight < 0 ? 0u : uint32_t(style.fontWeight);
        const bool italic = style.fontStyle == 1;
        layout::TextInkReach reach{};
        bool any = false;
        const auto add = [&](const SizedFont& sized, uint32_t marks, uint8_t synthesis) {
            const float scale = sized.size > 0 ? style.fontSize / sized.size : 1.0f;
            // Each mark moved clear of its base and the marks before it may rise (or fall) by its own
            // height and a gap.
            const float stacked = float(marks) * (sized.ink.above + sized.ink.below + sized.size * MarkGapEms);
            float above = sized.ink.above + stacked, below = sized.ink.below + stacked;
            float left = sized.ink.left, right = sized.ink.right;
            // A synthetic oblique leans its tops right and its descenders left; synthetic bold grows
            // every side.
            if ((synthesis & SyntheticItalic) != 0)
            {
                right += SyntheticItalicSkew * above;
                left += SyntheticItalicSkew * below;
            }
            if ((synthesis & SyntheticBold) != 0)
            {
                const float half = SyntheticBoldGrowth(sized.size) / 2;
                above += half;
                below += half;
                left += half;
                right += half;
            }
            reach.above = std::max(reach.above, above * scale);
            reach.below = std::max(reach.below, below * scale);
            reach.left = std::max(reach.left, left * scale);
            reach.right = std::max(reach.right, right * scale);
            any = true;
        };
        // Upright text of a normal weight has no synthesis: it resolves no family list for it.
        if (primary.font)
            add(primary, 0,
                italic || weight >= SyntheticBoldWeight
                    ? SynthesisOf(ResolveFamilies(style.fontFamily.View()), primary, weight, italic)
                    : 0);
        if (!PrimaryDrawsPlainly(text))
        {
            // Every cluster is placed as the painter places it (marks on their bases).
            ClusterFonts fonts(*this, primary.font ? &primary : nullptr, style.fontSize, weight, italic,
                               style.fontFamily.View());
            const SizedFont* last = primary.font ? &primary : nullptr;
            for (const char* cursor = text.Begin(); cursor < text.End();)
            {
                DrawnCharacter drawn[MaxClusterParts];
                const uint32_t count = fonts.DrawCluster(cursor, text.End(), drawn);
                uint32_t marks = 0;
                for (uint32_t i = 0; i < count; ++i)
                    marks += drawn[i].onBase;
                for (uint32_t i = 0; i < count; ++i)
                    if (drawn[i].font != nullptr && (drawn[i].font != last || marks > 1) && drawn[i].font->font)
                    {
                        add(*drawn[i].font, marks, fonts.Synthesis(*drawn[i].font));
                        last = drawn[i].font;
                    }
            }
        }
        if (!any)
            return false;
        out = reach;
        return true;
    }

    bool FontCache::HasGlyph(const SizedFont& sized, uint32_t codePoint) const noexcept
    {
        if (sized.horizontal)
            return sized.horizontal->GlyphFor(codePoint) != 0;
        for (const FaceCoverage& coverage : m_faceCoverage)
            if (coverage.typeface == sized.typeface && coverage.glyphs.IsRestricted())
                return coverage.glyphs.Contains(codePoint);
        return true;
    }

    bool FontCache::TypefaceCovers(vyr::graphics::Typeface* typeface, uint32_t codePoint) const
    {
        for (const FaceCoverage& coverage : m_faceCoverage)
            if (coverage.typeface == typeface && coverage.glyphs.IsRestricted())
                return coverage.glyphs.Contains(codePoint);
        return TypefaceHas(typeface, codePoint);
    }

    FontCache::ClusterFonts::ClusterFonts(FontCache& cache, SizedFont* primary, float size, uint32_t weight,
                                          bool italic, core::StringView family)
        : m_cache(cache), m_resolved(&cache.ResolveFamilies(family)), m_primary(primary),
          m_primaryFace(primary != nullptr ? primary->typeface : nullptr), m_size(size), m_weight(weight),
          m_italic(italic), m_faces(&cache.AsciiFacesFor(*m_resolved, weight, italic))
    {
    }

    namespace
    {
        // The space separators that draw no ink (all but the ogham space mark).
        bool IsSpaceSeparator(uint32_t codePoint) noexcept
        {
            constexpr uint32_t Space = 0x20, NoBreakSpace = 0xA0, EnQuad = 0x2000, HairSpace = 0x200A,
                               NarrowNoBreakSpace = 0x202F, MediumMathematicalSpace = 0x205F, IdeographicSpace = 0x3000;
            return codePoint == Space || codePoint == NoBreakSpace || (codePoint >= EnQuad && codePoint <= HairSpace) ||
                   codePoint == NarrowNoBreakSpace || codePoint == MediumMathematicalSpace ||
                   codePoint == IdeographicSpace;
        }
    }

    FontCache::SizedFont* FontCache::ClusterFonts::SizedFor(vyr::graphics::Typeface* face)
    {
        if (face == nullptr || face == m_primaryFace)
            return m_primary;
        if (face == m_lastFace)
            return m_lastSized;
        SizedFont& sized = m_cache.SizedFontFor(face, QuantiseFontSize(m_size));
        m_lastFace = face;
        m_lastSized = sized.font ? &sized : m_primary;
        return m_lastSized;
    }

    uint8_t FontCache::ClusterFonts::Synthesis(const SizedFont& font)
    {
        if (&font != m_synthesisFont)
        {
            m_synthesisFont = &font;
            m_synthesis = m_cache.SynthesisOf(*m_resolved, font, m_weight, m_italic);
        }
        return m_synthesis;
    }

    FontCache::SizedFont* FontCache::ClusterFonts::Choose(uint32_t codePoint)
    {
        constexpr uint32_t asciiLimit = sizeof(m_faces->faces) / sizeof(m_faces->faces[0]);
        if (codePoint < asciiLimit)
            return SizedFor(m_faces->faces[codePoint]);
        return SizedFor(m_cache.FaceForCharacter(*m_resolved, m_weight, m_italic, codePoint));
    }

    bool FontCache::ClusterFonts::TryFace(vyr::graphics::Typeface* face, const uint32_t* parts, uint32_t count,
                                          uint32_t marksFrom, DrawnCharacter (&out)[MaxClusterParts])
    {
        if (face == nullptr)
            return false;
        for (uint32_t i = 0; i < count; ++i)
            if (!m_cache.TypefaceCovers(face, parts[i]))
                return false;
        SizedFont* const font = SizedFor(face);
        if (font == nullptr || (face != m_primaryFace && font == m_primary))
            return false;
        for (uint32_t i = 0; i < count; ++i)
        {
            const bool mark = i >= marksFrom && text::IsNonspacingMark(parts[i]);
            out[i] = DrawnCharacter{parts[i], font, uint8_t(mark ? 1 : 0),
                                    text::CanonicalCombiningClass(parts[i])};
        }
        m_base = font;
        return true;
    }

    uint32_t FontCache::ClusterFonts::DrawCluster(const char*& cursor, const char* end,
                                                  DrawnCharacter (&out)[MaxClusterParts])
    {
        uint32_t length = 1;
        const uint32_t base = DrawnCodePoint(text::DecodeUtf8Lenient(cursor, uint64_t(end - cursor), length));
        cursor += length;
        // The marks after it, up to what a cluster holds with the base's decomposition.
        constexpr uint32_t MarkLimit = MaxClusterParts - text::MaxCanonicalDecomposition;
        constexpr uint32_t FirstMark = 0x300;
        uint32_t marks[MarkLimit];
        uint32_t markCount = 0;
        while (cursor < end && markCount < MarkLimit)
        {
            if (uint8_t(*cursor) < 0xCC)
                break; // every lead byte below this encodes a character before the first mark
            const uint32_t c = DrawnCodePoint(text::DecodeUtf8Lenient(cursor, uint64_t(end - cursor), length));
            if (c < FirstMark || !text::IsCombiningMark(c))
                break;
            cursor += length;
            if (!text::IsDefaultIgnorable(c))
                marks[markCount++] = c;
        }
        if (text::IsCombiningMark(base))
        {
            // A mark that begins a cluster (after a character it cannot join) stays in the font of
            // the character before it when that font has it, as drawn on its own.
            SizedFont* const font = m_base != nullptr && m_cache.HasGlyph(*m_base, base) ? m_base : Choose(base);
            out[0] = DrawnCharacter{base, font, 0, text::CanonicalCombiningClass(base)};
            uint32_t count = 1;
            for (uint32_t i = 0; i < markCount; ++i)
            {
                SizedFont* const own = font != nullptr && m_cache.HasGlyph(*font, marks[i]) ? font : Choose(marks[i]);
                out[count++] = DrawnCharacter{marks[i], own, 0, text::CanonicalCombiningClass(marks[i])};
            }
            return count;
        }
        // The base in font, and each mark in it too when it has the mark, else in the face that
        // draws the mark alone.
        const auto eachInItsFace = [&](SizedFont* font) {
            out[0] = DrawnCharacter{base, font, 0, 0};
            m_base = font;
            uint32_t count = 1;
            for (uint32_t i = 0; i < markCount; ++i)
            {
                SizedFont* const own = font != nullptr && m_cache.HasGlyph(*font, marks[i]) ? font : Choose(marks[i]);
                out[count++] = DrawnCharacter{marks[i], own, uint8_t(text::IsNonspacingMark(marks[i]) ? 1 : 0),
                                              text::CanonicalCombiningClass(marks[i])};
            }
            return count;
        };
        // A space has no ink its marks must match: it stays in the face that draws the text's
        // spaces (the next face with the whole cluster would draw a space of its own, wider or
        // narrower), and a mark that face lacks comes from the next face that has it.
        if (markCount != 0 && IsSpaceSeparator(base))
            return eachInItsFace(Choose(base));
        if (markCount == 0 && base < PlainLimit && ((m_faces->plain[base >> 6] >> (base & 63)) & 1) != 0)
        {
            out[0] = DrawnCharacter{base, m_primary, 0, 0};
            m_base = m_primary;
            return 1;
        }
        SizedFont* const font = Choose(base);
        uint32_t decomposed[text::MaxCanonicalDecomposition];
        const uint32_t parts = base >= 0xC0 ? text::CanonicalDecomposition(base, decomposed) : 0;
        // A precomposed letter of the primary face, or one without parts, is drawn by its own face;
        // else an earlier face of the list may draw it from its parts.
        if (markCount == 0 && (parts == 0 || font == nullptr || (font == m_primary && m_cache.HasGlyph(*font, base))))
        {
            out[0] = DrawnCharacter{base, font, 0, 0};
            m_base = font;
            return 1;
        }
        // A precomposed letter alone is drawn as the last time the list drew it.
        const uint64_t letterKey = uint64_t(m_weight) << 33 | uint64_t(m_italic ? 1 : 0) << 32 | base;
        if (markCount == 0)
            if (const ResolvedFamilies::LetterChoice* known = m_resolved->letters.Find(letterKey))
            {
                SizedFont* const own = known->face != nullptr ? SizedFor(known->face) : font;
                m_base = own;
                if (!known->fromParts)
                {
                    out[0] = DrawnCharacter{base, own, 0, 0};
                    return 1;
                }
                for (uint32_t i = 0; i < parts; ++i)
                    out[i] = DrawnCharacter{decomposed[i], own, uint8_t(i > 0 && text::IsNonspacingMark(decomposed[i]) ? 1 : 0),
                                            text::CanonicalCombiningClass(decomposed[i])};
                return parts;
            }
        // The cluster's full decomposition, and its composition as far as the pairs join.
        uint32_t full[MaxClusterParts];
        uint32_t fullCount = 0;
        if (parts != 0)
            for (uint32_t i = 0; i < parts; ++i)
                full[fullCount++] = decomposed[i];
        else
            full[fullCount++] = base;
        for (uint32_t i = 0; i < markCount; ++i)
            full[fullCount++] = marks[i];
        uint32_t composed[MaxClusterParts];
        uint32_t composedCount = 1;
        composed[0] = full[0];
        uint8_t lastClass = 0;
        bool starter = text::CanonicalCombiningClass(full[0]) == 0;
        for (uint32_t i = 1; i < fullCount; ++i)
        {
            const uint8_t combiningClass = text::CanonicalCombiningClass(full[i]);
            // A mark is blocked from the starter by a mark left before it of the same or a higher class.
            const bool blocked = composedCount > 1 && (lastClass == 0 || lastClass >= combiningClass);
            const uint32_t joined = starter && !blocked ? text::CanonicalComposition(composed[0], full[i]) : 0;
            if (joined != 0)
                composed[0] = joined;
            else
            {
                composed[composedCount++] = full[i];
                lastClass = combiningClass;
            }
        }
        // The first face, of the list and then the fallback families, that has the whole cluster:
        // composed where it has the composition, else decomposed.
        const auto tryFamily = [&](uint32_t family) {
            vyr::graphics::Typeface* face =
                m_cache.SelectFace(family, m_weight, m_italic, int64_t(composed[0]), false);
            if (TryFace(face, composed, composedCount, 1, out))
                return composedCount;
            face = m_cache.SelectFace(family, m_weight, m_italic, int64_t(full[0]), false);
            if (TryFace(face, full, fullCount, 1, out))
                return fullCount;
            return 0u;
        };
        const auto remember = [&](uint32_t count) {
            if (markCount != 0)
                return;
            ResolvedFamilies::LetterChoice choice;
            if (count == 1 && out[0].codePoint == base)
                choice.face = out[0].font != nullptr ? out[0].font->typeface : nullptr;
            else if (count == parts)
            {
                choice.face = out[0].font != nullptr ? out[0].font->typeface : nullptr;
                choice.fromParts = 1;
            }
            else if (count != 0)
                return;
            // Bounded as the list's other choices are.
            constexpr uint64_t LetterLimit = 4096;
            if (m_resolved->letters.Count() >= LetterLimit)
                m_resolved->letters = core::HashMap<uint64_t, ResolvedFamilies::LetterChoice>();
            m_resolved->letters.InsertOrAssign(letterKey, choice);
        };
        for (uint32_t family : m_resolved->families)
            if (const uint32_t count = tryFamily(family))
            {
                remember(count);
                return count;
            }
        for (uint32_t family : m_resolved->fallbacks)
            if (const uint32_t count = tryFamily(family))
            {
                remember(count);
                return count;
            }
        remember(0);
        // No face has all of it: a precomposed letter stays whole (its font's missing glyph), and each
        // character as written takes a face of its own, a mark its base's when that font has it.
        return eachInItsFace(font);
    }

    namespace
    {
        // The rows and columns of a glyph's bitmap that hold ink, relative to its pen and baseline;
        // false for a glyph without ink.
        bool GlyphInkBounds(const Glyph& glyph, int64_t& left, int64_t& top, int64_t& right, int64_t& bottom) noexcept
        {
            if (glyph.width == 0 || glyph.height == 0 || glyph.coverage.Count() < uint64_t(glyph.width) * glyph.height)
                return false;
            int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
            for (uint32_t y = 0; y < glyph.height; ++y)
            {
                const uint8_t* row = glyph.coverage.Data() + uint64_t(y) * glyph.width;
                for (uint32_t x = 0; x < glyph.width; ++x)
                    if (row[x] != 0)
                    {
                        x0 = std::min<int64_t>(x0, x);
                        x1 = std::max<int64_t>(x1, x + 1);
                        y0 = std::min<int64_t>(y0, y);
                        y1 = std::max<int64_t>(y1, y + 1);
                    }
            }
            if (x1 <= x0)
                return false;
            left = x0 + glyph.leftBearing;
            right = x1 + glyph.leftBearing;
            top = y0 + glyph.topOffset;
            bottom = y1 + glyph.topOffset;
            return true;
        }
    }

    const FontCache::MarkPlacement::InkBox& FontCache::MarkPlacement::InkOf(const Glyph& glyph)
    {
        if (const InkBox* known = m_inks.Find(&glyph))
            return *known;
        InkBox box;
        box.inked = GlyphInkBounds(glyph, box.left, box.top, box.right, box.bottom);
        m_inks.InsertOrAssign(&glyph, box);
        return *m_inks.Find(&glyph);
    }

    void FontCache::MarkPlacement::Base(const Glyph& glyph, int64_t column, int64_t row, int64_t nextColumn)
    {
        // Only a base that marks go on needs its ink: it is found when the first of them comes.
        m_known = false;
        m_inkless = false;
        m_baseGlyph = &glyph;
        m_baseColumn = column;
        m_baseRow = row;
        m_baseNext = nextColumn;
    }

    void FontCache::MarkPlacement::Place(const Glyph& glyph, uint8_t combiningClass, float size, int64_t column,
                                         int64_t row, int64_t& dx, int64_t& dy)
    {
        dx = 0;
        dy = 0;
        const bool centred = combiningClass == text::CombiningClassAbove || combiningClass == text::CombiningClassBelow;
        // Other marks stay where they are drawn, unless the base is still to be told inkless.
        const bool pending = !m_known && m_baseGlyph != nullptr;
        if (!centred && !pending && !m_inkless)
            return;
        if (pending)
        {
            const InkBox& base = InkOf(*m_baseGlyph);
            m_baseGlyph = nullptr;
            m_known = base.inked;
            m_inkless = !base.inked;
            m_left = m_baseColumn + base.left;
            m_right = m_baseColumn + base.right;
            m_top = m_baseRow + base.top;
            m_bottom = m_baseRow + base.bottom;
        }
        if (m_inkless)
        {
            // No ink to centre on: the mark is drawn after the base's advance, where a face's own
            // offset lays its mark over a base about a letter wide; over a space that may be the
            // letter before it (or, for a mark drawn right of its pen, the one after). Unless that
            // lays it over the base's advance (but for the pixel its edge is smoothed over), it is
            // centred on the advance. It is the ink the marks after it stack on.
            m_inkless = false;
            dx = m_baseNext - column;
            const InkBox& first = InkOf(glyph);
            if (first.inked)
            {
                const int64_t left = column + dx + first.left;
                const int64_t right = column + dx + first.right;
                if (left < m_baseColumn - 1 || right > m_baseNext + 1)
                {
                    const int64_t twiceShift = (m_baseColumn + m_baseNext) - (left + right);
                    dx += twiceShift >= 0 ? twiceShift / 2 : -((-twiceShift + 1) / 2);
                }
            }
            m_known = first.inked;
            m_left = column + dx + first.left;
            m_right = column + dx + first.right;
            m_top = row + first.top;
            m_bottom = row + first.bottom;
            return;
        }
        if (!m_known || !centred)
            return;
        const InkBox& mark = InkOf(glyph);
        if (!mark.inked)
            return;
        const int64_t left = column + mark.left;
        const int64_t right = column + mark.right;
        const int64_t top = row + mark.top;
        const int64_t bottom = row + mark.bottom;
        // Centred on the base's ink, rounded to whole pixels.
        const int64_t twiceShift = (m_left + m_right) - (left + right);
        dx = twiceShift >= 0 ? twiceShift / 2 : -((-twiceShift + 1) / 2);
        const double gapPixels = std::max(1.0, std::floor(double(size) * MarkGapEms + 0.5));
        const int64_t gap = std::isfinite(gapPixels) && gapPixels < 1e6 ? int64_t(gapPixels) : 1;
        if (combiningClass == text::CombiningClassAbove)
        {
            if (bottom > m_top)
                dy = m_top - gap - bottom;
            m_top = std::min(m_top, top + dy);
        }
        else
        {
            if (top < m_bottom)
                dy = m_bottom + gap - top;
            m_bottom = std::max(m_bottom, bottom + dy);
        }
    }

    float FontCache::MeasureByClusters(core::StringView text, const style::ComputedStyle& style)
    {
        const uint32_t weight = style.fontWeight < 0 ? 0u : uint32_t(style.fontWeight);
        const bool italic = style.fontStyle == 1;
        const bool kerning = StyleKerns(style);
        SizedFont& primary = SizedFontForStyle(style);
        SizedFont* const primaryFont = primary.font ? &primary : nullptr;
        ClusterFonts fonts(*this, primaryFont, style.fontSize, weight, italic, style.fontFamily.View());
        float total = 0;
        // A run of one font is measured whole: a piece of the text itself while its clusters are drawn
        // as written, else the characters they are drawn as.
        SizedFont* runFont = nullptr;
        const char* runStart = text.Begin();
        const char* runEnd = text.Begin();
        core::String written;
        bool rewritten = false;
        const auto flush = [&] {
            if (runFont != nullptr)
                total += MeasureRun(*runFont, rewritten ? written.View() : core::StringView(runStart, runEnd), kerning,
                                    style.fontSize);
            runFont = nullptr;
            rewritten = false;
            written = core::String();
        };
        for (const char* cursor = text.Begin(); cursor < text.End();)
        {
            const char* const clusterStart = cursor;
            uint32_t length = 1;
            const uint32_t first = text::DecodeUtf8Lenient(cursor, uint64_t(text.End() - cursor), length);
            DrawnCharacter drawn[MaxClusterParts];
            const uint32_t count = fonts.DrawCluster(cursor, text.End(), drawn);
            const bool verbatim = count == 1 && drawn[0].codePoint == first && cursor == clusterStart + length;
            for (uint32_t i = 0; i < count; ++i)
            {
                // A mark on its base takes no room.
                if (drawn[i].onBase)
                    continue;
                SizedFont* const font = drawn[i].font != nullptr ? drawn[i].font : primaryFont;
                if (font == nullptr)
                    continue;
                if (font != runFont)
                {
                    flush();
                    runFont = font;
                    runStart = clusterStart;
                    runEnd = clusterStart;
                }
                if (verbatim && !rewritten)
                {
                    runEnd = cursor;
                    continue;
                }
                if (!rewritten)
                {
                    written = core::String(core::StringView(runStart, runEnd));
                    rewritten = true;
                }
                if (verbatim)
                    written.AppendView(core::StringView(clusterStart, cursor));
                else
                {
                    char bytes[4];
                    const uint32_t size = core::Utf8::Encode(drawn[i].codePoint, bytes);
                    written.AppendView(core::StringView(bytes, bytes + size));
                }
            }
        }
        flush();
        return total;
    }

    float FontCache::TextWidthPlain(core::StringView text, const style::ComputedStyle& style)
    {
        if (text.IsEmpty())
            return 0;
        SizedFont& e = SizedFontForStyle(style);
        if (!e.font)
            return MeasureByClusters(text, style);
        if (text.Length() == 1 && uint8_t(text[0]) < 0x80)
        {
            float& known = m_memo.single[uint8_t(text[0])];
            if (known < 0)
                known = TextWidthWhole(e, text, style);
            return known;
        }
        return TextWidthWhole(e, text, style);
    }

    float FontCache::TextWidthWhole(SizedFont& e, core::StringView text, const style::ComputedStyle& style)
    {
        // A text is remembered whole with the primary font, under a key that names the size asked,
        // the list, weight and style, and the cache's generation (the faces its clusters go to): a
        // text measured again is one lookup, whether the primary font draws it alone or not.
        const bool kerning = StyleKerns(style);
        const uint64_t h = WholeTextKeyOfMemo(text, kerning, style.fontSize);
        const uint8_t kerned = kerning ? 1 : 0;
        if (const MemoEntry* hit = e.memoCurrent.Find(h); hit != nullptr && hit->kerning == kerned &&
                                                          hit->scalable == WholeTextEntry && hit->text.View().Equals(text))
            return hit->width;
        if (MemoEntry* old = e.memoOld.Find(h); old != nullptr && old->kerning == kerned &&
                                                old->scalable == WholeTextEntry && old->text.View().Equals(text))
        {
            MemoEntry entry = std::move(*old);
            e.memoOld.Remove(h);
            const float width = entry.width;
            StoreMemo(e, h, std::move(entry));
            return width;
        }
        MemoEntry entry;
        if (PrimaryDrawsPlainly(text))
        {
            uint8_t scalable = 0;
            const float width = MeasureRunWidth(e, text, kerning, scalable);
            entry.width = scalable && e.size > 0 ? width * (style.fontSize / e.size) : width;
        }
        else
            entry.width = MeasureByClusters(text, style);
        entry.kerning = kerned;
        entry.scalable = WholeTextEntry;
        entry.text = core::String(text);
        const float width = entry.width;
        StoreMemo(e, h, std::move(entry));
        return width;
    }

    uint64_t FontCache::WholeTextKey(core::StringView text, const style::ComputedStyle& style)
    {
        SizedFontForStyle(style);
        return WholeTextKeyOfMemo(text, StyleKerns(style), style.fontSize);
    }

    uint64_t FontCache::WholeTextKeyOfMemo(core::StringView text, bool kerning, float size) const noexcept
    {
        uint32_t sizeBits = 0;
        std::memcpy(&sizeBits, &size, sizeof sizeBits);
        return WholeTextHash(text) ^ (kerning ? 0 : UnkernedMemoSalt) ^ WholeTextMemoSalt ^
               (uint64_t(sizeBits) << 32 | m_generation) * 0xD6E8FEB86659FD93ull ^
               (m_memo.familyHash + (uint64_t(m_memo.weight) << 1 | (m_memo.italic ? 1 : 0))) * 0x9FB21C651E98DF25ull;
    }

    float FontCache::MeasureRunWidth(SizedFont& sized, core::StringView text, bool kerning, uint8_t& scalable)
    {
        float width = 0;
        scalable = 0;
        if (MeasureByTables(sized, text, kerning, width))
            scalable = 1;
        else if (!MeasureByAdvances(sized, text, width))
        {
            const vyr::graphics::TextExtents box = sized.font->MeasureText(text);
            width = box.right - box.left;
        }
        return width;
    }

    float FontCache::MeasureRun(SizedFont& sized, core::StringView text, bool kerning, float size)
    {
        if (!sized.font)
            return 0;
        const float scale = size > 0 && sized.size > 0 ? size / sized.size : 1.0f;
        const uint64_t h = TextMemoHash(text) ^ (kerning ? 0 : UnkernedMemoSalt);
        const uint8_t kerned = kerning ? 1 : 0;
        if (const MemoEntry* hit = sized.memoCurrent.Find(h);
            hit != nullptr && hit->kerning == kerned && hit->scalable != WholeTextEntry && hit->text.View().Equals(text))
            return hit->scalable ? hit->width * scale : hit->width;
        MemoEntry entry;
        bool measured = false;
        if (MemoEntry* old = sized.memoOld.Find(h);
            old != nullptr && old->kerning == kerned && old->scalable != WholeTextEntry && old->text.View().Equals(text))
        {
            entry = std::move(*old);
            sized.memoOld.Remove(h);
            measured = true;
        }
        if (!measured)
        {
            entry.kerning = kerned;
            entry.width = MeasureRunWidth(sized, text, kerning, entry.scalable);
            entry.text = core::String(text);
        }
        const float width = entry.scalable ? entry.width * scale : entry.width;
        StoreMemo(sized, h, std::move(entry));
        return width;
    }

    void FontCache::StoreMemo(SizedFont& sized, uint64_t hash, MemoEntry&& entry)
    {
        const uint64_t length = entry.text.Length();
        if (sized.memoCurrent.Count() >= TextMemoMaxEntries || sized.memoBytes + length > TextMemoMaxBytes)
        {
            sized.memoOld = std::move(sized.memoCurrent);
            sized.memoCurrent = core::HashMap<uint64_t, MemoEntry>();
            sized.memoBytes = 0;
        }
        sized.memoBytes += length;
        sized.memoCurrent.InsertOrAssign(hash, std::move(entry));
    }

    uint32_t FontCache::TableGlyph(const SizedFont& sized, uint32_t codePoint) noexcept
    {
        if (!sized.horizontal || AdvancePageSlot(codePoint) < 0)
            return 0;
        return sized.horizontal->GlyphFor(codePoint);
    }

    float FontCache::TableAdvance(const SizedFont& sized, uint32_t glyph, float size) noexcept
    {
        const fonts::HorizontalMetrics& metrics = *sized.horizontal;
        return float(double(metrics.Advance(glyph)) * size / metrics.unitsPerEm);
    }

    float FontCache::TableKerning(const SizedFont& sized, uint32_t left, uint32_t right, float size) noexcept
    {
        const fonts::HorizontalMetrics& metrics = *sized.horizontal;
        return float(double(metrics.Kerning(left, right)) * size / metrics.unitsPerEm);
    }

    bool FontCache::MeasureByTables(const SizedFont& sized, core::StringView text, bool kerning, float& width)
    {
        if (!sized.horizontal)
            return false;
        const fonts::HorizontalMetrics& metrics = *sized.horizontal;
        kerning = kerning && metrics.HasKerning();
        // Design units add up exactly in 64 bits; lines end at line feeds and the widest counts.
        int64_t widest = 0;
        int64_t line = 0;
        uint32_t previous = 0;
        const char* const end = text.End();
        for (const char* cursor = text.Begin(); cursor < end;)
        {
            uint32_t c = uint8_t(*cursor);
            if (c < 0x80)
                ++cursor;
            else
                c = core::Utf8::NextBounded(cursor, end);
            if (c == '\n')
            {
                widest = line > widest ? line : widest;
                line = 0;
                previous = 0;
                continue;
            }
            if (AdvancePageSlot(c) < 0)
                return false;
            const uint32_t glyph = metrics.GlyphFor(c);
            if (glyph == 0)
                return false;
            if (kerning && previous != 0 && c != ' ')
                line += metrics.Kerning(previous, glyph);
            line += metrics.Advance(glyph);
            // Words kern within themselves only, as the web shapes the words of a run one by one.
            previous = c == ' ' ? 0 : glyph;
        }
        widest = line > widest ? line : widest;
        width = float(double(widest) * sized.size / metrics.unitsPerEm);
        return true;
    }

    int32_t FontCache::AdvancePageSlot(uint32_t c) noexcept
    {
        // Latin, Greek, Cyrillic, their extensions, punctuation, currency, letterlike symbols,
        // arrows, mathematical operators and the Latin ligatures: scripts GDI lays out glyph by
        // glyph without shaping. Combining marks, controls, tab, carriage return, spaces of other
        // widths, bidi marks and everything else are measured as whole texts.
        if (c < 0x100)
            return (c >= 0x20 && c <= 0x7E) || c >= 0xA0 ? 0 : -1;
        if (c < 0x300)
            return int32_t(c >> 8);
        if (c < 0x500)
            return (c >= 0x370 && c < 0x483) || c >= 0x48A ? int32_t(c >> 8) : -1;
        if (c >= 0x1E00 && c < 0x2000)
            return int32_t(c >> 8) - 0x1E + 5;
        if (c >= 0x2000 && c < 0x2100)
            return (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E) || (c >= 0x20A0 && c <= 0x20C0) ? 7
                                                                                                                : -1;
        if (c >= 0x2100 && c < 0x2300)
            return int32_t(c >> 8) - 0x21 + 8;
        if (c >= 0xFB00 && c <= 0xFB06)
            return 10;
        return -1;
    }

    bool FontCache::MeasureNewAdvances(SizedFont& sized, const char* cursor, const char* end)
    {
        // The characters of the text not measured yet, each once, go to GDI in one extent call (up to
        // 256 at a time): far fewer calls than one per character, and no glyph the text does not use.
        vyr::graphics::GDIFont* gdi = dynamic_cast<vyr::graphics::GDIFont*>(sized.font.Get());
        if (gdi == nullptr)
            return false;
        wchar_t units[256];
        int32_t* slots[256];
        int32_t widths[256];
        bool measured = true;
        while (cursor < end)
        {
            uint32_t count = 0;
            while (cursor < end && count < 256)
            {
                const uint32_t c = core::Utf8::NextBounded(cursor, end);
                const int32_t slot = c == '\n' ? -1 : AdvancePageSlot(c);
                if (slot < 0)
                    continue;
                core::Array<int32_t>& page = sized.advancePages[slot];
                if (page.IsEmpty())
                {
                    page.Resize(256);
                    for (int32_t& advance : page)
                        advance = AdvanceUnknown;
                }
                int32_t& advance = page[c & 0xFF];
                if (advance != AdvanceUnknown)
                    continue;
                advance = AdvancePending;
                units[count] = wchar_t(c);
                slots[count] = &advance;
                ++count;
            }
            const bool answered = count != 0 && gdi->MeasureCharacterRun(units, count, widths);
            for (uint32_t i = 0; i < count; ++i)
                *slots[i] = !answered ? AdvanceUnknown : widths[i] >= 0 && widths[i] < 65536 ? widths[i] : AdvanceMeasuredWhole;
            measured &= answered || count == 0;
        }
        return measured;
    }

    bool FontCache::MeasureByAdvances(SizedFont& sized, core::StringView text, float& width)
    {
        // GDI measures such texts as the sum of their characters' integer advances, line by line at
        // line feeds, and answers the widest line: summing each character's own extent gives the
        // same width without asking GDI for the whole text again.
        if (!sized.additiveAdvances || !sized.font || text.Length() > 0x7FFFFFFF)
            return false;
        int64_t widest = 0;
        int64_t line = 0;
        bool batched = false;
        const char* const end = text.End();
        for (const char* cursor = text.Begin(); cursor < end;)
        {
            const char* const at = cursor;
            uint32_t c = uint8_t(*cursor);
            if (c < 0x80)
                ++cursor;
            else
                c = core::Utf8::NextBounded(cursor, end);
            if (c == '\n')
            {
                widest = line > widest ? line : widest;
                line = 0;
                continue;
            }
            const int32_t slot = AdvancePageSlot(c);
            if (slot < 0)
                return false;
            const core::Array<int32_t>& page = sized.advancePages[slot];
            int32_t advance = page.IsEmpty() ? AdvanceUnknown : page[c & 0xFF];
            if (advance == AdvanceUnknown && !batched)
            {
                batched = true;
                MeasureNewAdvances(sized, at, end);
                advance = sized.advancePages[slot][c & 0xFF];
            }
            if (advance == AdvanceUnknown)
            {
                // The font did not answer for the batch: this character alone, as GDI measures it.
                char bytes[4];
                const uint32_t length = core::Utf8::Encode(c, bytes);
                const vyr::graphics::TextExtents box = sized.font->MeasureText(core::StringView(bytes, bytes + length));
                const float measured = box.right - box.left;
                // Only whole, non-negative pixel advances add up exactly; anything else is measured whole.
                advance = measured >= 0 && measured < 65536.0f && measured == std::floor(measured) ? int32_t(measured)
                                                                                                  : AdvanceMeasuredWhole;
                core::Array<int32_t>& known = sized.advancePages[slot];
                if (known.IsEmpty())
                {
                    known.Resize(256);
                    for (int32_t& unknown : known)
                        unknown = AdvanceUnknown;
                }
                known[c & 0xFF] = advance;
            }
            if (advance == AdvanceMeasuredWhole)
                return false;
            line += advance;
            // Past what GDI's 32-bit extents hold, the whole text is measured as before.
            if (line > 0x7FFFFFFF)
                return false;
        }
        widest = line > widest ? line : widest;
        width = float(int32_t(widest));
        return true;
    }

    float FontCache::PlaceGlyphs(core::StringView text, const style::ComputedStyle& style, float scale, SizedFont* primary,
                                 bool (*visit)(void* context, const PlacedGlyph& glyph), void* context)
    {
        const float a = scale * style.fontSize;
        const uint32_t weight = style.fontWeight < 0 ? 0u : uint32_t(style.fontWeight);
        const bool italic = style.fontStyle == 1;
        const bool kerning = StyleKerns(style);
        if (!m_glyphCache)
            m_glyphCache = core::MakePtr<GlyphCache>();
        ClusterFonts fonts(*this, primary, a, weight, italic, style.fontFamily.View());
        MarkPlacement marks;
        float pen = 0;
        const SizedFont* previousFont = nullptr;
        uint32_t previousGlyph = 0;
        const char* cursor = text.Begin();
        const char* const end = text.End();
        while (cursor < end)
        {
            uint32_t length = 1;
            const uint32_t character = DrawnCodePoint(text::DecodeUtf8Lenient(cursor, uint64_t(end - cursor), length));
            if (text::IsDefaultIgnorable(character))
            {
                cursor += length;
                continue;
            }
            DrawnCharacter drawn[MaxClusterParts];
            const uint32_t drawnCount = fonts.DrawCluster(cursor, end, drawn);
            PlacedGlyph base;
            for (uint32_t part = 0; part < drawnCount; ++part)
            {
                PlacedGlyph placed;
                placed.codePoint = drawn[part].codePoint;
                placed.font = drawn[part].font != nullptr ? drawn[part].font : primary;
                SizedFont& sized = *placed.font;
                // Wine measures a character above U+FFFF as two missing glyphs.
                placed.synthesis = fonts.Synthesis(sized);
                placed.glyph = DrawnGlyph(*m_glyphCache, sized, placed.codePoint, placed.synthesis);
                if (drawn[part].onBase)
                {
                    // On its base, taking no room.
                    int64_t dx = 0, dy = 0;
                    marks.Place(*placed.glyph, drawn[part].combiningClass, a, base.x, 0, dx, dy);
                    placed.pen = base.pen + double(dx);
                    placed.x = base.x + dx;
                    placed.y = dy;
                }
                else
                {
                    // The font's own advances and kerning place the glyph, as they measured the text.
                    const uint32_t glyph = TableGlyph(sized, placed.codePoint);
                    if (kerning && glyph != 0 && previousGlyph != 0 && previousFont == &sized && placed.codePoint != ' ')
                        pen += TableKerning(sized, previousGlyph, glyph, a);
                    previousFont = &sized;
                    previousGlyph = placed.codePoint == ' ' ? 0 : glyph;
                    const auto column = [](float at) {
                        const double rounded = std::floor(double(at) + 0.5);
                        return rounded > 1e15 ? int64_t(1e15) : rounded < -1e15 ? int64_t(-1e15) : int64_t(rounded);
                    };
                    placed.pen = double(pen);
                    placed.x = column(pen);
                    base = placed;
                    pen = pen + (glyph != 0 ? TableAdvance(sized, glyph, a) : placed.glyph->advance);
                    marks.Base(*placed.glyph, placed.x, 0, column(pen));
                }
                if (!visit(context, placed))
                    return pen;
            }
            // Spacing follows the cluster as written, not each part it is drawn from; a mark that
            // begins a cluster takes none.
            if (!text::IsNonspacingMark(character))
                pen += scale * style.letterSpacing;
            if (character == 0x20)
                pen += scale * style.wordSpacing;
        }
        return pen;
    }

    bool FontCache::RasteriseText(core::StringView text, const style::ComputedStyle& style, float scale,
                                  layout::TextMask& mask)
    {
        const float a = scale * style.fontSize;
        if (!(a > 0))
            return false;
        const uint32_t weight = style.fontWeight < 0 ? 0u : uint32_t(style.fontWeight);
        const bool italic = style.fontStyle == 1;
        const ResolvedFamilies& resolved = ResolveFamilies(style.fontFamily.View());
        SizedFont& primary = SizedFontFor(PrimaryFace(resolved, weight, italic), QuantiseFontSize(a));
        if (!primary.font)
            return false;
        // Sized fonts are held one by one, so the entry stays where it is while fallback fonts are sized.
        SizedFont* const primaryFont = &primary;

        core::Array<NotedGlyph> noted;
        int64_t left = 0;
        int64_t top = 0;
        int64_t right = 0;
        int64_t bottom = 0;
        bool any = false;
        auto note = [&](const PlacedGlyph& placed) {
            const Glyph* glyph = placed.glyph;
            if (glyph->width != 0 && glyph->height != 0)
            {
                const int64_t gl = placed.x + glyph->leftBearing;
                const int64_t gt = placed.y + glyph->topOffset;
                const int64_t gr = gl + int64_t(glyph->width);
                const int64_t gb = gt + int64_t(glyph->height);
                if (!any)
                {
                    left = gl;
                    top = gt;
                    right = gr;
                    bottom = gb;
                    any = true;
                }
                else
                {
                    left = gl < left ? gl : left;
                    top = gt < top ? gt : top;
                    right = gr > right ? gr : right;
                    bottom = gb > bottom ? gb : bottom;
                }
                noted.PushBack(NotedGlyph{glyph, placed.x, placed.y});
            }
            return true;
        };
        const float pen = PlaceGlyphs(text, style, scale, primaryFont, note);

        const uint64_t width = uint64_t(right - left);
        const uint64_t height = uint64_t(bottom - top);
        if (width > UINT32_MAX || height > UINT32_MAX || left < INT32_MIN || top < INT32_MIN ||
            (height != 0 && width > TextMaskMaxBytes / height))
        {
            m_glyphCache->EndFrame();
            return false;
        }
        mask.left = int32_t(left);
        mask.top = int32_t(top);
        mask.width = uint32_t(width);
        mask.height = uint32_t(height);
        mask.coverage = core::Array<uint8_t>();
        mask.coverage.Resize(uint64_t(mask.width) * mask.height);
        for (const NotedGlyph& n : noted)
        {
            const Glyph& g = *n.glyph;
            const uint64_t ox = uint64_t(n.x + g.leftBearing - left);
            const uint64_t oy = uint64_t(n.y + g.topOffset - top);
            for (uint32_t y = 0; y < g.height; ++y)
            {
                uint8_t* row = mask.coverage.Data() + (oy + y) * mask.width + ox;
                const uint8_t* source = g.coverage.Data() + uint64_t(y) * g.width;
                // Sixteen, then eight bytes at a time (SSE2), as a glyph row is often 8 to 16 wide.
                uint32_t x = 0;
                for (; x + 16 <= g.width; x += 16)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x),
                                     _mm_max_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)),
                                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x))));
                if (x + 8 <= g.width)
                {
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(row + x),
                                     _mm_max_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x)),
                                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + x))));
                    x += 8;
                }
                for (; x < g.width; ++x)
                    row[x] = source[x] > row[x] ? source[x] : row[x];
            }
        }
        mask.advance = pen;
        m_glyphCache->EndFrame();
        return true;
    }
}
