#pragma once

// A lenient UTF-8 decoder for code that walks text by code points and must
// never stop: an invalid or truncated sequence yields its first byte as the
// code point, with length 1. Never fails.

#include <cstdint>

namespace browser::text
{
    struct DecodedCodePoint
    {
        uint32_t codePoint = 0;
        uint32_t length = 0;
    };

    // The code point at bytes[0] of the length bytes given (length must be at least 1).
    DecodedCodePoint DecodeUtf8Lenient(const uint8_t* bytes, uint64_t length) noexcept;
}
