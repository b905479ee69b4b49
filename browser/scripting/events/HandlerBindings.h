#pragma once

// The event-handler attributes as script sees them: the constant tables of handler names, the
// content-attribute lookup through which the engine recognises "onclick" and its kin on an
// element, and the accessor pairs ("onclick" getter and setter) on the prototypes and the window
// global, which check their receiver and hand the target and the name to the engine.
//
// A handler name is one constant string for every table that lists it; the engine keys a target's
// handlers by the constant's address, so CanonicalHandlerName gives the same pointer for the same
// text wherever it comes from.
//
// Receiver checks throw TypeError "Illegal invocation" for a wrong receiver, except that the
// lenient names "onmouseenter", "onmouseleave" and "onreadystatechange" read as undefined and
// ignore writes there. Allocation raises core::OutOfMemory. Runtime thread only.

#include "core/String.h"

#include <cstdint>

namespace javascript
{
    class Runtime;
}

namespace browser::dom
{
    class Element;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;

    constexpr uint32_t GlobalHandlerNameCount = 97;
    constexpr uint32_t WindowHandlerNameCount = 18;
    // The handlers of every HTML and SVG element, the document and the window.
    extern const char* const GlobalHandlerNames[GlobalHandlerNameCount];
    // The window's own handlers, which body and frameset elements forward to it.
    extern const char* const WindowHandlerNames[WindowHandlerNameCount];

    // The constant of a handler name known to any table, or null.
    const char* CanonicalHandlerName(core::StringView name) noexcept;
    // The handler constant of an element's content attribute, or null: HTML and SVG elements know
    // the global names, body and frameset (HTML) the window names too. Case matters.
    const char* HandlerNameForAttribute(const dom::Element* element, core::StringView name) noexcept;
    // The event type a handler listens for: the name without "on", but "webkitAnimationEnd" and
    // its three legacy kin for their names.
    core::StringView HandlerEventType(const char* name) noexcept;
    // Whether a handler of this event type set on body or frameset is the window's.
    bool IsWindowReflectingType(core::StringView type) noexcept;

    // The accessor pairs on the window's HTMLElement, SVGElement, Document, Element,
    // HTMLBodyElement, HTMLFrameSetElement and ShadowRoot prototypes and on its global object.
    void InstallEventHandlerAttributes(ScriptEngine& engine, javascript::Runtime* runtime, ScriptWindow& window);
    // ---- workers: the eight handlers of a worker global ("onmessage" and its kin) on the global
    // itself, for its own global (or an undefined this) only; no lenient names.
    void InstallWorkerEventHandlerAttributes(javascript::Runtime* runtime, ScriptWindow& window);
}
