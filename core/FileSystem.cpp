#include "core/FileSystem.h"

#include "core/Array.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/Optional.h"
#include "core/PathName.h"
#include "core/Platform.h"
#include "core/SystemError.h"
#include "core/WideString.h"

#include "core/Windows.h"
#include <shellapi.h>

namespace core
{
    namespace
    {
        const wchar_t* Text(const WideString& text) noexcept { return text.Data(); }

        // The long-path form of the path as written natively and parsed again,
        // so that components added with Append are split and normalised
        // before Windows sees them.
        WideString LongPath(const PathName& path) { return PathName(path.ToNativeString()).ToWin32(); }

        // Logs a failed call at level 1 in the one form of the system:
        // "Call() failed, code N (NAME), message: \"system text\"", the
        // pattern's {0}, {1} and {2}; {3} is the path where the pattern has it.
        void LogFailure(TStringView<UTF8> pattern, uint32_t code, int32_t line, const String& path = String())
        {
            const String message =
                FormatToString(pattern, code, ErrorNames::Win32(code), ErrorNames::FormatMessage(code), path);
            Log(LogLevelError, "", line, message);
        }

        [[noreturn]] void ThrowMoveFailure(uint32_t code)
        {
            switch (code)
            {
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
                throw FileNotFound();
            case ERROR_ALREADY_EXISTS:
                throw FileAlreadyExists();
            default:
                throw IOException();
            }
        }

        uint64_t TicksPerMillisecond(uint64_t frequency) noexcept
        {
            // Windows documents counters far faster than 1 kHz; a slower one
            // must not make the divisor 0.
            const uint64_t divisor = frequency / 1000;
            return divisor != 0 ? divisor : 1;
        }

        uint32_t Milliseconds(uint64_t ticks, uint64_t divisor) noexcept
        {
            // Sleep takes 32 bits, and its largest value means "for ever": a
            // longer wait is capped just below instead of wrapping around.
            const uint64_t milliseconds = ticks / divisor;
            return milliseconds < INFINITE ? static_cast<uint32_t>(milliseconds) : INFINITE - 1;
        }
    }

    PathName PathName::MakeAbsolute() const
    {
        if (m_kind != Relative)
            return *this;
        return FileSystem::CurrentDirectory().Join(*this);
    }

    WideString PathName::ToWin32() const
    {
        // Made absolute once; no second round even if the current directory
        // itself should read as relative.
        const PathName absolute = m_kind == Relative ? MakeAbsolute() : *this;
        const String native = absolute.ToNativeString();
        if (native.Length() >= 2 && native[0] == '\\' && native[1] == '\\')
            return native.ToWide();
        WideString result;
        result.Reserve(15);
        result.Append(L"\\\\?\\", 4);
        result.AppendUtf8(native);
        // A drive alone is its root here ("C:\\"): behind the prefix "C:" names the drive's device,
        // which is no folder.
        if (absolute.m_kind == Drive && absolute.m_components.Count() == 1)
            result.Append(L"\\", 1);
        return result;
    }

    WideString PathName::ToWin32(const PathName& path) { return path.ToWin32(); }

    namespace FileSystem
    {
        PathName CurrentDirectory()
        {
            // The directory may change between asking for the length and
            // reading the text; a second answer that is a needed length
            // (not smaller than the buffer) means: ask again with more room.
            for (int attempt = 0; attempt < 8; ++attempt)
            {
                const DWORD needed = GetCurrentDirectoryW(0, nullptr);
                if (needed == 0)
                    throw SystemError();
                Array<wchar_t> buffer;
                buffer.Resize(needed);
                const DWORD written = GetCurrentDirectoryW(needed, buffer.Data());
                if (written == 0)
                    throw SystemError();
                if (written < needed)
                    return PathName(Utf16ToUtf8(buffer.Data(), buffer.Data() + written));
            }
            throw SystemError();
        }

        PathName DriveCurrentDirectory(char drive)
        {
            // The system's full path of "C:" alone is that drive's current directory.
            const wchar_t driveOnly[3] = {static_cast<wchar_t>(drive), L':', 0};
            for (int attempt = 0; attempt < 8; ++attempt)
            {
                const DWORD needed = GetFullPathNameW(driveOnly, 0, nullptr, nullptr);
                if (needed == 0)
                    throw SystemError();
                Array<wchar_t> buffer;
                buffer.Resize(needed);
                const DWORD written = GetFullPathNameW(driveOnly, needed, buffer.Data(), nullptr);
                if (written == 0)
                    throw SystemError();
                if (written < needed)
                    return PathName(Utf16ToUtf8(buffer.Data(), buffer.Data() + written));
            }
            throw SystemError();
        }

        bool IsDirectory(const PathName& path)
        {
            const DWORD attributes = GetFileAttributesW(Text(LongPath(path)));
            return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        }

        bool IsFile(const PathName& path)
        {
            const DWORD attributes = GetFileAttributesW(Text(LongPath(path)));
            return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        }

        Optional<FileInfo> GetInfo(const PathName& path)
        {
            WIN32_FILE_ATTRIBUTE_DATA data;
            if (!GetFileAttributesExW(Text(LongPath(path)), GetFileExInfoStandard, &data))
                return Optional<FileInfo>();
            FileInfo info;
            info.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            info.modified = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                            data.ftLastWriteTime.dwLowDateTime;
            info.is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            return Optional<FileInfo>(info);
        }

        namespace
        {
            // A core::FileAlreadyExists with a sentence: the kind is made without a message where
            // the name alone is the answer, but a file found where a folder is wanted is told
            // with the path, as the one who reads it must go and move that file.
            class FileInPlaceOfFolder : public FileAlreadyExists
            {
            public:
                explicit FileInPlaceOfFolder(TStringView<UTF8> message)
                    : FileAlreadyExists(KindTag{}, "FileAlreadyExists", message)
                {
                }
            };

            [[noreturn]] void ThrowCreateFailure(uint32_t code)
            {
                switch (code)
                {
                case ERROR_PATH_NOT_FOUND:
                    throw PathNotFound("tried to create a directory but parent path is not found");
                case ERROR_ALREADY_EXISTS:
                    throw FileAlreadyExists();
                default:
                    throw Exception();
                }
            }
        }

        void CreateDirectory(const PathName& path)
        {
            if (CreateDirectoryW(Text(LongPath(path)), nullptr))
                return;
            ThrowCreateFailure(GetLastError());
        }

        void CreateDirectoryIfMissing(const PathName& path)
        {
            // Made first and looked at only when that fails: a check before the creation would
            // let another thread or process make the folder in between, and the creation would
            // then fail although the folder is there. Whatever the failure (a drive's root or a
            // folder of another user's refuses to be made with "access denied"), a folder in
            // its place counts as made.
            if (CreateDirectoryW(Text(LongPath(path)), nullptr))
                return;
            const uint32_t code = GetLastError();
            if (IsDirectory(path))
                return;
            if (code == ERROR_ALREADY_EXISTS)
                throw FileInPlaceOfFolder(FormatToString(
                    "The folder \"{0}\" cannot be made, as a file of that name stands in its place.",
                    path.ToNativeString()));
            ThrowCreateFailure(code);
        }

        void CreateDirectories(const PathName& path)
        {
            if (IsDirectory(path))
                return;
            // A drive path keeps its drive; other kinds stop when no component is left.
            const uint64_t root = path.GetKind() == PathName::Drive ? 1 : 0;
            Array<PathName> missing;
            PathName current = path;
            while (current.ComponentCount() > root && !IsDirectory(current))
            {
                PathName up = current.Parent();
                missing.PushBack(static_cast<PathName&&>(current));
                current = static_cast<PathName&&>(up);
            }
            for (uint64_t i = missing.Count(); i-- > 0;)
                CreateDirectoryIfMissing(missing[i]);
        }

        void Move(const PathName& from, const PathName& to)
        {
            const WideString source = LongPath(from);
            const WideString destination = LongPath(to);
            if (MoveFileW(Text(source), Text(destination)))
                return;
            const uint32_t code = GetLastError();
            LogFailure("MoveFile() failed, code {0} ({1}), message: \"{2}\"", code, __LINE__);
            ThrowMoveFailure(code);
        }

        void MoveReplacing(const PathName& from, const PathName& to)
        {
            const WideString source = LongPath(from);
            const WideString destination = LongPath(to);
            // One rename that replaces the old file: there is no moment without
            // a file under the destination's name, and write-through makes the
            // call return only once the rename is on the disk.
            if (MoveFileExW(Text(source), Text(destination), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                return;
            const uint32_t code = GetLastError();
            LogFailure("MoveFileExW() failed to replace '{3}', code {0} ({1}), message: \"{2}\"", code, __LINE__,
                       to.ToNativeString());
            ThrowMoveFailure(code);
        }

        void Delete(const PathName& path)
        {
            if (DeleteFileW(Text(LongPath(path))))
                return;
            const uint32_t code = GetLastError();
            LogFailure("DeleteFileW() failed to delete '{3}', code {0} ({1}), message: \"{2}\"", code, __LINE__,
                       path.ToNativeString());
            switch (code)
            {
            case ERROR_FILE_NOT_FOUND:
                throw FileNotFound();
            case ERROR_PATH_NOT_FOUND:
                throw PathNotFound();
            default:
                throw IOException();
            }
        }

        bool DeleteTree(const PathName& folder)
        {
            const WideString root = LongPath(folder);
            const auto gone = [&root] {
                if (GetFileAttributesW(Text(root)) != INVALID_FILE_ATTRIBUTES)
                    return false;
                const DWORD code = GetLastError();
                return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
            };
            const DWORD rootAttributes = GetFileAttributesW(Text(root));
            if (rootAttributes == INVALID_FILE_ATTRIBUTES)
                return gone();
            // A link named as the folder goes itself, its target untouched.
            if ((rootAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            {
                if ((rootAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                    RemoveDirectoryW(Text(root));
                else
                    DeleteFileW(Text(root));
                return gone();
            }
            // A read-only folder cannot be removed (nor, on some hosts, emptied).
            const auto writable = [](const WideString& path, DWORD attributes) {
                if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
                    SetFileAttributesW(Text(path), attributes & ~FILE_ATTRIBUTE_READONLY);
            };
            writable(root, rootAttributes);
            // Folders in the order they were found: each parent before its
            // children, so removing them from the back empties every folder
            // before its own removal.
            Array<WideString> folders;
            folders.PushBack(root);
            for (uint64_t next = 0; next < folders.Count(); ++next)
            {
                WideString pattern = folders[next];
                pattern.AppendUnit(L'\\');
                pattern.AppendUnit(L'*');
                WIN32_FIND_DATAW found;
                const HANDLE search = FindFirstFileW(Text(pattern), &found);
                if (search == INVALID_HANDLE_VALUE)
                    continue;
                do
                {
                    const wchar_t* name = found.cFileName;
                    if (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0)))
                        continue;
                    WideString child = folders[next];
                    child.AppendUnit(L'\\');
                    child.Append(name, wcslen(name));
                    const DWORD attributes = found.dwFileAttributes;
                    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
                    {
                        // The link itself: a directory link goes with RemoveDirectory,
                        // which leaves its target alone.
                        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                            RemoveDirectoryW(Text(child));
                        else
                            DeleteFileW(Text(child));
                    }
                    else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                    {
                        writable(child, attributes);
                        folders.PushBack(static_cast<WideString&&>(child));
                    }
                    else
                    {
                        writable(child, attributes);
                        DeleteFileW(Text(child));
                    }
                } while (FindNextFileW(search, &found));
                FindClose(search);
            }
            for (uint64_t i = folders.Count(); i > 0; --i)
                RemoveDirectoryW(Text(folders[i - 1]));
            return gone();
        }

        PathName NewFilePath(const PathName& path)
        {
            if (!path.HasComponents())
                throw InvalidArgument("A path without a file name has no \".new\" file beside it.");
            String name = path.FileName();
            name.AppendView(".new");
            // The parent of a path with components keeps its kind.
            PathName result = path.Parent();
            result.Append(name);
            return result;
        }

        void CommitNewFile(const PathName& path) { MoveReplacing(NewFilePath(path), path); }

        Optional<PathName> FileToLoad(const PathName& path)
        {
            if (IsFile(path))
                return Optional<PathName>(path);
            PathName companion = NewFilePath(path);
            if (IsFile(companion))
                return Optional<PathName>(static_cast<PathName&&>(companion));
            return Optional<PathName>();
        }
    }

    void Sleep(uint64_t ticks)
    {
        static const uint64_t divisor = TicksPerMillisecond(Clock::Frequency);
        ::Sleep(Milliseconds(ticks, divisor));
    }

    intptr_t ShellOpen(TStringView<UTF8> text)
    {
        const WideString file = Utf8ToWide(text);
        const HINSTANCE result = ShellExecuteW(nullptr, L"open", file.Data(), nullptr, nullptr, SW_SHOWNORMAL);
        return reinterpret_cast<intptr_t>(result);
    }

    namespace detail
    {
        uint32_t SleepMilliseconds(uint64_t ticks, uint64_t frequency) noexcept
        {
            return Milliseconds(ticks, TicksPerMillisecond(frequency));
        }
    }
}
