#pragma once

// browser::storage::FileSystemShed: the origin-private file systems of all origins. One tree of
// directories and files per StorageKey, the bytes of every file, the open sync access handles and
// writable streams, and each origin's usage. After Load the store keeps its files in a folder of
// the user data folder: the index "FileSystem.dat" (written through the store-file routine after
// every change of a tree) and one file per content in "Files", written in place; without a folder
// (private runs, pages without a tab, a failed load) everything lives in memory under a small
// quota per origin and a cap over all of them.
//
// Every operation takes the store's lock exclusively for its whole run, so any thread may call.
// Refusals are FileSystemResult codes and leave the tree as it was (a new key's origin record and
// root may have been made). Names arrive validated by the bindings; the store only compares them,
// byte for byte. A failed index save is noted in the store's write health, for the application to
// tell, and retried with the next change or the application's next save; the content of
// a replaced or removed file is deleted from the disk only once an index that no longer names it
// has been saved. Only core::OutOfMemory is raised.

#include "browser/storage/ByteSource.h"
#include "browser/storage/StorageShed.h"
#include "core/Array.h"
#include "core/FileStream.h"
#include "core/HashMap.h"
#include "core/Lock.h"
#include "core/Optional.h"
#include "core/PathName.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace browser::storage
{
    enum class FileSystemResult : uint8_t
    {
        Ok = 0,
        NotFound = 1,
        TypeMismatch = 2,
        InvalidModification = 3,
        NoModificationAllowed = 4,
        QuotaExceeded = 5,
        InvalidState = 6,
        Failed = 7,
    };

    // A path: the names below the root; empty for the root.
    using FileSystemPath = core::Array<core::String>;

    struct FileSystemChild
    {
        core::String name;
        uint8_t kind = 0; // 0 file, 1 directory
    };

    class FileSystemShed
    {
    public:
        static constexpr uint64_t DefaultQuota = 10737418240ull;
        static constexpr uint64_t DefaultPersistentQuota = 107374182400ull;
        // Without a folder the bytes are in memory: a page cannot fill the process's memory.
        static constexpr uint64_t MemoryOnlyQuota = 64ull << 20;
        static constexpr uint64_t MemoryOnlyTotalQuota = 256ull << 20;
        // The deepest directory the index may hold; deeper ones are refused when made.
        static constexpr uint64_t DepthLimit = 1024;
        static constexpr uint64_t OpenFileLimit = 32;
        static constexpr uint8_t FileKind = 0;
        static constexpr uint8_t DirectoryKind = 1;

        FileSystemShed();
        // Closes every content file; open accesses are dropped uncommitted, nothing is written.
        ~FileSystemShed();
        FileSystemShed(const FileSystemShed&) = delete;
        FileSystemShed& operator=(const FileSystemShed&) = delete;

        // The quota an origin gets, with or without "persistent-storage".
        uint64_t Quota(bool persistent);

        FileSystemResult GetChild(const StorageKey& key, const FileSystemPath& directory, core::StringView name,
                                  uint8_t kind, bool create);
        FileSystemResult RemoveChild(const StorageKey& key, const FileSystemPath& directory, core::StringView name,
                                     bool recursive);
        FileSystemResult Remove(const StorageKey& key, const FileSystemPath& path, uint8_t kind, bool recursive);
        FileSystemResult List(const StorageKey& key, const FileSystemPath& path, core::Array<FileSystemChild>& out);
        FileSystemResult Move(const StorageKey& key, const FileSystemPath& path, uint8_t kind,
                              const FileSystemPath& destination, core::StringView newName);
        // The file's bytes as a snapshot that stops reading once the file is written or replaced.
        FileSystemResult GetFile(const StorageKey& key, const FileSystemPath& path, BlobData& data,
                                 double& lastModified);
        FileSystemResult OpenAccess(const StorageKey& key, const FileSystemPath& path, bool exclusive,
                                    bool keepExistingData, uint64_t quota, uint64_t& accessId);
        FileSystemResult ReadAccess(uint64_t accessId, uint64_t offset, uint8_t* destination, uint64_t length,
                                    uint64_t& read);
        FileSystemResult WriteAccess(uint64_t accessId, uint64_t offset, const uint8_t* source, uint64_t length,
                                     uint64_t quota);
        FileSystemResult TruncateAccess(uint64_t accessId, uint64_t newSize, uint64_t quota);
        FileSystemResult CloseAccess(uint64_t accessId, bool commit);
        FileSystemResult AccessSize(uint64_t accessId, uint64_t& size);
        // The entry at the path (made origin record and root on first use) and a token of it that
        // is random per entry, so that no origin learns anything of the store's other entries;
        // NotFound, or TypeMismatch for an entry of the other kind.
        FileSystemResult Resolve(const StorageKey& key, const FileSystemPath& path, uint8_t kind,
                                 uint64_t token[2]);
        // The origin's usage in bytes; no record is made.
        uint64_t Usage(const StorageKey& key);

        // Fills an empty store from the folder and keeps its files there from now on; false, and
        // the store empty without a folder, when the folder cannot be read or its index is none of
        // the store's. Damage in the index costs the origins' records it is in (a cut keeps the
        // part of its origin's tree before it): they are counted, the index as it was is copied
        // beside it before the next save writes them away, and no content file is deleted.
        bool Load(const core::PathName& folder);
        // What the last Load found damaged, and where the index as it was is kept.
        uint64_t DamagedOnLoad() const noexcept { return m_damagedOnLoad; }
        const core::Optional<core::PathName>& DamagedCopy() const noexcept { return m_damagedCopy; }
        bool HasFolder();
        // Writes the index when the trees hold what no index on the disk has: the last save failed,
        // or Load read a damaged index (which is written over at once, its copy kept, so that no
        // later start finds the damage again). False when the index could not be written.
        bool SaveIfUnsaved();
        // Whether an origin's tree holds anything (its data that a failed save leaves unsaved).
        bool HoldsOrigin(core::StringView origin);
        // The failed writes of the index, for the application to tell.
        StoreWriteHealth& WriteHealth() noexcept { return m_writeHealth; }
        // The index bytes ("File system 2", then every origin's record framed by its length and CRC-32).
        void Serialize(core::Array<uint8_t>& out);

        // For a stored byte source: the bytes while the entry still holds that content at that
        // version.
        bool ReadSnapshot(uint64_t entryId, uint64_t contentId, uint64_t version, uint64_t offset,
                          uint8_t* destination, uint64_t length);

        uint64_t quota = DefaultQuota;
        uint64_t persistentQuota = DefaultPersistentQuota;

    private:
        struct Origin
        {
            core::String site;
            core::String origin;
            core::String keyText;
            uint64_t root = 0;
            uint64_t usage = 0;
        };
        struct Entry
        {
            uint64_t id = 0;
            uint8_t kind = 0;
            core::String name;
            uint64_t parent = 0;
            uint64_t origin = 0;
            core::Array<uint64_t> children;
            // A directory's children by name, so that lookups in large directories stay cheap.
            core::HashMap<core::String, uint64_t> names;
            uint64_t content = 0;
            uint64_t version = 0;
            double lastModified = 0;
            int32_t writers = 0;
            uint8_t exclusive = 0;
            uint64_t token[2] = {0, 0};
        };
        struct Content
        {
            uint64_t id = 0;
            uint64_t origin = 0;
            uint64_t size = 0;
            core::Array<uint8_t> bytes;
            core::Ptr<core::FileHandle> file;
            uint64_t lastUse = 0;
        };
        struct Access
        {
            uint64_t id = 0;
            uint64_t entry = 0;
            uint8_t mode = 0; // 1 sync access handle, 0 writable stream
            uint64_t content = 0;
        };
        class Reader;

        uint64_t OriginIndex(const StorageKey& key);
        int64_t FindOrigin(core::StringView keyText) const noexcept;
        Entry* FindEntry(uint64_t id) const noexcept;
        Entry* Walk(uint64_t origin, const FileSystemPath& path) const noexcept;
        Entry* ChildNamed(const Entry& directory, core::StringView name) const noexcept;
        uint64_t DepthOf(const Entry& entry) const noexcept;
        uint64_t SubtreeHeight(const Entry& entry) const;
        Entry& NewEntry(uint64_t origin, Entry* parent, core::StringView name, uint8_t kind);
        bool IsBusy(const Entry& entry) const;
        void Detach(Entry& entry) noexcept;
        void DeleteTree(uint64_t entryId);
        Content& NewContent(uint64_t origin);
        // named: an index may name the content, so its file waits for the next saved index.
        void DeleteContent(uint64_t contentId, bool named = true);
        void DeleteContentFile(uint64_t contentId);
        uint64_t LimitOf(uint64_t given) const noexcept;
        bool HasRoom(const Content& content, uint64_t newSize, uint64_t limit) const noexcept;
        core::PathName ContentPath(uint64_t contentId) const;
        core::FileHandle* UseFile(Content& content);
        void CloseFile(Content& content) noexcept;
        bool ReadContent(Content& content, uint64_t offset, uint8_t* destination, uint64_t length);
        bool WriteContent(Content& content, uint64_t offset, const uint8_t* source, uint64_t length);
        bool ResizeContent(Content& content, uint64_t newSize);
        bool CopyContent(Content& from, Content& to);
        void SetSize(Content& content, uint64_t newSize) noexcept;
        // Writes the index, then deletes the files of the contents dropped since the last save.
        bool Save();
        void WriteTree(core::Array<uint8_t>& out, const Entry& root) const;
        bool ReadTree(Reader& reader, uint64_t origin, Entry& root);
        // The origin records of an index in either layout, into the empty store; the damaged
        // places passed over.
        uint64_t ReadIndex(const uint8_t* bytes, uint64_t count, bool framed, uint64_t& storedNext);
        // One origin's key and tree; false at the first thing that does not read (what was read
        // before it stays), or for a key already read (then nothing of it is kept).
        bool ReadOriginRecord(Reader& reader, bool& repeated);
        void ForgetAll() noexcept;
        void ForgetTrees() noexcept;

        core::SRWLock m_lock;
        core::Optional<core::PathName> m_folder;
        core::Array<Origin> m_origins;
        core::HashMap<uint64_t, core::Ptr<Entry>> m_entries;
        core::HashMap<uint64_t, core::Ptr<Content>> m_contents;
        core::HashMap<uint64_t, Access> m_accesses;
        // Content files no longer named in memory, deleted once an index without them is saved.
        core::Array<uint64_t> m_doomedFiles;
        uint64_t m_nextEntry = 1;
        uint64_t m_nextContent = 1;
        uint64_t m_nextAccess = 1;
        uint64_t m_useClock = 0;
        core::Array<Content*> m_open;
        uint64_t m_totalUsage = 0;
        uint64_t m_damagedOnLoad = 0;
        core::Optional<core::PathName> m_damagedCopy;
        // The trees changed since the last index written.
        bool m_indexUnsaved = false;
        StoreWriteHealth m_writeHealth{"tree of the file systems of pages"};
    };

    // The bytes of a file of the store as they were when the File was taken.
    class StoredSource final : public ByteSource
    {
    public:
        StoredSource(FileSystemShed* store, uint64_t entryId, uint64_t contentId, uint64_t version, uint64_t size)
            : m_store(store), m_entry(entryId), m_content(contentId), m_version(version), m_size(size)
        {
        }
        uint64_t Size() const noexcept override { return m_size; }
        bool Read(uint64_t offset, uint8_t* destination, uint64_t length) override
        {
            return m_store->ReadSnapshot(m_entry, m_content, m_version, offset, destination, length);
        }

    private:
        FileSystemShed* m_store;
        uint64_t m_entry;
        uint64_t m_content;
        uint64_t m_version;
        uint64_t m_size;
    };
}
