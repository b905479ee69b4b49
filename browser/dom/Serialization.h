#pragma once

// Serialising a node and its subtree back to markup: the HTML Standard's fragment serialisation
// (with declarative shadow roots for getHTML) and the DOM Parsing standard's XML serialisation with
// its namespace prefix bookkeeping and "require well-formed" checks. Both append to a caller-owned
// string, never change the tree, and walk iteratively, so any depth is safe. The HTML serialiser
// cannot fail; the XML serialiser answers false when a well-formedness check fails (what was
// appended stays). Allocation failure raises core::OutOfMemory.

#include "browser/dom/Node.h"

namespace browser::dom
{
    class ShadowRoot;

    struct HTMLSerializationOptions
    {
        uint8_t serializableShadowRoots = 0;
        core::Array<ShadowRoot*> shadowRoots;
    };

    void SerializeNodeAsHTML(const Node* node, core::String& output, const HTMLSerializationOptions* options, bool scripting);
    void SerializeChildrenAsHTML(const Node* node, core::String& output, const HTMLSerializationOptions* options, bool scripting);
    core::String InnerHTMLOf(const Node* node, bool scripting);
    core::String GetHTMLOf(const Node* node, const HTMLSerializationOptions& options, bool scripting);
    bool IsHTMLVoidElement(const Node* node) noexcept;

    bool SerializeAsXML(const Node* node, bool requireWellFormed, core::String& output);
    void EscapeXML(core::StringView text, bool attributeMode, core::String& output);
}
