/*
 * Checks the BigInt operations against exact results: text conversion, arithmetic, shifts, bitwise
 * operations, wrapping to a width and rounding to double. Operands are mostly built from decimal
 * text or as powers of two, and results are compared as text, by bit length or by cell identity.
 * The remaining tests cover the bounds on work: the size limit reported as a script error, the
 * memory limit, and the deadline that ends long conversions.
 */
#include "javascript/runtime/BigInt.h"
#include "core/MemoryAccount.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace javascript
{
    namespace big_int_tests
    {
    class BigIntTest : public ::testing::Test
    {
    protected:
        // A BigInt from decimal text with an optional "-".
        static BigIntRef B(const char* text)
        {
            // Widens each char to one UTF-16 unit, which is correct only for ASCII text.
            std::u16string units(text, text + std::strlen(text));
            BigIntRef value = StringToBigInt(units.data(), units.size());
            EXPECT_TRUE(value) << text;
            return value;
        }
        static BigIntRef PowerOfTwo(uint64_t n)
        {
            // The magnitude 1 is shifted left by n, so the result has n + 1 bits. That extra bit
            // matters in the tests at the size limit.
            core::BigUnsigned m(1);
            core::ShiftBigIntegerLeft(m, n);
            return NewBigInt(static_cast<core::BigUnsigned&&>(m), false);
        }
        static std::string S(const BigIntRef& value, int radix = 10)
        {
            // The text is held in a local because the std::string is copied from its buffer.
            const core::String text = value->ToString(radix);
            return std::string(text.Data(), text.Length());
        }
        // The message of the RangeError the call throws, or "" when none.
        template <typename F>
        std::string RangeErrorOf(F call)
        {
            try
            {
                call();
            }
            catch (const ThrownValue& thrown)
            {
                // The call must throw an object, since the thrown cell is cast to one without a
                // check. Its message property is then read as a string.
                Value message;
                static_cast<Object*>(thrown.GetValue().AsCell())->Get(message, runtime.WellKnownName(WellKnown::Message));
                return message.AsString()->ToUtf8().Data();
            }
            return "";
        }

        Runtime runtime;
    };

    TEST_F(BigIntTest, Text)
    {
        EXPECT_EQ(S(B("0")), "0");
        EXPECT_EQ(S(B("-255"), 16), "-ff");
        EXPECT_EQ(S(B("10000000000000000000")), "10000000000000000000");
        EXPECT_EQ(S(PowerOfTwo(64), 2), "1" + std::string(64, '0'));
        EXPECT_EQ(S(B("123456789012345678901234567890"), 36), "byw97um9s91dlz68tsi");
        // The magnitude is 2^63, one more than the largest int64_t, so it cannot be had by simply
        // negating the signed value.
        EXPECT_EQ(S(BigIntFromInt64(INT64_MIN)), "-9223372036854775808");
        EXPECT_EQ(S(NumberToBigInt(-1e21)), "-1000000000000000000000");
        EXPECT_EQ(S(NumberToBigInt(-0.0)), "0");
        // A BigInt has no negative zero, so the sign of -0.0 must be dropped in the conversion.
        EXPECT_FALSE(NumberToBigInt(-0.0)->IsNegative());

        // Empty text counts as zero and surrounding spaces are ignored. A sign is allowed only
        // before decimal digits, and a prefix needs digits after it. A leading zero does not mean
        // octal, so "012" is 12.
        const struct
        {
            const char* text;
            const char* value;  // null: invalid
        } cases[] = {
            {"", "0"},     {"0x", nullptr},  {"-0x10", nullptr}, {"1.0", nullptr}, {"1e3", nullptr}, {"1n", nullptr},
            {"1_0", nullptr}, {"0b101", "5"}, {"-0", "0"},       {"012", "12"},    {" -7 ", "-7"},   {"-", nullptr},
            {"0xff", "255"}, {"0o17", "15"}, {"+3", "3"},        {"1 2", nullptr},
        };
        for (const auto& c : cases)
        {
            std::u16string units(c.text, c.text + std::strlen(c.text));
            // Parses directly instead of through B, which would report a failure for the texts
            // that are meant to be invalid.
            BigIntRef value = StringToBigInt(units.data(), units.size());
            if (c.value == nullptr)
            {
                EXPECT_FALSE(value) << c.text;
            }
            else
            {
                ASSERT_TRUE(value) << c.text;
                EXPECT_EQ(S(value), c.value) << c.text;
                EXPECT_FALSE(value->IsZero() && value->IsNegative());
            }
        }
    }

    TEST_F(BigIntTest, AdditionNegationAndComparison)
    {
        BigIntRef five = B("5");
        BigIntRef minusFive = B("-5");
        // Addition takes magnitudes and signs separately, so a subtraction is an addition with one
        // sign set. 5 + (-5) must also clear the sign of the zero it produces.
        BigIntRef zero = BigIntAdd(five->Magnitude(), false, minusFive->Magnitude(), true);
        EXPECT_TRUE(zero->IsZero());
        EXPECT_FALSE(zero->IsNegative());
        // Negating zero returns the same cell instead of a new one.
        EXPECT_EQ(BigIntNegate(*zero).Get(), zero.Get());
        EXPECT_EQ(S(BigIntAdd(B("3")->Magnitude(), false, B("10")->Magnitude(), true)), "-7");
        EXPECT_EQ(S(BigIntBitwiseNot(*B("-1"))), "0");
        // Bitwise not follows from -x - 1: 5 gives -6, and -1 gives 0.
        EXPECT_EQ(S(BigIntBitwiseNot(*B("5"))), "-6");

        EXPECT_EQ(B("1")->CompareWithNumber(1.5), -1);
        // The fraction decides here: cutting -1.5 down to -1 would make the two look equal, but -1
        // is the greater.
        EXPECT_EQ(B("-1")->CompareWithNumber(-1.5), 1);
        EXPECT_EQ(B("-2")->CompareWithNumber(-1.5), -1);
        EXPECT_EQ(B("99999999999999999999999")->CompareWithNumber(INFINITY), -1);
        EXPECT_EQ(B("-3")->CompareWithNumber(-INFINITY), 1);
        EXPECT_EQ(B("2")->CompareWithNumber(2.0), 0);
        // For two negative values the order of the magnitudes is reversed.
        EXPECT_EQ(B("-3")->Compare(*B("-2")), -1);
        EXPECT_EQ(B("3")->Compare(*B("-20")), 1);
    }

    TEST_F(BigIntTest, Shifts)
    {
        // As a shift count, 2^40 does not fit in 32 bits. Right shifts by it must still give 0 or
        // -1, and left shifts must be refused.
        BigIntRef large = PowerOfTwo(40);
        BigIntRef minusLarge = NewBigInt(core::BigUnsigned(large->Magnitude()), true);
        EXPECT_EQ(S(BigIntShift(&runtime, *B("-1"), *B("7"), false)), "-1");
        // The last argument is true for a left shift and false for a right one. Right shifts round
        // towards minus infinity: -5 / 2 = -2.5 becomes -3, which is why a negative value ends at
        // -1 and never at 0.
        EXPECT_EQ(S(BigIntShift(&runtime, *B("-5"), *B("1"), false)), "-3");
        EXPECT_EQ(S(BigIntShift(&runtime, *B("5"), *large, false)), "0");
        EXPECT_EQ(S(BigIntShift(&runtime, *B("-5"), *large, false)), "-1");
        // A negative count reverses the direction, so 1 shifted left by -1 is 1 shifted right by
        // 1, which is 0.
        EXPECT_EQ(S(BigIntShift(&runtime, *B("1"), *B("-1"), true)), "0");
        EXPECT_EQ(S(BigIntShift(&runtime, *B("3"), *B("-1"), false)), "6");
        // Shifting 1 left by 2^30 - 1 gives exactly 2^30 bits, the largest size allowed. One more
        // place is refused.
        EXPECT_EQ(BigIntBitLength(BigIntShift(&runtime, *B("1"), *B("1073741823"), true)->Magnitude()), MaxBigIntBits);
        EXPECT_EQ(RangeErrorOf([&] { BigIntShift(&runtime, *B("1"), *B("1073741824"), true); }),
                  "Maximum BigInt size exceeded");
        EXPECT_EQ(RangeErrorOf([&] { BigIntShift(&runtime, *B("1"), *minusLarge, false); }),
                  "Maximum BigInt size exceeded");
    }

    TEST_F(BigIntTest, PowersAndProductsStayWithinTheLimit)
    {
        EXPECT_EQ(BigIntBitLength(BigIntExponentiate(&runtime, *B("2"), *B("1073741823"))->Magnitude()), MaxBigIntBits);
        EXPECT_EQ(RangeErrorOf([&] { BigIntExponentiate(&runtime, *B("2"), *B("1073741824")); }),
                  "Maximum BigInt size exceeded");
        BigIntRef big = PowerOfTwo(40);
        // With base -1 only the parity of the exponent matters, so an exponent of 2^40 needs no
        // large result and must not meet the size limit.
        EXPECT_EQ(S(BigIntExponentiate(&runtime, *B("-1"), *big)), "1");
        BigIntRef bigOdd = BigIntAdd(big->Magnitude(), false, B("1")->Magnitude(), false);
        EXPECT_EQ(S(BigIntExponentiate(&runtime, *B("-1"), *bigOdd)), "-1");
        EXPECT_EQ(S(BigIntExponentiate(&runtime, *B("0"), *B("0"))), "1");
        EXPECT_EQ(S(BigIntExponentiate(&runtime, *B("-3"), *B("3"))), "-27");
        EXPECT_EQ(RangeErrorOf([&] { BigIntExponentiate(&runtime, *B("2"), *B("-1")); }), "Exponent must be non-negative");
        // 3 has two bits, so the first test lets 3^(2^30 - 1) through although
        // it would need about 1.6 x 2^30 bits: the products refuse it.
        EXPECT_EQ(RangeErrorOf([&] { BigIntExponentiate(&runtime, *B("3"), *B("1073741823")); }),
                  "Maximum BigInt size exceeded");

        // With a limit of 2^30 bits, this is 2^(2^29). Its square, 2^(2^30), needs 2^30 + 1 bits,
        // just one too many.
        BigIntRef half = PowerOfTwo(MaxBigIntBits / 2);
        EXPECT_EQ(RangeErrorOf([&] { BigIntMultiply(&runtime, *half, *half); }), "Maximum BigInt size exceeded");
        EXPECT_EQ(S(BigIntMultiply(&runtime, *B("-4"), *B("6"))), "-24");
        EXPECT_EQ(S(BigIntMultiply(&runtime, *B("0"), *half)), "0");
    }

    // A product the script's memory cannot hold is refused before any of it is made: the allocator
    // is asked for nothing (no refusal counted), and the account holds what it did.
    TEST_F(BigIntTest, AProductTheMemoryCannotHoldIsRefusedBeforeItIsMade)
    {
        constexpr uint64_t kMiB = uint64_t(1) << 20;
        // An 8 MiB operand: its square alone is 16 MiB.
        BigIntRef operand = BigIntAdd(PowerOfTwo(uint64_t(1) << 26)->Magnitude(), false, B("3")->Magnitude(), false);
        // 2^(2^23) takes about 1 MiB, so doubling it fits in the 12 MiB allowance that the 16 MiB
        // square exceeds. The doubled value has 2^23 + 2 bits.
        BigIntRef smaller = PowerOfTwo(uint64_t(1) << 23);
        core::MemoryAccount& memory = runtime.Memory();
        memory.SetLimit(memory.Bytes() + 12 * kMiB);
        // Read after the operands exist, so the later comparison covers only what the refused
        // products leave behind.
        const uint64_t before = memory.Bytes();
        const core::MemoryAccountScope scope(&memory);
        EXPECT_THROW(BigIntMultiply(&runtime, *operand, *operand), core::OutOfMemory);
        EXPECT_THROW(BigIntExponentiate(&runtime, *operand, *B("2")), core::OutOfMemory);
        EXPECT_EQ(memory.Refusals(), 0u);
        EXPECT_EQ(memory.Bytes(), before);
        // A product that fits is made.
        EXPECT_EQ(BigIntBitLength(BigIntMultiply(&runtime, *smaller, *B("2"))->Magnitude()), (uint64_t(1) << 23) + 2);
    }

    TEST_F(BigIntTest, BitwiseAndWrapping)
    {
        // Negative operands act as two's complement with endless leading ones: -1 is all ones, so
        // And with 255 gives 255, and Xor with 5 gives the complement of 5, -6.
        EXPECT_EQ(S(BigIntBitwise(*B("-1"), *B("255"), BigIntBitwiseOperation::And)), "255");
        EXPECT_EQ(S(BigIntBitwise(*B("-2"), *B("1"), BigIntBitwiseOperation::Or)), "-1");
        EXPECT_EQ(S(BigIntBitwise(*B("5"), *B("-1"), BigIntBitwiseOperation::Xor)), "-6");
        EXPECT_EQ(S(BigIntAsUintN(&runtime, 8, *B("-1"))), "255");
        // The value is reduced modulo 2^8 and then read as signed: 255 - 256 = -1. In the same way
        // 2^63 at width 64 becomes 2^63 - 2^64 = -2^63.
        EXPECT_EQ(S(BigIntAsIntN(&runtime, 8, *B("255"))), "-1");
        EXPECT_EQ(S(BigIntAsIntN(&runtime, 8, *B("-128"))), "-128");
        EXPECT_EQ(S(BigIntAsIntN(&runtime, 64, *PowerOfTwo(63))), "-9223372036854775808");
        // Wrapping -1 to 2^31 bits would need 2^31 ones, twice the size limit.
        EXPECT_EQ(RangeErrorOf([&] { BigIntAsUintN(&runtime, 2147483648.0, *B("-1")); }), "Maximum BigInt size exceeded");
        BigIntRef positive = B("12345");
        // A non-negative value that already fits the width comes back as the same cell, so a huge
        // width costs nothing.
        EXPECT_EQ(BigIntAsUintN(&runtime, 9007199254740991.0, *positive).Get(), positive.Get());
        EXPECT_EQ(S(BigIntAsUintN(&runtime, 4, *B("31"))), "15");
    }

    TEST_F(BigIntTest, ConversionToDouble)
    {
        // Ties go to the even neighbour. 2^53 + 1 lies midway between 2^53 and 2^53 + 2 and rounds
        // down, while 2^53 + 3 rounds up to 2^53 + 4. The value 2^64 - 1 rounds up to a new power
        // of two.
        const struct
        {
            const char* text;
            double value;
        } cases[] = {
            {"9007199254740993", 9007199254740992.0},
            {"9007199254740995", 9007199254740996.0},
            {"18446744073709551615", 18446744073709551616.0},
            {"1", 1},
        };
        for (const auto& c : cases)
            EXPECT_EQ(BigUnsignedToDouble(B(c.text)->Magnitude(), 0), c.value) << c.text;
        EXPECT_EQ(BigUnsignedToDouble(PowerOfTwo(1024)->Magnitude(), 0), INFINITY);
        // The second argument is a power of two that scales the magnitude. 1 at -1074 is the
        // smallest subnormal; 3 at -1076 is three quarters of it and rounds up.
        EXPECT_EQ(BigUnsignedToDouble(B("1")->Magnitude(), -1074), 5e-324);
        EXPECT_EQ(BigUnsignedToDouble(B("1")->Magnitude(), -1075), 0);  // the tie rounds to even zero
        EXPECT_EQ(BigUnsignedToDouble(B("3")->Magnitude(), -1076), 5e-324);
    }

    TEST_F(BigIntTest, LongWorkStopsAtTheDeadline)
    {
        // This value has more than 1.2 million decimal digits, so the conversion runs long enough
        // to need a deadline check.
        BigIntRef huge = PowerOfTwo(1 << 22);
        EntryScope entry(&runtime);
        runtime.SetDeadline(0);  // long past
        // The runtime is passed in so that the conversion can see the deadline; the S helper
        // passes none.
        EXPECT_THROW(BigIntToString(*huge, 10, &runtime), Termination);
    }
    }
}
