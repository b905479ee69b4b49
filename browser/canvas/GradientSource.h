#pragma once

// browser::canvas::Context2D::GradientSource: the paint source of a fill or
// stroke whose style is a CanvasGradient. MakeSource builds one per drawing
// operation from the gradient record and the inverse of the current
// transform; the record is read only here, so stops added later affect only
// later drawings. Each pixel centre is mapped into gradient space, given the
// parameter t of the linear, radial or conic geometry, and coloured from the
// stop list (no colour table): straight RGBA is interpolated between the two
// stops around t and premultiplied afterwards, then multiplied by coverage.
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
        void ConicSpan(int32_t y, int32_t x, int32_t n, float* t) const noexcept;
        void GradientPoint(int32_t y, int32_t x, float& gx, float& gy) const noexcept;
    };
}
