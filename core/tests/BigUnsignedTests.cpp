/*
 * Checks big unsigned arithmetic against results obtained in other ways: decimal digit vectors, a
 * product built from 32-bit halves, closed forms, and one multiplication method against another.
 * Values are built from 64-bit limbs, least significant first, and read back as limb vectors or
 * decimal text. Larger operands come from a small generator whose state each test seeds with a
 * constant, so a failure repeats with the same numbers. The order of draws matters: adding one in
 * the middle of a test changes the operands after it.
 */
#include "core/BigUnsigned.h"

#include "core/Exception.h"
#include "core/MemoryAccount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace big_unsigned_tests
{
using core::BigUnsigned;

namespace
{
    // Spells out the limbs as little-endian bytes by shifting, so the result does not depend on
    // the host's byte order. {0, 1} becomes sixteen bytes with only byte 8 set, which is 2^64.
    BigUnsigned FromLimbs(std::vector<uint64_t> limbs)
    {
        std::vector<uint8_t> bytes;
        for (uint64_t limb : limbs)
            for (int i = 0; i < 8; ++i)
                bytes.push_back(static_cast<uint8_t>(limb >> (8 * i)));
        return core::BigIntegerFromBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }

    // Copies the limbs into a vector so that a comparison checks the limb count as well as the
    // contents; a zero limb left at the top would show up as a mismatch.
    std::vector<uint64_t> LimbsOf(const BigUnsigned& value)
    {
        return std::vector<uint64_t>(value.Limbs().begin(), value.Limbs().end());
    }

    std::string Decimal(const BigUnsigned& value)
    {
        const core::TString<core::UTF8> text = core::BigIntegerToDecimal(value);
        return std::string(text.Data(), text.Length());
    }

    // Decimal numbers as digit vectors, least significant first: the
    // reference the big integers are checked against.
    using Digits = std::vector<int>;

    // Multiplies in place, one decimal digit at a time. The carry stays below factor, so the sums
    // remain far inside an int for the factors used here.
    void MultiplyDigits(Digits& digits, int factor)
    {
        int carry = 0;
        for (int& d : digits)
        {
            const int t = d * factor + carry;
            d = t % 10;
            carry = t / 10;
        }
        // The last carry can hold several digits. With digits {5} and factor 30, t is 150: the
        // digit becomes 0 and the carry 15 adds 5, then 1, giving 150.
        for (; carry != 0; carry /= 10)
            digits.push_back(carry % 10);
    }

    std::string DigitText(const Digits& digits)
    {
        std::string text;
        for (auto it = digits.rbegin(); it != digits.rend(); ++it)
            text.push_back(static_cast<char>('0' + *it));
        return text;
    }

    // A xorshift step: the state is both updated and returned. It must start non-zero, because
    // zero would map to itself and every draw would be zero.
    uint64_t Next(uint64_t& state)
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }

    // Random limbs with many of the patterns that stress carries and the
    // quotient estimate: zeros, all ones, the top bit alone.
    BigUnsigned RandomValue(uint64_t& state, uint64_t count)
    {
        std::vector<uint64_t> limbs(count);
        for (uint64_t& limb : limbs)
        {
            switch (Next(state) % 6)
            {
                case 0: limb = 0; break;
                case 1: limb = ~uint64_t{0}; break;
                case 2: limb = uint64_t{1} << 63; break;
                case 3: limb = (uint64_t{1} << 63) - 1; break;
                default: limb = Next(state); break;
            }
        }
        // Forces a non-zero top limb so the value really has count limbs, which the size-dependent
        // tests rely on. The count test comes first because back() is not allowed on an empty
        // vector; a count of zero gives the value zero.
        if (count != 0 && limbs.back() == 0)
            limbs.back() = 1 + Next(state) % 1000;
        return FromLimbs(limbs);
    }

    // The product by 32-bit halves, without 128-bit arithmetic: an
    // independent check of both multiplication methods.
    BigUnsigned ReferenceProduct(const BigUnsigned& a, const BigUnsigned& b)
    {
        std::vector<uint32_t> x, y;
        for (uint64_t limb : a.Limbs())
        {
            x.push_back(static_cast<uint32_t>(limb));
            x.push_back(static_cast<uint32_t>(limb >> 32));
        }
        for (uint64_t limb : b.Limbs())
        {
            y.push_back(static_cast<uint32_t>(limb));
            y.push_back(static_cast<uint32_t>(limb >> 32));
        }
        // The product of the two lengths fits in x.size() + y.size() halves; the extra one stays
        // zero.
        std::vector<uint32_t> p(x.size() + y.size() + 1, 0);
        for (size_t i = 0; i < x.size(); ++i)
        {
            uint64_t carry = 0;
            for (size_t j = 0; j < y.size(); ++j)
            {
                // Cannot overflow: the largest case is (2^32 - 1)^2 + 2 * (2^32 - 1) = 2^64 - 1,
                // exactly the top of the 64-bit range.
                const uint64_t t = uint64_t(x[i]) * y[j] + p[i + j] + carry;
                p[i + j] = static_cast<uint32_t>(t);
                carry = t >> 32;
            }
            // Pushes the row's leftover carry upwards until it is absorbed. It stays inside p
            // because the running sum never exceeds the full product.
            for (size_t k = i + y.size(); carry != 0; ++k)
            {
                const uint64_t t = uint64_t(p[k]) + carry;
                p[k] = static_cast<uint32_t>(t);
                carry = t >> 32;
            }
        }
        std::vector<uint8_t> bytes;
        for (uint32_t half : p)
            for (int i = 0; i < 4; ++i)
                bytes.push_back(static_cast<uint8_t>(half >> (8 * i)));
        return core::BigIntegerFromBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }

    const uint64_t Max64 = ~uint64_t{0};
}

TEST(BigUnsignedTests, AdditionCarriesIntoNewLimbs)
{
    EXPECT_TRUE(core::AddBigIntegers(BigUnsigned(), BigUnsigned()).IsZero());
    EXPECT_EQ(LimbsOf(core::AddBigIntegers(BigUnsigned(Max64), BigUnsigned(1))), (std::vector<uint64_t>{0, 1}));

    // 2^640 - 1 plus one ripples through every limb.
    BigUnsigned ones = FromLimbs(std::vector<uint64_t>(10, Max64));
    core::AddToBigInteger(ones, BigUnsigned(1));
    std::vector<uint64_t> expected(11, 0);
    expected.back() = 1;
    EXPECT_EQ(LimbsOf(ones), expected);

    // A shorter value plus a longer one, and a value added to itself.
    BigUnsigned a(5);
    // 5 + (2^64 - 1) leaves 4 and carries one, so the second limb becomes 7 + 1 = 8. The
    // destination has to grow from one limb to two.
    core::AddToBigInteger(a, FromLimbs({Max64, 7}));
    EXPECT_EQ(LimbsOf(a), (std::vector<uint64_t>{4, 8}));
    BigUnsigned twice = FromLimbs({Max64, Max64});
    // Source and destination are the same object. Doubling 2^128 - 1 gives 2^129 - 2, which needs
    // a third limb.
    core::AddToBigInteger(twice, twice);
    EXPECT_EQ(LimbsOf(twice), (std::vector<uint64_t>{Max64 - 1, Max64, 1}));
}

TEST(BigUnsignedTests, SubtractionBorrowsAndNormalises)
{
    const BigUnsigned power = FromLimbs({0, 0, 1});
    // The borrow runs through both zero limbs and uses up the top one, so three limbs shrink to
    // two.
    EXPECT_EQ(LimbsOf(core::SubtractBigIntegers(power, BigUnsigned(1))), (std::vector<uint64_t>{Max64, Max64}));
    EXPECT_TRUE(core::SubtractBigIntegers(power, power).IsZero());
    BigUnsigned same = FromLimbs({3, 4});
    core::SubtractFromBigInteger(same, same);
    EXPECT_TRUE(same.IsZero());
    BigUnsigned value = FromLimbs({5, 9});
    // 5 - 6 borrows and leaves all ones; 9 - 8 - 1 is then zero, and that top limb must be
    // dropped.
    core::SubtractFromBigInteger(value, FromLimbs({6, 8}));
    EXPECT_EQ(LimbsOf(value), (std::vector<uint64_t>{Max64}));

    // A larger value taken from a smaller one is refused, nothing changed.
    BigUnsigned small = FromLimbs({1, 2});
    // The low limb 1 is larger than 0, but the top limbs 2 and 3 decide. A subtraction that
    // started at the low end before comparing would already have altered small.
    EXPECT_THROW(core::SubtractFromBigInteger(small, FromLimbs({0, 3})), core::InvalidArgument);
    EXPECT_THROW(core::SubtractBigIntegers(BigUnsigned(1), BigUnsigned(2)), core::InvalidArgument);
    EXPECT_EQ(LimbsOf(small), (std::vector<uint64_t>{1, 2}));
}

// Multiplies both representations by the same n at each step, so an error in any step carries on
// into the later comparisons. At 450! the text is about a thousand digits long.
TEST(BigUnsignedTests, FactorialsMatchDecimalReference)
{
    BigUnsigned factorial(1);
    Digits digits{1};
    for (int n = 1; n <= 450; ++n)
    {
        core::MultiplyBigIntegerBy(factorial, BigUnsigned(static_cast<uint64_t>(n)));
        MultiplyDigits(digits, n);
        // Only some steps are converted to text. The range below 30 includes the move from one
        // limb to two, since 20! fits in 64 bits and 21! does not.
        if (n % 50 == 0 || n < 30)
        {
            ASSERT_EQ(Decimal(factorial), DigitText(digits)) << n << "!";
        }
    }
}

TEST(BigUnsignedTests, DecimalText)
{
    EXPECT_EQ(Decimal(BigUnsigned()), "0");
    EXPECT_EQ(Decimal(BigUnsigned(7)), "7");
    // 2^64 is the smallest two-limb value and the next line's 2^64 - 1 the largest one-limb value,
    // so the pair straddles that boundary.
    EXPECT_EQ(Decimal(FromLimbs({0, 1})), "18446744073709551616");
    EXPECT_EQ(Decimal(BigUnsigned(Max64)), "18446744073709551615");
    // Powers of ten around the nineteen-digit pieces.
    for (uint32_t k : {1u, 18u, 19u, 20u, 37u, 38u, 39u, 57u, 200u})
        EXPECT_EQ(Decimal(core::PowBigInteger(BigUnsigned(10), k)), "1" + std::string(k, '0')) << k;
    // 10^38 - 1 is two full runs of nineteen nines, the opposite extreme to the powers of ten
    // above, whose inner zeros must all be printed.
    EXPECT_EQ(Decimal(core::SubtractBigIntegers(core::PowBigInteger(BigUnsigned(10), 38), BigUnsigned(1))),
              std::string(38, '9'));
}

TEST(BigUnsignedTests, MultiplicationMethodsAgree)
{
    uint64_t state = 0x9E3779B97F4A7C15ull;
    struct Sizes
    {
        uint64_t a, b;
    };
    // Below, at and above the Karatsuba threshold, balanced and not.
    for (const Sizes s : {Sizes{1, 1}, Sizes{3, 39}, Sizes{39, 40}, Sizes{40, 40}, Sizes{41, 40}, Sizes{45, 77},
                          Sizes{40, 200}, Sizes{130, 129}, Sizes{250, 250}})
    {
        const BigUnsigned a = RandomValue(state, s.a);
        const BigUnsigned b = RandomValue(state, s.b);
        const BigUnsigned product = core::MultiplyBigIntegers(a, b);
        EXPECT_EQ(product, ReferenceProduct(a, b)) << s.a << " x " << s.b;
        // Swapping the operands must not matter, which is most telling for the lopsided sizes such
        // as 3 by 39 and 40 by 200.
        EXPECT_EQ(product, core::MultiplyBigIntegers(b, a)) << s.a << " x " << s.b;
    }
    // All ones: every partial sum carries.
    const BigUnsigned ones = FromLimbs(std::vector<uint64_t>(80, Max64));
    EXPECT_EQ(core::MultiplyBigIntegers(ones, ones), ReferenceProduct(ones, ones));

    // Zero and one, and a value multiplied by itself in place.
    EXPECT_TRUE(core::MultiplyBigIntegers(ones, BigUnsigned()).IsZero());
    EXPECT_EQ(core::MultiplyBigIntegers(BigUnsigned(1), ones), ones);
    BigUnsigned square = FromLimbs({Max64, 3});
    core::MultiplyBigIntegerBy(square, square);
    // The reference is built from fresh values because square has been overwritten by its own
    // product.
    EXPECT_EQ(square, ReferenceProduct(FromLimbs({Max64, 3}), FromLimbs({Max64, 3})));
}

namespace
{
    using core::detail::BigProductMethod;

    // Fixes the method by hand, so one algorithm can serve as the reference for another at any
    // size a test picks.
    BigUnsigned By(BigProductMethod method, const BigUnsigned& a, const BigUnsigned& b)
    {
        return core::detail::MultiplyBigIntegersBy(method, a, b);
    }

    // A value of count limbs in one of the shapes that stress the transform's
    // residues and the reconstruction's carries.
    enum class Shape
    {
        Mixed,     // RandomValue's patterns
        Random,    // uniform limbs
        Ones,      // every bit set: every coefficient at its largest
        PowerOfTwo, // a single top bit
        Sparse,    // a few random limbs among zeros
    };

    // Needs a count of at least one: the shapes other than Mixed touch limbs.back() or reduce an
    // index modulo count.
    BigUnsigned ShapedValue(uint64_t& state, uint64_t count, Shape shape)
    {
        std::vector<uint64_t> limbs(count, 0);
        switch (shape)
        {
            case Shape::Mixed: return RandomValue(state, count);
            case Shape::Random:
                for (uint64_t& limb : limbs)
                    limb = Next(state);
                break;
            case Shape::Ones: std::fill(limbs.begin(), limbs.end(), Max64); break;
            // Sets one bit anywhere in the top limb, so the value has count limbs but its bit
            // length varies.
            case Shape::PowerOfTwo: limbs.back() = uint64_t{1} << (Next(state) % 64); break;
            case Shape::Sparse:
                // Two of the five draws may land on the same limb, so there can be fewer than five
                // non-zero ones.
                for (int i = 0; i < 5; ++i)
                    limbs[Next(state) % count] = Next(state);
                break;
        }
        // Random and Sparse can leave the top limb zero; setting it to 1 keeps the limb count
        // exact.
        if (limbs.back() == 0)
            limbs.back() = 1;
        return FromLimbs(limbs);
    }
}

// The transform against Karatsuba (itself checked against schoolbook above)
// over sizes straddling both the points where the dispatch turns and the
// transform's own lengths: its block, powers of two of coefficients, unequal
// operands.
TEST(BigUnsignedTests, TransformProductsMatchKaratsuba)
{
    uint64_t state = 0xD1B54A32D192ED03ull;
    struct Sizes
    {
        uint64_t a, b;
    };
    const Sizes sizes[] = {
        {399, 400}, {470, 470}, {512, 513}, {1000, 1000}, {1600, 1600}, {1500, 7000}, // where the dispatch turns
        {2048, 2049}, {2049, 2049}, {2049, 2048}, {2047, 2048},                       // coefficients around 2^12
        {4097, 4096}, {4096, 4096}, {3000, 5193}, {2600, 2600},                       // around 2^13
        {1600, 40000}, {9000, 9001}, {16384, 16385},                                  // several sweeping stages
    };
    const Shape shapes[] = {Shape::Mixed, Shape::Random, Shape::Ones, Shape::PowerOfTwo, Shape::Sparse};
    int round = 0;
    for (const Sizes s : sizes)
    {
        // The two index formulas pair the shapes as (0,1), (1,4), (2,2), (3,0), (4,3) and then
        // repeat every five rounds. Each operand thus goes through all the shapes, and the third
        // pair multiplies all ones by all ones.
        const Shape shapeA = shapes[round % 5];
        const Shape shapeB = shapes[(round * 3 + 1) % 5];
        ++round;
        const BigUnsigned a = ShapedValue(state, s.a, shapeA);
        const BigUnsigned b = ShapedValue(state, s.b, shapeB);
        const BigUnsigned expected = By(BigProductMethod::Karatsuba, a, b);
        EXPECT_EQ(core::MultiplyBigIntegers(a, b), expected) << s.a << " x " << s.b;
        // Forces the transform even where the ordinary call above might pick another method, and
        // swaps the operands so that unequal lengths are tried both ways round.
        EXPECT_EQ(By(BigProductMethod::Transform, b, a), expected) << s.b << " x " << s.a;
        // A square: one forward transform per prime.
        EXPECT_EQ(core::MultiplyBigIntegers(a, a), By(BigProductMethod::Karatsuba, a, BigUnsigned(a)))
            << s.a << " squared";
    }
}

// Forced on small operands, the transform meets its shortest lengths (one and
// two coefficients) and the edge of a single block.
TEST(BigUnsignedTests, TransformOfSmallOperandsMatchesSchoolbook)
{
    uint64_t state = 0x2545F4914F6CDD1Dull;
    for (uint64_t m : {1, 2, 3, 7, 40, 64, 65, 1000, 2049})
        for (uint64_t n : {1, 2, 5, 64, 2047, 2048})
            for (const Shape shape : {Shape::Mixed, Shape::Ones})
            {
                const BigUnsigned a = ShapedValue(state, m, shape);
                const BigUnsigned b = ShapedValue(state, n, shape);
                // Schoolbook is the reference here because it is the simplest method and the
                // largest case, 2049 by 2048 limbs, is still affordable.
                EXPECT_EQ(By(BigProductMethod::Transform, a, b), By(BigProductMethod::Schoolbook, a, b))
                    << m << " x " << n;
            }
    EXPECT_TRUE(By(BigProductMethod::Transform, BigUnsigned(5), BigUnsigned()).IsZero());
}

// Products known in closed form, large enough for many sweeping stages.
TEST(BigUnsignedTests, LargeKnownProducts)
{
    // (B^n - 1)^2 = B^2n - 2 B^n + 1: limbs 1, n - 1 zeros, B - 2, n - 1 all-ones.
    for (uint64_t n : {3000, 65536, 300000})
    {
        const BigUnsigned ones = FromLimbs(std::vector<uint64_t>(n, Max64));
        // Starts from all ones and overwrites the lower half and its neighbour. For n = 3 the
        // result is 1, 0, 0, B - 2, B - 1, B - 1, where B is 2^64.
        std::vector<uint64_t> expected(2 * n, Max64);
        expected[0] = 1;
        std::fill(expected.begin() + 1, expected.begin() + n, 0);
        expected[n] = Max64 - 1;
        EXPECT_EQ(LimbsOf(core::MultiplyBigIntegers(ones, ones)), expected) << n;
        // An equal value in a separate object must give the same product as one object passed
        // twice.
        const BigUnsigned copy(ones);
        EXPECT_EQ(LimbsOf(core::MultiplyBigIntegers(ones, copy)), expected) << n;
    }
    // 2^a 2^b = 2^(a + b).
    const BigUnsigned x = core::ShiftedBigIntegerLeft(BigUnsigned(1), 64 * 200000 + 5);
    const BigUnsigned y = core::ShiftedBigIntegerLeft(BigUnsigned(1), 64 * 123456 + 63);
    // The exponents add up to 64 * 323456 + 68, which is 64 * 323457 + 4: the bit offsets 5 and 63
    // spill over into one more limb.
    EXPECT_EQ(core::MultiplyBigIntegers(x, y), core::ShiftedBigIntegerLeft(BigUnsigned(1), 64 * 323457 + 4));
    // (B^n + 1)(B^n - 1) = B^2n - 1.
    const uint64_t n = 100000;
    std::vector<uint64_t> plus(n + 1, 0);
    plus[0] = 1;
    plus[n] = 1;
    // Multiplying by B^n + 1 places two copies of the n all-ones limbs side by side without
    // overlap, hence 2n of them.
    EXPECT_EQ(LimbsOf(core::MultiplyBigIntegers(FromLimbs(plus), FromLimbs(std::vector<uint64_t>(n, Max64)))),
              std::vector<uint64_t>(2 * n, Max64));
    // 3^a 3^b = 3^(a + b), the powers made by repeated squaring.
    const BigUnsigned a = core::PowBigInteger(BigUnsigned(3), 1000003);
    const BigUnsigned b = core::PowBigInteger(BigUnsigned(3), 700001);
    EXPECT_EQ(core::MultiplyBigIntegers(a, b), core::PowBigInteger(BigUnsigned(3), 1700004));
    // The quotient by one factor gives the other back, with nothing left.
    uint64_t state = 99;
    // The top limb of each value is non-zero, so q is a valid divisor and the exact quotient is p.
    const BigUnsigned p = RandomValue(state, 2500);
    const BigUnsigned q = RandomValue(state, 3100);
    BigUnsigned quotient, remainder;
    core::DivideBigInteger(core::MultiplyBigIntegers(p, q), q, quotient, remainder);
    EXPECT_EQ(quotient, p);
    EXPECT_TRUE(remainder.IsZero());
}

// Every size of refusal: a product either completes exactly or raises
// core::OutOfMemory with its operands unchanged and every byte it took given
// back.
TEST(BigUnsignedTests, TransformProductRefusedByTheMemoryLimit)
{
    uint64_t state = 5;
    const BigUnsigned a = RandomValue(state, 6000);
    const BigUnsigned b = RandomValue(state, 5000);
    // Both references are computed before any account is in force, so the limits below cannot make
    // them fail.
    const BigUnsigned expected = By(BigProductMethod::Karatsuba, a, b);
    const BigUnsigned squareExpected = By(BigProductMethod::Karatsuba, a, BigUnsigned(a));
    bool refused = false;
    bool completed = false;
    // Steps from 32 KiB to 2 MiB in 48 KiB increments. The lowest limit is below the roughly
    // 88,000 bytes that the 11,000 limbs of a times b occupy, and the steps between move the
    // refusal to different points inside the multiplication.
    for (uint64_t limit = 32 << 10; limit <= (2 << 20); limit += 48 << 10)
    {
        core::MemoryAccount account(limit);
        for (const bool square : {false, true})
        {
            // The scope lies inside the inner loop, and the product is declared after it, so the
            // product is destroyed while the account is still in force.
            const core::MemoryAccountScope scope(&account);
            try
            {
                const BigUnsigned product = core::MultiplyBigIntegers(a, square ? a : b);
                EXPECT_EQ(product, square ? squareExpected : expected) << limit;
                completed = true;
            }
            catch (const core::OutOfMemory&)
            {
                refused = true;
            }
        }
        // Comes after both scopes have ended and before the balance is read, so that the
        // comparison with zero sees the final count.
        core::detail::HandOverSmallBlockCounts();
        EXPECT_EQ(account.Bytes(), 0u) << limit;
    }
    // Both outcomes must have occurred; otherwise the range of limits would have tested only one
    // of them.
    EXPECT_TRUE(refused);
    EXPECT_TRUE(completed);
    // Repeats the product without a limit, which shows that the refusals left a and b intact.
    EXPECT_EQ(core::MultiplyBigIntegers(a, b), expected);
}

// Squares and cubes of large bases go through the fast products too (they
// were schoolbook whatever the size).
TEST(BigUnsignedTests, SmallPowersOfLargeBases)
{
    uint64_t state = 31;
    const BigUnsigned base = RandomValue(state, 20000);
    // Each reference is built from the one before: the cube as square times base, the fourth power
    // as square times square.
    const BigUnsigned square = By(BigProductMethod::Karatsuba, base, base);
    EXPECT_EQ(core::PowBigInteger(base, 2), square);
    EXPECT_EQ(core::PowBigInteger(base, 3), By(BigProductMethod::Karatsuba, square, base));
    EXPECT_EQ(core::PowBigInteger(base, 4), By(BigProductMethod::Karatsuba, square, square));
}

TEST(BigUnsignedTests, DivisionPublishedCases)
{
    BigUnsigned quotient, remainder;
    // 7 * 14285714285714285714 = 99999999999999999998, which leaves 2. The dividend is above 2^64
    // and so takes two limbs.
    core::DivideBigInteger(core::PowBigInteger(BigUnsigned(10), 20), BigUnsigned(7), quotient, remainder);
    EXPECT_EQ(Decimal(quotient), "14285714285714285714");
    EXPECT_EQ(Decimal(remainder), "2");

    // Zero dividend, divisor one, dividend below the divisor.
    core::DivideBigInteger(BigUnsigned(), BigUnsigned(9), quotient, remainder);
    EXPECT_TRUE(quotient.IsZero());
    EXPECT_TRUE(remainder.IsZero());
    core::DivideBigInteger(FromLimbs({1, 2, 3}), BigUnsigned(1), quotient, remainder);
    EXPECT_EQ(LimbsOf(quotient), (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_TRUE(remainder.IsZero());
    // Both values have two limbs, so only the comparison 2 < 3 in the top limb shows that the
    // quotient is zero. The outputs still hold the previous results and must be replaced.
    core::DivideBigInteger(FromLimbs({1, 2}), FromLimbs({0, 3}), quotient, remainder);
    EXPECT_TRUE(quotient.IsZero());
    EXPECT_EQ(LimbsOf(remainder), (std::vector<uint64_t>{1, 2}));

    // Division by zero writes nothing.
    quotient = BigUnsigned(11);
    remainder = BigUnsigned(12);
    EXPECT_THROW(core::DivideBigInteger(BigUnsigned(5), BigUnsigned(), quotient, remainder), core::DivisionByZero);
    // Zero divided by zero must throw as well, so a shortcut for a zero dividend may not come
    // before the divisor check.
    EXPECT_THROW(core::DivideBigInteger(BigUnsigned(), BigUnsigned(), quotient, remainder), core::DivisionByZero);
    EXPECT_EQ(LimbsOf(quotient), (std::vector<uint64_t>{11}));
    EXPECT_EQ(LimbsOf(remainder), (std::vector<uint64_t>{12}));
    try
    {
        // The same call has already been required to throw above; here it is caught through the
        // base class to look at the kind and the absent message.
        core::DivideBigInteger(BigUnsigned(5), BigUnsigned(), quotient, remainder);
    }
    catch (const core::Exception& e)
    {
        EXPECT_STREQ(e.Kind(), "DivisionByZero");
        EXPECT_FALSE(e.HasMessage());
    }
}

// Quotient and remainder are the only pair with q d + r = a and r < d.
TEST(BigUnsignedTests, DivisionSatisfiesTheIdentity)
{
    uint64_t state = 0x1234567887654321ull;
    for (int round = 0; round < 400; ++round)
    {
        const uint64_t divisorLimbs = 1 + Next(state) % 6;
        // The dividend has at least as many limbs as the divisor and up to seven more, so short
        // and long quotients both occur.
        const uint64_t dividendLimbs = divisorLimbs + Next(state) % 8;
        const BigUnsigned a = RandomValue(state, dividendLimbs);
        const BigUnsigned d = RandomValue(state, divisorLimbs);
        BigUnsigned q, r;
        core::DivideBigInteger(a, d, q, r);
        ASSERT_LT(core::CompareBigIntegers(r, d), 0) << round;
        // Uses the reference product, so a mistake in the library's multiplication cannot cancel
        // one in the division.
        ASSERT_EQ(core::AddBigIntegers(ReferenceProduct(q, d), r), a) << round;
    }

    // A product plus a remainder comes apart again, and the outputs may be
    // the inputs.
    BigUnsigned a = RandomValue(state, 12);
    BigUnsigned d = RandomValue(state, 5);
    // d - 1 is the largest remainder allowed. The dividend a * d + d - 1 is therefore one short of
    // a multiple of d, where a quotient estimate that is one too high would show.
    const BigUnsigned r0 = core::SubtractBigIntegers(d, BigUnsigned(1));
    BigUnsigned n = core::AddBigIntegers(core::MultiplyBigIntegers(a, d), r0);
    BigUnsigned divisor = d;
    // The quotient overwrites the dividend and the remainder overwrites the divisor, so the inputs
    // must be fully used before either result is stored.
    core::DivideBigInteger(n, divisor, n, divisor);
    EXPECT_EQ(n, a);
    EXPECT_EQ(divisor, r0);
}

TEST(BigUnsignedTests, Shifts)
{
    const BigUnsigned shifted = core::ShiftedBigIntegerLeft(BigUnsigned(Max64), 64);
    EXPECT_EQ(LimbsOf(shifted), (std::vector<uint64_t>{0, Max64}));
    // Undoes the shift by 64 and drops one further bit. A shift of 128 removes exactly the whole
    // value, and anything beyond that must also give zero.
    EXPECT_EQ(LimbsOf(core::ShiftedBigIntegerRight(shifted, 65)), (std::vector<uint64_t>{Max64 >> 1}));
    EXPECT_TRUE(core::ShiftedBigIntegerRight(shifted, 128).IsZero());
    EXPECT_TRUE(core::ShiftedBigIntegerRight(shifted, 100000).IsZero());
    EXPECT_TRUE(core::ShiftedBigIntegerLeft(BigUnsigned(), 1000).IsZero());

    // Shifting out and back by every bit count of a few limbs gives the
    // value times a power of two.
    const BigUnsigned value = FromLimbs({0x0123456789ABCDEFull, 0xFEDCBA9876543210ull, 5});
    // The counts lie on both sides of the limb boundaries at 64 and 128. The last exceeds the
    // value's 131 bits, so its plain right shift gives zero, as does the division.
    for (uint64_t n : {0ull, 1ull, 7ull, 63ull, 64ull, 65ull, 127ull, 128ull, 200ull})
    {
        BigUnsigned left(value);
        // The left shift grows the value instead of dropping bits, which is why the right shift by
        // the same count restores it.
        core::ShiftBigIntegerLeft(left, n);
        EXPECT_EQ(left, core::MultiplyBigIntegers(value, core::PowBigInteger(BigUnsigned(2), static_cast<uint32_t>(n))))
            << n;
        core::ShiftBigIntegerRight(left, n);
        EXPECT_EQ(left, value) << n;
        // Right shifts drop the low bits: the same as division by 2^n.
        BigUnsigned q, r;
        core::DivideBigInteger(value, core::PowBigInteger(BigUnsigned(2), static_cast<uint32_t>(n)), q, r);
        EXPECT_EQ(core::ShiftedBigIntegerRight(value, n), q) << n;
    }
}

// Truncation keeps the lowest bits, that is, the value modulo 2^n. In the last case 0x100 in the
// second limb is bit 72, the first one cut off, so that limb becomes zero and must disappear.
TEST(BigUnsignedTests, Truncation)
{
    const BigUnsigned ones = FromLimbs({Max64, Max64});
    EXPECT_EQ(LimbsOf(core::TruncateBigInteger(ones, 64)), (std::vector<uint64_t>{Max64}));
    EXPECT_TRUE(core::TruncateBigInteger(ones, 0).IsZero());
    // 70 bits are one whole limb and six bits of the next: 2^6 - 1 = 63.
    EXPECT_EQ(LimbsOf(core::TruncateBigInteger(ones, 70)), (std::vector<uint64_t>{Max64, 63}));
    EXPECT_EQ(LimbsOf(core::TruncateBigInteger(ones, 1000)), (std::vector<uint64_t>{Max64, Max64}));
    // Zeros left at the top are dropped.
    EXPECT_EQ(LimbsOf(core::TruncateBigInteger(FromLimbs({9, 0x100}), 72)), (std::vector<uint64_t>{9}));
}

TEST(BigUnsignedTests, Powers)
{
    // Zero to the power zero counts as one, while any positive power of zero stays zero.
    EXPECT_EQ(LimbsOf(core::PowBigInteger(BigUnsigned(), 0)), (std::vector<uint64_t>{1}));
    EXPECT_TRUE(core::PowBigInteger(BigUnsigned(), 3).IsZero());
    EXPECT_EQ(LimbsOf(core::PowBigInteger(BigUnsigned(1), 1000)), (std::vector<uint64_t>{1}));
    // Bit 100 is bit 36 of the second limb, since 100 - 64 = 36.
    EXPECT_EQ(LimbsOf(core::PowBigInteger(BigUnsigned(2), 100)), (std::vector<uint64_t>{0, uint64_t{1} << 36}));
    EXPECT_EQ(Decimal(core::PowBigInteger(BigUnsigned(3), 5)), "243");

    // Every exponent's path against repeated multiplication, for a one-limb
    // and a many-limb base (the latter reaching Karatsuba).
    uint64_t state = 77;
    // Elements of a braced list are evaluated from left to right, so the two random bases are the
    // same on every run.
    for (const BigUnsigned& base : {FromLimbs({Max64 - 4}), RandomValue(state, 3), RandomValue(state, 25)})
    {
        BigUnsigned expected(1);
        for (uint32_t n = 0; n <= 11; ++n)
        {
            EXPECT_EQ(core::PowBigInteger(base, n), expected) << base.LimbCount() << " limbs, power " << n;
            // Updated after the comparison, so expected equals base^n at the top of each pass,
            // starting from 1 for n = 0.
            expected = ReferenceProduct(expected, base);
        }
    }
}

TEST(BigUnsignedTests, Bytes)
{
    const uint8_t one[9] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
    // Nine bytes reach into a second limb, but that limb is zero and must not be kept.
    const BigUnsigned value = core::BigIntegerFromBytes(one, 9);
    EXPECT_EQ(LimbsOf(value), (std::vector<uint64_t>{1}));
    EXPECT_EQ(core::BigIntegerByteLength(value), 1u);
    EXPECT_TRUE(core::BigIntegerFromBytes(one, 0).IsZero());
    EXPECT_EQ(core::BigIntegerByteLength(BigUnsigned()), 0u);

    const uint8_t bytes[11] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0x00};
    const BigUnsigned big = core::BigIntegerFromBytes(bytes, 11);
    // Bytes 0 to 7 form the first limb with 0x11 lowest, and 0x99, 0xAA form the second. The final
    // zero byte adds nothing, so the length is 10 and not 11.
    EXPECT_EQ(LimbsOf(big), (std::vector<uint64_t>{0x8877665544332211ull, 0xAA99}));
    EXPECT_EQ(core::BigIntegerByteLength(big), 10u);
    uint8_t out[16];
    // The filler byte makes any write past the returned length visible.
    std::fill(std::begin(out), std::end(out), uint8_t{0xEE});
    EXPECT_EQ(core::BigIntegerToBytes(big, out, sizeof out), 10u);
    EXPECT_TRUE(std::equal(bytes, bytes + 10, out));
    EXPECT_EQ(out[10], 0xEE);
    std::fill(std::begin(out), std::end(out), uint8_t{0xEE});
    // With room for only three bytes, the lowest three are written and the count returned is 3,
    // not the full length.
    EXPECT_EQ(core::BigIntegerToBytes(big, out, 3), 3u);
    EXPECT_TRUE(std::equal(bytes, bytes + 3, out));
    EXPECT_EQ(out[3], 0xEE);
}

TEST(BigUnsignedTests, CopyMoveAssignSwap)
{
    BigUnsigned a = FromLimbs({1, 2, 3});
    core::MultiplyBigIntegerBy(a, BigUnsigned(1)); // may leave spare room
    const BigUnsigned copy(a);
    // A copy takes room for just the three limbs in use, whatever spare capacity its source had.
    EXPECT_EQ(copy.Limbs().Capacity(), 3u);
    EXPECT_EQ(copy, a);

    BigUnsigned moved(std::move(a));
    // A moved-from value must read as zero, so it remains a valid number.
    EXPECT_TRUE(a.IsZero());
    EXPECT_EQ(moved, copy);

    BigUnsigned target(9);
    core::AssignBigInteger(target, copy);
    EXPECT_EQ(target, copy);
    // Assigning a value to itself must not clear it before it is read.
    core::AssignBigInteger(target, target);
    EXPECT_EQ(target, copy);

    BigUnsigned other(4);
    // The two values differ in length, one limb against three, so the sizes have to change places
    // along with the limbs.
    core::SwapBigIntegers(target, other);
    EXPECT_EQ(LimbsOf(target), (std::vector<uint64_t>{4}));
    EXPECT_EQ(other, copy);

    // 4 is below 2^64 although its low limb is the larger one, so the limb count decides first. In
    // the next line the top limbs are equal and the low ones settle it.
    EXPECT_EQ(core::CompareBigIntegers(BigUnsigned(4), FromLimbs({0, 1})), -1);
    EXPECT_EQ(core::CompareBigIntegers(FromLimbs({5, 1}), FromLimbs({4, 1})), 1);
    EXPECT_EQ(core::CompareBigIntegers(BigUnsigned(), BigUnsigned()), 0);
}
}
