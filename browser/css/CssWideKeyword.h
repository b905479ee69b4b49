#pragma once

// The CSS-wide keywords that every property accepts and the cascade handles
// before any property parser: initial, inherit, unset, revert and
// revert-layer (idents only, ASCII case-insensitive). Never fails.

#include "browser/css/Token.h"

namespace browser::css
{
    bool IsCssWideKeyword(const Token& token) noexcept;
}
