/*
 * Compares the output of core::PercentEncode with texts worked out by hand. Encode carries each
 * result into a std::string by its length, and both tests go through it: one covers single rules,
 * the other a long text.
 */
#include "core/PercentEncoding.h"

#include <gtest/gtest.h>

#include <string>

namespace percent_encoding_tests
{
namespace
{
    std::string Encode(core::TStringView<core::UTF8> text)
    {
        const core::TString<core::UTF8> result = core::PercentEncode(text);
        return std::string(result.Data(), result.Length());
    }

    TEST(PercentEncodingTests, Cases)
    {
        using namespace core::literals;
        struct Case
        {
            core::TStringView<core::UTF8> text;
            const char* expected;
        } cases[] = {
            {""_sv, ""},
            {"AZaz09-._~"_sv, "AZaz09-._~"},
            {"a b"_sv, "a%20b"},
            {"+"_sv, "%2b"},
            {"a/b?c=d&e#f"_sv, "a%2fb%3fc%3dd%26e%23f"},
            {"%"_sv, "%25"},
            {"\xc3\xa9"_sv, "%c3%a9"},                 // two-byte character
            {"\xe2\x82\xac"_sv, "%e2%82%ac"},          // three bytes
            {"\xf0\x9f\x98\x80"_sv, "%f0%9f%98%80"},   // four bytes
            {"a\0b"_sv, "a%00b"},                      // a NUL inside the text
            {"\xff"_sv, "%ef%bf%bd"},                  // malformed: U+FFFD
            {"x\xc3"_sv, "x%ef%bf%bd"},                // cut short at the end
        };
        // One side is a std::string, so EXPECT_EQ compares characters, not addresses. The failure
        // message is built by length too and keeps a NUL inside the text.
        for (const Case& c : cases)
            EXPECT_EQ(c.expected, Encode(c.text)) << std::string(c.text.Begin(), c.text.Length());
    }

    TEST(PercentEncodingTests, LongTextCrossesTheWorkingPiece)
    {
        std::string text, expected;
        // Each round adds 4 bytes of input and 10 of output, so 2000 bytes have to come out as
        // 5000.
        for (int i = 0; i < 500; ++i)
        {
            text += "a \xc3\xa9";
            expected += "a%20%c3%a9";
        }
        const std::string actual = Encode(core::TStringView<core::UTF8>(text.data(), text.data() + text.size()));
        EXPECT_EQ(expected, actual);
    }
}
}
