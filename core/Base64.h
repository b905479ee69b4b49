#pragma once

// Base64 of RFC 4648 with the standard alphabet (A-Z, a-z, 0-9, '+', '/') and
// '=' padding. The decoder is strict: padding is required, and white space,
// line breaks, the URL-safe letters and anything else outside the alphabet
// make the text invalid.

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace core
{
    namespace Base64
    {
        // The text of count bytes: four characters for every three bytes,
        // padded with '='; no line breaks. Raises core::OutOfMemory.
        TString<UTF8> Encode(const void* bytes, uint64_t count);

        // Replaces out's contents with the bytes of the text (its storage is
        // kept) and answers whether the whole text is valid Base64. On false,
        // out holds what was decoded before the fault, for the caller to
        // discard. Leftover bits of the last character are dropped even when
        // not zero. The empty text is valid. Raises core::OutOfMemory.
        bool Decode(TStringView<UTF8> text, Array<uint8_t>& out);
    }
}
