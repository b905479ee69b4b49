/*
 * Turns CSS component values into a SupportsCondition tree by recursive descent.
 * ParseSupportsCondition handles "not" and chains of "and" or "or", and hands each operand to
 * ParseSupportsInParens, which calls back into it for the contents of a parenthesised block.
 * Contents that do not form a condition are tried as a declaration by ParseDeclarationComponents,
 * and failing that become a general term that is false. A false return therefore means the grammar
 * does not fit, while a well-formed test for something unknown returns true with a result of 0.
 */
#include "browser/css/Supports.h"

#include "browser/css/CssText.h"
#include "browser/css/Selector.h"

namespace browser::css
{
    namespace
    {
        bool SupportsIsIdent(const ComponentValue& v, const char* word)
        {
            return v.IsPreserved(TokenKind::Ident) && v.token.MatchesIdent(word);
        }
    }

    // Works on the half-open range from first to last, with last clamped to the list. An empty
    // value is not rejected here: it reaches MakeDeclaration as an empty token list, and that call
    // decides.
    bool ParseDeclarationComponents(const ComponentValueList& values, uint64_t first, uint64_t last, Declaration& out)
    {
        if (last > values.Count())
            last = values.Count();
        uint64_t i = first;
        while (i < last && values[i].IsWhitespace())
            ++i;
        if (i >= last || !values[i].IsPreserved(TokenKind::Ident))
            return false;
        core::String name = values[i].token.value;
        ++i;
        while (i < last && values[i].IsWhitespace())
            ++i;
        if (i >= last || !values[i].IsPreserved(TokenKind::Colon))
            return false;
        ++i;
        const uint64_t valueStart = i;
        // Only top-level components are checked, because a semicolon inside a nested block or
        // function belongs to that component's children.
        for (uint64_t k = valueStart; k < last; ++k)
            if (values[k].IsPreserved(TokenKind::Semicolon))
                return false;
        uint64_t end = last;
        while (end > valueStart && values[end - 1].IsWhitespace())
            --end;
        uint8_t important = 0;
        // At least two components are required, since "important" needs a "!" before it. With "red
        // ! important" as components 0 to 4, k steps back over the space to 3, component 2 is the
        // "!", and end becomes 2, which drops the flag from the value.
        if (end > valueStart + 1 && SupportsIsIdent(values[end - 1], "important"))
        {
            uint64_t k = end - 1;
            while (k > valueStart && values[k - 1].IsWhitespace())
                --k;
            if (k > valueStart && values[k - 1].IsPreserved(TokenKind::Delim) && values[k - 1].token.IsDelim('!'))
            {
                important = 1;
                end = k - 1;
            }
        }
        TokenVector tokens;
        for (uint64_t k = valueStart; k < end; ++k)
        {
            FlattenWithoutWhitespace(values[k], tokens);
        }
        return MakeDeclaration(static_cast<core::String&&>(name), tokens, important, out);
    }

    bool ParseSupportsInParens(const ComponentValue& value, SupportsCondition& out)
    {
        if (value.IsBlock(TokenKind::OpenParen))
        {
            SupportsCondition inner;
            // A nested condition is tried before a declaration. It parses into a local, so a
            // failed attempt leaves nothing behind in out.
            if (ParseSupportsCondition(value.children, 0, value.children.Count(), inner))
            {
                out = static_cast<SupportsCondition&&>(inner);
                return true;
            }
            // The reset gives kind 4 with result 0. Contents such as "(foo bar)" that are not a
            // declaration either keep that state, and returning true lets the surrounding "and" or
            // "or" chain go on.
            out = SupportsCondition();
            Declaration declaration;
            if (ParseDeclarationComponents(value.children, 0, value.children.Count(), declaration))
            {
                out.kind = 0;
                out.declaration = static_cast<Declaration&&>(declaration);
            }
            return true;
        }
        if (value.kind == ComponentValue::Kind::SimpleBlock)
            return false;
        if (value.kind != ComponentValue::Kind::FunctionValue)
            return false;
        out = SupportsCondition();
        if (EqualsIgnoringAsciiCase(value.token.value, "selector"))
        {
            const TokenVector tokens = ComponentValuesToTokens(value.children);
            SelectorList list;
            // Exactly one selector must come out, so a list such as "a, b" gives 0 even when it
            // parses.
            out.result = ParseSelectorTokens(tokens, 0, tokens.Count(), list, true) && list.Count() == 1 ? 1 : 0;
        }
        else if (EqualsIgnoringAsciiCase(value.token.value, "at-rule"))
        {
            const ComponentValue* keyword = nullptr;
            bool single = true;
            for (const ComponentValue& child : value.children)
            {
                if (child.IsWhitespace())
                    continue;
                // A second non-whitespace child clears single, so "@media foo" gives 0, and so
                // does an empty at-rule().
                if (keyword != nullptr)
                    single = false;
                keyword = &child;
            }
            static const char* const known[] = {"media", "scope", "supports", "import", "charset", "container"};
            if (single && keyword != nullptr && keyword->IsPreserved(TokenKind::AtKeyword))
                for (const char* name : known)
                    if (EqualsIgnoringAsciiCase(keyword->token.value, name))
                        out.result = 1;
        }
        return true;
    }

    // Writes out only on success, and succeeds only if the whole range is consumed apart from
    // whitespace. An empty or all-whitespace range fails.
    bool ParseSupportsCondition(const ComponentValueList& values, uint64_t first, uint64_t last, SupportsCondition& out)
    {
        if (last > values.Count())
            last = values.Count();
        uint64_t i = first;
        while (i < last && values[i].IsWhitespace())
            ++i;
        if (i >= last)
            return false;
        auto skip = [&] {
            while (i < last && values[i].IsWhitespace())
                ++i;
        };
        if (SupportsIsIdent(values[i], "not"))
        {
            ++i;
            if (i >= last || !values[i].IsWhitespace())
                return false;
            skip();
            SupportsCondition term;
            if (i >= last || !ParseSupportsInParens(values[i], term))
                return false;
            ++i;
            skip();
            // "not" takes a single operand, so "not (a) and (b)" fails here; combining them needs
            // another pair of parentheses.
            if (i < last)
                return false;
            out = SupportsCondition();
            out.kind = 1;
            out.children.PushBack(static_cast<SupportsCondition&&>(term));
            return true;
        }
        SupportsCondition head;
        if (!ParseSupportsInParens(values[i], head))
            return false;
        ++i;
        skip();
        if (i >= last)
        {
            out = static_cast<SupportsCondition&&>(head);
            return true;
        }
        // The keyword is only peeked at here. The loop reads it again as its first link, so the
        // same checks cover all links. Later links must repeat it: "(a) and (b) or (c)" fails at
        // "or".
        const bool isAnd = SupportsIsIdent(values[i], "and");
        if (!isAnd && !SupportsIsIdent(values[i], "or"))
            return false;
        SupportsCondition chain;
        chain.kind = isAnd ? 2 : 3;
        chain.children.PushBack(static_cast<SupportsCondition&&>(head));
        const char* keyword = isAnd ? "and" : "or";
        while (i < last)
        {
            if (!SupportsIsIdent(values[i], keyword))
                return false;
            ++i;
            if (i >= last || !values[i].IsWhitespace())
                return false;
            skip();
            SupportsCondition term;
            if (i >= last || !ParseSupportsInParens(values[i], term))
                return false;
            chain.children.PushBack(static_cast<SupportsCondition&&>(term));
            ++i;
            skip();
        }
        out = static_cast<SupportsCondition&&>(chain);
        return true;
    }
}
