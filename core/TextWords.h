#pragma once

// Words of UTF-8 text as text fields move and delete by them: runs of one class of character,
// whitespace, word characters (ASCII letters and digits, '_', and every non-ASCII code point) or
// punctuation. Offsets are in bytes; every byte of a code point has its code point's class, so a
// boundary never falls inside one.

#include "core/String.h"

#include <cstdint>

namespace core
{
    // The end of the next word at or after the offset (clamped to the text): non-word characters
    // are skipped first.
    uint64_t NextWordEnd(StringView text, uint64_t offset) noexcept;
    // The start of the word before the offset (clamped to the text): non-word characters are
    // skipped first.
    uint64_t PreviousWordStart(StringView text, uint64_t offset) noexcept;
    // The run of one class around the offset: the word when the offset is just after one, the
    // last character's run past the end; start = end = 0 for empty text.
    void WordAt(StringView text, uint64_t offset, uint64_t& start, uint64_t& end) noexcept;
}
