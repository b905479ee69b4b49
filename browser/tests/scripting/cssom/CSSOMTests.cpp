// The CSS object model seen from page script: inline and rule declarations, computed style, the
// CSS namespace, sheets with their rule edits and live lists, constructed sheets, and that a change
// made through any of them reaches what the page draws.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/Page.h"
#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/input/InputController.h"
#include "browser/paint/DisplayList.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"

#include <gtest/gtest.h>

#include <string>

namespace cssom_tests
{
using scripting_tests::BindingFixture;

namespace
{
    using CSSOM = BindingFixture;

    struct Case
    {
        const char* script;
        const char* expected;
    };

    class CSSOMFixture : public CSSOM
    {
    public:
        void Check(const Case* cases, size_t count)
        {
            for (size_t i = 0; i < count; ++i)
                EXPECT_EQ(Run(cases[i].script), cases[i].expected) << cases[i].script;
        }
        void CheckThrown(const Case* cases, size_t count)
        {
            for (size_t i = 0; i < count; ++i)
                EXPECT_EQ(Thrown(cases[i].script), cases[i].expected) << cases[i].script;
        }

        // Whether the page's drawing holds a filled rectangle of the colour (0xAABBGGRR).
        bool Draws(uint32_t colour)
        {
            engine.RunDueTasks();
            const browser::paint::DisplayList list = page->Paint();
            for (const browser::paint::PaintItem& item : list.Items())
                if (item.kind == browser::paint::ItemKind::FillRect && item.colour == colour)
                    return true;
            return false;
        }
    };

    TEST_F(CSSOMFixture, InlineStyleReadsAndWritesTheStyleAttribute)
    {
        Evaluate("var d = document.createElement('div'); document.body.appendChild(d); undefined");
        const Case cases[] = {
            {"d.style.length + '|' + d.style.cssText + '|' + d.style.item(0)", "0||"},
            {"d.style.setProperty('color', 'red'); d.getAttribute('style')", "color: red;"},
            {"d.style.color", "red"},
            {"d.style.backgroundColor = 'blue'; d.style.getPropertyValue('background-color')", "blue"},
            {"d.style['background-color']", "blue"},
            // Upper case and legacy names reach the same property; custom names keep their case.
            {"d.style.getPropertyValue('COLOR')", "red"},
            {"d.style.webkitTransform = 'scale(2)'; d.style.transform + '|' + d.style.WebkitTransform",
             "scale(2)|scale(2)"},
            {"d.style.cssFloat = 'left'; d.style.float + '|' + d.style.getPropertyValue('float')", "left|left"},
            {"d.style.setProperty('--Big', '1'); d.style.getPropertyValue('--big') + '|' + "
             "d.style.getPropertyValue('--Big')",
             "|1"},
            // Invalid values, own !important and a second declaration are ignored.
            {"d.style.color = 'nonsense'; d.style.color", "red"},
            {"d.style.setProperty('color', 'green !important'); d.style.color", "red"},
            {"d.style.setProperty('color', 'green; width: 5px'); d.style.color + d.style.width", "red"},
            // A priority that is not "important" ends the call before the value is converted.
            {"var seen = 0; d.style.setProperty('color', {toString() { seen++; return 'green'; }}, 'urgent');"
             " seen + d.style.color",
             "0red"},
            {"d.style.setProperty('color', 'green', 'IMPORTANT'); d.style.getPropertyPriority('color')",
             "important"},
            // Shorthands are kept as longhands and serialised back.
            {"d.style.cssText = 'margin: 1px 2px'; d.style.length + '|' + d.style.marginLeft + '|' + "
             "d.style.margin",
             "4|2px|1px 2px"},
            {"d.style.setProperty('margin', ''); d.style.length", "0"},
            {"d.style.setProperty('color', ' \\u000bred\\t'); d.style.color", "red"},
            {"d.style.setProperty('color', null); d.style.length", "0"},
            // A property or cssText set to null is set to "", which removes it (a page that hid an
            // element with display = 'none' shows it again with display = null).
            {"d.style.display = 'none'; d.style.display = null; d.style.display + '|' + d.style.length + '|' + "
             "d.getAttribute('style')",
             "|0|"},
            {"d.style.backgroundColor = 'red'; d.style['background-color'] = null; d.style.length", "0"},
            {"d.style.cssText = 'color: red'; d.style.cssText = null; d.style.length + '|' + d.style.cssText", "0|"},
            {"d.style.setProperty('display', 'none'); d.style.setProperty('display', null, undefined); d.style.length",
             "0"},
            // Undefined is no null: it converts to "undefined", which no property takes.
            {"d.style.color = 'red'; d.style.color = undefined; d.style.color", "red"},
            {"d.style.color = ''; d.style.length", "0"},
            {"d.style.color = 'red'; d.style.removeProperty('color') + '|' + d.style.length", "red|0"},
            // Assigning style stores the text unchanged; reading serialises what is valid.
            {"d.style = 'color: red; width: bogus'; d.getAttribute('style') + '|' + d.style.cssText",
             "color: red; width: bogus|color: red;"},
            {"d.style === d.style", "true"},
            // The font shorthand takes an oblique angle; the longhand does too.
            {"d.style.font = 'oblique 10deg 12px serif'; d.style.font", "oblique 10deg 12px serif"},
            {"d.style.font = 'oblique 91deg 13px serif'; d.style.font", "oblique 10deg 12px serif"},
            {"d.style.fontStyle = 'oblique -0.1turn'; d.style.fontStyle", "oblique -0.1turn"},
            {"d.style.font = ''; d.style.fontStyle = ''; d.style.font + d.style.fontStyle", ""},
            {"d.style[0] + '|' + Object.keys(d.style).slice(0, 1) + '|' + delete d.style[0]", "color|0|false"},
            // Every change of the attribute, however made, shows at the next read, and a text read
            // before reads the same again (invalid values stay dropped).
            {"var s = d.style; var seen = [s.color]; d.setAttribute('style', 'color: blue; width: nope');"
             "seen.push(s.color, s.length); d.removeAttribute('style'); seen.push(s.length);"
             "d.setAttribute('style', 'color: red; width: bogus'); seen.push(s.cssText);"
             "d.setAttributeNS('urn:other', 'style', 'color: green'); seen.push(s.color); seen.join('|')",
             "red|blue|1|0|color: red;|red"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // Writes repeated over many values (the inline write cache's hits and misses) read back through
    // every view of the declarations, for short ASCII values and for long or non-ASCII ones.
    TEST_F(CSSOMFixture, RepeatedInlineWritesReadBackEverywhere)
    {
        Evaluate("var a = document.createElement('div'), b = document.createElement('div');"
                 "document.body.appendChild(a); document.body.appendChild(b); undefined");
        const Case cases[] = {
            {"var wrong = [];"
             "for (var i = 0; i < 300; ++i) { var w = (i % 7 + 1) + 'px', e = i % 2 ? a : b; e.style.width = w;"
             "  if (e.style.width !== w || e.style.getPropertyValue('width') !== w ||"
             "      e.style.cssText !== 'width: ' + w + ';' || e.getAttribute('style') !== 'width: ' + w + ';')"
             "    wrong.push(i); }"
             "wrong.join()",
             ""},
            {"a.style.height = '3px'; a.style.width = '9px'; a.getAttribute('style') + '|' + b.style.cssText",
             "width: 9px; height: 3px;|width: 5px;"},
            {"var family = '\"' + 'f'.repeat(130) + '\"'; a.style.fontFamily = family; a.style.fontFamily === family",
             "true"},
            {"a.style.fontFamily = '\"Caf\\u00e9 Sans\", serif'; a.style.fontFamily", "\"Caf\u00e9 Sans\", serif"},
            {"a.style.setProperty('font-family', '\"\\u00e9' + 'g'.repeat(120) + '\"'); a.style.fontFamily.length",
             "123"},
            {"a.style.width = 'nonsense'; a.style.width", "9px"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // Custom properties written one by one to a long style attribute extend its text; after every
    // kind of write the text must be what reading it afresh serialises to, and read as written.
    TEST_F(CSSOMFixture, ManyCustomPropertiesWrittenOneByOneReadAsTheirText)
    {
        Evaluate("var e = document.createElement('div'); document.body.appendChild(e);"
                 "function fresh() { var f = document.createElement('div'); f.setAttribute('style', e.getAttribute('style'));"
                 "  return f.style.cssText; }"
                 "function same() { return e.getAttribute('style') === fresh() && e.style.cssText === fresh(); }"
                 "undefined");
        const Case cases[] = {
            {"var wrong = []; for (var i = 0; i < 80; ++i) { e.style.setProperty('--p' + i, 'value-' + i);"
             "  if (!same() || e.style.getPropertyValue('--p' + i) !== 'value-' + i) wrong.push(i); }"
             "[wrong.join(), e.style.length, e.style.item(79), e.getAttribute('style').length > 512].join()",
             ",80,--p79,true"},
            // A new value for one already there, an important one, spaces in a value, a removal.
            {"e.style.setProperty('--p3', 'x  y'); e.style.setProperty('--q', 'z', 'important'); e.style.removeProperty('--p5');"
             "e.style.setProperty('--r', ' a   b '); [same(), e.style.getPropertyValue('--p3'), e.style.getPropertyPriority('--q'),"
             " e.style.getPropertyValue('--p5'), e.style.getPropertyValue('--r'), e.style.length].join()",
             "true,x y,important,,a b,81"},
            // A text written by hand, not in its serialised form, is written anew in it.
            {"var parts = []; for (var i = 0; i < 60; ++i) parts.push('--h' + i + ' :  ' + i); e.setAttribute('style', parts.join(' ;'));"
             "e.style.setProperty('--h60', '60'); [same(), e.getAttribute('style').indexOf('--h0: 0; --h1: 1;'), e.style.length].join()",
             "true,0,61"},
            // An ordinary property among them goes the general way, and so do the custom ones after it.
            {"e.style.setProperty('width', '1px'); e.style.setProperty('--h61', '61');"
             "[same(), e.style.width, e.style.getPropertyValue('--h61'), e.style.length].join()",
             "true,1px,61,63"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
    }

    TEST_F(CSSOMFixture, ComputedStyleIsLiveAndReadOnly)
    {
        Evaluate("var s = document.createElement('style'); s.textContent = '#t { width: 30px }';"
                 "document.head.appendChild(s); var t = document.createElement('div'); t.id = 't';"
                 "document.body.appendChild(t); var cs = getComputedStyle(t); undefined");
        const Case cases[] = {
            {"cs.width", "30px"},
            {"t.style.width = '40px'; cs.width", "40px"},
            {"cs.getPropertyValue('display')", "block"},
            {"cs.length > 100", "true"},
            {"cs === getComputedStyle(t)", "false"},
            {"getComputedStyle(t, '::before').content", "none"},
            {"var r = getComputedStyle(t, ':hover'); r.length + '|' + r.width", "0|"},
            {"getComputedStyle(t, 'before').width", "40px"},
            {"getComputedStyle(document.createElement('p')).display + '|'", "|"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
        const Case thrown[] = {
            {"cs.width = '1px'", "NoModificationAllowedError: Failed to set a property on 'CSSStyleDeclaration': "
                                 "these styles are computed, and therefore read-only."},
            {"cs.setProperty('width', '1px')", "NoModificationAllowedError: Failed to set a property on "
                                               "'CSSStyleDeclaration': these styles are computed, and therefore "
                                               "read-only."},
            {"getComputedStyle(document)",
             "TypeError: Failed to execute 'getComputedStyle' on 'Window': parameter 1 is not of type 'Element'."},
            {"CSSStyleDeclaration.prototype.item.call({}, 0)", "TypeError: Illegal invocation"},
        };
        CheckThrown(thrown, sizeof(thrown) / sizeof(thrown[0]));
        EXPECT_EQ(Run("document.defaultView === window"), "true");
    }

    // outline-style: auto computes as auto with its width and colour, in the shorthand too; the
    // focus rings of the user-agent sheet (a link) and of the control theme (a button, a text field,
    // a text area) are auto rings. A control that takes typed text matches :focus-visible however
    // it was focused; after a press on a button, a link focused by script does not.
    TEST_F(CSSOMFixture, AutoOutlinesComputeAsAutoAndFocusRingsAreAuto)
    {
        Load("<!DOCTYPE html><a id=a href=#x>link</a><button id=b>Go</button><input id=t><textarea id=ta></textarea>"
             "<div id=d style='outline: auto 5px red'></div><div id=n style='outline: 4px none red'></div>");
        Evaluate("var cs = (e) => { const s = getComputedStyle(e); return s.outlineStyle + '|' + s.outlineWidth + "
                 "'|' + s.outline; }; var visible = (e) => e.matches(':focus-visible'); undefined");
        const Case cases[] = {
            {"d.style.outlineStyle + '|' + d.style.outline", "auto|red auto 5px"},
            {"cs(d)", "auto|5px|rgb(255, 0, 0) auto 5px"},
            {"cs(n)", "none|4px|rgb(255, 0, 0) none 4px"},
            {"d.style.outline = 'auto'; cs(d)", "auto|3px|rgb(0, 0, 0) auto 3px"},
            {"cs(a) + '|' + cs(t)", "none|3px|rgb(0, 0, 238) none 3px|none|3px|rgb(0, 0, 0) none 3px"},
            {"a.focus(); visible(a) + '|' + cs(a)", "true|auto|2px|rgb(16, 16, 16) auto 2px"},
            {"b.focus(); cs(b)", "auto|2px|rgb(26, 26, 26) auto 2px"},
            {"t.focus(); cs(t)", "auto|2px|rgb(26, 26, 26) auto 2px"},
            {"ta.focus(); cs(ta)", "auto|2px|rgb(26, 26, 26) auto 2px"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));

        // A press on the button focuses it with no ring.
        page->GetInputController().Focus(page.Get(), page->document->GetElementById("b"), false, false);
        const Case afterPress[] = {
            {"visible(b) + '|' + cs(b)", "false|none|3px|rgb(0, 0, 0) none 3px"},
            {"t.focus(); visible(t) + '|' + cs(t)", "true|auto|2px|rgb(26, 26, 26) auto 2px"},
            {"ta.focus(); visible(ta) + '|' + document.querySelector(':focus-visible').id", "true|ta"},
            {"a.focus(); visible(a) + '|' + cs(a)", "false|none|3px|rgb(0, 0, 238) none 3px"},
        };
        Check(afterPress, sizeof(afterPress) / sizeof(afterPress[0]));
    }

    // A block's margins read as Chromium reports them: lengths as given and percentages of the
    // containing block's width, not the used end margin an over-constrained width gives (Chart.js
    // subtracts a canvas's margins from its container's width); auto margins report their used size.
    TEST_F(CSSOMFixture, ComputedMarginsAreTheGivenOnesExceptAuto)
    {
        Load("<!doctype html><style>body { margin: 0 } #host { width: 600px; position: relative }"
             " #host > div { height: 10px }</style><div id=host></div>");
        Evaluate("var host = document.getElementById('host');"
                 "function margins(css) { host.innerHTML = '<div style=\"' + css + '\"></div>';"
                 " var s = getComputedStyle(host.firstChild);"
                 " return [s.marginTop, s.marginRight, s.marginBottom, s.marginLeft].join(' '); }"
                 "function flexItem(css) { host.innerHTML = '<div style=\"display:flex;width:600px\"><div style=\"' +"
                 " css + '\"></div></div>'; var s = getComputedStyle(host.firstChild.firstChild);"
                 " return s.marginRight + ' ' + s.marginLeft; }"
                 "function flexSides(container, item) { host.innerHTML = '<div style=\"display:flex;' + container +"
                 " '\"><div style=\"' + item + '\"></div><div style=\"width:50px;height:50px\"></div></div>';"
                 " var s = getComputedStyle(host.firstChild.firstChild);"
                 " return [s.marginTop, s.marginRight, s.marginBottom, s.marginLeft].join(' '); }");
        // Chromium's answers.
        const Case cases[] = {
            {"margins('width:300px')", "0px 0px 0px 0px"},
            {"margins('width:300px;margin-left:50px')", "0px 0px 0px 50px"},
            {"margins('width:300px;margin:10px 20px')", "10px 20px 10px 20px"},
            {"margins('width:300px;margin:0 auto')", "0px 150px 0px 150px"},
            {"margins('width:300px;margin-left:auto')", "0px 0px 0px 300px"},
            {"margins('width:300px;margin-right:auto')", "0px 300px 0px 0px"},
            {"margins('width:300px;margin-left:10%')", "0px 0px 0px 60px"},
            {"margins('width:300px;margin-right:10%')", "0px 60px 0px 0px"},
            {"margins('margin:0 5%')", "0px 30px 0px 30px"},
            {"margins('width:700px')", "0px 0px 0px 0px"},
            {"margins('width:300px;direction:rtl')", "0px 0px 0px 0px"},
            {"margins('width:300px;margin-right:-20px')", "0px -20px 0px 0px"},
            {"margins('display:inline-block;width:300px;margin-right:7px')", "0px 7px 0px 0px"},
            {"margins('float:left;width:300px;margin:0 auto')", "0px 0px 0px 0px"},
            {"margins('display:table-cell;width:300px;margin:0 9px')", "0px 9px 0px 9px"},
            {"margins('position:absolute;left:0;right:0;width:300px;margin:0 auto')", "0px 150px 0px 150px"},
            {"margins('position:absolute;left:0;right:0;width:300px')", "0px 0px 0px 0px"},
            {"margins('width:300px;margin-left:2em;font-size:10px')", "0px 0px 0px 20px"},
            {"flexItem('width:100px;margin-left:auto')", "0px 500px"},
            {"flexItem('width:100px;margin-right:10%')", "60px 0px"},
            {"flexSides('width:600px', 'width:100px;margin-left:auto')", "0px 0px 0px 450px"},
            {"flexSides('width:600px;flex-direction:row-reverse', 'width:100px;margin-left:auto')",
             "0px 0px 0px 450px"},
            {"flexSides('width:600px;direction:rtl', 'width:100px;margin-right:auto;margin-left:auto')",
             "0px 225px 0px 225px"},
            {"flexSides('flex-direction:column;height:300px;width:600px', 'height:100px;margin-top:auto')",
             "150px 0px 0px 0px"},
            {"flexSides('flex-direction:column-reverse;height:300px;width:600px', 'height:100px;margin-bottom:auto')",
             "0px 0px 150px 0px"},
            {"flexSides('width:600px;height:100px', 'width:100px;height:20px;margin-top:auto')", "80px 0px 0px 0px"},
            {"host.innerHTML = '<div style=\"display:none;width:300px;margin:0 auto 0 10%\"></div>';"
             "var s = getComputedStyle(host.firstChild); s.marginRight + ' ' + s.marginLeft",
             "auto 10%"},
            {"host.innerHTML = '<span style=\"margin-left:10%;margin-right:auto\">x</span><span style=\"display:"
             "inline-block;margin-left:10%;margin-right:auto\">z</span>'; var a = getComputedStyle(host.firstChild),"
             " b = getComputedStyle(host.lastChild); [a.marginLeft, a.marginRight, b.marginLeft, b.marginRight].join(' ')",
             "10% auto 60px 0px"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // Generated content's properties that need layout resolve against its own box, as the element's
    // do: a percentage width becomes pixels of the containing block.
    TEST_F(CSSOMFixture, GeneratedContentResolvesAgainstItsOwnBox)
    {
        Evaluate("var s = document.createElement('style');"
                 "s.textContent = '#g { width: 200px } #g::before { content: \"x\"; display: block; width: 50%;"
                 " height: 10px; margin-left: 10% } #g::after { content: \"y\"; display: inline-block; width: 25% }"
                 " #n::before { width: 50% }';"
                 "document.head.appendChild(s); var g = document.createElement('div'); g.id = 'g';"
                 "var n = document.createElement('div'); n.id = 'n';"
                 "document.body.appendChild(g); document.body.appendChild(n); undefined");
        const Case cases[] = {
            {"getComputedStyle(g, '::before').width", "100px"},
            {"getComputedStyle(g, '::before').height", "10px"},
            {"getComputedStyle(g, '::after').width", "50px"},
            {"getComputedStyle(g).width", "200px"},
            // Without content there is no box: the computed value stands.
            {"getComputedStyle(n, '::before').width", "50%"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // An element with display: contents has no box, and its generated content's boxes go where
    // its children's go: they resolve against the box around it (through a nested display: contents
    // too), while the element itself keeps its computed values.
    TEST_F(CSSOMFixture, GeneratedContentOfADisplayContentsElementResolvesAgainstItsContainingBlock)
    {
        Evaluate("var s = document.createElement('style');"
                 "s.textContent = '#dc, #inner { display: contents } #dc { width: 30% }"
                 " #dc::before { content: \"\"; display: block; width: 50%; height: 4px }"
                 " #dc::after { content: \"x\"; display: inline-block; width: 25% }"
                 " #only::after { content: \"\"; display: block; width: 40%; margin-left: 10% }"
                 " #inner::before { content: \"\"; display: block; width: 70% }';"
                 "document.head.appendChild(s); var box = document.createElement('div'); box.style.width = '100px';"
                 "box.innerHTML = '<div id=dc>text</div><div style=\"width:200px\"><span id=only"
                 " style=\"display:contents\"></span><div id=outer style=\"display:contents\"><span id=inner>"
                 "</span></div></div>';"
                 "document.body.appendChild(box); var dc = document.getElementById('dc');"
                 "var only = document.getElementById('only'), inner = document.getElementById('inner'); undefined");
        const Case cases[] = {
            {"getComputedStyle(dc, '::before').width", "50px"},
            {"getComputedStyle(dc, '::before').height", "4px"},
            {"getComputedStyle(dc, '::after').width", "25px"},
            // The element's own width is not its generated box's.
            {"getComputedStyle(dc).width", "30%"},
            {"getComputedStyle(only, '::after').width", "80px"},
            {"getComputedStyle(only, '::after').marginLeft", "20px"},
            {"getComputedStyle(only, '::before').width", "auto"},
            {"getComputedStyle(inner, '::before').width", "140px"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // An absolute box with auto insets inside a relatively positioned inline reads its insets from
    // the containing block layout gives it: the inline's lines inside its borders, not the inline's
    // own box.
    TEST_F(CSSOMFixture, AutoInsetsOfAnAbsoluteBoxInARelativeInlineMeasureFromTheInlinesLines)
    {
        Evaluate("var d = document.createElement('div'); d.style.padding = '5px 7px';"
                 "d.innerHTML = 'xx <span id=s style=\"position:relative;padding:0 3px;border-left:2px solid;"
                 "border-right:4px solid\">aa <span id=a style=\"position:absolute;width:6px;height:4px\">"
                 "</span>bb</span>';"
                 "document.body.appendChild(d); var s = document.getElementById('s');"
                 "var a = document.getElementById('a'); var cs = getComputedStyle(a);"
                 "var sr = s.getClientRects()[0], ar = a.getBoundingClientRect();"
                 "function near(x, y) { return Math.abs(x - y) < 0.01 || x + ' for ' + y; } undefined");
        const Case cases[] = {
            {"near(parseFloat(cs.left), ar.left - (sr.left + 2))", "true"},
            {"near(parseFloat(cs.top), ar.top - sr.top)", "true"},
            {"near(parseFloat(cs.right), (sr.right - 4) - ar.right)", "true"},
            {"near(parseFloat(cs.bottom), sr.bottom - ar.bottom)", "true"},
            // A grid container's own padding box stays the base, whatever area the box is placed in.
            {"var g = document.createElement('div'); g.style.cssText = 'display:grid;position:absolute;"
             "grid-template-columns:100px 100px'; g.innerHTML = 'abc<span style=\"position:absolute;"
             "grid-column:2\">def</span>'; document.body.appendChild(g);"
             "getComputedStyle(g.lastChild).left",
             "0px"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
    }

    TEST_F(CSSOMFixture, TheCSSNamespaceEscapesAndProbes)
    {
        const Case cases[] = {
            {"CSS.escape('-')", "\\-"},
            {"CSS.escape('1a')", "\\31 a"},
            {"CSS.escape('-1')", "-\\31 "},
            {"CSS.escape('a b')", "a\\ b"},
            {"CSS.escape('\\0') === '\\ufffd'", "true"},
            {"CSS.supports('display', 'flex')", "true"},
            {"CSS.supports('DISPLAY', 'flex')", "true"},
            {"CSS.supports('-webkit-transform', 'none')", "true"},
            {"CSS.supports('display', 'bogus')", "false"},
            {"CSS.supports('color', 'red; width: 1px')", "false"},
            {"CSS.supports('color', 'red !important')", "false"},
            {"CSS.supports('--anything', 'x y z')", "true"},
            {"CSS.supports('(display: grid) and (color: red)')", "true"},
            {"CSS.supports('display: grid')", "true"},
            {"CSS.supports('not (display: bogus)')", "true"},
            {"Object.getOwnPropertyDescriptor(window, 'CSS').enumerable", "false"},
            // A namespace names itself, as console does.
            {"Object.prototype.toString.call(CSS)", "[object CSS]"},
            {"var t = Object.getOwnPropertyDescriptor(CSS, Symbol.toStringTag);"
             "[t.value, t.writable, t.enumerable, t.configurable].join()",
             "CSS,false,false,true"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
        EXPECT_EQ(Thrown("CSS.escape()"), "TypeError: Failed to execute 'escape' on 'CSS': 1 argument required, "
                                          "but only 0 present.");
    }

    TEST_F(CSSOMFixture, RegisteredPropertiesTakeTheirInitialValue)
    {
        EXPECT_EQ(Run("CSS.registerProperty({name: '--gap', syntax: '<length>', inherits: false, initialValue: '2px'});"
                      "getComputedStyle(document.body).getPropertyValue('--gap')"),
                  "2px");
        EXPECT_EQ(Run("CSS.registerProperty({name: '--any', inherits: true}) === undefined"), "true");
        const Case thrown[] = {
            {"CSS.registerProperty({name: '--a'})",
             "TypeError: Failed to execute 'registerProperty' on 'CSS': Failed to read the 'inherits' property from "
             "'PropertyDefinition': Required member is undefined."},
            {"CSS.registerProperty(5)", "TypeError: Failed to execute 'registerProperty' on 'CSS': The provided value "
                                        "is not of type 'PropertyDefinition'."},
            {"CSS.registerProperty({name: '--', inherits: false})",
             "SyntaxError: Failed to execute 'registerProperty' on 'CSS': The name provided is not a valid custom "
             "property name."},
            {"CSS.registerProperty({name: '--b', syntax: '<length>', inherits: false})",
             "SyntaxError: Failed to execute 'registerProperty' on 'CSS': An initial value must be provided if the "
             "syntax is not '*'"},
            {"CSS.registerProperty({name: '--c', syntax: '<length>', inherits: false, initialValue: '1em'})",
             "SyntaxError: Failed to execute 'registerProperty' on 'CSS': The initial value provided is not "
             "computationally independent."},
            {"CSS.registerProperty({name: '--d', inherits: false, initialValue: 'a; b'})",
             "SyntaxError: Failed to execute 'registerProperty' on 'CSS': The initial value provided does not parse "
             "for the given syntax."},
            {"CSS.registerProperty({name: '--gap', inherits: false})",
             "InvalidModificationError: Failed to execute 'registerProperty' on 'CSS': The name provided has already "
             "been registered."},
        };
        CheckThrown(thrown, sizeof(thrown) / sizeof(thrown[0]));
    }

    TEST_F(CSSOMFixture, SheetsAndRulesAreEditedThroughLiveLists)
    {
        Evaluate("var s = document.createElement('style'); s.media = 'screen, (min-width: 1px)';"
                 "s.textContent = 'p { color: red } @media print { a { color: blue } }';"
                 "document.head.appendChild(s); var sheets = document.styleSheets; var sheet = s.sheet;"
                 "var rules = sheet.cssRules; undefined");
        const Case cases[] = {
            {"sheets.length + '|' + (sheets[0] === sheet) + '|' + (sheets.item(0) === sheet)", "1|true|true"},
            {"document.styleSheets === sheets", "true"},
            {"rules === sheet.rules && rules === sheet.cssRules", "true"},
            {"rules.length + '|' + rules[0].cssText + '|' + rules[0].selectorText", "2|p { color: red; }|p"},
            {"rules[1] instanceof CSSMediaRule && rules[1].cssRules[0].parentRule === rules[1]", "true"},
            {"rules[1].media.mediaText + '|' + rules[1].conditionText", "print|print"},
            {"sheet.media.length + '|' + sheet.media[1] + '|' + sheet.media.item(5)", "2|(min-width: 1px)|null"},
            {"sheet.insertRule('div { width: 1px }', 1) + '|' + rules.length + '|' + rules[1].selectorText",
             "1|3|div"},
            {"var old = rules[0]; sheet.deleteRule(0); rules.length + '|' + old.parentStyleSheet + '|' + "
             "old.cssText",
             "2|null|p { color: red; }"},
            {"sheet.addRule('em', 'color: red') + '|' + rules[rules.length - 1].cssText", "-1|em { color: red; }"},
            {"rules[0].style.color = 'lime'; rules[0].cssText", "div { width: 1px; color: lime; }"},
            {"rules[0].style === rules[0].style && rules[0].style.parentRule === rules[0]", "true"},
            {"rules[0].selectorText = '!!'; rules[0].selectorText", "div"},
            {"rules[0].selectorText = 'span > b'; rules[0].selectorText", "span > b"},
            {"0 in rules && !(9 in rules) && rules[9] === undefined", "true"},
            {"rules[1].insertRule('b { color: red }', 1); rules[1].cssRules.length", "2"},
            {"CSSRule.STYLE_RULE + CSSRule.prototype.SUPPORTS_RULE + '|' + rules[0].type", "13|1"},
            {"s.disabled = true; sheet.disabled", "true"},
            {"s.disabled = false; sheet.ownerNode === s && sheet.href === null && sheet.type", "text/css"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
        const Case thrown[] = {
            {"sheet.insertRule('div', 0)", "SyntaxError: Failed to execute 'insertRule': the rule cannot be parsed."},
            {"sheet.insertRule('a {} b {}', 0)",
             "SyntaxError: Failed to execute 'insertRule': the rule cannot be parsed."},
            {"sheet.insertRule('bogus', 99)",
             "IndexSizeError: Failed to execute 'insertRule': the index is past the end of the rules."},
            {"sheet.removeRule(99)",
             "IndexSizeError: Failed to execute 'deleteRule': the index is past the end of the rules."},
            {"sheet.insertRule('@import \"x.css\";', 1)",
             "HierarchyRequestError: Failed to execute 'insertRule': the rule cannot go there."},
            {"CSSStyleSheet.prototype.insertRule.call({})",
             "TypeError: Failed to execute 'insertRule' on 'CSSStyleSheet': 1 argument required, but only 0 "
             "present."},
            {"CSSStyleSheet.prototype.insertRule.call({}, 'a {}')", "TypeError: Illegal invocation"},
            {"new CSSRule()", "TypeError: Illegal constructor"},
            {"Object.defineProperty(rules, 0, {value: 1})", "TypeError: Cannot redefine property: 0"},
        };
        CheckThrown(thrown, sizeof(thrown) / sizeof(thrown[0]));
    }

    // A selector read back keeps its type names as written, so that setting it again, or parsing
    // the rule's text again, still matches the SVG elements whose names have capitals.
    TEST_F(CSSOMFixture, SelectorsReadBackAndSetAgainMatchSvgElementsAsBefore)
    {
        Load("<style id=s>foreignObject { color: rgb(0, 128, 0) } svg > defs linearGradient, DIV#d { order: 3 }"
             "</style><svg><foreignObject id=f></foreignObject><defs><linearGradient id=g></linearGradient>"
             "</defs></svg><div id=d></div>");
        Evaluate("var sheet = document.getElementById('s').sheet; var r = sheet.cssRules; var fo = r[0], lg = r[1];"
                 "var f = document.getElementById('f'), g = document.getElementById('g');"
                 "var d = document.getElementById('d');"
                 "function state() { return [getComputedStyle(f).color, g.matches(lg.selectorText),"
                 " d.matches(lg.selectorText), document.querySelectorAll(fo.selectorText).length].join(); }"
                 "undefined");
        const std::string matched = "rgb(0, 128, 0),true,true,1";
        const std::string reparsed = "foreignObject|" + matched;
        const Case cases[] = {
            {"fo.selectorText + '|' + lg.selectorText", "foreignObject|svg > defs linearGradient, DIV#d"},
            {"fo.cssText", "foreignObject { color: rgb(0, 128, 0); }"},
            {"state()", matched.c_str()},
            {"fo.selectorText = fo.selectorText; lg.selectorText = lg.selectorText; state()", matched.c_str()},
            {"sheet.insertRule(fo.cssText, 2); sheet.deleteRule(0); fo = r[1]; fo.selectorText + '|' + state()",
             reparsed.c_str()},
            // Lowered, the name is another element's.
            {"fo.selectorText = 'foreignobject'; getComputedStyle(f).color", "rgb(0, 0, 0)"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
    }

    TEST_F(CSSOMFixture, NestedRulesTakeDeclarationsAndRefuseMisplacedRules)
    {
        Evaluate("var s = document.createElement('style'); s.textContent = 'div { color: red }';"
                 "document.head.appendChild(s); var rule = s.sheet.cssRules[0]; undefined");
        EXPECT_EQ(Run("rule.insertRule('color: blue', 0); rule.cssRules[0] instanceof CSSNestedDeclarations && "
                      "rule.cssRules[0].style.color"),
                  "blue");
        EXPECT_EQ(Run("rule.insertRule('@media screen { color: green }', 1)"), "1");
        EXPECT_EQ(Thrown("rule.insertRule('@font-face { font-family: x }', 0)"),
                  "HierarchyRequestError: Failed to execute 'insertRule': the rule cannot go there.");
        EXPECT_EQ(Run("rule.deleteRule(); rule.cssRules.length"), "1");
    }

    TEST_F(CSSOMFixture, ConstructedSheetsReplaceTheirRules)
    {
        Evaluate("var c = new CSSStyleSheet({media: 'print', disabled: true}); undefined");
        const Case cases[] = {
            {"c.media.mediaText + '|' + c.disabled + '|' + c.ownerNode + '|' + c.cssRules.length",
             "print|true|null|0"},
            {"c.replaceSync('a { color: red } @import \"x.css\"; b { color: blue }'); c.cssRules.length", "2"},
            {"var list = c.cssRules; c.replaceSync('i {}'); list === c.cssRules && list.length", "1"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
        const Case thrown[] = {
            {"c.insertRule('@import \"y.css\";')",
             "SyntaxError: Failed to execute 'insertRule' on 'CSSStyleSheet': Can't insert @import rules into a "
             "constructed stylesheet."},
            {"CSSStyleSheet()", "TypeError: Failed to construct 'CSSStyleSheet': Please use the 'new' operator, "
                                "this DOM object constructor cannot be called as a function."},
            {"new CSSStyleSheet(5)",
             "TypeError: Failed to construct 'CSSStyleSheet': The provided value is not of type "
             "'CSSStyleSheetInit'."},
            {"c.replace('b {}'); c.insertRule('a {}')",
             "NotAllowedError: Failed to execute 'insertRule' on 'CSSStyleSheet': The stylesheet cannot be "
             "modified while replace() is under way."},
        };
        CheckThrown(thrown, sizeof(thrown) / sizeof(thrown[0]));
        engine.RunDueTasks();
        EXPECT_EQ(Run("c.insertRule('a {}'); c.cssRules.length + '|' + c.cssRules[1].selectorText"), "2|b");
        Evaluate("var s = document.createElement('style'); document.head.appendChild(s); var result = '';"
                 "s.sheet.replace('a {}').catch(e => { result = e.name; }); undefined");
        engine.RunDueTasks();
        EXPECT_EQ(Run("result"), "NotAllowedError");
    }

    // Style, data- and aria- attributes skip the element hooks and most of the restyle's name
    // checks: each write, made after the element was drawn, still reaches the drawing, through
    // the inline style or through a selector (a :has() one too) that names the attribute.
    TEST_F(CSSOMFixture, StyleDataAndAriaWritesOfADrawnElementReachTheDrawing)
    {
        constexpr uint32_t Lime = 0xff00ff00;
        struct Write
        {
            const char* sheet;
            const char* change;
            const char* undo;
        };
        const Write writes[] = {
            {"", "box.style.backgroundColor = 'lime'", "box.style.backgroundColor = ''"},
            {"", "box.style.setProperty('background-color', 'lime', 'important')",
             "box.style.removeProperty('background-color')"},
            {"", "box.setAttribute('style', 'height: 50px; background-color: lime')",
             "box.setAttribute('style', 'height: 50px')"},
            {"", "box.style.setProperty('--paint', 'lime'); box.style.backgroundColor = 'var(--paint)'",
             "box.style.setProperty('--paint', 'blue')"},
            {"", "box.style.background = 'lime'", "box.style.background = ''"},
            {"[data-on] { background-color: lime }", "box.dataset.on = ''", "delete box.dataset.on"},
            {"[data-on='yes'] { background-color: lime }", "box.setAttribute('data-on', 'yes')",
             "box.setAttribute('data-on', 'no')"},
            {"[aria-pressed=true] { background-color: lime }", "box.setAttribute('aria-pressed', 'true')",
             "box.setAttribute('aria-pressed', 'false')"},
            {"[style*=width] { background-color: lime }", "box.style.width = '40px'", "box.style.width = ''"},
            {"#holder:has([data-on]) { background-color: lime }", "box.dataset.on = ''", "delete box.dataset.on"},
            {"#holder:has([style*=width]) { background-color: lime }", "box.style.width = '40px'",
             "box.style.width = ''"},
        };
        for (const Write& write : writes)
        {
            const std::string setUp =
                std::string("var s = document.createElement('style'); s.textContent = \"") + write.sheet +
                "\"; document.head.appendChild(s); var holder = document.createElement('div'); holder.id = 'holder';"
                "holder.style.cssText = 'height: 80px; padding: 10px';"
                "var box = document.createElement('div'); box.style.height = '50px';"
                "holder.appendChild(box); document.body.appendChild(holder); undefined";
            Evaluate(setUp.c_str());
            EXPECT_FALSE(Draws(Lime)) << write.change;
            Evaluate(write.change);
            EXPECT_TRUE(Draws(Lime)) << write.change;
            Evaluate(write.undo);
            EXPECT_FALSE(Draws(Lime)) << write.undo;
            Evaluate("holder.remove(); s.remove()");
        }
    }

    TEST_F(CSSOMFixture, ChangesThroughStyleAndRulesReachTheDrawing)
    {
        constexpr uint32_t Lime = 0xff00ff00;
        constexpr uint32_t Blue = 0xffff0000;
        Evaluate("var s = document.createElement('style'); document.head.appendChild(s);"
                 "var box = document.createElement('div'); box.className = 'box';"
                 "box.style.width = '50px'; box.style.height = '50px'; document.body.appendChild(box); undefined");
        EXPECT_FALSE(Draws(Lime));
        Evaluate("box.style.backgroundColor = 'lime'");
        EXPECT_TRUE(Draws(Lime));
        // A rule cannot win against the inline style until the inline colour goes.
        Evaluate("s.sheet.insertRule('.box { background-color: blue }', 0); box.style.removeProperty('background-color')");
        EXPECT_TRUE(Draws(Blue));
        EXPECT_FALSE(Draws(Lime));
        Evaluate("s.sheet.cssRules[0].style.backgroundColor = 'lime'");
        EXPECT_TRUE(Draws(Lime));
        Evaluate("s.sheet.cssRules[0].selectorText = '.other'");
        EXPECT_FALSE(Draws(Lime));
        Evaluate("s.sheet.cssRules[0].selectorText = '.box'; s.sheet.disabled = true");
        EXPECT_FALSE(Draws(Lime));
        Evaluate("s.sheet.disabled = false; s.sheet.deleteRule(0)");
        EXPECT_FALSE(Draws(Lime));
    }

    // Rule edits between two style passes: the next pass (restyling only what the edits reach, as
    // the first pass left the document tracked) draws what a fresh cascade of the edited sheet gives.
    TEST_F(CSSOMFixture, RuleEditsBetweenStylePassesGiveTheCascadeOfTheEditedSheet)
    {
        constexpr uint32_t Lime = 0xff00ff00;
        constexpr uint32_t Blue = 0xffff0000;
        constexpr uint32_t Red = 0xff0000ff;
        struct EditCase
        {
            const char* edits;
            uint32_t drawn;
        };
        const EditCase cases[] = {
            {"r[0].style.backgroundColor = 'lime'", Lime},
            {"r[0].style.setProperty('background-color', 'lime'); r[0].style.setProperty('background-color', 'red')", Red},
            // Inside @media, after the rule it follows in the cascade.
            {"r[1].cssRules[0].selectorText = '.box'; r[1].cssRules[0].style.backgroundColor = 'lime'", Lime},
            {"r[1].cssRules[0].selectorText = '.box'; r[1].cssRules[0].style.backgroundColor = 'lime';"
             "r[1].deleteRule(0)",
             Blue},
            {"r[1].insertRule('.box { background-color: lime }', 1)", Lime},
            // Layered rules lose to unlayered ones whatever they say.
            {"r[2].cssRules[0].style.backgroundColor = 'lime'", Blue},
            // Inserted at the front, the rule comes first in the cascade and loses.
            {"s.sheet.insertRule('.box { background-color: red }', 0); s.sheet.cssRules[0].style.backgroundColor = "
             "'lime'",
             Blue},
            {"s.sheet.insertRule('.box { background-color: red }', 1); s.sheet.cssRules[1].style.backgroundColor = "
             "'lime'",
             Lime},
            {"s.sheet.insertRule('.box { background-color: red }', 3); s.sheet.cssRules[3].style.backgroundColor = "
             "'lime'; s.sheet.deleteRule(0)",
             Lime},
            // The front rule deleted: the layered one is all that is left for the box.
            {"s.sheet.deleteRule(0)", Red},
            {"var kept = r[0]; s.sheet.deleteRule(0); kept.style.backgroundColor = 'lime'", Red},
            // Inserted, edited and deleted again before the pass: nothing of it is left.
            {"for (var i = 0; i < 20; ++i) { var at = s.sheet.insertRule('.box { width: ' + i + 'px }', "
             "s.sheet.cssRules.length); s.sheet.cssRules[at].style.backgroundColor = 'lime'; "
             "r[0].style.setProperty('padding-top', i + 'px'); s.sheet.deleteRule(at); }",
             Blue},
            {"for (var i = 0; i < 20; ++i) { var at = s.sheet.insertRule('.box { width: ' + i + 'px }', "
             "s.sheet.cssRules.length); s.sheet.cssRules[at].style.backgroundColor = 'lime'; }",
             Lime},
            // Document changes after held rule edits: a class given to the box after its rule arrived,
            // and one taken from it after its rule left.
            {"s.sheet.insertRule('.x { background-color: lime }', 3); document.querySelector('.box').classList.add('x')",
             Lime},
            {"s.sheet.insertRule('.x { background-color: lime }', 3); document.querySelector('.box').classList.add('x');"
             "s.sheet.deleteRule(3); document.querySelector('.box').classList.remove('x')",
             Blue},
            // Runs of inserts at one place and edits far from it, which move entries through the sheet's
            // run of empty slots: the cascade still reads the rules in source order.
            {"for (var i = 0; i < 60; ++i) s.sheet.insertRule('.box { background-color: red }', 1);"
             "s.sheet.insertRule('.box { background-color: lime }', 31); for (var i = 0; i < 20; ++i) s.sheet.deleteRule(40)",
             Red},
            {"for (var i = 0; i < 60; ++i) s.sheet.insertRule('.box { background-color: red }', 1);"
             "s.sheet.insertRule('.box { background-color: lime }', 61); for (var i = 0; i < 30; ++i) s.sheet.deleteRule(20)",
             Lime},
            {"for (var i = 0; i < 60; ++i) s.sheet.insertRule('.box { background-color: lime }', 1);"
             "for (var i = 0; i < 59; ++i) s.sheet.deleteRule(s.sheet.cssRules.length > 40 ? 30 : 1);"
             "s.sheet.insertRule('.box { background-color: red }', 1)",
             Lime},
            {"for (var i = 0; i < 40; ++i) s.sheet.insertRule('.box { color: red; & { background-color: red } }', 1);"
             "s.sheet.insertRule('div { & .none { color: red } &.box { background-color: lime } }', 41); s.sheet.deleteRule(10)",
             Lime},
            {"for (var i = 0; i < 40; ++i) r[1].insertRule('.box { background-color: red }', 0);"
             "r[1].insertRule('.box { background-color: lime }', 41); r[1].deleteRule(3)",
             Lime},
            // A sheet disabled and enabled again after such edits, and two sheets edited in turn.
            {"for (var i = 0; i < 40; ++i) s.sheet.insertRule('.box { background-color: red }', 1);"
             "s.sheet.insertRule('.box { background-color: lime }', 41); s.sheet.deleteRule(20);"
             "s.sheet.disabled = true; s.sheet.disabled = false",
             Lime},
            {"var t = document.createElement('style'); t.textContent = '.box { background-color: red }';"
             "document.head.appendChild(t); for (var i = 0; i < 40; ++i) { t.sheet.insertRule('.box { "
             "background-color: lime }', 0); s.sheet.insertRule('.box { background-color: red }', 1); }"
             "t.sheet.deleteRule(40); s.sheet.deleteRule(5)",
             Lime},
            // A constructed sheet edited the same way, then replaced whole.
            {"var c = new CSSStyleSheet(); c.replaceSync('.box { background-color: red }'); document.adoptedStyleSheets = [c];"
             "for (var i = 0; i < 40; ++i) c.insertRule('.box { background-color: red }', 0);"
             "c.insertRule('.box { background-color: lime }', 41); c.deleteRule(5)",
             Lime},
            {"var c = new CSSStyleSheet(); document.adoptedStyleSheets = [c];"
             "for (var i = 0; i < 40; ++i) c.insertRule('.box { background-color: lime }', 0); c.deleteRule(20);"
             "c.replaceSync('.other { color: red } .box { color: red }'); c.insertRule('.x { color: red }', 1)",
             Blue},
            // The computed style read right after an edit sees it, before any pass.
            {"var box = document.querySelector('.box'); s.sheet.insertRule('.box { background-color: lime }', 3);"
             "if (getComputedStyle(box).backgroundColor !== 'rgb(0, 255, 0)') throw new Error('stale after insert');"
             "s.sheet.cssRules[3].style.backgroundColor = 'red';"
             "if (getComputedStyle(box).backgroundColor !== 'rgb(255, 0, 0)') throw new Error('stale after a write');"
             "s.sheet.deleteRule(3);"
             "if (getComputedStyle(box).backgroundColor !== 'rgb(0, 0, 255)') throw new Error('stale after delete')",
             Blue},
        };
        for (const EditCase& c : cases)
        {
            Load("<style id=s>.box { background-color: blue } @media all { .other { color: red } } "
                 "@layer l { .box { background-color: red } }</style>"
                 "<div class=box style='width: 50px; height: 50px'></div>");
            Evaluate("var s = document.getElementById('s'); var r = s.sheet.cssRules; undefined");
            ASSERT_TRUE(Draws(Blue)) << c.edits;
            ASSERT_EQ(page->restyleTracker.fullRestyle, 0) << c.edits;
            Evaluate(c.edits);
            for (uint32_t colour : {Lime, Blue, Red})
                EXPECT_EQ(Draws(colour), colour == c.drawn) << c.edits << " colour " << std::hex << colour;
        }
    }

    // setProperty on a rule takes what the property's grammar takes and leaves the rule as it was
    // otherwise; each case writes into a fresh rule, twice, so that the second write meets the
    // declarations the first one kept.
    TEST_F(CSSOMFixture, RuleSetPropertyTakesWhatThePropertyTakes)
    {
        Evaluate("var s = document.createElement('style'); document.head.appendChild(s);"
                 "function edit(name, value, priority) { var at = s.sheet.insertRule('.t { color: blue }', 0);"
                 "var style = s.sheet.cssRules[at].style; style.setProperty(name, value, priority);"
                 "var first = style.cssText; style.setProperty(name, value, priority);"
                 "var second = style.cssText; s.sheet.deleteRule(at);"
                 "return first === second ? first : first + ' then ' + second; } undefined");
        const Case cases[] = {
            {"edit('width', '10px', '')", "color: blue; width: 10px;"},
            {"edit('width', '  10px  ', '')", "color: blue; width: 10px;"},
            {"edit('width', '-5px', '')", "color: blue;"},
            {"edit('width', 'foo', '')", "color: blue;"},
            {"edit('width', '10', '')", "color: blue;"},
            // Dimensions of a shape seen before get its answer; another sign, unit or integer flag does not.
            {"edit('width', '7px', '')", "color: blue; width: 7px;"},
            {"edit('width', '-7px', '')", "color: blue;"},
            {"edit('width', '2.5px', '')", "color: blue; width: 2.5px;"},
            {"edit('width', '7foo', '')", "color: blue;"},
            {"edit('padding-top', '3px', '')", "color: blue; padding-top: 3px;"},
            {"edit('padding-top', '-3px', '')", "color: blue;"},
            {"edit('margin-top', '-3px', '')", "color: blue; margin-top: -3px;"},
            {"edit('margin-top', '-4em', '')", "color: blue; margin-top: -4em;"},
            {"edit('color', 'lime', 'important')", "color: lime !important;"},
            {"edit('color', 'lime', 'urgent')", "color: blue;"},
            {"edit('color', 'lime !important', '')", "color: blue;"},
            {"edit('color', '', '')", ""},
            {"edit('--x', '5', '')", "color: blue; --x: 5;"},
            {"edit('--x', 'a  b', 'important')", "color: blue; --x: a b !important;"},
            {"edit('margin', '1px 2px', '')", "color: blue; margin: 1px 2px;"},
            {"edit('margin', '1px 2px 3px 4px 5px', '')", "color: blue;"},
            {"edit('padding-top', 'calc(1px + 2px)', '')", "color: blue; padding-top: calc(3px);"},
            {"edit('width', 'var(--w)', '')", "color: blue; width: var(--w);"},
            {"edit('opacity', '0.5', '')", "color: blue; opacity: 0.5;"},
            {"edit('opacity', 'red', '')", "color: blue;"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
        EXPECT_EQ(Run("var at = s.sheet.insertRule('.n { color: blue; width: 5px }', 0); var n = s.sheet.cssRules[at].style;"
                      "n.color = null; n.cssText"),
                  "width: 5px;");
        // A longhand over a shorthand, then the shorthand read back.
        EXPECT_EQ(Run("var at = s.sheet.insertRule('.m { margin: 1px }', 0); var m = s.sheet.cssRules[at].style;"
                      "m.setProperty('margin-left', '4px'); m.getPropertyValue('margin') + '|' + m.marginLeft"),
                  "1px 1px 1px 4px|4px");
    }

    // Writes in a row to one rule's style: each write starts from what the last one stored, which a
    // write of a plain longhand keeps as the reading, so each text must be what reading the stored
    // list afresh gives (math simplified, expanded shorthands, removals, priorities, a cssText
    // between).
    TEST_F(CSSOMFixture, RuleWritesInARowReadAsTheStoredList)
    {
        Evaluate("var s = document.createElement('style'); document.head.appendChild(s);"
                 "function writes(text, steps) { var at = s.sheet.insertRule(text, 0);"
                 "var style = s.sheet.cssRules[at].style; var seen = [];"
                 "for (var step of steps) { if (step.length === 1) style.cssText = step[0];"
                 "else style.setProperty(step[0], step[1], step[2] || '');"
                 "seen.push(style.cssText + ' ' + style.length + ' ' + style.getPropertyValue(step[0] || 'width')); }"
                 "seen.push(s.sheet.cssRules[at].cssText); s.sheet.deleteRule(at); return seen.join(' | '); }"
                 "undefined");
        const Case cases[] = {
            {"writes('.t { margin: 1px }', [['padding-top', '3px'], ['padding-top', '4px'], ['margin-left', '5px']])",
             "margin: 1px; padding-top: 3px; 5 3px | margin: 1px; padding-top: 4px; 5 4px | "
             "margin: 1px 1px 1px 5px; padding-top: 4px; 5 5px | .t { margin: 1px 1px 1px 5px; padding-top: 4px; }"},
            {"writes('.t { color: blue }', [['width', '10px'], ['width', 'calc(1px + 2px)'], ['height', '5px']])",
             "color: blue; width: 10px; 2 10px | color: blue; width: calc(3px); 2 calc(3px) | "
             "color: blue; width: calc(3px); height: 5px; 3 5px | .t { color: blue; width: calc(3px); height: 5px; }"},
            {"writes('.t { color: blue; width: 1px }', [['width', ''], ['color', 'red', 'important'],"
             " ['color', 'green'], ['color', '']])",
             "color: blue; 1  | color: red !important; 1 red | color: green; 1 green |  0  | .t { }"},
            {"writes('.t { color: blue }', [['width', '2px'], ['height: 2px'], ['width', '3px'], ['margin', '1px'],"
             " ['margin-top', '6px']])",
             "color: blue; width: 2px; 2 2px | height: 2px; 1  | height: 2px; width: 3px; 2 3px | "
             "height: 2px; width: 3px; margin: 1px; 6 1px | height: 2px; width: 3px; margin: 6px 1px 1px; 6 6px | "
             ".t { height: 2px; width: 3px; margin: 6px 1px 1px; }"},
            {"writes('.t { color: BLUE; width: calc(2px + 2px) }', [['opacity', '0.5'], ['--x', ' a  b '],"
             " ['--x', '']])",
             "color: blue; width: calc(4px); opacity: 0.5; 3 0.5 | color: blue; width: calc(4px); opacity: 0.5; --x: a b; 4 a b | "
             "color: blue; width: calc(4px); opacity: 0.5; 3  | .t { color: blue; width: calc(4px); opacity: 0.5; }"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
        // Past sixteen declarations the list is read afresh again: the writes still land in order.
        EXPECT_EQ(Run("var at = s.sheet.insertRule('.w { ' + Array.from({length: 15}, (_, i) => '--p' + i + ': ' + i)"
                      ".join('; ') + ' }', 0); var w = s.sheet.cssRules[at].style; w.setProperty('width', '1px');"
                      "w.setProperty('height', '2px'); w.setProperty('width', '3px'); w.removeProperty('--p0');"
                      "w.setProperty('--p0', 'z'); var text = [w.length, w.width, w.height, w.item(14), w.item(15),"
                      "w.item(16), w.getPropertyValue('--p0')].join(' '); s.sheet.deleteRule(at); text"),
                  "17 3px 2px width height --p0 z");
        // Function tokens, URLs and strings between plain writes: after each write the rule's text
        // must be what a rule parsed from that text reads as.
        EXPECT_EQ(Run("var at = s.sheet.insertRule('.f { width: 1px }', 0); var f = s.sheet.cssRules[at].style;"
                      "var steps = [['transform', 'rotate(10deg) translate(2px, 3px)'], ['width', '2px'],"
                      "['background-image', 'url(\"a b.png\")'], ['width', '3px'],"
                      "['grid-template-areas', '\"a b\" \"c d\"'], ['height', '4px'], ['color', 'rgb(1 2 3 / 50%)'],"
                      "['width', 'calc(1px + 1em)'], ['transform', ''], ['width', '5px']]; var out = [];"
                      "for (var step of steps) { f.setProperty(step[0], step[1]); var again = s.sheet.insertRule("
                      "'.g { ' + f.cssText + ' }', 1); var fresh = s.sheet.cssRules[again].style.cssText;"
                      "s.sheet.deleteRule(again); out.push(fresh === f.cssText ? f.length : f.cssText + ' / ' + fresh); }"
                      "s.sheet.deleteRule(at); out.join(' ')"),
                  "2 2 3 3 4 5 6 6 5 5");
    }

    // A deleted rule's wrappers stay the same objects for a script that holds them, and are let go
    // once it does not: a loop inserting, editing and deleting rules runs in bounded memory.
    TEST_F(CSSOMFixture, DeletedRulesKeepTheirWrappersWhileHeldAndFreeThemAfter)
    {
        Evaluate("var s = document.createElement('style'); document.head.appendChild(s);"
                 "s.textContent = '.a { color: red } @media all { .b { color: red } .c { color: red } }'; undefined");
        const Case cases[] = {
            {"var r = s.sheet.cssRules[0]; var st = r.style; s.sheet.deleteRule(0);"
             "[r.style === st, st.parentRule === r, r.parentStyleSheet, st.color, r.selectorText].join()",
             "true,true,,red,.a"},
            {"st.color = 'blue'; r.style.color + '|' + s.sheet.cssRules.length", "blue|1"},
            // Deleted from a group rule, and the group itself deleted while a child is held.
            {"var m = s.sheet.cssRules[0]; var b = m.cssRules[0]; var bs = b.style; m.deleteRule(0);"
             "[b.style === bs, bs.parentRule === b, m.cssRules.length].join()",
             "true,true,1"},
            {"var c = m.cssRules[0]; s.sheet.deleteRule(0); [m.cssRules[0] === c, c.style === m.cssRules[0].style, "
             "m.cssRules === m.cssRules].join()",
             "true,true,true"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
        const char* loop = "for (var i = 0; i < 2000; ++i) { var at = s.sheet.insertRule('.r' + i + ' { width: 1px }', "
                           "s.sheet.cssRules.length); s.sheet.cssRules[at].style.color = 'blue'; "
                           "s.sheet.deleteRule(at); } undefined";
        Evaluate(loop);
        Runtime()->GetHeap().CollectCycles();
        const uint64_t before = Runtime()->GetHeap().CellCount();
        Evaluate(loop);
        Runtime()->GetHeap().CollectCycles();
        // Kept, each rule's two wrappers would add 4,000 cells; the allowance covers the loop's own
        // strings and the interpreter's caches.
        EXPECT_LT(Runtime()->GetHeap().CellCount(), before + 400);
    }

    // A style pass hands the restyle tracker the indexes of every sheet in use, an import's among
    // them. Deleting the import rule and then reading the sheet's owner refreshes the page's sheets,
    // which drops the imported one before any new pass: the attribute change that follows is
    // analysed against the last pass's indexes, so the page must still hold that sheet.
    TEST_F(CSSOMFixture, AnImportDeletedBetweenStylePassesStaysReadableToTheRestyleTracker)
    {
        Load("<style id=s>@import url('data:text/css,%5Bdata-a%5D%7Bcolor:rgb(255,0,0)%7D');"
             "#x { color: rgb(0, 128, 0) }</style><div id=x>x</div>");
        Evaluate("var s = document.getElementById('s'); var x = document.getElementById('x'); undefined");
        EXPECT_EQ(Run("s.sheet.cssRules.length + '|' + getComputedStyle(x).color"), "2|rgb(0, 128, 0)");
        page->Update();
        ASSERT_EQ(page->restyleTracker.fullRestyle, 0);
        browser::PageLoadedSheet* imported = nullptr;
        for (const browser::PageLoadedSheetRef& sheet : page->documentSheets)
            if (!sheet->imports.IsEmpty())
                imported = sheet->imports[0].Get();
        ASSERT_NE(imported, nullptr);
        bool tracked = false;
        for (const browser::css::SheetIndex* index : page->restyleTracker.sheetIndexes)
            tracked = tracked || index == &imported->sheet.index.dependencies;
        ASSERT_TRUE(tracked);

        EXPECT_EQ(Run("s.sheet.deleteRule(0); (s.sheet.ownerNode === s) + '|' + s.sheet.cssRules.length"), "true|1");
        bool kept = false;
        for (const browser::PageLoadedSheetRef& sheet : page->trackedSheets)
            kept = kept || sheet.Get() == imported;
        EXPECT_TRUE(kept) << "the page let go of a sheet whose index the restyle tracker holds";
        // The change is analysed with the imported sheet's index (the checked heap faults here when
        // the sheet is gone); its rule no longer applies.
        EXPECT_EQ(Run("x.setAttribute('data-a', ''); getComputedStyle(x).color"), "rgb(0, 128, 0)");
        page->Update();
        EXPECT_EQ(Run("x.removeAttribute('data-a'); x.setAttribute('data-a', '1'); getComputedStyle(x).color"),
                  "rgb(0, 128, 0)");
    }

    TEST_F(CSSOMFixture, AdoptedSheetsAreAnObservableArrayOfConstructedSheets)
    {
        Evaluate("var c = new CSSStyleSheet(); c.replaceSync('.host { color: red }');"
                 "var host = document.createElement('div'); host.className = 'host'; host.id = 'host';"
                 "document.body.appendChild(host);"
                 "undefined");
        const Case cases[] = {
            {"document.adoptedStyleSheets.length", "0"},
            {"document.adoptedStyleSheets = [c, c]; document.adoptedStyleSheets.length", "2"},
            {"getComputedStyle(host).color", "rgb(255, 0, 0)"},
            {"document.adoptedStyleSheets.pop(); document.adoptedStyleSheets.length", "1"},
            {"Reflect.preventExtensions(document.adoptedStyleSheets)", "false"},
            {"document.adoptedStyleSheets.length = 5; document.adoptedStyleSheets.length", "1"},
            {"document.adoptedStyleSheets.length = 0; getComputedStyle(host).color", "rgb(0, 0, 0)"},
            {"document.adoptedStyleSheets.push(c); getComputedStyle(host).color", "rgb(255, 0, 0)"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
        Evaluate("var s = document.createElement('style'); document.head.appendChild(s); undefined");
        const Case thrown[] = {
            {"document.adoptedStyleSheets = 5",
             "TypeError: Failed to set the 'adoptedStyleSheets' property on 'Document': The provided value cannot be "
             "converted to a sequence."},
            {"document.adoptedStyleSheets = [1]",
             "TypeError: Failed to set the 'adoptedStyleSheets' property on 'Document': Failed to convert value to "
             "'CSSStyleSheet'."},
            {"document.adoptedStyleSheets = [s.sheet]",
             "NotAllowedError: Failed to set the 'adoptedStyleSheets' property on 'Document': Can't adopt "
             "non-constructed stylesheets."},
            {"document.adoptedStyleSheets.length = 1.5", "RangeError: Invalid array length"},
            {"Object.preventExtensions(document.adoptedStyleSheets)",
             "TypeError: Cannot prevent extensions of the object"},
        };
        CheckThrown(thrown, sizeof(thrown) / sizeof(thrown[0]));

        // A shadow root moved to another document keeps only that document's sheets.
        core::Ptr<browser::dom::Document> other(new browser::dom::Document());
        browser::dom::Element* hostElement = page->document->GetElementById("host");
        ASSERT_NE(hostElement, nullptr);
        browser::dom::ShadowRoot* shadow = browser::dom::AttachShadowRoot(hostElement, 0);
        ASSERT_NE(shadow, nullptr);
        window->GlobalObject()->SetByName("shadow", engine.GetWrapper(shadow));
        window->GlobalObject()->SetByName("otherDocument", engine.GetWrapper(other.Get()));
        EXPECT_EQ(Run("shadow.adoptedStyleSheets = [c]; shadow.adoptedStyleSheets.length"), "1");
        EXPECT_EQ(Run("otherDocument.adoptNode(host); shadow.adoptedStyleSheets.length"), "0");
    }
}
}
