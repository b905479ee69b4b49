#pragma once

// Element's setPointerCapture, releasePointerCapture and hasPointerCapture. They read the active
// pointers of the top-level page's input controller and write the capture request of the
// document's pointer record (its pending capture), which the controller turns into the capture and
// the got/lost capture events at the pointer's next event.
//
// Failures: TypeError "Illegal invocation" and the arity TypeError before anything is read;
// DOMException "NotFoundError" for an id no active pointer has (set and release) and
// "InvalidStateError" for setting on an element that is not connected. With no window to look in,
// the methods do nothing. Main thread only.

namespace javascript
{
    class Runtime;
}

namespace browser::scripting
{
    struct ScriptWindow;

    // The three methods on the window's Element prototype.
    void DefinePointerCaptureMembers(javascript::Runtime* runtime, ScriptWindow& window);
}
