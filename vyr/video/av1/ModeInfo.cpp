// Block mode info: segment ids, skip and skip mode, CDEF indices, the
// quantiser and loop-filter deltas, the intra/inter choice and the intra
// modes with their angle deltas, chroma-from-luma alphas and filter intra.

#include "vyr/video/av1/TileDecoder.h"

#include "vyr/video/av1/Tables.h"

#include <algorithm>

namespace vyr::video::av1
{
    namespace mode_detail
    {
        // These three are column numbers into header.FeatureData and arguments to
        // SegmentFeatureActive, so they must match the feature numbering of the bitstream.
        constexpr uint32_t SegLevelRefFrame = 5;
        constexpr uint32_t SegLevelSkip = 6;
        constexpr uint32_t SegLevelGlobalMv = 7;
        // Only the 14-symbol chroma table can yield 13. The 13-symbol one used when
        // chroma-from-luma is not allowed ends at 12.
        constexpr uint32_t UvCflPred = 13;

        // Turns a non-negative code back into a value near ref. Odd codes step above ref and even
        // codes below it, until the nearer end of 0..max-1 is used up. With max 8 and ref 2, codes
        // 0 to 5 give 2, 3, 1, 4, 0, 5.
        int32_t NegDeinterleave(int32_t diff, int32_t ref, int32_t max) noexcept
        {
            if (!ref)
                return diff;
            // With ref at the top there is nothing above it, so codes count straight down: max 8
            // and ref 7 turn 0, 1, 2 into 7, 6, 5.
            if (ref >= max - 1)
                return max - diff - 1;
            if (2 * ref < max)
            {
                if (diff <= 2 * ref)
                {
                    if (diff & 1)
                        return ref + ((diff + 1) >> 1);
                    return ref - (diff >> 1);
                }
                return diff;
            }
            // In the upper half the top end runs out first. With max 8 and ref 5, codes 1 to 4
            // give 6, 4, 7, 3, and the remaining 5, 6, 7 count down through 2, 1, 0.
            if (diff <= 2 * (max - ref - 1))
            {
                if (diff & 1)
                    return ref + ((diff + 1) >> 1);
                return ref - (diff >> 1);
            }
            return max - (diff + 1);
        }

        // Callers index the angle tables with mode - 1, so this range also keeps that index within
        // 0..7.
        bool IsDirectionalMode(uint32_t mode) noexcept { return mode >= 1 && mode <= 8; }
    }

    using namespace mode_detail;

    // The calls follow the order of the bitstream. Moving one that reads a symbol would
    // desynchronise the rest of the tile.
    void TileDecoder::IntraFrameModeInfo(BlockInfo& block)
    {
        // ReadSegmentId reads no symbol for a skipped block, so the flag has to be 0 before an id
        // that is coded ahead of skip.
        block.skip = 0;
        if (header.SegIdPreSkip)
        {
            if (header.segmentation_enabled)
                ReadSegmentId(block);
            else
                block.segment_id = 0;
        }
        Lossless = header.LosslessArray[block.segment_id] != 0;
        block.skip_mode = 0;
        ReadSkip(block);
        // Here the id comes after skip, so a skipped block inherits the predicted id. Lossless is
        // then derived again, because it depends on the final id.
        if (!header.SegIdPreSkip)
        {
            if (header.segmentation_enabled)
                ReadSegmentId(block);
            else
                block.segment_id = 0;
            Lossless = header.LosslessArray[block.segment_id] != 0;
        }
        ReadCdef(block);
        ReadDeltaQIndex(block);
        ReadDeltaLF(block);
        // Both delta readers test this flag, so once a block has passed this point, later blocks
        // read no deltas until it is set again.
        ReadDeltas = false;
        block.RefFrame[0] = 0;
        block.RefFrame[1] = -1;
        block.use_intrabc = header.allow_intrabc ? uint8_t(Bool(cdf::IntrabcCdf)) : 0;
        if (block.use_intrabc)
        {
            // Intra block copy is handled as an inter block whose RefFrame[0] stays 0. The mode
            // fields still need values, since later blocks choose their luma mode table from the
            // YMode of their neighbours.
            block.is_inter = 1;
            block.YMode = 0;
            block.UVMode = 0;
            block.motion_mode = 0;
            block.compound_type = 2;
            block.PaletteSizeY = 0;
            block.PaletteSizeUV = 0;
            block.interp_filter[0] = 3;
            block.interp_filter[1] = 3;
            // The AV1 block vector is coded against a predictor from this stack, so the stack has
            // to be built before AssignMv.
            FindMvStack(block, false);
            AssignMv(block, false);
        }
        else
        {
            block.is_inter = 0;
            IntraBlockModeInfo(block, true);
        }
    }

    void TileDecoder::ReadSegmentId(BlockInfo& block)
    {
        const int32_t row = block.MiRow;
        const int32_t col = block.MiCol;
        // -1 marks an unavailable neighbour and keeps it distinct from the valid id 0.
        int32_t prevUL = -1;
        int32_t prevU = -1;
        int32_t prevL = -1;
        if (AvailU && AvailL)
            if (const BlockInfo* corner = GridAt(row - 1, col - 1))
                prevUL = corner->segment_id;
        if (AvailU)
            prevU = above->segment_id;
        if (AvailL)
            prevL = left->segment_id;
        int32_t pred;
        // With both neighbours present, above wins if it equals the corner, otherwise left does.
        // Corner 2, above 2, left 5 predicts 2; corner 5, above 2, left 5 predicts 5.
        if (prevU == -1)
            pred = prevL == -1 ? 0 : prevL;
        else if (prevL == -1)
            pred = prevU;
        else
            pred = prevUL == prevU ? prevU : prevL;
        // A skipped block carries no id of its own and takes the prediction.
        if (block.skip)
        {
            block.segment_id = uint8_t(pred);
            return;
        }
        uint32_t ctx;
        // The context grows with agreement: 2 when all three ids match, 1 when some pair does,
        // otherwise 0. A non-negative corner implies that above and left were read too.
        if (prevUL < 0)
            ctx = 0;
        else if (prevUL == prevU && prevUL == prevL)
            ctx = 2;
        else if (prevUL == prevU || prevUL == prevL || prevU == prevL)
            ctx = 1;
        else
            ctx = 0;
        const int32_t v = int32_t(Symbol(cdf::SegmentIdCdf + ctx * 9, 8));
        const int32_t last = int32_t(header.LastActiveSegId);
        // The symbol can reach 7 whatever the last active segment is, hence the clamp. With last 3
        // and pred 1, v = 6 passes through NegDeinterleave as 6 and is held to 3.
        block.segment_id = uint8_t(std::clamp(NegDeinterleave(v, pred, last + 1), 0, last));
    }

    // InterFrameModeInfo calls this before skip is read and, when SegIdPreSkip is clear, again
    // afterwards. Only one of the two calls may read an id from the stream.
    void TileDecoder::InterSegmentId(BlockInfo& block, bool preSkip)
    {
        if (!header.segmentation_enabled)
        {
            block.segment_id = 0;
            return;
        }
        const int32_t row = block.MiRow;
        const int32_t col = block.MiCol;
        const int32_t bw4 = tables::Num_4x4_Blocks_Wide[block.MiSize];
        const int32_t bh4 = tables::Num_4x4_Blocks_High[block.MiSize];
        const int32_t miCols = int32_t(header.MiCols);
        // The block may hang over the frame edge while the previous map covers just the frame, so
        // the scan is clipped on both axes.
        const int32_t xMis = std::min(miCols - col, bw4);
        const int32_t yMis = std::min(int32_t(header.MiRows) - row, bh4);
        // 7 is the highest segment id, so it is a neutral start for the minimum. A block covering
        // old ids 3, 1 and 4 is predicted as 1.
        uint32_t predicted = 7;
        if (frame.PrevSegmentIds)
            for (int32_t y = 0; y < yMis; ++y)
                for (int32_t x = 0; x < xMis; ++x)
                    predicted = std::min<uint32_t>(predicted, frame.PrevSegmentIds[int64_t(row + y) * miCols + col + x]);
        else
            predicted = 0;
        if (!header.segmentation_update_map)
        {
            block.segment_id = uint8_t(predicted);
            return;
        }
        // The id follows skip in this frame, so 0 stands in until the second call. The feature
        // tests made for skip mode in between therefore see segment 0.
        if (preSkip && !header.SegIdPreSkip)
        {
            block.segment_id = 0;
            return;
        }
        // The flag arrays are indexed relative to the tile's origin, not the frame's.
        uint8_t* aboveFlags = aboveSegPredContext.Data() + (col - tile.MiColStart);
        uint8_t* leftFlags = leftSegPredContext.Data() + (row - tile.MiRowStart);
        // No prediction flag is coded for a skipped block, so zeros are recorded for its
        // neighbours. ReadSegmentId then sees skip set and takes the spatial prediction.
        if (!preSkip && block.skip)
        {
            std::fill(aboveFlags, aboveFlags + bw4, uint8_t(0));
            std::fill(leftFlags, leftFlags + bh4, uint8_t(0));
            ReadSegmentId(block);
            return;
        }
        if (header.segmentation_temporal_update)
        {
            const uint32_t ctx = uint32_t(aboveFlags[0]) + leftFlags[0];
            const uint8_t flag = uint8_t(Bool(cdf::SegmentIdPredictedCdf + ctx * 3));
            if (flag)
                block.segment_id = uint8_t(predicted);
            else
                ReadSegmentId(block);
            // The flag is stored over the full, unclipped block size, so the arrays need room for
            // a block that overhangs the frame edge.
            std::fill(aboveFlags, aboveFlags + bw4, flag);
            std::fill(leftFlags, leftFlags + bh4, flag);
        }
        else
            ReadSegmentId(block);
    }

    void TileDecoder::ReadSkip(BlockInfo& block)
    {
        // The feature can settle skip only if the segment id is already known, which is what
        // SegIdPreSkip states. No symbol is read then.
        if (header.SegIdPreSkip && SegmentFeatureActive(block, SegLevelSkip))
        {
            block.skip = 1;
            return;
        }
        // Counts the skipped neighbours, 0 to 2, and picks one of three tables of 3 entries each.
        const uint32_t ctx = (AvailU ? above->skip : 0) + (AvailL ? left->skip : 0);
        block.skip = uint8_t(Bool(cdf::SkipCdf + ctx * 3));
    }

    void TileDecoder::InterFrameModeInfo(BlockInfo& block)
    {
        block.use_intrabc = 0;
        // An unavailable neighbour is recorded as intra with a single reference. The <= 0 tests
        // below also count a second reference of 0 as single.
        LeftRefFrame[0] = AvailL ? left->RefFrame[0] : 0;
        AboveRefFrame[0] = AvailU ? above->RefFrame[0] : 0;
        LeftRefFrame[1] = AvailL ? left->RefFrame[1] : -1;
        AboveRefFrame[1] = AvailU ? above->RefFrame[1] : -1;
        LeftIntra = LeftRefFrame[0] <= 0;
        AboveIntra = AboveRefFrame[0] <= 0;
        LeftSingle = LeftRefFrame[1] <= 0;
        AboveSingle = AboveRefFrame[1] <= 0;
        block.skip = 0;
        InterSegmentId(block, true);

        const uint32_t bw = 4u * tables::Num_4x4_Blocks_Wide[block.MiSize];
        const uint32_t bh = 4u * tables::Num_4x4_Blocks_High[block.MiSize];
        // If any of these holds, the stream has no skip_mode flag. Both sides must be at least 8
        // samples.
        if (SegmentFeatureActive(block, SegLevelSkip) || SegmentFeatureActive(block, SegLevelRefFrame) ||
            SegmentFeatureActive(block, SegLevelGlobalMv) || !header.skip_mode_present || bw < 8 || bh < 8)
            block.skip_mode = 0;
        else
        {
            const uint32_t ctx = (AvailU ? above->skip_mode : 0) + (AvailL ? left->skip_mode : 0);
            block.skip_mode = uint8_t(Bool(cdf::SkipModeCdf + ctx * 3));
        }
        // Skip mode implies skip, so the separate flag is read only without it.
        if (block.skip_mode)
            block.skip = 1;
        else
            ReadSkip(block);
        // This second pass needs the final skip value, and Lossless below needs the final id.
        if (!header.SegIdPreSkip)
            InterSegmentId(block, false);
        Lossless = header.LosslessArray[block.segment_id] != 0;
        ReadCdef(block);
        ReadDeltaQIndex(block);
        ReadDeltaLF(block);
        ReadDeltas = false;

        // The choice is coded only when nothing earlier settles it: skip mode first, then the
        // reference feature, where value 0 means intra, then the global motion feature.
        if (block.skip_mode)
            block.is_inter = 1;
        else if (SegmentFeatureActive(block, SegLevelRefFrame))
            block.is_inter = header.FeatureData[block.segment_id][SegLevelRefFrame] != 0;
        else if (SegmentFeatureActive(block, SegLevelGlobalMv))
            block.is_inter = 1;
        else
        {
            // With two neighbours the context is 3 if both are intra, 1 if one is and 0 if neither
            // is. With a single neighbour it is 2 if that one is intra, otherwise 0.
            uint32_t ctx = 0;
            if (AvailU && AvailL)
                ctx = (LeftIntra && AboveIntra) ? 3 : uint32_t(LeftIntra || AboveIntra);
            else if (AvailU || AvailL)
                ctx = 2 * uint32_t(AvailU ? AboveIntra : LeftIntra);
            block.is_inter = uint8_t(Bool(cdf::IsInterCdf + ctx * 3));
        }
        if (block.is_inter)
            InterBlockModeInfo(block);
        else
        {
            block.RefFrame[0] = 0;
            block.RefFrame[1] = -1;
            IntraBlockModeInfo(block, false);
        }
    }

    void TileDecoder::ReadCdef(BlockInfo& block)
    {
        if (block.skip || header.CodedLossless || !sequence.enable_cdef || header.allow_intrabc)
            return;
        // Positions are in 4x4 units, so shifting by 4 selects the 64x64 cell.
        const int64_t r = block.MiRow >> 4;
        const int64_t c = block.MiCol >> 4;
        uint8_t& index = frame.cdefIndex[r * frame.cdefIndexStride + c];
        // 255 means no index has been read for this cell yet. The first block that gets this far
        // reads it and the others share it, so cells must hold 255 before their first block.
        if (index != 255)
            return;
        index = uint8_t(Literal(header.cdef_bits));
        // A block larger than 64 fills every cell it covers: 128x128 is 32 units wide and high,
        // giving 2 by 2 cells. Smaller blocks are raised to one cell.
        const int64_t w64 = std::max(1, tables::Num_4x4_Blocks_Wide[block.MiSize] >> 4);
        const int64_t h64 = std::max(1, tables::Num_4x4_Blocks_High[block.MiSize] >> 4);
        for (int64_t i = 0; i < h64; ++i)
            for (int64_t j = 0; j < w64; ++j)
                frame.cdefIndex[(r + i) * frame.cdefIndexStride + c + j] = index;
    }

    void TileDecoder::ReadDeltaQIndex(BlockInfo& block)
    {
        const uint32_t sbBlockSize = frame.sbSize == 32 ? 15 : 12;
        // A skipped block that fills the whole superblock carries no delta.
        if ((block.MiSize == sbBlockSize && block.skip) || !ReadDeltas)
            return;
        uint32_t a = Symbol(cdf::DeltaQCdf, 4);
        // 3 is an escape to a longer code. A length field of 1 gives 2 bits, and with those bits
        // at 3 the magnitude is 3 + 4 + 1 = 8. The smallest escaped value is 0 + 2 + 1 = 3, so the
        // codes join without a gap.
        if (a == 3)
        {
            const uint32_t bits = Literal(3) + 1;
            a = Literal(bits) + (1u << bits) + 1;
        }
        if (a)
        {
            const int32_t reduced = Literal(1) ? -int32_t(a) : int32_t(a);
            // The index carries over from block to block. From 100, a reduced value of -3 with
            // delta_q_res 2 gives 88. The lower bound of 1 keeps a delta from reaching index 0.
            CurrentQIndex = std::clamp(CurrentQIndex + reduced * (1 << header.delta_q_res), 1, 255);
        }
    }

    void TileDecoder::ReadDeltaLF(BlockInfo& block)
    {
        const uint32_t sbBlockSize = frame.sbSize == 32 ? 15 : 12;
        if ((block.MiSize == sbBlockSize && block.skip) || !ReadDeltas || !header.delta_lf_present)
            return;
        // One shared delta, or separate ones: four with chroma planes, two for luma only.
        uint32_t count = 1;
        if (header.delta_lf_multi)
            count = sequence.NumPlanes > 1 ? 4 : 2;
        for (uint32_t i = 0; i < count; ++i)
        {
            uint32_t a = Symbol(header.delta_lf_multi ? cdf::DeltaLFMultiCdf + i * 5 : cdf::DeltaLFCdf, 4);
            if (a == 3)
            {
                const uint32_t bits = Literal(3) + 1;
                a = Literal(bits) + (1u << bits) + 1;
            }
            if (a)
            {
                const int32_t reduced = Literal(1) ? -int32_t(a) : int32_t(a);
                // Like CurrentQIndex these values accumulate over blocks, but they are signed and
                // may return to 0.
                DeltaLF[i] = std::clamp(DeltaLF[i] + reduced * (1 << header.delta_lf_res), -63, 63);
            }
        }
    }

    void TileDecoder::IntraBlockModeInfo(BlockInfo& block, bool intraFrame)
    {
        const uint32_t size = block.MiSize;
        // Intra frames choose the luma table from the neighbours' modes, an unavailable one
        // counting as mode 0. Other frames use only the size group of the block.
        if (intraFrame)
        {
            const uint32_t aboveCtx = tables::Intra_Mode_Context[AvailU ? above->YMode : 0];
            const uint32_t leftCtx = tables::Intra_Mode_Context[AvailL ? left->YMode : 0];
            block.YMode = uint8_t(symbols.DecodeSymbol(intraFrameYModeCdfs[aboveCtx][leftCtx], 13));
        }
        else
            block.YMode = uint8_t(Symbol(cdf::YModeCdf + tables::Size_Group[size] * 14, 13));
        block.AngleDeltaY = 0;
        // Blocks below size 3, which is 8x8, have no angle delta. The 7 symbols map to -3..3.
        if (size >= 3 && IsDirectionalMode(block.YMode))
            block.AngleDeltaY = int8_t(int32_t(Symbol(cdf::AngleDeltaCdf + (block.YMode - 1) * 8, 7)) - 3);

        const uint32_t bw = 4u * tables::Num_4x4_Blocks_Wide[size];
        const uint32_t bh = 4u * tables::Num_4x4_Blocks_High[size];
        if (block.HasChroma)
        {
            // In a lossless block the chroma block must be 4x4, size 0; otherwise neither luma
            // side may exceed 32.
            const bool cflAllowed =
                Lossless ? tables::Subsampled_Size[size][sequence.subsampling_x][sequence.subsampling_y] == 0
                         : std::max(bw, bh) <= 32;
            if (cflAllowed)
                block.UVMode = uint8_t(Symbol(cdf::UVModeCflAllowedCdf + block.YMode * 15, 14));
            else
                block.UVMode = uint8_t(Symbol(cdf::UVModeCflNotAllowedCdf + block.YMode * 14, 13));
            if (block.UVMode == UvCflPred)
                ReadCflAlphas(block);
            block.AngleDeltaUV = 0;
            if (size >= 3 && IsDirectionalMode(block.UVMode))
                block.AngleDeltaUV = int8_t(int32_t(Symbol(cdf::AngleDeltaCdf + (block.UVMode - 1) * 8, 7)) - 3);
        }
        // Cleared up front because PaletteModeInfo is not run for each block, and the filter intra
        // test below reads PaletteSizeY.
        block.PaletteSizeY = 0;
        block.PaletteSizeUV = 0;
        if (size >= 3 && bw <= 64 && bh <= 64 && header.allow_screen_content_tools)
            PaletteModeInfo(block);
        block.use_filter_intra = 0;
        if (sequence.enable_filter_intra && block.YMode == 0 && block.PaletteSizeY == 0 && std::max(bw, bh) <= 32)
        {
            block.use_filter_intra = uint8_t(Bool(cdf::FilterIntraCdf + size * 3));
            if (block.use_filter_intra)
                block.filter_intra_mode = uint8_t(Symbol(cdf::FilterIntraModeCdf, 5));
        }
    }

    void TileDecoder::ReadCflAlphas(BlockInfo& block)
    {
        const uint32_t signs = Symbol(cdf::CflSignCdf, 8);
        // The joint symbol leaves out the case where both alphas are zero, so adding 1 gives a
        // two-digit base 3 number: 0 is zero, 1 negative, 2 positive. Symbol 4 becomes 5, so U is
        // negative and V positive.
        const uint32_t signU = (signs + 1) / 3;
        const uint32_t signV = (signs + 1) % 3;
        block.CflAlphaU = 0;
        block.CflAlphaV = 0;
        if (signU)
        {
            // The context, 0 to 5, combines this plane's sign with the other's, and V below uses
            // the same formula with the roles swapped. Magnitudes run from 1 to 16, as zero is
            // already expressed by the sign.
            const int32_t alpha = int32_t(Symbol(cdf::CflAlphaCdf + ((signU - 1) * 3 + signV) * 17, 16)) + 1;
            block.CflAlphaU = int8_t(signU == 1 ? -alpha : alpha);
        }
        if (signV)
        {
            const int32_t alpha = int32_t(Symbol(cdf::CflAlphaCdf + ((signV - 1) * 3 + signU) * 17, 16)) + 1;
            block.CflAlphaV = int8_t(signV == 1 ? -alpha : alpha);
        }
    }
}
