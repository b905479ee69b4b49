// A font's own advances and kerning: glyphs through cmap, advances from hmtx, pair adjustments of
// GPOS (format 1 pairs in Liberation Sans, format 2 classes in DejaVu Sans, format 2 behind an
// extension lookup in Carlito) and the kern table (Open Sans, which has no GPOS kerning and a
// subtable longer than its 16-bit length says). Fonts are Debian's fonts-dejavu-core,
// fonts-liberation, fonts-crosextra-carlito and fonts-open-sans read through Wine's Z: drive; the
// expected values are those fontTools reads from the same files (ttx dumps of hmtx, GPOS, kern).

#include "browser/fonts/FontTables.h"
#include "browser/fonts/HorizontalMetrics.h"

#include "core/FileStream.h"
#include "core/PathName.h"

#include <gtest/gtest.h>

#include <string>

namespace horizontal_metrics_tests
{
using browser::fonts::FontTableList;
using browser::fonts::HorizontalMetrics;

namespace
{
    FontTableList Tables(const char* path)
    {
        const core::Array<uint8_t> file = core::ReadWholeFile(core::PathName((std::string("Z:") + path).c_str()));
        uint32_t version = 0;
        FontTableList tables;
        EXPECT_TRUE(browser::fonts::ReadSfnt(file.Data(), file.Count(), version, tables)) << path;
        return tables;
    }

    uint32_t TagOf(const char* text)
    {
        return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
               (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
    }

    struct Pair
    {
        char left, right;
        int32_t kerning;
    };

    struct FontCase
    {
        const char* path;
        bool positioning; // kerning from GPOS rather than the kern table
        int32_t i, a, v, t, o, space;
        Pair pairs[6];
    };

    const FontCase cases[] = {
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", true, 569, 1401, 1401, 1251, 1253, 651,
         {{'A', 'V', -131}, {'V', 'A', -131}, {'T', 'o', -348}, {'T', 'e', -348}, {'i', 'i', 0}, {'L', 'T', -282}}},
        {"/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf", true, 455, 1366, 1366, 1251, 1139, 569,
         {{'A', 'V', -152}, {'V', 'A', -152}, {'T', 'o', -227}, {'T', 'e', -227}, {'i', 'i', 0}, {'L', 'T', -152}}},
        {"/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf", true, 470, 1185, 1162, 998, 1080, 463,
         {{'A', 'V', -89}, {'V', 'A', -96}, {'T', 'o', -182}, {'T', 'e', -182}, {'i', 'i', 0}, {'L', 'T', -150}}},
        {"/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf", false, 518, 1296, 1219, 1133, 1237, 532,
         {{'A', 'V', -82}, {'V', 'A', -82}, {'T', 'o', -143}, {'T', 'e', -143}, {'i', 'i', 0}, {'L', 'T', -41}}},
    };
}

TEST(HorizontalMetrics, AdvancesAndKerningAreTheFontsOwn)
{
    for (const FontCase& c : cases)
    {
        SCOPED_TRACE(c.path);
        HorizontalMetrics metrics;
        ASSERT_TRUE(browser::fonts::ReadHorizontalMetrics(Tables(c.path), metrics));
        EXPECT_EQ(metrics.unitsPerEm, 2048u);
        EXPECT_EQ(!metrics.pairSubtables.IsEmpty(), c.positioning);
        EXPECT_EQ(!metrics.kernPairs.IsEmpty(), !c.positioning);
        const std::pair<char, int32_t> advances[] = {{'i', c.i}, {'A', c.a}, {'V', c.v}, {'T', c.t}, {'o', c.o},
                                                     {' ', c.space}};
        for (const auto& [character, advance] : advances)
        {
            const uint32_t glyph = metrics.GlyphFor(uint8_t(character));
            EXPECT_NE(glyph, 0u) << character;
            EXPECT_EQ(metrics.Advance(glyph), advance) << character;
        }
        for (const Pair& pair : c.pairs)
            EXPECT_EQ(metrics.Kerning(metrics.GlyphFor(uint8_t(pair.left)), metrics.GlyphFor(uint8_t(pair.right))),
                      pair.kerning)
                << pair.left << pair.right;
        // Characters the font lacks have the missing glyph; glyphs past the list take the last advance.
        EXPECT_EQ(metrics.GlyphFor(0x10FFFD), 0u);
        EXPECT_EQ(metrics.Advance(0xFFFFFF), metrics.Advance(uint32_t(metrics.advances.Count() - 1)));
    }
}

TEST(HorizontalMetrics, CutAndMissingTablesAreRefusedOrReadAsNoKerning)
{
    const FontTableList whole = Tables("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    HorizontalMetrics reference;
    ASSERT_TRUE(browser::fonts::ReadHorizontalMetrics(whole, reference));
    const uint32_t a = reference.GlyphFor('A'), v = reference.GlyphFor('V');

    // Each required table missing: refused.
    for (const char* tag : {"head", "hhea", "hmtx", "maxp", "cmap"})
    {
        FontTableList tables;
        for (const browser::fonts::FontTable& table : whole)
            if (table.tag != TagOf(tag))
                tables.PushBack(table);
        HorizontalMetrics metrics;
        EXPECT_FALSE(browser::fonts::ReadHorizontalMetrics(tables, metrics)) << tag;
    }

    // GPOS and kern cut at every length step: never read outside, and the answers stay bounded.
    for (const char* tag : {"GPOS", "kern", "cmap"})
        for (uint64_t keep : {0ull, 3ull, 9ull, 10ull, 64ull, 300ull, 1000ull, 5000ull, 20000ull})
        {
            FontTableList tables = whole;
            for (browser::fonts::FontTable& table : tables)
                if (table.tag == TagOf(tag) &&
                    keep < table.bytes.Count())
                    table.bytes.Resize(keep);
            HorizontalMetrics metrics;
            if (!browser::fonts::ReadHorizontalMetrics(tables, metrics))
                continue;
            const int32_t kerning = metrics.Kerning(a, v);
            EXPECT_TRUE(kerning == 0 || kerning == -131) << tag << " " << keep;
            EXPECT_LE(metrics.GlyphFor('A'), 0xFFFFu);
        }

    // A GPOS of garbage (every offset pointing anywhere) is read without harm.
    FontTableList tables = whole;
    for (browser::fonts::FontTable& table : tables)
        if (table.tag == browser::fonts::FontTag("GPOS"))
            for (uint64_t i = 10; i < table.bytes.Count(); ++i)
                table.bytes[i] = uint8_t(i * 131 + 7);
    HorizontalMetrics garbled;
    ASSERT_TRUE(browser::fonts::ReadHorizontalMetrics(tables, garbled));
    for (uint32_t left = 0; left < 64; ++left)
        for (uint32_t right = 0; right < 64; ++right)
            (void)garbled.Kerning(left, right);
}

TEST(HorizontalMetrics, AHostilePositioningTableIsReadInBoundedTime)
{
    // Every one of 5,000 scripts names one language system of 16,000 feature indices, all of the
    // one kern feature: read by the whole list that is 80 million visits.
    FontTableList tables = Tables("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    core::Array<uint8_t> gpos;
    auto u16 = [&](uint32_t v) { browser::fonts::AppendU16(gpos, v); };
    const uint32_t scripts = 5000, indices = 16000;
    u16(1), u16(0), u16(10), u16(0), u16(0); // version, script list at 10; feature and lookup lists patched below
    u16(scripts);
    for (uint32_t s = 0; s < scripts; ++s)
        u16('l' << 8 | 'a'), u16('t' << 8 | 'n'), u16(2 + 6 * scripts); // each to the one script table
    u16(2); // the script table, its default language system sharing its count field
    u16(0), u16(0xFFFF), u16(indices);
    for (uint32_t f = 0; f < indices; ++f)
        u16(0);
    const uint32_t features = uint32_t(gpos.Count());
    u16(1), u16('k' << 8 | 'e'), u16('r' << 8 | 'n'), u16(8), u16(0), u16(1), u16(0); // one kern feature, lookup 0
    const uint32_t lookups = uint32_t(gpos.Count());
    u16(1), u16(4), u16(2), u16(0), u16(0); // one lookup of type 2 without subtables
    browser::fonts::PokeU16(gpos.Data() + 6, features);
    browser::fonts::PokeU16(gpos.Data() + 8, lookups);
    for (browser::fonts::FontTable& table : tables)
        if (table.tag == browser::fonts::FontTag("GPOS"))
            table.bytes = gpos;
    HorizontalMetrics metrics;
    ASSERT_TRUE(browser::fonts::ReadHorizontalMetrics(tables, metrics));
    EXPECT_TRUE(metrics.pairSubtables.IsEmpty());
    EXPECT_GT(gpos.Count(), 62000u);
    EXPECT_LT(gpos.Count(), 65536u);
}
}
