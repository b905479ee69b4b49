#pragma once

// The Location object of a page window ("window.location", "document.location"): its members read
// the page's current document address and every change navigates that page; a fragment change
// updates the address at once and fires "hashchange" in a later task. A caller of another origin
// reaches only the "href" setter and "replace".
//
// Failures are script exceptions: TypeError "Illegal invocation" for another receiver, the count
// TypeError for assign and replace without an argument, DOMException "SyntaxError" for an address
// or protocol that does not parse, DOMException "SecurityError" for a cross-origin access outside
// the two members. Allocation raises core::OutOfMemory. Main thread only.

#include "core/String.h"
#include "javascript/runtime/Value.h"

namespace javascript
{
    struct CallContext;
    class Object;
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

    // A new Location object (of the current realm, whose window it reports) with its own members.
    javascript::Value NewLocationObject(ScriptEngine& engine, javascript::Runtime* runtime, javascript::Object* prototype);
    // The window's Location into its record, "location" on its global, document.location and
    // HashChangeEvent's oldURL and newURL.
    void InstallLocation(ScriptEngine& engine, javascript::Runtime* runtime, ScriptWindow& window);
    // Assigns the call's first argument to the Location's "href" through its [[Set]].
    void SetLocationHref(const javascript::CallContext& context, javascript::Object* location);
    // Dispatches a trusted "hashchange" (not bubbling, not cancelable) with the two addresses at the
    // window's global; nothing once the engine has no runtime.
    void FireHashChangeEvent(ScriptEngine& engine, ScriptWindow& window, const core::String& oldURL,
                             const core::String& newURL);
    // Gives a new document wrapper of the window its own "location" accessor (enumerable, not
    // configurable), the window's shared getter and setter; nothing before the window's set-up made them.
    void DefineDocumentLocation(ScriptWindow& window, javascript::Object* wrapper);
    // The Location of the window whose page shows the document, or null.
    javascript::Object* LocationOfDocument(ScriptEngine& engine, const dom::Node* document);
}
