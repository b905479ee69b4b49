// Attributes as objects and sets: the namespaced attribute members, Attr objects attached and
// detached, the live NamedNodeMap, dataset and DOMTokenList, with their messages.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/scripting/dom/ElementAttributes.h"

#include <gtest/gtest.h>

namespace attribute_node_tests
{
using scripting_tests::BindingFixture;

namespace
{
    using AttributeNodeTest = BindingFixture;

    // Changes an element's attributes through one interface and reads them back through another:
    // attribute methods, Attr objects, the attributes map, dataset and classList all show the same
    // attribute list. Most tests set up variables with Evaluate, run a table of scripts in order,
    // then check error messages against the state the table left, so the order of rows and of the
    // checks after them matters. Null and undefined join as empty text. The dataset name
    // conversions are also called directly from C++.
    struct Case
    {
        const char* source;
        const char* result;
    };

    TEST_F(AttributeNodeTest, NamespacedAttributes)
    {
        Evaluate("var e = document.createElement('div'), X = 'http://example.com/x';");
        // The namespaced getters take a local name, so 'p:a' is not found where 'a' is. An empty
        // namespace string means no namespace, as null does. The third row empties the list, which
        // is why xmlns:foo is at index 0 in the fourth.
        const Case cases[] = {
            {"e.setAttributeNS(X, 'p:a', '1'); [e.getAttributeNS(X, 'a'), e.hasAttributeNS(X, 'p:a'),"
             " e.attributes[0].prefix, e.attributes[0].namespaceURI].join()",
             "1,false,p,http://example.com/x"},
            // Without a namespace the name keeps its case, and removal finds it again.
            {"e.setAttributeNS(null, 'FOO', 'v'); [e.getAttributeNS('', 'FOO'), e.getAttributeNames().join(' ')].join()",
             "v,p:a FOO"},
            {"e.removeAttributeNS(null, 'FOO'); e.removeAttributeNS(X, 'a'); e.attributes.length", "0"},
            {"e.setAttributeNS('http://www.w3.org/2000/xmlns/', 'xmlns:foo', 'u'); e.attributes[0].name", "xmlns:foo"},
            // setAttribute changes the first attribute of the name, whatever its namespace.
            {"var q = document.createElement('p'); q.setAttributeNS('foo', 'x', 'first'); q.setAttributeNS('bar', 'x', 's');"
             "q.setAttribute('x', 'changed'); [q.attributes.length, q.getAttributeNS('foo', 'x'), q.getAttributeNS('bar', 'x')]"
             ".join()",
             "2,changed,s"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;

        EXPECT_EQ(Thrown("e.setAttributeNS(null, 'p:a', '')"), "NamespaceError: The prefix 'p' has no namespace");
        // The namespace demands that the name be xmlns or have that prefix, and 'foo' is neither.
        EXPECT_EQ(Thrown("e.setAttributeNS('http://www.w3.org/2000/xmlns/', 'foo', '')"),
                  "NamespaceError: xmlns goes with the XMLNS namespace, and that namespace only with xmlns");
        EXPECT_EQ(Thrown("e.setAttributeNS(X, 'xml:a', '')"),
                  "NamespaceError: The prefix 'xml' is only for the XML namespace");
        EXPECT_EQ(Thrown("e.setAttributeNS(X, 'a=b', '')"), "InvalidCharacterError: 'a=b' is not a valid local name");
        // The 7 from toString comes out although the receiver is a document, so the name is
        // converted before the receiver is refused. A thrown value that is not an object is
        // reported with this fixed text.
        EXPECT_EQ(Thrown("Element.prototype.removeAttributeNS.call(document, null, {toString() { throw 7 }})"),
                  "a primitive was thrown");
    }

    // The members that take a qualified name act on the first attribute whose prefix and local name
    // make that name, and leave a later one of the same name in another namespace alone.
    TEST_F(AttributeNodeTest, QualifiedNamesReachOnlyTheFirstAttributeOfThatName)
    {
        // Each row makes its own e, so these rows do not depend on one another. In the third,
        // toggling removes the first x and uncovers the second, so getAttribute goes from 1 to 2.
        // In the fifth, the forced toggle finds the namespaced x and adds nothing. In the eighth,
        // setAttribute('p:x') changes the namespaced attribute to 2, and toggling 'x', a name not
        // yet present, adds a second attribute with an empty value.
        const Case cases[] = {
            {"var e = document.createElement('div'); e.setAttribute('x', '1'); e.setAttributeNS('urn:a', 'x', '2');"
             "e.setAttribute('x', '3'); [e.attributes.length, e.getAttribute('x'), e.getAttributeNS('urn:a', 'x')].join()",
             "2,3,2"},
            // In the other order the namespaced one is first, and it is the one changed.
            {"var e = document.createElement('div'); e.setAttributeNS('urn:a', 'x', '2'); e.setAttribute('x', '1');"
             "[e.attributes.length, e.getAttributeNS('urn:a', 'x'), e.getAttributeNS(null, 'x')].join()",
             "1,1,"},
            {"var e = document.createElement('div'); e.setAttribute('x', '1'); e.setAttributeNS('urn:a', 'x', '2');"
             "[e.toggleAttribute('x'), e.attributes.length, e.getAttribute('x'), e.attributes[0].namespaceURI].join()",
             "false,1,2,urn:a"},
            {"var e = document.createElement('div'); e.setAttribute('x', '1'); e.setAttributeNS('urn:a', 'x', '2');"
             "e.removeAttribute('x'); [e.attributes.length, e.getAttributeNS('urn:a', 'x')].join()",
             "1,2"},
            {"var e = document.createElement('div'); e.setAttributeNS('urn:a', 'x', '2'); e.setAttribute('y', '1');"
             "e.toggleAttribute('x', true); [e.attributes.length, e.getAttribute('x')].join()",
             "2,2"},
            // A prefixed attribute answers to its whole qualified name, not to its local name.
            {"var e = document.createElement('div'); e.setAttributeNS('urn:a', 'p:x', '1');"
             "[e.getAttribute('p:x'), e.hasAttribute('p:x'), e.getAttribute('x'), e.hasAttribute('x')].join()",
             "1,true,,false"},
            {"var e = document.createElement('div'); e.setAttributeNS('urn:a', 'p:x', '1'); e.setAttribute('x', '2');"
             "e.removeAttribute('x'); [e.attributes.length, e.attributes[0].name].join()",
             "1,p:x"},
            {"var e = document.createElement('div'); e.setAttributeNS('urn:a', 'p:x', '1'); e.setAttribute('p:x', '2');"
             "e.toggleAttribute('x'); [e.attributes.length, e.getAttributeNS('urn:a', 'x'), e.getAttribute('x')].join()",
             "2,2,"},
            {"var e = document.createElement('div'); e.setAttributeNS('urn:a', 'p:x', '1'); e.removeAttribute('p:x');"
             "e.attributes.length",
             "0"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }

    TEST_F(AttributeNodeTest, AttrObjectsAndTheMap)
    {
        Evaluate("var e = document.createElement('div'); e.setAttribute('id', 'x'); e.setAttribute('class', 'c');"
                 "var f = document.createElement('span'); var map = e.attributes;");
        // The map is one object for the element, but reading an entry twice gives two Attr
        // objects, so entries cannot be compared by identity. Attribute names answer to 'in' while
        // Object.keys lists only the indexes. The Attr taken from e keeps its value, can be
        // changed while it has no owner, and brings 'y' to f. The map b was taken before title was
        // set and still counts correctly after its removal, because it is live.
        const Case cases[] = {
            {"[map === e.attributes, map[0] !== map[0], map.length, map.item(-1), 'id' in map,"
             " Object.keys(map).join(' ')].join()",
             "true,true,2,,true,0 1"},
            {"var a = map.removeNamedItem('id'); [a.value, a.ownerElement, map.length, e.hasAttribute('id')].join()",
             "x,,1,false"},
            {"a.value = 'y'; [a.value, f.setAttributeNode(a), f.id, a.ownerElement === f].join()", "y,,y,true"},
            // Setting it again on its own element returns it; another Attr of that name is replaced.
            {"[f.setAttributeNode(a) === a, e.setAttributeNode(e.getAttributeNode('class')) !== null].join()",
             "true,true"},
            {"var old = f.getAttributeNode('id'); f.removeAttribute('id'); [old.value, old.localName, old.ownerElement].join()",
             ",id,"},
            {"var b = f.attributes; f.setAttribute('title', 't'); var t = f.removeAttributeNode(f.getAttributeNode('title'));"
             "[t.value, b.length, f.toggleAttribute('hidden'), f.toggleAttribute('hidden', true), f.hasAttribute('hidden')]"
             ".join()",
             "t,0,true,true,true"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;

        EXPECT_EQ(Thrown("map.removeNamedItem('nope')"),
                  "NotFoundError: Failed to execute 'removeNamedItem' on 'NamedNodeMap': No item with name 'nope' was "
                  "found.");
        // The message joins the namespace and the local name with '::'.
        EXPECT_EQ(Thrown("map.removeNamedItemNS('u', 'n')"),
                  "NotFoundError: Failed to execute 'removeNamedItemNS' on 'NamedNodeMap': No item with name 'u::n' "
                  "was found.");
        // An Attr belongs to one element at a time; it is refused here, not moved, so e keeps its
        // class for the check on removeAttributeNode below.
        EXPECT_EQ(Thrown("f.setAttributeNode(e.getAttributeNode('class'))"),
                  "InUseAttributeError: Failed to execute 'setAttributeNode' on 'Element': The node provided is an "
                  "attribute node that is already an attribute of another Element; attribute nodes must be "
                  "explicitly cloned.");
        EXPECT_EQ(Thrown("map.setNamedItem({})"),
                  "TypeError: Failed to execute 'setNamedItem' on 'NamedNodeMap': parameter 1 is not of type 'Attr'.");
        // The refusal goes by the Attr's owner: it belongs to e, and f is asked to remove it.
        EXPECT_EQ(Thrown("f.removeAttributeNode(e.getAttributeNode('class'))"),
                  "NotFoundError: Failed to execute 'removeAttributeNode' on 'Element': The node provided is owned by "
                  "another element.");
    }

    // Copies by length, so the text needs no terminator, and gives GoogleTest a type it can
    // compare and print.
    std::string AsStd(const core::String& text) { return std::string(text.Data(), text.Length()); }

    TEST_F(AttributeNodeTest, DatasetNames)
    {
        // An upper-case letter becomes a hyphen and its lower-case form, so 'Foo' gives
        // 'data--foo'. A hyphen before a lower-case letter is refused, since 'data-foo-bar' would
        // read back as fooBar; a trailing hyphen is harmless and stays.
        const struct
        {
            const char* property;
            // Empty when the property name cannot be converted.
            const char* attribute;
        } names[] = {{"fooBar", "data-foo-bar"}, {"Foo", "data--foo"}, {"foo-", "data-foo-"}, {"foo-bar", ""}, {"", "data-"}};
        for (const auto& name : names)
            EXPECT_EQ(AsStd(browser::scripting::DatasetPropertyToAttributeName(name.property)), name.attribute)
                << name.property;
        // The first hyphen is followed by another hyphen and stays; the second is followed by b
        // and turns into B.
        EXPECT_EQ(AsStd(browser::scripting::DatasetAttributeToPropertyName("data-foo--bar")), "foo-Bar");
        EXPECT_TRUE(browser::scripting::DatasetAttributeToPropertyName("data-Foo").IsEmpty());
        // Here the property name itself is empty, whereas 'data-Foo' above has no property at all;
        // IsEmpty does not tell the two apart.
        EXPECT_TRUE(browser::scripting::DatasetAttributeToPropertyName("data-").IsEmpty());

        Evaluate("var e = document.createElement('div'); var d = e.dataset;");
        // Values are stored as text and keys follow attribute order. Deleting a missing name
        // succeeds, but defining an accessor fails. In the last row the write adds a third
        // attribute, where setAttribute would have changed the first one named data-q.
        const Case cases[] = {
            {"e.setAttribute('data-x', '1'); d.fooBar = 2; [d === e.dataset, d.x, e.getAttribute('data-foo-bar'),"
             " Object.keys(d).join(' ')].join()",
             "true,1,2,x fooBar"},
            {"[delete d.x, e.hasAttribute('data-x'), delete d.nothing, Reflect.defineProperty(d, 'g', {get() {}})].join()",
             "true,false,true,false"},
            // The named setter comes before inherited accessors; a map reached as a prototype does not set.
            {"d.__proto__ = 'p'; var o = Object.create(d); o.y = 3;"
             " [e.getAttribute('data-__proto__'), Object.getPrototypeOf(d) === DOMStringMap.prototype,"
             " e.hasAttribute('data-y'), o.y].join()",
             "p,true,false,3"},
            // A write reaches the attribute in no namespace; namespaced ones of the same name stay.
            {"var n = document.createElement('div'); n.setAttributeNS('urn:a', 'data-q', 'a');"
             " n.setAttributeNS('urn:b', 'data-q', 'b'); n.dataset.q = 'c';"
             " [n.attributes.length, n.getAttributeNS('urn:a', 'data-q'), n.getAttributeNS('urn:b', 'data-q'),"
             " n.getAttributeNS(null, 'data-q')].join()",
             "3,a,b,c"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
        EXPECT_EQ(Thrown("d['foo-bar'] = 1"),
                  "SyntaxError: Failed to set the 'foo-bar' property on 'DOMStringMap': 'foo-bar' is not a valid "
                  "property name.");
        // This name passes the hyphen rule and is refused only as an attribute name, after
        // conversion, which is why the message quotes 'data-foo '.
        EXPECT_EQ(Thrown("d['foo '] = 1"), "InvalidCharacterError: 'data-foo ' is not a valid attribute name");
        EXPECT_EQ(Run("e.hasAttribute('data-foo ')"), "false");
    }

    TEST_F(AttributeNodeTest, TokenLists)
    {
        Evaluate("var e = document.createElement('div'); e.setAttribute('class', '  b a  b '); var l = e.classList;");
        // Reading value gives the raw attribute text, and even add() without tokens rewrites it
        // without repeats or extra spaces. Then 'b a' gains c, loses b and, after the toggle, a,
        // leaving 'c'. Removing from an element without a class does not create one. U+000B is not
        // HTML white space, so it does not split a token. In the long list, adding three tokens
        // brings only 'fresh', making 41, and removing c0 leaves 40 with c1 first.
        const Case cases[] = {
            {"[l === e.classList, l.length, l.value, l[0], l[2], l.item(1), l.contains('a')].join('|')",
             "true|2|  b a  b |b||a|true"},
            {"l.add(); l.value", "b a"},
            {"l.add('c', 'a'); l.remove('b'); [l.toString(), l.toggle('a'), l.toggle('x', false), l.value].join()",
             "a c,false,false,c"},
            {"[l.replace('c', 'd'), l.replace('zz', 'y'), l.value, [...l].join('+')].join()", "true,false,d,d"},
            {"var f = document.createElement('i'); f.classList.remove('q'); f.hasAttribute('class')", "false"},
            {"e.setAttribute('class', 'a\\u000bb c'); [l.length, Reflect.defineProperty(l, '0', {value: 1})].join()",
             "2,false"},
            {"e.className = 'p q'; l.value", "p q"},
            // A long list drops its repeats as a short one does, in order of first appearance.
            {"var g = document.createElement('i'); var text = ''; for (var i = 0; i < 60; ++i) text += ' c' + (i % 40) + ' c' + (i % 7);"
             "g.className = text; var gl = g.classList; [gl.length, gl[0], gl[7], gl[39], gl.item(40), gl.contains('c39')].join()",
             "40,c0,c7,c39,,true"},
            {"gl.add('c5', 'fresh', 'c39'); gl.remove('c0'); [gl.length, gl.value.split(' ').length, gl[0], gl[39]].join()",
             "40,40,c1,fresh"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;

        EXPECT_EQ(Thrown("l.add('ok', '')"),
                  "SyntaxError: Failed to execute 'add' on 'DOMTokenList': The token provided must not be empty.");
        EXPECT_EQ(Thrown("l.add('a b')"),
                  "InvalidCharacterError: Failed to execute 'add' on 'DOMTokenList': The token provided ('a b') "
                  "contains HTML space characters, which are not valid in tokens.");
        // Neither failed add left anything behind, not even the valid 'ok': all tokens are checked
        // before the first is added.
        EXPECT_EQ(Run("l.value"), "p q");
        // Asking about support throws for class instead of answering false, because that attribute
        // defines no set of supported tokens.
        EXPECT_EQ(Thrown("l.supports('x')"),
                  "TypeError: Failed to execute 'supports' on 'DOMTokenList': DOMTokenList has no supported tokens "
                  "for the 'class' attribute.");
        // The receiver is the element, not its token list.
        EXPECT_EQ(Thrown("DOMTokenList.prototype.add.call(e, 'x')"), "TypeError: Illegal invocation");
    }
}
}
