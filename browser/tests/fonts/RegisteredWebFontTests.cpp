// Decoded and instanced web fonts handed to the system's font engine (GDI
// under Wine) and drawn through the glyph cache: what the decoders write
// must be a font the system takes. Sources: DejaVu Sans (fonts-dejavu-core)
// as WOFF2 made by woff2_compress, and Inter (fonts-inter-variable).

#include "FontTestSupport.h"

#include "browser/fonts/FontTables.h"
#include "browser/fonts/VariableFontInstancer.h"
#include "browser/graphics/GlyphCache.h"

#include "core/MemoryStream.h"
#include "vyr/graphics/Font.h"
#include "vyr/graphics/Typeface.h"

#include <gtest/gtest.h>

#include <cstring>

namespace registered_web_font_tests
{
using namespace browser::fonts;
using namespace browser::fonts::test;
using browser::graphics::Glyph;
using browser::graphics::GlyphCache;

namespace
{
    // Registers the bytes and keeps the typeface: Wine never frees a private registration anyway.
    vyr::graphics::GDITypeface& Register(const core::Array<uint8_t>& font)
    {
        core::MemoryStream stream(font.Data(), font.Count());
        return *new vyr::graphics::GDITypeface(stream);
    }

    core::Ptr<Glyph> Render(vyr::graphics::GDITypeface& typeface, uint32_t codePoint)
    {
        vyr::graphics::FontParameters parameters;
        // At 72 dots per inch a point is one pixel, so 48 points draw at 48 pixels to the em.
        parameters.dotsPerInch = 72;
        parameters.pointSize = 48;
        core::Ptr<vyr::graphics::Font> font = typeface.CreateFont(parameters);
        return core::Ptr<Glyph>(GlyphCache::RenderGlyph(*font, int32_t(codePoint)));
    }

    uint64_t Ink(const Glyph& glyph)
    {
        // Coverage is one byte a pixel and the sum is 64 bits wide, so it cannot overflow for a
        // glyph bitmap. A half covered pixel counts about half as much as a full one.
        uint64_t sum = 0;
        for (uint8_t c : glyph.coverage)
            sum += c;
        return sum;
    }

    core::Array<uint8_t> Decode(const core::Array<uint8_t>& source, const char* family)
    {
        core::Array<uint8_t> out;
        // EXPECT and not ASSERT, since ASSERT needs a function that returns void. After a failure
        // the caller goes on with whatever out holds.
        EXPECT_TRUE(WebFontDecoder(source.Data(), source.Count(), core::StringView(family, family + std::strlen(family)), out));
        return out;
    }
}

TEST(RegisteredWebFont, Woff2DrawsLikeTheBareFont)
{
    // The two fonts get different family names because GDI finds a font by name. Under one name
    // the second could be drawn with the first one's data and the comparison would prove nothing.
    vyr::graphics::GDITypeface& bare = Register(Decode(ReadSystemFont(DejaVuSansPath), "VeskBareDejaVu"));
    vyr::graphics::GDITypeface& woff2 = Register(Decode(ReadFixture("DejaVuSans.woff2"), "VeskWoff2DejaVu"));
    EXPECT_EQ(std::string(woff2.FamilyName().View().Begin(), woff2.FamilyName().View().End()), "VeskWoff2DejaVu");
    for (uint32_t c : {uint32_t('A'), uint32_t('g'), 0x00E9u})
    {
        const core::Ptr<Glyph> a = Render(bare, c);
        const core::Ptr<Glyph> b = Render(woff2, c);
        // Two empty bitmaps would pass all the comparisons below, so the reference glyph must have
        // a width.
        EXPECT_GT(a->width, 0u) << c;
        EXPECT_EQ(a->advance, b->advance) << c;
        EXPECT_EQ(a->width, b->width) << c;
        EXPECT_EQ(a->height, b->height) << c;
        EXPECT_TRUE(std::equal(a->coverage.begin(), a->coverage.end(), b->coverage.begin(), b->coverage.end())) << c;
    }
}

TEST(RegisteredWebFont, HeavierInstancesDrawMoreInk)
{
    const core::Array<uint8_t> inter = ReadSystemFont(InterVariablePath);
    uint64_t previous = 0;
    int index = 0;
    for (float weight : {100.0f, 400.0f, 900.0f})
    {
        core::Array<AxisSetting> settings;
        settings.PushBack({FontTag("wght"), weight});
        core::Array<uint8_t> instance;
        ASSERT_TRUE(VariableFontInstancer(inter.Data(), inter.Count(), settings, instance));
        // A new name for each weight, VeskInter0 to VeskInter2, keeps the earlier registrations
        // from standing in for the later ones.
        const std::string family = "VeskInter" + std::to_string(index++);
        vyr::graphics::GDITypeface& typeface = Register(Decode(instance, family.c_str()));
        const core::Ptr<Glyph> l = Render(typeface, 'l');
        const uint64_t ink = Ink(*l);
        // Each weight must draw more than a quarter more ink than the one before: after 1000 the
        // next needs more than 1250. On the first pass previous is 0, so this only asks for some
        // ink.
        EXPECT_GT(ink, previous + previous / 4) << weight;
        previous = ink;
    }
}
}
