/*
 * Maps paths onto one host folder, m_root, and passes the work to the core file functions. The
 * yes-or-no queries resolve through ResolveAny, which turns an invalid path into false, while
 * opening a file or folder resolves through Resolve and lets its exceptions reach the caller.
 * Listings are handed out as iterators that own their Win32 search handle, and an invalid handle
 * in that state is what marks the end.
 */
#include "vyr/foundation/NativeFileSystem.h"

#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/Log.h"
#include "core/SystemError.h"
#include "core/WideString.h"
#include "core/Windows.h"

namespace vyr::foundation
{
    core::PathName NativeFileSystem::Resolve(const core::PathName& path) const { return m_root.Join(path); }

    bool NativeFileSystem::Exists(const core::PathName& path) { return IsFile(path) || IsDirectory(path); }

    namespace
    {
        // The path taken as relative to the root whatever its kind; null when
        // it climbs above the root of a rooted root, which names nothing.
        bool ResolveAny(const core::PathName& root, const core::PathName& path, core::PathName& resolved)
        {
            // Works on a copy, because changing the kind must not affect the caller's path. With
            // the kind set to Relative, a path of another kind can be joined to the root as well.
            core::PathName relative(path);
            relative.SetKind(core::PathName::Relative);
            try
            {
                resolved = root.Join(relative);
            }
            catch (const core::InvalidPath&)
            {
                return false;
            }
            return true;
        }
    }

    // When resolving fails, the && stops before the disk is asked, so the result is plain false.
    bool NativeFileSystem::IsFile(const core::PathName& path)
    {
        core::PathName resolved;
        return ResolveAny(m_root, path, resolved) && core::FileSystem::IsFile(resolved);
    }

    bool NativeFileSystem::IsDirectory(const core::PathName& path)
    {
        core::PathName resolved;
        return ResolveAny(m_root, path, resolved) && core::FileSystem::IsDirectory(resolved);
    }

    core::Ptr<IDirectoryIterator> NativeFileSystem::OpenDirectory(const core::PathName& path)
    {
        // The root itself is listed without a join, as there are no components to add.
        if (path.GetKind() == core::PathName::Relative && !path.HasComponents())
            return core::MakePtr<NativeDirectoryIterator>(m_root);
        return core::MakePtr<NativeDirectoryIterator>(Resolve(path));
    }

    // Only the root folder is created here, and only when the mode has Write and lacks MustExist.
    // Reading, or writing to a file that must already exist, leaves a missing root missing.
    core::Ptr<core::Stream> NativeFileSystem::OpenFile(const core::PathName& path, uint32_t mode)
    {
        // A mounted folder may not exist until the first file is written into it.
        if ((mode & core::FileMode::Write) != 0 && (mode & core::FileMode::MustExist) == 0 &&
            !core::FileSystem::IsDirectory(m_root))
            core::FileSystem::CreateDirectoryIfMissing(m_root);
        return core::MakePtr<core::FileStream>(Resolve(path), mode);
    }

    core::PathName NativeFileSystem::NativeRoot() { return m_root; }

    core::String NativeFileSystem::Describe() { return m_root.ToNativeString(); }

    // ---- listing ----------------------------------------------------------------------------------

    struct NativeDirectoryIterator::FindState
    {
        WIN32_FIND_DATAW record;
        // Doubles as the end marker: INVALID_HANDLE_VALUE means there is no current entry and
        // nothing to close.
        HANDLE handle = INVALID_HANDLE_VALUE;

        ~FindState()
        {
            // Closes the search when a listing is dropped before its end. A finished one has
            // already been closed and marked invalid, so it is not closed twice.
            if (handle != INVALID_HANDLE_VALUE)
                FindClose(handle);
        }
    };

    namespace
    {
        bool IsDotEntry(const wchar_t* name) noexcept
        {
            // The tests run left to right and stop at the terminator, so short names are not read
            // past their end. "." and ".." match; ".a" and "..." do not.
            return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
        }

        // The code comes in as an argument because logging or closing a handle may change the
        // thread's last error.
        [[noreturn]] void ThrowFindFailure(const char* call, uint32_t code)
        {
            CORE_LOG_ERROR(core::Win32FailureText(call, code));
            throw core::WindowsError(core::ErrorNames::FormatMessage(code));
        }
    }

    NativeDirectoryIterator::NativeDirectoryIterator(const core::PathName& folder) : m_state(core::MakePtr<FindState>())
    {
        const core::PathName pattern("*");
        if (pattern.GetKind() != core::PathName::Relative)
            throw core::Exception();
        const core::WideString text = folder.Join(pattern).ToWin32();
        // This call already fetches the first entry into record, so the iterator stands on an
        // entry without a call to Next. If it fails, the state still holds the invalid handle and
        // its destructor closes nothing.
        m_state->handle = FindFirstFileW(text.Data(), &m_state->record);
        if (m_state->handle == INVALID_HANDLE_VALUE)
            ThrowFindFailure("FindFirstFileW", GetLastError());
        SkipDots();
    }

    NativeDirectoryIterator::~NativeDirectoryIterator() = default;

    void NativeDirectoryIterator::SkipDots()
    {
        // In an empty folder that reports "." and "..", both are stepped over, the next call finds
        // no more files, and EndAfterFailedNext invalidates the handle. That ends this loop, and
        // AtEnd is true straight after construction.
        while (m_state->handle != INVALID_HANDLE_VALUE && IsDotEntry(m_state->record.cFileName))
        {
            if (FindNextFileW(m_state->handle, &m_state->record))
                continue;
            EndAfterFailedNext();
        }
    }

    void NativeDirectoryIterator::EndAfterFailedNext()
    {
        // The listing ends either way, so that a caller that carries on after
        // an error cannot loop on the same entry.
        const uint32_t code = GetLastError();
        // Closed only after the error code has been saved, and marked invalid before any exception
        // is raised, so the destructor finds nothing left to close.
        FindClose(m_state->handle);
        m_state->handle = INVALID_HANDLE_VALUE;
        if (code != ERROR_NO_MORE_FILES)
            ThrowFindFailure("FindNextFileW", code);
    }

    bool NativeDirectoryIterator::AtEnd() { return m_state->handle == INVALID_HANDLE_VALUE; }

    void NativeDirectoryIterator::Next()
    {
        if (AtEnd())
            throw core::OutOfBounds();
        if (!FindNextFileW(m_state->handle, &m_state->record))
        {
            EndAfterFailedNext();
            return;
        }
        // The dot entries are filtered after each step too, so the code does not rely on the host
        // returning them first.
        SkipDots();
    }

    core::String NativeDirectoryIterator::Name()
    {
        // At the end, record may still hold the last entry's data, so the check keeps an old name
        // from being returned.
        if (AtEnd())
            throw core::OutOfBounds();
        return core::Utf16ToUtf8(m_state->record.cFileName);
    }
}
