/*
 * Holds blob contents as a list of counted parts, each a range of a byte source that is either an
 * array in memory or a file on disk. Appending and slicing work on that list and share the
 * sources, so file bytes are read only when ReadRange or ReadAll asks for them. The editing paths
 * go through AppendPart, which keeps the parts non-empty and the total size equal to the sum of
 * their lengths. A source's Data() tells the paths apart: non-null bytes may be copied directly,
 * while null means going through Read, which can fail.
 */
#include "browser/storage/ByteSource.h"

#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/Optional.h"

#include <cstring>

namespace browser
{
    namespace
    {
        // Pieces shorter than this are copied together instead of keeping a part each.
        constexpr uint64_t SmallPieceLimit = 4096;

        class MemorySource final : public ByteSource
        {
        public:
            explicit MemorySource(core::Array<uint8_t>&& bytes) noexcept : m_bytes(static_cast<core::Array<uint8_t>&&>(bytes)) {}
            uint64_t Size() const noexcept override { return m_bytes.Count(); }
            bool Read(uint64_t offset, uint8_t* destination, uint64_t length) override
            {
                // There is no bounds check, so the caller keeps offset + length within Size(). An
                // empty array may have no storage, hence no memcpy for a zero length.
                if (length != 0)
                    std::memcpy(destination, m_bytes.Data() + offset, length);
                return true;
            }
            const uint8_t* Data() const noexcept override { return m_bytes.Data(); }

        private:
            core::Array<uint8_t> m_bytes;
        };

        // Keeps only the path and the size and write time it was given, so a file that has since
        // changed fails to read instead of yielding other bytes.
        class FileSource final : public ByteSource
        {
        public:
            FileSource(core::PathName path, uint64_t size, uint64_t lastWrite)
                : m_path(static_cast<core::PathName&&>(path)), m_size(size), m_lastWrite(lastWrite)
            {
            }
            uint64_t Size() const noexcept override { return m_size; }
            bool Read(uint64_t offset, uint8_t* destination, uint64_t length) override
            {
                // 1. The file must still be the one that was picked.
                const core::Optional<core::FileInfo> info = core::FileSystem::GetInfo(m_path);
                if (!info || info->is_directory || info->size != m_size || info->modified != m_lastWrite)
                    return false;
                try
                {
                    // 2. to 6. Opened anew for every read; the handle closes on every way out. A
                    // failed seek is logged by the file layer.
                    core::FileHandle file(m_path, core::FileMode::Read);
                    file.SeekTo(offset);
                    uint64_t filled = 0;
                    while (filled < length)
                    {
                        // A read may return fewer bytes than asked, so the loop goes on from where
                        // it stopped. Zero means the file ended early; the destination may then be
                        // partly written.
                        const uint64_t n = file.Read(destination + filled, length - filled);
                        if (n == 0)
                            return false;
                        filled += n;
                    }
                    return true;
                }
                catch (const core::OutOfMemory&)
                {
                    // Caught ahead of the general handler so that running out of memory reaches
                    // the caller instead of looking like an unreadable file.
                    throw;
                }
                catch (const core::Exception&)
                {
                    return false;
                }
            }

        private:
            core::PathName m_path;
            uint64_t m_size;
            uint64_t m_lastWrite;
        };
    }

    core::RCPtr<ByteSource> MakeFileSource(core::PathName path, uint64_t size, uint64_t lastWrite)
    {
        return core::RCPtr<ByteSource>(new FileSource(static_cast<core::PathName&&>(path), size, lastWrite));
    }

    core::RCPtr<ByteSource> MakeMemorySource(core::Array<uint8_t>&& bytes)
    {
        return core::RCPtr<ByteSource>(new MemorySource(static_cast<core::Array<uint8_t>&&>(bytes)));
    }

    BlobData BlobData::FromBytes(core::Array<uint8_t>&& bytes)
    {
        if (bytes.IsEmpty())
        {
            // Takes over the array here too, so the caller's storage is given up whether or not it
            // held bytes.
            core::Array<uint8_t> freed(static_cast<core::Array<uint8_t>&&>(bytes));
            return BlobData();
        }
        return FromSource(MakeMemorySource(static_cast<core::Array<uint8_t>&&>(bytes)));
    }

    BlobData BlobData::FromSource(core::RCPtr<ByteSource>&& source)
    {
        core::RCPtr<ByteSource> taken(static_cast<core::RCPtr<ByteSource>&&>(source));
        BlobData data;
        if (taken && taken->Size() != 0)
        {
            // Read before the pointer is moved into the part below.
            const uint64_t size = taken->Size();
            data.parts.PushBack(BlobPart{static_cast<core::RCPtr<ByteSource>&&>(taken), 0, size});
            data.size = size;
        }
        return data;
    }

    // Extends the last part when the new one continues it in the same source: offset 0, length 100
    // followed by offset 100, length 50 becomes offset 0, length 150. The argument must not be an
    // element of this list, because growing the list can move its elements.
    void BlobData::AppendPart(const BlobPart& part)
    {
        if (part.length == 0)
            return;
        if (!parts.IsEmpty())
        {
            BlobPart& last = parts[parts.Count() - 1];
            if (last.source.Get() == part.source.Get() && last.offset + last.length == part.offset)
            {
                last.length += part.length;
                size += part.length;
                return;
            }
        }
        if (parts.Count() == parts.Capacity())
            parts.Reserve(parts.Capacity() == 0 ? 1 : parts.Capacity() * 2);
        parts.PushBack(BlobPart{part.source, part.offset, part.length});
        size += part.length;
    }

    void BlobData::Append(const BlobData& other)
    {
        // A copy of the list first: the other data may be this one.
        const core::Array<BlobPart> adding = other.parts;
        for (const BlobPart& part : adding)
        {
            const uint8_t* bytes = part.source->Data();
            // Short pieces in memory are copied, which also avoids keeping a large source alive
            // for a few bytes. File pieces stay as references whatever their length.
            if (part.length < SmallPieceLimit && bytes != nullptr)
            {
                core::Array<uint8_t> buffer;
                if (!parts.IsEmpty())
                {
                    const BlobPart& last = parts[parts.Count() - 1];
                    const uint8_t* lastBytes = last.source->Data();
                    // With a last part of 3000 bytes and a new one of 2000, both go into one
                    // 5000-byte source. That is over the limit, so the next short piece starts a
                    // new buffer, and no merged buffer reaches 8192 bytes.
                    if (last.length < SmallPieceLimit && lastBytes != nullptr)
                    {
                        buffer.Reserve(last.length + part.length);
                        buffer.InsertRange(buffer.end(), lastBytes + last.offset, lastBytes + last.offset + last.length);
                        // AppendPart adds the merged length again, so the old part's share comes
                        // off first. The part is dropped only after its bytes are copied, since
                        // that may free them.
                        size -= last.length;
                        parts.Resize(parts.Count() - 1);
                    }
                }
                buffer.InsertRange(buffer.end(), bytes + part.offset, bytes + part.offset + part.length);
                const uint64_t length = buffer.Count();
                AppendPart(BlobPart{MakeMemorySource(static_cast<core::Array<uint8_t>&&>(buffer)), 0, length});
            }
            else
                AppendPart(part);
        }
    }

    // Copies no bytes. With parts of 100 and 50 bytes, Slice(80, 120) takes 20 bytes at 80 in the
    // first and 20 at 0 in the second. An end past the blob is cut to its size, and a start at or
    // after the end gives an empty blob.
    BlobData BlobData::Slice(uint64_t start, uint64_t end) const
    {
        BlobData slice;
        uint64_t sum = 0;
        for (const BlobPart& part : parts)
        {
            if (sum >= end)
                break;
            const uint64_t lo = start > sum ? start : sum;
            const uint64_t hi = end < sum + part.length ? end : sum + part.length;
            if (lo < hi)
                slice.AppendPart(BlobPart{part.source, part.offset + lo - sum, hi - lo});
            sum += part.length;
        }
        return slice;
    }

    // With the same two parts, offset 90 and length 20 put 10 bytes at the destination and 10 more
    // at destination + 10. The range must lie within the blob: bytes beyond the last part are left
    // unwritten and the result is still true. After a failure, earlier parts may already have been
    // written.
    bool BlobData::ReadRange(uint64_t offset, uint8_t* destination, uint64_t length) const
    {
        const uint64_t end = offset + length;
        uint64_t sum = 0;
        for (const BlobPart& part : parts)
        {
            if (sum >= end)
                break;
            const uint64_t lo = sum > offset ? sum : offset;
            const uint64_t hi = end < sum + part.length ? end : sum + part.length;
            if (lo < hi && !part.source->Read(part.offset + lo - sum, destination + (lo - offset), hi - lo))
                return false;
            sum += part.length;
        }
        return true;
    }

    bool BlobData::ReadAll(core::Array<uint8_t>& out) const
    {
        out.Resize(0);
        if (parts.Count() == 1)
        {
            const uint8_t* bytes = parts[0].source->Data();
            if (bytes != nullptr)
            {
                // With a single part, size is that part's length, so one copy suffices and the
                // buffer need not be sized beforehand.
                out.InsertRange(out.end(), bytes + parts[0].offset, bytes + parts[0].offset + size);
                return true;
            }
        }
        out.Resize(size);
        if (!ReadRange(0, out.Data(), size))
        {
            // A failed read leaves the output empty, not half filled.
            out.Resize(0);
            return false;
        }
        return true;
    }
}
