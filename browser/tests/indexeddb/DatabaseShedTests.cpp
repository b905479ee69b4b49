#include "browser/net/StoreJournal.h"
#include "browser/storage/DatabaseShed.h"
#include "browser/tests/stores/CheckedRecordsSupport.h"

#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/PathName.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace database_shed_tests
{
using core::test::ReadFileBytes;
using core::test::WriteFileBytes;
using namespace browser::storage;

const StorageKey Key{"https://example.com", "https://a.example.com"};
const StorageKey Other{"https://other.org", "https://other.org"};

browser::scripting::ScriptEngine* const EngineA = reinterpret_cast<browser::scripting::ScriptEngine*>(0x1000);
browser::scripting::ScriptEngine* const EngineB = reinterpret_cast<browser::scripting::ScriptEngine*>(0x2000);

DatabaseKey N(double x) { return DatabaseKey::FromNumber(x); }

DatabaseText T(const std::u16string& text) { return DatabaseText(text.data(), text.size()); }

Database& Add(DatabaseShed& shed, const StorageKey& key, const std::u16string& name, uint64_t version)
{
    Database& database = shed.AddDatabase(key, name.data(), name.size());
    database.version = version;
    return database;
}

// A store "s" (key path "id") with a unique index "by" over "v".
ObjectStore& AddStore(Database& database)
{
    core::Ptr<ObjectStore> store = core::MakePtr<ObjectStore>();
    store->id = database.nextId++;
    store->name = T(u"s");
    store->keyPath.kind = KeyPath::String;
    store->keyPath.strings.PushBack(T(u"id"));
    store->autoIncrement = true;
    store->keyGenerator = 7;
    core::Ptr<Index> index = core::MakePtr<Index>();
    index->id = database.nextId++;
    index->name = T(u"by");
    index->keyPath.kind = KeyPath::List;
    index->keyPath.strings.PushBack(T(u"v"));
    index->keyPath.strings.PushBack(T(u"w"));
    index->unique = true;
    index->live = true;
    store->indexes.PushBack(std::move(index));
    ObjectStore& added = *store;
    database.stores.PushBack(std::move(store));
    return added;
}

void Put(ObjectStore& store, double key, const std::string& value, UndoLog* log = nullptr)
{
    Record record;
    record.primaryKey = N(key);
    record.value = core::Array<uint8_t>(reinterpret_cast<const uint8_t*>(value.data()), value.size());
    record.indexKeys.PushBack(RecordIndexKey{store.indexes[0]->id, N(key * 10)});
    store.PutRecord(std::move(record), false, log);
}

// The file as the store writes it now, its every record checked.
std::string CheckedBytes(DatabaseShed& shed)
{
    core::Array<uint8_t> bytes;
    shed.Serialize(bytes);
    return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
}

// The same as the first version's file: the damage and cuts below are read in such files, which
// loading still takes.
std::string Bytes(DatabaseShed& shed) { return browser::test::FirstVersionOf(CheckedBytes(shed), "IndexedDB 1\n"); }

bool Load(DatabaseShed& shed, const std::string& bytes)
{
    return shed.LoadBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string Values(DatabaseShed& shed, const StorageKey& key, const std::u16string& name)
{
    Database* database = shed.FindDatabase(key, name.data(), name.size());
    if (database == nullptr || database->stores.IsEmpty())
        return "<none>";
    std::string out;
    const ObjectStore& store = *database->stores[0];
    for (TablePosition p = store.records.Begin(); !store.records.IsEnd(p); p = store.records.Next(p))
    {
        out += std::to_string(static_cast<int>(store.records.At(p).primaryKey.ToNumber())) + "=";
        out.append(reinterpret_cast<const char*>(store.records.At(p).value.Data()), store.records.At(p).value.Count());
        out += ";";
    }
    return out;
}

class DatabaseShedFile : public core::test::TemporaryFolderTest
{
protected:
    DatabaseShedFile() : TemporaryFolderTest("dbs") {}

    core::PathName Path() const { return At("IndexedDB.dat"); }
};

TEST(DatabaseShed, NamesCompareByCodeUnitsAndIdsComeFromOneCounter)
{
    DatabaseShed shed;
    Database& lower = Add(shed, Key, u"db", 0);
    Database& upper = Add(shed, Key, u"DB", 0);
    EXPECT_NE(lower.id, upper.id);
    EXPECT_EQ(shed.FindDatabase(Key, u"db", 2), &lower);
    EXPECT_EQ(shed.FindDatabase(Key, u"DB", 2), &upper);
    EXPECT_EQ(shed.FindDatabase(Other, u"db", 2), nullptr);
    const uint64_t open = shed.AddPendingOpen(Key, u"db", 2, EngineA);
    EXPECT_GT(open, upper.id);
    EXPECT_GT(shed.AddTransaction(lower.id, 0, EngineA, StoreTransaction::ReadOnly, {}).id, open);
    EXPECT_EQ(shed.changeCount, 2u);

    core::Array<Database*> listed;
    shed.ListDatabases(Key, listed);
    ASSERT_EQ(listed.Count(), 2u);
    EXPECT_EQ(listed[1], &upper);
}

TEST(DatabaseShed, UsageCountsRecordsAndNames)
{
    DatabaseShed shed;
    Database& database = Add(shed, Key, u"db", 1);
    ObjectStore& store = AddStore(database);
    Put(store, 1, "abc");
    // Names: 2 x (2 + 1 + 2); record: 9 key bytes + 3 value bytes + 9 index-key bytes.
    EXPECT_EQ(shed.EstimateUsage(Key), 10u + 21u);
    EXPECT_EQ(shed.EstimateUsage(Other), 0u);
}

TEST(DatabaseShed, ForgettingAnEngineUndoesItsWorkAndDropsItsRecords)
{
    DatabaseShed shed;
    Database& database = Add(shed, Key, u"db", 1);
    ObjectStore& store = AddStore(database);
    Put(store, 1, "kept");
    const uint64_t id = database.id;

    StoreTransaction& write = shed.AddTransaction(id, 0, EngineA, StoreTransaction::ReadWrite, {});
    Put(store, 1, "changed", &write.undo);
    Put(store, 2, "added", &write.undo);
    shed.AddPendingOpen(Key, u"db", 2, EngineA);
    shed.AddPendingOpen(Key, u"db", 2, EngineB);
    core::Ptr<StoreConnection> connection = core::MakePtr<StoreConnection>();
    connection->engine = EngineA;
    shed.connections.PushBack(std::move(connection));
    StoreTransaction& other = shed.AddTransaction(id, 0, EngineB, StoreTransaction::ReadOnly, {});
    const uint64_t otherId = other.id;

    shed.ForgetEngine(EngineA);
    EXPECT_EQ(Values(shed, Key, u"db"), "1=kept;");
    EXPECT_TRUE(shed.connections.IsEmpty());
    ASSERT_EQ(shed.pendingOpens.Count(), 1u);
    EXPECT_EQ(shed.pendingOpens[0].engine, EngineB);
    ASSERT_EQ(shed.transactions.Count(), 1u);
    EXPECT_EQ(shed.transactions[0]->id, otherId);

    // An upgrade puts its snapshot back.
    Database* stored = shed.FindDatabaseById(id);
    StoreTransaction& upgrade = shed.AddTransaction(id, 0, EngineA, StoreTransaction::VersionChange, {});
    upgrade.snapshot = stored->Clone();
    stored->version = 2;
    stored->stores.Clear();
    shed.ForgetEngine(EngineA);
    EXPECT_EQ(shed.FindDatabaseById(id)->version, 1u);
    EXPECT_EQ(Values(shed, Key, u"db"), "1=kept;");
}

TEST(DatabaseShed, SerializeWritesOnlyCommittedUpgradedDatabases)
{
    DatabaseShed empty;
    EXPECT_EQ(Bytes(empty), std::string("IndexedDB 1\n\0", 13));
    Add(empty, Key, u"never upgraded", 0);
    EXPECT_EQ(Bytes(empty), std::string("IndexedDB 1\n\0", 13));

    DatabaseShed shed;
    Database& database = Add(shed, Key, u"db", 1);
    ObjectStore& store = AddStore(database);
    Put(store, 1, "one");
    Add(shed, Key, u"fresh", 0);
    const std::string before = Bytes(shed);

    // A running readwrite transaction is left out of the file, and the live state keeps it.
    StoreTransaction& write = shed.AddTransaction(database.id, 0, EngineA, StoreTransaction::ReadWrite, {});
    Put(store, 1, "uncommitted", &write.undo);
    Put(store, 3, "three", &write.undo);
    EXPECT_EQ(Bytes(shed), before);
    EXPECT_EQ(Values(shed, Key, u"db"), "1=uncommitted;3=three;");
    shed.transactions.Clear();

    // An upgrade writes its snapshot; one that creates the database writes nothing for it.
    StoreTransaction& upgrade = shed.AddTransaction(database.id, 0, EngineA, StoreTransaction::VersionChange, {});
    upgrade.snapshot = database.Clone();
    database.version = 5;
    const std::string during = Bytes(shed);
    shed.transactions.Clear();
    DatabaseShed reader;
    ASSERT_TRUE(Load(reader, during));
    EXPECT_EQ(reader.FindDatabase(Key, u"db", 2)->version, 1u);
    EXPECT_EQ(reader.FindDatabase(Key, u"fresh", 5), nullptr);
    EXPECT_EQ(Values(reader, Key, u"db"), "1=uncommitted;3=three;");
}

TEST(DatabaseShed, LoadRestoresStoresIndexesAndRecordsWithNewIds)
{
    DatabaseShed shed;
    Database& database = Add(shed, Key, u"db\u2603", 3);
    ObjectStore& store = AddStore(database);
    for (int i = 0; i < 700; ++i)
        Put(store, i, "v" + std::to_string(i));
    Add(shed, Other, u"second", 1);
    const std::string bytes = Bytes(shed);

    DatabaseShed reader;
    reader.nextId = 50;
    ASSERT_TRUE(Load(reader, bytes));
    Database* loaded = reader.FindDatabase(Key, u"db\u2603", 3);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->id, 50u);
    EXPECT_EQ(reader.FindDatabase(Other, u"second", 6)->id, 51u);
    EXPECT_EQ(loaded->version, 3u);
    EXPECT_EQ(loaded->nextId, database.nextId);
    const ObjectStore& s = *loaded->stores[0];
    EXPECT_EQ(s.name.Count(), 1u);
    EXPECT_EQ(s.keyPath.kind, KeyPath::String);
    EXPECT_TRUE(s.autoIncrement);
    EXPECT_EQ(s.keyGenerator, 7u);
    EXPECT_EQ(s.records.Count(), 700u);
    EXPECT_EQ(s.byteTotal, store.byteTotal);
    const Index& index = *s.indexes[0];
    EXPECT_TRUE(index.unique && index.live && !index.multiEntry);
    EXPECT_EQ(index.keyPath.kind, KeyPath::List);
    EXPECT_EQ(index.keyPath.strings.Count(), 2u);
    EXPECT_EQ(index.entries.Count(), 700u);
    EXPECT_EQ(Bytes(reader), bytes);
    EXPECT_EQ(reader.savedCount, reader.changeCount);
}

// Damage costs the storage key's record it is in, never the file: the other origins load, and the
// damage is counted. Only bytes that are no database file leave the shed alone.
TEST(DatabaseShed, DamageCostsItsOriginsRecordOnly)
{
    DatabaseShed source;
    Database& database = Add(source, Key, u"db", 1);
    Put(AddStore(database), 1, "one");
    Put(AddStore(Add(source, Other, u"db", 2)), 3, "three");
    const std::string good = Bytes(source);
    std::string otherRecord = "\x01";
    otherRecord += std::string(1, static_cast<char>(Other.site.Length())) + std::string(3, '\0') + Other.site.Data();
    const size_t second = good.find(otherRecord, 12 + 1);
    ASSERT_NE(std::string::npos, second);

    // Every cut keeps the origins before it whole, and of the origin it falls in the databases and
    // records before it.
    std::string keyKept = "<none>", otherKept = "<none>";
    for (size_t cut = 12; cut < good.size(); ++cut)
    {
        DatabaseShed reader;
        ASSERT_TRUE(Load(reader, good.substr(0, cut))) << cut;
        EXPECT_EQ(1u, reader.damagedOnLoad) << cut;
        const std::string keyValues = Values(reader, Key, u"db"), otherValues = Values(reader, Other, u"db");
        if (cut >= second)
        {
            EXPECT_EQ("1=one;", keyValues) << cut;
        }
        // What a longer cut keeps holds what a shorter one kept.
        for (const auto& [kept, now] : {std::pair{&keyKept, keyValues}, std::pair{&otherKept, otherValues}})
        {
            EXPECT_TRUE(*kept == "<none>" || now.rfind(*kept, 0) == 0) << cut << " " << now;
            EXPECT_TRUE(now == "<none>" || now == "" || now == (kept == &keyKept ? "1=one;" : "3=three;")) << cut;
            *kept = now;
        }
    }
    EXPECT_EQ("3=three;", otherKept) << "only the end marker cut off: the last origin is whole";

    // The first record's key: its length field follows the record count of the store.
    const std::string key = good.substr(good.find(std::string("\x09\0\0\0\x10", 5)), 13);
    struct
    {
        const char* what;
        std::string from;
        std::string to;
    } damages[] = {
        {"an empty key", key, std::string("\0\0\0\0", 4)},
        {"two keys in one", key, std::string("\x0B\0\0\0\x10\xBF\xF0\0\0\0\0\0\0\x30\0", 15)},
        {"no such tag", key, std::string("\x09\0\0\0\x77\xBF\xF0\0\0\0\0\0\0", 13)},
        {"key path kind 3", std::string("\x01\x01\0\0\0\x02\0\0\0\x69\0", 11),
         std::string("\x03\x01\0\0\0\x02\0\0\0\x69\0", 11)},
        {"bytes after the end marker", good, good + "trailing bytes after the end marker"},
        {"zeros over the first record's key", key, std::string(13, '\0')},
    };
    for (const auto& damage : damages)
    {
        SCOPED_TRACE(damage.what);
        std::string bad = good;
        const size_t at = bad.find(damage.from);
        ASSERT_NE(at, std::string::npos);
        bad.replace(at, damage.from.size(), damage.to);
        DatabaseShed reader;
        ASSERT_TRUE(Load(reader, bad));
        EXPECT_EQ(1u, reader.damagedOnLoad);
        const bool trailing = damage.to.size() > good.size();
        EXPECT_EQ(trailing, reader.FindDatabase(Key, u"db", 2) != nullptr);
        EXPECT_NE(nullptr, reader.FindDatabase(Other, u"db", 2));
    }
    // A key that comes twice (a changed byte made one origin's name another's): damage, said, and
    // the second record's databases are not handed to the first.
    {
        std::string twice = good.substr(0, second) + good.substr(12, second - 12) + good.substr(second);
        DatabaseShed reader;
        ASSERT_TRUE(Load(reader, twice));
        EXPECT_EQ(1u, reader.damagedOnLoad);
        EXPECT_EQ("1=one;", Values(reader, Key, u"db"));
        EXPECT_EQ(2u, reader.origins.Count());
    }
    DatabaseShed reader;
    Add(reader, Other, u"live", 1);
    EXPECT_FALSE(Load(reader, "IndexedDB 3\n\0"));
    EXPECT_NE(reader.FindDatabase(Other, u"live", 4), nullptr);
    DatabaseShed whole;
    EXPECT_TRUE(Load(whole, good));
    EXPECT_EQ(0u, whole.damagedOnLoad);
}

// One byte changed anywhere in an origin's record (a newline written into the file) is damage,
// said and copied, never a record that silently holds another value; the first version's file,
// which had no checksums, still loads whole.
TEST(DatabaseShed, OneChangedByteIsDamageNeverAChangedValue)
{
    DatabaseShed source;
    ObjectStore& store = AddStore(Add(source, Key, u"db", 1));
    for (int i = 1; i <= 3; ++i)
        Put(store, i, "value" + std::to_string(i));
    AddStore(Add(source, Other, u"db", 2));
    const std::string checked = CheckedBytes(source);
    {
        DatabaseShed older;
        ASSERT_TRUE(Load(older, Bytes(source)));
        EXPECT_EQ(0u, older.damagedOnLoad);
        EXPECT_EQ(checked, CheckedBytes(older));
    }
    for (size_t at = 12; at < checked.size(); ++at)
    {
        std::string changed = checked;
        changed[at] = changed[at] == '\n' ? '\r' : '\n';
        DatabaseShed reader;
        ASSERT_TRUE(Load(reader, changed)) << at;
        if (reader.damagedOnLoad == 0)
        {
            EXPECT_EQ(checked, CheckedBytes(reader)) << "byte " << at << " changed a value unsaid";
        }
    }
}

// A cut keeps the records read whole before it, in the database it falls in.
TEST(DatabaseShed, ACutKeepsTheRecordsBeforeIt)
{
    DatabaseShed source;
    ObjectStore& store = AddStore(Add(source, Key, u"db", 1));
    std::string all;
    for (int i = 1; i <= 5; ++i)
    {
        Put(store, i, "value" + std::to_string(i));
        all += std::to_string(i) + "=value" + std::to_string(i) + ";";
    }
    const std::string good = Bytes(source);
    // Where the last record begins: its key (length and 9 bytes), then its value's length.
    const size_t lastRecord = good.rfind("value5") - 4 - 13;
    size_t kept = 0;
    for (size_t cut = 12; cut < good.size(); ++cut)
    {
        DatabaseShed reader;
        ASSERT_TRUE(Load(reader, good.substr(0, cut))) << cut;
        EXPECT_EQ(1u, reader.damagedOnLoad) << cut;
        std::string values = Values(reader, Key, u"db");
        if (values == "<none>")
            values.clear();
        EXPECT_EQ(0u, all.rfind(values, 0)) << cut << " " << values;
        EXPECT_GE(values.size(), kept) << cut;
        kept = values.size();
        if (cut == lastRecord)
        {
            EXPECT_EQ("1=value1;2=value2;3=value3;4=value4;", values);
        }
    }
    EXPECT_EQ(all.size(), kept) << "only the end marker cut off: the database is whole";
}

// A database that a cut left without some of its stores is dropped, never kept at its version:
// opened at that version it would have no upgrade, and every transaction on a missing store would
// fail at every start. One whose stores were all described is kept with the records read whole.
TEST(DatabaseShed, ACutDatabaseIsKeptOnlyWithAllItsStores)
{
    DatabaseShed source;
    Database& database = Add(source, Key, u"db", 3);
    Put(AddStore(database), 1, "first");
    Put(AddStore(database), 2, "second");
    Put(AddStore(database), 3, "third");
    const std::string good = Bytes(source);
    size_t keptCuts = 0;
    for (size_t cut = 12; cut < good.size(); ++cut)
    {
        DatabaseShed reader;
        ASSERT_TRUE(Load(reader, good.substr(0, cut))) << cut;
        EXPECT_EQ(1u, reader.damagedOnLoad) << cut;
        Database* kept = reader.FindDatabase(Key, u"db", 2);
        if (kept == nullptr)
            continue;
        ++keptCuts;
        EXPECT_EQ(3u, kept->version) << cut;
        EXPECT_EQ(3u, kept->stores.Count()) << cut;
    }
    // Cuts among the last store's records keep the database.
    EXPECT_GT(keptCuts, 0u);
}

// A file zero-filled from a record's start on (what a crash leaves of a file whose end was never
// written) reads as an origin without databases, a database of version 0 or one whose ids start
// at 0, none of which is ever written: damage, never a record in part.
TEST(DatabaseShed, ZerosWhereARecordBeginsAreDamage)
{
    DatabaseShed source;
    Put(AddStore(Add(source, Key, u"db", 1)), 1, "one");
    Put(AddStore(Add(source, Other, u"db", 2)), 3, "three");
    const std::string bytes = Bytes(source);
    const size_t databases = 12 + 1 + 4 + Key.site.Length() + 4 + Key.origin.Length();
    const size_t version = databases + 4 + 4 + 2 * 2;
    const size_t nextId = version + 8;
    const size_t storeId = nextId + 8 + 4;
    for (const size_t from : {databases, version, nextId, storeId})
    {
        const std::string zeroed = bytes.substr(0, from) + std::string(bytes.size() - from, '\0');
        DatabaseShed reader;
        EXPECT_TRUE(Load(reader, zeroed)) << from;
        EXPECT_EQ(1u, reader.damagedOnLoad) << from;
        EXPECT_TRUE(reader.origins.IsEmpty()) << from;
    }
}

TEST_F(DatabaseShedFile, SaveLoadAndALoneCompanion)
{
    DatabaseShed empty;
    EXPECT_TRUE(empty.Load(Path()));
    EXPECT_FALSE(core::FileSystem::IsFile(Path()));

    DatabaseShed shed;
    Put(AddStore(Add(shed, Key, u"db", 1)), 4, "four");
    EXPECT_NE(shed.ChangeCounter(), shed.SavedCounter());
    ASSERT_TRUE(shed.Save(Path()));
    EXPECT_EQ(shed.ChangeCounter(), shed.SavedCounter());
    DatabaseShed reader;
    ASSERT_TRUE(reader.Load(Path()));
    EXPECT_EQ(Values(reader, Key, u"db"), "4=four;");

    const std::string bytes = ReadFileBytes(Path());
    core::FileSystem::Delete(Path());
    WriteFileBytes(core::FileSystem::NewFilePath(Path()), bytes);
    DatabaseShed companion;
    ASSERT_TRUE(companion.Load(Path()));
    EXPECT_EQ(Values(companion, Key, u"db"), "4=four;");
}

TEST_F(DatabaseShedFile, ADamagedFileIsLeftUntouchedAndKeptAsACopy)
{
    const std::string damaged = "IndexedDB 1\n\x01\x05\0\0";
    WriteFileBytes(Path(), damaged);
    DatabaseShed shed;
    EXPECT_TRUE(shed.Load(Path()));
    EXPECT_EQ(1u, shed.damagedOnLoad);
    EXPECT_TRUE(shed.origins.IsEmpty());
    EXPECT_EQ(ReadFileBytes(Path()), damaged);
    ASSERT_TRUE(shed.damagedCopy.HasValue());
    ASSERT_TRUE(shed.Save(Path()));
    EXPECT_EQ(ReadFileBytes(*shed.damagedCopy), damaged);
}

namespace
{
    // A store of every key type, values from empty to larger than the loader's window of the file
    // (a quarter of a mebibyte), with deleted and overwritten records; its committed file bytes.
    std::string FillEveryKind(DatabaseShed& shed)
    {
        ObjectStore& store = AddStore(Add(shed, Key, u"kinds", 2));
        const std::u16string longText(40, u'\u00e9');
        const uint8_t blob[] = {0, 1, 0xFF, 0x7F};
        const DatabaseKey inner[] = {N(1), DatabaseKey::FromString(u"in", 2)};
        const DatabaseKey nested[] = {DatabaseKey::FromArray(inner, 2), DatabaseKey::FromDate(0)};
        const DatabaseKey keys[] = {
            N(-std::numeric_limits<double>::infinity()), N(-1.5), N(0), N(1e300),
            DatabaseKey::FromDate(-86400000), DatabaseKey::FromDate(1.7e12),
            DatabaseKey::FromString(u"", 0), DatabaseKey::FromString(u"a", 1),
            DatabaseKey::FromString(longText.data(), longText.size()),
            DatabaseKey::FromBinary(blob, 0), DatabaseKey::FromBinary(blob, 4),
            DatabaseKey::FromArray(nullptr, 0), DatabaseKey::FromArray(nested, 2),
        };
        const uint64_t sizes[] = {0, 1, 100, 70000, 300000, 1100000};
        uint64_t n = 0;
        for (const DatabaseKey& key : keys)
        {
            Record record;
            record.primaryKey = key;
            const uint64_t size = sizes[n % 6];
            record.value.Resize(size);
            for (uint64_t i = 0; i < size; ++i)
                record.value[i] = static_cast<uint8_t>(i * 7 + n);
            record.indexKeys.PushBack(RecordIndexKey{store.indexes[0]->id, N(static_cast<double>(n))});
            EXPECT_EQ(store.PutRecord(std::move(record), false, nullptr), ObjectStore::Stored);
            ++n;
        }
        for (int i = 0; i < 2000; ++i)
            Put(store, 1000 + i, "r" + std::to_string(i));
        store.DeleteRange(KeyRange::Only(N(-1.5)), nullptr);
        store.DeleteRange(KeyRange::Only(DatabaseKey::FromString(u"a", 1)), nullptr);
        for (int i = 0; i < 2000; i += 3)
            store.DeleteRange(KeyRange::Only(N(1000 + i)), nullptr);
        Put(store, 1001, "overwritten");
        return Bytes(shed);
    }
}

TEST_F(DatabaseShedFile, ARestartAnswersAsBeforeForEveryKeyTypeAndValueSize)
{
    DatabaseShed shed;
    const std::string bytes = FillEveryKind(shed);
    ASSERT_GT(bytes.size(), 3u * 256 * 1024) << "the file spans several windows of the loader";
    ASSERT_TRUE(shed.Save(Path()));

    DatabaseShed reader;
    ASSERT_TRUE(reader.Load(Path()));
    EXPECT_EQ(Bytes(reader), bytes);
    const ObjectStore& before = *shed.FindDatabase(Key, u"kinds", 5)->stores[0];
    const ObjectStore& after = *reader.FindDatabase(Key, u"kinds", 5)->stores[0];
    ASSERT_EQ(after.records.Count(), before.records.Count());
    EXPECT_EQ(after.byteTotal, before.byteTotal);
    EXPECT_EQ(after.indexes[0]->entries.Count(), before.indexes[0]->entries.Count());
    TablePosition q = after.records.Begin();
    for (TablePosition p = before.records.Begin(); !before.records.IsEnd(p); p = before.records.Next(p), q = after.records.Next(q))
    {
        const Record& a = before.records.At(p);
        const Record& b = after.records.At(q);
        ASSERT_TRUE(a.primaryKey == b.primaryKey);
        ASSERT_EQ(a.value.Count(), b.value.Count());
        EXPECT_TRUE(a.value.Count() == 0 || std::memcmp(a.value.Data(), b.value.Data(), a.value.Count()) == 0);
        ASSERT_EQ(b.indexKeys.Count(), 1u);
        EXPECT_TRUE(a.indexKeys[0].key == b.indexKeys[0].key);
    }
    EXPECT_EQ(Values(reader, Key, u"kinds").find("1001=overwritten;") != std::string::npos, true);
}

// A restarted store takes an aborted transaction that changed, removed and added records, a
// committed change beside untouched neighbours, and a snapshot that outlives the shed, each
// answering as the store did before the restart; large values among small ones.
TEST_F(DatabaseShedFile, ARestartedStoreTakesAbortsChangesAndSnapshotsAsBefore)
{
    const auto valueOf = [](int key) {
        if (key % 997 == 0)
            return std::string(20000 + static_cast<size_t>(key), static_cast<char>('A' + key % 26));
        return "v" + std::to_string(key) + std::string(static_cast<size_t>(key % 300), static_cast<char>('a' + key % 26));
    };
    const int count = 9000;
    std::string whole;
    {
        DatabaseShed shed;
        ObjectStore& store = AddStore(Add(shed, Key, u"db", 1));
        for (int i = 0; i < count; ++i)
            Put(store, i, valueOf(i));
        whole = Values(shed, Key, u"db");
        ASSERT_TRUE(shed.Save(Path()));
    }
    const auto expect = [&](int changedKey, const std::string& changedTo, int removedKey) {
        std::string out;
        for (int i = 0; i < count; ++i)
            if (i != removedKey)
                out += std::to_string(i) + "=" + (i == changedKey ? changedTo : valueOf(i)) + ";";
        return out;
    };
    core::Ptr<Database> snapshot;
    {
        DatabaseShed shed;
        ASSERT_TRUE(shed.Load(Path()));
        core::SRWLockGuard guard(&shed.lock);
        ASSERT_EQ(Values(shed, Key, u"db"), whole);
        Database& database = *shed.FindDatabase(Key, u"db", 2);
        ObjectStore& store = *database.stores[0];
        const std::string committed = Bytes(shed);

        StoreTransaction& write = shed.AddTransaction(database.id, 0, EngineA, StoreTransaction::ReadWrite, {});
        Put(store, 5, "changed", &write.undo);
        store.DeleteRange(KeyRange::Only(N(6)), &write.undo);
        Put(store, count, "added", &write.undo);
        EXPECT_EQ(Values(shed, Key, u"db"), expect(5, "changed", 6) + std::to_string(count) + "=added;");
        EXPECT_EQ(Bytes(shed), committed);
        database.Rollback(write.undo);
        EXPECT_EQ(Values(shed, Key, u"db"), whole);
        EXPECT_EQ(Bytes(shed), committed);

        Put(store, 7, "seven");
        store.DeleteRange(KeyRange::Only(N(8)), nullptr);
        EXPECT_EQ(Values(shed, Key, u"db"), expect(7, "seven", 8));
        snapshot = database.Clone();
        Put(store, 9, "nine");
    }
    ObjectStore& kept = *snapshot->stores[0];
    std::string values;
    for (TablePosition p = kept.records.Begin(); !kept.records.IsEnd(p); p = kept.records.Next(p))
        values += std::to_string(static_cast<int>(kept.records.At(p).primaryKey.ToNumber())) + "=" +
                  std::string(reinterpret_cast<const char*>(kept.records.At(p).value.Data()), kept.records.At(p).value.Count()) + ";";
    EXPECT_EQ(values, expect(7, "seven", 8));
}

// A file cut anywhere (inside a window, on a window's edge, inside a value larger than a window) or
// damaged past its first window costs its one origin's record, said as damage: the file stays as it
// was, a copy of it is kept, and the whole file still loads. Bytes too few for the header are no
// database file and leave the shed alone.
TEST_F(DatabaseShedFile, ACutOrDamagedLargeFileCostsItsRecordAndStaysOnDisk)
{
    DatabaseShed source;
    const std::string good = FillEveryKind(source);
    const size_t window = 256 * 1024;
    const size_t lateKey = good.rfind(std::string("\x09\0\0\0\x10", 5));
    ASSERT_GT(lateKey, window);
    std::string badTag = good;
    badTag[lateKey + 4] = 0x77;
    std::vector<std::string> files;
    for (size_t cut : {size_t{5}, size_t{100}, window - 1, window, window + 1, good.size() / 2, good.size() - 2, good.size() - 1})
        files.push_back(good.substr(0, cut));
    files.push_back(badTag);
    // The first origin's marker damaged (read as the end, the origins after it were lost at the
    // next save). A zero there reads as the end followed by bytes, which load as before.
    for (const char marker : {'\2', '\x81'})
    {
        std::string damaged = good;
        const size_t first = std::string("IndexedDB 1\n").size();
        ASSERT_EQ(damaged[first], '\1');
        damaged[first] = marker;
        files.push_back(damaged);
    }
    for (const std::string& file : files)
    {
        WriteFileBytes(Path(), file);
        DatabaseShed reader;
        Add(reader, Other, u"live", 1);
        // Cut inside its header too (the first cut): a file of the store's, damaged.
        EXPECT_TRUE(reader.Load(Path())) << file.size();
        EXPECT_EQ(1u, reader.damagedOnLoad) << file.size();
        // A cut keeps the databases and records before it (only the end marker cut off: the
        // origin is whole); other damage costs the origin.
        const bool cut = good.compare(0, file.size(), file) == 0;
        if (!cut)
        {
            EXPECT_TRUE(reader.origins.IsEmpty()) << file.size();
        }
        else if (file.size() >= window - 1)
        {
            EXPECT_FALSE(reader.origins.IsEmpty()) << file.size();
        }
        if (file == good.substr(0, good.size() - 1))
        {
            EXPECT_EQ(Bytes(reader), good);
        }
        ASSERT_TRUE(reader.damagedCopy.HasValue());
        EXPECT_EQ(ReadFileBytes(*reader.damagedCopy), file);
        core::FileSystem::Delete(*reader.damagedCopy);
        // Marked changed, so that what was read is saved over the damaged file.
        EXPECT_NE(reader.ChangeCounter(), reader.SavedCounter()) << file.size();
        EXPECT_EQ(ReadFileBytes(Path()), file);
    }
    WriteFileBytes(Path(), good);
    DatabaseShed reader;
    ASSERT_TRUE(reader.Load(Path()));
    EXPECT_EQ(Bytes(reader), good);
}

// The file written while a transaction runs holds the committed records, and the transaction's
// log is left whole for its own rollback or commit.
TEST(DatabaseShed, SerializeDuringATransactionKeepsItsLog)
{
    DatabaseShed shed;
    Database& database = Add(shed, Key, u"db", 1);
    ObjectStore& store = AddStore(database);
    Put(store, 1, "one");
    Put(store, 2, "two");
    const std::string committed = Bytes(shed);
    StoreTransaction& write = shed.AddTransaction(database.id, 0, EngineA, StoreTransaction::ReadWrite, {});
    Put(store, 1, "ONE", &write.undo);
    Put(store, 3, "three", &write.undo);
    store.DeleteRange(KeyRange::Only(N(2)), &write.undo);
    EXPECT_EQ(Bytes(shed), committed);
    EXPECT_EQ(Bytes(shed), committed);
    EXPECT_EQ(write.undo.entries.Count(), 3u);
    EXPECT_EQ(Values(shed, Key, u"db"), "1=ONE;3=three;");
    database.Rollback(write.undo);
    EXPECT_EQ(Values(shed, Key, u"db"), "1=one;2=two;");
    EXPECT_EQ(Bytes(shed), committed);
}

// Puts at, past and before the last key: the key equal to the last one overwrites it (or is
// refused without overwriting), one past it comes last, one before it goes in its place.
TEST(DatabaseShed, PutsAroundTheLastKeyKeepTheOrderAndOneRecordAKey)
{
    DatabaseShed shed;
    Database& database = Add(shed, Key, u"db", 1);
    ObjectStore& store = AddStore(database);
    Put(store, 10, "a");
    Put(store, 20, "b");
    Put(store, 30, "c");
    Record again;
    again.primaryKey = N(30);
    again.value = core::Array<uint8_t>(reinterpret_cast<const uint8_t*>("x"), 1);
    EXPECT_EQ(store.PutRecord(std::move(again), true, nullptr), ObjectStore::KeyExists);
    EXPECT_EQ(Values(shed, Key, u"db"), "10=a;20=b;30=c;");
    Put(store, 30, "C");
    Put(store, 40, "d");
    Put(store, 25, "e");
    Put(store, 40, "D");
    EXPECT_EQ(Values(shed, Key, u"db"), "10=a;20=b;25=e;30=C;40=D;");
    EXPECT_EQ(store.records.Count(), 5u);
}

TEST(DatabaseShed, RoomIsCheckedPerStorageKeyPerSiteAndOverTheShed)
{
    DatabaseShed shed;
    shed.quota = 100;
    shed.siteQuota = 150;
    shed.totalQuota = 250;
    const StorageKey first{"https://site.test", "https://a.site.test"};
    const StorageKey second{"https://site.test", "https://b.site.test"};
    const StorageKey elsewhere{"https://other.test", "https://other.test"};
    auto storeOf = [&](const StorageKey& key) -> ObjectStore& {
        Database& database = Add(shed, key, u"db", 1);
        database.stores.PushBack(core::MakePtr<ObjectStore>());
        return *database.stores[0];
    };
    ObjectStore& a = storeOf(first);
    ObjectStore& b = storeOf(second);
    ObjectStore& c = storeOf(elsewhere);
    const uint64_t aId = shed.FindDatabase(first, u"db", 2)->id;
    const uint64_t bId = shed.FindDatabase(second, u"db", 2)->id;
    const uint64_t cId = shed.FindDatabase(elsewhere, u"db", 2)->id;

    a.byteTotal = 90;
    EXPECT_TRUE(shed.HasRoom(aId, 10));
    EXPECT_FALSE(shed.HasRoom(aId, 11));
    // The other origin of the site shares the site's room.
    b.byteTotal = 50;
    EXPECT_TRUE(shed.HasRoom(bId, 10));
    EXPECT_FALSE(shed.HasRoom(bId, 11));
    // Another site has its own room, within what the whole shed has left.
    c.byteTotal = 100;
    EXPECT_TRUE(shed.HasRoom(cId, 0));
    c.byteTotal = 95;
    EXPECT_TRUE(shed.HasRoom(cId, 5));
    shed.totalQuota = 238;
    EXPECT_FALSE(shed.HasRoom(cId, 5));
    EXPECT_FALSE(shed.HasRoom(cId, UINT64_MAX));

    shed.LiveInMemoryOnly();
    EXPECT_EQ(shed.quota, DatabaseShed::MemoryOnlyQuota);
    EXPECT_EQ(shed.totalQuota, DatabaseShed::MemoryOnlyTotalQuota);
}

namespace
{
    // Commits the transaction as the bindings do: logged, then taken out.
    void Commit(DatabaseShed& shed, StoreTransaction& transaction)
    {
        const uint64_t id = transaction.id;
        shed.LogCommit(transaction);
        for (uint64_t i = 0; i < shed.transactions.Count(); ++i)
            if (shed.transactions[i]->id == id)
            {
                shed.transactions.RemoveAt(i);
                break;
            }
    }
}

TEST_F(DatabaseShedFile, CommittedTransactionsSurviveALostProcess)
{
    {
        // An old profile: a file and no log.
        DatabaseShed shed;
        Database& database = Add(shed, Key, u"old", 1);
        ObjectStore& store = AddStore(database);
        Put(store, 1, "one");
        Put(store, 2, "two");
        ASSERT_TRUE(shed.Save(Path()));
    }
    std::string expected;
    {
        DatabaseShed shed;
        ASSERT_TRUE(shed.Load(Path()));
        ASSERT_TRUE(shed.OpenJournal(Path()));
        core::SRWLockGuard guard(&shed.lock);
        // An upgrade that makes a new database is logged whole.
        Database& fresh = Add(shed, Other, u"fresh", 0);
        StoreTransaction& upgrade = shed.AddTransaction(fresh.id, 0, EngineA, StoreTransaction::VersionChange, {});
        fresh.version = 3;
        Put(AddStore(fresh), 5, "five");
        Commit(shed, upgrade);
        // Writes, a removal and a moved key generator, logged record by record.
        Database* old = shed.FindDatabase(Key, u"old", 3);
        ASSERT_NE(old, nullptr);
        StoreTransaction& write = shed.AddTransaction(old->id, 0, EngineA, StoreTransaction::ReadWrite, {});
        ObjectStore& store = *old->stores[0];
        Put(store, 2, "TWO", &write.undo);
        Put(store, 3, "three", &write.undo);
        store.DeleteRange(KeyRange::Only(N(1)), &write.undo);
        UndoEntry generator;
        generator.storeId = store.id;
        generator.generatorEntry = true;
        generator.savedGenerator = store.keyGenerator;
        write.undo.Append(std::move(generator));
        store.keyGenerator = 40;
        Commit(shed, write);
        // Neither a running transaction nor a rolled-back one reaches the log.
        StoreTransaction& running = shed.AddTransaction(old->id, 0, EngineB, StoreTransaction::ReadWrite, {});
        Put(store, 9, "uncommitted", &running.undo);
        expected = Bytes(shed);
        // Gone without a save, as a killed process.
    }
    DatabaseShed reread;
    ASSERT_TRUE(reread.Load(Path()));
    ASSERT_TRUE(reread.OpenJournal(Path()));
    core::SRWLockGuard guard(&reread.lock);
    EXPECT_EQ(Values(reread, Key, u"old"), "2=TWO;3=three;");
    EXPECT_EQ(Values(reread, Other, u"fresh"), "5=five;");
    EXPECT_EQ(reread.FindDatabase(Key, u"old", 3)->stores[0]->keyGenerator, 40u);
    EXPECT_EQ(Bytes(reread), expected);
    EXPECT_NE(reread.changeCount, reread.savedCount);
}

// A transaction's appended runs reach the log as the records they left: a replaced and a removed
// appended record, a run that starts below an earlier one, a run on a store that began empty, and
// a file saved while the transaction ran holding the committed records only.
TEST_F(DatabaseShedFile, AppendedRunsReachTheLogAsTheRecordsTheyLeft)
{
    std::string expected;
    std::string filled;
    {
        DatabaseShed shed;
        Database& database = Add(shed, Key, u"db", 1);
        ObjectStore& store = AddStore(database);
        Database& empty = Add(shed, Key, u"e", 1);
        ObjectStore& emptyStore = AddStore(empty);
        for (int i = 0; i < 5; ++i)
            Put(store, i * 2, "old" + std::to_string(i * 2));
        ASSERT_TRUE(shed.Save(Path()));
        ASSERT_TRUE(shed.OpenJournal(Path()));
        core::SRWLockGuard guard(&shed.lock);
        const std::string committed = Bytes(shed);
        const auto putRun = [](ObjectStore& into, int from, int to, const std::string& prefix, UndoLog& log) {
            for (int i = from; i < to; ++i)
                Put(into, i, prefix + std::to_string(i), &log);
        };
        StoreTransaction& write = shed.AddTransaction(database.id, 0, EngineA, StoreTransaction::ReadWrite, {});
        putRun(store, 9, 900, "a", write.undo);
        Put(store, 10, "replaced", &write.undo);
        store.DeleteRange(KeyRange::Only(N(11)), &write.undo);
        putRun(store, 900, 910, "a", write.undo);
        // Everything from 3 goes, so the next run starts after 2, below the first run's 8: the keys
        // 3, 5 and 7 were never in the store before this transaction.
        KeyRange tail;
        tail.lower = N(3);
        store.DeleteRange(tail, &write.undo);
        putRun(store, 3, 40, "b", write.undo);
        Put(store, 1, "one", &write.undo);
        EXPECT_EQ(Bytes(shed), committed);
        Commit(shed, write);
        expected = Values(shed, Key, u"db");
        const std::string between = Bytes(shed);
        StoreTransaction& fill = shed.AddTransaction(empty.id, 0, EngineA, StoreTransaction::ReadWrite, {});
        putRun(emptyStore, 0, 700, "e", fill.undo);
        Put(emptyStore, 3, "three", &fill.undo);
        EXPECT_EQ(Bytes(shed), between);
        Commit(shed, fill);
        filled = Values(shed, Key, u"e");
        // Gone without a save, as a killed process.
    }
    std::string runs = "0=old0;1=one;2=old2;";
    for (int i = 3; i < 40; ++i)
        runs += std::to_string(i) + "=b" + std::to_string(i) + ";";
    EXPECT_EQ(expected, runs);
    DatabaseShed reread;
    ASSERT_TRUE(reread.Load(Path()));
    ASSERT_TRUE(reread.OpenJournal(Path()));
    core::SRWLockGuard guard(&reread.lock);
    EXPECT_EQ(Values(reread, Key, u"db"), expected);
    EXPECT_EQ(Values(reread, Key, u"e"), filled);
    EXPECT_NE(filled.find("2=e2;3=three;4=e4;"), std::string::npos);
    EXPECT_NE(filled.find("699=e699;"), std::string::npos);
}

// A record the store's lowest appended run writes is not written again for its own change: filled
// in descending order (the first put opens a run from the start, every later put lands below the
// last key and logs its own entry), a store leaves the same log as when filled in order.
TEST_F(DatabaseShedFile, EachRecordReachesTheLogOnce)
{
    std::string expected;
    for (int i = 0; i < 500; ++i)
        expected += std::to_string(i) + "=v" + std::to_string(i) + ";";
    std::string logs[2];
    for (int descending = 0; descending < 2; ++descending)
    {
        SCOPED_TRACE(descending ? "descending" : "ascending");
        const core::PathName path = At(descending ? "down.dat" : "up.dat");
        {
            DatabaseShed shed;
            Database& database = Add(shed, Key, u"db", 1);
            ObjectStore& store = AddStore(database);
            ASSERT_TRUE(shed.Save(path));
            ASSERT_TRUE(shed.OpenJournal(path));
            core::SRWLockGuard guard(&shed.lock);
            StoreTransaction& write = shed.AddTransaction(database.id, 0, EngineA, StoreTransaction::ReadWrite, {});
            for (int i = 0; i < 500; ++i)
            {
                const int key = descending ? 499 - i : i;
                Put(store, key, "v" + std::to_string(key), &write.undo);
            }
            Commit(shed, write);
        }
        logs[descending] = ReadFileBytes(browser::StoreJournal::PathFor(path));
        DatabaseShed reread;
        ASSERT_TRUE(reread.Load(path));
        ASSERT_TRUE(reread.OpenJournal(path));
        core::SRWLockGuard guard(&reread.lock);
        EXPECT_EQ(Values(reread, Key, u"db"), expected);
    }
    EXPECT_FALSE(logs[0].empty());
    EXPECT_EQ(logs[1].size(), logs[0].size());
}

// A run that begins on a store the transaction emptied covers it from the start, below an earlier
// run's key: the record it appends reaches the log.
TEST_F(DatabaseShedFile, ARunOnAStoreEmptiedByTheTransactionReachesTheLog)
{
    {
        DatabaseShed shed;
        Database& database = Add(shed, Key, u"db", 1);
        ObjectStore& store = AddStore(database);
        Put(store, 0, "a");
        Put(store, 2, "b");
        ASSERT_TRUE(shed.Save(Path()));
        ASSERT_TRUE(shed.OpenJournal(Path()));
        core::SRWLockGuard guard(&shed.lock);
        StoreTransaction& write = shed.AddTransaction(database.id, 0, EngineA, StoreTransaction::ReadWrite, {});
        Put(store, 3, "c", &write.undo);
        store.DeleteRange(KeyRange{}, &write.undo);
        Put(store, 1, "d", &write.undo);
        Commit(shed, write);
    }
    DatabaseShed reread;
    ASSERT_TRUE(reread.Load(Path()));
    ASSERT_TRUE(reread.OpenJournal(Path()));
    core::SRWLockGuard guard(&reread.lock);
    EXPECT_EQ(Values(reread, Key, u"db"), "1=d;");
}

TEST_F(DatabaseShedFile, DeletedDatabaseStaysDeletedAndTheSaveEmptiesTheLog)
{
    {
        DatabaseShed shed;
        Put(AddStore(Add(shed, Key, u"a", 1)), 1, "x");
        Put(AddStore(Add(shed, Key, u"b", 1)), 1, "y");
        ASSERT_TRUE(shed.Save(Path()));
        ASSERT_TRUE(shed.OpenJournal(Path()));
        core::SRWLockGuard guard(&shed.lock);
        shed.RemoveDatabase(shed.FindDatabase(Key, u"a", 1)->id);
    }
    // Loads the file and its log into the shed and checks that "a" is gone and "b" kept.
    const auto reload = [this](DatabaseShed& shed) {
        ASSERT_TRUE(shed.Load(Path()));
        ASSERT_TRUE(shed.OpenJournal(Path()));
        core::SRWLockGuard guard(&shed.lock);
        EXPECT_EQ(shed.FindDatabase(Key, u"a", 1), nullptr);
        EXPECT_EQ(Values(shed, Key, u"b"), "1=y;");
    };
    {
        DatabaseShed reread;
        reload(reread);
        ASSERT_TRUE(reread.Save(Path()));
    }
    EXPECT_EQ(ReadFileBytes(browser::StoreJournal::PathFor(Path())), "");
    DatabaseShed third;
    reload(third);
}
}
