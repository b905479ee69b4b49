// Selector queries of script (matches, closest, querySelector and querySelectorAll with :scope) and
// Element's adjacent insertion of an element or a text.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/css/Selector.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <string>

namespace selector_query_tests
{
using scripting_tests::BindingFixture;

namespace
{
    class SelectorQueryTest : public BindingFixture
    {
    protected:
        void SetUp() override
        {
            BindingFixture::SetUp();
            Evaluate("document.body.innerHTML = '<div id=a class=x><p id=b><span id=c class=x></span></p>"
                     "<p id=d></p></div><section id=e class=x></section>';"
                     "var a = document.getElementById('a'), b = document.getElementById('b'),"
                     "    c = document.getElementById('c'), d = document.getElementById('d');");
        }
    };

    TEST_F(SelectorQueryTest, ParsingErrorsQuoteTheText)
    {
        struct Case
        {
            const char* script;
            const char* thrown;
        };
        const Case cases[] = {
            {"a.matches('')", "SyntaxError: '' is not a valid selector"},
            {"a.matches('p >')", "SyntaxError: 'p >' is not a valid selector"},
            {"a.closest('[')", "SyntaxError: '[' is not a valid selector"},
            {"document.querySelector('##')", "SyntaxError: '##' is not a valid selector"},
            {"document.querySelectorAll(',')", "SyntaxError: ',' is not a valid selector"},
            {"Element.prototype.matches.call(document, 'p')", "TypeError: Illegal invocation"},
            {"Element.prototype.querySelector.call(document.createTextNode('t'), 'p')", "TypeError: Illegal invocation"},
            // The selectors argument is required; the receiver is checked first.
            {"a.matches()", "TypeError: Failed to execute 'matches' on 'Element': 1 argument required, but only 0 present."},
            {"a.closest()", "TypeError: Failed to execute 'closest' on 'Element': 1 argument required, but only 0 present."},
            {"document.querySelector()",
             "TypeError: Failed to execute 'querySelector' on 'Document': 1 argument required, but only 0 present."},
            {"document.createDocumentFragment().querySelectorAll()",
             "TypeError: Failed to execute 'querySelectorAll' on 'DocumentFragment': 1 argument required, but only 0 "
             "present."},
            {"Element.prototype.matches.call(document)", "TypeError: Illegal invocation"},
        };
        for (const Case& test : cases)
            EXPECT_EQ(Thrown(test.script), test.thrown) << test.script;
        // An explicit undefined is the type selector "undefined".
        EXPECT_EQ(Run("[a.matches(undefined), a.webkitMatchesSelector('div.x'), a.matches === a.webkitMatchesSelector].join()"),
                  "false,true,false");
    }

    // The end of the text closes open brackets and parentheses; attribute names may carry the "*"
    // or the empty namespace prefix, while a named prefix is undeclared.
    TEST_F(SelectorQueryTest, UnclosedBlocksAndAttributeNamespacePrefixes)
    {
        struct Case
        {
            const char* script;
            const char* result;
        };
        const Case cases[] = {
            {"document.querySelectorAll('[id=a').length", "1"},
            {"document.querySelector('#a [id=\"b\"').id", "b"},
            {"document.querySelectorAll(':is(p, span').length", "3"},
            {"document.querySelectorAll('p:not([id=b]').length", "1"},
            {"document.querySelectorAll('[*|class]').length", "3"},
            {"document.querySelectorAll('[|class=x]').length", "3"},
            {"c.matches('[*|CLASS]')", "true"},
        };
        for (const Case& test : cases)
            EXPECT_EQ(Run(test.script), test.result) << test.script;
        for (const char* selector : {"ns|div", "[ns|class]", "[*|*=x]", "[*|]", "[*class]"})
        {
            const std::string script = std::string("a.matches('") + selector + "')";
            EXPECT_EQ(Thrown(script.c_str()), std::string("SyntaxError: '") + selector + "' is not a valid selector")
                << selector;
        }
    }

    // Type selectors: lowered for an HTML element in either kind of document, as written for SVG's
    // mixed-case names. The lone name takes the query's
    // quick walk; "section > X" and ":is(X)" the full match; matches() the single test.
    TEST_F(SelectorQueryTest, TypeSelectorsFollowTheElementsNamespace)
    {
        Evaluate("function tree(doc, parent) {"
                 "  var s = parent.appendChild(doc.createElementNS('http://www.w3.org/1999/xhtml', 'section'));"
                 "  [['http://www.w3.org/1999/xhtml', 'div', 'd'], ['http://www.w3.org/2000/svg', 'foreignObject', 'f'],"
                 "   ['http://www.w3.org/2000/svg', 'rect', 'r'], ['http://www.w3.org/1999/xhtml', 'DIV', 'u']]"
                 "    .forEach(function (c) { s.appendChild(doc.createElementNS(c[0], c[1])).id = c[2]; });"
                 "  return s; }"
                 "var inHtml = tree(document, document.body);"
                 "var xmlDocument = document.implementation.createDocument('http://www.w3.org/1999/xhtml', 'html', null);"
                 "var inXml = tree(xmlDocument, xmlDocument.documentElement);"
                 "var parsed = new DOMParser().parseFromString("
                 "  '<section xmlns=\"http://www.w3.org/1999/xhtml\"><div id=\"d\"/>"
                 "<foreignObject xmlns=\"http://www.w3.org/2000/svg\" id=\"f\"/><rect xmlns=\"http://www.w3.org/2000/svg\" id=\"r\"/>"
                 "<DIV id=\"u\"/></section>', 'application/xhtml+xml').documentElement;"
                 "function ids(list) { return Array.prototype.map.call(list, function (n) { return n.id; }).join(''); }"
                 "function answers(s, name) {"
                 "  var forms = [name, 'section > ' + name, ':is(' + name + ')'];"
                 "  var out = forms.map(function (f) { return ids(s.querySelectorAll(f)); });"
                 "  out.push(ids(Array.prototype.filter.call(s.children, function (e) { return e.matches(name); })));"
                 "  var first = s.querySelector(name); out.push(first ? first.id : '');"
                 "  return out.join(); }");
        struct Case
        {
            const char* name;
            const char* inHtml;
            const char* inXml;
        };
        const Case cases[] = {
            {"div", "d,d,d,d,d", "d,d,d,d,d"},
            // HTML elements compare with the lowered name in XML documents too.
            {"DIV", "d,d,d,d,d", "d,d,d,d,d"},
            {"foreignObject", "f,f,f,f,f", "f,f,f,f,f"},
            {"foreignobject", ",,,,", ",,,,"},
            {"FOREIGNOBJECT", ",,,,", ",,,,"},
            {"rect", "r,r,r,r,r", "r,r,r,r,r"},
            {"RECT", ",,,,", ",,,,"},
        };
        for (const Case& c : cases)
        {
            const std::string name = c.name;
            EXPECT_EQ(Run(("answers(inHtml, '" + name + "')").c_str()), c.inHtml) << name;
            EXPECT_EQ(Run(("answers(inXml, '" + name + "')").c_str()), c.inXml) << name;
            EXPECT_EQ(Run(("answers(parsed, '" + name + "')").c_str()), c.inXml) << name << " parsed";
        }
    }

    TEST_F(SelectorQueryTest, PseudoElementSelectorsNeverMatch)
    {
        EXPECT_EQ(Run("[a.matches('div::before, .x'), a.matches('div::before'), "
                      "document.querySelectorAll('p::after').length, document.querySelector('.x::marker')].join()"),
                  "true,false,0,");
    }

    TEST_F(SelectorQueryTest, ScopeIsTheReceiver)
    {
        EXPECT_EQ(Run("[c.closest(':scope') === c, c.closest('div') === a, c.closest('#e'), "
                      "c.closest('p:scope'), b.closest(':scope > span')].join()"),
                  "true,true,,,");
        // closest stops at the first parent that is no element.
        EXPECT_EQ(Run("document.documentElement.closest(':root') === document.documentElement"), "true");
        EXPECT_EQ(Run("var f = document.createDocumentFragment(); var lone = f.appendChild(document.createElement('b'));"
                      "lone.closest('*') === lone"),
                  "true");
        // On a document no element is the scope: :scope is the root element there.
        EXPECT_EQ(Run("[document.querySelector(':scope') === document.documentElement, "
                      "a.querySelector(':scope > span'), a.querySelector(':scope > p') === b, "
                      "a.querySelectorAll(':scope p, :scope span').length].join()"),
                  "true,,true,3");
        EXPECT_EQ(Run("a.matches(':scope') && !b.matches(':scope > p')"), "true");
        // The scope was put back: nothing is left set for style matching.
        EXPECT_EQ(browser::css::CurrentMatchContext().scopeRoot, nullptr);
    }

    TEST_F(SelectorQueryTest, QueriesWalkDescendantsInTreeOrder)
    {
        EXPECT_EQ(Run("var all = document.querySelectorAll('.x, p');"
                      "Array.prototype.map.call(all, function (n) { return n.id; }).join()"),
                  "a,b,c,d,e");
        EXPECT_EQ(Run("[a.querySelector('.x') === c, b.querySelector('p'), a.querySelectorAll('div').length].join()"),
                  "true,,0");
        // The list does not follow the tree.
        EXPECT_EQ(Run("var ps = document.querySelectorAll('p'); a.appendChild(document.createElement('p'));"
                      "b.remove(); [ps.length, ps[0] === b, document.querySelectorAll('p').length].join()"),
                  "2,true,2");
        // Members never wrapped before the query get the wrappers every other way of reaching them sees.
        EXPECT_EQ(Run("e.innerHTML = '<ul><li>1</li><li>2</li></ul>'; var lis = e.querySelectorAll('li');"
                      "[lis.length, lis.item(1) === e.firstChild.lastChild, lis[0].textContent, [...lis].length,"
                      " lis.item(2), lis[0] === e.querySelector('li')].join()"),
                  "2,true,1,2,,true");
        EXPECT_EQ(Run("var frag = document.createDocumentFragment(); frag.appendChild(document.createElement('em'));"
                      "frag.querySelector('em').tagName"),
                  "EM");
    }

    TEST_F(SelectorQueryTest, InsertAdjacentElementAndText)
    {
        // The count comes before the receiver, the receiver before the element argument.
        EXPECT_EQ(Thrown("Element.prototype.insertAdjacentElement.call({}, 'beforeend')"),
                  "TypeError: Failed to execute 'insertAdjacentElement' on 'Element': 2 arguments required, but only 1 present.");
        EXPECT_EQ(Thrown("Element.prototype.insertAdjacentElement.call({}, 'beforeend', b)"), "TypeError: Illegal invocation");
        EXPECT_EQ(Thrown("a.insertAdjacentElement('beforeend', document.createTextNode('t'))"),
                  "TypeError: Failed to execute 'insertAdjacentElement' on 'Element': parameter 2 is not of type 'Element'.");
        EXPECT_EQ(Thrown("a.insertAdjacentText('beforeend')"),
                  "TypeError: Failed to execute 'insertAdjacentText' on 'Element': 2 arguments required, but only 1 present.");
        EXPECT_EQ(Thrown("a.insertAdjacentElement('Nowhere', b)"),
                  "SyntaxError: 'Nowhere' is not beforebegin, afterbegin, beforeend or afterend");

        EXPECT_EQ(Run("var n1 = document.createElement('i'), n2 = document.createElement('u');"
                      "[d.insertAdjacentElement('BEFOREBEGIN', n1) === n1, d.insertAdjacentElement('afterEnd', n2) === n2,"
                      " a.lastChild === n2, n1.nextSibling === d].join()"),
                  "true,true,true,true");
        EXPECT_EQ(Run("d.insertAdjacentText('afterbegin', 'x'); d.insertAdjacentText('beforeend', 9); d.textContent"), "x9");
        // Without a parent nothing happens.
        EXPECT_EQ(Run("var loose = document.createElement('b'); "
                      "[loose.insertAdjacentElement('beforebegin', n1), loose.insertAdjacentText('afterend', 'z'), n1.parentNode === a].join()"),
                  ",,true");
        // The document decides what it accepts.
        EXPECT_EQ(Thrown("document.documentElement.insertAdjacentText('beforebegin', 'x')"),
                  "HierarchyRequestError: A document cannot have text for a child");
        EXPECT_EQ(Thrown("document.documentElement.insertAdjacentElement('afterend', document.createElement('p'))"),
                  "HierarchyRequestError: A document can have only one element");
    }

    struct ClassCase
    {
        const char* script;
        const char* result;
    };

    // Elements keep their class tokens split between queries: every way of changing the class
    // attribute must show in the next match. Each case queries before its change, so the tokens
    // were read and kept first.
    TEST_F(SelectorQueryTest, ClassMatchingFollowsEveryChangeOfTheClassAttribute)
    {
        Evaluate("function ids(s) { return Array.from(document.querySelectorAll(s), function (n) { return n.id; })"
                 "  .join(' ') || 'none'; }"
                 "function both(s, change) { var before = ids(s); change(); return before + '|' + ids(s); }");
        const ClassCase cases[] = {
            {"both('.y', function () { b.className = 'w y'; })", "none|b"},
            {"both('.y', function () { b.setAttribute('class', '  w\\t\\n\\f\\r'); })", "b|none"},
            {"both('.w', function () { b.removeAttribute('class'); })", "b|none"},
            {"both('.z', function () { b.classList.add('z'); c.classList.remove('x'); })", "none|b"},
            {"both('.x', function () { c.classList.add('x'); a.classList.toggle('x'); })", "a e|c e"},
            {"both('.q', function () { c.classList.replace('x', 'q'); })", "none|c"},
            {"both('.q.r', function () { var other = document.createElement('b'); other.className = 'r';"
             "  var attr = other.removeAttributeNode(other.getAttributeNode('class')); attr.value = 'r q';"
             "  c.setAttributeNode(attr); })",
             "none|c"},
            {"both('.s', function () { c.getAttributeNode('class').value = 's'; })", "none|c"},
            {"both('.s', function () { c.attributes.removeNamedItem('class'); })", "c|none"},
            {"both('.t', function () { d.setAttributeNS(null, 'class', 't'); d.toggleAttribute('hidden'); })", "none|d"},
            // Another attribute added after the class one moves the list the tokens were read from.
            {"both('.t', function () { for (var i = 0; i < 20; ++i) d.setAttribute('data-' + i, i); })", "d|d"},
            // The same length rewritten in place.
            {"both('p.t', function () { d.className = 'k'; })", "d|none"},
            {"both('.u', function () { var copy = d.cloneNode(); copy.id = 'copy'; copy.className += ' u';"
             "  e.appendChild(copy); })",
             "none|copy"},
            {"both('.v', function () { e.innerHTML = '<i id=v1 class=\"v v\"></i><i id=v2 class=vv></i>'; })", "none|v1"},
            // matches, closest and getElementsByClassName read the same tokens.
            {"var v1 = document.getElementById('v1'); var live = document.getElementsByClassName('v');"
             "[v1.matches('.v'), live.length, (v1.className = 'w', v1.matches('.v')), live.length,"
             " v1.closest('.x') === e].join()",
             "true,1,false,0,true"},
        };
        for (const ClassCase& test : cases)
            EXPECT_EQ(Run(test.script), test.result) << test.script;
    }

    // In quirks mode class names compare without regard to ASCII case; in no-quirks mode exactly.
    TEST_F(SelectorQueryTest, ClassNamesIgnoreAsciiCaseInQuirksModeOnly)
    {
        const char* query = "Array.from(document.querySelectorAll('.Item.odd'), function (n) { return n.id; }).join()";
        Load("<div id=a class='item ODD'></div><div id=b class='ITEM'></div><div id=c class='\u00c9tem odd'></div>");
        EXPECT_EQ(Run(query), "a");
        EXPECT_EQ(Run(("document.getElementById('b').className = 'item odd'; " + std::string(query)).c_str()), "a,b");
        Load("<!DOCTYPE html><div id=a class='item ODD'></div><div id=b class='Item odd'></div>");
        EXPECT_EQ(Run(query), "b");
        EXPECT_EQ(Run(("document.getElementById('a').classList.add('Item', 'odd'); " + std::string(query)).c_str()), "a,b");
    }

    // Elements with one class value share its token list, so a query of a type name and classes
    // may answer the class part once for each list: the type must still decide for every element,
    // and more lists than the query remembers at once must each be matched alike. matches() is the
    // oracle: it runs the full match on every element.
    TEST_F(SelectorQueryTest, QueriesOfTypesAndClassesAgreeWithMatchesOverSharedClassValues)
    {
        // The same elements in this (quirks) document and in a no-quirks one, where class case counts.
        Evaluate("function build(doc) { var host = doc.createElement('div'); doc.body.appendChild(host);"
                 "var tags = ['span', 'div', 'b', 'SPAN'];"
                 "var values = ['odd item', 'even item', '', 'item odd', 'Odd', 'odd  item', 'odd'];"
                 "for (var i = 0; i < 40; ++i) values.push('c' + i + (i % 3 ? ' odd' : ''));"
                 "for (var i = 0; i < 400; ++i) {"
                 "  var e = doc.createElement(tags[i % tags.length]); e.id = 'q' + i;"
                 "  var v = values[(i * 7) % values.length]; if (v || i % 2) e.className = v; host.appendChild(e); }"
                 "return host; }"
                 "var host = build(document);"
                 "function agree(s) {"
                 "  var all = Array.from(host.querySelectorAll('*')).filter(function (n) { return n.matches(s); });"
                 "  var found = Array.from(host.querySelectorAll(s));"
                 "  var first = host.querySelector(s);"
                 "  if (found.length !== all.length || found.some(function (n, i) { return n !== all[i]; }))"
                 "    return s + ': ' + found.length + ' against ' + all.length;"
                 "  if (first !== (all[0] || null)) return s + ': first differs';"
                 "  return all.length; }");
        // Each selector's count of matches, or where the query and matches() part.
        EXPECT_EQ(Run("['span.odd', 'div.odd', 'b.odd.item', '.odd.item', '.odd', 'span', 'SPAN.odd', '.Odd', 'b.nope',"
                      " 'span.c13.odd', 'div.c13.odd', '*', '.item'].map(agree).join()"),
                  "132,65,6,25,264,200,132,264,0,5,2,400,33");
        EXPECT_EQ(Run("host = build(document.implementation.createHTMLDocument('')); document.compatMode + ' ' +"
                      " [host.ownerDocument.compatMode].concat(['span.odd', '.odd', '.Odd', 'SPAN.Odd', 'div.odd.item']"
                      ".map(agree)).join()"),
                  "BackCompat CSS1Compat,128,255,9,4,6");
    }

    TEST_F(SelectorQueryTest, StaticListsKeepTheirMembersUntilANodeGoes)
    {
        // Read many times, the list answers the same; a member whose node is destroyed outside
        // script drops out, and a later query sees the tree as it is.
        Run("var list = document.querySelectorAll('.x'), first = list[0];"
            " var same = true; for (var i = 0; i < 5; ++i) same = same && list.length === 3 && list[2].id === 'e';"
            " c.remove();");
        EXPECT_EQ(Run("[same, list.length, list[1].id, first === a].join()"), "true,3,c,true");
        browser::dom::Element* element = page->document->GetElementById("e");
        ASSERT_NE(element, nullptr);
        element->parent->RemoveChild(element).Reset();
        EXPECT_EQ(Run("[list.length, list[0].id, list[1].id, list[2], document.querySelectorAll('.x').length].join()"),
                  "2,a,c,,1");
    }

    // Members held without wrappers: removed from the tree and through both collections they stay,
    // each read gives the wrapper every other way gives, and once the list goes they go.
    TEST_F(SelectorQueryTest, StaticListMembersNeverWrappedOutliveTheirTree)
    {
        const uint64_t held = engine.HeldNodeCount();
        const uint64_t wrappers = engine.WrapperCount();
        Run("var box = document.body.appendChild(document.createElement('div'));"
            "box.innerHTML = '<ul><li>1</li><li class=odd>2</li><li>3</li></ul><p>4</p>';"
            "var list = box.querySelectorAll('li, p'), other = box.querySelectorAll('.odd');"
            "box.innerHTML = '';");
        engine.CollectUnreachableHeldNodes();
        Runtime()->GetHeap().CollectCycles();
        engine.CollectUnreachableHeldNodes();
        struct Case
        {
            const char* source;
            const char* result;
        };
        const Case cases[] = {
            {"[list.length, list[0].textContent, list.item(1).textContent, list[3].tagName, list[4], list.item(4)].join()",
             "4,1,2,P,,"},
            {"var seen = []; list.forEach(function (n, i) { seen.push(i + n.textContent); }); seen.join()", "01,12,23,34"},
            {"[...list].map(function (n) { return n.nodeName; }).join()", "LI,LI,LI,P"},
            {"[list[1] === list.item(1), list[1] === other[0], list[0].parentNode === list[2].parentNode,"
             " list[0].parentNode.parentNode, list[3].parentNode, Object.keys(list).join('')].join()",
             "true,true,true,,,0123"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
        // The wrappers made by the reads hold the tree now; a mark on one stays.
        Run("list[1].mark = 'kept';");
        engine.CollectUnreachableHeldNodes();
        Runtime()->GetHeap().CollectCycles();
        EXPECT_EQ(Run("[list[1].mark, other[0].mark].join()"), "kept,kept");

        // Without the wrappers, the second list alone keeps its member.
        Run("list = null;");
        Runtime()->GetHeap().CollectCycles();
        engine.CollectUnreachableHeldNodes();
        EXPECT_EQ(Run("[other.length, other[0].textContent, other[0].mark].join()"), "1,2,kept");
        Run("other = null; box.remove(); box = null;");
        Runtime()->GetHeap().CollectCycles();
        engine.CollectUnreachableHeldNodes();
        EXPECT_EQ(engine.HeldNodeCount(), held);
        EXPECT_EQ(engine.WrapperCount(), wrappers);
    }

    // Members destroyed outside script (a document torn down does this) leave the list whatever
    // their number; nodes made later at the same addresses are no members of it.
    TEST_F(SelectorQueryTest, StaticListsDropMembersDestroyedUnderThem)
    {
        struct Round
        {
            int items;
            const char* expected;
        };
        // One member, a few (checked one by one) and past the point where the notes are read at once.
        const Round rounds[] = {{1, "0,0"}, {20, "0,0"}, {5000, "0,0"}};
        for (const Round& round : rounds)
        {
            Run(("var host = document.body.appendChild(document.createElement('div'));"
                 "host.innerHTML = '<ol>' + '<li>x</li>'.repeat(" + std::to_string(round.items) + ") + '</ol><b>kept</b>';"
                 "var items = host.querySelectorAll('li'), all = host.querySelectorAll('*');").c_str());
            browser::dom::Element* host = page->document->Body()->LastChild() != nullptr
                                              ? static_cast<browser::dom::Element*>(page->document->Body()->LastChild())
                                              : nullptr;
            ASSERT_NE(host, nullptr);
            browser::dom::Node* ol = host->FirstChild();
            ASSERT_NE(ol, nullptr);
            host->RemoveChild(ol).Reset();
            // New nodes, likely at the freed addresses, in a list made after.
            Run(("host.insertAdjacentHTML('afterbegin', '<ol>' + '<li>y</li>'.repeat(" + std::to_string(round.items) +
                 ") + '</ol>'); var later = host.querySelectorAll('li');").c_str());
            EXPECT_EQ(Run("[items.length, items[0] === undefined ? 0 : 1].join()"), round.expected) << round.items;
            EXPECT_EQ(Run(("[all.length, all[0].textContent, later.length === " + std::to_string(round.items) +
                           ", later[later.length - 1].textContent].join()")
                              .c_str()),
                      "1,kept,true,y")
                << round.items;
            Run("host.remove(); host = items = all = later = null;");
        }
    }
}
}
