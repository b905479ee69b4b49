#pragma once

// The Unicode Bidirectional Algorithm (UAX #9) over one line of code points, which layout treats
// as the paragraph: classes from browser::text::BidiClassTable (Unicode 14.0), explicit
// embeddings and isolates up to depth 125, weak and neutral types, paired brackets (at most 63
// open at once), implicit levels and rule L1; then the visual order of rule L2 and the mirroring
// of right-to-left brackets and comparison signs. L3 is not applied.
//
// Resolution is linear in the text apart from bracket pairing, which is bounded by the 63 open
// brackets. Nothing here fails on the text; only core::OutOfMemory escapes.

#include "core/Array.h"

#include <cstdint>

namespace browser::text
{
    enum : uint8_t
    {
        kBidiLeftToRight = 0,
        kBidiRightToLeft = 1,
        kBidiAutomatic = 2,
    };

    // One entry of the directional status stack.
    struct DirectionalStatus
    {
        uint8_t level = 0;
        uint8_t override = 13; // 0 L, 1 R, 13 neutral
        bool isolate = false;
    };

    struct IsolatingRunSequence
    {
        core::Array<uint64_t> indices; // positions in text order
        uint8_t sos = 0;               // 0 L, 1 R
        uint8_t eos = 0;
        uint8_t level = 0;
    };

    // Fills levels (count bytes) with one embedding level per code point and returns the
    // paragraph level; direction is kBidiLeftToRight, kBidiRightToLeft or kBidiAutomatic.
    uint8_t ResolveBidi(const uint32_t* codePoints, uint64_t count, uint8_t direction, uint8_t* levels);

    // Fills order (count entries) with 0..count-1 in visual order (rule L2).
    void VisualOrder(const uint8_t* levels, uint64_t count, uint64_t* order);

    // The per-sequence steps of ResolveBidi: classes holds the current class of every code point of
    // the text (changed in place), originalClasses those of the table.
    void ResolveWeakTypes(const IsolatingRunSequence& sequence, uint8_t* classes, const uint8_t* originalClasses);
    void ResolvePairedBrackets(const IsolatingRunSequence& sequence, const uint32_t* codePoints, uint8_t* classes,
                               const uint8_t* originalClasses);
    void ResolveNeutralTypes(const IsolatingRunSequence& sequence, uint8_t* classes);

    // The partner that right-to-left text shows for a bracket or comparison sign, or the code point
    // itself when it has none.
    uint32_t MirroredCodePoint(uint32_t codePoint) noexcept;
}
