/*
 * Turns a drawn picture into spans of colour, either as premultiplied float planes (Fill) or as
 * packed 32-bit pixels (FillPixels). The constructor fixes the readable texel bounds and decides
 * what to prepare; the fill calls then choose their path by what was prepared. On each path a
 * pixel centre goes through the matrix, is clamped to the bounds and is sampled nearest or
 * bilinearly. Without rotation or skew, two resampled rows are kept between calls, so spans filled
 * in row order reuse them. FillPixels reads the texels made by PrepareTexels, which therefore has
 * to succeed first.
 */
#include "browser/canvas/PictureSource.h"
#include "browser/canvas/PixelCentresWide.h"

#include "browser/graphics/Blend.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace browser::canvas
{
    namespace
    {
        // 4194304 is 2^22: two whole numbers below it add up to less than 2^23, a range in which a
        // float still holds halves exactly.
        constexpr int32_t pictureTranslationLimit = 4194304;
        // At 16 bytes a texel, a count below this limit stays under 2^31 bytes.
        constexpr int64_t picturePreparedPixelLimit = 134217727;

        // floor(v) clamped to [low, high]: NaN takes the low bound, and the
        // clamp comes before the conversion so no value leaves 32 bits.
        int32_t PictureClampIndex(float v, int32_t low, int32_t high) noexcept
        {
            // Written as a negated comparison because NaN fails every ordered comparison and so
            // takes this branch too.
            if (!(v >= float(low)))
                return low;
            if (v >= float(high))
                return high;
            // The final clamp matters for bounds beyond 2^24, where float(low) may round below low
            // and let a smaller floor through. In ordinary cases it changes nothing: 3.7 within
            // [0, 9] gives 3.
            return std::clamp(int32_t(std::floor(v)), low, high);
        }

        // v clamped to [low, high] in float; NaN takes the low bound.
        float PictureClampPosition(float v, int32_t low, int32_t high) noexcept
        {
            if (!(v >= float(low)))
                return float(low);
            // A value equal to high is kept, so the last texel is reached with a fraction of zero.
            if (v > float(high))
                return float(high);
            return v;
        }

        // Straight 8-bit channels become premultiplied floats in [0, 1]. The bytes 255, 128, 0,
        // 128 give an alpha of about 0.502, and colours of about 0.502, 0.252 and 0. Interpolating
        // premultiplied values keeps the colour of transparent texels from bleeding into their
        // neighbours.
        void PictureTexelFromBytes(const uint8_t* p, float* out) noexcept
        {
            const float a = float(p[3]) / 255.0f;
            out[0] = (float(p[0]) / 255.0f) * a;
            out[1] = (float(p[1]) / 255.0f) * a;
            out[2] = (float(p[2]) / 255.0f) * a;
            out[3] = a;
        }

        // Four texels of PictureTexelFromBytes at once (SSE2, which every
        // x86-64 processor has): the same division and product in each lane,
        // so every float is the same.
        void PictureTexelsFromBytes4(const uint8_t* p, float* out) noexcept
        {
            const __m128i zero = _mm_setzero_si128();
            // Reads 16 bytes at any alignment, so four whole texels must remain in the row.
            const __m128i texels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i low = _mm_unpacklo_epi8(texels, zero);
            const __m128i high = _mm_unpackhi_epi8(texels, zero);
            const __m128i lanes[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                                      _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
            // All bits set in the fourth lane only: the mask picks alpha from the undivided
            // product below.
            const __m128 alphaLane = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
            for (int i = 0; i < 4; ++i)
            {
                const __m128 unit = _mm_div_ps(_mm_cvtepi32_ps(lanes[i]), _mm_set1_ps(255.0f));
                const __m128 alpha = _mm_shuffle_ps(unit, unit, _MM_SHUFFLE(3, 3, 3, 3));
                // Colour lanes take unit times alpha, while the alpha lane takes unit itself;
                // multiplying all four would square the alpha.
                _mm_storeu_ps(out + 4 * i,
                              _mm_or_ps(_mm_andnot_ps(alphaLane, _mm_mul_ps(unit, alpha)), _mm_and_ps(alphaLane, unit)));
            }
        }

        // (u + (l - u) f) c over eight floats a step, the operations of the
        // one-by-one rule in its order; the count done.
        __attribute__((target("avx2"))) int32_t PictureLerpRowsWide(const float* upper, const float* lower, float f,
                                                                    const float* coverage, float* out,
                                                                    int32_t n) noexcept
        {
            const __m256 weight = _mm256_set1_ps(f);
            int32_t k = 0;
            // Stops before a partial group, so up to seven values are left to the caller, which
            // goes on from the returned count.
            for (; k + 8 <= n; k += 8)
            {
                const __m256 u = _mm256_loadu_ps(upper + k);
                const __m256 l = _mm256_loadu_ps(lower + k);
                const __m256 v = _mm256_add_ps(u, _mm256_mul_ps(_mm256_sub_ps(l, u), weight));
                _mm256_storeu_ps(out + k, _mm256_mul_ps(v, _mm256_loadu_ps(coverage + k)));
            }
            return k;
        }

        // The colour is premultiplied, so coverage scales alpha together with the three colours
        // and the result stays premultiplied.
        void PictureStore(const SpanPlanes& planes, int64_t k, const float* colour, float coverage) noexcept
        {
            planes.r[k] = colour[0] * coverage;
            planes.g[k] = colour[1] * coverage;
            planes.b[k] = colour[2] * coverage;
            planes.a[k] = colour[3] * coverage;
        }
    }

    // True when the matrix only shifts by whole pixels, in which case pixel centres fall on texel
    // centres and CopySpan can replace sampling. A NaN shift fails the comparison with its own
    // floor, and an infinite one passes that but fails the magnitude test.
    bool Context2D::PictureSource::IsIntegerTranslation(const Matrix2D& m) noexcept
    {
        return m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.e == std::floor(m.e) && m.f == std::floor(m.f) &&
               std::fabs(m.e) < pictureTranslationLimit && std::fabs(m.f) < pictureTranslationLimit;
    }

    // Ends in one of four states: nothing prepared, packed texels, prepared floats, or prepared
    // floats with a row cache. The early returns are normal outcomes, after which Fill reads the
    // picture directly. The prepared floats lie in the context's cache or in scratch and are not
    // copied, so they must stay in place while this source is in use.
    Context2D::PictureSource::PictureSource(Context2D& context, const vyr::graphics::Image& picture, int32_t cacheKey,
                                            const Matrix2D& pictureMatrix, double left, double top, double right,
                                            double bottom, bool smooth, core::Rect<int32_t> destination,
                                            PreparedPicture& scratch, bool pixelForm)
        : pixels(picture.Pixels()), pitch(picture.Pitch()),
          width(int32_t(std::min<unsigned>(picture.Width(), INT32_MAX))),
          height(int32_t(std::min<unsigned>(picture.Height(), INT32_MAX))), matrix(pictureMatrix),
          smoothing(smooth ? 1 : 0), context(context)
    {
        // The caller clips the rectangle to the picture; the bounds are
        // clamped again so that no read can leave it.
        auto bound = [](double v, int32_t size) {
            // The upper bound is the last index, size - 1, or 0 when the size is zero.
            return int32_t(std::clamp(v, 0.0, double(size > 0 ? size - 1 : 0)));
        };
        x0 = bound(std::floor(left), width);
        y0 = bound(std::floor(top), height);
        // The right and bottom edges are exclusive, and the small step back turns them into the
        // last texel touched: right = 10 gives floor(9.999999) = 9, while right = 10.5 gives 10.
        // The maximum with x0 keeps at least one column when the rectangle is thinner than that.
        x1 = std::max(bound(std::floor(right - 0.000001), width), x0);
        y1 = std::max(bound(std::floor(bottom - 0.000001), height), y0);

        if (matrix.a == 1 && matrix.b == 0 && matrix.c == 0 && matrix.d == 1 && matrix.e == std::floor(matrix.e) &&
            matrix.f == std::floor(matrix.f))
            return;
        // The bounds are inclusive, hence the added ones, and the sums are widened first so that
        // neither they nor the product overflow 32 bits.
        const int64_t sourceArea = (int64_t(x1) - x0 + 1) * (int64_t(y1) - y0 + 1);
        const int64_t destinationArea = int64_t(std::max(destination.width, 0)) * std::max(destination.height, 0);
        // Preparing converts each source texel once, which pays only if the draw has at least as
        // many pixels. A 100 by 100 source drawn into 50 by 50 would convert 10000 texels for 2500
        // pixels, so it is read directly.
        if (sourceArea > destinationArea)
            return;
        // Bytes are made afresh at each draw (as cheap as finding cached
        // floats and converting them); keyed pictures too, so that a draw
        // looks the same whether its picture is keyed or not.
        if (pixelForm)
        {
            destinationBounds = destination;
            PrepareTexels();
            return;
        }

        PreparedPicture* candidate = nullptr;
        bool filled = false;
        // A key of zero means the picture is not cached, and its floats go to scratch.
        if (cacheKey != 0)
            candidate = context.FindPreparedPicture(&picture, cacheKey, x0, y0, x1, y1, filled);
        const bool fromCache = candidate != nullptr;
        // Reached without a key and also when the cache refuses the rectangle as too large; either
        // way the floats are made for this source alone.
        if (candidate == nullptr)
        {
            candidate = &scratch;
            filled = false;
        }
        if (!filled && !PreparePicture(x0, y0, x1, y1, *candidate))
        {
            // The entry was already listed under its key. Left there unfilled, it would be
            // reported as prepared to the next draw that looks it up.
            if (fromCache)
                context.RemovePreparedPicture(candidate);
            return;
        }
        prepared = candidate;
        // With b and c zero, a column's X is the same in every row and a row's Y the same in every
        // column, so resampled rows can be shared between spans.
        if (matrix.b == 0 && matrix.c == 0)
        {
            destinationBounds = destination;
            // Built last because its constructor reads the matrix, the smoothing flag and the
            // bounds x0 to y1 of this source.
            rowCache = new RowCache(*this, *prepared, destination);
        }
    }

    Context2D::PictureSource::~PictureSource() { DestroyRowCache(); }

    // Clearing the pointer makes a second call harmless, and sends a later Fill down the paths
    // that need no row cache.
    void Context2D::PictureSource::DestroyRowCache() noexcept
    {
        delete rowCache;
        rowCache = nullptr;
    }

    // Converts an inclusive rectangle of the picture into tightly packed premultiplied floats,
    // four to a texel. Returns false, leaving out untouched, for a reversed rectangle or one at or
    // above the texel limit.
    bool Context2D::PictureSource::PreparePicture(int32_t left, int32_t top, int32_t right, int32_t bottom,
                                                  PreparedPicture& out) const
    {
        const int64_t w = int64_t(right) - left + 1;
        const int64_t h = int64_t(bottom) - top + 1;
        if (w <= 0 || h <= 0 || w * h >= picturePreparedPixelLimit)
            return false;
        out.originX = left;
        out.originY = top;
        out.width = int32_t(w);
        out.height = int32_t(h);
        // The array grows but never shrinks here, so reused scratch may be longer than the
        // picture; width and height, not the count, tell how much is valid.
        if (out.pixels.Count() < uint64_t(4 * w * h))
            out.pixels.Resize(uint64_t(4 * w * h));
        float* to = out.pixels.Data();
        for (int64_t r = 0; r < h; ++r)
        {
            // Source rows are pitch bytes apart, which may be more than 4 times the width, while
            // the output has no gaps between rows.
            const uint8_t* row = pixels + uint64_t(top + r) * pitch + 4 * uint64_t(left);
            int64_t k = 0;
            // Only whole groups of four are loaded at once, so no read passes the end of the
            // rectangle's row. A width of 10 takes two groups and two single texels.
            for (; k + 4 <= w; k += 4, to += 16)
                PictureTexelsFromBytes4(row + 4 * k, to);
            for (; k < w; ++k, to += 4)
                PictureTexelFromBytes(row + 4 * k, to);
        }
        return true;
    }

    // Reads texel (i, j), in picture coordinates, from the prepared floats or, when from is null,
    // from the picture's bytes; both give the same values. The caller must have clamped i and j
    // already, as nothing is checked here.
    void Context2D::PictureSource::Texel(int32_t i, int32_t j, const PreparedPicture* from, float* out) const noexcept
    {
        if (from != nullptr)
        {
            // Prepared texels start at their origin: with origin (5, 2) and width 10, texel (7, 3)
            // is at float 4 * (1 * 10 + 2) = 48.
            const float* p = from->pixels.Data() +
                             4 * (uint64_t(j - from->originY) * uint64_t(from->width) + uint64_t(i - from->originX));
            out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = p[3];
            return;
        }
        PictureTexelFromBytes(pixels + uint64_t(j) * pitch + 4 * uint64_t(i), out);
    }

    // The reference rule for one pixel in float. The row cache repeats its operations in the same
    // order, so that a pixel does not change with the path taken.
    void Context2D::PictureSource::SamplePixel(int32_t y, int32_t x, const PreparedPicture* from,
                                               float* out) const noexcept
    {
        // The half is added in float before widening. Large coordinates round at this point, and
        // the other paths do the same so as to round alike.
        const double px = double(float(x) + 0.5f);
        const double py = double(float(y) + 0.5f);
        const float X = float(matrix.a * px + matrix.c * py + matrix.e);
        const float Y = float(matrix.b * px + matrix.d * py + matrix.f);
        if (!smoothing)
        {
            Texel(PictureClampIndex(X, x0, x1), PictureClampIndex(Y, y0, y1), from, out);
            return;
        }
        // Texel centres lie at halves, so half is taken off to count from centres. X = 3.25 gives
        // sx = 2.75, hence i = 2 and fx = 0.75: one quarter of texel 2 and three quarters of texel
        // 3.
        const float sx = PictureClampPosition(X - 0.5f, x0, x1);
        const float sy = PictureClampPosition(Y - 0.5f, y0, y1);
        const int32_t i = PictureClampIndex(sx, x0, x1);
        const int32_t j = PictureClampIndex(sy, y0, y1);
        const float fx = sx - float(i);
        const float fy = sy - float(j);
        // At the far edge the neighbour is the edge texel itself, so nothing outside the source
        // rectangle blends in.
        const int32_t i1 = std::min(i + 1, x1);
        const int32_t j1 = std::min(j + 1, y1);
        float t00[4], t10[4], t01[4], t11[4];
        Texel(i, j, from, t00);
        Texel(i1, j, from, t10);
        Texel(i, j1, from, t01);
        Texel(i1, j1, from, t11);
        for (int ch = 0; ch < 4; ++ch)
        {
            const float top = t00[ch] + (t10[ch] - t00[ch]) * fx;
            const float bottom = t01[ch] + (t11[ch] - t01[ch]) * fx;
            out[ch] = top + (bottom - top) * fy;
        }
    }

    // Samples straight from the picture, converting the texels of each pixel as it goes. It needs
    // no preparation and accepts any matrix.
    void Context2D::PictureSource::SampleSpan(int32_t y, int32_t x, int32_t n, const float* coverage,
                                              const SpanPlanes& planes) const noexcept
    {
        for (int32_t k = 0; k < n; ++k)
        {
            float colour[4];
            SamplePixel(y, int32_t(int64_t(x) + k), nullptr, colour);
            PictureStore(planes, k, colour, coverage[k]);
        }
    }

    // Copies one picture row, which gives the same colours as sampling because a whole shift
    // leaves both fractions at zero. Call it only after IsIntegerTranslation, which also bounds
    // the shifts so that their conversion to integers is exact.
    void Context2D::PictureSource::CopySpan(int32_t y, int32_t x, int32_t n, const float* coverage,
                                            const SpanPlanes& planes) const noexcept
    {
        // One row serves the whole span: y = 10 with f = -4 reads row 6. Rows outside the bounds
        // repeat the edge row.
        const int32_t j = int32_t(std::clamp<int64_t>(int64_t(y) + int64_t(matrix.f), y0, y1));
        const int64_t e = int64_t(matrix.e);
        for (int32_t k = 0; k < n; ++k)
        {
            const int32_t s = int32_t(std::clamp<int64_t>(int64_t(x) + k + e, x0, x1));
            float colour[4];
            Texel(s, j, nullptr, colour);
            PictureStore(planes, k, colour, coverage[k]);
        }
    }

    // Tries the paths from most to least prepared: cached rows, prepared floats, direct copy, then
    // general sampling. An empty or negative count writes nothing.
    void Context2D::PictureSource::Fill(int32_t y, int32_t x, int32_t n, const float* coverage,
                                        const SpanPlanes& planes)
    {
        if (n <= 0)
            return;
        // The cache holds only the destination's columns, so a span reaching past either side
        // takes a slower path below. The sums are in 64 bits because x + n may exceed 32.
        if (rowCache != nullptr && x >= rowCache->firstColumn &&
            int64_t(x) + n <= int64_t(rowCache->firstColumn) + rowCache->columns)
        {
            rowCache->Span(y, x, n, coverage, planes);
            return;
        }
        if (prepared != nullptr)
        {
            // Groups of eight read the prepared floats, the rest the picture:
            // both stand for the same texel values.
            const int32_t grouped = n - n % 8;
            // For n = 19 this loop does 16 pixels and SampleSpan the last 3, with coverage and
            // planes moved on by the same 16.
            for (int32_t k = 0; k < grouped; ++k)
            {
                float colour[4];
                SamplePixel(y, int32_t(int64_t(x) + k), prepared, colour);
                PictureStore(planes, k, colour, coverage[k]);
            }
            SampleSpan(y, int32_t(int64_t(x) + grouped), n - grouped, coverage + grouped, planes.Advanced(grouped));
            return;
        }
        // The position and count are limited as well as the shift, because an exact sum needs all
        // of them small.
        if (IsIntegerTranslation(matrix) && std::abs(int64_t(y)) < pictureTranslationLimit &&
            std::abs(int64_t(x)) < pictureTranslationLimit && n < pictureTranslationLimit)
        {
            CopySpan(y, x, n, coverage, planes);
            return;
        }
        SampleSpan(y, x, n, coverage, planes);
    }

    // ---- Row cache

    Context2D::PictureSource::RowCache::RowCache(const PictureSource& source, const PreparedPicture& picture,
                                                 core::Rect<int32_t> destination)
        : owner(source), prepared(picture), firstColumn(destination.x), columns(std::max(destination.width, 0))
    {
        // Works out for each destination column which two texels it blends and with what fraction,
        // once for all rows. Each row buffer holds four planes of n floats, one per channel.
        const uint64_t n = uint64_t(columns);
        leftIndex.Resize(n);
        rightIndex.Resize(n);
        fraction.Resize(n);
        rows[0].Resize(4 * n);
        rows[1].Resize(4 * n);
        const Matrix2D& m = owner.matrix;
        for (int32_t k = 0; k < columns; ++k)
        {
            // SamplePixel's X without the c term, which is zero here. With a = 0.5 and e = 0,
            // column 3 gives X = 1.75, sx = 1.25, i = 1 and a fraction of 0.25.
            const float X = float(double(float(int64_t(firstColumn) + k) + 0.5f) * m.a + m.e);
            int32_t i;
            float f = 0;
            int32_t right;
            if (owner.smoothing)
            {
                const float sx = PictureClampPosition(X - 0.5f, owner.x0, owner.x1);
                i = PictureClampIndex(sx, owner.x0, owner.x1);
                right = std::min(i + 1, owner.x1);
                f = sx - float(i);
            }
            else
            {
                // Nearest sampling needs one texel; the right index repeats it so that the arrays
                // stay filled.
                i = PictureClampIndex(X, owner.x0, owner.x1);
                right = i;
            }
            // Indices count floats from the start of a prepared row, whose first texel is x0, so
            // FetchRow only has to add the channel.
            leftIndex[k] = 4 * (i - owner.x0);
            rightIndex[k] = 4 * (right - owner.x0);
            fraction[k] = f;
        }
    }

    // Returns picture row j resampled to the destination's columns, in buffer b, and does the work
    // only if that buffer holds another row. The result stays valid until the same buffer is asked
    // for a different row.
    const float* Context2D::PictureSource::RowCache::FetchRow(int32_t j, int b) noexcept
    {
        float* out = rows[b].Data();
        if (heldRow[b] == j)
            return out;
        heldRow[b] = j;
        const uint64_t n = uint64_t(columns);
        const float* row = prepared.pixels.Data() + 4 * uint64_t(j - prepared.originY) * uint64_t(prepared.width);
        const int32_t* left = leftIndex.Data();
        const int32_t* right = rightIndex.Data();
        const float* f = fraction.Data();
        for (uint64_t ch = 0; ch < 4; ++ch)
        {
            // The planes follow one another, all of channel 0 first, so that Span can blend eight
            // neighbouring columns with plain loads.
            float* to = out + ch * n;
            if (owner.smoothing)
                for (uint64_t k = 0; k < n; ++k)
                    to[k] = row[left[k] + ch] + (row[right[k] + ch] - row[left[k] + ch]) * f[k];
            else
                for (uint64_t k = 0; k < n; ++k)
                    to[k] = row[left[k] + ch];
        }
        return out;
    }

    // Blends two resampled rows vertically and applies coverage. Fill has already checked that the
    // span lies within the cached columns; the offset below relies on it.
    void Context2D::PictureSource::RowCache::Span(int32_t y, int32_t x, int32_t n, const float* coverage,
                                                  const SpanPlanes& planes) noexcept
    {
        const Matrix2D& m = owner.matrix;
        const double py = double(float(y) + 0.5f);
        const double px = double(float(x) + 0.5f);
        // b = 0: one row position serves the whole span.
        const float Y = float(m.b * px + m.d * py + m.f);
        const uint64_t stride = uint64_t(columns);
        const uint64_t at = uint64_t(int64_t(x) - firstColumn);
        float* out[4] = {planes.r, planes.g, planes.b, planes.a};
        if (owner.smoothing)
        {
            const float sy = PictureClampPosition(Y - 0.5f, owner.y0, owner.y1);
            const int32_t j = PictureClampIndex(sy, owner.y0, owner.y1);
            const float fy = sy - float(j);
            // Moving down one row turns the old lower row into the new upper one. With rows 4 and
            // 5 in buffers 0 and 1, j = 5 keeps buffer 1 as upper and loads row 6 into buffer 0.
            // The lower row takes the other buffer, so fetching it cannot overwrite the upper one.
            const int upperBuffer = j == heldRow[1] ? 1 : 0;
            const float* upper = FetchRow(j, upperBuffer);
            const float* lower = FetchRow(std::min(j + 1, owner.y1), 1 - upperBuffer);
            const bool wide = graphics::HasWidePixelPaths();
            for (uint64_t ch = 0; ch < 4; ++ch)
            {
                const float* u = upper + ch * stride + at;
                const float* l = lower + ch * stride + at;
                const int32_t done = wide ? PictureLerpRowsWide(u, l, fy, coverage, out[ch], n) : 0;
                // Finishes the columns left by the wide loop, or does them all when it was not
                // used.
                for (int32_t k = done; k < n; ++k)
                    out[ch][k] = (u[k] + (l[k] - u[k]) * fy) * coverage[k];
            }
            return;
        }
        const int32_t j = PictureClampIndex(Y, owner.y0, owner.y1);
        // Only one row is needed: buffer 1 if it already holds it, otherwise buffer 0, which
        // FetchRow refills when necessary.
        const float* row = FetchRow(j, heldRow[1] == j ? 1 : 0);
        for (uint64_t ch = 0; ch < 4; ++ch)
            for (int32_t k = 0; k < n; ++k)
                out[ch][k] = row[ch * stride + at + k] * coverage[k];
    }

    // ---- Premultiplied bytes

    namespace
    {
        // One pixel's bilinear sum of four texels under 8-bit weights.
        inline uint32_t PictureBilinearBytes(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, uint32_t wx,
                                             uint32_t wy) noexcept
        {
            // The weights total 256 in each direction, 65536 together, so the shift by 16 divides
            // by their sum and 32768 rounds to nearest. Halfway between 0 and 255 (wx = 128, wy =
            // 0) gives (32640 * 256 + 32768) >> 16 = 128.
            uint32_t out = 0;
            for (int c = 0; c < 4; ++c)
            {
                const uint32_t shift = 8 * uint32_t(c);
                const uint32_t top = ((t00 >> shift) & 255u) * (256 - wx) + ((t10 >> shift) & 255u) * wx;
                const uint32_t bottom = ((t01 >> shift) & 255u) * (256 - wx) + ((t11 >> shift) & 255u) * wx;
                out |= ((top * (256 - wy) + bottom * wy + 32768u) >> 16) << shift;
            }
            return out;
        }

        // The weight of a fraction in [0, 1): round(256 f), 0 to 256.
        inline uint32_t PictureWeight(float f) noexcept { return uint32_t(f * 256.0f + 0.5f); }

        // PictureClampPosition of eight floats.
        __attribute__((target("avx2"), always_inline)) inline __m256 PictureClampPositionWide(__m256 v, int32_t low,
                                                                                              int32_t high) noexcept
        {
            const __m256 lowValue = _mm256_set1_ps(float(low)), highValue = _mm256_set1_ps(float(high));
            // The ordered comparison is false for NaN, so those lanes take the low bound, as in
            // the one-value form.
            v = _mm256_blendv_ps(lowValue, v, _mm256_cmp_ps(v, lowValue, _CMP_GE_OQ));
            return _mm256_blendv_ps(v, highValue, _mm256_cmp_ps(v, highValue, _CMP_GT_OQ));
        }
    }

    // Makes the packed premultiplied texels of the source rectangle and, for smooth drawing
    // without rotation or skew, the tables for its columns. If the padded size reaches the limit
    // it returns before texels is set.
    void Context2D::PictureSource::PrepareTexels()
    {
        const uint64_t w = uint64_t(x1 - x0 + 1), h = uint64_t(y1 - y0 + 1);
        if (int64_t((w + 1) * (h + 1)) >= picturePreparedPixelLimit)
            return;
        // One more column and row repeat the last ones, so the texel after
        // the far edge reads as the edge texel the clamp would give.
        const uint64_t stride = w + 1;
        core::Array<uint32_t>& scratch = context.pictureTexelScratch;
        // The scratch belongs to the context and is shared, so preparing another source of the
        // same context overwrites these texels. It grows when needed and is otherwise reused.
        if (scratch.Count() < stride * (h + 1))
            scratch.Resize(stride * (h + 1));
        uint32_t* to = scratch.Data();
        for (uint64_t r = 0; r < h; ++r, to += stride)
        {
            PremultiplySpan(reinterpret_cast<uint8_t*>(to), pixels + (uint64_t(y0) + r) * pitch + 4 * uint64_t(x0), w, false);
            to[w] = to[w - 1];
        }
        // After the loop, to stands at the extra row, which receives the last row including its
        // padding. A 3 by 2 source thus takes 4 by 3 texels.
        std::copy(to - stride, to, to);
        texels = scratch.Data();
        // Leaving pixelColumns empty is what makes FillPixels compute each pixel's position by
        // itself.
        if (!(matrix.b == 0 && matrix.c == 0 && smoothing) || destinationBounds.width <= 0)
            return;
        // c = 0 and b = 0: a column's X and a row's Y are the same for every
        // pixel of it, with the one-pixel rule's operations.
        const uint64_t columns = uint64_t(destinationBounds.width);
        // Three runs of equal length: the first texel's index, the second's, and the weight of the
        // second.
        pixelColumns.Resize(3 * columns);
        for (uint64_t k = 0; k < columns; ++k)
        {
            const double px = double(float(int32_t(int64_t(destinationBounds.x) + int64_t(k))) + 0.5f);
            const float X = float(matrix.a * px + matrix.c * 0.5 + matrix.e);
            const float sx = PictureClampPosition(X - 0.5f, x0, x1);
            const int32_t i = PictureClampIndex(sx, x0, x1);
            pixelColumns[k] = i - x0;
            pixelColumns[columns + k] = std::min(i + 1, x1) - x0;
            // A fraction of 0.25 becomes 64. One just below 1 may round to 256, which gives the
            // first texel no weight at all.
            pixelColumns[2 * columns + k] = int32_t(PictureWeight(sx - float(i)));
        }
        pixelRows[0].Resize(4 * columns);
        pixelRows[1].Resize(4 * columns);
    }

    namespace
    {
        // Each pixel's 32-bit value of v (8 pixels) in the four lanes of its
        // 128-bit half, for the pixel pairs (first, first + 2) of a group.
        __attribute__((target("avx2"), always_inline)) inline __m256i PictureSpread(__m256i v, int first) noexcept
        {
            // Unpacking works within 128-bit halves, so a group's pixels 0 and 2 end up in one
            // register and 1 and 3 in another; the weights are laid out to match.
            return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(first, first, first, first, first + 2, first + 2,
                                                                    first + 2, first + 2));
        }

        // Four texel pairs (one per 64-bit lane) across under weights
        // (256 - w, w): each pixel's four channel sums in 32 bits, pixels
        // 0 and 2 of the pairs in low, 1 and 3 in high.
        __attribute__((target("avx2"), always_inline)) inline void PictureAcross(__m256i pairs, __m256i lowWeights,
                                                                                 __m256i highWeights, __m256i& low,
                                                                                 __m256i& high) noexcept
        {
            // r0 g0 b0 a0 r1 g1 b1 a1 to r0 r1 g0 g1 b0 b1 a0 a1 in every pair.
            const __m256i order = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6, 3, 7,
                                                   8, 12, 9, 13, 10, 14, 11, 15);
            // Puts the same channel of both texels side by side, so that one multiply-add forms t0
            // (256 - w) + t1 w.
            const __m256i grouped = _mm256_shuffle_epi8(pairs, order);
            const __m256i zero = _mm256_setzero_si256();
            low = _mm256_madd_epi16(_mm256_unpacklo_epi8(grouped, zero), lowWeights);
            high = _mm256_madd_epi16(_mm256_unpackhi_epi8(grouped, zero), highWeights);
        }

        // (top (256 - w) + bottom w + 32768) >> 16 of 32-bit sums below
        // 65,536: the pair less 32768 through a signed multiply-add, the
        // weights' total of 256 putting it back.
        __attribute__((target("avx2"), always_inline)) inline __m256i PictureDown(__m256i top, __m256i bottom,
                                                                                  __m256i weights) noexcept
        {
            // Flipping the top bit of a 16-bit half subtracts 32768 and makes it fit the signed
            // multiply. With both sums 65280 and a weight of 0: 32512 * 256 + 8388608 + 32768 =
            // 16744448, and shifting by 16 gives 255.
            const __m256i pair = _mm256_xor_si256(_mm256_or_si256(top, _mm256_slli_epi32(bottom, 16)),
                                                  _mm256_set1_epi32(int32_t(0x80008000u)));
            return _mm256_srli_epi32(
                _mm256_add_epi32(_mm256_madd_epi16(pair, weights), _mm256_set1_epi32(32768 * 256 + 32768)), 16);
        }
    }

    namespace
    {
        // PixelRow's sums eight columns a step (AVX2); the count done. Each
        // column's pair is loaded from its first texel: the padding column
        // repeats the last one, as its second index does at the far edge.
        __attribute__((target("avx2"))) uint64_t PictureResampleRowWide(const uint32_t* row, const int32_t* first,
                                                                        const int32_t* weights, uint64_t columns,
                                                                        uint16_t* out) noexcept
        {
            const __m256i full = _mm256_set1_epi32(256);
            // Loads eight bytes, that is the texel and its right neighbour. At the last texel the
            // neighbour is the padding column, without which this would read into the next row.
            auto pair = [row](int32_t at) { return *reinterpret_cast<const long long*>(row + at); };
            uint64_t k = 0;
            for (; k + 8 <= columns; k += 8)
            {
                const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + k));
                const __m256i across = _mm256_or_si256(_mm256_sub_epi32(full, w), _mm256_slli_epi32(w, 16));
                for (int group = 0; group < 2; ++group)
                {
                    const int32_t* at = first + k + 4 * group;
                    // Pairs of columns 0 1 | 2 3 of the group.
                    const __m256i pairs = _mm256_setr_epi64x(pair(at[0]), pair(at[1]), pair(at[2]), pair(at[3]));
                    __m256i low, high;
                    PictureAcross(pairs, PictureSpread(across, 4 * group), PictureSpread(across, 4 * group + 1), low, high);
                    // Packing also works within halves and so undoes the split into 0 2 and 1 3:
                    // the four pixels come out in order without a permute. Sums of at most 65280
                    // are not saturated.
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * (k + 4 * uint64_t(group))),
                                        _mm256_packus_epi32(low, high));
                }
            }
            return k;
        }
    }

    // The packed counterpart of FetchRow: row j resampled across into buffer b, four 16-bit
    // channels to a column. The sums keep their factor of 256, so rounding happens just once, in
    // the vertical step.
    const uint16_t* Context2D::PictureSource::PixelRow(int32_t j, int b) noexcept
    {
        uint16_t* out = pixelRows[b].Data();
        if (pixelHeld[b] == j)
            return out;
        pixelHeld[b] = j;
        // A texel row is x1 - x0 + 1 wide plus the padding column.
        const uint32_t* row = texels + uint64_t(j - y0) * uint64_t(x1 - x0 + 2);
        const uint64_t columns = uint64_t(destinationBounds.width);
        const int32_t* first = pixelColumns.Data();
        const int32_t* second = first + columns;
        const int32_t* weights = second + columns;
        // Each channel t0 (256 - w) + t1 w: at most 65,280, exact in 16 bits (SSE2).
        const __m128i zero = _mm_setzero_si128();
        const uint64_t done = graphics::HasWidePixelPaths() ? PictureResampleRowWide(row, first, weights, columns, out) : 0;
        for (uint64_t k = done; k < columns; ++k)
        {
            const __m128i t0 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(row[first[k]])), zero);
            const __m128i t1 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(row[second[k]])), zero);
            // The products are taken modulo 2^16, which loses nothing because each product and
            // their sum stay at or below 65280.
            const __m128i w = _mm_set1_epi16(int16_t(weights[k]));
            const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(t0, _mm_sub_epi16(_mm_set1_epi16(256), w)), _mm_mullo_epi16(t1, w));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * k), sum);
        }
        return out;
    }

    namespace
    {
        // (u (256 - w) + l w + 32768) >> 16 of eight pixels' 16-bit sums;
        // the sums less 32768 go through signed multiply-adds, and the
        // weights' total of 256 puts the 32768 back.
        __attribute__((target("avx2"))) int32_t PictureBlendRowsWide(const uint16_t* upper, const uint16_t* lower,
                                                                     uint32_t w, int32_t n, uint32_t* out) noexcept
        {
            const __m256i flip = _mm256_set1_epi16(int16_t(0x8000));
            // The upper row's weight is in the low half and the lower row's in the high half,
            // matching the order in which u and l are interleaved.
            const __m256i weights = _mm256_set1_epi32(int32_t(w << 16 | (256 - w)));
            const __m256i bias = _mm256_set1_epi32(32768 * 256 + 32768);
            auto four = [&](int32_t at) __attribute__((target("avx2"))) {
                const __m256i u = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper + 4 * at)), flip);
                const __m256i l = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower + 4 * at)), flip);
                const __m256i low = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(u, l), weights), bias), 16);
                const __m256i high = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(u, l), weights), bias), 16);
                return _mm256_packs_epi32(low, high);
            };
            int32_t k = 0;
            for (; k + 8 <= n; k += 8)
            {
                const __m256i bytes = _mm256_packus_epi16(four(k), four(k + 4));
                // The pack leaves pixels 0 1 4 5 | 2 3 6 7; swapping the two middle 64-bit lanes
                // restores their order.
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_permute4x64_epi64(bytes, _MM_SHUFFLE(3, 1, 2, 0)));
            }
            return k;
        }
    }

    // Fills a span from two resampled rows. It needs the column tables of PrepareTexels and a span
    // inside the destination's columns, both of which FillPixels checks.
    void Context2D::PictureSource::FillPixelsFromRows(int32_t y, int32_t x, int32_t n, uint32_t* out) noexcept
    {
        const double py = double(float(y) + 0.5f);
        const float Y = float(matrix.b * 0.5 + matrix.d * py + matrix.f);
        const float sy = PictureClampPosition(Y - 0.5f, y0, y1);
        const int32_t j = PictureClampIndex(sy, y0, y1);
        const uint32_t wy = PictureWeight(sy - float(j));
        // The same exchange as in the float row cache: a step down by one row reuses the old lower
        // row as the upper one.
        const int upperBuffer = j == pixelHeld[1] ? 1 : 0;
        const uint64_t at = uint64_t(int64_t(x) - destinationBounds.x);
        const uint16_t* upper = PixelRow(j, upperBuffer) + 4 * at;
        const uint16_t* lower = PixelRow(std::min(j + 1, y1), 1 - upperBuffer) + 4 * at;
        const int32_t done = graphics::HasWidePixelPaths() ? PictureBlendRowsWide(upper, lower, wy, n, out) : 0;
        for (int32_t k = done; k < n; ++k)
        {
            uint32_t pixel = 0;
            // The horizontal sums are exact, so this gives the same value as PictureBilinearBytes
            // on the four texels.
            for (int c = 0; c < 4; ++c)
                pixel |= ((uint32_t(upper[4 * k + c]) * (256 - wy) + uint32_t(lower[4 * k + c]) * wy + 32768u) >> 16) << (8 * c);
            out[k] = pixel;
        }
    }

    // The reference rule for packed pixels, for any matrix and any x. It also finishes the spans
    // that the wide form leaves incomplete.
    void Context2D::PictureSource::FillPixelsScalar(int32_t y, int32_t x, int32_t n, uint32_t* out) const noexcept
    {
        const uint64_t w = uint64_t(x1 - x0 + 2);
        auto texel = [&](int32_t i, int32_t j) { return texels[uint64_t(j - y0) * w + uint64_t(i - x0)]; };
        const double py = double(float(y) + 0.5f);
        for (int32_t k = 0; k < n; ++k)
        {
            const double px = double(float(int32_t(int64_t(x) + k)) + 0.5f);
            const float X = float(matrix.a * px + matrix.c * py + matrix.e);
            const float Y = float(matrix.b * px + matrix.d * py + matrix.f);
            if (!smoothing)
            {
                // A nearest sample is a texel copied unchanged, with no weights or rounding.
                out[k] = texel(PictureClampIndex(X, x0, x1), PictureClampIndex(Y, y0, y1));
                continue;
            }
            const float sx = PictureClampPosition(X - 0.5f, x0, x1);
            const float sy = PictureClampPosition(Y - 0.5f, y0, y1);
            const int32_t i = PictureClampIndex(sx, x0, x1);
            const int32_t j = PictureClampIndex(sy, y0, y1);
            const int32_t i1 = std::min(i + 1, x1);
            const int32_t j1 = std::min(j + 1, y1);
            out[k] = PictureBilinearBytes(texel(i, j), texel(i1, j), texel(i, j1), texel(i1, j1),
                                          PictureWeight(sx - float(i)), PictureWeight(sy - float(j)));
        }
    }

    // Does whole groups of eight pixels and returns how many it wrote. It uses AVX2 instructions,
    // so the caller must first ask HasWidePixelPaths.
    __attribute__((target("avx2"))) int32_t Context2D::PictureSource::FillPixelsWide(int32_t y, int32_t x, int32_t n,
                                                                                   uint32_t* out) const noexcept
    {
        const int* base = reinterpret_cast<const int*>(texels);
        // The same texels seen as 64-bit pairs. The gathers below still step by 4 bytes, so an
        // index may begin a pair at any texel.
        const long long* pairBase = reinterpret_cast<const long long*>(texels);
        const int32_t stride = x1 - x0 + 2;
        const __m256i width = _mm256_set1_epi32(stride);
        const __m256i left = _mm256_set1_epi32(x0), top = _mm256_set1_epi32(y0);
        const __m256 half = _mm256_set1_ps(0.5f);
        const __m256i full = _mm256_set1_epi32(256);
        int32_t k = 0;
        for (; k + 8 <= n; k += 8)
        {
            __m256 X, Y;
            MapPixelCentresWideFloat(matrix, y, x + k, X, Y);
            if (!smoothing)
            {
                // Clamped in float first, so every conversion stays in range.
                const __m256i i = _mm256_cvttps_epi32(_mm256_floor_ps(PictureClampPositionWide(X, x0, x1)));
                const __m256i j = _mm256_cvttps_epi32(_mm256_floor_ps(PictureClampPositionWide(Y, y0, y1)));
                const __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(j, top), width), _mm256_sub_epi32(i, left));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_i32gather_epi32(base, index, 4));
                continue;
            }
            const __m256 sx = PictureClampPositionWide(_mm256_sub_ps(X, half), x0, x1);
            const __m256 sy = PictureClampPositionWide(_mm256_sub_ps(Y, half), y0, y1);
            // Truncation equals floor here because the clamped positions are never negative: x0
            // and y0 are at least 0.
            const __m256i i = _mm256_cvttps_epi32(sx);
            const __m256i j = _mm256_cvttps_epi32(sy);
            const __m256i wx = _mm256_cvttps_epi32(
                _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(sx, _mm256_cvtepi32_ps(i)), _mm256_set1_ps(256.0f)), half));
            const __m256i wy = _mm256_cvttps_epi32(
                _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(sy, _mm256_cvtepi32_ps(j)), _mm256_set1_ps(256.0f)), half));
            // (256 - w, w) as two 16-bit halves of each pixel's 32 bits.
            const __m256i across = _mm256_or_si256(_mm256_sub_epi32(full, wx), _mm256_slli_epi32(wx, 16));
            const __m256i down = _mm256_or_si256(_mm256_sub_epi32(full, wy), _mm256_slli_epi32(wy, 16));
            // The pair (i, i + 1) of rows j and j + 1: the padding stands for the clamps.
            const __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(j, top), width), _mm256_sub_epi32(i, left));
            // Adding one stride reaches row j + 1. For the last row this is the padding row, which
            // repeats it, so no second clamp is needed.
            const __m256i below = _mm256_add_epi32(index, width);
            __m256i result[2];
            for (int group = 0; group < 2; ++group)
            {
                // A 64-bit gather takes four indices, so the eight pixels are done as two groups
                // of four.
                const __m128i upperIndex = group == 0 ? _mm256_castsi256_si128(index) : _mm256_extracti128_si256(index, 1);
                const __m128i lowerIndex = group == 0 ? _mm256_castsi256_si128(below) : _mm256_extracti128_si256(below, 1);
                const __m256i lowAcross = PictureSpread(across, 4 * group), highAcross = PictureSpread(across, 4 * group + 1);
                __m256i upperLow, upperHigh, lowerLow, lowerHigh;
                PictureAcross(_mm256_i32gather_epi64(pairBase, upperIndex, 4), lowAcross, highAcross, upperLow, upperHigh);
                PictureAcross(_mm256_i32gather_epi64(pairBase, lowerIndex, 4), lowAcross, highAcross, lowerLow, lowerHigh);
                const __m256i low = PictureDown(upperLow, lowerLow, PictureSpread(down, 4 * group));
                const __m256i high = PictureDown(upperHigh, lowerHigh, PictureSpread(down, 4 * group + 1));
                // Pixels 0 1 | 2 3 of the group as 16-bit channels.
                result[group] = _mm256_packs_epi32(low, high);
            }
            const __m256i bytes = _mm256_packus_epi16(result[0], result[1]);
            // Restores the pixel order, since the pack has interleaved the two groups by 128-bit
            // halves.
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_permute4x64_epi64(bytes, _MM_SHUFFLE(3, 1, 2, 0)));
        }
        return k;
    }

    // Writes n packed premultiplied pixels without coverage. It uses the resampled rows when the
    // column tables exist and cover the span, otherwise the wide form followed by the scalar one.
    void Context2D::PictureSource::FillPixels(int32_t y, int32_t x, int32_t n, uint32_t* out) noexcept
    {
        if (n <= 0)
            return;
        if (!pixelColumns.IsEmpty() && x >= destinationBounds.x &&
            int64_t(x) + n <= int64_t(destinationBounds.x) + destinationBounds.width)
        {
            FillPixelsFromRows(y, x, n, out);
            return;
        }
        // The wide form converts x + k as the one-pixel rule does while it stays an exact float.
        const int32_t done =
            graphics::HasWidePixelPaths() && std::abs(int64_t(x)) + n < (int64_t(1) << 24) ? FillPixelsWide(y, x, n, out) : 0;
        // Takes up where the wide form stopped: of 21 pixels it does the last 5, or all 21 if the
        // wide form was not used.
        FillPixelsScalar(y, int32_t(int64_t(x) + done), n - done, out + done);
    }
}
