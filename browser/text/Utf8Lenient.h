#pragma once

// A lenient UTF-8 decoder for code that walks text by code points and must
// never stop (layout, the text measurers, first-letter): an invalid or
// truncated sequence yields its first byte as the code point, with length 1.
// Never fails or throws.

#include <cstdint>

namespace browser::text
{
    // One code point from the start of a view of available bytes (at least 1) and its length.
    // The lead byte gives the length; overlong forms, surrogates and values above U+10FFFF are
    // not checked.
    uint32_t DecodeUtf8Lenient(const char* text, uint64_t available, uint32_t& length) noexcept;
}
