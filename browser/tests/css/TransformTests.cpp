// Transform lists, the individual transform properties, their matrices and
// the transform strings of the geometry interfaces.

#include "browser/css/Transform.h"
#include "browser/style/ComputedStyle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace transform_tests
{
using browser::Matrix3D;
using browser::css::LengthContext;
using browser::css::TransformList;

namespace
{
    // Declaration values hold no whitespace tokens.
    browser::css::TokenVector Value(const char* text)
    {
        // Parsers tested here receive tokens without whitespace, so "translate(10px 20px)" reaches
        // them as two adjacent dimensions with no comma between them.
        browser::css::TokenVector tokens;
        for (auto& t : browser::css::Tokenize(text))
            if (t.kind != browser::css::TokenKind::Whitespace)
                tokens.PushBack(t);
        return tokens;
    }

    // The default LengthContext settles relative units during parsing; its font size is what makes
    // 2em come out as 32 below.
    bool List(const char* text, TransformList& out) { return browser::css::ParseTransformList(Value(text), LengthContext(), out); }

    // Applies the matrix to a point with z = 0, so the third column is left out. Storage is by
    // columns, with the translation in elements 12 and 13, and the division by w brings in
    // perspective.
    void Map(const Matrix3D& m, double x, double y, double& ox, double& oy)
    {
        const double w = m.m[3] * x + m.m[7] * y + m.m[15];
        ox = (m.m[0] * x + m.m[4] * y + m.m[12]) / w;
        oy = (m.m[1] * x + m.m[5] * y + m.m[13]) / w;
    }
}

TEST(CssTransform, Lists)
{
    TransformList list;
    ASSERT_TRUE(List("translate(10px) rotate(45deg)", list));
    EXPECT_EQ(list.Count(), 2u);
    ASSERT_TRUE(List("none", list));
    EXPECT_TRUE(list.IsEmpty());
    ASSERT_TRUE(List("scale(2)", list));
    // The list still holds scale(2) when these run. Among the refusals, arguments need commas
    // between them, a z offset cannot be a percentage, and a perspective cannot be negative. This
    // parser also turns down calc(), which ParseTransformString accepts further down.
    const char* invalid[] = {"", "translate(10px,)", "translate(,10px)", "translate(10px 20px)", "translateZ(10%)",
                             "translate3d(0, 0, 10%)", "perspective(-10px)", "matrix(1, 2)", "rotate(1px)",
                             "translate(calc(1px))", "foo(1)", "scale(1) bar"};
    for (const char* text : invalid)
    {
        EXPECT_FALSE(List(text, list)) << text;
        EXPECT_EQ(list.Count(), 1u) << text;  // the previous list stays
    }
    // Zero is accepted as an angle without a unit.
    ASSERT_TRUE(List("rotate(0)", list));
    ASSERT_TRUE(List("scale(50%)", list));
    // A percentage scale is stored as a plain factor, 50% as 0.5.
    EXPECT_EQ(list[0].numbers[0], 0.5);
    ASSERT_TRUE(List("translate(2em)", list));
    // Font-relative lengths are resolved while parsing, so the list holds pixels: 2 × 16 = 32.
    EXPECT_EQ(list[0].lengths[0].value, 32.0f);
}

TEST(CssTransform, Properties)
{
    browser::style::ComputedStyle style;
    const LengthContext context;
    EXPECT_TRUE(browser::css::ApplyTransformProperty(style, "rotate", Value("0"), context));
    // The call returned true although the rotation is still none, so a true result does not prove
    // that a rotation was set. The "color" call below returns false.
    EXPECT_TRUE(style.rotate.none);
    browser::css::RotateValue a, b;
    // The axis may stand before or after the angle, as a keyword or as three numbers, and both
    // orders must give the same value.
    ASSERT_TRUE(browser::css::ParseRotateProperty(Value("90deg x"), a));
    ASSERT_TRUE(browser::css::ParseRotateProperty(Value("x 90deg"), b));
    EXPECT_EQ(a.axisX, b.axisX);
    EXPECT_EQ(a.angle, b.angle);
    ASSERT_TRUE(browser::css::ParseRotateProperty(Value("1 0 0 90deg"), a));
    ASSERT_TRUE(browser::css::ParseRotateProperty(Value("90deg 1 0 0"), b));
    EXPECT_EQ(a.axisX, 1.0);
    EXPECT_EQ(b.axisX, 1.0);
    EXPECT_EQ(a.angle, b.angle);

    browser::css::ApplyTransformProperty(style, "scale", Value("2"), context);
    // A single factor applies to x and y but leaves z at 1.
    EXPECT_EQ(style.scale.sy, 2.0);
    EXPECT_EQ(style.scale.sz, 1.0);
    browser::css::ApplyTransformProperty(style, "scale", Value("1 2 3 4"), context);
    // Four factors are too many, so the value is ignored and sx keeps the 2 set before.
    EXPECT_EQ(style.scale.sx, 2.0);
    // This must run before a valid perspective is applied, because it checks that a negative
    // result leaves the property unset.
    browser::css::ApplyTransformProperty(style, "perspective", Value("calc(-5px)"), context);
    EXPECT_FALSE(style.perspectiveSet);
    browser::css::ApplyTransformProperty(style, "perspective", Value("100px"), context);
    EXPECT_TRUE(style.perspectiveSet);
    EXPECT_TRUE(browser::css::ApplyTransformProperty(style, "transform-style", Value("preserve-3d"), context));
    EXPECT_EQ(style.transformStyle, 1);
    EXPECT_FALSE(browser::css::ApplyTransformProperty(style, "color", Value("red"), context));

    browser::style::ComputedStyle copy;
    EXPECT_TRUE(browser::style::ComputedStyle::CopyTransformProperty(copy, style, "perspective"));
    // The copy has to carry the flag along with the length, since the flag is what marks a
    // perspective as present.
    EXPECT_TRUE(copy.perspectiveSet);
    EXPECT_EQ(copy.perspective, 100.0f);
    EXPECT_FALSE(browser::style::ComputedStyle::CopyTransformProperty(copy, style, "width"));
}

TEST(CssTransform, Matrices)
{
    TransformList list;
    ASSERT_TRUE(List("perspective(0)", list));
    // Element 11 holds -1 / d, so -1 means that a distance of 0 is treated as 1 pixel instead of
    // dividing by zero.
    EXPECT_EQ(browser::css::TransformListToMatrix(list, 0, 0).m[11], -1.0);
    ASSERT_TRUE(List("perspective(none)", list));
    EXPECT_EQ(browser::css::TransformListToMatrix(list, 0, 0), Matrix3D());
    ASSERT_TRUE(List("skew(90deg)", list));
    // The tangent of 90 degrees must be true infinity; std::tan of a rounded pi/2 would give a
    // large finite number.
    EXPECT_EQ(browser::css::TransformListToMatrix(list, 0, 0).m[4], std::numeric_limits<double>::infinity());
    ASSERT_TRUE(List("rotate(90deg)", list));
    // Exact equality again requires a quarter turn to have clean zeros, without rounding residue.
    EXPECT_EQ(browser::css::TransformListToMatrix(list, 0, 0), Matrix3D::FromAffine(0, 1, -1, 0, 0, 0));
    ASSERT_TRUE(List("translate(50%)", list));
    // Percentages stay open in the list until the matrix is built, where the box size is supplied:
    // 50% of the width 300 is 150, and the height 10 plays no part in x.
    EXPECT_EQ(browser::css::TransformListToMatrix(list, 300, 10).m[12], 150.0);

    browser::style::ComputedStyle style;
    ASSERT_TRUE(List("rotate(180deg)", style.transform));
    // The style sets no origin, so the turn is about the centre of the 100 by 50 box, at (50, 25).
    // Half a turn therefore sends the corner (0, 0) to (100, 50).
    const Matrix3D element = browser::css::ElementTransformMatrix(style, 0, 0, 100, 50);
    double x, y;
    Map(element, 0, 0, x, y);
    EXPECT_EQ(x, 100.0);
    EXPECT_EQ(y, 50.0);
}

TEST(CssTransform, GeometryStrings)
{
    Matrix3D m;
    bool is2D = false;
    ASSERT_TRUE(browser::css::ParseTransformString("translate(10px) rotate(90deg)", m, is2D));
    EXPECT_TRUE(is2D);
    ASSERT_TRUE(browser::css::ParseTransformString("translateZ(0)", m, is2D));
    // The flag follows the functions used, not their effect: translateZ(0) moves nothing and still
    // makes the result three-dimensional.
    EXPECT_FALSE(is2D);
    // No element or viewport is supplied here, so viewport units, percentages and em have nothing
    // to resolve against and are refused.
    EXPECT_FALSE(browser::css::ParseTransformString("translate(1vw)", m, is2D));
    EXPECT_FALSE(browser::css::ParseTransformString("translate(10%)", m, is2D));
    EXPECT_FALSE(browser::css::ParseTransformString("translate(1em)", m, is2D));
    ASSERT_TRUE(browser::css::ParseTransformString("translate(calc(10px + 2px))", m, is2D));
    EXPECT_EQ(m.m[12], 12.0);
    // Wrapping a relative unit in calc() does not get it accepted; the sum above works because
    // both of its terms are pixels.
    EXPECT_FALSE(browser::css::ParseTransformString("translate(calc(1em + 2px))", m, is2D));
    ASSERT_TRUE(browser::css::ParseTransformString("", m, is2D));
    EXPECT_EQ(m, Matrix3D());
    // An empty string means the identity, but a string of spaces is an error, so callers must not
    // treat the two alike.
    EXPECT_FALSE(browser::css::ParseTransformString("   ", m, is2D));
}
}
