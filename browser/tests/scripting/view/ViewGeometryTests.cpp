// The view bindings on pages of known geometry: DOMRect and DOMRectList, element boxes and
// metrics, geometry that follows the page's changes within one script, scrolling, matchMedia,
// range rectangles, hit testing, mouse offsets, and the file-system binding helpers.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/dom/Document.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/scripting/storage/FileSystemSupport.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"

#include <gtest/gtest.h>

namespace view_geometry_tests
{
using scripting_tests::BindingFixture;

namespace
{
    struct Case
    {
        const char* source;
        const char* result;
    };

    class ViewGeometryTest : public BindingFixture
    {
    protected:
        // Runs each case in turn (a case may rely on the ones before) and compares its text.
        template <size_t N>
        void ExpectCases(const Case (&cases)[N])
        {
            for (const Case& entry : cases)
                EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
        }
    };

    // Absolutely positioned boxes whose geometry does not depend on fonts.
    constexpr const char* Boxes =
        "document.body.innerHTML ="
        " '<div id=a style=\"position:absolute;left:10px;top:20px;width:100px;height:50px;padding:5px;border:2px solid\"></div>'"
        "+ '<div id=f style=\"position:fixed;left:300px;top:40px;width:20px;height:20px\"></div>'"
        "+ '<div id=tall style=\"position:absolute;left:0;top:0;width:10px;height:3000px\"></div>';"
        "var a = document.getElementById('a'), f = document.getElementById('f');"
        "function box(e) { const r = e.getBoundingClientRect(); return [r.x, r.y, r.width, r.height].join(' '); }";

    TEST_F(ViewGeometryTest, RectanglesConstructDeriveAndSerialise)
    {
        const Case cases[] = {
            {"var r = new DOMRect(); [r.x, r.y, r.width, r.height].join()", "0,0,0,0"},
            {"r = new DOMRect(1, 2, -3, -4); [r.left, r.right, r.top, r.bottom].join()", "-2,1,-2,2"},
            {"r = new DOMRect(NaN, 0, 5, 0); [r.left, r.right, r.top, r.bottom].join()", "NaN,NaN,0,0"},
            {"JSON.stringify(new DOMRect(1, 2, 3, 4))",
             "{\"x\":1,\"y\":2,\"width\":3,\"height\":4,\"top\":2,\"right\":4,\"bottom\":6,\"left\":1}"},
            {"r = DOMRect.fromRect(null); [r instanceof DOMRect, r.x, String(r)].join()", "true,0,[object DOMRect]"},
            {"DOMRectReadOnly.fromRect({ width: '7' }).width", "7"},
            {"String(DOMRectReadOnly.fromRect({}))", "[object DOMRectReadOnly]"},
            {"r = new DOMRect(1, 1, 1, 1); r.x = undefined; r.x", "NaN"},
            {"new DOMRectReadOnly(1, 2, 3, 4).width", "3"},
        };
        ExpectCases(cases);
        const Case errors[] = {
            {"DOMRect()", "TypeError: Failed to construct 'DOMRect': Please use the 'new' operator."},
            {"DOMRectReadOnly.fromRect(5)",
             "TypeError: Failed to execute 'fromRect': The provided value is not of type 'DOMRectInit'."},
            {"Object.getOwnPropertyDescriptor(DOMRect.prototype, 'x').set.call(new DOMRectReadOnly(), 1)",
             "TypeError: Illegal invocation"},
        };
        for (const Case& entry : errors)
            EXPECT_EQ(Thrown(entry.source), entry.result) << entry.source;
        // A conversion that throws leaves no rectangle behind.
        EXPECT_EQ(Thrown("new DOMRect(Symbol())").substr(0, 10), "TypeError:");
    }

    // A box scrolls from the edge its content starts at: the right in right-to-left text or a
    // reversed flex row, the bottom for wrap-reverse rows; what overflows beyond that edge is
    // unreachable. The child overflows every side of the 100 by 89 padding box by about 100 px.
    TEST_F(ViewGeometryTest, ScrollSizesCountFromTheScrollOrigin)
    {
        Evaluate("document.body.innerHTML = '<div id=w style=\"width:80px;height:80px;padding:1px 4px 8px 16px;"
                 "scrollbar-width:none\"><div style=\"margin:-100px;width:300px;height:300px\"></div></div>';"
                 "var w = document.getElementById('w');"
                 "function size(css) { w.style.cssText += ';' + css; return [w.scrollWidth, w.scrollHeight].join(); }");
        const Case cases[] = {
            {"size('display:block;direction:ltr')", "216,201"},
            {"size('direction:rtl')", "204,201"},
            {"size('overflow:hidden')", "204,201"},
            // A flex row's end padding is not added beyond its items.
            {"size('overflow:visible;display:flex;direction:ltr')", "196,201"},
            {"size('direction:rtl')", "184,201"},
            {"size('direction:ltr;flex-direction:row-reverse')", "184,201"},
            {"size('flex-direction:row;flex-wrap:wrap-reverse')", "196,208"},
            // A right-to-left column puts an item that keeps its width at the right.
            {"size('flex-wrap:nowrap;flex-direction:column;direction:rtl')", "204,181"},
            {"size('flex-direction:column-reverse;direction:ltr')", "216,188"},
        };
        ExpectCases(cases);
    }

    // A table element measures as its wrapper box: the table's border box with its captions'
    // margin boxes, and no border of its own; offsets from the table count from that box too.
    TEST_F(ViewGeometryTest, TablesMeasureAsTheirWrapperBox)
    {
        Evaluate("function metrics(html) { document.body.innerHTML = html; var t = document.querySelector('table');"
                 "  return [t.clientWidth, t.clientHeight, t.clientLeft, t.clientTop, t.scrollWidth, t.scrollHeight,"
                 "    t.offsetWidth, t.offsetHeight].join(); }"
                 "function offsets(selector) { var e = document.querySelector(selector);"
                 "  return [e.offsetParent.localName, e.offsetLeft, e.offsetTop].join(); }");
        const Case cases[] = {
            {"metrics('<table style=\"width:20px;height:30px;border:solid;border-width:1px 2px 3px 4px;"
             "box-sizing:content-box\">')",
             "26,34,0,0,26,34,26,34"},
            {"metrics('<table style=\"border-spacing:0;border:5px solid\"><caption style=\"width:30px;height:40px;"
             "margin:2px\">c</caption><tr><td style=\"width:50px;height:20px;padding:0\"></td></tr></table>')",
             "60,74,0,0,60,74,60,74"},
            {"[offsets('caption'), offsets('td')].join(' ')", "table,2,2 table,5,49"},
            {"metrics('<table style=\"caption-side:bottom;border-spacing:0\"><caption style=\"height:40px\">c</caption>"
             "<tr><td style=\"width:50px;height:300px;padding:0\"></td></tr></table>')",
             "50,340,0,0,50,340,50,340"},
            {"[offsets('td'), offsets('caption')].join(' ')", "table,0,0 table,0,300"},
        };
        ExpectCases(cases);
    }

    TEST_F(ViewGeometryTest, RectListsAreFixedIndexedAndIterable)
    {
        Evaluate("document.body.innerHTML = '<div id=a style=\"width:10px;height:10px\"></div>';"
                 "var list = document.getElementById('a').getClientRects();");
        const Case cases[] = {
            {"[list.length, list.item(0) === list[0], list.item(-1), list[1]].join()", "1,true,,"},
            {"[...list].length", "1"},
            {"[delete list[0], Reflect.defineProperty(list, 0, { value: 1 })].join()", "false,false"},
            {"Object.keys(list).join()", "0"},
            {"String(list)", "[object DOMRectList]"},
        };
        ExpectCases(cases);
        EXPECT_EQ(Thrown("list.item()"),
                  "TypeError: Failed to execute 'item' on 'DOMRectList': 1 argument required, but only 0 present.");
    }

    TEST_F(ViewGeometryTest, ElementBoxesAndMetrics)
    {
        Evaluate(Boxes);
        const Case cases[] = {
            {"box(a)", "10 20 114 64"},
            {"[a.clientTop, a.clientLeft, a.clientWidth, a.clientHeight].join()", "2,2,110,60"},
            {"[a.offsetTop, a.offsetLeft, a.offsetWidth, a.offsetHeight].join()", "20,10,114,64"},
            {"a.offsetParent === document.body", "true"},
            {"[f.offsetParent, document.body.offsetParent, document.documentElement.offsetParent].join()", ",,"},
            {"[a.scrollWidth, a.scrollHeight].join()", "110,60"},
            // The page is in quirks mode: the body is the scrolling element and answers the viewport.
            {"[document.body.clientWidth === innerWidth, document.body.clientHeight === innerHeight].join()", "true,true"},
            {"document.body.insertAdjacentHTML('beforeend', '<table><tr><td id=cell><span id=plain>x</span>"
             "<span id=moved style=\"position:relative\">y</span></td></tr></table>');"
             "[document.getElementById('plain').offsetParent.id, document.getElementById('moved').offsetParent.localName].join()",
             "cell,body"},
            {"a.checkVisibility()", "true"},
            // A deep static ancestry (as deep as layout nests boxes) leads to the body.
            {"var nest = document.body.appendChild(document.createElement('div')), tip = nest;"
             " for (let i = 0; i < 300; ++i) tip = tip.appendChild(document.createElement('div'));"
             " var found = tip.offsetParent === document.body; nest.remove(); found",
             "true"},
            // Detached and undisplayed elements answer zeros.
            {"var d = document.createElement('div'); [box(d), d.getClientRects().length, d.clientWidth,"
             " d.offsetWidth, d.offsetParent, d.checkVisibility()].join()",
             "0 0 0 0,0,0,0,,false"},
            {"a.style.display = 'none'; [box(a), a.offsetParent, a.checkVisibility()].join()", "0 0 0 0,,false"},
            {"a.style.display = ''; a.style.visibility = 'hidden'; [a.checkVisibility(), a.checkVisibility({ checkVisibilityCSS: true }),"
             " a.checkVisibility({ visibilityProperty: 1 })].join()",
             "true,false,false"},
            {"a.style.visibility = ''; a.style.display = ''; a.style.opacity = '0'; [a.checkVisibility(), a.checkVisibility({ checkOpacity: true }),"
             " a.checkVisibility({ opacityProperty: true })].join()",
             "true,false,false"},
        };
        ExpectCases(cases);
        EXPECT_EQ(Thrown("Element.prototype.getBoundingClientRect.call(document)"), "TypeError: Illegal invocation");
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'offsetTop').get.call("
                         "document.createElementNS('http://www.w3.org/2000/svg', 'g'))"),
                  "TypeError: Illegal invocation");
    }

    TEST_F(ViewGeometryTest, TransformsAndInlineBoxes)
    {
        Evaluate("document.body.innerHTML = '<div id=r style=\"position:absolute;left:100px;top:100px;width:100px;"
                 "height:100px;transform:rotate(45deg)\"></div><p id=p style=\"width:60px\"><span id=s>aa bb cc dd ee ff"
                 " gg hh</span></p>';"
                 "var r = document.getElementById('r'), s = document.getElementById('s');");
        // An image's x and y are its border box's place in layout, transforms left out.
        EXPECT_EQ(Run("document.body.insertAdjacentHTML('beforeend', '<img id=m style=\"position:absolute;left:7px;top:9px;"
                      "width:5px;height:5px;border:1px solid;transform:translate(50px, 50px)\">');"
                      "var m = document.getElementById('m'); [m.x, m.y, Math.round(m.getBoundingClientRect().x)].join()"),
                  "7,9,57");
        // The rotated square's bounds grow by the diagonal; its offset size does not.
        EXPECT_EQ(Run("var b = r.getBoundingClientRect(); [Math.round(b.width), r.offsetWidth].join()"), "141,100");
        // A span broken over lines answers one rectangle per line and no client width.
        EXPECT_EQ(Run("[s.getClientRects().length > 1, s.clientWidth].join()"), "true,0");
        // Form controls and outer svg elements sit in the line as boxes of their own.
        EXPECT_EQ(Run("document.body.insertAdjacentHTML('beforeend', '<input id=i style=\"height:20px;padding:2px;border:1px solid\">"
                      "<svg id=g width=30 height=30 style=\"border:5px solid\"></svg>');"
                      "var i = document.getElementById('i'), g = document.getElementById('g');"
                      "[i.clientHeight, i.clientTop, i.getClientRects().length, g.clientWidth, g.clientTop].join()"),
                  "24,1,1,30,5");
    }

    TEST_F(ViewGeometryTest, AnAbsoluteBoxAndAnEmptySpanInALineComeAfterTheSpaceBeforeThem)
    {
        // Each is where an inline-block after the same space goes: after the space, not at the end
        // of the word; the text after them starts after one space.
        Evaluate("document.body.innerHTML = '<div>Text before the box <span id=a style=\"position:absolute;width:50px;"
                 "height:20px\"></span> and text after it.</div><div>Text before the box <span id=e></span> and"
                 " <span id=ea>text</span> after it.</div><div>Text before the box <span id=i style=\"display:"
                 "inline-block\"></span>and <span id=ia>text</span> after it.</div>';"
                 "function left(id) { return document.getElementById(id).getBoundingClientRect().left; }"
                 "function offset(id) { return document.getElementById(id).offsetLeft; }");
        const Case cases[] = {
            {"[left('i'), offset('i')].join()", "168,168"},
            {"[left('a') - left('i'), left('e') - left('i'), offset('a') - offset('i'), offset('e') - offset('i')].join()",
             "0,0,0,0"},
            {"left('ea') - left('ia')", "0"},
        };
        ExpectCases(cases);
    }

    TEST_F(ViewGeometryTest, AnAbsoluteBoxAndAnEmptySpanInALineMoveWithItsAlignment)
    {
        // In each alignment both are where an inline-block after the same space goes, which the
        // alignment moves; the absolute box keeps its top.
        Evaluate("var html = '';"
                 "['left', 'center', 'right', 'justify'].forEach(function (align) {"
                 "  var style = 'text-align:' + align + (align == 'justify' ? ';width:250px' : '');"
                 "  html += '<div style=\"' + style + '\">Text before the box <span id=a' + align +"
                 "    ' style=\"position:absolute;width:50px;height:20px\"></span> and text after it.</div>' +"
                 "    '<div style=\"' + style + '\">Text before the box <span id=e' + align + '></span> and text'"
                 "    + ' after it.</div><div style=\"' + style + '\">Text before the box <span id=i' + align +"
                 "    ' style=\"display:inline-block\"></span>and text after it.</div>';"
                 "});"
                 "document.body.innerHTML = html;"
                 "function rect(id) { return document.getElementById(id).getBoundingClientRect(); }"
                 "function topIn(id) {"
                 "  return rect(id).top - document.getElementById(id).parentNode.getBoundingClientRect().top; }"
                 "function offset(id) { return document.getElementById(id).offsetLeft; }");
        const Case cases[] = {
            {"['center', 'right', 'justify'].map(function (a) { return rect('i' + a).left > rect('ileft').left; })"
             ".join()",
             "true,true,true"},
            {"['left', 'center', 'right', 'justify'].map(function (a) { return [rect('a' + a).left - rect('i' + "
             "a).left, rect('e' + a).left - rect('i' + a).left, offset('a' + a) - offset('i' + a)].join(); })"
             ".join(' ')",
             "0,0,0 0,0,0 0,0,0 0,0,0"},
            {"['center', 'right', 'justify'].map(function (a) { return topIn('a' + a) - topIn('aleft'); }).join()",
             "0,0,0"},
        };
        ExpectCases(cases);
    }

    TEST_F(ViewGeometryTest, GeometryFollowsChangesMadeInTheSameScript)
    {
        Evaluate(Boxes);
        // Each read after a change sees it, though layout already ran in this turn.
        EXPECT_EQ(Run("var seen = [];"
                      "for (let w = 1; w <= 3; ++w) { a.setAttribute('style', 'position:absolute;width:' + (w * 10) + 'px');"
                      "  seen.push(a.getBoundingClientRect().width); }"
                      "seen.join()"),
                  "10,20,30");
        EXPECT_EQ(Run("a.textContent = ''; var before = a.offsetHeight; a.style.height = 'auto';"
                      "a.appendChild(document.createElement('div')).style.height = '33px';"
                      "[before, a.offsetHeight].join()"),
                  "0,33");
        // Focus changes style through :focus; the next read sees it.
        EXPECT_EQ(Run("document.head.insertAdjacentHTML('beforeend', '<style>#i { width: 20px; padding: 0; border: 0 } #i:focus { width: 77px }</style>');"
                      "document.body.insertAdjacentHTML('beforeend', '<input id=i>');"
                      "var i = document.getElementById('i'); var w0 = i.offsetWidth; i.focus();"
                      "[w0, i.offsetWidth].join()"),
                  "20,77");
        // A clean page is not laid out again by a second read.
        EXPECT_EQ(Run("box(a) === box(a)"), "true");
    }

    TEST_F(ViewGeometryTest, GeometryFollowsChangesThatDidNotMarkThePage)
    {
        Evaluate("document.body.innerHTML = '<div id=h style=\"width:50%;height:10px\"></div>';"
                 "var h = document.getElementById('h');");
        engine.RunDueTasks();
        EXPECT_EQ(Run("h.offsetWidth"), "392");
        // A resize reaches the page without marking it for an update.
        page->SetViewportSize(600, 600);
        EXPECT_EQ(Run("h.offsetWidth"), "292");
        // Nor does a change made natively, after a read that laid out in this turn.
        page->document->GetElementById("h")->SetAttribute("style", "width:10px;height:10px");
        EXPECT_EQ(Run("h.offsetWidth"), "10");
    }

    TEST_F(ViewGeometryTest, ScrollingTheWindowAndElements)
    {
        Evaluate(Boxes);
        const Case cases[] = {
            {"scrollTo(0, 100); [scrollY, pageYOffset, box(a), box(f)].join()", "100,100,10 -80 114 64,300 40 20 20"},
            {"scrollBy(0, 10); scrollY", "110"},
            {"scrollTo({ top: NaN }); scrollY", "0"},
            {"scrollTo({ left: 5 }); scrollY", "0"},
            // The page is in quirks mode: the body scrolls the viewport, the root answers its own box.
            {"document.scrollingElement === document.body", "true"},
            {"document.body.scrollTop = 50; [scrollY, document.body.scrollTop, document.documentElement.scrollTop].join()",
             "50,50,0"},
            {"document.body.scrollTop = Infinity; scrollY", "0"},
            {"document.body.scrollTop = -5; scrollY", "0"},
            {"a.scrollIntoView(); scrollY", "20"},
            {"scrollX = 3; scrollX", "3"},
        };
        ExpectCases(cases);
        EXPECT_EQ(Settled("scrollTo(5).then(() => done = 'resolved', e => done = e.message)"),
                  "Failed to execute 'scrollTo' on 'Window': The provided value is not of type 'ScrollToOptions'.");
        EXPECT_EQ(Settled("scrollTo({ behavior: 'jump' }).then(() => done = 'resolved', e => done = e.message)"),
                  "Failed to execute 'scrollTo' on 'Window': Failed to read the 'behavior' property from "
                  "'ScrollOptions': The provided value 'jump' is not a valid enum value of type ScrollBehavior.");
        EXPECT_EQ(Settled("a.scrollIntoView({ block: 'middle' }).then(() => done = 'resolved', e => done = e.message)"),
                  "Failed to execute 'scrollIntoView' on 'Element': Failed to read the 'block' property from "
                  "'ScrollIntoViewOptions': The provided value 'middle' is not a valid enum value of type "
                  "ScrollLogicalPosition.");
        EXPECT_EQ(Settled("scrollBy(0, 0).then(r => done = JSON.stringify(r))"), "{\"interrupted\":false}");
        // A scroll container keeps its own position, clamped to its range.
        Evaluate("document.body.insertAdjacentHTML('beforeend', '<div id=c style=\"position:absolute;top:0;"
                 "width:50px;height:50px;overflow:auto\"><div id=inner style=\"height:500px\"></div></div>');"
                 "var c = document.getElementById('c');");
        // Scrolls reach script as "scroll" events in a later task, at the element and at the document.
        EXPECT_EQ(Settled("var heard = []; c.addEventListener('scroll', () => heard.push('element'));"
                          "document.addEventListener('scroll', () => heard.push('document'));"
                          "c.scrollTop = 20; scrollTo(0, 40); setTimeout(() => done = heard.sort().join(), 0);"),
                  "document,element");
        EXPECT_EQ(Run("c.scrollTop = 30; c.scrollBy(0, 1000); [c.scrollTop, c.scrollHeight,"
                      " document.getElementById('inner').scrollParent === c, f.scrollParent].join()"),
                  "450,500,true,");
    }

    // Two boxes whose "scroll" handlers scroll each other (kept in step, as a gutter and its text
    // are) fire once a frame each, not a task after task; the first event still comes at once.
    // Two boxes whose "scroll" handlers scroll each other, counting their events.
    constexpr const char* BoxesThatScrollEachOther =
        "document.body.insertAdjacentHTML('beforeend', '<div id=p style=\"height:50px;overflow:auto\">"
        "<div style=\"height:5000px\"></div></div><div id=q style=\"height:50px;overflow:auto\">"
        "<div style=\"height:5000px\"></div></div>');"
        "var p = document.getElementById('p'), q = document.getElementById('q'), counts = {p: 0, q: 0};"
        "p.onscroll = () => { counts.p++; q.scrollTop = (p.scrollTop + 1) % 4000; };"
        "q.onscroll = () => { counts.q++; p.scrollTop = (q.scrollTop + 1) % 4000; };"
        "var first = -1; p.scrollTop = 1; setTimeout(() => first = counts.p, 0); undefined";

    // Both boxes go on scrolling, each once a frame (one more for the frame the first came in).
    void ExpectEachBoxScrolledOnceAFrame(const std::string& p, const std::string& q, int frames)
    {
        for (const std::string& count : {p, q})
        {
            EXPECT_GE(std::stoi(count), frames - 1) << count;
            EXPECT_LE(std::stoi(count), frames + 1) << count;
        }
    }

    TEST_F(ViewGeometryTest, ScrollEventsOfBoxesThatScrollEachOtherComeOnceAFrame)
    {
        Evaluate(BoxesThatScrollEachOther);
        // Frames as the window runs them: the tasks due within a frame's time, then one
        // rendering update.
        constexpr int frames = 20;
        for (int frame = 0; frame < frames; ++frame)
            engine.RunFrameTurns(0.016f);
        EXPECT_EQ(Run("first"), "1");
        ExpectEachBoxScrolledOnceAFrame(Run("counts.p"), Run("counts.q"), frames);
    }

    // The rendering updates that input events make between frames (each event updates the pages
    // it changed) begin no frame of their own: with four events and their tasks in each frame, the
    // boxes still scroll once a frame each, not once an event.
    TEST_F(ViewGeometryTest, InputEventsBetweenFramesDoNotMakeScrollEventsComeMoreOften)
    {
        Evaluate(BoxesThatScrollEachOther);
        browser::dom::Node* body = page->document->Body();
        ASSERT_NE(body, nullptr);
        constexpr int frames = 20;
        for (int frame = 0; frame < frames; ++frame)
        {
            for (int event = 0; event < 4; ++event)
            {
                engine.DispatchInputEvent(*page, body, "input", "insertText", "a");
                engine.RunTurnTasks();
            }
            engine.RunDueTasks();
        }
        ExpectEachBoxScrolledOnceAFrame(Run("counts.p"), Run("counts.q"), frames);
    }

    // A sticky header and a sticky first column inside a scrolling box hold at its edges when a
    // script scrolls it, for the box's rectangle and for hit testing; a change of the scroll within
    // one script is seen at once (the figures of a reference browser run headless on the same page).
    TEST_F(ViewGeometryTest, StickyBoxesHoldInTheirScrollingBoxForScript)
    {
        Evaluate("document.body.innerHTML = '<div id=s style=\"position:absolute;left:20px;top:30px;width:300px;"
                 "height:200px;overflow:auto\"><div style=\"height:50px\"></div><div id=t style=\"position:sticky;"
                 "top:0;height:40px\"></div><div style=\"height:2000px\"></div></div><div id=w style=\""
                 "position:absolute;left:20px;top:300px;width:300px;height:200px;overflow:auto\"><div style=\""
                 "display:flex;width:2000px\"><div id=c style=\"position:sticky;left:0;width:60px;height:100px;"
                 "flex:none\"></div></div></div>';"
                 "var s = document.getElementById('s'), t = document.getElementById('t'),"
                 " w = document.getElementById('w'), c = document.getElementById('c');"
                 "function corner(e) { const r = e.getBoundingClientRect(); return r.x + ' ' + r.y; }");
        EXPECT_EQ(Run("s.scrollTop = 300; w.scrollLeft = 300;"
                      "[corner(t), document.elementFromPoint(25, 35).id, corner(c),"
                      " document.elementFromPoint(25, 305).id, (s.scrollTop = 0, corner(t))].join()"),
                  "20 30,t,20 300,c,20 80");
    }

    // A table takes overflow auto and scroll as visible, as it computes and as it scrolls: its
    // sticky header holds in the box around it, and its scrollTop stays 0 whatever a script sets.
    // Hidden on both axes makes it the box the header sticks to, whose top stays where its
    // rows scroll to (it scrolls 50 down its own overflow, which a block in its cell makes, and
    // the header holds at its top), and clip leaves the header to the box around.
    // Beside a value that scrolls, a block's clip computes to hidden. The places are a reference
    // browser's for the same markup.
    TEST_F(ViewGeometryTest, ATableWithOverflowIsNoScrollContainerForScript)
    {
        Evaluate("function table(overflow) {"
                 "  let rows = '';"
                 "  for (let i = 0; i < 40; ++i) rows += '<tr><td style=\"height:30px;padding:0\">r</td></tr>';"
                 "  document.body.innerHTML = '<div id=s style=\"position:absolute;left:20px;top:30px;width:300px;"
                 "height:200px;overflow:auto\"><table id=table style=\"border-spacing:0;' + overflow + '\"><thead>"
                 "<tr><th id=t style=\"position:sticky;top:0;height:30px;padding:0\">h</th></tr></thead><tbody>' +"
                 "    rows + '<tr><td style=\"padding:0\"><div style=\"position:relative;height:10px\"><div style=\""
                 "position:absolute;top:10px;height:100px\"></div></div></td></tr></tbody></table></div>';"
                 "  const s = document.getElementById('s'), t = document.getElementById('t'),"
                 "    box = document.getElementById('table');"
                 "  s.scrollTop = 300; box.scrollTop = 50;"
                 "  const r = t.getBoundingClientRect();"
                 "  return [getComputedStyle(box).overflow, r.y, box.scrollTop].join(); }");
        const Case cases[] = {
            {"table('overflow:auto')", "visible,30,0"},
            {"table('overflow:scroll')", "visible,30,0"},
            {"table('overflow-y:scroll')", "visible,30,0"},
            {"table('overflow:hidden auto')", "visible,30,0"},
            {"table('display:inline-table;overflow:auto')", "visible,30,0"},
            {"table('overflow:clip')", "clip,30,0"},
            {"table('overflow:hidden')", "hidden,-270,50"},
            {"table('display:block;overflow:auto')", "auto,-270,50"},
            {"(document.body.innerHTML = '<div id=c style=\"overflow:clip auto\"></div>',"
             " getComputedStyle(document.getElementById('c')).overflow)",
             "hidden auto"},
        };
        ExpectCases(cases);
    }

    // A scrolling box's scroll size counts sticky boxes and what they hold where they stand in
    // flow, not where the first view pulled them (a bottom:0 footer 440 px up), and a transform
    // under a sticky box turns about the origin its box has in flow. Transforms above the
    // scrolling box turn it and its content alike, so they count for nothing. Each box is 300 by
    // 200 and unscrolled; the sizes are headless Chromium's for the same markup.
    TEST_F(ViewGeometryTest, ScrollSizesCountStickyBoxesInFlow)
    {
        Evaluate("function size(content, style = '') {"
                 "  document.body.innerHTML = '<div id=s style=\"position:absolute;left:20px;top:30px;width:300px;"
                 "height:200px;overflow:auto;' + style + '\">' + content + '</div>';"
                 "  const s = document.getElementById('s'); return [s.scrollWidth, s.scrollHeight].join(); }");
        const Case cases[] = {
            {"size('<div style=\"height:600px\"></div><div style=\"position:sticky;bottom:0;height:40px\"></div>')",
             "300,640"},
            // A footer in a footer, the inner one's content overflowing it.
            {"size('<div style=\"height:600px\"></div><div style=\"position:sticky;bottom:0;height:40px\"><div"
             " style=\"position:sticky;bottom:0;height:40px\"><div style=\"height:120px\"></div></div></div>')",
             "300,720"},
            // A footer at the end of a block that does not scroll, one that overflows it.
            {"size('<div style=\"height:100px\"><div style=\"height:560px\"></div><div style=\"position:sticky;"
             "bottom:0;height:40px\"></div></div>')",
             "300,600"},
            // What a footer holds positioned: a fixed box stays with the view, an absolute one and
            // a fixed one its transform holds move with the footer.
            {"size('<div style=\"height:600px\"></div><div style=\"position:sticky;bottom:0;height:40px\"><div"
             " style=\"position:fixed;left:0;top:0;width:10px;height:1000px\"></div></div>')",
             "300,640"},
            {"size('<div style=\"height:600px\"></div><div style=\"position:sticky;bottom:0;height:40px\"><div"
             " style=\"position:absolute;left:0;top:0;width:10px;height:100px\"></div></div>')",
             "300,700"},
            {"size('<div style=\"height:600px\"></div><div style=\"position:sticky;bottom:0;height:40px;"
             "transform:translate(0)\"><div style=\"position:fixed;left:0;top:0;width:10px;height:100px\"></div>"
             "</div>')",
             "300,700"},
            // A footer scaled about its middle: 580 to 660 in flow.
            {"size('<div style=\"height:600px\"></div><div style=\"position:sticky;bottom:0;height:40px;width:100px;"
             "transform:scale(2)\"></div>')",
             "300,660"},
            // The scaled box inside the footer.
            {"size('<div style=\"height:600px\"></div><div style=\"position:sticky;bottom:0;height:40px\"><div"
             " style=\"height:40px;width:100px;transform:scale(2)\"></div></div>')",
             "300,660"},
            // A scaled footer inside a box scaled from its corner.
            {"size('<div style=\"transform:scale(2);transform-origin:0 0;height:300px\"><div style=\"height:260px\">"
             "</div><div style=\"position:sticky;bottom:0;height:40px;width:100px;transform:scale(2)\"></div></div>')",
             "600,640"},
            // A footer inside a box turned about its middle.
            {"size('<div style=\"transform:rotate(180deg)\"><div style=\"height:600px\"></div><div style=\""
             "position:sticky;bottom:0;height:40px\"></div></div>')",
             "300,640"},
            // A last column at right 0 turned on its side: 920 to 1020 in flow.
            {"size('<div style=\"display:flex;width:300px\"><div style=\"width:940px;flex:none;height:100px\"></div>"
             "<div style=\"position:sticky;right:0;width:60px;height:100px;flex:none;transform:rotate(90deg)\"></div>"
             "</div>')",
             "1020,200"},
            // Right to left, the scroll starts at the right edge: a scaled box wholly left of it
            // still counts (-730 to -610), the sticky one pulled into the view at its in-flow place.
            {"size('<div style=\"display:flex;width:300px\"><div style=\"width:940px;flex:none;height:100px\"></div>"
             "<div style=\"width:60px;height:100px;flex:none;transform:scale(2)\"></div></div>', 'direction:rtl')",
             "1030,200"},
            {"size('<div style=\"display:flex;width:300px\"><div style=\"width:940px;flex:none;height:100px\"></div>"
             "<div style=\"position:sticky;left:0;width:60px;height:100px;flex:none;transform:scale(2)\"></div></div>',"
             " 'direction:rtl')",
             "1030,200"},
            // Above the top it is out of reach all the same.
            {"size('<div style=\"width:60px;height:100px;transform:translateY(-200px)\"></div>', 'direction:rtl')",
             "300,200"},
        };
        ExpectCases(cases);
        // The scrolling box inside a box turned on its side.
        EXPECT_EQ(Run("document.body.innerHTML = '<div style=\"transform:rotate(90deg);width:300px\"><div id=s"
                      " style=\"width:300px;height:200px;overflow:auto\"><div style=\"width:1000px;height:50px;"
                      "transform:scale(1)\"></div></div></div>';"
                      "const s = document.getElementById('s'); [s.scrollWidth, s.scrollHeight].join()"),
                  "1000,200");
    }

    TEST_F(ViewGeometryTest, MatchMediaTrimsAndFiresChangeAfterResize)
    {
        const Case cases[] = {
            {"matchMedia('  (min-width: 700px) ').media", "(min-width: 700px)"},
            {"[matchMedia('').media, matchMedia('  ').matches].join()", ",true"},
            {"matchMedia('\\f(min-width: 1px)').media.charCodeAt(0)", "12"},
            {"matchMedia('x') !== matchMedia('x')", "true"},
            {"matchMedia('(min-width: 700px)').matches", "true"},
        };
        ExpectCases(cases);
        EXPECT_EQ(Thrown("matchMedia()"),
                  "TypeError: Failed to execute 'matchMedia' on 'Window': 1 argument required, but only 0 present.");
        Evaluate("var log = []; var wide = matchMedia('(min-width: 700px)'), narrow = matchMedia('(max-width: 699px)');"
                 "var quiet = matchMedia('(min-width: 700px)');"
                 "addEventListener('resize', () => log.push('resize'));"
                 "narrow.addListener(e => log.push('narrow:' + e.matches + ':' + e.media));"
                 "function onWide(e) { log.push('wide:' + e.matches); }"
                 "wide.addListener(onWide); wide.addListener(onWide); wide.addListener(null);");
        engine.RunDueTasks();
        page->SetViewportSize(600, 600);
        for (int turn = 0; turn < 5; ++turn)
            engine.RunDueTasks();
        EXPECT_EQ(Run("log.join(' ')"), "resize narrow:true:(max-width: 699px) wide:false");
        EXPECT_EQ(Run("quiet.matches"), "false");
        // removeListener takes off a listener added through addEventListener.
        Evaluate("log = []; wide.removeListener(onWide); narrow.addEventListener('change', onWide);"
                 "narrow.removeListener(onWide);");
        page->SetViewportSize(800, 600);
        for (int turn = 0; turn < 5; ++turn)
            engine.RunDueTasks();
        EXPECT_EQ(Run("log.join(' ')"), "resize narrow:false:(max-width: 699px)");
    }

    TEST_F(ViewGeometryTest, RangeRectangles)
    {
        Evaluate("document.body.innerHTML = '<p id=p style=\"margin:0;position:absolute;top:0;left:0\">a  b</p>"
                 "<div id=box style=\"position:absolute;top:100px;left:0;width:30px;height:40px\">xx</div>';"
                 "var t = document.getElementById('p').firstChild, range = document.createRange();");
        const Case cases[] = {
            {"range.setStart(t, 1); range.setEnd(t, 1); var l = range.getClientRects();"
             " [l.length, l[0].width, l[0].height > 0].join()",
             "1,0,true"},
            // The two spaces collapse into one rendered space: the range covers exactly it.
            {"range.setEnd(t, 2); var one = range.getBoundingClientRect().width;"
             " range.setEnd(t, 3); one > 0 && range.getBoundingClientRect().width === one",
             "true"},
            // A preserved line break shows in no fragment: the next line's first character is at its start.
            {"document.body.insertAdjacentHTML('beforeend', '<div id=pre style=\"white-space:pre;position:absolute;top:200px\">"
             "ab\\ncd</div>'); var pre = document.getElementById('pre').firstChild;"
             "function caret(n) { const r = document.createRange(); r.setStart(pre, n); r.setEnd(pre, n);"
             " return r.getBoundingClientRect(); }"
             "[caret(0).x === caret(3).x, caret(2).x > caret(3).x, caret(3).y > caret(0).y].join()",
             "true,true,true"},
            {"range.selectNode(document.getElementById('box')); var b = range.getClientRects();"
             " [b.length, b[0].y, b[0].width, b[0].height].join()",
             "1,100,30,40"},
            // A range deep in a tree of 10^4 nested elements finds its common ancestor in linear time.
            // The chain is built from its leaf up, each insertion under a parent without ancestors,
            // so that building it stays linear too, then inserted whole.
            {"var leaf = document.createElement('span'); leaf.textContent = 'deep'; var chain = leaf;"
             " for (let i = 1; i < 10000; ++i) { const outer = document.createElement('span'); outer.appendChild(chain); chain = outer; }"
             " var deep = document.body.appendChild(document.createElement('div')); deep.style.display = 'none';"
             " deep.appendChild(chain); var other = deep.appendChild(document.createElement('b')); other.textContent = 'x';"
             " range.setStart(leaf.firstChild, 1); range.setEnd(other.firstChild, 1);"
             " [range.getClientRects().length, range.getBoundingClientRect().width].join()",
             "0,0"},
            {"deep.remove(); range.selectNodeContents(document.createElement('div'));"
             " [range.getClientRects().length, range.getBoundingClientRect().width].join()",
             "0,0"},
        };
        ExpectCases(cases);
    }

    // A line broken at a soft hyphen ends in a hyphen: the soft hyphen's one character takes its
    // rectangle there, with a hyphen's width; where the line does not break it takes none.
    TEST_F(ViewGeometryTest, RangeRectanglesOfASoftHyphen)
    {
        Evaluate("const at = 'margin:0;position:absolute;left:0;top:';"
                 "document.body.innerHTML = '<p id=narrow style=\"' + at + '0;width:1px\">aaaa&shy;bb</p>'"
                 " + '<p id=wide style=\"' + at + '100px\">aaaa&shy;bb</p>'"
                 " + '<p id=shown style=\"' + at + '200px\">aaaa&#x2010;</p>';"
                 "function span(id, a, b) { const r = document.createRange(), t = document.getElementById(id).firstChild;"
                 " r.setStart(t, a); r.setEnd(t, b); return r; }"
                 "function width(id, a, b) { return span(id, a, b).getBoundingClientRect().width; }");
        const Case cases[] = {
            {"[width('shown', 4, 5) > 0, width('narrow', 4, 5) === width('shown', 4, 5)].join()", "true,true"},
            {"width('narrow', 0, 5) === width('shown', 0, 5)", "true"},
            // The whole text: two lines, the first the wider for its hyphen.
            {"var l = span('narrow', 0, 7).getClientRects();"
             " [l.length, l[0].width === width('shown', 0, 5), l[1].y > l[0].y, l[1].x].join()",
             "2,true,true,0"},
            {"width('narrow', 0, 7) === width('shown', 0, 5)", "true"},
            // Offsets still count the soft hyphen as one character: the first b starts the second line.
            {"var b = span('narrow', 5, 6).getBoundingClientRect(); [b.x, b.y === l[1].y, b.width > 0].join()",
             "0,true,true"},
            {"[width('wide', 4, 5), width('wide', 0, 5) === width('wide', 0, 4)].join()", "0,true"},
        };
        ExpectCases(cases);
    }

    // An svg element at (100, 100), 300 by 200, without a viewBox; a second one scales its
    // content by 2 through its viewBox. The shapes do not overlap unless a case says so.
    constexpr const char* SVGScene =
        "document.body.innerHTML = '<svg id=sv style=\"position:absolute;left:100px;top:100px\" width=300 height=200>"
        "<defs><rect id=d width=5 height=5 /></defs>"
        "<rect id=r x=10 y=20 width=50 height=60 fill=blue />"
        "<rect id=top x=30 y=30 width=10 height=10 />"
        "<circle id=c cx=200 cy=50 r=20 />"
        "<g transform=\"translate(5 6) scale(2)\"><rect id=gr x=10 y=80 width=10 height=5 /></g>"
        "<rect id=rot width=10 height=10 transform=\"translate(50 150) rotate(45)\" />"
        "<rect id=s x=100 y=100 width=20 height=20 stroke=black stroke-width=10 />"
        "<rect id=hollow x=250 y=20 width=40 height=40 fill=none stroke=black stroke-width=2 />"
        "<rect id=pn x=10 y=100 width=20 height=20 style=\"pointer-events:none\" />"
        "<line id=l x1=250 y1=150 x2=290 y2=150 stroke=black stroke-width=4 />"
        "<image id=im x=150 y=10 width=30 height=20 href=\"data:image/png;base64,"
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==\" />"
        "<svg id=n x=200 y=120 width=40 height=40 viewBox=\"0 0 10 10\"><rect id=nr x=5 y=5 width=5 height=5 /></svg>"
        "<use id=u href=\"#d\" x=10 y=150 />"
        "</svg>"
        "<svg id=vb style=\"position:absolute;left:500px;top:0\" width=100 height=100 viewBox=\"0 0 50 50\">"
        "<rect id=vr x=10 y=10 width=20 height=10 /></svg>';"
        "const byId = id => document.getElementById(id);"
        "function box(id) { const r = byId(id).getBoundingClientRect();"
        " return [r.x, r.y, r.width, r.height].map(Math.round).join(' '); }"
        "function at(x, y) { const e = document.elementFromPoint(x, y); return e ? e.id || e.localName : 'null'; }"
        "function all(x, y) { return document.elementsFromPoint(x, y).map(e => e.id || e.localName).join(); }";

    // The elements an svg element's render tree draws have the rectangles of their geometry,
    // through transforms, viewBoxes and nested viewports, strokes left out.
    TEST_F(ViewGeometryTest, SVGElementsHaveTheRectanglesOfTheirGeometry)
    {
        Evaluate(SVGScene);
        const Case cases[] = {
            {"box('sv')", "100 100 300 200"},
            {"box('r')", "110 120 50 60"},
            {"box('c')", "280 130 40 40"},
            {"box('gr')", "125 266 20 10"},
            // The bounds of the rotated square's corners.
            {"box('rot')", "143 250 14 14"},
            {"box('s')", "200 200 20 20"},
            {"box('l')", "350 250 40 0"},
            {"box('im')", "250 110 30 20"},
            {"box('n')", "300 220 40 40"},
            {"box('nr')", "320 240 20 20"},
            {"box('u')", "110 250 5 5"},
            {"box('vr')", "520 20 40 20"},
            // Inside defs nothing is drawn.
            {"box('d') + ' ' + byId('d').getClientRects().length", "0 0 0 0 0"},
            {"var list = byId('r').getClientRects(); [list.length, list[0].x, list[0].height].join()", "1,110,60"},
            // Scrolling moves them with their svg element; a change shows in the next query.
            {"document.body.style.height = '3000px'; scrollTo(0, 40); box('r')", "110 80 50 60"},
            {"byId('nr').scrollIntoView(); [scrollX, scrollY, box('nr')].join()", "0,240,320 0 20 20"},
            {"byId('r').setAttribute('width', '70'); scrollTo(0, 0); box('r')", "110 120 70 60"},
            {"byId('sv').style.display = 'none'; box('r')", "0 0 0 0"},
        };
        ExpectCases(cases);
    }

    // Hit tests reach the shapes by their fill and stroke under pointer-events; a point of the
    // svg element that no shape takes gives the svg element.
    TEST_F(ViewGeometryTest, HitTestingReachesSVGShapes)
    {
        Evaluate(SVGScene);
        const Case cases[] = {
            {"at(115, 170)", "r"},
            {"at(105, 105)", "sv"},
            {"all(115, 170)", "r,sv,body,html"},
            // The later shape paints over the earlier one.
            {"all(135, 135)", "top,r,sv,body,html"},
            {"at(300, 150)", "c"},
            // Inside the circle's bounding box, outside the circle.
            {"at(282, 132)", "sv"},
            {"at(130, 270)", "gr"},
            {"at(150, 257)", "rot"},
            // The stroke reaches 5 beyond the fill.
            {"at(197, 210)", "s"},
            {"at(194, 210)", "sv"},
            // Without a fill only the stroke takes the pointer.
            {"at(370, 140)", "sv"},
            {"at(350, 140)", "hollow"},
            {"at(115, 215)", "sv"},
            {"at(370, 251)", "l"},
            {"at(265, 120)", "im"},
            {"at(330, 250)", "nr"},
            // Inside the nested svg, outside its rectangle.
            {"at(305, 225)", "sv"},
            // A use element's instance answers as the use element.
            {"at(112, 252)", "u"},
            {"at(530, 25)", "vr"},
            {"at(590, 90)", "vb"},
        };
        ExpectCases(cases);
        // Thousands of shapes stacked under one point are each listed once, topmost first.
        EXPECT_EQ(Run("const svgNS = 'http://www.w3.org/2000/svg'; var pile = document.createElementNS(svgNS, 'svg');"
                      "pile.setAttribute('style', 'position:absolute;left:700px;top:500px');"
                      "pile.setAttribute('width', '20'); pile.setAttribute('height', '20'); document.body.appendChild(pile);"
                      "for (let i = 0; i < 3000; ++i) { const r = pile.appendChild(document.createElementNS(svgNS, 'rect'));"
                      " r.setAttribute('width', '10'); r.setAttribute('height', '10'); }"
                      "var hits = document.elementsFromPoint(705, 505);"
                      "[hits.length, hits[0] === pile.lastChild, hits[3000] === pile, new Set(hits).size === hits.length].join()"),
                  "3003,true,true,true");
    }

    TEST_F(ViewGeometryTest, HitTestingFindsWhatTheDocumentMaySee)
    {
        Evaluate(Boxes);
        Evaluate("document.body.insertAdjacentHTML('beforeend', '<div id=host style=\"position:absolute;left:400px;"
                 "top:300px;width:50px;height:50px\"></div>'); var host = document.getElementById('host');");
        browser::dom::ShadowRoot* shadow = browser::dom::AttachShadowRoot(page->document->GetElementById("host"), 0);
        ASSERT_NE(shadow, nullptr);
        window->GlobalObject()->SetByName("root", engine.GetWrapper(shadow));
        Evaluate("root.appendChild(document.createElement('div')).setAttribute('style', 'width:50px;height:50px');"
                 "root.firstChild.id = 'inner';");
        const Case cases[] = {
            {"document.elementFromPoint(50, 40).id", "a"},
            {"document.elementsFromPoint(50, 40).map(e => e.localName).join()", "div,body,html"},
            {"[document.elementFromPoint(-1, 5), document.elementFromPoint(5, NaN),"
             " document.elementsFromPoint(5000, 5).length].join()",
             ",,0"},
            {"document.elementFromPoint(410, 310) === host", "true"},
            {"root.elementFromPoint(410, 310).id", "inner"},
            {"[innerWidth, innerHeight, devicePixelRatio, event].join()", "800,600,1,"},
            {"var seen; a.addEventListener('click', () => seen = window.event);"
             " a.dispatchEvent(new Event('click')); seen instanceof Event",
             "true"},
        };
        ExpectCases(cases);
        EXPECT_EQ(Thrown("Document.prototype.elementFromPoint.call(document.body, 0, 0)"), "TypeError: Illegal invocation");
        // Thousands of boxes stacked under one point are each listed once, topmost first.
        EXPECT_EQ(Run("var pile = document.createElement('div'); document.body.appendChild(pile);"
                      "for (let i = 0; i < 3000; ++i) pile.appendChild(document.createElement('div')).setAttribute('style',"
                      " 'position:absolute;left:600px;top:500px;width:5px;height:5px');"
                      "var hits = document.elementsFromPoint(602, 502);"
                      "[hits.length >= 3001, hits[0] === pile.lastChild, new Set(hits).size === hits.length,"
                      " hits[hits.length - 1] === document.documentElement].join()"),
                  "true,true,true,true");
    }

    TEST_F(ViewGeometryTest, MouseOffsetsMeasureFromThePaddingEdge)
    {
        Evaluate(Boxes);
        // The padding edge of a lies at 12, 22; a is positioned, so the layer point is from its border edge.
        EXPECT_EQ(Run("var got; a.addEventListener('click', e => got = [e.offsetX, e.offsetY, e.layerX, e.layerY]);"
                      "a.dispatchEvent(new MouseEvent('click', { clientX: 30, clientY: 40 })); got.join()"),
                  "18,18,20,20");
        // Outside dispatch and without a node the page point stands.
        EXPECT_EQ(Run("var m = new MouseEvent('click', { clientX: 10.25, clientY: 20 });"
                      "[m.offsetX, m.offsetY, m.layerX, m.layerY].join()"),
                  "10.25,20,10,20");
    }

    TEST_F(ViewGeometryTest, FileSystemHelpers)
    {
        using browser::scripting::FileSystemEntryIdentity;
        javascript::Runtime* runtime = Runtime();
        const auto thrownText = [&](auto&& call) -> std::string {
            try
            {
                call();
            }
            catch (const javascript::ThrownValue& thrown)
            {
                javascript::Object* error = static_cast<javascript::Object*>(thrown.GetValue().AsCell());
                javascript::Value name;
                javascript::Value message;
                error->GetByName(name, "name");
                error->GetByName(message, "message");
                const core::String nameText = javascript::ToString(runtime, name)->ToUtf8();
                const core::String messageText = javascript::ToString(runtime, message)->ToUtf8();
                return std::string(nameText.Data(), nameText.Length()) + ": " +
                       std::string(messageText.Data(), messageText.Length());
            }
            return "no exception";
        };
        EXPECT_EQ(thrownText([&] { browser::scripting::ThrowFileSystemError(runtime, 5); }),
                  "QuotaExceededError: The operation failed because it would cause the application to exceed its "
                  "storage quota.");
        EXPECT_EQ(thrownText([&] { browser::scripting::ThrowFileSystemError(runtime, 7); }),
                  "UnknownError: The operation failed for an unknown transient reason.");

        const javascript::Value receiver;
        const auto context = [&](const javascript::Value* arguments, uint64_t count) {
            return javascript::CallContext{runtime, nullptr, &receiver, arguments, count, nullptr, nullptr, javascript::Value()};
        };
        for (const char* refused : {"", ".", "..", "a/b", "a\\b"})
        {
            const javascript::Value argument = String(refused);
            const javascript::CallContext call = context(&argument, 1);
            EXPECT_EQ(thrownText([&] { browser::scripting::ValidateEntryName(call, 0, "getFileHandle", "FileSystemDirectoryHandle"); }),
                      "TypeError: Failed to execute 'getFileHandle' on 'FileSystemDirectoryHandle': Name is not allowed.")
                << refused;
        }
        for (const char* accepted : {"...", " . "})
        {
            const javascript::Value argument = String(accepted);
            const javascript::CallContext call = context(&argument, 1);
            EXPECT_EQ(std::string(browser::scripting::ValidateEntryName(call, 0, "m", "I").Data()), accepted);
        }
        // A boolean member of a non-object is false without any read.
        const javascript::Value number = javascript::Value::Number(5);
        EXPECT_FALSE(browser::scripting::ReadBooleanMember(context(&number, 1), 0, "create"));
        const javascript::Value options = Evaluate("({ create: 1, mode: 'Read' })");
        EXPECT_TRUE(browser::scripting::ReadBooleanMember(context(&options, 1), 0, "create"));
        const char* const modes[] = {"read", "readwrite"};
        EXPECT_EQ(thrownText([&] {
                      browser::scripting::ReadEnumMember(context(&options, 1), "mode", modes, 2, "createSyncAccessHandle",
                                                         "FileSystemFileHandle", "FileSystemSyncAccessHandleMode");
                  }),
                  "TypeError: Failed to execute 'createSyncAccessHandle' on 'FileSystemFileHandle': The provided value "
                  "'Read' is not a valid enum value of type FileSystemSyncAccessHandleMode.");
        EXPECT_EQ(std::string(browser::scripting::ReadEnumMember(context(&number, 1), "mode", modes, 2, "m", "I", "T").Data(), 4),
                  "read");

        core::Array<core::String> path;
        path.PushBack(core::String("dir"));
        path.PushBack(core::String("file"));
        core::Array<core::String> samePath;
        samePath.PushBack(core::String("dir"));
        samePath.PushBack(core::String("file"));
        int root = 0;
        const FileSystemEntryIdentity file{&root, false, "origin", "bucket", &path};
        const FileSystemEntryIdentity again{&root, false, "origin", "bucket", &samePath};
        const FileSystemEntryIdentity directory{&root, true, "origin", "bucket", &samePath};
        EXPECT_TRUE(browser::scripting::IsSameEntry(file, again));
        EXPECT_FALSE(browser::scripting::IsSameEntry(file, directory));
    }
}
}
