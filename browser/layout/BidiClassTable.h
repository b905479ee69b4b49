#pragma once

// browser::text::BidiClassTable: the bidirectional classes of the Unicode
// Character Database 14.0.0 that layout and the :dir() pseudo-class read, as
// ranges of code points whose class is not L, sorted and searched by
// bisection; a code point in no range is L. Class numbers follow
// browser::text::BidiClass (1 R, 2 AL). The table is generated at build time
// (tools/generate-bidi-class-table). And DecodeUtf8Lenient, the forgiving
// decoder layout uses on text it measures. Nothing here fails or throws.

#include <cstdint>

namespace browser::text
{
    struct BidiClassRange
    {
        uint32_t first;
        uint32_t last;
        uint8_t bidiClass;
    };

    extern const BidiClassRange BidiClassTable[];
    extern const uint32_t BidiClassTableCount;

    // The class of a code point by the table (0, L, when no range holds it).
    uint8_t LookupBidiClass(uint32_t codePoint) noexcept;

    // One code point from the start of a view of available bytes (at least 1) and its length.
    // An invalid or truncated sequence gives its first byte as the code point, length 1.
    // Overlong forms, surrogates and values above U+10FFFF are not checked.
    uint32_t DecodeUtf8Lenient(const char* text, uint64_t available, uint32_t& length) noexcept;
}
