/*
 * Walks UTF-8 text one code point at a time and tests or maps each through range checks and sorted
 * tables. The case functions try the Turkic exceptions first, then a table of special or title
 * mappings, and last the simple mapping, which falls back to the code point itself. Lowercasing
 * decodes the whole text beforehand because one letter depends on its neighbours, while the other
 * mappings stream from a cursor. Stripping is handed on to the text filters.
 */
#include "browser/text/TextSegmentation.h"

#include "browser/text/FirstLetter.h"
#include "browser/text/TextFilters.h"
#include "browser/text/TextLayoutTables.h"
#include "browser/text/UnicodeProperties.h"
#include "browser/text/Utf8Lenient.h"

namespace browser::text
{
    namespace
    {
        // Lower-bound search: it narrows to the first row whose code point is not less than the
        // one sought. Row may be any type with a codePoint member, so the pair tables and the
        // multi-character tables share it.
        template <typename Row>
        const Row* FindCaseRow(const Row* rows, uint32_t count, uint32_t codePoint) noexcept
        {
            uint32_t low = 0;
            uint32_t high = count;
            while (low < high)
            {
                const uint32_t middle = low + (high - low) / 2;
                if (rows[middle].codePoint < codePoint)
                    low = middle + 1;
                else
                    high = middle;
            }
            // low equals count when every row is smaller or the table is empty, so it is checked
            // before the row is read.
            return low < count && rows[low].codePoint == codePoint ? rows + low : nullptr;
        }

        // Returning c itself for a missing row lets IsCased detect a mapping by comparing the
        // result with its input.
        uint32_t SimpleUpper(uint32_t c) noexcept
        {
            const tables::CasePair* row = FindCaseRow(tables::SimpleUpperCase, tables::SimpleUpperCaseCount, c);
            return row ? row->mapped : c;
        }

        uint32_t SimpleLower(uint32_t c) noexcept
        {
            const tables::CasePair* row = FindCaseRow(tables::SimpleLowerCase, tables::SimpleLowerCaseCount, c);
            return row ? row->mapped : c;
        }

        // Zero marks an unused place, so a row holding two code points appends just two.
        void AppendSpecialCase(core::String& out, const tables::SpecialCase& row)
        {
            for (uint32_t mapped : row.mapped)
                if (mapped != 0)
                    out.AppendCodePoint(mapped);
        }

        // "tr", "az", "TR-x" and the like, but not "tra".
        bool IsTurkicLanguage(core::StringView language) noexcept
        {
            // The length tests come first so that language[2] is read only when a third character
            // exists.
            if (language.Length() < 2 || (language.Length() > 2 && language[2] != '-'))
                return false;
            // Setting bit 0x20 folds ASCII capitals, as in T (0x54) to t (0x74).
            const char a = char(language[0] | 0x20);
            const char b = char(language[1] | 0x20);
            return (a == 't' && b == 'r') || (a == 'a' && b == 'z');
        }

        // The apostrophe 0x27 and the digits 0x30 to 0x39 are left out, so neither starts a new
        // word.
        bool IsCapitalizeSeparator(uint32_t c) noexcept
        {
            return c <= 0x26 || (c >= 0x28 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
                   (c >= 0x7B && c <= 0x7F) || c == 0xA0 || (c >= 0x2000 && c <= 0x200B) || c == 0x3000;
        }

        // U+0E33 and U+0EB3 are listed by hand because Unicode classes these Thai and Lao vowel
        // signs as letters, not marks, so the class 2 test does not find them.
        bool ContinuesGraphemeCluster(uint32_t c) noexcept
        {
            return FirstLetterClass(c) == 2 || c == 0x200D || c == 0x0E33 || c == 0x0EB3 ||
                   (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x1F3FB && c <= 0x1F3FF);
        }
    }

    core::String StripDefaultIgnorables(core::StringView text)
    {
        return RemoveDefaultIgnorables(text);
    }

    core::String StripControlCharacters(core::StringView text, uint64_t& removed)
    {
        return RemoveControlCharacters(text, removed);
    }

    bool IsOnlyBidiControls(core::StringView text) noexcept
    {
        // Without this check an empty text would skip the loop and count as a match.
        if (text.Length() == 0)
            return false;
        const char* cursor = text.Begin();
        while (cursor < text.End())
        {
            uint32_t length = 1;
            const uint32_t c = DecodeUtf8Lenient(cursor, uint64_t(text.End() - cursor), length);
            cursor += length;
            if (!(c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
                  (c >= 0x2066 && c <= 0x2069)))
                return false;
        }
        return true;
    }

    core::Array<uint32_t> DecodeCodePoints(core::StringView text)
    {
        core::Array<uint32_t> codePoints;
        // Each code point uses at least one byte, so the byte length is an upper bound for the
        // count.
        codePoints.Reserve(text.Length());
        const char* cursor = text.Begin();
        while (cursor < text.End())
            codePoints.PushBack(core::Utf8::NextBounded(cursor, text.End()));
        return codePoints;
    }

    core::Array<GraphemeBoundary> GraphemeBoundaries(core::StringView text)
    {
        core::Array<GraphemeBoundary> boundaries;
        const char* cursor = text.Begin();
        uint64_t index = 0;
        uint32_t previous = 0;
        while (cursor < text.End())
        {
            uint32_t length = 1;
            const uint32_t c = DecodeUtf8Lenient(cursor, uint64_t(text.End() - cursor), length);
            // A joiner holds on to the code point after it as well, hence the look at previous.
            // The index test makes a text that begins with a combining mark still open with a
            // boundary. For e, U+0301, x the entries are {0, 0}, {3, 2} and, from the end, {4, 3}.
            if (index == 0 || !(ContinuesGraphemeCluster(c) || previous == 0x200D))
                boundaries.PushBack({uint64_t(cursor - text.Begin()), index});
            previous = c;
            cursor += length;
            ++index;
        }
        // An empty text yields this entry alone, {0, 0}.
        boundaries.PushBack({text.Length(), index});
        return boundaries;
    }

    bool IsCased(uint32_t c) noexcept
    {
        // The special table catches letters such as U+00DF, which has no simple mapping but
        // uppercases to two letters.
        return SimpleUpper(c) != c || SimpleLower(c) != c ||
               FindCaseRow(tables::SpecialUpperCase, tables::SpecialUpperCaseCount, c) != nullptr;
    }

    core::String ToUpper(core::StringView text, core::StringView language)
    {
        const bool turkic = IsTurkicLanguage(language);
        core::String out;
        const char* cursor = text.Begin();
        while (cursor < text.End())
        {
            const uint32_t c = core::Utf8::NextBounded(cursor, text.End());
            // Checked before the tables, which would turn i into the dotless capital I.
            if (turkic && c == 0x69)
                out.AppendCodePoint(0x130);
            else if (const tables::SpecialCase* special =
                         FindCaseRow(tables::SpecialUpperCase, tables::SpecialUpperCaseCount, c))
                AppendSpecialCase(out, *special);
            else
                out.AppendCodePoint(SimpleUpper(c));
        }
        return out;
    }

    core::String ToLower(core::StringView text, core::StringView language)
    {
        const bool turkic = IsTurkicLanguage(language);
        const core::Array<uint32_t> codePoints = DecodeCodePoints(text);
        core::String out;
        for (uint64_t i = 0; i < codePoints.Count(); ++i)
        {
            const uint32_t c = codePoints[i];
            if (turkic && c == 0x49)
                out.AppendCodePoint(0x131);
            else if (turkic && c == 0x130)
                out.AppendCodePoint(0x69);
            else if (c == 0x3A3)
            {
                // Final sigma: a cased letter before it and none after.
                const bool isFinal = i > 0 && IsCased(codePoints[i - 1]) &&
                                   (i + 1 == codePoints.Count() || !IsCased(codePoints[i + 1]));
                // A sigma at index 0 is never final. In omicron, sigma the sigma is last and
                // follows a cased letter, giving U+03C2; in sigma, omicron it gives U+03C3.
                out.AppendCodePoint(isFinal ? 0x3C2 : 0x3C3);
            }
            else if (const tables::SpecialCase* special =
                         FindCaseRow(tables::SpecialLowerCase, tables::SpecialLowerCaseCount, c))
                AppendSpecialCase(out, *special);
            else
                out.AppendCodePoint(SimpleLower(c));
        }
        return out;
    }

    // With atWordStart true, "don't 3d" becomes "Don't 3d": the apostrophe does not reopen a word,
    // and the digit 3 uses up the word start, so d is copied. A caller that splits a run of text
    // into pieces has to work out atWordStart for each piece.
    core::String Capitalize(core::StringView text, bool atWordStart, core::StringView language)
    {
        const bool turkic = IsTurkicLanguage(language);
        core::String out;
        bool wordStart = atWordStart;
        const char* cursor = text.Begin();
        while (cursor < text.End())
        {
            const uint32_t c = core::Utf8::NextBounded(cursor, text.End());
            if (IsCapitalizeSeparator(c))
            {
                out.AppendCodePoint(c);
                wordStart = true;
                continue;
            }
            if (!wordStart)
            {
                out.AppendCodePoint(c);
                continue;
            }
            // Cleared for whatever comes first in the word, even if it has no case mapping.
            wordStart = false;
            if (turkic && c == 0x69)
                out.AppendCodePoint(0x130);
            else if (const tables::CasePair* title = FindCaseRow(tables::TitleCase, tables::TitleCaseCount, c))
                out.AppendCodePoint(title->mapped);
            else
                out.AppendCodePoint(SimpleUpper(c));
        }
        return out;
    }
}
