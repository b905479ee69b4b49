/*
 * Draws outer and inset box shadows by building a map of blurred shape coverage and tinting it
 * with the shadow colour. DrawBoxShadow works out which pixels are needed, asks
 * CachedShadowAlphaMap for their coverage, and then masks each row with the box so that outer
 * shadows stay outside it and inset ones inside. Maps are computed for the part of the shadow on
 * the surface, not merely the clipped part, so later partial repaints can use them. The cache is
 * limited by entries and by total values, with m_shadowCacheTotal kept in step on insertion and
 * eviction. The returned map pointer is valid until the next call to CachedShadowAlphaMap.
 */
#include "browser/graphics/BlendRow.h"
#include "browser/graphics/ImagePainter.h"
#include "browser/graphics/ShadowBlur.h"

#include <algorithm>
#include <cmath>

namespace browser::graphics
{
    namespace
    {
        // Beyond this standard deviation a shadow is indistinguishable from a
        // wider one, and the kernel and map would grow without bound.
        constexpr float shadowBlurLimit = 256;
        // The value limits count floats, not bytes. The largest map that may be cached takes half
        // of the total, so eviction can always make room for it.
        constexpr uint64_t shadowCacheEntryLimit = 128;
        constexpr uint64_t shadowCacheValueLimit = 4194304;
        constexpr uint64_t shadowMapCacheableValues = 2097152;

        // The kernel reaches three standard deviations to each side, rounded up: a blur of 2.5
        // gives 8 pixels, and the limit of 256 gives 768. Zero, negative and NaN values give 0,
        // which means no blur.
        int32_t ShadowKernelRadius(float blur) noexcept
        {
            return blur > 0 ? int32_t(std::ceil(3 * double(blur))) : 0;
        }

        // This and ShadowCeil round outwards when used for the low and high edges of a box, so
        // partly covered pixels are included. NaN is handled first, as clamp would pass it through
        // to the cast.
        int32_t ShadowFloor(double v) noexcept
        {
            return std::isnan(v) ? 0 : int32_t(std::floor(std::clamp(v, -1e9, 1e9)));
        }

        int32_t ShadowCeil(double v) noexcept
        {
            return std::isnan(v) ? 0 : int32_t(std::ceil(std::clamp(v, -1e9, 1e9)));
        }

        bool SameShadowShape(const paint::RoundedRect& a, const paint::RoundedRect& b) noexcept
        {
            return a == b;
        }

        // Coverage of the shape (inverted for inset shadows) over a box, row by row.
        void ShadowCoverage(const RoundedRectCoverage& coverage, bool inset, const PixelBox& box, float* out) noexcept
        {
            const uint64_t width = uint64_t(box.x1 - box.x0);
            for (int32_t y = box.y0; y < box.y1; ++y)
            {
                float* row = out + uint64_t(y - box.y0) * width;
                int32_t runStart = 0, runEnd = 0;
                float vertical = 0;
                // RowRun gives a span of the row whose pixels share one coverage value, so the
                // costlier test per pixel is left for those outside the span, such as at the
                // edges.
                coverage.RowRun(y, runStart, runEnd, vertical);
                for (int32_t x = box.x0; x < box.x1; ++x)
                {
                    const float c = (x >= runStart && x < runEnd) ? vertical : coverage.PixelCoverage(x, y);
                    row[x - box.x0] = inset ? 1 - c : c;
                }
            }
        }

        // Fills output with the blurred coverage for bounds, tightly packed row by row, so it
        // needs room for width times height floats. The two-dimensional blur is done as a row pass
        // followed by a column pass, which costs far less than applying a square kernel.
        void ShadowAlphaMap(const paint::RoundedRect& shape, float blur, bool inset, const PixelBox& bounds,
                            float* output)
        {
            const RoundedRectCoverage coverage(shape);
            const int32_t r = ShadowKernelRadius(blur);
            if (r == 0)
            {
                ShadowCoverage(coverage, inset, bounds, output);
                return;
            }
            const uint64_t w = uint64_t(bounds.x1 - bounds.x0);
            const uint64_t h = uint64_t(bounds.y1 - bounds.y0);
            // The source extends one radius past each side, so pixels at the border of bounds are
            // blurred from real coverage and not from a cut edge. For bounds of 10 by 10 and a
            // radius of 3, the source is 16 by 16.
            const PixelBox grown{bounds.x0 - r, bounds.y0 - r, bounds.x1 + r, bounds.y1 + r};
            const uint64_t gw = w + 2 * uint64_t(r);
            const uint64_t gh = h + 2 * uint64_t(r);
            core::Array<float> source;
            source.Resize(gw * gh);
            ShadowCoverage(coverage, inset, grown, source.Data());

            core::Array<float> kernel;
            kernel.Resize(uint64_t(2 * r + 1));
            double total = 0;
            for (int32_t i = -r; i <= r; ++i)
                total += kernel[uint64_t(i + r)] = float(std::exp(-double(i) * i / (2.0 * blur * blur)));
            float w1 = 0;
            // Scaling the weights to a sum of one keeps fully covered areas at full strength.
            // Rounding to float can leave the sum slightly off, so the actual sum w1 is collected
            // for the blur passes.
            for (float& weight : kernel)
            {
                weight = float(weight / total);
                w1 += weight;
            }

            core::Array<float> horizontal;
            // The row pass trims the width to w but keeps all gh rows, because the column pass
            // still needs the extra rows above and below.
            horizontal.Resize(w * gh);
            core::Array<uint32_t> scratch;
            BlurShadowRows(source.Data(), gw, gh, w, kernel.Data(), kernel.Count(), 1, w1, horizontal.Data(), scratch);
            BlurShadowColumns(horizontal.Data(), h, w, kernel.Data(), kernel.Count(), w1, w1, output, scratch);
        }
    }

    // Returns a pointer to the coverage of the first pixel of wanted and sets rowLength to the
    // distance between rows, which is wider than wanted if the map covers more. The pointer leads
    // into a cache entry or into m_shadowScratch.
    const float* ImagePainter::CachedShadowAlphaMap(const paint::RoundedRect& shape, float blur, bool inset,
                                                    const PixelBox& full, const PixelBox& wanted,
                                                    uint64_t& rowLength)
    {
        ++m_shadowAge;
        for (ShadowCacheEntry& entry : m_shadowCache)
        {
            // An entry serves any request that lies inside its bounds, not just an identical one.
            if (entry.blur == blur && entry.inset == uint8_t(inset) && SameShadowShape(entry.shape, shape) &&
                entry.bounds.x0 <= wanted.x0 && entry.bounds.y0 <= wanted.y0 && entry.bounds.x1 >= wanted.x1 &&
                entry.bounds.y1 >= wanted.y1)
            {
                entry.age = m_shadowAge;
                entry.paintCount = m_paintCounter;
                rowLength = uint64_t(entry.bounds.x1 - entry.bounds.x0);
                // Skips to wanted inside the larger map: 2 rows down and 5 columns in, with rows
                // of 40 values, is an offset of 85.
                return entry.map.Data() + uint64_t(wanted.y0 - entry.bounds.y0) * rowLength +
                       uint64_t(wanted.x0 - entry.bounds.x0);
            }
        }
        const uint64_t fullValues = full.IsEmpty() ? 0 : uint64_t(full.x1 - full.x0) * uint64_t(full.y1 - full.y0);
        const bool within = wanted.x0 >= full.x0 && wanted.y0 >= full.y0 && wanted.x1 <= full.x1 && wanted.y1 <= full.y1;
        // The full map is built and kept if it contains wanted and is not too large. Otherwise
        // just the wanted part is computed, into scratch memory that is not cached.
        if (within && fullValues > 0 && fullValues <= shadowMapCacheableValues)
        {
            while (!m_shadowCache.IsEmpty() && (m_shadowCache.Count() >= shadowCacheEntryLimit ||
                                                m_shadowCacheTotal + fullValues > shadowCacheValueLimit))
            {
                uint64_t oldest = 0;
                for (uint64_t i = 1; i < m_shadowCache.Count(); ++i)
                    if (m_shadowCache[i].age < m_shadowCache[oldest].age)
                        oldest = i;
                // The count must be read before the slot is overwritten by the last entry, or the
                // total would drift from what the cache holds.
                m_shadowCacheTotal -= m_shadowCache[oldest].map.Count();
                if (oldest + 1 < m_shadowCache.Count())
                    m_shadowCache[oldest] = static_cast<ShadowCacheEntry&&>(m_shadowCache[m_shadowCache.Count() - 1]);
                m_shadowCache.RemoveAt(m_shadowCache.Count() - 1);
            }
            ShadowCacheEntry entry;
            entry.shape = shape;
            entry.blur = blur;
            entry.inset = uint8_t(inset);
            entry.bounds = full;
            entry.map.Resize(fullValues);
            ShadowAlphaMap(shape, blur, inset, full, entry.map.Data());
            entry.age = m_shadowAge;
            entry.paintCount = m_paintCounter;
            m_shadowCache.PushBack(static_cast<ShadowCacheEntry&&>(entry));
            m_shadowCacheTotal += fullValues;
            const ShadowCacheEntry& stored = m_shadowCache[m_shadowCache.Count() - 1];
            rowLength = uint64_t(full.x1 - full.x0);
            return stored.map.Data() + uint64_t(wanted.y0 - full.y0) * rowLength + uint64_t(wanted.x0 - full.x0);
        }
        rowLength = uint64_t(wanted.x1 - wanted.x0);
        m_shadowScratch.Resize(rowLength * uint64_t(wanted.y1 - wanted.y0));
        ShadowAlphaMap(shape, blur, inset, wanted, m_shadowScratch.Data());
        return m_shadowScratch.Data();
    }

    void ImagePainter::DrawBoxShadow(const paint::PaintItem& item, float ox, float oy)
    {
        if ((item.colour >> 24) == 0)
            return;
        const Surface surface = CurrentSurface();
        const int32_t lx = m_layers.IsEmpty() ? 0 : m_layers[m_layers.Count() - 1].originX;
        const int32_t ly = m_layers.IsEmpty() ? 0 : m_layers[m_layers.Count() - 1].originY;
        const paint::RoundedRect shape = SnapRoundedRect(item.outer, ox + float(lx), oy + float(ly));
        const paint::RoundedRect box = SnapRoundedRect(item.inner, ox + float(lx), oy + float(ly));
        // NaN is tested separately because clamp would return it unchanged.
        const float blur = std::isnan(item.blur) ? 0 : std::clamp(item.blur, 0.0f, shadowBlurLimit);
        const int32_t margin = ShadowKernelRadius(blur);
        const bool inset = item.inset != 0;
        double left, top, right, bottom;
        // An inset shadow is confined to the box, while an outer one extends past its shape by the
        // kernel radius on every side.
        if (inset)
        {
            left = box.x;
            top = box.y;
            right = double(box.x) + box.width;
            bottom = double(box.y) + box.height;
        }
        else
        {
            left = double(shape.x) - margin;
            top = double(shape.y) - margin;
            right = double(shape.x) + shape.width + margin;
            bottom = double(shape.y) + shape.height + margin;
        }
        const PixelBox area{ShadowFloor(left), ShadowFloor(top), ShadowCeil(right), ShadowCeil(bottom)};
        const PixelBox clip = SurfaceClip(surface, lx, ly);
        PixelBox wanted{std::max(area.x0, clip.x0), std::max(area.y0, clip.y0), std::min(area.x1, clip.x1),
                        std::min(area.y1, clip.y1)};
        if (wanted.IsEmpty())
            return;
        // Limited to the surface and not to the current clip, so the cached map does not depend on
        // which part is being repainted.
        const PixelBox full{std::clamp(area.x0, 0, surface.width), std::clamp(area.y0, 0, surface.height),
                            std::clamp(area.x1, 0, surface.width), std::clamp(area.y1, 0, surface.height)};
        uint64_t rowLength = 0;
        const float* map = CachedShadowAlphaMap(shape, blur, inset, full, wanted, rowLength);
        GrowDirtyRect(wanted.x0, wanted.y0, wanted.x1, wanted.y1);

        const RoundedRectCoverage boxCoverage(box);
        const uint64_t columns = uint64_t(wanted.x1 - wanted.x0);
        m_colourRow.Resize(columns);
        const uint32_t rgb = item.colour & 0x00ffffffu;
        const double alpha = double(item.colour >> 24);
        for (int32_t y = wanted.y0; y < wanted.y1; ++y)
        {
            const float* values = map + uint64_t(y - wanted.y0) * rowLength;
            int32_t runStart = 0, runEnd = 0;
            float vertical = 0;
            boxCoverage.RowRun(y, runStart, runEnd, vertical);
            // An empty skip range by default. For outer shadows, the pixels wholly covered by the
            // box are skipped, as their factor would be zero: with wanted from 0 to 50 and a run
            // from 10 to 40, pixels 10 to 39 are left transparent.
            int32_t skipStart = wanted.x1, skipEnd = wanted.x1;
            if (!inset && vertical >= 1)
            {
                skipStart = std::clamp(runStart, wanted.x0, wanted.x1);
                skipEnd = std::clamp(runEnd, skipStart, wanted.x1);
            }
            for (int32_t x = wanted.x0; x < wanted.x1; ++x)
            {
                uint32_t& out = m_colourRow[uint64_t(x - wanted.x0)];
                if (x >= skipStart && x < skipEnd)
                {
                    out = 0;
                    continue;
                }
                const float e = (x >= runStart && x < runEnd) ? vertical : boxCoverage.PixelCoverage(x, y);
                const float f = values[x - wanted.x0];
                // Weights the shadow by the box's coverage e, which blends the two smoothly along
                // antialiased edges. For an outer shadow, e = 0.25 and f = 0.8 give 0.6, and a
                // colour alpha of 128 then becomes 77. For an inset shadow, f is already inverted,
                // so it is strongest away from the shape.
                const float factor = inset ? e * f : (1 - e) * f;
                // The colour channels are not multiplied by alpha here. The limit of 1 stops
                // rounding in the blur from pushing alpha past the colour's own.
                out = factor > 0 ? rgb | uint32_t(int(alpha * std::min(1.0f, factor) + 0.5)) << 24 : 0;
            }
            BlendRowNormal(surface.pixels + uint64_t(y) * surface.pitch + uint64_t(wanted.x0) * 4, m_colourRow.Data(),
                           columns);
        }
    }
}
