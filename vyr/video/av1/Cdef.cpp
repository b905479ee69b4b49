/*
 * Smooths decoded 8x8 luma blocks, and the chroma that belongs to them, along the strongest edge
 * direction found in each block. CdefRange copies a band of rows from source to destination, then
 * hands each 8x8 block to CdefBlock, which finds the direction in luma, settles the strengths and
 * calls CdefFilterBlock per plane. That builds the taps and picks a kernel for blocks well inside
 * the frame or one for blocks at its border. Samples are read from source and written to
 * destination only, so no block sees another's filtered output; the copy must come first, because
 * blocks left unfiltered keep it. Vector and scalar forms of the kernels and of the direction
 * search are chosen at run time.
 */
#include "vyr/video/av1/Cdef.h"

#include "vyr/video/VectorKernels.h"
#include "vyr/video/av1/FilterFrame.h"
#include "vyr/video/av1/Tables.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vyr::video::av1
{
    namespace
    {
        // Zero and negative values give 0, since __builtin_clz is undefined for 0. For 5 it is 31
        // - 29 = 2.
        int32_t CdefFloorLog2(int32_t v) noexcept { return v > 0 ? 31 - __builtin_clz(uint32_t(v)) : 0; }

        // Lets small differences through whole and fades large ones out, so that real edges are
        // not blurred. With threshold 4 and shift 1, a difference of 3 stays 3 (4 - 1 leaves room
        // for it), 6 shrinks to 4 - 3 = 1, and 8 or more gives 0; the sign is put back at the end.
        int32_t CdefConstrain(int32_t diff, int32_t threshold, int32_t shift) noexcept
        {
            if (!threshold)
                return 0;
            const int32_t magnitude = std::abs(diff);
            const int32_t v = std::min(magnitude, std::max(0, threshold - (magnitude >> shift)));
            return diff < 0 ? -v : v;
        }

        // Padded tells whether source may hold CdefUnavailable markers. This form defines the
        // arithmetic that CdefKernelLanes repeats in 16-bit lanes, so a change to one needs the
        // same change in the other.
        template <bool Padded>
        void CdefKernelScalar(const uint16_t* source, int64_t sourceStride, uint16_t* destination,
                              int64_t destinationStride, int32_t width, int32_t height, const CdefTaps& taps) noexcept
        {
            for (int32_t i = 0; i < height; ++i)
                for (int32_t j = 0; j < width; ++j)
                {
                    const uint16_t* at = source + i * sourceStride + j;
                    const int32_t x = at[0];
                    int32_t sum = 0;
                    int32_t maximum = x;
                    int32_t minimum = x;
                    // Taps 0 and 1 lie along the main direction, 2 to 5 along the two secondary
                    // ones, near then far in each pair. This is the order in which CdefFilterBlock
                    // fills offsets, and why the weight of a secondary tap depends only on the
                    // parity of t.
                    for (int32_t t = 0; t < 6; ++t)
                    {
                        const bool primary = t < 2;
                        const int32_t strength = primary ? taps.primary : taps.secondary;
                        const int32_t shift = primary ? taps.primaryShift : taps.secondaryShift;
                        const int32_t weight = taps.weights[primary ? t : 2 + ((t - 2) & 1)];
                        // Each offset is used forwards and backwards, so six taps read twelve
                        // neighbours.
                        for (int64_t sign : {int64_t(1), int64_t(-1)})
                        {
                            const int32_t p = at[sign * taps.offsets[t]];
                            sum += weight * CdefConstrain(p - x, strength, shift);
                            // The marker must not raise the upper bound. The minimum below takes
                            // it untested, which relies on the marker being larger than the
                            // samples, and the sum relies on CdefConstrain reducing so large a
                            // difference to 0.
                            if (!Padded || p != CdefUnavailable)
                                maximum = std::max(maximum, p);
                            minimum = std::min(minimum, p);
                        }
                    }
                    // Divides by 16, rounding to nearest with halves away from zero: a sum of 8
                    // gives 16 >> 4 = 1, and -8 gives -1 >> 4 = -1. Without the extra 1 for
                    // negative sums, -8 would give 0 and the filter would lean upwards.
                    const int32_t value = x + ((8 + sum - (sum < 0 ? 1 : 0)) >> 4);
                    // The result never leaves the range of the samples looked at. Taps of zero
                    // strength count towards that range too.
                    destination[i * destinationStride + j] = uint16_t(std::clamp(value, minimum, maximum));
                }
        }

#pragma GCC push_options
#pragma GCC target("avx2")
        // Sixteen samples per step in 16-bit lanes: two rows of 8, or four
        // rows of 4.
        template <bool Padded>
        void CdefKernelLanes(const uint16_t* source, int64_t sourceStride, uint16_t* destination,
                             int64_t destinationStride, int32_t width, int32_t height, const CdefTaps& taps) noexcept
        {
            // Any width other than 8 is handled as 4. Whole steps are written, so the height must
            // be a multiple of rowsPerStep; the 4 or 8 rows of a block satisfy this for both
            // widths.
            const int32_t rowsPerStep = width == 8 ? 2 : 4;
            auto load = [sourceStride, width](const uint16_t* p) {
                if (width == 8)
                    return _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + sourceStride)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
                // Each load takes exactly four samples, so nothing to the right of the narrow
                // block is touched.
                const __m128i low =
                    _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + sourceStride)));
                const __m128i high =
                    _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 2 * sourceStride)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 3 * sourceStride)));
                return _mm256_set_m128i(high, low);
            };
            const __m256i marker = _mm256_set1_epi16(int16_t(CdefUnavailable));
            const __m256i zero = _mm256_setzero_si256();
            const __m256i primaryStrength = _mm256_set1_epi16(int16_t(taps.primary));
            const __m256i secondaryStrength = _mm256_set1_epi16(int16_t(taps.secondary));
            // The shift intrinsics take one count for all lanes from the low half of an SSE
            // register, hence the separate form of the two shifts.
            const __m128i primaryShift = _mm_cvtsi32_si128(taps.primaryShift);
            const __m128i secondaryShift = _mm_cvtsi32_si128(taps.secondaryShift);
            for (int32_t i = 0; i < height; i += rowsPerStep)
            {
                const uint16_t* at = source + i * sourceStride;
                const __m256i x = load(at);
                __m256i sum = zero;
                __m256i maximum = x;
                __m256i minimum = x;
                for (int32_t t = 0; t < 6; ++t)
                {
                    const bool primary = t < 2;
                    const int32_t strength = primary ? taps.primary : taps.secondary;
                    const __m256i weight = _mm256_set1_epi16(int16_t(taps.weights[primary ? t : 2 + ((t - 2) & 1)]));
                    for (int32_t side = 0; side < 2; ++side)
                    {
                        const __m256i p = load(at + (side ? -taps.offsets[t] : taps.offsets[t]));
                        // Only the sum is skipped at zero strength, where every term would be 0.
                        // The neighbours must still reach the maximum and minimum below to match
                        // the scalar form.
                        if (strength)
                        {
                            const __m256i d = _mm256_sub_epi16(p, x);
                            const __m256i magnitude = _mm256_abs_epi16(d);
                            const __m256i reduced =
                                _mm256_srl_epi16(magnitude, primary ? primaryShift : secondaryShift);
                            const __m256i room = _mm256_max_epi16(
                                zero, _mm256_sub_epi16(primary ? primaryStrength : secondaryStrength, reduced));
                            // Gives the limited magnitude the sign of d, and 0 where d is 0.
                            const __m256i c = _mm256_sign_epi16(_mm256_min_epi16(magnitude, room), d);
                            sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(weight, c));
                        }
                        // A marker lane is replaced by x, which is already part of the maximum and
                        // so leaves it unchanged.
                        maximum = _mm256_max_epi16(
                            maximum, Padded ? _mm256_blendv_epi8(p, x, _mm256_cmpeq_epi16(p, marker)) : p);
                        minimum = _mm256_min_epi16(minimum, p);
                    }
                }
                // Lanes with a negative sum hold -1 here, so adding the mask is the subtraction of
                // 1 in the scalar rounding.
                const __m256i negative = _mm256_cmpgt_epi16(zero, sum);
                const __m256i rounded =
                    _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(8)), negative), 4);
                const __m256i value =
                    _mm256_min_epi16(_mm256_max_epi16(_mm256_add_epi16(x, rounded), minimum), maximum);
                uint16_t* out = destination + i * destinationStride;
                const __m128i low = _mm256_castsi256_si128(value);
                const __m128i high = _mm256_extracti128_si256(value, 1);
                if (width == 8)
                {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), low);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + destinationStride), high);
                }
                else
                {
                    // Each 128-bit half holds two rows of four; the unpack brings the upper row
                    // down to where the 8-byte store takes it.
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), low);
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + destinationStride), _mm_unpackhi_epi64(low, low));
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * destinationStride), high);
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * destinationStride),
                                     _mm_unpackhi_epi64(high, high));
                }
            }
        }
#pragma GCC pop_options

        // Positions beyond the bottom or right edge, and units without a block record, count as
        // skipped, so they never cause filtering by themselves. row and col must not be negative,
        // as only the upper bounds are tested.
        bool CdefSkipped(const CdefFrame& frame, int32_t row, int32_t col) noexcept
        {
            if (row >= frame.MiRows || col >= frame.MiCols)
                return true;
            const BlockInfo* block = frame.blocks[int64_t(row) * frame.MiCols + col];
            return !block || block->skip;
        }

        // Adds up the block along the lines of eight directions and scores each direction by the
        // squared line sums, weighted by line length. Lines that follow an edge hold similar
        // samples, so their sums stay large and the best direction has the highest cost. The
        // results are added to cost, which must arrive zeroed.
        void CdefDirectionScalar(const uint16_t* samples, int64_t stride, int32_t shift, int64_t* cost) noexcept
        {
            int64_t partial[8][15] = {};
            for (int32_t i = 0; i < 8; ++i)
                for (int32_t j = 0; j < 8; ++j)
                {
                    // Brings each sample to 8 bits and centres it on 0, so a 10-bit 600 with shift
                    // 2 becomes 150 - 128 = 22.
                    const int64_t x = (samples[i * stride + j] >> shift) - 128;
                    // The second index is the line a sample falls on. Directions 0 and 4 are the
                    // diagonals with 15 lines, 2 the rows, 6 the columns, and the odd ones slopes
                    // of two to one with 11 lines; the constants 3 and 7 keep the index from going
                    // negative.
                    partial[0][i + j] += x;
                    partial[1][i + j / 2] += x;
                    partial[2][i] += x;
                    partial[3][3 + i - j / 2] += x;
                    partial[4][7 + i - j] += x;
                    partial[5][3 - i / 2 + j] += x;
                    partial[6][j] += x;
                    partial[7][i / 2 + j] += x;
                }
            const uint16_t* divisor = tables::Div_Table;
            for (int32_t i = 0; i < 8; ++i)
            {
                cost[2] += partial[2][i] * partial[2][i];
                cost[6] += partial[6][i] * partial[6][i];
            }
            cost[2] *= divisor[8];
            cost[6] *= divisor[8];
            for (int32_t i = 0; i < 7; ++i)
            {
                cost[0] += (partial[0][i] * partial[0][i] + partial[0][14 - i] * partial[0][14 - i]) * divisor[i + 1];
                cost[4] += (partial[4][i] * partial[4][i] + partial[4][14 - i] * partial[4][14 - i]) * divisor[i + 1];
            }
            cost[0] += partial[0][7] * partial[0][7] * divisor[8];
            cost[4] += partial[4][7] * partial[4][7] * divisor[8];
            for (int32_t i = 1; i < 8; i += 2)
            {
                for (int32_t j = 0; j < 5; ++j)
                    cost[i] += partial[i][3 + j] * partial[i][3 + j];
                // Scales only the five full lines gathered so far, so it has to come before the
                // shorter lines are added with their own divisors.
                cost[i] *= divisor[8];
                for (int32_t j = 0; j < 3; ++j)
                    cost[i] +=
                        (partial[i][j] * partial[i][j] + partial[i][10 - j] * partial[i][10 - j]) * divisor[2 * j + 2];
            }
        }

        // The divisors of the cost of each partial-sum position: the
        // diagonal directions over 15 positions, the odd ones over 11.
        struct CdefDirectionWeights
        {
            // Sixteen entries match the 16 lanes of a sum pair. Entry 15 here, and entries 11 to
            // 15 of odd, stay 0 because no line falls there.
            int32_t diagonal[16];
            int32_t odd[16];
        };

        const CdefDirectionWeights& CdefWeights() noexcept
        {
            // Built on the first call and shared afterwards; the language makes the initialisation
            // of a local static safe between threads.
            static const CdefDirectionWeights weights = [] {
                CdefDirectionWeights w{};
                const uint16_t* divisor = tables::Div_Table;
                for (int32_t k = 0; k < 15; ++k)
                    w.diagonal[k] = divisor[std::min(k, 14 - k) + 1];
                for (int32_t k = 0; k < 11; ++k)
                    w.odd[k] = k >= 3 && k <= 7 ? divisor[8] : divisor[2 * std::min(k, 10 - k) + 2];
                return w;
            }();
            return weights;
        }

#pragma GCC push_options
#pragma GCC target("sse4.1")
        // v moved up by `lanes` 16-bit lanes into the 16-lane sum (lo, hi).
        // Inlined into unrolled loops, so that each call is one shift pair.
        __attribute__((always_inline)) inline void CdefAddShifted(int32_t lanes, __m128i v, __m128i& lo,
                                                                  __m128i& hi) noexcept
        {
            switch (lanes)
            {
            case 0:
                lo = _mm_add_epi16(lo, v);
                break;
            case 1:
                lo = _mm_add_epi16(lo, _mm_slli_si128(v, 2));
                hi = _mm_add_epi16(hi, _mm_srli_si128(v, 14));
                break;
            case 2:
                lo = _mm_add_epi16(lo, _mm_slli_si128(v, 4));
                hi = _mm_add_epi16(hi, _mm_srli_si128(v, 12));
                break;
            case 3:
                lo = _mm_add_epi16(lo, _mm_slli_si128(v, 6));
                hi = _mm_add_epi16(hi, _mm_srli_si128(v, 10));
                break;
            case 4:
                lo = _mm_add_epi16(lo, _mm_slli_si128(v, 8));
                hi = _mm_add_epi16(hi, _mm_srli_si128(v, 8));
                break;
            case 5:
                lo = _mm_add_epi16(lo, _mm_slli_si128(v, 10));
                hi = _mm_add_epi16(hi, _mm_srli_si128(v, 6));
                break;
            case 6:
                lo = _mm_add_epi16(lo, _mm_slli_si128(v, 12));
                hi = _mm_add_epi16(hi, _mm_srli_si128(v, 4));
                break;
            default:
                lo = _mm_add_epi16(lo, _mm_slli_si128(v, 14));
                hi = _mm_add_epi16(hi, _mm_srli_si128(v, 2));
                break;
            }
        }

        // The sum of the squares of eight 16-bit values times their weights.
        __m128i CdefWeightedSquares(__m128i v, const int32_t* weights) noexcept
        {
            // A line sum can reach 8 * 128 = 1024 in magnitude and its square 2^20, so the lanes
            // are widened to 32 bits before multiplying.
            const __m128i low = _mm_cvtepi16_epi32(v);
            const __m128i high = _mm_cvtepi16_epi32(_mm_srli_si128(v, 8));
            const __m128i a =
                _mm_mullo_epi32(_mm_mullo_epi32(low, low), _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights)));
            const __m128i b = _mm_mullo_epi32(_mm_mullo_epi32(high, high),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 4)));
            return _mm_add_epi32(a, b);
        }

        int64_t CdefHorizontalSum(__m128i v) noexcept
        {
            // Folds the upper two lanes onto the lower two, then the second onto the first,
            // leaving the total in lane 0.
            v = _mm_add_epi32(v, _mm_srli_si128(v, 8));
            v = _mm_add_epi32(v, _mm_srli_si128(v, 4));
            return _mm_cvtsi128_si32(v);
        }

        // The eight costs with the partial sums in 16-bit lanes, exact for
        // samples within the bit depth; false (nothing done) for others.
        bool CdefDirectionVector(const uint16_t* samples, int64_t stride, int32_t shift, int64_t* cost) noexcept
        {
            const __m128i count = _mm_cvtsi32_si128(shift);
            const __m128i bias = _mm_set1_epi16(128);
            // Reverses the order of the eight lanes while keeping the two bytes of each together.
            const __m128i reverse = _mm_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
            const __m128i zero = _mm_setzero_si128();
            __m128i rows[8], reversed[8];
            __m128i largest = zero;
            for (int32_t i = 0; i < 8; ++i)
            {
                const __m128i v =
                    _mm_srl_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i * stride)), count);
                largest = _mm_max_epu16(largest, v);
                rows[i] = _mm_sub_epi16(v, bias);
                reversed[i] = _mm_shuffle_epi8(rows[i], reverse);
            }
            const __m128i limit = _mm_set1_epi16(255);
            // min(largest, 255) equals largest only if every shifted sample fits in 8 bits, the
            // range for which the 16-bit sums are exact. The early return comes before cost is
            // written, so the zeros the scalar form needs are still there.
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_min_epu16(largest, limit), largest)) != 0xffff)
                return false;
            __m128i p0lo = zero, p0hi = zero, p1lo = zero, p1hi = zero, p3lo = zero, p3hi = zero;
            __m128i p4lo = zero, p4hi = zero, p5lo = zero, p5hi = zero, p7lo = zero, p7hi = zero;
            __m128i columns = zero;
#pragma GCC unroll 8
            // Row i is moved up by i lanes, which puts sample j on line i + j. The reversed row
            // puts it on line i + 7 - j, the index of direction 4. Adding neighbours in pairs
            // first gives i + j / 2 for direction 1 and, from the reversed row, 3 + i - j / 2 for
            // direction 3.
            for (int32_t i = 0; i < 8; ++i)
            {
                CdefAddShifted(i, rows[i], p0lo, p0hi);
                CdefAddShifted(i, reversed[i], p4lo, p4hi);
                CdefAddShifted(i, _mm_hadd_epi16(rows[i], zero), p1lo, p1hi);
                CdefAddShifted(i, _mm_hadd_epi16(reversed[i], zero), p3lo, p3hi);
                columns = _mm_add_epi16(columns, rows[i]);
            }
#pragma GCC unroll 4
            // Directions 5 and 7 use i / 2, so rows 2m and 2m + 1 fall on the same lines and can
            // be added before they are moved.
            for (int32_t m = 0; m < 4; ++m)
            {
                const __m128i pair = _mm_add_epi16(rows[2 * m], rows[2 * m + 1]);
                CdefAddShifted(3 - m, pair, p5lo, p5hi);
                CdefAddShifted(m, pair, p7lo, p7hi);
            }
            // Three rounds of pairwise adding reduce each row to one lane, with the rows in order.
            const __m128i rowSums =
                _mm_hadd_epi16(_mm_hadd_epi16(_mm_hadd_epi16(rows[0], rows[1]), _mm_hadd_epi16(rows[2], rows[3])),
                               _mm_hadd_epi16(_mm_hadd_epi16(rows[4], rows[5]), _mm_hadd_epi16(rows[6], rows[7])));
            const CdefDirectionWeights& w = CdefWeights();
            // Rows and columns always hold eight samples, so all their lines share one weight.
            int32_t straight[8];
            for (int32_t k = 0; k < 8; ++k)
                straight[k] = tables::Div_Table[8];
            cost[0] = CdefHorizontalSum(
                _mm_add_epi32(CdefWeightedSquares(p0lo, w.diagonal), CdefWeightedSquares(p0hi, w.diagonal + 8)));
            cost[4] = CdefHorizontalSum(
                _mm_add_epi32(CdefWeightedSquares(p4lo, w.diagonal), CdefWeightedSquares(p4hi, w.diagonal + 8)));
            cost[1] = CdefHorizontalSum(
                _mm_add_epi32(CdefWeightedSquares(p1lo, w.odd), CdefWeightedSquares(p1hi, w.odd + 8)));
            cost[3] = CdefHorizontalSum(
                _mm_add_epi32(CdefWeightedSquares(p3lo, w.odd), CdefWeightedSquares(p3hi, w.odd + 8)));
            cost[5] = CdefHorizontalSum(
                _mm_add_epi32(CdefWeightedSquares(p5lo, w.odd), CdefWeightedSquares(p5hi, w.odd + 8)));
            cost[7] = CdefHorizontalSum(
                _mm_add_epi32(CdefWeightedSquares(p7lo, w.odd), CdefWeightedSquares(p7hi, w.odd + 8)));
            cost[2] = CdefHorizontalSum(CdefWeightedSquares(rowSums, straight));
            cost[6] = CdefHorizontalSum(CdefWeightedSquares(columns, straight));
            return true;
        }
#pragma GCC pop_options
    } // namespace

    // Takes the filter's settings from the headers and caps them. The caps keep the casts to
    // uint8_t lossless and bound the strengths that the kernels later put in 16-bit lanes, even if
    // a header holds larger numbers.
    CdefFrame MakeCdefFrame(const SequenceHeader& sequence, const FrameHeader& header) noexcept
    {
        CdefFrame frame;
        SetFilterFrameFormat(frame, sequence, header);
        frame.CdefDamping = int32_t(std::min(header.CdefDamping, 6u));
        for (int i = 0; i < 8; ++i)
        {
            frame.cdef_y_pri_strength[i] = uint8_t(std::min(header.cdef_y_pri_strength[i], 15u));
            frame.cdef_y_sec_strength[i] = uint8_t(std::min(header.cdef_y_sec_strength[i], 4u));
            frame.cdef_uv_pri_strength[i] = uint8_t(std::min(header.cdef_uv_pri_strength[i], 15u));
            frame.cdef_uv_sec_strength[i] = uint8_t(std::min(header.cdef_uv_sec_strength[i], 4u));
        }
        return frame;
    }

    // For blocks whose taps all stay within the available area: source is read directly on every
    // side, with no marker test. The caller has to make sure of the margin.
    void CdefKernelInterior(const uint16_t* source, int64_t sourceStride, uint16_t* destination,
                            int64_t destinationStride, int32_t width, int32_t height, const CdefTaps& taps) noexcept
    {
        if (VectorKernelsEnabled())
            CdefKernelLanes<false>(source, sourceStride, destination, destinationStride, width, height, taps);
        else
            CdefKernelScalar<false>(source, sourceStride, destination, destinationStride, width, height, taps);
    }

    // For the bordered copy CdefFilterBlock makes at the frame's edges, where marked samples must
    // not widen the clamp range.
    void CdefKernelPadded(const uint16_t* source, int64_t sourceStride, uint16_t* destination,
                          int64_t destinationStride, int32_t width, int32_t height, const CdefTaps& taps) noexcept
    {
        if (VectorKernelsEnabled())
            CdefKernelLanes<true>(source, sourceStride, destination, destinationStride, width, height, taps);
        else
            CdefKernelScalar<true>(source, sourceStride, destination, destinationStride, width, height, taps);
    }

    // Returns the direction of highest cost and how clearly it wins. samples must give 8 full rows
    // of 8; shift is the bit depth minus 8.
    CdefDirection CdefFindDirection(const uint16_t* samples, int64_t stride, int32_t shift) noexcept
    {
        int64_t cost[8] = {};
        // The vector form declines samples above the bit depth, and then the scalar form does the
        // work with cost still zeroed.
        if (!VectorKernelsEnabled() || !CdefDirectionVector(samples, stride, shift, cost))
            CdefDirectionScalar(samples, stride, shift, cost);
        int64_t best = 0;
        int32_t direction = 0;
        for (int32_t i = 0; i < 8; ++i)
            if (cost[i] > best)
            {
                best = cost[i];
                direction = i;
            }
        // Four steps away is the perpendicular direction: for 6 it is 10 & 7 = 2. The gap is never
        // negative, as best is the largest cost, and it is near 0 for flat or directionless
        // blocks.
        return {direction, int32_t((best - cost[(direction + 4) & 7]) >> 10)};
    }

    // Filters one block of one plane. row and col are in 4x4 luma units for every plane, while
    // primary, secondary and damping are already scaled to the bit depth. On each early return the
    // destination keeps what it held, which is the copy made by CdefRange.
    void CdefFilterBlock(const CdefFrame& frame, const SamplePlanes& source, const SamplePlanes& destination,
                         uint32_t plane, int32_t row, int32_t col, int32_t primary, int32_t secondary, int32_t damping,
                         int32_t direction) noexcept
    {
        if (primary == 0 && secondary == 0)
            return;
        if (!source.samples[plane] || !destination.samples[plane])
            return;
        const int32_t subX = plane == 0 ? 0 : frame.subsampling_x;
        const int32_t subY = plane == 0 ? 0 : frame.subsampling_y;
        // With both axes subsampled, the 8x8 luma block at row 2, col 6 is the 4x4 chroma block at
        // x 12, y 4.
        const int32_t w = 8 >> subX;
        const int32_t h = 8 >> subY;
        const int32_t x0 = (col * 4) >> subX;
        const int32_t y0 = (row * 4) >> subY;
        // The frame's 4x4 area in this plane, never beyond the buffers.
        const int32_t availableWidth =
            std::min({(frame.MiCols * 4) >> subX, source.width[plane], destination.width[plane]});
        const int32_t availableHeight =
            std::min({(frame.MiRows * 4) >> subY, source.height[plane], destination.height[plane]});
        // A block that does not fit whole is left alone, as the kernels write only full blocks.
        if (x0 + w > availableWidth || y0 + h > availableHeight)
            return;

        const int32_t coeffShift = frame.BitDepth - 8;
        // The parity is that of the strength before scaling to the bit depth: at 10 bits, 12 >> 2
        // = 3 is odd and selects row 1 of the tap tables.
        const int32_t strengthParity = (primary >> coeffShift) & 1;
        CdefTaps taps;
        taps.primary = primary;
        taps.secondary = secondary;
        // The stronger the filter, the smaller the shift and the faster the fade. Strength 4 with
        // damping 5 gives shift 5 - 2 = 3, so a difference of 32 adds nothing: 4 - (32 >> 3) = 0.
        // A strength of 0 keeps shift 0 and its taps add nothing.
        taps.primaryShift = primary ? std::max(0, damping - CdefFloorLog2(primary)) : 0;
        taps.secondaryShift = secondary ? std::max(0, damping - CdefFloorLog2(secondary)) : 0;
        taps.weights[0] = tables::Cdef_Pri_Taps[strengthParity][0];
        taps.weights[1] = tables::Cdef_Pri_Taps[strengthParity][1];
        taps.weights[2] = tables::Cdef_Sec_Taps[strengthParity][0];
        taps.weights[3] = tables::Cdef_Sec_Taps[strengthParity][1];
        // Main direction first, then the two at 45 degrees to it. The mask wraps negative numbers
        // as well: direction 1 gives 1, 7 and 3.
        const int32_t directions[3] = {direction & 7, (direction - 2) & 7, (direction + 2) & 7};

        const int64_t destinationStride = destination.stride[plane];
        uint16_t* out = destination.samples[plane] + int64_t(y0) * destinationStride + x0;
        // Taps reach at most two samples away, so a block with that margin on all sides is
        // filtered straight from source and saves the copy below.
        if (x0 >= 2 && y0 >= 2 && x0 + w + 2 <= availableWidth && y0 + h + 2 <= availableHeight)
        {
            const int64_t stride = source.stride[plane];
            // The tables hold row and column steps, turned here into one offset for the stride of
            // the buffer the kernel will read.
            for (int32_t d = 0; d < 3; ++d)
                for (int32_t k = 0; k < 2; ++k)
                    taps.offsets[2 * d + k] = tables::Cdef_Directions[directions[d]][k][0] * stride +
                                              tables::Cdef_Directions[directions[d]][k][1];
            CdefKernelInterior(source.samples[plane] + int64_t(y0) * stride + x0, stride, out, destinationStride, w, h,
                               taps);
            return;
        }
        // Two samples of margin on each side, unavailable ones marked.
        constexpr int64_t PaddedStride = 12;
        // Room for an 8x8 block and its margins. Smaller blocks fill only the first w + 4 columns
        // and h + 4 rows, and the kernel reads no others.
        uint16_t padded[12 * 12];
        for (int32_t i = 0; i < h + 4; ++i)
            for (int32_t j = 0; j < w + 4; ++j)
            {
                const int32_t y = y0 - 2 + i;
                const int32_t x = x0 - 2 + j;
                const bool available = y >= 0 && x >= 0 && y < availableHeight && x < availableWidth;
                // Only the limits of the frame area make a sample unavailable; neighbours in other
                // blocks are used even where those blocks are skipped.
                padded[i * PaddedStride + j] =
                    available ? source.samples[plane][int64_t(y) * source.stride[plane] + x] : CdefUnavailable;
            }
        // Computed again because the copy has its own stride; offsets made for the source plane
        // would point outside it.
        for (int32_t d = 0; d < 3; ++d)
            for (int32_t k = 0; k < 2; ++k)
                taps.offsets[2 * d + k] = tables::Cdef_Directions[directions[d]][k][0] * PaddedStride +
                                          tables::Cdef_Directions[directions[d]][k][1];
        // Two rows down and two samples in is the block's own first sample, which leaves the
        // margin readable on every side.
        CdefKernelPadded(padded + 2 * PaddedStride + 2, PaddedStride, out, destinationStride, w, h, taps);
    }

    // Filters the 8x8 luma block at row, col and its chroma with the strengths of set index. An
    // index outside 0 to 7, such as -1, means no filtering.
    void CdefBlock(const CdefFrame& frame, const SamplePlanes& source, const SamplePlanes& destination, int32_t row,
                   int32_t col, int32_t index) noexcept
    {
        if (index < 0 || index > 7 || !frame.blocks)
            return;
        // One unit that is not skipped is enough to filter all four.
        if (CdefSkipped(frame, row, col) && CdefSkipped(frame, row + 1, col) && CdefSkipped(frame, row, col + 1) &&
            CdefSkipped(frame, row + 1, col + 1))
            return;
        const int32_t coeffShift = frame.BitDepth - 8;
        // The default has variance 0, so if no search is made the luma primary strength ends up as
        // 0 below.
        CdefDirection found{0, 0};
        const bool chroma = frame.NumPlanes > 1;
        // The direction matters only to a primary strength, so the search is left out when luma
        // and chroma have none. It reads a full 8x8 block, hence the size test, and chroma reuses
        // the luma result.
        if ((frame.cdef_y_pri_strength[index] || (chroma && frame.cdef_uv_pri_strength[index])) && source.samples[0] &&
            (row + 2) * 4 <= source.height[0] && (col + 2) * 4 <= source.width[0])
            found = CdefFindDirection(source.samples[0] + int64_t(row) * 4 * source.stride[0] + col * 4,
                                      source.stride[0], coeffShift);

        int32_t primary = frame.cdef_y_pri_strength[index] << coeffShift;
        const int32_t secondary = frame.cdef_y_sec_strength[index] << coeffShift;
        // Decided from the strength before the variance adjustment. If that brings primary down to
        // 0, the secondary taps still follow the direction found.
        const int32_t direction = primary ? found.direction : 0;
        const int32_t varianceStrength = (found.variance >> 6) ? std::min(CdefFloorLog2(found.variance >> 6), 12) : 0;
        // Weakens the luma primary strength where the direction is unclear. Variance 640 gives 640
        // >> 6 = 10 and a logarithm of 3, so strength 8 becomes (8 * 7 + 8) >> 4 = 4; the cap of
        // 12 makes the factor 16 / 16, the full strength.
        primary = found.variance ? (primary * (4 + varianceStrength) + 8) >> 4 : 0;
        CdefFilterBlock(frame, source, destination, 0, row, col, primary, secondary, frame.CdefDamping + coeffShift,
                        direction);
        if (!chroma)
            return;
        // Chroma strengths are used as they are, without the variance adjustment.
        const int32_t uvPrimary = frame.cdef_uv_pri_strength[index] << coeffShift;
        const int32_t uvSecondary = frame.cdef_uv_sec_strength[index] << coeffShift;
        // Subsampling on one axis only changes the slope an edge has in the chroma plane, so the
        // luma direction is mapped through a table.
        const int32_t uvDirection =
            uvPrimary ? tables::Cdef_Uv_Dir[frame.subsampling_x & 1][frame.subsampling_y & 1][found.direction] : 0;
        const int32_t damping = frame.CdefDamping + coeffShift - 1;
        CdefFilterBlock(frame, source, destination, 1, row, col, uvPrimary, uvSecondary, damping, uvDirection);
        CdefFilterBlock(frame, source, destination, 2, row, col, uvPrimary, uvSecondary, damping, uvDirection);
    }

    // Produces the rows first to end - 1, counted in 4x4 luma units. Where ranges meet at even
    // rows, each writes only its own rows, and as source is just read they can then run in any
    // order. source and destination must be separate buffers.
    void CdefRange(const CdefFrame& frame, const SamplePlanes& source, const SamplePlanes& destination, int32_t first,
                   int32_t end) noexcept
    {
        first = std::max(first, 0);
        end = std::min(end, frame.MiRows);
        if (first >= end)
            return;
        for (int32_t plane = 0; plane < std::clamp(frame.NumPlanes, 0, 3); ++plane)
        {
            if (!source.samples[plane] || !destination.samples[plane])
                continue;
            const int32_t subX = plane == 0 ? 0 : frame.subsampling_x;
            const int32_t subY = plane == 0 ? 0 : frame.subsampling_y;
            const int32_t top = std::min((first * 4) >> subY, source.height[plane]);
            const int32_t bottom = std::min({(end * 4) >> subY, source.height[plane], destination.height[plane]});
            const int32_t width = std::min({(frame.MiCols * 4) >> subX, source.width[plane], destination.width[plane]});
            // Every row is copied, filtered or not. The byte count is held at 0 or more, since a
            // negative width cast to size_t would become huge.
            for (int32_t y = top; y < bottom; ++y)
                std::memcpy(destination.samples[plane] + int64_t(y) * destination.stride[plane],
                            source.samples[plane] + int64_t(y) * source.stride[plane],
                            size_t(std::max(width, 0)) * sizeof(uint16_t));
        }
        // Without an index map the result is the plain copy.
        if (!frame.cdefIndex)
            return;
        // Blocks start on even rows, so an odd first is rounded up; the block above it belongs to
        // the range that holds its top row.
        for (int32_t row = first + (first & 1); row < end; row += 2)
            for (int32_t col = 0; col < frame.MiCols; col += 2)
            {
                // One index serves 16x16 units, a 64x64 luma area: row 18, col 34 reads entry 1,
                // 2. The cast makes a stored 0xFF into -1, which CdefBlock takes as no filtering.
                const int8_t index = int8_t(frame.cdefIndex[int64_t(row >> 4) * frame.cdefIndexStride + (col >> 4)]);
                CdefBlock(frame, source, destination, row, col, index);
            }
    }
} // namespace vyr::video::av1
