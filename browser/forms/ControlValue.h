#pragma once

// The values of inputs and textareas: value modes, the raw, sanitised and edit views of a value,
// setting it from script and from editing, the sanitisation of every input type, textarea newlines,
// a file input's selected files, and the steps that run when a script changes "checked", "selected"
// or "type". The value lives in the element's extra data (value, value dirty, edited by user, the
// selection offsets in UTF-8 bytes of the edit text). Nothing throws except core::OutOfMemory.

#include "browser/forms/PickedFile.h"
#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser::dom
{
    class Element;
}

namespace browser::forms
{
    enum class ValueMode : uint8_t
    {
        Value = 0,
        Default = 1,
        DefaultOn = 2,
        Filename = 3,
    };

    ValueMode ValueModeOf(core::StringView inputType) noexcept;

    core::String RawValue(const dom::Element* element);
    core::String SanitisedValue(const dom::Element* element);
    // What a text field shows and the selection points into.
    core::String ControlValue(const dom::Element* element);
    // ControlValue without a copy where the stored value is already the edit text (an edited value
    // needs no sanitising); otherwise scratch receives ControlValue and the view is of it. The view
    // lasts until the value or scratch changes.
    core::StringView ControlValueView(const dom::Element* element, core::String& scratch);
    core::String TextareaDefaultValue(const dom::Element* element);

    void SetValue(dom::Element* element, core::StringView text);
    void SetValueFromEdit(dom::Element* element, core::StringView text);
    // SetValueFromEdit of a text that is already the control's edit text (an input's without CR and
    // LF, a text area's without CR), taken over without a copy.
    void StoreEditedValue(dom::Element* element, core::String&& text);
    core::String SanitiseValue(const dom::Element* element, core::StringView text);
    // Replaces the bytes [from, to) of text with insert (which must not point into text), in place:
    // only the bytes after the range move, and a growing block at least doubles.
    void SpliceText(core::String& text, uint64_t from, uint64_t to, core::StringView insert);
    // CR LF and lone CR become LF.
    core::String NormaliseNewlines(core::StringView text);
    // "#rrggbb" of a CSS colour, else "#000000".
    core::String SanitiseColour(core::StringView text);
    // An input's selected files; a shared empty list for anything else.
    const core::Array<PickedFile>& SelectedFiles(const dom::Element* element) noexcept;
    // Replaces an input's selected files and bumps the files generation.
    void SetSelectedFiles(dom::Element* element, core::Array<PickedFile> files);

    // After a script set or removed an attribute; hadPrevious tells whether it existed before.
    void ControlAttributeChanged(dom::Element* element, core::StringView name, bool hadPrevious,
                                 core::StringView previous);
}
