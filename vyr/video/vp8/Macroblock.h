#pragma once

// The per-macroblock record of a VP8 frame (modes, reference frame and
// motion vectors, as the mode pass fills it) and the reconstruction of an
// intra macroblock into the picture being decoded, with the RFC 6386
// section 12.2 edge rules: pixels above come from the saved, unfiltered
// bottom row of the previous macroblock row, pixels to the left from the
// picture itself. Nothing here fails or throws.

#include <cstdint>

namespace vyr::video
{
    struct DecodedPicture;
}

namespace vyr::video::vp8
{
    // Luma modes after the four intra ones (and 4, B_PRED).
    enum : uint8_t
    {
        SubblockPredictionMode = 4,
        ZeroMvMode = 5,
        NearestMvMode = 6,
        NearMvMode = 7,
        NewMvMode = 8,
        SplitMvMode = 9,
    };

    struct MotionVector
    {
        int16_t x = 0; // quarter pixels
        int16_t y = 0;

        bool operator==(const MotionVector& other) const noexcept { return x == other.x && y == other.y; }
        bool operator!=(const MotionVector& other) const noexcept { return !(*this == other); }
        bool IsZero() const noexcept { return x == 0 && y == 0; }
    };

    struct MacroblockInfo
    {
        uint8_t lumaMode = 0;
        uint8_t chromaMode = 0;
        uint8_t referenceFrame = 0; // 0 intra, 1 last, 2 golden, 3 altref
        uint8_t segment = 0;
        uint8_t skip = 0;
        MotionVector vector;
        uint8_t subblockModes[16] = {};
        MotionVector subblockVectors[16];
    };

    // Where intra macroblocks are reconstructed: the picture (8-bit planes of
    // macroblock-aligned size) and the unfiltered bottom pixel row of the
    // previous macroblock row in each plane, as wide as the plane.
    struct IntraTarget
    {
        DecodedPicture* picture = nullptr;
        const uint8_t* savedRows[3] = {};
        uint32_t macroblockColumns = 0;
    };

    // Gathers the edges of sub-block `index` of the macroblock at `column`
    // and predicts it into destination (inside the luma plane).
    void PredictSubblockInPicture(const IntraTarget& target, const MacroblockInfo& info, uint32_t column,
                                  bool hasRowAbove, uint32_t index, uint8_t* destination) noexcept;

    // Predicts and reconstructs the whole intra macroblock (coefficients as
    // the token reader leaves them, 24 blocks of 16).
    void ReconstructIntra(const IntraTarget& target, const MacroblockInfo& info, uint32_t column, uint32_t row,
                          const int16_t* coefficients, bool hasCoefficients) noexcept;
}
