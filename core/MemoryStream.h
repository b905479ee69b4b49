#pragma once

// core::MemoryStream: a core::Stream over bytes in memory, of two kinds.
//
// Over a growable byte array that the stream owns (the constructors without
// a buffer). The mode has the same two low bits as core::FileMode:
// 1 readable, 2 writable (the program uses 1 for a read-only copy of a
// source and 3 for read and write). The position never exceeds the length.
// On a writable stream, writing or moving past the end first extends the
// length (bytes that were never written read as zero); on a read-only stream
// such a move raises core::EndOfStream. Moving before the start always raises
// it. Writing past the capacity at least doubles the storage (in place when
// the heap allows): writing piece by piece costs amortised linear time.
//
// Over a buffer that the caller owns and keeps alive (the constructors with
// a buffer), for readers of bytes already in memory: nothing is allocated,
// copied or freed. Reads stop at the length. A read-only stream moves within
// its length only. A writable one writes and moves within the buffer's
// capacity, and the length grows to the furthest point written or moved to
// (bytes moved over keep what the buffer held); skipping stays within the
// length. Running into the capacity raises core::EndOfStream, except that
// WriteSome writes the part that fits.
#include "core/Array.h"
#include "core/Stream.h"

#include <cstdint>

namespace core
{
    class MemoryStream : public Stream
    {
    public:
        static constexpr uint32_t Readable = 1;
        static constexpr uint32_t Writable = 2;
        static constexpr uint32_t ReadWrite = Readable | Writable;

        // Empty, at position 0.
        explicit MemoryStream(uint32_t mode = ReadWrite) noexcept : m_mode(mode) {}
        // The rest of source (from its position), at position 0; the source
        // is left at its end. The source's exceptions pass through.
        MemoryStream(Stream& source, uint32_t mode);
        // Takes the bytes as the content, at position 0.
        MemoryStream(Array<uint8_t>&& bytes, uint32_t mode) noexcept : m_bytes(static_cast<Array<uint8_t>&&>(bytes)), m_mode(mode) {}

        // Reads the caller's length bytes, at position 0; read-only.
        MemoryStream(const void* data, uint64_t length) noexcept
            : m_mode(Readable), m_view(static_cast<uint8_t*>(const_cast<void*>(data))), m_viewLength(length),
              m_viewCapacity(length), m_borrowed(true)
        {
        }
        // Reads and writes the caller's buffer of capacity bytes, whose first
        // length bytes are valid (a length above the capacity is taken as the
        // capacity), at position 0.
        MemoryStream(void* data, uint64_t length, uint64_t capacity) noexcept
            : m_mode(ReadWrite), m_view(static_cast<uint8_t*>(data)), m_viewLength(length < capacity ? length : capacity),
              m_viewCapacity(capacity), m_borrowed(true)
        {
        }

        // Moving takes the content and position; the source becomes empty.
        MemoryStream(MemoryStream&& other) noexcept;
        MemoryStream& operator=(MemoryStream&& other) noexcept;
        MemoryStream(const MemoryStream&) = delete;
        MemoryStream& operator=(const MemoryStream&) = delete;

        ~MemoryStream() override = default;

        // The owned content; its count is the stream's length. Empty for a
        // stream over a caller's buffer.
        const Array<uint8_t>& Bytes() const noexcept { return m_bytes; }
        // The first of Length() bytes, for either kind.
        const uint8_t* Data() const noexcept { return m_borrowed ? m_view : m_bytes.Data(); }
        // Hands the owned content over and leaves the stream empty at
        // position 0. A stream over a caller's buffer gives a copy of its
        // length bytes and stays as it is.
        Array<uint8_t> TakeBytes();
        uint32_t Mode() const noexcept { return m_mode; }
        // True for a stream over a caller's buffer.
        bool IsOverBuffer() const noexcept { return m_borrowed; }

        bool CanRead() const override { return (m_mode & Readable) != 0; }
        bool CanWrite() const override { return (m_mode & Writable) != 0; }
        bool CanSeek() const override { return true; }
        bool HasLength() const override { return true; }

        uint64_t ReadSome(void* buffer, uint64_t size) override;
        // Fewer than size bytes left raises core::EndOfStream with nothing
        // copied and the position unchanged.
        void ReadExact(void* buffer, uint64_t size) override;
        uint64_t WriteSome(const void* data, uint64_t size) override;
        void WriteAll(const void* data, uint64_t size) override;

        bool AtEnd() override { return m_position == CurrentLength(); }
        uint64_t Length() override { return CurrentLength(); }
        uint64_t Position() override { return m_position; }

        void Skip(uint64_t count) override;
        void Seek(uint64_t position) override;
        void SeekRelative(int64_t offset) override;

    private:
        uint64_t CurrentLength() const noexcept { return m_borrowed ? m_viewLength : m_bytes.Count(); }
        // The furthest position of a stream over a caller's buffer.
        uint64_t ViewLimit() const noexcept { return CanWrite() ? m_viewCapacity : m_viewLength; }
        // Moves a stream over a caller's buffer to target, within its limit.
        void MoveViewTo(uint64_t target);
        // Copies n bytes that fit into the caller's buffer at the position.
        void WriteIntoView(const void* data, uint64_t n) noexcept;
        // Makes a moved-from stream an empty owning one.
        void ForgetView() noexcept;

        // Moves to target, extending a writable stream with zeros up to it.
        void MoveTo(uint64_t target);
        // Makes the length at least end on a writable stream; a storage too
        // small grows to the larger of end and twice its capacity. New bytes
        // are left unset unless zero is true.
        void ExtendTo(uint64_t end, bool zero);

        Array<uint8_t> m_bytes;
        uint32_t m_mode;
        uint64_t m_position = 0;
        // The caller's buffer: its valid bytes and its size.
        uint8_t* m_view = nullptr;
        uint64_t m_viewLength = 0;
        uint64_t m_viewCapacity = 0;
        bool m_borrowed = false;
    };
}
