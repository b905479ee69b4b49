#pragma once

// browser::css::Length: one token read as a length (or a percentage, which
// may carry a math expression) and its resolution to CSS pixels against the
// bases the caller supplies. Absolute units land on 1/64 px.
//
// ParseLength answers with no value for anything it does not accept; it
// allocates nothing and never throws. ResolveLengthToPixels cannot fail: only
// the expression path clamps (to +-33554431 px, NaN giving 0).

#include "browser/css/Token.h"

#include "core/Optional.h"

#include <cstdint>

namespace browser::css
{
    enum class LengthUnit : uint8_t
    {
        Px = 0,
        Em = 1,
        Rem = 2,
        Ex = 3,
        Ch = 4,
        Ic = 5,
        Lh = 6,
        Rlh = 7,
        Pt = 8,
        Pc = 9,
        In = 10,
        Cm = 11,
        Mm = 12,
        Q = 13,
        Vw = 14,
        Vh = 15,
        Vmin = 16,
        Vmax = 17,
        Percentage = 18,
    };

    struct Length
    {
        float value = 0;
        LengthUnit unit = LengthUnit::Px;
        // Percentages only: the px part of a mixed math result.
        float lengthPart = 0;
        style::SharedValueRef expression;
    };

    struct ViewportSize
    {
        float width = 0;
        float height = 0;
    };

    core::Optional<Length> ParseLength(const Token& token) noexcept;

    float ResolveLengthToPixels(const Length& length, float fontSize, float rootFontSize, float percentageBase,
                                float xHeight, ViewportSize viewport);
}
