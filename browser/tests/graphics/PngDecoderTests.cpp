// The page PNG decoder against files written here: every colour type and
// depth, interlaced or not, every filter, lenient chunk rules, hostile
// headers, deflate bombs and seeded damage.

#include "browser/graphics/PngDecoder.h"

#include "core/CRC.h"
#include "core/MemoryStream.h"
#include "core/deflate/Deflater.h"
#include "core/tests/TestSupport.h"
#include "vyr/graphics/Image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace png_decoder_tests
{
namespace
{
    using Bytes = std::vector<uint8_t>;
    using browser::graphics::DecodePng;

    // Makes a sample from its position and channel alone, so the encoder helpers and the expected
    // pixels can both compute it and no picture has to be stored. The mask keeps it within the
    // depth, which PackRow relies on.
    uint32_t TestSample(uint32_t x, uint32_t y, uint32_t c, uint32_t depth)
    {
        const uint64_t h = uint64_t(x) * 1103 + uint64_t(y) * 2851 + uint64_t(c) * 4093 + uint64_t(x) * y * 17 + 7;
        return static_cast<uint32_t>((h * 40503) >> 3) & ((1u << depth) - 1);
    }

    // Types 0 (grey) and 3 (palette index) both carry one sample per pixel.
    uint32_t Channels(uint32_t colourType)
    {
        return colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    }

    // PNG stores its integers with the high byte first, whatever the order of the machine.
    void PutBig32(Bytes& out, uint32_t v)
    {
        out.push_back(uint8_t(v >> 24));
        out.push_back(uint8_t(v >> 16));
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    }

    // The length counts the body only, while the CRC covers the type and the body but not the
    // length. A chunk with an empty body thus takes 12 bytes, a figure that later tests use to cut
    // off or step over chunks.
    void AddChunk(Bytes& file, const char* type, const Bytes& body)
    {
        PutBig32(file, static_cast<uint32_t>(body.size()));
        // An index rather than a pointer, because the inserts below may move the vector's storage.
        const size_t typeAt = file.size();
        file.insert(file.end(), type, type + 4);
        file.insert(file.end(), body.begin(), body.end());
        PutBig32(file, core::CRC::Compute(&file[typeAt], 4 + body.size()));
    }

    // Wraps the deflate data as a zlib stream: two header bytes in front and four checksum bytes
    // behind. Tests that need the bare deflate data drop those six again.
    Bytes Deflate(const Bytes& raw)
    {
        core::MemoryStream target;
        core::deflate::Deflater deflater;
        uint8_t buffer[16384];
        deflater.Write(target, raw.data(), raw.size(), buffer, sizeof buffer);
        // Finish has to come after Write and before the bytes are read, as it puts out what the
        // deflater still holds.
        deflater.Finish(target, buffer, sizeof buffer);
        Bytes out = {0x78, 0xDA};
        out.insert(out.end(), target.Bytes().begin(), target.Bytes().end());
        // The Adler-32 is never read: any four bytes do.
        PutBig32(out, 0x01020304);
        return out;
    }

    // The body is 13 bytes: width, height, then depth, colour type, compression, filter and
    // interlace at offsets 8 to 12. The values are not checked, so that tests can build headers
    // that must be refused.
    Bytes Header(uint32_t width, uint32_t height, uint32_t depth, uint32_t colourType, bool interlaced)
    {
        Bytes body;
        PutBig32(body, width);
        PutBig32(body, height);
        body.insert(body.end(), {uint8_t(depth), uint8_t(colourType), 0, 0, uint8_t(interlaced ? 1 : 0)});
        return body;
    }

    // Packs the samples of one row at the depth.
    Bytes PackRow(const std::vector<uint32_t>& samples, uint32_t depth)
    {
        Bytes row;
        if (depth == 16)
        {
            for (uint32_t s : samples)
                row.insert(row.end(), {uint8_t(s >> 8), uint8_t(s)});
            return row;
        }
        // Rounds up to whole bytes and leaves the unused low bits at 0: 13 samples of one bit take
        // 2 bytes, the last with 3 spare bits.
        row.assign((samples.size() * depth + 7) / 8, 0);
        for (size_t i = 0; i < samples.size(); ++i)
        {
            const size_t bit = i * depth;
            // The first sample goes into the highest bits. At depth 2 the second sample starts at
            // bit 2 and is shifted by 8 - 2 - 2 = 4. The shift cannot go negative, since depths 1,
            // 2, 4 and 8 do not cross a byte.
            row[bit / 8] |= uint8_t(samples[i] << (8 - depth - bit % 8));
        }
        return row;
    }

    // Picks whichever of left, above and upper left is nearest to a + b - c. The order of the
    // tests settles ties and must match the decoder's: for 11, 8 and 10 the estimate is 9, the
    // distances are 2, 1 and 1, and the answer is 8, the byte above.
    uint8_t PaethPredict(int a, int b, int c)
    {
        const int p = a + b - c;
        const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
    }

    // Filters a row with the type; `previous` is the previous raw row or empty.
    Bytes FilterRow(uint32_t type, const Bytes& row, const Bytes& previous, size_t distance)
    {
        Bytes out(row.size());
        for (size_t i = 0; i < row.size(); ++i)
        {
            // The neighbours are raw bytes, not filtered ones, because the decoder has restored
            // them by the time it needs them. That is why the result goes to a separate buffer.
            // Neighbours outside the image count as 0.
            const int left = i >= distance ? row[i - distance] : 0;
            const int above = previous.empty() ? 0 : previous[i];
            const int upperLeft = !previous.empty() && i >= distance ? previous[i - distance] : 0;
            int predictor = 0;
            switch (type)
            {
            case 1: predictor = left; break;
            case 2: predictor = above; break;
            // The sum is an int and does not wrap at 256: 200 and 100 give 150.
            case 3: predictor = (left + above) >> 1; break;
            case 4: predictor = PaethPredict(left, above, upperLeft); break;
            default: break;
            }
            // The difference wraps modulo 256, so 5 - 10 is stored as 251, and adding the
            // predictor back wraps to 5.
            out[i] = uint8_t(row[i] - predictor);
        }
        return out;
    }

    // One interlace pass: the first pixel it takes and the steps to the next row and column. A
    // pass with steps of 1 from 0, 0 covers the whole image and so stands for no interlacing.
    struct Pass
    {
        uint32_t row, column, rowStep, columnStep;
    };
    // The order of the seven passes is that of the data in the file and must not change.
    const Pass kAdam7[7] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                            {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};

    // The filtered image data (before deflate) of the formula's samples;
    // row r of each pass uses filter (r + seed) % 5.
    Bytes RawImageData(uint32_t width, uint32_t height, uint32_t depth, uint32_t colourType, bool interlaced,
                       uint32_t seed = 0)
    {
        const uint32_t channels = Channels(colourType);
        // The filters look back by whole pixels in bytes, but by at least one byte. One-bit grey
        // gives 1 * 1 / 8 = 0, raised to 1; 16-bit RGBA gives 8.
        const size_t distance = std::max<size_t>(1, channels * depth / 8);
        Bytes raw;
        const Pass whole = {0, 0, 1, 1};
        const int passes = interlaced ? 7 : 1;
        for (int p = 0; p < passes; ++p)
        {
            const Pass pass = interlaced ? kAdam7[p] : whole;
            // A pass that holds no pixels adds nothing, not even a filter byte. For a 1 x 1 image
            // only the first pass remains.
            if (pass.column >= width || pass.row >= height)
                continue;
            // Each pass is filtered as an image of its own, so its first row has no row above it.
            Bytes previous;
            uint32_t r = 0;
            for (uint32_t y = pass.row; y < height; y += pass.rowStep, ++r)
            {
                std::vector<uint32_t> samples;
                for (uint32_t x = pass.column; x < width; x += pass.columnStep)
                    for (uint32_t c = 0; c < channels; ++c)
                        samples.push_back(TestSample(x, y, c, depth));
                const Bytes row = PackRow(samples, depth);
                const uint32_t filter = (r + seed) % 5;
                // The filter type goes in front of its row and is not itself filtered.
                raw.push_back(uint8_t(filter));
                const Bytes filtered = FilterRow(filter, row, previous, distance);
                raw.insert(raw.end(), filtered.begin(), filtered.end());
                // Keeps the raw row, because the next row is predicted from raw bytes.
                previous = row;
            }
        }
        return raw;
    }

    // The colours wrap to a byte: entry 100 is 44, 155, 199. Expected repeats this formula for
    // colour type 3, so the two must change together.
    Bytes Palette(uint32_t entries)
    {
        Bytes body;
        for (uint32_t i = 0; i < entries; ++i)
            body.insert(body.end(), {uint8_t(i * 3), uint8_t(255 - i), uint8_t(i * 7 + 11)});
        return body;
    }

    Bytes Signature() { return {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}; }

    // A whole file: header, palette for colour type 3 (all 2^depth entries),
    // the image data split into IDAT chunks of `idatPiece` bytes, IEND.
    Bytes MakePng(uint32_t width, uint32_t height, uint32_t depth, uint32_t colourType, bool interlaced,
                  size_t idatPiece = 1 << 20, uint32_t paletteEntries = 0)
    {
        Bytes file = Signature();
        AddChunk(file, "IHDR", Header(width, height, depth, colourType, interlaced));
        if (colourType == 3)
            AddChunk(file, "PLTE", Palette(paletteEntries ? paletteEntries : 1u << depth));
        const Bytes data = Deflate(RawImageData(width, height, depth, colourType, interlaced));
        // The pieces cut the zlib stream at any byte, as PNG allows, and the last may be shorter.
        // idatPiece must not be 0, or the loop would not advance.
        for (size_t at = 0; at < data.size(); at += idatPiece)
            AddChunk(file, "IDAT", Bytes(data.begin() + at, data.begin() + std::min(data.size(), at + idatPiece)));
        AddChunk(file, "IEND", {});
        return file;
    }

    // Widens a sample to eight bits so that the largest value becomes 255: 3 * 85 at depth 2, 15 *
    // 17 at depth 4. At depth 16 the high byte is kept, so 0x1234 gives 0x12.
    uint32_t Scale(uint32_t v, uint32_t depth)
    {
        return depth == 1 ? v * 255 : depth == 2 ? v * 85 : depth == 4 ? v * 17 : depth == 16 ? v >> 8 : v;
    }

    // The pixel (x, y) of the formula as R, G, B, A (no transparency chunk).
    std::array<uint8_t, 4> Expected(uint32_t x, uint32_t y, uint32_t depth, uint32_t colourType)
    {
        auto s = [&](uint32_t c) { return uint8_t(Scale(TestSample(x, y, c, depth), depth)); };
        switch (colourType)
        {
        case 0: return {s(0), s(0), s(0), 255};
        case 2: return {s(0), s(1), s(2), 255};
        case 3:
        {
            // The sample is an index here and must not be scaled, unlike the samples of the other
            // types.
            const uint32_t i = TestSample(x, y, 0, depth);
            return {uint8_t(i * 3), uint8_t(255 - i), uint8_t(i * 7 + 11), 255};
        }
        case 4: return {s(0), s(0), s(0), s(1)};
        default: return {s(0), s(1), s(2), s(3)};
        }
    }

    bool Decode(const Bytes& file, vyr::graphics::Image& image) { return DecodePng(file.data(), file.size(), image); }

    // Format, size and pitch are asserted first, because the pixel loop relies on them. The output
    // is eight-bit RGBA for every source type. A failed ASSERT leaves only this helper; the
    // calling test carries on.
    void ExpectFormulaPixels(const vyr::graphics::Image& image, uint32_t w, uint32_t h, uint32_t depth, uint32_t type)
    {
        ASSERT_EQ(image.Format(), vyr::graphics::PixelFormat::R8G8B8A8);
        ASSERT_EQ(image.Width(), w);
        ASSERT_EQ(image.Height(), h);
        ASSERT_EQ(image.Pitch(), uint64_t(w) * 4);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
            {
                const auto e = Expected(x, y, depth, type);
                const uint8_t* p = image.Row(y) + x * 4;
                ASSERT_TRUE(std::memcmp(p, e.data(), 4) == 0) << "pixel " << x << "," << y;
            }
    }

    TEST(PngDecoder, EveryTypeDepthAndInterlaceGivesTheFormulaPixels)
    {
        struct Case
        {
            uint32_t type, depth;
        };
        // The fifteen pairs of colour type and depth that PNG permits.
        const Case cases[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1}, {3, 2},
                              {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
        // The small sizes leave some interlace passes empty. The widths 13 and 40 go past one
        // 8-pixel interlace block, and 13 also ends in a partly used byte at depths 1, 2 and 4.
        const uint32_t sizes[][2] = {{1, 1}, {3, 3}, {5, 2}, {13, 9}, {40, 17}};
        for (const Case& c : cases)
            for (bool interlaced : {false, true})
                for (const auto& size : sizes)
                {
                    SCOPED_TRACE(testing::Message() << "type " << c.type << " depth " << c.depth << " interlaced "
                                                    << interlaced << " size " << size[0] << "x" << size[1]);
                    vyr::graphics::Image image;
                    ASSERT_TRUE(Decode(MakePng(size[0], size[1], c.depth, c.type, interlaced), image));
                    ExpectFormulaPixels(image, size[0], size[1], c.depth, c.type);
                }
    }

    Bytes ReadPngFixture(const std::string& name) { return core::test::ReadDataFile("data/png/" + name); }

    // PngSuite's basic and transparency images as Debian ships them (package
    // golang-1.19-src, src/image/png/testdata/pngsuite), with references made
    // by netpbm's pngtopam -alphapam (no gamma), 16-bit samples narrowed to
    // their high byte, stored as raw RGBA.
    TEST(PngDecoder, PngSuiteMatchesPngtopam)
    {
        const char* names[] = {
            "basn0g01-30", "basn0g01",  "basn0g02-29", "basn0g02",  "basn0g04-31", "basn0g04",      "basn0g08",
            "basn0g16",    "basn2c08",  "basn2c16",    "basn3p01",  "basn3p02",    "basn3p04-31i",  "basn3p04",
            "basn3p08-trns", "basn3p08", "basn4a08",   "basn4a16",  "basn6a08",    "basn6a16",      "ftbbn0g01",
            "ftbbn0g02",   "ftbbn0g04", "ftbbn2c16",   "ftbbn3p08", "ftbgn2c16",   "ftbgn3p08",     "ftbrn2c08",
            "ftbwn0g16",   "ftbwn3p08", "ftbyn3p08",   "ftp0n0g08", "ftp0n2c08",   "ftp0n3p08",     "ftp1n3p08"};
        for (const char* name : names)
        {
            SCOPED_TRACE(name);
            const Bytes file = ReadPngFixture(std::string(name) + ".png");
            const Bytes reference = ReadPngFixture(std::string(name) + ".rgba");
            // An empty fixture stops the test here, before it could look like a decoding failure.
            ASSERT_FALSE(file.empty());
            vyr::graphics::Image image;
            ASSERT_TRUE(Decode(file, image));
            // With the sizes equal, the comparisons below stay within both buffers.
            ASSERT_EQ(image.ByteCount(), reference.size());
            // Expected difference: pngtopam leaves the pixels that match a
            // truecolour tRNS key opaque; the PNG standard (and this decoder)
            // makes them transparent. These files' keys are white, so the
            // colours must match and only white pixels may be transparent.
            const std::string n = name;
            if (n == "ftbbn2c16" || n == "ftbgn2c16" || n == "ftbrn2c08")
            {
                // Counts the keyed pixels, since a decoder that ignored the key would leave them
                // all opaque and still pass the checks inside the loop.
                size_t transparent = 0;
                for (size_t i = 0; i < reference.size(); i += 4)
                {
                    ASSERT_EQ(std::memcmp(image.Pixels() + i, reference.data() + i, 3), 0) << "pixel " << i / 4;
                    const uint8_t alpha = image.Pixels()[i + 3];
                    ASSERT_TRUE(alpha == 255 || (alpha == 0 && reference[i] == 255 && reference[i + 1] == 255 &&
                                                 reference[i + 2] == 255));
                    transparent += alpha == 0;
                }
                EXPECT_GT(transparent, 0u);
                continue;
            }
            EXPECT_EQ(std::memcmp(image.Pixels(), reference.data(), reference.size()), 0);
        }
    }

    TEST(PngDecoder, LenientChunkRules)
    {
        // Pieces of five bytes spread the data over many IDAT chunks, so the damage below reaches
        // many checksums.
        const Bytes good = MakePng(9, 7, 8, 6, false, 5);
        vyr::graphics::Image image;

        // Wrong CRCs everywhere, a wrong zlib header check and Adler-32.
        Bytes damaged = good;
        // Steps from chunk to chunk, starting after the 8-byte signature. The CRC follows 8 bytes
        // of length and type plus the body, and the XOR is sure to change its first byte. The
        // lengths are left intact, as both this loop and the decoder find the next chunk by them.
        for (size_t at = 8; at + 12 <= damaged.size();)
        {
            const uint32_t length = uint32_t(damaged[at]) << 24 | damaged[at + 1] << 16 | damaged[at + 2] << 8 |
                                    damaged[at + 3];
            damaged[at + 8 + length] ^= 0x55;
            at += 12 + length;
        }
        ASSERT_TRUE(Decode(damaged, image));
        ExpectFormulaPixels(image, 9, 7, 8, 6);

        // Unknown critical, animation and ancillary chunks anywhere after
        // IHDR; bytes after IEND.
        Bytes extra = Signature();
        AddChunk(extra, "IHDR", Header(9, 7, 8, 6, false));
        // The capital first letter marks the chunk as critical, yet the decoder is expected to
        // skip it.
        AddChunk(extra, "ZZZZ", {1, 2, 3});
        AddChunk(extra, "acTL", {0, 0, 0, 1, 0, 0, 0, 0});
        AddChunk(extra, "gAMA", {0, 0, 0, 1});
        const Bytes data = Deflate(RawImageData(9, 7, 8, 6, false));
        // The stream is split after 10 bytes with an fdAT chunk in between. The two IDAT parts
        // must be joined, and the fdAT bytes must not get into the stream.
        AddChunk(extra, "IDAT", Bytes(data.begin(), data.begin() + 10));
        AddChunk(extra, "fdAT", {0, 0, 0, 1, 9, 9});
        AddChunk(extra, "IDAT", Bytes(data.begin() + 10, data.end()));
        AddChunk(extra, "IEND", {});
        extra.insert(extra.end(), {1, 2, 3, 4, 5});
        vyr::graphics::Image second;
        ASSERT_TRUE(Decode(extra, second));
        ExpectFormulaPixels(second, 9, 7, 8, 6);

        // Any chunk before IHDR fails, and the output stays as it was.
        Bytes early = Signature();
        AddChunk(early, "gAMA", {0, 0, 0, 1});
        // Skips the 8 signature bytes of the good file, as the new one already has its own.
        early.insert(early.end(), good.begin() + 8, good.end());
        EXPECT_FALSE(Decode(early, second));
        EXPECT_EQ(second.Width(), 9u);
    }

    TEST(PngDecoder, TransparencyKeysAndPaletteAlpha)
    {
        // 16-bit grey: the key matches the full 16-bit sample only.
        {
            Bytes file = Signature();
            AddChunk(file, "IHDR", Header(2, 1, 16, 0, false));
            AddChunk(file, "tRNS", {0x12, 0x34});
            // One row: filter byte 0, then the samples 0x1234 and 0x1235. Both narrow to 0x12, so
            // the key has to be compared before narrowing for only the first to become
            // transparent.
            AddChunk(file, "IDAT", Deflate({0, 0x12, 0x34, 0x12, 0x35}));
            AddChunk(file, "IEND", {});
            vyr::graphics::Image image;
            ASSERT_TRUE(Decode(file, image));
            const uint8_t expected[8] = {0x12, 0x12, 0x12, 0, 0x12, 0x12, 0x12, 255};
            EXPECT_EQ(std::memcmp(image.Pixels(), expected, 8), 0);
        }
        // Truecolour key on all three samples.
        {
            Bytes file = Signature();
            AddChunk(file, "IHDR", Header(2, 1, 8, 2, false));
            // The key holds two bytes per channel even at depth 8. The pixels 1, 2, 3 and 1, 2, 4
            // differ only in blue, so a match on fewer channels would clear both.
            AddChunk(file, "tRNS", {0, 1, 0, 2, 0, 3});
            AddChunk(file, "IDAT", Deflate({0, 1, 2, 3, 1, 2, 4}));
            AddChunk(file, "IEND", {});
            vyr::graphics::Image image;
            ASSERT_TRUE(Decode(file, image));
            const uint8_t expected[8] = {1, 2, 3, 0, 1, 2, 4, 255};
            EXPECT_EQ(std::memcmp(image.Pixels(), expected, 8), 0);
        }
        // Palette: tRNS shorter than the palette (the rest opaque), and an
        // index beyond the palette gives opaque black. tRNS before PLTE.
        {
            Bytes file = Signature();
            AddChunk(file, "IHDR", Header(4, 1, 8, 3, false));
            AddChunk(file, "tRNS", {10, 20});
            AddChunk(file, "PLTE", {1, 2, 3, 4, 5, 6, 7, 8, 9});
            // Three entries, so the last pixel's index 3 lies just past the end. The two tRNS
            // bytes cover entries 0 and 1, and entry 2 stays opaque.
            AddChunk(file, "IDAT", Deflate({0, 0, 1, 2, 3}));
            AddChunk(file, "IEND", {});
            vyr::graphics::Image image;
            ASSERT_TRUE(Decode(file, image));
            const uint8_t expected[16] = {1, 2, 3, 10, 4, 5, 6, 20, 7, 8, 9, 255, 0, 0, 0, 255};
            EXPECT_EQ(std::memcmp(image.Pixels(), expected, 16), 0);
        }
    }

    TEST(PngDecoder, DataStreamLengths)
    {
        vyr::graphics::Image image;
        // Deflate data that stop early: enough when the rows are all there
        // (extra rows inflated beyond the image are ignored), else false.
        Bytes raw = RawImageData(6, 4, 8, 2, false);
        // Four rows of one filter byte and 6 * 3 colour bytes: 4 * 19 = 76.
        const size_t needed = raw.size();
        raw.insert(raw.end(), 100, 7);
        Bytes data = Deflate(raw);
        {
            Bytes file = Signature();
            AddChunk(file, "IHDR", Header(6, 4, 8, 2, false));
            AddChunk(file, "IDAT", data);
            AddChunk(file, "IEND", {});
            ASSERT_TRUE(Decode(file, image));
            ExpectFormulaPixels(image, 6, 4, 8, 2);
        }
        {
            // Stored blocks make the cut exact: the rows but not the end.
            Bytes stored = {0x78, 0x01, 0x00, uint8_t(needed), uint8_t(needed >> 8), uint8_t(~needed),
                            uint8_t(~needed >> 8)};
            // Drops the 100 extra bytes, so that the data match the length of 76 written in the
            // stored block's header.
            raw.resize(needed);
            stored.insert(stored.end(), raw.begin(), raw.end());
            // Four bytes in the place of the zlib checksum. The block is not marked as the last
            // one, so the deflate data simply run out after the rows.
            stored.insert(stored.end(), {0, 0, 0, 0});
            Bytes file = Signature();
            AddChunk(file, "IHDR", Header(6, 4, 8, 2, false));
            AddChunk(file, "IDAT", stored);
            AddChunk(file, "IEND", {});
            vyr::graphics::Image cut;
            EXPECT_TRUE(Decode(file, cut));
            // One row byte short.
            Bytes shorter = stored;
            // The fifth byte from the end is the last row byte, just before the checksum. The
            // header still claims 76 bytes and only 75 remain, so the answer is false only if the
            // checksum bytes are not taken as row data.
            shorter.erase(shorter.end() - 5);
            file = Signature();
            AddChunk(file, "IHDR", Header(6, 4, 8, 2, false));
            AddChunk(file, "IDAT", shorter);
            AddChunk(file, "IEND", {});
            EXPECT_FALSE(Decode(file, cut));
        }
    }

    TEST(PngDecoder, FaultsAnswerFalse)
    {
        const Bytes good = MakePng(5, 5, 8, 2, false);
        // Builds a file around the given header, with an optional chunk between it and the image
        // data, where a palette belongs.
        auto withHeader = [](Bytes header, Bytes extraChunk = {}, const char* extraType = nullptr) {
            Bytes file = Signature();
            AddChunk(file, "IHDR", header);
            if (extraType)
                AddChunk(file, extraType, extraChunk);
            AddChunk(file, "IDAT", Deflate(Bytes(64, 0)));
            AddChunk(file, "IEND", {});
            return file;
        };
        Bytes badHeaderCompression = Header(5, 5, 8, 2, false);
        badHeaderCompression[10] = 1;
        Bytes badFilterMethod = Header(5, 5, 8, 2, false);
        badFilterMethod[11] = 1;
        Bytes badInterlace = Header(5, 5, 8, 2, false);
        badInterlace[12] = 2;
        Bytes longHeader = Header(5, 5, 8, 2, false);
        // Makes the body 14 bytes long instead of 13.
        longHeader.push_back(0);
        Bytes badFilter = good;
        struct Case
        {
            const char* name;
            Bytes file;
        };
        // The two palette cases break different rules: 4 bytes are not a multiple of 3, while 771
        // bytes are exactly 257 entries, one more than an index of eight bits can reach.
        std::vector<Case> cases = {
            {"empty", {}},
            {"signature only", Signature()},
            {"zero width", withHeader(Header(0, 5, 8, 2, false))},
            {"zero height", withHeader(Header(5, 0, 8, 2, false))},
            {"width above 2^31 - 1", withHeader(Header(0x80000000u, 1, 8, 2, false))},
            {"colour type 5", withHeader(Header(5, 5, 8, 5, false))},
            {"palette depth 16", withHeader(Header(5, 5, 16, 3, false))},
            {"truecolour depth 4", withHeader(Header(5, 5, 4, 2, false))},
            {"compression method", withHeader(badHeaderCompression)},
            {"filter method", withHeader(badFilterMethod)},
            {"interlace method", withHeader(badInterlace)},
            {"header length", withHeader(longHeader)},
            {"palette length", withHeader(Header(5, 5, 8, 2, false), Bytes(4, 0), "PLTE")},
            {"palette too long", withHeader(Header(5, 5, 8, 2, false), Bytes(771, 0), "PLTE")},
            {"indexed without palette", withHeader(Header(5, 5, 8, 3, false))},
            {"no image data", [] {
                 Bytes f = Signature();
                 AddChunk(f, "IHDR", Header(5, 5, 8, 2, false));
                 // The deflate bytes 03 00 are a final block with nothing but its end code, so
                 // there are no rows at all.
                 AddChunk(f, "IDAT", {0x78, 0x01, 0x03, 0x00, 0});
                 AddChunk(f, "IEND", {});
                 return f;
             }()},
            {"damaged deflate", [] {
                 Bytes f = Signature();
                 AddChunk(f, "IHDR", Header(5, 5, 8, 2, false));
                 // The low three bits of 0xFF say final block and block type 3, which deflate
                 // reserves, so inflating must fail at once.
                 AddChunk(f, "IDAT", {0x78, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
                 AddChunk(f, "IEND", {});
                 return f;
             }()},
            {"filter type 5", [] {
                 Bytes raw = RawImageData(5, 5, 8, 2, false);
                 // The first raw byte is the filter type of the first row; types run from 0 to 4.
                 raw[0] = 5;
                 Bytes f = Signature();
                 AddChunk(f, "IHDR", Header(5, 5, 8, 2, false));
                 AddChunk(f, "IDAT", Deflate(raw));
                 AddChunk(f, "IEND", {});
                 return f;
             }()},
            {"no IEND", Bytes(good.begin(), good.end() - 12)},
        };
        // Cut anywhere before the end of IEND.
        for (size_t cut : {size_t(8), size_t(20), good.size() / 2, good.size() - 13, good.size() - 1})
            cases.push_back({"cut", Bytes(good.begin(), good.begin() + cut)});
        for (const Case& c : cases)
        {
            // Starts with a small Y8 image, a format the successful decodes here do not give, so a
            // failed decode that touched its output would show up below.
            vyr::graphics::Image image(vyr::graphics::PixelFormat::Y8, 2, 3);
            EXPECT_FALSE(Decode(c.file, image)) << c.name;
            EXPECT_EQ(image.Format(), vyr::graphics::PixelFormat::Y8) << c.name;
            EXPECT_EQ(image.Width(), 2u) << c.name;
        }
    }

    TEST(PngDecoder, HugeHeadersAndBombsStopEarly)
    {
        // Beyond the picture budget: false before any allocation.
        Bytes file = Signature();
        // Each side is within the limit of 2^31 - 1, so the total has to be refused. At 8 bytes a
        // pixel it is close to 2^65, more than 64 bits can hold, so the size check must not rely
        // on a product that wraps.
        AddChunk(file, "IHDR", Header(0x7FFFFFFF, 0x7FFFFFFF, 16, 6, false));
        AddChunk(file, "IDAT", Deflate(Bytes(1000, 0)));
        AddChunk(file, "IEND", {});
        vyr::graphics::Image image;
        EXPECT_FALSE(Decode(file, image));

        // Within the budget but with far too little data: no image is made.
        file = Signature();
        // One row takes 1 + 16384 * 4 = 65537 bytes, and the stream holds only 1000.
        AddChunk(file, "IHDR", Header(16384, 16384, 8, 6, false));
        AddChunk(file, "IDAT", Deflate(Bytes(1000, 0)));
        AddChunk(file, "IEND", {});
        EXPECT_FALSE(Decode(file, image));

        // A bomb: 16 MiB of zeros for a 4 x 4 picture inflates only its rows.
        core::Array<uint8_t> out;
        const Bytes bomb = Deflate(Bytes(16u << 20, 0));
        // Takes the bare deflate data, without the two header bytes and the four checksum bytes.
        // Reaching the limit of 100 counts as success although the stream goes on.
        ASSERT_TRUE(browser::graphics::InflatePngData(bomb.data() + 2, bomb.size() - 6, out, 100));
        EXPECT_EQ(out.Count(), 100u);
        file = Signature();
        // This picture needs only 4 * (1 + 4) = 20 bytes of the 16 MiB.
        AddChunk(file, "IHDR", Header(4, 4, 8, 0, false));
        AddChunk(file, "IDAT", bomb);
        AddChunk(file, "IEND", {});
        ASSERT_TRUE(Decode(file, image));
        EXPECT_EQ(image.Width(), 4u);
    }

    TEST(PngDecoder, UnfilterWithoutPreviousRow)
    {
        // Up changes nothing, Average adds half the left byte, Paeth the left byte.
        struct Case
        {
            uint32_t type;
            uint8_t expected[4];
        };
        // The distance is 2, so only the last two bytes have a left neighbour. Average gives 30 +
        // 10 / 2 = 35 and 40 + 20 / 2 = 50; Paeth gives 30 + 10 = 40 and 40 + 20 = 60.
        const Case cases[] = {{2, {10, 20, 30, 40}}, {3, {10, 20, 35, 50}}, {4, {10, 20, 40, 60}}};
        for (const Case& c : cases)
        {
            uint8_t row[4] = {10, 20, 30, 40};
            // The row is restored in place, and a null previous row counts as zeros.
            ASSERT_TRUE(browser::graphics::UnfilterPngRow(c.type, row, nullptr, 4, 2));
            EXPECT_EQ(std::memcmp(row, c.expected, 4), 0) << c.type;
        }
        uint8_t row[1] = {0};
        EXPECT_FALSE(browser::graphics::UnfilterPngRow(5, row, nullptr, 1, 1));
    }

    TEST(PngDecoder, SeededDamageNeverCrashes)
    {
        // Small IDAT pieces give many chunks, so random changes hit lengths, types and checksums
        // as well as image data.
        const Bytes sources[] = {MakePng(17, 11, 8, 6, true, 40), MakePng(9, 9, 2, 3, false, 30),
                                 MakePng(7, 5, 16, 2, true, 25)};
        // The fixed seed makes each run damage the same bytes, so a failure can be repeated.
        core::test::SeededRandom random{0x2545F4914F6CDD1Dull};
        for (const Bytes& source : sources)
        {
            // The cuts run from the empty file to one byte short of the whole, and each must fail,
            // as even the last one breaks the IEND chunk.
            for (size_t cut = 0; cut < source.size(); ++cut)
            {
                vyr::graphics::Image image;
                EXPECT_FALSE(Decode(Bytes(source.begin(), source.begin() + cut), image));
            }
            for (int round = 0; round < 300; ++round)
            {
                // Each round starts again from the intact file, so damage does not pile up.
                Bytes damaged = source;
                const size_t changes = 1 + random.Below(4);
                for (size_t i = 0; i < changes; ++i)
                    damaged[random.Below(damaged.size())] = uint8_t(random.Next());
                vyr::graphics::Image image;
                const bool decoded = Decode(damaged, image);
                // Either answer is allowed, because a change may hit a checksum or a byte that is
                // not used. A successful decode must still give a pixel buffer that fits its own
                // size, which a changed header may have altered.
                if (decoded)
                {
                    EXPECT_EQ(image.ByteCount(), uint64_t(image.Width()) * image.Height() * 4);
                }
            }
        }
    }
}
}
