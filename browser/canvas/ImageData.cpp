/*
 * Moves pixels between script byte arrays, pictures and the canvas surface. PremultiplySpan hands
 * a row to an AVX2, an SSE2 and a plain loop in turn, each going on where the one before stopped
 * and giving the same bytes. DrawImage reduces its rectangles to a trimmed source, a trimmed
 * destination and a matrix from device to picture pixels, then tries DrawImageRows before the
 * general path passes. GetImageData copies rows out, with zeros beyond the canvas. PutImageData
 * clips its dirty rectangle, premultiplies each row straight into the surface and marks the area
 * dirty.
 */
#include "browser/canvas/CanvasSurface.h"
#include "browser/canvas/Context2D.h"
#include "browser/canvas/PictureSource.h"
#include "browser/graphics/Blend.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <immintrin.h>

namespace browser::canvas
{
    // The reference rule for the wider forms. Adding 127 before dividing rounds to the nearest
    // byte: c = 200 with a = 128 gives 25727 / 255 = 100. With opaque set the colour is still
    // scaled by the source alpha and only the stored alpha becomes 255, as if the pixel lay on
    // black.
    void PremultiplySpanScalar(uint8_t* destination, const uint8_t* source, uint64_t count, bool opaque) noexcept
    {
        for (uint64_t i = 0; i < count; ++i)
        {
            const uint8_t* s = source + 4 * i;
            uint8_t* d = destination + 4 * i;
            const uint32_t a = s[3];
            d[0] = uint8_t((s[0] * a + 127) / 255);
            d[1] = uint8_t((s[1] * a + 127) / 255);
            d[2] = uint8_t((s[2] * a + 127) / 255);
            d[3] = opaque ? 255 : uint8_t(a);
        }
    }

    namespace
    {
        // Eight pixels of one 256-bit register premultiplied by the 128-bit form's sums (the byte
        // unpacks and the pack both stay within each 128-bit half, so pixel order is kept).
        __attribute__((target("avx2"))) inline __m256i PremultiplyWide(__m256i pixels, __m256i opaqueBytes) noexcept
        {
            const __m256i zero = _mm256_setzero_si256();
            const __m256i half = _mm256_set1_epi16(128);
            const __m256i colourLanes = _mm256_set1_epi64x(0x0000FFFFFFFFFFFFll);
            const __m256i alphaLanes = _mm256_set1_epi64x(0x00FF000000000000ll);
            __m256i lanes[2] = {_mm256_unpacklo_epi8(pixels, zero), _mm256_unpackhi_epi8(pixels, zero)};
            for (__m256i& wide : lanes)
            {
                // Both shuffles copy lane 3, the alpha, over the four lanes of its pixel. The next
                // line puts 255 into the alpha lane itself, so that alpha is not multiplied by
                // itself.
                __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(wide, 0xFF), 0xFF);
                alpha = _mm256_or_si256(_mm256_and_si256(alpha, colourLanes), alphaLanes);
                // The largest sum is 255 * 255 + 128 = 65153, and adding its high byte gives
                // 65407, so unsigned 16-bit lanes do not overflow. For c = 200, a = 128: t =
                // 25728, plus 100 is 25828, and the high byte is 100, as in the scalar form.
                const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(wide, alpha), half);
                wide = _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
            }
            return _mm256_or_si256(_mm256_packus_epi16(lanes[0], lanes[1]), opaqueBytes);
        }

        // Sixteen pixels a step in two 256-bit registers; returns the pixels done. Pictures from
        // scripts are mostly opaque: one test covers both registers.
        __attribute__((target("avx2"))) uint64_t PremultiplySpanWide(uint8_t* destination, const uint8_t* source,
                                                                     uint64_t count, bool opaque) noexcept
        {
            const __m256i opaqueBytes = _mm256_set1_epi32(opaque ? int32_t(0xFF000000u) : 0);
            const __m256i alphaBytes = _mm256_set1_epi32(int32_t(0xFF000000u));
            uint64_t i = 0;
            for (; i + 16 <= count; i += 16)
            {
                __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * i));
                __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * i + 32));
                const __m256i alphas = _mm256_and_si256(_mm256_and_si256(first, second), alphaBytes);
                // A byte of the combined alphas is 255 only if it is 255 in both registers, and -1
                // means all 32 mask bits are set. Skipping the multiplication is then exact, since
                // alpha 255 returns each colour unchanged, and opaqueBytes would add nothing.
                if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alphas, alphaBytes)) != -1)
                {
                    first = PremultiplyWide(first, opaqueBytes);
                    second = PremultiplyWide(second, opaqueBytes);
                }
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + 4 * i), first);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + 4 * i + 32), second);
            }
            return i;
        }

        void PremultiplySpanNarrow(uint8_t* destination, const uint8_t* source, uint64_t count, bool opaque) noexcept
        {
            // Four pixels a step in 16-bit lanes (SSE2 is part of every x64 processor). With t = c a + 128,
            // (t + (t >> 8)) >> 8 equals (c a + 127) / 255 for every c and a; the alpha lane is multiplied
            // by 255, which gives a back.
            const __m128i zero = _mm_setzero_si128();
            const __m128i half = _mm_set1_epi16(128);
            // The arguments run from the highest lane down, so the zeros fall on lanes 3 and 7,
            // the alpha of each pixel.
            const __m128i colourLanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
            const __m128i alphaLanes = _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0);
            const __m128i opaqueBytes = _mm_set1_epi32(opaque ? int32_t(0xFF000000u) : 0);
            const __m128i alphaBytes = _mm_set1_epi32(int32_t(0xFF000000u));
            uint64_t i = 0;
            for (; i + 4 <= count; i += 4)
            {
                const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i));
                __m128i out;
                if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(pixels, alphaBytes), alphaBytes)) == 0xFFFF)
                    out = pixels; // all four opaque: nothing to multiply
                else
                {
                    auto multiply = [&](__m128i wide) {
                        __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(wide, 0xFF), 0xFF);
                        alpha = _mm_or_si128(_mm_and_si128(alpha, colourLanes), alphaLanes);
                        const __m128i t = _mm_add_epi16(_mm_mullo_epi16(wide, alpha), half);
                        return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
                    };
                    out = _mm_packus_epi16(multiply(_mm_unpacklo_epi8(pixels, zero)),
                                           multiply(_mm_unpackhi_epi8(pixels, zero)));
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 4 * i), _mm_or_si128(out, opaqueBytes));
            }
            // The remainder is at most three pixels, and none when count is a multiple of 4.
            PremultiplySpanScalar(destination + 4 * i, source + 4 * i, count - i, opaque);
        }
    }

    // With AVX2, 23 pixels split into 16 wide, 4 in the SSE2 step and 3 scalar. Without it, done
    // stays 0 and the narrow form takes the whole row.
    void PremultiplySpan(uint8_t* destination, const uint8_t* source, uint64_t count, bool opaque) noexcept
    {
        uint64_t done = 0;
        if (graphics::HasWidePixelPaths())
            done = PremultiplySpanWide(destination, source, count, opaque);
        PremultiplySpanNarrow(destination + 4 * done, source + 4 * done, count - done, opaque);
    }

    void Context2D::DrawImage(const vyr::graphics::Image& picture, double sx, double sy, double sw, double sh,
                              double dx, double dy, double dw, double dh, int32_t cacheKey)
    {
        // 1. Usable arguments.
        const double values[] = {sx, sy, sw, sh, dx, dy, dw, dh};
        // An infinity or NaN in a single argument draws nothing, so the arithmetic below starts
        // from finite values.
        for (double v : values)
            if (!std::isfinite(v))
                return;
        if (picture.Format() != vyr::graphics::PixelFormat::R8G8B8A8 || picture.Width() == 0 ||
            picture.Height() == 0 || sw == 0 || sh == 0 || dw == 0 || dh == 0 || !CurrentTransformUsable())
            return;
        // 2. Negative sizes move their origin; the source is cut to the picture.
        if (sw < 0)
            sx += sw, sw = -sw;
        // The rectangle covers the same area afterwards: sy = 10 with sh = -4 becomes sy = 6 with
        // sh = 4. As the source and the destination are both normalised this way, a negative size
        // does not mirror the picture.
        if (sh < 0)
            sy += sh, sh = -sh;
        if (dw < 0)
            dx += dw, dw = -dw;
        if (dh < 0)
            dy += dh, dh = -dh;
        const double sx0 = std::max(sx, 0.0), sx1 = std::min(sx + sw, double(picture.Width()));
        const double sy0 = std::max(sy, 0.0), sy1 = std::min(sy + sh, double(picture.Height()));
        // Nothing of the source lies on the picture. The negated form also returns when a bound is
        // NaN.
        if (!(sx0 < sx1) || !(sy0 < sy1))
            return;
        // 3. The inverse transform.
        Matrix2D C;
        if (!Current().transform.Invert(C))
            return;
        // 4. The destination, trimmed as the source was.
        const double kx = dw / sw, ky = dh / sh;
        // What was cut from the source is cut from the destination at the same scale. With sx =
        // -10, sw = 20, dx = 0 and dw = 40 on a picture at least 10 wide, kx is 2, so x = 20 and w
        // = 20.
        const double x = (sx0 - sx) * kx + dx, y = (sy0 - sy) * ky + dy;
        const double w = (sx1 - sx0) * kx, h = (sy1 - sy0) * ky;
        // Finite sizes can still give a quotient that overflows to infinity or underflows to 0.
        // The matrix below divides by kx and ky, so both have to be finite and positive.
        if (!std::isfinite(kx) || !std::isfinite(ky) || !(kx > 0) || !(ky > 0))
            return;
        // 5. Device pixels to picture pixels.
        const Matrix2D m{C.a / kx, C.b / ky, C.c / kx, C.d / ky, (C.e - x) / kx + sx0, (C.f - y) / ky + sy0};
        // 6. The destination rectangle in device pixels.
        CanvasPath rect;
        rect.Rect(x, y, w, h);
        graphics::FlatPath flat;
        rect.builder.Flatten(Current().transform, 0.1f, flat);
        const core::Rect<int32_t> bounds = PathBounds(flat);
        // A true result ends the drawing here, and neither the shadow nor the path passes below
        // run.
        if (DrawImageRows(picture, cacheKey, m, sx0, sy0, sx1, sy1, x, y, w, h, bounds))
            return;
        // 7. The source; 8. its shadow, then the picture.
        PictureSource source(*this, picture, cacheKey, m, sx0, sy0, sx1, sy1, Current().imageSmoothingEnabled != 0,
                             bounds, scratchPicture, PixelFormApplies());
        // The shadow goes first so that the picture lies over it. Both passes read the same
        // source, so its row cache may be destroyed only after the second.
        if (Current().CastsShadow())
            DrawFlatPass(flat, false, source, ShadowBoundsOfPath(flat), true);
        DrawFlatPass(flat, false, source, bounds, false);
        source.DestroyRowCache();
    }

    // The caller provides out with room for 4 * sw * sh bytes. Every byte of it is written when
    // both sizes are positive; otherwise it is left untouched.
    void Context2D::GetImageData(int32_t sx, int32_t sy, int32_t sw, int32_t sh, uint8_t* out)
    {
        if (sw <= 0 || sh <= 0)
            return;
        const vyr::graphics::Image& picture = surface->GetImage();
        const int64_t width = picture.Width(), height = picture.Height();
        const uint64_t rowBytes = 4 * uint64_t(sw);
        // Columns of the canvas within the rectangle, in 64 bits.
        const int64_t left = std::max<int64_t>(sx, 0);
        const int64_t right = std::min<int64_t>(int64_t(sx) + sw, width);
        for (int64_t i = 0; i < sh; ++i)
        {
            uint8_t* row = out + uint64_t(i) * rowBytes;
            const int64_t y = int64_t(sy) + i;
            // Covers rows above or below the canvas and rectangles wholly beside it. Testing left
            // against right here also keeps the unsigned differences below from wrapping.
            if (y < 0 || y >= height || left >= right)
            {
                std::memset(row, 0, rowBytes);
                continue;
            }
            // With sx = -3, sw = 10 and a canvas 5 wide, left is 0 and right is 5: 3 zero pixels,
            // 5 copied, then 2 zero pixels.
            const uint64_t lead = uint64_t(left - sx);
            const uint64_t copied = uint64_t(right - left);
            std::memset(row, 0, 4 * lead);
            std::memcpy(row + 4 * lead, picture.Row(unsigned(y)) + 4 * uint64_t(left), 4 * copied);
            std::memset(row + 4 * (lead + copied), 0, rowBytes - 4 * (lead + copied));
        }
    }

    void Context2D::PutImageData(const uint8_t* bytes, int32_t imageWidth, int32_t imageHeight, int32_t dx, int32_t dy,
                                 int32_t dirtyX, int32_t dirtyY, int32_t dirtyWidth, int32_t dirtyHeight)
    {
        if (imageWidth <= 0 || imageHeight <= 0)
            return;
        // 1. The dirty rectangle within the image, per axis in 64 bits.
        auto normalise = [](int64_t& start, int64_t& size, int64_t limit) {
            // The order matters: a negative size is flipped first, then the part before 0 is cut,
            // then the part past the limit. Start 8, size -10, limit 6 becomes start -2, size 10,
            // then start 0, size 8, then size 6. A start past the limit leaves a negative size,
            // which the caller's test for less than 1 catches.
            if (size < 0)
                start += size, size = -size;
            if (start < 0)
                size += start, start = 0;
            size = std::min(size, limit - start);
        };
        int64_t x = dirtyX, y = dirtyY, w = dirtyWidth, h = dirtyHeight;
        normalise(x, w, imageWidth);
        normalise(y, h, imageHeight);
        if (w < 1 || h < 1)
            return;
        // 2. Moved by (dx, dy) and cut to the surface.
        const int64_t left = std::max<int64_t>(int64_t(dx) + x, 0);
        const int64_t top = std::max<int64_t>(int64_t(dy) + y, 0);
        // The sums are made in 64 bits, so large offsets do not overflow before they are cut to
        // the surface.
        const int64_t right = std::min<int64_t>(int64_t(dx) + x + w, surface->width);
        const int64_t bottom = std::min<int64_t>(int64_t(dy) + y + h, surface->height);
        if (left >= right || top >= bottom)
            return;
        // 3. Each row premultiplied into the surface.
        const bool opaque = surface->opaque != 0;
        for (int64_t row = top; row < bottom; ++row)
        {
            // Goes back from surface to image coordinates. Neither difference is negative, because
            // left and top are at least dx + x and dy + y, with x and y at least 0. With dx = -5
            // and x = 0, left is 0 and reading starts at column 5.
            const uint8_t* from = bytes + 4 * (uint64_t(row - dy) * uint64_t(imageWidth) + uint64_t(left - dx));
            // Replaces the surface pixels without blending; neither the transform nor other
            // drawing state is consulted here.
            PremultiplySpan(surface->PixelAt(int32_t(left), int32_t(row)), from, uint64_t(right - left), opaque);
        }
        // 4. Dirty.
        surface->MarkDirty({int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)});
    }
}
