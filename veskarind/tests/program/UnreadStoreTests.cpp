// A store of the user's that could not be read is said on the program's standard error, not only
// in the log that "/STDOUT" shows.

#include "core/FileSystem.h"
#include "core/PathName.h"
#include "core/WideString.h"
#include "core/tests/ProcessStart.h"
#include "core/tests/TestSupport.h"
#include "veskarind/tests/support/ProgramTestSupport.h"

#include "core/Windows.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace veskarind::test
{
    namespace unread_store_tests
    {
    class UnreadStoreTest : public core::test::TemporaryFolderTest
    {
    protected:
        UnreadStoreTest() : TemporaryFolderTest("urs") {}
    };

    TEST_F(UnreadStoreTest, AStoreThatCouldNotBeReadIsSaidOnTheStandardError)
    {
        const core::PathName folder = UserDataFolder();
        core::FileSystem::CreateDirectoryIfMissing(folder);
        const core::PathName file = folder.Join(core::PathName("CacheStorage.dat"));
        const core::PathName kept = At("CacheStorage.dat");
        // The user's file is put back afterwards, whichever way the test ends (a failed assertion
        // returns early), before the test's folder that holds it meanwhile is deleted.
        struct PutBack
        {
            const core::PathName& file;
            const core::PathName& kept;
            bool had;
            ~PutBack()
            {
                if (core::FileSystem::IsFile(file))
                    core::FileSystem::Delete(file);
                if (had)
                    core::FileSystem::Move(kept, file);
            }
        };
        const PutBack putBack{file, kept, core::FileSystem::IsFile(file)};
        if (putBack.had)
            core::FileSystem::Move(file, kept);
        core::test::WriteFileBytes(file, "Not a cache file\n");

        const core::PathName errorPath = At("stderr.txt");
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        const HANDLE error = CreateFileW(core::Utf8ToWide(errorPath.ToNativeString().View()).Data(), GENERIC_WRITE,
                                         FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, error);
        const std::wstring program = ProgramBesideTests();
        std::wstring commandLine = L"\"" + program + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdError = error;
        startup.hStdOutput = error;
        PROCESS_INFORMATION process{};
        const bool started =
            core::test::StartProcess(program.c_str(), commandLine.data(), TRUE, 0, nullptr, startup, process) != 0;
        CloseHandle(error);
        ASSERT_TRUE(started);
        // The window, then its close.
        std::pair<DWORD, HWND> found(process.dwProcessId, nullptr);
        for (int i = 0; i < 300 && found.second == nullptr; ++i)
        {
            EnumWindows(
                [](HWND candidate, LPARAM search) -> BOOL {
                    auto* pair = reinterpret_cast<std::pair<DWORD, HWND>*>(search);
                    DWORD id = 0;
                    GetWindowThreadProcessId(candidate, &id);
                    wchar_t title[128] = {};
                    GetWindowTextW(candidate, title, 128);
                    if (id == pair->first && IsWindowVisible(candidate) &&
                        std::wstring(title).find(L" - Veskarind") != std::wstring::npos)
                    {
                        pair->second = candidate;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&found));
            if (found.second == nullptr)
                Sleep(100);
        }
        const HWND window = found.second;
        EXPECT_NE(nullptr, window);
        if (window != nullptr)
            PostMessageW(window, WM_CLOSE, 0, 0);
        DWORD code = STILL_ACTIVE;
        if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0)
            GetExitCodeProcess(process.hProcess, &code);
        else
            TerminateProcess(process.hProcess, 9);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        EXPECT_EQ(0u, code);

        const std::string text = ReadFileText(errorPath);
        const core::String native = file.ToNativeString();
        EXPECT_NE(std::string::npos, text.find("The caches in " + std::string(native.Data()) +
                                               " could not be read, and last only as long as Veskarind runs.\n"))
            << text;
        // A damaged file is left as it was.
        EXPECT_EQ("Not a cache file\n", ReadFileText(file));
    }
    }
}
