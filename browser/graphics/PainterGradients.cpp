/*
 * Paints gradient fills row by row into the current surface. DrawGradient clips the item's box,
 * turns each pixel centre into a position along the gradient (pixels for the linear and radial
 * shapes, degrees for the angular one), and blends the colours that a GradientSampler returns for
 * those positions. The sampler prepares its segments once, when constructed, and remembers the
 * segment it used last, so a row of neighbouring positions needs little searching. Positions and
 * colours pass through row buffers that belong to the painter and are resized for each gradient.
 */
#include "browser/css/Colour.h"
#include "browser/css/ColourMix.h"
#include "browser/graphics/BlendRow.h"
#include "browser/graphics/ImagePainter.h"

#include <algorithm>
#include <cmath>

namespace browser::graphics
{
    namespace
    {
        // Red is in the lowest byte and alpha in the highest. The colour channels stay on the 0 to
        // 255 scale but are multiplied by alpha, which itself becomes 0 to 1: 0x800000FF gives red
        // 128 and alpha about 0.502.
        void GradientPremultiply(uint32_t colour, float out[4]) noexcept
        {
            const float a = float(colour >> 24) / 255.0f;
            out[0] = float(colour & 255) * a;
            out[1] = float((colour >> 8) & 255) * a;
            out[2] = float((colour >> 16) & 255) * a;
            out[3] = a;
        }

        // Rounds halves upwards, so 2.5 gives 3 and -2.5 gives -2. NaN becomes 0, and the clamp
        // keeps the value within what int32_t can hold, since converting a larger one is
        // undefined.
        int32_t GradientSnap(float v) noexcept
        {
            const double snapped = std::floor(double(v) + 0.5);
            return int32_t(std::clamp(std::isnan(snapped) ? 0.0 : snapped, -1e9, 1e9));
        }
    }

    // Takes the remainder of a by b and moves a negative one up by b: for a = -30 and b = 360, r
    // is -30 and the result is 330. NaN, huge values and a divisor that is not positive skip the
    // special handling and go to the plain fmod form at the end.
    float WrapPositiveBeyond(float a, float b) noexcept
    {
        if (b > 0 && b < 1e30f && std::fabs(a) < 1e30f)
        {
            float r;
            if (-b < a && a < b)
                r = a;
            else if (std::fabs(double(a) / double(b)) < 536870912.0)
            {
                // Below 2^29 the whole quotient has at most 29 bits and a float has 24, so their
                // product fits a double's 53 bits exactly. The division may still round to the
                // next whole number, which the two corrections below allow for.
                double d = double(a) - std::trunc(double(a) / double(b)) * double(b);
                if (d <= -double(b))
                    d += double(b);
                else if (d >= double(b))
                    d -= double(b);
                r = float(d);
            }
            else
                r = std::fmod(a, b);
            if (r + b < b)
                return r + b;
            // The sum is compared in float: if r is so close to b that r + b rounds to 2 * b, the
            // result wraps to 0.
            if (r + b < 2 * b)
                return r;
            return 0;
        }
        return std::fmod(std::fmod(a, b) + b, b);
    }

    // Needs at least one stop, because Count() - 1 would wrap round on an empty list; DrawGradient
    // returns early in that case. Entry i describes the segment that ends at or spans stop i, and
    // entry 0 is not filled in.
    GradientSampler::GradientSampler(const paint::PaintItem& item) : m_item(item)
    {
        const auto& stops = item.stops;
        m_last = stops.Count() - 1;
        m_segments.Resize(stops.Count());
        for (uint64_t i = 1; i <= m_last; ++i)
        {
            // Hint stops carry no colour of their own here, so the segment runs on to the next
            // real stop. With stops A, hint, B, entries 1 and 2 both describe A to B, and a lookup
            // that lands on either side of the hint gets the same segment.
            uint64_t j = i;
            while (j < m_last && stops[j].hint)
                ++j;
            Segment& segment = m_segments[i];
            segment.hinted = stops[j - 1].hint && j != 1;
            segment.start = segment.hinted ? j - 2 : j - 1;
            segment.end = j;
            segment.length = stops[j].position - stops[segment.start].position;
            if (segment.hinted && segment.length > 0)
            {
                segment.hintRatio = (stops[j - 1].position - stops[segment.start].position) / segment.length;
                // The exponent makes t equal 0.5 at the hint. A hint a quarter of the way along
                // gives log(0.5) / log(0.25) = 0.5, and 0.25 to the power 0.5 is 0.5. Ratios of 0
                // and 1 have no usable exponent and are handled in ColourAt.
                if (segment.hintRatio > 0 && segment.hintRatio < 1)
                    segment.hintExponent = float(std::log(0.5) / std::log(double(segment.hintRatio)));
            }
            float start[4], end[4];
            GradientPremultiply(stops[segment.start].colour, start);
            GradientPremultiply(stops[j].colour, end);
            segment.colours.red = start[0];
            segment.colours.green = start[1];
            segment.colours.blue = start[2];
            segment.colours.alpha = start[3];
            // Slopes are premultiplied differences over the whole segment, so a fade towards a
            // transparent stop does not pull in that stop's hidden colour.
            segment.colours.redSlope = end[0] - start[0];
            segment.colours.greenSlope = end[1] - start[1];
            segment.colours.blueSlope = end[2] - start[2];
            segment.colours.alphaSlope = end[3] - start[3];
        }
    }

    // Finds k with stops[k - 1].position < position <= stops[k].position by walking from the
    // previous answer, which relies on stops in ascending order. Callers must check that m_last is
    // at least 1, or the clamp's bounds would cross. With stops at 0, 50, 50 and 100, position 50
    // gives segment 1 and 51 gives segment 3, so the empty segment 2 is passed over.
    uint64_t GradientSampler::SegmentFor(float position) noexcept
    {
        const auto& stops = m_item.stops;
        uint64_t k = std::clamp<uint64_t>(m_current, 1, m_last);
        while (k > 1 && position <= stops[k - 1].position)
            --k;
        while (k < m_last && !(position <= stops[k].position))
            ++k;
        m_current = k;
        return k;
    }

    uint32_t GradientSampler::ColourAt(float x) noexcept
    {
        const auto& stops = m_item.stops;
        // Written as a negated comparison so that a NaN position also takes the first stop's
        // colour and never reaches the segment search.
        if (m_last == 0 || !(x > stops[0].position))
            return stops[0].colour;
        if (!(x < stops[m_last].position))
            return stops[m_last].colour;
        const Segment& segment = m_segments[SegmentFor(x)];
        const float startPosition = stops[segment.start].position;
        float t = segment.length > 0 ? (x - startPosition) / segment.length : 1;
        if (segment.hinted && segment.length > 0)
        {
            // A hint lying on the start stop makes the rest of the segment the end colour, and one
            // on the end stop keeps it the start colour.
            if (segment.hintRatio <= 0)
                t = 1;
            else if (segment.hintRatio >= 1)
                t = 0;
            else
                t = float(std::pow(double(t), double(segment.hintExponent)));
        }
        if (m_item.interpolateInSpace != 0)
            return css::MixToRGBA8(stops[segment.start].components, stops[segment.end].components, t,
                                   css::ColourKind(m_item.colourSpace));
        // The segment kernel works on positions: t is one position over a length of 1.
        uint32_t colour = 0;
        segment.colours.InterpolateRow(0, 1, &t, 1, &colour);
        return colour;
    }

    // Gives runs of positions in one plain segment to the row kernel. Positions outside the stops,
    // hinted segments and mixing in another colour space go through ColourAt one at a time.
    void GradientSampler::ColoursAt(const float* positions, uint64_t count, uint32_t* out) noexcept
    {
        const auto& stops = m_item.stops;
        uint64_t i = 0;
        while (i < count)
        {
            const float x = positions[i];
            if (m_item.interpolateInSpace == 0 && m_last > 0 && x > stops[0].position && x < stops[m_last].position)
            {
                const uint64_t k = SegmentFor(x);
                const Segment& segment = m_segments[k];
                if (!segment.hinted && segment.length > 0)
                {
                    // The run of positions inside this one segment, interpolated in one batch.
                    const float low = stops[segment.start].position;
                    const float high = stops[segment.end].position;
                    uint64_t end = i + 1;
                    // Low is excluded and high included, matching SegmentFor, so a position
                    // exactly on a stop falls in the same segment on both paths.
                    while (end < count && positions[end] > low && positions[end] <= high)
                        ++end;
                    segment.colours.InterpolateRow(low, segment.length, positions + i, end - i, out + i);
                    i = end;
                    continue;
                }
            }
            out[i] = ColourAt(x);
            ++i;
        }
    }

    void ImagePainter::DrawGradient(const paint::PaintItem& item, float ox, float oy)
    {
        if (item.stops.IsEmpty() || !(item.tileWidth > 0) || !(item.tileHeight > 0))
            return;
        const Surface surface = CurrentSurface();
        const int32_t lx = m_layers.IsEmpty() ? 0 : m_layers[m_layers.Count() - 1].originX;
        const int32_t ly = m_layers.IsEmpty() ? 0 : m_layers[m_layers.Count() - 1].originY;
        const float offsetX = ox + float(lx);
        const float offsetY = oy + float(ly);
        // Both edges are snapped, not the width, so boxes that share an edge meet without a gap or
        // overlap: x = 10.4 with width 10.2 covers 10 up to 21.
        PixelBox box{GradientSnap(item.rect.x - offsetX), GradientSnap(item.rect.y - offsetY),
                     GradientSnap(item.rect.x - offsetX + item.rect.width),
                     GradientSnap(item.rect.y - offsetY + item.rect.height)};
        const PixelBox clip = SurfaceClip(surface, lx, ly);
        box = {std::max(box.x0, clip.x0), std::max(box.y0, clip.y0), std::min(box.x1, clip.x1),
               std::min(box.y1, clip.y1)};
        if (box.IsEmpty())
            return;
        GrowDirtyRect(box.x0, box.y0, box.x1, box.y1);

        // A fixed background keeps its tiles where the view is, whatever the scroll.
        const float originX = item.tileOriginX - (item.fixedBackground ? float(lx) : offsetX);
        const float originY = item.tileOriginY - (item.fixedBackground ? float(ly) : offsetY);
        const float periodX = item.tileWidth + item.tileSpacingX;
        const float periodY = item.tileHeight + item.tileSpacingY;
        const float first = item.stops[0].position;
        const float span = item.stops[item.stops.Count() - 1].position - first;
        const bool repeat = item.repeating && span > 0;
        // Brings a position back between the first and last stop: with stops from 10 to 30,
        // position 35 becomes (35 - 10) mod 20 + 10 = 15. A zero span cannot repeat, as it would
        // be the divisor.
        auto repeated = [&](float p) { return repeat ? WrapPositive(p - first, span) + first : p; };

        double dx = 0, dy = 0, a0 = 0;
        if (item.gradientShape == 0)
        {
            // Angle 0 points up and 90 to the right. The quarter turns are set by hand because sin
            // and cos of a rounded pi leave tiny residues, and the row shortcuts below test dx and
            // dy for exactly 0.
            const double theta = std::fmod(std::fmod(double(item.gradientAngle), 360.0) + 360.0, 360.0);
            if (theta == 0)
                dy = -1;
            else if (theta == 90)
                dx = 1;
            else if (theta == 180)
                dy = 1;
            else if (theta == 270)
                dx = -1;
            else
            {
                const double radians = theta * 3.14159265358979323846 / 180.0;
                dx = std::sin(radians);
                dy = -std::cos(radians);
            }
            const double length = std::fabs(item.tileHeight * std::cos(theta * 3.14159265358979323846 / 180.0)) +
                                  std::fabs(item.tileWidth * std::sin(theta * 3.14159265358979323846 / 180.0));
            // Projection of the gradient line's start, which is subtracted from each pixel's
            // projection. For a 200 by 100 tile at angle 0, length is 100 and a0 is -50 - 50 =
            // -100, so the position is 100 - tileY: 0 at the bottom edge and 100 at the top.
            a0 = item.tileWidth / 2.0 * dx + item.tileHeight / 2.0 * dy - length / 2;
        }
        // The lower limit keeps the divisions by the radii finite when a radius is 0.
        const float rx = std::max(item.gradientRadiusX, 1e-4f);
        const float ry = std::max(item.gradientRadiusY, 1e-4f);

        GradientSampler sampler(item);
        const uint64_t columns = uint64_t(box.x1 - box.x0);
        m_positionRow.Resize(columns);
        m_colourRow.Resize(columns);
        bool rowReady = false;
        for (int32_t row = box.y0; row < box.y1; ++row)
        {
            const float tileY = WrapPositive(float(row) + 0.5f - originY, periodY);
            if (tileY >= item.tileHeight)
                continue;
            uint8_t* pixels = surface.pixels + uint64_t(row) * surface.pitch + uint64_t(box.x0) * 4;
            // A vertical gradient has one colour per row, so a single sample fills the span.
            // Column spacing rules this out because the gaps must stay unpainted.
            if (item.gradientShape == 0 && dx == 0 && item.tileSpacingX == 0)
            {
                FillSpan(pixels, columns, sampler.ColourAt(repeated(float(tileY * dy - a0))), 0);
                continue;
            }
            // In a horizontal gradient the row does not affect the position, so the colours worked
            // out for the first painted row are reused for the others.
            if (!(item.gradientShape == 0 && dy == 0 && rowReady))
            {
                for (uint64_t i = 0; i < columns; ++i)
                {
                    const float tileX = WrapPositive(float(box.x0 + int32_t(i)) + 0.5f - originX, periodX);
                    float position = 0;
                    if (item.gradientShape == 0)
                        position = float(tileX * dx + tileY * dy - a0);
                    else if (item.gradientShape == 1)
                    {
                        const double u = (tileX - item.gradientCentreX) / rx;
                        const double v = (tileY - item.gradientCentreY) / ry;
                        // Distance is measured along the horizontal radius: a point on the
                        // ellipse's edge has a root of 1 and so the position rx.
                        position = float(rx * std::sqrt(u * u + v * v));
                    }
                    else
                    {
                        // Passing x first and the upward distance second makes 0 degrees point up
                        // and angles grow clockwise. A point straight right of the centre is at
                        // 90, and with a start angle of 120 it wraps from -30 to 330.
                        const double degrees = std::atan2(double(tileX - item.gradientCentreX),
                                                          double(item.gradientCentreY - tileY)) *
                                               180.0 / 3.14159265358979323846;
                        position = WrapPositive(float(degrees - item.gradientAngle), 360);
                    }
                    m_positionRow[i] = repeated(position);
                }
                sampler.ColoursAt(m_positionRow.Data(), columns, m_colourRow.Data());
                // Gap columns between tiles stay transparent. Without spacing there are none: the
                // period is then the tile's width, and a remainder is always below its divisor.
                if (item.tileSpacingX != 0)
                    for (uint64_t i = 0; i < columns; ++i)
                        if (WrapPositive(float(box.x0 + int32_t(i)) + 0.5f - originX, periodX) >= item.tileWidth)
                            m_colourRow[i] = 0;
                rowReady = true;
            }
            BlendRowNormal(pixels, m_colourRow.Data(), columns);
        }
    }
}
