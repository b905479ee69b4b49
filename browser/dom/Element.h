#pragma once

// Elements: local name, a one-byte namespace identifier (the URI kept only for namespaces outside
// the six known ones), prefix, attributes in insertion order, and the side records other
// subsystems hang on an element (template contents, shadow root, form-control state, slot data,
// one extension). Attribute operations report changes of connected elements to the document's
// StyleTracker. Nothing here raises errors of its own; allocation failure raises core::OutOfMemory.
// Names and values are taken as given: validating and lowering HTML names is the caller's task.

#include "browser/dom/Attribute.h"
#include "browser/dom/Node.h"
#include "browser/forms/PickedFile.h"
#include "core/HashMap.h"

namespace browser::style
{
    class StyleSheetSink;
}

namespace browser
{
    enum class PopoverState : uint8_t;
}

namespace browser::dom
{
    class DocumentFragment;
    class ShadowRoot;

    enum NamespaceId : uint8_t
    {
        NoNamespace = 0,
        HTMLNamespace = 1,
        MathMLNamespace = 2,
        SVGNamespace = 3,
        XLinkNamespace = 4,
        XMLNamespace = 5,
        XMLNSNamespace = 6,
        OtherNamespace = 7,
    };

    // The URI of identifiers 1 to 6; empty for 0 and 7.
    core::StringView NamespaceURIOf(uint8_t id) noexcept;
    // The identifier of a URI: 0 for empty, 7 for any URI outside the table.
    uint8_t NamespaceIdOf(core::StringView uri) noexcept;

    // The slot record of a slot element.
    struct SlotData
    {
        core::Array<Node*> assignedNodes;
        core::Array<Node*> manuallyAssignedNodes;
    };

    // What few elements carry, kept apart so that every element stays small (a deep or long tree
    // maps that much less memory): form-control state, owned by the form and input code, a scroll
    // container's offset, a slot's record, and a link's enabling. Absent extra data reads as all zero.
    struct ElementRareData
    {
        // Wider members first and the flags together, so that the record takes no padding.
        core::String value;
        core::String customValidityMessage;
        core::Array<forms::PickedFile> selectedFiles;
        uint64_t selectionStart = 0;
        uint64_t selectionEnd = 0;
        uint64_t filesVersion = 0;
        // A form's submission id, given when it first plans a navigation of a frame; 0 until then.
        uint64_t submissionId = 0;
        core::Ptr<SlotData> slotData;
        // Attribute identities to their index, kept once an element has many attributes so that
        // setting them one by one stays linear; rebuilt whenever it no longer matches the list.
        core::Ptr<core::HashMap<core::String, uint64_t>> attributeIndex;
        // The document whose target element this is (Document::SetTargetElement), told when the
        // element is destroyed.
        Document* targetOf = nullptr;
        float textScrollX = 0;
        float textScrollY = 0;
        float scrollX = 0;
        float scrollY = 0;
        int32_t selectedX = 0;
        int32_t selectedY = 0;
        uint8_t valueDirty = 0;
        uint8_t hasExplicitCheckedness = 0; // when set, checkedness no longer follows "checked"
        uint8_t checkedness = 0;
        uint8_t checkednessDirty = 0;
        uint8_t hasExplicitSelectedness = 0; // when set, selectedness no longer follows "selected"
        uint8_t selectedness = 0;
        uint8_t selectednessDirty = 0;
        uint8_t indeterminate = 0;
        uint8_t selectionBackward = 0;
        uint8_t editedByUser = 0;
        uint8_t userValidity = 0;
        uint8_t constructingEntryList = 0;
        uint8_t firingSubmissionEvents = 0;
        uint8_t selectEventPending = 0;
        // A link whose "disabled" attribute was removed.
        uint8_t explicitlyEnabled = 0;
        // A link or style element made by its document's parser (from the document's text, or
        // from text a script writes where the parser stands): only such a sheet holds the
        // scripts after it.
        uint8_t createdByParser = 0;
    };

    // The tokens of a class attribute's value, shared by the elements whose values read the same
    // (a page gives many elements one class list). Views into its own copy of the text; made in
    // place and never copied, so that the views stay valid.
    struct ClassNameList : core::detail::AtomicCountedRecord
    {
        core::String text;
        core::Array<core::StringView> names;
    };
    // What ClassNames answers for an element without classes.
    extern const core::Array<core::StringView> NoClassNames;
    // Appends the runs of text between ASCII whitespace (tab, line feed, form feed, carriage return,
    // space), in order.
    void SplitAtAsciiWhitespace(core::StringView text, core::Array<core::StringView>& out);

    class ElementExtension
    {
    public:
        virtual ~ElementExtension() = default;
    };

    // Element::nameFlags. The tests they stand for compare names on every insertion; a flag read
    // lets a leaf of any other name skip them.
    namespace ElementNameFlags
    {
        // HTML script, img, source, video, audio, track and iframe: the elements with insertion
        // steps of their own (a script element's also run when a child enters it).
        constexpr uint8_t InsertionSteps = 1;
        // Style, link, object, iframe, img, source, embed, video, canvas, input, base and form in any
        // namespace: the names the style sources' tracker looks for (it checks the namespace itself).
        constexpr uint8_t SourceName = 2;
    }
    uint8_t ElementNameFlagsOf(core::StringView localName, uint8_t namespaceId) noexcept;

    class Element : public Node
    {
    public:
        using RareData = ElementRareData;

        // HTML names are ASCII-lowered.
        Element(core::StringView localName, uint8_t namespaceId);
        Element(core::StringView localName, core::StringView namespaceURI, core::StringView prefix);
        ~Element() override;

        core::StringView NodeName() const override { return localName.View(); }
        core::Ptr<Node> Clone(bool deep) const override;

        // Parses the text of every "style" element (HTML or SVG) below this
        // one, in document order, and hands each sheet to the sink; a style
        // element's own descendants are not searched. Walks without recursion.
        void CollectStyleSheets(style::StyleSheetSink& sink) const;

        // A view without data (null Begin) when there is no such attribute.
        core::StringView GetAttribute(core::StringView name) const noexcept;
        core::StringView Id() const noexcept;
        // The tokens of the first attribute named "class" (whatever its namespace), split at ASCII
        // whitespace, in order and with repeats; empty without one. Split on first use and kept until
        // the element's attributes change through its own operations (which every writer of a
        // live element uses; the parsers fill fresh ones directly). The list may be shared with
        // other elements: hold it no longer than the next attribute change of this element.
        const core::Array<core::StringView>& ClassNames() const
        {
            if (m_classNamesValid == 0)
                return SplitClassNames();
            return m_classNames ? m_classNames->names : NoClassNames;
        }
        const Attribute* FindAttribute(core::StringView name, uint8_t namespaceId) const noexcept;
        void SetAttribute(core::StringView name, core::StringView value, core::StringView prefix, uint8_t namespaceId);
        void SetAttribute(core::StringView name, core::StringView value) { SetAttribute(name, value, {}, NoNamespace); }
        void SetAttributeNS(core::StringView name, core::StringView value, core::StringView prefix, core::StringView uri);
        void RemoveAttribute(core::StringView name);
        void RemoveAttributeNS(core::StringView name, core::StringView uri);
        core::String QualifiedName() const;
        core::StringView NamespaceURI() const noexcept;
        bool IsInHTMLNamespace() const noexcept { return namespaceId == HTMLNamespace; }
        bool IsHTML(core::StringView name) const noexcept { return namespaceId == HTMLNamespace && localName.View().Equals(name); }
        // The canonical lower-case name of the "type" attribute's input type (static text); "text" when
        // missing or unknown.
        core::StringView InputType() const noexcept;
        // The first attribute of the name as a positive integer (leading whitespace and one "+"
        // skipped, digits up to the first other byte, clamped to 100000); the default when absent,
        // without digits or 0.
        int32_t PositiveIntegerAttribute(core::StringView name, int32_t fallback) const noexcept;
        // The first attribute of the name as a non-negative integer (leading whitespace and one "+"
        // skipped, digits up to the first other byte, clamped to 100000000); the default when absent
        // or without digits. Zero is a value.
        uint32_t IntegerAttribute(core::StringView name, uint32_t fallback) const noexcept;
        // Focus rules of the element kind alone (see browser/input/Focusability.h).
        bool IsFocusableByDefault() const noexcept;
        bool IsFocusableArea() const noexcept;
        int32_t TabIndex() const noexcept;
        // Popover state and id references of invokers (see browser/forms/Invokers.h).
        PopoverState GetPopoverState() const noexcept;
        Element* ReferencedElement(core::StringView name) const noexcept;
        // The value of the first attribute whose name has the same bytes (any namespace) as an HTML
        // floating-point number; the default when there is none or it is no valid finite number.
        double FloatAttribute(core::StringView name, double fallback) const noexcept;
        // Reports the element as changed (its form state is about to change).
        RareData& EnsureRareData();
        // The same without the report, for state no style depends on.
        RareData& EnsureRareDataUnreported();
        float ScrollX() const noexcept { return rareData ? rareData->scrollX : 0; }
        float ScrollY() const noexcept { return rareData ? rareData->scrollY : 0; }
        void SetScrollOffset(float x, float y);
        // Null until the element is used as a slot.
        SlotData* SlotRecord() const noexcept { return rareData ? rareData->slotData.Get() : nullptr; }
        uint8_t ExplicitlyEnabled() const noexcept { return rareData ? rareData->explicitlyEnabled : 0; }
        bool CreatedByParser() const noexcept { return rareData && rareData->createdByParser != 0; }

        core::String localName;
        uint8_t namespaceId;
        // What the local name and namespace make of the element for the hooks that look for
        // particular elements (ElementNameFlags); set at construction from both, which nothing
        // assigns afterwards (assigning either would leave these stale).
        uint8_t nameFlags = 0;
        // These sit in the padding before the class list.
        uint8_t customElementState = 2;
        uint8_t alreadyStarted = 0;
        uint8_t nonBlocking = 1;
        uint8_t popoverShowing = 0;
        uint8_t modal = 0;

    private:
        // ClassNames' tokens (null for none), valid while m_classNamesValid is set; next to the
        // local name, which selector matching reads with them.
        mutable uint8_t m_classNamesValid = 0;
        mutable core::RCPtr<const ClassNameList> m_classNames;

    public:
        core::String prefix;
        core::String namespaceURI;
        core::Array<Attribute> attributes;
        core::Ptr<DocumentFragment> templateContents;
        core::Ptr<ShadowRoot> shadowRoot;
        core::Ptr<RareData> rareData;
        core::Ptr<ElementExtension> extension;


    public:

    private:
        const core::Array<core::StringView>& SplitClassNames() const;
        void FinishConstruction();
        Attribute* FindIdentity(core::StringView name, uint8_t namespaceId, core::StringView uri);
        void SetOrAdd(Attribute* found, core::StringView name, core::StringView value, core::StringView prefix,
                      uint8_t namespaceId, core::StringView uri);
    };

    void NotifyAttributeChanged(Element* element, core::StringView name, bool hadOldValue, core::StringView oldValue);
    // For a document's parser: marks a new HTML link or HTML or SVG style element as made by it
    // (CreatedByParser); other elements are left alone.
    void MarkParserMadeSheetOwner(Element* element);
    core::String AsciiLowercased(core::StringView text);
    inline bool IsInHTMLNamespace(const Element* element) noexcept { return element->namespaceId == HTMLNamespace; }
}
