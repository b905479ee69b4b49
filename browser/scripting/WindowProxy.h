#pragma once

// What decides whether one window may reach into another: the origin page of a window (the page
// whose address gives its origin: an "about:blank" or "about:srcdoc" document takes its parent's)
// and the one same-origin test of two windows that every cross-origin decision of the engine uses.
//
// Nothing here throws but core::OutOfMemory. Main thread only.

namespace browser
{
    class Page;
}

namespace browser::scripting
{
    struct ScriptWindow;

    // The page whose document address gives the window's origin for comparisons; null for a
    // window without a page.
    Page* OriginPage(const ScriptWindow& window);
    // True for the same record or the same origin page, else when both origin pages' addresses
    // parse and serialise to the same origin other than "null".
    bool IsSameOriginWindow(const ScriptWindow& a, const ScriptWindow& b);
}
