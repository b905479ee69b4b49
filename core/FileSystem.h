#pragma once

// The base library's thin layer over the Windows file calls, in terms of
// core::PathName: the current directory, attribute queries, creating one
// directory, moving and deleting a file, and the safe replacement of a file
// that holds the user's state; with two small services that sit with them,
// core::Sleep and core::ShellOpen.
//
// Every call hands Windows the long-path form of the path (PathName::ToWin32:
// the absolute path behind "\\?\"), so paths beyond the classic limit of 260
// characters work; a relative path is resolved against the current directory
// at the moment of the call. The path is first written as native text and
// parsed again, so a path built with PathName::Append is normalised before
// it reaches Windows.
//
// A failed move or delete is logged at level 1 with the call, the Windows
// code, its symbolic name and the system's text (for example
// "MoveFile() failed, code 183 (...), message: ..."), and then raised as a
// member of the exception family chosen by the code; the exception carries
// no message, the text is only in the log.

#include "core/String.h"

#include <cstdint>

namespace core
{
    class PathName;
    template <typename T>
    class Optional;

    // The answer of FileSystem::GetInfo.
    struct FileInfo
    {
        // Size in bytes.
        uint64_t size = 0;
        // Last write time: 100-nanosecond ticks since 1 January 1601, UTC
        // (a Windows FILETIME read as one 64-bit number).
        uint64_t modified = 0;
        bool is_directory = false;

        friend bool operator==(const FileInfo&, const FileInfo&) = default;
    };

    namespace FileSystem
    {
        // The process's current directory (on Windows usually a Drive path).
        // Raises core::SystemError when Windows cannot answer.
        PathName CurrentDirectory();
        // The current directory of a drive ('A' to 'Z', either case): the
        // one a path such as "C:x" starts from, which the system keeps for
        // each drive (the process's own when it lies on that drive, else the
        // drive's root unless the environment names one). Raises
        // core::SystemError when Windows cannot answer.
        PathName DriveCurrentDirectory(char drive);

        // True for an existing directory. Missing or inaccessible paths are
        // false; nothing is raised for them.
        bool IsDirectory(const PathName& path);
        // True for an existing path that is not a directory; false otherwise.
        bool IsFile(const PathName& path);
        // Size, modification time and the directory flag; empty when the
        // query fails (missing or inaccessible). Nothing is raised for that.
        Optional<FileInfo> GetInfo(const PathName& path);

        // Creates one directory; its parent must exist. Raises
        // core::PathNotFound ("tried to create a directory but parent path is
        // not found") when the parent is missing, core::FileAlreadyExists when
        // the name is taken, a plain core::Exception for any other failure.
        void CreateDirectory(const PathName& path);
        // Creates one directory unless a directory already stands there, also one that another
        // thread or process makes at the same moment: the creation is tried first, and a directory
        // found after it failed counts as made. Raises core::PathNotFound (as CreateDirectory) when
        // the parent is missing, core::FileAlreadyExists with a sentence naming the path when a
        // file holds the name, a plain core::Exception for any other failure.
        void CreateDirectoryIfMissing(const PathName& path);
        // The directory and every missing one above it, the outermost first, each as
        // CreateDirectoryIfMissing makes it; a file in the way of any of them raises.
        void CreateDirectories(const PathName& path);

        // Renames a file. The destination must not exist: it is never
        // replaced. Raises core::FileNotFound (source or folder missing),
        // core::FileAlreadyExists (destination taken) or core::IOException.
        void Move(const PathName& from, const PathName& to);

        // Renames a file over the destination, replacing an existing file in
        // one step, and returns only when the rename has reached the disk. At
        // every moment a file stands under the destination's name: the old one
        // or the new one. Raises core::FileNotFound (source or folder missing)
        // or core::IOException (for instance access denied to the old file).
        void MoveReplacing(const PathName& from, const PathName& to);

        // Deletes one file (not a directory). Raises core::FileNotFound,
        // core::PathNotFound (folder missing) or core::IOException.
        void Delete(const PathName& path);

        // Deletes a directory and everything below it. A link or junction is
        // removed itself and never followed (also when it is the folder
        // named), so nothing outside the tree is touched; read-only files and
        // folders are deleted too. The walk keeps its own
        // list of folders, so depth costs memory, never stack. Best effort,
        // for clean-up: an entry that cannot be removed is skipped (its
        // folders stay) and nothing is raised; true when the directory no
        // longer exists afterwards (also when it never did).
        bool DeleteTree(const PathName& folder);

        // Files that hold the user's state are saved by writing the whole new
        // content to a companion file, the real name with ".new" added, and
        // then moving that companion over the real file.
        //
        // The companion's path: the last component with ".new" added. A path
        // without components raises core::InvalidArgument.
        PathName NewFilePath(const PathName& path);
        // Moves the companion, which the caller has written whole, flushed and
        // closed, over the real file in one replacing move (MoveReplacing). A
        // crash at any point leaves either the old or the new content under
        // the real name; the old file is never deleted first.
        void CommitNewFile(const PathName& path);
        // The file a load should read: the real file when it exists, else the
        // companion when only that exists (a save that was interrupted before
        // its move, or one written by an older version that deleted the old
        // file before moving), else empty.
        Optional<PathName> FileToLoad(const PathName& path);
    }

    // Suspends the calling thread for a duration in performance-counter ticks
    // (as core::Clock::Now counts them), whole milliseconds, rounded down; 0
    // gives up the rest of the time slice.
    void Sleep(uint64_t ticks);

    // Opens a document, folder or address with the shell ("open" verb, shown
    // normally). Returns the value ShellExecuteW returns: above 32 means
    // success. Nothing is raised for a failed open.
    intptr_t ShellOpen(TStringView<UTF8> text);

    namespace detail
    {
        // The milliseconds core::Sleep waits for the ticks at a counter
        // frequency (ticks per second): truncating, and capped below the
        // Windows value that means "wait for ever".
        uint32_t SleepMilliseconds(uint64_t ticks, uint64_t frequency) noexcept;
    }
}
