#pragma once

// Unicode normalisation (the four forms of String.prototype.normalize) over
// constant tables generated at build time from the Unicode Character Database
// and kept to Unicode 14.0 (tools/generate-javascript-normalization-tables):
// full decompositions, canonical combining classes and primary composites.
// Hangul syllables are decomposed and composed by arithmetic. An unpaired
// surrogate is a code point of its own and comes out unchanged.
// Failures: only core::OutOfMemory from the working array and the builder.

#include <cstdint>

namespace javascript
{
    class Utf16Builder;

    enum class NormalizationForm : uint8_t
    {
        NFC = 0,
        NFD,
        NFKC,
        NFKD,
    };

    struct Decomposition
    {
        uint32_t codePoint;
        uint16_t canonicalStart;       // into DecompositionCodePoints
        uint8_t canonicalLength;       // 0 when the mapping is a compatibility one only
        uint16_t compatibilityStart;
        uint8_t compatibilityLength;
    };

    struct CombiningClassRange
    {
        uint32_t first;
        uint32_t last;
        uint8_t combiningClass;
    };

    struct Composition
    {
        uint32_t first;
        uint32_t second;
        uint32_t composite;
    };

    extern const uint32_t DecompositionCodePoints[];
    extern const uint32_t DecompositionCodePointsSize;
    extern const Decomposition DecompositionTable[];         // sorted by code point
    extern const uint32_t DecompositionTableSize;
    extern const CombiningClassRange CombiningClassTable[];  // sorted, disjoint, maximal
    extern const uint32_t CombiningClassTableSize;
    extern const Composition CompositionTable[];             // sorted by first, then second
    extern const uint32_t CompositionTableSize;

    // The canonical combining class of a code point (0 for most).
    uint8_t CanonicalCombiningClass(uint32_t codePoint) noexcept;

    // Appends the normal form of the UTF-16 units to the builder.
    void Normalize(const char16_t* units, uint64_t count, NormalizationForm form, Utf16Builder& out);
}
