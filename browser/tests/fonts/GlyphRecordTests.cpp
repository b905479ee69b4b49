// Glyph records and the variation arithmetic, on hand-built glyph
// descriptions and tuple variation data.

#include "FontTestSupport.h"

#include "browser/fonts/FontVariations.h"
#include "browser/fonts/GlyphRecords.h"

#include <gtest/gtest.h>

namespace glyph_record_tests
{
using namespace browser::fonts;
using namespace browser::fonts::test;

namespace
{
    // A glyph: the 10-byte header, then the description.
    std::vector<uint8_t> Glyph(int16_t contours, const std::vector<uint8_t>& description)
    {
        std::vector<uint8_t> out;
        PutU16(out, uint16_t(contours));
        for (int i = 0; i < 4; ++i)
            PutU16(out, 0);
        out.insert(out.end(), description.begin(), description.end());
        return out;
    }

    bool Read(const std::vector<uint8_t>& glyph, GlyphRecord& record)
    {
        return ReadGlyph(glyph.data(), glyph.size(), record);
    }

    NormalizedCoordinates Coordinates(std::initializer_list<int32_t> values)
    {
        NormalizedCoordinates out;
        for (int32_t v : values)
            out.PushBack(v);
        return out;
    }

    TupleHeader Peak(std::initializer_list<int32_t> peak, std::initializer_list<int32_t> start = {},
                     std::initializer_list<int32_t> end = {})
    {
        TupleHeader header;
        for (int32_t v : peak)
            header.peak.PushBack(v);
        for (int32_t v : start)
            header.start.PushBack(v);
        for (int32_t v : end)
            header.end.PushBack(v);
        return header;
    }

    GlyphRecord SquareRecord(std::initializer_list<double> xs, std::initializer_list<double> ys)
    {
        GlyphRecord record;
        record.empty = false;
        for (double v : xs)
            record.x.PushBack(v), record.onCurve.PushBack(1);
        for (double v : ys)
            record.y.PushBack(v);
        record.endPoints.PushBack(uint16_t(record.x.Count() - 1));
        return record;
    }
}

TEST(GlyphRecords, ReadsSimpleGlyphs)
{
    GlyphRecord record;
    // End points 3, 3 do not rise.
    EXPECT_FALSE(Read(Glyph(2, {0, 3, 0, 3, 0, 0, 0x31, 0x31, 0x31, 0x31}), record));
    EXPECT_TRUE(record.empty);

    // A repeat count running past the last point is cut: three points, flag
    // repeated 9 times; x same, y short positive 5 each.
    ASSERT_TRUE(Read(Glyph(1, {0, 2, 0, 0, 0x01 | 0x08 | 0x10 | 0x04 | 0x20, 9, 5, 5, 5}), record));
    ASSERT_EQ(record.y.Count(), 3u);
    EXPECT_EQ(record.y[2], 15);
    EXPECT_EQ(record.x[2], 0);

    // Zero contours: instructions alone, written back alone.
    ASSERT_TRUE(Read(Glyph(0, {0, 2, 0xAA, 0xBB}), record));
    EXPECT_FALSE(record.empty);
    EXPECT_EQ(record.x.Count(), 0u);
    core::Array<uint8_t> packed;
    PackSimpleGlyph(record, packed);
    EXPECT_EQ(Bytes(packed), (std::vector<uint8_t>{0, 2, 0xAA, 0xBB}));

    // A description cut short.
    EXPECT_FALSE(Read(Glyph(1, {0, 2, 0, 0, 0x01, 0x01}), record));
    EXPECT_FALSE(Read({0, 1, 0, 0}, record)) << "header cut short";
}

TEST(GlyphRecords, WritesFlagRunsAndCoordinates)
{
    struct Case
    {
        std::vector<int32_t> xs;
        std::vector<uint8_t> flags; // expected flag bytes
    };
    const Case cases[] = {
        // Three equal flags: one byte with REPEAT and a count of 2.
        {{0, 0, 0}, {0x01 | 0x10 | 0x20 | 0x08, 2}},
        // Two equal flags: two plain bytes.
        {{0, 0}, {0x31, 0x31}},
        // A positive short, a negative short and a word.
        {{5, 0, 1000}, {0x01 | 0x02 | 0x10 | 0x20, 0x01 | 0x02 | 0x20, 0x01 | 0x20}},
    };
    for (const Case& c : cases)
    {
        GlyphRecord record;
        record.empty = false;
        for (int32_t x : c.xs)
        {
            record.x.PushBack(x);
            record.y.PushBack(0);
            record.onCurve.PushBack(1);
            record.finalX.PushBack(x);
            record.finalY.PushBack(0);
        }
        record.endPoints.PushBack(uint16_t(c.xs.size() - 1));
        core::Array<uint8_t> packed;
        PackSimpleGlyph(record, packed);
        const std::vector<uint8_t> bytes = Bytes(packed);
        ASSERT_GE(bytes.size(), 4 + c.flags.size());
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 4 + c.flags.size()), c.flags);
        // And it reads back to the same points.
        GlyphRecord back;
        std::vector<uint8_t> glyph = Glyph(1, bytes);
        ASSERT_TRUE(Read(glyph, back));
        for (size_t i = 0; i < c.xs.size(); ++i)
            EXPECT_EQ(back.x[i], c.xs[i]);
    }
}

TEST(GlyphRecords, CompositeArgumentsAreWrittenInTheSmallestForm)
{
    // One component, offsets as words, with a scale.
    std::vector<uint8_t> description;
    PutU16(description, 0x0001 | 0x0002 | 0x0008);
    PutU16(description, 7);
    PutU16(description, 0);
    PutU16(description, 0);
    PutU16(description, 0x2000); // 0.5
    GlyphRecord record;
    ASSERT_TRUE(Read(Glyph(-1, description), record));
    ASSERT_EQ(record.components.Count(), 1u);
    EXPECT_EQ(record.components[0].a, 0.5);
    EXPECT_EQ(record.components[0].d, 0.5);

    struct Case
    {
        int32_t x, y;
        size_t size;
    };
    for (const Case& c : {Case{127, -128, 2 + 2 + 2 + 2}, Case{128, 0, 2 + 2 + 4 + 2}})
    {
        record.finalX.Clear();
        record.finalY.Clear();
        record.finalX.PushBack(c.x);
        record.finalY.PushBack(c.y);
        core::Array<uint8_t> packed;
        PackCompositeGlyph(record, packed);
        EXPECT_EQ(packed.Count(), c.size) << c.x;
        GlyphRecord back;
        ASSERT_TRUE(Read(Glyph(-1, Bytes(packed)), back));
        EXPECT_EQ(back.components[0].argument1, c.x);
        EXPECT_EQ(back.components[0].argument2, c.y);
        EXPECT_EQ(back.components[0].a, 0.5);
    }
}

TEST(GlyphRecords, OutlinesResolveComponentsWithinLimits)
{
    core::Array<GlyphRecord> records;
    records.PushBack(SquareRecord({0, 10}, {0, 20}));
    // Glyph 1: glyph 0 scaled by 2 and offset by (100, 0), and glyph 9 (beyond the font).
    GlyphRecord composite;
    composite.empty = false;
    composite.composite = true;
    ComponentRecord scaled;
    scaled.flags = ComponentArgsAreXY;
    scaled.glyphIndex = 0;
    scaled.argument1 = 100;
    scaled.a = scaled.d = 2;
    composite.components.PushBack(scaled);
    ComponentRecord missing;
    missing.flags = ComponentArgsAreXY;
    missing.glyphIndex = 9;
    composite.components.PushBack(missing);
    records.PushBack(std::move(composite));

    core::Array<double> xs, ys;
    CollectOutlinePoints(records, 1, 0, xs, ys);
    ASSERT_EQ(xs.Count(), 2u);
    EXPECT_EQ(xs[1], 120);
    EXPECT_EQ(ys[1], 40);

    // A square 17 composite levels below the glyph contributes nothing.
    for (int level = 0; level < 17; ++level)
    {
        GlyphRecord chain;
        chain.empty = false;
        chain.composite = true;
        ComponentRecord c;
        c.flags = ComponentArgsAreXY;
        c.glyphIndex = uint16_t(level == 0 ? 0 : records.Count() - 1);
        chain.components.PushBack(c);
        records.PushBack(std::move(chain));
    }
    xs.Clear();
    ys.Clear();
    CollectOutlinePoints(records, uint32_t(records.Count() - 2), 0, xs, ys);
    EXPECT_EQ(xs.Count(), 2u) << "16 levels down still reach the square";
    xs.Clear();
    ys.Clear();
    CollectOutlinePoints(records, uint32_t(records.Count() - 1), 0, xs, ys);
    EXPECT_EQ(xs.Count(), 0u);

    // Sixteen levels of composites that each use the level below four
    // times would give 4^16 visits: the budget ends the walk early.
    core::Array<GlyphRecord> fan;
    fan.PushBack(SquareRecord({0, 1}, {0, 1}));
    for (int level = 0; level < 16; ++level)
    {
        GlyphRecord wide;
        wide.empty = false;
        wide.composite = true;
        for (int k = 0; k < 4; ++k)
        {
            ComponentRecord c;
            c.flags = ComponentArgsAreXY;
            c.glyphIndex = uint16_t(level);
            wide.components.PushBack(c);
        }
        fan.PushBack(std::move(wide));
    }
    xs.Clear();
    ys.Clear();
    CollectOutlinePoints(fan, 16, 0, xs, ys);
    EXPECT_LE(xs.Count(), OutlinePointBudget);
}

TEST(FontVariations, TupleScalars)
{
    struct Case
    {
        const char* what;
        TupleHeader header;
        int32_t coordinate;
        double scalar;
    };
    const Case cases[] = {
        {"peak 0 applies fully", Peak({0}), 9000, 1.0},
        {"half way to the peak", Peak({8192}), 4096, 0.5},
        {"at the peak", Peak({8192}), 8192, 1.0},
        {"beyond the peak", Peak({8192}), 12288, 0.0},
        {"at the default", Peak({8192}), 0, 0.0},
        {"other side", Peak({8192}), -4096, 0.0},
        {"region across zero is ignored", Peak({3277}, {-8192}, {8192}), 100, 1.0},
        {"intermediate, below the peak", Peak({8192}, {4096}, {16384}), 6144, 0.5},
        {"intermediate, above the peak", Peak({8192}, {4096}, {16384}), 12288, 0.5},
        {"intermediate, outside", Peak({8192}, {4096}, {16384}), 2048, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(TupleScalar(Coordinates({c.coordinate}), c.header), c.scalar) << c.what;
}

TEST(FontVariations, PackedPointsAndDeltas)
{
    {
        const std::vector<uint8_t> data = {0x00};
        TableReader reader(data.data(), data.size());
        bool all = false;
        core::Array<uint16_t> points;
        ASSERT_TRUE(ReadPackedPoints(reader, all, points));
        EXPECT_TRUE(all);
    }
    {
        // Three points: a byte run of two (1, +2) then a word run of one (+300).
        const std::vector<uint8_t> data = {3, 0x01, 1, 2, 0x80, 0x01, 0x2C};
        TableReader reader(data.data(), data.size());
        bool all = true;
        core::Array<uint16_t> points;
        ASSERT_TRUE(ReadPackedPoints(reader, all, points));
        EXPECT_FALSE(all);
        ASSERT_EQ(points.Count(), 3u);
        EXPECT_EQ(points[0], 1);
        EXPECT_EQ(points[1], 3);
        EXPECT_EQ(points[2], 303);
        const std::vector<uint8_t> cut = {3, 0x01, 1};
        TableReader shortReader(cut.data(), cut.size());
        EXPECT_FALSE(ReadPackedPoints(shortReader, all, points));
    }
    {
        // 0xC1: two i32; 0x81: two zeros, no bytes; 0x40: one i16; 0x01: two i8 of which one is wanted.
        const std::vector<uint8_t> data = {0xC1, 0, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x40, 0xFF, 0x38, 0x01, 0xFB, 0x09};
        TableReader reader(data.data(), data.size());
        core::Array<int32_t> deltas;
        ASSERT_TRUE(ReadPackedDeltas(reader, 6, deltas));
        const int32_t expected[6] = {65536, -1, 0, 0, -200, -5};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(deltas[i], expected[i]) << i;
        EXPECT_EQ(reader.Position(), data.size() - 1) << "reading stops inside a run";
        TableReader again(data.data(), 4);
        EXPECT_FALSE(ReadPackedDeltas(again, 2, deltas));
    }
}

TEST(FontVariations, TupleHeaderCountsAreBounded)
{
    // 4095 headers of 4 bytes naming a shared tuple of 300 axes would copy
    // 1.2 million peak values out of 16 KiB: refused.
    std::vector<uint8_t> data(4095 * 4, 0);
    std::vector<uint8_t> shared(2 * 300, 0);
    TableReader reader(data.data(), data.size());
    core::Array<TupleHeader> headers;
    EXPECT_FALSE(ReadTupleHeaders(reader, 4095, 300, shared.data(), 1, headers));
    TableReader again(data.data(), data.size());
    EXPECT_TRUE(ReadTupleHeaders(again, 4095, 3, shared.data(), 1, headers));
    EXPECT_EQ(headers.Count(), 4095u);
}

TEST(FontVariations, UntouchedPointsAreInterpolated)
{
    // A square contour of four points and the four phantom points.
    const GlyphRecord square = SquareRecord({0, 0, 100, 100}, {0, 100, 100, 0});
    core::Array<uint8_t> touched;
    core::Array<double> dx, dy;
    auto reset = [&](std::initializer_list<int> marks) {
        touched.Clear();
        dx.Clear();
        dy.Clear();
        touched.Resize(8);
        dx.Resize(8);
        dy.Resize(8);
        for (int m : marks)
            touched[m] = 1;
    };
    // One touched point moves the whole contour.
    reset({2});
    dx[2] = 7;
    dy[2] = -3;
    InterpolateUntouched(square.x, square.y, square.endPoints, touched, dx, dy);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(dx[i], 7);
        EXPECT_EQ(dy[i], -3);
    }
    EXPECT_EQ(dx[4], 0) << "phantom points are not part of a contour";

    // Two touched points of equal source x with different x deltas: 0 between them.
    reset({0, 1});
    dx[0] = 4;
    dx[1] = 8;
    InterpolateUntouched(square.x, square.y, square.endPoints, touched, dx, dy);
    EXPECT_EQ(dx[2], 0);
    EXPECT_EQ(dx[3], 0);

    // Touched at x 0 and 100 with deltas 10 and 20: points outside take the nearer delta, between are linear.
    const GlyphRecord line = SquareRecord({0, 50, 100, 150, -20}, {0, 0, 0, 0, 0});
    touched.Clear();
    dx.Clear();
    dy.Clear();
    touched.Resize(9);
    dx.Resize(9);
    dy.Resize(9);
    touched[0] = touched[2] = 1;
    dx[0] = 10;
    dx[2] = 20;
    InterpolateUntouched(line.x, line.y, line.endPoints, touched, dx, dy);
    EXPECT_EQ(dx[1], 15);
    EXPECT_EQ(dx[3], 20);
    EXPECT_EQ(dx[4], 10);
}

TEST(FontVariations, GlyphVariationDataIsScaledAndAccumulated)
{
    // Two tuples, peaks +1 (embedded) and -1 (embedded); the first has all
    // points, the second private points {1} only.
    std::vector<uint8_t> data;
    PutU16(data, 2);
    PutU16(data, 0); // dataOffset, below
    std::vector<uint8_t> first = {0x00, 0x07, 10, 10, 10, 10, 10, 10, 10, 10, 0x07, 1, 1, 1, 1, 1, 1, 1, 1};
    std::vector<uint8_t> second = {0x01, 0x00, 1, 0x00, 30, 0x00, 0};
    PutU16(data, uint32_t(first.size()));
    PutU16(data, 0x8000 | 0x2000);
    PutU16(data, 0x4000);
    PutU16(data, uint32_t(second.size()));
    PutU16(data, 0x8000 | 0x2000);
    PutU16(data, 0xC000);
    data[3] = uint8_t(data.size());
    data.insert(data.end(), first.begin(), first.end());
    data.insert(data.end(), second.begin(), second.end());

    const GlyphRecord square = SquareRecord({0, 0, 100, 100}, {0, 100, 100, 0});
    core::Array<double> ax, ay;
    ax.Resize(8);
    ay.Resize(8);
    ASSERT_TRUE(ApplyGlyphVariations(data.data(), data.size(), Coordinates({8192}), nullptr, 0, square, ax, ay));
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(ax[i], 5) << i;
        EXPECT_EQ(ay[i], 0.5) << i;
    }
    // At the other end the second tuple applies: point 1 moves by 30 and with it its whole contour.
    ax.Clear();
    ay.Clear();
    ax.Resize(8);
    ay.Resize(8);
    ASSERT_TRUE(ApplyGlyphVariations(data.data(), data.size(), Coordinates({-16384}), nullptr, 0, square, ax, ay));
    EXPECT_EQ(ax[0], 30);
    EXPECT_EQ(ax[3], 30);
    EXPECT_EQ(ax[5], 0);

    // Cut inside the second tuple's deltas.
    EXPECT_FALSE(ApplyGlyphVariations(data.data(), data.size() - 2, Coordinates({-16384}), nullptr, 0, square, ax, ay));
    // A shared tuple index without shared tuples.
    std::vector<uint8_t> shared = data;
    shared[7] = 0x00;
    shared[6] = 0x00;
    EXPECT_FALSE(ApplyGlyphVariations(shared.data(), shared.size(), Coordinates({8192}), nullptr, 0, square, ax, ay));
}

TEST(FontVariations, CvarIsAllOrNothing)
{
    FontTable cvt{FontTag("cvt "), {}};
    auto setCvt = [&] {
        cvt.bytes.Clear();
        for (int16_t v : {100, -50})
            AppendU16(cvt.bytes, uint16_t(v));
    };
    // Two tuples at peak +1 with all values: +10,+10 then +4,+4.
    std::vector<uint8_t> table;
    PutU16(table, 1);
    PutU16(table, 0);
    PutU16(table, 2);
    PutU16(table, 0);
    const std::vector<uint8_t> t1 = {0x00, 0x01, 10, 10};
    const std::vector<uint8_t> t2 = {0x00, 0x01, 4, 4};
    for (const std::vector<uint8_t>* t : {&t1, &t2})
    {
        PutU16(table, uint32_t(t->size()));
        PutU16(table, 0x8000 | 0x2000);
        PutU16(table, 0x4000);
    }
    table[7] = uint8_t(table.size());
    table.insert(table.end(), t1.begin(), t1.end());
    table.insert(table.end(), t2.begin(), t2.end());

    FontTable cvar{FontTag("cvar"), core::Array<uint8_t>(table.data(), table.size())};
    setCvt();
    ApplyCvar(&cvar, Coordinates({8192}), &cvt);
    EXPECT_EQ(ReadI16(cvt.bytes.Data()), 107);
    EXPECT_EQ(ReadI16(cvt.bytes.Data() + 2), -43);

    // The second tuple's deltas cut short: nothing changes, not even the first's.
    FontTable cut{FontTag("cvar"), core::Array<uint8_t>(table.data(), table.size() - 1)};
    setCvt();
    ApplyCvar(&cut, Coordinates({16384}), &cvt);
    EXPECT_EQ(ReadI16(cvt.bytes.Data()), 100);
    EXPECT_EQ(ReadI16(cvt.bytes.Data() + 2), -50);
}

TEST(FontVariations, MvarVariesTheNamedFields)
{
    // An item variation store of one region (peak +1) and one data set of three rows.
    std::vector<uint8_t> store;
    PutU16(store, 1);
    PutU32(store, 12); // region list
    PutU16(store, 1);
    PutU32(store, 22); // item variation data
    PutU16(store, 1);  // region list: one axis
    PutU16(store, 1);
    PutU16(store, 0);
    PutU16(store, 0x4000);
    PutU16(store, 0x4000);
    PutU16(store, 3); // item variation data: three rows
    PutU16(store, 0);
    PutU16(store, 1);
    PutU16(store, 0);
    store.insert(store.end(), {20, uint8_t(-100), 0});

    double delta = 0;
    ASSERT_TRUE(ItemVariationDelta(store.data(), store.size(), 0, 0, Coordinates({16384}), delta));
    EXPECT_EQ(delta, 20);
    EXPECT_FALSE(ItemVariationDelta(store.data(), store.size(), 0, 3, Coordinates({16384}), delta)) << "inner past the rows";
    EXPECT_FALSE(ItemVariationDelta(store.data(), store.size(), 1, 0, Coordinates({16384}), delta)) << "outer past the sets";
    EXPECT_FALSE(ItemVariationDelta(store.data(), store.size() - 1, 0, 2, Coordinates({16384}), delta)) << "row cut";

    std::vector<uint8_t> mvar;
    PutU16(mvar, 1);
    PutU16(mvar, 0);
    PutU16(mvar, 0);
    PutU16(mvar, 8);
    PutU16(mvar, 3);
    PutU16(mvar, 12 + 3 * 8);
    for (auto [tag, inner] : {std::pair{"hasc", 0}, std::pair{"hcla", 1}, std::pair{"vasc", 0}})
    {
        PutU32(mvar, TagOf(tag));
        PutU16(mvar, 0);
        PutU16(mvar, uint32_t(inner));
    }
    mvar.insert(mvar.end(), store.begin(), store.end());
    FontTable mvarTable{FontTag("MVAR"), core::Array<uint8_t>(mvar.data(), mvar.size())};

    FontTableList tables;
    FontTable os2{FontTag("OS/2"), {}};
    os2.bytes.Resize(96);
    PokeU16(os2.bytes.Data() + 68, 800);
    PokeU16(os2.bytes.Data() + 74, 50);
    FontTable hhea{FontTag("hhea"), {}};
    hhea.bytes.Resize(36);
    PokeU16(hhea.bytes.Data() + 4, 790);
    tables.PushBack(std::move(os2));
    tables.PushBack(std::move(hhea));
    ApplyMvar(&mvarTable, Coordinates({8192}), tables);
    EXPECT_EQ(ReadI16(tables[0].bytes.Data() + 68), 810) << "OS/2 sTypoAscender";
    EXPECT_EQ(ReadI16(tables[1].bytes.Data() + 4), 800) << "hhea ascender";
    EXPECT_EQ(ReadU16(tables[0].bytes.Data() + 74), 0u) << "usWinAscent stops at 0";
}
}
