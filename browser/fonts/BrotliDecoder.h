#pragma once

// browser::fonts::BrotliDecoder: whole-buffer decoding of a Brotli stream
// (RFC 7932) under an output limit, as the WOFF2 reader needs it. The work
// is done by the base library's decoder (core/brotli); this adds the
// whole-buffer contract: the output grows only as bytes come out, never
// past the limit, and every fault is a plain false.

#include "core/Array.h"

#include <cstdint>

namespace browser::fonts
{
    class BrotliDecoder
    {
    public:
        // Clears out and decodes the whole stream into it. True when the
        // stream is well formed, ends inside the input and its output fits
        // in outputLimit bytes. On false the partial output is to be
        // discarded. Only core::OutOfMemory escapes.
        static bool Decode(const uint8_t* data, uint64_t length, uint64_t outputLimit, core::Array<uint8_t>& out);
    };
}
