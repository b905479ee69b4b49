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

    // General categories Mn, Mc and Me; sorted and disjoint.
    extern const CodePointRange CombiningMarkRanges[];
    extern const uint32_t CombiningMarkRangeCount;

    // A full canonical decomposition (Hangul syllables, which are algorithmic, have none here).
    struct CanonicalDecomposition
    {
        uint32_t codePoint;
        uint8_t length;
        uint32_t parts[4];
    };

    // Sorted by code point.
    extern const CanonicalDecomposition CanonicalDecompositions[];
    extern const uint32_t CanonicalDecompositionCount;
}

namespace browser
{
    // The code points of canonical combining class 9 (Virama), ascending.
    extern const uint32_t ViramaCodePoints[];
    extern const uint32_t ViramaCodePointCount;
}
