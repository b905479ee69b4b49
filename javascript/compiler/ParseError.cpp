/*
 * Packs a message and position into a ParseError and throws it by moving it out.
 */
#include "javascript/compiler/ParseError.h"

namespace javascript
{
    void ThrowParseError(core::StringView message, int32_t line, int32_t column)
    {
        ParseError error;
        error.message = core::String(message);
        error.line = line;
        error.column = column;
        throw static_cast<ParseError&&>(error);
    }
}
