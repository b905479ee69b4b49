/*
 * Reads the coding-tool sections of a frame header into the caller's FrameHeader, each parser
 * taking up the bit reader where the one before left it. The sections therefore run in header
 * order, and later ones branch on fields that earlier ones stored. The tile layout needs the frame
 * size in MiCols and MiRows. ComputeLossless reads no bits but turns the quantiser and
 * segmentation values into the flags that decide whether filter, restoration and transform bits
 * are present at all. Fields that a section does not read keep what the caller put there, which is
 * how values carried over from a reference survive.
 */
#include "vyr/video/av1/FrameHeader.h"
#include "vyr/video/av1/BadFormat.h"
#include "vyr/video/av1/Tables.h"

#include "core/String.h"

#include <algorithm>
#include <cstring>

using namespace core::literals;

namespace vyr::video::av1
{
    namespace
    {
        // tile_log2: the smallest k with blkSize << k at least target.
        uint32_t TileLog2(uint32_t blkSize, uint32_t target) noexcept
        {
            // The 64-bit shift keeps a large target from overflowing. With blkSize 1 and target 5
            // the result is 3, since 4 is too small and 8 is enough; a target of 0 or 1 gives 0.
            // blkSize must not be 0, as no shift of it would reach a target above 0.
            uint32_t k = 0;
            while ((uint64_t(blkSize) << k) < target)
                ++k;
            return k;
        }

        // Stores a tile start; a 65th tile (the arrays hold 64 starts and
        // the end) is refused before it is written.
        void StoreTileStart(uint32_t* starts, uint32_t index, uint32_t start, bool columns)
        {
            // Because indexes stop at 63, a caller's count ends at 64 at most, and its own
            // unchecked write of the end marker stays inside the 65 entries.
            if (index >= 64)
                throw BadFormat(columns ? "too many tile columns"_sv : "too many tile rows"_sv);
            starts[index] = start;
        }

        // read_global_param of parameter idx of reference ref.
        void ReadGlobalParam(BitReader& bits, FrameHeader& h, uint8_t type, uint32_t ref, uint32_t idx) noexcept
        {
            // These widths serve the matrix parameters, idx 2 to 5: magnitudes up to 1 << 12 with
            // 15 fractional bits. The two translation parameters replace them below.
            uint32_t absBits = 12;
            uint32_t precBits = 15;
            if (idx < 2)
            {
                if (type == GmTranslation)
                {
                    // High precision gives 512 steps of 1/8, otherwise 256 steps of 1/4, so the
                    // reach is 64 either way. allow_high_precision_mv must be known by now.
                    absBits = 9 - (h.allow_high_precision_mv ? 0 : 1);
                    precBits = 3 - (h.allow_high_precision_mv ? 0 : 1);
                }
                else
                {
                    absBits = 12;
                    precBits = 6;
                }
            }
            // gm_params holds 16 fractional bits, so this is the shift between the coded and the
            // stored precision: 1 for the matrix, 10 or more for translation.
            const uint32_t precDiff = 16 - precBits;
            // Parameters 2 and 5 are the diagonal, where identity is 1 << 16. They are coded as a
            // difference from one, so sub takes the one off the prediction and round puts it back
            // on the result.
            const int32_t round = idx % 3 == 2 ? 1 << 16 : 0;
            const int32_t sub = idx % 3 == 2 ? 1 << precBits : 0;
            const int32_t mx = 1 << absBits;
            // The prediction in coded units. For idx 2, a previous value of 65736 gives (65736 >>
            // 1) - 32768 = 100, and a decoded 100 becomes 100 * 2 + 65536 = 65736 again.
            const int32_t r = (h.PrevGmParams[ref][idx] >> precDiff) - sub;
            // decode_signed_subexp_with_ref( -mx, mx + 1, r ).
            const int32_t value = int32_t(bits.ReadSubexpWithRef(uint32_t(2 * mx + 1), r + mx)) - mx;
            // Multiplying scales a negative value without left-shifting a negative number.
            h.gm_params[ref][idx] = value * (1 << precDiff) + round;
        }
    }

    void ParseTileInfo(BitReader& bits, const SequenceHeader& sequence, FrameHeader& h)
    {
        const bool large = sequence.use_128x128_superblock;
        // A superblock spans 32 or 16 units of 4x4, and a partial one at the edge counts in full.
        // MiCols of 480 gives 15 large or 30 small superblocks.
        const uint32_t sbCols = large ? (h.MiCols + 31) >> 5 : (h.MiCols + 15) >> 4;
        const uint32_t sbRows = large ? (h.MiRows + 31) >> 5 : (h.MiRows + 15) >> 4;
        const uint32_t sbShift = large ? 5 : 4;
        // Log2 of the superblock size in samples, two more than sbShift because a unit is 4
        // samples wide.
        const uint32_t sbSize = sbShift + 2;
        // A tile is at most 4096 samples wide and 4096 * 2304 samples in area. That is 64
        // superblocks and 2304 of them at size 64, or 32 and 576 at size 128.
        const uint32_t maxTileWidthSb = 4096 >> sbSize;
        uint64_t maxTileAreaSb = (uint64_t(4096) * 2304) >> (2 * sbSize);
        const uint64_t sbArea = uint64_t(sbRows) * sbCols;
        const uint32_t minLog2TileCols = TileLog2(maxTileWidthSb, sbCols);
        const uint32_t maxLog2TileCols = TileLog2(1, std::min(sbCols, 64u));
        const uint32_t maxLog2TileRows = TileLog2(1, std::min(sbRows, 64u));
        // The fewest tiles that satisfy both limits: the width limit alone may ask for more than
        // the area limit, or the other way round.
        const uint32_t minLog2Tiles =
            std::max(minLog2TileCols, TileLog2(uint32_t(maxTileAreaSb), uint32_t(sbArea)));

        if (bits.ReadBit())
        {
            // Uniform spacing.
            h.TileColsLog2 = minLog2TileCols;
            // Each 1 bit doubles the columns. At the maximum the loop ends without reading a
            // closing 0 bit, so the order of the two conditions matters.
            while (h.TileColsLog2 < maxLog2TileCols && bits.ReadBit())
                ++h.TileColsLog2;
            // Rounding up can leave fewer tiles than 1 << TileColsLog2. Five superblocks with a
            // log2 of 2 make tiles 2 wide, starting at 0, 2 and 4: TileCols is 3 while
            // TileColsLog2 stays 2.
            const uint32_t tileWidthSb = (sbCols + (1u << h.TileColsLog2) - 1) >> h.TileColsLog2;
            uint32_t i = 0;
            for (uint32_t startSb = 0; startSb < sbCols; startSb += tileWidthSb)
                StoreTileStart(h.MiColStarts, i++, startSb << sbShift, true);
            // The end marker is the true frame edge, not rounded up to a superblock as the starts
            // are.
            h.MiColStarts[i] = h.MiCols;
            h.TileCols = i;

            // Rows make up what the columns leave of the minimum: with minLog2Tiles 3 and
            // TileColsLog2 1, the rows start at 2.
            h.TileRowsLog2 = minLog2Tiles > h.TileColsLog2 ? minLog2Tiles - h.TileColsLog2 : 0;
            while (h.TileRowsLog2 < maxLog2TileRows && bits.ReadBit())
                ++h.TileRowsLog2;
            // More rows than superblock rows give one tile per row; the
            // shift stays within 32 bits.
            const uint32_t rowsLog2 = std::min(h.TileRowsLog2, 31u);
            const uint32_t tileHeightSb = uint32_t((uint64_t(sbRows) + (uint64_t(1) << rowsLog2) - 1) >> rowsLog2);
            i = 0;
            for (uint32_t startSb = 0; startSb < sbRows; startSb += tileHeightSb)
                StoreTileStart(h.MiRowStarts, i++, startSb << sbShift, false);
            h.MiRowStarts[i] = h.MiRows;
            h.TileRows = i;
        }
        else
        {
            // Explicit sizes: each tile's width, then each height, is coded in superblocks until
            // the frame is covered.
            uint32_t widestTileSb = 0;
            uint32_t startSb = 0;
            uint32_t i = 0;
            for (; startSb < sbCols; ++i)
            {
                StoreTileStart(h.MiColStarts, i, startSb << sbShift, true);
                const uint32_t maxWidth = std::min(sbCols - startSb, maxTileWidthSb);
                // The added 1 makes every tile at least one superblock wide, so startSb advances
                // and the loop ends.
                const uint32_t sizeSb = bits.ReadUniform(maxWidth) + 1;
                widestTileSb = std::max(sizeSb, widestTileSb);
                startSb += sizeSb;
            }
            h.MiColStarts[i] = h.MiCols;
            h.TileCols = i;
            h.TileColsLog2 = TileLog2(1, h.TileCols);

            // Half the average area at the minimum tile count becomes the limit, and the widest
            // column turns it into a height. For 128 x 68 superblocks of size 64, minLog2Tiles is
            // 2 and the area 8704 >> 3 = 1088, so a widest column of 64 allows rows 17 high.
            if (minLog2Tiles > 0)
                maxTileAreaSb = sbArea >> (minLog2Tiles + 1);
            else
                maxTileAreaSb = sbArea;
            // A frame always has a column; the guard keeps a direct call on an empty layout defined.
            const uint32_t maxTileHeightSb =
                uint32_t(std::max<uint64_t>(maxTileAreaSb / std::max(widestTileSb, 1u), 1));

            startSb = 0;
            for (i = 0; startSb < sbRows; ++i)
            {
                StoreTileStart(h.MiRowStarts, i, startSb << sbShift, false);
                const uint32_t maxHeight = std::min(sbRows - startSb, maxTileHeightSb);
                startSb += bits.ReadUniform(maxHeight) + 1;
            }
            h.MiRowStarts[i] = h.MiRows;
            h.TileRows = i;
            h.TileRowsLog2 = TileLog2(1, h.TileRows);
        }
        // The logs decide here, not the tile counts, as uniform spacing can leave a log above what
        // the count needs.
        if (h.TileColsLog2 > 0 || h.TileRowsLog2 > 0)
        {
            const uint32_t idBits = std::min(h.TileColsLog2 + h.TileRowsLog2, 32u);
            h.context_update_tile_id = bits.ReadBits(idBits);
            h.TileSizeBytes = bits.ReadBits(2) + 1;
            // The id's bits can name more tiles than exist: three columns in one row use 2 bits,
            // so an id of 3 fits the field but has no tile.
            if (uint64_t(h.context_update_tile_id) >= uint64_t(h.TileCols) * h.TileRows)
                throw BadFormat("the CDFs are kept of a tile that is not there"_sv);
        }
        else
        {
            h.context_update_tile_id = 0;
        }
    }

    void ParseQuantizationParams(BitReader& bits, const SequenceHeader& sequence, FrameHeader& h) noexcept
    {
        h.base_q_idx = bits.ReadBits(8);
        h.DeltaQYDc = bits.ReadDeltaQ();
        if (sequence.NumPlanes > 1)
        {
            // The flag is in the stream only if the sequence allows separate V deltas; without it
            // V takes over the U values below.
            const bool diffUvDelta = sequence.separate_uv_delta_q && bits.ReadBit();
            h.DeltaQUDc = bits.ReadDeltaQ();
            h.DeltaQUAc = bits.ReadDeltaQ();
            if (diffUvDelta)
            {
                h.DeltaQVDc = bits.ReadDeltaQ();
                h.DeltaQVAc = bits.ReadDeltaQ();
            }
            else
            {
                h.DeltaQVDc = h.DeltaQUDc;
                h.DeltaQVAc = h.DeltaQUAc;
            }
        }
        else
        {
            // ComputeLossless tests the chroma deltas for monochrome too, so a leftover value here
            // would make a lossless frame count as lossy.
            h.DeltaQUDc = 0;
            h.DeltaQUAc = 0;
            h.DeltaQVDc = 0;
            h.DeltaQVAc = 0;
        }
        h.using_qmatrix = uint8_t(bits.ReadBit());
        if (h.using_qmatrix)
        {
            h.qm_y = bits.ReadBits(4);
            h.qm_u = bits.ReadBits(4);
            h.qm_v = sequence.separate_uv_delta_q ? bits.ReadBits(4) : h.qm_u;
        }
    }

    void ParseSegmentationParams(BitReader& bits, FrameHeader& h) noexcept
    {
        h.segmentation_enabled = uint8_t(bits.ReadBit());
        if (h.segmentation_enabled)
        {
            // With no primary reference there is no earlier map or data to build on, so both are
            // taken as sent and no bits are read for the three flags.
            if (h.primary_ref_frame == PrimaryRefNone)
            {
                h.segmentation_update_map = 1;
                h.segmentation_temporal_update = 0;
                h.segmentation_update_data = 1;
            }
            else
            {
                h.segmentation_update_map = uint8_t(bits.ReadBit());
                h.segmentation_temporal_update = h.segmentation_update_map ? uint8_t(bits.ReadBit()) : 0;
                h.segmentation_update_data = uint8_t(bits.ReadBit());
            }
            // Without an update the features stay as the header holds them, so those inherited
            // from a reference must be in place before this call.
            if (h.segmentation_update_data)
            {
                for (uint32_t i = 0; i < 8; ++i)
                {
                    for (uint32_t j = 0; j < 8; ++j)
                    {
                        const uint8_t enabled = uint8_t(bits.ReadBit());
                        h.FeatureEnabled[i][j] = enabled;
                        // A disabled feature overwrites any inherited value with 0.
                        int32_t clipped = 0;
                        if (enabled)
                        {
                            const uint32_t bitsToRead = tables::Segmentation_Feature_Bits[j];
                            const int32_t limit = tables::Segmentation_Feature_Max[j];
                            // The sign takes one extra bit. With 8 bits and a limit of 255, nine
                            // signed bits reach down to -256, which the clamp raises to -255.
                            if (tables::Segmentation_Feature_Signed[j])
                                clipped = std::clamp(bits.ReadSigned(1 + bitsToRead), -limit, limit);
                            else
                                clipped = std::clamp(int32_t(bits.ReadBits(bitsToRead)), 0, limit);
                        }
                        h.FeatureData[i][j] = int16_t(clipped);
                    }
                }
            }
        }
        else
        {
            // The loop below looks at FeatureEnabled without testing segmentation_enabled, so
            // inherited features have to go.
            std::memset(h.FeatureEnabled, 0, sizeof h.FeatureEnabled);
            std::memset(h.FeatureData, 0, sizeof h.FeatureData);
        }
        h.SegIdPreSkip = 0;
        h.LastActiveSegId = 0;
        // Derived anew even when the features were inherited. Segments are visited in rising
        // order, so the last write wins: features in segments 0 and 3 give LastActiveSegId 3.
        for (uint32_t i = 0; i < 8; ++i)
            for (uint32_t j = 0; j < 8; ++j)
                if (h.FeatureEnabled[i][j])
                {
                    h.LastActiveSegId = i;
                    // Features 5 (reference), 6 (skip) and 7 (global motion).
                    if (j >= 5)
                        h.SegIdPreSkip = 1;
                }
    }

    void ParseDeltaParams(BitReader& bits, FrameHeader& h) noexcept
    {
        h.delta_q_res = 0;
        // A base_q_idx of 0 means no bit is present, so the quantiser section must have been
        // parsed.
        h.delta_q_present = h.base_q_idx > 0 ? uint8_t(bits.ReadBit()) : 0;
        if (h.delta_q_present)
            h.delta_q_res = bits.ReadBits(2);
        h.delta_lf_present = 0;
        h.delta_lf_res = 0;
        h.delta_lf_multi = 0;
        if (h.delta_q_present)
        {
            // Intra block copy switches the loop filter off in ParseLoopFilterParams, which leaves
            // no level for a delta to change.
            if (!h.allow_intrabc)
                h.delta_lf_present = uint8_t(bits.ReadBit());
            if (h.delta_lf_present)
            {
                h.delta_lf_res = bits.ReadBits(2);
                h.delta_lf_multi = uint8_t(bits.ReadBit());
            }
        }
    }

    void ComputeLossless(FrameHeader& h) noexcept
    {
        // Starts true, and one lossy segment clears it. Both quantiser and segmentation sections
        // must be parsed first.
        h.CodedLossless = 1;
        for (uint32_t segment = 0; segment < 8; ++segment)
        {
            int32_t qindex = int32_t(h.base_q_idx);
            // Feature 0 shifts the quantiser index of its segment. A base of 20 with data -30
            // clamps to 0, so that segment is lossless if all the deltas are 0 too.
            if (h.segmentation_enabled && h.FeatureEnabled[segment][0])
                qindex = std::clamp(qindex + h.FeatureData[segment][0], 0, 255);
            const bool lossless = qindex == 0 && h.DeltaQYDc == 0 && h.DeltaQUAc == 0 && h.DeltaQUDc == 0 &&
                                  h.DeltaQVAc == 0 && h.DeltaQVDc == 0;
            h.LosslessArray[segment] = lossless;
            if (!lossless)
                h.CodedLossless = 0;
            if (h.using_qmatrix)
            {
                h.SegQMLevel[0][segment] = lossless ? 15 : h.qm_y;
                h.SegQMLevel[1][segment] = lossless ? 15 : h.qm_u;
                h.SegQMLevel[2][segment] = lossless ? 15 : h.qm_v;
            }
        }
        // Super-resolution still resamples a losslessly coded frame: with FrameWidth 960 and
        // UpscaledWidth 1920, CodedLossless holds but AllLossless does not, and ParseLrParams goes
        // on to read its bits.
        h.AllLossless = h.CodedLossless && h.FrameWidth == h.UpscaledWidth;
    }

    void ParseLoopFilterParams(BitReader& bits, const SequenceHeader& sequence, FrameHeader& h) noexcept
    {
        // No bits are present in this case. The deltas still go back to their defaults, by
        // reference frame, rather than keeping inherited ones.
        if (h.CodedLossless || h.allow_intrabc)
        {
            h.loop_filter_level[0] = 0;
            h.loop_filter_level[1] = 0;
            static constexpr int8_t refDeltas[8] = {1, 0, 0, 0, -1, 0, -1, -1};
            std::memcpy(h.loop_filter_ref_deltas, refDeltas, sizeof refDeltas);
            h.loop_filter_mode_deltas[0] = 0;
            h.loop_filter_mode_deltas[1] = 0;
            return;
        }
        h.loop_filter_level[0] = bits.ReadBits(6);
        h.loop_filter_level[1] = bits.ReadBits(6);
        // Chroma levels are present only if at least one luma level is not 0; otherwise entries 2
        // and 3 are left alone.
        if (sequence.NumPlanes > 1 && (h.loop_filter_level[0] || h.loop_filter_level[1]))
        {
            h.loop_filter_level[2] = bits.ReadBits(6);
            h.loop_filter_level[3] = bits.ReadBits(6);
        }
        h.loop_filter_sharpness = bits.ReadBits(3);
        h.loop_filter_delta_enabled = uint8_t(bits.ReadBit());
        // The second bit says whether deltas are updated, and the short circuit leaves it unread
        // when deltas are off.
        if (h.loop_filter_delta_enabled && bits.ReadBit())
        {
            // Each delta has its own presence bit, and an unsent one keeps its value, so defaults
            // or a reference's deltas must be loaded beforehand. Seven signed bits, -64 to 63, fit
            // int8_t.
            for (uint32_t i = 0; i < 8; ++i)
                if (bits.ReadBit())
                    h.loop_filter_ref_deltas[i] = int8_t(bits.ReadSigned(7));
            for (uint32_t i = 0; i < 2; ++i)
                if (bits.ReadBit())
                    h.loop_filter_mode_deltas[i] = int8_t(bits.ReadSigned(7));
        }
    }

    void ParseCdefParams(BitReader& bits, const SequenceHeader& sequence, FrameHeader& h) noexcept
    {
        if (h.CodedLossless || h.allow_intrabc || !sequence.enable_cdef)
        {
            // With cdef_bits 0 a single strength set is in use, so clearing entry 0 is enough to
            // turn the filter off.
            h.cdef_bits = 0;
            h.cdef_y_pri_strength[0] = 0;
            h.cdef_y_sec_strength[0] = 0;
            h.cdef_uv_pri_strength[0] = 0;
            h.cdef_uv_sec_strength[0] = 0;
            h.CdefDamping = 3;
            return;
        }
        h.CdefDamping = bits.ReadBits(2) + 3;
        h.cdef_bits = bits.ReadBits(2);
        // Two bits of cdef_bits give 1, 2, 4 or 8 sets, which the eight-entry arrays just hold.
        for (uint32_t i = 0; i < (1u << h.cdef_bits); ++i)
        {
            h.cdef_y_pri_strength[i] = bits.ReadBits(4);
            h.cdef_y_sec_strength[i] = bits.ReadBits(2);
            if (h.cdef_y_sec_strength[i] == 3)
                h.cdef_y_sec_strength[i] = 4;
            if (sequence.NumPlanes > 1)
            {
                h.cdef_uv_pri_strength[i] = bits.ReadBits(4);
                h.cdef_uv_sec_strength[i] = bits.ReadBits(2);
                if (h.cdef_uv_sec_strength[i] == 3)
                    h.cdef_uv_sec_strength[i] = 4;
            }
        }
    }

    void ParseLrParams(BitReader& bits, const SequenceHeader& sequence, FrameHeader& h) noexcept
    {
        // Cleared before the early returns, so a frame without restoration does not keep old
        // types.
        h.FrameRestorationType[0] = 0;
        h.FrameRestorationType[1] = 0;
        h.FrameRestorationType[2] = 0;
        h.UsesLr = 0;
        if (h.AllLossless || h.allow_intrabc || !sequence.enable_restoration)
            return;
        bool usesChromaLr = false;
        for (uint32_t i = 0; i < sequence.NumPlanes; ++i)
        {
            // The coded 2-bit value is not in the order FrameRestorationType uses, so the table
            // translates it.
            h.FrameRestorationType[i] = tables::Remap_Lr_Type[bits.ReadBits(2)];
            if (h.FrameRestorationType[i] != 0)
            {
                h.UsesLr = 1;
                if (i > 0)
                    usesChromaLr = true;
            }
        }
        if (!h.UsesLr)
            return;
        uint32_t shift;
        // Large superblocks allow units of 128 or 256 samples. Otherwise bit 0 gives 64, bits 1 0
        // give 128 and bits 1 1 give 256.
        if (sequence.use_128x128_superblock)
        {
            shift = bits.ReadBit() + 1;
        }
        else
        {
            shift = bits.ReadBit();
            if (shift)
                shift += bits.ReadBit();
        }
        h.LoopRestorationSize[0] = 256 >> (2 - shift);
        // The bit exists only for chroma halved in both directions with restoration in use on a
        // chroma plane. Set, it turns a luma unit of 128 into a chroma unit of 64.
        const uint32_t uvShift =
            sequence.subsampling_x && sequence.subsampling_y && usesChromaLr ? bits.ReadBit() : 0;
        h.LoopRestorationSize[1] = h.LoopRestorationSize[0] >> uvShift;
        h.LoopRestorationSize[2] = h.LoopRestorationSize[0] >> uvShift;
    }

    void ParseTxAndReferenceMode(BitReader& bits, FrameHeader& h) noexcept
    {
        if (h.CodedLossless)
            h.TxMode = 0;
        else
            h.TxMode = bits.ReadBit() ? 2 : 1;
        h.reference_select = h.FrameIsIntra ? 0 : uint8_t(bits.ReadBit());
    }

    void ParseSkipModeParams(BitReader& bits, const SequenceHeader& sequence, const RefSlotInfo slots[8],
                             FrameHeader& h) noexcept
    {
        bool allowed = false;
        if (!h.FrameIsIntra && h.reference_select && sequence.enable_order_hint)
        {
            int32_t forwardIdx = -1;
            int32_t backwardIdx = -1;
            uint32_t forwardHint = 0;
            uint32_t backwardHint = 0;
            for (int32_t i = 0; i < 7; ++i)
            {
                // ref_frame_idx and the current OrderHint must be set by now, since the search
                // compares hints through the slots.
                const uint32_t refHint = slots[h.ref_frame_idx[i]].RefOrderHint;
                if (RelativeDistance(sequence, refHint, h.OrderHint) < 0)
                {
                    // Keeps the nearest earlier reference. The strict comparison lets the first of
                    // equal hints win, and a reference with the frame's own hint enters neither
                    // branch.
                    if (forwardIdx < 0 || RelativeDistance(sequence, refHint, forwardHint) > 0)
                    {
                        forwardIdx = i;
                        forwardHint = refHint;
                    }
                }
                else if (RelativeDistance(sequence, refHint, h.OrderHint) > 0)
                {
                    if (backwardIdx < 0 || RelativeDistance(sequence, refHint, backwardHint) < 0)
                    {
                        backwardIdx = i;
                        backwardHint = refHint;
                    }
                }
            }
            int32_t secondIdx = backwardIdx;
            // With no later reference, the second nearest earlier one serves instead. For
            // OrderHint 10 and hints 8, 6 and 4, the pair is 8 and 6; repeats of 8 are passed over
            // because the hint must lie before forwardHint.
            if (forwardIdx >= 0 && backwardIdx < 0)
            {
                uint32_t secondForwardHint = 0;
                for (int32_t i = 0; i < 7; ++i)
                {
                    const uint32_t refHint = slots[h.ref_frame_idx[i]].RefOrderHint;
                    if (RelativeDistance(sequence, refHint, forwardHint) < 0 &&
                        (secondIdx < 0 || RelativeDistance(sequence, refHint, secondForwardHint) > 0))
                    {
                        secondIdx = i;
                        secondForwardHint = refHint;
                    }
                }
            }
            if (forwardIdx >= 0 && secondIdx >= 0)
            {
                allowed = true;
                // The added 1 turns an index into a reference frame number, lower first: indexes 6
                // and 0 give frames 1 and 7.
                h.SkipModeFrame[0] = uint32_t(1 + std::min(forwardIdx, secondIdx));
                h.SkipModeFrame[1] = uint32_t(1 + std::max(forwardIdx, secondIdx));
            }
        }
        // The bit is in the stream only when a pair was found.
        h.skip_mode_present = allowed ? uint8_t(bits.ReadBit()) : 0;
    }

    void ParseGlobalMotionParams(BitReader& bits, FrameHeader& h) noexcept
    {
        // Identity is stored for every reference first, so an intra frame, which returns before
        // reading anything, still leaves valid parameters.
        for (uint32_t ref = 1; ref <= 7; ++ref)
        {
            h.GmType[ref] = GmIdentity;
            for (uint32_t i = 0; i < 6; ++i)
                h.gm_params[ref][i] = i % 3 == 2 ? 1 << 16 : 0;
        }
        if (h.FrameIsIntra)
            return;
        for (uint32_t ref = 1; ref <= 7; ++ref)
        {
            uint8_t type = GmIdentity;
            // The type is a prefix code: 0 is identity, 1 1 rotation and zoom, 1 0 1 translation,
            // 1 0 0 affine.
            if (bits.ReadBit())
            {
                if (bits.ReadBit())
                    type = GmRotZoom;
                else
                    type = bits.ReadBit() ? GmTranslation : GmAffine;
            }
            h.GmType[ref] = type;
            // The comparison relies on the order of the GmType values. Matrix parameters come
            // before the translation in the stream, so these two blocks cannot be swapped.
            if (type >= GmRotZoom)
            {
                ReadGlobalParam(bits, h, type, ref, 2);
                ReadGlobalParam(bits, h, type, ref, 3);
                if (type == GmAffine)
                {
                    ReadGlobalParam(bits, h, type, ref, 4);
                    ReadGlobalParam(bits, h, type, ref, 5);
                }
                else
                {
                    // Rotation with uniform zoom has two free values: parameters 2 and 3 of 65600
                    // and 40 give -40 and 65600 for 4 and 5.
                    h.gm_params[ref][4] = -h.gm_params[ref][3];
                    h.gm_params[ref][5] = h.gm_params[ref][2];
                }
            }
            if (type >= GmTranslation)
            {
                ReadGlobalParam(bits, h, type, ref, 0);
                ReadGlobalParam(bits, h, type, ref, 1);
            }
        }
    }
}
