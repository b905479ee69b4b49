#pragma once

// The HTML iframe and object elements of a document's tree (not of shadow trees), kept by the
// mutations that make them join and leave it (Node.cpp's SetConnectedTree), and read in tree
// order: the elements that may own a child frame, so that a window's length, its indexed frames
// and its frames by name need no walk of the whole document while the page waits for its update.
//
// Joining costs a hash insertion; the order is settled on the next read, where the newcomers take
// their places by a binary search among the kept ones (an element appended after the last costs
// one comparison), or by one sort when many came at once. An element that left is dropped from
// the order on the next read. Each member carries the stamp of its joining, so that an entry of an
// element that left is never taken for a later element at the same address. Nothing raises but
// allocation, core::OutOfMemory.

#include "core/Array.h"
#include "core/HashMap.h"

#include <cstdint>

namespace browser::dom
{
    class Element;
    class Node;

    // Whether a comes before b in tree order; both lie in one tree (same root).
    bool PrecedesInTree(const Node* a, const Node* b) noexcept;

    class FrameOwnerList
    {
    public:
        // Whether the element is one of those the list keeps (an HTML iframe or object).
        static bool Keeps(const Element* element) noexcept;

        void Join(Element* element);
        void Leave(Element* element) noexcept;
        bool Contains(const Element* element) const noexcept { return m_members.Find(const_cast<Element*>(element)) != nullptr; }
        uint64_t Count() const noexcept { return m_members.Count(); }
        // How many of the members are object elements.
        uint64_t ObjectCount() const noexcept { return m_objects; }
        // Changes whenever an element joins or leaves.
        uint64_t Version() const noexcept { return m_version; }
        // The member at the index in tree order (null past the last); settles the order first.
        Element* InTreeOrder(uint64_t index);

    private:
        struct Entry
        {
            Element* element;
            uint64_t stamp;
        };
        bool IsCurrent(const Entry& entry) const noexcept;
        void Settle();

        core::HashMap<Element*, uint64_t> m_members;
        // The members in tree order as of the last read, with entries of elements that left since.
        core::Array<Entry> m_order;
        // Those that joined since the last read, in the order they joined.
        core::Array<Entry> m_joined;
        uint64_t m_nextStamp = 1;
        uint64_t m_left = 0;
        uint64_t m_objects = 0;
        uint64_t m_version = 0;
    };
}
