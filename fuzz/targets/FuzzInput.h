#pragma once

// What every target shares: the input as text, and the entry point libFuzzer calls.

#include "core/Array.h"
#include "core/String.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzz
{
    inline core::StringView AsText(const uint8_t* data, size_t size) noexcept
    {
        const char* text = reinterpret_cast<const char*>(data);
        return core::StringView(text, text + size);
    }

    // Splits the input at its first NUL: the part before and the part after (empty when there
    // is none), for targets that take two strings (a URL and its base, a value and a label).
    inline void SplitAtNul(core::StringView text, core::StringView& first, core::StringView& second) noexcept
    {
        const char* begin = text.Data();
        const char* end = begin + text.Length();
        const char* p = begin;
        while (p != end && *p != '\0')
            ++p;
        first = core::StringView(begin, p);
        second = p == end ? core::StringView() : core::StringView(p + 1, end);
    }

    // Appends the input's UTF-8 as UTF-16, as a script's strings hold text (lone surrogates come as
    // their three-byte forms, damaged bytes as U+FFFD).
    inline void AppendUtf16(const uint8_t* begin, const uint8_t* end, core::Array<char16_t>& units)
    {
        const char* p = reinterpret_cast<const char*>(begin);
        const char* stop = reinterpret_cast<const char*>(end);
        while (p < stop)
        {
            const uint32_t c = core::Utf8::NextBounded(p, stop);
            if (c >= 0x10000)
            {
                units.PushBack(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
                units.PushBack(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
            }
            else
                units.PushBack(static_cast<char16_t>(c));
        }
    }
}
