// Element styles from real documents and sheets: language, blockification, display: contents,
// the top layer, the quirks-mode table colour, dependency bits; and the presentational hints of
// HTML and SVG attributes.

#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/ElementStyle.h"
#include "browser/style/PresentationalHints.h"
#include "browser/style/StyleResolver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace element_style_tests
{
using browser::dom::Document;
using browser::dom::Element;
using browser::style::ComputedStyle;
using browser::style::Rgba;
using browser::style::StyleResolver;

namespace
{
    // Returns the smart pointer rather than a raw one because the tests hold plain Element
    // pointers and hand the document to a Styler by raw pointer, so each test keeps the result in
    // a local while it uses them.
    core::Ptr<Document> ParseHtml(const char* text)
    {
        return browser::HtmlTreeBuilder::ParseDocument(text, false);
    }

    // Styles every element on the path from the root to the element, as a restyle would.
    class Styler
    {
    public:
        // Parses the optional author sheet and gets the resolver ready for a run. With the default
        // argument the sheet adds no rules, so what a test sees comes from the built-in sheet, the
        // style attributes and other attributes.
        explicit Styler(Document* document, const char* css = "") : m_document(document), m_sheet(browser::css::StyleSheet::Parse(css))
        {
            // The resolver is handed the address of this object's own m_sheet, so a copied Styler
            // would leave its resolver pointing at the sheet of the first one. The tests therefore
            // build each Styler in place.
            resolver.AddSheet(nullptr, &m_sheet, "", nullptr);
            // Both calls come before the first StyleOf, and the sheet is added before either of
            // them.
            resolver.BeginDocument(document);
            resolver.BeginRun();
        }

        // Computes styles from the root down, since each element needs the finished style of its
        // parent. Other branches of the tree are not visited, so a test that depends on them has
        // to style them itself.
        ComputedStyle StyleOf(Element* element)
        {
            // Climbs the parent links and inserts at the front, which puts the root first. The
            // climb stops at the first node that is not an element, such as the document. A null
            // element gives an empty path and so a default ComputedStyle.
            std::vector<Element*> path;
            for (browser::dom::Node* node = element; node != nullptr && browser::dom::IsElement(node); node = node->parent)
                path.insert(path.begin(), static_cast<Element*>(node));
            ComputedStyle parent;
            ComputedStyle style;
            for (uint64_t i = 0; i < path.size(); ++i)
            {
                // Only the root is computed without a parent style. For html, body, p the calls
                // are html with null, body with html's style, and p with body's style.
                style = resolver.ComputeElementStyleInto(path[i], i == 0 ? nullptr : &parent, 16);
                // The result is copied to a second object because the next call reads the parent
                // style by pointer while its own result is assigned to style.
                parent = style;
            }
            return style;
        }

        // Shorthand for the tests, looking the element up in the document given to the
        // constructor. The whole path is computed again on each call, so a changed resolver
        // setting shows in the next call.
        ComputedStyle StyleOf(const char* id) { return StyleOf(m_document->GetElementById(id)); }

        // Public so that tests can change settings between two calls of StyleOf, such as the theme
        // sheet or the keep-flags switch, and can read the body element it has recorded.
        StyleResolver resolver;

    private:
        Document* m_document;
        browser::css::StyleSheet m_sheet;
    };

    // Gives the hints of one element as declaration text, without running the cascade. The tests
    // compare this text exactly, so the order of declarations and the space after the last
    // semicolon matter.
    std::string Hints(Document* document, const char* id)
    {
        core::String text = browser::style::BuildHintText(document->GetElementById(id));
        // Copies the characters while the local string still owns them. A std::string also lets a
        // failed comparison print both texts.
        return std::string(text.View().Begin(), text.View().End());
    }
}

// Checks that the built-in sheet is applied with no author sheet present, and where an element's
// language comes from: the meta element for the root, the nearest lang attribute below it.
TEST(ElementStyleTests, UserAgentSheetAndLanguage)
{
    core::Ptr<Document> document = ParseHtml(
        "<!DOCTYPE html><html><head><meta http-equiv=content-language content=de></head>"
        "<body lang=fr><p id=p><span id=empty lang=''>x</span><span id=both lang=en xml:lang=nl>y</span></p>"
        "<h1 id=h>z</h1><a id=link href=x>l</a></body></html>");
    Styler styler(document.Get());
    EXPECT_EQ(styler.StyleOf(document->DocumentElement()).lang.View(), "de");
    // The paragraph has no lang of its own, so it inherits fr from the body, which in turn
    // overrides the de that the meta element gave the root.
    EXPECT_EQ(styler.StyleOf("p").lang.View(), "fr");
    EXPECT_EQ(styler.StyleOf("empty").lang.View(), "");
    // In an HTML document the plain lang attribute decides, even with a differing xml:lang written
    // on the same element.
    EXPECT_EQ(styler.StyleOf("both").lang.View(), "en");
    ComputedStyle p = styler.StyleOf("p");
    EXPECT_EQ(p.display, 1);
    // The paragraph's margin is 1em, which is 16 at the default font size of 16.
    EXPECT_EQ(p.marginTop.value.value, 16);
    ComputedStyle h1 = styler.StyleOf("h");
    EXPECT_EQ(h1.fontSize, 32);
    EXPECT_EQ(h1.fontWeight, 700);
    // The heading's em margin is taken from its own font size of 32, not the parent's 16: 0.67 *
    // 32 is about 21.44. The tolerance covers float rounding.
    EXPECT_NEAR(h1.marginTop.value.value, 0.67f * 32, 1e-3);
    EXPECT_EQ(styler.StyleOf(document->Body()).marginLeft.value.value, 8);
    EXPECT_EQ(styler.StyleOf("link").color, (Rgba{0, 0, 0xee, 255}));
}

// Code, keyboard and sample text and the preformatted blocks take the monospace family; a page's
// own family wins over it and their children inherit it.
TEST(ElementStyleTests, CodeAndPreformattedTextAreMonospace)
{
    // The body is given serif so that the plain span has an inherited family that differs from
    // monospace. The plaintext element comes last because the HTML parser turns everything after
    // its start tag into text.
    core::Ptr<Document> document = ParseHtml(
        "<!DOCTYPE html><body style='font-family: serif'><pre id=pre><span id=inner>a</span></pre><code id=code>b</code>"
        "<kbd id=kbd>c</kbd><samp id=samp>d</samp><tt id=tt>e</tt><listing id=listing>f</listing><xmp id=xmp>g</xmp>"
        "<span id=span>h</span><code id=own class=own>i</code><plaintext id=plaintext>j");
    Styler styler(document.Get(), ".own { font-family: Georgia }");
    // The inner span proves inheritance from pre, the plain span proves that unrelated elements
    // keep serif, and own proves that an author rule beats the built-in one.
    const struct
    {
        const char* id;
        const char* family;
    } cases[] = {
        {"pre", "monospace"},   {"inner", "monospace"},     {"code", "monospace"}, {"kbd", "monospace"},
        {"samp", "monospace"},  {"tt", "monospace"},        {"listing", "monospace"}, {"xmp", "monospace"},
        {"plaintext", "monospace"}, {"span", "serif"},      {"own", "Georgia"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(styler.StyleOf(c.id).fontFamily.View(), c.family) << c.id;
}

// A list or definition list anywhere inside another one loses its block margins (so nested
// contents lists do not stand 1em apart); outermost lists and a page's own margins keep theirs.
TEST(ElementStyleTests, NestedListsHaveNoBlockMargins)
{
    // The nested lists cover a direct child list, a definition list in a list, a list reached
    // through a div, and a menu inside a definition list. The element with class own adds an
    // author margin.
    core::Ptr<Document> document = ParseHtml(
        "<!DOCTYPE html><body><ul id=outer><li><ul id=ul-in-ul><li>a</li></ul><dl id=dl-in-ul><dt>b</dt></dl>"
        "<div><ol id=deep><li>c</li></ol></div><ul id=own class=own><li>d</li></ul></li></ul>"
        "<dl id=dl><dd><menu id=menu-in-dl><li>e</li></menu></dd></dl><ol id=ol><li>f</li></ol>");
    Styler styler(document.Get(), ".own { margin-top: 3px }");
    // Only the block margins change with nesting; the left padding of 40 stays on nested ul, ol
    // and menu. For own the author rule sets the top to 3, while the bottom keeps the nested value
    // of 0.
    const struct
    {
        const char* id;
        float top;
        float bottom;
        float paddingLeft;
    } cases[] = {
        {"outer", 16, 16, 40}, {"ul-in-ul", 0, 0, 40}, {"dl-in-ul", 0, 0, 0},   {"deep", 0, 0, 40},
        {"own", 3, 0, 40},     {"dl", 16, 16, 0},      {"menu-in-dl", 0, 0, 40}, {"ol", 16, 16, 40},
    };
    for (const auto& c : cases)
    {
        // StyleOf returns by value; binding the temporary to a const reference keeps it alive
        // until the end of the loop body.
        const auto& style = styler.StyleOf(c.id);
        EXPECT_EQ(style.marginTop.value.value, c.top) << c.id;
        EXPECT_EQ(style.marginBottom.value.value, c.bottom) << c.id;
        EXPECT_EQ(style.paddingLeft.value, c.paddingLeft) << c.id;
    }
}

// Checks the display value after adjustment: floats, absolutely positioned boxes and flex items
// become block-level, and display: contents is kept or replaced depending on the element. The
// expected numbers are the stored display codes.
TEST(ElementStyleTests, BlockificationAndContents)
{
    core::Ptr<Document> document = ParseHtml(
        "<!DOCTYPE html><body><span id=floated style='float: left'>a</span>"
        "<span id=abs style='position: absolute; display: inline-table'>b</span>"
        "<div style='display: flex'><span id=grid style='display: inline-grid'>c</span>"
        "<span id=contents style='display: contents'>d</span></div>"
        "<input id=input style='display: contents'><div id=div style='display: contents'>e</div>"
        "<svg><video id=svgvideo style='display: contents'/></svg></body>");
    Styler styler(document.Get());
    ComputedStyle floated = styler.StyleOf("floated");
    EXPECT_EQ(floated.display, 1);
    // The value before blockification is kept beside the adjusted one: the floated span cascades
    // to inline, 2, and computes to block, 1.
    EXPECT_EQ(floated.cascadedDisplay, 2);
    // The inline-level forms turn into their block-level partners, not into plain block:
    // inline-table becomes table, 9, and inline-grid in a flex container becomes grid, 7.
    EXPECT_EQ(styler.StyleOf("abs").display, 9);
    EXPECT_EQ(styler.StyleOf("grid").display, 7);
    // An element with display: contents has no box of its own, so being the child of a flex
    // container does not blockify it.
    EXPECT_EQ(styler.StyleOf("contents").display, 3);
    // An HTML input cannot be replaced by its contents, so contents computes to none, 0. The video
    // inside the svg is parsed as an SVG element, so the rule for HTML replaced elements must not
    // catch it by its tag name, and it keeps 3.
    EXPECT_EQ(styler.StyleOf("input").display, 0);
    EXPECT_EQ(styler.StyleOf("div").display, 3);
    EXPECT_EQ(styler.StyleOf("svgvideo").display, 3);

    // The root always needs a box, so contents on the html element computes to block.
    core::Ptr<Document> rootContents = ParseHtml("<!DOCTYPE html><html style='display: contents'></html>");
    Styler rootStyler(rootContents.Get());
    EXPECT_EQ(rootStyler.StyleOf(rootContents->DocumentElement()).display, 1);
}

// Checks that top-layer elements are forced out of flow: static becomes absolute, 2, float is
// dropped, and overlay is turned on. A position that is already fixed, 3, is left as it is.
TEST(ElementStyleTests, TopLayerDialogs)
{
    core::Ptr<Document> document = ParseHtml("<!DOCTYPE html><dialog id=d open style='position: static; float: left'>"
                                             "</dialog><dialog id=f open style='position: fixed'></dialog>");
    Element* d = document->GetElementById("d");
    Element* f = document->GetElementById("f");
    // The elements are put in the top layer before styling, because the open attribute alone does
    // not place a dialog there and the adjustments depend on that membership.
    document->AddToTopLayer(d);
    document->AddToTopLayer(f);
    Styler styler(document.Get());
    ComputedStyle dialog = styler.StyleOf(d);
    EXPECT_EQ(dialog.position, 2);
    EXPECT_EQ(dialog.cssFloat, 0);
    EXPECT_EQ(dialog.overlay, 1);
    EXPECT_EQ(styler.StyleOf(f).position, 3);
}

// Checks that in quirks mode a table starts from the body's colour instead of inheriting from its
// parent, and that this does not happen in standards mode.
TEST(ElementStyleTests, QuirksTablesTakeTheBodyColour)
{
    struct Case
    {
        const char* html;
        Rgba colour;
    };
    // Body and wrapping div have different colours, so the result shows its source. Without a
    // doctype the table skips the blue div and takes green. Its own red still wins over that. With
    // a doctype normal inheritance gives blue.
    const Case cases[] = {
        {"<body style='color: green'><div style='color: blue'><table id=t><tr><td>x</td></tr></table></div>",
         Rgba{0, 128, 0, 255}},
        {"<body style='color: green'><div style='color: blue'><table id=t style='color: red'></table></div>",
         Rgba{255, 0, 0, 255}},
        {"<!DOCTYPE html><body style='color: green'><div style='color: blue'><table id=t></table></div>",
         Rgba{0, 0, 255, 255}},
    };
    for (const Case& c : cases)
    {
        core::Ptr<Document> document = ParseHtml(c.html);
        // A new Styler per case keeps the body recorded for one document from being used for the
        // next.
        Styler styler(document.Get());
        // The body is styled before the table, as a document restyle does.
        styler.StyleOf(document->Body());
        EXPECT_EQ(styler.StyleOf("t").color, c.colour) << c.html;
    }
    core::Ptr<Document> quirks = ParseHtml("<body style='color: green'><table id=t></table>");
    Styler styler(quirks.Get());
    // The mark is set on the table itself, so later code can tell a quirks-mode table without
    // looking at the document again.
    EXPECT_EQ(styler.StyleOf("t").quirksTable, 1);
    // Text decorations of the page around it stop at a quirks-mode table.
    EXPECT_EQ(styler.StyleOf("t").textDecorationStop, 1);
    // Without the body styled first the colour is not known: the cascade's (inherited) colour stays.
    core::Ptr<Document> frameset = ParseHtml("<frameset><frame></frameset>");
    // Nothing is styled through this Styler; the check reads the state right after construction,
    // for a document whose root holds a frameset in place of a body.
    Styler noBody(frameset.Get());
    EXPECT_EQ(noBody.resolver.BodyElement(), nullptr);
}

// Checks that computing a style records on the element which outside inputs it used, so that a
// change of the viewport or of font metrics can be matched to the elements concerned.
TEST(ElementStyleTests, DependencyBits)
{
    core::Ptr<Document> document = ParseHtml("<!DOCTYPE html><div id=vw style='width: 10vw'></div>"
                                             "<div id=ex style='margin-left: 2ex'></div>"
                                             "<div id=em style='padding-top: 2em'></div>");
    Styler styler(document.Get());
    struct Case
    {
        const char* id;
        uint16_t bits;
    };
    // The em case expects no bit: it is resolved from the font size alone, unlike vw, which reads
    // the viewport, and ex, which reads the metrics of the font.
    const Case cases[] = {{"vw", browser::style::kUsesViewportSize}, {"ex", browser::style::kUsesFontMetrics}, {"em", 0}};
    for (const Case& c : cases)
    {
        Element* element = document->GetElementById(c.id);
        // Cleared first, so that a bit found afterwards was set by this very call.
        element->selectorFlags = 0;
        styler.StyleOf(element);
        // The field is shared with other flags, so the two bits under test are masked out before
        // comparing.
        EXPECT_EQ(element->selectorFlags & (browser::style::kUsesViewportSize | browser::style::kUsesFontMetrics),
                  c.bits)
            << c.id;
    }
    // The keep-flags switch leaves them alone.
    Element* vw = document->GetElementById("vw");
    // The same element set this bit in the loop above. Cleared again, the bit must now stay clear,
    // as the switch stops styling from writing it.
    vw->selectorFlags = 0;
    styler.resolver.SetKeepFlags(true);
    styler.StyleOf(vw);
    EXPECT_EQ(vw->selectorFlags & browser::style::kUsesViewportSize, 0);
}

// Each row parses a small page and compares the hint text of the element with id x. Hints can come
// from the element's own attributes or from an ancestor: cells read border and cellpadding from
// their table, links read the link attribute of the body. Class and style attributes contribute
// nothing.
TEST(PresentationalHintTests, HtmlAttributes)
{
    struct Case
    {
        const char* html;
        const char* id;
        const char* hints;
    };
    // A list item counts up before it is shown, so start=5 resets the counter to 4, while a
    // reversed list counts down and needs 6. A number stops at the first character that does not
    // fit, so 5.% yields 5px, the percent sign being lost behind the dot. In quirks mode nowrap
    // gives way to a pixel width on a cell, but not to a percentage. The align keyword maps by
    // element: middle centres a div with -webkit-center, and bottom on an image means baseline.
    const Case cases[] = {
        {"<table><tr><td id=x width=0>a</td></tr></table>", "x", ""},
        {"<table><tr><td id=x width=0.5>a</td></tr></table>", "x", "width: 0.5px; "},
        {"<img id=x width=0>", "x", "width: 0px; "},
        {"<img id=x width=' 50% '>", "x", "width: 50%; "},
        {"<img id=x width=5.%>", "x", "width: 5px; "},
        {"<img id=x width=.5>", "x", ""},
        {"<ol id=x reversed></ol>", "x", "counter-reset: reversed(list-item); "},
        {"<ol id=x start=5></ol>", "x", "counter-reset: list-item 4; "},
        {"<ol id=x reversed start=5></ol>", "x", "counter-reset: reversed(list-item) 6; "},
        {"<ol id=x start=2147483647></ol>", "x", ""},
        {"<ol id=x reversed start=5x></ol>", "x", "counter-reset: reversed(list-item); "},
        {"<ul id=x type=1></ul>", "x", ""},
        {"<ol id=x type=DISC></ol>", "x", ""},
        {"<ul><li id=x type=Square></li></ul>", "x", "list-style-type: square; "},
        {"<ol id=x type=A></ol>", "x", "list-style-type: upper-alpha; "},
        {"<table id=x border><tr><td>a</td></tr></table>", "x", "border-width: 1px; border-style: outset; "},
        {"<table id=x border=0></table>", "x", "border-width: 0px; "},
        {"<table border><tr><td id=x>a</td></tr></table>", "x", "border-width: 1px; border-style: inset; "},
        {"<table border=0><tr><td id=x>a</td></tr></table>", "x", ""},
        {"<!DOCTYPE html><table><tr><td id=x nowrap width=100>a</td></tr></table>", "x",
         "width: 100px; white-space: nowrap; "},
        {"<table><tr><td id=x nowrap width=100>a</td></tr></table>", "x", "width: 100px; "},
        {"<table><tr><td id=x nowrap width=50%>a</td></tr></table>", "x", "width: 50%; white-space: nowrap; "},
        {"<div id=x align=middle></div>", "x", "text-align: -webkit-center; "},
        {"<p id=x align=middle></p>", "x", ""},
        {"<table><tr><td id=x align=absmiddle>a</td></tr></table>", "x", "text-align: center; "},
        {"<img id=x align=bottom>", "x", "vertical-align: baseline; "},
        {"<img id=x align=absbottom>", "x", "vertical-align: bottom; "},
        {"<video id=x align=left></video>", "x", ""},
        {"<iframe id=x frameborder=0></iframe>", "x", "border-width: 0; "},
        {"<iframe id=x frameborder=no></iframe>", "x", "border-width: 0; "},
        {"<iframe id=x frameborder=1></iframe>", "x", ""},
        {"<iframe id=x></iframe>", "x", ""},
        {"<body id=x bgcolor=ff0000>", "x", "background-color: #ff0000; "},
        {"<body id=x bgcolor=ff00>", "x", "background-color: ff00; "},
        {"<table id=x bgcolor='red; color: blue' width=10></table>", "x", "width: 10px; "},
        {"<body link=red><a id=x>a</a>", "x", ""},
        {"<body link=red><a id=x href>a</a>", "x", "color: red; "},
        {"<table cellpadding=4px><tr><td id=x>a</td></tr></table>", "x", "padding: 4px; "},
        {"<table cellpadding=2 border><tr><th id=x class=c style='color: red'>a</th></tr></table>", "x",
         "padding: 2px; border-width: 1px; border-style: inset; "},
        {"<p id=x class=c style='color: red' align=right></p>", "x", "text-align: right; "},
        {"<div id=x dir=RTL></div>", "x", "direction: rtl; "},
    };
    for (const Case& c : cases)
    {
        core::Ptr<Document> document = ParseHtml(c.html);
        // The markup is printed on failure, as nearly all rows share the same id.
        EXPECT_EQ(Hints(document.Get(), c.id), c.hints) << c.html;
    }
}

// Checks which SVG attributes become style declarations, by the names that come out and their
// order, for an outermost svg, an inner rect and a svg that is the document element.
TEST(PresentationalHintTests, SvgAttributes)
{
    struct Case
    {
        const char* markup;
        bool xml;
        const char* expected;
    };
    // Joins the names with single spaces in the order they were appended, so one string comparison
    // covers both content and order.
    const auto names = [](const core::Array<browser::css::Declaration>& declarations) {
        std::string out;
        for (const browser::css::Declaration& declaration : declarations)
        {
            if (!out.empty())
                out += " ";
            out += declaration.name.Data();
        }
        return out;
    };
    // An outermost svg inside an HTML document: width 10 becomes 10px; invalid lengths drop.
    core::Ptr<Document> document = ParseHtml("<svg id=a width=10 height=-10><rect id=r width=5 fill='red; x: y' "
                                             "stroke='blue !important' FILL=green opacity=0.5 /></svg>"
                                             "<svg id=b width='10 px'></svg>");
    core::Array<browser::css::Declaration> outer;
    browser::style::AppendSvgPresentationAttributes(document->GetElementById("a"), outer);
    // The negative height is invalid and is dropped alone; the valid width beside it remains.
    EXPECT_EQ(names(outer), "width");
    // Stops the test here if the count is wrong, since the next line indexes the first
    // declaration.
    ASSERT_EQ(outer.Count(), 1u);
    EXPECT_EQ(outer[0].value[0].value.View(), "px");
    core::Array<browser::css::Declaration> rect;
    browser::style::AppendSvgPresentationAttributes(document->GetElementById("r"), rect);
    // A semicolon in fill and !important in stroke are not allowed in a presentation attribute, so
    // both values are refused whole. The HTML parser lowercases FILL and drops it as a duplicate,
    // so its green does not step in. The rect's width does not appear either.
    EXPECT_EQ(names(rect), "opacity");
    core::Array<browser::css::Declaration> spaced;
    // A space between the number and its unit makes this an invalid length.
    browser::style::AppendSvgPresentationAttributes(document->GetElementById("b"), spaced);
    EXPECT_EQ(names(spaced), "");

    // The document element: width and height default to 100%.
    Document standalone;
    // Built by hand so that the svg has the document as its parent instead of an HTML element. The
    // document takes the node over, and the raw pointer is used only while the document is in
    // scope.
    Element* svg = static_cast<Element*>(
        standalone.AppendChild(core::Ptr<browser::dom::Node>(new Element("svg", browser::dom::SVGNamespace))));
    svg->SetAttribute("height", "7");
    core::Array<browser::css::Declaration> root;
    browser::style::AppendSvgPresentationAttributes(svg, root);
    // Only height was set, so the width in the result comes from the default; width is still
    // listed first.
    EXPECT_EQ(names(root), "width height");
}

// Checks when the theme sheet stops applying to a form control: once the page sets its background,
// border or appearance, the theme's colour and padding give way to the ordinary cascade.
TEST(ElementStyleTests, ThemeGivesWayOnControlsThePageRestyles)
{
    core::Ptr<Document> document = ParseHtml(
        "<!DOCTYPE html><input id=plain><input id=background style='background-color: red'>"
        "<input id=none style='appearance: none'><input id=collapse style='border-collapse: collapse'>"
        "<input id=box type=checkbox style='border: 1px solid'><select id=select style='border-top: 0'></select>"
        "<textarea id=padded style='padding: 1px'></textarea>");
    // Declared before the Styler because the resolver receives only its address, so the sheet has
    // to outlive it.
    browser::css::StyleSheet theme = browser::css::StyleSheet::Parse(
        "input, select, textarea { color: rgb(1, 2, 3); padding-top: 5px; appearance: textfield;"
        " border-collapse: separate; }");
    Styler styler(document.Get());
    // Set before the first StyleOf, so that each computed style already takes the theme into
    // account.
    styler.resolver.SetThemeSheet(&theme);
    struct Case
    {
        const char* id;
        bool themeColour;
        float paddingTop; // below 0: not checked
    };
    // The theme's padding of 5 tells whether it still applies: plain has 5, while background falls
    // back to 1. Setting border-collapse does not count as restyling the border. The select's
    // border-top alone is enough to switch the theme off. For padded the page's 1 beats 5 but the
    // theme colour stays.
    const Case cases[] = {
        // The user-agent sheet's own border and background never count as restyling; when the
        // theme gives way the user-agent padding shows.
        {"plain", true, 5},   {"background", false, 1}, {"none", false, 1}, {"collapse", true, 5},
        {"box", true, -1},    // not a themed control
        {"select", false, 0}, {"padded", true, 1},      // padding alone does not restyle the control
    };
    for (const Case& c : cases)
    {
        ComputedStyle style = styler.StyleOf(c.id);
        // Compares two booleans, so one line can require the theme colour in some rows and its
        // absence in others. The parentheses keep the commas of the braces from splitting the
        // macro's arguments.
        EXPECT_EQ(style.color == (Rgba{1, 2, 3, 255}), c.themeColour) << c.id;
        if (c.paddingTop >= 0)
        {
            EXPECT_EQ(style.paddingTop.value, c.paddingTop) << c.id;
        }
    }
    // What does not give way stays: the appearance keyword of the theme and the kept longhands.
    EXPECT_EQ(styler.StyleOf("background").appearance, 2);
    // Here the page's own appearance: none wins over the theme's keyword, so the stored code is 0.
    EXPECT_EQ(styler.StyleOf("none").appearance, 0);
}
}
