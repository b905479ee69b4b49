// The window's Selection: one object per window holding the very Range script gave it, its
// direction, the argument checks of its members, and the one "selectionchange" event per batch of
// changes.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/scripting/engine/ScriptEngine.h"

#include <gtest/gtest.h>

namespace selection_tests
{
using scripting_tests::BindingFixture;

namespace
{
    // Each test gets a fresh page and drives its selection only through script, comparing the text
    // a script returns or throws with an expected string. The globals set up here (s the
    // selection, a and b the paragraphs, ta and tb their text nodes, heard the event count) live
    // in the page, so a script sees whatever earlier scripts of the same test left behind. Event
    // counts come from draining the task queue between steps, which makes the order of steps part
    // of each test.
    class SelectionTest : public BindingFixture
    {
    protected:
        void SetUp() override
        {
            BindingFixture::SetUp();
            page->ResetForNewDocument();
            page->LoadHTML("<p id=a>alpha</p><p id=b>beta</p>");
            window = engine.FindWindowOfPage(page.Get());
            // A fatal failure here leaves SetUp before the script below runs, and gtest then skips
            // the test body.
            ASSERT_NE(window, nullptr);
            // Offsets in ta and tb count characters (0 to 5 in "alpha", 0 to 4 in "beta"), while
            // offsets in a and b count children, so there 1 is already the end.
            Evaluate("var s = getSelection(); var a = document.getElementById('a'); var b = document.getElementById('b');"
                     "var ta = a.firstChild; var tb = b.firstChild; var heard = 0;"
                     "document.addEventListener('selectionchange', function (e) { heard++; });");
        }

        // Runs the queued tasks, then gives the number of selectionchange events heard since the last call.
        std::string Heard()
        {
            // Several turns leave room for an event queued by a listener while an earlier event is
            // being delivered.
            for (int turn = 0; turn < 5; ++turn)
                engine.RunDueTasks();
            // Reading and zeroing happen in one script, so each call reports only the changes
            // since the previous one.
            return Run("var n = heard; heard = 0; String(n)");
        }
    };

    struct Case
    {
        const char* source;
        // Array join writes null as nothing: in the first case below, the empty text and the null
        // anchorNode both appear as gaps between commas.
        const char* result;
    };

    // The cases form one sequence, not independent checks: each starts from the selection and
    // variables the one before left. The deletion near the end takes ta out of a, so cases that
    // need the text in place must come before it.
    TEST_F(SelectionTest, OneSelectionHoldsTheRangeItWasGiven)
    {
        // Worked values: from offset 1 in "alpha" to offset 2 in "beta" gives "lpha" plus "be",
        // with nothing between the paragraphs. Setting the start of away in the detached div
        // collapses it there, outside the document, so addRange leaves the count at 0. The
        // composed range is a snapshot: it still reads 1 and 3 after collapseToEnd has moved the
        // selection to 3.
        const Case cases[] = {
            {"[s === getSelection(), s === document.getSelection(), s instanceof Selection, String(s), s.type, "
             "s.rangeCount, s.anchorNode, s.isCollapsed, s.direction].join()",
             "true,true,true,,None,0,,true,none"},
            {"var r = document.createRange(); r.setStart(ta, 1); r.setEnd(tb, 2); s.addRange(r);"
             "[s.getRangeAt(0) === r, s.getRangeAt(0) === s.getRangeAt(0), s.rangeCount, s.direction, s.type, "
             "String(s)].join()",
             "true,true,1,none,Range,lphabe"},
            // A second range is not taken while one is held.
            {"var other = document.createRange(); s.addRange(other); s.getRangeAt(0) === r", "true"},
            {"r.setStart(ta, 3); [s.anchorOffset, s.focusNode === tb].join()", "3,true"},
            {"r.collapse(true); s.type", "Caret"},
            {"s.removeRange(r); [s.rangeCount, s.type].join()", "0,None"},
            {"var loose = document.createElement('div'); var away = document.createRange(); away.selectNode(a);"
             "away.setStart(loose, 0); s.addRange(away); s.rangeCount",
             "0"},
            {"s.collapse(b); [s.anchorNode === b, s.anchorOffset, s.type, s.getRangeAt(0) instanceof Range].join()",
             "true,0,Caret,true"},
            {"s.collapse(null); s.rangeCount", "0"},
            {"s.setBaseAndExtent(tb, 0, ta, 0); [s.direction, s.anchorNode === tb, s.focusNode === ta].join()",
             "backward,true,true"},
            {"s.extend(tb, 3); [s.direction, s.anchorNode === tb, s.focusOffset].join()", "forward,true,3"},
            {"s.selectAllChildren(document.body); [s.anchorNode === document.body, s.focusOffset, s.direction].join()",
             "true,2,forward"},
            {"s.collapse(ta, 0); s.modify('EXTEND', 'Left', 'CHARACTER'); [s.focusOffset, s.direction].join()",
             "0,forward"},
            {"s.modify('extend', 'right', 'character'); s.modify('extend', 'forward', 'word'); "
             "[s.focusOffset, String(s)].join()",
             "1,a"},
            {"s.modify('move', 'forward', 'documentboundary'); [s.focusNode === document, s.isCollapsed].join()",
             "true,true"},
            {"s.setBaseAndExtent(ta, 1, ta, 3); [s.containsNode(ta), s.containsNode(ta, true), s.containsNode(b, true)]"
             ".join()",
             "false,true,false"},
            {"var composed = s.getComposedRanges(); var first = composed[0]; s.collapseToEnd();"
             "[composed.length, first instanceof StaticRange, first.startOffset, first.endOffset, s.anchorOffset, "
             "s.isCollapsed].join()",
             "1,true,1,3,3,true"},
            {"s.empty(); [s.getComposedRanges().length, s.toString()].join()", "0,"},
            {"s.selectAllChildren(a); s.deleteFromDocument(); [a.childNodes.length, s.rangeCount, s.isCollapsed].join()",
             "0,1,true"},
            {"new DOMParser().parseFromString('<p>x</p>', 'text/html').getSelection()", "null"},
        };
        // A mismatch does not stop the loop, and since state carries over, the first failure
        // reported may cause the later ones.
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }

    // deleteFromDocument is reaction-scoped: a removed custom element hears its disconnection
    // before the call returns, not at a later microtask.
    TEST_F(SelectionTest, DeletingTheSelectionRunsDisconnectionsBeforeItReturns)
    {
        // The element is defined before it is created and joins a paragraph already in the
        // document, so removing it has a disconnection to report.
        Evaluate("var order = [];"
                 "customElements.define('x-gone', class extends HTMLElement {"
                 "  disconnectedCallback() { order.push('disconnected'); } });"
                 "a.appendChild(document.createElement('x-gone'));");
        // The order is read in the same script, before any microtask can run; a callback left
        // until later would give "returned,0". The final 0 shows that both children, the text and
        // the element, went.
        EXPECT_EQ(Run("s.selectAllChildren(a); s.deleteFromDocument(); order.push('returned');"
                      "[order.join(), a.childNodes.length].join()"),
                  "disconnected,returned,0");
    }

    TEST_F(SelectionTest, ArgumentsAreCheckedBeforeAnythingChanges)
    {
        // Offset 2 differs from the offsets passed by the failing calls below, so a call that
        // moved the selection before throwing would show.
        Evaluate("s.collapse(ta, 2);");
        // The selection holds one range, so index 1 is the first invalid one. setPosition reports
        // its errors under the name collapse, and a missing argument is reported before the types
        // of those present.
        const Case cases[] = {
            {"s.getRangeAt(1)", "IndexSizeError: The index 1 is not that of a range of the selection"},
            {"s.addRange()", "TypeError: Failed to execute 'addRange' on 'Selection': 1 argument required, but only 0 present."},
            {"s.addRange(new StaticRange({startContainer: ta, startOffset: 0, endContainer: ta, endOffset: 0}))",
             "TypeError: Failed to execute 'addRange' on 'Selection': parameter 1 is not of type 'Range'."},
            {"s.removeRange(document.createRange())", "NotFoundError: The range is not the selection's"},
            {"s.setPosition({}, 0)", "TypeError: Failed to execute 'collapse' on 'Selection': parameter 1 is not of type 'Node'."},
            {"s.collapse(ta, 99)", "IndexSizeError: The offset 99 is past the end of the node"},
            {"s.collapse(document.doctype || document.implementation.createDocumentType('html', '', ''))",
             "InvalidNodeTypeError: A doctype has no place for a selection"},
            {"s.setBaseAndExtent(ta, 0, tb)",
             "TypeError: Failed to execute 'setBaseAndExtent' on 'Selection': 4 arguments required, but only 3 present."},
            {"s.setBaseAndExtent(ta, 0, 5, 0)",
             "TypeError: Failed to execute 'setBaseAndExtent' on 'Selection': parameter 3 is not of type 'Node'."},
            {"s.getComposedRanges(5)", "TypeError: Failed to execute 'getComposedRanges' on 'Selection': The provided "
                                       "value is not of type 'GetComposedRangesOptions'."},
            {"Object.getOwnPropertyDescriptor(Selection.prototype, 'type').get.call({})", "TypeError: Illegal invocation"},
            {"document.getSelection.call(a)", "TypeError: Illegal invocation"},
            {"new Selection()", "TypeError: Illegal constructor"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Thrown(entry.source), entry.result) << entry.source;
        // Checked once after the whole table: a failure says that some call changed the selection,
        // not which.
        EXPECT_EQ(Run("[s.anchorNode === ta, s.anchorOffset].join()"), "true,2");
        // This also leaves the selection empty, which the extend check after it needs: its
        // arguments are valid, so only the emptiness can make it throw.
        EXPECT_EQ(Thrown("s.empty(); s.collapseToStart()"), "InvalidStateError: The selection is empty");
        EXPECT_EQ(Thrown("s.extend(ta, 0)"), "InvalidStateError: The selection is empty");
    }

    TEST_F(SelectionTest, ChangesInOneTurnGiveOneEvent)
    {
        // Fetching the selection and loading the page count as no change, so the counts below
        // start from zero.
        EXPECT_EQ(Heard(), "0");
        Evaluate("s.selectAllChildren(a); s.selectAllChildren(b); s.selectAllChildren(a);");
        EXPECT_EQ(Heard(), "1");
        // The same boundary points again, and a direction change alone, are no change.
        Evaluate("s.selectAllChildren(a); s.setBaseAndExtent(a, 0, a, 1);");
        // Paragraph a has a single child, so both calls name the same points, (a, 0) to (a, 1).
        EXPECT_EQ(Heard(), "0");
        // The held range moving, by its own members or by a tree change, is one.
        Evaluate("s.getRangeAt(0).setStart(ta, 2);");
        EXPECT_EQ(Heard(), "1");
        // The start now lies inside ta and stays there; the insertion at index 0 shifts only the
        // end, from (a, 1) to (a, 2).
        Evaluate("a.insertBefore(document.createTextNode('x'), ta);");
        EXPECT_EQ(Heard(), "1");
        // A change made by a listener queues the next event.
        Evaluate("document.addEventListener('selectionchange', function once() {"
                 "  document.removeEventListener('selectionchange', once); s.collapse(b); });"
                 "s.empty();");
        // Emptying gives the first event and the collapse made during its delivery the second. The
        // listener removes itself before collapsing, so it acts only once.
        EXPECT_EQ(Heard(), "2");
    }
}
}
