#pragma once

// CSS transforms from tokens to matrices: the 21 transform functions of the
// "transform" list, the individual translate, rotate and scale properties,
// perspective, transform-style, backface-visibility and transform-box; the
// matrix of a function, of a list, of an element around its origin and the
// perspective it gives its children; and the transform strings of the
// geometry interfaces. Parse failures are false results that leave outputs
// untouched; only core::OutOfMemory is raised.

#include "browser/css/Matrix3D.h"
#include "browser/css/Token.h"
#include "browser/style/LengthPercentage.h"

namespace browser::style
{
    class ComputedStyle;
}

namespace browser::css
{
    enum class TransformFunctionKind : uint8_t
    {
        Matrix = 0,
        Matrix3d = 1,
        Translate = 2,
        TranslateX = 3,
        TranslateY = 4,
        TranslateZ = 5,
        Translate3d = 6,
        Scale = 7,
        ScaleX = 8,
        ScaleY = 9,
        ScaleZ = 10,
        Scale3d = 11,
        Rotate = 12,
        RotateX = 13,
        RotateY = 14,
        RotateZ = 15,
        Rotate3d = 16,
        Skew = 17,
        SkewX = 18,
        SkewY = 19,
        Perspective = 20,
    };

    struct TransformFunction
    {
        TransformFunctionKind kind = TransformFunctionKind::Matrix;
        // x, y, z of the translate family; z is always a plain length.
        style::LengthPercentage lengths[3];
        double numbers[16] = {};
        uint64_t count = 0;

        friend bool operator==(const TransformFunction& a, const TransformFunction& b) noexcept;
    };

    using TransformList = core::Array<TransformFunction>;

    struct TranslateValue
    {
        bool none = true;
        style::LengthPercentage x;
        style::LengthPercentage y;
        float z = 0;
        friend bool operator==(const TranslateValue&, const TranslateValue&) = default;
    };

    struct RotateValue
    {
        bool none = true;
        double axisX = 0, axisY = 0, axisZ = 1;
        double angle = 0;
        friend bool operator==(const RotateValue&, const RotateValue&) = default;
    };

    struct ScaleValue
    {
        bool none = true;
        double sx = 1, sy = 1, sz = 1;
        friend bool operator==(const ScaleValue&, const ScaleValue&) = default;
    };

    struct LengthContext
    {
        float fontSize = 16;
        float xHeight = 8;
        float rootFontSize = 16;
    };

    bool ParseTransformLength(const Token& token, const LengthContext& context, style::LengthPercentage& out);
    bool ParseTransformFunction(const TokenVector& tokens, uint64_t& position, const LengthContext& context,
                                TransformFunction& out);
    bool ParseTransformList(const TokenVector& tokens, const LengthContext& context, TransformList& out);
    bool ParseTranslateProperty(const TokenVector& tokens, const LengthContext& context, TranslateValue& out);
    bool ParseRotateProperty(const TokenVector& tokens, RotateValue& out);

    // True when the name is one of the eight properties handled here (even when the value is invalid).
    bool ApplyTransformProperty(style::ComputedStyle& style, core::StringView name, const TokenVector& tokens,
                                const LengthContext& context);
    // True, after copying, when the name is one of the ten transform properties.
    bool CopyTransformProperty(style::ComputedStyle& destination, const style::ComputedStyle& source,
                               core::StringView name);

    Matrix3D TransformFunctionToMatrix(const TransformFunction& function, float width, float height);
    Matrix3D TransformListToMatrix(const TransformList& list, float width, float height);
    // The list of a computed style and a reference box size, as the computed-value code asks for it.
    Matrix3D ComputeTransformMatrix(const TransformList& list, float width, float height);
    Matrix3D ElementTransformMatrix(const style::ComputedStyle& style, float x, float y, float width, float height);
    Matrix3D PerspectiveMatrix(const style::ComputedStyle& style, float x, float y, float width, float height);
    bool ParseTransformString(core::StringView text, Matrix3D& out, bool& is2D);
}
