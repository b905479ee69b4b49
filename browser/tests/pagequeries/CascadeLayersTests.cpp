// Cascade layer order over nested, imported and anonymous layers; the
// comparison of two sheet setups; the query container snapshot.

#include "browser/style/CascadeLayers.h"
#include "browser/layout/QueryContainerBoxes.h"
#include "browser/page/PageRecords.h"
#include "browser/css/MediaQuery.h"
#include "browser/css/StyleSheet.h"
#include "browser/dom/Element.h"
#include "browser/layout/LayoutBox.h"
#include "browser/style/StyleResolver.h"
#include "browser/style/StyledNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace cascade_layers_tests
{
namespace
{
    std::string Std(core::StringView view) { return std::string(view.Begin(), view.End()); }

    std::vector<std::string> Names(const core::Array<core::String>& order)
    {
        std::vector<std::string> names;
        for (const core::String& name : order)
            names.push_back(Std(name.View()));
        return names;
    }

    struct LayerFixture
    {
        browser::style::StyleResolver resolver;
        browser::css::MediaEnvironment environment{800, 600, 1};
        // Imported sheets by URL, walked by the import callback.
        std::map<std::string, browser::css::StyleSheet> imported;
        std::vector<std::string> walkedImports;

        void Collect(const browser::css::StyleSheet& sheet, bool disabled, core::StringView prefix,
                     core::Array<core::String>& order)
        {
            browser::LayerImportWalk walk = [this, &order](const browser::css::Rule* rule, core::StringView name) {
                const std::string url = Std(rule->At().importPrelude.url.View());
                walkedImports.push_back(url);
                auto found = imported.find(url);
                if (found != imported.end())
                    Collect(found->second, false, name, order);
            };
            browser::CollectLayerNames(sheet.rules, disabled, prefix, environment, resolver, walk, order);
        }

        std::vector<std::string> Order(const char* css)
        {
            const browser::css::StyleSheet sheet = browser::css::StyleSheet::Parse(css);
            core::Array<core::String> order;
            Collect(sheet, false, "", order);
            return Names(order);
        }
    };
}

TEST(CascadeLayers, OrderOfDeclaredNames)
{
    LayerFixture fixture;
    struct Case
    {
        const char* css;
        std::vector<std::string> order;
    } cases[] = {
        // A statement fixes a name's place; a later block of the same name adds nothing.
        {"@layer base; @layer other { a { color: red } } @layer base { b { color: red } }", {"base", "other"}},
        {"@layer outer { @layer inner { a { color: red } } }", {"outer", "outer.inner"}},
        {"@layer a.b, c; @layer c.d { }", {"a.b", "c", "c.d"}},
        {"@media (min-width: 5000px) { @layer hidden { } } @media (min-width: 100px) { @layer shown { } }",
         {"shown"}},
        {"@supports (display: grid) { @layer yes { } } @supports (no-such-property: 1) { @layer no { } }",
         {"yes"}},
        {"@container (min-width: 1px) { @layer queried { } }", {"queried"}},
        {"a { color: red }", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fixture.Order(c.css), c.order) << c.css;

    const browser::css::StyleSheet sheet = browser::css::StyleSheet::Parse("@layer one { } @layer two;");
    core::Array<core::String> order;
    fixture.Collect(sheet, true, "", order);
    EXPECT_TRUE(order.IsEmpty()); // a disabled sheet adds nothing

    // Names already in the order keep their place; new ones follow.
    order.PushBack(core::String("two"));
    fixture.Collect(sheet, false, "", order);
    EXPECT_EQ(Names(order), (std::vector<std::string>{"two", "one"}));
}

TEST(CascadeLayers, AnonymousLayersHaveStablePrivateNames)
{
    LayerFixture fixture;
    const browser::css::StyleSheet sheet =
        browser::css::StyleSheet::Parse("@layer { a { color: red } } @layer { @layer inner { b { color: red } } }");
    core::Array<core::String> first;
    fixture.Collect(sheet, false, "", first);
    ASSERT_EQ(first.Count(), 3u);
    EXPECT_EQ(Std(first[0].View()).rfind(" anonymous ", 0), 0u);
    EXPECT_EQ(Std(first[1].View()).rfind(" anonymous ", 0), 0u);
    EXPECT_NE(Std(first[0].View()), Std(first[1].View()));
    EXPECT_EQ(Std(first[2].View()), Std(first[1].View()) + ".inner");

    core::Array<core::String> again;
    fixture.Collect(sheet, false, "", again);
    EXPECT_EQ(Names(first), Names(again));

    // The order names must be the names the sheet's own rules carry into the cascade.
    ASSERT_EQ(sheet.styleRules.Count(), 2u);
    EXPECT_EQ(Std(sheet.styleRules[0].Context().LayerName()), Std(first[0].View()));
    EXPECT_EQ(Std(sheet.styleRules[1].Context().LayerName()), Std(first[2].View()));
}

TEST(CascadeLayers, ImportedLayersTakeTheImportsName)
{
    LayerFixture fixture;
    fixture.imported["theme.css"] = browser::css::StyleSheet::Parse("@layer x { } @layer x.y;");
    fixture.imported["plain.css"] = browser::css::StyleSheet::Parse("@layer own { }");
    fixture.imported["anon.css"] = browser::css::StyleSheet::Parse("@layer z;");
    fixture.imported["wide.css"] = browser::css::StyleSheet::Parse("@layer never;");
    const browser::css::StyleSheet sheet = browser::css::StyleSheet::Parse(
        "@import url(theme.css) layer(theme);"
        "@import url(plain.css);"
        "@import url(anon.css) layer;"
        "@import url(wide.css) (min-width: 5000px);"
        "@layer after { }");
    core::Array<core::String> order;
    fixture.Collect(sheet, false, "", order);
    const std::vector<std::string> names = Names(order);
    ASSERT_EQ(names.size(), 7u) << ::testing::PrintToString(names);
    EXPECT_EQ(names[0], "theme");
    EXPECT_EQ(names[1], "theme.x");
    EXPECT_EQ(names[2], "theme.x.y");
    EXPECT_EQ(names[3], "own"); // an import without a layer passes its prefix on
    EXPECT_EQ(names[4].rfind(" anonymous ", 0), 0u);
    EXPECT_EQ(names[5], names[4] + ".z");
    EXPECT_EQ(names[6], "after");
    // The import whose media do not match is not walked.
    EXPECT_EQ(fixture.walkedImports, (std::vector<std::string>{"theme.css", "plain.css", "anon.css"}));

    ASSERT_EQ(sheet.rules.Count(), 5u);
    EXPECT_EQ(Std(browser::ImportLayerName("outer", sheet.rules[0].Get()).View()), "outer.theme");
    EXPECT_EQ(Std(browser::ImportLayerName("outer", sheet.rules[1].Get()).View()), "outer");
    EXPECT_EQ(Std(browser::ImportLayerName("", sheet.rules[2].Get()).View()), names[4]);
    EXPECT_EQ(Std(browser::ImportLayerName("p", nullptr).View()), "p");
}

namespace
{
    struct SetupSheet
    {
        const browser::css::StyleSheet* sheet;
        uint64_t version;
        uint64_t scope;
        const char* name;
    };

    browser::style::SheetSetup MakeSetup(std::initializer_list<SetupSheet> sheets, float width = 800)
    {
        browser::style::SheetSetup setup;
        for (const SetupSheet& s : sheets)
        {
            setup.sheets.PushBack(s.sheet);
            setup.versions.PushBack(s.version);
            setup.scopes.PushBack(s.scope);
            setup.hosts.PushBack(0);
            setup.names.PushBack(core::String(s.name));
        }
        setup.layerOrder.PushBack(core::String("base"));
        setup.viewportWidth = width;
        setup.viewportHeight = 600;
        return setup;
    }
}

TEST(CascadeLayers, SheetSetupComparison)
{
    browser::css::StyleSheet a, b, c, d;
    a.version = 1;
    b.version = 1;
    c.version = 5; // changed since the old setup recorded 4
    d.version = 1;
    const auto base = MakeSetup({{&a, 1, 0, ""}, {&b, 1, 0, ""}, {&c, 4, 0, ""}});
    auto reordered = MakeSetup({{&b, 1, 0, ""}, {&a, 1, 0, ""}, {&c, 4, 0, ""}});
    auto otherLayers = base;
    otherLayers.layerOrder.PushBack(core::String("more"));
    auto nanOld = base;
    nanOld.viewportHeight = NAN;
    auto otherTheme = base;
    otherTheme.themeKey = 7;

    const core::Array<const browser::css::StyleSheet*> allCurrent{&a, &b, &c, &d};
    const core::Array<const browser::css::StyleSheet*> withoutC{&a, &b, &d};

    struct Case
    {
        const char* what;
        browser::style::SheetSetup old;
        browser::style::SheetSetup now;
        const core::Array<const browser::css::StyleSheet*>* current;
        bool acceptVersionChanges;
        bool result;
        std::vector<const browser::css::StyleSheet*> changed;
    } cases[] = {
        {"equal", base, base, &allCurrent, false, true, {}},
        {"one sheet added at the end", base, MakeSetup({{&a, 1, 0, ""}, {&b, 1, 0, ""}, {&c, 4, 0, ""}, {&d, 1, 0, ""}}),
         &allCurrent, false, true, {&d}},
        {"sheet added in the middle", base, MakeSetup({{&a, 1, 0, ""}, {&d, 1, 0, ""}, {&b, 1, 0, ""}, {&c, 4, 0, ""}}),
         &allCurrent, false, true, {&d}},
        {"viewport width", base, MakeSetup({{&a, 1, 0, ""}, {&b, 1, 0, ""}, {&c, 4, 0, ""}}, 801), &allCurrent, true,
         false, {}},
        {"NaN viewport", nanOld, nanOld, &allCurrent, true, false, {}},
        {"layer order", base, otherLayers, &allCurrent, true, false, {}},
        {"theme key", base, otherTheme, &allCurrent, true, false, {}},
        {"swapped kept sheets", base, reordered, &allCurrent, true, false, {}},
        {"unchanged sheet taken out, still held", base, MakeSetup({{&a, 1, 0, ""}, {&c, 4, 0, ""}}), &allCurrent,
         false, true, {&b}},
        {"sheet taken out, no longer held", base, MakeSetup({{&a, 1, 0, ""}, {&b, 1, 0, ""}}), &withoutC, true,
         false, {}},
        {"changed sheet taken out, change refused", base, MakeSetup({{&a, 1, 0, ""}, {&b, 1, 0, ""}}),
         &allCurrent, false, false, {}},
        {"changed sheet taken out, change vouched for", base, MakeSetup({{&a, 1, 0, ""}, {&b, 1, 0, ""}}),
         &allCurrent, true, true, {&c}},
        {"kept sheet's version changed, refused", base, MakeSetup({{&a, 1, 0, ""}, {&b, 2, 0, ""}, {&c, 4, 0, ""}, {&d, 1, 0, ""}}),
         &allCurrent, false, false, {}},
        {"kept sheet's version changed, vouched for", base,
         MakeSetup({{&a, 1, 0, ""}, {&b, 2, 0, ""}, {&c, 4, 0, ""}, {&d, 1, 0, ""}}), &allCurrent, true, true, {&d}},
        {"kept sheet renamed", base, MakeSetup({{&a, 1, 0, "x"}, {&b, 1, 0, ""}, {&c, 4, 0, ""}, {&d, 1, 0, ""}}),
         &allCurrent, true, false, {}},
        {"duplicate sheet", MakeSetup({{&a, 1, 0, ""}, {&a, 1, 0, ""}}), MakeSetup({{&a, 1, 0, ""}}), &allCurrent,
         true, false, {}},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> asked;
        browser::SheetChangePredicate accepts = [&c, &asked](const browser::css::StyleSheet*, uint64_t from,
                                                            uint64_t to) {
            asked.push_back(std::to_string(from) + ">" + std::to_string(to));
            return c.acceptVersionChanges;
        };
        core::Array<uint64_t> scopes;
        core::Array<const browser::css::StyleSheet*> changed;
        EXPECT_EQ(browser::CompareSheetSetups(c.old, c.now, *c.current, accepts, scopes, changed), c.result)
            << c.what;
        if (c.result)
        {
            EXPECT_EQ(std::vector<const browser::css::StyleSheet*>(changed.begin(), changed.end()), c.changed)
                << c.what;
            EXPECT_TRUE(scopes.IsEmpty()) << c.what;
        }
    }
}

TEST(CascadeLayers, ShadowScopesThatChangedAreReportedOnce)
{
    browser::css::StyleSheet doc, s1, s2, s3;
    const auto old = MakeSetup({{&doc, 1, 0, ""}, {&s1, 1, 7, ""}, {&s2, 1, 9, ""}, {&s3, 1, 11, ""}, {&s1, 1, 13, ""}});
    // 7 unchanged, 9 gained a sheet, 11 lost its only sheet, 13 changed a version, 15 is new.
    const auto now = MakeSetup(
        {{&s1, 1, 7, ""}, {&doc, 1, 0, ""}, {&s2, 1, 9, ""}, {&s3, 1, 9, ""}, {&s1, 2, 13, ""}, {&s2, 1, 15, ""}});
    const core::Array<const browser::css::StyleSheet*> current{&doc, &s1, &s2, &s3};
    core::Array<uint64_t> scopes;
    core::Array<const browser::css::StyleSheet*> changed;
    ASSERT_TRUE(browser::CompareSheetSetups(old, now, current, browser::SheetChangePredicate(), scopes, changed));
    std::vector<uint64_t> reported(scopes.begin(), scopes.end());
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, (std::vector<uint64_t>{9, 11, 13, 15}));
    EXPECT_TRUE(changed.IsEmpty());

    const auto groups = browser::GroupScopedSheets(now);
    const core::Array<uint64_t>* nine = groups.Find(9);
    ASSERT_NE(nine, nullptr);
    EXPECT_EQ(std::vector<uint64_t>(nine->begin(), nine->end()), (std::vector<uint64_t>{2, 3}));
    EXPECT_EQ(groups.Find(0), nullptr);
}

TEST(CascadeLayers, QueryContainerSnapshot)
{
    using browser::layout::BoxKind;
    using browser::layout::LayoutBox;
    using browser::style::StyledNode;

    browser::dom::Element sized("div", browser::dom::HTMLNamespace);
    browser::dom::Element inlineOne("span", browser::dom::HTMLNamespace);
    browser::dom::Element cell("td", browser::dom::HTMLNamespace);
    browser::dom::Element plain("p", browser::dom::HTMLNamespace);
    browser::dom::Element underPseudo("b", browser::dom::HTMLNamespace);

    // The styled tree: the root element with its children, one a pseudo-element with a child.
    auto root = StyledNode::Create(&sized);
    root->style.Mutable().containerType = 1;
    auto makeChild = [&root](browser::dom::Node* node, uint8_t type) {
        auto child = StyledNode::Create(node);
        child->style.Mutable().containerType = type;
        StyledNode* raw = child.Get();
        root->children.PushBack(std::move(child));
        return raw;
    };
    StyledNode* inlineStyled = makeChild(&inlineOne, 1);
    StyledNode* cellStyled = makeChild(&cell, 2);
    StyledNode* plainStyled = makeChild(&plain, 0);
    StyledNode* pseudo = makeChild(nullptr, 1);
    pseudo->kind = 1;
    auto belowPseudo = StyledNode::Create(&underPseudo);
    belowPseudo->style.Mutable().containerType = 1;
    pseudo->children.PushBack(std::move(belowPseudo));

    LayoutBox* top = new LayoutBox(BoxKind::BlockContainer, root->style.Get(), false);
    top->styledNode = root.Get();
    top->content.width = 300;
    top->content.height = 40;
    auto addBox = [top](BoxKind kind, StyledNode* styled, bool anonymous) {
        LayoutBox* box = new LayoutBox(kind, styled != nullptr ? styled->style.Get() : nullptr, anonymous);
        box->styledNode = styled;
        box->content.width = 10;
        box->content.height = 20;
        box->parent = top;
        top->children.PushBack(box);
        return box;
    };
    addBox(BoxKind::Inline, inlineStyled, false);
    addBox(BoxKind::TableCell, cellStyled, false);
    addBox(BoxKind::BlockContainer, plainStyled, false);
    addBox(BoxKind::BlockContainer, pseudo, false);
    top->children.PushBack(nullptr); // an empty slot left by box reuse
    // A second box of the sized element (as a split inline would give) does not replace the first.
    addBox(BoxKind::BlockContainer, root.Get(), false);
    addBox(BoxKind::AnonymousBlock, root.Get(), true);

    browser::QueryContainerSizeMap sizes;
    browser::CollectQueryContainerBoxes(top, sizes);
    browser::CollectQueryContainerElements(root.Get(), sizes);

    struct Case
    {
        const browser::dom::Element* element;
        bool present;
        bool hasBox;
        float width;
    } cases[] = {
        {&sized, true, true, 300},
        {&inlineOne, true, false, 0}, // an inline box gives no size
        {&cell, true, false, 0},
        {&plain, false, false, 0},
        {&underPseudo, false, false, 0},
    };
    for (const Case& c : cases)
    {
        const browser::QueryContainerSize* size = sizes.Find(c.element);
        ASSERT_EQ(size != nullptr, c.present) << Std(c.element->localName.View());
        if (size == nullptr)
            continue;
        EXPECT_EQ(size->hasBox, c.hasBox) << Std(c.element->localName.View());
        EXPECT_EQ(size->width, c.width) << Std(c.element->localName.View());
    }
    EXPECT_EQ(sizes.Find(&sized)->height, 40);
    delete top;
}

TEST(CascadeLayers, SheetEntriesWalkTheirImports)
{
    LayerFixture fixture;
    browser::PageLoadedSheetRef top = browser::MakeLoadedSheet();
    top->sheet = browser::css::StyleSheet::Parse(
        "@import url(a.css) layer(t); @import url(b.css) (min-width: 5000px); @layer after { }");
    auto importFor = [&top](uint64_t rule, const char* css, bool disabled) {
        browser::PageLoadedSheetRef imported = browser::MakeLoadedSheet();
        imported->sheet = browser::css::StyleSheet::Parse(css);
        imported->parent = top.Get();
        imported->importRule = top->sheet.rules[rule];
        imported->disabled = disabled;
        top->imports.PushBack(imported);
    };
    importFor(0, "@layer x { }", false);
    importFor(0, "@layer hidden { }", true); // a disabled import adds nothing
    importFor(1, "@layer narrow { }", false); // its import's media do not match
    top->imports.PushBack(browser::PageLoadedSheetRef()); // an empty slot

    core::Array<core::String> order;
    browser::CollectLayerNames(top.Get(), top->sheet.rules, "", fixture.environment, fixture.resolver, order);
    EXPECT_EQ(Names(order), (std::vector<std::string>{"t", "t.x", "after"}));

    top->disabled = true;
    core::Array<core::String> none;
    browser::CollectLayerNames(top.Get(), top->sheet.rules, "", fixture.environment, fixture.resolver, none);
    EXPECT_TRUE(none.IsEmpty());
}

TEST(CascadeLayers, ReusingAndClearingSheetEntries)
{
    browser::dom::Element ownerA("style", browser::dom::HTMLNamespace);
    browser::dom::Element ownerB("link", browser::dom::HTMLNamespace);
    auto entry = [](browser::dom::Node* owner, const char* key, int32_t version) {
        browser::PageLoadedSheetRef made = browser::MakeLoadedSheet();
        made->owner = owner;
        made->key = core::String(key);
        made->ownerVersion = version;
        return made;
    };
    core::Array<browser::PageLoadedSheetRef> entries;
    entries.PushBack(entry(&ownerA, "k", 0));
    entries.PushBack(browser::PageLoadedSheetRef());
    entries.PushBack(entry(&ownerB, "k", 1));
    entries.PushBack(entry(&ownerB, "k", 2));

    struct Case
    {
        const browser::dom::Node* owner;
        const char* key;
        int32_t version;
        int64_t slot; // the slot taken, -1 for none
    } cases[] = {
        {&ownerB, "k", 2, 3},
        {&ownerB, "k", 2, -1}, // already taken
        {&ownerA, "x", 0, -1},
        {&ownerA, "k", 1, -1},
        {&ownerA, "k", 0, 0},
    };
    for (const Case& c : cases)
    {
        const browser::PageLoadedSheet* before = c.slot >= 0 ? entries[uint64_t(c.slot)].Get() : nullptr;
        browser::PageLoadedSheetRef taken = browser::TakeReusableSheetEntry(entries, c.owner, c.key, c.version);
        EXPECT_EQ(taken.Get(), before) << c.key << " " << c.version;
        if (c.slot >= 0)
        {
            EXPECT_FALSE(entries[uint64_t(c.slot)]) << "the slot is emptied";
        }
    }

    // An entry held elsewhere outlives the list without its owner.
    browser::PageLoadedSheetRef held = entries[2];
    browser::ClearSheetEntries(entries);
    EXPECT_TRUE(entries.IsEmpty());
    EXPECT_EQ(held->owner, nullptr);
}

TEST(CascadeLayers, SetupsFromTheResolverAndThePagesEntries)
{
    browser::PageLoadedSheetRef kept = browser::MakeLoadedSheet();
    browser::PageLoadedSheetRef leaving = browser::MakeLoadedSheet();
    kept->sheet = browser::css::StyleSheet::Parse("a { color: red }");
    leaving->sheet = browser::css::StyleSheet::Parse("b { color: red }");

    browser::style::StyleResolver resolver;
    resolver.AddSheet(nullptr, &kept->sheet, "", nullptr);
    resolver.AddSheet(nullptr, &leaving->sheet, "named", nullptr);
    core::Array<core::String> layers;
    layers.PushBack(core::String("named"));
    resolver.SetLayerNames(layers);
    resolver.SetViewport(640, 480, 2);
    const browser::style::SheetSetup old = browser::DescribeSheetSetup(resolver, 3);
    ASSERT_EQ(old.sheets.Count(), 2u);
    EXPECT_EQ(old.sheets[1], &leaving->sheet);
    EXPECT_EQ(old.versions[1], leaving->sheet.version);
    EXPECT_EQ(Std(old.names[1].View()), "named");
    EXPECT_EQ(old.scopes[0], 0u);
    EXPECT_EQ(Names(old.layerOrder), (std::vector<std::string>{"named"}));
    EXPECT_EQ(old.viewportWidth, 640);
    EXPECT_EQ(old.devicePixelRatio, 2);
    EXPECT_EQ(old.themeKey, 3u);
    EXPECT_FALSE(old.visitedMatching);

    resolver.ResetSheets();
    resolver.AddSheet(nullptr, &kept->sheet, "", nullptr);
    const browser::style::SheetSetup now = browser::DescribeSheetSetup(resolver, 3);

    // The sheet that left the setup counts only while one of the page's entries still carries it.
    core::Array<browser::PageLoadedSheetRef> entries;
    entries.PushBack(kept);
    entries.PushBack(leaving);
    core::Array<uint64_t> scopes;
    core::Array<const browser::css::StyleSheet*> changed;
    EXPECT_TRUE(browser::CompareSheetSetups(old, now, entries, browser::SheetChangePredicate(), scopes, changed));
    ASSERT_EQ(changed.Count(), 1u);
    EXPECT_EQ(changed[0], &leaving->sheet);

    entries.RemoveAt(1);
    changed.Clear();
    EXPECT_FALSE(browser::CompareSheetSetups(old, now, entries, browser::SheetChangePredicate(), scopes, changed));
}
}
