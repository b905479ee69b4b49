// Form controls with a native look, and the theme declarations they lose when
// the page restyles them.

#include "StyleTestSupport.h"

#include "browser/dom/Element.h"
#include "browser/style/NativeAppearance.h"

#include <gtest/gtest.h>

#include <string>

namespace native_appearance_tests
{
using browser::css::Declaration;
using browser::dom::Element;

namespace
{
    // Builds a declaration as a parser would hand it over: a name plus a value already split into
    // tokens.
    Declaration NativeDecl(const char* name, const char* value)
    {
        Declaration d;
        d.name = name;
        d.value = style_test::Value(value);
        return d;
    }

    // The page's declarations, then the theme's, as the resolver collects them.
    core::Array<Declaration> PageThenTheme(std::initializer_list<Declaration> page, uint64_t& themeBegin)
    {
        core::Array<Declaration> list;
        for (const Declaration& d : page)
            list.PushBack(d);
        // Must be taken after the page's entries and before the theme's. With one page declaration
        // it is 1, and an untouched list then has 1 + 9 entries.
        themeBegin = list.Count();
        // A mix on purpose: font, cursor and border-spacing survive a restyle and the other six
        // go. The value "x" is valid for none of them, so the choice can rest on the name alone.
        for (const char* name : {"background-color", "padding-left", "font", "box-shadow", "color", "cursor",
                                 "border-top-width", "border-spacing", "background"})
            list.PushBack(NativeDecl(name, "x"));
        return list;
    }

    // Joins the names from index from to the end. Starting at 0 includes the page's own
    // declarations; starting at themeBegin shows only what is left of the theme.
    std::string NativeNames(const core::Array<Declaration>& list, uint64_t from)
    {
        std::string names;
        for (uint64_t i = from; i < list.Count(); ++i)
            names.append(names.empty() ? "" : " ").append(list[i].name.Data(), list[i].name.Length());
        return names;
    }
}

TEST(NativeAppearance, WhichElementsAreNativeControls)
{
    // An unknown type such as "bogus" counts like a missing one, so the input is still native. The
    // type is matched without regard to case, as the CheckBox row shows, and the element must be
    // in the HTML namespace.
    const struct
    {
        const char* name;
        uint8_t ns;
        const char* type; // nullptr: no type attribute
        bool native;
    } cases[] = {
        {"input", browser::dom::HTMLNamespace, nullptr, true},
        {"input", browser::dom::HTMLNamespace, "email", true},
        {"input", browser::dom::HTMLNamespace, "bogus", true},
        {"input", browser::dom::HTMLNamespace, "CheckBox", false},
        {"input", browser::dom::HTMLNamespace, "radio", false},
        {"input", browser::dom::HTMLNamespace, "range", false},
        {"input", browser::dom::HTMLNamespace, "image", false},
        {"input", browser::dom::HTMLNamespace, "file", false},
        {"input", browser::dom::HTMLNamespace, "hidden", false},
        {"textarea", browser::dom::HTMLNamespace, nullptr, true},
        {"select", browser::dom::HTMLNamespace, nullptr, true},
        {"button", browser::dom::HTMLNamespace, "submit", true},
        {"input", browser::dom::SVGNamespace, nullptr, false},
        {"input", browser::dom::NoNamespace, nullptr, false},
        {"div", browser::dom::HTMLNamespace, nullptr, false},
        {"option", browser::dom::HTMLNamespace, nullptr, false},
    };
    for (const auto& c : cases)
    {
        Element element(c.name, c.ns);
        // Without this test the rows with nullptr could not stand for an element that has no type
        // attribute at all.
        if (c.type)
            element.SetAttribute("type", c.type);
        EXPECT_EQ(browser::style::HasNativeAppearance(element), c.native)
            << c.name << " type=" << (c.type ? c.type : "(none)") << " ns=" << int(c.ns);
    }
    // Names are compared byte for byte: an element made with a capital letter is none of them.
    Element upper("INPUT", "http://www.w3.org/1999/xhtml", {});
    EXPECT_FALSE(browser::style::HasNativeAppearance(upper));
}

TEST(NativeAppearance, PageRulesThatRestyleTheControl)
{
    // Any background or border property restyles the control, except border-collapse and
    // border-spacing. For appearance the value counts as well: only a lone none keyword does it,
    // in any case, and not the quoted string.
    const struct
    {
        const char* name;
        const char* value;
        bool restyles;
    } cases[] = {
        {"background-color", "red", true}, {"background", "red", true},    {"border", "1px solid", true},
        {"border-top-color", "red", true}, {"border-collapse", "collapse", false},
        {"border-spacing", "2px", false},  {"appearance", "none", true},   {"appearance", "NONE", true},
        {"appearance", "none none", false}, {"appearance", "auto", false}, {"appearance", "\"none\"", false},
        {"padding", "4px", false},         {"color", "red", false},        {"box-shadow", "none", false},
        {"font", "12px serif", false},
    };
    for (const auto& c : cases)
    {
        const Declaration d = NativeDecl(c.name, c.value);
        // The function takes a begin pointer and an end pointer. A single object may be treated as
        // an array of one, so &d + 1 is a valid end.
        EXPECT_EQ(browser::style::RestylesNativeControl(&d, &d + 1), c.restyles) << c.name << ": " << c.value;
    }
}

TEST(NativeAppearance, RestyledControlsLoseTheThemesLookInOrder)
{
    Element button("button", browser::dom::HTMLNamespace);
    uint64_t themeBegin = 0;
    core::Array<Declaration> list = PageThenTheme({NativeDecl("background-color", "red")}, themeBegin);
    browser::style::DropRestyledNativeAppearance(button, list, themeBegin);
    // The background-color left here is the page's, at index 0; the theme's own is gone. The
    // survivors keep their relative order, on which the cascade depends.
    EXPECT_EQ(NativeNames(list, 0), "background-color font cursor border-spacing");

    // Not restyled: a page border-collapse alone, or no page declarations at all.
    list = PageThenTheme({NativeDecl("border-collapse", "collapse"), NativeDecl("color", "red")}, themeBegin);
    browser::style::DropRestyledNativeAppearance(button, list, themeBegin);
    EXPECT_EQ(list.Count(), themeBegin + 9);
    // With no page entries themeBegin is 0, and all nine theme entries must stay.
    list = PageThenTheme({}, themeBegin);
    browser::style::DropRestyledNativeAppearance(button, list, themeBegin);
    EXPECT_EQ(list.Count(), 9u);

    // A checkbox keeps its theme whatever the page says.
    Element checkbox("input", browser::dom::HTMLNamespace);
    checkbox.SetAttribute("type", "checkbox");
    // The same declaration makes the text input below lose its look, so only the kind of element
    // makes the difference here.
    list = PageThenTheme({NativeDecl("appearance", "none")}, themeBegin);
    browser::style::DropRestyledNativeAppearance(checkbox, list, themeBegin);
    EXPECT_EQ(list.Count(), themeBegin + 9);

    Element input("input", browser::dom::HTMLNamespace);
    list = PageThenTheme({NativeDecl("appearance", "none")}, themeBegin);
    browser::style::DropRestyledNativeAppearance(input, list, themeBegin);
    // Reading from themeBegin still works after the removal, because only entries from that index
    // on are dropped.
    EXPECT_EQ(NativeNames(list, themeBegin), "font cursor border-spacing");
}
}
