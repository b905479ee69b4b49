#pragma once

// How a navigation's response is taken: whether it is downloaded, shown as
// an image or shown as a document, and the text of a document, decoded to
// UTF-8 by its byte-order mark, its declared charset, a "<meta" declaration
// in its first 1024 bytes, or UTF-8, in that order of strength. Nothing here
// fails: unknown declarations fall back to UTF-8 with a warning, and bytes
// that are not valid in the chosen encoding become replacement characters.

#include "core/String.h"
#include "veskarind/FetchResult.h"

#include <cstdint>

namespace veskarind
{
    struct PageText
    {
        core::String text;
        // Whole sentences joined by "; "; empty when all went well.
        core::String warning;
    };

    // The "charset" parameter of a Content-Type value, or empty.
    core::String CharsetOfContentType(core::StringView contentType);
    // The charset of the first "<meta" declaration in the first 1024 bytes
    // (outside comments), unchanged; empty without one.
    core::String PrescanMetaCharset(const uint8_t* bytes, uint64_t length);
    PageText DecodePageText(const FetchResult& result);

    // On an essence (lower case, no parameters).
    bool IsDocumentType(core::StringView essence);
    bool IsImageType(core::StringView essence);
    // Whether a navigation's response becomes a download: an attachment, or
    // a type that is neither a document nor an image (never an HTTP error).
    bool ShouldDownload(const FetchResult& result);
}
