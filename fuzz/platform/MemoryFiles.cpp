// The store files and whole-file reads of core and the engine, over an in-memory map of paths
// (see MemoryFiles.h). Only what the fuzzed Load and Save functions call is here.
#include "MemoryFiles.h"

#include "browser/net/StoreFile.h"
#include "core/DirectoryEnumeration.h"
#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/HashMap.h"
#include "core/MemoryStream.h"
#include "core/String.h"

#include <cstring>

namespace fuzz
{
    namespace
    {
        core::HashMap<core::String, core::Array<uint8_t>>& Files()
        {
            static core::HashMap<core::String, core::Array<uint8_t>> files;
            return files;
        }

        const core::Array<uint8_t>* Find(const core::PathName& path) { return Files().Find(path.ToString()); }
    }

    void PutFile(const core::PathName& path, const uint8_t* data, size_t size)
    {
        Files().InsertOrAssign(path.ToString(), core::Array<uint8_t>(data, size));
    }

    void ClearFiles() { Files().Clear(); }
}

namespace core
{
    bool FileSystem::IsFile(const PathName& path) { return fuzz::Find(path) != nullptr; }
    // The change logs never open here, so they never move one.
    void FileSystem::Move(const PathName&, const PathName&) { throw IOException(); }

    // Every folder exists in memory, except where a file of that name is.
    bool FileSystem::IsDirectory(const PathName& path) { return fuzz::Find(path) == nullptr; }
    void FileSystem::CreateDirectory(const PathName&) {}
    void FileSystem::CreateDirectoryIfMissing(const PathName&) {}
    void FileSystem::CreateDirectories(const PathName&) {}
    void FileSystem::Delete(const PathName& path) { fuzz::Files().Remove(path.ToString()); }

    // Folders are not listed: a listing fails as an unreadable folder does, which every caller
    // already survives.
    DirectoryEnumerator::DirectoryEnumerator(const PathName&) : m_handle(nullptr) { throw IOException(); }
    DirectoryEnumerator::~DirectoryEnumerator() {}
    bool DirectoryEnumerator::AtEnd() const noexcept { return true; }
    void DirectoryEnumerator::Next() {}
    TString<UTF8> DirectoryEnumerator::FileNameUtf8() const { return TString<UTF8>(); }

    Optional<FileInfo> FileSystem::GetInfo(const PathName& path)
    {
        const Array<uint8_t>* bytes = fuzz::Find(path);
        if (bytes == nullptr)
            return {};
        FileInfo info;
        info.size = bytes->Count();
        return Optional<FileInfo>(info);
    }

    Optional<PathName> FileSystem::FileToLoad(const PathName& path)
    {
        if (fuzz::Find(path) == nullptr)
            return {};
        return Optional<PathName>(path);
    }

    Array<uint8_t> ReadWholeFile(const PathName& path)
    {
        const Array<uint8_t>* bytes = fuzz::Find(path);
        if (bytes == nullptr)
            throw FileNotFound();
        return *bytes;
    }

    TString<UTF8> ReadTextFile(const PathName& path)
    {
        const Array<uint8_t>* bytes = fuzz::Find(path);
        if (bytes == nullptr)
            throw FileNotFound();
        const char* text = reinterpret_cast<const char*>(bytes->Data());
        uint64_t length = bytes->Count();
        if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0)
        {
            text += 3;
            length -= 3;
        }
        return TString<UTF8>(text, length);
    }
}

namespace browser
{
    void WriteStoreFile(const core::PathName& path, const void* data, uint64_t size)
    {
        fuzz::PutFile(path, static_cast<const uint8_t*>(data), size);
    }

    bool TryWriteStoreFile(const core::PathName& path, const void* data, uint64_t size, StoreWriteFailure*)
    {
        WriteStoreFile(path, data, size);
        return true;
    }

    // The change logs never open here.
    uint32_t WriteStoreBytes(core::FileHandle&, const void*, uint64_t) { return 1; }

    // No change log opens in memory.
    uint32_t ProbeStoreFileForWriting(const core::PathName&) { return 1; }

    // Nor does a file system's content file.
    uint32_t SetStoreFileLength(core::FileHandle&, uint64_t) { return 1; }

    core::String StoreWriteSentence(core::StringView what, const StoreWriteFailure& failure)
    {
        return core::FormatToString("The {0} could not be written to {1}", what, failure.path.ToString());
    }

    bool TryReadStoreFile(const core::PathName& path, core::Array<uint8_t>& bytes, bool& found)
    {
        const core::Array<uint8_t>* file = fuzz::Find(path);
        found = file != nullptr;
        if (found)
            bytes = *file;
        return true;
    }

    core::Ptr<core::Stream> OpenStoreFileToRead(const core::PathName& path)
    {
        const core::Array<uint8_t>* file = fuzz::Find(path);
        if (file == nullptr)
            return core::Ptr<core::Stream>();
        return core::Ptr<core::Stream>(
            core::MakePtr<core::MemoryStream>(core::Array<uint8_t>(*file), core::MemoryStream::Readable));
    }

    core::Optional<core::PathName> SetStoreFileAside(const core::PathName& path)
    {
        const core::Array<uint8_t>* file = fuzz::Find(path);
        if (file == nullptr)
            return {};
        core::PathName aside(core::FormatToString("{0}.damaged", path.ToString()));
        core::Array<uint8_t> bytes = *file;
        fuzz::Files().Remove(path.ToString());
        fuzz::Files().InsertOrAssign(aside.ToString(), std::move(bytes));
        return core::Optional<core::PathName>(aside);
    }

    core::Optional<core::PathName> KeepStoreFileCopy(const core::PathName& path, const void* bytes, uint64_t count)
    {
        core::PathName copy(core::FormatToString("{0}.damaged", path.ToString()));
        fuzz::PutFile(copy, static_cast<const uint8_t*>(bytes), count);
        return core::Optional<core::PathName>(copy);
    }
}

namespace core
{
    // The stores' change logs open a file handle; the fuzzed stores have none (their logs stay
    // closed, and what they would write is what the store files above already hold).
    uint8_t FileHandle::TryOpen(const PathName&, uint32_t) { return OtherFailure; }
    // Blobs backed by a file (which the clone's writer reads) have none here either.
    FileHandle::FileHandle(const PathName&, uint32_t) { throw FileNotFound(); }
    uint64_t FileHandle::Read(void*, uint64_t) { throw IOException(); }
    void FileHandle::Close() noexcept {}
    bool FileHandle::IsOpen() const noexcept { return false; }
    uint64_t FileHandle::Write(const void*, uint64_t) { throw IOException(); }
    void FileHandle::SeekTo(uint64_t) { throw IOException(); }
    void FileHandle::SetEnd() { throw IOException(); }
}
