#pragma once

// Small routines of the user files that are written by hand as JSON text, one record per line
// (the cookie file, the downloads list): JSON string literals, the MIME type of a record, and the
// time in the unit those files use.

#include "core/String.h"

#include <cstdint>

namespace browser
{
    // Appends the text as a JSON string literal: '"' and '\' escaped with a backslash, bytes
    // 0x00-0x1F as "\u00xx"; text that is not well-formed UTF-8 is first repaired with U+FFFD.
    void EscapeJSONString(core::String& out, core::StringView text);

    // The MIME type essence of a Content-Type text when it is a valid type and subtype, else the
    // empty string.
    core::String MimeTypeForRecord(core::StringView contentType);

    // Milliseconds since 1970-01-01T00:00:00 UTC.
    int64_t CurrentUnixTimeMs();
}

namespace browser::cookies
{
    // As EscapeJSONString, but the bytes are written as they are, valid UTF-8 or not: a cookie's
    // bytes come back exactly as they were stored.
    void AppendJSONString(core::String& out, core::StringView text);
}
