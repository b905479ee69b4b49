#pragma once

// Tables: the grid of slots built from a table box's row groups, rows, cells, columns and column
// groups; the column metrics (minimum, maximum, fixed and percentage widths) from column elements
// and cells, with the demands of cells spanning several columns; the automatic and fixed
// distributions of a width over the columns; and the layout of the table's grid: column
// positions, cells, row heights with row spans, vertical alignment, rows, row groups and columns,
// with visibility: collapse and right-to-left tables. Nothing of the grid is kept between layouts.
//
// In the collapsing border model there is no border-spacing and no table padding; cells and the
// table take half of the resolved edges around them as borders, and the table's collapsedBorders
// receive the rectangles to paint. Only core::OutOfMemory and the text measurer's failures escape.

#include "browser/layout/FormattingContext.h"
#include "browser/layout/LayoutBox.h"
#include "browser/layout/LayoutRecords.h"
#include "core/Array.h"

#include <cstdint>

namespace browser::layout
{
    class IntrinsicSizer;

    struct TableCellSlot
    {
        LayoutBox* cell = nullptr;
        uint32_t row = 0;
        uint32_t column = 0;
        uint32_t rowSpan = 1;
        uint32_t columnSpan = 1;
    };

    struct TableRowEntry
    {
        LayoutBox* row = nullptr;
        LayoutBox* group = nullptr;
    };

    struct TableGrid
    {
        core::Array<LayoutBox*> captions;
        core::Array<TableRowEntry> rows;
        core::Array<TableCellSlot> cells;
        // Per column: a column box, a column group standing for its span, or null.
        core::Array<LayoutBox*> columns;
        uint32_t columnCount = 0;

        static void Build(const LayoutBox& table, TableGrid& grid);
        // occupancy: per column, the first row index that is free again.
        static void AddRow(TableGrid& grid, LayoutBox* row, LayoutBox* group, core::Array<uint32_t>& occupancy);
    };

    // Fixed table layout: table-layout fixed with a width that is neither auto nor max-content.
    bool UsesFixedTableLayout(const LayoutBox& table) noexcept;

    struct CollapsedBorders;

    // borders: the resolved collapsed borders, or null for separate borders.
    void ComputeColumnMetrics(IntrinsicSizer& sizer, const TableGrid& grid, bool fixedLayout,
                              const CollapsedBorders* borders, float spacing, core::Array<TableColumnWidth>& columns);
    void DistributeSpanAuto(const SpanningCell& span, core::Array<TableColumnWidth>& columns);
    void DistributeSpanFixed(const SpanningCell& span, core::Array<TableColumnWidth>& columns);
    void DistributeColumnWidths(const core::Array<TableColumnWidth>& columns, float width, bool fixedMayGrow,
                                core::Array<float>& widths);
    void DistributeFixedColumnWidths(const core::Array<TableColumnWidth>& columns, float width,
                                     core::Array<float>& widths);
    float PercentAdjustedMaxWidth(const core::Array<TableColumnWidth>& columns) noexcept;

    // The content height the rows must fill, if any.
    OptionalSize TableHeightTarget(const LayoutBox& table, float usedWidth, OptionalSize containingHeight);
    void TableLayout(LayoutContext& context, LayoutBox& table, float usedWidth, OptionalSize heightTarget);
    // The bottom of the border box, or of the lowest caption's margin box.
    float TableBottomWithCaptions(const LayoutBox& box) noexcept;
    // A laid-out row's first baseline: the largest of its baseline-aligned cells' first baselines;
    // with none of those, the lowest bottom content edge of its cells; none for a row without cells.
    // Relative offsets of the cells do not count.
    core::Optional<float> TableRowBaseline(const LayoutBox& row) noexcept;
}
