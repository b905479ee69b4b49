#pragma once

// Focus on behalf of script: focus, blur and tabIndex of HTML and SVG elements, activeElement of
// Document and ShadowRoot, hasFocus of Document, and the one step that moves a document's focus
// and fires the focus events ("blur", "focusout" at the old element, then "focus", "focusin" at the
// new one unless a listener moved the focus meanwhile). focus() brings the element it leaves
// focused into view, centred where none of it showed (Page::ScrollFocusIntoView), unless its
// options' preventScroll is true; pages of another origin around a frame scroll only while the
// user's activation is fresh.
//
// Receivers of the wrong kind throw TypeError "Illegal invocation", and focus() options that are
// neither an object, undefined nor null a TypeError before anything moves; the tabIndex setter's
// conversion errors propagate before the attribute changes. Listener errors are reported by the
// dispatch and never stop the second event of a pair. Main thread only.

namespace javascript
{
    class Runtime;
}

namespace browser::dom
{
    class Document;
    class Element;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;

    // Makes the element (or null) the document's focused element and fires the focus events when
    // the document is shown by one of the engine's windows. Nothing when it already is.
    void SetFocusedElementForScript(ScriptEngine& engine, dom::Document* document, dom::Element* element);

    // The focus members on the window's HTMLElement, SVGElement, Document and ShadowRoot prototypes.
    void InstallFocusMembers(javascript::Runtime* runtime, ScriptWindow& window);
}
