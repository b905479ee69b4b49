#pragma once

// The character tests and case mappings the whole engine shares, on single
// code points (callers combine surrogate pairs first). Pure functions over
// constant tables; nothing throws.

#include <cstdint>

namespace javascript
{
    // The language's WhiteSpace.
    bool IsWhiteSpace(uint32_t c) noexcept;
    // WhiteSpace or a LineTerminator (the number parsers' and trim's set).
    bool IsStrWhiteSpace(uint32_t c) noexcept;
    // Letters, digits, "$" and "_" below 128; above, everything but white
    // space, the line and paragraph separators, surrogates and U+2E2F.
    bool IsIdentifierPart(uint32_t c) noexcept;
    // The full uppercase of c into out; returns 1, 2 or 3.
    uint32_t ToUpperCaseFull(uint32_t c, uint32_t out[3]) noexcept;
    // The simple lowercase of c (c itself when it has none).
    uint32_t ToLowerCaseSimple(uint32_t c) noexcept;
    // The Case_Ignorable and Cased properties (the final-sigma rule).
    bool IsCaseIgnorable(uint32_t c) noexcept;
    bool IsCased(uint32_t c) noexcept;
    // The regular-expression matcher's canonical case: simple case folding in
    // Unicode mode, else the single-unit uppercase that stays outside ASCII.
    uint32_t CanonicalizeCase(uint32_t c, bool unicodeMode) noexcept;
}
