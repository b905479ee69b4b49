#pragma once

// The Cache API store: for each storage key (top-level site and origin) an
// ordered list of named caches, and in each cache an ordered list of stored
// requests with the responses that answer them. The Cache bindings turn
// script objects into these records and back; the store knows nothing of
// scripts. It is kept across runs in "CacheStorage.dat" (CacheStorageFile.cpp).
//
// One slim reader/writer lock (always exclusive) guards everything. Open,
// Delete, Match, PutAll, DeleteEntries, Retain, Release, Save and Load take
// it themselves; the lookups, Usage, Serialize and Deserialize expect the
// caller to hold it (Lock()).

#include "browser/net/StoreJournal.h"
#include "browser/storage/StorageKey.h"
#include "core/Array.h"
#include "core/Optional.h"
#include "core/PathName.h"
#include "core/HashMap.h"
#include "core/Lock.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "core/WideString.h"

#include <cstdint>

namespace core
{
    class PathName;
}

namespace browser
{
    class ByteReader;

    // The CacheQueryOptions members; the store's own checks use all false.
    struct CacheQueryOptions
    {
        bool ignoreSearch = false;
        bool ignoreMethod = false;
        bool ignoreVary = false;
    };

    struct CachedRequest
    {
        core::String method = "GET";
        core::String url;
        // Names in lower case.
        core::StringPairArray headers;
        core::String mode = "cors";
        core::String credentials = "same-origin";
        core::String cache = "default";
        core::String redirect = "follow";
        core::String referrer = "about:client";
        core::String referrerPolicy;
        core::String integrity;
        core::String destination;
    };

    struct CachedResponse
    {
        core::String type = "default";
        core::String url;
        bool redirected = false;
        uint32_t status = 200;
        core::String statusText;
        // Names in lower case.
        core::StringPairArray headers;
        // False for a response whose body is null.
        bool hasBody = false;
        core::Array<uint8_t> body;

        // The header names of the response's Vary value: split at commas
        // outside double quotes, lower-cased, trimmed of spaces and tabs,
        // empty names kept.
        static core::Array<core::String> VaryNames(const core::StringPairArray& headers);
        // Whether those names include "*" (such a response can never be matched).
        static bool VaryHasStar(const core::StringPairArray& headers);
    };

    struct CachedEntry
    {
        CachedRequest request;
        CachedResponse response;

        // The bytes an entry counts against the quota: the request's method
        // and URL, the response's URL and status text, every header name and
        // value of both, and the body.
        static uint64_t Size(const CachedEntry& entry) noexcept;
        // The Service Workers rule "request matches cached item": only the
        // query's request part is looked at. storedResponse may be null.
        static bool Matches(const CachedRequest& query, const CachedEntry& stored,
                            const CachedResponse* storedResponse, const CacheQueryOptions& options);

        // The entry in the store file's encoding.
        static void Write(core::Array<uint8_t>& out, const CachedEntry& entry);
        // Reads one entry; the reader's failed flag tells whether it was whole.
        static void Read(ByteReader& reader, CachedEntry& entry);
    };

    class CacheStorage
    {
    public:
        // The most all caches of one storage key may hold together: 256 MiB.
        static constexpr uint64_t DefaultQuota = 268435456;

        // Results of PutAll.
        static constexpr uint8_t PutDone = 0;
        static constexpr uint8_t PutDuplicateRequests = 1;
        static constexpr uint8_t PutQuotaExceeded = 2;
        // The change log could not take the entries: the cache is as it was.
        static constexpr uint8_t PutWriteFailed = 3;
        // Results of Delete and DeleteEntries: nothing matched, deleted, or the change log could not
        // take the deletion (the store is as it was, so that no deletion said done is undone by a
        // kill).
        static constexpr uint8_t NothingDeleted = 0;
        static constexpr uint8_t Deleted = 1;
        static constexpr uint8_t DeleteWriteFailed = 2;


        struct KeyRecord
        {
            core::String site;
            core::String origin;
            // The listed caches, in creation order.
            core::Array<uint64_t> ids;
        };

        struct Cache
        {
            core::String keyText;
            // UTF-16 exactly as the script gave it; compared unit for unit.
            core::WideString name;
            core::Array<CachedEntry> entries;
            // The script-side Cache objects that refer to the cache.
            int32_t openCount = 0;
            // True while the id is in its key record.
            bool listed = true;
        };

        explicit CacheStorage(uint64_t quota = DefaultQuota);
        ~CacheStorage();
        CacheStorage(const CacheStorage&) = delete;
        CacheStorage& operator=(const CacheStorage&) = delete;

        core::SRWLock& Lock() noexcept { return m_lock; }
        uint64_t Quota() const noexcept { return m_quota; }

        // "{site} {origin}".
        static core::String KeyText(const storage::StorageKey& key);

        // The caller holds the lock.
        KeyRecord* FindKey(const storage::StorageKey& key);
        KeyRecord& FindOrAddKey(const storage::StorageKey& key);
        Cache* FindCache(uint64_t id);
        void RemoveCache(uint64_t id);
        uint64_t Usage(core::StringView keyText);
        // Appends the whole store file to out.
        void Serialize(core::Array<uint8_t>& out);
        // Merges a store file; false (and the store unchanged) for one that is
        // not a store file. A damaged storage key's record (one that does not
        // read whole, or holds what no writer writes, as zeros do) is dropped
        // and reading goes on at the next whole record; damagedOnLoad counts them.
        bool Deserialize(const uint8_t* data, uint64_t size);

        // CacheStorage.open(): the id of the listed cache of that name,
        // made when there is none.
        uint64_t Open(const storage::StorageKey& key, const core::WideString& name);
        // CacheStorage.delete(): NothingDeleted when the key has no listed cache of that name,
        // Deleted, or DeleteWriteFailed (with the system's code in failureCode, when given). A
        // cache still held by script lives on unlisted.
        uint8_t Delete(const storage::StorageKey& key, const core::WideString& name, uint32_t* failureCode = nullptr);
        // Appends copies of the matching entries (every entry when query is
        // null); firstOnly stops after the first.
        void Match(uint64_t id, const CachedRequest* query, const CacheQueryOptions& options, bool firstOnly,
                   core::Array<CachedEntry>& out);
        // Cache.put(), add() and addAll(): takes the entries over (they are
        // emptied in every case); PutDone, PutDuplicateRequests,
        // PutQuotaExceeded or PutWriteFailed (with the system's code in
        // failureCode, when given). An unknown id does nothing and answers
        // PutDone.
        uint8_t PutAll(uint64_t id, core::Array<CachedEntry>& entries, uint32_t* failureCode = nullptr);
        // Cache.delete(): removes every matching entry: Deleted when one went, NothingDeleted, or
        // DeleteWriteFailed as Delete answers it.
        uint8_t DeleteEntries(uint64_t id, const CachedRequest& query, const CacheQueryOptions& options,
                              uint32_t* failureCode = nullptr);
        // A script-side Cache object for the id was made, or went away; the
        // last one of an unlisted cache removes it.
        void Retain(uint64_t id);
        void Release(uint64_t id);

        // The store file. Save writes the listed caches and records the
        // change counter it saved; false when the file could not be written.
        // Load merges the file; a missing file is a first run (true); false
        // when the file is unreadable or damaged, the store then unchanged.
        bool Save(const core::PathName& path);
        bool Load(const core::PathName& path);
        // After Load: replays the change log beside the file and from then on logs every change of
        // a listed cache before Open, Delete, PutAll or DeleteEntries returns; Save then empties
        // the log. False when the log could not be opened: the store then reaches the disk only
        // with its full saves.
        bool OpenJournal(const core::PathName& path);
        // Applies one logged change; false for a record it cannot read (nothing changed).
        bool ApplyJournalRecord(const uint8_t* bytes, uint64_t count);

        bool NeedsSaving();
        // The damaged places the last Load passed over, the copy of the file as it was then, and
        // the damaged places of the change log.
        uint64_t DamagedOnLoad() const noexcept { return m_damagedOnLoad; }
        const core::Optional<core::PathName>& DamagedCopy() const noexcept { return m_damagedCopy; }
        const StoreJournal& Journal() const noexcept { return m_journal; }
        uint64_t LogDamagedOnOpen() const noexcept { return m_journal.DamagedOnOpen(); }
        const core::Array<core::PathName>& LogDamagedCopies() const noexcept { return m_journal.DamagedCopies(); }
        uint64_t ChangeCounter();
        uint64_t SavedCounter();
        // Whether a listed cache of that origin is kept (its data that a failed save leaves unsaved).
        bool HoldsOrigin(core::StringView origin);
        // The failed writes of the file and its log, for the application to tell.
        StoreWriteHealth& WriteHealth() noexcept { return m_writeHealth; }

        // The values of the headers of that name (byte for byte), joined with
        // ", " in list order; false when none has it.
        static bool CombinedValue(const core::StringPairArray& headers, core::StringView lowerName, core::String& out);

    private:
        // The kinds of change-log records: the byte, the cache's site, origin and name, then for a
        // put the entries and for a removal of entries the query and its options.
        static constexpr uint8_t JournalOpen = 1;
        static constexpr uint8_t JournalDelete = 2;
        static constexpr uint8_t JournalPut = 3;
        static constexpr uint8_t JournalDeleteEntries = 4;

        // Starts a change-log record of that kind for the cache; false when nothing is logged.
        bool StartRecord(core::Array<uint8_t>& record, uint8_t kind, const Cache& cache);
        // Appends the record (nothing for an empty one): false, with the code, when the log refused it.
        bool LogOrRefuse(const core::Array<uint8_t>& logged, uint32_t* failureCode);

        uint64_t m_quota;
        core::SRWLock m_lock;
        core::Array<core::String> m_keyTexts;
        core::Array<KeyRecord> m_keyRecords;
        core::HashMap<uint64_t, core::Ptr<Cache>> m_caches;
        uint64_t m_nextId = 1;
        uint64_t m_changes = 0;
        uint64_t m_saved = 0;
        StoreWriteHealth m_writeHealth{"caches"};
        StoreJournal m_journal;
        uint64_t m_damagedOnLoad = 0;
        core::Optional<core::PathName> m_damagedCopy;
        // While the log is read back its own changes are not logged again.
        bool m_replaying = false;
    };

    // The little-endian, length-prefixed encoding of the store files.
    void AppendUint32LE(core::Array<uint8_t>& out, uint32_t value);
    // A u32 byte length and the bytes.
    void AppendString(core::Array<uint8_t>& out, core::StringView text);
    // A u32 count and each name and value as strings.
    void AppendHeaderList(core::Array<uint8_t>& out, const core::StringPairArray& headers);

    // A cursor over such data. A read past the end sets the failed flag;
    // every read after that returns 0, false or empty without moving.
    class ByteReader
    {
    public:
        ByteReader(const uint8_t* data, uint64_t size) noexcept : m_position(data), m_end(data + size) {}

        bool Failed() const noexcept { return m_failed; }
        // The failure was a read past the end (a cut, or a damaged length).
        bool PastEnd() const noexcept { return m_pastEnd; }
        // Marks what was read as damaged (a value no writer writes).
        void Fail() noexcept { m_failed = true; }
        uint64_t Remaining() const noexcept { return static_cast<uint64_t>(m_end - m_position); }

        uint8_t ReadByte() noexcept;
        uint32_t ReadUint32() noexcept;
        bool ReadBool() noexcept { return ReadByte() != 0; }
        // Bytes taken as they are, not checked to be UTF-8.
        core::String ReadString();
        core::WideString ReadUtf16();
        core::Array<uint8_t> ReadBytes();
        // Appends name and value pairs until the count or a failure.
        void ReadHeaderList(core::StringPairArray& headers);

    private:
        // Whether count more bytes remain; sets the flag when not.
        bool Need(uint64_t count) noexcept;

        const uint8_t* m_position;
        const uint8_t* m_end;
        bool m_failed = false;
        bool m_pastEnd = false;
    };
}
