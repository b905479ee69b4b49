#pragma once

// What buttons that open and close popovers and dialogs read from the document: an element's
// popover state (from its "popover" attribute), whether an element can act as an invoker, the
// normalised "command" of a command button and its "value". The element members
// Element::GetPopoverState and Element::ReferencedElement are defined here too. Nothing here
// changes the document or throws except core::OutOfMemory.

#include "core/Array.h"
#include "core/Optional.h"
#include "core/String.h"

#include <cstdint>

namespace browser::dom
{
    class Document;
    class Element;

    // The popover stack: the top layer's elements, bottom to top, that are showing as popovers in the
    // Auto or Hint state (Manual popovers sit in the top layer but never in the stack).
    core::Array<Element*> ShowingPopovers(const Document& document);
}

namespace browser
{
    enum class PopoverState : uint8_t
    {
        NoPopover = 0,
        Auto = 1, // "" or "auto" in any case
        Hint = 2, // "hint" in any case
        Manual = 3, // "manual" and every unknown value
    };
}

namespace browser::forms
{
    // An HTML "button", or an HTML "input" of type button, submit, reset or image.
    bool IsInvokerButton(const dom::Element* element) noexcept;
    // "--name" custom commands as written; the six built-in commands in their lower-case spelling
    // whatever the case written; the empty string for anything else or no attribute.
    core::String CommandOf(const dom::Element* element);
    core::Optional<core::String> ButtonValue(const dom::Element* element);
}
