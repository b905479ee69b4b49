#pragma once

// vyr::foundation::QBVFileSystem: the framework's file-system interface over
// one QBV package, read-only. Files are the package's file entries; folders
// are derived, when the package is mounted, from the names of the file and
// directory entries below them, and listed by QBVDirectoryIterator (names
// only, in no particular order; callers ask IsFile or IsDirectory).
//
// A path is looked up as its components joined by "/" without a leading "/",
// so "/a/b.txt" and "a/b.txt" name the same entry. Opening a file for writing
// raises core::FeatureNotSupported: a mounted package never changes.
//
// Queries and opens may come from several threads: entries are read under
// the package's shared table lock, and the entry streams share the package
// stream through its stream lock. The streams handed out point into the
// package and must be destroyed before the file system.

#include "vyr/foundation/FileSystem.h"
#include "vyr/foundation/qbv/Package.h"

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/PathName.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace vyr::foundation
{
    class QBVFileSystem final : public FileSystem
    {
    public:
        // Opens the package file for reading, takes the 32-byte key (null for
        // none) and opens the package; the package's exceptions, and those of
        // the file, pass on.
        QBVFileSystem(const core::PathName& packagePath, const uint8_t* key);
        // The same over a stream it takes over; the description stands for
        // the package path in messages.
        QBVFileSystem(core::Ptr<core::Stream> stream, core::StringView description, const uint8_t* key);
        ~QBVFileSystem() override;

        QBVFileSystem(const QBVFileSystem&) = delete;
        QBVFileSystem& operator=(const QBVFileSystem&) = delete;

        bool Exists(const core::PathName& path) override;
        // True for a file entry; a directory entry answers false.
        bool IsFile(const core::PathName& path) override;
        // True for every folder that holds an entry and for directory
        // entries; the root always exists.
        bool IsDirectory(const core::PathName& path) override;
        // core::FileNotFound "no directory '{0}' in {1}" for an unknown folder.
        core::Ptr<IDirectoryIterator> OpenDirectory(const core::PathName& path) override;
        // The write bit (2): core::FeatureNotSupported "{0} is a package,
        // which is read only once mounted". An unknown file, or a directory:
        // core::FileNotFound "no file '{0}' in {1}".
        core::Ptr<core::Stream> OpenFile(const core::PathName& path, uint32_t mode) override;
        // "QBV {0}" with the package path.
        core::String Describe() override;

        qbv::Package& Package() noexcept { return m_package; }

    private:
        void Mount(const uint8_t* key);
        void BuildDirectories();

        core::Ptr<core::Stream> m_stream;
        core::String m_packagePath;
        qbv::Package m_package;
        core::HashMap<core::String, core::Array<core::String>> m_directories;
    };

    class QBVDirectoryIterator final : public IDirectoryIterator
    {
    public:
        explicit QBVDirectoryIterator(core::Array<core::String> names) noexcept
            : m_names(static_cast<core::Array<core::String>&&>(names))
        {
        }

        bool AtEnd() override { return m_index == m_names.Count(); }
        // core::OutOfBounds at the end.
        void Next() override;
        // core::OutOfBounds at the end.
        core::String Name() override;

    private:
        core::Array<core::String> m_names;
        uint64_t m_index = 0;
    };
}
