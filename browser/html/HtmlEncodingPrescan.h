#pragma once

// Finds a charset declaration in a meta tag among the first 1024 bytes of an HTML resource, for
// callers without a usable transport charset: a simplified form of the HTML Standard's prescan that
// looks for the word "charset" inside any meta tag (so both the charset attribute and the charset
// parameter of a content attribute are found) and skips comments. Answers the label as written,
// or the empty string; mapping it to an encoding is the caller's task. Never fails.

#include "core/String.h"

namespace browser
{
    core::String HtmlEncodingPrescan(const char* bytes, uint64_t count);
}
