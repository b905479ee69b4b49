/*
 * Implements arbitrary-precision integers as a sign plus an unsigned magnitude, leaving limb
 * arithmetic to the core big-integer functions and building result payloads through NewBigInt.
 * Text conversion works in chunks of digits that fit one 64-bit limb, so the costly big operations
 * run once per chunk instead of once per digit. Multiplication and exponentiation share
 * CheckedProduct, which tests size and memory before multiplying. Bitwise operators go through
 * little-endian two's complement bytes and back, while shifts and the wrapping operations reach
 * the same semantics by arithmetic on the magnitude. A runtime passed in serves to throw range
 * errors and to count work toward interrupts.
 */
#include "javascript/runtime/BigInt.h"

#include "core/Exception.h"
#include "core/MemoryAccount.h"
#include "javascript/runtime/CharacterPredicates.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>
#include <new>

namespace javascript
{
    namespace
    {
        // Indexed by digit value, so output uses lower case, while BigIntDigitValue reads both
        // cases.
        constexpr char BigIntDigitAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";

        // The most digits of the radix whose value fits one 64-bit limb, and
        // radix to that power.
        void BigIntChunk(int32_t radix, uint32_t& digits, uint64_t& scale) noexcept
        {
            // The scale itself must fit the limb, not just the digits below it. Radix 10 stops at
            // 19 digits with 10^19; radix 16 stops at 15 digits with 2^60, because 16^16 would be
            // 2^64. Radix 2 gives 63, the largest digit count of all radixes.
            digits = 0;
            scale = 1;
            // Dividing the maximum, instead of multiplying first, tests for overflow without
            // causing it.
            while (scale <= UINT64_MAX / static_cast<uint64_t>(radix))
            {
                scale *= static_cast<uint64_t>(radix);
                ++digits;
            }
        }

        int32_t BigIntDigitValue(uint32_t c) noexcept
        {
            if (c >= '0' && c <= '9')
                return static_cast<int32_t>(c - '0');
            if (c >= 'a' && c <= 'z')
                return static_cast<int32_t>(c - 'a' + 10);
            if (c >= 'A' && c <= 'Z')
                return static_cast<int32_t>(c - 'A' + 10);
            // Larger than the highest radix, 36, so a single comparison with the radix rejects
            // both non-digits and digits too large for it.
            return 99;
        }

        int CompareMagnitudes(const core::BigUnsigned& a, const core::BigUnsigned& b) noexcept
        {
            return core::CompareBigIntegers(a, b);
        }

        core::BigUnsigned OneMagnitude() { return core::BigUnsigned(1); }

        // Counts toward the interrupt check when a runtime is at hand.
        void PollBigIntWork(Runtime* runtime)
        {
            // PrimitiveBigInt::ToString converts without a runtime, so null has to be accepted
            // here.
            if (runtime != nullptr)
                runtime->CountInterruptCheck();
        }

        // Refuses a product whose operands' bit lengths already pass the limit.
        void CheckProductSize(Runtime* runtime, uint64_t bitsX, uint64_t bitsY)
        {
            // A product of a-bit and b-bit numbers has a+b-1 or a+b bits: 2 x 2 = 4 takes 3 bits,
            // 3 x 3 = 9 takes 4. Testing the smaller figure refuses only products certain to be
            // too big. Both lengths must not be zero together, or the subtraction wraps; callers
            // deal with zero operands first.
            if (bitsX + bitsY - 1 > MaxBigIntBits)
                ThrowBigIntTooBig(runtime);
        }

        // A product takes its own size and, while it is made, about as much again three times over
        // (the halves' products and sums of each level): when the script's memory cannot hold that,
        // the product fails now instead of after the work (which grows faster than its size).
        constexpr uint64_t ProductWorkingMultiple = 4;

        core::BigUnsigned CheckedProduct(Runtime* runtime, const core::BigUnsigned& x, const core::BigUnsigned& y)
        {
            const uint64_t bitsX = BigIntBitLength(x);
            const uint64_t bitsY = BigIntBitLength(y);
            CheckProductSize(runtime, bitsX, bitsY);
            // With no current account there is no budget to test. Otherwise the summed bit
            // lengths, divided by 8, give the product's size in bytes before the working multiple
            // is applied.
            if (const core::MemoryAccount* account = core::CurrentMemoryAccount())
                if (!account->Fits((bitsX + bitsY) / 8 * ProductWorkingMultiple))
                    core::detail::ThrowOutOfMemory();
            core::BigUnsigned product = core::MultiplyBigIntegers(x, y);
            // Bit lengths bound a product to within one bit: the one case the
            // check above lets through must still fit.
            if (BigIntBitLength(product) > MaxBigIntBits)
                ThrowBigIntTooBig(runtime);
            return product;
        }
    }

    void ThrowBigIntTooBig(Runtime* runtime) { runtime->ThrowRangeError(core::StringView("Maximum BigInt size exceeded")); }

    uint64_t BigIntBitLength(const core::BigUnsigned& magnitude) noexcept
    {
        // The top limb must be nonzero, since __builtin_clzll is undefined for 0; zero is
        // therefore the empty limb array and is answered separately. Limbs {0, 1} give 64 x 1 +
        // (64 - 63) = 65 bits.
        const core::Array<uint64_t>& limbs = magnitude.Limbs();
        if (limbs.IsEmpty())
            return 0;
        return 64 * (limbs.Count() - 1) + static_cast<uint64_t>(64 - __builtin_clzll(limbs[limbs.Count() - 1]));
    }

    BigIntRef NewBigInt(core::BigUnsigned&& magnitude, bool negative)
    {
        // The non-throwing new returns null on failure, which is then turned into the engine's own
        // out-of-memory error.
        PrimitiveBigInt* payload = new (std::nothrow) PrimitiveBigInt(static_cast<core::BigUnsigned&&>(magnitude), negative);
        if (payload == nullptr)
            core::detail::ThrowOutOfMemory();
        return BigIntRef(payload);
    }

    BigIntRef BigIntFromInt64(int64_t value)
    {
        if (value == 0)
            return NewBigInt(core::BigUnsigned(), false);
        // Negating in unsigned arithmetic keeps INT64_MIN defined: 0 - 2^63 wraps to 2^63, its
        // correct magnitude, where negating the signed value would overflow.
        const uint64_t magnitude = value < 0 ? uint64_t(0) - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        return NewBigInt(core::BigUnsigned(magnitude), value < 0);
    }

    BigIntRef NumberToBigInt(double x)
    {
        if (x == 0)
            return NewBigInt(core::BigUnsigned(), false);
        uint64_t bits;
        __builtin_memcpy(&bits, &x, sizeof bits);
        // The fields of an IEEE 754 double: 11 exponent bits above 52 fraction bits. A nonzero
        // exponent field implies a leading 1 bit, which is put back below.
        const int32_t biased = static_cast<int32_t>((bits >> 52) & 0x7FF);
        uint64_t mantissa = bits & ((uint64_t(1) << 52) - 1);
        if (biased != 0)
            mantissa |= uint64_t(1) << 52;
        core::BigUnsigned magnitude(mantissa);
        // 1075 is the exponent bias 1023 plus the 52 fraction bits, so the value equals mantissa x
        // 2^e with an integer mantissa. For 1.0 the field is 1023, e is -52, and 2^52 shifted
        // right by 52 gives 1. As x is an integer, the right shift drops only zero bits.
        const int32_t e = (biased != 0 ? biased : 1) - 1075;
        if (e > 0)
            core::ShiftBigIntegerLeft(magnitude, static_cast<uint64_t>(e));
        else if (e < 0)
            core::ShiftBigIntegerRight(magnitude, static_cast<uint64_t>(-e));
        return NewBigInt(static_cast<core::BigUnsigned&&>(magnitude), x < 0);
    }

    BigIntRef BigIntFromDigits(const char* begin, const char* end, int32_t radix)
    {
        uint32_t chunkDigits;
        uint64_t chunkScale;
        BigIntChunk(radix, chunkDigits, chunkScale);
        core::BigUnsigned magnitude;
        // Takes digits from the most significant end: the total so far is multiplied by the
        // chunk's scale, then the chunk is added. A 23-digit decimal text becomes a chunk of 19
        // digits, then one of 4 scaled by 10^4.
        for (const char* cursor = begin; cursor < end;)
        {
            const uint64_t left = static_cast<uint64_t>(end - cursor);
            const uint32_t take = left < chunkDigits ? static_cast<uint32_t>(left) : chunkDigits;
            uint64_t value = 0;
            // Rebuilt for each chunk because the last one may be short; using chunkScale there
            // would shift the earlier digits too far.
            uint64_t scale = 1;
            for (uint32_t i = 0; i < take; ++i)
            {
                value = value * static_cast<uint64_t>(radix) +
                        static_cast<uint64_t>(BigIntDigitValue(static_cast<unsigned char>(cursor[i])));
                scale *= static_cast<uint64_t>(radix);
            }
            cursor += take;
            // While the total is zero, as for the first chunk or leading zeros, there is nothing
            // to scale.
            if (!magnitude.IsZero())
                core::MultiplyBigIntegerBy(magnitude, core::BigUnsigned(scale));
            if (value != 0)
                core::AddToBigInteger(magnitude, core::BigUnsigned(value));
        }
        return NewBigInt(static_cast<core::BigUnsigned&&>(magnitude), false);
    }

    BigIntRef StringToBigInt(const char16_t* text, uint64_t length)
    {
        uint64_t begin = 0;
        uint64_t end = length;
        while (begin < end && IsStrWhiteSpace(text[begin]))
            ++begin;
        while (end > begin && IsStrWhiteSpace(text[end - 1]))
            --end;
        // Empty or all-blank text is 0n, not a failure.
        if (begin == end)
            return NewBigInt(core::BigUnsigned(), false);
        int32_t radix = 10;
        bool negative = false;
        // A prefix needs at least one digit after it. A bare "0x" keeps radix 10 and is then
        // rejected at the x. Signs and prefixes do not combine: after a sign the radix stays 10,
        // so "-0x10" is rejected too.
        if (end - begin > 2 && text[begin] == u'0')
        {
            const char16_t second = text[begin + 1];
            if (second == u'b' || second == u'B')
                radix = 2;
            else if (second == u'o' || second == u'O')
                radix = 8;
            else if (second == u'x' || second == u'X')
                radix = 16;
            if (radix != 10)
                begin += 2;
        }
        else if (text[begin] == u'+' || text[begin] == u'-')
        {
            negative = text[begin] == u'-';
            ++begin;
            if (begin == end)
                return BigIntRef();
        }
        core::String digits;
        for (uint64_t i = begin; i < end; ++i)
        {
            // The whole 16-bit unit is tested before it is narrowed, so only ASCII digits and
            // letters reach the char cast below.
            if (BigIntDigitValue(text[i]) >= radix)
                return BigIntRef();
            const char c = static_cast<char>(text[i]);
            digits.AppendView(core::StringView::FromPointerAndLength(&c, 1));
        }
        if (digits.IsEmpty())
            return BigIntRef();
        BigIntRef value = BigIntFromDigits(digits.Data(), digits.Data() + digits.Length(), radix);
        // "-0" falls through and returns the non-negative zero. Otherwise the magnitude is copied
        // into a new payload that carries the sign.
        if (negative && !value->IsZero())
            return NewBigInt(core::BigUnsigned(value->Magnitude()), true);
        return value;
    }

    core::String BigIntToString(const PrimitiveBigInt& x, int32_t radix, Runtime* runtime)
    {
        if (x.IsZero())
            return core::String("0");
        uint32_t chunkDigits;
        uint64_t chunkScale;
        BigIntChunk(radix, chunkDigits, chunkScale);
        core::Array<uint64_t> chunks;
        core::BigUnsigned rest = x.Magnitude();
        const core::BigUnsigned divisor(chunkScale);
        core::BigUnsigned quotient;
        core::BigUnsigned remainder;
        // Dividing by the chunk scale peels off the least significant digits first, so chunks ends
        // with the leading ones. Each division walks the remaining number, which makes long
        // conversions quadratic and is why each round polls.
        while (!rest.IsZero())
        {
            PollBigIntWork(runtime);
            core::DivideBigInteger(rest, divisor, quotient, remainder);
            // The remainder is below chunkScale and so fits one limb; a zero remainder has no limb
            // to read.
            chunks.PushBack(remainder.IsZero() ? 0 : remainder.Limbs()[0]);
            rest = static_cast<core::BigUnsigned&&>(quotient);
        }
        core::String out;
        if (x.IsNegative())
            out.AppendView(core::StringView("-"));
        // Large enough for the longest chunk, 63 binary digits.
        char buffer[64];
        for (uint64_t i = chunks.Count(); i-- > 0;)
        {
            uint64_t value = chunks[i];
            uint32_t count = 0;
            // Digits come out lowest first and are appended backwards further down.
            do
            {
                buffer[count++] = BigIntDigitAlphabet[value % static_cast<uint64_t>(radix)];
                value /= static_cast<uint64_t>(radix);
            } while (value != 0);
            // Chunks below the leading one need their inner zeros back. In decimal, 10^19 gives
            // chunks {0, 1}: the leading chunk prints "1" and the other is padded to 19 zeros.
            if (i + 1 != chunks.Count())
                while (count < chunkDigits)
                    buffer[count++] = '0';
            while (count > 0)
                out.AppendView(core::StringView::FromPointerAndLength(&buffer[--count], 1));
        }
        return out;
    }

    core::String PrimitiveBigInt::ToString(int32_t radix) const { return BigIntToString(*this, radix); }

    int BigIntCompare(const PrimitiveBigInt& x, const PrimitiveBigInt& y) noexcept
    {
        if (x.IsNegative() != y.IsNegative())
            return x.IsNegative() ? -1 : 1;
        // With equal signs the magnitudes decide, reversed for negatives: -5 is below -3 though 5
        // is above 3.
        const int c = CompareMagnitudes(x.Magnitude(), y.Magnitude());
        return x.IsNegative() ? -c : c;
    }

    int PrimitiveBigInt::Compare(const PrimitiveBigInt& other) const noexcept { return BigIntCompare(*this, other); }

    int BigIntCompareWithNumber(const PrimitiveBigInt& x, double number)
    {
        // Infinities have no integer form, so they must be answered before the conversion below.
        if (number == INFINITY)
            return -1;
        if (number == -INFINITY)
            return 1;
        const double floor = std::floor(number);
        BigIntRef whole = NumberToBigInt(floor);
        int c = BigIntCompare(x, *whole.Get());
        // A fractional number lies strictly between floor and floor + 1, so equality with floor
        // means x is smaller. Against 3.5, 3n compares equal to 3 and yields -1, while 4n yields
        // 1.
        if (floor != number)
            c = c <= 0 ? -1 : 1;
        return c;
    }

    int PrimitiveBigInt::CompareWithNumber(double number) const { return BigIntCompareWithNumber(*this, number); }

    BigIntRef BigIntAdd(const core::BigUnsigned& x, bool xNegative, const core::BigUnsigned& y, bool yNegative)
    {
        if (xNegative == yNegative)
            return NewBigInt(core::AddBigIntegers(x, y), xNegative);
        if (CompareMagnitudes(x, y) >= 0)
            return NewBigInt(core::SubtractBigIntegers(x, y), xNegative);
        // The larger magnitude must come first in the subtraction and lends its sign: 3 and -10
        // give 10 - 3 = 7, negative.
        return NewBigInt(core::SubtractBigIntegers(y, x), yNegative);
    }

    BigIntRef BigIntNegate(PrimitiveBigInt& x)
    {
        // Zero has no negative form, so the operand itself is returned with one more count.
        if (x.IsZero())
            return BigIntRef(&x);
        return NewBigInt(core::BigUnsigned(x.Magnitude()), !x.IsNegative());
    }

    BigIntRef BigIntBitwiseNot(const PrimitiveBigInt& x)
    {
        // Uses ~x = -x - 1: -5 becomes 5 - 1 = 4, and 5 becomes -(5 + 1) = -6.
        if (x.IsNegative())
            return NewBigInt(core::SubtractBigIntegers(x.Magnitude(), OneMagnitude()), false);
        return NewBigInt(core::AddBigIntegers(x.Magnitude(), OneMagnitude()), true);
    }

    BigIntRef BigIntMultiply(Runtime* runtime, const PrimitiveBigInt& x, const PrimitiveBigInt& y)
    {
        // Must come before CheckedProduct, whose size test assumes nonzero operands.
        if (x.IsZero() || y.IsZero())
            return NewBigInt(core::BigUnsigned(), false);
        return NewBigInt(CheckedProduct(runtime, x.Magnitude(), y.Magnitude()), x.IsNegative() != y.IsNegative());
    }

    BigIntRef BigIntExponentiate(Runtime* runtime, PrimitiveBigInt& base, const PrimitiveBigInt& exponent)
    {
        if (exponent.IsNegative())
            runtime->ThrowRangeError(core::StringView("Exponent must be non-negative"));
        if (exponent.IsZero())
            return NewBigInt(OneMagnitude(), false);
        if (base.IsZero())
            return BigIntRef(&base);
        const bool odd = (exponent.Magnitude().Limbs()[0] & 1) != 0;
        const uint64_t baseBits = BigIntBitLength(base.Magnitude());
        // A magnitude of 1 never grows, so it is answered before the exponent's size is
        // considered; (-1n) to a huge odd exponent is still -1n.
        if (baseBits == 1)
            return NewBigInt(OneMagnitude(), base.IsNegative() && odd);
        const uint64_t exponentBits = BigIntBitLength(exponent.Magnitude());
        // From here the base is at least 2 in magnitude, so an exponent of 2^32 or more certainly
        // passes the limit. This also guarantees that the lowest limb read next is the whole
        // exponent.
        if (exponentBits > 32)
            ThrowBigIntTooBig(runtime);
        const uint64_t n = exponent.Magnitude().Limbs()[0];
        // The base is at least 2^(baseBits-1), so the result has at least (baseBits-1) x n + 1
        // bits.
        if ((baseBits - 1) * n >= MaxBigIntBits)
            ThrowBigIntTooBig(runtime);
        // The test above bounds only the lower end of the result's size; the
        // result has about n x log2|base| bits, refused here before any work
        // (a margin of a few bits covers the estimate's rounding; the
        // products below check exactly).
        const core::Array<uint64_t>& limbs = base.Magnitude().Limbs();
        // The lower limb is added as a fraction of the top one, which sharpens the logarithm; the
        // limbs below the top then contribute 64 bits each.
        double log2Base = std::log2(static_cast<double>(limbs[limbs.Count() - 1]));
        if (limbs.Count() > 1)
            log2Base = std::log2(static_cast<double>(limbs[limbs.Count() - 1]) +
                                 static_cast<double>(limbs[limbs.Count() - 2]) * 0x1.0p-64) +
                       64.0 * static_cast<double>(limbs.Count() - 1);
        // For 3 to the power 10^9 the earlier test sees only 10^9 bits, under the limit of
        // 1073741824, but n x log2(3) is about 1.58 x 10^9 and is refused here.
        if (static_cast<double>(n) * log2Base > static_cast<double>(MaxBigIntBits) + 4)
            ThrowBigIntTooBig(runtime);
        // A power of two is a shift.
        bool powerOfTwo = __builtin_popcountll(limbs[limbs.Count() - 1]) == 1;
        // One set bit in the top limb is not enough; the lower limbs must all be zero.
        for (uint64_t i = 0; powerOfTwo && i + 1 < limbs.Count(); ++i)
            powerOfTwo = limbs[i] == 0;
        if (powerOfTwo)
        {
            // For 8n to the power 5n, baseBits is 4 and the shift is 3 x 5 = 15, giving 2^15.
            const uint64_t shift = (baseBits - 1) * n;
            if (shift + 1 > MaxBigIntBits)
                ThrowBigIntTooBig(runtime);
            return NewBigInt(core::ShiftedBigIntegerLeft(OneMagnitude(), shift), base.IsNegative() && odd);
        }
        // Square and multiply, checking each product before it is made.
        core::BigUnsigned result = OneMagnitude();
        core::BigUnsigned square = base.Magnitude();
        // Walks the exponent from its lowest bit, with square holding base^(2^k) in round k. For n
        // = 5 the result takes base, skips base^2, then takes base^4. The sign is left out until
        // the end.
        for (uint64_t rest = n;;)
        {
            PollBigIntWork(runtime);
            if (rest & 1)
                result = CheckedProduct(runtime, result, square);
            rest >>= 1;
            // Leaving before the next squaring matters: that square would go unused, yet could
            // pass the size limit and throw for a valid result.
            if (rest == 0)
                break;
            square = CheckedProduct(runtime, square, square);
        }
        return NewBigInt(static_cast<core::BigUnsigned&&>(result), base.IsNegative() && odd);
    }

    BigIntRef BigIntShift(Runtime* runtime, PrimitiveBigInt& x, const PrimitiveBigInt& y, bool left)
    {
        if (x.IsZero() || y.IsZero())
            return BigIntRef(&x);
        // A negative amount reverses the operator, so x << -1n is a right shift by 1.
        const bool toLeft = left != y.IsNegative();
        const uint64_t amountBits = BigIntBitLength(y.Magnitude());
        const uint64_t xBits = BigIntBitLength(x.Magnitude());
        if (toLeft)
        {
            // Amounts over 32 bits certainly pass the limit, and below that the lowest limb holds
            // the whole amount.
            if (amountBits > 32)
                ThrowBigIntTooBig(runtime);
            const uint64_t amount = y.Magnitude().Limbs()[0];
            if (xBits + amount > MaxBigIntBits)
                ThrowBigIntTooBig(runtime);
            return NewBigInt(core::ShiftedBigIntegerLeft(x.Magnitude(), amount), x.IsNegative());
        }
        // True when no bit of the magnitude survives. The bit length is tested first because a
        // longer amount cannot be judged by its lowest limb.
        const bool allOut = amountBits > 32 || y.Magnitude().Limbs()[0] >= xBits;
        if (!x.IsNegative())
        {
            if (allOut)
                return NewBigInt(core::BigUnsigned(), false);
            return NewBigInt(core::ShiftedBigIntegerRight(x.Magnitude(), y.Magnitude().Limbs()[0]), false);
        }
        // Right shifts round toward negative infinity, so a negative value shifted out completely
        // ends at -1, not 0.
        if (allOut)
            return NewBigInt(OneMagnitude(), true);
        // Rounds down through -(((m - 1) >> n) + 1). For -5n >> 1n: 5 - 1 = 4, shifted to 2, plus
        // 1 is 3, so the result is -3; shifting 5 directly would give -2.
        core::BigUnsigned shifted = core::ShiftedBigIntegerRight(core::SubtractBigIntegers(x.Magnitude(), OneMagnitude()),
                                                                 y.Magnitude().Limbs()[0]);
        core::AddToBigInteger(shifted, OneMagnitude());
        return NewBigInt(static_cast<core::BigUnsigned&&>(shifted), true);
    }

    core::Array<uint8_t> BigIntToTwosComplement(const PrimitiveBigInt& x, uint64_t length)
    {
        core::Array<uint8_t> bytes;
        bytes.Resize(length);
        if (!x.IsNegative())
        {
            core::BigIntegerToBytes(x.Magnitude(), bytes.Data(), length);
            return bytes;
        }
        // In two's complement -m is the inverse of m - 1. With one byte, -2 goes from 2 - 1 = 0x01
        // to 0xFE. Inverting also turns the unused high zero bytes into 0xFF, which extends the
        // sign.
        const core::BigUnsigned less = core::SubtractBigIntegers(x.Magnitude(), OneMagnitude());
        core::BigIntegerToBytes(less, bytes.Data(), length);
        for (uint8_t& byte : bytes)
            byte = static_cast<uint8_t>(~byte);
        return bytes;
    }

    BigIntRef BigIntFromTwosComplement(const core::Array<uint8_t>& bytes)
    {
        // The byte count is narrowed to 32 bits for BigIntegerFromBytes below, so longer input has
        // to be refused first.
        if (bytes.Count() > UINT32_MAX)
            core::detail::ThrowOutOfMemory();
        // The top bit of the last byte is the sign. Negative input is undone as invert, then add
        // one: 0xFE gives 0x01, then 2, hence -2. Empty input has no sign and reads as
        // non-negative.
        if (!bytes.IsEmpty() && (bytes[bytes.Count() - 1] & 0x80) != 0)
        {
            core::Array<uint8_t> inverted(bytes);
            for (uint8_t& byte : inverted)
                byte = static_cast<uint8_t>(~byte);
            core::BigUnsigned magnitude =
                core::BigIntegerFromBytes(inverted.Data(), static_cast<uint32_t>(inverted.Count()));
            core::AddToBigInteger(magnitude, OneMagnitude());
            return NewBigInt(static_cast<core::BigUnsigned&&>(magnitude), true);
        }
        return NewBigInt(core::BigIntegerFromBytes(bytes.Data(), static_cast<uint32_t>(bytes.Count())), false);
    }

    BigIntRef BigIntBitwise(const PrimitiveBigInt& x, const PrimitiveBigInt& y, BigIntBitwiseOperation operation)
    {
        const uint64_t xBytes = core::BigIntegerByteLength(x.Magnitude());
        const uint64_t yBytes = core::BigIntegerByteLength(y.Magnitude());
        // The extra byte leaves room for the sign. Without it 255 would be the single byte 0xFF
        // and read back as -1; with it, 255 & -1 is FF 00 & FF FF = FF 00, or 255.
        const uint64_t length = (xBytes > yBytes ? xBytes : yBytes) + 1;
        core::Array<uint8_t> a = BigIntToTwosComplement(x, length);
        const core::Array<uint8_t> b = BigIntToTwosComplement(y, length);
        for (uint64_t i = 0; i < length; ++i)
        {
            switch (operation)
            {
            case BigIntBitwiseOperation::And:
                a[i] &= b[i];
                break;
            case BigIntBitwiseOperation::Or:
                a[i] |= b[i];
                break;
            case BigIntBitwiseOperation::Xor:
                a[i] ^= b[i];
                break;
            }
        }
        return BigIntFromTwosComplement(a);
    }

    BigIntRef BigIntAsUintN(Runtime* runtime, double bits, PrimitiveBigInt& x)
    {
        if (bits == 0 || x.IsZero())
            return NewBigInt(core::BigUnsigned(), false);
        if (x.IsNegative())
        {
            // Wrapping a negative value can produce a result of the full requested width, so the
            // width is limited here, before the cast to an integer.
            if (bits > static_cast<double>(MaxBigIntBits))
                ThrowBigIntTooBig(runtime);
            const uint64_t n = static_cast<uint64_t>(bits);
            // The result is 2^n - (m mod 2^n): for -1n and 8 bits, 256 - 1 = 255. A multiple of
            // 2^n must yield 0, since the subtraction would give 2^n itself, one bit too wide.
            core::BigUnsigned low = core::TruncateBigInteger(x.Magnitude(), n);
            if (low.IsZero())
                return NewBigInt(core::BigUnsigned(), false);
            core::BigUnsigned power(1);
            core::ShiftBigIntegerLeft(power, n);
            return NewBigInt(core::SubtractBigIntegers(power, low), false);
        }
        // A non-negative value already narrow enough is returned as it is. Comparing as doubles
        // keeps huge widths away from the integer cast below.
        if (bits >= static_cast<double>(BigIntBitLength(x.Magnitude())))
            return BigIntRef(&x);
        return NewBigInt(core::TruncateBigInteger(x.Magnitude(), static_cast<uint64_t>(bits)), false);
    }

    BigIntRef BigIntAsIntN(Runtime* runtime, double bits, PrimitiveBigInt& x)
    {
        if (bits == 0 || x.IsZero())
            return NewBigInt(core::BigUnsigned(), false);
        // More bits than the magnitude needs leaves room for the sign, so either sign fits
        // unchanged. Past this point bits is at most the bit length, which makes the cast below
        // exact.
        if (bits > static_cast<double>(BigIntBitLength(x.Magnitude())))
            return BigIntRef(&x);
        const uint64_t n = static_cast<uint64_t>(bits);
        BigIntRef u = BigIntAsUintN(runtime, bits, x);
        const core::Array<uint64_t>& limbs = u->Magnitude().Limbs();
        const uint64_t topBit = n - 1;
        // The wrapped value may have fewer limbs than the width suggests, in which case its top
        // bit is clear.
        const bool set = topBit / 64 < limbs.Count() && ((limbs[topBit / 64] >> (topBit % 64)) & 1) != 0;
        if (!set)
            return u;
        core::BigUnsigned power(1);
        core::ShiftBigIntegerLeft(power, n);
        // A set top bit means the value stands for u - 2^n. With 8 bits, 200n has bit 7 set and
        // becomes -(256 - 200) = -56n; -128n wraps to 128 and comes back as -128n.
        return NewBigInt(core::SubtractBigIntegers(power, u->Magnitude()), true);
    }
}
