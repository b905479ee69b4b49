#pragma once

// The kernels of the arithmetic, shift and bitwise operators other than +,
// by operator code (the opcode minus 49: 1 -, 2 *, 3 /, 4 %, 5 **, 6 <<,
// 7 >>, 8 >>>, 9 &, 10 |, 11 ^). javascript::Interpreter::ApplyNumericOperator
// converts the operands and picks one of them.
//
// Failures: the Number kernel never fails (NaN for an unknown code). The
// BigInt kernel throws javascript::ThrownValue with the RangeErrors
// "Division by zero", "Maximum BigInt size exceeded" and "Exponent must be
// non-negative" and the TypeError "BigInts have no unsigned right shift, use
// >> instead"; core::OutOfMemory passes through. Nothing is left behind.

#include "javascript/runtime/PrimitiveBigInt.h"

#include <cstdint>

namespace javascript
{
    class Runtime;

    // ToInt32 of a number: truncation to 64 bits when it fits, which keeps
    // the low 32 bits exact, else the general reduction modulo 2^32.
    int32_t NumberToInt32(double x) noexcept;
    inline uint32_t NumberToUint32(double x) noexcept { return static_cast<uint32_t>(NumberToInt32(x)); }

    double NumberBinaryOperation(uint32_t code, double left, double right) noexcept;

    // out receives a new counted payload.
    void BigIntBinaryOperation(BigIntRef& out, Runtime* runtime, uint32_t code, PrimitiveBigInt& left,
                               PrimitiveBigInt& right);
}
