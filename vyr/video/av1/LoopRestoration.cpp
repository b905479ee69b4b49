/*
 * Restores one stripe of a frame: RestoreStripe goes plane by plane, copies the stripe's CDEF rows
 * to the destination and then gives each unit column to the Wiener or the self-guided filter,
 * which overwrites its part. Both filters begin with FetchRestorationRows, which gathers the unit
 * and a border of three samples on every side into scratch, so the kernels need no edge cases.
 * Wiener goes through a 16-bit intermediate array, horizontal pass first; self-guided runs
 * BoxFilter twice over one fetch and blends the two results with the source sample. Sources are
 * only read and results go to a separate destination, so a unit's filter sees unrestored
 * neighbours whatever the order of units. Each vector kernel has a scalar counterpart with the
 * same arithmetic, so a change to one has to be made in both.
 */
#include "vyr/video/av1/LoopRestoration.h"

#include "vyr/video/VectorKernels.h"
#include "vyr/video/av1/Tables.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace vyr::video::av1
{
    namespace
    {
        // Earlier contents are left in place and not cleared, so callers must write each element
        // before reading it. A pointer from here is good until the same array grows again; that is
        // why arrays in use together are separate members of the scratch record.
        template <typename T> T* GrowScratch(core::Array<T>& array, uint64_t count)
        {
            if (array.Count() < count)
                array.Resize(count);
            return array.Data();
        }

        // Rounds halves towards plus infinity, also for negative values: -3 with n 1 gives (-3 +
        // 1) >> 1 = -1.
        int64_t RestorationRound2(int64_t v, int32_t n) noexcept
        {
            // BoxFilter passes n 0 at bit depth 8, where 1 << (n - 1) would be a shift by -1,
            // which is undefined.
            return n == 0 ? v : (v + (int64_t(1) << (n - 1))) >> n;
        }

        // Takes the smallest of the three widths, so neither buffer is overrun; rows past either
        // height are skipped. A negative y is not caught here: the caller starts at row 0 or
        // later. Strides count samples, not bytes.
        void CopyRestorationRow(const SamplePlanes& from, const SamplePlanes& to, uint32_t plane, int32_t y,
                                int32_t width) noexcept
        {
            const int32_t w = std::min({width, from.width[plane], to.width[plane]});
            if (w <= 0 || y >= from.height[plane] || y >= to.height[plane])
                return;
            std::memcpy(to.samples[plane] + int64_t(y) * to.stride[plane],
                        from.samples[plane] + int64_t(y) * from.stride[plane], size_t(w) * sizeof(uint16_t));
        }

        // 256 z / (z + 1) rounded, for z below 255 (1 at 0), worked out once
        // instead of a division per sample.
        struct SelfGuidedWeightTable
        {
            int32_t a[255];
        };

        const SelfGuidedWeightTable& SelfGuidedWeights() noexcept
        {
            // A function-local static is initialised once even when several threads arrive
            // together, which matters because stripes may run in parallel.
            static const SelfGuidedWeightTable table = [] {
                SelfGuidedWeightTable t{};
                // The formula would give 0 at z 0; with 1 the factor 256 - a in BoxFilter is at
                // most 255. Other entries follow the formula: z 1 gives 256 / 2 = 128, z 2 gives
                // 513 / 3 = 171.
                t.a[0] = 1;
                for (int32_t z = 1; z < 255; ++z)
                    t.a[z] = ((z << 8) + z / 2) / (z + 1);
                return t;
            }();
            return table;
        }

        // The weight of A and B at (dy, dx) around an output of row i: pass
        // 0 reads the odd rows only, 6 in the centre and 5 beside it; pass 1
        // 4 on the cross and 3 on the corners.
        int32_t BoxWeight(uint32_t pass, int32_t i, int32_t dy, int32_t dx) noexcept
        {
            // The weights add up to a power of two that BoxFilter's shift removes. Pass 0 on an
            // even row takes the rows above and below, 2 * (5 + 6 + 5) = 32; on an odd row just
            // its own, 16. Pass 1 gives 5 * 4 + 4 * 3 = 32. Row -1 counts as odd, since -1 & 1 is
            // 1.
            if (pass == 0)
                return ((i + dy) & 1) ? (dx == 0 ? 6 : 5) : 0;
            return (dx == 0 || dy == 0) ? 4 : 3;
        }

#pragma GCC push_options
#pragma GCC target("avx2")
        // Whole steps of eight outputs of row i in 32-bit lanes (exact: the
        // weighted sums stay far below 2^31); returns the first column left.
        int32_t BoxOutputVector(const int32_t* A, const int32_t* B, int64_t stride, const uint16_t* samples,
                                int32_t width, int32_t i, uint32_t pass, int32_t shift, int32_t* out) noexcept
        {
            const int32_t whole = width & ~7;
            // Removes the 8 bits of the A and B scale and the shift bits of the neighbour weights,
            // but keeps 4 fraction bits: 9 for shift 5, 8 for shift 4. It must equal the shift of
            // the scalar loop in BoxFilter.
            const int32_t bits = 8 + shift - 4;
            const __m256i rounding = _mm256_set1_epi32(1 << (bits - 1));
            const __m128i count = _mm_cvtsi32_si128(bits);
            for (int32_t j = 0; j < whole; j += 8)
            {
                __m256i a = _mm256_setzero_si256();
                __m256i b = _mm256_setzero_si256();
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx)
                    {
                        const int32_t weight = BoxWeight(pass, i, dy, dx);
                        // In pass 0 the even rows of A and B are not filled by the current call
                        // and may hold old values, so they are not even loaded.
                        if (!weight)
                            continue;
                        // The last load, with j = width - 8 and dx = 1, ends at column index width
                        // + 1, exactly the last of the width + 2 entries in a row.
                        const int64_t at = (i + dy + 1) * stride + j + dx + 1;
                        const __m256i w = _mm256_set1_epi32(weight);
                        a = _mm256_add_epi32(
                            a, _mm256_mullo_epi32(w, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(A + at))));
                        b = _mm256_add_epi32(
                            b, _mm256_mullo_epi32(w, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(B + at))));
                    }
                const __m256i x = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + j)));
                const __m256i v = _mm256_add_epi32(_mm256_mullo_epi32(a, x), b);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j),
                                    _mm256_sra_epi32(_mm256_add_epi32(v, rounding), count));
            }
            return whole;
        }
#pragma GCC pop_options

        // Whether the unit's rows and columns, and the rows and columns the
        // fetch clamps to, lie inside every buffer involved.
        bool RestorationFitsBuffers(const RestorationView& view, const SamplePlanes& destination) noexcept
        {
            // Tests the whole plane and not just the stripe, because fetched coordinates are
            // clamped to 0..PlaneEndX and 0..PlaneEndY. The null tests come first, and
            // RestoreStripe skips the plane, copy included, when this is false.
            const uint32_t p = view.plane;
            const int32_t needWidth = view.PlaneEndX + 1;
            const int32_t needHeight = view.PlaneEndY + 1;
            return view.cdef->samples[p] && view.deblocked->samples[p] && destination.samples[p] &&
                   view.cdef->width[p] >= needWidth && view.deblocked->width[p] >= needWidth &&
                   destination.width[p] >= needWidth && view.cdef->height[p] >= needHeight &&
                   view.deblocked->height[p] >= needHeight && destination.height[p] >= needHeight;
        }
    } // namespace

    void FetchRestorationRows(const RestorationView& view, int32_t x, int32_t y, int32_t width, int32_t rows,
                              uint16_t* destination, int64_t stride) noexcept
    {
        const uint32_t p = view.plane;
        // The columns inside the plane, and the runs left and right of it.
        const int32_t insideStart = std::clamp(-x, 0, width);
        // Both bounds are positions in the output row, and clamping the end to at least the start
        // keeps the three runs in order even if the fetch lies wholly outside. With a plane 100
        // wide, x 61 and width 46, start is 0 and end is 39: 39 samples are copied and the last 7
        // repeat column 99.
        const int32_t insideEnd = std::clamp(view.PlaneEndX + 1 - x, insideStart, width);
        for (int32_t r = 0; r < rows; ++r)
        {
            // The plane clamp has to come before the stripe tests. At the top and bottom of the
            // plane it brings the row back inside the stripe, so the CDEF edge row is repeated
            // there and the deblocked frame is not used.
            int32_t yy = std::clamp(y + r, 0, view.PlaneEndY);
            const SamplePlanes* frame = view.cdef;
            if (yy < view.StripeStartY)
            {
                // The third row out repeats the second: for a stripe starting at row 56, row 53 is
                // read as row 54 of the deblocked frame. The lower side mirrors this.
                yy = std::max(view.StripeStartY - 2, yy);
                frame = view.deblocked;
            }
            else if (yy > view.StripeEndY)
            {
                yy = std::min(view.StripeEndY + 2, yy);
                frame = view.deblocked;
            }
            const uint16_t* row = frame->samples[p] + int64_t(yy) * frame->stride[p];
            uint16_t* out = destination + r * stride;
            for (int32_t j = 0; j < insideStart; ++j)
                out[j] = row[0];
            if (insideEnd > insideStart)
                std::memcpy(out + insideStart, row + x + insideStart,
                            size_t(insideEnd - insideStart) * sizeof(uint16_t));
            for (int32_t j = insideEnd; j < width; ++j)
                out[j] = row[view.PlaneEndX];
        }
    }

    namespace
    {
        void WienerHorizontalScalar(const uint16_t* fetched, int64_t fetchedStride, int32_t width, int32_t height,
                                    const int32_t* taps, int32_t bitDepth, int16_t* intermediate,
                                    int64_t intermediateStride) noexcept
        {
            // The two passes together remove 14 bits, 3 + 11 or at 12 bits 5 + 9, which matches
            // two filters that each sum to 128. A flat 8-bit area of 100 becomes 12800 >> 3 = 1600
            // here and 1600 * 128 >> 11 = 100 in the vertical pass.
            const int32_t round0 = bitDepth == 12 ? 5 : 3;
            const int32_t offset = 1 << (bitDepth + 7 - round0 - 1);
            // The clamp keeps values within int16_t: at 8 bits the range is -2048..6143, at 10 and
            // 12 bits -8192..24575.
            const int32_t limit = (1 << (bitDepth + 1 + 7 - round0)) - 1;
            // The 6 extra rows are the three above and three below the unit that the vertical taps
            // need. Output row r therefore has its centre in intermediate row r + 3, just as at[3]
            // is the centre sample here.
            for (int32_t r = 0; r < height + 6; ++r)
                for (int32_t c = 0; c < width; ++c)
                {
                    const uint16_t* at = fetched + r * fetchedStride + c;
                    int32_t s = 0;
                    for (int32_t t = 0; t < 7; ++t)
                        s += taps[t] * at[t];
                    const int32_t v = int32_t(RestorationRound2(s, round0));
                    intermediate[r * intermediateStride + c] = int16_t(std::clamp(v, -offset, limit - offset));
                }
        }

        // Starts at firstColumn so that it can finish what the vector version leaves, or do the
        // whole row when that is 0. The clamp to the sample range is needed since negative taps
        // can push the sum below 0 or above the maximum.
        void WienerVerticalScalar(const int16_t* intermediate, int64_t intermediateStride, int32_t firstColumn,
                                  int32_t width, int32_t height, const int32_t* taps, int32_t bitDepth,
                                  uint16_t* destination, int64_t destinationStride) noexcept
        {
            const int32_t round1 = bitDepth == 12 ? 9 : 11;
            const int32_t maxValue = (1 << bitDepth) - 1;
            for (int32_t r = 0; r < height; ++r)
                for (int32_t c = firstColumn; c < width; ++c)
                {
                    int32_t s = 0;
                    for (int32_t t = 0; t < 7; ++t)
                        s += taps[t] * intermediate[(r + t) * intermediateStride + c];
                    destination[r * destinationStride + c] =
                        uint16_t(std::clamp(int32_t(RestorationRound2(s, round1)), 0, maxValue));
                }
        }

#pragma GCC push_options
#pragma GCC target("avx2")
        // Eight outputs per step in 32-bit lanes, width rounded up to 8:
        // the fetch and the intermediate rows are that wide.
        void WienerHorizontalVector(const uint16_t* fetched, int64_t fetchedStride, int32_t width, int32_t height,
                                    const int32_t* taps, int32_t bitDepth, int16_t* intermediate,
                                    int64_t intermediateStride) noexcept
        {
            const int32_t round0 = bitDepth == 12 ? 5 : 3;
            const int32_t offset = 1 << (bitDepth + 7 - round0 - 1);
            const __m256i low = _mm256_set1_epi32(-offset);
            const __m256i high = _mm256_set1_epi32((1 << (bitDepth + 1 + 7 - round0)) - 1 - offset);
            const __m256i rounding = _mm256_set1_epi32(1 << (round0 - 1));
            const __m128i shift = _mm_cvtsi32_si128(round0);
            __m256i factor[7];
            for (int32_t t = 0; t < 7; ++t)
                factor[t] = _mm256_set1_epi32(taps[t]);
            for (int32_t r = 0; r < height + 6; ++r)
                for (int32_t c = 0; c < width; c += 8)
                {
                    const uint16_t* at = fetched + r * fetchedStride + c;
                    // Starting the sum at the rounding term does the work of RestorationRound2
                    // with no extra addition per output.
                    __m256i sum = rounding;
                    for (int32_t t = 0; t < 7; ++t)
                    {
                        // For the last step of a row and t 6 this reads up to column width + 5,
                        // the end of a fetch of width + 6 columns.
                        const __m256i v =
                            _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + t)));
                        sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(v, factor[t]));
                    }
                    const __m256i v = _mm256_min_epi32(_mm256_max_epi32(_mm256_sra_epi32(sum, shift), low), high);
                    // Packing the two 128-bit halves keeps the columns in order; a 256-bit pack
                    // would interleave its lanes. The saturation changes nothing, because the
                    // values were already clamped to fit 16 bits.
                    const __m128i packed = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(intermediate + r * intermediateStride + c), packed);
                }
        }

        // Whole steps of eight columns; returns the first column left over.
        int32_t WienerVerticalVector(const int16_t* intermediate, int64_t intermediateStride, int32_t width,
                                     int32_t height, const int32_t* taps, int32_t bitDepth, uint16_t* destination,
                                     int64_t destinationStride) noexcept
        {
            const int32_t round1 = bitDepth == 12 ? 9 : 11;
            const __m256i rounding = _mm256_set1_epi32(1 << (round1 - 1));
            const __m128i shift = _mm_cvtsi32_si128(round1);
            const __m256i zero = _mm256_setzero_si256();
            const __m256i maxValue = _mm256_set1_epi32((1 << bitDepth) - 1);
            __m256i factor[7];
            for (int32_t t = 0; t < 7; ++t)
                factor[t] = _mm256_set1_epi32(taps[t]);
            const int32_t whole = width & ~7;
            for (int32_t r = 0; r < height; ++r)
                for (int32_t c = 0; c < whole; c += 8)
                {
                    __m256i sum = rounding;
                    for (int32_t t = 0; t < 7; ++t)
                    {
                        // Sign extension is needed here, unlike in the horizontal pass, as the
                        // intermediate values can be negative.
                        const __m256i v = _mm256_cvtepi16_epi32(_mm_loadu_si128(
                            reinterpret_cast<const __m128i*>(intermediate + (r + t) * intermediateStride + c)));
                        sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(v, factor[t]));
                    }
                    const __m256i v = _mm256_min_epi32(_mm256_max_epi32(_mm256_sra_epi32(sum, shift), zero), maxValue);
                    const __m128i packed = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + r * destinationStride + c), packed);
                }
            return whole;
        }
#pragma GCC pop_options
    } // namespace

    void WienerHorizontal(const uint16_t* fetched, int64_t fetchedStride, int32_t width, int32_t height,
                          const int32_t* taps, int32_t bitDepth, int16_t* intermediate,
                          int64_t intermediateStride) noexcept
    {
        // The vector functions are compiled for AVX2, so they may be entered only behind this
        // test; on a processor without it they would stop with an illegal instruction.
        if (VectorKernelsEnabled())
            WienerHorizontalVector(fetched, fetchedStride, width, height, taps, bitDepth, intermediate,
                                   intermediateStride);
        else
            WienerHorizontalScalar(fetched, fetchedStride, width, height, taps, bitDepth, intermediate,
                                   intermediateStride);
    }

    void WienerVertical(const int16_t* intermediate, int64_t intermediateStride, int32_t width, int32_t height,
                        const int32_t* taps, int32_t bitDepth, uint16_t* destination,
                        int64_t destinationStride) noexcept
    {
        // The last partial step of eight is done one sample at a time, so
        // nothing past width is stored.
        const int32_t first = VectorKernelsEnabled()
                                  ? WienerVerticalVector(intermediate, intermediateStride, width, height, taps,
                                                         bitDepth, destination, destinationStride)
                                  : 0;
        // When the vector version covered the full row, first equals width and this loop does
        // nothing. For a width of 36 it handles columns 32 to 35.
        WienerVerticalScalar(intermediate, intermediateStride, first, width, height, taps, bitDepth, destination,
                             destinationStride);
    }

    void WienerFilterUnit(int32_t bitDepth, const RestorationView& view, const RestorationUnit& unit,
                          const SamplePlanes& destination, int32_t x, int32_t y, int32_t width, int32_t height,
                          RestorationScratch& scratch)
    {
        int32_t taps[2][7];
        for (int32_t pass = 0; pass < 2; ++pass)
        {
            const int32_t c0 = unit.wiener[pass][0], c1 = unit.wiener[pass][1], c2 = unit.wiener[pass][2];
            // The stream gives three taps; the filter is symmetric, and its centre is chosen so
            // that all seven add up to 128, which leaves flat areas unchanged. Taps 3, -7, 15 sum
            // to 11, so the centre is 128 - 22 = 106.
            const int32_t filter[7] = {c0, c1, c2, 128 - 2 * (c0 + c1 + c2), c2, c1, c0};
            std::copy(filter, filter + 7, taps[pass]);
        }
        // Rows as wide as whole vector steps; the extra columns are fetched
        // by the same clamping and never stored.
        const int32_t padded = (width + 7) & ~7;
        // Three columns on each side for the 7 taps, on top of the padded width. The same number
        // is the row stride, so rows lie next to each other without gaps.
        const int64_t fetchedStride = padded + 6;
        uint16_t* fetched = GrowScratch(scratch.fetched, uint64_t(fetchedStride) * uint64_t(height + 6));
        int16_t* intermediate = GrowScratch(scratch.intermediate, uint64_t(padded) * uint64_t(height + 6));
        FetchRestorationRows(view, x - 3, y - 3, padded + 6, height + 6, fetched, fetchedStride);
        // The horizontal taps are the second three coefficients.
        WienerHorizontal(fetched, fetchedStride, padded, height, taps[1], bitDepth, intermediate, padded);
        const uint32_t p = view.plane;
        WienerVertical(intermediate, padded, width, height, taps[0], bitDepth,
                       destination.samples[p] + int64_t(y) * destination.stride[p] + x, destination.stride[p]);
    }

    void BoxFilter(const uint16_t* fetched, int64_t fetchedStride, int32_t width, int32_t height, uint32_t set,
                   uint32_t pass, int32_t bitDepth, RestorationScratch& scratch, int32_t* output)
    {
        const int32_t r = tables::Sgr_Params[set & 15][pass * 2];
        // Leaves output untouched, so its contents may be from an earlier unit;
        // SelfGuidedFilterUnit checks the radius itself and does not read it then.
        if (r == 0)
            return;
        const int64_t eps = tables::Sgr_Params[set & 15][pass * 2 + 1];
        const int64_t n = (2 * r + 1) * (2 * r + 1);
        const int64_t n2e = n * n * eps;
        // Fixed-point reciprocals that replace divisions per sample: s is 2^20 / (n * n * eps) and
        // oneOverN is 2^12 / n, both rounded. For radius 2 and eps 12, n is 25, n2e 7500, s 140
        // and oneOverN 164. A nonzero radius needs a nonzero eps, or this divides by zero.
        const int64_t s = ((int64_t(1) << 20) + n2e / 2) / n2e;
        const int64_t oneOverN = ((int64_t(1) << 12) + n / 2) / n;
        // A and B for rows -1..height and columns -1..width; (i, j) at
        // (i + 1) * stride + j + 1.
        const int64_t stride = width + 2;
        int32_t* A = GrowScratch(scratch.boxA, uint64_t(stride) * uint64_t(height + 2));
        int32_t* B = GrowScratch(scratch.boxB, uint64_t(stride) * uint64_t(height + 2));
        // The window sums by columns, then along the row.
        const int64_t columns = int64_t(width) + 6;
        int32_t* columnSum = GrowScratch(scratch.boxSum, uint64_t(columns));
        int32_t* columnSquares = GrowScratch(scratch.boxSquareSum, uint64_t(columns));
        // One row and column more than the output on every side, because each output reads a 3x3
        // neighbourhood of A and B. With a window radius of 2 that uses up the border of three: i
        // -1 and dy -2 reach fetched row 0.
        for (int32_t i = -1; i <= height; ++i)
        {
            // Pass 0 uses the odd rows only.
            if (pass == 0 && !(i & 1))
                continue;
            for (int64_t col = 0; col < columns; ++col)
            {
                int32_t sum = 0, squares = 0;
                for (int32_t dy = -r; dy <= r; ++dy)
                {
                    const int32_t c = fetched[(3 + i + dy) * fetchedStride + col];
                    sum += c;
                    squares += c * c;
                }
                columnSum[col] = sum;
                columnSquares[col] = squares;
            }
            for (int32_t j = -1; j <= width; ++j)
            {
                int64_t a = 0, b = 0;
                for (int32_t dx = -r; dx <= r; ++dx)
                {
                    // The smallest index, 3 - 1 - 2 = 0, and the largest, width + 5, are just the
                    // ends of the column sums for radius 2; a larger radius would need a wider
                    // fetch.
                    a += columnSquares[3 + j + dx];
                    b += columnSum[3 + j + dx];
                }
                // Brings squares and sums to the 8-bit scale, so that one set of eps values serves
                // every bit depth; squares carry twice the extra bits. The unscaled b is kept for
                // the mean below.
                a = RestorationRound2(a, 2 * (bitDepth - 8));
                const int64_t d = RestorationRound2(b, bitDepth - 8);
                // This is n * n times the variance of the window. Above 8 bits a and d are rounded
                // separately and the difference can drop below zero: a flat 10-bit area of 2 with
                // n 25 gives a 6 and d 13, so 150 - 169 = -19, taken as 0.
                const int64_t p = std::max<int64_t>(0, a * n - d * d);
                const int64_t z = RestorationRound2(p * s, 20);
                // z is roughly the variance over eps. A high one gives a weight near 256, which
                // keeps the sample and so the edge; a low one favours the window mean. The test
                // also keeps the index within the 255 entries.
                const int64_t a2 = z >= 255 ? 256 : SelfGuidedWeights().a[z];
                // B is the window mean times 256 - a2. For a flat 8-bit area of 100 with radius 2,
                // a2 is 1 and b 2500, so 255 * 2500 * 164 rounded by 12 bits is 25525.
                const int64_t b2 = ((1 << 8) - a2) * b * oneOverN;
                A[(i + 1) * stride + j + 1] = int32_t(a2);
                B[(i + 1) * stride + j + 1] = int32_t(RestorationRound2(b2, 12));
            }
        }
        const bool vector = VectorKernelsEnabled();
        for (int32_t i = 0; i < height; ++i)
        {
            // The log2 of the BoxWeight sum: 16 on odd rows of pass 0, 32 otherwise. Rows are
            // counted from the unit's first row in this stripe, not from the top of the plane.
            const int32_t shift = (pass == 0 && (i & 1)) ? 4 : 5;
            const uint16_t* samples = fetched + (3 + i) * fetchedStride + 3;
            int32_t* out = output + i * int64_t(width);
            const int32_t first = vector ? BoxOutputVector(A, B, stride, samples, width, i, pass, shift, out) : 0;
            for (int32_t j = first; j < width; ++j)
            {
                int64_t a = 0, b = 0;
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx)
                    {
                        const int32_t weight = BoxWeight(pass, i, dy, dx);
                        if (!weight)
                            continue;
                        a += weight * int64_t(A[(i + dy + 1) * stride + j + dx + 1]);
                        b += weight * int64_t(B[(i + dy + 1) * stride + j + dx + 1]);
                    }
                const int64_t v = a * samples[j] + b;
                // The result is the filtered sample times 16. In the flat area of 100 an even row
                // of pass 0 gives 32 * 100 + 32 * 25525 = 820000, and rounded by 9 bits 1602,
                // close to 1600.
                out[j] = int32_t(RestorationRound2(v, 8 + shift - 4));
            }
        }
    }

    void SelfGuidedFilterUnit(int32_t bitDepth, const RestorationView& view, const RestorationUnit& unit,
                              const SamplePlanes& destination, int32_t x, int32_t y, int32_t width, int32_t height,
                              RestorationScratch& scratch)
    {
        const uint32_t set = unit.sgrSet & 15;
        const int64_t fetchedStride = width + 6;
        uint16_t* fetched = GrowScratch(scratch.fetched, uint64_t(fetchedStride) * uint64_t(height + 6));
        FetchRestorationRows(view, x - 3, y - 3, width + 6, height + 6, fetched, fetchedStride);
        const uint64_t count = uint64_t(width) * uint64_t(height);
        int32_t* flt0 = GrowScratch(scratch.filtered0, count);
        int32_t* flt1 = GrowScratch(scratch.filtered1, count);
        // A radius of 0 means the pass is off and its array was not written; the blend then uses
        // the source sample in its place, so the weights still add up to 128.
        const bool r0 = tables::Sgr_Params[set][0] != 0;
        const bool r1 = tables::Sgr_Params[set][2] != 0;
        BoxFilter(fetched, fetchedStride, width, height, set, 0, bitDepth, scratch, flt0);
        BoxFilter(fetched, fetchedStride, width, height, set, 1, bitDepth, scratch, flt1);
        const int64_t w0 = unit.xqd[0];
        const int64_t w1 = unit.xqd[1];
        // The derived weight goes to the second pass, while w1 weighs the unfiltered sample. With
        // w0 -32 and w1 31, w2 is 129.
        const int64_t w2 = 128 - w0 - w1;
        const int32_t maxValue = (1 << bitDepth) - 1;
        const uint32_t p = view.plane;
        // The unit's own samples are inside the stripe: the CDEF output.
        const uint16_t* in = view.cdef->samples[p] + int64_t(y) * view.cdef->stride[p] + x;
        uint16_t* out = destination.samples[p] + int64_t(y) * destination.stride[p] + x;
        for (int32_t i = 0; i < height; ++i)
            for (int32_t j = 0; j < width; ++j)
            {
                // Raised by 4 bits to match the scale of the BoxFilter results. The final shift of
                // 11 removes these 4 and the 7 of the weights; clamping is needed because weights
                // may be negative.
                const int64_t u = int64_t(in[i * view.cdef->stride[p] + j]) << 4;
                int64_t v = w1 * u;
                v += w0 * (r0 ? flt0[i * int64_t(width) + j] : u);
                v += w2 * (r1 ? flt1[i * int64_t(width) + j] : u);
                out[i * destination.stride[p] + j] =
                    uint16_t(std::clamp<int64_t>(RestorationRound2(v, 11), 0, maxValue));
            }
    }

    void RestoreStripe(const SequenceHeader& sequence, const FrameHeader& header, const RestorationUnits* units,
                       const SamplePlanes& cdef, const SamplePlanes& deblocked, const SamplePlanes& destination,
                       int32_t stripe, RestorationScratch& scratch)
    {
        const int32_t bitDepth = int32_t(sequence.BitDepth);
        const uint32_t planes = std::min(sequence.NumPlanes, 3u);
        for (uint32_t p = 0; p < planes; ++p)
        {
            const int32_t subX = p == 0 ? 0 : int32_t(sequence.subsampling_x);
            const int32_t subY = p == 0 ? 0 : int32_t(sequence.subsampling_y);
            RestorationView view;
            view.cdef = &cdef;
            view.deblocked = &deblocked;
            view.plane = p;
            // Stripe 0 starts at -8 and so has 56 luma rows, 0 to 55; stripe 1 covers 56 to 119.
            // With vertical subsampling the same stripes are -4 to 27 and 28 to 59. The unclipped
            // start is kept in the view, so that the plane's top row does not count as a stripe
            // border.
            view.StripeStartY = (64 * stripe - 8) >> subY;
            view.StripeEndY = view.StripeStartY + (64 >> subY) - 1;
            // Rounds the subsampled size up: an upscaled width of 101 gives 51 chroma columns, so
            // PlaneEndX is 50.
            view.PlaneEndX = int32_t((int64_t(header.UpscaledWidth) + subX) >> subX) - 1;
            view.PlaneEndY = int32_t((int64_t(header.FrameHeight) + subY) >> subY) - 1;
            const int32_t firstRow = std::max(view.StripeStartY, 0);
            const int32_t lastRow = std::min(view.StripeEndY, view.PlaneEndY);
            if (firstRow > lastRow || view.PlaneEndX < 0 || !RestorationFitsBuffers(view, destination))
                continue;
            // Must come before the filters, which overwrite it. Units without a filter, and planes
            // with restoration off, keep these samples as their result.
            for (int32_t y = firstRow; y <= lastRow; ++y)
                CopyRestorationRow(cdef, destination, p, y, view.PlaneEndX + 1);
            const RestorationUnits& grid = units[p];
            const int32_t unitSize = int32_t(header.LoopRestorationSize[p]);
            if (header.FrameRestorationType[p] == 0 || grid.unitCols <= 0 || grid.unitRows <= 0 || !grid.units ||
                unitSize <= 0)
                continue;
            // Unit rows are offset by 8 luma rows like the stripes, so a stripe lies in a single
            // unit row, found from its first luma row plus 8: 8 for stripe 0, else 64 * stripe.
            // With luma units of 128, stripe 1 gives 64 / 128 = 0 and stripe 2 gives 1. The
            // minimum lets the last unit row take the rows left over.
            const int32_t unitRow = std::min(grid.unitRows - 1, ((stripe > 0 ? 64 * stripe : 8) >> subY) / unitSize);
            const int32_t height = lastRow - firstRow + 1;
            for (int32_t c = 0; c < grid.unitCols; ++c)
            {
                const int32_t x = c * unitSize;
                if (x > view.PlaneEndX)
                    break;
                // The last unit runs to the plane's edge and can be wider than unitSize: with a
                // plane 150 wide, size 64 and two columns, it covers columns 64 to 149.
                const int32_t end =
                    c == grid.unitCols - 1 ? view.PlaneEndX + 1 : std::min(x + unitSize, view.PlaneEndX + 1);
                const RestorationUnit& unit = grid.units[int64_t(unitRow) * grid.unitCols + c];
                if (unit.type == 1)
                    WienerFilterUnit(bitDepth, view, unit, destination, x, firstRow, end - x, height, scratch);
                else if (unit.type == 2)
                    SelfGuidedFilterUnit(bitDepth, view, unit, destination, x, firstRow, end - x, height, scratch);
            }
        }
    }
} // namespace vyr::video::av1
