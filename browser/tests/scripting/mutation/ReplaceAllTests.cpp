// Replacing all of an element's children from script (textContent, innerText, innerHTML,
// replaceChildren, outputs' value): the children leave in tree order, so observers get one record
// listing them in that order, live ranges and node iterators move as one removal after another
// from the first child would move them, and custom elements hear disconnectedCallback in tree
// order, over a few children and over 20,000.

#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace replace_all_tests
{
using scripting_tests::BindingFixture;

namespace
{
    class ReplaceAllTest : public BindingFixture
    {
    protected:
        // A box between two siblings, with a mixed run of children built by fill(box, count), under
        // a subtree observer, a live range over the children and three node iterators: one rooted
        // at the box whose reference is a child with the pointer after it, one rooted at the body
        // whose reference is a child with the pointer before it (the box's next sibling follows),
        // and one rooted at the box with the pointer before a child (nothing in the root follows).
        void Build(int count)
        {
            Evaluate("var log = [];"
                     "if (!customElements.get('x-leaf')) customElements.define('x-leaf', class extends HTMLElement {"
                     "  disconnectedCallback() { log.push(this.id); } });"
                     "document.body.textContent = '';"
                     "var before = document.body.appendChild(document.createElement('p'));"
                     "var box = document.body.appendChild(document.createElement('div'));"
                     "var after = document.body.appendChild(document.createElement('p'));"
                     "function fill(count) {"
                     "  for (var i = 0; i < count; ++i) {"
                     "    var kind = i % 4, node;"
                     "    if (kind === 0) { node = document.createElement('x-leaf'); node.appendChild(document.createTextNode('a' + i)); }"
                     "    else if (kind === 1) node = document.createTextNode('t' + i);"
                     "    else if (kind === 2) node = document.createElement('span');"
                     "    else node = document.createComment('c' + i);"
                     "    node.id = 'n' + i; box.appendChild(node); } }");
            const std::string fill = "fill(" + std::to_string(count) + ");";
            Evaluate(fill.c_str());
            Evaluate("var first = box.firstChild, last = box.lastChild, middle = box.childNodes[2];"
                     "var watcher = new MutationObserver(function () {});"
                     "watcher.observe(document.body, {childList: true, subtree: true});"
                     "var range = document.createRange(); range.setStart(first.firstChild, 1);"
                     "range.setEnd(box, box.childNodes.length - 1);"
                     "var afterRef = document.createNodeIterator(box);"
                     "for (var k = 0; k < 3; ++k) afterRef.nextNode();"
                     "var beforeRef = document.createNodeIterator(document.body);"
                     "while (beforeRef.referenceNode !== middle) beforeRef.nextNode();"
                     "beforeRef.previousNode();"
                     "var beforeNothing = document.createNodeIterator(box);"
                     "while (beforeNothing.referenceNode !== middle) beforeNothing.nextNode();"
                     "beforeNothing.previousNode();");
        }

        // Runs the replace-all and tells the observable state after it, as one line, in one script:
        // the records are read before their delivery takes them.
        std::string Outcome(const char* source)
        {
            const std::string script = std::string(source) + ";\n" +
                       "function name(node) { return node === null ? 'null' : node === box ? 'box' :"
                       "  node === after ? 'after' : node.nodeType === 3 && node.parentNode === box ? 'text' :"
                       "  node.id || node.nodeName; }"
                       "var records = watcher.takeRecords();"
                       "var removed = records.length === 1 ? records[0].removedNodes : [];"
                       "var inOrder = removed.length > 0 && removed[0] === first && removed[removed.length - 1] === last;"
                       "for (var r = 1; inOrder && r < removed.length; ++r)"
                       "  inOrder = removed[r - 1].id === 'n' + (r - 1) && removed[r].id === 'n' + r;"
                       "[records.length, records.length && records[0].target === box, removed.length, inOrder,"
                       " records.length && records[0].addedNodes.length,"
                       " records.length && name(records[0].previousSibling) + '/' + name(records[0].nextSibling),"
                       " name(range.startContainer) + range.startOffset + '-' + name(range.endContainer) + range.endOffset,"
                       " name(afterRef.referenceNode) + afterRef.pointerBeforeReferenceNode,"
                       " name(beforeRef.referenceNode) + beforeRef.pointerBeforeReferenceNode,"
                       " name(beforeNothing.referenceNode) + beforeNothing.pointerBeforeReferenceNode,"
                       " log.length > 0 && log[0] === 'n0' && log.every(function (id, i) { return id === 'n' + 4 * i; }),"
                       " log.length, box.childNodes.length].join(' ')";
            return Run(script.c_str());
        }
    };

    struct ReplaceCase
    {
        const char* name;
        const char* source;
        // Nodes the replacement puts in.
        int added;
    };

    const ReplaceCase ReplaceCases[] = {
        {"textContent", "box.textContent = 'fresh'", 1},
        {"textContent empty", "box.textContent = ''", 0},
        {"innerText", "box.innerText = 'one\\ntwo'", 3},
        {"innerHTML", "box.innerHTML = '<b>x</b>y'", 2},
        {"replaceChildren", "box.replaceChildren('x', document.createElement('i'))", 2},
        {"replaceChildren none", "box.replaceChildren()", 0},
    };

    TEST_F(ReplaceAllTest, ChildrenLeaveInTreeOrder)
    {
        // Six children, and 20,000 for the same answers where a removal per child from the front
        // would shift the list each time.
        for (const int count : {6, 20000})
            for (const ReplaceCase& entry : ReplaceCases)
            {
                Build(count);
                // Records: one, on the box, every child in order, the added nodes, no siblings. The
                // range collapses at the box's start; the iterator whose pointer was after its
                // reference ends on the box; the one before its reference moves to the box's next
                // sibling; with nothing following inside its root it ends on the box, pointer after.
                // Every x-leaf child (one in four) heard disconnectedCallback, the first first.
                const std::string expected = "1 true " + std::to_string(count) + " true " + std::to_string(entry.added) +
                                             " null/null box0-box0 boxfalse aftertrue boxfalse true " +
                                             std::to_string((count + 3) / 4) + " " + std::to_string(entry.added);
                EXPECT_EQ(Outcome(entry.source), expected) << entry.name << ", " << count << " children";
            }
    }

    TEST_F(ReplaceAllTest, OutputAndTextareaDefaultValueReplaceAll)
    {
        struct Case
        {
            const char* tag;
            const char* source;
        };
        const Case cases[] = {
            {"output", "box.value = 'v'"},
            {"output", "box.defaultValue = 'v'"},
            {"textarea", "box.defaultValue = 'v'"},
        };
        for (const Case& entry : cases)
        {
            const std::string made = std::string("var holder = document.body.appendChild(document.createElement('") +
                                     entry.tag + "')); holder.appendChild(document.createTextNode('a'));" +
                                     "holder.appendChild(document.createComment('b')); holder.appendChild(document.createTextNode('c'));" +
                                     "var seen = new MutationObserver(function () {}); seen.observe(holder, {childList: true});" +
                                     "var was = Array.prototype.slice.call(holder.childNodes); var box = holder;";
            Evaluate(made.c_str());
            const std::string check = std::string(entry.source) +
                                      "; var rs = seen.takeRecords(); [rs.length, rs[0].removedNodes.length,"
                                      " rs[0].removedNodes[0] === was[0] && rs[0].removedNodes[2] === was[2],"
                                      " holder.childNodes.length, holder.textContent].join(' ')";
            EXPECT_EQ(Run(check.c_str()), "1 3 true 1 v")
                << entry.tag << ": " << entry.source;
            Evaluate("holder.remove();");
        }
    }
}
}
