#pragma once

// javascript::FormatNumberToLocaleString: the text of Number's and BigInt's
// toLocaleString, made by a NumberFormat initialised from the locales and
// options exactly as the constructor does (same reads, same errors) and
// released after this one use. Raises the script exceptions of that
// initialisation and core::OutOfMemory.

#include "javascript/runtime/Value.h"

namespace javascript
{
    class Runtime;

    // value is a Number or a BigInt; the result is a new string.
    Value FormatNumberToLocaleString(Runtime* runtime, const Value& value, const Value& locales, const Value& options);
}
