/*
 * Checks three small text helpers: appending a quoted JSON string, reducing a content type to its
 * essence, and reading the wall clock. Each JSON case runs through two functions, EscapeJSONString
 * and AppendJSONString, which agree on well-formed text and differ only on invalid UTF-8. The MIME
 * cases feed one text to ParseEssence and then to IsValidEssence, and compare both with
 * MimeTypeForRecord.
 */
#include "browser/net/MimeType.h"
#include "browser/net/UserFileText.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace user_file_text_tests
{
using namespace core::literals;
using core::test::Std;

namespace
{
    // The output starts as "[" so that every expected literal also proves the text is appended and
    // not assigned. That is why the literals open with a bracket that is never closed.
    std::string Escaped(const std::string& text, bool repair)
    {
        core::String out("[");
        const core::StringView view(text.data(), text.data() + text.size());
        if (repair)
            browser::EscapeJSONString(out, view);
        else
            browser::cookies::AppendJSONString(out, view);
        return Std(out);
    }
}

TEST(JSONString, EscapesOnlyQuoteBackslashAndControls)
{
    struct Case
    {
        std::string text;
        std::string literal;
    };
    const Case cases[] = {
        {"", "[\"\""},
        {std::string("\"\\\x1F"), "[\"\\\"\\\\\\u001f\""},
        {"line\nbreak\ttab\r\b\f", "[\"line\\u000abreak\\u0009tab\\u000d\\u0008\\u000c\""},
        {std::string("nul\0end", 7), "[\"nul\\u0000end\""},
        {"\x7F\xC3\xA9/<>'", "[\"\x7F\xC3\xA9/<>'\""},
        {"\xF0\x9F\x98\x80", "[\"\xF0\x9F\x98\x80\""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Escaped(c.text, true), c.literal) << testing::PrintToString(c.text);
        EXPECT_EQ(Escaped(c.text, false), c.literal) << testing::PrintToString(c.text);
    }
}

TEST(JSONString, InvalidUTF8IsRepairedOnlyOutsideCookies)
{
    EXPECT_EQ(Escaped("\xFF", true), "[\"\xEF\xBF\xBD\"");
    EXPECT_EQ(Escaped("\xFF", false), "[\"\xFF\"");
    // Each bad byte gets its own replacement character: C0 and 80 give two, and the quote after
    // them is still escaped.
    EXPECT_EQ(Escaped("a\xC0\x80\"", true), "[\"a\xEF\xBF\xBD\xEF\xBF\xBD\\\"\"");
    EXPECT_EQ(Escaped("a\xC0\x80\"", false), "[\"a\xC0\x80\\\"\"");
}

TEST(JSONString, TextInsideTheOutput)
{
    core::String out("a\"b");
    // The view points into the string being appended to, so the function has to cope with its
    // input moving when the output grows.
    browser::cookies::AppendJSONString(out, out.View());
    EXPECT_EQ(Std(out), "a\"b\"a\\\"b\"");
    core::String repaired("\xFF");
    browser::EscapeJSONString(repaired, repaired.View());
    EXPECT_EQ(Std(repaired), "\xFF\"\xEF\xBF\xBD\"");
}

TEST(MimeType, EssenceOfAContentType)
{
    struct Case
    {
        const char* text;
        const char* essence;
        bool valid;
    };
    // Tab, CR, LF, space and vertical tab are trimmed at the ends, but form feed is not. An
    // invalid essence is still returned by ParseEssence, lowercased or not, and only
    // MimeTypeForRecord turns it into an empty string.
    const Case cases[] = {
        {"Text/HTML; charset=utf-8", "text/html", true},
        {" text/html ;charset=x", "text/html", true},
        {"\x0B\ttext/plain\r\n", "text/plain", true},
        {"\x0Ctext/plain", "\x0Ctext/plain", false},
        {"application/vnd.api+json", "application/vnd.api+json", true},
        {"image/svg+xml;a=b;c", "image/svg+xml", true},
        {"text/", "text/", false},
        {"/html", "/html", false},
        {"texthtml", "texthtml", false},
        {"", "", false},
        {";charset=utf-8", "", false},
        {"text /html", "text /html", false},
        {"text/ht ml", "text/ht ml", false},
        {"text/html/x", "text/html/x", false},
        {"t\xC3\xA9xt/html", "t\xC3\xA9xt/html", false},
        {"*/*", "*/*", true},
    };
    for (const Case& c : cases)
    {
        const core::String essence = browser::MimeType::ParseEssence(core::StringView(c.text));
        EXPECT_EQ(Std(essence), c.essence) << c.text;
        EXPECT_EQ(browser::MimeType::IsValidEssence(essence), c.valid) << c.text;
        EXPECT_EQ(Std(browser::MimeTypeForRecord(core::StringView(c.text))), c.valid ? c.essence : "") << c.text;
    }
}

TEST(UserFileClock, MillisecondsSince1970)
{
    const int64_t before = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    const int64_t now = browser::CurrentUnixTimeMs();
    const int64_t after = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    EXPECT_GT(now, int64_t(1577836800000)); // after 2020-01-01
    // The 50 ms of slack on both sides allows for a clock source that is coarser than, or slightly
    // apart from, system_clock.
    EXPECT_GE(now, before - 50);
    EXPECT_LE(now, after + 50);
    EXPECT_LE(now, browser::CurrentUnixTimeMs());
}
}
