// Code point sets, and a font's character coverage and decoration metrics:
// on DejaVu Sans (fonts-dejavu-core) against the map fontTools reads
// (dumped at build time), and on hand-built cmap, head, post and OS/2 tables.

#include "FontTestSupport.h"

#include "browser/fonts/FontCoverage.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>

namespace font_coverage_tests
{
using namespace browser::fonts;
using namespace browser::fonts::test;

namespace
{
    // Ranges go over in the order written, unsorted and unmerged, so a test can hand FromRanges a
    // list that still needs normalising.
    CodePointSet Set(std::initializer_list<CodePointRange> list)
    {
        core::Array<CodePointRange> ranges;
        for (const CodePointRange& r : list)
            ranges.PushBack(r);
        return CodePointSet::FromRanges(ranges);
    }

    // Pairs from the standard library compare with == and print in gtest failures. The ascii words
    // and the restricted state are not part of the result, so tests that care about them check the
    // set itself.
    std::vector<std::pair<uint32_t, uint32_t>> Ranges(const CodePointSet& set)
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const CodePointRange& r : set.ranges)
            out.emplace_back(r.first, r.last);
        return out;
    }

    using RangeList = std::vector<std::pair<uint32_t, uint32_t>>;

    // A font of one cmap table with the given subtables (platform, encoding, bytes).
    struct Subtable
    {
        uint32_t platform, encoding;
        std::vector<uint8_t> bytes;
    };

    // Subtable records keep the caller's order, which lets a test show whether the reader's choice
    // depends on it. Nothing is checked, so malformed subtable bytes pass through unchanged.
    std::vector<uint8_t> FontWithCmap(const std::vector<Subtable>& subtables)
    {
        std::vector<uint8_t> cmap;
        PutU16(cmap, 0);
        PutU16(cmap, uint32_t(subtables.size()));
        // Offsets count from the start of the cmap table: a 4 byte header plus 8 bytes per record.
        // With two subtables the first body starts at 4 + 16 = 20.
        uint32_t offset = uint32_t(4 + 8 * subtables.size());
        for (const Subtable& s : subtables)
        {
            PutU16(cmap, s.platform);
            PutU16(cmap, s.encoding);
            PutU32(cmap, offset);
            offset += uint32_t(s.bytes.size());
        }
        // Bodies must follow in the same order as the records, because the offsets above were
        // summed in that order.
        for (const Subtable& s : subtables)
            cmap.insert(cmap.end(), s.bytes.begin(), s.bytes.end());
        return BuildSfnt(0x00010000, {{FontTag("cmap"), cmap}});
    }

    // Each group is first character, last character and the glyph of the first one; later
    // characters take the following glyphs. The header is 16 bytes and a group 12, so one group
    // gives a length of 28.
    std::vector<uint8_t> Format12(const std::vector<std::array<uint32_t, 3>>& groups)
    {
        std::vector<uint8_t> out;
        PutU16(out, 12);
        PutU16(out, 0);
        PutU32(out, uint32_t(16 + 12 * groups.size()));
        PutU32(out, 0);
        PutU32(out, uint32_t(groups.size()));
        for (const auto& g : groups)
            for (uint32_t v : g)
                PutU32(out, v);
        return out;
    }

    // Without glyphs, a character's glyph is its code plus delta, modulo 65536. With glyphs, the
    // list needs one entry for each character from start to end, since the next segment's entries
    // follow directly.
    struct Segment
    {
        uint16_t start, end;
        int16_t delta;
        std::vector<uint16_t> glyphs; // with idRangeOffset when not empty
    };

    // Segments are written as given, so callers list them by ascending end and add the closing
    // 0xFFFF segment themselves. The three search fields after the doubled segment count stay 0.
    std::vector<uint8_t> Format4(const std::vector<Segment>& segments)
    {
        const uint32_t n = uint32_t(segments.size());
        std::vector<uint8_t> out;
        PutU16(out, 4);
        PutU16(out, 0); // length, below
        PutU16(out, 0);
        PutU16(out, 2 * n);
        PutU16(out, 0);
        PutU16(out, 0);
        PutU16(out, 0);
        for (const Segment& s : segments)
            PutU16(out, s.end);
        // The format puts a padding word between the end codes and the start codes; without it
        // each later array would be read one word off.
        PutU16(out, 0);
        for (const Segment& s : segments)
            PutU16(out, s.start);
        for (const Segment& s : segments)
            PutU16(out, uint16_t(s.delta));
        // Glyph arrays follow the idRangeOffset array, in segment order.
        uint32_t glyphWords = 0;
        for (uint32_t i = 0; i < n; ++i)
        {
            // idRangeOffset counts bytes from its own position: over the n - i fields still to
            // come, this one included, then over the glyph arrays of earlier segments. For the
            // first of two segments that is 2 * 2 + 0 = 4, the word right after both fields.
            const uint32_t field = 2 * (n - i) + 2 * glyphWords;
            PutU16(out, segments[i].glyphs.empty() ? 0 : field);
            glyphWords += uint32_t(segments[i].glyphs.size());
        }
        for (const Segment& s : segments)
            for (uint16_t g : s.glyphs)
                PutU16(out, g);
        // The length is known only now. The field keeps the low 16 bits, so it wraps for big
        // tables: 32001 segments take 16 + 8 * 32001 = 256024 bytes and store 59416. The
        // overlapping segments test expects coverage from such a table, so a reader can't take
        // this field as the limit.
        out[2] = uint8_t(out.size() >> 8);
        out[3] = uint8_t(out.size());
        return out;
    }

    // A caller that expects a refusal passes ok and ignores the returned list; one that leaves ok
    // out sees a failed read just through the ranges.
    RangeList Coverage(const std::vector<uint8_t>& font, bool* ok = nullptr)
    {
        CodePointSet set;
        const bool read = ReadCharacterCoverage(font.data(), font.size(), set);
        if (ok)
            *ok = read;
        return Ranges(set);
    }
}

TEST(CodePointSet, NormalisesAndIntersects)
{
    // The ranges arrive in descending order and touch, 0x5A + 1 = 0x5B, so they become one. In the
    // next check 0x5B is absent, and that one missing character keeps two ranges apart.
    EXPECT_EQ(Ranges(Set({{0x5B, 0x60}, {0x41, 0x5A}})), (RangeList{{0x41, 0x60}}));
    EXPECT_EQ(Ranges(Set({{0x41, 0x5A}, {0x5C, 0x60}})), (RangeList{{0x41, 0x5A}, {0x5C, 0x60}}));
    const CodePointSet wide = Set({{0x20, 0x10FFFF}});
    // ascii is a bitmap of the first 128 code points in two words. Starting at 0x20 clears the low
    // 32 bits of word 0, while word 1, for 0x40 to 0x7F, is full.
    EXPECT_EQ(wide.ascii[0], ~uint64_t(0) << 0x20);
    EXPECT_EQ(wide.ascii[1], ~uint64_t(0));
    EXPECT_TRUE(wide.Contains(0x10FFFF));
    EXPECT_FALSE(wide.Contains(0x1F));

    const CodePointSet latin = Set({{0x00, 0xFF}});
    // A default set has no restriction and contains everything, so intersecting with it from
    // either side must return the other set unchanged.
    const CodePointSet everything;
    EXPECT_EQ(Ranges(CodePointSet::Intersect(latin, everything)), (RangeList{{0x00, 0xFF}}));
    EXPECT_EQ(Ranges(CodePointSet::Intersect(everything, latin)), (RangeList{{0x00, 0xFF}}));
    const CodePointSet upper = CodePointSet::Intersect(latin, Set({{0x80, 0x17F}}));
    EXPECT_EQ(Ranges(upper), (RangeList{{0x80, 0xFF}}));
    // The bitmap has to follow the intersected ranges. Words carried over from latin would still
    // claim ASCII, although the result starts at 0x80.
    EXPECT_EQ(upper.ascii[0] | upper.ascii[1], 0u);
    const CodePointSet none = CodePointSet::Intersect(Set({{0x41, 0x41}}), Set({{0x42, 0x42}}));
    // An empty result must stay restricted. Were it taken for a default set, a font without a
    // single matching character would seem to cover them all.
    EXPECT_TRUE(none.IsRestricted());
    EXPECT_FALSE(none.Contains(0x41));
    EXPECT_TRUE(everything.Contains(0x41));
}

TEST(FontCoverage, DejaVuSansCoversWhatItsMapNames)
{
    const core::Array<uint8_t> font = ReadSystemFont(DejaVuSansPath);
    CodePointSet set;
    ASSERT_TRUE(ReadCharacterCoverage(font.Data(), font.Count(), set));
    const core::Array<uint8_t> text = ReadFixture("dejavu-coverage.txt");
    std::istringstream lines(std::string(text.begin(), text.end()));
    RangeList expected;
    uint32_t first, last;
    // The fixture holds decimal pairs of first and last code point, ascending and already merged
    // like the set's own ranges. Reading stops at the first thing that is not a number, so a
    // damaged fixture shows up as a shorter expected list.
    while (lines >> first >> last)
        expected.emplace_back(first, last);
    EXPECT_EQ(Ranges(set), expected);

    DecorationMetrics metrics;
    ASSERT_TRUE(ReadDecorationMetrics(font.Data(), font.Count(), metrics));
    EXPECT_TRUE(metrics.present);
    // Just the signs are checked here; exact values are left to the hand-built tables below. An
    // underline below the baseline gives a positive offset, the reverse of the sign in the post
    // table.
    EXPECT_GT(metrics.underlineOffset, 0.0f);
    EXPECT_GT(metrics.underlineThickness, 0.0f);
    EXPECT_GT(metrics.strikeoutPosition, 0.0f);
}

TEST(FontCoverage, ChoosesTheSubtable)
{
    // The two subtables cover disjoint ranges, so the result tells which one was read and would
    // also show a mix of both.
    const std::vector<uint8_t> f12 = Format12({{0x100, 0x1FF, 5}});
    // The closing segment adds 1 to 0xFFFF, which wraps to glyph 0, the missing glyph. That is why
    // 0xFFFF appears in none of the expected lists.
    const std::vector<uint8_t> f4 = Format4({{0x41, 0x5A, 1, {}}, {0xFFFF, 0xFFFF, 1, {}}});
    // Format 12 wins whatever the order.
    EXPECT_EQ(Coverage(FontWithCmap({{3, 1, f4}, {3, 10, f12}})), (RangeList{{0x100, 0x1FF}}));
    EXPECT_EQ(Coverage(FontWithCmap({{3, 10, f12}, {3, 1, f4}})), (RangeList{{0x100, 0x1FF}}));
    // Among format 4 subtables the last acceptable one counts.
    const std::vector<uint8_t> other4 = Format4({{0x30, 0x39, 1, {}}, {0xFFFF, 0xFFFF, 1, {}}});
    EXPECT_EQ(Coverage(FontWithCmap({{3, 1, f4}, {0, 3, other4}})), (RangeList{{0x30, 0x39}}));
    // Only unacceptable subtables: no coverage.
    bool ok = true;
    // The bytes are a sound format 4 subtable; platform 1 with encoding 0 is what rules it out.
    Coverage(FontWithCmap({{1, 0, f4}}), &ok);
    EXPECT_FALSE(ok);
    std::vector<uint8_t> f6 = f4;
    // Byte 1 is the low byte of the format number. Platform and encoding are acceptable here, so
    // the format alone causes the refusal.
    f6[1] = 6;
    Coverage(FontWithCmap({{3, 1, f6}}), &ok);
    EXPECT_FALSE(ok);
}

TEST(FontCoverage, ReadsFormat12AndFormat4Mappings)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> subtable;
        RangeList expected;
    };
    // Glyph 0 means the character is missing, so the expected ranges leave it out. With delta
    // -0x45, 0x45 maps to 0 and splits 0x41 to 0x5A in two. In the glyph array the second and
    // fifth entries are 0, which drops 0x62 and 0x65. A one-character group at glyph 0 must
    // vanish, not leave a range whose start lies past its end.
    const Case cases[] = {
        {"group starting at glyph 0", Format12({{0x20, 0x7E, 0}}), {{0x21, 0x7E}}},
        {"group past U+10FFFF", Format12({{0x10FFF0, 0x12FFFF, 3}}), {{0x10FFF0, 0x10FFFF}}},
        {"single group at glyph 0", Format12({{0x41, 0x41, 0}, {0x50, 0x52, 1}}), {{0x50, 0x52}}},
        {"delta mapping the first character to glyph 0",
         Format4({{0x41, 0x5A, -0x41, {}}, {0xFFFF, 0xFFFF, 1, {}}}),
         {{0x42, 0x5A}}},
        {"delta mapping a middle character to glyph 0",
         Format4({{0x41, 0x5A, -0x45, {}}, {0xFFFF, 0xFFFF, 1, {}}}),
         {{0x41, 0x44}, {0x46, 0x5A}}},
        {"glyph array with holes", Format4({{0x61, 0x66, 0, {3, 0, 4, 5, 0, 6}}, {0xFFFF, 0xFFFF, 1, {}}}),
         {{0x61, 0x61}, {0x63, 0x64}, {0x66, 0x66}}},
        {"adjacent segments merge", Format4({{0x30, 0x39, 1, {}}, {0x3A, 0x40, 1, {}}, {0xFFFF, 0xFFFF, 1, {}}}),
         {{0x30, 0x40}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Coverage(FontWithCmap({{3, 10, c.subtable}})), c.expected) << c.what;

    // A glyph array cut off by the end of the table covers only what it holds.
    std::vector<uint8_t> cut = Format4({{0x61, 0x64, 0, {3, 4, 5, 6}}, {0xFFFF, 0xFFFF, 1, {}}});
    // Four bytes are two glyph ids, so 3 and 4 remain for 0x61 and 0x62. The length field still
    // has the old value; the end of the table is what counts.
    cut.resize(cut.size() - 4);
    EXPECT_EQ(Coverage(FontWithCmap({{3, 1, cut}})), (RangeList{{0x61, 0x62}}));
    // 32000 segments that each cover the whole BMP would take two billion
    // steps; sound segments never overlap, so reading stops after a million.
    std::vector<Segment> overlapping(32000, Segment{0x0000, 0xFFFE, 1, {}});
    overlapping.push_back({0xFFFF, 0xFFFF, 1, {}});
    EXPECT_EQ(Coverage(FontWithCmap({{3, 1, Format4(overlapping)}})), (RangeList{{0x0000, 0xFFFE}}));
    // A format 12 table claiming more groups than it holds.
    std::vector<uint8_t> lying = Format12({{0x41, 0x42, 1}});
    // Byte 15 is the low byte of the group count. Unlike the shortened glyph array above, this
    // refuses the whole subtable, including its one complete group.
    lying[15] = 2;
    bool ok = true;
    Coverage(FontWithCmap({{3, 10, lying}}), &ok);
    EXPECT_FALSE(ok);
}

TEST(FontCoverage, DecorationMetricsNeedTheirTables)
{
    std::vector<uint8_t> head(54, 0);
    head[18] = 0x03, head[19] = 0xE8; // 1000 units per em
    std::vector<uint8_t> post(32, 0);
    PutU16(post, 0);
    // 0xFF9C is -100 as a signed 16 bit value. Negated and divided by the 1000 units per em it
    // gives the 0.1 expected below.
    post[8] = 0xFF, post[9] = 0x9C;   // underlinePosition -100
    post[10] = 0, post[11] = 50;       // underlineThickness 50
    std::vector<uint8_t> os2(96, 0);
    os2[26] = 0, os2[27] = 60;         // yStrikeoutSize
    os2[28] = 1, os2[29] = 0x2C;       // yStrikeoutPosition 300
    DecorationMetrics metrics;
    const std::vector<uint8_t> font =
        BuildSfnt(0x00010000, {{FontTag("head"), head}, {FontTag("post"), post}, {FontTag("OS/2"), os2}});
    ASSERT_TRUE(ReadDecorationMetrics(font.data(), font.size(), metrics));
    EXPECT_FLOAT_EQ(metrics.underlineOffset, 0.1f);
    EXPECT_FLOAT_EQ(metrics.underlineThickness, 0.05f);
    EXPECT_FLOAT_EQ(metrics.strikeoutPosition, 0.3f);
    EXPECT_FLOAT_EQ(metrics.strikeoutThickness, 0.06f);
    EXPECT_FALSE(metrics.useTypoMetrics);

    // USE_TYPO_METRICS (fsSelection bit 7) hands the line box to the typographic values; a flag over
    // an inverted box, or a table too short to hold them, leaves it to the other metrics.
    struct TypoCase
    {
        const char* name;
        // The table is cut to this length after all fields are written. At 72 bytes it ends just
        // before the line gap at offset 72, so two of the three typographic values are there and
        // still go unused.
        uint64_t os2Length;
        uint16_t fsSelection;
        int16_t ascender, descender, gap;
        bool used;
        float descent;
    };
    // 0x0080 is bit 7 and 0x0040 its neighbour, so the third row catches a test of the wrong bit.
    // The inverted box has its ascender, -250, below its descender, 750.
    const TypoCase typoCases[] = {
        {"flag set", 96, 0x0080, 750, -250, 100, true, 0.25f},
        // A descender of 0 is a descent of +0: measureText reports it as it is.
        {"zero descender", 96, 0x0080, 750, 0, 100, true, 0.0f},
        {"flag clear", 96, 0x0040, 750, -250, 100, false, 0},
        {"inverted box", 96, 0x0080, -250, 750, 0, false, 0},
        {"negative gap", 96, 0x0080, 750, -250, -1, false, 0},
        {"short table", 72, 0x0080, 750, -250, 100, false, 0},
    };
    for (const TypoCase& c : typoCases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> typoOs2(96, 0);
        typoOs2[26] = 0, typoOs2[27] = 60;
        typoOs2[28] = 1, typoOs2[29] = 0x2C;
        const auto put = [&](uint32_t at, uint16_t value) {
            typoOs2[at] = uint8_t(value >> 8);
            typoOs2[at + 1] = uint8_t(value);
        };
        put(62, c.fsSelection);
        // The casts keep the two's complement bits: -250 is stored as 0xFF06.
        put(68, uint16_t(c.ascender));
        put(70, uint16_t(c.descender));
        put(72, uint16_t(c.gap));
        typoOs2.resize(c.os2Length);
        const std::vector<uint8_t> typoFont =
            BuildSfnt(0x00010000, {{FontTag("head"), head}, {FontTag("post"), post}, {FontTag("OS/2"), typoOs2}});
        DecorationMetrics typo;
        // Reading succeeds for every row, the short table included: unusable typographic values do
        // not cost the font its underline and strikeout.
        ASSERT_TRUE(ReadDecorationMetrics(typoFont.data(), typoFont.size(), typo));
        EXPECT_EQ(typo.useTypoMetrics, c.used);
        if (c.used)
        {
            EXPECT_FLOAT_EQ(typo.typoAscender, 0.75f);
            EXPECT_FLOAT_EQ(typo.typoDescender, c.descent);
            // Negating a zero descender would give -0, which EXPECT_FLOAT_EQ accepts as equal to
            // 0, so the sign needs its own check.
            EXPECT_FALSE(std::signbit(typo.typoDescender));
            EXPECT_FLOAT_EQ(typo.typoLineGap, 0.1f);
        }
    }

    // 28 bytes keep yStrikeoutSize and lose yStrikeoutPosition. The whole read then fails,
    // although head and post are complete, and present stays false.
    std::vector<uint8_t> shortOs2(os2.begin(), os2.begin() + 28);
    const std::vector<uint8_t> noStrikeout =
        BuildSfnt(0x00010000, {{FontTag("head"), head}, {FontTag("post"), post}, {FontTag("OS/2"), shortOs2}});
    DecorationMetrics untouched;
    EXPECT_FALSE(ReadDecorationMetrics(noStrikeout.data(), noStrikeout.size(), untouched));
    EXPECT_FALSE(untouched.present);
    std::vector<uint8_t> zeroEm = head;
    // Metrics are divided by the units per em, so 0 has to be refused.
    zeroEm[18] = zeroEm[19] = 0;
    const std::vector<uint8_t> noEm =
        BuildSfnt(0x00010000, {{FontTag("head"), zeroEm}, {FontTag("post"), post}, {FontTag("OS/2"), os2}});
    EXPECT_FALSE(ReadDecorationMetrics(noEm.data(), noEm.size(), untouched));
}
}
