#pragma once

// Test support of the AV1 motion tests: an inter frame of grids around a
// tile decoder with hand-placed neighbour blocks, reference slots whose
// order hints a test sets, and an optional motion field.

#include "vyr/tests/av1/Av1TileTestSupport.h"
#include "vyr/video/av1/MotionField.h"

#include <deque>
#include <memory>
#include <vector>

namespace vyr::video::av1::test
{
    struct MotionFrame
    {
        TileFrame frame;
        std::deque<BlockInfo> records;
        RefSlotInfo slots[8] = {};
        std::vector<int32_t> fieldMvs;
        std::vector<uint8_t> fieldDistances;

        // An inter frame of width x height (64x64 superblocks) at order hint
        // 10 with 7-bit order hints; reference i + 1 is slot i at order hint
        // refHints[i], an inter frame of the same size.
        MotionFrame(uint32_t width, uint32_t height) : frame(width, height)
        {
            SequenceHeader& s = frame.sequence;
            s.enable_order_hint = 1;
            s.OrderHintBits = 7;
            FrameHeader& h = frame.header;
            h.FrameIsIntra = 0;
            h.frame_type = InterFrame;
            h.OrderHint = 10;
            h.seqEnableOrderHint = 1;
            h.seqOrderHintBits = 7;
            h.interpolation_filter = 0;
            const uint32_t refHints[7] = {9, 8, 7, 6, 12, 11, 16};
            for (uint32_t i = 0; i < 7; ++i)
            {
                h.ref_frame_idx[i] = int32_t(i);
                SetRefHint(i + 1, refHints[i]);
                slots[i].RefValid = 1;
                slots[i].RefFrameType = InterFrame;
                slots[i].RefUpscaledWidth = width;
                slots[i].RefFrameWidth = width;
                slots[i].RefFrameHeight = height;
            }
            for (uint32_t i = 5; i <= 7; ++i)
                h.RefFrameSignBias[i] = 1;
        }

        void SetRefHint(uint32_t ref, uint32_t hint)
        {
            frame.header.OrderHints[ref] = hint;
            slots[ref - 1].RefOrderHint = hint;
        }

        // Sizes the grids; call after changing the headers.
        void Prepare()
        {
            frame.Prepare();
            for (uint32_t i = 0; i < 8; ++i)
            {
                slots[i].RefMiCols = frame.header.MiCols;
                slots[i].RefMiRows = frame.header.MiRows;
            }
            frame.state.refSlots = slots;
            frame.tile->cdfs = frame.cdfs;
        }

        // Gives the frame a cleared motion field.
        void UseMotionField()
        {
            frame.header.use_ref_frame_mvs = 1;
            const uint64_t entries = uint64_t(frame.header.MiRows >> 1) * (frame.header.MiCols >> 1);
            fieldMvs.assign(entries, 0);
            fieldDistances.assign(entries, 0);
            frame.state.MotionFieldMvs = fieldMvs.data();
            frame.state.MotionFieldDistances = fieldDistances.data();
        }
        void SetField(int32_t row8, int32_t col8, int32_t mvRow, int32_t mvCol, uint8_t distance)
        {
            const uint64_t at = uint64_t(row8) * (frame.header.MiCols >> 1) + uint64_t(col8);
            fieldMvs[at] = PackFieldMv(mvRow, mvCol);
            fieldDistances[at] = distance;
        }

        // A parsed block placed in the grid over its area.
        BlockInfo& Put(int32_t row, int32_t col, uint32_t size, int8_t ref0, int8_t ref1 = -1,
                       int32_t mvRow = 0, int32_t mvCol = 0, uint32_t mode = 14, int32_t mv1Row = 0,
                       int32_t mv1Col = 0)
        {
            BlockInfo& b = records.emplace_back();
            b = BlockInfo{};
            b.MiRow = uint16_t(row);
            b.MiCol = uint16_t(col);
            b.MiSize = uint8_t(size);
            b.RefFrame[0] = ref0;
            b.RefFrame[1] = ref1;
            b.is_inter = ref0 > 0 ? 1 : 0;
            b.YMode = uint8_t(ref0 > 0 ? mode : 0);
            b.Mv[0][0] = mvRow;
            b.Mv[0][1] = mvCol;
            b.Mv[1][0] = mv1Row;
            b.Mv[1][1] = mv1Col;
            b.compound_idx = 1;
            const int32_t rows = std::min<int32_t>(tables::Num_4x4_Blocks_High[size], int32_t(frame.header.MiRows) - row);
            const int32_t cols = std::min<int32_t>(tables::Num_4x4_Blocks_Wide[size], int32_t(frame.header.MiCols) - col);
            for (int32_t r = 0; r < rows; ++r)
                for (int32_t c = 0; c < cols; ++c)
                    frame.blocks[uint64_t(row + r) * frame.header.MiCols + uint64_t(col + c)] = &b;
            return b;
        }

        // The block being parsed: not in the grid (the search must not
        // see it), refs as given.
        BlockInfo Current(int32_t row, int32_t col, uint32_t size, int8_t ref0, int8_t ref1 = -1)
        {
            BlockInfo b = {};
            b.MiRow = uint16_t(row);
            b.MiCol = uint16_t(col);
            b.MiSize = uint8_t(size);
            b.RefFrame[0] = ref0;
            b.RefFrame[1] = ref1;
            b.is_inter = 1;
            b.HasChroma = 1;
            return b;
        }

        // Sets the decoder's neighbour state as the inter frame mode info
        // does before the inter block parse.
        void SetNeighbours(TileDecoder& decoder, const BlockInfo& block)
        {
            const int32_t row = block.MiRow;
            const int32_t col = block.MiCol;
            decoder.above = decoder.IsInside(row - 1, col) ? decoder.GridAt(row - 1, col) : nullptr;
            decoder.left = decoder.IsInside(row, col - 1) ? decoder.GridAt(row, col - 1) : nullptr;
            decoder.AvailU = decoder.above != nullptr;
            decoder.AvailL = decoder.left != nullptr;
            decoder.LeftRefFrame[0] = decoder.AvailL ? decoder.left->RefFrame[0] : 0;
            decoder.AboveRefFrame[0] = decoder.AvailU ? decoder.above->RefFrame[0] : 0;
            decoder.LeftRefFrame[1] = decoder.AvailL ? decoder.left->RefFrame[1] : -1;
            decoder.AboveRefFrame[1] = decoder.AvailU ? decoder.above->RefFrame[1] : -1;
            decoder.LeftIntra = decoder.LeftRefFrame[0] <= 0;
            decoder.AboveIntra = decoder.AboveRefFrame[0] <= 0;
            decoder.LeftSingle = decoder.LeftRefFrame[1] <= 0;
            decoder.AboveSingle = decoder.AboveRefFrame[1] <= 0;
        }
    };
}
