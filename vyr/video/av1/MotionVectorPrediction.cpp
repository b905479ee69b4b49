// The reference motion vector search of inter and intra block copy blocks
// (the candidate stack with its weights and contexts) and the warp samples
// of local warped motion.

#include "vyr/video/av1/TileDecoder.h"

#include "vyr/video/av1/Tables.h"

#include <algorithm>
#include <cstdlib>

namespace vyr::video::av1
{
    namespace mv_prediction_detail
    {
        // Added to the weight of each entry the nearest scans found, so any weight of 640 or more
        // marks a nearest entry. FinishMvStack reads the DRL context from that boundary, so other
        // weights have to stay below it.
        constexpr uint32_t MvpRefCatLevel = 640;
        constexpr uint32_t MvpMaxStackSize = 8;
        // In 1/8 luma sample, like the vectors: 128 is 16 samples, the reach past the frame edge
        // that FinishMvStack grants on top of the block's own size.
        constexpr int32_t MvpBorder = 128;
        constexpr uint32_t ModeGlobalMv = 16;
        constexpr uint32_t ModeGlobalGlobalMv = 24;
        constexpr int32_t MvpMaxFrameDistance = 31;
        constexpr uint32_t MvpMaxWarpSamples = 8;

        // True for the modes that count into NewMvCount: 17, 20 to 23 and 25. The gaps matter,
        // because 24 is ModeGlobalGlobalMv and must not count.
        bool MvpHasNewMv(uint32_t mode) noexcept
        {
            return mode == 17 || mode == 20 || mode == 21 || mode == 22 || mode == 23 || mode == 25;
        }

        // Rounds the magnitude and puts the sign back, so x and -x give mirrored results. With n =
        // 1, -5 becomes -((5 + 1) >> 1) = -3, where adding the half and shifting directly would
        // give -2. n must be at least 1, since the half is built with a shift by n - 1.
        int64_t MvpRound2Signed(int64_t x, uint32_t n) noexcept
        {
            const int64_t half = int64_t(1) << (n - 1);
            return x >= 0 ? (x + half) >> n : -((-x + half) >> n);
        }

        bool MvpSameMv(const int32_t a[2], const int32_t b[2]) noexcept { return a[0] == b[0] && a[1] == b[1]; }

        void MvpCopyMv(int32_t to[2], const int32_t from[2]) noexcept
        {
            to[0] = from[0];
            to[1] = from[1];
        }
    }

    using namespace mv_prediction_detail;

    // Fills RefStackMv and WeightStack in a fixed order: touching neighbours, temporal entries,
    // then neighbours farther out. The order decides which entries get the nearest bonus, which
    // are dropped once eight are stored, and how ties sort, so no step can move without changing
    // the result. GlobalMvs must be set before the first scan, because the candidate methods copy
    // from it.
    void TileDecoder::FindMvStack(BlockInfo& block, bool isCompound)
    {
        const int32_t bw4 = tables::Num_4x4_Blocks_Wide[block.MiSize];
        const int32_t bh4 = tables::Num_4x4_Blocks_High[block.MiSize];
        NumMvFound = 0;
        NewMvCount = 0;
        GlobalMvs[1][0] = 0;
        GlobalMvs[1][1] = 0;
        SetupGlobalMv(block, 0, GlobalMvs[0]);
        if (isCompound)
            SetupGlobalMv(block, 1, GlobalMvs[1]);
        // The scans only ever set FoundMatch, so it is cleared before a scan whose result has to
        // be credited to one side alone.
        FoundMatch = false;
        ScanRow(block, -1, isCompound);
        bool foundAboveMatch = FoundMatch;
        FoundMatch = false;
        ScanCol(block, -1, isCompound);
        bool foundLeftMatch = FoundMatch;
        FoundMatch = false;
        // The unit diagonally above and to the right is tried only for blocks of at most 16 units
        // (64 samples) a side; a match there counts as a match above.
        if (std::max(bw4, bh4) <= 16)
            ScanPoint(block, -1, bw4, isCompound);
        if (FoundMatch)
            foundAboveMatch = true;
        // Has to be taken before the farther scans run: it counts sides (0 to 2) matched by
        // touching neighbours, while TotalMatches later counts the same two flags after all scans
        // and so is never smaller.
        CloseMatches = uint32_t(foundAboveMatch) + uint32_t(foundLeftMatch);
        // Entries below numNearest came from touching neighbours. Later scans may still raise
        // their weights but append new vectors behind them, so this index stays the border between
        // the two groups.
        const uint32_t numNearest = NumMvFound;
        const uint32_t numNew = NewMvCount;
        for (uint32_t idx = 0; idx < numNearest; ++idx)
            WeightStack[idx] += MvpRefCatLevel;
        ZeroMvContext = 0;
        if (header.use_ref_frame_mvs)
            TemporalScan(block, isCompound);
        // FoundMatch can still be true here from the scan above and to the right. That case has
        // already set foundAboveMatch, so the test after this call then changes nothing;
        // TemporalScan does not touch the flag.
        ScanPoint(block, -1, -1, isCompound);
        if (FoundMatch)
            foundAboveMatch = true;
        FoundMatch = false;
        ScanRow(block, -3, isCompound);
        if (FoundMatch)
            foundAboveMatch = true;
        FoundMatch = false;
        ScanCol(block, -3, isCompound);
        if (FoundMatch)
            foundLeftMatch = true;
        FoundMatch = false;
        // The scan five rows up is skipped for blocks one unit high, and the matching column scan
        // below for blocks one unit wide.
        if (bh4 > 1)
            ScanRow(block, -5, isCompound);
        if (FoundMatch)
            foundAboveMatch = true;
        FoundMatch = false;
        if (bw4 > 1)
            ScanCol(block, -5, isCompound);
        if (FoundMatch)
            foundLeftMatch = true;
        TotalMatches = uint32_t(foundAboveMatch) + uint32_t(foundLeftMatch);
        // The two groups are sorted separately, so a farther candidate can never pass a nearest
        // one. ExtraSearch comes afterwards and its entries stay at the end in the order found.
        SortMvStack(0, numNearest);
        SortMvStack(numNearest, NumMvFound);
        if (NumMvFound < 2)
            ExtraSearch(block, isCompound);
        // The contexts take the new-motion count of the nearest scans only.
        FinishMvStack(block, isCompound, numNew);
    }

    // Gives the vector that the frame's global motion model implies for this block. A reference
    // outside 1..7, as with intra block copy, is treated as identity, which also keeps ref from
    // indexing the header arrays out of range.
    void TileDecoder::SetupGlobalMv(const BlockInfo& block, uint32_t refList, int32_t mv[2]) const noexcept
    {
        const int32_t ref = block.RefFrame[refList];
        const uint32_t typ = ref > 0 && ref <= 7 ? header.GmType[ref] : GmIdentity;
        if (typ == GmIdentity)
        {
            mv[0] = 0;
            mv[1] = 0;
        }
        else if (typ == GmTranslation)
        {
            mv[0] = header.gm_params[ref][0] >> 13;
            mv[1] = header.gm_params[ref][1] >> 13;
        }
        else
        {
            const int32_t* gm = header.gm_params[ref];
            // The model is evaluated at the block's centre, in luma samples. A block at MiCol 4
            // that is 2 units wide gives x = 16 + 4 - 1 = 19. The products are formed in 64 bits
            // because parameter times position can exceed 32.
            const int64_t x = int64_t(block.MiCol) * 4 + tables::Num_4x4_Blocks_Wide[block.MiSize] * 2 - 1;
            const int64_t y = int64_t(block.MiRow) * 4 + tables::Num_4x4_Blocks_High[block.MiSize] * 2 - 1;
            // Subtracting 1 << 16, the model's value for 1.0, from the diagonal terms leaves the
            // displacement rather than the warped position. xc becomes the column component and yc
            // the row component.
            const int64_t xc = (int64_t(gm[2]) - (1 << 16)) * x + int64_t(gm[3]) * y + gm[0];
            const int64_t yc = int64_t(gm[4]) * x + (int64_t(gm[5]) - (1 << 16)) * y + gm[1];
            if (header.allow_high_precision_mv)
            {
                mv[0] = int32_t(MvpRound2Signed(yc, 13));
                mv[1] = int32_t(MvpRound2Signed(xc, 13));
            }
            else
            {
                // Without high precision the result is rounded to a quarter sample and doubled
                // back into 1/8 units, so it is even. Rounding once here differs from rounding to
                // 1/8 and then dropping the low bit.
                mv[0] = int32_t(MvpRound2Signed(yc, 14) * 2);
                mv[1] = int32_t(MvpRound2Signed(xc, 14) * 2);
            }
        }
        LowerMvPrecision(mv);
    }

    // Brings a vector to the precision the frame allows, in place. Candidates pass through it
    // before they are compared, so vectors that differ only in dropped bits share one stack entry.
    void TileDecoder::LowerMvPrecision(int32_t mv[2]) const noexcept
    {
        if (header.allow_high_precision_mv)
            return;
        for (uint32_t i = 0; i < 2; ++i)
        {
            if (header.force_integer_mv)
            {
                // Rounds to whole samples on the magnitude, with exact halves going towards zero:
                // 12 gives 15 >> 3 = 1 and so 8, 13 gives 16 >> 3 = 2 and so 16, and -13 gives
                // -16.
                const int32_t a = std::abs(mv[i]);
                const int32_t aInt = (a + 3) >> 3;
                mv[i] = mv[i] > 0 ? aInt << 3 : -(aInt << 3);
            }
            else if (mv[i] & 1)
                mv[i] += mv[i] > 0 ? -1 : 1;
        }
    }

    // Walks along a row above the block, one neighbour at a time, and weights each by twice the
    // units it is credited with. A block 8 units wide under two neighbours of 4 adds weight 8 for
    // each. The walk covers at most 16 units and ends at the first position that is not inside or
    // has no block record.
    void TileDecoder::ScanRow(const BlockInfo& block, int32_t deltaRow, bool isCompound)
    {
        const int32_t bw4 = tables::Num_4x4_Blocks_Wide[block.MiSize];
        const int32_t end4 = std::min(std::min(bw4, int32_t(header.MiCols) - block.MiCol), 16);
        int32_t deltaCol = 0;
        const bool useStep16 = bw4 >= 16;
        if (std::abs(deltaRow) > 1)
        {
            // Farther rows are read on the 8x8 grid, at the odd row and odd first column of a
            // pair. With deltaRow -3, MiRow 4 reads row 1 and MiRow 5 reads row 3. The adjusted
            // offset is still at least 2 away, so the later test for a farther row holds.
            deltaRow += block.MiRow & 1;
            deltaCol = 1 - (block.MiCol & 1);
        }
        for (int32_t i = 0; i < end4;)
        {
            const int32_t mvRow = block.MiRow + deltaRow;
            const int32_t mvCol = block.MiCol + deltaCol + i;
            if (!IsInside(mvRow, mvCol))
                break;
            const BlockInfo* candidate = GridAt(mvRow, mvCol);
            if (!candidate)
                break;
            int32_t len = std::min(bw4, int32_t(tables::Num_4x4_Blocks_Wide[candidate->MiSize]));
            // Farther rows advance at least one 8x8 unit, and blocks 16 or more units wide at
            // least four 4x4 units. The minimum also raises the weight, since the weight is taken
            // from len.
            if (std::abs(deltaRow) > 1)
                len = std::max(2, len);
            if (useStep16)
                len = std::max(4, len);
            AddRefMvCandidate(block, *candidate, isCompound, uint32_t(len) * 2);
            i += len;
        }
    }

    // The transposed counterpart of ScanRow: it steps down a column left of the block by candidate
    // height, with the same limits, 8x8 alignment and weights. A change to one normally has to be
    // made in both.
    void TileDecoder::ScanCol(const BlockInfo& block, int32_t deltaCol, bool isCompound)
    {
        const int32_t bh4 = tables::Num_4x4_Blocks_High[block.MiSize];
        const int32_t end4 = std::min(std::min(bh4, int32_t(header.MiRows) - block.MiRow), 16);
        int32_t deltaRow = 0;
        const bool useStep16 = bh4 >= 16;
        if (std::abs(deltaCol) > 1)
        {
            deltaRow = 1 - (block.MiRow & 1);
            deltaCol += block.MiCol & 1;
        }
        for (int32_t i = 0; i < end4;)
        {
            const int32_t mvRow = block.MiRow + deltaRow + i;
            const int32_t mvCol = block.MiCol + deltaCol;
            if (!IsInside(mvRow, mvCol))
                break;
            const BlockInfo* candidate = GridAt(mvRow, mvCol);
            if (!candidate)
                break;
            int32_t len = std::min(bh4, int32_t(tables::Num_4x4_Blocks_High[candidate->MiSize]));
            if (std::abs(deltaCol) > 1)
                len = std::max(2, len);
            if (useStep16)
                len = std::max(4, len);
            AddRefMvCandidate(block, *candidate, isCompound, uint32_t(len) * 2);
            i += len;
        }
    }

    void TileDecoder::ScanPoint(const BlockInfo& block, int32_t deltaRow, int32_t deltaCol, bool isCompound)
    {
        const int32_t mvRow = block.MiRow + deltaRow;
        const int32_t mvCol = block.MiCol + deltaCol;
        if (!IsInside(mvRow, mvCol))
            return;
        if (const BlockInfo* candidate = GridAt(mvRow, mvCol))
            AddRefMvCandidate(block, *candidate, isCompound, 4);
    }

    // Samples the motion field over the block, at most 16 units each way, in steps of 2 units, or
    // 4 along a side of 16 or more. Blocks with both sides from 2 to 15 units then try three
    // positions just outside.
    void TileDecoder::TemporalScan(const BlockInfo& block, bool isCompound)
    {
        const int32_t bw4 = tables::Num_4x4_Blocks_Wide[block.MiSize];
        const int32_t bh4 = tables::Num_4x4_Blocks_High[block.MiSize];
        const int32_t stepW4 = bw4 >= 16 ? 4 : 2;
        const int32_t stepH4 = bh4 >= 16 ? 4 : 2;
        for (int32_t deltaRow = 0; deltaRow < std::min(bh4, 16); deltaRow += stepH4)
            for (int32_t deltaCol = 0; deltaCol < std::min(bw4, 16); deltaCol += stepW4)
                AddTemporalCandidate(block, deltaRow, deltaCol, isCompound);
        const bool allowExtension = bh4 >= 2 && bh4 < 16 && bw4 >= 2 && bw4 < 16;
        if (!allowExtension)
            return;
        const int32_t positions[3][2] = {{bh4, -2}, {bh4, bw4}, {bh4 - 2, bw4}};
        for (const auto& position : positions)
        {
            // Keeps the outside positions within the block's own 16x16-unit (64x64 sample) area.
            // With MiRow & 15 = 8 and bh4 = 8 the row is 16, so both positions below the block are
            // skipped.
            const int32_t row = (block.MiRow & 15) + position[0];
            const int32_t col = (block.MiCol & 15) + position[1];
            if (row >= 0 && row < 16 && col >= 0 && col < 16)
                AddTemporalCandidate(block, position[0], position[1], isCompound);
        }
    }

    void TileDecoder::AddTemporalCandidate(const BlockInfo& block, int32_t deltaRow, int32_t deltaCol,
                                           bool isCompound)
    {
        // Setting the low bit picks the odd unit of the 8x8 pair, the same unit SaveMotionVectors
        // samples, so IsInside is asked about that unit.
        const int32_t mvRow = (block.MiRow + deltaRow) | 1;
        const int32_t mvCol = (block.MiCol + deltaCol) | 1;
        if (!IsInside(mvRow, mvCol))
            return;
        const bool atOrigin = deltaRow == 0 && deltaCol == 0;
        // Set before the field is looked at, so an origin sample without projected motion leaves
        // the context at 1. Only a sample close to the global vector brings it back to 0.
        if (atOrigin)
            ZeroMvContext = 1;
        if (!frame.MotionFieldMvs || !frame.MotionFieldDistances)
            return;
        // The field has one entry per 8x8 unit, so row and column are halved. With MiCols 80, unit
        // (9, 7) is entry 4 * 40 + 3 = 163.
        const int64_t at = int64_t(mvRow >> 1) * int64_t(header.MiCols >> 1) + (mvCol >> 1);
        const uint32_t sourceDistance = frame.MotionFieldDistances[at];
        // Distance 0 marks an entry no source was projected onto; its vector must not be read as
        // motion.
        if (sourceDistance == 0)
            return;
        const int32_t packed = frame.MotionFieldMvs[at];
        const int32_t source[2] = {FieldMvRow(packed), FieldMvCol(packed)};
        const uint32_t lists = isCompound ? 2 : 1;
        int32_t candMvs[2][2] = {};
        for (uint32_t list = 0; list < lists; ++list)
        {
            const int32_t ref = block.RefFrame[list];
            if (ref <= 0 || ref > 7)
                return;
            // The source vector scaled from its own distance to this list's.
            const int32_t numerator = std::clamp(
                RelativeDistance(sequence, header.OrderHint, header.OrderHints[ref]), -MvpMaxFrameDistance,
                MvpMaxFrameDistance);
            const int64_t divisor = tables::Div_Mult[std::min<uint32_t>(sourceDistance, MvpMaxFrameDistance)];
            for (uint32_t i = 0; i < 2; ++i)
            {
                // Scales by target distance over source distance without dividing: the table
                // supplies the reciprocal and the shift by 14 removes its scale. A component of 40
                // with numerator 1 and a table value of 8192 gives (327680 + 8192) >> 14 = 20. A
                // negative numerator, for a reference on the other side in display order, flips
                // the vector.
                const int64_t scaled = MvpRound2Signed(int64_t(source[i]) * numerator * divisor, 14);
                candMvs[list][i] = int32_t(std::clamp<int64_t>(scaled, -(1 << 14) + 1, (1 << 14) - 1));
            }
            LowerMvPrecision(candMvs[list]);
        }
        if (atOrigin)
        {
            bool far = false;
            for (uint32_t list = 0; list < lists; ++list)
                for (uint32_t i = 0; i < 2; ++i)
                    if (std::abs(candMvs[list][i] - GlobalMvs[list][i]) >= 16)
                        far = true;
            ZeroMvContext = far ? 1 : 0;
        }
        uint32_t idx = 0;
        for (; idx < NumMvFound; ++idx)
            if (MvpSameMv(candMvs[0], RefStackMv[idx][0]) && (!isCompound || MvpSameMv(candMvs[1], RefStackMv[idx][1])))
                break;
        // A vector already stored gains weight even when the stack is full; a new one is dropped
        // once eight are stored. The spatial candidate methods follow the same rule.
        if (idx < NumMvFound)
            WeightStack[idx] += 2;
        else if (NumMvFound < MvpMaxStackSize)
        {
            for (uint32_t list = 0; list < lists; ++list)
                MvpCopyMv(RefStackMv[NumMvFound][list], candMvs[list]);
            WeightStack[NumMvFound] = 2;
            ++NumMvFound;
        }
    }

    // For single prediction both of the candidate's references are tried, so a compound neighbour
    // can contribute through its second one. For compound prediction the pair must match in the
    // same order.
    void TileDecoder::AddRefMvCandidate(const BlockInfo& block, const BlockInfo& candidate, bool isCompound,
                                        uint32_t weight)
    {
        if (!candidate.is_inter)
            return;
        if (!isCompound)
        {
            for (uint32_t candList = 0; candList < 2; ++candList)
                if (candidate.RefFrame[candList] == block.RefFrame[0])
                    AddSingleCandidate(block, candidate, candList, weight);
        }
        else if (candidate.RefFrame[0] == block.RefFrame[0] && candidate.RefFrame[1] == block.RefFrame[1])
            AddCompoundCandidate(block, candidate, weight);
    }

    void TileDecoder::AddSingleCandidate(const BlockInfo& block, const BlockInfo& candidate, uint32_t candList,
                                         uint32_t weight)
    {
        const uint32_t candMode = candidate.YMode;
        const bool large = std::min(tables::Num_4x4_Blocks_Wide[candidate.MiSize],
                                    tables::Num_4x4_Blocks_High[candidate.MiSize]) >= 2;
        const int32_t ref = block.RefFrame[0];
        const uint32_t gmType = ref > 0 && ref <= 7 ? header.GmType[ref] : GmIdentity;
        int32_t candMv[2];
        // Beyond translation the global vector depends on position, so the neighbour's stored
        // vector belongs to the neighbour's centre. This block's own global vector is used
        // instead, unless the neighbour is under 8 samples in either direction.
        if ((candMode == ModeGlobalMv || candMode == ModeGlobalGlobalMv) && gmType > GmTranslation && large)
            MvpCopyMv(candMv, GlobalMvs[0]);
        else
            MvpCopyMv(candMv, candidate.Mv[candList]);
        LowerMvPrecision(candMv);
        // The count and FoundMatch are updated before the stack is searched, so a duplicate, or a
        // vector dropped from a full stack, still influences the contexts.
        if (MvpHasNewMv(candMode))
            ++NewMvCount;
        FoundMatch = true;
        for (uint32_t idx = 0; idx < NumMvFound; ++idx)
            if (MvpSameMv(candMv, RefStackMv[idx][0]))
            {
                WeightStack[idx] += weight;
                return;
            }
        if (NumMvFound < MvpMaxStackSize)
        {
            MvpCopyMv(RefStackMv[NumMvFound][0], candMv);
            WeightStack[NumMvFound] = weight;
            ++NumMvFound;
        }
    }

    void TileDecoder::AddCompoundCandidate(const BlockInfo& block, const BlockInfo& candidate, uint32_t weight)
    {
        int32_t candMvs[2][2];
        MvpCopyMv(candMvs[0], candidate.Mv[0]);
        MvpCopyMv(candMvs[1], candidate.Mv[1]);
        const uint32_t candMode = candidate.YMode;
        // Each list is decided separately: one may take this block's global vector while the
        // other, whose model is translation or simpler, keeps the neighbour's.
        if (candMode == ModeGlobalGlobalMv)
            for (uint32_t refList = 0; refList < 2; ++refList)
            {
                const int32_t ref = block.RefFrame[refList];
                if (ref > 0 && ref <= 7 && header.GmType[ref] > GmTranslation)
                    MvpCopyMv(candMvs[refList], GlobalMvs[refList]);
            }
        LowerMvPrecision(candMvs[0]);
        LowerMvPrecision(candMvs[1]);
        FoundMatch = true;
        uint32_t idx = 0;
        for (; idx < NumMvFound; ++idx)
            if (MvpSameMv(candMvs[0], RefStackMv[idx][0]) && MvpSameMv(candMvs[1], RefStackMv[idx][1]))
                break;
        if (idx < NumMvFound)
            WeightStack[idx] += weight;
        else if (NumMvFound < MvpMaxStackSize)
        {
            MvpCopyMv(RefStackMv[NumMvFound][0], candMvs[0]);
            MvpCopyMv(RefStackMv[NumMvFound][1], candMvs[1]);
            WeightStack[NumMvFound] = weight;
            ++NumMvFound;
        }
        if (MvpHasNewMv(candMode))
            ++NewMvCount;
    }

    // Sorts entries [start, end) by falling weight. Everything from the last swap onwards is in
    // place, so the next pass stops there, and a pass without a swap sets end to start and
    // finishes. Weights 2, 8, 4 become 8, 4, 2 in one pass. An empty range does nothing.
    void TileDecoder::SortMvStack(uint32_t start, uint32_t end)
    {
        // Bubble passes; equal weights keep their order.
        while (end > start)
        {
            uint32_t newEnd = start;
            for (uint32_t idx = start + 1; idx < end; ++idx)
                if (WeightStack[idx - 1] < WeightStack[idx])
                {
                    std::swap(WeightStack[idx - 1], WeightStack[idx]);
                    for (uint32_t list = 0; list < 2; ++list)
                        for (uint32_t comp = 0; comp < 2; ++comp)
                            std::swap(RefStackMv[idx - 1][list][comp], RefStackMv[idx][list][comp]);
                    newEnd = idx;
                }
            end = newEnd;
        }
    }

    // Runs only when fewer than two entries were found, and relaxes the match to neighbours with
    // other references. Pass 0 walks the row above and pass 1 the column to the left, both over
    // the shorter block side. Single prediction appends to the stack directly; compound prediction
    // collects vectors per list and pairs them afterwards.
    void TileDecoder::ExtraSearch(const BlockInfo& block, bool isCompound)
    {
        RefIdCount[0] = RefIdCount[1] = 0;
        RefDiffCount[0] = RefDiffCount[1] = 0;
        int32_t w4 = std::min(16, int32_t(tables::Num_4x4_Blocks_Wide[block.MiSize]));
        int32_t h4 = std::min(16, int32_t(tables::Num_4x4_Blocks_High[block.MiSize]));
        w4 = std::min(w4, int32_t(header.MiCols) - block.MiCol);
        h4 = std::min(h4, int32_t(header.MiRows) - block.MiRow);
        const int32_t num4x4 = std::min(w4, h4);
        for (uint32_t pass = 0; pass < 2; ++pass)
        {
            int32_t idx = 0;
            while (idx < num4x4 && NumMvFound < 2)
            {
                const int32_t mvRow = pass == 0 ? block.MiRow - 1 : block.MiRow + idx;
                const int32_t mvCol = pass == 0 ? block.MiCol + idx : block.MiCol - 1;
                if (!IsInside(mvRow, mvCol))
                    break;
                const BlockInfo* candidate = GridAt(mvRow, mvCol);
                if (!candidate)
                    break;
                AddExtraCandidate(block, *candidate, isCompound);
                idx += pass == 0 ? tables::Num_4x4_Blocks_Wide[candidate->MiSize]
                                 : tables::Num_4x4_Blocks_High[candidate->MiSize];
            }
        }
        if (isCompound)
        {
            int32_t combinedMvs[2][2][2];
            for (uint32_t list = 0; list < 2; ++list)
            {
                uint32_t compCount = 0;
                // Each list takes vectors of the same reference first, then those of other
                // references, then the global vector, until it has two. RefIdCount never exceeds
                // 2, so this loop cannot overrun combinedMvs.
                for (uint32_t idx = 0; idx < RefIdCount[list]; ++idx)
                    MvpCopyMv(combinedMvs[compCount++][list], RefIdMvs[list][idx]);
                for (uint32_t idx = 0; idx < RefDiffCount[list] && compCount < 2; ++idx)
                    MvpCopyMv(combinedMvs[compCount++][list], RefDiffMvs[list][idx]);
                while (compCount < 2)
                    MvpCopyMv(combinedMvs[compCount++][list], GlobalMvs[list]);
            }
            if (NumMvFound == 1)
            {
                // With one entry already stored, the first combined pair is added unless it
                // repeats that entry; then the second is taken, without another comparison.
                const uint32_t pick =
                    MvpSameMv(combinedMvs[0][0], RefStackMv[0][0]) && MvpSameMv(combinedMvs[0][1], RefStackMv[0][1]) ? 1
                                                                                                                : 0;
                MvpCopyMv(RefStackMv[NumMvFound][0], combinedMvs[pick][0]);
                MvpCopyMv(RefStackMv[NumMvFound][1], combinedMvs[pick][1]);
                WeightStack[NumMvFound] = 2;
                ++NumMvFound;
            }
            else
                for (uint32_t idx = 0; idx < 2; ++idx)
                {
                    MvpCopyMv(RefStackMv[NumMvFound][0], combinedMvs[idx][0]);
                    MvpCopyMv(RefStackMv[NumMvFound][1], combinedMvs[idx][1]);
                    WeightStack[NumMvFound] = 2;
                    ++NumMvFound;
                }
        }
        else
            for (uint32_t idx = NumMvFound; idx < 2; ++idx)
                MvpCopyMv(RefStackMv[idx][0], GlobalMvs[0]);
    }

    void TileDecoder::AddExtraCandidate(const BlockInfo& block, const BlockInfo& candidate, bool isCompound)
    {
        for (uint32_t candList = 0; candList < 2; ++candList)
        {
            const int32_t candRef = candidate.RefFrame[candList];
            if (candRef <= 0 || candRef > 7)
                continue;
            if (isCompound)
            {
                for (uint32_t list = 0; list < 2; ++list)
                {
                    int32_t candMv[2];
                    MvpCopyMv(candMv, candidate.Mv[candList]);
                    const int32_t ref = block.RefFrame[list];
                    // When the same-reference list already holds two, a further match falls
                    // through to the other list, where the equal sign bias leaves it unflipped.
                    if (candRef == ref && RefIdCount[list] < 2)
                        MvpCopyMv(RefIdMvs[list][RefIdCount[list]++], candMv);
                    else if (RefDiffCount[list] < 2)
                    {
                        if (ref >= 0 && ref <= 7 && header.RefFrameSignBias[candRef] != header.RefFrameSignBias[ref])
                        {
                            candMv[0] *= -1;
                            candMv[1] *= -1;
                        }
                        MvpCopyMv(RefDiffMvs[list][RefDiffCount[list]++], candMv);
                    }
                }
            }
            else
            {
                int32_t candMv[2];
                MvpCopyMv(candMv, candidate.Mv[candList]);
                const int32_t ref = block.RefFrame[0];
                // References with different sign bias lie on opposite sides of the frame in
                // display order, so the vector is negated to point the block's way.
                if (ref >= 0 && ref <= 7 && header.RefFrameSignBias[candRef] != header.RefFrameSignBias[ref])
                {
                    candMv[0] *= -1;
                    candMv[1] *= -1;
                }
                uint32_t idx = 0;
                for (; idx < NumMvFound; ++idx)
                    if (MvpSameMv(candMv, RefStackMv[idx][0]))
                        break;
                // Both lists of one neighbour are tried before ExtraSearch checks the count again,
                // so a stack of one can grow to three.
                if (idx == NumMvFound && NumMvFound < MvpMaxStackSize)
                {
                    MvpCopyMv(RefStackMv[idx][0], candMv);
                    WeightStack[idx] = 2;
                    ++NumMvFound;
                }
            }
        }
    }

    // Must run after sorting and ExtraSearch, because the DRL contexts compare neighbouring
    // entries in their final order: 0 when both are nearest or there is no next entry, 1 when only
    // the first is nearest, 2 when neither is.
    void TileDecoder::FinishMvStack(const BlockInfo& block, bool isCompound, uint32_t numNew)
    {
        for (uint32_t idx = 0; idx < NumMvFound; ++idx)
        {
            uint8_t z = 0;
            if (idx + 1 < NumMvFound)
            {
                const uint32_t w0 = WeightStack[idx];
                const uint32_t w1 = WeightStack[idx + 1];
                if (w0 >= MvpRefCatLevel)
                    z = w1 < MvpRefCatLevel ? 1 : 0;
                else
                    z = 2;
            }
            DrlCtxStack[idx] = z;
        }
        const int32_t bw4 = tables::Num_4x4_Blocks_Wide[block.MiSize];
        const int32_t bh4 = tables::Num_4x4_Blocks_High[block.MiSize];
        // One 4x4 unit is 4 samples, or 32 in 1/8 units. For MiRow 2 and bh4 4 the lowest row
        // component is -64 - 256 = -320, or 40 samples up: the block's top lands at -32 and its
        // last row at -17, so the whole block lies just beyond the 16 sample border.
        const int32_t rowBorder = MvpBorder + bh4 * 32;
        const int32_t colBorder = MvpBorder + bw4 * 32;
        const int32_t toTop = -(int32_t(block.MiRow) * 32);
        const int32_t toBottom = (int32_t(header.MiRows) - bh4 - block.MiRow) * 32;
        const int32_t toLeft = -(int32_t(block.MiCol) * 32);
        const int32_t toRight = (int32_t(header.MiCols) - bw4 - block.MiCol) * 32;
        const uint32_t numLists = isCompound ? 2 : 1;
        for (uint32_t list = 0; list < numLists; ++list)
            for (uint32_t idx = 0; idx < NumMvFound; ++idx)
            {
                int32_t* mv = RefStackMv[idx][list];
                mv[0] = std::clamp(mv[0], toTop - rowBorder, toBottom + rowBorder);
                mv[1] = std::clamp(mv[1], toLeft - colBorder, toRight + colBorder);
            }
        // Both contexts end up in 0..5, with separate ranges by CloseMatches. For NewMvContext
        // these are 0 to 1, 2 to 3 and 4 to 5, the lower value of the last two meaning that a
        // nearest neighbour used new motion.
        const uint32_t newSeen = std::min(numNew, 1u);
        if (CloseMatches == 0)
        {
            NewMvContext = std::min(TotalMatches, 1u);
            RefMvContext = TotalMatches;
        }
        else if (CloseMatches == 1)
        {
            NewMvContext = 3 - newSeen;
            RefMvContext = 2 + TotalMatches;
        }
        else
        {
            NewMvContext = 5 - newSeen;
            RefMvContext = 5;
        }
    }

    // ---- Warp samples.

    void TileDecoder::FindWarpSamples(const BlockInfo& block)
    {
        NumSamples = 0;
        NumSamplesScanned = 0;
        const int32_t w4 = tables::Num_4x4_Blocks_Wide[block.MiSize];
        const int32_t h4 = tables::Num_4x4_Blocks_High[block.MiSize];
        const int32_t miRow = block.MiRow;
        const int32_t miCol = block.MiCol;
        bool doTopLeft = true;
        bool doTopRight = true;
        if (AvailU)
        {
            const BlockInfo* source = GridAt(miRow - 1, miCol);
            const int32_t srcW = source ? tables::Num_4x4_Blocks_Wide[source->MiSize] : 1;
            if (w4 <= srcW)
            {
                // Distance back to where the neighbour above starts, relying on widths being
                // powers of two. With miCol 5 and srcW 4 it is -1: that neighbour also covers the
                // corner above left. For w4 = 1, -1 + 4 exceeds 1, so it covers the one above
                // right too. Clearing the flags avoids sampling the same block twice.
                const int32_t colOffset = -(miCol & (srcW - 1));
                if (colOffset < 0)
                    doTopLeft = false;
                if (colOffset + srcW > w4)
                    doTopRight = false;
                AddWarpSample(block, -1, 0);
            }
            else
            {
                const int32_t end = std::min(w4, int32_t(header.MiCols) - miCol);
                for (int32_t i = 0; i < end;)
                {
                    const BlockInfo* step = GridAt(miRow - 1, miCol + i);
                    if (!step)
                        break;
                    const int32_t miStep = std::min(w4, int32_t(tables::Num_4x4_Blocks_Wide[step->MiSize]));
                    AddWarpSample(block, -1, i);
                    i += miStep;
                }
            }
        }
        if (AvailL)
        {
            const BlockInfo* source = GridAt(miRow, miCol - 1);
            const int32_t srcH = source ? tables::Num_4x4_Blocks_High[source->MiSize] : 1;
            if (h4 <= srcH)
            {
                const int32_t rowOffset = -(miRow & (srcH - 1));
                if (rowOffset < 0)
                    doTopLeft = false;
                AddWarpSample(block, 0, -1);
            }
            else
            {
                const int32_t end = std::min(h4, int32_t(header.MiRows) - miRow);
                for (int32_t i = 0; i < end;)
                {
                    const BlockInfo* step = GridAt(miRow + i, miCol - 1);
                    if (!step)
                        break;
                    const int32_t miStep = std::min(h4, int32_t(tables::Num_4x4_Blocks_High[step->MiSize]));
                    AddWarpSample(block, i, -1);
                    i += miStep;
                }
            }
        }
        if (doTopLeft)
            AddWarpSample(block, -1, -1);
        if (doTopRight && std::max(w4, h4) <= 16)
            AddWarpSample(block, -1, w4);
        // If every scanned sample was rejected, the first one still sits in slot 0 and is used
        // alone.
        if (NumSamples == 0 && NumSamplesScanned > 0)
            NumSamples = 1;
    }

    void TileDecoder::AddWarpSample(const BlockInfo& block, int32_t deltaRow, int32_t deltaCol)
    {
        if (NumSamplesScanned >= MvpMaxWarpSamples)
            return;
        const int32_t mvRow = block.MiRow + deltaRow;
        const int32_t mvCol = block.MiCol + deltaCol;
        if (!IsInside(mvRow, mvCol))
            return;
        const BlockInfo* candidate = GridAt(mvRow, mvCol);
        // Only neighbours predicted from the same first reference and no second one (-1) qualify;
        // others do not count as scanned.
        if (!candidate || candidate->RefFrame[0] != block.RefFrame[0] || candidate->RefFrame[1] != -1)
            return;
        const int32_t candW4 = tables::Num_4x4_Blocks_Wide[candidate->MiSize];
        const int32_t candH4 = tables::Num_4x4_Blocks_High[candidate->MiSize];
        // Masks the position down to the neighbour's first unit, then takes its centre in luma
        // samples. A neighbour 2 units high at row 5 starts at row 4, so midY = 16 + 4 - 1 = 19.
        const int32_t candRow = mvRow & ~(candH4 - 1);
        const int32_t candCol = mvCol & ~(candW4 - 1);
        const int32_t midY = candRow * 4 + candH4 * 2 - 1;
        const int32_t midX = candCol * 4 + candW4 * 2 - 1;
        const int32_t size = 4 * std::max(int32_t(tables::Num_4x4_Blocks_Wide[block.MiSize]),
                                          int32_t(tables::Num_4x4_Blocks_High[block.MiSize]));
        // The allowed difference, the sum of both components, grows with the longer block side. A
        // 32x16 block accepts up to 32, which is 4 samples; the limits are 16 and 112.
        const int32_t threshold = std::clamp(size, 16, 112);
        const BlockInfo* origin = IsInside(candRow, candCol) ? GridAt(candRow, candCol) : nullptr;
        if (!origin)
            origin = candidate;
        const int32_t* mv = origin->Mv[0];
        const int32_t mvDiffRow = std::abs(mv[0] - block.Mv[0][0]);
        const int32_t mvDiffCol = std::abs(mv[1] - block.Mv[0][1]);
        const bool valid = mvDiffRow + mvDiffCol <= threshold;
        ++NumSamplesScanned;
        // The first scanned sample is written even when it differs too much, but is not counted,
        // so the next valid one overwrites slot 0. Later rejected samples leave the list
        // untouched.
        if (!valid && NumSamplesScanned > 1)
            return;
        // Each entry holds the neighbour's centre, row before column, and then the point its
        // vector moves that centre to, all in 1/8 sample. The factor 8 brings the centre to the
        // vector's unit.
        CandList[NumSamples][0] = midY * 8;
        CandList[NumSamples][1] = midX * 8;
        CandList[NumSamples][2] = midY * 8 + mv[0];
        CandList[NumSamples][3] = midX * 8 + mv[1];
        if (valid)
            ++NumSamples;
    }
}
