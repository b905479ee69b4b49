#pragma once

// The bubble that shows why a form submission stopped: the first invalid control's validation
// message, with its title on a second line when the value fails its pattern, placed just below the
// control and drawn with the theme's pop-up frame. The input controller decides when the bubble is
// armed and dropped and calls these with the control's border box in top-page coordinates. Only
// core::OutOfMemory (and the measurer's failures) escapes.

#include "browser/forms/ControlView.h"
#include "core/Array.h"
#include "core/String.h"

namespace browser::dom
{
    class PatternMatcher;
}

namespace browser
{
    // Computed on demand. Top-page document coordinates.
    struct ValidationBubbleLayout
    {
        float x = 0;
        float y = 0;
        float width = 0;
        float height = 0;
        core::Array<core::String> lines;
        const style::ComputedStyle* style = nullptr;
        float lineHeight = 0;
        // From a line's top.
        float baselineOffset = 0;
    };
}

namespace browser::forms
{
    // The control's validation message; a pattern mismatch adds an LF and the first non-empty
    // "title" attribute. Without a matcher no pattern mismatch is seen.
    core::String ValidationBubbleText(const dom::Element* control, dom::PatternMatcher* matcher);
    // Lines cut at every LF, 6 px of padding around them, 4 px below the border box.
    void LayOutValidationBubble(core::StringView text, const style::ComputedStyle& style, const ControlRect& borderBox,
                                layout::TextMeasurer& fonts, ValidationBubbleLayout& out);
    // The theme's pop-up frame and the lines in the control's colour; nothing is clipped.
    void PaintValidationBubble(const ValidationBubbleLayout& layout, const ControlTheme& theme,
                               const ControlPaintTarget& target);
}
