#pragma once

// The bidi controls that an inline box's unicode-bidi and direction stand for in a line's logical
// text, with the place each code point of that text came from. Only core::OutOfMemory escapes.

#include "core/Array.h"

#include <cstdint>

namespace browser::style
{
    class ComputedStyle;
}

namespace browser::layout
{
    // Where a code point of a line's logical text comes from: a fragment of the line and a byte
    // offset in its text, or no fragment for controls that boxes add.
    struct BidiTextPosition
    {
        static constexpr uint64_t kNoFragment = UINT64_MAX;
        uint64_t fragment = kNoFragment;
        uint64_t byteOffset = 0;
    };

    // Append the controls that open (or close) the box, each mapped to no fragment; true when
    // anything was appended. "embed" is LRE/RLE ... PDF, "isolate" LRI/RLI ... PDI,
    // "bidi-override" LRO/RLO ... PDF, "isolate-override" LRI/RLI then LRO/RLO ... PDF then PDI,
    // "plaintext" FSI ... PDI.
    bool PushBidiOpeners(const style::ComputedStyle& style, core::Array<uint32_t>& codePoints,
                         core::Array<BidiTextPosition>& map);
    bool PushBidiClosers(const style::ComputedStyle& style, core::Array<uint32_t>& codePoints,
                         core::Array<BidiTextPosition>& map);
}
