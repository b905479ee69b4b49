// The 4x4 matrix: exact right-angle rotations and skews, inversion, the 2D test.

#include "browser/css/Matrix3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace matrix3_d_tests
{
using browser::Matrix3D;

namespace
{
    // Values go into m in storage order, where elements 12 to 14 hold the translation, so each
    // group of four in a list is a column. A list may hold at most 16 values.
    Matrix3D Of(std::initializer_list<double> values)
    {
        Matrix3D r;
        int i = 0;
        for (double v : values)
            r.m[i++] = v;
        return r;
    }

    // For results that carry rounding error; the exact cases use EXPECT_EQ instead.
    void ExpectNear(const Matrix3D& a, const Matrix3D& b)
    {
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(a.m[i], b.m[i], 1e-12) << "element " << i;
    }
}

TEST(Matrix3D, ExactRotations)
{
    const Matrix3D quarter = Matrix3D::Rotation(0, 0, 1, 90);
    // The comparison is exact on purpose: a cosine taken of 90 degrees converted to radians is
    // about 6e-17, not 0, and would fail here.
    EXPECT_EQ(quarter, Of({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(Matrix3D::Rotation(0, 0, 1, -90).m[1], -1.0);
    // 450 is a full turn plus 90, so angles beyond one turn must reduce without losing exactness.
    EXPECT_EQ(Matrix3D::Rotation(0, 0, 1, 450), quarter);
    // The length of the axis does not matter, but its sign does: turning about -z by 90 equals
    // turning about z by -90.
    EXPECT_EQ(Matrix3D::Rotation(0, 0, -2, 90), Matrix3D::Rotation(0, 0, 1, -90));
    EXPECT_EQ(Matrix3D::Rotation(1, 0, 0, 90), Of({1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(Matrix3D::Rotation(0, 1, 0, 90), Of({0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}));
    // An axis without a direction, whether zero or NaN, gives the identity.
    EXPECT_EQ(Matrix3D::Rotation(0, 0, 0, 30), Matrix3D());
    EXPECT_EQ(Matrix3D::Rotation(std::nan(""), 0, 0, 30), Matrix3D());
    // A diagonal axis takes the general formula: a half turn about (1, 1, 0) swaps x and y.
    ExpectNear(Matrix3D::Rotation(1, 1, 0, 180), Of({0, 1, 0, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}));
    double s, c;
    // -270 degrees is the same direction as 90, hence sine 1 and cosine 0.
    Matrix3D::ExactSinCos(-270, s, c);
    EXPECT_EQ(s, 1.0);
    EXPECT_EQ(c, 0.0);
}

TEST(Matrix3D, Skew)
{
    // The tangent of a right angle must be a true infinity, not the large finite number that
    // rounded radians would give.
    EXPECT_EQ(Matrix3D::Skew(90, 0).m[4], std::numeric_limits<double>::infinity());
    EXPECT_NEAR(Matrix3D::Skew(45, 0).m[4], 1.0, 1e-15);
    EXPECT_NEAR(Matrix3D::Skew(0, 45).m[1], 1.0, 1e-15);
}

TEST(Matrix3D, MultiplyAndInvert)
{
    const Matrix3D a = Of({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    EXPECT_EQ(Matrix3D::Multiply(a, Matrix3D()), a);
    EXPECT_EQ(Matrix3D::Multiply(Matrix3D(), a), a);
    // B applies first: translate then scale moves the translation too.
    const Matrix3D scaled = Matrix3D::Multiply(Matrix3D::Scale(2, 2, 1), Matrix3D::Translation(5, 0, 0));
    // The x offset of 5 is doubled to 10; with the factors applied in the other order it would
    // stay 5.
    EXPECT_EQ(scaled.m[12], 10.0);

    // out starts as a copy of a, so the comparison after the failed call shows that a singular
    // matrix leaves the output alone.
    Matrix3D out = a;
    Matrix3D singular;
    singular.m[0] = 0;
    EXPECT_FALSE(Matrix3D::Invert(singular, out));
    EXPECT_EQ(out, a);
    Matrix3D huge;
    huge.m[0] = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(Matrix3D::Invert(huge, out));

    ASSERT_TRUE(Matrix3D::Invert(Matrix3D::Translation(5, 6, 7), out));
    EXPECT_EQ(out, Matrix3D::Translation(-5, -6, -7));
    // Rotation, uneven scale, translation and a perspective term of 0.001 are combined, so the
    // inverse cannot rely on an affine shortcut. Multiplying back must give the identity within
    // the tolerance.
    const Matrix3D general = Matrix3D::Multiply(Matrix3D::Rotation(1, 2, 3, 40), Of({2, 0, 0, 0.001, 0, 3, 0, 0, 0, 0, 4, 0, 7, 8, 9, 1}));
    ASSERT_TRUE(Matrix3D::Invert(general, out));
    ExpectNear(Matrix3D::Multiply(general, out), Matrix3D());
}

TEST(Matrix3D, Is2D)
{
    EXPECT_TRUE(Matrix3D::Is2D(Matrix3D()));
    EXPECT_TRUE(Matrix3D::Is2D(Matrix3D::FromAffine(1, 2, 3, 4, 5, 6)));
    Matrix3D perspective;
    perspective.m[11] = -0.01;
    EXPECT_FALSE(Matrix3D::Is2D(perspective));
    // A shift or a flip along z is enough to make a matrix 3D, even if x and y are unchanged.
    EXPECT_FALSE(Matrix3D::Is2D(Matrix3D::Translation(0, 0, 1)));
    EXPECT_FALSE(Matrix3D::Is2D(Matrix3D::Scale(1, 1, -1)));
}
}
