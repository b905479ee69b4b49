// The PNG reader over the fixtures of tools/make-png-fixtures: every colour
// type, bit depth and interlacing, transparency and gamma, and the broken
// files it refuses, each with the reason it logs.
#include "PngTestSupport.h"

#include "core/Exception.h"
#include "core/tests/TestSupport.h"
#include "vyr/graphics/png/Exception.h"

#include <gtest/gtest.h>

namespace png_reader_tests
{
namespace
{
    using namespace png_test;
    using vyr::graphics::LegacyImage;
    using vyr::graphics::PixelFormat;
    using vyr::graphics::Rgba8;
    using vyr::graphics::png::Decoder;

    // A fixture's base name with the colour type and bit depth it was written in, and the pixel
    // format the reader must choose for that pair.
    struct Picture
    {
        const char* file;
        uint32_t colourType;
        uint32_t depth;
        PixelFormat format;
    };

    // Samples per pixel by PNG colour type: 3 for truecolour, 2 for grey with alpha, 4 for
    // truecolour with alpha. Plain grey and indexed pictures have one, the grey level or the
    // palette index.
    uint32_t Channels(uint32_t colourType) { return colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1; }

    // Every sample of a 13 x 11 fixture against the formula.
    void ExpectPixels(const LegacyImage& image, uint32_t colourType, uint32_t depth)
    {
        const uint32_t channels = Channels(colourType);
        int wrong = 0;
        for (uint32_t y = 0; y < image.height; ++y)
            for (uint32_t x = 0; x < image.width; ++x)
                for (uint32_t c = 0; c < channels; ++c)
                {
                    const uint32_t got = ImageSample(image, channels, depth, x, y, c);
                    const uint32_t expected = Sample(x, y, c, depth);
                    // The counter rises on every mismatch but only the first five are reported, so
                    // a picture that is wrong throughout does not flood the output with hundreds
                    // of samples.
                    if (got != expected && ++wrong <= 5)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") sample " << c << ": " << got << " instead of "
                                      << expected;
                }
    }

    // Grey pictures below 8 bits share the PAL formats with indexed ones, their levels being
    // expressed through a palette; from 8 bits on they have formats of their own.
    const Picture g_pictures[] = {
        {"g1", 0, 1, PixelFormat::PAL1},    {"g2", 0, 2, PixelFormat::PAL2},
        {"g4", 0, 4, PixelFormat::PAL4},    {"g8", 0, 8, PixelFormat::Y8},
        {"g16", 0, 16, PixelFormat::Y16},   {"rgb8", 2, 8, PixelFormat::R8G8B8},
        {"rgb16", 2, 16, PixelFormat::R16G16B16}, {"pal1", 3, 1, PixelFormat::PAL1},
        {"pal2", 3, 2, PixelFormat::PAL2},  {"pal4", 3, 4, PixelFormat::PAL4},
        {"pal8", 3, 8, PixelFormat::PAL8},  {"ga8", 4, 8, PixelFormat::Y8A8},
        {"ga16", 4, 16, PixelFormat::Y16A16}, {"rgba8", 6, 8, PixelFormat::R8G8B8A8},
        {"rgba16", 6, 16, PixelFormat::R16G16B16A16},
    };

    TEST(PngReaderTests, EveryColourTypeAndDepthPlainAndInterlaced)
    {
        for (const Picture& picture : g_pictures)
            for (const char* suffix : {"", "i"})
            {
                // The suffix "i" selects the interlaced twin, as in g1.png and g1i.png. Both must
                // give the same pixels, so they go through the same checks.
                const std::string name = std::string(picture.file) + suffix + ".png";
                SCOPED_TRACE(name);
                const Bytes file = ReadFixture(name);
                ASSERT_FALSE(file.empty());
                LegacyImage image;
                const Decoded decoded = Decode(file, image);
                EXPECT_EQ(decoded.format, picture.format);
                EXPECT_EQ(image.format, picture.format);
                ASSERT_EQ(image.width, 13u);
                ASSERT_EQ(image.height, 11u);
                EXPECT_EQ(decoded.gamma, 45455u);
                EXPECT_FALSE(decoded.linear);
                ExpectPixels(image, picture.colourType, picture.depth);

                // The number of values a sample can take: 4 for 2 bits, 256 for 8. Pictures of 16
                // bits have no palette, so they get 0.
                const uint32_t entries = picture.depth < 16 ? 1u << picture.depth : 0;
                if (picture.colourType == 3)
                {
                    // The palette has an entry for every index the depth can express, so no pixel
                    // value can point past its end.
                    ASSERT_EQ(image.palette.Count(), entries);
                    for (uint32_t i = 0; i < entries; ++i)
                        EXPECT_EQ(image.palette[i], PaletteEntry(i)) << "entry " << i;
                }
                else if (picture.colourType == 0 && picture.depth < 8)
                {
                    // A grey ramp: 255, 85 or 17 per step.
                    ASSERT_EQ(image.palette.Count(), entries);
                    for (uint32_t i = 0; i < entries; ++i)
                    {
                        // The step is chosen so that the last entry is exactly white: with 4 bits,
                        // entry 15 becomes 15 * 17 = 255.
                        const uint8_t level = static_cast<uint8_t>(i * (255 / (entries - 1)));
                        EXPECT_EQ(image.palette[i], (Rgba8{level, level, level, 255})) << "entry " << i;
                    }
                }
                else
                    EXPECT_EQ(image.palette.Count(), 0u);
            }
    }

    TEST(PngReaderTests, RowsUseThePaddedPitchOfTheFormat)
    {
        LegacyImage image;
        Decode(ReadFixture("rgb8.png"), image);
        EXPECT_EQ(image.pitch, 40u); // 39 pixel bytes padded to a multiple of 4
        // RowBytes is the packed size of a row as the file has it, while RowPitch rounds up to a
        // multiple of 4: five pixels of 3 bytes give 15 and 16.
        EXPECT_EQ(Decoder::RowBytes(PixelFormat::R8G8B8, 5), 15u);
        EXPECT_EQ(vyr::graphics::RowPitch(PixelFormat::R8G8B8, 5), 16u);
        // Rows of packed pixels round up to whole bytes: 9 pixels of 1 bit, 5 of 2 bits (10 bits)
        // and 3 of 4 bits (12 bits) each need 2 bytes.
        EXPECT_EQ(Decoder::RowBytes(PixelFormat::PAL1, 9), 2u);
        EXPECT_EQ(Decoder::RowBytes(PixelFormat::PAL2, 5), 2u);
        EXPECT_EQ(Decoder::RowBytes(PixelFormat::PAL4, 3), 2u);
        EXPECT_EQ(Decoder::RowBytes(PixelFormat::Y16A16, 3), 12u);
        EXPECT_EQ(Decoder::RowBytes(PixelFormat::R16G16B16A16, 3), 24u);
        // No PNG picture decodes to this format, and asking for its row size raises an exception
        // instead of returning a number.
        EXPECT_THROW(Decoder::RowBytes(PixelFormat::B8G8R8A8, 3), vyr::graphics::png::Exception);
    }

    TEST(PngReaderTests, ThePixelsMoveIntoTheImageOnce)
    {
        const Bytes file = ReadFixture("rgb16.png");
        core::MemoryStream stream(file.data(), file.size());
        Decoder decoder(stream);
        LegacyImage image;
        // The image gets another size, another format and a buffer of its own first, so ToImage
        // has to replace all three and not merely fill an empty record.
        image.SetSize(2, 2);
        image.SetFormat(PixelFormat::R8G8B8A8);
        image.Pixels();
        decoder.ToImage(image);
        EXPECT_EQ(image.format, PixelFormat::R16G16B16);
        EXPECT_EQ(image.pitch, 80u); // 78 pixel bytes padded to a multiple of 4
        EXPECT_FALSE(image.stale);
        ExpectPixels(image, 2, 16);
        // Still a record like any other: a new size drops and reallocates it.
        image.SetSize(3, 1);
        EXPECT_NE(image.Pixels(), nullptr);
        LegacyImage second;
        // The first call handed the decoder's pixels over, so there is nothing left for a second
        // image. This is a misuse by the caller, hence LogicError and not one of the reader's
        // exceptions.
        EXPECT_THROW(decoder.ToImage(second), core::LogicError);
    }

    // A pass without pixels has no data in the file, not even filter bytes, so the reader must
    // skip it or lose its place. In a 3 x 3 picture the second and third passes are empty, since
    // they start at column 4 and row 4; in a 1 x 1 picture only the first pass has a pixel.
    TEST(PngReaderTests, Adam7WithEmptyPassesEqualsThePlainPicture)
    {
        LegacyImage plain, one, three;
        Decode(ReadFixture("rgb8-3x3.png"), plain);
        Decode(ReadFixture("rgb8i-3x3.png"), three);
        Decode(ReadFixture("rgb8i-1x1.png"), one);
        ASSERT_EQ(three.width, 3u);
        // Compares 9 bytes per row, three pixels of 3 bytes, and leaves out the padding up to the
        // pitch, which carries no picture.
        for (uint32_t y = 0; y < 3; ++y)
            EXPECT_EQ(std::memcmp(plain.buffer + plain.pitch * y, three.buffer + three.pitch * y, 9), 0) << "row " << y;
        ASSERT_EQ(one.width, 1u);
        ASSERT_EQ(one.height, 1u);
        for (uint32_t c = 0; c < 3; ++c)
            EXPECT_EQ(one.buffer[c], Sample(0, 0, c, 8));
    }

    // The fixtures take the colour of pixel (1, 0) as their key. A pixel is expected to be
    // transparent only if all its channels equal that colour, and the colour samples themselves
    // must survive in transparent pixels too.
    TEST(PngReaderTests, ColourKeysOf8And16BitPicturesBecomeAlpha)
    {
        struct Case
        {
            const char* file;
            uint32_t channels;
            uint32_t depth;
            PixelFormat format;
        } cases[] = {
            {"g8-trns.png", 1, 8, PixelFormat::Y8A8},
            {"g16-trns.png", 1, 16, PixelFormat::Y16A16},
            {"rgb8-trns.png", 3, 8, PixelFormat::R8G8B8A8},
            {"rgb16-trns.png", 3, 16, PixelFormat::R16G16B16A16},
            {"rgb8i-trns.png", 3, 8, PixelFormat::R8G8B8A8},
        };
        for (const Case& test : cases)
        {
            SCOPED_TRACE(test.file);
            LegacyImage image;
            EXPECT_EQ(Decode(ReadFixture(test.file), image).format, test.format);
            // Full opacity at the picture's depth: 255 for 8 bits, 65535 for 16.
            const uint32_t maximum = (1u << test.depth) - 1;
            int transparent = 0;
            for (uint32_t y = 0; y < image.height; ++y)
                for (uint32_t x = 0; x < image.width; ++x)
                {
                    bool match = true;
                    for (uint32_t c = 0; c < test.channels; ++c)
                    {
                        EXPECT_EQ(ImageSample(image, test.channels + 1, test.depth, x, y, c), Sample(x, y, c, test.depth));
                        match = match && Sample(x, y, c, test.depth) == Sample(1, 0, c, test.depth);
                    }
                    // Alpha follows the colour channels, so its index equals their number: 1 for
                    // grey, 3 for truecolour.
                    const uint32_t alpha = ImageSample(image, test.channels + 1, test.depth, x, y, test.channels);
                    EXPECT_EQ(alpha, match ? 0u : maximum) << "pixel " << x << ", " << y;
                    transparent += match;
                }
            // Pixel (1, 0) matches itself, so a count of zero would mean that no pixels were
            // visited at all.
            EXPECT_GE(transparent, 1);
        }
    }

    TEST(PngReaderTests, SixteenBitKeyComparesWholeValuesInFileOrder)
    {
        LegacyImage image;
        // The second pixel is the key with its two bytes swapped. Comparing a value in one byte
        // order with a key in the other would make the wrong pixel transparent.
        EXPECT_EQ(Decode(ReadFixture("g16-trns-1234.png"), image).format, PixelFormat::Y16A16);
        // Little-endian in the image: 0x1234 transparent, 0x3412 opaque.
        const uint8_t expected[8] = {0x34, 0x12, 0x00, 0x00, 0x12, 0x34, 0xFF, 0xFF};
        EXPECT_EQ(std::memcmp(image.buffer, expected, 8), 0);
    }

    TEST(PngReaderTests, PackedGreyKeysAndIndexedAlphaLiveInThePalette)
    {
        // The key here is grey level 2, so palette entry 2 loses its alpha but keeps its colour, 2
        // * 85 = 170. The pixels stay packed indices and no alpha channel is added.
        LegacyImage keyed;
        EXPECT_EQ(Decode(ReadFixture("g2-trns2.png"), keyed).format, PixelFormat::PAL2);
        ASSERT_EQ(keyed.palette.Count(), 4u);
        EXPECT_EQ(keyed.palette[0], (Rgba8{0, 0, 0, 255}));
        EXPECT_EQ(keyed.palette[1], (Rgba8{85, 85, 85, 255}));
        EXPECT_EQ(keyed.palette[2], (Rgba8{170, 170, 170, 0}));
        EXPECT_EQ(keyed.palette[3], (Rgba8{255, 255, 255, 255}));

        // The key in this file equals none of the four levels a 2-bit sample can have, so every
        // entry stays opaque.
        LegacyImage unmatched;
        Decode(ReadFixture("g2-trns7.png"), unmatched);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(unmatched.palette[i].alpha, 255) << "entry " << i;

        // Three PLTE entries, two alphas.
        LegacyImage indexed;
        EXPECT_EQ(Decode(ReadFixture("pal4-trns.png"), indexed).format, PixelFormat::PAL4);
        // The palette is filled up to the 16 entries of a 4-bit index although the file defines
        // three.
        ASSERT_EQ(indexed.palette.Count(), 16u);
        // The file supplies the first two alphas; the third entry has none and defaults to opaque.
        const uint8_t alphas[3] = {0x00, 0x80, 0xFF};
        for (uint32_t i = 0; i < 3; ++i)
        {
            Rgba8 expected = PaletteEntry(i);
            expected.alpha = alphas[i];
            EXPECT_EQ(indexed.palette[i], expected) << "entry " << i;
        }
        // Indices are the sample formula modulo 3, which keeps every pixel within the three
        // defined entries.
        for (uint32_t y = 0; y < indexed.height; ++y)
            for (uint32_t x = 0; x < indexed.width; ++x)
                EXPECT_EQ(ImageSample(indexed, 1, 4, x, y, 0), Sample(x, y, 0, 4) % 3);

        // Transparency that follows the end chunk is still applied: the first two entries take
        // their alphas from it and the third stays opaque.
        LegacyImage late;
        Decode(ReadFixture("pal8-trns-after-iend.png"), late);
        EXPECT_EQ(late.palette[0].alpha, 0x10);
        EXPECT_EQ(late.palette[1].alpha, 0x20);
        EXPECT_EQ(late.palette[2].alpha, 255);
    }

    TEST(PngReaderTests, GammaAndLinear)
    {
        LegacyImage image;
        const Decoded linear = Decode(ReadFixture("gamma-linear.png"), image);
        // A gAMA chunk stores the gamma times 100000, so this value is exactly 1.0, which the
        // reader reports as linear.
        EXPECT_EQ(linear.gamma, 100000u);
        EXPECT_TRUE(linear.linear);
        // One less than the 45455 of the other fixtures: the stored number must come through
        // exact, not rounded to a familiar one.
        const Decoded almost = Decode(ReadFixture("gamma-45454.png"), image);
        EXPECT_EQ(almost.gamma, 45454u);
        EXPECT_FALSE(almost.linear);
    }

    TEST(PngReaderTests, LenientAboutWhatItDoesNotNeed)
    {
        // Unknown chunks, a truecolour picture's suggested palette, the zlib
        // header and trailer split over chunks, 1-byte IDAT chunks and a wrong
        // Adler-32: all decode to the same pixels.
        const struct
        {
            const char* file;
            uint32_t colourType;
        } cases[] = {{"unknown-chunks.png", 2}, {"rgb8-plte.png", 2},  {"zlib-split.png", 6},
                     {"idat-1-byte.png", 6},    {"trailer-split.png", 6}, {"bad-adler.png", 6}};
        for (const auto& test : cases)
        {
            SCOPED_TRACE(test.file);
            LegacyImage image;
            const Bytes file = ReadFixture(test.file);
            ASSERT_FALSE(file.empty());
            Decode(file, image);
            // A palette that merely accompanies a truecolour picture is not passed on to the
            // image.
            EXPECT_EQ(image.palette.Count(), 0u);
            ExpectPixels(image, test.colourType, 8);
        }
    }

    TEST(PngReaderTests, FilterAndBitOrderDetails)
    {
        // Paeth with pa > pb = pc predicts b: rows 10 20 30 / 5 100 50.
        LegacyImage paeth;
        // At the second byte of row two, a = 5, b = 20 and c = 10, so p = 15 and the distances are
        // 10, 5 and 5. The tie must go to b: 20 plus the stored 80 gives 100, whereas c would give
        // 90.
        Decode(ReadFixture("paeth-tie.png"), paeth);
        const uint8_t rows[2][3] = {{10, 20, 30}, {5, 100, 50}};
        EXPECT_EQ(std::memcmp(paeth.buffer, rows[0], 3), 0);
        EXPECT_EQ(std::memcmp(paeth.buffer + paeth.pitch, rows[1], 3), 0);

        // A 1-bit row starting with 0x80: the leftmost pixel is bit 0.
        LegacyImage bits;
        EXPECT_EQ(Decode(ReadFixture("g1-0x80.png"), bits).format, PixelFormat::PAL1);
        // PNG puts the leftmost pixel in the highest bit and the image format wants it in the
        // lowest, so the bits of each byte are reversed: 0x80 becomes 0x01.
        EXPECT_EQ(bits.buffer[0], 0x01);
        EXPECT_EQ(bits.buffer[1], 0x00);
    }

    TEST(PngReaderTests, StreamsWithoutALengthAreReadUntilTheyEnd)
    {
        for (const char* name : {"rgba8i.png", "unknown-chunks.png", "pal8-trns-after-iend.png"})
        {
            SCOPED_TRACE(name);
            const Bytes file = ReadFixture(name);
            LengthlessStream stream(file);
            // The constructor does all the reading: the stream is at its end below although
            // ToImage was never called. With no length to go by, the reader finds the end only by
            // reading on after the IEND chunk.
            Decoder decoder(stream);
            EXPECT_EQ(decoder.Width(), 13u);
            EXPECT_TRUE(stream.AtEnd());
        }
        core::test::CaptureSink log;
        core::test::ScopedSink scoped(log);
        const Bytes cut = ReadFixture("bad-length-cut.png");
        LengthlessStream stream(cut);
        // The braces matter: Decoder(stream) as a statement would declare a new variable called
        // stream instead of decoding this one.
        EXPECT_THROW(Decoder{stream}, vyr::graphics::png::BadFormat);
        // Without a known length the cut is noticed only while the next length field is read, so
        // the reason names that field. The table below expects the shorter "premature end of
        // stream" for the same file in a stream that knows its length.
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"1 premature end of stream while reading chunk length"});
    }

    // One damaged fixture, named without its "bad-" prefix and ".png", with the exception kind it
    // must raise and the single line it must log.
    struct Broken
    {
        const char* file;
        const char* kind;
        const char* logged; // nullptr: nothing logged
    };

    // Some rows pin down limits or the order of checks. A width of zero is reported even though
    // the CRC is wrong too, so sizes are checked first. A palette of 769 bytes is not a multiple
    // of 3; one of 771 is, but makes 257 entries, one too many. Nine bytes are 3 entries, more
    // than the 2 that a 1-bit index can reach.
    const Broken g_broken[] = {
        {"bad-signature", "BadHeader", "Bad PNG header"},
        {"short-5", "BadHeader", "premature end of stream while reading header"},
        {"header-cut", "BadHeader", "premature end of stream while reading header"},
        {"ihdr-bad-size", "BadHeader", "Bad IHDR chunk size"},
        {"ihdr-bad-type", "BadHeader", "Bad IHDR chunk signature"},
        {"zero-width-bad-crc", "BadHeader", "zero sized image"},
        {"ihdr-bad-crc", "BadHeader", "Bad CRC in IHDR chunk"},
        {"depth-3", "BadHeader", "Bad bit depth (3)"},
        {"colour-type-5", "BadHeader", "Bad colour type (5)"},
        {"rgb-depth-4", "BadHeader", "truecolour or greyscale w/ alpha must be 8- or 16-bit"},
        {"pal16", "BadHeader", "indexed colour must not be 16-bit"},
        {"compression-1", "BadHeader", "invalid compression type (1)"},
        {"filter-method-1", "BadHeader", "invalid filtering method (1)"},
        {"interlace-2", "BadHeader", "invalid interlacing method (2)"},
        {"chunk-length-2g", "BadFormat", nullptr},
        {"text-bad-crc", "BadCRC", "invalid chunk CRC"},
        {"critical-bad-crc", "BadCRC", "invalid chunk CRC"},
        {"two-gama", "BadFormat", "gAMA chunk in wrong place"},
        {"gama-after-plte", "BadFormat", "gAMA chunk in wrong place"},
        {"gama-length-5", "BadFormat", "Invalid gAMA chunk length (5)"},
        {"indexed-gama-idat", "BadFormat", "Indexed image must have a PLTE chunk before first IDAT chunk"},
        {"indexed-no-plte", "BadFormat", "Indexed image must have a PLTE chunk before first IDAT chunk"},
        {"grey-plte", "BadFormat", "PLTE chunk may not appear in a greyscale image"},
        {"plte-769", "BadFormat", "Invalid PLTE chunk length"},
        {"plte-771", "BadFormat", "Too many palette entries"},
        {"plte-9-in-1bit", "BadFormat", "Too many palette entries"},
        {"two-plte", "BadFormat", "PLTE chunk in wrong place"},
        {"plte-after-trns", "BadFormat", "PLTE chunk must appear before tRNS"},
        {"trns-too-long", "BadFormat", "Invalid tRNS chunk length (expected less or equal to 3, actual 4)"},
        {"two-trns", "BadFormat", "Only one tRNS chunk is allowed"},
        {"trns-rgba", "BadFormat", "tRNS chunk only allowed in greyscale, truecolour or indexed images"},
        {"idat-text-idat", "BadFormat", "IDAT chunk in wrong place"},
        {"empty-idat-after-end", "BadFormat", "IDAT chunk in wrong place"},
        {"window-64k", "BadFormat", "Sliding window larger than 32K is not allowed"},
        {"zlib-method-9", "BadFormat", "Bad zlib compression method field"},
        {"zlib-fdict", "BadFormat", "FDICT not allowed"},
        {"zlib-fcheck", "BadFormat", "Bad zlib FCHECK"},
        {"inflate-too-long", "BadFormat", "inflate stream is too long"},
        {"inflate-too-short", "BadFormat", "inflate stream ended too early; only got 440 bytes, expected 480"},
        {"inflate-extra-data", "BadFormat", "inflate stream ended too early; still have too much data in IDAT chunks"},
        {"cut-in-idat", "BadFormat", "premature end of stream"},
        {"length-cut", "BadFormat", "premature end of stream"},
        {"no-iend", "BadFormat", "file must end with an IEND chunk"},
        {"chunk-after-iend", "BadFormat", "No chunks may appear after IEND"},
        {"idat-after-iend", "BadFormat", "IDAT chunk in wrong place"},
        {"iend-first", "BadFormat", "IEND chunk must appear after IDATs"},
        {"iend-length-1", "BadFormat", "IEND chunk length must be 0"},
        {"bad-filter", "BadFormat", "scanline 3 has a bad filtering byte 5"},
        {"data-ends-early", "BadFormat", nullptr /* checked below */},
        {"too-large", "BadFormat", "image too large to decode (65536 x 65536 pixels)"},
        {"largest-size", "BadFormat", "image too large to decode (4294967295 x 4294967295 pixels)"},
    };

    TEST(PngReaderTests, BrokenFilesAreRefusedWithTheirReason)
    {
        for (const Broken& test : g_broken)
        {
            const std::string name = std::string("bad-") + test.file + ".png";
            SCOPED_TRACE(name);
            const Bytes file = ReadFixture(name);
            ASSERT_FALSE(file.empty());
            // A new sink for each file, so the comparison below sees only the lines this file
            // caused.
            core::test::CaptureSink log;
            core::test::ScopedSink scoped(log);
            core::MemoryStream stream(file.data(), file.size());
            try
            {
                Decoder decoder(stream);
                ADD_FAILURE() << "decoded";
                // Decoding happens in the constructor, so getting this far means the file was
                // accepted; the checks of kind and log line would have nothing to look at.
                continue;
            }
            catch (const vyr::graphics::png::Exception& e)
            {
                EXPECT_STREQ(e.Kind(), test.kind);
                // The one case whose reason is in the exception itself and not in the log. All
                // others log their reason and raise an exception without a message.
                if (std::strcmp(test.file, "chunk-length-2g") == 0)
                {
                    EXPECT_EQ(core::test::Std(e.Text()), "BadFormat: Too large chunk length");
                }
                else
                {
                    EXPECT_FALSE(e.HasMessage());
                }
            }
            // A null reason has two meanings here: chunk-length-2g must log nothing, while
            // data-ends-early does log a line, which the next test checks because it contains a
            // varying count.
            if (test.logged != nullptr)
            {
                EXPECT_EQ(log.Lines(), std::vector<std::string>{std::string("1 ") + test.logged});
            }
            else if (std::strcmp(test.file, "chunk-length-2g") == 0)
            {
                EXPECT_TRUE(log.Lines().empty());
            }
        }
    }

    TEST(PngReaderTests, ImageDataThatEndsBeforeTheLastRowIsRefused)
    {
        // IEND arrives while the deflate data is cut off half-way: the rows it
        // never reached are not handed out with undefined content.
        core::test::CaptureSink log;
        core::test::ScopedSink scoped(log);
        const Bytes file = ReadFixture("bad-data-ends-early.png");
        core::MemoryStream stream(file.data(), file.size());
        EXPECT_THROW(Decoder{stream}, vyr::graphics::png::BadFormat);
        const std::vector<std::string> lines = log.Lines();
        ASSERT_EQ(lines.size(), 1u);
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix. The number of bytes reached is left out of the comparison; the text on both
        // sides of it is fixed.
        EXPECT_EQ(lines[0].rfind("1 image data ends before all rows were produced (got ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(" bytes, expected 440)"), std::string::npos) << lines[0];
    }

    TEST(PngReaderTests, DamagedDeflateDataRaisesTheInflatersException)
    {
        const Bytes file = ReadFixture("bad-bad-deflate.png");
        core::MemoryStream stream(file.data(), file.size());
        // The inflater's exception passes through the reader as it is, so callers have to be ready
        // for this type as well as for the reader's own.
        EXPECT_THROW(Decoder{stream}, core::deflate::BadFormat);
    }

    TEST(PngReaderTests, EveryPrefixOfAValidFileIsRefusedCleanly)
    {
        // The file cut at every length: always one of the reader's own
        // exceptions, never a picture, never a crash.
        for (const char* name : {"rgba8i.png", "pal4-trns.png", "zlib-split.png"})
        {
            SCOPED_TRACE(name);
            const Bytes file = ReadFixture(name);
            // Starts with an empty stream and stops one byte short of the whole file, which is
            // valid and would decode.
            for (size_t length = 0; length < file.size(); ++length)
            {
                core::MemoryStream stream(file.data(), length);
                // Cuts inside the header raise BadHeader, as the table above shows for a 5-byte
                // file, so this expectation relies on BadHeader being derived from BadFormat.
                EXPECT_THROW(Decoder{stream}, vyr::graphics::png::BadFormat) << "length " << length;
            }
        }
    }
}
}
