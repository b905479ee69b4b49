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
#include "core/PathName.h"
#include "core/WideString.h"
#include "core/tests/TestSupport.h"

#include "core/Windows.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace store_write_tests
{
using core::test::ReadFileBytes;
using core::test::Std;
using core::test::WriteFileBytes;

// Every store write fails with the code while it lives, as on a full disk (0: none fails).
struct RefusedWrites
{
    explicit RefusedWrites(uint32_t code = ERROR_DISK_FULL) { browser::FailStoreWritesForTesting(code); }
    ~RefusedWrites() { browser::FailStoreWritesForTesting(0); }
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
    EXPECT_EQ((std::vector<std::string>{"first", "third"}), records);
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
// A change log that the full disk closed (its save moved it aside and no new one could be made)
// opens again at the next write or save that finds room, and from then on keeps each change on
// disk before it is acknowledged. While it is off, a change that must be on disk first (a Cache
// put) is refused, and one kept in memory (a cookie, an item) waits for the next save. Each store
// is killed (dropped unsaved, then loaded again from its file and logs) at each moment of the way
// back: on the full disk, after room came back but before a write, after the write that reopened
// the log, and after the next save.
TEST_F(StoreWrite, AChangeLogTheFullDiskClosedOpensAgainOnceThereIsRoom)
{
    const browser::storage::StorageKey key{"https://example.com", "https://example.com"};
    const core::WideString cacheName(L"v1");
    const auto units = [](const std::string& text) {
        browser::storage::StorageText out;
        for (const char c : text)
            out.PushBack(static_cast<char16_t>(c));
        return out;
    };
    // A store under test: made on the file with its log open, a change named by a word, a save,
    // and whether a store loaded again from the file and its logs holds the change.
    struct Store
    {
        virtual ~Store() = default;
        virtual void Open(const core::PathName& file) = 0;
        // Whether the change was acknowledged.
        virtual bool Change(const std::string& word) = 0;
        virtual bool Save(const core::PathName& file) = 0;
        virtual bool Holds(const std::string& word) = 0;
        virtual bool LogIsOpen() = 0;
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
        bool Change(const std::string& word) override
        {
            browser::cookies::CookieRequest request;
            request.url = "https://example.com/";
            request.site = browser::SiteOfURLString("https://example.com/");
            return jar->StoreFromResponse(request, core::StringView((word + "=1; Max-Age=600").c_str()));
        }
        bool Save(const core::PathName& file) override { return jar->Save(file); }
        bool Holds(const std::string& word) override
        {
            browser::cookies::CookieRequest request;
            request.url = "https://example.com/";
            request.site = browser::SiteOfURLString("https://example.com/");
            const core::String header = browser::cookies::SerializeCookieHeader(jar->CookieHeaderFor(request));
            return (" " + Std(header.View()) + ";").find(" " + word + "=1;") != std::string::npos;
        }
        bool LogIsOpen() override { return jar->Journal().IsOpen(); }
    };
    struct Items : Store
    {
        std::function<browser::storage::StorageText(const std::string&)> units;
        browser::storage::StorageKey key;
        core::Ptr<browser::storage::StorageShed> shed;
        void Open(const core::PathName& file) override
        {
            shed.Reset();
            shed = core::MakePtr<browser::storage::StorageShed>();
            ASSERT_TRUE(shed->Load(file));
            shed->OpenJournal(file);
        }
        bool Change(const std::string& word) override
        {
            browser::storage::StorageChange change;
            return shed->SetItem(key, units(word), units(word), change) == browser::storage::StorageShed::Stored;
        }
        bool Save(const core::PathName& file) override { return shed->Save(file); }
        bool Holds(const std::string& word) override
        {
            const browser::storage::StorageText name = units(word);
            browser::storage::StorageText value;
            return shed->GetItem(key, name.Data(), name.Count(), value);
        }
        bool LogIsOpen() override { return shed->journal.IsOpen(); }
    };
    struct Caches : Store
    {
        browser::storage::StorageKey key;
        core::WideString name;
        core::Ptr<browser::CacheStorage> caches;
        void Open(const core::PathName& file) override
        {
            caches.Reset();
            caches = core::MakePtr<browser::CacheStorage>();
            ASSERT_TRUE(caches->Load(file));
            caches->OpenJournal(file);
        }
        bool Change(const std::string& word) override
        {
            core::Array<browser::CachedEntry> entries;
            browser::CachedEntry entry;
            entry.request.url = core::String(core::StringView(("https://example.com/" + word).c_str()));
            entry.response.url = entry.request.url;
            entry.response.status = 200;
            entries.PushBack(std::move(entry));
            return caches->PutAll(caches->Open(key, name), entries) == browser::CacheStorage::PutDone;
        }
        bool Save(const core::PathName& file) override { return caches->Save(file); }
        bool Holds(const std::string& word) override
        {
            browser::CachedRequest query;
            query.url = core::String(core::StringView(("https://example.com/" + word).c_str()));
            core::Array<browser::CachedEntry> found;
            caches->Match(caches->Open(key, name), &query, browser::CacheQueryOptions{}, true, found);
            return found.Count() == 1;
        }
        bool LogIsOpen() override { return caches->Journal().IsOpen(); }
    };
    Cookies cookies;
    Items items;
    items.units = units;
    items.key = key;
    Caches caches;
    caches.key = key;
    caches.name = cacheName;
    struct Case
    {
        const char* file;
        Store* store;
        // Whether a change made while the log is off is acknowledged (kept for the next save) or
        // refused.
        bool keptWhileOff;
    } cases[] = {
        {"Cookies.json", &cookies, true},
        {"LocalStorage.txt", &items, true},
        {"CacheStorage.dat", &caches, false},
    };
    // Where the kill comes: 0 on the full disk, 1 with room before a write, 2 after the write that
    // reopened the log, 3 after the next save.
    for (const Case& c : cases)
        for (int kill = 0; kill <= 3; ++kill)
        {
            SCOPED_TRACE(testing::Message() << c.file << ", killed at moment " << kill);
            const core::PathName file = At((std::to_string(kill) + "/" + c.file).c_str());
            Store& store = *c.store;
            store.Open(file);
            ASSERT_TRUE(store.LogIsOpen());
            ASSERT_TRUE(store.Change("before"));
            {
                const RefusedWrites full;
                // The save moves the log aside, and the full disk makes no new one.
                EXPECT_FALSE(store.Save(file));
                EXPECT_FALSE(store.LogIsOpen());
                EXPECT_EQ(c.keptWhileOff, store.Change("whilefull"));
            }
            if (kill >= 1)
            {
                if (kill >= 2)
                {
                    // The first write that finds room opens the log again and is on disk.
                    EXPECT_TRUE(store.Change("after"));
                    EXPECT_TRUE(store.LogIsOpen());
                }
                if (kill >= 3)
                {
                    EXPECT_TRUE(store.Save(file));
                    EXPECT_TRUE(store.LogIsOpen());
                    EXPECT_TRUE(store.Change("saved"));
                }
            }
            // Killed: loaded again from what is on the disk.
            store.Open(file);
            EXPECT_TRUE(store.Holds("before"));
            // Kept in memory only until a save, which came only at the last moment.
            EXPECT_EQ(c.keptWhileOff && kill >= 3, store.Holds("whilefull"));
            EXPECT_EQ(kill >= 2, store.Holds("after"));
            EXPECT_EQ(kill >= 3, store.Holds("saved"));
        }
}
}
