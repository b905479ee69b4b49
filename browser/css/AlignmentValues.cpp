/*
 * Matches one or two tokens against the alignment keywords and turns them into a code and an
 * overflow byte. The content and self parsers each have their own position table but share the
 * matchers for positions and for safe and unsafe. The split finder works by trial: it runs the
 * same parsers over growing prefixes and drops the codes they give, so a caller that wants the
 * codes has to parse both ranges itself.
 */
#include "browser/css/AlignmentValues.h"

namespace browser::css
{
    namespace
    {
        struct AlignmentKeywordRow
        {
            const char* name;
            uint8_t code;
            // Set for left and right, which match only when the caller parses a justify property.
            bool justifyOnly;
        };

        constexpr AlignmentKeywordRow kContentPositions[] = {
            {"center", 2, false}, {"start", 8, false}, {"end", 9, false}, {"flex-start", 0, false},
            {"flex-end", 1, false}, {"left", 10, true}, {"right", 11, true},
        };

        // These codes are numbered apart from those in kContentPositions: center is 4 here and 2
        // there. A code can be read only by knowing which of the two parsers gave it.
        constexpr AlignmentKeywordRow kSelfPositions[] = {
            {"center", 4, false},     {"start", 7, false},     {"end", 8, false},  {"self-start", 9, false},
            {"self-end", 10, false},  {"flex-start", 2, false}, {"flex-end", 3, false}, {"left", 11, true},
            {"right", 12, true},
        };

        // Writes code only on a match. A keyword barred by justifyOnly counts as no match.
        template <uint64_t N>
        bool MatchAlignmentPosition(const Token& token, const AlignmentKeywordRow (&table)[N], bool isJustify,
                                    uint8_t& code) noexcept
        {
            for (const AlignmentKeywordRow& row : table)
            {
                if ((!row.justifyOnly || isJustify) && token.MatchesIdent(row.name))
                {
                    code = row.code;
                    return true;
                }
            }
            return false;
        }

        bool MatchOverflowPosition(const Token& token, uint8_t& overflow) noexcept
        {
            if (token.MatchesIdent("safe"))
                overflow = 1;
            else if (token.MatchesIdent("unsafe"))
                overflow = 2;
            else
                return false;
            return true;
        }
    }

    // On false, code keeps the caller's value but overflow may not: "safe stretch" fails with
    // overflow already set to 1.
    bool ParseContentAlignment(const TokenVector& tokens, uint64_t first, uint64_t end, bool isJustify,
                               uint8_t& code, uint8_t& overflow) noexcept
    {
        overflow = 0;
        // An empty or reversed range is ruled out before the subtraction, which would otherwise
        // wrap around in unsigned arithmetic.
        if (end > tokens.Count() || end <= first || end - first > 2)
            return false;
        const Token& a = tokens[first];
        if (end - first == 1)
        {
            if (a.MatchesIdent("normal"))
                code = 7;
            else if (a.MatchesIdent("space-between"))
                code = 3;
            else if (a.MatchesIdent("space-around"))
                code = 4;
            else if (a.MatchesIdent("space-evenly"))
                code = 5;
            else if (a.MatchesIdent("stretch"))
                code = 6;
            else if (!isJustify && a.MatchesIdent("baseline"))
                code = 12;
            else
                return MatchAlignmentPosition(a, kContentPositions, isJustify, code);
            return true;
        }
        const Token& b = tokens[first + 1];
        // For a justify property "first baseline" skips this branch and then fails below, as first
        // is no overflow keyword.
        if (!isJustify && b.MatchesIdent("baseline"))
        {
            if (a.MatchesIdent("first"))
            {
                code = 12;
                return true;
            }
            if (a.MatchesIdent("last"))
            {
                code = 13;
                return true;
            }
        }
        // Only a position may follow safe or unsafe: "safe center" gives code 2 with overflow 1,
        // while "safe space-around" is refused.
        if (!MatchOverflowPosition(a, overflow))
            return false;
        return MatchAlignmentPosition(b, kContentPositions, isJustify, code);
    }

    bool ParseSelfAlignment(const TokenVector& tokens, uint64_t first, uint64_t end, bool isJustify, bool isSelf,
                            uint8_t& code, uint8_t& overflow) noexcept
    {
        overflow = 0;
        if (end > tokens.Count() || end <= first || end - first > 2)
            return false;
        // True for justify-items alone, the one property here that takes the legacy keywords.
        const bool justifyItems = isJustify && !isSelf;
        const Token& a = tokens[first];
        if (end - first == 1)
        {
            if (isSelf && a.MatchesIdent("auto"))
                code = 0;
            else if (a.MatchesIdent("normal"))
                code = 6;
            else if (a.MatchesIdent("stretch"))
                code = 1;
            else if (a.MatchesIdent("baseline"))
                code = 5;
            else if (justifyItems && a.MatchesIdent("legacy"))
                code = 14;
            else
                return MatchAlignmentPosition(a, kSelfPositions, isJustify, code);
            return true;
        }
        const Token& b = tokens[first + 1];
        if (b.MatchesIdent("baseline") && (a.MatchesIdent("first") || a.MatchesIdent("last")))
        {
            // "first baseline" gets the same code as a lone "baseline". Unlike in content
            // alignment, both are accepted for justify properties too.
            code = a.MatchesIdent("first") ? 5 : 13;
            return true;
        }
        // The two words may come in either order, so "legacy left" and "left legacy" both give 15.
        // With legacy twice, other is legacy again and the value is refused.
        if (justifyItems && (a.MatchesIdent("legacy") || b.MatchesIdent("legacy")))
        {
            const Token& other = a.MatchesIdent("legacy") ? b : a;
            if (other.MatchesIdent("left"))
                code = 15;
            else if (other.MatchesIdent("right"))
                code = 16;
            else if (other.MatchesIdent("center"))
                code = 17;
            else
                return false;
            return true;
        }
        if (!MatchOverflowPosition(a, overflow))
            return false;
        return MatchAlignmentPosition(b, kSelfPositions, isJustify, code);
    }

    // Returns false and leaves index alone when no split works, which includes a count of 0.
    bool FindAlignmentSplit(const TokenVector& tokens, uint64_t count, bool isContent, bool isSelf,
                            uint64_t& index) noexcept
    {
        if (count > tokens.Count())
            count = tokens.Count();
        // The shortest align part that leaves a valid justify part wins. For the content value
        // "safe center start", i = 1 fails because safe cannot stand alone; i = 2 accepts "safe
        // center", start then parses as the justify part, and index becomes 2.
        for (uint64_t i = 1; i <= count; ++i)
        {
            uint8_t code;
            uint8_t overflow;
            const bool align = isContent ? ParseContentAlignment(tokens, 0, i, false, code, overflow)
                                         : ParseSelfAlignment(tokens, 0, i, false, isSelf, code, overflow);
            if (!align)
                continue;
            const bool justify = i == count ||
                                 (isContent ? ParseContentAlignment(tokens, i, count, true, code, overflow)
                                            : ParseSelfAlignment(tokens, i, count, true, isSelf, code, overflow));
            if (justify)
            {
                index = i;
                return true;
            }
        }
        return false;
    }
}
