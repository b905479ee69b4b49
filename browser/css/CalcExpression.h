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
    struct Token;

    // What a math expression's type matches.
    enum class CalcCategory : uint8_t
    {
        Number = 0,
        Length = 1,
        Percentage = 2,
        LengthPercentage = 3,
        Angle = 4,
        Time = 5,
        Frequency = 6,
        Resolution = 7,
        Flex = 8,
        Other = 9,
    };

    // The CSS type of an expression: exponents of length, angle, time,
    // frequency, resolution, flex and percent, and the base percentages
    // resolve against (-1 for none).
    struct CalcType
    {
        int32_t exponents[7] = {0, 0, 0, 0, 0, 0, 0};
        int32_t percentHint = -1;

        CalcCategory Category() const noexcept;
    };

    bool AddCalcTypes(const CalcType& a, const CalcType& b, CalcType& out) noexcept;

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

        static CalcExpression MakeValue(double value, core::StringView unit);
        static CalcExpression MakeOperation(Kind kind, CalcExpression&& firstChild);
        // Moves the child at the index into this node's own place.
        void ReplaceWithChild(uint64_t index);

        // False when the tree has no valid type.
        bool ComputeType(CalcType& type) const;
        bool IsAngle() const;
        // The category of the tree's type, Other when it has none.
        CalcCategory TypeCategory() const;

        // The value in px (or a plain number) with percentages taken of the base.
        static double Evaluate(const CalcExpression& node, double percentageBase);

        // Structural equality: kinds, numbers (two NaN count as equal), the
        // three strings byte for byte and the children pairwise.
        static bool StructurallyEqual(const CalcExpression& a, const CalcExpression& b) noexcept;
    };
}
