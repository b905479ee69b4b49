#pragma once

// The AV1 prediction steps of the block reconstruction walk: intra
// prediction (edge preparation, DC, directional with edge filtering and
// upsampling, smooth, Paeth, the recursive filter-intra predictor, chroma
// from luma), inter prediction with its compound masks and distance
// weights, sub-sample interpolation, warped motion and overlapped block
// motion compensation, each the format's process bit for bit. All of them
// write into the context's target planes and use its scratch buffers; none
// allocates (the wedge table is built once per process) and none throws
// except PredictInterBlock, which raises BadFormat "a block refers to a
// frame that is not there" for a reference without a picture.
//
// Positions and sizes are trusted to lie inside the frame's 4x4 grid as
// the walk passes them; reference reads are clamped to the reference's
// planes.

#include "vyr/video/av1/TileReconstructor.h"

#include <cstdint>

namespace vyr::video::av1
{
    // ---- Intra prediction.

    // Mode numbers of the luma and chroma intra modes.
    enum : uint32_t
    {
        DC_PRED = 0,
        V_PRED = 1,
        H_PRED = 2,
        D45_PRED = 3,
        D135_PRED = 4,
        D113_PRED = 5,
        D157_PRED = 6,
        D203_PRED = 7,
        D67_PRED = 8,
        SMOOTH_PRED = 9,
        SMOOTH_V_PRED = 10,
        SMOOTH_H_PRED = 11,
        PAETH_PRED = 12,
        UV_CFL_PRED = 13,
    };

    // Writes the (1 << log2W) x (1 << log2H) prediction at (x, y) of the
    // plane; log2W, log2H 2 to 6. Filter intra runs for luma when the block
    // has use_filter_intra, whatever mode says.
    void PredictIntra(TileReconstructor& context, const BlockInfo& block, uint32_t plane, int32_t x, int32_t y,
                      bool haveLeft, bool haveAbove, bool haveAboveRight, bool haveBelowLeft, uint32_t mode,
                      uint32_t log2W, uint32_t log2H) noexcept;
    // Adds the block's scaled luma AC to the DC prediction at (x, y).
    void PredictChromaFromLuma(TileReconstructor& context, const BlockInfo& block, uint32_t plane, int32_t x,
                               int32_t y, uint32_t txSize) noexcept;
    // 1 when the above or left neighbour uses a smooth mode.
    uint32_t GetIntraFilterType(const TileReconstructor& context, const BlockInfo& block, uint32_t plane) noexcept;
    uint32_t IntraEdgeFilterStrength(int32_t w, int32_t h, uint32_t filterType, int32_t delta) noexcept;
    // edge[0] is the corner (the format's entry -1); filters count entries
    // from there in place.
    void FilterIntraEdge(int32_t* edge, int32_t count, uint32_t strength) noexcept;
    // edge[0] is the corner; count entries after it become 2 count - 1
    // from edge[-1] on (edge[-1] must exist). Values are clipped to
    // [0, maxValue].
    void UpsampleIntraEdge(int32_t* edge, int32_t count, int32_t maxValue) noexcept;

    // ---- Inter prediction.

    // All planes of one inter or intra block copy block.
    void PredictInterBlock(TileReconstructor& context, const BlockInfo& block);
    // One w x h prediction block at (x, y) of the plane with the motion of
    // the block stored at unit (candRow, candCol).
    void PredictInter(TileReconstructor& context, const BlockInfo& block, uint32_t plane, int32_t x, int32_t y,
                      int32_t w, int32_t h, int32_t candRow, int32_t candCol);
    void BlendMasked(TileReconstructor& context, const BlockInfo& block, uint32_t plane, int32_t x, int32_t y,
                     int32_t w, int32_t h) noexcept;
    // The one-time wedge table; returns the w x h mask (rows of w) of a
    // block size with wedges, or null.
    void BuildWedgeMasks() noexcept;
    const uint8_t* WedgeMask(uint32_t miSize, uint32_t sign, uint32_t wedge) noexcept;
    // The format's distance weights for the references of candidate.
    void ComputeDistanceWeights(TileReconstructor& context, const BlockInfo& candidate) noexcept;

    // ---- Sub-sample interpolation.

    // Prediction of w x h samples of one reference plane from startX,
    // startY with steps xStep, yStep (1/1024 sample) into output (rows of
    // w), with the candidate's interp_filter (0 vertical, 1 horizontal).
    void InterpolateBlock(TileReconstructor& context, uint32_t plane, const ReferenceView& reference, int64_t startX,
                          int64_t startY, int32_t xStep, int32_t yStep, int32_t w, int32_t h,
                          const BlockInfo& candidate, int32_t* output) noexcept;
    // The unscaled kernel for widths that are multiples of 8, through a
    // 16-bit intermediate; x0, y0 the first tap's column and row (position
    // - 3). Vector where the processor has AVX2, else its scalar twin;
    // eightBit (samples of at most 8 bits) lets the horizontal pass work in
    // 16-bit lanes, with the same results.
    void InterpolateUnscaledWide(const uint16_t* plane, int64_t stride, int32_t x0, int32_t y0, bool noClamp,
                                 int32_t lastX, int32_t lastY, const int16_t* horizontalTaps,
                                 const int16_t* verticalTaps, bool horizontalPhaseZero, bool verticalPhaseZero,
                                 int32_t round0, int32_t round1, int32_t w, int32_t h, bool eightBit,
                                 int16_t* intermediate, int32_t* output) noexcept;

    // ---- Warped motion.

    struct Shear
    {
        int32_t alpha = 0;
        int32_t beta = 0;
        int32_t gamma = 0;
        int32_t delta = 0;
    };
    // Validates a model and derives its shears.
    bool SetupShear(const int32_t model[6], Shear& shear) noexcept;
    // One warp sample of the local estimation: source centre (row, column)
    // then destination centre, in 1/8 luma sample.
    struct WarpSample
    {
        int32_t sourceRow;
        int32_t sourceCol;
        int32_t destinationRow;
        int32_t destinationCol;
    };
    // Least-squares fit of the samples around the block's first motion
    // vector; returns LocalValid (the model's SetupShear validity).
    bool EstimateLocalWarp(const BlockInfo& block, const WarpSample* samples, uint32_t count,
                           int32_t model[6]) noexcept;
    // Unit (i8, j8) of the w x h prediction at (x, y) into output (rows of
    // w).
    void WarpBlock(TileReconstructor& context, const int32_t model[6], const Shear& shear, uint32_t plane,
                   const ReferenceView& reference, int32_t x, int32_t y, int32_t i8, int32_t j8, int32_t w,
                   int32_t h, int32_t* output) noexcept;
    // A whole 8x8 unit from (ix4, sx4, iy4, sy4); output at the unit's
    // first sample with its row stride.
    void WarpBlock8x8Wide(const uint16_t* plane, int64_t stride, int32_t lastX, int32_t lastY, int32_t ix4,
                          int32_t sx4, int32_t iy4, int32_t sy4, const Shear& shear, int32_t round0,
                          int32_t round1, int32_t* output, int32_t outputStride) noexcept;

    // ---- Overlapped block motion compensation.

    // w, h the plane block in samples.
    void ApplyOverlappedPrediction(TileReconstructor& context, const BlockInfo& block, uint32_t plane, int32_t w,
                                   int32_t h);
    // pass 0 above, 1 left; mask of the overlap's length.
    void PredictOverlap(TileReconstructor& context, const BlockInfo& neighbour, uint32_t plane, int32_t col4,
                        int32_t row4, int32_t predW, int32_t predH, uint32_t pass, const uint8_t* mask);
}
