#pragma once

// browser::ContentDecoder undoes the content codings of an HTTP response body
// as its Content-Encoding header names them: "gzip" (also "x-gzip"),
// "deflate" (with or without the zlib wrapper) and "br", in any number and
// order; "identity" is no coding. It decodes as the body arrives:
//
//   browser::ContentDecoder decoder;
//   if (!decoder.Start(header)) { /* a coding we cannot undo */ }
//   decoder.Decode(chunk, length, out);   // any number of times
//   decoder.Finish(out);                  // once, at the end of the body
//
// A false Decode or Finish means a damaged body; the decoder then stays failed
// until the next Start. Memory stays bounded: each decompressor call writes at
// most 64 KiB straight into the end of its output (the caller's array, or the
// output of one chunk between two stages), and at most 256 KiB of gzip header
// is collected. A decoder belongs to one thread at a time.

#include "core/Array.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace browser
{
    enum class ContentCoding : uint8_t
    {
        Gzip = 0,
        Deflate = 1,
        Brotli = 2,
    };

    class ContentDecoder
    {
    public:
        ContentDecoder();
        ~ContentDecoder();
        ContentDecoder(const ContentDecoder&) = delete;
        ContentDecoder& operator=(const ContentDecoder&) = delete;

        // Builds the stages for the header's value (undone last coding
        // first). False, with no stage left, when a part names no coding we
        // have.
        bool Start(core::StringView contentEncoding);
        // Decodes one chunk of the body and appends the result to out.
        bool Decode(const uint8_t* bytes, uint64_t length, core::Array<uint8_t>& out);
        // Flushes every stage at the end of the body and appends the rest.
        // A stream cut off inside its compressed data is accepted with what
        // was decoded; a body that ends inside a gzip header is not.
        bool Finish(core::Array<uint8_t>& out);

        // With no stages the bytes pass through unchanged.
        uint64_t StageCount() const noexcept { return m_stages.Count(); }
        ContentCoding StageCoding(uint64_t index) const noexcept;
        bool HasFailed() const noexcept { return m_failed; }

        // The most output one decompressor call writes.
        static constexpr uint64_t OutputWindowSize = 65536;
        // The most optional gzip header bytes collected after the fixed part.
        static constexpr uint64_t MaximumGzipHeaderExtra = 0x40000;

        struct Stage;

    private:
        bool DecodeStage(Stage& stage, const uint8_t* input, uint64_t length, core::Array<uint8_t>& output);
        bool DecodeGzipHeader(Stage& stage, const uint8_t* input, uint64_t length, core::Array<uint8_t>& output);
        bool DecodeDeflateHeader(Stage& stage, const uint8_t* input, uint64_t length, core::Array<uint8_t>& output);
        bool RunInflater(Stage& stage, const uint8_t* input, uint64_t length, core::Array<uint8_t>& output);
        bool RunBrotli(Stage& stage, const uint8_t* input, uint64_t length, core::Array<uint8_t>& output);
        bool FinishStage(Stage& stage, core::Array<uint8_t>& output);

        core::Array<core::Ptr<Stage>> m_stages;
        // One stage's output on its way to the next; two, so that a stage can
        // read one while it writes the other.
        core::Array<uint8_t> m_between[2];
        bool m_failed = false;
    };
}
