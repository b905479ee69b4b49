#pragma once

// The box alignment values: content distribution (justify-content,
// align-content) and self alignment (justify-items, justify-self,
// align-items, align-self) as one-byte codes with an overflow position
// (0 none, 1 safe, 2 unsafe), and the split of a place-* value into its align
// and justify parts. Ranges of a whitespace-free token vector; keywords
// compare ASCII case-insensitively. Nothing allocates or throws.

#include "browser/css/Token.h"

#include <cstdint>

namespace browser::css
{
    bool ParseContentAlignment(const TokenVector& tokens, uint64_t first, uint64_t end, bool isJustify,
                               uint8_t& code, uint8_t& overflow) noexcept;
    bool ParseSelfAlignment(const TokenVector& tokens, uint64_t first, uint64_t end, bool isJustify, bool isSelf,
                            uint8_t& code, uint8_t& overflow) noexcept;
    // The index where a place-* value's justify part begins (count when there is none).
    bool FindAlignmentSplit(const TokenVector& tokens, uint64_t count, bool isContent, bool isSelf,
                            uint64_t& index) noexcept;
}
