/*
 * Groups flat CSS tokens into nested component values, parses single values and rules out of them,
 * and turns the result back into tokens or text. Text enters through FromText as a stream of
 * ungrouped values; the consume functions advance that stream and fold an opener with what follows
 * it into one block. ClassifyRuleTokens reaches ParseRule's verdict by walking token indices
 * without building a tree, so the grouping and stopping rules of the two paths must change
 * together. Flattening and serializing walk the tree and write back each block's closer, which
 * grouping drops.
 */
#include "browser/css/ComponentValue.h"

#include "browser/css/TokenSerialize.h"

namespace browser::css
{
    namespace
    {
        // Peek returns a reference, so reading past the end needs an object that outlives the
        // call; one immutable static serves every stream.
        const ComponentValue& SharedEndValue() noexcept
        {
            static const ComponentValue endValue{};
            return endValue;
        }

        // Recursive descent: a block takes its opener, then consumes children one level deeper
        // until its own closer or the end of input. For "f(a [b])" the result is a FunctionValue
        // whose children are a, a whitespace value and a bracket block holding b.
        ComponentValue ConsumeComponentValueAt(ComponentValueStream& stream, uint32_t depth)
        {
            // A value that is already a block or function is passed through whole, so a stream may
            // mix grouped and ungrouped values.
            const ComponentValue& next = stream.PeekNext();
            if (next.kind != ComponentValue::Kind::PreservedToken)
                return stream.Next();
            // Copied out before Next(), which may move the value that the reference points at.
            const TokenKind kind = next.token.kind;
            // The depth limit bounds the recursion. An opener at the limit becomes a plain leaf,
            // so its closer ends an enclosing block of the same kind instead. With a limit of 2,
            // "((()))" yields two nested blocks around a lone "(", and the last ")" is left in the
            // stream.
            if (!IsOpeningKind(kind) || depth >= kMaxNestingDepth)
                return stream.Next();
            ComponentValue result = stream.Next();
            result.kind =
                kind == TokenKind::Function ? ComponentValue::Kind::FunctionValue : ComponentValue::Kind::SimpleBlock;
            const TokenKind closer = ClosingKindOf(kind);
            // Running out of input ends the block without an error, so "(a" groups like "(a)".
            while (!stream.AtEnd())
            {
                // Only the matching closer ends the block. In "(])" the "]" is kept as an ordinary
                // child and the ")" closes.
                if (stream.PeekNext().IsPreserved(closer))
                {
                    stream.Next();
                    break;
                }
                result.children.PushBack(ConsumeComponentValueAt(stream, depth + 1));
            }
            return result;
        }

        // Emits the opener, the children in order, then a closer derived from the opener's kind. A
        // block that was cut off by the end of input therefore comes out closed. The whitespace
        // choice applies at every depth.
        void FlattenInto(const ComponentValue& value, TokenVector& out, bool keepWhitespace)
        {
            if (value.kind == ComponentValue::Kind::PreservedToken)
            {
                if (keepWhitespace || value.token.kind != TokenKind::Whitespace)
                    out.PushBack(value.token);
                return;
            }
            out.PushBack(value.token);
            for (const ComponentValue& child : value.children)
                FlattenInto(child, out, keepWhitespace);
            out.PushBack(Token(ClosingKindOf(value.token.kind)));
        }

        // Matches a brace both before grouping, as a lone token, and after it, as a block, since
        // the rule parsers can meet either form.
        bool IsOpenBraceValue(const ComponentValue& value) noexcept
        {
            return value.IsPreserved(TokenKind::OpenBrace) || value.IsBlock(TokenKind::OpenBrace);
        }
    }

    // Wraps each token as its own value and leaves blocks ungrouped; nesting appears only when the
    // stream is consumed.
    ComponentValueStream ComponentValueStream::FromText(core::StringView text)
    {
        TokenVector tokens = Tokenize(text, false);
        ComponentValueList values;
        values.Reserve(tokens.Count());
        for (Token& token : tokens)
            values.PushBack(ComponentValue(static_cast<Token&&>(token)));
        return ComponentValueStream(static_cast<ComponentValueList&&>(values));
    }

    // The index is absolute within the source's list, not relative to the current position.
    const ComponentValue& ComponentValueStream::Peek(uint64_t i) const noexcept
    {
        if (i < m_source->m_values.Count())
            return m_source->m_values[i];
        return SharedEndValue();
    }

    ComponentValue ComponentValueStream::Next()
    {
        if (AtEnd())
            return ComponentValue();
        const uint64_t i = m_index++;
        // A stream that owns its values can move them out, as the index has already passed them.
        // One that reads from another stream must copy, because the values still belong to that
        // source. Don't use a reference from a peek after this call.
        if (m_source == this)
            return static_cast<ComponentValue&&>(m_values[i]);
        return m_source->m_values[i];
    }

    void ComponentValueStream::SkipWhitespace() noexcept
    {
        while (!AtEnd() && PeekNext().IsWhitespace())
            ++m_index;
    }

    ComponentValue ConsumeComponentValue(ComponentValueStream& stream) { return ConsumeComponentValueAt(stream, 0); }

    ComponentValueList ConsumeComponentValueList(ComponentValueStream& stream)
    {
        ComponentValueList list;
        while (!stream.AtEnd())
            list.PushBack(ConsumeComponentValue(stream));
        return list;
    }

    // Takes the first value as the at-keyword without checking it, so the caller must have peeked
    // at it. The rule ends at a top-level semicolon, after its first brace block, or at the end of
    // input. A semicolon inside parentheses doesn't end it, because the whole group is consumed as
    // one prelude value.
    AtRule ConsumeAtRule(ComponentValueStream& stream)
    {
        AtRule rule;
        ComponentValue first = stream.Next();
        rule.name = static_cast<core::String&&>(first.token.value);
        while (!stream.AtEnd())
        {
            const ComponentValue& next = stream.PeekNext();
            if (next.IsPreserved(TokenKind::Semicolon))
            {
                stream.Next();
                break;
            }
            // With no block open here, a stray "}" can't close anything, so it stays in the
            // prelude.
            if (next.IsPreserved(TokenKind::CloseBrace))
            {
                rule.prelude.PushBack(stream.Next());
                continue;
            }
            if (IsOpenBraceValue(next))
            {
                ComponentValue block = ConsumeComponentValue(stream);
                rule.block = static_cast<ComponentValueList&&>(block.children.Items());
                // Tells "@x {}" from "@x;", since both leave the block list empty.
                rule.hasBlock = 1;
                break;
            }
            rule.prelude.PushBack(ConsumeComponentValue(stream));
        }
        return rule;
    }

    // Collects values until a brace block appears and returns true with both lists filled. It
    // returns false when no block turns up or when the prelude reads as a custom property. In that
    // case the output lists are untouched, but the consumed values are not put back into the
    // stream.
    bool ConsumeQualifiedRule(ComponentValueStream& stream, ComponentValueList& prelude, ComponentValueList& block)
    {
        ComponentValueList collected;
        while (!stream.AtEnd())
        {
            const ComponentValue& next = stream.PeekNext();
            if (next.IsPreserved(TokenKind::CloseBrace))
            {
                collected.PushBack(stream.Next());
                continue;
            }
            if (IsOpenBraceValue(next))
            {
                // The block is consumed before the prelude is checked, so a rejected "--a: {b}" is
                // skipped whole and the stream stands after its "}".
                ComponentValue braces = ConsumeComponentValue(stream);
                uint64_t p = 0;
                while (p < collected.Count() && collected[p].IsWhitespace())
                    ++p;
                // Both parts must match: an identifier starting with "--", then a colon after
                // optional whitespace. "--a : {}" is rejected, while "--a {}" and "a:hover {}"
                // remain rules.
                if (p < collected.Count() && collected[p].IsPreserved(TokenKind::Ident) &&
                    collected[p].token.value.Length() >= 2 && collected[p].token.value[0] == '-' &&
                    collected[p].token.value[1] == '-')
                {
                    uint64_t q = p + 1;
                    while (q < collected.Count() && collected[q].IsWhitespace())
                        ++q;
                    if (q < collected.Count() && collected[q].IsPreserved(TokenKind::Colon))
                        return false;
                }
                prelude = static_cast<ComponentValueList&&>(collected);
                block = static_cast<ComponentValueList&&>(braces.children.Items());
                return true;
            }
            collected.PushBack(ConsumeComponentValue(stream));
        }
        return false;
    }

    // Regroups the half-open range [first, last) from scratch. A closer outside the range is not
    // seen, so a block cut by the range ends at its edge.
    ComponentValueList ComponentValuesFromTokens(const TokenVector& tokens, uint64_t first, uint64_t last)
    {
        if (last > tokens.Count())
            last = tokens.Count();
        ComponentValueList values;
        // The indices are unsigned, so last - first would wrap to a huge size if first lay beyond
        // the clamped last.
        if (first < last)
            values.Reserve(last - first);
        for (uint64_t i = first; i < last; ++i)
        {
            Token copy = tokens[i];
            values.PushBack(ComponentValue(static_cast<Token&&>(copy)));
        }
        ComponentValueStream stream(static_cast<ComponentValueList&&>(values));
        return ConsumeComponentValueList(stream);
    }

    // Accepts one value with optional whitespace around it. Status 1 means nothing but whitespace
    // was found. For "a b" the status is 3, yet the value still holds a.
    ParsedComponentValue ParseComponentValue(core::StringView text)
    {
        ParsedComponentValue result;
        ComponentValueStream stream = ComponentValueStream::FromText(text);
        stream.SkipWhitespace();
        if (stream.AtEnd())
        {
            result.status = 1;
            return result;
        }
        result.value = ConsumeComponentValue(stream);
        stream.SkipWhitespace();
        if (!stream.AtEnd())
            result.status = 3;
        return result;
    }

    // Kind 0 is an at-rule and kind 1 a qualified rule. Status 1 means empty input, 2 a qualified
    // rule that could not be formed, and 3 leftover content after a complete rule, whose fields
    // stay filled.
    ParsedRule ParseRule(core::StringView text)
    {
        ParsedRule result;
        ComponentValueStream stream = ComponentValueStream::FromText(text);
        stream.SkipWhitespace();
        if (stream.AtEnd())
        {
            result.status = 1;
            return result;
        }
        if (stream.PeekNext().IsPreserved(TokenKind::AtKeyword))
        {
            result.kind = 0;
            AtRule rule = ConsumeAtRule(stream);
            result.name = static_cast<core::String&&>(rule.name);
            result.prelude = static_cast<ComponentValueList&&>(rule.prelude);
            result.hasBlock = rule.hasBlock;
            result.block = static_cast<ComponentValueList&&>(rule.block);
        }
        else
        {
            if (!ConsumeQualifiedRule(stream, result.qualifiedPrelude, result.qualifiedBlock))
            {
                result.status = 2;
                return result;
            }
            result.kind = 1;
        }
        stream.SkipWhitespace();
        if (!stream.AtEnd())
            result.status = 3;
        return result;
    }

    namespace
    {
        // The index behind the component value starting at i, grouped as ConsumeComponentValueAt groups it
        // (openers at kMaxNestingDepth and deeper stand alone). Iterative: closers[k] ends the block opened
        // at depth k.
        uint64_t SkipComponentValue(const TokenVector& tokens, uint64_t i)
        {
            // One slot per open block; the depth test before each push keeps the index in bounds.
            // The caller must pass an i below the token count, as the first read is unchecked.
            TokenKind closers[kMaxNestingDepth];
            uint32_t depth = 0;
            const uint64_t count = tokens.Count();
            for (;;)
            {
                // At the start of a value at the current depth.
                const TokenKind kind = tokens[i].kind;
                ++i;
                if (IsOpeningKind(kind) && depth < kMaxNestingDepth)
                    closers[depth++] = ClosingKindOf(kind);
                else if (depth == 0)
                    return i;
                // Inside the innermost open block: its closer ends it, anything else starts a value in it.
                while (depth > 0 && (i >= count || tokens[i].kind == closers[depth - 1]))
                {
                    if (i < count)
                        ++i;
                    --depth;
                    // At the end of the tokens every block still open ends too, as in the
                    // recursive version.
                    if (i >= count)
                        depth = 0;
                }
                if (depth == 0)
                    return i;
            }
        }

        uint64_t SkipWhitespaceTokens(const TokenVector& tokens, uint64_t i) noexcept
        {
            while (i < tokens.Count() && tokens[i].kind == TokenKind::Whitespace)
                ++i;
            return i;
        }
    }

    // Gives the status, kind, at-rule name and hasBlock that ParseRule would give for these
    // tokens, but leaves the prelude and block lists empty. The tokens are only read, so the name
    // is copied.
    ParsedRule ClassifyRuleTokens(const TokenVector& tokens)
    {
        ParsedRule result;
        const uint64_t count = tokens.Count();
        uint64_t i = SkipWhitespaceTokens(tokens, 0);
        if (i >= count)
        {
            result.status = 1;
            return result;
        }
        if (tokens[i].kind == TokenKind::AtKeyword)
        {
            result.kind = 0;
            result.name = tokens[i].value;
            ++i;
            while (i < count)
            {
                const TokenKind kind = tokens[i].kind;
                if (kind == TokenKind::Semicolon)
                {
                    ++i;
                    break;
                }
                if (kind == TokenKind::CloseBrace)
                {
                    ++i;
                    continue;
                }
                // Noted before i moves past the block, when the opening token is no longer at
                // hand.
                const bool brace = kind == TokenKind::OpenBrace;
                i = SkipComponentValue(tokens, i);
                if (brace)
                {
                    result.hasBlock = 1;
                    break;
                }
            }
        }
        else
        {
            const uint64_t preludeStart = i;
            bool blockFound = false;
            while (i < count)
            {
                const TokenKind kind = tokens[i].kind;
                if (kind == TokenKind::CloseBrace)
                {
                    ++i;
                    continue;
                }
                if (kind == TokenKind::OpenBrace)
                {
                    // A prelude that reads as a custom property's declaration is no rule.
                    const uint64_t p = SkipWhitespaceTokens(tokens, preludeStart);
                    // The bound is i, the index of the brace, so the check looks only at the
                    // prelude. A rule that starts with "{" has p equal to i and passes with an
                    // empty prelude.
                    if (p < i && tokens[p].kind == TokenKind::Ident && tokens[p].value.Length() >= 2 &&
                        tokens[p].value[0] == '-' && tokens[p].value[1] == '-')
                    {
                        const uint64_t q = SkipWhitespaceTokens(tokens, p + 1);
                        // Leaving the loop with blockFound still false turns this case into status
                        // 2.
                        if (q < i && tokens[q].kind == TokenKind::Colon)
                            break;
                    }
                    i = SkipComponentValue(tokens, i);
                    blockFound = true;
                    break;
                }
                i = SkipComponentValue(tokens, i);
            }
            if (!blockFound)
            {
                result.status = 2;
                return result;
            }
            result.kind = 1;
        }
        if (SkipWhitespaceTokens(tokens, i) < count)
            result.status = 3;
        return result;
    }

    // A plain token counts 1; a block counts 2, for its opener and closer, plus its contents. "f(a
    // b)" gives 2 + 3 = 5, the space included. This must match what FlattenInto emits when it
    // keeps whitespace.
    uint64_t CountFlattenedTokens(const ComponentValueList& list) noexcept
    {
        uint64_t count = 0;
        for (const ComponentValue& value : list)
            count += value.kind == ComponentValue::Kind::PreservedToken ? 1 : 2 + CountFlattenedTokens(value.children);
        return count;
    }

    void FlattenComponentValues(const ComponentValueList& list, TokenVector& out)
    {
        for (const ComponentValue& value : list)
            FlattenInto(value, out, true);
    }

    TokenVector ComponentValuesToTokens(const ComponentValueList& list)
    {
        TokenVector tokens;
        tokens.Reserve(CountFlattenedTokens(list));
        FlattenComponentValues(list, tokens);
        return tokens;
    }

    void FlattenWithoutWhitespace(const ComponentValue& value, TokenVector& out) { FlattenInto(value, out, false); }

    // Drops whitespace tokens at every depth, unlike ComponentValuesToTokens. A last beyond the
    // list is clamped, and an empty or reversed range gives no tokens.
    TokenVector ComponentValueRangeToTokens(const ComponentValueList& list, uint64_t first, uint64_t last)
    {
        TokenVector tokens;
        if (last > list.Count())
            last = list.Count();
        for (uint64_t i = first; i < last; ++i)
            FlattenInto(list[i], tokens, false);
        return tokens;
    }

    // Collapses each run of whitespace to one space by noting it in pendingSpace and writing it
    // only before further output. The flag is passed by reference so that a run spanning nested
    // values or successive calls still yields one space. Serializing " a  b " into an empty string
    // gives "a b" and leaves the flag set for the caller.
    void SerializeComponentValue(core::String& out, const ComponentValue& value, bool& pendingSpace)
    {
        if (value.IsWhitespace())
        {
            // The test is on the whole output string, so whitespace at the start of a value still
            // counts when earlier text is present.
            if (!out.IsEmpty())
                pendingSpace = true;
            return;
        }
        if (pendingSpace)
        {
            out.AppendView(" ");
            pendingSpace = false;
        }
        SerializeToken(out, value.token);
        if (value.kind == ComponentValue::Kind::PreservedToken)
            return;
        for (const ComponentValue& child : value.children)
            SerializeComponentValue(out, child, pendingSpace);
        // Whitespace before the closer belongs inside the block, so it is written now; otherwise
        // it would land after the bracket.
        if (pendingSpace)
        {
            out.AppendView(" ");
            pendingSpace = false;
        }
        const TokenKind closer = ClosingKindOf(value.token.kind);
        // Functions and parenthesis blocks share ")", and the final "}" covers the remaining brace
        // block.
        out.AppendView(closer == TokenKind::CloseParen ? ")" : closer == TokenKind::CloseBracket ? "]" : "}");
    }

    // Hands the same pendingSpace to each value, so whitespace between neighbours, or carried over
    // from an earlier range, is kept as a single space.
    void SerializeComponentValueRange(core::String& out, const ComponentValueList& list, uint64_t first,
                                      uint64_t last, bool& pendingSpace)
    {
        if (last > list.Count())
            last = list.Count();
        for (uint64_t i = first; i < last; ++i)
            SerializeComponentValue(out, list[i], pendingSpace);
    }
}
