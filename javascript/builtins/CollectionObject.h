#pragma once

// javascript::CollectionObject: the cell behind Map, Set, WeakMap and WeakSet
// (object kinds 15 to 18): an insertion-ordered table of entries with an
// open-addressing index of 32-bit entry numbers (0 empty, 0xFFFFFFFF a
// tombstone, n the live entry n - 1). Deleted entries stay as holes (key with
// the empty tag) until compaction, which waits for running walks.
//
// Keys match under SameValueZero; -0 is stored as +0. WeakMap and WeakSet
// keep an object key only through a weak slot: when the key dies its entry
// becomes a hole at once (its object value released after the notification),
// and the cycle collector sees the pair as an ephemeron.
//
// Walks: native loops that may run script bracket themselves with
// BeginWalk/EndWalk (no entry moves meanwhile). Map and Set iterators instead
// register with AttachIterator; compaction moves their cursors with the
// entries, so a forgotten live iterator never stops the table from shrinking.
//
// No operation runs script or throws a script error; growth raises
// core::OutOfMemory with the existing entries as they were.

#include "core/Array.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"

#include <cstdint>

namespace javascript
{
    class IteratorObject;

    class CollectionObject final : public Object
    {
    public:
        static constexpr uint32_t Tombstone = 0xFFFFFFFFu;
        static constexpr uint64_t MinimumBuckets = 16;

        class KeySlot final : public WeakSlot
        {
        public:
            KeySlot(CollectionObject* owner, int32_t position, Cell* key) noexcept
                : collection(owner), index(position), keyCell(key)
            {
            }
            void TargetDied() override;

            CollectionObject* collection;
            int32_t index;
            Cell* keyCell;
        };

        // One entry; owns its key slot (deleting it unregisters it).
        struct Entry
        {
            Value key;
            Value value;
            KeySlot* weakKey = nullptr;

            Entry() noexcept = default;
            Entry(Entry&& other) noexcept
                : key(static_cast<Value&&>(other.key)), value(static_cast<Value&&>(other.value)), weakKey(other.weakKey)
            {
                other.weakKey = nullptr;
            }
            Entry& operator=(Entry&& other) noexcept;
            Entry(const Entry&) = delete;
            Entry& operator=(const Entry&) = delete;
            ~Entry() { DropWeakKey(); }

            bool IsHole() const noexcept { return key.IsEmpty() && weakKey == nullptr; }
            void DropWeakKey() noexcept;
        };

        // Kind 15 (Map), 16 (Set), 17 (WeakMap) or 18 (WeakSet), empty.
        CollectionObject(Runtime* runtime, Object* prototype, ObjectKind kind);
        ~CollectionObject() override;

        void Trace(Visitor& visitor) override;
        void Clear() noexcept override;

        // The table operations below share names with the property
        // operations of the object part, which stay reachable.
        using Object::Delete;
        using Object::Get;
        using Object::Set;

        bool IsWeak() const noexcept { return Kind() == ObjectKind::WeakMap || Kind() == ObjectKind::WeakSet; }

        // The bucket of the live entry matching key, or -1.
        int64_t Find(const Value& key) noexcept;
        bool Has(const Value& key) noexcept { return Find(key) >= 0; }
        // A copy of the matching entry's value, or undefined.
        void Get(Value& out, const Value& key) noexcept;
        // Replaces the matching entry's value (position kept) or appends.
        void Set(const Value& key, const Value& value);
        // Turns the matching entry into a hole; false when there is none.
        bool Delete(const Value& key) noexcept;
        // Map.prototype.clear and Set.prototype.clear.
        void RemoveAll() noexcept;

        void BeginWalk() noexcept { ++m_activeWalks; }
        // Ends a walk and compacts when it was the last.
        void EndWalk() noexcept;
        void AttachIterator(IteratorObject* iterator);
        // Unregisters the iterator and compacts when due.
        void DetachIterator(IteratorObject* iterator) noexcept;

        // Moves the live entries over the holes (when at least 16 holes
        // outnumber them and no walk runs), moving iterator cursors along.
        void Compact() noexcept;
        void RemoveDeadEntry(uint32_t index) noexcept;

        // The layout that walkers read: holes included in the count.
        const core::Array<Entry>& Entries() const noexcept { return m_entries; }
        uint64_t EntryCount() const noexcept { return m_entries.Count(); }
        const Entry& EntryAt(uint64_t i) const noexcept { return m_entries[i]; }
        uint64_t Size() const noexcept { return m_liveCount; }
        // Where a walk at cursor finds its next live entry at the earliest: the holes that lead
        // the table are passed in one step, so a queue that deletes its first key and reads the
        // first again stays linear.
        uint64_t SkipLeadingHoles(uint64_t cursor) const noexcept
        {
            return cursor < m_leadingHoles ? m_leadingHoles : cursor;
        }
        uint64_t BucketCount() const noexcept { return m_buckets.Count(); }
        uint64_t UsedBuckets() const noexcept { return m_usedBuckets; }
        int32_t ActiveWalks() const noexcept { return m_activeWalks; }

    private:
        bool Matches(const Entry& entry, const Value& key) const noexcept;
        uint32_t EntryHash(const Entry& entry) const noexcept;
        int64_t FindHashed(const Value& key, uint32_t hash) noexcept;
        void Rehash(uint64_t bucketCount);
        void InsertIndex(uint32_t number) noexcept;
        // For the entry numbered number (from 1), whose key's hash is given.
        void InsertIndexHashed(uint32_t number, uint32_t hash) noexcept;
        void RemoveWeakSlots() noexcept;
        // An entry became a hole: the run of leading holes may now reach further.
        void ExtendLeadingHoles(uint64_t index) noexcept;

        core::Array<Entry> m_entries;
        core::Array<uint32_t> m_buckets;
        uint64_t m_usedBuckets = 0;
        uint64_t m_liveCount = 0;
        // Every entry below this one is a hole.
        uint64_t m_leadingHoles = 0;
        int32_t m_activeWalks = 0;
        core::Array<IteratorObject*> m_iterators;
    };

    // Brackets a native walk so that an exception leaving it ends it too.
    class CollectionWalk
    {
    public:
        explicit CollectionWalk(CollectionObject* collection) noexcept : m_collection(collection)
        {
            collection->BeginWalk();
        }
        CollectionWalk(const CollectionWalk&) = delete;
        CollectionWalk& operator=(const CollectionWalk&) = delete;
        ~CollectionWalk() { m_collection->EndWalk(); }

    private:
        CollectionObject* m_collection;
    };
}
