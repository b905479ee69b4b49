/*
 * Turns requests by script for named caches into lookups and changes on an in-memory store. A
 * storage key leads through its text to a record of cache ids, and an id leads through a map to
 * the cache and its entries, so a cache dropped from its key's list can still be reached by id.
 * CachedEntry::Matches decides which stored entries a lookup, put or deletion concerns. PutAll,
 * Delete and DeleteEntries first settle what would change, then write a log record, and touch the
 * memory only once the log has not refused it. Comparing two counters tells whether the store has
 * changed since it was last saved.
 */
#include "browser/storage/CacheStorage.h"

#include "core/Format.h"

#include <utility>

namespace browser
{
    using namespace core::literals;

    namespace
    {
        // The URL up to its first "#", or with ignoreSearch up to its first
        // "?" or "#".
        core::StringView UrlForMatching(core::StringView url, bool ignoreSearch) noexcept
        {
            // For "/p?q=1#f" the result is "/p?q=1", or "/p" with ignoreSearch. It is a view into
            // the given text, so it must not outlive it.
            const char* p = url.Begin();
            while (p != url.End() && *p != '#' && !(ignoreSearch && *p == '?'))
                ++p;
            return core::StringView(url.Begin(), p);
        }

        uint64_t HeaderBytes(const core::StringPairArray& headers) noexcept
        {
            uint64_t size = 0;
            for (const core::StringPair& header : headers)
                size += header.first.Length() + header.second.Length();
            return size;
        }

        bool IsSpaceOrTab(char c) noexcept { return c == ' ' || c == '\t'; }
    }

    bool CachedResponse::VaryHasStar(const core::StringPairArray& headers)
    {
        for (const core::String& name : VaryNames(headers))
            if (name.EqualsCString("*"))
                return true;
        return false;
    }

    core::Array<core::String> CachedResponse::VaryNames(const core::StringPairArray& headers)
    {
        // A value such as Accept, "a,B", gives three names: accept, "a,b" with its quotes, and an
        // empty one after the last comma. Without a vary header the list is empty.
        core::Array<core::String> names;
        core::String vary;
        if (!CacheStorage::CombinedValue(headers, "vary"_sv, vary))
            return names;
        const auto appendPiece = [&names](const char* begin, const char* end) {
            while (begin != end && IsSpaceOrTab(*begin))
                ++begin;
            while (end != begin && IsSpaceOrTab(end[-1]))
                --end;
            core::String piece(begin, static_cast<uint64_t>(end - begin));
            // Only ASCII letters are lowered, which lets the names be compared byte for byte with
            // the stored header names.
            for (char& c : piece)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c + 32);
            names.PushBack(std::move(piece));
        };
        bool inQuotes = false;
        const char* pieceStart = vary.begin();
        for (const char* p = vary.begin(); p != vary.end(); ++p)
        {
            if (*p == '"')
                inQuotes = !inQuotes;
            else if (*p == ',' && !inQuotes)
            {
                appendPiece(pieceStart, p);
                pieceStart = p + 1;
            }
        }
        // The last piece has no comma after it, so the loop leaves it to be added here.
        appendPiece(pieceStart, vary.end());
        return names;
    }

    uint64_t CachedEntry::Size(const CachedEntry& entry) noexcept
    {
        return entry.request.method.Length() + entry.request.url.Length() + HeaderBytes(entry.request.headers) +
               entry.response.url.Length() + entry.response.statusText.Length() +
               HeaderBytes(entry.response.headers) + entry.response.body.Count();
    }

    bool CachedEntry::Matches(const CachedRequest& query, const CachedEntry& stored,
                              const CachedResponse* storedResponse, const CacheQueryOptions& options)
    {
        // The method tested is the stored request's; the query's own method plays no part here.
        if (!options.ignoreMethod && !(stored.request.method.View() == "GET"_sv))
            return false;
        if (!(UrlForMatching(query.url, options.ignoreSearch) == UrlForMatching(stored.request.url, options.ignoreSearch)))
            return false;
        if (storedResponse == nullptr || options.ignoreVary)
            return true;
        const core::Array<core::String> names = CachedResponse::VaryNames(storedResponse->headers);
        for (const core::String& name : names)
        {
            if (name.View() == "*"_sv)
                return false;
            // Each name must be absent from both requests, or present in both with the same
            // combined value. A header present with an empty value therefore differs from a
            // missing one.
            core::String queryValue, storedValue;
            const bool inQuery = CacheStorage::CombinedValue(query.headers, name, queryValue);
            const bool inStored = CacheStorage::CombinedValue(stored.request.headers, name, storedValue);
            if (inQuery != inStored || (inQuery && !queryValue.Equals(storedValue)))
                return false;
        }
        return true;
    }

    bool CacheStorage::CombinedValue(const core::StringPairArray& headers, core::StringView lowerName, core::String& out)
    {
        // The output is written only once a header is found; on a false answer it keeps what it
        // held before.
        bool found = false;
        for (const core::StringPair& header : headers)
        {
            if (!(header.first.View() == lowerName))
                continue;
            // The flag, not the emptiness of the output, decides on the separator: an empty value
            // followed by "b" combines to ", b".
            if (found)
                out.AppendView(", "_sv);
            else
                out.Clear();
            out.Append(header.second);
            found = true;
        }
        return found;
    }

    CacheStorage::CacheStorage(uint64_t quota) : m_quota(quota)
    {
        // The journal keeps reporting to m_writeHealth, which is declared before it and so is
        // constructed earlier and destroyed later.
        m_journal.ReportTo(&m_writeHealth);
        // A put or a deletion is on disk before its promise resolves, or rejects.
        m_journal.RefusesWhatItCannotWrite();
    }

    CacheStorage::~CacheStorage() = default;

    core::String CacheStorage::KeyText(const storage::StorageKey& key) { return key.Text(); }

    CacheStorage::KeyRecord* CacheStorage::FindKey(const storage::StorageKey& key)
    {
        // The two arrays are parallel: the text at an index names the record at the same index.
        // The pointer returned is into the record array, so it must not be kept across a
        // FindOrAddKey, which can grow that array.
        const core::String text = KeyText(key);
        for (uint64_t i = 0; i < m_keyTexts.Count(); ++i)
            if (m_keyTexts[i].Equals(text))
                return &m_keyRecords[i];
        return nullptr;
    }

    CacheStorage::KeyRecord& CacheStorage::FindOrAddKey(const storage::StorageKey& key)
    {
        if (KeyRecord* record = FindKey(key))
            return *record;
        KeyRecord record;
        record.site = key.site;
        record.origin = key.origin;
        // Both arrays grow together or not at all.
        m_keyTexts.ReserveMore(1);
        m_keyRecords.ReserveMore(1);
        m_keyTexts.PushBack(KeyText(key));
        return m_keyRecords.PushBack(std::move(record));
    }

    CacheStorage::Cache* CacheStorage::FindCache(uint64_t id)
    {
        core::Ptr<Cache>* cache = m_caches.Find(id);
        return cache != nullptr ? cache->Get() : nullptr;
    }

    void CacheStorage::RemoveCache(uint64_t id) { m_caches.Remove(id); }

    uint64_t CacheStorage::Usage(core::StringView keyText)
    {
        // Caches are found by their key text rather than through the key's id list, so a deleted
        // cache that script still holds goes on counting against the quota.
        uint64_t usage = 0;
        for (const auto& node : m_caches)
            if (node.value->keyText.View() == keyText)
                for (const CachedEntry& entry : node.value->entries)
                    usage += CachedEntry::Size(entry);
        return usage;
    }

    uint64_t CacheStorage::Open(const storage::StorageKey& key, const core::WideString& name)
    {
        core::SRWLockGuard guard(m_lock);
        KeyRecord& record = FindOrAddKey(key);
        for (const uint64_t id : record.ids)
            if (Cache* cache = FindCache(id); cache != nullptr && cache->name.Equals(name))
                return id;
        core::Ptr<Cache> cache = core::MakePtr<Cache>();
        cache->keyText = KeyText(key);
        cache->name = name;
        const uint64_t id = m_nextId;
        // Room for the id is made before the map takes the cache, so running out of memory here
        // cannot leave a cache in the map that its key does not list.
        record.ids.ReserveMore(1);
        m_caches.Insert(id, std::move(cache));
        ++m_nextId;
        record.ids.PushBack(id);
        ++m_changes;
        core::Array<uint8_t> logged;
        if (StartRecord(logged, JournalOpen, *FindCache(id)))
            m_journal.Append(logged);
        return id;
    }

    bool CacheStorage::LogOrRefuse(const core::Array<uint8_t>& logged, uint32_t* failureCode)
    {
        // On disk before the change is told it is done: a record the log cannot take refuses it.
        if (logged.IsEmpty() || m_journal.Append(logged) || !m_journal.LastAppendFailed())
            return true;
        if (failureCode != nullptr)
            *failureCode = m_journal.LastFailureCode();
        m_journal.TakeBackFailedAppend();
        return false;
    }

    uint8_t CacheStorage::Delete(const storage::StorageKey& key, const core::WideString& name, uint32_t* failureCode)
    {
        core::SRWLockGuard guard(m_lock);
        KeyRecord* record = FindKey(key);
        if (record == nullptr)
            return NothingDeleted;
        for (uint64_t i = 0; i < record->ids.Count(); ++i)
        {
            const uint64_t id = record->ids[i];
            Cache* cache = FindCache(id);
            if (cache == nullptr || !cache->name.Equals(name))
                continue;
            core::Array<uint8_t> logged;
            // The record is built while the cache is still listed and unchanged; when nothing is
            // logged it stays empty and LogOrRefuse lets it through.
            StartRecord(logged, JournalDelete, *cache);
            if (!LogOrRefuse(logged, failureCode))
                return DeleteWriteFailed;
            record->ids.RemoveAt(i);
            // Script that still holds the cache can use it by id, while a later Open of the same
            // name no longer finds it and makes a new one. With no holder it is removed at once.
            cache->listed = false;
            if (cache->openCount <= 0)
                RemoveCache(id);
            ++m_changes;
            return Deleted;
        }
        return NothingDeleted;
    }

    void CacheStorage::Match(uint64_t id, const CachedRequest* query, const CacheQueryOptions& options, bool firstOnly,
                             core::Array<CachedEntry>& out)
    {
        core::SRWLockGuard guard(m_lock);
        Cache* cache = FindCache(id);
        if (cache == nullptr)
            return;
        for (const CachedEntry& entry : cache->entries)
        {
            if (query != nullptr && !CachedEntry::Matches(*query, entry, &entry.response, options))
                continue;
            // Entries are copied out under the lock, so the caller can use them after other
            // threads have changed the cache.
            out.PushBack(entry);
            if (firstOnly)
                return;
        }
    }

    uint8_t CacheStorage::PutAll(uint64_t id, core::Array<CachedEntry>& entries, uint32_t* failureCode)
    {
        // The new entries are the store's in every case: consumed or dropped.
        core::Array<CachedEntry> added = std::move(entries);
        const CacheQueryOptions none;
        core::SRWLockGuard guard(m_lock);
        Cache* cache = FindCache(id);
        if (cache == nullptr)
            return PutDone;
        // Each pair is tested in both directions because each test applies the Vary of only one
        // response. Say two entries share a URL but differ in Accept, and only the first response
        // varies on accept: the second request does not match the first entry, yet the first
        // request matches the second, so the batch is refused.
        for (uint64_t j = 1; j < added.Count(); ++j)
            for (uint64_t i = 0; i < j; ++i)
                if (CachedEntry::Matches(added[j].request, added[i], &added[i].response, none) ||
                    CachedEntry::Matches(added[i].request, added[j], &added[j].response, none))
                    return PutDuplicateRequests;

        // Entries to be replaced are only marked, since the quota or the log can still refuse the
        // put and the cache must then be untouched.
        core::Array<bool> replaced;
        replaced.Resize(cache->entries.Count());
        uint64_t freed = 0;
        for (uint64_t e = 0; e < cache->entries.Count(); ++e)
        {
            const CachedEntry& existing = cache->entries[e];
            for (const CachedEntry& entry : added)
                if (CachedEntry::Matches(entry.request, existing, &existing.response, none))
                {
                    replaced[e] = true;
                    freed += CachedEntry::Size(existing);
                    // One match is enough. Going on would count the entry's bytes again for
                    // another new entry that matches it, and freed could then exceed usage.
                    break;
                }
        }
        uint64_t addedBytes = 0;
        for (const CachedEntry& entry : added)
            addedBytes += CachedEntry::Size(entry);
        const uint64_t usage = Usage(cache->keyText);
        // usage includes freed, so the difference cannot wrap.
        const uint64_t remaining = usage - freed;
        // The first test keeps the subtraction from wrapping, and no sum is formed that could
        // overflow. With a quota of 100 and 30 bytes added, 70 remaining bytes still fit and 71 do
        // not.
        if (addedBytes > m_quota || remaining > m_quota - addedBytes)
            return PutQuotaExceeded;

        core::Array<uint8_t> logged;
        if (StartRecord(logged, JournalPut, *cache))
        {
            AppendUint32LE(logged, static_cast<uint32_t>(added.Count()));
            for (const CachedEntry& entry : added)
                CachedEntry::Write(logged, entry);
        }
        // Never a put the next start would not find.
        if (!LogOrRefuse(logged, failureCode))
            return PutWriteFailed;
        // Entries that stay keep their order and the new ones follow, so putting a new B into A,
        // B, C gives A, C, B. The reservation covers the largest possible result, so no push has
        // to grow the array while entries are being moved.
        core::Array<CachedEntry> result;
        result.Reserve(cache->entries.Count() + added.Count());
        for (uint64_t e = 0; e < cache->entries.Count(); ++e)
            if (!replaced[e])
                result.PushBack(std::move(cache->entries[e]));
        for (CachedEntry& entry : added)
            result.PushBack(std::move(entry));
        cache->entries = std::move(result);
        // An unlisted cache is not part of the saved file, so changing it calls for no save.
        if (cache->listed)
            ++m_changes;
        return PutDone;
    }

    uint8_t CacheStorage::DeleteEntries(uint64_t id, const CachedRequest& query, const CacheQueryOptions& options,
                                        uint32_t* failureCode)
    {
        core::SRWLockGuard guard(m_lock);
        Cache* cache = FindCache(id);
        if (cache == nullptr)
            return NothingDeleted;
        // This pass only looks, so that a query matching nothing writes no log record.
        bool matched = false;
        for (const CachedEntry& entry : cache->entries)
            if (CachedEntry::Matches(query, entry, &entry.response, options))
            {
                matched = true;
                break;
            }
        if (!matched)
            return NothingDeleted;
        core::Array<uint8_t> logged;
        if (StartRecord(logged, JournalDeleteEntries, *cache))
        {
            // The log's encoding takes whole entries, so the query travels as the request of an
            // entry with a default response. The three option bytes follow in a fixed order that
            // the replay has to share.
            CachedEntry asked;
            asked.request = query;
            CachedEntry::Write(logged, asked);
            logged.PushBack(options.ignoreSearch ? 1 : 0);
            logged.PushBack(options.ignoreMethod ? 1 : 0);
            logged.PushBack(options.ignoreVary ? 1 : 0);
        }
        if (!LogOrRefuse(logged, failureCode))
            return DeleteWriteFailed;
        // Going from the back, a removal shifts only entries already visited. The test comes
        // before the decrement, so three entries give 2, 1, 0 and an empty cache gives no pass.
        for (uint64_t i = cache->entries.Count(); i-- > 0;)
            if (CachedEntry::Matches(query, cache->entries[i], &cache->entries[i].response, options))
                cache->entries.RemoveAt(i);
        if (cache->listed)
            ++m_changes;
        return Deleted;
    }

    void CacheStorage::Retain(uint64_t id)
    {
        core::SRWLockGuard guard(m_lock);
        // Open does not count a holder itself; a Delete that comes before this call removes the
        // cache, and the call then does nothing.
        if (Cache* cache = FindCache(id))
            ++cache->openCount;
    }

    void CacheStorage::Release(uint64_t id)
    {
        core::SRWLockGuard guard(m_lock);
        Cache* cache = FindCache(id);
        if (cache == nullptr)
            return;
        if (cache->openCount > 0)
            --cache->openCount;
        // A listed cache stays without holders, as its key still leads to it; an unlisted one can
        // no longer be found by name, so its last holder takes it away.
        if (cache->openCount == 0 && !cache->listed)
            RemoveCache(id);
    }

    bool CacheStorage::NeedsSaving()
    {
        core::SRWLockGuard guard(m_lock);
        return m_changes != m_saved;
    }

    uint64_t CacheStorage::ChangeCounter()
    {
        core::SRWLockGuard guard(m_lock);
        return m_changes;
    }

    uint64_t CacheStorage::SavedCounter()
    {
        core::SRWLockGuard guard(m_lock);
        return m_saved;
    }

    bool CacheStorage::HoldsOrigin(core::StringView origin)
    {
        core::SRWLockGuard guard(m_lock);
        // A key's record outlives its last cache, so the id list has to be checked as well as the
        // origin.
        for (const KeyRecord& record : m_keyRecords)
            if (!record.ids.IsEmpty() && record.origin.View() == origin)
                return true;
        return false;
    }
}
