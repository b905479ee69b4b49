/*
 * Reads SVG attribute text into numbers, lengths, matrices and aspect settings, then turns those
 * into user units and coordinates. The grammars build on one number scanner: lengths, number lists
 * and transform arguments call it with a byte position, which it moves forward when a number was
 * read. Lengths stay in their unit until they are resolved against font, viewport and reference
 * sizes, and transform functions are folded into one matrix from left to right. Nothing is kept
 * between calls, so results depend on the arguments alone. What a failed parse leaves in its
 * output differs: some functions leave it untouched, some reset it first, and lists keep what was
 * already read.
 */
#include "browser/css/SvgValues.h"

#include "browser/css/CssText.h"
#include "browser/css/Matrix3D.h"

#include <cmath>

namespace browser::svg
{
    namespace
    {
        // The order must follow LengthUnit from Px on, because the parser turns an index into a
        // unit by adding 1: "q" at index 9 becomes Q = 10. None has no entry, as it means that no
        // unit was written.
        const char* const kSvgLengthUnits[16] = {"px", "%",  "em", "ex", "rem", "ch", "in", "cm",
                                                 "mm", "q",  "pt", "pc", "vw",  "vh", "vmin", "vmax"};

        // ASCII only and independent of the locale, so subtracting '0' from an accepted byte gives
        // 0 to 9, and bytes of multi-byte characters match neither test.
        bool SvgIsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
        bool SvgIsLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

        void SvgSkipWhitespace(core::StringView text, uint64_t& p) noexcept
        {
            while (p < text.Length() && IsSvgWhitespace(text[p]))
                ++p;
        }

        // Sine and cosine of degrees, exact at multiples of 90.
        void SvgSinCos(double degrees, double& s, double& c) noexcept { Matrix3D::ExactSinCos(degrees, s, c); }
    }

    // Vertical tab (11) is left out on purpose of the grammar: it is not whitespace here and makes
    // the surrounding parse fail.
    bool IsSvgWhitespace(char c) noexcept { return c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

    // Composes column-vector matrices whose third row is 0 0 1. With translate(10) as this and
    // scale(2) as the other, a = 2 and e = 10, so x = 1 maps to 12: scaled first, then moved.
    // Swapping the operands would give 22.
    AffineMatrix AffineMatrix::Multiply(const AffineMatrix& o) const noexcept
    {
        AffineMatrix r;
        r.a = a * o.a + c * o.b;
        r.b = b * o.a + d * o.b;
        r.c = a * o.c + c * o.d;
        r.d = b * o.c + d * o.d;
        r.e = a * o.e + c * o.f + e;
        r.f = b * o.e + d * o.f + f;
        return r;
    }

    void AffineMatrix::Map(double x, double y, double& outX, double& outY) const noexcept
    {
        outX = a * x + c * y + e;
        outY = b * x + d * y + f;
    }

    // Reads sign, integer digits, fraction and exponent from the given position, without skipping
    // whitespace first. The scan runs on a local copy, so a failure changes neither the position
    // nor the output. Reading stops at the first byte that cannot continue the number, which the
    // caller then has to judge.
    bool ParseNumber(core::StringView text, uint64_t& position, float& out) noexcept
    {
        const uint64_t n = text.Length();
        uint64_t p = position;
        double sign = 1;
        if (p < n && (text[p] == '+' || text[p] == '-'))
        {
            sign = text[p] == '-' ? -1 : 1;
            ++p;
        }
        double integer = 0;
        bool digits = false;
        while (p < n && SvgIsDigit(text[p]))
        {
            integer = integer * 10 + (text[p] - '0');
            digits = true;
            ++p;
        }
        double fraction = 0;
        // A dot counts only with a digit behind it: ".5" is a number, while "1." yields 1 and
        // leaves the dot unread. A second dot ends the number too, so "1.5.5" reads as 1.5 and
        // then .5 in a list.
        if (p + 1 < n && text[p] == '.' && SvgIsDigit(text[p + 1]))
        {
            ++p;
            double weight = 0.1;
            while (p < n && SvgIsDigit(text[p]))
            {
                fraction += (text[p] - '0') * weight;
                weight *= 0.1;
                ++p;
            }
            digits = true;
        }
        // A lone sign, a lone dot or empty text ends here, before an exponent could be taken for a
        // number.
        if (!digits)
            return false;
        double exponent = 0;
        // The exponent is scanned ahead with its own position, since an 'e' may also begin a unit.
        // In "2em" no digit follows, so the 'e' stays unread for the unit; "1e3px" gives 1000 and
        // leaves "px".
        if (p < n && (text[p] == 'e' || text[p] == 'E'))
        {
            uint64_t q = p + 1;
            double exponentSign = 1;
            if (q < n && (text[q] == '+' || text[q] == '-'))
            {
                exponentSign = text[q] == '-' ? -1 : 1;
                ++q;
            }
            if (q < n && SvgIsDigit(text[q]))
            {
                while (q < n && SvgIsDigit(text[q]))
                {
                    exponent = exponent * 10 + (text[q] - '0');
                    ++q;
                }
                exponent *= exponentSign;
                p = q;
            }
        }
        double value = sign * (integer + fraction);
        if (exponent != 0)
            value *= std::pow(10.0, exponent);
        const float narrowed = static_cast<float>(value);
        // 1e999 and the like would poison geometry: a number must be finite as a float.
        if (!std::isfinite(narrowed))
            return false;
        out = narrowed;
        position = p;
        return true;
    }

    // Reads a number and the unit directly behind it. "5 px" stops at the space and gives a
    // unitless 5, so callers that need the whole text used must check the position. As with
    // numbers, failure leaves both outputs as they were.
    bool ParseLength(core::StringView text, uint64_t& position, Length& out) noexcept
    {
        uint64_t p = position;
        float value;
        if (!ParseNumber(text, p, value))
            return false;
        Length length;
        length.value = value;
        if (p < text.Length())
        {
            uint64_t end = p;
            if (text[p] == '%')
                end = p + 1;
            else
                while (end < text.Length() && SvgIsLetter(text[end]))
                    ++end;
            // No letters and no percent sign means a unitless length, which is valid. Once letters
            // are there, the entire run must name a unit: "5pxx" fails and is not read as 5px.
            if (end > p)
            {
                const core::StringView unit(text.Begin() + p, text.Begin() + end);
                bool found = false;
                for (uint8_t i = 0; i < 16; ++i)
                    if (EqualsIgnoringAsciiCase(unit, kSvgLengthUnits[i]))
                    {
                        length.unit = static_cast<LengthUnit>(i + 1);
                        found = true;
                        break;
                    }
                if (!found)
                    return false;
                p = end;
            }
        }
        out = length;
        position = p;
        return true;
    }

    // Accepts exactly one length with optional whitespace around it. Blank text trims to nothing
    // and fails for lack of digits.
    bool ParseLengthAttribute(core::StringView text, Length& out) noexcept
    {
        uint64_t first = 0, last = text.Length();
        while (first < last && IsSvgWhitespace(text[first]))
            ++first;
        while (last > first && IsSvgWhitespace(text[last - 1]))
            --last;
        const core::StringView trimmed(text.Begin() + first, text.Begin() + last);
        uint64_t p = 0;
        Length length;
        // The position must reach the end, otherwise "10px 5" would pass as 10px.
        if (!ParseLength(trimmed, p, length) || p != trimmed.Length())
            return false;
        out = length;
        return true;
    }

    // Appends to the array without clearing it. On failure the numbers read before the error
    // remain in it, so a caller that wants all or nothing must discard them. Blank text is valid
    // and appends nothing.
    bool ParseNumberList(core::StringView text, core::Array<float>& out)
    {
        uint64_t p = 0;
        SvgSkipWhitespace(text, p);
        if (p == text.Length())
            return true;
        for (;;)
        {
            float value;
            if (!ParseNumber(text, p, value))
                return false;
            out.PushBack(value);
            SvgSkipWhitespace(text, p);
            if (p == text.Length())
                return true;
            // The comma is optional, and even whitespace may be missing where a sign separates the
            // numbers: "1 2", "1,2" and "1-2" each give two values. A comma must be followed by a
            // number, so "1," fails here and "1,,2" fails at the next number.
            if (text[p] == ',')
            {
                ++p;
                SvgSkipWhitespace(text, p);
                if (p == text.Length())
                    return false;
            }
        }
    }

    // Reads a parenthesized list and leaves the position behind the closing parenthesis. On -1 the
    // position is unchanged, but the array may already hold some values. On success just the first
    // count entries are written, so callers must test the count before reading an entry.
    int ParseTransformArguments(core::StringView text, uint64_t& position, float arguments[6]) noexcept
    {
        uint64_t p = position;
        SvgSkipWhitespace(text, p);
        if (p >= text.Length() || text[p] != '(')
            return -1;
        ++p;
        int count = 0;
        for (;;)
        {
            SvgSkipWhitespace(text, p);
            if (p >= text.Length())
                return -1;
            if (text[p] == ')')
            {
                position = p + 1;
                return count;
            }
            // A comma is taken only after an argument, so "(,1)" fails at the number. Unlike in
            // number lists, "(1,)" is accepted with a count of 1.
            if (count > 0 && text[p] == ',')
            {
                ++p;
                SvgSkipWhitespace(text, p);
                if (p >= text.Length())
                    return -1;
                if (text[p] == ')')
                {
                    position = p + 1;
                    return count;
                }
            }
            // Stops a seventh argument before it would be written past the end of the array. The
            // test comes after the one for the closing parenthesis, so exactly six arguments still
            // succeed.
            if (count == 6)
                return -1;
            if (!ParseNumber(text, p, arguments[count]))
                return -1;
            ++count;
        }
    }

    bool ParseTransform(core::StringView text, AffineMatrix& out) noexcept
    {
        AffineMatrix result;
        // Resetting the output first means that an error anywhere in the list leaves the identity,
        // not the product of the functions before the error.
        out = AffineMatrix();
        uint64_t p = 0;
        SvgSkipWhitespace(text, p);
        while (p < text.Length())
        {
            const uint64_t nameStart = p;
            while (p < text.Length() && SvgIsLetter(text[p]))
                ++p;
            const core::StringView name(text.Begin() + nameStart, text.Begin() + p);
            float v[6];
            const int n = ParseTransformArguments(text, p, v);
            if (n < 0)
                return false;
            AffineMatrix t;
            // Names are case-sensitive, and each is tied to its argument counts. A known name with
            // a wrong count, such as rotate with two arguments, falls through to the failure at
            // the end of the chain, as does an empty name.
            if (name.Equals("matrix") && n == 6)
                t = {v[0], v[1], v[2], v[3], v[4], v[5]};
            else if (name.Equals("translate") && (n == 1 || n == 2))
                t = {1, 0, 0, 1, v[0], n == 2 ? v[1] : 0.0};
            else if (name.Equals("scale") && (n == 1 || n == 2))
                t = {v[0], 0, 0, n == 2 ? v[1] : v[0], 0, 0};
            else if (name.Equals("rotate") && (n == 1 || n == 3))
            {
                double s, c;
                SvgSinCos(v[0], s, c);
                t = {c, s, -s, c, 0, 0};
                if (n == 3)
                {
                    const double cx = v[1], cy = v[2];
                    // Folds "move to the center, rotate, move back" into the translation, so that
                    // the center stays fixed. For rotate(90 10 0), s = 1 and c = 0 give e = 10 and
                    // f = -10, and the point (10, 0) maps to itself.
                    t.e = cx - c * cx + s * cy;
                    t.f = cy - s * cx - c * cy;
                }
            }
            else if ((name.Equals("skewX") || name.Equals("skewY")) && n == 1)
            {
                double s, c;
                SvgSinCos(v[0], s, c);
                const double tangent = s / c;
                t = name.Equals("skewX") ? AffineMatrix{1, 0, tangent, 1, 0, 0} : AffineMatrix{1, tangent, 0, 1, 0, 0};
            }
            else
                return false;
            // Multiplying on the right makes the last function in the text apply to a point first,
            // so the order of the operands matters.
            result = result.Multiply(t);
            SvgSkipWhitespace(text, p);
            if (p < text.Length() && text[p] == ',')
            {
                ++p;
                SvgSkipWhitespace(text, p);
            }
        }
        out = result;
        return true;
    }

    // Takes an optional "defer", an alignment, and an optional "meet" or "slice", all
    // case-sensitive. The output is reset first, so after a failure, blank text included, it holds
    // xMidYMid with meet.
    bool ParsePreserveAspectRatio(core::StringView text, PreserveAspectRatio& out) noexcept
    {
        static const char* const aligns[10] = {"none",     "xMinYMin", "xMidYMin", "xMaxYMin", "xMinYMid",
                                               "xMidYMid", "xMaxYMid", "xMinYMax", "xMidYMax", "xMaxYMax"};
        out = PreserveAspectRatio();
        core::StringView words[4];
        uint32_t count = 0;
        uint64_t p = 0;
        while (true)
        {
            SvgSkipWhitespace(text, p);
            if (p >= text.Length())
                break;
            const uint64_t start = p;
            while (p < text.Length() && !IsSvgWhitespace(text[p]))
                ++p;
            // Valid text has at most three words. A fourth still fits the array and is refused by
            // the final count check; a fifth must be refused here, before it is stored.
            if (count == 4)
                return false;
            words[count++] = core::StringView(text.Begin() + start, text.Begin() + p);
        }
        uint32_t w = 0;
        // The word is accepted and skipped without leaving a trace in the result. An alignment
        // must still follow it.
        if (w < count && words[w].Equals("defer"))
            ++w;
        if (w >= count)
            return false;
        PreserveAspectRatio result;
        bool found = false;
        for (uint8_t i = 0; i < 10; ++i)
            if (words[w].Equals(aligns[i]))
            {
                result.align = i;
                found = true;
            }
        if (!found)
            return false;
        ++w;
        if (w < count)
        {
            if (words[w].Equals("slice"))
                result.slice = true;
            else if (!words[w].Equals("meet"))
                return false;
            ++w;
        }
        if (w != count)
            return false;
        out = result;
        return true;
    }

    // Maps viewBox coordinates to viewport coordinates by a scale and a translation. The alignment
    // numbers form a grid of three columns for x (1 to 3, 4 to 6, 7 to 9) and three rows for y,
    // which is what the tests below pick out; changing the numbering means changing them too.
    AffineMatrix ViewBoxTransform(const Rect& v, const PreserveAspectRatio& aspect, const Rect& w) noexcept
    {
        // An empty viewBox gives no scale and would divide by zero below, so content is just moved
        // to the viewport's origin.
        if (v.width <= 0 || v.height <= 0)
            return {1, 0, 0, 1, w.x, w.y};
        double sx = static_cast<double>(w.width) / v.width;
        double sy = static_cast<double>(w.height) / v.height;
        if (aspect.align != 0)
        {
            // Without "none" both axes share one scale. A 100 by 50 viewBox in a 200 by 200
            // viewport gives 2 and 4: meet takes 2 so that everything fits, slice takes 4 so that
            // the viewport is covered.
            const double chosen = aspect.slice ? std::fmax(sx, sy) : std::fmin(sx, sy);
            sx = sy = chosen;
        }
        // Puts the viewBox's corner on the viewport's corner, then adds half or all of the
        // leftover space. In the example above, centered, meet leaves 200 - 100 = 100 vertically
        // and shifts y by 50; slice leaves 200 - 400 = -200 horizontally and shifts x by -100.
        double tx = w.x - v.x * sx;
        const uint8_t align = aspect.align;
        if (align == 2 || align == 5 || align == 8)
            tx += (w.width - v.width * sx) / 2;
        else if (align == 3 || align == 6 || align == 9)
            tx += w.width - v.width * sx;
        double ty = w.y - v.y * sy;
        if (align == 4 || align == 5 || align == 6)
            ty += (w.height - v.height * sy) / 2;
        else if (align == 7 || align == 8 || align == 9)
            ty += w.height - v.height * sy;
        return {sx, 0, 0, sy, tx, ty};
    }

    // Percentages need the reference sizes and vw to vmax the viewport sizes; these default to 0
    // in the bases, so such lengths resolve to 0 until the caller fills them in. The sign of the
    // value is kept.
    float ResolveLength(const Length& length, uint8_t axis, const LengthBases& bases) noexcept
    {
        const float v = length.value;
        switch (length.unit)
        {
        case LengthUnit::None:
        case LengthUnit::Px:
            return v;
        case LengthUnit::Percent:
            if (axis == 0)
                return v * bases.referenceWidth / 100.0f;
            if (axis == 1)
                return v * bases.referenceHeight / 100.0f;
            // For lengths that belong to neither axis the base is the diagonal divided by the
            // square root of 2, which equals the side when the reference is square. With 300 by
            // 400 the base is about 353.6, so 10% is about 35.4.
            return v *
                   std::sqrt((bases.referenceWidth * bases.referenceWidth +
                              bases.referenceHeight * bases.referenceHeight) /
                             2.0f) /
                   100.0f;
        case LengthUnit::Em:
            return v * bases.fontSize;
        case LengthUnit::Ex:
        case LengthUnit::Ch:
            // No font metrics are available here, so both units count as half the font size: 2ex
            // at 16 gives 16.
            return v * bases.fontSize * 0.5f;
        case LengthUnit::Rem:
            return v * bases.rootFontSize;
        case LengthUnit::In:
            return v * 96.0f;
        case LengthUnit::Cm:
            return v * 96.0f / 2.54f;
        case LengthUnit::Mm:
            return v * 96.0f / 25.4f;
        case LengthUnit::Q:
            // There are 101.6 quarter millimeters in an inch of 96 units, so 4q equals 1mm.
            return v * 96.0f / 101.6f;
        case LengthUnit::Pt:
            return v * 96.0f / 72.0f;
        case LengthUnit::Pc:
            return v * 16.0f;
        case LengthUnit::Vw:
            return v * bases.viewportWidth / 100.0f;
        case LengthUnit::Vh:
            return v * bases.viewportHeight / 100.0f;
        case LengthUnit::Vmin:
            return v * std::fmin(bases.viewportWidth, bases.viewportHeight) / 100.0f;
        case LengthUnit::Vmax:
            return v * std::fmax(bases.viewportWidth, bases.viewportHeight) / 100.0f;
        }
        // Reached only by a unit value outside the enumeration, which then counts as user units.
        return v;
    }
}
