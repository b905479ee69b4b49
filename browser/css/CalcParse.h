#pragma once

// Parsing math functions (calc() and the twenty functions of the math table)
// from tokens into a browser::css::CalcExpression tree, with the CSS type
// rules that decide whether the result is a number, a length, a percentage
// and so on. Nesting is bounded (parentheses count one level, functions two;
// beyond 100 the parse fails). Failures are false results; nothing but
// core::OutOfMemory is raised.

#include "browser/css/CalcExpression.h"
#include "browser/css/Token.h"

namespace browser::css
{
    struct MathFunctionRow
    {
        const char* name;
        uint8_t minimum;
        // 0 means no limit.
        uint64_t maximum;
    };

    struct CalcUnitRow
    {
        const char* name;
        // 0 length, 1 angle, 2 time, 3 frequency, 4 resolution, 5 flex.
        uint8_t category;
        double factor;
    };

    extern const MathFunctionRow kMathFunctions[20];
    extern const CalcUnitRow kCalcUnits[20];
    // "px", "deg", "s", "hz", "dppx", "fr", "%" by category.
    extern const char* const kCanonicalCalcUnits[7];

    const MathFunctionRow* FindMathFunction(core::StringView name) noexcept;
    const CalcUnitRow* FindCalcUnit(core::StringView unit) noexcept;
    // "calc", "-webkit-calc" or a math function name, ASCII case-insensitively.
    bool IsCalcFunction(core::StringView name) noexcept;
    // A font-relative, viewport or container unit, ASCII case-insensitively.
    bool IsRelativeLengthUnit(core::StringView unit) noexcept;

    // One math function at the position (whitespace skipped first). On
    // success the tree is stored and the position moves behind the closing
    // ")"; on failure nothing changes. Fails when the type matches nothing.
    bool ParseCalc(const TokenVector& tokens, uint64_t& position, CalcExpression& out);
}
