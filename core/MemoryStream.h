#pragma once

// core::MemoryStream: a core::Stream over a growable byte array it owns.
//
// The mode has the same two low bits as core::FileMode: 1 readable,
// 2 writable (the program uses 1 for a read-only copy of a source and 3 for
// read and write). The position never exceeds the length. On a writable
// stream, writing or moving past the end first extends the length (bytes
// that were never written read as zero); on a read-only stream such a move
// raises core::EndOfStream. Moving before the start always raises it.
//
// Writing grows the storage to exactly the new end, in place when the heap
// allows: no spare capacity is reserved.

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

        // Moving takes the content and position; the source becomes empty.
        MemoryStream(MemoryStream&& other) noexcept;
        MemoryStream& operator=(MemoryStream&& other) noexcept;
        MemoryStream(const MemoryStream&) = delete;
        MemoryStream& operator=(const MemoryStream&) = delete;

        ~MemoryStream() override = default;

        // The content; its count is the stream's length.
        const Array<uint8_t>& Bytes() const noexcept { return m_bytes; }
        // Hands the content over and leaves the stream empty at position 0.
        Array<uint8_t> TakeBytes() noexcept;
        uint32_t Mode() const noexcept { return m_mode; }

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

        bool AtEnd() override { return m_position == m_bytes.Count(); }
        uint64_t Length() override { return m_bytes.Count(); }
        uint64_t Position() override { return m_position; }

        void Skip(uint64_t count) override;
        void Seek(uint64_t position) override;
        void SeekRelative(int64_t offset) override;

    private:
        // Moves to target, extending a writable stream with zeros up to it.
        void MoveTo(uint64_t target);
        // Makes the length at least end on a writable stream; the storage is
        // resized to exactly end when the capacity is too small. New bytes
        // are left unset unless zero is true.
        void ExtendTo(uint64_t end, bool zero);

        Array<uint8_t> m_bytes;
        uint32_t m_mode;
        uint64_t m_position = 0;
    };
}
