// The cascade: sort keys, "all", the font pass and line height, var() validity, revert and
// revert-layer, the quirks rewrites, the fix-ups, and custom properties with cycles,
// keywords and registrations.

#include "browser/css/PropertyRegistry.h"
#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/style/Cascade.h"
#include "browser/style/InheritedStyle.h"
#include "browser/style/Substitution.h"

#include <gtest/gtest.h>

#include "core/Format.h"

#include <chrono>
#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace cascade_tests
{
using browser::style::ComputedStyle;
using browser::style::MatchCollector;
using browser::style::MatchedDeclaration;
using browser::style::Rgba;
using browser::style::StyleResolver;

namespace
{
    // Declaration blocks that outlive the collectors pointing into them.
    class CascadeFixture
    {
    public:
        struct Keys
        {
            int32_t origin = browser::style::kOriginAuthor;
            uint32_t ids = 0, classes = 0, types = 0;
            uint64_t order = 0;
            uint32_t layer = browser::style::kUnlayered;
            int32_t treeContext = 0;
        };

        // Appends every declaration of the block with the same keys, in block order.
        void Add(core::StringView block, Keys keys)
        {
            m_blocks.push_back(browser::css::ParseDeclarationBlock(block));
            const core::Array<browser::css::Declaration>& declarations = m_blocks.back();
            for (uint64_t i = 0; i < declarations.Count(); ++i)
            {
                MatchedDeclaration entry;
                entry.declaration = &declarations[i];
                entry.origin = keys.origin;
                entry.specificity.ids = keys.ids;
                entry.specificity.classes = keys.classes;
                entry.specificity.types = keys.types;
                entry.order = keys.order;
                entry.declarationOrder = static_cast<uint32_t>(i);
                entry.layer = keys.layer;
                entry.treeContext = keys.treeContext;
                collector.PushBack(entry);
            }
        }

        ComputedStyle Run(const ComputedStyle* parent = nullptr)
        {
            ComputedStyle style;
            browser::style::InheritedStyle(style, parent);
            browser::style::Cascade(resolver, collector, style, parent, 16);
            return style;
        }

        StyleResolver resolver;
        MatchCollector collector;

    private:
        std::deque<core::Array<browser::css::Declaration>> m_blocks;
    };

    using Keys = CascadeFixture::Keys;
    constexpr Rgba kRed{255, 0, 0, 255};
    constexpr Rgba kGreen{0, 128, 0, 255};
    constexpr Rgba kBlue{0, 0, 255, 255};

    Keys UserAgent(uint64_t order = 0)
    {
        Keys keys;
        keys.origin = browser::style::kOriginUserAgent;
        keys.order = order;
        return keys;
    }

    Keys Author(uint64_t order, uint32_t layer = browser::style::kUnlayered, uint32_t classes = 0)
    {
        Keys keys;
        keys.order = order;
        keys.layer = layer;
        keys.classes = classes;
        return keys;
    }

    Keys StyleAttribute(uint64_t order)
    {
        Keys keys;
        keys.origin = browser::style::kOriginStyleAttribute;
        keys.order = order;
        return keys;
    }

    Keys TreeContext(int32_t context, uint64_t order)
    {
        Keys keys;
        keys.treeContext = context;
        keys.order = order;
        return keys;
    }

    // A fixed-seed generator of numbers below a bound, so that a failing list comes back alike.
    class RandomBelow
    {
    public:
        explicit RandomBelow(uint64_t seed) noexcept : m_seed(seed) {}
        uint64_t operator()(uint64_t bound) noexcept
        {
            m_seed = m_seed * 6364136223846793005ull + 1442695040888963407ull;
            return (m_seed >> 33) % bound;
        }

    private:
        uint64_t m_seed;
    };

    // Tags for the entries of long lists, through the length of a base URL taken from it.
    const char kLongTags[] = "0123456789012345678901234567890123456789012345678901234567890123456789012"
                             "0123456789012345678901234567890123456789012345678901234567890123456789012"
                             "0123456789012345678901234567890123456789012345678901234567890123456789012";

    // Sorts a list whose entries are tagged through their base URL's length (which the keys do
    // not read), and checks the tags' order against a stable sort of the same list.
    ::testing::AssertionResult SortsLikeAStableSort(MatchCollector& collector)
    {
        std::vector<MatchedDeclaration> expected(collector.begin(), collector.end());
        std::vector<uint64_t> ids(expected.size());
        for (uint64_t i = 0; i < ids.size(); ++i)
            ids[i] = i;
        std::stable_sort(ids.begin(), ids.end(), [&](uint64_t a, uint64_t b) {
            return browser::style::RanksLower(expected[a], expected[b]);
        });
        browser::style::SortMatchedDeclarations(collector);
        for (uint64_t i = 0; i < ids.size(); ++i)
            if (collector[i].baseURL.Length() != expected[ids[i]].baseURL.Length())
                return ::testing::AssertionFailure() << "entry " << collector[i].baseURL.Length() << " at position "
                                                     << i << ", where a stable sort puts "
                                                     << expected[ids[i]].baseURL.Length();
        return ::testing::AssertionSuccess();
    }
}

TEST(CascadeOrder, OriginsImportanceLayersAttributeAndTreeContext)
{
    struct Case
    {
        const char* title;
        const char* firstBlock;
        Keys first;
        const char* secondBlock;
        Keys second;
        Rgba expected;
    };
    const Case cases[] = {
        {"important author beats important user agent", "color: red !important", UserAgent(), "color: green !important",
         Author(1), kGreen},
        {"important user agent beats normal author", "color: green !important", UserAgent(), "color: red", Author(1),
         kGreen},
        {"later of equal unlayered rules", "color: red", Author(1), "color: green", Author(2), kGreen},
        {"unlayered beats layered when normal", "color: green", Author(1), "color: red", Author(2, 0), kGreen},
        {"layered beats unlayered when important", "color: green !important", Author(1, 0),
         "color: red !important", Author(2), kGreen},
        {"style attribute beats specificity and layers", "color: green", StyleAttribute(0), "color: red",
         Author(9, 5, 3), kGreen},
        {"important author beats normal attribute", "color: red", StyleAttribute(9), "color: green !important",
         Author(1), kGreen},
        {"own tree beats shadow tree when normal", "color: green", TreeContext(0, 1), "color: red",
         TreeContext(1, 2), kGreen},
        {"shadow tree beats own tree when important", "color: green !important", TreeContext(1, 1),
         "color: red !important", TreeContext(0, 2), kGreen},
        {"higher specificity wins", "color: green", Author(1, browser::style::kUnlayered, 2), "color: red", Author(2),
         kGreen},
    };
    for (const Case& c : cases)
    {
        // Either list order gives the same winner.
        for (int flip = 0; flip < 2; ++flip)
        {
            CascadeFixture fixture;
            if (flip)
            {
                fixture.Add(c.secondBlock, c.second);
                fixture.Add(c.firstBlock, c.first);
            }
            else
            {
                fixture.Add(c.firstBlock, c.first);
                fixture.Add(c.secondBlock, c.second);
            }
            EXPECT_EQ(fixture.Run().color, c.expected) << c.title;
        }
    }
}

TEST(CascadeOrder, SeparateOrderFieldsCannotCarryIntoEachOther)
{
    // A later rule wins over an earlier rule's 70,000th declaration, however the indexes would
    // add up in one packed number.
    CascadeFixture fixture;
    core::Array<browser::css::Declaration> block = browser::css::ParseDeclarationBlock("color: red");
    core::Array<browser::css::Declaration> later = browser::css::ParseDeclarationBlock("color: green");
    MatchedDeclaration a;
    a.declaration = &block[0];
    a.ruleOrder = 0;
    a.declarationOrder = 70000;
    MatchedDeclaration b;
    b.declaration = &later[0];
    b.ruleOrder = 1;
    b.declarationOrder = 0;
    fixture.collector.PushBack(b);
    fixture.collector.PushBack(a);
    EXPECT_EQ(fixture.Run().color, kGreen);

    MatchedDeclaration sheetA = a;
    sheetA.order = 1;
    sheetA.ruleOrder = 0;
    MatchedDeclaration sheetB = b;
    sheetB.order = 0;
    sheetB.ruleOrder = 1u << 24;
    EXPECT_TRUE(browser::style::RanksLower(sheetB, sheetA));
}

TEST(CascadeOrder, OneRuleOfAHundredThousandDeclarationsSortsStablyAndFast)
{
    core::String text;
    for (int i = 0; i < 100000; ++i)
        text += (i % 2) ? core::StringView("margin-top: 2px; ") : core::StringView("margin-top: 1px; ");
    core::Array<browser::css::Declaration> declarations = browser::css::ParseDeclarationBlock(text.View());
    ASSERT_EQ(declarations.Count(), 100000u);
    MatchCollector collector;
    // Reversed declaration order, all other keys equal: the sort must restore it.
    for (uint64_t i = declarations.Count(); i-- > 0;)
    {
        MatchedDeclaration entry;
        entry.declaration = &declarations[i];
        entry.declarationOrder = static_cast<uint32_t>(i);
        collector.PushBack(entry);
    }
    const auto start = std::chrono::steady_clock::now();
    browser::style::SortMatchedDeclarations(collector);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (uint64_t i = 0; i < collector.Count(); ++i)
        ASSERT_EQ(collector[i].declarationOrder, i);
    // Quadratic insertion would take minutes; this is a generous bound against it, not a speed goal.
    EXPECT_LT(seconds, 20.0);
}

TEST(CascadeOrder, ShortAndLongListsSortLikeAStableSort)
{
    // Lists of up to a few dozen entries sort by insertion and longer ones by a general sort;
    // both give the order of a stable sort, ties (equal keys) kept in list order.
    core::Array<browser::css::Declaration> block = browser::css::ParseDeclarationBlock("color: red");
    core::Array<browser::css::Declaration> important = browser::css::ParseDeclarationBlock("color: red !important");
    RandomBelow next(12345);
    static const char kTags[] = "0123456789012345678901234567890123456789012345678901234567890123456789012";
    for (uint64_t count = 1; count <= 70; ++count)
        for (int round = 0; round < 8; ++round)
        {
            MatchCollector collector;
            for (uint64_t i = 0; i < count; ++i)
            {
                // Every key, each with few values so that ties reach the later keys, and with the
                // extremes of its type (the signed tree contexts, the unlayered and unscoped marks).
                static const int32_t kContexts[] = {0, -1, 1, -2147483647 - 1, 2147483647};
                static const uint32_t kWide[] = {0, 1, 0xFFFFFFFFu};
                MatchedDeclaration entry;
                entry.declaration = next(4) == 0 ? &important[0] : &block[0];
                entry.origin = static_cast<int32_t>(next(3));
                entry.layer = next(3) == 0 ? browser::style::kUnlayered : static_cast<uint32_t>(next(2));
                entry.specificity.ids = kWide[next(4) == 0 ? next(3) : 0];
                entry.specificity.classes = static_cast<uint32_t>(next(3));
                entry.specificity.types = kWide[next(3)];
                entry.order = next(5) == 0 ? ~uint64_t(0) - next(2) : next(3);
                entry.ruleOrder = kWide[next(3)];
                entry.declarationOrder = kWide[next(3)];
                entry.treeContext = next(3) == 0 ? kContexts[next(5)] : 0;
                entry.scopeProximity = next(3) == 0 ? kWide[next(3)] : browser::style::kUnscoped;
                // Tagged through its base URL's length, which the keys do not read: many entries
                // tie, so stability itself is checked.
                entry.baseURL = core::StringView(kTags, kTags + i);
                collector.PushBack(entry);
            }
            ASSERT_TRUE(SortsLikeAStableSort(collector)) << count << " entries";
            // A list already in order stays as it is.
            ASSERT_TRUE(SortsLikeAStableSort(collector)) << count << " entries sorted again";
        }
}

TEST(CascadeOrder, LongListsOfNarrowKeysSortLikeAStableSort)
{
    // A page's long lists differ in a few narrow keys (the specificity, the rule's and the
    // declaration's order), often far from zero; the sort packs such keys into one word when they
    // fit, so lists are checked on either side of that limit: declaration orders 2^31 apart (32
    // bits), the rule orders' spread and the five bits of 32 positions make 64 bits for the first
    // wide case and 65 for the second.
    core::Array<browser::css::Declaration> block = browser::css::ParseDeclarationBlock("color: red");
    struct Case
    {
        const char* what;
        uint64_t count;
        uint32_t ruleBase;
        uint32_t ruleSpread;
        bool mixed;
    };
    const Case cases[] = {
        {"a page's rules", 70, 1000, 2000, true},
        {"a page's rules, the longest", 200, 5, 3000, true},
        {"rule orders 2^26 apart (64 bits)", 32, 7, uint32_t(1) << 26, false},
        {"rule orders 2^27 apart (65 bits)", 32, 7, uint32_t(1) << 27, false},
    };
    RandomBelow next(777);
    for (const Case& test : cases)
        for (int round = 0; round < 8; ++round)
        {
            MatchCollector collector;
            for (uint64_t i = 0; i < test.count; ++i)
            {
                MatchedDeclaration entry;
                entry.declaration = &block[0];
                entry.origin = test.mixed ? static_cast<int32_t>(next(2)) : 1;
                if (test.mixed)
                {
                    entry.specificity.ids = static_cast<uint32_t>(next(2));
                    entry.specificity.classes = static_cast<uint32_t>(next(3));
                    entry.specificity.types = static_cast<uint32_t>(next(3));
                    entry.order = 1 + next(2);
                    entry.ruleOrder = test.ruleBase + static_cast<uint32_t>(next(test.ruleSpread));
                    entry.declarationOrder = static_cast<uint32_t>(next(2));
                }
                else
                {
                    entry.order = 1;
                    entry.ruleOrder = test.ruleBase + (next(2) == 0 ? 0 : test.ruleSpread);
                    entry.declarationOrder = next(2) == 0 ? 0 : 0x80000000u;
                }
                // Tagged through its base URL's length, which the keys do not read.
                entry.baseURL = core::StringView(kLongTags, kLongTags + i);
                collector.PushBack(entry);
            }
            ASSERT_TRUE(SortsLikeAStableSort(collector)) << test.what;
        }
}

TEST(CascadeOrder, LongListsInSourceOrderAtAFewSpecificitiesSortLikeAStableSort)
{
    // As collection leaves them: rules in source order, each at one of a few specificities (and
    // origins and importance), so that the entries of one specificity already come in order. The
    // sort places such groups whole; it must still sort lists of more groups than it places,
    // lists where one group is out of order (a rule moved back, equal keys from two sheets), and
    // the groups' own order must follow the keys, not the order in which they first appear.
    core::Array<browser::css::Declaration> block = browser::css::ParseDeclarationBlock("color: red");
    core::Array<browser::css::Declaration> important = browser::css::ParseDeclarationBlock("color: red !important");
    struct Case
    {
        const char* what;
        uint32_t specificities;
        bool origins;
        // 0 in order; 1 one entry's rule moved before the one ahead of it; 2 a second sheet's
        // entries (order 0) after the first's, at the same keys.
        int disorder;
    };
    const Case cases[] = {
        {"two specificities", 2, false, 0},       {"eight specificities", 8, false, 0},
        {"sixteen specificities", 16, false, 0},  {"seventeen specificities", 17, false, 0},
        {"origins and importance", 4, true, 0},   {"a rule moved back", 5, false, 1},
        {"two sheets' rules", 3, true, 2},        {"thirty specificities", 30, true, 0},
    };
    RandomBelow next(4242);
    for (const Case& test : cases)
        for (uint64_t count : {25u, 40u, 100u, 219u})
            for (int round = 0; round < 4; ++round)
            {
                MatchCollector collector;
                for (uint64_t i = 0; i < count; ++i)
                {
                    MatchedDeclaration entry;
                    entry.declaration = test.origins && next(5) == 0 ? &important[0] : &block[0];
                    entry.origin = test.origins ? static_cast<int32_t>(next(2)) : 1;
                    // Spread over the key's bits, far from zero, as a page's specificities are.
                    const uint32_t s = static_cast<uint32_t>(next(test.specificities));
                    entry.specificity.ids = s % 3;
                    entry.specificity.classes = 10 + s / 3;
                    entry.specificity.types = s % 2 == 0 ? 0 : 7;
                    entry.order = test.disorder == 2 && i >= count / 2 ? 0 : 1;
                    entry.ruleOrder = 100 + static_cast<uint32_t>(test.disorder == 2 && i >= count / 2 ? i - count / 2 : i);
                    entry.declarationOrder = static_cast<uint32_t>(next(2));
                    entry.baseURL = core::StringView(kLongTags, kLongTags + i);
                    collector.PushBack(entry);
                }
                if (test.disorder == 1)
                {
                    // Two entries of one specificity, the later one moved ahead in source order.
                    collector[count - 1].specificity = collector[count / 2].specificity;
                    collector[count - 1].ruleOrder = collector[count / 2].ruleOrder - 1;
                }
                ASSERT_TRUE(SortsLikeAStableSort(collector)) << test.what << ", " << count << " entries";
            }
}

TEST(CascadeOrder, LongListsVaryingInEveryKeyNarrowlySortLikeAStableSort)
{
    // Every key of the order varies a little (the style attribute beside the author's rules,
    // layers 0 to 3, tree contexts -1 to 1, scope proximities 0 to 2, the specificities, the
    // orders), so that a list of all normal or all important declarations still packs into one
    // word; important declarations rank their layers and tree contexts the other way round,
    // which the packed word must keep. A list mixing the two ranks the flipped keys against the
    // plain ones, which takes more than a word, and is checked beside them.
    core::Array<browser::css::Declaration> normal = browser::css::ParseDeclarationBlock("color: red");
    core::Array<browser::css::Declaration> important = browser::css::ParseDeclarationBlock("color: red !important");
    static const char kTags[] = "0123456789012345678901234567890123456789012345678901234567890123456789012";
    enum class Importance
    {
        Normal,
        Important,
        Mixed
    };
    struct Case
    {
        const char* what;
        uint64_t count;
        Importance importance;
    };
    const Case cases[] = {
        {"30 normal", 30, Importance::Normal},           {"64 normal", 64, Importance::Normal},
        {"30 important", 30, Importance::Important},     {"64 important", 64, Importance::Important},
        {"50 normal and important", 50, Importance::Mixed},
    };
    RandomBelow next(4242);
    for (const Case& test : cases)
        for (int round = 0; round < 16; ++round)
        {
            MatchCollector collector;
            for (uint64_t i = 0; i < test.count; ++i)
            {
                MatchedDeclaration entry;
                const bool isImportant = test.importance == Importance::Important ||
                                         (test.importance == Importance::Mixed && next(3) == 0);
                entry.declaration = isImportant ? &important[0] : &normal[0];
                entry.origin = next(3) == 0 ? browser::style::kOriginStyleAttribute : browser::style::kOriginAuthor;
                entry.layer = static_cast<uint32_t>(next(4));
                entry.treeContext = static_cast<int32_t>(next(3)) - 1;
                entry.scopeProximity = static_cast<uint32_t>(next(3));
                entry.specificity.ids = static_cast<uint32_t>(next(2));
                entry.specificity.classes = static_cast<uint32_t>(next(3));
                entry.specificity.types = static_cast<uint32_t>(next(3));
                entry.order = 1 + next(2);
                entry.ruleOrder = static_cast<uint32_t>(next(64));
                entry.declarationOrder = static_cast<uint32_t>(next(4));
                // Tagged through its base URL's length, which the keys do not read.
                entry.baseURL = core::StringView(kTags, kTags + i);
                collector.PushBack(entry);
            }
            ASSERT_TRUE(SortsLikeAStableSort(collector)) << test.what;
        }
}

TEST(CascadeAll, InitialResetsTheListedPropertiesOnly)
{
    CascadeFixture fixture;
    fixture.Add("display: block; direction: rtl; color: red; --x: 1; margin-top: 5px", Author(1));
    fixture.Add("all: initial", Author(2));
    ComputedStyle style = fixture.Run();
    EXPECT_EQ(style.display, 2);
    EXPECT_EQ(style.color, Rgba::OpaqueBlack());
    EXPECT_EQ(style.marginTop.value.value, 0);
    EXPECT_EQ(style.direction, 1);
    EXPECT_NE(style.customProperties.Lookup("--x"), nullptr);
    // The expanded entries do not stay in the collector.
    EXPECT_EQ(fixture.collector.Count(), 6u);

    CascadeFixture other;
    other.Add("display: block", Author(1));
    other.Add("all: block", Author(2));
    EXPECT_EQ(other.Run().display, 1);
}

TEST(CascadeFonts, EmUnitsAndLineHeight)
{
    ComputedStyle parent;
    parent.fontSize = 10;
    CascadeFixture fixture;
    fixture.Add("line-height: 2em; font-size: 2em", Author(1));
    ComputedStyle style = fixture.Run(&parent);
    EXPECT_EQ(style.fontSize, 20);
    EXPECT_EQ(style.lineHeight, 40);

    CascadeFixture shorthand;
    shorthand.Add("line-height: 2em; font: 12px/3px serif", Author(1));
    ComputedStyle fromFont = shorthand.Run(&parent);
    EXPECT_EQ(fromFont.fontSize, 12);
    EXPECT_EQ(fromFont.lineHeight, 3);
}

TEST(CascadeVariables, InvalidAtComputedValueTimeActsAsUnset)
{
    CascadeFixture fixture;
    fixture.Add("width: 50px", Author(1));
    fixture.Add("width: calc(var(--absent) + 1px)", Author(2));
    EXPECT_EQ(fixture.Run().width, ComputedStyle().width);

    CascadeFixture valid;
    valid.Add("--w: 20px; width: 50px", Author(1));
    valid.Add("width: calc(var(--w) + 1px)", Author(2));
    EXPECT_EQ(valid.Run().width.value.value, 21);

    // A multi-token value substitutes as the property's own tokens.
    CascadeFixture spaced;
    spaced.Add("--m: 1px  2px; margin: var(--m)", Author(1));
    ComputedStyle margins = spaced.Run();
    EXPECT_EQ(margins.marginTop.value.value, 1);
    EXPECT_EQ(margins.marginRight.value.value, 2);

    // A value that substitutes but does not parse also unsets.
    CascadeFixture unparsable;
    unparsable.Add("--w: green; width: 50px", Author(1));
    unparsable.Add("width: var(--w)", Author(2));
    EXPECT_EQ(unparsable.Run().width, ComputedStyle().width);

    // env() of a known name is 0px even with a fallback; an unknown one without fallback unsets.
    CascadeFixture env;
    env.Add("margin-left: 3px; margin-left: env(safe-area-inset-left, 9px); padding-top: 4px; "
            "padding-top: env(no-such-thing)",
            Author(1));
    ComputedStyle style = env.Run();
    EXPECT_EQ(style.marginLeft.value.value, 0);
    EXPECT_EQ(style.paddingTop.value, 0);
}

TEST(CascadeRevert, RevertAndRevertLayer)
{
    CascadeFixture fixture;
    fixture.Add("color: blue", UserAgent());
    fixture.Add("color: red", Author(1));
    fixture.Add("color: revert", Author(2));
    EXPECT_EQ(fixture.Run().color, kBlue);

    CascadeFixture layered;
    layered.Add("color: blue", UserAgent());
    layered.Add("color: green", Author(1, 0));
    layered.Add("color: red", Author(2, 1));
    layered.Add("color: revert-layer", Author(3, 1));
    EXPECT_EQ(layered.Run().color, kGreen);

    CascadeFixture lowest;
    lowest.Add("color: blue", UserAgent());
    lowest.Add("color: revert-layer", Author(1, 0));
    EXPECT_EQ(lowest.Run().color, kBlue);
}

TEST(FontShorthand, ALineHeightInAMathFunctionMeasuresAgainstTheShorthandsOwnSize)
{
    // A plain "2em" line height in the shorthand is twice the size the shorthand sets; one written
    // as a math function must be too, whatever size came before it and whatever the parent's is.
    struct Case
    {
        const char* before;
        const char* font;
        float fontSize;
        float lineHeight;
    };
    static const Case kCases[] = {
        {"", "font: 12px/2em serif", 12, 24},
        {"", "font: 12px/calc(2em) serif", 12, 24},
        {"font-size: 30px", "font: 12px/calc(2em) serif", 12, 24},
        {"", "font: calc(2em)/calc(1em + 4px) serif", 20, 24},
        {"", "font: 2em/calc(2ex) serif", 20, 20},
        {"", "font: bold 12px / calc(2em + 1px) serif", 12, 25},
        {"", "font: calc(2em) serif", 20, -1},
    };
    ComputedStyle parent;
    parent.fontSize = 10;
    for (const Case& c : kCases)
    {
        CascadeFixture fixture;
        if (*c.before != 0)
            fixture.Add(c.before, Author(1));
        fixture.Add(c.font, Author(2));
        const ComputedStyle style = fixture.Run(&parent);
        EXPECT_EQ(style.fontSize, c.fontSize) << c.font;
        EXPECT_EQ(style.lineHeight, c.lineHeight) << c.font;
    }
}

TEST(CascadeRepeats, ARunOfOneRepeatedDeclarationCascadesAsTheDeclarationOnce)
{
    // Rules of one rank often repeat a declaration; applying the run's last alone must give the
    // style that applying each in turn gives, whatever comes before, between and after.
    struct Case
    {
        const char* before;    // declarations ranked below the run (may be empty)
        const char* repeated;  // the declaration each entry of the run holds
        const char* after;     // declarations ranked above it (may be empty)
    };
    static const Case kCases[] = {
        {"margin-top: 7px", "margin-top: 5px", ""},
        {"", "margin: 1px 2px", "margin-left: 9px"},
        {"color: red", "color: revert", ""},
        {"color: red", "color: revert-layer", ""},
        {"width: 50px", "width: var(--absent)", ""},
        {"font-size: 30px", "font-size: 2em", "line-height: 2em"},
        {"", "line-height: 1.5em", ""},
        {"line-height: 3px", "font: 12px/2 serif", ""},
        {"border-top: 3px solid red", "border-top-style: none", "border-top-width: 2px"},
        {"", "color: currentcolor", "color: blue"},
        {"", "font: calc(2em) serif", ""},
        {"font-size: 30px", "font: calc(2em) / calc(3em) serif", ""},
    };
    ComputedStyle parent;
    parent.fontSize = 10;
    parent.color = kGreen;
    for (const Case& c : kCases)
        for (uint64_t repeats : {2u, 3u, 40u})
        {
            // once: one entry; adjacent: the run; apart: the run with another property's
            // declaration after each entry, so that every entry is applied in turn.
            CascadeFixture once;
            CascadeFixture adjacent;
            CascadeFixture apart;
            CascadeFixture* all[] = {&once, &adjacent, &apart};
            for (CascadeFixture* fixture : all)
            {
                fixture->Add("color: blue", UserAgent());
                if (*c.before != 0)
                    fixture->Add(c.before, Author(1));
                const uint64_t count = fixture == &once ? 1 : repeats;
                // Equal rank: the entries stay in this order.
                for (uint64_t i = 0; i < count; ++i)
                {
                    fixture->Add(c.repeated, Author(2, browser::style::kUnlayered, 1));
                    if (fixture == &apart || i + 1 == count)
                        fixture->Add("outline-offset: 1px", Author(2, browser::style::kUnlayered, 1));
                }
                if (*c.after != 0)
                    fixture->Add(c.after, Author(3, browser::style::kUnlayered, 1));
            }
            const ComputedStyle expected = apart.Run(&parent);
            EXPECT_TRUE(adjacent.Run(&parent) == expected) << c.repeated << " x" << repeats;
            EXPECT_TRUE(once.Run(&parent) == expected) << c.repeated << " x" << repeats;
        }

    // The font shorthand's size in em is the parent's, however many times it is applied and
    // whatever size came before.
    for (const char* before : {"", "font-size: 30px"})
    {
        CascadeFixture font;
        if (*before != 0)
            font.Add(before, Author(1));
        font.Add("font: calc(2em) serif", Author(2));
        font.Add("outline-offset: 1px", Author(3));
        font.Add("font: calc(2em) serif", Author(4));
        EXPECT_EQ(font.Run(&parent).fontSize, 20) << before;
    }

    // Substituted values (their shared parts are told apart by identity, so by their fields).
    for (uint64_t repeats : {1u, 2u, 40u})
    {
        CascadeFixture width;
        width.Add("--w: 20px; width: 50px", Author(1));
        CascadeFixture colour;
        colour.Add("--c: green", Author(1));
        for (uint64_t i = 0; i < repeats; ++i)
        {
            width.Add("width: calc(var(--w) + 1px)", Author(2));
            colour.Add("color: var(--c)", Author(2));
        }
        colour.Add("--c: blue", Author(3));
        EXPECT_EQ(width.Run().width.value.value, 21) << repeats;
        EXPECT_EQ(colour.Run().color, kBlue) << repeats;
    }

    // Repeats apart from each other, or of one name with other values, all count.
    CascadeFixture mixed;
    mixed.Add("margin-top: 5px", Author(1));
    mixed.Add("margin-top: 5px", Author(2));
    mixed.Add("margin-top: 7px", Author(3));
    mixed.Add("margin-top: 5px", Author(4));
    mixed.Add("margin-top: 7px", Author(5));
    EXPECT_EQ(mixed.Run().marginTop.value.value, 7);
    CascadeFixture important;
    important.Add("margin-top: 5px !important", Author(1));
    important.Add("margin-top: 5px", Author(2));
    important.Add("margin-top: 6px", Author(3));
    EXPECT_EQ(important.Run().marginTop.value.value, 5);
}

TEST(CascadeWinners, OnlyTheLastValueTakenWholeOfAPropertyIsApplied)
{
    // Each case's declarations come in rising rank, one entry each (lettered layers where
    // given); the cascade must give what the expected block gives alone. Values a property does
    // not take sit after ones it does, so that a winner chosen by rank alone is caught.
    struct Entry
    {
        const char* block;
        uint32_t layer = browser::style::kUnlayered;
        int32_t origin = browser::style::kOriginAuthor;
    };
    struct Case
    {
        const char* what;
        std::vector<Entry> entries;
        const char* expected;
        // Custom properties make the styles differ beside the property: only its margin counts.
        bool marginOnly = false;
    };
    constexpr uint32_t kNone = browser::style::kUnlayered;
    const int32_t ua = browser::style::kOriginUserAgent;
    const int32_t attribute = browser::style::kOriginStyleAttribute;
    const Case kCases[] = {
        {"a later negative padding", {{"padding-top: 5px"}, {"padding-top: 6px"}, {"padding-top: -2px"}}, "padding-top: 6px"},
        {"a later unknown unit", {{"margin-left: 4px"}, {"margin-left: 3zz"}}, "margin-left: 4px"},
        {"a later two-channel rgb()", {{"color: rgb(1, 2, 3)"}, {"color: #123"}, {"color: rgb(1, 2)"}}, "color: #123"},
        {"a later mixed rgb()", {{"color: #123456"}, {"color: rgb(1, 2 3)"}}, "color: #123456"},
        {"a later named colour", {{"background-color: #123456"}, {"background-color: red"}}, "background-color: red"},
        {"a later unknown colour word", {{"background-color: #123456"}, {"background-color: abcdef"}},
         "background-color: #123456"},
        {"important in a lower layer",
         {{"margin-top: 1px !important", 0}, {"margin-top: 2px !important", 1}, {"margin-top: 9px"},
          {"margin-top: 3px", 1}},
         "margin-top: 1px"},
        {"important below normal in rank order",
         {{"padding-top: 5px !important"}, {"padding-top: 6px"}, {"padding-top: 7px", 0}}, "padding-top: 5px"},
        {"the style attribute", {{"color: #111", kNone, attribute}, {"color: #222"}}, "color: #111"},
        {"a var() that fails", {{"margin-top: 5px"}, {"margin-top: var(--absent)"}}, "margin-top: unset"},
        {"a var() giving a colour to a length", {{"margin-top: 5px"}, {"margin-top: var(--absent, red)"}},
         "margin-top: unset"},
        {"a var() giving a length to color", {{"color: #123"}, {"color: var(--absent, 5px)"}}, "color: unset"},
        {"a var() giving two lengths to one", {{"padding-top: 5px"}, {"padding-top: var(--absent, 1px 2px)"}},
         "padding-top: unset"},
        {"a var() giving the value held", {{"margin-top: 5px"}, {"margin-top: var(--absent, 5px)"}}, "margin-top: 5px"},
        {"a var() giving the unset value", {{"margin-top: 0"}, {"margin-top: var(--absent, 0px)"}}, "margin-top: 0"},
        {"a var() giving the parent's colour", {{"color: #123"}, {"color: var(--absent, #008000)"}},
         "color: #008000"},
        {"a var() that holds", {{"--m: 7px; margin-top: 5px"}, {"margin-top: var(--m)"}}, "margin-top: 7px", true},
        {"a var() overridden", {{"--m: 7px; margin-top: var(--m)"}, {"margin-top: 3px"}}, "margin-top: 3px", true},
        {"a var() before a refused value", {{"--m: 7px; margin-top: var(--m)"}, {"margin-top: 3zz"}}, "margin-top: 7px",
         true},
        {"a shorthand between", {{"margin-left: 5px"}, {"margin: 1px 2px"}, {"margin-left: 3px"}},
         "margin: 1px 2px; margin-left: 3px"},
        {"a shorthand after", {{"margin-left: 5px"}, {"margin-left: 6px"}, {"margin: 1px"}}, "margin: 1px"},
        {"a refused shorthand after", {{"padding-left: 5px"}, {"padding-left: 6px"}, {"padding: -1px"}},
         "padding-left: 6px"},
        {"a logical longhand between", {{"margin-left: 5px"}, {"margin-inline-start: 7px"}, {"margin-left: 6px"}},
         "margin-left: 6px"},
        {"a logical longhand after", {{"margin-left: 5px"}, {"margin-left: 6px"}, {"margin-inline-start: 7px"}},
         "margin-left: 7px"},
        {"inherit and unset", {{"color: #123"}, {"color: inherit"}, {"padding-top: 4px"}, {"padding-top: unset"}},
         "color: inherit; padding-top: 0"},
        {"revert-layer", {{"padding-top: 4px", 0}, {"padding-top: 8px", 1}, {"padding-top: 9px", 1},
                          {"padding-top: revert-layer", 1}},
         "padding-top: 4px"},
        {"revert", {{"color: blue", kNone, ua}, {"color: #111"}, {"color: #222"}, {"color: revert"}}, "color: blue"},
        {"revert before the winner", {{"color: blue", kNone, ua}, {"color: #111"}, {"color: revert"}, {"color: #222"}},
         "color: #222"},
    };
    ComputedStyle parent;
    parent.color = kGreen;
    parent.fontSize = 10;
    for (const Case& c : kCases)
    {
        CascadeFixture fixture;
        uint64_t order = 1;
        for (const Entry& entry : c.entries)
        {
            Keys keys = Author(order++, entry.layer);
            keys.origin = entry.origin;
            fixture.Add(entry.block, keys);
        }
        CascadeFixture expected;
        expected.Add(c.expected, Author(1));
        const ComputedStyle got = fixture.Run(&parent);
        const ComputedStyle want = expected.Run(&parent);
        if (c.marginOnly)
            EXPECT_TRUE(got.marginTop == want.marginTop) << c.what;
        else
            EXPECT_TRUE(got == want) << c.what;
    }
}

TEST(CascadeWinners, AValueTakenWholeSetsItsPropertyWhateverItHeld)
{
    // A value that sets its property whole gives, over any value held before it, what it gives
    // alone; held are values the property's parser accepts but the cascade leaves to it, and one
    // it takes whole. Every value, whole or not, over every held one must give what the pass that
    // applies every entry gives (a revert of another property anywhere keeps that pass).
    struct Case
    {
        const char* name;
        std::vector<const char*> whole;
        std::vector<const char*> others;
        std::vector<const char*> held;
    };
    const Case kCases[] = {
        {"color",
         {"#123", "#1234", "#123456", "#12345678", "rgb(1, 2, 3)", "rgba(1, 2, 3, 0.5)", "rgb(10% 20% 30%)",
          "rgb(1 2 3 / 50%)", "currentcolor", "transparent", "inherit", "initial", "unset"},
         {"red", "abcdef", "#12", "#12345", "rgb(1, 2)", "rgb(1, 2 3)", "rgb(1, 2%, 3)", "rgb(1 2 3, 4)",
          "rgb(calc(1), 2, 3)", "hsl(1, 2%, 3%)", "var(--c)", "revert", "revert-layer", "#12345g"},
         {"color: red", "color: hsl(0 0% 50%)", "color: #fff"}},
        {"background-color",
         {"#abc", "rgb(0, 0, 0)", "transparent", "initial", "inherit"},
         // currentcolor sets the flag and keeps the colour held under it.
         {"blue", "#ab", "currentcolor"},
         {"background-color: red", "background-color: #123"}},
        {"margin-top",
         {"0", "5px", "-5px", "2em", "1.5rem", "10%", "-10%", "auto", "inherit", "unset"},
         {"5", "5vw", "5ex", "5PX", "calc(5px)", "5px 6px", "none"},
         {"margin-top: 5vw", "margin-top: calc(3px)", "margin-top: 3px"}},
        {"padding-left",
         {"0", "5px", "2em", "1rem", "10%", "initial"},
         {"-5px", "-1%", "auto", "5", "3vh", "calc(1px)"},
         {"padding-left: 2ex", "padding-left: 3px"}},
    };
    ComputedStyle parent;
    parent.color = kGreen;
    parent.fontSize = 10;
    parent.marginTop.value.value = 11;
    parent.paddingLeft.value = 12;
    for (const Case& c : kCases)
    {
        for (const std::vector<const char*>* values : {&c.whole, &c.others})
        {
            for (const char* value : *values)
            {
                const std::string text = std::string(c.name) + ": " + value;
                CascadeFixture alone;
                alone.Add(text.c_str(), Author(1));
                const ComputedStyle expected = alone.Run(&parent);
                for (const char* held : c.held)
                {
                    CascadeFixture over;
                    over.Add(held, Author(1));
                    over.Add(text.c_str(), Author(2));
                    const ComputedStyle got = over.Run(&parent);
                    if (values == &c.whole)
                    {
                        EXPECT_TRUE(got == expected) << text << " over " << held;
                        // Through var(), over the held value and over the value itself.
                        const std::string substituted = std::string(c.name) + ": var(--absent, " + value + ")";
                        for (const std::string& under : {std::string(held), text})
                        {
                            CascadeFixture through;
                            through.Add(under.c_str(), Author(1));
                            through.Add(substituted.c_str(), Author(2));
                            EXPECT_TRUE(through.Run(&parent) == expected) << substituted << " over " << under;
                        }
                    }
                    CascadeFixture every;
                    every.Add("outline-style: revert", Author(0));
                    every.Add(held, Author(1));
                    every.Add(text.c_str(), Author(2));
                    EXPECT_TRUE(got == every.Run(&parent)) << text << " over " << held << " in the whole pass";
                }
            }
        }
    }
    for (const char* other : {"font-size", "margin", "margin-inline-start", "padding", "border-top-color",
                              "outline-color", "colour", "margin-", "padding-topx", "--color", ""})
        EXPECT_EQ(browser::style::SettledPropertyOf(other), 0) << other;
}

TEST(CascadeFontPass, TheFontPassTakesTheFontPropertiesAndLineHeightAlone)
{
    for (const char* name : {"font", "font-family", "font-size", "font-style", "font-variant", "font-weight",
                             "font-kerning", "line-height"})
        EXPECT_TRUE(browser::style::IsFontProperty(name)) << name;
    for (const char* name : {"", "f", "fonts", "font-", "font-sizes", "font-stretch", "font-weigh", "font-familx",
                             "line-heights", "line-width", "letter-spacing", "Font", "--font", "color"})
        EXPECT_FALSE(browser::style::IsFontProperty(name)) << name;
}

TEST(CascadeWinners, ValuesTakenWholePastTheJudgedEntriesStillApply)
{
    // The cascade judges only the first few hundred entries; the winner sits just before, at and
    // past that edge, with more values taken whole before it and refused ones after it, and a
    // revert past the edge must still roll back to the user agent's value.
    struct Case
    {
        uint64_t winner;
        bool revert;
    };
    const Case kCases[] = {{511, false}, {512, false}, {519, false}, {515, true}};
    for (const Case& c : kCases)
    {
        CascadeFixture fixture;
        fixture.Add("padding-top: 7px", UserAgent());
        for (uint64_t i = 1; i < 520; ++i)
        {
            core::String block;
            if (i < c.winner)
                core::Format(block, "padding-top: {0}px", i);
            else if (i == c.winner)
                block = c.revert ? "padding-top: revert" : "padding-top: 999px";
            else
                core::Format(block, "padding-top: -{0}px", i);
            fixture.Add(block, Author(i));
        }
        CascadeFixture expected;
        expected.Add(c.revert ? "padding-top: 7px" : "padding-top: 999px", Author(1));
        EXPECT_TRUE(fixture.Run() == expected.Run()) << "winner at " << c.winner;
    }
}

TEST(CascadeRevert, ThirtyLayersOfRevertLayerAreNotExponential)
{
    // Layer k sets a width of k px and then reverts to the layer below; every layer but the
    // lowest ends with revert-layer, so the value rolls down to the lowest layer's 1px.
    CascadeFixture fixture;
    fixture.Add("width: 500px", UserAgent());
    core::String blocks[30];
    for (uint32_t layer = 0; layer < 30; ++layer)
    {
        core::Format(blocks[layer], "width: {0}px", layer + 1);
        fixture.Add(blocks[layer].Data(), Author(layer * 2, layer));
        if (layer > 0)
            fixture.Add("width: revert-layer", Author(layer * 2 + 1, layer));
    }
    const auto start = std::chrono::steady_clock::now();
    ComputedStyle style = fixture.Run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(style.width.value.value, 1);
    EXPECT_LT(seconds, 20.0);
}

TEST(CascadeQuirks, UnitlessLengthsAndHashlessColours)
{
    core::Ptr<browser::dom::Document> document = browser::HtmlTreeBuilder::ParseDocument("<p>quirks", false);
    struct Case
    {
        const char* block;
        bool quirks;
        float width;
        Rgba colour;
    };
    const Case cases[] = {
        {"width: 100; color: ff0000", true, 100, kRed},
        {"width: 100; color: 123456", true, 100, Rgba{0x12, 0x34, 0x56, 255}},
        {"width: calc(100); color: ff000", true, 0, Rgba::OpaqueBlack()},
        {"width: 100; color: ff0000", false, 0, Rgba::OpaqueBlack()},
    };
    for (const Case& c : cases)
    {
        CascadeFixture fixture;
        if (c.quirks)
            fixture.resolver.BeginDocument(document.Get());
        fixture.Add(c.block, Author(1));
        ComputedStyle style = fixture.Run();
        EXPECT_EQ(style.width.value.value, c.width) << c.block;
        EXPECT_EQ(style.color, c.colour) << c.block;
    }
    // User-agent declarations are not rewritten.
    CascadeFixture agent;
    agent.resolver.BeginDocument(document.Get());
    agent.Add("width: 100", UserAgent());
    EXPECT_EQ(agent.Run().width, ComputedStyle().width);

    browser::css::Declaration scratch;
    core::Array<browser::css::Declaration> clip = browser::css::ParseDeclarationBlock("clip: rect(1, 2, 3, 4)");
    const browser::css::Declaration& rewritten = browser::style::ApplyQuirks(clip[0], scratch);
    ASSERT_EQ(&rewritten, &scratch);
    EXPECT_EQ(rewritten.value[1].kind, browser::css::TokenKind::Dimension);
}

TEST(CascadeFixups, OverflowAndJustifyItems)
{
    CascadeFixture fixture;
    fixture.Add("overflow-x: hidden", Author(1));
    EXPECT_EQ(fixture.Run().overflowY, 3);
    CascadeFixture clip;
    clip.Add("overflow-x: clip", Author(1));
    EXPECT_EQ(clip.Run().overflowY, 0);

    ComputedStyle parent;
    parent.justifyItems = 17;
    CascadeFixture legacy;
    EXPECT_EQ(legacy.Run(&parent).justifyItems, 17);
    CascadeFixture root;
    EXPECT_EQ(root.Run().justifyItems, 6);
}

TEST(CascadeCustomProperties, ReferencesCyclesAndKeywords)
{
    ComputedStyle parent;
    {
        CascadeFixture fixture;
        fixture.Add("--inherited: 7px", Author(1));
        parent = fixture.Run();
    }
    CascadeFixture fixture;
    fixture.Add("--a: var(--undefined, 3px); --b: var(--c, 1px); --c: var(--b, 2px); --d: inherit; "
                "--e: initial; --f: revert; --g: ; --h: var(--a)",
                Author(1));
    ComputedStyle style = fixture.Run(&parent);
    const browser::style::CustomProperties& map = style.customProperties;
    ASSERT_NE(map.Lookup("--a"), nullptr);
    EXPECT_EQ((*map.Lookup("--a"))[0].number, 3);
    EXPECT_EQ(map.Lookup("--b"), nullptr);
    EXPECT_EQ(map.Lookup("--c"), nullptr);
    EXPECT_EQ(map.Lookup("--d"), nullptr);  // the parent has no --d
    EXPECT_EQ(map.Lookup("--e"), nullptr);
    EXPECT_EQ(map.Lookup("--f"), nullptr);
    ASSERT_NE(map.Lookup("--g"), nullptr);
    EXPECT_TRUE(map.Lookup("--g")->IsEmpty());
    ASSERT_NE(map.Lookup("--h"), nullptr);
    ASSERT_NE(map.Lookup("--inherited"), nullptr);

    CascadeFixture inheritFromParent;
    inheritFromParent.Add("--inherited: revert; --other: inherit", Author(1));
    ComputedStyle child = inheritFromParent.Run(&parent);
    ASSERT_NE(child.customProperties.Lookup("--inherited"), nullptr);
    EXPECT_EQ(child.customProperties.Lookup("--other"), nullptr);

    // At the root "inherit" gives nothing.
    CascadeFixture root;
    root.Add("--x: inherit", Author(1));
    EXPECT_EQ(root.Run().customProperties.Lookup("--x"), nullptr);

    // An ordinary property that references an empty value is applied as unset.
    CascadeFixture empty;
    empty.Add("--g: ; margin-top: 4px; margin-top: var(--g)", Author(1));
    EXPECT_EQ(empty.Run().marginTop.value.value, 0);
}

TEST(CascadeCustomProperties, ManyItemsAndGrowingChains)
{
    core::String block;
    for (int i = 0; i < 12; ++i)
        core::Format(block, "--p{0}: {0}px; ", i);
    // Each step doubles the token count: --d16 would hold 65,536 numbers and --d17 fails.
    block += core::StringView("--d0: 1 ");
    for (int i = 1; i <= 17; ++i)
        core::Format(block, "; --d{0}: var(--d{1}) var(--d{1})", i, i - 1);
    CascadeFixture fixture;
    fixture.Add(block.Data(), Author(1));
    ComputedStyle style = fixture.Run();
    for (int i = 0; i < 12; ++i)
    {
        core::String name;
        core::Format(name, "--p{0}", i);
        const browser::css::TokenVector* value = style.customProperties.Lookup(name.View());
        ASSERT_NE(value, nullptr) << i;
        EXPECT_EQ((*value)[0].number, i);
    }
    ASSERT_NE(style.customProperties.Lookup("--d15"), nullptr);
    EXPECT_EQ(style.customProperties.Lookup("--d17"), nullptr);
}

TEST(CascadeCustomProperties, RegisteredPropertiesThatDoNotInherit)
{
    browser::css::PropertyRegistryRef registry(new browser::css::PropertyRegistry());
    browser::css::PropertyRegistration registration;
    registration.name = "--local";
    registration.syntaxText = "<length>";
    ASSERT_TRUE(registration.syntax.Parse("<length>"));
    registration.inherits = 0;
    registration.hasInitialValue = 1;
    registration.initialValue = browser::css::Tokenize("5px");
    registry->registrations.PushBack(std::move(registration));
    registry->RebuildIndex();

    CascadeFixture fixture;
    fixture.resolver.SetRegistry(registry);
    fixture.Add("--local: 9px; --plain: 1px", Author(1));
    ComputedStyle parent = fixture.Run();
    ASSERT_NE(parent.customProperties.Lookup("--local"), nullptr);
    EXPECT_EQ((*parent.customProperties.Lookup("--local"))[0].number, 9);

    CascadeFixture childFixture;
    childFixture.resolver.SetRegistry(registry);
    ComputedStyle child = childFixture.Run(&parent);
    ASSERT_NE(child.customProperties.Lookup("--local"), nullptr);
    EXPECT_EQ((*child.customProperties.Lookup("--local"))[0].number, 5);
    EXPECT_NE(child.customProperties.Lookup("--plain"), nullptr);

    // A value that fails the syntax of a non-inheriting registration takes the initial value.
    CascadeFixture wrong;
    wrong.resolver.SetRegistry(registry);
    wrong.Add("--local: red", Author(1));
    ComputedStyle style = wrong.Run();
    ASSERT_NE(style.customProperties.Lookup("--local"), nullptr);
    EXPECT_EQ((*style.customProperties.Lookup("--local"))[0].number, 5);
}
}
