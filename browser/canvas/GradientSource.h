#pragma once

// browser::canvas::Context2D::GradientSource: the paint source of a fill or
// stroke whose style is a CanvasGradient. MakeSource builds one per drawing
// operation from the gradient record and the inverse of the current
// transform; the record is read only here, so stops added later affect only
// later drawings. Each pixel centre is mapped into gradient space, given the
// parameter t of the linear, radial or conic geometry, and coloured from the
// stop list: straight RGBA is interpolated between the two stops around t and
// premultiplied afterwards, then multiplied by coverage. Large "source-over"
// draws take FillPixels instead, which looks t up in a premultiplied table of
// 4096 cells built once per source (see ramp).
//
// Failure: nothing is reported. No stops, or a linear gradient with equal
// points, or a radial one with equal circles, paints transparent black; a
// radial pixel no circle reaches is transparent. Growing the scratch arrays
// may raise core::OutOfMemory.

#include "browser/canvas/Context2D.h"

namespace browser::canvas
{
    class Context2D::GradientSource final : public Context2D::Source
    {
    public:
        // inverse takes device points into gradient space.
        GradientSource(const Gradient& gradient, const Matrix2D& inverse);

        void Fill(int32_t y, int32_t x, int32_t n, const float* coverage, const SpanPlanes& planes) override;
        // Builds the ramp table for a draw of at least MinimumTableArea pixels.
        bool PreparePixels(uint64_t area) override;
        void FillPixels(int32_t y, int32_t x, int32_t n, uint32_t* out) noexcept override;

        // The ramp table: entry 0 for t <= 0, 1 + i for t in cell i of
        // [0, 1) cut into RampCells, RampCells + 1 for t >= 1 (and NaN); each
        // the premultiplied bytes of the cell's centre, or RampExact where
        // the cell touches a stop or its colour moves more than half a level
        // from its centre: those pixels take the exact rule.
        static constexpr int32_t RampCells = 4096;
        static constexpr uint32_t RampExact = 0x00ffffffu;
        // Below this many pixels building the table costs more than it saves.
        static constexpr uint64_t MinimumTableArea = 16384;
        core::Array<uint32_t> ramp;
        // The table's entry for t.
        static int32_t RampIndex(float t) noexcept
        {
            if (!(t < 1.0f))
                return RampCells + 1;
            if (!(t > 0.0f))
                return 0;
            const int32_t cell = int32_t(t * float(RampCells));
            return 1 + (cell < RampCells - 1 ? cell : RampCells - 1);
        }
        // The premultiplied bytes of the exact rule at t.
        uint32_t ExactPixel(float t) const noexcept;

        uint8_t kind;
        Matrix2D inverse;
        // Per stop, and per stop after the first the difference to the previous one.
        core::Array<float> offset, red, green, blue, alpha;
        core::Array<float> offsetDelta, redDelta, greenDelta, blueDelta, alphaDelta;
        float conicX = 0, conicY = 0;
        double startAngle = 0;
        float linearX0 = 0, linearY0 = 0, linearDx = 0, linearDy = 0, linearLength2 = 0;
        double radialX0 = 0, radialY0 = 0, radialCdx = 0, radialCdy = 0, radialR0 = 0, radialDr = 0, radialA = 0;
        uint8_t degenerate = 0;
        uint8_t solid = 0;
        float solidColour[4] = {0, 0, 0, 0};
        core::Array<float> tScratch;
        core::Array<float> coverageScratch;

        // The premultiplied colour times coverage of each t into the planes.
        void EvaluateRamp(const float* t, const float* coverage, int64_t count, const SpanPlanes& planes) const noexcept;

    private:
        void AddStop(float stopOffset, float r, float g, float b, float a);
        void MakeSolidFromStop(uint64_t index) noexcept;
        void LinearSpan(int32_t y, int32_t x, int32_t n, float* t) const noexcept;
        void RadialSpan(int32_t y, int32_t x, int32_t n, const float* coverage, float* t, float* masked) const noexcept;
        // Eight pixels a step (AVX2), the doubles of the one-pixel rule in its
        // order; a not near 0. The count done.
        int32_t RadialSpanWide(int32_t y, int32_t x, int32_t n, const float* coverage, float* t,
                               float* masked) const noexcept;
        void ConicSpan(int32_t y, int32_t x, int32_t n, float* t) const noexcept;
        void GradientPoint(int32_t y, int32_t x, float& gx, float& gy) const noexcept;
    };
}
