#include "core/MemoryStream.h"

#include "core/Exception.h"

#include <cstring>
#include <utility>

namespace core
{
    namespace
    {
        constexpr uint64_t SourcePiece = 512;
    }

    MemoryStream::MemoryStream(Stream& source, uint32_t mode) : m_mode(mode)
    {
        if (source.HasLength())
        {
            const uint64_t length = source.Length();
            const uint64_t position = source.Position();
            // A source standing past its end has nothing left to give.
            const uint64_t n = position < length ? length - position : 0;
            if (n == 0)
                return;
            m_bytes.Reserve(n);
            source.ReadExact(m_bytes.Data(), n);
            m_bytes.SetCount(n);
            return;
        }
        uint8_t piece[SourcePiece];
        for (;;)
        {
            const uint64_t n = source.ReadSome(piece, SourcePiece);
            if (n == 0)
                break;
            m_bytes.InsertRange(m_bytes.end(), piece, piece + n);
        }
    }

    MemoryStream::MemoryStream(MemoryStream&& other) noexcept
        : Stream(), m_bytes(std::move(other.m_bytes)), m_mode(other.m_mode), m_position(other.m_position),
          m_view(other.m_view), m_viewLength(other.m_viewLength), m_viewCapacity(other.m_viewCapacity),
          m_borrowed(other.m_borrowed)
    {
        other.m_position = 0;
        other.ForgetView();
    }

    MemoryStream& MemoryStream::operator=(MemoryStream&& other) noexcept
    {
        if (this != &other)
        {
            m_bytes.MoveAssign(std::move(other.m_bytes));
            m_mode = other.m_mode;
            m_position = other.m_position;
            m_view = other.m_view;
            m_viewLength = other.m_viewLength;
            m_viewCapacity = other.m_viewCapacity;
            m_borrowed = other.m_borrowed;
            other.m_position = 0;
            other.ForgetView();
        }
        return *this;
    }

    void MemoryStream::ForgetView() noexcept
    {
        m_view = nullptr;
        m_viewLength = 0;
        m_viewCapacity = 0;
        m_borrowed = false;
    }

    Array<uint8_t> MemoryStream::TakeBytes()
    {
        if (m_borrowed)
            return Array<uint8_t>(m_view, m_viewLength);
        Array<uint8_t> bytes(std::move(m_bytes));
        m_position = 0;
        return bytes;
    }

    uint64_t MemoryStream::ReadSome(void* buffer, uint64_t size)
    {
        if (!CanRead())
            throw StreamNotReadable();
        const uint64_t left = CurrentLength() - m_position;
        const uint64_t n = size < left ? size : left;
        if (n != 0)
        {
            std::memcpy(buffer, Data() + m_position, n);
            m_position += n;
        }
        return n;
    }

    void MemoryStream::ReadExact(void* buffer, uint64_t size)
    {
        if (!CanRead())
            throw StreamNotReadable();
        if (size > CurrentLength() - m_position)
            throw EndOfStream();
        if (size != 0)
        {
            std::memcpy(buffer, Data() + m_position, size);
            m_position += size;
        }
    }

    uint64_t MemoryStream::WriteSome(const void* data, uint64_t size)
    {
        if (!CanWrite())
            throw StreamNotWritable();
        if (size == 0)
            return 0;
        if (m_borrowed)
        {
            // What fits; a full buffer takes nothing, which a write of some
            // bytes must not answer with 0.
            const uint64_t room = m_viewCapacity - m_position;
            if (room == 0)
                throw EndOfStream();
            const uint64_t n = size < room ? size : room;
            WriteIntoView(data, n);
            return n;
        }
        if (size > UINT64_MAX - m_position)
            throw OutOfMemory();
        const uint64_t end = m_position + size;
        const auto* source = static_cast<const uint8_t*>(data);
        // The bytes may come from this stream's own storage, which growing
        // can move: find them again by their offset afterwards.
        const uint8_t* block = m_bytes.Data();
        const bool inside = block != nullptr && source >= block && source < block + m_bytes.Count();
        const uint64_t offset = inside ? static_cast<uint64_t>(source - block) : 0;
        ExtendTo(end, false);
        if (inside)
            source = m_bytes.Data() + offset;
        std::memmove(m_bytes.Data() + m_position, source, size);
        m_position = end;
        return size;
    }

    void MemoryStream::WriteAll(const void* data, uint64_t size)
    {
        if (m_borrowed && CanWrite())
        {
            if (size > m_viewCapacity - m_position)
                throw EndOfStream();
            if (size != 0)
                WriteIntoView(data, size);
            return;
        }
        WriteSome(data, size);
    }

    void MemoryStream::WriteIntoView(const void* data, uint64_t n) noexcept
    {
        // The bytes may come from the buffer itself.
        std::memmove(m_view + m_position, data, n);
        m_position += n;
        if (m_position > m_viewLength)
            m_viewLength = m_position;
    }

    void MemoryStream::MoveViewTo(uint64_t target)
    {
        if (target > ViewLimit())
            throw EndOfStream();
        m_position = target;
        if (target > m_viewLength)
            m_viewLength = target;
    }

    void MemoryStream::Skip(uint64_t count)
    {
        if (m_borrowed)
        {
            // Skipping passes over valid bytes only, also when writable.
            if (count > m_viewLength - m_position)
                throw EndOfStream();
            m_position += count;
            return;
        }
        if (count > UINT64_MAX - m_position)
            throw EndOfStream();
        MoveTo(m_position + count);
    }

    void MemoryStream::Seek(uint64_t position)
    {
        if (m_borrowed)
            MoveViewTo(position);
        else
            MoveTo(position);
    }

    void MemoryStream::SeekRelative(int64_t offset)
    {
        if (offset >= 0)
        {
            if (!m_borrowed)
                Skip(static_cast<uint64_t>(offset));
            else if (static_cast<uint64_t>(offset) > ViewLimit() - m_position)
                throw EndOfStream();
            else
                MoveViewTo(m_position + static_cast<uint64_t>(offset));
            return;
        }
        const uint64_t back = 0 - static_cast<uint64_t>(offset);
        if (back > m_position)
            throw EndOfStream();
        m_position -= back;
    }

    void MemoryStream::MoveTo(uint64_t target)
    {
        if (target > m_bytes.Count())
        {
            if (!CanWrite())
                throw EndOfStream();
            ExtendTo(target, true);
        }
        m_position = target;
    }

    void MemoryStream::ExtendTo(uint64_t end, bool zero)
    {
        const uint64_t count = m_bytes.Count();
        if (end <= count)
            return;
        // At least double the block, so that writing piece by piece costs
        // amortised linear time (a block that fits stays as it is). Raises
        // core::OutOfMemory with the content untouched.
        const uint64_t capacity = m_bytes.Capacity();
        if (end > capacity)
            m_bytes.Reserve(capacity <= UINT64_MAX / 4 && capacity * 2 > end ? capacity * 2 : end);
        if (zero)
            std::memset(m_bytes.Data() + count, 0, end - count);
        m_bytes.SetCount(end);
    }
}
