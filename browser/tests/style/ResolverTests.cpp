// The style resolver's setup: the built-in sheets, document mode, body and language, the ancestor
// filter, the sheets in use and the media check after a resize; and the start of a style from its
// parent.

#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/style/InheritedStyle.h"
#include "browser/style/StyleResolver.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace resolver_tests
{
using browser::css::StyleSheet;
using browser::dom::Document;
using browser::dom::Element;
using browser::style::AncestorFilter;
using browser::style::ComputedStyle;
using browser::style::StyleResolver;

namespace
{
    core::Ptr<Document> ParseHtml(const char* text)
    {
        return browser::HtmlTreeBuilder::ParseDocument(text, false);
    }

    // Counts newline characters, so a last line without one would be missed; the sheet test
    // therefore also checks that the text ends in a newline.
    uint64_t LineCount(core::StringView text)
    {
        uint64_t lines = 0;
        for (char c : text)
            lines += c == '\n' ? 1 : 0;
        return lines;
    }

    // Looks at the top-level rules only; rules nested in others are not counted.
    uint64_t CountRulesOfType(const StyleSheet& sheet, browser::css::RuleType type)
    {
        uint64_t count = 0;
        for (const browser::css::RuleRef& rule : sheet.rules)
            count += rule->type == type ? 1 : 0;
        return count;
    }

    // A hash selects two counters of the ancestor filter, one by its low 12 bits and one by the 12
    // bits from bit 32 up, each in the range 0 to 4095. These two helpers must follow the filter's
    // own choice, or the counter checks would read unrelated places.
    uint32_t FilterIndexLow(core::StringView text)
    {
        return static_cast<uint32_t>(browser::css::HashIgnoringAsciiCase(text) & 0xfff);
    }

    uint32_t FilterIndexHigh(core::StringView text)
    {
        return static_cast<uint32_t>((browser::css::HashIgnoringAsciiCase(text) >> 32) & 0xfff);
    }
}

TEST(StyleResolverSheets, BuiltInSheetsHoldTheirRulesOneALine)
{
    struct Case
    {
        core::StringView text;
        const StyleSheet* sheet;
        uint64_t rules;
        uint64_t characters;
    };
    StyleResolver resolver;
    // The counts are exact, so any edit of a built-in sheet's text has to be matched here, and in
    // the position of the last rule checked at the end of this test.
    const Case cases[] = {
        {browser::style::UserAgentSheetText(), &StyleResolver::UserAgentSheet(), 90, 6322},
        {browser::style::QuirksSheetText(), &StyleResolver::QuirksSheet(), 4, 304},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.text.Length(), c.characters);
        EXPECT_EQ(LineCount(c.text), c.rules);
        // Stops the test before the next line, where an empty text would make Length() - 1 wrap
        // around.
        ASSERT_FALSE(c.text.IsEmpty());
        EXPECT_EQ(c.text[c.text.Length() - 1], '\n');
        // Every line is one rule that the parser keeps.
        EXPECT_EQ(c.sheet->rules.Count(), c.rules);
        EXPECT_EQ(CountRulesOfType(*c.sheet, browser::css::RuleType::StyleRule), c.rules);
    }
    // The first and last rules in their places.
    const StyleSheet& ua = StyleResolver::UserAgentSheet();
    EXPECT_EQ(ua.rules[0]->declarations[0].name.View(), "display");
    // Index 89 is the last of the 90 rules.
    EXPECT_EQ(ua.rules[89]->declarations[0].name.View(), "overflow");
}

TEST(StyleResolverSheets, ResolversOnManyThreadsParseTheSheetsOnce)
{
    std::vector<std::thread> threads;
    // Four threads with two resolvers each make eight constructions that may overlap. The second
    // resolver in a thread also covers one made after the sheets are there.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([] {
            StyleResolver a;
            StyleResolver b;
        });
    // The threads must have finished before the parse count is read.
    for (std::thread& thread : threads)
        thread.join();
    StyleResolver resolver;
    // The count is static and covers the whole process, so it must be 1 however many resolvers
    // this and other tests have made.
    EXPECT_EQ(StyleResolver::BuiltInSheetParseCount(), 1u);
    EXPECT_EQ(&StyleResolver::UserAgentSheet(), resolver.SheetsInUse()[0]);
}

TEST(StyleResolverSetup, DocumentModeAndBody)
{
    struct Case
    {
        const char* html;
        uint8_t mode;
        bool quirks;
        bool hasBody;
    };
    // Limited quirks mode reports its own mode but does not count as quirks. A frameset page has
    // no body element as far as the resolver is concerned.
    const Case cases[] = {
        {"<!DOCTYPE html><body>x", Document::NoQuirks, false, true},
        {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\"><body>x",
         Document::LimitedQuirks, false, true},
        {"<body>x", Document::Quirks, true, true},
        {"<!DOCTYPE html><frameset><frame></frameset>", Document::NoQuirks, false, false},
    };
    for (const Case& c : cases)
    {
        core::Ptr<Document> document = ParseHtml(c.html);
        StyleResolver resolver;
        resolver.BeginDocument(document.Get());
        EXPECT_EQ(resolver.DocumentMode(), c.mode) << c.html;
        EXPECT_EQ(resolver.IsQuirks(), c.quirks) << c.html;
        EXPECT_EQ(resolver.BodyElement() != nullptr, c.hasBody) << c.html;
        // Beginning a document styles nothing, so no body colour is known yet.
        EXPECT_FALSE(resolver.BodyColour().HasValue());
    }
}

TEST(StyleResolverSetup, DefaultLanguageFromTheFirstContentLanguagePragma)
{
    struct Case
    {
        const char* html;
        const char* language;
    };
    const Case cases[] = {
        {"<meta http-equiv=' Content-LANGUAGE\t' content=' de-CH  , fr'><meta http-equiv=content-language "
         "content=en>",
         "de-CH"},
        {"<meta http-equiv=refresh content=5><meta http-equiv=content-language content='nl'>", "nl"},
        {"<meta http-equiv=content-language>", ""},
        {"<meta name=content-language content=fr>", ""},
        {"<p>no pragma", ""},
    };
    for (const Case& c : cases)
    {
        core::Ptr<Document> document = ParseHtml(c.html);
        StyleResolver resolver;
        resolver.BeginDocument(document.Get());
        EXPECT_EQ(resolver.DefaultLanguage(), core::StringView(c.language)) << c.html;
        // Searched once: a pragma added afterwards is not consulted until the next document.
        EXPECT_EQ(resolver.DefaultLanguage(), core::StringView(c.language)) << c.html;
    }
}

TEST(StyleResolverFilter, PushAndPopRestoreTheCounters)
{
    // The class list is separated by a space and by a tab, and the span's id is empty, so the
    // pushes below cover both ways of splitting and an attribute without a value.
    core::Ptr<Document> document = ParseHtml("<div id=main class='Note note\tother'></div><span id=''></span>");
    Element* div = document->DescendantElementsNamed("div")[0];
    Element* span = document->DescendantElementsNamed("span")[0];
    AncestorFilter filter;
    filter.Push(div);
    // "Note" and "note" hash alike (ASCII case is ignored), so the counter at their index is 2.
    EXPECT_EQ(filter.CounterAt(FilterIndexLow("note")), 2);
    EXPECT_TRUE(filter.MayContain(browser::css::HashIgnoringAsciiCase("main")));
    EXPECT_TRUE(filter.MayContain(browser::css::HashIgnoringAsciiCase("DIV")));
    EXPECT_TRUE(filter.MayContain(browser::css::HashIgnoringAsciiCase("other")));
    // The filter can only rule names out: a true may come from other names sharing the counters,
    // while a false is certain. This name was not pushed and does not have both its counters
    // taken.
    EXPECT_FALSE(filter.MayContain(browser::css::HashIgnoringAsciiCase("absent-class-name")));
    filter.Push(span);
    EXPECT_EQ(filter.Innermost(), span);
    // Pop takes no element and removes the innermost one, so the span leaves first and then the
    // div.
    filter.Pop();
    filter.Pop();
    // Every counter is checked, as one left above zero would make the filter admit names that are
    // no longer among the ancestors.
    for (uint32_t i = 0; i < AncestorFilter::kCounterCount; ++i)
        ASSERT_EQ(filter.CounterAt(i), 0) << i;
    EXPECT_TRUE(filter.IsEmpty());
    // A rule's recorded hashes: zero entries are unused slots.
    uint64_t hashes[4] = {browser::css::HashIgnoringAsciiCase("note"), 0, 0, 0};
    // The rule needs an ancestor with "note" and the filter is empty, so it can be rejected
    // without matching.
    EXPECT_FALSE(filter.MayMatch(hashes));
    filter.Push(div);
    EXPECT_TRUE(filter.MayMatch(hashes));
}

TEST(StyleResolverFilter, SaturatedCountersStayUntilCleared)
{
    core::Ptr<Document> document = ParseHtml("<section class=deep></section>");
    Element* element = document->DescendantElementsNamed("section")[0];
    AncestorFilter filter;
    // More pushes than an 8-bit counter can hold: it stops at 255 instead of wrapping to a small
    // number.
    for (int i = 0; i < 300; ++i)
        filter.Push(element);
    EXPECT_EQ(filter.CounterAt(FilterIndexLow("deep")), 255);
    EXPECT_EQ(filter.CounterAt(FilterIndexHigh("deep")), 255);
    // A counter that reached 255 no longer knows its true count, so pops leave it alone. Counting
    // down would reach 0 after 255 of the 300 pops, with 45 elements still on the stack, and the
    // filter would wrongly rule them out.
    for (int i = 0; i < 300; ++i)
        filter.Pop();
    EXPECT_TRUE(filter.IsEmpty());
    EXPECT_EQ(filter.CounterAt(FilterIndexLow("deep")), 255);
    EXPECT_EQ(filter.CounterAt(FilterIndexHigh("section")), 255);
    // Clearing is what brings saturated counters back to zero; an empty stack alone does not.
    filter.Clear();
    EXPECT_EQ(filter.CounterAt(FilterIndexLow("deep")), 0);
}

TEST(StyleResolverSetup, SheetsInUseListEachSheetOnceAndTheSetupComparesThem)
{
    StyleSheet a = StyleSheet::Parse("p { color: red; }");
    StyleSheet b = StyleSheet::Parse("div { color: blue; }");
    StyleResolver resolver;
    browser::style::ResolverSetup before = resolver.DescribeSetup();
    resolver.AddSheet(nullptr, &a, "", nullptr);
    resolver.AddSheet(nullptr, &b, "base", nullptr);
    // The same sheet a second time: it adds no further entry to the list, which holds the two
    // built-in sheets, a and b.
    resolver.AddSheet(nullptr, &a, "", nullptr);
    core::Array<const StyleSheet*> inUse = resolver.SheetsInUse();
    ASSERT_EQ(inUse.Count(), 4u);
    EXPECT_EQ(inUse[0], &StyleResolver::UserAgentSheet());
    // The quirks sheet is listed even though no document has begun.
    EXPECT_EQ(inUse[1], &StyleResolver::QuirksSheet());
    EXPECT_EQ(inUse[2], &a);
    EXPECT_EQ(inUse[3], &b);
    EXPECT_FALSE(resolver.LayerDataValid());

    browser::style::ResolverSetup after = resolver.DescribeSetup();
    EXPECT_FALSE(before == after);
    // Describing an unchanged resolver twice must give equal setups, otherwise a comparison would
    // report a change each time.
    EXPECT_TRUE(after == resolver.DescribeSetup());
    // The layers run parallel to the AddSheet calls and leave the built-in sheets out, so index 1
    // is the second call, the one for b.
    EXPECT_EQ(after.sheetLayers[1].View(), "base");
    resolver.SetViewport(1024, 768, 1);
    EXPECT_FALSE(after == resolver.DescribeSetup());
}

TEST(StyleResolverSetup, MediaUnchangedForAResizeThatCrossesNoBoundary)
{
    StyleSheet sheet = StyleSheet::Parse("@media (min-width: 500px) { p { color: red; } }\n"
                                         "@supports (display: grid) { @media (max-height: 300px) { p { color: blue; } } }");
    StyleResolver resolver;
    resolver.AddSheet(nullptr, &sheet, "", nullptr);
    // The size the cases are compared with: at 800 by 600 the min-width query holds and the
    // max-height one does not.
    resolver.SetViewport(800, 600, 1);
    struct Case
    {
        float width;
        float height;
        bool unchanged;
    };
    // The last row, 501 by 301, lies just on the baseline's side of both limits. It also shows
    // that asking does not store the size: compared with the 800 by 200 of the row before, the
    // max-height query would have changed.
    const Case cases[] = {
        {1000, 700, true},
        {400, 600, false},  // the top-level @media changes
        {800, 200, false},  // the @media nested inside @supports changes
        {501, 301, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolver.MediaUnchangedFor(c.width, c.height, 1), c.unchanged) << c.width << "x" << c.height;
}

TEST(InheritedStyleTests, InheritedValuesComeFromTheParentOthersStartInitial)
{
    ComputedStyle parent;
    parent.direction = 1;
    parent.textAlign = 1;
    parent.display = 5;
    parent.color = browser::style::Rgba{10, 20, 30, 255};
    parent.marginTop = browser::style::TaggedLP::Auto();
    parent.lang = "fr";
    parent.svg.fillOpacity = 0.5f;
    parent.svg.floodOpacity = 0.25f;

    ComputedStyle child;
    // A value that is neither the parent's nor the initial one, so the check below shows that
    // whatever the child held is overwritten.
    child.display = 9;
    browser::style::InheritedStyle(child, &parent);
    EXPECT_EQ(child.direction, 1);
    EXPECT_EQ(child.textAlign, 1);
    // Display is not inherited: the child gets the initial 2, inline, and not the parent's 5 or
    // its own earlier 9.
    EXPECT_EQ(child.display, 2);
    EXPECT_EQ(child.color, parent.color);
    EXPECT_EQ(child.marginTop, ComputedStyle().marginTop);
    EXPECT_EQ(child.lang.View(), "fr");
    EXPECT_EQ(child.svg.fillOpacity, 0.5f);
    // Of the two svg opacities only the fill's is inherited; the flood's 0.25 is dropped for the
    // initial 1.
    EXPECT_EQ(child.svg.floodOpacity, 1.0f);
    EXPECT_EQ(child.textAlignLastSet, 0);

    // The flag says that textAlignLast was set, and both have to reach the child together.
    parent.textAlignLastSet = 1;
    parent.textAlignLast = 4;
    browser::style::InheritedStyle(child, &parent);
    EXPECT_EQ(child.textAlignLastSet, 1);
    EXPECT_EQ(child.textAlignLast, 4);

    // Without a parent every field becomes initial, including those the same child took over in
    // the calls above.
    browser::style::InheritedStyle(child, nullptr);
    EXPECT_TRUE(child == ComputedStyle());
}

// The run's record of matched keys: each key is new once, also across the record's growth and for
// a zero hash; past its limit new keys are no longer recorded; forgetting the run's styles starts
// it afresh.
TEST(StyleResolverMatchedKeys, EachKeyIsNewOnceUpToTheLimitAndAgainAfterTheRunIsForgotten)
{
    StyleResolver resolver;
    // 16384 keys, which must equal the limit built into the resolver; the second loop below
    // depends on the exact number.
    constexpr uint64_t kRecorded = 1u << 14;
    constexpr uint64_t kKeys = kRecorded + 3000;
    // Keys that differ only in their high half as well as spread ones; the set mixes both halves,
    // so these test growth, the limit and the zero hash more than long probes.
    const auto keyAt = [](uint64_t i) { return i % 2 == 0 ? (i + 1) << 32 : (i + 1) * 0x9E3779B97F4A7C15ull; };
    EXPECT_TRUE(resolver.FirstSightOfMatchedKey(0));
    EXPECT_FALSE(resolver.FirstSightOfMatchedKey(0));
    // All 19384 keys are reported as new, those past the limit too: a full record answers that a
    // key is new, never that it was seen. The keys alternate, for example 1 << 32 for i = 0 and
    // twice the multiplier for i = 1.
    for (uint64_t i = 0; i < kKeys; ++i)
        ASSERT_TRUE(resolver.FirstSightOfMatchedKey(keyAt(i))) << i;
    // The zero hash took one place of the limit.
    for (uint64_t i = 0; i < kKeys; ++i)
        ASSERT_EQ(resolver.FirstSightOfMatchedKey(keyAt(i)), i >= kRecorded - 1) << i;
    // Zero was recorded first and is still known after the record has grown and filled up.
    EXPECT_FALSE(resolver.FirstSightOfMatchedKey(0));
    // Empties the record, so a key seen before is new exactly once more, and the zero hash with
    // it.
    resolver.ForgetSharedStyles();
    EXPECT_TRUE(resolver.FirstSightOfMatchedKey(keyAt(5)));
    EXPECT_TRUE(resolver.FirstSightOfMatchedKey(0));
    EXPECT_FALSE(resolver.FirstSightOfMatchedKey(keyAt(5)));
}
}
