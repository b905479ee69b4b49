#pragma once

// Reading and writing one pixel of a row in the uncompressed pixel formats.
// Neither function checks x against a width: the caller keeps the pixel
// inside the row. Multi-byte values in rows are little-endian.

#include "vyr/graphics/PixelFormat.h"

#include <cstdint>

namespace vyr::graphics
{
    // Pixel x of the row as a 32-bit colour. 16-bit channels give their high
    // byte, packed 5- and 6-bit fields repeat their top bits, formats without
    // alpha give 255. palette (64-bit colours) may be null for formats without
    // one; a palette format read without its palette raises
    // core::NotImplemented. Raises core::InvalidArgument for UNKNOWN and
    // core::NotImplemented for Y1, Y2, Y4 and every code from 22 on.
    Rgba8 ReadPixelRGBA8(const uint8_t* row, uint32_t x, PixelFormat format, const uint64_t* palette);

    // Writes the 64-bit colour as pixel x of the row: R8G8B8, B8G8R8 and the
    // four 16-bit packed formats here (bit 15 of R5G5B5 and B5G5R5 kept),
    // everything else through StorePixelWide.
    void StorePixel(PixelFormat format, uint8_t* row, uint32_t x, uint64_t colour);

    // R8G8B8A8, B8G8R8A8, R16G16B16 and R16G16B16A16; core::NotImplemented for
    // every other format, before anything is written.
    void StorePixelWide(PixelFormat format, uint8_t* row, uint32_t x, uint64_t colour);
}
