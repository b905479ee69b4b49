#pragma once

// browser::Matrix3D: the engine's one transform matrix, sixteen doubles in
// the order of CSS matrix3d() (m11, m12, ..., m44): the four columns of the
// matrix in column-vector notation, translation in m41..m43, perspective in
// m34. Rotations and skews by whole multiples of 90 degrees use exact sines
// and cosines, so equality and the 2D test compare exactly.
//
// Plain value type; nothing allocates, nothing throws. Invert reports a
// singular or non-finite matrix by a false result.

#include <cstdint>

namespace browser
{
    struct Matrix3D
    {
        // Storage order: m[0] = m11, m[1] = m12, ..., m[15] = m44.
        double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

        static Matrix3D Identity() noexcept { return Matrix3D(); }
        // CSS matrix(a, b, c, d, e, f).
        static Matrix3D FromAffine(double a, double b, double c, double d, double e, double f) noexcept;
        static Matrix3D Translation(double x, double y, double z) noexcept;
        static Matrix3D Scale(double x, double y, double z) noexcept;
        // A rotation about the axis (x, y, z); an axis of length 0 or not finite gives the identity.
        static Matrix3D Rotation(double x, double y, double z, double degrees) noexcept;
        static Matrix3D Skew(double degreesX, double degreesY) noexcept;
        // Exact for whole multiples of 90 degrees (below 9e16 degrees).
        static void ExactSinCos(double degrees, double& sine, double& cosine) noexcept;

        // a x b: b applies to a point first, then a.
        static Matrix3D Multiply(const Matrix3D& a, const Matrix3D& b) noexcept;
        // False, with out untouched, when the determinant is 0 or not finite.
        static bool Invert(const Matrix3D& a, Matrix3D& out) noexcept;
        static bool Is2D(const Matrix3D& a) noexcept;

        friend bool operator==(const Matrix3D& a, const Matrix3D& b) noexcept
        {
            for (int i = 0; i < 16; ++i)
                if (!(a.m[i] == b.m[i]))
                    return false;
            return true;
        }
    };
}
