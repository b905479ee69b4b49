/*
 * Draws a canvas shape's shadow: the source's alpha is rendered into a float buffer, shifted by
 * the shadow offset, blurred with a separable Gaussian, then tinted and composited row by row.
 * DrawShadow drives this, taking sigma, radius and offsets from CurrentShadowGeometry and ending
 * in CompositeShadow. Work is cut early to what can reach the canvas, so buffers scale with the
 * canvas and blur radius rather than with the shape. DrawShadow and CompositeShadow share
 * planeScratch, so anything needed from it must be copied out before compositing starts.
 * GaussianBlur and ConvolveSeparable run the same convolution over a whole buffer.
 */
#include "browser/canvas/CanvasSurface.h"
#include "browser/canvas/Context2D.h"

#include "vyr/graphics/Colour.h"

#include <algorithm>
#include <cmath>

namespace browser::canvas
{
    namespace
    {
        // Offsets beyond this reach nothing on any canvas; clamping them
        // keeps every rectangle sum inside 64 bits.
        constexpr double shadowOffsetLimit = 1099511627776.0; // 2^40

        int64_t ShadowRoundOffset(double offset) noexcept
        {
            // Halves round towards positive infinity: 2.5 gives 3 and -2.5 gives -2.
            const double rounded = std::floor(offset + 0.5);
            // Only NaN differs from itself. It must leave here, because clamp would pass it on to
            // an integer cast that is undefined for it; infinities are handled by the clamp.
            if (!(rounded == rounded))
                return 0;
            return int64_t(std::clamp(rounded, -shadowOffsetLimit, shadowOffsetLimit));
        }

        // The int32 rectangle of [left, right) x [top, bottom) within the
        // int32 rectangle r, all in 64 bits; empty when they miss.
        core::Rect<int32_t> ShadowIntersect(core::Rect<int32_t> r, int64_t left, int64_t top, int64_t right,
                                            int64_t bottom) noexcept
        {
            // The right and bottom edges are summed in 64 bits, as x + width may not fit 32. The
            // result lies within r, so narrowing it at the end loses nothing.
            const int64_t l = std::max<int64_t>(left, r.x), t = std::max<int64_t>(top, r.y);
            const int64_t rr = std::min<int64_t>(right, int64_t(r.x) + r.width);
            const int64_t b = std::min<int64_t>(bottom, int64_t(r.y) + r.height);
            // Tested before the subtraction so that no negative size is returned; rectangles that
            // only touch count as a miss.
            if (l >= rr || t >= b)
                return {};
            return {int32_t(l), int32_t(t), int32_t(rr - l), int32_t(b - t)};
        }
    }

    // Sigma is half the blur, capped at MaxShadowSigma, and the radius covers three sigmas: a blur
    // of 10 gives sigma 5 and radius 15. Radius 0 means a sharp shadow.
    Context2D::ShadowGeometry Context2D::CurrentShadowGeometry() const noexcept
    {
        const State& s = Current();
        ShadowGeometry g;
        const double blur = s.shadowBlur > 0 ? s.shadowBlur : 0; // NaN gives 0
        g.sigma = std::min(float(blur) * 0.5f, MaxShadowSigma);
        g.radius = g.sigma > 0 ? int32_t(std::ceil(g.sigma * 3.0f)) : 0;
        g.offsetX = ShadowRoundOffset(s.shadowOffsetX);
        g.offsetY = ShadowRoundOffset(s.shadowOffsetY);
        return g;
    }

    // Works backwards from the canvas: a shape pixel at x lands at x + offset and spreads radius
    // to each side. For a canvas spanning 0 to 300, radius 15 and offset 20, only shape columns
    // -35 to 295 matter.
    core::Rect<int32_t> Context2D::ShadowSourceBounds(core::Rect<int32_t> shapeBounds) const noexcept
    {
        const ShadowGeometry g = CurrentShadowGeometry();
        const core::Rect<int32_t>& canvas = surface->bounds;
        return ShadowIntersect(shapeBounds, int64_t(canvas.x) - g.radius - g.offsetX,
                               int64_t(canvas.y) - g.radius - g.offsetY,
                               int64_t(canvas.x) + canvas.width + g.radius - g.offsetX,
                               int64_t(canvas.y) + canvas.height + g.radius - g.offsetY);
    }

    namespace
    {
        // The blur of ConvolveSeparable computed only where it is read:
        // columns [left, right) and rows [top, bottom) of the result. The
        // rows pass runs over every row (the columns pass reads them), the
        // columns pass only over the window; values there are the ones the
        // whole blur gives, other values are left half done.
        void ShadowConvolveWindow(float* buffer, int64_t width, int64_t height, const float* kernel, int32_t radius,
                                  int64_t left, int64_t top, int64_t right, int64_t bottom)
        {
            core::Array<float> padded;
            // One line with radius zeros at each end, long enough for either pass, so the taps
            // need no edge tests and pixels outside the buffer count as transparent.
            padded.Resize(uint64_t(std::max(width, height) + 2 * int64_t(radius)));
            float* p = padded.Data();
            for (int64_t y = 0; y < height; ++y)
            {
                float* row = buffer + y * width;
                for (int64_t x = 0; x < radius; ++x)
                    p[x] = p[radius + width + x] = 0.0f;
                // The row is copied out first because results overwrite it while later taps still
                // need the original values.
                std::copy(row, row + width, p + radius);
                for (int64_t x = left; x < right; ++x)
                {
                    float sum = 0.0f;
                    // p[x + radius] holds pixel x, so the middle tap, kernel[radius], falls on the
                    // pixel being computed.
                    for (int32_t j = 0; j <= 2 * radius; ++j)
                        sum = sum + p[x + j] * kernel[j];
                    row[x] = sum;
                }
            }
            for (int64_t x = left; x < right; ++x)
            {
                // The far padding now starts at radius + height, where the rows pass may have left
                // pixel values, so both ends are zeroed again.
                for (int64_t y = 0; y < radius; ++y)
                    p[y] = p[radius + height + y] = 0.0f;
                for (int64_t y = 0; y < height; ++y)
                    p[radius + y] = buffer[y * width + x];
                for (int64_t y = top; y < bottom; ++y)
                {
                    float sum = 0.0f;
                    for (int32_t j = 0; j <= 2 * radius; ++j)
                        sum = sum + p[y + j] * kernel[j];
                    buffer[y * width + x] = sum;
                }
            }
        }

        // The normalised kernel of 2 radius + 1 taps; radius 0 when sigma
        // gives none.
        int32_t ShadowKernel(float sigma, core::Array<float>& kernel)
        {
            // The same rule as in CurrentShadowGeometry, so the taps reach exactly as far as the
            // margin DrawShadow reserved.
            const int32_t radius = sigma > 0 ? int32_t(std::ceil(std::min(sigma, Context2D::MaxShadowSigma) * 3.0f)) : 0;
            if (radius <= 0)
                return 0;
            kernel.Resize(uint64_t(2 * radius + 1));
            float sum = 0.0f;
            for (int32_t j = -radius; j <= radius; ++j)
            {
                kernel[uint64_t(j + radius)] =
                    float(std::exp(-double(j) * double(j) / (2.0 * double(sigma) * double(sigma))));
                sum = sum + kernel[uint64_t(j + radius)];
            }
            // Dividing by the sum makes the cut-off taps add up to 1, so the inside of a large
            // even area keeps its alpha.
            for (float& k : kernel)
                k = k / sum;
            return radius;
        }
    }

    void ConvolveSeparable(float* buffer, int64_t width, int64_t height, const float* kernel, int32_t radius)
    {
        ShadowConvolveWindow(buffer, width, height, kernel, radius, 0, 0, width, height);
    }

    void GaussianBlur(float* buffer, int64_t width, int64_t height, float sigma)
    {
        core::Array<float> kernel;
        const int32_t radius = ShadowKernel(sigma, kernel);
        // With no radius the buffer stays as it is, which is the right result for a blur of zero.
        if (radius <= 0 || width <= 0 || height <= 0)
            return;
        ConvolveSeparable(buffer, width, height, kernel.Data(), radius);
    }

    void Context2D::DrawShadow(Shape& shape, Source& source)
    {
        const State& s = Current();
        const ShadowGeometry g = CurrentShadowGeometry();
        const core::Rect<int32_t> from = ShadowSourceBounds(shape.Bounds());
        // The shadow rectangle, cut to the canvas grown by the blur radius
        // before anything is allocated: nothing beyond that reaches a pixel.
        const core::Rect<int32_t>& canvas = surface->bounds;
        core::Rect<int32_t> grown{canvas.x - g.radius, canvas.y - g.radius, canvas.width + 2 * g.radius,
                                  canvas.height + 2 * g.radius};
        core::Rect<int32_t> rect;
        // An empty source leaves rect empty, but CompositeShadow is still called: an unbounded
        // operation changes the canvas even where there is no shadow.
        if (!graphics::IsEmptyRect(from))
            rect = ShadowIntersect(grown, int64_t(from.x) + g.offsetX - g.radius, int64_t(from.y) + g.offsetY - g.radius,
                                   int64_t(from.x) + from.width + g.offsetX + g.radius,
                                   int64_t(from.y) + from.height + g.offsetY + g.radius);
        core::Array<float> buffer;
        if (!graphics::IsEmptyRect(rect))
        {
            const uint64_t bw = uint64_t(rect.width);
            buffer.Resize(bw * uint64_t(rect.height));
            std::fill(buffer.begin(), buffer.end(), 0.0f);
            const uint64_t w = uint64_t(from.width);
            // The scratch only grows, so later draws reuse it; it is split into four planes of w
            // floats.
            if (planeScratch.Count() < w * 4)
                planeScratch.Resize(w * 4);
            float* base = planeScratch.Data();
            const SpanPlanes planes{base, base + w, base + 2 * w, base + 3 * w};
            for (int32_t y = from.y; y < from.y + from.height; ++y)
            {
                const int64_t by = int64_t(y) + g.offsetY - rect.y;
                if (by < 0 || by >= rect.height)
                    continue;
                const float* c = shape.Coverage(y, from.x, from.width);
                int32_t l = 0, e = from.width;
                // Uncovered ends are trimmed so the source is not evaluated there. The negated
                // test also treats NaN as uncovered.
                while (l < e && !(c[l] > 0.0f))
                    ++l;
                while (e > l && !(c[e - 1] > 0.0f))
                    --e;
                if (l >= e)
                    continue;
                // The planes are advanced by l as well, so index x still means column from.x + x
                // when alpha is read below. The source's colour is ignored; a shadow takes only
                // its alpha.
                source.Fill(y, from.x + l, e - l, c + l, planes.Advanced(l));
                for (int32_t x = l; x < e; ++x)
                {
                    const int64_t bx = int64_t(from.x) + x + g.offsetX - rect.x;
                    if (bx >= 0 && bx < rect.width)
                        buffer[uint64_t(by) * bw + uint64_t(bx)] = planes.a[x];
                }
            }
            // Only the canvas's part of the blur is ever composited.
            core::Array<float> kernel;
            const int32_t radius = ShadowKernel(g.sigma, kernel);
            const core::Rect<int32_t> seen = graphics::IntersectRects(rect, canvas);
            // The window is given relative to rect. With radius 0 the buffer already holds the
            // finished sharp shadow.
            if (radius > 0 && !graphics::IsEmptyRect(seen))
                ShadowConvolveWindow(buffer.Data(), rect.width, rect.height, kernel.Data(), radius, seen.x - rect.x,
                                     seen.y - rect.y, int64_t(seen.x) - rect.x + seen.width,
                                     int64_t(seen.y) - rect.y + seen.height);
        }
        const PackedRGBA packed = s.shadowColor;
        const vyr::graphics::Colour<float> colour = vyr::graphics::Colour<float>::FromRGBA8(
            {uint8_t(packed & 255u), uint8_t((packed >> 8) & 255u), uint8_t((packed >> 16) & 255u),
             uint8_t(packed >> 24)});
        // Premultiplied here, so scaling all four channels by a shadow alpha yields a
        // premultiplied pixel.
        const float premultiplied[4] = {colour.red * colour.alpha, colour.green * colour.alpha,
                                        colour.blue * colour.alpha, colour.alpha};
        CompositeShadow(rect, buffer.Data(), premultiplied);
    }

    // The global alpha is passed to the span routine, so colour must not already include it. With
    // an empty rect alphaValues is never read.
    void Context2D::CompositeShadow(core::Rect<int32_t> rect, const float* alphaValues, const float* colour)
    {
        const State& s = Current();
        const CompositeOperation op =
            s.globalCompositeOperation < CompositeOperationCount ? s.globalCompositeOperation : 0;
        // A bounded operation touches only pixels under the shadow; any other must visit the whole
        // surface, with transparent source outside rect.
        core::Rect<int32_t> area =
            IsBoundedOperation(op) ? graphics::IntersectRects(rect, surface->bounds) : surface->bounds;
        if (s.clip)
            area = graphics::IntersectRects(area, s.clip->mask.rect);
        if (graphics::IsEmptyRect(area))
            return;
        const SpanCompositor routine = SelectSpanCompositor(op, bool(s.clip));
        const uint64_t w = uint64_t(area.width);
        if (planeScratch.Count() < w * 4)
            planeScratch.Resize(w * 4);
        float* base = planeScratch.Data();
        const SpanPlanes planes{base, base + w, base + 2 * w, base + 3 * w};
        float* out[4] = {planes.r, planes.g, planes.b, planes.a};
        const float ga = float(s.globalAlpha);
        const bool opaque = surface->opaque != 0;
        // The columns where area and shadow overlap; l can reach or pass e when an unbounded
        // operation covers a surface the shadow misses.
        const int32_t l = std::max(area.x, rect.x), e = std::min(area.x + area.width, rect.x + rect.width);
        for (int32_t y = area.y; y < area.y + area.height; ++y)
        {
            // The planes still hold the previous row or DrawShadow's fill, so they are cleared
            // before the shadow's part is written.
            planes.ZeroRange(0, int64_t(w));
            if (y >= rect.y && y < rect.y + rect.height && l < e)
            {
                const float* row = alphaValues + uint64_t(y - rect.y) * uint64_t(rect.width);
                for (int32_t x = l; x < e; ++x)
                    for (int ch = 0; ch < 4; ++ch)
                        out[ch][x - area.x] = row[x - rect.x] * colour[ch];
            }
            const float* clipRow = nullptr;
            if (s.clip)
            {
                const core::Rect<int>& r = s.clip->mask.rect;
                // Area was cut to the mask's rectangle above, so this row and column lie inside
                // the mask.
                clipRow = s.clip->mask.values.Data() + uint64_t(y - r.y) * uint64_t(r.width) + uint64_t(area.x - r.x);
            }
            routine(surface->PixelAt(area.x, y), planes, clipRow, area.width, ga, opaque);
        }
        surface->MarkDirty(area);
    }
}
