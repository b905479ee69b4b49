// The cost of the stores' change logs: the same write-heavy work on a store without its log (as a
// store that lives in memory only, and as every store was before the logs) and with it, each
// record handed to the system before the call returns:
// - 10^4 localStorage setItem calls of new keys with 100-unit values;
// - 10^3 IndexedDB puts of 100 B in one readwrite transaction, and in 10^3 transactions of one;
// - 10^3 Cache API puts of 1 KiB bodies.
// A tenth of every count with --quick. Run on demand: veskarind_bench store-journal.

#include "bench/Bench.h"

#ifdef VESKARIND_HAVE_BROWSER

#include "browser/storage/CacheStorage.h"
#include "browser/storage/DatabaseShed.h"
#include "browser/storage/StorageShed.h"
#include "core/Format.h"
#include "core/PathName.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace
{
    using browser::storage::StorageKey;

    // The three workloads share this one key, so they measure writes into a single growing store
    // and not the setting up of many.
    const StorageKey BenchKey{"https://example.com", "https://example.com"};

    // A file name under the system's temporary folder, unique to this run.
    core::PathName TempFile(const char* name)
    {
        // GetTempPathA ends its result with a backslash, so the file name is appended directly.
        // The process id keeps two benchmarks running at once off each other's logs.
        char base[MAX_PATH];
        GetTempPathA(MAX_PATH, base);
        const std::string path =
            std::string(base) + "veskarind-journal-bench-" + std::to_string(GetCurrentProcessId()) + "-" + name;
        return core::PathName(core::StringView(path.data(), path.data() + path.size()));
    }

    // Removes the log that belongs to a store's file, not the file itself. It runs before a
    // journal is opened, so that no records of an earlier run are there to be found, and once more
    // when the benchmark ends. If there is no log, DeleteFileA fails and the result is ignored.
    void DeleteLog(const core::PathName& file)
    {
        const core::String log = browser::StoreJournal::PathFor(file).ToNativeString();
        DeleteFileA(log.Data());
    }

    // Widens char by char without decoding, which is right for ASCII only; the callers pass
    // nothing else. 100 chars give 100 units.
    browser::storage::StorageText Units(const std::string& text)
    {
        browser::storage::StorageText out;
        for (char c : text)
            out.PushBack(static_cast<char16_t>(c));
        return out;
    }

    // A null file selects the run without a log. The caller times the whole function, so making
    // the shed, opening its journal and destroying it count too.
    void LocalStorage(uint64_t count, const core::PathName* file)
    {
        browser::storage::StorageShed shed;
        if (file != nullptr)
        {
            DeleteLog(*file);
            shed.OpenJournal(*file);
        }
        const browser::storage::StorageText value = Units(std::string(100, 'v'));
        for (uint64_t i = 0; i < count; ++i)
        {
            // The keys key0, key1 and so on are distinct, so a call adds an item and does not
            // replace one.
            browser::storage::StorageChange change;
            shed.SetItem(BenchKey, Units("key" + std::to_string(i)), value, change);
        }
        bench::g_sink = bench::g_sink + shed.totalUsage;
    }

    // count puts of 100 B, perTransaction in each transaction.
    void Databases(uint64_t count, uint64_t perTransaction, const core::PathName* file)
    {
        using namespace browser::storage;
        DatabaseShed shed;
        if (file != nullptr)
        {
            DeleteLog(*file);
            shed.OpenJournal(*file);
        }
        // Taken once for the whole run, so locking is not a cost per put. The guard is declared
        // after the shed and so releases the lock before the shed is destroyed.
        core::SRWLockGuard guard(&shed.lock);
        Database& database = shed.AddDatabase(BenchKey, u"bench", 5);
        database.version = 1;
        core::Ptr<ObjectStore> made = core::MakePtr<ObjectStore>();
        made->id = database.nextId++;
        // The reference is taken before the pointer is moved into the list; the object stays where
        // it is, so the puts below can use it.
        ObjectStore& store = *made;
        database.stores.PushBack(std::move(made));
        const std::string bytes(100, 'r');
        // With count 1000, a perTransaction of 1000 makes one pass and a perTransaction of 1 makes
        // 1000. It must not be 0, or i would not advance.
        for (uint64_t i = 0; i < count; i += perTransaction)
        {
            StoreTransaction& transaction =
                shed.AddTransaction(database.id, 0, nullptr, StoreTransaction::ReadWrite, core::Array<uint64_t>());
            for (uint64_t k = i; k < i + perTransaction && k < count; ++k)
            {
                Record record;
                record.primaryKey = DatabaseKey::FromNumber(static_cast<double>(k));
                record.value = core::Array<uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
                store.PutRecord(std::move(record), false, &transaction.undo);
            }
            // The commit is logged while the transaction still exists; the removal after it ends
            // the reference. Removing it also keeps the list from growing over 1000 transactions.
            shed.LogCommit(transaction);
            shed.transactions.RemoveAt(shed.transactions.Count() - 1);
        }
        bench::g_sink = bench::g_sink + store.records.Count();
    }

    void Caches(uint64_t count, const core::PathName* file)
    {
        browser::CacheStorage store;
        if (file != nullptr)
        {
            DeleteLog(*file);
            store.OpenJournal(*file);
        }
        const uint64_t id = store.Open(BenchKey, core::WideString(L"bench"));
        for (uint64_t i = 0; i < count; ++i)
        {
            // One entry per PutAll, so a put is a change of its own. The distinct URLs keep one
            // entry from standing in for another.
            core::Array<browser::CachedEntry> entries;
            browser::CachedEntry& entry = entries.PushBack(browser::CachedEntry());
            entry.request.url = core::FormatToString("https://example.com/{0}", i);
            entry.response.hasBody = true;
            entry.response.body.Resize(1024);
            store.PutAll(id, entries);
        }
        bench::g_sink = bench::g_sink + store.ChangeCounter();
    }

    void RunStoreJournal(bool quick)
    {
        const uint64_t scale = quick ? 10 : 1;
        const core::PathName local = TempFile("LocalStorage.txt");
        const core::PathName databases = TempFile("IndexedDB.dat");
        const core::PathName caches = TempFile("CacheStorage.dat");
        std::printf("store-journal: with the change log against without it (above 1 is the log's cost)%s\n",
                    quick ? "; --quick: a tenth of every count" : "");
        auto line = [](const std::string& what, double with, double without) {
            bench::Report(what.c_str(), "with log", with, "without", without);
        };
        // 10000 calls in a full run, 1000 with quick.
        const uint64_t items = 10000 / scale;
        // C++ does not fix which of the two timings runs first. That does not matter to the
        // stores' contents, since a run starts with a new store and, when logged, a deleted log.
        line(core::FormatToString("{0} setItem of 100 units", items).Data(),
             bench::Seconds([&] { LocalStorage(items, &local); }), bench::Seconds([&] { LocalStorage(items, nullptr); }));
        const uint64_t puts = 1000 / scale;
        line(core::FormatToString("{0} IndexedDB puts, one transaction", puts).Data(),
             bench::Seconds([&] { Databases(puts, puts, &databases); }),
             bench::Seconds([&] { Databases(puts, puts, nullptr); }));
        // Uses the same file as the measurement above; Databases deletes that log before opening
        // it again.
        line(core::FormatToString("{0} IndexedDB puts, a transaction each", puts).Data(),
             bench::Seconds([&] { Databases(puts, 1, &databases); }),
             bench::Seconds([&] { Databases(puts, 1, nullptr); }));
        line(core::FormatToString("{0} Cache API puts of 1 KiB", puts).Data(),
             bench::Seconds([&] { Caches(puts, &caches); }), bench::Seconds([&] { Caches(puts, nullptr); }));
        // The stores were local to the timed functions and are gone by now, so what remains is the
        // logs of the last runs.
        DeleteLog(local);
        DeleteLog(databases);
        DeleteLog(caches);
    }
}

VESKARIND_BENCH("store-journal", RunStoreJournal);

#endif
