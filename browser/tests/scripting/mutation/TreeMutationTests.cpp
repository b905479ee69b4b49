// Script changing and reading the tree: appendChild and its kin with the validity checks in their
// order, textContent and data, the neighbour accessors and the document's members.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/dom/Document.h"

#include <gtest/gtest.h>

namespace tree_mutation_tests
{
using scripting_tests::BindingFixture;

namespace
{
    using TreeMutationTest = BindingFixture;

    // Variables declared by one Run or Evaluate call stay visible to the next, so the statements
    // form one running script and cannot be reordered. Run yields the string form of the script's
    // last value, which is why booleans and null are compared as text.
    TEST_F(TreeMutationTest, ScriptBuildsTheTree)
    {
        EXPECT_EQ(Run("var list = document.createElement('ul'); var one = document.createElement('li');"
                      "var three = document.createElement('li'); list.appendChild(one) === one"),
                  "true");
        // The reference child three is already in the list when two is made, so two has to land in
        // the middle: the children are then one, two, three.
        EXPECT_EQ(Run("list.appendChild(three); var two = document.createElement('li');"
                      "list.insertBefore(two, three) === two"),
                  "true");
        // The list is filled while detached and enters the body last. The third item gets its text
        // through an explicit text node, so textContent has to gather both kinds of text alike.
        Evaluate("one.textContent = 'a'; two.textContent = 'b'; three.appendChild(document.createTextNode('c'));"
                 "document.body.appendChild(list);");
        // The sum joins as strings: "abc" from the three items, the count 3 and the tag name LI
        // give "abc3LI".
        EXPECT_EQ(Run("list.textContent + list.childElementCount + list.firstElementChild.tagName"), "abc3LI");
        EXPECT_EQ(Run("[two.previousSibling === one, two.nextSibling === three, list.lastChild === three, "
                      "one.parentElement === list, list.isConnected].join()"),
                  "true,true,true,true,true");
        // The tree itself changed.
        const browser::dom::Node* body = page->document->Body();
        // An ASSERT rather than an EXPECT, since the next statement dereferences the body.
        ASSERT_NE(body, nullptr);
        const core::String bodyText = body->TextContent();
        // The body held the text "page" before the list was appended, so its whole text is "page"
        // followed by the items' "abc".
        EXPECT_EQ(std::string(bodyText.Data(), bodyText.Length()), "pageabc");

        // insertBefore a node's own next sibling keeps the order; replaceChild returns the old child.
        EXPECT_EQ(Run("list.insertBefore(two, three); list.textContent"), "abc");
        // The && chain ends in the text, so a wrong return value or a leftover parent shows as
        // "false" instead of "adc". Here four takes the place of two, between one and three.
        EXPECT_EQ(Run("var four = document.createElement('li'); four.textContent = 'd';"
                      "list.replaceChild(four, two) === two && two.parentNode === null && list.textContent"),
                  "adc");
        // Removing four leaves a and c. Both two and four are now parentless but still hold b and
        // d, which the fragment step below relies on.
        EXPECT_EQ(Run("list.removeChild(four) === four; list.textContent"), "ac");
        // Inserting the fragment moves its children, not the fragment: b and d go before c, giving
        // "abdc". The emptied fragment's firstChild is null, which join() writes as nothing, hence
        // the trailing comma.
        EXPECT_EQ(Run("var f = document.createDocumentFragment(); f.appendChild(two); f.appendChild(four);"
                      "list.insertBefore(f, three); [list.textContent, f.firstChild].join()"),
                  "abdc,");
        EXPECT_EQ(Run("document.getElementById('none') === null"), "true");
        EXPECT_EQ(Run("document.documentElement.tagName + document.head.nodeName + document.body.nodeName"),
                  "HTMLHEADBODY");
    }

    // Each refused call has to leave the tree as it was. The rows build on the same variables, and
    // the checks after the loop read t, h, ch, outer and deep that rows declared.
    TEST_F(TreeMutationTest, InvalidMutationsThrowBeforeAnythingChanges)
    {
        // Only inner gets a parent. The nodes text and other stay loose, so they can serve both as
        // new children and as reference nodes that are not children of div.
        Evaluate("var div = document.createElement('div'); var inner = div.appendChild(document.createElement('p'));"
                 "var text = document.createTextNode('t'); var other = document.createElement('p');");
        struct Case
        {
            const char* source;
            // The error's name, a colon and its message, in the form Thrown returns.
            const char* outcome;
        };
        // Rows run top to bottom. The node other is offered again and again but never gets in, so
        // it is still parentless when the last check makes it the document element. The document
        // rows depend on the page already having its html element.
        const Case cases[] = {
            {"div.appendChild(div)", "HierarchyRequestError: The new child is the parent or contains it"},
            {"inner.appendChild(div)", "HierarchyRequestError: The new child is the parent or contains it"},
            {"text.appendChild(other)", "HierarchyRequestError: The node cannot have children"},
            {"div.appendChild(document)", "HierarchyRequestError: A document cannot be a child"},
            {"document.appendChild(text)", "HierarchyRequestError: A document cannot have text for a child"},
            {"document.appendChild(other)", "HierarchyRequestError: A document can have only one element"},
            {"div.insertBefore(other, text)",
             "NotFoundError: The node before which the new node is to go is not a child of this node"},
            {"div.replaceChild(other, text)", "NotFoundError: The node to be replaced is not a child of this node"},
            // The reference child may be null, never left out.
            {"div.insertBefore(other)",
             "TypeError: Failed to execute 'insertBefore' on 'Node': 2 arguments required, but only 1 present."},
            {"div.removeChild(other)", "NotFoundError: The node to be removed is not a child of this node"},
            {"var two = document.createDocumentFragment(); two.appendChild(document.createElement('a'));"
             "two.appendChild(document.createElement('b')); document.appendChild(two)",
             "HierarchyRequestError: A document can have only one element"},
            {"var mixed = document.createDocumentFragment(); mixed.appendChild(document.createElement('a'));"
             "mixed.appendChild(document.createTextNode('x')); document.appendChild(mixed)",
             "HierarchyRequestError: A document cannot have text for a child"},
            // Childless nodes that still hold the parent: a template its contents, a host its
            // shadow tree, in a document and out of one; and ancestors deep in a document.
            {"var t = document.createElement('template'); t.content.appendChild(t)",
             "HierarchyRequestError: The new child is the parent or contains it"},
            {"var h = document.createElement('div'); h.attachShadow({mode: 'open'}).appendChild(h)",
             "HierarchyRequestError: The new child is the parent or contains it"},
            {"var ch = document.body.appendChild(document.createElement('div'));"
             "ch.attachShadow({mode: 'open'}).appendChild(document.createElement('span')).appendChild(ch)",
             "HierarchyRequestError: The new child is the parent or contains it"},
            {"var outer = document.body.appendChild(document.createElement('div'));"
             "var deep = outer; for (var i = 0; i < 50; ++i) deep = deep.appendChild(document.createElement('p'));"
             "deep.appendChild(outer)",
             "HierarchyRequestError: The new child is the parent or contains it"},
            {"document.body.appendChild(document.body)", "HierarchyRequestError: The new child is the parent or contains it"},
            {"document.body.firstChild.appendChild(document.documentElement)",
             "HierarchyRequestError: The new child is the parent or contains it"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Thrown(entry.source), entry.outcome) << entry.source;
        // The first two zeros show that neither the template's contents nor the shadow tree took
        // in its own holder. The two comparisons show that outer and ch were not detached from the
        // body before the check refused them.
        EXPECT_EQ(Run("[t.content.childNodes.length, h.shadowRoot.childNodes.length, outer.parentNode === document.body,"
                      " ch.parentNode === document.body].join()"),
                  "0,0,true,true");
        // A node from outside the document goes in however deep the parent is.
        EXPECT_EQ(Run("var loose = document.createElement('ul'); loose.appendChild(document.createElement('li'));"
                      "deep.appendChild(loose).parentNode === deep && loose.isConnected && loose.firstChild.isConnected"),
                  "true");
        // The failed insertions, replacement and removal on div left inner as its one child,
        // without a sibling.
        EXPECT_EQ(Run("div.childNodes.length === 1 && div.firstChild === inner && inner.nextSibling === null"), "true");
        // A try statement's value is that of the block that finished, so the catch block's joined
        // string is what Run returns. The code 3 is the legacy number of HierarchyRequestError.
        EXPECT_EQ(Run("try { div.appendChild(div) } catch (e) { [e instanceof DOMException, e.code].join() }"), "true,3");
        // Replacing the document element by another element is allowed.
        EXPECT_EQ(Run("var root = document.documentElement; document.replaceChild(other, root) === root && "
                      "document.documentElement === other"),
                  "true");
    }

    TEST_F(TreeMutationTest, TextContentAndDataReplaceWhatWasThere)
    {
        // The box starts with an element and a text, so the setter below has children of both
        // kinds to clear. The variable kept holds on to the element after it is dropped.
        Evaluate("var box = document.body.appendChild(document.createElement('div'));"
                 "var kept = box.appendChild(document.createElement('b')); box.appendChild(document.createTextNode('t'));");
        // One text node replaces both children: no elements remain, its data is "new", and the
        // null parent of kept joins as nothing.
        EXPECT_EQ(Run("box.textContent = 'new'; [box.childElementCount, box.firstChild.data, kept.parentNode].join()"),
                  "0,new,");
        // Leaving the tree does not cut a node off from its document.
        EXPECT_EQ(Run("kept.ownerDocument === document"), "true");
        // Null leaves no child at all, not an empty text node.
        EXPECT_EQ(Run("box.textContent = null; box.firstChild === null"), "true");
        // Only null counts as the empty string for data. Undefined goes through ordinary string
        // conversion and becomes the nine letters of "undefined".
        EXPECT_EQ(Run("var t = document.createTextNode('a'); t.data = undefined; t.data"), "undefined");
        EXPECT_EQ(Run("t.nodeValue = null; t.data === '' && t.nodeValue === ''"), "true");
        // A document has no text of its own to report, so both getters give null although the page
        // contains text.
        EXPECT_EQ(Run("document.textContent === null && document.nodeValue === null"), "true");
        EXPECT_EQ(Run("var c = document.createComment('note'); [c.nodeType, c.nodeName, c.textContent].join()"),
                  "8,#comment,note");
        EXPECT_EQ(Run("[t.nodeType, t.nodeName, document.nodeType, document.nodeName].join()"), "3,#text,9,#document");
        // A name may not begin with a digit, and the message quotes the name as it was given.
        EXPECT_EQ(Thrown("document.createElement('1a')"), "InvalidCharacterError: '1a' is not a valid name for an element");
        EXPECT_EQ(Run("document.createElement('DiV').tagName"), "DIV");
    }

    // Strings among the arguments become text nodes, and the nodes go in as one group in argument
    // order.
    TEST_F(TreeMutationTest, VariadicMembersTakeNodesAndStrings)
    {
        // The helper text() reads the host's whole text, so a row needs to state only the
        // resulting string.
        Evaluate("var host = document.body.appendChild(document.createElement('div'));"
                 "var x = host.appendChild(document.createElement('i')); x.textContent = 'x';"
                 "function text() { return host.textContent; }");
        struct Case
        {
            const char* source;
            // The host's text after this row, with the effects of the rows before it included.
            const char* text;
        };
        // The rows are cumulative, starting from "x". The br adds no text, so after it the
        // children are 0, <, x, >, br, a, b. Prepending x moves it to the front, which makes "0"
        // the second child that replaceWith then swaps for "zero" and "nil". The last row brings
        // back x after its removal.
        const Case cases[] = {
            {"host.append('a', 'b')", "xab"},
            {"host.append()", "xab"},
            {"host.prepend('0')", "0xab"},
            {"x.before('<')", "0<xab"},
            {"x.after('>', document.createElement('br'))", "0<x>ab"},
            {"x.before(x)", "0<x>ab"},
            {"host.prepend(x)", "x0<>ab"},
            {"host.firstChild.nextSibling.replaceWith('zero', 'nil')", "xzeronil<>ab"},
            {"x.remove()", "zeronil<>ab"},
            {"host.replaceChildren('only', x)", "onlyx"},
        };
        for (const Case& entry : cases)
        {
            // The row's own value is of no interest; appending text() makes the host's text the
            // script's last value. The string is a named local so that c_str() stays valid during
            // the call.
            const std::string source = std::string(entry.source) + "; text()";
            EXPECT_EQ(Run(source.c_str()), entry.text) << entry.source;
        }
        // The string became a single text node (type 3) standing before x, which is the same node
        // as before, not a copy.
        EXPECT_EQ(Run("[host.childNodes.length, host.firstChild.nodeType, host.lastChild === x].join()"), "2,3,true");
        // A parentless node does nothing but still converts its arguments.
        EXPECT_EQ(Run("var loose = document.createElement('p'); loose.after('t'); loose.remove(); loose.parentNode"), "null");
        // The symbol is refused even though loose has no parent, which shows that conversion comes
        // before the check for a parent.
        EXPECT_EQ(Thrown("loose.replaceWith(Symbol('s'))"), "TypeError: Cannot convert a Symbol value to a string");
        // A document is a node but not an element, so it fails the receiver check of a method
        // taken from Element.prototype.
        EXPECT_EQ(Thrown("Element.prototype.before.call(document, 't')"), "TypeError: Illegal invocation");
        // Here x is a child of host, so taking host in would close a loop; the next check shows
        // that the text is unchanged.
        EXPECT_EQ(Thrown("x.prepend(host)"), "HierarchyRequestError: The new child is the parent or contains it");
        EXPECT_EQ(Run("text()"), "onlyx");
        // A fragment passed in is emptied and stays usable.
        EXPECT_EQ(Run("var f = document.createDocumentFragment(); f.append('1', '2'); host.append(f, '3');"
                      "[text(), f.firstChild, f.nodeType].join()"),
                  "onlyx123,,11");
    }

    TEST_F(TreeMutationTest, NodesCompareAndClone)
    {
        // The flag decides about the children: true copies the whole subtree, and leaving it out
        // copies the element alone.
        Evaluate("var a = document.createElement('div'); a.append('t', document.createElement('b'));"
                 "var copy = a.cloneNode(true); var shallow = a.cloneNode();");
        // The deep copy is equal but not the same node, the shallow one lacks the children and is
        // unequal, and null is an accepted argument that equals nothing.
        EXPECT_EQ(Run("[a.isEqualNode(copy), a.isEqualNode(shallow), a.isSameNode(a), a.isSameNode(copy), "
                      "a.isEqualNode(null), copy.ownerDocument === document, shallow.firstChild].join()"),
                  "true,false,true,false,false,true,");
        // The change sits two levels down in the copy, so equality has to look at descendants and
        // not just at direct children.
        EXPECT_EQ(Run("copy.lastChild.textContent = 'x'; a.isEqualNode(copy)"), "false");
        // Equal data is not enough when the node types differ.
        EXPECT_EQ(Run("document.createTextNode('c').isEqualNode(document.createComment('c'))"), "false");
        // Null gives false, but an object that is no node is a type error, and so is a missing
        // argument.
        EXPECT_EQ(Thrown("a.isEqualNode({})"),
                  "TypeError: Failed to execute 'isEqualNode' on 'Node': parameter 1 is not of type 'Node'.");
        EXPECT_EQ(Thrown("a.isEqualNode()"),
                  "TypeError: Failed to execute 'isEqualNode' on 'Node': 1 argument required, but only 0 present.");

        // Now a is in the document while copy stays outside, which the position checks need for
        // both the connected and the disconnected case.
        Evaluate("document.body.append(a); var t = a.firstChild; var b = a.lastChild;");
        // The results are bit sums: 2 preceding, 4 following, 8 contains, 16 contained by. The
        // body contains a and comes before it, 8 + 2 = 10; seen from the body, b is inside and
        // after, 16 + 4 = 20. The siblings t and b give 4 one way and 2 the other.
        EXPECT_EQ(Run("[a.compareDocumentPosition(a), a.compareDocumentPosition(document.body), "
                      "document.body.compareDocumentPosition(b), t.compareDocumentPosition(b), b.compareDocumentPosition(t)].join()"),
                  "0,10,20,4,2");
        // Nodes of separate trees give 1 for disconnected plus 32 for implementation specific, and
        // then either 2 or 4 for an order that is free to choose. Both 35 and 37 are therefore
        // right.
        EXPECT_EQ(Run("var far = a.compareDocumentPosition(copy); far === 35 || far === 37"), "true");
        // The node before b is a text, so it has no previous element sibling. That null and the
        // null prefix both join as empty fields.
        EXPECT_EQ(Run("[b.previousElementSibling, t.nextElementSibling === b, a.lastElementChild === b, "
                      "b.localName, b.prefix, b.namespaceURI].join()"),
                  ",true,true,b,,http://www.w3.org/1999/xhtml");

        // Deep trees compare without deep recursion.
        EXPECT_EQ(Run("var deep = document.createElement('i');"
                      "for (var n = 0; n < 100000; ++n) { var up = document.createElement('i'); up.appendChild(deep); deep = up; }"
                      "deep.isEqualNode(deep.cloneNode(true))"),
                  "true");
    }
}
}
