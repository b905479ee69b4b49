#pragma once

// document.getElementById through an index of the document's ids: the first element in tree order
// for each id, built from a walk of the tree once a second lookup comes while the document is
// unchanged (its mutation count has not moved) and kept on the document's wrapper until it changes.
// A single lookup after each change walks the tree as before, so alternating changes and lookups
// cost no more than the walk. Answers equal the walk's. Main thread only; core::OutOfMemory only.

#include "core/String.h"

namespace browser::dom
{
    class Document;
    class Element;
}

namespace browser::scripting
{
    class NodeWrapper;

    // The first element of the document's tree whose id is id; null for none or an empty id.
    dom::Element* IndexedElementById(NodeWrapper& documentWrapper, dom::Document* document, core::StringView id);
    // For selector queries: true when the index answers for the id, found then being the one
    // element of the tree with that id or null for none; false when the index is not built yet
    // (it counts as a lookup) or several elements share the id, and the caller walks the tree.
    // Without mayBuild an index not built yet is neither built nor counted: a query over a part
    // of the tree must not pay for a walk of the whole document.
    bool IndexedUniqueElementById(NodeWrapper& documentWrapper, dom::Document* document, core::StringView id,
                                  dom::Element*& found, bool mayBuild = true);
}
