// Attributes on behalf of script: the attribute methods with their name rules and errors, the
// reflecting members, the records a change queues and the flags it clears.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/dom/Element.h"
#include "browser/scripting/mutation/MutationRecords.h"
#include "browser/scripting/dom/NodeWrapper.h"

#include <gtest/gtest.h>

namespace element_attribute_tests
{
using scripting_tests::BindingFixture;

namespace
{
    using ElementAttributeTest = BindingFixture;

    // One table row: source is run as script and its text result is compared with result. The rows
    // of a table share the page's globals, so a row can rely on variables and attributes left by
    // the rows above it and the order matters.
    struct Case
    {
        const char* source;
        const char* result;
    };

    TEST_F(ElementAttributeTest, TheAttributeMethods)
    {
        // The two elements stand for the two name rules: the HTML element lower-cases attribute
        // names, while the one in the SVG namespace keeps their case. Both are script globals, so
        // the rows and the error checks below go on using them.
        Evaluate("var div = document.createElement('div');"
                 "var svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');");
        // join() writes null as empty text, so "0 0 1 1," means that 'viewbox' found nothing on
        // the SVG element. The row that removes 'N' needs the earlier one that set 'n'. A missing
        // argument is converted to the string "undefined": the first getAttribute() therefore
        // finds no such attribute, and after setAttribute('undefined') the same call finds one
        // whose name and value are both "undefined".
        const Case cases[] = {
            {"div.setAttribute('DATA-X', 'v'); [div.getAttribute('data-x'), div.getAttribute('DATA-X'), "
             "div.hasAttribute('Data-X')].join()",
             "v,v,true"},
            {"svg.setAttribute('viewBox', '0 0 1 1'); [svg.getAttribute('viewBox'), svg.getAttribute('viewbox')].join()",
             "0 0 1 1,"},
            {"div.id = 'main'; [div.getAttribute('ID'), div.id].join()", "main,main"},
            {"div.className = 'a b'; div.getAttribute('class')", "a b"},
            {"div.setAttribute('n', null); div.getAttribute('n')", "null"},
            {"div.setAttribute('tab\\tname', 1); div.getAttribute('tab\\tname')", "1"},
            {"div.removeAttribute('N'); div.hasAttribute('n')", "false"},
            {"div.removeAttribute('missing'); div.getAttribute('missing')", "null"},
            {"div.getAttribute()", "null"},
            {"div.setAttribute('undefined'); div.getAttribute()", "undefined"},
            {"document.createElement('i').id", ""},
        };
        // EXPECT_EQ lets the remaining rows run after a failure, and the streamed source tells
        // which row it was.
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;

        EXPECT_EQ(Thrown("div.setAttribute('', 'v')"), "InvalidCharacterError: '' is not a valid attribute name");
        // The message shows 'a b' for 'A B', so the name is lower-cased before it is checked and
        // reported.
        EXPECT_EQ(Thrown("div.setAttribute('A B', 'v')"), "InvalidCharacterError: 'a b' is not a valid attribute name");
        EXPECT_EQ(Thrown("div.setAttribute(Symbol('s'), 'v')"), "TypeError: Cannot convert a Symbol value to a string");
        // The document is a node but not an element, so the receiver check has to look at the kind
        // of node and not just for a wrapper.
        EXPECT_EQ(Thrown("Element.prototype.getAttribute.call(document, 'x')"), "TypeError: Illegal invocation");
        EXPECT_EQ(Thrown("Element.prototype.setAttribute.call({}, 'x', 'y')"), "TypeError: Illegal invocation");
        // The error must be a real DOMException that also carries the legacy code, 5 for
        // InvalidCharacterError.
        EXPECT_EQ(Run("try { div.setAttribute(' ', 1) } catch (e) { [e instanceof DOMException, e.code].join() }"),
                  "true,5");
    }

    // Values reach the attribute whole on every way of writing one: short ASCII, text either side
    // of the length converted without an allocation, non-ASCII anywhere in it, and lone surrogates.
    TEST_F(ElementAttributeTest, WrittenValuesArriveWhole)
    {
        Evaluate("var values = ['', 'n', 'a'.repeat(119), 'b'.repeat(120), 'c'.repeat(121), '\\u00e9',"
                 "'d'.repeat(119) + '\\u00e9', 'e'.repeat(120) + '\\u00e9', '\\uD83D\\uDE00 smile', 'x\\uD800y'];"
                 "var stored = function (v) { return v.replace(/[\\uD800-\\uDFFF]/g, function (c, i, s) {"
                 "  var pair = /[\\uD800-\\uDBFF][\\uDC00-\\uDFFF]/.test(s.substr(i, 2)) ||"
                 "             (i > 0 && /[\\uD800-\\uDBFF][\\uDC00-\\uDFFF]/.test(s.substr(i - 1, 2)));"
                 "  return pair ? c : '\\uFFFD'; }); };"
                 "var input = document.createElement('input'), div = document.createElement('div');"
                 "var writers = {"
                 "  'form control name': function (v) { input.name = v; return [input.name, input.getAttribute('name')]; },"
                 "  'table-driven title': function (v) { div.title = v; return [div.title, div.getAttribute('title')]; },"
                 "  'nullable aria': function (v) { div.ariaLabel = v; return [div.ariaLabel, div.getAttribute('aria-label')]; },"
                 "  'id': function (v) { div.id = v; return [div.id, div.getAttribute('id')]; },"
                 "  'setAttribute': function (v) { div.setAttribute('data-v', v); return [div.dataset.v, div.getAttribute('data-v')]; }"
                 "};"
                 "var wrong = [];"
                 "for (var k in writers) values.forEach(function (v, i) {"
                 "  var got = writers[k](v);"
                 "  if (got[0] !== stored(v) || got[1] !== stored(v)) wrong.push(k + ' ' + i);"
                 "});");
        EXPECT_EQ(Run("wrong.join()"), "");
        // A number converts through the same bridge.
        EXPECT_EQ(Run("input.name = 12.5; div.title = {toString: function () { return 'T\\u00fc'; }};"
                      "[input.name, div.title].join()"),
                  "12.5,T\u00fc");
    }

    TEST_F(ElementAttributeTest, ReflectingMembers)
    {
        Evaluate("var e = document.createElement('section');");
        // null, undefined and '' all join as empty text, so the row that must tell null from ''
        // compares with ===. Assigning null or undefined to a nullable member removes its
        // attribute, while false is stored as "false"; title is not nullable and stores "null".
        // dir reads back only known keywords, in lower case, though the attribute keeps what was
        // written. hidden follows truthiness, so the string 'false' turns it on. src reads back
        // resolved, hence the test of its ending only.
        const Case cases[] = {
            {"[e.ariaLabel, e.role, e.hasAttribute('aria-label')].join('|')", "||false"},
            {"e.ariaLabel = 'L'; e.ariaColIndexText = 'c'; e.role = 'tab';"
             "[e.getAttribute('aria-label'), e.getAttribute('aria-colindextext'), e.getAttribute('role')].join()",
             "L,c,tab"},
            {"e.ariaLabel = null; e.hasAttribute('aria-label')", "false"},
            {"e.role = undefined; e.hasAttribute('role')", "false"},
            {"e.ariaBusy = false; e.getAttribute('aria-busy')", "false"},
            {"e.ariaLabel === null && e.ariaValueText === null", "true"},
            {"e.dir = 'RTL'; [e.dir, e.getAttribute('dir')].join()", "rtl,RTL"},
            {"e.dir = 'sideways'; [e.dir, e.getAttribute('dir')].join()", ",sideways"},
            {"e.hidden = 1; [e.hidden, e.getAttribute('hidden')].join()", "true,"},
            {"e.hidden = 0; [e.hidden, e.hasAttribute('hidden')].join()", "false,false"},
            {"e.hidden = 'false'; e.hidden", "true"},
            {"e.title = null; e.lang = 'en'; [e.title, e.lang].join()", "null,en"},
            {"var f = document.createElement('iframe'); f.src = 'x.html'; f.width = 3;"
             "[f.getAttribute('src'), /x\\.html$/.test(f.src), f.width, document.createElement('iframe').src].join()",
             "x.html,true,3,"},
            {"var o = document.createElement('object'); o.useMap = '#m';"
             "[o.getAttribute('usemap'), o.contentDocument, o.contentWindow, o.getSVGDocument()].join()",
             "#m,,,"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;

        // Names a prototype and a member that must be an accessor on that very prototype.
        struct ShapeCase
        {
            const char* prototype;
            const char* member;
        };
        const ShapeCase shapes[] = {
            {"Element", "id"}, {"Element", "ariaValueText"}, {"HTMLElement", "hidden"}, {"HTMLIFrameElement", "src"}};
        for (const ShapeCase& shape : shapes)
        {
            // getOwnPropertyDescriptor does not climb the prototype chain, so a member defined on
            // a parent or child interface gives undefined here and the script fails on d.get.
            const std::string source = std::string("var d = Object.getOwnPropertyDescriptor(") + shape.prototype +
                                       ".prototype, '" + shape.member +
                                       "'); [typeof d.get, typeof d.set, d.enumerable, d.configurable].join()";
            EXPECT_EQ(Run(source.c_str()), "function,function,true,true") << shape.member;
        }
        // Taking the getter out of its descriptor allows a call on a foreign receiver: e is a
        // section, not an iframe.
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(HTMLIFrameElement.prototype, 'src').get.call(e)"),
                  "TypeError: Illegal invocation");
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(Element.prototype, 'ariaLabel').get.call(document)"),
                  "TypeError: Illegal invocation");
    }

    TEST_F(ElementAttributeTest, ChangesQueueRecordsAndTouchTheirFlags)
    {
        // The attribute is set before observe() so that this write queues no record. takeRecords()
        // empties the queue at once, so each check below sees just the records of its own step
        // without waiting for the callback.
        Evaluate("var box = document.createElement('div'); box.setAttribute('k', 'v');"
                 "var watcher = new MutationObserver(function () {});"
                 "watcher.observe(box, {attributes: true, attributeOldValue: true});");
        // The same value again: a record, but the attribute is not rewritten.
        EXPECT_EQ(Run("box.setAttribute('k', 'v'); var r = watcher.takeRecords();"
                      "[r.length, r[0].type, r[0].attributeName, r[0].oldValue].join()"),
                  "1,attributes,k,v");
        // Removing what is not there queues nothing; removing what is queues its old value.
        EXPECT_EQ(Run("box.removeAttribute('absent'); var n = watcher.takeRecords().length;"
                      "box.removeAttribute('k'); [n, watcher.takeRecords()[0].oldValue].join()"),
                  "0,v");
        Evaluate("watcher.disconnect()");

        // Adding "async" to a script clears its force-async flag; changing it does not.
        const javascript::Value script = Evaluate("var s = document.createElement('script'); s");
        browser::dom::Element* element = static_cast<browser::dom::Element*>(browser::scripting::NodeOfValue(script));
        // Stops the test here on a null node, since the lines below read and write the element's
        // flag directly.
        ASSERT_NE(element, nullptr);
        // A script element made by createElement starts with the flag set.
        EXPECT_EQ(element->nonBlocking, 1);
        Evaluate("s.setAttribute('async', '')");
        EXPECT_EQ(element->nonBlocking, 0);
        // Set again by hand: with the flag still 0 from the step above, the next check could not
        // show that changing an existing "async" leaves it alone.
        element->nonBlocking = 1;
        Evaluate("s.setAttribute('async', 'async')");
        EXPECT_EQ(element->nonBlocking, 1);
    }

    TEST_F(ElementAttributeTest, ClickDispatchesUnlessDisabled)
    {
        // Each event adds its type and isTrusted, so a click from script reads "clickfalse". A
        // second entry would mean that the disabled button still dispatched.
        EXPECT_EQ(Run("var clicks = []; var b = document.body.appendChild(document.createElement('button'));"
                      "b.addEventListener('click', function (e) { clicks.push(e.type + e.isTrusted); });"
                      "b.click(); b.setAttribute('disabled', ''); b.click(); clicks.join()"),
                  "clickfalse");
    }

    TEST_F(ElementAttributeTest, AttributeNodesAndTheLiveMap)
    {
        // The order of these writes fixes the map's order, id at 0 and data-k at 1, which the rows
        // below count on. map is fetched once and must follow later changes.
        Evaluate("var e = document.createElement('div'); e.id = 'i'; e.setAttribute('data-k', 'v');"
                 "var map = e.attributes;");
        // Past the end item(2) gives null and map[2] undefined, both joined as empty text. Writing
        // a.value changes e.id, so the Attr is tied to its element. Object.keys lists the indexes
        // and not the names. toggleAttribute with true leaves an existing value as it was, here
        // '1'. Deleting a present index is refused, while deleting the absent index 9 succeeds.
        const Case cases[] = {
            {"[map.length, map === e.attributes, map instanceof NamedNodeMap, map[0].name, map.item(1).value, "
             "map.item(2), map[2]].join()",
             "2,true,true,id,v,,"},
            {"var a = map.getNamedItem('ID'); [a instanceof Attr, a.name, a.localName, a.value, a.prefix, "
             "a.namespaceURI, a.ownerElement === e, a.specified, a.nodeType, a.ownerDocument].join()",
             "true,id,id,i,,,true,true,2,"},
            {"map.ID.value + map['data-k'].value", "iv"},
            {"a.value = 'changed'; e.id", "changed"},
            {"e.setAttribute('x', '1'); [map.length, Object.keys(map).join(' ')].join('|')", "3|0 1 2"},
            {"var names = []; for (var attr of map) names.push(attr.name); names.join()", "id,data-k,x"},
            {"[e.getAttributeNames().join(), e.hasAttributes(), document.createElement('p').hasAttributes()].join('|')",
             "id,data-k,x|true|false"},
            {"e.removeAttribute('id'); [a.ownerElement, a.value, map.length, map.id].join('|')", "||2|"},
            {"[e.getAttributeNode('x').value, e.getAttributeNode('none'), e.getAttributeNodeNS(null, 'x').name].join()",
             "1,,x"},
            {"[e.toggleAttribute('T'), e.hasAttribute('t'), e.toggleAttribute('t'), e.hasAttribute('t')].join()",
             "true,true,false,false"},
            {"[e.toggleAttribute('x', true), e.getAttribute('x'), e.toggleAttribute('y', false), e.hasAttribute('y')].join()",
             "true,1,false,false"},
            {"[Reflect.defineProperty(map, '0', {value: 1}), delete map[0], delete map[9]].join()", "false,false,true"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
        // Unlike setAttribute's error, this message also names the method and the interface.
        EXPECT_EQ(Thrown("e.toggleAttribute('a b')"),
                  "InvalidCharacterError: Failed to execute 'toggleAttribute' on 'Element': 'a b' is not a valid attribute "
                  "name.");
        // The receiver e is an element, which has attributes but is not an Attr.
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(Attr.prototype, 'value').get.call(e)"),
                  "TypeError: Illegal invocation");
        EXPECT_EQ(Thrown("NamedNodeMap.prototype.item.call({}, 0)"), "TypeError: Illegal invocation");
    }
}
}
