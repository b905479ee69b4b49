/*
 * Parses tokens into positions, corner radii, shadow lists and filter lists. The position parsers
 * reduce their forms to distances from the left or top, with ComplementPosition converting offsets
 * from the right or bottom. ParseFilterList cuts out one function at a time and handles it through
 * its table or passes it to ParseFilterFunction, which uses ParseShadowList for drop-shadow.
 * Negative blurs and filter amounts fail when written plainly but become 0 when their token is
 * marked computed.
 */
#include "browser/style/PositionValues.h"

#include "browser/css/CalcUnits.h"
#include "browser/css/CssText.h"

namespace browser::style
{
    namespace
    {
        // axis is 1 for horizontal keywords, 2 for vertical ones and 0 for center, which fits
        // either; percent is the place along that axis.
        struct PositionKeywordRow
        {
            const char* name;
            uint8_t axis;
            float percent;
        };

        constexpr PositionKeywordRow kPositionKeywords[] = {
            {"left", 1, 0}, {"center", 0, 50}, {"right", 1, 100}, {"top", 2, 0}, {"bottom", 2, 100},
        };

        // kind goes unchanged into the field that ParseFilterFunction fills from FilterKind, so
        // the numbers in the table have to agree with that enum. clampToOne caps amounts above 1.
        struct AmountFilterRow
        {
            const char* name;
            uint8_t kind;
            bool clampToOne;
        };

        constexpr AmountFilterRow kAmountFilters[] = {
            {"brightness", 1, false}, {"contrast", 2, false}, {"grayscale", 4, true}, {"invert", 6, true},
            {"opacity", 7, true},     {"saturate", 8, false}, {"sepia", 9, true},
        };

        // A corner list of 1 to 4 values expanded to the four corners.
        void ExpandCornerValues(const LengthPercentage* values, uint32_t n, LengthPercentage (&out)[4])
        {
            // Corners run clockwise from the top left, as in CornerRadiusByName. A missing corner
            // copies its diagonal opposite or, failing that, the first value: 1, 2, 3 gives 1, 2,
            // 3, 2.
            out[0] = values[0];
            out[1] = n >= 2 ? values[1] : values[0];
            out[2] = n >= 3 ? values[2] : values[0];
            out[3] = n == 4 ? values[3] : out[1];
        }

        // A radius of the border-radius shorthand: plain ones must be >= 0,
        // computed negative lengths become 0.
        bool ParseShorthandRadius(const css::Token& token, const FontContext& font, LengthPercentage& out)
        {
            return ParseRadius(token, font, out);
        }
    }

    // Reads one token. A length gets axis 0 and keyword 0, which tells ParsePosition that it may
    // stand on either axis but must not be swapped.
    bool ParsePositionComponent(const css::Token& token, const FontContext& font, PositionComponent& out)
    {
        for (const PositionKeywordRow& row : kPositionKeywords)
        {
            if (token.MatchesIdent(row.name))
            {
                out.axis = row.axis;
                out.keyword = 1;
                out.value = LengthPercentage::Percentage(row.percent);
                return true;
            }
        }
        if (!ParseLengthPercentage(token, font, out.value))
            return false;
        out.axis = 0;
        out.keyword = 0;
        return true;
    }

    // Computes 100% minus the offset. With unit 0 the amount is in value, so 20 becomes 100% with
    // offset -20. Otherwise value is the percentage and offset the length beside it, so 30% plus 5
    // becomes 70% and -5.
    void ComplementPosition(const LengthPercentage& offset, LengthPercentage& out)
    {
        LengthPercentage result;
        result.unit = 1;
        if (offset.unit == 0)
        {
            result.value = 100;
            result.offset = -offset.value;
        }
        else
        {
            result.value = 100 - offset.value;
            result.offset = -offset.offset;
            if (offset.calc)
            {
                // A calc tree has to be complemented too, or it would disagree with the numbers
                // above. The new tree is 100% plus the negated root, simplified before it is
                // shared.
                css::CalcExpression sum;
                sum.kind = css::CalcExpression::Kind::Sum;
                sum.children.PushBack(css::CalcExpression::MakeValue(100, "%"));
                css::CalcExpression negate;
                negate.kind = css::CalcExpression::Kind::Negate;
                negate.children.PushBack(offset.calc->root);
                sum.children.PushBack(std::move(negate));
                css::SimplifyCalc(sum, nullptr);
                result.calc = SharedValue::Make(std::move(sum));
            }
        }
        // Assigned last, so offset and out may be the same object.
        out = std::move(result);
    }

    // Reads exactly count tokens as two groups, each a keyword with an optional offset, and needs
    // at least one offset. Bare keyword pairs and single values are left to ParsePosition. x and y
    // are written after the last check.
    bool ParseEdgeOffsetPosition(const css::TokenVector& tokens, uint64_t start, uint64_t count,
                                 const FontContext& font, LengthPercentage& x, LengthPercentage& y)
    {
        EdgeOffset slots[2];
        uint32_t used = 0;
        uint64_t i = start;
        const uint64_t end = start + count;
        if (end > tokens.Count())
            return false;
        while (i < end)
        {
            if (used == 2)
                return false;
            EdgeOffset& slot = slots[used];
            const css::Token& token = tokens[i];
            if (token.MatchesIdent("left") || token.MatchesIdent("right"))
            {
                slot.axis = 1;
                slot.farEdge = token.MatchesIdent("right");
            }
            else if (token.MatchesIdent("top") || token.MatchesIdent("bottom"))
            {
                slot.axis = 2;
                slot.farEdge = token.MatchesIdent("bottom");
            }
            else if (token.MatchesIdent("center"))
                slot.centre = 1;
            else
                return false;
            ++i;
            // center takes no offset, so a length after it counts as the head of another group and
            // fails.
            if (!slot.centre && i < end && ParseLengthPercentage(tokens[i], font, slot.offset))
            {
                slot.hasOffset = 1;
                ++i;
            }
            ++used;
        }
        if (used != 2 || !(slots[0].hasOffset || slots[1].hasOffset))
            return false;
        EdgeOffset* xSlot = nullptr;
        EdgeOffset* ySlot = nullptr;
        // Two groups on one axis, such as left 10px right 5px, fail here.
        for (EdgeOffset& slot : slots)
        {
            if (slot.axis == 1)
            {
                if (xSlot != nullptr)
                    return false;
                xSlot = &slot;
            }
            else if (slot.axis == 2)
            {
                if (ySlot != nullptr)
                    return false;
                ySlot = &slot;
            }
        }
        // center has no axis of its own and takes the free one, so this waits until the named
        // edges are placed: in center right 10px it becomes y.
        for (EdgeOffset& slot : slots)
        {
            if (!slot.centre)
                continue;
            if (xSlot == nullptr)
                xSlot = &slot;
            else if (ySlot == nullptr)
                ySlot = &slot;
        }
        if (xSlot == nullptr || ySlot == nullptr)
            return false;
        // right 10px goes through ComplementPosition and gives 100% with offset -10; a bare right
        // is 100% and a bare left 0%.
        auto valueOf = [](const EdgeOffset& slot, LengthPercentage& out) {
            if (slot.centre)
                out = LengthPercentage::Percentage(50);
            else if (!slot.hasOffset)
                out = LengthPercentage::Percentage(slot.farEdge ? 100 : 0);
            else if (!slot.farEdge)
                out = slot.offset;
            else
                ComplementPosition(slot.offset, out);
        };
        valueOf(*xSlot, x);
        valueOf(*ySlot, y);
        return true;
    }

    // Takes as many tokens as form a position and leaves the rest to the caller. The cursor moves
    // on success only.
    bool ParsePosition(const css::TokenVector& tokens, uint64_t& cursor, const FontContext& font, LengthPercentage& x,
                       LengthPercentage& y)
    {
        // Longest first, because a shorter form could match the front of a longer one: the first
        // three tokens of left 10px top 5px would pass and leave 5px behind.
        for (uint64_t n : {4u, 3u})
        {
            if (cursor + n <= tokens.Count() && ParseEdgeOffsetPosition(tokens, cursor, n, font, x, y))
            {
                cursor += n;
                return true;
            }
        }
        PositionComponent first;
        if (cursor >= tokens.Count() || !ParsePositionComponent(tokens[cursor], font, first))
            return false;
        PositionComponent second;
        if (cursor + 1 < tokens.Count() && ParsePositionComponent(tokens[cursor + 1], font, second))
        {
            // Two keywords may come in either order: top left becomes left top, and center left
            // becomes left center. A pair that contains a length has a fixed order.
            if (first.keyword && second.keyword && (first.axis == 2 || second.axis == 1))
                std::swap(first, second);
            // Rejects a vertical keyword in first place or a horizontal one in second: top 10px,
            // 10px left, and left right, which stays wrong after the swap.
            if (first.axis == 2 || second.axis == 1)
                return false;
            x = std::move(first.value);
            y = std::move(second.value);
            cursor += 2;
            return true;
        }
        // A single value leaves the other axis at 50%. top and bottom set y, while center and
        // lengths set x.
        if (first.keyword && first.axis == 2)
        {
            x = LengthPercentage::Percentage(50);
            y = std::move(first.value);
        }
        else
        {
            x = std::move(first.value);
            y = LengthPercentage::Percentage(50);
        }
        cursor += 1;
        return true;
    }

    // Handles one axis: a keyword, a length, or an edge keyword followed by a length. horizontal
    // chooses which edge names are recognised.
    bool ParseBackgroundPositionAxis(const css::TokenVector& tokens, bool horizontal, const FontContext& font,
                                     LengthPercentage& out)
    {
        if (tokens.IsEmpty() || tokens.Count() > 2)
            return false;
        const css::Token& head = tokens[0];
        const bool nearEdge = horizontal ? (head.MatchesIdent("left") || head.MatchesIdent("x-start"))
                                         : (head.MatchesIdent("top") || head.MatchesIdent("y-start"));
        const bool farEdge = horizontal ? (head.MatchesIdent("right") || head.MatchesIdent("x-end"))
                                        : (head.MatchesIdent("bottom") || head.MatchesIdent("y-end"));
        if (tokens.Count() == 1)
        {
            if (head.MatchesIdent("center"))
                out = LengthPercentage::Percentage(50);
            else if (nearEdge)
                out = LengthPercentage::Percentage(0);
            else if (farEdge)
                out = LengthPercentage::Percentage(100);
            else
                return ParseLengthPercentage(head, font, out);
            return true;
        }
        // center is neither edge, so center 10px fails here.
        if (!nearEdge && !farEdge)
            return false;
        LengthPercentage length;
        if (!ParseLengthPercentage(tokens[1], font, length))
            return false;
        if (nearEdge)
            out = std::move(length);
        else
            ComplementPosition(length, out);
        return true;
    }

    // Fills one list before the slash and one after it, then expands both to four corners. 10px
    // 20px / 5px gives horizontal radii 10, 20, 10, 20 and 5 for the four vertical ones. Without a
    // slash the first list serves both.
    bool ParseBorderRadius(const css::TokenVector& tokens, const FontContext& font, BorderRadii& out)
    {
        if (tokens.IsEmpty())
            return false;
        LengthPercentage lists[2][4];
        uint32_t counts[2] = {0, 0};
        uint32_t list = 0;
        for (const css::Token& token : tokens)
        {
            if (token.IsDelim('/'))
            {
                if (list == 1 || counts[0] == 0)
                    return false;
                list = 1;
                continue;
            }
            // Tested before the store below, so a fifth value cannot be written past the list.
            if (counts[list] == 4)
                return false;
            if (!ParseShorthandRadius(token, font, lists[list][counts[list]]))
                return false;
            ++counts[list];
        }
        // The second part catches a slash with nothing after it.
        if (counts[0] == 0 || (list == 1 && counts[1] == 0))
            return false;
        LengthPercentage horizontal[4];
        LengthPercentage vertical[4];
        ExpandCornerValues(lists[0], counts[0], horizontal);
        if (list == 1)
            ExpandCornerValues(lists[1], counts[1], vertical);
        else
            ExpandCornerValues(lists[0], counts[0], vertical);
        for (uint32_t c = 0; c < 4; ++c)
        {
            out.corners[c].horizontal = std::move(horizontal[c]);
            out.corners[c].vertical = std::move(vertical[c]);
        }
        return true;
    }

    // corners has to point to four elements in the order ParseBorderRadius writes. A name that is
    // none of the three tested gets the fourth element, so callers have to pass corner names only.
    CornerRadius& CornerRadiusByName(CornerRadius* corners, core::StringView name) noexcept
    {
        if (name == "border-top-left-radius")
            return corners[0];
        if (name == "border-top-right-radius")
            return corners[1];
        if (name == "border-bottom-right-radius")
            return corners[2];
        return corners[3];
    }

    bool ParseCornerRadius(const css::TokenVector& tokens, const FontContext& font, CornerRadius& out)
    {
        if (tokens.IsEmpty() || tokens.Count() > 2)
            return false;
        CornerRadius corner;
        // With one token, Count() - 1 is 0 and the same token gives both radii.
        if (!ParseRadius(tokens[0], font, corner.horizontal) ||
            !ParseRadius(tokens[tokens.Count() - 1], font, corner.vertical))
            return false;
        out = std::move(corner);
        return true;
    }

    // A layer may hold a colour, its lengths and, for box shadows, inset in free order, each at
    // most once. text switches inset off and lowers the limit from four lengths to three, leaving
    // spread at 0. One bad layer fails the list and leaves out unchanged.
    bool ParseShadowList(const css::TokenVector& tokens, bool text, const FontContext& font,
                         core::Array<Shadow>& out)
    {
        if (tokens.Count() == 1 && tokens[0].MatchesIdent("none"))
        {
            out.Clear();
            return true;
        }
        core::Array<css::TokenVector> layers;
        if (!SplitLayers(tokens, layers))
            return false;
        core::Array<Shadow> result;
        const uint32_t maxLengths = text ? 3 : 4;
        for (const css::TokenVector& layer : layers)
        {
            Shadow shadow;
            bool insetSeen = false;
            bool colourSeen = false;
            bool lengthsSeen = false;
            uint64_t i = 0;
            while (i < layer.Count())
            {
                if (!text && !insetSeen && layer[i].MatchesIdent("inset"))
                {
                    shadow.inset = 1;
                    insetSeen = true;
                    ++i;
                    continue;
                }
                if (!colourSeen)
                {
                    // A trial cursor, so that a token that is no colour is read again from i as a
                    // length.
                    uint64_t cursor = i;
                    if (ParseComputedColour(layer, cursor, shadow.colour))
                    {
                        colourSeen = true;
                        i = cursor;
                        continue;
                    }
                }
                if (!lengthsSeen)
                {
                    float values[4] = {0, 0, 0, 0};
                    uint32_t n = 0;
                    bool blurComputed = false;
                    // The lengths have to stand together: in 1px red 2px the run ends after one
                    // value and the layer fails.
                    while (n < maxLengths && i < layer.Count())
                    {
                        LengthPercentage length;
                        if (!ParseLengthPercentage(layer[i], font, length) || length.IsPercentage())
                            break;
                        // Index 2 is the blur. Its mark is kept for the check after the loop, when
                        // i has moved on.
                        if (n == 2)
                            blurComputed = layer[i].isComputed != 0;
                        values[n++] = length.value;
                        ++i;
                    }
                    if (n < 2)
                        return false;
                    if (n >= 3 && values[2] < 0)
                    {
                        if (!blurComputed)
                            return false;
                        values[2] = 0;
                    }
                    shadow.x = values[0];
                    shadow.y = values[1];
                    shadow.blur = values[2];
                    shadow.spread = values[3];
                    lengthsSeen = true;
                    continue;
                }
                // With the lengths already read, a repeated part, a length over the limit or an
                // unknown token ends here.
                return false;
            }
            if (!lengthsSeen)
                return false;
            result.PushBack(std::move(shadow));
        }
        out = std::move(result);
        return true;
    }

    // Handles the functions outside the amount table. ParseFilterList passes the arguments without
    // whitespace or the closing parenthesis. An empty blur() or hue-rotate() keeps the default
    // amount of FilterFunction.
    bool ParseFilterFunction(const css::Token& function, const css::TokenVector& arguments, const FontContext& font,
                             FilterFunction& out)
    {
        FilterFunction item;
        if (EqualsIgnoringAsciiCase(function.value, "blur"))
        {
            item.kind = static_cast<uint8_t>(FilterKind::Blur);
            if (arguments.Count() > 1)
                return false;
            if (arguments.Count() == 1)
            {
                LengthPercentage radius;
                if (!ParseLengthPercentage(arguments[0], font, radius) || radius.IsPercentage())
                    return false;
                if (radius.value < 0)
                {
                    if (!arguments[0].isComputed)
                        return false;
                    radius.value = 0;
                }
                item.amount = radius.value;
            }
        }
        else if (EqualsIgnoringAsciiCase(function.value, "hue-rotate"))
        {
            item.kind = static_cast<uint8_t>(FilterKind::HueRotate);
            if (arguments.Count() > 1 || (arguments.Count() == 1 && !ParseAngle(arguments[0], item.amount)))
                return false;
        }
        else if (EqualsIgnoringAsciiCase(function.value, "drop-shadow"))
        {
            item.kind = static_cast<uint8_t>(FilterKind::DropShadow);
            core::Array<Shadow> shadows;
            // Text mode limits drop-shadow to three lengths without inset. The count test also
            // rejects none, which parses successfully as an empty list.
            if (!ParseShadowList(arguments, true, font, shadows) || shadows.Count() != 1)
                return false;
            item.shadow = std::move(shadows[0]);
        }
        else if (EqualsIgnoringAsciiCase(function.value, "url"))
        {
            item.kind = static_cast<uint8_t>(FilterKind::Url);
            // A quoted address arrives here as a function with one string; a Url token is handled
            // directly in ParseFilterList.
            if (arguments.Count() != 1 || arguments[0].kind != css::TokenKind::String)
                return false;
            item.url = arguments[0].value;
        }
        else
            return false;
        out = std::move(item);
        return true;
    }

    bool ParseFilterList(const css::TokenVector& tokens, const FontContext& font, core::Array<FilterFunction>& out)
    {
        if (tokens.Count() == 1 && tokens[0].MatchesIdent("none"))
        {
            out.Clear();
            return true;
        }
        core::Array<FilterFunction> result;
        uint64_t i = 0;
        while (i < tokens.Count())
        {
            const css::Token& token = tokens[i];
            if (token.kind == css::TokenKind::Whitespace)
            {
                ++i;
                continue;
            }
            if (token.kind == css::TokenKind::Url)
            {
                FilterFunction item;
                item.kind = static_cast<uint8_t>(FilterKind::Url);
                item.url = token.value;
                result.PushBack(std::move(item));
                ++i;
                continue;
            }
            if (token.kind != css::TokenKind::Function)
                return false;
            css::TokenVector arguments;
            uint64_t depth = 1;
            uint64_t j = i + 1;
            // depth finds the parenthesis that closes this function. In drop-shadow(rgb(0 0 0) 1px
            // 1px) it rises to 2 at rgb, falls to 1 at the inner parenthesis, which is kept as an
            // argument token, and reaches 0 at the outer one.
            for (; j < tokens.Count(); ++j)
            {
                const css::TokenKind kind = tokens[j].kind;
                if (kind == css::TokenKind::Function || kind == css::TokenKind::OpenParen)
                    ++depth;
                else if (kind == css::TokenKind::CloseParen && --depth == 0)
                    break;
                if (kind != css::TokenKind::Whitespace)
                    arguments.PushBack(tokens[j]);
            }
            if (j >= tokens.Count())
                return false;
            i = j + 1;
            const AmountFilterRow* amountRow = nullptr;
            for (const AmountFilterRow& row : kAmountFilters)
                if (EqualsIgnoringAsciiCase(token.value, row.name))
                    amountRow = &row;
            FilterFunction item;
            if (amountRow == nullptr)
            {
                if (!ParseFilterFunction(token, arguments, font, item))
                    return false;
                result.PushBack(std::move(item));
                continue;
            }
            item.kind = amountRow->kind;
            // Kept for empty parentheses, so brightness() means 1.
            item.amount = 1;
            if (arguments.Count() > 1)
                return false;
            if (arguments.Count() == 1)
            {
                const css::Token& argument = arguments[0];
                double amount;
                // Percentages are divided by 100, so 50% gives 0.5. One that carries a length part
                // or an expression is refused, since it is no plain ratio.
                if (argument.kind == css::TokenKind::Number)
                    amount = argument.number;
                else if (argument.kind == css::TokenKind::Percentage && argument.LengthPart() == 0 &&
                         !argument.Expression())
                    amount = argument.number / 100;
                else
                    return false;
                if (amount < 0)
                {
                    if (!argument.isComputed)
                        return false;
                    amount = 0;
                }
                // 150% stays 1.5 for brightness and becomes 1 for grayscale.
                if (amountRow->clampToOne && amount > 1)
                    amount = 1;
                item.amount = static_cast<float>(amount);
            }
            result.PushBack(std::move(item));
        }
        // An empty vector or whitespace alone fails; an empty list has to be written as none.
        if (result.IsEmpty())
            return false;
        out = std::move(result);
        return true;
    }
}
