#pragma once

// The pop-up list of a drop-down select, as far as it depends on the select alone: which row is
// highlighted when it opens and how keys move the highlight, choosing the highlighted option, the
// list's geometry below the select, hit testing a point against it and painting it over the page.
// The input controller keeps the open state (the select, the highlight, the first visible row)
// and calls these with the select's border box in top-page coordinates. At most 20 rows show.
//
// Rows come from SelectItems and are recomputed at every use. Only core::OutOfMemory (and the
// measurer's failures) escapes.

#include "browser/forms/ControlKinds.h"
#include "browser/forms/ControlView.h"
#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser
{
    // Computed on demand, never stored. Top-page document coordinates.
    struct SelectPopupLayout
    {
        float x = 0;
        float y = 0;
        float width = 0;
        float height = 0;
        core::Array<forms::SelectItem> rows;
        const style::ComputedStyle* style = nullptr;
        float rowHeight = 0;
        // From a row's top.
        float baselineOffset = 0;
        uint64_t firstVisibleRow = 0;
        uint64_t visibleRowCount = 0;
    };
}

namespace browser::forms
{
    inline constexpr uint64_t kSelectPopupVisibleRows = 20;

    // Neither a group label nor disabled.
    bool IsSelectableRow(const SelectItem& row) noexcept;
    // The highlight on opening: the first selected row that is no group label, else the first
    // selectable row, else current unchanged.
    int32_t OpeningPopupHighlight(const core::Array<SelectItem>& rows, int32_t current) noexcept;
    // The first visible row moved so that the highlight shows among the visible rows.
    uint64_t FollowPopupHighlight(uint64_t firstRow, int32_t highlight,
                                  uint64_t visibleRows = kSelectPopupVisibleRows) noexcept;

    // Where the list of rowCount rows opens: below the select when its rows fit there inside the
    // visible area; else above it when they fit there; else on the side with more room, with as many
    // rows as fit (at least one) and the rest reached by scrolling. Without an area, always below.
    struct SelectPopupPlacement
    {
        float y = 0;
        uint64_t visibleRows = 0;
    };
    SelectPopupPlacement PlaceSelectPopup(const ControlRect& borderBox, float rowHeight, uint64_t rowCount,
                                          const ControlRect* visibleArea) noexcept;

    enum class PopupKey : uint8_t
    {
        Other = 0,   // not taken
        Move = 1,    // ArrowDown, ArrowUp, Home, End, PageUp, PageDown
        Choose = 2,  // Enter, Space
        Dismiss = 3, // Escape: closes without choosing
        ChooseAndPass = 4, // Tab: chooses and then moves the focus
    };
    PopupKey ClassifyPopupKey(core::StringView key) noexcept;
    // The highlight a move key gives, or -1 when no row qualifies (the highlight then stays).
    int32_t MovePopupHighlight(const core::Array<SelectItem>& rows, int32_t highlight, core::StringView key) noexcept;
    // Selects the highlighted row's option (dirty, deselecting the others of a single select) when
    // the row is selectable and not already selected; true when the selection changed, so that the
    // caller lays out again and fires input and change.
    bool ChoosePopupRow(dom::Element* select, int32_t highlight);

    // The geometry of the open list at the border box, placed by PlaceSelectPopup and moved left
    // when it would pass the visible area's right edge (the controller answers "nothing to show"
    // itself when no select is open or it lacks a box, a style or a font cache). The area is the
    // top page's viewport in the same coordinates; null places the list below, at the box's left.
    void LayOutSelectPopup(const dom::Element* select, const style::ComputedStyle& style, const ControlRect& borderBox,
                           uint64_t requestedFirstRow, layout::TextMeasurer& fonts, SelectPopupLayout& out,
                           const ControlRect* visibleArea = nullptr);
    // The selectable row under the point (pointer position plus the top page's scroll), or -1; inside
    // tells whether the point lies in the list at all. A point above the first visible row's top
    // never picks a row scrolled out above it.
    int64_t HitTestSelectPopup(const SelectPopupLayout& layout, core::Vector2<float> point, bool& inside) noexcept;
    // The theme's frame, the highlight and the visible rows' labels.
    void PaintSelectPopup(const SelectPopupLayout& layout, int32_t highlight, const ControlTheme& theme,
                          const ControlPaintTarget& target);
}
