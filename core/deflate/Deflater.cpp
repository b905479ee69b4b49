#include "core/deflate/Deflater.h"

#include "core/Allocator.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/Stream.h"

#include <zlib.h>

#include <cstring>

namespace core::deflate
{
    namespace
    {
        constexpr int DefaultLevel = 9;
        // Negative: raw deflate, no zlib header or checksum; 2^15 = 32768 bytes.
        constexpr int WindowBits = -15;
        constexpr int MemoryLevel = 8;
        // zlib counts input in 32-bit units.
        constexpr uint64_t LargestInput = 0xFFFFFFFFu;
    }

    Deflater::Deflater() : Deflater(DefaultLevel) {}

    Deflater::Deflater(int level) : Deflater(level, MemoryLevel) {}

    Deflater::Deflater(int level, int memoryLevel) : Deflater(level, memoryLevel, 0) {}

    Deflater::Deflater(int level, int memoryLevel, uint32_t segmentBytes)
        : m_segmentBytes(segmentBytes), m_segmentLeft(segmentBytes)
    {
        if (level < 1 || level > 9)
            throw InvalidArgument(
                FormatToString("The deflate level {0} is not between 1 and 9.", static_cast<int32_t>(level)).View());
        if (memoryLevel < 1 || memoryLevel > 9)
            throw InvalidArgument(FormatToString("The deflate memory level {0} is not between 1 and 9.",
                                                 static_cast<int32_t>(memoryLevel))
                                      .View());
        if (segmentBytes > LargestSegment)
            throw InvalidArgument(FormatToString("The deflate segment of {0} bytes is larger than {1}.", segmentBytes,
                                                 LargestSegment)
                                      .View());
        void* record = SystemDefaultAllocator::Allocate(sizeof(z_stream));
        if (record == nullptr)
            throw OutOfMemory();
        std::memset(record, 0, sizeof(z_stream));
        m_stream = static_cast<z_stream*>(record);
        // deflateInit2 ends with deflateReset; zlib's default allocators.
        const int result = ::deflateInit2(m_stream, level, Z_DEFLATED, WindowBits, memoryLevel, Z_DEFAULT_STRATEGY);
        if (result == Z_OK)
            return;
        // zlib freed whatever it had set up: only the record remains.
        ReleaseStream();
        CORE_LOG_ERROR(FormatToString("deflateInit failed: {0}", static_cast<int32_t>(result)));
        if (result == Z_MEM_ERROR)
            throw OutOfMemory();
        throw Exception();
    }

    Deflater::~Deflater()
    {
        if (m_stream == nullptr)
            return;
        ::deflateEnd(m_stream);
        ReleaseStream();
    }

    void Deflater::ReleaseStream() noexcept
    {
        SystemDefaultAllocator::Free(m_stream);
        m_stream = nullptr;
    }

    uint32_t Deflater::Deflate(uint8_t* buffer, uint32_t bufferSize, bool& ended)
    {
        m_stream->next_out = buffer;
        m_stream->avail_out = bufferSize;
        const int result = ::deflate(m_stream, m_finishing ? Z_FINISH : Z_NO_FLUSH);
        // Z_BUF_ERROR only says that no progress was possible this time.
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
            throw Exception();
        ended = result == Z_STREAM_END;
        return bufferSize - m_stream->avail_out;
    }

    void Deflater::Write(Stream& target, const void* data, uint64_t size, uint8_t* buffer, uint32_t bufferSize)
    {
        // Without room for output zlib could never make progress.
        if (size != 0 && bufferSize == 0)
            ThrowInvalidArgument();
        const auto* input = static_cast<const uint8_t*>(data);
        while (size > 0)
        {
            if (m_finishing && size > m_finalInputLeft)
                throw StreamEnded();
            uint64_t n = size < LargestInput ? size : LargestInput;
            if (m_segmentBytes != 0 && !m_finishing)
            {
                // Cut only when more input comes, so that the last segment needs no empty block.
                if (m_segmentLeft == 0)
                {
                    Cut(target, bufferSize);
                    m_segmentLeft = m_segmentBytes;
                }
                n = n < m_segmentLeft ? n : m_segmentLeft;
            }
            m_stream->next_in = const_cast<Bytef*>(input);
            m_stream->avail_in = static_cast<uInt>(n);
            bool ended = false;
            const uint32_t produced = Deflate(buffer, bufferSize, ended);
            const uint64_t consumed = n - m_stream->avail_in;
            if (m_finishing)
                m_finalInputLeft -= consumed;
            else if (m_segmentBytes != 0)
                m_segmentLeft -= static_cast<uint32_t>(consumed);
            if (produced > 0)
                target.WriteAll(buffer, produced);
            input += consumed;
            size -= consumed;
        }
        m_stream->next_in = nullptr;
        m_stream->avail_in = 0;
    }

    void Deflater::Cut(Stream& target, uint32_t pieceSize)
    {
        // What a flush can give: what zlib holds, the current block (no larger than the segment's
        // input stored, with its headers) and the empty block.
        unsigned pending = 0;
        int bits = 0;
        if (::deflatePending(m_stream, &pending, &bits) != Z_OK)
            throw Exception();
        const uint64_t room = uint64_t(pending) + m_segmentBytes + 64;
        if (m_cutOutput.Count() < room)
            m_cutOutput.Resize(room);
        m_stream->next_in = nullptr;
        m_stream->avail_in = 0;
        m_stream->next_out = m_cutOutput.Data();
        m_stream->avail_out = static_cast<uInt>(m_cutOutput.Count());
        // A cut always follows input, so the flush always makes progress: anything but Z_OK (a
        // second cut with nothing between, after a failed write) would lose bytes silently.
        const int result = ::deflate(m_stream, Z_SYNC_FLUSH);
        if (result != Z_OK || m_stream->avail_out == 0)
            throw Exception();
        const uint64_t produced = m_cutOutput.Count() - m_stream->avail_out;
        for (uint64_t at = 0; at < produced; at += pieceSize)
            target.WriteAll(m_cutOutput.Data() + at, produced - at < pieceSize ? produced - at : pieceSize);
        // Raw deflate: no header follows, and the blocks after the flush continue the same stream.
        if (::deflateReset(m_stream) != Z_OK)
            throw Exception();
    }

    void Deflater::Finish(Stream& target, uint8_t* buffer, uint32_t bufferSize)
    {
        if (bufferSize == 0)
            ThrowInvalidArgument();
        m_finishing = true;
        m_finalInputLeft = 0;
        m_stream->next_in = nullptr;
        m_stream->avail_in = 0;
        for (;;)
        {
            bool ended = false;
            const uint32_t produced = Deflate(buffer, bufferSize, ended);
            if (produced > 0)
                target.WriteAll(buffer, produced);
            if (ended)
                return;
            // Still not at the end and nothing came out: the data would be
            // cut short, so say so rather than leave a broken stream behind.
            if (produced == 0)
                throw Exception();
        }
    }
}
