#pragma once

// The bytes behind a Blob or a File. browser::ByteSource is a counted provider of a fixed run of
// bytes: in memory, in a file the user picked, or in the file-system store
// (browser::storage::StoredSource). browser::BlobData is the ordered list of byte ranges of such
// sources that one Blob or File carries; it is the one way the engine reads a Blob's bytes.
//
// A source never changes the bytes it stands for: a source whose backing changed (a picked file
// edited on disk, a stored file written to) makes its reads answer false instead of returning
// other bytes. Nothing here raises but core::OutOfMemory.
// Sources are shared between threads (their count is atomic); a BlobData value is read on several
// threads at once only while none changes it (one made once and then only read).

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
        // The number of bytes the source stands for.
        virtual uint64_t Size() const noexcept = 0;
        // Copies exactly length bytes from offset into destination (the caller keeps the range
        // within the size); false when those bytes can no longer be produced.
        virtual bool Read(uint64_t offset, uint8_t* destination, uint64_t length) = 0;
        // The first byte when all bytes lie contiguously in memory, else null.
        virtual const uint8_t* Data() const noexcept { return nullptr; }

    protected:
        ByteSource() = default;
    };

    // A source over a file picked by the user, with the size and last-write time (FILETIME ticks)
    // read when it was picked; every read checks both again and fails once either differs.
    core::RCPtr<ByteSource> MakeFileSource(core::PathName path, uint64_t size, uint64_t lastWrite);

    // A source that owns bytes in memory.
    core::RCPtr<ByteSource> MakeMemorySource(core::Array<uint8_t>&& bytes);

    struct BlobPart
    {
        core::RCPtr<ByteSource> source;
        uint64_t offset = 0;
        uint64_t length = 0;
    };

    // The byte ranges of a Blob: no part is empty, each lies within its source, size is the sum
    // of the lengths. Copies share the sources.
    struct BlobData
    {
        core::Array<BlobPart> parts;
        uint64_t size = 0;

        // One part over a new memory source that takes the bytes; nothing for no bytes.
        static BlobData FromBytes(core::Array<uint8_t>&& bytes);
        // One part over the whole source; nothing for a null or empty source.
        static BlobData FromSource(core::RCPtr<ByteSource>&& source);

        // Appends one range, joining it to the last part when it continues it in the same source.
        void AppendPart(const BlobPart& part);
        // Appends every byte of the other data: small in-memory pieces (under 4096 bytes) are
        // copied together into memory parts, everything else shares its source.
        void Append(const BlobData& other);
        // The bytes [start, end) over the same sources; the caller keeps start <= end <= size.
        BlobData Slice(uint64_t start, uint64_t end) const;
        // Copies the range [offset, offset + length), which lies within the size; false at the
        // first source that cannot read (bytes already copied stay).
        bool ReadRange(uint64_t offset, uint8_t* destination, uint64_t length) const;
        // Every byte into out (emptied first); false and out empty when a source cannot read.
        bool ReadAll(core::Array<uint8_t>& out) const;
    };
}
