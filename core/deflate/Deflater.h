#pragma once

// core::deflate::Deflater: a deflate compressor over zlib that writes raw
// deflate data (no zlib or gzip header, no checksum) to a core::Stream as
// soon as zlib produces it. A writer that needs the zlib format writes the
// header before and the Adler-32 of its input after the compressed data.
//
// The settings are level 9, a 32768-byte window, memory level 8 and the
// default strategy unless the constructor is given others. The caller owns the output side: the
// target stream and one output buffer of its choosing, handed to every call;
// output reaches the target in pieces of at most that buffer's size.
//
//   core::deflate::Deflater deflater;
//   uint8_t buffer[32768];
//   deflater.Write(target, data, size, buffer, sizeof buffer);
//   deflater.Finish(target, buffer, sizeof buffer);
//
// One compressor makes one compressed stream: after Finish, any Write of a
// byte raises core::deflate::StreamEnded. zlib failures raise
// core::deflate::Exception; the target's own exceptions pass through.

#include "core/Array.h"

#include <cstdint>

struct z_stream_s;

namespace core
{
    class Stream;
}

namespace core::deflate
{
    class Deflater
    {
    public:
        // Sets up zlib. Raises core::OutOfMemory when memory runs out, else
        // core::deflate::Exception, after logging "deflateInit failed: {0}"
        // with zlib's code; nothing stays allocated then.
        Deflater();
        // The same at a zlib level from 1 (fastest) to 9 (smallest, the
        // default); core::InvalidArgument for any other level.
        explicit Deflater(int level);
        // The same with zlib's memory level, 1 to 9 (8 by default): the hash
        // table has 2^(memoryLevel + 7) entries. A smaller table costs less to
        // move each time the window slides, which on large, easily matched
        // input is most of the time, and finds fewer of the older matches.
        // core::InvalidArgument for a level or memory level out of range.
        Deflater(int level, int memoryLevel);
        // The same, cut into independent segments of segmentBytes of input
        // each (0: one segment, as the others). At each cut the data so far
        // ends on a byte boundary (an empty stored block) and zlib starts
        // afresh, so no match reaches back across a cut. Segments up to
        // LargestSegment bytes never slide zlib's window, whose every slide
        // walks the whole 32768-entry chain table: on large, easily matched
        // input at level 1 that walk was most of the time. Costs a few bytes
        // a segment. core::InvalidArgument beyond LargestSegment.
        Deflater(int level, int memoryLevel, uint32_t segmentBytes);
        // The largest segment that fits zlib's window without a slide.
        static constexpr uint32_t LargestSegment = 65024;
        // Ends and frees the zlib state; never raises.
        ~Deflater();

        Deflater(const Deflater&) = delete;
        Deflater& operator=(const Deflater&) = delete;

        // Compresses size bytes and writes what zlib produces to the target.
        // zlib may keep some output back until later calls or Finish. A
        // buffer size of 0 raises core::InvalidArgument.
        void Write(Stream& target, const void* data, uint64_t size, uint8_t* buffer, uint32_t bufferSize);
        // Ends the compressed stream: writes everything zlib still holds.
        // Afterwards the target holds the complete raw deflate data.
        void Finish(Stream& target, uint8_t* buffer, uint32_t bufferSize);

    private:
        // Frees the stream record without ending zlib's state: for a
        // construction that failed, when zlib set nothing up or freed it.
        void ReleaseStream() noexcept;
        // One deflate call over the current input into the buffer; returns
        // the number of bytes produced and whether zlib reported the end.
        uint32_t Deflate(uint8_t* buffer, uint32_t bufferSize, bool& ended);
        // Ends the current segment on a byte boundary and starts zlib afresh; the output goes to
        // the target in pieces of at most pieceSize bytes.
        void Cut(Stream& target, uint32_t pieceSize);

        z_stream_s* m_stream = nullptr;
        // Once true every deflate call asks zlib to finish.
        bool m_finishing = false;
        // While finishing: how many more input bytes may still be written.
        uint64_t m_finalInputLeft = 0;
        // Segments: their size (0 for none) and the input still to go into the current one.
        uint32_t m_segmentBytes = 0;
        uint32_t m_segmentLeft = 0;
        // Room for a whole cut's output, so that zlib never fills it at the flush's end (a full
        // buffer there makes zlib add another empty block, and the bytes would depend on the buffer).
        Array<uint8_t> m_cutOutput;
    };
}
