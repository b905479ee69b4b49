/*
 * Converts single pixels between packed row bytes and colour values. Reading narrows whatever the
 * format holds to 8 bits per channel; writing starts from a 64-bit colour with 16 bits per channel
 * and keeps the top bits that fit. StorePixel takes the formats it knows and hands the rest to
 * StorePixelWide, whose default case raises. There is no shared state, so each call depends only
 * on its arguments and the bytes of the row.
 */
#include "vyr/graphics/PixelCodec.h"

#include "core/Exception.h"

namespace vyr::graphics
{
    using namespace core::literals;

    namespace
    {
        // Assembles the value byte by byte, so the row needs no 2-byte alignment and the result
        // does not depend on the byte order of the host.
        inline uint16_t Load16(const uint8_t* p) noexcept { return static_cast<uint16_t>(p[0] | p[1] << 8); }
        inline void Store16(uint8_t* p, uint32_t v) noexcept
        {
            p[0] = static_cast<uint8_t>(v);
            p[1] = static_cast<uint8_t>(v >> 8);
        }
        // Repeating the top bits in the gap makes the ends of the range meet: 31 gives 248 | 7 =
        // 255 and 0 stays 0, where a plain shift would stop at 248. The argument must already be
        // masked to 5 bits.
        inline unsigned char Widen5(uint32_t v) noexcept { return static_cast<unsigned char>(v << 3 | v >> 2); }
        inline unsigned char Widen6(uint32_t v) noexcept { return static_cast<unsigned char>(v << 2 | v >> 4); }
        // Truncates and does not round: 0x80FF becomes 0x80.
        inline unsigned char Hi(uint32_t v16) noexcept { return static_cast<unsigned char>(v16 >> 8); }

        // Red sits in the lowest 16 bits, then green, blue and alpha: index 2 of
        // 0x0004000300020001 is 3.
        inline uint32_t Channel(uint64_t colour, int index) noexcept
        {
            return static_cast<uint32_t>(colour >> (16 * index)) & 0xFFFF;
        }

        // The index is not compared with a length, so the palette must cover every value the
        // format can hold: 2, 4, 16 or 256 entries for PAL1 to PAL8.
        Rgba8 FromPalette(const uint64_t* palette, uint32_t index)
        {
            if (palette == nullptr)
                throw core::NotImplemented("A palette pixel cannot be read without its palette."_sv);
            return NarrowRgba16(palette[index]);
        }
    }

    Rgba8 ReadPixelRGBA8(const uint8_t* row, uint32_t x, PixelFormat format, const uint64_t* palette)
    {
        switch (format)
        {
        case PixelFormat::UNKNOWN: throw core::InvalidArgument();
        case PixelFormat::R8G8B8: return {row[3 * x], row[3 * x + 1], row[3 * x + 2], 255};
        case PixelFormat::R8G8B8A8: return {row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]};
        case PixelFormat::B8G8R8: return {row[3 * x + 2], row[3 * x + 1], row[3 * x], 255};
        case PixelFormat::B8G8R8A8: return {row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]};
        // Pixels fill a byte from its low bits upwards. For PAL4, x = 3 selects row[1] and shifts
        // by 4, which is the high nibble; x = 2 is the low nibble of the same byte.
        case PixelFormat::PAL1: return FromPalette(palette, row[x / 8] >> (x % 8) & 1);
        case PixelFormat::PAL2: return FromPalette(palette, row[x / 4] >> (2 * (x % 4)) & 3);
        case PixelFormat::PAL4: return FromPalette(palette, row[x / 2] >> (4 * (x % 2)) & 15);
        case PixelFormat::PAL8: return FromPalette(palette, row[x]);
        case PixelFormat::R16G16B16:
        {
            // Channels are little-endian, so the odd offsets hold the high bytes and the low bytes
            // are skipped.
            const uint8_t* p = row + 6 * uint64_t(x);
            return {p[1], p[3], p[5], 255};
        }
        case PixelFormat::R16G16B16A16:
        {
            const uint8_t* p = row + 8 * uint64_t(x);
            return {p[1], p[3], p[5], p[7]};
        }
        case PixelFormat::Y8: return {row[x], row[x], row[x], 255};
        case PixelFormat::Y8A8: return {row[2 * x], row[2 * x], row[2 * x], row[2 * x + 1]};
        case PixelFormat::Y16:
        {
            const uint8_t y = row[2 * uint64_t(x) + 1];
            return {y, y, y, 255};
        }
        case PixelFormat::Y16A16:
        {
            const uint8_t* p = row + 4 * uint64_t(x);
            return {p[1], p[1], p[1], p[3]};
        }
        case PixelFormat::R5G5B5:
        {
            const uint32_t w = Load16(row + 2 * uint64_t(x));
            // The first letter of the format name is the lowest field: red is in bits 0-4 here,
            // while B5G5R5 has blue there. Bit 15 is ignored, and alpha is 255 whatever it holds.
            return {Widen5(w & 31), Widen5(w >> 5 & 31), Widen5(w >> 10 & 31), 255};
        }
        case PixelFormat::B5G5R5:
        {
            const uint32_t w = Load16(row + 2 * uint64_t(x));
            return {Widen5(w >> 10 & 31), Widen5(w >> 5 & 31), Widen5(w & 31), 255};
        }
        case PixelFormat::R5G6B5:
        {
            const uint32_t w = Load16(row + 2 * uint64_t(x));
            return {Widen5(w & 31), Widen6(w >> 5 & 63), Widen5(w >> 11 & 31), 255};
        }
        case PixelFormat::B5G6R5:
        {
            const uint32_t w = Load16(row + 2 * uint64_t(x));
            return {Widen5(w >> 11 & 31), Widen6(w >> 5 & 63), Widen5(w & 31), 255};
        }
        default: throw core::NotImplemented();
        }
    }

    void StorePixel(PixelFormat format, uint8_t* row, uint32_t x, uint64_t colour)
    {
        const uint32_t r = Channel(colour, 0), g = Channel(colour, 1), b = Channel(colour, 2);
        switch (format)
        {
        case PixelFormat::R8G8B8:
        {
            uint8_t* p = row + 3 * uint64_t(x);
            p[0] = Hi(r);
            p[1] = Hi(g);
            p[2] = Hi(b);
            return;
        }
        case PixelFormat::B8G8R8:
        {
            uint8_t* p = row + 3 * uint64_t(x);
            p[0] = Hi(b);
            p[1] = Hi(g);
            p[2] = Hi(r);
            return;
        }
        case PixelFormat::R5G5B5:
        {
            uint8_t* p = row + 2 * uint64_t(x);
            // The old pixel is read first because bit 15 belongs to no channel and must survive
            // the write. The 5-6-5 formats below use all 16 bits and overwrite the pixel without
            // reading it.
            Store16(p, (Load16(p) & 0x8000) | r >> 11 | (g >> 11) << 5 | (b >> 11) << 10);
            return;
        }
        case PixelFormat::B5G5R5:
        {
            uint8_t* p = row + 2 * uint64_t(x);
            Store16(p, (Load16(p) & 0x8000) | b >> 11 | (g >> 11) << 5 | (r >> 11) << 10);
            return;
        }
        case PixelFormat::R5G6B5:
            Store16(row + 2 * uint64_t(x), r >> 11 | (g >> 10) << 5 | (b >> 11) << 11);
            return;
        case PixelFormat::B5G6R5:
            // Red 0xFFFF, green 0x8000 and blue 0 give 31 << 11 | 32 << 5 = 0xFC00, which
            // ReadPixelRGBA8 turns back into 255, 130, 0.
            Store16(row + 2 * uint64_t(x), b >> 11 | (g >> 10) << 5 | (r >> 11) << 11);
            return;
        // The whole colour is passed on, since the wide formats may store the alpha that the cases
        // above drop.
        default: StorePixelWide(format, row, x, colour);
        }
    }

    void StorePixelWide(PixelFormat format, uint8_t* row, uint32_t x, uint64_t colour)
    {
        const uint32_t r = Channel(colour, 0), g = Channel(colour, 1), b = Channel(colour, 2),
                       a = Channel(colour, 3);
        switch (format)
        {
        case PixelFormat::R8G8B8A8:
        {
            uint8_t* p = row + 4 * uint64_t(x);
            p[0] = Hi(r);
            p[1] = Hi(g);
            p[2] = Hi(b);
            p[3] = Hi(a);
            return;
        }
        case PixelFormat::B8G8R8A8:
        {
            uint8_t* p = row + 4 * uint64_t(x);
            p[0] = Hi(b);
            p[1] = Hi(g);
            p[2] = Hi(r);
            p[3] = Hi(a);
            return;
        }
        case PixelFormat::R16G16B16:
        {
            uint8_t* p = row + 6 * uint64_t(x);
            // Full 16-bit channels are kept here, so nothing is lost except alpha, which this
            // format has no room for.
            Store16(p, r);
            Store16(p + 2, g);
            Store16(p + 4, b);
            return;
        }
        case PixelFormat::R16G16B16A16:
        {
            uint8_t* p = row + 8 * uint64_t(x);
            Store16(p, r);
            Store16(p + 2, g);
            Store16(p + 4, b);
            Store16(p + 6, a);
            return;
        }
        default: throw core::NotImplemented();
        }
    }
}
