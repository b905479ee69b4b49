#include "core/Stream.h"

#include "core/Exception.h"

namespace core
{
    namespace
    {
        constexpr uint64_t CopyChunk = 4096;
        constexpr uint64_t SkipChunk = 512;

        inline uint64_t Min(uint64_t a, uint64_t b) noexcept { return a < b ? a : b; }
    }

    uint64_t Stream::ReadSome(void*, uint64_t) { throw StreamNotReadable(); }

    void Stream::ReadExact(void* buffer, uint64_t size)
    {
        auto* out = static_cast<uint8_t*>(buffer);
        while (size > 0)
        {
            const uint64_t n = ReadSome(out, size);
            if (n == 0)
                throw EndOfStream();
            out += n;
            size -= n;
        }
    }

    uint64_t Stream::ReadUpTo(void* buffer, uint64_t size)
    {
        auto* out = static_cast<uint8_t*>(buffer);
        uint64_t total = 0;
        while (size > 0)
        {
            const uint64_t n = ReadSome(out, size);
            if (n == 0)
                break;
            total += n;
            out += n;
            size -= n;
        }
        return total;
    }

    uint64_t Stream::WriteSome(const void*, uint64_t) { throw StreamNotWritable(); }

    void Stream::WriteAll(const void* data, uint64_t size)
    {
        const auto* in = static_cast<const uint8_t*>(data);
        while (size > 0)
        {
            const uint64_t n = WriteSome(in, size);
            in += n;
            size -= n;
        }
    }

    void Stream::CopyFrom(Stream& source, uint64_t count)
    {
        uint8_t buffer[CopyChunk];
        while (count > 0)
        {
            const uint64_t n = source.ReadSome(buffer, Min(count, CopyChunk));
            // A source that runs dry would otherwise be asked again for ever.
            if (n == 0)
                throw EndOfStream();
            WriteAll(buffer, n);
            count -= n;
        }
    }

    uint64_t Stream::Length() { throw StreamLengthUnknown(); }

    uint64_t Stream::Remaining()
    {
        const uint64_t position = Position();
        const uint64_t length = Length();
        // Some streams may stand past their end (a file pointer moved beyond
        // the file): nothing remains then, rather than a wrapped-around count.
        return position < length ? length - position : 0;
    }

    void Stream::Skip(uint64_t count)
    {
        uint8_t buffer[SkipChunk];
        while (count > 0)
        {
            const uint64_t n = ReadSome(buffer, Min(count, SkipChunk));
            if (n == 0)
                throw EndOfStream();
            count -= n;
        }
    }

    void Stream::Seek(uint64_t) { throw StreamNotSeekable(); }

    void Stream::SeekRelative(int64_t offset)
    {
        if (offset == 0)
            return;
        const uint64_t position = Position();
        if (offset > 0)
        {
            const uint64_t forward = static_cast<uint64_t>(offset);
            if (forward > UINT64_MAX - position)
                throw EndOfStream();
            Seek(position + forward);
        }
        else
        {
            // Negated in unsigned arithmetic, so INT64_MIN is a distance too.
            const uint64_t back = 0 - static_cast<uint64_t>(offset);
            if (back > position)
                throw EndOfStream();
            Seek(position - back);
        }
    }

    void Stream::SeekFromEnd(uint64_t distance)
    {
        const uint64_t length = Length();
        if (distance > length)
            throw EndOfStream();
        Seek(length - distance);
    }

    void Stream::Truncate() { throw StreamNotTruncateable(); }
}
