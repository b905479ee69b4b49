#pragma once

// javascript::FormatNumberToLocaleString: the text of Number's and BigInt's
// toLocaleString. Only the engine's one locale (English) with the default
// NumberFormat settings is formatted so far: integer digits grouped by three
// with ",", and for Numbers at most three fraction digits rounded half away
// from zero; a minus sign leads negative values, NaN and the infinities are
// "NaN", "∞" and "-∞" (negative zero keeps its sign). The locales and options arguments are not read yet.
// Raises only core::OutOfMemory.

#include "javascript/runtime/Value.h"

namespace javascript
{
    class Runtime;

    // value is a Number or a BigInt; the result is a new string.
    Value FormatNumberToLocaleString(Runtime* runtime, const Value& value, const Value& locales, const Value& options);
}
