/*
 * Fits affine motion models to a block's motion samples and predicts 8x8 units through such
 * models. EstimateLocalWarp solves for the six model values and ends in SetupShear, which splits
 * the matrix into a horizontal and a vertical shear and rejects models too strong for the filter
 * table. WarpBlock maps the centre of one unit through the model to a whole position and a
 * fraction. It then filters 15 rows horizontally and those results vertically, through
 * WarpBlock8x8Wide for full units and the scalar passes for cut ones. Model values and filter
 * positions carry 16 fraction bits, so 65536 stands for one. The AVX2 and scalar passes must stay
 * equal to the bit, since which one runs depends on the machine and the unit's size.
 */
#include "vyr/video/av1/Prediction.h"

#include "vyr/video/VectorKernels.h"
#include "vyr/video/av1/Tables.h"
#include "vyr/video/av1/TapPairSums.h"

#include <algorithm>
#include <iterator>
#include <cstdlib>
#include <immintrin.h>

namespace vyr::video::av1
{
    namespace warp_detail
    {
        // Rounds halves away from zero, the same for both signs: -6 with n = 2 gives -((6 + 2) >>
        // 2) = -2, where a plain add and shift would give -1. The test for 0 avoids a shift by -1.
        int64_t Round2Signed64(int64_t x, int32_t n) noexcept
        {
            if (n == 0)
                return x;
            const int64_t half = int64_t(1) << (n - 1);
            return x >= 0 ? (x + half) >> n : -((-x + half) >> n);
        }

        // The same rounding for the least squares products, which can outgrow 64 bits once
        // multiplied by the divisor factor. Here n does reach 0, when EstimateLocalWarp limits its
        // shift.
        __int128 Round2Signed128(__int128 x, int32_t n) noexcept
        {
            if (n == 0)
                return x;
            const __int128 half = __int128(1) << (n - 1);
            return x >= 0 ? (x + half) >> n : -((-x + half) >> n);
        }

        // v must not be 0, for which the count of leading zeros is undefined. Both users of
        // ResolveDivisor return early on a zero divisor.
        int32_t FloorLog2(uint64_t v) noexcept { return 63 - __builtin_clzll(v); }

        // The resolve divisor process: factor and shift that divide by d.
        void ResolveDivisor(int64_t d, int32_t& shift, int32_t& factor) noexcept
        {
            // Replaces x / d by x * factor >> shift. The highest set bit n gives the scale, and
            // the bits below it, brought to 8 bits, pick the table entry. For d = 65536, n is 16,
            // f is 0 and shift is 30; for d = 3, n is 1, e is 1, f is 128 and shift is 15.
            const uint64_t magnitude = uint64_t(d < 0 ? -d : d);
            const int32_t n = FloorLog2(magnitude);
            const uint64_t e = magnitude - (uint64_t(1) << n);
            uint64_t f;
            // Rounding can carry f up to 256: d = 1023 has n = 9 and e = 511, and (511 + 1) >> 1
            // is 256. The table therefore needs 257 entries.
            if (n > 8)
                f = (e + (uint64_t(1) << (n - 9))) >> (n - 8);
            else
                f = e << (8 - n);
            shift = n + 14;
            // The sign travels in the factor, so the shift always applies to a positive power of
            // two.
            factor = d < 0 ? -int32_t(tables::Div_Lut[f]) : int32_t(tables::Div_Lut[f]);
        }

        int32_t Clamp16(int64_t v) noexcept { return int32_t(std::clamp<int64_t>(v, -32768, 32767)); }

        // Rounds halves upwards, also for negative x, unlike Round2Signed64. n must be at least 1.
        int32_t Round2(int32_t x, int32_t n) noexcept { return (x + (1 << (n - 1))) >> n; }

        // The horizontal filter of a unit: 15 rows of 8, Round2 by round0.
        void WarpHorizontalScalar(const uint16_t* plane, int64_t stride, int32_t lastX, int32_t lastY, int32_t ix4,
                                  int32_t sx4, int32_t iy4, const Shear& shear, int32_t round0,
                                  int32_t intermediate[15][8]) noexcept
        {
            // Eight output rows under an eight-tap vertical filter need 8 + 7 = 15 rows. Entry r
            // of the intermediate comes from source row iy4 + r - 7.
            for (int32_t i1 = -7; i1 < 8; ++i1)
            {
                // Rows and columns beyond the picture repeat its edge samples, so a position may
                // lie anywhere without reading outside the plane.
                const uint16_t* row = plane + int64_t(std::clamp(iy4 + i1, 0, lastY)) * stride;
                for (int32_t i2 = -4; i2 < 4; ++i2)
                {
                    // Each column and row moves the filter position by its own step, which is what
                    // makes the shear. Rounding away 10 of the 16 fraction bits leaves 1/64 sample
                    // steps, and the 64 added makes room for positions down to -1. With sx4 =
                    // 32768 and no shear the entry is 32 + 64 = 96.
                    const int32_t sx = sx4 + shear.alpha * i2 + shear.beta * i1;
                    const int8_t* taps = tables::Warped_Filters[Round2(sx, 10) + 64];
                    int32_t s = 0;
                    for (int32_t i3 = 0; i3 < 8; ++i3)
                        s += taps[i3] * row[std::clamp(ix4 + i2 - 3 + i3, 0, lastX)];
                    intermediate[i1 + 7][i2 + 4] = Round2(s, round0);
                }
            }
        }

        // The taps of eight filters as the pairwise multiply-add takes them:
        // lane l of vector p holds taps 2p and 2p + 1 of filter l.
        __attribute__((target("avx2"), always_inline)) inline void WarpTapPairs(const int8_t* const filters[8], __m256i pairs[4]) noexcept
        {
            __m128i f[8];
            for (int32_t l = 0; l < 8; ++l)
                f[l] = _mm_cvtepi8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(filters[l])));
            // Filters l and l + 4 in the two halves, then a 4x4 transpose of
            // 32-bit tap pairs in each half.
            const __m256i r0 = _mm256_set_m128i(f[4], f[0]);
            const __m256i r1 = _mm256_set_m128i(f[5], f[1]);
            const __m256i r2 = _mm256_set_m128i(f[6], f[2]);
            const __m256i r3 = _mm256_set_m128i(f[7], f[3]);
            // After the 32-bit unpacks, low01 holds pair 0 of filters 0 and 1 and then pair 1 of
            // both, in each half with filters 4 and 5 in the upper one. The 64-bit unpacks then
            // join the same pair of four filters.
            const __m256i low01 = _mm256_unpacklo_epi32(r0, r1);
            const __m256i low23 = _mm256_unpacklo_epi32(r2, r3);
            const __m256i high01 = _mm256_unpackhi_epi32(r0, r1);
            const __m256i high23 = _mm256_unpackhi_epi32(r2, r3);
            pairs[0] = _mm256_unpacklo_epi64(low01, low23);
            pairs[1] = _mm256_unpackhi_epi64(low01, low23);
            pairs[2] = _mm256_unpacklo_epi64(high01, high23);
            pairs[3] = _mm256_unpackhi_epi64(high01, high23);
        }

        // Taps 2p and 2p + 1 of one filter, as the pair in every 32-bit lane.
        __attribute__((target("avx2"), always_inline)) inline __m256i WarpSameTapPair(const int8_t* filter,
                                                                                      int32_t p) noexcept
        {
            // The casts to uint16_t stop a negative first tap from spreading its sign bits over
            // the second: taps -1 and 3 must give 0x0003FFFF.
            return _mm256_set1_epi32(int32_t(uint16_t(int16_t(filter[2 * p]))) |
                                     (int32_t(uint16_t(int16_t(filter[2 * p + 1]))) << 16));
        }

        const int8_t* WarpFilter(int32_t position) noexcept { return tables::Warped_Filters[Round2(position, 10) + 64]; }

        // The tap pairs of two rows of eight columns at once, for the
        // unpacks of 256-bit loads that hold one row in each half: `low`
        // for columns 0-3, `high` for columns 4-7, the first row's taps in
        // the low halves. `position(row, column)` is the filter position of
        // a column; rows that share their filters (the row step is 0) are
        // gathered once by the caller, and a column step of 0 takes one
        // filter per row.
        struct WarpRowPairTaps
        {
            __m256i low[4];
            __m256i high[4];
        };

        template <typename Position>
        __attribute__((target("avx2"), always_inline)) inline void WarpGatherRowPair(int32_t columnStep,
                                                                                     int32_t firstRow,
                                                                                     int32_t secondRow,
                                                                                     Position position,
                                                                                     WarpRowPairTaps& taps) noexcept
        {
            // Without a column step one filter serves all eight columns of a row, so the transpose
            // is skipped and both column groups share the same vectors.
            if (columnStep == 0)
            {
                const int8_t* first = WarpFilter(position(firstRow, 0));
                const int8_t* second = WarpFilter(position(secondRow, 0));
                for (int32_t p = 0; p < 4; ++p)
                {
                    taps.low[p] = _mm256_permute2x128_si256(WarpSameTapPair(first, p), WarpSameTapPair(second, p), 0x20);
                    taps.high[p] = taps.low[p];
                }
                return;
            }
            const int8_t* filters[8];
            __m256i first[4];
            __m256i second[4];
            for (int32_t l = 0; l < 8; ++l)
                filters[l] = WarpFilter(position(firstRow, l));
            WarpTapPairs(filters, first);
            // Equal rows occur when the caller gathers once for all rows, and for the unpaired
            // last row of the horizontal pass; the second transpose is then saved.
            if (secondRow != firstRow)
            {
                for (int32_t l = 0; l < 8; ++l)
                    filters[l] = WarpFilter(position(secondRow, l));
                WarpTapPairs(filters, second);
            }
            else
                for (int32_t p = 0; p < 4; ++p)
                    second[p] = first[p];
            for (int32_t p = 0; p < 4; ++p)
            {
                // Selector 0x20 joins the lower halves, columns 0-3 of both rows, and 0x31 the
                // upper halves, columns 4-7. This turns "one row per vector" into "one row per
                // half", as the sample unpacks deliver them.
                taps.low[p] = _mm256_permute2x128_si256(first[p], second[p], 0x20);
                taps.high[p] = _mm256_permute2x128_si256(first[p], second[p], 0x31);
            }
        }

        // The warp filters widened to 16-bit taps once, so that a row's
        // filter is one plain load for the multiply-add.
        struct WideWarpFilters
        {
            // The aligned loads in WarpRowPairByColumns rely on this alignment: each filter is
            // exactly 16 bytes, so every row starts on a 16-byte boundary.
            alignas(16) int16_t taps[std::size(tables::Warped_Filters)][8];
            WideWarpFilters() noexcept
            {
                for (size_t f = 0; f < std::size(taps); ++f)
                    for (size_t t = 0; t < 8; ++t)
                        taps[f][t] = tables::Warped_Filters[f][t];
            }
        };
        // Filled by its constructor during program start and only read afterwards. Warping from a
        // static initialiser of another source file could meet it before it is filled.
        const WideWarpFilters g_wideWarpFilters;

        // Two rows of eight columns whose filters all differ (both shear
        // steps non-zero): each column's filter meets its own eight samples in
        // one multiply-add, one row in each half, and two rounds of pairwise
        // adds leave the sums of columns 0-3 and 4-7 in order. The tap-pair
        // layout of the other cases would cost sixteen filter transposes per
        // pair of rows here.
        template <typename Position>
        __attribute__((target("avx2"), always_inline)) inline __m256i WarpRowPairByColumns(const uint16_t* first,
                                                                                          const uint16_t* second,
                                                                                          int32_t firstRow,
                                                                                          int32_t secondRow,
                                                                                          Position position,
                                                                                          int32_t round) noexcept
        {
            __m256i products[8];
#pragma GCC unroll 8
            for (int32_t l = 0; l < 8; ++l)
            {
                // Same table index as in the scalar pass; the two must change together.
                const int16_t* a = g_wideWarpFilters.taps[Round2(position(firstRow, l), 10) + 64];
                const int16_t* b = g_wideWarpFilters.taps[Round2(position(secondRow, l), 10) + 64];
                const __m256i taps =
                    _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(a))),
                                            _mm_load_si128(reinterpret_cast<const __m128i*>(b)), 1);
                // Column l starts at sample l, so the last load ends at sample 14 of each row. The
                // multiply-add takes samples as signed 16-bit values, so they have to stay below
                // 32768.
                const __m256i samples = _mm256_inserti128_si256(
                    _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first + l))),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + l)), 1);
                products[l] = _mm256_madd_epi16(samples, taps);
            }
            // The horizontal adds never cross the middle of the register, which keeps the first
            // row in the lower half and the second in the upper.
            const __m256i low = _mm256_hadd_epi32(_mm256_hadd_epi32(products[0], products[1]),
                                                  _mm256_hadd_epi32(products[2], products[3]));
            const __m256i high = _mm256_hadd_epi32(_mm256_hadd_epi32(products[4], products[5]),
                                                   _mm256_hadd_epi32(products[6], products[7]));
            const __m256i rounding = _mm256_set1_epi32(1 << (round - 1));
            const __m128i shift = _mm_cvtsi32_si128(round);
            // Packing also works per half, so each half ends up with columns 0-7 of its row in
            // order.
            return _mm256_packs_epi32(_mm256_sra_epi32(_mm256_add_epi32(low, rounding), shift),
                                      _mm256_sra_epi32(_mm256_add_epi32(high, rounding), shift));
        }

        // As the scalar pass, into 16-bit values: with the bit depth less
        // round0 at most 7 every value fits (the filters' taps add up to at
        // most 175 and at least -47), so nothing saturates.
        // Two rows per step, one in each half of the 256-bit lanes.
        __attribute__((target("avx2"))) void WarpHorizontalVector(const uint16_t* plane, int64_t stride,
                                                                  int32_t lastX, int32_t lastY, int32_t ix4,
                                                                  int32_t sx4, int32_t iy4, const Shear& shear,
                                                                  int32_t round0,
                                                                  int16_t intermediate[15][8]) noexcept
        {
            // True when the whole window ix4 - 7 to ix4 + 8 lies inside the row, so it can be read
            // in place. The filters end at ix4 + 7 (column 7, tap 7); the sixteenth sample just
            // completes the window.
            const bool direct = ix4 - 7 >= 0 && ix4 + 8 <= lastX;
            const auto position = [&](int32_t i1, int32_t l) { return sx4 + shear.alpha * (l - 4) + shear.beta * i1; };
            WarpRowPairTaps taps;
            // With no row step every row takes the same filters.
            if (shear.beta == 0)
                WarpGatherRowPair(shear.alpha, 0, 0, position, taps);
            // Sixteen samples from column ix4 - 7 of each row.
            uint16_t copies[2][16];
            // Returns a pointer into the plane, or fills the given copy with edge samples
            // repeated. The two rows of a step are in use together, so each needs its own copy.
            const auto source = [&](int32_t i1, uint16_t* copy) -> const uint16_t* {
                const uint16_t* row = plane + int64_t(std::clamp(iy4 + i1, 0, lastY)) * stride;
                if (direct)
                    return row + ix4 - 7;
                for (int32_t k = 0; k < 16; ++k)
                    copy[k] = row[std::clamp(ix4 - 7 + k, 0, lastX)];
                return copy;
            };
            for (int32_t i1 = -7; i1 < 8; i1 += 2)
            {
                // The fifteenth row is filtered twice and stored once.
                const int32_t second = std::min(i1 + 1, 7);
                const uint16_t* a = source(i1, copies[0]);
                const uint16_t* b = source(second, copies[1]);
                // Column l (i2 = l - 4) reads sample ix4 + l - 7 + t = src[l + t].
                __m256i packed;
                // With both steps non-zero all sixteen filters of the row pair can differ, and the
                // column-wise form is used. Otherwise the tap pairs are cheap: one filter per row
                // if alpha is 0, or one gather for the whole unit if beta is 0.
                if (shear.beta != 0 && shear.alpha != 0)
                    packed = WarpRowPairByColumns(a, b, i1, second, position, round0);
                else
                {
                    if (shear.beta != 0)
                        WarpGatherRowPair(shear.alpha, i1, second, position, taps);
                    __m256i even[4];
                    __m256i odd[4];
                    RowPairInputs(a, b, even, odd);
                    __m256i low, high;
                    TapPairSums(even, odd, taps.low, taps.high, round0, low, high);
                    // Each half packs to one row's eight values in order.
                    packed = _mm256_packs_epi32(low, high);
                }
                // The rows of the intermediate lie back to back, so one 256-bit store fills two of
                // them. For the last row it would run 16 bytes past the array, hence the half
                // store.
                if (second != i1)
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(intermediate[i1 + 7]), packed);
                else
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(intermediate[i1 + 7]), _mm256_castsi256_si128(packed));
            }
        }

        void WarpVerticalScalar(const int32_t intermediate[15][8], int32_t sy4, const Shear& shear, int32_t round1,
                                int32_t rows, int32_t columns, int32_t* output, int32_t outputStride) noexcept
        {
            // rows and columns may be less than 8 for a unit cut by the block's edge; nothing
            // outside them is written. Counting from -4 puts the steps around the unit's centre,
            // to which sy4 belongs.
            for (int32_t i1 = -4; i1 < rows - 4; ++i1)
                for (int32_t i2 = -4; i2 < columns - 4; ++i2)
                {
                    const int32_t sy = sy4 + shear.gamma * i2 + shear.delta * i1;
                    const int8_t* taps = tables::Warped_Filters[Round2(sy, 10) + 64];
                    int32_t s = 0;
                    // Output row i1 + 4 combines intermediate rows i1 + 4 to i1 + 11, so the last
                    // one, i1 = 3, ends at row 14.
                    for (int32_t i3 = 0; i3 < 8; ++i3)
                        s += taps[i3] * intermediate[i1 + i3 + 4][i2 + 4];
                    output[int64_t(i1 + 4) * outputStride + i2 + 4] = Round2(s, round1);
                }
        }

        // Two output rows per step: each 256-bit load holds two rows of
        // the intermediate, so the unpacks give the pairs of both.
        __attribute__((target("avx2"))) void WarpVerticalVector(const int16_t intermediate[15][8], int32_t sy4,
                                                                const Shear& shear, int32_t round1, int32_t* output,
                                                                int32_t outputStride) noexcept
        {
            const auto position = [&](int32_t i1, int32_t l) { return sy4 + shear.gamma * (l - 4) + shear.delta * i1; };
            WarpRowPairTaps taps;
            // Without a row step the filters are the same for all output rows, so one gather
            // before the loop is enough.
            if (shear.delta == 0)
                WarpGatherRowPair(shear.gamma, 0, 0, position, taps);
            for (int32_t i1 = -4; i1 < 4; i1 += 2)
            {
                if (shear.delta != 0)
                    WarpGatherRowPair(shear.gamma, i1, i1 + 1, position, taps);
                // Output row i1 reads intermediate rows i1 + 4 + t.
                __m256i even[4];
                __m256i odd[4];
#pragma GCC unroll 4
                for (int32_t p = 0; p < 4; ++p)
                {
                    // Each load covers a row and the one after it, for output rows i1 and i1 + 1.
                    // The last odd load, with i1 = 2 and p = 3, starts at row 13 and so ends with
                    // row 14, the last there is.
                    even[p] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(intermediate[i1 + 4 + 2 * p]));
                    odd[p] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(intermediate[i1 + 5 + 2 * p]));
                }
                __m256i low, high;
                TapPairSums(even, odd, taps.low, taps.high, round1, low, high);
                // low has columns 0-3 of both rows and high columns 4-7, so the halves are
                // regrouped to make one full row per store. The sums stay 32 bits wide, as the
                // output is.
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(output + int64_t(i1 + 4) * outputStride),
                                    _mm256_permute2x128_si256(low, high, 0x20));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(output + int64_t(i1 + 5) * outputStride),
                                    _mm256_permute2x128_si256(low, high, 0x31));
            }
        }
    }

    // Splits the model's matrix into two one-dimensional steps: alpha and beta move the horizontal
    // filter per column and row, gamma and delta the vertical one. In real numbers gamma is
    // model[4] / model[2], and delta is model[5] - model[3] * model[4] / model[2] - 1. The
    // identity model gives four zeros and true. On false after the range checks, shear still holds
    // the computed values.
    bool SetupShear(const int32_t model[6], Shear& shear) noexcept
    {
        using namespace warp_detail;
        const int32_t alpha0 = Clamp16(int64_t(model[2]) - 65536);
        const int32_t beta0 = Clamp16(model[3]);
        int32_t divShift = 0;
        int32_t divFactor = 0;
        if (model[2] == 0)
        {
            // Never a valid model: no divisor exists.
            shear = Shear{};
            return false;
        }
        ResolveDivisor(model[2], divShift, divFactor);
        // The factor 65536 keeps 16 fraction bits in the quotient. The product in w has them
        // already, as both of its operands are scaled.
        const int64_t v = int64_t(model[4]) * 65536;
        const int32_t gamma0 = Clamp16(Round2Signed64(v * divFactor, divShift));
        const int64_t w = int64_t(model[3]) * model[4];
        const int32_t delta0 = Clamp16(int64_t(model[5]) - Round2Signed64(w * divFactor, divShift) - 65536);
        // Steps are rounded to multiples of 64: 100 becomes (100 + 32) >> 6 = 2, so 128, and -100
        // becomes -128.
        shear.alpha = int32_t(Round2Signed64(alpha0, 6) * 64);
        shear.beta = int32_t(Round2Signed64(beta0, 6) * 64);
        shear.gamma = int32_t(Round2Signed64(gamma0, 6) * 64);
        shear.delta = int32_t(Round2Signed64(delta0, 6) * 64);
        // The limits follow from the farthest column (4) and row (7, or 4 in the vertical pass).
        // They keep a position, whose fraction is 0 to 65535, between -65535 and 131070, which
        // maps to filter entries 0 to 192. The passes do not check the index, so they need a shear
        // that was accepted here.
        if (4 * std::abs(shear.alpha) + 7 * std::abs(shear.beta) >= 65536)
            return false;
        if (4 * std::abs(shear.gamma) + 4 * std::abs(shear.delta) >= 65536)
            return false;
        return true;
    }

    // Least squares fit of an affine model to pairs of source and destination positions, all in
    // 1/8 sample. On a zero determinant it returns false with the model untouched; on a shear that
    // is out of range it returns false with the model filled in.
    bool EstimateLocalWarp(const BlockInfo& block, const WarpSample* samples, uint32_t count,
                           int32_t model[6]) noexcept
    {
        using namespace warp_detail;
        // Sizes outside the 22 entries looked up here fall back to entry 0, which keeps the table
        // reads in range.
        const uint32_t size = block.MiSize < 22 ? block.MiSize : 0;
        const int32_t w4 = tables::Num_4x4_Blocks_Wide[size];
        const int32_t h4 = tables::Num_4x4_Blocks_High[size];
        // The sample just above and left of the block's exact centre: a 16x16 block at MiRow 2
        // covers rows 8 to 23 and gives 8 + 8 - 1 = 15.
        const int32_t midY = block.MiRow * 4 + h4 * 2 - 1;
        const int32_t midX = block.MiCol * 4 + w4 * 2 - 1;
        const int32_t suy = midY * 8;
        const int32_t sux = midX * 8;
        // The destination centre is the source centre moved by the block's own vector (row first,
        // then column), so the fit sees only how the samples differ from that motion.
        const int32_t duy = suy + block.Mv[0][0];
        const int32_t dux = sux + block.Mv[0][1];
        // The scaled product of the format's fit, to be kept to the bit: 8 and 12 give (96 >> 2) +
        // 20 = 44. The constants added to the sums below belong to the same arithmetic.
        auto product = [](int64_t a, int64_t b) { return ((a * b) >> 2) + (a + b); };
        int64_t A00 = 0, A01 = 0, A11 = 0, Bx0 = 0, Bx1 = 0, By0 = 0, By1 = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            const int64_t sy = int64_t(samples[i].sourceRow) - suy;
            const int64_t sx = int64_t(samples[i].sourceCol) - sux;
            const int64_t dy = int64_t(samples[i].destinationRow) - duy;
            const int64_t dx = int64_t(samples[i].destinationCol) - dux;
            // Leaves out samples whose motion differs from the block's by 32 samples (256 eighths)
            // or more in either direction. If none remains, all sums are 0 and the determinant
            // test ends the fit.
            if (std::llabs(sx - dx) < 256 && std::llabs(sy - dy) < 256)
            {
                // A is the symmetric 2x2 matrix of the normal equations, so A01 serves for both
                // off-diagonal places. Bx is the right side for the horizontal destination and By
                // for the vertical.
                A00 += product(sx, sx) + 8;
                A01 += product(sx, sy) + 4;
                A11 += product(sy, sy) + 8;
                Bx0 += product(sx, dx) + 8;
                Bx1 += product(sy, dx) + 4;
                By0 += product(sx, dy) + 4;
                By1 += product(sy, dy) + 8;
            }
        }
        const int64_t det = A00 * A11 - A01 * A01;
        if (det == 0)
            return false;
        int32_t divShift = 0;
        int32_t divFactor32 = 0;
        ResolveDivisor(det, divShift, divFactor32);
        __int128 divFactor = divFactor32;
        // Taking 16 off the shift leaves the quotients with 16 fraction bits. For a determinant
        // below 4 in size the shift turns negative, for example 14 - 16 = -2 for 1, and the factor
        // is multiplied by 4 instead.
        divShift -= 16;
        if (divShift < 0)
        {
            divFactor = divFactor * (__int128(1) << -divShift);
            divShift = 0;
        }
        auto divide = [&](__int128 v) { return Round2Signed128(v * divFactor, divShift); };
        // Off-diagonal values stay within 8191 of 0 and diagonal ones within 8191 of 65536, a
        // little less than 1/8 either way. The limit applies before narrowing to 32 bits, which
        // the raw quotient may not fit.
        auto nondiag = [&](__int128 v) {
            __int128 r = divide(v);
            return int32_t(r < -8191 ? -8191 : (r > 8191 ? 8191 : r));
        };
        auto diag = [&](__int128 v) {
            __int128 r = divide(v);
            return int32_t(r < 57345 ? 57345 : (r > 73727 ? 73727 : r));
        };
        // Cramer's rule with the inverse of the symmetric matrix; the division by the determinant
        // happens inside diag and nondiag.
        model[2] = diag(__int128(A11) * Bx0 - __int128(A01) * Bx1);
        model[3] = nondiag(-__int128(A01) * Bx0 + __int128(A00) * Bx1);
        model[4] = nondiag(__int128(A11) * By0 - __int128(A01) * By1);
        model[5] = diag(-__int128(A01) * By0 + __int128(A00) * By1);
        // Chooses the translation so that the block's centre moves by exactly its vector. A vector
        // of 8 eighths times 8192 is 65536, one sample; what the matrix itself does to the centre
        // is subtracted. It must use the limited matrix values, so it comes after them.
        const int64_t vx = int64_t(block.Mv[0][1]) * (1 << 13) -
                           (int64_t(midX) * (model[2] - 65536) + int64_t(midY) * model[3]);
        const int64_t vy = int64_t(block.Mv[0][0]) * (1 << 13) -
                           (int64_t(midX) * model[4] + int64_t(midY) * (model[5] - 65536));
        // Limits the translation to 128 samples either way, as 2^23 / 65536 is 128.
        model[0] = int32_t(std::clamp<int64_t>(vx, -(1 << 23), (1 << 23) - 1));
        model[1] = int32_t(std::clamp<int64_t>(vy, -(1 << 23), (1 << 23) - 1));
        // Only the verdict is used; the shear is dropped, so a caller that goes on to warp has to
        // get it from SetupShear itself.
        Shear shear;
        return SetupShear(model, shear);
    }

    // Predicts one complete 8x8 unit and writes all 64 values, rows outputStride apart. ix4 and
    // iy4 are the whole position of the unit's centre in the plane, sx4 and sy4 its fraction.
    void WarpBlock8x8Wide(const uint16_t* plane, int64_t stride, int32_t lastX, int32_t lastY, int32_t ix4,
                          int32_t sx4, int32_t iy4, int32_t sy4, const Shear& shear, int32_t round0,
                          int32_t round1, int32_t* output, int32_t outputStride) noexcept
    {
        using namespace warp_detail;
        if (VectorKernelsEnabled())
        {
            // The vector passes keep 16-bit intermediates and thereby depend on round0 suiting the
            // bit depth; the scalar pair uses 32 bits.
            int16_t narrow[15][8];
            WarpHorizontalVector(plane, stride, lastX, lastY, ix4, sx4, iy4, shear, round0, narrow);
            WarpVerticalVector(narrow, sy4, shear, round1, output, outputStride);
        }
        else
        {
            int32_t intermediate[15][8];
            WarpHorizontalScalar(plane, stride, lastX, lastY, ix4, sx4, iy4, shear, round0, intermediate);
            WarpVerticalScalar(intermediate, sy4, shear, round1, 8, 8, output, outputStride);
        }
    }

    // Predicts the unit in row i8 and column j8 of units of a w x h block at (x, y) of the plane.
    // output holds the whole block with w as its stride, so every unit finds its own place in it.
    void WarpBlock(TileReconstructor& context, const int32_t model[6], const Shear& shear, uint32_t plane,
                   const ReferenceView& reference, int32_t x, int32_t y, int32_t i8, int32_t j8, int32_t w,
                   int32_t h, int32_t* output) noexcept
    {
        using namespace warp_detail;
        const int32_t subX = plane ? context.subsamplingX : 0;
        const int32_t subY = plane ? context.subsamplingY : 0;
        // Odd sizes round up when subsampled: 101 luma columns give (101 + 1) >> 1 = 51 chroma
        // columns, so lastX is 50.
        const int32_t lastX = int32_t((int64_t(reference.RefUpscaledWidth) + subX) >> subX) - 1;
        const int32_t lastY = int32_t((int64_t(reference.RefFrameHeight) + subY) >> subY) - 1;
        const uint16_t* source = reference.planes[plane];
        // Without a usable picture the output is left as it was.
        if (source == nullptr || lastX < 0 || lastY < 0)
            return;
        // The model works in luma samples, so the unit's centre is scaled up first and the result
        // scaled back below. For chroma at x = 0, j8 = 1 and subX = 1 this is 12 << 1 = 24.
        const int64_t srcX = int64_t(x + j8 * 8 + 4) << subX;
        const int64_t srcY = int64_t(y + i8 * 8 + 4) << subY;
        const int64_t dstX = int64_t(model[2]) * srcX + int64_t(model[3]) * srcY + model[0];
        const int64_t dstY = int64_t(model[4]) * srcX + int64_t(model[5]) * srcY + model[1];
        const int64_t x4 = dstX >> subX;
        const int64_t y4 = dstY >> subY;
        // Far-off positions read clamped edges either way; keep them in
        // 32 bits.
        const int32_t ix4 = int32_t(std::clamp<int64_t>(x4 >> 16, -64, int64_t(lastX) + 64));
        // The shift above rounds down and the mask keeps the remainder, so the fraction is never
        // negative: x4 = -1 gives position -1 and fraction 65535. At 64 samples outside the
        // picture every tap already reads the same edge sample, so limiting the position does not
        // change which samples are read.
        const int32_t sx4 = int32_t(x4 & 65535);
        const int32_t iy4 = int32_t(std::clamp<int64_t>(y4 >> 16, -64, int64_t(lastY) + 64));
        const int32_t sy4 = int32_t(y4 & 65535);
        int32_t* out = output + int64_t(i8 * 8) * w + j8 * 8;
        const int32_t rows = std::min(8, h - i8 * 8);
        const int32_t columns = std::min(8, w - j8 * 8);
        // The 8x8 path always writes full rows of eight. In a cut unit that would overwrite the
        // start of the next output row or run past the buffer.
        if (rows == 8 && columns == 8)
        {
            WarpBlock8x8Wide(source, reference.stride[plane], lastX, lastY, ix4, sx4, iy4, sy4, shear,
                             context.InterRound0, context.InterRound1, out, w);
            return;
        }
        int32_t intermediate[15][8];
        WarpHorizontalScalar(source, reference.stride[plane], lastX, lastY, ix4, sx4, iy4, shear,
                             context.InterRound0, intermediate);
        // The horizontal pass has filled all eight columns; only the rows and columns inside the
        // block are taken from them.
        WarpVerticalScalar(intermediate, sy4, shear, context.InterRound1, rows, columns, out, w);
    }
}
