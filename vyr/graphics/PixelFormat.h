#pragma once

// vyr::graphics::PixelFormat: the pixel layouts shared by images, textures,
// picture codecs, fonts and the canvas, with their sizes and names, and the
// two colour forms pixels are read and written through.
//
// A 32-bit colour is Colour<unsigned char>: the bytes R, G, B, A in that
// order. A 64-bit colour is a plain uint64_t holding four 16-bit channels,
// R in bits 0-15, G in 16-31, B in 32-47 and A in 48-63. A byte widens to 16
// bits by multiplying it by 257 and a 16-bit channel narrows to its high
// byte; nothing rounds.

#include "core/Exception.h"
#include "core/FormatArgument.h"
#include "core/String.h"
#include "vyr/graphics/Colour.h"

#include <cstdint>

namespace vyr::graphics
{
    enum class PixelFormat : uint8_t
    {
        UNKNOWN = 0,
        R8G8B8 = 1,
        R8G8B8A8 = 2,
        PAL1 = 3,
        PAL2 = 4,
        PAL4 = 5,
        PAL8 = 6,
        R16G16B16 = 7,
        R16G16B16A16 = 8,
        Y1 = 9,
        Y2 = 10,
        Y4 = 11,
        Y8 = 12,
        Y8A8 = 13,
        Y16 = 14,
        Y16A16 = 15,
        B8G8R8 = 16,
        B8G8R8A8 = 17,
        R5G5B5 = 18,
        B5G5R5 = 19,
        R5G6B5 = 20,
        B5G6R5 = 21,
        R5G5B5A1 = 22,
        R4G4B4A4 = 23,
        DXT1 = 24,
        DXT1A = 25,
        DXT2 = 26,
        DXT3 = 27,
        DXT4 = 28,
        DXT5 = 29,
        ATI1 = 30,
        ATI2 = 31,
        BC6H = 32,
        BC7 = 33,
        PVRTC2 = 34,
        PVRTC2A = 35,
        PVRTC4 = 36,
        PVRTC4A = 37,
        PVRTC2_2 = 38,
        PVRTC2_4 = 39,
    };

    using Rgba8 = Colour<unsigned char>;

    // The largest pixel store, in bytes, that an image, a legacy image or a
    // converted view may allocate (just under 4 GiB). Sizes come from files
    // and scripts; anything larger is refused before allocating.
    inline constexpr uint64_t MaxImageBytes = 0xFFFFFFFFu;

    // Bits per pixel. Raises core::InvalidArgument for the formats that have
    // no fixed size (22-33, the packed alpha and block-compressed ones) and
    // for codes above 39.
    uint32_t BitsPerPixel(PixelFormat format);

    // Bytes per row at the given width: 24-, 48- and 16-bit rows padded to a
    // multiple of 4, the palette formats packed. Raises a plain core::Exception
    // for UNKNOWN, Y1, Y2, Y4 and every code from 22 on. Computed in 64 bits,
    // so no width wraps it.
    uint64_t RowPitch(PixelFormat format, uint32_t width);

    // The format's name ("R8G8B8A8", "PVRTC4a", ...); "<unknown>" above 39.
    core::StringView PixelFormatName(PixelFormat format) noexcept;

    // (bits per pixel + 7) / 8: the bytes an Image keeps per pixel (1 for
    // every palette format). Raises as BitsPerPixel does.
    inline uint32_t BytesPerPixel(PixelFormat format) { return (BitsPerPixel(format) + 7) / 8; }

    // 32-bit colour <-> 64-bit colour.
    constexpr uint64_t WidenRgba8(Rgba8 c) noexcept
    {
        return uint64_t(c.red) * 257 | uint64_t(c.green) * 257 << 16 | uint64_t(c.blue) * 257 << 32 |
               uint64_t(c.alpha) * 257 << 48;
    }
    constexpr Rgba8 NarrowRgba16(uint64_t c) noexcept
    {
        return Rgba8{static_cast<unsigned char>(c >> 8), static_cast<unsigned char>(c >> 24),
                     static_cast<unsigned char>(c >> 40), static_cast<unsigned char>(c >> 56)};
    }

    // This namespace's exception for an operation that a pixel record's format
    // does not allow.
    CORE_EXCEPTION_NO_MESSAGE(UnsupportedOperation, core::Exception, "UnsupportedOperation");
}

namespace core::detail
{
    // A pixel format given to the message formatter prints as its name.
    template <>
    void FormatArgument<vyr::graphics::PixelFormat>(TString<UTF8>& out, const FormatSpec& spec,
                                                    vyr::graphics::PixelFormat value);
}
