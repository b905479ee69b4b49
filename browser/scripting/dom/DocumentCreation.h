#pragma once

// Documents and nodes that script makes outside the Document factories: the DOMImplementation
// object (document.implementation) with createDocumentType, createDocument, createHTMLDocument and
// hasFeature; DOMParser and XMLSerializer; Document.parseHTMLUnsafe; and the constructors of Text,
// Comment, Document and DocumentFragment.
//
// Every document and node made here starts detached, in the engine's held-node list. Failures are
// script exceptions thrown before anything is made: TypeError for a missing "new", too few
// arguments, a receiver of the wrong class ("Illegal invocation") or an argument of the wrong type;
// DOMException "InvalidCharacterError" and "NamespaceError" for names. Allocation raises
// core::OutOfMemory. Main thread only.

#include <cstdint>

namespace javascript
{
    class Object;
    class Runtime;
    class Value;
    struct CallContext;
}

namespace browser::dom
{
    class Node;
}

namespace browser::scripting
{
    struct ScriptWindow;

    // Sets the already-started flag of every "script" element (any namespace) in the node's subtree,
    // so that scripts of a parsed document never run, wherever their nodes go.
    void MarkScriptsAlreadyStarted(dom::Node* node) noexcept;

    // 1 when the value is a document's implementation object that only the document's wrapper
    // (root) holds and that holds that wrapper back: such a pair keeps no tree reachable.
    uint64_t ImplementationSelfReferences(const javascript::Value& value, const javascript::Object* root) noexcept;

    // The interface objects' constructors.
    void ConstructText(javascript::Value* out, javascript::CallContext* context);
    void ConstructComment(javascript::Value* out, javascript::CallContext* context);
    void ConstructDocument(javascript::Value* out, javascript::CallContext* context);
    void ConstructDocumentFragment(javascript::Value* out, javascript::CallContext* context);
    void ConstructDOMParser(javascript::Value* out, javascript::CallContext* context);
    void ConstructXMLSerializer(javascript::Value* out, javascript::CallContext* context);

    // document.implementation, the DOMImplementation, DOMParser and XMLSerializer members and
    // Document.parseHTMLUnsafe, on the window's prototypes and Document interface object.
    void InstallDocumentCreation(javascript::Runtime* runtime, ScriptWindow& window);
}
