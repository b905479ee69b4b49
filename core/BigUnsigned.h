#pragma once

// core::BigUnsigned: an arbitrary-precision unsigned integer, the magnitude
// behind the script engine's BigInt (which keeps the sign itself).
//
// A value is an array of 64-bit limbs, least significant first, always
// normalised: the top limb is never 0 and zero is the empty array. The
// operations below keep that form. Those named "in place" change their first
// operand; the others leave their operands alone and return a new value. An
// operand may be passed in more than one role (a value added to itself, a
// quotient written over the dividend).
//
// Multiplication is schoolbook below 40 limbs, Karatsuba when both operands
// have at least 40, and a number-theoretic transform (three primes, joined by
// the Chinese remainder theorem) when both have at least 400 and its estimated
// cost is below Karatsuba's (squares from about 470 limbs, products from about
// 1000, not just past each power of two of the product's length). Failed
// allocations raise core::OutOfMemory with the operands unchanged.

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace core
{
    class BigUnsigned
    {
    public:
        // Zero.
        BigUnsigned() noexcept = default;
        // The value of one 64-bit word.
        explicit BigUnsigned(uint64_t value);

        // A copy holds exactly as many limbs as the value has.
        BigUnsigned(const BigUnsigned& other) = default;
        // The source becomes zero.
        BigUnsigned(BigUnsigned&& other) noexcept = default;
        BigUnsigned& operator=(const BigUnsigned& other);
        BigUnsigned& operator=(BigUnsigned&& other) noexcept;
        ~BigUnsigned() = default;

        bool IsZero() const noexcept { return m_limbs.IsEmpty(); }
        uint64_t LimbCount() const noexcept { return m_limbs.Count(); }
        // Least significant first; the top limb is never 0.
        const Array<uint64_t>& Limbs() const noexcept { return m_limbs; }

        // Equal values have equal limbs.
        friend bool operator==(const BigUnsigned& a, const BigUnsigned& b) noexcept;

    private:
        friend struct BigUnsignedAccess;

        Array<uint64_t> m_limbs;
    };

    // The value of length bytes, least significant first.
    BigUnsigned BigIntegerFromBytes(const uint8_t* bytes, uint32_t length);
    // Copy assignment; assigning a value to itself changes nothing.
    void AssignBigInteger(BigUnsigned& target, const BigUnsigned& source);
    void SwapBigIntegers(BigUnsigned& a, BigUnsigned& b) noexcept;
    // -1, 0 or 1 as a is below, equal to or above b.
    int CompareBigIntegers(const BigUnsigned& a, const BigUnsigned& b) noexcept;

    BigUnsigned AddBigIntegers(const BigUnsigned& a, const BigUnsigned& b);
    void AddToBigInteger(BigUnsigned& a, const BigUnsigned& b);
    // a - b. A b larger than a raises core::InvalidArgument (a unchanged):
    // callers compare first and subtract the smaller magnitude.
    BigUnsigned SubtractBigIntegers(const BigUnsigned& a, const BigUnsigned& b);
    void SubtractFromBigInteger(BigUnsigned& a, const BigUnsigned& b);
    BigUnsigned MultiplyBigIntegers(const BigUnsigned& a, const BigUnsigned& b);
    void MultiplyBigIntegerBy(BigUnsigned& a, const BigUnsigned& b);
    namespace detail
    {
        enum class BigProductMethod
        {
            Schoolbook,
            // Karatsuba at the top and all the way down to schoolbook's size,
            // never the transform.
            Karatsuba,
            Transform,
        };
        // The product by the method given whatever the operands' sizes, for
        // the tests and benchmarks that compare the methods.
        BigUnsigned MultiplyBigIntegersBy(BigProductMethod method, const BigUnsigned& a, const BigUnsigned& b);
    }
    // Quotient and remainder of a / divisor. A zero divisor raises
    // core::DivisionByZero with nothing written.
    void DivideBigInteger(const BigUnsigned& a, const BigUnsigned& divisor, BigUnsigned& quotient,
                          BigUnsigned& remainder);

    // Shifts by n bits; bits shifted out at the bottom are lost.
    void ShiftBigIntegerLeft(BigUnsigned& a, uint64_t n);
    BigUnsigned ShiftedBigIntegerLeft(const BigUnsigned& a, uint64_t n);
    void ShiftBigIntegerRight(BigUnsigned& a, uint64_t n);
    BigUnsigned ShiftedBigIntegerRight(const BigUnsigned& a, uint64_t n);

    // x to the power n; 0 to the power 0 is 1.
    BigUnsigned PowBigInteger(const BigUnsigned& x, uint32_t n);
    // a modulo 2^n: its low n bits.
    BigUnsigned TruncateBigInteger(const BigUnsigned& a, uint64_t n);

    // ASCII digits without sign or leading zeros; "0" for zero.
    TString<UTF8> BigIntegerToDecimal(const BigUnsigned& a);
    // Significant bytes: 8 per limb less the top limb's leading zero bytes;
    // 0 for zero.
    uint64_t BigIntegerByteLength(const BigUnsigned& a) noexcept;
    // Writes the low min(size, byte length) bytes, least significant first,
    // and returns their count.
    uint64_t BigIntegerToBytes(const BigUnsigned& a, uint8_t* buffer, uint64_t size) noexcept;
}
