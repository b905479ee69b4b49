#pragma once

// The engine's Unicode character properties: General_Category values and
// groups, the binary properties of regular-expression property escapes,
// Script and Script_Extensions. Each property is a row of constant tables
// generated at build time from the Unicode Character Database
// (tools/generate-javascript-unicode-properties); a row owns one run of the
// shared range array, sorted, disjoint and maximal. Every table is sorted by
// long name. Nothing is loaded at run time and nothing here throws.

#include <cstdint>

namespace javascript
{
    struct UnicodeRange
    {
        uint32_t first;
        uint32_t last;  // inclusive
    };

    struct UnicodeProperty
    {
        const char* name;    // long name
        const char* alias;   // short alias or null
        const char* alias2;  // second alias or null
        uint32_t first;      // index of the first range in UnicodeRangeArray
        uint32_t count;      // never 0

        const UnicodeRange* Ranges() const noexcept;
        // Binary search over the row's ranges.
        bool Contains(uint32_t codePoint) const noexcept;
    };

    extern const UnicodeRange UnicodeRangeArray[];
    extern const uint32_t UnicodeRangeArraySize;
    extern const UnicodeProperty GeneralCategoryTable[];
    extern const uint32_t GeneralCategoryTableSize;
    extern const UnicodeProperty BinaryPropertyTable[];
    extern const uint32_t BinaryPropertyTableSize;
    extern const UnicodeProperty ScriptTable[];
    extern const uint32_t ScriptTableSize;
    // The same names in the same order as ScriptTable.
    extern const UnicodeProperty ScriptExtensionsTable[];
    extern const uint32_t ScriptExtensionsTableSize;

    // The first row of the table with a name, alias or second alias equal to
    // the text (case-sensitive), or null.
    const UnicodeProperty* FindUnicodeProperty(const UnicodeProperty* table, uint32_t count, const char* text,
                                               uint64_t length) noexcept;

    // The property rows that collation and text segmentation classify with,
    // looked up once per process (thread-safe) and then only read.
    struct ResolvedProperties
    {
        // General categories, by short alias.
        const UnicodeProperty* L;
        const UnicodeProperty* M;
        const UnicodeProperty* Mc;
        const UnicodeProperty* Nd;
        const UnicodeProperty* P;
        const UnicodeProperty* Pc;
        const UnicodeProperty* Ps;
        const UnicodeProperty* Pe;
        const UnicodeProperty* Pi;
        const UnicodeProperty* Pf;
        const UnicodeProperty* S;
        const UnicodeProperty* Sc;
        const UnicodeProperty* Zs;
        const UnicodeProperty* Cc;
        const UnicodeProperty* Cf;
        const UnicodeProperty* Lt;
        const UnicodeProperty* Lo;
        // Binary properties.
        const UnicodeProperty* alphabetic;
        const UnicodeProperty* ideographic;
        const UnicodeProperty* lowercase;
        const UnicodeProperty* uppercase;
        const UnicodeProperty* whiteSpace;
        const UnicodeProperty* graphemeExtend;
        const UnicodeProperty* emojiModifier;
        const UnicodeProperty* extendedPictographic;
        const UnicodeProperty* regionalIndicator;
        const UnicodeProperty* sentenceTerminal;
        // Scripts.
        const UnicodeProperty* hiragana;
        const UnicodeProperty* katakana;
        const UnicodeProperty* hebrew;
    };

    const ResolvedProperties& GetResolvedProperties() noexcept;

    // 0 to 9 for a decimal digit (General_Category Nd), else -1.
    int32_t DigitValue(uint32_t codePoint) noexcept;
    // The simple case folding of a code point, or the code point itself.
    uint32_t SimpleCaseFold(uint32_t codePoint) noexcept;
}
