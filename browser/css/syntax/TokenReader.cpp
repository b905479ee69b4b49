/*
 * Walks a flat token array by index and hands the rules and declarations it recognises to sinks.
 * Each reading step takes a start index and yields the index to go on from, with
 * SkipComponentValue stepping over whole blocks so that punctuation inside them ends nothing.
 * Inside a block, each item is tried as a declaration first and, if that fails, read again from
 * the same index as a qualified rule. A rule's block is passed to the sink unread; the sink may
 * read it, ask for its range or ignore it, and the reader then continues behind it. The closer
 * stack and the value buffers are shared by all steps of one reader, so their contents hold only
 * until the next skip or declaration.
 */
#include "browser/css/syntax/TokenReader.h"

#include "browser/css/CssText.h"

namespace browser::css::syntax
{
    namespace
    {
        bool ReaderIsCustomName(const core::String& name) noexcept
        {
            // The length is tested first so that both index reads are valid. A bare "--" counts as
            // a custom name too.
            return name.Length() >= 2 && name[0] == '-' && name[1] == '-';
        }
    }

    // Returns the index behind the component value, or the token count when a block is never
    // closed. m_closers is part of the result: it is empty after a closed value or a single token,
    // and otherwise holds the closers still missing. Every call overwrites it, so it has to be
    // read before the next skip.
    uint64_t TokenReader::SkipComponentValue(uint64_t index)
    {
        m_closers.Clear();
        if (index >= m_count)
            return index + 1;
        const TokenKind kind = m_tokens[index].kind;
        if (!IsOpeningKind(kind))
            return index + 1;
        // The closers awaited, innermost last, in a stack on the frame: nearly every value nests a few
        // levels, and a reader's first skip would otherwise allocate the member's block. Levels past the
        // frame's go to m_closers; those still open when the tokens run out end up there, outermost first.
        constexpr uint64_t kFrameLevels = 32;
        TokenKind awaited[kFrameLevels];
        uint64_t depth = 1;
        awaited[0] = ClosingKindOf(kind);
        uint64_t i = index + 1;
        for (; i < m_count && depth != 0; ++i)
        {
            const TokenKind k = m_tokens[i].kind;
            // Level 33 is the first to live in m_closers, as its element 0; up to level 32 the
            // innermost closer is awaited[depth - 1].
            const TokenKind top = depth > kFrameLevels ? m_closers[m_closers.Count() - 1] : awaited[depth - 1];
            // Only the closer that matches the innermost opener ends a level. In "( ] )" the "]"
            // is neither that closer nor an opener, so it passes as content and the ")" still
            // closes the block.
            if (k == top)
            {
                if (depth > kFrameLevels)
                    m_closers.RemoveAt(m_closers.Count() - 1);
                --depth;
            }
            else if (IsOpeningKind(k))
            {
                // depth is the number of levels already open, so at 32 the frame array is full and
                // the next closer must go to the member.
                if (depth >= kFrameLevels)
                    m_closers.PushBack(ClosingKindOf(k));
                else
                    awaited[depth] = ClosingKindOf(k);
                ++depth;
            }
        }
        if (depth != 0)
        {
            // Joins both parts of the stack in order, frame levels first. With 34 levels open, 32
            // come from the frame and 2 from m_closers. For an unclosed "{ ( [" the result is "}",
            // ")", "]".
            const uint64_t onFrame = depth < kFrameLevels ? depth : kFrameLevels;
            core::Array<TokenKind> open;
            open.Reserve(depth);
            for (uint64_t d = 0; d < onFrame; ++d)
                open.PushBack(awaited[d]);
            for (const TokenKind k : m_closers)
                open.PushBack(k);
            m_closers = static_cast<core::Array<TokenKind>&&>(open);
        }
        return i;
    }

    bool TokenReader::Block::ReadContents(DeclarationSink* declarations, RuleSink* rules)
    {
        // GetRange sets m_done as well, so once the range has been asked for, this call reports
        // nothing to the sinks and only returns whether the block was closed. A sink that wants
        // the contents must read them first.
        if (!m_done)
        {
            m_end = m_reader.ReadBlockContents(m_open + 1, declarations, rules);
            m_done = true;
            // ReadBlockContents returns the index of the "}" or the token count, so an end below
            // the count means that the closer was found.
            m_closed = m_end < m_reader.Count();
        }
        return m_closed;
    }

    void TokenReader::Block::GetRange(uint64_t& first, uint64_t& last)
    {
        if (!m_done)
        {
            const uint64_t after = m_reader.SkipComponentValue(m_open);
            // This must directly follow the skip, since the next one overwrites the closer stack.
            // A closed skip ends behind the "}", and one is taken off so that m_end means the same
            // as it does after ReadContents.
            m_closed = m_reader.LastSkipClosed();
            m_end = m_closed ? after - 1 : after;
            m_done = true;
        }
        first = m_open + 1;
        last = m_end;
    }

    uint64_t TokenReader::Block::After()
    {
        // If the sink neither read the block nor asked for its range, GetRange skips it now;
        // otherwise the stored end is reused and no token is walked twice.
        uint64_t first, last;
        GetRange(first, last);
        return m_closed ? last + 1 : last;
    }

    uint64_t TokenReader::ContinueBehind(Block& block) { return block.After(); }

    uint64_t TokenReader::ReadAtRule(uint64_t index, bool nested, RuleSink* sink)
    {
        uint64_t i = index + 1;
        while (i < m_count)
        {
            const TokenKind k = m_tokens[i].kind;
            // A "}" ends the at-rule only when there is an enclosing block for it to close; at the
            // top level it is part of the prelude. A ";" inside parentheses is never seen here,
            // because the skip below steps over the whole block.
            if (k == TokenKind::Semicolon || k == TokenKind::OpenBrace || (nested && k == TokenKind::CloseBrace))
                break;
            i = SkipComponentValue(i);
        }
        if (i > m_count)
            i = m_count;
        RulePrelude prelude;
        prelude.isAtRule = 1;
        prelude.nameIndex = index;
        prelude.preludeFirst = index + 1;
        prelude.preludeLast = i;
        if (i < m_count && m_tokens[i].kind == TokenKind::OpenBrace)
        {
            // A null sink still goes through the block, so an unwanted at-rule is consumed in full
            // and reading resumes behind it.
            Block block(*this, i);
            if (sink != nullptr)
                sink->OnRule(m_tokens, prelude, &block);
            return ContinueBehind(block);
        }
        if (sink != nullptr)
            sink->OnRule(m_tokens, prelude, nullptr);
        // The ";" belongs to this rule and is consumed, while a "}" is left in place for the
        // reader of the enclosing block.
        if (i < m_count && m_tokens[i].kind == TokenKind::Semicolon)
            return i + 1;
        return i;
    }

    // Reports a rule only if a "{" turns up. Without one, nothing reaches the sink and the tokens
    // passed over are dropped.
    uint64_t TokenReader::ReadQualifiedRule(uint64_t index, bool nested, RuleSink* sink)
    {
        uint64_t i = index;
        while (i < m_count)
        {
            const TokenKind k = m_tokens[i].kind;
            if (k == TokenKind::OpenBrace)
                break;
            // Inside a block, a broken piece ends at the next ";" or "}", so the declarations
            // behind it survive. The token itself is not consumed, because the caller's loop
            // handles both. At the top level neither ends a prelude.
            if (nested && (k == TokenKind::Semicolon || k == TokenKind::CloseBrace))
                return i;
            i = SkipComponentValue(i);
        }
        if (i >= m_count)
            return m_count;
        // A prelude like "--x:" is a custom property declaration gone wrong, not a rule.
        uint64_t p = index;
        while (p < i && m_tokens[p].kind == TokenKind::Whitespace)
            ++p;
        if (p < i && m_tokens[p].kind == TokenKind::Ident && ReaderIsCustomName(m_tokens[p].value))
        {
            uint64_t q = p + 1;
            while (q < i && m_tokens[q].kind == TokenKind::Whitespace)
                ++q;
            if (q < i && m_tokens[q].kind == TokenKind::Colon)
            {
                // At the top level the block is consumed along with the prelude, and no rule is
                // reported.
                if (!nested)
                {
                    Block block(*this, i);
                    return ContinueBehind(block);
                }
                // In a block the piece is dropped the way a declaration would end: past the next
                // top-level ";" or up to the enclosing "}". The walk starts on the "{", so that
                // block is skipped whole.
                uint64_t j = i;
                while (j < m_count)
                {
                    const TokenKind k = m_tokens[j].kind;
                    if (k == TokenKind::Semicolon)
                        return j + 1;
                    if (k == TokenKind::CloseBrace)
                        return j;
                    j = SkipComponentValue(j);
                }
                return m_count;
            }
        }
        RulePrelude prelude;
        prelude.preludeFirst = index;
        prelude.preludeLast = i;
        Block block(*this, i);
        if (sink != nullptr)
            sink->OnRule(m_tokens, prelude, &block);
        return ContinueBehind(block);
    }

    // Returns false when the tokens do not form a declaration; nothing has been reported or moved
    // by then, so the caller can read the same index again as a rule. end is meaningful only when
    // the result is true.
    bool TokenReader::ReadDeclaration(uint64_t index, DeclarationSink* sink, uint64_t& end)
    {
        if (index >= m_count || m_tokens[index].kind != TokenKind::Ident)
            return false;
        uint64_t i = index + 1;
        while (i < m_count && m_tokens[i].kind == TokenKind::Whitespace)
            ++i;
        if (i >= m_count || m_tokens[i].kind != TokenKind::Colon)
            return false;
        ++i;
        while (i < m_count && m_tokens[i].kind == TokenKind::Whitespace)
            ++i;
        const bool custom = ReaderIsCustomName(m_tokens[index].value);

        // Records where each top-level component value starts, so that the end of the value can be
        // trimmed backwards without mistaking tokens inside a block for the end.
        m_valueStarts.Clear();
        bool sawOther = false;
        bool sawBlock = false;
        while (i < m_count)
        {
            const TokenKind k = m_tokens[i].kind;
            if (k == TokenKind::Semicolon || k == TokenKind::CloseBrace)
                break;
            // Tells "a:hover { }" from a declaration: "hover" comes before the "{", so the result
            // is false and the text is read as a nested rule. Custom properties may hold anything,
            // so they skip this test.
            if (!custom)
            {
                if (k == TokenKind::OpenBrace)
                {
                    if (sawOther)
                        return false;
                    sawBlock = true;
                }
                else if (k != TokenKind::Whitespace)
                    sawOther = true;
            }
            m_valueStarts.PushBack(i);
            i = SkipComponentValue(i);
        }
        if (i > m_count)
            i = m_count;
        end = i;
        // The value as component values: starts[0..n) and the end of the last.
        uint64_t n = m_valueStarts.Count();
        uint64_t valueEnd = i;
        auto dropTrailingWhitespace = [&] {
            while (n > 0 && m_tokens[m_valueStarts[n - 1]].kind == TokenKind::Whitespace)
            {
                valueEnd = m_valueStarts[n - 1];
                --n;
            }
        };
        // Must run before the important test, which looks at the last component. If nothing
        // remains, the declaration is still reported, with an empty value.
        dropTrailingWhitespace();
        bool important = false;
        // Needs two components, the "!" and the ident, with whitespace allowed between them. For
        // "red !important" n starts at 4 with the space counted, drops to 2 when the "!" is found
        // and to 1 when the space before it is trimmed. A lone "important" stays an ordinary
        // value.
        if (n >= 2 && m_tokens[m_valueStarts[n - 1]].MatchesIdent("important"))
        {
            uint64_t k = n - 1;
            while (k > 0 && m_tokens[m_valueStarts[k - 1]].kind == TokenKind::Whitespace)
                --k;
            if (k > 0 && m_tokens[m_valueStarts[k - 1]].IsDelim('!'))
            {
                important = true;
                n = k - 1;
                valueEnd = m_valueStarts[k - 1];
                dropTrailingWhitespace();
            }
        }
        // Catches content that follows a block, as in "a:{} b", which the loop above lets through.
        // It runs after the trimming so that "!important" behind a block does not count as such
        // content.
        if (!custom && sawBlock)
        {
            for (uint64_t v = 0; v < n; ++v)
            {
                const TokenKind k = m_tokens[m_valueStarts[v]].kind;
                if (k != TokenKind::OpenBrace && k != TokenKind::Whitespace)
                    return false;
            }
        }
        if (sink == nullptr)
            return true;

        // The value loop may have skipped other components since, so the closers left over from it
        // are discarded and worked out again for the last remaining one.
        m_closers.Clear();
        if (n > 0)
        {
            // Only a last value that runs to the end of the array can be left open.
            const uint64_t last = m_valueStarts[n - 1];
            if (IsOpeningKind(m_tokens[last].kind))
            {
                const uint64_t after = SkipComponentValue(last);
                (void)after;
            }
        }
        m_value.Clear();
        const uint64_t valueFirst = n > 0 ? m_valueStarts[0] : valueEnd;
        if (m_consumable != nullptr)
        {
            // Whitespace is left out here, so that the declaration can take the buffer as it is
            // instead of copying the rest to a block of its own: a declaration keeps none.
            TokenVector& tokens = *m_consumable;
            // Counting first lets the buffer be reserved at its final size, with room for the
            // missing closers.
            uint64_t kept = 0;
            for (uint64_t t = valueFirst; t < valueEnd; ++t)
                kept += tokens[t].kind != TokenKind::Whitespace ? 1 : 0;
            m_value.Reserve(kept + m_closers.Count());
            for (uint64_t t = valueFirst; t < valueEnd; ++t)
                if (tokens[t].kind != TokenKind::Whitespace)
                    m_value.PushBack(static_cast<Token&&>(tokens[t]));
            m_name = static_cast<core::String&&>(tokens[index].value);
        }
        else
        {
            m_value.Reserve(valueEnd - valueFirst + m_closers.Count());
            for (uint64_t t = valueFirst; t < valueEnd; ++t)
                m_value.PushBack(m_tokens[t]);
            m_name = m_tokens[index].value;
        }
        // The closers are stored outermost first and must be appended innermost first: an unclosed
        // "min([1px" stores ")" and "]" and gets "]" and then ")". Testing c before lowering it
        // lets the unsigned index reach 0.
        for (uint64_t c = m_closers.Count(); c-- > 0;)
            m_value.PushBack(Token(m_closers[c]));
        sink->OnDeclaration(m_name, m_value, important);
        return true;
    }

    // index is the first token behind the "{". The closing "}" is returned rather than consumed,
    // so that the block can record it as its end; Block::After steps past it.
    uint64_t TokenReader::ReadBlockContents(uint64_t index, DeclarationSink* declarations, RuleSink* rules)
    {
        uint64_t i = index;
        while (i < m_count)
        {
            const TokenKind k = m_tokens[i].kind;
            if (k == TokenKind::Whitespace || k == TokenKind::Semicolon)
            {
                ++i;
                continue;
            }
            if (k == TokenKind::CloseBrace)
                return i;
            if (k == TokenKind::AtKeyword)
            {
                i = ReadAtRule(i, true, rules);
                continue;
            }
            uint64_t end = i;
            // Both outcomes move forward: a declaration takes at least its name and colon, and the
            // tokens on which ReadQualifiedRule would stop at once were handled above.
            if (ReadDeclaration(i, declarations, end))
                i = end;
            else
                i = ReadQualifiedRule(i, true, rules);
        }
        return m_count;
    }

    void TokenReader::ReadRuleList(RuleSink* sink)
    {
        uint64_t i = 0;
        while (i < m_count)
        {
            const TokenKind k = m_tokens[i].kind;
            // The HTML comment marks are ignored only between top-level rules; inside a prelude
            // they are ordinary tokens.
            if (k == TokenKind::Whitespace || k == TokenKind::CDO || k == TokenKind::CDC)
                ++i;
            else if (k == TokenKind::AtKeyword)
                i = ReadAtRule(i, false, sink);
            else
                i = ReadQualifiedRule(i, false, sink);
        }
    }

    void TokenReader::ReadDeclarationList(DeclarationSink* sink)
    {
        uint64_t i = 0;
        while (i < m_count)
        {
            const TokenKind k = m_tokens[i].kind;
            if (k == TokenKind::Whitespace || k == TokenKind::Semicolon)
            {
                ++i;
                continue;
            }
            // There is no enclosing block here, so an unmatched "}" ends the whole list and what
            // follows is not read.
            if (k == TokenKind::CloseBrace)
                return;
            if (k == TokenKind::AtKeyword)
            {
                // Rules have no place in a plain declaration list, so the null sink lets them be
                // consumed unreported. Reading them as nested makes a broken piece stop at its
                // ";": in "color red; width: 1px" only the first part is lost.
                i = ReadAtRule(i, true, nullptr);
                continue;
            }
            uint64_t end = i;
            if (ReadDeclaration(i, sink, end))
                i = end;
            else
                i = ReadQualifiedRule(i, true, nullptr);
        }
    }

    void ReadRules(const TokenVector& tokens, RuleSink* sink)
    {
        TokenReader reader(tokens);
        reader.ReadRuleList(sink);
    }

    void ReadRulesConsuming(TokenVector& tokens, RuleSink* sink)
    {
        // The reader walks and empties the same array, so the token vector a rule sink receives
        // also lacks the names and values of declarations already reported.
        TokenReader reader(tokens, true);
        reader.ReadRuleList(sink);
    }

    void ReadDeclarations(const TokenVector& tokens, DeclarationSink* sink)
    {
        TokenReader reader(tokens);
        reader.ReadDeclarationList(sink);
    }
}
