#pragma once

// browser::style::StyledNode: one record per rendered element, text node and
// generated pseudo-element, with its computed style and its children in
// flat-tree order; the tree mirrors the document's flat tree and is what
// layout builds its boxes from. A record's computed style is a shared,
// counted record (ComputedStyleRef): nodes with equal styles hold one, and a
// write copies first. What few records have (generated content, the
// pseudo-element records, the first letter's split) lives in a side record
// made on the first write. Records own their children; destroying a
// record frees its whole subtree without recursion, so any depth is safe.
// Only core::OutOfMemory is raised (by creation and by MutableRare()).

#include "browser/style/ComputedStyle.h"

#include "core/Array.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <array>
#include <cstdint>

namespace browser::dom
{
    class Node;
}

namespace browser::style
{
    struct StyledNodeRare;

    class StyledNode
    {
    public:
        // What the record stands for: a DOM node (element, text or the document), a
        // pseudo-element, generated text, a generated image or a list marker.
        static constexpr uint8_t kKindNode = 0;
        static constexpr uint8_t kKindPseudoElement = 1;
        static constexpr uint8_t kKindGeneratedText = 2;
        static constexpr uint8_t kKindGeneratedImage = 3;
        static constexpr uint8_t kKindListMarker = 4;
        uint8_t kind = kKindNode;
        // For a pseudo-element: 0 ::before, anything else ::after.
        uint8_t position = 0;
        uint8_t usesCounters = 0;
        uint8_t contentDependsOnCounters = 0;
        // The restyle generation of the last run that touched this record or a descendant.
        uint32_t generation = 0;
        dom::Node* node = nullptr;
        ComputedStyleRef style;
        core::Array<core::Ptr<StyledNode>> children;
        uint8_t firstLineDeclaresColour = 0;
        // What the element's own counter work read when it was last styled with the counters
        // known: bits 0-1 whether the list-item counter around it counted down (0 not known,
        // 1 no, 2 yes), bit 2 a list item's value attribute gave its number.
        uint8_t counterFacts = 0;
        uint8_t selectionColour = 0;
        // The restyle generation of the last run that changed this record itself: its style, its
        // list of children or its generated content. A change below it alone leaves this as it
        // was, so the box tree can keep this record's boxes and replace only what changed below.
        uint32_t ownGeneration = 0;
        // What few records have (generated content, pseudo-element records, the first letter),
        // made on the first write: most records are text or plain elements, and a record without
        // these parts takes a third of the bytes.
        core::Ptr<StyledNodeRare> rare;

        StyledNode() = default;
        ~StyledNode();
        StyledNode(const StyledNode&) = delete;
        StyledNode& operator=(const StyledNode&) = delete;

        // A zeroed record of kind 0 with an initial-value style.
        static core::Ptr<StyledNode> Create(dom::Node* node);
        // Frees the children and pseudo-element records, iteratively.
        void DestroyChildren() noexcept;

        // The rare parts for reading: empty ones (a shared, never-written record) when none were made.
        // Code that asks of every record tests `rare` first: the shared record is one more load.
        const StyledNodeRare& Rare() const noexcept;
        // The rare parts for writing, made on first use (raises core::OutOfMemory only).
        StyledNodeRare& MutableRare();
        // The ::first-line record, or null: what line building asks of every block it lays out.
        const StyledNode* FirstLineRecord() const noexcept;
        // Frees the rare parts when nothing is left in them (they must exist).
        void DropEmptyRare() noexcept;
    };

    struct StyledNodeRare
    {
        // The text of a generated-text record; the picture's URL of a generated image.
        core::String generatedText;
        core::String imageURL;
        core::Ptr<StyledNode> firstLine;
        core::Ptr<StyledNode> placeholder;
        core::Ptr<StyledNode> cue;
        core::Ptr<StyledNode> backdrop;
        core::Ptr<StyledNode> selection;
        core::Array<core::Ptr<StyledNode>> firstLetterRecords;
        // The five pseudo-element records held one each: every walk that moves or tests them all
        // goes through this list, so none is left out when one is added.
        std::array<core::Ptr<StyledNode>*, 5> Singles() noexcept
        {
            return {&firstLine, &placeholder, &cue, &backdrop, &selection};
        }
        std::array<const core::Ptr<StyledNode>*, 5> Singles() const noexcept
        {
            return {&firstLine, &placeholder, &cue, &backdrop, &selection};
        }
        // Where the first letter lies in the text. 32 bits each; no split is made where the
        // offsets would not fit.
        uint32_t firstLetterStart = 0;
        uint32_t firstLetterLength = 0;
    };
    // The record is made for every node of a styled tree: what it grows by, each of them pays.
    static_assert(sizeof(StyledNode) <= 64, "the styled record keeps its rare parts apart");

    namespace detail
    {
        extern const StyledNodeRare g_noRareParts;
    }

    inline const StyledNodeRare& StyledNode::Rare() const noexcept
    {
        return rare ? *rare : detail::g_noRareParts;
    }

    inline const StyledNode* StyledNode::FirstLineRecord() const noexcept
    {
        return rare ? rare->firstLine.Get() : nullptr;
    }

    inline StyledNodeRare& StyledNode::MutableRare()
    {
        if (!rare)
            rare = core::MakePtr<StyledNodeRare>();
        return *rare;
    }
}
