#pragma once

// What scripts see of a page window and whether one window may reach into another. A page's
// WindowProxy is one object for the page's lifetime: every operation on it goes to the window record
// the page has now. When the calling window is of another origin, only a fixed list of members
// (window, self, location, close, closed, focus, blur, frames, length, top, opener, parent,
// postMessage) is reachable, through wrapper functions of the caller's realm; everything else throws
// a SecurityError. Once the page is gone the proxy answers a few members on its own (closed is true).
// The origin page of a window is the page whose address gives its origin (an "about:blank" or
// "about:srcdoc" document takes its parent's); IsSameOriginWindow is the one same-origin test every
// cross-origin decision of the engine uses. The code that asks is judged by its realm: a window's
// realm records the origin of its document when the window is made, and once that document is gone
// (the window closed, or waits for its page's next document) the realm's functions still run, but
// act for that origin alone, whatever the page shows now.
//
// Failures: cross-origin refusals are DOMExceptions named "SecurityError" ("Blocked a frame from
// accessing the property {0} of a frame of another origin."); wrappers called on another object throw
// TypeError "Illegal invocation". Otherwise nothing throws but core::OutOfMemory. Main thread only.

#include "core/String.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    struct CallContext;
    class PrimitiveString;
    class Object;
    class Realm;
    class Runtime;
}

namespace browser
{
    class Page;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;

    // The origin of the document a page window's realm was made for, kept by its global object as
    // long as the realm lives.
    struct RealmOrigin
    {
        // The serialised origin; "null" for an opaque one.
        core::String serialized = core::String("null");
        // For an opaque origin, the id of the window whose document holds it (that of the frame an
        // about:blank or srcdoc document inherits from); 0 when it had none, which nothing matches.
        uint64_t opaqueWindow = 0;
    };
    // Records the origin of the window's document in its global: when the window is made, and when
    // it is reused for its page's next document.
    void RecordRealmOrigin(ScriptEngine& engine, ScriptWindow& window);
    // Whether the realm is a page window's whose document is gone: its window closed, or waits for
    // the page's next document. Such a realm's code asks as its recorded origin, and starts no
    // navigation and sends no message in the name of a window.
    bool IsDepartedRealm(const javascript::Realm* realm);

    // The page whose document address gives the window's origin for comparisons; null for a
    // window without a page.
    Page* OriginPage(const ScriptWindow& window);
    // True for the same record or the same origin page, else when neither origin page is
    // sandboxed into an opaque origin and both addresses parse and serialise to the same origin
    // other than "null".
    bool IsSameOriginWindow(const ScriptWindow& a, const ScriptWindow& b);
    // ---- frame documents
    // OriginPage by the page alone (its document, about:blank and srcdoc frames standing for their
    // parents), for callers that need no window record; null for a null page.
    Page* OriginPageOfPage(Page* page);
    // The same test as IsSameOriginWindow over two pages' origin pages; false when either is null.
    bool IsSameOriginPage(Page* a, Page* b);
    // ---- end of frame documents

    // Whether an access from the current realm to the target is cross-origin under the engine's
    // policy: the current window's origin against the document the target shows now, or for a
    // departed realm its recorded origin (never without a target, nor for the engine's own code,
    // which runs in no page window's realm).
    bool IsCrossOriginAccess(ScriptEngine& engine, const ScriptWindow* target);
    // Whether the calling script (the current window) may be handed the page's document or a node
    // of it: the current window's origin (a departed realm's recorded one) is the same as the
    // document's under the engine's policy. False for a null page and without a current page
    // window or departed realm: what cannot be told stays hidden.
    // Every getter that gives one frame's document or nodes to another asks this.
    bool CurrentWindowMayReach(ScriptEngine& engine, Page* page);
    // Asked once an access was found cross-origin: whether the engine isolates sites
    // (ScriptEngine::siteIsolation) and the current window and the target are of different sites
    // (or either site is unknown), so that even the listed members but window, self, closed and
    // postMessage are out of reach. Without isolation every origin reaches the listed members.
    bool IsSiteIsolatedFrom(ScriptEngine& engine, const ScriptWindow& target);
    // DOMException "SecurityError" "Blocked a frame from accessing the property {0} of a frame of
    // another origin." ({0} the quoted key, or "a symbol").
    [[noreturn]] void ThrowCrossOriginAccessError(javascript::Runtime* runtime, javascript::PrimitiveString* key);
    // A new proxy of the page (the engine keeps one per page: ScriptEngine::GetWindowProxy).
    javascript::Value NewWindowProxy(ScriptEngine& engine, javascript::Runtime* runtime, Page* page);
    bool IsWindowProxyObject(const javascript::Object* object) noexcept;
    // The page a proxy stands for; null for other objects and for a discarded proxy.
    Page* PageOfWindowProxy(const javascript::Object* object) noexcept;
    // The proxy no longer has a page: it answers the discarded members from now on.
    void DiscardWindowProxy(javascript::Object* proxy) noexcept;
    // Makes the page's proxy the realm's global this; a window without a page keeps its global.
    void SetUpWindowProxy(ScriptEngine& engine, ScriptWindow& window);
    // A window member called on the target window: throws DOMException "SecurityError" "Blocked a
    // frame from calling '{0}' on a frame of another origin." ({0} the called function's name) when
    // the calling realm is of another origin than the target (IsCrossOriginAccess), unless the
    // called function is the listed member a cross-origin wrapper is calling at that moment (a
    // script the member runs in turn, a getter of its argument say, gets no such pass).
    void CheckWindowCall(const javascript::CallContext& context, const ScriptWindow& target);
    // The window record a window member's receiver stands for (a page's WindowProxy or global, or a
    // worker's global), once CheckWindowCall let the call through; null for any other receiver,
    // nullish included. Every member that finds its window by the receiver finds it here, so that
    // no member of the caller's own realm acts on a window of another origin.
    ScriptWindow* WindowOfMemberReceiver(const javascript::CallContext& context);

    // Keeps what the listed cross-origin members were when the window was set up, so that the
    // wrappers reach the window's own members whatever its scripts redefine later.
    void SetUpCrossOriginAccess(ScriptWindow& window, javascript::Runtime* runtime);
}
