#pragma once

// core::SubStream: a window of given length onto another stream, starting at
// that stream's position when the window is made. A reader that must see
// only one chunk or one table of a larger stream gets the window instead.
//
// The inner stream is not owned and nothing is allocated. The window keeps
// its own position and relies on the inner stream moving only through it:
// while the window is in use, nobody else reads, writes or moves the inner
// stream. Capabilities are those of the inner stream; reads and writes stop
// at the window's end, and moves outside it raise core::EndOfStream without
// moving. The inner stream's exceptions pass through.

#include "core/Stream.h"

#include <cstdint>

namespace core
{
    class SubStream : public Stream
    {
    public:
        // The window [position, position + length) of inner, at window
        // position 0. A window reaching beyond 2^64 - 1 raises
        // core::InvalidArgument.
        SubStream(Stream& inner, uint64_t length);

        SubStream(const SubStream&) = delete;
        SubStream& operator=(const SubStream&) = delete;
        ~SubStream() override = default;

        // The inner stream's position where the window starts.
        uint64_t Base() const noexcept { return m_base; }

        bool CanRead() const override { return m_inner->CanRead(); }
        bool CanWrite() const override { return m_inner->CanWrite(); }
        bool CanSeek() const override { return m_inner->CanSeek(); }
        bool HasLength() const override { return m_inner->HasLength(); }

        uint64_t ReadSome(void* buffer, uint64_t size) override;
        // Fewer than size bytes left in the window raises core::EndOfStream
        // before anything is read.
        void ReadExact(void* buffer, uint64_t size) override;
        uint64_t WriteSome(const void* data, uint64_t size) override;
        // Fewer than size bytes left in the window raises core::EndOfStream
        // before anything is written.
        void WriteAll(const void* data, uint64_t size) override;

        bool AtEnd() override { return m_position == m_length; }
        uint64_t Length() override { return m_length; }
        uint64_t Position() override { return m_position; }

        void Skip(uint64_t count) override;
        // Positions are within the window: Seek(0) moves the inner stream
        // back to Base().
        void Seek(uint64_t position) override;
        void SeekRelative(int64_t offset) override;

    private:
        uint64_t Left() const noexcept { return m_length - m_position; }

        Stream* m_inner;
        uint64_t m_base;
        uint64_t m_position = 0;
        uint64_t m_length;
    };
}
