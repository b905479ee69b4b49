#pragma once

// Where each node a script engine holds sits among its held nodes: open addressing over a
// power-of-two table kept at most half full, with backward-shift removal (no tombstones). Every
// node a script makes is held until it is inserted, so holding and letting go must cost no heap
// call and one probe of a flat table rather than a chained node per entry. Set raises
// std::bad_alloc when the table cannot grow (nothing changes then); the rest cannot fail.

#include "core/Array.h"

#include <cstdint>

namespace browser::dom
{
    class Node;
}

namespace browser::scripting
{
    class HeldNodeIndex
    {
    public:
        // The node's index, or null when it is not held.
        uint64_t* Find(const dom::Node* node) noexcept
        {
            if (m_count == 0)
                return nullptr;
            for (uint64_t at = HomeOf(node);; at = (at + 1) & m_mask)
            {
                Slot& slot = m_slots[at];
                if (slot.node == node)
                    return &slot.index;
                if (slot.node == nullptr)
                    return nullptr;
            }
        }

        // Records the node's index, replacing one it had.
        void Set(const dom::Node* node, uint64_t index)
        {
            if ((m_count + 1) * 2 > m_slots.Count())
                Grow();
            for (uint64_t at = HomeOf(node);; at = (at + 1) & m_mask)
            {
                Slot& slot = m_slots[at];
                if (slot.node == node)
                {
                    slot.index = index;
                    return;
                }
                if (slot.node == nullptr)
                {
                    slot.node = node;
                    slot.index = index;
                    ++m_count;
                    return;
                }
            }
        }

        // Forgets the node; nothing when it is not held.
        void Remove(const dom::Node* node) noexcept
        {
            if (m_count == 0)
                return;
            uint64_t hole = HomeOf(node);
            for (;; hole = (hole + 1) & m_mask)
            {
                if (m_slots[hole].node == node)
                    break;
                if (m_slots[hole].node == nullptr)
                    return;
            }
            // Each later entry of the run moves into the hole unless its home lies cyclically
            // after the hole, up to its own place: every entry stays reachable from its home.
            for (uint64_t next = (hole + 1) & m_mask; m_slots[next].node != nullptr; next = (next + 1) & m_mask)
            {
                const uint64_t home = HomeOf(m_slots[next].node);
                if (((next - home) & m_mask) >= ((next - hole) & m_mask))
                {
                    m_slots[hole] = m_slots[next];
                    hole = next;
                }
            }
            m_slots[hole] = Slot();
            --m_count;
        }

        void Clear() noexcept
        {
            m_slots = core::Array<Slot>();
            m_mask = 0;
            m_count = 0;
        }

        uint64_t Count() const noexcept { return m_count; }

    private:
        struct Slot
        {
            const dom::Node* node = nullptr;
            uint64_t index = 0;
        };

        uint64_t HomeOf(const dom::Node* node) const noexcept
        {
            // Nodes sit at least 16 bytes apart: the low bits carry nothing.
            const uint64_t bits = reinterpret_cast<uintptr_t>(node) >> 4;
            return (bits * 0x9E3779B97F4A7C15ull >> 32) & m_mask;
        }

        void Grow()
        {
            const uint64_t capacity = m_slots.IsEmpty() ? 64 : m_slots.Count() * 2;
            core::Array<Slot> grown;
            grown.Resize(capacity);
            core::Array<Slot> old = static_cast<core::Array<Slot>&&>(m_slots);
            m_slots = static_cast<core::Array<Slot>&&>(grown);
            m_mask = capacity - 1;
            for (const Slot& slot : old)
                if (slot.node != nullptr)
                    for (uint64_t at = HomeOf(slot.node);; at = (at + 1) & m_mask)
                        if (m_slots[at].node == nullptr)
                        {
                            m_slots[at] = slot;
                            break;
                        }
        }

        core::Array<Slot> m_slots;
        uint64_t m_mask = 0;
        uint64_t m_count = 0;
    };
}
