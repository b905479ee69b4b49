#pragma once

// The ids of a tree's elements (a document's, or a connected shadow root's), kept by the mutations
// that touch them: an element joining or leaving the tree (Node.cpp's SetConnectedTree) and a
// change of its "id" attribute (Element.cpp). Look-ups then cost no walk of the tree, but for the
// first in tree order of an id that several elements share, which a walk finds once and keeps until
// an element of that id comes or goes. A document keeps a second map of the same kind over the
// "name" attributes of the elements a window names by theirs (HTML embed, form, img and object),
// so that the window's named properties are answered as getElementById is. Nothing raises but
// allocation, core::OutOfMemory.

#include "core/HashMap.h"
#include "core/String.h"

#include <cstdint>

namespace browser::dom
{
    class Element;
    class Node;

    // Whether the window's named properties name the element by its "name" attribute too.
    bool IsNamedByNameAttribute(const Element* element) noexcept;

    class IdMap
    {
    public:
        // The attribute a map's keys are the values of.
        enum class Key : uint8_t
        {
            Id = 0,
            // "name", of the elements IsNamedByNameAttribute takes only.
            Name = 1,
        };

        explicit IdMap(Key key = Key::Id) noexcept : m_key(key) {}

        void Add(core::StringView id, Element* element);
        void Remove(core::StringView id, Element* element) noexcept;
        // The first element of root's tree (the tree this map is kept for) whose id is id; null for
        // none or an empty id.
        Element* First(core::StringView id, const Node* root);
        // How many elements of the tree have the id.
        uint64_t CountOf(core::StringView id) const noexcept;

    private:
        struct Entry
        {
            // Null while several share the id and none has been looked up since the last change.
            Element* first = nullptr;
            uint64_t count = 0;
        };
        core::HashMap<core::String, Entry> m_entries;
        Key m_key;
    };

    // The map of the tree whose root is tree (a document or a shadow root: a connectedTree).
    IdMap& IdMapOf(Node* tree) noexcept;
    // Takes element, whose id attribute changed from oldId to newId (either absent: a view
    // without data), out of its tree's map and back under the new id, when it is in a document.
    void IdAttributeChanged(Element* element, core::StringView oldId, bool hadOld, core::StringView newId, bool hasNew);
    // The same for a "name" attribute, in the name map of the element's document (not of a shadow
    // tree), for the elements IsNamedByNameAttribute takes.
    void NameAttributeChanged(Element* element, core::StringView oldName, bool hadOld, core::StringView newName,
                              bool hasNew);
}
