/*
 * Turns a declaration's raw tokens into tokens a property parser can read, passing results along
 * in token vectors. Substitution has to come first, because a reference inside a math function
 * must be plain tokens before the function can be evaluated. Pre-evaluation then folds what it can
 * into single tokens, and clamping comes last, since it acts on tokens marked as computed and
 * skips the rest. RefusesNegativeValues tells from the property name whether clamping applies.
 */
#include "browser/style/Substitution.h"

#include "browser/css/CalcParse.h"
#include "browser/css/CalcSerialize.h"
#include "browser/css/CssText.h"
#include "browser/style/CustomProperties.h"

#include "core/Array.h"
#include "core/Format.h"

#include <cmath>

namespace browser::style
{
    namespace
    {
        // For these names env() yields 0px even when a fallback is given.
        const char* const kEnvironmentVariableNames[] = {
            "safe-area-inset-top",      "safe-area-inset-right",      "safe-area-inset-bottom",
            "safe-area-inset-left",     "safe-area-max-inset-top",    "safe-area-max-inset-right",
            "safe-area-max-inset-bottom", "safe-area-max-inset-left", "keyboard-inset-top",
            "keyboard-inset-right",     "keyboard-inset-bottom",      "keyboard-inset-left",
            "keyboard-inset-width",     "keyboard-inset-height",
        };

        // Names that the prefix and suffix tests in RefusesNegativeValues miss: border-top-width
        // is caught by its suffix, but border-top has to be listed.
        const char* const kNonNegativeProperties[] = {
            "height", "min-height", "max-height", "gap", "row-gap", "column-gap", "flex", "flex-basis",
            "flex-grow", "flex-shrink", "font-size", "line-height", "tab-size", "border", "border-top",
            "border-right", "border-bottom", "border-left", "outline", "border-image", "border-image-slice",
            "border-image-outset", "background-size", "border-spacing",
        };

        bool IsEnvironmentVariableName(core::StringView name) noexcept
        {
            for (const char* known : kEnvironmentVariableNames)
                if (name == known)
                    return true;
            return false;
        }

        // One range still being substituted.
        struct SubstitutionFrame
        {
            uint64_t next;
            uint64_t end;
        };
    }

    // The object holds a reference to the custom properties, not a copy, so they must outlive it.
    const css::TokenVector* StyleVariables::Lookup(core::StringView name) const
    {
        return m_properties.Lookup(name);
    }

    const css::Token& ZeroPxToken()
    {
        static const css::Token token = [] {
            css::Token t(css::TokenKind::Dimension, "px");
            t.SetRepresentation("0");
            t.isInteger = 1;
            return t;
        }();
        return token;
    }

    // The top of the stack is the range being copied. Take var(--a, 1px) with --a unknown: the
    // function is token 0, the name 1, the comma 2, 1px 3 and the parenthesis 4. The outer range
    // is set to go on at 5 and {3, 4} is pushed, which copies 1px.
    bool SubstituteReferences(const css::TokenVector& tokens, uint64_t first, uint64_t end,
                              const VariableSource& source, css::TokenVector& out)
    {
        if (end > tokens.Count())
            end = tokens.Count();
        // Fallbacks are walked with a stack of ranges, not by recursion, so
        // nesting depth costs heap, not thread stack.
        core::Array<SubstitutionFrame> stack;
        stack.PushBack({first, end});
        while (!stack.IsEmpty())
        {
            SubstitutionFrame& frame = stack[stack.Count() - 1];
            if (frame.next >= frame.end)
            {
                stack.RemoveAt(stack.Count() - 1);
                continue;
            }
            const uint64_t i = frame.next;
            const uint64_t rangeEnd = frame.end;
            const css::Token& token = tokens[i];
            if (!token.IsVarOrEnv())
            {
                out.PushBack(token);
                frame.next = i + 1;
                continue;
            }

            // The function runs to the token that closes it, or to the range's end.
            uint64_t depth = 1;
            uint64_t after = i + 1;
            bool closedByParen = false;
            while (after < rangeEnd && depth > 0)
            {
                css::TokenKind kind = tokens[after].kind;
                if (kind == css::TokenKind::Function || kind == css::TokenKind::OpenParen ||
                    kind == css::TokenKind::OpenBracket || kind == css::TokenKind::OpenBrace)
                    ++depth;
                else if (kind == css::TokenKind::CloseParen || kind == css::TokenKind::CloseBracket ||
                         kind == css::TokenKind::CloseBrace)
                {
                    --depth;
                    closedByParen = depth == 0 && kind == css::TokenKind::CloseParen;
                }
                ++after;
            }
            const uint64_t next = i + 1;
            // Leaves the closing parenthesis out of the arguments; a function cut off by the
            // range's end has none to leave out.
            const uint64_t last = closedByParen ? after - 1 : after;
            // Must be stored before the PushBack below, which may move the storage that frame
            // refers to.
            frame.next = after;

            uint64_t fallbackFirst;
            if (EqualsIgnoringAsciiCase(token.value, "env"))
            {
                if (next >= last || tokens[next].kind != css::TokenKind::Ident)
                    return false;
                // Integers of zero or more may follow the name. A known name with such indices
                // goes to its fallback instead of 0px: env(keyboard-inset-top 1, 5px) gives 5px.
                uint64_t j = next + 1;
                while (j < last && tokens[j].kind == css::TokenKind::Number && tokens[j].isInteger &&
                       tokens[j].number >= 0)
                    ++j;
                if (j < last && tokens[j].kind != css::TokenKind::Comma)
                    return false;
                if (j == next + 1 && IsEnvironmentVariableName(tokens[next].value))
                {
                    out.PushBack(ZeroPxToken());
                    continue;
                }
                if (j == last)
                    return false;
                fallbackFirst = j + 1;
            }
            else
            {
                if (next >= last || tokens[next].kind != css::TokenKind::Ident || tokens[next].value.Length() < 2 ||
                    tokens[next].value[0] != '-' || tokens[next].value[1] != '-')
                    return false;
                if (next + 1 < last && tokens[next + 1].kind != css::TokenKind::Comma)
                    return false;
                // A property with an empty value still counts as found: the reference then
                // vanishes and the fallback is not used.
                if (const css::TokenVector* found = source.Lookup(tokens[next].value))
                {
                    // Tested before copying, against everything already in out. With a value of
                    // 20000 tokens, three references fit and the fourth, which would reach 80000,
                    // is refused.
                    if (out.Count() + found->Count() > kMaxSubstitutedTokens)
                        return false;
                    for (const css::Token& substituted : *found)
                        out.PushBack(substituted);
                    continue;
                }
                if (next + 1 == last)
                    return false;
                // In var(--a,) this equals last, so an empty range is pushed and the reference is
                // validly replaced by nothing.
                fallbackFirst = next + 2;
            }
            // The enclosing range continues after this function once its fallback is done.
            if (stack.Count() > kMaxFallbackDepth)
                return false;
            // The base range is one of the stack's entries, so the check above lets 100 fallback
            // ranges stand on top of it.
            stack.PushBack({fallbackFirst, last});
        }
        return true;
    }

    // out is not written before the first replacement, so an unchanged value costs no copy. In 1px
    // 10vw red that point is i = 1: 1px is copied, the converted token follows, and red is
    // appended in its turn.
    bool PreEvaluateValue(const css::TokenVector& value, const css::UnitBases& bases, css::TokenVector& out)
    {
        bool started = false;
        uint64_t i = 0;
        while (i < value.Count())
        {
            const css::Token& token = value[i];
            bool replaced = false;
            css::Token replacement;
            uint64_t following = i + 1;
            // px, the most common unit, is absolute: no need to look it up.
            if (token.kind == css::TokenKind::Dimension && !token.value.View().Equals("px") &&
                css::IsRelativeLengthUnit(token.value) &&
                !EqualsIgnoringAsciiCase(token.value, "em") && !EqualsIgnoringAsciiCase(token.value, "ex") &&
                !EqualsIgnoringAsciiCase(token.value, "rem"))
            {
                double px = 0;
                if (css::ConvertDimension(token.number, token.value, bases, px))
                {
                    replacement = css::Token(css::TokenKind::Dimension, "px");
                    replacement.number = static_cast<double>(static_cast<float>(px));
                    core::String representation;
                    core::Format(representation, "{0}px", replacement.number);
                    replacement.SetRepresentation(representation.View());
                    replaced = true;
                }
            }
            else if (token.kind == css::TokenKind::Function && css::IsCalcFunction(token.value))
            {
                uint64_t position = i;
                // On failure the function token alone is copied and the loop goes on inside its
                // arguments, where relative units can still be converted.
                if (css::EvaluateMathFunction(value, position, bases, replacement))
                {
                    replaced = true;
                    following = position;
                }
            }
            if (replaced && !started)
            {
                out.Clear();
                for (uint64_t k = 0; k < i; ++k)
                    out.PushBack(value[k]);
                started = true;
            }
            if (replaced)
                out.PushBack(std::move(replacement));
            else if (started)
                out.PushBack(token);
            i = following;
        }
        return started;
    }

    // Each length test guards the pointer arithmetic after it, so a short name is not read before
    // its start.
    bool RefusesNegativeValues(core::StringView name) noexcept
    {
        const uint64_t n = name.Length();
        const char* data = name.Data();
        if (n >= 7 && core::StringView(data, data + 7) == "padding")
            return true;
        if (n >= 6 && core::StringView(data + n - 6, data + n) == "-width")
            return true;
        if (name == "width")
            return true;
        if (n >= 7 && core::StringView(data + n - 7, data + n) == "-radius")
            return true;
        for (const char* listed : kNonNegativeProperties)
            if (name == listed)
                return true;
        return false;
    }

    void ClampNegativeComputedTokens(css::TokenVector& tokens) noexcept
    {
        for (css::Token& token : tokens)
        {
            // NaN needs its own test because NaN < 0 is false. A literal -5px is not marked as
            // computed and stays for the property parser to judge.
            if (!token.isComputed || !(token.number < 0 || std::isnan(token.number)))
                continue;
            // The sign of a mixed percentage depends on its base: -10% + 50px is 40px against
            // 100px, but -50px against 1000px.
            if (token.kind == css::TokenKind::Percentage && (token.LengthPart() != 0 || token.Expression()))
                continue;
            token.number = 0;
            token.isInteger = 1;
            token.SetRepresentation("0");
        }
    }
}
