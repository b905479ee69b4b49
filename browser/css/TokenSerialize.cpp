/*
 * Writes CSS tokens and numbers back as text by appending to a string that the caller owns.
 * AppendSerializedComponentValues walks a token array, decides for each neighbouring pair whether
 * a space goes between them, and hands each token to SerializeToken. That in turn sends numeric
 * tokens through AppendCssNumber, so the text of a number comes from its stored value and not from
 * the way the source spelled it.
 */
#include "browser/css/TokenSerialize.h"

#include "browser/css/CssText.h"

#include "core/Format.h"

#include <charconv>
#include <cmath>

namespace browser::css
{
    void AppendCssNumber(core::String& out, double number, bool asInteger)
    {
        char buffer[64];
        if (asInteger)
        {
            // Integers beyond 64 bits read as doubles; clamp rather than convert out of range.
            int64_t integer;
            // NaN has to be caught first: it fails both range comparisons below and would
            // otherwise reach the cast, which is undefined for it.
            if (std::isnan(number))
                integer = 0;
            else if (number >= 9223372036854775807.0)
                integer = INT64_MAX;
            else if (number <= -9223372036854775808.0)
                integer = INT64_MIN;
            else
                integer = static_cast<int64_t>(number);
            const auto result = std::to_chars(buffer, buffer + sizeof(buffer), integer);
            out.AppendView(core::StringView(buffer, result.ptr));
            return;
        }
        // The shortest float text; a form with an exponent is written again in plain decimals.
        core::String text;
        // Narrowing to float drops the noise of double arithmetic: 0.30000000000000004 comes out
        // as 0.3.
        core::Format(text, "{0}", static_cast<float>(number));
        bool exponent = false;
        for (char c : text)
            exponent = exponent || c == 'e';
        if (exponent)
        {
            text.Clear();
            core::Format(text, "{0.6}", number);
            // Trims the padding of the fixed form: 0.000020 becomes 0.00002. The loop stops at the
            // decimal point, so zeros of the whole part stay, and the point itself goes next. A
            // value too small for six decimals shrinks from 0.000000 to "0." and then to 0.
            uint64_t length = text.Length();
            while (length > 0 && text[length - 1] == '0')
                --length;
            if (length > 0 && text[length - 1] == '.')
                --length;
            out.AppendView(core::StringView(text.Data(), text.Data() + length));
            return;
        }
        out.Append(text);
    }

    void SerializeToken(core::String& out, const Token& token)
    {
        switch (token.kind)
        {
        case TokenKind::Ident:
            AppendSerializedIdentifier(out, token.value);
            return;
        case TokenKind::Function:
            out.Append(token.value);
            out.AppendView("(");
            return;
        case TokenKind::AtKeyword:
            out.AppendView("@");
            out.Append(token.value);
            return;
        case TokenKind::Hash:
            out.AppendView("#");
            out.Append(token.value);
            return;
        case TokenKind::String:
            AppendSerializedString(out, token.value);
            return;
        case TokenKind::BadString:
            // An open quote followed by a line feed is what the tokenizer itself turns into a
            // BadString, so the token reads back as the same kind.
            out.AppendView("\"\n");
            return;
        case TokenKind::Url:
            out.AppendView("url(");
            out.Append(token.value);
            out.AppendView(")");
            return;
        case TokenKind::BadUrl:
            out.AppendView("url()");
            return;
        case TokenKind::Number:
        case TokenKind::Percentage:
        case TokenKind::Dimension:
            // The three numeric kinds share the number and differ only in what follows it. A
            // dimension read from 1.50px is written as 1.5px, and +5 as 5.
            AppendCssNumber(out, token.number, token.isInteger != 0);
            if (token.kind == TokenKind::Percentage)
                out.AppendView("%");
            else if (token.kind == TokenKind::Dimension)
                out.Append(token.value);
            return;
        case TokenKind::UnicodeRange:
            core::Format(out, "U+{0X}-{1X}", token.rangeFirst, token.rangeLast);
            return;
        case TokenKind::Whitespace:
            out.AppendView(" ");
            return;
        case TokenKind::CDO:
            out.AppendView("<!--");
            return;
        case TokenKind::CDC:
            out.AppendView("-->");
            return;
        case TokenKind::Colon:
            out.AppendView(":");
            return;
        case TokenKind::Semicolon:
            out.AppendView(";");
            return;
        case TokenKind::Comma:
            out.AppendView(",");
            return;
        case TokenKind::OpenBracket:
            out.AppendView("[");
            return;
        case TokenKind::CloseBracket:
            out.AppendView("]");
            return;
        case TokenKind::OpenParen:
            out.AppendView("(");
            return;
        case TokenKind::CloseParen:
            out.AppendView(")");
            return;
        case TokenKind::OpenBrace:
            out.AppendView("{");
            return;
        case TokenKind::CloseBrace:
            out.AppendView("}");
            return;
        case TokenKind::Delim:
            out.Append(token.value);
            return;
        case TokenKind::End:
            return;
        }
    }

    core::String SerializeComponentValues(const TokenVector& tokens)
    {
        core::String out;
        // An empty token array gives an empty string.
        AppendSerializedComponentValues(out, tokens);
        return out;
    }

    void AppendSerializedComponentValues(core::String& out, const TokenVector& tokens)
    {
        // For example rgb( 1 2 , 3 ) without its whitespace tokens comes out as "rgb(1 2, 3)".
        // Whitespace tokens are not skipped here: one in the array writes its own space in
        // addition to the separators around it.
        for (uint64_t i = 0; i < tokens.Count(); ++i)
        {
            const Token& token = tokens[i];
            if (i > 0)
            {
                const TokenKind previous = tokens[i - 1].kind;
                // Braces (in custom property values) are brackets like the others: {a} stays {a}.
                const bool noSpaceBefore = token.kind == TokenKind::Comma || token.kind == TokenKind::CloseBracket ||
                                           token.kind == TokenKind::CloseParen || token.kind == TokenKind::CloseBrace;
                const bool noSpaceAfter = previous == TokenKind::Function || previous == TokenKind::OpenBracket ||
                                          previous == TokenKind::OpenParen || previous == TokenKind::OpenBrace;
                // The separator also keeps neighbours apart when the text is read again: the
                // idents a and b must not merge into ab, and an ident before "(" must not turn
                // into a function.
                if (!noSpaceBefore && !noSpaceAfter)
                    out.AppendView(" ");
            }
            SerializeToken(out, token);
        }
    }
}
