#pragma once

// The shadow-tree side of the DOM for scripts: Element's attachShadow, shadowRoot, slot,
// assignedSlot, getHTML and setHTMLUnsafe; the ShadowRoot accessors with its innerHTML, getHTML and
// setHTMLUnsafe; HTMLSlotElement's assignedNodes, assignedElements and assign; Node's getRootNode;
// then HTMLElement's attachInternals and the ElementInternals members, and (DefineFullscreenMembers)
// the fullscreen members, which always refuse.
//
// The shadow roots, slot assignment, the parser and the serialiser are the document tree's; the
// script engine does every insertion and removal, and signals the slots whose assigned nodes
// changed to the mutation-observer registry, which fires "slotchange".
//
// Failures are script exceptions (javascript::ThrownValue), thrown before anything changes:
// TypeError "Illegal invocation" for a wrong receiver, the dictionary and enumeration TypeErrors of
// attachShadow and getHTML, DOMException "NotSupportedError" for a host that may not (or may no
// longer) get a shadow root and for attachInternals on an element that is not custom, and the
// parsers' errors for markup. requestFullscreen and exitFullscreen never throw: they return
// rejected promises. Allocation raises core::OutOfMemory. Runtime thread only.

#include "javascript/runtime/Value.h"

namespace javascript
{
    struct CallContext;
    class Runtime;
}

namespace browser::dom
{
    class Element;
    class Node;
    class ShadowRoot;
}

namespace browser::scripting
{
    struct ScriptWindow;

    // The receiver as a shadow root (a fragment with a host); TypeError "Illegal invocation"
    // otherwise.
    dom::ShadowRoot* UnwrapShadowRoot(const javascript::CallContext& context);

    // Replaces the target's children with the markup of the call's first argument (null: empty,
    // anything else ToString) parsed in the context element. With unsafe the HTML parser runs
    // whatever the document's kind and makes declarative shadow roots; without it the markup is
    // parsed as innerHTML is.
    void ReplaceChildrenWithMarkup(const javascript::CallContext& context, dom::Node* target,
                                   dom::Element* contextElement, bool unsafe);

    // The members above, once per window, on its prototypes.
    void DefineShadowInterfaces(javascript::Runtime* runtime, ScriptWindow& window);
    // Document's fullscreenEnabled, fullscreen, fullscreenElement and exitFullscreen, ShadowRoot's
    // fullscreenElement and Element's requestFullscreen.
    void DefineFullscreenMembers(javascript::Runtime* runtime, ScriptWindow& window);
}
