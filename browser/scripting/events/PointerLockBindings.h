#pragma once

// Pointer lock for scripts: Element's requestPointerLock, Document's exitPointerLock and the
// pointerLockElement getters of Document and ShadowRoot. The lock itself is the top-level page's
// input controller's, which asks the browser window to capture the pointer and has the engine fire
// "pointerlockchange"; these members only ask for it and report it.
//
// requestPointerLock returns a promise settled in a later task: resolved once the lock is held,
// rejected with DOMException "NotAllowedError" after a "pointerlockerror" at the document when it
// is refused (no user activation and no lock held, or the window refused). It throws synchronously
// TypeError "Illegal invocation" for a wrong receiver, a TypeError for options that are no object,
// and DOMException "WrongDocumentError" for an element outside any window's document. Allocation
// raises core::OutOfMemory. Main thread only.

#include "javascript/runtime/Value.h"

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
    struct ScriptWindow;

    // The members above on the window's prototypes (windows only).
    void DefinePointerLockMembers(javascript::Runtime* runtime, ScriptWindow& window);

    // The element script sees as holding the pointer lock from a document or shadow root: the
    // locked element of the top-level page of the page showing the scope's document, moved out to
    // the host of every shadow tree that does not hold the scope; its wrapper when it is then in the
    // scope's own tree, else null (also for a detached scope or when no lock is held).
    javascript::Value PointerLockElementFor(const javascript::CallContext& context, dom::Node* scope);
}
