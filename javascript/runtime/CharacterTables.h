#pragma once

// The case tables generated at build time from the Unicode Character Database
// (tools/generate-javascript-case-tables), each sorted by its first column.
// Private to the character predicates and the code point sets.

#include <cstdint>

namespace javascript
{
    extern const uint32_t SimpleUppercaseTable[][2];
    extern const uint64_t SimpleUppercaseTableSize;
    // Code point, then two or three uppercase code points (unused places 0).
    extern const uint32_t SpecialUppercaseTable[][4];
    extern const uint64_t SpecialUppercaseTableSize;
    extern const uint32_t CaseFoldingTable[][2];
    extern const uint64_t CaseFoldingTableSize;
    // (uppercase, code point) and (folded, code point) pairs, sorted by the
    // first column; the case equivalences of regular-expression classes.
    extern const uint32_t RegExpSimpleCaseTable[][2];
    extern const uint64_t RegExpSimpleCaseTableSize;
    extern const uint32_t RegExpFoldingCaseTable[][2];
    extern const uint64_t RegExpFoldingCaseTableSize;
    extern const uint32_t SimpleLowercaseTable[][2];
    extern const uint64_t SimpleLowercaseTableSize;
    // Sorted, disjoint, merged {first, last} ranges.
    extern const uint32_t CaseIgnorableRanges[][2];
    extern const uint64_t CaseIgnorableRangesSize;
    extern const uint32_t CasedRanges[][2];
    extern const uint64_t CasedRangesSize;
}
