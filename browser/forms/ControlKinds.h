#pragma once

// The kind a form control is drawn and handled as, the rows of a select's list, and the text a
// control shows (its edit text or placeholder, a button's label, a drop-down's chosen option, a
// file input's summary). Free functions over the document tree; nothing here changes the document
// or throws except core::OutOfMemory.

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser::dom
{
    class Element;
}

namespace browser::layout
{
    class TextMeasurer;
}

namespace browser::style
{
    class ComputedStyle;
}

namespace browser::forms
{
    enum class ControlKind : uint8_t
    {
        None = 0,
        TextField = 1,
        TextArea = 2,
        Button = 3,
        Checkbox = 4,
        Radio = 5,
        DropDown = 6,
        ListBox = 7,
        Range = 8,
        Progress = 9,
        Meter = 10,
        Color = 11,
        File = 12,
    };

    struct SelectItem
    {
        dom::Element* element = nullptr;
        core::String label;
        bool isGroupLabel = false;
        bool inGroup = false;
        bool selected = false;
        bool disabled = false;
    };

    // Null gives None.
    ControlKind GetControlKind(const dom::Element* element) noexcept;
    // Whether GetControlKind could answer other than None for the element, whatever its attributes.
    bool MayBeControlElement(const dom::Element* element) noexcept;
    // One row per option and optgroup label in tree order; without labels every row's label is
    // left empty (for callers that only move between rows).
    core::Array<SelectItem> SelectItems(const dom::Element* select, bool labels = true);
    SelectItem MakeSelectItem(dom::Element* option, bool inGroup);
    // The non-empty "label" attribute, else the option's text.
    core::String OptionLabel(const dom::Element* option);
    // isPlaceholder (may be null) is set when the text shown is the placeholder.
    core::String ControlDisplayText(const dom::Element* element, ControlKind kind, bool* isPlaceholder);
    // Cuts at CR, LF and CR LF; joins with LF when keepLineFeeds, else with nothing.
    core::String ProcessLineBreaks(core::StringView text, bool keepLineFeeds);
    core::StringView FileButtonLabel(const dom::Element* input) noexcept;
    // The longest prefix of text, cut at a character boundary, that still fits width (a width equal
    // to it fits) with suffix measured after it, followed by suffix; the suffix alone when not even
    // the first character fits. For lines that do not fit as a whole.
    core::String FitTextWithSuffix(layout::TextMeasurer& measurer, core::StringView text, float width,
                                   core::StringView suffix, const style::ComputedStyle& style);
    // The text cut at every LF; the empty text gives one empty line.
    core::Array<core::String> SplitLines(core::StringView text);
}
