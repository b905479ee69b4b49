// The outlines of a text's glyphs (FontCache::OutlineText), for what strokes text and measures its
// ink: the fonts, clusters, advances, kerning and spacing are RasteriseText's, each glyph's outline
// the system's own, unhinted, read once a sized font and kept with it.

#include "browser/graphics/FontCache.h"

#include "browser/graphics/GlyphCache.h"
#include "browser/graphics/GlyphSynthesis.h"
#include "browser/style/ComputedStyle.h"

#include "vyr/graphics/Font.h"

#include <algorithm>
#include <cmath>

namespace browser::graphics
{
    namespace
    {
        // A sized font keeps the outlines of its glyphs up to this many points; past it they are read
        // again as they are asked for.
        constexpr uint64_t MaxKeptOutlinePoints = 1u << 20;
        // Points one text's outline may hold: a hostile text length gives no outline (and no stroke)
        // rather than an allocation without end.
        constexpr uint64_t MaxTextOutlinePoints = 1u << 24;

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

        const FontCache::SizedFont::GlyphOutline& OutlineOf(FontCache::SizedFont& sized, uint32_t codePoint,
                                                            uint8_t synthesis)
        {
            // Code points take 21 bits: a synthesised outline is kept with its synthesis above them.
            const uint32_t key = codePoint | uint32_t(synthesis) << 24;
            if (const FontCache::SizedFont::GlyphOutline* known = sized.outlines.Find(key))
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
                if (synthesis != 0)
                    SynthesiseOutline(outline.verbs.Data(), outline.verbs.Count(), outline.points, synthesis, sized.size);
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
            return sized.outlines.Insert(key, static_cast<FontCache::SizedFont::GlyphOutline&&>(outline))->value;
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

        // The glyphs where the mask draws them, at their unrounded pen.
        bool complete = true;
        auto outlineGlyph = [&](const PlacedGlyph& placed) {
            const SizedFont::GlyphOutline& outline = OutlineOf(*placed.font, placed.codePoint, placed.synthesis);
            if (!outline.known || out.points.Count() + outline.points.Count() > MaxTextOutlinePoints)
            {
                complete = false;
                return false;
            }
            const float x = float(placed.pen);
            const float y = float(placed.y);
            uint64_t point = 0;
            if (withPath)
                for (const uint8_t verb : outline.verbs)
                {
                    out.verbs.PushBack(verb);
                    for (uint32_t i = 0; i < OutlineVerbPoints(verb) && point + 1 < outline.points.Count(); ++i, point += 2)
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
            return true;
        };
        PlaceGlyphs(text, style, scale, &primary, outlineGlyph);
        m_glyphCache->EndFrame();
        return complete;
    }
}
