/*
 * Answers questions about code points from constant tables: membership of a property, a digit's
 * value and the simple case folding. A property is found by name as a table row, and the row then
 * searches its own slice of the shared range array. Rows are handed out as pointers into the
 * tables, so callers never free them. The rows resolved by fixed names are looked up on first use
 * and kept for the life of the process.
 */
#include "javascript/unicode/UnicodeProperties.h"

#include "javascript/runtime/CharacterTables.h"

#include <cstring>

namespace javascript
{
    const UnicodeRange* UnicodeProperty::Ranges() const noexcept
    {
        return UnicodeRangeArray + first;
    }

    bool UnicodeProperty::Contains(uint32_t codePoint) const noexcept
    {
        const UnicodeRange* ranges = Ranges();
        uint32_t low = 0;
        uint32_t high = count;
        while (low < high)
        {
            const uint32_t middle = low + (high - low) / 2;
            if (codePoint < ranges[middle].first)
                high = middle;
            else if (codePoint <= ranges[middle].last)
                return true;
            else
                low = middle + 1;
        }
        return false;
    }

    const UnicodeProperty* FindUnicodeProperty(const UnicodeProperty* table, uint32_t count, const char* text,
                                               uint64_t length) noexcept
    {
        const auto matches = [&](const char* name) {
            // Comparing lengths first keeps memcmp inside the name and lets text come without a
            // terminating null; it also stops a mere prefix from matching.
            return name != nullptr && std::strlen(name) == length && std::memcmp(name, text, length) == 0;
        };
        // A linear scan, because the tables are sorted by long name and a match may come from an
        // alias.
        for (uint32_t i = 0; i < count; ++i)
        {
            const UnicodeProperty& row = table[i];
            if (matches(row.name) || matches(row.alias) || matches(row.alias2))
                return &row;
        }
        return nullptr;
    }

    namespace
    {
        const UnicodeProperty* ResolveUnicodeProperty(const UnicodeProperty* table, uint32_t count, const char* name)
        {
            return FindUnicodeProperty(table, count, name, std::strlen(name));
        }

        ResolvedProperties ResolveAllUnicodeProperties() noexcept
        {
            const auto category = [](const char* name) {
                return ResolveUnicodeProperty(GeneralCategoryTable, GeneralCategoryTableSize, name);
            };
            const auto binary = [](const char* name) {
                return ResolveUnicodeProperty(BinaryPropertyTable, BinaryPropertyTableSize, name);
            };
            const auto script = [](const char* name) { return ResolveUnicodeProperty(ScriptTable, ScriptTableSize, name); };
            // The values fill the struct by position and share one type, so their order must
            // follow the field order in the header; a swap would still compile. A name absent from
            // its table is stored as null.
            return ResolvedProperties{
                category("L"),  category("M"),  category("Mc"), category("Nd"), category("P"),  category("Pc"),
                category("Ps"), category("Pe"), category("Pi"), category("Pf"), category("S"),  category("Sc"),
                category("Zs"), category("Cc"), category("Cf"), category("Lt"), category("Lo"),
                binary("Alphabetic"), binary("Ideographic"), binary("Lowercase"), binary("Uppercase"),
                binary("White_Space"), binary("Grapheme_Extend"), binary("Emoji_Modifier"),
                binary("Extended_Pictographic"), binary("Regional_Indicator"), binary("Sentence_Terminal"),
                script("Hiragana"), script("Katakana"), script("Hebrew")};
        }
    }

    const ResolvedProperties& GetResolvedProperties() noexcept
    {
        // Initialised on the first call, with concurrent first callers waiting until it is
        // complete.
        static const ResolvedProperties resolved = ResolveAllUnicodeProperties();
        return resolved;
    }

    int32_t DigitValue(uint32_t codePoint) noexcept
    {
        if (codePoint >= '0' && codePoint <= '9')
            return static_cast<int32_t>(codePoint - '0');
        if (codePoint < 0x80)
            return -1;
        // The row is used without a null test, so the category table must contain Nd.
        static const UnicodeProperty* const decimal =
            FindUnicodeProperty(GeneralCategoryTable, GeneralCategoryTableSize, "Nd", 2);
        // Every Nd range is made of whole runs of ten digits starting at a zero.
        const UnicodeRange* ranges = decimal->Ranges();
        for (uint32_t i = 0; i < decimal->count; ++i)
        {
            // The remainder handles ranges that hold several runs of ten: in U+1D7CE to U+1D7FF,
            // U+1D7D9 is at offset 11 and has value 1.
            if (codePoint >= ranges[i].first && codePoint <= ranges[i].last)
                return static_cast<int32_t>((codePoint - ranges[i].first) % 10);
        }
        return -1;
    }

    uint32_t SimpleCaseFold(uint32_t codePoint) noexcept
    {
        uint64_t low = 0;
        uint64_t high = CaseFoldingTableSize;
        while (low < high)
        {
            const uint64_t middle = low + (high - low) / 2;
            if (CaseFoldingTable[middle][0] < codePoint)
                low = middle + 1;
            else
                high = middle;
        }
        // Column 0 is the sorted key and column 1 the folding. The search may end past the last
        // row, so the bound is tested before the row is read.
        return low < CaseFoldingTableSize && CaseFoldingTable[low][0] == codePoint ? CaseFoldingTable[low][1]
                                                                                   : codePoint;
    }
}
