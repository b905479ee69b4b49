// Code-point helpers of layout text: lenient decoding, ignorables, bidi-control text, grapheme
// clusters and case mapping with the Turkish and Azeri rules.

#include "browser/text/TextSegmentation.h"
#include "browser/text/Utf8Lenient.h"

#include <gtest/gtest.h>

#include <string>

namespace text_segmentation_tests
{
namespace
{
    std::string Std(const core::String& s)
    {
        return std::string(s.View().Begin(), s.View().End());
    }
}

TEST(TextSegmentation, LenientDecodingKeepsBadLeadBytes)
{
    const struct
    {
        const char* bytes;
        uint64_t available;
        uint32_t codePoint;
        uint32_t length;
    } cases[] = {
        {"\xC3\x28", 2, 0xC3, 1}, // a lead byte without its continuation stands for itself
        {"\x28", 1, 0x28, 1},
        {"\xC3\xA9", 2, 0xE9, 2},
        {"\xE2\x82\xAC", 3, 0x20AC, 3},
        {"\xE2\x82\xAC", 2, 0xE2, 1}, // truncated view
        {"\xF0\x9F\x91\x8D", 4, 0x1F44D, 4},
        {"\xC0\x80", 2, 0, 2},           // overlong forms are not checked
        {"\xED\xA0\x80", 3, 0xD800, 3},  // nor surrogates
        {"\x80", 1, 0x80, 1},
    };
    for (const auto& c : cases)
    {
        uint32_t length = 0;
        EXPECT_EQ(browser::text::DecodeUtf8Lenient(c.bytes, c.available, length), c.codePoint) << c.bytes;
        EXPECT_EQ(length, c.length) << c.bytes;
    }
}

TEST(TextSegmentation, StrippingAndBidiControlText)
{
    using namespace browser::text;
    EXPECT_EQ(Std(StripDefaultIgnorables("ab\xC2\xAD" "c\xE2\x80\x8B\xEF\xBB\xBF" "d\xF3\xA0\x80\x81")), "abcd");
    EXPECT_EQ(Std(StripDefaultIgnorables("\xC3\x28")), "\xC3\x28"); // a bad byte is kept as it is
    uint64_t removed = 99;
    EXPECT_EQ(Std(StripControlCharacters("a\x01\t\n\r\x7F" "b\xC2\x85", removed)), "a\t\n\rb");
    EXPECT_EQ(removed, 3u);

    const struct
    {
        const char* text;
        bool only;
    } cases[] = {
        {"", false},
        {"\xE2\x80\x8F", true},
        {"\xD8\x9C\xE2\x80\xAA\xE2\x80\xAE\xE2\x81\xA6\xE2\x81\xA9\xE2\x80\x8E", true},
        {"\xE2\x80\x8F" "a", false},
        {"\xE2\x80\x8B", false}, // ZWSP is ignorable but no bidi control
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsOnlyBidiControls(c.text), c.only) << c.text;
}

TEST(TextSegmentation, DecodeCodePointsReplacesInvalidSequences)
{
    const core::Array<uint32_t> codePoints = browser::text::DecodeCodePoints("a\xC3\xA9\xFF" "b");
    ASSERT_EQ(codePoints.Count(), 4u);
    EXPECT_EQ(codePoints[0], 0x61u);
    EXPECT_EQ(codePoints[1], 0xE9u);
    EXPECT_EQ(codePoints[2], 0xFFFDu);
    EXPECT_EQ(codePoints[3], 0x62u);
}

TEST(TextSegmentation, GraphemeBoundaries)
{
    using browser::text::GraphemeBoundary;
    const struct
    {
        const char* text;
        std::initializer_list<GraphemeBoundary> boundaries;
    } cases[] = {
        {"", {{0, 0}}},
        {"ab", {{0, 0}, {1, 1}, {2, 2}}},
        {"e\xCC\x81" "x", {{0, 0}, {3, 2}, {4, 3}}},            // combining acute joins the e
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", {{0, 0}, {8, 2}}}, // thumbs up with a skin tone
        // man, ZWJ, woman: the joiner binds both sides
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9", {{0, 0}, {11, 3}}},
        {"\xE2\x9D\xA4\xEF\xB8\x8F" "a", {{0, 0}, {6, 2}, {7, 3}}}, // variation selector
        {"\xE0\xB8\x81\xE0\xB8\xB3", {{0, 0}, {6, 2}}},           // Thai sara am
        {"\xCC\x81" "a", {{0, 0}, {2, 1}, {3, 2}}},                 // a leading mark still opens a cluster
        {"\r\n", {{0, 0}, {1, 1}, {2, 2}}},                         // no rule for CR LF
        {"\xC3\x28", {{0, 0}, {1, 1}, {2, 2}}},
    };
    for (const auto& c : cases)
    {
        const core::Array<GraphemeBoundary> got = browser::text::GraphemeBoundaries(c.text);
        const core::Array<GraphemeBoundary> want(c.boundaries.begin(), c.boundaries.size());
        EXPECT_TRUE(got == want) << c.text;
    }
}

TEST(TextSegmentation, CaseMapping)
{
    using namespace browser::text;
    const struct
    {
        const char* operation;
        const char* text;
        const char* language;
        const char* result;
    } cases[] = {
        {"upper", "stra\xC3\x9F" "e", "de", "STRASSE"},
        {"upper", "i", "tr", "\xC4\xB0"},
        {"upper", "i", "tr-TR", "\xC4\xB0"},
        {"upper", "i", "AZ", "\xC4\xB0"},
        {"upper", "i", "tra", "I"},
        {"upper", "i", "t", "I"},
        {"upper", "i", "", "I"},
        {"upper", "\xC5\x89", "", "\xCA\xBC" "N"},              // U+0149 to two code points
        {"upper", "\xC7\x86", "", "\xC7\x84"},                  // dž to DŽ
        {"upper", "a\xFF", "", "A\xEF\xBF\xBD"},                 // invalid byte becomes U+FFFD
        {"lower", "I\xC4\xB0", "tr", "\xC4\xB1i"},
        {"lower", "I\xC4\xB0", "en", "ii\xCC\x87"},              // U+0130 to i with a dot above
        {"lower", "\xCE\x9F\xCE\xA3", "", "\xCE\xBF\xCF\x82"},   // final sigma after a cased letter
        {"lower", "\xCE\xA3", "", "\xCF\x83"},                   // a lone sigma is not final
        {"lower", "\xCE\x9F\xCE\xA3\xCE\x9F", "", "\xCE\xBF\xCF\x83\xCE\xBF"},
        {"lower", "\xCE\x9F\xCE\xA3 x", "", "\xCE\xBF\xCF\x82 x"},
        {"capitalize", "o'neil \xC7\x86" "abc", "", "O'neil \xC7\x85" "abc"},
        {"capitalize", "hello wORLD-x", "", "Hello WORLD-X"},
        {"capitalize", "istanbul", "tr", "\xC4\xB0stanbul"},
        {"capitalize", "stra\xC3\x9F" "e \xC3\x9F", "", "Stra\xC3\x9F" "e \xC3\x9F"}, // no multi-character mapping
        {"capitalize", "\xE1\x83\x90\xE1\x83\x91", "", "\xE1\x83\x90\xE1\x83\x91"},   // Georgian titlecases to itself
        {"capitalize", "a\xE3\x80\x80" "b\xC2\xA0" "c", "", "A\xE3\x80\x80" "B\xC2\xA0" "C"},
    };
    for (const auto& c : cases)
    {
        const std::string op = c.operation;
        const core::String got = op == "upper" ? ToUpper(c.text, c.language)
                                 : op == "lower" ? ToLower(c.text, c.language)
                                                 : Capitalize(c.text, true, c.language);
        EXPECT_EQ(Std(got), c.result) << op << " " << c.text << " " << c.language;
    }
    EXPECT_EQ(Std(Capitalize("abc def", false, "")), "abc Def");
}

TEST(TextSegmentation, CasedCodePoints)
{
    using browser::text::IsCased;
    EXPECT_TRUE(IsCased('a'));
    EXPECT_TRUE(IsCased('Z'));
    EXPECT_TRUE(IsCased(0xDF)); // only a special uppercase
    EXPECT_FALSE(IsCased('1'));
    EXPECT_FALSE(IsCased(0x6C34));
}
}
