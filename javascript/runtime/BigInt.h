#pragma once

// The BigInt operations the engine shares: creation from integers, doubles and
// text, text in any radix, comparison, and the arithmetic, shift and bitwise
// operators on javascript::PrimitiveBigInt payloads. Results are new counted
// payloads (or an operand with one more count). Zero is never negative.
//
// Results are limited to 2^30 bits: multiplication, exponentiation, left
// shifts and the unsigned wrap of negative values check their operands first
// and throw the RangeError "Maximum BigInt size exceeded"; a negative exponent
// throws "Exponent must be non-negative". Long digit conversions and powers
// count down the runtime's interrupt budget, so a host deadline stops them
// (javascript::Termination). core::OutOfMemory passes through.

#include "core/Array.h"
#include "core/String.h"
#include "javascript/runtime/PrimitiveBigInt.h"

#include <cstdint>

namespace javascript
{
    class Runtime;

    // The size limit of every BigInt, in bits.
    constexpr uint64_t MaxBigIntBits = uint64_t(1) << 30;

    [[noreturn]] void ThrowBigIntTooBig(Runtime* runtime);

    BigIntRef NewBigInt(core::BigUnsigned&& magnitude, bool negative);
    BigIntRef BigIntFromInt64(int64_t value);
    // x must be an integer (±0 give 0n).
    BigIntRef NumberToBigInt(double x);
    // Digits valid for the radix (checked by the caller); non-negative.
    BigIntRef BigIntFromDigits(const char* begin, const char* end, int32_t radix);
    // A StringIntegerLiteral, or null when the text is not one.
    BigIntRef StringToBigInt(const char16_t* text, uint64_t length);
    // Radix 2 to 36; the runtime, when given, is polled during long conversions.
    core::String BigIntToString(const PrimitiveBigInt& x, int32_t radix, Runtime* runtime = nullptr);

    uint64_t BigIntBitLength(const core::BigUnsigned& magnitude) noexcept;
    // -1, 0 or 1.
    int BigIntCompare(const PrimitiveBigInt& x, const PrimitiveBigInt& y) noexcept;
    // x against a double that is not NaN.
    int BigIntCompareWithNumber(const PrimitiveBigInt& x, double number);

    BigIntRef BigIntAdd(const core::BigUnsigned& x, bool xNegative, const core::BigUnsigned& y, bool yNegative);
    BigIntRef BigIntNegate(PrimitiveBigInt& x);
    BigIntRef BigIntBitwiseNot(const PrimitiveBigInt& x);
    BigIntRef BigIntMultiply(Runtime* runtime, const PrimitiveBigInt& x, const PrimitiveBigInt& y);
    BigIntRef BigIntExponentiate(Runtime* runtime, PrimitiveBigInt& base, const PrimitiveBigInt& exponent);
    // left: the << operator; otherwise the signed >>.
    BigIntRef BigIntShift(Runtime* runtime, PrimitiveBigInt& x, const PrimitiveBigInt& y, bool left);

    enum class BigIntBitwiseOperation : uint8_t
    {
        And = 0,
        Or = 1,
        Xor = 2,
    };
    BigIntRef BigIntBitwise(const PrimitiveBigInt& x, const PrimitiveBigInt& y, BigIntBitwiseOperation operation);
    // length bytes, least significant first.
    core::Array<uint8_t> BigIntToTwosComplement(const PrimitiveBigInt& x, uint64_t length);
    BigIntRef BigIntFromTwosComplement(const core::Array<uint8_t>& bytes);

    // bits: a non-negative integral double.
    BigIntRef BigIntAsUintN(Runtime* runtime, double bits, PrimitiveBigInt& x);
    BigIntRef BigIntAsIntN(Runtime* runtime, double bits, PrimitiveBigInt& x);
}
