/*
 * Reads one token as a Length and turns a Length into CSS pixels. ParseLength keeps the number and
 * its unit as written, so nothing is resolved until ResolveLengthToPixels gets the font sizes,
 * viewport and percentage base of its caller. The two share only the numbering of LengthUnit,
 * which the unit table follows.
 */
#include "browser/css/Length.h"

#include "browser/css/CssText.h"
#include "browser/style/LengthPercentage.h"

#include <cmath>

namespace browser::css
{
    namespace
    {
        // The index of a text here is the numeric value of its LengthUnit, so the order must
        // follow the enum. Percentage, number 18, has no text because it arrives as its own token
        // kind.
        constexpr const char* kLengthUnitTexts[18] = {"px", "em", "rem", "ex", "ch", "ic", "lh", "rlh", "pt",
                                                      "pc", "in", "cm",  "mm", "q",  "vw", "vh", "vmin", "vmax"};

        // Absolute units are snapped to 1/64 px, halves away from zero.
        float SnapToSixtyFourths(float px) noexcept { return std::round(px * 64.0f) / 64.0f; }
    }

    core::Optional<Length> ParseLength(const Token& token) noexcept
    {
        Length length;
        switch (token.kind)
        {
        case TokenKind::Number:
            // The only number taken without a unit is a zero not marked isComputed, and it gives
            // the default 0 px. A plain 5 gives no value.
            if (token.number != 0 || token.isComputed)
                return {};
            return length;
        case TokenKind::Percentage:
            length.value = static_cast<float>(token.number);
            length.unit = LengthUnit::Percentage;
            length.lengthPart = static_cast<float>(token.LengthPart());
            length.expression = token.Expression();
            return length;
        case TokenKind::Dimension:
            for (uint8_t u = 0; u < 18; ++u)
            {
                if (EqualsIgnoringAsciiCase(token.value, kLengthUnitTexts[u]))
                {
                    length.value = static_cast<float>(token.number);
                    // The cast holds only while table and enum agree: "rem" is found at index 2,
                    // which is LengthUnit::Rem.
                    length.unit = static_cast<LengthUnit>(u);
                    return length;
                }
            }
            return {};
        default:
            return {};
        }
    }

    float ResolveLengthToPixels(const Length& length, float fontSize, float rootFontSize, float percentageBase,
                                float xHeight, ViewportSize viewport)
    {
        const float v = length.value;
        switch (length.unit)
        {
        case LengthUnit::Px:
            return v;
        case LengthUnit::Em:
            return v * fontSize;
        case LengthUnit::Rem:
            return v * rootFontSize;
        case LengthUnit::Ex:
            return v * xHeight;
        case LengthUnit::Ch:
            return v * fontSize * 0.5f;
        case LengthUnit::Ic:
            return v * fontSize;
        case LengthUnit::Lh:
            return v * fontSize * 1.2f;
        case LengthUnit::Rlh:
            return v * rootFontSize * 1.2f;
        case LengthUnit::Pt:
            // For 1pt, 96 / 72 is 1.3333 px, or 85.33 sixty-fourths, which rounds to 85 and gives
            // 1.328125 px.
            return SnapToSixtyFourths(v * 96.0f / 72.0f);
        case LengthUnit::Pc:
            return SnapToSixtyFourths(v * 16.0f);
        case LengthUnit::In:
            return SnapToSixtyFourths(v * 96.0f);
        case LengthUnit::Cm:
            return SnapToSixtyFourths(v * 96.0f / 2.54f);
        case LengthUnit::Mm:
            return SnapToSixtyFourths(v * 96.0f / 25.4f);
        case LengthUnit::Q:
            return SnapToSixtyFourths(v * 96.0f / 25.4f * 0.25f);
        case LengthUnit::Vw:
            return viewport.width * v / 100.0f;
        case LengthUnit::Vh:
            return viewport.height * v / 100.0f;
        case LengthUnit::Vmin:
            return std::fmin(viewport.width, viewport.height) * v / 100.0f;
        case LengthUnit::Vmax:
            return std::fmax(viewport.width, viewport.height) * v / 100.0f;
        case LengthUnit::Percentage:
            // Without an expression the px part is added after scaling: 50% of a base of 200 with
            // a lengthPart of 10 gives 110.
            if (!length.expression)
                return percentageBase * v / 100.0f + length.lengthPart;
            // An expression replaces both value and lengthPart. It is evaluated in double against
            // the base and clamped before it is narrowed to float.
            return static_cast<float>(style::ClampMathResultPx(
                CalcExpression::Evaluate(length.expression->root, static_cast<double>(percentageBase))));
        }
        return v;
    }
}
