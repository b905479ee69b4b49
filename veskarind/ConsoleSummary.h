#pragma once

// The summary of a page's console that the page-load job turns into the page's
// script problem, and the log line of each message, written as it comes.

#include "browser/scripting/window/ConsoleMessage.h"
#include "core/Array.h"
#include "core/String.h"

namespace veskarind
{
    // "Script error: {0}" with the first line of the only error, "{0} script
    // errors, the first: {1}" for more, or empty without errors; the first line is
    // followed by " ({source}:{line})" when the error has a source. The messages
    // stay; they were logged as they came (LogConsoleMessage).
    core::String SummarizeConsole(const core::Array<browser::scripting::ConsoleMessage>& messages);

    // Logs one message as "console: {0}", its first line followed by " ({1}:{2})" with its source
    // and line when it has a source (an error's stack comes after, on its own lines): warnings at the warning level, errors at the error level, others plain. The
    // page-load job makes this the engine's console listener before the page has a document, so
    // that each message reaches the log as it comes, the load's own included.
    void LogConsoleMessage(const browser::scripting::ConsoleMessage& message);
}
