// Variable font instancing, compared with what fontTools' varLib.instancer
// (python3-fonttools) makes of Inter (fonts-inter-variable) and of a small
// font with avar, cvar, MVAR and a composite glyph, both dumped at build
// time by tools/make-font-fixtures. fontTools keeps fractional
// coordinates where this instancer rounds once: points may differ by half a
// unit. Where the two differ by design the test says so.

#include "FontTestSupport.h"

#include "browser/fonts/GlyphRecords.h"
#include "browser/fonts/VariableFontInstancer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace variable_font_instancer_tests
{
using namespace browser::fonts;
using namespace browser::fonts::test;

namespace
{
    // One glyph line of a dump. For a simple glyph values holds x and y of each point in turn, for
    // a composite the two arguments of each component.
    struct ExpectedGlyph
    {
        uint32_t index = 0;
        int32_t advance = 0;
        std::string kind;
        std::vector<double> bounds;
        std::vector<double> values;
    };

    struct ExpectedInstance
    {
        std::vector<ExpectedGlyph> glyphs;
        std::vector<int32_t> cvt;
        std::vector<int32_t> os2; // usWeightClass, sTypoAscender, sxHeight
    };

    ExpectedInstance ReadExpected(const char* name)
    {
        const core::Array<uint8_t> bytes = ReadFixture(name);
        std::istringstream text(std::string(bytes.begin(), bytes.end()));
        ExpectedInstance out;
        std::string line;
        while (std::getline(text, line))
        {
            std::istringstream fields(line);
            std::string key;
            fields >> key;
            if (key == "glyph")
            {
                ExpectedGlyph g;
                fields >> g.index >> g.advance >> g.kind;
                double v;
                // The four bounds come before the values and must be taken off first, or they
                // would be compared as the first two points. An empty glyph has no bounds in its
                // line.
                if (g.kind != "empty")
                    for (int i = 0; i < 4 && fields >> v; ++i)
                        g.bounds.push_back(v);
                while (fields >> v)
                    g.values.push_back(v);
                out.glyphs.push_back(g);
            }
            else
            {
                int32_t v;
                std::vector<int32_t>& target = key == "cvt" ? out.cvt : key == "os2" ? out.os2 : out.cvt;
                // Skipped before a number is read: cvt is the target of every key but os2, so the
                // hhea numbers would otherwise be appended to the control values.
                if (key == "hhea")
                    continue;
                while (fields >> v)
                    target.push_back(v);
            }
        }
        return out;
    }

    // An instanced font read back. The three vectors run in parallel and are indexed by glyph;
    // tables holds the bytes that Table and GlyphXMin read from.
    struct Instance
    {
        FontTableList tables;
        std::vector<GlyphRecord> glyphs;
        std::vector<int32_t> advances;
        std::vector<int32_t> bearings;
    };

    // Returns false only when the instancer refuses the font. Faults in the file it wrote are
    // reported as test failures here, and the result is still true. Glyphs are appended to out, so
    // each call needs a fresh Instance.
    bool MakeInstance(const core::Array<uint8_t>& font, std::initializer_list<AxisSetting> settings, Instance& out)
    {
        core::Array<AxisSetting> list;
        for (const AxisSetting& s : settings)
            list.PushBack(s);
        core::Array<uint8_t> bytes;
        if (!VariableFontInstancer(font.Data(), font.Count(), list, bytes))
            return false;
        uint32_t version = 0;
        EXPECT_TRUE(ReadSfnt(bytes.Data(), bytes.Count(), version, out.tables));
        // An sfnt file's head.checkSumAdjustment is set so that the whole file, added up as 32-bit
        // words, gives this constant. A table changed after the sum was taken shows up here.
        EXPECT_EQ(TableChecksum(bytes.Data(), bytes.Count()), 0xB1B0AFBAu);
        const FontTable* loca = FindTable(out.tables, FontTag("loca"));
        const FontTable* glyf = FindTable(out.tables, FontTag("glyf"));
        const FontTable* hmtx = FindTable(out.tables, FontTag("hmtx"));
        const FontTable* hhea = FindTable(out.tables, FontTag("hhea"));
        const FontTable* head = FindTable(out.tables, FontTag("head"));
        // Bytes 4 and 5 of maxp are the glyph count, which the sizes of loca and hmtx are checked
        // against below.
        const uint32_t count = ReadU16(FindTable(out.tables, FontTag("maxp"))->bytes.Data() + 4);
        EXPECT_EQ(ReadU16(head->bytes.Data() + 50), 1u) << "long loca";
        EXPECT_EQ(ReadU16(hhea->bytes.Data() + 34), count) << "a long metric per glyph";
        // loca has one entry more than there are glyphs, the last being the end of the last glyph.
        // Ten glyphs take 44 bytes.
        EXPECT_EQ(loca->bytes.Count(), 4 * (uint64_t(count) + 1));
        // Each long metric is a 16-bit advance and a 16-bit left side bearing. The loop below
        // relies on this when it steps by four bytes for every glyph.
        EXPECT_EQ(hmtx->bytes.Count(), 4 * uint64_t(count));
        for (uint32_t g = 0; g < count; ++g)
        {
            const uint32_t a = PeekU32(loca->bytes.Data() + 4 * g);
            const uint32_t b = PeekU32(loca->bytes.Data() + 4 * g + 4);
            EXPECT_EQ(a % 4, 0u);
            GlyphRecord record;
            // Two equal offsets mean a glyph without an outline. Its record stays as constructed,
            // and the comparisons expect such a record to say it is empty.
            if (b > a)
            {
                EXPECT_TRUE(ReadGlyph(glyf->bytes.Data() + a, b - a, record)) << g;
            }
            out.glyphs.push_back(std::move(record));
            out.advances.push_back(int32_t(ReadU16(hmtx->bytes.Data() + 4 * g)));
            out.bearings.push_back(ReadI16(hmtx->bytes.Data() + 4 * g + 2));
        }
        // An instance is a static font. If one of these tables stayed, a reader could take the
        // file for a variable font and apply the variations a second time.
        for (const char* dropped : {"fvar", "gvar", "avar", "cvar", "MVAR", "HVAR", "STAT"})
            EXPECT_EQ(FindTable(out.tables, TagOf(dropped)), nullptr) << dropped;
        return true;
    }

    // The ASSERTs in here end this function only; the calling test carries on with its own checks.
    void CompareWithExpected(const Instance& instance, const ExpectedInstance& expected, const char* what)
    {
        ASSERT_EQ(instance.glyphs.size(), expected.glyphs.size()) << what;
        // Counted over all glyphs of the font. The first nine differences are reported and the
        // rest are dropped, so that one systematic error does not fill the log; the test has
        // failed by then anyway.
        int mismatches = 0;
        for (const ExpectedGlyph& e : expected.glyphs)
        {
            const GlyphRecord& got = instance.glyphs[e.index];
            SCOPED_TRACE(std::string(what) + " glyph " + std::to_string(e.index));
            EXPECT_EQ(instance.advances[e.index], e.advance);
            if (e.kind == "empty")
            {
                EXPECT_TRUE(got.empty);
                continue;
            }
            ASSERT_FALSE(got.empty);
            std::vector<double> values;
            // For a composite the placement of its components is compared and not the resulting
            // outline. The component glyphs are compared under their own index.
            if (got.composite)
                for (const ComponentRecord& c : got.components)
                    values.push_back(c.argument1), values.push_back(c.argument2);
            else
                for (uint64_t i = 0; i < got.x.Count(); ++i)
                    values.push_back(got.x[i]), values.push_back(got.y[i]);
            ASSERT_EQ(values.size(), e.values.size());
            // Half a unit is allowed for the different rounding, plus a little for decimals in the
            // text. Against 100.5 both 100 and 101 pass; against 100.4 the value 101 is off by 0.6
            // and fails.
            for (size_t i = 0; i < values.size(); ++i)
                if (std::fabs(values[i] - e.values[i]) > 0.5 + 1e-3 && ++mismatches < 10)
                    ADD_FAILURE() << "value " << i << ": " << values[i] << " against " << e.values[i];
        }
    }

    // Reads xMin from the glyph header, where it follows the two-byte contour count. It needs long
    // loca offsets, which MakeInstance checks, and a glyph that has data: the offset of an empty
    // one is where the next glyph starts, or the end of glyf.
    int32_t GlyphXMin(const Instance& instance, uint32_t g)
    {
        const FontTable* loca = FindTable(instance.tables, FontTag("loca"));
        const FontTable* glyf = FindTable(instance.tables, FontTag("glyf"));
        return ReadI16(glyf->bytes.Data() + PeekU32(loca->bytes.Data() + 4 * g) + 2);
    }

    // The table must be present, as there is no null check. The pointer leads into the instance's
    // own tables and is good only as long as they are.
    const uint8_t* Table(const Instance& instance, const char* tag) { return FindTable(instance.tables, TagOf(tag))->bytes.Data(); }
}

TEST(VariableFontInstancer, SmallFontMatchesTheReferenceInstancer)
{
    const core::Array<uint8_t> font = ReadFixture("fixture-variable.ttf");
    struct Case
    {
        float weight;
        const char* expected;
    };
    for (const Case& c : {Case{900, "fixture-variable-900.txt"}, Case{650, "fixture-variable-650.txt"},
                          Case{250, "fixture-variable-250.txt"}})
    {
        Instance instance;
        ASSERT_TRUE(MakeInstance(font, {{FontTag("wght"), c.weight}}, instance));
        const ExpectedInstance expected = ReadExpected(c.expected);
        CompareWithExpected(instance, expected, c.expected);
        // cvar: the control values.
        const FontTable* cvt = FindTable(instance.tables, FontTag("cvt "));
        ASSERT_NE(cvt, nullptr);
        // Control values are 16 bits each. Equal sizes are asserted first, so the loop below
        // cannot read past the table.
        ASSERT_EQ(cvt->bytes.Count(), 2 * expected.cvt.size());
        for (size_t i = 0; i < expected.cvt.size(); ++i)
            EXPECT_EQ(ReadI16(cvt->bytes.Data() + 2 * i), expected.cvt[i]) << c.expected << " cvt " << i;
        // OS/2 weight class and the MVAR fields (hasc, xhgt).
        EXPECT_EQ(int32_t(ReadU16(Table(instance, "OS/2") + 4)), expected.os2[0]);
        // Bytes 68 and 86 of OS/2 are sTypoAscender and sxHeight, the second and third numbers of
        // the dump's os2 line.
        EXPECT_EQ(ReadI16(Table(instance, "OS/2") + 68), expected.os2[1]);
        EXPECT_EQ(ReadI16(Table(instance, "OS/2") + 86), expected.os2[2]);
        // MVAR's hasc moves hhea's ascender as well (fontTools leaves it).
        EXPECT_EQ(ReadI16(Table(instance, "hhea") + 4), expected.os2[1]);
        for (uint32_t g = 0; g < instance.glyphs.size(); ++g)
            if (!instance.glyphs[g].empty)
            {
                // The left side bearing has to follow the outline. If hmtx kept the default's
                // bearing while the points moved, the glyph would be drawn shifted sideways.
                EXPECT_EQ(instance.bearings[g], GlyphXMin(instance, g)) << g;
            }
    }
    // hcla pushed below zero stops at zero.
    Instance heavy;
    ASSERT_TRUE(MakeInstance(font, {{FontTag("wght"), 900}}, heavy));
    // Bytes 74 and 75 are usWinAscent, an unsigned field. A negative result stored as it is would
    // wrap around, -1 becoming 65535, and give the font an enormous line height.
    EXPECT_EQ(ReadU16(Table(heavy, "OS/2") + 74), 0u);
}

TEST(VariableFontInstancer, InterMatchesTheReferenceInstancer)
{
    const core::Array<uint8_t> font = ReadSystemFont(InterVariablePath);
    // One weight on each side of Inter's default of 400, so that deltas of both the lighter and
    // the heavier masters are used.
    for (auto [weight, name] : {std::pair{700.0f, "inter-700.txt"}, std::pair{150.0f, "inter-150.txt"}})
    {
        Instance instance;
        ASSERT_TRUE(MakeInstance(font, {{FontTag("wght"), weight}}, instance));
        CompareWithExpected(instance, ReadExpected(name), name);
        EXPECT_EQ(int32_t(ReadU16(Table(instance, "OS/2") + 4)), int32_t(weight));
        for (uint32_t g = 0; g < instance.glyphs.size(); ++g)
            if (!instance.glyphs[g].empty && instance.glyphs[g].x.Count() + instance.glyphs[g].components.Count() > 0)
            {
                // ASSERT here, unlike in the small font: with the thousands of glyphs of Inter one
                // wrong bearing is enough to stop at.
                ASSERT_EQ(instance.bearings[g], GlyphXMin(instance, g)) << g;
            }
    }
}

TEST(VariableFontInstancer, AxisSettingsAreNormalised)
{
    core::Array<FontAxis> axes;
    FontAxis weight{FontTag("wght"), 100, 400, 900};
    FontAxis pinned{FontTag("wdth"), 120, 100, 200}; // default below its minimum
    axes.PushBack(weight);
    axes.PushBack(pinned);
    struct Case
    {
        const char* what;
        std::vector<AxisSetting> settings;
        int32_t wght, wdth;
    };
    // Coordinates are 2.14 fixed point, so 16384 is 1.0. With 100, 400 and 900 the weight 250
    // gives (250 - 400) / 300 = -0.5, or -8192, and 650 gives 250 / 500 = 0.5, or 8192. A value of
    // 5000 is held at 900. A NaN is passed over, which leaves the earlier setting of 900 in force.
    const Case cases[] = {
        {"defaults", {}, 0, 0},
        {"at the default", {{FontTag("wght"), 400}}, 0, 0},
        {"beyond the maximum", {{FontTag("wght"), 5000}}, 16384, 0},
        {"half way down", {{FontTag("wght"), 250}}, -8192, 0},
        {"unknown tag", {{FontTag("opsz"), 30}}, 0, 0},
        {"the later setting wins", {{FontTag("wght"), 900}, {FontTag("wght"), 650}}, 8192, 0},
        {"pinned axis", {{FontTag("wdth"), 150}}, 0, 0},
        {"not a number", {{FontTag("wght"), 900}, {FontTag("wght"), std::nanf("")}}, 16384, 0},
    };
    // ReadAxes pins an axis whose default lies outside its range.
    std::vector<uint8_t> fvar;
    // The fvar header: version 1.0, the axis records at byte 16, a reserved 2, two axes of 20
    // bytes each and no named instances.
    PutU16(fvar, 1);
    PutU16(fvar, 0);
    PutU16(fvar, 16);
    PutU16(fvar, 2);
    PutU16(fvar, 2);
    PutU16(fvar, 20);
    PutU16(fvar, 0);
    PutU16(fvar, 0);
    for (const FontAxis& a : {weight, pinned})
    {
        // An axis record is the tag, then minimum, default and maximum as 16.16 fixed point, then
        // flags and name ID. A weight of 400 is stored as 400 * 65536 = 26214400.
        PutU32(fvar, a.tag);
        for (float v : {a.minimum, a.def, a.maximum})
            PutU32(fvar, uint32_t(int32_t(v * 65536)));
        PutU32(fvar, 0);
    }
    FontTable table{FontTag("fvar"), core::Array<uint8_t>(fvar.data(), fvar.size())};
    core::Array<FontAxis> read;
    ASSERT_TRUE(ReadAxes(&table, read));
    ASSERT_EQ(read.Count(), 2u);
    // The default of 100 lies below the minimum of 120, so both ends of the range become 100. That
    // leaves nothing to move along, which is why the setting of 150 in the pinned case gives 0.
    EXPECT_EQ(read[1].minimum, 100);
    EXPECT_EQ(read[1].maximum, 100);
    // Two axes need 16 + 2 * 20 = 56 bytes. With 55 the last record is incomplete and the table is
    // refused as a whole.
    FontTable shortTable{FontTag("fvar"), core::Array<uint8_t>(fvar.data(), fvar.size() - 1)};
    EXPECT_FALSE(ReadAxes(&shortTable, axes));
    EXPECT_FALSE(ReadAxes(nullptr, axes));

    for (const Case& c : cases)
    {
        core::Array<AxisSetting> settings;
        for (const AxisSetting& s : c.settings)
            settings.PushBack(s);
        NormalizedCoordinates coordinates;
        core::Array<float> user;
        // Uses the axes that ReadAxes returned and not the ones made by hand above, so the pinned
        // axis is tested as it reaches the instancer.
        NormalizeSettings(read, settings, coordinates, user);
        EXPECT_EQ(coordinates[0], c.wght) << c.what;
        EXPECT_EQ(coordinates[1], c.wdth) << c.what;
    }
}

TEST(VariableFontInstancer, AvarMapsSegmentsAllOrNothing)
{
    // One axis: -1 -> -1, 0 -> 0, 0.5 -> 0.7, 1 -> 1.
    std::vector<uint8_t> avar;
    // The avar header: version 1.0, a reserved zero and one axis, followed by that axis's count of
    // four pairs.
    PutU16(avar, 1);
    PutU16(avar, 0);
    PutU16(avar, 0);
    PutU16(avar, 1);
    PutU16(avar, 4);
    // Pairs of 2.14 numbers: 0.7 * 16384 is 11468.8, stored as 11469. The pairs at -1, 0 and 1 map
    // to themselves.
    for (auto [from, to] : {std::pair{-16384, -16384}, std::pair{0, 0}, std::pair{8192, 11469}, std::pair{16384, 16384}})
    {
        PutU16(avar, uint16_t(from));
        PutU16(avar, uint16_t(to));
    }
    FontTable table{FontTag("avar"), core::Array<uint8_t>(avar.data(), avar.size())};
    struct Case
    {
        int32_t in, out;
    };
    // Between two pairs the result is interpolated. 4096 is half way from 0 to 8192 and gives
    // 11469 / 2 = 5734.5, rounded to 5735. 12288 is half way from 8192 to 16384 and gives (11469 +
    // 16384) / 2 = 13926.5, rounded to 13927. Below zero the map changes nothing.
    for (const Case& c : {Case{8192, 11469}, Case{4096, 5735}, Case{12288, 13927}, Case{-8192, -8192}, Case{16384, 16384}})
    {
        NormalizedCoordinates coordinates;
        coordinates.PushBack(c.in);
        ApplyAvar(&table, coordinates);
        EXPECT_EQ(coordinates[0], c.out) << c.in;
    }
    // A map for fewer axes than fvar has is ignored, and so is a map cut short.
    NormalizedCoordinates two;
    // Two coordinates against a table for one axis. The first would become 11469 if the map were
    // used for the axis it does cover.
    two.PushBack(8192);
    two.PushBack(8192);
    ApplyAvar(&table, two);
    EXPECT_EQ(two[0], 8192);
    // Two bytes less and the last pair has lost its target value. The pairs before it are whole,
    // and 8192 has one of its own, but it must stay unmapped all the same.
    FontTable cut{FontTag("avar"), core::Array<uint8_t>(avar.data(), avar.size() - 2)};
    NormalizedCoordinates one;
    one.PushBack(8192);
    ApplyAvar(&cut, one);
    EXPECT_EQ(one[0], 8192);
}

TEST(VariableFontInstancer, DamagedVariationDataKeepsTheDefaultOutline)
{
    const core::Array<uint8_t> font = ReadFixture("fixture-variable.ttf");
    uint32_t version = 0;
    FontTableList tables;
    ASSERT_TRUE(ReadSfnt(font.Data(), font.Count(), version, tables));
    // The two references for the damaged fonts below: base is the sound font at its default, heavy
    // the sound font at 900. A damaged glyph has to match base, an undamaged one heavy.
    Instance base, heavy;
    ASSERT_TRUE(MakeInstance(font, {}, base));
    ASSERT_TRUE(MakeInstance(font, {{FontTag("wght"), 900}}, heavy));

    // Without gvar: outlines stay, cvar and MVAR still apply, fvar is gone.
    {
        // Each block edits its own copy of the tables and rebuilds the file, so that the faults do
        // not add up.
        std::vector<RawTable> raw = RawTables(tables);
        for (size_t i = 0; i < raw.size(); ++i)
            if (raw[i].tag == FontTag("gvar"))
                raw.erase(raw.begin() + i);
        const std::vector<uint8_t> file = BuildSfnt(0x00010000, raw);
        Instance instance;
        ASSERT_TRUE(MakeInstance(core::Array<uint8_t>(file.data(), file.size()), {{FontTag("wght"), 900}}, instance));
        for (size_t g = 0; g < base.glyphs.size(); ++g)
            EXPECT_TRUE(std::equal(base.glyphs[g].x.begin(), base.glyphs[g].x.end(), instance.glyphs[g].x.begin(),
                                   instance.glyphs[g].x.end()))
                << g;
        // Agreement with heavy shows that the control values and the ascender still vary when the
        // outlines cannot.
        EXPECT_EQ(ReadI16(Table(instance, "cvt ")), ReadI16(Table(heavy, "cvt ")));
        EXPECT_EQ(ReadI16(Table(instance, "OS/2") + 68), ReadI16(Table(heavy, "OS/2") + 68));
    }
    // Glyph 1's variation data cut short: it keeps its default outline while glyph 2 moves.
    {
        std::vector<RawTable> raw = RawTables(tables);
        RawTable* gvar = nullptr;
        for (RawTable& t : raw)
            if (t.tag == FontTag("gvar"))
                gvar = &t;
        ASSERT_NE(gvar, nullptr);
        // The lowest bit of the gvar flags, whose low byte is byte 15, tells the size of the glyph
        // offsets that start at byte 20. Long ones are byte offsets; short ones are stored halved,
        // so a stored 8 means byte 16. Both count from the data array, whose position is at byte
        // 16.
        const bool longOffsets = gvar->bytes[15] & 1;
        const uint32_t arrayOffset = PeekU32(gvar->bytes.data() + 16);
        auto offsetOf = [&](uint32_t g) {
            return longOffsets ? PeekU32(gvar->bytes.data() + 20 + 4 * g) : 2 * ReadU16(gvar->bytes.data() + 20 + 2 * g);
        };
        // Glyph 1's data begins with its 16-bit tuple count. The byte overwritten next is the low
        // half of it, which then asks for 15 tuples.
        const uint32_t start = arrayOffset + offsetOf(1);
        // Glyph 1's data claims more tuples than it holds.
        gvar->bytes[start + 1] = 0x0F;
        (void)start;
        const std::vector<uint8_t> file = BuildSfnt(0x00010000, raw);
        Instance instance;
        // Instancing must still succeed: damage to one glyph's variation data is not a reason to
        // refuse the font.
        ASSERT_TRUE(MakeInstance(core::Array<uint8_t>(file.data(), file.size()), {{FontTag("wght"), 900}}, instance));
        EXPECT_TRUE(std::equal(base.glyphs[1].x.begin(), base.glyphs[1].x.end(), instance.glyphs[1].x.begin(),
                               instance.glyphs[1].x.end()));
        EXPECT_TRUE(std::equal(heavy.glyphs[2].x.begin(), heavy.glyphs[2].x.end(), instance.glyphs[2].x.begin(),
                               instance.glyphs[2].x.end()));
        // Shows that glyph 2 does change with the weight. Without this the comparison with heavy
        // would also pass if nothing had moved at all.
        EXPECT_FALSE(std::equal(base.glyphs[2].x.begin(), base.glyphs[2].x.end(), instance.glyphs[2].x.begin(),
                                instance.glyphs[2].x.end()));
    }
    // What cannot be instanced at all.
    {
        std::vector<RawTable> raw = RawTables(tables);
        for (size_t i = 0; i < raw.size(); ++i)
            if (raw[i].tag == FontTag("fvar"))
                raw.erase(raw.begin() + i);
        // fvar is what makes a font variable, so without it the instancer refuses even an empty
        // list of settings.
        const std::vector<uint8_t> file = BuildSfnt(0x00010000, raw);
        Instance instance;
        EXPECT_FALSE(MakeInstance(core::Array<uint8_t>(file.data(), file.size()), {}, instance)) << "no fvar";
        // An sfnt header takes 12 bytes and each table record 16, so 20 bytes end in the middle of
        // the first record.
        EXPECT_FALSE(MakeInstance(core::Array<uint8_t>(font.Data(), 20), {}, instance)) << "cut file";
    }
}

TEST(VariableFontInstancer, Os2WeightAndWidthClasses)
{
    const core::Array<uint8_t> font = ReadFixture("fixture-variable.ttf");
    uint32_t version = 0;
    FontTableList tables;
    ASSERT_TRUE(ReadSfnt(font.Data(), font.Count(), version, tables));
    // The fvar axis rewritten: wght 0..1001, or wdth 50..200 with default 100.
    auto withAxis = [&](const char* tag, double minimum, double def, double maximum) {
        std::vector<RawTable> raw = RawTables(tables);
        for (RawTable& t : raw)
            if (t.tag == FontTag("fvar"))
            {
                // Bytes 4 and 5 of fvar say where the axis records start.
                const uint32_t at = ReadU16(t.bytes.data() + 4);
                std::vector<uint8_t> axis;
                PutU32(axis, TagOf(tag));
                for (double v : {minimum, def, maximum})
                    PutU32(axis, uint32_t(int32_t(v * 65536)));
                // Overwrites the first 16 bytes of the record, the tag and the three values, in
                // place. The flags and name ID behind them stay, and the table keeps its size, so
                // no other offset needs to change.
                std::copy(axis.begin(), axis.end(), t.bytes.begin() + at);
            }
        const std::vector<uint8_t> file = BuildSfnt(0x00010000, raw);
        return core::Array<uint8_t>(file.data(), file.size());
    };
    struct Case
    {
        const char* tag;
        float value;
        uint32_t offset;
        uint32_t expected;
    };
    // The range goes beyond 1 to 1000 at both ends on purpose. Otherwise the axis limits would
    // already hold the value and the limits of the weight class itself would go untested.
    const core::Array<uint8_t> wide = withAxis("wght", 0, 400, 1001);
    const core::Array<uint8_t> width = withAxis("wdth", 50, 100, 200);
    // Offset 4 is usWeightClass, 6 is usWidthClass. A weight of 0.2 rounds to 0 and is raised to
    // 1; 1000.6 rounds to 1001 and is lowered to 1000. A width takes the nearest class: 56.25 is
    // exactly between 50 (class 1) and 62.5 (class 2) and stays in the lower, 56.3 goes up, and 90
    // is nearer to 87.5 (class 4) than to 100.
    const Case cases[] = {
        {"wght", 0.2f, 4, 1}, {"wght", 1000.4f, 4, 1000}, {"wght", 1000.6f, 4, 1000},
        {"wdth", 56.25f, 6, 1}, {"wdth", 56.3f, 6, 2}, {"wdth", 200, 6, 9}, {"wdth", 90, 6, 4},
    };
    for (const Case& c : cases)
    {
        Instance instance;
        // The second letter tells wght from wdth and picks the font that has this axis.
        ASSERT_TRUE(MakeInstance(c.tag[1] == 'g' ? wide : width, {{TagOf(c.tag), c.value}}, instance));
        EXPECT_EQ(ReadU16(Table(instance, "OS/2") + c.offset), c.expected) << c.tag << " " << c.value;
    }
}

TEST(VariableFontInstancer, DamagedFontsNeverCrash)
{
    // Seeded byte damage anywhere in the small variable font; the result,
    // when there is one, must be a sound file.
    const core::Array<uint8_t> font = ReadFixture("fixture-variable.ttf");
    // The fixed seed gives the same damage on every run, so a round that fails can be repeated.
    // Changing the order or number of draws below changes all the rounds after it.
    core::test::SeededRandom random{0x1234567ull};
    core::Array<AxisSetting> settings;
    settings.PushBack({FontTag("wght"), 800});
    for (int round = 0; round < 400; ++round)
    {
        std::vector<uint8_t> data(font.begin(), font.end());
        // The limit is drawn anew on each pass, so a round makes at least one change and at most
        // six. The value for the XOR is never zero, so each hit does change its byte.
        for (int k = 0; k < 1 + int(random.Below(6)); ++k)
            data[random.Below(data.size())] ^= uint8_t(1 + random.Below(255));
        core::Array<uint8_t> out;
        // A refusal is as good as a result here. Only a font that was accepted has to have a
        // correct checksum.
        if (VariableFontInstancer(data.data(), data.size(), settings, out))
        {
            EXPECT_EQ(TableChecksum(out.Data(), out.Count()), 0xB1B0AFBAu);
        }
    }
}

TEST(VariableFontInstancer, HostileFontsAreInstancedUnderWorkLimits)
{
    // Made by tools/make-font-fixtures: glyphs of 30000 points whose 4095
    // tuples all read the same deltas, and composites sixteen levels deep
    // that use the level below four times (4^16 component visits). Without
    // the work limits this runs for hours; with them it is an ordinary font.
    const core::Array<uint8_t> font = ReadFixture("hostile-variable.ttf");
    Instance instance;
    ASSERT_TRUE(MakeInstance(font, {{FontTag("wght"), 900}}, instance));
    // The last glyph is the top of the composite tower. Walking it in full would take 4^16, about
    // 4.3 billion, component visits.
    const uint32_t fan = uint32_t(instance.glyphs.size() - 1);
    EXPECT_TRUE(instance.glyphs[fan].composite);
    // The limits may cut the work on variations but not the font itself: the composite keeps its
    // four components and the big glyph all its points.
    EXPECT_EQ(instance.glyphs[fan].components.Count(), 4u);
    EXPECT_EQ(instance.glyphs[5].x.Count(), 30000u) << "the first big glyph";
}

TEST(VariableFontInstancer, GlyphsPastThePointBudgetAreReadAsEmpty)
{
    // One glyph of 65536 points in 530 bytes (repeated flags, no coordinate
    // bytes), named by every even glyph of a font of 160: 5 million points.
    std::vector<uint8_t> glyph;
    // One contour and a bounding box of zeros. The contour's last point is number 65535, the
    // highest a 16-bit field can hold, which makes 65536 points. The zero after it is the
    // instruction length.
    PutU16(glyph, 1);
    for (int i = 0; i < 4; ++i)
        PutU16(glyph, 0);
    PutU16(glyph, 65535);
    PutU16(glyph, 0);
    for (int run = 0; run < 256; ++run)
    {
        // On the curve, repeated, and x and y the same as before, which needs no coordinate bytes.
        // A flag and its 255 repeats are 256 points in two bytes, so 256 such pairs cover all
        // 65536.
        glyph.push_back(0x01 | 0x08 | 0x10 | 0x20);
        glyph.push_back(255);
    }
    const uint32_t count = 160;
    // Glyph g spans [loca[g], loca[g + 1]): 0, 530, 0, 530, ... makes the even ones the big glyph.
    std::vector<uint8_t> loca;
    for (uint32_t g = 0; g <= count; ++g)
        PutU32(loca, g % 2 ? uint32_t(glyph.size()) : 0);
    std::vector<uint8_t> head(54, 0);
    // The low byte of indexToLocFormat: 1 says that loca holds 32-bit offsets, as written above.
    head[51] = 1;
    std::vector<uint8_t> hhea(36, 0);
    hhea[35] = 1;
    std::vector<uint8_t> maxp(6, 0);
    maxp[5] = uint8_t(count);
    // A single metric, matching the count of 1 in hhea: an advance of 0x01F4 = 500 and a bearing
    // of 0. The format gives all later glyphs the last advance, and MakeInstance checks that the
    // instance spells out one metric for each of the 160.
    const std::vector<uint8_t> hmtx = {0x01, 0xF4, 0, 0};
    std::vector<uint8_t> fvar;
    PutU16(fvar, 1);
    PutU16(fvar, 0);
    PutU16(fvar, 16);
    PutU16(fvar, 2);
    PutU16(fvar, 1);
    PutU16(fvar, 20);
    // The instance count and the instance size, both 16 bits and zero, written together.
    PutU32(fvar, 0);
    PutU32(fvar, FontTag("wght"));
    PutU32(fvar, 100 << 16);
    PutU32(fvar, 400 << 16);
    PutU32(fvar, 900 << 16);
    PutU32(fvar, 0);
    const std::vector<uint8_t> file = BuildSfnt(
        0x00010000, {{FontTag("fvar"), fvar}, {FontTag("glyf"), glyph}, {FontTag("head"), head}, {FontTag("hhea"), hhea},
                     {FontTag("hmtx"), hmtx}, {FontTag("loca"), loca}, {FontTag("maxp"), maxp}});
    Instance instance;
    ASSERT_TRUE(MakeInstance(core::Array<uint8_t>(file.data(), file.size()), {}, instance));
    // 2^22 points make 64 big glyphs: glyphs 0 to 126 keep theirs, 128 on are empty.
    EXPECT_EQ(instance.glyphs[0].x.Count(), 65536u);
    EXPECT_EQ(instance.glyphs[126].x.Count(), 65536u);
    EXPECT_TRUE(instance.glyphs[128].empty);
    // An odd glyph starts at the end of the glyph data and ends at 0. Such a falling pair is read
    // as a glyph without an outline and does not make the font fail.
    EXPECT_TRUE(instance.glyphs[1].empty);
}
}
