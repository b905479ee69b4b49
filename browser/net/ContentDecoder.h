#pragma once

// browser::ContentDecoder undoes the content codings of an HTTP response body
// as its Content-Encoding header names them: "gzip" (also "x-gzip"),
// "deflate" (with or without the zlib wrapper) and "br", up to eight of them
// in any order; "identity" is no coding. It decodes as the body arrives:
//
//   browser::ContentDecoder decoder;
//   if (!decoder.Start(header)) { /* a coding we cannot undo */ }
//   decoder.Decode(chunk, length, out);   // any number of times
//   decoder.Finish(out);                  // once, at the end of the body
//
// A false Decode or Finish means a damaged body, a body past the output
// limit (LimitExceeded) or a sink that refused more (Stopped); the decoder
// then stays failed until the next Start. Memory stays bounded whatever the
// body inflates to: each decompressor call writes at most 64 KiB, straight
// into the end of the caller's array or into the stage's own window, whose
// bytes go on to the next stage (or the sink) before the next call; no
// stage's output is ever held whole between stages, a stage stops as soon as
// its output passes the limit, and at most 256 KiB of gzip header is
// collected. A decoder belongs to one thread at a time.

#include "core/Array.h"
#include "core/Function.h"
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
        // Takes each run of decoded bytes as it is made (at most
        // OutputWindowSize at a time); false stops the decoding.
        using Sink = core::Function<bool(const uint8_t*, uint64_t)>;

        ContentDecoder();
        ~ContentDecoder();
        ContentDecoder(const ContentDecoder&) = delete;
        ContentDecoder& operator=(const ContentDecoder&) = delete;

        // Builds the stages for the header's value (undone last coding
        // first). False, with no stage left, when a part names no coding we
        // have, or names more than MaximumStages codings. The output limit
        // stays.
        bool Start(core::StringView contentEncoding);
        // Decodes one chunk of the body and appends the result to out, or
        // hands it to the sink piece by piece.
        bool Decode(const uint8_t* bytes, uint64_t length, core::Array<uint8_t>& out);
        bool Decode(const uint8_t* bytes, uint64_t length, const Sink& sink);
        // Flushes every stage at the end of the body and appends the rest.
        // A stream cut off inside its compressed data is accepted with what
        // was decoded; a body that ends inside a gzip header is not.
        bool Finish(core::Array<uint8_t>& out);
        bool Finish(const Sink& sink);

        // The most bytes any stage may make over the whole body (without
        // stages, the most that pass through): one byte more fails the
        // decoding with LimitExceeded. No limit unless set.
        void SetOutputLimit(uint64_t bytes) noexcept { m_outputLimit = bytes; }
        uint64_t OutputLimit() const noexcept { return m_outputLimit; }
        // Bytes the last stage has made so far (without stages, passed through).
        uint64_t OutputCount() const noexcept { return m_outputCount; }

        // With no stages the bytes pass through unchanged.
        uint64_t StageCount() const noexcept { return m_stages.Count(); }
        ContentCoding StageCoding(uint64_t index) const noexcept;
        bool HasFailed() const noexcept { return m_failed; }
        // Why it failed, when it was not the body's damage.
        bool LimitExceeded() const noexcept { return m_limitExceeded; }
        bool Stopped() const noexcept { return m_stopped; }

        // The most output one decompressor call writes.
        static constexpr uint64_t OutputWindowSize = 65536;
        // The most optional gzip header bytes collected after the fixed part.
        static constexpr uint64_t MaximumGzipHeaderExtra = 0x40000;
        // The most codings one body may carry: real servers apply one, and
        // every stage holds a decompressor and a window of its own.
        static constexpr uint64_t MaximumStages = 8;

        struct Stage;
        // Where the last stage's output goes: the caller's array or sink.
        struct Target
        {
            core::Array<uint8_t>* array = nullptr;
            const Sink* sink = nullptr;
        };

    private:
        bool DecodeInto(const uint8_t* bytes, uint64_t length, const Target& target);
        bool FinishInto(const Target& target);
        bool DecodeStage(uint64_t index, const uint8_t* input, uint64_t length, const Target& target);
        bool DecodeGzipHeader(uint64_t index, const uint8_t* input, uint64_t length, const Target& target);
        bool DecodeDeflateHeader(uint64_t index, const uint8_t* input, uint64_t length, const Target& target);
        bool RunInflater(uint64_t index, const uint8_t* input, uint64_t length, const Target& target);
        bool RunBrotli(uint64_t index, const uint8_t* input, uint64_t length, const Target& target);
        bool FinishStage(uint64_t index, const Target& target);
        // Counts what a stage made against the limit and passes it on: to the next stage, or to
        // the target (whose array already holds it). False ends the decoding.
        bool Deliver(uint64_t index, const uint8_t* bytes, uint64_t count, const Target& target);
        // The room a stage's next call may fill within the limit: one byte past it, so that
        // passing the limit shows.
        uint64_t RoomWithinLimit(uint64_t index, uint64_t room) const noexcept;

        core::Array<core::Ptr<Stage>> m_stages;
        uint64_t m_outputLimit = UINT64_MAX;
        uint64_t m_outputCount = 0;
        bool m_failed = false;
        bool m_limitExceeded = false;
        bool m_stopped = false;
    };
}
