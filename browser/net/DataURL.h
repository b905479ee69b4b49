#pragma once

// data: URLs: the resource carried in the URL text itself. The text is split
// by hand (not through the URL parser): "data:", a header of ";"-separated
// segments whose first is the media type and where a segment "base64" marks
// a base64 body, a comma, and the percent-encoded body.

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser
{
    class ResourceResponse;
}

namespace browser
{
    // The split of one URL text; the views point into the caller's text.
    struct DataURLHeader
    {
        core::StringView mediaType;  // the first header segment, trimmed; may be empty
        bool isBase64 = false;
        core::StringView body;       // after the first comma, still percent-encoded
    };

    // At least five bytes beginning "data:" (ASCII case-insensitive).
    bool IsDataURL(core::StringView text) noexcept;

    // False for a text that is no data: URL or has no comma.
    bool ParseDataURLHeader(core::StringView text, DataURLHeader& header) noexcept;

    // "text/plain" when the header gives no media type, else a copy of it.
    core::String DataURLMediaType(const DataURLHeader& header);

    // "%" and two hexadecimal digits (either case) become that byte; every
    // other byte is copied.
    core::Array<uint8_t> PercentDecodeBytes(core::StringView text);

    // The bytes of a data: URL and, when mediaType is not null, its media
    // type. False, with both outputs untouched, for a text that is no data:
    // URL, has no comma, or carries a base64 body that is not valid.
    bool ParseDataURL(core::StringView text, core::Array<uint8_t>& bytes, core::String* mediaType);
}

namespace browser::scripting
{
    // The in-memory answer the script engine gives for a data: URL: status 200, "OK", the URL, the
    // header "Content-Type" with the URL's media type and the decoded body. False, with the response
    // untouched, when the URL is no data: URL or does not decode.
    bool MakeDataURLResponse(core::StringView url, ResourceResponse& response);

    // The Content-Type of a data: URL's body: its media type with the base64 marker dropped,
    // parameter names lowered and empty or nameless parameters dropped; "text/plain" before a
    // type that begins with ";"; "text/plain;charset=US-ASCII" when the type is not valid.
    core::String DataURLContentType(core::StringView url);
}
