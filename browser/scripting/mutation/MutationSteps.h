#pragma once

// The character-data primitives the mutation steps and the bindings share. Lengths and offsets of
// character data are UTF-16 code units of its UTF-8 text, as script counts them. Nothing throws
// but core::OutOfMemory.

#include "core/String.h"

#include <cstdint>

namespace javascript
{
    class Runtime;
    class Value;
}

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
    // Counts and reports a change of the node's character data to its document.
    void ReportCharacterDataChange(dom::Node* node);
    // 0 for a DocumentType, the UTF-16 length of character data, else the number of children.
    uint64_t NodeLength(const dom::Node* node);
    // UTF-16 units as character data: UTF-8, except that an unpaired surrogate keeps its value as
    // the three-byte sequence of its number (WTF-8) instead of becoming U+FFFD. core::Utf8ToUtf16
    // decodes such a sequence back to the unit, so the halves of a pair cut apart survive the round
    // trip, and halves that come to stand side by side in the units are one pair again.
    core::String CharacterDataFromUnits(const char16_t* begin, const char16_t* end);
    // ToString of the value as character data (CharacterDataFromUnits of its units).
    core::String CharacterDataText(javascript::Runtime* runtime, const javascript::Value& value);
}
