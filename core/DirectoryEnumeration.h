#pragma once

// core::DirectoryEnumerator: the entries of one folder of the host's file
// system, through the Win32 find functions, without "." and "..". The order
// is the file system's own.
//
// A failure is written to the log at the error level and raised with the
// same line as its message, for example
//   FindFirstFile() failed for directory "C:\missing", code 3
//   (ERROR_PATH_NOT_FOUND), message: "..."
// A folder that does not exist or is no folder raises core::PathNotFound;
// every other failure, at the start or while advancing, core::IOException.
// After a failure while advancing the listing is over (AtEnd is true).
//
// One enumerator belongs to one thread. The folder is handed to Windows in
// its long-path form, so folders beyond the classic 260-character limit list
// too.

#include "core/String.h"

#include <cstdint>

// The system's find record (WIN32_FIND_DATAW), for callers that include
// <windows.h> themselves.
struct _WIN32_FIND_DATAW;

namespace core
{
    class PathName;

    class DirectoryEnumerator
    {
    public:
        // Starts the listing at the folder's first entry; an empty folder is
        // at its end at once.
        explicit DirectoryEnumerator(const PathName& folder);
        // Ends a listing that is still open; a failure to close is only logged.
        ~DirectoryEnumerator();

        DirectoryEnumerator(const DirectoryEnumerator&) = delete;
        DirectoryEnumerator& operator=(const DirectoryEnumerator&) = delete;

        // No current entry: the listing ran out or failed.
        bool AtEnd() const noexcept;

        // The current entry; only while not AtEnd.
        const _WIN32_FIND_DATAW& Current() const noexcept;
        // Its name: NUL-terminated UTF-16.
        const wchar_t* FileName() const noexcept;
        TString<UTF8> FileNameUtf8() const;
        bool IsDirectory() const noexcept;

        // Moves to the next entry, or to the end. At the end it raises
        // core::OutOfBounds.
        void Next();

    private:
        // FindNextFileW until the entry is neither "." nor ".."; the first
        // entry of a new listing is looked at before any call.
        void Advance(bool haveEntry);
        // Closes the find handle, logging a failure.
        void Close() noexcept;

        // WIN32_FIND_DATAW, kept as bytes so that this header needs no
        // <windows.h>; its size is checked where the type is known.
        alignas(8) unsigned char m_record[592];
        void* m_handle;
    };
}
