#pragma once

// Constant folding: the values of constant expressions, computed once per
// node from its operands' values as the node is made. A value is one 32-bit
// word per component (float bits, two's-complement int, uint, bool 0 or 1),
// vectors component by component, matrices column by column, arrays and
// structures flattened in order.
//
// Folding never fails: an operation it declines (integer division by zero,
// an operation it does not evaluate) leaves the node without a value, and
// the rule that needed a constant reports its own error. All arithmetic is
// 32-bit IEEE single precision or wrapping 32-bit integers.

#include "browser/webgl/glsl/Syntax.h"
#include "core/Array.h"

#include <cstdint>

namespace browser::webgl::glsl
{
    // One word converted between Bool, Int, Uint and Float.
    uint32_t ConvertComponent(uint32_t word, BasicType from, BasicType to) noexcept;

    // A Binary node whose two operands are constant: sets constant and value,
    // or leaves the node as it is where folding declines.
    void FoldBinary(Expression* node);
    // A Construct node whose arguments are all constant.
    void FoldConstructor(Expression* node);
    // A built-in call on constant arguments: true with the result in out
    // (cleared first), false when an argument has no value or the operation
    // is not evaluated.
    bool FoldBuiltinCall(uint16_t op, const Type& resultType, const core::Array<Expression*>& arguments, core::Array<uint32_t>& out);
    // A Unary node with a constant operand (Negate, Plus, Not, BitNot).
    void FoldUnary(Expression* node);

    uint16_t FloatToHalf(float value) noexcept;
    float HalfToFloat(uint16_t bits) noexcept;
}
