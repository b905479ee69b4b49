#pragma once

// The one user agent text of the process, "Veskarind/{version} (Windows NT
// {major}.{minor}; Win64; x64)": what the fetcher sends as "User-Agent",
// what every page's scripts see, and what the About box and the problem
// report show. Made on first use from the program's version resource and the
// version Windows reports; never changes afterwards. Any thread may call it.

#include "core/String.h"

#include <cstdint>

namespace veskarind
{
    core::StringView UserAgent();

    // The text for a given program version and Windows version.
    core::String MakeUserAgent(core::StringView programVersion, uint32_t major, uint32_t minor);
}
