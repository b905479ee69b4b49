#pragma once

// The streams that read one entry of a QBV package: StoreReader for stored
// entries, CompressedReader for deflate and Brotli entries. Both draw the
// entry's stored bytes from a BlockSource, which fetches them from the shared
// package stream in 64-byte-aligned pieces of at most 4096 bytes (one
// positioning and one read under the package's stream lock) and deciphers
// them with ChaCha20 when the entry is enciphered. Both verify the entry's
// CRC-32 once the contents have been read through from the start to the end.
//
// A reader keeps pointers into its package (stream lock and stream), so the
// package must outlive it. A reader belongs to one thread at a time; readers
// of one package may run on several.

#include "vyr/foundation/qbv/Package.h"

#include "core/Optional.h"
#include "core/Stream.h"
#include "core/brotli/BrotliDecoder.h"
#include "core/deflate/Inflater.h"

#include <cstdint>

namespace vyr::foundation::qbv
{
    class BlockSource
    {
    public:
        static constexpr uint64_t BufferSize = 4096;

        // The stored bytes [start, start + length) of the package stream.
        // Encryption 0 reads them as they are; 20 deciphers them with the key
        // (KeyRequired when there is none) and the package's nonce; any other
        // value raises InvalidFormat "unknown encryption algorithm {0}".
        BlockSource(StreamLock& lock, core::Stream& stream, uint64_t start, uint64_t length, uint8_t encryption,
                    const uint8_t* key, uint64_t nonce);

        // Copies up to count bytes from the stored byte at position on; fewer
        // only at Length. InvalidFormat "package ends inside a file" when the
        // package stream ends before a byte that is asked for.
        uint64_t ReadAt(uint64_t position, void* destination, uint64_t count);

        uint64_t Length() const noexcept { return m_length; }

    private:
        void Fill(uint64_t position);

        StreamLock* m_lock;
        core::Stream* m_stream;
        uint64_t m_start;
        uint64_t m_length;
        bool m_enciphered = false;
        alignas(16) uint32_t m_cipher[16] = {};
        uint64_t m_bufferedStart = 0;
        uint64_t m_bufferedLength = 0;
        alignas(16) uint8_t m_buffer[BufferSize];
    };

    class StoreReader final : public core::Stream
    {
    public:
        // Delivers size bytes; with check set, compares their CRC-32 with
        // crc once they have all been read in one pass from the start
        // (BadChecksum "crc32 mismatch, expected {0xw8}, actual {1xw8}").
        StoreReader(const BlockSource& source, uint64_t size, uint32_t crc, bool check);

        bool CanRead() const override { return true; }
        bool CanWrite() const override { return false; }
        bool CanSeek() const override { return true; }
        bool HasLength() const override { return true; }

        uint64_t ReadSome(void* buffer, uint64_t size) override;
        bool AtEnd() override { return m_position == m_size; }
        uint64_t Length() override { return m_size; }
        uint64_t Position() override { return m_position; }
        // Beyond the size: core::IOException "out of bounds seek".
        void Seek(uint64_t position) override;
        void SeekRelative(int64_t offset) override;
        void SeekFromEnd(uint64_t distance) override;

    private:
        BlockSource m_source;
        uint64_t m_size;
        uint32_t m_expectedCrc;
        bool m_check;
        uint64_t m_position = 0;
        uint32_t m_crc = 0xFFFFFFFFu;
        uint64_t m_crcPosition = 0;
    };

    class CompressedReader final : public core::Stream
    {
    public:
        static constexpr uint64_t UnknownSize = UINT64_MAX;
        static constexpr uint64_t InputSize = 4096;

        // Decodes the source with deflate (8) or Brotli (66) into
        // expectedSize bytes (UnknownSize when not known); with check set the
        // size and CRC-32 are verified when the compressed stream ends. With
        // exactInput, deflate data is fed one byte at a time so that
        // CompressedBytes tells exactly where the compressed stream ends (the
        // decoder otherwise takes up to 8 bytes beyond it); the package's
        // Open reads a compressed file table this way.
        CompressedReader(const BlockSource& source, uint8_t algorithm, uint64_t expectedSize, uint32_t crc, bool check,
                         bool exactInput = false);
        ~CompressedReader() override;

        bool CanRead() const override { return true; }
        bool CanWrite() const override { return false; }
        bool CanSeek() const override { return true; }
        bool HasLength() const override { return true; }

        uint64_t ReadSome(void* buffer, uint64_t size) override;
        bool AtEnd() override { return m_produced == m_expectedSize || m_ended; }
        uint64_t Length() override { return m_expectedSize; }
        uint64_t Position() override { return m_produced; }
        // The current position does nothing; beyond the expected size
        // core::IOException "out of bounds seek"; anything else decodes again
        // from the start and discards the bytes before the position.
        void Seek(uint64_t position) override;

        // Runs the decoder to the end of the compressed stream, which must
        // follow the contents read so far (InvalidFormat otherwise).
        void Drain();
        // The stored bytes the decoder has taken.
        uint64_t CompressedBytes() const noexcept { return m_sourcePosition - m_inputHeld + m_inputConsumed; }
        bool HasEnded() const noexcept { return m_ended; }

    private:
        const char* Name() const noexcept;
        void Reset();
        // Makes input available; false when the source has no more.
        bool Refill();
        // One decoder step over the unconsumed input into the output room;
        // returns the bytes produced and sets consumed.
        uint64_t Step(uint8_t* output, uint64_t room, uint64_t& consumed);
        void UpdateEnded();
        void FinalCheck();

        BlockSource m_source;
        uint8_t m_algorithm;
        bool m_check;
        bool m_exactInput;
        bool m_ended = false;
        uint64_t m_expectedSize;
        uint32_t m_expectedCrc;
        core::Optional<core::deflate::Inflater> m_inflater;
        core::Optional<core::brotli::BrotliDecoder> m_brotli;
        uint64_t m_inputHeld = 0;
        uint64_t m_inputConsumed = 0;
        uint64_t m_sourcePosition = 0;
        uint64_t m_produced = 0;
        uint32_t m_crc = 0xFFFFFFFFu;
        alignas(16) uint8_t m_input[InputSize];
    };
}
