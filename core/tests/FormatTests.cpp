#include "core/Exception.h"
#include "core/Format.h"
#include "core/WideString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace format_tests
{
using core::String;
using core::StringView;
using core::WideString;
using core::detail::FormatSpec;
using namespace core::literals;

namespace
{
    std::string Text(const String& s)
    {
        return std::string(s.Data(), s.Length());
    }

    std::wstring Text(const WideString& s)
    {
        return std::wstring(s.Data(), s.Length());
    }

    template <typename... Args>
    std::string F(const char* pattern, const Args&... args)
    {
        return Text(core::FormatToString(StringView(pattern), args...));
    }

    template <typename... Args>
    std::wstring W(core::WidePattern pattern, const Args&... args)
    {
        WideString out;
        core::FormatWide(out, pattern, args...);
        return Text(out);
    }

    // A type of the program's own, written through its own specialization.
    struct Version
    {
        uint32_t major;
        uint32_t minor;
    };
}
}

template <>
void core::detail::FormatArgument<format_tests::Version>(core::String& out, const FormatSpec& spec, const format_tests::Version& value)
{
    const String text = core::FormatToString("{0}.{1}", value.major, value.minor);
    core::detail::FormatArgument<StringView>(out, spec, text.View());
}

namespace format_tests
{
// ---- literal text and braces ---------------------------------------------------------------------

TEST(FormatPattern, LiteralTextAndDoubledBraces)
{
    EXPECT_EQ(F(""), "");
    EXPECT_EQ(F("plain text \xC3\xB1 \xF0\x9F\x98\x80"), "plain text \xC3\xB1 \xF0\x9F\x98\x80");
    EXPECT_EQ(F("{{"), "{");
    EXPECT_EQ(F("}}"), "}");
    EXPECT_EQ(F("{{0}}", 5), "{0}") << "a doubled brace never opens a placeholder";
    EXPECT_EQ(F("a{{{0}}}b", 5), "a{5}b");
    EXPECT_EQ(F("{0}{1}{0}", "x", "y"), "xyx");
}

TEST(FormatPattern, MalformedUtf8InLiteralTextBecomesReplacementCharacters)
{
    EXPECT_EQ(F("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(F("\xC0\x80!"), "\xEF\xBF\xBD!") << "an overlong pair reads as one U+FFFD";
    EXPECT_EQ(F("\xE2\x28"), "\xEF\xBF\xBD(");
    EXPECT_EQ(F("x\xE2\x82"), "x\xEF\xBF\xBD") << "a sequence cut by the end of the pattern";
    EXPECT_EQ(F("\xED\xA0\x80"), "\xED\xA0\x80") << "surrogate code points pass unchanged";
    EXPECT_EQ(F("\xEF\xBF\xBD"), "\xEF\xBF\xBD");
}

TEST(FormatPattern, MalformedPatternsRaise)
{
    const char* bad[] = {"{}",    "}",      "a}b",    "{",      "abc{",   "{0",     "{0d}",  "{0w}",  "{0w@}",
                         "{0.}",  "{0.@}",  "{0p",    "{0 }",   "{x}",    "{0w4",   "{-",    "{0}}",  "{00w}",
                         "{0ww}", "{0w@x}", "{0.x}",  "{0p}",   "{0\xC3\xB1}", "{\xC3\xB1}", "{0w@1", "{+}"};
    for (const char* pattern : bad)
    {
        EXPECT_THROW(F(pattern, 1, 2), core::InvalidFormatString) << pattern;
        EXPECT_THROW(F(pattern), core::InvalidFormatString) << pattern;
    }
}

TEST(FormatPattern, FailureKeepsWhatWasAppended)
{
    String out("pre:");
    EXPECT_THROW(core::Format(out, "ab{0}cd{", 1), core::InvalidFormatString);
    EXPECT_EQ(Text(out), "pre:ab1cd");
    String more("x");
    core::Format(more, "{0}", 2);
    EXPECT_EQ(Text(more), "x2") << "text already in the output stays in front";
}

TEST(FormatPattern, FormatToStringReservesTwiceThePattern)
{
    const String s = core::FormatToString("{0} and some more text", 1);
    EXPECT_EQ(Text(s), "1 and some more text");
    EXPECT_EQ(s.Capacity(), 2 * 22 + 1u);
    EXPECT_EQ(Text(core::FormatToNewString("{0}{1}", 'a', "b")), "97b");
}

// ---- selecting arguments -------------------------------------------------------------------------

TEST(FormatSelection, IndexesPastTheEndSelectTheLastArgument)
{
    EXPECT_EQ(F("{0}|{1}|{2}|{5}", "a", 7u), "a|7|7|7");
    EXPECT_EQ(F("{7}", "first", "second", "third"), "third");
    EXPECT_EQ(F("{12}", 1), "1");
    EXPECT_EQ(F("[{0}{0w5}{3xw8}]"), "[]") << "with no arguments an indexed placeholder writes nothing";
}

TEST(FormatSelection, ArgumentAtWalksTheList)
{
    const String host("example.org");
    const uint16_t port = 443;
    for (uint32_t index = 0; index < 5; ++index)
    {
        String out;
        core::detail::FormatArgumentAt(out, FormatSpec(), index, host, port, "broken pipe");
        EXPECT_EQ(Text(out), index == 0 ? "example.org" : index == 1 ? "443" : "broken pipe") << index;
    }
}

TEST(FormatSelection, PlaceholderWithoutIndexWritesOnlyPadding)
{
    EXPECT_EQ(F("<{-w3}>"), "<   >");
    EXPECT_EQ(F("<{-p*w3}>", 1), "<***>");
    EXPECT_EQ(F("<{-}>", 1), "<>");
    EXPECT_EQ(F("<{-x+.2}>", 1), "<>") << "kind, sign and precision are ignored";
    EXPECT_EQ(F("<{-w@0}>", 4), "<    >");
}

// ---- letters -------------------------------------------------------------------------------------

TEST(FormatLetters, LaterLettersWinAndPadIsTakenLiterally)
{
    EXPECT_EQ(F("{0p0w4}", 7), "0007");
    EXPECT_EQ(F("{0w4p0}", 7), "0007");
    EXPECT_EQ(F("{0xX}", 255u), "000000FF");
    EXPECT_EQ(F("{0Xx}", 255u), "000000ff");
    EXPECT_EQ(F("{0w9w3}", 7), "  7");
    EXPECT_EQ(F("{0p}w3}", 5), "}}5") << "a closing brace as the pad";
    EXPECT_EQ(F("{0p{w3}", 5), "{{5");
    EXPECT_EQ(F("{0p7w3}", 5), "775") << "a digit as the pad";
    EXPECT_EQ(F("{0p\xC3\xB1w4}", 7), "\xC3\xB1\xC3\xB1\xC3\xB1" "7");
    EXPECT_EQ(F("{0p\xF0\x9F\x98\x80w2}", 7), "\xF0\x9F\x98\x80" "7");
}

TEST(FormatLetters, WidthAndPrecisionFromArguments)
{
    EXPECT_EQ(F("  {0w@1}  ", "ab", 5), "  ab     ");
    EXPECT_EQ(F("{0w@1}|", "ab", int32_t{12}), "ab          |");
    EXPECT_EQ(F("{0w@1}|", "ab", uint8_t{3}), "ab |");
    EXPECT_EQ(F("{0w@1}|", "ab", 3.9f), "ab |") << "a float is truncated toward zero";
    EXPECT_EQ(F("{0w@1}|", "ab", uint64_t{0x100000003}), "ab |") << "64-bit values are cut to 32 bits";
    EXPECT_EQ(F("{0.@1}", 3.14159, 2), "3.14");
    EXPECT_EQ(F("{0.@1}", 3.14159, 0.0), "3");
    EXPECT_EQ(F("{0w@10}|", "ab", 1, 2, 3, 4, 5, 6, 7, 8, 9, 4), "ab  |");

    EXPECT_THROW(F("{0w@1}", "ab", "cd"), core::InvalidArgument) << "a string holds no width";
    EXPECT_THROW(F("{0w@1}", "ab", true), core::InvalidArgument) << "nor does a bool";
    EXPECT_THROW(F("{0w@1}", "ab", static_cast<const void*>(nullptr)), core::InvalidArgument);
    EXPECT_THROW(F("{0w@1}", "ab"), core::InvalidArgument) << "the argument number is checked";
    EXPECT_THROW(F("{-w@0}"), core::InvalidArgument);
    EXPECT_THROW(F("{0w@1}", "ab", -1), core::InvalidArgument);
    EXPECT_THROW(F("{0w@1}", "ab", int64_t{-1}), core::InvalidArgument);
    EXPECT_THROW(F("{0.@1}", 1.5, 0xFFFFFFFFu), core::InvalidArgument);
}

// ---- integers ------------------------------------------------------------------------------------

TEST(FormatIntegers, DecimalSignsAndPadding)
{
    EXPECT_EQ(F("{0+}", 0), "+0");
    EXPECT_EQ(F("{0}", -1), "-1");
    EXPECT_EQ(F("{0+}", -1), "-1");
    EXPECT_EQ(F("{0+}", 5u), "5") << "the sign letter only concerns signed kinds";
    EXPECT_EQ(F("{0}", std::numeric_limits<int32_t>::min()), "-2147483648");
    EXPECT_EQ(F("{0}", std::numeric_limits<int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(F("{0+}", std::numeric_limits<int64_t>::max()), "+9223372036854775807");
    EXPECT_EQ(F("{0}", std::numeric_limits<uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(F("{0} {1} {2}", uint8_t{255}, uint16_t{65535}, 4294967295u), "255 65535 4294967295");
    EXPECT_EQ(F("{0p0w5}", -42), "00-42") << "padding goes before the sign";
    EXPECT_EQ(F("{0w5}", 42), "   42");
    EXPECT_EQ(F("{0+w5}", 42), "  +42");
    EXPECT_EQ(F("{0w1}", 12345), "12345") << "never cut";
    EXPECT_EQ(F("{0p0w2}:{1p0w2}", 7u, 30u), "07:30");
    EXPECT_EQ(F("{0.3}", 5), "5") << "precision is ignored";
    EXPECT_EQ(F("{0w70}", 1).size(), 70u);
    EXPECT_EQ(F("{0p\xC3\xB1w3}", 1), "\xC3\xB1\xC3\xB1" "1");
}

TEST(FormatIntegers, Hexadecimal)
{
    EXPECT_EQ(F("{0x}", 255u), "000000ff");
    EXPECT_EQ(F("{0Xw2}", 255u), "FF");
    EXPECT_EQ(F("{0x}", uint16_t{0xAB}), "00ab");
    EXPECT_EQ(F("{0x}", uint8_t{10}), "0a");
    EXPECT_EQ(F("{0X}", uint64_t{1}), "0000000000000001");
    EXPECT_EQ(F("{0x}", ~uint64_t{0}), "ffffffffffffffff");
    EXPECT_EQ(F("{0xw0}", 0u), "0");
    EXPECT_EQ(F("{0xw1}", 0x1234u), "1234") << "more digits than the width are all written";
    EXPECT_EQ(F("{0xp w4}", 0xAu), "   a");
    EXPECT_EQ(F("{0x+}", 1u), "00000001");
    EXPECT_EQ(F("%{0Xw2}", uint8_t{0x2F}), "%2F");
    EXPECT_EQ(F("\\u00{0xw2}", 0x1Fu), "\\u001f");
    EXPECT_EQ(F("{0} ({1xw8})", "E_FAIL", 0x80004005u), "E_FAIL (80004005)");
}

TEST(FormatIntegers, CodePoints)
{
    EXPECT_EQ(F("Unexpected character '{0c}'", 0x41), "Unexpected character 'A'");
    EXPECT_EQ(F("{0c}", 0x1F600u), "\xF0\x9F\x98\x80");
    EXPECT_EQ(F("{0cw5p*}", 0x41), "A") << "width and pad are ignored";
    EXPECT_EQ(F("{0c}", uint16_t{0xF1}), "\xC3\xB1");
    EXPECT_EQ(F("{0c}", int64_t{0x100000041}), "A") << "the low 32 bits";
    EXPECT_THROW(F("{0c}", -1), core::InvalidArgument);
    EXPECT_THROW(F("{0c}", 0x110000u), core::InvalidArgument);
}

TEST(FormatIntegersDeathTest, HexadecimalOnASignedArgumentEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(F("{0x}", -1), "");
}

// ---- floating point ------------------------------------------------------------------------------

TEST(FormatFloating, FloatForms)
{
    EXPECT_EQ(F("{0}", 0.1f), "0.1");
    EXPECT_EQ(F("{0}", 1e10f), "1e10");
    EXPECT_EQ(F("{0}", -0.0f), "-0");
    EXPECT_EQ(F("{0}", 16777216.0f), "16777216");
    EXPECT_EQ(F("{0+}", 0.1f), "+0.100000");
    EXPECT_EQ(F("{0+}", -2.0f), "-2.000000");
    EXPECT_EQ(F("{0.0}", 2.5f), "2") << "an exact half rounds to even";
    EXPECT_EQ(F("{0.0}", 3.5f), "4");
    EXPECT_EQ(F("{0.3}", 1.0f / 3.0f), "0.333");
    EXPECT_EQ(F("{0.9}", 0.1f), "0.100000001") << "the float's exact value, widened";
    EXPECT_EQ(F("{0+.2}", 1.5f), "+1.50");
    EXPECT_EQ(F("{0w12p0x}", 1.5f), "1.5") << "width, pad and kind are ignored";
    EXPECT_EQ(F("{0}", std::numeric_limits<float>::quiet_NaN()), "NaN");
    EXPECT_EQ(F("{0.2}", -std::numeric_limits<float>::infinity()), "-inf");
    EXPECT_EQ(F("{0+}", std::numeric_limits<float>::infinity()), "+inf");
}

TEST(FormatFloating, DoubleIsFixedNotation)
{
    EXPECT_EQ(F("{0}", 1.5), "1.500000");
    EXPECT_EQ(F("{0+}", 1.0), "1.000000") << "the sign letter has no effect on doubles";
    EXPECT_EQ(F("{0}", 1e-7), "0.000000");
    EXPECT_EQ(F("{0}", -1e-7), "-0.000000");
    EXPECT_EQ(F("{0.0}", 0.5), "0");
    EXPECT_EQ(F("{0.0}", 1.5), "2");
    EXPECT_EQ(F("{0.2}", 0.125), "0.12");
    EXPECT_EQ(F("{0.2}", 0.375), "0.38");
    EXPECT_EQ(F("{0.1}", -0.0), "-0.0");
    EXPECT_EQ(F("{0.17}", 0.1), "0.10000000000000001");
    EXPECT_EQ(F("{0.6}", 123456789.0), "123456789.000000");
    EXPECT_EQ(F("{0}{1.0}", "-", 12.7), "-13");
    EXPECT_EQ(F("{0w20p*}", 2.0), "2.000000");
    EXPECT_EQ(F("{0}", std::nan("")), "nan");
    EXPECT_EQ(F("{0}", -HUGE_VAL), "-inf");

    const std::string huge = F("{0.6}", 1e300);
    EXPECT_EQ(huge.size(), 301u + 7u) << "the whole number, however long";
    EXPECT_EQ(huge.substr(0, 17), "10000000000000000");
    EXPECT_EQ(F("{0.0}", std::numeric_limits<double>::max()).size(), 309u);
}

TEST(FormatFloating, PrecisionBeyondTheExactDigits)
{
    // The smallest subnormal has 1074 decimals, ending in 5; further decimals
    // are zeros.
    const std::string text = F("{0.1100}", 4.9406564584124654e-324);
    ASSERT_EQ(text.size(), 2u + 1100u);
    EXPECT_EQ(text.substr(0, 8), "0.000000");
    EXPECT_EQ(text.substr(2 + 1073, 1), "5");
    EXPECT_EQ(text.substr(2 + 1074), std::string(26, '0'));
    EXPECT_EQ(F("{0.1080}", 0.5), "0.5" + std::string(1079, '0'));
}

// ---- other kinds ---------------------------------------------------------------------------------

TEST(FormatKinds, BooleansAndPointers)
{
    EXPECT_EQ(F("{0} {1}", true, false), "true false");
    EXPECT_EQ(F("{0xw9+p*.2}", true), "true");
    EXPECT_EQ(F("{0}", reinterpret_cast<const void*>(uintptr_t{0x1234})), "0x0000000000001234");
    EXPECT_EQ(F("{0Xw2}", reinterpret_cast<int*>(uintptr_t{0xABCDEF})), "0x0000000000abcdef");
    EXPECT_EQ(F("{0}", nullptr), "0x0000000000000000");
}

TEST(FormatKinds, StringsArePaddedAfterInCodePoints)
{
    const String owned("abc");
    const StringView view = "abc"_sv;
    const char* cstr = "abc";
    EXPECT_EQ(F("{0w5}|{1w5}|{2w5}|{3w5}|", owned, view, cstr, "abc"), "abc  |abc  |abc  |abc  |");
    EXPECT_EQ(F("{0w4}|", "\xC3\xB1\xC3\xA9"), "\xC3\xB1\xC3\xA9  |") << "two characters of two bytes each";
    EXPECT_EQ(F("{0w3}|", "\xFF\xFF"), "\xFF\xFF |") << "each malformed byte counts once";
    EXPECT_EQ(F("{0w2}|", "longer"), "longer|");
    EXPECT_EQ(F("{0.2x+}", "text"), "text") << "never cut, letters ignored";
    EXPECT_EQ(F("{0p-w6}", "ab"), "ab----");
    EXPECT_EQ(F("[{0}]", String()), "[]");
    char buffer[] = "mutable";
    EXPECT_EQ(F("{0}", buffer), "mutable");
}

TEST(FormatKinds, StringPadAboveTheCodeSpaceRaisesAfterTheText)
{
    String out;
    FormatSpec spec;
    spec.width.Assign(4u);
    spec.pad.Assign(0x110000u);
    EXPECT_THROW(core::detail::FormatArgument<StringView>(out, spec, "ab"_sv), core::InvalidArgument);
    EXPECT_EQ(Text(out), "ab");
    out.Clear();
    EXPECT_THROW(core::detail::FormatArgument<uint32_t>(out, spec, 7u), core::InvalidArgument);
    EXPECT_EQ(Text(out), "") << "numbers are padded first";
}

TEST(FormatKinds, WideStringInUtf8Output)
{
    const WideString wide(L"a\xD83D\xDE00");
    EXPECT_EQ(F("{0w4}|", wide), "a\xF0\x9F\x98\x80  |") << "a surrogate pair counts once";
}

TEST(FormatKinds, OwnTypesThroughTheirSpecialization)
{
    EXPECT_EQ(F("v{0} [{1w6}]", Version{1, 2}, Version{10, 0}), "v1.2 [10.0  ]");
}

TEST(FormatKinds, SpecificationResetAndAssign)
{
    FormatSpec a;
    a.kind = FormatSpec::UpperHex;
    a.sign = true;
    a.pad.Assign(uint32_t{'0'});
    a.width.Assign(8u);
    a.precision.Assign(2u);
    FormatSpec b;
    b.Assign(static_cast<FormatSpec&&>(a));
    EXPECT_EQ(b.kind, FormatSpec::UpperHex);
    EXPECT_TRUE(b.sign);
    EXPECT_EQ(b.width.Value(), 8u);
    EXPECT_EQ(b.pad.Value(), uint32_t{'0'});
    EXPECT_TRUE(a.pad.IsEmpty() && a.width.IsEmpty() && a.precision.IsEmpty());
    b.Reset();
    EXPECT_TRUE(b.pad.IsEmpty() && b.width.IsEmpty() && b.precision.IsEmpty());
    EXPECT_EQ(b.kind, FormatSpec::UpperHex) << "kind and sign are the caller's to clear";
}

// ---- UTF-16 --------------------------------------------------------------------------------------

TEST(FormatWide, LongPathPatternAndArgumentKinds)
{
    const String path("C:\\dir\\file.txt");
    EXPECT_EQ(W(L"\\\\?\\{0}", path), L"\\\\?\\C:\\dir\\file.txt");
    WideString out(L">");
    core::FormatToWideString(out, L"\\\\?\\{0}", path);
    EXPECT_EQ(Text(out), L">\\\\?\\C:\\dir\\file.txt");

    EXPECT_EQ(W(L"{0}({1}): ", "file.cpp", 42u), L"file.cpp(42): ");
    EXPECT_EQ(W(L"{0}{1}: {2}\n", WideString(L"a"), "WARNING", String("text \xC3\xB1")), L"a" L"WARNING: text \x00F1\n");
    EXPECT_EQ(W(L"{0xw8}|{0X}|{0w4}|{0c}", 255u), L"000000ff|000000FF| 255|\x00FF");
    EXPECT_EQ(W(L"{0c}", 0x1F600u), L"\xD83D\xDE00");
    EXPECT_EQ(W(L"{0w4}|{1w4}|{2w3}|", "\xC3\xB1", String("ab"), WideString(L"\xD83D\xDE00")),
              L"\x00F1   |ab  |\xD83D\xDE00  |");
    EXPECT_EQ(W(L"{{{0}}}", "x"), L"{x}");
    EXPECT_EQ(W(L"[{0}]"), L"[]");
}

TEST(FormatWide, SurrogatesInThePattern)
{
    EXPECT_EQ(W(L"a\xD83D\xDE00z"), L"a\xD83D\xDE00z") << "a pair passes unchanged";
    EXPECT_EQ(W(L"a\xDBFF\xDFFF"), L"a\xDBFF\xDFFF");
    EXPECT_EQ(W(L"a\xDE00" L"b"), L"a\xFFFD" L"b");
    EXPECT_EQ(W(L"a\xD83D" L"b"), L"a\xFFFD" L"b");
    EXPECT_EQ(W(L"a\xD83D"), L"a\xFFFD");
    EXPECT_EQ(W(L"{0p\xD83D\xDE00w3}", "x"), L"x\xD83D\xDE00\xD83D\xDE00") << "an astral pad as a pair";
    EXPECT_EQ(W(L"{-p\xDE00w2}"), L"\xFFFD\xFFFD") << "a lone surrogate pad reads as U+FFFD";
}

TEST(FormatWide, ErrorsAndNewStrings)
{
    EXPECT_THROW(W(L"{0", 1u), core::InvalidFormatString);
    EXPECT_THROW(W(L"}", 1u), core::InvalidFormatString);
    EXPECT_THROW(W(L"{0d}", 1u), core::InvalidFormatString);
    EXPECT_THROW(W(L"{0w@1}", "a", "b"), core::InvalidArgument);
    try
    {
        W(L"{0c}", 0x110000u);
        ADD_FAILURE() << "no exception";
    }
    catch (const core::InvalidArgument&)
    {
        ADD_FAILURE() << "UTF-16 output raises the plain exception";
    }
    catch (const core::Exception& e)
    {
        EXPECT_STREQ(e.Kind(), "Exception");
    }

    const WideString made = core::FormatToNewWideString(L"{0} and {1} more", "one", 2u);
    EXPECT_EQ(Text(made), L"one and 2 more");
    EXPECT_EQ(made.Capacity(), 2 * 16 + 1u);
}

TEST(FormatKinds, OutputAsItsOwnArgument)
{
    String s("ab");
    core::Format(s, "-{0}", s);
    EXPECT_EQ(Text(s), "ab-ab-") << "the argument is read after the text before it was appended";
    String t("0123456789");
    const StringView part(t.Data() + 2, t.Data() + 5);
    core::Format(t, "<{0}>", part);
    EXPECT_EQ(Text(t), "0123456789<234>");
}
}
