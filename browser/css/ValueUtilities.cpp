/*
 * Splits, copies and classifies runs of CSS tokens, keeping no state between calls. The splitters
 * turn a token vector into index ranges, and the copying functions and component tests take such a
 * range together with the same vector; a range holds no tokens itself, so it loses its meaning
 * once the vector changes. Nesting is tracked as a plain depth that does not compare bracket
 * kinds, which keeps separators inside a function or block from splitting it. Tests on a range
 * answer false when it is empty or reaches past the vector, whereas the copying functions cut it
 * short.
 */
#include "browser/css/ValueUtilities.h"

#include "browser/css/CalcParse.h"
#include "browser/css/Colour.h"
#include "browser/css/CssText.h"
#include "browser/css/TokenSerialize.h"

#include "core/Format.h"

namespace browser::css
{
    namespace
    {
        bool IsValueOpeningKind(TokenKind kind) noexcept
        {
            return kind == TokenKind::Function || kind == TokenKind::OpenBracket || kind == TokenKind::OpenParen ||
                   kind == TokenKind::OpenBrace;
        }

        bool IsValueClosingKind(TokenKind kind) noexcept
        {
            return kind == TokenKind::CloseBracket || kind == TokenKind::CloseParen || kind == TokenKind::CloseBrace;
        }

        // The index after the closer matching the opener at p, or to when there is none.
        uint64_t ValueBlockEnd(const TokenVector& tokens, uint64_t p, uint64_t to) noexcept
        {
            // p must be on an opener, which takes the depth from 0 to 1; a closer met at depth 0
            // would wrap the unsigned count. For "f( [ ] )" the depth runs 1, 2, 1, 0 and the
            // result is p + 4.
            uint64_t depth = 0;
            for (uint64_t i = p; i < to; ++i)
            {
                if (IsValueOpeningKind(tokens[i].kind))
                    ++depth;
                else if (IsValueClosingKind(tokens[i].kind) && --depth == 0)
                    return i + 1;
            }
            return to;
        }

        // Empty parts are kept, so a part's position can be relied on: "a , , b" split at commas
        // gives {0,1}, {2,2} and {3,4}. An empty vector gives the single range {0,0}, never an
        // empty array.
        core::Array<TokenRange> SplitValueAt(const TokenVector& tokens, bool slash)
        {
            core::Array<TokenRange> ranges;
            uint64_t start = 0;
            uint64_t i = 0;
            const uint64_t n = tokens.Count();
            while (i < n)
            {
                const Token& token = tokens[i];
                if (slash ? token.IsDelim('/') : token.kind == TokenKind::Comma)
                {
                    ranges.PushBack({start, i});
                    start = i + 1;
                    ++i;
                    continue;
                }
                if (IsValueOpeningKind(token.kind))
                {
                    uint64_t depth = 0;
                    uint64_t j = i;
                    bool closed = false;
                    for (; j < n; ++j)
                    {
                        if (IsValueOpeningKind(tokens[j].kind))
                            ++depth;
                        else if (IsValueClosingKind(tokens[j].kind) && --depth == 0)
                        {
                            closed = true;
                            break;
                        }
                    }
                    // An unclosed block swallows all remaining tokens, so no later separator is at
                    // the top level. The push behind the loop then puts everything since the last
                    // separator in one range.
                    if (!closed)
                        break;
                    i = j + 1;
                    continue;
                }
                // A closer without an opener lands here and is stepped over like any other token.
                ++i;
            }
            ranges.PushBack({start, n});
            return ranges;
        }

        Token MakeIntegerKindToken(TokenKind kind, int32_t n)
        {
            Token token(kind);
            token.number = n;
            token.isInteger = 1;
            // The token carries the number and its written text side by side, so both are set from
            // n and agree.
            core::String representation;
            core::Format(representation, "{0}", n);
            token.SetRepresentation(representation.View());
            return token;
        }
    }

    Token MakeIdentToken(core::StringView text)
    {
        return Token(TokenKind::Ident, text);
    }

    Token MakeIntegerToken(int32_t n)
    {
        return MakeIntegerKindToken(TokenKind::Number, n);
    }

    Token MakeIntegerPercentageToken(int32_t n)
    {
        return MakeIntegerKindToken(TokenKind::Percentage, n);
    }

    Token MakeZeroPxToken()
    {
        // The text passed for a dimension is its unit; the digits go into the representation
        // below.
        Token token(TokenKind::Dimension, "px");
        token.SetRepresentation("0");
        token.isInteger = 1;
        return token;
    }

    TokenVector MakeTokenVector(Token token)
    {
        TokenVector vector;
        vector.PushBack(std::move(token));
        return vector;
    }

    core::Array<TokenRange> SplitComponents(const TokenVector& tokens, uint64_t from, uint64_t to)
    {
        core::Array<TokenRange> components;
        // Clamping first keeps every index below inside the vector. When from is not below to, the
        // result is an empty array.
        if (to > tokens.Count())
            to = tokens.Count();
        uint64_t p = from;
        while (p < to)
        {
            // A block counts as one component with its contents: "1px calc( 2px ) red" gives
            // {0,1}, {1,4} and {4,5}. Commas, slashes and stray closers become components of one
            // token each.
            const uint64_t end = IsValueOpeningKind(tokens[p].kind) ? ValueBlockEnd(tokens, p, to) : p + 1;
            components.PushBack({p, end});
            p = end;
        }
        return components;
    }

    core::Array<TokenRange> SplitAtSlashes(const TokenVector& tokens)
    {
        return SplitValueAt(tokens, true);
    }

    core::Array<TokenRange> SplitAtCommas(const TokenVector& tokens)
    {
        return SplitValueAt(tokens, false);
    }

    TokenVector CopyTokenRange(const TokenVector& tokens, TokenRange range)
    {
        TokenVector copy;
        for (uint64_t i = range.first; i < range.last && i < tokens.Count(); ++i)
            copy.PushBack(tokens[i]);
        return copy;
    }

    Token LowercasedToken(const Token& token)
    {
        Token copy = token;
        // In these kinds the value is a keyword, function name or unit, where ASCII case carries
        // no meaning. Other kinds, such as Url, keep their case because it can matter there.
        if (token.kind == TokenKind::Ident || token.kind == TokenKind::Function || token.kind == TokenKind::Dimension)
            copy.value = AsciiLowercase(token.value);
        return copy;
    }

    void AppendLowercased(const TokenVector& tokens, uint64_t from, uint64_t to, TokenVector& out)
    {
        // Above 0 while inside a math function, whose tokens are copied untouched. "RED Calc( 1PX
        // ) BLUE" becomes "red Calc( 1PX ) blue". If the function is never closed, the rest of the
        // range stays as written.
        uint64_t depth = 0;
        for (uint64_t i = from; i < to && i < tokens.Count(); ++i)
        {
            const Token& token = tokens[i];
            if (depth > 0)
            {
                out.PushBack(token);
                if (token.kind == TokenKind::Function || token.kind == TokenKind::OpenParen)
                    ++depth;
                else if (token.kind == TokenKind::CloseParen)
                    --depth;
                continue;
            }
            if (token.kind == TokenKind::Function && IsCalcFunction(token.value))
            {
                out.PushBack(token);
                // The function token is itself the opener, so its own ")" brings the depth back to
                // 0. Nested functions and parentheses raise it further and must close first.
                depth = 1;
                continue;
            }
            out.PushBack(LowercasedToken(token));
        }
    }

    void AppendLengths(const TokenVector& tokens, uint64_t from, uint64_t to, TokenVector& out)
    {
        for (const TokenRange& component : SplitComponents(tokens, from, to))
        {
            // Only a zero that forms a whole component is rewritten. A zero inside a function
            // belongs to a longer component and stays unitless, and "0%" is a Percentage token, so
            // it is kept too.
            if (component.last - component.first == 1 && tokens[component.first].kind == TokenKind::Number &&
                tokens[component.first].number == 0)
                out.PushBack(MakeZeroPxToken());
            else
                AppendLowercased(tokens, component.first, component.last, out);
        }
    }

    bool ContainsFunction(const TokenVector& tokens, core::StringView name) noexcept
    {
        // The scan is flat, so a function nested inside another one is found as well.
        // ContainsIdent looks through nested tokens in the same way.
        for (const Token& token : tokens)
            if (token.kind == TokenKind::Function && EqualsIgnoringAsciiCase(token.value, name))
                return true;
        return false;
    }

    bool ContainsIdent(const TokenVector& tokens, core::StringView keyword) noexcept
    {
        for (const Token& token : tokens)
            if (token.MatchesIdent(keyword))
                return true;
        return false;
    }

    bool IsKeyword(const TokenVector& tokens, TokenRange range, const char* const* keywords, uint64_t count) noexcept
    {
        // A keyword is exactly one token, so empty and longer ranges fail before any token is
        // read.
        if (range.last != range.first + 1 || range.last > tokens.Count())
            return false;
        for (uint64_t k = 0; k < count; ++k)
            if (tokens[range.first].MatchesIdent(keywords[k]))
                return true;
        return false;
    }

    bool IsLengthComponent(const TokenVector& tokens, TokenRange range) noexcept
    {
        if (range.last <= range.first || range.last > tokens.Count())
            return false;
        const Token& head = tokens[range.first];
        // Any unit passes here, angles and times included, and a lone percentage does not. Callers
        // that need a particular unit must check it themselves.
        if (range.last - range.first == 1)
            return head.kind == TokenKind::Dimension || (head.kind == TokenKind::Number && head.number == 0);
        // Only the head is looked at, so the range should be one component, as SplitComponents
        // yields; in "calc( 1px ) red" taken as one range, the trailing ident would go unnoticed.
        // What the math function computes is not checked either.
        return head.kind == TokenKind::Function && IsCalcFunction(head.value);
    }

    bool IsNumberComponent(const TokenVector& tokens, TokenRange range) noexcept
    {
        if (range.last <= range.first || range.last > tokens.Count())
            return false;
        const Token& head = tokens[range.first];
        if (range.last - range.first == 1)
            return head.kind == TokenKind::Number;
        if (head.kind != TokenKind::Function || !IsCalcFunction(head.value))
            return false;
        // One percentage or dimension at any depth is enough to refuse the math function, so
        // "calc( 1 + 2 )" passes and "calc( 1px * 2 )" does not.
        for (uint64_t i = range.first; i < range.last; ++i)
            if (tokens[i].kind == TokenKind::Percentage || tokens[i].kind == TokenKind::Dimension)
                return false;
        return true;
    }

    bool IsColourComponent(const TokenVector& tokens, TokenRange range)
    {
        if (range.last <= range.first || range.last > tokens.Count())
            return false;
        // Copying makes the end of the range the end of the vector, so the colour parser cannot
        // read on into the tokens behind it. The copy allocates, which is why this test is not
        // noexcept.
        TokenVector copy = CopyTokenRange(tokens, range);
        uint64_t cursor = 0;
        uint32_t rgba = 0;
        core::String text;
        // The cursor must reach the end of the copy: a colour followed by further tokens is not a
        // single colour component.
        return ParseColourTokens(copy, cursor, rgba, text, nullptr) && cursor == copy.Count();
    }

    bool IsImageComponent(const TokenVector& tokens, TokenRange range) noexcept
    {
        if (range.last <= range.first || range.last > tokens.Count())
            return false;
        const Token& head = tokens[range.first];
        if (head.kind == TokenKind::Url)
            return true;
        if (head.kind != TokenKind::Function)
            return false;
        const core::StringView name = head.value;
        for (const char* known : {"url", "image", "image-set", "-webkit-image-set", "cross-fade", "element"})
            if (EqualsIgnoringAsciiCase(name, known))
                return true;
        // The suffix test covers the whole gradient family, prefixed and repeating forms included.
        // The length check must come first, or the pointer would start before the name;
        // "linear-gradient" has 15 characters, so the comparison starts at 7.
        const uint64_t n = name.Length();
        return n >= 8 && EqualsIgnoringAsciiCase(core::StringView(name.Data() + n - 8, name.Data() + n), "gradient");
    }

    uint32_t CountSideValues(core::StringView top, core::StringView right, core::StringView bottom,
                             core::StringView left) noexcept
    {
        // Each test relies on the ones before it, because an omitted left is taken from right, an
        // omitted bottom from top and an omitted right from top. Sides "1px 2px 1px 2px" pass the
        // first two tests and give 2. Texts are compared as written, so "0" and "0px" count as
        // different.
        if (!(right == left))
            return 4;
        if (!(bottom == top))
            return 3;
        if (!(right == top))
            return 2;
        return 1;
    }

    core::String TokenListText(const TokenVector& tokens)
    {
        return SerializeComponentValues(tokens);
    }
}
