#include "core/DirectoryEnumeration.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/PathName.h"
#include "core/SystemError.h"
#include "core/WideString.h"

#include "core/Windows.h"

namespace core
{
    namespace
    {
        WIN32_FIND_DATAW& Record(unsigned char* bytes) noexcept { return *reinterpret_cast<WIN32_FIND_DATAW*>(bytes); }

        bool IsDotEntry(const wchar_t* name) noexcept
        {
            return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
        }

        // Logged, then carried by the exception.
        TString<UTF8> LoggedFailure(TStringView<UTF8> call, DWORD code)
        {
            TString<UTF8> message = Win32FailureText(call, code);
            CORE_LOG_ERROR(message);
            return message;
        }
    }

    DirectoryEnumerator::DirectoryEnumerator(const PathName& folder) : m_handle(INVALID_HANDLE_VALUE)
    {
        static_assert(sizeof(m_record) == sizeof(WIN32_FIND_DATAW) && alignof(WIN32_FIND_DATAW) <= 8,
                      "the find record's storage fits WIN32_FIND_DATAW");
        const PathName pattern = folder.Join(PathName("*"));
        const HANDLE handle = FindFirstFileW(pattern.ToWin32().Data(), &Record(m_record));
        if (handle == INVALID_HANDLE_VALUE)
        {
            const DWORD code = GetLastError();
            // Nothing at all to list, not even "." (the root of an empty drive).
            if (code == ERROR_FILE_NOT_FOUND)
                return;
            const TString<UTF8> message =
                FormatToString("FindFirstFile() failed for directory \"{0}\", code {1} ({2}), message: \"{3}\"",
                               folder.ToNativeString(), static_cast<uint32_t>(code), ErrorNames::Win32(code),
                               ErrorNames::FormatMessage(code));
            CORE_LOG_ERROR(message);
            if (code == ERROR_PATH_NOT_FOUND || code == ERROR_DIRECTORY)
                throw PathNotFound(message);
            throw IOException(message);
        }
        m_handle = handle;
        // A failure here closes the handle before the exception leaves the
        // constructor, which no destructor follows.
        Advance(true);
    }

    DirectoryEnumerator::~DirectoryEnumerator()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            Close();
    }

    bool DirectoryEnumerator::AtEnd() const noexcept { return m_handle == INVALID_HANDLE_VALUE; }

    const _WIN32_FIND_DATAW& DirectoryEnumerator::Current() const noexcept
    {
        return *reinterpret_cast<const WIN32_FIND_DATAW*>(m_record);
    }

    const wchar_t* DirectoryEnumerator::FileName() const noexcept { return Current().cFileName; }

    TString<UTF8> DirectoryEnumerator::FileNameUtf8() const { return Utf16ToUtf8(Current().cFileName); }

    bool DirectoryEnumerator::IsDirectory() const noexcept
    {
        return (Current().dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }

    void DirectoryEnumerator::Next()
    {
        if (AtEnd())
            throw OutOfBounds();
        Advance(false);
    }

    void DirectoryEnumerator::Advance(bool haveEntry)
    {
        WIN32_FIND_DATAW& record = Record(m_record);
        for (;;)
        {
            if (!haveEntry && !FindNextFileW(m_handle, &record))
            {
                const DWORD code = GetLastError();
                if (code == ERROR_NO_MORE_FILES)
                {
                    Close();
                    return;
                }
                const TString<UTF8> message = LoggedFailure("FindNextFile", code);
                // The record holds no valid entry now: the listing ends here.
                Close();
                throw IOException(message);
            }
            haveEntry = false;
            if (!IsDotEntry(record.cFileName))
                return;
        }
    }

    void DirectoryEnumerator::Close() noexcept
    {
        const HANDLE handle = m_handle;
        m_handle = INVALID_HANDLE_VALUE;
        if (!FindClose(handle))
        {
            const DWORD code = GetLastError();
            try
            {
                LoggedFailure("FindClose", code);
            }
            catch (...)
            {
                // Out of memory for the message: the failure goes unreported.
            }
        }
    }
}
