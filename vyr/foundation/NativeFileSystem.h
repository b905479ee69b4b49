#pragma once

// A file system over one folder of the host: every path it is given is taken
// relative to that root. Its queries may run on several threads at once; the
// streams and listings it hands out are independent of it and may outlive it.

#include "vyr/foundation/FileSystem.h"

#include "core/Pointer.h"

namespace vyr::foundation
{
    class NativeFileSystem final : public FileSystem
    {
    public:
        explicit NativeFileSystem(core::PathName root) noexcept : m_root(static_cast<core::PathName&&>(root)) {}

        // IsFile, and if that is false, IsDirectory.
        bool Exists(const core::PathName& path) override;
        // Take any path as relative to the root; false for a missing path.
        bool IsFile(const core::PathName& path) override;
        bool IsDirectory(const core::PathName& path) override;
        // The empty Relative path lists the root; any other path must be
        // relative (core::Exception otherwise). core::WindowsError when the
        // folder cannot be listed.
        core::Ptr<IDirectoryIterator> OpenDirectory(const core::PathName& path) override;
        // A core::FileStream on the resolved path with the mode unchanged;
        // the path must be relative (core::Exception otherwise).
        core::Ptr<core::Stream> OpenFile(const core::PathName& path, uint32_t mode) override;
        // The root, kind included.
        core::PathName NativeRoot() override;
        // The root as native text.
        core::String Describe() override;

        // The root joined with the relative path.
        core::PathName Resolve(const core::PathName& path) const;

    private:
        core::PathName m_root;
    };

    // Lists one host folder, hidden and system entries included, without "."
    // and "..", in the host's order. Belongs to one thread at a time.
    class NativeDirectoryIterator final : public IDirectoryIterator
    {
    public:
        // Starts the listing; core::WindowsError (the system's text) when the
        // folder cannot be listed, a missing folder included.
        explicit NativeDirectoryIterator(const core::PathName& folder);
        ~NativeDirectoryIterator() override;

        NativeDirectoryIterator(const NativeDirectoryIterator&) = delete;
        NativeDirectoryIterator& operator=(const NativeDirectoryIterator&) = delete;

        bool AtEnd() override;
        // core::OutOfBounds at the end; core::WindowsError when the host
        // fails part-way, which ends the listing.
        void Next() override;
        // core::OutOfBounds at the end.
        core::String Name() override;

    private:
        struct FindState;

        // Steps past "." and ".." from the current entry.
        void SkipDots();
        // Ends the listing after FindNextFileW failed; raises unless it only
        // ran out of entries.
        void EndAfterFailedNext();

        core::Ptr<FindState> m_state;
    };
}
