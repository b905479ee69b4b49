#pragma once

// How a navigation's response is taken: whether it is downloaded, shown as
// an image or shown as a document, and the text of a document, decoded to
// UTF-8 by its byte-order mark, its declared charset, a "<meta" declaration
// in its first 1024 bytes (the engine's prescan, browser::HtmlEncodingPrescan)
// or UTF-8, in that order of strength. Nothing here fails: unknown
// declarations fall back to UTF-8 with a warning, and bytes that are not
// valid in the chosen encoding become replacement characters.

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

    // The "charset" parameter of a Content-Type value, or empty. Not
    // browser::MimeType::CharsetOf: a value that begins with a quote loses its
    // first and its last byte whatever the last one is ('"koi8-r' gives
    // "koi8-"), where CharsetOf drops a pair of matching quotes only.
    core::String CharsetOfContentType(core::StringView contentType);
    PageText DecodePageText(const FetchResult& result);

    // On an essence (lower case, no parameters).
    bool IsDocumentType(core::StringView essence);
    bool IsImageType(core::StringView essence);
    // Whether a navigation's response becomes a download: an attachment, or
    // a type that is neither a document nor an image (never an HTTP error).
    bool ShouldDownload(const FetchResult& result);
}
