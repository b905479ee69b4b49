// The content of form controls: values, placeholders, selections and carets of text controls, the
// labels of buttons and drop-downs, list box rows and the texts of file inputs. Backgrounds,
// borders and outlines come from the theme's style sheet through ordinary box painting, the
// widget parts from the theme.

#include "browser/dom/Element.h"
#include "browser/forms/ControlValue.h"
#include "browser/forms/ControlView.h"
#include "browser/forms/FormState.h"
#include "browser/forms/ThemeDrawing.h"
#include "browser/layout/LayoutBox.h"
#include "browser/layout/TextMeasurer.h"
#include "browser/paint/DisplayList.h"
#include "browser/style/StyledNode.h"

#include <algorithm>
#include <cmath>

namespace browser::forms
{
    namespace
    {
        // The placeholder of a text area that does not wrap.
        constexpr float kPaintNoWrapWidth = 1000000000.0f;
        // Raw overflowY values for which PaintTextControl leaves out a text area's thumb.
        constexpr uint8_t kPaintOverflowHidden = 1;
        constexpr uint8_t kPaintOverflowClip = 4;

        // Clamps both offsets, from first, so that the slice is never reversed or past the end.
        // For "abc", 2 to 1 gives the empty slice at 2, and 5 to 9 the empty slice at 3.
        core::StringView ControlTextSlice(core::StringView text, uint64_t from, uint64_t to) noexcept
        {
            from = std::min(from, text.Length());
            to = std::min(std::max(to, from), text.Length());
            return core::StringView(text.Begin() + from, text.Begin() + to);
        }

        bool ControlBandMeetsClip(float top, float height, const ControlRect& clip) noexcept
        {
            // Edges that just touch count as meeting. As both comparisons are negated, a NaN
            // coordinate also counts as meeting, and the line is drawn rather than dropped.
            return !(clip.y > top + height) && !(top > clip.y + clip.height);
        }

        style::Rgba HalvedControlTextAlpha(style::Rgba colour) noexcept
        {
            // The added 0.5 rounds to nearest where the cast would truncate: 255 gives 128, 1
            // stays 1 and 0 stays 0.
            colour.a = static_cast<uint8_t>(static_cast<float>(colour.a) * 0.5f + 0.5f);
            return colour;
        }
    }

    namespace
    {
        // The page's own overlay thumb: 2 px in from the edge, never shorter than 24, as thick as
        // the style's scroll bar asks for.
        constexpr uint8_t kScrollbarWidthThin = 1;
        // Makes ScrollThumbStrip return 0, which in turn keeps ScrollThumbShows from ever
        // answering true.
        constexpr uint8_t kScrollbarWidthNone = 2;
        constexpr float kThumbInset = 2;
        constexpr float kShortestThumb = 24;
        constexpr float kThumbThickness = 6;
        constexpr float kThinThumbThickness = 4;

        // Does not single out the none value, which would get the normal thickness here;
        // ScrollThumbStrip tests for it before calling.
        float ThumbThickness(const style::ComputedStyle& style) noexcept
        {
            return style.scrollbarWidth == kScrollbarWidthThin ? kThinThumbThickness : kThumbThickness;
        }
    }

    float ScrollThumbStrip(const style::ComputedStyle& style) noexcept
    {
        // The thumb plus its inset on both sides: 6 + 4 = 10 normally, 4 + 4 = 8 when thin.
        return style.scrollbarWidth == kScrollbarWidthNone ? 0.0f : ThumbThickness(style) + 2 * kThumbInset;
    }

    bool ScrollThumbShows(const ControlRect& track, float shown, float total, const style::ComputedStyle& style) noexcept
    {
        const float strip = ScrollThumbStrip(style);
        // The one test for whether a thumb is painted, also used by PaintListBox to reserve room,
        // so the two agree. The track must be at least 28 high to hold the shortest thumb between
        // its insets. Demanding total above shown and shown above 0 also keeps the divisors in
        // PaintScrollThumb above zero.
        return strip > 0 && total > shown && shown > 0 && track.height - 2 * kThumbInset >= kShortestThumb &&
               track.width >= strip;
    }

    void PaintScrollThumb(const ControlRect& track, float shown, float total, float offset,
                          const style::ComputedStyle& style, const ControlPaintTarget& target)
    {
        constexpr uint32_t kThumbColour = 0xb0808080u;
        if (!ScrollThumbShows(track, shown, total, style))
            return;
        const float thickness = ThumbThickness(style);
        const float usable = track.height - 2 * kThumbInset;
        // The thumb takes the share of the track that the view takes of the content. On a usable
        // height of 100, showing 100 of 400 gives 25, while 100 of 1000 would give 10 and is
        // raised to 24.
        const float thumb = std::min(usable, std::max(kShortestThumb, usable * shown / total));
        const float range = total - shown;
        // Maps the offset onto the travel left beside the thumb, clamped so that scrolling past
        // either end keeps it in the track. With a range of 300, a thumb of 25 and 100 usable, an
        // offset of 150 moves it by half of 75, which is 37.5.
        const float moved = std::min(std::max(offset, 0.0f), range) / range * (usable - thumb);
        paint::RoundedRect shape;
        // The thumb is placed at the right edge for either text direction.
        shape.x = track.x + track.width - kThumbInset - thickness;
        shape.y = track.y + kThumbInset + moved;
        shape.width = thickness;
        shape.height = thumb;
        // Half the thickness on each corner rounds both ends fully.
        for (float& radius : shape.radii)
            radius = thickness / 2;
        const uint32_t colour =
            style.scrollbarColorAuto ? kThumbColour : style.ResolveColour(style.scrollbarThumbColor).Packed();
        target.list.FillRoundedRect(shape, colour);
    }

    bool ControlView::ShowsOwnFocus(const layout::LayoutBox& box)
    {
        // The kind is tested before the theme is asked, so a box that is no control is never
        // passed on to it.
        const ControlBox control = DescribeBox(box);
        return control.kind != ControlKind::None && control.focused && theme->ShowsOwnFocus(control.kind);
    }

    void ControlView::PaintControl(const layout::LayoutBox& box, paint::DisplayList& list)
    {
        const ControlBox control = DescribeBox(box);
        if (control.kind == ControlKind::None)
            return;
        const ControlPaintTarget target{list, *fontCache};
        // Goes into the list ahead of the text, so that the text lands on top of the widget parts.
        // An appearance of 0 turns the theme's drawing off for the other kinds, but a file input
        // still gets it.
        if (control.style->appearance != 0 || control.kind == ControlKind::File)
            theme->PaintControl(control, target);
        switch (control.kind)
        {
        case ControlKind::TextField:
        case ControlKind::TextArea:
            PaintTextControl(box, control, target);
            break;
        case ControlKind::Button:
        {
            const core::String label = ControlDisplayText(control.element, ControlKind::Button, nullptr);
            PaintLabel(control, control.contentBox, control.paddingBox, label.View(), target);
            break;
        }
        case ControlKind::DropDown:
        {
            const core::String label = ControlDisplayText(control.element, ControlKind::DropDown, nullptr);
            ControlRect text = control.contentBox;
            // Width taken from the text by the widget part. With a content box 100 wide at x 10
            // and a part 20 wide, the text gets 80, starting at 10, or at 30 when right to left
            // because the part then lies on the left.
            const float p = control.partRect.width;
            if (p > 0)
            {
                text.width = std::max(text.width - p, 0.0f);
                if (control.rtl)
                    text.x += p;
            }
            // Horizontally the clip is the text's own room, so a long label cannot run over the
            // part. Vertically it is the padding box, which leaves room for glyphs taller than the
            // content box.
            const ControlRect clip{text.x, control.paddingBox.y, text.width, control.paddingBox.height};
            PaintLabel(control, text, clip, label.View(), target);
            break;
        }
        case ControlKind::ListBox:
            PaintListBox(control, target);
            break;
        case ControlKind::File:
            PaintFileInput(control, target);
            break;
        // The remaining kinds carry no text here; what the theme drew above is their whole
        // content.
        default:
            break;
        }
    }

    void ControlView::PaintLabel(const ControlBox& box, const ControlRect& textRect, const ControlRect& clip,
                                 core::StringView text, const ControlPaintTarget& target) const
    {
        const style::ComputedStyle& style = *box.style;
        const core::String shown = DisplayText(text, false, style);
        if (shown.IsEmpty())
            return;
        // Picks the side on which an overlong line is cut. A single value is held in
        // textOverflowStart and serves both directions. With two values, left-to-right text is cut
        // at its right and uses the end one, while direction 1 is cut at its left and uses the
        // start one.
        const style::TextOverflowSide& overflow =
            style.textOverflowTwoValues && style.direction != 1 ? style.textOverflowEnd : style.textOverflowStart;
        const core::Array<core::String> lines = SplitLines(shown.View());
        const float n = static_cast<float>(lines.Count());
        const float lineHeight = ControlLineHeight(target.fonts, style);
        const layout::FontMetrics metrics = target.fonts.FontMetrics(style);
        target.list.PushClip(clip);
        for (uint64_t i = 0; i < lines.Count(); ++i)
        {
            // Skipped lines still count in n and i, so a blank line keeps its height.
            if (lines[i].IsEmpty())
                continue;
            core::String line = lines[i];
            float width = TextWidth(target.fonts, line.View(), style);
            float x = AlignLine(style, textRect, width);
            if (width > textRect.width)
            {
                // Kind 0 leaves the cut to the clip, kind 1 ends the line with an ellipsis, and
                // other kinds end it with the style's own string.
                if (overflow.kind != 0)
                {
                    const core::StringView suffix =
                        overflow.kind == 1 ? core::StringView("\xE2\x80\xA6") : overflow.text.View();
                    line = FitTextWithSuffix(target.fonts, line.View(), textRect.width, suffix, style);
                    // Measured again because the right-to-left position below is reckoned back
                    // from the right edge.
                    width = TextWidth(target.fonts, line.View(), style);
                }
                // An overlong line drops its alignment and starts at its reading edge; centred, it
                // would lose its beginning as well as its end.
                x = style.direction == 1 ? textRect.x + textRect.width - width : textRect.x;
            }
            // Centres the block of lines in the rectangle, steps down to line i, centres the font
            // within the line and adds the ascent to reach the baseline. In a height of 40 at y 0,
            // with one line of 20, ascent 12 and descent 4, that is 10 + 0 + 2 + 12 = 24.
            const float y = textRect.y + (textRect.height - n * lineHeight) * 0.5f + static_cast<float>(i) * lineHeight +
                            (lineHeight - (metrics.ascent + metrics.descent)) * 0.5f + metrics.ascent;
            DrawTextRun(target, {x, y}, line.View(), style, style.color);
        }
        target.list.PopClip();
    }

    void ControlView::PaintTextControl(const layout::LayoutBox& layoutBox, const ControlBox& box,
                                       const ControlPaintTarget& target) const
    {
        const ControlTextLayout layout = LayOutText(layoutBox);
        // Must return before the clip is pushed, as the matching PopClip is at the end.
        if (layout.style == nullptr)
            return;
        const style::ComputedStyle& style = *box.style;
        layout::TextMeasurer& fonts = target.fonts;
        const ControlRect& clip = layout.clipRect;
        target.list.PushClip(clip);
        // A value that is not empty is what shows; only an empty one needs the placeholder's text.
        bool placeholder = false;
        core::String shown;
        if (layout.value.IsEmpty())
            shown = ControlDisplayText(box.element, box.kind, &placeholder);
        // Byte offsets of the selection in the value. They stay 0 for a placeholder or an element
        // without rareData, which puts the caret at the start.
        uint64_t start = 0;
        uint64_t end = 0;
        if (placeholder)
        {
            const style::StyledNode* node = layoutBox.styledNode;
            // Falls back to the control's own style when the page has no rule for the placeholder.
            const style::ComputedStyle& placeholderStyle =
                node != nullptr && node->Rare().placeholder ? node->Rare().placeholder->style : style;
            TextLineRanges lines;
            // A text field always shows one line. A text area wraps at its text width, or at a
            // width no line reaches when its style forbids wrapping, so that only the text's own
            // breaks count.
            if (box.kind == ControlKind::TextField)
                lines.PushBack(TextLineRange{0, shown.Length()});
            else
                lines = WrapParagraphs(fonts, shown.View(), WhiteSpaceWraps(style) ? layout.textRect.width : kPaintNoWrapWidth,
                                       false, placeholderStyle);
            for (uint64_t i = 0; i < lines.Count(); ++i)
            {
                const core::String text =
                    DisplayText(ControlTextSlice(shown.View(), lines[i].start, lines[i].end), false, placeholderStyle);
                const float width = TextWidth(fonts, text.View(), placeholderStyle);
                // Alignment and line steps come from the control, while width, font and colour
                // come from the placeholder's style. A placeholder in a larger font thus keeps the
                // control's line spacing.
                const float x = AlignLine(style, layout.textRect, width);
                const float y = static_cast<float>(i) * layout.lineHeight + layout.firstLineY + layout.baseline;
                DrawTextRun(target, {x, y}, text.View(), placeholderStyle, placeholderStyle.color);
            }
        }
        else
        {
            const core::StringView value = layout.value;
            if (box.element->rareData)
            {
                // The stored offsets may lie past the end of the value and may come in either
                // order. With 9 and 2 on a value of 5 bytes, the range becomes 2 to 5.
                const uint64_t a = std::min<uint64_t>(box.element->rareData->selectionStart, value.Length());
                const uint64_t b = std::min<uint64_t>(box.element->rareData->selectionEnd, value.Length());
                start = std::min(a, b);
                end = std::max(a, b);
            }
            const bool drawSelection = box.focused && start < end;
            const SelectionColours themeColours = theme->SelectionColours();
            style::Rgba selectionBackground = themeColours.selectionBackground;
            style::Rgba selectionText = themeColours.selectionText;
            const style::StyledNode* node = layoutBox.styledNode;
            if (node != nullptr && node->Rare().selection)
            {
                const style::ComputedStyle& selection = node->Rare().selection->style;
                const style::Rgba background = selection.ResolvedBackgroundColor();
                // A fully transparent background counts as none given, and the theme's colour
                // stays.
                if (background.a != 0)
                    selectionBackground = background;
                // The text colour is taken only when the node flags it; otherwise the theme's is
                // kept even if the page styled the background.
                if (node->selectionColour)
                    selectionText = selection.color;
            }
            // Lines lie at even steps: start a little above the first one that can show, and stop
            // below the clip, so a value of many lines costs only its visible ones.
            uint64_t first = 0;
            if (layout.lineHeight > 0)
            {
                const float above = std::floor((clip.y - layout.firstLineY) / layout.lineHeight) - 1;
                // Compared as a float before the cast, since converting a value too large for the
                // integer type is undefined. Scrolled past the last line, first equals the count
                // and the loop does not run.
                if (above > 0)
                    first = above >= static_cast<float>(layout.lines.Count()) ? layout.lines.Count()
                                                                               : static_cast<uint64_t>(above);
            }
            for (uint64_t i = first; i < layout.lines.Count(); ++i)
            {
                const float top = static_cast<float>(i) * layout.lineHeight + layout.firstLineY;
                // Without a positive line height the tops do not advance, so the early stop is
                // left out and the band test below decides for each line.
                if (layout.lineHeight > 0 && top > clip.y + clip.height)
                    break;
                if (!ControlBandMeetsClip(top, layout.lineHeight, clip))
                    continue;
                const float x = layout.lineX[i];
                const float baseline = top + layout.baseline;
                const uint64_t ls = layout.lines[i].start;
                const uint64_t le = layout.lines[i].end;
                const core::StringView line = ControlTextSlice(value, ls, le);
                // The part of the selection that lies in this line: for a line from 10 to 20 and a
                // selection from 5 to 13 it is 10 to 13. When the two do not meet, s is not below
                // e and the line is drawn plain.
                const uint64_t s = std::max(ls, start);
                const uint64_t e = std::min(le, end);
                if (drawSelection && s < e)
                {
                    // PrefixWidth counts from the start of the line, hence the subtraction of ls.
                    // It is given the password flag like DisplayText, so that the highlight
                    // matches the text as shown.
                    const float q = PrefixWidth(fonts, line, s - ls, layout.password, style);
                    const float r = PrefixWidth(fonts, line, e - ls, layout.password, style);
                    if (r - q > 0 && layout.lineHeight > 0 && selectionBackground.a != 0)
                        target.list.FillRect({x + q, top, r - q, layout.lineHeight}, selectionBackground.Packed(), 0);
                    // With alpha 0 there is no separate selection colour, and the whole line is
                    // drawn below in the normal one, over the highlight.
                    if (selectionText.a != 0)
                    {
                        // Three runs, because each run has one colour. The later two start at the
                        // prefix widths measured above, so they line up with the highlight's
                        // edges.
                        const core::String before = DisplayText(ControlTextSlice(value, ls, s), layout.password, style);
                        const core::String inside = DisplayText(ControlTextSlice(value, s, e), layout.password, style);
                        const core::String after = DisplayText(ControlTextSlice(value, e, le), layout.password, style);
                        DrawTextRun(target, {x, baseline}, before.View(), style, style.color);
                        DrawTextRun(target, {x + q, baseline}, inside.View(), style, selectionText);
                        DrawTextRun(target, {x + r, baseline}, after.View(), style, style.color);
                        // The line is complete; going on would draw it a second time in the normal
                        // colour.
                        continue;
                    }
                }
                const core::String text = DisplayText(line, layout.password, style);
                DrawTextRun(target, {x, baseline}, text.View(), style, style.color);
            }
        }
        // The caret shows only when nothing is selected. For a placeholder the value is empty, so
        // offset 0 is its only place.
        if (box.focused && caretVisible && !box.readOnly && !box.disabled && (placeholder || start == end))
        {
            const style::Rgba caretColour = style.caretColorAuto ? style.color : style.caretColor.Resolve(style.color);
            ControlRect caret = CaretRect(layout, placeholder ? 0 : end);
            // Rounds down to whole pixels and keeps the caret in the clip. At the end of a full
            // line, with a clip from 10 to 110, a caret at 110 would be clipped away, so it moves
            // to 109.
            caret.x = caret.x < clip.x ? std::floor(clip.x) : std::floor(std::min(caret.x, clip.x + clip.width - 1));
            if (caret.width > 0 && caret.height > 0 && caretColour.a != 0)
                target.list.FillRect(caret, caretColour.Packed(), 0);
        }
        // A text area's text taller than its box shows a thumb, unless its overflow is hidden.
        if (box.kind == ControlKind::TextArea && style.overflowY != kPaintOverflowHidden &&
            style.overflowY != kPaintOverflowClip)
            PaintScrollThumb(box.paddingBox, layout.textRect.height, layout.totalHeight,
                             layout.textRect.y - layout.firstLineY, style, target);
        // The caret and the thumb are drawn before this and are therefore clipped along with the
        // text.
        target.list.PopClip();
    }

    void ControlView::PaintListBox(const ControlBox& box, const ControlPaintTarget& target) const
    {
        const style::ComputedStyle& style = *box.style;
        const core::Array<SelectItem> rows = SelectItems(box.element);
        const float n = static_cast<float>(rows.Count());
        const float lineHeight = ControlLineHeight(target.fonts, style);
        const layout::FontMetrics metrics = target.fonts.FontMetrics(style);
        // Distance from a row's top to its baseline, the same for all rows because group labels
        // are placed by the normal font's metrics too.
        const float o = (lineHeight - (metrics.ascent + metrics.descent)) * 0.5f + metrics.ascent;
        const ControlRect& content = box.contentBox;
        const ControlRect& padding = box.paddingBox;
        const float scroll = ListBoxScroll(box.element, n * lineHeight, content.height);
        const SelectionColours colours = theme->SelectionColours();
        // The highlight stays when the focus leaves but switches to the inactive pair of colours,
        // so background and text must be chosen by the same test.
        const style::Rgba rowBackground =
            box.focused ? colours.selectedOptionBackground : colours.inactiveSelectedOptionBackground;
        const style::Rgba rowText = box.focused ? colours.selectedOptionText : colours.inactiveSelectedOptionText;
        // A copy, as the control's style must not change; it serves the group labels both for
        // measuring and for drawing.
        style::ComputedStyle bold(style);
        bold.fontWeight = 700;
        // The rows keep clear of the thumb, as they would of a scroll bar beside them: their
        // last characters were under it.
        const float thumbStrip =
            ScrollThumbShows(padding, content.height, n * lineHeight, style) ? ScrollThumbStrip(style) : 0.0f;
        const ControlRect rowsArea{padding.x, padding.y, padding.width - thumbStrip, padding.height};
        // Right edge for right-to-left rows: the content edge, or the thumb's strip where that
        // begins sooner. With content up to 96, padding from 0 to 100 and a strip of 10, it is 90.
        const float textRight = std::min(content.x + content.width, rowsArea.x + rowsArea.width);
        target.list.PushClip(rowsArea);
        for (uint64_t i = 0; i < rows.Count(); ++i)
        {
            const SelectItem& row = rows[i];
            const float top = content.y - scroll + static_cast<float>(i) * lineHeight;
            // Rows out of view cost only this test, though every row was built and labelled above.
            if (padding.y > top + lineHeight || top > padding.y + padding.height)
                continue;
            style::Rgba colour = style.color;
            // Group labels take no highlight, whatever their selected flag says.
            if (row.selected && !row.isGroupLabel)
            {
                if (rowsArea.width > 0 && lineHeight > 0 && rowBackground.a != 0)
                    target.list.FillRect({rowsArea.x, top, rowsArea.width, lineHeight}, rowBackground.Packed(), 0);
                // A text colour with alpha 0 keeps the normal colour.
                if (rowText.a != 0)
                    colour = rowText;
            }
            // Applied after the selection has chosen the colour, so a disabled selected row fades
            // its highlighted text colour. A disabled control fades all its rows.
            if (row.disabled || box.disabled)
                colour = HalvedControlTextAlpha(colour);
            const style::ComputedStyle& rowStyle = row.isGroupLabel ? bold : style;
            const core::String text = DisplayText(row.label.View(), false, rowStyle);
            // Options in a group are set in by one font size from their label.
            const float indent = row.inGroup ? style.fontSize : 0;
            // Runs are placed by their left end, so right-to-left rows subtract the text's width
            // from the right edge. Both directions keep 2 px clear of the edge.
            const float x = box.rtl ? textRight - 2 - indent - TextWidth(target.fonts, text.View(), rowStyle)
                                    : content.x + 2 + indent;
            DrawTextRun(target, {x, top + o}, text.View(), rowStyle, colour);
        }
        // The row clip leaves out the strip where the thumb lies, so it has to go before the thumb
        // is painted under the wider padding clip.
        target.list.PopClip();
        // More rows than show: the thumb says so, and where the view is.
        target.list.PushClip(padding);
        // Takes the same track, heights and style as the test that set thumbStrip, so a thumb is
        // painted just when room was kept for it.
        PaintScrollThumb(padding, content.height, n * lineHeight, scroll, style, target);
        target.list.PopClip();
    }

    void ControlView::PaintFileInput(const ControlBox& box, const ControlPaintTarget& target) const
    {
        const style::ComputedStyle& style = *box.style;
        // Only the gap between the button and the file text is used from these.
        const ControlMetrics metrics = theme->Metrics(ControlKind::File, style);
        const float lineHeight = ControlLineHeight(target.fonts, style);
        const layout::FontMetrics font = target.fonts.FontMetrics(style);
        const ControlRect& content = box.contentBox;
        // The button's label and the file text share this baseline, which centres one line in the
        // content box.
        const float baseline = content.y + (content.height - lineHeight) * 0.5f +
                               (lineHeight - (font.ascent + font.descent)) * 0.5f + font.ascent;
        const ControlRect& part = box.partRect;
        // File names too long for the box are cut here, without an ellipsis.
        target.list.PushClip(box.paddingBox);
        const core::StringView label = FileButtonLabel(box.element);
        const float labelWidth = TextWidth(target.fonts, label, style);
        DrawTextRun(target, {part.x + (part.width - labelWidth) * 0.5f, baseline}, label, style, style.color);
        const core::String files = ControlDisplayText(box.element, ControlKind::File, nullptr);
        const float filesWidth = TextWidth(target.fonts, files.View(), style);
        // Left to right, the text starts one gap after the button; right to left, it ends one gap
        // before it. With the button at 200, a gap of 8 and text 60 wide, the latter starts at
        // 132.
        const float x = box.rtl ? part.x - metrics.gap - filesWidth : part.x + part.width + metrics.gap;
        DrawTextRun(target, {x, baseline}, files.View(), style, style.color);
        target.list.PopClip();
    }
}
