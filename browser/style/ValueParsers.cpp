#include "browser/style/ValueParsers.h"

#include "browser/css/Colour.h"
#include "browser/css/CssText.h"
#include "browser/css/Length.h"
#include "browser/net/URLResolution.h"

#include <cmath>
#include <numbers>

namespace browser::style
{
    namespace
    {
        constexpr KeywordCode kLineStyleKeywords[] = {
            {"none", 0},   {"hidden", 1}, {"dotted", 2}, {"dashed", 3}, {"solid", 4},
            {"double", 5}, {"groove", 6}, {"ridge", 7},  {"inset", 8},  {"outset", 9},
        };

        float ZeroIfNaN(float value) noexcept
        {
            return std::isnan(value) ? 0.0f : value;
        }

        // Resolves a non-percentage length with the builder's bases: no
        // percentage base, no viewport (those units were converted earlier).
        float ResolveBuilderLength(const css::Length& length, const FontContext& font)
        {
            return ZeroIfNaN(css::ResolveLengthToPixels(length, font.em, font.rem, 0, font.ex, css::ViewportSize{}));
        }
    }

    bool ParseLengthPercentage(const css::Token& token, const FontContext& font, LengthPercentage& out)
    {
        core::Optional<css::Length> length = css::ParseLength(token);
        if (!length)
            return false;
        if (length->unit == css::LengthUnit::Percentage)
        {
            out.value = ZeroIfNaN(length->value);
            out.unit = 1;
            out.offset = ZeroIfNaN(length->lengthPart);
            out.calc = length->expression;
            return true;
        }
        out.value = ResolveBuilderLength(*length, font);
        out.unit = 0;
        out.offset = 0;
        out.calc = nullptr;
        return true;
    }

    bool ParseLengthPercentageOrAuto(const css::Token& token, const FontContext& font, TaggedLP& out)
    {
        if (token.MatchesIdent("auto"))
        {
            out.kind = 1;
            out.value = LengthPercentage();
            return true;
        }
        if (!ParseLengthPercentage(token, font, out.value))
            return false;
        out.kind = 0;
        return true;
    }

    bool ParseRadius(const css::Token& token, const FontContext& font, LengthPercentage& out)
    {
        if (!ParseLengthPercentage(token, font, out))
            return false;
        if (token.isComputed)
        {
            if (out.unit == 0 && out.value < 0)
                out.value = 0;
            return true;
        }
        return out.value >= 0;
    }

    bool ParseAngle(const css::Token& token, float& degrees) noexcept
    {
        if (token.kind == css::TokenKind::Number)
        {
            if (token.number != 0)
                return false;
            degrees = 0;
            return true;
        }
        if (token.kind != css::TokenKind::Dimension)
            return false;
        double n = token.number;
        double result;
        if (EqualsIgnoringAsciiCase(token.value, "deg"))
            result = n;
        else if (EqualsIgnoringAsciiCase(token.value, "grad"))
            result = n * 360.0 / 400.0;
        else if (EqualsIgnoringAsciiCase(token.value, "rad"))
            result = n * 180.0 / std::numbers::pi;
        else if (EqualsIgnoringAsciiCase(token.value, "turn"))
            result = n * 360.0;
        else
            return false;
        degrees = static_cast<float>(result);
        return true;
    }

    bool ParseLineWidth(const css::Token& token, const FontContext& font, float& px)
    {
        if (token.MatchesIdent("thin"))
            px = 1;
        else if (token.MatchesIdent("medium"))
            px = 3;
        else if (token.MatchesIdent("thick"))
            px = 5;
        else
        {
            core::Optional<css::Length> length = css::ParseLength(token);
            if (!length || length->unit == css::LengthUnit::Percentage)
                return false;
            float value = ResolveBuilderLength(*length, font);
            if (value < 0)
                return false;
            px = value;
        }
        return true;
    }

    bool ParseLineStyle(const css::Token& token, uint8_t& code) noexcept
    {
        return MatchKeyword(token, kLineStyleKeywords, code);
    }

    bool ParseComputedColour(const css::TokenVector& tokens, uint64_t& cursor, ComputedColour& out)
    {
        if (cursor < tokens.Count() && tokens[cursor].MatchesIdent("currentcolor"))
        {
            out.isCurrentColor = 1;
            out.text = core::String();
            ++cursor;
            return true;
        }
        if (cursor >= tokens.Count())
            return false;
        uint32_t rgba = out.rgba.Packed();
        core::String text;
        if (!css::ParseColourTokens(tokens, cursor, rgba, text, nullptr))
            return false;
        out.rgba = Rgba::FromPacked(rgba);
        out.isCurrentColor = 0;
        out.text = std::move(text);
        return true;
    }

    bool ParseWholeComputedColour(const css::TokenVector& tokens, ComputedColour& out)
    {
        uint64_t cursor = 0;
        return ParseComputedColour(tokens, cursor, out) && cursor == tokens.Count();
    }

    void ResolveStyleURL(core::String& out, core::StringView baseURL, core::StringView text)
    {
        if (text.IsEmpty())
            out = "about:invalid";
        else
            out = ResolveURL(baseURL, text);
    }

    bool ParseURL(const css::TokenVector& tokens, uint64_t& cursor, core::StringView baseURL, core::String& out)
    {
        if (cursor >= tokens.Count())
            return false;
        const css::Token& token = tokens[cursor];
        if (token.kind == css::TokenKind::Url)
        {
            ResolveStyleURL(out, baseURL, token.value);
            cursor += 1;
            return true;
        }
        if (token.kind == css::TokenKind::Function && EqualsIgnoringAsciiCase(token.value, "url") &&
            cursor + 2 < tokens.Count() && tokens[cursor + 1].kind == css::TokenKind::String &&
            tokens[cursor + 2].kind == css::TokenKind::CloseParen)
        {
            ResolveStyleURL(out, baseURL, tokens[cursor + 1].value);
            cursor += 3;
            return true;
        }
        return false;
    }

    bool SplitLayers(const css::TokenVector& tokens, core::Array<css::TokenVector>& layers)
    {
        core::Array<css::TokenVector> result;
        css::TokenVector current;
        uint64_t depth = 0;
        for (const css::Token& token : tokens)
        {
            switch (token.kind)
            {
            case css::TokenKind::Function:
            case css::TokenKind::OpenBracket:
            case css::TokenKind::OpenParen:
                ++depth;
                break;
            case css::TokenKind::CloseBracket:
            case css::TokenKind::CloseParen:
                if (depth > 0)
                    --depth;
                break;
            case css::TokenKind::Comma:
                if (depth == 0)
                {
                    if (current.IsEmpty())
                        return false;
                    result.PushBack(std::move(current));
                    current = css::TokenVector();
                    continue;
                }
                break;
            default:
                break;
            }
            current.PushBack(token);
        }
        if (current.IsEmpty())
            return false;
        result.PushBack(std::move(current));
        layers = std::move(result);
        return true;
    }
}
