#pragma once

// A list kept in slots with one movable run of unused slots, the gap. Inserting or removing moves the gap
// to the place first: only the items between its old and its new place move, so repeated edits at one
// place of a long list cost what the edit costs, not what the list holds. An edit far behind the gap (at
// most half as many items behind it as between it and the gap) moves the items behind it instead and
// leaves the gap where it stands, until the items so moved would come to more than half of what bringing
// the gap over moves (BehindGapBudget); then the gap comes. Readers walk the items in order past the gap,
// or take the two runs on either side of it. Short lists keep no gap (each edit moves a few items), and a
// list without one is a single run: the one behind its gap, which then stands at the front.
// Plain items (copied by their bytes, never destroyed) move as bytes; owning ones move one at a time,
// unless their type opts into RelocatesAsZeroedBytes, and the gap's slots hold empty ones, so that nothing is
// released twice.

#include "core/Array.h"
#include "core/Pointer.h"

#include <type_traits>

namespace browser::css
{
    // Chooses, for an edit behind a list's gap, between moving the items behind the edit and bringing the gap
    // to it. Moving those behind wins where edits far apart take turns (near the front and near the end of a
    // long list): each then moves what stands between it and the nearer of the gap and the end. It costs again
    // at every edit, though, where the gap once brought costs nothing; so what it cost since the gap last moved
    // is added up (the items moved, and for a holder whose such edits do work however few they move, a fixed
    // share for it), and an edit that would take the sum past half the distance to the gap brings the gap
    // instead. Edits repeated far from the gap then cost at most about half as much again as bringing the gap
    // at once would.
    // EditCost: what an edit that moves the items behind it costs besides them, counted in items (a constant, so
    // that the many small lists an index holds stay as small as they were).
    template <uint64_t EditCost>
    class BehindGapBudget
    {
    public:
        // Whether an edit at position, which removes removed items there, in a list of count items whose gap of
        // gapSize slots (none: no gap) stands before position gapAt, moves the items behind it. Otherwise the gap
        // moves to the edit or stands there already, and the sum starts afresh.
        bool MovesItemsBehind(uint64_t gapAt, uint64_t gapSize, uint64_t count, uint64_t position,
                              uint64_t removed) noexcept
        {
            if (gapSize != 0 && position > gapAt)
            {
                const uint64_t cost = count - position - removed + EditCost;
                if (m_spent + cost <= (position - gapAt) / 2)
                {
                    m_spent += cost;
                    return true;
                }
            }
            m_spent = 0;
            return false;
        }
        // For a gap made, closed or emptied by other means.
        void Reset() noexcept { m_spent = 0; }

    private:
        // Items moved behind edits since the gap last moved, each edit's fixed share included.
        uint64_t m_spent = 0;
    };

    // An owning type opts in (by specialising this) when its bytes may move to another slot as they stand
    // and all-zero bytes are its empty value, which needs no destructor: the list then moves its items as
    // one block of bytes and zeroes the slots they leave, where it would move and reset each.
    template <typename T>
    struct RelocatesAsZeroedBytes : std::false_type
    {
    };
    // A counted reference is one pointer, null when empty; nothing points into the reference itself.
    template <typename T, typename Counter>
    struct RelocatesAsZeroedBytes<core::RCPtr<T, Counter>> : std::true_type
    {
        static_assert(sizeof(core::RCPtr<T, Counter>) == sizeof(T*));
    };

    // Walks slots in order past a run of unused ones (empty when gapBegin is gapEnd).
    template <typename E>
    class GapIterator
    {
    public:
        GapIterator(E* at, E* gapBegin, E* gapEnd) noexcept : m_at(at == gapBegin ? gapEnd : at), m_gapBegin(gapBegin), m_gapEnd(gapEnd) {}
        E& operator*() const noexcept { return *m_at; }
        E* operator->() const noexcept { return m_at; }
        GapIterator& operator++() noexcept
        {
            if (++m_at == m_gapBegin)
                m_at = m_gapEnd;
            return *this;
        }
        bool operator==(const GapIterator& other) const noexcept { return m_at == other.m_at; }
        bool operator!=(const GapIterator& other) const noexcept { return m_at != other.m_at; }

    private:
        E* m_at;
        E* m_gapBegin;
        E* m_gapEnd;
    };

    template <typename T>
    class GapList
    {
        static constexpr bool IsPlain = core::detail::IsPlainElement<T>;
        static constexpr bool MovesAsBytes = IsPlain || RelocatesAsZeroedBytes<T>::value;

    public:
        // Items in slot order: the run before the gap and then the run behind it.
        struct Run
        {
            const T* begin;
            const T* end;
        };

        template <typename E>
        using BasicIterator = GapIterator<E>;

        GapList() noexcept = default;
        GapList(const GapList&) = default;
        GapList& operator=(const GapList&) = default;
        // A list moved from is empty, its gap included.
        GapList(GapList&& other) noexcept
            : m_items(static_cast<core::Array<T>&&>(other.m_items)), m_gapAt(other.m_gapAt), m_gapSize(other.m_gapSize),
              m_behind(other.m_behind)
        {
            other.Clear();
        }
        GapList& operator=(GapList&& other) noexcept
        {
            if (this != &other)
            {
                m_items = static_cast<core::Array<T>&&>(other.m_items);
                m_gapAt = other.m_gapAt;
                m_gapSize = other.m_gapSize;
                m_behind = other.m_behind;
                other.Clear();
            }
            return *this;
        }

        uint64_t Count() const noexcept { return m_items.Count() - m_gapSize; }
        bool IsEmpty() const noexcept { return Count() == 0; }
        T& operator[](uint64_t i) noexcept { return m_items.Data()[SlotOf(i)]; }
        const T& operator[](uint64_t i) const noexcept { return m_items.Data()[SlotOf(i)]; }
        uint64_t GapSize() const noexcept { return m_gapSize; }
        Run Before() const noexcept { return {m_items.Data(), m_items.Data() + m_gapAt}; }
        Run Behind() const noexcept { return {m_items.Data() + m_gapAt + m_gapSize, m_items.Data() + m_items.Count()}; }

        BasicIterator<T> begin() noexcept { return {m_items.Data(), GapBegin(), GapEnd()}; }
        BasicIterator<T> end() noexcept { return {m_items.Data() + m_items.Count(), nullptr, nullptr}; }
        BasicIterator<const T> begin() const noexcept { return {m_items.Data(), GapBegin(), GapEnd()}; }
        BasicIterator<const T> end() const noexcept { return {m_items.Data() + m_items.Count(), nullptr, nullptr}; }

        void Clear() noexcept
        {
            m_items.Clear();
            m_gapAt = 0;
            m_gapSize = 0;
            m_behind.Reset();
        }
        void Reserve(uint64_t n) { m_items.Reserve(n + m_gapSize); }
        // Appends behind the gap, which keeps its place.
        void PushBack(const T& value) { m_items.PushBack(value); }
        void PushBack(T&& value) { m_items.PushBack(static_cast<T&&>(value)); }
        void RemoveAt(uint64_t position) noexcept { Remove(position, 1); }
        // The slots' block. It stays while the list keeps its storage, and two lists alive at once never share
        // one; but a list given new storage may get back the address of a block freed before, its own old one
        // included, so a block unchanged since an earlier look does not prove the storage unchanged.
        const T* Block() const noexcept { return m_items.Data(); }

        // Inserts value to stand at position (at most Count()). Raises core::OutOfMemory with the list unchanged.
        void Insert(uint64_t position, const T& value) { InsertValue(position, value); }
        void Insert(uint64_t position, T&& value) { InsertValue(position, static_cast<T&&>(value)); }

        // Removes the n items from position (at most Count() - position). Allocates nothing.
        void Remove(uint64_t position, uint64_t n) noexcept
        {
            if (n == 0)
                return;
            if (position + n == Count() && m_gapAt <= position)
                m_items.Resize(m_items.Count() - n);
            else if (m_gapSize == 0 && m_items.Count() < kGapFrom)
            {
                // The removed items are assigned over, and the moved-from ones left at the end destroyed.
                m_items.MoveRange(position + n, position, m_items.Count() - position - n);
                m_items.Resize(m_items.Count() - n);
            }
            else if (m_behind.MovesItemsBehind(m_gapAt, m_gapSize, Count(), position, n))
            {
                // Far behind the gap: the items behind the removed ones close over them instead, and the gap
                // stays where the edits nearer it want it.
                T* items = m_items.Data();
                const uint64_t slot = position + m_gapSize;
                if constexpr (!IsPlain)
                    for (uint64_t i = slot; i < slot + n; ++i)
                        items[i] = T();
                Shift(slot + n, slot, m_items.Count() - slot - n);
                m_items.Resize(m_items.Count() - n);
            }
            else
            {
                MoveGap(position + n);
                m_gapAt -= n;
                m_gapSize += n;
                if constexpr (!IsPlain)
                {
                    T* items = m_items.Data();
                    for (uint64_t i = m_gapAt; i < m_gapAt + n; ++i)
                        items[i] = T();
                }
            }
            // Closed once it outgrows the items, so it costs at most one move of each; a short list keeps none.
            if (m_gapSize != 0 && (m_items.Count() < kGapFrom || m_gapSize > Count() + kGapFrom))
                CloseGap();
        }

        // The first position whose item does not satisfy before, for a list in which the items that satisfy it
        // all come first. Searches only the run that holds the answer, over plain pointers.
        template <typename Before>
        uint64_t FirstNotBefore(Before before) const noexcept
        {
            const T* items = m_items.Data();
            const bool inFirstRun = m_gapAt != 0 && !before(items[m_gapAt - 1]);
            const T* low = inFirstRun ? items : items + m_gapAt + m_gapSize;
            uint64_t count = inFirstRun ? m_gapAt : m_items.Count() - m_gapAt - m_gapSize;
            uint64_t at = 0;
            while (count != 0)
            {
                const uint64_t half = count / 2;
                if (before(low[at + half]))
                {
                    at += half + 1;
                    count -= half + 1;
                }
                else
                    count = half;
            }
            return inFirstRun ? at : m_gapAt + at;
        }

    private:
        // Lists with fewer slots than this keep no gap.
        static constexpr uint64_t kGapFrom = 64;

        template <typename V>
        void InsertValue(uint64_t position, V&& value)
        {
            if (position == Count())
            {
                // Behind the gap, which stands at most at Count().
                m_items.PushBack(static_cast<V&&>(value));
                return;
            }
            if (m_gapSize == 0)
            {
                if (m_items.Count() < kGapFrom)
                {
                    m_items.Insert(position, static_cast<V&&>(value));
                    return;
                }
                // Widened by a share of the list, so that a run of inserts at one place moves the items
                // behind it once per that many.
                const uint64_t room = m_items.Count() / 32 > 8 ? m_items.Count() / 32 : 8;
                m_items.ReserveMore(room);
                m_gapAt = position;
                const uint64_t slots = m_items.Count();
                m_items.Resize(slots + room);
                Shift(position, position + room, slots - position);
                m_gapSize = room;
                m_behind.Reset();
            }
            else if (m_behind.MovesItemsBehind(m_gapAt, m_gapSize, Count(), position, 0))
            {
                // Far behind the gap: the items from there on move up a slot instead of the gap coming over.
                // Held first: growing the slots may move the block the value was read from.
                T held(static_cast<V&&>(value));
                const uint64_t slot = position + m_gapSize;
                const uint64_t slots = m_items.Count();
                m_items.PushBack(T());
                Shift(slot, slot + 1, slots - slot);
                m_items.Data()[slot] = static_cast<T&&>(held);
                return;
            }
            else
                MoveGap(position);
            m_items.Data()[m_gapAt] = static_cast<V&&>(value);
            ++m_gapAt;
            // Filled up, it leaves one run.
            if (--m_gapSize == 0)
                m_gapAt = 0;
        }

        // Moves n items from slot from to slot to (either side, overlapping or not) over empty slots. Owning items
        // leave empty ones in the slots they vacate, which become the gap's.
        void Shift(uint64_t from, uint64_t to, uint64_t n) noexcept
        {
            if constexpr (!MovesAsBytes)
                m_items.MoveRange(from, to, n);
            else if (n != 0)
            {
                T* items = m_items.Data();
                __builtin_memmove(static_cast<void*>(items + to), static_cast<const void*>(items + from), n * sizeof(T));
                if constexpr (!IsPlain)
                {
                    // The source's slots the destination does not cover.
                    const uint64_t vacated = to > from ? from : (to + n > from ? to + n : from);
                    const uint64_t vacatedEnd = to > from ? (from + n < to ? from + n : to) : from + n;
                    __builtin_memset(static_cast<void*>(items + vacated), 0, (vacatedEnd - vacated) * sizeof(T));
                }
            }
        }

        // Moves the gap to stand before position (at most Count()); the items between its old and new place move.
        void MoveGap(uint64_t position) noexcept
        {
            const uint64_t at = m_gapAt;
            const uint64_t size = m_gapSize;
            if (size != 0 && position < at)
                Shift(position, position + size, at - position);
            else if (size != 0 && position > at)
                Shift(at + size, at, position - at);
            m_gapAt = position;
        }

        void CloseGap() noexcept
        {
            MoveGap(Count());
            m_items.Resize(m_items.Count() - m_gapSize);
            m_gapSize = 0;
            m_gapAt = 0;
            m_behind.Reset();
        }

        uint64_t SlotOf(uint64_t i) const noexcept { return i < m_gapAt ? i : i + m_gapSize; }
        T* GapBegin() noexcept { return m_items.Data() + m_gapAt; }
        T* GapEnd() noexcept { return m_items.Data() + m_gapAt + m_gapSize; }
        const T* GapBegin() const noexcept { return m_items.Data() + m_gapAt; }
        const T* GapEnd() const noexcept { return m_items.Data() + m_gapAt + m_gapSize; }

        core::Array<T> m_items;
        // m_gapSize unused slots from slot m_gapAt; with none, m_gapAt is 0.
        uint64_t m_gapAt = 0;
        uint64_t m_gapSize = 0;
        // An edit that moves the items behind it grows or shrinks the slots besides, where one at the gap fills
        // or empties a slot: charged as 16 items more.
        BehindGapBudget<16> m_behind;
    };
}
