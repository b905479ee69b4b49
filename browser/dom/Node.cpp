/*
 * Stores a node's children in a ring of slots with a movable gap and keeps what hangs on them in
 * step: parent and sibling links, connected tree, ids, names and frame owners. Insertions reserve
 * room, link, call SetConnectedTree and then tell the document; removals tell the document while
 * the child is still linked, then unlink it. SetConnectedTree carries a subtree into or out of the
 * maps of its tree. Destruction, connection and cloning work from explicit lists instead of
 * recursion, so a deep tree does not use up the stack.
 */
#include "browser/dom/Node.h"
#include "browser/dom/Document.h"
#include "browser/dom/ShadowRoot.h"
#include "core/Exception.h"
#include "core/MemoryAccount.h"

#include <atomic>
#include <new>

namespace browser::dom
{
    // Grows to at least twice the old capacity, so that many small appends copy a linear amount of
    // text in all. With 8 of 10 bytes used, 5 more need 13 and reserve 20; 30 more reserve just
    // the 38 needed.
    void AppendGrowing(core::String& text, core::StringView more)
    {
        const uint64_t needed = text.Length() + more.Length();
        if (needed > text.Capacity())
        {
            const uint64_t doubled = text.Capacity() * 2;
            text.Reserve(needed > doubled ? needed : doubled);
        }
        text.AppendView(more);
    }

    // childSlot gives the slot at once, without a search. The slot is compared with the child
    // first, since childSlot keeps its old value after the child is taken out; a node that is not
    // here gives UINT64_MAX.
    uint64_t ChildList::IndexOf(const Node* child) const noexcept
    {
        const uint64_t capacity = Capacity();
        const uint32_t slot = child->childSlot;
        if (slot >= capacity || m_slots[slot].Get() != child)
            return UINT64_MAX;
        // The distance from the head round the ring, less the gap for children past it. With
        // capacity 8, head 6, 5 children and the gap at index 2, slots 6 and 7 hold children 0 and
        // 1, and slots 0 to 2 are free. Slot 4 then gives 4 + 8 - 6 = 6, and 6 - 3 = 3.
        const uint64_t fromHead = slot >= m_head ? slot - m_head : slot + capacity - m_head;
        return fromHead < m_gapIndex ? fromHead : fromHead - (capacity - m_count);
    }

    // Makes room for count more children; Insert relies on this, as it does not allocate. Both
    // throws come before the list is touched, so a failure leaves it as it was.
    void ChildList::Reserve(uint64_t count)
    {
        const uint64_t needed = uint64_t(m_count) + count;
        if (needed <= Capacity())
            return;
        const uint64_t doubled = Capacity() * 2;
        uint64_t capacity = needed > doubled ? needed : doubled;
        // Slots are kept in 32-bit fields. Doubling is cut to that limit, and only a list that
        // really needs more fails.
        if (capacity > UINT32_MAX)
        {
            if (needed > UINT32_MAX)
                core::detail::ThrowOutOfMemory();
            capacity = UINT32_MAX;
        }
        auto* block = static_cast<uint64_t*>(
            core::SystemDefaultAllocator::Allocate(sizeof(uint64_t) + capacity * sizeof(core::Ptr<Node>)));
        if (block == nullptr)
            core::detail::ThrowOutOfMemory();
        // The capacity is stored in front of the slots; Clear steps back one uint64_t from them to
        // find the start of the block.
        block[0] = capacity;
        auto* slots = reinterpret_cast<core::Ptr<Node>*>(block + 1);
        // Laid out from slot 0 in order, the gap after the last child.
        for (uint64_t i = 0; i < capacity; ++i)
            new (&slots[i]) core::Ptr<Node>();
        for (uint64_t i = 0; i < m_count; ++i)
        {
            slots[i] = static_cast<core::Ptr<Node>&&>(m_slots[SlotOf(i)]);
            slots[i]->childSlot = static_cast<uint32_t>(i);
        }
        // The old pointers are empty by now, so this frees the old block and destroys no child. It
        // also zeroes the count, which is why needed - count restores it below.
        Clear();
        m_slots = slots;
        m_count = static_cast<uint32_t>(needed - count);
        m_gapIndex = m_count;
    }

    // Needs a free slot and a child past the gap. Both sums stay below twice the capacity, so one
    // subtraction wraps them. In the ring of IndexOf's example the child in slot 3 moves to slot
    // 0, and the free slots become 1 to 3.
    void ChildList::StepGapForward() noexcept
    {
        const uint64_t capacity = Capacity();
        // The child just past the gap moves to the gap's first slot.
        uint64_t from = m_head + m_gapIndex + (capacity - m_count);
        from = from >= capacity ? from - capacity : from;
        uint64_t into = m_head + m_gapIndex;
        into = into >= capacity ? into - capacity : into;
        m_slots[into] = static_cast<core::Ptr<Node>&&>(m_slots[from]);
        m_slots[into]->childSlot = static_cast<uint32_t>(into);
        ++m_gapIndex;
    }

    // Needs a free slot and a child before the gap. In the ring of IndexOf's example the child in
    // slot 7 moves to slot 2, which leaves slots 7, 0 and 1 free.
    void ChildList::StepGapBackward() noexcept
    {
        const uint64_t capacity = Capacity();
        // The child just before the gap moves to the gap's last slot.
        uint64_t from = m_head + m_gapIndex - 1;
        from = from >= capacity ? from - capacity : from;
        uint64_t into = from + (capacity - m_count);
        into = into >= capacity ? into - capacity : into;
        m_slots[into] = static_cast<core::Ptr<Node>&&>(m_slots[from]);
        m_slots[into]->childSlot = static_cast<uint32_t>(into);
        --m_gapIndex;
    }

    // Brings the gap in front of the child at index, one child per step, going whichever way round
    // the ring moves fewer children. Edits close to one another are therefore cheap. index may
    // equal the count, for the end of the list.
    void ChildList::MoveGap(uint64_t index) noexcept
    {
        const uint64_t capacity = Capacity();
        const uint64_t gap = capacity - m_count;
        if (gap == 0)
        {
            // Without free slots every index is the gap's.
            m_gapIndex = static_cast<uint32_t>(index);
            return;
        }
        const uint64_t at = m_gapIndex;
        const uint64_t count = m_count;
        // Round the other way: the gap before the first child is the gap after the last one.
        const uint64_t direct = index > at ? index - at : at - index;
        // With 100 children, the gap at 95 and index 2, the direct way moves 93 children, the way
        // round 5 + 2 = 7.
        const uint64_t around = index > at ? at + (count - index) : (count - at) + index;
        if (around < direct)
        {
            if (index > at)
            {
                while (m_gapIndex > 0)
                    StepGapBackward();
                // The gap now lies before the first child. Moving the head past it turns it into
                // the gap after the last child, without moving a child.
                m_head = static_cast<uint32_t>(m_head + gap >= capacity ? m_head + gap - capacity : m_head + gap);
                m_gapIndex = m_count;
            }
            else
            {
                while (m_gapIndex < m_count)
                    StepGapForward();
                // The mirror case: the head steps back over the gap, so that the gap after the
                // last child counts as the one before the first.
                m_head = static_cast<uint32_t>(m_head >= gap ? m_head - gap : m_head + capacity - gap);
                m_gapIndex = 0;
            }
        }
        while (m_gapIndex < index)
            StepGapForward();
        while (m_gapIndex > index)
            StepGapBackward();
    }

    // Needs a free slot, reserved beforehand: in a full ring the new child would overwrite
    // another. The gap ends up just after the new child, so a run of insertions at rising indexes
    // moves nothing further.
    void ChildList::Insert(uint64_t index, core::Ptr<Node> child) noexcept
    {
        MoveGap(index);
        const uint64_t capacity = Capacity();
        uint64_t slot = m_head + m_gapIndex;
        slot = slot >= capacity ? slot - capacity : slot;
        child->childSlot = static_cast<uint32_t>(slot);
        m_slots[slot] = static_cast<core::Ptr<Node>&&>(child);
        ++m_gapIndex;
        ++m_count;
    }

    core::Ptr<Node> ChildList::Take(uint64_t index) noexcept
    {
        MoveGap(index);
        // The child just past the gap; the gap then takes its slot.
        core::Ptr<Node> taken = static_cast<core::Ptr<Node>&&>(m_slots[SlotOf(index)]);
        // Lowering the count is what widens the gap by the slot just emptied, so SlotOf must be
        // asked before. m_gapIndex stays, and taking the same index again moves nothing.
        --m_count;
        return taken;
    }

    core::Array<core::Ptr<Node>> ChildList::TakeAll()
    {
        core::Array<core::Ptr<Node>> taken;
        taken.Reserve(m_count);
        for (uint64_t i = 0; i < m_count; ++i)
            taken.PushBack(static_cast<core::Ptr<Node>&&>(m_slots[SlotOf(i)]));
        Clear();
        return taken;
    }

    void ChildList::Clear() noexcept
    {
        if (m_slots == nullptr)
            return;
        const uint64_t capacity = Capacity();
        // Destroyed from the last child back, as an array destroys its elements.
        for (uint64_t i = m_count; i-- > 0;)
            m_slots[SlotOf(i)].Reset();
        for (uint64_t i = 0; i < capacity; ++i)
            m_slots[i].~Ptr();
        core::SystemDefaultAllocator::Free(reinterpret_cast<uint64_t*>(m_slots) - 1);
        m_slots = nullptr;
        m_count = 0;
        m_head = 0;
        m_gapIndex = 0;
    }

    namespace
    {
        // Moves every owned node below `node` (children, template contents, shadow root) onto
        // `pending`, so that destroying a deep tree never recurses.
        void TakeOwnedNodesForDestruction(Node* node, core::Array<core::Ptr<Node>>& pending)
        {
            for (uint64_t i = node->children.Count(); i-- > 0;)
                pending.PushBack(static_cast<core::Ptr<Node>&&>(node->children[i]));
            node->children.Clear();
            if (node->nodeType == ElementNodeType)
            {
                Element* element = static_cast<Element*>(node);
                // Left in place, these would be destroyed by the element's own destructor, one
                // level of recursion deeper for each nested template or shadow root.
                if (element->templateContents)
                    pending.PushBack(core::Ptr<Node>(element->templateContents.Detach()));
                if (element->shadowRoot)
                    pending.PushBack(core::Ptr<Node>(element->shadowRoot.Detach()));
            }
        }

        void UnlinkFromSlot(Node* node)
        {
            Element* slot = node->manualSlot;
            if (slot == nullptr || !slot->SlotRecord())
                return;
            // The slot's list holds plain pointers, so a node must take itself off before it dies.
            core::Array<Node*>& list = slot->SlotRecord()->manuallyAssignedNodes;
            for (uint64_t i = 0; i < list.Count(); ++i)
            {
                if (list[i] == node)
                {
                    list.RemoveAt(i);
                    break;
                }
            }
            node->manualSlot = nullptr;
        }

        // Must run while child is still linked, so that the receivers can see where it was.
        // elementLeaving is called only when there is no style tracker, and for elements alone;
        // NodeRemoved is called in both cases.
        void ReportChildRemoval(Document* document, Node* parent, Node* child)
        {
            if (document->styleTracker != nullptr)
                document->styleTracker->ChildRemoved(parent, child);
            else if (document->elementLeaving != nullptr && IsElement(child))
                document->elementLeaving(document->elementLeavingContext, child);
            document->NodeRemoved(child);
        }
    }

    void DestroyOwnedNodes(Node* node)
    {
        // Destroying runs inside destructors and must not fail: its list is never charged to a
        // script's memory limit (a wrapper let go by a script at its limit destroys a tree).
        const core::MemoryAccountScope engineMemory(nullptr);
        core::Array<core::Ptr<Node>> pending;
        TakeOwnedNodesForDestruction(node, pending);
        while (!pending.IsEmpty())
        {
            // The node is emptied before it is destroyed, so its destructor finds no children and
            // does not come back here. A parent goes before its children, whose parent fields are
            // not cleared, so code run by a destructor must not follow parent.
            core::Ptr<Node> doomed = static_cast<core::Ptr<Node>&&>(pending[pending.Count() - 1]);
            pending.RemoveAt(pending.Count() - 1);
            TakeOwnedNodesForDestruction(doomed.Get(), pending);
            doomed.Reset();
        }
    }

    namespace
    {
        std::atomic<WrappedNodeDestroyed> WrappedNodeDestroyedHook{nullptr};
    }

    void SetWrappedNodeDestroyedHook(WrappedNodeDestroyed hook) noexcept
    {
        WrappedNodeDestroyedHook.store(hook, std::memory_order_release);
    }

    Node::~Node()
    {
        // Asked only for nodes with an owner field set or the MappedByOthers bit. The part of a
        // derived class is gone at this point, so the hook can use only what Node itself holds.
        if (wrapperOwner != 0 || pinOwner != 0 || (pins & MappedByOthers) != 0)
            if (WrappedNodeDestroyed hook = WrappedNodeDestroyedHook.load(std::memory_order_acquire))
                hook(this);
        UnlinkFromSlot(this);
        // Elements empty themselves in their own destructor, while their fields still live.
        if (!children.IsEmpty())
            DestroyOwnedNodes(this);
    }

    // A node in a shadow tree has the shadow root as its connectedTree, so the document is one
    // step further, in that root. Null for a null node and for one in no connected tree.
    Document* ConnectedDocument(const Node* node) noexcept
    {
        const Node* tree = node != nullptr ? node->connectedTree : nullptr;
        if (tree == nullptr)
            return nullptr;
        if (tree->nodeType == DocumentNodeType)
            return const_cast<Document*>(static_cast<const Document*>(tree));
        return static_cast<const ShadowRoot*>(tree)->connectedDocument;
    }

    namespace
    {
        // An element's id leaves the map of the tree it was in for that of the tree it joins, and
        // the name a window knows it by (and its place among the possible frame owners) that of the
        // document it was in for the one it joins.
        void MoveId(Node* node, Node* tree)
        {
            // Has to run before connectedTree is overwritten: that field still names the tree to
            // leave.
            if (node->nodeType != ElementNodeType || node->connectedTree == tree)
                return;
            Element* element = static_cast<Element*>(node);
            const Attribute* id = element->FindAttribute("id", NoNamespace);
            if (id != nullptr && !id->value.IsEmpty())
            {
                if (node->connectedTree != nullptr)
                    IdMapOf(node->connectedTree).Remove(id->value.View(), element);
                if (tree != nullptr)
                    IdMapOf(tree).Add(id->value.View(), element);
            }
            // Comes before the early return below, as an iframe may own a frame but is not among
            // the elements named by their name attribute.
            if (FrameOwnerList::Keeps(element))
            {
                if (node->connectedTree != nullptr && node->connectedTree->nodeType == DocumentNodeType)
                    static_cast<Document*>(node->connectedTree)->frameOwners.Leave(element);
                if (tree != nullptr && tree->nodeType == DocumentNodeType)
                    static_cast<Document*>(tree)->frameOwners.Join(element);
            }
            if (!IsNamedByNameAttribute(element))
                return;
            const Attribute* name = element->FindAttribute("name", NoNamespace);
            if (name == nullptr || name->value.IsEmpty())
                return;
            if (node->connectedTree != nullptr && node->connectedTree->nodeType == DocumentNodeType)
                static_cast<Document*>(node->connectedTree)->names.Remove(name->value.View(), element);
            if (tree != nullptr && tree->nodeType == DocumentNodeType)
                static_cast<Document*>(tree)->names.Add(name->value.View(), element);
        }
    }

    // Moves a whole subtree. Equal trees end it at once, which rests on a rule kept here: children
    // have the same connectedTree as their parent. For a host in document D with shadow root S,
    // the host gets D, S and its children get S, and S's connectedDocument becomes D.
    void SetConnectedTree(Node* node, Node* tree)
    {
        if (node->connectedTree == tree)
            return;
        const auto hasShadowRoot = [](const Node* at) {
            return at->nodeType == ElementNodeType && static_cast<const Element*>(at)->shadowRoot;
        };
        if (node->children.IsEmpty() && !hasShadowRoot(node))
        {
            MoveId(node, tree);
            node->connectedTree = tree;
            return;
        }
        Document* document = nullptr;
        if (tree != nullptr)
            document = tree->nodeType == DocumentNodeType ? static_cast<Document*>(tree)
                                                          : static_cast<ShadowRoot*>(tree)->connectedDocument;
        struct Pending
        {
            Node* node;
            Node* tree;
        };
        core::Array<Pending> pending;
        pending.PushBack(Pending{node, tree});
        while (!pending.IsEmpty())
        {
            const Pending at = pending[pending.Count() - 1];
            pending.RemoveAt(pending.Count() - 1);
            MoveId(at.node, at.tree);
            at.node->connectedTree = at.tree;
            // Taken from the end, siblings are reached last to first. That does no harm: the id
            // and name maps record no order, and FrameOwnerList sorts by tree position.
            for (const core::Ptr<Node>& child : at.node->children)
                pending.PushBack(Pending{child.Get(), at.tree});
            if (hasShadowRoot(at.node))
            {
                ShadowRoot* root = static_cast<Element*>(at.node)->shadowRoot.Get();
                root->connectedDocument = document;
                // A shadow root is its own tree while its host is in a document and has none
                // otherwise, so the ids below it do not land in the document's map.
                pending.PushBack(Pending{root, document != nullptr ? root : nullptr});
            }
        }
    }

    Node* Node::InsertBefore(core::Ptr<Node> child, Node* reference)
    {
        if (!child)
            throw core::InvalidArgument("No node to insert");
        if (child->parent != nullptr)
        {
            // Still owned by its tree: give it back instead of destroying it with the pointer.
            (void)child.Detach();
            throw core::InvalidArgument("The node is in a tree already");
        }
        // A parentless node can only be this node or the root of its tree; a childless one only this
        // node, and one in no document none of a node in one.
        const bool mayBeAncestor = child.Get() == this || (!child->children.IsEmpty() &&
                                                           !(child->connectedTree == nullptr && connectedTree != nullptr));
        for (const Node* ancestor = this; mayBeAncestor && ancestor != nullptr; ancestor = ancestor->parent)
            if (ancestor == child.Get())
                {
                // The node is the root of this very tree: destroying it would destroy the parent.
                (void)child.Detach();
                throw core::InvalidArgument("A node cannot be put inside itself");
            }
        uint64_t index = children.Count();
        if (reference != nullptr)
        {
            index = reference->parent == this ? children.IndexOf(reference) : UINT64_MAX;
            if (index == UINT64_MAX)
                throw core::ElementDoesNotExist("Not a child of this node");
        }
        // Room is made before the first link changes, so a failed allocation here leaves the tree
        // as it was.
        children.Reserve(1);
        Node* node = child.Get();
        Node* before = index == 0 ? nullptr : children[index - 1].Get();
        node->previousSibling = before;
        node->nextSibling = reference;
        if (reference != nullptr)
            reference->previousSibling = node;
        if (before != nullptr)
            before->nextSibling = node;
        children.Insert(index, static_cast<core::Ptr<Node>&&>(child));
        node->parent = this;
        ++childListVersion;
        // Comes after the parent is set and before the document hears of it, so that the tracker
        // finds the node in its final place and the maps filled.
        if (connectedTree != nullptr)
            SetConnectedTree(node, connectedTree);
        if (Document* document = ConnectedDocument(this))
        {
            ++document->mutationCount;
            if (document->styleTracker != nullptr)
                document->styleTracker->ChildInserted(this, node);
        }
        return node;
    }

    // Hands the child back to the caller instead of destroying it. A null child, or one of another
    // parent, throws before anything changes.
    core::Ptr<Node> Node::RemoveChild(Node* child)
    {
        uint64_t index = UINT64_MAX;
        if (child != nullptr && child->parent == this)
            index = children.IndexOf(child);
        if (index == UINT64_MAX)
            throw core::ElementDoesNotExist("Not a child of this node");
        if (Document* document = ConnectedDocument(this))
        {
            ReportChildRemoval(document, this, child);
            ++document->mutationCount;
        }
        core::Ptr<Node> owned = children.Take(index);
        ++childListVersion;
        if (child->previousSibling != nullptr)
            child->previousSibling->nextSibling = child->nextSibling;
        if (child->nextSibling != nullptr)
            child->nextSibling->previousSibling = child->previousSibling;
        child->parent = nullptr;
        child->previousSibling = nullptr;
        child->nextSibling = nullptr;
        SetConnectedTree(child, nullptr);
        return owned;
    }

    uint64_t ChildIndex(const Node* node) noexcept
    {
        return node->parent == nullptr ? UINT64_MAX : node->parent->children.IndexOf(node);
    }

    // A batch counts as one mutation and one version step, however many children it takes. Sibling
    // links need no mending, since no child stays behind; the children come back parentless and in
    // order.
    core::Array<core::Ptr<Node>> TakeAllChildren(Node* parent)
    {
        if (parent->children.IsEmpty())
            return core::Array<core::Ptr<Node>>();
        Document* document = ConnectedDocument(parent);
        if (document != nullptr)
        {
            ++document->mutationCount;
            // Reported while still linked, as a single removal reports its child.
            for (core::Ptr<Node>& child : parent->children)
                ReportChildRemoval(document, parent, child.Get());
        }
        ++parent->childListVersion;
        for (core::Ptr<Node>& child : parent->children)
        {
            child->parent = nullptr;
            child->previousSibling = nullptr;
            child->nextSibling = nullptr;
            SetConnectedTree(child.Get(), nullptr);
        }
        return parent->children.TakeAll();
    }

    // Takes count neighbouring children starting at first, which must have a parent and at least
    // count - 1 siblings after it: nothing here checks the range.
    core::Array<core::Ptr<Node>> TakeChildRun(Node* first, uint64_t count)
    {
        Node* parent = first->parent;
        if (count == 0)
            return core::Array<core::Ptr<Node>>();
        if (count == parent->children.Count())
            return TakeAllChildren(parent);
        const uint64_t index = parent->children.IndexOf(first);
        ChildList& children = parent->children;
        if (Document* document = ConnectedDocument(parent))
        {
            ++document->mutationCount;
            // Reported while still linked, as a single removal reports its child.
            for (uint64_t i = index; i < index + count; ++i)
                ReportChildRemoval(document, parent, children[i].Get());
        }
        ++parent->childListVersion;
        core::Array<core::Ptr<Node>> taken;
        taken.Reserve(count);
        // Both ends are read before the loop clears the links they come from.
        Node* before = first->previousSibling;
        Node* after = children[index + count - 1]->nextSibling;
        for (uint64_t i = 0; i < count; ++i)
        {
            // The same index on each turn, as the rest close up after a take: a run of 3 from
            // index 2 is taken with index 2 three times.
            core::Ptr<Node> child = children.Take(index);
            child->parent = nullptr;
            child->previousSibling = nullptr;
            child->nextSibling = nullptr;
            SetConnectedTree(child.Get(), nullptr);
            taken.PushBack(static_cast<core::Ptr<Node>&&>(child));
        }
        if (before != nullptr)
            before->nextSibling = after;
        if (after != nullptr)
            after->previousSibling = before;
        return taken;
    }

    // nodes must be children of parent. They need not be neighbours, so each one mends the links
    // around itself: taking B and C from A B C D first links A to C, then A to D.
    core::Array<core::Ptr<Node>> TakeChildren(Node* parent, const core::Array<Node*>& nodes)
    {
        core::Array<core::Ptr<Node>> taken;
        if (nodes.IsEmpty())
            return taken;
        ChildList& children = parent->children;
        if (Document* document = ConnectedDocument(parent))
        {
            ++document->mutationCount;
            for (Node* node : nodes)
                ReportChildRemoval(document, parent, node);
        }
        ++parent->childListVersion;
        taken.Reserve(nodes.Count());
        // In tree order, so that the gap of the list moves once through it in all.
        for (Node* node : nodes)
        {
            if (node->previousSibling != nullptr)
                node->previousSibling->nextSibling = node->nextSibling;
            if (node->nextSibling != nullptr)
                node->nextSibling->previousSibling = node->previousSibling;
            core::Ptr<Node> child = children.Take(children.IndexOf(node));
            child->parent = nullptr;
            child->previousSibling = nullptr;
            child->nextSibling = nullptr;
            SetConnectedTree(child.Get(), nullptr);
            taken.PushBack(static_cast<core::Ptr<Node>&&>(child));
        }
        return taken;
    }

    void RemoveAllChildren(Node* parent)
    {
        core::Array<core::Ptr<Node>> doomed = TakeAllChildren(parent);
        doomed.Clear();
    }

    namespace
    {
        // The nodes become parent's children from index on; the caller has checked them and
        // reserved room, so nothing here throws.
        void SpliceChildren(Node* parent, core::Array<core::Ptr<Node>>& nodes, uint64_t index)
        {
            ChildList& children = parent->children;
            const uint64_t count = nodes.Count();
            Node* before = index == 0 ? nullptr : children[index - 1].Get();
            Node* after = index < children.Count() ? children[index].Get() : nullptr;
            // Links are set while the array still holds the nodes, because the moves into the list
            // below empty its entries. nodes must not be empty, as its first and last are read.
            for (uint64_t i = 0; i < count; ++i)
            {
                Node* node = nodes[i].Get();
                node->parent = parent;
                node->previousSibling = i == 0 ? before : nodes[i - 1].Get();
                node->nextSibling = i + 1 < count ? nodes[i + 1].Get() : after;
                if (parent->connectedTree != nullptr)
                    SetConnectedTree(node, parent->connectedTree);
            }
            if (before != nullptr)
                before->nextSibling = nodes[0].Get();
            if (after != nullptr)
                after->previousSibling = nodes[count - 1].Get();
            for (uint64_t i = 0; i < count; ++i)
                children.Insert(index + i, static_cast<core::Ptr<Node>&&>(nodes[i]));
            nodes.Clear();
            ++parent->childListVersion;
            if (Document* document = ConnectedDocument(parent))
            {
                ++document->mutationCount;
                if (document->styleTracker != nullptr)
                    for (uint64_t i = index; i < index + count; ++i)
                        document->styleTracker->ChildInserted(parent, children[i].Get());
            }
        }

        // Whether node is parent or one of its ancestors.
        bool IsInclusiveAncestorOf(const Node* node, const Node* parent) noexcept
        {
            // Spares the climb where the answer is plain: a node without children contains
            // nothing, and one in no connected tree cannot contain one that is in such a tree.
            if (node != parent && (node->children.IsEmpty() || (node->connectedTree == nullptr && parent->connectedTree != nullptr)))
                return false;
            for (const Node* ancestor = parent; ancestor != nullptr; ancestor = ancestor->parent)
                if (ancestor == node)
                    return true;
            return false;
        }

        // Where an insertion before reference goes among parent's children (after them for null).
        uint64_t InsertionIndex(const Node* parent, const Node* reference)
        {
            if (reference == nullptr)
                return parent->children.Count();
            const uint64_t index = reference->parent == parent ? parent->children.IndexOf(reference) : UINT64_MAX;
            if (index == UINT64_MAX)
                throw core::ElementDoesNotExist("Not a child of this node");
            return index;
        }
    }

    void InsertChildrenBefore(Node* parent, core::Array<core::Ptr<Node>> nodes, Node* reference)
    {
        // Gives back to their trees the nodes that are in one, so that destroying the array does
        // not destroy them with it.
        auto giveBack = [&nodes]() noexcept {
            for (core::Ptr<Node>& node : nodes)
                if (node && node->parent != nullptr)
                    (void)node.Detach();
        };
        for (core::Ptr<Node>& node : nodes)
        {
            if (!node)
            {
                giveBack();
                throw core::InvalidArgument("No node to insert");
            }
            if (node->parent != nullptr)
            {
                giveBack();
                throw core::InvalidArgument("The node is in a tree already");
            }
            // Parentless: only the root of parent's own tree can contain parent.
            if (IsInclusiveAncestorOf(node.Get(), parent))
            {
                (void)node.Detach();
                // giveBack passes over parentless nodes, which is why this one, the root of
                // parent's tree, was detached by hand first.
                giveBack();
                throw core::InvalidArgument("A node cannot be put inside itself");
            }
        }
        const uint64_t index = InsertionIndex(parent, reference);
        if (nodes.IsEmpty())
            return;
        parent->children.Reserve(nodes.Count());
        SpliceChildren(parent, nodes, index);
    }

    void MoveAllChildren(Node* from, Node* to, Node* reference)
    {
        // This also refuses from == to, so taking from's children cannot shift the index found in
        // to.
        if (IsInclusiveAncestorOf(from, to))
            throw core::InvalidArgument("A node cannot be put inside itself");
        const uint64_t index = InsertionIndex(to, reference);
        if (from->children.IsEmpty())
            return;
        to->children.Reserve(from->children.Count());
        core::Array<core::Ptr<Node>> moved = TakeAllChildren(from);
        SpliceChildren(to, moved, index);
    }

    // Gives the next node in preorder below root, or null at the end. This node must be root or
    // lie below it, as the climb ends only at root. For R with children A and C, and B under A,
    // the calls give A, B, C, then null. Shadow roots and template contents are not children, so a
    // walk passes them by.
    const Node* Node::NextInTree(const Node* root) const noexcept
    {
        if (!children.IsEmpty())
            return children[0].Get();
        const Node* node = this;
        while (node != root)
        {
            if (node->nextSibling != nullptr)
                return node->nextSibling;
            node = node->parent;
        }
        return nullptr;
    }

    namespace
    {
        // Links a fresh child at the end of a parent that is in no document: nothing to check or report.
        void AppendToDetached(Node* parent, core::Ptr<Node> child)
        {
            Node* node = child.Get();
            Node* last = parent->LastChild();
            parent->children.Reserve(1);
            parent->children.Insert(parent->children.Count(), static_cast<core::Ptr<Node>&&>(child));
            node->previousSibling = last;
            if (last != nullptr)
                last->nextSibling = node;
            node->parent = parent;
            ++parent->childListVersion;
            if (parent->connectedTree != nullptr)
                SetConnectedTree(node, parent->connectedTree);
        }

        // Copies the source's descendants under copy (a parentless clone of source) without recursion.
        void CloneDescendantsDetached(const Node* source, Node* copy)
        {
            struct CloneWork
            {
                const Node* source;
                Node* target;
            };
            core::Array<CloneWork> work;
            work.PushBack(CloneWork{source, copy});
            while (!work.IsEmpty())
            {
                // Taking work from the end goes through the subtrees in mixed order, yet siblings
                // keep theirs, because one item appends all children of its source in one go.
                const CloneWork item = work[work.Count() - 1];
                work.RemoveAt(work.Count() - 1);
                for (const core::Ptr<Node>& child : item.source->children)
                {
                    core::Ptr<Node> childCopy = child->Clone(false);
                    Node* placed = childCopy.Get();
                    AppendToDetached(item.target, static_cast<core::Ptr<Node>&&>(childCopy));
                    if (!child->children.IsEmpty())
                        work.PushBack(CloneWork{child.Get(), placed});
                    if (child->nodeType == ElementNodeType)
                    {
                        const Element* from = static_cast<const Element*>(child.Get());
                        Element* to = static_cast<Element*>(placed);
                        // Template contents hang beside the children, so they need a work item of
                        // their own, and both sides must have a holder for them.
                        if (from->templateContents && to->templateContents && !from->templateContents->children.IsEmpty())
                            work.PushBack(CloneWork{from->templateContents.Get(), to->templateContents.Get()});
                    }
                }
            }
        }
    }

    // Unlike InsertBefore, checks nothing: the caller must pass a child with no parent and name
    // the document itself. With a null document no mutation is counted and no tracker told.
    Node* AppendFreshChild(Node* parent, core::Ptr<Node> child, Document* document)
    {
        Node* node = child.Get();
        AppendToDetached(parent, static_cast<core::Ptr<Node>&&>(child));
        if (document != nullptr)
        {
            ++document->mutationCount;
            if (document->styleTracker != nullptr)
                document->styleTracker->ChildInserted(parent, node);
        }
        return node;
    }

    // target must not be source: appending would change the list being walked.
    void CloneChildrenInto(const Node* source, Node* target)
    {
        // Each child's copy is completed before it is appended, so that the target sees one
        // insertion per child, as with deep clones, and a deep tree costs linear time.
        for (const core::Ptr<Node>& child : source->children)
        {
            core::Ptr<Node> copy = child->Clone(false);
            CloneDescendantsDetached(child.Get(), copy.Get());
            // CloneDescendantsDetached looks at the template contents of the nodes below its
            // source, not of the source itself, so the top node is seen to here.
            if (child->nodeType == ElementNodeType)
            {
                const Element* from = static_cast<const Element*>(child.Get());
                Element* to = static_cast<Element*>(copy.Get());
                if (from->templateContents && to->templateContents && !from->templateContents->children.IsEmpty())
                    CloneDescendantsDetached(from->templateContents.Get(), to->templateContents.Get());
            }
            target->AppendChild(static_cast<core::Ptr<Node>&&>(copy));
        }
    }

    // A text node gives its own data; comments, processing instructions and document types give an
    // empty string. Any other node joins the text nodes below it in tree order: a paragraph
    // holding the text a, a bold b, a comment and the text d gives abd.
    core::String Node::TextContent() const
    {
        if (nodeType == TextNodeType)
            return static_cast<const Text*>(this)->data;
        core::String result;
        if (nodeType == CommentNodeType || nodeType == ProcessingInstructionNodeType || nodeType == DocumentTypeNodeType)
            return result;
        for (const Node* node = NextInTree(this); node != nullptr; node = node->NextInTree(this))
            if (node->nodeType == TextNodeType)
                AppendGrowing(result, static_cast<const Text*>(node)->data.View());
        return result;
    }

    // Takes direct children only: the paragraph of TextContent's example gives ad.
    core::String Node::ChildTextContent() const
    {
        core::String result;
        for (const core::Ptr<Node>& child : children)
            if (child->nodeType == TextNodeType)
                AppendGrowing(result, static_cast<const Text*>(child.Get())->data.View());
        return result;
    }

    Element* Node::GetElementById(core::StringView id) const
    {
        // A document and a shadow root in one keep their ids.
        if (connectedTree == this)
            return IdMapOf(const_cast<Node*>(this)).First(id, this);
        // For a subtree, or a tree in no document, no map covers just these nodes, so a walk looks
        // for the first match.
        for (const Node* node = NextInTree(this); node != nullptr; node = node->NextInTree(this))
        {
            if (node->nodeType != ElementNodeType)
                continue;
            const Element* element = static_cast<const Element*>(node);
            const Attribute* attribute = element->FindAttribute("id", NoNamespace);
            if (attribute != nullptr && attribute->value.View().Equals(id))
                return const_cast<Element*>(element);
        }
        return nullptr;
    }

    // Compares local names alone, whatever the namespace, and leaves out this node. The result
    // holds plain pointers in tree order, a snapshot that later changes to the tree do not update.
    core::Array<Element*> Node::DescendantElementsNamed(core::StringView localName) const
    {
        core::Array<Element*> result;
        for (const Node* node = NextInTree(this); node != nullptr; node = node->NextInTree(this))
            if (node->nodeType == ElementNodeType && static_cast<const Element*>(node)->localName.View().Equals(localName))
                result.PushBack(const_cast<Element*>(static_cast<const Element*>(node)));
        return result;
    }

    Element* FirstDescendantElementNamed(const Node* root, core::StringView localName)
    {
        for (const Node* node = root->NextInTree(root); node != nullptr; node = node->NextInTree(root))
            if (node->nodeType == ElementNodeType && static_cast<const Element*>(node)->localName.View().Equals(localName))
                return const_cast<Element*>(static_cast<const Element*>(node));
        return nullptr;
    }
}
