/*
 * Holds the per-format facts that other code sizes and labels pictures with: bits per pixel, bytes
 * per row and a printable name. The three lookups are independent and differ in how they treat a
 * format they do not cover: BitsPerPixel and RowPitch raise different exceptions, while
 * PixelFormatName returns a placeholder.
 */
#include "vyr/graphics/PixelFormat.h"

#include "core/Exception.h"

namespace vyr::graphics
{
    namespace
    {
        // Indexed by the numeric code of the format, so the order must follow the enumeration. The
        // assertion below checks only the count, not the order; a new entry also needs the bound
        // in PixelFormatName raised.
        constexpr const char* FormatNames[] = {
            "UNKNOWN",      "R8G8B8",   "R8G8B8A8", "PAL1",     "PAL2",     "PAL4",     "PAL8",
            "R16G16B16",    "R16G16B16A16", "Y1",   "Y2",       "Y4",       "Y8",       "Y8A8",
            "Y16",          "Y16A16",   "B8G8R8",   "B8G8R8A8", "R5G5B5",   "B5G5R5",   "R5G6B5",
            "B5G6R5",       "R5G5B5A1", "R4G4B4A4", "DXT1",     "DXT1A",    "DXT2",     "DXT3",
            "DXT4",         "DXT5",     "ATI1",     "ATI2",     "BC6H",     "BC7",      "PVRTC2",
            "PVRTC2A",      "PVRTC4",   "PVRTC4a",  "PVRTC2_2", "PVRTC2_4",
        };
        static_assert(sizeof(FormatNames) / sizeof(FormatNames[0]) == 40);

        // Adding 3 and clearing the two low bits leaves multiples of 4 alone: 15 becomes 16, 12
        // stays 12.
        constexpr uint64_t RoundUpTo4(uint64_t n) noexcept { return (n + 3) & ~uint64_t(3); }
    }

    // Row padding is not included, so width times this value can fall short of the real pitch:
    // five R8G8B8 pixels are 15 bytes, but RowPitch gives 16. UNKNOWN yields 0 and does not raise.
    uint32_t BitsPerPixel(PixelFormat format)
    {
        switch (format)
        {
        case PixelFormat::UNKNOWN: return 0;
        case PixelFormat::R8G8B8: return 24;
        case PixelFormat::R8G8B8A8: return 32;
        case PixelFormat::PAL1: return 1;
        case PixelFormat::PAL2: return 2;
        case PixelFormat::PAL4: return 4;
        case PixelFormat::PAL8: return 8;
        case PixelFormat::R16G16B16: return 48;
        case PixelFormat::R16G16B16A16: return 64;
        case PixelFormat::Y1: return 1;
        case PixelFormat::Y2: return 2;
        case PixelFormat::Y4: return 4;
        case PixelFormat::Y8: return 8;
        case PixelFormat::Y8A8: return 16;
        case PixelFormat::Y16: return 16;
        case PixelFormat::Y16A16: return 32;
        case PixelFormat::B8G8R8: return 24;
        case PixelFormat::B8G8R8A8: return 32;
        case PixelFormat::R5G5B5:
        case PixelFormat::B5G5R5:
        case PixelFormat::R5G6B5:
        case PixelFormat::B5G6R5: return 16;
        case PixelFormat::PVRTC2:
        case PixelFormat::PVRTC2A:
        case PixelFormat::PVRTC2_2: return 2;
        case PixelFormat::PVRTC4:
        case PixelFormat::PVRTC4A:
        case PixelFormat::PVRTC2_4: return 4;
        default: throw core::InvalidArgument();
        }
    }

    uint64_t RowPitch(PixelFormat format, uint32_t width)
    {
        // Widened before multiplying, so even the largest 32-bit width times 8 cannot overflow.
        const uint64_t w = width;
        switch (format)
        {
        case PixelFormat::R8G8B8:
        case PixelFormat::B8G8R8: return RoundUpTo4(3 * w);
        case PixelFormat::R8G8B8A8:
        case PixelFormat::B8G8R8A8:
        case PixelFormat::Y16A16: return 4 * w;
        // Rounds up to whole bytes, so a partly used last byte is counted: 9 pixels take 2 bytes.
        case PixelFormat::PAL1: return (w + 7) / 8;
        case PixelFormat::PAL2: return (w + 3) / 4;
        case PixelFormat::PAL4: return (w + 1) / 2;
        case PixelFormat::PAL8:
        case PixelFormat::Y8: return w;
        case PixelFormat::R16G16B16: return RoundUpTo4(6 * w);
        case PixelFormat::R16G16B16A16: return 8 * w;
        case PixelFormat::Y8A8:
        case PixelFormat::Y16:
        case PixelFormat::R5G5B5:
        case PixelFormat::B5G5R5:
        case PixelFormat::R5G6B5:
        case PixelFormat::B5G6R5: return RoundUpTo4(2 * w);
        // Reached by UNKNOWN and also by Y1, Y2, Y4 and the PVRTC formats, so having a bit count
        // does not mean a format has a row pitch.
        default: throw core::Exception();
        }
    }

    core::StringView PixelFormatName(PixelFormat format) noexcept
    {
        const auto code = static_cast<uint8_t>(format);
        return code < 40 ? core::StringView(FormatNames[code]) : core::StringView("<unknown>");
    }
}

// Formats the name as ordinary text under the caller's spec. A code outside the table prints as
// <unknown>, because the lookup does not raise.
template <>
void core::detail::FormatArgument<vyr::graphics::PixelFormat>(TString<UTF8>& out, const FormatSpec& spec,
                                                              vyr::graphics::PixelFormat value)
{
    FormatArgument<TStringView<UTF8>>(out, spec, vyr::graphics::PixelFormatName(value));
}
