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
    }
}
}
