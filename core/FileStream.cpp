#include "core/FileStream.h"

#include "core/Exception.h"
#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/MemoryStream.h"
#include "core/PathName.h"
#include "core/SystemError.h"

#include "core/Windows.h"

#include <cstring>
#include <new>

namespace core
{
    namespace
    {
        // One system call moves at most this many bytes.
        constexpr uint64_t LargestTransfer = 0xFFFFFFFFu;

        HANDLE Native(void* handle) noexcept { return static_cast<HANDLE>(handle); }

        DWORD Transfer(uint64_t size) noexcept
        {
            return static_cast<DWORD>(size < LargestTransfer ? size : LargestTransfer);
        }

        // Logs the failed call at the error level: "Call() failed, code N
        // (NAME), message: \"system text\"".
        void LogStreamFailure(const char* call, uint32_t code, int32_t line)
        {
            if (LogLevelEnabled(LogLevelError))
                Log(LogLevelError, "", line, Win32FailureText(call, code));
        }

        // A failed read, write, size or pointer call: logged, then raised
        // without a message.
        [[noreturn]] void Fail(const char* call, int32_t line)
        {
            const uint32_t code = GetLastError();
            LogStreamFailure(call, code, line);
            throw IOException();
        }

        // The overlapped read record: the OVERLAPPED the completion hands
        // back, and the caller's context right after it.
        struct AsyncRead
        {
            OVERLAPPED overlapped;
            uint64_t context;
        };
    }

    // ----- FileHandle -----

    FileHandle::FileHandle(const PathName& path, uint32_t mode) { Open(path, mode, true); }

    uint8_t FileHandle::TryOpen(const PathName& path, uint32_t mode) { return Open(path, mode, false); }

    uint8_t FileHandle::Open(const PathName& path, uint32_t mode, bool raising)
    {
        const bool read = (mode & FileMode::Read) != 0;
        const bool write = (mode & FileMode::Write) != 0;
        if ((!read && !write) || ((mode & FileMode::MustExist) != 0 && (mode & FileMode::CreateNew) != 0))
        {
            if (raising)
                ThrowInvalidArgument();
            return InvalidMode;
        }
        m_handle = INVALID_HANDLE_VALUE;
        m_mode = mode;
        m_dispatcher = nullptr;
        m_path = WideString();

        if (write && (mode & FileMode::CreateDirectories) != 0 && path.ComponentCount() > 1)
            FileSystem::CreateDirectories(path.Parent());

        const DWORD access = (read ? GENERIC_READ : 0) | (write ? GENERIC_WRITE : 0);
        const DWORD share = raising && (mode & FileMode::Exclusive) != 0 ? 0 : FILE_SHARE_READ;
        DWORD disposition = OPEN_EXISTING;
        if (write)
        {
            if ((mode & FileMode::MustExist) != 0)
                disposition = (mode & FileMode::Truncate) != 0 ? TRUNCATE_EXISTING : OPEN_EXISTING;
            else if ((mode & FileMode::CreateNew) != 0)
                disposition = CREATE_NEW;
            else if ((mode & FileMode::Truncate) != 0)
                disposition = CREATE_ALWAYS;
            else
                disposition = OPEN_ALWAYS;
        }
        CREATEFILE2_EXTENDED_PARAMETERS parameters;
        std::memset(&parameters, 0, sizeof parameters);
        parameters.dwSize = sizeof parameters;
        parameters.dwFileAttributes = 0;
        parameters.dwFileFlags = FILE_ATTRIBUTE_NORMAL | ((mode & FileMode::Async) != 0 ? FILE_FLAG_OVERLAPPED : 0);

        const String native = path.ToNativeString();
        m_path = PathName(native).ToWin32();
        const HANDLE handle = CreateFile2(m_path.Data(), access, share, disposition, &parameters);
        if (handle == INVALID_HANDLE_VALUE)
        {
            const uint32_t code = GetLastError();
            const String text = FormatToString("CreateFile failed for file \"{0}\", code {1} ({2}), message: \"{3}\"",
                                               native, code, ErrorNames::Win32(code), ErrorNames::FormatMessage(code));
            Log(LogLevelError, "", __LINE__, text);
            switch (code)
            {
            case ERROR_FILE_NOT_FOUND:
                if (raising)
                    throw FileNotFound(text);
                return FileNotFoundCode;
            case ERROR_PATH_NOT_FOUND:
                if (raising)
                    throw PathNotFound(text);
                return PathNotFoundCode;
            default:
                if (raising)
                    throw IOException(text);
                return OtherFailure;
            }
        }
        m_handle = handle;

        if (write && (mode & FileMode::Append) != 0)
        {
            // The 64-bit call: the 32-bit one cannot answer for files of
            // 4 GiB and more and would refuse to append to them.
            LARGE_INTEGER zero;
            zero.QuadPart = 0;
            if (!SetFilePointerEx(handle, zero, nullptr, FILE_END))
            {
                const uint32_t code = GetLastError();
                // The raising open leaves no handle behind.
                if (raising)
                    Close();
                LogStreamFailure("SetFilePointer", code, __LINE__);
                if (raising)
                    throw IOException();
                return OtherFailure;
            }
        }
        return Opened;
    }

    void FileHandle::Close() noexcept
    {
        if (m_handle != INVALID_HANDLE_VALUE)
        {
            if (!CloseHandle(Native(m_handle)))
            {
                const uint32_t code = GetLastError();
                try
                {
                    LogStreamFailure("CloseHandle", code, __LINE__);
                }
                catch (...)
                {
                    // Closing never raises; a log line that cannot be built is lost.
                }
            }
            m_handle = INVALID_HANDLE_VALUE;
        }
        m_path = WideString();
    }

    bool FileHandle::IsOpen() const noexcept { return m_handle != INVALID_HANDLE_VALUE; }

    uint64_t FileHandle::Read(void* buffer, uint64_t size)
    {
        if ((m_mode & FileMode::Read) == 0)
            throw StreamNotReadable();
        if (size == 0)
            return 0;
        DWORD read = 0;
        if (!ReadFile(Native(m_handle), buffer, Transfer(size), &read, nullptr))
            Fail("ReadFile", __LINE__);
        return read;
    }

    void FileHandle::ReadExact(void* buffer, uint64_t size)
    {
        auto* out = static_cast<uint8_t*>(buffer);
        while (size > 0)
        {
            const uint64_t n = Read(out, size);
            if (n == 0)
                throw EndOfStream();
            out += n;
            size -= n;
        }
    }

    uint64_t FileHandle::Write(const void* data, uint64_t size)
    {
        if ((m_mode & FileMode::Write) == 0)
            throw StreamNotWritable();
        const DWORD n = Transfer(size);
        DWORD written = 0;
        if (!WriteFile(Native(m_handle), data, n, &written, nullptr))
            Fail("WriteFile", __LINE__);
        return n;
    }

    uint64_t FileHandle::Length()
    {
        LARGE_INTEGER size;
        if (!GetFileSizeEx(Native(m_handle), &size))
            Fail("GetFileSizeEx", __LINE__);
        return static_cast<uint64_t>(size.QuadPart);
    }

    uint64_t FileHandle::Position()
    {
        LARGE_INTEGER zero, position;
        zero.QuadPart = 0;
        if (!SetFilePointerEx(Native(m_handle), zero, &position, FILE_CURRENT))
            Fail("SetFilePointerEx", __LINE__);
        return static_cast<uint64_t>(position.QuadPart);
    }

    void FileHandle::MoveBy(int64_t distance)
    {
        LARGE_INTEGER move;
        move.QuadPart = distance;
        if (!SetFilePointerEx(Native(m_handle), move, nullptr, FILE_CURRENT))
            Fail("SetFilePointerEx", __LINE__);
    }

    void FileHandle::SeekTo(uint64_t position)
    {
        if (static_cast<int64_t>(position) < 0)
            throw EndOfStream();
        LARGE_INTEGER move;
        move.QuadPart = static_cast<int64_t>(position);
        if (!SetFilePointerEx(Native(m_handle), move, nullptr, FILE_BEGIN))
            Fail("SetFilePointerEx", __LINE__);
    }

    void FileHandle::SeekFromEnd(uint64_t distance)
    {
        if (static_cast<int64_t>(distance) < 0)
            throw EndOfStream();
        LARGE_INTEGER move;
        move.QuadPart = -static_cast<int64_t>(distance);
        if (!SetFilePointerEx(Native(m_handle), move, nullptr, FILE_END))
            Fail("SetFilePointerEx", __LINE__);
    }

    void FileHandle::SetEnd()
    {
        if (!SetEndOfFile(Native(m_handle)))
            Fail("SetEndOfFile", __LINE__);
    }

    void FileHandle::ReadAsync(void* buffer, uint64_t offset, uint64_t size, uint64_t context)
    {
        if ((m_mode & FileMode::Read) == 0)
            throw StreamNotReadable();
        if ((m_mode & FileMode::Async) == 0)
            throw StreamNotAsync();
        if (m_dispatcher == nullptr)
        {
            CORE_LOG_ERROR("Tried to call ReadAsync on a stream that is not associated with a dispatcher");
            throw Exception();
        }
        auto* record = static_cast<AsyncRead*>(SystemDefaultAllocator::Allocate(sizeof(AsyncRead)));
        if (record == nullptr)
            throw OutOfMemory();
        std::memset(record, 0, sizeof(AsyncRead));
        record->overlapped.Offset = static_cast<DWORD>(offset);
        record->overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
        record->context = context;
        if (ReadFile(Native(m_handle), buffer, Transfer(size), nullptr, &record->overlapped))
            return;
        const uint32_t code = GetLastError();
        // Pending: the dispatcher receives the record and owns it from now on.
        if (code == ERROR_IO_PENDING)
            return;
        SystemDefaultAllocator::Free(record);
        LogStreamFailure("ReadFile", code, __LINE__);
        throw IOException();
    }

    uint64_t FileHandle::AsyncReadContext(const void* overlapped) noexcept
    {
        return reinterpret_cast<const AsyncRead*>(overlapped)->context;
    }

    void FileHandle::FreeAsyncRead(void* overlapped) noexcept { SystemDefaultAllocator::Free(overlapped); }

    // ----- FileStream -----

    FileStream::FileStream(const PathName& path, uint32_t mode)
    {
        // A constructor that raises frees the allocation on the way out.
        FileHandle* file = new (std::nothrow) FileHandle(path, mode);
        if (file == nullptr)
            throw OutOfMemory();
        m_file.Reset(file);
    }

    FileStream FileStream::TryOpen(const PathName& path, uint32_t mode, uint8_t* result)
    {
        FileStream stream;
        FileHandle* file = new (std::nothrow) FileHandle();
        if (file == nullptr)
            throw OutOfMemory();
        Ptr<FileHandle> holder(file);
        const uint8_t code = file->TryOpen(path, mode);
        if (code == FileHandle::Opened)
            stream.m_file = static_cast<Ptr<FileHandle>&&>(holder);
        if (result != nullptr)
            *result = code;
        return stream;
    }

    FileStream::FileStream(FileStream&& other) noexcept
        : Stream(), AsyncReadable(), m_file(static_cast<Ptr<FileHandle>&&>(other.m_file))
    {
    }

    FileStream& FileStream::operator=(FileStream&& other) noexcept
    {
        // The old handle object is closed and freed by the owning pointer.
        m_file = static_cast<Ptr<FileHandle>&&>(other.m_file);
        return *this;
    }

    template <typename Missing>
    FileHandle& FileStream::Open()
    {
        if (m_file == nullptr)
            throw Missing();
        return *m_file;
    }

    bool FileStream::CanRead() const { return IsOpen() && (m_file->Mode() & FileMode::Read) != 0; }

    bool FileStream::CanWrite() const { return IsOpen() && (m_file->Mode() & FileMode::Write) != 0; }

    uint64_t FileStream::ReadSome(void* buffer, uint64_t size) { return Open<StreamNotReadable>().Read(buffer, size); }

    void FileStream::ReadExact(void* buffer, uint64_t size) { Open<StreamNotReadable>().ReadExact(buffer, size); }

    uint64_t FileStream::WriteSome(const void* data, uint64_t size)
    {
        return Open<StreamNotWritable>().Write(data, size);
    }

    void FileStream::WriteAll(const void* data, uint64_t size)
    {
        FileHandle& file = Open<StreamNotWritable>();
        const auto* in = static_cast<const uint8_t*>(data);
        while (size > 0)
        {
            const uint64_t n = file.Write(in, size);
            in += n;
            size -= n;
        }
    }

    bool FileStream::AtEnd()
    {
        FileHandle& file = Open<StreamLengthUnknown>();
        const uint64_t position = file.Position();
        return position == file.Length();
    }

    uint64_t FileStream::Length() { return Open<StreamLengthUnknown>().Length(); }

    uint64_t FileStream::Position() { return Open<StreamLengthUnknown>().Position(); }

    void FileStream::Skip(uint64_t count) { Open<StreamNotSeekable>().MoveBy(static_cast<int64_t>(count)); }

    void FileStream::Seek(uint64_t position) { Open<StreamNotSeekable>().SeekTo(position); }

    void FileStream::SeekRelative(int64_t offset) { Open<StreamNotSeekable>().MoveBy(offset); }

    void FileStream::SeekFromEnd(uint64_t distance) { Open<StreamNotSeekable>().SeekFromEnd(distance); }

    void FileStream::Truncate() { Open<StreamNotTruncateable>().SetEnd(); }

    void FileStream::ReadAsync(void* buffer, uint64_t offset, uint64_t size, uint64_t context)
    {
        Open<StreamNotReadable>().ReadAsync(buffer, offset, size, context);
    }

    void FileStream::CancelAsync(uint64_t) { throw NotImplemented(); }

    // ----- Whole files -----

    namespace
    {
        // The file's bytes through a memory stream: one size query and one
        // exact read. The file is closed when this returns.
        MemoryStream LoadFile(const PathName& path)
        {
            FileStream file(path, FileMode::Read);
            return MemoryStream(file, MemoryStream::ReadWrite);
        }
    }

    TString<UTF8> ReadTextFile(const PathName& path)
    {
        const MemoryStream memory = LoadFile(path);
        const Array<uint8_t>& bytes = memory.Bytes();
        uint64_t skip = 0;
        if (bytes.Count() > 2 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
            skip = 3;
        if (bytes.Count() == skip)
            return TString<UTF8>();
        return TString<UTF8>(reinterpret_cast<const char*>(bytes.Data()) + skip, bytes.Count() - skip);
    }

    Array<uint8_t> ReadWholeFile(const PathName& path)
    {
        MemoryStream memory = LoadFile(path);
        return memory.TakeBytes();
    }
}
