/*
 * Exercises a cache store keyed by storage key, cache name and entry by calling it directly and
 * checking its results, the order of what it holds and its change counter. Open turns a key and
 * name into an id, and puts, matches and entry deletes then work on that id. Small builders make
 * requests and entries, while two readers turn the store's contents into plain string lists that
 * can be compared in order. Several tests read the change counter before a step, so that a refused
 * or empty operation can be told from a real change. Lookups that hand out pointers, and the usage
 * count, run under the store's lock; opening, putting, matching and deleting are called without
 * it.
 */
#include "browser/storage/CacheStorage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cache_storage_tests
{
using namespace browser;

namespace
{
    // Copies by range, so the view needs no terminating zero, and results compare as std::string.
    std::string Std(core::StringView text) { return std::string(text.Begin(), text.End()); }

    core::WideString Name(const wchar_t* text) { return core::WideString(text); }

    // The first part is the top-level site and the second the origin. The order matters, since
    // swapping them names another key.
    const storage::StorageKey KeyA{"https://example.com", "https://www.example.com"};

    // The URL goes into both the request and the response, so it counts twice in the entry's size.
    // Response headers come before request headers in the parameter list, which is easy to mix up
    // in the Vary tests.
    CachedEntry Entry(const char* url, const char* body = "", core::StringPairArray responseHeaders = {},
                      core::StringPairArray requestHeaders = {})
    {
        CachedEntry entry;
        entry.request.url = url;
        entry.request.headers = std::move(requestHeaders);
        entry.response.url = url;
        entry.response.headers = std::move(responseHeaders);
        entry.response.hasBody = true;
        // The length comes from strlen, so a test body ends at its first zero byte and its
        // terminator is not stored.
        entry.response.body = core::Array<uint8_t>(reinterpret_cast<const uint8_t*>(body), __builtin_strlen(body));
        return entry;
    }

    // The method is left at its default, GET, so tests that depend on the method vary the stored
    // entry instead.
    CachedRequest Query(const char* url, core::StringPairArray headers = {})
    {
        CachedRequest request;
        request.url = url;
        request.headers = std::move(headers);
        return request;
    }

    // Keeps order, repeats and letter case exactly as given. The tests for repeated vary headers
    // and for a wrongly cased name rely on that.
    core::StringPairArray Headers(std::initializer_list<std::pair<const char*, const char*>> pairs)
    {
        core::StringPairArray headers;
        for (const auto& pair : pairs)
            headers.PushBack(core::StringPair{core::String(pair.first), core::String(pair.second)});
        return headers;
    }

    // Stores a batch of one and passes on PutAll's result. A batch of one cannot clash with
    // itself, so tests of duplicates call PutAll directly.
    uint8_t Put(CacheStorage& store, uint64_t id, CachedEntry entry)
    {
        core::Array<CachedEntry> entries;
        entries.PushBack(std::move(entry));
        return store.PutAll(id, entries);
    }

    // A null query selects all entries of the cache, and false as the fourth argument lets more
    // than one come back. The list follows stored order, which the replace and delete tests
    // compare. An unknown id gives an empty list, so an empty result alone does not prove that the
    // cache exists.
    std::vector<std::string> Urls(CacheStorage& store, uint64_t id)
    {
        core::Array<CachedEntry> entries;
        store.Match(id, nullptr, CacheQueryOptions(), false, entries);
        std::vector<std::string> urls;
        for (const CachedEntry& entry : entries)
            urls.push_back(Std(entry.request.url));
        return urls;
    }

    // Takes the store's lock itself, so a caller must not already hold it. A key without a record
    // gives an empty list. Each id in a record must still have its cache, because the result of
    // FindCache is dereferenced unchecked.
    std::vector<std::string> Names(CacheStorage& store, const storage::StorageKey& key)
    {
        // Held until the names are copied out, as the record and cache pointers lead into the
        // store's own data.
        core::SRWLockGuard guard(store.Lock());
        std::vector<std::string> names;
        if (const CacheStorage::KeyRecord* record = store.FindKey(key))
            for (const uint64_t id : record->ids)
                names.push_back(Std(store.FindCache(id)->name.ToUtf8()));
        return names;
    }
}

TEST(CacheStorage, NewRecordsHaveTheirDefaults)
{
    const CachedRequest request;
    EXPECT_EQ(Std(request.method), "GET");
    EXPECT_EQ(Std(request.mode), "cors");
    EXPECT_EQ(Std(request.credentials), "same-origin");
    EXPECT_EQ(Std(request.cache), "default");
    EXPECT_EQ(Std(request.redirect), "follow");
    EXPECT_EQ(Std(request.referrer), "about:client");
    const CachedResponse response;
    EXPECT_EQ(Std(response.type), "default");
    EXPECT_EQ(response.status, 200u);
    EXPECT_FALSE(response.hasBody);
    // 268435456 bytes is 256 * 1024 * 1024, the quota of a store built without an argument.
    EXPECT_EQ(CacheStorage().Quota(), 268435456u);
}

TEST(CacheStorage, OpenIsIdempotentPerKey)
{
    CacheStorage store;
    const uint64_t first = store.Open(KeyA, Name(L"v1"));
    // Creating the cache counts as one change; opening it again below returns the same id and
    // leaves the counter at 1.
    EXPECT_EQ(store.ChangeCounter(), 1u);
    EXPECT_EQ(store.Open(KeyA, Name(L"v1")), first);
    EXPECT_EQ(store.ChangeCounter(), 1u);
    // Another origin, or the same origin under another top-level site, is
    // another storage key.
    const uint64_t otherOrigin = store.Open({"https://example.com", "https://cdn.example.com"}, Name(L"v1"));
    const uint64_t otherSite = store.Open({"https://example.org", "https://www.example.com"}, Name(L"v1"));
    const uint64_t noSite = store.Open({"", "https://www.example.com"}, Name(L"v1"));
    EXPECT_NE(otherOrigin, first);
    EXPECT_NE(otherSite, first);
    EXPECT_NE(noSite, first);
    EXPECT_NE(otherSite, otherOrigin);
    // Names compare unit for unit.
    EXPECT_NE(store.Open(KeyA, Name(L"V1")), first);
    // The two parts are joined by a single space. Usage takes this same text as its key in the
    // quota test.
    EXPECT_EQ(Std(CacheStorage::KeyText({"", "https://x"})), " https://x");
}

TEST(CacheStorage, DeleteKeepsTheOrderOfTheRest)
{
    CacheStorage store;
    store.Open(KeyA, Name(L"a"));
    store.Open(KeyA, Name(L"b"));
    store.Open(KeyA, Name(L"c"));
    EXPECT_EQ(Names(store, KeyA), (std::vector<std::string>{"a", "b", "c"}));
    const uint64_t before = store.ChangeCounter();
    EXPECT_TRUE(store.Delete(KeyA, Name(L"b")));
    EXPECT_EQ(store.ChangeCounter(), before + 1);
    EXPECT_EQ(Names(store, KeyA), (std::vector<std::string>{"a", "c"}));
    // The name is already gone and the next key was never opened. Both calls return false, and the
    // counter stays one above its earlier value.
    EXPECT_FALSE(store.Delete(KeyA, Name(L"b")));
    EXPECT_FALSE(store.Delete({"x", "y"}, Name(L"a")));
    EXPECT_EQ(store.ChangeCounter(), before + 1);
}

TEST(CacheStorage, DeletedCacheLivesOnWhileScriptHoldsIt)
{
    CacheStorage store;
    const uint64_t id = store.Open(KeyA, Name(L"held"));
    // This hold is what keeps the id usable after Delete; the matching Release further down ends
    // it.
    store.Retain(id);
    ASSERT_EQ(Put(store, id, Entry("https://www.example.com/a")), CacheStorage::PutDone);
    EXPECT_TRUE(store.Delete(KeyA, Name(L"held")));
    // Read after Delete, which raises the counter itself, so the later comparison covers just the
    // put into the deleted cache.
    const uint64_t counter = store.ChangeCounter();

    // Still answers and takes puts, without marking the store changed.
    EXPECT_EQ(Urls(store, id).size(), 1u);
    EXPECT_EQ(Put(store, id, Entry("https://www.example.com/b")), CacheStorage::PutDone);
    EXPECT_EQ(Urls(store, id).size(), 2u);
    EXPECT_EQ(store.ChangeCounter(), counter);
    // No longer found by name: opening makes a new cache.
    EXPECT_NE(store.Open(KeyA, Name(L"held")), id);

    store.Release(id);
    // Declared after the store, so the guard is destroyed first and unlocks while the store still
    // exists.
    core::SRWLockGuard guard(store.Lock());
    EXPECT_EQ(store.FindCache(id), nullptr);
}

TEST(CacheStorage, MatchingByUrl)
{
    CacheStorage store;
    const uint64_t id = store.Open(KeyA, Name(L"c"));
    // The stored URL has a fragment, and the first query has a different one; they still match
    // because fragments take no part in the comparison.
    ASSERT_EQ(Put(store, id, Entry("https://example.com/page?x=1#top")), CacheStorage::PutDone);

    core::Array<CachedEntry> out;
    const CachedRequest sameButFragment = Query("https://example.com/page?x=1#other");
    store.Match(id, &sameButFragment, CacheQueryOptions(), true, out);
    EXPECT_EQ(out.Count(), 1u);

    const CachedRequest otherQuery = Query("https://example.com/page?x=2");
    // Emptied so that the next count cannot include the earlier hit.
    out.Clear();
    store.Match(id, &otherQuery, CacheQueryOptions(), false, out);
    EXPECT_EQ(out.Count(), 0u);
    CacheQueryOptions ignoreSearch;
    ignoreSearch.ignoreSearch = true;
    store.Match(id, &otherQuery, ignoreSearch, false, out);
    EXPECT_EQ(out.Count(), 1u);

    // Ignoring the search part must still compare the whole path: "/pag" is a prefix of "/page"
    // but no match.
    const CachedRequest prefix = Query("https://example.com/pag");
    out.Clear();
    store.Match(id, &prefix, ignoreSearch, false, out);
    EXPECT_EQ(out.Count(), 0u);
    // Unknown ids find nothing.
    store.Match(999, nullptr, CacheQueryOptions(), false, out);
    EXPECT_EQ(out.Count(), 0u);
}

TEST(CacheStorage, StoredMethodMustBeGetUnlessIgnored)
{
    CachedEntry stored = Entry("https://example.com/");
    stored.request.method = "POST";
    // The query is a GET in both calls, so the outcome turns on the stored POST alone.
    EXPECT_FALSE(CachedEntry::Matches(Query("https://example.com/"), stored, &stored.response, CacheQueryOptions()));
    CacheQueryOptions ignoreMethod;
    ignoreMethod.ignoreMethod = true;
    EXPECT_TRUE(CachedEntry::Matches(Query("https://example.com/"), stored, &stored.response, ignoreMethod));
}

TEST(CacheStorage, VaryRules)
{
    // The vary value is written "Accept-Language" while the headers are named "accept-language",
    // so the listed name has to be lower-cased before the lookup. Equal values match, "de" against
    // "fr" does not, and neither does a query lacking the header.
    const CachedEntry stored = Entry("https://example.com/", "", Headers({{"vary", "Accept-Language"}}),
                                     Headers({{"accept-language", "fr"}}));
    const CacheQueryOptions none;
    EXPECT_TRUE(CachedEntry::Matches(Query("https://example.com/", Headers({{"accept-language", "fr"}})), stored,
                                     &stored.response, none));
    EXPECT_FALSE(CachedEntry::Matches(Query("https://example.com/", Headers({{"accept-language", "de"}})), stored,
                                      &stored.response, none));
    EXPECT_FALSE(CachedEntry::Matches(Query("https://example.com/"), stored, &stored.response, none));
    // Without a stored response, Vary is not looked at.
    EXPECT_TRUE(CachedEntry::Matches(Query("https://example.com/"), stored, nullptr, none));

    // A header missing on both sides counts as equal.
    const CachedEntry bothLack = Entry("https://example.com/", "", Headers({{"vary", "accept-language"}}));
    EXPECT_TRUE(CachedEntry::Matches(Query("https://example.com/"), bothLack, &bothLack.response, none));

    // Neither side has an Origin header, which alone would match, so the refusal comes from the
    // star, even though it is not first in the list.
    const CachedEntry star = Entry("https://example.com/", "", Headers({{"vary", "Origin, *"}}));
    EXPECT_FALSE(CachedEntry::Matches(Query("https://example.com/"), star, &star.response, none));
    CacheQueryOptions ignoreVary;
    ignoreVary.ignoreVary = true;
    EXPECT_TRUE(CachedEntry::Matches(Query("https://example.com/"), star, &star.response, ignoreVary));
}

TEST(CacheStorage, VaryNamesAndCombinedValues)
{
    // Commas split the list except inside quotes, spaces and tabs around a name are dropped, and
    // the quotes stay. The second vary header continues the same list, "other" is skipped, and the
    // comma after "Last" adds a fifth element.
    core::Array<core::String> names =
        CachedResponse::VaryNames(Headers({{"vary", " Accept ,\t\"a,b\" ,X-Y"}, {"other", "z"}, {"vary", "Last,"}}));
    std::vector<std::string> got;
    for (const core::String& name : names)
        got.push_back(Std(name));
    EXPECT_EQ(got, (std::vector<std::string>{"accept", "\"a,b\"", "x-y", "last", ""}));
    EXPECT_TRUE(CachedResponse::VaryNames(Headers({{"Vary", "x"}})).IsEmpty()); // names are lower case by contract

    core::String value;
    // Values of the same name are joined with a comma and a space in header order, untrimmed: " 1"
    // and "3 " give " 1, 3 ". A name that is absent returns false.
    EXPECT_TRUE(CacheStorage::CombinedValue(Headers({{"a", " 1"}, {"b", "2"}, {"a", "3 "}}), "a", value));
    EXPECT_EQ(Std(value), " 1, 3 ");
    EXPECT_FALSE(CacheStorage::CombinedValue(Headers({{"a", "1"}}), "b", value));
}

TEST(CacheStorage, PutRejectsDuplicatesAndChangesNothing)
{
    CacheStorage store;
    const uint64_t id = store.Open(KeyA, Name(L"c"));
    ASSERT_EQ(Put(store, id, Entry("https://example.com/kept")), CacheStorage::PutDone);
    const uint64_t counter = store.ChangeCounter();
    core::Array<CachedEntry> entries;
    entries.PushBack(Entry("https://example.com/x"));
    entries.PushBack(Entry("https://example.com/y"));
    // Equal to the first entry once the fragment is left out. The whole batch is refused,
    // including the blameless "/y".
    entries.PushBack(Entry("https://example.com/x#f"));
    EXPECT_EQ(store.PutAll(id, entries), CacheStorage::PutDuplicateRequests);
    // The array is emptied even on refusal, so a caller cannot retry with it.
    EXPECT_TRUE(entries.IsEmpty());
    EXPECT_EQ(Urls(store, id), (std::vector<std::string>{"https://example.com/kept"}));
    EXPECT_EQ(store.ChangeCounter(), counter);
}

TEST(CacheStorage, PutReplacesAndAppends)
{
    CacheStorage store;
    const uint64_t id = store.Open(KeyA, Name(L"c"));
    for (const char* url : {"https://example.com/1", "https://example.com/2", "https://example.com/3"})
        ASSERT_EQ(Put(store, id, Entry(url, "old")), CacheStorage::PutDone);
    const uint64_t counter = store.ChangeCounter();
    // The old entry is removed and the new one goes to the end, turning 1, 2, 3 into 1, 3, 2. Both
    // steps together raise the counter by one.
    ASSERT_EQ(Put(store, id, Entry("https://example.com/2", "new")), CacheStorage::PutDone);
    EXPECT_EQ(store.ChangeCounter(), counter + 1);
    EXPECT_EQ(Urls(store, id), (std::vector<std::string>{"https://example.com/1", "https://example.com/3",
                                                          "https://example.com/2"}));
    core::Array<CachedEntry> out;
    const CachedRequest query = Query("https://example.com/2");
    store.Match(id, &query, CacheQueryOptions(), true, out);
    ASSERT_EQ(out.Count(), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out[0].response.body.Data()), out[0].response.body.Count()),
              "new");
    // An unknown id takes nothing and reports done.
    EXPECT_EQ(Put(store, 12345, Entry("https://example.com/9")), CacheStorage::PutDone);
}

TEST(CacheStorage, QuotaCountsEveryCacheOfTheKey)
{
    // Entry("https://q/x", body) counts 3 (GET) + 11 (URL) + 11 (response URL) + the body.
    ASSERT_EQ(CachedEntry::Size(Entry("https://q/x")), 25u);
    // Header names and values count on both sides without separators: 25 + 4 + 2 = 31.
    ASSERT_EQ(CachedEntry::Size(Entry("https://q/x", "", Headers({{"ab", "cd"}}), Headers({{"e", "f"}}))), 31u);
    CacheStorage store(100);
    const uint64_t first = store.Open(KeyA, Name(L"one"));
    const uint64_t second = store.Open(KeyA, Name(L"two"));
    const uint64_t otherKey = store.Open({"s", "o"}, Name(L"one"));
    const std::string forty(40, 'b');
    ASSERT_EQ(Put(store, first, Entry("https://q/x", forty.c_str())), CacheStorage::PutDone); // 65
    // Another key's 65 bytes do not count against KeyA; otherwise the put that reaches exactly 100
    // below would fail.
    ASSERT_EQ(Put(store, otherKey, Entry("https://q/x", forty.c_str())), CacheStorage::PutDone);
    const uint64_t counter = store.ChangeCounter();
    // 65 + 25 + 11 = 101: one byte too many.
    EXPECT_EQ(Put(store, second, Entry("https://q/y", std::string(11, 'b').c_str())), CacheStorage::PutQuotaExceeded);
    EXPECT_EQ(store.ChangeCounter(), counter);
    EXPECT_TRUE(Urls(store, second).empty());
    // 65 + 25 + 10 = 100: exactly the quota.
    EXPECT_EQ(Put(store, second, Entry("https://q/y", std::string(10, 'b').c_str())), CacheStorage::PutDone);
    {
        core::SRWLockGuard guard(store.Lock());
        EXPECT_EQ(store.Usage(CacheStorage::KeyText(KeyA)), 100u);
    }
    // Replacing an entry frees its bytes first.
    EXPECT_EQ(Put(store, first, Entry("https://q/x", std::string(40, 'c').c_str())), CacheStorage::PutDone);
    // A deleted but still held cache still counts.
    store.Retain(second);
    EXPECT_TRUE(store.Delete(KeyA, Name(L"two")));
    // The held cache still counts its 35 bytes: 65 + 35 + 25 = 125. After Release the same put
    // needs 65 + 25 = 90 and fits.
    EXPECT_EQ(Put(store, first, Entry("https://q/z", "")), CacheStorage::PutQuotaExceeded);
    store.Release(second);
    EXPECT_EQ(Put(store, first, Entry("https://q/z", "")), CacheStorage::PutDone);
}

TEST(CacheStorage, DeleteEntries)
{
    CacheStorage store;
    const uint64_t id = store.Open(KeyA, Name(L"c"));
    for (const char* url : {"https://e/a?1", "https://e/b", "https://e/a?2", "https://e/c"})
        ASSERT_EQ(Put(store, id, Entry(url)), CacheStorage::PutDone);
    const uint64_t counter = store.ChangeCounter();
    CacheQueryOptions ignoreSearch;
    ignoreSearch.ignoreSearch = true;
    // One call removes both "?1" and "?2" and raises the counter once, and the remaining entries
    // keep their order. A call that matches nothing returns false and leaves the counter alone.
    EXPECT_TRUE(store.DeleteEntries(id, Query("https://e/a"), ignoreSearch));
    EXPECT_EQ(store.ChangeCounter(), counter + 1);
    EXPECT_EQ(Urls(store, id), (std::vector<std::string>{"https://e/b", "https://e/c"}));
    EXPECT_FALSE(store.DeleteEntries(id, Query("https://e/none"), CacheQueryOptions()));
    EXPECT_EQ(store.ChangeCounter(), counter + 1);
}
}
