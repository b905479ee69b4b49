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
}
