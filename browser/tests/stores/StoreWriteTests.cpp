// A store's write that the system refuses: the file stays as it was, the refusal is noted once with
// the system's reason, and the next save writes what the store holds; the copy of a damaged file is
// kept once however often the damage is found.

#include "browser/cookies/CookieJar.h"
#include "browser/net/Permissions.h"
#include "browser/net/PublicSuffix.h"
#include "browser/net/StoreFile.h"
#include "browser/net/StoreJournal.h"
#include "browser/storage/CacheStorage.h"
#include "browser/storage/FileSystemShed.h"
#include "browser/storage/StorageShed.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/Optional.h"
#include "core/PathName.h"
#include "core/WideString.h"
#include "core/tests/TestSupport.h"

#include "core/Windows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace store_write_tests
{
using core::test::ReadFileBytes;
using core::test::Std;
using core::test::WriteFileBytes;

// Every store write fails with the code while it lives, as on a full disk (0: none fails); with
// noNewFiles, the disk makes no new change log either.
struct RefusedWrites
{
    explicit RefusedWrites(uint32_t code = ERROR_DISK_FULL, bool noNewFiles = false)
    {
        browser::FailStoreWritesForTesting(code);
        browser::RefuseNewStoreFilesForTesting(noNewFiles);
    }
    ~RefusedWrites()
    {
        browser::FailStoreWritesForTesting(0);
        browser::RefuseNewStoreFilesForTesting(false);
    }
    RefusedWrites(const RefusedWrites&) = delete;
    RefusedWrites& operator=(const RefusedWrites&) = delete;
};

class StoreWrite : public core::test::TemporaryFolderTest
{
protected:
    StoreWrite() : TemporaryFolderTest("swr") {}

    // The warnings logged so far, without their level.
    std::vector<std::string> Warnings()
    {
        std::vector<std::string> out;
        for (const std::string& line : log.Lines())
            if (line.rfind("2 ", 0) == 0)
                out.push_back(line.substr(2));
        return out;
    }

    static std::string Native(const core::PathName& path) { return Std(path.ToNativeString().View()); }
};

TEST_F(StoreWrite, AFileTheSystemRefusesStaysAsItWasAndTheRefusalIsNamed)
{
    core::Ptr<core::FileHandle> holder;
    struct Case
    {
        const char* what;
        const char* file;
        // Sets the refusal up around the file "old" (false: no file, a folder or nothing).
        std::function<void(const core::PathName& file)> refuse;
        bool old;
        // Whether the writes fail as on a full disk while the file is written.
        bool diskFull;
        uint32_t code;
        const char* reason;
    };
    const Case cases[] = {
        {"a full disk", "full.dat", [](const core::PathName&) {}, true, true, ERROR_DISK_FULL,
         "the disk is full (ERROR_DISK_FULL, code 112)"},
        {"a folder in the file's place", "folder.dat",
         [](const core::PathName& file) { core::FileSystem::CreateDirectory(file); }, false, false,
         ERROR_ACCESS_DENIED, "access to it is denied (ERROR_ACCESS_DENIED, code 5)"},
        {"its companion held by another program", "held.dat",
         [&](const core::PathName& file) {
             holder = core::MakePtr<core::FileHandle>(core::FileSystem::NewFilePath(file),
                                                      core::FileMode::Write | core::FileMode::Exclusive);
         },
         true, false, ERROR_SHARING_VIOLATION, "another program holds it (ERROR_SHARING_VIOLATION, code 32)"},
        {"a file where its folder should be", "blocker/inside.dat",
         [](const core::PathName& file) { WriteFileBytes(file.Parent(), "a file"); }, false, false,
         ERROR_PATH_NOT_FOUND, "its folder cannot be made (ERROR_PATH_NOT_FOUND, code 3)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const core::PathName file = At(c.file);
        if (c.old)
            WriteFileBytes(file, "old");
        c.refuse(file);
        browser::StoreWriteFailure failure;
        {
            const RefusedWrites refused(c.diskFull ? c.code : 0);
            EXPECT_FALSE(browser::TryWriteStoreFile(file, "new", 3, &failure));
        }
        EXPECT_EQ(c.code, failure.code);
        EXPECT_EQ(Native(file), Native(failure.path));
        EXPECT_EQ("The cookies could not be written to " + Native(file) + ", as " + c.reason +
                      "; the next save tries again",
                  Std(browser::StoreWriteSentence("cookies", failure).View()));
        // The old file as it was, and no part-written companion left to be read.
        if (c.old)
        {
            EXPECT_EQ("old", ReadFileBytes(file));
        }
        if (!holder)
        {
            EXPECT_FALSE(core::FileSystem::IsFile(core::FileSystem::NewFilePath(file)));
        }
        holder.Reset();
    }
    EXPECT_TRUE(core::FileSystem::IsDirectory(At("folder.dat")));
    // Once the disk takes writes again, the same write goes through.
    EXPECT_TRUE(browser::TryWriteStoreFile(At("full.dat"), "new", 3));
    EXPECT_EQ("new", ReadFileBytes(At("full.dat")));
}

// A store whose every save fails says so once, not at every save: again only when the reason
// changes, or after the file that failed was written.
TEST_F(StoreWrite, AFailureIsNewsOnceUntilItsFileIsWrittenOrItsReasonChanges)
{
    browser::StoreWriteHealth health("local storage");
    const core::PathName file = At("LocalStorage.txt");
    const core::PathName changes = browser::StoreJournal::PathFor(file);
    struct Step
    {
        const char* what;
        bool failed;
        const core::PathName* path;
        uint32_t code;
        bool news;
    };
    const Step steps[] = {
        {"the file fails", true, &file, ERROR_DISK_FULL, true},
        {"again, for the same reason", true, &file, ERROR_DISK_FULL, false},
        {"the log takes a record, but the file failed last", false, &changes, 0, false},
        {"the file fails once more", true, &file, ERROR_DISK_FULL, false},
        {"its log fails for the same reason", true, &changes, ERROR_DISK_FULL, false},
        {"the log fails for another reason", true, &changes, ERROR_ACCESS_DENIED, true},
        {"the log takes a record", false, &changes, 0, false},
        {"the log fails once more", true, &changes, ERROR_ACCESS_DENIED, true},
        {"the whole file is written, which holds what the log missed", false, &file, 0, false},
        {"the file fails", true, &file, ERROR_ACCESS_DENIED, true},
    };
    size_t told = 0;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        if (step.failed)
            health.Failed(browser::StoreWriteFailure{*step.path, step.code});
        else
            health.Succeeded(*step.path);
        browser::StoreWriteFailure news;
        ASSERT_EQ(step.news, health.TakeNews(news));
        EXPECT_FALSE(health.TakeNews(news)) << "news is taken once";
        if (!step.news)
            continue;
        ++told;
        EXPECT_EQ(step.code, news.code);
        EXPECT_EQ(Native(*step.path), Native(news.path));
        // Each news is logged once, as the sentence the application tells.
        ASSERT_EQ(told, Warnings().size());
        EXPECT_EQ(Std(browser::StoreWriteSentence("local storage", news).View()), Warnings().back());
    }
    EXPECT_TRUE(health.IsFailing());
}

TEST_F(StoreWrite, TheSameDamageIsCopiedOnceHoweverOftenItIsFound)
{
    const core::PathName file = At("Store.dat");
    struct Find
    {
        const char* bytes;
        const char* copy;
    };
    // A second damage of the same length is no copy of the first.
    const Find finds[] = {
        {"damage A", "Store.dat.damaged"},   {"damage A", "Store.dat.damaged"}, {"damage B", "Store.dat.damaged.2"},
        {"damage A", "Store.dat.damaged"},   {"damage B", "Store.dat.damaged.2"}, {"", "Store.dat.damaged.3"},
        {"", "Store.dat.damaged.3"},
    };
    for (const Find& find : finds)
    {
        SCOPED_TRACE(find.bytes);
        const std::string bytes = find.bytes;
        const core::Optional<core::PathName> copy = browser::KeepStoreFileCopy(file, bytes.data(), bytes.size());
        ASSERT_TRUE(copy.HasValue());
        EXPECT_EQ(Native(At(find.copy)), Native(*copy));
        EXPECT_EQ(bytes, ReadFileBytes(*copy));
    }
    EXPECT_FALSE(core::FileSystem::IsFile(At("Store.dat.damaged.4")));
}

// A record the log could not take waits, and the next append that finds room writes it first.
TEST_F(StoreWrite, AChangeLogThatCannotTakeARecordSaysWhyAndTakesTheNextWhole)
{
    browser::StoreWriteHealth health("caches");
    const core::PathName file = At("Store.dat");
    {
        browser::StoreJournal journal;
        journal.ReportTo(&health);
        ASSERT_TRUE(journal.Open(file, [](const uint8_t*, uint64_t) {}));
        ASSERT_TRUE(journal.Append("first", 5));
        {
            const RefusedWrites refused;
            EXPECT_FALSE(journal.Append("second", 6));
        }
        EXPECT_TRUE(journal.LastAppendFailed());
        EXPECT_EQ(static_cast<uint32_t>(ERROR_DISK_FULL), journal.LastFailureCode());
        browser::StoreWriteFailure news;
        ASSERT_TRUE(health.TakeNews(news));
        EXPECT_EQ(Native(browser::StoreJournal::PathFor(file)), Native(news.path));
        EXPECT_TRUE(journal.Append("third", 5));
        EXPECT_FALSE(journal.LastAppendFailed());
        EXPECT_FALSE(health.IsFailing());
        // A closed log refuses a record without a failed write.
        journal.Close();
        EXPECT_FALSE(journal.Append("fourth", 6));
        EXPECT_FALSE(journal.LastAppendFailed());
    }
    std::vector<std::string> records;
    browser::StoreJournal again;
    ASSERT_TRUE(again.Open(file, [&records](const uint8_t* bytes, uint64_t count) {
        records.emplace_back(reinterpret_cast<const char*>(bytes), count);
    }));
    EXPECT_EQ((std::vector<std::string>{"first", "second", "third"}), records);
}

// Each store on a full disk: what the disk must hold before the change is acknowledged is refused
// (a Cache put), what lives on in memory is kept (a cookie, an item, a file system's entry, a
// permission's answer); the failure is said once, for the file that failed; the next save, once
// the disk has room, writes what the store holds, and a restart finds it.
TEST_F(StoreWrite, EveryStoreSaysAFullDiskOnceAndItsNextSaveWritesWhatItHolds)
{
    using browser::storage::FileSystemShed;
    const browser::storage::StorageKey key{"https://example.com", "https://example.com"};
    const browser::storage::StorageText name = {u'n', u'o', u't', u'e'};
    browser::cookies::CookieRequest request;
    request.url = "https://example.com/";
    request.site = browser::SiteOfURLString("https://example.com/");
    const core::WideString cacheName(L"v1");
    const auto cacheEntry = [] {
        browser::CachedEntry entry;
        entry.request.url = "https://example.com/a";
        entry.response.url = "https://example.com/a";
        entry.response.status = 200;
        return entry;
    };
    const auto cachePut = [&](browser::CacheStorage& store) {
        core::Array<browser::CachedEntry> entries;
        entries.PushBack(cacheEntry());
        uint32_t code = 0;
        const uint8_t result = store.PutAll(store.Open(key, cacheName), entries, &code);
        return result == browser::CacheStorage::PutWriteFailed && code == ERROR_DISK_FULL ? 0 : result + 1;
    };
    const auto cacheHolds = [&](browser::CacheStorage& store) {
        core::Array<browser::CachedEntry> found;
        store.Match(store.Open(key, cacheName), nullptr, browser::CacheQueryOptions{}, false, found);
        return found.Count() == 1;
    };

    struct Case
    {
        const char* file;
        // Whether the change was acknowledged (false: refused, the store as it was).
        bool acknowledged;
        // Whether the failed write is the change log's ("{file}.log"), else the file's.
        bool logFails;
        // Makes the store on the file (its log open), makes the change on a full disk and gives
        // whether it was acknowledged; then saves; then says whether a store loaded from the file
        // holds the change.
        std::function<void(const core::PathName& file)> open;
        std::function<bool()> change;
        std::function<browser::StoreWriteHealth&()> health;
        std::function<bool(const core::PathName& file)> save;
        std::function<bool(const core::PathName& file)> restartHolds;
    };
    core::Ptr<browser::cookies::StandardCookieJar> jar;
    core::Ptr<browser::storage::StorageShed> shed;
    core::Ptr<browser::CacheStorage> caches;
    core::Ptr<FileSystemShed> fileSystems;
    core::Ptr<browser::GrantedPermissions> permissions;
    const Case cases[] = {
        {"Cookies.json", true, true,
         [&](const core::PathName& file) {
             jar = core::MakePtr<browser::cookies::StandardCookieJar>();
             ASSERT_TRUE(jar->Load(file));
             ASSERT_TRUE(jar->OpenJournal(file));
         },
         [&] { return jar->StoreFromResponse(request, "a=1; Max-Age=600") && jar->CookieCount() == 1; },
         [&]() -> browser::StoreWriteHealth& { return jar->WriteHealth(); },
         [&](const core::PathName& file) { return jar->Save(file); },
         [&](const core::PathName& file) {
             browser::cookies::StandardCookieJar reader;
             return reader.Load(file) && reader.CookieCount() == 1;
         }},
        {"LocalStorage.txt", true, true,
         [&](const core::PathName& file) {
             shed = core::MakePtr<browser::storage::StorageShed>();
             ASSERT_TRUE(shed->Load(file));
             ASSERT_TRUE(shed->OpenJournal(file));
         },
         [&] {
             browser::storage::StorageChange change;
             return shed->SetItem(key, name, name, change) == browser::storage::StorageShed::Stored;
         },
         [&]() -> browser::StoreWriteHealth& { return shed->writeHealth; },
         [&](const core::PathName& file) { return shed->Save(file); },
         [&](const core::PathName& file) {
             browser::storage::StorageShed reader;
             browser::storage::StorageText value;
             return reader.Load(file) && reader.GetItem(key, name.Data(), name.Count(), value);
         }},
        {"CacheStorage.dat", false, true,
         [&](const core::PathName& file) {
             caches = core::MakePtr<browser::CacheStorage>();
             ASSERT_TRUE(caches->Load(file));
             ASSERT_TRUE(caches->OpenJournal(file));
             // The cache is made while the disk has room.
             caches->Open(key, cacheName);
         },
         [&] { return cachePut(*caches) != 0 && cacheHolds(*caches); },
         [&]() -> browser::StoreWriteHealth& { return caches->WriteHealth(); },
         [&](const core::PathName& file) { return caches->Save(file); },
         [&](const core::PathName& file) {
             browser::CacheStorage reader;
             return reader.Load(file) && cacheHolds(reader);
         }},
        {"FileSystem/FileSystem.dat", true, false,
         [&](const core::PathName& file) {
             fileSystems = core::MakePtr<FileSystemShed>();
             ASSERT_TRUE(fileSystems->Load(file.Parent()));
         },
         [&] {
             return fileSystems->GetChild(key, {}, "note.txt", FileSystemShed::FileKind, true) ==
                    browser::storage::FileSystemResult::Ok;
         },
         [&]() -> browser::StoreWriteHealth& { return fileSystems->WriteHealth(); },
         [&](const core::PathName&) { return fileSystems->SaveIfUnsaved(); },
         [&](const core::PathName& file) {
             FileSystemShed reader;
             return reader.Load(file.Parent()) &&
                    reader.GetChild(key, {}, "note.txt", FileSystemShed::FileKind, false) ==
                        browser::storage::FileSystemResult::Ok;
         }},
        {"Permissions.txt", true, false,
         [&](const core::PathName& file) {
             permissions = core::MakePtr<browser::GrantedPermissions>();
             ASSERT_TRUE(permissions->Load(file));
         },
         [&] {
             permissions->Grant("persistent-storage", "https://example.com");
             // Written as each answer is given.
             return !permissions->Save(At("Permissions.txt")) && permissions->NeedsSaving();
         },
         [&]() -> browser::StoreWriteHealth& { return permissions->WriteHealth(); },
         [&](const core::PathName& file) { return permissions->Save(file); },
         [&](const core::PathName& file) {
             browser::GrantedPermissions reader;
             return reader.Load(file) && reader.HoldsOrigin("https://example.com");
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const core::PathName file = At(c.file);
        c.open(file);
        {
            const RefusedWrites refused;
            EXPECT_EQ(c.acknowledged, c.change());
            // A save on the full disk fails, and is no news again.
            EXPECT_FALSE(c.save(file));
        }
        browser::StoreWriteFailure news;
        ASSERT_TRUE(c.health().TakeNews(news));
        EXPECT_EQ(static_cast<uint32_t>(ERROR_DISK_FULL), news.code);
        EXPECT_EQ(Native(c.logFails ? browser::StoreJournal::PathFor(file) : file), Native(news.path));
        EXPECT_FALSE(c.health().TakeNews(news));
        EXPECT_EQ(1u, Warnings().size());
        // The next save writes what the store holds.
        EXPECT_TRUE(c.save(file));
        EXPECT_FALSE(c.health().IsFailing());
        EXPECT_EQ(c.acknowledged, c.restartHolds(file));
        log.messages.clear();
    }
}
}

namespace store_write_tests
{
namespace
{
const browser::storage::StorageKey TheKey{"https://example.com", "https://example.com"};

browser::storage::StorageText Units(const std::string& text)
{
    browser::storage::StorageText out;
    for (const char c : text)
        out.PushBack(static_cast<char16_t>(c));
    return out;
}

browser::cookies::CookieRequest ExampleRequest()
{
    browser::cookies::CookieRequest request;
    request.url = "https://example.com/";
    request.site = browser::SiteOfURLString("https://example.com/");
    return request;
}

// A store under test: made on the file with its log open (as at a start, or after a kill: from what
// is on the disk), a named value set or removed, a save, and the value it holds (-1 for none).
struct Store
{
    virtual ~Store() = default;
    virtual void Open(const core::PathName& file) = 0;
    // Whether the change was acknowledged.
    virtual bool Set(const std::string& name, int value) = 0;
    virtual bool Remove(const std::string& name) = 0;
    virtual bool Save(const core::PathName& file) = 0;
    virtual int Value(const std::string& name) = 0;
    virtual const browser::StoreJournal& Journal() = 0;
    bool Holds(const std::string& name) { return Value(name) >= 0; }
};

struct Cookies : Store
{
    core::Ptr<browser::cookies::StandardCookieJar> jar;
    void Open(const core::PathName& file) override
    {
        // The store before lets go of its log first, as a killed process does.
        jar.Reset();
        jar = core::MakePtr<browser::cookies::StandardCookieJar>();
        ASSERT_TRUE(jar->Load(file));
        jar->OpenJournal(file);
    }
    bool Set(const std::string& name, int value) override
    {
        const std::string line = name + "=" + std::to_string(value) + "; Max-Age=600";
        return jar->StoreFromResponse(ExampleRequest(), core::StringView(line.c_str()));
    }
    bool Remove(const std::string& name) override
    {
        const std::string line = name + "=; Max-Age=0";
        return jar->StoreFromResponse(ExampleRequest(), core::StringView(line.c_str()));
    }
    bool Save(const core::PathName& file) override { return jar->Save(file); }
    int Value(const std::string& name) override
    {
        const std::string header =
            " " + Std(browser::cookies::SerializeCookieHeader(jar->CookieHeaderFor(ExampleRequest())).View()) + ";";
        const size_t at = header.find(" " + name + "=");
        return at == std::string::npos ? -1 : std::atoi(header.c_str() + at + name.size() + 2);
    }
    const browser::StoreJournal& Journal() override { return jar->Journal(); }
};

struct Items : Store
{
    core::Ptr<browser::storage::StorageShed> shed;
    void Open(const core::PathName& file) override
    {
        shed.Reset();
        shed = core::MakePtr<browser::storage::StorageShed>();
        ASSERT_TRUE(shed->Load(file));
        shed->OpenJournal(file);
    }
    bool Set(const std::string& name, int value) override
    {
        browser::storage::StorageChange change;
        return shed->SetItem(TheKey, Units(name), Units(std::to_string(value)), change) ==
               browser::storage::StorageShed::Stored;
    }
    bool Remove(const std::string& name) override
    {
        browser::storage::StorageChange change;
        return shed->RemoveItem(TheKey, Units(name), change);
    }
    bool Save(const core::PathName& file) override { return shed->Save(file); }
    int Value(const std::string& name) override
    {
        const browser::storage::StorageText units = Units(name);
        browser::storage::StorageText value;
        if (!shed->GetItem(TheKey, units.Data(), units.Count(), value))
            return -1;
        std::string text;
        for (const char16_t c : value)
            text.push_back(static_cast<char>(c));
        return std::atoi(text.c_str());
    }
    const browser::StoreJournal& Journal() override { return shed->journal; }
};

struct Caches : Store
{
    const core::WideString name{L"v1"};
    core::Ptr<browser::CacheStorage> caches;
    static core::String URL(const std::string& name)
    {
        return core::String(core::StringView(("https://example.com/" + name).c_str()));
    }
    void Open(const core::PathName& file) override
    {
        caches.Reset();
        caches = core::MakePtr<browser::CacheStorage>();
        ASSERT_TRUE(caches->Load(file));
        caches->OpenJournal(file);
    }
    bool Set(const std::string& word, int value) override
    {
        // The value is the response's status, 200 and up.
        core::Array<browser::CachedEntry> entries;
        browser::CachedEntry entry;
        entry.request.url = URL(word);
        entry.response.url = entry.request.url;
        entry.response.status = static_cast<uint32_t>(200 + value);
        entries.PushBack(std::move(entry));
        return caches->PutAll(caches->Open(TheKey, name), entries) == browser::CacheStorage::PutDone;
    }
    bool Remove(const std::string& word) override
    {
        browser::CachedRequest query;
        query.url = URL(word);
        return caches->DeleteEntries(caches->Open(TheKey, name), query, browser::CacheQueryOptions{}) ==
               browser::CacheStorage::Deleted;
    }
    bool Save(const core::PathName& file) override { return caches->Save(file); }
    int Value(const std::string& word) override
    {
        browser::CachedRequest query;
        query.url = URL(word);
        core::Array<browser::CachedEntry> found;
        caches->Match(caches->Open(TheKey, name), &query, browser::CacheQueryOptions{}, true, found);
        return found.Count() == 1 ? static_cast<int>(found[0].response.status) - 200 : -1;
    }
    const browser::StoreJournal& Journal() override { return caches->Journal(); }
};

// The stores with change logs that a unit test can drive, and whether a change that cannot reach
// the disk is acknowledged all the same (kept in memory for the next save, and said) or refused.
struct StoreCase
{
    const char* file;
    std::function<std::unique_ptr<Store>()> make;
    bool keptWhileFull;
};

const StoreCase StoreCases[] = {
    {"Cookies.json", [] { return std::unique_ptr<Store>(new Cookies); }, true},
    {"LocalStorage.txt", [] { return std::unique_ptr<Store>(new Items); }, true},
    {"CacheStorage.dat", [] { return std::unique_ptr<Store>(new Caches); }, false},
};

// A disk that fills and has room again.
struct Disk
{
    virtual ~Disk() = default;
    virtual void Fill() = 0;
    virtual void Free() = 0;
    // Whether a full disk still makes a new change log (its first write then fails).
    virtual bool MakesNewFiles() const = 0;
};

// The store files' fault hook: a full disk as the system makes one, or one that makes no new file.
struct RefusingDisk : Disk
{
    bool noNewFiles = false;
    explicit RefusingDisk(bool noNewFiles) : noNewFiles(noNewFiles) {}
    ~RefusingDisk() override { Free(); }
    void Fill() override
    {
        browser::FailStoreWritesForTesting(ERROR_DISK_FULL);
        browser::RefuseNewStoreFilesForTesting(noNewFiles);
    }
    void Free() override
    {
        browser::FailStoreWritesForTesting(0);
        browser::RefuseNewStoreFilesForTesting(false);
    }
    bool MakesNewFiles() const override { return !noNewFiles; }
};

// A real small file system (VESKARIND_SMALL_DISK names a folder on one): another file fills it to
// the last byte, and is deleted to give the room back.
struct SmallDisk : Disk
{
    core::WideString filler;
    explicit SmallDisk(const core::PathName& folder)
        : filler(core::PathName(folder.Join(core::PathName("filler")).ToNativeString()).ToWin32())
    {
    }
    ~SmallDisk() override { Free(); }
    void Fill() override
    {
        const HANDLE file = CreateFileW(filler.Data(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                        nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        // Large pieces first, then single bytes into the last block's rest. A write the disk takes
        // only part of reports that part as written; the next one fails.
        static const std::vector<char> zeros(64 * 1024, 0);
        for (const DWORD piece : {DWORD{64 * 1024}, DWORD{4096}, DWORD{1}})
            for (DWORD written = 0; WriteFile(file, zeros.data(), piece, &written, nullptr) && written != 0;)
            {
            }
        EXPECT_EQ(static_cast<DWORD>(ERROR_DISK_FULL), GetLastError());
        CloseHandle(file);
    }
    void Free() override { DeleteFileW(filler.Data()); }
    bool MakesNewFiles() const override { return true; }
};

// Where the small disk is, or why there is none.
core::Optional<core::PathName> SmallDiskFolder()
{
    const DWORD length = GetEnvironmentVariableW(L"VESKARIND_SMALL_DISK", nullptr, 0);
    if (length == 0)
        return {};
    std::vector<wchar_t> text(length);
    GetEnvironmentVariableW(L"VESKARIND_SMALL_DISK", text.data(), length);
    return core::PathName(core::Utf16ToUtf8(text.data()));
}

constexpr const char* NoSmallDisk =
    "no small file system to fill: VESKARIND_SMALL_DISK is not set. The CTest entry "
    "browser_stores_small_disk_tests (browser/tests/stores/small-disk-test) makes one, as root or in an "
    "unprivileged user namespace, and runs these tests on it";

// A change log that the full disk stopped (its save moved it aside, and the new one took nothing
// or could not be made) takes records again at the next write or save that finds room, and from
// then on keeps each change on disk before it is acknowledged. While the disk is full a change that
// must be on disk first (a Cache put) is refused, and one kept in memory (a cookie, an item) waits,
// written first by the next write or save that finds room. Each store is killed (dropped unsaved, then loaded again from its file and
// logs) at each moment of the way back: on the full disk, after room came back but before a
// write, after the write that reopened the log, and after the next save.
void TheWayBackFromAFullDisk(Disk& disk, const core::PathName& folder)
{
    for (const StoreCase& c : StoreCases)
        for (int kill = 0; kill <= 3; ++kill)
        {
            SCOPED_TRACE(testing::Message() << c.file << ", killed at moment " << kill);
            const core::PathName file = folder.Join(core::PathName((std::to_string(kill) + "/" + c.file).c_str()));
            const std::unique_ptr<Store> store = c.make();
            store->Open(file);
            ASSERT_TRUE(store->Journal().IsOpen());
            ASSERT_TRUE(store->Set("before", 1));
            ASSERT_TRUE(store->Set("deleted", 1));
            disk.Fill();
            // The save moves the log aside; the new one takes nothing.
            EXPECT_FALSE(store->Save(file));
            EXPECT_EQ(disk.MakesNewFiles(), store->Journal().IsOpen());
            EXPECT_EQ(c.keptWhileFull, store->Set("whilefull", 1));
            // A deletion is a change as a write is: refused, or kept and written once there is room.
            EXPECT_EQ(c.keptWhileFull, store->Remove("deleted"));
            // Killed on the full disk, and started again on it.
            if (kill == 0)
                store->Open(file);
            disk.Free();
            if (kill >= 2)
            {
                // The first write that finds room opens the log again and is on disk.
                EXPECT_TRUE(store->Set("after", 1));
                EXPECT_TRUE(store->Journal().IsOpen());
            }
            if (kill >= 3)
            {
                EXPECT_TRUE(store->Save(file));
                EXPECT_TRUE(store->Journal().IsOpen());
                EXPECT_TRUE(store->Set("saved", 1));
            }
            // Killed: loaded again from what is on the disk.
            if (kill != 0)
                store->Open(file);
            EXPECT_TRUE(store->Holds("before"));
            // Kept in memory only until the next write or save that finds room, which writes it first.
            EXPECT_EQ(c.keptWhileFull && kill >= 2, store->Holds("whilefull"));
            EXPECT_EQ(!(c.keptWhileFull && kill >= 2), store->Holds("deleted"));
            EXPECT_EQ(kill >= 2, store->Holds("after"));
            EXPECT_EQ(kill >= 3, store->Holds("saved"));
        }
}
}

// A change log that cannot be read at start (another program holds it) is left as it is, with the
// store's file: its records are changes the file lacks. Nothing is acknowledged that the disk did
// not take: a change that must be on disk first is refused, one kept in memory lasts for the run,
// and no save writes the file. Killed while the log is still held, and after it was let go, the
// next start finds every change acknowledged before.
TEST_F(StoreWrite, AChangeLogThatCannotBeReadIsLeftAloneAndNothingIsAcknowledgedUnwritten)
{
    for (const StoreCase& c : StoreCases)
        for (const bool letGo : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.file << (letGo ? ", the log let go" : ", the log still held"));
            const core::PathName file = At((std::string(letGo ? "go/" : "held/") + c.file).c_str());
            std::unique_ptr<Store> store = c.make();
            store->Open(file);
            ASSERT_TRUE(store->Set("before", 1));
            ASSERT_TRUE(store->Set("deleted", 1));
            // Killed, and started again while another program holds the log.
            store = c.make();
            const core::PathName log = browser::StoreJournal::PathFor(file);
            const std::string logged = ReadFileBytes(log);
            HANDLE held = CreateFileW(core::PathName(log.ToNativeString()).ToWin32().Data(), GENERIC_READ | GENERIC_WRITE,
                                      0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(INVALID_HANDLE_VALUE, held);
            store->Open(file);
            EXPECT_TRUE(store->Journal().IsUnread());
            EXPECT_EQ(static_cast<uint32_t>(ERROR_SHARING_VIOLATION), store->Journal().OpenFailureCode());
            // What the log holds is not read in this run.
            EXPECT_FALSE(store->Holds("before"));
            EXPECT_EQ(c.keptWhileFull, store->Set("during", 1));
            EXPECT_FALSE(store->Journal().IsOpen());
            // No save writes over what the log's records apply to.
            EXPECT_FALSE(store->Save(file));
            EXPECT_FALSE(core::FileSystem::IsFile(file));
            if (letGo)
                CloseHandle(held);
            // Killed again, and started: while the log is held nothing is read, and once it is let
            // go everything acknowledged before is there, and nothing of the held run.
            store->Open(file);
            EXPECT_EQ(!letGo, store->Journal().IsUnread());
            if (letGo)
            {
                EXPECT_TRUE(store->Holds("before"));
                EXPECT_TRUE(store->Holds("deleted"));
                EXPECT_FALSE(store->Holds("during"));
                EXPECT_TRUE(store->Journal().IsOpen());
            }
            else
                CloseHandle(held);
            store.reset();
            EXPECT_EQ(logged, ReadFileBytes(log));
        }
}

// An origin-private file's write the full disk refuses is said as refused, with the content file
// and the reason, also after the index's failed save was said as one the next save tries again.
TEST_F(StoreWrite, AFileSystemsRefusedWriteIsSaidAsRefused)
{
    using browser::storage::FileSystemShed;
    const browser::storage::StorageKey key{"https://example.com", "https://example.com"};
    for (const bool indexFirst : {false, true})
    {
        SCOPED_TRACE(indexFirst ? "after the index's failed save" : "first");
        const core::PathName folder = At(indexFirst ? "index-first" : "write-first");
        FileSystemShed shed;
        ASSERT_TRUE(shed.Load(folder));
        const browser::storage::FileSystemPath note{core::String("note.txt")};
        ASSERT_EQ(browser::storage::FileSystemResult::Ok, shed.GetChild(key, {}, "note.txt", FileSystemShed::FileKind, true));
        uint64_t access = 0;
        ASSERT_EQ(browser::storage::FileSystemResult::Ok,
                  shed.OpenAccess(key, note, true, false, FileSystemShed::DefaultQuota, access));
        const RefusedWrites full;
        browser::StoreWriteFailure news;
        if (indexFirst)
        {
            ASSERT_EQ(browser::storage::FileSystemResult::Ok,
                      shed.GetChild(key, {}, "other.txt", FileSystemShed::FileKind, true));
            ASSERT_TRUE(shed.WriteHealth().TakeNews(news));
            EXPECT_EQ(browser::StoreWriteAftermath::NextSave, news.aftermath);
        }
        EXPECT_NE(browser::storage::FileSystemResult::Ok,
                  shed.WriteAccess(access, 0, reinterpret_cast<const uint8_t*>("text"), 4, FileSystemShed::DefaultQuota));
        ASSERT_TRUE(shed.WriteHealth().TakeNews(news));
        EXPECT_EQ(browser::StoreWriteAftermath::Refused, news.aftermath);
        EXPECT_NE(std::string::npos, Std(news.path.ToNativeString().View()).find("Files"));
        EXPECT_NE(std::string::npos, Std(browser::StoreWriteSentence("file systems", news).View())
                                         .find(", as the disk is full (ERROR_DISK_FULL, code 112); the change was "
                                               "refused, and the page that made it was told"));
        // Once: the next refusal is no news.
        shed.WriteAccess(access, 0, reinterpret_cast<const uint8_t*>("text"), 4, FileSystemShed::DefaultQuota);
        EXPECT_FALSE(shed.WriteHealth().TakeNews(news));
    }
}

// Every order of writes of one value, saves, and the disk filling and freeing, up to five steps,
// then a kill (among them a kill after a reopen where the last save failed and a later one
// succeeded): the next start holds the value last on disk, never an older one that a log replayed
// over a later file brings back. A write on the full disk is refused (a put) or waits
// and is written by the next write or save with room (a cookie, an item); a save on the full disk
// fails; a save with room holds what the store holds. After the start, one more write is kept too.
TEST_F(StoreWrite, EveryOrderOfWritesSavesAndAFullDiskReplaysToTheLastValueOnDisk)
{
    enum Step : char
    {
        Write = 'w',
        Save = 's',
        Toggle = 't', // the disk fills, or has room again
    };
    const char steps[] = {Write, Save, Toggle};
    uint64_t run = 0;
    for (const bool noNewFiles : {false, true})
        for (const StoreCase& c : StoreCases)
            for (size_t length = 1; length <= 5; ++length)
            {
                size_t orders = 1;
                for (size_t i = 0; i < length; ++i)
                    orders *= 3;
                for (size_t order = 0; order < orders; ++order)
                {
                    std::string sequence;
                    for (size_t i = 0, rest = order; i < length; ++i, rest /= 3)
                        sequence.push_back(steps[rest % 3]);
                    SCOPED_TRACE(testing::Message() << c.file << " " << sequence
                                                    << (noNewFiles ? ", no new file made" : ""));
                    const core::PathName file = At((std::to_string(++run) + "/" + c.file).c_str());
                    RefusingDisk disk(noNewFiles);
                    std::unique_ptr<Store> store = c.make();
                    store->Open(file);
                    // The value the store holds, and the one on disk.
                    int held = 0;
                    int onDisk = 0;
                    ASSERT_TRUE(store->Set("k", 0));
                    bool full = false;
                    int next = 1;
                    for (const char step : sequence)
                        if (step == Write)
                        {
                            const bool acknowledged = store->Set("k", next);
                            EXPECT_EQ(!full || c.keptWhileFull, acknowledged);
                            if (acknowledged)
                                held = next;
                            if (!full)
                                onDisk = held;
                            ++next;
                        }
                        else if (step == Save)
                        {
                            EXPECT_EQ(!full, store->Save(file));
                            if (!full)
                                onDisk = held;
                        }
                        else
                        {
                            full = !full;
                            full ? disk.Fill() : disk.Free();
                        }
                    // Killed, and started again as the disk is. A kept write that waits may be on
                    // disk already, in order, whole in the tail of a write the disk cut short: a
                    // value from the last on disk to the last acknowledged.
                    store->Open(file);
                    if (c.keptWhileFull)
                    {
                        EXPECT_LE(onDisk, store->Value("k"));
                        EXPECT_GE(held, store->Value("k"));
                    }
                    else
                        EXPECT_EQ(onDisk, store->Value("k"));
                    disk.Free();
                    ASSERT_TRUE(store->Set("k", next));
                    store->Open(file);
                    EXPECT_EQ(next, store->Value("k"));
                }
            }
}

TEST_F(StoreWrite, AChangeLogTheFullDiskClosedOpensAgainOnceThereIsRoom)
{
    for (const bool noNewFiles : {false, true})
    {
        SCOPED_TRACE(noNewFiles ? "a full disk that makes no new file" : "a full disk that makes files");
        RefusingDisk disk(noNewFiles);
        TheWayBackFromAFullDisk(disk, At(noNewFiles ? "no-new-files" : "new-files"));
    }
}

// The permissions' answers on a real full disk: written as each is given, a save the disk refuses
// leaves the file as it was (what a kill then finds), and the next save once there is room writes
// the answer.
TEST(SmallDiskStores, APermissionAnsweredOnAFullDiskIsWrittenByTheFirstSaveWithRoom)
{
    const core::Optional<core::PathName> folder = SmallDiskFolder();
    if (!folder)
        GTEST_SKIP() << NoSmallDisk;
    const core::PathName file = folder->Join(core::PathName("permissions/Permissions.txt"));
    const auto restartHolds = [&file](const char* origin) {
        browser::GrantedPermissions reader;
        return reader.Load(file) && reader.HoldsOrigin(origin);
    };
    browser::GrantedPermissions permissions;
    ASSERT_TRUE(permissions.Load(file));
    permissions.Grant("persistent-storage", "https://before.example");
    ASSERT_TRUE(permissions.Save(file));
    SmallDisk disk(*folder);
    disk.Fill();
    permissions.Grant("persistent-storage", "https://whilefull.example");
    EXPECT_FALSE(permissions.Save(file));
    EXPECT_TRUE(permissions.NeedsSaving());
    EXPECT_TRUE(restartHolds("https://before.example"));
    EXPECT_FALSE(restartHolds("https://whilefull.example"));
    EXPECT_FALSE(core::FileSystem::IsFile(core::FileSystem::NewFilePath(file)));
    disk.Free();
    EXPECT_TRUE(permissions.Save(file));
    EXPECT_FALSE(permissions.NeedsSaving());
    EXPECT_TRUE(restartHolds("https://before.example"));
    EXPECT_TRUE(restartHolds("https://whilefull.example"));
}

// The same on a real full disk, whose calls fail as they do there (the file made, its writes
// refused, a length set that needs room refused, cuts and moves done).
TEST(SmallDiskStores, AChangeLogTheFullDiskStoppedTakesRecordsAgainOnceThereIsRoom)
{
    const core::Optional<core::PathName> folder = SmallDiskFolder();
    if (!folder)
        GTEST_SKIP() << NoSmallDisk;
    SmallDisk disk(*folder);
    TheWayBackFromAFullDisk(disk, folder->Join(core::PathName("way-back")));
}
}
