/*
 * Decodes one AV1 tile: DecodeTile sets up the symbol decoder, CDFs and contexts, then walks the
 * superblocks in raster order. For each superblock it reads the loop restoration units that start
 * there, then descends the partition tree to DecodeBlock, which reads modes, palette, transform
 * size and residual in that order. Symbols come from one sequential stream, so the order of the
 * reads is part of the format. Blocks find their neighbours through the frame's grid of block
 * pointers, and the running quantizer index, loop filter deltas and restoration references carry
 * from one superblock to the next. Malformed data ends in BadFormat.
 */
#include "vyr/video/av1/TileDecoder.h"

#include "vyr/video/av1/BadFormat.h"
#include "vyr/video/av1/Tables.h"

#include <algorithm>
#include <cstring>

using namespace core::literals;

namespace vyr::video::av1
{
    namespace tile_detail
    {
        // These values are both the symbols decoded from the partition CDFs and the row indices of
        // Partition_Subsize, so they cannot be renumbered or reordered.
        constexpr uint32_t PartitionNone = 0;
        constexpr uint32_t PartitionHorz = 1;
        constexpr uint32_t PartitionVert = 2;
        constexpr uint32_t PartitionSplit = 3;
        constexpr uint32_t PartitionHorzA = 4;
        constexpr uint32_t PartitionHorzB = 5;
        constexpr uint32_t PartitionVertA = 6;
        constexpr uint32_t PartitionVertB = 7;
        constexpr uint32_t PartitionHorz4 = 8;
        constexpr uint32_t PartitionVert4 = 9;
        constexpr uint32_t Block8x8 = 3;
        constexpr uint32_t Block128x128 = 15;
        // Marks a table entry with no valid block size. DecodePartition also uses it as the bound
        // to test before a size may index another table.
        constexpr uint32_t BlockInvalid = 22;

        // The probability of the partitions in a set, from a partition CDF
        // in increasing form.
        uint32_t PartitionProbability(const uint16_t* cdf, const uint32_t* set, uint32_t count) noexcept
        {
            // Entry i of an increasing CDF holds the probability of all symbols up to i, so one
            // symbol's share is the difference from the entry before. A set must therefore not
            // contain symbol 0, which has no entry before it.
            uint32_t sum = 0;
            for (uint32_t i = 0; i < count; ++i)
                sum += uint32_t(cdf[set[i]] - cdf[set[i] - 1]);
            return sum;
        }
    }

    using namespace tile_detail;

    // The sequence and header pointers of the frame state are dereferenced here, so both must be
    // set before a decoder is built. No symbol can be read until DecodeTile has given the symbol
    // decoder its data.
    TileDecoder::TileDecoder(const FrameState& frameState, TileData& tileData) noexcept
        : frame(frameState), sequence(*frameState.sequence), header(*frameState.header), tile(tileData),
          symbols(), cdfs(tileData.cdfs)
    {
    }

    void TileDecoder::DecodeTile()
    {
        symbols.Init(tile.data, tile.size, header.disable_cdf_update != 0);
        std::memcpy(intraFrameYModeCdfs, tables::Default_Intra_Frame_Y_Mode_Cdf, sizeof(intraFrameYModeCdfs));
        // Each tile starts from the frame's CDFs, not from what another tile has adapted, which
        // keeps the tiles independent of one another.
        std::memcpy(cdfs.values, frame.cdfs->values, sizeof(cdfs.values));

        CurrentQIndex = int32_t(header.base_q_idx);
        const int32_t sb4 = frame.sbSize;
        // One superblock more than the tile's extent leaves room for blocks that overhang its end.
        // With 100 columns and superblocks of 16, the last starts at 96 and reaches 112, within
        // the 116 entries. Chroma planes get the luma count, which is enough with or without
        // subsampling.
        const uint64_t aboveCount = uint64_t(tile.MiColEnd - tile.MiColStart) + uint64_t(sb4);
        const uint64_t leftCount = uint64_t(tile.MiRowEnd - tile.MiRowStart) + uint64_t(sb4);
        for (uint32_t plane = 0; plane < 3; ++plane)
        {
            aboveLevelContext[plane].Resize(aboveCount);
            aboveDcContext[plane].Resize(aboveCount);
            leftLevelContext[plane].Resize(leftCount);
            leftDcContext[plane].Resize(leftCount);
        }
        aboveSegPredContext.Resize(aboveCount);
        leftSegPredContext.Resize(leftCount);
        levels.Resize(1024);
        levelMap.Resize(36 * 36);
        for (int32_t& delta : DeltaLF)
            delta = 0;
        // Restoration coefficients are coded relative to the previous ones of the same plane, so
        // the first unit in a tile needs a fixed reference: the middle values.
        for (uint32_t plane = 0; plane < 3; ++plane)
            for (uint32_t pass = 0; pass < 2; ++pass)
            {
                RefSgrXqd[plane][pass] = tables::Sgrproj_Xqd_Mid[pass];
                for (uint32_t i = 0; i < 3; ++i)
                    RefLrWiener[plane][pass][i] = tables::Wiener_Taps_Mid[i];
            }

        const uint32_t sbBlockSize = sb4 == 32 ? Block128x128 : 12;
        for (int32_t row = tile.MiRowStart; row < tile.MiRowEnd; row += sb4)
        {
            // The left contexts describe what lies left of the current position, and a new
            // superblock row starts at the tile's edge with nothing there. The above contexts are
            // not touched here, since they carry information down from the row before.
            for (uint32_t plane = 0; plane < 3; ++plane)
            {
                std::memset(leftLevelContext[plane].Data(), 0, leftCount);
                std::memset(leftDcContext[plane].Data(), 0, leftCount);
            }
            std::memset(leftSegPredContext.Data(), 0, leftCount);
            for (int32_t col = tile.MiColStart; col < tile.MiColEnd; col += sb4)
            {
                // The CDEF indices of the superblock's 64x64 units.
                const int64_t cdefRow = row >> 4;
                const int64_t cdefCol = col >> 4;
                const int32_t units = sb4 >> 4;
                for (int32_t i = 0; i < units; ++i)
                    for (int32_t j = 0; j < units; ++j)
                        frame.cdefIndex[(cdefRow + i) * frame.cdefIndexStride + cdefCol + j] = 255;
                ReadDeltas = header.delta_q_present != 0;
                // Recorded before anything of the superblock is decoded, so that the entry gives
                // the positions of its first block and first coefficient.
                tile.superblockIndex.PushBack(SuperblockStart{tile.blockCount, tile.coefficients.Count()});
                if (!header.allow_intrabc)
                    ReadRestorationUnits(row, col);
                DecodePartition(row, col, sbBlockSize);
            }
        }
        // Tested once, after the last superblock, so a short tile is walked to its end before the
        // exception and has by then filled its part of the block grid. Reading up to 14 bits past
        // the data is allowed.
        if (symbols.bitsLeft < -14)
            throw BadFormat("a tile is cut short"_sv);
    }

    // ---- Loop restoration units.

    void TileDecoder::ReadRestorationUnits(int32_t row, int32_t col)
    {
        const int32_t sb4 = frame.sbSize;
        for (uint32_t plane = 0; plane < sequence.NumPlanes; ++plane)
        {
            if (header.FrameRestorationType[plane] == 0 || !frame.restorationUnits[plane])
                continue;
            const int64_t ssX = plane ? sequence.subsampling_x : 0;
            const int64_t ssY = plane ? sequence.subsampling_y : 0;
            const int64_t unitSize = header.LoopRestorationSize[plane];
            if (unitSize <= 0)
                continue;
            const int64_t unitRows = frame.unitRows[plane];
            const int64_t unitCols = frame.unitCols[plane];
            // Rounding both bounds up selects the units whose top edge lies in this superblock, so
            // a unit larger than a superblock is read just once. With 256-sample luma units and
            // 64-sample superblocks, row 0 gives the range 0 to 1 and row 16 gives 1 to 1, which
            // is empty.
            const int64_t rowStart = (int64_t(row) * (4 >> ssY) + unitSize - 1) / unitSize;
            const int64_t rowEnd = std::min(unitRows, (int64_t(row + sb4) * (4 >> ssY) + unitSize - 1) / unitSize);
            int64_t numerator = 4 >> ssX;
            int64_t denominator = unitSize;
            if (header.use_superres)
            {
                // Superres widens the picture by SuperresDenom / 8 and the units are laid out on
                // the widened picture, so columns are scaled first; rows are not affected. With a
                // denominator of 16 and 64-sample luma units, column 16 is sample 64, widened to
                // 128, and so starts at unit 2.
                numerator = (4 >> ssX) * int64_t(header.SuperresDenom);
                denominator = unitSize * 8;
            }
            const int64_t colStart = (int64_t(col) * numerator + denominator - 1) / denominator;
            const int64_t colEnd =
                std::min(unitCols, (int64_t(col + sb4) * numerator + denominator - 1) / denominator);
            for (int64_t unitRow = rowStart; unitRow < rowEnd; ++unitRow)
                for (int64_t unitCol = colStart; unitCol < colEnd; ++unitCol)
                    ReadRestorationUnit(plane, frame.restorationUnits[plane][unitRow * unitCols + unitCol]);
        }
    }

    void TileDecoder::ReadRestorationUnit(uint32_t plane, RestorationUnit& unit)
    {
        // Frame types 1 and 2 permit one filter and code only whether the unit uses it; otherwise
        // a three-way symbol picks none, Wiener or self-guided. All three paths end in the same
        // numbering: 0, 1 or 2.
        const uint32_t frameType = header.FrameRestorationType[plane];
        uint32_t type;
        if (frameType == 1)
            type = Bool(cdf::UseWienerCdf) ? 1 : 0;
        else if (frameType == 2)
            type = Bool(cdf::UseSgrprojCdf) ? 2 : 0;
        else
            type = Symbol(cdf::RestorationTypeCdf, 3);
        unit.type = uint8_t(type);
        if (type == 1)
        {
            for (uint32_t pass = 0; pass < 2; ++pass)
            {
                uint32_t first = 0;
                // Chroma uses a shorter Wiener filter: its outermost coefficient is not in the
                // stream and must be zero. Reading it anyway would put all later symbols out of
                // step.
                if (plane)
                {
                    first = 1;
                    unit.wiener[pass][0] = 0;
                }
                for (uint32_t j = first; j < 3; ++j)
                {
                    const int32_t v = ReadSignedSubexpWithRef(tables::Wiener_Taps_Min[j], tables::Wiener_Taps_Max[j] + 1,
                                                              tables::Wiener_Taps_K[j], RefLrWiener[plane][pass][j]);
                    unit.wiener[pass][j] = int8_t(v);
                    RefLrWiener[plane][pass][j] = int8_t(v);
                }
            }
        }
        else if (type == 2)
        {
            const uint32_t set = Literal(4);
            unit.sgrSet = uint8_t(set);
            for (uint32_t i = 0; i < 2; ++i)
            {
                const int32_t radius = tables::Sgr_Params[set][i * 2];
                const int32_t low = tables::Sgrproj_Xqd_Min[i];
                const int32_t high = tables::Sgrproj_Xqd_Max[i];
                int32_t v = 0;
                // A radius of zero turns that pass off, so its weight is not coded. The first
                // weight is then 0; the second is what remains of 128, for example 78 after a
                // first weight of 50, limited to its range. This relies on the first round having
                // already stored its weight in RefSgrXqd, and derived weights become references
                // just as read ones do.
                if (radius)
                    v = ReadSignedSubexpWithRef(low, high + 1, 4, RefSgrXqd[plane][i]);
                else if (i == 1)
                    v = std::clamp(128 - int32_t(RefSgrXqd[plane][0]), low, high);
                unit.xqd[i] = int8_t(v);
                RefSgrXqd[plane][i] = int8_t(v);
            }
        }
    }

    // Reads a value from 0 to n - 1, for n of at least 1, giving the smaller values one bit less
    // when n is no power of two. For n = 5, w is 2 and m is 3: two bits give 0, 1 or 2 directly,
    // while 3 takes another bit and becomes 6 - 3 + bit, thus 3 or 4.
    uint32_t TileDecoder::ReadUniform(uint32_t n)
    {
        uint32_t w = 0;
        while ((2u << w) <= n)
            ++w;
        const uint32_t m = (2u << w) - n;
        const uint32_t v = Literal(w);
        if (v < m)
            return v;
        return (v << 1) - m + Literal(1);
    }

    // Reads a value from low up to but not including high, coded by its distance from the
    // reference r, which must lie in that range too. Callers holding an inclusive maximum pass it
    // plus one.
    int32_t TileDecoder::ReadSignedSubexpWithRef(int32_t low, int32_t high, int32_t k, int32_t r)
    {
        const int32_t mx = high - low;
        const int32_t rr = r - low;
        int32_t i = 0;
        int32_t mk = 0;
        int32_t v;
        for (;;)
        {
            // The first two bands hold 2^k values each and later ones double. Once three times the
            // band's size covers the rest, the remainder is read uniformly. With k = 4 and a range
            // of 128, the bands start at 0 and 16, and from 32 on the other 96 values are uniform.
            const int32_t b = i ? k + i - 1 : k;
            const int32_t a = 1 << b;
            if (mx <= mk + 3 * a)
            {
                v = int32_t(ReadUniform(uint32_t(mx - mk))) + mk;
                break;
            }
            if (Literal(1))
            {
                ++i;
                mk += a;
            }
            else
            {
                v = int32_t(Literal(uint32_t(b))) + mk;
                break;
            }
        }
        // Unfolds a distance into a value on alternating sides of r0: 0, 1, 2, 3 give r0, r0 - 1,
        // r0 + 1, r0 - 2. Beyond 2 * r0 the lower side is used up, so the number is the value
        // itself.
        auto inverseRecenter = [](int32_t r0, int32_t v0) {
            if (v0 > 2 * r0)
                return v0;
            if (v0 & 1)
                return r0 - ((v0 + 1) >> 1);
            return r0 + (v0 >> 1);
        };
        // The unfolding only runs out of values below the reference, so a reference in the upper
        // half is mirrored and counted from the top. With a range of 10 and a reference of 8, the
        // mirrored reference is 1, and v = 0 gives 10 - 1 - 1 = 8 again.
        if (2 * rr <= mx)
            return low + inverseRecenter(rr, v);
        return low + mx - 1 - inverseRecenter(mx - 1 - rr, v);
    }

    // ---- Partitions.

    void TileDecoder::DecodePartition(int32_t row, int32_t col, uint32_t size)
    {
        // A split's last quarter continues in this invocation; the others
        // recurse one size down, so the depth is at most five.
        for (;;)
        {
            const int32_t miRows = int32_t(header.MiRows);
            const int32_t miCols = int32_t(header.MiCols);
            if (row >= miRows || col >= miCols)
                return;
            const bool availU = IsInside(row - 1, col);
            const bool availL = IsInside(row, col - 1);
            const int32_t num4x4 = tables::Num_4x4_Blocks_Wide[size];
            const int32_t half = num4x4 >> 1;
            const int32_t quarter = half >> 1;
            // These ask whether the lower and right halves start inside the frame. If neither
            // does, the block is split without reading a symbol.
            const bool hasRows = row + half < miRows;
            const bool hasCols = col + half < miCols;
            uint32_t partition = PartitionSplit;
            if (size < Block8x8)
                partition = PartitionNone;
            else if (hasRows || hasCols)
            {
                const uint32_t bsl = tables::Mi_Width_Log2[size];
                // Bit 0 of the context says the block above is narrower than this one, bit 1 that
                // the left one is shorter. Each context's CDF takes n + 1 entries, hence the
                // strides of 5, 9 and 11.
                uint32_t ctx = 0;
                if (availU)
                {
                    const BlockInfo* a = GridAt(row - 1, col);
                    if (a && tables::Mi_Width_Log2[a->MiSize] < bsl)
                        ctx += 1;
                }
                if (availL)
                {
                    const BlockInfo* l = GridAt(row, col - 1);
                    if (l && tables::Mi_Height_Log2[l->MiSize] < bsl)
                        ctx += 2;
                }
                uint32_t offset;
                uint32_t n;
                if (bsl == 1)
                {
                    offset = cdf::PartitionW8Cdf + ctx * 5;
                    n = 4;
                }
                else if (bsl == 5)
                {
                    offset = cdf::PartitionW128Cdf + ctx * 9;
                    n = 8;
                }
                else
                {
                    offset = (bsl == 2 ? cdf::PartitionW16Cdf : bsl == 3 ? cdf::PartitionW32Cdf : cdf::PartitionW64Cdf) +
                             ctx * 11;
                    n = 10;
                }
                if (hasRows && hasCols)
                    partition = Symbol(offset, n);
                else
                {
                    // Across the frame's edge only two outcomes remain: split, or the halving that
                    // follows the edge. The chance of a split is summed from the partitions that
                    // divide the block across that edge. The last entry of each set is the
                    // four-way partition, which 128x128 blocks lack, so they use five.
                    static const uint32_t horzAlike[6] = {PartitionVert,  PartitionSplit, PartitionHorzA,
                                                          PartitionVertA, PartitionVertB, PartitionVert4};
                    static const uint32_t vertAlike[6] = {PartitionHorz,  PartitionSplit, PartitionHorzA,
                                                          PartitionHorzB, PartitionVertA, PartitionHorz4};
                    const uint32_t count = size == Block128x128 ? 5 : 6;
                    const uint32_t p =
                        PartitionProbability(cdfs.At(offset), hasCols ? horzAlike : vertAlike, count);
                    // The decision is decoded with a temporary CDF, so any adaptation lands in
                    // this array and the partition CDF keeps its state. For p = 8192 the first
                    // entry is 24576.
                    uint16_t twoWay[3] = {uint16_t(32768 - p), 32768, 0};
                    const bool split = symbols.DecodeSymbol(twoWay, 2) != 0;
                    partition = split ? PartitionSplit : hasCols ? PartitionHorz : PartitionVert;
                }
            }
            const uint32_t subSize = tables::Partition_Subsize[partition][size];
            // The first test must come first, as it keeps an invalid size from indexing
            // Subsampled_Size. Throwing here means no block of a bad partition is created.
            if (subSize >= BlockInvalid ||
                tables::Subsampled_Size[subSize][sequence.subsampling_x][sequence.subsampling_y] >= BlockInvalid)
                throw BadFormat("a partition into blocks of no size"_sv);
            const uint32_t splitSize = tables::Partition_Subsize[PartitionSplit][size];
            switch (partition)
            {
            case PartitionNone:
                DecodeBlock(row, col, subSize);
                return;
            case PartitionHorz:
                DecodeBlock(row, col, subSize);
                // A halving can be chosen when the second half lies outside the frame, and that
                // half is then not coded. The three-block partitions below need no such test,
                // since they are decoded only when both halves start inside.
                if (hasRows)
                    DecodeBlock(row + half, col, subSize);
                return;
            case PartitionVert:
                DecodeBlock(row, col, subSize);
                if (hasCols)
                    DecodeBlock(row, col + half, subSize);
                return;
            case PartitionSplit:
                DecodePartition(row, col, subSize);
                DecodePartition(row, col + half, subSize);
                DecodePartition(row + half, col, subSize);
                row += half;
                col += half;
                size = subSize;
                continue;
            case PartitionHorzA:
                DecodeBlock(row, col, splitSize);
                DecodeBlock(row, col + half, splitSize);
                DecodeBlock(row + half, col, subSize);
                return;
            case PartitionHorzB:
                DecodeBlock(row, col, subSize);
                DecodeBlock(row + half, col, splitSize);
                DecodeBlock(row + half, col + half, splitSize);
                return;
            case PartitionVertA:
                DecodeBlock(row, col, splitSize);
                DecodeBlock(row + half, col, splitSize);
                DecodeBlock(row, col + half, subSize);
                return;
            case PartitionVertB:
                DecodeBlock(row, col, subSize);
                DecodeBlock(row, col + half, splitSize);
                DecodeBlock(row + half, col + half, splitSize);
                return;
            case PartitionHorz4:
                for (int32_t i = 0; i < 4; ++i)
                    if (i < 3 || row + quarter * 3 < miRows)
                        DecodeBlock(row + quarter * i, col, subSize);
                return;
            default:
                for (int32_t i = 0; i < 4; ++i)
                    if (i < 3 || col + quarter * 3 < miCols)
                        DecodeBlock(row, col + quarter * i, subSize);
                return;
            }
        }
    }

    // Blocks live in chunks of 256 that stay put when the list of chunks grows, because the
    // frame's grid and the neighbour pointers hold their addresses. A single growing array would
    // leave those dangling.
    BlockInfo& TileDecoder::NextBlock()
    {
        if (tile.blockCount == tile.blockChunks.Count() * 256)
        {
            // Room first, so that the new chunk is never lost.
            if (tile.blockChunks.Count() == tile.blockChunks.Capacity())
                tile.blockChunks.Reserve(std::max<uint64_t>(1, tile.blockChunks.Capacity() * 2));
            tile.blockChunks.PushBack(new BlockInfo[256]());
        }
        BlockInfo& block = tile.Block(tile.blockCount++);
        // Fields that no reader sets are thus zero. BlockInfo has to remain plain data for this to
        // be valid.
        std::memset(&block, 0, sizeof(block));
        return block;
    }

    void TileDecoder::DecodeBlock(int32_t row, int32_t col, uint32_t size)
    {
        BlockInfo& block = NextBlock();
        block.MiRow = uint16_t(row);
        block.MiCol = uint16_t(col);
        block.MiSize = uint8_t(size);
        const int32_t bw4 = tables::Num_4x4_Blocks_Wide[size];
        const int32_t bh4 = tables::Num_4x4_Blocks_High[size];
        // With subsampling, two 4-sample-wide or 4-sample-high neighbours share one chroma block,
        // which is coded with the second, at the odd position. In 4:2:0, a 4x4 block at row 2,
        // column 3 has no chroma, while the one at row 3, column 3 has it.
        if (bh4 == 1 && sequence.subsampling_y && (row & 1) == 0)
            block.HasChroma = 0;
        else if (bw4 == 1 && sequence.subsampling_x && (col & 1) == 0)
            block.HasChroma = 0;
        else
            block.HasChroma = sequence.NumPlanes > 1;
        AvailU = IsInside(row - 1, col);
        AvailL = IsInside(row, col - 1);
        above = AvailU ? GridAt(row - 1, col) : nullptr;
        left = AvailL ? GridAt(row, col - 1) : nullptr;
        // Narrowed to whether a block was really found, so that a set flag guarantees a non-null
        // pointer.
        AvailU = above != nullptr;
        AvailL = left != nullptr;

        const int32_t miRows = int32_t(header.MiRows);
        const int32_t miCols = int32_t(header.MiCols);
        // Clipped to the frame, as a block may overhang it and the grid has only miCols entries
        // per row. All cells point to the same block, so fields filled in later are visible
        // through them.
        const int32_t rowEnd = std::min(miRows, row + bh4);
        const int32_t colEnd = std::min(miCols, col + bw4);
        for (int32_t r = row; r < rowEnd; ++r)
            for (int32_t c = col; c < colEnd; ++c)
                frame.blocks[int64_t(r) * miCols + c] = &block;

        if (header.FrameIsIntra)
            IntraFrameModeInfo(block);
        else
            InterFrameModeInfo(block);

        // Must follow the mode info, since the block starts zeroed and its segment_id would still
        // be 0 before. The segment's offset is added to the running or the frame's index and then
        // limited: 250 plus 10 gives 255, which also keeps it within uint8_t.
        int32_t base = header.delta_q_present ? CurrentQIndex : int32_t(header.base_q_idx);
        if (SegmentFeatureActive(block, 0))
            base = std::clamp(base + header.FeatureData[block.segment_id][0], 0, 255);
        block.qindex = uint8_t(base);
        // DeltaLF is running state that later blocks may change, so each block keeps its own copy.
        for (uint32_t i = 0; i < 4; ++i)
            block.DeltaLF[i] = int8_t(DeltaLF[i]);

        PaletteTokens(block);
        ReadBlockTxSize(block);
        if (block.skip)
            ResetBlockContext(block);
        Residual(block);
    }

    // Meaningful only once the block's segment_id is known. With segmentation off, the feature
    // table is not consulted.
    bool TileDecoder::SegmentFeatureActive(const BlockInfo& block, uint32_t feature) const noexcept
    {
        return header.segmentation_enabled && header.FeatureEnabled[block.segment_id][feature];
    }
}
