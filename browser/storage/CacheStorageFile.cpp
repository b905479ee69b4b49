// "CacheStorage.dat": the Cache API store in one binary file. A 16-byte
// header ("Cache storage 2\n"), one record per storage key with listed caches
// (0x01, site, origin, the caches with their entries), each framed by its
// length and CRC-32 so that a changed byte is damage, and the end record
// (StoreFile.h's checked records). Integers are unsigned 32-bit
// little-endian; a string is its byte length and its bytes. A version 1 file
// (the same records unframed, then 0x00) still loads; a tree that reads only
// version 1 leaves a version 2 file alone as one it cannot read.

#include "browser/storage/CacheStorage.h"

#include "browser/net/StoreFile.h"
#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/Optional.h"
#include "core/PathName.h"

#include <utility>

namespace browser
{
    namespace
    {
        constexpr char Header[] = "Cache storage 2\n";
        constexpr uint64_t HeaderLength = 16;
        static_assert(sizeof(Header) - 1 == HeaderLength, "the header is 16 bytes");
        // The first version's: its records are not framed, and 0x00 ends them.
        constexpr char UncheckedHeader[] = "Cache storage 1\n";

        constexpr uint8_t RecordMarker = 0x01;
        constexpr uint8_t EndMarker = 0x00;

        void AppendByte(core::Array<uint8_t>& out, uint8_t value) { out.PushBack(value); }

        void AppendBytes(core::Array<uint8_t>& out, const void* data, uint64_t count)
        {
            const uint8_t* bytes = static_cast<const uint8_t*>(data);
            out.InsertRange(out.end(), bytes, bytes + count);
        }

        void AppendUtf16(core::Array<uint8_t>& out, const core::WideString& name)
        {
            AppendUint32LE(out, static_cast<uint32_t>(name.Length()));
            out.Reserve(out.Count() + name.Length() * 2);
            for (const wchar_t unit : name)
            {
                out.PushBack(static_cast<uint8_t>(unit & 0xFF));
                out.PushBack(static_cast<uint8_t>((unit >> 8) & 0xFF));
            }
        }

        // What one record of the file holds, before it is merged.
        struct FileCache
        {
            core::WideString name;
            core::Array<CachedEntry> entries;
        };

        struct FileRecord
        {
            core::String site;
            core::String origin;
            core::Array<FileCache> caches;
        };
    }

    void AppendUint32LE(core::Array<uint8_t>& out, uint32_t value)
    {
        const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                  static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
        AppendBytes(out, bytes, 4);
    }

    void AppendString(core::Array<uint8_t>& out, core::StringView text)
    {
        AppendUint32LE(out, static_cast<uint32_t>(text.Length()));
        AppendBytes(out, text.Data(), text.Length());
    }

    void AppendHeaderList(core::Array<uint8_t>& out, const core::StringPairArray& headers)
    {
        AppendUint32LE(out, static_cast<uint32_t>(headers.Count()));
        for (const core::StringPair& header : headers)
        {
            AppendString(out, header.first);
            AppendString(out, header.second);
        }
    }

    void CachedEntry::Write(core::Array<uint8_t>& out, const CachedEntry& entry)
    {
        const CachedRequest& request = entry.request;
        AppendString(out, request.method);
        AppendString(out, request.url);
        AppendHeaderList(out, request.headers);
        AppendString(out, request.mode);
        AppendString(out, request.credentials);
        AppendString(out, request.cache);
        AppendString(out, request.redirect);
        AppendString(out, request.referrer);
        AppendString(out, request.referrerPolicy);
        AppendString(out, request.integrity);
        AppendString(out, request.destination);
        const CachedResponse& response = entry.response;
        AppendString(out, response.type);
        AppendString(out, response.url);
        AppendByte(out, response.redirected ? 1 : 0);
        AppendUint32LE(out, response.status);
        AppendString(out, response.statusText);
        AppendHeaderList(out, response.headers);
        AppendByte(out, response.hasBody ? 1 : 0);
        AppendUint32LE(out, static_cast<uint32_t>(response.body.Count()));
        AppendBytes(out, response.body.Data(), response.body.Count());
    }

    void CachedEntry::Read(ByteReader& reader, CachedEntry& entry)
    {
        CachedRequest& request = entry.request;
        request.method = reader.ReadString();
        request.url = reader.ReadString();
        reader.ReadHeaderList(request.headers);
        request.mode = reader.ReadString();
        request.credentials = reader.ReadString();
        request.cache = reader.ReadString();
        request.redirect = reader.ReadString();
        request.referrer = reader.ReadString();
        request.referrerPolicy = reader.ReadString();
        request.integrity = reader.ReadString();
        request.destination = reader.ReadString();
        CachedResponse& response = entry.response;
        response.type = reader.ReadString();
        response.url = reader.ReadString();
        const uint8_t redirected = reader.ReadByte();
        response.redirected = redirected != 0;
        response.status = reader.ReadUint32();
        response.statusText = reader.ReadString();
        reader.ReadHeaderList(response.headers);
        const uint8_t hasBody = reader.ReadByte();
        response.hasBody = hasBody != 0;
        response.body = reader.ReadBytes();
        // What no writer writes (zeros read as an entry give empty strings and counts): every entry
        // has a method, an address, its request's modes and a response type, flags are 0 or 1, a
        // status has three digits, and a null body has no bytes.
        constexpr uint32_t MostStatus = 999;
        if (request.method.IsEmpty() || request.url.IsEmpty() || request.mode.IsEmpty() ||
            request.credentials.IsEmpty() || request.cache.IsEmpty() || request.redirect.IsEmpty() ||
            response.type.IsEmpty() || redirected > 1 || hasBody > 1 || response.status > MostStatus ||
            (!response.hasBody && !response.body.IsEmpty()))
            reader.Fail();
        for (const core::StringPairArray* headers : {&request.headers, &response.headers})
            for (const core::StringPair& header : *headers)
                if (header.first.IsEmpty())
                    reader.Fail();
    }

    bool ByteReader::Need(uint64_t count) noexcept
    {
        if (m_failed)
            return false;
        if (count > Remaining())
        {
            m_failed = true;
            m_pastEnd = true;
            return false;
        }
        return true;
    }

    uint8_t ByteReader::ReadByte() noexcept
    {
        if (!Need(1))
            return 0;
        return *m_position++;
    }

    uint32_t ByteReader::ReadUint32() noexcept
    {
        if (!Need(4))
            return 0;
        const uint32_t value = uint32_t(m_position[0]) | (uint32_t(m_position[1]) << 8) |
                               (uint32_t(m_position[2]) << 16) | (uint32_t(m_position[3]) << 24);
        m_position += 4;
        return value;
    }

    core::String ByteReader::ReadString()
    {
        if (!Need(4))
            return {};
        const uint8_t* start = m_position;
        const uint32_t length = ReadUint32();
        if (!Need(length))
        {
            // A failed read does not move.
            m_position = start;
            return {};
        }
        core::String text(reinterpret_cast<const char*>(m_position), length);
        m_position += length;
        return text;
    }

    core::WideString ByteReader::ReadUtf16()
    {
        if (!Need(4))
            return {};
        const uint8_t* start = m_position;
        const uint32_t count = ReadUint32();
        if (!Need(uint64_t(count) * 2))
        {
            m_position = start;
            return {};
        }
        core::WideString name;
        name.Reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            name.AppendUnit(static_cast<wchar_t>(m_position[2 * i] | (m_position[2 * i + 1] << 8)));
        m_position += uint64_t(count) * 2;
        return name;
    }

    core::Array<uint8_t> ByteReader::ReadBytes()
    {
        if (!Need(4))
            return {};
        const uint8_t* start = m_position;
        const uint32_t length = ReadUint32();
        if (!Need(length))
        {
            m_position = start;
            return {};
        }
        core::Array<uint8_t> bytes(m_position, length);
        m_position += length;
        return bytes;
    }

    void ByteReader::ReadHeaderList(core::StringPairArray& headers)
    {
        const uint32_t count = ReadUint32();
        for (uint32_t i = 0; i < count && !m_failed; ++i)
        {
            core::StringPair header;
            header.first = ReadString();
            header.second = ReadString();
            if (m_failed)
                break;
            headers.PushBack(std::move(header));
        }
    }

    void CacheStorage::Serialize(core::Array<uint8_t>& out)
    {
        AppendBytes(out, Header, HeaderLength);
        core::Array<uint8_t> keyRecord;
        for (const KeyRecord& record : m_keyRecords)
        {
            if (record.ids.IsEmpty())
                continue;
            keyRecord.Clear();
            AppendByte(keyRecord, RecordMarker);
            AppendString(keyRecord, record.site);
            AppendString(keyRecord, record.origin);
            AppendUint32LE(keyRecord, static_cast<uint32_t>(record.ids.Count()));
            for (const uint64_t id : record.ids)
            {
                const Cache* cache = FindCache(id);
                AppendUtf16(keyRecord, cache->name);
                AppendUint32LE(keyRecord, static_cast<uint32_t>(cache->entries.Count()));
                for (const CachedEntry& entry : cache->entries)
                    CachedEntry::Write(keyRecord, entry);
            }
            AppendCheckedRecord(out, keyRecord);
        }
        AppendCheckedEnd(out);
    }

    namespace
    {
        // One storage key's record at the start of the bytes (its marker first); false for one that
        // does not read whole or holds what no writer writes. used is its length, or for a failed
        // one how far it was read.
        bool ReadKeyRecord(const uint8_t* data, uint64_t size, FileRecord& record, uint64_t& used,
                           bool keepCut = false)
        {
            ByteReader reader(data, size);
            struct Used
            {
                const ByteReader& reader;
                uint64_t size;
                uint64_t& used;
                ~Used() { used = size - reader.Remaining(); }
            } measure{reader, size, used};
            if (reader.ReadByte() != RecordMarker)
                return false;
            record.site = reader.ReadString();
            record.origin = reader.ReadString();
            const uint32_t cacheCount = reader.ReadUint32();
            // A key is written only with a cache, and with its origin: none is damage (zeros read
            // as a record).
            if (cacheCount == 0 || record.origin.IsEmpty())
                return false;
            // Counts are not trusted for reserving: the data runs out first.
            for (uint32_t c = 0; c < cacheCount && !reader.Failed(); ++c)
            {
                FileCache cache;
                cache.name = reader.ReadUtf16();
                const uint32_t entryCount = reader.ReadUint32();
                const bool described = !reader.Failed();
                for (uint32_t e = 0; e < entryCount && !reader.Failed(); ++e)
                {
                    CachedEntry entry;
                    CachedEntry::Read(reader, entry);
                    if (!reader.Failed())
                        cache.entries.PushBack(std::move(entry));
                }
                // Cut short, the record keeps its caches and entries read whole before the cut
                // (the bytes there are the writer's), and the cut cache those of its entries.
                if (!reader.Failed() || (keepCut && reader.PastEnd() && described))
                    record.caches.PushBack(std::move(cache));
            }
            if (keepCut && reader.Failed())
                return reader.PastEnd() && !record.caches.IsEmpty();
            return !reader.Failed();
        }
    }

    bool CacheStorage::Deserialize(const uint8_t* data, uint64_t size)
    {
        const StoreFileStart start = ReadStoreFileStart(data, size, core::StringView(Header, Header + HeaderLength));
        const StoreFileStart first =
            ReadStoreFileStart(data, size, core::StringView(UncheckedHeader, UncheckedHeader + HeaderLength));
        if (start == StoreFileStart::Cut || first == StoreFileStart::Cut)
        {
            // A file of the store's whose write was cut short (or an empty one): damaged, with
            // nothing to read.
            m_damagedOnLoad = 1;
            return true;
        }
        if (start == StoreFileStart::Foreign && first == StoreFileStart::Foreign)
            return false;
        const uint8_t* body = data + HeaderLength;
        const uint64_t length = size - HeaderLength;
        core::Array<FileRecord> records;
        uint64_t damaged = 0;
        // One record per storage key is written: a second (a damaged key that reads as another
        // origin's) is damage, and its caches are never merged into the other's.
        const auto addRecord = [&](FileRecord&& record) {
            for (const FileRecord& earlier : records)
                if (earlier.site == record.site && earlier.origin == record.origin)
                {
                    ++damaged;
                    return;
                }
            records.PushBack(std::move(record));
        };
        // What the search for the next record past damage may read, so that a file made of
        // near-records costs no more than a few passes over it.
        uint64_t searchBudget = 16 * length + (1u << 20);
        uint64_t at = 0;
        if (start == StoreFileStart::Header)
        {
            // A record whose bytes fail its checksum is damage, never a changed value.
            for (const core::Array<uint8_t>& checked : ReadCheckedRecords(body, length, damaged))
            {
                FileRecord record;
                uint64_t used = 0;
                if (ReadKeyRecord(checked.Data(), checked.Count(), record, used) && used == checked.Count())
                    addRecord(std::move(record));
                else
                    ++damaged;
            }
        }
        for (; start != StoreFileStart::Header;)
        {
            // The end marker is the file's last byte; one before it is zeros read as the end.
            if (at + 1 == length && body[at] == EndMarker)
                break;
            FileRecord record;
            uint64_t used = 0;
            if (at < length && ReadKeyRecord(body + at, length - at, record, used))
            {
                addRecord(std::move(record));
                at += used;
                continue;
            }
            // Damage (or a file cut short) costs this key's record: reading goes on at the next place
            // where a whole record begins that is followed by another or by the end.
            ++damaged;
            bool found = false;
            for (uint64_t next = at + 1; next < length && searchBudget > 0; ++next)
            {
                if (body[next] != RecordMarker)
                    continue;
                FileRecord candidate;
                const bool whole = ReadKeyRecord(body + next, length - next, candidate, used);
                searchBudget = used + 1 >= searchBudget ? 0 : searchBudget - used - 1;
                if (!whole)
                    continue;
                const uint64_t after = next + used;
                if (after < length && (body[after] == RecordMarker || (body[after] == EndMarker && after + 1 == length)))
                {
                    at = next;
                    found = true;
                    break;
                }
            }
            if (!found)
            {
                // Nothing whole follows: a cut, and its record keeps what came before it.
                FileRecord cut;
                if (at < length && ReadKeyRecord(body + at, length - at, cut, used, true))
                    addRecord(std::move(cut));
                break;
            }
        }
        m_damagedOnLoad = damaged;

        for (FileRecord& fileRecord : records)
        {
            const storage::StorageKey key{fileRecord.site, fileRecord.origin};
            const core::String keyText = KeyText(key);
            KeyRecord& record = FindOrAddKey(key);
            for (FileCache& fileCache : fileRecord.caches)
            {
                Cache* existing = nullptr;
                for (const uint64_t id : record.ids)
                    if (Cache* cache = FindCache(id); cache != nullptr && cache->name.Equals(fileCache.name))
                    {
                        existing = cache;
                        break;
                    }
                if (existing != nullptr)
                {
                    existing->entries = std::move(fileCache.entries);
                    continue;
                }
                core::Ptr<Cache> cache = core::MakePtr<Cache>();
                cache->keyText = keyText;
                cache->name = std::move(fileCache.name);
                cache->entries = std::move(fileCache.entries);
                const uint64_t id = m_nextId;
                record.ids.ReserveMore(1);
                m_caches.Insert(id, std::move(cache));
                ++m_nextId;
                record.ids.PushBack(id);
            }
        }
        ++m_changes;
        return true;
    }

    bool CacheStorage::StartRecord(core::Array<uint8_t>& record, uint8_t kind, const Cache& cache)
    {
        if (!m_journal.IsKept() || m_replaying || !cache.listed)
            return false;
        for (uint64_t i = 0; i < m_keyTexts.Count(); ++i)
            if (m_keyTexts[i].Equals(cache.keyText))
            {
                record.PushBack(kind);
                AppendString(record, m_keyRecords[i].site);
                AppendString(record, m_keyRecords[i].origin);
                AppendUtf16(record, cache.name);
                return true;
            }
        return false;
    }

    bool CacheStorage::ApplyJournalRecord(const uint8_t* bytes, uint64_t count)
    {
        ByteReader reader(bytes, count);
        const uint8_t kind = reader.ReadByte();
        storage::StorageKey key;
        key.site = reader.ReadString();
        key.origin = reader.ReadString();
        const core::WideString name = reader.ReadUtf16();
        if (reader.Failed() || kind < JournalOpen || kind > JournalDeleteEntries)
            return false;
        core::Array<CachedEntry> entries;
        CachedEntry asked;
        CacheQueryOptions options;
        if (kind == JournalPut)
        {
            const uint32_t n = reader.ReadUint32();
            for (uint32_t e = 0; e < n && !reader.Failed(); ++e)
            {
                CachedEntry entry;
                CachedEntry::Read(reader, entry);
                if (!reader.Failed())
                    entries.PushBack(std::move(entry));
            }
        }
        else if (kind == JournalDeleteEntries)
        {
            CachedEntry::Read(reader, asked);
            options.ignoreSearch = reader.ReadBool();
            options.ignoreMethod = reader.ReadBool();
            options.ignoreVary = reader.ReadBool();
        }
        if (reader.Failed() || reader.Remaining() != 0)
            return false;
        {
            core::SRWLockGuard guard(m_lock);
            m_replaying = true;
        }
        if (kind == JournalDelete)
            Delete(key, name);
        else
        {
            const uint64_t id = Open(key, name);
            if (kind == JournalPut)
            {
                // An acknowledged put is put back whole, even over a quota lowered since.
                const uint64_t quota = m_quota;
                m_quota = UINT64_MAX / 2;
                PutAll(id, entries);
                m_quota = quota;
            }
            else if (kind == JournalDeleteEntries)
                DeleteEntries(id, asked.request, options);
        }
        core::SRWLockGuard guard(m_lock);
        m_replaying = false;
        return true;
    }

    bool CacheStorage::OpenJournal(const core::PathName& path)
    {
        return m_journal.Open(path, [this](const uint8_t* bytes, uint64_t count) { ApplyJournalRecord(bytes, count); });
    }

    bool CacheStorage::Save(const core::PathName& path)
    {
        // A change log that could not be read holds changes the file lacks, which its next start
        // replays over the file: nothing is written over either meanwhile.
        if (m_journal.IsUnread())
            return false;
        core::Array<uint8_t> bytes;
        uint64_t counter;
        StoreJournal::SaveMark logMark;
        {
            core::SRWLockGuard guard(m_lock);
            counter = m_changes;
            logMark = m_journal.BeginSave();
            Serialize(bytes);
        }
        if (!SaveStoreFile(path, bytes.Data(), bytes.Count(), m_writeHealth))
            return false;
        core::SRWLockGuard guard(m_lock);
        m_saved = counter;
        m_journal.EndSave(logMark);
        return true;
    }

    bool CacheStorage::Load(const core::PathName& path)
    {
        const core::Optional<core::PathName> file = core::FileSystem::FileToLoad(path);
        if (!file.HasValue())
            return true;
        core::Array<uint8_t> bytes;
        try
        {
            bytes = core::ReadWholeFile(*file);
        }
        catch (const core::OutOfMemory&)
        {
            throw;
        }
        catch (const core::Exception&)
        {
            return false;
        }
        core::SRWLockGuard guard(m_lock);
        m_damagedCopy.Reset();
        if (!Deserialize(bytes.Data(), bytes.Count()))
            return false;
        m_saved = m_changes;
        // The file as it was is kept beside it, and what was read is saved over it.
        if (m_damagedOnLoad != 0)
        {
            if (!KeepDamagedStoreFile(*file, bytes.Data(), bytes.Count(), core::StringView("caches"), m_damagedCopy))
                return false;
            m_saved = m_changes - 1;
        }
        return true;
    }
}
