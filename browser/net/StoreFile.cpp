#include "browser/net/StoreFile.h"

#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/PathName.h"
#include "core/SystemError.h"
#include "core/WideString.h"
#include "core/Windows.h"

#include <atomic>
#include <cstring>

namespace browser
{
    namespace
    {
        // Set by FailStoreWritesForTesting: the code every write fails with, 0 for none; and by
        // RefuseNewStoreFilesForTesting: whether a new change log's file is refused too.
        std::atomic<uint32_t> g_failedWrites{0};
        std::atomic<bool> g_refusedNewFiles{false};

        // The largest piece one WriteFile is given.
        constexpr uint64_t LargestWrite = uint64_t{1} << 30;

        core::WideString SystemPath(const core::PathName& path) { return core::PathName(path.ToNativeString()).ToWin32(); }

        // Writes the bytes at the file's place: 0, or the code of the WriteFile that failed.
        uint32_t WriteAll(HANDLE file, const void* data, uint64_t size)
        {
            const auto* bytes = static_cast<const uint8_t*>(data);
            for (uint64_t at = 0; at < size;)
            {
                const DWORD piece = static_cast<DWORD>(size - at < LargestWrite ? size - at : LargestWrite);
                DWORD written = 0;
                if (!WriteFile(file, bytes + at, piece, &written, nullptr))
                    return GetLastError();
                if (written == 0)
                    return ERROR_WRITE_FAULT;
                at += written;
            }
            return 0;
        }

        // Opens the file to write with CreateFileW, making its folder when it is missing (the first
        // save; a file in its way is reported as the missing path): the handle, or
        // INVALID_HANDLE_VALUE with the system's code.
        HANDLE CreateForWriting(const core::PathName& path, const core::WideString& name, DWORD share, DWORD disposition,
                                uint32_t& code)
        {
            const auto open = [&] {
                return CreateFileW(name.Data(), GENERIC_WRITE, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
            };
            HANDLE file = open();
            if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PATH_NOT_FOUND && path.ComponentCount() > 1)
            {
                try
                {
                    core::FileSystem::CreateDirectories(path.Parent());
                }
                catch (const core::OutOfMemory&)
                {
                    throw;
                }
                catch (const core::Exception&)
                {
                    code = ERROR_PATH_NOT_FOUND;
                    return INVALID_HANDLE_VALUE;
                }
                file = open();
            }
            code = file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
            return file;
        }

        // What a full disk does to a write (FailStoreWritesForTesting): it takes part of the bytes,
        // as the last block of a file still has room for them, and refuses the rest.
        uint32_t WriteOrRefuse(HANDLE file, const void* data, uint64_t size)
        {
            const uint32_t forced = g_failedWrites.load(std::memory_order_relaxed);
            if (forced == 0)
                return WriteAll(file, data, size);
            WriteAll(file, data, size / 2);
            return forced;
        }

        // Writes the companion whole: 0, or the code of the call that failed, the companion then gone.
        uint32_t WriteCompanion(const core::PathName& companion, const void* data, uint64_t size)
        {
            const core::WideString name = SystemPath(companion);
            uint32_t code = 0;
            const HANDLE file = CreateForWriting(companion, name, 0, CREATE_ALWAYS, code);
            if (file == INVALID_HANDLE_VALUE)
                return code;
            code = WriteOrRefuse(file, data, size);
            // The content reaches the disk before the move makes it the file.
            if (code == 0 && !FlushFileBuffers(file))
                code = GetLastError();
            if (!CloseHandle(file) && code == 0)
                code = GetLastError();
            // A part-written companion must never be taken for a saved file.
            if (code != 0)
                DeleteFileW(name.Data());
            return code;
        }

        // Writes the companion and moves it over the file: 0, or the code of the call that failed.
        uint32_t WriteWhole(const core::PathName& path, const void* data, uint64_t size)
        {
            const core::PathName companion = core::FileSystem::NewFilePath(path);
            if (const uint32_t code = WriteCompanion(companion, data, size))
                return code;
            // One rename that replaces the old file: no moment without a file under its name, and
            // write-through returns only once the rename is on the disk.
            const core::WideString from = SystemPath(companion);
            if (MoveFileExW(from.Data(), SystemPath(path).Data(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                return 0;
            const uint32_t code = GetLastError();
            // A companion left beside a file it could not replace would be read where a folder
            // stands in the file's place, and holds nothing the store has not still in memory for
            // its next save.
            DeleteFileW(from.Data());
            return code;
        }
    }

    bool IsDiskFull(uint32_t code) noexcept { return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL; }

    core::String StoreWriteReason(uint32_t code)
    {
        if (code == 0)
            return core::String("the file layer gave no reason");
        // The codes a store's write meets, with words of their own and the names of the headers (the
        // base library's table names fewer).
        struct Reason
        {
            uint32_t code;
            const char* name;
            const char* words;
        };
        static constexpr Reason Reasons[] = {
            {ERROR_DISK_FULL, "ERROR_DISK_FULL", "the disk is full"},
            {ERROR_HANDLE_DISK_FULL, "ERROR_HANDLE_DISK_FULL", "the disk is full"},
            {ERROR_ACCESS_DENIED, "ERROR_ACCESS_DENIED", "access to it is denied"},
            {ERROR_WRITE_PROTECT, "ERROR_WRITE_PROTECT", "the disk is write-protected"},
            {ERROR_SHARING_VIOLATION, "ERROR_SHARING_VIOLATION", "another program holds it"},
            {ERROR_LOCK_VIOLATION, "ERROR_LOCK_VIOLATION", "another program holds it"},
            {ERROR_PATH_NOT_FOUND, "ERROR_PATH_NOT_FOUND", "its folder cannot be made"},
            {ERROR_WRITE_FAULT, "ERROR_WRITE_FAULT", "the disk took none of it"},
        };
        for (const Reason& reason : Reasons)
            if (reason.code == code)
                return core::FormatToString("{0} ({1}, code {2})", core::StringView(reason.words),
                                            core::StringView(reason.name), code);
        return core::FormatToString("the system refused it ({0}, code {1})", core::ErrorNames::Win32(code), code);
    }

    core::String StoreWriteSentence(core::StringView what, const StoreWriteFailure& failure)
    {
        const char* after = "the next save tries again";
        if (failure.aftermath == StoreWriteAftermath::KeptUntilRoom)
            after = "the change is kept and written at the next write or save that finds room, and lost if Veskarind "
                    "ends before then";
        else if (failure.aftermath == StoreWriteAftermath::Refused)
            after = "the change was refused, and the page that made it was told";
        return core::FormatToString("The {0} could not be written to {1}, as {2}; {3}", what,
                                    failure.path.ToNativeString(), StoreWriteReason(failure.code),
                                    core::StringView(after));
    }

    core::String StoreLostAtCloseSentence(core::StringView what, const StoreWriteFailure& failure)
    {
        return core::FormatToString("The {0} could not be written to {1} as Veskarind closed, as {2}; the changes "
                                    "that only that save would have kept are lost",
                                    what, failure.path.ToNativeString(), StoreWriteReason(failure.code));
    }

    void WriteStoreFile(const core::PathName& path, const void* data, uint64_t size)
    {
        StoreWriteFailure failure;
        if (!TryWriteStoreFile(path, data, size, &failure))
            throw core::IOException(core::FormatToString("{0} could not be written, as {1}", path.ToNativeString(),
                                                         StoreWriteReason(failure.code)));
    }

    bool TryWriteStoreFile(const core::PathName& path, const void* data, uint64_t size, StoreWriteFailure* failure)
    {
        // 0 stays for a path the file layer refuses (one without a file name): no system call failed.
        uint32_t code = 0;
        try
        {
            code = WriteWhole(path, data, size);
            if (code == 0)
                return true;
        }
        catch (const core::OutOfMemory&)
        {
            throw;
        }
        catch (const core::Exception&)
        {
        }
        if (failure != nullptr)
        {
            failure->path = path;
            failure->code = code;
        }
        return false;
    }

    uint32_t WriteStoreBytes(core::FileHandle& file, const void* data, uint64_t size)
    {
        return WriteOrRefuse(static_cast<HANDLE>(file.NativeHandle()), data, size);
    }

    uint32_t SetStoreFileLength(core::FileHandle& file, uint64_t length)
    {
        const HANDLE handle = static_cast<HANDLE>(file.NativeHandle());
        LARGE_INTEGER size;
        if (!GetFileSizeEx(handle, &size))
            return GetLastError();
        LARGE_INTEGER at;
        at.QuadPart = static_cast<int64_t>(length);
        if (static_cast<uint64_t>(size.QuadPart) != length)
        {
            // A longer file needs room, which a full disk refuses; a cut needs none.
            if (static_cast<uint64_t>(size.QuadPart) < length)
                if (const uint32_t forced = g_failedWrites.load(std::memory_order_relaxed))
                    return forced;
            if (!SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) || !SetEndOfFile(handle))
                return GetLastError();
        }
        if (!SetFilePointerEx(handle, at, nullptr, FILE_BEGIN))
            return GetLastError();
        return 0;
    }

    uint32_t ProbeStoreFileForWriting(const core::PathName& path)
    {
        const uint32_t forced = g_failedWrites.load(std::memory_order_relaxed);
        if (forced != 0 && g_refusedNewFiles.load(std::memory_order_relaxed))
            return forced;
        uint32_t code = 0;
        const HANDLE file = CreateForWriting(path, SystemPath(path), FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS, code);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        return code;
    }

    uint32_t ProbeStoreFileForReading(const core::PathName& path)
    {
        const HANDLE file = CreateFileW(SystemPath(path).Data(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
        {
            const uint32_t code = GetLastError();
            return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? 0 : code;
        }
        CloseHandle(file);
        return 0;
    }

    void FailStoreWritesForTesting(uint32_t code) noexcept { g_failedWrites.store(code, std::memory_order_relaxed); }

    void RefuseNewStoreFilesForTesting(bool refused) noexcept
    {
        g_refusedNewFiles.store(refused, std::memory_order_relaxed);
    }

    bool TryReadStoreFile(const core::PathName& path, core::Array<uint8_t>& bytes, bool& found)
    {
        found = false;
        try
        {
            const core::Optional<core::PathName> file = core::FileSystem::FileToLoad(path);
            if (!file.HasValue())
                return true;
            bytes = core::ReadWholeFile(*file);
            found = true;
            return true;
        }
        catch (const core::OutOfMemory&)
        {
            throw;
        }
        catch (const core::Exception&)
        {
            return false;
        }
    }

    core::Ptr<core::Stream> OpenStoreFileToRead(const core::PathName& path)
    {
        const core::Optional<core::PathName> file = core::FileSystem::FileToLoad(path);
        if (!file.HasValue())
            return core::Ptr<core::Stream>();
        return core::Ptr<core::Stream>(core::MakePtr<core::FileStream>(*file, core::FileMode::Read));
    }

    namespace
    {
        // "{0}.damaged" for the first attempt, "{0}.damaged.{attempt}" for the others.
        core::PathName DamagedName(const core::PathName& path, uint32_t attempt)
        {
            const core::String name = path.FileName();
            core::PathName aside = path.Parent();
            aside.Append(attempt == 1 ? core::FormatToString("{0}.damaged", name)
                                      : core::FormatToString("{0}.damaged.{1}", name, attempt));
            return aside;
        }

        constexpr uint32_t MostDamagedNames = 100;

        // The first of "{0}.damaged", "{0}.damaged.2", ... that names nothing yet.
        core::Optional<core::PathName> FreeDamagedName(const core::PathName& path, uint32_t& attempt)
        {
            for (; attempt <= MostDamagedNames; ++attempt)
            {
                core::PathName aside = DamagedName(path, attempt);
                if (!core::FileSystem::IsFile(aside) && !core::FileSystem::IsDirectory(aside))
                    return core::Optional<core::PathName>(static_cast<core::PathName&&>(aside));
            }
            return {};
        }

        // Whether the file holds exactly the bytes.
        bool HoldsBytes(const core::PathName& file, const void* bytes, uint64_t count)
        {
            const core::Optional<core::FileInfo> info = core::FileSystem::GetInfo(file);
            if (!info || info->is_directory || info->size != count)
                return false;
            const core::Array<uint8_t> held = core::ReadWholeFile(file);
            return held.Count() == count && (count == 0 || std::memcmp(held.Data(), bytes, count) == 0);
        }
    }

    core::Optional<core::PathName> KeepStoreFileCopy(const core::PathName& path, const void* bytes, uint64_t count)
    {
        try
        {
            // A copy of the same damage is kept once, however many starts find it again.
            for (uint32_t attempt = 1; attempt <= MostDamagedNames; ++attempt)
            {
                core::PathName name = DamagedName(path, attempt);
                if (core::FileSystem::IsFile(name))
                {
                    if (HoldsBytes(name, bytes, count))
                        return core::Optional<core::PathName>(static_cast<core::PathName&&>(name));
                    continue;
                }
                if (core::FileSystem::IsDirectory(name))
                    continue;
                WriteStoreFile(name, bytes, count);
                return core::Optional<core::PathName>(static_cast<core::PathName&&>(name));
            }
            return {};
        }
        catch (const core::OutOfMemory&)
        {
            throw;
        }
        catch (const core::Exception&)
        {
            return {};
        }
    }

    core::Optional<core::PathName> SetStoreFileAside(const core::PathName& path)
    {
        for (uint32_t attempt = 1;; ++attempt)
        {
            core::Optional<core::PathName> aside = FreeDamagedName(path, attempt);
            if (!aside.HasValue())
                return {};
            try
            {
                core::FileSystem::Move(path, *aside);
                return aside;
            }
            catch (const core::FileAlreadyExists&)
            {
                continue;
            }
            catch (const core::Exception&)
            {
                return {};
            }
        }
    }
}
