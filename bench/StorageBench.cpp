// The IndexedDB engine and its database file below the bindings, against SQLite 3.40 (Debian's
// libsqlite3-dev, the sqlite3 shell's library) in a host peer (tools/bench-storage-sqlite.c, built by
// tools/setup-bench-storage): a WITHOUT ROWID table keyed by the same key bytes, prepared
// statements, WAL, synchronous NORMAL. One transaction each (ours logs its undo as a readwrite
// transaction does):
// - sequential and random puts of 10^6 records of 100 B, 10^5 of 1 KiB and 10^4 of 64 KiB;
// - on the randomly filled store: a point get per record, 100-record ranges from random starts, a
//   full walk, and deleting every other record;
// - 10^5 records with three tags each into a multiEntry index (SQLite: a second (tag, key) table),
//   then the keys of 1,000 tags;
// - save and restart of 10^6 records: ours writes "IndexedDB.dat" and loads it into a new shed,
//   SQLite commits the transaction and reopens the file cold, counting the records;
// - the peak private bytes of ours over the 10^6 records (the rise of this process's), SQLite's
//   peer its whole peak resident set.
// Ours keeps its databases in memory and writes them whole; SQLite writes pages to disk as it goes.
// A tenth of every count with --quick. Run on demand: veskarind_bench indexeddb.

#include "bench/Bench.h"

#ifdef VESKARIND_HAVE_BROWSER

#include "browser/storage/DatabaseShed.h"
#include "browser/storage/IndexedDbEngine.h"
#include "core/PathName.h"
#include "core/String.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
    using browser::storage::Database;
    using browser::storage::DatabaseKey;
    using browser::storage::DatabaseShed;
    using browser::storage::Index;
    using browser::storage::KeyRange;
    using browser::storage::ObjectStore;
    using browser::storage::Record;
    using browser::storage::RecordIndexKey;
    using browser::storage::TablePosition;
    using browser::storage::UndoLog;

    // The peer's shuffle: Fisher-Yates over 0..count-1 driven by xorshift64 from one seed.
    std::vector<uint64_t> ShuffledOrder(uint64_t count)
    {
        std::vector<uint64_t> order(count);
        uint64_t state = 0x9E3779B97F4A7C15ull;
        for (uint64_t i = 0; i < count; ++i)
            order[i] = i;
        for (uint64_t i = count; i > 1; --i)
        {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            const uint64_t j = state % i;
            std::swap(order[i - 1], order[j]);
        }
        return order;
    }

    const browser::storage::StorageKey BenchKey{"https://example.com", "https://example.com"};

    // A new database with one store (and, with an index id, a multiEntry index on it).
    ObjectStore& NewStore(DatabaseShed& shed, const char16_t* name, uint64_t indexId = 0)
    {
        uint64_t length = 0;
        while (name[length] != 0)
            ++length;
        Database& database = shed.AddDatabase(BenchKey, name, length);
        database.version = 1;
        core::Ptr<ObjectStore> store = core::MakePtr<ObjectStore>();
        store->id = database.nextId++;
        ObjectStore& made = *store;
        if (indexId != 0)
        {
            core::Ptr<Index> index = core::MakePtr<Index>();
            index->id = indexId;
            index->multiEntry = true;
            index->live = true;
            made.indexes.PushBack(static_cast<core::Ptr<Index>&&>(index));
        }
        database.stores.PushBack(static_cast<core::Ptr<ObjectStore>&&>(store));
        return made;
    }

    Record MakeRecord(uint64_t key, uint64_t size)
    {
        Record record;
        record.primaryKey = DatabaseKey::FromNumber(static_cast<double>(key));
        record.value.Resize(size);
        std::memset(record.value.Data(), 0x5a, size);
        return record;
    }

    void PutAll(ObjectStore& store, const std::vector<uint64_t>* order, uint64_t count, uint64_t size)
    {
        UndoLog log;
        for (uint64_t i = 0; i < count; ++i)
            (void)store.PutRecord(MakeRecord(order != nullptr ? (*order)[i] : i, size), false, &log);
    }

    using Figures = std::map<std::string, double>;

    void RunSet(Figures& ours, const char* set, uint64_t count, uint64_t size)
    {
        const std::vector<uint64_t> order = ShuffledOrder(count);
        {
            DatabaseShed shed;
            core::SRWLockGuard guard(shed.lock);
            ObjectStore& store = NewStore(shed, u"sequential");
            ours[std::string("put-sequential-") + set] = bench::BestSeconds(1, [&] { PutAll(store, nullptr, count, size); });
        }
        DatabaseShed shed;
        core::SRWLockGuard guard(shed.lock);
        ObjectStore& store = NewStore(shed, u"random");
        ours[std::string("put-random-") + set] = bench::BestSeconds(1, [&] { PutAll(store, &order, count, size); });
        uint64_t bytes = 0;
        ours[std::string("get-") + set] = bench::BestSeconds(1, [&] {
            for (uint64_t i = 0; i < count; ++i)
                if (const Record* record = store.Find(DatabaseKey::FromNumber(static_cast<double>(order[(i * 7919) % count]))))
                    bytes += record->value.Count();
        });
        const uint64_t ranges = size <= 100 ? 10000 : size <= 1024 ? 1000 : 100;
        ours[std::string("range-100-") + set] = bench::BestSeconds(1, [&] {
            core::Array<TablePosition> positions;
            for (uint64_t i = 0; i < ranges; ++i)
            {
                KeyRange range;
                range.lower = DatabaseKey::FromNumber(static_cast<double>(order[i % count]));
                positions.Clear();
                store.CollectRange(range, 0, 100, positions);
                for (const TablePosition& p : positions)
                    bytes += store.records.At(p).value.Count();
            }
        });
        ours[std::string("walk-") + set] = bench::BestSeconds(1, [&] {
            for (TablePosition p = store.records.Begin(); !store.records.IsEnd(p); p = store.records.Next(p))
                bytes += store.records.At(p).value.Count();
        });
        ours[std::string("delete-half-") + set] = bench::BestSeconds(1, [&] {
            UndoLog log;
            for (uint64_t i = 0; i < count; i += 2)
                store.DeleteRange(KeyRange::Only(DatabaseKey::FromNumber(static_cast<double>(i))), &log);
        });
        if (bytes == 0)
            std::printf("indexeddb: nothing was read\n");
    }

    void RunMultiEntry(Figures& ours, uint64_t count)
    {
        DatabaseShed shed;
        core::SRWLockGuard guard(shed.lock);
        ObjectStore& store = NewStore(shed, u"multi", 2);
        ours["multientry-put-100B"] = bench::BestSeconds(1, [&] {
            UndoLog log;
            for (uint64_t i = 0; i < count; ++i)
            {
                Record record = MakeRecord(i, 100);
                for (uint64_t t = 0; t < 3; ++t)
                    record.indexKeys.PushBack(
                        RecordIndexKey{2, DatabaseKey::FromNumber(static_cast<double>((i * 31 + t * 337) % 1000))});
                (void)store.PutRecord(static_cast<Record&&>(record), false, &log);
            }
        });
        Index& index = *store.indexes[0];
        uint64_t found = 0;
        ours["multientry-lookup-100B"] = bench::BestSeconds(1, [&] {
            core::Array<TablePosition> positions;
            for (uint64_t i = 0; i < 1000; ++i)
            {
                positions.Clear();
                index.CollectRange(KeyRange::Only(DatabaseKey::FromNumber(static_cast<double>(i))), 0, 0, positions);
                found += positions.Count();
            }
        });
        if (found == 0)
            std::printf("indexeddb: no tag was found\n");
    }

    // The database file's place under the system's temporary folder, as UTF-8.
    std::string SavePath()
    {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        std::wstring path = std::wstring(base) + L"veskarind-indexeddb-bench-" + std::to_wstring(GetCurrentProcessId()) +
                            L".dat";
        std::string utf8(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr)), '\0');
        WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr);
        utf8.resize(utf8.size() - 1);
        return utf8;
    }

    void RunRestart(Figures& ours, uint64_t count, double& peakMiB)
    {
        const std::string native = SavePath();
        const core::PathName path(core::StringView(native.data(), native.data() + native.size()));
        DatabaseShed shed;
        peakMiB = bench::PeakPrivateMiB([&] {
            core::SRWLockGuard guard(shed.lock);
            ObjectStore& store = NewStore(shed, u"restart");
            PutAll(store, nullptr, count, 100);
        });
        ours["save-100B"] = bench::BestSeconds(1, [&] {
            if (!shed.Save(path))
                std::printf("indexeddb: the database file could not be written\n");
        });
        DatabaseShed restarted;
        ours["restart-100B"] = bench::BestSeconds(1, [&] {
            if (!restarted.Load(path))
                std::printf("indexeddb: the database file could not be read\n");
        });
        // The figure stands only for a load that brought every record back.
        uint64_t loaded = 0;
        {
            core::SRWLockGuard guard(restarted.lock);
            if (Database* database = restarted.FindDatabase(BenchKey, u"restart", 7))
                for (const core::Ptr<ObjectStore>& store : database->stores)
                    loaded += store->records.Count();
        }
        if (loaded != count)
        {
            std::printf("indexeddb: the restart loaded %llu of %llu records from %s\n", (unsigned long long)loaded,
                        (unsigned long long)count, native.c_str());
            ours.erase("restart-100B");
        }
        DeleteFileA(native.c_str());
        DeleteFileA((native + ".new").c_str());
    }

    // "figure NAME SECONDS" lines and the peak; the reason when the peer could not run.
    bool RunSqlitePeer(bool quick, Figures& theirs, double& peakMiB, std::string& why)
    {
        const std::string peer = std::string(VESKARIND_BENCH_CACHE) + "/bench-storage/sqlite-peer";
        if (bench::ReadHostFile(peer).empty())
        {
            why = "no SQLite peer (tools/setup-bench-storage builds it)";
            return false;
        }
        const std::string folder = bench::HostTempFolder() + "/sqlite";
        CreateDirectoryA(("Z:" + folder).c_str(), nullptr);
        std::string output;
        const bool ran = bench::RunHostShell("'" + peer + "' '" + folder + "' " + (quick ? "quick" : "full"), output, why);
        RemoveDirectoryA(("Z:" + folder).c_str());
        if (!ran)
            return false;
        for (const std::string& line : bench::OutputLines(output))
        {
            if (line.compare(0, 7, "figure ") == 0)
            {
                const size_t space = line.find(' ', 7);
                if (space != std::string::npos)
                    theirs[line.substr(7, space - 7)] = std::atof(line.c_str() + space + 1);
            }
            else if (line.compare(0, 9, "peak_kib ") == 0)
                peakMiB = std::atof(line.c_str() + 9) / 1024.0;
            else if (line.compare(0, 8, "missing ") == 0)
                why = line;
        }
        if (theirs.empty() && why.empty())
            why = "the SQLite peer gave no figures";
        return !theirs.empty();
    }

    void RunIndexedDb(bool quick)
    {
        const uint64_t scale = quick ? 10 : 1;
        Figures ours, theirs;
        RunSet(ours, "100B", 1000000 / scale, 100);
        RunSet(ours, "1KiB", 100000 / scale, 1024);
        RunSet(ours, "64KiB", 10000 / scale, 65536);
        RunMultiEntry(ours, 100000 / scale);
        double oursPeak = 0, theirPeak = 0;
        RunRestart(ours, 1000000 / scale, oursPeak);
        std::string why;
        const bool peer = RunSqlitePeer(quick, theirs, theirPeak, why);
        std::printf("indexeddb: one run each, ratios ours/SQLite (below 1 is faster)%s\n",
                    quick ? "; --quick: a tenth of every count" : "");
        const char* sets[] = {"100B", "1KiB", "64KiB"};
        const char* counts[] = {quick ? "10^5" : "10^6", quick ? "10^4" : "10^5", quick ? "10^3" : "10^4"};
        struct Line
        {
            const char* name;
            const char* what;
        };
        const Line perSet[] = {
            {"put-sequential", "sequential puts"}, {"put-random", "random puts"},
            {"get", "point gets"},                 {"range-100", "100-record ranges"},
            {"walk", "full walk"},                 {"delete-half", "deleting half"},
        };
        auto print = [&](const std::string& key, const std::string& what) {
            const auto mine = ours.find(key);
            const auto other = theirs.find(key);
            if (mine == ours.end())
                return;
            if (peer && other != theirs.end() && other->second > 0)
                bench::Report(what.c_str(), "engine", mine->second, "SQLite", other->second);
            else
                std::printf("%-44s %-22s %10.3f ms   %s\n", what.c_str(), "engine", mine->second * 1e3,
                            peer ? "no SQLite figure" : why.c_str());
        };
        for (int s = 0; s < 3; ++s)
            for (const Line& line : perSet)
                print(line.name + std::string("-") + sets[s], std::string(line.what) + ", " + counts[s] + " x " + sets[s]);
        print("multientry-put-100B", std::string("multiEntry index puts, ") + (quick ? "10^4" : "10^5") + " x 3 tags");
        print("multientry-lookup-100B", "multiEntry index, keys of 1,000 tags");
        print("save-100B", std::string("save of ") + counts[0] + " records (SQLite: commit)");
        print("restart-100B", std::string("restart with ") + counts[0] + " records (SQLite: cold reopen, count)");
        std::printf("%-44s ours %8.1f MB (the records' rise)   SQLite %8.1f MB (peer's peak resident set)\n",
                    (std::string("peak memory, ") + counts[0] + " records of 100 B").c_str(), oursPeak, theirPeak);
    }
}

VESKARIND_BENCH("indexeddb", RunIndexedDb);

#endif
