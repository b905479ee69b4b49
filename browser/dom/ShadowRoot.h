#pragma once

// Shadow roots and slots: which elements may host a shadow tree, attaching one, the slot a node is
// assigned to (named or manual assignment), a slot's slottables and flattened slottables, manual
// assignment from script, and the flat-tree children that style resolution walks. Nothing raises
// errors of its own; allocation failure raises core::OutOfMemory.

#include "browser/dom/Document.h"

namespace browser::dom
{
    class ShadowRoot : public DocumentFragment
    {
    public:
        ShadowRoot() noexcept;
        ~ShadowRoot() override;

        uint8_t mode = 0; // 0 open, 1 closed
        uint8_t declarative = 0;
        uint8_t hasAdoptedStyleSheets = 0;
        uint8_t delegatesFocus = 0;
        uint8_t slotAssignment = 0; // 0 named, 1 manual
        uint8_t clonable = 0;
        uint8_t serializable = 0;
        // While the host is in a document, that document (the root's connectedTree is then itself).
        Document* connectedDocument = nullptr;
        // The ids of the shadow tree while the host is in a document.
        IdMap ids;
    };

    // Whether any shadow root exists in the process: while none does, no tree is a shadow tree,
    // and the walk up a tree outside any document to learn whether its root is one is not needed.
    bool AnyShadowRootExists() noexcept;
    bool CanHostShadowRoot(const Element* element) noexcept;
    ShadowRoot* AttachShadowRoot(Element* element, uint8_t mode);
    SlotData& EnsureSlotData(Element* element);
    Element* FindSlotNamed(const Node* root, core::StringView name);
    Element* FindAssignedSlot(const Node* node, bool open);
    core::Array<Node*> FindSlottables(const Element* slot);
    core::Array<Node*> FindFlattenedSlottables(const Element* slot);
    bool AssignSlottables(Element* slot);
    bool SlotAssign(Element* slot, const core::Array<Node*>& nodes, core::Array<Element*>& affectedSlots);
    // The node whose own children are node's flat-tree children (a host's shadow root, else the
    // node itself), or null for a slot in a shadow tree, whose children FlatTreeChildren gathers.
    const Node* FlatTreeChildSource(const Node* node) noexcept;
    core::Array<Node*> FlatTreeChildren(const Node* node);
    // The node's parent in the flat tree as an element: a slotted node's slot, a shadow root's
    // host; null at the top or when the parent is not an element.
    Element* FlatTreeParentElement(const Node* node);
    // The root of the node's tree (not crossing from a shadow root to its host).
    const Node* RootOf(const Node* node) noexcept;
    // The shadow-including root: the root of the node's tree, climbing from each shadow root to its
    // host (template contents and other fragments are roots of their own).
    Node* ShadowIncludingRoot(Node* node) noexcept;
}
