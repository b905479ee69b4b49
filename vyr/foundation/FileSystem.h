#pragma once

// The framework's file-system interface and the virtual file system.
//
// Everything in the framework that reads or writes its own files goes through
// vyr::foundation::FileSystem, and above all through the one
// VirtualFileSystem published as GlobalFileSystem. The virtual file system
// holds a table of mounts, each a concrete file system under a one-component
// mount point ("/AppData", "/EngineAssets"): host folders (NativeFileSystem)
// and read-only packages (the "QBV" mounts). A virtual path names its mount by
// its first component, compared case-sensitively (no longest-prefix match);
// the rest of the path, made relative, is handed to that mount.
//
// The mount table is filled on the main thread before anything else runs and
// is only read afterwards; it has no lock.

#include "core/HashMap.h"
#include "core/PathName.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace core
{
    class Stream;
}

namespace vyr::foundation
{
    // Lists the names of one folder; callers ask IsFile or IsDirectory for
    // the kind of each.
    class IDirectoryIterator
    {
    public:
        virtual ~IDirectoryIterator() = default;

        virtual bool AtEnd() = 0;
        // Moves to the next name; core::OutOfBounds when already at the end.
        virtual void Next() = 0;
        // The current name; core::OutOfBounds at the end.
        virtual core::String Name() = 0;

    protected:
        IDirectoryIterator() = default;
        IDirectoryIterator(const IDirectoryIterator&) = default;
        IDirectoryIterator& operator=(const IDirectoryIterator&) = default;
    };

    // One file system: a host folder, a package or the virtual file system.
    // The concrete file systems answer Exists as IsFile, or else IsDirectory.
    class FileSystem
    {
    public:
        virtual ~FileSystem() = default;

        virtual bool Exists(const core::PathName& path) = 0;
        virtual bool IsFile(const core::PathName& path) = 0;
        virtual bool IsDirectory(const core::PathName& path) = 0;
        // A new listing of the folder, owned by the caller.
        virtual core::Ptr<IDirectoryIterator> OpenDirectory(const core::PathName& path) = 0;
        // A new stream over the file, owned by the caller. The mode is the
        // file stream's (core::FileMode: 1 read, 2 write, 4 must exist,
        // 8 create new, 16 create or truncate).
        virtual core::Ptr<core::Stream> OpenFile(const core::PathName& path, uint32_t mode) = 0;
        // The host folder behind the file system; an empty Relative path when
        // there is none.
        virtual core::PathName NativeRoot();
        // A text naming the file system, for messages.
        virtual core::String Describe() = 0;

    protected:
        FileSystem() = default;
        FileSystem(const FileSystem&) = default;
        FileSystem& operator=(const FileSystem&) = default;
    };

    // The mount table and the routing of virtual paths.
    //
    // A valid virtual path is not Relative and has at least two components:
    // the mount name and at least one component inside the mount
    // ("/AppData/Config.vdf"). For an invalid path Exists, OpenDirectory and
    // OpenFile raise core::InvalidArgument, IsFile and IsDirectory answer
    // false; for a mount name that is not mounted the first three raise
    // core::FileNotFound and the other two answer false. Errors raised by a
    // mount pass through unchanged.
    class VirtualFileSystem final : public FileSystem
    {
    public:
        VirtualFileSystem() = default;
        ~VirtualFileSystem() override;

        VirtualFileSystem(const VirtualFileSystem&) = delete;
        VirtualFileSystem& operator=(const VirtualFileSystem&) = delete;

        bool Exists(const core::PathName& path) override;
        bool IsFile(const core::PathName& path) override;
        bool IsDirectory(const core::PathName& path) override;
        core::Ptr<IDirectoryIterator> OpenDirectory(const core::PathName& path) override;
        // Opens an existing file with the mode. A missing file is created only
        // when the mode has the write bit and every folder on the way exists
        // (no folder is created); otherwise core::FileNotFound.
        core::Ptr<core::Stream> OpenFile(const core::PathName& path, uint32_t mode) override;
        // "Virtual File System".
        core::String Describe() override;

        // Mounts the file system under the mount point, which must parse to a
        // path of one component that is not Relative ("/AppData"); otherwise
        // core::InvalidArgument and the file system is destroyed. Logs
        // "VFS: Mounting '{0}' at path '{1}'". A name already mounted is
        // replaced (the earlier file system is destroyed).
        void Mount(core::StringView mountPoint, core::Ptr<FileSystem> fileSystem);

        // Mounts every entry of the engine configuration's "VFS" / "Mount"
        // section, in the order of the file. The first failure ends it; the
        // mounts made before it stay.
        void MountFromConfiguration();

        // The file system mounted under the name, or null.
        FileSystem* FindMount(core::StringView name) const noexcept;

    private:
        core::HashMap<core::String, core::Ptr<FileSystem>> m_mounts;
    };

    // A configured mount path as a host path: "${ApplicationPath}" (the
    // program's folder) or "${ApplicationData}" (the per-user data folder,
    // created when missing), optionally followed by a separator and a path;
    // otherwise an absolute path as written, or a relative one taken from the
    // folder of the loaded engine configuration file.
    core::PathName ExpandMountPath(core::StringView text);

    // The one virtual file system of the process, created by the application
    // runner before anything else runs and kept until the process ends.
    extern core::Ptr<VirtualFileSystem> GlobalFileSystem;
}

namespace vyr::foundation::qbv
{
    // The mount reader creates the file system of a "QBV" mount through this
    // factory: the package file system by default; tests put a recorder in.
    //
    // The factory receives the host path of the package file and the 32-byte
    // key configured for the mount, or null when there is none; it returns
    // the opened file system (it raises whatever opening the package raises).
    using FileSystemFactory = core::Ptr<FileSystem> (*)(const core::PathName& packagePath, const uint8_t* key);

    // Installs the factory for "QBV" mounts and returns the one it replaces;
    // null puts the package file system back.
    FileSystemFactory SetFileSystemFactory(FileSystemFactory factory) noexcept;
    FileSystemFactory GetFileSystemFactory() noexcept;
}
