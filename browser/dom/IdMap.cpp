/*
 * Keeps a count and a cached first element per key, so that Add and Remove cost a hash look-up and
 * only First may walk the tree. The two functions for attribute changes feed the maps while an
 * element stays in its tree. Adds and removes must pair up with the same text, since nothing here
 * checks the counts against the tree.
 */
#include "browser/dom/IdMap.h"

#include "browser/dom/ShadowRoot.h"

namespace browser::dom
{
    bool IsNamedByNameAttribute(const Element* element) noexcept
    {
        return element->IsHTML("embed") || element->IsHTML("form") || element->IsHTML("img") ||
               element->IsHTML("object");
    }

    void IdMap::Add(core::StringView id, Element* element)
    {
        if (id.IsEmpty())
            return;
        if (Entry* entry = m_entries.Find(id))
        {
            // Where the newcomer stands among the others is not known without a walk: the next
            // look-up finds the first.
            ++entry->count;
            entry->first = nullptr;
            return;
        }
        m_entries.Insert(core::String(id), Entry{element, 1});
    }

    // When the cached first of three sharers leaves, the count drops to 2 and the cache is
    // emptied. When another one leaves, the cache stays right, as the order of the rest is
    // unchanged.
    void IdMap::Remove(core::StringView id, Element* element) noexcept
    {
        if (id.IsEmpty())
            return;
        Entry* entry = m_entries.Find(id);
        if (entry == nullptr)
            return;
        if (--entry->count == 0)
            m_entries.Remove(id);
        else if (entry->first == element)
            entry->first = nullptr;
    }

    Element* IdMap::First(core::StringView id, const Node* root)
    {
        if (id.IsEmpty())
            return nullptr;
        Entry* entry = m_entries.Find(id);
        if (entry == nullptr)
            return nullptr;
        if (entry->first == nullptr)
        {
            // Starts below root, so root itself is not a candidate. The tests must match those
            // that decide what Add is given, or the walk could return an element the count does
            // not include.
            for (const Node* node = root->NextInTree(root); node != nullptr; node = node->NextInTree(root))
            {
                if (node->nodeType != ElementNodeType)
                    continue;
                const Element* element = static_cast<const Element*>(node);
                if (m_key == Key::Name && !IsNamedByNameAttribute(element))
                    continue;
                const Attribute* attribute = element->FindAttribute(m_key == Key::Id ? "id" : "name", NoNamespace);
                if (attribute != nullptr && attribute->value.View().Equals(id))
                {
                    entry->first = const_cast<Element*>(element);
                    break;
                }
            }
        }
        return entry->first;
    }

    uint64_t IdMap::CountOf(core::StringView id) const noexcept
    {
        const Entry* entry = id.IsEmpty() ? nullptr : m_entries.Find(id);
        return entry != nullptr ? entry->count : 0;
    }

    IdMap& IdMapOf(Node* tree) noexcept
    {
        if (tree->nodeType == DocumentNodeType)
            return static_cast<Document*>(tree)->ids;
        return static_cast<ShadowRoot*>(tree)->ids;
    }

    void IdAttributeChanged(Element* element, core::StringView oldId, bool hadOld, core::StringView newId, bool hasNew)
    {
        // An element outside any connected tree is in no map; MoveId in Node.cpp adds the id it
        // has by then when it joins one.
        if (element->connectedTree == nullptr)
            return;
        IdMap& map = IdMapOf(element->connectedTree);
        if (hadOld)
            map.Remove(oldId, element);
        if (hasNew)
            map.Add(newId, element);
    }

    void NameAttributeChanged(Element* element, core::StringView oldName, bool hadOld, core::StringView newName,
                              bool hasNew)
    {
        if (element->connectedTree == nullptr || element->connectedTree->nodeType != DocumentNodeType ||
            !IsNamedByNameAttribute(element))
            return;
        IdMap& map = static_cast<Document*>(element->connectedTree)->names;
        if (hadOld)
            map.Remove(oldName, element);
        if (hasNew)
            map.Add(newName, element);
    }
}
