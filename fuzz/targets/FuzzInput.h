#pragma once

// What every target shares: the input as text, and the entry point libFuzzer calls.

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
}
