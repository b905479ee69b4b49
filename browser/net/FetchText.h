#pragma once

// Small byte-level text rules shared by the CORS, fetch, timing and WebSocket
// code: ASCII case folding ("A" to "Z" only), HTTP whitespace trimming and
// HTTP token bytes. Header names compare ASCII case-insensitively everywhere.

#include "core/String.h"

#include <cstdint>

namespace browser::fetchtext
{
    inline constexpr char LowerAscii(char c) noexcept
    {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    }

    inline bool EqualsIgnoringAsciiCase(core::StringView a, core::StringView b) noexcept
    {
        if (a.Length() != b.Length())
            return false;
        for (uint64_t i = 0; i < a.Length(); ++i)
            if (LowerAscii(a[i]) != LowerAscii(b[i]))
                return false;
        return true;
    }

    inline bool StartsWithIgnoringAsciiCase(core::StringView text, core::StringView prefix) noexcept
    {
        return text.Length() >= prefix.Length() &&
               EqualsIgnoringAsciiCase(core::StringView(text.Begin(), text.Begin() + prefix.Length()), prefix);
    }

    // Byte for byte.
    inline bool EndsWith(core::StringView text, core::StringView suffix) noexcept
    {
        return text.Length() >= suffix.Length() &&
               core::StringView(text.End() - suffix.Length(), text.End()).Equals(suffix);
    }

    inline core::String ToLowerAscii(core::StringView text)
    {
        core::String out(text);
        for (char& c : out)
            c = LowerAscii(c);
        return out;
    }

    // The bytes trimmed from header values: tab, line feed, vertical tab,
    // carriage return and space (form feed is not among them).
    inline constexpr bool IsHTTPWhitespace(char c) noexcept
    {
        return c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0D || c == 0x20;
    }

    inline core::StringView TrimHTTPWhitespace(core::StringView text) noexcept
    {
        const char* begin = text.Begin();
        const char* end = text.End();
        while (begin != end && IsHTTPWhitespace(*begin))
            ++begin;
        while (end != begin && IsHTTPWhitespace(end[-1]))
            --end;
        return core::StringView(begin, end);
    }

    // Space and tab only.
    inline core::StringView TrimSpacesAndTabs(core::StringView text) noexcept
    {
        const char* begin = text.Begin();
        const char* end = text.End();
        while (begin != end && (*begin == ' ' || *begin == '\t'))
            ++begin;
        while (end != begin && (end[-1] == ' ' || end[-1] == '\t'))
            --end;
        return core::StringView(begin, end);
    }

    // tchar of RFC 9110: ASCII letters, digits and !#$%&'*+-.^_`|~
    inline constexpr bool IsTokenByte(char c) noexcept
    {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return true;
        switch (c)
        {
        case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
        case '-': case '.': case '^': case '_': case '`': case '|': case '~':
            return true;
        default:
            return false;
        }
    }

    inline bool IsToken(core::StringView text) noexcept
    {
        if (text.IsEmpty())
            return false;
        for (char c : text)
            if (!IsTokenByte(c))
                return false;
        return true;
    }

    // The text up to its first "#".
    inline core::StringView WithoutFragment(core::StringView url) noexcept
    {
        for (const char* p = url.Begin(); p != url.End(); ++p)
            if (*p == '#')
                return core::StringView(url.Begin(), p);
        return url;
    }
}
