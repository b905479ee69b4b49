#include "core/Clipboard.h"
#include "core/WideString.h"

#include "core/Exception.h"
#include "core/String.h"

#include <gtest/gtest.h>

#include "core/Windows.h"
#include "core/tests/ClipboardHold.h"

#include <cstring>
#include <string>
#include <vector>

namespace wide_string_tests
{
namespace
{
    using core::WideString;
    using Units = std::vector<uint16_t>;
    using Bytes = std::vector<uint8_t>;

    Units UnitsOf(const WideString& text)
    {
        return Units(text.begin(), text.end());
    }

    Bytes BytesOf(const core::TString<core::UTF8>& text)
    {
        return Bytes(reinterpret_cast<const uint8_t*>(text.Data()),
                     reinterpret_cast<const uint8_t*>(text.Data()) + text.Length());
    }

    core::TStringView<core::UTF8> ViewOf(const Bytes& bytes)
    {
        auto begin = reinterpret_cast<const char*>(bytes.data());
        return core::TStringView<core::UTF8>(begin, begin + bytes.size());
    }

    std::wstring WideOf(const Units& units)
    {
        return std::wstring(units.begin(), units.end());
    }

    // The conversion as the rules state it, one code point at a time through
    // the shared decoder; the fast converters must agree with it everywhere.
    Units ReferenceToUtf16(const Bytes& bytes)
    {
        Units out;
        auto p = reinterpret_cast<const char*>(bytes.data());
        const char* end = p + bytes.size();
        while (p < end)
        {
            const uint32_t cp = core::Utf8::NextBounded(p, end);
            if (cp < 0x10000)
            {
                out.push_back(static_cast<uint16_t>(cp));
            }
            else
            {
                out.push_back(static_cast<uint16_t>(0xD800 | ((cp - 0x10000) >> 10)));
                out.push_back(static_cast<uint16_t>(0xDC00 | (cp & 0x3FF)));
            }
        }
        return out;
    }

    Bytes ReferenceToUtf8(const Units& units)
    {
        Bytes out;
        for (size_t i = 0; i < units.size(); ++i)
        {
            uint32_t cp = units[i];
            if (cp >= 0xD800 && cp <= 0xDFFF)
            {
                if (cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
                {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
                    ++i;
                }
                else
                {
                    cp = 0xFFFD;
                }
            }
            char buffer[4];
            const uint32_t n = core::Utf8::Encode(cp, buffer);
            out.insert(out.end(), buffer, buffer + n);
        }
        return out;
    }

    // A small fixed-seed generator, so that failures repeat.
    struct Generator
    {
        uint64_t state;
        uint32_t Next()
        {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<uint32_t>(state >> 33);
        }
        uint32_t Below(uint32_t n) { return Next() % n; }
    };

    // Bytes that look like UTF-8 but break its rules often: runs of ASCII
    // long enough for the block paths, leads, continuations, cut sequences.
    Bytes RandomUtf8ish(Generator& g, size_t length)
    {
        static const uint8_t interesting[] = {0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE2, 0xED, 0xEF,
                                              0xF0, 0xF4, 0xF5, 0xF7, 0xF8, 0xFF, 0xA0, 0x90, 0x8F};
        Bytes bytes;
        while (bytes.size() < length)
        {
            switch (g.Below(5))
            {
            case 0:
            {
                const uint32_t run = g.Below(40);
                for (uint32_t i = 0; i < run; ++i)
                    bytes.push_back(static_cast<uint8_t>(0x20 + g.Below(0x5F)));
                break;
            }
            case 1:
                bytes.push_back(interesting[g.Below(sizeof interesting)]);
                break;
            case 2:
                bytes.push_back(static_cast<uint8_t>(0x80 | g.Below(0x40)));
                break;
            default:
            {
                // A well-formed code point of any length.
                static const uint32_t limits[] = {0x80, 0x800, 0x10000, 0x110000};
                const uint32_t cp = g.Below(limits[g.Below(4)]);
                char buffer[4];
                const uint32_t n = core::Utf8::Encode(cp, buffer);
                bytes.insert(bytes.end(), buffer, buffer + n);
                break;
            }
            }
        }
        return bytes;
    }

    Units RandomUnits(Generator& g, size_t length)
    {
        Units units;
        while (units.size() < length)
        {
            switch (g.Below(6))
            {
            case 0:
            {
                const uint32_t run = g.Below(30);
                for (uint32_t i = 0; i < run; ++i)
                    units.push_back(static_cast<uint16_t>(0x20 + g.Below(0x5F)));
                break;
            }
            case 1:
                units.push_back(static_cast<uint16_t>(0xD800 + g.Below(0x800)));
                break;
            case 2:
                units.push_back(static_cast<uint16_t>(0xD800 + g.Below(0x400)));
                units.push_back(static_cast<uint16_t>(0xDC00 + g.Below(0x400)));
                break;
            default:
                units.push_back(static_cast<uint16_t>(g.Next()));
                break;
            }
        }
        return units;
    }
}

TEST(WideStringTests, Utf8ToUtf16FollowsTheDecoderRules)
{
    struct Case
    {
        const char* what;
        Bytes input;
        Units expected;
    };
    const Case cases[] = {
        {"empty", {}, {}},
        {"ASCII", {'A', 'b'}, {'A', 'b'}},
        {"U+1F600 becomes a pair", {0xF0, 0x9F, 0x98, 0x80}, {0xD83D, 0xDE00}},
        {"U+10000", {0xF0, 0x90, 0x80, 0x80}, {0xD800, 0xDC00}},
        {"U+10FFFF", {0xF4, 0x8F, 0xBF, 0xBF}, {0xDBFF, 0xDFFF}},
        {"two and three bytes", {0xC3, 0xA9, 0xE2, 0x82, 0xAC}, {0x00E9, 0x20AC}},
        {"encoded surrogate passes as one unit", {0xED, 0xA0, 0x80}, {0xD800}},
        {"overlong is one replacement", {0xC0, 0x80, 'x'}, {0xFFFD, 'x'}},
        {"broken sequence keeps the next byte", {0xE2, 0x28, 0xA1}, {0xFFFD, '(', 0xFFFD}},
        {"above U+10FFFF is one replacement", {0xF4, 0x90, 0x80, 0x80}, {0xFFFD}},
        {"sequence cut by the end", {'a', 0xF0, 0x9F, 0x98}, {'a', 0xFFFD}},
        {"lead byte last", {'a', 0xE2}, {'a', 0xFFFD}},
        {"stray continuation and bad leads", {0x80, 0xF8, 0xFF}, {0xFFFD, 0xFFFD, 0xFFFD}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const WideString wide = core::Utf8ToWide(ViewOf(c.input));
        EXPECT_EQ(UnitsOf(wide), c.expected);
        EXPECT_EQ(wide.Data()[wide.Length()], 0);
        EXPECT_EQ(core::Utf8::Utf16Length(ViewOf(c.input).Begin(), ViewOf(c.input).End()), c.expected.size());
        EXPECT_EQ(UnitsOf(core::Utf8ToUtf16(ViewOf(c.input))), c.expected);
    }
}

TEST(WideStringTests, Utf8ToUtf16AgreesWithTheDecoderOnMalformedText)
{
    Generator g{12345};
    for (int round = 0; round < 3000; ++round)
    {
        const Bytes input = RandomUtf8ish(g, g.Below(round % 10 == 0 ? 400 : 90));
        const Units expected = ReferenceToUtf16(input);
        const WideString wide = core::Utf8ToWide(ViewOf(input));
        ASSERT_EQ(UnitsOf(wide), expected) << "round " << round;
        ASSERT_EQ(wide.Data()[wide.Length()], 0);
        ASSERT_EQ(core::Utf8::Utf16Length(ViewOf(input).Begin(), ViewOf(input).End()), expected.size());
    }
}

// Every short sequence of the bytes where the rules change, placed so that it
// straddles the 16-byte blocks of the fast paths in every way.
TEST(WideStringTests, Utf8ToUtf16AgreesWithTheDecoderOnEveryShortSequence)
{
    static const uint8_t edges[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2,
                                    0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF3, 0xF4, 0xF5, 0xF8};
    constexpr size_t n = sizeof edges;
    for (size_t offset : {0, 12, 13, 14, 15, 16})
    {
        Bytes input(offset, 'a');
        for (size_t a = 0; a < n; ++a)
            for (size_t b = 0; b <= n; ++b)
                for (size_t c = 0; c <= n; ++c)
                    for (size_t d = 0; d <= n; ++d)
                    {
                        input.resize(offset);
                        input.push_back(edges[a]);
                        for (size_t k : {b, c, d})
                            if (k < n)
                                input.push_back(edges[k]);
                        const Units expected = ReferenceToUtf16(input);
                        const WideString wide = core::Utf8ToWide(ViewOf(input));
                        ASSERT_EQ(UnitsOf(wide), expected)
                            << "offset " << offset << " bytes " << a << ' ' << b << ' ' << c << ' ' << d;
                    }
    }
}

TEST(WideStringTests, Utf16ToUtf8PairsSurrogatesOrReplacesThem)
{
    struct Case
    {
        const char* what;
        Units input;
        Bytes expected;
    };
    const Case cases[] = {
        {"empty", {}, {}},
        {"plane 2 pair", {0xD840, 0xDC00}, {0xF0, 0xA0, 0x80, 0x80}},
        {"emoji pair", {0xD83D, 0xDE00}, {0xF0, 0x9F, 0x98, 0x80}},
        {"lone low surrogate", {0xDC00}, {0xEF, 0xBF, 0xBD}},
        {"high surrogate before a letter", {0xD800, 0x0041}, {0xEF, 0xBF, 0xBD, 'A'}},
        {"high surrogate last", {'a', 0xD800}, {'a', 0xEF, 0xBF, 0xBD}},
        {"two high surrogates then a low one", {0xD800, 0xD801, 0xDC01}, {0xEF, 0xBF, 0xBD, 0xF0, 0x90, 0x90, 0x81}},
        {"boundaries of the lengths",
         {0x7F, 0x80, 0x7FF, 0x800, 0xFFFF},
         {0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF}},
        {"pair split across an ASCII block",
         {'a', 'b', 'c', 'd', 'e', 'f', 'g', 0xD83D, 0xDE00, 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o'},
         {'a', 'b', 'c', 'd', 'e', 'f', 'g', 0xF0, 0x9F, 0x98, 0x80, 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o'}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::wstring wide = WideOf(c.input);
        const auto text = core::Utf16ToUtf8(wide.data(), wide.data() + wide.size());
        EXPECT_EQ(BytesOf(text), c.expected);
        EXPECT_EQ(text.Data()[text.Length()], '\0');
        EXPECT_EQ(core::Utf16::Utf8Length(wide.data(), wide.data() + wide.size()), c.expected.size());
        const WideString held(wide.data(), wide.size());
        EXPECT_EQ(BytesOf(held.FromUtf16Range()), c.expected);
    }
}

TEST(WideStringTests, Utf16ToUtf8AgreesWithThePairingRuleOnRandomUnits)
{
    Generator g{777};
    for (int round = 0; round < 3000; ++round)
    {
        const Units input = RandomUnits(g, g.Below(60));
        const std::wstring wide = WideOf(input);
        const Bytes expected = ReferenceToUtf8(input);
        const auto text = core::Utf16ToUtf8(wide.data(), wide.data() + wide.size());
        ASSERT_EQ(BytesOf(text), expected) << "round " << round;
        ASSERT_EQ(core::Utf16::Utf8Length(wide.data(), wide.data() + wide.size()), expected.size());
    }
}

TEST(WideStringTests, WellFormedTextRoundTrips)
{
    Generator g{99};
    for (int round = 0; round < 500; ++round)
    {
        core::TString<core::UTF8> text;
        const uint32_t count = g.Below(40);
        for (uint32_t i = 0; i < count; ++i)
        {
            uint32_t cp = g.Below(0x110000);
            if (cp >= 0xD800 && cp <= 0xDFFF)
                cp = 'x';
            text.AppendCodePoint(cp);
        }
        const WideString wide = text.ToWide();
        EXPECT_EQ(wide.CodePointCount(), count);
        EXPECT_TRUE(wide.FromUtf16Range().Equals(text));
    }
}

TEST(WideStringTests, ShortTextStaysInlineAndLongTextGetsAnExactBlock)
{
    const WideString seven = core::Utf8ToWide("1234567");
    EXPECT_TRUE(seven.IsInline());
    EXPECT_EQ(seven.Length(), 7u);
    EXPECT_EQ(seven.Data()[7], 0);

    // One pair and five letters are seven units as well.
    const WideString pairAndFive = core::Utf8ToWide("\xF0\x9F\x98\x80" "abcde");
    EXPECT_TRUE(pairAndFive.IsInline());

    const WideString eight = core::Utf8ToWide("12345678");
    EXPECT_FALSE(eight.IsInline());
    EXPECT_EQ(eight.Capacity(), 9u); // 18 bytes
    EXPECT_EQ(eight.Length(), 8u);

    const auto back = eight.FromUtf16Range();
    EXPECT_TRUE(back.EqualsCString("12345678"));
    EXPECT_EQ(back.Capacity(), 9u);
    EXPECT_TRUE(seven.FromUtf16Range().IsInline());
}

TEST(WideStringTests, EmptyTextConvertsWithoutAllocating)
{
    const WideString wide = core::Utf8ToWide(core::TStringView<core::UTF8>());
    EXPECT_TRUE(wide.IsEmpty());
    EXPECT_TRUE(wide.IsInline());
    EXPECT_EQ(wide.Data()[0], 0);

    const auto text = core::Utf16ToUtf8(static_cast<const wchar_t*>(nullptr), static_cast<const wchar_t*>(nullptr));
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_TRUE(text.IsInline());
    EXPECT_TRUE(core::Utf16ToUtf8(static_cast<const wchar_t*>(nullptr)).IsEmpty());
    EXPECT_TRUE(WideString().FromUtf16Range().IsEmpty());
}

TEST(WideStringTests, ReserveGrowsExactlyAndKeepsTheText)
{
    WideString text;
    text.Reserve(7);
    EXPECT_TRUE(text.IsInline());
    text.Append(L"abc", 3);
    text.Reserve(8);
    EXPECT_EQ(text.Capacity(), 9u);
    EXPECT_EQ(std::wstring(text.Data()), L"abc");
    text.Reserve(5);
    EXPECT_EQ(text.Capacity(), 9u);
    text.Reserve(100);
    EXPECT_EQ(text.Capacity(), 101u);
    EXPECT_EQ(std::wstring(text.Data()), L"abc");

    // A size whose byte count cannot be held fails cleanly.
    EXPECT_THROW(text.Reserve(UINT64_MAX / 2), core::OutOfMemory);
    EXPECT_THROW(text.Reserve(UINT64_MAX), core::OutOfMemory);
    EXPECT_EQ(text.Capacity(), 101u);
    EXPECT_EQ(std::wstring(text.Data()), L"abc");
}

TEST(WideStringTests, AppendUtf8AddsAfterTheUnitsAlreadyThere)
{
    WideString text(L"ab");
    text.AppendUtf8("c\xF0\x9F\x98\x80");
    EXPECT_EQ(UnitsOf(text), (Units{'a', 'b', 'c', 0xD83D, 0xDE00}));
    EXPECT_TRUE(text.IsInline());
    text.AppendUtf8("").AppendUtf8("\xC3\xA9xyz");
    EXPECT_EQ(std::wstring(text.Data()), L"abc\xD83D\xDE00\x00E9xyz");
    EXPECT_EQ(text.Length(), 9u);
    EXPECT_EQ(text.Capacity(), 10u);
}

TEST(WideStringTests, AppendingKeepsTextThatComesFromTheStringItself)
{
    WideString text(L"abcdef");
    text.Append(text);
    EXPECT_EQ(std::wstring(text.Data()), L"abcdefabcdef");
    text.Append(text.Data() + 3, 4);
    EXPECT_EQ(std::wstring(text.Data()), L"abcdefabcdefdefa");
    text.Assign(text.Data() + 10, 3);
    EXPECT_EQ(std::wstring(text.Data()), L"efd");
}

TEST(WideStringTests, CodePointAboveTheUnicodeRangeIsRefused)
{
    WideString text(L"a");
    text.AppendCodePoint(0x10FFFF);
    EXPECT_EQ(UnitsOf(text), (Units{'a', 0xDBFF, 0xDFFF}));
    EXPECT_THROW(text.AppendCodePoint(0x110000), core::InvalidArgument);
    EXPECT_EQ(text.Length(), 3u);
}

TEST(WideStringTests, CodePointCountCountsAPairOnce)
{
    struct Case
    {
        Units units;
        uint64_t count;
    };
    const Case cases[] = {
        {{}, 0},
        {{0xD83D, 0xDE00, 0x0041}, 2},
        {{0xDE00, 0xD83D}, 2},
        {{0xD83D}, 1},
        {{0xD800, 0xD800, 0xDC00}, 2},
    };
    for (const Case& c : cases)
    {
        const std::wstring wide = WideOf(c.units);
        EXPECT_EQ(WideString(wide.data(), wide.size()).CodePointCount(), c.count);
    }
}

TEST(WideStringTests, CopiesAreDeepAndMovesEmptyTheSource)
{
    WideString a(L"a longer text than seven units");
    WideString b(a);
    b[0] = L'A';
    EXPECT_EQ(a[0], L'a');
    EXPECT_FALSE(a == b);

    WideString c(static_cast<WideString&&>(a));
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_TRUE(a.IsInline());
    EXPECT_EQ(a.Data()[0], 0);
    EXPECT_EQ(std::wstring(c.Data()), L"a longer text than seven units");

    WideString d(L"xy");
    d = static_cast<WideString&&>(c);
    EXPECT_TRUE(c.IsEmpty());
    EXPECT_EQ(d.Length(), 30u);
    d = d;
    EXPECT_EQ(d.Length(), 30u);
}

// The clipboard holds no Unicode text: the result is empty, nothing raised.
TEST(WideStringTests, ClipboardWithoutTextGivesTheEmptyString)
{
    core::test::ClipboardHold hold;
    ASSERT_TRUE(hold.Held());
    if (!OpenClipboard(nullptr))
        GTEST_SKIP() << "the clipboard cannot be opened here";
    EmptyClipboard();
    CloseClipboard();
    EXPECT_TRUE(core::ReadClipboardText().IsEmpty());
}

TEST(WideStringTests, ClipboardTextIsReadAsUtf8)
{
    const wchar_t text[] = L"h\x00E9llo \xD83D\xDE00";
    core::test::ClipboardHold hold;
    ASSERT_TRUE(hold.Held());
    if (!OpenClipboard(nullptr))
        GTEST_SKIP() << "the clipboard cannot be opened here";
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof text);
    ASSERT_NE(block, nullptr);
    std::memcpy(GlobalLock(block), text, sizeof text);
    GlobalUnlock(block);
    const bool placed = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    if (!placed)
        GlobalFree(block);
    CloseClipboard();
    ASSERT_TRUE(placed);

    EXPECT_TRUE(core::ReadClipboardText().EqualsCString("h\xC3\xA9llo \xF0\x9F\x98\x80"));

    // Reading again still finds the text: the clipboard was closed after the first read.
    EXPECT_TRUE(core::ReadClipboardText().EqualsCString("h\xC3\xA9llo \xF0\x9F\x98\x80"));
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
}
}
