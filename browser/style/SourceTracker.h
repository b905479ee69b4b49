#pragma once

// The tracker the document actually calls: every change is first handed unchanged to the page's
// restyle tracker, then looked at for the kinds of external resources the document may now refer
// to differently (style sheets, objects, frames, pictures, the base URL, named elements). Those
// kinds collect in `pending`, which the page reads when it refreshes the document and clears kind
// by kind. Only changes inside a document count; inside a shadow tree only style sources do.
//
// Nothing is reported to the caller; allocation failure raises core::OutOfMemory. Main thread only.

#include "browser/dom/Node.h"

#include <cstdint>

namespace browser::dom
{
    class Element;
}

namespace browser::style
{
    class RestyleTracker;
}

namespace browser
{
    // Refresh kinds.
    inline constexpr uint8_t kSourceStyles = 0x01;
    inline constexpr uint8_t kSourceObjects = 0x02;
    inline constexpr uint8_t kSourceFrames = 0x04;
    inline constexpr uint8_t kSourcePictures = 0x08;
    inline constexpr uint8_t kSourceBaseUrl = 0x10;
    inline constexpr uint8_t kSourceNames = 0x20;
    inline constexpr uint8_t kSourceAll = 0x3F;

    // The kinds an element stands for when it is inserted or removed.
    uint8_t ElementSourceKinds(const dom::Element* element) noexcept;
    // The kinds a change of the named attribute of the element touches.
    uint8_t AttributeSourceKinds(const dom::Element* element, core::StringView name) noexcept;
    // Whether the name is "style" or starts with "data-" or "aria-": attributes that none of the
    // name-keyed reactions to an attribute change looks at (el.style and dataset set them). A
    // reaction keyed on such a name must be added where this test is used.
    bool IsPlainAttributeName(core::StringView name) noexcept;
    // The kinds among wanted that the subtree of root yields (only style sources when root lies in
    // a shadow tree); stops as soon as all are found.
    uint8_t SubtreeSourceKinds(const dom::Element* root, bool inShadowTree, uint8_t wanted);

    class SourceTracker final : public dom::StyleTracker
    {
    public:
        explicit SourceTracker(style::RestyleTracker* restyleTracker) noexcept : restyle(restyleTracker) {}

        void AttributeChanged(dom::Element* element, core::StringView name, bool existed,
                              core::StringView oldValue) override;
        void ChildInserted(dom::Node* parent, dom::Node* child) override;
        void ChildRemoved(dom::Node* parent, dom::Node* child) override;
        void TextChanged(dom::Text* text) override;
        void DataChanged(dom::Node* node, uint64_t first, uint64_t second) override;
        void StateChanged(dom::Element* element) override;
        void FocusChanged(dom::Element* oldElement, dom::Element* newElement) override;
        void HoverChanged(dom::Element* oldElement, dom::Element* newElement) override;
        void ShadowTreeChanged(dom::Element* host) override;
        void RestyleAll() override;

        // Not owned; both live in the page.
        style::RestyleTracker* restyle = nullptr;
        // Told of each element leaving the document while it is still linked (the page's frames
        // stop at once); null when nobody asks.
        void (*elementLeaving)(void* context, const dom::Node* node) noexcept = nullptr;
        void* leavingContext = nullptr;
        uint8_t pending = kSourceAll;

    private:
        void RecordFor(const dom::Node* node, uint8_t kinds) noexcept;
        void CheckSources(dom::Node* parent, dom::Node* child);
    };
}
