// The inter side of block mode info: reference frames, the inter mode with
// its candidate index, motion vectors (also of intra block copy blocks),
// inter-intra, the motion mode with the local warp fit, the compound type
// and the interpolation filters.

#include "vyr/video/av1/TileDecoder.h"

#include "vyr/video/av1/BadFormat.h"
#include "vyr/video/av1/Prediction.h"
#include "vyr/video/av1/Tables.h"

#include <algorithm>
#include <cstdlib>

using namespace core::literals;

namespace vyr::video::av1
{
    namespace inter_mode_detail
    {
        constexpr uint32_t InterSegRefFrame = 5;
        constexpr uint32_t InterSegSkip = 6;
        constexpr uint32_t InterSegGlobalMv = 7;
        // The numbering carries the direction: 1 to 4 form the forward group and 5 to 7 the
        // backward group. CheckBackward and SameDirection depend on this split at RefBwdref.
        constexpr int32_t RefLast = 1;
        constexpr int32_t RefLast2 = 2;
        constexpr int32_t RefLast3 = 3;
        constexpr int32_t RefGolden = 4;
        constexpr int32_t RefBwdref = 5;
        constexpr int32_t RefAltref2 = 6;
        constexpr int32_t RefAltref = 7;
        constexpr uint32_t NearestMv = 14;
        constexpr uint32_t NearMv = 15;
        constexpr uint32_t GlobalMv = 16;
        constexpr uint32_t NewMv = 17;
        // The eight compound modes must stay consecutive and in this order, because
        // InterBlockModeInfo adds the decoded symbol to NearestNearestMv: symbol 3 gives 21,
        // NewNearestMv. ModeOfList also relies on every single-list mode being below 18.
        constexpr uint32_t NearestNearestMv = 18;
        constexpr uint32_t NearNearMv = 19;
        constexpr uint32_t NearestNewMv = 20;
        constexpr uint32_t NewNearestMv = 21;
        constexpr uint32_t NearNewMv = 22;
        constexpr uint32_t NewNearMv = 23;
        constexpr uint32_t GlobalGlobalMv = 24;
        constexpr uint32_t NewNewMv = 25;
        // Wedge and Diffwtd must be 0 and 1, since ReadCompoundType stores the decoded bit
        // directly as the type.
        constexpr uint8_t CompoundWedge = 0;
        constexpr uint8_t CompoundDiffwtd = 1;
        constexpr uint8_t CompoundAverage = 2;
        constexpr uint8_t CompoundIntra = 3;
        constexpr uint8_t CompoundDistance = 4;
        // Equals the last of the three symbols that ReadMotionMode stores unchanged in
        // motion_mode.
        constexpr uint8_t MotionLocalWarp = 2;
        constexpr int32_t MaxMvMagnitude = (1 << 14) - 1;

        // Turns two neighbour counts into a context: 0 when the first is smaller, 1 when equal, 2
        // when larger. Counts of 1 and 3 give 0; two empty counts give 1.
        uint32_t RefCountContext(uint32_t counts0, uint32_t counts1) noexcept
        {
            if (counts0 < counts1)
                return 0;
            return counts0 == counts1 ? 1 : 2;
        }

        bool CheckBackward(int32_t refFrame) noexcept { return refFrame >= RefBwdref && refFrame <= RefAltref; }

        bool SameDirection(int32_t ref0, int32_t ref1) noexcept
        {
            return (ref0 >= RefBwdref) == (ref1 >= RefBwdref);
        }

        // The single-list mode of list refList of a block's mode.
        uint32_t ModeOfList(uint32_t yMode, uint32_t refList) noexcept
        {
            // A compound name gives list 0 first and list 1 second, so NewNearMv is NewMv for list
            // 0 and NearMv for list 1. Single modes pass through unchanged, and GlobalGlobalMv
            // falls to the last return.
            if (refList == 0)
            {
                if (yMode < NearestNearestMv)
                    return yMode;
                if (yMode == NewNewMv || yMode == NewNearestMv || yMode == NewNearMv)
                    return NewMv;
                if (yMode == NearestNearestMv || yMode == NearestNewMv)
                    return NearestMv;
                if (yMode == NearNearMv || yMode == NearNewMv)
                    return NearMv;
                return GlobalMv;
            }
            if (yMode == NewNewMv || yMode == NearestNewMv || yMode == NearNewMv)
                return NewMv;
            if (yMode == NearestNearestMv || yMode == NewNearestMv)
                return NearestMv;
            if (yMode == NearNearMv || yMode == NewNearMv)
                return NearMv;
            return GlobalMv;
        }
    }

    using namespace inter_mode_detail;

    // Reads the inter syntax in bitstream order, which cannot be rearranged: each symbol read
    // adapts the decoder state, and later steps choose their contexts from fields set earlier.
    // AvailU, AvailL and the neighbours' reference state must already describe this block, as they
    // are used here without being set.
    void TileDecoder::InterBlockModeInfo(BlockInfo& block)
    {
        block.PaletteSizeY = 0;
        block.PaletteSizeUV = 0;
        ReadRefFrames(block);
        // RefFrame[1] is positive for a second inter reference, -1 for none, and 0 once
        // ReadInterIntra has chosen an intra part. The value is taken here and passed on, so all
        // later steps agree on it.
        const bool isCompound = block.RefFrame[1] > 0;
        // The candidate search needs the references just read. In AV1 it also yields the mode
        // contexts, the candidate count and the global vectors used from here on.
        FindMvStack(block, isCompound);
        // With skip mode or an active skip or global-motion segment feature, the mode is implied
        // and no symbol is read. Reading one anyway would put the decoder out of step with the
        // stream.
        if (block.skip_mode)
            block.YMode = NearestNearestMv;
        else if (SegmentFeatureActive(block, InterSegSkip) || SegmentFeatureActive(block, InterSegGlobalMv))
            block.YMode = GlobalMv;
        else if (isCompound)
        {
            // RefMvContext is halved, so neighbouring values share a row of the map, and
            // NewMvContext is capped at 4 to stay within the columns used.
            const uint32_t ctx = tables::Compound_Mode_Ctx_Map[RefMvContext >> 1][std::min(NewMvContext, 4u)];
            // A probability set takes one entry more than it has symbols: a stride of 9 for 8
            // symbols here, and 3 for a Bool. The stride and the symbol count must change
            // together.
            block.YMode = uint8_t(NearestNearestMv + Symbol(cdf::CompoundModeCdf + ctx * 9, 8));
        }
        else if (Bool(cdf::NewMvCdf + NewMvContext * 3) == 0)
            block.YMode = NewMv;
        else if (Bool(cdf::ZeroMvCdf + ZeroMvContext * 3) == 0)
            block.YMode = GlobalMv;
        else
            block.YMode = Bool(cdf::RefMvCdf + RefMvContext * 3) == 0 ? NearestMv : NearMv;

        RefStackIdx = 0;
        const uint32_t mode = block.YMode;
        // A start of 3 keeps the loop below from running, which leaves RefStackIdx at 0 for the
        // nearest and global modes.
        uint32_t first = 3;
        if (mode == NewMv || mode == NewNewMv)
            first = 0;
        else if (mode == NearMv || mode == NearNearMv || mode == NearNewMv || mode == NewNearMv)
        {
            // Near modes start at candidate 1, as candidate 0 is the nearest one.
            RefStackIdx = 1;
            first = 1;
        }
        // Reads at most two flags, each meaning "go one candidate further". For NewMv with
        // NumMvFound 3, a flag of 1 at idx 0 moves to candidate 1, and a flag of 0 at idx 1 stops
        // there. Near modes test idx 1 and 2, so they can reach candidate 3.
        for (uint32_t idx = first; idx < first + 2 && idx < 3; ++idx)
        {
            // No flag is coded when there is no candidate idx + 1 to move to.
            if (NumMvFound <= idx + 1)
                continue;
            if (Bool(cdf::DrlModeCdf + DrlCtxStack[idx] * 3) == 0)
            {
                RefStackIdx = idx;
                break;
            }
            RefStackIdx = idx + 1;
        }

        // The order of these calls matters: ReadInterIntra sets RefFrame[1] and interintra, which
        // ReadMotionMode and ReadCompoundType test, and ReadInterpFilters looks at the motion
        // mode.
        AssignMv(block, isCompound);
        ReadInterIntra(block, isCompound);
        ReadMotionMode(block, isCompound);
        ReadCompoundType(block, isCompound);
        ReadInterpFilters(block, isCompound);
    }

    // ---- Reference frames.

    uint32_t TileDecoder::CountRefs(int32_t frameType) const noexcept
    {
        // Both reference slots of a neighbour are counted, so a compound neighbour adds to two
        // types. An unavailable neighbour adds nothing, and its stale reference values are not
        // looked at.
        uint32_t c = 0;
        if (AvailU)
            c += uint32_t(AboveRefFrame[0] == frameType) + uint32_t(AboveRefFrame[1] == frameType);
        if (AvailL)
            c += uint32_t(LeftRefFrame[0] == frameType) + uint32_t(LeftRefFrame[1] == frameType);
        return c;
    }

    // Fills both reference slots, either implied by skip mode or a segment feature, or from two
    // levels of choice: single or compound, then a binary tree over the reference types. On return
    // RefFrame[1] is -1 for a single reference.
    void TileDecoder::ReadRefFrames(BlockInfo& block)
    {
        if (block.skip_mode)
        {
            block.RefFrame[0] = int8_t(header.SkipModeFrame[0]);
            block.RefFrame[1] = int8_t(header.SkipModeFrame[1]);
            return;
        }
        if (SegmentFeatureActive(block, InterSegRefFrame))
        {
            // The feature value comes from the header, and the clamp keeps it within the reference
            // numbers 0 to 7, which later index per-reference tables.
            block.RefFrame[0] = int8_t(std::clamp<int32_t>(header.FeatureData[block.segment_id][InterSegRefFrame], 0, 7));
            block.RefFrame[1] = -1;
            return;
        }
        if (SegmentFeatureActive(block, InterSegSkip) || SegmentFeatureActive(block, InterSegGlobalMv))
        {
            block.RefFrame[0] = RefLast;
            block.RefFrame[1] = -1;
            return;
        }
        // The contexts count the references of the available neighbours.
        const uint32_t last = CountRefs(RefLast);
        const uint32_t last2 = CountRefs(RefLast2);
        const uint32_t last3 = CountRefs(RefLast3);
        const uint32_t golden = CountRefs(RefGolden);
        const uint32_t bwdref = CountRefs(RefBwdref);
        const uint32_t altref2 = CountRefs(RefAltref2);
        const uint32_t altref = CountRefs(RefAltref);
        // Each context compares the two groups that its tree node separates. With LAST counted
        // twice and ALTREF once, this one compares 2 with 1 and gives 2.
        const uint32_t fwdBwdCtx = RefCountContext(last + last2 + last3 + golden, bwdref + altref2 + altref);
        const uint32_t last12Ctx = RefCountContext(last + last2, last3 + golden);
        const uint32_t lastLast2Ctx = RefCountContext(last, last2);
        const uint32_t last3GoldCtx = RefCountContext(last3, golden);
        const uint32_t bwdAltCtx = RefCountContext(bwdref + altref2, altref);
        const uint32_t bwdAlt2Ctx = RefCountContext(bwdref, altref2);

        const int32_t bw4 = tables::Num_4x4_Blocks_Wide[block.MiSize];
        const int32_t bh4 = tables::Num_4x4_Blocks_High[block.MiSize];
        uint32_t compMode = 0;
        // Compound prediction is coded only when both sides are at least two 4x4 units, that is 8
        // samples; for smaller blocks compMode stays 0 without a read.
        if (header.reference_select && std::min(bw4, bh4) >= 2)
        {
            uint32_t ctx;
            if (AvailU && AvailL)
            {
                // Two single neighbours give 0 when they point the same way and 1 when they
                // differ. One single neighbour gives 2 or 3, and two compound ones give 4. With a
                // single neighbour available the range is 0, 1 or 3, and with none it is 1.
                if (AboveSingle && LeftSingle)
                    ctx = uint32_t(CheckBackward(AboveRefFrame[0])) ^ uint32_t(CheckBackward(LeftRefFrame[0]));
                else if (AboveSingle)
                    ctx = 2 + uint32_t(CheckBackward(AboveRefFrame[0]) || AboveIntra);
                else if (LeftSingle)
                    ctx = 2 + uint32_t(CheckBackward(LeftRefFrame[0]) || LeftIntra);
                else
                    ctx = 4;
            }
            else if (AvailU)
                ctx = AboveSingle ? uint32_t(CheckBackward(AboveRefFrame[0])) : 3;
            else if (AvailL)
                ctx = LeftSingle ? uint32_t(CheckBackward(LeftRefFrame[0])) : 3;
            else
                ctx = 1;
            compMode = Bool(cdf::CompModeCdf + ctx * 3);
        }
        if (!compMode)
        {
            // Here n names the tree node, not the order of reading: a path visits two or three of
            // the six nodes. For example, 0 at node 0, 1 at node 2 and 0 at node 4 give RefLast3.
            auto single = [&](uint32_t ctx, uint32_t n) { return Bool(cdf::SingleRefCdf + (ctx * 6 + n) * 3); };
            if (single(fwdBwdCtx, 0))
            {
                if (single(bwdAltCtx, 1) == 0)
                    block.RefFrame[0] = single(bwdAlt2Ctx, 5) ? RefAltref2 : RefBwdref;
                else
                    block.RefFrame[0] = RefAltref;
            }
            else if (single(last12Ctx, 2))
                block.RefFrame[0] = single(last3GoldCtx, 4) ? RefGolden : RefLast3;
            else
                block.RefFrame[0] = single(lastLast2Ctx, 3) ? RefLast2 : RefLast;
            block.RefFrame[1] = -1;
            return;
        }

        // comp_ref_type.
        const int32_t above0 = AboveRefFrame[0];
        const int32_t above1 = AboveRefFrame[1];
        const int32_t left0 = LeftRefFrame[0];
        const int32_t left1 = LeftRefFrame[1];
        const bool aboveCompInter = AvailU && !AboveIntra && !AboveSingle;
        const bool leftCompInter = AvailL && !LeftIntra && !LeftSingle;
        const bool aboveUniComp = aboveCompInter && SameDirection(above0, above1);
        const bool leftUniComp = leftCompInter && SameDirection(left0, left1);
        uint32_t ctx;
        if (AvailU && !AboveIntra && AvailL && !LeftIntra)
        {
            // Compares only the first references of the two neighbours. For two single neighbours,
            // LAST above and GOLDEN left lie in the same direction and give context 1 + 2 * 1 = 3;
            // LAST and ALTREF give 1.
            const uint32_t samedir = SameDirection(above0, left0);
            if (!aboveCompInter && !leftCompInter)
                ctx = 1 + 2 * samedir;
            else if (!aboveCompInter)
                ctx = !leftUniComp ? 1 : 3 + samedir;
            else if (!leftCompInter)
                ctx = !aboveUniComp ? 1 : 3 + samedir;
            else if (!aboveUniComp && !leftUniComp)
                ctx = 0;
            else if (!aboveUniComp || !leftUniComp)
                ctx = 2;
            else
                ctx = 3 + uint32_t((above0 == RefBwdref) == (left0 == RefBwdref));
        }
        else if (AvailU && AvailL)
        {
            // Both neighbours exist but at least one is intra, so at most one can be compound: 3
            // if its references share a direction, 1 if not, and 2 when neither is compound.
            if (aboveCompInter)
                ctx = 1 + 2 * uint32_t(aboveUniComp);
            else if (leftCompInter)
                ctx = 1 + 2 * uint32_t(leftUniComp);
            else
                ctx = 2;
        }
        else if (aboveCompInter)
            ctx = 4 * uint32_t(aboveUniComp);
        else if (leftCompInter)
            ctx = 4 * uint32_t(leftUniComp);
        else
            ctx = 2;
        const uint32_t compRefType = Bool(cdf::CompRefTypeCdf + ctx * 3);
        // 0 means that both references lie in the same direction. Only four such pairs can be
        // coded: BWDREF with ALTREF, and LAST with LAST2, LAST3 or GOLDEN.
        if (compRefType == 0)
        {
            auto uni = [&](uint32_t c, uint32_t n) { return Bool(cdf::UniCompRefCdf + (c * 3 + n) * 3); };
            if (uni(fwdBwdCtx, 0))
            {
                block.RefFrame[0] = RefBwdref;
                block.RefFrame[1] = RefAltref;
            }
            else if (uni(RefCountContext(last2, last3 + golden), 1))
            {
                block.RefFrame[0] = RefLast;
                block.RefFrame[1] = uni(last3GoldCtx, 2) ? RefGolden : RefLast3;
            }
            else
            {
                block.RefFrame[0] = RefLast;
                block.RefFrame[1] = RefLast2;
            }
            return;
        }
        // For references in opposite directions, the forward one is read first into slot 0, then
        // the backward one into slot 1. Each has its own tree and probability table.
        auto comp = [&](uint32_t c, uint32_t n) { return Bool(cdf::CompRefCdf + (c * 3 + n) * 3); };
        if (comp(last12Ctx, 0) == 0)
            block.RefFrame[0] = comp(lastLast2Ctx, 1) ? RefLast2 : RefLast;
        else
            block.RefFrame[0] = comp(last3GoldCtx, 2) ? RefGolden : RefLast3;
        auto bwd = [&](uint32_t c, uint32_t n) { return Bool(cdf::CompBwdRefCdf + (c * 2 + n) * 3); };
        if (bwd(bwdAltCtx, 0) == 0)
            block.RefFrame[1] = bwd(bwdAlt2Ctx, 1) ? RefAltref2 : RefBwdref;
        else
            block.RefFrame[1] = RefAltref;
    }

    // ---- Motion vectors.

    void TileDecoder::AssignMv(BlockInfo& block, bool isCompound)
    {
        // Sets PredMv for each list in use and then the block's vector, with a coded difference
        // added only for NewMv. The range check waits until all lists are done.
        for (uint32_t i = 0; i < 1u + uint32_t(isCompound); ++i)
        {
            // Intra block copy is handled as NewMv, so a difference is always read on top of the
            // predictor chosen below.
            const uint32_t compMode = block.use_intrabc ? NewMv : ModeOfList(block.YMode, i);
            if (block.use_intrabc)
            {
                // A zero vector would point at the block itself, so it counts as no predictor:
                // stack entry 0 is tried, then entry 1, then a fixed default.
                PredMv[0][0] = RefStackMv[0][0][0];
                PredMv[0][1] = RefStackMv[0][0][1];
                if (PredMv[0][0] == 0 && PredMv[0][1] == 0)
                {
                    PredMv[0][0] = RefStackMv[1][0][0];
                    PredMv[0][1] = RefStackMv[1][0][1];
                }
                if (PredMv[0][0] == 0 && PredMv[0][1] == 0)
                {
                    // Behind the delay the decoder keeps between the block
                    // and its source: a superblock up, or left in the
                    // tile's first superblock row.
                    const int32_t sb4 = frame.sbSize;
                    // Vectors are in eighths of a sample and sbSize in 4x4 units. With sbSize 16
                    // the default is -(64 + 256) * 8 = -2560, or 320 samples left, in the first
                    // superblock row; elsewhere it is -512, or 64 samples up.
                    if (block.MiRow - sb4 < tile.MiRowStart)
                    {
                        PredMv[0][0] = 0;
                        PredMv[0][1] = -(sb4 * 4 + 256) * 8;
                    }
                    else
                    {
                        PredMv[0][0] = -(sb4 * 4 * 8);
                        PredMv[0][1] = 0;
                    }
                }
            }
            else if (compMode == GlobalMv)
            {
                PredMv[i][0] = GlobalMvs[i][0];
                PredMv[i][1] = GlobalMvs[i][1];
            }
            else
            {
                uint32_t pos = compMode == NearestMv ? 0 : RefStackIdx;
                // Matters for NearNewMv and NewNearMv, which start with RefStackIdx 1 even when
                // one candidate or none was found: their NewMv list then falls back to entry 0,
                // while the NearMv list still uses entry 1.
                if (compMode == NewMv && NumMvFound <= 1)
                    pos = 0;
                pos = std::min(pos, 7u);
                PredMv[i][0] = RefStackMv[pos][i][0];
                PredMv[i][1] = RefStackMv[pos][i][1];
            }
            if (compMode == NewMv)
                ReadMv(block, i);
            else
            {
                block.Mv[i][0] = PredMv[i][0];
                block.Mv[i][1] = PredMv[i][1];
            }
        }
        // The sums come from stream data, so they are checked before anything further uses the
        // vectors.
        if (!CheckMotionVectors(block, isCompound))
            throw BadFormat("a motion vector out of range"_sv);
    }

    // Expects PredMv[list] to be set. The row component is read before the column, and a component
    // that the joint symbol marks as zero is not read at all.
    void TileDecoder::ReadMv(BlockInfo& block, uint32_t list)
    {
        const uint32_t mvCtx = block.use_intrabc ? 1 : 0;
        int32_t diffMv[2] = {0, 0};
        // Joint 0 means no difference, 1 column only, 2 row only, 3 both. Intra block copy uses
        // its own probability set, so its statistics do not mix with those of inter blocks.
        const uint32_t joint = Symbol(cdf::MvJointCdf + mvCtx * 5, 4);
        if (joint == 2 || joint == 3)
            diffMv[0] = ReadMvComponent(mvCtx, 0);
        if (joint == 1 || joint == 3)
            diffMv[1] = ReadMvComponent(mvCtx, 1);
        block.Mv[list][0] = PredMv[list][0] + diffMv[0];
        block.Mv[list][1] = PredMv[list][1] + diffMv[1];
    }

    // Decodes a sign and a magnitude made of a class, whole-sample bits, a quarter-sample fraction
    // and an eighth-sample bit. The result is never 0, since the joint symbol already covers that
    // case.
    int32_t TileDecoder::ReadMvComponent(uint32_t mvCtx, uint32_t comp)
    {
        const uint32_t set = mvCtx * 2 + comp;
        const uint32_t sign = Bool(cdf::MvSignCdf + set * 3);
        const uint32_t mvClass = Symbol(cdf::MvClassCdf + set * 12, 11);
        int32_t mag;
        if (mvClass == 0)
        {
            const uint32_t bit = Bool(cdf::MvClass0BitCdf + set * 3);
            // Parts that are not coded take their highest value, so that the final + 1 rounds to
            // the coarser grid. With integer vectors, bit 1 gives (8 | 6 | 1) + 1 = 16, exactly
            // two samples; without high precision the result is always even.
            const uint32_t fr = header.force_integer_mv ? 3 : Symbol(cdf::MvClass0FrCdf + (set * 2 + bit) * 5, 4);
            const uint32_t hp = header.allow_high_precision_mv ? Bool(cdf::MvClass0HpCdf + set * 3) : 1;
            mag = int32_t((bit << 3) | (fr << 1) | hp) + 1;
        }
        else
        {
            uint32_t d = 0;
            // Class k carries k whole-sample bits, lowest first, each with its own probabilities.
            for (uint32_t i = 0; i < mvClass; ++i)
                d |= Bool(cdf::MvBitCdf + (set * 10 + i) * 3) << i;
            // The base lies just below the first value of the class: class 0 covers 1 to 16, and
            // class 1 starts from 2 << 3 = 16 and covers 17 to 32. Class 1 with d 1, fr 0 and hp 1
            // gives 16 + 9 + 1 = 26.
            mag = 2 << (mvClass + 2);
            const uint32_t fr = header.force_integer_mv ? 3 : Symbol(cdf::MvFrCdf + set * 5, 4);
            const uint32_t hp = header.allow_high_precision_mv ? Bool(cdf::MvHpCdf + set * 3) : 1;
            mag += int32_t((d << 3) | (fr << 1) | hp) + 1;
        }
        return sign ? -mag : mag;
    }

    // Checks the size of every vector in use and, for intra block copy, that the source block lies
    // in the tile and far enough behind the current block. It only reports; AssignMv turns false
    // into an exception.
    bool TileDecoder::CheckMotionVectors(const BlockInfo& block, bool isCompound) const noexcept
    {
        // Widened to 64 bits before abs, so that negating the lowest value cannot overflow.
        for (uint32_t i = 0; i < 1u + uint32_t(isCompound); ++i)
            for (uint32_t comp = 0; comp < 2; ++comp)
                if (std::abs(int64_t(block.Mv[i][comp])) > MaxMvMagnitude)
                    return false;
        if (!block.use_intrabc)
            return true;
        const int32_t bw = 4 * tables::Num_4x4_Blocks_Wide[block.MiSize];
        const int32_t bh = 4 * tables::Num_4x4_Blocks_High[block.MiSize];
        // Intra block copy moves by whole samples only, so the three fraction bits must be zero.
        if ((block.Mv[0][0] & 7) || (block.Mv[0][1] & 7))
            return false;
        const int32_t deltaRow = block.Mv[0][0] >> 3;
        const int32_t deltaCol = block.Mv[0][1] >> 3;
        int32_t srcTopEdge = block.MiRow * 4 + deltaRow;
        int32_t srcLeftEdge = block.MiCol * 4 + deltaCol;
        const int32_t srcBottomEdge = srcTopEdge + bh;
        const int32_t srcRightEdge = srcLeftEdge + bw;
        if (block.HasChroma)
        {
            // With subsampling, the chroma block that goes with a luma side of 4 also covers the
            // preceding 4 samples, so the source area is extended by that much to the left or top.
            if (bw < 8 && sequence.subsampling_x)
                srcLeftEdge -= 4;
            if (bh < 8 && sequence.subsampling_y)
                srcTopEdge -= 4;
        }
        if (srcTopEdge < tile.MiRowStart * 4 || srcLeftEdge < tile.MiColStart * 4 ||
            srcBottomEdge > tile.MiRowEnd * 4 || srcRightEdge > tile.MiColEnd * 4)
            return false;
        const int32_t sbH = frame.sbSize * 4;
        const int32_t activeSbRow = block.MiRow * 4 / sbH;
        const int32_t activeSb64Col = (block.MiCol * 4) >> 6;
        // The right and bottom edges are exclusive; subtracting 1 gives the unit holding the last
        // sample, so a source ending exactly on a boundary is not counted in the next one.
        const int32_t srcSbRow = (srcBottomEdge - 1) / sbH;
        const int32_t srcSb64Col = (srcRightEdge - 1) >> 6;
        // Tile width in 64-sample columns, rounded up: 100 units of 4 samples give (99 >> 4) + 1 =
        // 7.
        const int32_t totalSb64PerRow = ((tile.MiColEnd - tile.MiColStart - 1) >> 4) + 1;
        const int64_t activeSb64 = int64_t(activeSbRow) * totalSb64PerRow + activeSb64Col;
        const int64_t srcSb64 = int64_t(srcSbRow) * totalSb64PerRow + srcSb64Col;
        // The source must be more than four 64x64 units behind in raster order. On the same row
        // with the block in column 6, a source ending in column 1 passes and one ending in column
        // 2 is refused.
        if (srcSb64 >= activeSb64 - 4)
            return false;
        // Each superblock row further up lets the source reach more columns to the right. With a
        // gradient of 5, one row up allows columns up to the block's own (-4 + 5 = 1, exclusive);
        // with sbSize 32 the gradient is 6.
        const int32_t gradient = 1 + 4 + (frame.sbSize == 32 ? 1 : 0);
        const int32_t wfOffset = gradient * (activeSbRow - srcSbRow);
        if (srcSbRow > activeSbRow || srcSb64Col >= activeSb64Col - 4 + wfOffset)
            return false;
        return true;
    }

    // ---- Inter-intra, motion mode, compound type and filters.

    void TileDecoder::ReadInterIntra(BlockInfo& block, bool isCompound)
    {
        block.interintra = 0;
        if (block.skip_mode || !sequence.enable_interintra_compound || isCompound || block.MiSize < 3 ||
            block.MiSize > 9)
            return;
        // Size group 0 has no context here, so the size test above has to come before this
        // subtraction.
        const uint32_t ctx = tables::Size_Group[block.MiSize] - 1u;
        block.interintra = uint8_t(Bool(cdf::InterIntraCdf + ctx * 3));
        if (!block.interintra)
            return;
        block.interintra_mode = uint8_t(Symbol(cdf::InterIntraModeCdf + ctx * 5, 4));
        // 0 marks an intra second part: not compound, yet distinct from the -1 of a plain single
        // reference. ReadMotionMode uses it to skip the motion mode.
        block.RefFrame[1] = 0;
        // These fields are not coded for inter-intra, so they are reset to give the intra part no
        // angle offset and no filter mode.
        block.AngleDeltaY = 0;
        block.AngleDeltaUV = 0;
        block.use_filter_intra = 0;
        block.wedge_interintra = uint8_t(Bool(cdf::WedgeInterIntraCdf + block.MiSize * 3u));
        if (block.wedge_interintra)
        {
            block.wedge_index = uint8_t(Symbol(cdf::WedgeIndexCdf + block.MiSize * 17u, 16));
            block.wedge_sign = 0;
        }
    }

    // Tells whether the row above or the column to the left holds an inter block along this
    // block's edge. It stops at the first one, since only its existence matters.
    bool TileDecoder::HasOverlappableCandidates(const BlockInfo& block) const noexcept
    {
        const int32_t miRows = int32_t(header.MiRows);
        const int32_t miCols = int32_t(header.MiCols);
        if (AvailU)
        {
            const int32_t w4 = tables::Num_4x4_Blocks_Wide[block.MiSize];
            for (int32_t x4 = block.MiCol; x4 < std::min(miCols, block.MiCol + w4); x4 += 2)
            {
                // Looks at the odd column of each pair: a block at MiCol 4 that is 4 units wide
                // checks columns 5 and 7. The min keeps the lookup inside the frame when the last
                // pair is cut off.
                const int32_t col = std::min(x4 | 1, miCols - 1);
                const BlockInfo* candidate = GridAt(block.MiRow - 1, col);
                if (candidate && candidate->RefFrame[0] > 0)
                    return true;
            }
        }
        if (AvailL)
        {
            const int32_t h4 = tables::Num_4x4_Blocks_High[block.MiSize];
            for (int32_t y4 = block.MiRow; y4 < std::min(miRows, block.MiRow + h4); y4 += 2)
            {
                const int32_t row = std::min(y4 | 1, miRows - 1);
                const BlockInfo* candidate = GridAt(row, block.MiCol - 1);
                if (candidate && candidate->RefFrame[0] > 0)
                    return true;
            }
        }
        return false;
    }

    bool TileDecoder::IsScaled(int32_t refFrame) const noexcept
    {
        // Zero frame sizes are refused here because they are divisors below; without slot data or
        // with a reference outside 1 to 7 the answer is "not scaled".
        if (!frame.refSlots || refFrame < 1 || refFrame > 7 || !header.FrameWidth || !header.FrameHeight)
            return false;
        const int32_t index = header.ref_frame_idx[refFrame - 1];
        if (index < 0 || index > 7)
            return false;
        const RefSlotInfo& slot = frame.refSlots[index];
        // The ratio has 14 fraction bits and is rounded to nearest, so equal sizes give exactly 1
        // << 14. A reference twice as wide gives 32768 and counts as scaled.
        const uint64_t xScale =
            ((uint64_t(slot.RefUpscaledWidth) << 14) + header.FrameWidth / 2) / header.FrameWidth;
        const uint64_t yScale =
            ((uint64_t(slot.RefFrameHeight) << 14) + header.FrameHeight / 2) / header.FrameHeight;
        return xScale != (1u << 14) || yScale != (1u << 14);
    }

    // Leaves motion_mode at 0 wherever the stream carries no symbol for it. LocalValid and
    // LocalWarpParams are written only when local warp is chosen.
    void TileDecoder::ReadMotionMode(BlockInfo& block, bool isCompound)
    {
        block.motion_mode = 0;
        if (block.skip_mode || !header.is_motion_mode_switchable)
            return;
        if (std::min(tables::Num_4x4_Blocks_Wide[block.MiSize], tables::Num_4x4_Blocks_High[block.MiSize]) < 2)
            return;
        const int32_t ref0 = block.RefFrame[0];
        // The range test keeps intra and absent references from indexing GmType.
        const uint32_t gmType = ref0 > 0 && ref0 <= 7 ? header.GmType[ref0] : GmIdentity;
        if (!header.force_integer_mv && (block.YMode == GlobalMv || block.YMode == GlobalGlobalMv) &&
            gmType > GmTranslation)
            return;
        if (isCompound || block.RefFrame[1] == 0 || !HasOverlappableCandidates(block))
            return;
        // Has to run before NumSamples is tested, and fills CandList for the fit below.
        FindWarpSamples(block);
        // Where local warp is impossible, a two-way flag replaces the three-way symbol, so the
        // value 2 cannot occur.
        if (header.force_integer_mv || NumSamples == 0 || !header.allow_warped_motion || IsScaled(ref0))
            block.motion_mode = uint8_t(Bool(cdf::UseObmcCdf + block.MiSize * 3u));
        else
            block.motion_mode = uint8_t(Symbol(cdf::MotionModeCdf + block.MiSize * 4u, 3));
        if (block.motion_mode == MotionLocalWarp)
        {
            WarpSample samples[8];
            const uint32_t count = std::min(NumSamples, 8u);
            for (uint32_t i = 0; i < count; ++i)
                samples[i] = WarpSample{CandList[i][0], CandList[i][1], CandList[i][2], CandList[i][3]};
            // A failed fit does not change the decoded mode; it is recorded in LocalValid instead.
            block.LocalValid = uint8_t(EstimateLocalWarp(block, samples, count, block.LocalWarpParams) ? 1 : 0);
        }
    }

    void TileDecoder::ReadCompoundType(BlockInfo& block, bool isCompound)
    {
        // These defaults are also what later blocks read as neighbour context when nothing is
        // coded here.
        block.comp_group_idx = 0;
        block.compound_idx = 1;
        if (block.skip_mode)
        {
            block.compound_type = CompoundAverage;
            return;
        }
        if (!isCompound)
        {
            // A wedge inter-intra block shares the type CompoundWedge but returns here, since
            // ReadInterIntra has already read its wedge index and fixed its sign.
            block.compound_type =
                block.interintra ? (block.wedge_interintra ? CompoundWedge : CompoundIntra) : CompoundAverage;
            return;
        }
        const uint32_t n = tables::Wedge_Bits[block.MiSize];
        if (sequence.enable_masked_compound)
        {
            uint32_t ctx = 0;
            if (AvailU)
            {
                if (!AboveSingle)
                    ctx += above->comp_group_idx;
                else if (AboveRefFrame[0] == RefAltref)
                    ctx += 3;
            }
            if (AvailL)
            {
                if (!LeftSingle)
                    ctx += left->comp_group_idx;
                else if (LeftRefFrame[0] == RefAltref)
                    ctx += 3;
            }
            // Two single neighbours using ALTREF add up to 6, which the cap brings down to the
            // last context, 5.
            block.comp_group_idx = uint8_t(Bool(cdf::CompGroupIdxCdf + std::min(5u, ctx) * 3));
        }
        if (block.comp_group_idx == 0)
        {
            if (sequence.enable_jnt_comp)
            {
                const int32_t fwd = std::abs(
                    RelativeDistance(sequence, header.OrderHints[block.RefFrame[0] & 7], header.OrderHint));
                const int32_t bck = std::abs(
                    RelativeDistance(sequence, header.OrderHints[block.RefFrame[1] & 7], header.OrderHint));
                // Equal distances to both references select contexts 3 to 5, unequal ones 0 to 2.
                // The neighbours add at most 1 each.
                uint32_t ctx = fwd == bck ? 3 : 0;
                if (AvailU)
                {
                    if (!AboveSingle)
                        ctx += above->compound_idx;
                    else if (AboveRefFrame[0] == RefAltref)
                        ++ctx;
                }
                if (AvailL)
                {
                    if (!LeftSingle)
                        ctx += left->compound_idx;
                    else if (LeftRefFrame[0] == RefAltref)
                        ++ctx;
                }
                block.compound_idx = uint8_t(Bool(cdf::CompoundIdxCdf + std::min(5u, ctx) * 3));
                block.compound_type = block.compound_idx ? CompoundAverage : CompoundDistance;
            }
            else
                block.compound_type = CompoundAverage;
        }
        else if (n == 0)
            block.compound_type = CompoundDiffwtd;
        else
            block.compound_type = uint8_t(Bool(cdf::CompoundTypeCdf + block.MiSize * 3u));
        if (block.compound_type == CompoundWedge)
        {
            block.wedge_index = uint8_t(Symbol(cdf::WedgeIndexCdf + block.MiSize * 17u, 16));
            // The sign and the mask type are plain bits without adaptive probabilities.
            block.wedge_sign = uint8_t(Literal(1));
        }
        else if (block.compound_type == CompoundDiffwtd)
            block.mask_type = uint8_t(Literal(1));
    }

    void TileDecoder::ReadInterpFilters(BlockInfo& block, bool isCompound)
    {
        if (header.interpolation_filter != SwitchableFilter)
        {
            block.interp_filter[0] = header.interpolation_filter;
            block.interp_filter[1] = header.interpolation_filter;
            return;
        }
        const bool large =
            std::min(tables::Num_4x4_Blocks_Wide[block.MiSize], tables::Num_4x4_Blocks_High[block.MiSize]) >= 2;
        const int32_t ref0 = block.RefFrame[0];
        const int32_t ref1 = block.RefFrame[1];
        const uint32_t gm0 = ref0 > 0 && ref0 <= 7 ? header.GmType[ref0] : GmIdentity;
        const uint32_t gm1 = ref1 > 0 && ref1 <= 7 ? header.GmType[ref1] : GmIdentity;
        // Blocks predicted by a warp do not use this filter, so none is coded for them. Large
        // global-motion blocks still read one when a reference's global motion is a plain
        // translation.
        bool needsFilter = true;
        if (block.skip_mode || block.motion_mode == MotionLocalWarp)
            needsFilter = false;
        else if (large && block.YMode == GlobalMv)
            needsFilter = gm0 == GmTranslation;
        else if (large && block.YMode == GlobalGlobalMv)
            needsFilter = gm0 == GmTranslation || gm1 == GmTranslation;
        const uint32_t directions = sequence.enable_dual_filter ? 2 : 1;
        for (uint32_t dir = 0; dir < directions; ++dir)
        {
            if (!needsFilter)
            {
                // 0 is stored rather than left unset, because later neighbours use this field as
                // context.
                block.interp_filter[dir] = 0;
                continue;
            }
            // Each direction and compound state has four contexts: one per filter type, and 3 for
            // no usable neighbour or two that disagree. Direction 1, single reference, left type 2
            // and no match above give (2 + 0) * 4 + 2 = 10.
            uint32_t ctx = ((dir & 1) * 2 + uint32_t(isCompound)) * 4;
            uint32_t leftType = 3;
            uint32_t aboveType = 3;
            // A neighbour's filter counts only if one of its references equals this block's first
            // reference.
            if (AvailL && (left->RefFrame[0] == ref0 || left->RefFrame[1] == ref0))
                leftType = left->interp_filter[dir];
            if (AvailU && (above->RefFrame[0] == ref0 || above->RefFrame[1] == ref0))
                aboveType = above->interp_filter[dir];
            if (leftType == aboveType)
                ctx += leftType;
            else if (leftType == 3)
                ctx += aboveType;
            else if (aboveType == 3)
                ctx += leftType;
            else
                ctx += 3;
            block.interp_filter[dir] = uint8_t(Symbol(cdf::InterpFilterCdf + ctx * 4, 3));
        }
        if (!sequence.enable_dual_filter)
            block.interp_filter[1] = block.interp_filter[0];
    }
}
