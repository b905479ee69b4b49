/*
 * Turns specified property values, held as flat token vectors, into one canonical spelling each. A
 * normaliser typically splits its input into component or comma ranges, decides which shape it
 * has, and appends the rewritten tokens to the caller's vector. Where a shape is not recognised,
 * several of them fall back to a lower-cased copy of the whole value. They build on each other:
 * lists call an item normaliser, slices reuse the four-sides collapse, and origins reuse
 * positions. No state is kept between calls, and out is added to, not cleared.
 */
#include "browser/css/SpecifiedValues.h"

#include "browser/css/CalcParse.h"
#include "browser/css/Colour.h"
#include "browser/css/CssText.h"
#include "browser/css/TokenSerialize.h"

#include <cmath>

namespace browser::css
{
    namespace
    {
        // The common fallback: token order and count are left to AppendLowercased over the full
        // range, with no reshaping.
        void AppendWholeValueLowercased(const TokenVector& value, TokenVector& out)
        {
            AppendLowercased(value, 0, value.Count(), out);
        }

        // Serialised text serves as the equality key for ranges, so components of several tokens,
        // such as a calc(), can be compared as easily as single ones.
        core::String NormalizerRangeText(const TokenVector& value, TokenRange range)
        {
            return SerializeComponentValues(CopyTokenRange(value, range));
        }

        bool IsNormalizerSingleToken(const TokenVector& value, TokenRange range, TokenKind kind) noexcept
        {
            // The bounds test stands before the indexing, so a range reaching past the value gives
            // false instead of an out-of-range read.
            return range.last == range.first + 1 && range.last <= value.Count() && value[range.first].kind == kind;
        }

        bool IsNormalizerSingleIdent(const TokenVector& value, TokenRange range, core::StringView keyword) noexcept
        {
            return range.last == range.first + 1 && range.last <= value.Count() &&
                   value[range.first].MatchesIdent(keyword);
        }

        // A number made from a percentage: integral when it is one and stays well inside double precision.
        Token NormalizerNumberFromPercentage(double percentage)
        {
            Token number(TokenKind::Number);
            number.number = percentage / 100;
            // 200% gives 2 with isInteger 1, while 150% gives 1.5 with isInteger 0.
            number.isInteger =
                number.number == std::floor(number.number) && number.number > -1e15 && number.number < 1e15 ? 1 : 0;
            return number;
        }

        // SplitPosition passes the lengths of these three arrays as the literals 5, 2 and 2, so a
        // change here needs the same change there.
        const char* const kNormalizerPositionKeywords[] = {"left", "right", "top", "bottom", "center"};
        const char* const kNormalizerVerticalKeywords[] = {"top", "bottom"};
        const char* const kNormalizerHorizontalKeywords[] = {"left", "right"};
    }

    uint64_t SideSpreadIndex(uint64_t n, uint64_t position) noexcept
    {
        // Row n - 1 holds the component for each position, in the order top, right, bottom, left.
        // With three components, position 3 (left) reads component 1, the same one as right.
        static constexpr uint8_t spread[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
        // Arguments outside the table yield component 0 rather than a read past its end.
        if (n < 1 || n > 4 || position > 3)
            return 0;
        return spread[n - 1][position];
    }

    // Spreads one to four components over all four sides, then writes only as many leading sides
    // as CountSideValues asks for. An empty value, or one with more than four components, takes
    // the lower-cased fallback.
    void NormalizeFourSides(const TokenVector& value, TokenVector& out)
    {
        const core::Array<TokenRange> components = SplitComponents(value, 0, value.Count());
        const uint64_t n = components.Count();
        if (n < 1 || n > 4)
        {
            AppendWholeValueLowercased(value, out);
            return;
        }
        // Compared as written, so sides that differ only in case stay apart.
        core::String texts[4];
        for (uint64_t side = 0; side < 4; ++side)
            texts[side] = NormalizerRangeText(value, components[SideSpreadIndex(n, side)]);
        const uint32_t count = CountSideValues(texts[0], texts[1], texts[2], texts[3]);
        for (uint64_t side = 0; side < count; ++side)
        {
            // Every entry in row n of the spread is below n, so this index stays inside components
            // for any count up to four.
            const TokenRange& component = components[SideSpreadIndex(n, side)];
            AppendLowercased(value, component.first, component.last, out);
        }
    }

    // Lengths are normalised before the two radii are compared, so "0 0px" is seen as a pair of
    // equal radii and collapses to one.
    void NormalizeRadius(const TokenVector& value, TokenVector& out)
    {
        TokenVector lengths;
        AppendLengths(value, 0, value.Count(), lengths);
        // These ranges index lengths, not value; the two must not be mixed when tokens are moved
        // out below.
        const core::Array<TokenRange> components = SplitComponents(lengths, 0, lengths.Count());
        if (components.Count() == 2 &&
            NormalizerRangeText(lengths, components[0]) == NormalizerRangeText(lengths, components[1]).View())
        {
            for (uint64_t i = components[0].first; i < components[0].last; ++i)
                out.PushBack(std::move(lengths[i]));
            return;
        }
        for (Token& token : lengths)
            out.PushBack(std::move(token));
    }

    void NormalizeAlignment(const TokenVector& value, TokenVector& out)
    {
        const uint64_t n = value.Count();
        // "legacy" is put first: "left legacy" becomes "legacy left". Only a value of exactly two
        // tokens is reordered.
        if (n == 2 && value[1].MatchesIdent("legacy"))
        {
            out.PushBack(MakeIdentToken("legacy"));
            out.PushBack(LowercasedToken(value[0]));
            return;
        }
        // Only the "first" token is skipped; the next turn writes "baseline" itself. A "first"
        // with anything else behind it is kept.
        for (uint64_t i = 0; i < n; ++i)
        {
            // "first baseline" is plain "baseline".
            if (value[i].MatchesIdent("first") && i + 1 < n && value[i + 1].MatchesIdent("baseline"))
                continue;
            out.PushBack(LowercasedToken(value[i]));
        }
    }

    // Records which line keywords occur and writes them back in the order of the table, so
    // "overline underline" becomes "underline overline" and a repeated keyword appears once.
    void NormalizeTextDecorationLine(const TokenVector& value, TokenVector& out)
    {
        static const char* const lines[] = {"underline", "overline", "line-through", "blink"};
        bool present[4] = {false, false, false, false};
        bool onlyLines = !value.IsEmpty();
        for (const Token& token : value)
        {
            bool known = false;
            for (uint64_t k = 0; k < 4; ++k)
                if (token.MatchesIdent(lines[k]))
                {
                    present[k] = true;
                    known = true;
                }
            if (!known)
            {
                // A single other token, such as "none", means the value is not a plain set of
                // lines, and the flags gathered so far are ignored.
                onlyLines = false;
                break;
            }
        }
        if (!onlyLines)
        {
            AppendWholeValueLowercased(value, out);
            return;
        }
        for (uint64_t k = 0; k < 4; ++k)
            if (present[k])
                out.PushBack(MakeIdentToken(lines[k]));
    }

    // "fill" may stand anywhere in the input. It is taken out so that the numbers can collapse as
    // four sides, then written once at the end: "10% fill 20%" becomes "10% 20% fill".
    void NormalizeBorderImageSlice(const TokenVector& value, TokenVector& out)
    {
        TokenVector numbers;
        bool fill = false;
        for (const Token& token : value)
        {
            if (token.MatchesIdent("fill"))
                fill = true;
            else
                numbers.PushBack(token);
        }
        NormalizeFourSides(numbers, out);
        if (fill)
            out.PushBack(MakeIdentToken("fill"));
    }

    void NormalizeKeywordPair(const TokenVector& value, TokenVector& out)
    {
        TokenVector lowered;
        AppendWholeValueLowercased(value, lowered);
        // Lower-casing has already happened, so "Auto auto" collapses to "auto". The kind test
        // keeps equal pairs of other tokens, such as "1 1", as two.
        if (lowered.Count() == 2 && lowered[0].kind == TokenKind::Ident && lowered[0].value == lowered[1].value.View())
        {
            out.PushBack(std::move(lowered[0]));
            return;
        }
        for (Token& token : lowered)
            out.PushBack(std::move(token));
    }

    // Screens the value first, then parses it and replaces it with the tokens of its serialised
    // colour. Bare colour keywords do not qualify and are only lower-cased, as is anything the
    // parser does not take whole.
    void NormalizeColour(const TokenVector& value, TokenVector& out)
    {
        static const char* const functions[] = {"rgb", "rgba", "hsl", "hsla", "hwb", "lab", "lch", "oklab", "oklch",
                                                "color"};
        const uint64_t n = value.Count();
        bool qualifies = false;
        if (n == 1 && value[0].kind == TokenKind::Hash)
            qualifies = true;
        else if (n > 0 && value[0].kind == TokenKind::Function)
        {
            for (const char* name : functions)
                if (EqualsIgnoringAsciiCase(value[0].value, name))
                    qualifies = true;
            // Nested functions, relative colours and trailing tokens stay as written.
            for (uint64_t i = 1; qualifies && i < n; ++i)
            {
                // In "rgb(1 2 3) x" the closing parenthesis is at index 4 of 6 tokens, so it is
                // not the last one and the value is disqualified.
                const Token& token = value[i];
                if (token.kind == TokenKind::Function || token.MatchesIdent("from") ||
                    (token.kind == TokenKind::CloseParen && i + 1 != n))
                    qualifies = false;
            }
        }
        if (qualifies)
        {
            uint64_t position = 0;
            uint32_t rgba = 0;
            core::String deferred;
            ColourValue colour;
            // A parse counts only if it used up every token and left nothing deferred; otherwise
            // the lower-cased form is written.
            if (ParseColourTokens(value, position, rgba, deferred, &colour) && position == n && deferred.IsEmpty())
            {
                // out may already hold earlier list items, so success is judged by growth, not by
                // out being non-empty. A serialisation without tokens falls through to the copy
                // below.
                const uint64_t before = out.Count();
                for (Token& token : Tokenize(colour.Serialize()))
                    if (token.kind != TokenKind::Whitespace)
                        out.PushBack(std::move(token));
                if (out.Count() != before)
                    return;
            }
        }
        AppendWholeValueLowercased(value, out);
    }

    void NormalizeCommaList(const TokenVector& value, ItemNormalizer itemNormalizer, TokenVector& out)
    {
        const core::Array<TokenRange> parts = SplitAtCommas(value);
        for (uint64_t i = 0; i < parts.Count(); ++i)
        {
            if (i > 0)
                out.PushBack(Token(TokenKind::Comma));
            // Each item is appended straight to the shared out, so an item normaliser must not
            // expect out to be empty or change what is already there.
            itemNormalizer(CopyTokenRange(value, parts[i]), out);
        }
    }

    // Sorts one to four components into the two axes. On false the horizontal part holds the
    // entire lower-cased value and the vertical part gets nothing, so a caller that joins both
    // still has the full value.
    bool SplitPosition(const TokenVector& value, TokenVector& horizontal, TokenVector& vertical)
    {
        const core::Array<TokenRange> components = SplitComponents(value, 0, value.Count());
        const uint64_t n = components.Count();
        auto isKeyword = [&](uint64_t i) { return IsKeyword(value, components[i], kNormalizerPositionKeywords, 5); };
        auto isVertical = [&](uint64_t i) { return IsKeyword(value, components[i], kNormalizerVerticalKeywords, 2); };
        auto isHorizontal = [&](uint64_t i) {
            return IsKeyword(value, components[i], kNormalizerHorizontalKeywords, 2);
        };
        // Components [from, to) with a lone 0 as 0px.
        auto write = [&](TokenVector& target, uint64_t from, uint64_t to) {
            // Needs to > from, since the last component is read at to - 1.
            AppendLengths(value, components[from].first, components[to - 1].last, target);
        };
        if (n == 1)
        {
            // A missing axis becomes "center": "top" gives horizontal "center" and vertical "top",
            // while "10px" gives horizontal "10px" and vertical "center".
            if (isVertical(0))
            {
                write(vertical, 0, 1);
                horizontal.PushBack(MakeIdentToken("center"));
            }
            else
            {
                write(horizontal, 0, 1);
                vertical.PushBack(MakeIdentToken("center"));
            }
            return true;
        }
        if (n == 2)
        {
            // Two keywords swap when either one shows that the order is vertical first. "center
            // left" is caught by its second word, while "center center" keeps its order.
            if (isKeyword(0) && isKeyword(1) && (isVertical(0) || isHorizontal(1)))
            {
                write(vertical, 0, 1);
                write(horizontal, 1, 2);
            }
            else
            {
                write(horizontal, 0, 1);
                write(vertical, 1, 2);
            }
            return true;
        }
        if ((n == 3 || n == 4) && isKeyword(0))
        {
            // The first group is a keyword with an optional offset. In "top 10px left" component 1
            // is no keyword, so the groups are [0, 2) and [2, 3); in "left top 10px" they are [0,
            // 1) and [1, 3). groupEnd is at most 2, so the second group is never empty.
            const uint64_t groupEnd = isKeyword(1) ? 1 : 2;
            if (isVertical(0) || isHorizontal(groupEnd))
            {
                write(vertical, 0, groupEnd);
                write(horizontal, groupEnd, n);
            }
            else
            {
                write(horizontal, 0, groupEnd);
                write(vertical, groupEnd, n);
            }
            return true;
        }
        AppendWholeValueLowercased(value, horizontal);
        return false;
    }

    void NormalizePosition(const TokenVector& value, TokenVector& out)
    {
        TokenVector horizontal;
        TokenVector vertical;
        // The result can be ignored: on false, horizontal alone carries the value and vertical is
        // empty.
        SplitPosition(value, horizontal, vertical);
        for (Token& token : horizontal)
            out.PushBack(std::move(token));
        for (Token& token : vertical)
            out.PushBack(std::move(token));
    }

    void NormalizeOrigin(const TokenVector& value, bool isTransformOrigin, TokenVector& out)
    {
        if (isTransformOrigin)
        {
            const core::Array<TokenRange> components = SplitComponents(value, 0, value.Count());
            if (components.Count() == 3)
            {
                // The third component is a depth and must be split off first. Left in, "top left
                // 10px" would be read as "left 10px" plus "top" instead of "left top" followed by
                // 10px.
                NormalizePosition(CopyTokenRange(value, {0, components[2].first}), out);
                AppendLengths(value, components[2].first, components[2].last, out);
                return;
            }
        }
        NormalizePosition(value, out);
    }

    uint8_t TransformArgumentKind(core::StringView name, uint64_t index)
    {
        const core::String lowered = AsciiLowercase(name);
        const core::StringView text = lowered.View();
        auto startsWith = [&](core::StringView prefix) {
            // The length test comes first so that the prefix view cannot reach past the end of a
            // short name.
            return text.Length() >= prefix.Length() &&
                   core::StringView(text.Data(), text.Data() + prefix.Length()) == prefix;
        };
        if (startsWith("translate") || text == "perspective")
            return 0;
        // Must precede the "rotate" prefix test, which would call all four arguments angles. Only
        // index 3 is one; the first three are axis numbers.
        if (text == "rotate3d")
            return index == 3 ? 1 : 2;
        if (startsWith("rotate") || startsWith("skew"))
            return 1;
        if (startsWith("scale"))
            return 3;
        return 2;
    }

    Token NormalizeTransformArgument(const Token& token, uint8_t kind)
    {
        // Only a unitless zero gains a unit, and only where a length or angle is expected. 0.0 and
        // -0 compare equal to 0, so they are written the same way.
        if (token.kind == TokenKind::Number && token.number == 0 && (kind == 0 || kind == 1))
        {
            Token zero(TokenKind::Dimension, kind == 0 ? "px" : "deg");
            zero.SetRepresentation("0");
            zero.isInteger = 1;
            return zero;
        }
        if (token.kind == TokenKind::Percentage && kind == 3)
            return NormalizerNumberFromPercentage(token.number);
        return LowercasedToken(token);
    }

    // Rebuilds each function argument by argument, so "translate(0, 50%)" becomes "translate(0px,
    // 50%)". Components that are not functions, such as "none", are only lower-cased.
    void NormalizeTransformList(const TokenVector& value, TokenVector& out)
    {
        for (const TokenRange& component : SplitComponents(value, 0, value.Count()))
        {
            const Token& head = value[component.first];
            if (head.kind != TokenKind::Function)
            {
                AppendLowercased(value, component.first, component.last, out);
                continue;
            }
            out.PushBack(head);
            // The closing parenthesis is left out of the contents if present. One is written after
            // the arguments either way, so a function left open at the end of the input comes out
            // closed.
            uint64_t contentsEnd = component.last;
            if (contentsEnd > component.first + 1 && value[contentsEnd - 1].kind == TokenKind::CloseParen)
                --contentsEnd;
            const TokenVector contents = CopyTokenRange(value, {component.first + 1, contentsEnd});
            const core::Array<TokenRange> arguments = SplitAtCommas(contents);
            for (uint64_t i = 0; i < arguments.Count(); ++i)
            {
                const TokenRange& argument = arguments[i];
                if (i > 0)
                    out.PushBack(Token(TokenKind::Comma));
                // Only single-token arguments can be converted by kind; longer ones, such as a
                // calc(), are lower-cased as they stand.
                if (argument.last == argument.first + 1)
                    out.PushBack(NormalizeTransformArgument(contents[argument.first],
                                                            TransformArgumentKind(head.value, i)));
                else
                    AppendLowercased(contents, argument.first, argument.last, out);
            }
            out.PushBack(Token(TokenKind::CloseParen));
        }
    }

    // Puts the axis before the angle and reduces an axis vector along x, y or z to its name where
    // it can.
    void NormalizeRotate(const TokenVector& value, TokenVector& out)
    {
        const core::Array<TokenRange> components = SplitComponents(value, 0, value.Count());
        const uint64_t n = components.Count();
        if (n <= 1)
        {
            AppendWholeValueLowercased(value, out);
            return;
        }
        const Token& first = value[components[0].first];
        bool angleFirst = first.kind == TokenKind::Dimension ||
                          (first.kind == TokenKind::Function && IsCalcFunction(first.value));
        // With two components the axis is a keyword, so a first component that is not an
        // identifier has to be the angle.
        if (n == 2 && first.kind != TokenKind::Ident)
            angleFirst = true;
        const TokenRange angle = angleFirst ? components[0] : components[n - 1];
        const uint64_t axisFirst = angleFirst ? 1 : 0;
        const uint64_t axisEnd = angleFirst ? n : n - 1;

        const char* axis = nullptr;
        bool negate = false;
        if (n == 2)
        {
            for (const char* name : {"x", "y", "z"})
                if (IsNormalizerSingleIdent(value, components[axisFirst], name))
                    axis = name;
        }
        else if (n == 4)
        {
            static const char* const axes[] = {"x", "y", "z"};
            uint64_t nonZero = 0;
            bool allNumbers = true;
            for (uint64_t i = axisFirst; i < axisEnd; ++i)
            {
                if (!IsNormalizerSingleToken(value, components[i], TokenKind::Number))
                {
                    allNumbers = false;
                    break;
                }
                const double number = value[components[i].first].number;
                if (number != 0)
                {
                    // "0 1 0" ends with one non-zero number and axis "y"; "0 0 -1" ends with axis
                    // "z" and negate set.
                    ++nonZero;
                    axis = axes[i - axisFirst];
                    negate = number < 0;
                }
            }
            // With no non-zero number, or more than one, no single axis fits. What the loop has
            // set so far is cleared so that the vector is written out in full.
            if (!allNumbers || nonZero != 1)
            {
                axis = nullptr;
                negate = false;
            }
        }

        const bool angleIsOneToken = angle.last == angle.first + 1;
        // A negative axis is folded in by negating the angle's number, which works for one token
        // only. A calc() angle with such an axis keeps its vector.
        if (axis != nullptr && (angleIsOneToken || !negate))
        {
            // z is the default axis of rotate, so "z 45deg" is written as the angle alone.
            if (axis[0] != 'z')
                out.PushBack(MakeIdentToken(axis));
            if (angleIsOneToken)
            {
                Token token = LowercasedToken(value[angle.first]);
                if (negate)
                    token.number = -token.number;
                out.PushBack(std::move(token));
            }
            else
                AppendLowercased(value, angle.first, angle.last, out);
            return;
        }
        // Everything else keeps its axis as given, but with the angle last: "45deg 1 1 0" becomes
        // "1 1 0 45deg".
        for (uint64_t i = axisFirst; i < axisEnd; ++i)
            AppendLowercased(value, components[i].first, components[i].last, out);
        AppendLowercased(value, angle.first, angle.last, out);
    }

    void NormalizeScale(const TokenVector& value, TokenVector& out)
    {
        const core::Array<TokenRange> components = SplitComponents(value, 0, value.Count());
        core::Array<TokenVector> factors;
        for (const TokenRange& component : components)
        {
            TokenVector factor;
            // Percentages become numbers before any comparison, so "200% 2" is recognised as two
            // equal factors.
            if (IsNormalizerSingleToken(value, component, TokenKind::Percentage))
                factor.PushBack(NormalizerNumberFromPercentage(value[component.first].number));
            else
                AppendLowercased(value, component.first, component.last, factor);
            factors.PushBack(std::move(factor));
        }
        auto singleNumber = [&](uint64_t i) {
            return factors[i].Count() == 1 && factors[i][0].kind == TokenKind::Number;
        };
        uint64_t count = factors.Count();
        // The depth factor has to go before the other two are compared: "2 2 1" drops to "2 2" and
        // then to "2". Factors that are not a single number, such as a calc(), block the step that
        // would read them.
        if (count == 3 && singleNumber(2) && factors[2][0].number == 1)
            count = 2;
        if (count == 2 && singleNumber(0) && singleNumber(1) && factors[0][0].number == factors[1][0].number)
            count = 1;
        for (uint64_t i = 0; i < count; ++i)
            for (Token& token : factors[i])
                out.PushBack(std::move(token));
    }
}
