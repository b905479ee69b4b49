#pragma once

// Percent-encoding of UTF-8 text for a URL component: the unreserved
// characters of RFC 3986 (A-Z, a-z, 0-9, '-', '.', '_', '~') stay, every other
// code point becomes its UTF-8 bytes as '%' and two lower-case hexadecimal
// digits. Space gives %20, '/' gives %2f, U+00E9 gives %c3%a9.

#include "core/String.h"

namespace core
{
    // Malformed UTF-8 reads as U+FFFD (%ef%bf%bd). Raises core::OutOfMemory.
    TString<UTF8> PercentEncode(TStringView<UTF8> text);
}
