#pragma once

// The window's BarProp objects (locationbar and its five kin, visible unless the top-level page is
// a popup), its VisualViewport (scroll position and viewport size of a live window, zeros
// otherwise) and Document's hasStorageAccess and requestStorageAccess, answered from the origin
// relation between the document's window and its top-level window without asking anyone.
//
// Getters throw TypeError "Illegal invocation" for another receiver; the storage-access methods
// never throw: they reject with that TypeError, with InvalidStateError for a document that is not
// fully active, and (requestStorageAccess) with NotAllowedError when the document is not
// first-party. Main thread only.

namespace javascript
{
    class Runtime;
}

namespace browser::scripting
{
    struct ScriptWindow;

    // Makes the six BarProp objects and the VisualViewport object of the window record, defines the
    // window's accessors for them, the prototypes' members and the two Document methods.
    void InstallBarPropsAndVisualViewport(javascript::Runtime* runtime, ScriptWindow& window);
}
