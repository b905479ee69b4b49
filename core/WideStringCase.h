#pragma once

// Upper-casing of UTF-16 text for Windows' own names (device paths and the
// like), where only the ASCII letters count.

#include "core/WideString.h"

namespace core
{
    // A copy with a to z turned into A to Z and every other code point
    // unchanged: a valid surrogate pair is copied as one, a lone or reversed
    // surrogate becomes U+FFFD. Well-formed text keeps its length in units.
    WideString ToUpperAscii(const WideString& text);
}
