// The file-system folder survives a process killed while it changes: a child copy of this program
// commits ever newer file contents through writable streams and moves an entry back and forth,
// and is killed at seeded moments. Each load afterwards succeeds, every committed file holds one
// whole version, never older than what the previous load found, and the moved entry is in exactly
// one place. The kills come once the child has its tree in place (it says so with a file beside the
// folder): on a loaded machine the first index can be down long before y and the entry are.

#include "browser/storage/FileSystemShed.h"

#include "core/FileSystem.h"
#include "core/PathName.h"
#include "core/WideString.h"
#include "core/tests/ProcessStart.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <random>
#include <string>

namespace file_system_shed_crash_tests
{
using namespace browser::storage;

const StorageKey CrashKey{"https://crash.test", "https://crash.test"};
const wchar_t FolderVariable[] = L"VESKARIND_FS_CHANGE_LOOP";
constexpr uint64_t Quota = FileSystemShed::DefaultQuota;

// A file's content at a version: long enough that a write can be cut in the middle.
std::string ValueOf(uint64_t version) { return std::to_string(version) + ":" + std::string(20000, 'v'); }

FileSystemPath PathOf(const char* first, const char* second = nullptr)
{
    FileSystemPath path;
    path.PushBack(core::String(first));
    if (second != nullptr)
        path.PushBack(core::String(second));
    return path;
}

// The version a file holds: 0 when it is missing or empty (made, nothing committed yet); false
// when its bytes are no whole version.
bool VersionIn(FileSystemShed& shed, const FileSystemPath& path, uint64_t& version)
{
    version = 0;
    browser::BlobData data;
    double modified = 0;
    if (shed.GetFile(CrashKey, path, data, modified) != FileSystemResult::Ok)
        return true;
    core::Array<uint8_t> bytes;
    if (!data.ReadAll(bytes))
        return false;
    if (bytes.IsEmpty())
        return true;
    const std::string text(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
    const uint64_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    version = std::stoull(text.substr(0, colon));
    return text == ValueOf(version);
}

void Commit(FileSystemShed& shed, const FileSystemPath& path, const std::string& bytes)
{
    uint64_t access = 0;
    if (shed.OpenAccess(CrashKey, path, false, false, Quota, access) != FileSystemResult::Ok)
        return;
    (void)shed.WriteAccess(access, 0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), Quota);
    (void)shed.CloseAccess(access, true);
}

// The file the child makes once its tree is in place.
core::PathName ReadyFileOf(const core::PathName& folder)
{
    return core::PathName(folder.ToNativeString() + ".ready");
}

// The child's loop: from the version on disk on, commits each next version and moves "a";
// never returns.
[[noreturn]] void ChangeForever(const core::PathName& folder)
{
    FileSystemShed shed;
    uint64_t version = 0;
    if (shed.Load(folder))
        (void)VersionIn(shed, PathOf("f"), version);
    for (const char* name : {"x", "y"})
        (void)shed.GetChild(CrashKey, {}, name, FileSystemShed::DirectoryKind, true);
    // "a" is made only when no earlier child left it anywhere: a kill can leave it moved into y.
    if (shed.GetChild(CrashKey, PathOf("y"), "a", FileSystemShed::FileKind, false) != FileSystemResult::Ok)
        (void)shed.GetChild(CrashKey, PathOf("x"), "a", FileSystemShed::FileKind, true);
    (void)shed.GetChild(CrashKey, {}, "f", FileSystemShed::FileKind, true);
    const core::WideString ready = core::Utf8ToWide(ReadyFileOf(folder).ToNativeString());
    CloseHandle(CreateFileW(reinterpret_cast<const wchar_t*>(ready.Data()), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    for (;;)
    {
        ++version;
        Commit(shed, PathOf("f"), ValueOf(version));
        const bool inX = shed.Move(CrashKey, PathOf("x", "a"), FileSystemShed::FileKind, PathOf("y"), "a") ==
                         FileSystemResult::Ok;
        if (!inX)
            (void)shed.Move(CrashKey, PathOf("y", "a"), FileSystemShed::FileKind, PathOf("x"), "a");
    }
}

class FileSystemShedCrash : public core::test::TemporaryFolderTest
{
protected:
    FileSystemShedCrash() : TemporaryFolderTest("fsc") {}
};

TEST_F(FileSystemShedCrash, EveryKillLeavesAWholeTreeAndWholeFiles)
{
    wchar_t loopFolder[1024];
    if (GetEnvironmentVariableW(FolderVariable, loopFolder, 1024) != 0)
        ChangeForever(core::PathName(core::Utf16ToUtf8(loopFolder)));

    const core::PathName folder = At("FileSystem");
    const core::PathName ready = ReadyFileOf(folder);
    wchar_t program[MAX_PATH];
    ASSERT_NE(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
    const core::WideString folderText = core::Utf8ToWide(folder.ToNativeString());
    ASSERT_TRUE(SetEnvironmentVariableW(FolderVariable, reinterpret_cast<const wchar_t*>(folderText.Data())));
    std::mt19937 random(44);
    uint64_t last = 0;
    for (int round = 0; round < 20; ++round)
    {
        std::wstring commandLine =
            L"\"" + std::wstring(program) + L"\" --gtest_filter=FileSystemShedCrash.EveryKillLeavesAWholeTreeAndWholeFiles";
        if (core::FileSystem::IsFile(ready))
            core::FileSystem::Delete(ready);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(core::test::StartProcess(program, commandLine.data(), FALSE, DETACHED_PROCESS, nullptr, startup,
                                             process))
            << "CreateProcessW failed with error " << GetLastError();
        // Kill it at a seeded moment once its tree is in place.
        for (int wait = 0; wait < 600 && !core::FileSystem::IsFile(ready); ++wait)
            Sleep(50);
        Sleep(20 + random() % 60);
        TerminateProcess(process.hProcess, 9);
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);

        FileSystemShed reader;
        ASSERT_TRUE(reader.Load(folder)) << "round " << round;
        uint64_t version = 0;
        EXPECT_TRUE(VersionIn(reader, PathOf("f"), version)) << "round " << round;
        EXPECT_GE(version, last) << "round " << round;
        last = version;
        core::Array<FileSystemChild> inX, inY;
        ASSERT_EQ(reader.List(CrashKey, PathOf("x"), inX), FileSystemResult::Ok) << "round " << round;
        ASSERT_EQ(reader.List(CrashKey, PathOf("y"), inY), FileSystemResult::Ok) << "round " << round;
        EXPECT_EQ(inX.Count() + inY.Count(), 1u) << "round " << round;
    }
    SetEnvironmentVariableW(FolderVariable, nullptr);
    EXPECT_GT(last, 0u);
}
}
