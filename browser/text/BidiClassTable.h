#pragma once

// browser::text::BidiClassTable: the bidirectional classes of the Unicode
// Character Database 14.0.0 that layout and the :dir() pseudo-class read, as
// ranges of code points whose class is not L, sorted and searched by
// bisection; a code point in no range is L. Class numbers follow
// browser::text::BidiClass (1 R, 2 AL). The table is generated at build time
// (tools/generate-bidi-class-table). Nothing here fails or throws.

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
}
