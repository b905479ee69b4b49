#pragma once

// The members of HTMLTableElement, HTMLTableSectionElement, HTMLTableRowElement and
// HTMLTableCellElement: caption, tHead, tFoot, tBodies, rows and cells (live collections kept in
// the wrapper), the create, delete and insert operations and the row and cell indexes.
//
// Receivers are checked first (TypeError "Illegal invocation"), then values and indexes: an index
// outside its list throws DOMException "IndexSizeError", a part of the wrong kind
// "HierarchyRequestError" (also one that holds the table, which would make a cycle), a value that
// is no element TypeError. Nothing changes before a check throws. Main thread only.

namespace javascript
{
    class Runtime;
}

namespace browser::scripting
{
    struct ScriptWindow;

    void DefineTableBindings(javascript::Runtime* runtime, ScriptWindow& window);
}
