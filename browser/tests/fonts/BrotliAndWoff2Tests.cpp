// The whole-buffer Brotli decoder on streams made by python3-brotli at build
// time and on hand-built uncompressed and metadata blocks, and the WOFF2
// reader on the woff2_compress output of DejaVu Sans (fonts-dejavu-core)
// and on files built here around uncompressed Brotli blocks.

#include "FontTestSupport.h"

#include "browser/fonts/BrotliDecoder.h"
#include "browser/fonts/GlyphRecords.h"
#include "browser/fonts/Woff2Decoder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace brotli_and_woff2_tests
{
using namespace browser::fonts;
using namespace browser::fonts::test;

namespace
{
    // Writes bits least significant first, as Brotli reads them.
    struct BitWriter
    {
        // Holds (used + 7) / 8 bytes at any time, so the last byte is the one being filled and its
        // unwritten high bits are zero.
        std::vector<uint8_t> bytes;
        uint32_t used = 0;

        // Takes the low count bits of value and ignores the rest; count must not pass 32, the
        // width of the shifted type. After Put(0, 1), Put(5, 3) lands in bits 1 and 3 of the first
        // byte, giving 0x0A.
        void Put(uint32_t value, uint32_t count)
        {
            for (uint32_t i = 0; i < count; ++i)
            {
                // A byte is added just before its first bit is written, so back() is valid below
                // and a write that ends on a boundary leaves no spare byte.
                if (used % 8 == 0)
                    bytes.push_back(0);
                bytes.back() |= uint8_t(((value >> i) & 1) << (used % 8));
                ++used;
            }
        }
        void PadTo8(uint32_t padding = 0)
        {
            // The outer % 8 turns a full 8 into 0: a writer already on a byte boundary adds
            // nothing. With used = 21 the count is 3.
            const uint32_t count = (8 - used % 8) % 8;
            Put(padding, count);
        }
        // Goes through Put and so would also write at an odd bit position. Stored Brotli bytes
        // start on a byte boundary, which is why callers run PadTo8 first.
        void PutBytes(const std::vector<uint8_t>& data)
        {
            for (uint8_t b : data)
                Put(b, 8);
        }
    };

    // A stream of WBITS 16 holding data in uncompressed meta-blocks.
    std::vector<uint8_t> UncompressedStream(const std::vector<uint8_t>& data, uint32_t padding = 0)
    {
        // Empty data skips the loop and leaves the bits 0, 1, 1, which is the single byte 0x06.
        // The padding value goes into the gap after every block header, so a nonzero one makes a
        // stream the decoder has to refuse.
        BitWriter w;
        w.Put(0, 1); // WBITS 16
        for (size_t at = 0; at < data.size(); at += 65536)
        {
            // Four nibbles hold a length minus one of at most 65535, hence blocks of 65536 bytes.
            // The loop condition keeps n at 1 or more, so n - 1 below cannot wrap.
            const size_t n = std::min<size_t>(65536, data.size() - at);
            w.Put(0, 1);     // ISLAST
            w.Put(0, 2);     // four nibbles
            w.Put(uint32_t(n - 1), 16);
            // This bit exists only when ISLAST is 0, so a stored block can't end a stream; the
            // empty last block after the loop does that.
            w.Put(1, 1);     // ISUNCOMPRESSED
            w.PadTo8(padding);
            w.PutBytes(std::vector<uint8_t>(data.begin() + at, data.begin() + at + n));
        }
        w.Put(1, 1); // ISLAST
        w.Put(1, 1); // ISLASTEMPTY
        return w.bytes;
    }

    // One compressed last meta-block of one command: a literal, then a copy
    // with an explicit distance, every prefix code a single symbol (no bits).
    struct OneCommand
    {
        // Has to equal the one literal plus the copy length: 11 for a copy of 10, 5 for a copy of
        // 4.
        uint32_t length;        // MLEN
        uint8_t literal;
        uint32_t command;       // insert-and-copy symbol
        // The width belongs to the copy code inside the command symbol and isn't derived here:
        // symbol 200 needs one bit, symbol 138 none. A wrong width shifts the distance bits that
        // follow.
        uint32_t copyExtra, copyExtraBits;
        uint32_t distance;      // distance symbol (NPOSTFIX 0, NDIRECT 0)
        // With both distance parameters 0, symbol 16 has one extra bit and gives distance 1 +
        // extra; symbol 45 has 15 extra bits and starts at 98301.
        uint32_t distanceExtra, distanceExtraBits;
    };

    // Writes the fields in the order the format fixes. They are packed without gaps, so one
    // missing or misplaced field makes the decoder misread everything after it. The length must be
    // 1 to 65536 to fit the 16 bits.
    std::vector<uint8_t> OneCommandStream(const OneCommand& c)
    {
        BitWriter w;
        w.Put(0, 1);                // WBITS 16
        w.Put(1, 1);                // ISLAST
        w.Put(0, 1);                // ISLASTEMPTY
        w.Put(0, 2);                // four nibbles
        w.Put(c.length - 1, 16);
        // Three separate one-bit fields, for literals, commands and distances. A 0 means one block
        // type, so no block-switch codes or block counts follow.
        w.Put(0, 3);                // one block type of each category
        w.Put(0, 2);                // NPOSTFIX
        w.Put(0, 4);                // NDIRECT
        w.Put(0, 2);                // context mode LSB6
        w.Put(0, 1);                // one literal tree
        w.Put(0, 1);                // one distance tree
        // The 1 selects a simple prefix code and the 0 is the symbol count minus one. The symbol's
        // width follows from its alphabet: 8 bits for 256 literals, 10 for 704 commands, 6 for the
        // 64 distance symbols that NPOSTFIX 0 and NDIRECT 0 give.
        w.Put(1, 2), w.Put(0, 2), w.Put(c.literal, 8);  // simple code, one symbol
        w.Put(1, 2), w.Put(0, 2), w.Put(c.command, 10);
        w.Put(1, 2), w.Put(0, 2), w.Put(c.distance, 6);
        // The command: its symbol takes no bits; insert extra (none), copy extra, the literal, the distance.
        w.Put(c.copyExtra, c.copyExtraBits);
        // The distance symbol itself takes no bits, so its extra bits come straight after those of
        // the copy. The rest of the last byte stays zero, as Put starts each byte at 0.
        w.Put(c.distanceExtra, c.distanceExtraBits);
        return w.bytes;
    }

    // The limit is the largest output allowed, in bytes. The out vector is replaced on failure
    // too, so its content means something only when the result is true.
    bool DecodeBrotli(const std::vector<uint8_t>& stream, uint64_t limit, std::vector<uint8_t>& out)
    {
        core::Array<uint8_t> decoded;
        const bool ok = BrotliDecoder::Decode(stream.data(), stream.size(), limit, decoded);
        out = Bytes(decoded);
        return ok;
    }

    // Appends a UIntBase128: seven bits to a byte, most significant group first, with the top bit
    // set on every byte but the last. The value 300 is 2 * 128 + 44 and becomes 0x82 0x2C.
    void PutBase128(std::vector<uint8_t>& out, uint32_t value)
    {
        // Five groups carry 35 bits, enough for any 32-bit value.
        uint8_t groups[5];
        int n = 0;
        // The test comes after the body so that 0 still gives one group and so one byte. For
        // larger values the last group found is nonzero, so the encoding never starts with 0x80, a
        // form the reader refuses.
        do
        {
            groups[n++] = uint8_t(value & 0x7F);
            value >>= 7;
        } while (value != 0);
        while (n > 1)
            out.push_back(uint8_t(groups[--n] | 0x80));
        out.push_back(groups[0]);
    }

    struct Woff2Table
    {
        uint32_t tag;
        // Two bits, 0 to 3. For glyf and loca 0 means transformed and 3 plain; for other tables 0
        // is plain.
        uint32_t version;
        std::vector<uint8_t> stream;
        // Only decides whether a transform length is written. It is kept apart from version so
        // that a test can build entries where the two disagree.
        bool transformed;
        uint32_t transformLength; // written for transformed tables
    };

    // A WOFF2 file whose tables' streams sit in uncompressed Brotli blocks.
    std::vector<uint8_t> BuildWoff2(uint32_t flavor, const std::vector<Woff2Table>& tables,
                                    const std::vector<uint8_t>& trailer = {})
    {
        std::vector<uint8_t> directory;
        std::vector<uint8_t> streams;
        for (const Woff2Table& table : tables)
        {
            // The low six bits at 63 say that a four-byte tag follows, so every table takes the
            // same path, known tag or not. Version 3 gives 0xFF.
            directory.push_back(uint8_t(63 | (table.version << 6)));
            PutU32(directory, table.tag);
            // This is the original length field, yet for a transformed table it gets the stream's
            // size, not the rebuilt table's. The reader accepts that: an hmtx entry of 3 bytes is
            // rebuilt to 6 in a test below.
            PutBase128(directory, uint32_t(table.stream.size()));
            if (table.transformed)
                PutBase128(directory, table.transformLength);
            streams.insert(streams.end(), table.stream.begin(), table.stream.end());
        }
        // All tables share one Brotli stream, joined in directory order with no padding, so the
        // lengths in the directory are what separates them.
        const std::vector<uint8_t> block = UncompressedStream(streams);
        std::vector<uint8_t> out;
        PutU32(out, 0x774F4632);
        PutU32(out, flavor);
        PutU32(out, 0); // length, below
        PutU16(out, uint32_t(tables.size()));
        PutU16(out, 0);
        // The total sfnt size is left at 0, and the reader still accepts these files.
        PutU32(out, 0);
        PutU32(out, uint32_t(block.size()));
        // The fields so far fill 24 bytes; this zeroes the other 24, which hold the font version
        // and the metadata and private block fields. The directory has to begin at byte 48.
        out.resize(48);
        out.insert(out.end(), directory.begin(), directory.end());
        out.insert(out.end(), block.begin(), block.end());
        out.insert(out.end(), trailer.begin(), trailer.end());
        // Patched last because the length covers the trailer as well. It is stored big-endian,
        // like the rest of the header.
        out[8] = uint8_t(out.size() >> 24), out[9] = uint8_t(out.size() >> 16), out[10] = uint8_t(out.size() >> 8),
        out[11] = uint8_t(out.size());
        return out;
    }

    // A transformed glyf stream built from its seven sub-streams.
    struct TransformedGlyf
    {
        uint32_t numGlyphs = 0;
        uint32_t indexFormat = 1;
        // The seven sub-streams, with the box stream kept here as its values only; Build puts the
        // bitmap in front of them.
        std::vector<uint8_t> contours, points, flags, glyphs, composites, boxes, instructions;
        std::vector<uint8_t> bitmap;

        // A simple glyph of three points (0,100), (50,100), (50,0), optionally with a stored box.
        void AddTriangle(const int16_t* box = nullptr)
        {
            PutU16(contours, 1);
            points.push_back(3);
            // Each flag picks how a step is coded: 1 is dy = +data, 11 is dx = +data, 0 is dy =
            // -data, one data byte each. With 100, 50, 100 the pen goes from (0,0) to (0,100),
            // (50,100) and (50,0). A clear top bit marks the point as on the curve.
            flags.insert(flags.end(), {1, 11, 0});
            glyphs.insert(glyphs.end(), {100, 50, 100});
            glyphs.push_back(0); // no instructions
            AddBox(box);
        }
        // An empty glyph may not carry a box; the parameter is there to build the refused form.
        void AddEmpty(const int16_t* box = nullptr)
        {
            PutU16(contours, 0);
            AddBox(box);
        }
        void AddComposite(const int16_t* box)
        {
            // 0xFFFF is -1, the contour count of a composite glyph. A null box builds a composite
            // that the reader has to refuse.
            PutU16(contours, 0xFFFF);
            PutU16(composites, 0x0002 | 0x0001); // xy words, no more components
            PutU16(composites, 0);
            PutU16(composites, 10);
            // -10 as a signed word, the y offset that pairs with the x offset 10 above.
            PutU16(composites, 0xFFF6);
            AddBox(box);
        }
        // Writes a bare count with no points behind it, for counts that must be refused.
        void AddContours(int16_t count)
        {
            PutU16(contours, uint16_t(count));
            AddBox(nullptr);
        }
        // Every Add method ends with exactly one call to this, because it also counts the glyph.
        // Until the increment, numGlyphs is the index of the glyph being added.
        void AddBox(const int16_t* box)
        {
            // The bitmap grows by four bytes at glyphs 0, 32, 64 and so on, as the format stores
            // it in whole 32-bit units.
            if (bitmap.size() * 8 <= numGlyphs)
                bitmap.resize(bitmap.size() + 4);
            if (box)
            {
                // Bits run from the most significant down: glyph 9 is 0x40 in byte 1. Only flagged
                // glyphs add four values to boxes, in the order xMin, yMin, xMax, yMax.
                bitmap[numGlyphs / 8] |= uint8_t(0x80 >> (numGlyphs % 8));
                for (int i = 0; i < 4; ++i)
                    PutU16(boxes, uint16_t(box[i]));
            }
            ++numGlyphs;
        }
        // Lays out the 8-byte header, seven sizes and then the seven streams. It changes no
        // member, so a test can call it twice or change indexFormat between calls.
        std::vector<uint8_t> Build() const
        {
            std::vector<uint8_t> out;
            PutU16(out, 0);
            PutU16(out, 0);
            PutU16(out, numGlyphs);
            PutU16(out, indexFormat);
            const std::vector<uint8_t>* parts[7];
            std::vector<uint8_t> box = bitmap;
            // The length the format prescribes, which AddBox has already reached: 33 glyphs give 8
            // bytes. The box values must start right behind it.
            box.resize(4 * ((numGlyphs + 31) / 32));
            box.insert(box.end(), boxes.begin(), boxes.end());
            // The order here is the format's, and both loops below rely on it: the reader finds
            // each stream by adding up the sizes before it.
            parts[0] = &contours, parts[1] = &points, parts[2] = &flags, parts[3] = &glyphs, parts[4] = &composites;
            parts[5] = &box, parts[6] = &instructions;
            for (const std::vector<uint8_t>* s : parts)
                PutU32(out, uint32_t(s->size()));
            for (const std::vector<uint8_t>* s : parts)
                out.insert(out.end(), s->begin(), s->end());
            return out;
        }
    };

    // Runs ReconstructGlyf directly, without a WOFF2 file around it. The format and xMins it also
    // fills are dropped here; the last test checks their effect through whole files.
    bool Reconstruct(const TransformedGlyf& glyf, std::vector<uint8_t>& glyfOut, std::vector<uint8_t>& locaOut)
    {
        const std::vector<uint8_t> stream = glyf.Build();
        core::Array<uint8_t> g, l;
        core::Array<int16_t> xMins;
        uint32_t format = 9;
        const bool ok = ReconstructGlyf(stream.data(), stream.size(), g, l, format, xMins);
        glyfOut = Bytes(g);
        locaOut = Bytes(l);
        return ok;
    }
}

TEST(BrotliDecoder, DecodesStreamsOfTheReferenceEncoder)
{
    for (const char* name : {"text", "binary"})
    {
        const core::Array<uint8_t> stream = ReadFixture((std::string(name) + ".br").c_str());
        const core::Array<uint8_t> raw = ReadFixture((std::string(name) + ".raw").c_str());
        core::Array<uint8_t> out;
        // The limit is exactly the raw size, so a full-sized result has to be allowed. This stops
        // the test on failure, since the comparisons below would say nothing.
        ASSERT_TRUE(BrotliDecoder::Decode(stream.Data(), stream.Count(), raw.Count(), out)) << name;
        EXPECT_EQ(Bytes(out), Bytes(raw)) << name;
        // One byte less room, or one byte less input, is a refusal.
        EXPECT_FALSE(BrotliDecoder::Decode(stream.Data(), stream.Count(), raw.Count() - 1, out)) << name;
        EXPECT_FALSE(BrotliDecoder::Decode(stream.Data(), stream.Count() - 1, raw.Count(), out)) << name;
    }
}

TEST(BrotliDecoder, HandBuiltStreams)
{
    std::vector<uint8_t> out;
    // WBITS 16, last, empty.
    EXPECT_TRUE(DecodeBrotli({0x06}, 0, out));
    // A limit of 0 is enough for a stream without output.
    EXPECT_TRUE(out.empty());

    const std::vector<uint8_t> data = {'f', 'o', 'n', 't', 's'};
    EXPECT_TRUE(DecodeBrotli(UncompressedStream(data), 5, out));
    EXPECT_EQ(out, data);
    EXPECT_FALSE(DecodeBrotli(UncompressedStream(data), 4, out));
    // The header takes 21 bits, so three pad bits remain and 0x5 sets the first and third. Length
    // and data are the same as in the accepted stream.
    EXPECT_FALSE(DecodeBrotli(UncompressedStream(data, 0x5), 5, out)) << "pad bits not zero";

    // A metadata block of three bytes, then the data: only the data comes out.
    BitWriter w;
    w.Put(0, 1);
    w.Put(0, 1); // ISLAST
    // The value 3 in the nibble-count field stands for no nibbles and marks the block as metadata.
    w.Put(3, 2); // metadata
    w.Put(0, 1); // reserved
    w.Put(1, 2); // one length byte
    // Stored as the length minus one. The header ends at 15 bits, so a single pad bit comes before
    // the bytes.
    w.Put(2, 8); // three bytes
    w.PadTo8();
    w.PutBytes({0xDE, 0xAD, 0xBF});
    w.Put(0, 1);
    w.Put(0, 2);
    w.Put(uint32_t(data.size() - 1), 16);
    w.Put(1, 1);
    w.PadTo8();
    w.PutBytes(data);
    w.Put(3, 2); // ISLAST, ISLASTEMPTY
    // The limit of 5 shows that metadata bytes don't count as output.
    EXPECT_TRUE(DecodeBrotli(w.bytes, 5, out));
    EXPECT_EQ(out, data);
    // Cut inside the stored bytes.
    w.bytes.resize(w.bytes.size() - 3);
    // The full stream is 14 bytes, ending in five stored bytes and one byte for the closing bits.
    // Without the last three, only 'f', 'o' and 'n' of the five are left.
    EXPECT_FALSE(DecodeBrotli(w.bytes, 5, out));
}

// A distance beyond the bytes written so far names a dictionary word. With one byte written, the
// word id is distance - 2. There are 1024 words of length 4, so the id's low ten bits choose the
// word and the rest the transform: 123906 - 2 = 121 * 1024 + 0, while the transforms run from 0 to
// 120.
TEST(BrotliDecoder, CopiesAndDictionaryWords)
{
    std::vector<uint8_t> out;
    // Symbol 200: insert 1, copy code 8 (10 or 11 by one extra bit), explicit
    // distance; distance symbol 16 with extra bit 0 is distance 1. The copy
    // overlaps its own output: one 'a' becomes eleven.
    EXPECT_TRUE(DecodeBrotli(OneCommandStream({11, 'a', 200, 0, 1, 16, 0, 1}), 11, out));
    EXPECT_EQ(out, std::vector<uint8_t>(11, 'a'));
    EXPECT_FALSE(DecodeBrotli(OneCommandStream({11, 'a', 200, 0, 1, 16, 0, 1}), 10, out)) << "over the limit";

    // Symbol 138: insert 1, copy 4, explicit distance. Distance 2 lies beyond
    // the one byte written: word 0 of length 4, transform 0 (identity).
    ASSERT_TRUE(DecodeBrotli(OneCommandStream({5, 'a', 138, 0, 0, 16, 1, 1}), 5, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "atime");
    // Distance 123906 is word 0 with transform 121, one past the last:
    // symbol 45 covers 98301 and up with 15 extra bits.
    EXPECT_FALSE(DecodeBrotli(OneCommandStream({5, 'a', 138, 0, 0, 45, 123906 - 98301, 15}), 5, out));
}

// Compares decoded glyphs, not glyf bytes: the transform drops the source's packing of flags and
// coordinates, so a rebuilt glyph can differ in bytes and still be the same outline.
TEST(Woff2Decoder, GlyphsOfTheReferenceEncoderMatchTheSourceFont)
{
    const core::Array<uint8_t> source = ReadSystemFont(DejaVuSansPath);
    const core::Array<uint8_t> woff2 = ReadFixture("DejaVuSans.woff2");
    core::Array<uint8_t> sfnt;
    ASSERT_TRUE(ReadWoff2(woff2.Data(), woff2.Count(), sfnt));

    uint32_t version = 0;
    FontTableList expected, decoded;
    ASSERT_TRUE(ReadSfnt(source.Data(), source.Count(), version, expected));
    ASSERT_TRUE(ReadSfnt(sfnt.Data(), sfnt.Count(), version, decoded));
    // Both reads write to version, so this checks the decoded font's.
    EXPECT_EQ(version, 0x00010000u);
    // The reader's form: directory order, zero checksums, aligned tables.
    for (uint32_t i = 0; i < ReadU16(sfnt.Data() + 4); ++i)
    {
        // The sfnt header is 12 bytes and each directory record 16, with the checksum at +4 and
        // the table offset at +8.
        EXPECT_EQ(PeekU32(sfnt.Data() + 12 + 16 * i + 4), 0u);
        EXPECT_EQ(PeekU32(sfnt.Data() + 12 + 16 * i + 8) % 4, 0u);
    }
    EXPECT_EQ(Bytes(FindTable(decoded, FontTag("hmtx"))->bytes), Bytes(FindTable(expected, FontTag("hmtx"))->bytes));

    // Adds one record and one header per glyph, empty ones included, so that index g means the
    // same glyph in both lists and both fonts.
    auto glyphs = [](const FontTableList& tables, std::vector<GlyphRecord>& out, std::vector<std::vector<uint8_t>>& headers) {
        const FontTable* head = FindTable(tables, FontTag("head"));
        const FontTable* loca = FindTable(tables, FontTag("loca"));
        const FontTable* glyf = FindTable(tables, FontTag("glyf"));
        const uint32_t count = ReadU16(FindTable(tables, FontTag("maxp"))->bytes.Data() + 4);
        const bool longLoca = ReadU16(head->bytes.Data() + 50) != 0;
        for (uint32_t g = 0; g < count; ++g)
        {
            // The short form stores half the byte offset, so a stored 10 means byte 20. Reading
            // entry g + 1 is fine for the last glyph because loca has one entry more than there
            // are glyphs.
            const uint32_t a = longLoca ? PeekU32(loca->bytes.Data() + 4 * g) : 2 * ReadU16(loca->bytes.Data() + 2 * g);
            const uint32_t b = longLoca ? PeekU32(loca->bytes.Data() + 4 * g + 4) : 2 * ReadU16(loca->bytes.Data() + 2 * g + 2);
            GlyphRecord record;
            if (b > a)
            {
                EXPECT_TRUE(ReadGlyph(glyf->bytes.Data() + a, b - a, record)) << g;
                // The first ten bytes are the contour count and the box, which are compared as raw
                // bytes.
                headers.emplace_back(glyf->bytes.Data() + a, glyf->bytes.Data() + a + 10);
            }
            else
                headers.emplace_back();
            out.push_back(std::move(record));
        }
    };
    std::vector<GlyphRecord> want, got;
    std::vector<std::vector<uint8_t>> wantHeaders, gotHeaders;
    glyphs(expected, want, wantHeaders);
    glyphs(decoded, got, gotHeaders);
    ASSERT_EQ(want.size(), got.size());
    // Guards against a comparison that passes because hardly any glyphs were read.
    ASSERT_GT(want.size(), 1000u);
    for (size_t g = 0; g < want.size(); ++g)
    {
        const GlyphRecord& a = want[g];
        const GlyphRecord& b = got[g];
        ASSERT_EQ(a.empty, b.empty) << g;
        EXPECT_EQ(wantHeaders[g], gotHeaders[g]) << g;
        EXPECT_EQ(a.composite, b.composite) << g;
        // The form of std::equal with four iterators also fails on different lengths, so no
        // separate count check is needed here.
        EXPECT_TRUE(std::equal(a.endPoints.begin(), a.endPoints.end(), b.endPoints.begin(), b.endPoints.end())) << g;
        EXPECT_TRUE(std::equal(a.x.begin(), a.x.end(), b.x.begin(), b.x.end())) << g;
        EXPECT_TRUE(std::equal(a.y.begin(), a.y.end(), b.y.begin(), b.y.end())) << g;
        EXPECT_TRUE(std::equal(a.onCurve.begin(), a.onCurve.end(), b.onCurve.begin(), b.onCurve.end())) << g;
        EXPECT_TRUE(std::equal(a.instructions.begin(), a.instructions.end(), b.instructions.begin(), b.instructions.end())) << g;
        // Stops the test on a mismatch, as the loop below indexes both lists with one counter.
        ASSERT_EQ(a.components.Count(), b.components.Count()) << g;
        for (uint64_t c = 0; c < a.components.Count(); ++c)
        {
            EXPECT_EQ(a.components[c].glyphIndex, b.components[c].glyphIndex);
            EXPECT_EQ(a.components[c].argument1, b.components[c].argument1);
            EXPECT_EQ(a.components[c].argument2, b.components[c].argument2);
        }
    }
}

TEST(Woff2Decoder, RefusesDamagedHeadersAndDirectories)
{
    const core::Array<uint8_t> real = ReadFixture("DejaVuSans.woff2");
    core::Array<uint8_t> out;
    {
        std::vector<uint8_t> data(real.begin(), real.end());
        // Bytes 4 to 7 are the flavor, and ttcf there announces a font collection.
        std::memcpy(data.data() + 4, "ttcf", 4);
        EXPECT_FALSE(ReadWoff2(data.data(), data.size(), out)) << "collection";
        // Starts again from the real file, so each check has one change only.
        data.assign(real.begin(), real.end());
        data.push_back(0);
        EXPECT_FALSE(ReadWoff2(data.data(), data.size(), out)) << "length one short of the data";
        data.assign(real.begin(), real.end());
        EXPECT_FALSE(ReadWoff2(data.data(), data.size() - 1, out)) << "data one short of the length";
    }

    const std::vector<uint8_t> some = {0, 1, 2, 3, 4, 5, 6, 7};
    struct Case
    {
        const char* what;
        std::vector<Woff2Table> tables;
    };
    // Each entry lists tag, version, stream, transformed flag and transform length. Where the flag
    // is false, no transform length is written, whatever the version says.
    const Case cases[] = {
        {"glyf transformed, loca not", {{FontTag("glyf"), 0, some, true, 8}, {FontTag("loca"), 3, {}, false, 0}}},
        {"loca with a transform length", {{FontTag("glyf"), 0, some, true, 8}, {FontTag("loca"), 0, {}, true, 4}}},
        {"glyf version 1", {{FontTag("glyf"), 1, some, false, 0}, {FontTag("loca"), 3, {}, false, 0}}},
        {"glyf without loca", {{FontTag("glyf"), 3, some, false, 0}}},
        {"hmtx transformed without glyf transform", {{FontTag("hmtx"), 1, some, true, 8}}},
        {"hmtx version 2", {{FontTag("hmtx"), 2, some, false, 0}}},
        {"another table transformed", {{FontTag("cmap"), 1, some, false, 0}}},
        {"repeated tag", {{FontTag("abcd"), 0, some, false, 0}, {FontTag("abcd"), 0, some, false, 0}}},
        {"no tables", {}},
    };
    for (const Case& c : cases)
    {
        const std::vector<uint8_t> file = BuildWoff2(0x00010000, c.tables);
        EXPECT_FALSE(ReadWoff2(file.data(), file.size(), out)) << c.what;
    }

    // The sfnt form holds at most 512 tables.
    std::vector<Woff2Table> many;
    // Adding i keeps the tags distinct, so the repeated-tag rule can't be what refuses the file.
    for (uint32_t i = 0; i < 513; ++i)
        many.push_back({0x61610000 + i, 0, {}, false, 0});
    const std::vector<uint8_t> tooMany = BuildWoff2(0x00010000, many);
    EXPECT_FALSE(ReadWoff2(tooMany.data(), tooMany.size(), out));
    // Same builder and same kind of tables, one fewer: 512 pass, which ties the refusal above to
    // the count.
    many.pop_back();
    const std::vector<uint8_t> enough = BuildWoff2(0x00010000, many);
    EXPECT_TRUE(ReadWoff2(enough.data(), enough.size(), out));

    // A leading zero in a UIntBase128.
    std::vector<uint8_t> file = BuildWoff2(0x00010000, {{FontTag("abcd"), 0, some, false, 0}});
    // Byte 48 is the entry's flag byte and the tag takes the next four, so the length starts at
    // 53. The length 8 becomes 0x80 0x08, the same value in a longer form.
    file.insert(file.begin() + 48 + 5, 0x80);
    // The header's length must follow the insertion, or the file would be refused for that
    // instead. One byte is enough because the file stays under 256 bytes.
    file[11] = uint8_t(file.size());
    EXPECT_FALSE(ReadWoff2(file.data(), file.size(), out));
}

TEST(Woff2Decoder, PlainTablesAreCopiedAndTrailingBlocksIgnored)
{
    const std::vector<uint8_t> hmtx = {0, 100, 0, 5, 0, 7};
    const std::vector<uint8_t> other = {9, 8, 7};
    // Metadata and private blocks after the compressed data are not read,
    // even when the header's offsets would point outside the file.
    std::vector<uint8_t> file =
        BuildWoff2(FontTag("true"), {{FontTag("hmtx"), 0, hmtx, false, 0}, {FontTag("zzzz"), 0, other, false, 0}},
                   {1, 2, 3, 4});
    // The top byte of the big-endian field, so the offset becomes 0x7F000000, far past the end of
    // the file.
    file[28] = 0x7F; // metaOffset
    core::Array<uint8_t> out;
    ASSERT_TRUE(ReadWoff2(file.data(), file.size(), out));
    uint32_t version = 0;
    FontTableList tables;
    ASSERT_TRUE(ReadSfnt(out.Data(), out.Count(), version, tables));
    // The flavor is passed through as the sfnt version.
    EXPECT_EQ(version, FontTag("true"));
    ASSERT_EQ(tables.Count(), 2u);
    EXPECT_EQ(tables[0].tag, FontTag("hmtx"));
    EXPECT_EQ(Bytes(tables[0].bytes), hmtx);
    EXPECT_EQ(Bytes(tables[1].bytes), other);
}

TEST(Woff2Decoder, ReconstructsTransformedGlyphs)
{
    std::vector<uint8_t> glyf, loca;
    {
        // Without a stored box the box is the points'; with one it is written as given.
        TransformedGlyf t;
        t.AddTriangle();
        const int16_t box[4] = {-5, -6, 7, 8};
        t.AddTriangle(box);
        t.AddEmpty();
        ASSERT_TRUE(Reconstruct(t, glyf, loca));
        // Three glyphs need four offsets, of four bytes each in the long format.
        ASSERT_EQ(loca.size(), 16u);
        const uint32_t second = PeekU32(loca.data() + 4);
        EXPECT_EQ(second % 4, 0u);
        EXPECT_EQ(PeekU32(loca.data() + 8), PeekU32(loca.data() + 12)) << "the empty glyph takes no bytes";
        // Offsets 2, 4, 6 and 8 hold xMin, yMin, xMax and yMax. Here they are worked out from the
        // points: x from 0 to 50, y from 0 to 100.
        EXPECT_EQ(ReadI16(glyf.data() + 2), 0);
        EXPECT_EQ(ReadI16(glyf.data() + 4), 0);
        EXPECT_EQ(ReadI16(glyf.data() + 6), 50);
        EXPECT_EQ(ReadI16(glyf.data() + 8), 100);
        // The stored box doesn't fit the triangle's points, so these values can only have come
        // from the box stream.
        EXPECT_EQ(ReadI16(glyf.data() + second + 2), -5);
        EXPECT_EQ(ReadI16(glyf.data() + second + 8), 8);
        GlyphRecord record;
        // The start of the second glyph serves as the length of the first, including any alignment
        // bytes.
        ASSERT_TRUE(ReadGlyph(glyf.data(), second, record));
        ASSERT_EQ(record.x.Count(), 3u);
        EXPECT_EQ(record.x[0], 0);
        EXPECT_EQ(record.y[0], 100);
        EXPECT_EQ(record.x[1], 50);
        EXPECT_EQ(record.y[1], 100);
        EXPECT_EQ(record.x[2], 50);
        EXPECT_EQ(record.y[2], 0);
        EXPECT_EQ(record.onCurve[0], 1);
    }
    {
        const int16_t box[4] = {0, 0, 10, 10};
        TransformedGlyf empty, composite, negative, compositeBoxed;
        empty.AddEmpty(box);
        composite.AddComposite(nullptr);
        negative.AddContours(-2);
        compositeBoxed.AddComposite(box);
        EXPECT_FALSE(Reconstruct(empty, glyf, loca)) << "empty glyph with a box";
        EXPECT_FALSE(Reconstruct(composite, glyf, loca)) << "composite without a box";
        EXPECT_FALSE(Reconstruct(negative, glyf, loca)) << "numberOfContours -2";
        ASSERT_TRUE(Reconstruct(compositeBoxed, glyf, loca));
        GlyphRecord record;
        ASSERT_TRUE(ReadGlyph(glyf.data(), glyf.size(), record));
        ASSERT_EQ(record.components.Count(), 1u);
        EXPECT_EQ(record.components[0].argument1, 10);
        // The word 0xFFF6 has to come back signed.
        EXPECT_EQ(record.components[0].argument2, -10);
    }
    {
        // Short offsets reach 0x1FFFF: 7000 triangles of 20 bytes pass it, long offsets do not mind.
        TransformedGlyf t;
        // A rebuilt triangle is 10 header bytes, 2 for the end point, 2 for the instruction
        // length, 3 flags, 1 x byte and 2 y bytes. 7000 of them make 140000 bytes, over the 131071
        // of 0x1FFFF.
        for (int i = 0; i < 7000; ++i)
            t.AddTriangle();
        t.indexFormat = 0;
        EXPECT_FALSE(Reconstruct(t, glyf, loca));
        t.indexFormat = 1;
        EXPECT_TRUE(Reconstruct(t, glyf, loca));
        // Confirms that the data really passes the short limit, so the refusal above was due to
        // the offset format.
        EXPECT_GT(glyf.size(), 0x1FFFFu);
    }
}

TEST(Woff2Decoder, TransformedGlyfSetsTheLocaFormatAndRebuildsHmtx)
{
    TransformedGlyf t;
    t.AddTriangle();
    t.AddEmpty();
    // All zero, so the loca format at byte 50 starts as short; the 1 expected below has to be
    // written by the reader.
    std::vector<uint8_t> head(54, 0);
    std::vector<uint8_t> hhea(36, 0);
    hhea[35] = 1; // numberOfHMetrics
    // Flags 3: both side bearings are the xMins; one advance.
    const std::vector<uint8_t> hmtx = {3, 0x01, 0xF4};
    // There is no maxp table and the loca stream is empty, so the number of glyphs has to come
    // from the glyf stream.
    const std::vector<uint8_t> file = BuildWoff2(
        0x00010000, {{FontTag("head"), 0, head, false, 0},
                     {FontTag("hhea"), 0, hhea, false, 0},
                     {FontTag("glyf"), 0, t.Build(), true, uint32_t(t.Build().size())},
                     {FontTag("loca"), 0, {}, true, 0},
                     {FontTag("hmtx"), 1, hmtx, true, uint32_t(hmtx.size())}});
    core::Array<uint8_t> out;
    ASSERT_TRUE(ReadWoff2(file.data(), file.size(), out));
    uint32_t version = 0;
    FontTableList tables;
    ASSERT_TRUE(ReadSfnt(out.Data(), out.Count(), version, tables));
    EXPECT_EQ(ReadU16(FindTable(tables, FontTag("head"))->bytes.Data() + 50), 1u);
    // The advance 0x01F4 with the first glyph's xMin of 0, then a bare side bearing for the second
    // glyph, which is empty and gets 0. With one full metric for two glyphs that is 4 + 2 bytes.
    EXPECT_EQ(Bytes(FindTable(tables, FontTag("hmtx"))->bytes), (std::vector<uint8_t>{0x01, 0xF4, 0, 0, 0, 0}));
    // Two glyphs need three long offsets.
    EXPECT_EQ(FindTable(tables, FontTag("loca"))->bytes.Count(), 12u);

    // Without head the transformed glyf cannot be placed.
    const std::vector<uint8_t> headless = BuildWoff2(
        0x00010000, {{FontTag("glyf"), 0, t.Build(), true, uint32_t(t.Build().size())}, {FontTag("loca"), 0, {}, true, 0}});
    EXPECT_FALSE(ReadWoff2(headless.data(), headless.size(), out));
}
}
