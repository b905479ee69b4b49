/*
 * Maps CSS keywords to the small numeric codes kept in a ComputedStyle, using one table per
 * property. The Parse functions judge a single token; the Apply functions check the token count,
 * parse into locals and only then write, so a refused value changes nothing. Several keywords can
 * share a code, so a code cannot be turned back into its keyword, and ApplyDisplay records the
 * differences it needs in separate flags. flex-basis is the one property here that also takes
 * lengths, and its three fields are written together.
 */
#include "browser/style/BoxKeywords.h"

#include "browser/style/ComputedStyle.h"
#include "browser/style/SizingValues.h"

namespace browser::style
{
    namespace
    {
        // Codes are shared on purpose of layout: "list-item", "flow-root" and "flow" become 1 like
        // "block", and the -webkit- box forms become 5 and 6 like the flex ones. The distinction
        // has to be read from the token before it is lost, as ApplyDisplay does; "math" has no row
        // because it is handled there.
        constexpr KeywordCode kDisplayKeywords[] = {
            {"none", 0},
            {"inline", 2},
            {"contents", 3},
            {"flex", 5},
            {"inline-flex", 6},
            {"-webkit-box", 5},
            {"-webkit-inline-box", 6},
            {"grid", 7},
            {"inline-grid", 8},
            {"inline-block", 4},
            {"table", 9},
            {"inline-table", 10},
            {"table-row-group", 11},
            {"table-header-group", 12},
            {"table-footer-group", 13},
            {"table-row", 14},
            {"table-column-group", 15},
            {"table-column", 16},
            {"table-cell", 17},
            {"table-caption", 18},
            {"block", 1},
            {"list-item", 1},
            {"flow-root", 1},
            {"flow", 1},
        };

        // "overlay" is stored as 3, so it behaves exactly like "auto" from here on.
        constexpr KeywordCode kOverflowKeywords[] = {
            {"visible", 0}, {"hidden", 1}, {"scroll", 2}, {"auto", 3}, {"clip", 4}, {"overlay", 3},
        };

        constexpr KeywordCode kFlexDirectionKeywords[] = {
            {"row", 0}, {"row-reverse", 1}, {"column", 2}, {"column-reverse", 3},
        };

        constexpr KeywordCode kFlexWrapKeywords[] = {
            {"nowrap", 0}, {"wrap", 1}, {"wrap-reverse", 2},
        };

        constexpr KeywordCode kObjectFitKeywords[] = {
            {"fill", 0}, {"contain", 1}, {"cover", 2}, {"none", 3}, {"scale-down", 4},
        };

        // The last row holds modes that are accepted but stored as 0. Listing them makes such a
        // declaration valid, so it replaces an earlier blend mode instead of being ignored.
        constexpr KeywordCode kBlendModeKeywords[] = {
            {"normal", 0},      {"multiply", 1},    {"screen", 2},      {"darken", 3},
            {"lighten", 4},     {"overlay", 5},     {"color-dodge", 6}, {"color-burn", 7},
            {"hard-light", 8},  {"soft-light", 9},  {"difference", 10}, {"exclusion", 11},
            {"hue", 0},         {"saturation", 0},  {"color", 0},       {"luminosity", 0},
        };
    }

    bool ParseDisplay(const css::Token& token, uint8_t& code) noexcept
    {
        return MatchKeyword(token, kDisplayKeywords, code);
    }

    bool ParseOverflow(const css::Token& token, uint8_t& code) noexcept
    {
        return MatchKeyword(token, kOverflowKeywords, code);
    }

    bool ParseFlexDirection(const css::Token& token, uint8_t& code) noexcept
    {
        return MatchKeyword(token, kFlexDirectionKeywords, code);
    }

    bool ParseFlexWrap(const css::Token& token, uint8_t& code) noexcept
    {
        return MatchKeyword(token, kFlexWrapKeywords, code);
    }

    bool ParseObjectFit(const css::Token& token, uint8_t& code) noexcept
    {
        return MatchKeyword(token, kObjectFitKeywords, code);
    }

    bool ParseBlendMode(const css::Token& token, uint8_t& code) noexcept
    {
        return MatchKeyword(token, kBlendModeKeywords, code);
    }

    // The three accepted forms exclude each other, so each success writes all three outputs;
    // otherwise a keyword or content flag from an earlier value could stay next to a new length.
    bool ParseFlexBasis(const css::Token& token, const FontContext& font, TaggedLP& flexBasis, bool& isContent,
                        uint8_t& keyword)
    {
        uint8_t sizing;
        if (token.MatchesIdent("content"))
        {
            flexBasis = TaggedLP::Auto();
            isContent = true;
            keyword = 0;
            return true;
        }
        if (ParseSizingKeyword(token, sizing))
        {
            flexBasis = TaggedLP::Auto();
            isContent = false;
            keyword = sizing;
            return true;
        }
        TaggedLP value;
        // Kind 1 is auto, whose number has no meaning, so only real lengths and percentages are
        // range checked. The >= form also turns NaN away.
        if (!ParseLengthPercentageOrAuto(token, font, value) || !(value.kind == 1 || value.value.value >= 0))
            return false;
        flexBasis = std::move(value);
        isContent = false;
        keyword = 0;
        return true;
    }

    bool ApplyDisplay(const css::TokenVector& tokens, ComputedStyle& style) noexcept
    {
        uint8_t code;
        if (tokens.Count() == 1 && ParseDisplay(tokens[0], code))
        {
            style.display = code;
            // The flags come from the keyword, because the code alone no longer tells these forms
            // apart. They are rewritten on each success, so "list-item" followed by "block" leaves
            // displayListItem at 0.
            style.displayFlowRoot = tokens[0].MatchesIdent("flow-root");
            style.displayListItem = tokens[0].MatchesIdent("list-item");
            style.displayLegacyBox =
                tokens[0].MatchesIdent("-webkit-box") || tokens[0].MatchesIdent("-webkit-inline-box");
            return true;
        }
        // "math" and "inline math" store the inline code 2, and "block math" stores the block code
        // 1. The order is fixed: "math inline" is refused.
        if (tokens.Count() == 1 && tokens[0].MatchesIdent("math"))
            code = 2;
        else if (tokens.Count() == 2 && tokens[1].MatchesIdent("math") && tokens[0].MatchesIdent("inline"))
            code = 2;
        else if (tokens.Count() == 2 && tokens[1].MatchesIdent("math") && tokens[0].MatchesIdent("block"))
            code = 1;
        else
            return false;
        style.display = code;
        // Cleared so that flags from an earlier display value do not outlive it.
        style.displayFlowRoot = 0;
        style.displayListItem = 0;
        style.displayLegacyBox = 0;
        return true;
    }

    bool ApplyOverflow(core::StringView name, const css::TokenVector& tokens, ComputedStyle& style) noexcept
    {
        const bool both = name == "overflow";
        // Two values are allowed for the shorthand only. The empty check also protects the
        // indexing of the last token below.
        if (tokens.IsEmpty() || tokens.Count() > (both ? 2u : 1u))
            return false;
        uint8_t first;
        uint8_t last;
        // With one token, first and last are the same one, so "hidden" gives 1 on both axes;
        // "hidden auto" gives 1 for x and 3 for y.
        if (!ParseOverflow(tokens[0], first) || !ParseOverflow(tokens[tokens.Count() - 1], last))
            return false;
        if (both)
        {
            style.overflowX = first;
            style.overflowY = last;
        }
        else if (name == "overflow-x")
            style.overflowX = first;
        else if (name == "overflow-y")
            style.overflowY = first;
        else
            return false;
        return true;
    }

    bool ApplyFlexDirection(const css::TokenVector& tokens, ComputedStyle& style) noexcept
    {
        uint8_t code;
        if (tokens.Count() != 1 || !ParseFlexDirection(tokens[0], code))
            return false;
        style.flexDirection = code;
        return true;
    }

    bool ApplyFlexWrap(const css::TokenVector& tokens, ComputedStyle& style) noexcept
    {
        uint8_t code;
        if (tokens.Count() != 1 || !ParseFlexWrap(tokens[0], code))
            return false;
        style.flexWrap = code;
        return true;
    }

    bool ApplyFlexFlow(const css::TokenVector& tokens, ComputedStyle& style) noexcept
    {
        if (tokens.IsEmpty() || tokens.Count() > 2)
            return false;
        // A component that is not named is reset to 0: "wrap" alone stores direction 0 (row) and
        // wrap 1.
        uint8_t direction = 0;
        uint8_t wrap = 0;
        bool directionSeen = false;
        bool wrapSeen = false;
        for (const css::Token& token : tokens)
        {
            uint8_t code;
            // Either order works because each token is tried as whichever component is still open.
            // In "row column" the second token finds direction taken, is no wrap keyword, and
            // fails the list.
            if (!directionSeen && ParseFlexDirection(token, code))
            {
                direction = code;
                directionSeen = true;
            }
            else if (!wrapSeen && ParseFlexWrap(token, code))
            {
                wrap = code;
                wrapSeen = true;
            }
            else
                return false;
        }
        style.flexDirection = direction;
        style.flexWrap = wrap;
        return true;
    }

    bool ApplyFlexBasis(const css::TokenVector& tokens, const FontContext& font, ComputedStyle& style)
    {
        // Parsed into locals so that the style's three basis fields change together or not at all.
        TaggedLP basis;
        bool isContent = false;
        uint8_t keyword = 0;
        if (tokens.Count() != 1 || !ParseFlexBasis(tokens[0], font, basis, isContent, keyword))
            return false;
        style.flexBasis = std::move(basis);
        style.flexBasisContent = isContent ? 1 : 0;
        style.flexBasisKeyword = keyword;
        return true;
    }

    bool ApplyObjectFit(const css::TokenVector& tokens, ComputedStyle& style) noexcept
    {
        uint8_t code;
        if (tokens.Count() != 1 || !ParseObjectFit(tokens[0], code))
            return false;
        style.objectFit = code;
        return true;
    }

    bool ApplyMixBlendMode(const css::TokenVector& tokens, ComputedStyle& style) noexcept
    {
        uint8_t code;
        if (tokens.Count() != 1)
            return false;
        // These two have no row in the table, so ParseBlendMode itself refuses them; only this
        // property rule accepts them, as normal.
        if (tokens[0].MatchesIdent("plus-darker") || tokens[0].MatchesIdent("plus-lighter"))
            code = 0;
        else if (!ParseBlendMode(tokens[0], code))
            return false;
        style.mixBlendMode = code;
        return true;
    }
}
