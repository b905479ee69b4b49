#pragma once

// Inter macroblocks of VP8 (RFC 6386 sections 16 to 18): reading the
// reference frame, mode and motion vectors with the neighbour-based vector
// prediction, and forming a macroblock's prediction from a reference picture
// with the six-tap or bilinear sub-pixel filters. Blocks that reach outside
// a reference repeat its edge pixels without limit. The prediction of a
// frame decoded by row tasks first waits until the reference rows it reads
// are final, and throws vyr::video::VideoException when that reference
// failed; nothing else fails or throws.

#include "vyr/video/vp8/Macroblock.h"

#include <cstdint>

namespace core
{
    class AsyncScheduler;
    class AsyncYielder;
}

namespace vyr::video::vp8
{
    class BoolDecoder;
    struct ProbabilityContext;

    // What the mode reader of an inter frame needs besides the decoder.
    struct InterModeContext
    {
        // (columns + 1) x (rows + 1) records with a border row above and a
        // border column on the left, all zero.
        MacroblockInfo* records = nullptr;
        uint32_t columns = 0;
        uint32_t rows = 0;
        // Indexed by reference frame: 0 for intra and last.
        uint8_t signBias[4] = {};
        uint8_t lastProbability = 0;
        uint8_t goldenProbability = 0;
        const ProbabilityContext* probabilities = nullptr;

        // Column or row -1 (as unsigned) names the border; the +1 wraps in
        // 32 bits before the index widens.
        MacroblockInfo& At(uint32_t column, uint32_t row) const noexcept
        {
            return records[uint64_t(uint32_t(row + 1)) * (columns + 1) + uint32_t(column + 1)];
        }
    };

    // One vector component: the 19 probabilities of RFC 6386 section 17.2
    // (is-short, sign, 7 short-tree, 10 long-bit); quarter pixels.
    int32_t ReadMvComponent(BoolDecoder& decoder, const uint8_t* probabilities) noexcept;

    // The reference frame, mode and vectors of an inter macroblock.
    void ReadInterModes(BoolDecoder& decoder, const InterModeContext& context, uint32_t column, uint32_t row,
                        MacroblockInfo& info) noexcept;

    // The SPLITMV partition and the sixteen sub-block vectors.
    void ReadSplitMvs(BoolDecoder& decoder, const InterModeContext& context, uint32_t column, uint32_t row,
                      MacroblockInfo& info, MotionVector best) noexcept;

    // Where inter predictions are formed: the picture being decoded and the
    // reference pictures (1 last, 2 golden, 3 altref), all 8-bit with planes
    // of macroblock-aligned size; version 0 filters with six taps, 1 to 3
    // bilinearly, 3 with whole-pixel chroma vectors.
    struct InterTarget
    {
        DecodedPicture* picture = nullptr;
        DecodedPicture* references[4] = {};
        uint32_t version = 0;
        // Inside a row task: the task's yielder and scheduler, and per
        // reference frame the number of its macroblock rows known final
        // (only grows). Without a yielder references are taken as final.
        core::AsyncYielder* yielder = nullptr;
        core::AsyncScheduler* scheduler = nullptr;
        uint32_t* finalRows = nullptr;
    };

    // The whole prediction of an inter macroblock.
    void PredictInter(const InterTarget& target, const MacroblockInfo& info, uint32_t column, uint32_t row);

    // One block's prediction from plane 0 (Y), 1 (U) or 2 (V) of a reference,
    // the block at pixel (x, y), the vector in quarter luma pixels.
    void PredictInterBlock(const InterTarget& target, uint32_t referenceFrame, uint32_t plane, int32_t x, int32_t y,
                           uint32_t width, uint32_t height, MotionVector vector, uint8_t* destination,
                           int64_t destinationStride);

    // The macroblock rows of a reference that must be final before rows up
    // to lastRow (a pixel row of the plane, clamped into it) may be read:
    // three more pixel rows for the loop filter of the next macroblock row,
    // capped at rowCount.
    uint32_t ReferenceRowsNeeded(int32_t lastRow, int32_t planeHeight, bool luma, int32_t rowCount) noexcept;

    // The chroma vector of a 4x4 chroma block of a SPLITMV macroblock from
    // the four luma vectors it covers (rounded to nearest, halves away from
    // zero; version 3 rounds down to whole pixels).
    MotionVector AverageChromaVector(const MotionVector* vectors, uint32_t chromaColumn, uint32_t chromaRow,
                                     uint32_t version) noexcept;

    // The filters, fractions in eighth pixels (0 to 7). Six taps read two
    // pixels before and three after in the filtered direction.
    void SixTapPredict(const uint8_t* source, int64_t sourceStride, uint8_t* destination, int64_t destinationStride,
                       uint32_t width, uint32_t height, uint32_t fractionX, uint32_t fractionY) noexcept;
    void SixTapPass(const uint8_t* source, int64_t sourceStride, int64_t step, uint8_t* destination,
                    int64_t destinationStride, uint32_t width, uint32_t height, const int32_t* taps) noexcept;
    void BilinearPass(const uint8_t* source, int64_t sourceStride, int64_t step, uint8_t* destination,
                      int64_t destinationStride, uint32_t width, uint32_t height, const int32_t* taps) noexcept;
    // Either pass (tapCount 6 or 2) on 128-bit vectors, for widths that are
    // multiples of 4; needs SSSE3 (VectorInterFilterAvailable) and gives the
    // scalar passes' bytes for any taps (taps its 16-bit sums cannot hold
    // exactly take the scalar passes).
    void FilterPassVector(const uint8_t* source, int64_t sourceStride, int64_t step, uint8_t* destination,
                          int64_t destinationStride, uint32_t width, uint32_t height, const int32_t* taps,
                          uint32_t tapCount) noexcept;
    bool VectorInterFilterAvailable() noexcept;
    // A whole 4-, 8- or 16-wide prediction with the tables' filters, as
    // SixTapPredict (sixTap) or the two bilinear passes form it, on the
    // vector passes; at least one fraction is not zero. Needs SSSE3.
    void PredictFractionVector(const uint8_t* source, int64_t sourceStride, uint8_t* destination,
                               int64_t destinationStride, uint32_t width, uint32_t height, uint32_t fractionX,
                               uint32_t fractionY, bool sixTap) noexcept;
    // The region of regionWidth (at most 21) x regionHeight pixels at
    // (left, top) of a plane of planeWidth (at least 32) x planeHeight,
    // positions outside clamped to the edges, into region (rows
    // regionWidth apart) with byte shuffles; stores 32 bytes a row, so
    // region has 32 - regionWidth bytes to spare after its last row. Needs
    // SSSE3.
    void GatherRegionVector(const uint8_t* plane, int64_t stride, int32_t planeWidth, int32_t planeHeight, int32_t left,
                            int32_t top, int32_t regionWidth, int32_t regionHeight, uint8_t* region) noexcept;
    void CopyBlock(const uint8_t* source, int64_t sourceStride, uint8_t* destination, int64_t destinationStride,
                   uint32_t width, uint32_t height) noexcept;

    extern const int32_t SixTapFilters[8][6];
    extern const int32_t BilinearFilters[8][2];
}
