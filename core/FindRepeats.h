#pragma once

// core::FindRepeats: the keys of a list (held by the caller) equal to an
// earlier key of it, found in one pass over a flat open-addressed table of
// 64-bit slots (the key's 32-bit hash and its index), at most half full and
// sized once. A duplicate check over 10^6 names then costs one slot per key
// and a read of the key only when the hashes agree, where a chained set of
// copied strings misses on a node, a string and its text; and each slot is
// requested a few keys ahead of its look-up, so a table past the caches costs
// the memory's throughput rather than one full miss per key.
// Failures: core::OutOfMemory when the table cannot be had, before any call
// of repeated. Lists of up to 2^32 - 2 keys. core::RepeatTable is that
// table on its own, grown as keys arrive, for checks made key by key.
// Keys of one hash are each compared with all before them: where the keys
// come from outside, hash them with core::KeyedHashString.

#include "core/Array.h"

#include <cstdint>

namespace core
{
    // The table of FindRepeats, for keys that arrive one at a time (the attributes of a tag as it
    // is read): 64-bit slots of a key's 32-bit hash and its index, at most half full, doubled as
    // keys come by reinserting the held hashes (no key is read again). Indices are the caller's,
    // below 2^32 - 1. Failures: core::OutOfMemory when the table cannot grow, the table unchanged.
    class RepeatTable
    {
    public:
        // Room for count keys without growing.
        void Reserve(uint64_t count)
        {
            uint64_t size = m_slots.Count() != 0 ? m_slots.Count() : 16;
            while (size < 2 * count)
                size *= 2;
            if (size != m_slots.Count())
                Rehash(size);
        }

        // Asks for the slot a key of the hash starts at, ahead of its look-up. Inlined where it is
        // written: left to the later inlining, GCC dropped the prefetch as a statement without
        // effect and the look-ups waited on memory again.
        [[gnu::always_inline]] void Prefetch(uint32_t hash) const noexcept
        {
            if (!m_slots.IsEmpty())
                __builtin_prefetch(m_slots.Data() + Home(hash));
        }

        // The index of the earlier key equal to this one (same(earlier) is asked only where the
        // hashes agree), or NotFound.
        template <typename Same>
        uint32_t Find(uint32_t hash, Same&& same) const
        {
            if (m_slots.IsEmpty())
                return NotFound;
            const uint64_t* const slots = m_slots.Data();
            const uint64_t mask = m_slots.Count() - 1;
            for (uint64_t at = Home(hash);; at = (at + 1) & mask)
            {
                const uint64_t slot = slots[at];
                if (slot == 0)
                    return NotFound;
                const uint32_t earlier = static_cast<uint32_t>(slot) - 1;
                if (static_cast<uint32_t>(slot >> 32) == hash && same(earlier))
                    return earlier;
            }
        }

        // Adds a key known to equal none held.
        void Add(uint32_t hash, uint32_t index)
        {
            Reserve(m_count + 1);
            Place(hash, index);
        }

        // As Find, adding the key when none equals it.
        template <typename Same>
        uint32_t FindOrAdd(uint32_t hash, uint32_t index, Same&& same)
        {
            Reserve(m_count + 1);
            uint64_t* const slots = m_slots.Data();
            const uint64_t mask = m_slots.Count() - 1;
            for (uint64_t at = Home(hash);; at = (at + 1) & mask)
            {
                const uint64_t slot = slots[at];
                if (slot == 0)
                {
                    slots[at] = (static_cast<uint64_t>(hash) << 32) | (uint64_t(index) + 1);
                    ++m_count;
                    return NotFound;
                }
                const uint32_t earlier = static_cast<uint32_t>(slot) - 1;
                if (static_cast<uint32_t>(slot >> 32) == hash && same(earlier))
                    return earlier;
            }
        }

        uint64_t Count() const noexcept { return m_count; }

        // Holds no key again; a table grown past a small one's room goes back to the heap, so that
        // one hostile tag does not leave its table with the parser.
        void Clear() noexcept
        {
            if (m_count == 0)
                return;
            if (m_slots.Count() > 64)
                m_slots = Array<uint64_t>();
            else
                for (uint64_t& slot : m_slots)
                    slot = 0;
            m_count = 0;
        }

        static constexpr uint32_t NotFound = UINT32_MAX;

    private:
        // The hash's high bits after a multiplicative mix, so that hashes differing only in their
        // high bits spread.
        uint64_t Home(uint32_t hash) const noexcept
        {
            return ((static_cast<uint64_t>(hash) * 0x9E3779B97F4A7C15ull) >> 32) & (m_slots.Count() - 1);
        }

        void Place(uint32_t hash, uint32_t index) noexcept
        {
            uint64_t* const slots = m_slots.Data();
            const uint64_t mask = m_slots.Count() - 1;
            uint64_t at = Home(hash);
            while (slots[at] != 0)
                at = (at + 1) & mask;
            slots[at] = (static_cast<uint64_t>(hash) << 32) | (uint64_t(index) + 1);
            ++m_count;
        }

        void Rehash(uint64_t size)
        {
            Array<uint64_t> grown;
            grown.Resize(size); // all empty
            grown.Swap(m_slots);
            m_count = 0;
            for (const uint64_t slot : grown)
                if (slot != 0)
                    Place(static_cast<uint32_t>(slot >> 32), static_cast<uint32_t>(slot) - 1);
        }

        Array<uint64_t> m_slots;
        uint64_t m_count = 0;
    };

    // For i from 0 to count - 1 in order, calls repeated(i, earlier) when the
    // key of index i equals that of an earlier index (same(earlier, i) is
    // asked only where hashes[earlier] == hashes[i]); earlier is the first
    // index of that key.
    template <typename Same, typename Repeated>
    void FindRepeats(const uint32_t* hashes, uint64_t count, Same&& same, Repeated&& repeated)
    {
        constexpr uint64_t Lag = 8;
        RepeatTable table;
        table.Reserve(count);
        for (uint64_t i = 0; i < count && i < Lag; ++i)
            table.Prefetch(hashes[i]);
        for (uint64_t i = 0; i < count; ++i)
        {
            if (i + Lag < count)
                table.Prefetch(hashes[i + Lag]);
            const uint32_t index = static_cast<uint32_t>(i);
            const uint32_t earlier =
                table.FindOrAdd(hashes[i], index, [&same, index](uint32_t candidate) { return same(candidate, index); });
            if (earlier != RepeatTable::NotFound)
                repeated(index, earlier);
        }
    }
}
