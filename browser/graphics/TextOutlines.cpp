// The outlines of a text's glyphs (FontCache::OutlineText), for what strokes text and measures its
// ink: the fonts, clusters, advances, kerning and spacing are RasteriseText's, each glyph's outline
// the system's own, unhinted, read once a sized font and kept with it.

#include "browser/graphics/FontCache.h"

#include "browser/graphics/GlyphCache.h"
#include "browser/style/ComputedStyle.h"
#include "browser/text/TextFilters.h"
#include "browser/text/UnicodeProperties.h"
#include "browser/text/Utf8Lenient.h"

#include "vyr/graphics/Font.h"

#include <algorithm>
#include <cmath>

namespace browser::graphics
{
    namespace
    {
        constexpr uint8_t OutlineKerningNone = 2;
        // A sized font keeps the outlines of its glyphs up to this many points; past it they are read
        // again as they are asked for.
        constexpr uint64_t MaxKeptOutlinePoints = 1u << 20;
        // Points one text's outline may hold: a hostile text length gives no outline (and no stroke)
        // rather than an allocation without end.
        constexpr uint64_t MaxTextOutlinePoints = 1u << 24;

        uint32_t OutlinedCodePoint(uint32_t codePoint) noexcept
        {
            return codePoint >= 0xD800 && codePoint <= 0xDFFF ? 0xFFFD : codePoint;
        }

        uint32_t OutlineVerbPoints(uint8_t verb) noexcept
        {
            switch (verb)
            {
            case layout::TextOutline::Move:
            case layout::TextOutline::Line: return 1;
            case layout::TextOutline::Quad: return 2;
            case layout::TextOutline::Cubic: return 3;
            default: return 0;
            }
        }

        const FontCache::SizedFont::GlyphOutline& OutlineOf(FontCache::SizedFont& sized, uint32_t codePoint)
        {
            if (const FontCache::SizedFont::GlyphOutline* known = sized.outlines.Find(codePoint))
                return *known;
            if (sized.outlinePoints > MaxKeptOutlinePoints)
            {
                sized.outlines.Clear();
                sized.outlinePoints = 0;
            }
            FontCache::SizedFont::GlyphOutline outline;
            auto* gdi = dynamic_cast<vyr::graphics::GDIFont*>(sized.font.Get());
            core::Array<vyr::graphics::GDIFont::OutlineVerb> verbs;
            if (gdi != nullptr && gdi->GlyphOutline(codePoint, verbs, outline.points))
            {
                outline.known = true;
                outline.verbs.Reserve(verbs.Count());
                for (const vyr::graphics::GDIFont::OutlineVerb verb : verbs)
                    outline.verbs.PushBack(uint8_t(verb));
                // The bounds of the outline's points: TrueType places points at a contour's
                // extremes, so this is its ink, rounded out as glyph boxes are.
                float left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
                for (uint64_t i = 0; i + 1 < outline.points.Count(); i += 2)
                {
                    left = std::min(left, outline.points[i]);
                    right = std::max(right, outline.points[i]);
                    top = std::min(top, outline.points[i + 1]);
                    bottom = std::max(bottom, outline.points[i + 1]);
                }
                constexpr float Limit = 1e9f;
                if (left < right && top < bottom && left > -Limit && right < Limit && top > -Limit && bottom < Limit)
                {
                    outline.left = int32_t(std::floor(left));
                    outline.top = int32_t(std::floor(top));
                    outline.right = int32_t(std::ceil(right));
                    outline.bottom = int32_t(std::ceil(bottom));
                }
            }
            sized.outlinePoints += outline.points.Count() / 2 + 1;
            return sized.outlines.Insert(codePoint, static_cast<FontCache::SizedFont::GlyphOutline&&>(outline))->value;
        }
    }

    bool FontCache::OutlineText(core::StringView text, const style::ComputedStyle& style, float scale,
                                layout::TextOutline& out)
    {
        const bool withPath = out.withPath;
        out = layout::TextOutline();
        out.withPath = withPath;
        const float a = scale * style.fontSize;
        if (!(a > 0))
            return false;
        const uint32_t weight = style.fontWeight < 0 ? 0u : uint32_t(style.fontWeight);
        const bool italic = style.fontStyle == 1;
        const ResolvedFamilies& resolved = ResolveFamilies(style.fontFamily.View());
        SizedFont& primary = SizedFontFor(PrimaryFace(resolved, weight, italic), QuantiseFontSize(a));
        if (!primary.font)
            return false;
        SizedFont* const primaryFont = &primary;
        const bool kerning = style.fontKerning != OutlineKerningNone;
        if (!m_glyphCache)
            m_glyphCache = core::MakePtr<GlyphCache>();

        // The clusters are placed as RasteriseText places them: the same fonts, advances, kerning,
        // marks on their base and spacing after each cluster.
        ClusterFonts fonts(*this, primaryFont, a, weight, italic, style.fontFamily.View());
        MarkPlacement marks;
        double pen = 0;
        const SizedFont* previousFont = nullptr;
        uint32_t previousGlyph = 0;
        bool complete = true;
        const char* cursor = text.Begin();
        const char* const end = text.End();
        while (cursor < end && complete)
        {
            uint32_t length = 1;
            const uint32_t character = OutlinedCodePoint(text::DecodeUtf8Lenient(cursor, uint64_t(end - cursor), length));
            if (text::IsDefaultIgnorable(character))
            {
                cursor += length;
                continue;
            }
            DrawnCharacter drawn[MaxClusterParts];
            const uint32_t drawnCount = fonts.DrawCluster(cursor, end, drawn);
            float baseX = 0;
            for (uint32_t part = 0; part < drawnCount; ++part)
            {
                const uint32_t codePoint = drawn[part].codePoint;
                SizedFont* const sized = drawn[part].font != nullptr ? drawn[part].font : primaryFont;
                const Glyph* glyph = m_glyphCache->GetGlyph(sized->DrawingFont(), sized->fontId, int32_t(codePoint));
                float x = baseX;
                float y = 0;
                const uint32_t placed = TableGlyph(*sized, codePoint);
                if (drawn[part].onBase)
                {
                    // On its base, taking no room.
                    int64_t dx = 0, dy = 0;
                    marks.Place(*glyph, drawn[part].combiningClass, a, int64_t(std::floor(baseX + 0.5f)), 0, dx, dy);
                    x += float(dx);
                    y = float(dy);
                }
                else
                {
                    if (kerning && placed != 0 && previousGlyph != 0 && previousFont == sized && codePoint != ' ')
                        pen += TableKerning(*sized, previousGlyph, placed, a);
                    previousFont = sized;
                    previousGlyph = codePoint == ' ' ? 0 : placed;
                    x = float(pen);
                    baseX = x;
                    marks.Base(*glyph, int64_t(std::floor(double(pen) + 0.5)), 0);
                    pen += placed != 0 ? TableAdvance(*sized, placed, a) : glyph->advance;
                }
                const SizedFont::GlyphOutline& outline = OutlineOf(*sized, codePoint);
                if (!outline.known || out.points.Count() + outline.points.Count() > MaxTextOutlinePoints)
                {
                    complete = false;
                    break;
                }
                uint64_t point = 0;
                if (withPath)
                    for (const uint8_t verb : outline.verbs)
                    {
                        out.verbs.PushBack(verb);
                        for (uint32_t i = 0; i < OutlineVerbPoints(verb) && point + 1 < outline.points.Count();
                             ++i, point += 2)
                        {
                            out.points.PushBack(outline.points[point] + x);
                            out.points.PushBack(outline.points[point + 1] + y);
                        }
                    }
                if (outline.right > outline.left && outline.bottom > outline.top)
                {
                    const float left = float(outline.left) + x, right = float(outline.right) + x;
                    const float top = float(outline.top) + y, bottom = float(outline.bottom) + y;
                    out.inkLeft = out.hasInk ? std::min(out.inkLeft, left) : left;
                    out.inkRight = out.hasInk ? std::max(out.inkRight, right) : right;
                    out.inkTop = out.hasInk ? std::min(out.inkTop, top) : top;
                    out.inkBottom = out.hasInk ? std::max(out.inkBottom, bottom) : bottom;
                    out.hasInk = true;
                }
            }
            // Spacing follows the cluster as written; a mark that begins a cluster takes none.
            if (!text::IsNonspacingMark(character))
                pen += scale * style.letterSpacing;
            if (character == 0x20)
                pen += scale * style.wordSpacing;
        }
        m_glyphCache->EndFrame();
        return complete;
    }
}
