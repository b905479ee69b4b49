#pragma once

// vyr::foundation::qbv::Package: one QBV package, the framework's archive of
// named files and folders in a single file.
//
// Layout (all integers little-endian, every CRC the CRC-32 of core::CRC):
// the file is a run of blocks of 2^S bytes (S from 9 to 15). Block 0 starts
// with the header ("qbv", version 1, header size, S, the file table's first
// block, the tables' encryption and compression, the ChaCha20 nonce, an
// opaque extension, a CRC). The file table ("qft") lists 32-byte entries;
// entries 0 to 15 are the format's own (0 the header, 1 the file table, 2 the
// filename table "qfn", 3 to 15 reserved), files and directories follow. Each
// entry's stored bytes start at a block boundary and fill whole blocks; they
// may be deflate- or Brotli-compressed, and then enciphered with ChaCha20
// whose keystream is bound to absolute file positions (the 64-byte unit at
// offset p meets keystream block p / 64).
//
// Reading: Open validates the header and both tables and builds the name
// map; OpenEntry gives a stream over one entry (vyr/foundation/qbv/
// EntryStream.h). The mounted file system opens packages this way only.
//
// Writing: Create starts a new package on a stream and OpenForWriting makes
// an existing one writable; entries are then added, replaced or removed and
// Commit writes new tables into blocks the old ones do not occupy, rewrites
// the header and only then frees the old tables, so a commit cut short leaves
// the old package intact. The writer compresses with deflate only; Brotli
// entries are added already compressed (AddPackedFile).
//
// Threads: the table lock (a reader-writer spin lock) guards the entries,
// names and block bookkeeping: Open and every change hold it exclusively,
// lookups and entry opens hold it shared. The stream lock makes each
// positioning of the shared package stream and the read or write after it
// one step, so entry streams on several threads can share the stream.

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/Lock.h"
#include "core/Optional.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace core
{
    class Stream;
    class MemoryStream;
}

namespace vyr::foundation::qbv
{
    enum class EntryType : uint8_t
    {
        Empty = 0,
        Header = 1,
        FileTable = 2,
        FilenameTable = 3,
        File = 4,
        Directory = 5,
    };

    // Values of the encryption and compression bytes.
    inline constexpr uint8_t EncryptionNone = 0;
    inline constexpr uint8_t EncryptionChaCha20 = 20;
    inline constexpr uint8_t CompressionStored = 0;
    inline constexpr uint8_t CompressionDeflate = 8;
    inline constexpr uint8_t CompressionBrotli = 66;

    inline constexpr uint32_t KeySize = 32;
    // Entries 0 to 15 belong to the format.
    inline constexpr uint32_t ReservedEntries = 16;
    inline constexpr uint32_t EntryRecordSize = 32;
    // The filename index of an entry without a name.
    inline constexpr uint16_t NoFilename = 0xFFFF;
    inline constexpr uint32_t MinHeaderSize = 32;
    inline constexpr uint32_t MaxHeaderSize = 512;
    inline constexpr uint32_t MinTableHeaderSize = 12;
    inline constexpr uint32_t MaxTableHeaderSize = 512;
    inline constexpr uint32_t MinBlockSizeShift = 9;
    inline constexpr uint32_t MaxBlockSizeShift = 15;
    // Limits of the fields a writer fills.
    inline constexpr uint64_t MaxEntries = 0xFFFF;
    inline constexpr uint64_t MaxNames = 0xFFFF;
    inline constexpr uint64_t MaxNameLength = 255;

    struct Entry
    {
        uint8_t type = 0; // an EntryType value
        uint8_t encryption = 0;
        uint8_t compression = 0;
        uint32_t firstBlock = 0;
        // CRC-32 and size of the contents after decompression.
        uint32_t crc = 0;
        uint32_t size = 0;
        // Bytes occupied in the blocks.
        uint32_t storedSize = 0;
        // Derived when the table is read or the entry written.
        uint32_t blockCount = 0;
        bool named = false;
        core::String name;
    };

    // The stream lock: one word, 0 free and 1 held, taken with a processor
    // pause between attempts. Beside it, for its holder only, the position
    // at which the last read left the package stream, so that a run of
    // reads that follow each other needs no positioning in between.
    class StreamLock
    {
    public:
        static constexpr uint64_t UnknownPosition = UINT64_MAX;

        void Lock() noexcept
        {
            for (;;)
            {
                uint32_t expected = 0;
                if (__atomic_compare_exchange_n(&m_word, &expected, 1u, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
                    return;
                __builtin_ia32_pause();
            }
        }
        void Unlock() noexcept { __atomic_store_n(&m_word, 0u, __ATOMIC_RELEASE); }

        // Only while the lock is held.
        uint64_t KnownPosition() const noexcept { return m_position; }
        void SetKnownPosition(uint64_t position) noexcept { m_position = position; }
        void ForgetPosition() noexcept { m_position = UnknownPosition; }

    private:
        uint32_t m_word = 0;
        uint64_t m_position = UnknownPosition;
    };

    class StreamLockGuard
    {
    public:
        explicit StreamLockGuard(StreamLock& lock) noexcept : m_lock(&lock) { m_lock->Lock(); }
        ~StreamLockGuard() { m_lock->Unlock(); }
        StreamLockGuard(const StreamLockGuard&) = delete;
        StreamLockGuard& operator=(const StreamLockGuard&) = delete;

    private:
        StreamLock* m_lock;
    };

    class Package
    {
    public:
        // A run of free blocks.
        struct Extent
        {
            uint32_t first;
            uint32_t count;
            friend bool operator==(const Extent&, const Extent&) = default;
        };

        // Block size 512, no entries, no key, neither writable nor modified.
        Package();
        // Commits a writable, modified package first. A destructor cannot
        // report a failure, so one is logged; call Commit to see it.
        ~Package();

        Package(const Package&) = delete;
        Package& operator=(const Package&) = delete;

        // Sets the 32-byte key (under the exclusive table lock). Set it
        // before Open when the tables are enciphered.
        void SetKey(const uint8_t* key);
        bool HasKey() const noexcept { return m_hasKey; }

        // Reads and validates the package from the start of the stream, which
        // is not owned and must outlive the package. Raises InvalidFormat,
        // BadChecksum, FileTooLarge or KeyRequired (vyr/foundation/qbv/
        // Exceptions.h); a failed Open leaves the object unusable.
        void Open(core::Stream& stream);

        // The index of the entry with the name (UTF-8 bytes, compared byte
        // for byte), or nothing.
        core::Optional<uint64_t> FindEntry(core::StringView name);
        uint64_t EntryCount();
        // A copy of the entry; core::OutOfBounds for an index past the end.
        Entry GetEntry(uint64_t index);
        // A new stream over the entry's contents, owned by the caller; it
        // points into this package, which must outlive it. core::OutOfBounds
        // for an index past the end; KeyRequired for an enciphered entry
        // without a key.
        core::Ptr<core::Stream> OpenEntry(uint64_t index);

        // For callers that combine several steps under one hold of the table
        // lock: the lock, and the unlocked forms of the queries above.
        core::SpinRWLock& TableLock() noexcept { return m_tableLock; }
        uint64_t EntryCountUnlocked() const noexcept { return m_entries.Count(); }
        const Entry& EntryUnlocked(uint64_t index) const noexcept { return m_entries[index]; }
        core::Ptr<core::Stream> OpenEntryUnlocked(const Entry& entry);

        uint32_t BlockSizeShift() const noexcept { return m_blockShift; }
        uint32_t BlockSize() const noexcept { return m_blockSize; }
        uint32_t HeaderSize() const noexcept { return m_headerSize; }
        uint8_t TableEncryption() const noexcept { return m_tableEncryption; }
        uint8_t TableCompression() const noexcept { return m_tableCompression; }
        uint64_t Nonce() const noexcept { return m_nonce; }
        const core::Array<uint8_t>& HeaderExtension() const noexcept { return m_headerExtension; }
        const core::Array<uint8_t>& FileTableExtension() const noexcept { return m_fileTableExtension; }
        const core::Array<uint8_t>& FilenameTableExtension() const noexcept { return m_filenameTableExtension; }
        // Free runs of blocks in ascending order, and the block after the
        // last occupied one.
        const core::Array<Extent>& FreeExtents() const noexcept { return m_freeExtents; }
        uint64_t EndBlock() const noexcept { return m_endBlock; }
        bool IsWritable() const noexcept { return m_writable; }
        bool IsModified() const noexcept { return m_modified; }

        // ---- Writing ----

        // Makes this object a new, empty, writable package on the stream
        // (not owned; read, written and positioned, truncated when it can
        // be): the 16 reserved entries and nothing else, header without
        // extension, tables stored and not enciphered. Nothing is written
        // until Commit. Block size shift 9 to 15, else core::InvalidArgument.
        void Create(core::Stream& stream, uint32_t blockSizeShift, uint64_t nonce);
        // Opens an existing package (as Open) and makes it writable. A
        // package whose tables are Brotli-compressed cannot be rewritten:
        // core::FeatureNotSupported.
        void OpenForWriting(core::Stream& stream);

        // How the tables are written at the next commit: encryption 0 or 20,
        // compression 0 or 8 (Brotli tables cannot be written:
        // core::FeatureNotSupported; other values core::InvalidArgument).
        void SetTableFormat(uint8_t encryption, uint8_t compression);
        // The opaque extensions kept in the header (at most 480 bytes) and the
        // two table headers (at most 500 bytes each); core::InvalidArgument
        // for longer ones.
        void SetHeaderExtension(const void* bytes, uint64_t length);
        void SetFileTableExtension(const void* bytes, uint64_t length);
        void SetFilenameTableExtension(const void* bytes, uint64_t length);

        // Adds a file with the contents, compressed with deflate (8) or
        // stored (0), enciphered (20) or not (0); returns its entry index.
        // A file or directory of the same name is replaced. Blocks given up
        // by a replaced or removed entry are reused only after the next
        // commit, since the tables on disk point at them until then. Brotli (66)
        // raises core::FeatureNotSupported; a name longer than 255 bytes, or
        // more entries or names than the format counts, core::InvalidArgument;
        // contents beyond 32 bits FileTooLarge; enciphering without a key
        // KeyRequired.
        uint64_t AddFile(core::StringView name, const void* data, uint64_t size, uint8_t compression,
                         uint8_t encryption);
        // Adds a file whose stored bytes are already compressed with deflate
        // (8) or Brotli (66), or stored (0). The data is decoded once to take
        // the contents' size and CRC; damaged data raises InvalidFormat.
        uint64_t AddPackedFile(core::StringView name, uint8_t compression, uint8_t encryption, const void* stored,
                               uint64_t storedSize);
        // Adds a directory entry (a folder that exists even when empty).
        uint64_t AddDirectory(core::StringView name);
        // Empties a file or directory entry; its blocks become free with the
        // next commit. The format's own entries (below 16) raise
        // core::InvalidArgument, an index past the end core::OutOfBounds.
        void RemoveEntry(uint64_t index);

        // Writes the changes to the stream (nothing when there are none).
        // Tables enciphered without a key raise KeyRequired, Brotli tables
        // core::FeatureNotSupported (SetTableFormat can change them).
        void Commit();

        // The block bookkeeping and entry placement a commit is built from.
        //
        // n blocks from the first free extent that holds them, else from the
        // end (FileTooLarge "the package is out of block numbers" past block
        // 0xFFFFFFFF); 0 blocks give 0.
        uint32_t AllocateBlocks(uint64_t n);
        // Returns blocks to the free extents (merging neighbours) or, at the
        // end, lowers the end block.
        void FreeBlocks(uint32_t first, uint64_t n);
        // The entry's stored bytes for the contents: deflated when its
        // compression byte is not 0, else a copy; positioned at 0.
        core::Ptr<core::MemoryStream> PackEntryData(const Entry& entry, const void* bytes, uint64_t length);
        // Allocates the blocks for storedSize bytes of the stream and writes
        // them there (WriteBlocks).
        void WriteEntryData(Entry& entry, core::Stream& stream, uint64_t storedSize);
        // Writes storedSize bytes of the stream into whole blocks from first
        // on, padded with zeros and enciphered as the entry says; sets the
        // entry's first block, stored size and block count.
        void WriteBlocks(Entry& entry, uint32_t first, core::Stream& stream, uint64_t storedSize);

    private:
        void OpenLocked(core::Stream& stream);
        void ReadHeader(uint64_t length);
        void ReadTables(uint64_t length);
        void ReadFileTable(uint64_t length);
        void ReadFilenameTable();
        void BuildNameMap();
        void CheckBlocks();

        void RequireWritable() const;
        // An index for a new entry: the first empty slot from 16 on, or a new
        // one at the end.
        uint64_t FreeSlot();
        // The entry to fill for the name: the existing file or directory of
        // that name (its blocks freed), else a free slot.
        uint64_t SlotForName(core::StringView name);
        void CheckNewName(core::StringView name) const;
        void NameEntry(uint64_t index, core::StringView name);
        void ReleaseEntry(uint64_t index);
        uint64_t AddEntry(core::StringView name, uint8_t compression, uint8_t encryption, core::Stream& stored,
                          uint64_t storedSize, uint32_t size, uint32_t crc);
        uint64_t AddFileLocked(core::StringView name, const void* data, uint64_t size, uint8_t compression,
                               uint8_t encryption);
        void CheckEntryFormat(uint8_t compression, uint8_t encryption) const;
        void CommitLocked();
        void SerialiseFileTable(core::Array<uint8_t>& table) const;
        void FillCipherState(uint32_t* state) const noexcept;

        core::Stream* m_stream = nullptr;
        bool m_writable = false;
        bool m_modified = false;
        uint32_t m_blockShift = 9;
        uint32_t m_blockSize = 512;
        uint16_t m_headerSize = 0;
        uint8_t m_tableEncryption = 0;
        uint8_t m_tableCompression = 0;
        uint64_t m_nonce = 0;
        core::Array<uint8_t> m_headerExtension;
        core::Array<uint8_t> m_fileTableExtension;
        core::Array<uint8_t> m_filenameTableExtension;
        bool m_hasKey = false;
        uint8_t m_key[KeySize] = {};
        core::Array<Entry> m_entries;
        core::Array<uint16_t> m_filenameIndexes;
        core::HashMap<core::String, uint64_t> m_names;
        core::Array<Extent> m_freeExtents;
        // Blocks of entries removed or replaced since the last commit: the
        // tables on disk still point at them, so they are reused only once a
        // commit has rewritten the header.
        core::Array<Extent> m_pendingFree;
        uint64_t m_endBlock = 0;
        core::SpinRWLock m_tableLock;
        StreamLock m_streamLock;

    };
}
