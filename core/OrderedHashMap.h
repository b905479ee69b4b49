#pragma once

// core::OrderedHashMap<K, V>: an open-addressing hash map that keeps its
// entries in insertion order. The configuration tree keeps section children
// in one, so a file is written back in the order it was read.
//
// Seven words: the index slot count, the entry capacity, the entries used
// (the next dense position), the live entry count, the deleted-slot count,
// and two heap blocks:
// - the index: one control byte per slot, then one 64-bit entry number per
//   slot. A control byte is 0 for an empty slot, 2 for a deleted one, and for
//   an occupied one has bit 0 set with the low 7 bits of the key hash in
//   bits 1 to 7;
// - the entries: one live flag byte per entry (padded to the entries'
//   alignment), then the entries (key, value) in dense order.
//
// A key's home slot is (hash >> 7) modulo the slot count; probing is linear
// with wrap-around, passes deleted slots and stops at an empty one. Before a
// new key is stored the map is rebuilt when (live + deleted + 1) would exceed
// 70 % of the slots or every entry position is used; the entry capacity then
// grows to (capacity * 100 / 80) rounded up to a multiple of 16 (16 at least)
// when live + 1 exceeds 70 % of it, else stays. A rebuild moves the live
// entries to the front in their order and drops every deleted slot.
//
// Keys hash and compare through core::HashKey<K> (strings: 32-bit FNV-1a
// over their code points, compared byte for byte).
//
// Entry references stay valid until the next insertion of a new key or
// removal-driven rebuild; assigning to a present key moves nothing.

#include "core/Allocator.h"
#include "core/HashMap.h"
#include "core/Optional.h"

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace core
{
    namespace detail
    {
        [[noreturn]] void ThrowElementDoesNotExist();

        // The slot count for an entry capacity: capacity * 100 / 70 rounded
        // up to a multiple of 16, and 16 when that is 0. Raises
        // core::OutOfMemory when it cannot be computed in 64 bits.
        uint64_t OrderedHashMapSlotCount(uint64_t entryCapacity);
        // The entry capacity after growth: capacity * 100 / 80 rounded up to
        // a multiple of 16, and at least 16.
        uint64_t OrderedHashMapGrownCapacity(uint64_t entryCapacity);
    }

    template <typename K, typename V>
    class OrderedHashMap
    {
    public:
        using Traits = HashKey<K>;
        using Lookup = typename Traits::Lookup;

        struct Entry
        {
            K key;
            V value;
        };

        template <bool Const>
        class BasicIterator
        {
            using MapPointer = std::conditional_t<Const, const OrderedHashMap*, OrderedHashMap*>;
            using EntryReference = std::conditional_t<Const, const Entry&, Entry&>;
            using EntryPointer = std::conditional_t<Const, const Entry*, Entry*>;

        public:
            BasicIterator() noexcept = default;
            BasicIterator(MapPointer map, uint64_t number) noexcept : m_map(map), m_number(number) {}

            EntryReference operator*() const noexcept { return m_map->EntryAt(m_number); }
            EntryPointer operator->() const noexcept { return &m_map->EntryAt(m_number); }
            // The dense position of the entry.
            uint64_t Number() const noexcept { return m_number; }

            BasicIterator& operator++() noexcept
            {
                m_number = m_map->NextLive(m_number + 1);
                return *this;
            }

            friend bool operator==(const BasicIterator& a, const BasicIterator& b) noexcept
            {
                return a.m_number == b.m_number && a.m_map == b.m_map;
            }

        private:
            MapPointer m_map = nullptr;
            uint64_t m_number = 0;
        };

        using Iterator = BasicIterator<false>;
        using ConstIterator = BasicIterator<true>;

        // No storage: the first insertion allocates 16 entries and 32 slots.
        OrderedHashMap() noexcept = default;

        // Room for entryCapacity entries, with the slot count that capacity
        // asks for (16 entries: 32 slots).
        explicit OrderedHashMap(uint64_t entryCapacity) { Allocate(entryCapacity); }

        // The live entries in their order, with the other's entry capacity.
        OrderedHashMap(const OrderedHashMap& other)
        {
            if (other.m_entryCapacity == 0)
                return;
            Allocate(other.m_entryCapacity);
            try
            {
                for (const Entry& entry : other)
                    Place(Entry{entry.key, entry.value});
            }
            catch (...)
            {
                Release();
                throw;
            }
        }

        OrderedHashMap(OrderedHashMap&& other) noexcept { TakeFrom(other); }

        ~OrderedHashMap() { Release(); }

        OrderedHashMap& operator=(const OrderedHashMap& other)
        {
            if (this != &other)
            {
                OrderedHashMap copy(other);
                Release();
                TakeFrom(copy);
            }
            return *this;
        }

        OrderedHashMap& operator=(OrderedHashMap&& other) noexcept
        {
            if (this != &other)
            {
                Release();
                TakeFrom(other);
            }
            return *this;
        }

        uint64_t Count() const noexcept { return m_live; }
        bool IsEmpty() const noexcept { return m_live == 0; }
        uint64_t SlotCount() const noexcept { return m_slotCount; }
        uint64_t EntryCapacity() const noexcept { return m_entryCapacity; }
        // The next dense position; live entries and holes left by removal.
        uint64_t UsedEntries() const noexcept { return m_used; }
        uint64_t DeletedSlots() const noexcept { return m_deleted; }

        // The entry number (dense position) of the key, or none.
        Optional<uint64_t> Find(Lookup key) const noexcept
        {
            const uint64_t slot = FindSlot(key, Traits::Hash(key));
            if (slot == NoSlot)
                return Optional<uint64_t>();
            return Optional<uint64_t>(Numbers()[slot]);
        }

        bool Contains(Lookup key) const noexcept { return FindSlot(key, Traits::Hash(key)) != NoSlot; }

        // The value stored under the key, or null.
        V* FindValue(Lookup key) noexcept
        {
            const uint64_t slot = FindSlot(key, Traits::Hash(key));
            return slot == NoSlot ? nullptr : &EntryAt(Numbers()[slot]).value;
        }
        const V* FindValue(Lookup key) const noexcept { return const_cast<OrderedHashMap*>(this)->FindValue(key); }

        // The value stored under the key; core::ElementDoesNotExist when absent.
        V& At(Lookup key)
        {
            V* value = FindValue(key);
            if (value == nullptr)
                detail::ThrowElementDoesNotExist();
            return *value;
        }
        const V& At(Lookup key) const { return const_cast<OrderedHashMap*>(this)->At(key); }

        // Appends a new entry; core::ElementAlreadyExists (map unchanged) when
        // the key is present. The key and value may refer into this map.
        template <typename KK, typename VV>
        Entry& Insert(KK&& key, VV&& value)
        {
            const Lookup lookup = AsLookup(key);
            const uint32_t hash = Traits::Hash(lookup);
            if (FindSlot(lookup, hash) != NoSlot)
                detail::ThrowElementAlreadyExists();
            return Add(Entry{K(std::forward<KK>(key)), V(std::forward<VV>(value))}, hash);
        }

        // Replaces the stored key text and assigns the value of a present key
        // (its place in the order kept), else appends a new entry.
        template <typename KK, typename VV>
        Entry& InsertOrAssign(KK&& key, VV&& value)
        {
            const Lookup lookup = AsLookup(key);
            const uint32_t hash = Traits::Hash(lookup);
            const uint64_t slot = FindSlot(lookup, hash);
            if (slot != NoSlot)
            {
                Entry& entry = EntryAt(Numbers()[slot]);
                // Both are built before either is stored, so arguments that
                // refer into this entry are read intact.
                K newKey(std::forward<KK>(key));
                V newValue(std::forward<VV>(value));
                entry.key = std::move(newKey);
                entry.value = std::move(newValue);
                return entry;
            }
            return Add(Entry{K(std::forward<KK>(key)), V(std::forward<VV>(value))}, hash);
        }

        // Removes the key's entry, leaving a hole in the dense order and a
        // deleted slot in the index; false when the key is absent.
        bool Remove(Lookup key) noexcept
        {
            const uint64_t slot = FindSlot(key, Traits::Hash(key));
            if (slot == NoSlot)
                return false;
            const uint64_t number = Numbers()[slot];
            Controls()[slot] = DeletedControl;
            ++m_deleted;
            LiveFlags()[number] = 0;
            EntryAt(number).~Entry();
            --m_live;
            return true;
        }

        // Destroys every entry; the blocks stay.
        void Clear() noexcept
        {
            DestroyEntries();
            if (m_slotCount != 0)
                __builtin_memset(m_index, 0, m_slotCount);
            if (m_entryCapacity != 0)
                __builtin_memset(m_entries, 0, m_entryCapacity);
            m_used = 0;
            m_live = 0;
            m_deleted = 0;
        }

        // The entry at a dense position below UsedEntries() whose IsLive is true.
        Entry& EntryAt(uint64_t number) noexcept { return Entries()[number]; }
        const Entry& EntryAt(uint64_t number) const noexcept { return Entries()[number]; }
        bool IsLive(uint64_t number) const noexcept { return number < m_used && LiveFlags()[number] != 0; }

        Iterator begin() noexcept { return Iterator(this, NextLive(0)); }
        Iterator end() noexcept { return Iterator(this, m_used); }
        ConstIterator begin() const noexcept { return ConstIterator(this, NextLive(0)); }
        ConstIterator end() const noexcept { return ConstIterator(this, m_used); }

    private:
        static constexpr uint64_t NoSlot = UINT64_MAX;
        static constexpr uint8_t DeletedControl = 2;

        static uint8_t ControlOf(uint32_t hash) noexcept { return static_cast<uint8_t>(1u | ((hash & 0x7Fu) << 1)); }

        template <typename A>
        static Lookup AsLookup(const A& key) noexcept
        {
            return static_cast<Lookup>(key);
        }

        // The flag bytes are padded so that the entries after them are aligned.
        static constexpr uint64_t EntryOffset(uint64_t capacity) noexcept
        {
            constexpr uint64_t align = alignof(Entry) < 8 ? 8 : alignof(Entry);
            return (capacity + align - 1) & ~(align - 1);
        }

        uint8_t* Controls() const noexcept { return m_index; }
        uint64_t* Numbers() const noexcept { return reinterpret_cast<uint64_t*>(m_index + m_slotCount); }
        uint8_t* LiveFlags() const noexcept { return m_entries; }
        Entry* Entries() const noexcept
        {
            return std::launder(reinterpret_cast<Entry*>(m_entries + EntryOffset(m_entryCapacity)));
        }

        uint64_t NextLive(uint64_t number) const noexcept
        {
            const uint8_t* flags = LiveFlags();
            while (number < m_used && flags[number] == 0)
                ++number;
            return number;
        }

        // The slot holding the key, or NoSlot.
        uint64_t FindSlot(Lookup key, uint32_t hash) const noexcept
        {
            if (m_live == 0)
                return NoSlot;
            const uint8_t control = ControlOf(hash);
            const uint8_t* controls = Controls();
            const uint64_t* numbers = Numbers();
            uint64_t slot = (hash >> 7) % m_slotCount;
            // The load limit keeps empty slots, so the walk ends at one; the
            // bound only guards a table that is somehow full.
            for (uint64_t step = 0; step < m_slotCount; ++step)
            {
                const uint8_t c = controls[slot];
                if (c == 0)
                    return NoSlot;
                if (c == control && Traits::Equal(EntryAt(numbers[slot]).key, key))
                    return slot;
                if (++slot == m_slotCount)
                    slot = 0;
            }
            return NoSlot;
        }

        // Allocates both blocks, zeroed, for an empty map of that capacity.
        void Allocate(uint64_t capacity)
        {
            static_assert(alignof(Entry) <= 16, "the C run-time heap aligns blocks to 16 bytes only");
            const uint64_t slots = detail::OrderedHashMapSlotCount(capacity);
            uint8_t* index = AllocateZeroed(IndexBytes(slots));
            uint8_t* entries;
            try
            {
                entries = AllocateZeroed(EntryBytes(capacity));
            }
            catch (...)
            {
                SystemDefaultAllocator::Free(index);
                throw;
            }
            m_slotCount = slots;
            m_entryCapacity = capacity;
            m_index = index;
            m_entries = entries;
        }

        static uint64_t IndexBytes(uint64_t slots)
        {
            if (slots > UINT64_MAX / 9)
                detail::ThrowOutOfMemory();
            return slots * 9;
        }

        static uint64_t EntryBytes(uint64_t capacity)
        {
            if (capacity > (UINT64_MAX - 16) / (sizeof(Entry) + 1))
                detail::ThrowOutOfMemory();
            return EntryOffset(capacity) + capacity * sizeof(Entry);
        }

        static uint8_t* AllocateZeroed(uint64_t bytes)
        {
            void* block = SystemDefaultAllocator::Allocate(bytes == 0 ? 1 : bytes);
            if (block == nullptr)
                detail::ThrowOutOfMemory();
            __builtin_memset(block, 0, bytes);
            return static_cast<uint8_t*>(block);
        }

        // Stores an entry whose key is absent: rebuilds first when the load
        // rules ask for it, then appends at the next dense position. Nothing
        // after the rebuild can fail, and a failed rebuild changes nothing.
        Entry& Add(Entry&& entry, uint32_t hash)
        {
            static_assert(std::is_nothrow_move_constructible_v<Entry>, "entries move during a rebuild");
            // "Exceeds 70 %" compared exactly, as 10 n > 7 m. The block sizes
            // keep both products far from overflow.
            const uint64_t load = m_live + m_deleted + 1;
            if (m_used == m_entryCapacity || load * 10 > m_slotCount * 7)
            {
                uint64_t capacity = m_entryCapacity;
                if ((m_live + 1) * 10 > capacity * 7)
                    capacity = detail::OrderedHashMapGrownCapacity(capacity);
                Rebuild(capacity);
            }
            return Place(std::move(entry), hash);
        }

        Entry& Place(Entry&& entry) { return Place(std::move(entry), Traits::Hash(AsLookup(entry.key))); }

        // Appends at the next dense position and indexes it at the first slot
        // of its probe walk that is not occupied. The caller made room.
        Entry& Place(Entry&& entry, uint32_t hash) noexcept
        {
            uint8_t* controls = Controls();
            uint64_t slot = (hash >> 7) % m_slotCount;
            while ((controls[slot] & 1) != 0)
                if (++slot == m_slotCount)
                    slot = 0;
            if (controls[slot] == DeletedControl)
                --m_deleted;
            const uint64_t number = m_used;
            Entry* stored = ::new (static_cast<void*>(Entries() + number)) Entry(std::move(entry));
            LiveFlags()[number] = 1;
            controls[slot] = ControlOf(hash);
            Numbers()[slot] = number;
            ++m_used;
            ++m_live;
            return *stored;
        }

        // New blocks for the capacity; the live entries move over in order.
        void Rebuild(uint64_t capacity)
        {
            OrderedHashMap fresh;
            fresh.Allocate(capacity);
            for (uint64_t number = 0; number < m_used; ++number)
            {
                if (LiveFlags()[number] == 0)
                    continue;
                Entry& old = EntryAt(number);
                fresh.Place(std::move(old), Traits::Hash(AsLookup(old.key)));
                old.~Entry();
                LiveFlags()[number] = 0;
            }
            m_live = 0;
            Release();
            TakeFrom(fresh);
        }

        void DestroyEntries() noexcept
        {
            if constexpr (!std::is_trivially_destructible_v<Entry>)
                for (uint64_t number = 0; number < m_used; ++number)
                    if (LiveFlags()[number] != 0)
                        EntryAt(number).~Entry();
        }

        void Release() noexcept
        {
            if (m_entries != nullptr)
                DestroyEntries();
            SystemDefaultAllocator::Free(m_index);
            SystemDefaultAllocator::Free(m_entries);
            m_slotCount = 0;
            m_entryCapacity = 0;
            m_used = 0;
            m_live = 0;
            m_deleted = 0;
            m_index = nullptr;
            m_entries = nullptr;
        }

        void TakeFrom(OrderedHashMap& other) noexcept
        {
            m_slotCount = other.m_slotCount;
            m_entryCapacity = other.m_entryCapacity;
            m_used = other.m_used;
            m_live = other.m_live;
            m_deleted = other.m_deleted;
            m_index = other.m_index;
            m_entries = other.m_entries;
            other.m_slotCount = 0;
            other.m_entryCapacity = 0;
            other.m_used = 0;
            other.m_live = 0;
            other.m_deleted = 0;
            other.m_index = nullptr;
            other.m_entries = nullptr;
        }

        uint64_t m_slotCount = 0;
        uint64_t m_entryCapacity = 0;
        uint64_t m_used = 0;
        uint64_t m_live = 0;
        uint64_t m_deleted = 0;
        uint8_t* m_index = nullptr;
        uint8_t* m_entries = nullptr;
    };
}
