/*
 * Orders UTF-16 strings in levels: each text becomes a key of weighted elements, and two keys are
 * compared first by letter identity, then by accent, then by case. Key building walks the text one
 * code point at a time and sends it through ASCII rules, the Latin tables and finally the Unicode
 * property sets; with the numeric option, digit runs become single elements whose digits sit in a
 * side array of the key. Comparison runs a cursor over both keys once per level and stops at the
 * first difference, with the sensitivity option choosing which levels count. Both keys must be
 * built with the same numeric setting, while ignorePunctuation takes effect only during
 * comparison.
 */
#include "javascript/intl/Collation.h"

#include "javascript/runtime/PrimitiveString.h"
#include "javascript/unicode/Normalization.h"
#include "javascript/unicode/UnicodeProperties.h"

namespace javascript
{
    // Rows must stay in ascending code point order because FindLatinExpansion does a binary search
    // here. The last field is the secondary weight given to the first letter of the expansion.
    const LatinExpansion LatinExpansionTable[] = {
        {0x00C6, "AE", 0}, {0x00D0, "D", 57},  {0x00D8, "O", 57},  {0x00DE, "TH", 0}, {0x00DF, "ss", 0},
        {0x00E6, "ae", 0}, {0x00F0, "d", 57},  {0x00F8, "o", 57},  {0x00FE, "th", 0}, {0x0110, "D", 57},
        {0x0111, "d", 57}, {0x0126, "H", 57},  {0x0127, "h", 57},  {0x0131, "i", 57}, {0x0132, "IJ", 0},
        {0x0133, "ij", 0}, {0x0141, "L", 57},  {0x0142, "l", 57},  {0x0152, "OE", 0}, {0x0153, "oe", 0},
        {0x0166, "T", 57}, {0x0167, "t", 57},  {0x017F, "s", 57},  {0x0197, "I", 57}, {0x01B5, "Z", 57},
        {0x01B6, "z", 57}, {0x0268, "i", 57},
    };
    const uint32_t LatinExpansionTableSize = sizeof(LatinExpansionTable) / sizeof(LatinExpansionTable[0]);

    namespace
    {
        // The class sits in the bits above 24, so it outranks the value below it: any class 2
        // element sorts before any class 3 element. The low part must stay under 2^24, which code
        // points plus 256 do.
        constexpr uint32_t CollationClassShift = 24;
        // The digit zero outside numeric mode also gets this primary, since its class is 5 and its
        // low part 0. Its digitCount is 0, so CompareNumericRuns finds two such elements equal.
        constexpr uint32_t CollationNumericPrimary = 5u << CollationClassShift;
        constexpr uint32_t LatinFirstBlockStart = 0x00C0;
        constexpr uint32_t LatinFirstBlockSize = 0x0250 - 0x00C0;
        constexpr uint32_t LatinSecondBlockStart = 0x1E00;
        constexpr uint32_t LatinSecondBlockSize = 0x100;

        // Positions 1..23 are punctuation (class 2), 24..32 symbols (class 3).
        constexpr char CollationAsciiOrder[] = "_-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$";
        constexpr uint32_t CollationAsciiPunctuationCount = 23;

        // Inverts the order string at compile time, so a character's rank is one array read. For
        // example '_' gets 1, '@' gets 17 and '$' gets 32.
        struct CollationAsciiPositions
        {
            // Zero marks a character that is absent from the order string, which is why ranks
            // start at 1.
            uint8_t position[128] = {};
            constexpr CollationAsciiPositions()
            {
                for (uint32_t i = 0; CollationAsciiOrder[i] != 0; ++i)
                    position[static_cast<uint8_t>(CollationAsciiOrder[i])] = static_cast<uint8_t>(i + 1);
            }
        };
        constexpr CollationAsciiPositions CollationAsciiPositionTable;

        struct LatinBaseLetterBlocks
        {
            LatinBaseLetter first[LatinFirstBlockSize];
            LatinBaseLetter second[LatinSecondBlockSize];
        };

        // Finds the ASCII letter and accent weight behind a precomposed character, or {0, 0} when
        // its canonical mapping doesn't start with an ASCII letter. U+00E9 maps to 'e' plus
        // U+0301, giving {'e', 2}, because 0x301 - 0x2FF is 2.
        LatinBaseLetter DecomposeToLatinBase(uint32_t codePoint) noexcept
        {
            // Lower-bound search: low ends at the first row whose code point is not less than the
            // wanted one, possibly one past the table, so the bound is tested before the row is
            // read.
            uint64_t low = 0;
            uint64_t high = DecompositionTableSize;
            while (low < high)
            {
                const uint64_t middle = low + (high - low) / 2;
                if (DecompositionTable[middle].codePoint < codePoint)
                    low = middle + 1;
                else
                    high = middle;
            }
            if (low == DecompositionTableSize || DecompositionTable[low].codePoint != codePoint)
                return {0, 0};
            const Decomposition& row = DecompositionTable[low];
            if (row.canonicalLength == 0)
                return {0, 0};
            const uint32_t* mapping = DecompositionCodePoints + row.canonicalStart;
            const uint32_t base = mapping[0];
            const bool letter = (base >= 'a' && base <= 'z') || (base >= 'A' && base <= 'Z');
            if (!letter)
                return {0, 0};
            // Uses the same scale as CollationAccentWeight, so a precomposed letter and the letter
            // followed by its combining mark get equal secondary weights. The largest value, 0x36F
            // - 0x2FF = 112, fits in a byte.
            uint8_t accent = 0;
            if (row.canonicalLength > 1 && mapping[1] >= 0x300 && mapping[1] <= 0x36F)
                accent = static_cast<uint8_t>(mapping[1] - 0x2FF);
            return {static_cast<char>(base), accent};
        }

        LatinBaseLetterBlocks MakeLatinBaseLetterBlocks() noexcept
        {
            LatinBaseLetterBlocks blocks;
            for (uint32_t i = 0; i < LatinFirstBlockSize; ++i)
                blocks.first[i] = DecomposeToLatinBase(LatinFirstBlockStart + i);
            for (uint32_t i = 0; i < LatinSecondBlockSize; ++i)
                blocks.second[i] = DecomposeToLatinBase(LatinSecondBlockStart + i);
            return blocks;
        }

        // Returns a pointer into the static table, or null when the character has no expansion.
        const LatinExpansion* FindLatinExpansion(uint32_t codePoint) noexcept
        {
            uint32_t low = 0;
            uint32_t high = LatinExpansionTableSize;
            while (low < high)
            {
                const uint32_t middle = low + (high - low) / 2;
                if (LatinExpansionTable[middle].codePoint < codePoint)
                    low = middle + 1;
                else
                    high = middle;
            }
            return low < LatinExpansionTableSize && LatinExpansionTable[low].codePoint == codePoint
                       ? &LatinExpansionTable[low]
                       : nullptr;
        }

        CollationElement MakeCollationElement(uint32_t collationClass, uint32_t low, uint8_t tertiary,
                                              uint8_t variable) noexcept
        {
            return CollationElement{(collationClass << CollationClassShift) + low, 0, tertiary, variable, 0, 0};
        }

        // Expects an ASCII letter. Setting bit 0x20 folds case, so 'b' and 'B' both get number 2
        // and low part 512, and differ only in tertiary, 0 against 1.
        void AppendLatinLetterElement(char letter, uint8_t accent, core::Array<CollationElement>& elements)
        {
            const bool upper = letter >= 'A' && letter <= 'Z';
            const uint32_t number = static_cast<uint32_t>((letter | 0x20) - 'a' + 1);
            CollationElement element = MakeCollationElement(6, number * 256, upper ? 1 : 0, 0);
            element.secondary = accent;
            elements.PushBack(element);
        }

        enum class CollationStrength : uint8_t
        {
            Base,
            Accent,
            Case,
            Variant,
        };

        // Any string other than the three tested here, including the default "variant", selects
        // the full comparison.
        CollationStrength CollationStrengthOf(const CollatorOptions& options) noexcept
        {
            if (options.sensitivity.EqualsCString("base"))
                return CollationStrength::Base;
            if (options.sensitivity.EqualsCString("accent"))
                return CollationStrength::Accent;
            if (options.sensitivity.EqualsCString("case"))
                return CollationStrength::Case;
            return CollationStrength::Variant;
        }

        // Walks one key's elements, skipping those a level ignores.
        struct CollationElementCursor
        {
            // Borrowed pointers into the key's element array, so the key must outlive the cursor
            // and stay unmodified while it is in use.
            const CollationElement* at;
            const CollationElement* end;
            // Drops elements with primary 0, which are combining marks that could not be attached
            // to a preceding element.
            bool skipAccentsAlone;
            // Drops whitespace and punctuation, the elements built with a nonzero variable flag.
            bool skipVariable;

            // Returns null once the elements run out, and keeps returning null on later calls.
            const CollationElement* Next() noexcept
            {
                while (at != end)
                {
                    const CollationElement* element = at++;
                    if (skipAccentsAlone && element->primary == 0)
                        continue;
                    if (skipVariable && element->variable != 0)
                        continue;
                    return element;
                }
                return nullptr;
            }
        };

        CollationElementCursor MakeCollationCursor(const CollationKey& key, bool skipAccentsAlone,
                                                   bool skipVariable) noexcept
        {
            const CollationElement* begin = key.elements.Data();
            return CollationElementCursor{begin, begin + key.elements.Count(), skipAccentsAlone, skipVariable};
        }

        // Leading zeros were stripped when the key was built, so the longer run is the larger
        // number: 12 beats 9 by count alone. Runs of equal length are decided by their first
        // differing digit. A run of zeros has digitCount 0, so it equals any other zero and sorts
        // below every positive number.
        int32_t CompareNumericRuns(const CollationKey& x, const CollationElement& a, const CollationKey& y,
                                   const CollationElement& b) noexcept
        {
            if (a.digitCount != b.digitCount)
                return a.digitCount < b.digitCount ? -1 : 1;
            const uint8_t* digitsX = x.digits.Data() + a.digitStart;
            const uint8_t* digitsY = y.digits.Data() + b.digitStart;
            for (uint32_t i = 0; i < a.digitCount; ++i)
            {
                if (digitsX[i] != digitsY[i])
                    return digitsX[i] < digitsY[i] ? -1 : 1;
            }
            return 0;
        }

        // When one key runs out first it sorts first, so "ab" precedes "abc". The cursors skip
        // independently, so ignored elements may stand at different places in the two keys.
        int32_t ComparePrimaryLevel(const CollationKey& x, const CollationKey& y, bool ignorePunctuation) noexcept
        {
            CollationElementCursor cursorX = MakeCollationCursor(x, true, ignorePunctuation);
            CollationElementCursor cursorY = MakeCollationCursor(y, true, ignorePunctuation);
            for (;;)
            {
                const CollationElement* a = cursorX.Next();
                const CollationElement* b = cursorY.Next();
                if (a == nullptr || b == nullptr)
                    return a == nullptr ? (b == nullptr ? 0 : -1) : 1;
                if (a->primary != b->primary)
                    return a->primary < b->primary ? -1 : 1;
                // Every digit run shares this one primary, so the values still have to be compared
                // through the digit arrays.
                if (a->primary == CollationNumericPrimary)
                {
                    const int32_t result = CompareNumericRuns(x, *a, y, *b);
                    if (result != 0)
                        return result;
                }
            }
        }

        // Keeps the unattached marks that the other levels skip, so an extra mark counts as a
        // difference here. "cote" sorts before "coté" because the last secondary weights are 0 and
        // 2.
        int32_t CompareSecondaryLevel(const CollationKey& x, const CollationKey& y, bool ignorePunctuation) noexcept
        {
            CollationElementCursor cursorX = MakeCollationCursor(x, false, ignorePunctuation);
            CollationElementCursor cursorY = MakeCollationCursor(y, false, ignorePunctuation);
            for (;;)
            {
                const CollationElement* a = cursorX.Next();
                const CollationElement* b = cursorY.Next();
                if (a == nullptr || b == nullptr)
                    return a == nullptr ? (b == nullptr ? 0 : -1) : 1;
                if (a->secondary != b->secondary)
                    return a->secondary < b->secondary ? -1 : 1;
            }
        }

        // Swaps 0 and 1 so that capitals come first when requested. Weight 2, given to non-ASCII
        // digits, stays behind both.
        uint8_t MapTertiary(uint8_t tertiary, bool upperFirst) noexcept
        {
            if (!upperFirst || tertiary > 1)
                return tertiary;
            return static_cast<uint8_t>(1 - tertiary);
        }

        int32_t CompareTertiaryLevel(const CollationKey& x, const CollationKey& y, bool ignorePunctuation,
                                     bool upperFirst) noexcept
        {
            CollationElementCursor cursorX = MakeCollationCursor(x, true, ignorePunctuation);
            CollationElementCursor cursorY = MakeCollationCursor(y, true, ignorePunctuation);
            for (;;)
            {
                const CollationElement* a = cursorX.Next();
                const CollationElement* b = cursorY.Next();
                // This level runs only after the primary level reported equality with the same
                // skipping rules, so both cursors run out together and no length test is needed.
                if (a == nullptr || b == nullptr)
                    return 0;
                const uint8_t ta = MapTertiary(a->tertiary, upperFirst);
                const uint8_t tb = MapTertiary(b->tertiary, upperFirst);
                if (ta != tb)
                    return ta < tb ? -1 : 1;
            }
        }
    }

    // The lookup blocks are filled on the first call, and C++ makes that initialization of a local
    // static thread-safe. A letter of 0 means there is no Latin base, which includes code points
    // outside both ranges.
    LatinBaseLetter LatinBaseLetters(uint32_t codePoint) noexcept
    {
        static const LatinBaseLetterBlocks blocks = MakeLatinBaseLetterBlocks();
        if (codePoint >= LatinFirstBlockStart && codePoint < LatinFirstBlockStart + LatinFirstBlockSize)
            return blocks.first[codePoint - LatinFirstBlockStart];
        if (codePoint >= LatinSecondBlockStart && codePoint < LatinSecondBlockStart + LatinSecondBlockSize)
            return blocks.second[codePoint - LatinSecondBlockStart];
        return {0, 0};
    }

    void InitCollatorOptions(CollatorOptions& options)
    {
        options.usage = core::TString<core::UTF8>("sort");
        options.sensitivity = core::TString<core::UTF8>("variant");
        options.caseFirst = core::TString<core::UTF8>("false");
        options.numeric = false;
        options.ignorePunctuation = false;
    }

    // Marks in 0x300..0x36F get 1..112, and other marks get 256 or more, so they sort after those.
    // The result is never 0, because a secondary of 0 means no accent.
    uint16_t CollationAccentWeight(uint32_t codePoint) noexcept
    {
        if (codePoint >= 0x300 && codePoint <= 0x36F)
            return static_cast<uint16_t>(codePoint - 0x2FF);
        return static_cast<uint16_t>((codePoint & 0xFFF) + 256);
    }

    // Appends zero, one or several elements for one code point and may alter the last element
    // already there, so code points must be passed in text order. The tests run from specific to
    // general, and the first match wins.
    void AppendCollationElements(uint32_t codePoint, core::Array<CollationElement>& elements)
    {
        if (codePoint < 0x80)
        {
            if ((codePoint | 0x20) >= 'a' && (codePoint | 0x20) <= 'z')
                AppendLatinLetterElement(static_cast<char>(codePoint), 0, elements);
            else if (codePoint >= '0' && codePoint <= '9')
                elements.PushBack(MakeCollationElement(5, codePoint - '0', 0, 0));
            else if ((codePoint >= 0x09 && codePoint <= 0x0D) || codePoint == 0x20)
                elements.PushBack(MakeCollationElement(1, codePoint, 0, 1));
            else if (codePoint >= 0x21 && codePoint <= 0x7E)
            {
                // Letters, digits and space are already handled, and the order string holds all 32
                // remaining printable ASCII characters, so the rank is never 0 here.
                const uint32_t position = CollationAsciiPositionTable.position[codePoint];
                if (position <= CollationAsciiPunctuationCount)
                    elements.PushBack(MakeCollationElement(2, position, 0, 1));
                else
                    elements.PushBack(MakeCollationElement(3, position, 0, 0));
            }
            // Other control characters are ignored at every level.
            return;
        }
        if (const LatinExpansion* expansion = FindLatinExpansion(codePoint))
        {
            // Each letter becomes its own element, and only the first carries the accent. U+00DF
            // yields two 's' elements identical to those of "ss", so the two compare equal at
            // every level.
            for (uint32_t i = 0; expansion->letters[i] != 0; ++i)
                AppendLatinLetterElement(expansion->letters[i], i == 0 ? expansion->accent : 0, elements);
            return;
        }
        const LatinBaseLetter latin = LatinBaseLetters(codePoint);
        if (latin.letter != 0)
        {
            AppendLatinLetterElement(latin.letter, latin.accent, elements);
            return;
        }
        const ResolvedProperties& properties = GetResolvedProperties();
        if (properties.M->Contains(codePoint))
        {
            const uint16_t accent = CollationAccentWeight(codePoint);
            CollationElement* last = elements.Count() != 0 ? &elements[elements.Count() - 1] : nullptr;
            // The mark joins the previous element if that has no accent yet, so 'e' followed by
            // U+0301 matches U+00E9. At the start of the text, after an accented element or after
            // a run with stored digits, it gets its own element with primary 0.
            if (last != nullptr && last->secondary == 0 && last->digitCount == 0)
                last->secondary = accent;
            else
                elements.PushBack(CollationElement{0, accent, 0, 0, 0, 0});
            return;
        }
        // Must precede the whitespace test: a code point that is in both Cc and whiteSpace adds no
        // element.
        if (properties.Cc->Contains(codePoint) || properties.Cf->Contains(codePoint))
            return;
        // Currency signs are tested before the general symbol set, which contains them; otherwise
        // class 4 would never be reached. Decimal digits of other scripts share the primary of the
        // ASCII digit of equal value and differ only by tertiary 2.
        if (properties.whiteSpace->Contains(codePoint))
            elements.PushBack(MakeCollationElement(1, codePoint, 0, 1));
        else if (properties.P->Contains(codePoint))
            elements.PushBack(MakeCollationElement(2, codePoint + 256, 0, 1));
        else if (properties.Sc->Contains(codePoint))
            elements.PushBack(MakeCollationElement(4, codePoint, 0, 0));
        else if (properties.S->Contains(codePoint))
            elements.PushBack(MakeCollationElement(3, codePoint + 256, 0, 0));
        else if (properties.Nd->Contains(codePoint))
            elements.PushBack(MakeCollationElement(5, static_cast<uint32_t>(DigitValue(codePoint)), 2, 0));
        else if (properties.L->Contains(codePoint))
        {
            // Folding gives both cases one primary. U+0414 folds to U+0434, so the capital gets
            // low part 0x434 with tertiary 1 and the small letter the same low part with tertiary
            // 0.
            const uint32_t folded = SimpleCaseFold(codePoint);
            elements.PushBack(MakeCollationElement(7, folded, folded != codePoint ? 1 : 0, 0));
        }
        else
            elements.PushBack(MakeCollationElement(8, codePoint, 0, 0));
    }

    CollationKey BuildCollationKey(const char16_t* units, uint64_t count, const CollatorOptions& options)
    {
        CollationKey key;
        // An estimate rather than a limit, since one unit such as U+00DF can produce two elements.
        key.elements.Reserve(count);
        uint64_t i = 0;
        // Joins a valid surrogate pair and reports its width: D83D DE00 gives 0x10000 + 0xF400 +
        // 0x200 = 0x1F600. An unpaired surrogate is returned as it is with width 1, so the walk
        // always moves forward.
        const auto codePointAt = [units, count](uint64_t at, uint64_t& width) noexcept -> uint32_t {
            const uint32_t unit = units[at];
            if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < count && units[at + 1] >= 0xDC00 &&
                units[at + 1] <= 0xDFFF)
            {
                width = 2;
                return 0x10000 + ((unit - 0xD800) << 10) + (units[at + 1] - 0xDC00u);
            }
            width = 1;
            return unit;
        };
        while (i < count)
        {
            uint64_t width = 0;
            uint32_t codePoint = codePointAt(i, width);
            // Without the numeric option the value is forced to -1, so digits go through
            // AppendCollationElements one at a time.
            int32_t digit = options.numeric ? DigitValue(codePoint) : -1;
            if (digit < 0)
            {
                AppendCollationElements(codePoint, key.elements);
                i += width;
                continue;
            }
            // A run of decimal digits of any scripts is one element holding its
            // value's digits without leading zeros.
            const uint64_t digitStart = key.digits.Count();
            while (digit >= 0)
            {
                // A zero is stored only after a nonzero digit of the same run: "007" stores just
                // 7, "100" stores all three digits, and "000" stores nothing.
                if (digit != 0 || key.digits.Count() != digitStart)
                    key.digits.PushBack(static_cast<uint8_t>(digit));
                i += width;
                // Stops before codePointAt would read past the end. When a non-digit ends the run
                // instead, i already points at it and the outer loop handles it next.
                if (i == count)
                    break;
                codePoint = codePointAt(i, width);
                digit = DigitValue(codePoint);
            }
            // The run is recorded as an offset and length into key.digits, not as a pointer, so it
            // stays valid when that array grows.
            key.elements.PushBack(CollationElement{CollationNumericPrimary, 0, 0, 0, static_cast<uint32_t>(digitStart),
                                                   static_cast<uint32_t>(key.digits.Count() - digitStart)});
        }
        return key;
    }

    CollationKey BuildCollationKey(const PrimitiveString& text, const CollatorOptions& options)
    {
        return BuildCollationKey(text.Data(), text.Length(), options);
    }

    // Returns a negative, zero or positive result. Later levels only break ties of earlier ones,
    // so "Z" against "á" is settled by the letters alone.
    int32_t CompareCollationKeys(const CollationKey& x, const CollationKey& y, const CollatorOptions& options) noexcept
    {
        const bool ignorePunctuation = options.ignorePunctuation;
        const int32_t primary = ComparePrimaryLevel(x, y, ignorePunctuation);
        if (primary != 0)
            return primary;
        const CollationStrength strength = CollationStrengthOf(options);
        if (strength == CollationStrength::Base)
            return 0;
        // "case" sensitivity skips this level, so 'e' and 'é' tie there while 'e' and 'E' still
        // differ. "accent" ends here and never looks at case.
        if (strength == CollationStrength::Accent || strength == CollationStrength::Variant)
        {
            const int32_t secondary = CompareSecondaryLevel(x, y, ignorePunctuation);
            if (secondary != 0 || strength == CollationStrength::Accent)
                return secondary;
        }
        // Any caseFirst value other than "upper" puts small letters first.
        return CompareTertiaryLevel(x, y, ignorePunctuation, options.caseFirst.EqualsCString("upper"));
    }

    int32_t CompareStrings(PrimitiveString& x, PrimitiveString& y, const CollatorOptions& options)
    {
        // Identical text would produce identical keys, so this saves building them. The reverse
        // does not hold: different strings can also compare as 0, for example under "base"
        // sensitivity.
        if (x.Equals(y))
            return 0;
        const CollationKey keyY = BuildCollationKey(y, options);
        const CollationKey keyX = BuildCollationKey(x, options);
        return CompareCollationKeys(keyX, keyY, options);
    }
}
