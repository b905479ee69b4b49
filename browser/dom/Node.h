#pragma once

// The document tree's common node: type, parent and sibling links, the owned child list, and the
// mutations every tree goes through (insert before, remove, remove all), with the read-only walks
// other code relies on. Every change of a node that is in a document is counted in the document's
// mutation count and reported to its StyleTracker.
//
// Failures: InsertBefore raises core::InvalidArgument ("No node to insert", "The node is in a tree
// already", "A node cannot be put inside itself") or core::ElementDoesNotExist ("Not a child of
// this node"); RemoveChild raises core::ElementDoesNotExist. A failed call changes nothing, and the
// node handed to a failed InsertBefore is destroyed only when it was in no tree. Allocation failure
// raises core::OutOfMemory before the tree changes. Single-threaded: one thread uses a tree at a time.
// Destruction, cloning and every walk here are iterative, so any depth is safe.

#include "core/Array.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstddef>
#include <cstdint>

namespace core
{
    class MemoryAccount;
}

namespace browser::style
{
    class RestyleTracker;
}

namespace browser::dom
{
    class Node;
    class Element;
    class Text;
    class Document;

    enum NodeType : uint8_t
    {
        DocumentNodeType = 0,
        DocumentTypeNodeType = 1,
        FragmentNodeType = 2,
        ElementNodeType = 3,
        TextNodeType = 4,
        CommentNodeType = 5,
        ProcessingInstructionNodeType = 6,
    };

    // A node's children in order, in a circular buffer whose free slots form one run (the gap)
    // kept where the last edit was: an edit moves only the children between the gap and its
    // place, the shorter way round, so edits at either end, or in turn through the list, move
    // nothing else. Each child keeps its slot (Node::childSlot), which gives its index without a
    // search. Reads never move anything. The mutations of Node.cpp are its only writers.
    class ChildList
    {
    public:
        ChildList() noexcept = default;
        ChildList(const ChildList&) = delete;
        ChildList& operator=(const ChildList&) = delete;
        ~ChildList() { Clear(); }

        uint64_t Count() const noexcept { return m_count; }
        bool IsEmpty() const noexcept { return m_count == 0; }
        core::Ptr<Node>& operator[](uint64_t index) noexcept { return m_slots[SlotOf(index)]; }
        const core::Ptr<Node>& operator[](uint64_t index) const noexcept { return m_slots[SlotOf(index)]; }
        // The child's index, UINT64_MAX when it is not in this list.
        uint64_t IndexOf(const Node* child) const noexcept;

        // Room for count more children without another allocation (growing geometrically);
        // raises core::OutOfMemory before anything changes.
        void Reserve(uint64_t count);
        // child becomes the child at index (at most Count()); the room must be reserved.
        void Insert(uint64_t index, core::Ptr<Node> child) noexcept;
        // Takes the child at index out of the list.
        core::Ptr<Node> Take(uint64_t index) noexcept;
        // Takes every child out, in order, and frees the storage.
        core::Array<core::Ptr<Node>> TakeAll();
        // Destroys the children left and frees the storage.
        void Clear() noexcept;

        template <typename List, typename Item>
        class Cursor
        {
        public:
            Cursor(List* list, uint64_t index) noexcept : m_list(list), m_index(index) {}
            Item& operator*() const noexcept { return (*m_list)[m_index]; }
            Item* operator->() const noexcept { return &(*m_list)[m_index]; }
            Cursor& operator++() noexcept
            {
                ++m_index;
                return *this;
            }
            bool operator==(const Cursor& other) const noexcept { return m_index == other.m_index; }
            bool operator!=(const Cursor& other) const noexcept { return m_index != other.m_index; }

        private:
            List* m_list;
            uint64_t m_index;
        };
        Cursor<ChildList, core::Ptr<Node>> begin() noexcept { return {this, 0}; }
        Cursor<ChildList, core::Ptr<Node>> end() noexcept { return {this, m_count}; }
        Cursor<const ChildList, const core::Ptr<Node>> begin() const noexcept { return {this, 0}; }
        Cursor<const ChildList, const core::Ptr<Node>> end() const noexcept { return {this, m_count}; }

    private:
        // Children at index m_gapIndex and after sit past the gap; slots count round from m_head,
        // the slot of the first child before the gap.
        uint64_t SlotOf(uint64_t index) const noexcept
        {
            const uint64_t capacity = Capacity();
            uint64_t slot = m_head + index + (index >= m_gapIndex ? capacity - m_count : 0);
            return slot >= capacity ? slot - capacity : slot;
        }
        // Kept in the word before the first slot, so that the list takes three words less one
        // half, and the node holding it keeps its own slot in the rest (Node::childSlot).
        uint64_t Capacity() const noexcept { return m_slots == nullptr ? 0 : reinterpret_cast<const uint64_t*>(m_slots)[-1]; }
        // Moves the gap to just before the child at index.
        void MoveGap(uint64_t index) noexcept;
        void StepGapForward() noexcept;
        void StepGapBackward() noexcept;

        core::Ptr<Node>* m_slots = nullptr;
        uint32_t m_count = 0;
        uint32_t m_head = 0;
        uint32_t m_gapIndex = 0;
    };

    // Told synchronously of every change of a tracked document's tree.
    class StyleTracker
    {
    public:
        virtual ~StyleTracker() = default;
        virtual void AttributeChanged(Element* element, core::StringView name, bool hadOldValue, core::StringView oldValue) = 0;
        virtual void ChildInserted(Node* parent, Node* child) = 0;
        virtual void ChildRemoved(Node* parent, Node* child) = 0;
        virtual void TextChanged(Text* text) = 0;
        virtual void DataChanged(Node* node, uint64_t first, uint64_t second) = 0;
        virtual void StateChanged(Element* element) = 0;
        virtual void FocusChanged(Element* oldElement, Element* newElement) = 0;
        virtual void HoverChanged(Element* oldElement, Element* newElement) = 0;
        virtual void ShadowTreeChanged(Element* host) = 0;
        virtual void RestyleAll() = 0;
        // The tracker as the restyle's own, or null for any other kind: marking asks this for
        // every change, where a failed dynamic_cast compared type names byte by byte.
        virtual style::RestyleTracker* AsRestyleTracker() noexcept { return nullptr; }
    };

    class Node
    {
    public:
        virtual ~Node();
        virtual core::StringView NodeName() const = 0;
        virtual core::Ptr<Node> Clone(bool deep) const = 0;

        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;

        // Nodes live in pooled blocks (NodePool.cpp): building and freeing whole trees takes no
        // heap call per node. Raises core::OutOfMemory (a std::bad_alloc) when memory is exhausted, as
        // plain new does. A node's block counts to the account of the innermost NodeMemoryScope, else
        // to the thread's current memory account, as the account's own bytes: never refused, given
        // back when the node goes, whoever frees it.
        static void* operator new(std::size_t size);
        static void operator delete(void* pointer) noexcept;

        // Takes ownership of child on success; see the header comment for failures.
        Node* InsertBefore(core::Ptr<Node> child, Node* reference);
        Node* AppendChild(core::Ptr<Node> child) { return InsertBefore(static_cast<core::Ptr<Node>&&>(child), nullptr); }
        core::Ptr<Node> RemoveChild(Node* child);

        core::String TextContent() const;
        // The data of the Text children only, in order (a script element's source).
        core::String ChildTextContent() const;
        Element* GetElementById(core::StringView id) const;
        core::Array<Element*> DescendantElementsNamed(core::StringView localName) const;

        Node* FirstChild() const noexcept { return children.IsEmpty() ? nullptr : children[0].Get(); }
        Node* LastChild() const noexcept { return children.IsEmpty() ? nullptr : children[children.Count() - 1].Get(); }
        // The next node in tree order within root's subtree, or null (no shadow or template entry).
        const Node* NextInTree(const Node* root) const noexcept;
        Node* NextInTree(const Node* root) noexcept
        {
            return const_cast<Node*>(static_cast<const Node*>(this)->NextInTree(root));
        }

        const uint8_t nodeType;
        uint8_t restyleFlags = 0;
        uint16_t selectorFlags = 0;
        uint32_t childListVersion = 0;
        // Non-zero while a script engine holds a wrapper of the node: that engine's number among
        // the wrapper owners. The destructor then tells the owner (WrappedNodeDestroyedHook), so
        // that no wrapper outlives its node with a dangling pointer, whoever destroys the node.
        uint8_t wrapperOwner = 0;
        // Non-zero while static node lists of a script engine hold the node without its wrapper: that
        // engine's number, as for wrapperOwner; the destructor tells it too. The low bits of pins
        // count the holds up to PinsCounted, the engine the rest; its top bit, MappedByOthers, is set
        // while an engine other than wrapperOwner's keeps a wrapper of the node in its map (the
        // engines are recorded beside, by number), and the destructor then tells them too. One plain
        // word rather than bit-fields: every static list counts its nodes here, and bit-field
        // arithmetic made that loop slower. Both sit in padding.
        uint8_t pinOwner = 0;
        static constexpr uint16_t PinsCounted = 0x7FFF;
        static constexpr uint16_t MappedByOthers = 0x8000;
        uint16_t pins = 0;
        // The place of this node's record among its parent's styled records after the last style
        // pass: a hint the restyle walk checks before it trusts it (it sits in padding).
        uint32_t styledIndex = 0;
        // While wrapperOwner is set: that engine's wrapper of the node (a script object; this link
        // holds the engine's count of it), so that finding it costs no lookup. Cleared with
        // wrapperOwner.
        void* wrapper = nullptr;
        Node* parent = nullptr;
        Node* previousSibling = nullptr;
        Node* nextSibling = nullptr;
        Element* manualSlot = nullptr;
        // While the node is in a document: the root of its tree, the document or the shadow root
        // it is in; null otherwise. Kept by the mutations here (a subtree is walked only when it
        // joins or leaves a document), so that asking whether a node is connected, and where, costs
        // no walk up a deep tree.
        Node* connectedTree = nullptr;
        // The list leaves room at its end for childSlot (no_unique_address lets the next member
        // use it), so that nodes keep their size.
        [[no_unique_address]] ChildList children;
        // While the node has a parent: its slot in the parent's ChildList, kept by the list.
        uint32_t childSlot = 0;

    protected:
        explicit Node(uint8_t type) noexcept : nodeType(type) {}
    };

    // Makes the account the one new nodes count to for its scope (null: the thread's current
    // memory account), for work that runs outside the page's account (its tree work is the
    // engine's and must never be refused halfway) yet makes the page's nodes.
    class NodeMemoryScope
    {
    public:
        explicit NodeMemoryScope(core::MemoryAccount* account) noexcept;
        ~NodeMemoryScope();
        NodeMemoryScope(const NodeMemoryScope&) = delete;
        NodeMemoryScope& operator=(const NodeMemoryScope&) = delete;

    private:
        core::MemoryAccount* m_saved;
    };

    // Hands back the node pool's empty chunks beyond the number it usually keeps, which it held
    // while core::KeepAllFreedBlocks was set.
    void TrimSpareNodeChunks() noexcept;

    // Called from the destructor of every node whose wrapperOwner, pinOwner or MappedByOthers is set;
    // the script engine installs it (once, before it wraps a node) and it must not throw.
    using WrappedNodeDestroyed = void (*)(Node* node) noexcept;
    void SetWrappedNodeDestroyedHook(WrappedNodeDestroyed hook) noexcept;

    // The document the node is in (through the hosts of shadow roots), or null: no walk.
    Document* ConnectedDocument(const Node* node) noexcept;
    // Marks node, which its parent or host just took, and its shadow-including descendants (not
    // template contents) as in the parent's document, or as in none: tree is the parent's
    // connectedTree (null for none). Iterative; a leaf costs one store.
    void SetConnectedTree(Node* node, Node* tree);
    // The node's index among its parent's children (UINT64_MAX without a parent), without a search.
    uint64_t ChildIndex(const Node* node) noexcept;
    void RemoveAllChildren(Node* parent);
    // Takes every child out of the parent in one step, in order and parentless: the same counts and
    // reports as removing each child, in time linear in the children.
    core::Array<core::Ptr<Node>> TakeAllChildren(Node* parent);
    // Takes count consecutive children from first on (first must have a parent, and count must not
    // run past its last child) out in one step, in order and parentless: the same counts and reports
    // as removing each in turn, with one shift of the parent's children.
    core::Array<core::Ptr<Node>> TakeChildRun(Node* first, uint64_t count);
    // Takes the given children of parent (in tree order) out in one pass over its children, in
    // order and parentless: the same counts and reports as removing each in turn.
    core::Array<core::Ptr<Node>> TakeChildren(Node* parent, const core::Array<Node*>& nodes);
    // Inserts parentless nodes, in order, before reference (null: at the end) in one step: the same
    // links, counts and reports as inserting each, without shifting the parent's children once per
    // node. Fails as InsertBefore does, before anything changes; on failure the nodes that were in
    // a tree are given back to it and the rest are destroyed.
    void InsertChildrenBefore(Node* parent, core::Array<core::Ptr<Node>> nodes, Node* reference);
    // Moves every child of from, in order, before reference among to's children (null: at the
    // end), in one step and linear time. Raises core::ElementDoesNotExist ("Not a child of this
    // node") when reference is not to's child and core::InvalidArgument ("A node cannot be put
    // inside itself") when to is from or inside it; nothing changes then. Plain tree work: script
    // engines' observers, ranges and removal steps are theirs to run.
    void MoveAllChildren(Node* from, Node* to, Node* reference);
    void CloneChildrenInto(const Node* source, Node* target);
    // Destroys the node's children (and an element's template contents and shadow root) without
    // recursion; destructors call it.
    void DestroyOwnedNodes(Node* node);
    Element* FirstDescendantElementNamed(const Node* root, core::StringView localName);
    // For parsers that append fresh, parentless nodes at the end of a parent whose document they
    // already know (null when the parent is in none): the same links, counts and reports as
    // InsertBefore without a reference, without walking up the tree, so deep trees build in linear time.
    Node* AppendFreshChild(Node* parent, core::Ptr<Node> child, Document* document);
    inline bool IsElement(const Node* node) noexcept { return node->nodeType == ElementNodeType; }

    // Appends with geometric growth: the base string grows to exact sizes, which makes long runs of
    // small appends quadratic.
    void AppendGrowing(core::String& text, core::StringView more);
    inline void AppendByte(core::String& text, char byte)
    {
        AppendGrowing(text, core::StringView(&byte, &byte + 1));
    }
}
