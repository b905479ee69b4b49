// normalize() joins each run of adjacent texts into its first and removes the rest and the empty
// texts, one removal at a time as script sees it (records, ranges, iterators), in time linear in
// the children however long the runs are.

#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

namespace normalize_tests
{
using scripting_tests::BindingFixture;

namespace
{
    using NormalizeTest = BindingFixture;

    TEST_F(NormalizeTest, LongRunsOfTextsJoinAroundElementsAndEmptyTexts)
    {
        // 40,000 texts in runs around elements and empty texts: quadratic removal would take minutes.
        EXPECT_EQ(Run("var p = document.createElement('p');"
                      "for (var i = 0; i < 20000; ++i) p.appendChild(document.createTextNode(i % 7 == 0 ? '' : 'a'));"
                      "p.appendChild(document.createElement('b'));"
                      "for (var i = 0; i < 20000; ++i) p.appendChild(document.createTextNode('b'));"
                      "p.appendChild(document.createElement('i'));"
                      "p.normalize();"
                      "[p.childNodes.length, p.firstChild.data.length, p.childNodes[1].nodeName,"
                      " p.childNodes[2].data.length, p.lastChild.nodeName].join()"),
                  "4,17142,B,20000,I");
        // Short runs and empty texts between 20,000 elements each: one pass over the children,
        // not one shift of them per run.
        EXPECT_EQ(Run("var q = document.createElement('p');"
                      "for (var i = 0; i < 20000; ++i) { q.append('a', 'a'); q.appendChild(document.createElement('b'));"
                      "  q.append(''); q.appendChild(document.createElement('i')); }"
                      "q.normalize();"
                      "[q.childNodes.length, q.firstChild.data, q.childNodes[1].nodeName, q.childNodes[2].nodeName,"
                      " q.childNodes[3].data, q.lastChild.nodeName, q.lastChild.previousSibling.nodeName].join()"),
                  "60000,aa,B,I,aa,I,B");
    }

    TEST_F(NormalizeTest, EachRemovalIsSeenInTurnByRecordsRangesAndIterators)
    {
        // p holds "ab" "c" "de" <i> "f" "g"; each removed text leaves after the ones before it, so
        // its record's previous sibling, the iterator's new reference and the ranges' offsets are
        // those the earlier removals leave.
        Run("var p = document.createElement('p'); var n = [];"
            "['ab', 'c', 'de', 'I', 'f', 'g'].forEach(function (t) {"
            "  var node = t === 'I' ? document.createElement('i') : document.createTextNode(t);"
            "  n.push(node); p.appendChild(node); });"
            "function at(node) { return node === null ? '-' : String(n.indexOf(node)); }"
            "var r1 = new Range(); r1.setStart(n[1], 1); r1.setEnd(p, 3);"
            "var r2 = new Range(); r2.setStart(p, 2); r2.setEnd(n[2], 1);"
            "var r3 = new Range(); r3.setStart(p, 5); r3.setEnd(p, 6);"
            "var it = document.createNodeIterator(p); for (var k = 0; k < 4; ++k) it.nextNode();"
            "var log = []; var observer = new MutationObserver(function (records) { log = log.concat(records); });"
            "observer.observe(p, {childList: true, characterData: true, subtree: true});"
            "p.normalize();"
            "function range(r) { return at(r.startContainer) + ':' + r.startOffset + '-' + at(r.endContainer) + ':' +"
            "  r.endOffset; }");
        EXPECT_EQ(Run("log.concat(observer.takeRecords()).map(function (r) { return r.type === 'characterData' ? 'c' + at(r.target) :"
                      "  'r' + at(r.removedNodes[0]) + ':' + at(r.previousSibling) + ':' + at(r.nextSibling); }).join()"),
                  "c0,r1:0:2,r2:0:3,c4,r5:4:-");
        EXPECT_EQ(Run("[p.childNodes.length, n[0].data, n[4].data].join()"), "3,abcde,fg");
        EXPECT_EQ(Run("[range(r1), range(r2), range(r3)].join()"), "0:3--1:1,0:3-0:4,4:1--1:3");
        EXPECT_EQ(Run("[at(it.referenceNode), it.pointerBeforeReferenceNode, at(it.nextNode())].join()"), "0,false,3");
        // A text with nothing to join still has its data replaced, which a record reports.
        EXPECT_EQ(Run("var lone = document.createElement('p'); lone.append('x', document.createElement('b'));"
                      "observer.observe(lone, {characterData: true, subtree: true}); log = [];"
                      "lone.normalize(); log.concat(observer.takeRecords()).map(function (r) {"
                      "  return r.type + ':' + r.target.data + ':' + r.oldValue; }).join()"),
                  "characterData:x:null");
    }

    TEST_F(NormalizeTest, SlotsLeavingWithTheirSiblingsSignalAsRemovalsInTurnDo)
    {
        // Two slots of one name leave by deleteContents; the slotted span moves from the first to
        // the second to the third, and each slot signals in the order removing them in turn gives
        // (the same scene with removeChild is the reference).
        const char* scene =
            "function scene(log) { var host = document.createElement('div'); document.body.appendChild(host);"
            "  var root = host.attachShadow({mode: 'open'}); var span = document.createElement('span');"
            "  span.slot = 'x'; host.appendChild(span); var parts = [];"
            "  ['a', 'b'].forEach(function (id) { var d = document.createElement('div'); var s = document.createElement('slot');"
            "    s.name = 'x'; s.id = id; d.appendChild(s); root.appendChild(d); parts.push(d); });"
            "  var last = document.createElement('slot'); last.name = 'x'; last.id = 'c'; root.appendChild(last);"
            "  root.querySelectorAll('slot').forEach(function (s) {"
            "    s.addEventListener('slotchange', function () { log.push(s.id); }); });"
            "  return {root: root, parts: parts}; }";
        Run(scene);
        const std::string logs = Settled(
            "var byRange = [], byRemove = [];"
            "var one = scene(byRange), two = scene(byRemove);"
            "Promise.resolve().then(function () {"
            "  var r = new Range(); r.setStart(one.root, 0); r.setEnd(one.root, 2); r.deleteContents();"
            "  two.root.removeChild(two.parts[0]); two.root.removeChild(two.parts[1]);"
            "  return new Promise(function (resolve) { setTimeout(resolve, 0); }); }).then(function () {"
            "  done = byRange.join('') + '|' + byRemove.join(''); });");
        const std::string byRange = logs.substr(0, logs.find('|'));
        EXPECT_EQ(byRange + "|" + byRange, logs);
        EXPECT_GT(byRange.size(), 1u) << logs;
    }
}
}
