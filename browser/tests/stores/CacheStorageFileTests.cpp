/*
 * Checks how a cache store is turned into bytes and back, first in memory and then through files,
 * a log and concurrent saves. Most in-memory tests fill a store, serialise it, alter the bytes and
 * load them into another store, then compare the reserialised result or look the records up under
 * the lock. Loading answers two separate questions: its return value says whether the header was
 * accepted, and DamagedOnLoad says whether something after it was lost. The helpers that serialise
 * or load take the store's lock themselves, so tests call them before holding that lock. Save
 * writes the checked form, while the damage tests mostly work on the first version's form, whose
 * layout is simple enough to build by hand.
 */
#include "browser/storage/CacheStorage.h"
#include "browser/tests/stores/CheckedRecordsSupport.h"

#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/PathName.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace cache_storage_file_tests
{
using core::test::ReadFileBytes;
using core::test::WriteFileBytes;
using namespace browser;

// Built from both ends of the view, so NUL bytes inside a value survive into the comparison.
std::string Std(core::StringView text) { return std::string(text.Begin(), text.End()); }

// Sixteen bytes, newline included; the offsets worked out in the tests below start from this
// length.
const std::string Header = "Cache storage 1\n";

// The file as the store writes it now, its every record checked.
std::string CheckedBytes(CacheStorage& store)
{
    // The bytes are copied out while the guard is held. Do not call this with the store's lock
    // already taken: an SRW lock is not recursive, and the thread would wait for itself.
    core::Array<uint8_t> bytes;
    core::SRWLockGuard guard(store.Lock());
    store.Serialize(bytes);
    return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
}

// The same as the first version's file: the damage and cuts below are read in such files, which
// loading still takes.
std::string Serialized(CacheStorage& store) { return browser::test::FirstVersionOf(CheckedBytes(store), Header); }

// Takes the lock for the call only. True does not mean undamaged: a file cut short also gives
// true, so tests check DamagedOnLoad as well.
bool Deserialize(CacheStorage& store, const std::string& bytes)
{
    core::SRWLockGuard guard(store.Lock());
    return store.Deserialize(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Fills the request and response with recognisable values, so that a field dropped or swapped in
// serialising shows up in a byte comparison.
CachedEntry FullEntry(const char* url, const char* body)
{
    CachedEntry entry;
    entry.request.method = "GET";
    entry.request.url = url;
    entry.request.headers.PushBack(core::StringPair{"accept", "text/html"});
    // The length is given because the value has a NUL in the middle; without it the string would
    // end after one byte.
    entry.request.headers.PushBack(core::StringPair{"x-bytes", core::String("\xFF\x00z", 3)});
    entry.request.mode = "no-cors";
    entry.request.credentials = "include";
    entry.request.cache = "no-store";
    entry.request.redirect = "manual";
    entry.request.referrer = "https://ref.example/";
    entry.request.referrerPolicy = "origin";
    entry.request.integrity = "sha256-abc";
    entry.request.destination = "script";
    entry.response.type = "cors";
    entry.response.url = url;
    entry.response.redirected = true;
    entry.response.status = 404;
    entry.response.statusText = "Not Found";
    entry.response.headers.PushBack(core::StringPair{"vary", "accept"});
    entry.response.hasBody = true;
    // Three bytes that are not text follow the body, so even an empty body is stored as 3 bytes,
    // and "console.log(1)" as 14 + 3 = 17.
    const std::string bytes = std::string(body) + std::string("\0\x01\xFE", 3);
    entry.response.body = core::Array<uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return entry;
}

// Stores one entry through the batch call and passes its result on, to be compared with
// CacheStorage::PutDone where the outcome matters.
uint8_t Put(CacheStorage& store, uint64_t id, CachedEntry entry)
{
    core::Array<CachedEntry> entries;
    entries.PushBack(std::move(entry));
    return store.PutAll(id, entries);
}

// A store with two keys, three caches, a name beyond the Basic
// Multilingual Plane and an empty cache.
void Fill(CacheStorage& store)
{
    const storage::StorageKey a{"https://example.com", "https://www.example.com"};
    // The empty site matters: this key's record begins with the marker 01 and four zero length
    // bytes, the pattern that later tests search for to find where the second key starts.
    const storage::StorageKey b{"", "https://other.example"};
    const uint64_t v1 = store.Open(a, core::WideString(L"v1"));
    // The name is x, a surrogate pair and then a low surrogate without its partner: four UTF-16
    // units before the final 0. A conversion to UTF-8 and back could not be relied on to keep the
    // last one.
    const wchar_t emoji[] = {L'x', 0xD83D, 0xDE00, 0xDFFF, 0};
    const uint64_t odd = store.Open(a, core::WideString(emoji));
    store.Open(b, core::WideString(L"empty"));
    Put(store, v1, FullEntry("https://www.example.com/app.js", "console.log(1)"));
    Put(store, v1, FullEntry("https://www.example.com/style.css", ""));
    Put(store, odd, FullEntry("https://www.example.com/img", "PNG"));
}

class CacheStorageFile : public core::test::TemporaryFolderTest
{
protected:
    CacheStorageFile() : TemporaryFolderTest("csf") {}

    core::PathName Path() const { return At("CacheStorage.dat"); }
};

TEST(CacheStorageBytes, EmptyStoreIsHeaderAndTerminator)
{
    CacheStorage store;
    EXPECT_EQ(Serialized(store), Header + std::string(1, '\0'));
    CacheStorage reader;
    EXPECT_TRUE(Deserialize(reader, Header + std::string(1, '\0')));
    EXPECT_EQ(Serialized(reader), Header + std::string(1, '\0'));
}

TEST(CacheStorageBytes, RoundTripIsExact)
{
    CacheStorage store;
    Fill(store);
    const std::string bytes = Serialized(store);
    CacheStorage reader;
    ASSERT_TRUE(Deserialize(reader, bytes));
    EXPECT_EQ(Serialized(reader), bytes);
    // A whole load counts as one change, however many keys and caches it brings in.
    EXPECT_EQ(reader.ChangeCounter(), 1u);

    core::SRWLockGuard guard(reader.Lock());
    const CacheStorage::KeyRecord* record = reader.FindKey({"https://example.com", "https://www.example.com"});
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->ids.Count(), 2u);
    const CacheStorage::Cache* odd = reader.FindCache(record->ids[1]);
    ASSERT_EQ(odd->name.Length(), 4u);
    EXPECT_EQ(odd->name[1], 0xD83D);
    EXPECT_EQ(odd->name[2], 0xDE00);
    EXPECT_EQ(odd->name[3], 0xDFFF); // a lone surrogate stays as it was
    const CacheStorage::Cache* v1 = reader.FindCache(record->ids[0]);
    ASSERT_EQ(v1->entries.Count(), 2u);
    const CachedEntry& entry = v1->entries[0];
    EXPECT_EQ(Std(entry.request.headers[1].second), std::string("\xFF\x00z", 3));
    EXPECT_EQ(Std(entry.request.destination), "script");
    EXPECT_EQ(entry.response.status, 404u);
    EXPECT_TRUE(entry.response.redirected);
    EXPECT_EQ(entry.response.body.Count(), 17u);
    // Handles are not part of what is stored: a loaded cache is listed but nobody holds it open.
    EXPECT_EQ(v1->openCount, 0);
    EXPECT_TRUE(v1->listed);
}

// Pins the first version's layout byte by byte, so that writer and reader cannot drift together
// while round trips still pass.
TEST(CacheStorageBytes, LayoutOfOneRecord)
{
    CacheStorage store;
    store.Open({"s", "o"}, core::WideString(L"n"));
    // In order: key marker, site, origin, number of caches, the cache's name, number of entries,
    // end marker. Strings carry a four-byte little-endian length; the name's length counts UTF-16
    // units, so "n" has length 1 but takes two bytes. The explicit total of 26 is needed because
    // the literal is full of NULs.
    const std::string expected = Header + std::string("\x01"
                                                      "\x01\0\0\0s"
                                                      "\x01\0\0\0o"
                                                      "\x01\0\0\0"
                                                      "\x01\0\0\0n\0"
                                                      "\0\0\0\0"
                                                      "\0",
                                                      1 + 5 + 5 + 4 + 6 + 4 + 1);
    EXPECT_EQ(Serialized(store), expected);
}

TEST(CacheStorageBytes, WrongHeaderIsRefused)
{
    const std::string good = Header + std::string(1, '\0');
    for (size_t i = 0; i < Header.size(); ++i)
    {
        std::string bad = good;
        // Flipping the lowest bit keeps the length and always changes the byte; on the version
        // digit it turns '1' into '0'.
        bad[i] = static_cast<char>(bad[i] ^ 0x01);
        CacheStorage store;
        EXPECT_FALSE(Deserialize(store, bad)) << i;
        EXPECT_EQ(store.ChangeCounter(), 0u);
    }
    CacheStorage store;
    EXPECT_FALSE(Deserialize(store, "Cache storage 3\n" + std::string(1, '\0')));
    // As long as the header but wrong in its last byte, so it counts as another file and not as
    // this one cut short.
    EXPECT_FALSE(Deserialize(store, "Cache storage 1X"));
    // Cut inside the header, or empty: the store's file, damaged, with nothing in it.
    for (const std::string& cut : {std::string("Cache stor"), std::string(), Header.substr(0, Header.size() - 1)})
    {
        // A proper beginning of the header, even of no bytes, is accepted as damage, whereas a
        // differing byte is refused.
        CacheStorage damaged;
        EXPECT_TRUE(Deserialize(damaged, cut)) << cut;
        EXPECT_EQ(damaged.DamagedOnLoad(), 1u) << cut;
    }
}

// A file cut anywhere past its header keeps the keys' records before the cut, and of the key it
// falls in the caches and entries read whole before it; the cut is counted as damage, and the
// store's own caches stay.
TEST(CacheStorageBytes, CutFilesKeepTheRecordsBeforeTheCut)
{
    CacheStorage source;
    Fill(source);
    const std::string bytes = Serialized(source);
    // The search starts one byte after the header to step over the first key's own marker.
    const size_t secondKey = bytes.find(std::string("\x01\0\0\0\0", 5), Header.size() + 1);
    ASSERT_NE(std::string::npos, secondKey);
    // Just after the first key's first entry ends: where its second entry's URL begins, less the
    // request's method and the URL's length.
    const size_t secondEntry = bytes.find("https://www.example.com/style.css");
    ASSERT_NE(std::string::npos, secondEntry);
    uint64_t previous = 0;
    // The loop ends one byte short of the full file, so the last case lacks only the end marker,
    // and that too must count as damage.
    for (size_t length = Header.size(); length < bytes.size(); ++length)
    {
        SCOPED_TRACE(length);
        CacheStorage store;
        // Under a key the file does not have, so its survival shows that loading adds to the store
        // and does not clear it.
        const uint64_t kept = store.Open({"mine", "mine"}, core::WideString(L"kept"));
        ASSERT_TRUE(Deserialize(store, bytes.substr(0, length)));
        EXPECT_EQ(1u, store.DamagedOnLoad());
        // Taken only now, since Deserialize above locks for itself; the pointers found below are
        // used while it is held.
        core::SRWLockGuard guard(store.Lock());
        EXPECT_NE(store.FindCache(kept), nullptr);
        uint64_t entries = 0;
        const CacheStorage::KeyRecord* first = store.FindKey({"https://example.com", "https://www.example.com"});
        if (first != nullptr)
            for (const uint64_t id : first->ids)
                for (const CachedEntry& entry : store.FindCache(id)->entries)
                {
                    ++entries;
                    const std::string url = Std(entry.request.url);
                    EXPECT_TRUE(url == "https://www.example.com/app.js" || url == "https://www.example.com/style.css" ||
                                url == "https://www.example.com/img")
                        << url;
                }
        // A longer cut keeps no less.
        EXPECT_GE(entries, previous);
        previous = entries;
        // From this length on the first key's record is complete: two caches, with two entries in
        // v1 and one in the other.
        if (length >= secondKey)
        {
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(2u, first->ids.Count());
            EXPECT_EQ(3u, entries);
        }
        if (length == secondEntry)
        {
            EXPECT_EQ(1u, entries) << "the entry before the cut is kept";
        }
    }
}

// A key whose record comes twice (a changed byte that made one origin's name another's) is damage,
// said, and its caches are never merged into the other's.
TEST(CacheStorageBytes, AKeyThatComesTwiceIsDamage)
{
    CacheStorage source;
    Fill(source);
    const std::string bytes = Serialized(source);
    const size_t secondKey = bytes.find(std::string("\x01\0\0\0\0", 5), Header.size() + 1);
    ASSERT_NE(std::string::npos, secondKey);
    // The copy's changed body has the same 14 characters as the old one, so the length stored
    // before it remains right and the record is well formed; only the repeated key makes it
    // damage.
    std::string first = bytes.substr(Header.size(), secondKey - Header.size());
    // The copy's first entry's body differs, so that a merge would show.
    first.replace(first.find("console.log(1)"), 14, "console.log(2)");
    CacheStorage store;
    // Header, first key, altered copy of the first key, then the second key with the end marker.
    ASSERT_TRUE(Deserialize(store, Header + bytes.substr(Header.size(), secondKey - Header.size()) + first +
                                       bytes.substr(secondKey)));
    EXPECT_EQ(1u, store.DamagedOnLoad());
    // The first of the two records wins, and the second key after them is still read.
    EXPECT_EQ(Serialized(store), bytes);
}

// What no writer writes is damage, not a record: zeros over a key's record, or over one entry of
// it, cost that key's record; reading goes on at the next key's, and the damage is counted.
TEST(CacheStorageBytes, ZerosAndForeignMarkersCostTheirKeysRecordOnly)
{
    CacheStorage source;
    Fill(source);
    const std::string bytes = Serialized(source);
    const size_t secondKey = bytes.find(std::string("\x01\0\0\0\0", 5), Header.size() + 1);
    ASSERT_NE(std::string::npos, secondKey);
    // Walks the layout by hand: each string is four length bytes and its text. With a site of 19
    // bytes and an origin of 23, site is at 17, origin at 17 + 4 + 19 = 40 and the count of caches
    // at 40 + 4 + 23 = 67.
    const size_t site = Header.size() + 1;
    // Reads just the lowest of the four length bytes, which is enough while the test's strings
    // stay under 256 bytes.
    const uint32_t siteLength = static_cast<uint8_t>(bytes[site]);
    const size_t origin = site + 4 + siteLength;
    const uint32_t originLength = static_cast<uint8_t>(bytes[origin]);
    const size_t count = origin + 4 + originLength;
    // Overwrites without changing the size, so the offsets found above remain valid for the
    // altered copy.
    const auto zeroed = [&](size_t from, size_t length) {
        std::string out = bytes;
        out.replace(from, length, std::string(length, '\0'));
        return out;
    };
    const size_t body = bytes.find("console.log(1)");
    ASSERT_NE(std::string::npos, body);
    std::string foreignMarker = bytes;
    foreignMarker[Header.size()] = '\x02';
    struct Case
    {
        const char* what;
        std::string bytes;
        // Whether the second key's record comes through.
        bool secondKept;
    };
    // The first case zeroes everything up to the end of the file, the second key's record with it,
    // which is why nothing is left to go on with there. The other three leave that record intact,
    // and reading must find it again.
    const Case cases[] = {
        {"zeros from the first key's count of caches on", bytes.substr(0, count) + std::string(bytes.size() - count, '\0'),
         false},
        {"64 zeros over an entry", zeroed(body - 40, 64), true},
        {"64 zeros over the first key's site", zeroed(site, 64), true},
        {"a marker that is none", foreignMarker, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CacheStorage store;
        ASSERT_TRUE(Deserialize(store, c.bytes));
        EXPECT_EQ(1u, store.DamagedOnLoad());
        core::SRWLockGuard guard(store.Lock());
        EXPECT_EQ(nullptr, store.FindKey({"https://example.com", "https://www.example.com"}));
        // Compared with the expected flag, so a key that appears where it should be lost fails the
        // test too.
        EXPECT_EQ(c.secondKept, store.FindKey({"", "https://other.example"}) != nullptr);
    }
}

TEST(CacheStorageBytes, TrailingBytesAreDamageAfterWholeRecords)
{
    CacheStorage source;
    Fill(source);
    const std::string bytes = Serialized(source);
    CacheStorage withTrailer;
    EXPECT_TRUE(Deserialize(withTrailer, bytes + "garbage after the end"));
    // The bytes after the end marker are dropped, and none of them come back when the store is
    // written again.
    EXPECT_EQ(Serialized(withTrailer), bytes);
    EXPECT_EQ(1u, withTrailer.DamagedOnLoad());
    CacheStorage whole;
    EXPECT_TRUE(Deserialize(whole, bytes));
    EXPECT_EQ(0u, whole.DamagedOnLoad());
}

// Counts that promise more than the file holds fail at the end of the data,
// without reserving room for what they promise.
TEST(CacheStorageBytes, HugeCountsFailQuickly)
{
    // Read as a little-endian count this is 4294967295, far beyond the few bytes that follow it.
    const std::string huge("\xFF\xFF\xFF\xFF", 4);
    const std::string empty("\0\0\0\0", 4);
    const std::string one("\x01\0\0\0o", 5);
    // Each case is a valid beginning up to one count. The last one promises 0x80000000 UTF-16
    // units; doubled into bytes that is 2^32, which wraps to 0 in 32 bits, so the size has to be
    // compared in a wider type or before doubling.
    const std::string cases[] = {
        Header + "\x01" + empty + one + huge,                                      // caches
        Header + "\x01" + empty + one + std::string("\x01\0\0\0", 4) + empty + huge, // entries
        Header + "\x01" + huge + "x",                                               // a string length
        Header + "\x01" + empty + one + std::string("\x01\0\0\0", 4) + std::string("\0\0\0\x80", 4), // UTF-16 units
    };
    for (const std::string& bytes : cases)
    {
        CacheStorage store;
        EXPECT_TRUE(Deserialize(store, bytes));
        EXPECT_EQ(1u, store.DamagedOnLoad());
        // The cache read whole before the entries' count is kept, as it would be before a cut.
        if (&bytes == &cases[1])
        {
            // One cache with an empty name and no entries: the promised entries are gone, but
            // their cache is not.
            EXPECT_EQ(Serialized(store), Header + "\x01" + empty + one + std::string("\x01\0\0\0", 4) + empty + empty +
                                             std::string(1, '\0'));
        }
        else
        {
            EXPECT_EQ(Serialized(store), Header + std::string(1, '\0'));
        }
    }
}

TEST(CacheStorageBytes, ReaderStopsAtTheEnd)
{
    // One byte, then a string with length 2, then two bytes over: 1 + 4 + 2 = 7 of the 9 are used
    // before the failing read.
    const uint8_t data[] = {0x05, 0x02, 0x00, 0x00, 0x00, 'h', 'i', 0x09, 0x00};
    ByteReader reader(data, sizeof data);
    EXPECT_EQ(reader.ReadByte(), 5u);
    EXPECT_EQ(Std(reader.ReadString()), "hi");
    EXPECT_EQ(reader.ReadUint32(), 0u); // needs four, two remain
    EXPECT_TRUE(reader.Failed());
    // A read that does not fit consumes nothing, so the two bytes are still counted as remaining.
    EXPECT_EQ(reader.Remaining(), 2u);
    EXPECT_EQ(reader.ReadByte(), 0u); // nothing more is read once failed
    EXPECT_EQ(reader.Remaining(), 2u);

    core::Array<uint8_t> out;
    // The lowest byte goes first: 04 03 02 01.
    AppendUint32LE(out, 0x01020304);
    ASSERT_EQ(out.Count(), 4u);
    EXPECT_EQ(out[0], 4u);
    EXPECT_EQ(out[3], 1u);
}

TEST(CacheStorageBytes, MergeReplacesListedCachesOfTheSameName)
{
    CacheStorage source;
    Fill(source);
    const std::string bytes = Serialized(source);

    CacheStorage store;
    const storage::StorageKey a{"https://example.com", "https://www.example.com"};
    // The file also has a cache v1 under this key, while "mine" exists only in the store.
    const uint64_t existing = store.Open(a, core::WideString(L"v1"));
    const uint64_t mine = store.Open(a, core::WideString(L"mine"));
    Put(store, existing, FullEntry("https://www.example.com/replaced", ""));
    ASSERT_TRUE(Deserialize(store, bytes));

    core::SRWLockGuard guard(store.Lock());
    const CacheStorage::KeyRecord* record = store.FindKey(a);
    ASSERT_EQ(record->ids.Count(), 3u);
    // The replaced cache keeps its id and its place, so an id handed out before the load still
    // finds it.
    EXPECT_EQ(record->ids[0], existing);
    EXPECT_EQ(record->ids[1], mine);
    const CacheStorage::Cache* v1 = store.FindCache(existing);
    // The entries are replaced and not added to: the two from the file are there and the earlier
    // one is gone.
    ASSERT_EQ(v1->entries.Count(), 2u);
    EXPECT_EQ(Std(v1->entries[0].request.url), "https://www.example.com/app.js");
    // The file holds no ids. The cache new to this store gets a fresh one, higher than those
    // already given out.
    EXPECT_GT(record->ids[2], mine);
}

TEST_F(CacheStorageFile, SaveAndLoad)
{
    CacheStorage store;
    Fill(store);
    EXPECT_TRUE(store.NeedsSaving());
    ASSERT_TRUE(store.Save(Path()));
    EXPECT_FALSE(store.NeedsSaving());
    // The companion file used while writing must not be left behind once the save has succeeded.
    EXPECT_FALSE(core::FileSystem::IsFile(core::FileSystem::NewFilePath(Path())));
    // Compared with the checked form, since that is what Save writes; the first version's form is
    // only read.
    EXPECT_EQ(ReadFileBytes(Path()), CheckedBytes(store));

    CacheStorage reader;
    ASSERT_TRUE(reader.Load(Path()));
    EXPECT_FALSE(reader.NeedsSaving());
    EXPECT_EQ(Serialized(reader), Serialized(store));
}

TEST_F(CacheStorageFile, MissingFileAndCompanion)
{
    CacheStorage store;
    // A missing file is an ordinary empty store, not a failure.
    EXPECT_TRUE(store.Load(Path()));
    EXPECT_EQ(Serialized(store), Header + std::string(1, '\0'));

    CacheStorage source;
    Fill(source);
    // Only the companion exists here, as when a save stopped before the companion took the main
    // file's name; Load must pick it up.
    WriteFileBytes(core::FileSystem::NewFilePath(Path()), Serialized(source));
    CacheStorage reader;
    ASSERT_TRUE(reader.Load(Path()));
    EXPECT_EQ(Serialized(reader), Serialized(source));
}

// A damaged file is left as it was and kept as a copy, which the next save does not write over.
TEST_F(CacheStorageFile, DamagedFileIsLeftAloneAndKeptAsACopy)
{
    // After the marker the letters "trun" stand where the site's length belongs, which makes a
    // length far beyond the file.
    WriteFileBytes(Path(), Header + "\x01truncated");
    CacheStorage store;
    EXPECT_TRUE(store.Load(Path()));
    EXPECT_EQ(1u, store.DamagedOnLoad());
    EXPECT_EQ(Serialized(store), Header + std::string(1, '\0'));
    EXPECT_EQ(ReadFileBytes(Path()), Header + "\x01truncated");
    ASSERT_TRUE(store.DamagedCopy().HasValue());
    // The save replaces the damaged file itself, so from here on the copy is the only place that
    // still has the old bytes.
    ASSERT_TRUE(store.Save(Path()));
    EXPECT_EQ(ReadFileBytes(*store.DamagedCopy()), Header + "\x01truncated");
}

TEST_F(CacheStorageFile, KeysWithoutListedCachesAreNotWritten)
{
    CacheStorage store;
    const storage::StorageKey gone{"https://gone.example", "https://gone.example"};
    store.Open(gone, core::WideString(L"only"));
    EXPECT_TRUE(store.Delete(gone, core::WideString(L"only")));
    const uint64_t held = store.Open({"s", "o"}, core::WideString(L"held"));
    // Holding the cache keeps it alive after its deletion, though no longer listed. It must stay
    // out of the file just like the one that nobody held.
    store.Retain(held);
    EXPECT_TRUE(store.Delete({"s", "o"}, core::WideString(L"held")));
    ASSERT_TRUE(store.Save(Path()));
    EXPECT_EQ(browser::test::FirstVersionOf(ReadFileBytes(Path()), Header), Header + std::string(1, '\0'));

    CacheStorage reader;
    ASSERT_TRUE(reader.Load(Path()));
    core::SRWLockGuard guard(reader.Lock());
    EXPECT_EQ(reader.FindKey(gone), nullptr);
}

TEST_F(CacheStorageFile, FailedSaveKeepsTheStoreMarkedChanged)
{
    // An ordinary file stands where the path below needs a folder, so the save cannot create
    // anything there.
    WriteFileBytes(At("blocker"), "x");
    CacheStorage store;
    store.Open({"s", "o"}, core::WideString(L"n"));
    EXPECT_FALSE(store.Save(At("blocker/CacheStorage.dat")));
    EXPECT_TRUE(store.NeedsSaving());
    EXPECT_EQ(store.SavedCounter(), 0u);
}

// Changes that race with saves are never lost: whenever the store says it
// has nothing left to save, the file holds everything.
TEST_F(CacheStorageFile, ChangesDuringSavesStayMarked)
{
    CacheStorage store;
    std::atomic<bool> done{false};
    // Each of the 150 names is new, so each call is a real change that may fall between a save's
    // copying of the store and its marking as saved.
    std::thread writer([&]() {
        for (int i = 0; i < 150; ++i)
            store.Open({"s", "o"}, core::WideString(std::to_wstring(i).c_str()));
        done = true;
    });
    while (!done)
        ASSERT_TRUE(store.Save(Path()));
    writer.join();
    // The writer has ended, so the store no longer changes. If the last save missed something the
    // store must still say so; if it says nothing is left, the file must already match.
    if (!store.NeedsSaving())
    {
        EXPECT_EQ(ReadFileBytes(Path()), CheckedBytes(store));
    }
    ASSERT_TRUE(store.Save(Path()));
    EXPECT_FALSE(store.NeedsSaving());
    EXPECT_EQ(ReadFileBytes(Path()), CheckedBytes(store));
}

// Damaged copies of a real file: the reader never crashes; it takes the
// file whole or leaves the store untouched.
TEST(CacheStorageBytes, FuzzedFilesNeverBreakTheReader)
{
    CacheStorage source;
    Fill(source);
    const std::string original = Serialized(source);
    // A fixed seed gives the same edits on each run, so a failing round can be repeated. It must
    // not be 0, because the shifts and XORs below would then yield 0 for ever.
    uint64_t state = 0xD1B54A32D192ED03ull;
    const auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int round = 0; round < 2000; ++round)
    {
        std::string bytes = original;
        // The number of edits, 1 to 4, is drawn once when the loop starts.
        for (uint64_t e = 0, edits = 1 + next() % 4; e < edits; ++e)
        {
            // Edits fall after the header, so the rounds exercise the reading of records and not
            // the header check.
            const size_t at = Header.size() + next() % (bytes.size() - Header.size());
            switch (next() % 3)
            {
            case 0:
                bytes[at] = static_cast<char>(next());
                break;
            case 1:
                bytes[at] = static_cast<char>(next() % 2 ? 0xFF : 0x00);
                break;
            default:
                // Removing 1 to 4 bytes shifts all that follows, so lengths and counts are then
                // read from the wrong places; erase stops at the end of the string by itself.
                bytes.erase(at, 1 + next() % 4);
                break;
            }
            // Without this a further edit could take a remainder by zero when choosing its
            // position.
            if (bytes.size() <= Header.size())
                break;
        }
        CacheStorage store;
        // Taken from the still empty store as the form to compare with if the load is refused.
        const std::string empty = Serialized(store);
        if (Deserialize(store, bytes))
        {
            // What was taken serialises again into a readable file.
            CacheStorage again;
            EXPECT_TRUE(Deserialize(again, Serialized(store)));
        }
        else
        {
            EXPECT_EQ(Serialized(store), empty);
            EXPECT_EQ(store.ChangeCounter(), 0u);
        }
    }
}

TEST_F(CacheStorageFile, AcknowledgedChangesSurviveALostProcess)
{
    const storage::StorageKey key{"https://example.com", "https://www.example.com"};
    {
        // An old profile: a file and no log.
        CacheStorage store;
        Fill(store);
        ASSERT_TRUE(store.Save(Path()));
    }
    std::string expected;
    {
        CacheStorage store;
        ASSERT_TRUE(store.Load(Path()));
        // The log is opened after the load because its changes apply on top of what the file
        // holds.
        ASSERT_TRUE(store.OpenJournal(Path()));
        // This name is already in the file, so v1 is the loaded cache, while v2 below is a new
        // one; the log has to carry changes to both.
        const uint64_t v1 = store.Open(key, core::WideString(L"v1"));
        const uint64_t v2 = store.Open(key, core::WideString(L"v2"));
        ASSERT_EQ(Put(store, v2, FullEntry("https://www.example.com/new", "fresh")), CacheStorage::PutDone);
        ASSERT_EQ(Put(store, v1, FullEntry("https://www.example.com/app.js", "replaced")), CacheStorage::PutDone);
        CachedRequest query;
        // The stored URL has no query part, so this matches only because ignoreSearch is set.
        query.url = "https://www.example.com/style.css?v=2";
        CacheQueryOptions options;
        options.ignoreSearch = true;
        options.ignoreVary = true;
        ASSERT_TRUE(store.DeleteEntries(v1, query, options));
        const wchar_t emoji[] = {L'x', 0xD83D, 0xDE00, 0xDFFF, 0};
        ASSERT_TRUE(store.Delete(key, core::WideString(emoji)));
        // Taken before the store goes out of scope; the file on disk still has the state from
        // before these changes.
        expected = Serialized(store);
        // Gone without a save, as a killed process.
    }
    {
        CacheStorage reread;
        ASSERT_TRUE(reread.Load(Path()));
        ASSERT_TRUE(reread.OpenJournal(Path()));
        EXPECT_EQ(Serialized(reread), expected);
        // The changes replayed from the log are not yet in the main file, so the store counts as
        // unsaved.
        EXPECT_TRUE(reread.NeedsSaving());
        // The full save takes the log's place.
        ASSERT_TRUE(reread.Save(Path()));
    }
    // The log is emptied and not removed; replaying old changes over the newer file is thus ruled
    // out.
    EXPECT_EQ(ReadFileBytes(StoreJournal::PathFor(Path())), "");
    // With the log empty, this store shows that the full save alone carries the whole state.
    CacheStorage third;
    ASSERT_TRUE(third.Load(Path()));
    ASSERT_TRUE(third.OpenJournal(Path()));
    EXPECT_EQ(Serialized(third), expected);
}

// Changes made without OpenJournal stay in memory: no log file may appear beside a store that
// never asked for one.
TEST_F(CacheStorageFile, StoreWithoutItsLogWritesNone)
{
    CacheStorage store;
    Fill(store);
    EXPECT_FALSE(core::FileSystem::IsFile(StoreJournal::PathFor(Path())));
}
}

namespace cache_storage_file_tests
{
// One byte changed anywhere in a record (a newline written into the file) is damage, said and
// copied, never a cache whose entry silently holds another value; the first version's file, which
// had no checksums, still loads whole.
TEST(CacheStorageChecked, OneChangedByteIsDamageNeverAChangedValue)
{
    CacheStorage source;
    const uint64_t id = source.Open({"https://a.example", "https://a.example"}, core::WideString(L"v1"));
    core::Array<CachedEntry> entries;
    entries.PushBack(FullEntry("https://a.example/one", "first body"));
    entries.PushBack(FullEntry("https://a.example/two", "second body"));
    ASSERT_EQ(CacheStorage::PutDone, source.PutAll(id, entries));
    const std::string checked = CheckedBytes(source);
    {
        CacheStorage older;
        // Loads the form without checksums and writes it again in the checked form, which must
        // equal the original byte for byte.
        ASSERT_TRUE(Deserialize(older, Serialized(source)));
        EXPECT_EQ(0u, older.DamagedOnLoad());
        EXPECT_EQ(checked, CheckedBytes(older));
    }
    for (size_t at = Header.size(); at < checked.size(); ++at)
    {
        std::string changed = checked;
        // A byte that is already a newline becomes a carriage return, so each round really changes
        // something.
        changed[at] = changed[at] == '\n' ? '\r' : '\n';
        CacheStorage reader;
        ASSERT_TRUE(Deserialize(reader, changed)) << at;
        // Damage that is reported may cost records. Only a load that reports none has to give back
        // exactly the original store.
        if (reader.DamagedOnLoad() == 0)
        {
            EXPECT_EQ(checked, CheckedBytes(reader)) << "byte " << at << " changed a value unsaid";
        }
    }
}
}
