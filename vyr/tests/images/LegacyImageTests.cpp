/*
 * Exercises LegacyImage end to end: the buffer made on demand, the palette, pixel access, blending
 * and conversion to other formats. The tests build their own records, often through MakeRow, which
 * sets format and size, asks Pixels() for the buffer and copies row bytes in; Bytes copies rows
 * back out of a converted view. Order matters throughout, because a change of format or size drops
 * the buffer, so a pointer from Pixels() is good only until the next such change. Many
 * expectations are literal bytes, which pins channel order and row pitch as well as colour.
 */
#include "vyr/graphics/LegacyImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace legacy_image_tests
{
namespace
{
    using vyr::graphics::ILegacyImageView;
    using vyr::graphics::LegacyImage;
    using vyr::graphics::PixelFormat;
    using vyr::graphics::Rgba8;

    // A one-row record of the given format whose row bytes are given.
    void MakeRow(LegacyImage& image, PixelFormat format, uint32_t width, std::vector<uint8_t> bytes)
    {
        // Format and size must be set before Pixels() is called: the buffer is sized from both,
        // and changing either one discards it.
        image.SetFormat(format);
        image.SetSize(width, 1);
        uint8_t* pixels = image.Pixels();
        // The copy is not checked against the pitch, so callers pass at most one row's worth.
        // Fewer bytes are fine: three bytes for one R8G8B8 pixel leave the fourth, padding byte of
        // the row as it was.
        std::memcpy(pixels, bytes.data(), bytes.size());
    }

    // Copies out of the view, so the result outlives it. The count is not checked against the
    // pitch; a count above the pixel bytes also takes in padding.
    std::vector<uint8_t> Bytes(const ILegacyImageView& view, uint32_t row, uint64_t count)
    {
        const uint8_t* p = view.Data() + view.Pitch() * row;
        return std::vector<uint8_t>(p, p + count);
    }

    TEST(LegacyImageTests, InitialState)
    {
        LegacyImage image;
        EXPECT_EQ(PixelFormat::UNKNOWN, image.format);
        EXPECT_EQ(0u, image.width);
        EXPECT_EQ(nullptr, image.buffer);
        EXPECT_TRUE(image.stale);
        EXPECT_TRUE(image.palette.IsEmpty());
        // Left and top are 0 while width and height are the largest int32_t, so a fresh record
        // clips away no pixel of its picture.
        EXPECT_EQ((core::Rect<int32_t>{0, 0, 2147483647, 2147483647}), image.clip);
    }

    TEST(LegacyImageTests, BufferFollowsFormatAndSize)
    {
        LegacyImage image;
        image.SetFormat(PixelFormat::R8G8B8);
        image.SetSize(5, 3);
        uint8_t* first = image.Pixels();
        ASSERT_NE(nullptr, first);
        // Five pixels of 3 bytes are 15, rounded up to a multiple of 4.
        EXPECT_EQ(16u, image.pitch);
        EXPECT_FALSE(image.stale);
        // With nothing changed in between, a second call must hand back the same buffer and not a
        // new one.
        EXPECT_EQ(first, image.Pixels());

        // Setting the size it already has must keep the buffer; a real change, below, drops it at
        // once and leaves the new one to the next Pixels() call.
        image.SetSize(5, 3);
        EXPECT_EQ(first, image.buffer);
        image.SetSize(6, 3);
        EXPECT_EQ(nullptr, image.buffer);
        EXPECT_TRUE(image.stale);
        image.Pixels();
        // Six pixels need 18 bytes, rounded up to 20.
        EXPECT_EQ(20u, image.pitch);
        image.SetFormat(PixelFormat::PAL1);
        EXPECT_EQ(nullptr, image.buffer);
        EXPECT_EQ(2u, image.palette.Count());
        image.Pixels();
        // Six one-bit pixels fit in one byte, and this format gets no rounding to 4.
        EXPECT_EQ(1u, image.pitch);

        image.SetFormat(PixelFormat::Y4);
        // Y4 has no row pitch (RowPitch throws for it), so no buffer can be sized and the pointer
        // has to stay null after the throw.
        EXPECT_THROW(image.Pixels(), core::Exception);
        EXPECT_EQ(nullptr, image.buffer);
    }

    TEST(LegacyImageTests, PaletteSizing)
    {
        LegacyImage image;
        image.SetFormat(PixelFormat::PAL4);
        EXPECT_EQ(16u, image.palette.Count());
        image.SetPaletteEntry(3, Rgba8{1, 2, 3, 4});
        // Setting the same palette format again must not clear the entries.
        image.SetFormat(PixelFormat::PAL4);
        EXPECT_EQ((Rgba8{1, 2, 3, 4}), image.palette[3]);
        // Growing from 16 to 256 entries keeps those already set.
        image.SetFormat(PixelFormat::PAL8);
        EXPECT_EQ(256u, image.palette.Count());
        EXPECT_EQ((Rgba8{1, 2, 3, 4}), image.palette[3]);
        EXPECT_THROW(image.SetPaletteEntry(256, Rgba8{}), core::InvalidArgument);
        // Leaving the palette formats empties the palette, so even index 0 is then out of range
        // and gives InvalidArgument.
        image.SetFormat(PixelFormat::R8G8B8A8);
        EXPECT_TRUE(image.palette.IsEmpty());
        EXPECT_THROW(image.SetPaletteEntry(0, Rgba8{}), core::InvalidArgument);
        // An index inside a palette kept by hand, on a record without a palette format.
        image.palette.PushBack(Rgba8{});
        // The index passes the range check this time, so the refusal comes from the format.
        // Together with the InvalidArgument above this fixes the order of the two checks.
        EXPECT_THROW(image.SetPaletteEntry(0, Rgba8{}), vyr::graphics::UnsupportedOperation);
    }

    // 32-bit row arithmetic would make this buffer tiny; it must be refused.
    TEST(LegacyImageTests, HugeBuffersAreRefusedBeforeAllocating)
    {
        LegacyImage image;
        image.SetFormat(PixelFormat::R8G8B8A8);
        // One row is 0x40000000 * 4 = 2^32 bytes, which is 0 in 32 bits.
        image.SetSize(0x40000000u, 4);
        EXPECT_THROW(image.Pixels(), core::Exception);
        EXPECT_EQ(nullptr, image.buffer);
        // Here the pitch, 0x40000, is harmless, but times 0x10000 rows it gives 2^34 bytes, again
        // 0 in 32 bits. Both the pitch and the total need 64-bit arithmetic.
        image.SetSize(0x10000u, 0x10000u);
        EXPECT_THROW(image.Pixels(), core::Exception);
        // Conversion to the same format aliases the record's own buffer, so it meets the same
        // refusal.
        EXPECT_THROW(image.ConvertTo(PixelFormat::R8G8B8A8), core::Exception);
        image.SetFormat(PixelFormat::Y8);
        image.SetSize(0x10000u, 0x4000u); // 1 GiB of Y8 never allocated: conversion is refused first
        // The target would take 0x10000 * 8 bytes per row times 0x4000 rows, which is 8 GiB.
        EXPECT_THROW(image.ConvertTo(PixelFormat::R16G16B16A16), core::OutOfMemory);
    }

    TEST(LegacyImageTests, PutPixel)
    {
        LegacyImage image;
        // Two pixels use 6 of the 8 bytes in the row; the last two nines are padding that must
        // survive.
        MakeRow(image, PixelFormat::R8G8B8, 2, {9, 9, 9, 9, 9, 9, 9, 9});
        // Pixel 1 starts at byte 3. The format has no alpha, so the 4 is dropped.
        image.PutPixel(1, 0, Rgba8{1, 2, 3, 4});
        EXPECT_EQ((std::vector<uint8_t>{9, 9, 9, 1, 2, 3, 9, 9}), std::vector<uint8_t>(image.buffer, image.buffer + 8));

        LegacyImage rgba;
        MakeRow(rgba, PixelFormat::R8G8B8A8, 4, std::vector<uint8_t>(16, 0));
        // The far edges count as inside: x runs from 1 to 1 + 1 = 2, and a height of 0 still
        // admits row 0.
        rgba.clip = {1, 0, 1, 0};
        rgba.PutPixel(0, 0, Rgba8{5, 5, 5, 5}); // left of the clip
        rgba.PutPixel(2, 0, Rgba8{7, 7, 7, 7}); // left + width: still inside
        rgba.PutPixel(3, 0, Rgba8{8, 8, 8, 8}); // beyond
        // Bytes 0, 8 and 12 are the red channels of pixels 0, 2 and 3.
        EXPECT_EQ(0, rgba.buffer[0]);
        EXPECT_EQ(7, rgba.buffer[8]);
        EXPECT_EQ(0, rgba.buffer[12]);
        // The clip is opened again so that the next two calls are stopped by the picture's bounds
        // and not by the clip.
        rgba.clip = {0, 0, 2147483647, 2147483647};
        // Outside the picture: nothing is written past the buffer.
        rgba.PutPixel(4, 0, Rgba8{1, 1, 1, 1});
        rgba.PutPixel(0, 1, Rgba8{1, 1, 1, 1});

        LegacyImage grey;
        MakeRow(grey, PixelFormat::Y8, 4, {0, 0, 0, 0});
        EXPECT_THROW(grey.PutPixel(0, 0, Rgba8{}), vyr::graphics::UnsupportedOperation);
        grey.clip = {2, 0, 1, 1};
        EXPECT_NO_THROW(grey.PutPixel(0, 0, Rgba8{})); // clipped before the format is looked at
    }

    TEST(LegacyImageTests, GetPixel)
    {
        LegacyImage wide;
        // Channels are 16-bit with the low byte first, and GetPixel keeps the high byte: FF 11 is
        // 0x11FF and gives 0x11.
        MakeRow(wide, PixelFormat::R16G16B16A16, 1, {0xFF, 0x11, 0x00, 0x22, 0x80, 0x33, 0x01, 0x44});
        EXPECT_EQ((Rgba8{0x11, 0x22, 0x33, 0x44}), wide.GetPixel(0, 0));
        // Reading outside the picture throws, whereas PutPixel silently ignores such coordinates.
        EXPECT_THROW(wide.GetPixel(1, 0), core::OutOfBounds);
        LegacyImage rgb;
        MakeRow(rgb, PixelFormat::R8G8B8, 1, {1, 2, 3, 0});
        EXPECT_THROW(rgb.GetPixel(0, 0), vyr::graphics::UnsupportedOperation);
    }

    TEST(LegacyImageTests, BlendIsSourceOverAndSaturates)
    {
        LegacyImage target;
        MakeRow(target, PixelFormat::R8G8B8A8, 3, {100, 100, 100, 100, 100, 100, 100, 100, 200, 200, 200, 200});
        LegacyImage source;
        MakeRow(source, PixelFormat::R8G8B8A8, 3, {10, 20, 30, 255, 10, 20, 30, 0, 100, 100, 100, 0});
        // The source is added as it stands and only the destination is weighted, by 1 - alpha *
        // opacity. Pixel 1 has source alpha 0, so 10 + 100 = 110 and the alpha stays 0 + 100.
        target.Blend(source, 0, 0, 1.0f);
        // Alpha 255 replaces, alpha 0 adds.
        EXPECT_EQ((Rgba8{10, 20, 30, 255}), target.GetPixel(0, 0));
        EXPECT_EQ((Rgba8{110, 120, 130, 100}), target.GetPixel(1, 0));
        // 200 + 100 saturates at 255 instead of wrapping to 44.
        EXPECT_EQ((Rgba8{255, 255, 255, 200}), target.GetPixel(2, 0));

        // The opacity weighs only the destination: half opacity of an opaque
        // source keeps half the destination's colour and saturates its alpha.
        LegacyImage half;
        MakeRow(half, PixelFormat::R8G8B8A8, 1, {200, 200, 200, 200});
        LegacyImage ink;
        MakeRow(ink, PixelFormat::R8G8B8A8, 1, {0, 0, 0, 255});
        // The weight is 1 - 0.5, so colour becomes 0 + 200 * 0.5 = 100, while alpha 255 + 100
        // stops at 255.
        half.Blend(ink, 0, 0, 0.5f);
        EXPECT_EQ((Rgba8{100, 100, 100, 255}), half.GetPixel(0, 0));

        // Opaque white text (opacity = alpha times the float nearest 1/255)
        // stays white over any background.
        LegacyImage page;
        MakeRow(page, PixelFormat::R8G8B8A8, 1, {90, 90, 90, 255});
        LegacyImage white;
        MakeRow(white, PixelFormat::R8G8B8A8, 1, {255, 255, 255, 255});
        page.Blend(white, 0, 0, 255 * (1.0f / 255.0f));
        EXPECT_EQ((Rgba8{255, 255, 255, 255}), page.GetPixel(0, 0));
    }

    TEST(LegacyImageTests, BlendClipsToThePicture)
    {
        LegacyImage target;
        MakeRow(target, PixelFormat::R8G8B8A8, 2, std::vector<uint8_t>(8, 0));
        LegacyImage source;
        source.SetFormat(PixelFormat::R16G16B16A16);
        source.SetSize(3, 2);
        uint8_t* s = source.Pixels();
        // Two rows of 24 bytes. With both bytes of a channel at 0x7F the 16-bit value reads back
        // as 0x7F in 8 bits.
        for (uint64_t i = 0; i < source.pitch * 2; ++i)
            s[i] = 0x7F;
        // Source columns 1 and 2 land on target columns 0 and 1; column 0 and the second row fall
        // outside. The target starts at zero, so the sum is just the source.
        target.Blend(source, -1, 0, 1.0f);
        EXPECT_EQ((Rgba8{0x7F, 0x7F, 0x7F, 0x7F}), target.GetPixel(0, 0));
        EXPECT_EQ((Rgba8{0x7F, 0x7F, 0x7F, 0x7F}), target.GetPixel(1, 0));
        // Offsets at the ends of int32_t: adding the source width to the largest would overflow 32
        // bits. The smallest is written as a subtraction because 2147483648 does not fit an int.
        target.Blend(source, 2147483647, 2147483647, 1.0f);
        target.Blend(source, -2147483647 - 1, 0, 1.0f);
        // A pixel blended a second time would have risen to about 190 (127 plus half of 127), so
        // an unchanged 0x7F shows that neither call touched it.
        EXPECT_EQ((Rgba8{0x7F, 0x7F, 0x7F, 0x7F}), target.GetPixel(1, 0));
    }

    TEST(LegacyImageTests, ConvertToTheSameFormatAliases)
    {
        LegacyImage image;
        MakeRow(image, PixelFormat::R8G8B8A8, 2, std::vector<uint8_t>(8, 0));
        const core::Ptr<ILegacyImageView> view = image.ConvertTo(PixelFormat::R8G8B8A8);
        ASSERT_NE(nullptr, dynamic_cast<vyr::graphics::MemoryAliasImageView*>(view.Get()));
        EXPECT_EQ(image.buffer, view->Data());
        image.PutPixel(1, 0, Rgba8{1, 2, 3, 4});
        // Byte 6 is the blue of pixel 1 (4 + 2). Seeing the 3 there proves the view shares the
        // buffer, since the pixel was written after the view was made.
        EXPECT_EQ(3, view->Data()[6]);
        EXPECT_EQ(2u, view->Width());
        EXPECT_EQ(1u, view->Height());

        LegacyImage y4;
        y4.SetFormat(PixelFormat::Y4);
        y4.SetSize(2, 2);
        // The shortcut for equal formats still needs a buffer, which Y4 cannot have.
        EXPECT_THROW(y4.ConvertTo(PixelFormat::Y4), core::Exception);
    }

    TEST(LegacyImageTests, ConversionExamples)
    {
        struct Case
        {
            PixelFormat from;
            uint32_t width;
            std::vector<uint8_t> source;
            PixelFormat to;
            std::vector<uint8_t> expected;
        };
        // Grey is the plain mean of the channels: (10 + 20 + 31) / 3 gives 20, and 65535 / 3 gives
        // 0x5555. Widening 8 bits repeats the byte (200 becomes C8 C8), narrowing keeps the high
        // byte, and a source without alpha comes out opaque.
        const Case cases[] = {
            {PixelFormat::R5G6B5, 1, {0xFF, 0xFF}, PixelFormat::R8G8B8A8, {255, 255, 255, 255}},
            {PixelFormat::R8G8B8, 1, {10, 20, 31}, PixelFormat::Y8, {20}},
            {PixelFormat::R8G8B8, 1, {10, 20, 31}, PixelFormat::Y16, {0x14, 0x14}},
            {PixelFormat::R16G16B16, 1, {0xFF, 0xFF, 0, 0, 0, 0}, PixelFormat::Y8, {85}},
            {PixelFormat::R16G16B16, 1, {0xFF, 0xFF, 0, 0, 0, 0}, PixelFormat::Y16, {0x55, 0x55}},
            {PixelFormat::Y8A8, 1, {200, 128}, PixelFormat::R16G16B16A16, {0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0x80, 0x80}},
            {PixelFormat::R8G8B8, 1, {1, 2, 3}, PixelFormat::B8G8R8A8, {3, 2, 1, 255}},
            {PixelFormat::R8G8B8A8, 1, {255, 0, 0, 7}, PixelFormat::Y8A8, {85, 7}},
            {PixelFormat::Y16, 1, {0xFF, 0x12}, PixelFormat::Y8, {0x12}},
            {PixelFormat::Y16A16, 1, {0x34, 0x12, 0x78, 0x56}, PixelFormat::R8G8B8A8, {0x12, 0x12, 0x12, 0x56}},
            {PixelFormat::B8G8R8A8, 1, {1, 2, 3, 4}, PixelFormat::R16G16B16A16, {3, 3, 2, 2, 1, 1, 4, 4}},
            {PixelFormat::B5G5R5, 1, {0x00, 0x7C}, PixelFormat::R8G8B8, {255, 0, 0}},
            {PixelFormat::B5G6R5, 1, {0x1F, 0x00}, PixelFormat::B8G8R8, {255, 0, 0}},
            {PixelFormat::R5G5B5, 1, {0x1F, 0x80}, PixelFormat::Y16A16, {85, 85, 0xFF, 0xFF}},
            {PixelFormat::Y8, 2, {7, 9}, PixelFormat::R8G8B8A8, {7, 7, 7, 255, 9, 9, 9, 255}},
            {PixelFormat::R16G16B16A16, 1, {1, 2, 3, 4, 5, 6, 7, 8}, PixelFormat::R8G8B8, {2, 4, 6}},
        };
        for (const Case& c : cases)
        {
            LegacyImage image;
            MakeRow(image, c.from, c.width, c.source);
            const core::Ptr<ILegacyImageView> view = image.ConvertTo(c.to);
            EXPECT_EQ(c.to, view->Format());
            // A real conversion has storage of its own, unlike the alias for equal formats.
            EXPECT_NE(image.buffer, view->Data());
            // Only as many bytes as the case lists are compared, so padding at the end of a row is
            // left out.
            EXPECT_EQ(c.expected, Bytes(*view, 0, c.expected.size()))
                << int(c.from) << " to " << int(c.to);
        }
    }

    TEST(LegacyImageTests, PalettesConvertFromTheLowBits)
    {
        LegacyImage image;
        // Nine one-bit pixels need two bytes. Bit 0 is set in both, so pixels 0 and 8 use entry 1
        // and those between use entry 0.
        MakeRow(image, PixelFormat::PAL1, 9, {0x01, 0x01});
        // Entries can be set only after SetFormat has sized the palette, which MakeRow has done.
        image.SetPaletteEntry(0, Rgba8{10, 20, 30, 40});
        image.SetPaletteEntry(1, Rgba8{50, 60, 70, 80});
        const core::Ptr<ILegacyImageView> view = image.ConvertTo(PixelFormat::R8G8B8A8);
        EXPECT_EQ((std::vector<uint8_t>{50, 60, 70, 80, 10, 20, 30, 40}), Bytes(*view, 0, 8));
        // Pixel 8 starts at 8 * 4 = 32, the first pixel taken from the second source byte.
        EXPECT_EQ((std::vector<uint8_t>{50, 60, 70, 80}), std::vector<uint8_t>(view->Data() + 32, view->Data() + 36));

        LegacyImage pal4;
        MakeRow(pal4, PixelFormat::PAL4, 2, {0x21});
        pal4.SetPaletteEntry(1, Rgba8{1, 1, 1, 1});
        pal4.SetPaletteEntry(2, Rgba8{2, 2, 2, 2});
        // The low four bits of 0x21 come first. Bytes copies before the temporary view is released
        // at the end of the statement.
        EXPECT_EQ((std::vector<uint8_t>{1, 2}), Bytes(*pal4.ConvertTo(PixelFormat::Y8), 0, 2));
    }

    TEST(LegacyImageTests, ConvertedRowsKeepTheirPadding)
    {
        LegacyImage image;
        image.SetFormat(PixelFormat::R8G8B8A8);
        image.SetSize(5, 2);
        uint8_t* pixels = image.Pixels();
        std::memset(pixels, 0x40, image.pitch * 2);
        const core::Ptr<ILegacyImageView> view = image.ConvertTo(PixelFormat::R8G8B8);
        EXPECT_EQ(16u, view->Pitch());
        // Byte 14 is the last blue of row 0 and byte 16 the first red of row 1; byte 15, between
        // them, is padding and is not checked.
        EXPECT_EQ(0x40, view->Data()[14]);
        EXPECT_EQ(0x40, view->Data()[16]);
        EXPECT_NE(nullptr, dynamic_cast<vyr::graphics::LegacyMemoryImageView*>(view.Get()));
    }

    TEST(LegacyImageTests, ConversionTableCoversExactlyItsPairs)
    {
        int converted = 0;
        // Codes 40 and 41 lie past the last named format and must be refused like the other
        // unsupported pairs.
        for (unsigned from = 0; from < 42; ++from)
            for (unsigned to = 0; to < 42; ++to)
            {
                if (from == to)
                    continue;
                LegacyImage image;
                image.SetFormat(static_cast<PixelFormat>(from));
                image.SetSize(3, 2);
                // Only NotImplemented counts as an absent pair; other exceptions fail the test. A
                // source such as Y4 must therefore be refused before its buffer is asked for, as
                // Pixels() would throw a plain Exception.
                try
                {
                    // Source bytes are whatever the heap gave: only the shape is checked here.
                    const core::Ptr<ILegacyImageView> view = image.ConvertTo(static_cast<PixelFormat>(to));
                    EXPECT_EQ(vyr::graphics::RowPitch(static_cast<PixelFormat>(to), 3), view->Pitch());
                    EXPECT_EQ(3u, view->Width());
                    ++converted;
                }
                catch (const core::NotImplemented&)
                {
                }
            }
        // Adding or removing a conversion changes this count, so it has to be updated along with
        // the table.
        EXPECT_EQ(170, converted);

        LegacyImage image;
        image.SetFormat(PixelFormat::R8G8B8A8);
        image.SetSize(1, 1);
        EXPECT_THROW(image.ConvertTo(PixelFormat::R5G6B5), core::NotImplemented);
        EXPECT_THROW(image.ConvertTo(PixelFormat::PAL8), core::NotImplemented);
        image.SetFormat(PixelFormat::Y4);
        EXPECT_THROW(image.ConvertTo(PixelFormat::R8G8B8A8), core::NotImplemented);
    }
}
}
