// Node wrappers and the nodes the engine holds: one wrapper per node, the interface a node's
// wrapper gets, the document a detached tree belongs to, holding and detaching, and the collection
// of detached trees script can no longer reach.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "javascript/runtime/Realm.h"

#include <gtest/gtest.h>

namespace node_wrapper_tests
{
using scripting_tests::BindingFixture;

namespace
{
    class NodeWrapperTest : public BindingFixture
    {
    protected:
        // Runs the function as a repeating zero-delay timer for the turns; the most nodes the
        // engine held at once (and in mostCells the most cells of the heap after a turn).
        uint64_t MostHeldOverTimerTurns(const char* function, int turns = 3000)
        {
            const uint32_t timer = engine.QueueCallback(window, Function(function), nullptr, 0, 0, true, false);
            uint64_t mostHeld = 0;
            mostCells = 0;
            for (int turn = 0; turn < turns; ++turn)
            {
                engine.RunDueTasks();
                if (engine.HeldNodeCount() > mostHeld)
                    mostHeld = engine.HeldNodeCount();
                if (Runtime()->GetHeap().CellCount() > mostCells)
                    mostCells = Runtime()->GetHeap().CellCount();
            }
            engine.CancelTimer(window, timer);
            return mostHeld;
        }

        uint64_t mostCells = 0;
    };

    std::string ClassNameOf(const javascript::Value& value)
    {
        const core::StringView name = static_cast<javascript::Object*>(value.AsCell())->ClassName();
        return std::string(name.Begin(), name.End());
    }

    TEST_F(NodeWrapperTest, ANodeHasOneWrapper)
    {
        EXPECT_EQ(Run("document.body === document.body && document.body.firstChild === document.body.firstChild"), "true");
        {
            browser::dom::Node* body = page->document->Body();
            const javascript::Value first = engine.GetWrapper(body);
            const javascript::Value second = engine.GetWrapper(body);
            EXPECT_EQ(first.AsCell(), second.AsCell());
            EXPECT_EQ(browser::scripting::NodeOfValue(first), body);
        }
        EXPECT_TRUE(engine.GetWrapper(nullptr).IsUndefined());
        EXPECT_EQ(Run("document.body.expando = 7; document.body.expando"), "7");
    }

    TEST_F(NodeWrapperTest, NodesOfADeepCopyGetOneWrapperEachOnTheWayDown)
    {
        // Wrappers made top-down in a copied chain script never touched: each is its node's one
        // wrapper, of its interface, and a node taken out keeps it.
        Run("var chainTop = document.createElement('div'), at = chainTop;"
            " for (var i = 0; i < 200; ++i) at = at.appendChild(document.createElement(i % 2 ? 'span' : 'p'));"
            " var copy = chainTop.cloneNode(true), nodes = [], same = true;"
            " for (var n = copy; n; n = n.firstChild) nodes.push(n);"
            " for (var k = 1; k < nodes.length; ++k) same = same && nodes[k].parentNode === nodes[k - 1] &&"
            "   nodes[k - 1].firstChild === nodes[k];"
            " var middle = nodes[100]; middle.remove();");
        EXPECT_EQ(Run("[nodes.length, same, nodes[1] instanceof HTMLParagraphElement, nodes[2] instanceof HTMLSpanElement,"
                      " middle === nodes[99].firstChild, middle.firstChild === nodes[101], nodes[101].parentNode === middle,"
                      " middle.ownerDocument === document].join()"),
                  "201,true,true,true,false,true,true,true");
        const uint64_t wrappers = engine.WrapperCount();
        Run("for (var n = copy; n; n = n.firstChild) n.nodeType;");
        EXPECT_EQ(engine.WrapperCount(), wrappers);
    }

    TEST_F(NodeWrapperTest, TheInterfaceFollowsTheElementsName)
    {
        struct Case
        {
            const char* name;
            const char* interfaceName;
        };
        const Case cases[] = {
            {"div", "HTMLDivElement"},       {"x-foo", "HTMLElement"},       {"foo", "HTMLUnknownElement"},
            {"section", "HTMLElement"},      {"h4", "HTMLHeadingElement"},   {"thead", "HTMLTableSectionElement"},
            {"xmp", "HTMLPreElement"},       {"q", "HTMLQuoteElement"},      {"img", "HTMLImageElement"},
            // The ends of the name table and of the plain names, and names just beside them.
            {"a", "HTMLAnchorElement"},      {"abbr", "HTMLElement"},        {"ab", "HTMLUnknownElement"},
            {"wbr", "HTMLElement"},          {"xmps", "HTMLUnknownElement"}, {"a-b", "HTMLElement"},
            {"video-", "HTMLElement"},       {"videos", "HTMLUnknownElement"}, {"z", "HTMLUnknownElement"},
        };
        for (const Case& entry : cases)
        {
            const std::string source = std::string("Object.prototype.toString.call(document.createElement('") +
                                       entry.name + "'))";
            EXPECT_EQ(Run(source.c_str()), std::string("[object ") + entry.interfaceName + "]") << entry.name;
        }
        EXPECT_EQ(Run("Object.prototype.toString.call(document.createTextNode('t'))"), "[object Text]");
        EXPECT_EQ(Run("Object.prototype.toString.call(document.createDocumentFragment())"), "[object DocumentFragment]");
        EXPECT_EQ(Run("Object.prototype.toString.call(document)"), "[object Document]");

        // SVG elements and class names, made natively.
        core::Ptr<browser::dom::Node> svg(new browser::dom::Element("svg", browser::dom::SVGNamespace));
        core::Ptr<browser::dom::Node> rect(new browser::dom::Element("rect", browser::dom::SVGNamespace));
        core::Ptr<browser::dom::Node> cdata(new browser::dom::CDATASection("c"));
        javascript::RealmScope scope(Runtime(), window->realm.As<javascript::Realm>());
        const javascript::Value svgWrapper = engine.GetWrapper(svg.Get());
        window->GlobalObject()->DefineDataProperty("svg", svgWrapper, javascript::PropertyAttribute::Default);
        window->GlobalObject()->DefineDataProperty("rect", engine.GetWrapper(rect.Get()), javascript::PropertyAttribute::Default);
        EXPECT_EQ(Run("svg instanceof SVGSVGElement && rect instanceof SVGGraphicsElement && !(rect instanceof SVGSVGElement)"),
                  "true");
        EXPECT_EQ(ClassNameOf(svgWrapper), "Element");
        EXPECT_EQ(ClassNameOf(engine.GetWrapper(cdata.Get())), "CDATASection");
        EXPECT_EQ(ClassNameOf(engine.GetWrapper(page->document->Body())), "HTMLElement");
        engine.ForgetWrappers(svg.Get());
        engine.ForgetWrappers(rect.Get());
        engine.ForgetWrappers(cdata.Get());
    }

    TEST_F(NodeWrapperTest, ADetachedTreeKnowsItsDocument)
    {
        EXPECT_EQ(Run("var made = document.createElement('div'); made.ownerDocument === document"), "true");
        EXPECT_EQ(Run("made.appendChild(document.createElement('b')).ownerDocument === document"), "true");
        EXPECT_EQ(Run("var p = document.body.firstChild; document.body.removeChild(p); "
                      "p.ownerDocument === document && p.parentNode === null && !p.isConnected"),
                  "true");
        EXPECT_EQ(Run("document.ownerDocument === null"), "true");
        browser::dom::Node* made = browser::scripting::NodeOfValue(Evaluate("made"));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(engine.DocumentOfNode(made, nullptr), page->document.Get());
    }

    TEST_F(NodeWrapperTest, HeldNodesAreDetachedOnlyOnce)
    {
        const uint64_t before = engine.HeldNodeCount();
        Evaluate("var a = document.createElement('a'); var b = document.createElement('b');");
        EXPECT_EQ(engine.HeldNodeCount(), before + 2);
        browser::dom::Node* a = browser::scripting::NodeOfValue(Evaluate("a"));
        core::Ptr<browser::dom::Node> taken = engine.DetachNode(a);
        EXPECT_EQ(taken.Get(), a);
        EXPECT_EQ(engine.HeldNodeCount(), before + 1);
        EXPECT_FALSE(engine.DetachNode(a)) << "a node neither in a tree nor held yields nothing";
        EXPECT_FALSE(engine.DetachNode(page->document.Get()));
        engine.HoldNode(static_cast<core::Ptr<browser::dom::Node>&&>(taken));
        EXPECT_EQ(Run("document.body.appendChild(b); document.body.appendChild(a); document.body.lastChild === a"), "true");
        EXPECT_EQ(engine.HeldNodeCount(), before);

        // A removed tree with nothing wrapped in it goes at once; one with a wrapped node inside is held.
        core::Ptr<browser::dom::Node> bare(new browser::dom::Element("i", browser::dom::HTMLNamespace));
        engine.HoldNodeIfNeeded(static_cast<core::Ptr<browser::dom::Node>&&>(bare));
        EXPECT_EQ(engine.HeldNodeCount(), before);
        core::Ptr<browser::dom::Node> tree(new browser::dom::Element("i", browser::dom::HTMLNamespace));
        browser::dom::Element* templateElement = new browser::dom::Element("template", browser::dom::HTMLNamespace);
        tree->AppendChild(core::Ptr<browser::dom::Node>(templateElement));
        if (!templateElement->templateContents)
            templateElement->templateContents = core::Ptr<browser::dom::DocumentFragment>(new browser::dom::DocumentFragment());
        browser::dom::Node* inner = templateElement->templateContents->AppendChild(
            core::Ptr<browser::dom::Node>(new browser::dom::Text("inside")));
        const javascript::Value innerWrapper = engine.GetWrapper(inner);
        EXPECT_TRUE(engine.IsWrappedAnywhere(tree.Get()));
        engine.HoldNodeIfNeeded(static_cast<core::Ptr<browser::dom::Node>&&>(tree));
        EXPECT_EQ(engine.HeldNodeCount(), before + 1);
    }

    // The case: a repeating timer making a div each time runs in bounded memory, while
    // what script keeps stays.
    TEST_F(NodeWrapperTest, DetachedTreesScriptCannotReachAreCollected)
    {
        Evaluate("var runs = 0; var kept = document.createElement('span'); kept.mark = 'kept';"
                 "var keptTree = document.createElement('ul'); keptTree.appendChild(document.createElement('li'));"
                 "var keptChild = keptTree.firstChild; keptTree = null;"
                 "var removed = document.body.appendChild(document.createElement('section'));"
                 "removed.appendChild(document.createElement('em')); var removedChild = removed.firstChild;"
                 "document.body.removeChild(removed); removed = null;");
        const uint64_t mostHeld = MostHeldOverTimerTurns(
            "(function () { ++runs; document.createElement('div').appendChild(document.createTextNode('x')); })");
        EXPECT_GE(std::stoi(Run("runs")), 3000);
        EXPECT_LT(mostHeld, 300u);
        EXPECT_LT(engine.WrapperCount(), 300u);
        EXPECT_EQ(Run("kept.mark + kept.ownerDocument.nodeType + keptChild.parentNode.nodeName"), "kept9UL");
        EXPECT_EQ(Run("removedChild.parentNode.nodeName + removedChild.parentNode.ownerDocument.nodeType"), "SECTION9");
        EXPECT_EQ(Errors().size(), 0u);

        // Once script lets go, the trees go too.
        Evaluate("kept = null; keptChild = null; removedChild = null;");
        engine.CollectUnreachableHeldNodes();
        EXPECT_EQ(engine.HeldNodeCount(), 0u);
    }

    // A detached tree whose wrappers only script objects in unreachable cycles hold (an expando
    // pointing back at its element, a closure over it, a child's expando holding the root, a weak
    // map whose value is its own key) goes, the cycles with it; one that such a cycle holds while a
    // global reaches the cycle stays, with the trees its wrappers lead to (an expando, a weak map
    // keyed by a child's wrapper), and a weak reference to a tree that went reads undefined.
    TEST_F(NodeWrapperTest, DetachedTreesHeldOnlyByCyclesOfTheirWrappersAreCollected)
    {
        engine.CollectUnreachableHeldNodes();
        const uint64_t held = engine.HeldNodeCount();
        const uint64_t wrappers = engine.WrapperCount();
        // Each in a scope of its own, so that no closure's scope holds the others.
        Evaluate("var weakMap = new WeakMap(), weakRef, keptCycle;"
                 "(function () { var a = document.createElement('div'); a.appendChild(document.createElement('p'));"
                 " a.self = {element: a, child: a.firstChild}; })();"
                 "(function () { var b = document.createElement('ul');"
                 " b.appendChild(document.createElement('li')).root = b; })();"
                 "(function () { var c = document.createElement('span'); c.get = function () { return c; }; })();"
                 "(function () { var d = document.createElement('em'); weakMap.set(d, {key: d});"
                 " weakRef = new WeakRef(d); })();"
                 "(function () { var e = document.createElement('ol'); e.appendChild(document.createElement('li'));"
                 " var g = document.createElement('dl'); g.self = {element: g};"
                 " e.self = {element: e, other: g}; keptCycle = e.self;"
                 // Reached only through the kept tree's child: its expando, and a weak map keyed by it.
                 " var h = document.createElement('dt'); h.self = {element: h}; e.firstChild.x = {t: h};"
                 " var k = document.createElement('dd'); k.self = {element: k};"
                 " weakMap.set(e.firstChild, {t: k}); })();");
        EXPECT_EQ(engine.HeldNodeCount(), held + 8);
        // Each wrapper has a holder besides the engine, so the count test alone would keep them all.
        EXPECT_EQ(engine.CollectUnreachableHeldNodes(), 4u);
        EXPECT_EQ(engine.HeldNodeCount(), held + 4);
        // Through the kept cycle, the tree it holds and the trees its wrappers lead to are whole.
        EXPECT_EQ(Run("var li = keptCycle.element.firstChild;"
                      "[li.nodeName, keptCycle.element.self.element.nodeName,"
                      " keptCycle.other.self.element === keptCycle.other, li.x.t.self.element.nodeName,"
                      " weakMap.get(li).t.self.element.nodeName].join()"),
                  "LI,OL,true,DT,DD");
        Evaluate("li = null;");
        EXPECT_EQ(Run("String(weakRef.deref())"), "undefined");
        Evaluate("keptCycle = null;");
        EXPECT_EQ(engine.CollectUnreachableHeldNodes(), 4u);
        EXPECT_EQ(engine.HeldNodeCount(), held);
        EXPECT_EQ(engine.WrapperCount(), wrappers);
        EXPECT_EQ(Errors().size(), 0u);
    }

    // A detached tree whose wrappers only its own listeners hold goes with them: a listener closing
    // over its element, a capturing one on a child closing over the root, a handler property, a
    // compiled handler attribute and one never compiled, an object with handleEvent, another
    // detached tree's element with handleEvent (both trees go), one callback a global holds on three
    // elements. A tree reached from elsewhere through a listener stays whole: a callback a global
    // holds that closes over its element, a pending timer's closure over one (until it has run), a
    // listener of a tree a global holds that closes over another tree's element.
    TEST_F(NodeWrapperTest, DetachedTreesHeldOnlyThroughTheirListenersAreCollected)
    {
        engine.CollectUnreachableHeldNodes();
        Runtime()->GetHeap().CollectCycles();
        const uint64_t held = engine.HeldNodeCount();
        const uint64_t wrappers = engine.WrapperCount();
        const uint64_t listeners = engine.ListenerCount();
        const uint64_t cells = Runtime()->GetHeap().CellCount();
        // Each in a scope of its own, so that no closure's scope holds the others.
        Evaluate("var log = [], keptListener, keep, shared = function () { log.push('shared'); };"
                 "(function () { var a = document.createElement('div');"
                 " a.addEventListener('click', function () { a.remove(); }); })();"
                 "(function () { var b = document.createElement('ul'); var li = b.appendChild(document.createElement('li'));"
                 " li.addEventListener('x', function () { return b; }, true); })();"
                 "(function () { var c = document.createElement('p'); c.onclick = function () { return c; }; })();"
                 "(function () { var d = document.createElement('span'); d.setAttribute('onclick', 'this.x = 1');"
                 " log.push(typeof d.onclick); })();"
                 "(function () { var e = document.createElement('em');"
                 " e.addEventListener('y', {handleEvent: function () { return e; }}); })();"
                 "(function () { var m = document.createElement('s'), n = document.createElement('q');"
                 " n.handleEvent = function () { return n; }; m.addEventListener('x', n); })();"
                 "(function () { document.createElement('a').setAttribute('onclick', 'this.y = 1'); })();"
                 "(function () { var aa = document.createElement('h1');"
                 " aa.addEventListener('q', function () { log.push('aa ' + aa.nodeName); });"
                 " keep = document.createElement('h2');"
                 " keep.addEventListener('x', function () { aa.dispatchEvent(new Event('q')); }); })();"
                 "(function () { for (var i = 0; i < 3; ++i)"
                 " document.createElement('i').addEventListener('z', shared); })();"
                 "(function () { var g = document.createElement('b');"
                 " keptListener = function () { log.push('g ' + g.nodeName); }; g.addEventListener('w', keptListener); })();"
                 "(function () { var h = document.createElement('u');"
                 " h.addEventListener('v', function () { log.push('h ' + h.nodeName); });"
                 " setTimeout(function () { h.dispatchEvent(new Event('v')); }, 0); })();");
        EXPECT_EQ(engine.HeldNodeCount(), held + 15);
        EXPECT_EQ(engine.ListenerCount(), listeners + 14);
        EXPECT_EQ(engine.CollectUnreachableHeldNodes(), 11u);
        EXPECT_EQ(engine.HeldNodeCount(), held + 4);
        EXPECT_EQ(engine.ListenerCount(), listeners + 4);
        for (int turn = 0; turn < 100 && Run("log.length") == "1"; ++turn)
            engine.RunDueTasks();
        EXPECT_EQ(Run("keptListener(); shared(); keep.dispatchEvent(new Event('x')); log.join()"),
                  "function,h U,g B,shared,aa H1");
        // The timer has run, and once the globals let go the other trees go too.
        Evaluate("keptListener = null; keep = null;");
        EXPECT_EQ(engine.CollectUnreachableHeldNodes(), 4u);
        EXPECT_EQ(engine.HeldNodeCount(), held);
        EXPECT_EQ(engine.WrapperCount(), wrappers);
        EXPECT_EQ(engine.ListenerCount(), listeners);
        EXPECT_LT(Runtime()->GetHeap().CellCount(), cells + 100) << "cells before: " << cells;
        EXPECT_EQ(Errors().size(), 0u);
    }

    // A page making such trees over and over runs in bounded memory: the trial of their cycles
    // follows the heap's own collections.
    TEST_F(NodeWrapperTest, TreesHeldByTheirOwnCyclesMadeOverAndOverStayBounded)
    {
        Evaluate("var runs = 0;");
        const uint64_t mostHeld = MostHeldOverTimerTurns(
            "(function () { ++runs; for (var i = 0; i < 20; ++i) {"
            " var d = document.createElement('div'); d.self = {element: d}; } })");
        EXPECT_GE(std::stoi(Run("runs")), 3000);
        // 60,000 trees made; a trial waits for a collection of the heap (every 20,000 cells or
        // more) and for the trees left by the last to double.
        EXPECT_LT(mostHeld, 20000u);
        EXPECT_EQ(Errors().size(), 0u);
    }

    // Likewise for trees each with a listener over its own element (a page's short-lived widgets).
    TEST_F(NodeWrapperTest, TreesHeldByTheirOwnListenersMadeOverAndOverStayBounded)
    {
        Evaluate("var runs = 0;");
        const uint64_t listeners = engine.ListenerCount();
        const uint64_t mostHeld = MostHeldOverTimerTurns(
            "(function () { ++runs; for (var i = 0; i < 20; ++i) (function () {"
            " var d = document.createElement('div'); d.addEventListener('click', function () { d.remove(); }); })(); })");
        EXPECT_GE(std::stoi(Run("runs")), 3000);
        EXPECT_LT(mostHeld, 20000u);
        EXPECT_LT(engine.ListenerCount(), listeners + 20000);
        EXPECT_EQ(Errors().size(), 0u);
    }

    // A dropped tree's wrapper that only its own `childNodes` or `children` list holds (and the
    // list only the wrapper) goes with its tree, the list with it, without waiting for the heap's
    // collection; a list script still holds keeps its tree whole.
    TEST_F(NodeWrapperTest, ListsOnlyTheirWrapperHoldsGoWithTheirTrees)
    {
        engine.CollectUnreachableHeldNodes();
        Runtime()->GetHeap().CollectCycles();
        const uint64_t before = Runtime()->GetHeap().CellCount();
        const uint64_t collections = Runtime()->GetHeap().CollectionCount();
        const uint64_t held = engine.HeldNodeCount();
        Evaluate("var sink = 0, keptList; (function () { for (var i = 0; i < 1000; ++i) {"
                 " var d = document.createElement('div'); d.appendChild(document.createTextNode('x'));"
                 " sink += d.childNodes.length + d.children.length; } })();"
                 "(function () { var e = document.createElement('ul'); e.appendChild(document.createElement('li'));"
                 " keptList = e.childNodes; })();");
        // The 1,000 dropped trees went at the end of the host's entry; the kept list's tree stays.
        EXPECT_EQ(engine.HeldNodeCount(), held + 1);
        EXPECT_EQ(engine.CollectUnreachableHeldNodes(), 0u);
        EXPECT_EQ(Runtime()->GetHeap().CollectionCount(), collections) << "the heap collected";
        // The kept list, its tree and their wrappers, and a few cells of the script's own.
        EXPECT_LT(Runtime()->GetHeap().CellCount(), before + 100) << "cells before: " << before;
        EXPECT_EQ(Run("sink + ',' + [keptList.length, keptList[0].nodeName, keptList[0].parentNode.nodeName].join()"),
                  "1000,1,LI,UL");
        EXPECT_EQ(Errors().size(), 0u);
    }

    // A page dropping many trees a task whose wrappers are each in a cycle with a collection of
    // their own that stays (a form's list of the controls sharing a name; the count test cuts those
    // wrappers, leaving the cycles to the heap) runs in the cells of about one task's trees: the
    // cycles go with their trees rather than piling up over several tasks until the heap's
    // threshold. Each turn makes 10,000 elements with a child text, or 7,500 forms of two
    // controls, so about 30,000 cells live at its end (the wrappers, and the list of each tree's
    // root). On a page whose heap already holds many live cells, one turn's cuts are a small part of
    // it: the cuts of several turns count together.
    TEST_F(NodeWrapperTest, CyclesOfDroppedWrappersAndTheirListsGoWithTheirTrees)
    {
        struct Case
        {
            const char* turn;
            const char* made; // runs and sink after the 40 turns
            int live;
            uint64_t most; // the most cells over those before
        };
        const char* const lists = "(function () { ++runs; for (var i = 0; i < 10000; ++i) {"
                                  " var d = document.createElement('div'); d.appendChild(document.createTextNode('x'));"
                                  " sink += d.childNodes.length; } })";
        const char* const forms = "(function () { ++runs; for (var i = 0; i < 7500; ++i) {"
                                  " var f = document.createElement('form');"
                                  " f.appendChild(document.createElement('input')).setAttribute('name', 'r');"
                                  " f.appendChild(document.createElement('input')).setAttribute('name', 'r');"
                                  " sink += f.r.length; } })";
        for (const Case c : {Case{lists, "40,400000", 0, 36000}, Case{lists, "40,400000", 60000, 60000},
                             Case{forms, "40,600000", 0, 36000}, Case{forms, "40,600000", 60000, 60000}})
        {
            const int live = c.live;
            SCOPED_TRACE(::testing::Message() << c.made << " beside " << live);
            Evaluate(("var runs = 0, sink = 0; var kept = []; for (var k = 0; k < " + std::to_string(live) +
                      "; ++k) kept.push({k: k});")
                         .c_str());
            engine.CollectUnreachableHeldNodes();
            Runtime()->GetHeap().CollectCycles();
            const uint64_t before = Runtime()->GetHeap().CellCount();
            const uint64_t mostHeld = MostHeldOverTimerTurns(c.turn, 40);
            EXPECT_EQ(Run("runs + ',' + sink"), c.made);
            EXPECT_LE(mostHeld, 10000u);
            // One turn's trees and a few thousand cells more (and, beside many live cells, the
            // cycles of the turns whose cuts together reach an eighth of the heap: 50,000 cells
            // over those before); left to the threshold, or counted a turn at a time beside the
            // live cells, the cycles of more turns pile up past that (90,000).
            EXPECT_LT(mostCells, before + c.most) << "cells before: " << before << ", most " << mostCells - before;
            // Between tasks, what the last turn made goes too (beside many live cells, with the
            // heap's next collection).
            engine.CollectUnreachableHeldNodes();
            if (live != 0)
                Runtime()->GetHeap().CollectCycles();
            EXPECT_LT(Runtime()->GetHeap().CellCount(), before + 1000);
            Evaluate("kept = null;");
        }
        EXPECT_EQ(Errors().size(), 0u);
    }

    // A node one engine wraps gets a wrapper of its own in a second engine, kept in that engine's
    // map: the first engine's link, and so its wrapper, stay through the second one's teardown.
    TEST_F(NodeWrapperTest, AnotherEnginesWrapperLeavesTheLinkAlone)
    {
        Run("var shared = document.body.appendChild(document.createElement('b')); shared.mark = 'a';");
        browser::dom::Node* node = page->document->Body()->LastChild();
        const uint64_t wrappers = engine.WrapperCount();
        {
            browser::scripting::ScriptEngine other;
            core::Ptr<browser::Page> otherPage = core::MakePtr<browser::Page>();
            otherPage->SetScriptRunner(&other);
            otherPage->LoadHTML("<p>other</p>");
            const javascript::Value theirs = other.GetWrapper(node);
            ASSERT_TRUE(theirs.IsObject());
            EXPECT_EQ(other.GetWrapper(node).AsCell(), theirs.AsCell());
            EXPECT_NE(engine.GetWrapper(node).AsCell(), theirs.AsCell());
            EXPECT_TRUE(other.HasWrapperEntry(node));
            EXPECT_EQ(Run("[shared === document.body.lastChild, shared.mark].join()"), "true,a");
            EXPECT_NE(node->pins & browser::dom::Node::MappedByOthers, 0);
            otherPage.Reset();
        }
        // The other engine's entry went with it, and with it the mark.
        EXPECT_EQ(node->pins & browser::dom::Node::MappedByOthers, 0);
        EXPECT_EQ(engine.WrapperCount(), wrappers);
        EXPECT_EQ(Run("[shared === document.body.lastChild, shared.mark].join()"), "true,a");
    }

    // A node two engines wrap is destroyed: each engine's wrapper loses it and its entry goes,
    // whichever engine linked it first and whether the linking one forgot its wrapper before; the
    // engines' collections and teardown run after it, and a new node at the freed address (the
    // pool hands the slot straight back) gets a wrapper of its own rather than the dead node's.
    TEST_F(NodeWrapperTest, ANodeWrappedByTwoEnginesLeavesBothWhenDestroyed)
    {
        struct Case
        {
            const char* what;
            bool otherFirst;
            bool linkingOneForgetsFirst;
        };
        const Case cases[] = {
            {"ours links, theirs maps", false, false},
            {"ours links and forgets first, theirs maps", false, true},
            {"theirs links, ours maps", true, false},
            {"theirs links and forgets first, ours maps", true, true},
        };
        for (const Case& entry : cases)
        {
            SCOPED_TRACE(entry.what);
            browser::scripting::ScriptEngine other;
            core::Ptr<browser::Page> otherPage = core::MakePtr<browser::Page>();
            otherPage->SetScriptRunner(&other);
            otherPage->LoadHTML("<p>other</p>");
            browser::scripting::ScriptEngine& linking = entry.otherFirst ? other : engine;
            browser::scripting::ScriptEngine& mapping = entry.otherFirst ? engine : other;
            const uint64_t ours = engine.WrapperCount();
            const uint64_t theirs = other.WrapperCount();
            page->document->Body()->AppendChild(core::MakePtr<browser::dom::Element>("i", browser::dom::HTMLNamespace));
            browser::dom::Node* node = page->document->Body()->LastChild();
            const javascript::CellRef linked(linking.GetWrapper(node).AsCell());
            const javascript::CellRef mapped(mapping.GetWrapper(node).AsCell());
            ASSERT_EQ(linking.LinkedWrapper(node), linked.Get());
            ASSERT_EQ(mapping.LinkedWrapper(node), nullptr);
            ASSERT_TRUE(mapping.HasWrapperEntry(node));
            ASSERT_NE(linked.Get(), mapped.Get());
            EXPECT_EQ(mapping.GetWrapper(node).AsCell(), mapped.Get());
            const uintptr_t freedAt = reinterpret_cast<uintptr_t>(node);
            core::Ptr<browser::dom::Node> taken = page->document->Body()->RemoveChild(node);
            if (entry.linkingOneForgetsFirst)
            {
                linking.ForgetWrappers(node);
                EXPECT_EQ(mapping.GetWrapper(node).AsCell(), mapped.Get());
            }
            taken.Reset();
            EXPECT_EQ(linked.As<browser::scripting::NodeWrapper>()->node, nullptr);
            EXPECT_EQ(mapped.As<browser::scripting::NodeWrapper>()->node, nullptr);
            EXPECT_EQ(engine.WrapperCount(), ours);
            EXPECT_EQ(other.WrapperCount(), theirs);
            engine.CollectUnreachableHeldNodes();
            other.CollectUnreachableHeldNodes();

            page->document->Body()->AppendChild(core::MakePtr<browser::dom::Element>("i", browser::dom::HTMLNamespace));
            browser::dom::Node* fresh = page->document->Body()->LastChild();
            ASSERT_EQ(reinterpret_cast<uintptr_t>(fresh), freedAt) << "the pool did not hand the slot back";
            EXPECT_FALSE(mapping.HasWrapperEntry(fresh));
            EXPECT_FALSE(linking.HasWrapperEntry(fresh));
            const javascript::Value freshWrapper = mapping.GetWrapper(fresh);
            EXPECT_NE(freshWrapper.AsCell(), mapped.Get());
            EXPECT_EQ(browser::scripting::NodeOfValue(freshWrapper), fresh);
            EXPECT_EQ(browser::scripting::NodeOfValue(linking.GetWrapper(fresh)), fresh);
            otherPage.Reset();
            page->document->Body()->RemoveChild(fresh).Reset();
        }
        EXPECT_EQ(Errors().size(), 0u);
    }

    // The mark of a node another engine maps shares its word with the node's pin count: static
    // lists holding it past the counted holds and letting go leave the mark, and so does the
    // destruction of a pinned node, so the mapping engine is still told when it goes.
    TEST_F(NodeWrapperTest, PinsPastTheCountLeaveTheMarkOfAMappedNode)
    {
        browser::scripting::ScriptEngine other;
        core::Ptr<browser::Page> otherPage = core::MakePtr<browser::Page>();
        otherPage->SetScriptRunner(&other);
        otherPage->LoadHTML("<p>other</p>");
        Run("var pinned = document.body.appendChild(document.createElement('q')); pinned.id = 'pinned';");
        browser::dom::Node* node = page->document->Body()->LastChild();
        const uint64_t theirs = other.WrapperCount();
        const javascript::CellRef mapped(other.GetWrapper(node).AsCell());
        ASSERT_TRUE(other.HasWrapperEntry(node));
        const uint32_t lists = browser::dom::Node::PinsCounted + 100;
        const std::string source = "var lists = []; for (var i = 0; i < " + std::to_string(lists) +
                                   "; ++i) lists.push(document.querySelectorAll('#pinned'));";
        Run(source.c_str());
        EXPECT_EQ(node->pins & browser::dom::Node::PinsCounted, browser::dom::Node::PinsCounted);
        EXPECT_NE(node->pins & browser::dom::Node::MappedByOthers, 0);
        Run("lists = null;");
        engine.CollectUnreachableHeldNodes();
        EXPECT_EQ(node->pins, browser::dom::Node::MappedByOthers);
        EXPECT_EQ(node->pinOwner, 0);
        EXPECT_EQ(other.GetWrapper(node).AsCell(), mapped.Get());

        Run("var kept = document.querySelectorAll('#pinned');");
        EXPECT_EQ(node->pins, browser::dom::Node::MappedByOthers | 1);
        page->document->Body()->RemoveChild(node).Reset();
        EXPECT_EQ(mapped.As<browser::scripting::NodeWrapper>()->node, nullptr);
        EXPECT_EQ(other.WrapperCount(), theirs);
        EXPECT_EQ(Run("kept.length"), "0");
        otherPage.Reset();
        EXPECT_EQ(Errors().size(), 0u);
    }

    TEST_F(NodeWrapperTest, CachedSlotsHoldOneValuePerKind)
    {
        const javascript::Value value = Evaluate("var made = document.createElement('div'); made");
        browser::scripting::NodeWrapper* wrapper = static_cast<browser::scripting::NodeWrapper*>(value.AsCell());
        using Kind = browser::scripting::CachedSlotKind;
        EXPECT_TRUE(wrapper->CachedSlot(Kind::ClassList).IsUndefined());
        wrapper->SetCachedSlot(Kind::ClassList, Evaluate("({first: 1})"));
        wrapper->SetCachedSlot(Kind::Style, javascript::Value::Number(4));
        const javascript::Value second = Evaluate("({second: 2})");
        wrapper->SetCachedSlot(Kind::ClassList, second);
        EXPECT_EQ(wrapper->CachedSlot(Kind::ClassList).AsCell(), second.AsCell());
        EXPECT_EQ(wrapper->CachedSlot(Kind::Style).AsNumber(), 4.0);
        EXPECT_TRUE(wrapper->detachedOwner.IsObject());
        // What the cycle collector's Clear leaves: the node, no cached objects, no owner.
        wrapper->Clear();
        EXPECT_TRUE(wrapper->CachedSlot(Kind::ClassList).IsUndefined());
        EXPECT_TRUE(wrapper->detachedOwner.IsUndefined());
        EXPECT_NE(wrapper->node, nullptr);
    }
}
}
