// The table members seen from page script: rows in head, body, foot order, the insert and delete
// operations with their index rules, the caption, head and foot setters and their refusals, and
// the row and cell indexes.

#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace table_binding_tests
{
using scripting_tests::BindingFixture;

namespace
{
    // Drives the table interfaces from page script and checks rows, sections, indexes and error
    // texts as strings. The fixture class adds two loops, one comparing results and one comparing
    // thrown errors, and the tests feed them arrays of script and expected text. Rows of an array
    // run in order in one page, and the error arrays run after the result arrays, so the counts
    // quoted in the error messages come from the tables the earlier rows built.
    struct TableCase
    {
        // Variables declared here are globals that later rows, including those in the thrown
        // arrays, go on using.
        const char* script;
        const char* expected;
    };

    class TableBindings : public BindingFixture
    {
    protected:
        // Takes a pointer and a count, as an array passed this way loses its length; callers work
        // it out with sizeof. A failing row does not stop the loop, so rows depending on it may
        // fail as well.
        void Check(const TableCase* cases, size_t count)
        {
            for (size_t i = 0; i < count; ++i)
                EXPECT_EQ(Run(cases[i].script), cases[i].expected) << cases[i].script;
        }
        // The expected text is the error's name, a colon and its message, so both the kind of
        // error and its wording are pinned.
        void CheckThrown(const TableCase* cases, size_t count)
        {
            for (size_t i = 0; i < count; ++i)
                EXPECT_EQ(Thrown(cases[i].script), cases[i].expected) << cases[i].script;
        }
    };

    // The sections stand in the markup as foot, body, head, the reverse of row order, so a plain
    // walk through the tree would give f,b,h and fail.
    TEST_F(TableBindings, RowsAndIndexes)
    {
        // Elements with an id can be reached as globals of that name, which is why the rows use t,
        // h, b, f and c without looking them up.
        Load("<table id=t><tfoot><tr id=f></tr></tfoot><tbody><tr id=b><th>x</th><td id=c>y</td></tr></tbody>"
             "<thead><tr id=h></tr></thead></table>");
        // Two decoys: a tr in the SVG namespace is not a table row, and a tbody nested in a tbody
        // is not a child of the table. Neither it nor its row may be counted, so the expected
        // values stay at three rows and one body.
        Evaluate("var svgRow = document.createElementNS('http://www.w3.org/2000/svg', 'tr'); t.tBodies[0].appendChild(svgRow);"
                 " var nested = document.createElement('tbody'); nested.innerHTML = '<tr></tr>';"
                 " t.tBodies[0].appendChild(nested);");
        // A cell or row with no parent to count in answers -1, and so does the rowIndex of a row
        // whose section is in no table. The collections are the same object on each read and are
        // live: the body count goes from 1 to 2 after createTBody().
        const TableCase cases[] = {
            {"Array.from(t.rows, r => r.id).join()", "h,b,f"},
            {"[h.rowIndex, b.rowIndex, f.rowIndex, b.sectionRowIndex].join()", "0,1,2,0"},
            {"c.cellIndex + ',' + b.cells.length", "1,2"},
            {"document.createElement('td').cellIndex + ',' + document.createElement('tr').rowIndex", "-1,-1"},
            {"var lone = document.createElement('tbody'); lone.insertRow().rowIndex", "-1"},
            {"t.tBodies === t.tBodies && t.rows === t.rows", "true"},
            {"var n = t.tBodies.length; t.createTBody(); n + ',' + t.tBodies.length", "1,2"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // Covers both how an index converts and where the row lands; each variable (t, r, empty, g, s)
    // carries its state on to the error checks at the end.
    TEST_F(TableBindings, InsertAndDeleteFollowTheIndexRules)
    {
        Evaluate("var t = document.createElement('table');");
        // Indexes convert to 32-bit integers: 4294967295 becomes -1 and appends, and 2.9 becomes
        // 2. So t goes from 2 rows to 3, to 4, and back to 3 after deleteRow(-1). Deleting at -1
        // from an empty table does nothing. In the valueOf row the conversion itself inserts a
        // row, so index 1 equals the count of 1 and appends; counting first would find 0 rows and
        // refuse it.
        const TableCase cases[] = {
            {"t.insertRow(); t.insertRow(); t.tBodies.length + ',' + t.tBodies[0].rows.length", "1,2"},
            {"t.insertRow(4294967295) === t.rows[2]", "true"},
            {"t.insertRow(2.9) === t.rows[2] && t.rows.length", "4"},
            {"t.deleteRow(-1); t.rows.length", "3"},
            {"var r = t.rows[0]; r.insertCell(); r.insertCell(0).textContent = 'first';"
             " r.cells[0].textContent + r.cells.length",
             "first2"},
            {"r.deleteCell(-1); r.cells.length", "1"},
            {"var empty = document.createElement('table'); empty.deleteRow(-1); empty.childNodes.length", "0"},
            // Appending goes after the last row in row order: the foot's rows come last, then the
            // bodies', then the head's.
            {"var g = document.createElement('table'); g.innerHTML = '<thead><tr></tr></thead><tfoot></tfoot>';"
             " g.insertRow().parentNode.localName + g.rows.length",
             "thead2"},
            {"g.innerHTML = '<tfoot><tr></tr></tfoot><tbody><tr></tr></tbody>';"
             " var added = g.insertRow(-1); added.parentNode.localName + (g.rows[g.rows.length - 1] === added)",
             "tfoottrue"},
            {"g.innerHTML = '<tbody><tr></tr></tbody><tbody><p></p></tbody>'; g.insertRow() === g.tBodies[0].rows[1]",
             "true"},
            // An index counts rows in row order, whatever order the sections stand in.
            {"g.innerHTML = '<tfoot><tr class=f></tr></tfoot><tbody><tr class=b></tr></tbody><thead><tr class=h></tr></thead>';"
             " [g.insertRow(0), g.insertRow(2), g.insertRow(4), g.insertRow(6)].map(function (row) {"
             "   return row.parentNode.localName + ':' + (row.nextElementSibling ? row.nextElementSibling.className : '');"
             " }).join()",
             "thead:h,tbody:b,tfoot:f,tfoot:"},
            {"var s = g.tBodies[0]; s.insertRow(0).className = 's0'; s.insertRow(2).className = 's2';"
             " Array.from(s.rows, function (row) { return row.className || '-'; }).join()",
             "s0,-,s2,b"},
            {"var c = s.rows[0]; c.insertCell(); c.insertCell(); c.insertCell(1).className = 'mid';"
             " Array.from(c.cells, function (cell) { return cell.className || '-'; }).join()",
             "-,mid,-"},
            // A delete's index is required: undefined converts to 0 (the first row or cell), not -1 (the
            // last), which an insert's missing index gives.
            {"var d = document.createElement('table'); d.innerHTML = '<tr id=one><td id=x></td><td id=y></td></tr>"
             "<tr id=two></tr>'; d.deleteRow(undefined); Array.from(d.rows, function (row) { return row.id; }).join()",
             "two"},
            {"d.innerHTML = '<tr><td id=x></td><td id=y></td></tr>'; d.rows[0].deleteCell(undefined);"
             " d.rows[0].cells[0].id",
             "y"},
            {"d.innerHTML = '<tbody><tr id=one></tr><tr id=two></tr></tbody>'; d.tBodies[0].deleteRow(NaN); d.rows[0].id",
             "two"},
            // The index converts before the rows are counted.
            {"var v = document.createElement('table');"
             " v.insertRow({valueOf: function () { v.insertRow(); return 1; }}); v.rows.length",
             "2"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
        // The counts follow from the rows above: t has 3 rows, and r has 1 cell. g had 3 rows,
        // gained 4 and then 2 through its body s, which makes 9, of which s holds 4. An insert may
        // use the count itself as index, a delete may not, so deleteCell(1) on one cell is
        // refused. Leaving the argument out is a TypeError, unlike passing undefined.
        const TableCase thrown[] = {
            {"t.insertRow(4)", "IndexSizeError: The index 4.000000 is outside the 3 there are"},
            {"g.insertRow(10)", "IndexSizeError: The index 10.000000 is outside the 9 there are"},
            {"s.insertRow(5)", "IndexSizeError: The index 5.000000 is outside the 4 there are"},
            {"empty.deleteRow(0)", "IndexSizeError: The index 0.000000 is outside the 0 there are"},
            {"r.deleteCell(1)", "IndexSizeError: The index 1.000000 is outside the 1 there are"},
            {"HTMLTableElement.prototype.insertRow.call(r)", "TypeError: Illegal invocation"},
            {"t.deleteRow()",
             "TypeError: Failed to execute 'deleteRow' on 'HTMLTableElement': 1 argument required, but only 0 present."},
            {"t.tBodies[0].deleteRow()",
             "TypeError: Failed to execute 'deleteRow' on 'HTMLTableSectionElement': 1 argument required, but only 0 "
             "present."},
            {"r.deleteCell()",
             "TypeError: Failed to execute 'deleteCell' on 'HTMLTableRowElement': 1 argument required, but only 0 present."},
        };
        CheckThrown(thrown, sizeof(thrown) / sizeof(thrown[0]));
    }

    // Each setter replaces the part the table has, and puts the new one where that kind of part
    // belongs rather than where it stood before.
    TEST_F(TableBindings, CaptionHeadAndFootSetters)
    {
        // The second table holds another one in a cell; the last refusal needs this nesting to
        // build an ancestor of inner.
        Load("<table id=t><caption id=c1></caption><colgroup></colgroup><tbody></tbody></table>"
             "<table id=outer><tr><td><table id=inner></table></td></tr></table>");
        // c2 starts as the last child and is moved to the front while c1 is removed. A new head
        // goes after the caption and colgroup, and a new foot goes last. Assigning h leaves one
        // thead, so the old one was dropped. The create methods return the part that exists
        // instead of adding a second.
        const TableCase cases[] = {
            {"var c1 = t.caption; var c2 = document.createElement('caption'); t.appendChild(c2); t.caption = c2;"
             " t.firstChild === c2 && !c1.parentNode",
             "true"},
            {"t.createTHead(); t.tHead.previousSibling.localName", "colgroup"},
            {"var h = document.createElement('thead'); t.tHead = h; t.tHead === h && t.querySelectorAll('thead').length",
             "1"},
            {"t.tHead = null; String(t.tHead)", "null"},
            // Nullable: undefined removes the part as null does.
            {"t.createTHead(); t.tHead = undefined; String(t.tHead)", "null"},
            {"t.tFoot = document.createElement('tfoot'); t.lastChild.localName", "tfoot"},
            {"t.createCaption() === t.caption && t.createTFoot() === t.tFoot", "true"},
            {"t.deleteCaption(); t.deleteTFoot(); String(t.caption) + String(t.tFoot)", "nullnull"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
        // Two checks apply in turn. A text node or a number is not of the setter's interface and
        // gives a TypeError. A tbody is of the right interface, HTMLTableSectionElement, but has
        // the wrong tag, so it gives a HierarchyRequestError.
        const TableCase thrown[] = {
            {"t.tHead = document.createElement('tbody')", "HierarchyRequestError: The value is not a thead element"},
            {"t.tHead = document.createTextNode('x')",
             "TypeError: The value is not of type 'HTMLTableSectionElement'."},
            {"t.caption = 5", "TypeError: The value is not of type 'HTMLTableCaptionElement'."},
            // A part holding the table, however deep, is refused before anything moves.
            {"var cap = document.createElement('caption'); document.body.appendChild(cap); cap.appendChild(outer);"
             " inner.caption = cap",
             "HierarchyRequestError: The new child element contains the parent."},
        };
        CheckThrown(thrown, sizeof(thrown) / sizeof(thrown[0]));
        // The && chain yields "null" only if both parent checks hold; otherwise it yields "false".
        // It shows that the refused assignment left cap, outer and inner where they were.
        EXPECT_EQ(Run("outer.parentNode === cap && cap.parentNode === document.body && String(inner.caption)"), "null");
    }
}
}
