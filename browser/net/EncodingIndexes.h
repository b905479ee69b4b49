#pragma once

// The Encoding Standard's index tables that the decoders look up, generated at build time from the
// indexes that Debian's libjs-text-encoding installs. 0 stands for a pointer without a code point.

#include <cstdint>

namespace browser::encoding::indexes
{
    // windows-1252 bytes 0x80-0x9F.
    extern const uint16_t Windows1252High[32];
    // Bytes 0xA0-0xFF of ISO-8859-2, -5 and -6.
    extern const uint16_t ISO8859_2High[96];
    extern const uint16_t ISO8859_5High[96];
    extern const uint16_t ISO8859_6High[96];
    // Index jis0208, pointers 0 to 11103.
    extern const uint16_t Jis0208[11104];
    // Index big5 (with the Hong Kong extensions), pointers 0 to 19781.
    extern const uint32_t Big5[19782];
}
