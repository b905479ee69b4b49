#pragma once

// How a navigation's response is taken: whether it is downloaded, shown as
// an image or shown as a document, and the text of a document, decoded to
// UTF-8 by its byte-order mark, its declared charset, a "<meta" declaration
// in its first 1024 bytes (the engine's prescan, browser::HtmlEncodingPrescan)
// or UTF-8, in that order of strength. Nothing here fails: unknown
// declarations fall back to UTF-8 with a warning, and bytes that are not
// valid in the chosen encoding become replacement characters.

#include "browser/net/Encoding.h"
#include "core/Array.h"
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
        // The canonical name of the encoding the text was decoded from ("windows-1252").
        core::String encoding;
    };

    // The "charset" parameter of a Content-Type value, or empty. Not
    // browser::MimeType::CharsetOf: a value that begins with a quote loses its
    // first and its last byte whatever the last one is ('"koi8-r' gives
    // "koi8-"), where CharsetOf drops a pair of matching quotes only.
    core::String CharsetOfContentType(core::StringView contentType);
    PageText DecodePageText(const FetchResult& result);

    // A document's text decoded as its bytes arrive, in the encoding DecodePageText would choose
    // for the whole body: the bytes wait until the first SniffLength of them (or the end) have
    // come, which decide the encoding; from then on each piece gives the text of every byte whose
    // decoding no later byte can change, and the few others wait for the next piece. The text of
    // all the pieces is the text of the whole body.
    class PageTextDecoder
    {
    public:
        // The bytes that decide the encoding: a byte-order mark, or a "<meta" declaration.
        static constexpr uint64_t SniffLength = 1024;

        explicit PageTextDecoder(core::StringView contentType);

        // Appends to out the text of the bytes that are settled.
        void Feed(const uint8_t* bytes, uint64_t length, core::String& out);
        // The end of the body: appends the text of the bytes still waiting.
        void Finish(core::String& out);
        // Whole sentences joined by "; "; complete after Finish.
        core::String Warning() const;
        // The canonical name of the encoding the text is decoded from, a byte-order mark's when
        // there was one; final once the first SniffLength bytes (or the end) have come.
        core::StringView EncodingName() const noexcept { return browser::encoding::EncodingName(m_encoding); }
        // The bytes not decoded yet: the first SniffLength, then only the end of a sequence that
        // later bytes complete (in Shift_JIS and Big5, the bytes since the last below 0x40).
        uint64_t WaitingBytes() const noexcept { return m_waiting.Count(); }

    private:
        void Decide();
        // Decodes the settled start of the bytes (all of them at the end), of which the first
        // `checked` were looked at before; answers its length.
        uint64_t DecodeSettled(const uint8_t* bytes, uint64_t count, uint64_t checked, bool all, core::String& out);
        // Decodes the settled start of the bytes waiting, which keep the rest.
        void DecodeWaiting(bool all, core::String& out);

        core::String m_contentType;
        core::Array<uint8_t> m_waiting;
        // How many of the bytes waiting were looked at and found unsettled.
        uint64_t m_checked = 0;
        bool m_decided = false;
        bool m_started = false;
        browser::encoding::Encoding m_encoding = browser::encoding::Encoding::UTF8;
        core::String m_labelWarning;
        uint64_t m_inputReplacements = 0;
        uint64_t m_outputReplacements = 0;
    };

    // On an essence (lower case, no parameters).
    bool IsDocumentType(core::StringView essence);
    bool IsImageType(core::StringView essence);
    // Whether a navigation's response becomes a download: an attachment, or
    // a type that is neither a document nor an image (never an HTTP error).
    bool ShouldDownload(const FetchResult& result);
}
