/*
 * Converts UTF-16 text to one of the four Unicode normal forms. Normalize decodes the units into
 * an array of code points with their combining classes, decomposing on the way, then sorts runs of
 * marks, recomposes for the C forms and appends the result to the builder. Composition compares
 * neighbouring classes, so it must come after the sort. Mappings and classes come from binary
 * searches that need sorted tables, while Hangul syllables use arithmetic.
 */
#include "javascript/unicode/Normalization.h"

#include "core/Array.h"
#include "javascript/runtime/PrimitiveString.h"

namespace javascript
{
    namespace
    {
        constexpr uint32_t HangulSBase = 0xAC00;
        constexpr uint32_t HangulLBase = 0x1100;
        constexpr uint32_t HangulVBase = 0x1161;
        // One below the first trailing consonant 0x11A8, so trailing index 0 means a syllable
        // without one.
        constexpr uint32_t HangulTBase = 0x11A7;
        constexpr uint32_t HangulTCount = 28;
        constexpr uint32_t HangulNCount = 588;  // 21 vowels x 28 trailing positions
        constexpr uint32_t HangulSCount = 11172;

        struct NormalizationPair
        {
            uint32_t codePoint;
            uint8_t combiningClass;
        };

        void PushWithCombiningClass(core::Array<NormalizationPair>& pairs, uint32_t codePoint)
        {
            pairs.PushBack(NormalizationPair{codePoint, CanonicalCombiningClass(codePoint)});
        }

        const Decomposition* FindDecomposition(uint32_t c) noexcept
        {
            uint32_t low = 0;
            uint32_t high = DecompositionTableSize;
            while (low < high)
            {
                const uint32_t middle = low + (high - low) / 2;
                if (DecompositionTable[middle].codePoint < c)
                    low = middle + 1;
                else
                    high = middle;
            }
            return low < DecompositionTableSize && DecompositionTable[low].codePoint == c ? &DecompositionTable[low]
                                                                                          : nullptr;
        }

        uint32_t FindComposite(uint32_t first, uint32_t second) noexcept
        {
            // The constant gathers the three bases: 0x1100 and 0x1161 give 2558976 + 124572 -
            // 2639516 = 44032, which is 0xAC00.
            if (first >= HangulLBase && first <= 0x1112 && second >= HangulVBase && second <= 0x1175)
                return first * HangulNCount + second * HangulTCount - 2639516;
            // Remainder 0 means no trailing consonant yet: 0xAC00 with 0x11A8 gives 0xAC01, which
            // then takes no other.
            if (first >= HangulSBase && first < HangulSBase + HangulSCount && (first - HangulSBase) % HangulTCount == 0 &&
                second >= 0x11A8 && second <= 0x11C2)
                return first + second - HangulTBase;
            uint32_t low = 0;
            uint32_t high = CompositionTableSize;
            while (low < high)
            {
                const uint32_t middle = low + (high - low) / 2;
                const Composition& entry = CompositionTable[middle];
                if (entry.first < first || (entry.first == first && entry.second < second))
                    low = middle + 1;
                else
                    high = middle;
            }
            if (low < CompositionTableSize && CompositionTable[low].first == first && CompositionTable[low].second == second)
                return CompositionTable[low].composite;
            return 0;
        }

        // Compacts in place: write never passes read, so each pair is read before its slot can be
        // overwritten.
        void ComposeCanonical(core::Array<NormalizationPair>& pairs)
        {
            uint64_t write = 0;
            uint64_t starter = UINT64_MAX;
            uint8_t lastClass = 0;
            for (uint64_t read = 0; read < pairs.Count(); ++read)
            {
                const NormalizationPair pair = pairs[read];
                // A pair may join the starter if it directly follows it or if the last kept mark
                // has a lower class. In a, U+0305, U+0301 both marks have class 230 and the first
                // is kept, so the second is blocked. The sentinel test must come first, because
                // UINT64_MAX + 1 wraps to 0 and would equal write at the start.
                if (starter != UINT64_MAX && (write == starter + 1 || (lastClass != 0 && lastClass < pair.combiningClass)))
                {
                    const uint32_t composite = FindComposite(pairs[starter].codePoint, pair.codePoint);
                    if (composite != 0)
                    {
                        // The absorbed pair is not written, so the next one is tried against the
                        // new composite: a, U+0323, U+0302 becomes U+1EA1, then U+1EAD.
                        pairs[starter] = NormalizationPair{composite, 0};
                        continue;
                    }
                }
                pairs[write] = pair;
                lastClass = pair.combiningClass;
                if (pair.combiningClass == 0)
                    starter = write;
                ++write;
            }
            pairs.Resize(write);
        }
    }

    uint8_t CanonicalCombiningClass(uint32_t codePoint) noexcept
    {
        if (codePoint < 0x300)
            return 0;
        uint32_t low = 0;
        uint32_t high = CombiningClassTableSize;
        while (low < high)
        {
            const uint32_t middle = low + (high - low) / 2;
            if (CombiningClassTable[middle].last < codePoint)
                low = middle + 1;
            else
                high = middle;
        }
        if (low < CombiningClassTableSize && CombiningClassTable[low].first <= codePoint)
            return CombiningClassTable[low].combiningClass;
        return 0;
    }

    void Normalize(const char16_t* units, uint64_t count, NormalizationForm form, Utf16Builder& out)
    {
        const bool compatibility = form == NormalizationForm::NFKC || form == NormalizationForm::NFKD;
        const bool compose = form == NormalizationForm::NFC || form == NormalizationForm::NFKC;
        core::Array<NormalizationPair> pairs;
        pairs.Reserve(count);

        // Decoding and decomposition.
        for (uint64_t i = 0; i < count; ++i)
        {
            uint32_t c = units[i];
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            {
                // D834 DD5E gives 0x10000 + 0xD000 + 0x15E = 0x1D15E. An unpaired surrogate keeps
                // its own value.
                c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
                ++i;
            }
            // Wraps when c is below the base, which the test of c rules out. 0xD55C gives s =
            // 10588 and the parts 0x1112, 0x1161, 0x11AB.
            const uint32_t s = c - HangulSBase;
            if (c >= HangulSBase && s < HangulSCount)
            {
                PushWithCombiningClass(pairs, HangulLBase + s / HangulNCount);
                PushWithCombiningClass(pairs, HangulVBase + (s % HangulNCount) / HangulTCount);
                if (s % HangulTCount != 0)
                    PushWithCombiningClass(pairs, HangulTBase + s % HangulTCount);
                continue;
            }
            const Decomposition* row = c >= 0xA0 ? FindDecomposition(c) : nullptr;
            const uint32_t length = row == nullptr ? 0 : compatibility ? row->compatibilityLength : row->canonicalLength;
            // Covers a missing row and, for the canonical forms, a row that has only a
            // compatibility mapping.
            if (length == 0)
            {
                PushWithCombiningClass(pairs, c);
                continue;
            }
            const uint32_t start = compatibility ? row->compatibilityStart : row->canonicalStart;
            for (uint32_t k = 0; k < length; ++k)
                PushWithCombiningClass(pairs, DecompositionCodePoints[start + k]);
        }

        // Canonical ordering: a stable insertion sort of each run of non-starters.
        for (uint64_t i = 1; i < pairs.Count(); ++i)
        {
            const NormalizationPair pair = pairs[i];
            if (pair.combiningClass == 0)
                continue;
            uint64_t j = i;
            // The strict comparison keeps marks of equal class in order, and a class 0 pair stops
            // the shift, so no mark crosses a starter. Classes 230, 220 become 220, 230.
            while (j > 0 && pairs[j - 1].combiningClass > pair.combiningClass)
            {
                pairs[j] = pairs[j - 1];
                --j;
            }
            pairs[j] = pair;
        }

        // NFKC uses the same canonical composition as NFC, so U+FB01 ends as f and i.
        if (compose)
            ComposeCanonical(pairs);

        for (const NormalizationPair& pair : pairs)
            out.AppendCodePoint(pair.codePoint);
    }
}
