// The PNG writer: the exact chunks it writes, its refusals, and round trips
// through the reader.
#include "PngTestSupport.h"

#include "core/Exception.h"
#include "core/deflate/Inflater.h"
#include "core/tests/TestSupport.h"
#include "vyr/graphics/Image.h"
#include "vyr/graphics/png/PNG.h"

#include <gtest/gtest.h>

namespace png_writer_tests
{
namespace
{
    using namespace png_test;
    using core::test::Std;
    using vyr::graphics::Image;
    using vyr::graphics::LegacyImage;
    using vyr::graphics::PixelFormat;
    using vyr::graphics::png::PNG;

    // Returns a copy of what the PNG wrote, so the bytes outlive the local stream.
    Bytes Save(PNG& png)
    {
        core::MemoryStream stream;
        png.Save(stream);
        return Bytes(stream.Data(), stream.Data() + stream.Length());
    }

    // Joins the parts in the order given; an empty part adds nothing.
    Bytes Concat(std::initializer_list<Bytes> parts)
    {
        Bytes out;
        for (const Bytes& part : parts)
            out.insert(out.end(), part.begin(), part.end());
        return out;
    }

    // Stops at the terminating zero, which is left out. The zero bytes that separate the fields of
    // a text chunk are therefore passed on their own, as Bytes{0}.
    Bytes Text(const char* text) { return Bytes(text, text + std::strlen(text)); }

    // The IDAT data without its zlib header and trailer, inflated.
    Bytes Inflate(const Bytes& idat, uint64_t expectedSize)
    {
        core::deflate::Inflater inflater(32768);
        // The 16 spare bytes let a stream that is too long show itself: produced then exceeds
        // expectedSize and the callers' size checks fail, where an exact buffer would hide the
        // surplus.
        Bytes out(expectedSize + 16);
        // Six bytes are left out: the two of the zlib header and the four of the Adler-32 trailer.
        // The data must be at least that long, or the unsigned difference wraps. Both counts are
        // passed as variables because Decompress updates them: produced goes in as the room
        // available and comes back as the bytes written.
        uint64_t taken = idat.size() - 6, produced = out.size();
        inflater.Decompress(idat.data() + 2, taken, out.data(), produced);
        EXPECT_TRUE(inflater.Finish());
        out.resize(produced);
        return out;
    }

    // A plain byte-by-byte Adler-32 to hold against the trailer the writer stores. The bytes 1, 2
    // give a = 2, b = 2 and then a = 4, b = 6, so the result is 0x00060004; empty data gives 1.
    uint32_t Adler32(const Bytes& data)
    {
        uint32_t a = 1, b = 0;
        for (uint8_t byte : data)
        {
            // The order matters, since b adds up the new values of a. Reducing after each byte
            // keeps both sums below 65521, so neither can overflow and b fits in the upper half of
            // the result.
            a = (a + byte) % 65521;
            b = (b + a) % 65521;
        }
        return b << 16 | a;
    }

    // An image of the format with seeded pseudo-random pixel bytes.
    Image RandomImage(PixelFormat format, unsigned width, unsigned height, uint64_t seed)
    {
        Image image(format, width, height);
        for (uint64_t i = 0; i < image.ByteCount(); ++i)
        {
            // A linear congruential step modulo 2^64. Equal arguments give equal pixels, so a
            // failure can be repeated.
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            // The top byte is taken because the low bits of such a generator repeat after short
            // periods.
            image.Pixels()[i] = static_cast<uint8_t>(seed >> 56);
        }
        return image;
    }

    TEST(PngWriterTests, OnePixelGivesExactlySignatureHeaderDataAndEnd)
    {
        PNG png;
        // The temporary image is gone at the end of this statement and Save runs later, so the
        // test also relies on SetImage keeping pixels of its own.
        png.SetImage(Image(1u, 1u, Bytes{10, 20, 30, 40}.data(), 4));
        const Bytes file = Save(png);
        // Guards the iterator arithmetic of the next check.
        ASSERT_GE(file.size(), 8u);
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), (Bytes{137, 80, 78, 71, 13, 10, 26, 10}));
        const std::vector<Chunk> chunks = Chunks(file);
        ASSERT_EQ(chunks.size(), 3u);
        EXPECT_EQ(chunks[0].type, "IHDR");
        // Width 1 and height 1 as big-endian 32-bit numbers, then 8 bits per sample, colour type 6
        // (RGB with alpha), and zero for compression, filter method and interlacing.
        EXPECT_EQ(chunks[0].body, (Bytes{0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0}));
        EXPECT_EQ(chunks[1].type, "IDAT");
        ASSERT_GE(chunks[1].body.size(), 2u);
        // 0x78 means deflate with a 32 KiB window. The second byte makes the pair a multiple of
        // 31, as zlib requires: 0x7801 is 30721, or 31 * 991.
        EXPECT_EQ(chunks[1].body[0], 0x78);
        EXPECT_EQ(chunks[1].body[1], 0x01);
        // An IEND chunk has no body, so its 12 bytes are fixed: a zero length, the type, and the
        // CRC of the type alone.
        const Bytes tail(file.end() - 12, file.end());
        EXPECT_EQ(tail, (Bytes{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
        // Every chunk's CRC covers its type and body.
        for (const Chunk& chunk : chunks)
            EXPECT_EQ(chunk.crc, core::CRC::Compute(&file[chunk.offset + 4], 4 + chunk.body.size())) << chunk.type;
        // Chunks stops silently at bytes that do not form a whole chunk, so only this check shows
        // that nothing follows IEND.
        EXPECT_EQ(chunks[2].offset + 12, file.size());
    }

    TEST(PngWriterTests, ColourSpaceSelectsTheGammaChunk)
    {
        const struct
        {
            uint8_t space;
            // The chunk holds gamma times 100000 in big-endian order: 0x0000B18F is 45455 and
            // 0x000186A0 is 100000. Space 3 has an empty body here because no gAMA chunk is
            // expected for it.
            Bytes body;
        } cases[] = {{0, {0x00, 0x00, 0xB1, 0x8F}}, {1, {0x00, 0x01, 0x86, 0xA0}}, {3, {}}};
        for (const auto& test : cases)
        {
            PNG png;
            png.SetImage(RandomImage(PixelFormat::R8G8B8A8, 3, 2, 1));
            png.SetColourSpace(test.space);
            EXPECT_EQ(png.GetColourSpace(), test.space);
            const std::vector<Chunk> chunks = Chunks(Save(png));
            // Three is the least possible, IHDR, IDAT and IEND; a gAMA chunk makes it four and has
            // to come before IDAT.
            ASSERT_GE(chunks.size(), 3u);
            if (test.space == 3)
                EXPECT_EQ(chunks[1].type, "IDAT");
            else
            {
                EXPECT_EQ(chunks[1].type, "gAMA");
                EXPECT_EQ(chunks[1].body, test.body);
            }
        }
    }

    TEST(PngWriterTests, RefusalsLeaveTheSetUpAsItWas)
    {
        PNG png;
        // Space 1 differs from the initial 3, so a refusal that reset the value would be noticed
        // as well as one that stored the refused value.
        png.SetColourSpace(1);
        for (uint8_t space : {2, 4, 255})
        {
            // Caught by hand rather than with EXPECT_THROW because the message is compared too.
            // ADD_FAILURE is reached only if nothing was thrown, and an exception of another type
            // leaves the test and fails it.
            try
            {
                png.SetColourSpace(space);
                ADD_FAILURE() << "accepted " << int(space);
            }
            catch (const core::NotImplemented& e)
            {
                EXPECT_EQ(Std(e.Message()), "PNG: Unsupported colour space");
            }
            EXPECT_EQ(png.GetColourSpace(), 1);
        }

        try
        {
            png.SetImage(RandomImage(PixelFormat::B8G8R8A8, 2, 2, 2));
            ADD_FAILURE() << "accepted B8G8R8A8";
        }
        catch (const core::NotImplemented& e)
        {
            EXPECT_EQ(Std(e.Message()), "PNG: Can't set pixel format to B8G8R8A8: Only R8G8B8, R16G16B16, R8G8B8A8 or "
                                        "R16G16B16A16 is supported");
        }
        // This is the format a new PNG starts with, so the refused image has not changed it.
        EXPECT_EQ(png.GetPixelFormat(), PixelFormat::R8G8B8A8);

        const struct
        {
            uint32_t slice, mip;
            // The first case breaks both rules and expects the slice message, which fixes the
            // order of the two checks.
            const char* message;
        } pixels[] = {{1, 1, "slices are not supported"}, {1, 0, "slices are not supported"}, {0, 1, "mips are not supported"}};
        uint8_t dummy[4] = {};
        for (const auto& test : pixels)
        {
            try
            {
                png.SetPixels(test.slice, test.mip, dummy, 4);
                ADD_FAILURE() << "accepted";
            }
            catch (const core::InvalidArgument& e)
            {
                EXPECT_EQ(Std(e.Message()), test.message);
            }
        }

        // Rows that could not be written as one chunk are refused before
        // anything is allocated or changed.
        png.SetSize(7, 5);
        // At four bytes per pixel plus a filter byte per row, 65536 x 65536 needs 65536 * 262145
        // bytes, and its pixel count is already 0 in 32-bit arithmetic. 2^28 x 2 needs 2^31 + 2
        // bytes, just above the 2^31 - 1 a PNG chunk may hold. The last size overflows even 64
        // bits, so the check itself has to cope with overflow.
        for (const auto& size : {core::Vector2<unsigned>{65536, 65536}, core::Vector2<unsigned>{1u << 28, 2},
                                 core::Vector2<unsigned>{0xFFFFFFFFu, 0xFFFFFFFFu}})
        {
            EXPECT_THROW(png.SetSize(size.x, size.y), core::InvalidArgument);
            // The earlier 7 x 5 must still be in place after each refusal.
            EXPECT_EQ(png.GetSize(), (core::Vector2<unsigned>{7, 5}));
        }
    }

    TEST(PngWriterTests, ReaderOperationsReportTheSetUp)
    {
        PNG png;
        EXPECT_EQ(png.GetPixelFormat(), PixelFormat::R8G8B8A8);
        EXPECT_EQ(png.GetColourSpace(), 3);
        // Before any image or size is set, the picture is empty and both counts below are zero.
        EXPECT_EQ(png.GetSize(), (core::Vector2<unsigned>{0, 0}));
        EXPECT_FALSE(png.IsPremultiplied());
        EXPECT_EQ(png.GetImageCount(), 0u);
        EXPECT_EQ(png.GetMipLevelCount(), 0u);
        EXPECT_THROW(png.GenerateMipLevels(), core::FeatureNotSupported);
        core::MemoryStream input;
        EXPECT_THROW(png.Read(input), core::NotImplemented);
        for (PixelFormat format : {PixelFormat::R8G8B8, PixelFormat::R16G16B16, PixelFormat::R8G8B8A8,
                                   PixelFormat::R16G16B16A16})
        {
            png.SetPixelFormat(format);
            EXPECT_EQ(png.GetPixelFormat(), format);
        }
    }

    TEST(PngWriterTests, ZeroSizeFailsAfterTheFirstSixteenBytes)
    {
        PNG png;
        // One zero dimension is enough for the refusal. SetSize accepts it; the error comes only
        // from Save.
        png.SetSize(0, 5);
        core::MemoryStream stream;
        try
        {
            png.Save(stream);
            ADD_FAILURE() << "saved";
        }
        catch (const core::LogicError& e)
        {
            EXPECT_EQ(Std(e.Message()), "Can't save a zero-sized image");
        }
        // Eight bytes of signature, then the length and type of IHDR at four bytes each. The
        // stream keeps this partial output, so a caller cannot take a failed Save to have written
        // nothing.
        EXPECT_EQ(stream.Length(), 16u);
    }

    TEST(PngWriterTests, TextEntriesBecomeTextOrInternationalTextChunks)
    {
        PNG png;
        png.SetImage(RandomImage(PixelFormat::R8G8B8, 2, 2, 3));
        png.AddText(core::StringView("Title"), core::StringView("abc"));
        // Valid UTF-8 beyond ASCII, a two-byte sequence, which selects iTXt.
        png.AddText(core::StringView("Author"), core::StringView("\xC3\xBC"));
        // 0xFF cannot occur in UTF-8, so the value falls back to tEXt with its byte unchanged.
        png.AddText(core::StringView("Comment"), core::StringView("\xFF"));
        png.AddText(core::StringView("Empty"), core::StringView(""));
        // The value ends inside a three-byte sequence. An incomplete sequence counts as invalid
        // UTF-8, so this entry becomes tEXt too.
        png.AddText(core::StringView("Cut"), core::StringView("a\xE2\x82"));
        const std::vector<Chunk> chunks = Chunks(Save(png));
        // IHDR, the five entries in the order they were added, IDAT and IEND.
        ASSERT_EQ(chunks.size(), 8u);
        EXPECT_EQ(chunks[1].type, "tEXt");
        EXPECT_EQ(chunks[1].body, Concat({Text("Title"), Bytes{0}, Text("abc")}));
        EXPECT_EQ(chunks[2].type, "iTXt");
        // The five zeros are the end of the keyword, the compression flag, the compression method,
        // and the ends of an empty language tag and an empty translated keyword.
        EXPECT_EQ(chunks[2].body, Concat({Text("Author"), Bytes{0, 0, 0, 0, 0}, Bytes{0xC3, 0xBC}}));
        EXPECT_EQ(chunks[3].type, "tEXt");
        EXPECT_EQ(chunks[3].body, Concat({Text("Comment"), Bytes{0, 0xFF}}));
        EXPECT_EQ(chunks[4].type, "tEXt");
        EXPECT_EQ(chunks[4].body, Concat({Text("Empty"), Bytes{0}}));
        EXPECT_EQ(chunks[5].type, "tEXt");
        EXPECT_EQ(chunks[6].type, "IDAT");
    }

    TEST(PngWriterTests, RawRowsUseFilterNoneAndBigEndianSamples)
    {
        for (PixelFormat format : {PixelFormat::R8G8B8, PixelFormat::R16G16B16A16})
        {
            const bool wide = format == PixelFormat::R16G16B16A16;
            // Bytes per pixel: four 16-bit samples or three 8-bit ones.
            const uint32_t bpp = wide ? 8 : 3;
            Image image = RandomImage(format, 5, 4, 4);
            // Red of pixel 0 is 0x1234 (little-endian in the image).
            image.Pixels()[0] = 0x34;
            image.Pixels()[1] = 0x12;
            PNG png;
            png.SetImage(image);
            const std::vector<Chunk> chunks = Chunks(Save(png));
            ASSERT_EQ(chunks.size(), 3u);
            const Bytes& idat = chunks[1].body;
            // Each row is one filter byte and five pixels, so the four rows take 64 bytes for
            // R8G8B8 and 164 for R16G16B16A16.
            const Bytes rows = Inflate(idat, 4 * (bpp * 5 + 1));
            ASSERT_EQ(rows.size(), 4 * (bpp * 5 + 1));
            for (uint32_t y = 0; y < 4; ++y)
            {
                // Filter type 0 leaves the row's bytes as they are, so they can be compared with
                // the image directly.
                EXPECT_EQ(rows[y * (bpp * 5 + 1)], 0) << "row " << y;
                for (uint32_t i = 0; i < bpp * 5; ++i)
                {
                    // Flipping the lowest bit swaps the two bytes of a 16-bit sample: output byte
                    // 0 comes from image byte 1 and output byte 1 from image byte 0.
                    const uint32_t source = wide ? (i ^ 1) : i;
                    EXPECT_EQ(rows[y * (bpp * 5 + 1) + 1 + i], image.Row(y)[source]) << "row " << y << " byte " << i;
                }
            }
            if (wide)
            {
                // Index 0 is the filter byte, so the red sample starts at 1, high byte first.
                // These fixed values check the byte order without relying on the swap in the loop
                // above.
                EXPECT_EQ(rows[1], 0x12);
                EXPECT_EQ(rows[2], 0x34);
            }
            // The zlib trailer is the big-endian Adler-32 of the uncompressed rows, filter bytes
            // included.
            EXPECT_EQ(BigEndian32(&idat[idat.size() - 4]), Adler32(rows));
        }
    }

    TEST(PngWriterTests, FastEncodingFiltersEachRowBySub)
    {
        // 8-bit rows take the sixteen-byte steps and their tail (37 pixels),
        // 16-bit rows the byte-swapping path; each filtered byte is the
        // big-endian sample byte less the one a pixel to its left.
        for (PixelFormat format : {PixelFormat::R8G8B8A8, PixelFormat::R8G8B8, PixelFormat::R16G16B16A16})
        {
            const bool wide = format == PixelFormat::R16G16B16A16;
            const uint32_t bpp = wide ? 8 : format == PixelFormat::R8G8B8 ? 3 : 4;
            // The pixel bytes of a row are 148 for R8G8B8A8 (nine steps of sixteen and 4 left
            // over), 111 for R8G8B8 (six steps and 15) and 296 for R16G16B16A16.
            const uint32_t width = 37, height = 3, rowBytes = bpp * width + 1;
            const Image image = RandomImage(format, width, height, 9);
            PNG png;
            png.SetFastEncoding(true);
            png.SetImage(image);
            const std::vector<Chunk> chunks = Chunks(Save(png));
            ASSERT_EQ(chunks.size(), 3u);
            const Bytes& idat = chunks[1].body;
            const Bytes rows = Inflate(idat, height * rowBytes);
            ASSERT_EQ(rows.size(), height * rowBytes);
            for (uint32_t y = 0; y < height; ++y)
            {
                // Filter type 1 is Sub.
                EXPECT_EQ(rows[y * rowBytes], 1) << "row " << y;
                // Takes an index in the written, big-endian order and finds the matching byte in
                // the little-endian image.
                auto sample = [&](uint32_t i) { return image.Row(y)[wide ? (i ^ 1) : i]; };
                for (uint32_t i = 0; i < bpp * width; ++i)
                {
                    // The first pixel has no left neighbour, so zero is subtracted. The difference
                    // is taken modulo 256: 5 less 250 gives 11. For 16-bit samples each byte is
                    // filtered by itself, with no borrow between the two halves.
                    const uint8_t expected = uint8_t(sample(i) - (i >= bpp ? sample(i - bpp) : 0));
                    ASSERT_EQ(rows[y * rowBytes + 1 + i], expected) << "row " << y << " byte " << i;
                }
            }
            EXPECT_EQ(BigEndian32(&idat[idat.size() - 4]), Adler32(rows));
        }
    }

    TEST(PngWriterTests, LargePicturesRoundTripWithTheirChecksum)
    {
        // Rows far beyond deflate's window and the checksum's 5552-byte runs,
        // 2453 bytes each so that no run ends on a sixteen-byte step; all 0xFF
        // gives the checksum's sums their largest values.
        const unsigned width = 613, height = 97;
        const struct
        {
            const char* name;
            // The seed is passed by reference so that the generator advances from one call to the
            // next; the lambdas capture nothing and so convert to this plain function pointer.
            uint8_t (*byte)(unsigned x, unsigned y, unsigned channel, uint64_t& seed);
        } pictures[] = {
            {"noise",
             [](unsigned, unsigned, unsigned, uint64_t& seed) {
                 seed = seed * 6364136223846793005ull + 1442695040888963407ull;
                 return static_cast<uint8_t>(seed >> 56);
             }},
            {"ramps and noise",
             [](unsigned x, unsigned y, unsigned channel, uint64_t& seed) {
                 seed = seed * 6364136223846793005ull + 1442695040888963407ull;
                 // Bands of eight rows: rows 0 to 7 and 24 to 31 get noise of 0 to 7, rows 8 to 23
                 // none, and so on. The picture thus mixes stretches that compress well with
                 // stretches that do not.
                 const uint8_t noise = (y / 8) % 3 == 0 ? static_cast<uint8_t>(seed >> 61) : 0;
                 // The cast wraps the ramp: x = 612, y = 95, channel 3 gives 2543 / 3 = 847,
                 // stored as 79.
                 return static_cast<uint8_t>((x * (channel + 1) + y) / 3 + noise);
             }},
            {"all 0xFF", [](unsigned, unsigned, unsigned, uint64_t&) { return uint8_t(0xFF); }},
        };
        for (const auto& picture : pictures)
            for (const bool fast : {false, true})
            {
                SCOPED_TRACE(picture.name);
                SCOPED_TRACE(fast ? "fast" : "small");
                Image image(PixelFormat::R8G8B8A8, width, height);
                // Starting afresh gives the fast and the small run the same picture.
                uint64_t seed = 3;
                for (unsigned y = 0; y < height; ++y)
                    for (unsigned x = 0; x < width; ++x)
                        for (unsigned c = 0; c < 4; ++c)
                            image.Row(y)[x * 4 + c] = picture.byte(x, y, c, seed);
                PNG png;
                png.SetFastEncoding(fast);
                png.SetImage(image);
                const Bytes file = Save(png);
                // Referred to, the rows are filtered and deflated piece by piece: the same bytes.
                PNG referring;
                referring.SetFastEncoding(fast);
                // Only a reference is kept, so the image has to stay alive and unchanged until
                // Save has run.
                referring.ReferToImage(image);
                EXPECT_EQ(Save(referring), file);
                const std::vector<Chunk> chunks = Chunks(file);
                ASSERT_EQ(chunks.size(), 3u);
                const Bytes& idat = chunks[1].body;
                const Bytes rows = Inflate(idat, height * (width * 4 + 1));
                ASSERT_EQ(rows.size(), height * (width * 4 + 1));
                // Checked against the plain sum over all 237941 bytes, which the writer has to
                // match however it splits them.
                EXPECT_EQ(BigEndian32(&idat[idat.size() - 4]), Adler32(rows));
                LegacyImage decoded;
                Decode(file, decoded);
                ASSERT_EQ(decoded.width, width);
                ASSERT_EQ(decoded.height, height);
                // Compared row by row because the decoded image has its own pitch, which need not
                // equal the row length.
                for (unsigned y = 0; y < height; ++y)
                    ASSERT_EQ(std::memcmp(decoded.buffer + decoded.pitch * y, image.Row(y), width * 4), 0) << "row " << y;
            }
    }

    TEST(PngWriterTests, AnImageReferredToSavesAsItsCopyWould)
    {
        // Every format, a picture with a pitch wider than its rows, and a
        // reference dropped by a later SetImage.
        for (PixelFormat format : {PixelFormat::R8G8B8, PixelFormat::R16G16B16, PixelFormat::R8G8B8A8,
                                   PixelFormat::R16G16B16A16})
            for (const bool fast : {false, true})
            {
                SCOPED_TRACE(vyr::graphics::PixelFormatName(format).Data());
                SCOPED_TRACE(fast ? "fast" : "small");
                const Image image = RandomImage(format, 37, 23, 11);
                PNG copying;
                copying.SetFastEncoding(fast);
                copying.SetImage(image);
                PNG referring;
                referring.SetFastEncoding(fast);
                referring.ReferToImage(image);
                EXPECT_EQ(Save(referring), Save(copying));
                const Image other = RandomImage(format, 5, 4, 12);
                // The new picture differs in size and content, so a reference still in use would
                // give a different file.
                referring.SetImage(other);
                copying.SetImage(other);
                EXPECT_EQ(Save(referring), Save(copying));
            }
        PNG png;
        // A temporary can be passed here because the call throws, and no later Save uses the
        // reference.
        EXPECT_THROW(png.ReferToImage(RandomImage(PixelFormat::B8G8R8A8, 2, 2, 2)), core::NotImplemented);
    }

    TEST(PngWriterTests, RoundTripsThroughTheReader)
    {
        const struct
        {
            PixelFormat format;
            uint32_t bytesPerPixel;
        } formats[] = {{PixelFormat::R8G8B8, 3},
                       {PixelFormat::R16G16B16, 6},
                       {PixelFormat::R8G8B8A8, 4},
                       {PixelFormat::R16G16B16A16, 8}};
        for (const bool fast : {false, true})
        for (const auto& test : formats)
            for (uint8_t space : {0, 1, 3})
            {
                SCOPED_TRACE(vyr::graphics::PixelFormatName(test.format).Data());
                SCOPED_TRACE(int(space));
                SCOPED_TRACE(fast ? "fast" : "small");
                // A different seed for each space, so the three runs do not share one picture.
                const Image image = RandomImage(test.format, 37, 23, 5 + space);
                PNG png;
                png.SetFastEncoding(fast);
                png.SetImage(image);
                png.SetColourSpace(space);
                // Puts a text chunk in the file as well, so the reader has to get past it to reach
                // the pixels.
                png.AddText(core::StringView("Software"), core::StringView("Veskarind"));
                LegacyImage decoded;
                const Decoded result = Decode(Save(png), decoded);
                EXPECT_EQ(result.format, test.format);
                // Space 3 writes no gamma chunk, yet the decoder reports 45455 for it, the same as
                // for space 0. Only 100000 counts as linear.
                EXPECT_EQ(result.gamma, space == 1 ? 100000u : 45455u);
                EXPECT_EQ(result.linear, space == 1);
                ASSERT_EQ(decoded.width, 37u);
                ASSERT_EQ(decoded.height, 23u);
                for (uint32_t y = 0; y < 23; ++y)
                    EXPECT_EQ(std::memcmp(decoded.buffer + decoded.pitch * y, image.Row(y), 37 * test.bytesPerPixel), 0)
                        << "row " << y;
            }
    }

    TEST(PngWriterTests, LargerPicturesRoundTripAcrossManyDeflateOutputPieces)
    {
        // Noise does not compress: the IDAT chunk is larger than deflate's
        // 32 KiB output pieces, so its length is patched after many writes.
        const Image image = RandomImage(PixelFormat::R8G8B8A8, 300, 200, 6);
        PNG png;
        png.SetImage(image);
        const Bytes file = Save(png);
        // The pixels alone are 300 * 200 * 4 = 240000 bytes, so a larger file shows that the noise
        // was not compressed.
        EXPECT_GT(file.size(), 240000u);
        LegacyImage decoded;
        Decode(file, decoded);
        for (uint32_t y = 0; y < 200; ++y)
            ASSERT_EQ(std::memcmp(decoded.buffer + decoded.pitch * y, image.Row(y), 1200), 0) << "row " << y;
    }
}
}
