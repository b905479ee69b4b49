/*
 * Predicts one square transform block of a picture from the samples around it. PredictIntra works
 * out which neighbours exist, copies them from the picture into two local edge arrays, fills
 * whatever is missing or outside the frame, and hands the arrays to PredictIntraBlock. That
 * routine picks the predictor by mode, with written-out versions of the directional modes for 4x4
 * and loops for larger sizes. The edges are read from the same picture that dst lies in, so the
 * blocks above and to the left must be reconstructed before this one is predicted. Nothing is kept
 * between calls.
 */
#include "vyr/video/vp9/IntraPrediction.h"

#include "vyr/video/PixelRows.h"

#include "vyr/video/vp9/Tables.h"

#include <algorithm>
#include <cstring>

namespace vyr::video::vp9
{
    namespace
    {
        // Stand-ins for a missing edge: the row above the frame and the
        // column left of a tile.
        constexpr uint8_t MissingAbove = 127;
        constexpr uint8_t MissingLeft = 129;

        // Mean of two samples with halves rounded up: 10 and 11 give (10 + 11 + 1) >> 1 = 11. The
        // 32-bit parameters keep the sum from overflowing a byte before the shift.
        inline uint8_t Avg2(uint32_t a, uint32_t b) noexcept
        {
            return uint8_t((a + b + 1) >> 1);
        }

        // Weighted mean with the middle sample counted twice, so the order of the arguments
        // matters: 10, 20, 40 give (10 + 40 + 40 + 2) >> 2 = 23.
        inline uint8_t Avg3(uint32_t a, uint32_t b, uint32_t c) noexcept
        {
            return uint8_t((a + 2 * b + c + 2) >> 2);
        }

        inline void Row4(uint8_t* dst, uint8_t a, uint8_t b, uint8_t c, uint8_t d) noexcept
        {
            dst[0] = a;
            dst[1] = b;
            dst[2] = c;
            dst[3] = d;
        }

        void PredictDc(uint32_t size, const uint8_t* above, const uint8_t* left, bool haveAbove, bool haveLeft,
                       uint8_t* dst, int64_t stride) noexcept
        {
            // Finds the exponent of size, 2 for 4 up to 5 for 32, so that the divisions below can
            // be shifts.
            uint32_t log2Size = 2;
            while ((1u << log2Size) < size)
                ++log2Size;
            // Stays 128, mid-grey, when neither edge exists.
            uint32_t value = 128;
            uint32_t sum = 0;
            if (haveAbove)
                for (uint32_t k = 0; k < size; ++k)
                    sum += above[k];
            if (haveLeft)
                for (uint32_t k = 0; k < size; ++k)
                    sum += left[k];
            // With both edges there are 2 x size samples, and size is half of that count for
            // rounding. For size 4, sums of 400 and 404 give (804 + 4) >> 3 = 101. With one edge
            // the count is size and the rounding term size / 2.
            if (haveAbove && haveLeft)
                value = (sum + size) >> (log2Size + 1);
            else if (haveAbove || haveLeft)
                value = (sum + (size >> 1)) >> log2Size;
            for (uint32_t r = 0; r < size; ++r)
                FillPixels(dst + r * stride, uint8_t(value), size);
        }

        void PredictV(uint32_t size, const uint8_t* above, uint8_t* dst, int64_t stride) noexcept
        {
            for (uint32_t r = 0; r < size; ++r)
                CopyPixels(dst + r * stride, above, size);
        }

        void PredictH(uint32_t size, const uint8_t* left, uint8_t* dst, int64_t stride) noexcept
        {
            for (uint32_t r = 0; r < size; ++r)
                FillPixels(dst + r * stride, left[r], size);
        }

        // Carries the left column's change from the corner over to the above row: left + above -
        // corner. The corner at above[-1] must therefore be set.
        void PredictTm(uint32_t size, const uint8_t* above, const uint8_t* left, uint8_t* dst, int64_t stride) noexcept
        {
            const int32_t aboveLeft = above[-1];
            for (uint32_t r = 0; r < size; ++r)
            {
                uint8_t* out = dst + r * stride;
                // Signed, as the left sample may be darker than the corner. With left 200, corner
                // 100 and above 180 the sum is 280, which the clamp below brings to 255.
                const int32_t base = int32_t(left[r]) - aboveLeft;
                for (uint32_t c = 0; c < size; ++c)
                    out[c] = uint8_t(std::clamp(base + int32_t(above[c]), 0, 255));
            }
        }

        // ---- 4x4, written out: a[] the above row (a[-1] above-left), l[] the left column.

        void PredictD45x4(const uint8_t* a, uint8_t* dst, int64_t s) noexcept
        {
            // The sample at row r, column c is e[r + c], so values run along diagonals going down
            // and to the left. Reads a[0] to a[7], which includes the four above-right samples.
            const uint8_t e0 = Avg3(a[0], a[1], a[2]), e1 = Avg3(a[1], a[2], a[3]), e2 = Avg3(a[2], a[3], a[4]);
            const uint8_t e3 = Avg3(a[3], a[4], a[5]), e4 = Avg3(a[4], a[5], a[6]), e5 = Avg3(a[5], a[6], a[7]);
            // The last sample is the last above-right one itself.
            const uint8_t e6 = a[7];
            Row4(dst, e0, e1, e2, e3);
            Row4(dst + s, e1, e2, e3, e4);
            Row4(dst + 2 * s, e2, e3, e4, e5);
            Row4(dst + 3 * s, e3, e4, e5, e6);
        }

        void PredictD63x4(const uint8_t* a, uint8_t* dst, int64_t s) noexcept
        {
            // The p values make rows 0 and 2, the q values rows 1 and 3. Two rows down, the same
            // line is used one sample further along, so the reads reach a[6].
            const uint8_t p0 = Avg2(a[0], a[1]), p1 = Avg2(a[1], a[2]), p2 = Avg2(a[2], a[3]);
            const uint8_t p3 = Avg2(a[3], a[4]), p4 = Avg2(a[4], a[5]);
            const uint8_t q0 = Avg3(a[0], a[1], a[2]), q1 = Avg3(a[1], a[2], a[3]), q2 = Avg3(a[2], a[3], a[4]);
            const uint8_t q3 = Avg3(a[3], a[4], a[5]), q4 = Avg3(a[4], a[5], a[6]);
            Row4(dst, p0, p1, p2, p3);
            Row4(dst + s, q0, q1, q2, q3);
            Row4(dst + 2 * s, p1, p2, p3, p4);
            Row4(dst + 3 * s, q1, q2, q3, q4);
        }

        void PredictD135x4(const uint8_t* a, const uint8_t* l, uint8_t* dst, int64_t s) noexcept
        {
            // The corner joins the two edges into one line running from l[3] up through x to a[3].
            // The e values lie on and right of the main diagonal, the f values below it.
            const uint8_t x = a[-1];
            const uint8_t e0 = Avg3(l[0], x, a[0]), e1 = Avg3(x, a[0], a[1]), e2 = Avg3(a[0], a[1], a[2]);
            const uint8_t e3 = Avg3(a[1], a[2], a[3]);
            const uint8_t f1 = Avg3(x, l[0], l[1]), f2 = Avg3(l[0], l[1], l[2]), f3 = Avg3(l[1], l[2], l[3]);
            Row4(dst, e0, e1, e2, e3);
            Row4(dst + s, f1, e0, e1, e2);
            Row4(dst + 2 * s, f2, f1, e0, e1);
            Row4(dst + 3 * s, f3, f2, f1, e0);
        }

        void PredictD117x4(const uint8_t* a, const uint8_t* l, uint8_t* dst, int64_t s) noexcept
        {
            // Rows 2 and 3 repeat rows 0 and 1 moved one sample to the right, and the gap at their
            // start is filled from the left column. l[3] is not used.
            const uint8_t x = a[-1];
            const uint8_t p0 = Avg2(x, a[0]), p1 = Avg2(a[0], a[1]), p2 = Avg2(a[1], a[2]), p3 = Avg2(a[2], a[3]);
            const uint8_t q0 = Avg3(l[0], x, a[0]), q1 = Avg3(x, a[0], a[1]), q2 = Avg3(a[0], a[1], a[2]);
            const uint8_t q3 = Avg3(a[1], a[2], a[3]);
            Row4(dst, p0, p1, p2, p3);
            Row4(dst + s, q0, q1, q2, q3);
            Row4(dst + 2 * s, Avg3(x, l[0], l[1]), p0, p1, p2);
            Row4(dst + 3 * s, Avg3(l[0], l[1], l[2]), q0, q1, q2);
        }

        void PredictD153x4(const uint8_t* a, const uint8_t* l, uint8_t* dst, int64_t s) noexcept
        {
            // Each row is the row above it moved two samples to the right, with a new pair in
            // front taken from the left column: a two-sample mean, then a three-sample one.
            const uint8_t x = a[-1];
            const uint8_t c00 = Avg2(l[0], x), c01 = Avg2(l[0], l[1]), c02 = Avg2(l[1], l[2]), c03 = Avg2(l[2], l[3]);
            const uint8_t c10 = Avg3(l[0], x, a[0]), c11 = Avg3(x, l[0], l[1]), c12 = Avg3(l[0], l[1], l[2]);
            const uint8_t c13 = Avg3(l[1], l[2], l[3]);
            Row4(dst, c00, c10, Avg3(x, a[0], a[1]), Avg3(a[0], a[1], a[2]));
            Row4(dst + s, c01, c11, c00, c10);
            Row4(dst + 2 * s, c02, c12, c01, c11);
            Row4(dst + 3 * s, c03, c13, c02, c12);
        }

        void PredictD207x4(const uint8_t* l, uint8_t* dst, int64_t s) noexcept
        {
            // Uses the left column alone. Each row starts one left sample lower, two values
            // further along the line, and once the column runs out l[3] fills the rest, which is
            // why c12 counts it three times.
            const uint8_t c00 = Avg2(l[0], l[1]), c01 = Avg2(l[1], l[2]), c02 = Avg2(l[2], l[3]);
            const uint8_t c10 = Avg3(l[0], l[1], l[2]), c11 = Avg3(l[1], l[2], l[3]), c12 = Avg3(l[2], l[3], l[3]);
            const uint8_t last = l[3];
            Row4(dst, c00, c10, c01, c11);
            Row4(dst + s, c01, c11, c02, c12);
            Row4(dst + 2 * s, c02, c12, last, last);
            Row4(dst + 3 * s, last, last, last, last);
        }

        // ---- 8x8 to 32x32: one edge line of filtered values, each row a
        // shifted window of it.

        void PredictD45(uint32_t size, const uint8_t* a, uint8_t* dst, int64_t stride) noexcept
        {
            // Holds 2 x size - 1 diagonal values, 63 at size 32. The loop stops where a[k + 2] is
            // the last above-right sample; the final entry has no full triple, so it is set to
            // that sample on its own.
            uint8_t edge[2 * 32];
            for (uint32_t k = 0; k + 2 < 2 * size; ++k)
                edge[k] = Avg3(a[k], a[k + 1], a[k + 2]);
            edge[2 * size - 2] = a[2 * size - 1];
            for (uint32_t r = 0; r < size; ++r)
                CopyPixels(dst + r * stride, edge + r, size);
        }

        void PredictD135(uint32_t size, const uint8_t* a, const uint8_t* l, uint8_t* dst, int64_t stride) noexcept
        {
            // edge[size - 1 + d] is the value of the diagonal column - row = d.
            uint8_t edge[2 * 32];
            // Points at the main diagonal, so that valid offsets run from -(size - 1) to size - 1.
            // Row r starts at centre - r, and the last row therefore begins exactly at edge[0].
            uint8_t* centre = edge + size - 1;
            centre[0] = Avg3(l[0], a[-1], a[0]);
            // The cast matters at j = 1: j - 2 must be -1, the corner, whereas unsigned arithmetic
            // would wrap to a huge index.
            for (uint32_t j = 1; j < size; ++j)
                centre[j] = Avg3(a[int32_t(j) - 2], a[j - 1], a[j]);
            // Set apart from the loop below because the corner takes the place of a left sample
            // above l[0].
            centre[-1] = Avg3(a[-1], l[0], l[1]);
            for (uint32_t i = 2; i < size; ++i)
                centre[-int32_t(i)] = Avg3(l[i - 2], l[i - 1], l[i]);
            for (uint32_t r = 0; r < size; ++r)
                CopyPixels(dst + r * stride, centre - r, size);
        }

        void PredictD117(uint32_t size, const uint8_t* a, const uint8_t* l, uint8_t* dst, int64_t stride) noexcept
        {
            // Even rows continue row 0 to the left with the even rows' first
            // samples, odd rows row 1 with the odd rows' ones.
            const uint32_t half = size / 2;
            // The half entries in front of even and odd leave room for the samples that enter from
            // the left; the last two rows start half - 1 entries before the pointers.
            uint8_t evenLine[32 + 16];
            uint8_t oddLine[32 + 16];
            uint8_t* even = evenLine + half;
            uint8_t* odd = oddLine + half;
            for (uint32_t j = 0; j < size; ++j)
                even[j] = Avg2(a[int32_t(j) - 1], a[j]);
            odd[0] = Avg3(l[0], a[-1], a[0]);
            for (uint32_t j = 1; j < size; ++j)
                odd[j] = Avg3(a[int32_t(j) - 2], a[j - 1], a[j]);
            even[-1] = Avg3(a[-1], l[0], l[1]);
            // Value i is the first sample of row i and goes i / 2 places before its line's start:
            // row 3 to odd[-1], row 4 to even[-2]. Rows 0 to 2 are set above, since they involve
            // the corner.
            for (uint32_t i = 3; i < size; ++i)
            {
                const uint8_t value = Avg3(l[i - 3], l[i - 2], l[i - 1]);
                if (i & 1)
                    odd[-int32_t(i / 2)] = value;
                else
                    even[-int32_t(i / 2)] = value;
            }
            for (uint32_t r = 0; r < size; ++r)
                CopyPixels(dst + r * stride, (r & 1 ? odd : even) - r / 2, size);
        }

        void PredictD153(uint32_t size, const uint8_t* a, const uint8_t* l, uint8_t* dst, int64_t stride) noexcept
        {
            // Pairs of the first two columns from the bottom row up, then
            // row 0 from its third sample: row r starts at pair size - 1 - r.
            uint8_t line[3 * 32];
            for (uint32_t i = 0; i < size; ++i)
            {
                // Row i's pair lies at 2 * (size - 1 - i), so the bottom row comes first. At size
                // 8 row 7 copies line[0] to line[7] and row 0 line[14] to line[21].
                uint8_t* pair = line + 2 * (size - 1 - i);
                pair[0] = i == 0 ? Avg2(l[0], a[-1]) : Avg2(l[i - 1], l[i]);
                pair[1] = i == 0 ? Avg3(l[0], a[-1], a[0]) : i == 1 ? Avg3(a[-1], l[0], l[1])
                                                                    : Avg3(l[i - 2], l[i - 1], l[i]);
            }
            // Continues row 0 after its first pair with three-sample means along the above row. At
            // j = 2 they are a[-1], a[0] and a[1], so the indices must be signed.
            for (uint32_t j = 2; j < size; ++j)
                line[2 * size + j - 2] = Avg3(a[int32_t(j) - 3], a[int32_t(j) - 2], a[j - 1]);
            for (uint32_t r = 0; r < size; ++r)
                CopyPixels(dst + r * stride, line + 2 * (size - 1 - r), size);
        }

        void PredictD207(uint32_t size, const uint8_t* l, uint8_t* dst, int64_t stride) noexcept
        {
            // Pairs of the first two columns from row 0 down; past the
            // column's end the last left sample repeats.
            uint8_t line[3 * 32];
            const uint8_t last = l[size - 1];
            for (uint32_t i = 0; i + 2 < size; ++i)
            {
                line[2 * i] = Avg2(l[i], l[i + 1]);
                line[2 * i + 1] = Avg3(l[i], l[i + 1], l[i + 2]);
            }
            // The pair of row size - 2 has one sample left below it, so last stands in for the
            // missing third one. The last row lies wholly in the fill that follows, from line[2 *
            // size - 2] on.
            line[2 * size - 4] = Avg2(l[size - 2], last);
            line[2 * size - 3] = Avg3(l[size - 2], last, last);
            std::memset(line + 2 * size - 2, last, size + 2);
            for (uint32_t r = 0; r < size; ++r)
                CopyPixels(dst + r * stride, line + 2 * r, size);
        }

        void PredictD63(uint32_t size, const uint8_t* a, uint8_t* dst, int64_t stride) noexcept
        {
            // Row 2k is the first computed row moved k samples left, row
            // 2k + 1 the second.
            uint8_t even[32 + 16];
            uint8_t odd[32 + 16];
            // The last rows start size / 2 - 1 entries in and need size more, which this length
            // covers. At size 8 the reads go up to a[13], within the 16 prepared samples.
            const uint32_t length = size + size / 2;
            for (uint32_t t = 0; t < length; ++t)
            {
                even[t] = Avg2(a[t], a[t + 1]);
                odd[t] = Avg3(a[t], a[t + 1], a[t + 2]);
            }
            for (uint32_t r = 0; r < size; ++r)
                CopyPixels(dst + r * stride, (r & 1 ? odd : even) + r / 2, size);
        }
    }

    // The four modes in the first switch have one routine for all sizes; the six directional ones
    // split into 4x4 and larger. A mode outside the enumeration leaves dst untouched.
    void PredictIntraBlock(uint32_t mode, uint32_t txSize, const uint8_t* above, const uint8_t* left,
                           bool haveAbove, bool haveLeft, uint8_t* dst, int64_t stride) noexcept
    {
        const uint32_t size = 4u << txSize;
        switch (mode)
        {
        case DcPred:
            PredictDc(size, above, left, haveAbove, haveLeft, dst, stride);
            return;
        case VPred:
            PredictV(size, above, dst, stride);
            return;
        case HPred:
            PredictH(size, left, dst, stride);
            return;
        case TmPred:
            PredictTm(size, above, left, dst, stride);
            return;
        default:
            break;
        }
        if (size == 4)
        {
            switch (mode)
            {
            case D45Pred:
                PredictD45x4(above, dst, stride);
                break;
            case D135Pred:
                PredictD135x4(above, left, dst, stride);
                break;
            case D117Pred:
                PredictD117x4(above, left, dst, stride);
                break;
            case D153Pred:
                PredictD153x4(above, left, dst, stride);
                break;
            case D207Pred:
                PredictD207x4(left, dst, stride);
                break;
            case D63Pred:
                PredictD63x4(above, dst, stride);
                break;
            default:
                break;
            }
            return;
        }
        switch (mode)
        {
        case D45Pred:
            PredictD45(size, above, dst, stride);
            break;
        case D135Pred:
            PredictD135(size, above, left, dst, stride);
            break;
        case D117Pred:
            PredictD117(size, above, left, dst, stride);
            break;
        case D153Pred:
            PredictD153(size, above, left, dst, stride);
            break;
        case D207Pred:
            PredictD207(size, left, dst, stride);
            break;
        case D63Pred:
            PredictD63(size, above, dst, stride);
            break;
        default:
            break;
        }
    }

    void PredictIntra(const VP9Decoder::FrameJob& job, const VP9Decoder::BlockInfo& info,
                      const VP9Decoder::BlockPosition& position, uint32_t plane, uint32_t mode, uint32_t txSize,
                      uint32_t x, uint32_t y, uint8_t* dst) noexcept
    {
        // The two chroma planes are half size in both directions, so positions and limits in them
        // are shifted by one.
        const uint32_t ss = plane == 0 ? 0 : 1;
        const uint32_t size = 4u << txSize;
        const int64_t stride = int64_t(job.picture->strides[plane]);
        // Position of this transform block in samples of its plane. With miCol 5, plane 1 and x 1
        // it is (40 >> 1) + 4 = 24.
        const uint32_t px = ((position.miCol * 8) >> ss) + 4 * x;
        const uint32_t py = ((position.miRow * 8) >> ss) + 4 * y;
        // Edges are read only within the frame rounded up to whole 8x8 blocks.
        const uint32_t usableWidth = (job.miCols * 8) >> ss;
        const uint32_t usableHeight = (job.miRows * 8) >> ss;
        // Only the frame's top row lacks samples above, so a tile boundary above does not matter.
        // To the left a null position.left means no neighbour, unless the transform block lies
        // further inside its own block.
        const bool haveAbove = y > 0 || position.miRow > 0;
        const bool haveLeft = x > 0 || position.left != nullptr;
        bool haveRight = false;
        if (txSize == 0)
        {
            // Blocks under 8x8 count as 8 wide.
            const uint32_t widthLog2 = std::max<uint32_t>(tables::BWidthLog2Lookup[info.blockSize], 1);
            // Counts 4x4 columns of the block in this plane. An 8x8 block has two in luma, so x =
            // 0 has a right neighbour and x = 1 has none; in chroma it has one, so none has. The
            // minimum of 1 also keeps widthLog2 - ss from going below zero.
            haveRight = x + 1 < (1u << (widthLog2 - ss));
        }
        // An edge that the mode does not use is neither read from the picture nor filled, so these
        // three flags must agree with what the predictors read.
        const bool needsLeft = mode != VPred && mode != D45Pred && mode != D63Pred;
        const bool needsAbove = mode != HPred && mode != D207Pred;
        const bool needsAboveRight = mode == D45Pred || mode == D63Pred;

        alignas(16) uint8_t left[32];
        // The above-left sample, then up to 2 x 32 above and above-right ones.
        alignas(16) uint8_t aboveLine[16 + 2 * 32];
        // The 16 bytes in front hold the corner at above[-1] while above itself stays 16-byte
        // aligned.
        uint8_t* above = aboveLine + 16;

        if (needsLeft)
        {
            if (haveLeft)
            {
                // At least one sample is read, so left[n - 1] exists for the fill and the
                // subtraction cannot wrap. With size 32, py 40 and usableHeight 48, eight rows are
                // read and left[7] fills the other 24.
                const uint32_t n = py < usableHeight ? std::min(size, usableHeight - py) : 1;
                for (uint32_t r = 0; r < n; ++r)
                    left[r] = dst[int64_t(r) * stride - 1];
                std::memset(left + n, left[n - 1], size - n);
            }
            else
                std::memset(left, MissingLeft, size);
        }
        if (needsAbove)
        {
            const uint32_t extent = needsAboveRight ? 2 * size : size;
            // With no row above, the corner becomes 127 along with the rest, even where a left
            // neighbour exists.
            if (haveAbove)
            {
                const uint8_t* row = dst - stride;
                // Except for a 4x4 block with a right neighbour, the above-right half is not read
                // but repeats the last sample above: an 8x8 D45 block gets above[8] to above[15]
                // equal to above[7].
                const uint32_t readable = needsAboveRight && txSize == 0 && haveRight ? 8 : size;
                // Cuts the read at the right limit, again keeping at least one sample. With px 32,
                // usableWidth 40 and size 16, eight samples are read and the eighth is repeated.
                const uint32_t n = px < usableWidth ? std::min(readable, usableWidth - px) : 1;
                std::memcpy(above, row, n);
                std::memset(above + n, above[n - 1], extent - n);
                // At the left edge of a tile the corner counts as part of the missing left column,
                // 129, although the row above exists.
                above[-1] = haveLeft ? row[-1] : MissingLeft;
            }
            else
                std::memset(above - 1, MissingAbove, extent + 1);
        }
        PredictIntraBlock(mode, txSize, above, left, haveAbove, haveLeft, dst, stride);
    }
}
