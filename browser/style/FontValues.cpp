/*
 * Turns font tokens into the numbers, codes and text that a computed style stores. Each parser
 * reports failure through its bool and writes its output only on success, so a refused value
 * leaves the caller's old one standing. The shorthand is built on these parsers: it gathers
 * everything in locals, takes the size before the line height that depends on it, and touches the
 * style only at the end.
 */
#include "browser/style/FontValues.h"

#include "browser/css/Colour.h"
#include "browser/css/Length.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/ValueParsers.h"

namespace browser::style
{
    namespace
    {
        struct FontSizeKeyword
        {
            const char* name;
            float px;
        };

        // Rows must stay in ascending size, because larger and smaller move to the neighbouring
        // row.
        constexpr FontSizeKeyword kFontSizeLadder[] = {
            {"xx-small", 9}, {"x-small", 10}, {"small", 13},    {"medium", 16},
            {"large", 18},   {"x-large", 24}, {"xx-large", 32}, {"xxx-large", 48},
        };
        constexpr uint32_t kFontSizeLadderCount = sizeof(kFontSizeLadder) / sizeof(kFontSizeLadder[0]);

        // CSS measures both em and percentages from the same font size for these properties, hence
        // base is passed twice. For font-size it is the parent's size, for line-height the
        // element's own.
        float ResolveFontLength(const css::Length& length, float base, float ex, float rem)
        {
            return css::ResolveLengthToPixels(length, base, rem, base, ex, css::ViewportSize{});
        }
    }

    bool ParseFontSize(const css::Token& token, float parentFontSize, float ex, float rem, float& px)
    {
        for (const FontSizeKeyword& row : kFontSizeLadder)
        {
            if (token.MatchesIdent(row.name))
            {
                px = row.px;
                return true;
            }
        }
        const bool larger = token.MatchesIdent("larger");
        if (larger || token.MatchesIdent("smaller"))
        {
            // A parent size exactly on the ladder moves one row: from 16, larger gives 18 and
            // smaller gives 13. Any other size is scaled by 1.2 instead, so 20 becomes 24 or about
            // 16.7.
            for (uint32_t i = 0; i < kFontSizeLadderCount; ++i)
            {
                if (parentFontSize != kFontSizeLadder[i].px)
                    continue;
                // Past either end there is no row to take, so the factor applies there too: 48
                // grows to 57.6 and 9 shrinks to 7.5.
                if (larger)
                    px = i + 1 < kFontSizeLadderCount ? kFontSizeLadder[i + 1].px : parentFontSize * 1.2f;
                else
                    px = i > 0 ? kFontSizeLadder[i - 1].px : parentFontSize / 1.2f;
                return true;
            }
            px = larger ? parentFontSize * 1.2f : parentFontSize / 1.2f;
            return true;
        }
        core::Optional<css::Length> length = css::ParseLength(token);
        // Zero is a valid size, a negative one is not.
        if (!length || length->value < 0)
            return false;
        px = ResolveFontLength(*length, parentFontSize, ex, rem);
        return true;
    }

    // The relative keywords pick a step from the parent's weight: bolder turns 300 into 400, 400
    // into 700 and 600 into 900, while lighter turns 500 into 100, 700 into 400 and 800 into 700.
    // Plain numbers from 1 to 1000 are kept with any fraction cut off, so 450.7 becomes 450.
    bool ParseFontWeight(const css::Token& token, int32_t parentWeight, int32_t& weight) noexcept
    {
        if (token.MatchesIdent("normal"))
            weight = 400;
        else if (token.MatchesIdent("bold"))
            weight = 700;
        else if (token.MatchesIdent("bolder"))
            weight = parentWeight < 350 ? 400 : parentWeight < 550 ? 700 : 900;
        else if (token.MatchesIdent("lighter"))
            weight = parentWeight < 550 ? 100 : parentWeight < 750 ? 400 : 700;
        else if (token.kind == css::TokenKind::Number && token.number >= 1 && token.number <= 1000)
            weight = static_cast<int32_t>(token.number);
        else
            return false;
        return true;
    }

    bool ParseFontStyle(const css::Token& token, uint8_t& code) noexcept
    {
        // Italic and oblique share code 1, so the style cannot tell them apart afterwards.
        if (token.MatchesIdent("normal"))
            code = 0;
        else if (token.MatchesIdent("italic") || token.MatchesIdent("oblique"))
            code = 1;
        else
            return false;
        return true;
    }

    bool IsObliqueAngle(const css::Token& token)
    {
        const core::Optional<double> degrees = css::AngleToDegrees(token, false);
        // Both ends of the range count. In the shorthand, an angle outside it is not skipped and
        // goes on to be read as a weight or a size.
        return degrees.HasValue() && degrees.Value() >= -90 && degrees.Value() <= 90;
    }

    // Fills two results: px is the height for this font size, and number keeps a unitless factor.
    // With a font size of 20, the value 1.5 gives px 30 and number 1.5, while 30px gives px 30 and
    // number 0. The keyword normal is marked by px -1, which no accepted number or length starts
    // from, since negatives are refused.
    bool ParseLineHeight(const css::Token& token, float fontSize, float ex, float rem, float& px, float& number)
    {
        if (token.MatchesIdent("normal"))
        {
            px = -1;
            number = 0;
            return true;
        }
        if (token.kind == css::TokenKind::Number)
        {
            // Written as a negated comparison so that NaN is refused too, which a test for less
            // than zero would let through.
            if (!(token.number >= 0))
                return false;
            number = static_cast<float>(token.number);
            px = number * fontSize;
            return true;
        }
        core::Optional<css::Length> length = css::ParseLength(token);
        if (!length || !(length->value >= 0))
            return false;
        px = ResolveFontLength(*length, fontSize, ex, rem);
        number = 0;
        return true;
    }

    // Reads from first to the end of the tokens and joins the names with a comma and a space.
    // Quotes are not put back: Arial Black, "My Font" becomes Arial Black, My Font. An empty list,
    // a trailing comma or any other token fails the whole list.
    bool ParseFontFamily(const css::TokenVector& tokens, uint64_t first, core::String& text)
    {
        core::String result;
        uint64_t i = first;
        if (i >= tokens.Count())
            return false;
        while (true)
        {
            if (i >= tokens.Count())
                return false;
            if (!result.IsEmpty())
                result.Append(", ");
            if (tokens[i].kind == css::TokenKind::String)
            {
                result.Append(tokens[i].value);
                ++i;
            }
            else if (tokens[i].kind == css::TokenKind::Ident)
            {
                result.Append(tokens[i].value);
                ++i;
                // Neighbouring identifiers form one unquoted name, joined by single spaces however
                // they were spaced in the source.
                while (i < tokens.Count() && tokens[i].kind == css::TokenKind::Ident)
                {
                    result.Append(" ");
                    result.Append(tokens[i].value);
                    ++i;
                }
            }
            else
                return false;
            if (i == tokens.Count())
                break;
            if (tokens[i].kind != css::TokenKind::Comma)
                return false;
            ++i;
        }
        text = std::move(result);
        return true;
    }

    // Style, variant and weight keywords may come in any order before the size. The first token
    // that is none of them must be the size, and reading ends with what follows it. If no size
    // turns up, as in a lone bold, the style stays unchanged.
    void ApplyFontShorthand(ComputedStyle& style, const ComputedStyle* parent, const css::TokenVector& tokens,
                            float rem, float ex)
    {
        const float parentSize = parent != nullptr ? parent->fontSize : 16.0f;
        const int32_t parentWeight = parent != nullptr ? parent->fontWeight : 400;
        int32_t weight = 400;
        uint8_t fontStyle = 0;
        uint8_t variant = 0;
        for (uint64_t i = 0; i < tokens.Count(); ++i)
        {
            const css::Token& token = tokens[i];
            // Must come before the weight parser, which also accepts normal: in bold normal 12px
            // it would set the weight back to 400.
            if (token.MatchesIdent("normal"))
                continue;
            if (token.MatchesIdent("small-caps"))
            {
                variant = 1;
                continue;
            }
            if (token.MatchesIdent("italic") || token.MatchesIdent("oblique"))
            {
                fontStyle = 1;
                // The slant angle is drawn as the one oblique there is.
                if (token.MatchesIdent("oblique") && i + 1 < tokens.Count() && IsObliqueAngle(tokens[i + 1]))
                    ++i;
                continue;
            }
            // Tried before the size, so a bare number from 1 to 1000 is taken as a weight.
            if (ParseFontWeight(token, parentWeight, weight))
                continue;
            float size = 0;
            if (!ParseFontSize(token, parentSize, ex, rem, size))
                return;
            float lineHeight = -1;
            float lineHeightNumber = 0;
            uint64_t familyStart = i + 1;
            if (familyStart + 1 < tokens.Count() && tokens[familyStart].IsDelim('/'))
            {
                // The line height is measured from the size just parsed, not the style's old one:
                // 20px/1.5 gives 30. The ex argument belongs to the earlier font, so half the new
                // size is passed instead.
                if (!ParseLineHeight(tokens[familyStart + 1], size, size / 2, rem, lineHeight, lineHeightNumber))
                    return;
                familyStart += 2;
            }
            core::String family;
            const bool hasFamily = ParseFontFamily(tokens, familyStart, family);
            // Nothing is written before this point, so every early return above leaves the style
            // whole.
            style.fontStyle = fontStyle;
            style.fontWeight = weight;
            style.fontVariant = variant;
            // The shorthand resets font-kerning, which it cannot set.
            style.fontKerning = 0;
            style.fontSize = size;
            // Without a slash part these still hold -1 and 0, which resets an earlier line height
            // to normal.
            style.lineHeight = lineHeight;
            style.lineHeightNumber = lineHeightNumber;
            if (hasFamily)
                style.fontFamily = std::move(family);
            return;
        }
    }
}
