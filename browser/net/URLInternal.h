#pragma once

// Private helpers of the URL code: geometric growth for strings built a few
// bytes at a time (a string's own Reserve grows to the exact length asked),
// and ASCII character tests.

#include "browser/net/FetchText.h"
#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser::urldetail
{
    // Room for extra more bytes, doubling the block when it must grow.
    inline void Grow(core::String& text, uint64_t extra)
    {
        const uint64_t needed = text.Length() + extra;
        const uint64_t capacity = text.Capacity();
        if (needed < core::String::InlineCapacity + 1 || needed < capacity)
            return;
        const uint64_t doubled = capacity < 16 ? 16 : capacity * 2;
        text.Reserve(needed > doubled ? needed : doubled);
    }

    inline void AppendBytes(core::String& text, const char* bytes, uint64_t count)
    {
        Grow(text, count);
        text.AppendView(core::StringView(bytes, bytes + count));
    }

    inline void AppendChar(core::String& text, char c) { AppendBytes(text, &c, 1); }

    inline void AppendView(core::String& text, core::StringView view) { AppendBytes(text, view.Begin(), view.Length()); }

    inline void AppendDecimal(core::String& text, uint32_t value)
    {
        char digits[10];
        int n = 0;
        do
        {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        char reversed[10];
        for (int i = 0; i < n; ++i)
            reversed[i] = digits[n - 1 - i];
        AppendBytes(text, reversed, static_cast<uint64_t>(n));
    }

    constexpr bool IsAsciiAlpha(uint32_t c) noexcept { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
    constexpr bool IsAsciiDigit(uint32_t c) noexcept { return c >= '0' && c <= '9'; }
    constexpr bool IsAsciiHexDigit(uint32_t c) noexcept
    {
        return IsAsciiDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
    }
    constexpr uint32_t AsciiLower(uint32_t c) noexcept { return c >= 'A' && c <= 'Z' ? c + 0x20 : c; }
    constexpr uint32_t HexValue(uint32_t c) noexcept
    {
        return IsAsciiDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
    }

    // ASCII case-insensitive comparison: the fetch code's one rule.
    using fetchtext::EqualsIgnoringAsciiCase;
    using fetchtext::StartsWithIgnoringAsciiCase;
}
