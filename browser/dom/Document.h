#pragma once

// The node classes other than elements: documents (the root of a page's tree and keeper of the
// per-document state that page, style, input and form code share), fragments, text and CDATA,
// comments, doctypes and processing instructions. Document::NodeRemoved runs on every removal from
// a connected tree so that no document reference outlives the node it names. Nothing here raises
// errors of its own; allocation failure raises core::OutOfMemory.

#include "browser/dom/Element.h"
#include "browser/dom/FrameOwnerList.h"
#include "browser/dom/IdMap.h"
#include "core/HashMap.h"

namespace browser::dom
{
    class Text : public Node
    {
    public:
        explicit Text(core::StringView text) : Node(TextNodeType), data(text) {}
        explicit Text(const char* text) : Node(TextNodeType), data(text) {}
        // Takes the text's storage, as the parser hands over the text it has just read.
        explicit Text(core::String&& text) noexcept : Node(TextNodeType), data(static_cast<core::String&&>(text)) {}
        core::StringView NodeName() const override;
        core::Ptr<Node> Clone(bool deep) const override;
        // Extends the data and reports TextChanged when connected.
        void AppendData(core::StringView more);

        core::String data;
        uint8_t isCDATA = 0;
    };

    class CDATASection : public Text
    {
    public:
        explicit CDATASection(core::StringView text) : Text(text) { isCDATA = 1; }
    };

    class Comment : public Node
    {
    public:
        explicit Comment(core::StringView text) : Node(CommentNodeType), data(text) {}
        core::StringView NodeName() const override;
        core::Ptr<Node> Clone(bool deep) const override;

        core::String data;
    };

    class DocumentType : public Node
    {
    public:
        DocumentType(core::StringView name, core::StringView publicId, core::StringView systemId)
            : Node(DocumentTypeNodeType), name(name), publicId(publicId), systemId(systemId)
        {
        }
        core::StringView NodeName() const override { return name.View(); }
        core::Ptr<Node> Clone(bool deep) const override;

        core::String name;
        core::String publicId;
        core::String systemId;
    };

    class ProcessingInstruction : public Node
    {
    public:
        ProcessingInstruction(core::StringView target, core::StringView text)
            : Node(ProcessingInstructionNodeType), target(target), data(text)
        {
        }
        core::StringView NodeName() const override { return target.View(); }
        core::Ptr<Node> Clone(bool deep) const override;

        core::String target;
        core::String data;
    };

    class DocumentFragment : public Node
    {
    public:
        DocumentFragment() : Node(FragmentNodeType) {}
        core::StringView NodeName() const override;
        core::Ptr<Node> Clone(bool deep) const override;

        Element* host = nullptr;
        Element* templateOwner = nullptr;
    };

    struct PointerRecord
    {
        int32_t pointerId = 0;
        Element* target = nullptr;
        uint8_t hasTarget = 0;
        Element* capture = nullptr;
        Element* pendingCapture = nullptr;
        uint8_t captureReleased = 0;
        Element* lastTarget = nullptr;
        // The next boundary update fires over even when the target did not change.
        uint8_t pendingOver = 0;
        // The element that received this pointer's pointerdown.
        Element* downTarget = nullptr;
    };

    struct ShownElementPair
    {
        Element* element = nullptr;
        Element* associated = nullptr;
    };

    class PatternMatcher;

    class Document : public Node
    {
    public:
        enum Mode : uint8_t
        {
            NoQuirks = 0,
            LimitedQuirks = 1,
            Quirks = 2,
        };

        Document();
        ~Document() override;
        core::StringView NodeName() const override;
        core::Ptr<Node> Clone(bool deep) const override;

        Document* TemplateContentsOwner();
        Element* DocumentElement() const noexcept;
        Element* Head() const noexcept;
        Element* FirstBodyChild() const noexcept;
        Element* Body() const noexcept;
        Element* TitleElement() const noexcept;
        core::String Title() const;
        void AddToTopLayer(Element* element);
        void RemoveFromTopLayer(Element* element);
        void SetAssociatedElement(Element* element, Element* associated);
        Element* TakeAssociatedElement(Element* element);
        void RemoveFromShownList(Element* element);
        PointerRecord& PointerRecordFor(int32_t pointerId);
        bool InStyleDependencySet(Element* element) const noexcept;
        void NodeRemoved(Node* removed);
        // A sequential focus starting point inside the removed node (still linked) moves to where
        // the node was.
        void MoveSequentialFocusStartOutOf(Node* removed) noexcept;

        // Changes that count and report themselves.
        void SetFocusedElement(Element* element);
        void SetFocusVisible(bool visible);
        void SetHoveredElement(Element* element);
        void SetActiveElement(Element* element);
        // The element :target matches, null for none. It stays the target when it leaves the tree
        // (it matches again once back in), and is forgotten when it or the document is destroyed.
        void SetTargetElement(Element* element);
        // Where the next Tab or Shift+Tab starts while no element has the focus: at the node (the
        // next stop follows it in tree order, the previous one precedes it), or with after set
        // just past the node and everything inside it. Null: from the ends of the tab order. A
        // fragment's target, a press on what takes no focus, and a focused element that loses the
        // focus by leaving the tree or by the focus fixup set it.
        void SetSequentialFocusStart(Node* node, bool after = false) noexcept;
        // Increases the mutation count and tells the tracker that anything may have changed.
        void ReportGlobalChange();

        uint8_t mode = NoQuirks;
        core::String contentType;
        core::Ptr<Document> inertTemplateDocument;
        uint8_t isInertTemplateDocument = 0;
        core::String address;
        uint8_t isXMLDocument = 0;
        Element* focusedElement = nullptr;
        uint8_t focusVisible = 1;
        // Set through SetSequentialFocusStart; a node that leaves the tree leaves the point where it
        // was (NodeRemoved).
        Node* sequentialFocusStart = nullptr;
        uint8_t sequentialFocusStartAfter = 0;
        Element* hoveredElement = nullptr;
        Element* activeElement = nullptr;
        Element* pointerLockElement = nullptr;
        // Set through SetTargetElement only: the element keeps the link back (its rare data).
        Element* targetElement = nullptr;
        core::Array<PointerRecord> pointerRecords;
        core::Array<Element*> topLayer;
        core::Array<ShownElementPair> shownPairs;
        core::Array<Element*> shownList;
        core::HashSet<Element*> styleDependencySet;
        uint8_t validityStyles = 0;
        PatternMatcher* patternMatcher = nullptr;
        StyleTracker* styleTracker = nullptr;
        // Told of each element taken out of the tree while no style tracker hears of it (before the
        // first style pass): the page's frames learn at once that their owner left.
        void (*elementLeaving)(void* context, const Node* node) noexcept = nullptr;
        void* elementLeavingContext = nullptr;
        // The ids of the document's tree (not of shadow trees).
        IdMap ids;
        // The "name" values of the tree's elements that a window names by them.
        IdMap names{IdMap::Key::Name};
        // The HTML iframe and object elements of the tree (not of shadow trees), in tree order: the
        // elements that may own a child frame, so that the window's frames need no walk of the tree.
        FrameOwnerList frameOwners;
        uint64_t mutationCount = 0;
        // The steps of mutationCount that only changed an attribute of an element, and of those the
        // ones of attributes named "class": a cache that depends on the tree's shape (and classes)
        // alone keeps its answer over the rest. A step not known to be one of these counts as any change.
        uint64_t attributeMutationCount = 0;
        uint64_t classMutationCount = 0;
        uint64_t hoverCount = 0;
        // The steps of mutationCount that only moved the hovered or the active element: the
        // count less them moves with every change of the tree's nodes and attributes.
        uint64_t stateMutationCount = 0;
        // The page's last answer for the first base element with an href, taken at
        // baseLookupCount (mutationCount + 1, so 0 means none taken): every insertion,
        // removal and attribute change counts, so an unchanged count means the same answer.
        mutable uint64_t baseLookupCount = 0;
        mutable const Element* baseLookupElement = nullptr;
        // Unique for the life of the process (an atomic counter, from 1): caches of a document
        // key on it, never on the document's address, which a later document may reuse.
        const uint64_t serial;
    };
}
