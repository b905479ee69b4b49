/*
 * Decodes the mode information of one VP9 block: segment id, skip flag, transform size, then intra
 * modes or reference frames. ReadIntraFrameModeInfo and ReadInterFrameModeInfo are the two entry
 * points; they call the other readers in bitstream order, so moving a call makes the later reads
 * decode the wrong bits. Most probabilities are picked by a context computed from the above and
 * left neighbours, whose pointers are null where there is none. Results go into the BlockInfo,
 * which serves later blocks as a neighbour in turn. When adapt is set, symbols read with the
 * frame's own probabilities are also counted in the tile.
 */
#include "vyr/video/vp9/BlockParsing.h"
#include "vyr/video/vp9/Tables.h"
#include "vyr/video/vp9/VP9Decoder.h"

#include "core/String.h"

#include <algorithm>

using namespace core::literals;

namespace vyr::video::vp9::modeinfo
{
    using namespace parsing;

    namespace
    {
        // With this txMode a block of 8x8 or more may code its own transform size. For other
        // values ReadTxSize derives the size without reading a bit.
        constexpr uint8_t TxModeSelect = 4;
        // With this referenceMode a bit per block tells compound from single prediction.
        constexpr uint8_t ReferenceModeSelect = 2;
        // With this referenceMode a block is compound without a bit being read, unless its segment
        // fixes the reference.
        constexpr uint8_t CompoundReference = 1;

        using BlockInfo = VP9Decoder::BlockInfo;

        // A neighbour's mode beside sub-block `sub` of it, for the key-frame
        // mode contexts: DC for a missing or inter neighbour.
        uint8_t NeighbourMode(const BlockInfo* neighbour, uint32_t sub) noexcept
        {
            // A refFrame[0] of 0 means intra and a positive one names a reference. An inter
            // neighbour's yMode holds an inter mode, which would be no valid index into the intra
            // tables.
            if (neighbour == nullptr || neighbour->refFrame[0] > 0)
                return 0;
            // Under 8x8 yMode is just the last sub-block's mode, so the sub-block that touches the
            // current one is looked up instead. Larger blocks do not fill subModes.
            return neighbour->blockSize >= Block8x8 ? neighbour->yMode : neighbour->subModes[sub];
        }

        // The modes of a block under 8x8, readMode(b) reading the one of
        // sub-block b. 4x4: every sub-block; 4x8: the left pair, then the
        // right; 8x4: the top pair, then the bottom. Each mode covers its
        // pair; the last one read is the block's.
        template <typename ReadMode>
        uint8_t ReadSubBlockModes(BlockInfo& info, ReadMode readMode)
        {
            // Size 0 is 4x4. A 4x8 block steps x by 1 and y by 2, so b is 0 then 1; an 8x4 block
            // steps the other way, so b is 0 then 2.
            const uint32_t stepX = info.blockSize == Block4x8 || info.blockSize == 0 ? 1 : 2;
            const uint32_t stepY = info.blockSize == Block8x4 || info.blockSize == 0 ? 1 : 2;
            uint8_t mode = 0;
            for (uint32_t y = 0; y < 2; y += stepY)
                for (uint32_t x = 0; x < 2; x += stepX)
                {
                    const uint32_t b = y * 2 + x;
                    mode = readMode(b);
                    // The mode is stored before the next read because ReadDefaultIntraMode takes
                    // its context from the sub-blocks already decoded. For 4x8, b = 1 also fills
                    // 3; for 8x4, b = 2 also fills 3.
                    info.subModes[b] = mode;
                    if (stepY == 2)
                        info.subModes[b + 2] = mode;
                    if (stepX == 2)
                        info.subModes[b + 1] = mode;
                }
            return mode;
        }

        // True for intra blocks as well, whose second slot is -1. Code that must tell the two
        // apart tests IsIntra first. The pointer must not be null.
        bool IsSingle(const BlockInfo* info) noexcept { return info->refFrame[1] <= 0; }
        bool IsIntra(const BlockInfo* info) noexcept { return info->refFrame[0] <= 0; }

        // Context 0 to 4 for the bit that chooses compound prediction. It rises as the neighbours
        // lean towards compound or towards the fixed reference.
        uint32_t CompModeContext(const VP9Decoder::FrameHeader& header, const BlockInfo* above,
                                 const BlockInfo* left) noexcept
        {
            const int32_t fixed = header.compFixedRef;
            if (above != nullptr && left != nullptr)
            {
                // Exclusive or: 1 when exactly one of the two uses the fixed reference, 0 when
                // both or neither do.
                if (IsSingle(above) && IsSingle(left))
                    return uint32_t((above->refFrame[0] == fixed) ^ (left->refFrame[0] == fixed));
                // Here left is compound. A single above gives 3 if it is intra or uses the fixed
                // reference, else 2; the next test mirrors this for left.
                if (IsSingle(above))
                    return 2 + uint32_t(above->refFrame[0] == fixed || IsIntra(above));
                if (IsSingle(left))
                    return 2 + uint32_t(left->refFrame[0] == fixed || IsIntra(left));
                return 4;
            }
            const BlockInfo* one = above != nullptr ? above : left;
            // With one neighbour, a compound one gives 3 and a single one 0 or 1. With none the
            // context is 1.
            if (one != nullptr)
                return IsSingle(one) ? uint32_t(one->refFrame[0] == fixed) : 3;
            return 1;
        }

        // Context 0 to 4 for the bit that picks compVarRef[0] or compVarRef[1]. Low values mean
        // the neighbours favour compVarRef[1], 2 is neutral and high values favour the other.
        uint32_t CompRefContext(const VP9Decoder::FrameHeader& header, const BlockInfo* above,
                                const BlockInfo* left) noexcept
        {
            // A compound block keeps its fixed reference in the slot given by the sign bias and
            // the variable one in the other slot. ReadRefFrames stores them by the same rule, and
            // the two must agree or the wrong slot is read here.
            const uint32_t fixIndex = header.refFrameSignBias[header.compFixedRef & 3] ? 1 : 0;
            const uint32_t varIndex = 1 - fixIndex;
            const int32_t var0 = header.compVarRef[0];
            const int32_t var1 = header.compVarRef[1];
            const int32_t fixed = header.compFixedRef;
            if (above != nullptr && left != nullptr)
            {
                if (IsIntra(above) && IsIntra(left))
                    return 2;
                // With one intra neighbour the inter one decides: 1 if its reference is var1, 3 if
                // not. A compound neighbour is judged by its variable reference.
                if (IsIntra(left))
                {
                    const int32_t r = IsSingle(above) ? above->refFrame[0] : above->refFrame[varIndex];
                    return 1 + 2 * uint32_t(r != var1);
                }
                if (IsIntra(above))
                {
                    const int32_t r = IsSingle(left) ? left->refFrame[0] : left->refFrame[varIndex];
                    return 1 + 2 * uint32_t(r != var1);
                }
                // From here both neighbours are inter. vrfa and vrfl are the reference of a single
                // block or the variable reference of a compound one.
                const int32_t vrfa = IsSingle(above) ? above->refFrame[0] : above->refFrame[varIndex];
                const int32_t vrfl = IsSingle(left) ? left->refFrame[0] : left->refFrame[varIndex];
                if (vrfa == vrfl && var1 == vrfa)
                    return 0;
                if (IsSingle(left) && IsSingle(above))
                {
                    // One neighbour uses the fixed reference and the other var0, so nothing points
                    // to var1 and the context is the highest.
                    if ((vrfa == fixed && vrfl == var0) || (vrfl == fixed && vrfa == var0))
                        return 4;
                    return vrfa == vrfl ? 3 : 1;
                }
                if (IsSingle(left) || IsSingle(above))
                {
                    // One neighbour is single and one compound. vrfc is the compound one's
                    // variable reference and rfs the single one's reference: if left is single,
                    // vrfc comes from above and rfs from left.
                    const int32_t vrfc = IsSingle(left) ? vrfa : vrfl;
                    const int32_t rfs = IsSingle(above) ? vrfa : vrfl;
                    if (vrfc == var1 && rfs != var1)
                        return 1;
                    if (rfs == var1 && vrfc != var1)
                        return 2;
                    return 4;
                }
                // Both are compound. The case where both use var1 has already returned 0, so equal
                // references here mean both use var0.
                return vrfa == vrfl ? 4 : 2;
            }
            const BlockInfo* one = above != nullptr ? above : left;
            if (one == nullptr || IsIntra(one))
                return 2;
            if (IsSingle(one))
                return 3 * uint32_t(one->refFrame[0] != var1);
            // A lone compound neighbour gives 0 or 4, a lone single one 0 or 3.
            return 4 * uint32_t(one->refFrame[varIndex] != var1);
        }

        // Whether either slot of the block names the frame. Slot order does not matter, so this
        // also suits compound blocks whose pair is swapped by the sign bias.
        bool Has(const BlockInfo* info, int32_t frame) noexcept
        {
            return info->refFrame[0] == frame || info->refFrame[1] == frame;
        }

        // Context 0 to 4 for the first single-reference bit, which tells LastFrame from the other
        // two. The more the neighbours use LastFrame, the higher it is; 2 is the neutral value for
        // missing or intra neighbours.
        uint32_t SingleRefP1Context(const BlockInfo* above, const BlockInfo* left) noexcept
        {
            constexpr int32_t Last = LastFrame;
            if (above != nullptr && left != nullptr)
            {
                if (IsIntra(above) && IsIntra(left))
                    return 2;
                // With one intra neighbour, a single inter one gives the extremes 0 or 4, while a
                // compound one gives the milder 1 or 2.
                if (IsIntra(left))
                    return IsSingle(above) ? 4 * uint32_t(above->refFrame[0] == Last) : 1 + uint32_t(Has(above, Last));
                if (IsIntra(above))
                    return IsSingle(left) ? 4 * uint32_t(left->refFrame[0] == Last) : 1 + uint32_t(Has(left, Last));
                // Each single neighbour adds 2 if it uses LastFrame, so the result is 0, 2 or 4.
                if (IsSingle(above) && IsSingle(left))
                    return 2 * uint32_t(above->refFrame[0] == Last) + 2 * uint32_t(left->refFrame[0] == Last);
                if (!IsSingle(above) && !IsSingle(left))
                    return 1 + uint32_t(Has(above, Last) || Has(left, Last));
                // One single and one compound neighbour. The single one weighs more: it gives 3 or
                // 4 if it uses LastFrame and 0 or 1 if not, the compound one deciding within the
                // pair.
                const int32_t rfs = IsSingle(above) ? above->refFrame[0] : left->refFrame[0];
                const BlockInfo* compound = IsSingle(above) ? left : above;
                if (rfs == Last)
                    return 3 + uint32_t(Has(compound, Last));
                return uint32_t(Has(compound, Last));
            }
            const BlockInfo* one = above != nullptr ? above : left;
            if (one == nullptr || IsIntra(one))
                return 2;
            return IsSingle(one) ? 4 * uint32_t(one->refFrame[0] == Last) : 1 + uint32_t(Has(one, Last));
        }

        // Context 0 to 4 for the second single-reference bit, which chooses between GoldenFrame
        // and AltrefFrame. A neighbour on LastFrame says little about that choice, so it tends to
        // give a middle value or leave the decision to the other one.
        uint32_t SingleRefP2Context(const BlockInfo* above, const BlockInfo* left) noexcept
        {
            constexpr int32_t Last = LastFrame;
            constexpr int32_t Golden = GoldenFrame;
            constexpr int32_t Altref = AltrefFrame;
            if (above != nullptr && left != nullptr)
            {
                if (IsIntra(above) && IsIntra(left))
                    return 2;
                if (IsIntra(left) || IsIntra(above))
                {
                    const BlockInfo* inter = IsIntra(left) ? above : left;
                    if (IsSingle(inter))
                    {
                        if (inter->refFrame[0] == Last)
                            return 3;
                        return 4 * uint32_t(inter->refFrame[0] == Golden);
                    }
                    return 1 + 2 * uint32_t(Has(inter, Golden));
                }
                if (IsSingle(above) && IsSingle(left))
                {
                    const int32_t a = above->refFrame[0];
                    const int32_t l = left->refFrame[0];
                    if (a == Last && l == Last)
                        return 3;
                    // One neighbour on LastFrame leaves the decision to the other: above Last with
                    // left Golden gives 4, with left Altref 0.
                    if (a == Last)
                        return 4 * uint32_t(l == Golden);
                    if (l == Last)
                        return 4 * uint32_t(a == Golden);
                    return 2 * uint32_t(a == Golden) + 2 * uint32_t(l == Golden);
                }
                if (!IsSingle(above) && !IsSingle(left))
                {
                    // The pairs are compared slot by slot. This works because ReadRefFrames places
                    // the fixed reference of a frame's compound blocks in the same slot
                    // throughout.
                    if (above->refFrame[0] == left->refFrame[0] && above->refFrame[1] == left->refFrame[1])
                        return 3 * uint32_t(Has(above, Golden));
                    return 2;
                }
                // One single and one compound neighbour: a single Golden gives 3 or 4, Altref 0 or
                // 1, and Last 1 or 3, the higher value when the compound pair holds Golden.
                const int32_t rfs = IsSingle(above) ? above->refFrame[0] : left->refFrame[0];
                const BlockInfo* compound = IsSingle(above) ? left : above;
                if (rfs == Golden)
                    return 3 + uint32_t(Has(compound, Golden));
                if (rfs == Altref)
                    return uint32_t(Has(compound, Golden));
                return 1 + 2 * uint32_t(Has(compound, Golden));
            }
            const BlockInfo* one = above != nullptr ? above : left;
            if (one == nullptr || IsIntra(one) || (one->refFrame[0] == Last && IsSingle(one)))
                return 2;
            if (IsSingle(one))
                return 4 * uint32_t(one->refFrame[0] == Golden);
            return 3 * uint32_t(Has(one, Golden));
        }
    }
}

namespace vyr::video::vp9
{
    // Writes the id into the current segment map for the cells under the visible part of the
    // block, so a block that overhangs the frame does not spill into the next row. Without a map,
    // or with one smaller than the miRows by miCols grid, it does nothing.
    void VP9Decoder::FrameJob::SetSegmentId(const BlockPosition& position, uint8_t id) noexcept
    {
        using namespace parsing;
        using namespace modeinfo;
        if (segmentIds.IsNull())
            return;
        core::Array<uint8_t>& map = segmentIds->bytes;
        if (map.Count() < uint64_t(miRows) * miCols)
            return;
        for (uint32_t r = 0; r < position.visibleHeight; ++r)
        {
            uint8_t* row = map.Data() + uint64_t(position.miRow + r) * miCols + position.miCol;
            for (uint32_t c = 0; c < position.visibleWidth; ++c)
                row[c] = id;
        }
    }

    // Returns 1 without reading or counting when the segment forces skip. Otherwise the context is
    // the number of neighbours that skip, 0 to 2, with a missing neighbour counting as not
    // skipping.
    uint8_t VP9Decoder::FrameJob::ReadSkip(Tile& tile, const BlockPosition& position, uint8_t segmentId)
    {
        using namespace parsing;
        using namespace modeinfo;
        if (SegmentFeatureActive(header.segmentation, segmentId, FeatureSkip))
            return 1;
        uint32_t ctx = 0;
        if (position.above != nullptr)
            ctx += position.above->skip;
        if (position.left != nullptr)
            ctx += position.left->skip;
        // Keeps the index inside the three contexts whatever the neighbours have stored.
        ctx = std::min(ctx, 2u);
        const uint32_t bit = tile.reader.ReadBool(probabilities.skipProb[ctx]);
        if (adapt)
            ++tile.counts.skip[ctx][bit];
        return uint8_t(bit);
    }

    // Returns the transform size as a step number, from 0 for the smallest up to the largest that
    // fits the block. allowSelect is false for blocks that must not code a size even if the frame
    // lets blocks choose.
    uint8_t VP9Decoder::FrameJob::ReadTxSize(Tile& tile, const BlockPosition& position, uint8_t blockSize,
                                             bool allowSelect)
    {
        using namespace parsing;
        using namespace modeinfo;
        const uint32_t maxTx = tables::MaxTxSizeLookup[blockSize];
        // Nothing is read here: the size is the smaller of what the block holds and what the
        // frame's mode permits. The inner min bounds the table index.
        if (!allowSelect || header.txMode != TxModeSelect || blockSize < Block8x8)
            return uint8_t(std::min<uint32_t>(maxTx, tables::TxModeToBiggestTxSize[std::min<uint32_t>(header.txMode, 4)]));
        const BlockInfo* above = position.above;
        const BlockInfo* left = position.left;
        // A skipped neighbour's size carries no information, so it counts as the maximum, as does
        // a missing one until the lines below replace it.
        uint32_t aboveTx = above != nullptr && !above->skip ? above->txSize : maxTx;
        uint32_t leftTx = left != nullptr && !left->skip ? left->txSize : maxTx;
        // A missing neighbour copies the other one, so the present one decides alone. If both are
        // missing, both stay at maxTx and the context becomes 1.
        if (left == nullptr)
            leftTx = aboveTx;
        if (above == nullptr)
            aboveTx = leftTx;
        // Tests whether the neighbours' average is over half the maximum. With maxTx 3, sizes 1
        // and 1 sum to 2 and give 0; size 2 with the other neighbour missing sums to 4 and gives
        // 1.
        const uint32_t ctx = aboveTx + leftTx > maxTx ? 1 : 0;
        const uint8_t* p = maxTx == 1 ? probabilities.txProbs8x8[ctx]
                           : maxTx == 2 ? probabilities.txProbs16x16[ctx]
                                        : probabilities.txProbs32x32[ctx];
        // The size is coded in unary: a 1 bit moves up a step, and a 0 bit or reaching maxTx ends
        // it. With maxTx 3 the bits 1, 0 give size 1, while 1, 1, 1 give 3 with no closing 0.
        uint32_t size = 0;
        while (size < maxTx && tile.reader.ReadBool(p[size]))
            ++size;
        if (adapt)
        {
            if (maxTx == 1)
                ++tile.counts.tx8x8[ctx][size];
            else if (maxTx == 2)
                ++tile.counts.tx16x16[ctx][size];
            else
                ++tile.counts.tx32x32[ctx][size];
        }
        return uint8_t(size);
    }

    // Reads the intra mode of sub-block b on an intra frame, using the modes above and to the left
    // as context. The probabilities are fixed tables, so nothing is counted. Blocks of 8x8 and
    // more pass b = 0.
    uint8_t VP9Decoder::FrameJob::ReadDefaultIntraMode(Tile& tile, const BlockPosition& position, const BlockInfo& info,
                                                       uint32_t b)
    {
        using namespace parsing;
        using namespace modeinfo;
        // The lower sub-blocks look up inside the block, the upper ones at the bottom row of the
        // neighbour above; left works the same way. For b = 1, above is the neighbour's sub-block
        // 3 and left is this block's sub-block 0.
        const uint8_t above = b >= 2 ? info.subModes[b - 2] : NeighbourMode(position.above, b + 2);
        const uint8_t left = (b & 1) != 0 ? info.subModes[b - 1] : NeighbourMode(position.left, b + 1);
        return uint8_t(tile.reader.ReadTree(tables::IntraModeTree, tables::KfYModeProbs[above % 10][left % 10]));
    }

    // Reads a block of a frame that has no inter blocks. Segment id comes first because ReadSkip
    // depends on it, and the luma mode precedes the chroma mode because it selects the chroma
    // probabilities.
    void VP9Decoder::FrameJob::ReadIntraFrameModeInfo(Tile& tile, const BlockPosition& position, BlockInfo& info)
    {
        using namespace parsing;
        using namespace modeinfo;
        const SegmentationParams& segmentation = header.segmentation;
        // Without a map update the block belongs to segment 0 and no id is read.
        info.segmentId = 0;
        if (segmentation.enabled && segmentation.updateMap)
        {
            info.segmentId = uint8_t(tile.reader.ReadTree(tables::SegmentTree, segmentation.treeProbs));
            SetSegmentId(position, info.segmentId);
        }
        info.skip = ReadSkip(tile, position, info.segmentId);
        info.txSize = ReadTxSize(tile, position, info.blockSize, true);
        // The pair 0 and -1 marks the block as intra and not compound for IsIntra and IsSingle
        // when later blocks look at it.
        info.refFrame[0] = 0;
        info.refFrame[1] = -1;
        if (info.blockSize >= Block8x8)
            info.yMode = ReadDefaultIntraMode(tile, position, info, 0);
        else
            info.yMode = ReadSubBlockModes(
                info, [&](uint32_t b) { return ReadDefaultIntraMode(tile, position, info, b); });
        info.uvMode = uint8_t(tile.reader.ReadTree(tables::IntraModeTree, tables::KfUvModeProbs[info.yMode % 10]));
    }

    // Returns the block's segment id on a frame that may hold inter blocks. The id is predicted
    // from the previous frame's map, confirmed by a flag, or read outright, depending on the
    // segmentation header.
    uint8_t VP9Decoder::FrameJob::ReadInterSegmentId(Tile& tile, const BlockPosition& position, BlockInfo& info)
    {
        using namespace parsing;
        using namespace modeinfo;
        const SegmentationParams& segmentation = header.segmentation;
        if (!segmentation.enabled)
            return 0;
        // The smallest id of the previous map under the block; a map of
        // another frame size is no prediction.
        uint8_t predicted = 0;
        if (!previousSegmentIds.IsNull() && previousSegmentIds->bytes.Count() == uint64_t(miRows) * miCols)
        {
            // Starts above the valid ids 0 to 7 so that the first cell replaces it. If no cell is
            // visible, 8 & 7 gives 0.
            predicted = 8;
            for (uint32_t r = 0; r < position.visibleHeight; ++r)
            {
                const uint8_t* row =
                    previousSegmentIds->bytes.Data() + uint64_t(position.miRow + r) * miCols + position.miCol;
                for (uint32_t c = 0; c < position.visibleWidth; ++c)
                    predicted = std::min(predicted, row[c]);
            }
            predicted &= 7;
        }
        // With the map not updated the prediction is the id, and no bits are read.
        if (!segmentation.updateMap)
            return predicted;
        if (segmentation.temporalUpdate)
        {
            // The context counts the neighbours whose own id was predicted, 0 to 2. The flag read
            // below is stored in info so that later blocks can count this one.
            uint32_t ctx = 0;
            if (position.above != nullptr)
                ctx += position.above->segmentIdPredicted;
            if (position.left != nullptr)
                ctx += position.left->segmentIdPredicted;
            info.segmentIdPredicted = uint8_t(tile.reader.ReadBool(segmentation.predProbs[std::min(ctx, 2u)]));
            if (info.segmentIdPredicted)
            {
                // The predicted id is written too, since the current map needs a value here even
                // when no id was coded.
                SetSegmentId(position, predicted);
                return predicted;
            }
        }
        const uint8_t id = uint8_t(tile.reader.ReadTree(tables::SegmentTree, segmentation.treeProbs));
        SetSegmentId(position, id);
        return id;
    }

    // Reads an intra block inside an inter frame. Unlike ReadDefaultIntraMode it uses the frame's
    // adaptive probabilities, chosen by block size rather than by neighbouring modes, and so it
    // counts what it reads.
    void VP9Decoder::FrameJob::ReadIntraBlockModeInfo(Tile& tile, BlockInfo& info)
    {
        using namespace parsing;
        using namespace modeinfo;
        if (info.blockSize >= Block8x8)
        {
            const uint32_t group = tables::SizeGroupLookup[info.blockSize];
            info.yMode = uint8_t(tile.reader.ReadTree(tables::IntraModeTree, probabilities.yModeProbs[group]));
            if (adapt)
                ++tile.counts.yMode[group][info.yMode];
        }
        else
            info.yMode = ReadSubBlockModes(info, [&](uint32_t) {
                // Sub-blocks share size group 0, and a mode that covers two of them is counted
                // once, as it is read once.
                const uint8_t mode = uint8_t(tile.reader.ReadTree(tables::IntraModeTree, probabilities.yModeProbs[0]));
                if (adapt)
                    ++tile.counts.yMode[0][mode];
                return mode;
            });
        // For a block under 8x8, yMode is the mode of its last sub-block, and that one selects the
        // chroma probabilities.
        info.uvMode = uint8_t(tile.reader.ReadTree(tables::IntraModeTree, probabilities.uvModeProbs[info.yMode]));
        if (adapt)
            ++tile.counts.uvMode[info.yMode][info.uvMode];
        // The value 3 stands for no filter. ReadInterBlockModeInfo gives a missing neighbour the
        // same value, so intra and missing neighbours act alike in the filter context.
        info.interpFilter = 3;
        info.refFrame[0] = 0;
        info.refFrame[1] = -1;
    }

    // Fills refFrame for an inter block from the segment, or from one to three bits. A single
    // reference leaves slot 1 at -1. Throws if a chosen reference has dimensions the frame cannot
    // use.
    void VP9Decoder::FrameJob::ReadRefFrames(Tile& tile, const BlockPosition& position, BlockInfo& info)
    {
        using namespace parsing;
        using namespace modeinfo;
        const SegmentationParams& segmentation = header.segmentation;
        if (SegmentFeatureActive(segmentation, info.segmentId, FeatureReferenceFrame))
        {
            // The segment dictates the reference, so the block is single and no bits are read. The
            // masks keep both the segment index and the frame number in range.
            info.refFrame[0] = int8_t(segmentation.featureData[info.segmentId & 7][FeatureReferenceFrame] & 3);
            info.refFrame[1] = -1;
        }
        else
        {
            const BlockInfo* above = position.above;
            const BlockInfo* left = position.left;
            bool compound = header.referenceMode == CompoundReference;
            if (header.referenceMode == ReferenceModeSelect)
            {
                const uint32_t ctx = CompModeContext(header, above, left);
                const uint32_t bit = tile.reader.ReadBool(probabilities.compModeProb[ctx]);
                if (adapt)
                    ++tile.counts.compInter[ctx][bit];
                compound = bit != 0;
            }
            if (compound)
            {
                const uint32_t fixIndex = header.refFrameSignBias[header.compFixedRef & 3] ? 1 : 0;
                const uint32_t ctx = CompRefContext(header, above, left);
                const uint32_t bit = tile.reader.ReadBool(probabilities.compRefProb[ctx]);
                if (adapt)
                    ++tile.counts.compRef[ctx][bit];
                // The slot follows the sign bias and not the order of reading. With the bias of
                // the fixed reference set, it goes to slot 1 and the variable one to slot 0.
                info.refFrame[fixIndex] = int8_t(header.compFixedRef);
                info.refFrame[1 - fixIndex] = int8_t(header.compVarRef[bit]);
            }
            else
            {
                const uint32_t ctx1 = SingleRefP1Context(above, left);
                const uint32_t bit0 = tile.reader.ReadBool(probabilities.singleRefProb[ctx1][0]);
                if (adapt)
                    ++tile.counts.singleRef[ctx1][0][bit0];
                // A first bit of 0 means LastFrame and ends the choice. The second bit exists in
                // the stream only after a 1.
                int8_t reference = int8_t(LastFrame);
                if (bit0)
                {
                    const uint32_t ctx2 = SingleRefP2Context(above, left);
                    const uint32_t bit1 = tile.reader.ReadBool(probabilities.singleRefProb[ctx2][1]);
                    if (adapt)
                        ++tile.counts.singleRef[ctx2][1][bit1];
                    reference = int8_t(bit1 ? AltrefFrame : GoldenFrame);
                }
                info.refFrame[0] = reference;
                info.refFrame[1] = -1;
            }
        }
        // Checked here, before the caller goes on to the motion vectors. Slots holding 0 or -1
        // name no reference and are passed over, which also keeps the index reference - 1 from
        // going below zero.
        for (uint32_t i = 0; i < 2; ++i)
        {
            const int32_t reference = info.refFrame[i];
            if (reference > 0 && !refScales[reference - 1].valid)
                throw BadFormat("reference frame has invalid dimensions"_sv);
        }
    }

    // Reads a block of a frame that may mix intra and inter blocks. After the shared fields it
    // hands over to the intra reader, or to ReadRefFrames followed by ReadInterBlockModeInfo.
    void VP9Decoder::FrameJob::ReadInterFrameModeInfo(Tile& tile, const BlockPosition& position, BlockInfo& info)
    {
        using namespace parsing;
        using namespace modeinfo;
        const SegmentationParams& segmentation = header.segmentation;
        info.segmentId = ReadInterSegmentId(tile, position, info);
        info.skip = ReadSkip(tile, position, info.segmentId);
        bool isInter;
        // A segment with a fixed reference also settles this question: reference 0 means intra,
        // others inter, and no bit is read.
        if (SegmentFeatureActive(segmentation, info.segmentId, FeatureReferenceFrame))
            isInter = segmentation.featureData[info.segmentId & 7][FeatureReferenceFrame] != 0;
        else
        {
            const BlockInfo* above = position.above;
            const BlockInfo* left = position.left;
            // Context: 3 if both neighbours are intra, 1 if one of two is, 2 if the sole neighbour
            // is intra, and 0 otherwise, including when there is none.
            uint32_t ctx = 0;
            if (above != nullptr && left != nullptr)
            {
                const bool aboveIntra = IsIntra(above);
                const bool leftIntra = IsIntra(left);
                ctx = aboveIntra && leftIntra ? 3 : (aboveIntra || leftIntra ? 1 : 0);
            }
            else if (above != nullptr || left != nullptr)
                ctx = 2 * uint32_t(IsIntra(above != nullptr ? above : left));
            const uint32_t bit = tile.reader.ReadBool(probabilities.isInterProb[ctx]);
            if (adapt)
                ++tile.counts.isInter[ctx][bit];
            isInter = bit != 0;
        }
        // A skipped inter block codes no size and takes the largest one permitted. A skipped intra
        // block still codes its size, so testing skip alone would lose step with the stream.
        info.txSize = ReadTxSize(tile, position, info.blockSize, !(info.skip && isInter));
        if (isInter)
        {
            // The references must be known first, because the vector search looks for neighbours
            // that use the same ones.
            ReadRefFrames(tile, position, info);
            ReadInterBlockModeInfo(tile, position, info);
        }
        else
            ReadIntraBlockModeInfo(tile, info);
    }
}
