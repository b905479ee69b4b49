#pragma once

// browser::scripting::NodeWrapper: the script object standing for one browser::dom::Node. It carries
// the node (not owned: a node in a tree belongs to its parent, a detached one to the engine's held
// nodes), the wrapper of the document that owns a detached tree rooted at the node, and a few
// cached Values through which same-object members (childNodes, style, classList...) answer the same
// object on every read. A wrapper is marked by its class tag: only objects carrying it count as
// nodes. The engine cuts the node pointer (null) when the node goes; a cut wrapper stays a valid
// object.
//
// Nothing here throws except core::OutOfMemory (a failed append leaves the cache unchanged).
// Wrappers live on their runtime's thread; nothing is locked.

#include "core/Array.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace browser::dom
{
    class Node;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;

    // The members whose object is made once and kept on the wrapper.
    enum class CachedSlotKind : uint8_t
    {
        Implementation = 0,
        Style = 1,
        StyleSheets = 2,
        ClassList = 3,
        Attributes = 4,
        Dataset = 5,
        Fonts = 6,
        RelList = 7,
        DialogReturnValue = 8,
        AdoptedStyleSheets = 9,
        ElementInternals = 10,
        SVGClassName = 11,
        Validity = 12,
        ChildNodes = 13,
        Children = 14,
        Forms = 15,
        Images = 16,
        Links = 17,
        Anchors = 18,
        Scripts = 19,
        Embeds = 20,
        Applets = 21,
        FormElements = 22,
        Options = 23,
        SelectedOptions = 24,
        Rows = 25,
        TBodies = 26,
        Cells = 27,
        Labels = 28,
        Files = 30,
        FileCount = 31,
        Context = 32,
        Part = 33,
        Blocking = 34,
        All = 35,
        // An iframe's "sandbox" token list.
        Sandbox = 37,
        // A document its window left: the interface prototypes of that window's realm, which the
        // wrappers and collections of its nodes made later take.
        LeftWindowPrototypes = 38,
    };

    class NodeWrapper : public javascript::Object
    {
    public:
        // The object's class tag: its address marks node wrappers.
        static const uint8_t ClassTag;

        NodeWrapper(javascript::Runtime* runtime, javascript::Object* prototype, dom::Node* node);
        ~NodeWrapper() override;

        void Trace(javascript::Visitor& visitor) override;
        void Clear() noexcept override;
        // By node type only: "Document", "DocumentType", "DocumentFragment", "HTMLElement" (HTML
        // namespace) or "Element", "CDATASection" or "Text", "Comment", "ProcessingInstruction",
        // "Node" without a node.
        core::StringView ClassName() override;

        // The cached Value of the kind, or a shared undefined Value. Read-only.
        const javascript::Value& CachedSlot(CachedSlotKind kind) const noexcept;
        // Replaces the kind's Value, or appends an entry for it.
        void SetCachedSlot(CachedSlotKind kind, const javascript::Value& value);

        // References to this wrapper held by the collections in its own cached slots (that nothing
        // else holds): they cannot keep the wrapper's tree reachable.
        virtual uint64_t ReferencesFromOwnCollections() const noexcept;
        // Drops the collections in its cached slots that hold it and that nothing else holds, for a
        // wrapper no one else holds either: they free with it rather than in a cycle that waits for
        // the heap's collection. The caller holds the wrapper meanwhile. What a subclass counts
        // beyond the cached slots (a form's lists of controls sharing a name) stays, left to the
        // heap.
        void DropOwnCollections() noexcept;

        // The wrapped node; null once the node is gone.
        dom::Node* node;
        // The wrapper of the Document owning the detached tree rooted at node; undefined when none.
        javascript::Value detachedOwner;

    private:
        // References to this wrapper from one cached value held by nothing else.
        uint64_t SelfReferencesOf(const javascript::Value& value) const noexcept;

        struct CachedSlotEntry
        {
            CachedSlotKind kind;
            javascript::Value value;
        };
        core::Array<CachedSlotEntry> m_cachedSlots;
    };

    // Whether the value is an object carrying the node-wrapper class tag.
    bool IsNodeWrapper(const javascript::Value& value) noexcept;
    bool IsNodeWrapperObject(const javascript::Object* object) noexcept;
    // The live node of a node wrapper value, else null.
    dom::Node* NodeOfValue(const javascript::Value& value) noexcept;

    // A new wrapper of the node with the prototype (counted), in the runtime's heap: an HTML form
    // gets a FormWrapper, an HTML select a SelectWrapper (browser/scripting/forms/FormWrappers.cpp), any
    // other node a plain NodeWrapper.
    javascript::CellRef MakeNodeWrapper(ScriptEngine& engine, javascript::Runtime* runtime, ScriptWindow& window,
                                        javascript::Object* prototype, dom::Node* node);
}
