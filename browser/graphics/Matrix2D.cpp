/*
 * Inverts affine transforms, measures their greatest stretch, and supplies the trigonometry and
 * curve-turning arithmetic shared by vector code. The functions are independent, keep no state and
 * write results only through their return value or output arguments.
 */
#include "browser/graphics/Matrix2D.h"

#include <cmath>
#include <numbers>

namespace browser
{
    bool Matrix2D::Invert(Matrix2D& out) const noexcept
    {
        const double det = d * a - c * b;
        // NaN fails the test as well.
        if (!(std::fabs(det) >= 1e-15))
            return false;
        // The whole inverse is computed before the assignment, so out may be this same matrix.
        out = Matrix2D{d / det, -b / det, -c / det, a / det, (f * c - e * d) / det, (e * b - f * a) / det};
        return true;
    }

    double Matrix2D::MaxScale() const noexcept
    {
        // s is the sum and det squared the product of the two squared singular values, so the
        // larger solves a quadratic. With a = 3 and d = 2, s = 13, q = 169 - 144 = 25, and the
        // root of (5 + 13) / 2 is 3. Rounding can push q just below zero for uniform scales, hence
        // the clamp.
        const double s = a * a + b * b + c * c + d * d;
        const double det = d * a - c * b;
        const double q = s * s - (4 * det) * det;
        return std::sqrt((std::sqrt(q > 0 ? q : 0) + s) * 0.5);
    }
}

namespace browser::graphics
{
    void SinCosDegrees(double degrees, double& sine, double& cosine) noexcept
    {
        const double r = (degrees / 360 - std::floor(degrees / 360)) * 360;
        const double q = r / 90;
        // An angle of -90 becomes r = 270 and k = 3, giving sine -1 and cosine 0. Just under 360,
        // k is 4, which the mask below wraps to entry 0.
        const double k = std::floor(q + 0.5);
        if (std::fabs(q - k) < 1e-12)
        {
            static constexpr double QuarterSines[4] = {0, 1, 0, -1};
            static constexpr double QuarterCosines[4] = {1, 0, -1, 0};
            const int i = int(int64_t(k) & 3);
            sine = QuarterSines[i];
            cosine = QuarterCosines[i];
            return;
        }
        const float radians = float(r * std::numbers::pi / 180);
        sine = double(std::sin(radians));
        cosine = double(std::cos(radians));
    }

    int CubicExtrema(float p0, float p1, float p2, float p3, float* out) noexcept
    {
        const float c = p1 - p0;
        // A third of the derivative is a·t² + b·t + c. Values 0, 1, 1, 0 give a = 0, b = -2, c =
        // 1, and the linear branch finds t = 0.5.
        const float a = (c - 2.0f * (p2 - p1)) + (p3 - p2);
        const float b = 2.0f * ((p2 - p1) - c);
        int n = 0;
        if (std::fabs(a) < 1e-12f)
        {
            if (std::fabs(b) > 1e-12f)
            {
                const float t = -c / b;
                if (t > 0 && t < 1)
                    out[n++] = t;
            }
            return n;
        }
        const float disc = b * b - (4.0f * a) * c;
        if (disc < 0)
            return 0;
        const float s = std::sqrt(disc);
        // The roots come unsorted, since a negative a swaps them, and a zero discriminant can
        // write the same root twice; out needs room for two.
        const float t1 = (s - b) / (2.0f * a);
        const float t2 = (-b - s) / (2.0f * a);
        if (t1 > 0 && t1 < 1)
            out[n++] = t1;
        if (t2 > 0 && t2 < 1)
            out[n++] = t2;
        return n;
    }
}
