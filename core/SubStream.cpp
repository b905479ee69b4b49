#include "core/SubStream.h"

#include "core/Exception.h"

namespace core
{
    SubStream::SubStream(Stream& inner, uint64_t length) : m_inner(&inner), m_base(inner.Position()), m_length(length)
    {
        if (length > UINT64_MAX - m_base)
            throw InvalidArgument("The window reaches beyond the largest stream position.");
    }

    uint64_t SubStream::ReadSome(void* buffer, uint64_t size)
    {
        const uint64_t left = Left();
        const uint64_t n = m_inner->ReadSome(buffer, size < left ? size : left);
        m_position += n;
        return n;
    }

    void SubStream::ReadExact(void* buffer, uint64_t size)
    {
        if (size > Left())
            throw EndOfStream();
        m_inner->ReadExact(buffer, size);
        m_position += size;
    }

    uint64_t SubStream::WriteSome(const void* data, uint64_t size)
    {
        const uint64_t left = Left();
        // A full window takes nothing, which a write of some bytes must not
        // answer with 0.
        if (size != 0 && left == 0)
            throw EndOfStream();
        const uint64_t n = m_inner->WriteSome(data, size < left ? size : left);
        m_position += n;
        return n;
    }

    void SubStream::WriteAll(const void* data, uint64_t size)
    {
        if (size > Left())
            throw EndOfStream();
        m_inner->WriteAll(data, size);
        m_position += size;
    }

    void SubStream::Skip(uint64_t count)
    {
        if (count == 0)
            return;
        if (count > Left())
            throw EndOfStream();
        m_inner->Skip(count);
        m_position += count;
    }

    void SubStream::Seek(uint64_t position)
    {
        if (position > m_length)
            throw EndOfStream();
        m_inner->Seek(m_base + position);
        m_position = position;
    }

    void SubStream::SeekRelative(int64_t offset)
    {
        if (offset == 0)
            return;
        if (offset > 0 ? static_cast<uint64_t>(offset) > Left() : 0 - static_cast<uint64_t>(offset) > m_position)
            throw EndOfStream();
        m_inner->SeekRelative(offset);
        m_position += static_cast<uint64_t>(offset);
    }
}
