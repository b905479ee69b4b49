/*
 * Fills one record per macroblock with its segment, skip flag and modes, in raster order.
 * Key-frame and intra macroblocks go through StoreIntraModes, the others through ReadInterModes.
 * All values come from one boolean decoder, so each read must happen in this order and under these
 * conditions, or everything decoded after it changes.
 */
#include "vyr/video/vp8/ModePass.h"

#include "vyr/video/vp8/BoolDecoder.h"
#include "vyr/video/vp8/Header.h"

#include <cstring>

namespace vyr::video::vp8
{
    namespace
    {
        // Leaves segment and skip alone, because ReadModes has already set them. The vectors are
        // zeroed since the record may still hold those of an earlier frame.
        void StoreIntraModes(const KeyFrameModes& modes, MacroblockInfo& info) noexcept
        {
            info.referenceFrame = 0;
            info.lumaMode = modes.isSubblockPrediction ? uint8_t(SubblockPredictionMode) : modes.lumaMode;
            std::memcpy(info.subblockModes, modes.subblockModes, 16);
            info.chromaMode = modes.chromaMode;
            info.vector = MotionVector{};
            for (MotionVector& vector : info.subblockVectors)
                vector = MotionVector{};
        }
    }

    void ReadModes(BoolDecoder& decoder, const ModePassInput& input) noexcept
    {
        const InterModeContext& inter = input.inter;
        // Only the border records are cleared: every field of the others is
        // written below, and a pass over all of them cost more than the
        // modes of a frame with few changes.
        for (uint32_t column = 0; column <= inter.columns; ++column)
            inter.records[column] = MacroblockInfo{};
        // uint32_t(-1) names the border column left of column 0.
        for (uint32_t row = 0; row < inter.rows; ++row)
            inter.At(uint32_t(-1), row) = MacroblockInfo{};
        if (input.keyFrame)
            std::memset(input.subblockContexts, 0, uint64_t(inter.columns) * 4);
        const Segmentation& segmentation = *input.segmentation;
        for (uint32_t row = 0; row < inter.rows; ++row)
        {
            // The left contexts start from zero on each row, while those above carry over from row
            // to row. Only key frames use either.
            uint8_t left[4] = {};
            for (uint32_t column = 0; column < inter.columns; ++column)
            {
                MacroblockInfo& info = inter.At(column, row);
                uint8_t& segment = input.segmentMap[uint64_t(row) * inter.columns + column];
                if (segmentation.updateMap)
                    segment = uint8_t(decoder.ReadSegmentId(segmentation));
                else if (input.keyFrame)
                    segment = 0;
                info.segment = segment;
                // With skipping disabled no bit is read and the flag is 0.
                info.skip = input.skipEnabled ? uint8_t(decoder.ReadBool(input.skipProbability)) : 0;
                KeyFrameModes modes;
                if (input.keyFrame)
                {
                    decoder.ReadKeyFrameModes(input.subblockContexts + uint64_t(column) * 4, left, modes);
                    StoreIntraModes(modes, info);
                }
                else if (decoder.ReadBool(input.intraProbability))
                {
                    // What an inter macroblock leaves unread, as a cleared record holds it.
                    info.chromaMode = 0;
                    // StoreIntraModes writes these fields itself, so only this branch resets them.
                    std::memset(info.subblockModes, 0, sizeof info.subblockModes);
                    ReadInterModes(decoder, inter, column, row, info);
                }
                else
                {
                    decoder.ReadInterFrameIntraModes(*inter.probabilities, modes);
                    StoreIntraModes(modes, info);
                }
            }
        }
    }
}
