/*
 * Pins the properties that hang on a pixel format's numeric code: its name, its bits per pixel and
 * the byte pitch of a row. Code turns plain numbers into formats, so the loops can walk all named
 * codes and step past the last one. Unsupported codes are checked too, and the kind of refusal
 * differs: BitsPerPixel throws InvalidArgument, RowPitch a plain Exception without a message, and
 * the name lookup returns a fixed text.
 */
#include "vyr/graphics/PixelFormat.h"

#include "core/Format.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

namespace pixel_format_tests
{
namespace
{
    using vyr::graphics::PixelFormat;
    using core::test::Std;

    // Lets a test pass values that have no enumerator, such as 40 or 255.
    PixelFormat Code(unsigned code) { return static_cast<PixelFormat>(code); }

    TEST(PixelFormatTests, NamesOfEveryCode)
    {
        // The position in the array is the code, so this order also fixes the enumerators' values.
        const char* expected[] = {
            "UNKNOWN", "R8G8B8",   "R8G8B8A8", "PAL1",     "PAL2",   "PAL4",    "PAL8",     "R16G16B16",
            "R16G16B16A16", "Y1",  "Y2",       "Y4",       "Y8",     "Y8A8",    "Y16",      "Y16A16",
            "B8G8R8",  "B8G8R8A8", "R5G5B5",   "B5G5R5",   "R5G6B5", "B5G6R5",  "R5G5B5A1", "R4G4B4A4",
            "DXT1",    "DXT1A",    "DXT2",     "DXT3",     "DXT4",   "DXT5",    "ATI1",     "ATI2",
            "BC6H",    "BC7",      "PVRTC2",   "PVRTC2A",  "PVRTC4", "PVRTC4a", "PVRTC2_2", "PVRTC2_4",
        };
        for (unsigned code = 0; code < 40; ++code)
            EXPECT_EQ(expected[code], Std(vyr::graphics::PixelFormatName(Code(code)))) << code;
        EXPECT_EQ("<unknown>", Std(vyr::graphics::PixelFormatName(Code(40))));
        EXPECT_EQ("<unknown>", Std(vyr::graphics::PixelFormatName(Code(255))));
    }

    TEST(PixelFormatTests, FormatterPrintsTheName)
    {
        const core::String text = core::FormatToString("PNG: Can't set pixel format to {0}", PixelFormat::PAL4);
        EXPECT_EQ("PNG: Can't set pixel format to PAL4", Std(text.View()));
    }

    TEST(PixelFormatTests, BitsPerPixel)
    {
        // Indexed by code. Code 0 reports 0 bits without throwing, while the zeros at 22 to 33 are
        // not compared because those codes must throw.
        const unsigned bits[] = {0,  24, 32, 1,  2,  4,  8,  48, 64, 1,  2,  4,  8,  16, 16, 32, 24,
                                 32, 16, 16, 16, 16, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
                                 2,  2,  4,  4,  2,  4};
        for (unsigned code = 0; code < 40; ++code)
        {
            // These codes run from R5G5B5A1 to BC7. The PVRTC formats after them do report bits,
            // although RowPitch refuses 34 and 39.
            if (code >= 22 && code <= 33)
                EXPECT_THROW(vyr::graphics::BitsPerPixel(Code(code)), core::InvalidArgument) << code;
            else
                EXPECT_EQ(bits[code], vyr::graphics::BitsPerPixel(Code(code))) << code;
        }
        EXPECT_THROW(vyr::graphics::BitsPerPixel(Code(40)), core::InvalidArgument);
    }

    TEST(PixelFormatTests, RowPitches)
    {
        struct Case
        {
            PixelFormat format;
            uint32_t width;
            uint64_t pitch;
        };
        // Formats of 16, 24 or 48 bits round the row up to a multiple of 4: 3 pixels of R16G16B16
        // are 18 bytes and become 20. One-byte formats are not rounded (7 stays 7), and packed
        // indices round up to whole bytes: 10 one-bit pixels take 2.
        const Case cases[] = {
            {PixelFormat::R8G8B8, 5, 16},    {PixelFormat::R8G8B8, 4, 12},      {PixelFormat::B8G8R8, 1, 4},
            {PixelFormat::R8G8B8A8, 5, 20},  {PixelFormat::B8G8R8A8, 3, 12},    {PixelFormat::PAL1, 10, 2},
            {PixelFormat::PAL1, 8, 1},       {PixelFormat::PAL2, 5, 2},         {PixelFormat::PAL4, 3, 2},
            {PixelFormat::PAL8, 7, 7},       {PixelFormat::R16G16B16, 3, 20},   {PixelFormat::R16G16B16A16, 3, 24},
            {PixelFormat::Y8, 3, 3},         {PixelFormat::Y8A8, 3, 8},         {PixelFormat::Y16, 3, 8},
            {PixelFormat::Y16A16, 3, 12},    {PixelFormat::R5G5B5, 3, 8},       {PixelFormat::B5G6R5, 2, 4},
            {PixelFormat::R8G8B8, 0, 0},
        };
        for (const Case& c : cases)
            EXPECT_EQ(c.pitch, vyr::graphics::RowPitch(c.format, c.width)) << Std(vyr::graphics::PixelFormatName(c.format));
    }

    TEST(PixelFormatTests, RowPitchRefusesFormatsWithoutRows)
    {
        for (unsigned code : {0u, 9u, 10u, 11u, 22u, 30u, 34u, 39u, 40u, 200u})
        {
            // The exception is caught by hand because its kind and missing message are checked
            // too: a derived type would also be caught here but would report another kind.
            try
            {
                vyr::graphics::RowPitch(Code(code), 4);
                ADD_FAILURE() << code;
            }
            catch (const core::Exception& e)
            {
                EXPECT_STREQ("Exception", e.Kind()) << code;
                EXPECT_FALSE(e.HasMessage());
            }
        }
    }

    // A width near 2^32 must not wrap the pitch into a small number.
    TEST(PixelFormatTests, RowPitchOfHugeWidthsDoesNotWrap)
    {
        EXPECT_EQ(uint64_t(0xFFFFFFFFu) * 8, vyr::graphics::RowPitch(PixelFormat::R16G16B16A16, 0xFFFFFFFFu));
        // The width times 3, plus 3, is exactly 3 * 2^32, which would be 0 in 32 bits.
        EXPECT_EQ((uint64_t(0xFFFFFFFFu) * 3 + 3) & ~uint64_t(3), vyr::graphics::RowPitch(PixelFormat::R8G8B8, 0xFFFFFFFFu));
    }

    TEST(PixelFormatTests, UnsupportedOperationIsAPlainKind)
    {
        const vyr::graphics::UnsupportedOperation e;
        EXPECT_STREQ("UnsupportedOperation", e.Kind());
        EXPECT_FALSE(e.HasMessage());
    }
}
}
