#pragma once

// Unicode character properties that host-name processing and text drawing
// need: the bidirectional class, the simple lower-case mapping, the
// Default_Ignorable_Code_Point property, combining marks and canonical
// decompositions. Constant tables, searched by binary
// search; safe from any thread.

#include <cstdint>

namespace browser::text
{
    enum class BidiClass : uint8_t
    {
        L = 0,
        R = 1,
        AL = 2,
        EN = 3,
        ES = 4,
        ET = 5,
        AN = 6,
        CS = 7,
        NSM = 8,
        BN = 9,
        B = 10,
        S = 11,
        WS = 12,
        ON = 13,
        LRE = 14,
        LRO = 15,
        RLE = 16,
        RLO = 17,
        PDF = 18,
        LRI = 19,
        RLI = 20,
        FSI = 21,
        PDI = 22,
    };

    // The class of an assigned code point; L for unassigned ones and for
    // anything above U+10FFFF.
    BidiClass GetBidiClass(uint32_t codePoint) noexcept;

    // The simple lower-case mapping, or the code point itself when it has none.
    uint32_t SimpleLowerCase(uint32_t codePoint) noexcept;

    // The lowest default-ignorable code point (SOFT HYPHEN); the table is checked against it.
    inline constexpr uint32_t LowestDefaultIgnorable = 0xAD;

    // The table search behind IsDefaultIgnorable, for code points at or above LowestDefaultIgnorable.
    bool IsDefaultIgnorableInTable(uint32_t codePoint) noexcept;

    // Text measurers and painters ask this for every code point; ASCII and Latin-1 letters never
    // reach the table search.
    inline bool IsDefaultIgnorable(uint32_t codePoint) noexcept
    {
        return codePoint >= LowestDefaultIgnorable && IsDefaultIgnorableInTable(codePoint);
    }

    // Whether the code point is a combining mark (general category Mn, Mc or Me): it belongs to the
    // character before it. None lies below U+0300.
    bool IsCombiningMark(uint32_t codePoint) noexcept;

    // Whether the code point is a spacing combining mark (general category Mc): a mark with an
    // advance of its own.
    bool IsSpacingMark(uint32_t codePoint) noexcept;

    // A combining mark without an advance of its own (Mn or Me): it goes on the character before it,
    // and letter spacing never separates it from that character.
    inline bool IsNonspacingMark(uint32_t codePoint) noexcept
    {
        return codePoint >= 0x300 && IsCombiningMark(codePoint) && !IsSpacingMark(codePoint);
    }

    // The canonical combining class; 0 for starters and anything unassigned.
    uint8_t CanonicalCombiningClass(uint32_t codePoint) noexcept;

    // The classes of marks drawn above and below their base's ink, centred on it.
    inline constexpr uint8_t CombiningClassBelow = 220;
    inline constexpr uint8_t CombiningClassAbove = 230;

    // The primary composite canonical composition makes of the pair, or 0 when it makes none
    // (composition exclusions included).
    uint32_t CanonicalComposition(uint32_t first, uint32_t second) noexcept;

    // The longest full canonical decomposition the table holds.
    inline constexpr uint32_t MaxCanonicalDecomposition = 4;

    // The full canonical decomposition of the code point into parts, returning its length; 0 (parts
    // untouched) when it has none. Hangul syllables, whose jamo are computed, are left whole.
    uint32_t CanonicalDecomposition(uint32_t codePoint, uint32_t (&parts)[MaxCanonicalDecomposition]) noexcept;

    // The Unicode version of the tables, such as "15.0.0".
    const char* UnicodeVersion() noexcept;
}
