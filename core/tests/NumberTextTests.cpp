/*
 * Checks conversions between numbers and text: integers and floats written into character buffers,
 * floats, doubles and booleans parsed back, and hexadecimal text turned into bytes. Small wrappers
 * turn a filled buffer and its returned count into a string, and bit copies let results be
 * compared exactly where == would hide a difference. The integer and float writers are measured
 * against the standard library, the other parts against fixed tables. Two further tests cover
 * backslash escaping and the counting of set bits.
 */
#include "core/Exception.h"
#include "core/NumberText.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace number_text_tests
{
using core::FloatTextForm;
using namespace core::literals;

namespace
{
    using core::test::View;

    // Copying the bytes gives the float with exactly this pattern, without breaking the aliasing
    // rules, and reaches values that are awkward to write as literals, such as 1 for the smallest
    // subnormal.
    float FloatFromBits(uint32_t bits)
    {
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // Comparing bits tells -0 from 0, which == treats as equal.
    uint32_t BitsOf(float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    }

    uint64_t BitsOf(double value)
    {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    }

    // The writer returns a count and the string is built from it, so no terminating zero is relied
    // on. The count is evaluated before the string constructor reads the buffer, so the characters
    // are in place by then.
    std::string Shortest(float value)
    {
        char buffer[64];
        return std::string(buffer, core::FloatToShortestChars(value, buffer));
    }

    std::string Exponent(float value)
    {
        char buffer[64];
        return std::string(buffer, core::FloatToExponentChars(value, buffer));
    }

    std::string Plain(float value)
    {
        // Plain text can be long: the smallest subnormal takes 47 characters, nearly all of them
        // zeros. A buffer sized for the exponent form would be too small.
        char buffer[64];
        return std::string(buffer, core::FloatToChars(buffer, value, FloatTextForm::Plain));
    }
}

// ---- integer text --------------------------------------------------------------------------------

TEST(NumberTextIntegers, UnsignedDigitsAtEveryGroupBoundary)
{
    // The values sit on both sides of changes in length, such as 9999 and 10000, and include
    // numbers like 100000001, whose inner zeros are lost if a group of digits is written without
    // padding.
    const uint32_t values[] = {0,      9,       10,       99,        100,        999,        1000,      9999,
                               10000,  99999,   100000,   1234567,   99999999,   100000000,  100000001, 123456789,
                               999999999, 1000000000, 1000000007, 4294967295u};
    for (const uint32_t value : values)
    {
        char buffer[16];
        // The fill makes a write past the end visible. The longest value has 10 digits, so
        // buffer[count] stays inside the 16 bytes.
        std::memset(buffer, 'x', sizeof buffer);
        const uint32_t count = core::UInt32ToChars(value, buffer);
        EXPECT_EQ(std::string(buffer, count), std::to_string(value));
        EXPECT_EQ(buffer[count], 'x') << "nothing is written past the count";
    }
}

TEST(NumberTextIntegers, SignedValuesIncludingTheMostNegative)
{
    // The most negative value has no positive int32_t counterpart, so a writer that negates it as
    // a signed number would overflow.
    const int32_t values[] = {0, -1, 1, -9, -10, 2147483647, -2147483647, std::numeric_limits<int32_t>::min()};
    for (const int32_t value : values)
    {
        char buffer[16];
        const uint32_t count = core::Int32ToChars(value, buffer);
        EXPECT_EQ(std::string(buffer, count), std::to_string(value));
    }
    char buffer[16];
    EXPECT_EQ(core::Int32ToChars(-1, buffer), 2u);
    // Ten digits and the sign make 11 characters, the longest text an int32_t can need.
    EXPECT_EQ(core::Int32ToChars(std::numeric_limits<int32_t>::min(), buffer), 11u);
}

// Every length from 1 to 20 digits, the 32-bit boundary and low groups of zeros.
TEST(NumberTextIntegers, UnsignedSixtyFourBitValues)
{
    std::vector<uint64_t> values = {0,
                                    4294967295ull,
                                    4294967296ull,
                                    100000000ull,
                                    100000000000000000ull,
                                    1000000000000000001ull,
                                    12345678901234567890ull,
                                    std::numeric_limits<uint64_t>::max()};
    // The last round has power = 10^18 and adds 10^19 - 1 and 10^19, which still fit below 2^64.
    // The final step makes power 10^19, which ends the loop without wrapping.
    for (uint64_t power = 1; power <= 10000000000000000000ull / 10; power *= 10)
    {
        values.push_back(power * 10 - 1);
        values.push_back(power * 10);
    }
    for (const uint64_t value : values)
    {
        char buffer[24];
        std::memset(buffer, 'x', sizeof buffer);
        const uint32_t count = core::UInt64ToChars(value, buffer);
        EXPECT_EQ(std::string(buffer, count), std::to_string(value));
        EXPECT_EQ(buffer[count], 'x') << "nothing is written past the count";
    }
}

// ---- float text ----------------------------------------------------------------------------------

TEST(NumberTextFloat, FormsOfTheReferenceValues)
{
    struct Case
    {
        float value;
        const char* exponent;
        const char* plain;
        const char* automatic;
    };
    // The automatic form changes at both ends of a range: 0.0001 is still plain but 0.00001 is
    // not, and 16777216 is plain while 16777218, the next float, takes an exponent. The negative
    // rows show that the choice goes by magnitude.
    const Case cases[] = {
        {1.0f, "1e0", "1", "1"},
        {0.1f, "1e-1", "0.1", "0.1"},
        {100.0f, "1e2", "100", "100"},
        {123.456f, "1.23456e2", "123.456", "123.456"},
        {-2.5f, "-2.5e0", "-2.5", "-2.5"},
        {0.0001f, "1e-4", "0.0001", "0.0001"},
        {-0.0001f, "-1e-4", "-0.0001", "-0.0001"},
        {0.00001f, "1e-5", "0.00001", "1e-5"},
        {1.5e-7f, "1.5e-7", "0.00000015", "1.5e-7"},
        {16777216.0f, "1.6777216e7", "16777216", "16777216"},
        {-16777216.0f, "-1.6777216e7", "-16777216", "-16777216"},
        {16777218.0f, "1.6777218e7", "16777218", "1.6777218e7"},
        {1e10f, "1e10", "10000000000", "1e10"},
        {FloatFromBits(1), "1e-45", "0.000000000000000000000000000000000000000000001", "1e-45"},
        {std::numeric_limits<float>::max(), "3.4028235e38", "340282350000000000000000000000000000000",
         "3.4028235e38"},
        {std::numeric_limits<float>::min(), "1.1754944e-38", "0.000000000000000000000000000000000000011754944",
         "1.1754944e-38"},
        {0.3f, "3e-1", "0.3", "0.3"},
        {2.0f / 3.0f, "6.666667e-1", "0.6666667", "0.6666667"},
        {33554432.0f, "3.3554432e7", "33554432", "3.3554432e7"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.automatic);
        EXPECT_EQ(Exponent(c.value), c.exponent);
        EXPECT_EQ(Plain(c.value), c.plain);
        EXPECT_EQ(Shortest(c.value), c.automatic);
    }
}

TEST(NumberTextFloat, ZerosNaNAndInfinities)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(Shortest(0.0f), "0");
    EXPECT_EQ(Shortest(-0.0f), "-0");
    // A zero has no leading digit to derive an exponent from, so it is pinned down separately,
    // with its sign kept in both forms.
    EXPECT_EQ(Exponent(0.0f), "0e0");
    EXPECT_EQ(Exponent(-0.0f), "-0e0");
    EXPECT_EQ(Shortest(nan), "NaN");
    EXPECT_EQ(Shortest(-nan), "NaN") << "the sign of a NaN is not written";
    // All exponent bits are set, with a non-zero fraction whose top bit is clear. Any such pattern
    // must read NaN, not just the quiet one.
    EXPECT_EQ(Exponent(FloatFromBits(0x7F800001)), "NaN") << "a signalling payload";
    EXPECT_EQ(Shortest(inf), "Inf");
    EXPECT_EQ(Shortest(-inf), "-Inf");
    EXPECT_EQ(Plain(-inf), "-Inf");
}

TEST(NumberTextFloat, UnknownFormRaisesForFiniteValuesOnly)
{
    const FloatTextForm bad = static_cast<FloatTextForm>(2);
    char buffer[32];
    std::memset(buffer, 'x', sizeof buffer);
    // NaN is answered before the form is looked at, so even a refused form gives text here.
    EXPECT_EQ(std::string(buffer, core::FloatToChars(buffer, std::numeric_limits<float>::quiet_NaN(), bad)), "NaN");
    // The buffer must be filled again, because the NaN text has overwritten buffer[0], which the
    // last check relies on.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_THROW(core::FloatToChars(buffer, 1.0f, bad), core::InvalidArgument);
    EXPECT_THROW(core::FloatToChars(buffer, -1.0f, bad), core::InvalidArgument);
    // Zero is not exempt: its form is checked too, although it has text of its own.
    EXPECT_THROW(core::FloatToChars(buffer, 0.0f, bad), core::InvalidArgument);
    EXPECT_EQ(buffer[0], 'x') << "nothing is written before the form is refused";
}

// The digit strings must equal the shortest round-trip digits (the reference
// is the standard library's shortest conversion), read back exactly, and keep
// the automatic form within 15 characters. A spread of bit patterns over every
// binade, subnormals included; the whole range was checked once off-line.
TEST(NumberTextFloat, ShortestDigitsRoundTripAcrossTheRange)
{
    uint32_t checked = 0;
    // Starting at 1 leaves out zero, and stopping before 0x7F800000 leaves out infinity and NaN.
    // The step of 4099 gives about 2046 samples per binade of 2^23 patterns, and being odd it
    // varies the low bits as well.
    for (uint64_t bits = 1; bits < 0x7F800000u; bits += 0x1003)
    {
        for (const uint32_t sign : {0u, 0x80000000u})
        {
            const float value = FloatFromBits(static_cast<uint32_t>(bits) | sign);
            char expected[64];
            const std::to_chars_result reference = std::to_chars(expected, expected + sizeof expected, value,
                                                                 std::chars_format::scientific);
            // to_chars writes no terminating zero, so the string has to end at the returned
            // pointer.
            std::string referenceText(expected, reference.ptr);
            const size_t e = referenceText.find('e');
            const std::string referenceDigits = referenceText.substr(0, e);
            // Exponents are compared as numbers because the spellings differ: the standard library
            // writes at least two exponent digits, as in 1e-01, where the code under test writes
            // 1e-1.
            const int referenceExponent = std::stoi(referenceText.substr(e + 1));

            const std::string exponent = Exponent(value);
            const size_t mine = exponent.find('e');
            ASSERT_EQ(exponent.substr(0, mine), referenceDigits) << std::hex << bits;
            ASSERT_EQ(std::stoi(exponent.substr(mine + 1)), referenceExponent) << std::hex << bits;

            const std::string automatic = Shortest(value);
            // A float needs at most nine digits, so the worst exponent form is a sign, nine
            // digits, a point, an e, a minus and two exponent digits: 15 characters.
            ASSERT_LE(automatic.size(), 15u) << automatic;
            ASSERT_EQ(BitsOf(core::ParseFloat(View(automatic))), BitsOf(value)) << automatic;
            ASSERT_EQ(BitsOf(core::ParseFloat(View(Plain(value)))), BitsOf(value)) << Plain(value);
            ++checked;
        }
    }
    // Guards against a loop that silently checks too little: 521858 patterns with two signs each
    // make 1043716 values.
    EXPECT_GT(checked, 500000u);
}

TEST(NumberTextFloat, NeighboursOfBinadeEdgesKeepTheirOwnDigits)
{
    // At the bottom of a binade the lower neighbour is twice as close, which
    // changes how many digits are needed.
    EXPECT_EQ(Exponent(9.999999e-4f), "9.999999e-4");
    // This is 1 - 2^-24 and the next line is 1 + 2^-23: the gap to 1 is half as wide from below,
    // so the lower value needs one digit more.
    EXPECT_EQ(Exponent(FloatFromBits(0x3F7FFFFF)), "9.9999994e-1");
    EXPECT_EQ(Exponent(FloatFromBits(0x3F800001)), "1.0000001e0");
    EXPECT_EQ(Exponent(FloatFromBits(0x7F7FFFFF)), "3.4028235e38");
    // The smallest normal float and, below it, the largest subnormal. Both sides have the same
    // spacing of 2^-149 here, so this binade edge lacks the closer lower neighbour that the others
    // have.
    EXPECT_EQ(Exponent(FloatFromBits(0x00800000)), "1.1754944e-38");
    EXPECT_EQ(Exponent(FloatFromBits(0x007FFFFF)), "1.1754942e-38");
    EXPECT_EQ(Exponent(FloatFromBits(0x4B800000)), "1.6777216e7");
    EXPECT_EQ(Exponent(FloatFromBits(0x4B800001)), "1.6777218e7");
}

// ---- parsing -------------------------------------------------------------------------------------

TEST(NumberTextParse, DoubleReadsTheLeadingNumberLikeStrtod)
{
    struct Case
    {
        const char* text;
        double expected;
    };
    // Parsing stops at the first character that cannot continue the number, and an unfinished
    // exponent is dropped whole, so "1e+" is 1. Hexadecimal exponents count in powers of two:
    // 0x1.8p1 is 1.5 * 2 = 3. Oversized exponents go to infinity or zero instead of wrapping, but
    // 0e99999999999999999999 stays 0. The 2.47e-324 pair lies on either side of half the smallest
    // subnormal.
    const Case cases[] = {
        {"  2.5abc", 2.5},
        {"abc", 0.0},
        {"", 0.0},
        {"-", 0.0},
        {"-abc", 0.0},
        {".", 0.0},
        {"\t\n\v\f\r 3", 3.0},
        {"+7", 7.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e", 1.0},
        {"1e+", 1.0},
        {"1e-2x", 0.01},
        {"1E3", 1000.0},
        {"e5", 0.0},
        {"1,5", 1.0},
        {"0x1.8p1", 3.0},
        {"0X10", 16.0},
        {"0x", 0.0},
        {"0xg", 0.0},
        {"0x1p", 1.0},
        {"-0x.8", -0.5},
        {"0x1P-1074", 4.9406564584124654e-324},
        {"1e999", HUGE_VAL},
        {"-1e999", -HUGE_VAL},
        {"1e99999999999999999999", HUGE_VAL},
        {"0e99999999999999999999", 0.0},
        {"1e-400", 0.0},
        {"0x1p99999", HUGE_VAL},
        {"0x1p-99999", 0.0},
        {"inf", HUGE_VAL},
        {"-Infinity", -HUGE_VAL},
        {"INFINITE", HUGE_VAL},
        {"in", 0.0},
        {"0.1", 0.1},
        {"123456789012345678901234567890", 1.2345678901234568e29},
        {"2.4703282292062328e-324", 4.9406564584124654e-324},
        {"2.4703282292062327e-324", 0.0},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"1.7976931348623159e308", HUGE_VAL},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const double value = core::ParseDouble(core::StringView(c.text));
        // The comparison by bits also fixes the sign of zero: "-" and "-abc" hold no number and
        // must give +0, whereas "-0" below must keep its sign.
        EXPECT_EQ(BitsOf(value), BitsOf(c.expected)) << value;
    }
    EXPECT_TRUE(std::signbit(core::ParseDouble("-0"_sv)));
    EXPECT_TRUE(std::signbit(core::ParseDouble("-0x"_sv))) << "the 0 before the x is the number";
    // A NaN compares unequal to itself, so these cannot go into the table of expected values.
    EXPECT_TRUE(std::isnan(core::ParseDouble("nan"_sv)));
    EXPECT_TRUE(std::isnan(core::ParseDouble(" NaN(123)x"_sv)));
    EXPECT_TRUE(std::signbit(core::ParseDouble("-nan"_sv)));
}

TEST(NumberTextParse, LongTextIsReadExactly)
{
    // 2000 bytes: leading zeros in front of a short number.
    std::string padded(1996, '0');
    padded += "12.5";
    ASSERT_EQ(padded.size(), 2000u);
    EXPECT_EQ(core::ParseDouble(View(padded)), 12.5);

    // The exact half of the smallest subnormal rounds to even (zero); one
    // more digit far behind the point tips it over.
    const std::string half =
        "2.470328229206232720882843964341106861825299013071623822127928412503377536351043759326499181808179961898982"
        "82347722858865463328355177969898199387398005390939063150356595155702263922908583924491051844359318028499365"
        "36152500319370457678249219365623669863658480757001585769269903706311928279558551332927834338409351978015531"
        "24659726357957462276646527282722005637400648549997709659947045402082816622623785739345073633900796776193057"
        "75067401763246736009689513405355374585166611342237666786041621596804619144672918403005300575308490487653917"
        "11386591646239524912623653881879636239373280423891018672348497668235089863388587925628302755995657524455507"
        "25518931369083625477918694866799496832404970582102851318545139621383772282614543769341253209859132766723632"
        "8125e-324";
    EXPECT_EQ(BitsOf(core::ParseDouble(View(half))), 0u);
    // Cutting the last five characters removes "e-324", so the added digits 0001 extend the
    // fraction before the exponent is put back. The value now lies just above the half and rounds
    // up to the smallest subnormal, whose bits are 1.
    EXPECT_EQ(BitsOf(core::ParseDouble(View(half.substr(0, half.size() - 5) + "0001e-324"))), 1u);
}

TEST(NumberTextParse, FloatIsRoundedOnceNotThroughDouble)
{
    // Through double this text becomes exactly 1 + 2^-24, which then ties to
    // 1.0f; read directly it lies above the half and gives the next float.
    EXPECT_EQ(BitsOf(core::ParseFloat("1.00000005960464477539062500001"_sv)), 0x3F800001u);
    EXPECT_EQ(core::ParseFloat("3.4028235e38"_sv), std::numeric_limits<float>::max());
    // The limit is the midpoint between the largest float and 2^128, about 3.40282357e38:
    // 3.4028235e38 lies below it and rounds to the largest float, 3.4028236e38 lies above it and
    // overflows.
    EXPECT_EQ(core::ParseFloat("3.4028236e38"_sv), std::numeric_limits<float>::infinity());
    // Half the smallest subnormal is about 7.0e-46, so 1e-46 rounds to zero and 8e-46 rounds up to
    // bits 1. The negative case shows that underflow keeps the sign.
    EXPECT_EQ(BitsOf(core::ParseFloat("1e-46"_sv)), 0u);
    EXPECT_EQ(BitsOf(core::ParseFloat("-1e-46"_sv)), 0x80000000u);
    EXPECT_EQ(BitsOf(core::ParseFloat("8e-46"_sv)), 1u);
    EXPECT_EQ(core::ParseFloat("  0.1 "_sv), 0.1f);
    EXPECT_EQ(core::ParseFloat("0x1.fffffep127"_sv), std::numeric_limits<float>::max());
}

TEST(NumberTextParse, BoolAcceptsTrueAndFalseInAnyAsciiCase)
{
    for (const char* text : {"true", "TRUE", "True", "tRuE"})
        EXPECT_TRUE(core::ParseBool(core::StringView(text))) << text;
    for (const char* text : {"false", "FALSE", "fAlSe"})
        EXPECT_FALSE(core::ParseBool(core::StringView(text))) << text;
    // The whole text must match: unlike in number parsing, leading blanks are not skipped and
    // trailing characters are not ignored.
    for (const char* text : {"", "yes", "1", " true", "true ", "truee", "tru", "\xC3\xBFtrue"})
        EXPECT_THROW(core::ParseBool(core::StringView(text)), core::InvalidArgument) << text;
}

// ---- hexadecimal bytes ---------------------------------------------------------------------------

TEST(NumberTextHex, PairsOfDigitsInEitherCase)
{
    EXPECT_EQ(core::HexToBytes("00ff10"_sv), (core::Array<uint8_t>{0x00, 0xFF, 0x10}));
    EXPECT_EQ(core::HexToBytes("0A0b"_sv), (core::Array<uint8_t>{0x0A, 0x0B}));
    EXPECT_EQ(core::HexToBytes("0123456789abcdefABCDEF"_sv),
              (core::Array<uint8_t>{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF}));
    EXPECT_TRUE(core::HexToBytes(""_sv).IsEmpty());
    // "abc" fails for its odd length, while "0x" and " 0" have an even one and fail on a character
    // that is not a digit: neither a prefix nor a blank is skipped.
    for (const char* bad : {"abc", "zz", "0g", " 0", "0x", "\xC3\xA9\xC3\xA9", "0\xC3\xA9"})
        EXPECT_THROW(core::HexToBytes(core::StringView(bad)), core::InvalidArgument) << bad;
}

TEST(NumberTextHex, TryAppendsAndKeepsWhatCameBeforeAFault)
{
    core::Array<uint8_t> bytes{7};
    EXPECT_TRUE(core::TryHexToBytes("0102"_sv, bytes));
    EXPECT_EQ(bytes, (core::Array<uint8_t>{7, 1, 2}));
    // The pair 03 is appended before zz stops the parse, and 04 is never reached. A caller that
    // needs all or nothing must cut the array back to its old count after a false result.
    EXPECT_FALSE(core::TryHexToBytes("03zz04"_sv, bytes));
    EXPECT_EQ(bytes, (core::Array<uint8_t>{7, 1, 2, 3}));
    EXPECT_FALSE(core::TryHexToBytes("123"_sv, bytes));
    EXPECT_EQ(bytes.Count(), 4u) << "odd length is refused before anything is read";
    // Empty text is a success that adds nothing, not a fault.
    EXPECT_TRUE(core::TryHexToBytes(""_sv, bytes));
    EXPECT_EQ(bytes.Count(), 4u);
}

// ---- small helpers -------------------------------------------------------------------------------

TEST(NumberTextEscape, LineBreaksAndBackslashesOnly)
{
    struct Case
    {
        core::StringView text;
        core::StringView expected;
    };
    // A byte that is not valid UTF-8, such as 0xFF, comes out as the replacement character EF BF
    // BD, while valid sequences, that character included, pass unchanged. The literal is split
    // before "b" because a hexadecimal escape would otherwise take the b as another digit.
    const Case cases[] = {
        {"a\\b"_sv, "a\\\\b"_sv},
        {"\n"_sv, "\\n"_sv},
        {"x\r\ny"_sv, "x\\r\\ny"_sv},
        {"say \"hi\""_sv, "say \"hi\""_sv},
        {"\xC3\xB1\xEF\xBF\xBD"_sv, "\xC3\xB1\xEF\xBF\xBD"_sv},
        {"a\xFF" "b"_sv, "a\xEF\xBF\xBD" "b"_sv},
        {""_sv, ""_sv},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(core::BackslashEscape(c.text).View().Equals(c.expected))
            << std::string(c.text.Begin(), c.text.Length());
}

TEST(NumberTextBits, PopulationCounts)
{
    EXPECT_EQ(core::Math::PopCount32(0), 0u);
    EXPECT_EQ(core::Math::PopCount32(0xFFFFFFFFu), 32u);
    EXPECT_EQ(core::Math::PopCount32(0x80000001u), 2u);
    EXPECT_EQ(core::Math::PopCount64(0), 0u);
    EXPECT_EQ(core::Math::PopCount64(~uint64_t{0}), 64u);
    // Bits 63, 32 and 0 are set, so both 32-bit halves contribute; counting the low half alone
    // would give 1.
    EXPECT_EQ(core::Math::PopCount64(0x8000000100000001u), 3u);
}
}
