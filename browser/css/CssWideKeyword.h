#pragma once

// The CSS-wide keywords that every property accepts and the cascade handles
// before any property parser: initial, inherit, unset, revert and
// revert-layer (ASCII case-insensitive): as a name, as an ident token, or as
// a value of exactly one ident token. Never fails.

#include "browser/css/Token.h"

namespace browser::css
{
    bool IsCssWideKeyword(core::StringView name) noexcept;
    bool IsCssWideKeyword(const Token& token) noexcept;
    bool IsCssWideKeyword(const TokenVector& tokens) noexcept;
}
