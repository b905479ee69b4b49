#pragma once

// vyr::ui::OpenTable: the small open-addressing hash table under the
// interface's caches (sized fonts, text textures) and the scene renderer's
// texture numbering. One heap block holds a control byte per slot followed by
// the slots' entries. A control byte is 0 for a free slot, 2 for a deleted one
// (a tombstone), and for an occupied slot bit 0 set with the low 7 bits of
// the entry's hash in bits 1-7, so most mismatches are settled without
// touching the entry.
//
// Probing is linear from (hash >> 7) mod slots. The load (occupied plus
// deleted slots) stays at or below 70 %: a table whose tombstones push it
// over is rehashed in place, one that is really full grows by about 80 %.
// Entries move only when the table is rehashed; erasing marks the slot and
// destroys the entry where it lies, so erasing during ForEach is safe.
//
// Traits::Hash(const Entry&) gives an entry's 32-bit hash again when the
// table is rehashed; finds take the hash and a predicate on entries.

#include "core/Allocator.h"

#include <cstdint>
#include <new>
#include <utility>

namespace core::detail
{
    [[noreturn]] void ThrowElementAlreadyExists();
}

namespace vyr::ui
{
    template <typename Entry, typename Traits>
    class OpenTable
    {
        static_assert(alignof(Entry) <= 16, "the heap aligns blocks to 16 bytes only");

    public:
        static constexpr uint64_t InitialSlots = 16;

        OpenTable() { m_block = AllocateBlock(InitialSlots); m_slots = InitialSlots; }
        ~OpenTable()
        {
            DestroyEntries();
            core::SystemDefaultAllocator::Free(m_block);
        }
        OpenTable(const OpenTable&) = delete;
        OpenTable& operator=(const OpenTable&) = delete;

        uint64_t Slots() const noexcept { return m_slots; }
        uint64_t Live() const noexcept { return m_live; }
        uint64_t Deleted() const noexcept { return m_deleted; }

        // The entry with the hash that the predicate accepts, or null.
        template <typename Match>
        Entry* Find(uint32_t hash, Match&& match) noexcept
        {
            const uint64_t n = m_slots;
            if (n == 0)
                return nullptr;
            const uint8_t tag = Tag(hash);
            uint64_t slot = (hash >> 7) % n;
            for (uint64_t probes = 0; probes < n; ++probes)
            {
                const uint8_t control = Control()[slot];
                if (control == Free)
                    return nullptr;
                if (control == tag && match(static_cast<const Entry&>(Entries()[slot])))
                    return &Entries()[slot];
                slot = slot + 1 == n ? 0 : slot + 1;
            }
            return nullptr;
        }

        // Stores the entry; an entry the predicate accepts already being
        // present raises core::ElementAlreadyExists. Returns the stored entry.
        template <typename Match>
        Entry& Insert(uint32_t hash, Match&& match, Entry&& entry)
        {
            const uint64_t limit = m_slots * 70 / 100;
            if (m_live + m_deleted + 1 > limit)
            {
                if (m_live + 1 > limit)
                {
                    uint64_t grown = ((m_slots * 100 / 80) * 100 + 69) / 70;
                    grown = (grown + 15) / 16 * 16;
                    if (grown == 0)
                        grown = 16;
                    if (grown > m_slots)
                        Rehash(grown);
                }
                else
                {
                    Rehash(m_slots);
                }
            }
            const uint64_t n = m_slots;
            const uint8_t tag = Tag(hash);
            uint64_t slot = (hash >> 7) % n;
            uint64_t target = n; // none yet
            for (uint64_t probes = 0; probes < n; ++probes)
            {
                const uint8_t control = Control()[slot];
                if (control == Free)
                {
                    if (target == n)
                        target = slot;
                    break;
                }
                if (control == DeletedMark)
                {
                    if (target == n)
                        target = slot;
                }
                else if (control == tag && match(static_cast<const Entry&>(Entries()[slot])))
                {
                    core::detail::ThrowElementAlreadyExists();
                }
                slot = slot + 1 == n ? 0 : slot + 1;
            }
            // The load limit keeps a free or deleted slot on every probe path.
            if (Control()[target] == DeletedMark)
                --m_deleted;
            Entry* stored = new (&Entries()[target]) Entry(std::move(entry));
            Control()[target] = tag;
            ++m_live;
            return *stored;
        }

        // Destroys the entry (which must be one of this table's) and marks
        // its slot deleted.
        void Erase(Entry* entry) noexcept
        {
            const uint64_t slot = static_cast<uint64_t>(entry - Entries());
            entry->~Entry();
            Control()[slot] = DeletedMark;
            --m_live;
            ++m_deleted;
        }

        // Every slot free, both counts 0; the size stays.
        void Clear() noexcept
        {
            DestroyEntries();
            for (uint64_t i = 0; i < m_slots; ++i)
                Control()[i] = Free;
            m_live = 0;
            m_deleted = 0;
        }

        // Calls f with every occupied entry in slot order; f may Erase the
        // entry it is given.
        template <typename F>
        void ForEach(F&& f)
        {
            for (uint64_t i = 0; i < m_slots && m_live != 0; ++i)
            {
                if ((Control()[i] & 1) != 0)
                    f(Entries()[i]);
            }
        }

        // Moves every entry into a new block of m slots (a multiple of 16,
        // large enough for them), dropping the deleted marks.
        void Rehash(uint64_t m)
        {
            uint8_t* fresh = AllocateBlock(m);
            uint8_t* const old = m_block;
            const uint64_t oldSlots = m_slots;
            Entry* const oldEntries = EntriesOf(old, oldSlots);
            Entry* const newEntries = EntriesOf(fresh, m);
            for (uint64_t i = 0; i < oldSlots; ++i)
            {
                if ((old[i] & 1) == 0)
                    continue;
                const uint32_t hash = Traits::Hash(oldEntries[i]);
                uint64_t slot = (hash >> 7) % m;
                while (fresh[slot] != Free)
                    slot = slot + 1 == m ? 0 : slot + 1;
                new (&newEntries[slot]) Entry(std::move(oldEntries[i]));
                oldEntries[i].~Entry();
                fresh[slot] = Tag(hash);
            }
            core::SystemDefaultAllocator::Free(old);
            m_block = fresh;
            m_slots = m;
            m_deleted = 0;
        }

    private:
        static constexpr uint8_t Free = 0;
        static constexpr uint8_t DeletedMark = 2;

        static constexpr uint8_t Tag(uint32_t hash) noexcept { return static_cast<uint8_t>(1 | ((hash & 0x7F) << 1)); }
        static constexpr uint64_t EntryOffset(uint64_t slots) noexcept
        {
            return (slots + alignof(Entry) - 1) / alignof(Entry) * alignof(Entry);
        }
        static Entry* EntriesOf(uint8_t* block, uint64_t slots) noexcept
        {
            return reinterpret_cast<Entry*>(block + EntryOffset(slots));
        }

        static uint8_t* AllocateBlock(uint64_t slots)
        {
            if (slots > (UINT64_MAX - 16) / (sizeof(Entry) + 1))
                core::detail::ThrowOutOfMemory();
            const uint64_t bytes = EntryOffset(slots) + slots * sizeof(Entry);
            uint8_t* block = static_cast<uint8_t*>(core::SystemDefaultAllocator::Allocate(bytes));
            if (block == nullptr)
                core::detail::ThrowOutOfMemory();
            for (uint64_t i = 0; i < slots; ++i)
                block[i] = Free;
            return block;
        }

        void DestroyEntries() noexcept
        {
            for (uint64_t i = 0; i < m_slots; ++i)
            {
                if ((Control()[i] & 1) != 0)
                    Entries()[i].~Entry();
            }
        }

        uint8_t* Control() noexcept { return m_block; }
        Entry* Entries() noexcept { return EntriesOf(m_block, m_slots); }

        uint64_t m_slots = 0;
        uint64_t m_live = 0;
        uint64_t m_deleted = 0;
        uint8_t* m_block = nullptr;
    };
}
