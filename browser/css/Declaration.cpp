/*
 * Turns a parsed name and its value tokens into a stored declaration, or refuses them. The sink
 * hands each declaration over by move; both public makers lead to one shared routine, which checks
 * substitutions, settles the name through the alias table, then drops whitespace tokens. All
 * refusals happen before the output is written or a value token is moved. The rest of that routine
 * only decides which memory block the kept tokens end up in.
 */
#include "browser/css/Declaration.h"

#include "browser/css/CssText.h"

namespace browser::css
{
    namespace
    {
        // Each entry must start with "grid-" or with a prefix between two dashes, because the
        // standard name is derived from that shape alone.
        const char* const kDeclarationAliasNames[48] = {
            "-moz-appearance",
            "-webkit-align-content",
            "-webkit-align-items",
            "-webkit-align-self",
            "-webkit-animation",
            "-webkit-animation-delay",
            "-webkit-animation-direction",
            "-webkit-animation-duration",
            "-webkit-animation-fill-mode",
            "-webkit-animation-iteration-count",
            "-webkit-animation-name",
            "-webkit-animation-play-state",
            "-webkit-animation-timing-function",
            "-webkit-appearance",
            "-webkit-backface-visibility",
            "-webkit-background-clip",
            "-webkit-background-origin",
            "-webkit-background-size",
            "-webkit-border-bottom-left-radius",
            "-webkit-border-bottom-right-radius",
            "-webkit-border-radius",
            "-webkit-border-top-left-radius",
            "-webkit-border-top-right-radius",
            "-webkit-box-shadow",
            "-webkit-box-sizing",
            "-webkit-filter",
            "-webkit-flex",
            "-webkit-flex-basis",
            "-webkit-flex-direction",
            "-webkit-flex-flow",
            "-webkit-flex-grow",
            "-webkit-flex-shrink",
            "-webkit-flex-wrap",
            "-webkit-justify-content",
            "-webkit-order",
            "-webkit-perspective",
            "-webkit-perspective-origin",
            "-webkit-transform",
            "-webkit-transform-origin",
            "-webkit-transform-style",
            "-webkit-transition",
            "-webkit-transition-delay",
            "-webkit-transition-duration",
            "-webkit-transition-property",
            "-webkit-transition-timing-function",
            "grid-column-gap",
            "grid-gap",
            "grid-row-gap",
        };

        const char* DeclarationStandardName(const char* alias) noexcept
        {
            if (alias[0] == 'g')
                return alias + 5;  // "grid-gap" -> "gap"
            // Starts after the first dash and stops at the second: "-webkit-flex-flow" gives
            // "flex-flow". The loop has no end test and relies on the second dash being there. The
            // result points into the alias literal, so it needs no storage.
            const char* dash = alias + 1;
            while (*dash != '-')
                ++dash;
            return dash + 1;
        }

        core::Array<PropertyAlias> BuildPropertyAliases()
        {
            core::Array<PropertyAlias> table;
            table.Reserve(48);
            for (const char* alias : kDeclarationAliasNames)
                table.PushBack({alias, DeclarationStandardName(alias)});
            return table;
        }

        // One open var() or env(): the depth of the tokens directly inside it, and whether a comma
        // at that depth has begun its fallback.
        struct SubstitutionEntry
        {
            uint64_t depth;
            bool commaSeen;
        };
    }

    const core::Array<PropertyAlias>& PropertyAliases()
    {
        // Built on the first call and shared by all later ones.
        static const core::Array<PropertyAlias> table = BuildPropertyAliases();
        return table;
    }

    // Walks the tokens once, keeping the bracket depth and a stack of open substitution functions.
    // Whitespace may still be present. Brackets left open at the end are accepted, as CSS closes
    // them at the end of input.
    bool CheckSubstitutions(const TokenVector& value)
    {
        uint64_t depth = 0;
        // The open var() and env() functions, innermost last.
        core::Array<SubstitutionEntry> stack;
        const uint64_t count = value.Count();
        for (uint64_t i = 0; i < count; ++i)
        {
            const Token& t = value[i];
            const uint64_t open = stack.Count();
            const SubstitutionEntry* innermost = open > 0 ? &stack[open - 1] : nullptr;
            // True outside all brackets or directly inside the fallback of the innermost var() or
            // env(), where ";" and "!" are refused. In "var(--a, ;)" the semicolon stands at depth
            // 1 after the comma and fails; in "var(--a, (;))" it stands at depth 2 and passes. The
            // pointer is used only here, before a push can move the stack's entries.
            const bool atTop = depth == 0 || (innermost != nullptr && innermost->depth == depth && innermost->commaSeen);
            switch (t.kind)
            {
            case TokenKind::Function:
                if (t.IsVarOrEnv())
                {
                    // Looks ahead without moving i, so the tokens passed here still go through the
                    // switch. An empty first argument is refused: both "var()" and "var(,x)" fail.
                    uint64_t j = i + 1;
                    while (j < count && value[j].kind == TokenKind::Whitespace)
                        ++j;
                    if (j >= count || value[j].kind == TokenKind::Comma || value[j].kind == TokenKind::CloseParen)
                        return false;
                    if (EqualsIgnoringAsciiCase(t.value, "env"))
                    {
                        if (value[j].kind != TokenKind::Ident)
                            return false;
                        // After its name env() may have non-negative integers, then a comma, the
                        // closing bracket or the end: "env(x 1 2, 3px)" passes, "env(x 1.5)"
                        // fails.
                        ++j;
                        while (j < count && (value[j].kind == TokenKind::Whitespace ||
                                             (value[j].kind == TokenKind::Number && value[j].isInteger &&
                                              value[j].number >= 0)))
                            ++j;
                        if (j < count && value[j].kind != TokenKind::Comma && value[j].kind != TokenKind::CloseParen)
                            return false;
                    }
                    // The depth is raised just below, so the entry stores the value it will have
                    // inside the function.
                    stack.PushBack({depth + 1, false});
                }
                ++depth;
                break;
            case TokenKind::OpenParen:
            case TokenKind::OpenBracket:
            case TokenKind::OpenBrace:
                ++depth;
                break;
            case TokenKind::BadString:
            case TokenKind::BadUrl:
                return false;
            case TokenKind::Semicolon:
                if (atTop)
                    return false;
                break;
            case TokenKind::Comma:
                // A comma in a nested function, as in "var(--a rgb(1, 2))", lies deeper and does
                // not start the fallback.
                if (open > 0 && stack[open - 1].depth == depth)
                    stack[open - 1].commaSeen = true;
                break;
            case TokenKind::CloseParen:
            case TokenKind::CloseBracket:
            case TokenKind::CloseBrace:
                if (depth == 0)
                    return false;
                // Must be tested before the depth drops, while it still equals that of the
                // function being closed.
                if (open > 0 && stack[open - 1].depth == depth)
                    stack.RemoveAt(open - 1);
                --depth;
                break;
            case TokenKind::Delim:
                if (atTop && t.IsDelim('!'))
                    return false;
                break;
            default:
                break;
            }
        }
        return true;
    }

    namespace
    {
        // movable is the value itself when its tokens may be taken instead of copied.
        bool MakeDeclarationFrom(core::String&& name, const TokenVector& value, TokenVector* movable, uint8_t important,
                                 Declaration& out)
        {
            // A bare "--" has length 2 and does not count as a custom property.
            const bool custom = name.Length() > 2 && name[0] == '-' && name[1] == '-';
            // One pass counts the tokens kept and finds any var() or env() to check.
            uint64_t keptCount = 0;
            // Custom properties are checked even without var() or env(), since the check also
            // refuses bad strings, unmatched closing brackets and top-level semicolons.
            bool substitutes = custom;
            for (const Token& t : value)
            {
                keptCount += t.kind != TokenKind::Whitespace ? 1 : 0;
                substitutes = substitutes || t.IsVarOrEnv();
            }
            if (substitutes && !CheckSubstitutions(value))
                return false;
            bool lower = true;
            for (const char c : name.View())
                lower = lower && !(c >= 'A' && c <= 'Z');
            // Names are nearly always written in lower case already: then the string itself is kept.
            core::String outputName = custom || lower ? static_cast<core::String&&>(name) : AsciiLowercase(name);
            // All aliases start with "-" or "g", so other names skip the table scan.
            if (!custom && !outputName.IsEmpty() && (outputName[0] == '-' || outputName[0] == 'g'))
            {
                for (const PropertyAlias& row : PropertyAliases())
                {
                    if (outputName.View().Equals(row.alias))
                    {
                        outputName = row.standard;
                        break;
                    }
                }
            }
            // An empty value is valid for a custom property only: "--x:" is kept, "color:" is
            // refused.
            if (!custom && keptCount == 0)
                return false;
            TokenVector kept;
            // A value without whitespace in a block of its own size is taken whole, with no second
            // block and no token moves: the reader's buffer only grows, so it is a value's exact size
            // when it was just grown for it or just taken and made again for it.
            if (movable != nullptr && keptCount == value.Count() && movable->Capacity() == keptCount)
            {
                out.name = static_cast<core::String&&>(outputName);
                out.value = static_cast<TokenVector&&>(*movable);
                out.important = important;
                return true;
            }
            // A long value with little whitespace is closed up in its own block, which it keeps: a
            // second block of nearly the same size would cost as many fresh pages and token moves
            // as the value has, for at most an eighth of the block held spare.
            if (movable != nullptr && (movable->Capacity() - keptCount) * 8 <= movable->Capacity())
            {
                TokenVector& tokens = *movable;
                uint64_t to = 0;
                for (uint64_t i = 0; i < tokens.Count(); ++i)
                    if (tokens[i].kind != TokenKind::Whitespace)
                    {
                        // The write position never passes the read position, so no unread token is
                        // overwritten; the test avoids moving a token onto itself.
                        if (to != i)
                            tokens[to] = static_cast<Token&&>(tokens[i]);
                        ++to;
                    }
                // Cuts off the whitespace and moved-from tokens behind the last kept one.
                tokens.Resize(to);
                out.name = static_cast<core::String&&>(outputName);
                out.value = static_cast<TokenVector&&>(tokens);
                out.important = important;
                return true;
            }
            kept.Reserve(keptCount);
            // When movable is set it is the same vector as value, so the kind of a token has to be
            // read before that token is moved.
            for (uint64_t i = 0; i < value.Count(); ++i)
                if (value[i].kind != TokenKind::Whitespace)
                {
                    if (movable != nullptr)
                        kept.PushBack(static_cast<Token&&>((*movable)[i]));
                    else
                        kept.PushBack(value[i]);
                }
            out.name = static_cast<core::String&&>(outputName);
            out.value = static_cast<TokenVector&&>(kept);
            out.important = important;
            return true;
        }
    }

    bool MakeDeclaration(core::String&& name, const TokenVector& value, uint8_t important, Declaration& out)
    {
        // The null pointer makes the routine copy the tokens and leave the caller's vector alone.
        return MakeDeclarationFrom(static_cast<core::String&&>(name), value, nullptr, important, out);
    }

    bool MakeDeclaration(core::String&& name, TokenVector&& value, uint8_t important, Declaration& out)
    {
        // The vector is passed twice, once to read and once as permission to take its tokens.
        return MakeDeclarationFrom(static_cast<core::String&&>(name), value, &value, important, out);
    }

    // A refused declaration is dropped silently; the target then stays as it was.
    void DeclarationMaker::OnDeclaration(core::String& name, TokenVector& value, bool important)
    {
        Declaration declaration;
        // The reader refills its buffers before the next declaration: the name and tokens may move.
        if (MakeDeclaration(static_cast<core::String&&>(name), static_cast<TokenVector&&>(value), important ? 1 : 0,
                            declaration))
            m_target.PushBack(static_cast<Declaration&&>(declaration));
    }
}
