/*
 * Reads a QBV package's header, file table and filename table from a stream, checks them against
 * each other, and hands out readers for single entries. Open takes the table lock for writing and
 * runs four steps that build on one another: ReadHeader, ReadTables, BuildNameMap and CheckBlocks.
 * Lookups and OpenEntry then share that lock for reading. The stream lock is taken inside the
 * table lock, so code that needs both must keep that order. A reader takes copies of what it needs
 * from the entry and works on after the table lock is released.
 */
#include "vyr/foundation/qbv/Package.h"

#include "vyr/foundation/qbv/EntryStream.h"
#include "vyr/foundation/qbv/Exceptions.h"
#include "vyr/foundation/qbv/PackageBytes.h"

#include "core/CRC.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "core/Log.h"

#include <algorithm>
#include <cstring>

namespace vyr::foundation::qbv
{
    namespace
    {
        // Starts with a semicolon because it is appended to a finished message. A wrong key
        // deciphers to noise, which shows up as a bad magic, size or CRC.
        constexpr const char* KeyHint = "; the tables are encrypted, so the key may be wrong";

        constexpr uint64_t Min(uint64_t a, uint64_t b) noexcept { return a < b ? a : b; }

        // Used for the header's byte and for each entry's, so an unknown value is refused at
        // opening and not when an entry is first read.
        bool IsKnownEncryption(uint8_t value) noexcept
        {
            return value == EncryptionNone || value == EncryptionChaCha20;
        }

        bool IsKnownCompression(uint8_t value) noexcept
        {
            return value == CompressionStored || value == CompressionDeflate || value == CompressionBrotli;
        }

        // ceil(bytes / 2^shift).
        constexpr uint64_t BlocksFor(uint64_t bytes, uint32_t shift) noexcept
        {
            // Adds one block for a remainder instead of rounding up first, so a size near the top
            // of 64 bits cannot wrap. With shift 12, 5000 bytes give 1 + 1 = 2 blocks, 8192 give 2
            // and 0 gives 0.
            return (bytes >> shift) + ((bytes & ((uint64_t(1) << shift) - 1)) != 0 ? 1 : 0);
        }

        // Overload resolution prefers this over the template for a lone message, so the text is
        // used as it stands and not as a pattern.
        [[noreturn]] void Invalid(const char* message) { throw InvalidFormat(core::StringView(message)); }

        template <typename... Args>
        [[noreturn]] void Invalid(const char* pattern, const Args&... arguments)
        {
            throw InvalidFormat(core::FormatToString(core::StringView(pattern), arguments...));
        }
    }

    Package::Package() = default;

    // Last chance to write pending changes. A caller that must know whether writing worked has to
    // call Commit itself, since here a failure is only logged.
    Package::~Package()
    {
        // Open leaves both flags false, so a package that was only opened for reading writes
        // nothing here.
        if (!m_writable || !m_modified)
            return;
        // An exception that left a destructor would end the program, so everything is caught,
        // including types outside core::Exception.
        try
        {
            Commit();
        }
        catch (const core::Exception& error)
        {
            CORE_LOG_ERROR(core::FormatToString("The package could not be written: {0}", error.Text()));
        }
        catch (...)
        {
            CORE_LOG_ERROR("The package could not be written.");
        }
    }

    // Copies KeySize bytes, so the caller's buffer may go away afterwards. The key has to be set
    // before Open when the tables are enciphered, or Open raises KeyRequired.
    void Package::SetKey(const uint8_t* key)
    {
        // Taken for writing because OpenEntry reads the key under the read guard and must not see
        // it half copied.
        core::SpinWriteGuard guard(m_tableLock);
        std::memcpy(m_key, key, KeySize);
        m_hasKey = true;
    }

    // Holds the table lock for the whole of the reading, so lookups from other threads wait until
    // the new tables are complete or opening has failed.
    void Package::Open(core::Stream& stream)
    {
        core::SpinWriteGuard guard(m_tableLock);
        OpenLocked(stream);
    }

    // The caller holds the table lock for writing. All state of a previously opened package is
    // cleared first, while the key is kept.
    void Package::OpenLocked(core::Stream& stream)
    {
        {
            // The guard's scope ends before the next one begins; ReadHeader and the entry readers
            // take the same lock themselves.
            StreamLockGuard lock(m_streamLock);
            m_streamLock.ForgetPosition();
        }
        m_stream = &stream;
        m_writable = false;
        m_modified = false;
        m_entries.Clear();
        m_filenameIndexes.Clear();
        m_names.Clear();
        m_freeExtents.Clear();
        m_endBlock = 0;
        uint64_t length;
        {
            StreamLockGuard lock(m_streamLock);
            length = stream.Length();
        }
        // The order matters: the header gives block size, nonce and table position, the tables
        // give the entries, and the last two steps check names and block ranges across all
        // entries.
        ReadHeader(length);
        ReadTables(length);
        BuildNameMap();
        CheckBlocks();
    }

    // Layout as read here: magic at 0, version at 3, header size at 4, block shift at 8, file
    // table block at 12, encryption at 16, compression at 17, nonce at 20, extension from 28, and
    // the CRC in the last four bytes. The remaining bytes count towards the CRC but are not
    // interpreted.
    void Package::ReadHeader(uint64_t length)
    {
        if (length < MinHeaderSize)
            Invalid("too short to be a package");
        uint8_t header[MaxHeaderSize];
        uint64_t got;
        {
            StreamLockGuard lock(m_streamLock);
            m_streamLock.ForgetPosition();
            m_stream->Seek(0);
            got = m_stream->ReadUpTo(header, Min(length, MaxHeaderSize));
        }
        // A stream that delivers less than its length claims is short all the same.
        if (got < MinHeaderSize)
            Invalid("too short to be a package");
        if (std::memcmp(header, "qbv", 3) != 0)
            Invalid("header magic is wrong");
        if (header[3] != 1)
            Invalid("unknown format version {0}", uint32_t(header[3]));
        const uint32_t headerSize = bytes::Read16(header + 4);
        if (headerSize < MinHeaderSize || headerSize > MaxHeaderSize)
            Invalid("header size {0} is outside {1} to {2}", headerSize, MinHeaderSize, MaxHeaderSize);
        // Must come before the CRC is read: bytes of the buffer past got were not filled by the
        // stream.
        if (headerSize > got)
            Invalid("too short to hold its header");
        const uint32_t shift = header[8];
        if (shift < MinBlockSizeShift || shift > MaxBlockSizeShift)
            Invalid("block size shift {0} is outside {1} to {2}", shift, MinBlockSizeShift, MaxBlockSizeShift);
        if (!IsKnownEncryption(header[16]))
            Invalid("unknown encryption algorithm {0}", uint32_t(header[16]));
        if (!IsKnownCompression(header[17]))
            Invalid("unknown compression algorithm {0}", uint32_t(header[17]));
        // The CRC is checked last, so a header of an unknown kind says so.
        const uint32_t expected = bytes::Read32(header + headerSize - 4);
        // Covers everything but the CRC field itself. A header of 40 bytes is summed over bytes 0
        // to 35 and has its CRC at 36 to 39.
        const uint32_t actual = core::CRC::Compute(header, headerSize - 4);
        if (expected != actual)
            throw BadChecksum(
                core::FormatToString("header crc32 mismatch, expected {0xw8}, actual {1xw8}", expected, actual));

        m_headerSize = static_cast<uint16_t>(headerSize);
        m_blockShift = shift;
        m_blockSize = uint32_t(1) << shift;
        m_tableEncryption = header[16];
        m_tableCompression = header[17];
        m_nonce = bytes::Read64(header + 20);
        // The extension is what lies between the 28 fixed bytes and the 4 CRC bytes: 8 bytes for a
        // header of 40, none for one of 32.
        m_headerExtension = core::Array<uint8_t>(header + 28, headerSize - 32);
        if (length < m_blockSize)
            Invalid("too short to hold its header block");

        // Provisional entries that only carry the file table's block over to ReadFileTable, which
        // replaces them with the real ones.
        m_entries.Resize(ReservedEntries);
        m_entries[1].firstBlock = bytes::Read32(header + 12);
    }

    // Rewords failures so that an enciphered package also points to the key. KeyRequired and
    // FileTooLarge are not caught here and pass through unchanged.
    void Package::ReadTables(uint64_t length)
    {
        const bool enciphered = m_tableEncryption == EncryptionChaCha20;
        try
        {
            ReadFileTable(length);
            ReadFilenameTable();
        }
        catch (const BadChecksum& error)
        {
            if (!enciphered)
                throw;
            // The old message goes in as an argument, not as the pattern, so braces within it are
            // not taken for placeholders.
            throw BadChecksum(core::FormatToString("{0}{1}", error.Message(), core::StringView(KeyHint)));
        }
        catch (const InvalidFormat& error)
        {
            if (!enciphered)
                throw;
            // This also covers a compressed table whose deciphered bytes the decoder rejects.
            throw InvalidFormat(core::FormatToString("{0}{1}", error.Message(), core::StringView(KeyHint)));
        }
        catch (const core::EndOfStream&)
        {
            // A short read while parsing means a malformed package, so it becomes InvalidFormat
            // instead of leaving as a stream error.
            throw InvalidFormat(core::FormatToString("the tables end before they should{0}",
                                                     core::StringView(enciphered ? KeyHint : "")));
        }
    }

    void Package::ReadFileTable(uint64_t length)
    {
        // Copied out now, because m_entries is cleared further down and the value is compared with
        // entry 1 after that.
        const uint32_t tableBlock = m_entries[1].firstBlock;
        // Widened before the shift: block 1048576 with shift 12 lies at 4294967296, which 32 bits
        // cannot hold.
        const uint64_t offset = uint64_t(tableBlock) << m_blockShift;
        // Also keeps length - offset below from wrapping around.
        if (offset >= length)
            Invalid("file table is past the end of the package");
        if (m_tableEncryption == EncryptionChaCha20 && !m_hasKey)
            throw KeyRequired();

        // The table's size is unknown until its entry count has been read, so the source runs to
        // the end of the package. The readers keep their own copy of it.
        const BlockSource source(m_streamLock, *m_stream, offset, length - offset, m_tableEncryption,
                                 m_hasKey ? m_key : nullptr, m_nonce);
        core::Ptr<core::Stream> table;
        CompressedReader* compressed = nullptr;
        if (m_tableCompression == CompressionStored)
            table = core::MakePtr<StoreReader>(source, length - offset, 0u, false);
        else
        {
            // Fed exactly, so that the bytes the table occupies are known to
            // the byte and its block count is the writer's.
            auto reader = core::MakePtr<CompressedReader>(source, m_tableCompression, CompressedReader::UnknownSize,
                                                          0u, false, true);
            // Kept beside the owning pointer because Drain and CompressedBytes are not part of
            // core::Stream. It is valid only until table.Reset().
            compressed = reader.Get();
            table = static_cast<core::Ptr<CompressedReader>&&>(reader);
        }

        uint8_t head[MaxTableHeaderSize];
        // The first 8 bytes hold the header's size and the entry count; the size must be checked
        // before the rest is read into the fixed buffer.
        table->ReadExact(head, 8);
        if (std::memcmp(head, "qft", 3) != 0)
            Invalid("file table magic is wrong");
        const uint32_t tableHeaderSize = bytes::Read16(head + 4);
        if (tableHeaderSize < MinTableHeaderSize || tableHeaderSize > MaxTableHeaderSize)
            Invalid("file table header size {0} is outside {1} to {2}", tableHeaderSize, MinTableHeaderSize,
                    MaxTableHeaderSize);
        const uint32_t count = bytes::Read16(head + 6);
        // Guarantees that the fixed indexes 0, 1, 2 and the other reserved ones used below exist.
        if (count < ReservedEntries)
            Invalid("file table has {0} entries, fewer than the {1} the format reserves", count, ReservedEntries);
        table->ReadExact(head + 8, tableHeaderSize - 8);
        const uint32_t expected = bytes::Read32(head + tableHeaderSize - 4);
        const uint32_t actual = core::CRC::Compute(head, tableHeaderSize - 4);
        if (expected != actual)
            throw BadChecksum(core::FormatToString("file table header crc32 mismatch, expected {0xw8}, actual {1xw8}",
                                                   expected, actual));
        m_fileTableExtension = core::Array<uint8_t>(head + 8, tableHeaderSize - 12);

        // Size of the table when not compressed; entry 1 has to state the same number.
        const uint64_t tableSize = uint64_t(EntryRecordSize) * count + tableHeaderSize;
        if (m_tableCompression == CompressionStored && length - offset < tableSize)
            Invalid("file table reaches past the end of the package");
        core::Array<uint8_t> records;
        records.Resize(uint64_t(EntryRecordSize) * count);
        table->ReadExact(records.Data(), records.Count());
        uint64_t occupied = tableSize;
        // For a compressed table the bytes it takes up in the package are known only once the
        // decoder has reached the end. Drain also refuses a table that decodes to more than its
        // count calls for.
        if (compressed != nullptr)
        {
            compressed->Drain();
            occupied = compressed->CompressedBytes();
        }
        table.Reset();

        m_entries.Clear();
        m_entries.Resize(count);
        m_filenameIndexes.Clear();
        m_filenameIndexes.Resize(count);
        // Decodes all records before any is judged. m_filenameIndexes runs parallel to m_entries
        // and is resolved to names in ReadFilenameTable.
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint8_t* record = records.Data() + uint64_t(EntryRecordSize) * i;
            Entry& entry = m_entries[i];
            entry.type = record[0];
            entry.encryption = record[1];
            entry.compression = record[2];
            entry.firstBlock = bytes::Read32(record + 4);
            entry.crc = bytes::Read32(record + 8);
            entry.size = bytes::Read32(record + 12);
            entry.storedSize = bytes::Read32(record + 16);
            m_filenameIndexes[i] = bytes::Read16(record + 20);
        }
        for (uint32_t i = 0; i < count; ++i)
        {
            Entry& entry = m_entries[i];
            if (entry.type > uint8_t(EntryType::Directory))
                Invalid("entry {0} has unknown type {1}", i, uint32_t(entry.type));
            if (!IsKnownEncryption(entry.encryption))
                Invalid("entry {0} has unknown encryption algorithm {1}", i, uint32_t(entry.encryption));
            if (!IsKnownCompression(entry.compression))
                Invalid("entry {0} has unknown compression algorithm {1}", i, uint32_t(entry.compression));
            if ((entry.type == uint8_t(EntryType::Empty) || entry.type == uint8_t(EntryType::Directory)) &&
                (entry.size != 0 || entry.storedSize != 0))
                Invalid("entry {0} has a size but no contents", i);
            // Entry 1 is left out here and compared with the header's view of the table further
            // down.
            if (entry.compression == CompressionStored && entry.size != entry.storedSize && i != 1)
                Invalid("entry {0} is uncompressed but its sizes differ", i);
            // Entry 1 uses the length measured above instead of its storedSize, which is compared
            // only for an uncompressed table.
            const uint64_t blocks = BlocksFor(i == 1 ? occupied : entry.storedSize, m_blockShift);
            // A storedSize comes from 32 bits and cannot exceed this, so only the measured length
            // of entry 1 could.
            if (blocks > 0xFFFFFFFFu)
                throw FileTooLarge();
            entry.blockCount = static_cast<uint32_t>(blocks);
            // The last block must be present in full: 2 blocks from block 3 with shift 12 need a
            // package of at least 20480 bytes. An entry without blocks may hold any first block.
            if (blocks != 0 && length < ((uint64_t(entry.firstBlock) + blocks) << m_blockShift))
                Invalid("entry {0} reaches past the end of the package", i);
        }

        // The stored size needs no test here, because the loop above has already required it to
        // equal the size of an uncompressed entry.
        const Entry& header = m_entries[0];
        if (header.type != uint8_t(EntryType::Header) || header.encryption != EncryptionNone ||
            header.compression != CompressionStored || header.firstBlock != 0 || header.crc != 0 ||
            header.size != m_headerSize)
            Invalid("entry 0 does not describe the header");
        // The header and entry 1 both describe this table and have to agree in every field they
        // share.
        const Entry& fileTable = m_entries[1];
        if (fileTable.type != uint8_t(EntryType::FileTable) || fileTable.encryption != m_tableEncryption ||
            fileTable.compression != m_tableCompression || fileTable.firstBlock != tableBlock ||
            fileTable.size != tableSize || fileTable.crc != 0 ||
            (m_tableCompression == CompressionStored && fileTable.storedSize != fileTable.size))
            Invalid("entry 1 does not describe the file table");
        const uint8_t filenameType = m_entries[2].type;
        if (filenameType != uint8_t(EntryType::Empty) && filenameType != uint8_t(EntryType::FilenameTable))
            Invalid("entry 2 is neither empty nor the filename table");
        for (uint32_t i = 3; i < ReservedEntries; ++i)
            if (m_entries[i].type != uint8_t(EntryType::Empty))
                Invalid("reserved entry {0} is not empty", i);
        // Header and table types are confined to their reserved places, so a later entry cannot
        // pose as a second table.
        for (uint32_t i = ReservedEntries; i < count; ++i)
        {
            const uint8_t type = m_entries[i].type;
            if (type != uint8_t(EntryType::Empty) && type != uint8_t(EntryType::File) &&
                type != uint8_t(EntryType::Directory))
                Invalid("entry {0} is of a type only the format's own entries have", i);
        }
    }

    // Needs the entries from ReadFileTable. Without a filename table the list stays empty, and an
    // entry that still refers to a name is refused.
    void Package::ReadFilenameTable()
    {
        core::Array<core::String> names;
        const Entry& filenames = m_entries[2];
        if (filenames.type == uint8_t(EntryType::FilenameTable))
        {
            if (filenames.encryption != EncryptionNone && !m_hasKey)
                throw KeyRequired();
            // Uses the unlocked form because Open already holds the table lock for writing.
            core::Ptr<core::Stream> stream = OpenEntryUnlocked(filenames);
            // Grown as the bytes arrive, so a table that only claims a huge
            // size costs no more memory than it delivers.
            core::Array<uint8_t> table;
            const uint64_t size = filenames.size;
            while (table.Count() < size)
            {
                const uint64_t at = table.Count();
                // A table of 150000 bytes arrives in pieces of 65536, 65536 and 18928 bytes.
                const uint64_t piece = Min(size - at, 65536);
                table.Resize(at + piece);
                stream->ReadExact(table.Data() + at, piece);
            }
            uint8_t extra;
            // Asks for one byte past the stated size; a table that matches its size delivers none.
            if (stream->ReadSome(&extra, 1) != 0)
                Invalid("chunk is longer than its size");
            stream.Reset();

            // The variable does not get in the way of bytes::Read16, since a name before :: is
            // looked up without regard to variables. The pointer holds only while table is not
            // resized.
            const uint8_t* bytes = table.Data();
            if (size < MinTableHeaderSize)
                Invalid("filename table is too short for its header");
            if (std::memcmp(bytes, "qfn", 3) != 0)
                Invalid("filename table magic is wrong");
            // Compared with the actual size too, as the CRC and the extension are taken from the
            // buffer at offsets based on it.
            const uint32_t headerSize = bytes::Read16(bytes + 4);
            if (headerSize < MinTableHeaderSize || headerSize > MaxTableHeaderSize || headerSize > size)
                Invalid("filename table header size {0} is outside {1} to {2}", headerSize, MinTableHeaderSize,
                        MaxTableHeaderSize);
            const uint32_t expected = bytes::Read32(bytes + headerSize - 4);
            const uint32_t actual = core::CRC::Compute(bytes, headerSize - 4);
            if (expected != actual)
                throw BadChecksum(core::FormatToString(
                    "filename table header crc32 mismatch, expected {0xw8}, actual {1xw8}", expected, actual));
            m_filenameTableExtension = core::Array<uint8_t>(bytes + 8, headerSize - 12);

            const uint32_t count = bytes::Read16(bytes + 6);
            names.Reserve(count);
            uint64_t at = headerSize;
            // Each name is a length byte followed by that many bytes, so it has at most 255. With
            // a length of 3 at offset 12, the text is at 13 to 15 and the next name starts at 16.
            for (uint32_t i = 0; i < count; ++i)
            {
                if (at >= size)
                    Invalid("filename table ends before its last name");
                const uint64_t nameLength = bytes[at++];
                // After the increment at is at most size, so the subtraction cannot wrap.
                // Comparing with what is left also accepts a name that ends exactly at the table's
                // end.
                if (nameLength > size - at)
                    Invalid("filename table ends inside a name");
                names.PushBack(core::String(reinterpret_cast<const char*>(bytes + at), nameLength));
                at += nameLength;
            }
        }

        for (uint64_t i = 0; i < m_entries.Count(); ++i)
        {
            Entry& entry = m_entries[i];
            if (entry.type != uint8_t(EntryType::File) && entry.type != uint8_t(EntryType::Directory))
                continue;
            const uint16_t index = m_filenameIndexes[i];
            // Such an entry stays unnamed: FindEntry cannot reach it, but its index can.
            if (index == NoFilename)
                continue;
            if (index >= names.Count())
                Invalid("entry {0} names filename {1} of {2}", i, uint32_t(index), names.Count());
            entry.name = names[index];
            entry.named = true;
        }
    }

    // Maps each name to its entry's index, so the map has to follow any change of names or order
    // in m_entries. Two entries that refer to the same filename are caught here as well.
    void Package::BuildNameMap()
    {
        m_names.Clear();
        for (uint64_t i = 0; i < m_entries.Count(); ++i)
        {
            const Entry& entry = m_entries[i];
            if (!entry.named)
                continue;
            if (m_names.Contains(entry.name.View()))
                Invalid("two entries are named '{0}'", entry.name);
            m_names.Insert(entry.name, i);
        }
    }

    // Finds overlaps and gaps in one pass over the ranges sorted by first block. Ranges (0, 1),
    // (1, 2) and (5, 3) leave one free extent of 2 blocks at 3 and an end block of 8.
    void Package::CheckBlocks()
    {
        core::Array<Extent> ranges;
        // Entries without blocks are left out, as their first block was not checked and means
        // nothing.
        for (const Entry& entry : m_entries)
            if (entry.blockCount != 0)
                ranges.PushBack(Extent{entry.firstBlock, entry.blockCount});
        std::sort(ranges.begin(), ranges.end(),
                  [](const Extent& a, const Extent& b) { return a.first < b.first; });
        m_freeExtents.Clear();
        uint64_t end = 0;
        for (const Extent& range : ranges)
        {
            // end is one past the last block seen, so equal starts are caught too, every range
            // having at least one block.
            if (range.first < end)
                Invalid("two entries share blocks");
            // The casts lose nothing: end is below range.first here, which itself fits in 32 bits.
            // In 64 bits end may reach 4294967296 after a last range.
            if (range.first > end)
                m_freeExtents.PushBack(Extent{static_cast<uint32_t>(end), static_cast<uint32_t>(range.first - end)});
            end = uint64_t(range.first) + range.count;
        }
        // Blocks of the stream from here on belong to no entry and are not listed as free extents.
        m_endBlock = end;
    }

    // Gives the index by value, since the pointer into the map is good only under the guard. An
    // unknown name gives an empty result, not an exception.
    core::Optional<uint64_t> Package::FindEntry(core::StringView name)
    {
        core::SpinReadGuard guard(m_tableLock);
        const uint64_t* index = m_names.Find(name);
        if (index == nullptr)
            return {};
        return *index;
    }

    // Counts the reserved and empty entries too, so it is an upper bound for indexes and not a
    // number of files.
    uint64_t Package::EntryCount()
    {
        core::SpinReadGuard guard(m_tableLock);
        return m_entries.Count();
    }

    // Returns a copy, which stays usable after the lock is released but does not follow later
    // changes.
    Entry Package::GetEntry(uint64_t index)
    {
        core::SpinReadGuard guard(m_tableLock);
        if (index >= m_entries.Count())
            throw core::OutOfBounds();
        return m_entries[index];
    }

    // The lock covers only the making of the reader; its reads later take just the stream lock.
    core::Ptr<core::Stream> Package::OpenEntry(uint64_t index)
    {
        core::SpinReadGuard guard(m_tableLock);
        if (index >= m_entries.Count())
            throw core::OutOfBounds();
        return OpenEntryUnlocked(m_entries[index]);
    }

    // The caller holds the table lock, for reading or for writing, because the entry, the key and
    // the stream pointer are used here without a guard.
    core::Ptr<core::Stream> Package::OpenEntryUnlocked(const Entry& entry)
    {
        if (m_stream == nullptr)
            throw core::LogicError("the package has not been opened");
        if (entry.encryption != EncryptionNone && !m_hasKey)
            throw KeyRequired();
        const BlockSource source(m_streamLock, *m_stream, uint64_t(entry.firstBlock) << m_blockShift, entry.storedSize,
                                 entry.encryption, m_hasKey ? m_key : nullptr, m_nonce);
        // The CRC check is on for both kinds of reader, unlike for the file table, whose entry
        // must carry a CRC of 0.
        if (entry.compression == CompressionStored)
            return core::MakePtr<StoreReader>(source, entry.size, entry.crc, true);
        if (entry.compression == CompressionDeflate || entry.compression == CompressionBrotli)
            return core::MakePtr<CompressedReader>(source, entry.compression, entry.size, entry.crc, true);
        // Invalid is declared [[noreturn]], so no return value is needed after it.
        Invalid("unknown compression algorithm {0}", uint32_t(entry.compression));
    }
}
