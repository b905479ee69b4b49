// Selector queries of script (matches, closest, querySelector and querySelectorAll with :scope) and
// Element's adjacent insertion of an element or a text.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/css/Selector.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"

#include <gtest/gtest.h>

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
}
}
