// The DOM collections script sees: live lists that follow the tree, their indexed and named
// properties, the document's and forms' collections, document.all, the errors of their members and
// the static list.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/dom/Document.h"
#include "browser/scripting/dom/Collections.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "javascript/runtime/Realm.h"

#include <gtest/gtest.h>

namespace collection_tests
{
using scripting_tests::BindingFixture;

namespace
{
    // Adds no members of its own: the helpers and state the tests use, such as Load, Evaluate,
    // Run, Thrown, page, window and engine, are inherited. Its own name gives these tests a suite
    // of their own.
    class CollectionTest : public BindingFixture
    {
    };

    // One script and the text it must give. The entries of a table run in order against the same
    // page, so variables and tree changes made by one entry are there for the next; moving or
    // dropping an entry can change what later ones expect.
    struct Case
    {
        const char* source;
        // Compared as text. Array join turns null and undefined into empty strings, so a missing
        // member shows as nothing between two commas: true,,,,true is two hits around three
        // misses.
        const char* result;
    };

    // The collections are fetched once and then read again after each tree change, so a right
    // answer has to come from the old objects and not from a new query.
    TEST_F(CollectionTest, LiveCollectionsFollowTheTree)
    {
        // No whitespace stands between the tags, so box has no text children at first and children
        // and childNodes both count 3. A space added here would change the childNodes counts
        // below.
        Load("<div id=box><p class='a b'>1</p><span class=b>2</span><p>3</p></div>");
        Evaluate("var box = document.getElementById('box'); var kids = box.children; var nodes = box.childNodes;"
                 "var ps = document.getElementsByTagName('p'); var bs = document.getElementsByClassName('b');");
        // The counts follow from the changes. A new p and a text node take 3,3,2,2 to 4,5,3,2,
        // since text counts as a node but not as an element; removing the first p, which also had
        // class b, gives 3,4,2,1. An argument to item is converted to an unsigned 32-bit number:
        // -1 becomes 4294967295, past the end, so null, while 4294967296 wraps to 0 and finds the
        // first node.
        const Case cases[] = {
            {"[kids.length, nodes.length, ps.length, bs.length].join()", "3,3,2,2"},
            {"box.appendChild(document.createElement('p')); box.append('text');"
             "[kids.length, nodes.length, ps.length, bs.length].join()",
             "4,5,3,2"},
            {"box.firstChild.remove(); [kids.length, nodes.length, ps.length, bs.length, kids[0].tagName].join()",
             "3,4,2,1,SPAN"},
            {"kids[0].setAttribute('class', 'c'); bs.length", "0"},
            {"box.firstChild.className = 'b a'; bs.length + ':' + document.getElementsByClassName(' a \\t b ').length",
             "1:1"},
            {"[kids.item(0) === kids[0], kids.item(9), kids[9], nodes.item(-1), nodes.item(4294967296) === nodes[0]].join()",
             "true,,,,true"},
            // Same-object members and new-object methods.
            {"[box.children === kids, box.childNodes === nodes, document.getElementsByTagName('p') === ps].join()",
             "true,true,false"},
            {"[document.embeds === document.plugins, document.forms === document.forms, document.applets.length].join()",
             "true,true,0"},
            {"[kids instanceof HTMLCollection, nodes instanceof NodeList, String(nodes), String(kids)].join()",
             "true,true,[object NodeList],[object HTMLCollection]"},
        };
        // EXPECT_EQ lets the loop go on after a mismatch. As later entries build on earlier ones,
        // one failure can bring others after it; the source text in the message tells which entry
        // came first.
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;

        // A collection rooted in a detached subtree follows it at once.
        EXPECT_EQ(Run("var loose = document.createElement('div'); var inside = loose.getElementsByTagName('*');"
                      "var before = inside.length; loose.append(document.createElement('i'), document.createElement('b'));"
                      "before + ',' + inside.length"),
                  "0,2");
    }

    // Live lists keep their members over attribute writes that cannot change them, and follow every
    // write that can (the class filter's "class" however written, the name and link filters' own
    // attributes): after each step every live list matches one made afresh.
    TEST_F(CollectionTest, LiveCollectionsFollowTheAttributesTheyRead)
    {
        // At the start class on matches a and c, p matches a, b and c, the name n matches e, and
        // links is empty because d has no href yet.
        Load("<div id=list><p class=on id=a>1</p><p id=b>2</p><p class='on off' id=c>3</p><a id=d>4</a>"
             "<span name=n id=e></span></div>");
        // The closing expression reads the length of each live list before the first step, so a
        // list that keeps what it found has members that could go stale. The function differ
        // returns the keys of the lists whose length or members disagree with a second lookup,
        // joined by spaces; ids writes a list as the joined ids of its members.
        Evaluate("var list = document.getElementById('list'); var byId = function (id) { return document.getElementById(id); };"
                 "var live = {on: list.getElementsByClassName('on'), p: list.getElementsByTagName('p'),"
                 "  all: list.getElementsByTagName('*'), named: document.getElementsByName('n'), links: document.links};"
                 "var fresh = {on: function () { return list.getElementsByClassName('on'); },"
                 "  p: function () { return list.getElementsByTagName('p'); }, all: function () { return list.getElementsByTagName('*'); },"
                 "  named: function () { return document.getElementsByName('n'); }, links: function () { return document.links; }};"
                 "function differ() { return Object.keys(live).filter(function (k) { var a = live[k], b = fresh[k]();"
                 "  if (a.length != b.length) return true; for (var i = 0; i < a.length; ++i) if (a[i] !== b[i]) return true;"
                 "  return false; }).join(' '); }"
                 "function ids(c) { return Array.prototype.map.call(c, function (e) { return e.id; }).join(''); }"
                 "[live.on.length, live.p.length, live.all.length, live.named.length, live.links.length].join();");
        // The members of live.on go ac, abc, bc, ab, b, be. Setting hidden changes nothing, and
        // toggleAttribute takes the class off c because it is present. The two class attributes
        // set with a namespace must not make c match, as the filter reads the one without a
        // namespace. In the while loop the list shrinks with each removal, so taking index 0 until
        // the length is 0 removes b and e and then stops.
        const Case steps[] = {
            {"for (var i = 0; i < live.on.length; ++i) live.on[i].hidden = true; ids(live.on)", "ac"},
            {"byId('b').classList.add('on'); ids(live.on)", "abc"},
            {"byId('a').removeAttribute('class'); ids(live.on)", "bc"},
            {"byId('a').setAttribute('class', ' on '); byId('c').className = 'off'; ids(live.on)", "ab"},
            {"byId('a').getAttributeNode('class').value = 'x'; ids(live.on)", "b"},
            {"byId('c').toggleAttribute('class'); byId('e').setAttribute('class', 'on'); ids(live.on)", "be"},
            {"byId('c').setAttributeNS('urn:x', 'x:class', 'on'); byId('c').setAttributeNS('urn:y', 'class', 'on'); 'set'",
             "set"},
            {"byId('c').removeAttributeNS('urn:x', 'class'); byId('c').removeAttributeNS('urn:y', 'class'); ids(live.on)",
             "be"},
            {"byId('d').setAttribute('href', '#'); byId('b').setAttribute('name', 'n'); ids(live.links) + ids(live.named)",
             "dbe"},
            {"byId('e').removeAttribute('name'); byId('d').title = 't'; ids(live.named) + ids(live.links)", "bd"},
            {"while (live.on.length > 0) live.on[0].remove(); [ids(live.on), ids(live.p), ids(live.all)].join()", ",ac,acd"},
            {"var q = document.createElement('p'); q.className = 'on'; q.id = 'f'; list.append(q); [ids(live.on), ids(live.p)].join()",
             "f,acf"},
        };
        for (const Case& step : steps)
        {
            // The step itself runs once and first, since it changes the tree; the comparison after
            // it only reads.
            EXPECT_EQ(Run(step.source), step.result) << step.source;
            // An empty string means that no list differs. Otherwise the result names the stale
            // ones, and the step's source is printed because the text of the comparison is the
            // same for each step.
            EXPECT_EQ(Run("differ()"), "") << step.source;
        }
    }

    // Tag names, namespaces, class tokens and the name attribute each have their own matching
    // rules; the counts are chosen so that a wrong rule gives another number.
    TEST_F(CollectionTest, TagClassAndNameFilters)
    {
        // The parser lowercases the tag of the inner DIV, so it is an ordinary HTML div. With root
        // and the div named n there are three HTML divs, and the two self-made elements added
        // later are in other namespaces.
        Load("<div id=root><DIV id=upper></DIV><svg><rect/></svg>"
             "<p class='x  y'></p><input name=n><img name=n><div name=n></div></div>");
        // An SVG element whose local name is div: only its exact qualified name finds it.
        Evaluate("document.getElementsByTagName('svg')[0].appendChild(document.createElementNS('http://www.w3.org/2000/svg', 'div'));");
        // Asked for DIV, the document gives the three HTML divs, as the name is lowercased for
        // HTML elements only and the SVG div does not match. Asked for div, root also gives 3, but
        // another three: itself left out, the SVG div counted. An undefined namespace means null,
        // so it finds no rect. An empty or blank class list matches nothing, token order and extra
        // spaces do not matter, and X does not match x.
        const Case cases[] = {
            {"document.getElementsByTagName('DIV').length", "3"},
            {"document.getElementsByTagName('rect').length", "1"},
            {"document.getElementsByTagNameNS('http://www.w3.org/2000/svg', '*').length", "3"},
            {"document.getElementsByTagNameNS('*', 'rect').length", "1"},
            {"document.getElementsByTagNameNS(undefined, 'rect').length", "0"},
            {"var bare = document.getElementById('root').appendChild(document.createElementNS(null, 'plain'));"
             "document.getElementsByTagNameNS(null, 'plain')[0] === bare",
             "true"},
            {"[document.getElementsByClassName('').length, document.getElementsByClassName(' \\t ').length,"
             "document.getElementsByClassName('y  x').length, document.getElementsByClassName('X').length].join()",
             "0,0,1,0"},
            {"var named = document.getElementsByName('n'); [named.length, named instanceof NodeList].join()", "3,true"},
            {"document.getElementById('root').getElementsByTagName('div').length", "3"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }

    // Checks how names taken from id and name attributes share one object with indexes, with the
    // members of the prototype and with properties script defines itself.
    TEST_F(CollectionTest, NamedAndIndexedProperties)
    {
        // Two ids, length and item, are also the names of HTMLCollection members. That forces the
        // choice between the built-in and the element, while first, ignored, anchor and picture
        // are free of such a clash.
        Load("<div id=host><b id=length></b><i id=first name=ignored></i><a name=anchor href=#></a>"
             "<img id=item name=picture></div>");
        Evaluate("var kids = document.getElementById('host').children;");
        // A built-in wins over an element of the same name: kids.length is 4 and kids.item is a
        // function, while namedItem still reaches both elements. So getOwnPropertyNames lists the
        // four indexes and then four names, without length and item. Names are not enumerable,
        // hence Object.keys gives the indexes alone. Deleting index 0 fails because a member is
        // there; deleting 4 succeeds because none is. A sloppy write to an index is ignored, and a
        // strict delete throws.
        const Case cases[] = {
            {"[kids.length, kids.namedItem('length').tagName, kids.first.tagName, kids.anchor.tagName].join()",
             "4,B,I,A"},
            {"[kids.ignored.tagName, kids.namedItem('item').tagName, typeof kids.item, kids.picture.tagName].join()",
             "I,IMG,function,IMG"},
            {"Object.keys(kids).join()", "0,1,2,3"},
            {"Object.getOwnPropertyNames(kids).join()", "0,1,2,3,first,ignored,anchor,picture"},
            {"'first' in kids && !('nothing' in kids)", "true"},
            {"Reflect.defineProperty(kids, '0', {value: 1})", "false"},
            {"Reflect.defineProperty(kids, 'first', {value: 1})", "false"},
            {"Reflect.defineProperty(kids, 'mine', {value: 7, configurable: true}) && kids.mine", "7"},
            {"[delete kids[0], delete kids[4], Reflect.deleteProperty(kids, 'first')].join()", "false,true,false"},
            {"(function () { 'use strict'; try { delete kids[0]; return 'deleted'; } catch (e) { return e.name; } })()",
             "TypeError"},
            {"kids[0] = 'x'; kids[0].tagName", "B"},
            {"var d = Object.getOwnPropertyDescriptor(kids, '1'); [d.writable, d.enumerable, d.configurable].join()",
             "false,true,true"},
            {"var n = Object.getOwnPropertyDescriptor(kids, 'first'); [n.writable, n.enumerable, n.configurable].join()",
             "false,false,true"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }

    // Reads by a number, past the runtime's small cache of index keys too, answer what reads by the
    // key's text answer, on every kind of collection; an index without a member reaches the prototype.
    TEST_F(CollectionTest, NumericIndexReadsAgreeWithKeyReads)
    {
        // The select gives an options collection and the two radios of one name give a
        // RadioNodeList, so the checks also reach these kinds of list.
        Load("<form id=f><select id=s></select><input type=radio name=r><input type=radio name=r></form>");
        // Each round reads the element it has just appended, so the lists grow between reads.
        // Multiples of 3 become b and the rest p: 600 rounds give 200 b and 400 p, and the b at
        // place i is child 3 * i, for example fixed[199] is child 597. Each mismatch leaves a mark
        // in wrong.
        Evaluate("var list = document.createElement('div'); document.body.appendChild(list);"
                 "var s = document.getElementById('s');"
                 "var nodes = list.childNodes, kids = list.children, ps = list.getElementsByTagName('p');"
                 "var wrong = [];"
                 "for (var i = 0; i < 600; ++i) {"
                 "  list.appendChild(document.createElement(i % 3 ? 'p' : 'b'));"
                 "  if (nodes[i] !== list.lastChild || nodes[i] !== nodes[String(i)] || kids[i] !== nodes[i]) wrong.push(i);"
                 "}"
                 "for (var i = 0; i < 400; ++i) if (ps[i] !== ps['' + i] || ps[i].tagName !== 'P') wrong.push('p' + i);"
                 "var fixed = list.querySelectorAll('b');"
                 "for (var i = 0; i < 200; ++i) if (fixed[i] !== list.childNodes[3 * i]) wrong.push('b' + i);"
                 "for (var i = 0; i < 300; ++i) s.appendChild(new Option('o' + i));"
                 "if (s.options[299].text !== 'o299' || document.all[0] !== document.documentElement) wrong.push('o');");
        // Index 700 is past the 600 members, so the value on the prototype shows, while index 0 of
        // HTMLCollection.prototype stays hidden until replaceChildren empties the list. The keys
        // -1, 1.5 and 4294967295 are not array indexes, the largest of which is 4294967294, and
        // they give undefined.
        const Case cases[] = {
            {"wrong.join()", ""},
            {"[nodes[600], kids[1000], ps[400], fixed[200], s.options[300]].join('|')", "||||"},
            {"NodeList.prototype[700] = 'proto'; HTMLCollection.prototype[0] = 'shadowed';"
             "[nodes[700], nodes[0] === list.firstChild, kids[0] === list.firstChild].join()",
             "proto,true,true"},
            {"list.replaceChildren(); [nodes[0], kids[0], ps.length].join()", ",shadowed,0"},
            {"document.getElementById('f').elements.r[1].type", "radio"},
            {"nodes[-1] === undefined && nodes[1.5] === undefined && nodes[4294967295] === undefined", "true"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }

    // The built-ins' loops over an array-like and the loop's element and length reads take a list's
    // members straight; what they give is what the ordinary operations give: past the members the
    // prototype answers, a tampered length (own, on the prototype, or a new prototype) is obeyed, and
    // the length getter on something else still throws.
    TEST_F(CollectionTest, LoopsOverAListReadWhatTheOrdinaryOperationsRead)
    {
        // The members are p, b, p and i at indexes 0 to 3, again without whitespace, so that
        // childNodes and children place the i at the same index.
        Load("<div id=box><p>0</p><b>1</b><p>2</p><i>3</i></div>");
        // The function scan repeats one search 200 times and returns the last answer. The repeats
        // let the same length and element reads run often on a list; the break leaves the inner
        // loop only, so the result is an index or -1 just as for a single pass.
        Evaluate("var box = document.getElementById('box'); var fixed = box.querySelectorAll('*'); var live = box.children;"
                 "var b = box.children[1], i = box.children[3];"
                 "function scan(list, wanted) { var at = -1;"
                 "  for (var n = 0; n < 200; ++n) for (var j = 0; j < list.length; j++) if (list[j] === wanted) { at = j; break; }"
                 "  return at; }");
        // With an own length of 6 and a value at prototype index 5, index 4 is absent: indexOf
        // skips absent indexes, so a search for undefined gives -1 while proto is found at 5.
        // Later a length getter returning 2 hides the i at index 3 but not the b at 1, and a new
        // prototype with length 1 leaves live just its first member. These last changes are not
        // undone, so an entry added after them would see them.
        const Case cases[] = {
            {"var ap = Array.prototype; [fixed, live].map(function (l) { return [ap.indexOf.call(l, b),"
             "  ap.lastIndexOf.call(l, i), ap.includes.call(l, i), ap.indexOf.call(l, box),"
             "  ap.map.call(l, function (e) { return e.tagName; }).join(''), Array.from(l).length, 0 in l, 4 in l].join();"
             "}).join(' ')",
             "1,3,true,-1,PBPI,4,true,false 1,3,true,-1,PBPI,4,true,false"},
            {"[scan(fixed, i), scan(live, i), scan(box.childNodes, i)].join()", "3,3,3"},
            // Past the members an index reaches the prototype, in a loop and in the built-ins alike.
            {"NodeList.prototype[5] = 'proto'; Object.defineProperty(fixed, 'length', {value: 6, configurable: true});"
             "[5 in fixed, fixed[5], Array.prototype.indexOf.call(fixed, 'proto'), scan(fixed, 'proto'),"
             "  Array.prototype.indexOf.call(fixed, undefined)].join()",
             "true,proto,5,5,-1"},
            {"delete fixed.length; delete NodeList.prototype[5]; [fixed.length, 5 in fixed].join()", "4,false"},
            // A read of the length at a site that has seen lists, of an object that is none.
            {"var lengthOf = function (l) { return l.length; }; for (var n = 0; n < 100; ++n) lengthOf(fixed);"
             "try { lengthOf(Object.create(NodeList.prototype)); 'read'; } catch (e) { e.name + ': ' + e.message; }",
             "TypeError: Illegal invocation"},
            // The length getter tampered with halfway through the loops, as a page may.
            {"var before = [scan(fixed, i), Array.prototype.indexOf.call(fixed, i)];"
             "Object.defineProperty(NodeList.prototype, 'length', {get: function () { return 2; }, configurable: true});"
             "var after = [scan(fixed, i), Array.prototype.indexOf.call(fixed, i), scan(fixed, b)];"
             "Object.setPrototypeOf(live, {get length() { return 1; }});"
             "before.concat(after, [scan(live, b), Array.prototype.indexOf.call(live, live[0])]).join()",
             "3,3,-1,-1,1,-1,0"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }

    // The document.all object stands apart in ECMAScript: typeof gives undefined, it is falsy and
    // loosely equal to null, yet it is an object and so not strictly equal to undefined.
    TEST_F(CollectionTest, TheAllCollection)
    {
        // Three elements carry the name x, but a name attribute counts only on certain elements
        // and div is not one of them, so document.all.x has 2 members. The id y works on a div.
        Load("<input name=x><input name=x><div name=x></div><div id=y></div>");
        // Several matches give a collection, a new one for each read, whereas a single match gives
        // the element itself, which is why the two reads of y are equal. Called with no argument
        // or with undefined it returns null, shown as empty text. The text 0 is taken as an index
        // and finds the root element.
        const Case cases[] = {
            {"[typeof document.all, !document.all, document.all == null, document.all === undefined].join()",
             "undefined,true,true,false"},
            {"document.all.length === document.getElementsByTagName('*').length", "true"},
            {"var first = document.all.x; [first.length, first instanceof HTMLCollection, first === document.all.x].join()",
             "2,true,false"},
            {"document.all.y.tagName", "DIV"},
            {"[document.all(), document.all(undefined), document.all('0') === document.documentElement, "
             "document.all('y') === document.all.y, document.all.item('0') === document.all[0]].join()",
             ",,true,true,true"},
            {"document.all.namedItem('x').length", "2"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }

    // Follows one form, one label and one select through their collections. Entries write through
    // the lists, so the radios, controls and options change as the table goes on.
    TEST_F(CollectionTest, FormsSelectsAndLabels)
    {
        // The form has five controls, three of them radios named r; the third radio has no value
        // attribute, which makes its value on. One option sits in an optgroup and must still count
        // among the three options.
        Load("<form id=f><input type=radio name=r value=one checked><input type=radio name=r value=two>"
             "<input type=radio name=r><input name=single><input type=hidden id=h></form>"
             "<label for=t>t</label><input id=t><select id=s><option>a<option selected>b<optgroup><option>c</optgroup>"
             "</select>");
        Evaluate("var form = document.getElementById('f'); var controls = form.elements;");
        // Setting the value of the radio list checks the radio with that value; none matches no
        // radio, so two stays checked, and on picks the one without a value attribute. Two
        // removals at index 0 take two radios, as the list closes up after the first. One radio is
        // left, so controls.r is that element and no longer a list, and 3 of the 5 controls
        // remain. A hidden input cannot have labels, hence null.
        const Case cases[] = {
            {"[controls.length, controls instanceof HTMLFormControlsCollection, form.elements === controls].join()",
             "5,true,true"},
            {"var radios = controls.namedItem('r'); [radios instanceof RadioNodeList, radios.length, "
             "controls.r === radios, radios.value].join()",
             "true,3,true,one"},
            {"radios.value = 'two'; radios.value", "two"},
            {"radios.value = 'none'; radios.value", "two"},
            {"radios.value = 'on'; radios.value", "on"},
            {"controls.single.getAttribute('name')", "single"},
            {"controls[0].remove(); controls[0].remove(); controls.r === controls[0] && controls.r.getAttribute('type')", "radio"},
            {"Array.from(controls).length", "3"},
            {"document.getElementById('h').labels", "null"},
            {"var t = document.getElementById('t'); var labels = t.labels;"
             "[labels.length, labels === t.labels, labels[0].tagName].join()",
             "1,true,LABEL"},
            {"var options = document.getElementById('s').options;"
             "[options.length, options.selectedIndex, options instanceof HTMLOptionsCollection].join()",
             "3,1,true"},
            {"options.selectedIndex = 2; options.selectedIndex", "2"},
            {"var seen = []; for (var o of options) seen.push(o.textContent); seen.join()", "a,b,c"},
            {"options.length = 1; options.length + ':' + document.getElementById('s').options.length", "1:1"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }

    // Pins the exact error texts for a wrong receiver and for missing arguments, then the property
    // attributes of the installed members.
    TEST_F(CollectionTest, MembersCheckTheirReceiversAndArguments)
    {
        // Two inputs share the name r so that elements.r is a RadioNodeList; with one it would be
        // the input itself and the item case below would test a wrong receiver instead.
        Load("<form id=f><input name=r type=radio><input name=r type=radio></form>");
        struct ErrorCase
        {
            const char* source;
            // The name of the error, a colon, a space and its message, matched as a whole, so a
            // change of wording or of the interface named fails the case.
            const char* outcome;
        };
        // The interface in a message need not be the object called on: getElementsByTagName names
        // Element even on a document, while item taken from NodeList.prototype names the
        // receiver's own RadioNodeList. Receivers are tried with a plain object and with real
        // nodes or collections of another kind, since being a DOM object is not enough.
        const ErrorCase cases[] = {
            {"document.getElementsByTagName()",
             "TypeError: Failed to execute 'getElementsByTagName' on 'Element': 1 argument required, but only 0 present."},
            {"document.getElementsByTagNameNS('a')",
             "TypeError: Failed to execute 'getElementsByTagNameNS' on 'Element': 2 arguments required, but only 1 present."},
            {"document.getElementsByName()",
             "TypeError: Failed to execute 'getElementsByName' on 'Document': 1 argument required, but only 0 present."},
            {"HTMLCollection.prototype.namedItem.call(document.body.childNodes, 'x')", "TypeError: Illegal invocation"},
            {"NodeList.prototype.item.call(document.getElementById('f').elements.r)",
             "TypeError: Failed to execute 'item' on 'RadioNodeList': 1 argument required, but only 0 present."},
            {"document.body.children.namedItem()",
             "TypeError: Failed to execute 'namedItem' on 'HTMLCollection': 1 argument required, but only 0 present."},
            {"Object.getOwnPropertyDescriptor(NodeList.prototype, 'length').get.call({})", "TypeError: Illegal invocation"},
            {"Object.getOwnPropertyDescriptor(Node.prototype, 'childNodes').get.call({})", "TypeError: Illegal invocation"},
            {"Object.getOwnPropertyDescriptor(Element.prototype, 'children').get.call(document.createTextNode('t'))",
             "TypeError: Illegal invocation"},
            {"Object.getOwnPropertyDescriptor(Document.prototype, 'forms').get.call(document.body)",
             "TypeError: Illegal invocation"},
            {"Object.getOwnPropertyDescriptor(HTMLAllCollection.prototype, 'length').get.call(document.forms)",
             "TypeError: Illegal invocation"},
        };
        for (const ErrorCase& entry : cases)
            EXPECT_EQ(Thrown(entry.source), entry.outcome) << entry.source;

        // The installed members' shapes.
        EXPECT_EQ(Run("var l = Object.getOwnPropertyDescriptor(NodeList.prototype, 'length');"
                      "var i = Object.getOwnPropertyDescriptor(NodeList.prototype, 'item');"
                      "[typeof l.get, l.enumerable, l.configurable, i.writable, i.enumerable, i.configurable, "
                      "i.value.length].join()"),
                  "function,true,true,true,true,true,1");
        // A NodeList shares the very function objects of Array.prototype for forEach and
        // iteration, which a wrapper with the same behaviour would not satisfy. HTMLCollection has
        // no forEach; the undefined becomes the empty last field.
        EXPECT_EQ(Run("[NodeList.prototype.forEach === Array.prototype.forEach, "
                      "NodeList.prototype[Symbol.iterator] === Array.prototype.values, "
                      "HTMLCollection.prototype.forEach].join()"),
                  "true,true,");
        EXPECT_EQ(Run("var s = []; document.body.childNodes.forEach(function (n) { s.push(n.nodeName); }); s.join()"),
                  "FORM");
    }

    // Builds the list from C++ instead of through a script call, then changes the tree beneath it
    // to show that its members and their order stay.
    TEST_F(CollectionTest, AStaticListKeepsItsMembers)
    {
        // The body already holds one element when these two are appended, so a and b get indexes 1
        // and 2 in the list. A change to the starting page would shift them.
        Evaluate("var a = document.body.appendChild(document.createElement('a'));"
                 "var b = document.body.appendChild(document.createElement('b'));");
        core::Array<browser::dom::Node*> nodes;
        browser::dom::Node* body = page->document->Body();
        // ASSERT_NE ends the test here on null, before the loop reads the children through the
        // pointer.
        ASSERT_NE(body, nullptr);
        // Takes the element children in tree order and skips the rest, so text in the body does
        // not affect the expected length of 3.
        for (const core::Ptr<browser::dom::Node>& child : body->children)
            if (browser::dom::IsElement(child.Get()))
                nodes.PushBack(child.Get());
        javascript::Value list = browser::scripting::NewStaticNodeList(engine, Runtime(), nodes);
        // Puts the list on the global object, so that the scripts below can name it as fixed.
        window->GlobalObject()->DefineDataProperty("fixed", list, javascript::PropertyAttribute::Default);
        EXPECT_EQ(Run("[fixed.length, fixed instanceof NodeList, fixed[1] === a].join()"), "3,true,true");
        // The body loses two of the listed elements and gains a new one; a live list would show 2
        // members here, not 3.
        EXPECT_EQ(Run("a.remove(); b.remove(); document.body.append(document.createElement('i'));"
                      "[fixed.length, fixed[1] === a, fixed[2] === b].join()"),
                  "3,true,true");
    }

    // Exercises the class filter and the name lookup with sizes far above those of the other
    // tests, checking the answers and not the time taken.
    TEST_F(CollectionTest, LongClassListsAndManyNames)
    {
        // One element has 300 classes and is asked for with all of them in reverse order, two
        // spaces apart. Adding a single class it lacks must bring the count from 1 to 0, since
        // each token asked for has to be present.
        EXPECT_EQ(Run("var many = []; for (var i = 0; i < 300; ++i) many.push('c' + i);"
                      "var e = document.body.appendChild(document.createElement('div')); e.className = many.join(' ');"
                      "var reversed = many.slice().reverse().join('  ');"
                      "[document.getElementsByClassName(reversed).length, "
                      "document.getElementsByClassName(reversed + ' missing').length].join()"),
                  "1,0");
        // The body then has 3002 children: the one it began with, the div from the check above and
        // 3000 new ones. Their ids give 3000 different names, and the name attributes n0 to n9
        // repeat ids already listed, so they add none: 3002 + 3000 = 6002 keys. Indexes come
        // first, so key 3002 is n0, and the last is n2999.
        EXPECT_EQ(Run("for (var j = 0; j < 3000; ++j) { var d = document.createElement('i'); d.id = 'n' + j;"
                      "d.setAttribute('name', 'n' + (j % 10)); document.body.appendChild(d); }"
                      "var names = Object.getOwnPropertyNames(document.body.children);"
                      "[names.length, names[document.body.children.length], names[names.length - 1]].join()"),
                  "6002,n0,n2999");
    }

    // Writes through the options collection change the select's tree. The table is one running
    // edit, each entry starting from the options the one before left.
    TEST_F(CollectionTest, TheOptionsCollectionEditsItsSelect)
    {
        Load("<select id=s><option>a<optgroup id=g><option>b</optgroup></select>");
        // The function texts writes an option without text as a dash, so that empty options made
        // as padding can be seen and counted.
        Evaluate("var s = document.getElementById('s'); var options = s.options;"
                 "function texts() { var t = []; for (var i = 0; i < options.length; ++i) t.push(options[i].textContent || '-');"
                 " return t.join(); }"
                 "function option(text) { var o = document.createElement('option'); o.textContent = text; return o; }");
        // Adding before an option puts the new one under the same parent, so x lands in the
        // optgroup g with b. Index 99 is past the end and appends; removing -1 or 40 does nothing.
        // Writing index 7 when there are 5 options first fills 5 and 6 with empty ones. Null
        // removes the option at that index. A smaller length cuts from the end, a larger one adds
        // empty options, and 200000 is over the limit and leaves 3. Indexes are writable here,
        // unlike those of a plain HTMLCollection.
        const Case cases[] = {
            {"options.add(option('c')); texts()", "a,b,c"},
            {"options.add(option('0'), 0); texts()", "0,a,b,c"},
            {"options.add(option('x'), options[2]); [texts(), options[2].parentNode.id].join('|')", "0,a,x,b,c|g"},
            {"options.add(option('e'), 99); texts()", "0,a,x,b,c,e"},
            {"options.remove(1); options.remove(-1); options.remove(40); texts()", "0,x,b,c,e"},
            {"options[1] = option('y'); texts()", "0,y,b,c,e"},
            {"options[7] = option('z'); texts()", "0,y,b,c,e,-,-,z"},
            {"options[0] = null; options.length", "7"},
            {"options.length = 2; texts()", "y,b"},
            {"options.length = 3; texts()", "y,b,-"},
            {"options.length = 200000; options.length", "3"},
            {"Object.getOwnPropertyDescriptor(options, '0').writable", "true"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;

        struct ErrorCase
        {
            const char* source;
            const char* outcome;
        };
        // Wrong types and a reference node outside the select are reported under
        // HTMLSelectElement, but a missing argument under HTMLOptionsCollection. Both kinds of
        // text are matched in full.
        const ErrorCase errors[] = {
            {"options.add(document.createElement('div'))",
             "TypeError: Failed to execute 'add' on 'HTMLSelectElement': The provided value is not of type "
             "'(HTMLOptGroupElement or HTMLOptionElement)'."},
            {"options.add(option('n'), document.body)",
             "NotFoundError: Failed to execute 'add' on 'HTMLSelectElement': The node before which the new node is to "
             "be inserted is not a child of this node."},
            {"options.add()",
             "TypeError: Failed to execute 'add' on 'HTMLOptionsCollection': 1 argument required, but only 0 present."},
            {"options[0] = 'text'",
             "TypeError: Failed to set an indexed property on 'HTMLSelectElement': The provided value is not of type "
             "'HTMLOptionElement'."},
        };
        for (const ErrorCase& entry : errors)
            EXPECT_EQ(Thrown(entry.source), entry.outcome) << entry.source;
        // The refused calls must leave no trace: the three options from the end of the first table
        // are still there, in order.
        EXPECT_EQ(Run("texts()"), "y,b,-");
    }

    // Collections that script has asked a tree for must not keep that tree alive by themselves,
    // while a collection script still holds must go on working.
    TEST_F(CollectionTest, ADetachedTreeWithCollectionsStillGoes)
    {
        // The div is local to a function that returns at once, so nothing in script refers to it
        // or to its collections afterwards. The form stays reachable through kept, and the p only
        // through its childNodes in list.
        Evaluate("(function () { var d = document.createElement('div'); d.append(document.createElement('i'));"
                 " d.childNodes; d.children; d.firstChild.childNodes; })();"
                 "var kept = document.createElement('form'); kept.elements.length;"
                 "var list = document.createElement('p').childNodes;");
        // Taken before the collection as the base for the comparison, so the test does not depend
        // on how many nodes the page itself holds.
        const uint64_t held = engine.HeldNodeCount();
        // The dropped div and its child i count as one here, although script touched both; the
        // form and the p must not be among what is collected.
        EXPECT_EQ(engine.CollectUnreachableHeldNodes(), 1u);
        EXPECT_EQ(engine.HeldNodeCount(), held - 1);
        // Still reachable: through its own variable, and through a collection the script holds.
        EXPECT_EQ(Run("[kept.elements.length, list.length].join()"), "0,0");
    }
}
}
