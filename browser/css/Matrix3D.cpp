/*
 * Builds, multiplies, inverts and classifies 4x4 transforms. The builders start from the identity
 * that a default Matrix3D holds and write only the entries they change. Rotation about a
 * coordinate axis and Skew take their sines from ExactSinCos, so that quarter turns leave true
 * zeros for Is2D and operator== to compare. Results are built in a local matrix and share no
 * state.
 */
#include "browser/css/Matrix3D.h"

#include <cmath>

namespace browser
{
    Matrix3D Matrix3D::FromAffine(double a, double b, double c, double d, double e, double f) noexcept
    {
        // The entries left alone keep z and perspective as in the identity, so for finite input or
        // not, Is2D is true for the result.
        Matrix3D r;
        r.m[0] = a;
        r.m[1] = b;
        r.m[4] = c;
        r.m[5] = d;
        r.m[12] = e;
        r.m[13] = f;
        return r;
    }

    Matrix3D Matrix3D::Translation(double x, double y, double z) noexcept
    {
        Matrix3D r;
        r.m[12] = x;
        r.m[13] = y;
        r.m[14] = z;
        return r;
    }

    Matrix3D Matrix3D::Scale(double x, double y, double z) noexcept
    {
        Matrix3D r;
        r.m[0] = x;
        r.m[5] = y;
        r.m[10] = z;
        return r;
    }

    void Matrix3D::ExactSinCos(double degrees, double& sine, double& cosine) noexcept
    {
        const double q = degrees / 90.0;
        // The bound keeps the cast to int64_t below in range. An infinite angle passes the floor
        // test but fails the bound, and NaN fails the floor test, so both go on to the library
        // functions.
        if (q == std::floor(q) && std::fabs(q) < 1e15)
        {
            // The low two bits give the quarter turn for negative angles too: -90 degrees gives q
            // = -1, and -1 & 3 is 3, so sine is -1 and cosine 0.
            switch (static_cast<int64_t>(q) & 3)
            {
            case 0:
                sine = 0;
                cosine = 1;
                return;
            case 1:
                sine = 1;
                cosine = 0;
                return;
            case 2:
                sine = 0;
                cosine = -1;
                return;
            default:
                sine = -1;
                cosine = 0;
                return;
            }
        }
        const double radians = degrees * 3.141592653589793 / 180.0;
        sine = std::sin(radians);
        cosine = std::cos(radians);
    }

    Matrix3D Matrix3D::Rotation(double x, double y, double z, double degrees) noexcept
    {
        Matrix3D r;
        const double length = std::sqrt(x * x + y * y + z * z);
        if (length == 0 || !std::isfinite(length))
            return r;
        x /= length;
        y /= length;
        z /= length;
        // Two zeros mean a coordinate axis. Such a rotation touches four entries only and can use
        // the exact sines.
        const int zeros = (x == 0) + (y == 0) + (z == 0);
        if (zeros == 2)
        {
            // Turning about a negative axis equals turning the other way about the positive one:
            // axis (0, 0, -2) with 90 degrees becomes -90 degrees about z.
            const double remaining = x != 0 ? x : (y != 0 ? y : z);
            double s, c;
            ExactSinCos(remaining < 0 ? -degrees : degrees, s, c);
            if (z != 0)
            {
                r.m[0] = c;
                r.m[1] = s;
                r.m[4] = -s;
                r.m[5] = c;
            }
            else if (x != 0)
            {
                r.m[5] = c;
                r.m[6] = s;
                r.m[9] = -s;
                r.m[10] = c;
            }
            else
            {
                r.m[0] = c;
                r.m[2] = -s;
                r.m[8] = s;
                r.m[10] = c;
            }
            return r;
        }
        // Half-angle form: 2 * sq stands for 1 - cos and 2 * sc for sin of the full angle. For the
        // axis (1, 1, 0) and 180 degrees, sq is 1 and x * y is 0.5, so m[0] is about 0 and m[1]
        // about 1, which swaps x and y.
        const double half = degrees * 3.141592653589793 / 180.0 / 2.0;
        const double s = std::sin(half);
        const double c = std::cos(half);
        const double sc = s * c;
        const double sq = s * s;
        r.m[0] = 1 - 2 * (y * y + z * z) * sq;
        r.m[1] = 2 * (x * y * sq + z * sc);
        r.m[2] = 2 * (x * z * sq - y * sc);
        r.m[4] = 2 * (x * y * sq - z * sc);
        r.m[5] = 1 - 2 * (x * x + z * z) * sq;
        r.m[6] = 2 * (y * z * sq + x * sc);
        r.m[8] = 2 * (x * z * sq + y * sc);
        r.m[9] = 2 * (y * z * sq - x * sc);
        r.m[10] = 1 - 2 * (x * x + y * y) * sq;
        return r;
    }

    Matrix3D Matrix3D::Skew(double degreesX, double degreesY) noexcept
    {
        Matrix3D r;
        double s, c;
        ExactSinCos(degreesY, s, c);
        // The tangent, taken from the exact pair: 180 degrees gives 0 / -1, a negative zero that
        // still compares equal to 0. At 90 degrees the cosine is exactly 0 and the entry becomes
        // infinite, which Invert later refuses through its determinant.
        r.m[1] = s / c;
        ExactSinCos(degreesX, s, c);
        r.m[4] = s / c;
        return r;
    }

    Matrix3D Matrix3D::Multiply(const Matrix3D& a, const Matrix3D& b) noexcept
    {
        Matrix3D r;
        // Column i of the result is a applied to column i of b. Translation(10, 0, 0) times
        // Scale(2, 2, 2) keeps m[12] at 10, while the reverse order gives 20.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                r.m[4 * i + j] = b.m[4 * i] * a.m[j] + b.m[4 * i + 1] * a.m[4 + j] + b.m[4 * i + 2] * a.m[8 + j] +
                                 b.m[4 * i + 3] * a.m[12 + j];
        return r;
    }

    bool Matrix3D::Invert(const Matrix3D& a, Matrix3D& out) noexcept
    {
        const double* m = a.m;
        // Laplace expansion by the 2x2 minors of the first two and the last two columns.
        const double s0 = m[0] * m[5] - m[4] * m[1];
        const double s1 = m[0] * m[6] - m[4] * m[2];
        const double s2 = m[0] * m[7] - m[4] * m[3];
        const double s3 = m[1] * m[6] - m[5] * m[2];
        const double s4 = m[1] * m[7] - m[5] * m[3];
        const double s5 = m[2] * m[7] - m[6] * m[3];
        const double c5 = m[10] * m[15] - m[14] * m[11];
        const double c4 = m[9] * m[15] - m[13] * m[11];
        const double c3 = m[9] * m[14] - m[13] * m[10];
        const double c2 = m[8] * m[15] - m[12] * m[11];
        const double c1 = m[8] * m[14] - m[12] * m[10];
        const double c0 = m[8] * m[13] - m[12] * m[9];
        const double determinant = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
        // Only an exact zero counts as singular, so a very small determinant still yields an
        // inverse with large entries.
        if (determinant == 0 || !std::isfinite(determinant))
            return false;
        const double k = 1.0 / determinant;
        // The result is gathered in r because out may be the same object as a, whose entries are
        // read through m until the last line.
        Matrix3D r;
        // Each entry is a transposed cofactor over the determinant. For Scale(2, 4, 1), s0 is 8
        // and c5 is 1, so the determinant is 8 and m[0] becomes 4 * 1 / 8 = 0.5.
        r.m[0] = (m[5] * c5 - m[6] * c4 + m[7] * c3) * k;
        r.m[1] = (-m[1] * c5 + m[2] * c4 - m[3] * c3) * k;
        r.m[2] = (m[13] * s5 - m[14] * s4 + m[15] * s3) * k;
        r.m[3] = (-m[9] * s5 + m[10] * s4 - m[11] * s3) * k;
        r.m[4] = (-m[4] * c5 + m[6] * c2 - m[7] * c1) * k;
        r.m[5] = (m[0] * c5 - m[2] * c2 + m[3] * c1) * k;
        r.m[6] = (-m[12] * s5 + m[14] * s2 - m[15] * s1) * k;
        r.m[7] = (m[8] * s5 - m[10] * s2 + m[11] * s1) * k;
        r.m[8] = (m[4] * c4 - m[5] * c2 + m[7] * c0) * k;
        r.m[9] = (-m[0] * c4 + m[1] * c2 - m[3] * c0) * k;
        r.m[10] = (m[12] * s4 - m[13] * s2 + m[15] * s0) * k;
        r.m[11] = (-m[8] * s4 + m[9] * s2 - m[11] * s0) * k;
        r.m[12] = (-m[4] * c3 + m[5] * c1 - m[6] * c0) * k;
        r.m[13] = (m[0] * c3 - m[1] * c1 + m[2] * c0) * k;
        r.m[14] = (-m[12] * s3 + m[13] * s1 - m[14] * s0) * k;
        r.m[15] = (m[8] * s3 - m[9] * s1 + m[10] * s0) * k;
        out = r;
        return true;
    }

    bool Matrix3D::Is2D(const Matrix3D& a) noexcept
    {
        const double* m = a.m;
        // The six entries not tested are the ones FromAffine sets. A scale along z alone already
        // makes the answer false, because m[10] must be exactly 1.
        return m[2] == 0 && m[3] == 0 && m[6] == 0 && m[7] == 0 && m[8] == 0 && m[9] == 0 && m[11] == 0 &&
               m[14] == 0 && m[10] == 1 && m[15] == 1;
    }
}
