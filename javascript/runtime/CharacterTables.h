#pragma once

// The case tables generated at build time from the Unicode Character Database
// (tools/generate-javascript-case-tables), each sorted by its first column.
// Private to the character predicates.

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
}
