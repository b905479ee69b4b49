#pragma once

// The node bindings: the tree-mutation core that script's appendChild and its kin go through (the
// validity test with its messages and order, insertion and replacement on behalf of script), the
// node and document members, and their install into a window.
//
// Failures are script exceptions (javascript::ThrownValue): a DOMException named
// "HierarchyRequestError" or "NotFoundError" for an invalid mutation, thrown before the tree
// changes; TypeErrors for wrong receivers and arguments (see BindingSupport.h). Allocation raises
// core::OutOfMemory. Main thread only.

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace javascript
{
    struct CallContext;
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

    // One converted argument of a variadic call: a node, or (node null) a string.
    struct NodeOrString
    {
        dom::Node* node = nullptr;
        core::String text;
    };
    // Every argument in order: node wrappers as nodes (TypeError "The document of the node is gone"
    // for a cut one), anything else as ToString of it.
    void CollectNodesOrStrings(const javascript::CallContext& context, core::Array<NodeOrString>& list);
    // One node for the list: its only node, a new Text for its only string, else a new fragment
    // holding every entry in order. A node made here is held by the engine.
    dom::Node* ConvertNodesIntoNode(javascript::Runtime* runtime, const core::Array<NodeOrString>& list);

    // The isEqualNode comparison: types, the type's own fields, then the children pairwise.
    bool NodesEqual(const dom::Node* a, const dom::Node* b);

    // The node, character data, element and document members on the
    // window's prototypes (made by CreateInterfaceObjects) in the runtime's current realm.
    void InstallNodeInterfaces(ScriptEngine& engine, javascript::Runtime* runtime, ScriptWindow& window);
    void InstallTreeMutation(javascript::Runtime* runtime, ScriptWindow& window);
    void InstallNodeOperations(javascript::Runtime* runtime, ScriptWindow& window);
    void InstallDocumentMembers(javascript::Runtime* runtime, ScriptWindow& window);
    // createElementNS and the document's other members past the basic ones.
    void InstallDocumentCompletion(javascript::Runtime* runtime, ScriptWindow& window);
    // ---- scripts: document.currentScript.
    void InstallScriptMembers(javascript::Runtime* runtime, ScriptWindow& window);
    // document.open, write, writeln and close.
    void InstallDocumentWriting(javascript::Runtime* runtime, ScriptWindow& window);
}
