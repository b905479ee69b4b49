#pragma once

// browser::fonts::CodePointSet: a set of code points as sorted, disjoint,
// non-adjacent inclusive ranges with a bitmap of U+0000 to U+007F. A set
// that is not restricted holds every code point (a face without
// unicode-range); a restricted set with no ranges holds nothing. Built from
// a font's character map or an @font-face unicode-range, and intersected.
//
// Only core::OutOfMemory escapes.

#include "core/Array.h"

#include <cstdint>

namespace browser::fonts
{
    struct CodePointRange
    {
        uint32_t first = 0;
        uint32_t last = 0;
    };

    class CodePointSet
    {
    public:
        // Makes set restricted to exactly the union of ranges (sorted in place).
        static void Normalise(CodePointSet& set, core::Array<CodePointRange>& ranges);
        static CodePointSet FromRanges(core::Array<CodePointRange>& ranges);
        // The common code points; an unrestricted operand gives the other one.
        static CodePointSet Intersect(const CodePointSet& a, const CodePointSet& b);

        bool Contains(uint32_t codePoint) const noexcept;
        bool IsRestricted() const noexcept { return restricted != 0; }

        core::Array<CodePointRange> ranges;
        uint64_t ascii[2] = {0, 0}; // bit n of word n / 64
        uint8_t restricted = 0;
    };
}
