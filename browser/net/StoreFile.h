#pragma once

// How the stores of the user data folder (cookies, permissions, the Cache
// API store) put their files on disk. A save writes the whole new content to
// the companion "{0}.new", flushes it to the disk and moves it over the file
// in one replacing move, so that at every moment the file's name holds either
// the old or the new content; a load reads the file, or the companion when
// only that exists (core::FileSystem::FileToLoad).

#include "core/Array.h"
#include "core/Optional.h"
#include "core/PathName.h"
#include "core/Pointer.h"
#include "core/SpinLock.h"
#include "core/Stream.h"
#include "core/String.h"

#include <cstdint>

namespace core
{
    class FileHandle;
}

namespace browser
{
    // What became of a change whose write failed, as the failure's sentence ends.
    enum class StoreWriteAftermath : uint8_t
    {
        // A save of the whole file: "the next save tries again".
        NextSave = 0,
        // A change its store keeps in memory (a cookie, an item), written first at the next write
        // or save that finds room.
        KeptUntilRoom = 1,
        // A change its store refused (a commit, a put, a file's write), the page told so.
        Refused = 2,
    };

    // Why a store's write failed: the file it was writing, the system's error code of the call
    // that refused it (0 when the file layer gave none), and what became of the change.
    struct StoreWriteFailure
    {
        core::PathName path;
        uint32_t code = 0;
        StoreWriteAftermath aftermath = StoreWriteAftermath::NextSave;
    };

    // The reason a code gives, as the sentences below say it: "the disk is full (ERROR_DISK_FULL,
    // code 112)"; a code without words of its own is "the system refused it (NAME, code N)".
    core::String StoreWriteReason(uint32_t code);
    // Whether the code says that the disk has no room (ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL).
    bool IsDiskFull(uint32_t code) noexcept;
    // The sentence, without its full stop, that tells a failed write of the store named by what
    // ("cookies", "local storage"): "The cookies could not be written to {path}, as {reason}; the
    // next save tries again", or for a change kept in memory "...; the change is kept and written
    // at the next write or save that finds room, and lost if Veskarind ends before then", or for one
    // refused "...; the change was refused, and the page that made it was told".
    core::String StoreWriteSentence(core::StringView what, const StoreWriteFailure& failure);
    // The sentence, without its full stop, that tells what a close lost because the store's last
    // save failed: "The cookies could not be written to {path} as Veskarind closed, as {reason}; the
    // changes that only that save would have kept are lost".
    core::String StoreLostAtCloseSentence(core::StringView what, const StoreWriteFailure& failure);

    // What became of a store's writes. A failure is news when it is the first since the write
    // that failed last succeeded, or when its code differs from the last failure's, or when it refused a change after a
    // failure said otherwise (a file system's content write after its index's save): a store whose
    // every save fails says so once, not at every save, and again when the reason changes. News is
    // logged as a warning (StoreWriteSentence) when it comes, and taken by the application, which
    // tells it where the user sees it. Only a success of the file that failed last ends the failure,
    // or of the store file whose change log it is (a log that still takes records does not end a
    // failure of its store's file, while the whole file holds what the log could not take). Any
    // thread may note.
    class StoreWriteHealth
    {
    public:
        // what: the store as the sentences name it ("cookies"), a static text.
        explicit StoreWriteHealth(const char* what) noexcept : m_what(what) {}
        StoreWriteHealth(const StoreWriteHealth&) = delete;
        StoreWriteHealth& operator=(const StoreWriteHealth&) = delete;

        const char* What() const noexcept { return m_what; }
        void Failed(const StoreWriteFailure& failure);
        void Succeeded(const core::PathName& path);
        // The failure not told yet, once; false when there is none.
        bool TakeNews(StoreWriteFailure& failure);
        bool IsFailing() const noexcept { return __atomic_load_n(&m_failing, __ATOMIC_ACQUIRE); }
        // The last failure, told or not.
        StoreWriteFailure LastFailure() const;

    private:
        const char* m_what;
        mutable core::SpinLock m_lock;
        bool m_failing = false;
        bool m_news = false;
        // The last failure, and the one that was news.
        StoreWriteFailure m_failure;
        StoreWriteFailure m_told;
    };

    // Writes the bytes as the file's new content. Raises core::IOException with the sentence's
    // reason when it cannot; a companion that could not be written whole is deleted again, and
    // the old file is then untouched.
    void WriteStoreFile(const core::PathName& path, const void* data, uint64_t size);

    // The same for a store's save: false when the file could not be written, and why in failure
    // (when given); the store keeps its changes for the next save. core::OutOfMemory still passes.
    bool TryWriteStoreFile(const core::PathName& path, const void* data, uint64_t size,
                           StoreWriteFailure* failure = nullptr);

    // TryWriteStoreFile for a store's save, its outcome noted in the store's write health.
    bool SaveStoreFile(const core::PathName& path, const void* data, uint64_t size, StoreWriteHealth& health);

    // Writes the bytes at the file's current place, whole, as a store's change log appends a
    // record: 0, or the system's error code of the write that failed (what it wrote of them then
    // stays, for the caller to cut off).
    uint32_t WriteStoreBytes(core::FileHandle& file, const void* data, uint64_t size);

    // Opens (or makes, with its folders) the file for writing and closes it again: 0 when it can be
    // written, or the system's code of the refused open, with nothing logged.
    uint32_t ProbeStoreFileForWriting(const core::PathName& path);

    // Why the store's file cannot be opened to be read: 0 when it can (or is not there), or the
    // system's code (another program holding it: ERROR_SHARING_VIOLATION).
    uint32_t ProbeStoreFileForReading(const core::PathName& path);

    // Makes the file the length given, its pointer then there: a longer file is cut, a shorter one
    // made longer, and one of that length is left alone (on a full disk the system refuses even a
    // SetEndOfFile that changes nothing, where the file ends at a block's end). 0, or the system's
    // code of the call that failed.
    uint32_t SetStoreFileLength(core::FileHandle& file, uint64_t length);

    // For tests: from now on the store files' writes meet a full disk as the system makes it: files
    // are still made, moved, cut, flushed and deleted, but each write takes half of its bytes and
    // then fails with that code (a full disk's ERROR_DISK_FULL), and a file cannot be made longer;
    // 0 lets writes through again.
    void FailStoreWritesForTesting(uint32_t code) noexcept;
    // For tests: while writes fail (FailStoreWritesForTesting), a change log's file cannot be
    // opened or made either, as on a disk so full that it makes no file.
    void RefuseNewStoreFilesForTesting(bool refused) noexcept;

    // Reads a store's file whole (the file, or the companion when only that
    // exists) into bytes. False when the file layer failed; true with found
    // false and no bytes when there is neither (a first run). core::OutOfMemory
    // still passes.
    bool TryReadStoreFile(const core::PathName& path, core::Array<uint8_t>& bytes, bool& found);

    // Opens a store's file (or the companion when only that exists) to be
    // read in pieces; null when there is neither. Throws core::Exception when
    // the file layer fails.
    core::Ptr<core::Stream> OpenStoreFileToRead(const core::PathName& path);

    // Moves a file that could not be read aside, to "{0}.damaged" beside it
    // (or "{0}.damaged.2" and so on when that name is taken), so that its
    // content is kept for the user while a new file is started. Returns the
    // new name, or nothing when the file could not be moved.
    core::Optional<core::PathName> SetStoreFileAside(const core::PathName& path);

    // Writes a copy of a file that loaded only in part (the bytes read from it) to the same free
    // "{0}.damaged" name, so that what the next save writes away is kept for the user. A copy
    // already there with the same bytes (the same damage found again, at a start after a save
    // over it failed) is that copy, and none is written. Returns the copy's name, or nothing when
    // it could not be written.
    core::Optional<core::PathName> KeepStoreFileCopy(const core::PathName& path, const void* bytes, uint64_t count);

    // How a store's file begins, against the header its writer puts first.
    enum class StoreFileStart : uint8_t
    {
        Header = 0,  // the whole header: read on
        Cut = 1,     // the file ends inside the header, or is empty: the store's file, damaged
        Foreign = 2, // anything else: no file of the store's, left alone
    };
    StoreFileStart ReadStoreFileStart(const void* bytes, uint64_t count, core::StringView header) noexcept;

    // The body of a binary store file whose every record is checked: each record framed as a change
    // log frames its records (its length and CRC-32, then its bytes), and last an end record of one
    // zero byte, so that a changed byte fails its record's checksum and a file cut between two
    // records lacks its end.
    void AppendCheckedRecord(core::Array<uint8_t>& out, const core::Array<uint8_t>& record);
    void AppendCheckedEnd(core::Array<uint8_t>& out);
    // Whether the bytes are the end record's.
    bool IsCheckedEnd(const uint8_t* bytes, uint64_t count) noexcept;
    // The records of such a body, in order, without the end: a stretch whose checksum fails is
    // passed over and reading goes on at the next whole record; damaged counts those stretches, an
    // end record that is missing or not last, and bytes after it.
    core::Array<core::Array<uint8_t>> ReadCheckedRecords(const uint8_t* body, uint64_t length, uint64_t& damaged);

    // What a store's load does with a file it read with damage (a cut header included): the file
    // as it was is kept beside it (KeepStoreFileCopy), and the store saves what it read over it,
    // so that the damage is told once and the writes of every later run are kept. False, with a
    // warning naming what the store keeps ("the caches"), when no copy could be kept: nothing may
    // be saved over the only copy, so the load then refuses the file.
    bool KeepDamagedStoreFile(const core::PathName& file, const void* bytes, uint64_t count, core::StringView what,
                              core::Optional<core::PathName>& copy);
}
