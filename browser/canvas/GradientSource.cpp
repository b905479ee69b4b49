/*
 * Turns a gradient record into spans of colour. The constructor unpacks the stops and the geometry
 * and settles whether one solid colour will do. Otherwise a span first gets its t values from the
 * linear, radial or conic routine, and EvaluateRamp then turns t and coverage into premultiplied
 * float planes. For byte output PreparePixels has to return true before FillPixels runs, because
 * FillPixels reads the table built there and falls back to ExactPixel for marked entries. The AVX2
 * helpers handle whole groups of eight and return the count done, from which the one-pixel loops
 * carry on. Fill and FillPixels share the scratch arrays, so a source serves one span at a time.
 */
#include "browser/canvas/GradientSource.h"
#include "browser/canvas/PixelCentresWide.h"

#include "browser/graphics/Blend.h"

#include "vyr/graphics/Colour.h"

#include <immintrin.h>

#include <cmath>

namespace browser::canvas
{
    namespace
    {
        constexpr double gradientTwoPi = 6.283185307179586;

        // atan2 of the eight-pixel groups: a polynomial in the ratio of the
        // smaller to the larger magnitude, folded into the right octant.
        float GradientPolynomialAtan2(float dy, float dx) noexcept
        {
            const float ax = std::fabs(dx);
            const float ay = std::fabs(dy);
            const float m = ax > ay ? ax : ay;
            // When both differences are 0 the division would be 0 / 0 and give NaN. With q set to
            // 0 the centre itself still gets a defined angle.
            const float q = m == 0.0f ? 0.0f : (ax < ay ? ax : ay) / m;
            const float z = q * q;
            float p = -0.004054407f;
            p = 0.021862339f + z * p;
            p = -0.055911362f + z * p;
            p = 0.096421205f + z * p;
            p = -0.13908596f + z * p;
            p = 0.19946559f + z * p;
            p = -0.3332986f + z * p;
            p = 0.99999934f + z * p;
            p = q * p;
            // The ratio was taken smaller over larger, so a steep direction holds the complement
            // of its angle and is turned back here; a negative dx then mirrors it, and dy gives
            // the sign. For dy = 2, dx = -1: q = 0.5, p is about 0.4636, then 1.1071, then 2.0344.
            // The order of these steps matters.
            if (ay > ax)
                p = 1.5707964f - p;
            if (std::signbit(dx))
                p = 3.1415927f - p;
            return std::copysign(p, dy);
        }

        // v clamped to [0, 1] with NaN kept, as the one-pixel comparisons do.
        __attribute__((target("avx2"), always_inline)) inline __m256 GradientClampWide(__m256 v) noexcept
        {
            // Ordered comparisons are false for NaN, so neither blend replaces it. The min and max
            // instructions would return one operand by its position instead, and NaN would turn
            // into a bound.
            v = _mm256_blendv_ps(v, _mm256_setzero_ps(), _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_LT_OQ));
            return _mm256_blendv_ps(v, _mm256_set1_ps(1.0f), _mm256_cmp_ps(v, _mm256_set1_ps(1.0f), _CMP_GT_OQ));
        }

        // Does the whole groups of eight and returns how many pixels that was, a multiple of 8 and
        // 0 when n is below 8. The caller has to finish from there.
        __attribute__((target("avx2"))) int32_t GradientLinearWide(const Matrix2D& m, float x0, float y0, float dx,
                                                                   float dy, float length2, int32_t y, int32_t x,
                                                                   int32_t n, float* t) noexcept
        {
            int32_t i = 0;
            for (; i + 8 <= n; i += 8)
            {
                __m256 gx, gy;
                MapPixelCentresWideFloat(m, y, x + i, gx, gy);
                // The same float steps as the loop in LinearSpan: differences, two products, a
                // sum, one division. A fused multiply-add or a reciprocal of length2 could round
                // differently, and pixels in the groups would stop matching those in the tail.
                const __m256 along = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(gy, _mm256_set1_ps(y0)), _mm256_set1_ps(dy)),
                                                   _mm256_mul_ps(_mm256_sub_ps(gx, _mm256_set1_ps(x0)), _mm256_set1_ps(dx)));
                _mm256_storeu_ps(t + i, GradientClampWide(_mm256_div_ps(along, _mm256_set1_ps(length2))));
            }
            return i;
        }

        // The radial rule of four pixels whose gradient points are in
        // doubles gx, gy (already rounded through floats): t clamped, and
        // the mask of the pixels a circle reaches. a is not near 0.
        __attribute__((target("avx2"), always_inline)) inline __m256d GradientRadialWide(
            __m256d gx, __m256d gy, double x0, double y0, double cdx, double cdy, double r0, double dr, double a,
            __m256d& reached) noexcept
        {
            const __m256d dx = _mm256_sub_pd(gx, _mm256_set1_pd(x0));
            const __m256d dy = _mm256_sub_pd(gy, _mm256_set1_pd(y0));
            // A point d from the start centre lies on circle t when |d - t cd| = r0 + t dr.
            // Squared, that is A t² - 2 B t + C = 0, so the roots are (B ± sqrt(B² - A C)) / A,
            // with the factors of 2 and 4 already cancelled.
            const __m256d B = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dy, _mm256_set1_pd(cdy)), _mm256_mul_pd(dx, _mm256_set1_pd(cdx))),
                                            _mm256_set1_pd(r0 * dr));
            const __m256d C = _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy)), _mm256_set1_pd(r0 * r0));
            const __m256d A = _mm256_set1_pd(a);
            const __m256d D = _mm256_sub_pd(_mm256_mul_pd(B, B), _mm256_mul_pd(A, C));
            // False for a negative D and for NaN. Masking D with it before the root turns those
            // lanes into 0, so they don't produce NaN; reached drops them later.
            const __m256d real = _mm256_cmp_pd(D, _mm256_setzero_pd(), _CMP_GE_OQ);
            const __m256d s = _mm256_sqrt_pd(_mm256_and_pd(D, real));
            const __m256d larger = _mm256_div_pd(_mm256_add_pd(B, s), A);
            const __m256d smaller = _mm256_div_pd(_mm256_sub_pd(B, s), A);
            // A negative a swaps the two roots. Circles about one centre with radii 0 and 10 give
            // a = -100; at distance 5, B = 0, C = 25, D = 2500 and s = 50, so "larger" is -0.5 and
            // "smaller" is 0.5. High is then 0.5, where the radius is 5.
            const __m256d order = _mm256_cmp_pd(larger, smaller, _CMP_GT_OQ);
            const __m256d high = _mm256_blendv_pd(smaller, larger, order);
            const __m256d low = _mm256_blendv_pd(larger, smaller, order);
            const __m256d startRadius = _mm256_set1_pd(r0), radiusChange = _mm256_set1_pd(dr);
            const __m256d highReaches =
                _mm256_cmp_pd(_mm256_add_pd(startRadius, _mm256_mul_pd(high, radiusChange)), _mm256_setzero_pd(), _CMP_GE_OQ);
            const __m256d lowReaches =
                _mm256_cmp_pd(_mm256_add_pd(startRadius, _mm256_mul_pd(low, radiusChange)), _mm256_setzero_pd(), _CMP_GE_OQ);
            // A root counts only if its circle has a radius of at least 0. The high root is taken
            // when it qualifies and the low one otherwise; lanes with neither come out as 0.
            reached = _mm256_and_pd(real, _mm256_or_pd(highReaches, lowReaches));
            return _mm256_and_pd(_mm256_blendv_pd(low, high, highReaches), reached);
        }

        // Table entries of eight t values a step (RampIndex in each lane);
        // entries that ask for the exact rule get it. The count done.
        __attribute__((target("avx2"))) int32_t GradientLookupWide(const Context2D::GradientSource& source,
                                                                   const float* t, int32_t n, uint32_t* out) noexcept
        {
            using GradientSource = Context2D::GradientSource;
            const int* table = reinterpret_cast<const int*>(source.ramp.Data());
            const __m256 cells = _mm256_set1_ps(float(GradientSource::RampCells));
            const __m256i last = _mm256_set1_epi32(GradientSource::RampCells - 1);
            const __m256i one = _mm256_set1_epi32(1);
            const __m256i exact = _mm256_set1_epi32(int32_t(GradientSource::RampExact));
            int32_t i = 0;
            for (; i + 8 <= n; i += 8)
            {
                const __m256 v = _mm256_loadu_ps(t + i);
                // The order of the two masks follows RampIndex. A t of 0 or less is first forced
                // to index 0, then whatever is not below 1 takes the last entry. NaN fails both
                // tests and so ends at RampCells + 1, which keeps the gather within the table. For
                // t = 0.5 the index is 2048 + 1.
                const __m256i inside = _mm256_castps_si256(_mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GT_OQ));
                const __m256i below = _mm256_castps_si256(_mm256_cmp_ps(v, _mm256_set1_ps(1.0f), _CMP_LT_OQ));
                __m256i index = _mm256_add_epi32(_mm256_min_epi32(_mm256_cvttps_epi32(_mm256_mul_ps(v, cells)), last), one);
                index = _mm256_and_si256(index, inside);
                index = _mm256_blendv_epi8(_mm256_set1_epi32(GradientSource::RampCells + 1), index, below);
                const __m256i entries = _mm256_i32gather_epi32(table, index, 4);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), entries);
                // One bit for each lane whose entry is the marker. The loop clears the lowest set
                // bit on each turn, so its cost is one ExactPixel call per marked lane.
                int marks = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(entries, exact)));
                while (marks != 0)
                {
                    const int k = __builtin_ctz(unsigned(marks));
                    marks &= marks - 1;
                    out[i + k] = source.ExactPixel(t[i + k]);
                }
            }
            return i;
        }
    }

    // The kind picks the geometry: 0 is linear, 1 is radial and other values go to ConicSpan. The
    // stops have to be added before the geometry branches, as MakeSolidFromStop reads them.
    Context2D::GradientSource::GradientSource(const Gradient& gradient, const Matrix2D& inverseTransform)
        : kind(gradient.kind), inverse(inverseTransform)
    {
        conicX = float(gradient.x0);
        conicY = float(gradient.y0);
        startAngle = gradient.startAngle;
        const uint64_t stopCount = gradient.stops.Count();
        for (uint64_t i = 0; i < stopCount; ++i)
        {
            const PackedRGBA packed = gradient.stops[i].colour;
            const vyr::graphics::Colour<float> colour = vyr::graphics::Colour<float>::FromRGBA8(
                {uint8_t(packed & 255u), uint8_t((packed >> 8) & 255u), uint8_t((packed >> 16) & 255u),
                 uint8_t(packed >> 24)});
            // Stops keep the order of the record and are not sorted here. EvaluateRamp searches
            // for the first offset above t, so it relies on ascending offsets.
            AddStop(float(gradient.stops[i].offset), colour.red, colour.green, colour.blue, colour.alpha);
        }

        if (kind == 0)
        {
            linearX0 = float(gradient.x0);
            linearY0 = float(gradient.y0);
            linearDx = float(gradient.x1) - linearX0;
            linearDy = float(gradient.y1) - linearY0;
            linearLength2 = linearDy * linearDy + linearDx * linearDx;
            // Equality is judged on the record's own values, while the length comes from floats.
            // Points that differ in the record may still give a length of 0, and the source then
            // becomes the last stop's colour, so LinearSpan does not divide by 0.
            degenerate = gradient.x0 == gradient.x1 && gradient.y0 == gradient.y1;
            if (stopCount == 1 || (stopCount >= 2 && !(linearLength2 > 0.0f)))
                MakeSolidFromStop(stopCount - 1);
        }
        else if (kind == 1)
        {
            // The values are rounded to float first and only then widened, so the later double
            // arithmetic starts from float precision.
            radialX0 = double(float(gradient.x0));
            radialY0 = double(float(gradient.y0));
            radialR0 = double(float(gradient.r0));
            radialCdx = double(float(gradient.x1)) - radialX0;
            radialCdy = double(float(gradient.y1)) - radialY0;
            radialDr = double(float(gradient.r1)) - radialR0;
            // The quadratic coefficient of the radial equation. It is 0 when the centres are as
            // far apart as the radii differ, for example centres 10 apart with radii 0 and 10, and
            // RadialSpan then solves a linear equation.
            radialA = radialCdx * radialCdx + radialCdy * radialCdy - radialDr * radialDr;
            degenerate = gradient.x0 == gradient.x1 && gradient.y0 == gradient.y1 && gradient.r0 == gradient.r1;
            if (stopCount == 1)
                MakeSolidFromStop(0);
        }

        // Has to come after the branches, since it overrides a solid colour they may have set.
        // Marking a source without stops as solid also keeps it away from EvaluateRamp, which
        // reads the first stop unconditionally.
        if (degenerate || stopCount == 0)
        {
            degenerate = 1;
            solid = 1;
            for (float& channel : solidColour)
                channel = 0;
        }
        else
            degenerate = 0;
    }

    // Delta k runs from stop k to stop k + 1, so the delta arrays are one element shorter than the
    // stop arrays. EvaluateRamp indexes them by the lower stop.
    void Context2D::GradientSource::AddStop(float stopOffset, float r, float g, float b, float a)
    {
        const uint64_t count = offset.Count();
        if (count > 0)
        {
            offsetDelta.PushBack(stopOffset - offset[count - 1]);
            redDelta.PushBack(r - red[count - 1]);
            greenDelta.PushBack(g - green[count - 1]);
            blueDelta.PushBack(b - blue[count - 1]);
            alphaDelta.PushBack(a - alpha[count - 1]);
        }
        offset.PushBack(stopOffset);
        red.PushBack(r);
        green.PushBack(g);
        blue.PushBack(b);
        alpha.PushBack(a);
    }

    // Premultiplies here because solid sources skip EvaluateRamp, which does it for the others.
    // The index has to name an existing stop.
    void Context2D::GradientSource::MakeSolidFromStop(uint64_t index) noexcept
    {
        solid = 1;
        solidColour[0] = red[index] * alpha[index];
        solidColour[1] = green[index] * alpha[index];
        solidColour[2] = blue[index] * alpha[index];
        solidColour[3] = alpha[index];
    }

    void Context2D::GradientSource::GradientPoint(int32_t y, int32_t x, float& gx, float& gy) const noexcept
    {
        // The centre is formed in float, the matrix is applied in double, and the result is
        // rounded to float again. The wide routines repeat these roundings, so a change here has
        // to be made there too.
        const double px = double(float(x) + 0.5f);
        const double py = double(float(y) + 0.5f);
        gx = float(inverse.a * px + inverse.c * py + inverse.e);
        gy = float(inverse.b * px + inverse.d * py + inverse.f);
    }

    // Projects the point onto the gradient line: the dot product with the direction, over the
    // squared length. From (0, 0) to (10, 0) with an identity transform, pixel x = 2 has gx = 2.5
    // and t = 25 / 100 = 0.25. The limit is tested in 64 bits because the magnitude of the
    // smallest int32_t does not fit in 32.
    void Context2D::GradientSource::LinearSpan(int32_t y, int32_t x, int32_t n, float* t) const noexcept
    {
        // Eight at a time while x + i stays an exact float, as the one-pixel rule converts it.
        const int32_t done = graphics::HasWidePixelPaths() && std::abs(int64_t(x)) + n < (int64_t(1) << 24)
                                 ? GradientLinearWide(inverse, linearX0, linearY0, linearDx, linearDy, linearLength2, y,
                                                      x, n, t)
                                 : 0;
        for (int32_t i = done; i < n; ++i)
        {
            float gx, gy;
            GradientPoint(y, x + i, gx, gy);
            float value = ((gy - linearY0) * linearDy + (gx - linearX0) * linearDx) / linearLength2;
            // Written as two comparisons so that NaN passes through; EvaluateRamp then gives it
            // the last stop's colour.
            if (value < 0.0f)
                value = 0.0f;
            if (value > 1.0f)
                value = 1.0f;
            t[i] = value;
        }
    }

    // Writes t and a copy of the coverage in which unreached pixels are 0. Coverage and masked may
    // be the same array, as FillPixels passes them, because each element is read before the one at
    // the same index is written.
    void Context2D::GradientSource::RadialSpan(int32_t y, int32_t x, int32_t n, const float* coverage, float* t,
                                               float* masked) const noexcept
    {
        // The wide form divides by radialA, so values near 0 stay with the loop below, which has a
        // separate rule for them.
        const int32_t done = graphics::HasWidePixelPaths() && !(std::fabs(radialA) < 1e-9) &&
                                     std::abs(int64_t(x)) + n < (int64_t(1) << 24)
                                 ? RadialSpanWide(y, x, n, coverage, t, masked)
                                 : 0;
        for (int32_t i = done; i < n; ++i)
        {
            float gx, gy;
            GradientPoint(y, x + i, gx, gy);
            const double dx = double(gx) - radialX0;
            const double dy = double(gy) - radialY0;
            const double B = dy * radialCdy + dx * radialCdx + radialR0 * radialDr;
            const double C = dx * dx + dy * dy - radialR0 * radialR0;
            bool reached = false;
            double root = 0;
            // Without the quadratic term, -2 B t + C = 0 leaves one root. For centres (0, 0) and
            // (10, 0) with radii 0 and 10, the point (5, 0) has B = 50 and C = 25, so t = 0.25: a
            // circle about 2.5 with radius 2.5. If B is near 0 as well there is no usable root and
            // the pixel stays unreached.
            if (std::fabs(radialA) < 1e-9)
            {
                if (!(std::fabs(B) < 1e-12))
                {
                    root = C / (2 * B);
                    reached = radialR0 + root * radialDr >= 0;
                }
            }
            else
            {
                const double D = B * B - radialA * C;
                if (D >= 0)
                {
                    const double s = std::sqrt(D);
                    const double larger = (B + s) / radialA;
                    const double smaller = (B - s) / radialA;
                    // Roots are named by formula; with a negative A the
                    // "larger" formula gives the smaller value.
                    const double high = larger > smaller ? larger : smaller;
                    const double low = larger > smaller ? smaller : larger;
                    // The higher t is tried first because later circles lie over earlier ones. The
                    // test uses the unclamped root; clamping comes only after the choice.
                    if (radialR0 + high * radialDr >= 0)
                    {
                        root = high;
                        reached = true;
                    }
                    else if (radialR0 + low * radialDr >= 0)
                    {
                        root = low;
                        reached = true;
                    }
                }
            }
            if (reached)
            {
                float value = float(root);
                if (value < 0.0f)
                    value = 0.0f;
                if (value > 1.0f)
                    value = 1.0f;
                t[i] = value;
                masked[i] = coverage[i];
            }
            else
            {
                // A t of 0 keeps the later colour lookup defined, while the 0 in masked is what
                // makes the pixel transparent.
                t[i] = 0.0f;
                masked[i] = 0.0f;
            }
        }
    }

    __attribute__((target("avx2"))) int32_t Context2D::GradientSource::RadialSpanWide(int32_t y, int32_t x, int32_t n,
                                                                                    const float* coverage, float* t,
                                                                                    float* masked) const noexcept
    {
        int32_t i = 0;
        for (; i + 8 <= n; i += 8)
        {
            // The first two registers hold the x coordinates of the eight pixels and the last two
            // the y coordinates, four pixels in each.
            __m256d points[4];
            MapPixelCentresWide(inverse, y, x + i, points);
            __m128 values[2], reaches[2];
            for (int half = 0; half < 2; ++half)
            {
                // Through floats, as GradientPoint hands them over.
                const __m256d gx = _mm256_cvtps_pd(_mm256_cvtpd_ps(points[half]));
                const __m256d gy = _mm256_cvtps_pd(_mm256_cvtpd_ps(points[2 + half]));
                __m256d reached;
                const __m256d root = GradientRadialWide(gx, gy, radialX0, radialY0, radialCdx, radialCdy, radialR0,
                                                        radialDr, radialA, reached);
                values[half] = _mm256_cvtpd_ps(root);
                reaches[half] = _mm256_cvtpd_ps(_mm256_and_pd(reached, _mm256_set1_pd(1.0)));
            }
            // The upper half is the first argument, so values[0], the first four pixels, lands in
            // the low lanes and pixel order is kept.
            const __m256 value = GradientClampWide(_mm256_set_m128(values[1], values[0]));
            const __m256 reach = _mm256_set_m128(reaches[1], reaches[0]);
            // Reach is exactly 1 or 0, so multiplying by it either keeps a value or clears it, as
            // the two branches of the one-pixel loop do.
            _mm256_storeu_ps(t + i, _mm256_mul_ps(value, reach));
            _mm256_storeu_ps(masked + i, _mm256_mul_ps(_mm256_loadu_ps(coverage + i), reach));
        }
        return i;
    }

    void Context2D::GradientSource::ConicSpan(int32_t y, int32_t x, int32_t n, float* t) const noexcept
    {
        // Pixels in whole groups of eight use the polynomial and the rest std::atan2: with n = 13,
        // the first 8 and the last 5. The two may differ in the low bits, so splitting a span
        // elsewhere can change t slightly.
        const int32_t grouped = n - n % 8;
        for (int32_t i = 0; i < n; ++i)
        {
            float gx, gy;
            GradientPoint(y, x + i, gx, gy);
            const float dx = gx - conicX;
            const float dy = gy - conicY;
            const float theta = i < grouped ? GradientPolynomialAtan2(dy, dx) : std::atan2(dy, dx);
            double turn = double(theta) - startAngle;
            // Brings the angle into one turn whatever the start angle. An angle of -π/2 with start
            // 0 has a floor of -1, becomes 3π/2 and gives t = 0.75.
            turn = turn - std::floor(turn / gradientTwoPi) * gradientTwoPi;
            // A tiny negative angle plus a full turn can round to the full turn itself; this takes
            // it back to 0.
            if (turn >= gradientTwoPi)
                turn -= gradientTwoPi;
            t[i] = float(turn / gradientTwoPi);
        }
    }

    // Needs at least one stop. Values outside the stops take the colour of the nearest end.
    void Context2D::GradientSource::EvaluateRamp(const float* t, const float* coverage, int64_t count,
                                                 const SpanPlanes& planes) const noexcept
    {
        const uint64_t n = offset.Count();
        for (int64_t i = 0; i < count; ++i)
        {
            const float value = t[i];
            float r, g, b, a;
            if (value <= offset[0])
            {
                r = red[0], g = green[0], b = blue[0], a = alpha[0];
            }
            else
            {
                uint64_t j = 1;
                // Stops at the first offset strictly above the value, so the lower stop is at or
                // below it and the delta divided by is not 0. With stops at 0, 0.5, 0.5 and 1, t =
                // 0.5 gives j = 3 and f = 0: the second of the two coincident stops wins.
                while (j < n && !(offset[j] > value))
                    ++j;
                if (j < n)
                {
                    const uint64_t k = j - 1;
                    const float f = (value - offset[k]) / offsetDelta[k];
                    r = red[k] + f * redDelta[k];
                    g = green[k] + f * greenDelta[k];
                    b = blue[k] + f * blueDelta[k];
                    a = alpha[k] + f * alphaDelta[k];
                }
                else
                {
                    r = red[n - 1], g = green[n - 1], b = blue[n - 1], a = alpha[n - 1];
                }
            }
            const float k = coverage[i];
            planes.r[i] = (r * a) * k;
            planes.g[i] = (g * a) * k;
            planes.b[i] = (b * a) * k;
            planes.a[i] = a * k;
        }
    }

    void Context2D::GradientSource::Fill(int32_t y, int32_t x, int32_t n, const float* coverage,
                                         const SpanPlanes& planes)
    {
        if (solid)
        {
            ColourSpan(solidColour, coverage, n, planes);
            return;
        }
        if (n <= 0)
            return;
        // Both arrays are resized together, so the count of one speaks for both. They only grow,
        // and later spans that are no longer reuse them.
        if (tScratch.Count() < uint64_t(n))
        {
            tScratch.Resize(uint64_t(n));
            coverageScratch.Resize(uint64_t(n));
        }
        float* t = tScratch.Data();
        const float* used = coverage;
        if (kind == 0)
            LinearSpan(y, x, n, t);
        else if (kind == 1)
        {
            RadialSpan(y, x, n, coverage, t, coverageScratch.Data());
            used = coverageScratch.Data();
        }
        else
            ConicSpan(y, x, n, t);
        EvaluateRamp(t, used, n, planes);
    }

    namespace
    {
        // The float planes' rounding of a premultiplied value to a byte.
        inline uint32_t GradientByte(float v) noexcept
        {
            const float scaled = v * 255.0f + 0.5f;
            // Catches NaN along with negative values before the conversion to an integer, which is
            // undefined for them. For v = 0.5 the sum is 128 and the byte 128.
            if (!(scaled > 0.0f))
                return 0;
            return scaled >= 255.0f ? 255u : uint32_t(scaled);
        }

        inline uint32_t GradientPack(float r, float g, float b, float a) noexcept
        {
            return GradientByte(r) | GradientByte(g) << 8 | GradientByte(b) << 16 | GradientByte(a) << 24;
        }
    }

    uint32_t Context2D::GradientSource::ExactPixel(float t) const noexcept
    {
        const float one = 1.0f;
        float r, g, b, a;
        EvaluateRamp(&t, &one, 1, SpanPlanes{&r, &g, &b, &a});
        return GradientPack(r, g, b, a);
    }

    // A false result means FillPixels must not be used, since there may be no table to read. Solid
    // sources need none and pass at any area. The area is tested before the table, so a small draw
    // gets false even after one was built.
    bool Context2D::GradientSource::PreparePixels(uint64_t area)
    {
        if (solid)
            return true;
        if (area < MinimumTableArea)
            return false;
        if (!ramp.IsEmpty())
            return true;
        // The colour at every cell's ends and centre: t = k / (2 RampCells).
        constexpr int32_t samples = 2 * RampCells + 1;
        // One allocation split into six runs of 8193 floats: t, the ones used as coverage, and the
        // four colour planes.
        core::Array<float> values;
        values.Resize(uint64_t(samples) * 6);
        float* t = values.Data();
        float* ones = t + samples;
        const SpanPlanes planes{ones + samples, ones + 2 * samples, ones + 3 * samples, ones + 4 * samples};
        for (int32_t k = 0; k < samples; ++k)
        {
            // Even k are cell ends and odd k are centres, so cell i owns samples 2i to 2i + 2 and
            // shares its ends with its neighbours.
            t[k] = float(k) / float(2 * RampCells);
            ones[k] = 1.0f;
        }
        EvaluateRamp(t, ones, samples, planes);
        ramp.Resize(uint64_t(RampCells) + 2);
        ramp[0] = ExactPixel(0.0f);
        ramp[uint64_t(RampCells) + 1] = ExactPixel(1.0f);
        const float* channels[4] = {planes.r, planes.g, planes.b, planes.a};
        for (int32_t i = 0; i < RampCells; ++i)
        {
            const int32_t centre = 2 * i + 1;
            float moves = 0;
            for (const float* v : channels)
                moves = std::fmax(moves, std::fmax(std::fabs(v[centre] - v[centre - 1]), std::fabs(v[centre + 1] - v[centre])));
            // With a channel going from 0 to 1 across the whole range, half a cell moves it 255 /
            // 8192, about 0.03 of a level, and the centre serves the cell. Across a width of 0.01
            // it moves about 3.1 levels and the cell is marked. The marker has full colour under
            // zero alpha, which a premultiplied pixel cannot have.
            ramp[uint64_t(i) + 1] = moves * 255.0f > 0.5f ? RampExact
                                                          : GradientPack(planes.r[centre], planes.g[centre],
                                                                         planes.b[centre], planes.a[centre]);
        }
        // A stop inside (0, 1) may end a segment anywhere in its cell: that
        // cell and its neighbours (t is rounded on the way) are exact.
        for (uint64_t k = 0; k < offset.Count(); ++k)
        {
            const float o = offset[k];
            if (!(o > 0.0f && o < 1.0f))
                continue;
            // For an offset of 0.25 the cell is 1024, and cells 1023 to 1025 are marked. This has
            // to follow the loop above, which assigns each cell and would erase the marks.
            const int32_t cell = int32_t(o * float(RampCells));
            for (int32_t i = cell - 1; i <= cell + 1; ++i)
                if (i >= 0 && i < RampCells)
                    ramp[uint64_t(i) + 1] = RampExact;
        }
        return true;
    }

    // Writes finished pixels without coverage. Unless the source is solid, the table has to exist
    // already.
    void Context2D::GradientSource::FillPixels(int32_t y, int32_t x, int32_t n, uint32_t* out) noexcept
    {
        if (n <= 0)
            return;
        if (solid)
        {
            const uint32_t pixel = GradientPack(solidColour[0], solidColour[1], solidColour[2], solidColour[3]);
            for (int32_t i = 0; i < n; ++i)
                out[i] = pixel;
            return;
        }
        if (tScratch.Count() < uint64_t(n))
        {
            tScratch.Resize(uint64_t(n));
            coverageScratch.Resize(uint64_t(n));
        }
        float* t = tScratch.Data();
        const uint32_t* table = ramp.Data();
        if (kind == 1)
        {
            // Ones in, the pixels no circle reaches come out 0.
            float* reached = coverageScratch.Data();
            for (int32_t i = 0; i < n; ++i)
                reached[i] = 1.0f;
            RadialSpan(y, x, n, reached, t, reached);
            const int32_t done = graphics::HasWidePixelPaths() ? GradientLookupWide(*this, t, n, out) : 0;
            // The lookup coloured unreached pixels as t = 0, so they are cleared afterwards.
            for (int32_t i = 0; i < done; ++i)
                if (reached[i] == 0.0f)
                    out[i] = 0;
            for (int32_t i = done; i < n; ++i)
            {
                // Finishes what the groups left, or the whole span without AVX2, by the same rule.
                const uint32_t entry = table[RampIndex(t[i])];
                out[i] = reached[i] == 0.0f ? 0u : entry != RampExact ? entry : ExactPixel(t[i]);
            }
            return;
        }
        if (kind == 0)
            LinearSpan(y, x, n, t);
        else
            ConicSpan(y, x, n, t);
        const int32_t done = graphics::HasWidePixelPaths() ? GradientLookupWide(*this, t, n, out) : 0;
        for (int32_t i = done; i < n; ++i)
        {
            const uint32_t entry = table[RampIndex(t[i])];
            out[i] = entry != RampExact ? entry : ExactPixel(t[i]);
        }
    }
}
