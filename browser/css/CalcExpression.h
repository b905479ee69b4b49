#pragma once

// browser::css::CalcExpression: one node of a parsed math-function tree
// (calc(), min(), clamp(), ...). A node owns its whole subtree. Leaves hold a
// number with its unit already converted to the unit's canonical form; "%"
// marks a percentage, which stays symbolic until a base is known.
//
// Evaluate never fails: NaN and the infinities pass through to the caller,
// which clamps. Nothing here throws except core::OutOfMemory.

#include "browser/css/NodeList.h"
#include "core/String.h"

#include <cstdint>

namespace browser::css
{
    class CalcExpression
    {
    public:
        enum class Kind : uint8_t
        {
            Value = 0,
            Sum = 1,
            Product = 2,
            Negate = 3,
            Invert = 4,
            Function = 5,
        };

        Kind kind = Kind::Value;
        double value = 0;
        // Leaves: the unit in lower case, empty for a plain number, "%" for a percentage.
        core::TString<core::UTF8> unit;
        // Function nodes: the function name in lower case.
        core::TString<core::UTF8> name;
        // "round": "up", "down" or "to-zero"; empty means nearest.
        core::TString<core::UTF8> roundingStrategy;
        NodeList<CalcExpression> children;

        // The value in px (or a plain number) with percentages taken of the base.
        static double Evaluate(const CalcExpression& node, double percentageBase);

        // Structural equality: kinds, numbers (two NaN count as equal), the
        // three strings byte for byte and the children pairwise.
        static bool StructurallyEqual(const CalcExpression& a, const CalcExpression& b) noexcept;
    };
}
