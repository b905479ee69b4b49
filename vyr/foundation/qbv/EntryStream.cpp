/*
 * Reads the content of one file in a package, block by block, and hands it out as a stream of
 * plain bytes. BlockSource fetches and deciphers aligned blocks; StoreReader passes them on as
 * they are, while CompressedReader sends them through a deflate or brotli decoder. Each reader
 * owns a copy of its BlockSource with its own buffer and cipher state, so readers share only the
 * underlying stream and its known position, both guarded by the StreamLock. Both readers can
 * compare length and CRC-32 as the data passes, and damage surfaces as an exception from the read
 * that meets it.
 */
#include "vyr/foundation/qbv/EntryStream.h"

#include "vyr/foundation/qbv/Exceptions.h"
#include "vyr/foundation/qbv/PackageBytes.h"

#include "core/CRC.h"
#include "core/ChaCha.h"
#include "core/Exception.h"
#include "core/Format.h"

#include <cstring>

namespace vyr::foundation::qbv
{
    namespace
    {
        constexpr uint64_t Min(uint64_t a, uint64_t b) noexcept { return a < b ? a : b; }

        [[noreturn]] void ThrowOutOfBoundsSeek() { throw core::IOException("out of bounds seek"); }
    }

    // ---- BlockSource ----

    BlockSource::BlockSource(StreamLock& lock, core::Stream& stream, uint64_t start, uint64_t length,
                             uint8_t encryption, const uint8_t* key, uint64_t nonce)
        : m_lock(&lock), m_stream(&stream), m_start(start), m_length(length)
    {
        // Without encryption the key and nonce are not looked at, so a null key is fine here.
        if (encryption == EncryptionNone)
            return;
        if (encryption != EncryptionChaCha20)
            throw InvalidFormat(core::FormatToString("unknown encryption algorithm {0}", uint32_t(encryption)));
        if (key == nullptr)
            throw KeyRequired();
        m_enciphered = true;
        for (int i = 0; i < 4; ++i)
            m_cipher[i] = core::ChaChaConstant[i];
        // The ChaCha state: words 0 to 3 the constant, 4 to 11 the key of 32 bytes, 12 and 13 the
        // block counter, 14 and 15 the nonce. Fill sets the counter before each use.
        for (int i = 0; i < 8; ++i)
            m_cipher[4 + i] = bytes::Read32(key + 4 * i);
        m_cipher[14] = static_cast<uint32_t>(nonce);
        m_cipher[15] = static_cast<uint32_t>(nonce >> 32);
    }

    // Loads the buffer so that it covers position, starting at the 64-byte unit that holds it. On
    // an exception the buffer counts as empty.
    void BlockSource::Fill(uint64_t position)
    {
        // Whole 64-byte units, so every unit meets the keystream block of its
        // absolute file position; the last may reach into the block padding.
        const uint64_t d = position & ~uint64_t(63);
        // Rounds up to a whole unit, 100 to 128. Close to the largest value the addition would
        // wrap round, so the length is cut to the last whole unit instead.
        const uint64_t roundedLength = m_length > UINT64_MAX - 63 ? UINT64_MAX & ~uint64_t(63) : (m_length + 63) & ~uint64_t(63);
        const uint64_t f = Min(roundedLength, d + BufferSize);
        m_bufferedLength = 0;
        uint64_t e = 0;
        {
            // Held over both the seek and the read: another reader of the same stream could
            // otherwise move it in between. Deciphering works on the own buffer and needs no lock.
            StreamLockGuard guard(*m_lock);
            const uint64_t target = m_start + d;
            // Reading on where the last read on this stream ended saves the seek.
            const bool positioned = m_lock->KnownPosition() == target;
            // Unknown until the read has succeeded.
            m_lock->ForgetPosition();
            try
            {
                if (!positioned)
                    m_stream->Seek(target);
                e = m_stream->ReadUpTo(m_buffer, f - d);
                m_lock->SetKnownPosition(target + e);
            }
            catch (const core::EndOfStream&)
            {
                // A stream that refuses to move past its end has nothing there.
                e = 0;
            }
        }
        // A short read is accepted as long as it reaches position, so missing padding at the end
        // of the package does no harm. With a length of 100 and position 70, d is 64: 36 bytes
        // suffice, but 6 or fewer end here.
        if (position >= d + e)
            throw InvalidFormat("package ends inside a file");
        if (m_enciphered)
        {
            // Counts units from the start of the stream, not of the file: with m_start 4096 and d
            // 128 the counter is 4224 / 64 = 66. This relies on m_start being a multiple of 64.
            const uint64_t counter = (m_start + d) / 64;
            m_cipher[12] = static_cast<uint32_t>(counter);
            m_cipher[13] = static_cast<uint32_t>(counter >> 32);
            core::ChaChaBlocks(m_cipher, m_buffer, e, 20);
        }
        m_bufferedStart = d;
        m_bufferedLength = e;
    }

    // Returns less than count only where the file ends, and 0 at or past its end. A package that
    // is too short throws from Fill.
    uint64_t BlockSource::ReadAt(uint64_t position, void* destination, uint64_t count)
    {
        if (position >= m_length)
            return 0;
        uint64_t left = Min(count, m_length - position);
        auto* out = static_cast<uint8_t*>(destination);
        uint64_t total = 0;
        while (left != 0)
        {
            // The first comparison must come first, as the subtraction would wrap for a position
            // before the buffer. A freshly emptied buffer fails the second one.
            if (position < m_bufferedStart || position - m_bufferedStart >= m_bufferedLength)
                Fill(position);
            // The buffer may hold padding behind the file's end; left was cut to m_length, so none
            // of it is handed out.
            const uint64_t n = Min(left, m_bufferedStart + m_bufferedLength - position);
            std::memcpy(out, m_buffer + (position - m_bufferedStart), n);
            out += n;
            position += n;
            left -= n;
            total += n;
        }
        return total;
    }

    // ---- StoreReader ----

    StoreReader::StoreReader(const BlockSource& source, uint64_t size, uint32_t crc, bool check)
        : m_source(source), m_size(size), m_expectedCrc(crc), m_check(check)
    {
    }

    uint64_t StoreReader::ReadSome(void* buffer, uint64_t size)
    {
        // The seeks keep m_position at or below m_size, so the difference cannot wrap.
        const uint64_t n = Min(size, m_size - m_position);
        if (n == 0)
            return 0;
        const uint64_t k = m_source.ReadAt(m_position, buffer, n);
        if (k == 0)
            throw InvalidFormat("package ends inside a file");
        // Only an unbroken pass from the start is checked.
        if (m_check && m_crcPosition == m_position)
        {
            // m_crcPosition is how far the checksum has come. After reading 100 bytes and seeking
            // back to 0, the repeated bytes are left out, and counting resumes if a read starts at
            // exactly 100. The comparison takes place once the last byte is counted.
            m_crc = core::CRC::Update(m_crc, buffer, k);
            m_crcPosition += k;
            if (m_crcPosition == m_size)
            {
                const uint32_t actual = core::CRC::Final(m_crc);
                if (actual != m_expectedCrc)
                    throw BadChecksum(core::FormatToString("crc32 mismatch, expected {0xw8}, actual {1xw8}",
                                                           m_expectedCrc, actual));
            }
        }
        m_position += k;
        return k;
    }

    void StoreReader::Seek(uint64_t position)
    {
        // The end itself is a valid position; the next read there returns 0.
        if (position > m_size)
            ThrowOutOfBoundsSeek();
        m_position = position;
    }

    void StoreReader::SeekRelative(int64_t offset)
    {
        if (offset < 0)
        {
            // Negated as an unsigned number, since the smallest int64_t has no positive
            // counterpart: here it becomes 2^63.
            const uint64_t back = uint64_t(0) - static_cast<uint64_t>(offset);
            if (m_position < back)
                ThrowOutOfBoundsSeek();
            m_position -= back;
        }
        else
        {
            // Compared with what is left, because adding first could overflow.
            if (m_size - m_position < static_cast<uint64_t>(offset))
                ThrowOutOfBoundsSeek();
            m_position += static_cast<uint64_t>(offset);
        }
    }

    void StoreReader::SeekFromEnd(uint64_t distance)
    {
        if (distance > m_size)
            ThrowOutOfBoundsSeek();
        m_position = m_size - distance;
    }

    // ---- CompressedReader ----

    CompressedReader::CompressedReader(const BlockSource& source, uint8_t algorithm, uint64_t expectedSize,
                                       uint32_t crc, bool check, bool exactInput)
        : m_source(source), m_algorithm(algorithm), m_check(check),
          m_exactInput(exactInput && algorithm == CompressionDeflate), m_expectedSize(expectedSize),
          m_expectedCrc(crc)
    {
        Reset();
    }

    CompressedReader::~CompressedReader() = default;

    const char* CompressedReader::Name() const noexcept
    {
        return m_algorithm == CompressionDeflate ? "deflate" : "brotli";
    }

    // Starts over with a new decoder at the beginning of the input. The decoder of the other
    // algorithm is dropped, so exactly one exists.
    void CompressedReader::Reset()
    {
        if (m_algorithm == CompressionDeflate)
        {
            m_brotli.Reset();
            m_inflater.Emplace(32768u);
        }
        else
        {
            m_inflater.Reset();
            m_brotli.Emplace();
        }
        m_ended = false;
        m_inputHeld = 0;
        m_inputConsumed = 0;
        m_sourcePosition = 0;
        m_produced = 0;
        m_crc = 0xFFFFFFFFu;
    }

    // Fetches input only when the last piece is used up, as the decoder may take part of it. False
    // means no input is left, which is no error yet: the decoder may still hold output.
    bool CompressedReader::Refill()
    {
        if (m_inputConsumed < m_inputHeld)
            return true;
        const uint64_t e = m_source.ReadAt(m_sourcePosition, m_input, InputSize);
        m_inputHeld = e;
        m_inputConsumed = 0;
        m_sourcePosition += e;
        return e != 0;
    }

    void CompressedReader::UpdateEnded()
    {
        if (m_algorithm == CompressionDeflate)
            m_ended = m_inflater->Finish();
        else
            m_ended = m_brotli->IsFinished();
    }

    uint64_t CompressedReader::Step(uint8_t* output, uint64_t room, uint64_t& consumed)
    {
        consumed = 0;
        const uint8_t* input = m_input + m_inputConsumed;
        uint64_t available = m_inputHeld - m_inputConsumed;
        try
        {
            if (m_algorithm == CompressionDeflate)
            {
                if (m_exactInput)
                {
                    // Everything the bits already taken allow comes first; a
                    // new byte is offered only when they are not enough, so
                    // no byte past the stream's end is ever taken.
                    uint64_t none = 0, written = room;
                    m_inflater->Decompress(input, none, output, written);
                    UpdateEnded();
                    if (written != 0 || m_ended)
                        return written;
                    available = Min(available, 1);
                }
                uint64_t written = room;
                m_inflater->Decompress(input, available, output, written);
                // Decompress takes the counts by reference: available went in as the bytes offered
                // and comes back as the bytes taken, written likewise for the output.
                m_inputConsumed += available;
                consumed = available;
                UpdateEnded();
                return written;
            }
            uint64_t written = room;
            m_brotli->Decompress(input, available, output, written);
            m_inputConsumed += available;
            consumed = available;
            UpdateEnded();
            return written;
        }
        catch (const core::deflate::Exception& error)
        {
            throw InvalidFormat(core::FormatToString("deflated data is damaged ({0})", error.Text()));
        }
        catch (const core::brotli::Exception& error)
        {
            throw InvalidFormat(core::FormatToString("brotli data is damaged ({0})", error.Text()));
        }
    }

    void CompressedReader::FinalCheck()
    {
        if (!m_check)
            return;
        if (m_produced != m_expectedSize)
            throw InvalidFormat(core::FormatToString("{0} data ended at {1} bytes, expected {2}",
                                                     core::StringView(Name()), m_produced, m_expectedSize));
        const uint32_t actual = core::CRC::Final(m_crc);
        if (actual != m_expectedCrc)
            throw BadChecksum(
                core::FormatToString("crc32 mismatch, expected {0xw8}, actual {1xw8}", m_expectedCrc, actual));
    }

    // Returns as soon as one step has produced something, so a short count does not mean the end;
    // 0 does, if size was not 0.
    uint64_t CompressedReader::ReadSome(void* buffer, uint64_t size)
    {
        if (size == 0 || m_ended)
            return 0;
        auto* out = static_cast<uint8_t*>(buffer);
        for (;;)
        {
            const bool available = Refill();
            uint64_t consumed = 0;
            const uint64_t k = Step(out, size, consumed);
            if (k > 0)
            {
                m_produced += k;
                // Tested before the caller can go on, so a stream that expands beyond its stated
                // size is stopped at the first step that exceeds it.
                if (m_produced > m_expectedSize)
                    throw InvalidFormat(core::FormatToString("overlong {0} stream", core::StringView(Name())));
                m_crc = core::CRC::Update(m_crc, out, k);
                // All bytes are out but the decoder has not seen its end mark. A caller who reads
                // exactly the expected size will not call again, so the rest is worked off and
                // checked now.
                if (m_produced == m_expectedSize && !m_ended)
                    Drain();
                if (m_ended)
                    FinalCheck();
                return k;
            }
            // The end can come without output, as for an empty file; the checks are due all the
            // same.
            if (m_ended)
            {
                FinalCheck();
                return 0;
            }
            if (!available)
                throw InvalidFormat(core::FormatToString("{0} data ended prematurely at {1} bytes, expected {2}",
                                                         core::StringView(Name()), m_produced, m_expectedSize));
            // There was input, yet nothing was taken or produced: repeating the step would loop
            // for ever.
            if (consumed == 0)
                throw InvalidFormat(core::FormatToString("{0} stream made no progress", core::StringView(Name())));
        }
    }

    // Runs the decoder to its end mark after the last expected byte. The scratch buffer is there
    // only to catch output, and a single byte of it makes the stream overlong.
    void CompressedReader::Drain()
    {
        uint8_t scratch[64];
        while (!m_ended)
        {
            const bool available = Refill();
            uint64_t consumed = 0;
            const uint64_t k = Step(scratch, sizeof scratch, consumed);
            if (k > 0)
                throw InvalidFormat(core::FormatToString("overlong {0} stream", core::StringView(Name())));
            if (m_ended)
                break;
            if (!available)
                throw InvalidFormat(core::FormatToString("{0} data ended prematurely", core::StringView(Name())));
            if (consumed == 0)
                throw InvalidFormat(core::FormatToString("{0} stream made no progress", core::StringView(Name())));
        }
    }

    void CompressedReader::Seek(uint64_t position)
    {
        // m_produced is also the read position, since all output goes straight to the caller.
        if (position == m_produced)
            return;
        if (position > m_expectedSize)
            ThrowOutOfBoundsSeek();
        // The decoder cannot jump, so any other target is reached by decoding from the start,
        // forwards as well: from 1000 to 1010 costs 1010 bytes. Many small seeks in a large file
        // are expensive.
        Reset();
        Skip(position);
    }
}
