// Ranges and character data on behalf of script: boundary points and their checks, comparisons,
// the upkeep of live ranges through every mutation step, the content operations and the
// CharacterData and Text members.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/scripting/ranges/Range.h"
#include "javascript/runtime/Heap.h"

#include <gtest/gtest.h>

namespace range_tests
{
using scripting_tests::BindingFixture;

namespace
{
    using RangeTest = BindingFixture;

    // Shared by the table tests below: each row is run in order against the same globals, and its
    // last value is compared as a string.
    struct Case
    {
        const char* source;
        const char* result;
    };

    // A paragraph of two texts around an emphasis: <p>"abc"<em>"def"</em>"ghi"</p>.
    const char* const Fixture = "var p = document.createElement('p'); document.body.append(p);"
                                "var a = document.createTextNode('abc'), em = document.createElement('em'),"
                                "    d = document.createTextNode('def'), g = document.createTextNode('ghi');"
                                "em.append(d); p.append(a, em, g);"
                                "function points(r) { return [r.startContainer.nodeName, r.startOffset,"
                                "  r.endContainer.nodeName, r.endOffset].join(); }"
                                "function html(n) { var out = '';"
                                "  for (var c = n.firstChild; c; c = c.nextSibling)"
                                "    out += c.nodeType == 3 ? c.data : '<' + c.localName + '>' + html(c) + '</' + c.localName + '>';"
                                "  return out; }";

    // The helper points() prints a range as start node, start offset, end node, end offset, so
    // "P,1,P,2" spans the second child of p.
    TEST_F(RangeTest, BoundaryPointsAndComparisons)
    {
        Evaluate(Fixture);
        // Rows reuse r and s as the rows before left them. With r from a,1 to g,2 the text is "bc"
        // + "def" + "gh". The 65536 wraps to 0 as a 16-bit number and so means START_TO_START. A
        // point in another tree is simply not in the range for isPointInRange. StaticRange takes
        // offset 9 in a text of three characters, as it does not check offsets, and appending to p
        // does not move it.
        const Case cases[] = {
            {"var r = document.createRange(); points(r)", "#document,0,#document,0"},
            {"r.setStart(a, 1); r.setEnd(g, 2); [points(r), r.collapsed, r.commonAncestorContainer === p].join()",
             "#text,1,#text,2,false,true"},
            {"r.toString()", "bcdefgh"},
            // A boundary between the halves of a pair cuts it.
            {"var pair = document.createTextNode('x\\uD83D\\uDE00'), cut = new Range(); cut.setStart(pair, 0);"
             "cut.setEnd(pair, 2); [cut.toString().length, cut.toString().charCodeAt(1)].join()",
             "2,55357"},
            // A start after the end collapses the range at the new point.
            {"var s = r.cloneRange(); s.setStart(g, 3); points(s)", "#text,3,#text,3"},
            {"[r.compareBoundaryPoints(Range.START_TO_START, s), r.compareBoundaryPoints(65536, s),"
             " r.compareBoundaryPoints(Range.END_TO_END, s)].join()",
             "-1,-1,-1"},
            {"[r.comparePoint(a, 0), r.comparePoint(d, 1), r.comparePoint(g, 3), r.isPointInRange(em, 0),"
             " r.isPointInRange(document.createTextNode('x'), 0)].join()",
             "-1,0,1,true,false"},
            {"[r.intersectsNode(em), r.intersectsNode(p), r.intersectsNode(document.createElement('i'))].join()",
             "true,true,false"},
            {"r.selectNode(em); points(r)", "P,1,P,2"},
            {"r.selectNodeContents(a); points(r)", "#text,0,#text,3"},
            {"r.collapse(true); points(r)", "#text,0,#text,0"},
            {"r.detach(); r.setEnd(a, 2); points(r)", "#text,0,#text,2"},
            {"[Range.START_TO_END, Range.prototype.END_TO_START, new Range().startContainer === document].join()",
             "1,3,true"},
            {"class Sub extends Range { get name() { return 'sub'; } }; var sub = new Sub();"
             "[sub instanceof Sub, sub.name, sub.collapsed].join()",
             "true,sub,true"},
            {"var t = new StaticRange({startContainer: a, startOffset: 9, endContainer: p, endOffset: 0});"
             "p.append('x'); [t.startOffset, t.endOffset, t.collapsed].join()",
             "9,0,false"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;

        // The text has three characters, so 3 is the last offset allowed and 4 is the first one
        // refused.
        EXPECT_EQ(Thrown("r.setStart(a, 4)"), "IndexSizeError: The offset 4 is past the end of the node");
        // Setting a point before a node means naming its parent and its index there, which a
        // document cannot offer.
        EXPECT_EQ(Thrown("r.setStartBefore(document)"), "InvalidNodeTypeError: The node has no parent");
        EXPECT_EQ(Thrown("r.setStart({}, 0)"), "TypeError: Argument 1 is not a node");
        // Both arguments are bad here, and the type error wins: the second argument is converted
        // before the value 4 is judged. With a real range in its place, the next check gets the
        // complaint about the 4.
        EXPECT_EQ(Thrown("r.compareBoundaryPoints(4, {})"),
                  "TypeError: Failed to execute 'compareBoundaryPoints' on 'Range': parameter 2 is not of type 'Range'.");
        EXPECT_EQ(Thrown("r.compareBoundaryPoints(4, s)"), "NotSupportedError: The way to compare is not one there is");
        // The element b was never inserted, so its range has a different root. The comparison kind
        // 0 is valid, leaving the roots as the only reason to throw.
        EXPECT_EQ(Thrown("var o = new Range(); o.selectNodeContents(document.createElement('b'));"
                         "r.compareBoundaryPoints(0, o)"),
                  "WrongDocumentError: The ranges are in different trees");
        // Unlike isPointInRange, which answers false, comparePoint has no answer for a point in
        // another tree and throws.
        EXPECT_EQ(Thrown("r.comparePoint(document.createElement('b'), 0)"),
                  "WrongDocumentError: The point is in another tree");
        EXPECT_EQ(Thrown("Range()"), "TypeError: Failed to construct 'Range': Please use the 'new' operator.");
        EXPECT_EQ(Thrown("Range.prototype.setStart.call({}, a, 0)"), "TypeError: Illegal invocation");
        // A member left out and a member of the wrong type are told apart by their messages, as
        // the next check shows.
        EXPECT_EQ(Thrown("new StaticRange({startContainer: a, startOffset: 0, endOffset: 0})"),
                  "TypeError: Failed to construct 'StaticRange': required member endContainer is undefined.");
        EXPECT_EQ(Thrown("new StaticRange({startContainer: 1, startOffset: 0, endContainer: a, endOffset: 0})"),
                  "TypeError: Failed to construct 'StaticRange': member startContainer is not of type 'Node'.");
    }

    // Each kind of mutation has its own rule for moving boundary points, and the rows apply them
    // one after another to a single range.
    TEST_F(RangeTest, LiveRangesFollowEveryMutation)
    {
        Evaluate(Fixture);
        // Offsets move only when they lie past the place of change. Row one inserts at index 1:
        // the start at 1 stays, the end goes from 2 to 3. Appending at the end of "bc" leaves the
        // end at 2, while inserting at 0 shifts 1,2 to 2,3. Replacing from 1 pulls both 2 and 3
        // back to 1. Splitting at 2 turns offset 3 into 3 - 2 = 1 in the new text, and normalize
        // adds the 2 back.
        const Case cases[] = {
            // Insertion before the end's child index moves it; an append does not.
            {"var r = new Range(); r.setStart(p, 1); r.setEnd(p, 2); p.insertBefore(document.createElement('b'), em);"
             "points(r)",
             "P,1,P,3"},
            // Removal of a node holding the start moves it to the parent at the node's index.
            {"r.setStart(d, 1); em.remove(); points(r)", "P,2,P,2"},
            {"p.insertBefore(em, g); r.setStart(a, 2); r.setEnd(a, 3); a.deleteData(0, 1); points(r)",
             "#text,1,#text,2"},
            {"a.appendData('zz'); a.insertData(0, 'y'); points(r)", "#text,2,#text,3"},
            {"a.replaceData(1, 5, 'Q'); [a.data, points(r)].join()", "yQ,#text,1,#text,1"},
            // splitText moves points past the split into the new node.
            {"var t = document.createTextNode('0123'), box = document.createElement('span'); p.append(box); box.append(t); r.setStart(t, 1); r.setEnd(t, 3);"
             "var n = t.splitText(2); [r.startContainer === t, r.endContainer === n, r.endOffset].join()",
             "true,true,1"},
            // normalize moves points of merged texts into the text they joined.
            {"p.normalize(); [r.startContainer === t, r.startOffset, r.endContainer === t, r.endOffset].join()",
             "true,1,true,3"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }

    // One paragraph is cut up step by step, and html() prints its markup after the steps that
    // change it. A row's expected markup includes what the earlier rows did.
    TEST_F(RangeTest, ContentOperations)
    {
        Evaluate(Fixture);
        // Cloning leaves p whole; extracting takes "bc" and "de", splits em between the fragment
        // and p, and collapses r to P,1. A collapsed range grows to take in an inserted node, so
        // hr gives P,1 to P,2, and br, the fifth child, gives the end P,5 while the start stays in
        // the split text. In the last row the parser drops the td tags in the context of p,
        // leaving the text x and the i element: two nodes.
        const Case cases[] = {
            {"var r = new Range(); r.setStart(a, 1); r.setEnd(d, 2); var f = r.cloneContents();"
             "[f.childNodes.length, f.firstChild.data, f.lastChild.nodeName, f.lastChild.textContent, p.textContent].join()",
             "2,bc,EM,de,abcdefghi"},
            {"f = r.extractContents(); [f.textContent, html(p), points(r)].join('|')",
             "bcde|a<em>f</em>ghi|P,1,P,1"},
            {"r.insertNode(document.createElement('hr')); [html(p), points(r)].join('|')",
             "a<hr></hr><em>f</em>ghi|P,1,P,2"},
            // Inserting at a point inside a text splits it.
            {"r.setStart(g, 1); r.collapse(true); r.insertNode(document.createElement('br'));"
             "[html(p), points(r)].join('|')",
             "a<hr></hr><em>f</em>g<br></br>hi|#text,1,P,5"},
            {"r.setStart(p.lastChild, 0); r.setEnd(p.lastChild, 1); r.deleteContents(); [html(p), points(r)].join('|')",
             "a<hr></hr><em>f</em>g<br></br>i|#text,0,#text,0"},
            {"r.setStart(p, 0); r.setEnd(p, 2); r.surroundContents(document.createElement('b'));"
             "[html(p), points(r)].join('|')",
             "<b>a<hr></hr></b><em>f</em>g<br></br>i|P,0,P,1"},
            {"r.selectNodeContents(p); r.createContextualFragment('<td>x</td><i>y</i>').childNodes.length", "2"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;

        // The first child of p is the b element made by surroundContents. Starting inside its text
        // and ending in p cuts through b, and an element that is only partly inside cannot be
        // wrapped.
        EXPECT_EQ(Thrown("r.setStart(p.firstChild.firstChild, 0); r.setEnd(p, 3); r.surroundContents(document.createElement('s'))"),
                  "InvalidStateError: The range is only partly round a node");
        // The range starts in p itself, so inserting p there would make it its own child.
        EXPECT_EQ(Thrown("r.setStart(p, 0); r.insertNode(p)"), "HierarchyRequestError: The node cannot go in there");
        EXPECT_EQ(Thrown("r.createContextualFragment()"),
                  "TypeError: Failed to execute 'createContextualFragment' on 'Range': 1 argument required, but only 0 "
                  "present.");
    }

    TEST_F(RangeTest, DeletedSiblingsLeaveInTurnAndManyLeaveInLinearTime)
    {
        // p holds <div>"hello"</div> <a> <b> <div>"world"</div>; the range from "hello" 2 to
        // "world" 3 contains <a> and <b>, which leave in turn: each after the first <div>.
        Evaluate("var p = document.createElement('p'); var n = [];"
                 "var d1 = document.createElement('div'), d2 = document.createElement('div');"
                 "var t1 = document.createTextNode('hello'), t2 = document.createTextNode('world');"
                 "d1.append(t1); d2.append(t2);"
                 "[d1, document.createElement('a'), document.createElement('b'), d2].forEach(function (c) {"
                 "  n.push(c); p.appendChild(c); });"
                 "function at(node) { return node === null ? '-' : node === t1 ? 't1' : node === t2 ? 't2' :"
                 "  String(n.indexOf(node)); }"
                 "var log = []; var observer = new MutationObserver(function (records) { log = log.concat(records); });"
                 "observer.observe(p, {childList: true, characterData: true, subtree: true});"
                 "var other = new Range(); other.setStart(p, 2); other.setEnd(p, 4);"
                 "var r = new Range(); r.setStart(t1, 2); r.setEnd(t2, 3); r.deleteContents();");
        // Observer records arrive later in a batch, so takeRecords() fetches those still waiting
        // and log holds any already delivered. In "r1:0:2" child 1 leaves between 0 and 2. In
        // "r2:0:3" the previous sibling of child 2 is already 0, because child 1 has gone. The cut
        // of the first text comes before the removals and the cut of the last one after them.
        EXPECT_EQ(Run("log.concat(observer.takeRecords()).map(function (m) { return m.type === 'characterData' ?"
                           "  'c' + at(m.target) : 'r' + at(m.removedNodes[0]) + ':' + at(m.previousSibling) + ':' +"
                           "  at(m.nextSibling); }).join()"),
                  "ct1,r1:0:2,r2:0:3,ct2");
        // The second range began at P,2 to P,4. Removing index 1 makes it 1 to 3; removing the
        // next child, now also at index 1, leaves the start and makes the end 2. The deleting
        // range itself collapses in p just after the first div.
        EXPECT_EQ(Run("[t1.data, t2.data, p.childNodes.length, r.startContainer === p, r.startOffset, r.collapsed,"
                           " p === other.startContainer, other.startOffset, other.endOffset].join()"),
                  "he,ld,2,true,1,true,true,1,2");
        // 40,000 children between the two points: removing them one at a time from the middle of
        // the children would be quadratic.
        EXPECT_EQ(Run("var q = document.createElement('p');"
                           "for (var i = 0; i < 40002; ++i) q.appendChild(document.createElement(i % 2 ? 'i' : 'b'));"
                           "var wide = new Range(); wide.setStart(q, 1); wide.setEnd(q, 40001); wide.deleteContents();"
                           "[q.childNodes.length, q.firstChild.nodeName, q.lastChild.nodeName, wide.startOffset].join()"),
                  "2,B,I,1");
        // Extraction takes its contained children out the same way: each leaves after the ones
        // before it, and many leave as one run.
        EXPECT_EQ(Run("log = []; observer.disconnect(); p = document.createElement('p'); n = [];"
                      "d1 = document.createElement('div'); d2 = document.createElement('div');"
                      "t1 = document.createTextNode('hello'); t2 = document.createTextNode('world');"
                      "d1.append(t1); d2.append(t2);"
                      "[d1, document.createElement('a'), document.createElement('b'), d2].forEach(function (c) {"
                      "  n.push(c); p.appendChild(c); });"
                      "observer.observe(p, {childList: true, characterData: true, subtree: true});"
                      "var x = new Range(); x.setStart(t1, 2); x.setEnd(t2, 3); var f = x.extractContents();"
                      "[log.concat(observer.takeRecords()).map(function (m) { return m.type === 'characterData' ?"
                      "  'c' + at(m.target) : 'r' + at(m.removedNodes[0]) + ':' + at(m.previousSibling) + ':' +"
                      "  at(m.nextSibling); }).join(' '), f.childNodes.length, f.firstChild.textContent,"
                      " f.childNodes[1] === n[1], f.lastChild.textContent, p.childNodes.length].join()"),
                  "ct1 r1:0:2 r2:0:3 ct2,4,llo,true,wor,2");
        EXPECT_EQ(Run("var e = document.createElement('p');"
                      "for (var i = 0; i < 40002; ++i) e.appendChild(document.createElement(i % 2 ? 'i' : 'b'));"
                      "var out = new Range(); out.setStart(e, 1); out.setEnd(e, 40001); var g = out.extractContents();"
                      "[e.childNodes.length, g.childNodes.length, g.firstChild.nodeName, g.lastChild.nodeName].join()"),
                  "2,40000,I,B");
    }

    // Extraction and deletion walk chains of any depth without recursion.
    TEST_F(RangeTest, DeepTreesExtractWithoutOverflow)
    {
        // Built from the leaf up, so that each insertion meets a parent without ancestors.
        EXPECT_EQ(Run("var leaf = document.createTextNode('deep'), chain = document.createElement('i');"
                      "chain.append(leaf);"
                      "for (var i = 0; i < 100000; ++i) { var c = document.createElement('i'); c.appendChild(chain); chain = c; }"
                      "var holder = document.createElement('div'); holder.append(chain, 'tail');"
                      "var r = new Range(); r.setStart(leaf, 2); r.setEnd(holder.lastChild, 2);"
                      "var common = r.commonAncestorContainer === holder, refused = '';"
                      "try { r.surroundContents(document.createElement('b')) } catch (e) { refused = e.name }"
                      "var f = r.extractContents(); [f.textContent, holder.textContent, r.toString(), common, refused].join()"),
                  "epta,deil,,true,InvalidStateError");
    }

    // A range freed while the list is walked (a collection that an allocation inside a hook ran)
    // leaves a null entry that walks skip; the outermost walk's end sweeps it.
    TEST_F(RangeTest, WalksSurviveRangesFreedMeanwhile)
    {
        // A self reference puts each of the hundred ranges in a cycle, so dropping the last
        // variable does not free them and they stay listed until a cycle collection. Setting the
        // start of kept past its old end, the document's offset 0, moves the end along too, so
        // both points are at offset 0 of the body.
        Evaluate("var kept = new Range(); kept.setStart(document.body, 0);"
                 "for (var i = 0; i < 100; ++i) { var r = new Range(); r.self = r; } r = null;");
        const uint64_t listed = engine.liveRanges.Count();
        // The hundred cyclic ranges and kept must all be listed at this point, otherwise the
        // counts below would prove nothing. More are allowed.
        ASSERT_GE(listed, 101u);
        // Raising the counter by hand imitates a walk in progress. While it is above zero, freed
        // ranges must not shorten the list, since a walker's position in it would no longer be
        // right.
        ++engine.liveRangeWalks;
        // Frees the cyclic ranges now, at a known point, instead of waiting for an allocation to
        // set off a collection.
        Runtime()->GetHeap().CollectCycles();
        uint64_t gone = 0;
        // A freed range shows as a null entry, so the entries are compared with null and not
        // dereferenced.
        for (browser::scripting::Range* range : engine.liveRanges)
            gone += range == nullptr ? 1 : 0;
        // The length is unchanged: entries were blanked in place, not taken out.
        EXPECT_EQ(engine.liveRanges.Count(), listed);
        EXPECT_GE(gone, 100u);
        // A mutation meanwhile visits the live ranges only.
        EXPECT_EQ(Run("document.body.insertBefore(document.createElement('i'), document.body.firstChild);"
                      "[kept.startOffset, kept.endOffset].join()"),
                  "0,0");
        // Undoes the increment above, without which the next mutation's walk would still count as
        // nested and would not sweep.
        --engine.liveRangeWalks;
        // This insertion starts a walk of its own, now the outermost, and the sweep comes at its
        // end.
        Evaluate("document.body.insertBefore(document.createElement('i'), document.body.firstChild);");
        // Exactly the null entries have gone, and kept along with any other living range is still
        // listed.
        EXPECT_EQ(engine.liveRanges.Count(), listed - gone);
    }

    // Offsets and lengths count UTF-16 units. An offset past the end throws, while a count that
    // reaches too far is cut to what is there.
    TEST_F(RangeTest, CharacterDataMembers)
    {
        // The text has no parent, so these members have to work outside any tree.
        Evaluate("var t = document.createTextNode('hello');");
        // Offset 5 in "hello" is the end and still valid, giving an empty string, and a count of
        // 99 from 2 gives "llo". The emoji is two units, so the length is 3 and unit 1 is its
        // first half, 55357. The log "so,sc,IndexSizeError" shows that both arguments are
        // converted before the offset is checked. For wholeText the neighbouring texts are joined
        // even when asked of the empty one, and normalize then leaves a single "ab".
        const Case cases[] = {
            {"[t.substringData(1, 3), t.substringData(5, 1), t.substringData(2, 99)].join()", "ell,,llo"},
            {"t.appendData('!'); t.insertData(0, '>'); t.data", ">hello!"},
            {"t.deleteData(1, 1e9); t.data", ">"},
            {"t.replaceData(0, 1, 'abc'); t.data", "abc"},
            // A cut through a surrogate pair keeps the half.
            {"var u = document.createTextNode('a\\uD83D\\uDE00'); [u.length, u.substringData(1, 1).charCodeAt(0)].join()",
             "3,55357"},
            // Arguments convert left to right.
            {"var order = []; t.deleteData({valueOf() { order.push('o'); return 0; }},"
             "{valueOf() { order.push('c'); return 0; }});"
             "try { t.substringData({valueOf() { order.push('so'); return 99; }}, {valueOf() { order.push('sc'); return 0; }}) }"
             "catch (e) { order.push(e.name) } order.join()",
             "o,c,so,sc,IndexSizeError"},
            {"var n = t.splitText(); [t.data, n.data, n.parentNode].join()", ",abc,"},
            {"var e = document.createElement('p'); e.append('a', '', 'b');"
             "var w = e.childNodes[1].wholeText; e.normalize(); [w, e.childNodes.length, e.firstChild.data].join()",
             "ab,1,ab"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;

        // The offset is converted to an unsigned 32-bit number, so -1 wraps to 4294967295 and
        // fails the range check under that value.
        EXPECT_EQ(Thrown("t.substringData(-1, 1)"), "IndexSizeError: The offset 4294967295 is past the end of the data");
        EXPECT_EQ(Thrown("t.insertData(9, 'x')"), "IndexSizeError: The offset 9 is past the end of the data");
        // Splitting has its own wording, "end of the text", where the data members say "end of the
        // data".
        EXPECT_EQ(Thrown("t.splitText(9)"), "IndexSizeError: The offset 9 is past the end of the text");
        EXPECT_EQ(Thrown("t.appendData()"),
                  "TypeError: Failed to execute 'appendData' on 'CharacterData': 1 argument required, but only 0 "
                  "present.");
        // The body is a node without character data, so the receiver check refuses it before the
        // argument matters.
        EXPECT_EQ(Thrown("CharacterData.prototype.appendData.call(document.body, 'x')"), "TypeError: Illegal invocation");
    }
}
}
