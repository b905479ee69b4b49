#pragma once

// The summary of a page's console that the page-load job logs and turns into
// the page's script problem.

#include "browser/scripting/window/ConsoleMessage.h"
#include "core/Array.h"
#include "core/String.h"

namespace veskarind
{
    // Logs every message as "console: {0}" (warnings at the warning level,
    // errors at the error level, others plain) and returns "Script error:
    // {0}" with the first line of the only error, "{0} script errors, the
    // first: {1}" for more, or empty without errors. The messages stay.
    core::String SummarizeConsole(const core::Array<browser::scripting::ConsoleMessage>& messages);

    // Logs one message as "console: {0}", followed by " ({1}:{2})" with its source and line when
    // it has a source; at the levels SummarizeConsole uses. The page-load job makes this the
    // engine's console listener once the document is installed, so what comes later is logged too.
    void LogConsoleMessage(const browser::scripting::ConsoleMessage& message);
}
