// Focus as scripts move and read it: focus and blur with their events in order, tabIndex, and
// activeElement with shadow-tree retargeting.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/dom/ShadowRoot.h"
#include "browser/scripting/dom/NodeWrapper.h"

#include <gtest/gtest.h>

namespace focus_tests
{
using scripting_tests::BindingFixture;

namespace
{
    using FocusTest = BindingFixture;

    // The rows share one window and run in table order, so a variable that one row declares with
    // var stays readable in the rows after it.
    struct Case
    {
        const char* source;
        const char* result;
    };

    // The listeners and the variables a to d outlive each Run. The listeners look log up by name
    // at each event, so assigning a new array is enough to start an empty record.
    TEST_F(FocusTest, FocusMovesWithItsEventsInOrder)
    {
        // An entry reads type:target:relatedTarget:bubbles, with '-' for no related target. Thus
        // "blur:a:b:false" is a losing the focus to b in an event that does not bubble.
        Evaluate("var log = [];"
                 "document.body.innerHTML = '<input id=a><input id=b><input id=c><div id=d></div>';"
                 "var a = document.getElementById('a'), b = document.getElementById('b'),"
                 "    c = document.getElementById('c'), d = document.getElementById('d');"
                 "for (const element of [a, b, c])"
                 "  for (const type of ['focus', 'blur', 'focusin', 'focusout'])"
                 "    element.addEventListener(type, e => log.push(type + ':' + e.target.id + ':' +"
                 "      (e.relatedTarget ? e.relatedTarget.id : '-') + ':' + e.bubbles));");
        // No element held the focus before, so no blur comes first and the related target is null.
        EXPECT_EQ(Run("a.focus(); log.join(' ')"), "focus:a:-:false focusin:a:-:true");
        EXPECT_EQ(Run("log = []; b.focus(); log.join(' ')"),
                  "blur:a:b:false focusout:a:b:true focus:b:a:false focusin:b:a:true");
        // Focusing the element that already has the focus fires nothing and leaves it active.
        EXPECT_EQ(Run("log = []; b.focus(); [log.length, document.activeElement === b].join()"), "0,true");
        // A blur listener of b moves the focus on to c while a takes it: a hears no focus of its own.
        EXPECT_EQ(Run("log = []; b.addEventListener('blur', () => c.focus(), { once: true });"
                      "a.focus(); [document.activeElement.id, log.filter(x => x.startsWith('focus:')).join(' ')].join()"),
                  "c,focus:c:a:false");
        // The focus is still on c from the nested move. Blurring it hands the focus to no other
        // element, so activeElement falls back to the body and no focus event follows.
        EXPECT_EQ(Run("log = []; c.blur(); [document.activeElement === document.body, log.join(' ')].join()"),
                  "true,blur:c:-:false focusout:c:-:true");
        // Not focusable without tabindex; with tabindex=-1 it is.
        EXPECT_EQ(Run("d.focus(); var first = document.activeElement === d; d.tabIndex = -1; d.focus();"
                      "[first, document.activeElement === d].join()"),
                  "false,true");
    }

    TEST_F(FocusTest, UnrenderedElementsTakeNoFocus)
    {
        // The input itself has no display style; its parent's display:none is what keeps it from
        // being rendered.
        EXPECT_EQ(Run("document.body.innerHTML = '<div style=\"display:none\"><input id=h></div>';"
                      "var h = document.getElementById('h'); var heard = 0; h.onfocus = () => heard++; h.focus();"
                      "[document.activeElement === document.body, heard].join()"),
                  "true,0");
        // This input was never inserted into the document.
        EXPECT_EQ(Run("var loose = document.createElement('input'); loose.focus();"
                      "document.activeElement === document.body"),
                  "true");
    }

    TEST_F(FocusTest, TabIndexReadsAndWritesTheAttribute)
    {
        // Order matters: the second div is stored in e and reused by later rows. Reading ' 12abc '
        // skips the leading space and stops at the first non-digit, giving 12; 99999999999 does
        // not fit 32 bits, so the div's default of -1 is returned. Writing converts to a signed
        // 32-bit integer first: 2.7 truncates to 2, 4294967295 wraps to -1, and NaN from 'no'
        // becomes 0, as does Infinity.
        const Case cases[] = {
            {"var a = document.createElement('a'); a.setAttribute('href', 'x'); a.tabIndex", "0"},
            {"document.createElement('div').tabIndex", "-1"},
            {"var e = document.createElement('div'); e.setAttribute('tabindex', ' 12abc '); e.tabIndex", "12"},
            {"e.setAttribute('tabindex', '-5'); e.tabIndex", "-5"},
            {"e.setAttribute('tabindex', '99999999999'); e.tabIndex", "-1"},
            {"e.setAttribute('tabindex', '\\f1'); e.tabIndex", "-1"},
            {"e.tabIndex = 2.7; e.getAttribute('tabindex')", "2"},
            {"e.tabIndex = 4294967295; e.getAttribute('tabindex')", "-1"},
            {"e.tabIndex = 'no'; e.getAttribute('tabindex')", "0"},
            {"e.tabIndex = Infinity; e.getAttribute('tabindex')", "0"},
            {"var s = document.createElementNS('http://www.w3.org/2000/svg', 'rect'); s.tabIndex = 3; s.tabIndex", "3"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
        // A symbol cannot become a number. Only the nine characters of the error's name are
        // compared, leaving its message free.
        EXPECT_EQ(Thrown("e.tabIndex = Symbol()").substr(0, 9), "TypeError");
        // The conversion throws before anything is written, so the 0 left by the Infinity row is
        // still there.
        EXPECT_EQ(Run("e.getAttribute('tabindex')"), "0");
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'tabIndex').get.call(document)"),
                  "TypeError: Illegal invocation");
    }

    TEST_F(FocusTest, ActiveElementRetargetsOutOfShadowTrees)
    {
        EXPECT_EQ(Run("document.activeElement === document.body"), "true");
        EXPECT_EQ(Run("var made = document.implementation.createHTMLDocument('');"
                      "[made.hasFocus(), made.activeElement === made.body, document.hasFocus()].join()"),
                  "true,true,true");
        // A document created without a root element has no body to fall back on.
        EXPECT_EQ(Run("var bare = document.implementation.createDocument(null, ''); String(bare.activeElement)"),
                  "null");
        // The body is a node but not a Document, so the getter rejects it as receiver.
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(Document.prototype, 'activeElement').get.call(document.body)"),
                  "TypeError: Illegal invocation");
    }

    TEST_F(FocusTest, ActiveElementOfAShadowTree)
    {
        // The root has to come from parsing a whole page: setting innerHTML would leave an
        // ordinary template element instead of attaching a shadow root. No whitespace surrounds
        // the input, which makes it the root's firstChild below.
        page->LoadHTML("<div id=host><template shadowrootmode=open><input id=inner></template></div>");
        // The load replaces the page's content, so the window is looked up again before its global
        // object is used.
        window = engine.FindWindowOfPage(page.Get());
        ASSERT_NE(window, nullptr);
        browser::dom::Node* host = browser::scripting::NodeOfValue(Evaluate("document.getElementById('host')"));
        ASSERT_NE(host, nullptr);
        // The cast is unchecked; it holds because getElementById yields only elements or null, and
        // null has been ruled out above.
        browser::dom::ShadowRoot* root = static_cast<browser::dom::Element*>(host)->shadowRoot.Get();
        ASSERT_NE(root, nullptr);
        // Publishes the native root's wrapper as the global root, which the scripts below read.
        window->GlobalObject()->DefineDataProperty("root", engine.GetWrapper(root),
                                                   javascript::PropertyAttribute::Writable);
        // With nothing focused the two scopes differ: the document answers with its body, the
        // shadow root with null.
        EXPECT_EQ(Run("var host = document.getElementById('host'); var inner = root.firstChild;"
                      "[document.activeElement === document.body, String(root.activeElement)].join()"),
                  "true,null");
        // One focus seen from two scopes: the document names the host in place of the input hidden
        // in its shadow tree, while the root names the input itself.
        EXPECT_EQ(Run("inner.focus(); [document.activeElement === host, root.activeElement === inner].join()"),
                  "true,true");
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(ShadowRoot.prototype, 'activeElement').get.call(document)"),
                  "TypeError: Illegal invocation");
    }
}
}
