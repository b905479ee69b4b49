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
}
