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

    // General category Mc; sorted and disjoint.
    extern const CodePointRange SpacingMarkRanges[];
    extern const uint32_t SpacingMarkRangeCount;

    // A run of code points of one canonical combining class other than 0.
    struct CombiningClassRange
    {
        uint32_t first;
        uint32_t last;
        uint8_t combiningClass;
    };

    // Sorted and disjoint; a code point in no range is of class 0.
    extern const CombiningClassRange CombiningClassRanges[];
    extern const uint32_t CombiningClassRangeCount;

    // A pair canonical composition joins (the composition exclusions left out).
    struct CanonicalComposition
    {
        uint32_t first;
        uint32_t second;
        uint32_t composite;
    };

    // Sorted by first, then second.
    extern const CanonicalComposition CanonicalCompositions[];
    extern const uint32_t CanonicalCompositionCount;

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
