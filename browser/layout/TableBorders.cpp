/*
 * Resolves the collapsed borders of a table to one winning edge for each piece of grid line, then
 * derives from them the border widths of cells and table and the rectangles to paint.
 * ResolveCollapsedBorders offers the borders that meet at an edge to BorderEdge::Offer and keeps
 * the outcome on the table, so that a later call redoes only edges beside changed slots or rows.
 * For r rows and c columns there are (r + 1) * c horizontal and r * (c + 1) vertical edges. They
 * are indexed left to right on screen even in right-to-left tables, and all readers rely on that.
 */
#include "browser/layout/TableBorders.h"

#include "browser/layout/LayoutThreadState.h"
#include "browser/layout/TableLayout.h"
#include "browser/style/BackgroundLayers.h"
#include "browser/style/ComputedStyle.h"

#include <algorithm>
#include <cmath>

namespace browser::layout
{
    namespace
    {
        // These two are the lowest style values, so a test for at most kEdgeStyleHidden catches
        // every edge that shows nothing.
        constexpr uint8_t kEdgeStyleNone = 0;
        constexpr uint8_t kEdgeStyleHidden = 1;

        // An index past the array gives null, which HalfOf and WidthOf read as zero width, so
        // callers need no range check of their own.
        const BorderEdge* EdgeAt(const core::Array<BorderEdge>& edges, uint64_t index) noexcept
        {
            return index < edges.Count() ? &edges[index] : nullptr;
        }

        // A collapsed border is centred on its grid line, so the box on either side gives up half
        // of it.
        float HalfOf(const BorderEdge* edge) noexcept
        {
            return edge == nullptr ? 0 : edge->width / 2;
        }

        float WidthOf(const BorderEdge* edge) noexcept
        {
            return edge == nullptr ? 0 : edge->width;
        }

        // A grid column may be represented by a column box or directly by its group, so both forms
        // are accepted. A column outside a group gives null.
        const LayoutBox* ColumnGroupOf(const LayoutBox* column) noexcept
        {
            if (column == nullptr)
                return nullptr;
            if (column->kind == BoxKind::TableColumnGroup)
                return column;
            return column->parent != nullptr && column->parent->kind == BoxKind::TableColumnGroup ? column->parent
                                                                                                : nullptr;
        }

        // The column box itself, not a group standing for its span.
        const LayoutBox* ColumnElement(const LayoutBox* column) noexcept
        {
            return column != nullptr && column->kind == BoxKind::TableColumn ? column : nullptr;
        }

        // Carries the sort keys beside the segment while painting order is worked out; they are
        // dropped on output.
        struct SortableRect
        {
            CollapsedBorderSegment segment;
            float width = 0;
            uint8_t rank = 0;
        };
    }

    // Higher ranks win between borders of equal width. The style values are not in rank order: 7
    // ranks 4 while 2 ranks 5. Painting order uses the same ranks.
    uint8_t BorderStyleRank(uint8_t style) noexcept
    {
        switch (style)
        {
        case 5:
            return 8;
        case 4:
            return 7;
        case 3:
            return 6;
        case 2:
            return 5;
        case 7:
            return 4;
        case 9:
            return 3;
        case 6:
            return 2;
        case 8:
            return 1;
        default:
            return 0;
        }
    }

    // Replaces the edge if the given side of the box beats what it holds. A lower fromOrigin is
    // stronger: cells pass 0, rows 1, row groups 2, columns 3, column groups 4 and the table 5.
    // That settles only ties of width and style, so a 3 wide row border beats a 2 wide cell
    // border. edgeSide is 0 for the box that wins when even the origins are equal.
    void BorderEdge::Offer(const LayoutBox* box, uint32_t boxSide, uint32_t fromOrigin, uint8_t edgeSide)
    {
        const style::ComputedStyle* boxStyle = box == nullptr ? nullptr : box->StyleForQueries();
        if (boxStyle == nullptr)
            return;
        const uint8_t candidateStyle = boxSide == 0   ? boxStyle->borderTopStyle
                                       : boxSide == 1 ? boxStyle->borderRightStyle
                                       : boxSide == 2 ? boxStyle->borderBottomStyle
                                                      : boxStyle->borderLeftStyle;
        const float candidateWidth = boxSide == 0   ? boxStyle->borderTopWidth
                                     : boxSide == 1 ? boxStyle->borderRightWidth
                                     : boxSide == 2 ? boxStyle->borderBottomWidth
                                                    : boxStyle->borderLeftWidth;
        // 1. to 3.
        if (style == kEdgeStyleHidden || candidateStyle == kEdgeStyleNone)
            return;
        // Hidden beats everything and, through the return above, cannot be displaced afterwards.
        // An empty edge takes whatever comes first, even a NaN width; after that a NaN on either
        // side keeps the present holder against all but hidden.
        bool wins = false;
        if (candidateStyle == kEdgeStyleHidden || style == kEdgeStyleNone)
            wins = true;
        // 4. to 7.
        else if (std::isnan(candidateWidth) || std::isnan(width))
            wins = false;
        else if (candidateWidth != width)
            wins = candidateWidth > width;
        else if (BorderStyleRank(candidateStyle) != BorderStyleRank(style))
            wins = BorderStyleRank(candidateStyle) > BorderStyleRank(style);
        else if (fromOrigin != origin)
            wins = fromOrigin < origin;
        else
            wins = side == 1 && edgeSide == 0;
        if (!wins)
            return;
        // A hidden winner must take no room, but its style stays on the edge so that it goes on
        // blocking the offers that follow.
        width = candidateStyle == kEdgeStyleHidden ? 0 : candidateWidth;
        style = candidateStyle;
        // The used colour of the side, packed as painting reads it (red in the low byte).
        colour = browser::style::BorderColours(*boxStyle)[boxSide & 3].Packed();
        origin = fromOrigin;
        side = edgeSide;
    }

    void CollapsedBorderMemoDelete::operator()(CollapsedBorderMemo* memo) const noexcept
    {
        delete memo;
    }

    // Fills borders and, although the table is const, replaces the memo kept on it. The inputs are
    // first gathered in a fresh memo and compared with the kept one; that decides whether the old
    // edges can be the starting point.
    void ResolveCollapsedBorders(const LayoutBox& table, const TableGrid& grid, CollapsedBorders& borders)
    {
        const uint32_t r = static_cast<uint32_t>(grid.rows.Count());
        const uint32_t c = grid.columnCount;
        const bool rtl = table.StyleForQueries() != nullptr && table.style->direction == 1;
        // Mirrors a column index for right-to-left tables: with 4 columns, logical 0 becomes 3.
        // The mapping is its own inverse, which is why columnBox can use the same formula the
        // other way.
        const auto visual = [c, rtl](uint32_t logical) { return rtl ? c - 1 - logical : logical; };
        // The cell index at every slot, -1 for none.
        core::Array<int64_t> map;
        map.Resize(static_cast<uint64_t>(r) * c);
        for (int64_t& entry : map)
            entry = -1;
        for (uint64_t i = 0; i < grid.cells.Count(); ++i)
        {
            const TableCellSlot& slot = grid.cells[i];
            // Spans are cut off at the grid's last row and column. Where cells overlap, the later
            // one in the list owns the slot.
            for (uint32_t row = slot.row; row < slot.row + slot.rowSpan && row < r; ++row)
                for (uint32_t column = slot.column; column < slot.column + slot.columnSpan && column < c; ++column)
                    map[static_cast<uint64_t>(row) * c + visual(column)] = static_cast<int64_t>(i);
        }
        const auto cellAt = [&](uint32_t row, uint32_t column) -> const LayoutBox* {
            const int64_t index = map[static_cast<uint64_t>(row) * c + column];
            return index < 0 ? nullptr : grid.cells[static_cast<uint64_t>(index)].cell;
        };
        const auto indexAt = [&](uint32_t row, uint32_t column) { return map[static_cast<uint64_t>(row) * c + column]; };
        const auto columnBox = [&](uint32_t visualColumn) -> const LayoutBox* {
            return grid.columns[rtl ? c - 1 - visualColumn : visualColumn];
        };

        // 1. What the edges are resolved from, against what the kept ones were.
        const auto serialOf = [](const LayoutBox* box) -> uint64_t { return box != nullptr ? box->serial : 0; };
        // Cells and columns are remembered by serial, with 0 for none, and equal serials are taken
        // to mean equal borders. Rows, row groups and the table are instead remembered by the
        // border values themselves.
        CollapsedBorderMemo fresh;
        fresh.slots.Resize(map.Count());
        for (uint64_t k = 0; k < map.Count(); ++k)
            fresh.slots[k] = map[k] < 0 ? 0 : serialOf(grid.cells[static_cast<uint64_t>(map[k])].cell);
        // Each row has eight entries: its own four sides at 0 to 3 and those of its group at 4 to
        // 7. Row 2 thus uses 16 to 23.
        fresh.rowSides.Resize(static_cast<uint64_t>(r) * 8);
        fresh.rowShape.Resize(static_cast<uint64_t>(r) * 2);
        for (uint32_t i = 0; i < r; ++i)
        {
            const LayoutBox* group = grid.rows[i].group;
            for (uint32_t side = 0; side < 4; ++side)
            {
                fresh.rowSides[8 * i + side].Offer(grid.rows[i].row, side, 1, 0);
                // Rows of one group share its sides, so they are copied from the row above instead
                // of being resolved again.
                if (i > 0 && group == grid.rows[i - 1].group)
                    fresh.rowSides[8 * i + 4 + side] = fresh.rowSides[8 * (i - 1) + 4 + side];
                else
                    fresh.rowSides[8 * i + 4 + side].Offer(group, side, 2, 0);
            }
            // Whether a group starts at this row and whether it is anonymous decide where its
            // borders are offered, so a change in either must redo the row's edges even when no
            // border value differs.
            fresh.rowShape[2 * i] = i == 0 || group != grid.rows[i - 1].group ? 1 : 0;
            fresh.rowShape[2 * i + 1] = group != nullptr && group->anonymous ? 1 : 0;
        }
        fresh.columns.Resize(static_cast<uint64_t>(c) * 2);
        for (uint32_t j = 0; j < c; ++j)
        {
            fresh.columns[2 * j] = serialOf(ColumnElement(columnBox(j)));
            fresh.columns[2 * j + 1] = serialOf(ColumnGroupOf(columnBox(j)));
        }
        for (uint32_t side = 0; side < 4; ++side)
            fresh.tableSides[side].Offer(&table, side, 5, 0);
        // Origin and side are left out, as they only settle ties within one resolution. Two NaN
        // widths count as equal, or such an edge would look changed on every call.
        const auto sameEdge = [](const BorderEdge& a, const BorderEdge& b) {
            return a.style == b.style && a.colour == b.colour &&
                   (a.width == b.width || (std::isnan(a.width) && std::isnan(b.width)));
        };
        // With the caches off (the layout check) every edge is resolved from the boxes.
        const CollapsedBorderMemo* kept = CurrentLayoutThreadState().cachesOff ? nullptr : table.collapsedBorderMemo.Get();
        // Only cell and row changes are followed edge by edge. A change of dimensions, direction,
        // columns or table borders resolves everything anew. The counts are compared as well
        // because the lambdas below index both memos with the same positions, and they may run
        // only when a kept memo exists.
        bool incremental = kept != nullptr && kept->borders.rows == r && kept->borders.columns == c &&
                           (kept->borders.rtl != 0) == rtl && kept->slots.Count() == fresh.slots.Count() &&
                           kept->rowSides.Count() == fresh.rowSides.Count() &&
                           kept->rowShape.Count() == fresh.rowShape.Count() && kept->columns == fresh.columns;
        for (uint32_t side = 0; incremental && side < 4; ++side)
            incremental = sameEdge(kept->tableSides[side], fresh.tableSides[side]);
        const auto slotChanged = [&](uint32_t row, uint32_t column) {
            const uint64_t k = static_cast<uint64_t>(row) * c + column;
            return kept->slots[k] != fresh.slots[k];
        };
        const auto rowChanged = [&](uint32_t row) {
            if (kept->rowShape[2 * row] != fresh.rowShape[2 * row] ||
                kept->rowShape[2 * row + 1] != fresh.rowShape[2 * row + 1])
                return true;
            for (uint32_t k = 0; k < 8; ++k)
                if (!sameEdge(kept->rowSides[8 * row + k], fresh.rowSides[8 * row + k]))
                    return true;
            return false;
        };

        // The copy supplies the edges that the loops skip. In the other case the arrays are
        // cleared before resizing, so nothing left in the caller's object survives.
        if (incremental)
            borders = kept->borders;
        else
        {
            borders.rows = r;
            borders.columns = c;
            borders.rtl = rtl ? 1 : 0;
            borders.horizontal.Clear();
            borders.vertical.Clear();
            borders.horizontal.Resize(static_cast<uint64_t>(r + 1) * c);
            borders.vertical.Resize(static_cast<uint64_t>(r) * (c + 1));
        }
        if (r != 0 && c != 0)
        {
            // 2. Horizontal edges.
            for (uint32_t i = 0; i <= r; ++i)
                for (uint32_t j = 0; j < c; ++j)
                {
                    // An edge lies between two rows, so it can be kept only if the slots and the
                    // rows on both sides are unchanged.
                    if (incremental && !(i > 0 && (slotChanged(i - 1, j) || rowChanged(i - 1))) &&
                        !(i < r && (slotChanged(i, j) || rowChanged(i))))
                        continue;
                    BorderEdge& edge = borders.horizontal[static_cast<uint64_t>(i) * c + j];
                    // Offers only ever strengthen an edge, so the old winner must go first;
                    // otherwise a border that has become thinner would lose to its former self.
                    edge = BorderEdge();
                    const int64_t above = i > 0 ? indexAt(i - 1, j) : -1;
                    const int64_t below = i < r ? indexAt(i, j) : -1;
                    // The same cell on both sides means that it spans this line, and no border may
                    // run through it. Two empty slots are both -1 and do not count as one cell, so
                    // row and table borders can still appear there.
                    if (above >= 0 && above == below)
                        continue;
                    if (i > 0)
                        edge.Offer(cellAt(i - 1, j), 2, 0, 0);
                    if (i < r)
                        edge.Offer(cellAt(i, j), 0, 0, 1);
                    if (i > 0)
                    {
                        edge.Offer(grid.rows[i - 1].row, 2, 1, 0);
                        const LayoutBox* group = grid.rows[i - 1].group;
                        // A row group has a border only where it ends, not between its own rows.
                        // Anonymous groups offer none here.
                        if (group != nullptr && !group->anonymous && (i == r || grid.rows[i].group != group))
                            edge.Offer(group, 2, 2, 0);
                    }
                    if (i < r)
                    {
                        edge.Offer(grid.rows[i].row, 0, 1, 1);
                        const LayoutBox* group = grid.rows[i].group;
                        if (group != nullptr && !group->anonymous && (i == 0 || grid.rows[i - 1].group != group))
                            edge.Offer(group, 0, 2, 1);
                    }
                    // Columns, their groups and the table reach horizontal edges only at the top
                    // and bottom of the grid. At the top they lie below the line and so pass 1, at
                    // the bottom they lie above it and pass 0.
                    if (i == 0 || i == r)
                    {
                        const uint32_t boxSide = i == 0 ? 0 : 2;
                        const uint8_t edgeSide = i == 0 ? 1 : 0;
                        edge.Offer(ColumnElement(columnBox(j)), boxSide, 3, edgeSide);
                        edge.Offer(ColumnGroupOf(columnBox(j)), boxSide, 4, edgeSide);
                        edge.Offer(&table, boxSide, 5, edgeSide);
                    }
                    // Hidden has done its blocking once all offers are in. Going back to a default
                    // edge keeps it from reaching the code that measures and paints.
                    if (edge.style <= kEdgeStyleHidden)
                        edge = BorderEdge();
                }
            // 3. Vertical edges.
            for (uint32_t i = 0; i < r; ++i)
                for (uint32_t j = 0; j <= c; ++j)
                {
                    if (incremental && !rowChanged(i) && !(j > 0 && slotChanged(i, j - 1)) &&
                        !(j < c && slotChanged(i, j)))
                        continue;
                    BorderEdge& edge = borders.vertical[static_cast<uint64_t>(i) * (c + 1) + j];
                    edge = BorderEdge();
                    const int64_t left = j > 0 ? indexAt(i, j - 1) : -1;
                    const int64_t right = j < c ? indexAt(i, j) : -1;
                    if (left >= 0 && left == right)
                        continue;
                    // On a complete tie the box nearer the start of the row wins: the left one in
                    // left-to-right tables, the right one in right-to-left tables.
                    const uint8_t leftSide = rtl ? 1 : 0;
                    const uint8_t rightSide = rtl ? 0 : 1;
                    if (j > 0)
                        edge.Offer(cellAt(i, j - 1), 1, 0, leftSide);
                    if (j < c)
                        edge.Offer(cellAt(i, j), 3, 0, rightSide);
                    if (j > 0)
                    {
                        edge.Offer(ColumnElement(columnBox(j - 1)), 1, 3, leftSide);
                        const LayoutBox* group = ColumnGroupOf(columnBox(j - 1));
                        // Neighbours are compared in screen order, so a group is offered only at
                        // its outer edges and not between its own columns.
                        if (group != nullptr && (j == c || ColumnGroupOf(columnBox(j)) != group))
                            edge.Offer(group, 1, 4, leftSide);
                    }
                    if (j < c)
                    {
                        edge.Offer(ColumnElement(columnBox(j)), 3, 3, rightSide);
                        const LayoutBox* group = ColumnGroupOf(columnBox(j));
                        if (group != nullptr && (j == 0 || ColumnGroupOf(columnBox(j - 1)) != group))
                            edge.Offer(group, 3, 4, rightSide);
                    }
                    // Rows, row groups and the table touch vertical edges only at the far left and
                    // right. The box lies to the right of the first line and to the left of the
                    // last, hence the swapped side values.
                    if (j == 0 || j == c)
                    {
                        const uint32_t boxSide = j == 0 ? 3 : 1;
                        const uint8_t edgeSide = j == 0 ? rightSide : leftSide;
                        edge.Offer(grid.rows[i].row, boxSide, 1, edgeSide);
                        edge.Offer(grid.rows[i].group, boxSide, 2, edgeSide);
                        edge.Offer(&table, boxSide, 5, edgeSide);
                    }
                    if (edge.style <= kEdgeStyleHidden)
                        edge = BorderEdge();
                }
        }

        // 4. Kept for the next time.
        fresh.borders = borders;
        // The kept pointer refers into this memo, so it is overwritten only after the last
        // comparison with it. The memo is stored even when the caches are off.
        if (table.collapsedBorderMemo)
            *table.collapsedBorderMemo = std::move(fresh);
        else
            table.collapsedBorderMemo.Reset(new CollapsedBorderMemo(std::move(fresh)));
    }

    // Each side is half of the widest edge along it, over all the rows or columns that the cell
    // spans: top edges 2 and 6 wide give 3.
    BoxSides CellCollapsedBorders(const CollapsedBorders& borders, const TableCellSlot& slot) noexcept
    {
        BoxSides sides;
        const uint32_t r = borders.rows;
        const uint32_t c = borders.columns;
        if (r == 0 || c == 0)
            return sides;
        // Clipped as in the resolver, so a cell spanning past the last row takes its bottom border
        // from the table's bottom line.
        const uint32_t lastRow = std::min(r, slot.row + slot.rowSpan);
        const uint32_t logicalEnd = std::min(c, slot.column + slot.columnSpan);
        // Turns the logical span into a screen range. With 5 columns, a cell at column 1 spanning
        // 2 covers logical 1 and 2, which right to left are screen columns 2 and 3: first is 5 - 3
        // = 2 and end is 5 - 1 = 4.
        const uint32_t first = borders.rtl ? c - logicalEnd : slot.column;
        const uint32_t end = borders.rtl ? c - slot.column : logicalEnd;
        for (uint32_t j = first; j < end; ++j)
        {
            sides.top = std::max(sides.top, HalfOf(EdgeAt(borders.horizontal, static_cast<uint64_t>(slot.row) * c + j)));
            sides.bottom = std::max(sides.bottom, HalfOf(EdgeAt(borders.horizontal, static_cast<uint64_t>(lastRow) * c + j)));
        }
        for (uint32_t i = slot.row; i < lastRow; ++i)
        {
            sides.left = std::max(sides.left, HalfOf(EdgeAt(borders.vertical, static_cast<uint64_t>(i) * (c + 1) + first)));
            sides.right = std::max(sides.right, HalfOf(EdgeAt(borders.vertical, static_cast<uint64_t>(i) * (c + 1) + end)));
        }
        return sides;
    }

    // The widest edge anywhere on an outer side sets that whole side, so one 6 wide cell border at
    // the top gives the table a top of 3.
    BoxSides OuterCollapsedBorders(const CollapsedBorders& borders) noexcept
    {
        BoxSides sides;
        const uint32_t r = borders.rows;
        const uint32_t c = borders.columns;
        for (uint32_t j = 0; j < c; ++j)
        {
            sides.top = std::max(sides.top, HalfOf(EdgeAt(borders.horizontal, j)));
            sides.bottom = std::max(sides.bottom, HalfOf(EdgeAt(borders.horizontal, static_cast<uint64_t>(r) * c + j)));
        }
        for (uint32_t i = 0; i < r; ++i)
        {
            sides.left = std::max(sides.left, HalfOf(EdgeAt(borders.vertical, static_cast<uint64_t>(i) * (c + 1))));
            sides.right = std::max(sides.right, HalfOf(EdgeAt(borders.vertical, static_cast<uint64_t>(i) * (c + 1) + c)));
        }
        return sides;
    }

    // For callers that have only the table box. It returns false and leaves out untouched unless
    // borders collapse. The grid is built afresh on each call, but the edges can come from the
    // table's memo, which this call also renews.
    bool OuterCollapsedBorders(const LayoutBox& table, BoxSides& out)
    {
        const style::ComputedStyle* style = table.StyleForQueries();
        if (style == nullptr || style->borderCollapse != 1)
            return false;
        TableGrid grid;
        TableGrid::Build(table, grid);
        CollapsedBorders borders;
        ResolveCollapsedBorders(table, grid, borders);
        out = OuterCollapsedBorders(borders);
        return true;
    }

    // Turns the edges into rectangles centred on the grid lines, listed in painting order. It
    // needs c + 1 column and r + 1 row positions, left to right and top to bottom; with fewer the
    // output is left empty.
    void BuildCollapsedBorderRects(const CollapsedBorders& borders, const core::Array<float>& columnEdges,
                                   const core::Array<float>& rowEdges, core::Array<CollapsedBorderSegment>& out)
    {
        out.Clear();
        const uint32_t r = borders.rows;
        const uint32_t c = borders.columns;
        if (r == 0 || c == 0 || columnEdges.Count() < static_cast<uint64_t>(c) + 1 ||
            rowEdges.Count() < static_cast<uint64_t>(r) + 1)
            return;
        // Positions outside the table give null and so zero width, which lets the corner
        // calculations ask beyond the outer lines.
        const auto horizontalAt = [&](uint32_t boundary, int64_t column) -> const BorderEdge* {
            if (column < 0 || column >= static_cast<int64_t>(c))
                return nullptr;
            return EdgeAt(borders.horizontal, static_cast<uint64_t>(boundary) * c + static_cast<uint64_t>(column));
        };
        const auto verticalAt = [&](int64_t row, uint32_t boundary) -> const BorderEdge* {
            if (row < 0 || row >= static_cast<int64_t>(r))
                return nullptr;
            return EdgeAt(borders.vertical, static_cast<uint64_t>(row) * (c + 1) + boundary);
        };
        core::Array<SortableRect> rects;
        // 1. Vertical edges, last row first.
        for (uint32_t i = r; i > 0; --i)
        {
            const uint32_t row = i - 1;
            for (uint32_t j = 0; j <= c; ++j)
            {
                const BorderEdge* edge = verticalAt(row, j);
                if (edge == nullptr || edge->width <= 0)
                    continue;
                const float d = edge->width;
                // The widest horizontal edges meeting the upper and lower ends. The rectangle
                // reaches half of each beyond its row so that the corners are filled. With row
                // lines at 10 and 30, t of 4 and u of 2, it starts at 8 and is 31 - 8 = 23 high.
                const float t = std::max(WidthOf(horizontalAt(row, static_cast<int64_t>(j) - 1)), WidthOf(horizontalAt(row, j)));
                const float u =
                    std::max(WidthOf(horizontalAt(row + 1, static_cast<int64_t>(j) - 1)), WidthOf(horizontalAt(row + 1, j)));
                const float top = rowEdges[row] - t / 2;
                SortableRect rect;
                rect.segment.rect = LayoutRect{columnEdges[j] - d / 2, top, d, rowEdges[row + 1] + u / 2 - top};
                rect.segment.colour = edge->colour;
                rect.width = d;
                rect.rank = BorderStyleRank(edge->style);
                rects.PushBack(rect);
            }
        }
        // 2. Horizontal edges, top to bottom.
        for (uint32_t i = 0; i <= r; ++i)
            for (uint32_t k = 0; k < c; ++k)
            {
                // Runs from the row's end towards its start, so that among equal borders the one
                // nearest the start comes last and lies on top.
                const uint32_t j = borders.rtl ? k : c - 1 - k;
                const BorderEdge* edge = horizontalAt(i, j);
                if (edge == nullptr || edge->width <= 0)
                    continue;
                const float e = edge->width;
                // The same corner extension as for vertical edges, here by the widest vertical
                // edges at the left and right ends.
                const float l = std::max(WidthOf(verticalAt(static_cast<int64_t>(i) - 1, j)), WidthOf(verticalAt(i, j)));
                const float q =
                    std::max(WidthOf(verticalAt(static_cast<int64_t>(i) - 1, j + 1)), WidthOf(verticalAt(i, j + 1)));
                const float x = columnEdges[j] - l / 2;
                SortableRect rect;
                rect.segment.rect = LayoutRect{x, rowEdges[i] - e / 2, columnEdges[j + 1] + q / 2 - x, e};
                rect.segment.colour = edge->colour;
                rect.width = e;
                rect.rank = BorderStyleRank(edge->style);
                rects.PushBack(rect);
            }
        // 3. Thicker and higher-ranked borders last (a stable insertion sort).
        for (uint64_t i = 1; i < rects.Count(); ++i)
        {
            // Copied out because the shifting overwrites its place. The comparisons are strict, so
            // equal borders keep the order in which they were collected and the loops above decide
            // which of them covers the corner.
            const SortableRect moving = rects[i];
            uint64_t j = i;
            while (j > 0 && (moving.width < rects[j - 1].width ||
                             (moving.width == rects[j - 1].width && moving.rank < rects[j - 1].rank)))
            {
                rects[j] = rects[j - 1];
                --j;
            }
            rects[j] = moving;
        }
        for (const SortableRect& rect : rects)
            out.PushBack(rect.segment);
    }
}
