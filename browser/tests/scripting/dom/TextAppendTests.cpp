// Appending to character data grows the data in place: the records, ranges and text it leaves must
// be those of replacing data at the end, for ASCII, longer code points and halves of pairs; and the
// length of a live child list follows its parent without collecting the children.

#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

namespace text_append_tests
{
using scripting_tests::BindingFixture;

namespace
{
    class TextAppendTest : public BindingFixture
    {
    };

    struct Case
    {
        const char* source;
        const char* result;
    };

    TEST_F(TextAppendTest, AppendDataActsAsReplacingAtTheEnd)
    {
        Load("<p id=p>ab</p>");
        Evaluate("var t = document.getElementById('p').firstChild; var seen = [];"
                 "var observer = new MutationObserver(function (records) {"
                 "  records.forEach(function (r) { seen.push(r.type + ':' + r.oldValue); }); });"
                 "observer.observe(t, {characterData: true, characterDataOldValue: true});");
        const Case cases[] = {
            // Every call queues its record with the data before it, an empty text too.
            {"t.appendData('c'); t.appendData(''); t.appendData('d'); observer.takeRecords().map(function (r) {"
             " return r.oldValue; }).join()",
             "ab,abc,abc"},
            // A boundary at the end stays where it was; one before it does not move.
            {"var r = document.createRange(); r.setStart(t, 1); r.setEnd(t, t.length); t.appendData('ef');"
             "[r.startOffset, r.endOffset, t.data].join()",
             "1,4,abcdef"},
            // Code points of two, three and four bytes, and many small appends.
            {"t.data = ''; t.appendData('\\u00e9'); t.appendData('\\u4e2d'); t.appendData('\\ud83d\\ude00');"
             "[t.length, t.data === '\\u00e9\\u4e2d\\ud83d\\ude00'].join()",
             "4,true"},
            {"observer.disconnect(); t.data = ''; for (var i = 0; i < 3000; ++i) t.appendData(i % 2 ? 'b' : 'a');"
             "[t.length, t.data.slice(0, 4), t.data.slice(-2), t.data.indexOf('aa')].join()",
             "3000,abab,ab,-1"},
            // A high half at the end and a low one appended become one pair, also after other appends.
            {"t.data = 'x'; t.appendData('\\ud83d'); t.appendData('\\ude00'); t.appendData('\\ud83d');"
             "[t.length, t.data === 'x\\ud83d\\ude00\\ud83d', t.data.codePointAt(1)].join()",
             "4,true,128512"},
            {"var c = document.createComment('a'); c.appendData('b'); c.appendData('c'); c.data", "abc"},
            {"var q = document.getElementById('p'); q.textContent = ''; for (var i = 0; i < 500; ++i) q.textContent += 'x\\u00e9';"
             "[q.textContent.length, q.childNodes.length, q.textContent.slice(-2) === 'x\\u00e9'].join()",
             "1000,1,true"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }

    TEST_F(TextAppendTest, ChildListLengthsFollowTheirParent)
    {
        Load("<ul id=list><li>1</li></ul>");
        Evaluate("var list = document.getElementById('list'); var nodes = list.childNodes; var kids = list.children;");
        const Case cases[] = {
            {"var lengths = []; for (var i = 0; i < 5; ++i) { list.appendChild(document.createElement('li'));"
             " lengths.push(nodes.length + '/' + kids.length); } lengths.join()",
             "2/2,3/3,4/4,5/5,6/6"},
            {"list.prepend('text'); list.firstElementChild.remove(); [nodes.length, kids.length, nodes[nodes.length - 1] === list.lastChild].join()",
             "6,5,true"},
            {"list.textContent = ''; [nodes.length, kids.length, nodes[0]].join()", "0,0,"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }
}
}
