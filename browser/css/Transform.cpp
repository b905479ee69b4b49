#include "browser/css/Transform.h"

#include "browser/css/CalcParse.h"
#include "browser/css/CalcSerialize.h"
#include "browser/css/Colour.h"
#include "browser/css/CssText.h"
#include "browser/css/Length.h"
#include "browser/style/ComputedStyle.h"

#include <cmath>

namespace browser::css
{
    namespace
    {
        const char* const kTransformFunctionNames[21] = {
            "matrix",  "matrix3d", "translate", "translateX", "translateY", "translateZ", "translate3d",
            "scale",   "scaleX",   "scaleY",    "scaleZ",     "scale3d",    "rotate",     "rotateX",
            "rotateY", "rotateZ",  "rotate3d",  "skew",       "skewX",      "skewY",      "perspective"};

        bool TransformScaleFactor(const Token& t, double& out) noexcept
        {
            if (t.kind == TokenKind::Number)
            {
                out = t.number;
                return true;
            }
            if (t.kind == TokenKind::Percentage && t.LengthPart() == 0 && !t.Expression())
            {
                out = t.number / 100;
                return true;
            }
            return false;
        }

        bool TransformAngle(const Token& t, bool allowZero, double& out)
        {
            const core::Optional<double> degrees = AngleToDegrees(t, allowZero);
            if (!degrees.HasValue())
                return false;
            out = degrees.Value();
            return true;
        }

        // A non-percentage length in px (perspective); negative only from math, then 0.
        bool PerspectiveLength(const Token& t, const LengthContext& context, double& out)
        {
            style::LengthPercentage length;
            if (t.kind == TokenKind::Percentage || !ParseTransformLength(t, context, length))
                return false;
            double v = length.value;
            if (v < 0)
            {
                if (!t.isComputed)
                    return false;
                v = 0;
            }
            out = v;
            return true;
        }

        Matrix3D PerspectiveOf(double length) noexcept
        {
            Matrix3D m;
            m.m[11] = -1 / (length < 1 ? 1 : length);
            return m;
        }
    }

    bool operator==(const TransformFunction& a, const TransformFunction& b) noexcept
    {
        if (a.kind != b.kind || a.count != b.count)
            return false;
        for (int i = 0; i < 3; ++i)
            if (!(a.lengths[i] == b.lengths[i]))
                return false;
        for (int i = 0; i < 16; ++i)
            if (!(a.numbers[i] == b.numbers[i]))
                return false;
        return true;
    }

    bool ParseTransformLength(const Token& token, const LengthContext& context, style::LengthPercentage& out)
    {
        const core::Optional<Length> length = ParseLength(token);
        if (!length.HasValue())
            return false;
        const Length& l = length.Value();
        if (l.unit == LengthUnit::Percentage)
        {
            style::LengthPercentage result = style::LengthPercentage::Percentage(l.value, l.lengthPart);
            result.calc = l.expression;
            out = static_cast<style::LengthPercentage&&>(result);
            return true;
        }
        out = style::LengthPercentage(
            ResolveLengthToPixels(l, context.fontSize, context.rootFontSize, 0, context.xHeight, {0, 0}));
        return true;
    }

    bool ParseTransformFunction(const TokenVector& tokens, uint64_t& position, const LengthContext& context,
                                TransformFunction& out)
    {
        if (position >= tokens.Count() || tokens[position].kind != TokenKind::Function)
            return false;
        int kindIndex = -1;
        for (int i = 0; i < 21; ++i)
            if (EqualsIgnoringAsciiCase(tokens[position].value, kTransformFunctionNames[i]))
                kindIndex = i;
        if (kindIndex < 0)
            return false;
        core::Array<const Token*> arguments;
        uint64_t i = position + 1;
        bool expectValue = true;
        bool bad = false;
        for (; i < tokens.Count() && tokens[i].kind != TokenKind::CloseParen; ++i)
        {
            const Token& t = tokens[i];
            if (t.kind == TokenKind::Whitespace)
                continue;
            if (t.kind == TokenKind::Function || t.kind == TokenKind::OpenParen)
                bad = true;
            else if (t.kind == TokenKind::Comma)
            {
                if (expectValue)
                    bad = true;
                expectValue = true;
            }
            else
            {
                if (!expectValue)
                    bad = true;
                arguments.PushBack(&t);
                expectValue = false;
            }
        }
        if (!arguments.IsEmpty() && expectValue)
            bad = true;
        position = i < tokens.Count() ? i + 1 : i;
        if (bad)
            return false;
        TransformFunction f;
        f.kind = static_cast<TransformFunctionKind>(kindIndex);
        const uint64_t n = arguments.Count();
        f.count = n;
        auto numbers = [&](uint64_t count) {
            if (n != count)
                return false;
            for (uint64_t k = 0; k < n; ++k)
            {
                if (arguments[k]->kind != TokenKind::Number)
                    return false;
                f.numbers[k] = arguments[k]->number;
            }
            return true;
        };
        auto length = [&](uint64_t k, bool percentAllowed) {
            if (!percentAllowed && arguments[k]->kind == TokenKind::Percentage)
                return false;
            return ParseTransformLength(*arguments[k], context, f.lengths[k]);
        };
        bool ok = false;
        switch (f.kind)
        {
        case TransformFunctionKind::Matrix:
            ok = numbers(6);
            break;
        case TransformFunctionKind::Matrix3d:
            ok = numbers(16);
            break;
        case TransformFunctionKind::Translate:
            ok = (n == 1 || n == 2) && length(0, true) && (n == 1 || length(1, true));
            break;
        case TransformFunctionKind::TranslateX:
            ok = n == 1 && length(0, true);
            break;
        case TransformFunctionKind::TranslateY:
            ok = n == 1 && ParseTransformLength(*arguments[0], context, f.lengths[1]);
            break;
        case TransformFunctionKind::TranslateZ:
            ok = n == 1 && arguments[0]->kind != TokenKind::Percentage &&
                 ParseTransformLength(*arguments[0], context, f.lengths[2]);
            break;
        case TransformFunctionKind::Translate3d:
            ok = n == 3 && length(0, true) && length(1, true) && length(2, false);
            break;
        case TransformFunctionKind::Scale:
            ok = (n == 1 || n == 2) && TransformScaleFactor(*arguments[0], f.numbers[0]) &&
                 (n == 1 || TransformScaleFactor(*arguments[1], f.numbers[1]));
            if (ok && n == 1)
                f.numbers[1] = f.numbers[0];
            break;
        case TransformFunctionKind::ScaleX:
        case TransformFunctionKind::ScaleY:
        case TransformFunctionKind::ScaleZ:
            ok = n == 1 && TransformScaleFactor(*arguments[0], f.numbers[0]);
            break;
        case TransformFunctionKind::Scale3d:
            ok = n == 3 && TransformScaleFactor(*arguments[0], f.numbers[0]) &&
                 TransformScaleFactor(*arguments[1], f.numbers[1]) && TransformScaleFactor(*arguments[2], f.numbers[2]);
            break;
        case TransformFunctionKind::Rotate:
        case TransformFunctionKind::RotateX:
        case TransformFunctionKind::RotateY:
        case TransformFunctionKind::RotateZ:
        case TransformFunctionKind::SkewX:
        case TransformFunctionKind::SkewY:
            ok = n == 1 && TransformAngle(*arguments[0], true, f.numbers[0]);
            break;
        case TransformFunctionKind::Rotate3d:
            ok = n == 4 && arguments[0]->kind == TokenKind::Number && arguments[1]->kind == TokenKind::Number &&
                 arguments[2]->kind == TokenKind::Number && TransformAngle(*arguments[3], true, f.numbers[3]);
            if (ok)
                for (int k = 0; k < 3; ++k)
                    f.numbers[k] = arguments[static_cast<uint64_t>(k)]->number;
            break;
        case TransformFunctionKind::Skew:
            ok = (n == 1 || n == 2) && TransformAngle(*arguments[0], true, f.numbers[0]) &&
                 (n == 1 || TransformAngle(*arguments[1], true, f.numbers[1]));
            break;
        case TransformFunctionKind::Perspective:
            if (n == 1 && arguments[0]->MatchesIdent("none"))
            {
                f.numbers[0] = -1;
                ok = true;
            }
            else
                ok = n == 1 && PerspectiveLength(*arguments[0], context, f.numbers[0]);
            break;
        }
        if (!ok)
            return false;
        out = static_cast<TransformFunction&&>(f);
        return true;
    }

    bool ParseTransformList(const TokenVector& tokens, const LengthContext& context, TransformList& out)
    {
        uint64_t significant = 0;
        const Token* only = nullptr;
        for (const Token& t : tokens)
            if (t.kind != TokenKind::Whitespace)
            {
                ++significant;
                only = &t;
            }
        if (significant == 1 && only->MatchesIdent("none"))
        {
            out.Clear();
            return true;
        }
        TransformList list;
        uint64_t position = 0;
        while (position < tokens.Count())
        {
            if (tokens[position].kind == TokenKind::Whitespace)
            {
                ++position;
                continue;
            }
            TransformFunction f;
            if (!ParseTransformFunction(tokens, position, context, f))
                return false;
            list.PushBack(static_cast<TransformFunction&&>(f));
        }
        if (list.IsEmpty())
            return false;
        out = static_cast<TransformList&&>(list);
        return true;
    }

    bool ParseTranslateProperty(const TokenVector& tokens, const LengthContext& context, TranslateValue& out)
    {
        if (tokens.Count() == 1 && tokens[0].MatchesIdent("none"))
        {
            out = TranslateValue();
            return true;
        }
        if (tokens.IsEmpty() || tokens.Count() > 3)
            return false;
        TranslateValue value;
        value.none = false;
        if (!ParseTransformLength(tokens[0], context, value.x))
            return false;
        if (tokens.Count() > 1 && !ParseTransformLength(tokens[1], context, value.y))
            return false;
        if (tokens.Count() > 2)
        {
            style::LengthPercentage z;
            if (tokens[2].kind == TokenKind::Percentage || !ParseTransformLength(tokens[2], context, z))
                return false;
            value.z = z.value;
        }
        out = static_cast<TranslateValue&&>(value);
        return true;
    }

    bool ParseRotateProperty(const TokenVector& tokens, RotateValue& out)
    {
        RotateValue value;
        value.none = false;
        const uint64_t n = tokens.Count();
        auto axisIdent = [&](const Token& t) {
            if (t.MatchesIdent("x"))
                value.axisX = 1, value.axisY = 0, value.axisZ = 0;
            else if (t.MatchesIdent("y"))
                value.axisX = 0, value.axisY = 1, value.axisZ = 0;
            else if (t.MatchesIdent("z"))
                value.axisX = 0, value.axisY = 0, value.axisZ = 1;
            else
                return false;
            return true;
        };
        if (n == 1 && tokens[0].MatchesIdent("none"))
        {
            out = RotateValue();
            return true;
        }
        if (n == 1)
        {
            if (!TransformAngle(tokens[0], false, value.angle))
                return false;
        }
        else if (n == 2)
        {
            if (TransformAngle(tokens[0], false, value.angle))
            {
                if (!axisIdent(tokens[1]))
                    return false;
            }
            else if (!(axisIdent(tokens[0]) && TransformAngle(tokens[1], false, value.angle)))
                return false;
        }
        else if (n == 4)
        {
            const bool angleFirst = TransformAngle(tokens[0], false, value.angle);
            if (!angleFirst && !TransformAngle(tokens[3], false, value.angle))
                return false;
            const uint64_t first = angleFirst ? 1 : 0;
            for (uint64_t k = 0; k < 3; ++k)
                if (tokens[first + k].kind != TokenKind::Number)
                    return false;
            value.axisX = tokens[first].number;
            value.axisY = tokens[first + 1].number;
            value.axisZ = tokens[first + 2].number;
        }
        else
            return false;
        out = value;
        return true;
    }

    bool ApplyTransformProperty(style::ComputedStyle& style, core::StringView name, const TokenVector& tokens,
                                const LengthContext& context)
    {
        const uint64_t n = tokens.Count();
        auto single = [&](const char* keyword) { return n == 1 && tokens[0].MatchesIdent(keyword); };
        if (name.Equals("transform"))
        {
            ParseTransformList(tokens, context, style.transform);
            return true;
        }
        if (name.Equals("translate"))
        {
            ParseTranslateProperty(tokens, context, style.translate);
            return true;
        }
        if (name.Equals("rotate"))
        {
            ParseRotateProperty(tokens, style.rotate);
            return true;
        }
        if (name.Equals("scale"))
        {
            if (single("none"))
                style.scale = ScaleValue();
            else if (n >= 1 && n <= 3)
            {
                ScaleValue value;
                value.none = false;
                bool ok = TransformScaleFactor(tokens[0], value.sx);
                value.sy = value.sx;
                if (ok && n > 1)
                    ok = TransformScaleFactor(tokens[1], value.sy);
                if (ok && n > 2)
                    ok = TransformScaleFactor(tokens[2], value.sz);
                if (ok)
                    style.scale = value;
            }
            return true;
        }
        if (name.Equals("transform-box"))
        {
            static const char* const boxes[] = {"content-box", "border-box", "fill-box", "stroke-box", "view-box"};
            for (uint8_t i = 0; i < 5; ++i)
                if (single(boxes[i]))
                    style.transformBox = i;
            return true;
        }
        if (name.Equals("perspective"))
        {
            double length;
            if (single("none"))
                style.perspectiveSet = 0;
            else if (n == 1 && PerspectiveLength(tokens[0], context, length))
            {
                style.perspectiveSet = 1;
                style.perspective = static_cast<float>(length);
            }
            return true;
        }
        if (name.Equals("transform-style"))
        {
            if (single("flat"))
                style.transformStyle = 0;
            else if (single("preserve-3d"))
                style.transformStyle = 1;
            return true;
        }
        if (name.Equals("backface-visibility"))
        {
            if (single("visible"))
                style.backfaceVisibility = 0;
            else if (single("hidden"))
                style.backfaceVisibility = 1;
            return true;
        }
        return false;
    }

    bool CopyTransformProperty(style::ComputedStyle& d, const style::ComputedStyle& s, core::StringView name)
    {
        if (name.Equals("transform"))
            d.transform = s.transform;
        else if (name.Equals("translate"))
            d.translate = s.translate;
        else if (name.Equals("rotate"))
            d.rotate = s.rotate;
        else if (name.Equals("scale"))
            d.scale = s.scale;
        else if (name.Equals("transform-origin"))
        {
            d.transformOriginX = s.transformOriginX;
            d.transformOriginY = s.transformOriginY;
            d.transformOriginZ = s.transformOriginZ;
        }
        else if (name.Equals("transform-box"))
            d.transformBox = s.transformBox;
        else if (name.Equals("perspective"))
        {
            d.perspectiveSet = 0;
            if (s.perspectiveSet)
            {
                d.perspectiveSet = 1;
                d.perspective = s.perspective;
            }
        }
        else if (name.Equals("perspective-origin"))
        {
            d.perspectiveOriginX = s.perspectiveOriginX;
            d.perspectiveOriginY = s.perspectiveOriginY;
        }
        else if (name.Equals("transform-style"))
            d.transformStyle = s.transformStyle;
        else if (name.Equals("backface-visibility"))
            d.backfaceVisibility = s.backfaceVisibility;
        else
            return false;
        return true;
    }

    Matrix3D TransformFunctionToMatrix(const TransformFunction& f, float width, float height)
    {
        Matrix3D m;
        const double* v = f.numbers;
        switch (f.kind)
        {
        case TransformFunctionKind::Matrix:
            return Matrix3D::FromAffine(v[0], v[1], v[2], v[3], v[4], v[5]);
        case TransformFunctionKind::Matrix3d:
            for (int i = 0; i < 16; ++i)
                m.m[i] = v[i];
            return m;
        case TransformFunctionKind::Translate:
        case TransformFunctionKind::TranslateX:
        case TransformFunctionKind::TranslateY:
        case TransformFunctionKind::TranslateZ:
        case TransformFunctionKind::Translate3d:
            m.m[12] = f.lengths[0].Resolve(width);
            m.m[13] = f.lengths[1].Resolve(height);
            m.m[14] = f.lengths[2].value;
            return m;
        case TransformFunctionKind::Scale:
            m.m[0] = v[0];
            m.m[5] = f.count == 2 ? v[1] : v[0];
            return m;
        case TransformFunctionKind::ScaleX:
            m.m[0] = v[0];
            return m;
        case TransformFunctionKind::ScaleY:
            m.m[5] = v[0];
            return m;
        case TransformFunctionKind::ScaleZ:
            m.m[10] = v[0];
            return m;
        case TransformFunctionKind::Scale3d:
            return Matrix3D::Scale(v[0], v[1], v[2]);
        case TransformFunctionKind::Rotate:
        case TransformFunctionKind::RotateZ:
            return Matrix3D::Rotation(0, 0, 1, v[0]);
        case TransformFunctionKind::RotateX:
            return Matrix3D::Rotation(1, 0, 0, v[0]);
        case TransformFunctionKind::RotateY:
            return Matrix3D::Rotation(0, 1, 0, v[0]);
        case TransformFunctionKind::Rotate3d:
            return Matrix3D::Rotation(v[0], v[1], v[2], v[3]);
        case TransformFunctionKind::Skew:
            return Matrix3D::Skew(v[0], f.count == 2 ? v[1] : 0);
        case TransformFunctionKind::SkewX:
            return Matrix3D::Skew(v[0], 0);
        case TransformFunctionKind::SkewY:
            return Matrix3D::Skew(0, v[0]);
        case TransformFunctionKind::Perspective:
            return v[0] == -1 ? m : PerspectiveOf(v[0]);
        }
        return m;
    }

    Matrix3D TransformListToMatrix(const TransformList& list, float width, float height)
    {
        Matrix3D m;
        for (const TransformFunction& f : list)
            m = Matrix3D::Multiply(m, TransformFunctionToMatrix(f, width, height));
        return m;
    }

    Matrix3D ComputeTransformMatrix(const TransformList& list, float width, float height)
    {
        return TransformListToMatrix(list, width, height);
    }

    Matrix3D ElementTransformMatrix(const style::ComputedStyle& style, float x, float y, float width, float height)
    {
        const double ox = x + style.transformOriginX.Resolve(width);
        const double oy = y + style.transformOriginY.Resolve(height);
        const double oz = style.transformOriginZ;
        Matrix3D m = Matrix3D::Translation(ox, oy, oz);
        if (!style.translate.none)
            m = Matrix3D::Multiply(m, Matrix3D::Translation(style.translate.x.Resolve(width),
                                                            style.translate.y.Resolve(height), style.translate.z));
        if (!style.rotate.none)
            m = Matrix3D::Multiply(m, Matrix3D::Rotation(style.rotate.axisX, style.rotate.axisY, style.rotate.axisZ,
                                                         style.rotate.angle));
        if (!style.scale.none)
            m = Matrix3D::Multiply(m, Matrix3D::Scale(style.scale.sx, style.scale.sy, style.scale.sz));
        m = Matrix3D::Multiply(m, TransformListToMatrix(style.transform, width, height));
        return Matrix3D::Multiply(m, Matrix3D::Translation(-ox, -oy, -oz));
    }

    Matrix3D PerspectiveMatrix(const style::ComputedStyle& style, float x, float y, float width, float height)
    {
        if (!style.perspectiveSet)
            return Matrix3D();
        const double px = x + style.perspectiveOriginX.Resolve(width);
        const double py = y + style.perspectiveOriginY.Resolve(height);
        const Matrix3D m = Matrix3D::Multiply(Matrix3D::Translation(px, py, 0), PerspectiveOf(style.perspective));
        return Matrix3D::Multiply(m, Matrix3D::Translation(-px, -py, 0));
    }

    bool ParseTransformString(core::StringView text, Matrix3D& out, bool& is2D)
    {
        if (text.IsEmpty())
        {
            out = Matrix3D();
            is2D = true;
            return true;
        }
        TokenVector tokens = Tokenize(text);
        while (!tokens.IsEmpty() && tokens[tokens.Count() - 1].kind == TokenKind::Whitespace)
            tokens.RemoveAt(tokens.Count() - 1);
        uint64_t leading = 0;
        while (leading < tokens.Count() && tokens[leading].kind == TokenKind::Whitespace)
            ++leading;
        static const char* const units[] = {"px", "cm", "mm", "q", "in", "pc", "pt", "deg", "grad", "rad", "turn"};
        for (uint64_t i = leading; i < tokens.Count(); ++i)
        {
            const Token& t = tokens[i];
            if (t.kind == TokenKind::Percentage)
                return false;
            if (t.kind == TokenKind::Dimension)
            {
                bool known = false;
                for (const char* u : units)
                    known = known || EqualsIgnoringAsciiCase(t.value, u);
                if (!known)
                    return false;
            }
        }
        RelativeLengthBases bases;
        TokenVector evaluated;
        uint64_t i = leading;
        while (i < tokens.Count())
        {
            if (tokens[i].kind == TokenKind::Function && IsCalcFunction(tokens[i].value))
            {
                Token result;
                if (!ParseCalcToken(tokens, i, &bases, result))
                    return false;
                evaluated.PushBack(static_cast<Token&&>(result));
                continue;
            }
            evaluated.PushBack(tokens[i]);
            ++i;
        }
        if (evaluated.IsEmpty())
            return false;
        TransformList list;
        if (!ParseTransformList(evaluated, LengthContext{16, 8, 16}, list))
            return false;
        is2D = true;
        for (const TransformFunction& f : list)
        {
            switch (f.kind)
            {
            case TransformFunctionKind::Matrix3d:
            case TransformFunctionKind::TranslateZ:
            case TransformFunctionKind::Translate3d:
            case TransformFunctionKind::ScaleZ:
            case TransformFunctionKind::Scale3d:
            case TransformFunctionKind::RotateX:
            case TransformFunctionKind::RotateY:
            case TransformFunctionKind::RotateZ:
            case TransformFunctionKind::Rotate3d:
            case TransformFunctionKind::Perspective:
                is2D = false;
                break;
            default:
                break;
            }
        }
        out = TransformListToMatrix(list, 0, 0);
        return true;
    }
}
