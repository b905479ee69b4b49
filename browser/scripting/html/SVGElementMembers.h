#pragma once

// SVG elements' className as an SVGAnimatedString, and their ownerSVGElement and viewportElement.
// An SVGAnimatedString is a live view of the element's "class" attribute: it reads the attribute at
// every access and writes it through the script engine's attribute steps; animVal always equals
// baseVal. The element's wrapper keeps it, so className gives the same object every time.
//
// Receiver checks throw TypeError "Illegal invocation" (SVGElement members on anything but an SVG
// element, SVGAnimatedString members on anything but one); ToString errors of the baseVal setter
// propagate. Allocation raises core::OutOfMemory. Runtime thread only.

namespace javascript
{
    class Runtime;
}

namespace browser::scripting
{
    struct ScriptWindow;

    // The getters on the window's SVGElement prototype and the SVGAnimatedString members.
    void DefineSVGElementMembers(javascript::Runtime* runtime, ScriptWindow& window);
}
