#pragma once

// String comparison of localeCompare and Intl.Collator. Each string becomes a
// key of three-level collation elements from a small fixed ordering (spaces,
// punctuation, symbols, currency, digits, Latin letters, other letters, the
// rest), with accents as secondary and case as tertiary weights; two keys are
// compared level by level under a collator's options. The order is the same
// for every locale. Failures: only core::OutOfMemory while a key is built.

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace javascript
{
    class PrimitiveString;

    struct CollationElement
    {
        uint32_t primary;    // class * 2^24 + low part; 0 for an accent alone
        uint16_t secondary;  // accent weight, 0 for none
        uint8_t tertiary;    // 0 lower or caseless, 1 upper, 2 a non-ASCII decimal digit
        uint8_t variable;    // 1 for spaces and punctuation
        uint32_t digitStart; // numeric runs: first digit in CollationKey::digits
        uint32_t digitCount; // numeric runs: digits kept (leading zeros dropped)
    };

    struct CollationKey
    {
        core::Array<CollationElement> elements;
        core::Array<uint8_t> digits;  // 0 to 9
    };

    struct CollatorOptions
    {
        core::TString<core::UTF8> usage;        // "sort" or "search"; only reported
        core::TString<core::UTF8> sensitivity;  // "base", "accent", "case" or "variant"
        core::TString<core::UTF8> caseFirst;    // "upper", "lower" or "false"
        bool numeric = false;
        bool ignorePunctuation = false;
    };

    struct LatinBaseLetter
    {
        char letter;     // ASCII letter, or 0 for none
        uint8_t accent;  // weight of the first combining mark after it
    };

    struct LatinExpansion
    {
        uint32_t codePoint;
        const char* letters;
        uint8_t accent;  // of the first letter only
    };

    // Sorted by code point; looked up before LatinBaseLetters.
    extern const LatinExpansion LatinExpansionTable[];
    extern const uint32_t LatinExpansionTableSize;

    // The entry of a code point of U+00C0..U+024F or U+1E00..U+1EFF (made once
    // from the canonical decompositions); a zero entry outside those blocks.
    LatinBaseLetter LatinBaseLetters(uint32_t codePoint) noexcept;

    // Defaults: "sort", "variant", "false", no numeric, punctuation counted.
    void InitCollatorOptions(CollatorOptions& options);

    // The accent weight of a mark (General_Category M).
    uint16_t CollationAccentWeight(uint32_t codePoint) noexcept;

    // Appends the elements of one code point (none for ignored ones; a mark
    // may instead weigh the last element).
    void AppendCollationElements(uint32_t codePoint, core::Array<CollationElement>& elements);
    CollationKey BuildCollationKey(const char16_t* units, uint64_t count, const CollatorOptions& options);
    CollationKey BuildCollationKey(const PrimitiveString& text, const CollatorOptions& options);
    // -1, 0 or 1.
    int32_t CompareCollationKeys(const CollationKey& x, const CollationKey& y, const CollatorOptions& options) noexcept;
    // -1 when x sorts before y, 0 when they are equal under the options, 1 after.
    int32_t CompareStrings(PrimitiveString& x, PrimitiveString& y, const CollatorOptions& options);
}
