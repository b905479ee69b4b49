#pragma once

// The bytes behind a Blob or a File: a counted browser::ByteSource, of which
// browser::FileSource reads a local file by offset and length through a
// handle of its own, and the browser::BlobPartList that a Blob is made of.
// A read that fails raises the base library's exception of the file system.

#include "core/Array.h"
#include "core/PathName.h"
#include "core/Pointer.h"

#include <cstdint>

namespace browser
{
    class ByteSource : public core::detail::AtomicRefCountBase<ByteSource>
    {
    public:
        ~ByteSource() override = default;
        virtual uint64_t Size() const noexcept = 0;
        // Up to length bytes from offset (fewer at the end); appended to out.
        virtual void Read(uint64_t offset, uint64_t length, core::Array<uint8_t>& out) = 0;

    protected:
        ByteSource() = default;
    };

    class FileSource final : public ByteSource
    {
    public:
        // The size and last-write time are those read when the file was picked.
        FileSource(core::PathName path, uint64_t size, uint64_t lastWrite);

        uint64_t Size() const noexcept override { return m_size; }
        void Read(uint64_t offset, uint64_t length, core::Array<uint8_t>& out) override;
        const core::PathName& Path() const noexcept { return m_path; }
        // 100-nanosecond ticks since 1601-01-01 UTC.
        uint64_t LastWrite() const noexcept { return m_lastWrite; }

    private:
        core::PathName m_path;
        uint64_t m_size;
        uint64_t m_lastWrite;
    };

    // Bytes held in memory: a Blob made from strings and buffers.
    class MemorySource final : public ByteSource
    {
    public:
        explicit MemorySource(core::Array<uint8_t>&& bytes) noexcept : m_bytes(static_cast<core::Array<uint8_t>&&>(bytes)) {}
        uint64_t Size() const noexcept override { return m_bytes.Count(); }
        void Read(uint64_t offset, uint64_t length, core::Array<uint8_t>& out) override;
        const core::Array<uint8_t>& Bytes() const noexcept { return m_bytes; }

    private:
        core::Array<uint8_t> m_bytes;
    };

    struct BlobPart
    {
        core::RCPtr<ByteSource> source;
        uint64_t offset = 0;
        uint64_t length = 0;
    };

    struct BlobPartList
    {
        core::Array<BlobPart> parts;
        uint64_t size = 0;

        // One part covering the whole source; none for an empty source.
        static BlobPartList FromSource(core::RCPtr<ByteSource> source);
        // All the bytes of every part, in order.
        core::Array<uint8_t> ReadAll() const;
        // A list of the same parts, holding one more count on each source: a cloned file
        // control shares the bytes of its source's files.
        static BlobPartList Copy(const BlobPartList& list);
        // One part over a new in-memory source that takes the bytes over; none for no bytes.
        static BlobPartList FromBytes(core::Array<uint8_t>&& bytes);
        // Appends the other list's parts, sharing their sources.
        void Append(const BlobPartList& other);
        // The parts that overlap [start, start + length), each cut to that range, sharing sources.
        BlobPartList Slice(uint64_t start, uint64_t length) const;
    };

    // The name the form-control state and cloning use for a file's parts.
    using BlobParts = BlobPartList;
}
