// Transform sizes (a depth for the whole block, or the transform tree of
// inter blocks) and the transform type of each luma transform block that
// has coefficients.

#include "vyr/video/av1/TileDecoder.h"

#include "vyr/video/av1/Tables.h"

#include <algorithm>

namespace vyr::video::av1
{
    namespace txsize_detail
    {
        // The TxMode value under which transform sizes are read from the stream; with another
        // value a block that is not lossless takes the largest size that fits it.
        constexpr uint32_t TxModeSelect = 2;

        // The size of the square transform of side `side` (4 to 64).
        uint32_t SquareTxSize(uint32_t side) noexcept
        {
            // Counts doublings of 4 until the side is reached, so side 16 gives 2 and side 64
            // gives 4. A side that is not a power of two would round up to the next one.
            uint32_t size = 0;
            while ((4u << size) < side)
                ++size;
            return size;
        }
    }

    using namespace txsize_detail;

    // Picks between the two codings: a transform tree for inter blocks with a residual, or one
    // size for the whole block. Both ways leave frame.InterTxSizes filled for the part of the
    // block inside the frame, which later blocks read as their above and left context, so this has
    // to run for skipped blocks too.
    void TileDecoder::ReadBlockTxSize(BlockInfo& block)
    {
        const int32_t bw4 = tables::Num_4x4_Blocks_Wide[block.MiSize];
        const int32_t bh4 = tables::Num_4x4_Blocks_High[block.MiSize];
        const int32_t miRows = int32_t(header.MiRows);
        const int32_t miCols = int32_t(header.MiCols);
        if (header.TxMode == TxModeSelect && block.MiSize > 0 && block.is_inter && !block.skip && !Lossless)
        {
            const uint32_t maxTx = tables::Max_Tx_Size_Rect[block.MiSize];
            const int32_t txW4 = tables::Tx_Width[maxTx] / 4;
            const int32_t txH4 = tables::Tx_Height[maxTx] / 4;
            // A block larger than its largest transform holds several trees: 128x128 with 64x64
            // transforms makes bw4 32 and txW4 16, so four trees are read, row by row. The loops
            // are not clipped to the frame because ReadVarTxSize returns at once for a root
            // outside it.
            for (int32_t row = block.MiRow; row < block.MiRow + bh4; row += txH4)
                for (int32_t col = block.MiCol; col < block.MiCol + bw4; col += txW4)
                    ReadVarTxSize(block, row, col, maxTx, 0);
            return;
        }
        // Only a skipped inter block goes without a coded depth. A skipped intra block still reads
        // one, since intra prediction runs per transform block.
        ReadTxSize(block, !block.skip || !block.is_inter);
        // The grid has MiRows x MiCols entries, so a block hanging over the right or bottom edge
        // must be cut here, or the fill would spill into the next row or past the end.
        const int32_t rowEnd = std::min(miRows, block.MiRow + bh4);
        const int32_t colEnd = std::min(miCols, block.MiCol + bw4);
        for (int32_t row = block.MiRow; row < rowEnd; ++row)
            std::fill(frame.InterTxSizes + int64_t(row) * miCols + block.MiCol, frame.InterTxSizes + int64_t(row) * miCols + colEnd,
                      block.TxSize);
    }

    // Sets block.TxSize to the largest transform of the block, then halves it by a coded depth
    // where one is present. The early returns consume nothing from the stream, so their conditions
    // decide whether later symbols stay in step.
    void TileDecoder::ReadTxSize(BlockInfo& block, bool allowSelect)
    {
        if (Lossless)
        {
            // Size 0 is 4x4, the one transform size lossless blocks have.
            block.TxSize = 0;
            return;
        }
        const uint32_t maxRect = tables::Max_Tx_Size_Rect[block.MiSize];
        const uint32_t maxDepth = tables::Max_Tx_Depth[block.MiSize];
        block.TxSize = uint8_t(maxRect);
        if (block.MiSize == 0 || !allowSelect || header.TxMode != TxModeSelect)
            return;
        const int32_t miCols = int32_t(header.MiCols);
        // A missing neighbour counts as 0 here and so never raises the context, while
        // ReadVarTxSize counts it as 64.
        uint32_t aboveW = 0;
        if (AvailU)
        {
            // An inter neighbour is measured by its whole block, an intra one by the transform
            // size stored next to this block's top left corner.
            if (above->is_inter)
                aboveW = 4u * tables::Num_4x4_Blocks_Wide[above->MiSize];
            else
                aboveW = tables::Tx_Width[frame.InterTxSizes[int64_t(block.MiRow - 1) * miCols + block.MiCol]];
        }
        uint32_t leftH = 0;
        if (AvailL)
        {
            if (left->is_inter)
                leftH = 4u * tables::Num_4x4_Blocks_High[left->MiSize];
            else
                leftH = tables::Tx_Height[frame.InterTxSizes[int64_t(block.MiRow) * miCols + block.MiCol - 1]];
        }
        // The context is 0 to 2, one point for each neighbour at least as large as this block's
        // largest transform. With a 16x16 maximum, 32 above and 8 to the left give 1.
        const uint32_t ctx = uint32_t(aboveW >= tables::Tx_Width[maxRect]) + uint32_t(leftH >= tables::Tx_Height[maxRect]);
        uint32_t depth;
        if (maxDepth >= 4)
            depth = Symbol(cdf::Tx64x64Cdf + ctx * 4, 3);
        else if (maxDepth == 3)
            depth = Symbol(cdf::Tx32x32Cdf + ctx * 4, 3);
        else if (maxDepth == 2)
            depth = Symbol(cdf::Tx16x16Cdf + ctx * 4, 3);
        else
            depth = Bool(cdf::Tx8x8Cdf + ctx * 3);
        // Each step takes the next smaller size from the table: depth 2 on 64x64 goes to 32x32 and
        // then 16x16.
        for (uint32_t i = 0; i < depth; ++i)
            block.TxSize = tables::Split_Tx_Size[block.TxSize];
    }

    // Reads one node of the transform tree and recurses in coding order. A leaf writes its size
    // into InterTxSizes before its right and lower siblings are read, because their contexts look
    // it up there.
    void TileDecoder::ReadVarTxSize(BlockInfo& block, int32_t row, int32_t col, uint32_t txSize, uint32_t depth)
    {
        const int32_t miRows = int32_t(header.MiRows);
        const int32_t miCols = int32_t(header.MiCols);
        // Nodes that start outside the frame have no split flag in the stream, so reading one
        // would put the decoder out of step.
        if (row >= miRows || col >= miCols)
            return;
        uint32_t split = 0;
        // A 4x4 node and a node two splits down are leaves without a flag.
        if (txSize != 0 && depth < 2)
        {
            // The width of the transforms above and the height of those to
            // the left, as the neighbours or the earlier leaves give them.
            uint32_t aboveW;
            // Reporting 64 for a missing neighbour keeps the "smaller than this transform" test
            // below false, as no transform is wider.
            if (row == block.MiRow && !AvailU)
                aboveW = 64;
            else
            {
                // Only the block's top row looks at another block. Further down the pointer stays
                // null and the size comes from this block's own earlier leaves. A skipped inter
                // neighbour counts with its block width instead of its stored transform size.
                const BlockInfo* a = row == block.MiRow ? GridAt(row - 1, col) : nullptr;
                if (a && a->skip && a->is_inter)
                    aboveW = 4u * tables::Num_4x4_Blocks_Wide[a->MiSize];
                else
                    aboveW = tables::Tx_Width[frame.InterTxSizes[int64_t(row - 1) * miCols + col]];
            }
            uint32_t leftH;
            if (col == block.MiCol && !AvailL)
                leftH = 64;
            else
            {
                const BlockInfo* l = col == block.MiCol ? GridAt(row, col - 1) : nullptr;
                if (l && l->skip && l->is_inter)
                    leftH = 4u * tables::Num_4x4_Blocks_High[l->MiSize];
                else
                    leftH = tables::Tx_Height[frame.InterTxSizes[int64_t(row) * miCols + col - 1]];
            }
            const uint32_t bw = 4u * tables::Num_4x4_Blocks_Wide[block.MiSize];
            const uint32_t bh = 4u * tables::Num_4x4_Blocks_High[block.MiSize];
            const uint32_t maxSq = SquareTxSize(std::min(64u, std::max(bw, bh)));
            // Six contexts per largest square size, three for nodes of that size and three for
            // smaller ones, plus one for each neighbour with smaller transforms. In a 16x16 block
            // maxSq is 2, so the base is 12; an 8x8 node adds 3, and one smaller neighbour makes
            // it 16.
            const uint32_t ctx = (tables::Tx_Size_Sqr_Up[txSize] != maxSq ? 3 : 0) + (4 - maxSq) * 6 +
                                 uint32_t(aboveW < tables::Tx_Width[txSize]) +
                                 uint32_t(leftH < tables::Tx_Height[txSize]);
            split = Bool(cdf::TxfmSplitCdf + ctx * 3);
        }
        const int32_t w4 = tables::Tx_Width[txSize] / 4;
        const int32_t h4 = tables::Tx_Height[txSize] / 4;
        if (split)
        {
            const uint32_t sub = tables::Split_Tx_Size[txSize];
            const int32_t stepW = tables::Tx_Width[sub] / 4;
            const int32_t stepH = tables::Tx_Height[sub] / 4;
            // Steps are in 4x4 units: 64x64 split into 32x32 gives h4 16 and stepH 8, so four
            // children, left to right and then down.
            for (int32_t i = 0; i < h4; i += stepH)
                for (int32_t j = 0; j < w4; j += stepW)
                    ReadVarTxSize(block, row + i, col + j, sub, depth + 1);
            return;
        }
        const int32_t rowEnd = std::min(miRows, row + h4);
        const int32_t colEnd = std::min(miCols, col + w4);
        for (int32_t r = row; r < rowEnd; ++r)
            std::fill(frame.InterTxSizes + int64_t(r) * miCols + col, frame.InterTxSizes + int64_t(r) * miCols + colEnd,
                      uint8_t(txSize));
        // Each leaf overwrites this, so after the tree the block holds the size of the last leaf
        // read; the sizes of the single leaves are in InterTxSizes.
        block.TxSize = uint8_t(txSize);
    }

    // Chooses which group of transform types may be coded; 0 means that none is read and type 0
    // applies. The numbers mean different groups for inter and intra blocks. A rectangle is judged
    // by both its sides: inter 8x16 has sqr 1 and sqrUp 2 and takes set 1, while 16x16 has sqr 2
    // and takes set 2.
    uint32_t TileDecoder::TxSet(const BlockInfo& block, uint32_t txSize) const noexcept
    {
        const uint32_t sqr = tables::Tx_Size_Sqr[txSize];
        const uint32_t sqrUp = tables::Tx_Size_Sqr_Up[txSize];
        if (sqrUp > 3)
            return 0;
        if (block.is_inter)
        {
            if (header.reduced_tx_set || sqrUp == 3)
                return 3;
            return sqr == 2 ? 2 : 1;
        }
        if (sqrUp == 3)
            return 0;
        if (header.reduced_tx_set || sqr == 2)
            return 2;
        return 1;
    }

    // Reads the type of one transform block at 4x4 unit (x4, y4) of the frame and stores it for
    // every unit the transform covers.
    void TileDecoder::ReadTxType(BlockInfo& block, int32_t x4, int32_t y4, uint32_t txSize)
    {
        const uint32_t set = TxSet(block, txSize);
        int32_t qindex = int32_t(header.base_q_idx);
        // The index is built from the frame's base and the segment's offset alone. It decides
        // whether a type is present in the stream at all, so it must match what the encoder
        // tested.
        if (SegmentFeatureActive(block, 0))
            qindex = std::clamp(qindex + header.FeatureData[block.segment_id][0], 0, 255);
        uint8_t type = 0;
        if (set > 0 && qindex > 0)
        {
            const uint32_t sqr = tables::Tx_Size_Sqr[txSize];
            if (block.is_inter)
            {
                if (set == 1)
                    type = tables::Tx_Type_Inter_Inv_Set1[Symbol(cdf::InterTxTypeSet1Cdf + sqr * 17, 16)];
                else if (set == 2)
                    type = tables::Tx_Type_Inter_Inv_Set2[Symbol(cdf::InterTxTypeSet2Cdf, 12)];
                else
                    type = tables::Tx_Type_Inter_Inv_Set3[Bool(cdf::InterTxTypeSet3Cdf + sqr * 3)];
            }
            else
            {
                // The intra statistics depend on the prediction direction; a filter intra block
                // uses the direction its filter mode maps to in place of YMode.
                const uint32_t intraDir = block.use_filter_intra
                                              ? tables::Filter_Intra_Mode_To_Intra_Dir[block.filter_intra_mode]
                                              : block.YMode;
                if (set == 1)
                    type = tables::Tx_Type_Intra_Inv_Set1[Symbol(cdf::IntraTxTypeSet1Cdf + (sqr * 13 + intraDir) * 8, 7)];
                else
                    type = tables::Tx_Type_Intra_Inv_Set2[Symbol(cdf::IntraTxTypeSet2Cdf + (sqr * 13 + intraDir) * 6, 5)];
            }
        }
        // The store also happens when nothing was read, so type 0 replaces whatever the grid held.
        // It is cut at the frame's edge like the size grid.
        const int32_t miRows = int32_t(header.MiRows);
        const int32_t miCols = int32_t(header.MiCols);
        const int32_t rowEnd = std::min(miRows, y4 + tables::Tx_Height[txSize] / 4);
        const int32_t colEnd = std::min(miCols, x4 + tables::Tx_Width[txSize] / 4);
        for (int32_t r = y4; r < rowEnd; ++r)
            std::fill(frame.TxTypes + int64_t(r) * miCols + x4, frame.TxTypes + int64_t(r) * miCols + colEnd, type);
    }
}
