#pragma once

// The mode pass of a VP8 frame: every macroblock's segment, skip flag,
// modes, reference frame and vectors, read in raster order from the first
// partition into the frame's bordered record array. Nothing here fails: the
// boolean decoder reads zeros past its end.

#include "vyr/video/vp8/Inter.h"

#include <cstdint>

namespace vyr::video::vp8
{
    struct Segmentation;

    struct ModePassInput
    {
        bool keyFrame = false;
        // Records (InterModeContext::records), sized (columns + 1) x (rows + 1),
        // and the inter-frame probabilities and sign biases.
        InterModeContext inter;
        const Segmentation* segmentation = nullptr;
        // One segment id per macroblock in raster order: read when the map is
        // updated, cleared on key frames, else carried over.
        uint8_t* segmentMap = nullptr;
        // Four key-frame sub-block contexts per macroblock column.
        uint8_t* subblockContexts = nullptr;
        uint8_t skipEnabled = 0;
        uint8_t skipProbability = 0;
        uint8_t intraProbability = 0;
    };

    // Clears the border records (and on key frames the sub-block contexts)
    // and reads every macroblock's modes into its record, every field
    // written as on a cleared record.
    void ReadModes(BoolDecoder& decoder, const ModePassInput& input) noexcept;
}
