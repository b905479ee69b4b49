/*
 * Checks how form elements are sorted into kinds, what text and rows they show, how text is cut to
 * a width, and which elements can take focus or are inert. Most tests parse a piece of markup into
 * a Page of their own, find elements by id and run through a table of cases. The kind found for an
 * element is passed on to the function that gives its display text. No page is shared between
 * tests, but some tests change their page halfway, by picking files or setting attributes, so the
 * checks on the untouched markup have to come first.
 */
#include "FormTestDocument.h"

#include "browser/input/Focusability.h"
#include "browser/forms/ControlKinds.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/forms/ControlValue.h"
#include "browser/layout/FixedTextMeasurer.h"
#include "browser/style/ComputedStyle.h"

namespace control_kinds_tests
{
using browser::dom::Element;
using formtest::Page;
using formtest::S;
namespace forms = browser::forms;
using forms::ControlKind;

TEST(ControlKindsTest, KindsOfElements)
{
    Page page("<input id=hidden type=hidden><input id=odd type=unknown><input id=date type=date><textarea id=ta></textarea>"
              "<input id=img type=image><button id=button></button><select id=s0 size=0></select>"
              "<select id=sneg size=-3></select><select id=sabc size=abc></select><select id=s2 size=2></select>"
              "<select id=multi multiple size=1></select><progress id=p></progress><meter id=m></meter>"
              "<input id=color type=color><input id=file type=file><input id=range type=range><div id=div></div>");
    // An unknown input type counts as a text field, and so does date. A select is a list box if it
    // has multiple, even with size 1, or if its size is above 1; a size that is 0, negative or not
    // a number leaves it a drop-down. A button element has no kind, unlike an input that acts as a
    // button.
    struct Case
    {
        const char* id;
        ControlKind kind;
    } cases[] = {
        {"hidden", ControlKind::None},     {"odd", ControlKind::TextField},   {"date", ControlKind::TextField},
        {"ta", ControlKind::TextArea},     {"img", ControlKind::Button},      {"button", ControlKind::None},
        {"s0", ControlKind::DropDown},     {"sneg", ControlKind::DropDown},   {"sabc", ControlKind::DropDown},
        {"s2", ControlKind::ListBox},      {"multi", ControlKind::ListBox},   {"p", ControlKind::Progress},
        {"m", ControlKind::Meter},         {"color", ControlKind::Color},     {"file", ControlKind::File},
        {"range", ControlKind::Range},     {"div", ControlKind::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(forms::GetControlKind(page[c.id]), c.kind) << c.id;
    // A null element gives None, so a caller may pass on a lookup that found nothing.
    EXPECT_EQ(forms::GetControlKind(nullptr), ControlKind::None);
}

TEST(ControlKindsTest, DisplayedTexts)
{
    Page page("<input id=submit type=submit><input id=reset type=reset><input id=button type=button>"
              "<input id=img type=image alt=''><input id=imgnone type=image><input id=val type=button value='a&#13;&#10;b'>"
              "<input id=breaks placeholder='&#10;&#13;'><input id=ph placeholder='one&#10;two'>"
              "<textarea id=ta placeholder='one&#13;&#10;two'></textarea>"
              "<select id=s><option>first<option label=Lab selected>x</select><input id=file type=file multiple>");
    // An empty alt is kept as empty text, while a missing one gives "Submit". Line breaks are
    // dropped from an input's placeholder, so "one", a break and "two" give "onetwo"; a textarea
    // keeps them, with CR LF turned into one LF. A placeholder of breaks alone leaves nothing and
    // is not reported as one. An option's label wins over its text, so the select shows "Lab" and
    // not "x".
    struct Case
    {
        const char* id;
        const char* text;
        bool placeholder;
    } cases[] = {
        {"submit", "Submit", false}, {"reset", "Reset", false},     {"button", "", false},
        {"img", "", false},          {"imgnone", "Submit", false},  {"val", "a\nb", false},
        {"breaks", "", false},       {"ph", "onetwo", true},        {"ta", "one\ntwo", true},
        {"s", "Lab", false},         {"file", "No file chosen", false},
    };
    for (const Case& c : cases)
    {
        // Starts as the opposite of what is expected, so the check fails if the function leaves
        // the flag unwritten.
        bool placeholder = !c.placeholder;
        Element* element = page[c.id];
        EXPECT_EQ(S(forms::ControlDisplayText(element, forms::GetControlKind(element), &placeholder)), c.text) << c.id;
        EXPECT_EQ(placeholder, c.placeholder) << c.id;
    }
    core::Array<forms::PickedFile> files;
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        files.PushBack(forms::PickedFile{.path = core::String(name), .name = core::String(name)});
    // Comes after the table, which expects the input to have no files yet. From here the text is a
    // count instead of a name, and a null flag pointer is accepted.
    forms::SetSelectedFiles(page["file"], static_cast<core::Array<forms::PickedFile>&&>(files));
    EXPECT_EQ(S(forms::ControlDisplayText(page["file"], ControlKind::File, nullptr)), "3 files");
    EXPECT_EQ(S(forms::FileButtonLabel(page["file"])), "Choose Files");
}

TEST(ControlKindsTest, SelectRowsAndLines)
{
    Page page("<select id=s><option>a<optgroup disabled><option selected>b</optgroup><optgroup label=G></optgroup></select>");
    core::Array<forms::SelectItem> items = forms::SelectItems(page["s"]);
    // The four rows are a, the group without a label, b and G. A group has a row of its own ahead
    // of its options, even if it has no label or no options.
    ASSERT_EQ(items.Count(), 4u);
    EXPECT_EQ(S(items[0].label), "a");
    EXPECT_FALSE(items[0].selected);
    EXPECT_TRUE(items[1].isGroupLabel);
    EXPECT_EQ(S(items[1].label), "");
    EXPECT_TRUE(items[1].disabled);
    EXPECT_TRUE(items[2].inGroup);
    EXPECT_TRUE(items[2].selected);
    // The option has no disabled attribute; it takes this from its group, and stays selected all
    // the same.
    EXPECT_TRUE(items[2].disabled);
    EXPECT_EQ(S(items[3].label), "G");

    // Empty text is still one line, so callers get at least one line here.
    EXPECT_EQ(forms::SplitLines("").Count(), 1u);
    // The text is split at LF alone: the CR stays at the end of "a", and the final LF opens a
    // third, empty line.
    core::Array<core::String> lines = forms::SplitLines("a\r\nb\n");
    ASSERT_EQ(lines.Count(), 3u);
    EXPECT_EQ(S(lines[0]), "a\r");
    EXPECT_EQ(S(lines[2]), "");
}

TEST(FocusabilityTest, FocusableByDefaultAndTabIndex)
{
    Page page("<a id=nohref></a><a id=href href=''></a><input id=hidden type=hidden><input id=hidden0 type=hidden tabindex=0>"
              "<button id=dis disabled></button><button id=dis1 disabled tabindex=1></button>"
              "<button id=disEdit disabled contenteditable></button><summary id=sum></summary>"
              "<div id=ceFalse contenteditable=false></div><div id=ceTrue contenteditable=true></div>"
              "<div id=ceEmpty contenteditable></div><div id=ceCaps contenteditable=FALSE></div>"
              "<div id=cePlain contenteditable=plaintext-only></div><svg><a id=svgA href=x></a></svg>");
    // The two answers part where a tabindex is given: hidden0 and dis1 are not focusable by
    // default but do count as focusable areas. An empty href is enough to make a link focusable.
    struct Case
    {
        const char* id;
        bool byDefault;
        bool area;
    } cases[] = {
        {"nohref", false, false},  {"href", true, true},      {"hidden", false, false}, {"hidden0", false, true},
        {"dis", false, false},     {"dis1", false, true},     {"disEdit", false, false}, {"sum", true, true},
        {"ceFalse", false, false}, {"ceTrue", true, true},    {"ceEmpty", true, true},   {"ceCaps", true, true},
        {"cePlain", true, true},   {"svgA", false, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(page[c.id]->IsFocusableByDefault(), c.byDefault) << c.id;
        EXPECT_EQ(page[c.id]->IsFocusableArea(), c.area) << c.id;
    }

    // Blanks in front, a plus sign and text after the digits are accepted, so "12px" gives 12.
    // Values below -1 come out as -1. 2147483648 is one more than an int32_t holds and counts as
    // no number, so the element's default applies.
    struct TabCase
    {
        const char* text;
        int32_t onDiv;
        int32_t onButton;
    } tabs[] = {
        {" 7 ", 7, 7},      {"+3", 3, 3},    {"-1", -1, -1},  {"-99", -1, -1}, {"-0", 0, 0},
        {"12px", 12, 12},   {"2147483647", 2147483647, 2147483647},
        {"2147483648", -1, 0}, {"-2147483648", -1, -1}, {"abc", -1, 0}, {"-", -1, 0}, {"", -1, 0}, {"\f1", -1, 0},
    };
    // The div is not focusable by default and falls back to -1. The other element is a summary,
    // which is, and falls back to 0.
    Element* div = page["ceFalse"];
    Element* button = page["sum"];
    for (const TabCase& t : tabs)
    {
        // Each round overwrites the attribute. The loop has to follow the focusability table,
        // because a tabindex on these elements would change what that table checks.
        div->SetAttribute("tabindex", t.text);
        button->SetAttribute("tabindex", t.text);
        EXPECT_EQ(div->TabIndex(), t.onDiv) << t.text;
        EXPECT_EQ(button->TabIndex(), t.onButton) << t.text;
    }
}

TEST(FocusabilityTest, InertUpToTheStopNode)
{
    Page page("<div id=outer inert><div id=stop><input id=inside></div></div><div id=free><input id=plain></div>");
    EXPECT_TRUE(browser::dom::IsInert(page["inside"], nullptr));
    // The walk up from the element ends at the stop node, so the inert on outer, above it, is not
    // seen. The stop node itself is still looked at, which is why stopping at outer gives true.
    EXPECT_FALSE(browser::dom::IsInert(page["inside"], page["stop"]));
    EXPECT_TRUE(browser::dom::IsInert(page["inside"], page["outer"]));
    EXPECT_FALSE(browser::dom::IsInert(page["plain"], nullptr));

    // Through a shadow root to its host.
    Element* host = page["free"];
    // Set after the check on plain, which lies inside this element and would be inert from here
    // on.
    host->SetAttribute("inert", "");
    core::Ptr<browser::dom::Node> shadowChild(new Element("input", browser::dom::HTMLNamespace));
    browser::dom::ShadowRoot* root = browser::dom::AttachShadowRoot(host, 0);
    ASSERT_NE(root, nullptr);
    // The root takes ownership of the child and hands back a bare pointer, so the element must not
    // be used once the page is gone.
    Element* inShadow = static_cast<Element*>(root->AppendChild(static_cast<core::Ptr<browser::dom::Node>&&>(shadowChild)));
    EXPECT_TRUE(browser::dom::IsInert(inShadow, nullptr));
}

TEST(ControlKindsTest, FitTextWithSuffix)
{
    // Every code point is 5 px wide at font size 10.
    browser::layout::FixedTextMeasurer measurer;
    browser::style::ComputedStyle style;
    style.fontSize = 10;
    // Three bytes but one code point, so the suffix is 5 px wide. In a width of 19.5 that leaves
    // 14.5, room for two characters; in 20 it leaves 15, room for three.
    const char* ellipsis = "\xE2\x80\xA6";
    struct Case
    {
        const char* text;
        float width;
        const char* expected;
    } cases[] = {
        {"abcdef", 20, "abc\xE2\x80\xA6"}, // abc plus the ellipsis is exactly the width and fits
        {"abcdef", 19.5f, "ab\xE2\x80\xA6"},
        {"abcdef", 4, "\xE2\x80\xA6"},     // not even the first character fits
        {"", 4, "\xE2\x80\xA6"},
        // Cuts fall between whole UTF-8 sequences.
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", 15, "\xC3\xA9\xE2\x82\xAC\xE2\x80\xA6"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", 20, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xE2\x80\xA6"},
    };
    // The suffix is added even when the text would fit without it: the four code points ending in
    // z are exactly 20 px wide, yet z gives way to the ellipsis. It is also kept when it is itself
    // wider than the space, as at width 4.
    for (const Case& c : cases)
        EXPECT_EQ(S(forms::FitTextWithSuffix(measurer, c.text, c.width, ellipsis, style).View()), c.expected)
            << c.text << " in " << c.width;
}
}
