// IndexedDB.dat survives a process killed while saving: a child copy of this program saves ever
// newer versions in a loop and is killed at seeded moments; each load afterwards holds one whole
// version, never older than the one the previous load held.

#include "browser/storage/DatabaseShed.h"

#include "core/FileSystem.h"
#include "core/PathName.h"
#include "core/WideString.h"
#include "core/tests/ProcessStart.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <random>
#include <string>

namespace database_shed_crash_tests
{
using namespace browser::storage;

const StorageKey CrashKey{"https://crash.test", "https://crash.test"};
const wchar_t LoopVariable[] = L"VESKARIND_IDB_SAVE_LOOP";

// Each record's value: long, so that a save takes long enough to be cut in the middle.
std::string ValueOf(uint64_t version) { return std::to_string(version) + std::string(4000, 'x'); }

// The version stored in the shed, or 0; false when the records do not match it.
bool StoredVersion(DatabaseShed& shed, uint64_t& version)
{
    version = 0;
    Database* database = shed.FindDatabase(CrashKey, u"crash", 5);
    if (database == nullptr)
        return true;
    version = database->version;
    if (database->stores.Count() != 1)
        return false;
    const ObjectStore& store = *database->stores[0];
    if (store.records.Count() != version % 50 + 1)
        return false;
    const std::string expected = ValueOf(version);
    for (TablePosition p = store.records.Begin(); !store.records.IsEnd(p); p = store.records.Next(p))
    {
        const core::Array<uint8_t>& value = store.records.At(p).value;
        if (std::string(reinterpret_cast<const char*>(value.Data()), value.Count()) != expected)
            return false;
    }
    return true;
}

// The child's loop: from the version on disk on, saves each next version; never returns.
[[noreturn]] void SaveForever(const core::PathName& path)
{
    uint64_t version = 0;
    {
        DatabaseShed loaded;
        if (loaded.Load(path))
            StoredVersion(loaded, version);
    }
    for (;;)
    {
        ++version;
        DatabaseShed shed;
        Database& database = shed.AddDatabase(CrashKey, u"crash", 5);
        database.version = version;
        core::Ptr<ObjectStore> store = core::MakePtr<ObjectStore>();
        store->id = 1;
        const std::string value = ValueOf(version);
        for (uint64_t i = 0; i <= version % 50; ++i)
        {
            Record record;
            record.primaryKey = DatabaseKey::FromNumber(static_cast<double>(i));
            record.value = core::Array<uint8_t>(reinterpret_cast<const uint8_t*>(value.data()), value.size());
            store->PutRecord(std::move(record), false, nullptr);
        }
        database.stores.PushBack(std::move(store));
        shed.Save(path);
    }
}

class DatabaseShedCrash : public core::test::TemporaryFolderTest
{
protected:
    DatabaseShedCrash() : TemporaryFolderTest("dbc") {}
};

TEST_F(DatabaseShedCrash, EveryKillLeavesAWholeVersion)
{
    wchar_t loopPath[1024];
    if (GetEnvironmentVariableW(LoopVariable, loopPath, 1024) != 0)
        SaveForever(core::PathName(core::Utf16ToUtf8(loopPath)));

    const core::PathName path = At("IndexedDB.dat");
    wchar_t program[MAX_PATH];
    ASSERT_NE(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
    const core::WideString pathText = core::Utf8ToWide(path.ToNativeString());
    ASSERT_TRUE(SetEnvironmentVariableW(LoopVariable, reinterpret_cast<const wchar_t*>(pathText.Data())));
    std::mt19937 random(43);
    uint64_t last = 0;
    for (int round = 0; round < 20; ++round)
    {
        std::wstring commandLine = L"\"" + std::wstring(program) + L"\" --gtest_filter=DatabaseShedCrash.EveryKillLeavesAWholeVersion";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(core::test::StartProcess(program, commandLine.data(), FALSE, DETACHED_PROCESS, nullptr, startup,
                                             process))
            << "CreateProcessW failed with error " << GetLastError();
        // Kill it at a seeded moment once its first save is in place.
        for (int wait = 0; wait < 600 && !core::FileSystem::IsFile(path); ++wait)
            Sleep(50);
        Sleep(random() % 40);
        TerminateProcess(process.hProcess, 9);
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);

        DatabaseShed reader;
        ASSERT_TRUE(reader.Load(path)) << "round " << round;
        uint64_t version = 0;
        EXPECT_TRUE(StoredVersion(reader, version)) << "round " << round << " version " << version;
        EXPECT_GE(version, last) << "round " << round;
        last = version;
    }
    SetEnvironmentVariableW(LoopVariable, nullptr);
    EXPECT_GT(last, 0u);
}
}
