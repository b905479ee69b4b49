#pragma once

// The raw Unicode tables behind browser/text/UnicodeProperties.h. Their
// contents are generated at build time from the Unicode Character Database
// (tools/generate-unicode-tables); only the lookups read them directly.

#include <cstdint>

namespace browser::text::tables
{
    // A run of code points sharing one bidirectional class other than L.
    struct BidiRange
    {
        uint32_t first;
        uint32_t last;
        uint8_t bidiClass;
    };

    struct LowerCasePair
    {
        uint32_t codePoint;
        uint32_t lower;
    };

    struct CodePointRange
    {
        uint32_t first;
        uint32_t last;
    };

    // The Unicode version the tables were made from, such as "15.0.0".
    extern const char UnicodeVersion[];

    // Sorted and disjoint; a code point in no range is L.
    extern const BidiRange BidiRanges[];
    extern const uint32_t BidiRangeCount;

    // Sorted by code point; only code points whose lower case differs.
    extern const LowerCasePair LowerCasePairs[];
    extern const uint32_t LowerCasePairCount;

    // Sorted and disjoint.
    extern const CodePointRange DefaultIgnorableRanges[];
    extern const uint32_t DefaultIgnorableRangeCount;
}

namespace browser
{
    // The code points of canonical combining class 9 (Virama), ascending.
    extern const uint32_t ViramaCodePoints[];
    extern const uint32_t ViramaCodePointCount;
}
