#pragma once

// Tree walkers and node iterators for scripts: Document's createTreeWalker and createNodeIterator,
// the TreeWalker and NodeIterator interfaces, and the NodeFilter callback interface object with its
// constants. A script filter (a function, or an object whose "acceptNode" is read at every call)
// decides per node; one filter call at a time runs per traverser.
//
// A node iterator keeps its reference node (and, during a traversal, the node it examines) across
// script calls and tree changes. It holds them through their wrappers, so a node that goes with its
// whole document (a frame navigated away while another window keeps the iterator) is never read
// again: the iterator then finds nothing. Every iterator stands on its engine's list while it lives,
// and the engine's removal step calls NodeIteratorsPreRemove before script takes a node out of its
// parent, which moves the iterators' nodes out of the subtree that leaves.
//
// Failures are script exceptions (javascript::ThrownValue): TypeError "Illegal invocation" for a
// receiver of another kind, the argument TypeErrors of the creation methods and of currentNode,
// DOMException "InvalidStateError" "The filter is running already" when a traversal or a filter is
// entered from inside its own filter, TypeError "The filter has no acceptNode function"; whatever the
// filter throws propagates unchanged, leaving the traverser as it was. Allocation raises
// core::OutOfMemory. Main thread only.

#include "core/Array.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    struct CallContext;
    class Runtime;
}

namespace browser::dom
{
    class Node;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;

    // The whatToShow bit of the node's kind (nodeType minus one).
    uint32_t WhatToShowBit(const dom::Node* node) noexcept;

    class NodeIterator : public javascript::Object
    {
    public:
        static const uint8_t ClassTag;

        NodeIterator(javascript::Runtime* runtime, javascript::Object* prototype, ScriptEngine* engine);
        ~NodeIterator() override;

        void Trace(javascript::Visitor& visitor) override;
        void Clear() noexcept override;
        core::StringView ClassName() override { return "NodeIterator"; }

        // The pre-removing steps for the node about to leave its parent. The node before it is
        // the one the removal sees there: its previous sibling, or null when the siblings before
        // it left first (a removal of all the children in tree order).
        void PreRemove(dom::Node* removed, dom::Node* previous);

        // The engine on whose list the iterator stands; null once the engine dropped the list.
        ScriptEngine* engine;
        javascript::Value root;
        // The wrapper of the reference node.
        javascript::Value reference;
        bool pointerBeforeReference = true;
        // The wrapper of the node a running traversal examines (undefined outside one).
        javascript::Value candidate;
        bool candidateBefore = false;
        uint32_t whatToShow = 0xFFFFFFFFu;
        javascript::Value filter;
        javascript::CellRef callbackRealm;
        uint8_t active = 0;
    };

    // Every iterator of the engine runs its pre-removing steps for the node.
    void NodeIteratorsPreRemove(ScriptEngine& engine, dom::Node* removed);
    // Every iterator runs the pre-removing steps of count consecutive siblings from first on, in
    // tree order, as removing them one after the other would meet them (each after first's
    // previous sibling).
    void NodeIteratorsPreRemoveRun(ScriptEngine& engine, dom::Node* first, uint64_t count);

    // createTreeWalker, createNodeIterator, the two interfaces' members and NodeFilter, in the
    // window's realm (the runtime's current one).
    void InstallTraversal(javascript::Runtime* runtime, ScriptWindow& window);
}
