/*
 * Gives the operators of expression nodes one run of explicit 16-bit codes, grouped as binary,
 * unary and assignment operators, with 0 left unused.
 */
#pragma once

// The operator codes 1 to 39 of Unary, Binary and Assign expression nodes;
// the built-in functions continue at 40 (BuiltinOp).

#include <cstdint>

namespace browser::webgl::glsl
{
    enum class Operator : uint16_t
    {
        Add = 1,
        Subtract = 2,
        Multiply = 3,
        Divide = 4,
        Modulo = 5,
        Less = 6,
        Greater = 7,
        LessEqual = 8,
        GreaterEqual = 9,
        Equal = 10,
        NotEqual = 11,
        LogicalAnd = 12,
        LogicalOr = 13,
        LogicalXor = 14,
        BitAnd = 15,
        BitOr = 16,
        BitXor = 17,
        ShiftLeft = 18,
        ShiftRight = 19,
        Comma = 20,
        Negate = 21,
        Plus = 22,
        Not = 23,
        BitNot = 24,
        PreIncrement = 25,
        PreDecrement = 26,
        PostIncrement = 27,
        PostDecrement = 28,
        Assign = 29,
        // Compound assignments follow the order of their binary operators. The arithmetic ones lie
        // 29 above (Add 1, AddAssign 30), the bitwise and shift ones 20 above (BitAnd 15,
        // BitAndAssign 35).
        AddAssign = 30,
        SubtractAssign = 31,
        MultiplyAssign = 32,
        DivideAssign = 33,
        ModuloAssign = 34,
        BitAndAssign = 35,
        BitOrAssign = 36,
        BitXorAssign = 37,
        ShiftLeftAssign = 38,
        ShiftRightAssign = 39,
    };
}
