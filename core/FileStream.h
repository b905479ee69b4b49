#pragma once

// Files on the local disk: core::FileHandle owns one Win32 file handle and
// makes the system calls; core::FileStream is the core::Stream over one
// handle, with an asynchronous-read interface besides (core::AsyncReadable);
// core::ReadTextFile and core::ReadWholeFile load whole files.
//
// Paths are opened in their long-path form ("\\?\" and the absolute path),
// so paths beyond the classic 260-character limit work.
//
// A failing system call is logged at the error level with the call, the
// Windows code, its symbolic name and the system's text, for example
//   ReadFile() failed, code 6 (ERROR_INVALID_HANDLE), message: "..."
// and then raised: a failed open as core::FileNotFound (code 2),
// core::PathNotFound (code 3) or core::IOException, each carrying the logged
// line; any later failure as core::IOException without a message. Closing
// never raises: a failing close is only logged.

#include "core/Array.h"
#include "core/Pointer.h"
#include "core/Stream.h"
#include "core/String.h"
#include "core/WideString.h"

#include <cstdint>

namespace core
{
    class PathName;

    // The open-mode flags, combined by OR. At least one of Read and Write is
    // needed; MustExist and CreateNew exclude each other. The two low bits
    // are those of core::MemoryStream's mode. Usual modes: Read (1);
    // Read | Write (3, created when missing); Write | CreateNew (10);
    // Write | Truncate (18, created or replaced);
    // Write | Truncate | CreateDirectories (82).
    namespace FileMode
    {
        inline constexpr uint32_t Read = 1;
        inline constexpr uint32_t Write = 2;
        // With Write: the file must exist.
        inline constexpr uint32_t MustExist = 4;
        // With Write: the file must not exist; it is created.
        inline constexpr uint32_t CreateNew = 8;
        // With Write: an existing file is emptied.
        inline constexpr uint32_t Truncate = 16;
        // With Write: the file pointer starts at the end of the file.
        inline constexpr uint32_t Append = 32;
        // With Write: missing parent folders are created first.
        inline constexpr uint32_t CreateDirectories = 64;
        // An overlapped handle, as FileHandle::ReadAsync needs.
        inline constexpr uint32_t Async = 128;
        // No sharing; otherwise others may read the file while it is open.
        inline constexpr uint32_t Exclusive = 256;
    }

    // Reads that complete later, through a dispatcher that owns their
    // completion.
    class AsyncReadable
    {
    public:
        virtual ~AsyncReadable() = default;

        // Starts reading size bytes at the file offset into buffer; the
        // context comes back with the completion. The buffer must stay valid
        // until the read completes.
        virtual void ReadAsync(void* buffer, uint64_t offset, uint64_t size, uint64_t context) = 0;
        // Cancels the reads started with the context. No stream of the base
        // library supports it: they raise core::NotImplemented.
        virtual void CancelAsync(uint64_t context) = 0;

    protected:
        AsyncReadable() = default;
        AsyncReadable(const AsyncReadable&) = default;
        AsyncReadable& operator=(const AsyncReadable&) = default;
    };

    class FileHandle
    {
    public:
        // Results of TryOpen.
        static constexpr uint8_t Opened = 0;
        static constexpr uint8_t OtherFailure = 1;
        static constexpr uint8_t FileNotFoundCode = 9;
        static constexpr uint8_t PathNotFoundCode = 10;
        static constexpr uint8_t InvalidMode = 12;

        // A closed handle, to be opened with TryOpen.
        FileHandle() noexcept = default;
        // Opens the file or raises: core::InvalidArgument for an invalid mode
        // (before anything else); core::FileNotFound, core::PathNotFound or
        // core::IOException with the logged line when Windows refuses; the
        // exceptions of creating missing folders. No handle stays open when
        // it raises.
        FileHandle(const PathName& path, uint32_t mode);
        // Closes the handle.
        ~FileHandle() { Close(); }

        FileHandle(const FileHandle&) = delete;
        FileHandle& operator=(const FileHandle&) = delete;

        // The same open on a closed handle, reporting instead of raising:
        // Opened, InvalidMode (nothing logged), FileNotFoundCode,
        // PathNotFoundCode or OtherFailure (logged). Others may always read
        // the file (Exclusive is not looked at). Folder creation and
        // allocation failures still raise. After a failure the caller closes
        // or discards the handle object.
        uint8_t TryOpen(const PathName& path, uint32_t mode);

        // Closes the handle if it is open; a failure is logged, never raised.
        void Close() noexcept;

        bool IsOpen() const noexcept;
        uint32_t Mode() const noexcept { return m_mode; }
        // The long-path text that was handed to Windows.
        const WideString& Win32Path() const noexcept { return m_path; }
        // The Win32 HANDLE.
        void* NativeHandle() const noexcept { return m_handle; }

        // One ReadFile of up to 4294967295 bytes; 0 at the end of the file.
        // core::StreamNotReadable without Read in the mode.
        uint64_t Read(void* buffer, uint64_t size);
        // Repeated Read until size bytes are in; core::EndOfStream when the
        // file ends first.
        void ReadExact(void* buffer, uint64_t size);
        // One WriteFile of up to 4294967295 bytes; returns the count handed
        // to it. core::StreamNotWritable without Write in the mode.
        uint64_t Write(const void* data, uint64_t size);

        uint64_t Length();
        uint64_t Position();
        // Moves the file pointer; beyond the end is allowed, before the start
        // fails in the system call.
        void MoveBy(int64_t distance);
        // Positions of 2^63 and more raise core::EndOfStream.
        void SeekTo(uint64_t position);
        // Distances of 2^63 and more raise core::EndOfStream.
        void SeekFromEnd(uint64_t distance);
        // The file ends at the file pointer.
        void SetEnd();

        // Starts an overlapped read whose completion goes to the dispatcher.
        // core::StreamNotReadable without Read, core::StreamNotAsync without
        // Async, a plain core::Exception (logged) without a dispatcher.
        void ReadAsync(void* buffer, uint64_t offset, uint64_t size, uint64_t context);

        // The dispatcher that takes this handle's completed overlapped reads;
        // null after opening. Whoever attaches one associates NativeHandle
        // with its completion mechanism.
        void SetDispatcher(void* dispatcher) noexcept { m_dispatcher = dispatcher; }
        void* Dispatcher() const noexcept { return m_dispatcher; }

        // For the dispatcher: the record of a completed read is the
        // OVERLAPPED it receives; these give its context and free it.
        static uint64_t AsyncReadContext(const void* overlapped) noexcept;
        static void FreeAsyncRead(void* overlapped) noexcept;

    private:
        // The open; raising decides between raising and reporting.
        uint8_t Open(const PathName& path, uint32_t mode, bool raising);

        void* m_handle = reinterpret_cast<void*>(static_cast<intptr_t>(-1));
        uint32_t m_mode = 0;
        void* m_dispatcher = nullptr;
        WideString m_path;
    };

    class FileStream : public Stream, public AsyncReadable
    {
    public:
        // Opens the file or raises as FileHandle's constructor does.
        FileStream(const PathName& path, uint32_t mode);
        // Opens without raising for open failures: a stream whose open failed
        // is closed for its whole life (all four capability queries false,
        // and every operation raises as for a missing ability). The
        // FileHandle::TryOpen result goes to *result when given.
        static FileStream TryOpen(const PathName& path, uint32_t mode, uint8_t* result = nullptr);

        // Moving takes the handle; the source is closed afterwards.
        FileStream(FileStream&& other) noexcept;
        FileStream& operator=(FileStream&& other) noexcept;
        ~FileStream() override = default;

        bool IsOpen() const noexcept { return m_file != nullptr; }
        // Null when closed.
        FileHandle* Handle() const noexcept { return m_file.Get(); }

        bool CanRead() const override;
        bool CanWrite() const override;
        bool CanSeek() const override { return IsOpen(); }
        bool HasLength() const override { return IsOpen(); }

        uint64_t ReadSome(void* buffer, uint64_t size) override;
        void ReadExact(void* buffer, uint64_t size) override;
        uint64_t WriteSome(const void* data, uint64_t size) override;
        void WriteAll(const void* data, uint64_t size) override;

        // Position() = Length(), the position asked first; false past the end.
        bool AtEnd() override;
        uint64_t Length() override;
        uint64_t Position() override;

        // Moves the file pointer without reading and without an end check.
        void Skip(uint64_t count) override;
        void Seek(uint64_t position) override;
        void SeekRelative(int64_t offset) override;
        void SeekFromEnd(uint64_t distance) override;
        void Truncate() override;

        void ReadAsync(void* buffer, uint64_t offset, uint64_t size, uint64_t context) override;
        // Raises core::NotImplemented.
        void CancelAsync(uint64_t context) override;

    private:
        FileStream() noexcept = default;
        // The open handle, or the exception a closed stream raises for the
        // operations that need an open one.
        template <typename Missing>
        FileHandle& Open();

        Ptr<FileHandle> m_file;
    };

    // The file's bytes as UTF-8 text, a leading UTF-8 byte-order mark
    // (EF BB BF) removed. Open failures raise as FileStream does.
    TString<UTF8> ReadTextFile(const PathName& path);
    // The file's bytes.
    Array<uint8_t> ReadWholeFile(const PathName& path);
}
