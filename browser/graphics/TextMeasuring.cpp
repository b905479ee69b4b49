// The measuring operations of the font cache: text widths with their memo
// and per-character fallback, and texts rendered into coverage masks.

#include "browser/graphics/FontCache.h"

#include "browser/graphics/GlyphCache.h"
#include "browser/style/ComputedStyle.h"
#include "browser/text/TextFilters.h"
#include "browser/text/UnicodeProperties.h"
#include "browser/text/Utf8Lenient.h"

#include "vyr/graphics/Font.h"

#include <cmath>
#include <emmintrin.h>

namespace browser::graphics
{
    namespace
    {
        constexpr uint64_t TextMemoMaxEntries = 16384;
        constexpr uint64_t TextMemoMaxBytes = 0x100000;
        constexpr float ControlCharacterEms = 0.6f;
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
        };

        // font-kerning none turns the font's kerning off; auto and normal keep it.
        bool StyleKerns(const style::ComputedStyle& style) noexcept { return style.fontKerning != 2; }

        // Memo keys of texts measured without kerning differ from those with it.
        constexpr uint64_t UnkernedMemoSalt = 0x9E3779B97F4A7C15ull;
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

    bool FontCache::TextInk(core::StringView text, const style::ComputedStyle& style, layout::TextInkReach& out)
    {
        if (text.IsEmpty() || !(style.fontSize > 0))
            return false;
        SizedFont& primary = SizedFontForStyle(style);
        layout::TextInkReach reach{};
        bool any = false;
        const auto add = [&](const SizedFont& sized) {
            const float scale = sized.size > 0 ? style.fontSize / sized.size : 1.0f;
            reach.above = std::max(reach.above, sized.ink.above * scale);
            reach.below = std::max(reach.below, sized.ink.below * scale);
            reach.left = std::max(reach.left, sized.ink.left * scale);
            reach.right = std::max(reach.right, sized.ink.right * scale);
            any = true;
        };
        if (primary.font)
            add(primary);
        if (m_memo.hasCoverage)
        {
            // Every character is placed as the painter places it (marks on their bases); an ASCII
            // character's font is a cached lookup.
            const uint32_t weight = style.fontWeight < 0 ? 0u : uint32_t(style.fontWeight);
            const bool italic = style.fontStyle == 1;
            ClusterFonts fonts(*this, primary.font ? &primary : nullptr, true, style.fontSize, weight, italic,
                               style.fontFamily.View());
            const SizedFont* last = primary.font ? &primary : nullptr;
            for (const char* cursor = text.Begin(); cursor < text.End();)
            {
                uint32_t length = 1;
                const uint32_t codePoint = text::DecodeUtf8Lenient(cursor, uint64_t(text.End() - cursor), length);
                cursor += length;
                DrawnCharacter drawn[text::MaxCanonicalDecomposition];
                const uint32_t count = fonts.Draw(DrawnCodePoint(codePoint), drawn);
                for (uint32_t i = 0; i < count; ++i)
                    if (drawn[i].font != nullptr && drawn[i].font != last && drawn[i].font->font)
                    {
                        add(*drawn[i].font);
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

    FontCache::ClusterFonts::ClusterFonts(FontCache& cache, SizedFont* primary, bool perCodePoint, float size,
                                          uint32_t weight, bool italic, core::StringView family) noexcept
        : m_cache(cache), m_primary(primary), m_perCodePoint(perCodePoint), m_size(size), m_weight(weight),
          m_italic(italic), m_family(family)
    {
    }

    FontCache::SizedFont* FontCache::ClusterFonts::Choose(uint32_t codePoint)
    {
        if (!m_perCodePoint)
            return m_primary;
        constexpr uint32_t asciiLimit = sizeof(m_ascii) / sizeof(m_ascii[0]);
        SizedFont* own = codePoint < asciiLimit ? m_ascii[codePoint] : nullptr;
        if (own != nullptr)
            return own;
        own = m_cache.SizedFontForCodePoint(codePoint, m_size, m_weight, m_italic, m_family);
        if (own == nullptr)
            own = m_primary;
        if (codePoint < asciiLimit)
            m_ascii[codePoint] = own;
        return own;
    }

    uint32_t FontCache::ClusterFonts::Draw(uint32_t codePoint, DrawnCharacter (&out)[text::MaxCanonicalDecomposition])
    {
        // A mark goes on its base in the base's font when that font has it, whatever the fallback
        // of the mark alone would pick.
        const auto place = [this](uint32_t c) {
            if (text::IsCombiningMark(c))
                return m_base != nullptr && m_cache.HasGlyph(*m_base, c) ? m_base : Choose(c);
            return Choose(c);
        };
        SizedFont* const font = place(codePoint);
        uint32_t parts[text::MaxCanonicalDecomposition];
        const uint32_t count = font != nullptr ? text::CanonicalDecomposition(codePoint, parts) : 0;
        if (count != 0 && !m_cache.HasGlyph(*font, codePoint))
        {
            // The letter is drawn from its parts only when a font has each of them; else it stays
            // whole, as its font draws a character it lacks.
            SizedFont* const savedBase = m_base;
            bool whole = true;
            for (uint32_t i = 0; i < count && whole; ++i)
            {
                SizedFont* partFont = place(parts[i]);
                whole = partFont != nullptr && m_cache.HasGlyph(*partFont, parts[i]);
                out[i] = DrawnCharacter{parts[i], partFont};
                if (!text::IsCombiningMark(parts[i]))
                    m_base = partFont;
            }
            if (whole)
                return count;
            m_base = savedBase;
        }
        out[0] = DrawnCharacter{codePoint, font};
        if (!text::IsCombiningMark(codePoint))
            m_base = font;
        return 1;
    }

    bool FontCache::DecomposeMissingLetters(core::StringView text, const style::ComputedStyle& style, core::String& out)
    {
        // Most texts hold no letter with a decomposition: a scan of their characters tells, before
        // any font is looked for.
        constexpr uint8_t FirstLeadOfDecomposable = 0xC3;
        bool any = false;
        for (const char* at = text.Begin(); at < text.End() && !any;)
        {
            if (uint8_t(*at) < FirstLeadOfDecomposable)
            {
                ++at;
                continue;
            }
            uint32_t length = 1;
            uint32_t parts[text::MaxCanonicalDecomposition];
            const uint32_t codePoint = text::DecodeUtf8Lenient(at, uint64_t(text.End() - at), length);
            any = text::CanonicalDecomposition(codePoint, parts) != 0;
            at += length;
        }
        if (!any || !(style.fontSize > 0))
            return false;
        const uint32_t weight = style.fontWeight < 0 ? 0u : uint32_t(style.fontWeight);
        const bool italic = style.fontStyle == 1;
        const ResolvedFamilies& resolved = ResolveFamilies(style.fontFamily.View());
        const bool perCodePoint = resolved.hasCoverage;
        SizedFont& primary = SizedFontFor(PrimaryFace(resolved, weight, italic), QuantiseFontSize(style.fontSize));
        ClusterFonts fonts(*this, primary.font ? &primary : nullptr, perCodePoint, style.fontSize, weight, italic,
                           style.fontFamily.View());
        core::String written;
        bool changed = false;
        const char* cursor = text.Begin();
        const char* const end = text.End();
        while (cursor < end)
        {
            uint32_t length = 1;
            const uint32_t codePoint = text::DecodeUtf8Lenient(cursor, uint64_t(end - cursor), length);
            DrawnCharacter drawn[text::MaxCanonicalDecomposition];
            const uint32_t count = fonts.Draw(DrawnCodePoint(codePoint), drawn);
            if (count == 1 && drawn[0].codePoint == DrawnCodePoint(codePoint))
                written.AppendView(core::StringView(cursor, cursor + length));
            else
            {
                changed = true;
                for (uint32_t i = 0; i < count; ++i)
                {
                    char bytes[4];
                    const uint32_t size = core::Utf8::Encode(drawn[i].codePoint, bytes);
                    written.AppendView(core::StringView(bytes, bytes + size));
                }
            }
            cursor += length;
        }
        if (!changed)
            return false;
        out = static_cast<core::String&&>(written);
        return true;
    }

    float FontCache::TextWidthPlain(core::StringView text, const style::ComputedStyle& style)
    {
        if (text.IsEmpty())
            return 0;
        core::String decomposed;
        if (DecomposeMissingLetters(text, style, decomposed))
            text = decomposed.View();
        SizedFont& e = SizedFontForStyle(style);
        if (m_memo.hasCoverage)
            return MeasureWithFallback(text, style);
        return MeasureRun(e, text, StyleKerns(style), style.fontSize);
    }

    float FontCache::MeasureRun(SizedFont& sized, core::StringView text, bool kerning, float size)
    {
        if (!sized.font)
            return 0;
        const float scale = size > 0 && sized.size > 0 ? size / sized.size : 1.0f;
        const uint64_t h = TextMemoHash(text) ^ (kerning ? 0 : UnkernedMemoSalt);
        const uint8_t kerned = kerning ? 1 : 0;
        if (const MemoEntry* hit = sized.memoCurrent.Find(h);
            hit != nullptr && hit->kerning == kerned && hit->text.View().Equals(text))
            return hit->scalable ? hit->width * scale : hit->width;
        MemoEntry entry;
        bool measured = false;
        if (MemoEntry* old = sized.memoOld.Find(h);
            old != nullptr && old->kerning == kerned && old->text.View().Equals(text))
        {
            entry = std::move(*old);
            sized.memoOld.Remove(h);
            measured = true;
        }
        if (!measured)
        {
            entry.kerning = kerned;
            entry.scalable = 0;
            if (MeasureByTables(sized, text, kerning, entry.width))
                entry.scalable = 1;
            else if (!MeasureByAdvances(sized, text, entry.width))
            {
                const vyr::graphics::TextExtents box = sized.font->MeasureText(text);
                entry.width = box.right - box.left;
            }
            entry.text = core::String(text);
        }
        if (sized.memoCurrent.Count() >= TextMemoMaxEntries || sized.memoBytes + text.Length() > TextMemoMaxBytes)
        {
            sized.memoOld = std::move(sized.memoCurrent);
            sized.memoCurrent = core::HashMap<uint64_t, MemoEntry>();
            sized.memoBytes = 0;
        }
        sized.memoBytes += text.Length();
        const float width = entry.scalable ? entry.width * scale : entry.width;
        sized.memoCurrent.InsertOrAssign(h, std::move(entry));
        return width;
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

    float FontCache::MeasureWithFallback(core::StringView text, const style::ComputedStyle& style)
    {
        const float q = QuantiseFontSize(style.fontSize);
        const uint32_t weight = style.fontWeight < 0 ? 0u : uint32_t(style.fontWeight);
        const bool italic = style.fontStyle == 1;
        // A copy: sizing fonts below may change the resolved lists.
        const ResolvedFamilies resolved = ResolveFamilies(style.fontFamily.View());
        vyr::graphics::Typeface* const primary = PrimaryFace(resolved, weight, italic);
        const bool kerning = StyleKerns(style);
        float total = 0;
        const char* cursor = text.Begin();
        const char* const end = text.End();
        const char* runStart = cursor;
        vyr::graphics::Typeface* runFace = nullptr;
        while (cursor < end)
        {
            uint32_t length = 1;
            const uint32_t codePoint = DrawnCodePoint(text::DecodeUtf8Lenient(cursor, uint64_t(end - cursor), length));
            vyr::graphics::Typeface* face = nullptr;
            // A mark is measured in its base's face when that face has it, as it is drawn.
            if (runFace != nullptr && text::IsCombiningMark(codePoint) && HasGlyph(SizedFontFor(runFace, q), codePoint))
                face = runFace;
            for (uint32_t family : resolved.families)
                if (face == nullptr && (face = SelectFace(family, weight, italic, codePoint, false)) != nullptr)
                    break;
            if (face == nullptr)
                face = primary;
            if (cursor != runStart && face != runFace)
            {
                total += MeasureRun(SizedFontFor(runFace, q), core::StringView(runStart, cursor), kerning,
                                    style.fontSize);
                runStart = cursor;
            }
            runFace = face;
            cursor += length;
        }
        if (runStart < end)
            total += MeasureRun(SizedFontFor(runFace, q), core::StringView(runStart, end), kerning, style.fontSize);
        return total;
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
        const bool hasCoverage = resolved.hasCoverage;
        SizedFont& primary = SizedFontFor(PrimaryFace(resolved, weight, italic), QuantiseFontSize(a));
        if (!primary.font)
            return false;
        // Sized fonts are held one by one, so the entry stays where it is while fallback fonts are sized.
        SizedFont* const primaryFont = &primary;
        const bool kerning = StyleKerns(style);
        if (!m_glyphCache)
            m_glyphCache = core::MakePtr<GlyphCache>();

        core::Array<NotedGlyph> noted;
        ClusterFonts fonts(*this, primaryFont, hasCoverage, a, weight, italic, style.fontFamily.View());
        float pen = 0;
        int64_t left = 0;
        int64_t top = 0;
        int64_t right = 0;
        int64_t bottom = 0;
        bool any = false;
        const SizedFont* previousFont = nullptr;
        uint32_t previousGlyph = 0;
        const char* cursor = text.Begin();
        const char* const end = text.End();
        while (cursor < end)
        {
            uint32_t length = 1;
            const uint32_t character = DrawnCodePoint(text::DecodeUtf8Lenient(cursor, uint64_t(end - cursor), length));
            cursor += length;
            if (text::IsDefaultIgnorable(character))
                continue;
            DrawnCharacter drawn[text::MaxCanonicalDecomposition];
            const uint32_t drawnCount = fonts.Draw(character, drawn);
            for (uint32_t part = 0; part < drawnCount; ++part)
            {
                const uint32_t codePoint = drawn[part].codePoint;
                SizedFont* const sized = drawn[part].font != nullptr ? drawn[part].font : primaryFont;
                // Wine measures a character above U+FFFF as two missing glyphs.
                const Glyph* glyph = m_glyphCache->GetGlyph(sized->DrawingFont(), sized->fontId, int32_t(codePoint));
                // The font's own advances and kerning place the glyph, as they measured the text.
                const uint32_t placed = TableGlyph(*sized, codePoint);
                if (kerning && placed != 0 && previousGlyph != 0 && previousFont == sized && codePoint != ' ')
                    pen += TableKerning(*sized, previousGlyph, placed, a);
                previousFont = sized;
                previousGlyph = codePoint == ' ' ? 0 : placed;
                const double rounded = std::floor(double(pen) + 0.5);
                const int64_t x = rounded > 1e15 ? int64_t(1e15) : rounded < -1e15 ? int64_t(-1e15) : int64_t(rounded);
                if (glyph->width != 0 && glyph->height != 0)
                {
                    const int64_t gl = x + glyph->leftBearing;
                    const int64_t gt = glyph->topOffset;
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
                    noted.PushBack(NotedGlyph{glyph, x});
                }
                pen = pen + (placed != 0 ? TableAdvance(*sized, placed, a) : glyph->advance);
            }
            // Spacing follows the character as written, not each part it is drawn from.
            pen += scale * style.letterSpacing;
            if (character == 0x20)
                pen += scale * style.wordSpacing;
        }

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
            const uint64_t oy = uint64_t(g.topOffset - top);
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
