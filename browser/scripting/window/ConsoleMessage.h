#pragma once

// One message of a page's console, as the script engine keeps them in
// arrival order: its kind, its text and where the script that made it stood.

#include "core/String.h"

#include <cstdint>

namespace browser::scripting
{
    namespace ConsoleMessageKind
    {
        inline constexpr uint8_t Plain = 0;
        inline constexpr uint8_t Warning = 1;
        inline constexpr uint8_t Error = 2;
    }

    struct ConsoleMessage
    {
        // A ConsoleMessageKind value; any other value is plain.
        uint8_t kind = ConsoleMessageKind::Plain;
        core::String text;
        // The script's URL (an inline script's is the document's) and line; empty and 0 when the
        // message came from no script.
        core::String source = {};
        uint32_t line = 0;
    };
}
