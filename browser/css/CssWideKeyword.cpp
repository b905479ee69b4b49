/*
 * Matches a name against five fixed keywords; the token forms narrow down to that name test.
 */
#include "browser/css/CssWideKeyword.h"

#include "browser/css/CssText.h"

namespace browser::css
{
    bool IsCssWideKeyword(core::StringView name) noexcept
    {
        static const char* const keywords[] = {"initial", "inherit", "unset", "revert", "revert-layer"};
        for (const char* k : keywords)
            if (EqualsIgnoringAsciiCase(name, k))
                return true;
        return false;
    }

    bool IsCssWideKeyword(const Token& token) noexcept
    {
        return token.kind == TokenKind::Ident && IsCssWideKeyword(token.value);
    }

    bool IsCssWideKeyword(const TokenVector& tokens) noexcept
    {
        // The count is tested first, so an empty value never reaches tokens[0]; a stray whitespace
        // token also makes the answer false.
        return tokens.Count() == 1 && IsCssWideKeyword(tokens[0]);
    }
}
