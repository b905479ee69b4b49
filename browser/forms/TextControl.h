#pragma once

// The value and selection model of text fields and text areas. Offsets are UTF-8 byte offsets into
// the control's value; every offset that comes in is clamped to the value and moved back to a code
// point boundary, never refused. Edits store the value as a user edit (dirty value flag). The
// typing limit comes from "maxlength" read exactly as constraint validation reads it, so typing
// and tooLong agree. Nothing here dispatches events. Allocation failures raise core::OutOfMemory.

#include "core/String.h"

#include <cstdint>

namespace browser::dom
{
    class Element;
    class Node;
}

namespace browser::forms::TextControl
{
    // Not disabled (fieldsets included) and without "readonly".
    bool IsEditable(const dom::Element* element) noexcept;
    uint64_t SelectionAnchor(const dom::Element* element) noexcept;
    uint64_t SelectionFocus(const dom::Element* element) noexcept;
    void SetSelection(dom::Element* element, uint64_t anchor, uint64_t focus);
    // The children of a text area changed (a child left, or a text child's data changed): while
    // its value is not dirty the value follows them, and a selection now past its end is pulled
    // back to the end, so the old offsets do not return when the text grows again. Anything else
    // is left alone.
    void TextareaChildrenChanged(dom::Node* parent);
    // The offset clamped to the text and moved back off continuation bytes.
    uint64_t ClampOffset(core::StringView text, uint64_t offset) noexcept;
    // The next and previous code point boundaries (the text's ends stay put).
    uint64_t NextCodePoint(core::StringView text, uint64_t offset) noexcept;
    uint64_t PreviousCodePoint(core::StringView text, uint64_t offset) noexcept;
    // Replaces the selection with the text (line breaks sanitised, cut to the limit) and collapses
    // the selection after it; true when the value changed.
    bool ReplaceSelection(dom::Element* element, core::StringView text);
    // Removes the bytes between from and to; true when something was removed.
    bool DeleteRange(dom::Element* element, uint64_t from, uint64_t to);
    bool MaxLength(const dom::Element* element, int32_t& limit) noexcept;
    // A text area's CR LF, lone CR and lone LF become LF; a single-line control drops them.
    core::String SanitizeLineBreaks(core::StringView text, bool singleLine);
    // The value's UTF-16 length (a four-byte code point counts 2).
    uint64_t Utf16Length(core::StringView text) noexcept;
}
