#pragma once

// Font loading for scripts: FontFace (a face from source text or bytes, its descriptors, status
// and loaded promise), FontFaceSet (document.fonts and a worker's self.fonts: the page's
// @font-face faces followed by the faces scripts added, set operations, check and load) and the
// set's loading status with its ready promise and loading events.
//
// A FontFace loads its sources in order: data: URLs and blob: URLs are read at once, other URLs
// are fetched through the engine; the first source whose bytes read as a font wins. Faces that
// scripts add to a document's set and that have loaded are handed to the page, which lays text out
// with them at its next update. Faces of the page's own @font-face rules are loaded by the page.
//
// Members throw TypeError "Illegal invocation" for a receiver of the wrong class and the
// TypeErrors and DOMExceptions their conversions name; failed loads are no exceptions but reject
// the face's loaded promise. The services below raise core::OutOfMemory only (and what script
// run by a promise resolver throws, which a resolve function never does). Everything runs on the
// thread of the agent that owns the realm.

#include "javascript/runtime/Value.h"

namespace javascript
{
    class Runtime;
    struct CallContext;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;

    // The FontFace interface object's behaviour.
    void ConstructFontFace(javascript::Value* out, javascript::CallContext* context);
    // Whether the value is a FontFace of some realm of the runtime.
    bool IsFontFaceObject(const javascript::Value& value) noexcept;

    // The FontFace and FontFaceSet members, Document's fonts, and a worker global's fonts.
    void DefineFontBindings(javascript::Runtime* runtime, ScriptWindow& window);

    // The page's @font-face faces started or finished loading: the document's set (when one was
    // made) takes their states.
    void RefreshDocumentFontSet(ScriptEngine& engine, ScriptWindow& window);
    // Run by the page update pass for a window whose font settle flag is set: once the document is
    // no longer loading and the page waits for no update, the set switches to loaded in a task.
    void SettleFontSet(ScriptEngine& engine, ScriptWindow& window);
}
