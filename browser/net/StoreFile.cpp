#include "browser/net/StoreFile.h"

#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/PathName.h"
#include "core/Windows.h"

namespace browser
{
    void WriteStoreFile(const core::PathName& path, const void* data, uint64_t size)
    {
        const core::PathName companion = core::FileSystem::NewFilePath(path);
        try
        {
            core::FileStream stream(companion, core::FileMode::Write | core::FileMode::Truncate |
                                                   core::FileMode::CreateDirectories);
            stream.WriteAll(data, size);
            // The content reaches the disk before the move makes it the file.
            if (!FlushFileBuffers(stream.Handle()->NativeHandle()))
                throw core::IOException();
        }
        catch (const core::Exception&)
        {
            // A part-written companion must never be taken for a saved file.
            try
            {
                if (core::FileSystem::IsFile(companion))
                    core::FileSystem::Delete(companion);
            }
            catch (const core::Exception&)
            {
            }
            throw;
        }
        core::FileSystem::CommitNewFile(path);
    }

    bool TryWriteStoreFile(const core::PathName& path, const void* data, uint64_t size)
    {
        try
        {
            WriteStoreFile(path, data, size);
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
        // The first of "{0}.damaged", "{0}.damaged.2", ... that names nothing yet.
        core::Optional<core::PathName> FreeDamagedName(const core::PathName& path, uint32_t& attempt)
        {
            const core::PathName folder = path.Parent();
            const core::String name = path.FileName();
            for (; attempt <= 100; ++attempt)
            {
                core::String asideName = attempt == 1 ? core::FormatToString("{0}.damaged", name)
                                                      : core::FormatToString("{0}.damaged.{1}", name, attempt);
                core::PathName aside = folder;
                aside.Append(asideName);
                if (!core::FileSystem::IsFile(aside) && !core::FileSystem::IsDirectory(aside))
                    return core::Optional<core::PathName>(static_cast<core::PathName&&>(aside));
            }
            return {};
        }
    }

    core::Optional<core::PathName> KeepStoreFileCopy(const core::PathName& path, const void* bytes, uint64_t count)
    {
        try
        {
            uint32_t attempt = 1;
            const core::Optional<core::PathName> copy = FreeDamagedName(path, attempt);
            if (!copy.HasValue())
                return {};
            const core::PathName name = *copy;
            WriteStoreFile(name, bytes, count);
            return core::Optional<core::PathName>(name);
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
