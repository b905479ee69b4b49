#pragma once

// Wrapping a text area's paragraphs into lines. A paragraph (text without LF) is broken before
// words that no longer fit the width; spaces never break a line by themselves and stay at the end
// of theirs; a word wider than a whole line is broken at the last code point that fits, never
// before its first. Widths are measured on the displayed text (text-transform, or bullets for a
// password) with letter and word spacing. Only core::OutOfMemory and the measurer's failures escape.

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
