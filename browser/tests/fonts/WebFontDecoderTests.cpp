// The web font decoder and the sfnt table directory, on DejaVu Sans
// (fonts-dejavu-core), its WOFF and WOFF2 made at build time by woff-tools
// and woff2, and files built here with one fault each.

#include "FontTestSupport.h"

#include "browser/fonts/FontTables.h"

#include <gtest/gtest.h>

#include <cstring>

namespace web_font_decoder_tests
{
using namespace browser::fonts;
using namespace browser::fonts::test;

namespace
{
    core::StringView Name(const char* text) { return core::StringView(text, text + std::strlen(text)); }

    // Returns copies of the tables, which the tests alter and put together again with BuildSfnt.
    std::vector<RawTable> DejaVuTables()
    {
        const core::Array<uint8_t> font = ReadSystemFont(DejaVuSansPath);
        uint32_t version = 0;
        FontTableList tables;
        EXPECT_TRUE(ReadSfnt(font.Data(), font.Count(), version, tables));
        return RawTables(tables);
    }

    // Hands the decoder's answer back without checking it, so that it serves the tests of refusals
    // as well.
    bool Decode(const std::vector<uint8_t>& data, core::Array<uint8_t>& out, const char* family = "VeskFont1")
    {
        return WebFontDecoder(data.data(), data.size(), Name(family), out);
    }

    // The name strings of the decoder's name table, by name ID.
    std::string NameString(const std::vector<uint8_t>& name, uint32_t id)
    {
        const uint32_t count = ReadU16(name.data() + 2);
        const uint32_t storage = ReadU16(name.data() + 4);
        for (uint32_t i = 0; i < count; ++i)
        {
            // After a header of six bytes each record takes 12. The name ID is at byte 6, the
            // length in bytes at 8 and the text's offset from the string storage at 10. The first
            // record with the ID is used.
            const uint8_t* record = name.data() + 6 + 12 * i;
            if (ReadU16(record + 6) != id)
                continue;
            std::string text;
            // The text is UTF-16, two bytes a unit, and each unit is cut down to a char. That is
            // enough for the ASCII names used in these tests.
            for (uint32_t k = 0; k < ReadU16(record + 8); k += 2)
                text += char(ReadU16(name.data() + storage + ReadU16(record + 10) + k));
            return text;
        }
        return "(missing)";
    }

    std::vector<RawTable> ReadBack(const core::Array<uint8_t>& font, uint32_t* version = nullptr)
    {
        uint32_t v = 0;
        FontTableList tables;
        EXPECT_TRUE(ReadSfnt(font.Data(), font.Count(), v, tables));
        if (version)
            *version = v;
        return RawTables(tables);
    }

    // Takes the list by value, so the caller's tables stay complete and can be used for the next
    // case.
    std::vector<RawTable> Without(std::vector<RawTable> tables, uint32_t tag)
    {
        for (size_t i = 0; i < tables.size(); ++i)
            if (tables[i].tag == tag)
                tables.erase(tables.begin() + i);
        return tables;
    }

    // Returns a reference into the list, for editing in place; adding a table to the list may
    // invalidate it. The array type admits only literals of four characters, such as "head".
    RawTable& Get(std::vector<RawTable>& tables, const char (&tag)[5])
    {
        for (RawTable& table : tables)
            if (table.tag == FontTag(tag))
                return table;
        // Something to return when the tag is missing: the test is marked as failed, but the
        // caller's edit does not go through a null pointer.
        static RawTable none;
        ADD_FAILURE() << "no table " << tag;
        return none;
    }
}

TEST(WebFontDecoder, BareFontKeepsEveryTableButNameHeadAndMaxp)
{
    const std::vector<RawTable> source = DejaVuTables();
    core::Array<uint8_t> out;
    ASSERT_TRUE(Decode(BuildSfnt(0x00010000, source), out));

    // The whole file checks out and the directory is sorted and aligned.
    EXPECT_EQ(TableChecksum(out.Data(), out.Count()), 0xB1B0AFBAu);
    const uint32_t n = ReadU16(out.Data() + 4);
    EXPECT_EQ(ReadU16(out.Data() + 6), 16u * 16u); // searchRange for 16..31 tables
    uint32_t previous = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        const uint8_t* record = out.Data() + 12 + 16 * i;
        // Strictly greater, so this finds a repeated tag as well as a wrong order. Readers may
        // search the directory by halving, which needs it sorted.
        EXPECT_GT(PeekU32(record), previous);
        previous = PeekU32(record);
        EXPECT_EQ(PeekU32(record + 8) % 4, 0u);
        // head's checksum is taken with checkSumAdjustment zero.
        if (PeekU32(record) != FontTag("head"))
        {
            // In a directory record the checksum is at byte 4, the offset at 8 and the length at
            // 12.
            EXPECT_EQ(PeekU32(record + 4), TableChecksum(out.Data() + PeekU32(record + 8), PeekU32(record + 12)));
        }
    }

    uint32_t version = 0;
    const std::vector<RawTable> decoded = ReadBack(out, &version);
    EXPECT_EQ(version, 0x00010000u);
    for (const RawTable& table : source)
    {
        const RawTable* copy = FindRaw(decoded, table.tag);
        ASSERT_NE(copy, nullptr) << TagText(table.tag);
        if (table.tag == FontTag("name"))
            continue;
        if (table.tag == FontTag("head"))
        {
            // Bytes 8 to 11 are checkSumAdjustment, which depends on the whole file and so has to
            // differ once another table does. The size is asserted first because the comparisons
            // below run over fixed ranges.
            ASSERT_EQ(copy->bytes.size(), 54u);
            // All but checkSumAdjustment is as it was.
            EXPECT_TRUE(std::equal(copy->bytes.begin(), copy->bytes.begin() + 8, table.bytes.begin()));
            EXPECT_TRUE(std::equal(copy->bytes.begin() + 12, copy->bytes.end(), table.bytes.begin() + 12));
        }
        else if (table.tag == FontTag("maxp"))
            EXPECT_EQ(copy->bytes, std::vector<uint8_t>(table.bytes.begin(), table.bytes.begin() + 32));
        else
            EXPECT_EQ(copy->bytes, table.bytes) << TagText(table.tag);
    }

    const RawTable* name = FindRaw(decoded, FontTag("name"));
    ASSERT_NE(name, nullptr);
    // These IDs are the family, the unique identifier, the full name and the PostScript name. All
    // of them carry the requested family, so no lookup by one of them can find the source font's
    // own name.
    for (uint32_t id : {1u, 3u, 4u, 6u})
        EXPECT_EQ(NameString(name->bytes, id), "VeskFont1") << id;
    EXPECT_EQ(NameString(name->bytes, 2), "Regular");
}

TEST(WebFontDecoder, WoffAndWoff2GiveTheSameTablesAsTheBareFont)
{
    const core::Array<uint8_t> bare = ReadSystemFont(DejaVuSansPath);
    core::Array<uint8_t> fromBare;
    ASSERT_TRUE(WebFontDecoder(bare.Data(), bare.Count(), Name("VeskFont1"), fromBare));
    const std::vector<RawTable> expected = ReadBack(fromBare);

    const core::Array<uint8_t> woff = ReadFixture("DejaVuSans.woff");
    core::Array<uint8_t> fromWoff;
    ASSERT_TRUE(WebFontDecoder(woff.Data(), woff.Count(), Name("VeskFont1"), fromWoff));
    // WOFF compresses each table without changing it, so here the two results must agree byte for
    // byte.
    EXPECT_EQ(Bytes(fromWoff), Bytes(fromBare));

    // WOFF2 rebuilds glyf and loca in its own encoding: those are compared
    // glyph by glyph in the WOFF2 tests; every other table is the same.
    const core::Array<uint8_t> woff2 = ReadFixture("DejaVuSans.woff2");
    core::Array<uint8_t> fromWoff2;
    ASSERT_TRUE(WebFontDecoder(woff2.Data(), woff2.Count(), Name("VeskFont1"), fromWoff2));
    const std::vector<RawTable> decoded = ReadBack(fromWoff2);
    // Both files have their tables sorted by tag, so with equal counts the same index means the
    // same table.
    ASSERT_EQ(decoded.size(), expected.size());
    for (size_t i = 0; i < decoded.size(); ++i)
    {
        EXPECT_EQ(decoded[i].tag, expected[i].tag);
        if (decoded[i].tag == FontTag("glyf") || decoded[i].tag == FontTag("loca"))
            continue;
        if (decoded[i].tag == FontTag("head"))
        {
            // checkSumAdjustment differs with glyf, and the WOFF2 encoder sets
            // flag bit 11 (lossless transform).
            std::vector<uint8_t> flagsCleared = decoded[i].bytes;
            // The flags are bytes 16 and 17, high byte first. Bit 11 is 0x0800, which is 0x08 in
            // byte 16.
            flagsCleared[16] &= ~0x08;
            EXPECT_TRUE(std::equal(flagsCleared.begin() + 12, flagsCleared.end(), expected[i].bytes.begin() + 12));
            continue;
        }
        EXPECT_EQ(decoded[i].bytes, expected[i].bytes) << TagText(decoded[i].tag);
    }
}

TEST(WebFontDecoder, AcceptsTheFontsOfDebian)
{
    // The structure checks must pass real fonts: fonts-dejavu-core, fonts-liberation,
    // fonts-open-sans, fonts-cardo and fonts-inter-variable.
    for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
                             "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
                             "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
                             "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf",
                             "/usr/share/fonts/truetype/liberation/LiberationSerif-Bold.ttf",
                             "/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf",
                             "/usr/share/fonts/truetype/cardo/Cardo104s.ttf", InterVariablePath})
    {
        const core::Array<uint8_t> font = ReadSystemFont(path);
        core::Array<uint8_t> out;
        EXPECT_TRUE(WebFontDecoder(font.Data(), font.Count(), Name("VeskFont2"), out)) << path;
    }
}

TEST(WebFontDecoder, RefusesBadFamilyNamesBeforeLookingAtTheData)
{
    const core::Array<uint8_t> font = ReadSystemFont(DejaVuSansPath);
    core::Array<uint8_t> out;
    EXPECT_FALSE(WebFontDecoder(font.Data(), font.Count(), Name(""), out));
    // 32 characters are refused and the 31 below accepted: a GDI face name has room for 32
    // characters including the terminating zero.
    EXPECT_FALSE(WebFontDecoder(font.Data(), font.Count(), Name("abcdefghijklmnopqrstuvwxyz012345"), out));
    EXPECT_TRUE(WebFontDecoder(font.Data(), font.Count(), Name("abcdefghijklmnopqrstuvwxyz01234"), out));
}

TEST(WebFontDecoder, RefusesFontsWithOneFault)
{
    // Each case starts from a copy of these tables and changes one thing, so a refusal can be put
    // down to that change.
    const std::vector<RawTable> good = DejaVuTables();
    struct Case
    {
        const char* what;
        std::vector<uint8_t> data;
    };
    std::vector<Case> cases;
    cases.push_back({"three bytes", {0x00, 0x01, 0x00}});
    cases.push_back({"CFF flavour", BuildSfnt(FontTag("OTTO"), good)});
    for (const char* tag : {"post", "cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp"})
        cases.push_back({tag, BuildSfnt(0x00010000, Without(good, TagOf(tag)))});
    {
        std::vector<RawTable> t = good;
        // One byte less than the 54 that head has.
        Get(t, "head").bytes.resize(53);
        cases.push_back({"head of 53 bytes", BuildSfnt(0x00010000, t)});
    }
    {
        std::vector<RawTable> t = good;
        // Six bytes hold only the version and the glyph count, which is all that a version 0.5
        // table has.
        Get(t, "maxp").bytes.resize(6);
        cases.push_back({"maxp 0.5", BuildSfnt(0x00010000, t)});
    }
    {
        std::vector<RawTable> t = good;
        t.push_back(t[0]);
        cases.push_back({"repeated tag", BuildSfnt(0x00010000, t)});
    }
    {
        std::vector<uint8_t> data = BuildSfnt(0x00010000, good);
        data[4] = 0x02; // 512 < numTables, and the directory runs past the file
        data[5] = 0x01;
        cases.push_back({"513 tables", data});
    }
    {
        std::vector<uint8_t> data = BuildSfnt(0x00010000, good);
        PutU32(data, 0);
        // The first record's length becomes the size of the whole file. As its table starts behind
        // the directory, offset plus length must end beyond the file.
        const uint32_t end = uint32_t(data.size());
        data[12 + 12] = uint8_t(end >> 24), data[12 + 13] = uint8_t(end >> 16), data[12 + 14] = uint8_t(end >> 8),
        data[12 + 15] = uint8_t(end); // the first table's length runs past the file
        cases.push_back({"table past the end", data});
    }
    // What the system's font engine would trust blindly.
    {
        std::vector<RawTable> t = good;
        std::vector<uint8_t>& loca = Get(t, "loca").bytes; // DejaVu's loca is long
        // Swaps the 32-bit offsets of glyphs 5 and 7 byte by byte. The last entry is untouched, so
        // the offsets stay within glyf and only their order is wrong.
        std::swap(loca[4 * 5], loca[4 * 7]);
        std::swap(loca[4 * 5 + 1], loca[4 * 7 + 1]);
        std::swap(loca[4 * 5 + 2], loca[4 * 7 + 2]);
        std::swap(loca[4 * 5 + 3], loca[4 * 7 + 3]);
        cases.push_back({"loca falling", BuildSfnt(0x00010000, t)});
    }
    {
        std::vector<RawTable> t = good;
        // loca is left alone, so its last offsets now lie beyond the end of the shortened table.
        Get(t, "glyf").bytes.resize(Get(t, "glyf").bytes.size() - 4);
        cases.push_back({"loca past glyf", BuildSfnt(0x00010000, t)});
    }
    {
        std::vector<RawTable> t = good;
        std::vector<uint8_t>& cmap = Get(t, "cmap").bytes;
        // The first encoding record follows four header bytes and has its offset at byte 4 of its
        // own. 0x7F in the top byte moves the subtable some two thousand million bytes away.
        cmap[4 + 4] = 0x7F; // the first subtable's offset
        cases.push_back({"cmap subtable outside", BuildSfnt(0x00010000, t)});
    }
    {
        std::vector<RawTable> t = good;
        std::vector<uint8_t>& maxp = Get(t, "maxp").bytes;
        // 65535 glyphs would need 65536 entries in loca, far more than the font has.
        maxp[4] = 0xFF; // numGlyphs beyond loca
        maxp[5] = 0xFF;
        cases.push_back({"maxp count beyond loca", BuildSfnt(0x00010000, t)});
    }
    for (const Case& c : cases)
    {
        core::Array<uint8_t> out;
        EXPECT_FALSE(Decode(c.data, out)) << c.what;
    }
}

TEST(WebFontDecoder, TrimsHeadAndMaxpAndAddsAMissingNameTable)
{
    std::vector<RawTable> t = Without(DejaVuTables(), FontTag("name"));
    // Six bytes too many, which the decoder has to cut off and not refuse.
    Get(t, "head").bytes.resize(60);
    core::Array<uint8_t> out;
    // Besides 0x00010000 the tag "true" is accepted as a version for TrueType outlines. The
    // decoder does not pass it on: the file written has 0x00010000.
    ASSERT_TRUE(Decode(BuildSfnt(FontTag("true"), t), out, "X"));
    uint32_t version = 0;
    const std::vector<RawTable> decoded = ReadBack(out, &version);
    EXPECT_EQ(version, 0x00010000u);
    EXPECT_EQ(FindRaw(decoded, FontTag("head"))->bytes.size(), 54u);
    ASSERT_NE(FindRaw(decoded, FontTag("name")), nullptr);
    EXPECT_EQ(NameString(FindRaw(decoded, FontTag("name"))->bytes, 4), "X");
}

TEST(WebFontDecoder, TablesNamingTheSameBytesAreCappedInAll)
{
    // Five records of 64 MiB over one 64 MiB block would copy 320 MiB.
    std::vector<uint8_t> data(12 + 16 * 5, 0);
    data[1] = 1;
    data[5] = 5;
    for (uint32_t i = 0; i < 5; ++i)
    {
        uint8_t* record = data.data() + 12 + 16 * i;
        // The tags run from aaaa to aaae. They have to differ, or the file would be refused for a
        // repeated tag and the total size never be tested.
        PokeU32(record, FontTag("aaaa") + i);
        // The offset is the end of the directory, 12 + 5 * 16 = 92, for all five records. It must
        // be taken before the block is added below.
        PokeU32(record + 8, uint32_t(data.size()));
        PokeU32(record + 12, 0x4000000);
    }
    // The block really exists, so every record on its own lies within the file and only the sum of
    // the lengths is at fault.
    data.resize(data.size() + 0x4000000);
    uint32_t version = 0;
    FontTableList tables;
    EXPECT_FALSE(ReadSfnt(data.data(), data.size(), version, tables));
    EXPECT_EQ(tables.Count(), 0u) << "refused before anything is copied";
}

TEST(WebFontDecoder, WoffTableLengthsAreChecked)
{
    // A real compressed table from the WOFF fixture, with its lengths altered.
    const core::Array<uint8_t> woff = ReadFixture("DejaVuSans.woff");
    uint32_t version = 0;
    FontTableList tables;
    ASSERT_TRUE(ReadWoff(woff.Data(), woff.Count(), version, tables));
    EXPECT_EQ(version, 0x00010000u);

    const uint8_t* entry = nullptr;
    for (uint32_t i = 0; i < ReadU16(woff.Data() + 12); ++i)
    {
        // A WOFF header has 44 bytes and each entry 20: the tag, the offset, the compressed
        // length, the original length and a checksum.
        const uint8_t* e = woff.Data() + 44 + 20 * i;
        if (PeekU32(e) == FontTag("glyf"))
            entry = e;
    }
    ASSERT_NE(entry, nullptr);
    const std::vector<uint8_t> glyf(woff.Data() + PeekU32(entry + 4), woff.Data() + PeekU32(entry + 4) + PeekU32(entry + 8));
    const uint32_t origLength = PeekU32(entry + 12);
    // Equal lengths would mean that the table is stored uncompressed, and the cases below would
    // then not test decompression.
    ASSERT_LT(glyf.size(), origLength);

    struct Case
    {
        const char* what;
        std::vector<WoffEntry> entries;
        bool accepted;
    };
    // Five bytes with an original length of 5 count as stored uncompressed. In the repeated tag
    // case each entry is therefore valid alone and only the repetition is wrong.
    const std::vector<uint8_t> small = {1, 2, 3, 4, 5};
    // The stream has to give exactly the original length: one byte more or less is refused. Four
    // tables of 64 MiB reach 256 MiB exactly, and the single byte of the fifth goes over it.
    const Case cases[] = {
        {"as made", {{FontTag("glyf"), glyf, origLength}}, true},
        {"one byte short", {{FontTag("glyf"), glyf, origLength + 1}}, false},
        {"one byte over", {{FontTag("glyf"), glyf, origLength - 1}}, false},
        {"compLength above origLength", {{FontTag("abcd"), small, 4}}, false},
        {"origLength above 64 MiB", {{FontTag("abcd"), small, 0x4000001}}, false},
        {"sum above 256 MiB",
         {{FontTag("aaaa"), small, 0x4000000}, {FontTag("bbbb"), small, 0x4000000}, {FontTag("cccc"), small, 0x4000000},
          {FontTag("dddd"), small, 0x4000000}, {FontTag("eeee"), small, 1}},
         false},
        {"repeated tag", {{FontTag("abcd"), small, 5}, {FontTag("abcd"), small, 5}}, false},
        {"damaged stream", {{FontTag("glyf"), std::vector<uint8_t>(glyf.size(), 0xFF), origLength}}, false},
    };
    for (const Case& c : cases)
    {
        const std::vector<uint8_t> file = BuildWoff(0x00010000, c.entries);
        FontTableList read;
        EXPECT_EQ(ReadWoff(file.data(), file.size(), version, read), c.accepted) << c.what;
    }
}

TEST(WebFontDecoder, MalformedInputsAreRefusedWithoutCrashing)
{
    // Seeded byte damage to a small real font in each container; only the
    // absence of crashes and hangs is checked, plus that sound output stays sound.
    core::test::SeededRandom random{0x5eed0f0e7ull};
    const core::Array<uint8_t> woff2 = ReadFixture("DejaVuSans.woff2");
    const core::Array<uint8_t> woff = ReadFixture("DejaVuSans.woff");
    const core::Array<uint8_t> bare = ReadSystemFont(DejaVuSansPath);
    const core::Array<uint8_t>* sources[3] = {&bare, &woff, &woff2};
    // The remainders by 3, 2 and 5 choose the container, the range of the damage and whether the
    // file is cut. They share no factor, so all combinations occur within 30 rounds, and 60 rounds
    // go through them twice.
    for (int round = 0; round < 60; ++round)
    {
        const core::Array<uint8_t>& source = *sources[round % 3];
        std::vector<uint8_t> data(source.begin(), source.end());
        // Damage near the front (headers, directories, streams' starts) more often.
        const size_t limit = round % 2 ? data.size() : 2048;
        for (int k = 0; k < 1 + int(random.Below(8)); ++k)
            data[random.Below(limit)] ^= uint8_t(1 + random.Below(255));
        // The new length may be anything down to zero, so the decoder also meets empty input and
        // files that end within a header.
        if (round % 5 == 0)
            data.resize(random.Below(data.size()));
        core::Array<uint8_t> out;
        if (WebFontDecoder(data.data(), data.size(), Name("Fuzz"), out))
        {
            EXPECT_EQ(TableChecksum(out.Data(), out.Count()), 0xB1B0AFBAu);
        }
    }
}
}
