#pragma once

// Boundary finders for grapheme clusters, words and sentences after the
// Unicode text segmentation rules. Break classes are derived per code point
// from fixed code point lists and the resolved Unicode property rows; no break
// property table exists. Word segmentation keeps runs of Hiragana and runs of
// ideographs together; sentence rules treat CR and LF as separators and
// Format as Extend. Boundaries are UTF-16 code-unit indices, strictly
// increasing, from 0 to the text's length (the single 0 for the empty text).
// Failures: only core::OutOfMemory from the arrays.

#include "core/Array.h"

#include <cstdint>

namespace javascript
{
    class PrimitiveString;

    enum class GraphemeBreakClass : uint8_t
    {
        Other,
        CR,
        LF,
        Control,
        Extend,
        ZWJ,
        RegionalIndicator,
        Prepend,
        SpacingMark,
        L,
        V,
        T,
        LV,
        LVT,
        ExtendedPictographic,
    };

    enum class WordBreakClass : uint8_t
    {
        Other,
        CR,
        LF,
        Newline,
        Extend,
        ZWJ,
        RegionalIndicator,
        Format,
        Katakana,
        Hiragana,
        Ideographic,
        HebrewLetter,
        ALetter,
        SingleQuote,
        DoubleQuote,
        MidNumLet,
        MidLetter,
        MidNum,
        Numeric,
        ExtendNumLet,
        WSegSpace,
        ExtendedPictographic,
    };

    enum class SentenceBreakClass : uint8_t
    {
        Other,
        Sep,
        Close,
        ATerm,
        STerm,
        SContinue,
        Extend,
        Sp,
        Lower,
        Upper,
        OLetter,
        Numeric,
    };

    struct SegmentCodePoint
    {
        uint32_t codePoint;
        uint64_t index;  // of its first code unit
        uint8_t breakClass;
    };

    GraphemeBreakClass GetGraphemeBreakClass(uint32_t codePoint) noexcept;
    WordBreakClass GetWordBreakClass(uint32_t codePoint) noexcept;
    SentenceBreakClass GetSentenceBreakClass(uint32_t codePoint) noexcept;

    // A surrogate pair is one code point; any other unit, an unpaired
    // surrogate too, is one by itself. Break classes are left 0.
    core::Array<SegmentCodePoint> SplitCodePoints(const char16_t* units, uint64_t count);
    core::Array<SegmentCodePoint> SplitCodePoints(const PrimitiveString& text);

    void FindGraphemeBoundaries(const char16_t* units, uint64_t count, core::Array<uint64_t>& boundaries);
    void FindGraphemeBoundaries(const PrimitiveString& text, core::Array<uint64_t>& boundaries);
    // wordLike gets one entry (0 or 1) per segment.
    void FindWordBoundaries(const char16_t* units, uint64_t count, core::Array<uint64_t>& boundaries,
                            core::Array<uint8_t>& wordLike);
    void FindWordBoundaries(const PrimitiveString& text, core::Array<uint64_t>& boundaries,
                            core::Array<uint8_t>& wordLike);
    void FindSentenceBoundaries(const char16_t* units, uint64_t count, core::Array<uint64_t>& boundaries);
    void FindSentenceBoundaries(const PrimitiveString& text, core::Array<uint64_t>& boundaries);
}
