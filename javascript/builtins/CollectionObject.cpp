/*
 * Keeps two arrays in step: m_entries holds the pairs in insertion order, and m_buckets leads from
 * a key's hash to an entry number by linear probing. Set appends at the end, while Delete and the
 * death of a weak key leave a hole in the entries and a tombstone in the index until Compact or
 * Rehash rebuilds them. Clear, Delete and RemoveAll bring arrays and counts into agreement before
 * they release references, since a release can free cells whose death calls back in here.
 * Runtime::StepCollectionIterator reads the entries through a cursor kept in the iterator, which
 * Compact and RemoveAll adjust.
 */
#include "javascript/builtins/CollectionObject.h"

#include "core/Allocator.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/IteratorObject.h"
#include "javascript/runtime/ObjectClasses.h"
#include "javascript/runtime/Runtime.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace javascript
{
    namespace
    {
        // The Value hash of an object, from its cell address alone.
        uint32_t CollectionCellHash(const Cell* cell) noexcept
        {
            // Bucket positions use the low bits of the hash, and aligned addresses differ little
            // there, so the shifts fold high bits down. The result must equal what HashValue gives
            // for the same object: searches hash the key as a Value, rebuilds hash the cell.
            uint64_t x = reinterpret_cast<uintptr_t>(cell);
            x ^= x >> 33;
            x *= 0xff51afd7ed558ccdull;
            x ^= x >> 33;
            return static_cast<uint32_t>(x);
        }

        // Set files an entry under the hash of the key as passed but stores -0 as +0, so both
        // zeros must hash alike, or the entry would be lost after a rebuild.
        uint32_t CollectionKeyHash(const Value& key) noexcept { return static_cast<uint32_t>(HashValue(key)); }

        // Entry numbers are 32-bit with 0 and 0xFFFFFFFF reserved.
        constexpr uint64_t CollectionMaxEntries = 0xFFFFFFFEull;
    }

    void CollectionObject::KeySlot::TargetDied()
    {
        // The slot is unregistered already; the collection deletes it.
        collection->RemoveDeadEntry(static_cast<uint32_t>(index));
    }

    // The slot pointer changes hands but the index inside the slot still names the old position,
    // so whoever moves an entry must rewrite it, as Compact does.
    CollectionObject::Entry& CollectionObject::Entry::operator=(Entry&& other) noexcept
    {
        // Without this test a self-move would delete the entry's own slot and turn a weak entry
        // into a hole.
        if (this != &other)
        {
            DropWeakKey();
            key = static_cast<Value&&>(other.key);
            value = static_cast<Value&&>(other.value);
            weakKey = other.weakKey;
            other.weakKey = nullptr;
        }
        return *this;
    }

    void CollectionObject::Entry::DropWeakKey() noexcept
    {
        if (weakKey != nullptr)
        {
            delete weakKey;  // its destructor unregisters it
            weakKey = nullptr;
        }
    }

    CollectionObject::CollectionObject(Runtime* runtime, Object* prototype, ObjectKind kind) : Object(runtime, prototype)
    {
        SetKind(kind);
    }

    // Runs before the members are destroyed: the slots are gone by the time the entries release
    // their values, so a key that dies then cannot notify a half-destroyed table.
    CollectionObject::~CollectionObject() { RemoveWeakSlots(); }

    void CollectionObject::Trace(Visitor& visitor)
    {
        Object::Trace(visitor);
        for (const Entry& entry : m_entries)
        {
            // A weak entry has an empty key field; its key cell is reported together with the
            // value, so that the entry by itself keeps neither of them reachable.
            if (entry.weakKey != nullptr)
            {
                visitor.VisitKeyed(entry.weakKey->keyCell, entry.value);
                continue;
            }
            if (entry.key.IsObject())
                visitor.VisitCell(entry.key.AsCell());
            if (entry.value.IsObject())
                visitor.VisitCell(entry.value.AsCell());
        }
    }

    void CollectionObject::Clear() noexcept
    {
        Object::Clear();
        RemoveWeakSlots();
        // Released only once the table is consistent again: a release may
        // reach this collection through a dying iterator.
        core::Array<Entry> doomed;
        doomed.Swap(m_entries);
        m_buckets.Clear();
        m_usedBuckets = 0;
        m_liveCount = 0;
        m_leadingHoles = 0;
    }

    void CollectionObject::RemoveWeakSlots() noexcept
    {
        for (Entry& entry : m_entries)
            entry.DropWeakKey();
    }

    bool CollectionObject::Matches(const Entry& entry, const Value& key) const noexcept
    {
        if (entry.weakKey != nullptr)
            return key.IsObject() && key.AsCell() == entry.weakKey->keyCell;
        // NaN must find NaN, which == denies, while == already treats -0 and +0 as one key.
        if (entry.key.IsNumber() && key.IsNumber())
        {
            const double a = entry.key.AsNumber();
            const double b = key.AsNumber();
            return a == b || (std::isnan(a) && std::isnan(b));
        }
        return IsStrictlyEqual(entry.key, key);
    }

    uint32_t CollectionObject::EntryHash(const Entry& entry) const noexcept
    {
        if (entry.weakKey != nullptr)
            return CollectionCellHash(entry.weakKey->keyCell);
        return CollectionKeyHash(entry.key);
    }

    int64_t CollectionObject::Find(const Value& key) noexcept { return FindHashed(key, CollectionKeyHash(key)); }

    int64_t CollectionObject::FindHashed(const Value& key, uint32_t hash) noexcept
    {
        // No buckets exist before the first insertion, and a mask computed from zero would be
        // useless.
        const uint64_t n = m_buckets.Count();
        if (n == 0)
            return -1;
        const uint64_t mask = n - 1;
        uint64_t i = hash & mask;
        // The probe ends because Set keeps used buckets, tombstones included, to at most three
        // quarters of the table. Tombstones are stepped over, as a key inserted while that bucket
        // was taken may lie beyond it.
        while (m_buckets[i] != 0)
        {
            const uint32_t number = m_buckets[i];
            if (number != Tombstone && Matches(m_entries[number - 1], key))
                return static_cast<int64_t>(i);
            i = (i + 1) & mask;
        }
        return -1;
    }

    void CollectionObject::Get(Value& out, const Value& key) noexcept
    {
        const int64_t position = Find(key);
        if (position < 0)
            out = Value();
        else
            out = m_entries[m_buckets[static_cast<uint64_t>(position)] - 1].value;
    }

    void CollectionObject::InsertIndex(uint32_t number) noexcept { InsertIndexHashed(number, EntryHash(m_entries[number - 1])); }

    void CollectionObject::InsertIndexHashed(uint32_t number, uint32_t hash) noexcept
    {
        // Works as a modulo because bucket counts are powers of two: MinimumBuckets doubled as
        // needed. The caller must have made room and checked that the key is absent.
        const uint64_t mask = m_buckets.Count() - 1;
        uint64_t i = hash & mask;
        while (m_buckets[i] != 0)
        {
            // A reused tombstone was counted in m_usedBuckets when its bucket was first filled, so
            // the count stays.
            if (m_buckets[i] == Tombstone)
            {
                m_buckets[i] = number;
                return;
            }
            i = (i + 1) & mask;
        }
        m_buckets[i] = number;
        ++m_usedBuckets;
    }

    void CollectionObject::Rehash(uint64_t bucketCount)
    {
        m_buckets.Clear();
        if (bucketCount > 0)
        {
            m_buckets.Reserve(bucketCount);
            __builtin_memset(m_buckets.Data(), 0, bucketCount * sizeof(uint32_t));
            m_buckets.SetCount(bucketCount);
        }
        // Counting restarts because the new index has no tombstones; InsertIndex adds one for each
        // live entry.
        m_usedBuckets = 0;
        for (uint64_t i = 0; i < m_entries.Count(); ++i)
            if (!m_entries[i].IsHole())
                InsertIndex(static_cast<uint32_t>(i + 1));
    }

    void CollectionObject::Set(const Value& key, const Value& value)
    {
        // Hashed once for the search and the insertion: a keyed hash is a few rounds.
        const uint32_t hash = CollectionKeyHash(key);
        const int64_t position = FindHashed(key, hash);
        if (position >= 0)
        {
            Entry& entry = m_entries[m_buckets[static_cast<uint64_t>(position)] - 1];
            // The old value is held until the new one is in place and released on return, so
            // whatever its death sets off finds a complete entry.
            Value old = static_cast<Value&&>(entry.value);
            entry.value = value;
            return;
        }
        Compact();
        const uint64_t n = m_buckets.Count();
        // Grows above three quarters full, counting tombstones. With 16 buckets the 12th use
        // passes (48 > 48 is false) and the 13th rebuilds. The new size depends on live entries
        // alone: 12 of them lead to 64 buckets, but 5 stay at 16 and the rebuild just clears out
        // tombstones.
        if (4 * (m_usedBuckets + 1) > 3 * n)
        {
            uint64_t grown = MinimumBuckets;
            while (8 * (m_liveCount + 1) > 3 * grown)
                grown *= 2;
            Heap::GrowWithCollection([&] { Rehash(grown); });
        }
        // The new entry's number is the count plus one, so this limit keeps it below the tombstone
        // value.
        if (m_entries.Count() >= CollectionMaxEntries)
            core::detail::ThrowOutOfMemory();
        // Room is made before the weak slot is created, because the slot records the current count
        // as the index of the entry appended below.
        if (m_entries.Count() == m_entries.Capacity())
            Heap::GrowWithCollection([&] { m_entries.ReserveMore(1); });
        Entry entry;
        entry.value = value;
        if (IsWeak() && key.IsObject())
        {
            entry.weakKey = new (std::nothrow)
                KeySlot(this, static_cast<int32_t>(m_entries.Count()), key.AsCell());
            if (entry.weakKey == nullptr)
                core::detail::ThrowOutOfMemory();
            GetHeap()->SetWeakTarget(*entry.weakKey, key.AsCell());
        }
        else if (key.IsNumber() && key.AsNumber() == 0)
            entry.key = Value::Number(0);
        else
            entry.key = key;
        // A failed append destroys the entry, which unregisters its slot.
        m_entries.PushBack(static_cast<Entry&&>(entry));
        InsertIndexHashed(static_cast<uint32_t>(m_entries.Count()), hash);
        ++m_liveCount;
    }

    bool CollectionObject::Delete(const Value& key) noexcept
    {
        const int64_t position = Find(key);
        if (position < 0)
            return false;
        uint32_t& bucket = m_buckets[static_cast<uint64_t>(position)];
        Entry& entry = m_entries[bucket - 1];
        // The slot goes first, so the key dying in the releases below does not notify this
        // collection about an entry already removed.
        entry.DropWeakKey();
        // Released after the table is consistent: a release may free a cell
        // whose death reaches this collection again.
        Value oldKey = static_cast<Value&&>(entry.key);
        Value oldValue = static_cast<Value&&>(entry.value);
        entry.key = Value::Empty();
        // Needs the entry to be a hole already and the bucket to still hold its number, hence its
        // place between the two assignments.
        ExtendLeadingHoles(bucket - 1);
        bucket = Tombstone;
        --m_liveCount;
        // From here on neither entry nor bucket may be used: the release can reach Compact, which
        // moves entries and rewrites buckets.
        oldKey.Release();
        oldValue.Release();
        Compact();
        return true;
    }

    void CollectionObject::RemoveAll() noexcept
    {
        RemoveWeakSlots();
        if (m_activeWalks == 0)
        {
            core::Array<Entry> doomed;
            doomed.Swap(m_entries);
            // Registered iterators start over at 0, so they will visit entries added after the
            // clear instead of waiting at a position past them.
            for (IteratorObject* iterator : m_iterators)
                iterator->SetNextIndex(0);
            m_buckets.Clear();
            m_usedBuckets = 0;
            m_liveCount = 0;
            m_leadingHoles = 0;
            return;  // the entries are released with the table consistent
        }
        // m_leadingHoles can stay as it is: all entries become holes, so those below it still are.
        m_buckets.Clear();
        m_usedBuckets = 0;
        m_liveCount = 0;
        // Holes in place keep the running walks' cursors valid. Each entry
        // is a hole before its references go, as a release may free cells.
        for (uint64_t i = 0; i < m_entries.Count(); ++i)
        {
            Entry& entry = m_entries[i];
            if (entry.IsHole())
                continue;
            // The two locals release their references at the end of each pass, after the key has
            // been emptied.
            Value key = static_cast<Value&&>(entry.key);
            Value value = static_cast<Value&&>(entry.value);
            entry.key = Value::Empty();
        }
    }

    void CollectionObject::ExtendLeadingHoles(uint64_t index) noexcept
    {
        // Only a hole at the very front of the live part matters. With entries 0 to 4, deleting 0
        // gives 1, deleting 2 changes nothing, and deleting 1 then moves on to 3.
        if (index != m_leadingHoles)
            return;
        const uint64_t count = m_entries.Count();
        while (m_leadingHoles < count && m_entries[m_leadingHoles].IsHole())
            ++m_leadingHoles;
    }

    void CollectionObject::EndWalk() noexcept
    {
        // Walks may nest; Compact returns at once until the count is back to zero.
        --m_activeWalks;
        Compact();
    }

    void CollectionObject::AttachIterator(IteratorObject* iterator)
    {
        iterator->m_collectionSlot = m_iterators.Count();
        m_iterators.PushBack(iterator);
    }

    void CollectionObject::DetachIterator(IteratorObject* iterator) noexcept
    {
        const uint64_t slot = iterator->m_collectionSlot;
        // The slot number is checked against the list, so an iterator that is not registered here
        // is left alone. The last iterator fills the gap and must learn its new slot.
        if (slot < m_iterators.Count() && m_iterators[slot] == iterator)
        {
            IteratorObject* last = m_iterators[m_iterators.Count() - 1];
            m_iterators[slot] = last;
            last->m_collectionSlot = slot;
            m_iterators.SetCount(m_iterators.Count() - 1);
        }
        Compact();
    }

    void CollectionObject::Compact() noexcept
    {
        if (m_activeWalks != 0)
            return;
        const uint64_t count = m_entries.Count();
        const uint64_t holes = count - m_liveCount;
        // Both limits must be passed: 15 holes with 3 live entries stay, 20 holes with 20 live
        // stay, 21 holes with 20 live are compacted.
        if (holes < 16 || holes <= m_liveCount)
            return;
        // Iterators in cursor order, so one sweep moves every cursor to the
        // number of live entries before it: the visiting order stays.
        IteratorObject** iterators = m_iterators.Data();
        const uint64_t iteratorCount = m_iterators.Count();
        std::sort(iterators, iterators + iteratorCount, [](const IteratorObject* a, const IteratorObject* b) {
            return a->NextIndex() < b->NextIndex();
        });
        // Sorting reordered the registration list itself, so each iterator's slot is renumbered,
        // or DetachIterator would miss it.
        for (uint64_t k = 0; k < iteratorCount; ++k)
            iterators[k]->m_collectionSlot = k;
        uint64_t nextIterator = 0;
        uint64_t j = 0;
        for (uint64_t i = 0; i < count; ++i)
        {
            // Here j counts the live entries before i. For A, hole, B, hole, C a cursor of 3
            // becomes 2, which is where C ends up.
            while (nextIterator < iteratorCount && iterators[nextIterator]->NextIndex() <= static_cast<double>(i))
                iterators[nextIterator++]->SetNextIndex(static_cast<double>(j));
            Entry& entry = m_entries[i];
            if (entry.IsHole())
                continue;
            if (i != j)
            {
                m_entries[j] = static_cast<Entry&&>(entry);
                // Marks the place left behind as a hole, whatever state the move gave the key.
                entry.key = Value::Empty();
            }
            // TargetDied finds its entry by this index, so it has to follow the entry.
            if (m_entries[j].weakKey != nullptr)
                m_entries[j].weakKey->index = static_cast<int32_t>(j);
            ++j;
        }
        // Cursors at or past the old end land at the new end, where later insertions will appear.
        while (nextIterator < iteratorCount)
            iterators[nextIterator++]->SetNextIndex(static_cast<double>(j));
        m_leadingHoles = 0;
        // The vacated entries are holes: destroying them releases nothing.
        m_entries.DestroyRange(j, count);
        m_entries.SetCount(j);
        // Same bucket count: the storage is there, nothing is allocated.
        const uint64_t n = m_buckets.Count();
        __builtin_memset(m_buckets.Data(), 0, n * sizeof(uint32_t));
        m_usedBuckets = 0;
        for (uint64_t i = 0; i < j; ++i)
            InsertIndex(static_cast<uint32_t>(i + 1));
    }

    void CollectionObject::RemoveDeadEntry(uint32_t index) noexcept
    {
        Entry& entry = m_entries[index];
        const uint64_t mask = m_buckets.Count() - 1;
        // The dying cell is used for its address alone. The search compares entry numbers and has
        // no stop at an empty bucket, so the entry must still be indexed and its slot must still
        // exist.
        uint64_t i = EntryHash(entry) & mask;
        while (m_buckets[i] != index + 1)
            i = (i + 1) & mask;
        m_buckets[i] = Tombstone;
        // Deletes the slot whose TargetDied is running, so that method must touch no member after
        // this call.
        entry.DropWeakKey();
        entry.key = Value::Empty();
        if (entry.value.IsObject())
        {
            // The value may not die inside the notification of its key.
            Cell* cell = entry.value.AsCell();
            try
            {
                // The added reference passes to the heap's pending releases, so dropping the
                // entry's own reference below does not end the value.
                cell->AddRef();
                GetHeap()->AddPendingRelease(cell);
            }
            catch (...)
            {
                // Takes back the added reference; the entry still holds its own, so the value
                // survives.
                cell->Release();
                --m_liveCount;
                return;  // the hole keeps the value until the table goes
            }
        }
        entry.value.Release();
        --m_liveCount;
    }

    bool Runtime::StepCollectionIterator(IteratorObject* iterator, Value& out)
    {
        Value* target = iterator->Target();
        if (!target->IsObject())
            return false;
        CollectionObject* collection = static_cast<CollectionObject*>(target->AsCell());
        uint64_t cursor = collection->SkipLeadingHoles(static_cast<uint64_t>(iterator->NextIndex()));
        while (cursor < collection->EntryCount())
        {
            const CollectionObject::Entry& entry = collection->EntryAt(cursor++);
            if (entry.IsHole())
                continue;
            // Stored before the result is built: making the pair may lead to a compaction that
            // moves this cursor, and a later store would overwrite the move.
            iterator->SetNextIndex(static_cast<double>(cursor));
            switch (iterator->GetIterationKind())
            {
            case IterationKind::Keys:
                out = entry.key;
                break;
            case IterationKind::Values:
                out = entry.value;
                break;
            case IterationKind::Entries:
            {
                // Copies first: making the array may run the cycle collector,
                // which can turn a weak entry into a hole.
                const Value key = entry.key;
                const Value value = entry.value;
                CellRef pair = NewArray();
                pair.As<ArrayObject>()->Push(key);
                pair.As<ArrayObject>()->Push(value);
                out = Value(static_cast<CellRef&&>(pair));
                break;
            }
            }
            return true;
        }
        iterator->Finish();
        return false;
    }
}
