/*
 * Turns UTF-16 text into lists of cut positions in three stages: the text is split into code
 * points, each one gets a break class, and a finder walks the classes to decide where neighbours
 * stay together. The class is stored as a plain byte in SegmentCodePoint, so a finder must cast it
 * back to the same enum its classifier returned. The finders append to the caller's arrays without
 * clearing them, so these must arrive empty. The only data shared between calls is the resolved
 * property rows, which the classifiers read after their fixed lists. In the classifiers the order
 * of the tests is part of the result, because many code points satisfy several of them.
 */
#include "javascript/intl/Segmentation.h"

#include "javascript/runtime/PrimitiveString.h"
#include "javascript/unicode/UnicodeProperties.h"

namespace javascript
{
    namespace
    {
        // Scans linearly, so the lists need no sorting; N is deduced from the array, and a list
        // can grow without a separate count to update.
        template <uint64_t N>
        bool SegmentListHas(const uint32_t (&list)[N], uint32_t codePoint) noexcept
        {
            for (uint32_t listed : list)
            {
                if (listed == codePoint)
                    return true;
            }
            return false;
        }

        // Prepend code points that lie outside the two ranges tested in GetGraphemeBreakClass.
        // Several have general category Cf and would count as Control if they were missing here.
        constexpr uint32_t GraphemePrependSingles[] = {0x06DD,  0x070F,  0x0890,  0x0891,  0x08E2,  0x0D4E,
                                                       0x110BD, 0x110CD, 0x111C2, 0x111C3, 0x1193F, 0x11941,
                                                       0x11A3A, 0x11D46};
        constexpr uint32_t WordNewlines[] = {0x000B, 0x000C, 0x0085, 0x2028, 0x2029};
        constexpr uint32_t WordMidNums[] = {0x002C, 0x003B, 0x037E, 0x0589, 0x060C, 0x060D, 0x066C, 0x07F8,
                                            0x2044, 0xFE10, 0xFE14, 0xFE50, 0xFE54, 0xFF0C, 0xFF1B};
        // Marks that join both letters and digits: IsMidLetterLike and IsMidNumLike both accept
        // this class, while WordMidLetters and WordMidNums serve one side only.
        constexpr uint32_t WordMidNumLets[] = {0x002E, 0x2018, 0x2019, 0x2024, 0xFE52, 0xFF07, 0xFF0E};
        constexpr uint32_t WordMidLetters[] = {0x003A, 0x00B7, 0x0387, 0x055F, 0x05F4,
                                               0x2027, 0xFE13, 0xFE55, 0xFF1A};
        constexpr uint32_t WordKatakanaSingles[] = {0x309B, 0x309C, 0x30A0, 0x30FC, 0xFF70};
        // CR and LF share one class here, so FindSentenceBoundaries has to look at the code points
        // themselves to keep a CR LF pair together.
        constexpr uint32_t SentenceSeps[] = {0x000A, 0x000D, 0x0085, 0x2028, 0x2029};
        constexpr uint32_t SentenceATerms[] = {0x002E, 0x2024, 0xFE52, 0xFF0E};
        constexpr uint32_t SentenceSContinues[] = {0x002C, 0x002D, 0x003A, 0x003B, 0x055D, 0x060C, 0x060D,
                                                   0x07F8, 0x1802, 0x1808, 0x2013, 0x2014, 0x3001, 0xFE10,
                                                   0xFE11, 0xFE13, 0xFE31, 0xFE32, 0xFE50, 0xFE51, 0xFE55,
                                                   0xFE58, 0xFE63, 0xFF0C, 0xFF0D, 0xFF1A, 0xFF1B, 0xFF64};

        // Answers for c below 0x80 without touching the property rows; GetWordBreakClass guards
        // that range.
        WordBreakClass AsciiWordBreakClass(uint32_t c) noexcept
        {
            switch (c)
            {
            case 0x0D: return WordBreakClass::CR;
            case 0x0A: return WordBreakClass::LF;
            case 0x0B:
            case 0x0C: return WordBreakClass::Newline;
            case 0x20: return WordBreakClass::WSegSpace;
            case 0x22: return WordBreakClass::DoubleQuote;
            case 0x27: return WordBreakClass::SingleQuote;
            case 0x2C:
            case 0x3B: return WordBreakClass::MidNum;
            case 0x2E: return WordBreakClass::MidNumLet;
            case 0x3A: return WordBreakClass::MidLetter;
            case 0x5F: return WordBreakClass::ExtendNumLet;
            default: break;
            }
            if (c >= '0' && c <= '9')
                return WordBreakClass::Numeric;
            // Setting bit 0x20 folds upper case onto lower case: 'A' is 0x41 and becomes 0x61. The
            // neighbours of the upper case range stay outside, as '@' becomes 0x60 and '[' becomes
            // 0x7B.
            if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')
                return WordBreakClass::ALetter;
            return WordBreakClass::Other;
        }

        // The classifier is a template argument, so each finder gets its own instance. Class has
        // to fit in the uint8_t field, which holds for the three enums as they are declared with
        // that base type.
        template <typename Class, Class (*Classify)(uint32_t) noexcept>
        core::Array<SegmentCodePoint> ClassifySegmentCodePoints(const char16_t* units, uint64_t count)
        {
            core::Array<SegmentCodePoint> points = SplitCodePoints(units, count);
            for (uint64_t i = 0; i < points.Count(); ++i)
                points[i].breakClass = static_cast<uint8_t>(Classify(points[i].codePoint));
            return points;
        }

        // These classes attach to whatever comes before them and are invisible to WordRulesJoin:
        // FindWordBoundaries skips them when it tracks prev, before and next.
        bool IsWordIgnorable(WordBreakClass c) noexcept
        {
            return c == WordBreakClass::Extend || c == WordBreakClass::Format || c == WordBreakClass::ZWJ;
        }

        bool IsAHLetter(WordBreakClass c) noexcept
        {
            return c == WordBreakClass::ALetter || c == WordBreakClass::HebrewLetter;
        }

        bool IsMidLetterLike(WordBreakClass c) noexcept
        {
            return c == WordBreakClass::MidLetter || c == WordBreakClass::MidNumLet || c == WordBreakClass::SingleQuote;
        }

        bool IsMidNumLike(WordBreakClass c) noexcept
        {
            return c == WordBreakClass::MidNum || c == WordBreakClass::MidNumLet || c == WordBreakClass::SingleQuote;
        }

        // Judges a segment by the class of its first code point, which is the one
        // FindWordBoundaries passes. Spaces, punctuation and pictographs give false.
        bool IsWordLikeClass(WordBreakClass c) noexcept
        {
            switch (c)
            {
            case WordBreakClass::ALetter:
            case WordBreakClass::HebrewLetter:
            case WordBreakClass::Numeric:
            case WordBreakClass::Katakana:
            case WordBreakClass::Hiragana:
            case WordBreakClass::Ideographic:
            case WordBreakClass::ExtendNumLet: return true;
            default: return false;
            }
        }

        // The word rules between the nearest non-ignorable code points around
        // position i; true when no boundary goes before i.
        bool WordRulesJoin(WordBreakClass before, WordBreakClass prev, WordBreakClass cur, WordBreakClass next,
                           uint64_t regionalIndicatorRun) noexcept
        {
            // The rules are tried from the top, and the first match joins. A mark between two
            // letters needs two rules, one for each side of the mark. In "can't" the quote joins
            // because next is 't', and then the 't' joins because before is 'n'; with only one of
            // the two rules the word would still be cut.
            if (IsAHLetter(prev) && IsAHLetter(cur))
                return true;
            if (IsAHLetter(prev) && IsMidLetterLike(cur) && IsAHLetter(next))
                return true;
            if (IsAHLetter(before) && IsMidLetterLike(prev) && IsAHLetter(cur))
                return true;
            // A single quote stays with a preceding Hebrew letter even when nothing follows it,
            // whereas the double quote below needs Hebrew letters on both sides.
            if (prev == WordBreakClass::HebrewLetter && cur == WordBreakClass::SingleQuote)
                return true;
            if (prev == WordBreakClass::HebrewLetter && cur == WordBreakClass::DoubleQuote &&
                next == WordBreakClass::HebrewLetter)
                return true;
            if (before == WordBreakClass::HebrewLetter && prev == WordBreakClass::DoubleQuote &&
                cur == WordBreakClass::HebrewLetter)
                return true;
            if ((prev == WordBreakClass::Numeric || IsAHLetter(prev)) && cur == WordBreakClass::Numeric)
                return true;
            if (prev == WordBreakClass::Numeric && IsAHLetter(cur))
                return true;
            // The digit counterpart of the letter and mark rules. "3.14" stays whole: the '.'
            // joins as next is a digit, and the '1' joins as before is a digit. In "3,a" the comma
            // is cut off, since next is a letter.
            if (before == WordBreakClass::Numeric && IsMidNumLike(prev) && cur == WordBreakClass::Numeric)
                return true;
            if (prev == WordBreakClass::Numeric && IsMidNumLike(cur) && next == WordBreakClass::Numeric)
                return true;
            // Only runs of the same class join, so a change from Hiragana to ideographs is a
            // boundary.
            if (prev == cur && (cur == WordBreakClass::Katakana || cur == WordBreakClass::Hiragana ||
                                cur == WordBreakClass::Ideographic))
                return true;
            if ((IsAHLetter(prev) || prev == WordBreakClass::Numeric || prev == WordBreakClass::Katakana ||
                 prev == WordBreakClass::ExtendNumLet) &&
                cur == WordBreakClass::ExtendNumLet)
                return true;
            // May return at once, because the one rule left below concerns regional indicators
            // only.
            if (prev == WordBreakClass::ExtendNumLet)
                return IsAHLetter(cur) || cur == WordBreakClass::Numeric || cur == WordBreakClass::Katakana;
            // Regional indicators pair up from the start of their run. The count excludes cur, so
            // odd means that cur completes a pair: with four in a row the counts before the
            // second, third and fourth are 1, 2 and 3, giving join, cut, join.
            return prev == WordBreakClass::RegionalIndicator && cur == WordBreakClass::RegionalIndicator &&
                   regionalIndicatorRun % 2 == 1;
        }
    }

    // Tests run from cheap ranges to property rows, and specific classes come before the broad Cc
    // and Cf test, which would otherwise claim some of their members as Control.
    GraphemeBreakClass GetGraphemeBreakClass(uint32_t c) noexcept
    {
        if (c == 0x0D)
            return GraphemeBreakClass::CR;
        if (c == 0x0A)
            return GraphemeBreakClass::LF;
        // CR and LF have been taken out above, as the finder must tell them from other controls to
        // keep CR LF whole.
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F))
            return GraphemeBreakClass::Control;
        if (c < 0x300)
            return c == 0xAD ? GraphemeBreakClass::Control : GraphemeBreakClass::Other;
        // U+200D has category Cf, so it must be caught before the Control test; otherwise joined
        // emoji sequences would fall apart.
        if (c == 0x200D)
            return GraphemeBreakClass::ZWJ;
        if ((c >= 0x1100 && c <= 0x115F) || (c >= 0xA960 && c <= 0xA97C))
            return GraphemeBreakClass::L;
        if ((c >= 0x1160 && c <= 0x11A7) || (c >= 0xD7B0 && c <= 0xD7C6))
            return GraphemeBreakClass::V;
        if ((c >= 0x11A8 && c <= 0x11FF) || (c >= 0xD7CB && c <= 0xD7FB))
            return GraphemeBreakClass::T;
        // Precomposed Hangul syllables come in blocks of 28, the first without a trailing
        // consonant and 27 with one. U+AC00 has offset 0 and is LV, U+AC01 has offset 1 and is
        // LVT, and U+AC1C has offset 28 and is LV again.
        if (c >= 0xAC00 && c <= 0xD7A3)
            return (c - 0xAC00) % 28 == 0 ? GraphemeBreakClass::LV : GraphemeBreakClass::LVT;
        const ResolvedProperties& properties = GetResolvedProperties();
        // Emoji modifiers count as Extend so that a skin tone stays with the emoji before it.
        if (properties.graphemeExtend->Contains(c) || properties.emojiModifier->Contains(c))
            return GraphemeBreakClass::Extend;
        if (properties.regionalIndicator->Contains(c))
            return GraphemeBreakClass::RegionalIndicator;
        if ((c >= 0x0600 && c <= 0x0605) || (c >= 0x11A84 && c <= 0x11A89) || SegmentListHas(GraphemePrependSingles, c))
            return GraphemeBreakClass::Prepend;
        // The line and paragraph separators are neither Cc nor Cf and are therefore named. U+200C
        // is category Cf but must not cut a cluster, so it is kept out.
        if (c == 0x2028 || c == 0x2029 ||
            (c != 0x200C && (properties.Cc->Contains(c) || properties.Cf->Contains(c))))
            return GraphemeBreakClass::Control;
        // The two named vowel signs, Thai and Lao, are letters by category, so the Mc row does not
        // cover them.
        if (c == 0x0E33 || c == 0x0EB3 || properties.Mc->Contains(c))
            return GraphemeBreakClass::SpacingMark;
        if (properties.extendedPictographic->Contains(c))
            return GraphemeBreakClass::ExtendedPictographic;
        return GraphemeBreakClass::Other;
    }

    // The fixed lists go first and the property rows follow from narrow to broad. The alphabetic
    // row comes after the script rows because their letters are alphabetic too and would all turn
    // into ALetter.
    WordBreakClass GetWordBreakClass(uint32_t c) noexcept
    {
        if (c < 0x80)
            return AsciiWordBreakClass(c);
        if (SegmentListHas(WordNewlines, c))
            return WordBreakClass::Newline;
        if (SegmentListHas(WordMidNums, c))
            return WordBreakClass::MidNum;
        if (SegmentListHas(WordMidNumLets, c))
            return WordBreakClass::MidNumLet;
        if (SegmentListHas(WordMidLetters, c))
            return WordBreakClass::MidLetter;
        // U+202F is a space separator by category; taken here, it links letters and digits instead
        // of becoming WSegSpace.
        if (c == 0x202F)
            return WordBreakClass::ExtendNumLet;
        if (c == 0x200D)
            return WordBreakClass::ZWJ;
        if ((c >= 0x3031 && c <= 0x3035) || SegmentListHas(WordKatakanaSingles, c))
            return WordBreakClass::Katakana;
        const ResolvedProperties& properties = GetResolvedProperties();
        // Has to precede the Cf test, as U+200C is category Cf. Spacing marks count as Extend for
        // words, while graphemes give them a class of their own.
        if (c == 0x200C || properties.graphemeExtend->Contains(c) || properties.Mc->Contains(c) ||
            properties.emojiModifier->Contains(c))
            return WordBreakClass::Extend;
        if (properties.Cf->Contains(c))
            return WordBreakClass::Format;
        if (properties.regionalIndicator->Contains(c))
            return WordBreakClass::RegionalIndicator;
        if (properties.katakana->Contains(c))
            return WordBreakClass::Katakana;
        if (properties.hiragana->Contains(c))
            return WordBreakClass::Hiragana;
        if (properties.ideographic->Contains(c))
            return WordBreakClass::Ideographic;
        // The Lo test leaves Hebrew punctuation out of HebrewLetter.
        if (properties.hebrew->Contains(c) && properties.Lo->Contains(c))
            return WordBreakClass::HebrewLetter;
        if (properties.alphabetic->Contains(c))
            return WordBreakClass::ALetter;
        if (properties.Nd->Contains(c))
            return WordBreakClass::Numeric;
        if (properties.Pc->Contains(c))
            return WordBreakClass::ExtendNumLet;
        // U+00A0 and U+2007 are no-break spaces and fall through to Other, so a run of them is not
        // merged the way ordinary spaces are.
        if (c != 0x00A0 && c != 0x2007 && properties.Zs->Contains(c))
            return WordBreakClass::WSegSpace;
        if (properties.extendedPictographic->Contains(c))
            return WordBreakClass::ExtendedPictographic;
        return WordBreakClass::Other;
    }

    // Separators are tested before white space, as all five are white space as well, and the ATerm
    // list before the sentence terminal row, which also has the full stop.
    SentenceBreakClass GetSentenceBreakClass(uint32_t c) noexcept
    {
        if (SegmentListHas(SentenceSeps, c))
            return SentenceBreakClass::Sep;
        if (c == 0x22 || c == 0x27)
            return SentenceBreakClass::Close;
        if (SegmentListHas(SentenceATerms, c))
            return SentenceBreakClass::ATerm;
        if (SegmentListHas(SentenceSContinues, c))
            return SentenceBreakClass::SContinue;
        const ResolvedProperties& properties = GetResolvedProperties();
        // The c > 0x7F check spares ASCII the row lookups; it has no marks or format characters.
        if (c > 0x7F && (c == 0x200D || properties.graphemeExtend->Contains(c) || properties.Mc->Contains(c) ||
                         properties.Cf->Contains(c)))
            return SentenceBreakClass::Extend;
        if (properties.whiteSpace->Contains(c))
            return SentenceBreakClass::Sp;
        // The case rows come before the alphabetic one, leaving OLetter for letters without case.
        // FindSentenceBoundaries depends on this split to tell a new sentence from a continued
        // one.
        if (properties.lowercase->Contains(c))
            return SentenceBreakClass::Lower;
        if (properties.uppercase->Contains(c) || properties.Lt->Contains(c))
            return SentenceBreakClass::Upper;
        if (properties.alphabetic->Contains(c))
            return SentenceBreakClass::OLetter;
        if (properties.Nd->Contains(c))
            return SentenceBreakClass::Numeric;
        if (properties.sentenceTerminal->Contains(c))
            return SentenceBreakClass::STerm;
        if (properties.Ps->Contains(c) || properties.Pe->Contains(c) || properties.Pi->Contains(c) ||
            properties.Pf->Contains(c))
            return SentenceBreakClass::Close;
        return SentenceBreakClass::Other;
    }

    core::Array<SegmentCodePoint> SplitCodePoints(const char16_t* units, uint64_t count)
    {
        core::Array<SegmentCodePoint> points;
        // There are at most as many code points as units, so count is an upper bound.
        points.Reserve(count);
        uint64_t i = 0;
        while (i < count)
        {
            const uint32_t unit = units[i];
            // The i + 1 < count test must come before units[i + 1] is read; a high surrogate at
            // the very end falls to the else branch and stands alone.
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            {
                // For the pair D83D DE00 this gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                points.PushBack(SegmentCodePoint{0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00u), i, 0});
                i += 2;
            }
            else
            {
                points.PushBack(SegmentCodePoint{unit, i, 0});
                ++i;
            }
        }
        return points;
    }

    core::Array<SegmentCodePoint> SplitCodePoints(const PrimitiveString& text)
    {
        return SplitCodePoints(text.Data(), text.Length());
    }

    void FindGraphemeBoundaries(const char16_t* units, uint64_t count, core::Array<uint64_t>& boundaries)
    {
        using G = GraphemeBreakClass;
        const core::Array<SegmentCodePoint> points =
            ClassifySegmentCodePoints<G, GetGraphemeBreakClass>(units, count);
        // The start is pushed unconditionally and the end only for non-empty text, so empty text
        // yields the single 0 and no duplicate.
        boundaries.PushBack(0);
        // pictographicRun means that the code points so far end in a pictograph followed only by
        // Extend; pictographicZwj means that such a run was followed by a ZWJ. Both, like
        // regionalIndicators, describe what lies before cur, so they are updated after the join
        // decision.
        bool pictographicRun = false;
        bool pictographicZwj = false;
        uint64_t regionalIndicators = 0;
        for (uint64_t i = 0; i < points.Count(); ++i)
        {
            const G cur = static_cast<G>(points[i].breakClass);
            if (i > 0)
            {
                const G prev = static_cast<G>(points[i - 1].breakClass);
                bool join = false;
                // The order of this chain matters: CR LF is the sole join allowed next to a
                // control, and the control test has to precede the Extend test, or a combining
                // mark would attach to a line feed.
                if (prev == G::CR && cur == G::LF)
                    join = true;
                else if (prev == G::CR || prev == G::LF || prev == G::Control || cur == G::CR || cur == G::LF ||
                         cur == G::Control)
                    join = false;
                else if (prev == G::L && (cur == G::L || cur == G::V || cur == G::LV || cur == G::LVT))
                    join = true;
                else if ((prev == G::LV || prev == G::V) && (cur == G::V || cur == G::T))
                    join = true;
                else if ((prev == G::LVT || prev == G::T) && cur == G::T)
                    join = true;
                else if (cur == G::Extend || cur == G::ZWJ || cur == G::SpacingMark || prev == G::Prepend)
                    join = true;
                else if (prev == G::ZWJ && cur == G::ExtendedPictographic && pictographicZwj)
                    join = true;
                else if (prev == G::RegionalIndicator && cur == G::RegionalIndicator && regionalIndicators % 2 == 1)
                    join = true;
                if (!join)
                    boundaries.PushBack(points[i].index);
            }
            if (cur == G::ExtendedPictographic)
            {
                pictographicRun = true;
                pictographicZwj = false;
            }
            else if (cur == G::ZWJ)
            {
                // A ZWJ counts only directly after a run, so a second ZWJ in a row clears the
                // flag. For woman, ZWJ, woman: the first sets the run, the ZWJ turns it into
                // pictographicZwj, and the second woman joins and starts a new run.
                pictographicZwj = pictographicRun;
                pictographicRun = false;
            }
            else if (cur != G::Extend)
            {
                pictographicRun = false;
                pictographicZwj = false;
            }
            // Any other class resets the count, Extend included, unlike in FindWordBoundaries,
            // where ignorables leave it alone.
            regionalIndicators = cur == G::RegionalIndicator ? regionalIndicators + 1 : 0;
        }
        if (count != 0)
            boundaries.PushBack(count);
    }

    void FindGraphemeBoundaries(const PrimitiveString& text, core::Array<uint64_t>& boundaries)
    {
        FindGraphemeBoundaries(text.Data(), text.Length(), boundaries);
    }

    // Appends one wordLike entry for each segment, together with the segment's start; boundaries
    // ends up one entry longer because of the closing count. "a b" gives boundaries 0, 1, 2, 3 and
    // wordLike 1, 0, 1.
    void FindWordBoundaries(const char16_t* units, uint64_t count, core::Array<uint64_t>& boundaries,
                            core::Array<uint8_t>& wordLike)
    {
        using W = WordBreakClass;
        const core::Array<SegmentCodePoint> points = ClassifySegmentCodePoints<W, GetWordBreakClass>(units, count);
        const uint64_t n = points.Count();
        const auto classAt = [&points](uint64_t i) noexcept { return static_cast<W>(points[i].breakClass); };
        // No class: the ends of the text, or nothing but ignorables.
        constexpr W none = W::Other;
        // prev and before are the last two non-ignorable classes already passed. havePrev is
        // needed because none equals Other, which is also a real class.
        bool havePrev = false;
        W prev = none;
        W before = none;
        uint64_t regionalIndicatorRun = 0;
        // Where the search for the next non-ignorable code point last ended.
        uint64_t nextSearch = 0;
        W nextClass = none;
        for (uint64_t i = 0; i < n; ++i)
        {
            const W cur = classAt(i);
            bool boundary;
            if (i == 0)
                boundary = true;
            else
            {
                // Line breaks, ZWJ sequences and runs of spaces are judged by the direct
                // neighbour, ignorables included; the remaining rules use prev. The line break
                // test must precede the ignorable test so that a mark after a newline starts a
                // segment of its own.
                const W prevRaw = classAt(i - 1);
                const bool ignorable = IsWordIgnorable(cur);
                if (prevRaw == W::CR && cur == W::LF)
                    boundary = false;
                else if (prevRaw == W::CR || prevRaw == W::LF || prevRaw == W::Newline || cur == W::CR ||
                         cur == W::LF || cur == W::Newline)
                    boundary = true;
                else if ((prevRaw == W::ZWJ && cur == W::ExtendedPictographic) ||
                         (prevRaw == W::WSegSpace && cur == W::WSegSpace))
                    boundary = false;
                else if (ignorable)
                    boundary = false;
                else if (!havePrev)
                    boundary = true;
                else
                {
                    if (nextSearch <= i)
                    {
                        // cur is not ignorable here, so the scan passes over the ignorables behind
                        // it and stops at the next class that matters. The next scan starts beyond
                        // that point, so all scans together cover the text at most once.
                        nextSearch = i + 1;
                        while (nextSearch < n && IsWordIgnorable(classAt(nextSearch)))
                            ++nextSearch;
                        nextClass = nextSearch < n ? classAt(nextSearch) : none;
                    }
                    boundary = !WordRulesJoin(before, prev, cur, nextClass, regionalIndicatorRun);
                }
            }
            if (boundary)
            {
                boundaries.PushBack(points[i].index);
                wordLike.PushBack(IsWordLikeClass(cur) ? 1 : 0);
            }
            // Ignorables between two indicators leave the count unchanged, so the pair still
            // joins.
            if (cur == W::RegionalIndicator)
                ++regionalIndicatorRun;
            else if (!IsWordIgnorable(cur))
                regionalIndicatorRun = 0;
            // Must follow the decision above, which needs the state from before cur.
            if (!IsWordIgnorable(cur))
            {
                before = havePrev ? prev : none;
                prev = cur;
                havePrev = true;
            }
        }
        // For non-empty text the loop has already pushed the start at i == 0, so only the end is
        // missing.
        if (n == 0)
            boundaries.PushBack(0);
        else
            boundaries.PushBack(count);
    }

    void FindWordBoundaries(const PrimitiveString& text, core::Array<uint64_t>& boundaries,
                            core::Array<uint8_t>& wordLike)
    {
        FindWordBoundaries(text.Data(), text.Length(), boundaries, wordLike);
    }

    // Looks for a terminator, skips the closing marks and spaces after it, and then decides from
    // the next code point whether a sentence starts there. In "Hi. Bob" the full stop at 2 leads
    // past the space to 'B', and the boundary is 4.
    void FindSentenceBoundaries(const char16_t* units, uint64_t count, core::Array<uint64_t>& boundaries)
    {
        using S = SentenceBreakClass;
        const core::Array<SegmentCodePoint> points =
            ClassifySegmentCodePoints<S, GetSentenceBreakClass>(units, count);
        const uint64_t n = points.Count();
        const auto classAt = [&points](uint64_t i) noexcept { return static_cast<S>(points[i].breakClass); };
        const auto skipExtends = [&](uint64_t k) noexcept {
            while (k < n && classAt(k) == S::Extend)
                ++k;
            return k;
        };
        boundaries.PushBack(0);
        uint64_t i = 0;
        while (i < n)
        {
            const S cur = classAt(i);
            if (cur == S::Sep)
            {
                uint64_t after = i + 1;
                if (points[i].codePoint == 0x0D && after < n && points[after].codePoint == 0x0A)
                    ++after;
                // A separator at the end of the text adds nothing here, as the end is pushed after
                // the loop; pushing both would duplicate it.
                if (after < n)
                    boundaries.PushBack(points[after].index);
                i = after;
                continue;
            }
            if (cur != S::ATerm && cur != S::STerm)
            {
                ++i;
                continue;
            }
            // The class before the terminator, seen through any Extend; it stays Other when
            // nothing else precedes.
            S prev = S::Other;
            for (uint64_t j = i; j > 0; --j)
            {
                if (classAt(j - 1) != S::Extend)
                {
                    prev = classAt(j - 1);
                    break;
                }
            }
            uint64_t k = skipExtends(i + 1);
            // Turns false as soon as a closing mark or space lies between the terminator and k;
            // the rules for numbers and abbreviations hold only without such a gap.
            bool adjacent = true;
            while (k < n && classAt(k) == S::Close)
            {
                k = skipExtends(k + 1);
                adjacent = false;
            }
            while (k < n && classAt(k) == S::Sp)
            {
                k = skipExtends(k + 1);
                adjacent = false;
            }
            // Only closing marks and spaces were left, so they belong to the last sentence.
            if (k == n)
                break;
            const S c = classAt(k);
            if (c == S::Sep)
            {
                // Leaves the boundary to the separator branch, which puts it after the line break,
                // so that the break ends this sentence instead of starting the next.
                i = k;
                continue;
            }
            bool join = false;
            if (cur == S::ATerm)
            {
                // Keeps "3.14" in one sentence, and the next test does the same for "U.S".
                if (adjacent && c == S::Numeric)
                    join = true;
                else if (adjacent && (prev == S::Upper || prev == S::Lower) && c == S::Upper)
                    join = true;
                else
                {
                    // Looks past digits, punctuation and spaces for the first deciding class. A
                    // lower case letter means that the sentence goes on, as in "etc. and";
                    // anything else, or the end of the text, leaves join false.
                    for (uint64_t j = k; j < n; ++j)
                    {
                        const S next = classAt(j);
                        if (next == S::Sep || next == S::Lower || next == S::Upper || next == S::OLetter ||
                            next == S::ATerm || next == S::STerm)
                        {
                            join = next == S::Lower;
                            break;
                        }
                    }
                }
            }
            // Applies after either kind of terminator, so "?," does not cut before the comma and
            // "..." stays together.
            if (c == S::SContinue || c == S::ATerm || c == S::STerm)
                join = true;
            if (!join)
                boundaries.PushBack(points[k].index);
            // Resumes at k itself, not after it, since k may be another terminator. k is at least
            // i + 1, so the loop advances.
            i = k;
        }
        if (count != 0)
            boundaries.PushBack(count);
    }

    void FindSentenceBoundaries(const PrimitiveString& text, core::Array<uint64_t>& boundaries)
    {
        FindSentenceBoundaries(text.Data(), text.Length(), boundaries);
    }
}
