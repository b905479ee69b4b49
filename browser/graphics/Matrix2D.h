#pragma once

// browser::Matrix2D: a 2D affine transform of six doubles a, b, c, d, e, f
// mapping (x, y) to (a·x + c·y + e, b·x + d·y + f), the order of the 2D part
// of a CSS or canvas transform matrix; and the small numeric helpers the
// vector machinery shares (sine and cosine in degrees exact at quarter turns,
// the turning parameters of a cubic Bezier curve).
//
// Nothing here allocates or throws; Invert reports a singular transform by a
// false result and leaves its output untouched.

#include <cstdint>

namespace browser
{
    struct Matrix2D
    {
        double a = 1;
        double b = 0;
        double c = 0;
        double d = 1;
        double e = 0;
        double f = 0;

        friend constexpr bool operator==(const Matrix2D&, const Matrix2D&) noexcept = default;

        constexpr bool IsIdentity() const noexcept { return a == 1 && b == 0 && c == 0 && d == 1 && e == 0 && f == 0; }

        // Writes the inverse, or returns false (|determinant| < 1e-15).
        bool Invert(Matrix2D& out) const noexcept;
        // The larger singular value of the linear part.
        double MaxScale() const noexcept;

        double MapX(double x, double y) const noexcept { return a * x + c * y + e; }
        double MapY(double x, double y) const noexcept { return b * x + d * y + f; }
    };
}

namespace browser::graphics
{
    // Whole quarter turns give exact 0 and ±1; other angles the single-precision
    // sine and cosine of the single-precision radian angle.
    void SinCosDegrees(double degrees, double& sine, double& cosine) noexcept;

    // The parameters strictly inside (0, 1) where the cubic with control
    // values p0..p3 has a zero derivative; writes 0 to 2 of them.
    int CubicExtrema(float p0, float p1, float p2, float p3, float* out) noexcept;
}
