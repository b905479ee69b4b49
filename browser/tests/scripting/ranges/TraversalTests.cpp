// Tree walkers and node iterators: filters and whatToShow, the walker's moves, the iterator's
// pointer and its pre-removing steps, and an iterator whose document goes while a script keeps it.

#include "browser/tests/scripting/support/BindingFixture.h"
#include "browser/tests/scripting/support/FramePageFixture.h"

#include "browser/dom/Document.h"
#include "browser/scripting/dom/NodeBindings.h"
#include "browser/scripting/ranges/Traversal.h"

#include <gtest/gtest.h>

namespace traversal_tests
{
using scripting_tests::BindingFixture;

namespace
{
    class TraversalTest : public BindingFixture
    {
    protected:
        void SetUp() override
        {
            BindingFixture::SetUp();
            // r: a(b, c(d), e)
            Evaluate("var r = document.createElement('div'); r.innerHTML = '<a><b></b><c><d></d></c><e></e></a>';"
                     "document.body.appendChild(r);"
                     "var A = r.firstChild, B = A.firstChild, C = B.nextSibling, D = C.firstChild, E = C.nextSibling;"
                     "function names(list) { return list.map(function (n) { return n ? n.localName : 'null'; }).join(); }");
        }
    };

    TEST_F(TraversalTest, CreationArgumentsAndNodeFilter)
    {
        struct Case
        {
            const char* script;
            const char* thrown;
        };
        const Case cases[] = {
            {"document.createTreeWalker()",
             "TypeError: Failed to execute 'createTreeWalker' on 'Document': parameter 1 is not of type 'Node'."},
            {"document.createNodeIterator({})",
             "TypeError: Failed to execute 'createNodeIterator' on 'Document': parameter 1 is not of type 'Node'."},
            {"document.createTreeWalker(r, 1, 5)",
             "TypeError: Failed to execute 'createTreeWalker' on 'Document': parameter 3 is not of type 'NodeFilter'."},
            {"Document.prototype.createTreeWalker.call(r, r)", "TypeError: Illegal invocation"},
            {"NodeFilter()", "TypeError: Illegal constructor"},
            {"new NodeFilter()", "TypeError: Illegal constructor"},
            {"Object.getOwnPropertyDescriptor(TreeWalker.prototype, 'root').get.call(document.createNodeIterator(r))",
             "TypeError: Illegal invocation"},
            {"var w = document.createTreeWalker(r); w.currentNode = {}",
             "TypeError: Failed to set the 'currentNode' property on 'TreeWalker': The provided value is not of type 'Node'."},
        };
        for (const Case& test : cases)
            EXPECT_EQ(Thrown(test.script), test.thrown) << test.script;
        EXPECT_EQ(Run("var w = document.createTreeWalker(r, null); var i = document.createNodeIterator(r, -1, function () { return 1; });"
                      "[w.whatToShow, w.filter, w.root === r, w.currentNode === r, i.whatToShow, typeof i.filter,"
                      " i.referenceNode === r, i.pointerBeforeReferenceNode, i.detach()].join()"),
                  "0,,true,true,4294967295,function,true,true,");
        EXPECT_EQ(Run("var d = Object.getOwnPropertyDescriptor(window, 'NodeFilter');"
                      "[d.enumerable, d.writable, NodeFilter.SHOW_ALL, NodeFilter.FILTER_SKIP, NodeFilter.SHOW_NOTATION,"
                      " Object.getOwnPropertyDescriptor(NodeFilter, 'SHOW_TEXT').writable, NodeFilter.length].join()"),
                  "false,true,4294967295,3,2048,false,0");
    }

    TEST_F(TraversalTest, WhatToShowAndFilterResults)
    {
        // whatToShow null shows nothing and never calls the filter; undefined shows everything.
        EXPECT_EQ(Run("var calls = 0; var none = document.createTreeWalker(r, null, function () { calls++; return 1; });"
                      "[none.nextNode(), none.firstChild(), calls, document.createTreeWalker(r, undefined).nextNode() === A].join()"),
                  ",,0,true");
        // The numbers a filter gives: the low 16 bits of ToUint32 of ToNumber.
        struct Case
        {
            const char* answer;
            const char* first;
        };
        const Case cases[] = {{"65537", "a"}, {"1.9", "a"}, {"'3'", "b"}, {"NaN", "null"}, {"2", "null"}};
        for (const Case& test : cases)
        {
            const std::string script = std::string("var answer = ") + test.answer +
                                       "; names([document.createTreeWalker(r, 1, function (n) { return n === A ? answer : 1; }).firstChild()])";
            EXPECT_EQ(Run(script.c_str()), test.first) << test.answer;
        }
        // An object's acceptNode is read at every call, so one added later is used.
        EXPECT_EQ(Thrown("var holder = {}; var later = document.createNodeIterator(r, 1, holder); later.nextNode()"),
                  "TypeError: The filter has no acceptNode function");
        EXPECT_EQ(Run("holder.acceptNode = function (n) { return this === holder ? 1 : 2; }; later.nextNode() === r"), "true");
    }

    TEST_F(TraversalTest, AFilterCannotReenterItsTraverser)
    {
        EXPECT_EQ(Thrown("var w; w = document.createTreeWalker(r, 1, function () { w.nextNode(); return 1; }); w.nextNode()"),
                  "InvalidStateError: The filter is running already");
        EXPECT_EQ(Run("w.currentNode === r"), "true");
        EXPECT_EQ(Thrown("var it; it = document.createNodeIterator(r, 1, { acceptNode: function () { it.previousNode(); } }); it.nextNode()"),
                  "InvalidStateError: The filter is running already");
        // Once the exception has left, the traversers work again.
        EXPECT_EQ(Run("var again = true; w = document.createTreeWalker(r, 1, function () { return 1; }); w.nextNode() === A"), "true");
        EXPECT_EQ(Run("[it.referenceNode === r, it.pointerBeforeReferenceNode].join()"), "true,true");
        // A filter that throws leaves the walker where it was.
        EXPECT_EQ(Thrown("var boom = document.createTreeWalker(r, 1, function () { throw new RangeError('x'); }); boom.nextNode()"),
                  "RangeError: x");
        EXPECT_EQ(Run("boom.currentNode === r"), "true");
    }

    TEST_F(TraversalTest, WalkerMoves)
    {
        // Rejecting c skips its subtree, skipping it visits d; previousNode may end at the root.
        EXPECT_EQ(Run("function by(verdict) { return document.createTreeWalker(r, 1, function (n) { return n === C ? verdict : 1; }); }"
                      "var rej = by(2), skip = by(3);"
                      "names([rej.nextNode(), rej.nextNode(), rej.nextNode(), rej.nextNode(), rej.nextNode()])"),
                  "a,b,e,null,null");
        EXPECT_EQ(Run("names([skip.nextNode(), skip.nextNode(), skip.nextNode(), skip.nextNode(), skip.previousNode(),"
                      " skip.previousNode(), skip.previousNode(), skip.previousNode()])"),
                  "a,b,d,e,d,b,a,div");
        EXPECT_EQ(Run("rej.currentNode = B; skip.currentNode = B;"
                      "names([rej.nextSibling(), skip.nextSibling(), skip.nextSibling(), skip.parentNode()])"),
                  "e,d,e,a");
        EXPECT_EQ(Run("skip.currentNode = A; var r2 = by(2); r2.currentNode = A;"
                      "names([skip.lastChild(), skip.previousSibling(), r2.lastChild(), r2.previousSibling(), r2.firstChild()])"),
                  "e,d,e,b,null");
        // A current node outside the root: parentNode climbs to the top and finds nothing accepted.
        EXPECT_EQ(Run("var out = document.createTreeWalker(r, 1, function (n) { return n === r ? 1 : 3; });"
                      "out.currentNode = document.body; names([out.parentNode()]) + (out.currentNode === document.body)"),
                  "nulltrue");
    }

    TEST_F(TraversalTest, NextNodeWithoutAFilterOverFreshAndWrappedNodes)
    {
        // The first walk meets nodes the parser made and script never saw; the second the same
        // nodes, now wrapped: both give the same objects in the same order.
        struct Case
        {
            const char* whatToShow;
            const char* start; // the walker's current node before the walk; its root is q for "x"
            const char* visited;
        };
        const Case cases[] = {
            {"0xFFFFFFFF", "t", "p,#x,!c1,q,#y,s,#z,!c2"},
            {"NodeFilter.SHOW_ELEMENT", "t", "p,q,s"},
            {"NodeFilter.SHOW_TEXT", "t", "#x,#y,#z"},
            {"NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_COMMENT", "t", "p,!c1,q,s,!c2"},
            {"0", "t", ""},
            // From a node before the root, the walk enters the root and stops at its end.
            {"0xFFFFFFFF", "x", "!c1,q,#y,s"},
        };
        for (const Case& test : cases)
        {
            const std::string script =
                std::string("var t = document.createElement('div');"
                            "t.innerHTML = '<p>x<!--c1--><q>y<s></s></q></p>z<!--c2-->'; document.body.appendChild(t);"
                            "function label(n) { return n.nodeType === 1 ? n.localName : (n.nodeType === 3 ? '#' : '!') + n.data; }"
                            "function walk() {"
                            "  var x = t.firstChild.firstChild, q = t.querySelector('q');") +
                "  var w = document.createTreeWalker(" + (std::string(test.start) == "x" ? "q" : "t") + ", " +
                test.whatToShow + "); w.currentNode = " + test.start +
                "; var seen = [], n; while ((n = w.nextNode()) !== null) seen.push(n);"
                "  return [seen, w.currentNode, w.nextNode()]; }"
                "var first = walk(), second = walk(); t.remove();"
                "[first[0].map(label).join(), first[0].length === second[0].length &&"
                " first[0].every(function (n, i) { return n === second[0][i]; }),"
                " first[1] === (first[0].length ? first[0][first[0].length - 1] : " +
                test.start + "), first[2], second[2]].join(';')";
            EXPECT_EQ(Run(script.c_str()), std::string(test.visited) + ";true;true;;") << test.whatToShow << " " << test.start;
        }
        // The receiver is checked whichever way the call goes.
        EXPECT_EQ(Thrown("TreeWalker.prototype.nextNode.call(document.createNodeIterator(r))"), "TypeError: Illegal invocation");
        EXPECT_EQ(Thrown("var bare = document.createTreeWalker(r); bare.nextNode(); TreeWalker.prototype.nextNode.call(r)"),
                  "TypeError: Illegal invocation");
        // Called directly as another object's method, the call the fast entry answers.
        EXPECT_EQ(Thrown("var o = {n: TreeWalker.prototype.nextNode}; o.n()"), "TypeError: Illegal invocation");
        EXPECT_EQ(Thrown("var it = document.createNodeIterator(r); it.n = TreeWalker.prototype.nextNode; it.n()"),
                  "TypeError: Illegal invocation");
    }

    TEST_F(TraversalTest, IteratorPointerAndPreRemoval)
    {
        // Root A with one child B and no other nodes.
        EXPECT_EQ(Run("var solo = document.createElement('x'); var kid = solo.appendChild(document.createElement('y'));"
                      "var it = document.createNodeIterator(solo);"
                      "names([it.nextNode(), it.nextNode(), it.nextNode(), it.previousNode(), it.previousNode(), it.previousNode()])"),
                  "x,y,null,y,x,null");

        // Removing the reference node while the pointer is before it moves the reference forward.
        EXPECT_EQ(Run("var i1 = document.createNodeIterator(r, 1); i1.nextNode(); i1.nextNode(); i1.nextNode(); i1.previousNode();"
                      "[names([i1.referenceNode]), i1.pointerBeforeReferenceNode].join()"),
                  "b,true");
        EXPECT_EQ(Run("B.remove(); [names([i1.referenceNode]), i1.pointerBeforeReferenceNode].join()"), "c,true");
        // Nothing after it inside the root: the flag turns and the reference moves back.
        EXPECT_EQ(Run("var i2 = document.createNodeIterator(A, 1); while (i2.nextNode()); i2.previousNode();"
                      "[names([i2.referenceNode]), i2.pointerBeforeReferenceNode].join()"),
                  "e,true");
        EXPECT_EQ(Run("E.remove(); [names([i2.referenceNode]), i2.pointerBeforeReferenceNode].join()"), "d,false");
        // Removing the root leaves the iterator as it was.
        EXPECT_EQ(Run("A.remove(); [names([i2.referenceNode]), i2.pointerBeforeReferenceNode, names([i2.previousNode()])].join()"),
                  "d,false,d");
    }

    TEST_F(TraversalTest, AFilterRemovingTheNodeItExamines)
    {
        EXPECT_EQ(Run("var seen = document.createNodeIterator(A, 1, function (n) { if (n === C) C.remove(); return 1; });"
                      "names([seen.nextNode(), seen.nextNode(), seen.nextNode()]) + ':' + names([seen.referenceNode]) +"
                      " seen.pointerBeforeReferenceNode"),
                  "a,b,c:bfalse");
        EXPECT_EQ(Run("names([seen.nextNode(), seen.nextNode()])"), "e,null");
    }

    TEST_F(TraversalTest, RemovalsAmongIteratorsThatBecomeGarbage)
    {
        // Each round leaves an iterator in a cycle with its filter and removes a node whose move makes
        // a wrapper, so collections run while the iterators' steps do; the kept one stays right.
        EXPECT_EQ(Run("var kept = document.createNodeIterator(r); kept.nextNode(); kept.nextNode();"
                      "for (var n = 0; n < 3000; ++n) {"
                      "  var box = document.createElement('div'); box.innerHTML = '<i></i><i></i><i></i>'; A.insertBefore(box, B);"
                      "  (function () { var it = document.createNodeIterator(box, 1, function () { return it ? 1 : 2; });"
                      "    it.nextNode(); it.nextNode(); it.previousNode(); })();"
                      "  box.removeChild(box.firstChild); box.remove();"
                      "}"
                      "[names([kept.referenceNode]), kept.pointerBeforeReferenceNode, names([kept.nextNode()])].join()"),
                  "a,false,b");
    }

    // A top page with one frame; the top window keeps an iterator and a walker over the frame's
    // document, which stays whole when the frame loads its next document.
    class FrameTraversalTest : public scripting_tests::FramePageFixture
    {
    protected:
        void SetUp() override { LoadFrame("<iframe></iframe>", "<p>one</p><p>two</p>"); }
    };

    TEST_F(FrameTraversalTest, AnIteratorOfADocumentThatWentWalksItsNodesStill)
    {
        EXPECT_EQ(Run("var fd = document.getElementsByTagName('iframe')[0].contentDocument;"
                      "var it = fd.createNodeIterator(fd.body); var walker = fd.createTreeWalker(fd.body);"
                      "it.nextNode(); it.nextNode(); walker.nextNode(); it.referenceNode.textContent"),
                  "one");
        // The frame's next document replaces the one the iterator walks, which script still holds.
        frame->LoadHTML("<p>next</p>");
        EXPECT_EQ(Run("[it.nextNode().data, it.previousNode().data, walker.nextNode().data,"
                      " walker.parentNode().textContent, it.referenceNode.nodeType].join()"),
                  "one,one,one,one,3");
        // Removals in other documents change nothing of it; one in its own document moves it on.
        EXPECT_EQ(Run("document.body.appendChild(document.createElement('b')).remove(); it.pointerBeforeReferenceNode"),
                  "true");
        EXPECT_EQ(Run("it.referenceNode.remove(); [it.referenceNode.nodeName, it.pointerBeforeReferenceNode,"
                      " it.nextNode().textContent].join()"),
                  "P,true,two");
    }

    TEST(NodesEqualTest, AMillionLevelsCompareWithoutRecursion)
    {
        // Two chains built bottom-up (each append walks no ancestors) and compared.
        auto chain = [](const char* leafName) {
            core::Ptr<browser::dom::Node> node(new browser::dom::Element(leafName, browser::dom::HTMLNamespace));
            for (int i = 0; i < 1000000; ++i)
            {
                core::Ptr<browser::dom::Node> up(new browser::dom::Element("i", browser::dom::HTMLNamespace));
                up->AppendChild(static_cast<core::Ptr<browser::dom::Node>&&>(node));
                node = static_cast<core::Ptr<browser::dom::Node>&&>(up);
            }
            return node;
        };
        const core::Ptr<browser::dom::Node> a = chain("b");
        const core::Ptr<browser::dom::Node> b = chain("b");
        const core::Ptr<browser::dom::Node> c = chain("u");
        EXPECT_TRUE(browser::scripting::NodesEqual(a.Get(), b.Get()));
        EXPECT_FALSE(browser::scripting::NodesEqual(a.Get(), c.Get()));
    }
}
}
