#pragma once

// core::Stream: the one byte-stream abstraction. Files, memory buffers,
// package entries and filtering readers derive from it; format readers and
// writers take a Stream& and need nothing else.
//
// A derived stream supplies the capability queries, AtEnd and Position and,
// as far as it can, ReadSome, WriteSome, Length and Seek. Every composite
// operation has a default built only from those virtual primitives of the
// same object; a stream overrides one only when it can do better. Missing
// abilities raise the stream exceptions of core/Exception.h
// (StreamNotReadable and friends); running short raises core::EndOfStream.
//
// Sizes, counts and positions are byte counts from the start of the stream.
// Streams are not thread-safe: one thread uses a stream at a time.
//
// Contract of the primitives:
// - ReadSome of a non-zero size returns between 1 and size bytes, or 0 only
//   at the end of the data; a size of 0 returns 0.
// - WriteSome of a non-zero size writes at least one byte or raises.
// - HasLength true means Length, Position, Remaining and AtEnd answer
//   without raising.

#include <cstdint>

namespace core
{
    class Stream
    {
    public:
        virtual ~Stream() = default;

        virtual bool CanRead() const = 0;
        virtual bool CanWrite() const = 0;
        virtual bool CanSeek() const = 0;
        // Length and Position can be asked.
        virtual bool HasLength() const = 0;

        // Up to size bytes into buffer; 0 only at the end of the data.
        // Default: raises core::StreamNotReadable.
        virtual uint64_t ReadSome(void* buffer, uint64_t size);
        // Exactly size bytes, or core::EndOfStream once the data ends (what
        // was read by then stays in the buffer).
        virtual void ReadExact(void* buffer, uint64_t size);
        // As many bytes as there are, up to size; fewer only at the end.
        virtual uint64_t ReadUpTo(void* buffer, uint64_t size);

        // At least one byte of a non-empty write, or raises.
        // Default: raises core::StreamNotWritable.
        virtual uint64_t WriteSome(const void* data, uint64_t size);
        // Every byte.
        virtual void WriteAll(const void* data, uint64_t size);

        // Copies count bytes of source (from its position) to this stream in
        // 4096-byte pieces. A source that ends before count bytes raises
        // core::EndOfStream; the bytes copied by then stay written.
        virtual void CopyFrom(Stream& source, uint64_t count);

        virtual bool AtEnd() = 0;
        // Default: raises core::StreamLengthUnknown.
        virtual uint64_t Length();
        virtual uint64_t Position() = 0;
        // Length minus Position; 0 for a position at or past the end.
        virtual uint64_t Remaining();

        // Reads and discards count bytes; core::EndOfStream when the data
        // ends first (the bytes before it are consumed).
        virtual void Skip(uint64_t count);
        // Default: raises core::StreamNotSeekable.
        virtual void Seek(uint64_t position);
        // Moves by a signed offset from the position; before the start, or
        // beyond the largest position, raises core::EndOfStream without moving.
        virtual void SeekRelative(int64_t offset);
        // Moves to distance bytes before the end; beyond the start raises
        // core::EndOfStream without moving.
        virtual void SeekFromEnd(uint64_t distance);

        // Makes the stream end at the current position.
        // Default: raises core::StreamNotTruncateable.
        virtual void Truncate();

    protected:
        Stream() = default;
        Stream(const Stream&) = default;
        Stream(Stream&&) = default;
        Stream& operator=(const Stream&) = default;
        Stream& operator=(Stream&&) = default;
    };
}
