/*
 * Turns rasterised coverage and resolved paints into premultiplied pixels, and combines offscreen
 * layers with their targets. A fill clips its area to the rasteriser, target and mask, resolves
 * coverage a row at a time, evaluates the paint where coverage is positive, and blends the result
 * as straight colour. Layers already hold premultiplied pixels, so compositing scales them
 * directly and does not go through BlendPixel. Rectangles, masks and buffers all speak device
 * coordinates, each subtracting its own origin when indexing.
 */
#include "browser/graphics/PaintTarget.h"

#include "browser/graphics/Blend.h"
#include "vyr/graphics/Image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace browser::graphics
{
    namespace
    {
        uint8_t PaintChannelByte(double value) noexcept
        {
            // Rounds to nearest and clamps: 0.5 becomes 128. The negated test sends NaN to 0 along
            // with negatives, so the cast only sees values a byte can hold.
            const double v = value * 255.0 + 0.5;
            if (!(v > 0))
                return 0;
            return v >= 255 ? 255 : static_cast<uint8_t>(v);
        }

        double ApplyGradientSpread(double t, uint8_t spread) noexcept
        {
            if (spread == 1)
            {
                // Reflection has a period of 2: t = 1.25 folds to 0.75, and t = -0.25 first
                // becomes 1.75 and then 0.25.
                t = t - 2 * std::floor(t / 2);
                return t > 1 ? 2 - t : t;
            }
            // Repeating keeps the fractional part, so -0.25 becomes 0.75 and exactly 1 starts over
            // at 0.
            if (spread == 2)
                return t - std::floor(t);
            return std::clamp(t, 0.0, 1.0);
        }

        ResolvedPaint::Colour StopColour(const GradientStop& stop) noexcept
        {
            return {stop.red, stop.green, stop.blue, stop.alpha};
        }

        // Expects at least one stop, with offsets in ascending order. Parameters before the first
        // stop or after the last take that end's colour; NaN takes the first.
        ResolvedPaint::Colour ColourAtGradientOffset(const core::Array<GradientStop>& stops, double t) noexcept
        {
            if (!(t > stops[0].offset))
                return StopColour(stops[0]);
            for (uint64_t i = 1; i < stops.Count(); ++i)
            {
                // The strict comparison makes equal offsets a hard edge. With offsets 0, 0.5, 0.5,
                // 1 and t = 0.5, the search passes both middle stops and starts from the second of
                // them with u = 0.
                if (t < stops[i].offset)
                {
                    const GradientStop& a = stops[i - 1];
                    const GradientStop& b = stops[i];
                    const double span = double(b.offset) - a.offset;
                    const float u = span > 0 ? static_cast<float>((t - a.offset) / span) : 1.0f;
                    return {a.red + (b.red - a.red) * u, a.green + (b.green - a.green) * u,
                            a.blue + (b.blue - a.blue) * u, a.alpha + (b.alpha - a.alpha) * u};
                }
            }
            return StopColour(stops[stops.Count() - 1]);
        }

        // The parameter of a two-point conical gradient at p, or none outside its cone.
        core::Optional<double> ConicalGradientParameter(const ResolvedPaint& paint, double px, double py) noexcept
        {
            const double ex = double(paint.cx) - paint.fx, ey = double(paint.cy) - paint.fy;
            const double dr = double(paint.r) - paint.fr;
            const double qx = px - paint.fx, qy = py - paint.fy;
            const double fr = paint.fr;
            // The circle at t has its centre at f + t·e and radius fr + t·dr. Requiring p to lie
            // on it gives a·t² - 2b·t + c = 0. For concentric circles with fr = 0 and r = 10, a
            // point 5 away has a = -100, b = 0, c = 25, so the roots are ±0.5 and 0.5 is chosen.
            const double a = ex * ex + ey * ey - dr * dr;
            const double b = qx * ex + qy * ey + fr * dr;
            const double c = qx * qx + qy * qy - fr * fr;
            // When the centres lie as far apart as the radii differ, the squared term vanishes and
            // dividing by a would blow up. The remaining linear equation has one root, usable only
            // if b is not close to zero too.
            if (std::fabs(a) < 1e-9)
            {
                if (std::fabs(b) < 1e-12)
                    return {};
                const double t = c / (2 * b);
                if (t * dr + fr < 0)
                    return {};
                return t;
            }
            const double d = b * b - a * c;
            if (d < 0)
                return {};
            const double root = std::sqrt(d);
            const double t1 = (b + root) / a, t2 = (b - root) / a;
            // The sign of a decides which root is greater, so they are ordered explicitly. The
            // larger parameter wins where circles overlap, unless its radius would be negative;
            // then the smaller gets the same test.
            const double larger = std::max(t1, t2), smaller = std::min(t1, t2);
            if (larger * dr + fr >= 0)
                return larger;
            if (smaller * dr + fr >= 0)
                return smaller;
            return {};
        }
    }

    core::Rect<int> IntersectRects(core::Rect<int> a, core::Rect<int> b) noexcept
    {
        // Edges are computed in 64 bits because x + width can exceed an int for rectangles near
        // the end of the coordinate range.
        const int64_t left = std::max<int64_t>(a.x, b.x), top = std::max<int64_t>(a.y, b.y);
        const int64_t right = std::min<int64_t>(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
        const int64_t bottom = std::min<int64_t>(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
        if (a.width <= 0 || a.height <= 0 || b.width <= 0 || b.height <= 0 || right <= left || bottom <= top)
            return {};
        return {int(left), int(top), int(right - left), int(bottom - top)};
    }

    Matrix2D MultiplyMatrices(const Matrix2D& l, const Matrix2D& r) noexcept
    {
        // The left matrix also transforms the right one's translation. A scale by 2 times a move
        // by 5 has e = 10, while the move times the scale has e = 5, so swapping the arguments
        // changes the result.
        return {l.a * r.a + l.c * r.b,       l.b * r.a + l.d * r.b,       l.a * r.c + l.c * r.d,
                l.b * r.c + l.d * r.d,       l.a * r.e + l.c * r.f + l.e, l.b * r.e + l.d * r.f + l.f};
    }

    LayerImage::LayerImage(core::Rect<int> rect)
    {
        const int32_t w = std::max(rect.width, 0), h = std::max(rect.height, 0);
        pixels.Resize(uint64_t(w) * uint64_t(h) * 4);
        if (!pixels.IsEmpty())
            std::memset(pixels.Data(), 0, pixels.Count());
        // The target points into the pixels array, so that array must not be resized while the
        // target is in use. It keeps the rectangle's origin, letting callers address the layer by
        // device position.
        target = PixelTarget{pixels.Data(), uint64_t(w) * 4, rect.x, rect.y, w, h};
    }

    CoverageMask::CoverageMask(core::Rect<int> r)
    {
        if (IsEmptyRect(r))
            return;
        rect = r;
        values.Resize(uint64_t(r.width) * uint64_t(r.height));
        std::fill(values.Data(), values.Data() + values.Count(), 0.0f);
    }

    float CoverageMask::At(int32_t px, int32_t py) const noexcept
    {
        if (!rect.Contains(px, py))
            return 0;
        return values[uint64_t(py - rect.y) * uint64_t(rect.width) + uint64_t(px - rect.x)];
    }

    void CoverageMask::AddCoverage(const CoverageRasteriser& rasteriser, bool evenOdd)
    {
        const core::Rect<int> source = rasteriser.Rect();
        const core::Rect<int> common = IntersectRects(source, rect);
        if (IsEmptyRect(common))
            return;
        core::Array<float> row;
        // The row spans the rasteriser's full width, not just the common part, because ResolveRow
        // writes from the rasteriser's own left edge.
        row.Resize(uint64_t(source.width));
        for (int32_t y = common.y; y < common.Bottom(); ++y)
        {
            rasteriser.ResolveRow(y - source.y, evenOdd, row.Data());
            float* out = values.Data() + uint64_t(y - rect.y) * uint64_t(rect.width);
            for (int32_t x = common.x; x < common.Right(); ++x)
            {
                const float a = row[uint64_t(x - source.x)];
                float& m = out[x - rect.x];
                // Two coverages of 0.5 unite to 0.75, and the result stays within 0..1 when both
                // inputs do. Pixels outside the common rectangle keep their value.
                m = a + m - a * m;
            }
        }
    }

    void CoverageMask::Intersect(const CoverageMask& other) noexcept
    {
        // The rectangle keeps its size even if the other mask covers only part of it; the
        // remainder turns to zeros.
        for (int32_t y = rect.y; y < rect.Bottom(); ++y)
        {
            float* out = values.Data() + uint64_t(y - rect.y) * uint64_t(rect.width);
            for (int32_t x = rect.x; x < rect.Right(); ++x)
                out[x - rect.x] *= other.At(x, y);
        }
    }

    core::Optional<ResolvedPaint::Colour> ResolvedPaint::Evaluate(double x, double y) const noexcept
    {
        if (kind == 0)
            return Colour{colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f, colour[3] / 255.0f};
        if (kind == 3)
            return SamplePicture(x, y);
        if (stops.IsEmpty())
            return {};
        // A single stop needs no geometry, so it also paints points that a conical gradient with
        // more stops would leave empty.
        if (stops.Count() == 1)
            return StopColour(stops[0]);
        const double px = inverseGradient.MapX(x, y), py = inverseGradient.MapY(x, y);
        double t = 0;
        if (kind == 1)
        {
            const double dx = double(x2) - x1, dy = double(y2) - y1;
            const double length2 = dx * dx + dy * dy;
            // A line without length has no direction to project on and would divide by zero; the
            // last stop's colour fills everything.
            if (!(length2 > 0))
                return StopColour(stops[stops.Count() - 1]);
            // Projects the point on the gradient line. From (0, 0) to (10, 0), the point (4, 7)
            // gives 40 / 100 = 0.4; the distance across the line has no effect.
            t = ((px - x1) * dx + (py - y1) * dy) / length2;
        }
        else
        {
            const core::Optional<double> found = ConicalGradientParameter(*this, px, py);
            if (!found)
                return {};
            t = *found;
        }
        return ColourAtGradientOffset(stops, ApplyGradientSpread(t, spread));
    }

    core::Optional<ResolvedPaint::Colour> ResolvedPaint::SamplePicture(double x, double y) const noexcept
    {
        if (!picture || picture->Width() == 0 || picture->Height() == 0)
            return {};
        const int64_t w = picture->Width(), h = picture->Height();
        const double u = inversePicture.MapX(x, y), v = inversePicture.MapY(x, y);
        // Stated as a negated range test so that NaN is rejected before the conversions to
        // integers below.
        if (!(u >= 0 && u <= double(w) && v >= 0 && v <= double(h)))
            return {};
        // Pixel centres lie at half positions. At u = 2.25, fi is 1 and fu is 0.75, so column 1
        // weighs 0.25 and column 2 weighs 0.75. At u = 0.25, fi is -1 and both columns clamp to 0,
        // which extends the edge pixel.
        const double fi = std::floor(u - 0.5), fj = std::floor(v - 0.5);
        const double fu = u - 0.5 - fi, fv = v - 0.5 - fj;
        const int64_t i = int64_t(fi), j = int64_t(fj);
        const int64_t xs[2] = {std::clamp<int64_t>(i, 0, w - 1), std::clamp<int64_t>(i + 1, 0, w - 1)};
        const int64_t ys[2] = {std::clamp<int64_t>(j, 0, h - 1), std::clamp<int64_t>(j + 1, 0, h - 1)};
        const double wx[2] = {1 - fu, fu}, wy[2] = {1 - fv, fv};
        double sum[3] = {0, 0, 0}, total = 0;
        for (int row = 0; row < 2; ++row)
        {
            const uint8_t* line = picture->Row(unsigned(ys[row]));
            for (int column = 0; column < 2; ++column)
            {
                const uint8_t* p = line + xs[column] * 4;
                // Weighting by alpha keeps the colour of transparent pixels from bleeding into
                // edges. Halfway between opaque red and a fully transparent pixel, total is 127.5:
                // dividing by it leaves pure red, with alpha 0.5.
                const double weight = wx[column] * wy[row] * p[3];
                sum[0] += weight * p[0];
                sum[1] += weight * p[1];
                sum[2] += weight * p[2];
                total += weight;
            }
        }
        // Four transparent samples give a transparent colour, avoiding a division by zero.
        if (!(total > 0))
            return Colour{};
        return Colour{float(sum[0] / total / 255), float(sum[1] / total / 255), float(sum[2] / total / 255),
                      float(total / 255)};
    }

    void BlendPixel(uint8_t* pixel, uint8_t r, uint8_t g, uint8_t b, uint8_t alpha) noexcept
    {
        if (alpha == 0)
            return;
        if (alpha == 255)
        {
            pixel[0] = r;
            pixel[1] = g;
            pixel[2] = b;
            pixel[3] = 255;
            return;
        }
        const uint32_t a = alpha, rest = 255 - a;
        const uint8_t colour[3] = {r, g, b};
        // Premultiplies the source while fading the destination, with 127 added to round to
        // nearest. White at alpha 128 over an empty pixel gives (32640 + 127) / 255 = 128 in each
        // colour channel, equal to the resulting alpha.
        for (int i = 0; i < 3; ++i)
            pixel[i] = uint8_t((colour[i] * a + pixel[i] * rest + 127) / 255);
        pixel[3] = uint8_t((pixel[3] * rest + 127) / 255 + a);
    }

    FloatRect TransformedBounds(const Matrix2D& m, FloatRect rect) noexcept
    {
        // All four corners are mapped because rotation or skew can make any of them the extreme
        // one. The first corner seeds the bounds, so the origin is not drawn into them by the
        // initial zeros.
        const double xs[2] = {rect.x, double(rect.x) + rect.width};
        const double ys[2] = {rect.y, double(rect.y) + rect.height};
        float minX = 0, minY = 0, maxX = 0, maxY = 0;
        bool first = true;
        for (double y : ys)
            for (double x : xs)
            {
                const float px = float(m.MapX(x, y)), py = float(m.MapY(x, y));
                if (first)
                {
                    minX = maxX = px;
                    minY = maxY = py;
                    first = false;
                }
                minX = std::min(minX, px);
                maxX = std::max(maxX, px);
                minY = std::min(minY, py);
                maxY = std::max(maxY, py);
            }
        return {minX, minY, maxX - minX, maxY - minY};
    }

    void FillWithPaint(const PixelTarget& target, core::Rect<int> area, const CoverageRasteriser& rasteriser,
                       bool evenOdd, const ResolvedPaint& paint, float opacity, const CoverageMask* mask)
    {
        // PixelTarget::At does no bounds check, so this clipping is what keeps the writes below
        // inside the target's rows.
        core::Rect<int> rect = IntersectRects(IntersectRects(area, rasteriser.Rect()), target.Rect());
        if (mask)
            rect = IntersectRects(rect, mask->rect);
        if (IsEmptyRect(rect) || !(opacity > 0))
            return;
        if ((paint.kind == 1 || paint.kind == 2) && paint.stops.IsEmpty())
            return;
        if (paint.kind == 3 && !paint.picture)
            return;
        const core::Rect<int> source = rasteriser.Rect();
        core::Array<float> row;
        row.Resize(uint64_t(source.width));
        if (paint.kind == 0 && !mask)
        {
            // A solid colour without a mask: pixels of equal coverage get the same alpha byte, so
            // each run of them is one span fill (whose blend is BlendPixel's, to the bit). Only the
            // cells that edges reached are resolved: coverage is 0 before them and keeps its last
            // value after them.
            const double base = double(opacity) * (paint.colour[3] / 255.0);
            const auto fillRun = [&](uint8_t* pixels, int32_t count, float k) {
                if (!(k > 0))
                    return;
                const uint8_t alpha = PaintChannelByte(base * k);
                if (alpha != 0)
                    FillSpan(pixels, uint64_t(count), PackColour(paint.colour[0], paint.colour[1], paint.colour[2], alpha), 0);
            };
            const int32_t visibleFirst = rect.x - source.x;
            const int32_t visibleEnd = rect.Right() - source.x;
            for (int32_t y = rect.y; y < rect.Bottom(); ++y)
            {
                const int32_t rowIndex = y - source.y;
                int32_t first = 0;
                int32_t last = 0;
                if (!rasteriser.TouchedSpan(rowIndex, first, last))
                    continue;
                // TouchedSpan's last cell is inclusive, so hi is one past it, added in 64 bits and
                // held to the row's width.
                const int32_t lo = std::max(first, 0);
                const int32_t hi = int32_t(std::min<int64_t>(int64_t(last) + 1, source.width));
                if (hi <= lo)
                    continue;
                // Resolving starts at the first touched cell even if the visible part starts
                // further right, because coverage carries over from one cell to the next.
                const float* cells = rasteriser.Cells() + uint64_t(rowIndex) * rasteriser.Stride();
                if (evenOdd)
                    ResolveEvenOddRow(cells + lo, hi - lo, row.Data() + lo);
                else
                    ResolveNonZeroRow(cells + lo, hi - lo, row.Data() + lo);
                for (int32_t i = std::max(lo, visibleFirst); i < std::min(hi, visibleEnd);)
                {
                    const float k = row[uint64_t(i)];
                    int32_t end = i + 1;
                    while (end < std::min(hi, visibleEnd) && row[uint64_t(end)] == k)
                        ++end;
                    fillRun(target.At(source.x + i, y), end - i, k);
                    i = end;
                }
                // Paints the constant stretch right of the touched cells. With hi = 12 and a
                // visible range of 20 to 30, the loop above draws nothing and this fills ten
                // pixels with the coverage of cell 11.
                const int32_t tailFirst = std::max(hi, visibleFirst);
                if (tailFirst < visibleEnd)
                    fillRun(target.At(source.x + tailFirst, y), visibleEnd - tailFirst, row[uint64_t(hi - 1)]);
            }
            return;
        }
        // With a mask, gradient or picture, neighbouring pixels can differ even at equal coverage,
        // so each is blended by itself.
        for (int32_t y = rect.y; y < rect.Bottom(); ++y)
        {
            const int32_t rowIndex = y - source.y;
            if (evenOdd)
                ResolveEvenOddRow(rasteriser.Cells() + uint64_t(rowIndex) * rasteriser.Stride(), source.width, row.Data());
            else
                ResolveNonZeroRow(rasteriser.Cells() + uint64_t(rowIndex) * rasteriser.Stride(), source.width, row.Data());
            for (int32_t x = rect.x; x < rect.Right(); ++x)
            {
                float k = row[uint64_t(x - source.x)];
                if (mask)
                    k *= mask->At(x, y);
                if (!(k > 0))
                    continue;
                uint8_t* pixel = target.At(x, y);
                if (paint.kind == 0)
                {
                    const uint8_t alpha = PaintChannelByte(double(opacity) * (paint.colour[3] / 255.0) * k);
                    BlendPixel(pixel, paint.colour[0], paint.colour[1], paint.colour[2], alpha);
                    continue;
                }
                // The paint is sampled at the pixel's centre. Coverage, mask and opacity scale
                // only the alpha, since the colour is straight and BlendPixel does the
                // premultiplying.
                const core::Optional<ResolvedPaint::Colour> colour = paint.Evaluate(x + 0.5, y + 0.5);
                if (!colour)
                    continue;
                BlendPixel(pixel, PaintChannelByte(colour->r), PaintChannelByte(colour->g), PaintChannelByte(colour->b),
                           PaintChannelByte(double(opacity) * colour->a * k));
            }
        }
    }

    void CompositeLayer(const PixelTarget& target, core::Rect<int> rect, const PixelTarget& layer, float opacity,
                        const CoverageMask* mask) noexcept
    {
        rect = IntersectRects(IntersectRects(rect, layer.Rect()), target.Rect());
        if (mask)
            rect = IntersectRects(rect, mask->rect);
        if (IsEmptyRect(rect) || !(opacity > 0))
            return;
        for (int32_t y = rect.y; y < rect.Bottom(); ++y)
            for (int32_t x = rect.x; x < rect.Right(); ++x)
            {
                const uint8_t* s = layer.At(x, y);
                if (s[3] == 0)
                    continue;
                const float k = mask ? opacity * mask->At(x, y) : opacity;
                if (!(k > 0))
                    continue;
                // coverage is the source's effective alpha, while its colours need only k, being
                // premultiplied already. A layer pixel (128, 0, 0, 128) at opacity 0.5 over opaque
                // white has coverage 64 / 255, giving red 191 + 64 = 255, green 191 and alpha 255.
                const float coverage = s[3] * k / 255.0f;
                uint8_t* d = target.At(x, y);
                for (int i = 0; i < 3; ++i)
                    d[i] = uint8_t(std::min(255.0f, d[i] * (1 - coverage) + s[i] * k + 0.5f));
                d[3] = uint8_t(std::min(255.0f, d[3] * (1 - coverage) + coverage * 255 + 0.5f));
            }
    }
}
