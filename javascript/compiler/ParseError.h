#pragma once

// javascript::ParseError: the syntax error of a parse, thrown by value by the
// lexer and the parser and caught at the top of a parse. Only the first error
// is reported; its position is a 1-based line and a 1-based column counted in
// code points.

#include "core/String.h"

#include <cstdint>

namespace javascript
{
    struct ParseError
    {
        core::String message;
        int32_t line = 0;
        int32_t column = 0;
    };

    // Throws a ParseError with the message at the given position.
    [[noreturn]] void ThrowParseError(core::StringView message, int32_t line, int32_t column);
}
