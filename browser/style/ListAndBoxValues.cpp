/*
 * Turns CSS tokens into counter, legacy box and border-image values, and rewrites legacy box
 * values as flex values. The counter parsers and ParseBorderImage build a local result and move it
 * out once the whole input is accepted, so a failed declaration leaves the output unchanged. The
 * border-image helpers share a cursor, which stands after the tokens taken when a helper succeeds;
 * ParseBorderImage decides which helper tries next. ApplyLegacyBoxLayout has to run after
 * ApplyLegacyBoxProperty, whose stored codes it reads together with the display.
 */
#include "browser/style/ListAndBoxValues.h"

#include "browser/css/CssText.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/SizingValues.h"

#include <cmath>

namespace browser::style
{
    namespace
    {
        constexpr KeywordCode kBoxOrientKeywords[] = {
            {"horizontal", 0}, {"inline-axis", 0}, {"vertical", 1}, {"block-axis", 1}};
        constexpr KeywordCode kBoxDirectionKeywords[] = {{"normal", 0}, {"reverse", 1}};
        // Copied unchanged into alignItems for a legacy box, so these numbers have to follow that
        // field's own codes, as the pack codes below do for justifyContent.
        constexpr KeywordCode kBoxAlignKeywords[] = {
            {"stretch", 1}, {"start", 2}, {"end", 3}, {"center", 4}, {"baseline", 5}};
        constexpr KeywordCode kBoxPackKeywords[] = {{"start", 0}, {"end", 1}, {"center", 2}, {"justify", 3}};
        constexpr KeywordCode kBorderImageRepeatKeywords[] = {
            {"stretch", 0}, {"repeat", 1}, {"round", 2}, {"space", 3}};

        // Sides from 1 to 4 values: all; vertical, horizontal; top, horizontal, bottom; each.
        constexpr uint8_t kSideExpansion[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};

        // Refusing none here keeps it a whole-value keyword: ParseCounterList takes it as the sole
        // token, while a list such as a none fails.
        bool IsCounterName(const css::Token& token) noexcept
        {
            return token.kind == css::TokenKind::Ident && !token.MatchesIdent("none");
        }

        bool IsWholeNumberAtLeastOne(const css::Token& token) noexcept
        {
            return token.kind == css::TokenKind::Number && token.isInteger && token.number >= 1;
        }
    }

    int32_t SaturateToInt32(double number) noexcept
    {
        // NaN has to be caught first: it compares false with both bounds and would reach the cast,
        // which is undefined for it.
        if (std::isnan(number))
            return 0;
        // Both bounds are exact as doubles and keep out values whose cast would be undefined.
        // 3000000000 gives 2147483647, while -3.9 passes both tests and truncates to -3.
        if (number >= 2147483647.0)
            return INT32_MAX;
        if (number <= -2147483648.0)
            return INT32_MIN;
        return static_cast<int32_t>(number);
    }

    // Reads names with an optional integer after each. With defaultValue 0, the tokens a, 3, b
    // give a = 3 and b = 0. Whitespace is skipped inside reversed() but not between entries, where
    // it fails the list. An empty vector fails too.
    bool ParseCounterList(const css::TokenVector& tokens, int32_t defaultValue, bool allowReversed,
                          core::Array<CounterEntry>& out)
    {
        if (tokens.Count() == 1 && tokens[0].MatchesIdent("none"))
        {
            out.Clear();
            return true;
        }
        core::Array<CounterEntry> result;
        uint64_t i = 0;
        while (i < tokens.Count())
        {
            CounterEntry entry;
            const css::Token& token = tokens[i];
            if (allowReversed && token.kind == css::TokenKind::Function && EqualsIgnoringAsciiCase(token.value, "reversed"))
            {
                uint64_t j = i + 1;
                while (j < tokens.Count() && tokens[j].kind == css::TokenKind::Whitespace)
                    ++j;
                if (j >= tokens.Count() || !IsCounterName(tokens[j]))
                    return false;
                entry.name = tokens[j].value;
                ++j;
                while (j < tokens.Count() && tokens[j].kind == css::TokenKind::Whitespace)
                    ++j;
                if (j >= tokens.Count() || tokens[j].kind != css::TokenKind::CloseParen)
                    return false;
                entry.reversed = true;
                // Marks the value as defaultValue rather than a written one, until the integer
                // branch below clears it.
                entry.valueImplicit = true;
                i = j + 1;
            }
            else if (IsCounterName(token))
            {
                entry.name = token.value;
                ++i;
            }
            else
                return false;
            // A number that is not an integer stays unread, and the next turn rejects it because
            // it is no counter name, so a 1.5 fails as a whole.
            if (i < tokens.Count() && tokens[i].kind == css::TokenKind::Number && tokens[i].isInteger)
            {
                entry.value = SaturateToInt32(tokens[i].number);
                entry.valueImplicit = false;
                ++i;
            }
            else
                entry.value = defaultValue;
            result.PushBack(std::move(entry));
        }
        if (result.IsEmpty())
            return false;
        out = std::move(result);
        return true;
    }

    // Collects up to three single-token arguments separated by commas, then checks their meaning:
    // counter() needs a name, counters() a name and a string, and both take an optional style
    // after that.
    bool ParseCounterFunction(const css::TokenVector& tokens, uint64_t first, uint64_t end, bool isCounters,
                              ContentItem& out)
    {
        const css::Token* arguments[3] = {nullptr, nullptr, nullptr};
        uint32_t count = 0;
        bool expectArgument = true;
        for (uint64_t i = first; i < end && i < tokens.Count(); ++i)
        {
            const css::Token& token = tokens[i];
            if (token.kind == css::TokenKind::Whitespace)
                continue;
            if (expectArgument)
            {
                if (token.kind == css::TokenKind::Comma || count == 3)
                    return false;
                arguments[count++] = &token;
                expectArgument = false;
            }
            else
            {
                if (token.kind != css::TokenKind::Comma)
                    return false;
                expectArgument = true;
            }
        }
        // expectArgument is still set after a trailing comma, so that fails like an empty argument
        // list.
        if (count == 0 || expectArgument)
            return false;
        // Also the index of the optional style argument: 1 for counter(), 2 for counters().
        const uint32_t minimum = isCounters ? 2 : 1;
        if (count < minimum || count > minimum + 1)
            return false;
        if (!IsCounterName(*arguments[0]))
            return false;
        ContentItem item;
        item.kind = isCounters ? 3 : 2;
        item.text = arguments[0]->value;
        item.style = 1;
        if (isCounters)
        {
            if (arguments[1]->kind != css::TokenKind::String)
                return false;
            item.separator = arguments[1]->value;
        }
        if (count == minimum + 1)
        {
            const css::Token& styleToken = *arguments[minimum];
            if (styleToken.MatchesIdent("none") || !ParseListStyleType(styleToken, item.style))
                return false;
        }
        out = std::move(item);
        return true;
    }

    // The result speaks of the name, not the value. A known name with a bad value changes nothing
    // in the style, so what an earlier declaration set stays in force.
    bool ApplyLegacyBoxProperty(ComputedStyle& style, core::StringView name, const css::TokenVector& tokens)
    {
        const bool single = tokens.Count() == 1;
        uint8_t code;
        if (name == "-webkit-box-orient")
        {
            if (single && MatchKeyword(tokens[0], kBoxOrientKeywords, code))
                style.webkitBoxOrient = code;
        }
        else if (name == "-webkit-box-direction")
        {
            if (single && MatchKeyword(tokens[0], kBoxDirectionKeywords, code))
                style.webkitBoxDirection = code;
        }
        else if (name == "-webkit-box-align")
        {
            if (single && MatchKeyword(tokens[0], kBoxAlignKeywords, code))
                style.webkitBoxAlign = code;
        }
        else if (name == "-webkit-box-pack")
        {
            if (single && MatchKeyword(tokens[0], kBoxPackKeywords, code))
                style.webkitBoxPack = code;
        }
        else if (name == "-webkit-box-flex")
        {
            if (single && tokens[0].kind == css::TokenKind::Number && tokens[0].number >= 0)
                style.webkitBoxFlex = static_cast<float>(tokens[0].number);
        }
        else if (name == "-webkit-box-ordinal-group")
        {
            if (single && IsWholeNumberAtLeastOne(tokens[0]))
                style.webkitBoxOrdinalGroup = SaturateToInt32(tokens[0].number);
        }
        else if (name == "-webkit-line-clamp")
        {
            // 0 stands for no clamp. The number branch starts at 1, so a written 0 is refused
            // instead of turning the clamp off.
            if (single && tokens[0].MatchesIdent("none"))
                style.webkitLineClamp = 0;
            else if (single && IsWholeNumberAtLeastOne(tokens[0]))
                style.webkitLineClamp = SaturateToInt32(tokens[0].number);
        }
        else
            return false;
        return true;
    }

    // Treats the style first as a box, then as a child. A parent has to be mapped before its
    // children, because the second part reads the parent's display, which the line-clamp branch
    // may change.
    void ApplyLegacyBoxLayout(ComputedStyle& style, const ComputedStyle* parent) noexcept
    {
        if (style.displayLegacyBox && (style.display == 5 || style.display == 6))
        {
            // A clamped vertical box stops being a flex container: display 5 becomes 1 and 6
            // becomes 4. The parent test below then fails for its children, and their flex values
            // stay untouched.
            if (style.webkitLineClamp > 0 && style.webkitBoxOrient == 1)
            {
                style.displayFlowRoot = 1;
                style.display = style.display == 5 ? 1 : 4;
            }
            else
            {
                style.flexWrap = 0;
                // Adds 2 for vertical and 1 for reversed: horizontal reversed is 1, vertical is 2
                // and vertical reversed is 3.
                style.flexDirection = static_cast<uint8_t>((style.webkitBoxOrient == 1 ? 2 : 0) +
                                                           (style.webkitBoxDirection == 1 ? 1 : 0));
                style.alignItems = style.webkitBoxAlign;
                style.justifyContent = style.webkitBoxPack;
            }
        }
        if (parent != nullptr && parent->displayLegacyBox && (parent->display == 5 || parent->display == 6))
        {
            // One factor serves for growing and shrinking, and these assignments replace what the
            // modern flex properties had set on the child.
            style.flexGrow = style.webkitBoxFlex;
            style.flexShrink = style.webkitBoxFlex;
            style.flexBasis = TaggedLP::Auto();
            style.flexBasisContent = 0;
            style.flexBasisKeyword = 0;
            style.alignSelf = 0;
            style.alignSelfOverflow = 0;
            // Read as unsigned so that one comparison also covers a negative group: -1 becomes
            // 4294967295 and is capped at 2147483647.
            const uint32_t group = static_cast<uint32_t>(style.webkitBoxOrdinalGroup);
            style.order = group > 2147483647u ? 2147483647 : static_cast<int32_t>(group);
        }
    }

    bool ParseBorderImageSource(const css::TokenVector& tokens, uint64_t& cursor, core::StringView baseURL,
                                core::String& out)
    {
        if (cursor < tokens.Count() && tokens[cursor].MatchesIdent("none"))
        {
            out = core::String();
            ++cursor;
            return true;
        }
        return ParseURL(tokens, cursor, baseURL, out);
    }

    // Takes one to four non-negative numbers or percentages, with fill before or after them. A
    // lone fill moves the cursor and still fails, which is why ParseBorderImage passes a copy.
    bool ParseBorderImageSlice(const css::TokenVector& tokens, uint64_t& cursor, LengthPercentage (&slice)[4],
                               uint8_t& fill)
    {
        bool fillSeen = false;
        if (cursor < tokens.Count() && tokens[cursor].MatchesIdent("fill"))
        {
            fillSeen = true;
            ++cursor;
        }
        LengthPercentage values[4];
        uint32_t count = 0;
        while (count < 4 && cursor < tokens.Count())
        {
            const css::Token& token = tokens[cursor];
            // The negated comparison also stops at NaN. Stopping is not failing: the values read
            // so far count, and this token is left to the caller.
            if (!(token.kind == css::TokenKind::Number || token.kind == css::TokenKind::Percentage) ||
                !(token.number >= 0))
                break;
            values[count] = token.kind == css::TokenKind::Number ? LengthPercentage(static_cast<float>(token.number))
                                                                  : LengthPercentage::Percentage(static_cast<float>(token.number));
            ++count;
            ++cursor;
        }
        if (count == 0)
            return false;
        if (!fillSeen && cursor < tokens.Count() && tokens[cursor].MatchesIdent("fill"))
        {
            fillSeen = true;
            ++cursor;
        }
        // The count picks the row. Two values 10 and 20 use the row 0, 1, 0, 1 and give 10, 20,
        // 10, 20.
        for (uint32_t side = 0; side < 4; ++side)
            slice[side] = values[kSideExpansion[count - 1][side]];
        fill = fillSeen ? 1 : 0;
        return true;
    }

    // The kind of a side is 0 for a length, 1 for a bare number and 2 for auto. Widths accept auto
    // and percentages, outsets do not. A failure leaves sides unchanged, though the cursor may
    // have moved.
    bool ParseBorderImageSides(const css::TokenVector& tokens, uint64_t& cursor, bool isWidth,
                               const FontContext& font, BorderImageSide (&sides)[4])
    {
        BorderImageSide values[4];
        uint32_t count = 0;
        while (count < 4 && cursor < tokens.Count())
        {
            const css::Token& token = tokens[cursor];
            BorderImageSide side;
            if (token.kind == css::TokenKind::Number)
            {
                if (!(token.number >= 0))
                    return false;
                side.kind = 1;
                side.number = static_cast<float>(token.number);
            }
            else if (isWidth && token.MatchesIdent("auto"))
                side.kind = 2;
            else
            {
                LengthPercentage length;
                // A token of another sort ends the list and is left to the caller, whereas a
                // negative value fails the whole list.
                if (!ParseLengthPercentage(token, font, length) || (!isWidth && length.IsPercentage()))
                    break;
                if (!(length.value >= 0))
                    return false;
                side.kind = 0;
                side.number = 0;
                side.length = std::move(length);
            }
            values[count++] = std::move(side);
            ++cursor;
        }
        if (count == 0)
            return false;
        for (uint32_t side = 0; side < 4; ++side)
            sides[side] = values[kSideExpansion[count - 1][side]];
        return true;
    }

    bool ParseBorderImageRepeat(const css::TokenVector& tokens, uint64_t& cursor, uint8_t& horizontal,
                                uint8_t& vertical) noexcept
    {
        uint8_t first;
        if (cursor >= tokens.Count() || !MatchKeyword(tokens[cursor], kBorderImageRepeatKeywords, first))
            return false;
        // One keyword serves both axes. This relies on MatchKeyword leaving second alone when the
        // next token does not match.
        uint8_t second = first;
        if (cursor + 1 < tokens.Count() && MatchKeyword(tokens[cursor + 1], kBorderImageRepeatKeywords, second))
            cursor += 2;
        else
            cursor += 1;
        horizontal = first;
        vertical = second;
        return true;
    }

    // Accepts source, slice group and repeat in free order, each at most once. A part that is
    // absent keeps the default of BorderImage, so the shorthand resets it.
    bool ParseBorderImage(const css::TokenVector& tokens, const FontContext& font, core::StringView baseURL,
                          BorderImage& out)
    {
        BorderImage group;
        bool sourceSeen = false;
        bool sliceSeen = false;
        bool repeatSeen = false;
        uint64_t cursor = 0;
        while (cursor < tokens.Count())
        {
            if (!sourceSeen)
            {
                uint64_t at = cursor;
                if (ParseBorderImageSource(tokens, at, baseURL, group.source))
                {
                    sourceSeen = true;
                    cursor = at;
                    continue;
                }
            }
            if (!sliceSeen)
            {
                uint64_t at = cursor;
                if (ParseBorderImageSlice(tokens, at, group.slice, group.sliceFill))
                {
                    sliceSeen = true;
                    cursor = at;
                    if (cursor < tokens.Count() && tokens[cursor].IsDelim('/'))
                    {
                        ++cursor;
                        // Widths may be missing if a second slash follows at once, as in 30 / /
                        // 10px. In 30 / -1 / 2 the failure leaves the cursor on -1, where no slash
                        // is found, and the declaration fails.
                        const bool widths = ParseBorderImageSides(tokens, cursor, true, font, group.width);
                        if (cursor < tokens.Count() && tokens[cursor].IsDelim('/'))
                        {
                            ++cursor;
                            if (!ParseBorderImageSides(tokens, cursor, false, font, group.outset))
                                return false;
                        }
                        else if (!widths)
                            return false;
                    }
                    continue;
                }
            }
            if (!repeatSeen && ParseBorderImageRepeat(tokens, cursor, group.repeatHorizontal, group.repeatVertical))
            {
                repeatSeen = true;
                continue;
            }
            // Reached when no part still open accepts the token, which includes a repeated slice
            // or repeat.
            return false;
        }
        out = std::move(group);
        return true;
    }
}
