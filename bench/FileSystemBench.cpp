// The origin-private file-system store with its folder against the plain file calls of Windows:
// making 10,000 empty files (each change writes the store's index), and writing 1 GiB (64 MiB when
// quick) through a sync access handle in 1 MiB pieces against WriteFile.

#include "bench/Bench.h"

#ifdef VESKARIND_HAVE_BROWSER

#include "browser/storage/FileSystemShed.h"
#include "core/FileSystem.h"
#include "core/PathName.h"
#include "core/String.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
    using browser::storage::FileSystemResult;
    using browser::storage::FileSystemShed;

    // A new empty folder under the system's temporary folder, as a native path.
    std::wstring NewFolder(const wchar_t* name)
    {
        // GetTempPathW ends its result with a backslash, so the folder name can follow directly.
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        // The process id and the tick count separate runs of the program. The name separates the
        // four folders of one run, even if two are made within the same tick.
        std::wstring folder = std::wstring(base) + L"veskarind-fs-bench-" + name + L"-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
        CreateDirectoryW(folder.c_str(), nullptr);
        return folder;
    }

    core::PathName PathOf(const std::wstring& native)
    {
        // With a length of -1 the count includes the terminating zero: "C:\\a" has four characters
        // and gives 5. The first call measures, the second fills the string, and the resize below
        // takes the zero off again.
        std::string utf8(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, native.c_str(), -1, nullptr, 0, nullptr, nullptr)), '\0');
        WideCharToMultiByte(CP_UTF8, 0, native.c_str(), -1, utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr);
        utf8.resize(utf8.size() - 1);
        return core::PathName(core::StringView(utf8.data(), utf8.data() + utf8.size()));
    }

    void RunFileSystem(bool quick)
    {
        const browser::storage::StorageKey key{"https://example.com", "https://example.com"};
        const int files = quick ? 1000 : 10000;
        const uint64_t total = quick ? (64ull << 20) : (1ull << 30);
        const uint64_t piece = 1 << 20;
        // One buffer is written over and over by both sides, so preparing data is no part of the
        // timing.
        std::vector<uint8_t> bytes(piece, 0x5a);
        // Folders are deleted after the timings, which leave the clean-up out.
        std::vector<std::wstring> made;

        // One run is made, not the best of several, because each run creates a folder with
        // thousands of files. Making the folder is timed here as it is on the plain side.
        const double ours = bench::BestSeconds(1, [&] {
            const std::wstring folder = NewFolder(L"store");
            {
                // The inner block ends the store's life before the lambda returns, so the work of
                // its destructor is timed. It also means that the store is gone before DeleteTree
                // removes its folder.
                FileSystemShed shed;
                if (!shed.Load(PathOf(folder)))
                    return;
                for (int i = 0; i < files; ++i)
                {
                    // The names differ, so each call makes a new file and does not find an earlier
                    // one. Building the name is timed on the plain side as well.
                    const std::string name = "f" + std::to_string(i);
                    (void)shed.GetChild(key, {}, core::StringView(name.data(), name.data() + name.size()),
                                        FileSystemShed::FileKind, true);
                }
            }
            made.push_back(folder);
        });
        const double theirs = bench::BestSeconds(1, [&] {
            const std::wstring folder = NewFolder(L"plain");
            for (int i = 0; i < files; ++i)
            {
                const std::wstring path = folder + L"\\f" + std::to_wstring(i);
                // CREATE_NEW fails when the file exists, so an open that succeeds has really made
                // a file. The handle is closed at once, and that is part of the cost being
                // compared.
                HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
                if (file != INVALID_HANDLE_VALUE)
                    CloseHandle(file);
            }
            made.push_back(folder);
        });
        const std::string what = std::to_string(files) + " file creations";
        bench::Report(what.c_str(), "store", ours, "CreateFileW", theirs);

        const double written = bench::BestSeconds(1, [&] {
            const std::wstring folder = NewFolder(L"write");
            {
                FileSystemShed shed;
                if (!shed.Load(PathOf(folder)))
                    return;
                (void)shed.GetChild(key, {}, "big", FileSystemShed::FileKind, true);
                // OpenAccess fills in this number, and the writes and the closing call below use
                // it to name the open file.
                uint64_t access = 0;
                browser::storage::FileSystemPath path;
                // The path must name the child made just above.
                path.PushBack(core::String("big"));
                if (shed.OpenAccess(key, path, true, false, FileSystemShed::DefaultQuota, access) == FileSystemResult::Ok)
                {
                    // The offset is passed with each piece, from 0 up to total - piece. The total
                    // is a multiple of the piece: 1024 pieces in the full run and 64 in the quick
                    // one.
                    for (uint64_t at = 0; at < total; at += piece)
                        (void)shed.WriteAccess(access, at, bytes.data(), piece, FileSystemShed::DefaultQuota);
                    (void)shed.CloseAccess(access, true);
                }
            }
            made.push_back(folder);
        });
        const double plain = bench::BestSeconds(1, [&] {
            const std::wstring folder = NewFolder(L"plainwrite");
            const std::wstring path = folder + L"\\big";
            HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE)
            {
                // WriteFile moves the file position itself, so at merely counts here. There is no
                // flush before closing, so the time is that of handing the data to the system, not
                // of reaching the disk.
                for (uint64_t at = 0; at < total; at += piece)
                {
                    DWORD done = 0;
                    WriteFile(file, bytes.data(), static_cast<DWORD>(piece), &done, nullptr);
                }
                CloseHandle(file);
            }
            made.push_back(folder);
        });
        const std::string writeWhat = std::to_string(total >> 20) + " MiB sync-handle write";
        bench::Report(writeWhat.c_str(), "store", written, "WriteFile", plain);
        // Runs after the last report. The folders hold up to 10,000 files or 1 GiB, and deleting
        // them inside a timing would distort it.
        for (const std::wstring& folder : made)
            core::FileSystem::DeleteTree(PathOf(folder));
    }
}

VESKARIND_BENCH("filesystem", RunFileSystem);

#endif
