#pragma once

// javascript::FormatNumberToLocaleString: the text of Number's and BigInt's
// toLocaleString. Only the engine's one locale (English) with the default
// NumberFormat settings is formatted so far: integer digits grouped by three
// with ",", and for Numbers at most three fraction digits rounded half away
// from zero; a minus sign leads negative values, NaN and the infinities are
// "NaN", "∞" and "-∞" (negative zero keeps its sign). Of the locales and
// options only the reads before the NumberFormat settings are made (the
// locale list, localeMatcher, numberingSystem), with their script exceptions;
// the other options are not read yet. Raises core::OutOfMemory otherwise.

#include "javascript/runtime/Value.h"

namespace javascript
{
    class Runtime;

    // value is a Number or a BigInt; the result is a new string.
    Value FormatNumberToLocaleString(Runtime* runtime, const Value& value, const Value& locales, const Value& options);
}
