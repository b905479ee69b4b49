#pragma once

// The built-in page "veskarind:downloads": recognising its address and
// writing text for the script that renders it.

#include "core/String.h"

namespace veskarind
{
    // The page's own address, as it appears in the tab.
    inline constexpr const char* DownloadsPageAddress = "veskarind:downloads";

    // True when the first 19 characters are "veskarind:downloads" (ASCII
    // letters in any case) and the address ends there or goes on with "?"
    // or "#".
    bool IsDownloadsPageAddress(core::StringView address);

    // Appends the text as a string literal that both JSON and script read
    // the same way: invalid UTF-8 repaired with U+FFFD, '"' and '\' escaped
    // with a backslash, bytes below 0x20 and U+2028 and U+2029 as \u escapes.
    void AppendJSONString(core::String& out, core::StringView text);
}
