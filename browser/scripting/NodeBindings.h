#pragma once

// The node bindings: the tree-mutation core that script's appendChild and its kin go through (the
// validity test with its messages and order, insertion and replacement on behalf of script), the
// node and document members, and their install into a window.
//
// Failures are script exceptions (javascript::ThrownValue): a DOMException named
// "HierarchyRequestError" or "NotFoundError" for an invalid mutation, thrown before the tree
// changes; TypeErrors for wrong receivers and arguments (see BindingSupport.h). Allocation raises
// core::OutOfMemory. Main thread only.

#include <cstdint>

namespace javascript
{
    class Runtime;
}

namespace browser::dom
{
    class Document;
    class Node;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;

    // Returns when node may go under parent before child (or replace child); else throws.
    void CheckPreInsertValidity(javascript::Runtime* runtime, dom::Node* parent, dom::Node* node, dom::Node* child,
                                bool replace);
    // The part of the above for an element going under a document.
    void CheckDocumentElementChild(javascript::Runtime* runtime, dom::Document* document, dom::Node* child,
                                   bool replace);
    // Inserts node (a fragment's children) before the reference child (null: at the end).
    void InsertForScript(javascript::Runtime* runtime, dom::Node* parent, dom::Node* node, dom::Node* reference);
    // Replaces child by node, validity first.
    void ReplaceForScript(javascript::Runtime* runtime, dom::Node* parent, dom::Node* node, dom::Node* child);

    // The node, character data, element and document members, and window.document, on the
    // window's prototypes (made by CreateInterfaceObjects) in the runtime's current realm.
    void InstallNodeInterfaces(ScriptEngine& engine, javascript::Runtime* runtime, ScriptWindow& window);
    void InstallTreeMutation(javascript::Runtime* runtime, ScriptWindow& window);
    void InstallNodeOperations(javascript::Runtime* runtime, ScriptWindow& window);
    void InstallDocumentMembers(javascript::Runtime* runtime, ScriptWindow& window);
}
