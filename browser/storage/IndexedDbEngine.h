#pragma once

// The IndexedDB engine: databases in memory, object stores with records ordered by primary key,
// indexes with entries ordered by index key and then primary key, the byte totals that quota
// checks read, the undo log that rolls a transaction back, and deep copies of databases.
//
// It knows no script values: keys are DatabaseKeys and record values opaque byte strings. It has
// no lock of its own; every call runs under the database shed's lock, held by the caller. The
// constraint results (PutRecord 1 and 2, AddRecordToIndex false) leave every table, counter and
// log unchanged. Lookups by id that find nothing skip their work. Only core::OutOfMemory is raised.
//
// Tables are chunked: a chunk that reaches 512 entries splits into two of 256, so an insertion or
// erasure moves fewer than 512 entries and a search costs two binary searches.

#include "browser/storage/DatabaseKey.h"
#include "core/Array.h"
#include "core/Pointer.h"

#include <cstdint>
#include <utility>

namespace browser::storage
{
    // (chunk index, offset in the chunk); the end is (number of chunks, 0).
    struct TablePosition
    {
        uint64_t chunk = 0;
        uint64_t offset = 0;

        friend bool operator==(const TablePosition&, const TablePosition&) = default;
    };

    inline bool operator<(const TablePosition& a, const TablePosition& b) noexcept
    {
        return a.chunk != b.chunk ? a.chunk < b.chunk : a.offset < b.offset;
    }

    template <typename T>
    class SortedTable
    {
    public:
        static constexpr uint64_t SplitAt = 512;
        static constexpr uint64_t Half = 256;

        uint64_t Count() const noexcept { return m_count; }
        uint64_t ChunkCount() const noexcept { return m_chunks.Count(); }
        uint64_t ChunkSize(uint64_t chunk) const noexcept { return m_chunks[chunk].Count(); }
        TablePosition Begin() const noexcept { return TablePosition{}; }
        TablePosition End() const noexcept { return TablePosition{m_chunks.Count(), 0}; }
        bool IsEnd(const TablePosition& p) const noexcept { return p.chunk >= m_chunks.Count(); }
        T& At(const TablePosition& p) noexcept { return m_chunks[p.chunk][p.offset]; }
        const T& At(const TablePosition& p) const noexcept { return m_chunks[p.chunk][p.offset]; }

        TablePosition Next(TablePosition p) const noexcept
        {
            if (++p.offset >= m_chunks[p.chunk].Count())
                return TablePosition{p.chunk + 1, 0};
            return p;
        }
        // The position before p, or the end when p is the first.
        TablePosition Previous(TablePosition p) const noexcept
        {
            if (IsEnd(p))
            {
                if (m_chunks.IsEmpty())
                    return End();
                return TablePosition{m_chunks.Count() - 1, m_chunks[m_chunks.Count() - 1].Count() - 1};
            }
            if (p.offset > 0)
                return TablePosition{p.chunk, p.offset - 1};
            if (p.chunk == 0)
                return End();
            return TablePosition{p.chunk - 1, m_chunks[p.chunk - 1].Count() - 1};
        }
        TablePosition Last() const noexcept { return Previous(End()); }

        // The first entry for which compare(entry) >= 0 (strict: > 0); compare gives the sign of
        // entry minus the key searched for.
        template <typename Compare>
        TablePosition Search(const Compare& compare, bool strict) const noexcept
        {
            auto passes = [&](const T& entry) {
                const int c = compare(entry);
                return strict ? c > 0 : c >= 0;
            };
            uint64_t lo = 0;
            uint64_t hi = m_chunks.Count();
            while (lo < hi)
            {
                const uint64_t mid = lo + (hi - lo) / 2;
                const core::Array<T>& chunk = m_chunks[mid];
                if (passes(chunk[chunk.Count() - 1]))
                    hi = mid;
                else
                    lo = mid + 1;
            }
            if (lo == m_chunks.Count())
                return End();
            const core::Array<T>& chunk = m_chunks[lo];
            uint64_t a = 0;
            uint64_t b = chunk.Count();
            while (a < b)
            {
                const uint64_t mid = a + (b - a) / 2;
                if (passes(chunk[mid]))
                    b = mid;
                else
                    a = mid + 1;
            }
            return TablePosition{lo, a};
        }

        TablePosition Insert(TablePosition p, T&& entry)
        {
            if (m_chunks.IsEmpty())
            {
                core::Array<T> chunk;
                chunk.PushBack(std::move(entry));
                m_chunks.PushBack(std::move(chunk));
                ++m_count;
                return TablePosition{};
            }
            if (IsEnd(p))
                p = TablePosition{m_chunks.Count() - 1, m_chunks[m_chunks.Count() - 1].Count()};
            m_chunks[p.chunk].Insert(p.offset, std::move(entry));
            ++m_count;
            if (m_chunks[p.chunk].Count() >= SplitAt && p.chunk + 1 == m_chunks.Count() && p.offset == SplitAt - 1)
            {
                // An append past the last entry, as a load or an ascending run of keys makes: the
                // full chunk stays full and the new entry starts the next one, sized for a whole
                // chunk. Halving here would leave every chunk of such a table half empty.
                core::Array<T> next;
                next.Reserve(SplitAt);
                next.PushBack(std::move(m_chunks[p.chunk][SplitAt - 1]));
                m_chunks[p.chunk].Resize(SplitAt - 1);
                m_chunks.PushBack(std::move(next));
                return TablePosition{p.chunk + 1, 0};
            }
            if (m_chunks[p.chunk].Count() >= SplitAt)
            {
                core::Array<T> upper;
                upper.Reserve(Half);
                core::Array<T>& lower = m_chunks[p.chunk];
                for (uint64_t i = Half; i < lower.Count(); ++i)
                    upper.PushBack(std::move(lower[i]));
                lower.Resize(Half);
                m_chunks.Insert(p.chunk + 1, std::move(upper));
                if (p.offset >= Half)
                    return TablePosition{p.chunk + 1, p.offset - Half};
            }
            return p;
        }

        // The position of the entry that followed the erased one.
        TablePosition Erase(TablePosition p)
        {
            --m_count;
            core::Array<T>& chunk = m_chunks[p.chunk];
            chunk.RemoveAt(p.offset);
            if (chunk.IsEmpty())
            {
                m_chunks.RemoveAt(p.chunk);
                return TablePosition{p.chunk, 0};
            }
            if (p.offset < chunk.Count())
                return p;
            return TablePosition{p.chunk + 1, 0};
        }

        void Clear() noexcept
        {
            m_chunks.Clear();
            m_count = 0;
        }

    private:
        core::Array<core::Array<T>> m_chunks;
        uint64_t m_count = 0;
    };

    struct RecordIndexKey
    {
        uint64_t indexId = 0;
        DatabaseKey key;
    };

    struct Record
    {
        DatabaseKey primaryKey;
        core::Array<uint8_t> value;
        core::Array<RecordIndexKey> indexKeys;

        // Key, value and index-key bytes (index ids not counted).
        uint64_t ByteSize() const noexcept;
    };

    struct IndexEntry
    {
        DatabaseKey indexKey;
        DatabaseKey primaryKey;
    };

    struct UndoEntry
    {
        uint64_t storeId = 0;
        bool generatorEntry = false;
        // A run of records appended one after another past the store's last key, logged once for
        // them all: they are the store's records after primaryKey (every record, with
        // runFromStart, when the run began on an empty store). A transaction that loads a million
        // new records in key order thus logs one entry rather than a million.
        bool appendedRun = false;
        bool runFromStart = false;
        uint64_t savedGenerator = 0;
        DatabaseKey primaryKey;
        // The record the change replaced or removed, null for one it created.
        core::Ptr<Record> oldRecord;

        // Whether a record with that key lies in the appended run.
        bool RunHolds(const DatabaseKey& key) const noexcept
        {
            return appendedRun && (runFromStart || CompareKeys(primaryKey, key) < 0);
        }
    };

    // Undo entries in runs of at most RunLength: a transaction that logs millions of changes never
    // moves them all into a block twice the size, which for that moment holds both.
    class UndoEntries
    {
    public:
        static constexpr uint64_t RunLength = 1024;

        template <typename Entries, typename Entry>
        class Cursor
        {
        public:
            Cursor(Entries& entries, uint64_t at) noexcept : m_entries(&entries), m_at(at) {}
            Entry& operator*() const noexcept { return (*m_entries)[m_at]; }
            Cursor& operator++() noexcept
            {
                ++m_at;
                return *this;
            }
            bool operator!=(const Cursor& other) const noexcept { return m_at != other.m_at; }

        private:
            Entries* m_entries;
            uint64_t m_at;
        };

        uint64_t Count() const noexcept { return m_count; }
        bool IsEmpty() const noexcept { return m_count == 0; }
        UndoEntry& operator[](uint64_t i) noexcept { return m_runs[i / RunLength][i % RunLength]; }
        const UndoEntry& operator[](uint64_t i) const noexcept { return m_runs[i / RunLength][i % RunLength]; }
        Cursor<UndoEntries, UndoEntry> begin() noexcept { return {*this, 0}; }
        Cursor<UndoEntries, UndoEntry> end() noexcept { return {*this, m_count}; }
        Cursor<const UndoEntries, const UndoEntry> begin() const noexcept { return {*this, 0}; }
        Cursor<const UndoEntries, const UndoEntry> end() const noexcept { return {*this, m_count}; }

        // The first run grows as an array does, so a short transaction's log stays small; each
        // later one is made whole. Raises core::OutOfMemory with the entries unchanged.
        void PushBack(UndoEntry&& entry)
        {
            if (m_runs.IsEmpty() || m_runs[m_runs.Count() - 1].Count() == RunLength)
            {
                core::Array<UndoEntry> run;
                if (!m_runs.IsEmpty())
                    run.Reserve(RunLength);
                m_runs.PushBack(std::move(run));
            }
            m_runs[m_runs.Count() - 1].PushBack(std::move(entry));
            ++m_count;
        }

        void Clear() noexcept
        {
            m_runs.Clear();
            m_count = 0;
        }

        UndoEntry* LastEntry() noexcept { return m_count == 0 ? nullptr : &(*this)[m_count - 1]; }

    private:
        core::Array<core::Array<UndoEntry>> m_runs;
        uint64_t m_count = 0;
    };

    struct UndoLog
    {
        UndoEntries entries;

        void Append(UndoEntry&& entry) { entries.PushBack(std::move(entry)); }
        bool IsEmpty() const noexcept { return entries.IsEmpty(); }
    };

    class Index
    {
    public:
        uint64_t id = 0;
        DatabaseText name;
        KeyPath keyPath;
        bool unique = false;
        bool multiEntry = false;
        bool live = false;
        bool deleted = false;
        SortedTable<IndexEntry> entries;

        TablePosition LowerBound(const DatabaseKey& key) const noexcept;
        TablePosition UpperBound(const DatabaseKey& key) const noexcept;
        // The first entry not less than (greater than) the pair, index key first.
        TablePosition FindEntry(const DatabaseKey& indexKey, const DatabaseKey& primaryKey) const noexcept;
        TablePosition FindEntryAfter(const DatabaseKey& indexKey, const DatabaseKey& primaryKey) const noexcept;
        // Direction 0 next, 1 nextunique, 2 prev, 3 prevunique; limit 0 for none.
        void CollectRange(const KeyRange& range, uint8_t direction, uint64_t limit, core::Array<TablePosition>& out) const;
    };

    class ObjectStore
    {
    public:
        enum PutResult : uint8_t
        {
            Stored = 0,
            KeyExists = 1,
            UniqueIndexClash = 2,
        };

        uint64_t id = 0;
        DatabaseText name;
        KeyPath keyPath;
        bool autoIncrement = false;
        uint64_t keyGenerator = 1;
        bool deleted = false;
        SortedTable<Record> records;
        core::Array<core::Ptr<Index>> indexes;
        uint64_t byteTotal = 0;

        Index* FindIndex(uint64_t indexId) noexcept;

        TablePosition LowerBound(const DatabaseKey& key) const noexcept;
        TablePosition UpperBound(const DatabaseKey& key) const noexcept;
        // The record with that key, or null.
        Record* Find(const DatabaseKey& key) noexcept;

        PutResult PutRecord(Record&& record, bool noOverwrite, UndoLog* log);
        void DeleteRange(const KeyRange& range, UndoLog* log);
        void Clear(UndoLog* log);
        bool AddRecordToIndex(Index& index, const DatabaseKey& primaryKey, const core::Array<DatabaseKey>& keys);
        void RemoveIndexEntries(const Record& record);
        void AddIndexEntries(const Record& record);
        void CollectRange(const KeyRange& range, uint8_t direction, uint64_t limit, core::Array<TablePosition>& out) const;

    private:
        TablePosition FirstInRange(const KeyRange& range) const noexcept;
    };

    class Database
    {
    public:
        uint64_t id = 0;
        DatabaseText name;
        uint64_t version = 0;
        uint64_t nextId = 1;
        core::Array<core::Ptr<ObjectStore>> stores;

        // Deleted stores included.
        ObjectStore* FindStore(uint64_t storeId) noexcept;
        // Undoes the logged changes, newest first, and empties the log.
        void Rollback(UndoLog& log);
        // The same on a copy of the database, the log kept (the old records are copied back).
        void RollbackCopy(const UndoLog& log);
        core::Ptr<Database> Clone() const;
    };
}
