#pragma once

// Collapsed table borders: with border-collapse: collapse, the borders of cells, rows, row groups,
// columns, column groups and the table merge into one border per edge of the table's grid. The
// edges are resolved from the grid, again only where a box around an edge is not the one of the last
// resolution (CollapsedBorderMemo); cells and the table take half of the edges around
// them as their own borders, and the resolved edges become the rectangles painting fills.
// Nothing fails but allocation (core::OutOfMemory).

#include "browser/layout/LayoutBox.h"
#include "core/Array.h"

#include <cstdint>

namespace browser::layout
{
    struct TableGrid;
    struct TableCellSlot;

    // One resolved edge (a collapsed-border segment of the grid).
    struct BorderEdge
    {
        float width = 0;
        uint8_t style = 0; // 0 none, 1 hidden, 2 dotted ... 9 outset
        uint32_t colour = 0;
        uint32_t origin = 0; // 0 cell, 1 row, 2 row group, 3 column, 4 column group, 5 table
        uint8_t side = 0;    // 0 from the box before the edge, 1 from the box after it

        // Lets the border of one side of a box (0 top, 1 right, 2 bottom, 3 left) compete for the edge.
        void Offer(const LayoutBox* box, uint32_t boxSide, uint32_t fromOrigin, uint8_t edgeSide);
    };

    struct CollapsedBorders
    {
        uint32_t rows = 0;
        uint32_t columns = 0;
        // (rows + 1) x columns, boundary-major; columns in visual order.
        core::Array<BorderEdge> horizontal;
        // rows x (columns + 1), row-major.
        core::Array<BorderEdge> vertical;
        uint8_t rtl = 0;
    };

    // What a table's collapsed borders were last resolved from: the serials of the cell at every
    // slot (visual order, 0 for none) and of every column and its group; the sides of every row
    // and its group (they are built anew on the way to any change below them, so their borders
    // are compared, not their serials) with where each group starts; the table's own sides. An
    // edge is resolved again only where something it is resolved from differs.
    struct CollapsedBorderMemo
    {
        CollapsedBorders borders;
        core::Array<uint64_t> slots;
        core::Array<uint64_t> columns;
        // Per row: the row's four sides, then its group's.
        core::Array<BorderEdge> rowSides;
        // Per row: 1 when its group starts at it, and 1 when that group is anonymous.
        core::Array<uint8_t> rowShape;
        BorderEdge tableSides[4];
    };

    uint8_t BorderStyleRank(uint8_t style) noexcept;
    // Keeps its answer in table.collapsedBorderMemo and starts from the one kept there.
    void ResolveCollapsedBorders(const LayoutBox& table, const TableGrid& grid, CollapsedBorders& borders);
    // Half-widths of the edges around a cell: top, right, bottom, left.
    BoxSides CellCollapsedBorders(const CollapsedBorders& borders, const TableCellSlot& slot) noexcept;
    // False when the table keeps separate borders.
    bool OuterCollapsedBorders(const LayoutBox& table, BoxSides& out);
    BoxSides OuterCollapsedBorders(const CollapsedBorders& borders) noexcept;
    // columnEdges: columns + 1 x positions left to right; rowEdges: rows + 1 y positions.
    void BuildCollapsedBorderRects(const CollapsedBorders& borders, const core::Array<float>& columnEdges,
                                   const core::Array<float>& rowEdges, core::Array<CollapsedBorderSegment>& out);
}
