// Shared computed styles: styled nodes with equal styles hold one record, text shares one
// projection of its parent's style, and no change made through one holder (a restyle after a
// class, inline-style or hover change, a parent's change, a write through Mutable()) reaches
// another node that shared the record.

#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/style/ElementStyle.h"
#include "browser/style/InheritedStyle.h"
#include "browser/style/RestyleTracker.h"
#include "browser/style/StyleResolver.h"
#include "browser/style/StyledNode.h"
#include "StyledTreeComparison.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace shared_style_tests
{
using browser::dom::Document;
using browser::dom::Element;
using browser::dom::Node;
using browser::style::ComputedStyle;
using browser::style::ComputedStyleRef;
using browser::style::Rgba;
using browser::style::StyledNode;
using browser::style::StyleResolver;

namespace
{
    // A document styled through the tracker, as the page's style pass does it.
    class SharingPage
    {
    public:
        SharingPage(const char* html, const char* css)
            : document(browser::HtmlTreeBuilder::ParseDocument(html, false)), sheet(browser::css::StyleSheet::Parse(css))
        {
            resolver.AddSheet(nullptr, &sheet, "", nullptr);
            document->styleTracker = &tracker;
            Pass();
        }
        ~SharingPage() { document->styleTracker = nullptr; }

        void Pass()
        {
            if (tracker.fullRestyle != 0 || !root)
                root = resolver.RestyleDocument(document.Get());
            else if (tracker.changed != 0)
                root = resolver.UpdateDocument(std::move(root), document.Get());
            core::Array<const browser::css::SheetIndex*> indexes;
            for (const browser::css::StyleSheet* inUse : resolver.SheetsInUse())
                indexes.PushBack(&inUse->index.dependencies);
            tracker.StylePassDone(document.Get(), indexes);
        }

        Element* Get(const char* id) { return document->GetElementById(id); }

        const StyledNode& Record(const Node* node) const
        {
            if (const StyledNode* record = style_test::RecordOf(root.Get(), node))
                return *record;
            ADD_FAILURE() << "no record";
            return *root;
        }
        const StyledNode& Record(const char* id) { return Record(Get(id)); }
        const StyledNode& TextOf(const char* id) { return Record(Get(id)->FirstChild()); }
        // The ::before record of an element, or null.
        const StyledNode* Before(const char* id)
        {
            for (const core::Ptr<StyledNode>& child : Record(id).children)
                if (child->kind == 1 && child->position == 0)
                    return child.Get();
            return nullptr;
        }

        // The ::marker record of a list item, or null.
        const StyledNode* Marker(const char* id)
        {
            for (const core::Ptr<StyledNode>& child : Record(id).children)
                if (child->kind == 4)
                    return child.Get();
            return nullptr;
        }

        // The whole tree against a full restyle by a fresh resolver; empty when equal.
        std::string AgainstFull()
        {
            StyleResolver fresh;
            fresh.AddSheet(nullptr, &sheet, "", nullptr);
            fresh.SetRegistry(resolver.Registry());
            const core::Ptr<StyledNode> full = fresh.RestyleDocument(document.Get());
            return style_test::CompareTrees(root.Get(), full.Get());
        }

        core::Ptr<Document> document;
        browser::css::StyleSheet sheet;
        StyleResolver resolver;
        browser::style::RestyleTracker tracker;
        core::Ptr<StyledNode> root;
    };

    std::string GeneratedText(const StyledNode& pseudo)
    {
        const core::StringView text = pseudo.children[0]->Rare().generatedText.View();
        return std::string(text.Begin(), text.End());
    }

    const char* const kSiblingsPage =
        "<!DOCTYPE html><body><div id=list><p id=a class=k>one</p><p id=b class=k>two</p><p id=c class=k>three</p>"
        "</div><div id=other><p id=d class=k>four</p></div></body>";
    const char* const kSiblingsSheet =
        ".k { color: rgb(1, 2, 3); margin-left: 4px } .k::before { content: 'x'; color: rgb(9, 9, 9) }"
        ".on { color: rgb(200, 0, 0) } .on::before { content: 'y' } p:hover { color: rgb(0, 200, 0) }"
        "#list.warm p { font-size: 30px }";
}

TEST(SharedStyleTests, EqualStylesShareOneRecordAndTextSharesItsParentsProjection)
{
    SharingPage page(kSiblingsPage, kSiblingsSheet);
    const StyledNode& a = page.Record("a");
    // Siblings and cousins with the same rules and inherited values hold one record.
    EXPECT_TRUE(a.style.SameRecord(page.Record("b").style));
    EXPECT_TRUE(a.style.SameRecord(page.Record("c").style));
    EXPECT_TRUE(a.style.SameRecord(page.Record("d").style));
    EXPECT_TRUE(page.Record("list").style.SameRecord(page.Record("other").style));
    // Text holds the inherited projection of its parent's style: one record for all four.
    ComputedStyle projection;
    browser::style::InheritedStyle(projection, a.style.Get());
    EXPECT_TRUE(*page.TextOf("a").style == projection);
    EXPECT_EQ(page.TextOf("a").style->display, 2);  // not the parent's block
    EXPECT_TRUE(page.TextOf("a").style.SameRecord(page.TextOf("d").style));
    // The ::before records share too.
    ASSERT_NE(page.Before("a"), nullptr);
    ASSERT_NE(page.Before("d"), nullptr);
    EXPECT_TRUE(page.Before("a")->style.SameRecord(page.Before("d")->style));
    EXPECT_EQ(page.AgainstFull(), "");
}

// One sharer changes; the others keep their values, and the tree equals a full restyle.
TEST(SharedStyleTests, AChangeOfOneSharerNeverReachesTheOthers)
{
    struct Case
    {
        const char* what;
        std::function<void(SharingPage&)> change;
        // The changed element's colour, font size and ::before text after the pass.
        Rgba colour;
        float fontSize;
        const char* beforeText;
    };
    const Case cases[] = {
        {"class", [](SharingPage& p) { p.Get("b")->SetAttribute("class", "k on"); }, Rgba{200, 0, 0, 255}, 16, "y"},
        {"inline style", [](SharingPage& p) { p.Get("b")->SetAttribute("style", "color: rgb(5, 5, 5)"); },
         Rgba{5, 5, 5, 255}, 16, "x"},
        {"hover", [](SharingPage& p) { p.document->SetHoveredElement(p.Get("b")); }, Rgba{0, 200, 0, 255}, 16, "x"},
        {"inline font size", [](SharingPage& p) { p.Get("b")->SetAttribute("style", "font-size: 8px"); },
         Rgba{1, 2, 3, 255}, 8, "x"},
    };
    for (const Case& c : cases)
    {
        SharingPage page(kSiblingsPage, kSiblingsSheet);
        c.change(page);
        page.Pass();
        const StyledNode& b = page.Record("b");
        EXPECT_EQ(b.style->color.r, c.colour.r) << c.what;
        EXPECT_EQ(b.style->color.g, c.colour.g) << c.what;
        EXPECT_EQ(b.style->color.b, c.colour.b) << c.what;
        EXPECT_EQ(b.style->fontSize, c.fontSize) << c.what;
        // Its text follows it; the other texts keep the old projection.
        EXPECT_EQ(page.TextOf("b").style->color.r, c.colour.r) << c.what;
        EXPECT_EQ(page.TextOf("b").style->fontSize, c.fontSize) << c.what;
        ASSERT_NE(page.Before("b"), nullptr) << c.what;
        ASSERT_FALSE(page.Before("b")->children.IsEmpty()) << c.what;
        EXPECT_EQ(GeneratedText(*page.Before("b")), c.beforeText) << c.what;
        for (const char* id : {"a", "c", "d"})
        {
            EXPECT_EQ(page.Record(id).style->color.r, 1) << c.what << " " << id;
            EXPECT_EQ(page.Record(id).style->fontSize, 16) << c.what << " " << id;
            EXPECT_EQ(page.TextOf(id).style->color.r, 1) << c.what << " " << id;
            EXPECT_EQ(page.Before(id)->style->color.r, 9) << c.what << " " << id;
            EXPECT_EQ(GeneratedText(*page.Before(id)), "x") << c.what << " " << id;
        }
        EXPECT_TRUE(page.Record("a").style.SameRecord(page.Record("d").style)) << c.what;
        EXPECT_EQ(page.AgainstFull(), "") << c.what;

        // And back: the changed element's style equals its siblings' again.
        if (std::string(c.what) == "hover")
            page.document->SetHoveredElement(nullptr);
        else if (std::string(c.what) == "class")
            page.Get("b")->SetAttribute("class", "k");
        else
            page.Get("b")->RemoveAttribute("style");
        page.Pass();
        EXPECT_TRUE(*page.Record("b").style == *page.Record("a").style) << c.what;
        EXPECT_EQ(page.AgainstFull(), "") << c.what;
    }
}

// A parent's change reaches its own children, never the children of another parent whose
// records they shared.
TEST(SharedStyleTests, AChangedParentIsInheritedOnlyByItsOwnChildren)
{
    SharingPage page(kSiblingsPage, kSiblingsSheet);
    ASSERT_TRUE(page.Record("a").style.SameRecord(page.Record("d").style));
    page.Get("list")->SetAttribute("class", "warm");
    page.Pass();
    for (const char* id : {"a", "b", "c"})
    {
        EXPECT_EQ(page.Record(id).style->fontSize, 30) << id;
        EXPECT_EQ(page.TextOf(id).style->fontSize, 30) << id;
    }
    EXPECT_TRUE(page.Record("a").style.SameRecord(page.Record("c").style));
    EXPECT_EQ(page.Record("d").style->fontSize, 16);
    EXPECT_EQ(page.TextOf("d").style->fontSize, 16);
    EXPECT_EQ(page.AgainstFull(), "");
    // The answer on demand (what getComputedStyle reads) agrees with the tree for both.
    EXPECT_EQ(page.resolver.ComputeStyle(page.document.Get(), page.Get("a"), nullptr).fontSize, 30);
    EXPECT_EQ(page.resolver.ComputeStyle(page.document.Get(), page.Get("d"), nullptr).fontSize, 16);
}

TEST(SharedStyleTests, MutableCopiesASharedRecordAndKeepsAnUnsharedOne)
{
    ComputedStyleRef first;
    ComputedStyleRef second;
    // New holders share the initial-value record.
    EXPECT_TRUE(first.SameRecord(second));
    EXPECT_TRUE(*first == ComputedStyle());
    first.Mutable().fontSize = 40;
    EXPECT_EQ(first->fontSize, 40);
    EXPECT_EQ(second->fontSize, 16);
    EXPECT_EQ(ComputedStyleRef()->fontSize, 16);

    ComputedStyleRef copy = first;
    EXPECT_TRUE(copy.SameRecord(first));
    copy.Mutable().color = Rgba{1, 1, 1, 255};
    EXPECT_FALSE(copy.SameRecord(first));
    EXPECT_EQ(first->color.r, 0);
    EXPECT_EQ(copy->fontSize, 40);

    // Alone, a record is written in place.
    const ComputedStyle* before = copy.Get();
    copy.Mutable().fontWeight = 700;
    EXPECT_EQ(copy.Get(), before);

    // Assigning a value to a shared holder gives it a record of its own.
    ComputedStyleRef third = first;
    ComputedStyle value;
    value.fontSize = 12;
    third = std::move(value);
    EXPECT_EQ(third->fontSize, 12);
    EXPECT_EQ(first->fontSize, 40);
}

TEST(SharedStyleTests, EqualStylesHashAlike)
{
    ComputedStyle a;
    ComputedStyle b;
    a.letterSpacing = 0.0f;
    b.letterSpacing = -0.0f;  // equal values, different bits
    a.fontFamily = core::String("serif");
    b.fontFamily = core::String("serif");
    ASSERT_TRUE(a == b);
    EXPECT_EQ(browser::style::HashScalarMembers(a), browser::style::HashScalarMembers(b));
    b.fontFamily = core::String("sans-serif");
    EXPECT_NE(browser::style::HashScalarMembers(a), browser::style::HashScalarMembers(b));

    // Lengths: signed zeros, calc() holders made apart with equal trees, the length an absent
    // optional value leaves behind, and colour text.
    ComputedStyle c;
    ComputedStyle d;
    c.paddingTop.value = 0.0f;
    d.paddingTop.value = -0.0f;
    const auto expression = [] {
        return browser::style::LengthPercentage::Expression(
            browser::style::SharedValue::Make(browser::css::CalcExpression()));
    };
    c.width.value = expression();
    d.width.value = expression();
    c.maxWidth.value.value = 5;
    d.maxWidth.value.value = 7;
    c.textDecorationColor.text = core::String("red");
    d.textDecorationColor.text = core::String("red");
    ASSERT_TRUE(c == d);
    EXPECT_EQ(browser::style::HashScalarMembers(c), browser::style::HashScalarMembers(d));
}

// More styles than one hash's few records, alike but for one length or colour: each met again
// gets the record made for it, rather than a record of its own beside it.
TEST(SharedStyleTests, StylesDifferingOnlyInALengthOrColourEachShareTheirOwnRecord)
{
    struct Case
    {
        const char* what;
        std::function<void(ComputedStyle&, int)> set;
    };
    const Case kCases[] = {
        {"a length", [](ComputedStyle& style, int i) { style.paddingTop.value = static_cast<float>(i); }},
        {"a tagged length", [](ComputedStyle& style, int i) { style.width.value.value = static_cast<float>(i); }},
        {"an optional length",
         [](ComputedStyle& style, int i) {
             style.maxWidth.present = 1;
             style.maxWidth.value.value = static_cast<float>(i);
         }},
        {"a colour", [](ComputedStyle& style, int i) { style.textDecorationColor.rgba.g = static_cast<uint8_t>(i); }},
    };
    constexpr int kStyles = 12;
    for (const Case& c : kCases)
    {
        StyleResolver resolver;
        std::vector<ComputedStyleRef> first;
        for (int i = 0; i < kStyles; ++i)
        {
            ComputedStyle style;
            c.set(style, i);
            first.push_back(resolver.ShareStyle(std::move(style)));
        }
        for (int i = 0; i < kStyles; ++i)
        {
            ComputedStyle style;
            c.set(style, i);
            const ComputedStyleRef again = resolver.ShareStyle(std::move(style));
            EXPECT_TRUE(again.SameRecord(first[i])) << c.what << " " << i;
        }
    }
}

// Styles that differ only where the hash cannot see (each element its own custom-property
// chain) must not make sharing compare every new style with all earlier ones.
TEST(SharedStyleTests, ManyStylesEqualInEveryHashedMemberStayLinear)
{
    std::string html = "<!DOCTYPE html><body>";
    for (int i = 0; i < 20000; ++i)
        html += "<i style='--v: " + std::to_string(i) + "'>t</i>";
    SharingPage page(html.c_str(), "i { color: var(--v) }");
    const Node* body = page.document->Body();
    const StyledNode& bodyRecord = page.Record(body);
    ASSERT_EQ(bodyRecord.children.Count(), 20000u);
    EXPECT_FALSE(bodyRecord.children[0]->style.SameRecord(bodyRecord.children[1]->style));
    EXPECT_FALSE(*bodyRecord.children[0]->style == *bodyRecord.children[19999]->style);
}

// Siblings whose matched rules are the same get the style made for the first of them, unless
// something of the element itself feeds the style: its language, its style attribute, its
// presentational hints, its name (display: contents is none on an input), or its place among
// the list counters. Each case holds a plain sibling and one that must differ.
TEST(SharedStyleTests, PseudoElementsOfElementsOfOneStyleShareTheirsButNotWhatEachGenerates)
{
    // Elements of one style record with the same ::before declarations get one ::before style
    // made once; what the box shows (attributes, counters) is still each element's own, and a
    // ::before that reads the viewport, or that another element's rules change, is its own.
    SharingPage page(
        "<!DOCTYPE html><body><ol id=list>"
        "<li id=a class=k data-v=A>x</li><li id=b class=k data-v=B>y</li><li id=c class=k data-v=C>z</li>"
        "<li id=d class='k other' data-v=D>w</li></ol>"
        "<div id=e class=v></div><div id=f class=v></div></body>",
        ".k { color: rgb(1, 2, 3); --w: 7px; font-size: 10px }"
        ".k::before { content: attr(data-v) counter(list-item); width: var(--w); margin-left: 2em }"
        ".other::before { margin-left: 3px }"
        ".v::before { content: 'v'; width: 10vw }");
    const char* const same[] = {"a", "b", "c"};
    const char* const texts[] = {"A1", "B2", "C3"};
    for (int i = 0; i < 3; ++i)
    {
        const StyledNode* before = page.Before(same[i]);
        ASSERT_NE(before, nullptr) << same[i];
        EXPECT_TRUE(page.Record(same[i]).style.SameRecord(page.Record("a").style)) << same[i];
        EXPECT_TRUE(before->style.SameRecord(page.Before("a")->style)) << same[i];
        ASSERT_FALSE(before->children.IsEmpty()) << same[i];
        EXPECT_EQ(GeneratedText(*before), texts[i]);
        EXPECT_EQ(before->style->width.value.value, 7) << same[i];
        EXPECT_EQ(before->style->marginLeft.value.value, 20) << same[i];
    }
    ASSERT_NE(page.Before("d"), nullptr);
    EXPECT_EQ(page.Before("d")->style->marginLeft.value.value, 3);
    EXPECT_EQ(GeneratedText(*page.Before("d")), "D4");
    ASSERT_NE(page.Before("e"), nullptr);
    ASSERT_NE(page.Before("f"), nullptr);
    EXPECT_EQ(page.Before("e")->style->width.value.value, 80);
    EXPECT_EQ(page.Before("f")->style->width.value.value, 80);
    EXPECT_NE(page.Get("f")->selectorFlags & browser::style::kUsesViewportSize, 0);
    EXPECT_EQ(page.AgainstFull(), "");
}

// List items of one style with the same ::marker rules share the marker's cascade; an item of
// that style whose own ::marker rule differs, or whose marker reads the viewport, gets its own,
// and each marker still shows its own item's number.
TEST(SharedStyleTests, MarkersOfItemsOfOneStyleShareTheirCascadeButNotTheirNumbers)
{
    SharingPage page(
        "<!DOCTYPE html><body><ol>"
        "<li id=a class=k>x</li><li id=b class=k>y</li><li id=c class='k m2'>z</li><li id=d class='k vw'>w</li>"
        "<li id=e class='k vw'>v</li><li id=f class=k>u</li><li id=g class='k vw'>t</li></ol></body>",
        ".k { color: rgb(9, 9, 9) } .k::marker { color: rgb(1, 2, 3); font-size: 20px }"
        ".m2::marker { color: rgb(4, 5, 6) } .vw::marker { font-size: 10vw }");
    struct Case
    {
        const char* id;
        Rgba colour;
        float fontSize;
        const char* text;
    };
    const Case cases[] = {
        {"a", Rgba{1, 2, 3, 255}, 20, "1. "}, {"b", Rgba{1, 2, 3, 255}, 20, "2. "}, {"c", Rgba{4, 5, 6, 255}, 20, "3. "},
        {"d", Rgba{1, 2, 3, 255}, 80, "4. "}, {"e", Rgba{1, 2, 3, 255}, 80, "5. "}, {"f", Rgba{1, 2, 3, 255}, 20, "6. "},
        {"g", Rgba{1, 2, 3, 255}, 80, "7. "},
    };
    for (const Case& item : cases)
    {
        EXPECT_TRUE(page.Record(item.id).style.SameRecord(page.Record("a").style)) << item.id;
        const StyledNode* box = page.Marker(item.id);
        ASSERT_NE(box, nullptr) << item.id;
        EXPECT_EQ(box->style->color, item.colour) << item.id;
        EXPECT_EQ(box->style->fontSize, item.fontSize) << item.id;
        ASSERT_FALSE(box->children.IsEmpty()) << item.id;
        EXPECT_EQ(GeneratedText(*box), item.text) << item.id;
        // A marker that read the viewport marks its item, the later ones too.
        EXPECT_EQ((page.Get(item.id)->selectorFlags & browser::style::kUsesViewportSize) != 0, item.fontSize == 80)
            << item.id;
    }
    EXPECT_EQ(page.AgainstFull(), "");
}

// A marker's style is its shared cascade with its own item's marker box settings laid over it:
// items whose ::marker rules give one cascaded record (the rules override what the items differ
// in) still get each their own item's box, and a shared ::before that is a list item still gets
// the implicit increment unless it names one itself.
TEST(SharedStyleTests, MarkersSharingTheirCascadeStillTakeTheirOwnItemsBox)
{
    SharingPage page(
        "<!DOCTYPE html><body><ul id=list>"
        "<li id=a>a</li><li id=b class=d>b</li><li id=c>c</li><li id=e class=d>e</li>"
        "<li id=f>f</li><li id=g class=d>g</li><li id=h>h</li><li id=i class=d>i</li></ul><div id=ps>"
        "<p id=p1 class=x>1</p><p id=p2 class=x>2</p><p id=p3 class=x>3</p><p id=p4 class=x>4</p>"
        "<p id=q1 class=y>1</p><p id=q2 class=y>2</p><p id=q3 class=y>3</p><p id=q4 class=y>4</p></div></body>",
        "li { letter-spacing: 1px } .d { list-style: inside decimal }"
        "li::marker { letter-spacing: 3px; list-style: outside disc }"
        ".x::before { content: 'x'; display: list-item }"
        ".y::before { content: 'y'; display: list-item; counter-increment: list-item 5 }"
        ".w li, .w p { color: rgb(1, 1, 1) }");
    // An outside disc is an inline block with no letter spacing; an inside number is inline and
    // keeps the spacing its ::marker rule gives.
    struct MarkerCase
    {
        const char* id;
        uint8_t display;
        float letterSpacing;
    };
    const MarkerCase markers[] = {{"a", 4, 0}, {"b", 2, 3}, {"c", 4, 0}, {"e", 2, 3},
                                  {"f", 4, 0}, {"g", 2, 3}, {"h", 4, 0}, {"i", 2, 3}};
    for (const MarkerCase& item : markers)
    {
        const StyledNode* box = page.Marker(item.id);
        ASSERT_NE(box, nullptr) << item.id;
        EXPECT_EQ(box->style->display, item.display) << item.id;
        EXPECT_EQ(box->style->letterSpacing, item.letterSpacing) << item.id;
    }
    struct BeforeCase
    {
        const char* id;
        int32_t increment;
    };
    const BeforeCase befores[] = {{"p1", 1}, {"p2", 1}, {"p3", 1}, {"p4", 1},
                                  {"q1", 5}, {"q2", 5}, {"q3", 5}, {"q4", 5}};
    for (const BeforeCase& item : befores)
    {
        const StyledNode* before = page.Before(item.id);
        ASSERT_NE(before, nullptr) << item.id;
        const core::Array<browser::style::CounterEntry>& entries = before->style->counterIncrement;
        ASSERT_EQ(entries.Count(), 1u) << item.id;
        EXPECT_EQ(entries[0].name.View(), core::StringView("list-item")) << item.id;
        EXPECT_EQ(entries[0].value, item.increment) << item.id;
    }
    // The same through an update, which makes every item's and paragraph's style again without
    // sharing what made it, against a full restyle, which shares.
    page.Get("list")->SetAttribute("class", "w");
    page.Get("ps")->SetAttribute("class", "w");
    page.Pass();
    EXPECT_EQ(page.Record("i").style->color, (Rgba{1, 1, 1, 255}));
    EXPECT_EQ(page.AgainstFull(), "");
}

TEST(SharedStyleTests, StylesByMatchedRulesNeverTakeWhatTheElementAddsItself)
{
    SharingPage page(
        "<!DOCTYPE html><body><div id=row>"
        "<p id=plain class=k>a</p><p id=plain2 class=k>a</p><p id=lang class=k lang=fr>b</p>"
        "<p id=inline class=k style='color: rgb(5, 5, 5)'>c</p><p id=hint class=k align=center>d</p>"
        "<span id=span class='k c'></span><input id=input class='k c'></div>"
        "<ol><div id=up><li id=u1 class=k>x</li><li id=u2 class=k>y</li></div></ol>"
        "<ol reversed><div id=down><li id=d1 class=k>x</li><li id=d2 class=k>y</li></div></ol></body>",
        ".k { color: rgb(1, 2, 3) } .c { display: contents } ol { margin: 0 }");
    const StyledNode& plain = page.Record("plain");
    EXPECT_TRUE(plain.style.SameRecord(page.Record("plain2").style));
    EXPECT_EQ(plain.style->lang.View(), core::StringView(""));
    EXPECT_EQ(page.Record("lang").style->lang.View(), core::StringView("fr"));
    EXPECT_EQ(page.Record("inline").style->color, (Rgba{5, 5, 5, 255}));
    EXPECT_EQ(plain.style->color, (Rgba{1, 2, 3, 255}));
    EXPECT_EQ(page.Record("hint").style->textAlign, 3);  // center
    EXPECT_EQ(plain.style->textAlign, 0);
    EXPECT_EQ(page.Record("span").style->display, 3);
    EXPECT_EQ(page.Record("input").style->display, 0);
    // The items' parents share one style; the items count up in one list and down in the other.
    ASSERT_TRUE(page.Record("up").style.SameRecord(page.Record("down").style));
    const auto increment = [&](const char* id) {
        const core::Array<browser::style::CounterEntry>& entries = page.Record(id).style->counterIncrement;
        return entries.Count() == 1 ? entries[0].value : 0;
    };
    EXPECT_EQ(increment("u1"), 1);
    EXPECT_EQ(increment("u2"), 1);
    EXPECT_EQ(increment("d1"), -1);
    EXPECT_EQ(increment("d2"), -1);
    EXPECT_EQ(page.AgainstFull(), "");
}

// Siblings whose matched lists hold the same declarations from the same rules but by selectors
// of other specificities (a later one of two): the list's hash need not tell them apart, the
// comparison of every entry to the last must. s1 and s3 match the rule through "span" alone,
// after s2's style, matched through "span + span", is remembered.
TEST(SharedStyleTests, RememberedStylesComeBackOnlyForEqualListsToTheLastEntry)
{
    SharingPage page("<!DOCTYPE html><body><div><span id=s1>1</span><span id=s2>2</span><span id=s4>4</span>"
                     "<i>x</i><span id=s3>3</span></div>",
                     "div span { color: green } span + span, span { color: red }");
    const Rgba green{0, 128, 0, 255};
    const Rgba red{255, 0, 0, 255};
    const struct
    {
        const char* id;
        Rgba colour;
    } kExpected[] = {{"s1", green}, {"s2", red}, {"s4", red}, {"s3", green}};
    for (const auto& expected : kExpected)
        EXPECT_TRUE(page.Record(page.Get(expected.id)).style->color == expected.colour) << expected.id;
}

TEST(SharedStyleTests, ManyRememberedStylesEachComeBackForTheirOwnRulesAlone)
{
    // A thousand sets of declarations, each matched by three siblings: the run remembers a
    // thousand styles, its table of 256 slots at the start doubling three times on the way, and
    // every element still gets the style of its own rule, the third of each set the record the
    // second made. The sets give sixteen styles between them, so that the styles share records
    // and the run's budget for remembered styles lasts.
    std::string html = "<!DOCTYPE html><body>";
    std::string css;
    constexpr int kSets = 1000;
    constexpr int kStyles = 16;
    for (int i = 0; i < kSets; ++i)
    {
        const std::string n = std::to_string(i);
        css += ".k" + n + " { color: rgb(" + std::to_string(i % kStyles) + ", 0, 0) }\n";
        for (int copy = 0; copy < 3; ++copy)
            html += "<p id=p" + n + "_" + std::to_string(copy) + " class=k" + n + "></p>";
    }
    html += "</body>";
    SharingPage page(html.c_str(), css.c_str());
    for (int i = 0; i < kSets; ++i)
    {
        const std::string n = std::to_string(i);
        for (int copy = 0; copy < 3; ++copy)
            ASSERT_EQ(page.Record(("p" + n + "_" + std::to_string(copy)).c_str()).style->color.r, i % kStyles)
                << "set " << i << ", copy " << copy;
        EXPECT_TRUE(page.Record(("p" + n + "_1").c_str()).style.SameRecord(page.Record(("p" + n + "_2").c_str()).style))
            << "set " << i;
    }
    EXPECT_EQ(page.AgainstFull(), "");
}

// Fifteen hundred parent styles, each held by two paragraphs of one text: a run meets more
// parents than the run's slots for recent text styles hold at their largest, so the slots are
// emptied as they grow on the way and two parents take one slot, and the second text of each
// parent comes when the others have passed through its slot. Every text holds the inherited
// style of its own parent, the second the record the first was given; a second run, with the
// first's records gone and their addresses free for the new ones, finds none of the first's.
TEST(SharedStyleTests, ManyParentsEachGiveTheirTextsTheirOwnInheritedStyle)
{
    std::string html = "<!DOCTYPE html><body id=body>";
    std::string css;
    constexpr int kParents = 1500;
    for (int i = 0; i < kParents; ++i)
    {
        const std::string n = std::to_string(i);
        css += ".k" + n + " { color: rgb(" + std::to_string(i % 256) + ", " + std::to_string(i / 256) + ", 0) }\n";
        css += ".warm .k" + n + " { color: rgb(0, " + std::to_string(i / 256) + ", " + std::to_string(i % 256) + ") }\n";
        html += "<p id=a" + n + " class=k" + n + ">one</p>";
    }
    for (int i = 0; i < kParents; ++i)
    {
        const std::string n = std::to_string(i);
        html += "<p id=b" + n + " class=k" + n + ">two</p>";
    }
    html += "</body>";
    SharingPage page(html.c_str(), css.c_str());
    const auto check = [&page](const char* run)
    {
        for (int i = 0; i < kParents; ++i)
        {
            const std::string n = std::to_string(i);
            const StyledNode& first = page.Record(("a" + n).c_str());
            const StyledNode& second = page.Record(("b" + n).c_str());
            ASSERT_TRUE(first.style.SameRecord(second.style)) << run << ", parent " << i;
            ComputedStyle projection;
            browser::style::InheritedStyle(projection, first.style.Get());
            const StyledNode& firstText = page.TextOf(("a" + n).c_str());
            const StyledNode& secondText = page.TextOf(("b" + n).c_str());
            ASSERT_TRUE(*firstText.style == projection) << run << ", parent " << i;
            ASSERT_TRUE(firstText.style.SameRecord(secondText.style)) << run << ", parent " << i;
        }
    };
    check("first run");
    page.Get("body")->SetAttribute("class", "warm");
    page.root = nullptr;
    page.Pass();
    ASSERT_EQ(page.Record("a1").style->color.b, 1);
    check("second run");
    EXPECT_EQ(page.AgainstFull(), "");
}
}

namespace shared_style_tests
{
namespace
{
    std::string CustomValue(const StyledNode& record, const char* name)
    {
        const browser::css::TokenVector* value = record.style->customProperties.Lookup(name);
        if (value == nullptr)
            return "(none)";
        std::string text;
        for (const browser::css::Token& token : *value)
            text += std::string(token.Representation().Begin(), token.Representation().End()) +
                    std::string(token.value.View().Begin(), token.value.View().End());
        return text;
    }
}

// Custom properties that show the same values share one chain however their ancestors layered
// them, so the elements below hold one computed style; chains that show anything differently
// never do. Each case: two elements, whether they share, and a name with the first one's value.
TEST(SharedStyleTests, CustomPropertiesThatShowTheSameValuesShareOneStyle)
{
    struct Case
    {
        const char* what;
        const char* html;
        const char* css;
        bool share;
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"the same two names declared by parent and child in either order",
         "<section class=a><div class=b><p id=x>t</p></div></section><section class=b><div class=a><p id=y>t</p></div></section>",
         ".a { --a: 1px } .b { --b: 2px }", true, "--b", "2px"},
        {"a child declaring again what its parent shows",
         "<div class=a><p id=x class=a>t</p></div><div class=a><p id=y>t</p></div>", ".a { --a: 1px }", true, "--a",
         "1px"},
        {"an override showing what another branch declared once",
         "<div class=a><p id=x class=c>t</p></div><div><p id=y class=c>t</p></div>", ".a { --a: 1px } .c { --a: 3px }",
         true, "--a", "3px"},
        {"the override's value differs",
         "<div class=a><p id=x>t</p></div><div><p id=y class=c>t</p></div>", ".a { --a: 1px } .c { --a: 3px }", false,
         "--a", "1px"},
        {"one more name behind",
         "<div class=a><p id=x class=c>t</p></div><div><p id=y class=c>t</p></div>", ".a { --b: 1px } .c { --a: 3px }",
         false, "--b", "1px"},
        // Both chains hold --b; only one also holds --a made invalid. Kept apart, though sharing
        // would read the same: an invalid name reads as one never set.
        {"a name made invalid against a name never set",
         "<div class=a><p id=x class='c d'>t</p></div><div><p id=y class=d>t</p></div>",
         ".a { --a: 1px } .c { --a: var(--missing) } .d { --b: 2px }", false, "--a", "(none)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SharingPage page((std::string("<!DOCTYPE html><body>") + c.html + "</body>").c_str(), c.css);
        const StyledNode& x = page.Record("x");
        const StyledNode& y = page.Record("y");
        EXPECT_EQ(x.style.SameRecord(y.style), c.share);
        // Texts hold no custom properties: theirs share whatever the chains show.
        EXPECT_TRUE(page.TextOf("x").style.SameRecord(page.TextOf("y").style));
        EXPECT_EQ(CustomValue(x, c.name), c.value);
        EXPECT_EQ(page.AgainstFull(), "");
    }
}

// Siblings that differ only in one custom property (inherited, or registered as not inheriting):
// their texts share one record, each element keeps its own value and the values its var() uses
// give, and a change of the property alone restyles the element and what reads it below.
TEST(SharedStyleTests, TextsShareTheirStyleAcrossCustomPropertiesAndChangesStillReachReaders)
{
    struct Case
    {
        const char* what;
        const char* css;
        const char* name;
    };
    const Case cases[] = {
        {"an inherited custom property", ".one { --w: 1px } .two { --w: 2px } .three { --w: 3px } b { margin-left: var(--w) }",
         "--w"},
        {"a registered property that does not inherit",
         "@property --r { syntax: '<length>'; inherits: false; initial-value: 0px } .one { --r: 1px } .two { --r: 2px }"
         " .three { --r: 3px } p { margin-left: var(--r) } b { margin-top: var(--r) }",
         "--r"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SharingPage page("<!DOCTYPE html><body><p id=x class=one>t<b id=bx>u</b></p><p id=y class=two>t<b id=by>u</b></p></body>",
                         c.css);
        const bool inherits = c.name[2] == 'w';
        if (!inherits)
        {
            // The registration, as the page makes it from the sheet's rule, and a full restyle with it.
            browser::css::PropertyRegistryRef registry(new browser::css::PropertyRegistry);
            browser::css::PropertyRegistration registration;
            ASSERT_TRUE(browser::css::MakePropertyRegistration(*page.sheet.rules[0], registration));
            registry->registrations.PushBack(std::move(registration));
            registry->RebuildIndex();
            page.resolver.SetRegistry(registry);
            page.root.Reset();
            page.Pass();
        }
        EXPECT_FALSE(page.Record("x").style.SameRecord(page.Record("y").style));
        EXPECT_TRUE(page.TextOf("x").style.SameRecord(page.TextOf("y").style));
        EXPECT_TRUE(page.TextOf("bx").style.SameRecord(page.TextOf("by").style));
        EXPECT_EQ(CustomValue(page.Record("x"), c.name), "1px");
        EXPECT_EQ(CustomValue(page.Record("y"), c.name), "2px");
        EXPECT_EQ(page.TextOf("x").style->customProperties.Lookup(c.name), nullptr);
        const float below = inherits ? page.Record("bx").style->marginLeft.value.value
                                     : page.Record("bx").style->marginTop.value.value;
        EXPECT_EQ(below, inherits ? 1.0f : 0.0f);

        const uint32_t before = page.Record("x").ownGeneration;
        page.Get("x")->SetAttribute("class", "three");
        page.Pass();
        EXPECT_NE(page.Record("x").ownGeneration, before);
        EXPECT_EQ(CustomValue(page.Record("x"), c.name), "3px");
        const float after = inherits ? page.Record("bx").style->marginLeft.value.value
                                     : page.Record("bx").style->marginTop.value.value;
        EXPECT_EQ(after, inherits ? 3.0f : 0.0f);
        if (!inherits)
        {
            EXPECT_EQ(page.Record("x").style->marginLeft.value.value, 3.0f);
        }
        EXPECT_TRUE(page.TextOf("x").style.SameRecord(page.TextOf("y").style));
        EXPECT_EQ(page.AgainstFull(), "");
    }
}

// An element whose chain was taken from another branch (layered the other way round) and is
// restyled with nothing changed keeps its record, as boxes kept from the last layout need.
TEST(SharedStyleTests, ARestyleThatChangesNothingKeepsAChainTakenFromAnotherBranch)
{
    SharingPage page("<!DOCTYPE html><body><div class=b><p id=x class=a>t</p></div><div class=a><p id=y class=b>t</p></div>"
                     "</body>",
                     ".a { --a: 1px } .b { --b: 2px }");
    ASSERT_TRUE(page.Record("x").style.SameRecord(page.Record("y").style));
    const ComputedStyle* before = page.Record("y").style.Get();
    page.Get("y")->SetAttribute("class", "b z");
    page.Pass();
    EXPECT_EQ(page.Record("y").style.Get(), before);
    EXPECT_EQ(CustomValue(page.Record("y"), "--a"), "1px");
    EXPECT_EQ(page.AgainstFull(), "");
}

// A chain too long to be compared by what it shows (forty ancestors each adding a name) keeps
// every value, and a change below a shared chain reaches only the element that changed.
TEST(SharedStyleTests, LongCustomPropertyChainsAndChangesBelowSharedChainsKeepTheirValues)
{
    std::string html = "<!DOCTYPE html><body>";
    for (int i = 0; i < 40; ++i)
        html += "<div style='--k" + std::to_string(i) + ": " + std::to_string(i) + "px'>";
    html += "<p id=deep>t</p>";
    for (int i = 0; i < 40; ++i)
        html += "</div>";
    html += "<div class=a><p id=x class=a>t</p></div><div class=a><p id=y>t</p></div></body>";
    SharingPage page(html.c_str(), ".a { --a: 1px } .on { --a: 5px }");
    const StyledNode& deep = page.Record("deep");
    EXPECT_EQ(CustomValue(deep, "--k0"), "0px");
    EXPECT_EQ(CustomValue(deep, "--k39"), "39px");
    EXPECT_TRUE(page.Record("x").style.SameRecord(page.Record("y").style));
    page.Get("x")->SetAttribute("class", "a on");
    page.Pass();
    EXPECT_EQ(CustomValue(page.Record("x"), "--a"), "5px");
    EXPECT_EQ(CustomValue(page.Record("y"), "--a"), "1px");
    EXPECT_EQ(page.AgainstFull(), "");
}
}
