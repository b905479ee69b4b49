#pragma once

// Transformed image sampling: a destination row filled by sampling a
// premultiplied R8G8B8A8 source through a 4x4 transform, one row at a time.
// Whole-pixel shifts and quarter turns are copied without filtering;
// everything else is sampled bilinearly, eight pixels at a time (AVX2) where
// the processor allows, giving exactly the pixels of the per-pixel rule.
// Only the valid rectangle left ≤ x < right, top ≤ y < bottom of the source
// is read; positions outside it, non-finite positions and positions whose
// floor lies outside the 32-bit range give transparent pixels. Nothing here
// allocates, reports or throws.

#include <cstdint>

namespace browser
{
    struct Matrix3D;
}

namespace browser::graphics
{
    // The nine elements of a transform matrix the sampler reads. A
    // destination point (X, Y) maps to the source point
    // ((m11·X + m21·Y + m41) / W, (m12·X + m22·Y + m42) / W) with
    // W = m14·X + m24·Y + m44.
    struct SamplingTransform
    {
        double m11 = 1, m12 = 0, m14 = 0;
        double m21 = 0, m22 = 1, m24 = 0;
        double m41 = 0, m42 = 0, m44 = 1;

        // The elements of a CSS transform matrix that act on the plane z = 0.
        static SamplingTransform FromMatrix(const browser::Matrix3D& matrix) noexcept;

        bool IsAffine() const noexcept { return m14 == 0 && m24 == 0 && m44 == 1; }
    };

    // A source buffer: pixel (x, y) at byte y × stride + 4 × x.
    struct SamplingSource
    {
        const void* pixels = nullptr;
        uint64_t stride = 0;
        int32_t left = 0;
        int32_t top = 0;
        int32_t right = 0;
        int32_t bottom = 0;
    };

    // Fills output[0 .. count − 1] for destination pixels (x + i, y), sampled
    // at their centres; (ox, oy) is the source-space position of buffer pixel (0, 0).
    void SampleTransformedRow(const SamplingSource& source, const SamplingTransform& transform, int32_t ox, int32_t oy, int32_t x,
                              int32_t y, int32_t count, uint32_t* output) noexcept;
    // The same through a whole transform matrix (its z row and column are not read).
    void SampleTransformedRow(const SamplingSource& source, const browser::Matrix3D& transform, int32_t ox, int32_t oy, int32_t x,
                              int32_t y, int32_t count, uint32_t* output) noexcept;

    // The per-pixel bilinear rule at buffer position (u, v) (pixel centres at
    // whole numbers): true and the pixel written, or false and nothing written.
    bool SampleBilinear(const SamplingSource& source, double u, double v, uint32_t& output) noexcept;

    // Source row `row` from column `startColumn`; alpha-0 pixels and pixels
    // outside the valid rectangle come out 0.
    void CopyShiftedRow(const SamplingSource& source, int64_t startColumn, int64_t row, int32_t count, uint32_t* output) noexcept;

    // Pixel i is source pixel (startX + stepX × i, startY + stepY × i).
    void SampleQuarterTurnRow(const SamplingSource& source, int64_t startX, int64_t startY, int32_t stepX, int32_t stepY,
                              int32_t count, uint32_t* output) noexcept;

    // Eight-lane bilinear routines (AVX2; only when HasWidePixelPaths() and
    // stride × bottom < 2^31 − 1): each fills the first count rounded down to
    // 8 pixels and returns that number.
    int32_t SampleScaledRow8(const SamplingSource& source, const SamplingTransform& transform, int32_t ox, int32_t oy, int32_t x,
                             int32_t y, int32_t count, uint32_t* output) noexcept;
    int32_t SampleAffineRow8(const SamplingSource& source, const SamplingTransform& transform, int32_t ox, int32_t oy, int32_t x,
                             int32_t y, int32_t count, uint32_t* output) noexcept;
    int32_t SamplePerspectiveRow8(const SamplingSource& source, const SamplingTransform& transform, int32_t ox, int32_t oy, int32_t x,
                                  int32_t y, int32_t count, uint32_t* output) noexcept;
}
