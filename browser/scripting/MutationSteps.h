#pragma once

// The character-data primitives the mutation steps and the bindings share. Lengths and offsets of
// character data are UTF-16 code units of its UTF-8 text, as script counts them. Nothing throws
// but core::OutOfMemory.

#include "core/String.h"

#include <cstdint>

namespace browser::dom
{
    class Node;
}

namespace browser::scripting
{
    // The data of a Text, CDATASection, Comment or ProcessingInstruction node; null for others.
    core::String* CharacterDataOf(dom::Node* node) noexcept;
    // Stores new data in a Text, CDATASection, Comment or ProcessingInstruction node (other nodes
    // are ignored) and tells the connected document's style tracker; no records, no range updates.
    void SetCharacterData(dom::Node* node, core::StringView text);
    // 0 for a DocumentType, the UTF-16 length of character data, else the number of children.
    uint64_t NodeLength(const dom::Node* node);
}
