// The writing half of vyr::foundation::qbv::Package: block bookkeeping,
// entry placement, and the commit that rewrites the tables and the header.

#include "vyr/foundation/qbv/Package.h"

#include "vyr/foundation/qbv/EntryStream.h"
#include "vyr/foundation/qbv/Exceptions.h"
#include "vyr/foundation/qbv/PackageBytes.h"

#include "core/CRC.h"
#include "core/ChaCha.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "core/MemoryStream.h"
#include "core/deflate/Deflater.h"

#include <cstring>

namespace vyr::foundation::qbv
{
    namespace
    {
        // The fixed fields take 32 of the header's 512 bytes and 12 of a table header's 512, which
        // leaves 480 and 500 bytes for the extensions.
        constexpr uint64_t MaxHeaderExtension = MaxHeaderSize - MinHeaderSize;
        constexpr uint64_t MaxTableExtension = MaxTableHeaderSize - MinTableHeaderSize;
        // Used as a limit on the end block, not only on single numbers: the end may reach
        // 0xFFFFFFFF, so the last block handed out is 0xFFFFFFFE and the end block still fits a
        // 32-bit field.
        constexpr uint64_t MaxBlockNumber = 0xFFFFFFFFu;

        constexpr uint64_t Min(uint64_t a, uint64_t b) noexcept { return a < b ? a : b; }

        // Rounds up by looking at the remainder instead of adding to the size first, so sizes near
        // the top of 64 bits do not wrap. With shift 9, 1025 bytes give 2 + 1 = 3 blocks, 1024
        // give 2 and 0 give 0.
        constexpr uint64_t BlocksFor(uint64_t bytes, uint32_t shift) noexcept
        {
            return (bytes >> shift) + ((bytes & ((uint64_t(1) << shift) - 1)) != 0 ? 1 : 0);
        }

        [[noreturn]] void ThrowOutOfBlockNumbers() { throw FileTooLarge("the package is out of block numbers"); }

        [[noreturn]] void ThrowBrotliNotWritable()
        {
            throw core::FeatureNotSupported(
                "The package writer compresses with deflate only; Brotli entries must be added already compressed.");
        }

        // A name reachable by a path: components joined by single "/", none
        // of them empty, "." or "..".
        bool IsValidName(core::StringView name) noexcept
        {
            if (name.Length() == 0)
                return false;
            const char* begin = name.Begin();
            const char* const end = name.End();
            while (true)
            {
                const char* slash = begin;
                while (slash != end && *slash != '/')
                    ++slash;
                const uint64_t length = static_cast<uint64_t>(slash - begin);
                // The empty component covers a leading slash, a doubled one and a trailing one:
                // for "a/" the second round starts at the end and finds length 0. Only exactly "."
                // and ".." are refused, so "..." and ".a" pass.
                if (length == 0 || (length == 1 && begin[0] == '.') ||
                    (length == 2 && begin[0] == '.' && begin[1] == '.'))
                    return false;
                if (slash == end)
                    return true;
                begin = slash + 1;
            }
        }
    }

    void Package::RequireWritable() const
    {
        if (!m_writable)
            throw core::LogicError("the package was not opened for writing");
    }

    // The shift is checked before anything is touched, so a refused call leaves the object as it
    // was. After that the whole state is replaced under the table lock, except the key: one set
    // earlier stays in force for the new package.
    void Package::Create(core::Stream& stream, uint32_t blockSizeShift, uint64_t nonce)
    {
        if (blockSizeShift < MinBlockSizeShift || blockSizeShift > MaxBlockSizeShift)
            throw core::InvalidArgument(core::FormatToString("block size shift {0} is outside {1} to {2}",
                                                             blockSizeShift, MinBlockSizeShift, MaxBlockSizeShift));
        core::SpinWriteGuard guard(m_tableLock);
        {
            StreamLockGuard lock(m_streamLock);
            // The remembered position belongs to the previous stream. Kept, it could make a read
            // on the new stream skip a positioning it needs.
            m_streamLock.ForgetPosition();
        }
        m_stream = &stream;
        m_writable = true;
        // Starts as modified so that a commit writes the header and file table even if no entry is
        // ever added.
        m_modified = true;
        m_blockShift = blockSizeShift;
        m_blockSize = uint32_t(1) << blockSizeShift;
        m_headerSize = MinHeaderSize;
        m_tableEncryption = EncryptionNone;
        m_tableCompression = CompressionStored;
        m_nonce = nonce;
        m_headerExtension.Clear();
        m_fileTableExtension.Clear();
        m_filenameTableExtension.Clear();
        m_entries.Clear();
        // Entries 2 to 15 stay Empty here; entry 2 gets its type in CommitLocked, and only when
        // there are names to store.
        m_entries.Resize(ReservedEntries);
        m_filenameIndexes.Clear();
        // Kept at the same length as m_entries, since both are indexed by entry number. The values
        // do not matter yet: CommitLocked assigns each one before the file table is serialised.
        m_filenameIndexes.Resize(ReservedEntries);
        Entry& header = m_entries[0];
        header.type = uint8_t(EntryType::Header);
        header.size = MinHeaderSize;
        header.storedSize = MinHeaderSize;
        // One block is enough for any header, because the largest header and the smallest block
        // are both 512 bytes.
        header.blockCount = 1;
        m_entries[1].type = uint8_t(EntryType::FileTable);
        m_names.Clear();
        m_freeExtents.Clear();
        m_pendingFree.Clear();
        // Block 0 is the header's, so the first allocation from the end returns block 1.
        m_endBlock = 1;
    }

    // Loading and the switch to writable happen under one hold of the table lock, so a thread that
    // takes the lock sees either the state before or a package ready for changes. The flag is set
    // last, so a load that raises does not reach it.
    void Package::OpenForWriting(core::Stream& stream)
    {
        core::SpinWriteGuard guard(m_tableLock);
        OpenLocked(stream);
        m_pendingFree.Clear();
        m_writable = true;
    }

    // Affects the two tables only; each entry carries its own encryption and compression bytes.
    // The key is not asked for here but at the commit, so SetKey may follow this call.
    void Package::SetTableFormat(uint8_t encryption, uint8_t compression)
    {
        core::SpinWriteGuard guard(m_tableLock);
        RequireWritable();
        if (compression == CompressionBrotli)
            ThrowBrotliNotWritable();
        if (compression != CompressionStored && compression != CompressionDeflate)
            throw core::InvalidArgument(core::FormatToString("unknown compression algorithm {0}", uint32_t(compression)));
        if (encryption != EncryptionNone && encryption != EncryptionChaCha20)
            throw core::InvalidArgument(core::FormatToString("unknown encryption algorithm {0}", uint32_t(encryption)));
        m_tableEncryption = encryption;
        m_tableCompression = compression;
        m_modified = true;
    }

    void Package::SetHeaderExtension(const void* bytes, uint64_t length)
    {
        core::SpinWriteGuard guard(m_tableLock);
        RequireWritable();
        // Besides the format's limit, this protects CommitLocked, which builds the header in a
        // fixed buffer of 512 bytes: 32 + 480 just fills it.
        if (length > MaxHeaderExtension)
            throw core::InvalidArgument(
                core::FormatToString("a header extension holds at most {0} bytes", MaxHeaderExtension));
        m_headerExtension = core::Array<uint8_t>(static_cast<const uint8_t*>(bytes), length);
        m_modified = true;
    }

    void Package::SetFileTableExtension(const void* bytes, uint64_t length)
    {
        core::SpinWriteGuard guard(m_tableLock);
        RequireWritable();
        // Keeps the table header at 512 bytes or less. SerialiseFileTable places the extension at
        // offset 8, before the closing CRC.
        if (length > MaxTableExtension)
            throw core::InvalidArgument(
                core::FormatToString("a table header extension holds at most {0} bytes", MaxTableExtension));
        m_fileTableExtension = core::Array<uint8_t>(static_cast<const uint8_t*>(bytes), length);
        m_modified = true;
    }

    void Package::SetFilenameTableExtension(const void* bytes, uint64_t length)
    {
        core::SpinWriteGuard guard(m_tableLock);
        RequireWritable();
        if (length > MaxTableExtension)
            throw core::InvalidArgument(
                core::FormatToString("a table header extension holds at most {0} bytes", MaxTableExtension));
        m_filenameTableExtension = core::Array<uint8_t>(static_cast<const uint8_t*>(bytes), length);
        m_modified = true;
    }

    // ---- Entries ----

    void Package::CheckNewName(core::StringView name) const
    {
        // The filename table stores the length of a name in one byte.
        if (name.Length() > MaxNameLength)
            throw core::InvalidArgument(
                core::FormatToString("the name '{0}' is longer than {1} bytes", name, MaxNameLength));
        if (!IsValidName(name))
            throw core::InvalidArgument(core::FormatToString("'{0}' is not a valid name for a package entry", name));
        // A name already in the map is replaced, not added, so it is accepted even when the
        // package is full. With at most 65535 names the indexes end at 65534 and never collide
        // with NoFilename.
        if (!m_names.Contains(name) && m_names.Count() >= MaxNames)
            throw core::InvalidArgument(core::FormatToString("a package holds at most {0} names", MaxNames));
    }

    void Package::CheckEntryFormat(uint8_t compression, uint8_t encryption) const
    {
        if (compression != CompressionStored && compression != CompressionDeflate && compression != CompressionBrotli)
            throw core::InvalidArgument(core::FormatToString("unknown compression algorithm {0}", uint32_t(compression)));
        if (encryption != EncryptionNone && encryption != EncryptionChaCha20)
            throw core::InvalidArgument(core::FormatToString("unknown encryption algorithm {0}", uint32_t(encryption)));
        // Asked before any entry of the same name is given up, so that forgetting the key does not
        // cost the old contents.
        if (encryption != EncryptionNone && !m_hasKey)
            throw KeyRequired();
    }

    uint64_t Package::FreeSlot()
    {
        // All three conditions count, not the type alone: a slot that still has a name or blocks
        // would lose track of them if it were filled. ReleaseEntry leaves a slot that meets all
        // three.
        for (uint64_t i = ReservedEntries; i < m_entries.Count(); ++i)
            if (m_entries[i].type == uint8_t(EntryType::Empty) && !m_entries[i].named && m_entries[i].blockCount == 0)
                return i;
        // The file table header stores the number of entries in 16 bits.
        if (m_entries.Count() >= MaxEntries)
            throw core::InvalidArgument(core::FormatToString("a package holds at most {0} entries", MaxEntries));
        // The two arrays grow together. Growing may move the entries, so a caller must take its
        // Entry reference after this call, as AddEntry does.
        m_entries.PushBack(Entry{});
        m_filenameIndexes.PushBack(NoFilename);
        return m_entries.Count() - 1;
    }

    // Empties the slot but leaves it in the array, so the indexes of the other entries do not
    // shift. It does not set m_modified; the callers do.
    void Package::ReleaseEntry(uint64_t index)
    {
        Entry& entry = m_entries[index];
        if (entry.blockCount != 0)
            m_pendingFree.PushBack(Extent{entry.firstBlock, entry.blockCount});
        // Must come before the reset below, which would wipe the name that is the key for the
        // removal.
        if (entry.named)
            m_names.Remove(entry.name.View());
        entry = Entry{};
        m_filenameIndexes[index] = NoFilename;
    }

    uint64_t Package::SlotForName(core::StringView name)
    {
        if (const uint64_t* existing = m_names.Find(name))
        {
            // Copied out first: ReleaseEntry removes the map item that the pointer refers to. The
            // replaced name keeps its entry index.
            const uint64_t index = *existing;
            ReleaseEntry(index);
            return index;
        }
        return FreeSlot();
    }

    // Expects a slot without a name. If the entry still had one, the old name would stay in the
    // map and lead to this index.
    void Package::NameEntry(uint64_t index, core::StringView name)
    {
        Entry& entry = m_entries[index];
        entry.name = name;
        entry.named = true;
        m_names.Insert(entry.name, index);
    }

    // Reads the stored bytes from where the stream stands, so callers hand it over positioned at
    // the start. The size and CRC describe the contents before compression. An earlier entry of
    // the name is released before the new data is written, so when the write fails the name is no
    // longer in the package.
    uint64_t Package::AddEntry(core::StringView name, uint8_t compression, uint8_t encryption, core::Stream& stored,
                               uint64_t storedSize, uint32_t size, uint32_t crc)
    {
        const uint64_t index = SlotForName(name);
        // Set before the write, because SlotForName may already have released an entry and that
        // change has to reach the disk even if the write fails.
        m_modified = true;
        Entry& entry = m_entries[index];
        entry.type = uint8_t(EntryType::File);
        entry.encryption = encryption;
        entry.compression = compression;
        entry.size = size;
        entry.crc = crc;
        try
        {
            // WriteBlocks records the first block and block count before it writes, so the handler
            // below finds the blocks to give up even after a write that failed halfway.
            WriteEntryData(entry, stored, storedSize);
        }
        catch (...)
        {
            // Whatever was placed is given up with the entry.
            ReleaseEntry(index);
            throw;
        }
        // Named only once the data is in place, so a failed write leaves no name pointing at an
        // empty slot.
        NameEntry(index, name);
        return index;
    }

    // Expects the table lock to be held by the caller. All checks and the compression come before
    // AddEntry, so a failure in them leaves an existing entry of the name untouched.
    uint64_t Package::AddFileLocked(core::StringView name, const void* data, uint64_t size, uint8_t compression,
                                    uint8_t encryption)
    {
        RequireWritable();
        if (compression == CompressionBrotli)
            ThrowBrotliNotWritable();
        CheckEntryFormat(compression, encryption);
        CheckNewName(name);
        if (size > 0xFFFFFFFFu)
            throw FileTooLarge();
        // Serves only to carry the compression byte to PackEntryData; it is not stored anywhere.
        Entry format;
        format.compression = compression;
        core::Ptr<core::MemoryStream> packed = PackEntryData(format, data, size);
        // The CRC is taken over the caller's bytes, not the packed ones, since readers check it
        // after decompression.
        return AddEntry(name, compression, encryption, *packed, packed->Length(), static_cast<uint32_t>(size),
                        core::CRC::Compute(data, size));
    }

    uint64_t Package::AddFile(core::StringView name, const void* data, uint64_t size, uint8_t compression,
                              uint8_t encryption)
    {
        core::SpinWriteGuard guard(m_tableLock);
        return AddFileLocked(name, data, size, compression, encryption);
    }

    uint64_t Package::AddPackedFile(core::StringView name, uint8_t compression, uint8_t encryption, const void* stored,
                                    uint64_t storedSize)
    {
        core::SpinWriteGuard guard(m_tableLock);
        // Stored bytes are the contents themselves, so there is nothing to decode. The locked form
        // is called because AddFile would take the table lock a second time.
        if (compression == CompressionStored)
            return AddFileLocked(name, stored, storedSize, compression, encryption);
        RequireWritable();
        CheckEntryFormat(compression, encryption);
        CheckNewName(name);
        if (storedSize > 0xFFFFFFFFu)
            throw FileTooLarge();

        // Decoded once with the readers' own decoder, for the size and CRC
        // the entry records and so that damaged data is refused here.
        core::MemoryStream input(stored, storedSize);
        // The input is private to this call, so a lock of its own serves the source and readers of
        // the package stream are not held up. The source is told that the bytes are not
        // enciphered, because the entry's encryption is applied later, in WriteBlocks.
        StreamLock lock;
        const BlockSource source(lock, input, 0, storedSize, EncryptionNone, nullptr, 0);
        CompressedReader reader(source, compression, CompressedReader::UnknownSize, 0, false);
        uint32_t crc = core::CRC::Initial;
        uint64_t size = 0;
        uint8_t buffer[4096];
        while (const uint64_t n = reader.ReadSome(buffer, sizeof buffer))
        {
            crc = core::CRC::Update(crc, buffer, n);
            size += n;
            // Checked inside the loop so that a small input that expands enormously is given up as
            // soon as it passes 32 bits, and the cast below loses nothing.
            if (size > 0xFFFFFFFFu)
                throw FileTooLarge();
        }
        // Decoding has moved the stream to the end of its data; without the return to 0,
        // WriteBlocks would find nothing to read.
        input.Seek(0);
        return AddEntry(name, compression, encryption, input, storedSize, static_cast<uint32_t>(size),
                        core::CRC::Final(crc));
    }

    uint64_t Package::AddDirectory(core::StringView name)
    {
        core::SpinWriteGuard guard(m_tableLock);
        RequireWritable();
        CheckNewName(name);
        // May turn a file of the same name into a directory; the file's blocks then wait in
        // m_pendingFree like those of a removed entry.
        const uint64_t index = SlotForName(name);
        m_modified = true;
        m_entries[index].type = uint8_t(EntryType::Directory);
        NameEntry(index, name);
        return index;
    }

    void Package::RemoveEntry(uint64_t index)
    {
        core::SpinWriteGuard guard(m_tableLock);
        RequireWritable();
        if (index >= m_entries.Count())
            throw core::OutOfBounds();
        if (index < ReservedEntries)
            throw core::InvalidArgument(
                core::FormatToString("entry {0} belongs to the package format and cannot be removed", index));
        // A slot that is already empty is accepted: there are no blocks or name to give up, yet
        // the package still counts as modified.
        ReleaseEntry(index);
        m_modified = true;
    }

    // ---- Blocks ----

    uint32_t Package::AllocateBlocks(uint64_t n)
    {
        if (n == 0)
            return 0;
        // First fit in ascending order. With free runs {3, 2} and {8, 5}, a request for 4 skips
        // the first, returns block 8 and leaves {12, 1}. CommitLocked relies on this order when it
        // places a compressed file table.
        for (uint64_t i = 0; i < m_freeExtents.Count(); ++i)
        {
            Extent& extent = m_freeExtents[i];
            if (extent.count < n)
                continue;
            const uint32_t first = extent.first;
            extent.first += static_cast<uint32_t>(n);
            extent.count -= static_cast<uint32_t>(n);
            // An extent of length 0 is not kept, since it would stand between neighbours and
            // confuse the merging in FreeBlocks.
            if (extent.count == 0)
                m_freeExtents.RemoveAt(i);
            return first;
        }
        // The count is tested alone first, so the sum that follows cannot wrap around for a huge
        // n.
        if (n > MaxBlockNumber || m_endBlock + n > MaxBlockNumber)
            ThrowOutOfBlockNumbers();
        const uint32_t first = static_cast<uint32_t>(m_endBlock);
        m_endBlock += n;
        return first;
    }

    // Expects a run that is occupied and not yet in the list. It keeps the extents ascending,
    // apart and never touching the end block. The blocks may be handed out at once afterwards, so
    // those the tables on disk still use must go through m_pendingFree first.
    void Package::FreeBlocks(uint32_t first, uint64_t n)
    {
        if (n == 0)
            return;
        if (first + n == m_endBlock)
        {
            m_endBlock = first;
            if (!m_freeExtents.IsEmpty())
            {
                // Lowering the end may bring it up against the last free run, which is then
                // absorbed. With the end at 20 and a free run {12, 3}, freeing 15 to 19 gives 15
                // first and then 12. One look is enough, because neighbouring runs are already
                // merged.
                const Extent& last = m_freeExtents[m_freeExtents.Count() - 1];
                if (uint64_t(last.first) + last.count == m_endBlock)
                {
                    m_endBlock = last.first;
                    m_freeExtents.RemoveAt(m_freeExtents.Count() - 1);
                }
            }
            return;
        }
        uint64_t i = 0;
        // Finds the place that keeps the list ascending; the run before it and the run at it are
        // the only two that can touch the freed blocks.
        while (i < m_freeExtents.Count() && m_freeExtents[i].first < first)
            ++i;
        const bool joinsBefore = i > 0 && uint64_t(m_freeExtents[i - 1].first) + m_freeExtents[i - 1].count == first;
        const bool joinsAfter = i < m_freeExtents.Count() && m_freeExtents[i].first == first + n;
        if (joinsBefore && joinsAfter)
        {
            // The freed run closes the gap between both neighbours: with {4, 2} and {9, 3},
            // freeing 3 blocks from 6 leaves {4, 8}.
            m_freeExtents[i - 1].count += static_cast<uint32_t>(n) + m_freeExtents[i].count;
            m_freeExtents.RemoveAt(i);
        }
        else if (joinsBefore)
            m_freeExtents[i - 1].count += static_cast<uint32_t>(n);
        else if (joinsAfter)
        {
            m_freeExtents[i].first = first;
            m_freeExtents[i].count += static_cast<uint32_t>(n);
        }
        else
            m_freeExtents.Insert(i, Extent{first, static_cast<uint32_t>(n)});
    }

    core::Ptr<core::MemoryStream> Package::PackEntryData(const Entry& entry, const void* bytes, uint64_t length)
    {
        auto packed = core::MakePtr<core::MemoryStream>(core::MemoryStream::ReadWrite);
        if (entry.compression == CompressionStored)
            packed->WriteAll(bytes, length);
        else
        {
            // Deflate data under a Brotli label could never be read back.
            if (entry.compression == CompressionBrotli)
                ThrowBrotliNotWritable();
            core::deflate::Deflater deflater;
            uint8_t buffer[4096];
            deflater.Write(*packed, bytes, length, buffer, sizeof buffer);
            // Finish writes out what the deflater still holds and ends the deflate data; without
            // it a decoder would run out of input.
            deflater.Finish(*packed, buffer, sizeof buffer);
        }
        packed->Seek(0);
        return packed;
    }

    void Package::WriteEntryData(Entry& entry, core::Stream& stream, uint64_t storedSize)
    {
        // The packed size needs its own check, because data that does not compress can come out
        // larger than the contents, and the field for it has 32 bits.
        if (storedSize > 0xFFFFFFFFu)
            throw FileTooLarge();
        const uint64_t blocks = BlocksFor(storedSize, m_blockShift);
        if (blocks > MaxBlockNumber)
            throw FileTooLarge();
        WriteBlocks(entry, AllocateBlocks(blocks), stream, storedSize);
    }

    // Words 0 to 3 are the cipher's constants, 4 to 11 the key, 12 and 13 the 64-bit block counter
    // and 14 and 15 the nonce. The counter is left at 0 here; WriteBlocks sets it for each chunk.
    void Package::FillCipherState(uint32_t* state) const noexcept
    {
        for (int i = 0; i < 4; ++i)
            state[i] = core::ChaChaConstant[i];
        for (int i = 0; i < 8; ++i)
            state[4 + i] = bytes::Read32(m_key + 4 * i);
        state[12] = 0;
        state[13] = 0;
        state[14] = static_cast<uint32_t>(m_nonce);
        state[15] = static_cast<uint32_t>(m_nonce >> 32);
    }

    // Blocks must already be allocated to the caller. The source is read from its current
    // position, and the entry's fields are filled before the first write so that a caller can give
    // the blocks up after a failure.
    void Package::WriteBlocks(Entry& entry, uint32_t first, core::Stream& stream, uint64_t storedSize)
    {
        const uint64_t blocks = BlocksFor(storedSize, m_blockShift);
        if (blocks > MaxBlockNumber)
            throw FileTooLarge();
        // Contents without stored bytes own no blocks, and the recorded first block is then 0
        // whatever the caller passed.
        entry.firstBlock = blocks != 0 ? first : 0;
        entry.storedSize = static_cast<uint32_t>(storedSize);
        entry.blockCount = static_cast<uint32_t>(blocks);
        if (blocks == 0)
            return;
        alignas(16) uint32_t cipher[16];
        const bool enciphered = entry.encryption != EncryptionNone;
        if (enciphered)
        {
            if (!m_hasKey)
                throw KeyRequired();
            FillCipherState(cipher);
        }
        const uint64_t start = uint64_t(first) << m_blockShift;
        const uint64_t total = blocks << m_blockShift;
        // Both the start and the total are multiples of at least 512, so each chunk is a multiple
        // of 512 as well. The cipher therefore gets whole 64-byte units, and the counter division
        // below leaves no remainder.
        alignas(16) uint8_t chunk[4096];
        // Held over the whole loop, because the writes follow one another without positioning
        // again: a reader moving the stream in between would send the next chunk to the wrong
        // place. The remembered position is dropped since these writes move the stream.
        StreamLockGuard lock(m_streamLock);
        m_streamLock.ForgetPosition();
        m_stream->Seek(start);
        for (uint64_t done = 0; done < total;)
        {
            const uint64_t n = Min(sizeof chunk, total - done);
            // 5000 bytes with shift 9 fill 10 blocks: the first chunk takes 4096 bytes, the second
            // takes 904 and pads 120. With larger blocks a chunk can lie wholly in the padding,
            // such as the second one for 100 bytes in a 32768-byte block; the test then keeps the
            // subtraction from going below zero.
            const uint64_t take = done < storedSize ? Min(n, storedSize - done) : 0;
            if (take != 0)
                stream.ReadExact(chunk, take);
            std::memset(chunk + take, 0, n - take);
            if (enciphered)
            {
                // The counter follows the position in the file, not in the entry, so a reader can
                // start at any unit. For an entry at block 3 with shift 9 the start is 1536 and
                // the counter 24; the next chunk, 4096 bytes on, begins at 88. The padding is
                // already in the chunk and is enciphered with it.
                const uint64_t counter = (start + done) / 64;
                cipher[12] = static_cast<uint32_t>(counter);
                cipher[13] = static_cast<uint32_t>(counter >> 32);
                core::ChaChaBlocks(cipher, chunk, n, 20);
            }
            m_stream->WriteAll(chunk, n);
            done += n;
        }
    }

    // ---- Commit ----

    void Package::SerialiseFileTable(core::Array<uint8_t>& table) const
    {
        const uint64_t count = m_entries.Count();
        const uint64_t headerSize = m_fileTableExtension.Count() + MinTableHeaderSize;
        table.Clear();
        table.Resize(headerSize + EntryRecordSize * count);
        uint8_t* out = table.Data();
        // Bytes that no field below covers, such as the tail of each record from offset 22, are
        // written as zeros.
        std::memset(out, 0, table.Count());
        std::memcpy(out, "qft", 3);
        bytes::Write16(out + 4, static_cast<uint16_t>(headerSize));
        bytes::Write16(out + 6, static_cast<uint16_t>(count));
        if (!m_fileTableExtension.IsEmpty())
            std::memcpy(out + 8, m_fileTableExtension.Data(), m_fileTableExtension.Count());
        // Covers the table header alone, without the records, and sits in the header's last four
        // bytes.
        bytes::Write32(out + headerSize - 4, core::CRC::Compute(out, headerSize - 4));
        for (uint64_t i = 0; i < count; ++i)
        {
            const Entry& entry = m_entries[i];
            uint8_t* record = out + headerSize + EntryRecordSize * i;
            record[0] = entry.type;
            record[1] = entry.encryption;
            record[2] = entry.compression;
            bytes::Write32(record + 4, entry.firstBlock);
            bytes::Write32(record + 8, entry.crc);
            bytes::Write32(record + 12, entry.size);
            bytes::Write32(record + 16, entry.storedSize);
            bytes::Write16(record + 20, m_filenameIndexes[i]);
        }
    }

    void Package::Commit()
    {
        core::SpinWriteGuard guard(m_tableLock);
        CommitLocked();
    }

    // Expects the table lock held exclusively. The format and key are checked before any state
    // changes. The order that follows matters: the filename table comes first because the file
    // table records where it lies, then the file table, then the header that points at it, and
    // only then are old blocks released.
    void Package::CommitLocked()
    {
        if (!m_writable || !m_modified)
            return;
        if (m_tableCompression == CompressionBrotli)
            ThrowBrotliNotWritable();
        if (m_tableEncryption != EncryptionNone && !m_hasKey)
            throw KeyRequired();
        const uint64_t count = m_entries.Count();
        if (count > MaxEntries)
            throw core::InvalidArgument(core::FormatToString("a package holds at most {0} entries", MaxEntries));
        // Copies, not references: both entries are overwritten below, while their old blocks are
        // needed again at the end to be freed.
        const Entry oldFilenameTable = m_entries[2];
        const Entry oldFileTable = m_entries[1];

        // The filename table, in newly allocated blocks.
        uint64_t names = 0;
        // Names are numbered in entry order, the same order in which the loop below writes them,
        // so the two loops must agree. If 16 and 18 have names and 17 has none, they get 0, 1 and
        // NoFilename for 17.
        for (uint64_t i = 0; i < count; ++i)
            m_filenameIndexes[i] = m_entries[i].named ? static_cast<uint16_t>(names++) : NoFilename;
        if (names > MaxNames)
            throw core::InvalidArgument(core::FormatToString("a package holds at most {0} names", MaxNames));
        Entry& filenames = m_entries[2];
        // Stays empty when no entry has a name; the package then has no filename table and entry 2
        // owns no blocks.
        filenames = Entry{};
        if (names != 0)
        {
            const uint64_t headerSize = m_filenameTableExtension.Count() + MinTableHeaderSize;
            core::Array<uint8_t> table;
            uint64_t tableSize = headerSize;
            for (const Entry& entry : m_entries)
                if (entry.named)
                    tableSize += 1 + entry.name.Length();
            table.Resize(tableSize);
            uint8_t* out = table.Data();
            std::memcpy(out, "qfn", 3);
            out[3] = 0;
            bytes::Write16(out + 4, static_cast<uint16_t>(headerSize));
            bytes::Write16(out + 6, static_cast<uint16_t>(names));
            if (!m_filenameTableExtension.IsEmpty())
                std::memcpy(out + 8, m_filenameTableExtension.Data(), m_filenameTableExtension.Count());
            bytes::Write32(out + headerSize - 4, core::CRC::Compute(out, headerSize - 4));
            uint64_t at = headerSize;
            for (const Entry& entry : m_entries)
            {
                if (!entry.named)
                    continue;
                if (entry.name.Length() > MaxNameLength)
                    throw core::InvalidArgument(core::FormatToString("the name '{0}' is longer than {1} bytes",
                                                                     entry.name, MaxNameLength));
                out[at++] = static_cast<uint8_t>(entry.name.Length());
                std::memcpy(out + at, entry.name.Data(), entry.name.Length());
                at += entry.name.Length();
            }
            filenames.type = uint8_t(EntryType::FilenameTable);
            filenames.encryption = m_tableEncryption;
            filenames.compression = m_tableCompression;
            filenames.size = static_cast<uint32_t>(tableSize);
            // Taken over the table before compression and enciphering, as for file entries.
            filenames.crc = core::CRC::Compute(out, tableSize);
            core::Ptr<core::MemoryStream> packed = PackEntryData(filenames, out, tableSize);
            WriteEntryData(filenames, *packed, packed->Length());
        }

        // Entry 0 describes the header the commit is about to write: set it
        // before the file table records it.
        const uint64_t headerLength = m_headerExtension.Count() + MinHeaderSize;
        m_entries[0].size = static_cast<uint32_t>(headerLength);
        m_entries[0].storedSize = static_cast<uint32_t>(headerLength);

        // The file table.
        Entry& fileTable = m_entries[1];
        const uint64_t headerSize = m_fileTableExtension.Count() + MinTableHeaderSize;
        const uint64_t tableSize = headerSize + EntryRecordSize * count;
        fileTable = Entry{};
        fileTable.type = uint8_t(EntryType::FileTable);
        fileTable.encryption = m_tableEncryption;
        fileTable.compression = m_tableCompression;
        fileTable.size = static_cast<uint32_t>(tableSize);
        const bool stored = m_tableCompression == CompressionStored;
        if (stored)
        {
            // An uncompressed table has a size known in advance, so its blocks can be allocated
            // before it is serialised and its own record holds the true values from the start.
            fileTable.storedSize = static_cast<uint32_t>(tableSize);
            fileTable.firstBlock = AllocateBlocks(BlocksFor(tableSize, m_blockShift));
        }
        else
        {
            if (m_endBlock > MaxBlockNumber)
                ThrowOutOfBlockNumbers();
            // Provisionally at the end; moved forward below when it fits a gap.
            fileTable.firstBlock = static_cast<uint32_t>(m_endBlock);
        }
        core::Array<uint8_t> table;
        SerialiseFileTable(table);
        core::Ptr<core::MemoryStream> packed = PackEntryData(fileTable, table.Data(), table.Count());
        if (stored)
            WriteBlocks(fileTable, fileTable.firstBlock, *packed, packed->Length());
        else
        {
            const uint64_t blocks = BlocksFor(packed->Length(), m_blockShift);
            // The first-block field at offset 4 of record 1: with a 12-byte table header that is
            // 12 + 32 + 4 = 48.
            uint8_t* firstBlockField = table.Data() + headerSize + EntryRecordSize + 4;
            bool placed = false;
            for (const Extent& extent : m_freeExtents)
            {
                if (extent.count < blocks)
                    continue;
                // The table names its own first block, so moving it changes
                // its bytes: compress again and keep it only if it still fits.
                bytes::Write32(firstBlockField, extent.first);
                core::Ptr<core::MemoryStream> again = PackEntryData(fileTable, table.Data(), table.Count());
                const uint64_t blocksAgain = BlocksFor(again->Length(), m_blockShift);
                if (blocksAgain <= blocks)
                {
                    // Asks for the first count, not the smaller second one, so that first fit
                    // returns this same extent. Any other extent would contradict the block number
                    // already written into the table.
                    const uint32_t first = AllocateBlocks(blocks);
                    WriteBlocks(fileTable, first, *again, again->Length());
                    // A table that shrank gives its spare blocks back.
                    FreeBlocks(first + static_cast<uint32_t>(blocksAgain), blocks - blocksAgain);
                    placed = true;
                }
                // Only the first extent that is large enough is tried. Leaving here is also
                // required, since AllocateBlocks and FreeBlocks may have changed the list being
                // walked.
                break;
            }
            if (!placed)
            {
                if (m_endBlock + blocks > MaxBlockNumber)
                    ThrowOutOfBlockNumbers();
                // Still the provisional number, as the end has not moved since the table was
                // serialised. The first packing is written, because it names this block; the
                // patched bytes in table name the gap that was turned down.
                const uint32_t first = static_cast<uint32_t>(m_endBlock);
                m_endBlock += blocks;
                WriteBlocks(fileTable, first, *packed, packed->Length());
            }
            // A compressed table cannot state its own packed size, as writing it in would change
            // the packing. The record on disk therefore holds 0, and the entry in memory is set
            // back to match it.
            fileTable.storedSize = 0;
        }

        // The header, pointing at the new file table.
        uint8_t header[MaxHeaderSize] = {};
        std::memcpy(header, "qbv", 3);
        header[3] = 1;
        bytes::Write16(header + 4, static_cast<uint16_t>(headerLength));
        header[8] = static_cast<uint8_t>(m_blockShift);
        // This field makes the new tables current: until the header is written, the one on disk
        // still leads to the old file table, whose blocks have not been reused.
        bytes::Write32(header + 12, fileTable.firstBlock);
        header[16] = m_tableEncryption;
        header[17] = m_tableCompression;
        bytes::Write64(header + 20, m_nonce);
        if (!m_headerExtension.IsEmpty())
            std::memcpy(header + 28, m_headerExtension.Data(), m_headerExtension.Count());
        // The extension starts at 28 and the CRC takes the last four bytes, so an empty extension
        // puts it at 28 and one of 480 bytes at 508.
        bytes::Write32(header + headerLength - 4, core::CRC::Compute(header, headerLength - 4));
        m_headerSize = static_cast<uint16_t>(headerLength);
        {
            StreamLockGuard lock(m_streamLock);
            m_streamLock.ForgetPosition();
            m_stream->Seek(0);
            m_stream->WriteAll(header, headerLength);
        }

        // Only now may the old tables' blocks, and those of entries given up
        // since the last commit, be used again.
        FreeBlocks(oldFilenameTable.firstBlock, oldFilenameTable.blockCount);
        FreeBlocks(oldFileTable.firstBlock, oldFileTable.blockCount);
        for (const Extent& extent : m_pendingFree)
            FreeBlocks(extent.first, extent.count);
        m_pendingFree.Clear();
        m_modified = false;

        // Taken after the header's guard has ended with its own scope; the stream lock cannot be
        // taken twice by one thread.
        StreamLockGuard lock(m_streamLock);
        m_streamLock.ForgetPosition();
        // Computed after the frees above, which may have lowered the end block. An end block of 12
        // with shift 9 keeps 6144 bytes, and a longer stream is cut there.
        const uint64_t end = m_endBlock << m_blockShift;
        if (m_stream->Length() > end)
        {
            m_stream->Seek(end);
            try
            {
                m_stream->Truncate();
            }
            catch (const core::StreamNotTruncateable&)
            {
                // The file keeps its length; the blocks past the end are unused.
            }
        }
    }
}
