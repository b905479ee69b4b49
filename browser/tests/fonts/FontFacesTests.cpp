// Font face descriptors: each descriptor's grammar and canonical text,
// family names, src lists and whole @font-face rules read through the style
// sheet's declaration reader.

#include "browser/css/Declaration.h"
#include "browser/css/Token.h"
#include "browser/css/syntax/TokenReader.h"
#include "browser/fonts/FontFaces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace font_faces_tests
{
using namespace browser::fonts;

namespace
{
    // Copies by begin and end of the view, so no terminator is needed, and gives gtest a type it
    // can compare with literals and print.
    std::string S(const core::String& text) { return std::string(text.View().Begin(), text.View().End()); }

    // Takes the inside of a rule, without selector or braces. The maker appends to the array it
    // was given as the reader reports declarations, so repeated descriptors all arrive in source
    // order, which the rule tests below depend on.
    core::Array<browser::css::Declaration> Declarations(const char* block)
    {
        core::Array<browser::css::Declaration> declarations;
        browser::css::DeclarationMaker maker(declarations);
        browser::css::syntax::ReadDeclarations(browser::css::Tokenize(block), &maker);
        return declarations;
    }

    // Gives each entry as one line, such as "local Foo Bar" or "url a.woff2 woff2". The format is
    // left out when empty, and tech() does not show at all.
    std::vector<std::string> Sources(const core::Array<FontSource>& sources)
    {
        std::vector<std::string> out;
        for (const FontSource& s : sources)
            out.push_back((s.kind == 1 ? "local " : "url ") + S(s.location) + (s.format.IsEmpty() ? "" : " " + S(s.format)));
        return out;
    }
}

TEST(FaceDescriptors, DescriptorGrammarsAndCanonicalTexts)
{
    struct Case
    {
        Descriptor descriptor;
        const char* text;
        const char* canonical; // null: refused
    };
    const Case cases[] = {
        {Descriptor::FontWeight, "bold 100", "bold 100"},
        {Descriptor::FontWeight, "0", nullptr},
        {Descriptor::FontWeight, "1000.4", nullptr},
        {Descriptor::FontWeight, "999.5", "999.5"},
        {Descriptor::FontWeight, "auto", "auto"},
        {Descriptor::FontWeight, "auto 400", nullptr},
        {Descriptor::FontWeight, "Normal", "normal"},
        {Descriptor::FontWeight, "100 200 300", nullptr},
        {Descriptor::FontStyle, "oblique", "oblique"},
        {Descriptor::FontStyle, "oblique 0deg", "oblique 0deg"},
        {Descriptor::FontStyle, "Oblique 20DEG -10deg", "oblique 20deg -10deg"},
        {Descriptor::FontStyle, "oblique 91deg", nullptr},
        {Descriptor::FontStyle, "oblique 0.25turn", "oblique 0.25turn"},
        {Descriptor::FontStyle, "oblique 1deg 2deg 3deg", nullptr},
        {Descriptor::FontStyle, "oblique 10px", nullptr},
        {Descriptor::FontStyle, "ITALIC", "italic"},
        {Descriptor::FontStyle, "italic 10deg", nullptr},
        {Descriptor::FontStretch, "150% condensed", "150% condensed"},
        {Descriptor::FontStretch, "-1%", nullptr},
        {Descriptor::FontStretch, "auto", "auto"},
        {Descriptor::FontStretch, "Ultra-Expanded", "ultra-expanded"},
        {Descriptor::UnicodeRange, "u+0-7f, U+00FF", "U+0-7F, U+FF"},
        {Descriptor::UnicodeRange, "U+0-10FFFF", "U+0-10FFFF"},
        {Descriptor::UnicodeRange, "U+4??", "U+400-4FF"},
        {Descriptor::UnicodeRange, "U+110000", nullptr},
        {Descriptor::UnicodeRange, "U+5-2", nullptr},
        {Descriptor::UnicodeRange, "U+41,", nullptr},
        {Descriptor::UnicodeRange, "", nullptr},
        {Descriptor::FontFeatureSettings, "\"liga\" off", "\"liga\" 0"},
        {Descriptor::FontFeatureSettings, "\"liga\" on", "\"liga\""},
        {Descriptor::FontFeatureSettings, "\"liga\"", "\"liga\""},
        {Descriptor::FontFeatureSettings, "\"liga\" 3, 'smcp'", "\"liga\" 3, \"smcp\""},
        {Descriptor::FontFeatureSettings, "\"liga\" 1.5", nullptr},
        {Descriptor::FontFeatureSettings, "\"lig\"", nullptr},
        {Descriptor::FontFeatureSettings, "normal", "normal"},
        {Descriptor::FontVariationSettings, "\"wght\"", nullptr},
        {Descriptor::FontVariationSettings, "\"wght\" -0.5, \"wdth\" 75", "\"wght\" -0.5, \"wdth\" 75"},
        {Descriptor::SizeAdjust, "normal", nullptr},
        {Descriptor::SizeAdjust, "90%", "90%"},
        {Descriptor::AscentOverride, "normal 80%", "normal 80%"},
        {Descriptor::AscentOverride, "-1%", nullptr},
        {Descriptor::FontDisplay, "SWAP", "swap"},
        {Descriptor::FontDisplay, "swap block", nullptr},
        {Descriptor::FontWeight, "var(--w)", nullptr},
        {Descriptor::FontDisplay, "initial", nullptr},
        {Descriptor::FontStretch, "inherit", nullptr},
    };
    for (const Case& c : cases)
    {
        // A fresh face for each case means a refused value has to leave the default text, captured
        // in before, rather than something an earlier case set.
        FaceDescriptors face;
        const core::String before = face.Text(c.descriptor);
        const bool ok = face.SetDescriptor(c.descriptor, c.text);
        EXPECT_EQ(ok, c.canonical != nullptr) << c.text;
        EXPECT_EQ(S(face.Text(c.descriptor)), c.canonical != nullptr ? c.canonical : S(before)) << c.text;
    }
}

TEST(FaceDescriptors, ParsedValuesFollowTheTexts)
{
    FaceDescriptors face;
    ASSERT_TRUE(face.SetDescriptor(Descriptor::FontWeight, "bold 100"));
    // The parsed limits are sorted, although the text keeps "bold 100" as written.
    EXPECT_EQ(face.weightMin, 100);
    EXPECT_EQ(face.weightMax, 700);
    // The representative weight is 400 when the range includes it, otherwise the end nearest to
    // 400: 100 to 700 gives 400, 200 to 300 gives 300, and 1000 stays 1000.
    EXPECT_EQ(face.RepresentativeWeight(), 400);
    ASSERT_TRUE(face.SetDescriptor(Descriptor::FontWeight, "999.5"));
    // The number is rounded for matching, while the descriptor's text remains 999.5.
    EXPECT_EQ(face.weightMin, 1000);
    EXPECT_EQ(face.RepresentativeWeight(), 1000);
    ASSERT_TRUE(face.SetDescriptor(Descriptor::FontWeight, "200 300"));
    EXPECT_EQ(face.RepresentativeWeight(), 300);

    // Oblique without an angle counts as italic, and so does a lone -5deg. An angle of 0, alone or
    // as the start of a range, does not. One face runs through all rows, so the flag must be
    // cleared as well as set.
    const std::pair<const char*, bool> styles[] = {
        {"oblique", true}, {"oblique 0deg", false}, {"oblique 0deg 10deg", false}, {"oblique -5deg", true},
        {"italic", true},  {"normal", false},       {"auto", false}};
    for (const auto& style : styles)
    {
        ASSERT_TRUE(face.SetDescriptor(Descriptor::FontStyle, style.first)) << style.first;
        EXPECT_EQ(face.italic, style.second) << style.first;
    }

    ASSERT_TRUE(face.SetDescriptor(Descriptor::UnicodeRange, "u+0-7f, U+00FF"));
    ASSERT_EQ(face.unicodeRanges.Count(), 2u);
    EXPECT_EQ(face.unicodeRanges[1].first, 0xFFu);
    ASSERT_TRUE(face.SetDescriptor(Descriptor::UnicodeRange, "U+0-10FFFF"));
    // A range over all of Unicode is stored as an empty list, meaning no restriction. The two
    // ranges set just before must be gone, not left in place.
    EXPECT_TRUE(face.unicodeRanges.IsEmpty());
    ASSERT_TRUE(face.SetDescriptor(Descriptor::FontDisplay, "fallback"));
    EXPECT_EQ(face.display, 3);

    // A refused value changes nothing at all.
    const FaceDescriptors before = face;
    EXPECT_FALSE(face.SetDescriptor(Descriptor::FontWeight, "initial"));
    // The text is a valid weight, so the refusal comes from the descriptor number.
    EXPECT_FALSE(face.SetDescriptor(Descriptor(11), "bold"));
    EXPECT_TRUE(face == before);
    // 200 comes from "200 300" further up. The parsed weight is checked by itself, so the test
    // does not rest on what == compares.
    EXPECT_EQ(face.weightMin, 200);
}

TEST(FaceDescriptors, FamilyNames)
{
    // A generic name is refused when bare, but is an ordinary family once quoted or followed by
    // another word. Words such as default and inherit are refused, for default even as the second
    // word. Runs of spaces between words become one.
    const std::pair<const char*, const char*> parsed[] = {
        {"serif", nullptr},         {"serif Pro", "serif Pro"}, {"\"serif\"", "serif"},
        {"My   Font", "My Font"},  {"My default", nullptr},     {"inherit", nullptr},
        {"'Open Sans'", "Open Sans"}, {"Foo 3", nullptr},
    };
    for (const auto& c : parsed)
    {
        const core::Array<browser::css::Token> all = browser::css::Tokenize(c.first);
        core::Array<browser::css::Token> tokens;
        // ParseFamilyName is handed tokens without whitespace here, so the single space in "My
        // Font" comes from joining the words, not from the source text.
        for (const browser::css::Token& t : all)
            if (t.kind != browser::css::TokenKind::Whitespace)
                tokens.PushBack(t);
        uint64_t position = 0;
        core::String family;
        // The parser moves position past what it has read. Requiring it to reach the end makes
        // leftover tokens count as a failure, as a caller reading a whole descriptor would need.
        const bool ok = ParseFamilyName(tokens, position, family) && position == tokens.Count();
        EXPECT_EQ(ok, c.second != nullptr) << c.first;
        if (ok && c.second != nullptr)
        {
            EXPECT_EQ(S(family), c.second) << c.first;
        }
    }
    // Quotes appear where the bare name would not read back the same: a double space would
    // collapse, a leading space would vanish, serif would turn generic, and 3D does not start an
    // identifier.
    const std::pair<const char*, const char*> serialised[] = {
        {"Open Sans", "Open Sans"}, {"Open  Sans", "\"Open  Sans\""}, {" Open", "\" Open\""},
        {"serif", "\"serif\""},     {"3D Font", "\"3D Font\""},       {"Arial", "Arial"},
    };
    for (const auto& c : serialised)
        EXPECT_EQ(S(SerializeFamilyName(c.first)), c.second) << c.first;

    // Empty items between commas are dropped and quotes are kept. Spaces around an item are
    // trimmed, but the form feed before x is not, so the third item still starts with it.
    core::Array<core::String> items = SplitFamilyList(" Arial ,, \"Open Sans\",\fx ,");
    ASSERT_EQ(items.Count(), 3u);
    EXPECT_EQ(S(items[0]), "Arial");
    EXPECT_EQ(S(items[1]), "\"Open Sans\"");
    EXPECT_EQ(S(items[2]), "\fx");
}

TEST(FaceDescriptors, SourceLists)
{
    core::Array<FontSource> sources;
    // A bad entry is dropped by itself and the list succeeds as long as one is left. b.ttf goes
    // because of its color-COLRv1 tech, d.otf because of the word after format(). c.ttf stays, its
    // features-opentype tech being supported, and WOFF2 is lower-cased.
    ASSERT_TRUE(ParseSourceList("local(Foo Bar), url(a.woff2) format(\"WOFF2\"), url(b.ttf) tech(color-COLRv1), "
                                "url(\"c.ttf\") tech(features-opentype), url(d.otf) format(opentype) extra, "
                                "url(e.ttf)",
                                sources));
    EXPECT_EQ(Sources(sources), (std::vector<std::string>{"local Foo Bar", "url a.woff2 woff2", "url c.ttf",
                                                         "url e.ttf"}));
    // An empty address does not fail; it becomes about:invalid. The array still held two entries
    // more than this result has, so a successful parse replaces the content instead of adding to
    // it.
    ASSERT_TRUE(ParseSourceList("url(\"\")", sources));
    EXPECT_EQ(Sources(sources), (std::vector<std::string>{"url about:invalid"}));
    // tech() before format(), an empty tech() and a local() with extra tokens are entries that fail.
    EXPECT_FALSE(ParseSourceList("url(a) tech(features-opentype) format(woff), url(b) tech(), local(serif), "
                                 "local(A) url(b), local(x y) format(truetype)",
                                 sources));
    // The array had an entry from the call before, so a list without a usable entry also empties
    // its output.
    EXPECT_TRUE(sources.IsEmpty());
}

TEST(FaceDescriptors, FontFaceRules)
{
    FaceDescriptors face;
    // font-width is another name for font-stretch, whose text is then 75%. The unknown bogus
    // descriptor is skipped without failing the rule.
    ASSERT_TRUE(face.FromFontFaceRule(Declarations(
        "font-family: Web Font; src: url(w.woff2) format('woff2'); font-weight: 300 500; unicode-range: u+0-7f, "
        "U+00FF; font-width: 75%; font-style: oblique 12deg; font-display: swap; bogus: 1")));
    EXPECT_EQ(S(face.family), "Web Font");
    EXPECT_EQ(Sources(face.sources), (std::vector<std::string>{"url w.woff2 woff2"}));
    EXPECT_EQ(S(face.Text(Descriptor::FontWeight)), "300 500");
    EXPECT_EQ(S(face.Text(Descriptor::UnicodeRange)), "U+0-7F, U+FF");
    EXPECT_EQ(S(face.Text(Descriptor::FontStretch)), "75%");
    EXPECT_EQ(S(face.Text(Descriptor::FontStyle)), "oblique 12deg");
    EXPECT_TRUE(face.italic);
    EXPECT_EQ(face.display, 2);

    // Two families of which the second is invalid keep the first; a failed src keeps the earlier list.
    FaceDescriptors kept;
    // Each declaration is applied in turn and a refused one leaves the value before it. The weight
    // 2000 is above 1000, so 700 remains. ParseSourceList empties its output on failure, yet the
    // first src must survive the second.
    ASSERT_TRUE(kept.FromFontFaceRule(
        Declarations("font-family: 'Keep'; font-family: serif; src: url(a.ttf); src: url(b) tech(); "
                     "font-weight: 700; font-weight: 2000")));
    EXPECT_EQ(S(kept.family), "Keep");
    EXPECT_EQ(Sources(kept.sources), (std::vector<std::string>{"url a.ttf"}));
    EXPECT_EQ(kept.weightMin, 700);

    // A rule needs both a valid family and a usable src. The first two lack one of them; the last
    // two have both, but one is invalid.
    const char* const refused[] = {"font-family: A", "src: url(a.ttf)", "font-family: serif; src: url(a.ttf)",
                                   "font-family: A; src: url(a) tech(x)"};
    for (const char* rule : refused)
    {
        FaceDescriptors untouched;
        EXPECT_FALSE(untouched.FromFontFaceRule(Declarations(rule))) << rule;
        // The valid half of a refused rule must not stick: after "font-family: A" the face still
        // equals a default one, family included.
        EXPECT_TRUE(untouched == FaceDescriptors()) << rule;
    }
}

TEST(FaceDescriptors, SlotsAndEquality)
{
    FaceDescriptors a;
    ASSERT_TRUE(a.FromFontFaceRule(Declarations("font-family: Web; src: url(a.ttf); font-weight: 700")));
    FaceDescriptors b;
    ASSERT_TRUE(b.FromFontFaceRule(Declarations("font-family: WEB; src: url(b.ttf); font-weight: bold")));
    // A slot ignores the case of the family and the source list, and compares the weight by value,
    // so 700 and bold match. Equality is stricter and tells these two faces apart.
    EXPECT_TRUE(a.SharesSlotWith(b));
    EXPECT_FALSE(a == b);
    FaceDescriptors c = a;
    EXPECT_TRUE(c == a);
    ASSERT_TRUE(c.SetDescriptor(Descriptor::UnicodeRange, "U+41"));
    // The unicode range belongs to the slot, so faces of one family and weight that serve
    // different characters can exist side by side.
    EXPECT_FALSE(c.SharesSlotWith(a));
    EXPECT_FALSE(c == a);
}
}
