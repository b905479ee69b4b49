#pragma once

// Small text steps the runner's parts share: ASCII case, trimming and endings of UTF-8 text.

#include "browser/net/FetchText.h"

#include <string>
#include <string_view>

namespace veskarind::wpt
{
    inline core::StringView CoreView(std::string_view text)
    {
        return core::StringView(text.data(), text.data() + text.size());
    }

    inline char LowerAscii(char c) { return browser::fetchtext::LowerAscii(c); }

    inline std::string LowerAsciiCopy(std::string_view text)
    {
        std::string lower(text);
        for (char& c : lower)
            c = LowerAscii(c);
        return lower;
    }

    inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
    {
        return browser::fetchtext::EqualsIgnoringAsciiCase(CoreView(a), CoreView(b));
    }

    // Without spaces, tabs and carriage returns at either end.
    inline std::string_view TrimBlanks(std::string_view text)
    {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
            text.remove_suffix(1);
        return text;
    }

    inline bool EndsWithText(std::string_view text, std::string_view tail)
    {
        return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
    }
}
