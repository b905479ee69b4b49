#pragma once

// Which elements can take focus by their kind alone: focusable by default (links with "href",
// enabled form controls, summary, iframe, editable elements), focusable areas (those, or any element
// with a valid "tabindex"), the tab index, and inertness under an "inert" ancestor. The element
// members IsFocusableByDefault, IsFocusableArea and TabIndex are defined here. The checks that need
// the page and computed style (rendered, visible) belong to the page. Nothing here throws.

#include <cstdint>

namespace browser::dom
{
    class Element;
    class Node;

    // True when the element or an ancestor up to and including stop (or the top) has "inert"; the
    // walk continues from a shadow root to its host.
    bool IsInert(const Element* element, const Node* stop) noexcept;
    // The "tabindex" attribute's value when present and valid.
    bool ParseTabIndex(const Element* element, int32_t& value) noexcept;
}
