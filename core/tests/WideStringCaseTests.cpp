#include "core/WideStringCase.h"

#include <gtest/gtest.h>

#include <string>

namespace wide_string_case_tests
{
namespace
{
    std::wstring Std(const core::WideString& text) { return std::wstring(text.begin(), text.end()); }

    TEST(WideStringCase, OnlyAsciiLettersAreRaised)
    {
        const struct
        {
            std::wstring text;
            std::wstring expected;
        } cases[] = {
            {L"", L""},
            {L"hid#vid_046d&pid_c52b", L"HID#VID_046D&PID_C52B"},
            {L"azAZ`{@[09", L"AZAZ`{@[09"},
            {L"caf\u00e9 \u00df \u0127 \u03b1", L"CAF\u00e9 \u00df \u0127 \u03b1"},
            // A valid pair is copied as one code point.
            {L"a\xD83D\xDE00z", L"A\xD83D\xDE00Z"},
            // Lone and reversed surrogates become U+FFFD.
            {L"a\xD800", L"A\xFFFD"},
            {L"\xDC00" L"b", L"\xFFFD" L"B"},
            {L"\xDE00\xD83D", L"\xFFFD\xFFFD"},
            {L"\xD800\xD800\xDC00", L"\xFFFD\xD800\xDC00"},
        };
        for (const auto& c : cases)
        {
            const core::WideString source(c.text.data(), c.text.size());
            const core::WideString upper = core::ToUpperAscii(source);
            EXPECT_EQ(c.expected, Std(upper));
            EXPECT_EQ(0, upper.Data()[upper.Length()]);
            EXPECT_EQ(source.Length(), upper.Length());
        }
    }

    TEST(WideStringCase, LongTextLeavesTheSourceAlone)
    {
        std::wstring text(300, L'x');
        text[150] = L'\u00e9';
        const core::WideString source(text.data(), text.size());
        const core::WideString upper = core::ToUpperAscii(source);
        std::wstring expected(300, L'X');
        expected[150] = L'\u00e9';
        EXPECT_EQ(expected, Std(upper));
        EXPECT_EQ(text, Std(source));
    }
}
}
