/*
 * Exercises the IndexedDB storage engine from its chunked sorted table up to whole-database
 * rollback. Records are put into object stores, whose changes the tests then look for in three
 * places: the record table, the index entries and the running byte total. Changes made with an
 * undo log are taken back by a rollback, and the result is compared with a text dump, expected
 * counts or a plain ordered map taken beforehand. Changes made with a null log are setup and stay
 * after a rollback. Stores and indexes are wired up by hand, so the ids given to records' index
 * keys must match the ids set on the indexes.
 */
#include "browser/storage/IndexedDbEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace indexed_db_engine_tests
{
using namespace browser::storage;

namespace
{
    DatabaseKey N(double x) { return DatabaseKey::FromNumber(x); }

    DatabaseKey S(const std::u16string& text) { return DatabaseKey::FromString(text.data(), text.size()); }

    // Each pair in indexKeys is an index id and a key for that index. The same id may come twice,
    // which is how a multi-entry index key is written here.
    Record MakeRecord(double key, const std::string& value, std::vector<std::pair<uint64_t, DatabaseKey>> indexKeys = {})
    {
        Record record;
        record.primaryKey = N(key);
        record.value = core::Array<uint8_t>(reinterpret_cast<const uint8_t*>(value.data()), value.size());
        for (auto& pair : indexKeys)
            record.indexKeys.PushBack(RecordIndexKey{pair.first, pair.second});
        return record;
    }

    // The length comes from the byte count and not from a terminator, so a value with zero bytes
    // in it reads back whole.
    std::string Value(const Record& record) { return std::string(reinterpret_cast<const char*>(record.value.Data()), record.value.Count()); }

    // A store with one index of the given kind, id 2.
    struct StoreWithIndex
    {
        ObjectStore store;
        Index* index;

        explicit StoreWithIndex(bool unique)
        {
            store.id = 1;
            core::Ptr<Index> made = core::MakePtr<Index>();
            made->id = 2;
            made->unique = unique;
            made->live = true;
            // The plain pointer is taken before the move below hands the index to the store, since
            // the local pointer no longer holds it afterwards.
            index = made.Get();
            store.indexes.PushBack(std::move(made));
        }

        // Lists (index key, primary key) pairs in table order, so comparing the result with a
        // literal list checks the sorting as well as the contents. Both keys are read as numbers,
        // so the records must use numeric index keys.
        std::vector<std::pair<double, double>> Entries() const
        {
            std::vector<std::pair<double, double>> out;
            for (TablePosition p = index->entries.Begin(); !index->entries.IsEnd(p); p = index->entries.Next(p))
                out.emplace_back(index->entries.At(p).indexKey.ToNumber(), index->entries.At(p).primaryKey.ToNumber());
            return out;
        }
    };

    // Counts the bytes afresh from the records. The store keeps byteTotal up to date change by
    // change, and comparing the two shows any change that adjusted it by the wrong amount.
    uint64_t SumOfByteSizes(const ObjectStore& store)
    {
        uint64_t total = 0;
        for (TablePosition p = store.records.Begin(); !store.records.IsEnd(p); p = store.records.Next(p))
            total += store.records.At(p).ByteSize();
        return total;
    }
}

TEST(SortedTable, ChunksSplitAtTheirLimitAndEmptyChunksGo)
{
    // Appends fill each chunk before the next starts; an insertion anywhere else halves the chunk.
    SortedTable<int> table;
    for (int i = 0; i < 1200; ++i)
    {
        const TablePosition at = table.Insert(table.End(), int{i});
        ASSERT_EQ(table.At(at), i);
    }
    // A full chunk holds 511 entries, so 1200 appends give 511 + 511 + 178.
    ASSERT_EQ(table.ChunkCount(), 3u);
    EXPECT_EQ(table.ChunkSize(0), 511u);
    EXPECT_EQ(table.ChunkSize(1), 511u);
    EXPECT_EQ(table.ChunkSize(2), 178u);
    int expected = 0;
    for (TablePosition p = table.Begin(); !table.IsEnd(p); p = table.Next(p))
        EXPECT_EQ(table.At(p), expected++);
    // An insertion before the last entry of a full last chunk is no append: it halves.
    SortedTable<int> beforeLast;
    for (int i = 0; i < 511; ++i)
        beforeLast.Insert(beforeLast.End(), int{i});
    // The full chunk keeps its first 256 entries and moves the other 255 to a new one. Position
    // 510 becomes 510 - 256 = 254 in chunk 1, which then holds 256 entries as well. The returned
    // position is the one after the split, so callers must use it instead of the one they passed
    // in.
    EXPECT_EQ(beforeLast.Insert(TablePosition{0, 510}, -1), (TablePosition{1, 254}));
    EXPECT_EQ(beforeLast.ChunkSize(0), 256u);
    EXPECT_EQ(beforeLast.ChunkSize(1), 256u);

    SortedTable<int> full;
    for (int i = 0; i < 511; ++i)
        full.Insert(full.End(), int{i});
    ASSERT_EQ(full.ChunkCount(), 1u);
    // The same halving from a place in the middle: 300 - 256 = 44 in the second chunk. The table
    // inserts where it is told and does not compare values, so -1 may land between 299 and 300;
    // keeping the order is up to the caller.
    const TablePosition at = full.Insert(TablePosition{0, 300}, -1);
    EXPECT_EQ(at, (TablePosition{1, 44}));
    EXPECT_EQ(full.At(at), -1);
    EXPECT_EQ(full.Count(), 512u);

    SortedTable<int> single;
    single.Insert(single.End(), 7);
    // With its last entry gone the chunk goes too, and the position returned must already count as
    // the end of the now empty table.
    const TablePosition after = single.Erase(TablePosition{0, 0});
    EXPECT_EQ(single.ChunkCount(), 0u);
    EXPECT_TRUE(single.IsEnd(after));

    // Erasing the only entry of a middle chunk gives the same chunk index, now the next chunk.
    SortedTable<int> three;
    for (int i = 0; i < 512; ++i)
        three.Insert(three.End(), int{i});
    // 512 appends leave one entry in chunk 1. Erasing it removes that chunk, so the next two
    // appends find chunk 0 full and start chunk 1 again with 999 and 1000.
    three.Erase(TablePosition{1, 0});
    three.Insert(three.End(), 999);
    three.Insert(three.End(), 1000);
    ASSERT_EQ(three.ChunkSize(1), 2u);
    // Erasing the last entry of a chunk moves on to the start of the next chunk index, even when
    // no such chunk exists: {2, 0} is the end while there are two chunks. After the next erase
    // only chunk 0 is left, and {1, 0} is the end.
    EXPECT_EQ(three.Erase(TablePosition{1, 1}), (TablePosition{2, 0}));
    EXPECT_EQ(three.Erase(TablePosition{1, 0}), (TablePosition{1, 0}));
    EXPECT_EQ(three.ChunkCount(), 1u);
}

TEST(ObjectStore, PutReplacesInPlaceOrRefusesAndIndexesFollow)
{
    StoreWithIndex s(true);
    EXPECT_EQ(s.store.PutRecord(MakeRecord(1, "one", {{2, N(10)}}), false, nullptr), ObjectStore::Stored);
    EXPECT_EQ(s.store.PutRecord(MakeRecord(2, "two", {{2, N(20)}}), false, nullptr), ObjectStore::Stored);

    // The third argument refuses to overwrite. With it set, an existing primary key gives
    // KeyExists; without it, the same put would replace the record.
    EXPECT_EQ(s.store.PutRecord(MakeRecord(1, "new", {{2, N(30)}}), true, nullptr), ObjectStore::KeyExists);
    // Index key 20 belongs to primary key 2, so a record with key 3 may not take it. A refused put
    // must leave no trace, which the next two checks confirm for both refusals.
    EXPECT_EQ(s.store.PutRecord(MakeRecord(3, "three", {{2, N(20)}}), false, nullptr), ObjectStore::UniqueIndexClash);
    EXPECT_EQ(Value(*s.store.Find(N(1))), "one");
    EXPECT_EQ(s.store.Find(N(3)), nullptr);

    // Its own index key held by the same primary key is no clash.
    EXPECT_EQ(s.store.PutRecord(MakeRecord(2, "TWO", {{2, N(20)}}), false, nullptr), ObjectStore::Stored);
    // Replacing a record also swaps its index entries: 10 goes and 15 comes, so the list below has
    // no entry left over from the first value.
    EXPECT_EQ(s.store.PutRecord(MakeRecord(1, "uno", {{2, N(15)}}), false, nullptr), ObjectStore::Stored);
    EXPECT_EQ(Value(*s.store.Find(N(1))), "uno");
    EXPECT_EQ(s.Entries(), (std::vector<std::pair<double, double>>{{15, 1}, {20, 2}}));
    EXPECT_EQ(s.store.records.Count(), 2u);
    EXPECT_EQ(s.store.byteTotal, SumOfByteSizes(s.store));
}

TEST(ObjectStore, MultiEntryKeysGiveOneEntryEachAndLeaveWithTheirRecord)
{
    StoreWithIndex s(false);
    s.store.PutRecord(MakeRecord(5, "v", {{2, N(1)}, {2, N(2)}}), false, nullptr);
    s.store.PutRecord(MakeRecord(6, "w", {{2, N(1)}}), false, nullptr);
    // Entries sort by index key first and by primary key within it, so both records under index
    // key 1 come before record 5's second entry.
    EXPECT_EQ(s.Entries(), (std::vector<std::pair<double, double>>{{1, 5}, {1, 6}, {2, 5}}));
    KeyRange five = KeyRange::Only(N(5));
    s.store.DeleteRange(five, nullptr);
    EXPECT_EQ(s.Entries(), (std::vector<std::pair<double, double>>{{1, 6}}));
    EXPECT_EQ(s.store.byteTotal, SumOfByteSizes(s.store));
}

namespace
{
    // Store 1 of the database, with index 2 over it.
    ObjectStore& AddIndexedStore(Database& database)
    {
        database.stores.PushBack(core::MakePtr<ObjectStore>());
        ObjectStore& store = *database.stores[0];
        store.id = 1;
        store.indexes.PushBack(core::MakePtr<Index>());
        store.indexes[0]->id = 2;
        return store;
    }
}

// Takes both ways to empty a store through the same checks. 600 records are more than one chunk of
// 511 holds, so the removal has to cross a chunk edge.
TEST(ObjectStore, DeletingEverythingLogsEveryRecordLikeClear)
{
    for (bool useClear : {false, true})
    {
        Database database;
        ObjectStore& store = AddIndexedStore(database);
        for (int i = 0; i < 600; ++i)
            store.PutRecord(MakeRecord(i, "x", {{2, N(i % 7)}}), false, nullptr);
        const uint64_t total = store.byteTotal;
        UndoLog log;
        if (useClear)
            store.Clear(&log);
        else
            store.DeleteRange(KeyRange{}, &log);
        EXPECT_EQ(store.records.Count(), 0u);
        EXPECT_EQ(store.indexes[0]->entries.Count(), 0u);
        EXPECT_EQ(store.byteTotal, 0u);
        ASSERT_EQ(log.entries.Count(), 600u);
        // Records are logged in ascending key order, one entry each, with the removed record kept
        // in the entry. The last of the 600 therefore holds key 599.
        EXPECT_EQ(log.entries[599].oldRecord->primaryKey.ToNumber(), 599);

        database.Rollback(log);
        EXPECT_EQ(store.records.Count(), 600u);
        EXPECT_EQ(store.indexes[0]->entries.Count(), 600u);
        EXPECT_EQ(store.byteTotal, total);
        EXPECT_TRUE(log.IsEmpty());
    }
}

// A long transaction's log spans several runs of entries; its rollback still undoes every change
// newest first, the same key rewritten, removed and made again across the runs' edges.
TEST(ObjectStore, ALogOfManyRunsRollsBackEveryChangeInOrder)
{
    Database database;
    ObjectStore& store = AddIndexedStore(database);
    for (int i = 0; i < 300; ++i)
        store.PutRecord(MakeRecord(i, "old" + std::to_string(i), {{2, N(i % 5)}}), false, nullptr);
    // Writes the records in key order as text such as "3=old3;", so one string comparison covers
    // keys, values and order.
    const auto dump = [&] {
        std::string out;
        for (TablePosition p = store.records.Begin(); !store.records.IsEnd(p); p = store.records.Next(p))
            out += std::to_string(static_cast<int>(store.records.At(p).primaryKey.ToNumber())) + "=" +
                   Value(store.records.At(p)) + ";";
        return out;
    };
    const std::string before = dump();
    const uint64_t total = store.byteTotal;
    UndoLog log;
    for (int round = 0; round < 9; ++round)
        for (int i = 0; i < 400; ++i)
        {
            // 7 shares no factor with 500, so the 400 keys of a round differ from each other,
            // while later rounds come back to the same keys. In round 0, i = 100 gives 700 % 500 =
            // 200. Keys from 300 up are not in the store at first, so the mix holds creations as
            // well as replacements, and some deletions find nothing.
            const int key = (i * 7 + round) % 500;
            if ((i + round) % 3 == 0)
                store.DeleteRange(KeyRange::Only(N(key)), &log);
            else
                store.PutRecord(MakeRecord(key, "r" + std::to_string(round), {{2, N(round)}}), false, &log);
        }
    // Makes sure that the log did grow past three runs; with fewer entries the checks below would
    // not cross the edges they are meant for.
    ASSERT_GT(log.entries.Count(), 3 * UndoEntries::RunLength);
    // The walk meets every entry once, in the order the index gives them, across the runs.
    uint64_t walked = 0;
    bool inOrder = true;
    // Compares addresses, not contents: iterating and indexing must lead to the very same entry
    // objects.
    for (const UndoEntry& entry : log.entries)
        inOrder = inOrder && &entry == &log.entries[walked++];
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(walked, log.entries.Count());
    database.Rollback(log);
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(store.byteTotal, total);
    EXPECT_EQ(store.indexes[0]->entries.Count(), 300u);
    EXPECT_TRUE(log.IsEmpty());
}

namespace
{
    // Two stores, ids 1 and 2, each with an index of id 9.
    void AddTwoIndexedStores(Database& database)
    {
        for (uint64_t s = 0; s < 2; ++s)
        {
            database.stores.PushBack(core::MakePtr<ObjectStore>());
            ObjectStore& store = *database.stores[s];
            store.id = s + 1;
            store.indexes.PushBack(core::MakePtr<Index>());
            store.indexes[0]->id = 9;
        }
    }

    // Each store's byte total, index entry count and records.
    std::string DumpStores(const Database& database)
    {
        std::string out;
        for (const core::Ptr<ObjectStore>& store : database.stores)
        {
            out += "|" + std::to_string(store->byteTotal) + "/" + std::to_string(store->indexes[0]->entries.Count()) + ":";
            for (TablePosition p = store->records.Begin(); !store->records.IsEnd(p); p = store->records.Next(p))
                out += std::to_string(store->records.At(p).primaryKey.ToNumber()) + "=" + Value(store->records.At(p)) + ";";
        }
        return out;
    }
}

// Records appended past a store's last key are logged as one run; runs are cut by any other
// change, start again lower after deletions, begin on empty stores and alternate between two
// stores, and a rollback (or one on a copy) still undoes every change newest first.
TEST(ObjectStore, AppendedRunsRollBackWithTheChangesAroundThem)
{
    struct Case
    {
        const char* name;
        int prefilled;
        // p: put the key, a: append past the last key, d: delete the key, r: delete from the key
        // to the end, c: clear; each letter takes the store (0 or 1) and the key.
        std::vector<std::tuple<char, int, int>> steps;
        // How many log entries the steps must leave. An unbroken run of appends to one store
        // counts as one, while a replaced, inserted or removed record counts as one each. In "a
        // run that starts below an earlier one", the first two appends make 1, deleting keys 5 to
        // 11 adds 7, and the appends of 6 and 20 share 1 more: 9.
        uint64_t entries;
    };
    const std::vector<Case> cases = {
        {"a load into an empty store", 0, {{'a', 0, 0}, {'a', 0, 1}, {'a', 0, 2}, {'a', 0, 3}}, 1},
        {"appends after old records", 10, {{'a', 0, 10}, {'a', 0, 11}, {'a', 0, 12}}, 1},
        {"a replaced and a removed appended record", 10, {{'a', 0, 10}, {'a', 0, 11}, {'p', 0, 10}, {'d', 0, 11}, {'a', 0, 11}}, 4},
        {"a run that starts below an earlier one", 10, {{'a', 0, 10}, {'a', 0, 11}, {'r', 0, 5}, {'a', 0, 6}, {'a', 0, 20}}, 9},
        {"a key before the last one cuts the run", 10, {{'a', 0, 10}, {'p', 0, 3}, {'p', 0, 4}, {'a', 0, 11}, {'a', 0, 12}}, 4},
        {"two stores in turn", 3, {{'a', 0, 3}, {'a', 1, 3}, {'a', 0, 4}, {'a', 1, 4}, {'a', 1, 5}}, 4},
        {"a clear between runs", 4, {{'a', 0, 4}, {'c', 0, 0}, {'a', 0, 0}, {'a', 0, 1}}, 7},
        {"an emptied store filled again", 2, {{'r', 1, 0}, {'a', 1, 7}, {'a', 1, 8}, {'p', 1, 1}}, 4},
    };
    for (const Case& c : cases)
    {
        Database database;
        AddTwoIndexedStores(database);
        for (const core::Ptr<ObjectStore>& store : database.stores)
            for (int i = 0; i < c.prefilled; ++i)
                store->PutRecord(MakeRecord(i, "old" + std::to_string(i), {{9, N(i % 3)}}), false, nullptr);
        const auto dump = DumpStores;
        const std::string before = dump(database);
        UndoLog log;
        int step = 0;
        for (const auto& [what, s, key] : c.steps)
        {
            ObjectStore& store = *database.stores[static_cast<uint64_t>(s)];
            // Each step writes its own value, so a rollback that brings back the result of the
            // wrong step shows up in the dump.
            const std::string value = "new" + std::to_string(step++);
            // Both letters make the same call. The store itself has to see from the key whether a
            // put is an append, so the letter only tells the reader what to expect.
            if (what == 'p' || what == 'a')
                ASSERT_EQ(store.PutRecord(MakeRecord(key, value, {{9, N(key % 2)}}), false, &log), ObjectStore::Stored) << c.name;
            else if (what == 'd')
                store.DeleteRange(KeyRange::Only(N(key)), &log);
            else if (what == 'r')
            {
                // Without an upper bound the range runs to the end of the store.
                KeyRange range;
                range.lower = N(key);
                store.DeleteRange(range, &log);
            }
            else
                store.Clear(&log);
        }
        EXPECT_EQ(log.entries.Count(), c.entries) << c.name;
        const std::string after = dump(database);
        // The copy has to go first, because Rollback empties the log while RollbackCopy leaves it
        // usable. The dump of the original is compared again after it, to show that undoing on the
        // copy changed nothing there.
        core::Ptr<Database> copy = database.Clone();
        copy->RollbackCopy(log);
        EXPECT_EQ(dump(*copy), before) << c.name;
        EXPECT_EQ(dump(database), after) << c.name;
        database.Rollback(log);
        EXPECT_EQ(dump(database), before) << c.name;
        EXPECT_TRUE(log.IsEmpty()) << c.name;
    }
}

// Random mixes of appends, puts, removals and clears over two indexed stores roll back whole.
TEST(ObjectStore, MixedChangesAroundAppendedRunsRollBackWhole)
{
    // Each seed gives the same sequence on every run, so the seed in a failure message is enough
    // to repeat it.
    for (uint32_t seed = 1; seed <= 40; ++seed)
    {
        std::mt19937 random(seed);
        Database database;
        AddTwoIndexedStores(database);
        for (const core::Ptr<ObjectStore>& store : database.stores)
        {
            const uint32_t prefilled = random() % 40;
            // Keys may repeat and replace each other, so the store can start with fewer records
            // than the number drawn.
            for (uint32_t i = 0; i < prefilled; ++i)
                store->PutRecord(MakeRecord(random() % 60, "old", {{9, N(i % 4)}}), false, nullptr);
        }
        const auto dump = DumpStores;
        const std::string before = dump(database);
        UndoLog log;
        for (int step = 0; step < 300; ++step)
        {
            ObjectStore& store = *database.stores[random() % 2];
            const uint32_t what = random() % 20;
            // An empty store has no last record to read, so 0 stands in and its first append gets
            // a key from 1 to 3.
            const double last = store.records.Count() == 0 ? 0 : store.records.At(store.records.Last()).primaryKey.ToNumber();
            const std::string value = "v" + std::to_string(step);
            // Out of 20, 10 draws append past the last key with gaps of 0 to 2 keys, 5 put a key
            // below 80 that may replace, insert or append, and 4 delete a range. The last draw
            // clears the store one time in four and otherwise does nothing, so long runs have time
            // to build up.
            if (what < 10)
                store.PutRecord(MakeRecord(last + 1 + random() % 3, value, {{9, N(step % 5)}}), false, &log);
            else if (what < 15)
                store.PutRecord(MakeRecord(random() % 80, value, {{9, N(step % 5)}}), false, &log);
            else if (what < 19)
            {
                KeyRange range;
                range.lower = N(random() % 80);
                // The bounds are inclusive and may be equal, in which case at most one record
                // goes. The highest key a range can reach is 79 + 9 = 88, so records appended
                // beyond that stay until a clear.
                range.upper = N(range.lower->ToNumber() + random() % 10);
                store.DeleteRange(range, &log);
            }
            else if (random() % 4 == 0)
                store.Clear(&log);
        }
        // As in the test before, the copy is rolled back while the log still has its entries.
        core::Ptr<Database> copy = database.Clone();
        copy->RollbackCopy(log);
        database.Rollback(log);
        EXPECT_EQ(dump(database), before) << "seed " << seed;
        EXPECT_EQ(dump(*copy), before) << "seed " << seed << ", on the copy";
    }
}

TEST(ObjectStore, RangeScansFollowDirectionBoundsAndLimit)
{
    ObjectStore store;
    for (int i = 1; i <= 10; ++i)
        store.PutRecord(MakeRecord(i, "v"), false, nullptr);
    // Direction 0 goes up and 2 goes down. A limit of 0 means no limit.
    auto scan = [&](KeyRange range, uint8_t direction, uint64_t limit) {
        core::Array<TablePosition> positions;
        store.CollectRange(range, direction, limit, positions);
        std::vector<double> keys;
        for (const TablePosition& p : positions)
            keys.push_back(store.records.At(p).primaryKey.ToNumber());
        return keys;
    };
    KeyRange range;
    range.lower = N(3);
    range.upper = N(6);
    EXPECT_EQ(scan(range, 0, 0), (std::vector<double>{3, 4, 5, 6}));
    EXPECT_EQ(scan(range, 2, 0), (std::vector<double>{6, 5, 4, 3}));
    range.lowerOpen = range.upperOpen = true;
    EXPECT_EQ(scan(range, 0, 0), (std::vector<double>{4, 5}));
    // The limit counts from the end where the scan starts: going down through the open range 3 to
    // 6, the first key met is 5.
    EXPECT_EQ(scan(range, 2, 1), (std::vector<double>{5}));
    EXPECT_EQ(scan(KeyRange{}, 2, 3), (std::vector<double>{10, 9, 8}));
    // A downward scan starts from the upper bound, so a key past the last record must not make it
    // fall back to record 10. The next check is the same at the low end, where the scan has to
    // stop after the first record.
    EXPECT_EQ(scan(KeyRange::Only(N(11)), 2, 0), (std::vector<double>{}));
    EXPECT_EQ(scan(KeyRange::Only(N(1)), 2, 0), (std::vector<double>{1}));
}

TEST(Index, UniqueDirectionsTakeOneEntryPerIndexKey)
{
    Index index;
    const DatabaseKey a = S(u"a");
    const DatabaseKey b = S(u"b");
    // Entries go in at the end in their final order, because the table does not sort them itself.
    index.entries.Insert(index.entries.End(), IndexEntry{a, N(1)});
    index.entries.Insert(index.entries.End(), IndexEntry{a, N(2)});
    index.entries.Insert(index.entries.End(), IndexEntry{b, N(3)});
    auto scan = [&](uint8_t direction) {
        core::Array<TablePosition> positions;
        index.CollectRange(KeyRange{}, direction, 0, positions);
        std::vector<double> keys;
        for (const TablePosition& p : positions)
            keys.push_back(index.entries.At(p).primaryKey.ToNumber());
        return keys;
    };
    EXPECT_EQ(scan(0), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(scan(1), (std::vector<double>{1, 3}));
    EXPECT_EQ(scan(2), (std::vector<double>{3, 2, 1}));
    // Going down by unique keys still takes the lowest primary key of each index key: "a" gives 1
    // and not 2, although 2 is the first one met from above.
    EXPECT_EQ(scan(3), (std::vector<double>{3, 1}));
    // The first position past (a, 1) is (a, 2). The line below asks for (a, 9), which does not
    // exist, and gets the place where it would go, here that of (b, 3).
    EXPECT_EQ(index.FindEntryAfter(a, N(1)), (TablePosition{0, 1}));
    EXPECT_EQ(index.FindEntry(a, N(9)), (TablePosition{0, 2}));
}

TEST(ObjectStore, IndexBuildRefusesADuplicateOfAUniqueIndex)
{
    StoreWithIndex s(true);
    // The records start without index keys, as they would when an index is added to a store that
    // already has data.
    s.store.PutRecord(MakeRecord(1, "a"), false, nullptr);
    s.store.PutRecord(MakeRecord(2, "b"), false, nullptr);
    core::Array<DatabaseKey> keys;
    keys.PushBack(N(7));
    EXPECT_TRUE(s.store.AddRecordToIndex(*s.index, N(1), keys));
    // Record 1 already holds 7 in this unique index. The refusal must add no entry, and the list
    // below still has just {7, 1}.
    EXPECT_FALSE(s.store.AddRecordToIndex(*s.index, N(2), keys));
    EXPECT_FALSE(s.store.AddRecordToIndex(*s.index, N(99), keys));
    EXPECT_EQ(s.Entries(), (std::vector<std::pair<double, double>>{{7, 1}}));
    // The key is also written into the record itself, so that later replacing or deleting the
    // record can find its index entry. The byte total has to agree with the record as it is now.
    EXPECT_EQ(s.store.Find(N(1))->indexKeys.Count(), 1u);
    EXPECT_EQ(s.store.byteTotal, SumOfByteSizes(s.store));
}

TEST(Database, RollbackRestoresReplacedCreatedAndGeneratedState)
{
    Database database;
    database.stores.PushBack(core::MakePtr<ObjectStore>());
    ObjectStore& store = *database.stores[0];
    store.id = 4;
    core::Ptr<Index> index = core::MakePtr<Index>();
    index->id = 5;
    store.indexes.PushBack(std::move(index));
    store.PutRecord(MakeRecord(1, "old", {{5, N(100)}}), false, nullptr);

    UndoLog log;
    UndoEntry generator;
    generator.storeId = 4;
    generator.generatorEntry = true;
    // The generator's value is saved before the line below changes it. This entry is appended by
    // hand because setting the field directly logs nothing.
    generator.savedGenerator = store.keyGenerator;
    log.Append(std::move(generator));
    store.keyGenerator = 9;
    store.PutRecord(MakeRecord(1, "new", {{5, N(200)}}), false, &log);
    store.PutRecord(MakeRecord(2, "created", {{5, N(300)}}), false, &log);
    // Taken after the changes and before the rollback, so it holds two records and the generator
    // at 9.
    const core::Ptr<Database> copy = database.Clone();

    database.Rollback(log);
    // The log is undone from the newest entry back: record 2 goes, record 1 gets its old value and
    // index key 100 again, and the generator returns to the saved 1.
    EXPECT_EQ(store.keyGenerator, 1u);
    ASSERT_EQ(store.records.Count(), 1u);
    EXPECT_EQ(Value(*store.Find(N(1))), "old");
    ASSERT_EQ(store.indexes[0]->entries.Count(), 1u);
    EXPECT_EQ(store.indexes[0]->entries.At(TablePosition{}).indexKey.ToNumber(), 100);
    EXPECT_EQ(store.byteTotal, SumOfByteSizes(store));

    // The copy taken before is deep: untouched by the rollback.
    EXPECT_EQ(copy->stores[0]->records.Count(), 2u);
    EXPECT_EQ(copy->stores[0]->keyGenerator, 9u);
    EXPECT_EQ(copy->stores[0]->indexes[0]->entries.Count(), 2u);
}

// Random puts, adds and range deletes against a plain ordered map, rolled back now and then.
TEST(Database, RandomOperationsMatchAnOrderedMapWithRollback)
{
    std::mt19937 random(20261219);
    Database database;
    database.stores.PushBack(core::MakePtr<ObjectStore>());
    ObjectStore& store = *database.stores[0];
    store.id = 1;
    core::Ptr<Index> made = core::MakePtr<Index>();
    made->id = 2;
    store.indexes.PushBack(std::move(made));
    const Index& index = *store.indexes[0];

    std::map<int, int> model;  // key -> value; the index key is value % 13
    // The model as of the last commit. It must match the store whenever the log is empty, which
    // holds at the start, when both are empty.
    std::map<int, int> committed;
    UndoLog log;
    for (int step = 0; step < 20000; ++step)
    {
        const int op = static_cast<int>(random() % 100);
        const int key = static_cast<int>(random() % 2000);
        if (op < 60)
        {
            const int value = static_cast<int>(random() % 100000);
            // Draws 0 to 19 add without overwriting and 20 to 59 put. The index is not unique, so
            // an existing key is the one reason for a refusal here.
            const bool noOverwrite = op < 20;
            const auto result = store.PutRecord(MakeRecord(key, std::to_string(value), {{2, N(value % 13)}}), noOverwrite, &log);
            if (noOverwrite && model.count(key))
                EXPECT_EQ(result, ObjectStore::KeyExists);
            else
            {
                EXPECT_EQ(result, ObjectStore::Stored);
                model[key] = value;
            }
        }
        else if (op < 75)
        {
            KeyRange range;
            range.lower = N(key);
            range.upper = N(key + static_cast<int>(random() % 50));
            // With an open lower bound and a width of 0 the range includes nothing, and neither
            // side may lose a record.
            range.lowerOpen = random() % 2 != 0;
            store.DeleteRange(range, &log);
            // The model asks KeyRange::Includes about each key, while the store works from
            // positions in its table, so the two reach the same set by different ways.
            for (auto it = model.begin(); it != model.end();)
                it = range.Includes(N(it->first)) ? model.erase(it) : std::next(it);
        }
        else if (op < 95)
        {
            // Dropping the log is what commits: a later rollback can no longer reach these
            // changes. The saved model has to move along in the same step.
            log.entries.Clear();
            committed = model;
        }
        else
        {
            // Rollback also empties the log, so the store and the saved model agree again and the
            // next changes start from there.
            database.Rollback(log);
            model = committed;
        }
        // Comparing everything takes time in proportion to the store, so it is done at 22 of the
        // 20000 steps: 0, 997 and so on up to 19940, and the last one.
        if (step % 997 == 0 || step == 19999)
        {
            // Checked before the walk, since the map iterator moves along with the table position
            // and must not pass the map's end.
            ASSERT_EQ(store.records.Count(), model.size());
            auto it = model.begin();
            for (TablePosition p = store.records.Begin(); !store.records.IsEnd(p); p = store.records.Next(p), ++it)
            {
                ASSERT_EQ(store.records.At(p).primaryKey.ToNumber(), it->first);
                ASSERT_EQ(Value(store.records.At(p)), std::to_string(it->second));
            }
            // Rebuilds the index from the model: value 100 of key 8 gives (100 % 13, 8) = (9, 8).
            // Sorting the pairs gives the index's own order, by index key and then by primary key.
            std::vector<std::pair<int, int>> expected;
            for (const auto& [k, v] : model)
                expected.emplace_back(v % 13, k);
            std::sort(expected.begin(), expected.end());
            ASSERT_EQ(index.entries.Count(), expected.size());
            size_t i = 0;
            for (TablePosition p = index.entries.Begin(); !index.entries.IsEnd(p); p = index.entries.Next(p), ++i)
            {
                ASSERT_EQ(index.entries.At(p).indexKey.ToNumber(), expected[i].first);
                ASSERT_EQ(index.entries.At(p).primaryKey.ToNumber(), expected[i].second);
            }
            ASSERT_EQ(store.byteTotal, SumOfByteSizes(store));
        }
    }
}
}
