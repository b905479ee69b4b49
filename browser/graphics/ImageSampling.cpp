/*
 * Fills one row of output pixels at a time by mapping each pixel centre through a matrix into a
 * source picture and reading the pixels found there. SampleTransformedRow chooses the cheapest way
 * that fits the row: a shifted copy, a walk in quarter-turn steps, eight lanes at a time, or
 * single pixels. The wide functions handle whole groups of eight and return how many pixels they
 * wrote, and a scalar loop continues from that index, so both must follow the same rule. Anything
 * outside the source's valid rectangle counts as transparent, and a result without alpha is stored
 * as 0.
 */
#include "browser/graphics/ImageSampling.h"

#include "browser/css/Matrix3D.h"
#include "browser/graphics/Blend.h"

#include <cmath>
#include <cstring>
#include <immintrin.h>

namespace browser::graphics
{
    namespace
    {
        // Does no bounds check of its own: the callers test SampledInside or clamp the column
        // range first, because negative coordinates would turn into huge unsigned offsets. Copying
        // the bytes avoids any alignment demand on the row.
        inline uint32_t SampledPixel(const SamplingSource& s, int64_t x, int64_t y) noexcept
        {
            uint32_t p;
            std::memcpy(&p, static_cast<const uint8_t*>(s.pixels) + uint64_t(y) * s.stride + uint64_t(x) * 4, 4);
            return p;
        }

        // Right and bottom are exclusive, so an empty rectangle contains no pixel and nothing is
        // read from it.
        inline bool SampledInside(const SamplingSource& s, int64_t x, int64_t y) noexcept
        {
            return x >= s.left && x < s.right && y >= s.top && y < s.bottom;
        }

        // A pixel with alpha 0 may still carry colour bytes. Clearing them gives the copying paths
        // the same empty value, 0, that the bilinear paths store: 0x00123456 becomes 0, while
        // 0x01123456 is kept.
        inline uint32_t SampledNonEmpty(uint32_t p) noexcept { return (p >> 24) == 0 ? 0 : p; }

        // The gathers address bytes with 32-bit offsets.
        inline bool SampledGatherable(const SamplingSource& s) noexcept
        {
            // The stride is bounded before it is multiplied, so the 64-bit product cannot
            // overflow. With a stride of 16384, a bottom of 131071 gives 2147467264 and passes,
            // while 131072 gives 2147483648 and is refused.
            return s.left >= 0 && s.top >= 0 && s.bottom > 0 && s.stride <= uint64_t(INT32_MAX) &&
                   s.stride * uint64_t(s.bottom) < uint64_t(INT32_MAX);
        }

        // Two halves of four double lane masks narrowed to eight 32-bit lane masks.
        __attribute__((target("avx2"), always_inline)) inline __m256i SampledNarrowMask(__m256d a, __m256d b)
        {
            // A set double lane ANDed with 1.0 becomes 1.0 and a clear one 0.0. Converted to
            // integers and subtracted from zero, these give -1 (all bits set) and 0, which are
            // proper 32-bit masks. The first argument fills the low four lanes.
            const __m128i la = _mm256_cvtpd_epi32(_mm256_and_pd(a, _mm256_set1_pd(1.0)));
            const __m128i lb = _mm256_cvtpd_epi32(_mm256_and_pd(b, _mm256_set1_pd(1.0)));
            return _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_set_m128i(lb, la));
        }

        // low ≤ v < high per lane.
        __attribute__((target("avx2"), always_inline)) inline __m256i SampledInRange(__m256i v, __m256i low, __m256i high)
        {
            return _mm256_andnot_si256(_mm256_cmpgt_epi32(low, v), _mm256_cmpgt_epi32(high, v));
        }

        // Eight source pixels a step with alpha-0 pixels cleared; returns how many were copied.
        __attribute__((target("avx2"))) int64_t SampledCopyWide(const uint8_t* in, uint32_t* out, int64_t count) noexcept
        {
            const __m256i alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
            const __m256i zero = _mm256_setzero_si256();
            int64_t i = 0;
            for (; i + 8 <= count; i += 8)
            {
                const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i * 4));
                const __m256i empty = _mm256_cmpeq_epi32(_mm256_and_si256(p, alpha), zero);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_andnot_si256(empty, p));
            }
            // A multiple of 8, so up to seven pixels are left for the caller's scalar loop.
            return i;
        }

        // Eight quarter-turn pixels a step by masked gather; the caller checked
        // that every position and byte offset fits in 32 bits.
        __attribute__((target("avx2"))) int32_t SampledQuarterTurnWide(const SamplingSource& s, int32_t startX, int32_t startY, int32_t stepX,
                                                                      int32_t stepY, int32_t count, uint32_t* output) noexcept
        {
            const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
            const __m256i left = _mm256_set1_epi32(s.left), top = _mm256_set1_epi32(s.top);
            const __m256i right = _mm256_set1_epi32(s.right), bottom = _mm256_set1_epi32(s.bottom);
            const __m256i stride = _mm256_set1_epi32(int32_t(s.stride));
            const __m256i alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
            const __m256i zero = _mm256_setzero_si256();
            const int* base = static_cast<const int*>(s.pixels);
            // Rounds down to whole groups of eight: a count of 21 gives 16, and the caller draws
            // the last five.
            const int32_t n = count & ~7;
            for (int32_t i = 0; i < n; i += 8)
            {
                const __m256i index = _mm256_add_epi32(_mm256_set1_epi32(i), lanes);
                // Each position is computed from the index rather than accumulated, as the scalar
                // loop does it, so a group does not depend on the one before.
                const __m256i px = _mm256_add_epi32(_mm256_set1_epi32(startX), _mm256_mullo_epi32(index, _mm256_set1_epi32(stepX)));
                const __m256i py = _mm256_add_epi32(_mm256_set1_epi32(startY), _mm256_mullo_epi32(index, _mm256_set1_epi32(stepY)));
                const __m256i inside = _mm256_and_si256(SampledInRange(px, left, right), SampledInRange(py, top, bottom));
                // For lanes outside the rectangle the 32-bit product may wrap. The mask sets their
                // offset to 0 and also keeps the gather from loading them, so the wrapped value is
                // never used as an address.
                const __m256i offsets =
                    _mm256_and_si256(_mm256_add_epi32(_mm256_mullo_epi32(py, stride), _mm256_slli_epi32(px, 2)), inside);
                const __m256i p = _mm256_mask_i32gather_epi32(zero, base, offsets, inside, 1);
                const __m256i empty = _mm256_cmpeq_epi32(_mm256_and_si256(p, alpha), zero);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(output + i), _mm256_andnot_si256(empty, p));
            }
            return n;
        }

        // Selects at compile time what SampledRow8 does per block: Perspective divides by w,
        // Affine gathers its taps, and Scaled first tries the shared row load and gathers only
        // when that is refused.
        enum class SampledLanes
        {
            Scaled,
            Affine,
            Perspective,
        };

        // Scaled rows (no rotation, a step below 1.125 source pixels) share
        // one source row pair: when the block's taps all lie in the valid
        // rectangle within nine columns, they are loaded once and permuted
        // into the lanes instead of gathered. Taps of zero weight (every fx
        // or every fy 0) are left out; they add nothing to the sums.
        __attribute__((target("avx2"))) bool SampledLoadScaledTaps(const SamplingSource& s, __m256i active, __m256i x0, __m256i y0, __m256 fx,
                                                                   __m256 fy, __m256i* taps) noexcept
        {
            // An inactive lane was given position 0, which says nothing about its real place, so a
            // block with even one such lane goes to the gathers.
            if (_mm256_movemask_epi8(active) != -1)
                return false;
            alignas(32) int32_t xs[8];
            alignas(32) int32_t ys[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(xs), x0);
            _mm256_store_si256(reinterpret_cast<__m256i*>(ys), y0);
            // A whole-pixel position gives fx or fy 0 in all lanes. Knowing this lets the last
            // column or row of the source be used without asking for a neighbour beyond it.
            const bool anyFx = _mm256_movemask_ps(_mm256_cmp_ps(fx, _mm256_setzero_ps(), _CMP_NEQ_UQ)) != 0;
            const bool anyFy = _mm256_movemask_ps(_mm256_cmp_ps(fy, _mm256_setzero_ps(), _CMP_NEQ_UQ)) != 0;
            for (int k = 1; k < 8; ++k)
            {
                // The permute can pick only from eight loaded pixels, so the columns may lie at
                // most 7 after the first. With a step of 1.1 starting at 0.5, lane 7 is at 8.2,
                // column 8, and the block is refused.
                if (ys[k] != ys[0] || xs[k] < xs[0] || int64_t(xs[k]) - xs[0] > 7)
                    return false;
            }
            // Eight columns are loaded even if the lanes use fewer, and the right-hand taps load
            // one column further. With right 16, a first column of 7 passes with fractions (7 + 9
            // = 16), while 8 passes only if every fx is 0.
            if (xs[0] < s.left || int64_t(xs[0]) + 8 + (anyFx ? 1 : 0) > s.right)
                return false;
            if (ys[0] < s.top || int64_t(ys[0]) + 1 + (anyFy ? 1 : 0) > s.bottom)
                return false;
            const __m256i index = _mm256_sub_epi32(x0, _mm256_set1_epi32(xs[0]));
            const uint8_t* row = static_cast<const uint8_t*>(s.pixels) + uint64_t(ys[0]) * s.stride + uint64_t(xs[0]) * 4;
            const __m256i zero = _mm256_setzero_si256();
            const uint8_t* starts[4] = {row, row + 4, row + s.stride, row + s.stride + 4};
            // In tap order: upper left, upper right, lower left, lower right. This order must
            // match the weights and offsets in SampledRow8. Unwanted taps are not loaded, since
            // the check above did not cover their pixels.
            const bool wanted[4] = {true, anyFx, anyFy, anyFx && anyFy};
            for (int tap = 0; tap < 4; ++tap)
                taps[tap] = wanted[tap] ? _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(starts[tap])), index)
                                        : zero;
            return true;
        }

        // Eight lanes of the per-pixel rule, the same operations in the same order.
        template <SampledLanes Kind>
        __attribute__((target("avx2"))) int32_t SampledRow8(const SamplingSource& s, const SamplingTransform& t, int32_t ox, int32_t oy,
                                                            int32_t x, int32_t y, int32_t count, uint32_t* output) noexcept
        {
            // Zero for a count below 8 or a negative one, in which case nothing is written.
            const int32_t n = count > 0 ? count & ~7 : 0;
            const double yCentre = double(y) + 0.5;
            const __m256d Y = _mm256_set1_pd(yCentre);
            const __m256d m11 = _mm256_set1_pd(t.m11), m12 = _mm256_set1_pd(t.m12), m14 = _mm256_set1_pd(t.m14);
            const __m256d m21 = _mm256_set1_pd(t.m21), m22 = _mm256_set1_pd(t.m22), m24 = _mm256_set1_pd(t.m24);
            const __m256d m41 = _mm256_set1_pd(t.m41), m42 = _mm256_set1_pd(t.m42), m44 = _mm256_set1_pd(t.m44);
            const __m256d oxd = _mm256_set1_pd(double(ox)), oyd = _mm256_set1_pd(double(oy)), half = _mm256_set1_pd(0.5);
            const __m256d leftD = _mm256_set1_pd(double(s.left)), topD = _mm256_set1_pd(double(s.top));
            const __m256d rightD = _mm256_set1_pd(double(s.right)), bottomD = _mm256_set1_pd(double(s.bottom));
            const __m256d one = _mm256_set1_pd(1.0);
            const __m256i left = _mm256_set1_epi32(s.left), top = _mm256_set1_epi32(s.top);
            const __m256i right = _mm256_set1_epi32(s.right), bottom = _mm256_set1_epi32(s.bottom);
            const __m256i stride = _mm256_set1_epi32(int32_t(s.stride));
            const __m256i zero = _mm256_setzero_si256();
            const __m256i allOnes = _mm256_set1_epi32(-1);
            const int* base = static_cast<const int*>(s.pixels);
            for (int32_t i = 0; i < n; i += 8)
            {
                __m256d uHalf[2];
                __m256d vHalf[2];
                __m256d activeHalf[2];
                for (int h = 0; h < 2; ++h)
                {
                    const int32_t first = x + i + h * 4;
                    // Adding 0.5 places the position at the centre of the output pixel, as the
                    // scalar loop does.
                    const __m256d X = _mm256_add_pd(_mm256_setr_pd(double(first), double(first + 1), double(first + 2), double(first + 3)), half);
                    // The terms are summed in the same order as in the scalar loop. Floating-point
                    // sums depend on their order, so a change here needs the same change there, or
                    // pixels could differ where the eight-lane part of a row ends.
                    __m256d u = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(m21, Y), _mm256_mul_pd(m11, X)), m41);
                    __m256d v = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(m12, X), _mm256_mul_pd(m22, Y)), m42);
                    __m256d active = _mm256_castsi256_pd(allOnes);
                    if constexpr (Kind == SampledLanes::Perspective)
                    {
                        const __m256d w = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(X, m14), _mm256_mul_pd(Y, m24)), m44);
                        // Points with w at or near zero, or negative, have no usable projection
                        // and stay transparent. The ordered comparison also rejects NaN. The
                        // division below still runs for these lanes, but its result is masked
                        // away.
                        active = _mm256_cmp_pd(w, _mm256_set1_pd(1e-12), _CMP_GT_OQ);
                        u = _mm256_div_pd(u, w);
                        v = _mm256_div_pd(v, w);
                    }
                    // Moves from the matrix's space to source pixels, whose column 0 lies at ox,
                    // and then to positions where a whole number is a pixel centre.
                    u = _mm256_sub_pd(_mm256_sub_pd(u, oxd), half);
                    v = _mm256_sub_pd(_mm256_sub_pd(v, oyd), half);
                    const __m256d fu = _mm256_floor_pd(u);
                    const __m256d fv = _mm256_floor_pd(v);
                    // Floors in the 32-bit range (NaN fails), and the 2x2 block touching the rectangle.
                    const __m256d low = _mm256_set1_pd(-2147483648.0), high = _mm256_set1_pd(2147483647.0);
                    active = _mm256_and_pd(active, _mm256_and_pd(_mm256_cmp_pd(fu, low, _CMP_GE_OQ), _mm256_cmp_pd(fu, high, _CMP_LE_OQ)));
                    active = _mm256_and_pd(active, _mm256_and_pd(_mm256_cmp_pd(fv, low, _CMP_GE_OQ), _mm256_cmp_pd(fv, high, _CMP_LE_OQ)));
                    // A floor one before the left edge still counts, because its right-hand taps
                    // lie inside. With left 0, u = -0.25 has floor -1 and fraction 0.75, so column
                    // 0 contributes with weight 0.75 and the edge fades out.
                    active = _mm256_and_pd(active, _mm256_cmp_pd(_mm256_add_pd(fu, one), leftD, _CMP_GE_OQ));
                    active = _mm256_and_pd(active, _mm256_cmp_pd(_mm256_add_pd(fv, one), topD, _CMP_GE_OQ));
                    // Since right fits in 32 bits, a floor below it leaves room for the + 1 that
                    // makes x1 further down. The same holds for bottom and y1.
                    active = _mm256_and_pd(active, _mm256_cmp_pd(fu, rightD, _CMP_LT_OQ));
                    active = _mm256_and_pd(active, _mm256_cmp_pd(fv, bottomD, _CMP_LT_OQ));
                    uHalf[h] = u;
                    vHalf[h] = v;
                    activeHalf[h] = active;
                }
                const __m256i active = SampledNarrowMask(activeHalf[0], activeHalf[1]);
                // Blocks entirely beside the source are common for rotated pictures, and they end
                // here before any source pixel is read.
                if (_mm256_testz_si256(active, active))
                {
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(output + i), zero);
                    continue;
                }
                __m256d floorsU[2], floorsV[2];
                for (int h = 0; h < 2; ++h)
                {
                    // Inactive lanes get position 0 so nothing below overflows.
                    uHalf[h] = _mm256_and_pd(uHalf[h], activeHalf[h]);
                    vHalf[h] = _mm256_and_pd(vHalf[h], activeHalf[h]);
                    floorsU[h] = _mm256_floor_pd(uHalf[h]);
                    floorsV[h] = _mm256_floor_pd(vHalf[h]);
                }
                // The floors are already whole and in range, so truncation is exact.
                const __m256i x0 = _mm256_set_m128i(_mm256_cvttpd_epi32(floorsU[1]), _mm256_cvttpd_epi32(floorsU[0]));
                const __m256i y0 = _mm256_set_m128i(_mm256_cvttpd_epi32(floorsV[1]), _mm256_cvttpd_epi32(floorsV[0]));
                const __m256 fx = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_sub_pd(uHalf[1], floorsU[1])),
                                                  _mm256_cvtpd_ps(_mm256_sub_pd(uHalf[0], floorsU[0])));
                const __m256 fy = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_sub_pd(vHalf[1], floorsV[1])),
                                                  _mm256_cvtpd_ps(_mm256_sub_pd(vHalf[0], floorsV[0])));
                const __m256i x1 = _mm256_add_epi32(x0, _mm256_set1_epi32(1));
                const __m256i y1 = _mm256_add_epi32(y0, _mm256_set1_epi32(1));
                const __m256i x0in = SampledInRange(x0, left, right), x1in = SampledInRange(x1, left, right);
                const __m256i y0in = SampledInRange(y0, top, bottom), y1in = SampledInRange(y1, top, bottom);
                const __m256 oneF = _mm256_set1_ps(1.0f);
                const __m256 ifx = _mm256_sub_ps(oneF, fx);
                const __m256 ify = _mm256_sub_ps(oneF, fy);
                // The products are formed as in SampleBilinear, and the taps are summed in the
                // same order there.
                const __m256 weights[4] = {_mm256_mul_ps(ify, ifx), _mm256_mul_ps(ify, fx), _mm256_mul_ps(fy, ifx), _mm256_mul_ps(fy, fx)};
                // A tap is read only if its own pixel is in the rectangle. At an edge some of the
                // four are missing and add 0. The remaining weights are not scaled up, so the
                // picture's border blends into transparency.
                const __m256i present[4] = {
                    _mm256_and_si256(active, _mm256_and_si256(x0in, y0in)), _mm256_and_si256(active, _mm256_and_si256(x1in, y0in)),
                    _mm256_and_si256(active, _mm256_and_si256(x0in, y1in)), _mm256_and_si256(active, _mm256_and_si256(x1in, y1in))};
                const __m256i rowOffset0 = _mm256_mullo_epi32(y0, stride);
                const __m256i rowOffset1 = _mm256_mullo_epi32(y1, stride);
                const __m256i columnOffset0 = _mm256_slli_epi32(x0, 2);
                const __m256i columnOffset1 = _mm256_slli_epi32(x1, 2);
                const __m256i offsets[4] = {_mm256_add_epi32(rowOffset0, columnOffset0), _mm256_add_epi32(rowOffset0, columnOffset1),
                                            _mm256_add_epi32(rowOffset1, columnOffset0), _mm256_add_epi32(rowOffset1, columnOffset1)};
                __m256i taps[4];
                // When the shared load succeeds, all taps with weight are known to be inside, so
                // the present masks are not needed.
                if (!(Kind == SampledLanes::Scaled && SampledLoadScaledTaps(s, active, x0, y0, fx, fy, taps)))
                {
                    for (int tap = 0; tap < 4; ++tap)
                    {
                        const __m256i index = _mm256_and_si256(offsets[tap], present[tap]);
                        taps[tap] = _mm256_mask_i32gather_epi32(zero, base, index, present[tap], 1);
                    }
                }
                __m256 sums[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
                for (int tap = 0; tap < 4; ++tap)
                {
                    const __m256i pixels = taps[tap];
                    const __m256i byteMask = _mm256_set1_epi32(255);
                    for (int c = 0; c < 4; ++c)
                    {
                        // All four bytes are weighted alike, alpha included, which mixes colours
                        // correctly across transparent edges when the pixels are premultiplied.
                        const __m256 channel = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(pixels, 8 * c), byteMask));
                        sums[c] = _mm256_add_ps(sums[c], _mm256_mul_ps(channel, weights[tap]));
                    }
                }
                // Alpha below 0.5 would round to 0, so the whole pixel is cleared instead of
                // keeping colour without alpha.
                const __m256i visible =
                    _mm256_and_si256(active, _mm256_castps_si256(_mm256_cmp_ps(sums[3], _mm256_set1_ps(0.5f), _CMP_GE_OQ)));
                __m256i packed = zero;
                for (int c = 0; c < 4; ++c)
                {
                    // Adding 0.5 and truncating rounds to nearest, as the sums are never negative.
                    // The cap at 255 keeps a channel from spilling into the next one's byte.
                    __m256i byte = _mm256_cvttps_epi32(_mm256_add_ps(sums[c], _mm256_set1_ps(0.5f)));
                    byte = _mm256_min_epi32(byte, _mm256_set1_epi32(255));
                    packed = _mm256_or_si256(packed, _mm256_slli_epi32(byte, 8 * c));
                }
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(output + i), _mm256_and_si256(packed, visible));
            }
            return n;
        }
    }

    // Blends the 2 x 2 block around a position whose whole numbers are pixel centres. For u = 2.25
    // and v = 5, columns 2 and 3 of row 5 get weights 0.75 and 0.25; bytes 100 and 200 give 125.
    // On false the output is left untouched, so the caller must have set it beforehand.
    bool SampleBilinear(const SamplingSource& s, double u, double v, uint32_t& output) noexcept
    {
        const double fu = std::floor(u);
        const double fv = std::floor(v);
        // Written as a negated test so that NaN fails too. It must come before the integer
        // conversions, which are undefined for values out of range.
        if (!(fu >= -2147483648.0 && fu <= 2147483647.0 && fv >= -2147483648.0 && fv <= 2147483647.0))
            return false;
        const int64_t x0 = int64_t(fu);
        const int64_t y0 = int64_t(fv);
        // Returns early when none of the four taps can be inside. 64-bit coordinates keep the + 1
        // from overflowing.
        if (x0 + 1 < s.left || y0 + 1 < s.top || x0 >= s.right || y0 >= s.bottom)
            return false;
        const float fx = float(u - fu);
        const float fy = float(v - fv);
        const int64_t xs[4] = {x0, x0 + 1, x0, x0 + 1};
        const int64_t ys[4] = {y0, y0, y0 + 1, y0 + 1};
        const float weights[4] = {(1.0f - fy) * (1.0f - fx), (1.0f - fy) * fx, fy * (1.0f - fx), fy * fx};
        float sums[4] = {0, 0, 0, 0};
        for (int tap = 0; tap < 4; ++tap)
        {
            // A missing tap counts as transparent, and skipping it is equal to the zero the wide
            // path adds.
            if (!SampledInside(s, xs[tap], ys[tap]))
                continue;
            const uint32_t p = SampledPixel(s, xs[tap], ys[tap]);
            for (int c = 0; c < 4; ++c)
                sums[c] += float((p >> (8 * c)) & 255) * weights[tap];
        }
        if (!(sums[3] >= 0.5f))
            return false;
        uint32_t packed = 0;
        for (int c = 0; c < 4; ++c)
        {
            const int32_t byte = int32_t(sums[c] + 0.5f);
            packed |= uint32_t(byte < 255 ? byte : 255) << (8 * c);
        }
        output = packed;
        return true;
    }

    // Writes the row in three parts: zeros before the source, copied pixels, zeros after it. With
    // left 0, right 10, startColumn -3 and count 20, outputs 0 to 2 are 0, outputs 3 to 12 take
    // columns 0 to 9, and outputs 13 to 19 are 0.
    void CopyShiftedRow(const SamplingSource& s, int64_t startColumn, int64_t row, int32_t count, uint32_t* output) noexcept
    {
        const int64_t n = count > 0 ? count : 0;
        int64_t lead = s.left - startColumn;
        // Clamped to the row, so a source lying wholly to the right gives a lead of n and only
        // zeros are written.
        lead = lead < 0 ? 0 : (lead > n ? n : lead);
        int64_t end = lead;
        // If the row misses the source, or the source ends before the first output pixel, end
        // stays at lead and the copied part is empty.
        if (row >= s.top && row < s.bottom && s.right - startColumn >= lead)
        {
            end = s.right - startColumn;
            end = end > n ? n : end;
        }
        for (int64_t i = 0; i < lead; ++i)
            output[i] = 0;
        int64_t i = lead;
        // Needs no SampledGatherable check: these are plain loads from a pointer, not gathers with
        // 32-bit offsets.
        if (end > lead && HasWidePixelPaths())
        {
            const uint8_t* in = static_cast<const uint8_t*>(s.pixels) + uint64_t(row) * s.stride + uint64_t(startColumn + lead) * 4;
            i += SampledCopyWide(in, output + lead, end - lead);
        }
        for (; i < end; ++i)
            output[i] = SampledNonEmpty(SampledPixel(s, startColumn + i, row));
        for (int64_t i = end > lead ? end : lead; i < n; ++i)
            output[i] = 0;
    }

    // Walks the source from a start pixel by a fixed step per output pixel. With start (9, 0) and
    // step (0, 1), the outputs read column 9 downwards from row 0. No blending is needed, because
    // each position is exactly one source pixel.
    void SampleQuarterTurnRow(const SamplingSource& s, int64_t startX, int64_t startY, int32_t stepX, int32_t stepY, int32_t count,
                              uint32_t* output) noexcept
    {
        int32_t done = 0;
        // Bounds the start plus the whole walk below 2^30. Together with steps of -1 to 1, this
        // keeps every lane's position within 32 bits; longer walks use the 64-bit loop below.
        const auto small = [count](int64_t start) { return (start < 0 ? -start : start) + int64_t(count) + 8 < (int64_t(1) << 30) - 1; };
        if (count >= 8 && HasWidePixelPaths() && SampledGatherable(s) && small(startX) && small(startY) && stepX >= -1 && stepX <= 1 &&
            stepY >= -1 && stepY <= 1)
            done = SampledQuarterTurnWide(s, int32_t(startX), int32_t(startY), stepX, stepY, count, output);
        for (int32_t i = done; i < count; ++i)
        {
            const int64_t px = startX + int64_t(stepX) * i;
            const int64_t py = startY + int64_t(stepY) * i;
            output[i] = SampledInside(s, px, py) ? SampledNonEmpty(SampledPixel(s, px, py)) : 0;
        }
    }

    // The three row functions that follow check neither the processor nor the source: the caller
    // must have tested HasWidePixelPaths and SampledGatherable. They return the count rounded down
    // to a multiple of 8 and leave the remaining outputs unwritten. This one gives correct pixels
    // for other affine matrices too, since unsuitable blocks fall back to gathers.
    int32_t SampleScaledRow8(const SamplingSource& s, const SamplingTransform& t, int32_t ox, int32_t oy, int32_t x, int32_t y,
                             int32_t count, uint32_t* output) noexcept
    {
        return SampledRow8<SampledLanes::Scaled>(s, t, ox, oy, x, y, count, output);
    }

    int32_t SampleAffineRow8(const SamplingSource& s, const SamplingTransform& t, int32_t ox, int32_t oy, int32_t x, int32_t y,
                             int32_t count, uint32_t* output) noexcept
    {
        return SampledRow8<SampledLanes::Affine>(s, t, ox, oy, x, y, count, output);
    }

    // Lanes whose w is not above 1e-12 come out as 0.
    int32_t SamplePerspectiveRow8(const SamplingSource& s, const SamplingTransform& t, int32_t ox, int32_t oy, int32_t x, int32_t y,
                                  int32_t count, uint32_t* output) noexcept
    {
        return SampledRow8<SampledLanes::Perspective>(s, t, ox, oy, x, y, count, output);
    }

    // The source is flat, so its z is 0 and the entries that multiply z (8 to 11) drop out, as do
    // those that produce z (2, 6 and 14).
    SamplingTransform SamplingTransform::FromMatrix(const browser::Matrix3D& matrix) noexcept
    {
        const double* m = matrix.m;
        return {m[0], m[1], m[3], m[4], m[5], m[7], m[12], m[13], m[15]};
    }

    // Converts the matrix on each call; a caller drawing many rows can convert it once and use the
    // other overload.
    void SampleTransformedRow(const SamplingSource& source, const browser::Matrix3D& transform, int32_t ox, int32_t oy, int32_t x,
                              int32_t y, int32_t count, uint32_t* output) noexcept
    {
        SampleTransformedRow(source, SamplingTransform::FromMatrix(transform), ox, oy, x, y, count, output);
    }

    // The matrix leads from output pixels to source positions, that is, backwards from the
    // direction of drawing. All count outputs are written, with 0 where the source has nothing,
    // and a count of 0 or less writes nothing.
    void SampleTransformedRow(const SamplingSource& s, const SamplingTransform& t, int32_t ox, int32_t oy, int32_t x, int32_t y,
                              int32_t count, uint32_t* output) noexcept
    {
        if (count <= 0)
            return;
        const double x0 = double(x) + 0.5;
        const double yc = double(y) + 0.5;
        const bool affine = t.IsAffine();
        // 1. A whole-pixel shift is a copy.
        if (affine)
        {
            // The source position of the first pixel's centre; uL and vL below give the last
            // one's.
            const double uF = t.m11 * x0 + t.m21 * yc + t.m41 - ox - 0.5;
            const double vF = t.m12 * x0 + t.m22 * yc + t.m42 - oy - 0.5;
            // Rejects NaN and infinite positions and keeps the conversions to int64_t below in
            // range.
            if (std::fabs(uF) < 1e9 && std::fabs(vF) < 1e9)
            {
                const double l = std::floor(uF + 0.5);
                const double nRow = std::floor(vF + 0.5);
                const double xl = double(count - 1) + double(x) + 0.5;
                const double uL = t.m11 * xl + t.m21 * yc + t.m41 - ox - 0.5;
                const double vL = t.m12 * xl + t.m22 * yc + t.m42 - oy - 0.5;
                const double eps = 1.0 / 4096;
                // Positions are linear along the row, so if both ends are within 1/4096 of a pure
                // shift, every pixel between them is too. A scale of 1.0001 from x 0 over 100
                // pixels passes at the start but is about 0.00995 off at the end, so it is not
                // copied.
                if (std::fabs(uF - l) <= eps && std::fabs(uL - (double(count - 1) + l)) <= eps && std::fabs(vF - nRow) <= eps &&
                    std::fabs(vL - nRow) <= eps)
                {
                    CopyShiftedRow(s, int64_t(l), int64_t(nRow), count, output);
                    return;
                }
            }
        }
        // 2. Quarter turns with whole translations.
        const auto unit = [](double a, double b) { return (std::fabs(a) == 1 && b == 0) || (a == 0 && std::fabs(b) == 1); };
        // Each source coordinate must follow exactly one output coordinate, by 1 or -1, which also
        // admits mirrored and half-turned pictures. The comparisons are exact: a matrix with a
        // tiny remainder in place of 0 goes on to the blending paths.
        if (affine && unit(t.m11, t.m21) && unit(t.m12, t.m22) && std::fabs(t.m41) < 1e9 && std::fabs(t.m42) < 1e9 &&
            t.m41 == std::floor(t.m41) && t.m42 == std::floor(t.m42))
        {
            // Half-pixel centres cancel the 0.5, so the result is whole and the conversion exact.
            // With m21 = 1, m12 = -1, m42 = 10, the other terms and offsets 0, and output (0, 4),
            // the start is column 4, row 9, stepping up one row per pixel.
            const double sx = t.m21 * yc + t.m11 * x0 + t.m41 - ox - 0.5;
            const double sy = t.m22 * yc + t.m12 * x0 + t.m42 - oy - 0.5;
            SampleQuarterTurnRow(s, int64_t(sx), int64_t(sy), int32_t(t.m11), int32_t(t.m12), count, output);
            return;
        }
        // 3. Eight lanes at a time where the gathers can address the source.
        int32_t done = 0;
        // The order of the tests matters: perspective is ruled out first. Then m12 == 0 means the
        // whole output row reads from one height in the source, and a step below 1.125 makes it
        // likely that eight taps fit in one load.
        if (HasWidePixelPaths() && SampledGatherable(s))
        {
            if (!affine)
                done = SamplePerspectiveRow8(s, t, ox, oy, x, y, count, output);
            else if (t.m12 == 0 && t.m11 > 0 && t.m11 < 1.125)
                done = SampleScaledRow8(s, t, ox, oy, x, y, count, output);
            else
                done = SampleAffineRow8(s, t, ox, oy, x, y, count, output);
        }
        // 4. The rest pixel by pixel.
        for (int32_t i = done; i < count; ++i)
        {
            // SampleBilinear leaves its output alone when it returns false, and the w test can
            // skip it altogether, so the pixel is cleared first.
            output[i] = 0;
            const double X = double(x) + double(i) + 0.5;
            const double w = X * t.m14 + yc * t.m24 + t.m44;
            // The negated form also skips a NaN w, like the ordered comparison in the wide path.
            if (!(w > 1e-12))
                continue;
            const double u = (t.m21 * yc + t.m11 * X + t.m41) / w - ox - 0.5;
            const double v = (t.m12 * X + t.m22 * yc + t.m42) / w - oy - 0.5;
            SampleBilinear(s, u, v, output[i]);
        }
    }
}
