/*
 * Turns joins and leaves that arrive in no particular order into a list in tree order, with the
 * sorting put off to the next read. The hash map decides membership, and the two arrays are only
 * caught up with it by Settle, which InTreeOrder calls first. Until then they may hold pointers to
 * elements that have left, so an entry must pass IsCurrent before its element is dereferenced.
 */
#include "browser/dom/FrameOwnerList.h"

#include "browser/dom/Element.h"

#include <algorithm>

namespace browser::dom
{
    // Lifts the deeper node to the other's depth, then climbs with both until they share a parent,
    // where the child indexes decide. With depths 4 and 2, a climbs two steps first.
    bool PrecedesInTree(const Node* a, const Node* b) noexcept
    {
        if (a == b)
            return false;
        uint64_t depthA = 0;
        uint64_t depthB = 0;
        for (const Node* at = a->parent; at != nullptr; at = at->parent)
            ++depthA;
        for (const Node* at = b->parent; at != nullptr; at = at->parent)
            ++depthB;
        const Node* x = a;
        const Node* y = b;
        for (uint64_t i = depthA; i > depthB; --i)
            x = x->parent;
        for (uint64_t i = depthB; i > depthA; --i)
            y = y->parent;
        // One holds the other: the ancestor comes first.
        if (x == y)
            return depthA < depthB;
        while (x->parent != y->parent)
        {
            x = x->parent;
            y = y->parent;
        }
        return ChildIndex(x) < ChildIndex(y);
    }

    bool FrameOwnerList::Keeps(const Element* element) noexcept
    {
        return element->IsHTML("iframe") || element->IsHTML("object");
    }

    void FrameOwnerList::Join(Element* element)
    {
        const uint64_t stamp = m_nextStamp;
        if (m_members.TryInsert(element, stamp) == m_members.end())
            return;
        ++m_nextStamp;
        ++m_version;
        if (element->IsHTML("object"))
            ++m_objects;
        // Without an entry in m_joined a member would be missing from the order for good, so a
        // failed push takes the membership back.
        try
        {
            m_joined.PushBack(Entry{element, stamp});
        }
        catch (...)
        {
            m_members.Remove(element);
            if (element->IsHTML("object"))
                --m_objects;
            throw;
        }
    }

    // Leaves the arrays alone, which keeps it free of allocation; m_left tells Settle that there
    // are entries to drop.
    void FrameOwnerList::Leave(Element* element) noexcept
    {
        if (!m_members.Remove(element))
            return;
        ++m_version;
        ++m_left;
        if (element->IsHTML("object"))
            --m_objects;
    }

    bool FrameOwnerList::IsCurrent(const Entry& entry) const noexcept
    {
        const uint64_t* stamp = m_members.Find(entry.element);
        return stamp != nullptr && *stamp == entry.stamp;
    }

    void FrameOwnerList::Settle()
    {
        // Compaction comes before any comparison, because PrecedesInTree follows the parent
        // pointers of both elements.
        if (m_left != 0)
        {
            const auto compact = [this](core::Array<Entry>& entries) {
                uint64_t kept = 0;
                for (uint64_t i = 0; i < entries.Count(); ++i)
                    if (IsCurrent(entries[i]))
                        entries[kept++] = entries[i];
                entries.Resize(kept);
            };
            compact(m_order);
            compact(m_joined);
            m_left = 0;
        }
        if (m_joined.IsEmpty())
            return;
        const auto before = [](const Entry& a, const Entry& b) { return PrecedesInTree(a.element, b.element); };
        m_order.Reserve(m_order.Count() + m_joined.Count());
        // With 17 newcomers, 60 kept entries lead to the sort (68 > 60), 68 kept entries to single
        // insertions.
        if (m_joined.Count() > 16 && m_joined.Count() * 4 > m_order.Count())
        {
            // Many at once (a parsed or cloned tree): one sort of the whole.
            for (const Entry& entry : m_joined)
                m_order.PushBack(entry);
            std::sort(m_order.begin(), m_order.end(), before);
        }
        else
        {
            for (const Entry& entry : m_joined)
            {
                if (m_order.IsEmpty() || before(m_order[m_order.Count() - 1], entry))
                {
                    m_order.PushBack(entry);
                    continue;
                }
                const Entry* place = std::upper_bound(m_order.begin(), m_order.end(), entry, before);
                m_order.Insert(static_cast<uint64_t>(place - m_order.begin()), entry);
            }
        }
        m_joined.Clear();
    }

    Element* FrameOwnerList::InTreeOrder(uint64_t index)
    {
        Settle();
        return index < m_order.Count() ? m_order[index].element : nullptr;
    }
}
