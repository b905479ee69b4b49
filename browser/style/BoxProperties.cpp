// The named rows of declaration application for the box, layout and visual
// properties: sizing, positioning, tables, flexible boxes, opacity and
// blending, insets, margins, paddings, borders, outlines, radii, shadows and
// filters.

#include "browser/css/CssText.h"
#include "browser/style/ApplyDeclaration.h"
#include "browser/style/BorderValues.h"
#include "browser/style/BoxKeywords.h"
#include "browser/style/BoxSides.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/ListAndBoxValues.h"
#include "browser/style/NativeAppearance.h"
#include "browser/style/PositionValues.h"
#include "browser/style/SizingValues.h"

#include <cmath>
#include <utility>

namespace browser::style
{
    namespace
    {
        // The prefixed sticky keyword shares code 4, so later code sees no difference.
        const KeywordCode kBoxPositionKeywords[] = {
            {"static", 0}, {"relative", 1}, {"absolute", 2}, {"fixed", 3}, {"sticky", 4}, {"-webkit-sticky", 4},
        };
        const KeywordCode kBoxFloatKeywords[] = {{"none", 0}, {"left", 1}, {"right", 2}};
        const KeywordCode kBoxClearKeywords[] = {{"none", 0}, {"left", 1}, {"right", 2}, {"both", 3}};
        const KeywordCode kBoxSizingKeywords[] = {{"content-box", 0}, {"border-box", 1}};
        const KeywordCode kBorderCollapseKeywords[] = {{"separate", 0}, {"collapse", 1}};
        const KeywordCode kTableLayoutKeywords[] = {{"auto", 0}, {"fixed", 1}};
        const KeywordCode kCaptionSideKeywords[] = {{"top", 0}, {"bottom", 1}};
        const KeywordCode kEmptyCellsKeywords[] = {{"show", 0}, {"hide", 1}};

        // N is deduced from the table, so its length cannot drift from its contents. The count is
        // tested first, which keeps an empty list from being indexed, and code is meaningful only
        // when the answer is true.
        template <uint64_t N>
        bool SingleBoxKeyword(const css::TokenVector& tokens, const KeywordCode (&table)[N], uint8_t& code)
        {
            return tokens.Count() == 1 && MatchKeyword(tokens[0], table, code);
        }

        // An em is the style's own current font size, while rem and ex come from slots 1 and 2 of
        // the length context. A font-size declaration therefore has to be applied before the box
        // properties whose em lengths depend on it.
        FontContext BoxFontContext(const ComputedStyle& style, const LengthContext& context) noexcept
        {
            FontContext font;
            font.em = style.fontSize;
            font.ex = static_cast<float>(context.font[2]);
            font.rem = static_cast<float>(context.font[1]);
            return font;
        }

        // A length without percentage, in px.
        bool ParsePlainLength(const css::Token& token, const FontContext& font, float& px)
        {
            // Percentage tokens are turned away by kind; the IsPercentage test after parsing
            // catches a value of another token kind that still came out as a percentage.
            if (token.kind == css::TokenKind::Percentage)
                return false;
            LengthPercentage value;
            if (!ParseLengthPercentage(token, font, value) || value.IsPercentage())
                return false;
            // The sign is left to the caller: border-spacing refuses negative lengths, while
            // outline-offset and the z of transform-origin take them.
            px = value.value;
            return true;
        }

        void ApplyZIndex(ComputedStyle& style, const css::TokenVector& tokens)
        {
            if (tokens.Count() != 1)
                return;
            const css::Token& token = tokens[0];
            if (token.MatchesIdent("auto"))
            {
                // zIndexSet is what separates auto from an explicit 0, since both leave zIndex at
                // 0.
                style.zIndexSet = 0;
                style.zIndex = 0;
                return;
            }
            // A literal must be a whole number, so "1.5" is ignored, but a computed number may
            // have a fraction and is rounded below.
            if (token.kind != css::TokenKind::Number || !(token.isInteger || token.isComputed))
                return;
            // Halves round upward; the range is the signed 32-bit one.
            double rounded = std::floor(token.number + 0.5);
            // 2.5 gives floor(3.0) = 3 and -2.5 gives floor(-2.0) = -2. The conversion goes
            // through a helper because a plain cast of a double outside the integer's range is
            // undefined.
            style.zIndex = SaturateToInt32(rounded);
            style.zIndexSet = 1;
        }

        void ApplyBorderSpacing(ComputedStyle& style, const css::TokenVector& tokens, const FontContext& font)
        {
            if (tokens.Count() < 1 || tokens.Count() > 2)
                return;
            float horizontal = 0;
            float vertical = 0;
            // Nothing is stored until both lengths are known to be good, so a bad second value
            // also discards the first.
            if (!ParsePlainLength(tokens[0], font, horizontal) || horizontal < 0)
                return;
            // One length serves both directions: "2px" gives 2 and 2, and "2px 5px" gives 2
            // horizontally and 5 vertically.
            vertical = horizontal;
            if (tokens.Count() == 2 && (!ParsePlainLength(tokens[1], font, vertical) || vertical < 0))
                return;
            style.borderSpacingH = horizontal;
            style.borderSpacingV = vertical;
        }

        // Takes the field by reference so that flex-grow and flex-shrink share it. Percentages,
        // negative numbers and NaN leave the field as it was.
        void ApplyFactor(float& field, const css::TokenVector& tokens)
        {
            if (tokens.Count() == 1 && tokens[0].kind == css::TokenKind::Number && tokens[0].number >= 0)
                field = static_cast<float>(tokens[0].number);
        }

        void ApplyOpacity(ComputedStyle& style, const css::TokenVector& tokens)
        {
            if (tokens.Count() != 1)
                return;
            double value = 0;
            if (tokens[0].kind == css::TokenKind::Number)
                value = tokens[0].number;
            else if (tokens[0].kind == css::TokenKind::Percentage)
                value = tokens[0].number / 100;
            else
                return;
            // Out-of-range opacity is clamped rather than refused: 150% becomes 1.5 and then 1,
            // and -0.2 becomes 0. The negated test also sends NaN to 0, which a plain < 0 would
            // let through.
            if (!(value > 0))
                value = 0;
            if (value > 1)
                value = 1;
            style.opacity = static_cast<float>(value);
        }

        void ApplyOptionalColour(uint8_t& autoFlag, ComputedColour& colour, const css::TokenVector& tokens)
        {
            if (tokens.Count() == 1 && tokens[0].MatchesIdent("auto"))
            {
                autoFlag = 1;
                // The colour is reset together with the flag, so no earlier colour is left behind
                // an auto.
                colour = ComputedColour();
                return;
            }
            ComputedColour parsed;
            if (!ParseWholeComputedColour(tokens, parsed))
                return;
            // The flag has to be cleared with the new colour, or an earlier "auto" would still be
            // in force.
            autoFlag = 0;
            colour = std::move(parsed);
        }

        // "flex": none, auto, or up to two factors and one basis in any order.
        void ApplyFlexShorthand(ComputedStyle& style, const css::TokenVector& tokens, const FontContext& font)
        {
            // Both keywords are special only when alone: "none" is factors 0 and 0, "auto" is 1
            // and 1, each with an auto basis. In a longer list such as "2 auto", the keyword goes
            // to ParseFlexBasis as the basis.
            if (tokens.Count() == 1 && (tokens[0].MatchesIdent("none") || tokens[0].MatchesIdent("auto")))
            {
                const float factor = tokens[0].MatchesIdent("auto") ? 1.0f : 0.0f;
                style.flexGrow = factor;
                style.flexShrink = factor;
                style.flexBasis = TaggedLP::Auto();
                style.flexBasisContent = 0;
                style.flexBasisKeyword = 0;
                return;
            }
            if (tokens.Count() < 1 || tokens.Count() > 3)
                return;
            // Results gather in locals because a later token can still invalidate the list; the
            // style is written after the loop.
            float factors[2] = {1, 1};
            uint32_t factorCount = 0;
            bool basisSet = false;
            TaggedLP basis;
            bool isContent = false;
            uint8_t keyword = 0;
            for (uint64_t i = 0; i < tokens.Count(); ++i)
            {
                const css::Token& token = tokens[i];
                // A unitless zero after both factors is the basis ("1 1 0"); any other number is a factor.
                const bool zeroBasis = token.kind == css::TokenKind::Number && factorCount == 2 && token.number == 0 &&
                                       !token.isComputed;
                // "1 1 0" fills both factors, and its final zero then skips this branch to become
                // the basis. "1 1 5" is refused because the third number is not zero, and "1 10px
                // 2" because the second factor does not directly follow the first. A computed zero
                // does not count as a basis either, so it fails in third place.
                if (token.kind == css::TokenKind::Number && !zeroBasis)
                {
                    // The factors come together: grow, then shrink right after it.
                    if (factorCount == 2 || token.number < 0 ||
                        (factorCount == 1 && tokens[i - 1].kind != css::TokenKind::Number))
                        return;
                    // The index stays below 2 because a full pair was refused just above.
                    factors[factorCount++] = static_cast<float>(token.number);
                    continue;
                }
                // Anything that is not a factor must be the basis, and there can be only one.
                if (basisSet || !ParseFlexBasis(token, font, basis, isContent, keyword))
                    return;
                basisSet = true;
            }
            style.flexGrow = factors[0];
            // "2" gives grow 2 and shrink 1, and "30px" alone gives 1 and 1 with that basis.
            style.flexShrink = factorCount == 2 ? factors[1] : 1.0f;
            // Without a basis the field gets a default-built TaggedLP, not auto, so "flex: 2" and
            // "flex: 2 auto" store different bases.
            style.flexBasis = basisSet ? std::move(basis) : TaggedLP();
            style.flexBasisContent = isContent ? 1 : 0;
            style.flexBasisKeyword = keyword;
        }

        bool ParseGapValue(const css::Token& token, const FontContext& font, LengthPercentage& value, uint8_t& normal)
        {
            if (token.MatchesIdent("normal"))
            {
                // The value is cleared along with setting the flag, so a length cannot linger
                // under "normal".
                value = LengthPercentage();
                normal = 1;
                return true;
            }
            if (!ParseLengthPercentage(token, font, value) || token.number < 0)
                return false;
            normal = 0;
            return true;
        }

        void ApplyGap(ComputedStyle& style, core::StringView name, const css::TokenVector& tokens,
                      const FontContext& font)
        {
            // Only the shorthand may carry two values; the row and column names take exactly one.
            const bool both = name.Equals("gap");
            if (tokens.Count() < 1 || tokens.Count() > (both ? 2u : 1u))
                return;
            LengthPercentage first;
            uint8_t firstNormal = 0;
            if (!ParseGapValue(tokens[0], font, first, firstNormal))
                return;
            // The second gap starts as a copy of the first, flag included, so "gap: 4px" sets
            // both. With "gap: 4px 8px" the row gap is 4 and the column gap 8.
            LengthPercentage second = first;
            uint8_t secondNormal = firstNormal;
            // Both values are parsed before either is stored, so a bad column gap also keeps the
            // old row gap.
            if (tokens.Count() == 2 && !ParseGapValue(tokens[1], font, second, secondNormal))
                return;
            if (both || name.Equals("row-gap"))
            {
                // Copied here, while the column branches below can move their value because
                // nothing reads it afterwards.
                style.rowGap = first;
                style.rowGapNormal = firstNormal;
            }
            if (both)
            {
                style.columnGap = std::move(second);
                style.columnGapNormal = secondNormal;
            }
            else if (name.Equals("column-gap"))
            {
                style.columnGap = std::move(first);
                style.columnGapNormal = firstNormal;
            }
        }

        // Clip sides are lengths or auto. The output may already be written when the answer is
        // false, so callers pass a local.
        bool ParseClipSide(const css::Token& token, const FontContext& font, TaggedLP& out)
        {
            if (token.kind == css::TokenKind::Percentage)
                return false;
            if (!ParseLengthPercentageOrAuto(token, font, out))
                return false;
            // Auto is let through first, because the percentage question makes sense only for a
            // length.
            return out.kind == 1 || !out.value.IsPercentage();
        }

        void ApplyClip(ComputedStyle& style, const css::TokenVector& tokens, const FontContext& font)
        {
            if (tokens.Count() == 1 && tokens[0].MatchesIdent("auto"))
            {
                // Only the flag is cleared; the four stored sides keep their old values, so they
                // may be read only while clipSet is 1.
                style.clipSet = 0;
                return;
            }
            // The function token already includes its opening parenthesis, so the smallest list
            // that gets past this is "rect(" and ")". The count test also makes the subtraction
            // below come out at zero or more.
            if (tokens.Count() < 2 || tokens[0].kind != css::TokenKind::Function ||
                !EqualsIgnoringAsciiCase(tokens[0].value, "rect") || tokens[tokens.Count() - 1].kind != css::TokenKind::CloseParen)
                return;
            // Four sides, separated all by commas or all by nothing.
            const uint64_t inner = tokens.Count() - 2;
            // Four sides and three commas make 7 inner tokens; four sides alone make 4. Any other
            // count is refused.
            const bool commas = inner == 7;
            if (inner != 4 && !commas)
                return;
            TaggedLP sides[4];
            for (uint64_t k = 0; k < 4; ++k)
            {
                // With commas the sides sit at 1, 3, 5 and 7 and the separators at 2, 4 and 6;
                // without them the sides are at 1 to 4.
                const uint64_t at = 1 + (commas ? 2 * k : k);
                if (commas && k > 0 && tokens[at - 1].kind != css::TokenKind::Comma)
                    return;
                if (!ParseClipSide(tokens[at], font, sides[k]))
                    return;
            }
            // Reached only with four good sides, so the rectangle is replaced as a whole and never
            // mixes old and new edges.
            style.clip.top = std::move(sides[0]);
            style.clip.right = std::move(sides[1]);
            style.clip.bottom = std::move(sides[2]);
            style.clip.left = std::move(sides[3]);
            style.clipSet = 1;
        }

        // A position over tokens [first, end) that uses them all.
        bool ParseWholePosition(const css::TokenVector& tokens, uint64_t first, uint64_t end, const FontContext& font,
                                LengthPercentage& x, LengthPercentage& y)
        {
            // ParsePosition takes a list and a start but no end, so the wanted range is copied out
            // to keep it from reading the tokens after it.
            css::TokenVector part;
            for (uint64_t i = first; i < end; ++i)
                part.PushBack(tokens[i]);
            uint64_t cursor = 0;
            // Tokens left over make the position invalid. By then x and y may hold partial
            // results, so callers pass locals and store them only on success.
            return ParsePosition(part, cursor, font, x, y) && cursor == part.Count();
        }

        // On a match, field points into the style, so the caller can write it without repeating
        // the name tests; otherwise it is left as it was.
        bool IsInsetName(core::StringView name, TaggedLP*& field, ComputedStyle& style) noexcept
        {
            if (name.Equals("top"))
                field = &style.top;
            else if (name.Equals("right"))
                field = &style.right;
            else if (name.Equals("bottom"))
                field = &style.bottom;
            else if (name.Equals("left"))
                field = &style.left;
            else
                return false;
            return true;
        }

        // Decides whether a name may go to CornerRadiusByName, which is called only after this has
        // said yes.
        bool IsCornerName(core::StringView name) noexcept
        {
            return name.Equals("border-top-left-radius") || name.Equals("border-top-right-radius") ||
                   name.Equals("border-bottom-right-radius") || name.Equals("border-bottom-left-radius");
        }
    }

    // The answer says whether the name belongs to this group, not whether the value was good: an
    // invalid value leaves the style alone and still returns true. False tells the caller that no
    // branch here knows the name.
    bool ApplyBoxProperty(ComputedStyle& style, core::StringView name, const css::TokenVector& tokens,
                          const LengthContext& context, core::StringView baseURL)
    {
        // Built afresh on each call, so it reflects the font size the style has at that moment.
        const FontContext font = BoxFontContext(style, context);
        const bool single = tokens.Count() == 1;
        // Scratch space shared by the keyword branches; it is read only after a parse has
        // succeeded.
        uint8_t code = 0;
        if (name.Equals("width") || name.Equals("height") || name.Equals("min-width") ||
            name.Equals("min-height") || name.Equals("max-width") || name.Equals("max-height"))
        {
            // The outcome of the helper is not passed on, because the name has been dealt with
            // whichever way the value went. The same goes for the other helpers called below.
            ApplySizingProperty(name, tokens, font, style);
            return true;
        }
        if (name.Equals("position"))
        {
            // A bad keyword keeps whatever an earlier declaration stored, which is how CSS treats
            // invalid values.
            if (SingleBoxKeyword(tokens, kBoxPositionKeywords, code))
                style.position = code;
            return true;
        }
        if (name.Equals("overflow") || name.Equals("overflow-x") || name.Equals("overflow-y"))
        {
            ApplyOverflow(name, tokens, style);
            return true;
        }
        if (name.Equals("float"))
        {
            if (SingleBoxKeyword(tokens, kBoxFloatKeywords, code))
                style.cssFloat = code;
            return true;
        }
        if (name.Equals("clear"))
        {
            if (SingleBoxKeyword(tokens, kBoxClearKeywords, code))
                style.clear = code;
            return true;
        }
        if (name.Equals("box-sizing"))
        {
            if (SingleBoxKeyword(tokens, kBoxSizingKeywords, code))
                style.boxSizing = code;
            return true;
        }
        if (name.Equals("appearance"))
        {
            // The lookup sees only text, so the token kind is checked here; without that a quoted
            // string with the same letters would pass as a keyword.
            if (single && tokens[0].kind == css::TokenKind::Ident && LookupAppearance(tokens[0].value.View(), code))
                style.appearance = code;
            return true;
        }
        if (name.Equals("z-index"))
        {
            ApplyZIndex(style, tokens);
            return true;
        }
        if (name.Equals("border-collapse"))
        {
            if (SingleBoxKeyword(tokens, kBorderCollapseKeywords, code))
                style.borderCollapse = code;
            return true;
        }
        if (name.Equals("border-spacing"))
        {
            ApplyBorderSpacing(style, tokens, font);
            return true;
        }
        if (name.Equals("table-layout"))
        {
            if (SingleBoxKeyword(tokens, kTableLayoutKeywords, code))
                style.tableLayout = code;
            return true;
        }
        if (name.Equals("caption-side"))
        {
            if (SingleBoxKeyword(tokens, kCaptionSideKeywords, code))
                style.captionSide = code;
            return true;
        }
        if (name.Equals("empty-cells"))
        {
            if (SingleBoxKeyword(tokens, kEmptyCellsKeywords, code))
                style.emptyCells = code;
            return true;
        }
        if (name.Equals("flex-direction"))
        {
            ApplyFlexDirection(tokens, style);
            return true;
        }
        if (name.Equals("flex-wrap"))
        {
            ApplyFlexWrap(tokens, style);
            return true;
        }
        if (name.Equals("flex-flow"))
        {
            ApplyFlexFlow(tokens, style);
            return true;
        }
        if (name.Equals("flex-grow"))
        {
            // Only the one factor changes here, whereas the "flex" shorthand also resets the other
            // factor and the basis.
            ApplyFactor(style.flexGrow, tokens);
            return true;
        }
        if (name.Equals("flex-shrink"))
        {
            ApplyFactor(style.flexShrink, tokens);
            return true;
        }
        if (name.Equals("flex-basis"))
        {
            ApplyFlexBasis(tokens, font, style);
            return true;
        }
        if (name.Equals("object-fit"))
        {
            ApplyObjectFit(tokens, style);
            return true;
        }
        if (name.Equals("mix-blend-mode"))
        {
            ApplyMixBlendMode(tokens, style);
            return true;
        }
        if (name.Equals("opacity"))
        {
            ApplyOpacity(style, tokens);
            return true;
        }
        if (name.Equals("accent-color"))
        {
            // Accent and caret colours follow the same rule: "auto" sets the flag, and a colour
            // clears it.
            ApplyOptionalColour(style.accentColorAuto, style.accentColor, tokens);
            return true;
        }
        if (name.Equals("caret-color"))
        {
            ApplyOptionalColour(style.caretColorAuto, style.caretColor, tokens);
            return true;
        }
        // Null until IsInsetName finds a match, so it is dereferenced only inside the branch.
        TaggedLP* inset = nullptr;
        if (IsInsetName(name, inset, style))
        {
            TaggedLP value;
            // There is no range test because insets may be negative, as may percentages here.
            if (single && ParseLengthPercentageOrAuto(tokens[0], font, value))
                *inset = std::move(value);
            return true;
        }
        if (name.Equals("inset"))
        {
            // Inset, margin, padding, border-width and border-style share ParseBoxSides and differ
            // only in the group of sides handed to it.
            ParseBoxSides(tokens, font, InsetSides(style));
            return true;
        }
        if (name.Equals("margin"))
        {
            ParseBoxSides(tokens, font, MarginSides(style));
            return true;
        }
        if (name.Equals("padding"))
        {
            ParseBoxSides(tokens, font, PaddingSides(style));
            return true;
        }
        if (name.Equals("border-width"))
        {
            ParseBoxSides(tokens, font, BorderWidthSides(style));
            return true;
        }
        if (name.Equals("border-style"))
        {
            ParseBoxSides(tokens, font, BorderStyleSides(style));
            return true;
        }
        if (name.Equals("border-color"))
        {
            ComputedColour colours[4];
            // The colours have already been expanded to four sides, so 4 is passed however many
            // were written: two colours a and b arrive here as a, b, a, b.
            if (ParseBorderColors(tokens, colours))
                AssignBorderColorSides(4, colours, BorderColourSides(style));
            return true;
        }
        if (name.Equals("border"))
        {
            // Listing the four sides also makes ApplyBorderShorthand reset the border image, so a
            // border-image declaration has to be applied after "border" to survive it.
            static constexpr uint8_t kAllSides[4] = {0, 1, 2, 3};
            ApplyBorderShorthand(style, tokens, kAllSides, 4, font);
            return true;
        }
        if (name.Equals("outline"))
        {
            ApplyOutlineShorthand(style, tokens, font);
            return true;
        }
        if (name.Equals("outline-width"))
        {
            float px = 0;
            if (single && ParseLineWidth(tokens[0], font, px))
                style.outlineWidth = px;
            return true;
        }
        if (name.Equals("outline-style"))
        {
            // The outline parser is used instead of the border one because it also accepts "auto".
            if (single && ParseOutlineStyle(tokens[0], code))
                style.outlineStyle = code;
            return true;
        }
        if (name.Equals("outline-color"))
        {
            ComputedColour colour;
            if (ParseOutlineColor(tokens, colour))
                style.outlineColor = std::move(colour);
            return true;
        }
        if (name.Equals("outline-offset"))
        {
            float px = 0;
            // No sign test follows, so a negative offset is stored as given.
            if (single && ParsePlainLength(tokens[0], font, px))
                style.outlineOffset = px;
            return true;
        }
        if (name.Equals("border-radius"))
        {
            BorderRadii radii;
            if (ParseBorderRadius(tokens, font, radii))
            {
                // The corner indices run clockwise from the top left: 0 top left, 1 top right, 2
                // bottom right, 3 bottom left. The single-corner branch below relies on the same
                // order.
                style.borderTopLeftRadius = std::move(radii.corners[0]);
                style.borderTopRightRadius = std::move(radii.corners[1]);
                style.borderBottomRightRadius = std::move(radii.corners[2]);
                style.borderBottomLeftRadius = std::move(radii.corners[3]);
            }
            return true;
        }
        if (IsCornerName(name))
        {
            CornerRadius corner;
            // CornerRadiusByName picks from an array, so the current corners are copied in, one is
            // replaced, and the four are written back. The three that were not named get their own
            // values again.
            CornerRadius corners[4] = {style.borderTopLeftRadius, style.borderTopRightRadius,
                                       style.borderBottomRightRadius, style.borderBottomLeftRadius};
            if (ParseCornerRadius(tokens, font, corner))
            {
                CornerRadiusByName(corners, name) = std::move(corner);
                style.borderTopLeftRadius = std::move(corners[0]);
                style.borderTopRightRadius = std::move(corners[1]);
                style.borderBottomRightRadius = std::move(corners[2]);
                style.borderBottomLeftRadius = std::move(corners[3]);
            }
            return true;
        }
        if (name.Equals("box-shadow") || name.Equals("text-shadow"))
        {
            // The flag goes to the parser, which treats the two properties differently through it,
            // and also picks the list to store into.
            const bool text = name.Equals("text-shadow");
            core::Array<Shadow> shadows;
            // The parsed list replaces the old one rather than adding to it, and a single bad
            // shadow keeps the old list whole.
            if (ParseShadowList(tokens, text, font, shadows))
                (text ? style.textShadow : style.boxShadow) = std::move(shadows);
            return true;
        }
        if (name.Equals("filter"))
        {
            core::Array<FilterFunction> filters;
            // As with shadows, the new list replaces the old one only when the entire value has
            // parsed.
            if (ParseFilterList(tokens, font, filters))
                style.filter = std::move(filters);
            return true;
        }
        if (name.Equals("border-image"))
        {
            BorderImage image;
            // The record is replaced as a whole, so values set earlier through the border-image
            // longhands do not survive the shorthand.
            if (ParseBorderImage(tokens, font, baseURL, image))
                style.borderImage = std::move(image);
            return true;
        }
        if (name.Equals("flex"))
        {
            ApplyFlexShorthand(style, tokens, font);
            return true;
        }
        if (name.Equals("gap") || name.Equals("row-gap") || name.Equals("column-gap"))
        {
            ApplyGap(style, name, tokens, font);
            return true;
        }
        if (name.Equals("clip"))
        {
            ApplyClip(style, tokens, font);
            return true;
        }
        if (name.Equals("object-position") || name.Equals("perspective-origin"))
        {
            // One branch serves both properties; the flag chooses the pair of fields and whether
            // the token count is restricted.
            const bool object = name.Equals("object-position");
            LengthPercentage x;
            LengthPercentage y;
            const uint64_t count = tokens.Count();
            // perspective-origin takes 1, 2 or 4 tokens, so a three-token form such as "left 10px
            // top" is refused for it, while object-position leaves that decision to the position
            // parser.
            if ((object || count == 1 || count == 2 || count == 4) && ParseWholePosition(tokens, 0, count, font, x, y))
            {
                (object ? style.objectPositionX : style.perspectiveOriginX) = std::move(x);
                (object ? style.objectPositionY : style.perspectiveOriginY) = std::move(y);
            }
            return true;
        }
        if (name.Equals("transform-origin"))
        {
            const uint64_t count = tokens.Count();
            // The value is invalid but the name is ours, so the answer is still true.
            if (count < 1 || count > 3)
                return true;
            LengthPercentage x;
            LengthPercentage y;
            float z = 0;
            // Only with three tokens is the last one the z length: "left top 5px" parses two
            // tokens as the position and 5 as z. With one or two tokens they form the position and
            // z stays 0.
            const uint64_t positionEnd = count == 3 ? 2 : count;
            if (!ParseWholePosition(tokens, 0, positionEnd, font, x, y))
                return true;
            // Checked before anything is stored, so a bad z also discards a good position.
            // Percentages are refused for z.
            if (count == 3 && !ParsePlainLength(tokens[2], font, z))
                return true;
            style.transformOriginX = std::move(x);
            style.transformOriginY = std::move(y);
            // Written even when the value has no third token, which resets a depth set by an
            // earlier declaration.
            style.transformOriginZ = z;
            return true;
        }
        if (name.Equals("border-image-source"))
        {
            uint64_t cursor = 0;
            core::String source;
            // The part parsers work from a cursor and can stop before the end, so a longhand must
            // also check that nothing is left over. The other border-image longhands below do the
            // same.
            if (ParseBorderImageSource(tokens, cursor, baseURL, source) && cursor == tokens.Count())
                style.borderImage.source = std::move(source);
            return true;
        }
        if (name.Equals("border-image-slice"))
        {
            uint64_t cursor = 0;
            // The slices and the fill flag are collected first, because leftover tokens can still
            // make the value invalid after they have parsed.
            LengthPercentage slice[4];
            uint8_t fill = 0;
            if (ParseBorderImageSlice(tokens, cursor, slice, fill) && cursor == tokens.Count())
            {
                for (uint32_t k = 0; k < 4; ++k)
                    style.borderImage.slice[k] = std::move(slice[k]);
                // Stored together with the slices, so a fill from an earlier declaration is not
                // carried over to a new set of slices.
                style.borderImage.sliceFill = fill;
            }
            return true;
        }
        if (name.Equals("border-image-width") || name.Equals("border-image-outset"))
        {
            // The flag is passed to the parser to tell the two value forms apart and then selects
            // which four fields are written.
            const bool width = name.Equals("border-image-width");
            uint64_t cursor = 0;
            BorderImageSide sides[4];
            if (ParseBorderImageSides(tokens, cursor, width, font, sides) && cursor == tokens.Count())
                for (uint32_t k = 0; k < 4; ++k)
                    (width ? style.borderImage.width[k] : style.borderImage.outset[k]) = std::move(sides[k]);
            return true;
        }
        if (name.Equals("border-image-repeat"))
        {
            uint64_t cursor = 0;
            uint8_t horizontal = 0;
            uint8_t vertical = 0;
            // Both axes are stored together, and only if the cursor has reached the end of the
            // list.
            if (ParseBorderImageRepeat(tokens, cursor, horizontal, vertical) && cursor == tokens.Count())
            {
                style.borderImage.repeatHorizontal = horizontal;
                style.borderImage.repeatVertical = vertical;
            }
            return true;
        }
        // Reached only when no name above matched, with the style unchanged.
        return false;
    }
}
