#pragma once

// The extent of a ::first-letter: leading punctuation, the letter, its
// combining marks and the punctuation after them, measured in bytes of UTF-8
// text. The class table (Unicode 14.0: punctuation Ps, Pe, Pi, Pf, Po as
// class 1; marks Mn, Mc, Me as class 2) is generated at build time. Never fails.

#include "core/String.h"

#include <cstdint>

namespace browser::text
{
    struct FirstLetterRange
    {
        uint32_t first;
        uint32_t last;
        uint32_t cls;
    };

    inline constexpr uint32_t kFirstLetterRangeCount = 493;
    extern const FirstLetterRange kFirstLetterClasses[kFirstLetterRangeCount];

    // 1 punctuation, 2 combining mark, 0 neither.
    uint32_t FirstLetterClass(uint32_t codePoint) noexcept;
    // Bytes of the first letter starting at offset, 0 when there is none there.
    uint64_t FirstLetterLength(core::StringView text, uint64_t offset) noexcept;
}
