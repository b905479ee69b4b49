/*
 * Turns border, outline, margin and padding token lists into fields of a ComputedStyle. The border
 * and outline shorthands and border-<side> share one order-free parser that fills a local
 * BorderLineParts, and the style is written only after the whole list has parsed, so a bad value
 * leaves it as it was. Sides are numbered 0 to 3 for top, right, bottom and left, and that
 * numbering ties together the name table, the per-side accessors and the callers' side lists.
 * ApplySideProperty tries one name pattern after another and looks at the value only once a
 * pattern fits.
 */
#include "browser/style/BorderValues.h"

#include "browser/style/ComputedStyle.h"

namespace browser::style
{
    namespace
    {
        // The index is the side number that MatchSidePropertyName hands out and the accessors
        // below switch on, so this order and theirs must change together.
        const char* const kBorderSideNames[4] = {"top", "right", "bottom", "left"};

        // The initial values are what a part left out of the shorthand is reset to: a list holding
        // only a colour gives width 3 and style 0 with that colour.
        struct BorderLineParts
        {
            float width = 3;
            uint8_t style = 0;
            ComputedColour colour;
        };

        // Width, style and colour in any order, each at most once; the
        // outline form also takes "auto" as a style and "invert" as a colour.
        bool ParseBorderLineParts(const css::TokenVector& tokens, const FontContext& font, bool outline,
                                  BorderLineParts& parts)
        {
            bool widthSeen = false;
            bool styleSeen = false;
            bool colourSeen = false;
            uint64_t i = 0;
            while (i < tokens.Count())
            {
                const css::Token& token = tokens[i];
                // Once a width has been seen this test is skipped, so a second width must pass as
                // a style or a colour or the whole list fails.
                if (!widthSeen && ParseLineWidth(token, font, parts.width))
                {
                    widthSeen = true;
                    ++i;
                    continue;
                }
                if (!styleSeen && (outline ? ParseOutlineStyle(token, parts.style) : ParseLineStyle(token, parts.style)))
                {
                    styleSeen = true;
                    ++i;
                    continue;
                }
                // Whatever is neither a width nor a style has to be the colour, so a second such
                // token ends the parse.
                if (colourSeen)
                    return false;
                if (outline && token.MatchesIdent("invert"))
                {
                    // A default ComputedColour is the current colour, which is what "invert" is
                    // stored as.
                    parts.colour = ComputedColour();
                    ++i;
                }
                else if (!ParseComputedColour(tokens, i, parts.colour))
                    return false;
                // The colour parser moves i itself, because one colour can span several tokens;
                // the other branches step over exactly one.
                colourSeen = true;
            }
            return true;
        }

        // The default case serves side 3 and would also take any larger number, so callers must
        // keep to 0 to 3. The same holds for the other accessors.
        ComputedColour& BorderColourOfSide(ComputedStyle& style, uint8_t side)
        {
            switch (side)
            {
            case 0:
                return style.borderTopColor;
            case 1:
                return style.borderRightColor;
            case 2:
                return style.borderBottomColor;
            default:
                return style.borderLeftColor;
            }
        }

        float& BorderWidthOfSide(ComputedStyle& style, uint8_t side)
        {
            switch (side)
            {
            case 0:
                return style.borderTopWidth;
            case 1:
                return style.borderRightWidth;
            case 2:
                return style.borderBottomWidth;
            default:
                return style.borderLeftWidth;
            }
        }

        uint8_t& BorderStyleOfSide(ComputedStyle& style, uint8_t side)
        {
            switch (side)
            {
            case 0:
                return style.borderTopStyle;
            case 1:
                return style.borderRightStyle;
            case 2:
                return style.borderBottomStyle;
            default:
                return style.borderLeftStyle;
            }
        }

        // Margins are TaggedLP because they can be auto; paddings below cannot, so theirs is a
        // plain LengthPercentage.
        TaggedLP& MarginOfSide(ComputedStyle& style, uint8_t side)
        {
            switch (side)
            {
            case 0:
                return style.marginTop;
            case 1:
                return style.marginRight;
            case 2:
                return style.marginBottom;
            default:
                return style.marginLeft;
            }
        }

        LengthPercentage& PaddingOfSide(ComputedStyle& style, uint8_t side)
        {
            switch (side)
            {
            case 0:
                return style.paddingTop;
            case 1:
                return style.paddingRight;
            case 2:
                return style.paddingBottom;
            default:
                return style.paddingLeft;
            }
        }
    }

    // Side is written only on a match. With "border-" and "-width", "border-top-width" has 16
    // characters, more than 7 + 6, and characters 7 to 9 leave "top", which is side 0.
    bool MatchSidePropertyName(core::StringView name, core::StringView prefix, core::StringView suffix,
                               uint8_t& side) noexcept
    {
        const uint64_t n = name.Length();
        // This must come before the slices below, which need that many characters; equal lengths
        // would leave an empty middle that names no side.
        if (n <= prefix.Length() + suffix.Length())
            return false;
        const char* data = name.Data();
        if (!(core::StringView(data, data + prefix.Length()) == prefix) ||
            !(core::StringView(data + n - suffix.Length(), data + n) == suffix))
            return false;
        core::StringView middle(data + prefix.Length(), data + n - suffix.Length());
        for (uint8_t s = 0; s < 4; ++s)
        {
            if (middle == kBorderSideNames[s])
            {
                side = s;
                return true;
            }
        }
        return false;
    }

    // An invalid value is dropped silently, with none of the listed sides touched.
    void ApplyBorderShorthand(ComputedStyle& style, const css::TokenVector& tokens, const uint8_t* sides,
                              uint32_t sideCount, const FontContext& font)
    {
        BorderLineParts parts;
        if (!ParseBorderLineParts(tokens, font, false, parts))
            return;
        for (uint32_t k = 0; k < sideCount; ++k)
        {
            BorderWidthOfSide(style, sides[k]) = parts.width;
            BorderStyleOfSide(style, sides[k]) = parts.style;
            // Copied rather than moved, because the next side in the list needs the same colour.
            BorderColourOfSide(style, sides[k]) = parts.colour;
        }
        // The number of sides decides this, so a call for fewer than four leaves the border image
        // alone.
        if (sideCount == 4)
            style.borderImage = BorderImage();
    }

    bool ParseBorderColors(const css::TokenVector& tokens, ComputedColour (&colours)[4])
    {
        ComputedColour found[4];
        uint32_t count = 0;
        uint64_t cursor = 0;
        while (cursor < tokens.Count())
        {
            // The count is tested first so that found is not indexed past its end; a fifth colour
            // fails here.
            if (count == 4 || !ParseComputedColour(tokens, cursor, found[count]))
                return false;
            ++count;
        }
        if (count == 0)
            return false;
        // One: all; two: vertical, horizontal; three: top, horizontal, bottom; four: each.
        static constexpr uint8_t kExpansion[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
        // Three colours a, b, c use row {0, 1, 2, 1}: top a, right b, bottom c, left b. They are
        // copied because one entry can serve several sides.
        for (uint32_t side = 0; side < 4; ++side)
            colours[side] = found[kExpansion[count - 1][side]];
        return true;
    }

    void ApplyOutlineShorthand(ComputedStyle& style, const css::TokenVector& tokens, const FontContext& font)
    {
        BorderLineParts parts;
        // The outline flag is what lets "auto" and "invert" through; parts left out are reset just
        // as for a border.
        if (!ParseBorderLineParts(tokens, font, true, parts))
            return;
        style.outlineWidth = parts.width;
        style.outlineStyle = parts.style;
        style.outlineColor = std::move(parts.colour);
    }

    bool ParseOutlineStyle(const css::Token& token, uint8_t& code) noexcept
    {
        if (token.MatchesIdent("auto"))
        {
            code = kOutlineStyleAuto;
            return true;
        }
        return ParseLineStyle(token, code);
    }

    bool ParseOutlineColor(const css::TokenVector& tokens, ComputedColour& colour)
    {
        // Only a lone "invert" is taken here; with more tokens the list has to be one whole
        // colour.
        if (tokens.Count() == 1 && tokens[0].MatchesIdent("invert"))
        {
            colour = ComputedColour();
            return true;
        }
        ComputedColour parsed;
        if (!ParseWholeComputedColour(tokens, parsed))
            return false;
        colour = std::move(parsed);
        return true;
    }

    bool ApplySideProperty(ComputedStyle& style, core::StringView name, const css::TokenVector& tokens,
                           const FontContext& font)
    {
        // Stays unset until a pattern matches, so it may be read only inside the branches.
        uint8_t side;
        if (MatchSidePropertyName(name, "margin-", "", side))
        {
            TaggedLP value;
            if (tokens.Count() != 1 || !ParseLengthPercentageOrAuto(tokens[0], font, value))
                return false;
            MarginOfSide(style, side) = std::move(value);
            return true;
        }
        if (MatchSidePropertyName(name, "padding-", "", side))
        {
            LengthPercentage value;
            // Written as a negated >= so that NaN is refused along with negative lengths and
            // percentages.
            if (tokens.Count() != 1 || !ParseLengthPercentage(tokens[0], font, value) || !(value.value >= 0))
                return false;
            PaddingOfSide(style, side) = std::move(value);
            return true;
        }
        if (MatchSidePropertyName(name, "border-", "-width", side))
        {
            float width;
            if (tokens.Count() != 1 || !ParseLineWidth(tokens[0], font, width))
                return false;
            BorderWidthOfSide(style, side) = width;
            return true;
        }
        if (MatchSidePropertyName(name, "border-", "-style", side))
        {
            uint8_t code;
            if (tokens.Count() != 1 || !ParseLineStyle(tokens[0], code))
                return false;
            BorderStyleOfSide(style, side) = code;
            return true;
        }
        if (MatchSidePropertyName(name, "border-", "-color", side))
        {
            ComputedColour colour;
            if (!ParseWholeComputedColour(tokens, colour))
                return false;
            BorderColourOfSide(style, side) = std::move(colour);
            return true;
        }
        // The order of the patterns does not matter, since the middle must be exactly a side name:
        // "border-top-width" leaves "top-width" here and does not match.
        if (MatchSidePropertyName(name, "border-", "", side))
        {
            BorderLineParts parts;
            if (!ParseBorderLineParts(tokens, font, false, parts))
                return false;
            // Omitted parts are reset on this side too, while the border image is kept, unlike in
            // the four-side shorthand.
            BorderWidthOfSide(style, side) = parts.width;
            BorderStyleOfSide(style, side) = parts.style;
            BorderColourOfSide(style, side) = std::move(parts.colour);
            return true;
        }
        return false;
    }
}
