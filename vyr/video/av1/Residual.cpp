/*
 * Turns the coefficients of one transform block into samples: they are put in place by the scan,
 * dequantised, inverse transformed and added to the prediction already in the target plane.
 * ReconstructResidual drives this, with a shortcut for blocks that have only a DC coefficient. The
 * full path uses the context's dequantised and residual buffers, so one context can serve only one
 * call at a time. The scans come from a table that is built on first use and only read afterwards.
 */
#include "vyr/video/av1/TileReconstructor.h"

#include "vyr/video/VectorKernels.h"
#include "vyr/video/av1/InverseTransform.h"
#include "vyr/video/av1/Tables.h"

#include <algorithm>
#include <cstring>
#include <immintrin.h>

namespace vyr::video::av1
{
    namespace residual_detail
    {
        // Transform sizes.
        enum : uint32_t
        {
            // The values index the size tables and ScanSet::scans, so neither the numbers nor
            // their order can change alone.
            TX_4X4 = 0,
            TX_8X8 = 1,
            TX_16X16 = 2,
            TX_32X32 = 3,
            TX_64X64 = 4,
            TX_4X8 = 5,
            TX_8X4 = 6,
            TX_8X16 = 7,
            TX_16X8 = 8,
            TX_16X32 = 9,
            TX_32X16 = 10,
            TX_32X64 = 11,
            TX_64X32 = 12,
            TX_4X16 = 13,
            TX_16X4 = 14,
            TX_8X32 = 15,
            TX_32X8 = 16,
            TX_16X64 = 17,
            TX_64X16 = 18,
        };

        // The published scans widened once to 16-bit positions, so that one
        // pointer type serves every size.
        struct ScanSet
        {
            // Exactly the sum of the table lengths the constructor adds, 4912 entries. Add does
            // not check the room, so another table needs a larger store.
            uint16_t store[16 * 3 + 32 * 6 + 64 * 3 + 128 * 6 + 256 * 3 + 512 * 2 + 1024 + 64 * 6 + 256 * 2];
            // [size][0 default, 1 row (mrow), 2 column (mcol)]
            const uint16_t* scans[19][3] = {};

            // Copies the table to the first free place, moves used past it and returns the start
            // of the copy.
            template <typename T, size_t N>
            const uint16_t* Add(uint32_t& used, const T (&table)[N]) noexcept
            {
                uint16_t* out = store + used;
                for (size_t i = 0; i < N; ++i)
                    out[i] = uint16_t(table[i]);
                used += uint32_t(N);
                return out;
            }

            ScanSet() noexcept
            {
                using namespace tables;
                uint32_t used = 0;
                // Only sizes with all three scans go through here. The others get a default scan
                // alone, or none when a side is 64; GetScan handles both cases.
                auto three = [&](uint32_t size, const auto& d, const auto& r, const auto& c) {
                    scans[size][0] = Add(used, d);
                    scans[size][1] = Add(used, r);
                    scans[size][2] = Add(used, c);
                };
                three(TX_4X4, Default_Scan_4x4, Mrow_Scan_4x4, Mcol_Scan_4x4);
                three(TX_8X8, Default_Scan_8x8, Mrow_Scan_8x8, Mcol_Scan_8x8);
                three(TX_16X16, Default_Scan_16x16, Mrow_Scan_16x16, Mcol_Scan_16x16);
                three(TX_4X8, Default_Scan_4x8, Mrow_Scan_4x8, Mcol_Scan_4x8);
                three(TX_8X4, Default_Scan_8x4, Mrow_Scan_8x4, Mcol_Scan_8x4);
                three(TX_8X16, Default_Scan_8x16, Mrow_Scan_8x16, Mcol_Scan_8x16);
                three(TX_16X8, Default_Scan_16x8, Mrow_Scan_16x8, Mcol_Scan_16x8);
                three(TX_4X16, Default_Scan_4x16, Mrow_Scan_4x16, Mcol_Scan_4x16);
                three(TX_16X4, Default_Scan_16x4, Mrow_Scan_16x4, Mcol_Scan_16x4);
                scans[TX_16X32][0] = Add(used, Default_Scan_16x32);
                scans[TX_32X16][0] = Add(used, Default_Scan_32x16);
                scans[TX_32X32][0] = Add(used, Default_Scan_32x32);
                scans[TX_8X32][0] = Add(used, Default_Scan_8x32);
                scans[TX_32X8][0] = Add(used, Default_Scan_32x8);
            }
        };

        const ScanSet& Scans() noexcept
        {
            // Built once, on the first call. The scans point into the object's own store, so it
            // has to be used by reference: a copy would still point into the original.
            static const ScanSet set;
            return set;
        }

        // Number of halvings applied to dequantised values of the larger sizes. Of the sizes with
        // a side of 64, 16x64 and 64x16 take 1 and the rest 2.
        uint32_t DequantisationShift(uint32_t txSize) noexcept
        {
            switch (txSize)
            {
            case TX_32X32:
            case TX_16X32:
            case TX_32X16:
            case TX_16X64:
            case TX_64X16: return 1;
            case TX_64X64:
            case TX_32X64:
            case TX_64X32: return 2;
            default: return 0;
            }
        }

        // The first half of a type name is the vertical transform and the second the horizontal:
        // FLIPADST_DCT flips up-down, DCT_FLIPADST left-right, FLIPADST_FLIPADST both.
        bool FlipsUpDown(uint32_t t) noexcept
        {
            return t == FLIPADST_DCT || t == FLIPADST_FLIPADST || t == FLIPADST_ADST || t == V_FLIPADST;
        }
        bool FlipsLeftRight(uint32_t t) noexcept
        {
            return t == DCT_FLIPADST || t == FLIPADST_FLIPADST || t == ADST_FLIPADST || t == H_FLIPADST;
        }

        // Limits v to a signed number of the given width: 16 bits give -32768 to 32767.
        int64_t ClampRange(int64_t v, int32_t bits) noexcept
        {
            int64_t high = (int64_t(1) << (bits - 1)) - 1;
            return std::clamp(v, -high - 1, high);
        }
    }

    namespace residual_detail
    {
        // Adds rows of residual (rows of stride w; a null residual adds dc
        // everywhere) to the prediction and clips, w visible columns.
        void AddClippedScalar(uint16_t* out, int64_t stride, const int32_t* residual, int32_t w, int32_t dc,
                              int32_t rows, int32_t columns, int32_t maxValue) noexcept
        {
            for (int32_t i = 0; i < rows; ++i)
            {
                uint16_t* o = out + int64_t(i) * stride;
                const int32_t* in = residual != nullptr ? residual + int64_t(i) * w : nullptr;
                for (int32_t j = 0; j < columns; ++j)
                    o[j] = uint16_t(std::clamp(o[j] + (in != nullptr ? in[j] : dc), 0, maxValue));
            }
        }

        // Has to give the same samples as AddClippedScalar, since AddClipped picks either one by
        // width and processor.
        __attribute__((target("avx2"))) void AddClippedVector(uint16_t* out, int64_t stride,
                                                              const int32_t* residual, int32_t w, int32_t dc,
                                                              int32_t rows, int32_t columns,
                                                              int32_t maxValue) noexcept
        {
            const __m256i zero = _mm256_setzero_si256();
            const __m256i high = _mm256_set1_epi32(maxValue);
            const __m256i flat = _mm256_set1_epi32(dc);
            // Columns in full groups of 8. Of 13 columns, 8 go through vectors and 5 through the
            // scalar loop, so nothing past the visible width is written.
            const int32_t whole = columns & ~7;
            for (int32_t i = 0; i < rows; ++i)
            {
                uint16_t* o = out + int64_t(i) * stride;
                const int32_t* in = residual != nullptr ? residual + int64_t(i) * w : nullptr;
                for (int32_t j = 0; j < whole; j += 8)
                {
                    __m256i p = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(o + j)));
                    __m256i r = in != nullptr ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + j)) : flat;
                    __m256i v = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(p, r), zero), high);
                    // The pack works within each 128-bit half, leaving the results in quarters 0
                    // and 2 with duplicates in 1 and 3; 0x08 brings quarters 0 and 2 together at
                    // the bottom. The values are already within 0 to maxValue, so the pack changes
                    // none.
                    __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), 0x08);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + j), _mm256_castsi256_si128(packed));
                }
                for (int32_t j = whole; j < columns; ++j)
                    o[j] = uint16_t(std::clamp(o[j] + (in != nullptr ? in[j] : dc), 0, maxValue));
            }
        }

        void AddClipped(uint16_t* out, int64_t stride, const int32_t* residual, int32_t w, int32_t dc, int32_t rows,
                        int32_t columns, int32_t maxValue) noexcept
        {
            if (columns >= 8 && VectorKernelsEnabled())
                AddClippedVector(out, stride, residual, w, dc, rows, columns, maxValue);
            else
                AddClippedScalar(out, stride, residual, w, dc, rows, columns, maxValue);
        }
    }

    // Never returns null: a size out of range gets the 4x4 scan, and a size without a row or
    // column scan gets its default one.
    const uint16_t* GetScan(uint32_t txSize, uint32_t txType) noexcept
    {
        using namespace residual_detail;
        const ScanSet& set = Scans();
        if (txSize > 18)
            return set.scans[TX_4X4][0];
        // At most 32 coefficients are coded along a side, so 16x64 uses the scan of its 16x32
        // part. This test and the next must precede the one on the enclosing square, which is
        // 64x64 for these sizes too and would pick the 32x32 scan.
        if (txSize == TX_16X64)
            return set.scans[TX_16X32][0];
        if (txSize == TX_64X16)
            return set.scans[TX_32X16][0];
        if (tables::Tx_Size_Sqr_Up[txSize] == TX_64X64)
            return set.scans[TX_32X32][0];
        uint32_t kind = 0;
        // Types that transform only vertically use the row scan, and those that transform only
        // horizontally use the column scan.
        if (txType == V_DCT || txType == V_ADST || txType == V_FLIPADST)
            kind = 1;
        else if (txType == H_DCT || txType == H_ADST || txType == H_FLIPADST)
            kind = 2;
        const uint16_t* scan = set.scans[txSize][kind];
        return scan != nullptr ? scan : set.scans[txSize][0];
    }

    // Adds the residual of one transform block to the prediction at (x, y) of the plane.
    // coefficients are in scan order and must hold at least eob values.
    void ReconstructResidual(TileReconstructor& context, const BlockInfo& block, uint32_t plane, int32_t x,
                             int32_t y, uint32_t txSize, uint32_t txType, uint32_t eob,
                             const int32_t* coefficients) noexcept
    {
        using namespace residual_detail;
        const FrameHeader& header = *context.header;
        const int32_t bitDepth = context.BitDepth;
        const int32_t maxValue = (1 << bitDepth) - 1;
        const int32_t log2W = tables::Tx_Width_Log2[txSize];
        const int32_t log2H = tables::Tx_Height_Log2[txSize];
        const int32_t w = 1 << log2W;
        const int32_t h = 1 << log2H;
        // The coded part of the block: at most 32x32, whatever the transform size.
        const int32_t tw = std::min(w, 32);
        const int32_t th = std::min(h, 32);
        const uint32_t segment = block.segment_id & 7;
        const bool lossless = header.LosslessArray[segment] != 0;
        const int64_t stride = context.target.stride[plane];
        const int32_t planeW = context.target.width[plane];
        const int32_t planeH = context.target.height[plane];
        // A block wholly past the plane adds nothing. After this test both visible sizes are at
        // least 1, provided x and y are within range below.
        if (x >= planeW || y >= planeH)
            return;
        // Samples past the plane are not kept.
        const int32_t visibleW = std::min(w, planeW - x);
        const int32_t visibleH = std::min(h, planeH - y);
        uint16_t* const origin = context.target.samples[plane] + int64_t(y) * stride + x;

        int32_t dcDelta = 0;
        int32_t acDelta = 0;
        // Luma has no AC delta, so acDelta stays 0.
        if (plane == 0)
            dcDelta = header.DeltaQYDc;
        else if (plane == 1)
            dcDelta = header.DeltaQUDc, acDelta = header.DeltaQUAc;
        else
            dcDelta = header.DeltaQVDc, acDelta = header.DeltaQVAc;
        // Table row by bit depth: 8 gives 0, 10 gives 1, 12 gives 2.
        const uint32_t row = uint32_t(bitDepth - 8) >> 1;
        const int32_t qindex = block.qindex;
        const int32_t dcQ = tables::Dc_Qlookup[row][std::clamp(qindex + dcDelta, 0, 255)];
        const int32_t acQ = tables::Ac_Qlookup[row][std::clamp(qindex + acDelta, 0, 255)];
        const uint32_t level = header.SegQMLevel[plane][segment];
        const uint8_t* matrix = nullptr;
        // Matrices weight only types numbered below IDTX, and a level of 15 means no matrix.
        if (header.using_qmatrix && txType < IDTX && level < 15)
            matrix = tables::Quantizer_Matrix[level][plane > 0 ? 1 : 0] + tables::Qm_Offset[txSize];
        const uint32_t dqShift = DequantisationShift(txSize);
        const int64_t high = (int64_t(1) << (bitDepth + 7)) - 1;
        // Capped at the coded area, so the scan is not read past its end.
        const uint32_t count = std::min<uint32_t>(eob, uint32_t(tw * th));
        const uint16_t* scan = GetScan(txSize, txType);

        auto dequantise = [&](uint32_t position, int32_t coefficient) -> int32_t {
            int64_t q = position == 0 ? dcQ : acQ;
            // A weight of 32 is neutral: (q * 32 + 16) >> 5 is q again.
            if (matrix != nullptr)
                q = (q * matrix[position] + 16) >> 5;
            int64_t dq = int64_t(coefficient) * q;
            // The mask and shift work on the magnitude, so both signs round towards zero: a
            // product of -5 with a shift of 1 gives -2, where shifting the signed value would give
            // -3.
            int64_t magnitude = ((dq < 0 ? -dq : dq) & 0xFFFFFF) >> dqShift;
            return int32_t(std::clamp(dq < 0 ? -magnitude : magnitude, -high - 1, high));
        };

        // With DCT in both directions a lone DC coefficient gives the same residual everywhere, so
        // one number replaces the transform. Lossless blocks use a different transform and take
        // the full path.
        if (eob == 1 && txType == DCT_DCT && !lossless)
        {
            // The DC-only path of the full transform, worked out directly.
            int64_t d = dequantise(0, coefficients[0]);
            // 2896 / 4096 is about 1 / sqrt(2), the extra scaling of blocks with sides in the
            // ratio 2:1.
            if (std::abs(log2W - log2H) == 1)
                d = (d * 2896 + 2048) >> 12;
            // The row pass, with the column pass further down. At 8 bits, a square block with d =
            // 1000 and a row shift of 1 goes to 707, then 354, then 250, and (250 + 8) >> 4 adds
            // 16 to every sample.
            d = (d * 2896 + 2048) >> 12;
            d = std::clamp(d, -high - 1, high);
            uint32_t rowShift = tables::Transform_Row_Shift[txSize];
            if (rowShift > 0)
                d = (d + (int64_t(1) << (rowShift - 1))) >> rowShift;
            // 16 bits for depths of 8 and 10, 18 for a depth of 12.
            const int32_t columnBits = std::max(bitDepth + 6, 16);
            d = ClampRange(d, columnBits);
            d = (d * 2896 + 2048) >> 12;
            d = ClampRange(d, columnBits);
            const int32_t dc = int32_t((d + 8) >> 4);
            AddClipped(origin, stride, nullptr, w, dc, visibleH, visibleW, maxValue);
            return;
        }

        int32_t* dequantised = context.dequantised.get();
        // The buffer still holds the previous block, and positions without a coefficient must read
        // as zero.
        std::memset(dequantised, 0, sizeof(int32_t) * size_t(tw) * size_t(th));
        for (uint32_t i = 0; i < count; ++i)
        {
            uint32_t position = scan[i];
            if (position < uint32_t(tw * th))
                dequantised[position] = dequantise(position, coefficients[i]);
        }
        int32_t* residual = context.residual.get();
        InverseTransform2D(dequantised, txSize, txType, lossless, bitDepth, residual);
        const bool flipUD = FlipsUpDown(txType);
        const bool flipLR = FlipsLeftRight(txType);
        if (!flipUD && !flipLR)
        {
            AddClipped(origin, stride, residual, w, 0, visibleH, visibleW, maxValue);
            return;
        }
        // A flip is done while adding: the residual is read in order and written to mirrored
        // places. Rows that land below the plane are skipped: with h = 8 and visibleH = 6, an
        // up-down flip drops residual rows 0 and 1.
        for (int32_t i = 0; i < h; ++i)
        {
            const int32_t row = flipUD ? h - 1 - i : i;
            if (row >= visibleH)
                continue;
            uint16_t* out = origin + int64_t(row) * stride;
            const int32_t* in = residual + i * w;
            if (flipLR)
            {
                // Residual column j lands on column w - 1 - j, so the visible ones are the last
                // visibleW. With w = 16 and visibleW = 10, j runs 6 to 15 and fills columns 9 down
                // to 0.
                for (int32_t j = w - visibleW; j < w; ++j)
                    out[w - 1 - j] = uint16_t(std::clamp(out[w - 1 - j] + in[j], 0, maxValue));
            }
            else
                for (int32_t j = 0; j < visibleW; ++j)
                    out[j] = uint16_t(std::clamp(out[j] + in[j], 0, maxValue));
        }
    }
}
