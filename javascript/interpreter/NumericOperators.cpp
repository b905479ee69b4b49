/*
 * Applies the numeric operators, chosen by an integer code, to two Numbers or two BigInts.
 * ApplyNumericOperator hands a pair of Numbers straight to the Number kernel; other operands go
 * through ToNumeric first, and the converted pair then decides between the Number kernel, the
 * BigInt kernel and the error for mixing the two. The Number kernel has no side effects and cannot
 * throw, while the BigInt kernel reports errors by throwing through the runtime. The caller's out
 * is assigned last, so a throw leaves it as it was.
 */
#include "javascript/interpreter/NumericOperators.h"

#include "core/BigUnsigned.h"
#include "javascript/interpreter/Interpreter.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/BigInt.h"
#include "javascript/runtime/NumberText.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace javascript
{
    namespace
    {
        // The truncating remainder; integral operands that fit 31 bits take
        // the integer instruction.
        double NumericOperatorRemainder(double left, double right) noexcept
        {
            // Zero on the left stays out because -0 % 5 must give -0, which an integer cannot
            // hold; zero on the right would be an integer division by zero. NaN fails the
            // comparisons. 7 % 3 passes and gives 1.
            if (left > 0 && left <= 2147483647.0 && right > 0 && right <= 2147483647.0 && left == std::trunc(left) &&
                right == std::trunc(right))
                return static_cast<double>(static_cast<int32_t>(left) % static_cast<int32_t>(right));
            return std::fmod(left, right);
        }
    }

    int32_t NumberToInt32(double x) noexcept
    {
        // Converting a double outside the int64 range is undefined in C++, so the bounds come
        // first; NaN fails both and goes to ToInt32. 4294967301 keeps its low 32 bits and gives 5.
        if (x > -9223372036854775808.0 && x < 9223372036854775808.0)
            return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(x))));
        return ToInt32(x);
    }

    double NumberBinaryOperation(uint32_t code, double left, double right) noexcept
    {
        switch (code)
        {
        case 1: return left - right;
        case 2: return left * right;
        case 3: return left / right;
        case 4: return NumericOperatorRemainder(left, right);
        case 5: return NumberPow(left, right);
        case 6:
            // Shifts the unsigned form, so bits moving into or past the sign bit are well defined.
            // The count is taken modulo 32: 1 << 33 is 1 << 1, which is 2.
            return static_cast<double>(static_cast<int32_t>(NumberToUint32(left) << (NumberToUint32(right) & 31)));
        case 7: return static_cast<double>(NumberToInt32(left) >> (NumberToUint32(right) & 31));
        // The signed left operand makes this shift copy the sign: -8 >> 1 is -4. Case 8 shifts in
        // zeros instead, so -1 >>> 0 is 4294967295.
        case 8: return static_cast<double>(NumberToUint32(left) >> (NumberToUint32(right) & 31));
        case 9: return static_cast<double>(NumberToInt32(left) & NumberToInt32(right));
        case 10: return static_cast<double>(NumberToInt32(left) | NumberToInt32(right));
        case 11: return static_cast<double>(NumberToInt32(left) ^ NumberToInt32(right));
        default: return NAN;
        }
    }

    void BigIntBinaryOperation(BigIntRef& out, Runtime* runtime, uint32_t code, PrimitiveBigInt& left,
                               PrimitiveBigInt& right)
    {
        switch (code)
        {
        // Subtraction is addition with the right sign flipped: 5 - 8 becomes 5 + (-8).
        case 1: out = BigIntAdd(left.Magnitude(), left.IsNegative(), right.Magnitude(), !right.IsNegative()); return;
        case 2: out = BigIntMultiply(runtime, left, right); return;
        case 3:
        case 4:
        {
            if (right.IsZero())
                runtime->ThrowRangeError("Division by zero");
            core::BigUnsigned quotient;
            core::BigUnsigned remainder;
            // Only magnitudes are divided; -7 and 2 give quotient 3 and remainder 1, which become
            // -3 and -1 below.
            core::DivideBigInteger(left.Magnitude(), right.Magnitude(), quotient, remainder);
            // Truncating division: the quotient's sign from both operands,
            // the remainder's from the dividend; zero is never negative.
            if (code == 3)
                out = NewBigInt(static_cast<core::BigUnsigned&&>(quotient), left.IsNegative() != right.IsNegative());
            else
                out = NewBigInt(static_cast<core::BigUnsigned&&>(remainder), left.IsNegative());
            return;
        }
        case 5: out = BigIntExponentiate(runtime, left, right); return;
        case 6: out = BigIntShift(runtime, left, right, true); return;
        case 7: out = BigIntShift(runtime, left, right, false); return;
        // No return follows because the throw leaves the function; otherwise control would run on
        // into case 9.
        case 8: runtime->ThrowTypeError("BigInts have no unsigned right shift, use >> instead");
        case 9: out = BigIntBitwise(left, right, BigIntBitwiseOperation::And); return;
        case 10: out = BigIntBitwise(left, right, BigIntBitwiseOperation::Or); return;
        case 11: out = BigIntBitwise(left, right, BigIntBitwiseOperation::Xor); return;
        default: runtime->ThrowTypeError("Unknown BigInt operator");
        }
    }

    void Interpreter::ApplyNumericOperator(Value& out, Runtime* runtime, uint32_t code, const Value& left,
                                           const Value& right)
    {
        if (left.IsNumber() && right.IsNumber())
        {
            out = Value::Number(NumberBinaryOperation(code, left.AsNumber(), right.AsNumber()));
            return;
        }
        // The left operand's conversion (and its valueOf) runs first.
        const Value leftNumeric = ToNumeric(runtime, left);
        const Value rightNumeric = ToNumeric(runtime, right);
        if (leftNumeric.IsNumber() && rightNumeric.IsNumber())
        {
            out = Value::Number(NumberBinaryOperation(code, leftNumeric.AsNumber(), rightNumeric.AsNumber()));
            return;
        }
        // Two Numbers have returned above, so unequal answers mean one Number and one BigInt, and
        // past this check both AsBigInt pointers are valid.
        if (leftNumeric.IsBigInt() != rightNumeric.IsBigInt())
            ThrowBigIntMix(runtime);
        BigIntRef result;
        BigIntBinaryOperation(result, runtime, code, *leftNumeric.AsBigInt(), *rightNumeric.AsBigInt());
        out = Value(static_cast<BigIntRef&&>(result));
    }
}
