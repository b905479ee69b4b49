// Web font loading: the choice of instances and their axis values, loading
// static and variable fonts into registered typefaces, the records given to
// the font cache, and the references that keep a loaded font alive for the
// measurers that draw with it. Fonts: DejaVu Sans (fonts-dejavu-core), its
// WOFF2 made at build time by woff2_compress, and Inter
// (fonts-inter-variable, a wght axis from 100 to 900).

#include "FontTestSupport.h"

#include "browser/fonts/FontRegistrations.h"
#include "browser/fonts/WebFontLoading.h"
#include "browser/graphics/InkTypefaces.h"
#include "browser/graphics/FontCache.h"
#include "browser/style/ComputedStyle.h"
#include "vyr/graphics/Font.h"
#include "vyr/graphics/Typeface.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace web_font_loading_tests
{
using namespace browser::fonts;
using namespace browser::fonts::test;

namespace
{
    // Builds a face by setting the descriptors in the order given. A value the parser turns down
    // is reported with EXPECT, since gtest's ASSERT macros return without a value and cannot stand
    // in a function that returns one. The face is then handed back without that descriptor having
    // been accepted, and the test goes on.
    FaceDescriptors Faces(std::initializer_list<std::pair<Descriptor, const char*>> settings)
    {
        FaceDescriptors face;
        for (const auto& setting : settings)
            EXPECT_TRUE(face.SetDescriptor(setting.first, setting.second)) << setting.second;
        return face;
    }

    // The width axis stands before the weight axis, so code that took the first axis instead of
    // looking for the wght tag would work with 75 to 100 and fail the cases. The default of 400 is
    // fixed, whatever ends a case gives.
    core::Array<FontAxis> WeightAxis(float minimum, float maximum)
    {
        core::Array<FontAxis> axes;
        axes.PushBack(FontAxis{FontTag("wdth"), 75, 100, 100});
        axes.PushBack(FontAxis{FontTag("wght"), minimum, 400, maximum});
        return axes;
    }

    // Turns tags into text so that gtest can compare the list and print it readably. The order is
    // kept, so a comparison with the result checks the order of the settings too.
    std::vector<std::pair<std::string, float>> Settings(const core::Array<AxisSetting>& settings)
    {
        std::vector<std::pair<std::string, float>> out;
        for (const AxisSetting& s : settings)
            out.emplace_back(TagText(s.tag), s.value);
        return out;
    }

    // Makes a face as it stands once its font has arrived: MakeFaceEntries takes faces in state 2
    // and passes over one in state 1. The font comes in by value and is moved on, so a caller that
    // passes a copy keeps its own reference and one that moves gives it up.
    WebFace Loaded(core::RCPtr<LoadedFont> font, const FaceDescriptors& descriptors)
    {
        WebFace face;
        face.descriptors = descriptors;
        face.state = 2;
        face.font = std::move(font);
        return face;
    }
}

TEST(WebFontLoading, InstanceWeightsFollowTheFaceAndTheAxis)
{
    struct Case
    {
        const char* weight;
        float minimum, maximum;
        std::vector<int32_t> weights;
    };
    // The lists are compared in order. The weight of the face's range nearest to 400 comes first,
    // then the hundreds that both the range and the axis hold, in a fixed order of preference,
    // then the ends, low before high, if not yet listed. So "100 900" on 150.5 to 650.5 gives 400,
    // 500, 600, 300, 200 and then 151 and 650. "bold 100" is a range written backwards and counts
    // as 100 to 700, and "auto" gives 400 alone however wide the axis is.
    const Case cases[] = {
        {"100 900", 100, 900, {400, 700, 500, 600, 300, 800, 200, 900, 100}},
        {"400", 100, 900, {400}},
        {"100 900", 300, 600, {400, 500, 600, 300}},
        {"auto", 250.5f, 650, {400}},
        {"bold 100", 0, 2000, {400, 700, 500, 600, 300, 200, 100}},
        // The axis ends are rounded inwards.
        {"100 900", 150.5f, 650.5f, {400, 500, 600, 300, 200, 151, 650}},
        // The representative weight stays first even outside the axis.
        {"200 300", 350, 900, {300}},
        {"450 460", 100, 900, {450, 460}},
    };
    for (const Case& c : cases)
    {
        // The result is copied into a std::vector below because gtest can compare and print that
        // type without further help.
        const core::Array<int32_t> weights =
            ChooseInstanceWeights(Faces({{Descriptor::FontWeight, c.weight}}), WeightAxis(c.minimum, c.maximum));
        EXPECT_EQ(std::vector<int32_t>(weights.begin(), weights.end()), c.weights) << c.weight;
    }
}

TEST(WebFontLoading, AxisValuesOfStretchStyleAndSettings)
{
    using Pairs = std::vector<std::pair<std::string, float>>;
    struct Case
    {
        std::vector<std::pair<Descriptor, const char*>> descriptors;
        Pairs values;
    };
    // The weight passed in comes first, then the width, then the slant or italic value, then the
    // face's own settings in their written order. A stretch range that holds 100 gives 100,
    // otherwise its end nearest to 100: "120% 150%" gives 120. slnt has the opposite sign to the
    // CSS angle. A plain oblique means 14 degrees, and a range gives 0 if it holds 0, else 14 if
    // it holds that, else the nearer end, so 20 to 30 gives -20. A face with no font-style gets no
    // slnt entry, which differs from a slnt of 0.
    const Case cases[] = {
        {{}, {{"wght", 500}, {"wdth", 100}}},
        {{{Descriptor::FontStyle, "oblique 10deg 20deg"}}, {{"wght", 500}, {"wdth", 100}, {"slnt", -14}}},
        {{{Descriptor::FontStyle, "oblique 0deg 20deg"}}, {{"wght", 500}, {"wdth", 100}, {"slnt", 0}}},
        {{{Descriptor::FontStyle, "oblique"}}, {{"wght", 500}, {"wdth", 100}, {"slnt", -14}}},
        {{{Descriptor::FontStyle, "oblique 5deg"}}, {{"wght", 500}, {"wdth", 100}, {"slnt", -5}}},
        {{{Descriptor::FontStyle, "oblique 20deg 30deg"}}, {{"wght", 500}, {"wdth", 100}, {"slnt", -20}}},
        {{{Descriptor::FontStyle, "italic"}}, {{"wght", 500}, {"wdth", 100}, {"ital", 1}}},
        {{{Descriptor::FontStretch, "condensed"}}, {{"wght", 500}, {"wdth", 75}}},
        {{{Descriptor::FontStretch, "120% 150%"}}, {{"wght", 500}, {"wdth", 120}}},
        {{{Descriptor::FontStretch, "50% ultra-expanded"}}, {{"wght", 500}, {"wdth", 100}}},
        {{{Descriptor::FontStretch, "semi-condensed 90%"}}, {{"wght", 500}, {"wdth", 90}}},
        {{{Descriptor::FontVariationSettings, "\"opsz\" 12, \"GRAD\" -0.5"}},
         {{"wght", 500}, {"wdth", 100}, {"opsz", 12}, {"GRAD", -0.5f}}},
    };
    for (const Case& c : cases)
    {
        FaceDescriptors face;
        for (const auto& d : c.descriptors)
            ASSERT_TRUE(face.SetDescriptor(d.first, d.second)) << d.second;
        // The first case has no descriptors, so the label is picked with a test for empty: reading
        // element 0 of an empty vector is undefined behaviour.
        EXPECT_EQ(Settings(VariationAxisValues(face, 500)), c.values)
            << (c.descriptors.empty() ? "" : c.descriptors[0].second);
    }
}

TEST(WebFontLoading, FormatsAndNames)
{
    // An empty format stands for a source without a format hint and is accepted. The comparison
    // minds case: "woff" passes and "WOFF" does not.
    const std::pair<const char*, bool> formats[] = {
        {"", true},  {"truetype", true}, {"opentype", true}, {"woff", true}, {"woff2", true}, {"font-woff", true},
        {"font-woff2", true}, {"collection", false}, {"embedded-opentype", false}, {"svg", false}, {"WOFF", false}};
    for (const auto& f : formats)
        EXPECT_EQ(IsSupportedFontFormat(f.first), f.second) << f.first;

    const core::String a = MakeUniqueFamilyName();
    const core::String b = MakeUniqueFamilyName();
    EXPECT_FALSE(a.View().Equals(b.View()));
    for (const core::String* name : {&a, &b})
    {
        // Copied into a std::string to get at its search functions.
        const std::string text(name->View().Begin(), name->View().End());
        // 27 is the 7 letters of "WebFont" and 20 hexadecimal digits, in upper case. The length is
        // asserted first because substr throws when its start lies past the end of the text.
        ASSERT_EQ(text.size(), 27u);
        EXPECT_EQ(text.substr(0, 7), "WebFont");
        EXPECT_EQ(text.substr(7).find_first_not_of("0123456789ABCDEF"), std::string::npos) << text;
    }
}

TEST(WebFontLoading, StaticFontsGiveOneInstanceAtTheRepresentativeWeight)
{
    const core::Array<uint8_t> woff2 = ReadFixture("DejaVuSans.woff2");
    // 500 is the end of the range nearest to 400. A static font has one set of outlines, so the
    // range yields a single instance under that weight instead of one for each hundred up to 700.
    const FaceDescriptors range = Faces({{Descriptor::FontWeight, "500 700"}});
    core::RCPtr<LoadedFont> font = LoadWebFont(woff2.Data(), woff2.Count(), &range);
    ASSERT_TRUE(font);
    EXPECT_FALSE(font->variable);
    ASSERT_EQ(font->instances.Count(), 1u);
    EXPECT_EQ(font->instances[0].weight, 500);
    EXPECT_TRUE(font->instances[0].metrics.present);
    // A restricted coverage lists the characters the font really has. U+6C34 is a CJK ideograph,
    // which DejaVu Sans lacks.
    EXPECT_TRUE(font->coverage.IsRestricted());
    EXPECT_TRUE(font->coverage.Contains('A'));
    EXPECT_FALSE(font->coverage.Contains(0x6C34));
    // The length is that of a name from MakeUniqueFamilyName. "DejaVu Sans" has 11 characters, so
    // the typeface goes by the generated name and not by the one inside the file.
    EXPECT_EQ(font->instances[0].typeface->FamilyName().Length(), 27u);

    // The entry takes the face's current representative weight and both sets.
    FaceDescriptors light = Faces({{Descriptor::FontWeight, "100 300"}, {Descriptor::UnicodeRange, "U+0-7F"}});
    light.family = core::String("Web");
    core::Array<WebFace> faces;
    faces.PushBack(Loaded(font, light));
    WebFace unloaded = Loaded(font, light);
    // The font stays set on this face, so it is the state that has to keep it out of the entries;
    // a check for a null font would let it through.
    unloaded.state = 1;
    faces.PushBack(std::move(unloaded));
    const core::Array<MeasurerFace> entries = MakeFaceEntries(faces);
    ASSERT_EQ(entries.Count(), 1u);
    // 300 is the end of "100 300" nearest to 400. The font was loaded for a face at 500, so a
    // weight copied from the instance would show up here.
    EXPECT_EQ(entries[0].weight, 300u);
    EXPECT_TRUE(entries[0].family.EqualsCString("Web"));
    EXPECT_TRUE(entries[0].decoration.present);
    // unicodeRange is what the face declares, while glyphs is the overlap of that range with the
    // font's coverage.
    EXPECT_TRUE(entries[0].unicodeRange.Contains('A'));
    EXPECT_FALSE(entries[0].unicodeRange.Contains(0xE9));
    EXPECT_TRUE(entries[0].glyphs.Contains('A'));
    EXPECT_FALSE(entries[0].glyphs.Contains(0xE9)); // DejaVu has it; the range does not
    // The entry refers to the same LoadedFont object, which is how the measurers made from entries
    // can keep it alive.
    EXPECT_TRUE(entries[0].owner == font);

    const uint8_t garbage[] = "not a font at all, not even close";
    // Data that cannot be read as a font gives a null pointer, and no descriptors are needed to
    // find that out.
    EXPECT_FALSE(LoadWebFont(garbage, sizeof garbage, nullptr));
}

TEST(WebFontLoading, VariableFontsAreInstancedAtEachWeight)
{
    const core::Array<uint8_t> inter = ReadSystemFont(InterVariablePath);
    const FaceDescriptors range = Faces({{Descriptor::FontWeight, "100 900"}});
    core::RCPtr<LoadedFont> font = LoadWebFont(inter.Data(), inter.Count(), &range);
    ASSERT_TRUE(font);
    EXPECT_TRUE(font->variable);
    std::vector<int32_t> weights;
    // The instances come in the order ChooseInstanceWeights gives, with the representative weight
    // first.
    for (const FaceInstance& instance : font->instances)
        weights.push_back(instance.weight);
    EXPECT_EQ(weights, (std::vector<int32_t>{400, 700, 500, 600, 300, 800, 200, 900, 100}));

    core::Array<WebFace> faces;
    FaceDescriptors named = range;
    named.family = core::String("Inter Web");
    faces.PushBack(Loaded(font, named));
    const core::Array<MeasurerFace> entries = MakeFaceEntries(faces);
    // One face with a variable font gives one entry for each instance, in the same order, and each
    // entry has the weight of its instance: 700 is second and 100 is last.
    ASSERT_EQ(entries.Count(), 9u);
    EXPECT_EQ(entries[1].weight, 700u);
    EXPECT_EQ(entries[8].weight, 100u);

    // The same variable file with a single declared weight gives one instance, so the number
    // follows the face and not the axis alone.
    const FaceDescriptors single = Faces({{Descriptor::FontWeight, "400"}});
    core::RCPtr<LoadedFont> one = LoadWebFont(inter.Data(), inter.Count(), &single);
    ASSERT_TRUE(one);
    ASSERT_EQ(one->instances.Count(), 1u);
    EXPECT_EQ(one->instances[0].weight, 400);
}

TEST(WebFontLoading, MeasurersKeepTheirLoadedFontsAlive)
{
    const core::Array<uint8_t> woff2 = ReadFixture("DejaVuSans.woff2");
    core::RCPtr<LoadedFont> font = LoadWebFont(woff2.Data(), woff2.Count(), nullptr);
    ASSERT_TRUE(font);
    // A bare pointer adds nothing to the count. It may be read below because page, and later its
    // clone, holds the font.
    LoadedFont* raw = font.Get();
    core::Ptr<browser::graphics::FontCache> base(new browser::graphics::FontCache(nullptr, nullptr, nullptr, nullptr));
    core::Ptr<browser::layout::TextMeasurer> page;
    {
        FaceDescriptors descriptors;
        descriptors.family = core::String("Web");
        core::Array<WebFace> faces;
        // Moving the font leaves this test without a reference of its own. A copy would add one to
        // each count checked below.
        faces.PushBack(Loaded(std::move(font), descriptors));
        page = base->FontHandle(MakeFaceEntries(faces));
    }
    // The page's face list and the entries are gone; the measurer and its clones still hold the font.
    EXPECT_EQ(raw->RefCount(), 1u);
    // FontHandle returns the general measurer type, so the cast is needed to reach Clone. The
    // clone takes a reference of its own instead of leaning on the page's, hence the count of 2.
    core::Ptr<browser::graphics::FontCache> clone = static_cast<browser::graphics::FontCache&>(*page).Clone();
    EXPECT_EQ(raw->RefCount(), 2u);
    browser::style::ComputedStyle style;
    style.fontFamily = core::String("Web");
    style.fontSize = 20;
    // Measured while the page still exists, to have a width to hold against the clone's.
    const float width = page->TextWidth("Hello", style);
    EXPECT_GT(width, 20);
    // From here the clone's reference is what keeps the font alive. The same width afterwards
    // shows that the clone still draws with the web font.
    page.Reset();
    EXPECT_EQ(clone->TextWidth("Hello", style), width);
}

// Every load of one file shares one registration with the system (under Wine a registration is
// never freed): a second load, one after the first was let go and one of the same file in another
// container register nothing, and the ink twin drawn for them is one. A variable font's instance
// at one weight is shared as well.
TEST(WebFontLoading, TwoLoadsOfOneFileRegisterItOnce)
{
    const core::Array<uint8_t> woff2 = ReadFixture("DejaVuSans.woff2");
    core::RCPtr<LoadedFont> first = LoadWebFont(woff2.Data(), woff2.Count(), nullptr);
    ASSERT_TRUE(first);
    // The counter runs for the whole process and other tests load this file too, so the checks
    // compare it with this value and not with a fixed number.
    const uint64_t made = RegistrationsMade();
    core::RCPtr<LoadedFont> second = LoadWebFont(woff2.Data(), woff2.Count(), nullptr);
    ASSERT_TRUE(second);
    // Each load gives a LoadedFont of its own with its own coverage and metrics. What the two
    // share is the typeface and the family name behind them.
    EXPECT_FALSE(first == second);
    EXPECT_EQ(RegistrationsMade(), made);
    ASSERT_NE(first->instances[0].typeface, nullptr);
    EXPECT_EQ(first->instances[0].typeface, second->instances[0].typeface);
    EXPECT_TRUE(first->instances[0].familyName.View().Equals(second->instances[0].familyName.View()));
    EXPECT_TRUE(second->coverage.Contains('A'));
    EXPECT_TRUE(second->instances[0].metrics.present);

    vyr::graphics::FontParameters parameters;
    // At 72 dots per inch a point is one pixel, so the fonts are 40 pixels in size.
    parameters.dotsPerInch = 72;
    parameters.pointSize = 40;
    // Two separate Font objects are made on purpose: the ink typeface has to be found by what they
    // have in common, not by the font object.
    const core::Ptr<vyr::graphics::Font> a = first->instances[0].typeface->CreateFont(parameters);
    const core::Ptr<vyr::graphics::Font> b = second->instances[0].typeface->CreateFont(parameters);
    EXPECT_EQ(browser::graphics::InkTypefaceFor(static_cast<vyr::graphics::GDIFont&>(*a)),
              browser::graphics::InkTypefaceFor(static_cast<vyr::graphics::GDIFont&>(*b)));

    // Let go by every page, the registration is kept for the next.
    const vyr::graphics::GDITypeface* typeface = first->instances[0].typeface;
    // Both references go before the third load, so the typeface cannot be shared through a
    // LoadedFont that this test still holds. The address alone could be equal by chance, which is
    // why the counter is checked with it.
    first.Reset();
    second.Reset();
    core::RCPtr<LoadedFont> again = LoadWebFont(woff2.Data(), woff2.Count(), nullptr);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->instances[0].typeface, typeface);
    EXPECT_EQ(RegistrationsMade(), made);

    // Other bytes are another file, though the same font: registered once more, then shared too.
    const core::Array<uint8_t> ttf = ReadSystemFont(DejaVuSansPath);
    core::RCPtr<LoadedFont> bare = LoadWebFont(ttf.Data(), ttf.Count(), nullptr);
    ASSERT_TRUE(bare);
    const uint64_t afterBare = RegistrationsMade();
    // At most one more: the count does not move if an earlier test in the same process has already
    // registered these bytes.
    EXPECT_LE(afterBare, made + 1);
    // This result is dropped at the end of the statement; the counter is what matters here.
    EXPECT_TRUE(LoadWebFont(ttf.Data(), ttf.Count(), nullptr));
    EXPECT_EQ(RegistrationsMade(), afterBare);

    const core::Array<uint8_t> inter = ReadSystemFont(InterVariablePath);
    const FaceDescriptors bold = Faces({{Descriptor::FontWeight, "700"}});
    core::RCPtr<LoadedFont> one = LoadWebFont(inter.Data(), inter.Count(), &bold);
    ASSERT_TRUE(one);
    // Read after the first load at 700, so whatever that load had to register is already counted.
    const uint64_t afterInter = RegistrationsMade();
    core::RCPtr<LoadedFont> two = LoadWebFont(inter.Data(), inter.Count(), &bold);
    ASSERT_TRUE(two);
    ASSERT_EQ(two->instances.Count(), 1u);
    EXPECT_TRUE(two->variable);
    EXPECT_EQ(two->instances[0].typeface, one->instances[0].typeface);
    EXPECT_EQ(RegistrationsMade(), afterInter);
    // Another weight is another instance.
    const FaceDescriptors light = Faces({{Descriptor::FontWeight, "300"}});
    core::RCPtr<LoadedFont> three = LoadWebFont(inter.Data(), inter.Count(), &light);
    ASSERT_TRUE(three);
    EXPECT_NE(three->instances[0].typeface, one->instances[0].typeface);

    const uint8_t garbage[] = "not a font at all, not even close";
    // Loaded twice so that a failed first try cannot leave something behind that makes the second
    // one succeed.
    EXPECT_FALSE(LoadWebFont(garbage, sizeof garbage, nullptr));
    EXPECT_FALSE(LoadWebFont(garbage, sizeof garbage, nullptr));
}

// Two faces drawn from one file share its typeface, each with its own characters: the unicode-range
// of one is not the other's.
TEST(WebFontLoading, FacesSharingAFileKeepTheirOwnRanges)
{
    const core::Array<uint8_t> woff2 = ReadFixture("DejaVuSans.woff2");
    FaceDescriptors low = Faces({{Descriptor::UnicodeRange, "U+0-7F"}});
    low.family = core::String("Low");
    FaceDescriptors all;
    all.family = core::String("All");
    core::Array<WebFace> faces;
    // Each face loads the file for itself with its own descriptors, so the two LoadedFont objects
    // differ although the typeface is one.
    faces.PushBack(Loaded(LoadWebFont(woff2.Data(), woff2.Count(), &low), low));
    faces.PushBack(Loaded(LoadWebFont(woff2.Data(), woff2.Count(), &all), all));
    ASSERT_TRUE(faces[0].font && faces[1].font);
    // The test depends on this: with two typefaces the ranges would be kept apart without any
    // effort.
    ASSERT_EQ(faces[0].font->instances[0].typeface, faces[1].font->instances[0].typeface);
    vyr::graphics::Typeface* typeface = faces[0].font->instances[0].typeface;

    core::Ptr<browser::graphics::FontCache> base(new browser::graphics::FontCache(nullptr, nullptr, nullptr, nullptr));
    // If ranges were kept per typeface, the first or the last face would decide for both, and one
    // of the two orders would then fail.
    for (const bool lowFirst : {true, false})
    {
        // The faces given in both orders.
        if (!lowFirst)
            std::swap(faces[0], faces[1]);
        core::Ptr<browser::layout::TextMeasurer> page = base->FontHandle(MakeFaceEntries(faces));
        auto& cache = static_cast<browser::graphics::FontCache&>(*page);
        // The families are references into the cache, so they may be used only while this round's
        // page exists.
        const browser::graphics::FontCache::ResolvedFamilies& lows = cache.ResolveFamilies("Low");
        const browser::graphics::FontCache::ResolvedFamilies& alls = cache.ResolveFamilies("All");
        ASSERT_FALSE(lows.families.IsEmpty());
        ASSERT_FALSE(alls.families.IsEmpty());
        EXPECT_EQ(cache.SelectFace(lows.families[0], 400, false, 'A', true), typeface);
        // U+00E9 lies outside U+0-7F, so the answer is null although the shared typeface has the
        // character.
        EXPECT_EQ(cache.SelectFace(lows.families[0], 400, false, 0xE9, true), nullptr);
        EXPECT_EQ(cache.SelectFace(alls.families[0], 400, false, 0xE9, true), typeface);
        EXPECT_EQ(cache.SelectFace(alls.families[0], 400, false, 'A', true), typeface);
    }
}

// A font whose unitsPerEm is 0, or past the format's 16384, is refused (the page's fallback is used)
// rather than drawn as invisible text; 16 and 16384 themselves are the format's bounds.
TEST(WebFontLoading, AFontWithAnAbsurdEmIsRefused)
{
    for (const char* name : {"VeskZeroEm.ttf", "VeskHugeEm.ttf"})
    {
        const core::Array<uint8_t> file = ReadFixture(name);
        // Shows that the fixture was really read; an empty file would be refused as well and prove
        // nothing about the em.
        ASSERT_GT(file.Count(), 100u) << name;
        EXPECT_FALSE(LoadWebFont(file.Data(), file.Count(), nullptr)) << name;
    }
    // A fixture that does load, so the refusals above are not simply what any of these files would
    // get.
    const core::Array<uint8_t> fine = ReadFixture("VeskHugeBox.ttf");
    EXPECT_TRUE(LoadWebFont(fine.Data(), fine.Count(), nullptr));
}
}
