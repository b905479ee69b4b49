/*
 * Attaches shadow roots to elements, matches a host's children with the slots of its shadow tree,
 * and answers parent and child questions about the flattened tree. Matching follows the root's
 * slotAssignment: 0 compares slot names, 1 uses the lists that SlotAssign stores. Those lists are
 * kept on both sides, in the slot's manuallyAssignedNodes and in each node's manualSlot, so the
 * two must change together. FindSlottables computes the current match afresh, while
 * AssignSlottables stores it in assignedNodes and tells whether it differs from the last stored
 * one. Changes to connected trees are reported through the document's mutation count and style
 * tracker.
 */
#include "browser/dom/ShadowRoot.h"

#include "browser/dom/Names.h"

#include <atomic>

namespace browser::dom
{
    namespace
    {
        // Pages are built on their load jobs' threads.
        std::atomic<uint64_t> LiveShadowRoots{0};

        // The host of the shadow tree the node is in, when its root is a shadow root with a host.
        Element* ShadowHostOfTree(const Node* node) noexcept
        {
            const Node* root = RootOf(node);
            if (root->nodeType != FragmentNodeType)
                return nullptr;
            return static_cast<const DocumentFragment*>(root)->host;
        }

        // An absent name attribute (null Begin) becomes the empty name, so a slot with no name and
        // one with name="" both act as the default slot.
        core::StringView SlotNameOf(const Element* slot) noexcept
        {
            const core::StringView name = slot->GetAttribute("name");
            return name.Begin() == nullptr ? core::StringView("") : name;
        }

        // Does nothing for a disconnected host. The mutation count rises even when there is no
        // style tracker to notify.
        void ReportShadowChange(Element* host)
        {
            if (Document* document = ConnectedDocument(host))
            {
                ++document->mutationCount;
                if (document->styleTracker != nullptr)
                    document->styleTracker->ShadowTreeChanged(host);
            }
        }
    }

    ShadowRoot::ShadowRoot() noexcept
    {
        LiveShadowRoots.fetch_add(1, std::memory_order_relaxed);
    }

    ShadowRoot::~ShadowRoot()
    {
        LiveShadowRoots.fetch_sub(1, std::memory_order_relaxed);
    }

    // The count spans the whole process, so a true answer may come from another document's shadow
    // root.
    bool AnyShadowRootExists() noexcept
    {
        return LiveShadowRoots.load(std::memory_order_relaxed) != 0;
    }

    // Stops at the shadow root for a node in a shadow tree and never crosses to the host.
    // Connected nodes answer from the cached connectedTree; others climb their parents.
    const Node* RootOf(const Node* node) noexcept
    {
        if (node->connectedTree != nullptr)
            return node->connectedTree;
        while (node->parent != nullptr)
            node = node->parent;
        return node;
    }

    Node* ShadowIncludingRoot(Node* node) noexcept
    {
        if (Document* document = ConnectedDocument(node))
            return document;
        for (;;)
        {
            while (node->parent != nullptr)
                node = node->parent;
            if (node->nodeType != FragmentNodeType)
                return node;
            Element* host = static_cast<DocumentFragment*>(node)->host;
            // A fragment may carry a host without being that host's shadow root. The climb
            // continues only when the host points back at this very fragment; otherwise the
            // fragment itself is the root.
            if (host == nullptr || static_cast<Node*>(host->shadowRoot.Get()) != node)
                return node;
            node = host;
        }
    }

    bool CanHostShadowRoot(const Element* element) noexcept
    {
        if (element->namespaceId != HTMLNamespace)
            return false;
        static const char* const names[] = {"article", "aside", "blockquote", "body", "div", "footer", "h1", "h2", "h3",
                                            "h4", "h5", "h6", "header", "main", "nav", "p", "section", "span"};
        for (const char* name : names)
            if (element->localName.View().Equals(core::StringView(name)))
                return true;
        return IsValidCustomElementName(element->localName);
    }

    // Does not consult CanHostShadowRoot or look for an existing root; the assignment replaces
    // whatever root the element held. The element owns the new root, and the returned pointer is
    // borrowed.
    ShadowRoot* AttachShadowRoot(Element* element, uint8_t mode)
    {
        core::Ptr<ShadowRoot> root(new ShadowRoot());
        root->host = element;
        root->mode = mode;
        ShadowRoot* result = root.Get();
        element->shadowRoot = static_cast<core::Ptr<ShadowRoot>&&>(root);
        result->connectedDocument = ConnectedDocument(element);
        // A shadow root is the root of its own tree, so it records itself here, not the document.
        // This is what makes the shortcut in RootOf stop at the shadow boundary. Under a
        // disconnected host both fields stay null.
        result->connectedTree = result->connectedDocument != nullptr ? result : nullptr;
        ReportShadowChange(element);
        return result;
    }

    SlotData& EnsureSlotData(Element* element)
    {
        core::Ptr<SlotData>& slotData = element->EnsureRareDataUnreported().slotData;
        if (!slotData)
            slotData = core::Ptr<SlotData>(new SlotData());
        return *slotData;
    }

    // The first match in the traversal wins, so of two slots with the same name only the earlier
    // is ever returned.
    Element* FindSlotNamed(const Node* root, core::StringView name)
    {
        for (const Node* node = root->NextInTree(root); node != nullptr; node = node->NextInTree(root))
        {
            if (node->nodeType != ElementNodeType)
                continue;
            const Element* element = static_cast<const Element*>(node);
            if (element->IsHTML("slot") && SlotNameOf(element).Equals(name))
                return const_cast<Element*>(element);
        }
        return nullptr;
    }

    // With open set, a root of mode 1 yields null, hiding its slots from the caller; without it
    // the mode is ignored.
    Element* FindAssignedSlot(const Node* node, bool open)
    {
        if ((node->nodeType != ElementNodeType && node->nodeType != TextNodeType) || node->parent == nullptr ||
            node->parent->nodeType != ElementNodeType)
            return nullptr;
        const Element* host = static_cast<const Element*>(node->parent);
        const ShadowRoot* root = host->shadowRoot.Get();
        if (root == nullptr || (open && root->mode == 1))
            return nullptr;
        if (root->slotAssignment == 0)
        {
            // Text nodes have no slot attribute, so they always look for the default slot, as do
            // elements without the attribute.
            core::StringView name("");
            if (node->nodeType == ElementNodeType)
            {
                const core::StringView slot = static_cast<const Element*>(node)->GetAttribute("slot");
                if (slot.Begin() != nullptr)
                    name = slot;
            }
            return FindSlotNamed(root, name);
        }
        // The manual link outlives moves of the slot or node, so it counts only while the slot is
        // still in this host's shadow tree.
        if (node->manualSlot != nullptr && RootOf(node->manualSlot) == root)
            return node->manualSlot;
        return nullptr;
    }

    core::Array<Node*> FindSlottables(const Element* slot)
    {
        core::Array<Node*> result;
        Element* host = ShadowHostOfTree(slot);
        if (host == nullptr || !host->shadowRoot)
            return result;
        if (host->shadowRoot->slotAssignment == 1)
        {
            if (slot->SlotRecord())
                for (Node* node : slot->SlotRecord()->manuallyAssignedNodes)
                    if (node->parent == host)
                        result.PushBack(node);
            return result;
        }
        const core::StringView name = SlotNameOf(slot);
        // A later slot with a duplicate name gets nothing, which keeps this in agreement with
        // FindAssignedSlot.
        if (FindSlotNamed(host->shadowRoot.Get(), name) != slot)
            return result;
        for (const core::Ptr<Node>& child : host->children)
        {
            if (child->nodeType == ElementNodeType)
            {
                const core::StringView own = static_cast<Element*>(child.Get())->GetAttribute("slot");
                if ((own.Begin() == nullptr ? core::StringView("") : own).Equals(name))
                    result.PushBack(child.Get());
            }
            else if (child->nodeType == TextNodeType && name.IsEmpty())
                result.PushBack(child.Get());
        }
        return result;
    }

    core::Array<Node*> FindFlattenedSlottables(const Element* slot)
    {
        core::Array<Node*> result;
        if (ShadowHostOfTree(slot) == nullptr)
            return result;
        // Work list instead of recursion: slots nested in slots cannot exhaust the stack.
        core::Array<Node*> stack;
        // With nothing assigned, the slot's own element and text children serve as fallback
        // content.
        core::Array<Node*> first = FindSlottables(slot);
        if (first.IsEmpty())
            for (const core::Ptr<Node>& child : slot->children)
                if (child->nodeType == ElementNodeType || child->nodeType == TextNodeType)
                    first.PushBack(child.Get());
        // Pushed in reverse so that popping restores document order. For [a, s, b], where s is a
        // nested slot holding x and y, the pops give a, then s, which pushes y and x, and the
        // result is a, x, y, b.
        for (uint64_t i = first.Count(); i-- > 0;)
            stack.PushBack(first[i]);
        while (!stack.IsEmpty())
        {
            Node* node = stack[stack.Count() - 1];
            stack.RemoveAt(stack.Count() - 1);
            // A slot element outside any shadow tree is not expanded and goes into the result like
            // an ordinary node.
            if (node->nodeType == ElementNodeType && static_cast<Element*>(node)->IsHTML("slot") && ShadowHostOfTree(node) != nullptr)
            {
                const Element* inner = static_cast<Element*>(node);
                core::Array<Node*> more = FindSlottables(inner);
                if (more.IsEmpty())
                    for (const core::Ptr<Node>& child : inner->children)
                        if (child->nodeType == ElementNodeType || child->nodeType == TextNodeType)
                            more.PushBack(child.Get());
                for (uint64_t i = more.Count(); i-- > 0;)
                    stack.PushBack(more[i]);
                continue;
            }
            result.PushBack(node);
        }
        return result;
    }

    bool AssignSlottables(Element* slot)
    {
        core::Array<Node*> found = FindSlottables(slot);
        // A slot that never had slot data and still matches nothing is left without any, so empty
        // slots cost no allocation.
        if (!slot->SlotRecord())
        {
            if (found.IsEmpty())
                return false;
            EnsureSlotData(slot);
        }
        core::Array<Node*>& assigned = slot->SlotRecord()->assignedNodes;
        bool same = assigned.Count() == found.Count();
        for (uint64_t i = 0; same && i < found.Count(); ++i)
            same = assigned[i] == found[i];
        if (same)
            return false;
        assigned = static_cast<core::Array<Node*>&&>(found);
        return true;
    }

    bool SlotAssign(Element* slot, const core::Array<Node*>& nodes, core::Array<Element*>& affectedSlots)
    {
        SlotData& data = EnsureSlotData(slot);
        core::Array<Node*> old = static_cast<core::Array<Node*>&&>(data.manuallyAssignedNodes);
        data.manuallyAssignedNodes = core::Array<Node*>();
        // Clearing the old links first lets the loop below read manualSlot == slot as "already
        // added in this call". With old [a, b] and nodes [b, b, c], fresh becomes [b, c] and a is
        // left unassigned.
        for (Node* node : old)
            node->manualSlot = nullptr;
        core::Array<Node*> fresh;
        for (Node* node : nodes)
        {
            if (node->manualSlot == slot)
                continue; // listed twice
            // A node belongs to one manual slot at a time, so it is taken out of its former slot's
            // list. That slot is added once to affectedSlots for the caller to handle.
            if (Element* other = node->manualSlot; other != nullptr && other->SlotRecord())
            {
                core::Array<Node*>& list = other->SlotRecord()->manuallyAssignedNodes;
                for (uint64_t i = 0; i < list.Count(); ++i)
                {
                    if (list[i] == node)
                    {
                        list.RemoveAt(i);
                        break;
                    }
                }
                if (!affectedSlots.Contains(other))
                    affectedSlots.PushBack(other);
            }
            node->manualSlot = slot;
            fresh.PushBack(node);
        }
        // Order matters: going from [a, b] to [b, a] counts as a change.
        bool changed = fresh.Count() != old.Count();
        for (uint64_t i = 0; !changed && i < fresh.Count(); ++i)
            changed = fresh[i] != old[i];
        data.manuallyAssignedNodes = static_cast<core::Array<Node*>&&>(fresh);
        // Reported whenever the slot is connected, even if the list came out the same. A slot
        // outside a shadow tree has no host to report, so the document gets a global change.
        if (Document* document = ConnectedDocument(slot))
        {
            if (Element* host = ShadowHostOfTree(slot))
                ReportShadowChange(host);
            else
                document->ReportGlobalChange();
        }
        return changed;
    }

    Element* FlatTreeParentElement(const Node* node)
    {
        Node* parent = node->parent;
        if (parent == nullptr)
            return nullptr;
        // A child of a shadow host hangs under its assigned slot, closed roots included, and has
        // no flat parent when no slot takes it. A shadow root's direct child moves up to the host.
        if (parent->nodeType == ElementNodeType && static_cast<Element*>(parent)->shadowRoot)
            parent = FindAssignedSlot(node, false);
        else if (parent->nodeType == FragmentNodeType && static_cast<DocumentFragment*>(parent)->host != nullptr)
            parent = static_cast<DocumentFragment*>(parent)->host;
        return parent != nullptr && IsElement(parent) ? static_cast<Element*>(parent) : nullptr;
    }

    // Null means the children can't be read from a single node: the argument is a slot in a shadow
    // tree, and its assigned nodes must be looked up first. An element's own shadow root takes
    // precedence over that.
    const Node* FlatTreeChildSource(const Node* node) noexcept
    {
        if (node->nodeType == ElementNodeType)
        {
            const Element* element = static_cast<const Element*>(node);
            if (element->shadowRoot)
                return element->shadowRoot.Get();
            if (element->IsHTML("slot") && ShadowHostOfTree(element) != nullptr)
                return nullptr;
        }
        return node;
    }

    core::Array<Node*> FlatTreeChildren(const Node* node)
    {
        core::Array<Node*> result;
        const Node* source = FlatTreeChildSource(node);
        if (source == nullptr)
        {
            // The cast holds because a null source arises only for slot elements.
            result = FindSlottables(static_cast<const Element*>(node));
            if (!result.IsEmpty())
                return result;
            // An unfilled slot shows its own children. Unlike FindFlattenedSlottables, this keeps
            // every node type and leaves nested slots unexpanded.
            source = node;
        }
        result.Reserve(source->children.Count());
        for (const core::Ptr<Node>& child : source->children)
            result.PushBack(child.Get());
        return result;
    }
}
