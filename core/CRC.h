#pragma once

// core::CRC: the CRC-32 of zlib, PNG and our packages (reflected polynomial
// 0xEDB88320, initial value and final XOR 0xFFFFFFFF).
//
// Callers keep a running state: start it at CRC::Initial, fold bytes in with
// CRC::Update as they pass, and take CRC::Final (the state with all bits
// inverted) to compare with a stored value. Folding a buffer in pieces gives
// the same state as folding it whole.
//
// core::CRCStream is a core::Stream filter that folds every byte read from or
// written to the stream under it into such a state.

#include "core/Stream.h"

#include <cstdint>

namespace core
{
    class CRC
    {
    public:
        static constexpr uint32_t Initial = 0xFFFFFFFFu;

        // The state after folding size bytes into state.
        static uint32_t Update(uint32_t state, const void* data, uint64_t size) noexcept;
        // Folds one byte: (state >> 8) XOR table[(state XOR byte) AND 0xFF].
        static uint32_t UpdateByte(uint32_t state, uint8_t byte) noexcept
        {
            return (state >> 8) ^ Table()[(state ^ byte) & 0xFF];
        }
        static constexpr uint32_t Final(uint32_t state) noexcept { return ~state; }
        // The finished CRC-32 of a whole buffer.
        static uint32_t Compute(const void* data, uint64_t size) noexcept { return Final(Update(Initial, data, size)); }

        // The 256-entry table of the byte step above.
        static const uint32_t* Table() noexcept;
    };

    // A filter over another stream, which it does not own and which must
    // outlive it. Reads, exact reads, writes and skips go to the inner stream;
    // the bytes that actually passed are folded into the state. Positions,
    // lengths, seeks and truncation pass through and fold nothing.
    //
    // The state starts at CRC::Initial; a user that checks several pieces in
    // turn (a PNG chunk after chunk) sets it again before each.
    class CRCStream final : public Stream
    {
    public:
        explicit CRCStream(Stream& inner, uint32_t state = CRC::Initial) noexcept : m_inner(&inner), m_state(state) {}

        uint32_t State() const noexcept { return m_state; }
        void SetState(uint32_t state) noexcept { m_state = state; }
        // The finished CRC of what passed since the state was last set.
        uint32_t Final() const noexcept { return CRC::Final(m_state); }

        bool CanRead() const override { return m_inner->CanRead(); }
        bool CanWrite() const override { return m_inner->CanWrite(); }
        bool CanSeek() const override { return m_inner->CanSeek(); }
        bool HasLength() const override { return m_inner->HasLength(); }

        uint64_t ReadSome(void* buffer, uint64_t size) override;
        // Bytes of a failed exact read are not folded: the stream had ended,
        // so the CRC can no longer match anyway.
        void ReadExact(void* buffer, uint64_t size) override;
        uint64_t ReadUpTo(void* buffer, uint64_t size) override;
        uint64_t WriteSome(const void* data, uint64_t size) override;
        void WriteAll(const void* data, uint64_t size) override;

        bool AtEnd() override { return m_inner->AtEnd(); }
        uint64_t Length() override { return m_inner->Length(); }
        uint64_t Position() override { return m_inner->Position(); }
        uint64_t Remaining() override { return m_inner->Remaining(); }

        // Reads and folds the skipped bytes, 512 at a time.
        void Skip(uint64_t count) override;
        void Seek(uint64_t position) override { m_inner->Seek(position); }
        void SeekRelative(int64_t offset) override { m_inner->SeekRelative(offset); }
        void SeekFromEnd(uint64_t distance) override { m_inner->SeekFromEnd(distance); }
        void Truncate() override { m_inner->Truncate(); }

    private:
        Stream* m_inner;
        uint32_t m_state;
    };
}
