// Shadow trees from script: attachShadow with its dictionary and errors, declarative roots taken
// over, markup in and out of shadow roots, slots and their assignment, getRootNode, and the
// ElementInternals and fullscreen members.

#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

namespace shadow_binding_tests
{
using scripting_tests::BindingFixture;

namespace
{
    using ShadowBindingTest = BindingFixture;

    // Covers the refusals of attachShadow first, then the order in which the members of a full
    // dictionary are read.
    TEST_F(ShadowBindingTest, AttachShadowChecksItsDictionaryInOrder)
    {
        struct Case
        {
            const char* call;
            const char* thrown;
        };
        // Rows make hosts of their own, so they do not depend on one another; the row that needs a
        // used host attaches twice within its own script. The button row shows that the dictionary
        // is converted before the host is looked at, and that the mode is compared with case:
        // 'Open' is not 'open'. The last row calls the method on a document, which is a node but
        // not an element.
        const Case cases[] = {
            {"document.createElement('div').attachShadow()",
             "TypeError: Failed to execute 'attachShadow' on 'Element': 1 argument required, but only 0 present."},
            {"document.createElement('div').attachShadow(1)",
             "TypeError: Failed to execute 'attachShadow' on 'Element': The provided value is not of type "
             "'ShadowRootInit'."},
            {"document.createElement('div').attachShadow({})",
             "TypeError: Failed to execute 'attachShadow' on 'Element': Failed to read the 'mode' property from "
             "'ShadowRootInit': Required member is undefined."},
            // A bad mode is reported before an unsuitable host.
            {"document.createElement('button').attachShadow({mode: 'Open'})",
             "TypeError: Failed to execute 'attachShadow' on 'Element': The provided value 'Open' is not a valid "
             "enum value of type ShadowRootMode."},
            {"document.createElement('div').attachShadow({mode: 'open', slotAssignment: 'auto'})",
             "TypeError: Failed to execute 'attachShadow' on 'Element': The provided value 'auto' is not a valid "
             "enum value of type SlotAssignmentMode."},
            {"document.createElement('img').attachShadow({mode: 'open'})",
             "NotSupportedError: Failed to execute 'attachShadow' on 'Element': This element does not support "
             "attachShadow"},
            {"var twice = document.createElement('span'); twice.attachShadow({mode: 'open'});"
             "twice.attachShadow({mode: 'open'})",
             "NotSupportedError: Failed to execute 'attachShadow' on 'Element': Shadow root cannot be created on a "
             "host which already hosts a shadow tree."},
            {"Element.prototype.attachShadow.call(document, {mode: 'open'})", "TypeError: Illegal invocation"},
        };
        // The call is part of the failure message, as many rows share the start of their text.
        for (const Case& c : cases)
            EXPECT_EQ(Thrown(c.call), c.thrown) << c.call;
        // The members are read in code-point order of their names, each converted as it is read.
        EXPECT_EQ(Run("var order = []; var init = {};"
                      "['slotAssignment', 'serializable', 'mode', 'delegatesFocus', 'customElementRegistry', "
                      "'clonable'].forEach(function (n) { Object.defineProperty(init, n, {get: function () {"
                      "order.push(n); return n == 'mode' ? 'closed' : n == 'slotAssignment' ? 'manual' : 1; }}); });"
                      "var r = document.createElement('x-el').attachShadow(init);"
                      "order.join() + '|' + [r.mode, r.slotAssignment, r.delegatesFocus, r.clonable, r.serializable]"),
                  "clonable,customElementRegistry,delegatesFocus,mode,serializable,slotAssignment|"
                  "closed,manual,true,true,true");
    }

    // join() writes null as nothing, so the closed host's null shadowRoot is the empty text before
    // the first comma of ",closed,B".
    TEST_F(ShadowBindingTest, OpenAndClosedRoots)
    {
        // With only the mode given, the other members take their defaults: slots are assigned by
        // name and focus is not delegated.
        EXPECT_EQ(Run("var host = document.createElement('div'); document.body.appendChild(host);"
                      "var root = host.attachShadow({mode: 'open'});"
                      "[host.shadowRoot === root, root.host === host, root.mode, root.slotAssignment, "
                      "root instanceof ShadowRoot, root.delegatesFocus].join()"),
              "true,true,open,named,true,false");
        // A closed root is out of the host's reach, yet the returned object works.
        EXPECT_EQ(Run("var closedHost = document.createElement('p'); var shut = closedHost.attachShadow({mode: "
                      "'closed'}); shut.innerHTML = '<b>x</b>';"
                      "[closedHost.shadowRoot, shut.mode, shut.firstChild.tagName].join()"),
                  ",closed,B");
        // A shadow root is a kind of document fragment, but not the other way round, so the getter
        // must refuse a plain fragment.
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(ShadowRoot.prototype, 'mode').get.call("
                         "document.createDocumentFragment())"),
                  "TypeError: Illegal invocation");
    }

    // A root that came from markup can be claimed by one attachShadow call. The steps go from a
    // refused claim to a successful one to a second, refused again, all on the same host.
    TEST_F(ShadowBindingTest, DeclarativeRootsAreTakenOverOnce)
    {
        // setHTMLUnsafe turns the template into the root of its parent. declared keeps that root
        // so that the later steps can tell whether they get the same object.
        Evaluate("var d = document.createElement('div'); document.body.appendChild(d);"
                 "d.setHTMLUnsafe('<div id=h><template shadowrootmode=open shadowrootclonable><i>in</i></template>"
                 "</div>'); var h = d.firstChild; var declared = h.shadowRoot;");
        // The one child is the <i> from inside the template, and clonable comes from the
        // template's attribute.
        EXPECT_EQ(Run("[declared.childNodes.length, declared.clonable].join()"), "1,true");
        // The modes differ, closed against open, so the claim fails. It must also leave the
        // declared root as it was, because the next step claims it.
        EXPECT_EQ(Thrown("h.attachShadow({mode: 'closed'})"),
                  "NotSupportedError: Failed to execute 'attachShadow' on 'Element': Shadow root cannot be created on "
                  "a host which already hosts a shadow tree.");
        // With the same mode the call returns the existing root, emptied: its child count goes
        // from 1 to 0. The root keeps the clonable set in the markup, although the dictionary says
        // false.
        EXPECT_EQ(Run("var taken = h.attachShadow({mode: 'open', clonable: false});"
                      "[taken === declared, taken.childNodes.length, taken.clonable].join()"),
                  "true,0,true");
        // The root no longer counts as declarative once claimed, so the same call with the same
        // mode now fails. The first 17 characters are the error's name.
        EXPECT_EQ(Thrown("h.attachShadow({mode: 'open'})").substr(0, 17), "NotSupportedError");
        // The innerHTML setter of a shadow root makes no declarative roots.
        EXPECT_EQ(Run("taken.innerHTML = '<div><template shadowrootmode=open></template></div>';"
                      "[taken.firstChild.shadowRoot, taken.firstChild.firstChild.tagName].join()"),
                  ",TEMPLATE");
    }

    // Follows markup through one host with a serializable root and light content, then through a
    // closed root, and ends with a template.
    TEST_F(ShadowBindingTest, MarkupInAndOut)
    {
        // The host gets different content in its two trees, <span> in the shadow and <b> in the
        // light one, so the results below show which of them was written out.
        Evaluate("var host = document.createElement('div'); var root = host.attachShadow({mode: 'open', "
                 "serializable: true}); root.innerHTML = '<span>a</span>'; host.innerHTML = '<b>light</b>';");
        // The root's markup covers its own tree alone, without a template around it and without
        // the host's <b>.
        EXPECT_EQ(Run("root.innerHTML"), "<span>a</span>");
        // null is taken as the empty string and clears the root.
        EXPECT_EQ(Run("root.innerHTML = null; root.childNodes.length"), "0");
        // undefined has no such exception and becomes the text "undefined".
        EXPECT_EQ(Run("root.innerHTML = undefined; root.textContent"), "undefined");
        // Without options the shadow root is left out, even though it is serializable.
        EXPECT_EQ(Run("root.setHTMLUnsafe('<span>a</span>'); host.getHTML()"), "<b>light</b>");
        // When asked for, the shadow root is written as a template ahead of the light children,
        // with its serializable flag as an attribute, so that parsing the result could rebuild it.
        EXPECT_EQ(Run("host.getHTML({serializableShadowRoots: true})"),
                  "<template shadowrootmode=\"open\" shadowrootserializable=\"\"><span>a</span></template><b>light</b>");
        // This root is closed and not serializable, so the first call gives nothing, the empty
        // text before the bar. Naming the root in shadowRoots writes it out all the same.
        EXPECT_EQ(Run("var other = document.createElement('span'); var hidden = other.attachShadow({mode: 'closed'});"
                      "hidden.innerHTML = 'z'; [other.getHTML({serializableShadowRoots: true}), "
                      "other.getHTML({shadowRoots: [hidden]})].join('|')"),
                  "|<template shadowrootmode=\"closed\">z</template>");
        // An entry of the list must be a shadow root; a plain fragment is refused.
        EXPECT_EQ(Thrown("host.getHTML({shadowRoots: [document.createDocumentFragment()]})"),
                  "TypeError: Failed to execute 'getHTML': Failed to convert value to 'ShadowRoot'.");
        // A number is not accepted as a dictionary.
        EXPECT_EQ(Thrown("host.getHTML(5)"),
                  "TypeError: Failed to execute 'getHTML': The provided value is not of type 'GetHTMLOptions'.");
        // Here the options are an object, but their member is not iterable.
        EXPECT_EQ(Thrown("host.getHTML({shadowRoots: 5})"),
                  "TypeError: Failed to execute 'getHTML': The provided value cannot be converted to a sequence.");
        // A template takes the markup into its contents.
        EXPECT_EQ(Run("var t = document.createElement('template'); t.setHTMLUnsafe('<p>x</p>');"
                      "[t.childNodes.length, t.content.childNodes.length, t.getHTML()].join()"),
                  "0,1,<p>x</p>");
    }

    // Checks assignment by name from both sides, the node's assignedSlot and the slot's assigned
    // lists, then a change of name and getRootNode.
    TEST_F(ShadowBindingTest, SlotsAndAssignment)
    {
        // The host has three children: a <b> for slot s, a text and an <i> without a slot name.
        // The root has the slot s and a nameless slot that contains another nameless one. The
        // first nameless slot in tree order takes the unnamed children, so inner gets none.
        Evaluate("var host = document.createElement('div'); document.body.appendChild(host);"
                 "host.innerHTML = '<b slot=s>one</b>text<i>two</i>';"
                 "var root = host.attachShadow({mode: 'open'});"
                 "root.innerHTML = '<slot name=s></slot><slot id=d><slot id=inner></slot></slot>';"
                 "var named = root.firstChild, fallback = root.lastChild;");
        // A child without the attribute reports an empty slot name. childNodes[1] is the text,
        // which goes to the nameless slot like any unnamed child.
        EXPECT_EQ(Run("[host.firstChild.slot, host.lastChild.slot === '', host.firstChild.assignedSlot === named, "
                      "host.childNodes[1].assignedSlot === fallback].join()"),
                  "s,true,true,true");
        // The nameless slot holds the text and the <i>: two nodes, but one element. The number 5
        // in place of options is accepted and changes nothing, unlike in getHTML.
        EXPECT_EQ(Run("fallback.assignedNodes().length + ',' + fallback.assignedElements().length + ',' + "
                      "fallback.assignedNodes(5).length"),
                  "2,1,2");
        // Setting the name moves the <i> to the slot s by the time the next call reads it. The
        // result follows the order of the host's children, so B comes before I.
        EXPECT_EQ(Run("host.lastChild.slot = 's'; named.assignedElements().map(function (e) { return e.tagName; })"
                      ".join()"),
                  "B,I");
        // A closed root hides its slots.
        EXPECT_EQ(Run("var h2 = document.createElement('div'); h2.innerHTML = '<i>x</i>';"
                      "h2.attachShadow({mode: 'closed'}).innerHTML = '<slot></slot>'; h2.firstChild.assignedSlot"),
                  "null");
        // The <b> shows inside a slot, but its own tree is the document's, so that is its root.
        EXPECT_EQ(Run("var cached = host.firstChild; cached.getRootNode() === document"), "true");
        // The slot's root is the shadow root, and composed: true goes on through the host to the
        // document. A number in place of options counts as no options.
        EXPECT_EQ(Run("[named.getRootNode() === root, named.getRootNode({composed: true}) === document, "
                      "named.getRootNode(7) === root].join()"),
                  "true,true,true");
    }

    // An element in a shadow tree takes its language from its shadow-including ancestors: the
    // host's lang reaches in, a lang inside the tree wins, and changing the host's restyles it.
    TEST_F(ShadowBindingTest, ShadowTreesSpeakTheirHostsLanguage)
    {
        // plain has no language of its own, own sits under a <p lang=de>, and the <b> in inner is
        // two shadow trees deep. The host is in the document so that computed styles can be read.
        Evaluate("var host = document.createElement('div'); host.lang = 'fr-CA'; document.body.appendChild(host);"
                 "var root = host.attachShadow({mode: 'open'});"
                 "root.innerHTML = '<style>span:lang(fr) { color: rgb(0, 128, 0) }</style>"
                 "<span id=plain>x</span><p lang=de><span id=own>y</span></p>';"
                 "var plain = root.getElementById('plain'), own = root.getElementById('own');"
                 "var inner = plain.attachShadow({mode: 'open'}); inner.innerHTML = '<b>z</b>';");
        // The rows run in order on one page, and the fourth changes the host's language to en for
        // those after it. :lang(fr) matches fr-CA by its prefix. The <b> finds fr-CA by climbing
        // from inner to plain, then from root to the host. After the change the style rule no
        // longer applies and the colour falls back to black.
        const struct
        {
            const char* source;
            const char* result;
        } cases[] = {
            {"[plain.matches(':lang(fr)'), own.matches(':lang(fr)'), own.matches(':lang(de)')].join()", "true,false,true"},
            {"inner.firstChild.matches(':lang(fr-CA)')", "true"},
            {"getComputedStyle(plain).color", "rgb(0, 128, 0)"},
            {"host.lang = 'en'; [plain.matches(':lang(fr)'), getComputedStyle(plain).color].join()", "false,rgb(0, 0, 0)"},
            // A tree not in a shadow root stops at its own top.
            {"var loose = document.createElement('div'); loose.innerHTML = '<i>w</i>'; loose.firstChild.matches(':lang(en)')",
             "false"},
        };
        for (const auto& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }

    // With manual assignment, slots take just the nodes passed to assign, whatever their names.
    TEST_F(ShadowBindingTest, ManualAssignment)
    {
        // Neither slot has a name. Under named assignment the first would take both children
        // without a call.
        Evaluate("var host = document.createElement('div'); host.innerHTML = '<b>1</b><i>2</i>';"
                 "var root = host.attachShadow({mode: 'open', slotAssignment: 'manual'});"
                 "root.innerHTML = '<slot></slot><slot></slot>'; var a = root.firstChild, b = root.lastChild;"
                 "var bold = host.firstChild, italic = host.lastChild;");
        // bold is passed twice but counts once, so three arguments give two nodes.
        EXPECT_EQ(Run("a.assign(bold, italic, bold); a.assignedNodes().length + ',' + (bold.assignedSlot === a)"),
                  "2,true");
        // A node assigned to another slot leaves the first.
        EXPECT_EQ(Run("b.assign(italic); [a.assignedNodes().length, b.assignedNodes()[0] === italic].join()"),
                  "1,true");
        // A document is a node but neither an element nor a text, so it cannot be assigned.
        EXPECT_EQ(Thrown("a.assign(document)"),
                  "TypeError: Failed to execute 'assign' on 'HTMLSlotElement': The provided value is not of type "
                  "'(Element or Text)'.");
    }

    // Both refusals concern the receiver: an element that is not custom, and an object that is no
    // ElementInternals.
    TEST_F(ShadowBindingTest, InternalsRefuseNonCustomElements)
    {
        EXPECT_EQ(Thrown("document.createElement('div').attachInternals()"),
                  "NotSupportedError: Failed to execute 'attachInternals' on 'HTMLElement': Unable to attach "
                  "ElementInternals to non-custom elements.");
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(ElementInternals.prototype, 'form').get.call({})"),
                  "TypeError: Illegal invocation");
    }

    // Failures of the two methods arrive as rejected promises, so the checks read them in catch
    // handlers. The last step reads seen from a timer, which leaves time for the event to arrive
    // whichever of it and the rejection comes first.
    TEST_F(ShadowBindingTest, FullscreenIsAlwaysRefused)
    {
        // The assignment is ignored without an error, and fullscreen still reads false. The two
        // trailing empty parts are null, from the document and from a shadow root.
        EXPECT_EQ(Run("document.fullscreen = true; [document.fullscreenEnabled, document.fullscreen, "
                      "document.fullscreenElement, document.createElement('div').attachShadow({mode: 'open'})"
                      ".fullscreenElement].join()"),
                  "false,false,,");
        EXPECT_EQ(Settled("document.exitFullscreen().catch(function (e) { done = e.message; })"),
                  "Failed to execute 'exitFullscreen' on 'Document': Document not active");
        // Even an argument of the wrong type rejects the promise instead of throwing.
        EXPECT_EQ(Settled("document.body.requestFullscreen(4).catch(function (e) { done = e.message; })"),
                  "Failed to execute 'requestFullscreen' on 'Element': The provided value is not of type "
                  "'FullscreenOptions'.");
        // The options are converted before the request itself is refused, so the caller hears
        // about the bad member and not about missing support.
        EXPECT_EQ(Settled("document.body.requestFullscreen({navigationUI: 'none'}).catch(function (e) {"
                          "done = e.message; })"),
                  "Failed to execute 'requestFullscreen' on 'Element': Failed to read the 'navigationUI' property "
                  "from 'FullscreenOptions': The provided value 'none' is not a valid enum value of type "
                  "FullscreenNavigationUI.");
        // A connected element also gets "fullscreenerror", which bubbles to the document.
        EXPECT_EQ(Settled("var seen = ''; document.addEventListener('fullscreenerror', function (e) {"
                          "seen = e.target.tagName + e.bubbles; });"
                          "document.body.requestFullscreen().catch(function (e) {"
                          "setTimeout(function () { done = e.message + '|' + seen; }, 0); })"),
                  "Failed to execute 'requestFullscreen' on 'Element': Fullscreen is not supported.|BODYtrue");
    }
}

namespace
{
    using SVGMemberTest = BindingFixture;

    // On SVG elements className is an object tied to the class attribute, not a string.
    TEST_F(SVGMemberTest, ClassNameIsALiveAnimatedString)
    {
        Evaluate("var svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');"
                 "var rect = document.createElementNS('http://www.w3.org/2000/svg', 'rect'); svg.appendChild(rect);");
        // Two reads give the same object. JSON.stringify puts quotes around the values, which
        // tells an empty string from null or undefined: a missing attribute reads as the empty
        // string.
        EXPECT_EQ(Run("var c = rect.className; [c === rect.className, c instanceof SVGAnimatedString, "
                      "JSON.stringify(c.baseVal), JSON.stringify(c.animVal)].join()"),
                  "true,true,\"\",\"\"");
        // Writing baseVal sets the attribute, and the object fetched earlier shows the new value
        // in animVal too.
        EXPECT_EQ(Run("c.baseVal = 'a b'; [rect.getAttribute('class'), c.animVal].join()"), "a b,a b");
        // animVal is read-only; the assignment is ignored and the attribute keeps "a b".
        EXPECT_EQ(Run("c.animVal = 'x'; rect.getAttribute('class')"), "a b");
        // The body has a className from Element, but the getter of SVGElement must refuse an
        // element that is not SVG.
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(SVGElement.prototype, 'className').get.call("
                         "document.body)"),
                  "TypeError: Illegal invocation");
    }

    // The search for the owner goes up through the ancestors and ends at a foreignObject, so an
    // svg inside one starts afresh.
    TEST_F(SVGMemberTest, NearestSVGStopsAtForeignObject)
    {
        // Two svg elements sit inside the foreignObject, one below a div and one directly, to
        // cover both distances. owner writes 'null' as a word, because join would otherwise leave
        // it empty.
        Evaluate("var host = document.createElement('div'); host.innerHTML = '<svg id=outer><rect id=r></rect>"
                 "<foreignObject id=fo><div><svg id=inner><circle id=c></circle></svg></div><svg id=direct></svg>"
                 "</foreignObject></svg>'; function q(id) { return host.querySelector('#' + id); }"
                 "function owner(id) { var o = q(id).ownerSVGElement; return o ? o.id : 'null'; }");
        // outer has no svg above it; r and fo belong to outer. inner and direct both reach the
        // foreignObject before outer and get null, while c stops at inner, its parent.
        EXPECT_EQ(Run("['outer', 'r', 'fo', 'inner', 'c', 'direct'].map(owner).join()"),
                  "null,outer,outer,null,inner,null");
        // For the circle, the nearest viewport is the same svg as its owner.
        EXPECT_EQ(Run("q('c').viewportElement === q('inner')"), "true");
    }
}
}
