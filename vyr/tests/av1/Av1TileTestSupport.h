/*
 * Owns the arrays that FrameState points at and codes the tile data that is parsed into them. The
 * order of calls matters: construct a TileFrame, change its headers, call Prepare, build a
 * TileWriter from the frame's cdfs, write the elements in the order the parse reads them, and pass
 * the finished bytes to Decode. Prepare sets the CDFs both sides start from, so a writer built
 * before it would code with other probabilities. After Decode, At reads the grid and Blocks lists
 * the tile's records.
 */
#pragma once

// Test support of the AV1 tile parsing tests: a frame of grids around a
// TileDecoder (one tile covering the frame unless a test moves its
// bounds), and a writer of tile data that codes each syntax element with
// the CDF the test names, adapting its own copy of the CDFs as the decoder
// adapts the tile's.

#include "vyr/tests/av1/Av1SymbolEncoder.h"
#include "vyr/video/av1/CdfContext.h"
#include "vyr/video/av1/Tables.h"
#include "vyr/video/av1/TileDecoder.h"

#include <cstring>
#include <memory>
#include <vector>

namespace vyr::video::av1::test
{
    // Once Prepare has run, state holds raw pointers into this object, so moving it or resizing
    // one of its vectors needs another Prepare.
    struct TileFrame
    {
        SequenceHeader sequence;
        FrameHeader header;
        CdfContext cdfs;
        std::vector<BlockInfo*> blocks;
        std::vector<uint8_t> interTxSizes;
        std::vector<uint8_t> txTypes;
        std::vector<uint8_t> txSizes[3];
        std::vector<uint8_t> prevSegmentIds;
        std::vector<uint8_t> cdefIndex;
        std::vector<RestorationUnit> units[3];
        FrameState state;
        std::unique_ptr<TileData> tile;

        // A key frame of width x height with 64x64 superblocks, 4:2:0 8-bit,
        // base_q_idx 100, the largest transforms, no CDEF or restoration.
        TileFrame(uint32_t width, uint32_t height)
        {
            sequence.enable_cdef = 0;
            header.FrameWidth = header.UpscaledWidth = width;
            header.FrameHeight = height;
            // Counts 4x4 units but rounds up to whole 8x8 blocks, so the result is even: a width
            // of 70 gives 2 * (77 >> 3) = 18.
            header.MiCols = 2 * ((width + 7) >> 3);
            header.MiRows = 2 * ((height + 7) >> 3);
            header.base_q_idx = 100;
            header.TxMode = 1;
            header.FrameIsIntra = 1;
            // TileWriter adapts its CDFs as it codes symbols; with updates disabled in the decoder
            // the two would drift apart.
            header.disable_cdf_update = 0;
        }

        int32_t sbSize() const { return sequence.use_128x128_superblock ? 32 : 16; }

        // Sizes the grids and the tile; call after changing the headers.
        void Prepare()
        {
            const uint64_t cells = uint64_t(header.MiRows) * header.MiCols;
            blocks.assign(cells, nullptr);
            interTxSizes.assign(cells, 0);
            txTypes.assign(cells, 0);
            // A test may fill this before Prepare: a grid of the right size is kept, one of
            // another size is replaced by zeros.
            if (prevSegmentIds.size() != cells)
                prevSegmentIds.assign(cells, 0);
            for (uint32_t p = 0; p < 3; ++p)
            {
                const uint32_t sx = p ? sequence.subsampling_x : 0;
                const uint32_t sy = p ? sequence.subsampling_y : 0;
                // 0xEE lies above the 19 transform sizes, so a cell the parse never wrote can be
                // told from a written one.
                txSizes[p].assign(uint64_t(header.MiCols >> sx) * (header.MiRows >> sy), 0xEE);
                state.txSizes[p] = txSizes[p].data();
                state.txSizeStride[p] = header.MiCols >> sx;
            }
            const int32_t sb = sbSize();
            const int32_t s = sb == 32 ? 5 : 4;
            const int32_t k = sb == 32 ? 2 : 1;
            // Superblocks rounded up, times the 64x64 units along a side: 18 columns with 128x128
            // superblocks give (17 + 32) >> 5 = 1, times 2 = 2.
            const int64_t sb64Cols = ((int32_t(header.MiCols) - 1 + sb) >> s) * k;
            const int64_t sb64Rows = ((int32_t(header.MiRows) - 1 + sb) >> s) * k;
            // Filled with 7 rather than 255, so that a test can see the parse reset the entries to
            // 255.
            cdefIndex.assign(uint64_t(sb64Cols * sb64Rows), 7);
            InitDefaultCdfs(cdfs);
            InitCoefficientCdfs(cdfs, header.base_q_idx);
            state.sequence = &sequence;
            state.header = &header;
            state.cdfs = &cdfs;
            state.sbSize = sb;
            state.blocks = blocks.data();
            state.InterTxSizes = interTxSizes.data();
            state.TxTypes = txTypes.data();
            state.PrevSegmentIds = prevSegmentIds.data();
            state.cdefIndex = cdefIndex.data();
            state.cdefIndexStride = sb64Cols;
            for (uint32_t p = 0; p < 3; ++p)
                if (header.FrameRestorationType[p])
                {
                    const uint32_t sx = p ? sequence.subsampling_x : 0;
                    const uint32_t sy = p ? sequence.subsampling_y : 0;
                    const uint32_t u = header.LoopRestorationSize[p];
                    const uint32_t h = (header.FrameHeight + sy) >> sy;
                    const uint32_t w = (header.UpscaledWidth + sx) >> sx;
                    // A remainder below half a unit joins the last unit: with u 64, a height of 90
                    // gives 122 / 64 = 1 and 100 gives 132 / 64 = 2. The lower bound of 1 leaves
                    // small planes one unit.
                    state.unitRows[p] = int32_t(std::max(1u, (h + u / 2) / u));
                    state.unitCols[p] = int32_t(std::max(1u, (w + u / 2) / u));
                    units[p].assign(uint64_t(state.unitRows[p]) * state.unitCols[p], RestorationUnit{});
                    state.restorationUnits[p] = units[p].data();
                }
            tile = std::make_unique<TileData>();
            tile->MiRowStart = 0;
            tile->MiColStart = 0;
            tile->MiRowEnd = int32_t(header.MiRows);
            tile->MiColEnd = int32_t(header.MiCols);
        }

        void Decode(const Bytes& bytes)
        {
            // Stores a pointer, not a copy: a temporary argument lives through the parse, but
            // tile->data must not be read after it is gone.
            tile->data = bytes.data();
            tile->size = bytes.size();
            TileDecoder decoder(state, *tile);
            decoder.DecodeTile();
        }

        BlockInfo* At(int32_t row, int32_t col) const { return blocks[uint64_t(row) * header.MiCols + col]; }
        std::vector<const BlockInfo*> Blocks() const
        {
            std::vector<const BlockInfo*> list;
            for (uint64_t k = 0; k < tile->blockCount; ++k)
                list.push_back(&tile->Block(k));
            return list;
        }
    };

    // Writes tile data element by element.
    struct TileWriter
    {
        SymbolEncoder encoder;
        CdfContext cdfs;
        uint16_t intraYModes[5][5][14];

        explicit TileWriter(const CdfContext& start)
        {
            cdfs = start;
            std::memcpy(intraYModes, tables::Default_Intra_Frame_Y_Mode_Cdf, sizeof(intraYModes));
        }

        void Symbol(uint32_t offset, uint32_t n, uint32_t value) { encoder.EncodeSymbol(cdfs.At(offset), n, value, true); }
        void Bool(uint32_t offset, bool value) { Symbol(offset, 2, value ? 1 : 0); }
        void Literal(uint32_t n, uint32_t value)
        {
            for (uint32_t i = n; i-- > 0;)
                encoder.EncodeBit((value >> i) & 1);
        }
        // NS(n).
        void Uniform(uint32_t n, uint32_t v)
        {
            // w ends as floor(log2 n). For n 5, w is 2 and m is 3: values 0 to 2 take two bits,
            // while 3 and 4 become the codes 6 and 7 in three bits.
            uint32_t w = 0;
            while ((2u << w) <= n)
                ++w;
            const uint32_t m = (2u << w) - n;
            if (v < m)
                return Literal(w, v);
            const uint32_t code = v + m;
            Literal(w, code >> 1);
            Literal(1, code & 1);
        }

        // ---- Partitions: bsl is the log2 of the block width in 4x4 units.
        static uint32_t PartitionOffset(uint32_t bsl, uint32_t ctx)
        {
            // Each stride is the symbol count (4, 10 or 8) plus one entry for the adaptation
            // counter.
            switch (bsl)
            {
            case 1: return cdf::PartitionW8Cdf + ctx * 5;
            case 2: return cdf::PartitionW16Cdf + ctx * 11;
            case 3: return cdf::PartitionW32Cdf + ctx * 11;
            case 4: return cdf::PartitionW64Cdf + ctx * 11;
            default: return cdf::PartitionW128Cdf + ctx * 9;
            }
        }
        void Partition(uint32_t bsl, uint32_t ctx, uint32_t partition)
        {
            Symbol(PartitionOffset(bsl, ctx), bsl == 1 ? 4 : bsl == 5 ? 8 : 10, partition);
        }
        // The HORZ/SPLIT (hasCols) or VERT/SPLIT choice.
        void TwoWay(uint32_t bsl, uint32_t ctx, bool hasCols, bool split)
        {
            // bsl must be at least 2, as the 8x8 CDF has just 4 symbols. psum adds up the chances
            // of the partitions that count as a split here, each the difference of two
            // neighbouring CDF entries; the two-way CDF made from it is thrown away, and the
            // partition CDF is not adapted.
            const uint16_t* c = cdfs.At(PartitionOffset(bsl, ctx));
            auto d = [&](uint32_t p) { return uint32_t(c[p] - c[p - 1]); };
            uint32_t psum = hasCols ? d(2) + d(3) + d(4) + d(6) + d(7) : d(1) + d(3) + d(4) + d(5) + d(6);
            if (bsl != 5)
                psum += hasCols ? d(9) : d(8);
            uint16_t temp[3] = {uint16_t(32768 - psum), 32768, 0};
            encoder.EncodeSymbol(temp, 2, split ? 1 : 0, false);
        }

        // ---- Mode info of intra frames.
        void Skip(uint32_t ctx, bool skip) { Bool(cdf::SkipCdf + ctx * 3, skip); }
        void IntraFrameYMode(uint32_t aboveCtx, uint32_t leftCtx, uint32_t mode)
        {
            encoder.EncodeSymbol(intraYModes[aboveCtx][leftCtx], 13, mode, true);
        }
        // Mode 0 (DC) has no angle, so the CDFs start at mode 1; deltas -3 to 3 become symbols 0
        // to 6.
        void AngleDelta(uint32_t mode, int32_t delta) { Symbol(cdf::AngleDeltaCdf + (mode - 1) * 8, 7, uint32_t(delta + 3)); }
        void UVMode(bool cflAllowed, uint32_t yMode, uint32_t uvMode)
        {
            if (cflAllowed)
                Symbol(cdf::UVModeCflAllowedCdf + yMode * 15, 14, uvMode);
            else
                Symbol(cdf::UVModeCflNotAllowedCdf + yMode * 14, 13, uvMode);
        }
        // A DC block of an intra frame without palette or filter intra.
        void PlainIntraBlock(uint32_t skipCtx, bool skip, uint32_t aboveMode, uint32_t leftMode, bool hasChroma,
                             bool cflAllowed)
        {
            // With skip false the caller must write the coefficient symbols next, and headers that
            // enable more block syntax need those symbols written by hand as well.
            Skip(skipCtx, skip);
            IntraFrameYMode(tables::Intra_Mode_Context[aboveMode], tables::Intra_Mode_Context[leftMode], 0);
            if (hasChroma)
                UVMode(cflAllowed, 0, 0);
        }

        Bytes Finish() { return encoder.Finish(); }
    };
}
