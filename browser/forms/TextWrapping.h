#pragma once

// Wrapping a text area's paragraphs into lines. A paragraph (text without LF) is broken before
// words that no longer fit the width; spaces never break a line by themselves and stay at the end
// of theirs; a word wider than a whole line is broken at the last code point that fits, never
// before its first. Widths are measured on the displayed text (text-transform, or bullets for a
// password) with letter and word spacing. A text control keeps its value and a text area its
// lines on the element between layouts, so that an edit costs what it changed. Only
// core::OutOfMemory and the measurer's failures escape.

#include "browser/forms/ControlView.h"

namespace browser::forms
{
    // Appends the lines of the paragraph [from, to) of text; an empty paragraph gives one empty line.
    void WrapTextLine(layout::TextMeasurer& fonts, core::StringView text, uint64_t from, uint64_t to, float width,
                      bool password, const style::ComputedStyle& style, TextLineRanges& lines);
    // The end of the longest prefix of the word [from, to) that fits, at least one code point.
    uint64_t BreakWordToFit(layout::TextMeasurer& fonts, core::StringView text, uint64_t from, uint64_t to,
                            float width, bool password, const style::ComputedStyle& style);
}

namespace browser::dom
{
    class Element;
}

namespace browser::forms
{
    // A text area's value cut into lines as WrapParagraphs cuts it, with each line's displayed width.
    struct WrappedValue
    {
        core::String value;
        TextLineRanges lines;
        core::Array<float> widths;
        float widest = 0;
    };

    // The wrapped lines of a text area's value, kept on the element (its extension slot) between
    // calls with a copy of the value. While the width, the password flag, the style and the measurer
    // stay the same, a later call re-wraps only the paragraphs between the first and the last byte
    // that differ from the value wrapped before, and moves the lines after them; the copy is changed
    // only there too. The result is always what wrapping the whole value afresh gives. An element
    // whose extension slot holds something else is wrapped afresh every time. The record stays
    // valid until the next call for the element (or, for such an element, for any such element).
    const WrappedValue& WrapControlValue(dom::Element& element, layout::TextMeasurer& fonts, core::StringView value,
                                         float width, bool password, const style::ComputedStyle& style);
    // The same copy of a text field's value, without lines: a view of it that lasts as the record does.
    core::StringView KeepControlValue(dom::Element& element, core::StringView value);
}
