/*
 * Decodes the prediction mode, interpolation filter and motion vectors of an inter block.
 * ReadInterBlockModeInfo drives the work and expects the block's size, segment id and reference
 * frames to be set already. FindMvRefs predicts vectors from decoded neighbours in blockGrid and
 * from the previous frame's records, AppendSub8x8Mvs refines that for blocks under 8x8, and
 * AssignMv turns a mode and its predictions into final vectors, reading a difference for NewMv.
 * The finished vectors stay in the BlockInfo, where later blocks find them as candidates.
 */
#include "vyr/video/vp9/BlockParsing.h"
#include "vyr/video/vp9/Tables.h"
#include "vyr/video/vp9/VP9Decoder.h"

#include "core/String.h"

#include <algorithm>
#include <cstdlib>

using namespace core::literals;

namespace vyr::video::vp9::motionvectors
{
    using namespace parsing;

    namespace
    {
        using BlockInfo = VP9Decoder::BlockInfo;
        using MotionVector = VP9Decoder::MotionVector;

        // With this header value the filter is read per block; other values are themselves the
        // filter of the inter blocks.
        constexpr uint8_t InterpSwitchable = 4;
        // Candidates may point this far (1/8 pixel) past the frame's edge.
        constexpr int32_t MvBorder = 16 << 3;
        // Vectors this long (1/8 pixel) or longer lose their odd eighths.
        constexpr int32_t HighPrecisionLimit = 64;
        // The range a vector read for NEWMV must keep.
        constexpr int32_t MvLow = -16383;
        constexpr int32_t MvHigh = 16382;

        // Mirrors a vector in time, for a candidate whose reference lies on the opposite side of
        // the current frame.
        MotionVector Negated(MotionVector v) noexcept
        {
            return {int16_t(-v.row), int16_t(-v.col)};
        }

        // The high bound wins when a block reaches so far past the frame
        // that the bounds cross.
        int16_t ClampToBounds(int32_t value, int32_t low, int32_t high) noexcept
        {
            return int16_t(value < low ? low : value > high ? high : value);
        }

        // Both components must be short: row 63 with column 64 already fails, and then neither
        // component keeps its odd eighth.
        bool UsesHighPrecision(bool allowed, MotionVector v) noexcept
        {
            return allowed && std::abs(int32_t(v.row)) < HighPrecisionLimit &&
                   std::abs(int32_t(v.col)) < HighPrecisionLimit;
        }

        // Odd eighths step towards zero unless high precision applies.
        MotionVector Lowered(bool allowHighPrecision, MotionVector v) noexcept
        {
            // With high precision allowed, row 10 and column -3 stay as they are. Row 65 and
            // column -3 become 64 and -2, because the long row disqualifies the column too.
            if (UsesHighPrecision(allowHighPrecision, v))
                return v;
            if (v.row & 1)
                v.row = int16_t(v.row + (v.row > 0 ? -1 : 1));
            if (v.col & 1)
                v.col = int16_t(v.col + (v.col > 0 ? -1 : 1));
            return v;
        }

        // The candidate list as it fills: the first vector, then the first
        // one that differs from it.
        struct CandidateList
        {
            // Starts as zero vectors, so a slot the search does not fill is a valid prediction of
            // no motion.
            MotionVector list[2] = {};
            uint32_t count = 0;
            // Set when the first vector is enough, so the search can stop there.
            bool earlyStop = false;
            // Callers must stop adding once this is set, since another differing vector would
            // overwrite list[1].
            bool ended = false;

            // A vector equal to the first is dropped, so the second entry is a real alternative to
            // it.
            void Add(MotionVector v) noexcept
            {
                if (count == 0)
                {
                    list[0] = v;
                    count = 1;
                    ended = earlyStop;
                }
                else if (!Same(v, list[0]))
                {
                    list[1] = v;
                    count = 2;
                    ended = true;
                }
            }
        };
    }
}

namespace vyr::video::vp9
{
    // Collects up to two predicted vectors for refFrame and clamps them. block is -1 for the whole
    // block or 0 to 3 for a sub-block. Sources are tried in order: neighbours with the same
    // reference, the previous frame's record, then other references. The result is 2 for NearMv
    // and 1 for other modes, so list[n - 1] is the vector the mode asks for.
    uint32_t VP9Decoder::FrameJob::FindMvRefs(const BlockPosition& position, const BlockInfo& info, uint32_t mode,
                                              int32_t refFrame, int32_t block, MotionVector list[2]) const noexcept
    {
        using namespace parsing;
        using namespace motionvectors;
        CandidateList candidates;
        // NearMv needs the second distinct vector; the other modes use just the first, so the
        // search may end there.
        candidates.earlyStop = mode != NearMv;
        const int8_t(*offsets)[2] = tables::MvRefBlocks[info.blockSize];
        // The record at the same grid position in the previous frame, or null when the header
        // rules it out or no records exist.
        const FrameMv* previous =
            header.usePrevFrameMvs && previousMotionRecords != nullptr
                ? previousMotionRecords + uint64_t(position.miRow) * miCols + position.miCol
                : nullptr;
        const BlockInfo* found[8];
        for (uint32_t i = 0; i < 8; ++i)
        {
            // Signed 64-bit, because the offsets can be negative and would wrap in unsigned
            // arithmetic at the top or left edge.
            const int64_t r = int64_t(position.miRow) + offsets[i][0];
            const int64_t c = int64_t(position.miCol) + offsets[i][1];
            found[i] = nullptr;
            // Columns are limited to the current tile but rows to the frame, so candidates may
            // come from a tile above but not from one beside.
            if (r >= 0 && r < int64_t(miRows) && c >= int64_t(position.tileColStart) &&
                c < int64_t(position.tileColEnd))
                found[i] = blockGrid[uint64_t(r) * miCols + uint64_t(c)];
        }
        // Stays false when no neighbour exists, which spares the second pass over the candidates.
        bool foundAny = false;
        const auto search = [&]() {
            uint32_t first = 0;
            if (block >= 0)
            {
                // The nearest two give the vector of their sub-block beside
                // this one.
                for (; first < 2; ++first)
                {
                    const BlockInfo* candidate = found[first];
                    if (candidate == nullptr)
                        continue;
                    foundAny = true;
                    for (uint32_t which = 0; which < 2; ++which)
                        if (candidate->refFrame[which] == refFrame)
                        {
                            if (candidate->blockSize < Block8x8)
                            {
                                // The column of the table tells whether the candidate lies
                                // straight above, with column offset 0, or to the side. The entry
                                // is the candidate's sub-block to use for this one.
                                const uint32_t k = tables::IdxNColumnToSubblock[block][offsets[first][1] == 0 ? 1 : 0];
                                candidates.Add(candidate->subMvs[k][which]);
                            }
                            else
                                candidates.Add(candidate->mv[which]);
                            if (candidates.ended)
                                return;
                            // One vector per candidate: once a slot matches, the other slot is not
                            // tried.
                            break;
                        }
                }
            }
            // Starts at 2 after the sub-block pass and at 0 otherwise, so the nearest two are not
            // examined twice. For a candidate under 8x8, mv holds the vectors of its last
            // sub-block.
            for (uint32_t i = first; i < 8; ++i)
            {
                const BlockInfo* candidate = found[i];
                if (candidate == nullptr)
                    continue;
                foundAny = true;
                if (candidate->refFrame[0] == refFrame)
                    candidates.Add(candidate->mv[0]);
                else if (candidate->refFrame[1] == refFrame)
                    candidates.Add(candidate->mv[1]);
                if (candidates.ended)
                    return;
            }
            if (previous != nullptr)
            {
                if (previous->refFrame[0] == refFrame)
                    candidates.Add(previous->mv[0]);
                else if (previous->refFrame[1] == refFrame)
                    candidates.Add(previous->mv[1]);
                if (candidates.ended)
                    return;
            }
            // Then vectors of other references, negated where that
            // reference lies on the other side in time.
            const bool bias = header.refFrameSignBias[refFrame & 3];
            // Offers the vectors of one block that belong to other references. refFrame itself is
            // left out because the earlier passes have covered it.
            const auto addOther = [&](const int8_t refs[2], const MotionVector mvs[2]) {
                if (refs[0] > 0 && refs[0] != refFrame)
                {
                    const bool flip = header.refFrameSignBias[refs[0] & 3] != bias;
                    candidates.Add(flip ? Negated(mvs[0]) : mvs[0]);
                    if (candidates.ended)
                        return;
                }
                // The second vector is skipped if it equals the first. The comparison uses the
                // stored values, before either is negated.
                if (refs[1] > 0 && refs[1] != refFrame && !Same(mvs[1], mvs[0]))
                {
                    const bool flip = header.refFrameSignBias[refs[1] & 3] != bias;
                    candidates.Add(flip ? Negated(mvs[1]) : mvs[1]);
                }
            };
            if (foundAny)
                for (uint32_t i = 0; i < 8; ++i)
                {
                    const BlockInfo* candidate = found[i];
                    if (candidate == nullptr || candidate->refFrame[0] <= 0)
                        continue;
                    addOther(candidate->refFrame, candidate->mv);
                    if (candidates.ended)
                        return;
                }
            if (previous != nullptr)
                addOther(previous->refFrame, previous->mv);
        };
        search();
        uint32_t count = candidates.count;
        // The search ran dry, so zero vectors make up the count. NearMv with a single vector found
        // returns 2, and list[1] is zero.
        if (!candidates.ended)
            count = mode == NearMv ? 2 : 1;
        list[0] = candidates.list[0];
        list[1] = candidates.list[1];
        for (uint32_t i = 0; i < count; ++i)
        {
            // Limits the vector to 16 pixels past the frame edge, measured from this block.
            // Entries beyond count are left unclamped.
            list[i].col = ClampToBounds(list[i].col, position.toLeftEdge - MvBorder, position.toRightEdge + MvBorder);
            list[i].row = ClampToBounds(list[i].row, position.toTopEdge - MvBorder, position.toBottomEdge + MvBorder);
        }
        return count;
    }

    // Predicts the vector of one sub-block for NearestMv or NearMv. Apart from sub-block 0 it
    // builds on vectors already decoded in this block, so sub-blocks must be processed in raster
    // order.
    VP9Decoder::MotionVector VP9Decoder::FrameJob::AppendSub8x8Mvs(const BlockPosition& position,
                                                                   const BlockInfo& info, uint32_t mode,
                                                                   uint32_t block, uint32_t ref) const noexcept
    {
        using namespace parsing;
        using namespace motionvectors;
        const auto sub = [&](uint32_t k) { return info.subMvs[k][ref]; };
        // Nearest is then a vector of this same block and needs no search: sub-blocks 1 and 2 take
        // that of 0, and sub-block 3 takes that of 2.
        if (mode == NearestMv && block > 0)
            return sub(block == 3 ? 2 : 0);
        MotionVector list[2];
        const uint32_t n = FindMvRefs(position, info, mode, info.refFrame[ref], int32_t(block), list);
        if (block == 0)
            return list[n - 1];
        // Only NearMv gets here. Near must differ from nearest, which for these two is sub-block
        // 0, so the first list entry unlike it wins, or zero if there is none.
        if (block <= 2)
        {
            const MotionVector nearest = sub(0);
            for (const MotionVector v : list)
                if (!Same(v, nearest))
                    return v;
            return {};
        }
        const MotionVector nearest = sub(2);
        // Sub-block 3 prefers its own block's vectors to the outside candidates. If 2 and 1 both
        // hold (8, 0) and 0 holds (0, 4), the result is (0, 4).
        const MotionVector order[4] = {sub(1), sub(0), list[0], list[1]};
        for (const MotionVector v : order)
            if (!Same(v, nearest))
                return v;
        return {};
    }

    // Reads one component of a vector difference in eighths of a pixel, component 0 being the row
    // and 1 the column. The magnitude is at least 1; a zero component is signalled by the joint
    // and not read here.
    int32_t VP9Decoder::FrameJob::ReadMvComponent(Tile& tile, uint32_t component, bool useHp)
    {
        using namespace parsing;
        using namespace motionvectors;
        const MvComponentProbs& p = probabilities.mvComponents[component];
        vp8::BoolDecoder& reader = tile.reader;
        // The sign and the bits below the class only go into the value:
        // read without a branch on them.
        const uint32_t negative = reader.ReadBoolSelect(p.sign);
        const uint32_t mvClass = uint32_t(reader.ReadTree(tables::MvClassTree, p.classes));
        uint32_t integer;
        uint32_t fraction;
        uint32_t high;
        uint32_t magnitude;
        if (mvClass == 0)
        {
            integer = reader.ReadBool(p.class0[0]);
            fraction = uint32_t(reader.ReadTree(tables::MvFrTree, p.class0Fr[integer]));
            // Without high precision the low bit is taken as 1, and the 1 added below then makes
            // the magnitude even, so no odd eighth appears.
            high = useHp ? reader.ReadBoolSelect(p.class0Hp) : 1;
            magnitude = ((integer << 3) | (fraction << 1) | high) + 1;
        }
        else
        {
            // A class of c brings c integer bits, lowest first, on top of a base of 2 << (c + 2).
            // Class 1 starts at 16: integer 1, fraction 2 and high 1 give 13 + 1 + 16 = 30. Class
            // 0 covers 1 to 16, so the ranges join without a gap.
            integer = 0;
            for (uint32_t i = 0; i < mvClass; ++i)
                integer |= reader.ReadBoolSelect(p.bits[i]) << i;
            fraction = uint32_t(reader.ReadTree(tables::MvFrTree, p.fr));
            high = useHp ? reader.ReadBoolSelect(p.hp) : 1;
            magnitude = ((integer << 3) | (fraction << 1) | high) + 1 + (2u << (mvClass + 2));
        }
        return vp8::BoolDecoder::ApplySign(int32_t(magnitude), negative);
    }

    // Fills out for one or two references. nearVectors serve the nearest and near modes,
    // referenceVectors serve NewMv. Returns false for a mode it does not know or a new vector out
    // of range, which the caller turns into an exception.
    bool VP9Decoder::FrameJob::AssignMv(Tile& tile, uint32_t mode, const MotionVector referenceVectors[2],
                                        const MotionVector nearVectors[2], bool isCompound, MotionVector out[2])
    {
        using namespace parsing;
        using namespace motionvectors;
        const uint32_t count = isCompound ? 2 : 1;
        if (mode == NearestMv || mode == NearMv)
        {
            for (uint32_t i = 0; i < count; ++i)
                out[i] = nearVectors[i];
            return true;
        }
        if (mode == ZeroMv)
        {
            for (uint32_t i = 0; i < count; ++i)
                out[i] = {};
            return true;
        }
        if (mode != NewMv)
            return false;
        bool valid = true;
        for (uint32_t i = 0; i < count; ++i)
        {
            const MotionVector reference = referenceVectors[i];
            // Bit 1 of the joint stands for a row difference and bit 0 for a column one: 0 is
            // neither, 1 column, 2 row, 3 both.
            const uint32_t joint = uint32_t(tile.reader.ReadTree(tables::MvJointTree, probabilities.mvJointProbs));
            // Decided by the reference, not by the sum. Lowered has applied the same test to it,
            // so without high precision both the reference and the difference are even, and the
            // sum is too.
            const bool useHp = UsesHighPrecision(header.allowHighPrecisionMv, reference);
            int32_t row = 0;
            int32_t col = 0;
            if (joint == 2 || joint == 3)
                row = ReadMvComponent(tile, 0, useHp);
            if (joint == 1 || joint == 3)
                col = ReadMvComponent(tile, 1, useHp);
            if (adapt)
            {
                // Rebuilds the joint from the values. As ReadMvComponent does not return 0, this
                // equals the joint that was read.
                ++tile.counts.mvJoints[(row != 0 ? 2 : 0) + (col != 0 ? 1 : 0)];
                if (row != 0)
                    CountMvComponent(row, tile.counts.mvComponentCounts[0]);
                if (col != 0)
                    CountMvComponent(col, tile.counts.mvComponentCounts[1]);
            }
            const MotionVector v{int16_t(uint16_t(uint32_t(reference.row + row))),
                                 int16_t(uint16_t(uint32_t(reference.col + col)))};
            out[i] = v;
            // Both bounds are inclusive. One bad vector fails the call, though the loop still
            // reads the second one.
            valid = valid && v.row >= MvLow && v.row <= MvHigh && v.col >= MvLow && v.col <= MvHigh;
        }
        return valid;
    }

    // Reads what remains of an inter block once its references are known, in the order mode,
    // filter, vectors. Blocks under 8x8 read their modes after the filter, one per sub-block.
    // Throws BadFormat on a vector AssignMv rejects or on a small block in a skipping segment.
    void VP9Decoder::FrameJob::ReadInterBlockModeInfo(Tile& tile, const BlockPosition& position, BlockInfo& info)
    {
        using namespace parsing;
        using namespace motionvectors;
        // The mode context from what the nearest two candidates did.
        const int8_t(*offsets)[2] = tables::MvRefBlocks[info.blockSize];
        // Sums a weight for the mode of each candidate that lies within the frame and tile; a
        // missing one adds nothing. The clamps below keep both table lookups in range.
        uint32_t counter = 0;
        for (uint32_t i = 0; i < 2; ++i)
        {
            const int64_t r = int64_t(position.miRow) + offsets[i][0];
            const int64_t c = int64_t(position.miCol) + offsets[i][1];
            if (r < 0 || r >= int64_t(miRows) || c < int64_t(position.tileColStart) || c >= int64_t(position.tileColEnd))
                continue;
            const BlockInfo* candidate = blockGrid[uint64_t(r) * miCols + uint64_t(c)];
            if (candidate != nullptr)
                counter += tables::Mode2Counter[std::min<uint32_t>(candidate->yMode, 13)];
        }
        const uint32_t ctx = tables::CounterToContext[std::min<uint32_t>(counter, 18)];
        const auto readMode = [&]() {
            const uint32_t leaf = uint32_t(tile.reader.ReadTree(tables::InterModeTree, probabilities.interModeProbs[ctx]));
            if (adapt)
                ++tile.counts.interMode[ctx][leaf];
            // Relies on the inter modes being numbered consecutively from NearestMv in the order
            // of the tree's leaves.
            return uint8_t(NearestMv + leaf);
        };

        const bool segmentSkips = SegmentFeatureActive(header.segmentation, info.segmentId, FeatureSkip);
        if (segmentSkips)
        {
            // A segment that skips implies no motion, so no mode is read. Such a block cannot be
            // split, since its sub-blocks would each need a mode.
            info.yMode = ZeroMv;
            if (info.blockSize < Block8x8)
                throw BadFormat("blocks smaller than 8x8 cannot be in segments that skip"_sv);
        }
        else if (info.blockSize >= Block8x8)
            info.yMode = readMode();

        if (header.interpFilter == InterpSwitchable)
        {
            // Missing neighbours count as 3, the value intra blocks store. Equal values are used
            // as they are, a 3 yields to the other side, and two different real filters give 3:
            // left 1 with above 3 gives 1, left 0 with above 2 gives 3.
            const uint32_t left = position.left != nullptr ? position.left->interpFilter : 3;
            const uint32_t above = position.above != nullptr ? position.above->interpFilter : 3;
            uint32_t filterContext = 3;
            if (left == above)
                filterContext = left;
            else if (left == 3)
                filterContext = above;
            else if (above == 3)
                filterContext = left;
            filterContext = std::min(filterContext, 3u);
            const uint32_t filter =
                uint32_t(tile.reader.ReadTree(tables::InterpFilterTree, probabilities.interpFilterProbs[filterContext]));
            if (adapt)
                ++tile.counts.switchableInterp[filterContext][filter];
            info.interpFilter = uint8_t(filter);
        }
        else
            info.interpFilter = header.interpFilter;

        const bool compound = info.refFrame[1] > 0;
        const uint32_t references = compound ? 2 : 1;
        MotionVector best[2] = {};
        if (info.blockSize >= Block8x8)
        {
            // ZeroMv needs no prediction, so the search is left out. It reads no bits, so this
            // does not disturb the stream.
            if (info.yMode != ZeroMv)
                for (uint32_t i = 0; i < references; ++i)
                {
                    MotionVector list[2];
                    const uint32_t n = FindMvRefs(position, info, info.yMode, info.refFrame[i], -1, list);
                    best[i] = Lowered(header.allowHighPrecisionMv, list[n - 1]);
                }
            // best fills both roles, since a whole block uses the same prediction for the nearest
            // and near modes as for the base of NewMv.
            if (!AssignMv(tile, info.yMode, best, best, compound, info.mv))
                throw BadFormat("invalid motion vector"_sv);
            return;
        }

        // Sub-blocks in raster order: a 4x8 block has two side by side, an
        // 8x4 two one above the other, each covering its pair.
        const uint32_t stepX = info.blockSize == Block4x8 || info.blockSize == 0 ? 1 : 2;
        const uint32_t stepY = info.blockSize == Block8x4 || info.blockSize == 0 ? 1 : 2;
        // The base for NewMv is that of the whole block, with block passed as -1. It does not
        // depend on the sub-block, so it is searched once, when first needed.
        bool haveBest = false;
        uint8_t mode = ZeroMv;
        for (uint32_t y = 0; y < 2; y += stepY)
            for (uint32_t x = 0; x < 2; x += stepX)
            {
                const uint32_t b = y * 2 + x;
                mode = readMode();
                MotionVector near[2] = {};
                if (mode == NearestMv || mode == NearMv)
                    for (uint32_t i = 0; i < references; ++i)
                        near[i] = AppendSub8x8Mvs(position, info, mode, b, i);
                else if (mode == NewMv && !haveBest)
                {
                    for (uint32_t i = 0; i < references; ++i)
                    {
                        MotionVector list[2];
                        FindMvRefs(position, info, NewMv, info.refFrame[i], -1, list);
                        best[i] = Lowered(header.allowHighPrecisionMv, list[0]);
                    }
                    haveBest = true;
                }
                if (!AssignMv(tile, mode, best, near, compound, info.subMvs[b]))
                    throw BadFormat("invalid motion vector"_sv);
                // A vector that covers two sub-blocks is copied to the second. Sub-block 3 is
                // thereby filled for 4x8 and 8x4 too, as the end of this method and neighbours
                // searching by sub-block require.
                if (stepY == 2)
                {
                    info.subMvs[b + 2][0] = info.subMvs[b][0];
                    info.subMvs[b + 2][1] = info.subMvs[b][1];
                }
                if (stepX == 2)
                {
                    info.subMvs[b + 1][0] = info.subMvs[b][0];
                    info.subMvs[b + 1][1] = info.subMvs[b][1];
                }
            }
        // The last sub-block speaks for the whole block: later blocks take its mode for their mode
        // context and its vectors where they look at mv instead of subMvs.
        info.yMode = mode;
        info.mv[0] = info.subMvs[3][0];
        info.mv[1] = info.subMvs[3][1];
    }
}
