// A store of the user's that could not be read is said on the program's standard error, not only
// in the log that "/STDOUT" shows.

#include "browser/cookies/CookieJar.h"
#include "browser/net/PublicSuffix.h"
#include "browser/net/StoreJournal.h"
#include "browser/storage/StorageShed.h"
#include "core/FileSystem.h"
#include "core/Format.h"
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
    // The user's file is moved out of the way for a test's own and put back afterwards, whichever way
    // the test ends (a failed assertion returns early), before the test's folder that holds it
    // meanwhile is deleted; the copies a damaged load keeps beside it are removed, before the test
    // too (a run that failed may have left a second one).
    struct PutBack
    {
        core::PathName file;
        core::PathName kept;
        bool had = false;
        PutBack(core::PathName f, core::PathName k) : file(std::move(f)), kept(std::move(k))
        {
            had = core::FileSystem::IsFile(file);
            if (had)
                core::FileSystem::Move(file, kept);
            RemoveCopies();
        }
        PutBack(const PutBack&) = delete;
        PutBack& operator=(const PutBack&) = delete;
        ~PutBack()
        {
            if (core::FileSystem::IsFile(file))
                core::FileSystem::Delete(file);
            RemoveCopies();
            if (had)
                core::FileSystem::Move(kept, file);
        }
        void RemoveCopies() const
        {
            const core::String native = file.ToNativeString();
            for (const char* suffix : {".damaged", ".damaged.2"})
            {
                const core::PathName copy(core::FormatToString("{0}{1}", native, core::StringView(suffix)));
                if (core::FileSystem::IsFile(copy))
                    core::FileSystem::Delete(copy);
            }
        }
    };

    class UnreadStoreTest : public core::test::TemporaryFolderTest
    {
    protected:
        UnreadStoreTest() : TemporaryFolderTest("urs") {}

        // Runs the program on the user's folder until its window shows, closes it (or kills it) and
        // gives what it wrote on its standard error; code is its exit code.
        std::string RunAndClose(DWORD& code, bool kill = false)
        {
            const core::PathName errorPath = At("stderr.txt");
            SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
            const HANDLE error = CreateFileW(core::Utf8ToWide(errorPath.ToNativeString().View()).Data(),
                                             GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
            EXPECT_NE(INVALID_HANDLE_VALUE, error);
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
            code = STILL_ACTIVE;
            EXPECT_TRUE(started);
            if (!started)
                return {};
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
            if (window != nullptr && kill)
                TerminateProcess(process.hProcess, 9);
            else if (window != nullptr)
                PostMessageW(window, WM_CLOSE, 0, 0);
            if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0)
                GetExitCodeProcess(process.hProcess, &code);
            else
                TerminateProcess(process.hProcess, 9);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
            return ReadFileText(errorPath);
        }
    };

    TEST_F(UnreadStoreTest, AStoreThatCouldNotBeReadIsSaidOnTheStandardError)
    {
        const core::PathName folder = UserDataFolder();
        core::FileSystem::CreateDirectoryIfMissing(folder);
        const core::PathName file = folder.Join(core::PathName("CacheStorage.dat"));
        const PutBack putBack(file, At("CacheStorage.dat"));
        core::test::WriteFileBytes(file, "Not a cache file\n");

        DWORD code = 0;
        const std::string text = RunAndClose(code);
        EXPECT_EQ(0u, code);
        const core::String native = file.ToNativeString();
        EXPECT_NE(std::string::npos, text.find("The caches in " + std::string(native.Data()) +
                                               " could not be read, and last only as long as Veskarind runs.\n"))
            << text;
        // A damaged file is left as it was.
        EXPECT_EQ("Not a cache file\n", ReadFileText(file));
    }

    // One damaged byte in the cookie file costs one cookie at this start and at every later one: what
    // was read is written over the damaged file at once (which is kept as a copy), so that the next
    // start, after a close or a kill, finds the rest and has nothing to say.
    TEST_F(UnreadStoreTest, CookiesReadFromADamagedFileAreSavedForTheNextStart)
    {
        const core::PathName folder = UserDataFolder();
        core::FileSystem::CreateDirectoryIfMissing(folder);
        const core::PathName file = folder.Join(core::PathName("Cookies.json"));
        const PutBack putBack(file, At("Cookies.json"));
        const PutBack putLogBack(browser::StoreJournal::PathFor(file), At("Cookies.json.log"));
        const std::string damagedName = std::string(file.ToNativeString().Data()) + ".damaged";
        for (const bool kill : {false, true})
        {
            SCOPED_TRACE(kill ? "killed" : "closed");
            {
                browser::cookies::StandardCookieJar jar;
                browser::cookies::CookieRequest request;
                request.url = "https://a.test/";
                request.site = browser::SiteOfURLString("https://a.test/");
                for (int i = 0; i < 15; ++i)
                {
                    const std::string header = "c" + std::to_string(i) + "=val" + std::to_string(i) + "; Max-Age=864000";
                    ASSERT_TRUE(jar.StoreFromResponse(request, core::StringView(header.c_str())));
                }
                ASSERT_TRUE(jar.Save(file));
            }
            std::string bytes = ReadFileText(file);
            // A newline that splits one cookie's value in two.
            const size_t at = bytes.find("\"val7\"");
            ASSERT_NE(std::string::npos, at);
            bytes[at + 4] = '\n';
            core::test::WriteFileBytes(file, bytes);

            DWORD code = 0;
            std::string text = RunAndClose(code, kill);
            if (!kill)
            {
                EXPECT_EQ(0u, code);
            }
            const std::string native = file.ToNativeString().Data();
            EXPECT_NE(std::string::npos, text.find("The cookies in " + native + " held damage in 1 place, whose records "
                                                   "were dropped; the file as it was is kept as " + damagedName + ".\n"))
                << text;
            EXPECT_EQ(bytes, ReadFileText(core::PathName(core::StringView(damagedName.c_str()))));
            {
                browser::cookies::StandardCookieJar reader;
                ASSERT_TRUE(reader.Load(file));
                EXPECT_EQ(14u, reader.CookieCount());
                EXPECT_EQ(0u, reader.DamagedOnLoad());
            }
            core::FileSystem::Delete(core::PathName(core::StringView(damagedName.c_str())));

            text = RunAndClose(code);
            EXPECT_EQ(0u, code);
            EXPECT_EQ(std::string::npos, text.find("cookies")) << text;
            EXPECT_FALSE(core::FileSystem::IsFile(core::PathName(core::StringView(damagedName.c_str()))));
            browser::cookies::StandardCookieJar reader;
            ASSERT_TRUE(reader.Load(file));
            EXPECT_EQ(14u, reader.CookieCount());
        }
    }

    // The program on a profile whose damaged cookie file another program holds, and whose local
    // storage file's name a folder has: each start says the damage, the save that could not write
    // over it and the folder on its standard error; the damage is copied once over both starts, and
    // the file and the folder are left as they are.
    TEST_F(UnreadStoreTest, AFileThatCannotBeWrittenOverIsSaidAsAFailedSaveAndCopiedOnce)
    {
        const core::PathName folder = UserDataFolder();
        core::FileSystem::CreateDirectoryIfMissing(folder);
        const core::PathName file = folder.Join(core::PathName("Cookies.json"));
        const core::PathName storage = folder.Join(core::PathName("LocalStorage.txt"));
        const PutBack putBack(file, At("Cookies.json"));
        const PutBack putLogBack(browser::StoreJournal::PathFor(file), At("Cookies.json.log"));
        const PutBack putStorageBack(storage, At("LocalStorage.txt"));
        struct FolderGone
        {
            core::PathName folder;
            ~FolderGone() { core::FileSystem::DeleteTree(folder); }
        } folderGone{storage};
        core::FileSystem::CreateDirectory(storage);
        {
            browser::cookies::StandardCookieJar jar;
            browser::cookies::CookieRequest request;
            request.url = "https://a.test/";
            request.site = browser::SiteOfURLString("https://a.test/");
            for (const char* header : {"a=1; Max-Age=864000", "b=2; Max-Age=864000"})
                ASSERT_TRUE(jar.StoreFromResponse(request, header));
            ASSERT_TRUE(jar.Save(file));
        }
        std::string damaged = ReadFileText(file);
        damaged.resize(damaged.size() - 3);
        core::test::WriteFileBytes(file, damaged);
        // Read by another program, which lets no one replace it.
        const HANDLE holder = CreateFileW(core::Utf8ToWide(file.ToNativeString().View()).Data(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, holder);
        const std::string native = file.ToNativeString().Data();
        for (int start = 0; start < 2; ++start)
        {
            SCOPED_TRACE(start);
            DWORD code = 0;
            const std::string text = RunAndClose(code);
            EXPECT_EQ(0u, code);
            EXPECT_NE(std::string::npos, text.find("The cookies in " + native + " held damage in 1 place, whose records "
                                                   "were dropped; the file as it was is kept as " + native +
                                                   ".damaged.\n"))
                << text;
            EXPECT_NE(std::string::npos, text.find("The cookies could not be written to " + native + ", as ")) << text;
            EXPECT_NE(std::string::npos,
                      text.find("The local storage in " + std::string(storage.ToNativeString().Data()) +
                                " could not be read, as a folder of that name stands in its place, and lasts only as "
                                "long as Veskarind runs.\n"))
                << text;
        }
        CloseHandle(holder);
        EXPECT_EQ(damaged, ReadFileText(file));
        EXPECT_EQ(damaged, ReadFileText(core::PathName(core::StringView((native + ".damaged").c_str()))));
        EXPECT_FALSE(core::FileSystem::IsFile(core::PathName(core::StringView((native + ".damaged.2").c_str()))));
        EXPECT_TRUE(core::FileSystem::IsDirectory(storage));
    }

    // A store that loads in part says once what it dropped, and keeps the file as it was where its
    // next save would write the dropped records away.
    struct PartDamage
    {
        const char* what;
        const char* file;
        std::string bytes;
        // Makes the change log beside it, with a scratch file's name to build it at; none when null.
        std::string (*log)(const core::PathName& scratch);
        // What it says, after the file's path.
        std::string said;
        // Whether the file as it was is kept as "<file>.damaged".
        bool copied;
    };

    class PartDamageTest : public UnreadStoreTest, public ::testing::WithParamInterface<PartDamage>
    {
    };

    TEST_P(PartDamageTest, AStoreThatDroppedDamagedRecordsSaysSoOnceAndKeepsTheFile)
    {
        const PartDamage& damage = GetParam();
        const core::PathName folder = UserDataFolder();
        core::FileSystem::CreateDirectoryIfMissing(folder);
        const core::PathName file = folder.Join(core::PathName(damage.file));
        core::FileSystem::CreateDirectoryIfMissing(file.Parent());
        std::string keptName = damage.file;
        for (char& c : keptName)
            c = c == '\\' ? '_' : c;
        const PutBack putBack(file, At(keptName.c_str()));
        const core::PathName logFile = browser::StoreJournal::PathFor(file);
        const PutBack putLogBack(logFile, At("store.log"));
        if (!damage.bytes.empty())
            core::test::WriteFileBytes(file, damage.bytes);
        if (damage.log != nullptr)
            core::test::WriteFileBytes(logFile, damage.log(At("scratch.txt")));

        DWORD code = 0;
        const std::string text = RunAndClose(code);
        EXPECT_EQ(0u, code);
        const std::string native = file.ToNativeString().Data();
        std::string said = damage.said;
        for (size_t at = said.find("<file>"); at != std::string::npos; at = said.find("<file>"))
            said.replace(at, 6, native);
        const size_t first = text.find(said + ".\n");
        EXPECT_NE(std::string::npos, first) << text;
        EXPECT_EQ(std::string::npos, text.find(said, first + 1)) << text;
        if (damage.copied && !damage.bytes.empty())
        {
            EXPECT_EQ(damage.bytes, ReadFileText(core::PathName(core::StringView((native + ".damaged").c_str()))));
        }
    }

    // Sixty items set through the change log, with 64 zeros written over it at byte 166.
    std::string ZeroedLog(const core::PathName& file)
    {
        std::string bytes;
        {
            browser::storage::StorageShed shed;
            shed.OpenJournal(file);
            const browser::storage::StorageKey key{"https://a.test", "https://a.test"};
            for (int i = 0; i < 60; ++i)
            {
                const std::u16string name = u"item" + std::u16string(1, char16_t(u'A' + i));
                browser::storage::StorageText units(name.data(), name.size());
                browser::storage::StorageChange change;
                shed.SetItem(key, units, units, change);
            }
            shed.journal.Close();
            bytes = ReadFileText(browser::StoreJournal::PathFor(file));
        }
        core::FileSystem::Delete(browser::StoreJournal::PathFor(file));
        bytes.replace(166, 64, std::string(64, '\0'));
        return bytes;
    }

    INSTANTIATE_TEST_SUITE_P(
        Stores, PartDamageTest,
        ::testing::Values(
            PartDamage{"LocalStorageNewlineInAValue", "LocalStorage.txt",
                       "Web storage 1\narea\nsite https://a.test\norigin https://a.test\nname a\nvalue one\n"
                       "name b\nvalue t\nwo\narea\nsite https://b.test\norigin https://b.test\nname c\nvalue kept\n",
                       nullptr,
                       "The local storage in <file> held damage in 1 place, whose records were dropped; the file as "
                       "it was is kept as <file>.damaged",
                       true},
            PartDamage{"CookiesOneLineDamaged", "Cookies.json",
                       "{\"version\": 1, \"cookies\": [\n{\"name\": \"a\", \"value\": \"1\", \"domain\": "
                       "\"a.test\", \"path\": \"/\", \"expires\": 4102444800000, \"created\": 1, \"accessed\": "
                       "2},\n{\"name\x01 \"b\"\n]}\n",
                       nullptr,
                       "The cookies in <file> held damage in 1 place, whose records were dropped; the file as it "
                       "was is kept as <file>.damaged",
                       true},
            PartDamage{"FileSystemIndexCutShort", "FileSystem\\FileSystem.dat",
                       std::string("File system 2\n\x05\0\0\0\0\0\0\0", 22), nullptr,
                       "The file systems in <file> held damage in 1 place, whose records were dropped; the file as "
                       "it was is kept as <file>.damaged",
                       true},
            // A file cut inside its first line (a first save cut short) is damage in every store.
            PartDamage{"LocalStorageCutInItsHeader", "LocalStorage.txt", "Web st", nullptr,
                       "The local storage in <file> held damage in 1 place, whose records were dropped; the file as "
                       "it was is kept as <file>.damaged",
                       true},
            PartDamage{"DatabasesCutInTheirHeader", "IndexedDB.dat", "Indexe", nullptr,
                       "The databases in <file> held damage in 1 place, whose records were dropped; the file as it "
                       "was is kept as <file>.damaged",
                       true},
            PartDamage{"CachesCutInTheirHeader", "CacheStorage.dat", "Cache stor", nullptr,
                       "The caches in <file> held damage in 1 place, whose records were dropped; the file as it was "
                       "is kept as <file>.damaged",
                       true},
            PartDamage{"LocalStorageLogZerosInTheMiddle", "LocalStorage.txt", "", ZeroedLog,
                       "The change log <file>.log of the local storage held damage in 1 place, whose changes were "
                       "dropped; the log as it was is kept as <file>.log.damaged",
                       false}),
        [](const ::testing::TestParamInfo<PartDamage>& info) { return std::string(info.param.what); });
    }
}
