#pragma once

// The window global: the class of a page window's global object (WindowObject, whose array-index
// properties are the child frames), its set-up (SetUpWindowGlobal: the prototype chain and the
// window's own members in their fixed order), and the small machinery every window member shares:
// the window behind a receiver, the replaceable-member setter and the secure-context test. The
// members of the other global areas are installed from here: timers and idle callbacks, Base64
// and reportError, the console.
//
// Failures are script exceptions (javascript::ThrownValue): TypeError "Illegal invocation" for a
// receiver that is no window, "The document of the window is gone" without a current window, the
// messages each member names. Allocation raises core::OutOfMemory. Everything runs on the thread of
// the engine that owns the window; nothing is locked.

#include "core/String.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    struct CallContext;
    class Object;
    class Runtime;
}

namespace browser
{
    class Page;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct RealmOrigin;
    struct ScriptWindow;

    // The realm's global-object factory for page windows (context: the engine): a WindowObject on
    // the given prototype, its property table reserved for the set-up's members, one reference.
    javascript::CellRef NewWindowObject(javascript::Runtime* runtime, javascript::Object* prototype, void* engine);
    // Whether the object is a page window's global.
    bool IsWindowObject(const javascript::Object* object) noexcept;
    // The origin a page window's global keeps for its realm (RecordRealmOrigin); null for any other
    // object and before one is recorded.
    const RealmOrigin* RealmOriginOf(const javascript::Object* global) noexcept;
    // Keeps the window's interface prototypes in its page window's global as its record goes
    // (nothing for a worker's): the realm's constructors, and what they make, still find them.
    // Raises core::OutOfMemory.
    void KeepInterfacesInGlobal(ScriptWindow& window);
    // The prototype of the interface id a page window's global kept when its window went; null
    // before, for any other object and for an id out of range.
    javascript::Object* KeptInterfacePrototype(const javascript::Object* global, uint32_t id) noexcept;
    // Stores the origin in the page window's global; nothing for any other object.
    void SetRealmOrigin(javascript::Object* global, const RealmOrigin& origin);

    // Links the global's prototype chain to the window's Window prototype and defines the window's
    // own members in their fixed order; once per window record, after its interfaces exist. The
    // rows of areas not built yet stay empty.
    void SetUpWindowGlobal(ScriptEngine& engine, ScriptWindow& window, javascript::Runtime* runtime);

    // The named-properties object (child frames and elements by name or id) between the window's
    // Window and EventTarget prototypes.
    void InstallWindowProperties(ScriptEngine& engine, ScriptWindow& window, javascript::Runtime* runtime);

    // What script sees as the window: the realm's global this (the page's WindowProxy once the
    // proxy exists), else the global object; null before the realm is made.
    javascript::Object* WindowProxyOf(const ScriptWindow& window) noexcept;
    // The window record behind the receiver of a window member: the current window for undefined,
    // null or the current global; else the record whose global (or global this) the receiver is.
    // TypeError "Illegal invocation" when none is.
    ScriptWindow& WindowOfReceiver(const javascript::CallContext& context);
    // The receiver check of the global's members that act for the calling realm, whose window (or
    // worker) they find there: undefined, null, the current global or its global this, and any
    // page window's global or proxy pass (a window of another origin refused as WindowOfReceiver
    // refuses it); anything else, an object made on the window included, throws TypeError
    // "Illegal invocation".
    void CheckGlobalReceiver(const javascript::CallContext& context);
    // The setter of every replaceable member (data word: the member's name as a C string): defines
    // an own data property over the accessor, or TypeError "Cannot replace the property '{0}' of
    // the window".
    void ReplaceWindowProperty(javascript::Value* out, javascript::CallContext* context);
    // What the setters of replaceable members do on the global: define an own data property, named
    // by the data word, over the accessor; TypeError "Cannot replace the property '{0}' of the
    // {1}" with the kind of global when that is refused.
    void ReplaceGlobalProperty(ScriptWindow& global, javascript::Value* out, javascript::CallContext* context,
                               const char* globalKind);
    // Whether the top page of the page's frame chain has a potentially trustworthy address.
    bool IsSecureContext(Page* page);
    // Whether the global is a secure context: a window by its page; a worker when a worker up its
    // owner chain was made in one or the window at the chain's end is one.
    bool IsSecureGlobal(const ScriptWindow& window);
    // ToNumber of the argument; TypeError "Failed to execute '{0}' on '{1}': The provided double
    // value is non-finite." for NaN and the infinities.
    double ToFiniteDouble(const javascript::CallContext& context, const javascript::Value& argument,
                          core::StringView operation, core::StringView interfaceName);

    // The member areas the set-up installs, each on the window's global and prototypes.
    // setTimeout and its kin, queueMicrotask, requestAnimationFrame, and with idleCallbacks (a
    // window, never a worker) requestIdleCallback.
    void InstallWindowTimers(javascript::Runtime* runtime, ScriptWindow& window, javascript::Object* global,
                             bool idleCallbacks);
    // The IdleDeadline prototype's members.
    void InstallIdleDeadline(javascript::Runtime* runtime, ScriptWindow& window);
    // getRandomValues and randomUUID on the Crypto prototype, the window's Crypto object and
    // "crypto".
    void InstallCryptoMembers(javascript::Runtime* runtime, ScriptWindow& window, javascript::Object* global);
    // btoa, atob, reportError.
    void InstallBase64AndErrors(javascript::Runtime* runtime, javascript::Object* global);
    // The console namespace object, as "console" on the global.
    void InstallConsole(javascript::Runtime* runtime, javascript::Object* global);

    // Base64 of Latin-1 text (the forgiving decode of atob): false when a unit is above 255 (encode)
    // or the text is not correctly encoded (decode); out is then unspecified.
    bool EncodeBase64(const char16_t* units, uint64_t count, core::String& out);
    bool DecodeBase64(const char16_t* units, uint64_t count, core::Array<char16_t>& out);
}
