/*
 * Tests the two routines that move single pixels in and out of a row: ReadPixelRGBA8, which turns
 * a stored pixel into 8-bit RGBA, and StorePixel, which writes a 64-bit colour with 16 bits per
 * channel. Palettes handed to the reader hold the same 64-bit colours, and Wide builds them from
 * 8-bit values. Tables of literal bytes pin the layouts in each direction, and a final test joins
 * the two. Refusals are checked by exception type, and for stores also by the row staying
 * untouched.
 */
#include "vyr/graphics/PixelCodec.h"

#include <gtest/gtest.h>

#include <cstring>

namespace pixel_codec_tests
{
namespace
{
    using vyr::graphics::PixelFormat;
    using vyr::graphics::Rgba8;
    using vyr::graphics::ReadPixelRGBA8;
    using vyr::graphics::StorePixel;

    // The result carries red in the lowest 16 bits and alpha in the highest, the layout that
    // StorePixel and the palette argument take.
    uint64_t Wide(unsigned char r, unsigned char g, unsigned char b, unsigned char a)
    {
        return vyr::graphics::WidenRgba8(Rgba8{r, g, b, a});
    }

    TEST(PixelCodecTests, ReadsEveryUncompressedFormat)
    {
        struct Case
        {
            PixelFormat format;
            // Bytes not listed in a case are zero. A case with x above 0 also checks how far the
            // reader steps per pixel.
            uint8_t row[16];
            uint32_t x;
            Rgba8 expected;
        };
        // Packed 16-bit pixels are stored low byte first, and the first channel in the name sits
        // in the lowest bits: for R5G6B5, 1F 00 is 0x001F, red 31, widened to 255, and 00 F8 is
        // 0xF800, pure blue. In R5G5B5 the top bit belongs to no channel, so 0x801F reads the same
        // as 0x001F and alpha is 255.
        const Case cases[] = {
            {PixelFormat::R8G8B8, {0, 0, 0, 1, 2, 3}, 1, {1, 2, 3, 255}},
            {PixelFormat::B8G8R8, {1, 2, 3}, 0, {3, 2, 1, 255}},
            {PixelFormat::R8G8B8A8, {0, 0, 0, 0, 1, 2, 3, 4}, 1, {1, 2, 3, 4}},
            {PixelFormat::B8G8R8A8, {1, 2, 3, 4}, 0, {3, 2, 1, 4}},
            {PixelFormat::R16G16B16, {0, 0, 0, 0, 0, 0, 0xFF, 0x11, 0, 0x22, 0x7F, 0x33}, 1, {0x11, 0x22, 0x33, 255}},
            {PixelFormat::R16G16B16A16, {1, 0x11, 2, 0x22, 3, 0x33, 4, 0x44}, 0, {0x11, 0x22, 0x33, 0x44}},
            {PixelFormat::Y8, {5, 9}, 1, {9, 9, 9, 255}},
            {PixelFormat::Y8A8, {0, 0, 9, 7}, 1, {9, 9, 9, 7}},
            {PixelFormat::Y16, {0, 0, 0xFF, 0x12}, 1, {0x12, 0x12, 0x12, 255}},
            {PixelFormat::Y16A16, {0xFF, 0x12, 0x00, 0x34}, 0, {0x12, 0x12, 0x12, 0x34}},
            {PixelFormat::R5G6B5, {0x1F, 0x00}, 0, {255, 0, 0, 255}},
            {PixelFormat::R5G6B5, {0x00, 0xF8}, 0, {0, 0, 255, 255}},
            {PixelFormat::R5G6B5, {0xE0, 0x07}, 0, {0, 255, 0, 255}},
            {PixelFormat::B5G6R5, {0x1F, 0x00}, 0, {0, 0, 255, 255}},
            {PixelFormat::R5G5B5, {0x1F, 0x80}, 0, {255, 0, 0, 255}},
            {PixelFormat::R5G5B5, {0x00, 0x7C}, 0, {0, 0, 255, 255}},
            {PixelFormat::B5G5R5, {0x00, 0x7C}, 0, {255, 0, 0, 255}},
            // 5-bit 0b10000 widens to 0b10000100.
            {PixelFormat::R5G5B5, {0x10, 0x00}, 0, {0x84, 0, 0, 255}},
        };
        for (const Case& c : cases)
        {
            // A null palette is allowed because these formats hold no indices.
            const Rgba8 got = ReadPixelRGBA8(c.row, c.x, c.format, nullptr);
            EXPECT_EQ(c.expected, got) << int(c.format) << ": " << int(got.red) << "," << int(got.green) << ","
                                       << int(got.blue) << "," << int(got.alpha);
        }
    }

    TEST(PixelCodecTests, PaletteIndicesArePackedFromTheLowBits)
    {
        // Red equals the index, so the red of a result tells which entry was picked.
        uint64_t palette[256];
        for (unsigned i = 0; i < 256; ++i)
            palette[i] = Wide(static_cast<unsigned char>(i), 0, 0, 255);
        // Low half first: index 1, then index 2.
        const uint8_t pal4[] = {0x21};
        EXPECT_EQ(1, ReadPixelRGBA8(pal4, 0, PixelFormat::PAL4, palette).red);
        EXPECT_EQ(2, ReadPixelRGBA8(pal4, 1, PixelFormat::PAL4, palette).red);
        const uint8_t pal1[] = {0x01, 0x80};
        EXPECT_EQ(1, ReadPixelRGBA8(pal1, 0, PixelFormat::PAL1, palette).red);
        EXPECT_EQ(0, ReadPixelRGBA8(pal1, 1, PixelFormat::PAL1, palette).red);
        // Pixel 15 is bit 7 of the second byte, the one bit set in 0x80.
        EXPECT_EQ(1, ReadPixelRGBA8(pal1, 15, PixelFormat::PAL1, palette).red);
        const uint8_t pal2[] = {0xE4}; // indices 0, 1, 2, 3 from the low bits
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(x, ReadPixelRGBA8(pal2, x, PixelFormat::PAL2, palette).red);
        const uint8_t pal8[] = {0, 200};
        EXPECT_EQ(200, ReadPixelRGBA8(pal8, 1, PixelFormat::PAL8, palette).red);
        // The high byte of each 16-bit channel.
        palette[3] = 0x44FF'33FF'22FF'11FFull;
        // The row's first index is 0 and the palette pointer is moved on by 3, so the entry just
        // changed is the one read. Its low bytes are all FF and must not show up in the result.
        EXPECT_EQ((Rgba8{0x11, 0x22, 0x33, 0x44}), ReadPixelRGBA8(pal8 + 0, 0, PixelFormat::PAL8, palette + 3));
        // An indexed format has no colour without its palette, so null is refused here.
        EXPECT_THROW(ReadPixelRGBA8(pal8, 0, PixelFormat::PAL8, nullptr), core::NotImplemented);
    }

    TEST(PixelCodecTests, ReadRefusals)
    {
        const uint8_t row[8] = {};
        // UNKNOWN is treated as a bad argument, apart from the formats below that are merely not
        // readable; callers can tell the two by type.
        EXPECT_THROW(ReadPixelRGBA8(row, 0, PixelFormat::UNKNOWN, nullptr), core::InvalidArgument);
        for (PixelFormat f : {PixelFormat::Y1, PixelFormat::Y2, PixelFormat::Y4, PixelFormat::R5G5B5A1,
                              PixelFormat::DXT5, PixelFormat::PVRTC2_4, static_cast<PixelFormat>(99)})
            EXPECT_THROW(ReadPixelRGBA8(row, 0, f, nullptr), core::NotImplemented) << int(f);
    }

    TEST(PixelCodecTests, StoresEveryStorableFormat)
    {
        struct Case
        {
            PixelFormat format;
            uint32_t x;
            uint64_t colour;
            // The whole eight bytes are compared, so a write outside the pixel shows up as a
            // difference.
            uint8_t before[8];
            uint8_t after[8];
        };
        const uint64_t c = Wide(0x12, 0x34, 0x56, 0x78);
        // The 15-bit formats keep the top bit already in the row: white over 0x8000 gives 0xFFFF,
        // but over 0x0000 it gives 0x7FFF. Red in B5G5R5 occupies bits 10 to 14, so over 0x8000 it
        // becomes 0xFC00, bytes 00 FC. The 16-bit channels are written whole, low byte first.
        // Bytes a case leaves out are zero both before and after.
        const Case cases[] = {
            {PixelFormat::R8G8B8, 1, c, {9, 9, 9, 9, 9, 9, 9, 9}, {9, 9, 9, 0x12, 0x34, 0x56, 9, 9}},
            {PixelFormat::B8G8R8, 0, c, {9, 9, 9, 9, 9, 9, 9, 9}, {0x56, 0x34, 0x12, 9, 9, 9, 9, 9}},
            {PixelFormat::R8G8B8A8, 1, c, {9, 9, 9, 9, 9, 9, 9, 9}, {9, 9, 9, 9, 0x12, 0x34, 0x56, 0x78}},
            {PixelFormat::B8G8R8A8, 0, c, {9, 9, 9, 9, 9, 9, 9, 9}, {0x56, 0x34, 0x12, 0x78, 9, 9, 9, 9}},
            {PixelFormat::R16G16B16, 0, 0x0004'0003'0002'0001ull, {9, 9, 9, 9, 9, 9, 9, 9}, {1, 0, 2, 0, 3, 0, 9, 9}},
            {PixelFormat::R16G16B16A16, 0, 0x0004'0003'0002'0001ull, {}, {1, 0, 2, 0, 3, 0, 4, 0}},
            {PixelFormat::R5G5B5, 0, Wide(255, 255, 255, 255), {0x00, 0x80}, {0xFF, 0xFF}},
            {PixelFormat::R5G5B5, 0, Wide(255, 255, 255, 255), {0x00, 0x00}, {0xFF, 0x7F}},
            {PixelFormat::R5G5B5, 0, Wide(255, 0, 0, 0), {0xFF, 0xFF}, {0x1F, 0x80}},
            {PixelFormat::B5G5R5, 0, Wide(255, 0, 0, 0), {0x00, 0x80}, {0x00, 0xFC}},
            {PixelFormat::R5G6B5, 0, Wide(0, 255, 0, 0), {0xFF, 0xFF}, {0xE0, 0x07}},
            {PixelFormat::B5G6R5, 0, Wide(255, 0, 0, 0), {0xFF, 0xFF}, {0x00, 0xF8}},
        };
        for (const Case& k : cases)
        {
            uint8_t row[8];
            // The cases are const, so the store works on a copy.
            std::memcpy(row, k.before, 8);
            StorePixel(k.format, row, k.x, k.colour);
            EXPECT_EQ(0, std::memcmp(row, k.after, 8)) << int(k.format);
        }
    }

    TEST(PixelCodecTests, StoreRefusesWithoutWriting)
    {
        // Y8, PAL8 and Y16A16 can be read but not stored, so support for the two directions must
        // not be assumed equal.
        for (PixelFormat f : {PixelFormat::Y8, PixelFormat::PAL8, PixelFormat::Y16A16, PixelFormat::UNKNOWN,
                              PixelFormat::DXT1, static_cast<PixelFormat>(77)})
        {
            uint8_t row[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            // All bits of the colour are set, so even a partial write before the throw would alter
            // the row.
            EXPECT_THROW(StorePixel(f, row, 0, ~0ull), core::NotImplemented) << int(f);
            const uint8_t same[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            EXPECT_EQ(0, std::memcmp(row, same, 8));
        }
    }

    TEST(PixelCodecTests, RoundTripsKeepOrReplicateTopBits)
    {
        uint8_t row[8] = {};
        const Rgba8 colour{0x12, 0x34, 0x56, 0x78};
        StorePixel(PixelFormat::R8G8B8A8, row, 1, vyr::graphics::WidenRgba8(colour));
        EXPECT_EQ(colour, ReadPixelRGBA8(row, 1, PixelFormat::R8G8B8A8, nullptr));

        StorePixel(PixelFormat::R5G5B5, row, 0, vyr::graphics::WidenRgba8(colour));
        const Rgba8 back = ReadPixelRGBA8(row, 0, PixelFormat::R5G5B5, nullptr);
        // Five bits survive the store and the read refills the lower three from the top: 0x56
        // keeps 0x50 and gains 0x56 >> 5 = 2, giving 0x52. Alpha 0x78 has no place in the format
        // and comes back as 255.
        auto replicate = [](unsigned v) { return static_cast<unsigned char>((v & 0xF8) | (v >> 5)); };
        EXPECT_EQ((Rgba8{replicate(0x12), replicate(0x34), replicate(0x56), 255}), back);
    }
}
}
