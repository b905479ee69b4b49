#pragma once

// Ranges: the live Range that the engine's mutation steps keep current, the fixed StaticRange, the
// tree-order comparisons of boundary points, the content operations (delete, extract, clone,
// insert, surround) and their install into a window with the CharacterData and Text members.
//
// A boundary point is a node and an offset: a UTF-16 code unit index for character data, a child
// index for any other node. A Range holds its nodes through their wrappers; a container that is no
// longer a live node wrapper counts as gone, and every member of such a range throws TypeError
// "The document of the range is gone".
//
// Every Range lists itself in its engine's live-range list from construction to destruction; the
// engine calls the Ranges* hooks below from its mutation steps. A walk of the list survives ranges
// freed meanwhile: they leave a null entry that is swept when the outermost walk ends.
//
// Failures are script exceptions (javascript::ThrownValue): TypeErrors for wrong receivers and
// arguments and DOMExceptions with the messages of each member, thrown before anything changes
// unless a member's steps say otherwise. The hooks never throw but core::OutOfMemory. Every walk
// here is iterative, so ranges in trees of any depth are safe. Main thread only.

#include "core/Array.h"
#include "core/String.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    struct CallContext;
    class Runtime;
}

namespace browser::dom
{
    class Node;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;
    class Selection;

    class Range final : public javascript::Object
    {
    public:
        static const uint8_t ClassTag;

        // Collapsed at (node, 0) and listed in the engine's live ranges.
        Range(javascript::Runtime* runtime, javascript::Object* prototype, ScriptEngine& engine, dom::Node* node);
        ~Range() override;

        void Trace(javascript::Visitor& visitor) override;
        void Clear() noexcept override;
        core::StringView ClassName() override { return "Range"; }

        // The boundary nodes; null when a container is gone.
        dom::Node* StartNode() const noexcept;
        dom::Node* EndNode() const noexcept;
        bool IsCollapsed() const noexcept;
        // Replace one boundary point without any check.
        void SetStart(dom::Node* node, uint64_t offset);
        void SetEnd(dom::Node* node, uint64_t offset);
        // The checked setter of setStart and setEnd: InvalidNodeTypeError for a doctype,
        // IndexSizeError for an offset past the node's length; a point in another tree or on the
        // wrong side of the other boundary collapses the range there.
        void SetBoundaryPoint(javascript::Runtime* runtime, dom::Node* node, uint64_t offset, bool isStart);
        // The text of the Text nodes the range holds, cut at its boundaries, as UTF-8 and as the
        // UTF-16 units script sees.
        core::String ToText() const;
        void ToUtf16Text(core::Array<char16_t>& out) const;

        // The content operations; each changes the tree only through the engine's mutation steps.
        void DeleteContents(javascript::Runtime* runtime);
        // A new held DocumentFragment with the contents moved (extract) or copied.
        dom::Node* ExtractOrClone(javascript::Runtime* runtime, bool extract);
        void InsertNode(javascript::Runtime* runtime, dom::Node* node);
        void SurroundContents(javascript::Runtime* runtime, dom::Node* newParent);

        // The upkeep of a live range; see the hooks below.
        void OnChildInserted(dom::Node* parent, uint64_t index);
        void OnChildRemoving(dom::Node* node, dom::Node* parent, uint64_t index);
        void OnDataReplaced(dom::Node* node, uint64_t offset, uint64_t count, uint64_t newLength);
        void OnTextSplit(dom::Node* node, dom::Node* newNode, uint64_t offset, dom::Node* parent, uint64_t index);
        void OnTextMerged(dom::Node* node, dom::Node* target, uint64_t length, dom::Node* parent, uint64_t index);

        ScriptEngine* engine;
        javascript::Value startContainer;
        uint64_t startOffset = 0;
        javascript::Value endContainer;
        uint64_t endOffset = 0;
        // ---- selection
        // The selection holding the range (not counted; it holds the range); null for none. A
        // boundary that moves tells it, so scripts hear of the change.
        Selection* ownerSelection = nullptr;
        // ---- end of selection
    };

    class StaticRange final : public javascript::Object
    {
    public:
        static const uint8_t ClassTag;

        StaticRange(javascript::Runtime* runtime, javascript::Object* prototype, const javascript::Value& start,
                    uint64_t startAt, const javascript::Value& end, uint64_t endAt);

        void Trace(javascript::Visitor& visitor) override;
        void Clear() noexcept override;
        core::StringView ClassName() override { return "StaticRange"; }

        javascript::Value startContainer;
        uint64_t startOffset;
        javascript::Value endContainer;
        uint64_t endOffset;
    };

    // A new Range collapsed at (node, 0) with the Range prototype of the current realm's window.
    javascript::Value NewRange(javascript::Runtime* runtime, dom::Node* node);
    // -1, 0 or 1 as (a, offsetA) is before, equal to or after (b, offsetB); nodes of one tree.
    int32_t ComparePoints(dom::Node* a, uint64_t offsetA, dom::Node* b, uint64_t offsetB);
    // The first inclusive ancestor of a that is an inclusive ancestor of b; null for two trees.
    dom::Node* CommonAncestorOf(dom::Node* a, dom::Node* b) noexcept;
    // Whether a follows b in tree order; nodes of one tree.
    bool IsFollowing(dom::Node* a, dom::Node* b);
    // The node's position among its parent's children (0 without a parent).
    uint64_t IndexInParent(const dom::Node* node);
    // The UTF-16 piece of the node's character data, offset and count clamped, as UTF-8.
    core::String SubstringData(dom::Node* node, uint64_t offset, uint64_t count);

    // The engine's hooks, called for every live range of the engine.
    // After a node was inserted into parent at index (not called for appends).
    void RangesChildInserted(ScriptEngine& engine, dom::Node* parent, uint64_t index);
    // Before node is taken out of its parent.
    void RangesChildRemoving(ScriptEngine& engine, dom::Node* node);
    // Before count consecutive siblings from first on are taken out, in tree order: each leaves
    // from first's index.
    void RangesChildRunRemoving(ScriptEngine& engine, dom::Node* first, uint64_t count);
    // After count code units at offset (count clamped) were replaced by newLength units.
    void RangesDataReplaced(ScriptEngine& engine, dom::Node* node, uint64_t offset, uint64_t count,
                            uint64_t newLength);
    // After newNode went in after node, before node's data is cut at offset.
    void RangesTextSplit(ScriptEngine& engine, dom::Node* node, dom::Node* newNode, uint64_t offset);
    // Before node (whose data was appended to target, length units long before it) goes; index is
    // node's index in its parent (0 without one).
    void RangesTextMerged(ScriptEngine& engine, dom::Node* node, dom::Node* target, uint64_t length, uint64_t index);

    // The constructors of Range and StaticRange.
    void ConstructRange(javascript::Value* out, javascript::CallContext* context);
    void ConstructStaticRange(javascript::Value* out, javascript::CallContext* context);

    // AbstractRange, Range and StaticRange members, document.createRange, and the CharacterData,
    // Text and Node.normalize members on the window's prototypes.
    void DefineRangeInterfaces(javascript::Runtime* runtime, ScriptWindow& window);
    // The CharacterData, Text and normalize members (called by DefineRangeInterfaces).
    void DefineCharacterDataMembers(javascript::Runtime* runtime, ScriptWindow& window);
}
