#include "browser/dom/Node.h"
#include "browser/dom/Document.h"
#include "browser/dom/ShadowRoot.h"
#include "core/Exception.h"

#include <atomic>

namespace browser::dom
{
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

    namespace
    {
        // The child's index in the list, UINT64_MAX when absent. Both ends are searched at once, so
        // the common cases (at either end: appends, removals from the back, insertions at the front)
        // cost nothing and no position costs more than half the list.
        uint64_t IndexOfChild(const core::Array<core::Ptr<Node>>& children, const Node* child) noexcept
        {
            uint64_t low = 0;
            uint64_t high = children.Count();
            while (low < high)
            {
                if (children[high - 1].Get() == child)
                    return high - 1;
                if (children[low].Get() == child)
                    return low;
                --high;
                ++low;
            }
            return UINT64_MAX;
        }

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

        void ReportChildRemoval(Document* document, Node* parent, Node* child)
        {
            if (document->styleTracker != nullptr)
                document->styleTracker->ChildRemoved(parent, child);
            document->NodeRemoved(child);
        }
    }

    void DestroyOwnedNodes(Node* node)
    {
        core::Array<core::Ptr<Node>> pending;
        TakeOwnedNodesForDestruction(node, pending);
        while (!pending.IsEmpty())
        {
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
        if (wrapperOwner != 0 || pinOwner != 0 || (pins & MappedByOthers) != 0)
            if (WrappedNodeDestroyed hook = WrappedNodeDestroyedHook.load(std::memory_order_acquire))
                hook(this);
        UnlinkFromSlot(this);
        // Elements empty themselves in their own destructor, while their fields still live.
        if (!children.IsEmpty())
            DestroyOwnedNodes(this);
    }

    Document* ConnectedDocument(const Node* node) noexcept
    {
        while (node != nullptr)
        {
            while (node->parent != nullptr)
                node = node->parent;
            if (node->nodeType == DocumentNodeType)
                return const_cast<Document*>(static_cast<const Document*>(node));
            if (node->nodeType != FragmentNodeType)
                return nullptr;
            node = static_cast<const DocumentFragment*>(node)->host;
        }
        return nullptr;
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
        // A parentless node can only be this node or the root of its tree; a childless one only this node.
        const bool mayBeAncestor = child.Get() == this || !child->children.IsEmpty();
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
            index = IndexOfChild(children, reference);
            if (index == UINT64_MAX)
                throw core::ElementDoesNotExist("Not a child of this node");
        }
        if (children.Count() == children.Capacity())
            children.Reserve(children.Capacity() == 0 ? 1 : children.Capacity() * 2);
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
        if (Document* document = ConnectedDocument(this))
        {
            ++document->mutationCount;
            if (document->styleTracker != nullptr)
                document->styleTracker->ChildInserted(this, node);
        }
        return node;
    }

    core::Ptr<Node> Node::RemoveChild(Node* child)
    {
        uint64_t index = UINT64_MAX;
        if (child != nullptr && child->parent == this)
            index = IndexOfChild(children, child);
        if (index == UINT64_MAX)
            throw core::ElementDoesNotExist("Not a child of this node");
        if (Document* document = ConnectedDocument(this))
        {
            ReportChildRemoval(document, this, child);
            ++document->mutationCount;
        }
        core::Ptr<Node> owned = static_cast<core::Ptr<Node>&&>(children[index]);
        children.RemoveAt(index);
        ++childListVersion;
        if (child->previousSibling != nullptr)
            child->previousSibling->nextSibling = child->nextSibling;
        if (child->nextSibling != nullptr)
            child->nextSibling->previousSibling = child->previousSibling;
        child->parent = nullptr;
        child->previousSibling = nullptr;
        child->nextSibling = nullptr;
        return owned;
    }

    uint64_t ChildIndex(const Node* node) noexcept
    {
        return node->parent == nullptr ? UINT64_MAX : IndexOfChild(node->parent->children, node);
    }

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
        }
        core::Array<core::Ptr<Node>> taken = static_cast<core::Array<core::Ptr<Node>>&&>(parent->children);
        parent->children = core::Array<core::Ptr<Node>>();
        return taken;
    }

    core::Array<core::Ptr<Node>> TakeChildRun(Node* first, uint64_t count)
    {
        Node* parent = first->parent;
        if (count == 0)
            return core::Array<core::Ptr<Node>>();
        if (count == parent->children.Count())
            return TakeAllChildren(parent);
        const uint64_t index = IndexOfChild(parent->children, first);
        core::Array<core::Ptr<Node>>& children = parent->children;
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
        Node* before = first->previousSibling;
        Node* after = children[index + count - 1]->nextSibling;
        for (uint64_t i = index; i < index + count; ++i)
        {
            Node* child = children[i].Get();
            child->parent = nullptr;
            child->previousSibling = nullptr;
            child->nextSibling = nullptr;
            taken.PushBack(static_cast<core::Ptr<Node>&&>(children[i]));
        }
        if (before != nullptr)
            before->nextSibling = after;
        if (after != nullptr)
            after->previousSibling = before;
        children.MoveRange(index + count, index, children.Count() - index - count);
        children.Resize(children.Count() - count);
        return taken;
    }

    core::Array<core::Ptr<Node>> TakeChildren(Node* parent, const core::Array<Node*>& nodes)
    {
        core::Array<core::Ptr<Node>> taken;
        if (nodes.IsEmpty())
            return taken;
        core::Array<core::Ptr<Node>>& children = parent->children;
        if (Document* document = ConnectedDocument(parent))
        {
            ++document->mutationCount;
            for (Node* node : nodes)
                ReportChildRemoval(document, parent, node);
        }
        ++parent->childListVersion;
        taken.Reserve(nodes.Count());
        const uint64_t start = IndexOfChild(children, nodes[0]);
        uint64_t kept = start;
        uint64_t next = 0;
        for (uint64_t read = start; read < children.Count(); ++read)
        {
            if (next < nodes.Count() && children[read].Get() == nodes[next])
            {
                taken.PushBack(static_cast<core::Ptr<Node>&&>(children[read]));
                ++next;
            }
            else
            {
                if (kept != read)
                    children[kept] = static_cast<core::Ptr<Node>&&>(children[read]);
                ++kept;
            }
        }
        children.Resize(kept);
        for (uint64_t i = start > 0 ? start - 1 : 0; i < kept; ++i)
        {
            children[i]->previousSibling = i > 0 ? children[i - 1].Get() : nullptr;
            children[i]->nextSibling = i + 1 < kept ? children[i + 1].Get() : nullptr;
        }
        for (core::Ptr<Node>& node : taken)
        {
            node->parent = nullptr;
            node->previousSibling = nullptr;
            node->nextSibling = nullptr;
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
            core::Array<core::Ptr<Node>>& children = parent->children;
            const uint64_t count = nodes.Count();
            Node* before = index == 0 ? nullptr : children[index - 1].Get();
            Node* after = index < children.Count() ? children[index].Get() : nullptr;
            for (uint64_t i = 0; i < count; ++i)
            {
                Node* node = nodes[i].Get();
                node->parent = parent;
                node->previousSibling = i == 0 ? before : nodes[i - 1].Get();
                node->nextSibling = i + 1 < count ? nodes[i + 1].Get() : after;
            }
            if (before != nullptr)
                before->nextSibling = nodes[0].Get();
            if (after != nullptr)
                after->previousSibling = nodes[count - 1].Get();
            if (index == children.Count())
            {
                for (core::Ptr<Node>& node : nodes)
                    children.PushBack(static_cast<core::Ptr<Node>&&>(node));
            }
            else
            {
                // Room was reserved: grow by count, shift the tail once, then fill the gap.
                const uint64_t oldCount = children.Count();
                for (uint64_t i = 0; i < count; ++i)
                    children.PushBack(core::Ptr<Node>());
                for (uint64_t i = oldCount; i-- > index;)
                    children[i + count] = static_cast<core::Ptr<Node>&&>(children[i]);
                for (uint64_t i = 0; i < count; ++i)
                    children[index + i] = static_cast<core::Ptr<Node>&&>(nodes[i]);
            }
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
            const uint64_t index = reference->parent == parent ? IndexOfChild(parent->children, reference) : UINT64_MAX;
            if (index == UINT64_MAX)
                throw core::ElementDoesNotExist("Not a child of this node");
            return index;
        }

        // Reserves room for count more children (with the geometric growth of single insertions).
        void ReserveChildren(Node* parent, uint64_t count)
        {
            core::Array<core::Ptr<Node>>& children = parent->children;
            const uint64_t needed = children.Count() + count;
            if (needed > children.Capacity())
            {
                const uint64_t doubled = children.Capacity() * 2;
                children.Reserve(needed > doubled ? needed : doubled);
            }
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
                giveBack();
                throw core::InvalidArgument("A node cannot be put inside itself");
            }
        }
        const uint64_t index = InsertionIndex(parent, reference);
        if (nodes.IsEmpty())
            return;
        ReserveChildren(parent, nodes.Count());
        SpliceChildren(parent, nodes, index);
    }

    void MoveAllChildren(Node* from, Node* to, Node* reference)
    {
        if (IsInclusiveAncestorOf(from, to))
            throw core::InvalidArgument("A node cannot be put inside itself");
        const uint64_t index = InsertionIndex(to, reference);
        if (from->children.IsEmpty())
            return;
        ReserveChildren(to, from->children.Count());
        core::Array<core::Ptr<Node>> moved = TakeAllChildren(from);
        SpliceChildren(to, moved, index);
    }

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
            if (parent->children.Count() == parent->children.Capacity())
                parent->children.Reserve(parent->children.Capacity() == 0 ? 1 : parent->children.Capacity() * 2);
            parent->children.PushBack(static_cast<core::Ptr<Node>&&>(child));
            node->previousSibling = last;
            if (last != nullptr)
                last->nextSibling = node;
            node->parent = parent;
            ++parent->childListVersion;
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
                        if (from->templateContents && to->templateContents && !from->templateContents->children.IsEmpty())
                            work.PushBack(CloneWork{from->templateContents.Get(), to->templateContents.Get()});
                    }
                }
            }
        }
    }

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

    void CloneChildrenInto(const Node* source, Node* target)
    {
        // Each child's copy is completed before it is appended, so that the target sees one
        // insertion per child, as with deep clones, and a deep tree costs linear time.
        for (const core::Ptr<Node>& child : source->children)
        {
            core::Ptr<Node> copy = child->Clone(false);
            CloneDescendantsDetached(child.Get(), copy.Get());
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
