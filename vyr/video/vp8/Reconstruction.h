#pragma once

// The per-block steps of VP8 reconstruction: the macroblock token reader
// with its non-zero contexts, the inverse Walsh-Hadamard and DCT (RFC 6386
// section 14, bit-exact), the whole-block and 4x4 intra predictors (section
// 12) and the loop filter (section 15). Scalar code, shared by the video
// decoder and lossy WebP. Nothing here fails.

#include <cstdint>

namespace vyr::video
{
    struct DecodedPicture;
}

namespace vyr::video::vp8
{
    class BoolDecoder;
    struct DequantFactors;

    // Reads the 25 (or 24) blocks of a macroblock into coefficients (24 x 16,
    // natural order: Y 0-15, U 16-19, V 20-23). above and left are the 9-byte
    // non-zero contexts. True when any block had tokens past its first
    // position. With acBlocks, sets there bit b for each block b that had
    // tokens past position 1: the others hold at most their DC; with
    // tokenBlocks, bit b for each block that had tokens past its first
    // position: the others were not written (but the luma DCs with the
    // second-order block).
    bool ReadMacroblockTokens(BoolDecoder& decoder, const uint8_t* coefficientProbabilities,
                              const DequantFactors& factors, bool hasSecondOrder, uint8_t* above, uint8_t* left,
                              int16_t* coefficients, uint32_t* acBlocks = nullptr,
                              uint32_t* tokenBlocks = nullptr) noexcept;

    // Writes coefficient 0 of each of the 16 luma blocks.
    void InverseWalshHadamard(const int16_t* input, int16_t* coefficients) noexcept;

    // The inverse Walsh-Hadamard transform's final rounding of one output.
    inline int16_t RoundWalshHadamard(int32_t sum) noexcept { return static_cast<int16_t>((sum + 3) >> 3); }

    // InverseWalshHadamard of a block whose only non-zero input is its DC: every output is that DC
    // rounded, so most second-order blocks need no transform.
    inline void InverseWalshHadamardDc(int16_t dc, int16_t* coefficients) noexcept
    {
        const int16_t value = RoundWalshHadamard(dc);
        for (uint32_t b = 0; b < 16; ++b)
            coefficients[b * 16] = value;
    }

    // Adds the inverse DCT of 16 coefficients to the 4x4 prediction at
    // destination, clamping to 0..255. Runs the 128-bit vector path when the
    // processor has SSE4.1, else the scalar one; both give the same bytes.
    void InverseDctAdd(const int16_t* coefficients, uint8_t* destination, int64_t stride) noexcept;
    void InverseDctAddScalar(const int16_t* coefficients, uint8_t* destination, int64_t stride) noexcept;
    void InverseDctAddVector(const int16_t* coefficients, uint8_t* destination, int64_t stride) noexcept;
    // The transform of a DC alone: add (the DC's (value + 4) >> 3, -4096 to
    // 4095) to the 4x4 pixels, clamped; gives the scalar path's bytes.
    void DcAddVector(int32_t add, uint8_t* destination, int64_t stride) noexcept;
    // The same for count (2 or 4) DC-only blocks side by side, 16 coefficients
    // apart, their 4x4 areas 4 pixels apart.
    void DcAddRowVector(const int16_t* blocks, uint32_t count, uint8_t* destination, int64_t stride) noexcept;
    bool VectorTransformAvailable() noexcept;

    // Adds the residual of one macroblock (coefficients as ReadMacroblockTokens
    // leaves them) to the prediction in an 8-bit picture's planes: the 16
    // luma blocks when asked, then the 4 U and 4 V blocks. acBlocks as
    // ReadMacroblockTokens sets it (blocks without their bit hold at most
    // their DC); by default every block may hold more.
    constexpr uint32_t AllBlocksMayHaveAc = 0xFFFFFF;
    void AddResidual(DecodedPicture& picture, uint32_t column, uint32_t row, const int16_t* coefficients,
                     bool includeLuma, uint32_t acBlocks = AllBlocksMayHaveAc) noexcept;

    // Whole-block prediction (n = 16 or 8); above[-1] is the top-left pixel.
    // Modes: 0 DC, 1 V, 2 H, 3 TM.
    void PredictBlock(uint32_t mode, const uint8_t* above, const uint8_t* left, bool hasAbove, bool hasLeft,
                      uint32_t n, uint8_t* destination, int64_t stride) noexcept;

    // 4x4 prediction; above[-1] is the top-left pixel, above[0..7] the four
    // above and four above-right pixels.
    void PredictSubblock(uint32_t mode, const uint8_t* above, const uint8_t* left, uint8_t* destination,
                         int64_t stride) noexcept;

    struct FilterParams
    {
        uint32_t edgeLimit = 0; // 0: not filtered
        uint32_t interiorLimit = 0;
        uint32_t threshold = 0;
        uint8_t innerEdges = 0;
    };

    // The parameters of a filter level (interior limit from the sharpness,
    // threshold by frame kind); a level of 0 or less only sets edgeLimit 0.
    void ComputeFilterParams(int32_t level, int32_t sharpness, bool keyFrame, FilterParams& params) noexcept;

    // Filters the edges of one macroblock: the left edge and the top edge
    // when asked, then the inner edges when the record says so; vertical
    // edges before horizontal ones. The simple filter touches luma only.
    void FilterMacroblock(uint8_t* y, uint8_t* u, uint8_t* v, int64_t lumaStride, int64_t chromaStride,
                          const FilterParams& params, bool simple, bool leftEdge, bool topEdge) noexcept;

    // Filter types of FilterEdge.
    enum : uint32_t
    {
        SimpleEdgeFilter = 0,
        MacroblockEdgeFilter = 1,
        InnerEdgeFilter = 2,
    };

    // One edge: q0 of the first position at `first`, `across` the step
    // over the edge, `along` the step to the next position. Edges of 16
    // positions run the 128-bit vector path (SSE2), others the scalar one;
    // both give the same bytes.
    void FilterEdge(uint32_t type, uint8_t* first, int64_t across, int64_t along, uint32_t count, uint32_t limit,
                    uint32_t interior, uint32_t threshold) noexcept;

    // Two edges of 8 positions filtered as one of 16 (the U and V edges of
    // a macroblock): positions 0..7 from first, 8..15 from second.
    void FilterEdgePair(uint32_t type, uint8_t* first, uint8_t* second, int64_t across, int64_t along,
                        uint32_t limit, uint32_t interior, uint32_t threshold) noexcept;

    // The two paths of FilterEdge, for tests and measurements. The vector
    // path filters 16 positions (8 at first, 8 at second) across a
    // horizontal edge (along 1) or a vertical one (across 1), with a limit
    // below 255; a vertical edge's 8 bytes of each row are stored back.
    void FilterEdgeScalar(uint32_t type, uint8_t* first, int64_t across, int64_t along, uint32_t count,
                          uint32_t limit, uint32_t interior, uint32_t threshold) noexcept;
    void FilterEdgeVector(uint32_t type, uint8_t* first, uint8_t* second, int64_t across, int64_t along,
                          uint32_t limit, uint32_t interior, uint32_t threshold) noexcept;
    // FilterMacroblock on the vector path: every edge in one call, U and V
    // as pairs; edge limits (plus 4) below 255.
    void FilterMacroblockVector(uint8_t* y, uint8_t* u, uint8_t* v, int64_t lumaStride, int64_t chromaStride,
                                const FilterParams& params, bool simple, bool leftEdge, bool topEdge) noexcept;

    // The vector paths of the transforms, the loop filter and the sub-pixel
    // filters, and the token reader's BMI2 path, run where the processor has
    // them unless turned off here for the whole process (tests and
    // measurements compare both paths).
    void SetVectorKernelsEnabled(bool enabled) noexcept;
    bool VectorKernelsEnabled() noexcept;
}
