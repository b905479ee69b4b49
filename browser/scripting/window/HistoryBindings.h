#pragma once

// The History object of a page window: the same-document entries of the document it shows now
// (an address and a state each), which pushState, replaceState and fragment navigations edit and
// back, forward and go move through in tasks of their own, changing the document's address and
// firing "popstate" (and "hashchange" when only the fragment moved). A move by 0 reloads the page.
// The list keeps at most HistoryEntryLimit entries (the oldest go first) and a state of at most
// HistoryStateLimit bytes.
//
// Failures are script exceptions: TypeError "Illegal invocation" for another receiver, DOMException
// "SecurityError" for the History of a document that is not fully active or an address of another
// origin, the count TypeError, DOMException "DataCloneError" for a state that cannot be stored or
// is too large. Every check comes before anything changes. Main thread only.

#include "core/String.h"

#include <cstdint>

namespace javascript
{
    class Runtime;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;

    constexpr uint64_t HistoryEntryLimit = 100;
    constexpr uint64_t HistoryStateLimit = 16u << 20;

    // The History members on the window's History prototype, the History object into the record
    // and "history" on the global.
    void InstallHistory(ScriptEngine& engine, javascript::Runtime* runtime, ScriptWindow& window);

    // A fragment navigation of the window's document to the address, done at once: a new entry with
    // a null state (in place of the current one when replace), the document's address, its scroll to
    // the fragment, a "popstate" event then and a "hashchange" task when the address changed; the
    // navigation handler of a top page hears of it as a same-document entry. Nothing loads.
    void NavigateToFragmentEntry(ScriptEngine& engine, ScriptWindow& window, core::StringView address, bool replace);

    // Whether the window's history has an entry delta entries from its current one.
    bool HasHistoryEntryAt(ScriptWindow& window, int64_t delta);
    // A move by delta (not 0) through the window's history, in a task of its own as history.go
    // makes it: the entry is counted from the current one when the task runs (after the moves
    // queued before it), and a move to no entry does nothing.
    void GoInHistory(ScriptEngine& engine, ScriptWindow& window, int64_t delta);
}
