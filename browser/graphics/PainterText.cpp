/*
 * Draws a run of text into the current layer's surface, one cluster at a time. DrawTextRun turns
 * away runs that are empty, transparent or vertically out of reach, and moves the run's origin
 * into surface coordinates. DrawGlyphs then chooses the fonts, works out a width correction if the
 * run was laid out at another size, and walks the UTF-8 text with a fractional pen position.
 * BlendGlyph composites a glyph's coverage inside the clip and widens a box of touched pixels,
 * which becomes the dirty rectangle after the last cluster. Clusters must be visited in text
 * order, because the pen remembers the previous glyph for kerning.
 */
#include "browser/graphics/FontCache.h"
#include "browser/graphics/GlyphCache.h"
#include "browser/graphics/ImagePainter.h"
#include "browser/text/UnicodeProperties.h"
#include "browser/text/Utf8Lenient.h"

#include <algorithm>
#include <cmath>

namespace browser::graphics
{
    namespace
    {
        // For a code point that is not ignorable, exactly one of this and TextRunControl is true,
        // so a change to one set of ranges must be mirrored in the other. Tab, line feed and
        // carriage return count as drawable although they lie below 32.
        bool TextRunDrawable(uint32_t codePoint) noexcept
        {
            if (text::IsDefaultIgnorable(codePoint))
                return false;
            return (codePoint >= 32 && !(codePoint >= 127 && codePoint <= 159)) || codePoint == 9 || codePoint == 10 ||
                   codePoint == 13;
        }

        bool TextRunControl(uint32_t codePoint) noexcept
        {
            if (text::IsDefaultIgnorable(codePoint))
                return false;
            return (codePoint < 32 && codePoint != 9 && codePoint != 10 && codePoint != 13) ||
                   (codePoint >= 127 && codePoint <= 159);
        }

        // The clamp keeps the result inside int32_t, and NaN is caught first because it would pass
        // through the clamp and its conversion to an integer is undefined. Rounds towards minus
        // infinity: 2.7 gives 2 and -0.3 gives -1.
        int32_t TextRunFloor(double v) noexcept
        {
            return std::isnan(v) ? 0 : int32_t(std::floor(std::clamp(v, -1e9, 1e9)));
        }

        // The run's primary font, and the weight and style its clusters' fonts are chosen by.
        struct TextRunFont
        {
            // Null when there is no primary face or it could not be sized; the run can still be
            // drawn through fallback faces if anyFace is set.
            FontCache::SizedFont* font = nullptr;
            bool anyFace = false;
            uint32_t weight = 400;
            bool italic = false;

            // The fonts of a run's clusters, marks kept with their bases.
            FontCache::ClusterFonts Clusters(FontCache& cache, float size, core::StringView family) const
            {
                return FontCache::ClusterFonts(cache, font, size, weight, italic, family);
            }
        };

        TextRunFont MakeTextRunFont(FontCache& cache, const paint::PaintItem& item, float size)
        {
            TextRunFont result;
            // At least 1, so that a negative weight does not wrap to a huge unsigned one.
            result.weight = uint32_t(std::max(1, item.fontWeight));
            result.italic = item.fontStyle == 1;
            const FontCache::ResolvedFamilies& resolved = cache.ResolveFamilies(item.fontFamily.View());
            // Without a primary face, fallback faces may still draw the characters.
            result.anyFace = resolved.hasCoverage || !resolved.fallbacks.IsEmpty();
            vyr::graphics::Typeface* face = cache.PrimaryFace(resolved, result.weight, result.italic);
            if (face == nullptr)
                return result;
            // Only this lookup uses the quantised size. Clusters and the pen are given the size as
            // it was asked for.
            FontCache::SizedFont& sized = cache.SizedFontFor(face, QuantiseFontSize(size));
            result.font = sized.font ? &sized : nullptr;
            return result;
        }

        // Where the glyphs of a run go: the font's own advances and kerning, as the run was measured,
        // else the system's advance of the drawn glyph.
        struct TextRunPen
        {
            bool kerning = true;
            const FontCache::SizedFont* previousFont = nullptr;
            // Zero means there is nothing to kern against: at the start of a run, after a space,
            // or after a character the font's own tables lack.
            uint32_t previousGlyph = 0;

            // The kerning before the glyph and its advance, in pixels at size.
            void Place(const FontCache::SizedFont& sized, uint32_t codePoint, const Glyph& glyph, float size,
                       double& kern, double& advance)
            {
                // Glyph 0 stands for a character missing from the font's tables. It gets no
                // kerning, and its advance comes from the rasterised glyph instead. Kerning also
                // needs the previous glyph to come from the very same sized font, so a change of
                // font inside a run breaks the pair.
                const uint32_t placed = FontCache::TableGlyph(sized, codePoint);
                kern = kerning && placed != 0 && previousGlyph != 0 && previousFont == &sized && codePoint != ' '
                           ? FontCache::TableKerning(sized, previousGlyph, placed, size)
                           : 0;
                advance = placed != 0 ? FontCache::TableAdvance(sized, placed, size) : glyph.advance;
                previousFont = &sized;
                // No kerning across a space: words are measured one by one.
                previousGlyph = codePoint == ' ' ? 0 : placed;
            }
        };
    }

    void ImagePainter::DrawTextRun(const paint::PaintItem& item, float ox, float oy)
    {
        const bool inMask = !m_layers.IsEmpty() && m_layers[m_layers.Count() - 1].isMask;
        // Masks count alpha only: text in them is opaque white.
        const uint32_t colour = inMask ? 0xffffffffu : item.colour;
        if (item.text.View().Length() == 0 || (colour >> 24) == 0 || m_fontCache == nullptr)
            return;
        const Surface surface = CurrentSurface();
        const int32_t lx = m_layers.IsEmpty() ? 0 : m_layers[m_layers.Count() - 1].originX;
        const int32_t ly = m_layers.IsEmpty() ? 0 : m_layers[m_layers.Count() - 1].originY;
        // From here on the origin is relative to the surface: a run at x 120 with ox 0 in a layer
        // starting at 100 is drawn from column 20.
        const float originX = item.textOriginX - (ox + float(lx));
        const float originY = item.textOriginY - (oy + float(ly));
        // Runs whose glyphs cannot reach the surface or the clip are skipped: two ems either side of
        // the baseline, or as far as the run's fonts' ink reaches.
        const float extent = 2 * item.fontSize;
        // Known ink can widen the reach but not shrink it below two ems. With a font size of 16
        // and no known ink the reach is 32, so a baseline at -40 ends at -8 and the run is
        // skipped.
        const float above = item.inkKnown ? std::max(extent, item.inkAbove) : extent;
        const float below = item.inkKnown ? std::max(extent, item.inkBelow) : extent;
        if (originY - above > float(surface.height) || originY + below < 0)
            return;
        // The same vertical test again, now against the tighter clip. Nothing is tested
        // horizontally here; BlendGlyph crops glyphs at the sides.
        const PixelBox clip = SurfaceClip(surface, lx, ly);
        if (clip.IsEmpty() || originY - above > float(clip.y1) || originY + below < float(clip.y0))
            return;
        DrawGlyphs(surface, item, colour, originX, originY, clip);
    }

    void ImagePainter::DrawGlyphs(const Surface& surface, const paint::PaintItem& item, uint32_t colour,
                                  float originX, float originY, const PixelBox& clip)
    {
        const float size = item.fontSize;
        // Written as a negation so that a NaN size is turned away as well.
        if (!(size > 0))
            return;
        const core::StringView family = item.fontFamily.View();
        const TextRunFont runFont = MakeTextRunFont(*m_fontCache, item, size);
        if (runFont.font == nullptr && !runFont.anyFace)
            return;
        const char* const begin = item.text.View().Begin();
        const char* const end = item.text.View().End();

        // Keep the laid-out width when the run is drawn at another size than it was measured at.
        float correction = 1;
        // Example: a run measured at 16 and drawn at 24 has a scale of 1.5. If its advances sum to
        // 90 at 16, the target is 135; if the glyphs at 24 sum to 138, kerning and advances are
        // multiplied by 135 / 138, about 0.978.
        const float layoutSize = item.layoutFontSize;
        if (layoutSize > 0 && layoutSize != size)
        {
            const TextRunFont layoutFont = MakeTextRunFont(*m_fontCache, item, layoutSize);
            // One pen for each size, since a pen compares sized fonts by address and the two walks
            // use different ones.
            TextRunPen drawnPen, laidOutPen;
            drawnPen.kerning = laidOutPen.kerning = item.fontKerning != 2;
            FontCache::ClusterFonts drawnFonts = runFont.Clusters(*m_fontCache, size, family);
            FontCache::ClusterFonts laidOutFonts = layoutFont.Clusters(*m_fontCache, layoutSize, family);
            double drawnSum = 0, laidOutSum = 0;
            // The pen's sum over the clusters as one font list draws them (marks on a base take no room).
            const auto sum = [this](FontCache::ClusterFonts& fonts, TextRunPen& pen, const char* from,
                                    const char* to, float at, double scale, double& total) {
                FontCache::DrawnCharacter drawn[FontCache::MaxClusterParts];
                // DrawCluster moves the pointer it is given past the cluster. Here that is the
                // lambda's own copy, which is returned so that the caller can choose whether to
                // advance.
                const uint32_t count = fonts.DrawCluster(from, to, drawn);
                for (uint32_t i = 0; i < count; ++i)
                    if (FontCache::SizedFont* font = drawn[i].font; font != nullptr && !drawn[i].onBase)
                        if (const Glyph* glyph =
                                FontCache::DrawnGlyph(*m_glyphCache, *font, drawn[i].codePoint, fonts.Synthesis(*font)))
                        {
                            double kern = 0, advance = 0;
                            pen.Place(*font, drawn[i].codePoint, *glyph, at, kern, advance);
                            total += scale * (kern + advance);
                        }
                return from;
            };
            for (const char* cursor = begin; cursor < end;)
            {
                uint32_t length = 1;
                const uint32_t codePoint = text::DecodeUtf8Lenient(cursor, uint64_t(end - cursor), length);
                // Skipped characters add to neither sum, so the correction covers glyph advances
                // and kerning alone, not control boxes or letter and word spacing.
                if (!TextRunDrawable(codePoint))
                {
                    cursor += length;
                    continue;
                }
                // The result is dropped on purpose: the second call must start at the same
                // cluster, and its result moves the cursor on.
                sum(drawnFonts, drawnPen, cursor, end, size, 1.0, drawnSum);
                cursor = sum(laidOutFonts, laidOutPen, cursor, end, layoutSize, double(size) / double(layoutSize),
                             laidOutSum);
            }
            // Both sums must be positive, otherwise the quotient could be infinite, zero or
            // negative; the correction then stays 1.
            if (drawnSum > 0 && laidOutSum > 0)
                correction = float(laidOutSum / drawnSum);
        }

        const int32_t lx = m_layers.IsEmpty() ? 0 : m_layers[m_layers.Count() - 1].originX;
        const int32_t ly = m_layers.IsEmpty() ? 0 : m_layers[m_layers.Count() - 1].originY;
        // Rounds to the nearest row, with halves and values just above them going down: 10.5 gives
        // 10, while 10.52 gives 11. Columns are rounded the same way.
        const int32_t penRow = TextRunFloor(0.5 + double(originY) - 1.0 / 64);
        // Kept fractional and rounded afresh for each glyph, so that rounding errors do not add up
        // along the run.
        double penX = originX;
        TextRunPen pen;
        pen.kerning = item.fontKerning != 2;
        FontCache::ClusterFonts fonts = runFont.Clusters(*m_fontCache, size, family);
        FontCache::MarkPlacement marks;
        PixelBox drawn;
        for (const char* cursor = begin; cursor < end;)
        {
            uint32_t length = 1;
            const uint32_t codePoint = text::DecodeUtf8Lenient(cursor, uint64_t(end - cursor), length);
            // Only ignorable and control characters are stepped over here. For others the cursor
            // stays at the cluster's start, and DrawCluster moves it on.
            if (text::IsDefaultIgnorable(codePoint) || TextRunControl(codePoint))
                cursor += length;
            if (text::IsDefaultIgnorable(codePoint))
                continue;
            if (TextRunControl(codePoint))
            {
                // A hollow box, so that invisible characters still show.
                const float x = float(TextRunFloor(penX + 0.5 - 1.0 / 64) + 1);
                const float top = float(penRow) - 0.7f * size;
                // With the offset of one pixel on the left this leaves a gap on both sides: at
                // size 20 the box is 10 wide inside an advance of 12. Tiny sizes still get one
                // pixel.
                const float width = std::max(1.0f, 0.6f * size - 2);
                const float height = 0.7f * size;
                // DrawTextRun took the layer's origin off; it is put back for FillRect, whereas
                // BlendGlyph works in surface coordinates directly.
                const float dx = float(lx);
                const float dy = float(ly);
                FillRect(x + dx, top + dy, width, 1, colour, item.blendMode);
                FillRect(x + dx, top + height - 1 + dy, width, 1, colour, item.blendMode);
                FillRect(x + dx, top + dy, 1, height, colour, item.blendMode);
                FillRect(x + width - 1 + dx, top + dy, 1, height, colour, item.blendMode);
                penX += 0.6 * size + item.letterSpacing;
                continue;
            }
            FontCache::DrawnCharacter parts[FontCache::MaxClusterParts];
            const uint32_t count = fonts.DrawCluster(cursor, end, parts);
            bool placed = false;
            // Where a mark goes if no base was drawn before it in this cluster.
            int32_t baseColumn = TextRunFloor(penX + 0.5 - 1.0 / 64);
            for (uint32_t i = 0; i < count; ++i)
            {
                FontCache::SizedFont* font = parts[i].font;
                const Glyph* glyph =
                    font != nullptr ? FontCache::DrawnGlyph(*m_glyphCache, *font, parts[i].codePoint, fonts.Synthesis(*font))
                                    : nullptr;
                if (glyph == nullptr)
                    continue;
                if (parts[i].onBase)
                {
                    // On its base, taking no room.
                    int64_t dx = 0, dy = 0;
                    marks.Place(*glyph, parts[i].combiningClass, size, baseColumn, penRow, dx, dy);
                    // The offsets are added in 64 bits and clamped before narrowing, so a far-off
                    // mark cannot wrap round into view.
                    BlendGlyph(surface, *glyph, int32_t(std::clamp<int64_t>(baseColumn + dx, INT32_MIN / 2, INT32_MAX / 2)),
                               int32_t(std::clamp<int64_t>(penRow + dy, INT32_MIN / 2, INT32_MAX / 2)), colour, clip,
                               drawn);
                    continue;
                }
                double kern = 0, advance = 0;
                pen.Place(*font, parts[i].codePoint, *glyph, size, kern, advance);
                // Kerning moves the pen before the glyph's column is taken and the advance after
                // it; swapping them would shift the glyph.
                penX += double(correction) * kern;
                const int32_t column = TextRunFloor(penX + 0.5 - 1.0 / 64);
                baseColumn = column;
                BlendGlyph(surface, *glyph, column, penRow, colour, clip, drawn);
                penX += double(correction) * advance;
                // Must follow the advance, as it takes both the column the base starts at and the
                // column the pen has reached.
                marks.Base(*glyph, column, penRow, TextRunFloor(penX + 0.5 - 1.0 / 64));
                placed = true;
            }
            // Spacing follows the cluster as written, not each part it is drawn from; a mark that
            // begins a cluster takes none.
            if (!placed || text::IsNonspacingMark(codePoint))
                continue;
            // Spacing is added as specified, without the correction. A space takes both kinds:
            // letter spacing 1 and word spacing 4 add 5.
            penX += item.letterSpacing;
            if (codePoint == 32)
                penX += item.wordSpacing;
        }
        GrowDirtyRect(drawn.x0, drawn.y0, drawn.x1, drawn.y1);
    }

    void ImagePainter::BlendGlyph(const Surface& surface, const Glyph& glyph, int32_t penColumn, int32_t baselineRow,
                                  uint32_t colour, const PixelBox& clip, PixelBox& drawn) noexcept
    {
        // Coverage is one byte per pixel in rows of exactly width bytes; a shorter buffer would be
        // read past its end.
        if (glyph.width == 0 || glyph.height == 0 || glyph.coverage.Count() < uint64_t(glyph.width) * glyph.height)
            return;
        // Summed in 64 bits, so that a pen position far outside the surface cannot overflow.
        const int64_t left = int64_t(penColumn) + glyph.leftBearing;
        const int64_t top = int64_t(baselineRow) + glyph.topOffset;
        // The clip must lie within the surface, because the pixel addresses below are not checked
        // against its size.
        const int32_t x0 = int32_t(std::max<int64_t>(clip.x0, left));
        const int32_t y0 = int32_t(std::max<int64_t>(clip.y0, top));
        const int32_t x1 = int32_t(std::min<int64_t>(clip.x1, left + glyph.width));
        const int32_t y1 = int32_t(std::min<int64_t>(clip.y1, top + glyph.height));
        if (x1 <= x0 || y1 <= y0)
            return;
        const uint32_t alpha = colour >> 24;
        const uint32_t channels[3] = {colour & 255, (colour >> 8) & 255, (colour >> 16) & 255};
        for (int32_t y = y0; y < y1; ++y)
        {
            const uint8_t* mask = glyph.coverage.Data() + uint64_t(y - top) * glyph.width;
            uint8_t* row = surface.pixels + uint64_t(y) * surface.pitch;
            for (int32_t x = x0; x < x1; ++x)
            {
                const uint32_t c = mask[x - left];
                if (c == 0)
                    continue;
                // Source-over on premultiplied pixels. Coverage 128 of opaque white gives o = 128,
                // and a channel holding 100 becomes 128 + 100 * 127 / 255 = 177. The two terms are
                // at most o and 255 - o, so the sum fits a byte.
                const uint32_t o = c * alpha / 255;
                uint8_t* p = row + uint64_t(x) * 4;
                for (int k = 0; k < 3; ++k)
                    p[k] = uint8_t(channels[k] * o / 255 + p[k] * (255 - o) / 255);
                p[3] = uint8_t(o + p[3] * (255 - o) / 255);
            }
        }
        // An empty box is replaced rather than merged, since its corners would stretch the union
        // to pixels that were not touched.
        if (drawn.IsEmpty())
            drawn = {x0, y0, x1, y1};
        else
            drawn = {std::min(drawn.x0, x0), std::min(drawn.y0, y0), std::max(drawn.x1, x1), std::max(drawn.y1, y1)};
    }
}
