// The closed byte-map forms of the solid painter's tables against the
// tables themselves: the SSE2 (and AVX2) routines must give each table's
// bytes for every input byte in every channel, and tables kept from one
// painter for the next must be the ones that painter would make.
#include "browser/canvas/ByteMaps.h"
#include "browser/canvas/Context2D.h"
#include "browser/graphics/Blend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace byte_map_tests
{
using namespace browser::canvas;

namespace
{
    // 1,027 pixels (a tail that is not a multiple of 4) whose every channel
    // runs through all 256 byte values.
    std::vector<uint8_t> EveryByte()
    {
        std::vector<uint8_t> out(4 * 1027);
        for (uint32_t k = 0; k < 1027; ++k)
        {
            out[4 * k] = uint8_t(k);
            out[4 * k + 1] = uint8_t(255 - k);
            out[4 * k + 2] = uint8_t(k * 7);
            out[4 * k + 3] = uint8_t(k * 13 + 5);
        }
        return out;
    }

    // The painter "fillRect" would make for the colour, with its tables built.
    struct TablePainter
    {
        SolidSpanPainter painter;
        TablePainter(CompositeOperation op, PackedRGBA colour, float globalAlpha, bool opaque)
            : painter(SelectSpanCompositor(op, false), Context2D::ColourSource(colour).premultiplied, globalAlpha,
                      opaque, true, 256)
        {
            painter.UseTables(op);
            painter.BuildChannelTables();
        }
    };
}

TEST(ByteMapTest, PaintersFormsGiveTheirTablesBytes)
{
    // "destination-in" and "-out" in the bench's colour (alpha 128) and
    // others, at global alphas that make slopes of every kind, on both kinds
    // of surface. The form must exist for the commonest case (else the fast
    // path silently never runs) and, wherever it exists, give the tables'
    // bytes, through the scaled form where that fits and through the other.
    const PackedRGBA colours[] = {0x80dca028u, 0x01ffffffu, 0x4d102030u, 0xfe2090e0u};
    const float alphas[] = {1.0f, 0.5f, 0.3f, 0.999f};
    for (const CompositeOperation op : {CompositeOperation(5), CompositeOperation(6)})
        for (const PackedRGBA colour : colours)
            for (const float globalAlpha : alphas)
                for (const bool opaque : {false, true})
                {
                    TablePainter made(op, colour, globalAlpha, opaque);
                    const SolidSpanPainter& p = made.painter;
                    const std::string name = std::string(CompositeOperationName(op).Data(), CompositeOperationName(op).Length()) +
                                             ", colour " + std::to_string(colour) + ", global alpha " +
                                             std::to_string(globalAlpha) + (opaque ? ", opaque" : "");
                    if (colour == 0x80dca028u && (globalAlpha == 1.0f || globalAlpha == 0.5f))
                    {
                        EXPECT_TRUE(p.channelMapsValid) << name;
                    }
                    if (!p.channelMapsValid)
                        continue;
                    PixelByteMaps unscaled = p.channelMaps;
                    unscaled.channel[0].scale = -1;
                    for (const PixelByteMaps& maps : {p.channelMaps, unscaled})
                    {
                        std::vector<uint8_t> wide = EveryByte(), scalar = EveryByte();
                        const int64_t done = ApplyByteMaps4(wide.data(), 1027, maps);
                        EXPECT_EQ(done, 1024);
                        ApplyByteTables(wide.data() + 4 * done, 1027 - done, p.channelTable);
                        ApplyByteTables(scalar.data(), 1027, p.channelTable);
                        uint64_t first = 0;
                        while (first < wide.size() && wide[first] == scalar[first])
                            ++first;
                        EXPECT_EQ(first, wide.size()) << name << (maps.channel[0].scale < 0 ? ", unscaled" : "")
                                                      << ": first different byte " << first;
                    }
                }
}

TEST(ByteMapTest, TablesWithoutAFormAreRefused)
{
    struct Case
    {
        const char* name;
        double slope;
        uint8_t (*entry)(uint32_t v);
        bool fits;
        bool scaled = false;
    };
    const Case cases[] = {
        {"a constant", 0.0, [](uint32_t) { return uint8_t(255); }, true, true},
        {"round(v x 0.5)", 0.5, [](uint32_t v) { return uint8_t((v + 1) / 2); }, true, true},
        {"falling", 0.25, [](uint32_t v) { return uint8_t((255 - v + 2) / 4); }, true, true},
        {"round(v x 128 / 255)", 128.0 / 255, [](uint32_t v) { return uint8_t((v * 128 + 127) / 255); }, true, true},
        {"round((255 - v) x 3 / 255)", 3.0 / 255, [](uint32_t v) { return uint8_t(((255 - v) * 3 + 127) / 255); }, true, true},
        {"round(v x 0.3): no scale of 255ths", 0.3, [](uint32_t v) { return uint8_t((v * 3 + 5) / 10); }, true},
        {"the same at the wrong slope", 0.75, [](uint32_t v) { return uint8_t((v + 1) / 2); }, false},
        {"one entry off", 0.5, [](uint32_t v) { return uint8_t(v == 100 ? 49 : (v + 1) / 2); }, false},
        {"not monotone", 0.5, [](uint32_t v) { return uint8_t((v * 37) & 127); }, false},
        {"the identity (slope 1)", 1.0, [](uint32_t v) { return uint8_t(v); }, true, true},
        {"a NaN slope", std::nan(""), [](uint32_t v) { return uint8_t(v / 2); }, false},
    };
    for (const Case& c : cases)
    {
        uint8_t table[256];
        for (uint32_t v = 0; v < 256; ++v)
            table[v] = c.entry(v);
        ByteMapForm form;
        const bool fits = FitByteMap(table, c.slope, form);
        EXPECT_EQ(fits, c.fits) << c.name;
        if (!fits)
            continue;
        EXPECT_EQ(form.scale >= 0, c.scaled) << c.name;
        for (uint32_t v = 0; v < 256; ++v)
            EXPECT_EQ(ApplyByteMap(form, v), table[v]) << c.name << " at " << v;
        // And sixteen bytes at a time, in the scaled form where it fits.
        const PixelByteMaps maps{{form, form, form, form}};
        std::vector<uint8_t> pixels = EveryByte();
        const std::vector<uint8_t> before = pixels;
        const int64_t done = ApplyByteMaps4(pixels.data(), 1027, maps);
        for (int64_t k = 0; k < 4 * done; ++k)
            ASSERT_EQ(pixels[uint64_t(k)], table[before[uint64_t(k)]]) << c.name << (form.scale >= 0 ? ", scaled" : "");
    }
}

namespace
{
    std::string PainterName(CompositeOperation op, PackedRGBA colour, float globalAlpha, bool opaque)
    {
        return std::string(CompositeOperationName(op).Data(), CompositeOperationName(op).Length()) + ", colour " +
               std::to_string(colour) + ", global alpha " + std::to_string(globalAlpha) + (opaque ? ", opaque" : "");
    }

    // Wide paths off for the scope (and back on after it).
    struct NarrowPaths
    {
        explicit NarrowPaths(bool narrow) { browser::graphics::AllowWidePixelPaths(!narrow); }
        ~NarrowPaths() { browser::graphics::AllowWidePixelPaths(true); }
    };
}

TEST(ByteMapTest, AlphaFormsGiveTheSourceInAndOutTablesBytes)
{
    // Every alpha byte (EveryByte's alpha runs through all of them) under
    // "source-in" and "source-out", through the eight- and four-pixel loops
    // and the one-pixel twin, against the painter's own table of whole
    // pixels. The form must exist for the bench's colour (else the fast path
    // silently never runs).
    const PackedRGBA colours[] = {0x80dca028u, 0x01ffffffu, 0x4d102030u, 0xfe2090e0u, 0xff000000u, 0x00ffffffu};
    const float alphas[] = {1.0f, 0.5f, 0.3f, 0.999f, 0.001f};
    for (const CompositeOperation op : {CompositeOperation(1), CompositeOperation(2)})
        for (const PackedRGBA colour : colours)
            for (const float globalAlpha : alphas)
                for (const bool opaque : {false, true})
                {
                    SolidSpanPainter p(SelectSpanCompositor(op, false), Context2D::ColourSource(colour).premultiplied,
                                       globalAlpha, opaque, true, 256);
                    p.UseTables(op);
                    p.BuildAlphaTable();
                    const std::string name = PainterName(op, colour, globalAlpha, opaque);
                    if (colour == 0x80dca028u && (globalAlpha == 1.0f || globalAlpha == 0.5f))
                    {
                        EXPECT_TRUE(p.alphaMapsValid) << name;
                    }
                    std::vector<uint8_t> expected = EveryByte();
                    for (size_t k = 0; k < expected.size(); k += 4)
                        std::memcpy(&expected[k], &p.alphaTable[expected[k + 3]], 4);
                    if (p.alphaMapsValid)
                        for (const bool narrow : {false, true})
                        {
                            NarrowPaths paths(narrow);
                            std::vector<uint8_t> vector = EveryByte();
                            const int64_t done = ApplyAlphaByteMaps(vector.data(), 1027, p.alphaMaps);
                            EXPECT_EQ(done, 1024) << name;
                            ApplyAlphaByteMapsScalar(vector.data() + 4 * done, 1027 - done, p.alphaMaps);
                            EXPECT_EQ(vector, expected) << name << (narrow ? ", 128-bit" : ", 256-bit");
                        }
                    // The painter's own fill, whichever form it takes.
                    std::vector<uint8_t> painted = EveryByte();
                    ASSERT_TRUE(p.PaintFullyCovered(painted.data(), 1027)) << name;
                    EXPECT_EQ(painted, expected) << name;
                }
}

TEST(ByteMapTest, AlphaFormsOfMixedFlipsOrConstantsAreRefused)
{
    // The vector loop reads one flip for every multiplier form and ors the
    // constants in: maps outside that shape must go to the tables.
    const ByteMapForm rising{16384, 0, 0, 0}, falling{16384, 0, 255, 0}, constant{0, 0, 0, 7};
    const ByteMapForm rising7{16384, 0, 0, 7};
    EXPECT_TRUE(AlphaByteMapsFit(PixelByteMaps{{rising, rising, constant, rising}}));
    EXPECT_TRUE(AlphaByteMapsFit(PixelByteMaps{{falling, constant, falling, falling}}));
    EXPECT_FALSE(AlphaByteMapsFit(PixelByteMaps{{rising, falling, rising, rising}}));
    EXPECT_FALSE(AlphaByteMapsFit(PixelByteMaps{{rising7, rising, rising, rising}}));
}

TEST(ByteMapTest, KeptTablesAreTheOnesEachPainterWouldMake)
{
    // Painters that differ from the first in one input each (the operation,
    // a colour byte, the global alpha, the surface's opacity, the routine),
    // more of them than are kept, made twice over in turn: each one's tables
    // must be those it makes itself, whether kept or made.
    struct Inputs
    {
        CompositeOperation op;
        PackedRGBA colour;
        float globalAlpha;
        bool opaque;
        bool narrow;
    };
    // "source-in" and "source-out" keep an alpha table, the others channel tables.
    const Inputs inputs[] = {
        {1, 0x80dca028u, 1.0f, false, false}, {2, 0x80dca028u, 1.0f, false, false}, {1, 0x80dca029u, 1.0f, false, false},
        {1, 0x80dca028u, 0.5f, false, false}, {1, 0x80dca028u, 1.0f, true, false},  {1, 0x80dca028u, 1.0f, false, true},
        {8, 0x80dca028u, 1.0f, false, false}, {5, 0x80dca028u, 1.0f, false, false}, {6, 0x80dca028u, 1.0f, false, false},
        {8, 0x81dca028u, 1.0f, false, false}, {8, 0x80dca028u, 0.25f, false, false}, {8, 0x80dca028u, 1.0f, true, false},
        {6, 0x80dca028u, 1.0f, false, true},
    };
    for (int round = 0; round < 2; ++round)
        for (const Inputs& in : inputs)
        {
            NarrowPaths paths(in.narrow);
            const Context2D::ColourSource source(in.colour);
            SolidSpanPainter kept(SelectSpanCompositor(in.op, false), source.premultiplied, in.globalAlpha, in.opaque, true, 256);
            SolidSpanPainter made(SelectSpanCompositor(in.op, false), source.premultiplied, in.globalAlpha, in.opaque, true, 256);
            kept.UseTables(in.op);
            made.UseTables(in.op);
            const std::string name = PainterName(in.op, in.colour, in.globalAlpha, in.opaque) + (in.narrow ? ", narrow" : "");
            if (in.op == 1 || in.op == 2)
            {
                kept.BuildAlphaTable();
                made.MakeAlphaTable();
                EXPECT_EQ(std::memcmp(kept.alphaTable, made.alphaTable, sizeof(made.alphaTable)), 0) << name;
                EXPECT_EQ(kept.alphaMapsValid, made.alphaMapsValid) << name;
                EXPECT_EQ(std::memcmp(&kept.alphaMaps, &made.alphaMaps, sizeof(made.alphaMaps)), 0) << name;
                continue;
            }
            kept.BuildChannelTables();
            made.MakeChannelTables();
            EXPECT_EQ(std::memcmp(kept.channelTable, made.channelTable, sizeof(made.channelTable)), 0) << name;
            EXPECT_EQ(kept.channelAdditive, made.channelAdditive) << name;
            EXPECT_EQ(kept.channelMapsValid, made.channelMapsValid) << name;
            if (made.channelMapsValid)
            {
                EXPECT_EQ(std::memcmp(&kept.channelMaps, &made.channelMaps, sizeof(made.channelMaps)), 0) << name;
            }
        }
}
}
