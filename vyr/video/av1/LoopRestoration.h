#pragma once

// AV1 loop restoration, the last in-loop filter: per restoration unit a
// separable 7-tap Wiener filter or the self-guided filter, one 64-row
// stripe at a time (stripes start 8 luma rows up). Samples inside the
// stripe come from the CDEF output, those above and below it from the
// deblocked frame, at most 2 rows beyond the stripe; columns and rows
// outside the plane repeat its edge. Stripe calls write only their own
// rows of the destination and may run in parallel, each with its own
// scratch record. The scratch arrays only grow; growing may raise
// core::OutOfMemory, nothing else throws.

#include "core/Array.h"
#include "vyr/video/av1/FrameHeader.h"
#include "vyr/video/av1/SamplePlanes.h"
#include "vyr/video/av1/SequenceHeader.h"

#include <cstdint>

namespace vyr::video::av1
{
    // One restoration unit as the tile parse reads it.
    struct RestorationUnit
    {
        // 0 none, 1 Wiener, 2 self-guided.
        uint8_t type;
        // Self-guided parameter set, 0..15.
        uint8_t sgrSet;
        // Taps 0..2 of pass 0 (vertical), then of pass 1 (horizontal).
        int8_t wiener[2][3];
        // The self-guided weights w0 and w1.
        int8_t xqd[2];
    };

    // A plane's units, row-major with unitCols a row.
    struct RestorationUnits
    {
        int32_t unitRows = 0;
        int32_t unitCols = 0;
        const RestorationUnit* units = nullptr;
    };

    // Working arrays of one stripe task, reused from call to call.
    struct RestorationScratch
    {
        core::Array<uint16_t> fetched;
        core::Array<int16_t> intermediate;
        // Column sums of samples and of their squares over one window height.
        core::Array<int32_t> boxSum;
        core::Array<int32_t> boxSquareSum;
        core::Array<int32_t> boxA;
        core::Array<int32_t> boxB;
        core::Array<int32_t> filtered0;
        core::Array<int32_t> filtered1;
    };

    // The two source frames of one stripe of one plane, and its bounds.
    struct RestorationView
    {
        const SamplePlanes* cdef;
        const SamplePlanes* deblocked;
        uint32_t plane;
        int32_t StripeStartY;
        int32_t StripeEndY;
        int32_t PlaneEndX;
        int32_t PlaneEndY;
    };

    // All planes of stripe `stripe`: its rows of the CDEF output (upscaled
    // when super-resolution is on) copied to the destination, then every
    // unit of a Wiener or self-guided type filtered over them.
    void RestoreStripe(const SequenceHeader& sequence, const FrameHeader& header, const RestorationUnits* units,
                       const SamplePlanes& cdef, const SamplePlanes& deblocked, const SamplePlanes& destination,
                       int32_t stripe, RestorationScratch& scratch);

    // rows x width source samples from (x, y), clamped as above, into
    // destination rows of `stride`.
    void FetchRestorationRows(const RestorationView& view, int32_t x, int32_t y, int32_t width, int32_t rows,
                              uint16_t* destination, int64_t stride) noexcept;

    // One unit's part of the stripe: width x height samples at (x, y).
    void WienerFilterUnit(int32_t bitDepth, const RestorationView& view, const RestorationUnit& unit,
                          const SamplePlanes& destination, int32_t x, int32_t y, int32_t width, int32_t height,
                          RestorationScratch& scratch);
    void SelfGuidedFilterUnit(int32_t bitDepth, const RestorationView& view, const RestorationUnit& unit,
                              const SamplePlanes& destination, int32_t x, int32_t y, int32_t width, int32_t height,
                              RestorationScratch& scratch);

    // The Wiener passes (AVX2 where the processor has it, else scalar
    // twins; the same values): horizontal over height + 6 rows of width, a
    // multiple of 8 (the fetch holding width + 6 columns), then vertical,
    // which stores exactly width samples a row.
    void WienerHorizontal(const uint16_t* fetched, int64_t fetchedStride, int32_t width, int32_t height,
                          const int32_t* taps, int32_t bitDepth, int16_t* intermediate,
                          int64_t intermediateStride) noexcept;
    void WienerVertical(const int16_t* intermediate, int64_t intermediateStride, int32_t width, int32_t height,
                        const int32_t* taps, int32_t bitDepth, uint16_t* destination,
                        int64_t destinationStride) noexcept;

    // One self-guided pass (0 radius 2, 1 radius 1 of the set) over the
    // fetched samples, whose (3, 3) is the unit's first sample; output
    // width x height values. Does nothing for a radius of 0.
    void BoxFilter(const uint16_t* fetched, int64_t fetchedStride, int32_t width, int32_t height, uint32_t set,
                   uint32_t pass, int32_t bitDepth, RestorationScratch& scratch, int32_t* output);
} // namespace vyr::video::av1
