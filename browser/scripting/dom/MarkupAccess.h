#pragma once

// Markup access for scripts: Element's innerHTML, outerHTML and insertAdjacentHTML, and the two
// operations they share with the other markup-taking members (a shadow root's innerHTML, a range's
// contextual fragment). The kind of the deciding node's document picks the serialiser and the
// parser: an XML document (isXMLDocument, or a content type other than "text/html") gets the XML
// ones with their well-formedness checks, anything else (a node without a document included) the
// HTML ones.
//
// Failures are script exceptions (javascript::ThrownValue), thrown before the tree changes:
// DOMException "InvalidStateError" when the XML serialiser finds the subtree not well-formed,
// "SyntaxError" when markup for an XML document does not parse, "NoModificationAllowedError" for
// outerHTML and the parent positions of insertAdjacentHTML without an element parent; TypeError
// "Illegal invocation" for receivers that are no elements. Allocation raises core::OutOfMemory.
// Main thread only.

#include "core/Pointer.h"
#include "core/String.h"

namespace javascript
{
    struct CallContext;
    class Runtime;
}

namespace browser::dom
{
    class Document;
    class DocumentFragment;
    class Element;
    class Node;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;

    // Whether the node's document is the document one of the engine's windows shows (the scripting
    // flag of the parser and the serialiser).
    bool InWindowDocument(const javascript::CallContext& context, dom::Node* node);
    // Whether the document is an HTML one for markup purposes; null counts as HTML.
    bool IsHTMLDocumentForMarkup(const dom::Document* document) noexcept;

    // The markup of the node to serialise (its children only, or itself), by the kind of the
    // deciding node's document; the property name goes into the message of an XML failure.
    core::String SerializeForScript(const javascript::CallContext& context, dom::Node* deciding, dom::Node* node,
                                    bool childrenOnly, core::StringView property);
    // A new fragment holding the markup parsed in the context element, owned by the caller. With
    // markScripts the script elements it makes never run.
    core::Ptr<dom::DocumentFragment> ParseFragmentForScript(const javascript::CallContext& context,
                                                            dom::Node* deciding, core::StringView markup,
                                                            dom::Element* contextElement, bool markScripts);

    // Moves the fragment's children, in order, to the target before the reference child (null: at
    // the end), through the engine's insertion steps.
    void MoveFragmentChildrenForScript(ScriptEngine& engine, dom::DocumentFragment* fragment, dom::Node* target,
                                       dom::Node* reference);

    // innerHTML, outerHTML and insertAdjacentHTML on the window's Element prototype.
    void InstallMarkupAccess(javascript::Runtime* runtime, ScriptWindow& window);
}
