/*
 * Builds motion-compensated prediction blocks by filtering a reference plane horizontally and then
 * vertically with 8-tap kernels at positions held in 1/1024 of a sample. InterpolateBlock is the
 * entry point: it picks filters, rejects unusable input, and sends scaled blocks to a general
 * routine, unscaled widths divisible by 8 to a wide one, and other widths to a narrow one. The
 * horizontal pass rounds by round0 into a scratch buffer from the context, which the vertical pass
 * reads and rounds by round1. Output is a packed w by h array of 32-bit values, not clipped to the
 * sample range.
 */
#include "vyr/video/av1/Prediction.h"

#include "vyr/video/VectorKernels.h"
#include "vyr/video/av1/Tables.h"
#include "vyr/video/av1/TapPairSums.h"

#include <algorithm>
#include <cstring>
#include <immintrin.h>

namespace vyr::video::av1
{
    namespace interpolation_detail
    {
        // Blocks of 4 or fewer samples use the 4-tap variants.
        uint32_t FilterType(uint32_t type, int32_t size) noexcept
        {
            // The mask keeps the later table index in range whatever the caller passes. Type 3 has
            // no short variant here, so it comes back unchanged even for small sizes.
            type &= 3;
            if (size <= 4)
            {
                if (type == 0 || type == 2)
                    return 4;
                if (type == 1)
                    return 5;
            }
            return type;
        }

        // Rounds to nearest by adding half the divisor before the shift, so n must be at least 1.
        // The shift is arithmetic, which makes ties go upwards for negative sums too: Round2(-6,
        // 2) gives -1 and Round2(6, 2) gives 2.
        int32_t Round2(int32_t x, int32_t n) noexcept { return (x + (1 << (n - 1))) >> n; }

        // The general path: any step, every tap clamped.
        void InterpolateGeneral(const uint16_t* plane, int64_t stride, int32_t lastX, int32_t lastY, int64_t startX,
                                int64_t startY, int32_t xStep, int32_t yStep, int32_t w, int32_t h,
                                const int16_t (*hFilters)[8], const int16_t (*vFilters)[8], int32_t round0,
                                int32_t round1, int32_t* intermediate, int32_t* output) noexcept
        {
            // Rows needed for the worst starting fraction, plus the reach of the vertical taps.
            // With h = 8 and yStep = 2048 this is (14336 + 1023) >> 10 = 14, plus 8, so 22 rows:
            // the last output can start at row 14 and its taps read rows 14 to 21.
            const int32_t intermediateHeight = int32_t(((int64_t(h - 1) * yStep + 1023) >> 10) + 8);
            // Tap 3 lies on the integer position, so the first tap starts three rows higher. The
            // right shift floors, which keeps negative positions consistent with the non-negative
            // fraction used in the vertical pass.
            const int64_t rowBase = (startY >> 10) - 3;
            for (int32_t r = 0; r < intermediateHeight; ++r)
            {
                const uint16_t* row = plane + std::clamp<int64_t>(rowBase + r, 0, lastY) * stride;
                int32_t* out = intermediate + int64_t(r) * w;
                for (int32_t c = 0; c < w; ++c)
                {
                    const int64_t p = startX + int64_t(xStep) * c;
                    // The lower ten bits of p are the fraction, and its top four select one of 16
                    // phases. For p = 1600 the integer column is 1, the fraction is 576 and the
                    // phase is 9.
                    const int16_t* taps = hFilters[(p >> 6) & 15];
                    const int64_t column = (p >> 10) - 3;
                    int32_t s = 0;
                    for (int32_t t = 0; t < 8; ++t)
                        s += taps[t] * row[std::clamp<int64_t>(column + t, 0, lastX)];
                    out[c] = Round2(s, round0);
                }
            }
            for (int32_t r = 0; r < h; ++r)
            {
                // Only the fraction of startY enters here, because the whole part already went
                // into rowBase. Row 0 of the intermediate is therefore the first tap's row for
                // output row 0, and no further offset of 3 is wanted.
                const int64_t p = (startY & 1023) + int64_t(yStep) * r;
                const int16_t* taps = vFilters[(p >> 6) & 15];
                const int32_t* in = intermediate + (p >> 10) * w;
                int32_t* out = output + int64_t(r) * w;
                for (int32_t c = 0; c < w; ++c)
                {
                    int32_t s = 0;
                    for (int32_t t = 0; t < 8; ++t)
                        s += taps[t] * in[int64_t(t) * w + c];
                    out[c] = Round2(s, round1);
                }
            }
        }

        // Unscaled blocks narrower than 8 (or not a multiple of 8).
        void InterpolateUnscaledNarrow(const uint16_t* plane, int64_t stride, int32_t x0, int32_t y0, bool noClamp,
                                       int32_t lastX, int32_t lastY, const int16_t* hTaps, const int16_t* vTaps,
                                       bool hZero, bool vZero, int32_t round0, int32_t round1, int32_t w, int32_t h,
                                       int32_t* intermediate, int32_t* output) noexcept
        {
            // x0 and y0 arrive already moved back by 3, so they name the sample under the first
            // tap rather than the block's corner. Eight taps over h output rows touch h + 7 rows,
            // and all of them are filtered even when vZero is set.
            for (int32_t r = 0; r < h + 7; ++r)
            {
                // Rows are clamped whatever noClamp says, since that flag describes columns only.
                // The clamp is done once per row, so it costs little.
                const uint16_t* row = plane + int64_t(std::clamp(y0 + r, 0, lastY)) * stride;
                int32_t* out = intermediate + r * w;
                for (int32_t c = 0; c < w; ++c)
                {
                    if (noClamp)
                    {
                        const uint16_t* src = row + x0 + c;
                        // At phase 0 the whole weight of 128 sits on tap 3, so a single multiply
                        // gives the same value as the full sum.
                        if (hZero)
                            out[c] = (128 * src[3] + (1 << (round0 - 1))) >> round0;
                        else
                        {
                            int32_t s = 0;
                            for (int32_t t = 0; t < 8; ++t)
                                s += hTaps[t] * src[t];
                            out[c] = Round2(s, round0);
                        }
                    }
                    else
                    {
                        // Near the left or right edge each tap's column is clamped separately,
                        // which repeats the border sample. There is no shortcut for hZero here;
                        // the phase 0 taps go through the ordinary sum.
                        int32_t s = 0;
                        for (int32_t t = 0; t < 8; ++t)
                            s += hTaps[t] * row[std::clamp(x0 + c + t, 0, lastX)];
                        out[c] = Round2(s, round0);
                    }
                }
            }
            for (int32_t r = 0; r < h; ++r)
            {
                const int32_t* in = intermediate + r * w;
                int32_t* out = output + r * w;
                for (int32_t c = 0; c < w; ++c)
                {
                    // The intermediate starts three rows above the block, so the centre sample for
                    // output row r is at row r + 3, hence the offset of 3 * w.
                    if (vZero)
                        out[c] = (128 * in[3 * w + c] + (1 << (round1 - 1))) >> round1;
                    else
                    {
                        int32_t s = 0;
                        for (int32_t t = 0; t < 8; ++t)
                            s += vTaps[t] * in[t * w + c];
                        out[c] = Round2(s, round1);
                    }
                }
            }
        }

        // Needed because the wide path keeps its intermediate in 16 bits. It matches the signed
        // saturation of the vector pack instructions, so scalar and vector rows agree even for an
        // extreme sum.
        int16_t Saturate16(int32_t v) noexcept { return int16_t(std::clamp(v, -32768, 32767)); }

        // The horizontal pass of one row of the wide kernel: w outputs from
        // w + 7 samples at src.
        void WideRowScalar(const uint16_t* src, const int16_t* taps, bool zero, int32_t round0, int32_t w,
                           int16_t* out) noexcept
        {
            // Multiplying by 128 and dividing by 2^round0 is an exact left shift as long as round0
            // is at most 7, so no rounding term is needed. With round0 = 3 a sample of 100 becomes
            // 1600, the same as (12800 + 4) >> 3.
            if (zero)
            {
                for (int32_t c = 0; c < w; ++c)
                    out[c] = int16_t(src[c + 3] << (7 - round0));
                return;
            }
            for (int32_t c = 0; c < w; ++c)
            {
                int32_t s = 0;
                for (int32_t t = 0; t < 8; ++t)
                    s += taps[t] * src[c + t];
                out[c] = Saturate16((s + (1 << (round0 - 1))) >> round0);
            }
        }

        // Produces one output row. With a nonzero phase, in must point at the first tap's row and
        // seven more rows must follow it; with phase 0, in is the centre row itself, because the
        // caller then leaves out the surrounding rows.
        void WideColumnsScalar(const int16_t* in, int32_t w, const int16_t* taps, bool zero, int32_t round1,
                               int32_t* out) noexcept
        {
            for (int32_t c = 0; c < w; ++c)
            {
                if (zero)
                {
                    // Uses in[c] and not the row three further down, unlike the narrow routine. An
                    // intermediate of 1600 with round1 = 7 gives (204800 + 64) >> 7 = 1600.
                    out[c] = (in[c] * 128 + (1 << (round1 - 1))) >> round1;
                    continue;
                }
                int32_t s = 0;
                for (int32_t t = 0; t < 8; ++t)
                    s += taps[t] * in[int64_t(t) * w + c];
                out[c] = (s + (1 << (round1 - 1))) >> round1;
            }
        }

        // Eight outputs of the pairwise multiply-add: taps (t0 t1) (t2 t3)
        // (t4 t5) (t6 t7) against interleaved sample pairs.
        __attribute__((target("avx2"))) __m256i HorizontalEight(const uint16_t* src, __m256i k01, __m256i k23,
                                                                 __m256i k45, __m256i k67) noexcept
        {
            // Sample c + t for outputs c = 0..7: load 8 at offsets 0..7.
            __m256i acc = _mm256_setzero_si256();
            // Each constant repeats one pair of taps in every 32-bit lane, so a multiply-add
            // yields two of the eight products for each output. Adding the four results completes
            // the sums without leaving 32 bits.
            const __m256i pairs[4] = {k01, k23, k45, k67};
            for (int32_t t = 0; t < 4; ++t)
            {
                // The last load starts at src + 7 and ends at src + 14, so exactly the 15 samples
                // that eight outputs need are read. The multiply treats samples as signed 16-bit
                // values, so they must stay below 32768.
                __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * t));
                __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * t + 1));
                // (a0 b0) (a1 b1) ... as 32-bit lanes: sample c + 2t, c + 2t + 1.
                __m256i interleaved = _mm256_set_m128i(_mm_unpackhi_epi16(a, b), _mm_unpacklo_epi16(a, b));
                acc = _mm256_add_epi32(acc, _mm256_madd_epi16(interleaved, pairs[t]));
            }
            return acc;
        }

        // Vector form of WideRowScalar with the same results. It stores whole groups of 8, so w
        // must be a multiple of 8 or the last store runs into the next row of the intermediate.
        __attribute__((target("avx2"))) void WideRowVector(const uint16_t* src, const int16_t* taps, bool zero,
                                                           int32_t round0, int32_t w, int16_t* out) noexcept
        {
            if (zero)
            {
                const __m128i shift = _mm_cvtsi32_si128(7 - round0);
                for (int32_t c = 0; c < w; c += 8)
                {
                    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + c + 3));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c), _mm_sll_epi16(s, shift));
                }
                return;
            }
            __m256i k[4];
#pragma GCC unroll 4
            // The even tap goes in the low half of each lane and the odd tap in the high half,
            // matching the sample order after the unpack. Going through uint16_t stops a negative
            // low tap from spreading its sign over the high one: -6 and 126 pack to 0x007EFFFA.
            for (int32_t t = 0; t < 4; ++t)
                k[t] = _mm256_set1_epi32(int32_t(uint16_t(taps[2 * t])) | (int32_t(uint16_t(taps[2 * t + 1])) << 16));
            const __m256i k01 = k[0], k23 = k[1], k45 = k[2], k67 = k[3];
            const __m256i rounding = _mm256_set1_epi32(1 << (round0 - 1));
            const __m128i shift = _mm_cvtsi32_si128(round0);
            int32_t c = 0;
            for (; c + 16 <= w; c += 16)
            {
                // Sixteen outputs from 256-bit loads: the low unpack pairs the
                // samples of outputs 0-3 and 8-11, the high one 4-7 and 12-15,
                // so the signed pack leaves them in order.
                __m256i lo = _mm256_setzero_si256();
                __m256i hi = _mm256_setzero_si256();
                for (int32_t t = 0; t < 4; ++t)
                {
                    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + c + 2 * t));
                    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + c + 2 * t + 1));
                    lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), k[t]));
                    hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), k[t]));
                }
                lo = _mm256_sra_epi32(_mm256_add_epi32(lo, rounding), shift);
                hi = _mm256_sra_epi32(_mm256_add_epi32(hi, rounding), shift);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + c), _mm256_packs_epi32(lo, hi));
            }
            // For widths divisible by 8 at most one group of eight is left. HorizontalEight
            // returns its lanes already in column order, so packing its two halves is enough.
            if (c < w)
            {
                __m256i lo = _mm256_sra_epi32(_mm256_add_epi32(HorizontalEight(src + c, k01, k23, k45, k67), rounding),
                                              shift);
                __m128i packed = _mm_packs_epi32(_mm256_castsi256_si128(lo), _mm256_extracti128_si256(lo, 1));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c), packed);
            }
        }

        // The horizontal pass for samples of at most 8 bits. Every filter's
        // taps are even, and half of them against such samples sum to
        // between -7140 and 23460, so 16-bit lanes hold the halved sum
        // exactly and the rounding shift is one less: the same values as
        // WideRowVector at twice the outputs per multiply.
        __attribute__((target("avx2"))) void WideRowNarrowVector(const uint16_t* src, const int16_t* taps,
                                                                 int32_t round0, int32_t w, int16_t* out) noexcept
        {
            __m256i k[8];
#pragma GCC unroll 8
            // Halving loses nothing because the taps are even, negative ones included. Partial
            // sums may wrap in 16 bits without harm, since addition is modular and the complete
            // sum fits.
            for (int32_t t = 0; t < 8; ++t)
                k[t] = _mm256_set1_epi16(int16_t(taps[t] / 2));
            // Rounding term and shift are both halved along with the taps, so round0 must be at
            // least 2. For a full sum of 100 and round0 = 3, (100 + 4) >> 3 and (50 + 2) >> 2 both
            // give 13.
            const __m256i rounding = _mm256_set1_epi16(int16_t(1 << (round0 - 2)));
            const __m128i shift = _mm_cvtsi32_si128(round0 - 1);
            int32_t c = 0;
            for (; c + 16 <= w; c += 16)
            {
                __m256i sum = _mm256_mullo_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + c)), k[0]);
#pragma GCC unroll 7
                for (int32_t t = 1; t < 8; ++t)
                    sum = _mm256_add_epi16(
                        sum, _mm256_mullo_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + c + t)), k[t]));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + c),
                                    _mm256_sra_epi16(_mm256_add_epi16(sum, rounding), shift));
            }
            // The remaining eight outputs use the low halves of the same constants. Loading only
            // 128 bits keeps the reads within the w + 7 samples the source is sure to hold.
            if (c < w)
            {
                __m128i sum = _mm_mullo_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + c)),
                                              _mm256_castsi256_si128(k[0]));
#pragma GCC unroll 7
                for (int32_t t = 1; t < 8; ++t)
                    sum = _mm_add_epi16(sum, _mm_mullo_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + c + t)),
                                                             _mm256_castsi256_si128(k[t])));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c),
                                 _mm_sra_epi16(_mm_add_epi16(sum, _mm256_castsi256_si128(rounding)), shift));
            }
        }

        // Two rows 8 wide of the same, one in each 128-bit half.
        __attribute__((target("avx2"))) void WideRowPairNarrowVector(const uint16_t* first, const uint16_t* second,
                                                                     const int16_t* taps, int32_t round0,
                                                                     int16_t* out) noexcept
        {
            // All the arithmetic stays within its 16-bit lane, so the two rows cannot mix and no
            // reordering is needed. The single store writes 16 values: first goes to out[0..7] and
            // second to out[8..15], which are neighbouring rows of an intermediate 8 wide.
            __m256i sum = _mm256_setzero_si256();
#pragma GCC unroll 8
            for (int32_t t = 0; t < 8; ++t)
            {
                const __m256i rows = _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(second + t)),
                                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + t)));
                sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(rows, _mm256_set1_epi16(int16_t(taps[t] / 2))));
            }
            const __m256i rounding = _mm256_set1_epi16(int16_t(1 << (round0 - 2)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                                _mm256_sra_epi16(_mm256_add_epi16(sum, rounding), _mm_cvtsi32_si128(round0 - 1)));
        }

        // Vector form of WideColumnsScalar for one output row, with the same rule for what in
        // points at. Like the row version it works in groups of 8 and needs w to be a multiple of
        // 8.
        __attribute__((target("avx2"))) void WideColumnsVector(const int16_t* in, int32_t w, const int16_t* taps,
                                                               bool zero, int32_t round1, int32_t* out) noexcept
        {
            const __m256i rounding = _mm256_set1_epi32(1 << (round1 - 1));
            const __m128i shift = _mm_cvtsi32_si128(round1);
            if (zero)
            {
                for (int32_t c = 0; c < w; c += 8)
                {
                    // The intermediate can be negative, so it is sign-extended before the shift by
                    // 7 that stands for the multiply by 128. Doing that shift in 16 bits would
                    // overflow for values of 256 and above.
                    __m256i v = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + c)));
                    v = _mm256_sra_epi32(_mm256_add_epi32(_mm256_slli_epi32(v, 7), rounding), shift);
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + c), v);
                }
                return;
            }
            __m256i k[4];
#pragma GCC unroll 4
            // Same tap packing as in WideRowVector, but here the two members of a pair meet
            // samples from neighbouring rows instead of neighbouring columns.
            for (int32_t t = 0; t < 4; ++t)
                k[t] = _mm256_set1_epi32(int32_t(uint16_t(taps[2 * t])) | (int32_t(uint16_t(taps[2 * t + 1])) << 16));
            int32_t c = 0;
            for (; c + 16 <= w; c += 16)
            {
                // As the horizontal pass: the unpacks give columns 0-3 and
                // 8-11 (low) and 4-7 and 12-15 (high); the halves are put back
                // in order when stored.
                __m256i lo = _mm256_setzero_si256();
                __m256i hi = _mm256_setzero_si256();
                for (int32_t t = 0; t < 4; ++t)
                {
                    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + int64_t(2 * t) * w + c));
                    const __m256i b =
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + int64_t(2 * t + 1) * w + c));
                    lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), k[t]));
                    hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), k[t]));
                }
                lo = _mm256_sra_epi32(_mm256_add_epi32(lo, rounding), shift);
                hi = _mm256_sra_epi32(_mm256_add_epi32(hi, rounding), shift);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + c), _mm256_permute2x128_si256(lo, hi, 0x20));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + c + 8), _mm256_permute2x128_si256(lo, hi, 0x31));
            }
            // Takes what the 16-wide loop leaves, which is the whole row when w is 8. Placing the
            // low and high unpacks in the two halves puts the columns in order at once, so no
            // permute follows.
            for (; c < w; c += 8)
            {
                __m256i acc = _mm256_setzero_si256();
                for (int32_t t = 0; t < 4; ++t)
                {
                    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + int64_t(2 * t) * w + c));
                    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + int64_t(2 * t + 1) * w + c));
                    __m256i interleaved = _mm256_set_m128i(_mm_unpackhi_epi16(a, b), _mm_unpacklo_epi16(a, b));
                    acc = _mm256_add_epi32(acc, _mm256_madd_epi16(interleaved, k[t]));
                }
                acc = _mm256_sra_epi32(_mm256_add_epi32(acc, rounding), shift);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + c), acc);
            }
        }

        // Blocks 8 wide, two rows per step with one in each half of the
        // 256-bit lanes: even[t] and odd[t] hold the samples that taps 2t
        // and 2t + 1 meet, so the unpacks pair them for both rows. Answers
        // the rounded sums of columns 0-3 (low) and 4-7 (high), the first
        // row in the low halves.
        __attribute__((target("avx2"), always_inline)) inline void RowPairSums(const __m256i even[4],
                                                                              const __m256i odd[4],
                                                                              const int16_t* taps, int32_t round,
                                                                              __m256i& low, __m256i& high) noexcept
        {
            __m256i k[4];
#pragma GCC unroll 4
            for (int32_t t = 0; t < 4; ++t)
                k[t] = _mm256_set1_epi32(int32_t(uint16_t(taps[2 * t])) | (int32_t(uint16_t(taps[2 * t + 1])) << 16));
            TapPairSums(even, odd, k, k, round, low, high);
        }

        // The horizontal pass of two rows 8 wide; the pack leaves each half
        // one row in order.
        __attribute__((target("avx2"))) void WideRowPairVector(const uint16_t* first, const uint16_t* second,
                                                               const int16_t* taps, int32_t round0,
                                                               int16_t* out) noexcept
        {
            // even and odd are filled from both rows before any multiplying. The function writes
            // 16 values, so out must have room for two rows of 8.
            __m256i even[4];
            __m256i odd[4];
            RowPairInputs(first, second, even, odd);
            __m256i low, high;
            RowPairSums(even, odd, taps, round0, low, high);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_packs_epi32(low, high));
        }

        // Output rows r and r + 1 of a block 8 wide from in (row r of the
        // intermediate): each 256-bit load holds two of its rows.
        __attribute__((target("avx2"))) void WideColumnsPairVector(const int16_t* in, const int16_t* taps,
                                                                   int32_t round1, int32_t* out) noexcept
        {
            __m256i even[4];
            __m256i odd[4];
#pragma GCC unroll 4
            for (int32_t t = 0; t < 4; ++t)
            {
                // Output r + 1 needs every row one further down than output r, and with rows 8
                // wide that is just the upper half of the same load. even[t] holds rows 2t and 2t
                // + 1, odd[t] holds rows 2t + 1 and 2t + 2. The last load reaches row 8, so nine
                // intermediate rows must exist from in onwards.
                even[t] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 16 * t));
                odd[t] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 16 * t + 8));
            }
            __m256i low, high;
            RowPairSums(even, odd, taps, round1, low, high);
            // The sums come grouped by column range with one row in each half. These permutes
            // regroup them by row, so out[0..7] is the first row and out[8..15] the second.
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(low, high, 0x20));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8), _mm256_permute2x128_si256(low, high, 0x31));
        }
    }

    // Handles unscaled blocks whose width is a multiple of 8 and at most 128. x0 and y0 name the
    // sample under the first tap, three left of and three above the block. The intermediate must
    // hold (h + 7) * w values, or h * w when the vertical phase is zero. noClamp promises that
    // columns x0 to x0 + w + 6 are inside the picture; rows are always clamped here.
    void InterpolateUnscaledWide(const uint16_t* plane, int64_t stride, int32_t x0, int32_t y0, bool noClamp,
                                 int32_t lastX, int32_t lastY, const int16_t* horizontalTaps,
                                 const int16_t* verticalTaps, bool horizontalPhaseZero, bool verticalPhaseZero,
                                 int32_t round0, int32_t round1, int32_t w, int32_t h, bool eightBit,
                                 int16_t* intermediate, int32_t* output) noexcept
    {
        using namespace interpolation_detail;
        // Every call to an AVX2 helper below depends on this flag. Those helpers carry their own
        // target attribute, so they must not be reached on a processor without the instructions.
        const bool vector = VectorKernelsEnabled();
        // The 16-bit horizontal pass needs round0 of at least 2 to keep its rounding.
        const bool narrow = vector && eightBit && round0 >= 2;
        // With a vertical phase of 0 only the h rows the centre tap reads.
        const int32_t rows = verticalPhaseZero ? h : h + 7;
        // Skipping three rows makes intermediate row r the centre row of output r. Both column
        // routines rely on this when their zero flag is set.
        const int32_t firstRow = verticalPhaseZero ? y0 + 3 : y0;
        // One row of w + 7 samples with clamped columns, plus room for the
        // vector loads' last lane.
        uint16_t copy[128 + 16];
        // One sample more than the w + 7 the taps need. For the widest block this is 136, which
        // fits the 144 entries; for w = 8 it is 16, exactly the size of each buffer in copies.
        const int32_t copied = std::min(w + 8, 128 + 16);
        // Where the block's reference row r starts, clamped to the picture's rows.
        const auto rowStart = [&](int32_t row) {
            return plane + int64_t(std::clamp(firstRow + row, 0, lastY)) * stride;
        };
        // Row r's samples from column x0, read in place or clamped into `into`.
        const auto source = [&](int32_t row, uint16_t* into) -> const uint16_t* {
            const uint16_t* at = rowStart(row);
            if (noClamp)
                return at + x0;
            // Clamping while copying repeats the border sample in the buffer, so the row filters
            // can use plain consecutive loads and need no edge handling of their own.
            for (int32_t c = 0; c < copied; ++c)
                into[c] = at[std::clamp(x0 + c, 0, lastX)];
            return into;
        };
        // The rows are far apart in the reference: asking for all of them
        // first lets their cache misses overlap.
        if (noClamp)
            for (int32_t row = 0; row < rows; ++row)
            {
                const char* at = reinterpret_cast<const char*>(rowStart(row) + x0);
                // Samples are two bytes, so 2 * (w + 7) is the row's length in bytes, walked in
                // steps of a 64-byte cache line.
                for (int32_t k = 0; k < 2 * (w + 7); k += 64)
                    _mm_prefetch(at + k, _MM_HINT_T0);
                // A row rarely starts on a line boundary, so its tail may lie in a line the loop
                // did not touch. With w = 8 the row is 30 bytes; starting at offset 50 of a line
                // it ends in the next one, which only this request covers.
                _mm_prefetch(at + 2 * (w + 7) - 1, _MM_HINT_T0);
            }
        int32_t r = 0;
        if (vector && w == 8)
        {
            // Both rows of a pair are in use at the same time, so each needs its own buffer when
            // columns are clamped.
            uint16_t copies[2][16];
            if (!horizontalPhaseZero && narrow)
                for (; r + 2 <= rows; r += 2)
                    WideRowPairNarrowVector(source(r, copies[0]), source(r + 1, copies[1]), horizontalTaps, round0,
                                            intermediate + int64_t(r) * 8);
            else if (!horizontalPhaseZero)
                for (; r + 2 <= rows; r += 2)
                    WideRowPairVector(source(r, copies[0]), source(r + 1, copies[1]), horizontalTaps, round0,
                                      intermediate + int64_t(r) * 8);
        }
        // Continues from wherever the pair loops stopped. An 8x8 block with both phases nonzero
        // has 15 rows: seven pairs, then one row here. Blocks of other widths, and those with a
        // zero horizontal phase, start from row 0.
        for (; r < rows; ++r)
        {
            const uint16_t* src = source(r, copy);
            int16_t* out = intermediate + int64_t(r) * w;
            // The 16-bit filter has no phase 0 shortcut, so that case goes to WideRowVector, which
            // then only shifts. The choice changes speed and not the values stored.
            if (narrow && !horizontalPhaseZero)
                WideRowNarrowVector(src, horizontalTaps, round0, w, out);
            else if (vector)
                WideRowVector(src, horizontalTaps, horizontalPhaseZero, round0, w, out);
            else
                WideRowScalar(src, horizontalTaps, horizontalPhaseZero, round0, w, out);
        }
        // The vertical pass starts over at row 0, and only after the horizontal pass has filled
        // every row it will read.
        r = 0;
        // At the last pair r is at most h - 2, so the ninth row read is at most h + 6, the last
        // one filled. An odd h leaves one row for the loop below.
        if (vector && w == 8 && !verticalPhaseZero)
            for (; r + 2 <= h; r += 2)
                WideColumnsPairVector(intermediate + int64_t(r) * 8, verticalTaps, round1, output + int64_t(r) * 8);
        for (; r < h; ++r)
        {
            const int16_t* in = intermediate + int64_t(r) * w;
            if (vector)
                WideColumnsVector(in, w, verticalTaps, verticalPhaseZero, round1, output + int64_t(r) * w);
            else
                WideColumnsScalar(in, w, verticalTaps, verticalPhaseZero, round1, output + int64_t(r) * w);
        }
    }

    // Predicts one block of a plane, with startX and startY in 1/1024 of a sample of that plane.
    // It uses the context's intermediate buffers as scratch space, so two calls sharing a context
    // must not run at the same time. On input it cannot use, it fills the block with zeros and
    // reports no error.
    void InterpolateBlock(TileReconstructor& context, uint32_t plane, const ReferenceView& reference, int64_t startX,
                          int64_t startY, int32_t xStep, int32_t yStep, int32_t w, int32_t h,
                          const BlockInfo& candidate, int32_t* output) noexcept
    {
        using namespace interpolation_detail;
        const int32_t subX = plane ? context.subsamplingX : 0;
        const int32_t subY = plane ? context.subsamplingY : 0;
        // Adding the subsampling bit before the shift rounds odd sizes up. A width of 101 with
        // subX = 1 gives 51 chroma columns, so the last index is 50.
        const int32_t lastX = int32_t((int64_t(reference.RefUpscaledWidth) + subX) >> subX) - 1;
        const int32_t lastY = int32_t((int64_t(reference.RefFrameHeight) + subY) >> subY) - 1;
        const uint16_t* source = reference.planes[plane];
        const int64_t stride = reference.stride[plane];
        // Entry 1 of interp_filter is the horizontal filter and entry 0 the vertical one. Each is
        // adjusted by its own dimension, so an 8x4 block may use an 8-tap filter across and a
        // 4-tap one down.
        const uint32_t hType = FilterType(candidate.interp_filter[1], w);
        const uint32_t vType = FilterType(candidate.interp_filter[0], h);
        const int16_t(*hFilters)[8] = tables::Subpel_Filters[hType];
        const int16_t(*vFilters)[8] = tables::Subpel_Filters[vType];
        const int32_t round0 = context.InterRound0;
        const int32_t round1 = context.InterRound1;
        // An empty plane would give the later clamps an upper bound below their lower one, which
        // std::clamp does not allow. The limit of 128 is what the fixed row buffer and the
        // intermediates depend on.
        if (source == nullptr || lastX < 0 || lastY < 0 || w <= 0 || h <= 0 || w > 128 || h > 128)
        {
            // A negative dimension counts as 0, so the fill length cannot go negative.
            std::fill(output, output + int64_t(std::max(w, 0)) * std::max(h, 0), 0);
            return;
        }
        if (xStep != 1024 || yStep != 1024)
        {
            // Steps come from references at most twice the frame's size;
            // anything larger would overrun the intermediate.
            const int64_t rows = ((int64_t(h - 1) * yStep + 1023) >> 10) + 8;
            // A negative vertical step would make the second pass index rows before the start of
            // the intermediate, so negative steps are refused together with oversized ones.
            if (yStep < 0 || xStep < 0 || rows * w > 34816)
            {
                std::fill(output, output + int64_t(w) * h, 0);
                return;
            }
            InterpolateGeneral(source, stride, lastX, lastY, startX, startY, xStep, yStep, w, h, hFilters, vFilters,
                               round0, round1, context.intermediate.get(), output);
            return;
        }
        const int64_t x0 = startX >> 10;
        const int64_t y0 = startY >> 10;
        // With a step of 1024 the fraction is the same for every output, so one phase per
        // direction serves the whole block. The masks also work for negative positions: startX =
        // -64 gives x0 = -1 and phase 15.
        const int32_t hPhase = int32_t((startX >> 6) & 15);
        const int32_t vPhase = int32_t((startY >> 6) & 15);
        // Positions far outside the picture behave as clamped ones; keep
        // them in 32 bits without changing which samples the taps read.
        const int32_t x0c = int32_t(std::clamp<int64_t>(x0, -64 - int64_t(w), int64_t(lastX) + 64));
        // At the lower bound even the last tap of the last row is still above the picture, and at
        // the upper bound the first tap is already below it, so the taps keep reading the same
        // border row.
        const int32_t y0c = int32_t(std::clamp<int64_t>(y0, -64 - int64_t(h), int64_t(lastY) + 64));
        // The taps reach from three columns left of the block to four right of its last column,
        // which is x0c + w + 3. With w = 8 and x0c = 3 they read columns 0 to 14, so lastX must be
        // at least 14.
        const bool noClamp = x0c - 3 >= 0 && x0c + w + 3 <= lastX;
        // The wide routine stores groups of eight and keeps a 16-bit intermediate, while the
        // narrow one works value by value in the 32-bit buffer. Both take the position under the
        // first tap, hence the subtraction of 3.
        if (w % 8 == 0)
            InterpolateUnscaledWide(source, stride, x0c - 3, y0c - 3, noClamp, lastX, lastY, hFilters[hPhase],
                                    vFilters[vPhase], hPhase == 0, vPhase == 0, round0, round1, w, h,
                                    context.BitDepth == 8, context.intermediate16.get(), output);
        else
            InterpolateUnscaledNarrow(source, stride, x0c - 3, y0c - 3, noClamp, lastX, lastY, hFilters[hPhase],
                                      vFilters[vPhase], hPhase == 0, vPhase == 0, round0, round1, w, h,
                                      context.intermediate.get(), output);
    }
}
