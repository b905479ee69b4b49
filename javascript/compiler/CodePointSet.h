#pragma once

// Sets of code points as lists of inclusive ranges, the character classes of
// the regular-expression compiler. A normalised set is sorted by its first
// code points with no two ranges overlapping or adjacent. Case-insensitive
// classes are closed over case equivalence with one of two tables: the simple
// uppercase pairs (patterns without the u and v flags) or the simple case
// foldings (with them). Only core::OutOfMemory is raised.

#include "core/Array.h"

#include <cstdint>

namespace javascript
{
    struct CodePointRange
    {
        uint32_t first;
        uint32_t last;  // inclusive

        friend bool operator==(const CodePointRange& a, const CodePointRange& b) noexcept
        {
            return a.first == b.first && a.last == b.last;
        }
    };

    using CodePointSet = core::Array<CodePointRange>;

    // A table of (from, to) case pairs sorted by from.
    struct CaseTable
    {
        const uint32_t (*pairs)[2];
        uint64_t count;
    };

    // The two case tables of the language's case-insensitive matching.
    CaseTable SimpleCaseTable() noexcept;
    CaseTable FoldingCaseTable() noexcept;

    // Sorts and merges in place.
    void Normalize(CodePointSet& set);
    // Every code point from 0 to maximum outside the normalised set.
    CodePointSet Complement(const CodePointSet& set, uint32_t maximum);
    // Appends c and every code point paired with it when c is a from of the table.
    void AddCaseEquivalents(const CaseTable& table, uint32_t c, CodePointSet& out);
    // Adds every code point case-equivalent to a member, then normalises.
    void CloseOverCase(CodePointSet& set, bool foldingMode);
}
