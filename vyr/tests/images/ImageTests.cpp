/*
 * Pins down how an image that owns its pixels and the views taken from it store, convert, copy and
 * refuse data. Most tests build a small image whose bytes can be worked out by hand, change or
 * copy it, and then check pitch, byte count, palette and single pixels. Rows are packed without
 * padding in the images, while views carry a pitch of their own and either borrow memory or own a
 * copy. Several tests also check that a refused operation throws and leaves the image as it was.
 */
#include "vyr/graphics/Image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace image_tests
{
namespace
{
    using vyr::graphics::Image;
    using vyr::graphics::MemoryImageView;
    using vyr::graphics::PixelFormat;
    using vyr::graphics::Rgba8;

    // An R8G8B8A8 image whose pixel (x, y) is (x, y, x + y, 200).
    Image Gradient(unsigned width, unsigned height)
    {
        // Distinct coordinates give distinct pixels, so a wrong offset shows up as a wrong colour.
        // The casts would wrap from 256 on; the tests stay at 5 or below.
        Image image(PixelFormat::R8G8B8A8, width, height);
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x)
                image.SetPixel(x, y, Rgba8{static_cast<unsigned char>(x), static_cast<unsigned char>(y),
                                           static_cast<unsigned char>(x + y), 200});
        return image;
    }

    TEST(ImageTests, DefaultImage)
    {
        // A default image has no pixels, so even (0, 0) is out of range.
        Image image;
        EXPECT_EQ(PixelFormat::UNKNOWN, image.Format());
        EXPECT_EQ((core::Vector2<unsigned>{0, 0}), image.Size());
        EXPECT_EQ(0u, image.Pitch());
        EXPECT_EQ(0u, image.ByteCount());
        EXPECT_TRUE(image.Palette().IsEmpty());
        EXPECT_THROW(image.GetPixel(0, 0), core::InvalidArgument);
    }

    TEST(ImageTests, PitchAndPaletteFollowTheFormat)
    {
        struct Case
        {
            PixelFormat format;
            uint64_t pitch;
            uint64_t entries;
        };
        // All cases are 10 pixels wide. Palette formats take a whole byte of pitch per pixel, even
        // PAL1, and have two to the power of their bit depth entries. R8G8B8 gives 30, which shows
        // that rows are not rounded up to a multiple of four.
        const Case cases[] = {
            {PixelFormat::PAL1, 10, 2},      {PixelFormat::PAL2, 10, 4},        {PixelFormat::PAL4, 10, 16},
            {PixelFormat::PAL8, 10, 256},    {PixelFormat::R8G8B8, 30, 0},      {PixelFormat::R16G16B16, 60, 0},
            {PixelFormat::R8G8B8A8, 40, 0},  {PixelFormat::R16G16B16A16, 80, 0}, {PixelFormat::R5G6B5, 20, 0},
            {PixelFormat::Y4, 10, 0},        {PixelFormat::UNKNOWN, 0, 0},
        };
        for (const Case& c : cases)
        {
            Image image(c.format, 10, 3);
            EXPECT_EQ(c.pitch, image.Pitch()) << int(c.format);
            EXPECT_EQ(c.pitch * 3, image.ByteCount()) << int(c.format);
            EXPECT_EQ(c.entries, image.Palette().Count()) << int(c.format);
        }
        // Block-compressed formats are refused at construction, even for a size of one full block.
        EXPECT_THROW(Image(PixelFormat::DXT1, 4, 4), core::InvalidArgument);
    }

    TEST(ImageTests, SetFormatKeepsBytesAndPalette)
    {
        Image image(PixelFormat::PAL8, 4, 2);
        for (uint64_t i = 0; i < image.ByteCount(); ++i)
            image.Pixels()[i] = static_cast<uint8_t>(i + 1);
        image.Palette()[5] = 0x1234;
        // Setting the format it already has must not reset the palette.
        image.SetFormat(PixelFormat::PAL8);
        EXPECT_EQ(0x1234u, image.Palette()[5]);

        // The pixel bytes are reinterpreted, not converted: the 8 old bytes stay at the front
        // while the buffer grows to 4 * 4 * 2 = 32. The palette goes, as the new format has none.
        image.SetFormat(PixelFormat::R8G8B8A8);
        EXPECT_EQ(16u, image.Pitch());
        EXPECT_EQ(32u, image.ByteCount());
        EXPECT_TRUE(image.Palette().IsEmpty());
        for (uint64_t i = 0; i < 8; ++i)
            EXPECT_EQ(i + 1, image.Pixels()[i]);

        // A refused format must leave the old format and buffer in place.
        EXPECT_THROW(image.SetFormat(PixelFormat::BC7), core::InvalidArgument);
        EXPECT_EQ(PixelFormat::R8G8B8A8, image.Format());
        EXPECT_EQ(32u, image.ByteCount());
    }

    TEST(ImageTests, ResizeKeepsBytesInPlace)
    {
        Image image = Gradient(4, 4);
        image.Resize(4, 4);
        EXPECT_EQ((Rgba8{3, 3, 6, 200}), image.GetPixel(3, 3));
        // The buffer is cut from 64 to 24 bytes and not cropped row by row, so pixels keep their
        // byte offset but change their coordinates.
        image.Resize(2, 3);
        EXPECT_EQ(8u, image.Pitch());
        EXPECT_EQ(24u, image.ByteCount());
        // Rows shift: row 1 now starts at old pixel (2, 0).
        EXPECT_EQ((Rgba8{2, 0, 2, 200}), image.GetPixel(0, 1));
        EXPECT_EQ(0u, image.Palette().Count());
    }

    TEST(ImageTests, SizesThatOverflowOrExceedTheLimitAreRefusedBeforeAllocating)
    {
        // Eight bytes per pixel times nearly 2^64 pixels does not fit in 64 bits, so the
        // multiplication itself has to be checked.
        EXPECT_THROW(Image(PixelFormat::R16G16B16A16, 0xFFFFFFFFu, 0xFFFFFFFFu), core::OutOfMemory);
        // A row is 262144 bytes, and 16385 rows come to 4 GiB plus one row. Worked out in 32 bits
        // this would wrap to 262144 and look harmless.
        EXPECT_THROW(Image(PixelFormat::R8G8B8A8, 65536, 16385), core::OutOfMemory);
        Image image(PixelFormat::R8G8B8A8, 2, 2);
        // This product is 2^62 bytes, which fits in 64 bits, so it is the size limit that must
        // refuse it. The old size and pixels survive the failure.
        EXPECT_THROW(image.Resize(0x40000000u, 0x40000000u), core::OutOfMemory);
        EXPECT_EQ((core::Vector2<unsigned>{2, 2}), image.Size());
        EXPECT_EQ(16u, image.ByteCount());
        // No rows yet: a huge width alone allocates nothing, and a format
        // change stays allowed until rows are added.
        Image wide(PixelFormat::Y8, 0x80000000u, 0);
        wide.SetFormat(PixelFormat::R16G16B16A16);
        // The pitch is 2^34 here, so it must be held in 64 bits; the cast keeps the expected value
        // from wrapping as well.
        EXPECT_EQ(uint64_t(0x80000000u) * 8, wide.Pitch());
        // One row would already need 16 GiB. The height must still be 0 after the throw.
        EXPECT_THROW(wide.Resize(0x80000000u, 1), core::OutOfMemory);
        EXPECT_EQ(0u, wide.Height());
    }

    TEST(ImageTests, FillRgba)
    {
        Image image(PixelFormat::R8G8B8A8, 3, 2);
        image.Fill(Rgba8{1, 2, 3, 4});
        for (uint64_t i = 0; i < image.ByteCount(); ++i)
            EXPECT_EQ(i % 4 + 1, image.Pixels()[i]);
    }

    TEST(ImageTests, FillOtherFormats)
    {
        Image image(PixelFormat::R5G6B5, 3, 2);
        // R5G6B5 has no alpha, so the 9 is lost and pixels read back opaque. Full red survives the
        // trip through 5 bits.
        image.Fill(Rgba8{255, 0, 0, 9});
        for (unsigned y = 0; y < 2; ++y)
            for (unsigned x = 0; x < 3; ++x)
                EXPECT_EQ((Rgba8{255, 0, 0, 255}), image.GetPixel(x, y));
        Image grey(PixelFormat::Y8, 1, 1);
        // Filling Y8 is refused when there is a pixel to write, but an image without pixels
        // accepts the call.
        EXPECT_THROW(grey.Fill(Rgba8{}), core::NotImplemented);
        Image empty(PixelFormat::Y8, 0, 0);
        EXPECT_NO_THROW(empty.Fill(Rgba8{}));
    }

    TEST(ImageTests, ConstructFromMemoryWithStride)
    {
        // Rows are 12 bytes apart with 8 bytes of pixels each. The 0xEE padding would appear in
        // the pixels if the stride were ignored.
        std::vector<uint8_t> memory(3 * 12, 0xEE);
        for (unsigned y = 0; y < 3; ++y)
            for (unsigned i = 0; i < 8; ++i)
                memory[y * 12 + i] = static_cast<uint8_t>(y * 10 + i);
        Image image(2, 3, memory.data(), 12);
        EXPECT_EQ(PixelFormat::R8G8B8A8, image.Format());
        EXPECT_EQ(8u, image.Pitch());
        // Pixel (1, 2) starts at byte 4 of row 2, so its bytes are 2 * 10 + 4 to 2 * 10 + 7.
        EXPECT_EQ((Rgba8{24, 25, 26, 27}), image.GetPixel(1, 2));
    }

    TEST(ImageTests, ConversionConstructor)
    {
        Image rgb(PixelFormat::R8G8B8, 2, 2);
        rgb.Fill(Rgba8{10, 20, 30, 0});
        // The cast to IImage picks the converting constructor; without it the copy constructor
        // would run and keep R8G8B8.
        const Image rgba(static_cast<const vyr::graphics::IImage&>(rgb));
        EXPECT_EQ(PixelFormat::R8G8B8A8, rgba.Format());
        for (unsigned y = 0; y < 2; ++y)
            for (unsigned x = 0; x < 2; ++x)
                EXPECT_EQ((Rgba8{10, 20, 30, 255}), rgba.GetPixel(x, y));

        // Palette entries are stored widened, so each colour goes through WidenRgba8. Indices are
        // packed from the low bits up: 0x1B is 00 01 10 11, and pixel 0 takes the last pair, 3,
        // giving red 150. The fifth pixel comes from the second byte.
        Image pal(PixelFormat::PAL2, 5, 1);
        for (unsigned i = 0; i < 4; ++i)
            pal.Palette()[i] = vyr::graphics::WidenRgba8(Rgba8{static_cast<unsigned char>(i * 50), 0, 0, 128});
        pal.Pixels()[0] = 0x1B; // indices 3, 2, 1, 0
        pal.Pixels()[1] = 0x02; // index 2
        const Image fromPalette(static_cast<const vyr::graphics::IImage&>(pal));
        const unsigned char reds[] = {150, 100, 50, 0, 100};
        for (unsigned x = 0; x < 5; ++x)
            EXPECT_EQ((Rgba8{reds[x], 0, 0, 128}), fromPalette.GetPixel(x, 0)) << x;

        // An R8G8B8A8 view with a padded pitch copies row by row.
        const Image source = Gradient(3, 2);
        // The view steps 8 bytes per row through memory whose own rows are 12 bytes long. Its row
        // 1 therefore starts at byte 8, which is source pixel (2, 0).
        const MemoryImageView view(const_cast<uint8_t*>(source.Pixels()), 8, 2, 2, PixelFormat::R8G8B8A8);
        const Image copy(static_cast<const vyr::graphics::IImage&>(view));
        EXPECT_EQ(8u, copy.Pitch());
        EXPECT_EQ(source.GetPixel(2, 0), copy.GetPixel(0, 1));
    }

    TEST(ImageTests, CopyAndMove)
    {
        Image source(PixelFormat::PAL4, 3, 2);
        source.Pixels()[0] = 7;
        source.Palette()[15] = 99;
        Image copy(source);
        EXPECT_EQ(PixelFormat::PAL4, copy.Format());
        EXPECT_NE(source.Pixels(), copy.Pixels());
        EXPECT_EQ(7, copy.Pixels()[0]);
        EXPECT_EQ(99u, copy.Palette()[15]);

        // The target starts larger and in another format, so the assignment has to replace pitch,
        // size and palette together.
        Image target = Gradient(5, 5);
        target = source;
        EXPECT_EQ(PixelFormat::PAL4, target.Format());
        EXPECT_EQ(3u, target.Pitch());
        EXPECT_EQ(6u, target.ByteCount());
        EXPECT_EQ(16u, target.Palette().Count());
        EXPECT_EQ(99u, target.Palette()[15]);

        // Copying or moving an image onto itself must keep its contents; releasing the old buffer
        // before taking the new one would lose them.
        Image& self = target;
        target = self;
        EXPECT_EQ(6u, target.ByteCount());
        target = static_cast<Image&&>(self);
        EXPECT_EQ(6u, target.ByteCount());
        EXPECT_EQ(7, target.Pixels()[0]);

        // A moved-from image keeps its format but gives up size, pixels and palette, so it can be
        // PAL4 with no palette entries.
        Image moved(static_cast<Image&&>(source));
        EXPECT_EQ(PixelFormat::PAL4, source.Format());
        EXPECT_EQ((core::Vector2<unsigned>{0, 0}), source.Size());
        EXPECT_EQ(0u, source.Pitch());
        EXPECT_EQ(0u, source.ByteCount());
        EXPECT_TRUE(source.Palette().IsEmpty());
        EXPECT_EQ(7, moved.Pixels()[0]);

        Image assigned;
        assigned = static_cast<Image&&>(moved);
        EXPECT_EQ(PixelFormat::PAL4, moved.Format());
        EXPECT_EQ(0u, moved.ByteCount());
        EXPECT_EQ(99u, assigned.Palette()[15]);
    }

    TEST(ImageTests, ViewAndReadRows)
    {
        const Image image = Gradient(3, 2);
        // The view borrows the image's memory and its storage stays empty, so the image must
        // outlive it.
        const MemoryImageView view = image.View();
        EXPECT_EQ(image.Pixels(), view.pixels);
        EXPECT_TRUE(view.storage.IsEmpty());
        EXPECT_EQ((Rgba8{2, 1, 3, 200}), view.GetPixel(2, 1));

        // Target rows lie 16 bytes apart but hold 12 bytes of pixels. The 0xAB at byte 12 shows
        // that the gap between rows is left untouched.
        uint8_t rows[2 * 16];
        std::memset(rows, 0xAB, sizeof rows);
        view.ReadRows(rows, 16);
        EXPECT_EQ(0, std::memcmp(rows + 16, image.Row(1), 12));
        EXPECT_EQ(0xAB, rows[12]);

        // A view without a palette cannot read palette pixels.
        Image pal(PixelFormat::PAL8, 1, 1);
        EXPECT_THROW(pal.View().GetPixel(0, 0), core::NotImplemented);
    }

    TEST(ImageTests, CopyRect)
    {
        const Image image = Gradient(4, 3);
        // Unlike View, CopyRect returns a view that owns its pixels: pixels points into its own
        // storage.
        const MemoryImageView whole = image.CopyRect(0, 0, 4, 3);
        EXPECT_EQ(16u, whole.pitch);
        EXPECT_EQ(48u, whole.storage.Count());
        EXPECT_EQ(whole.storage.Data(), whole.pixels);
        EXPECT_EQ(0, std::memcmp(whole.pixels, image.Pixels(), 48));

        const MemoryImageView part = image.CopyRect(1, 1, 2, 2);
        // The copy is packed to its own width, 2 * 4 bytes, and does not keep the image's pitch of
        // 16.
        EXPECT_EQ(8u, part.pitch);
        EXPECT_EQ((Rgba8{1, 1, 2, 200}), part.GetPixel(0, 0));
        EXPECT_EQ((Rgba8{2, 2, 4, 200}), part.GetPixel(1, 1));

        // A rectangle of a rectangle.
        const MemoryImageView inner = part.CopyRect(1, 0, 1, 2);
        // Offsets add up: (0, 1) here is (1, 1) in part and (2, 2) in the image.
        EXPECT_EQ((Rgba8{2, 2, 4, 200}), inner.GetPixel(0, 1));

        EXPECT_THROW(image.CopyRect(0, 0, 5, 3), core::InvalidArgument);
        EXPECT_THROW(image.CopyRect(1, 0, 4, 1), core::InvalidArgument);
        // Sums that would wrap in 32 bits stay outside.
        EXPECT_THROW(image.CopyRect(0xFFFFFFFFu, 0, 2, 1), core::InvalidArgument);
        // In 32 bits 2 + 0xFFFFFFFF is 1, which would pass a check against the height of 3.
        EXPECT_THROW(image.CopyRect(0, 2, 1, 0xFFFFFFFFu), core::InvalidArgument);

        // An empty rectangle is valid and yields a view without storage.
        const MemoryImageView empty = image.CopyRect(0, 0, 0, 0);
        EXPECT_EQ(0u, empty.Width());
        EXPECT_TRUE(empty.storage.IsEmpty());
    }

    TEST(ImageTests, ViewCopiesOwnTheirPixels)
    {
        const Image image = Gradient(4, 4);
        MemoryImageView copy;
        {
            MemoryImageView rect = image.CopyRect(1, 1, 2, 2);
            MemoryImageView again(rect);
            EXPECT_NE(rect.pixels, again.pixels);
            EXPECT_EQ(again.storage.Data(), again.pixels);
            // The source rect is destroyed at the end of this block, so the read that follows
            // depends on copy having pixels of its own.
            copy = rect.View();
        }
        EXPECT_EQ((Rgba8{2, 2, 4, 200}), copy.GetPixel(1, 1));

        // A copy of a foreign view points at the same memory.
        const MemoryImageView foreign = image.View();
        const MemoryImageView foreignCopy(foreign);
        EXPECT_EQ(foreign.pixels, foreignCopy.pixels);

        // A moved-from view is reset completely, format included, whereas a moved-from Image keeps
        // its format.
        MemoryImageView moved(static_cast<MemoryImageView&&>(copy));
        EXPECT_EQ(nullptr, copy.pixels);
        EXPECT_EQ(0u, copy.Width());
        EXPECT_EQ(PixelFormat::UNKNOWN, copy.Format());
        EXPECT_EQ((Rgba8{2, 2, 4, 200}), moved.GetPixel(1, 1));
    }

    TEST(ImageTests, SetPixelRoundTrips)
    {
        Image image(PixelFormat::B8G8R8A8, 2, 1);
        image.SetPixel(1, 0, Rgba8{0x12, 0x34, 0x56, 0x78});
        // Pixel 1 starts at byte 4 and this format stores blue first, so the 0x56 lands there.
        EXPECT_EQ(0x56, image.Pixels()[4]);
        EXPECT_EQ((Rgba8{0x12, 0x34, 0x56, 0x78}), image.GetPixel(1, 0));
        Image pal(PixelFormat::PAL8, 1, 1);
        EXPECT_THROW(pal.SetPixel(0, 0, Rgba8{}), core::NotImplemented);
    }
}
}
