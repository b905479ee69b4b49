#pragma once

// Writing tokens back as CSS text: one token, a flat token array with the
// spacing that the value normalisers compare, and numbers. Raises nothing but
// core::OutOfMemory.

#include "browser/css/Token.h"

namespace browser::css
{
    // A number as CSS text: an integer (clamped to the signed 64-bit range)
    // when asInteger is set, otherwise the shortest text of the value as a
    // 32-bit float, in plain decimals (at most six) where that text would have
    // an exponent.
    void AppendCssNumber(core::String& out, double number, bool asInteger);

    void SerializeToken(core::String& out, const Token& token);
    // The names the rule serialiser uses for the same two writers.
    inline void AppendTokenText(core::String& out, const Token& token) { SerializeToken(out, token); }
    inline void AppendNumber(core::String& out, double number) { AppendCssNumber(out, number, false); }

    // The tokens one after another, with one space before every token but the
    // first, except before "," "]" ")" "}" and after a Function, "[" "(" or "{".
    core::String SerializeComponentValues(const TokenVector& tokens);
    // The same appended to out.
    void AppendSerializedComponentValues(core::String& out, const TokenVector& tokens);
}
