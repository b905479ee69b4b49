#pragma once

// The raw casing tables and bidi bracket pairs behind browser/text/TextSegmentation.h and
// browser/text/Bidi.h, generated at build time (tools/generate-text-layout-tables) from Debian's
// unicode-data restricted to the code points of Unicode 14.0. Each table is sorted by its first
// column; only the lookups read them directly.

#include <cstdint>

namespace browser::text::tables
{
    struct CasePair
    {
        uint32_t codePoint;
        uint32_t mapped;
    };

    // A multi-character mapping; unused places are 0.
    struct SpecialCase
    {
        uint32_t codePoint;
        uint32_t mapped[3];
    };

    extern const CasePair SimpleUpperCase[];
    extern const uint32_t SimpleUpperCaseCount;
    extern const CasePair SimpleLowerCase[];
    extern const uint32_t SimpleLowerCaseCount;
    // Characters whose simple titlecase differs from their simple uppercase.
    extern const CasePair TitleCase[];
    extern const uint32_t TitleCaseCount;
    extern const SpecialCase SpecialUpperCase[];
    extern const uint32_t SpecialUpperCaseCount;
    extern const SpecialCase SpecialLowerCase[];
    extern const uint32_t SpecialLowerCaseCount;
    // Opening bracket and its closing partner.
    extern const CasePair BracketPairs[];
    extern const uint32_t BracketPairsCount;
}
