// The JPEG reader against files of cjpeg (libjpeg-turbo-progs) with djpeg's
// default output as the reference (data/jpg, made once from a generated
// picture), and against small files written here for exact colour cases and
// every header fault.

#include "vyr/graphics/jpg/Exception.h"
#include "vyr/graphics/jpg/JPG.h"

#include "core/MemoryStream.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace jpg_reader_tests
{
namespace
{
    using Bytes = std::vector<uint8_t>;
    using vyr::graphics::PixelFormat;
    using vyr::graphics::jpg::JPG;

    Bytes ReadJpgFixture(const std::string& name) { return core::test::ReadDataFile("data/jpg/" + name); }

    // Samples are packed without row padding, one or three bytes per pixel.
    struct Pnm
    {
        uint32_t width = 0, height = 0, channels = 0;
        Bytes pixels;
    };

    // A binary PGM or PPM of maxval 255 as djpeg writes it.
    Pnm ParsePnm(const Bytes& file)
    {
        Pnm pnm;
        // Skips the two-character magic, P5 or P6.
        size_t at = 2;
        // Width, height and maxval, in that order; the last is read just to get past it.
        uint32_t fields[3];
        for (uint32_t& field : fields)
        {
            while (at < file.size() && std::isspace(file[at]))
                ++at;
            field = 0;
            while (at < file.size() && std::isdigit(file[at]))
                field = field * 10 + (file[at++] - '0');
        }
        // Exactly one whitespace byte separates the header from the samples. Skipping more would
        // eat samples that happen to have a whitespace value.
        ++at;
        pnm.channels = file[1] == '5' ? 1 : 3;
        pnm.width = fields[0];
        pnm.height = fields[1];
        pnm.pixels.assign(file.begin() + at, file.end());
        return pnm;
    }

    // The stream ends with this call, so whatever a test reads afterwards comes from the reader
    // itself.
    void Decode(JPG& reader, const Bytes& bytes)
    {
        core::MemoryStream stream(bytes.data(), bytes.size());
        reader.Read(stream);
    }

    // Gives the exception's kind and message as one text, such as "BadFormat: zero width", or
    // "decoded" on success, so faults and successes can share a table. An exception not derived
    // from core::Exception passes through and fails the test.
    std::string ErrorOf(const Bytes& bytes)
    {
        JPG reader;
        try
        {
            Decode(reader, bytes);
        }
        catch (const core::Exception& e)
        {
            return core::test::Std(e.Text());
        }
        return "decoded";
    }

    TEST(JpgReader, MatchesDjpegByteForByte)
    {
        const char* names[] = {"base444",     "base420",      "base422",         "base440",        "base411",
                               "grey",        "rgb",          "optimize",        "progressive",    "progressive420",
                               "restart-rows", "restart-blocks", "scans",        "narrow422"};
        for (const char* name : names)
        {
            SCOPED_TRACE(name);
            const Bytes file = ReadJpgFixture(std::string(name) + ".jpg");
            ASSERT_FALSE(file.empty());
            const Pnm reference = ParsePnm(ReadJpgFixture(std::string(name) + ".pnm"));
            JPG reader;
            Decode(reader, file);
            const vyr::graphics::Image& image = reader.GetImage();
            EXPECT_EQ(reader.GetImageCount(), 1u);
            ASSERT_EQ(image.Format(), reference.channels == 1 ? PixelFormat::Y8 : PixelFormat::R8G8B8);
            ASSERT_EQ(image.Width(), reference.width);
            ASSERT_EQ(image.Height(), reference.height);
            // Rows carry no padding, unlike R8G8B8 rows in LegacyImage, which is what lets the
            // loop below compare both pictures by one index.
            ASSERT_EQ(image.Pitch(), uint64_t(reference.width) * reference.channels);
            // Must stop the test on a mismatch, since the loop reads the image up to the
            // reference's size.
            ASSERT_EQ(image.ByteCount(), reference.pixels.size());
            // Counting gives one failure with the extent of the damage instead of a message per
            // byte.
            size_t differing = 0;
            for (size_t i = 0; i < reference.pixels.size(); ++i)
                if (image.Pixels()[i] != reference.pixels[i])
                    ++differing;
            EXPECT_EQ(differing, 0u);
        }
    }

    // ---- Small files written here: flat blocks, quantisation 1. ----------

    struct BitWriter
    {
        Bytes out;
        // Holds the bits of the byte being built; count says how many are in it, from 0 to 7
        // between calls.
        uint32_t acc = 0;
        int count = 0;
        // Appends the low n bits, highest first, the order in which JPEG entropy data is read.
        void Put(uint32_t bits, int n)
        {
            for (int i = n - 1; i >= 0; --i)
            {
                acc = (acc << 1) | ((bits >> i) & 1);
                if (++count == 8)
                {
                    out.push_back(uint8_t(acc));
                    // A data byte of FF must be followed by 00, or a decoder would take it for the
                    // start of a marker.
                    if (acc == 0xFF)
                        out.push_back(0);
                    acc = 0;
                    count = 0;
                }
            }
        }
        // Fills the last byte with ones, the padding JPEG uses before a marker. On a byte boundary
        // it adds nothing.
        void Flush()
        {
            while (count != 0)
                Put(1, 1);
        }
    };

    // Codes of the standard luminance DC table for sizes 0 to 11.
    void PutDc(BitWriter& writer, int diff)
    {
        // Indexed by size. The codes have to agree with the counts and symbols that Tables()
        // writes, as the decoder rebuilds them from there.
        static const uint32_t codes[12] = {0, 2, 3, 4, 5, 6, 14, 30, 62, 126, 254, 510};
        static const int lengths[12] = {2, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9};
        int magnitude = diff < 0 ? -diff : diff;
        int s = 0;
        // Finds the number of bits in the magnitude, 0 for a difference of 0. Samples of 0 to 255
        // give differences of at most 8 * 255 = 2040, which needs 11 bits, the last size in the
        // table.
        while (magnitude >> s)
            ++s;
        writer.Put(codes[s], lengths[s]);
        // Negative values are stored offset by 2^s - 1. With size 3, +5 is written as 101 and -5
        // as -5 + 8 - 1 = 2, or 010; a leading 0 marks the negative. Size 0 has no extra bits.
        if (s)
            writer.Put(uint32_t(diff > 0 ? diff : diff + (1 << s) - 1), s);
    }

    struct FlatComponent
    {
        uint8_t id;
        // Horizontal and vertical sampling factors. They share one byte of the frame header, four
        // bits each.
        uint8_t h, v;
        uint8_t value; // every sample
    };

    // The two length bytes are big-endian and count themselves but not the marker, hence the + 2.
    // The body can hold at most 65533 bytes.
    void Segment(Bytes& file, uint8_t marker, const Bytes& body)
    {
        file.insert(file.end(), {0xFF, marker, uint8_t((body.size() + 2) >> 8), uint8_t(body.size() + 2)});
        file.insert(file.end(), body.begin(), body.end());
    }

    Bytes Tables()
    {
        Bytes file;
        // The zero selects 8-bit entries and table 0. With 64 ones, the coefficients written are
        // the ones the decoder uses.
        Bytes dqt = {0x00};
        dqt.insert(dqt.end(), 64, 1);
        Segment(file, 0xDB, dqt);
        // Class and id, then the number of codes of each length from 1 to 16: one of length 2,
        // five of length 3 and one each of lengths 4 to 9. That makes the 12 symbols appended
        // below, sizes 0 to 11.
        Bytes dc = {0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
        for (uint8_t s = 0; s < 12; ++s)
            dc.push_back(s);
        Segment(file, 0xC4, dc);
        // AC table 0 has a single one-bit code, "0", meaning end of block. That is why a lone zero
        // bit finishes each flat block.
        Bytes ac = {0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00};
        Segment(file, 0xC4, ac);
        return file;
    }

    // A baseline file whose every block is flat at its component's value.
    // With a restart interval, RST markers follow every `restart` MCUs,
    // numbered in sequence or, with a fixed code, all alike.
    Bytes MakeFlatJpeg(uint32_t width, uint32_t height, const std::vector<FlatComponent>& components,
                       const Bytes& app = {}, uint32_t restart = 0, uint8_t fixedRestartCode = 0)
    {
        Bytes file = {0xFF, 0xD8};
        // Application segments go straight after the start marker, ahead of the frame header, so
        // the reader has seen them before it meets the components.
        file.insert(file.end(), app.begin(), app.end());
        if (restart)
            Segment(file, 0xDD, {uint8_t(restart >> 8), uint8_t(restart)});
        const Bytes tables = Tables();
        file.insert(file.end(), tables.begin(), tables.end());
        // Sample precision, then height before width, both big-endian.
        Bytes sof = {8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width),
                     uint8_t(components.size())};
        uint32_t hMax = 1, vMax = 1;
        for (const FlatComponent& c : components)
        {
            sof.insert(sof.end(), {c.id, uint8_t(c.h << 4 | c.v), 0});
            hMax = std::max<uint32_t>(hMax, c.h);
            vMax = std::max<uint32_t>(vMax, c.v);
        }
        Segment(file, 0xC0, sof);
        Bytes sos = {uint8_t(components.size())};
        for (const FlatComponent& c : components)
            sos.insert(sos.end(), {c.id, 0x00});
        // One pass over all 64 coefficients at full precision, as a baseline scan requires.
        sos.insert(sos.end(), {0, 63, 0});
        Segment(file, 0xDA, sos);
        BitWriter writer;
        // An MCU covers 8 * hMax by 8 * vMax pixels and partial ones count in full: 29 x 11 with
        // hMax 3 gives 2 across and 2 down, so 4.
        const uint32_t mcus = ((width + 8 * hMax - 1) / (8 * hMax)) * ((height + 8 * vMax - 1) / (8 * vMax));
        // DC values are coded as differences from the previous block of the same component, so
        // each component has its own predictor.
        std::vector<int> predictors(components.size(), 0);
        for (uint32_t m = 0; m < mcus; ++m)
        {
            // No marker goes before the first MCU or after the last. With 15 MCUs and an interval
            // of 2, markers precede MCUs 2, 4 and so on to 14, seven in all.
            if (restart && m && m % restart == 0)
            {
                // A marker has to start on a byte boundary. Its two bytes then go straight into
                // out, because Put would add a 00 after the FF.
                writer.Flush();
                writer.out.push_back(0xFF);
                // The first marker, before MCU number `restart`, is D0; after D7 the numbering
                // wraps to D0.
                writer.out.push_back(fixedRestartCode ? fixedRestartCode : uint8_t(0xD0 + (m / restart - 1) % 8));
                // The decoder forgets its predictors at a restart, so the writer must as well, or
                // later blocks would come out shifted.
                std::fill(predictors.begin(), predictors.end(), 0);
            }
            for (size_t i = 0; i < components.size(); ++i)
                for (int b = 0; b < components[i].h * components[i].v; ++b)
                {
                    // A flat block has just a DC coefficient, 8 times the sample less 128: a value
                    // of 200 gives 576.
                    const int dc = 8 * (int(components[i].value) - 128);
                    PutDc(writer, dc - predictors[i]);
                    predictors[i] = dc;
                    writer.Put(0, 1); // end of block
                }
        }
        writer.Flush();
        file.insert(file.end(), writer.out.begin(), writer.out.end());
        file.insert(file.end(), {0xFF, 0xD9});
        return file;
    }

    // One sequential scan per component (all 1 x 1), `between` inserted
    // after the first scan.
    Bytes MakeSeparateScansJpeg(uint32_t width, uint32_t height, const std::vector<FlatComponent>& components,
                                const Bytes& app, const Bytes& between)
    {
        Bytes file = {0xFF, 0xD8};
        file.insert(file.end(), app.begin(), app.end());
        const Bytes tables = Tables();
        file.insert(file.end(), tables.begin(), tables.end());
        Bytes sof = {8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width),
                     uint8_t(components.size())};
        for (const FlatComponent& c : components)
            sof.insert(sof.end(), {c.id, 0x11, 0});
        Segment(file, 0xC0, sof);
        const uint32_t blocks = ((width + 7) / 8) * ((height + 7) / 8);
        for (size_t i = 0; i < components.size(); ++i)
        {
            // One component, tables 0, the full range of coefficients.
            Segment(file, 0xDA, {1, components[i].id, 0x00, 0, 63, 0});
            BitWriter writer;
            // Prediction starts again from 0 in each scan, hence a predictor local to the loop.
            int predictor = 0;
            for (uint32_t b = 0; b < blocks; ++b)
            {
                const int dc = 8 * (int(components[i].value) - 128);
                PutDc(writer, dc - predictor);
                predictor = dc;
                writer.Put(0, 1);
            }
            writer.Flush();
            file.insert(file.end(), writer.out.begin(), writer.out.end());
            // Segments placed here are met after the first component's data and before the other
            // scans, which lets a test change tables midway.
            if (i == 0)
                file.insert(file.end(), between.begin(), between.end());
        }
        file.insert(file.end(), {0xFF, 0xD9});
        return file;
    }

    // With this segment the reader takes three components as YCbCr even when their ids spell RGB.
    Bytes Jfif()
    {
        Bytes file;
        Segment(file, 0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
        return file;
    }

    // The last byte states the colour transform: in these tests 0 leaves three components
    // unconverted, 1 means YCbCr and 2 means YCCK.
    Bytes Adobe(uint8_t transform)
    {
        Bytes file;
        Segment(file, 0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, transform});
        return file;
    }

    // Takes three bytes, so the file must decode to a three-channel picture. They are copied out
    // before the reader goes away.
    std::array<uint8_t, 3> FirstPixel(const Bytes& file)
    {
        JPG reader;
        Decode(reader, file);
        const uint8_t* p = reader.GetImage().Pixels();
        return {p[0], p[1], p[2]};
    }

    TEST(JpgReader, ColourTransformChoice)
    {
        using Rgb = std::array<uint8_t, 3>;
        // Y 100, Cb 150, Cr 90: the fixed-point conversion.
        const int y = 100, cb = 150 - 128, cr = 90 - 128;
        // Offsets are 16.16 fixed point with 32768 added for rounding, and the shift rounds
        // negatives down. With cb 22 and cr -38 red moves by -53, green by +20 and blue by +39,
        // giving 47, 120, 139.
        const Rgb converted = {uint8_t(y + ((91881 * cr + 32768) >> 16)),
                               uint8_t(y + ((32768 - 22554 * cb - 46802 * cr) >> 16)),
                               uint8_t(y + ((116130 * cb + 32768) >> 16))};
        const Rgb raw = {100, 150, 90};
        const std::vector<FlatComponent> ycc = {{1, 1, 1, 100}, {2, 1, 1, 150}, {3, 1, 1, 90}};
        const std::vector<FlatComponent> rgbIds = {{'R', 1, 1, 100}, {'G', 1, 1, 150}, {'B', 1, 1, 90}};
        // The next five lines pin the precedence. Without application segments the ids decide: 1,
        // 2, 3 means YCbCr and R, G, B means raw. A JFIF segment overrides the ids, and so does an
        // Adobe transform, in both directions.
        EXPECT_EQ(FirstPixel(MakeFlatJpeg(9, 9, ycc)), converted);
        EXPECT_EQ(FirstPixel(MakeFlatJpeg(9, 9, rgbIds)), raw);
        EXPECT_EQ(FirstPixel(MakeFlatJpeg(9, 9, rgbIds, Jfif())), converted);
        EXPECT_EQ(FirstPixel(MakeFlatJpeg(9, 9, ycc, Adobe(0))), raw);
        EXPECT_EQ(FirstPixel(MakeFlatJpeg(9, 9, rgbIds, Adobe(1))), converted);

        // Four components: inverted CMYK without Adobe (all 255: white),
        // YCCK with an Adobe transform.
        EXPECT_EQ(FirstPixel(MakeFlatJpeg(9, 9, {{1, 1, 1, 255}, {2, 1, 1, 255}, {3, 1, 1, 255}, {4, 1, 1, 255}})),
                  (Rgb{255, 255, 255}));
        // Computes v * k / 255 rounded, without a division. For 200 and 128: 25728 >> 8 is 100,
        // and (25728 + 100) >> 8 is 100.
        auto scale = [](int v, int k) {
            const int t = v * k + 128;
            return uint8_t((t + (t >> 8)) >> 8);
        };
        // The fourth component acts as a brightness: each of the others is multiplied by 128 /
        // 255, giving 100, 50 and 25.
        EXPECT_EQ(FirstPixel(MakeFlatJpeg(9, 9, {{1, 1, 1, 200}, {2, 1, 1, 100}, {3, 1, 1, 50}, {4, 1, 1, 128}})),
                  (Rgb{scale(200, 128), scale(100, 128), scale(50, 128)}));
        const Rgb ycck = FirstPixel(
            MakeFlatJpeg(9, 9, {{1, 1, 1, 100}, {2, 1, 1, 150}, {3, 1, 1, 90}, {4, 1, 1, 200}}, Adobe(2)));
        // The first three components convert as YCbCr to 47, 120, 139, are inverted to 208, 135,
        // 116 and then scaled by 200 / 255, giving 163, 106, 91.
        EXPECT_EQ(ycck, (Rgb{scale(255 - converted[0], 200), scale(255 - converted[1], 200),
                             scale(255 - converted[2], 200)}));
    }

    TEST(JpgReader, GreyscaleAndSamplingShapes)
    {
        JPG reader;
        // The width needs two blocks, of which the second is cropped to 5 columns; the pitch
        // follows the picture and not the blocks.
        Decode(reader, MakeFlatJpeg(13, 5, {{1, 1, 1, 77}}));
        ASSERT_EQ(reader.GetImage().Format(), PixelFormat::Y8);
        EXPECT_EQ(reader.GetImage().Pitch(), 13u);
        for (uint64_t i = 0; i < reader.GetImage().ByteCount(); ++i)
            ASSERT_EQ(reader.GetImage().Pixels()[i], 77);

        // Factors 3 and 1 (nearest sample) on an odd size: flat planes stay flat.
        Decode(reader, MakeFlatJpeg(29, 11, {{1, 3, 1, 128}, {2, 1, 1, 128}, {3, 1, 1, 128}}, Jfif()));
        // The same reader decodes a second file, so the grey picture from before must have been
        // replaced. Chroma at 128 is neutral, so all three channels equal the luminance and every
        // byte can be compared with 128.
        EXPECT_EQ(reader.GetImage().Width(), 29u);
        for (uint64_t i = 0; i < reader.GetImage().ByteCount(); ++i)
            ASSERT_EQ(reader.GetImage().Pixels()[i], 128);
    }

    // An 8 x 8 greyscale baseline file with the given DC and AC tables (16
    // counts and the symbols) and entropy bits, written as 0/1 characters.
    Bytes MakeCustomTableJpeg(const Bytes& dcTable, const Bytes& acTable, const char* bits)
    {
        Bytes file = {0xFF, 0xD8};
        Bytes dqt = {0x00};
        dqt.insert(dqt.end(), 64, 1);
        Segment(file, 0xDB, dqt);
        Bytes dc = {0x00};
        dc.insert(dc.end(), dcTable.begin(), dcTable.end());
        Segment(file, 0xC4, dc);
        Bytes ac = {0x10};
        ac.insert(ac.end(), acTable.begin(), acTable.end());
        Segment(file, 0xC4, ac);
        // 8 x 8 with one component is a single block, so the bits given describe one DC value and
        // the AC codes that follow.
        Segment(file, 0xC0, {8, 0, 8, 0, 8, 1, 1, 0x11, 0});
        Segment(file, 0xDA, {1, 1, 0x00, 0, 63, 0});
        BitWriter writer;
        for (const char* b = bits; *b; ++b)
            writer.Put(*b == '1' ? 1 : 0, 1);
        // Pads with ones, which a decoder may see as further bits if the given ones end too early.
        writer.Flush();
        file.insert(file.end(), writer.out.begin(), writer.out.end());
        file.insert(file.end(), {0xFF, 0xD9});
        return file;
    }

    TEST(JpgReader, EntropyDataFaults)
    {
        // 16 counts: one code of length 1 (then the symbols).
        const Bytes oneCode = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        // The table's one code is "0", and its symbol says the DC difference has 16 bits, more
        // than a decoder of 8-bit files accepts.
        Bytes dcSize16 = oneCode;
        dcSize16.push_back(16);
        // Same code, but size 0: a difference of zero with no extra bits, so the AC codes begin
        // with the second bit.
        Bytes dcSize0 = oneCode;
        dcSize0.push_back(0);
        // Two codes of length 2: end of block "00" and a run of 15 zeros
        // before a one-bit value, "01".
        const Bytes acRuns = {0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0xF1};
        struct Case
        {
            Bytes file;
            const char* text;
        };
        // In the last case "0" is the DC value and "00" ends the block; the two bits after that
        // are left over and must not matter.
        const std::vector<Case> cases = {
            {MakeCustomTableJpeg(dcSize16, acRuns, "0"), "BadFormat: invalid dc coefficient size"},
            // Runs reach positions 16, 32 and 48; the fourth passes 63.
            {MakeCustomTableJpeg(dcSize0, acRuns, "0011011011011"), "BadFormat: coefficient index out of range"},
            // Ones only: no code of the DC table starts with 1.
            {MakeCustomTableJpeg(dcSize0, acRuns, "11111111"), "BadFormat: invalid huffman code"},
            {MakeCustomTableJpeg(dcSize0, acRuns, "00000"), "decoded"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(ErrorOf(c.file), c.text);
    }

    TEST(JpgReader, RestartsScansAndLatchedTables)
    {
        const std::vector<FlatComponent> grey = {{1, 1, 1, 90}};
        // Restart markers in sequence, or all RST3: both decode alike.
        for (uint8_t code : {uint8_t(0), uint8_t(0xD3)})
        {
            JPG reader;
            // 15 MCUs with seven markers. With all of them RST3 the file still decodes, so the
            // reader does not insist on the sequence number.
            Decode(reader, MakeFlatJpeg(40, 24, grey, {}, 2, code));
            for (uint64_t i = 0; i < reader.GetImage().ByteCount(); ++i)
                ASSERT_EQ(reader.GetImage().Pixels()[i], 90);
        }
        // A marker that is not a restart where one is due.
        EXPECT_EQ(ErrorOf(MakeFlatJpeg(40, 24, grey, {}, 2, 0xC8)), "BadFormat: missing restart marker");
        // A file that ends right after its scan, without EOI, decodes.
        Bytes noEnd = MakeFlatJpeg(40, 24, grey);
        // Removes the two bytes of the end marker.
        noEnd.resize(noEnd.size() - 2);
        EXPECT_EQ(ErrorOf(noEnd), "decoded");

        // A DQT after the first scan redefines table 0 for the components
        // that no scan has named yet; the first keeps the table it took.
        Bytes doubled;
        Bytes dqt = {0x00};
        dqt.insert(dqt.end(), 64, 2);
        Segment(doubled, 0xDB, dqt);
        JPG reader;
        // Adobe transform 0 keeps the components raw, so the three bytes of a pixel are the three
        // component values and show which table each one used.
        Decode(reader, MakeSeparateScansJpeg(16, 8, {{1, 1, 1, 100}, {2, 1, 1, 140}, {3, 1, 1, 150}}, Adobe(0),
                                             doubled));
        const uint8_t* p = reader.GetImage().Pixels();
        EXPECT_EQ(p[0], 100);
        // Doubling the table doubles the distance from 128: 140 was written as 12 above and comes
        // out as 152. The first component, whose scan came before the new table, stays at 100.
        EXPECT_EQ(p[1], 128 + 2 * (140 - 128));
        EXPECT_EQ(p[2], 128 + 2 * (150 - 128));
    }

    // Takes the file by value and overwrites in place, so the original is untouched and the length
    // stays the same. The patch must lie inside the file.
    Bytes Patched(Bytes file, size_t at, std::initializer_list<uint8_t> bytes)
    {
        std::copy(bytes.begin(), bytes.end(), file.begin() + at);
        return file;
    }

    // Offset of the first marker with the code (after its FF).
    size_t MarkerAt(const Bytes& file, uint8_t code)
    {
        // Starts after the start marker and looks at raw bytes without following segment lengths.
        for (size_t i = 2; i + 1 < file.size(); ++i)
            if (file[i] == 0xFF && file[i + 1] == code)
                return i + 1;
        // Zero can stand for "not found" because a match returns at least 3.
        return 0;
    }

    TEST(JpgReader, HeaderFaultsAndRefusals)
    {
        const Bytes good = MakeFlatJpeg(16, 16, {{1, 1, 1, 10}, {2, 1, 1, 20}, {3, 1, 1, 30}});
        // Points at the code byte, so +1 and +2 are the segment length, +3 the precision, +4 the
        // height, +6 the width, +8 the component count, and +9, +10 and +11 the first component's
        // id, sampling and quantisation table; +12 is the second id.
        const size_t sof = MarkerAt(good, 0xC0);
        // From here +3 is the component count, +4 the first id, +5 its table numbers and +6 the
        // second id.
        const size_t sos = MarkerAt(good, 0xDA);
        const size_t dqt = MarkerAt(good, 0xDB);
        // The first of the two Huffman segments, so the DC table: +3 holds class and id, +4 the
        // number of one-bit codes.
        const size_t dht = MarkerAt(good, 0xC4);
        // Inserting at a marker's offset minus 1 puts the bytes before its FF, so the marker
        // itself stays whole.
        auto inserted = [&](size_t at, Bytes bytes) {
            Bytes file = good;
            file.insert(file.begin() + at, bytes.begin(), bytes.end());
            return file;
        };
        Bytes noScan = {0xFF, 0xD8};
        const Bytes tables = Tables();
        noScan.insert(noScan.end(), tables.begin(), tables.end());
        struct Case
        {
            Bytes file;
            const char* text;
        };
        // Rows derived from `good` damage one spot of a file that otherwise decodes, so the
        // message shows which check fired. Sampling 0x44, for instance, makes 4 * 4 + 1 + 1 = 18
        // blocks per MCU, over the limit of 10, and cutting four bytes takes the end marker and
        // the last two bytes of scan data.
        const std::vector<Case> cases = {
            {{0xFF, 0xD9}, "BadFormat: not a JPEG file (no start of image marker)"},
            {{0xFF, 0xD8, 0xFF, 0xD8}, "BadFormat: duplicate start of image marker"},
            {{0xFF, 0xD8, 0xFF, 0xD9}, "BadFormat: no image data"},
            {{0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x01}, "BadFormat: invalid segment length"},
            {{0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x09, 1}, "BadFormat: segment runs past the end of the file"},
            {{0xFF, 0xD8, 0xFF, 0xFE}, "BadFormat: premature end of file"},
            {noScan, "BadFormat: premature end of file"},
            {{0xFF, 0xD8, 0xFF, 0xC8, 0x00, 0x02}, "BadFormat: unknown marker 200"},
            {Patched(good, sof, {0xC3}), "NotImplemented: lossless and hierarchical JPEG files are not supported"},
            {Patched(good, sof, {0xC9}), "NotImplemented: arithmetic coded JPEG files are not supported"},
            {ReadJpgFixture("arithmetic.jpg"), "NotImplemented: arithmetic coded JPEG files are not supported"},
            {Patched(good, sof + 3, {12}), "NotImplemented: 12-bit JPEG files are not supported"},
            {Patched(good, sof + 4, {0, 0}),
             "NotImplemented: JPEG files that give their height at the end of the first scan are not supported"},
            {Patched(good, sof + 6, {0, 0}), "BadFormat: zero width"},
            {Patched(good, sof + 8, {0}), "BadFormat: no components"},
            {Patched(good, sof + 8, {2}), "NotImplemented: JPEG files with 2 components are not supported"},
            {Patched(good, sof + 8, {1}), "BadFormat: invalid frame header length"},
            {Patched(good, sof + 10, {0x51}), "BadFormat: invalid sampling factors"},
            {Patched(good, sof + 11, {4}), "BadFormat: invalid quantisation table"},
            {Patched(good, sof + 12, {1}), "BadFormat: duplicate component id"},
            {Patched(good, sof + 4, {0xFF, 0xFF, 0xFF, 0xFF}), "BadFormat: file too small for the size of its image"},
            {inserted(sof - 1, {0xFF, 0xC0, 0, 17, 8, 0, 16, 0, 16, 3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0}),
             "BadFormat: more than one frame header"},
            {Patched(good, dqt + 3, {0x24}), "BadFormat: invalid quantisation table"},
            {Patched(good, dqt + 1, {0, 60}), "BadFormat: quantisation table runs past its segment"},
            {Patched(good, dht + 3, {0x24}), "BadFormat: invalid huffman table"},
            {Patched(good, dht + 1, {0, 12}), "BadFormat: huffman table runs past its segment"},
            {Patched(good, dht + 4, {2}), "BadFormat: invalid huffman table"},
            // Three codes of length 1 (room for two): refused before the third's lookup entries
            // would be written past the end of the table.
            {ReadJpgFixture("huffman-overfull.jpg"), "BadFormat: invalid huffman table"},
            {inserted(2, {0xFF, 0xDD, 0, 5, 0, 1, 0}), "BadFormat: invalid restart interval length"},
            {inserted(sof - 1, {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0}), "BadFormat: scan before the frame header"},
            {Patched(good, sos + 3, {0}), "BadFormat: invalid number of components in scan"},
            {Patched(good, sos + 3, {2}), "BadFormat: invalid scan header length"},
            {Patched(good, sos + 4, {9}), "BadFormat: scan refers to a component not in the frame"},
            {Patched(good, sos + 6, {1}), "BadFormat: duplicate component in scan"},
            {Patched(good, sos + 5, {0x40}), "BadFormat: invalid huffman table in scan"},
            {Patched(good, sos + 5, {0x10}), "BadFormat: scan uses an undefined huffman table"},
            {Patched(good, sof + 11, {1}), "BadFormat: component uses an undefined quantisation table"},
            {Patched(good, sof + 10, {0x44}), "BadFormat: too many blocks in an mcu"},
            {Bytes(good.begin(), good.end() - 4), "BadFormat: scan data ends before the scan does"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(ErrorOf(c.file), c.text);

        // SOF1 decodes as SOF0 does; bytes between segments and after EOI
        // are ignored.
        EXPECT_EQ(ErrorOf(Patched(good, sof, {0xC1})), "decoded");
        // The stray bytes sit just before the frame header's FF. Those after the end marker
        // contain another start marker, which must not count as a duplicate.
        Bytes padded = inserted(sof - 1, {1, 2, 3});
        padded.insert(padded.end(), {9, 9, 0xFF, 0xD8});
        EXPECT_EQ(ErrorOf(padded), "decoded");
    }

    TEST(JpgReader, ProgressiveSpecifics)
    {
        const Bytes file = ReadJpgFixture("scans.jpg");
        ASSERT_FALSE(file.empty());
        // C2 is the frame header of a progressive file; the check after it makes sure the fixture
        // really is one.
        const size_t sof = MarkerAt(file, 0xC2);
        ASSERT_NE(sof, 0u);
        // Cut right after the first three scans: a coarse picture.
        size_t fourth = 0;
        int seen = 0;
        for (size_t i = 2; i + 1 < file.size(); ++i)
            if (file[i] == 0xFF && file[i + 1] == 0xDA && ++seen == 4)
            {
                // The index of the FF, so the cut file ends just before the fourth scan header and
                // has no end marker.
                fourth = i;
                break;
            }
        ASSERT_NE(fourth, 0u);
        // The first scans name only some components: a later scan's DHT
        // sits before the SOS, so the cut goes at that scan's tables.
        JPG reader;
        Bytes cut(file.begin(), file.begin() + fourth);
        EXPECT_EQ(ErrorOf(cut), "decoded");
        // Only the first DC scan: the other components have no data.
        size_t second = 0;
        // The counter was left at 4 by the first search and must start again.
        seen = 0;
        for (size_t i = 2; i + 1 < file.size(); ++i)
            if (file[i] == 0xFF && file[i + 1] == 0xDA && ++seen == 2)
            {
                second = i;
                break;
            }
        EXPECT_EQ(ErrorOf(Bytes(file.begin(), file.begin() + second)), "BadFormat: component without any data");
        // Progressive header rules.
        const size_t sos = MarkerAt(file, 0xDA);
        // In this scan header, which names one component, +6 and +7 are the first and last
        // coefficient and +8 the bit positions. A range of 0 to 5 mixes DC with AC, which
        // progressive scans may not do.
        EXPECT_EQ(ErrorOf(Patched(file, sos + 6, {0, 5})),
                  "BadFormat: progressive scan with both dc and ac coefficients");
        // 0x31 claims to refine from bit 3 down to bit 1, but a refinement must go down by exactly
        // one.
        EXPECT_EQ(ErrorOf(Patched(file, sos + 8, {0x31})), "BadFormat: invalid successive approximation");
    }

    TEST(JpgReader, SeededDamageNeverCrashes)
    {
        const char* names[] = {"base420", "progressive420", "restart-blocks", "scans"};
        // A fixed seed repeats the same damage on each run, so a failure can be reproduced.
        // Changing the names, their order or the number of draws changes the files tried.
        core::test::SeededRandom random{0x9E3779B97F4A7C15ull};
        for (const char* name : names)
        {
            const Bytes source = ReadJpgFixture(std::string(name) + ".jpg");
            ASSERT_FALSE(source.empty());
            // Cuts at every third length, starting with an empty file. The text is ignored: either
            // outcome is fine as long as nothing but a core::Exception is thrown.
            for (size_t cut = 0; cut < source.size(); cut += 3)
                ErrorOf(Bytes(source.begin(), source.begin() + cut));
            for (int round = 0; round < 400; ++round)
            {
                Bytes damaged = source;
                // One to six bytes are overwritten; two draws may hit the same place, or write the
                // value already there.
                const size_t changes = 1 + random.Below(6);
                for (size_t i = 0; i < changes; ++i)
                    damaged[random.Below(damaged.size())] = uint8_t(random.Next());
                JPG reader;
                try
                {
                    Decode(reader, damaged);
                    const auto& image = reader.GetImage();
                    // Damaged files may still decode. Their pixels cannot be predicted, so only
                    // the agreement of size, pitch and height is checked.
                    EXPECT_EQ(image.ByteCount(), image.Pitch() * image.Height());
                }
                catch (const core::Exception&)
                {
                }
            }
        }
    }
}
}
