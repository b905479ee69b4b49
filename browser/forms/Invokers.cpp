/*
 * Reads popover and invoker attributes afresh from elements at each call and keeps no state of its
 * own. An attribute view with a null start counts as absent, which the popover state and the
 * button value tell apart from an attribute written empty. ShowingPopovers relies on
 * GetPopoverState to filter the document's top layer.
 */
#include "browser/forms/Invokers.h"

#include "browser/css/CssText.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/FormState.h"

namespace browser::dom
{
    PopoverState Element::GetPopoverState() const noexcept
    {
        // Outside the HTML namespace the attribute has no effect, so an SVG element that carries
        // it is no popover.
        if (!IsInHTMLNamespace())
            return PopoverState::NoPopover;
        const core::StringView value = forms::AttributeValue(this, "popover");
        if (value.Begin() == nullptr)
            return PopoverState::NoPopover;
        if (value.IsEmpty() || browser::EqualsIgnoringAsciiCase(value, "auto"))
            return PopoverState::Auto;
        if (browser::EqualsIgnoringAsciiCase(value, "hint"))
            return PopoverState::Hint;
        return PopoverState::Manual;
    }

    Element* Element::ReferencedElement(core::StringView name) const noexcept
    {
        const core::StringView id = forms::AttributeValue(this, name);
        if (id.IsEmpty())
            return nullptr;
        return forms::ElementByIdInTree(this, id);
    }

    core::Array<Element*> ShowingPopovers(const Document& document)
    {
        core::Array<Element*> stack;
        for (Element* element : document.topLayer)
        {
            // The state is read from the attribute now, so a showing element whose attribute has
            // since become manual is left out of the stack.
            const PopoverState state = element->GetPopoverState();
            if (element->popoverShowing && (state == PopoverState::Auto || state == PopoverState::Hint))
                stack.PushBack(element);
        }
        return stack;
    }
}

namespace browser::forms
{
    bool IsInvokerButton(const dom::Element* element) noexcept
    {
        if (element == nullptr)
            return false;
        // A button element counts whatever its type; only inputs are narrowed by type.
        if (element->IsHTML("button"))
            return true;
        if (!element->IsHTML("input"))
            return false;
        const core::StringView type = element->InputType();
        return type.Equals("button") || type.Equals("submit") || type.Equals("reset") || type.Equals("image");
    }

    core::String CommandOf(const dom::Element* element)
    {
        const core::StringView value = AttributeValue(element, "command");
        if (value.Begin() == nullptr)
            return {};
        // The length test keeps both index reads in range. A bare "--" passes, and the case is
        // kept: "--Foo" stays "--Foo", while "SHOW-MODAL" comes back from the loop below as
        // "show-modal".
        if (value.Length() >= 2 && value[0] == '-' && value[1] == '-')
            return core::String(value);
        static const char* const builtInCommands[] = {"toggle-popover", "show-popover", "hide-popover",
                                                      "close",          "request-close", "show-modal"};
        for (const char* command : builtInCommands)
            if (browser::EqualsIgnoringAsciiCase(value, command))
                return core::String(command);
        return {};
    }

    core::Optional<core::String> ButtonValue(const dom::Element* element)
    {
        const core::StringView value = AttributeValue(element, "value");
        // A button with value="" has a value, the empty string; only a missing attribute gives
        // none.
        if (value.Begin() == nullptr)
            return {};
        return core::String(value);
    }
}
