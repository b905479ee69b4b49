#pragma once

// Selector queries for scripts (Element's matches, webkitMatchesSelector and closest; querySelector
// and querySelectorAll of documents, fragments and elements) and Element's adjacent insertion of a
// node or a text (insertAdjacentElement, insertAdjacentText). Parsing and matching are the CSS
// selector code's; every query sets the thread's scoping element (what :scope matches) for its
// duration and puts the previous one back, also when it ends by an exception.
//
// Failures are script exceptions (javascript::ThrownValue), thrown before anything is matched or
// inserted: DOMException "SyntaxError" for a selector that does not parse or an unknown position;
// the validity errors of tree mutation for an insertion that is not allowed; TypeErrors for wrong
// receivers and arguments. Allocation raises core::OutOfMemory. Main thread only.

#include "browser/css/Selector.h"
#include "core/String.h"

namespace javascript
{
    struct CallContext;
    class Runtime;
}

namespace browser::dom
{
    class Element;
    class Node;
}

namespace browser::scripting
{
    struct ScriptWindow;

    // Argument 1 as a selector list (a missing argument reads "undefined"); DOMException
    // "SyntaxError" "'{0}' is not a valid selector" when it does not parse or holds no selector.
    void ParseSelectorsOrThrow(const javascript::CallContext& context, css::SelectorList& list);
    // Whether a selector of the list that can match elements (one ending without a
    // pseudo-element) matches the element, with the scoping element set for the test.
    bool MatchesSelectorList(const css::SelectorList& list, dom::Element* element, dom::Element* scope);

    // Where an adjacent insertion at the position (ASCII case ignored) goes: the parent (null for
    // an element without one at "beforebegin" or "afterend") and the child it goes before (null:
    // at the end). DOMException "SyntaxError" for any other position, quoted as given.
    struct AdjacentPoint
    {
        dom::Node* parent = nullptr;
        dom::Node* reference = nullptr;
    };
    AdjacentPoint AdjacentInsertionPoint(const javascript::CallContext& context, dom::Element* element,
                                         core::StringView position);

    // The members on the window's Element, Document and DocumentFragment prototypes.
    void InstallSelectorQueries(javascript::Runtime* runtime, ScriptWindow& window);
}
