/*
 * Works out where a drop-down select's list goes, which row is highlighted, which row lies under a
 * point, and how the list is drawn. LayOutSelectPopup fills a SelectPopupLayout, which hit testing
 * and painting then read, so all three must agree on the 1 pixel frame, the row height and the
 * scroll offset. Key movement works on the rows alone and returns -1 when nothing qualifies. Group
 * labels and disabled rows cannot be chosen.
 */
#include "browser/forms/SelectPopup.h"

#include "browser/forms/FormState.h"
#include "browser/forms/ThemeDrawing.h"
#include "browser/layout/TextMeasurer.h"
#include "browser/paint/DisplayList.h"
#include "browser/style/ComputedStyle.h"

#include <algorithm>
#include <cmath>

namespace browser::forms
{
    namespace
    {
        // Rows beyond what a highlight can index are never highlighted.
        int64_t PopupRowLimit(const core::Array<SelectItem>& rows) noexcept
        {
            // The cap makes the highest index INT32_MAX - 1, so the narrowing casts in the two
            // searches below lose nothing.
            return static_cast<int64_t>(std::min<uint64_t>(rows.Count(), INT32_MAX));
        }

        int32_t FirstSelectableFrom(const core::Array<SelectItem>& rows, int64_t from) noexcept
        {
            const int64_t n = PopupRowLimit(rows);
            // A negative start is taken as row 0; a start past the end finds nothing and gives -1.
            for (int64_t i = std::max<int64_t>(from, 0); i < n; ++i)
                if (IsSelectableRow(rows[static_cast<uint64_t>(i)]))
                    return static_cast<int32_t>(i);
            return -1;
        }

        int32_t LastSelectableFrom(const core::Array<SelectItem>& rows, int64_t from) noexcept
        {
            for (int64_t i = std::min(from, PopupRowLimit(rows) - 1); i >= 0; --i)
                if (IsSelectableRow(rows[static_cast<uint64_t>(i)]))
                    return static_cast<int32_t>(i);
            return -1;
        }
    }

    bool IsSelectableRow(const SelectItem& row) noexcept { return !row.isGroupLabel && !row.disabled; }

    int32_t OpeningPopupHighlight(const core::Array<SelectItem>& rows, int32_t current) noexcept
    {
        const int64_t n = PopupRowLimit(rows);
        // A selected option counts even when disabled, so the list can open on a row that
        // IsSelectableRow refuses and ChoosePopupRow will not choose.
        for (int64_t i = 0; i < n; ++i)
            if (rows[static_cast<uint64_t>(i)].selected && !rows[static_cast<uint64_t>(i)].isGroupLabel)
                return static_cast<int32_t>(i);
        const int32_t selectable = FirstSelectableFrom(rows, 0);
        return selectable >= 0 ? selectable : current;
    }

    uint64_t FollowPopupHighlight(uint64_t firstRow, int32_t highlight, uint64_t visibleRows) noexcept
    {
        if (highlight < 0)
            return firstRow;
        // A count of 0 is taken as 1, so shown - 1 cannot wrap below.
        const uint64_t shown = visibleRows > 0 ? visibleRows : 1;
        const uint64_t h = static_cast<uint64_t>(highlight);
        if (h < firstRow)
            return h;
        // Scrolls just far enough to make the highlight the last row shown: with first row 0, 20
        // rows shown and highlight 25 the result is 25 - 19 = 6, showing rows 6 to 25.
        if (h >= firstRow + shown)
            return h - (shown - 1);
        return firstRow;
    }

    // Say the box has y 300 and height 20, the area runs from 0 to 400, and there are 5 rows, each
    // 20 high: below fits floor(78 / 20) = 3, above floor(298 / 20) = 14, so the list opens above
    // at 300 - 102 = 198.
    SelectPopupPlacement PlaceSelectPopup(const ControlRect& borderBox, float rowHeight, uint64_t rowCount,
                                          const ControlRect* visibleArea) noexcept
    {
        SelectPopupPlacement placed;
        const uint64_t wanted = std::min(rowCount, kSelectPopupVisibleRows);
        const float below = borderBox.y + borderBox.height;
        placed.y = below;
        placed.visibleRows = wanted;
        // A row height of 0 or NaN would spoil the division in rowsIn; such a list, or an empty
        // one, stays below.
        if (visibleArea == nullptr || !(rowHeight > 0) || wanted == 0)
            return placed;
        // Whole rows that fit between the select and the area's edge, the list's 2 border pixels
        // taken off; never negative, never more than a list shows.
        const auto rowsIn = [&](float room) {
            const float rows = std::floor((room - 2) / rowHeight);
            return rows > 0 ? static_cast<uint64_t>(std::min(rows, static_cast<float>(kSelectPopupVisibleRows))) : 0;
        };
        const uint64_t roomBelow = rowsIn(visibleArea->y + visibleArea->height - below);
        const uint64_t roomAbove = rowsIn(borderBox.y - visibleArea->y);
        const auto above = [&](uint64_t rows) {
            placed.visibleRows = rows;
            placed.y = borderBox.y - (static_cast<float>(rows) * rowHeight + 2);
        };
        if (wanted <= roomBelow)
            return placed;
        if (wanted <= roomAbove)
            above(wanted);
        else if (roomAbove > roomBelow)
            above(roomAbove);
        else
            placed.visibleRows = std::max<uint64_t>(roomBelow, 1);
        // Each path leaves visibleRows at or below rowCount, which the subtraction in
        // LayOutSelectPopup depends on. Equal room on both sides keeps the list below.
        return placed;
    }

    PopupKey ClassifyPopupKey(core::StringView key) noexcept
    {
        if (key.Equals("ArrowDown") || key.Equals("ArrowUp") || key.Equals("Home") || key.Equals("End") ||
            key.Equals("PageUp") || key.Equals("PageDown"))
            return PopupKey::Move;
        if (key.Equals("Enter") || key.Equals(" "))
            return PopupKey::Choose;
        if (key.Equals("Escape"))
            return PopupKey::Dismiss;
        if (key.Equals("Tab"))
            return PopupKey::ChooseAndPass;
        return PopupKey::Other;
    }

    int32_t MovePopupHighlight(const core::Array<SelectItem>& rows, int32_t highlight, core::StringView key) noexcept
    {
        // The 64-bit copy keeps h + 1 and h + page from overflowing near INT32_MAX.
        const int64_t h = highlight;
        const int64_t n = PopupRowLimit(rows);
        // A page is one row less than a full list shows, 19: from row 30 PageUp aims at 11 and
        // PageDown at 49, or at the last row if there are fewer.
        const int64_t page = static_cast<int64_t>(kSelectPopupVisibleRows) - 1;
        if (key.Equals("ArrowDown"))
            return FirstSelectableFrom(rows, h + 1);
        if (key.Equals("ArrowUp"))
            return h <= 0 ? -1 : LastSelectableFrom(rows, h - 1);
        if (key.Equals("Home"))
            return FirstSelectableFrom(rows, 0);
        if (key.Equals("End"))
            return LastSelectableFrom(rows, n - 1);
        // The search runs back towards the highlight: if row 11 is disabled and 12 is not, PageUp
        // from 30 gives 12.
        if (key.Equals("PageUp"))
            return FirstSelectableFrom(rows, std::max<int64_t>(h - page, 0));
        if (key.Equals("PageDown"))
            return LastSelectableFrom(rows, std::min(h + page, n - 1));
        return -1;
    }

    bool ChoosePopupRow(dom::Element* select, int32_t highlight)
    {
        if (select == nullptr || highlight < 0)
            return false;
        const core::Array<SelectItem> rows = SelectItems(select);
        // The rows were read afresh, so a highlight kept from an earlier list may lie past the
        // end.
        if (static_cast<uint64_t>(highlight) >= rows.Count())
            return false;
        const SelectItem& row = rows[static_cast<uint64_t>(highlight)];
        if (!IsSelectableRow(row) || row.element == nullptr || IsSelected(row.element))
            return false;
        SetSelected(row.element, true, true);
        return true;
    }

    void LayOutSelectPopup(const dom::Element* select, const style::ComputedStyle& style, const ControlRect& borderBox,
                           uint64_t requestedFirstRow, layout::TextMeasurer& fonts, SelectPopupLayout& out,
                           const ControlRect* visibleArea)
    {
        out.rows = SelectItems(select);
        // Only a pointer is kept: the style must outlive the layout, since PaintSelectPopup reads
        // through it.
        out.style = &style;
        const float lineHeight = ControlLineHeight(fonts, style);
        const layout::FontMetrics metrics = fonts.FontMetrics(style);
        out.rowHeight = lineHeight + 4;
        // Centres ascent plus descent in the line, below 2 pixels of padding: line height 18,
        // ascent 12 and descent 4 give 1 + 2 + 12 = 15.
        out.baselineOffset = (lineHeight - (metrics.ascent + metrics.descent)) / 2 + 2 + metrics.ascent;
        style::ComputedStyle bold(style);
        bold.fontWeight = 700;
        float widest = 0;
        for (const SelectItem& row : out.rows)
        {
            // Labels are measured in the same bold weight, and grouped rows with the same indent
            // of one font size, that painting uses; if the two differed, text could be cut off.
            const style::ComputedStyle& rowStyle = row.isGroupLabel ? bold : style;
            const core::String shown = DisplayText(row.label.View(), false, rowStyle);
            widest = std::max(widest, TextWidth(fonts, shown.View(), rowStyle) + (row.inGroup ? style.fontSize : 0));
        }
        const uint64_t n = out.rows.Count();
        const SelectPopupPlacement placed = PlaceSelectPopup(borderBox, out.rowHeight, n, visibleArea);
        out.visibleRowCount = placed.visibleRows;
        // Keeps the last page full: with 30 rows and 20 shown, a requested first row of 25 becomes
        // 10.
        out.firstVisibleRow = std::min(requestedFirstRow, n - out.visibleRowCount);
        out.width = std::max(borderBox.width, widest + 16);
        out.x = borderBox.x;
        // Past the area's right edge the list moves left, as far as the area's left edge.
        if (visibleArea != nullptr && out.x + out.width > visibleArea->x + visibleArea->width)
            out.x = std::max(visibleArea->x + visibleArea->width - out.width, visibleArea->x);
        out.y = placed.y;
        // The 2 is the top and bottom frame, as in PlaceSelectPopup, so a list opened above ends
        // at the box's top.
        out.height = static_cast<float>(out.visibleRowCount) * out.rowHeight + 2;
    }

    int64_t HitTestSelectPopup(const SelectPopupLayout& layout, core::Vector2<float> point, bool& inside) noexcept
    {
        const ControlRect rect{layout.x, layout.y, layout.width, layout.height};
        // Set before the early returns, so a point on a disabled row or on the frame gives -1 with
        // inside true.
        inside = rect.Contains(point.x, point.y);
        if (!inside || !(layout.rowHeight > 0))
            return -1;
        // The 1 skips the top frame: list top 100, row height 22 and point 150 give floor(49 / 22)
        // = 2, and a first visible row of 6 makes that row 8.
        const float offset = std::floor((point.y - layout.y - 1) / layout.rowHeight);
        // The top border is no row: never the one scrolled out above the first visible row.
        if (!(offset >= 0) || offset >= static_cast<float>(layout.visibleRowCount))
            return -1;
        const uint64_t row = layout.firstVisibleRow + static_cast<uint64_t>(offset);
        if (row >= layout.rows.Count() || !IsSelectableRow(layout.rows[row]))
            return -1;
        return static_cast<int64_t>(row);
    }

    void PaintSelectPopup(const SelectPopupLayout& layout, int32_t highlight, const ControlTheme& theme,
                          const ControlPaintTarget& target)
    {
        if (layout.style == nullptr)
            return;
        const style::ComputedStyle& style = *layout.style;
        const ControlRect rect{layout.x, layout.y, layout.width, layout.height};
        theme.PaintPopup(rect, style, target);
        const SelectionColours colours = theme.SelectionColours();
        style::ComputedStyle bold(style);
        bold.fontWeight = 700;
        // Keeps labels wider than the list off the frame; the PopClip at the end must match this
        // push.
        target.list.PushClip({rect.x + 1, rect.y + 1, rect.width - 2, rect.height - 2});
        const uint64_t end = std::min(layout.firstVisibleRow + layout.visibleRowCount, layout.rows.Count());
        for (uint64_t i = layout.firstVisibleRow; i < end; ++i)
        {
            const SelectItem& row = layout.rows[i];
            const ControlRect rowRect{rect.x + 1, rect.y + 1 + static_cast<float>(i - layout.firstVisibleRow) * layout.rowHeight,
                                      rect.width - 2, layout.rowHeight};
            style::Rgba colour = style.color;
            // The sign is tested first, since -1 cast to uint64_t would be a huge index.
            if (highlight >= 0 && static_cast<uint64_t>(highlight) == i)
            {
                if (rowRect.width > 0 && rowRect.height > 0 && colours.selectedOptionBackground.a != 0)
                    target.list.FillRect(rowRect, colours.selectedOptionBackground.Packed(), 0);
                // A text colour with alpha 0 keeps the normal colour.
                if (colours.selectedOptionText.a != 0)
                    colour = colours.selectedOptionText;
            }
            // Comes after the highlight colour, so that a disabled row highlighted on opening
            // fades too; alpha 255 becomes 127.
            if (row.disabled)
                colour.a = static_cast<uint8_t>(colour.a >> 1);
            const style::ComputedStyle& rowStyle = row.isGroupLabel ? bold : style;
            const core::String shown = DisplayText(row.label.View(), false, rowStyle);
            const float indent = row.inGroup ? style.fontSize : 0;
            DrawTextRun(target, {rect.x + 1 + 8 + indent, rowRect.y + layout.baselineOffset}, shown.View(), rowStyle,
                        colour);
        }
        // Rows beyond those shown: the thumb tells, and where the shown ones are.
        PaintScrollThumb({rect.x + 1, rect.y + 1, rect.width - 2, rect.height - 2},
                         static_cast<float>(layout.visibleRowCount), static_cast<float>(layout.rows.Count()),
                         static_cast<float>(layout.firstVisibleRow), style, target);
        target.list.PopClip();
    }
}
