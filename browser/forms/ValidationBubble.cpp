/*
 * Builds the text of a validation bubble, measures it into a layout, and paints that layout. The
 * three steps run in that order, and painting reads the lines, size and baseline worked out during
 * layout rather than measuring again.
 */
#include "browser/forms/ValidationBubble.h"

#include "browser/forms/FormState.h"
#include "browser/forms/ThemeDrawing.h"
#include "browser/forms/Validation.h"
#include "browser/layout/TextMeasurer.h"
#include "browser/style/ComputedStyle.h"

#include <algorithm>

namespace browser::forms
{
    core::String ValidationBubbleText(const dom::Element* control, dom::PatternMatcher* matcher)
    {
        core::String text = ValidationMessage(control, matcher);
        const core::StringView title = AttributeValue(control, "title");
        // The flags are computed afresh because the message does not tell which one it came from.
        // The title is added whenever the pattern fails, even if the message reports another flag.
        if (!title.IsEmpty() && ComputeValidity(control, matcher).patternMismatch)
        {
            text += core::StringView("\n");
            text += title;
        }
        return text;
    }

    void LayOutValidationBubble(core::StringView text, const style::ComputedStyle& style, const ControlRect& borderBox,
                                layout::TextMeasurer& fonts, ValidationBubbleLayout& out)
    {
        out.lines = SplitLines(text);
        // Only the address is kept, so the style must outlive the layout.
        out.style = &style;
        float widest = 0;
        for (const core::String& line : out.lines)
        {
            const core::String shown = DisplayText(line.View(), false, style);
            widest = std::max(widest, TextWidth(fonts, shown.View(), style));
        }
        const layout::FontMetrics metrics = fonts.FontMetrics(style);
        out.lineHeight = ControlLineHeight(fonts, style);
        // Centres the text in its line: height 20, ascent 12 and descent 4 give 2 + 12 = 14.
        out.baselineOffset = (out.lineHeight - (metrics.ascent + metrics.descent)) / 2 + metrics.ascent;
        out.x = borderBox.x;
        out.y = borderBox.y + borderBox.height + 4;
        out.width = widest + 12;
        out.height = static_cast<float>(out.lines.Count()) * out.lineHeight + 12;
    }

    void PaintValidationBubble(const ValidationBubbleLayout& layout, const ControlTheme& theme,
                               const ControlPaintTarget& target)
    {
        // A null style marks a layout that was never filled.
        if (layout.style == nullptr)
            return;
        theme.PaintPopup({layout.x, layout.y, layout.width, layout.height}, *layout.style, target);
        for (uint64_t i = 0; i < layout.lines.Count(); ++i)
            DrawTextRun(target,
                        {layout.x + 6, layout.y + 6 + static_cast<float>(i) * layout.lineHeight + layout.baselineOffset},
                        layout.lines[i].View(), *layout.style, layout.style->color);
    }
}
