#include "browser/storage/ByteSource.h"

#include "core/FileStream.h"

namespace browser
{
    FileSource::FileSource(core::PathName path, uint64_t size, uint64_t lastWrite)
        : m_path(static_cast<core::PathName&&>(path)), m_size(size), m_lastWrite(lastWrite)
    {
    }

    void FileSource::Read(uint64_t offset, uint64_t length, core::Array<uint8_t>& out)
    {
        core::FileHandle file(m_path, core::FileMode::Read);
        file.SeekTo(offset);
        const uint64_t at = out.Count();
        out.Resize(at + length);
        uint64_t filled = 0;
        while (filled < length)
        {
            const uint64_t n = file.Read(out.Data() + at + filled, length - filled);
            if (n == 0)
                break;
            filled += n;
        }
        out.Resize(at + filled);
    }

    BlobPartList BlobPartList::FromSource(core::RCPtr<ByteSource> source)
    {
        BlobPartList list;
        const uint64_t size = source->Size();
        if (size != 0)
        {
            list.parts.PushBack(BlobPart{static_cast<core::RCPtr<ByteSource>&&>(source), 0, size});
            list.size = size;
        }
        return list;
    }

    core::Array<uint8_t> BlobPartList::ReadAll() const
    {
        core::Array<uint8_t> bytes;
        for (const BlobPart& part : parts)
            part.source->Read(part.offset, part.length, bytes);
        return bytes;
    }

    BlobPartList BlobPartList::Copy(const BlobPartList& list)
    {
        BlobPartList copy;
        copy.parts.Reserve(list.parts.Count());
        for (const BlobPart& part : list.parts)
            copy.parts.PushBack(BlobPart{part.source, part.offset, part.length});
        copy.size = list.size;
        return copy;
    }

    void MemorySource::Read(uint64_t offset, uint64_t length, core::Array<uint8_t>& out)
    {
        if (offset >= m_bytes.Count())
            return;
        const uint64_t available = m_bytes.Count() - offset;
        const uint64_t n = length < available ? length : available;
        out.InsertRange(out.end(), m_bytes.Data() + offset, m_bytes.Data() + offset + n);
    }

    BlobPartList BlobPartList::FromBytes(core::Array<uint8_t>&& bytes)
    {
        if (bytes.IsEmpty())
            return BlobPartList();
        return FromSource(core::RCPtr<ByteSource>(new MemorySource(static_cast<core::Array<uint8_t>&&>(bytes))));
    }

    void BlobPartList::Append(const BlobPartList& other)
    {
        parts.Reserve(parts.Count() + other.parts.Count());
        for (const BlobPart& part : other.parts)
            if (part.length != 0)
            {
                parts.PushBack(BlobPart{part.source, part.offset, part.length});
                size += part.length;
            }
    }

    BlobPartList BlobPartList::Slice(uint64_t start, uint64_t length) const
    {
        BlobPartList slice;
        if (length == 0)
            return slice;
        const uint64_t end = start + length;
        uint64_t at = 0;
        for (const BlobPart& part : parts)
        {
            const uint64_t partEnd = at + part.length;
            if (partEnd > start && at < end)
            {
                const uint64_t from = start > at ? start - at : 0;
                const uint64_t to = end < partEnd ? end - at : part.length;
                slice.parts.PushBack(BlobPart{part.source, part.offset + from, to - from});
                slice.size += to - from;
            }
            at = partEnd;
            if (at >= end)
                break;
        }
        return slice;
    }
}
