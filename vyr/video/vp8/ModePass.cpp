#include "vyr/video/vp8/ModePass.h"

#include "vyr/video/vp8/BoolDecoder.h"
#include "vyr/video/vp8/Header.h"

#include <cstring>

namespace vyr::video::vp8
{
    namespace
    {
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
        const uint64_t recordCount = uint64_t(inter.columns + 1) * (inter.rows + 1);
        for (uint64_t i = 0; i < recordCount; ++i)
            inter.records[i] = MacroblockInfo{};
        if (input.keyFrame)
            std::memset(input.subblockContexts, 0, uint64_t(inter.columns) * 4);
        const Segmentation& segmentation = *input.segmentation;
        for (uint32_t row = 0; row < inter.rows; ++row)
        {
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
                info.skip = input.skipEnabled ? uint8_t(decoder.ReadBool(input.skipProbability)) : 0;
                KeyFrameModes modes;
                if (input.keyFrame)
                {
                    decoder.ReadKeyFrameModes(input.subblockContexts + uint64_t(column) * 4, left, modes);
                    StoreIntraModes(modes, info);
                }
                else if (decoder.ReadBool(input.intraProbability))
                    ReadInterModes(decoder, inter, column, row, info);
                else
                {
                    decoder.ReadInterFrameIntraModes(*inter.probabilities, modes);
                    StoreIntraModes(modes, info);
                }
            }
        }
    }
}
