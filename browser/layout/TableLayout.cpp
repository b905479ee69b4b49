/*
 * Lays out tables: the box tree becomes a grid of columns, rows and cell slots, each column gets a
 * minimum and a maximum width, the table's width is chosen and shared out, and the parts are
 * placed. LayOutTable and LayOutTableAtomic both set the table's edges, ask TableUsedWidth for the
 * content width, lay out the top captions, run TableLayout, lay out the bottom captions and apply
 * relative offsets last. TableUsedWidth and TableLayout each build their own TableModel. Cells are
 * laid out at a provisional height position first and moved once the row heights are known.
 */
#include "browser/layout/TableLayout.h"

#include "browser/layout/BlockFlow.h"
#include "browser/layout/IntrinsicSizes.h"
#include "browser/layout/TableBorders.h"
#include "browser/style/ComputedStyle.h"

#include <algorithm>

namespace browser::layout
{
    namespace
    {
        // These numbers are compared directly with fields of ComputedStyle, so they have to change
        // together with the values stored there.
        constexpr uint8_t kTableTaggedAuto = 1;
        constexpr uint8_t kTableBorderBox = 1;
        constexpr uint8_t kTableDisplayHeaderGroup = 12;
        constexpr uint8_t kTableDisplayFooterGroup = 13;
        constexpr uint8_t kTableVisibilityCollapse = 2;
        // vertical-align kinds
        constexpr uint8_t kTableAlignTop = 1;
        constexpr uint8_t kTableAlignBottom = 2;
        constexpr uint8_t kTableAlignMiddle = 3;

        // A table with collapsed borders has no spacing, whatever its style says. Step 13 of
        // TableLayout relies on this when it describes all columns by one list of edges.
        float TableSpacingH(const LayoutBox& table) noexcept
        {
            const style::ComputedStyle* style = table.StyleForQueries();
            return style == nullptr || style->borderCollapse == 1 ? 0 : style->borderSpacingH;
        }

        float TableSpacingV(const LayoutBox& table) noexcept
        {
            const style::ComputedStyle* style = table.StyleForQueries();
            return style == nullptr || style->borderCollapse == 1 ? 0 : style->borderSpacingV;
        }

        bool IsCollapsedVisibility(const LayoutBox* box) noexcept
        {
            const style::ComputedStyle* style = box == nullptr ? nullptr : box->StyleForQueries();
            return style != nullptr && style->visibility == kTableVisibilityCollapse;
        }

        // A cell's left and right borders and paddings resolved against zero.
        float CellHorizontalExtras(const LayoutBox& cell) noexcept
        {
            const style::ComputedStyle* style = cell.StyleForQueries();
            if (style == nullptr)
                return 0;
            const BoxSides borders = UsedBorderWidths(*style);
            // No containing width is known while columns are measured, so the percentage part of a
            // padding counts as nothing here. A negative result is held at 0.
            return borders.left + borders.right + std::max(0.0f, style->paddingLeft.Resolve(0)) +
                   std::max(0.0f, style->paddingRight.Resolve(0));
        }

        // True only for a plain length: auto, a keyword and anything with a percentage in it are
        // refused, so callers can resolve the value against 0 without losing a part of it.
        bool IsTableLengthSize(const style::TaggedLP& size, uint8_t keyword) noexcept
        {
            return size.kind != kTableTaggedAuto && keyword == 0 && !size.value.IsPercentage();
        }

        // A percentage width whose calc length part is exactly 0.
        bool IsPurePercentage(const style::TaggedLP& size, uint8_t keyword) noexcept
        {
            // A mix such as 50% + 10px fails both this test and IsTableLengthSize, so a column or
            // cell with such a width is treated as having none.
            return size.kind != kTableTaggedAuto && keyword == 0 && size.value.IsPercentage() &&
                   size.value.calc.IsNull() && size.value.offset == 0;
        }

        // Builds grid, metrics and the spacing of one table; shared by width and layout.
        struct TableModel
        {
            TableGrid grid;
            core::Array<TableColumnWidth> columns;
            // Stays empty unless collapsing is set.
            CollapsedBorders borders;
            bool collapsing = false;
            bool fixedLayout = false;
            float spacingH = 0;
            float spacingV = 0;

            // The order matters: the borders are resolved from the grid, and the column metrics
            // need the grid, the spacing and, for a collapsing table, the resolved borders.
            void Build(TextMeasurer& measurer, const LayoutBox& table)
            {
                fixedLayout = UsesFixedTableLayout(table);
                spacingH = TableSpacingH(table);
                spacingV = TableSpacingV(table);
                TableGrid::Build(table, grid);
                const style::ComputedStyle* style = table.StyleForQueries();
                collapsing = style != nullptr && style->borderCollapse == 1;
                if (collapsing)
                    ResolveCollapsedBorders(table, grid, borders);
                IntrinsicSizer sizer(measurer);
                ComputeColumnMetrics(sizer, grid, fixedLayout, collapsing ? &borders : nullptr, spacingH, columns);
            }

            float SpacingTotal() const noexcept
            {
                // There is a gap before the first column, between neighbours and after the last
                // one, so 3 columns with a spacing of 2 take 8. A grid without columns has no
                // gaps.
                return grid.columnCount > 0 ? static_cast<float>(grid.columnCount + 1) * spacingH : 0;
            }
        };

        // Used for rows, groups and columns, which get no edges of their own: after this their
        // margin box is the same as their content rectangle.
        void ClearGeometry(LayoutBox& box) noexcept
        {
            box.content = LayoutRect();
            box.padding = BoxSides();
            box.border = BoxSides();
            box.margin = BoxSides();
        }

        // Relative offsets of row groups, rows, cells and captions, walking down row groups and rows.
        void ApplyRelativeOffsetsBelow(LayoutBox& parent, bool rtl)
        {
            const style::ComputedStyle* parentStyle = parent.StyleForQueries();
            // Filled only when the parent has a plain length as its height. For an auto or
            // percentage height it stays empty, and RelativeOffset gets no height to resolve
            // against.
            OptionalSize basisHeight;
            if (parentStyle != nullptr && IsTableLengthSize(parentStyle->height, parentStyle->heightKeyword))
                basisHeight = parentStyle->height.value.Resolve(0);
            for (LayoutBox* child : parent.children)
            {
                if (child == nullptr)
                    continue;
                const bool relevant = child->kind == BoxKind::TableRowGroup || child->kind == BoxKind::TableRow ||
                                      child->kind == BoxKind::TableCell || child->kind == BoxKind::TableCaption;
                if (!relevant)
                    continue;
                const style::ComputedStyle* style = child->StyleForQueries();
                // Cleared for each part, so that one which is no longer relatively positioned does
                // not keep an old offset that the baseline code would subtract.
                child->relativeOffset = LayoutPoint();
                if (style != nullptr && style->position == 1)
                {
                    const LayoutPoint offset = RelativeOffset(style, parent.content.width, basisHeight, rtl);
                    // The box is really moved, and the amount is recorded because TableRowBaseline
                    // and LayOutTableAtomic have to take it off again. A second walk over the same
                    // layout would move the boxes twice.
                    child->MoveBy(offset.x, offset.y);
                    child->relativeOffset = offset;
                }
                // The walk ends at cells and captions; boxes inside them are not visited.
                if (child->kind == BoxKind::TableRowGroup || child->kind == BoxKind::TableRow)
                    ApplyRelativeOffsetsBelow(*child, rtl);
            }
        }
    }

    // Searches in tree order and goes down into row groups. A group without rows gives null and
    // the search moves on to the next child, so null in the end means that there is no row at all.
    LayoutBox* LayoutBox::FirstRow() const noexcept
    {
        for (LayoutBox* child : children)
        {
            if (child == nullptr)
                continue;
            if (child->kind == BoxKind::TableRow)
                return child;
            if (child->kind == BoxKind::TableRowGroup)
                if (LayoutBox* row = child->FirstRow())
                    return row;
        }
        return nullptr;
    }

    // Asking for the fixed layout is not enough, the table also needs a width. An auto width falls
    // back to the automatic layout, and so does keyword 2, which TableUsedWidth answers with the
    // sum of the column maxima: the fixed layout does not measure contents and would have no real
    // maxima to offer.
    bool UsesFixedTableLayout(const LayoutBox& table) noexcept
    {
        const style::ComputedStyle* style = table.StyleForQueries();
        if (style == nullptr || style->tableLayout != 1)
            return false;
        if (style->widthKeyword != 0)
            return style->widthKeyword != 2;
        return style->width.kind != kTableTaggedAuto;
    }

    // Puts the cells of one row into the next free columns. occupancy holds, per column, the first
    // row in which that column is free again, and has to be carried from row to row. A cell at row
    // 0, column 0 with a row span of 2 sets occupancy[0] to 2; in row 1 the test 1 < 2 skips
    // column 0, and the first cell lands in column 1.
    void TableGrid::AddRow(TableGrid& grid, LayoutBox* row, LayoutBox* group, core::Array<uint32_t>& occupancy)
    {
        const uint32_t r = static_cast<uint32_t>(grid.rows.Count());
        grid.rows.PushBack(TableRowEntry{row, group});
        uint32_t cursor = 0;
        for (LayoutBox* child : row->children)
        {
            if (child == nullptr || child->kind != BoxKind::TableCell)
                continue;
            while (cursor < occupancy.Count() && r < occupancy[cursor])
                ++cursor;
            // A span of 0 counts as 1, so each slot covers at least one row and one column.
            const uint32_t rowSpan = std::max<uint32_t>(1, child->rowSpan);
            const uint32_t columnSpan = std::max<uint32_t>(1, child->columnSpan);
            grid.cells.PushBack(TableCellSlot{child, r, cursor, rowSpan, columnSpan});
            // Added in 64 bits, so that a huge column span cannot wrap the sum.
            const uint64_t end = static_cast<uint64_t>(cursor) + columnSpan;
            // New columns start at 0, which means free from the first row on.
            while (occupancy.Count() < end)
                occupancy.PushBack(0);
            for (uint64_t c = cursor; c < end; ++c)
                occupancy[c] = r + rowSpan;
            cursor = static_cast<uint32_t>(end);
        }
        // Rows may be wider than the column elements announced, so the count can only grow here.
        grid.columnCount = std::max(grid.columnCount, static_cast<uint32_t>(occupancy.Count()));
    }

    // Appends to the grid and clears nothing, so the grid has to be empty on entry.
    void TableGrid::Build(const LayoutBox& table, TableGrid& grid)
    {
        // 1. Columns.
        for (LayoutBox* child : table.children)
        {
            if (child == nullptr)
                continue;
            // A column element is pushed once for each column it covers, three times for a span of
            // 3. TableLayout recognises the repeats by comparing neighbouring entries.
            if (child->kind == BoxKind::TableColumn)
                for (uint32_t i = 0; i < std::max<uint32_t>(1, child->columnSpan); ++i)
                    grid.columns.PushBack(child);
            else if (child->kind == BoxKind::TableColumnGroup)
            {
                // A group's own span counts only when it holds no column. Otherwise just its
                // columns stand in the grid, and the group is reached through their parent.
                bool any = false;
                for (LayoutBox* column : child->children)
                    if (column != nullptr && column->kind == BoxKind::TableColumn)
                    {
                        any = true;
                        for (uint32_t i = 0; i < std::max<uint32_t>(1, column->columnSpan); ++i)
                            grid.columns.PushBack(column);
                    }
                if (!any)
                    for (uint32_t i = 0; i < std::max<uint32_t>(1, child->columnSpan); ++i)
                        grid.columns.PushBack(child);
            }
        }
        // Column elements give the first count, and AddRow may raise it. The end of the build
        // fills columns with null entries up to the final count, so columns[c] can be read for
        // each c below columnCount but may be null.
        grid.columnCount = static_cast<uint32_t>(grid.columns.Count());

        // 2. Rows: headers first, footers last.
        core::Array<uint32_t> occupancy;
        // Pass 0 takes header groups, pass 1 the other groups and the rows placed directly in the
        // table, pass 2 footer groups. occupancy lives through all three, so a span opened in one
        // group still holds its columns in the rows that follow it in the grid.
        for (int pass = 0; pass < 3; ++pass)
            for (LayoutBox* child : table.children)
            {
                if (child == nullptr)
                    continue;
                if (child->kind == BoxKind::TableCaption)
                {
                    // Captions are met in each pass; without this test they would be listed three
                    // times.
                    if (pass == 0)
                        grid.captions.PushBack(child);
                    continue;
                }
                if (child->kind == BoxKind::TableRow)
                {
                    if (pass == 1)
                        AddRow(grid, child, nullptr, occupancy);
                    continue;
                }
                if (child->kind != BoxKind::TableRowGroup)
                    continue;
                const style::ComputedStyle* style = child->StyleForQueries();
                const uint8_t display = style == nullptr ? 0 : style->display;
                const int groupPass = display == kTableDisplayHeaderGroup ? 0 : display == kTableDisplayFooterGroup ? 2 : 1;
                if (groupPass != pass)
                    continue;
                for (LayoutBox* row : child->children)
                    if (row != nullptr && row->kind == BoxKind::TableRow)
                        AddRow(grid, row, child, occupancy);
            }

        // 3. Row spans end with the last row.
        const uint32_t rowCount = static_cast<uint32_t>(grid.rows.Count());
        // After this slot.row + slot.rowSpan never passes the row count, which the loops over
        // spanned rows in TableLayout rely on. A span of 5 that starts at row 2 of 4 becomes 2.
        for (TableCellSlot& slot : grid.cells)
            slot.rowSpan = std::max<uint32_t>(1, std::min(slot.rowSpan, rowCount - slot.row));

        // 4. Pad the columns.
        while (grid.columns.Count() < grid.columnCount)
            grid.columns.PushBack(nullptr);
    }

    // Reads column elements first, then the cells that stay in one column, then the spanning
    // cells, which are spread over values already settled. Cells count with their paddings and
    // borders. borders is null unless the table collapses its borders.
    void ComputeColumnMetrics(IntrinsicSizer& sizer, const TableGrid& grid, bool fixedLayout,
                              const CollapsedBorders* borders, float spacing, core::Array<TableColumnWidth>& columns)
    {
        // 1. Fresh columns.
        columns.Clear();
        columns.Resize(grid.columnCount);

        // 2. Column elements.
        for (uint32_t c = 0; c < grid.columnCount; ++c)
        {
            const LayoutBox* column = grid.columns[c];
            if (column == nullptr || column->StyleForQueries() == nullptr)
                continue;
            // An auto width on a column falls back to the width of its group, and max-width then
            // comes from the group too. min-width below is read from the column's own style in
            // either case.
            const style::ComputedStyle* source = column->style;
            if (source->width.kind == kTableTaggedAuto && column->parent != nullptr &&
                column->parent->kind == BoxKind::TableColumnGroup && column->parent->StyleForQueries() != nullptr)
                source = column->parent->style;
            TableColumnWidth& metrics = columns[c];
            if (IsPurePercentage(source->width, source->widthKeyword))
                metrics.percentage = source->width.value.value;
            else if (IsTableLengthSize(source->width, source->widthKeyword))
            {
                float width = source->width.value.Resolve(0);
                if (source->maxWidth.present && !source->maxWidth.value.IsPercentage())
                    width = std::min(width, source->maxWidth.value.Resolve(0));
                metrics.fixedWidth = width;
                // The fixed layout does not measure contents, so the given width also serves as
                // the minimum that TableUsedWidth adds up.
                if (fixedLayout)
                    metrics.minimum = width;
            }
            const style::ComputedStyle& own = *column->style;
            if (!own.minWidthAuto && !own.minWidth.IsPercentage() && own.minWidth.Resolve(0) > 0)
            {
                const float minimum = own.minWidth.Resolve(0);
                metrics.minimum = std::max(metrics.minimum, minimum);
                // A larger min-width wins over the width: a width of 40 with a min-width of 60
                // makes a fixed width of 60.
                if (metrics.fixedWidth)
                    metrics.fixedWidth = std::max(metrics.fixedWidth.Value(), minimum);
            }
        }

        // 3. Cells.
        core::Array<SpanningCell> spans;
        for (const TableCellSlot& slot : grid.cells)
        {
            // In the fixed layout the first row alone speaks for the cells; a cell further down
            // changes no column.
            if (fixedLayout && slot.row != 0)
                continue;
            LayoutBox& cell = *slot.cell;
            const style::ComputedStyle* style = cell.StyleForQueries();
            float x = CellHorizontalExtras(cell);
            if (borders != nullptr && style != nullptr)
            {
                // Half-borders replace the cell's own.
                const BoxSides half = CellCollapsedBorders(*borders, slot);
                const BoxSides own = UsedBorderWidths(*style);
                // x already holds the cell's own borders, so they are exchanged here. Paddings of
                // 4 + 4 and borders of 2 + 2 make 12, and half-borders of 1 + 1 bring that to 10.
                x += half.left + half.right - own.left - own.right;
            }
            float minimum = 0;
            float maximum = 0;
            // In the fixed layout both sizes stay 0 at this point and grow only from width and
            // min-width below.
            if (!fixedLayout)
            {
                const ContentSizes sizes = sizer.Contribution(cell, 1);
                minimum = sizes.minContent + x;
                maximum = sizes.maxContent + x;
            }
            core::Optional<float> fixed;
            core::Optional<float> percentage;
            float percentExtra = 0;
            if (style != nullptr)
            {
                const bool borderBox = style->boxSizing == kTableBorderBox;
                if (IsPurePercentage(style->width, style->widthKeyword))
                {
                    percentage = style->width.value.value;
                    // A percentage under content-box sizing leaves out paddings and borders. They
                    // are kept apart, because DistributeFixedColumnWidths can add them only once
                    // the percentage is resolved.
                    percentExtra = borderBox ? 0 : x;
                }
                else if (IsTableLengthSize(style->width, style->widthKeyword))
                {
                    float width = style->width.value.Resolve(0);
                    if (style->maxWidth.present && !style->maxWidth.value.IsPercentage())
                        width = std::min(width, style->maxWidth.value.Resolve(0));
                    // A column has to hold the whole cell. With x = 14 a width of 10 becomes 14
                    // under border-box sizing, since the edges do not shrink, and 24 under
                    // content-box sizing.
                    fixed = borderBox ? std::max(width, x) : width + x;
                    if (fixedLayout)
                        minimum = std::max(minimum, fixed.Value());
                }
                if (!style->minWidthAuto && !style->minWidth.IsPercentage() && style->minWidth.Resolve(0) > 0)
                    minimum = std::max(minimum, style->minWidth.Resolve(0) + (borderBox ? 0 : x));
            }
            maximum = std::max(maximum, minimum);
            if (slot.columnSpan == 1)
            {
                TableColumnWidth& metrics = columns[slot.column];
                // In the fixed layout a width on the column element beats the cell in the first
                // row, which is then passed over altogether, its minimum included.
                if (fixedLayout && (metrics.fixedWidth || metrics.percentage))
                    continue;
                metrics.minimum = std::max(metrics.minimum, minimum);
                metrics.maximum = std::max(metrics.maximum, maximum);
                // The largest fixed width in the column wins and, separately, the largest
                // percentage, so one column can end up with both.
                if (fixed && (!metrics.fixedWidth || metrics.fixedWidth.Value() < fixed.Value()))
                    metrics.fixedWidth = fixed;
                if (percentage && (!metrics.percentage || metrics.percentage.Value() < percentage.Value()))
                {
                    metrics.percentage = percentage;
                    metrics.percentExtra = percentExtra;
                }
                continue;
            }
            // A spanning cell also covers the gaps between its columns. A minimum of 100 over 3
            // columns with a spacing of 5 therefore asks the columns for only 90.
            const float inner = static_cast<float>(slot.columnSpan - 1) * spacing;
            SpanningCell span;
            span.firstColumn = slot.column;
            span.span = slot.columnSpan;
            span.minimum = std::max(0.0f, minimum - inner);
            // A fixed width takes the place of the content maximum, so long text does not ask for
            // more than the width given, unless the cell's minimum is larger.
            span.maximum = std::max(0.0f, (fixed ? std::max(fixed.Value(), minimum) : maximum) - inner);
            span.percentage = percentage;
            // Tells DistributeSpanAuto that fixed columns under this cell may be widened to reach
            // its maximum.
            span.fixedWidth = fixed ? 1 : 0;
            spans.PushBack(span);
        }

        // 4. Maxima cover fixed widths and minima.
        for (TableColumnWidth& metrics : columns)
        {
            // A fixed width replaces the maximum found from contents: a minimum of 60, a fixed
            // width of 100 and a cell maximum of 200 give 100. This has to come before the
            // spanning cells, which are spread according to these maxima.
            if (metrics.fixedWidth)
                metrics.maximum = std::max(metrics.fixedWidth.Value(), metrics.minimum);
            metrics.maximum = std::max(metrics.maximum, metrics.minimum);
        }

        // 5. Spanning cells, narrow spans first.
        SortBySpan(spans);
        // Each call sees what the narrower spans before it have added, so a wide span asks only
        // for what is still lacking.
        for (const SpanningCell& span : spans)
        {
            if (fixedLayout)
                DistributeSpanFixed(span, columns);
            else
                DistributeSpanAuto(span, columns);
        }

        // 6. Final maxima; percentages never pass 100 in all.
        float percentSum = 0;
        for (TableColumnWidth& metrics : columns)
        {
            // Spans may have raised a minimum past its maximum. The distributions work with the
            // difference of the two and need it not to be negative.
            metrics.maximum = std::max(metrics.maximum, metrics.minimum);
            if (!fixedLayout && metrics.percentage)
            {
                // Earlier columns take precedence: 60, 50 and 10 become 60, 40 and 0. A percentage
                // of 0 fails the > 0 tests of the automatic layout, so that column then behaves as
                // a fixed or automatic one.
                const float limited = std::min(metrics.percentage.Value(), std::max(0.0f, 100 - percentSum));
                metrics.percentage = limited;
                percentSum += limited;
            }
        }
    }

    // Shares what a spanning cell lacks equally among its columns. Both sums are taken before any
    // column changes, so the additions are equal: minima of 10 and 20 under a cell that needs 50
    // become 20 and 30.
    void DistributeSpanFixed(const SpanningCell& span, core::Array<TableColumnWidth>& columns)
    {
        const uint64_t first = span.firstColumn;
        const uint64_t end = std::min<uint64_t>(columns.Count(), first + span.span);
        if (end <= first)
            return;
        const float n = static_cast<float>(end - first);
        float sumMin = 0;
        float sumMax = 0;
        for (uint64_t c = first; c < end; ++c)
        {
            sumMin += columns[c].minimum;
            sumMax += columns[c].maximum;
        }
        for (uint64_t c = first; c < end; ++c)
        {
            if (sumMin < span.minimum)
                columns[c].minimum += (span.minimum - sumMin) / n;
            if (sumMax < span.maximum)
                columns[c].maximum += (span.maximum - sumMax) / n;
            // The percentage is divided by all spanned columns, including those that already have
            // a width or percentage and keep it. A cell of 60% over 3 columns gives 20% to each
            // one that has neither.
            if (span.percentage && !columns[c].percentage && !columns[c].fixedWidth)
            {
                columns[c].percentage = span.percentage.Value() / n;
                columns[c].percentExtra = 0;
            }
        }
    }

    // Spreads the cell's percentage, then its minimum, then its maximum, each step starting from
    // what the one before it left in the columns. Minima and maxima only grow here.
    void DistributeSpanAuto(const SpanningCell& span, core::Array<TableColumnWidth>& columns)
    {
        const uint64_t first = span.firstColumn;
        const uint64_t end = std::min<uint64_t>(columns.Count(), first + span.span);
        if (end <= first)
            return;
        // 1. Percentages.
        if (span.percentage)
        {
            float taken = 0;
            uint64_t others = 0;
            float otherMaxima = 0;
            for (uint64_t c = first; c < end; ++c)
            {
                if (columns[c].percentage && columns[c].percentage.Value() > 0)
                    taken += columns[c].percentage.Value();
                else
                {
                    ++others;
                    otherMaxima += columns[c].maximum;
                }
            }
            // Only what the columns' own percentages do not cover is handed on, in proportion to
            // the maxima. A cell of 50% over a column of 20% and two others with maxima 30 and 60
            // leaves 30, split into 10 and 20. A fixed column counts among the others, and with a
            // percentage it becomes a percentage column for classOf.
            const float rest = span.percentage.Value() - taken;
            if (rest > 0 && others > 0)
                for (uint64_t c = first; c < end; ++c)
                {
                    if (columns[c].percentage && columns[c].percentage.Value() > 0)
                        continue;
                    columns[c].percentage = otherMaxima > 0 ? rest * columns[c].maximum / otherMaxima
                                                            : rest / static_cast<float>(others);
                    columns[c].percentExtra = 0;
                }
        }
        core::Array<TableColumnWidth> copies;
        // DistributeColumnWidths treats its array as a whole table, so it is given copies of just
        // the spanned columns.
        for (uint64_t c = first; c < end; ++c)
            copies.PushBack(columns[c]);
        core::Array<float> shares;
        // 2. The minimum.
        DistributeColumnWidths(copies, span.minimum, true, shares);
        for (uint64_t c = first; c < end; ++c)
        {
            TableColumnWidth& metrics = columns[c];
            metrics.minimum = std::max(metrics.minimum, shares[c - first]);
            metrics.maximum = std::max(metrics.maximum, metrics.minimum);
            // The next call reads the copies, so they have to carry the raised minima and maxima.
            copies[c - first] = metrics;
        }
        // 3. The maximum.
        DistributeColumnWidths(copies, span.maximum, span.fixedWidth != 0, shares);
        // Fixed columns grow for the maximum only if the cell has a fixed width itself. If it has
        // none and spans nothing but fixed columns, the shares may come to less than its maximum,
        // and the rest is dropped.
        for (uint64_t c = first; c < end; ++c)
            columns[c].maximum = std::max(columns[c].maximum, shares[c - first]);
    }

    // Compares the width with four totals: all columns at their minimum; percentage columns at
    // their percentage; fixed columns at their maximum as well; then the automatic ones too.
    // Between two totals, the class that differs is scaled from its minimum upwards. Beyond the
    // last one, the excess goes to a single class.
    void DistributeColumnWidths(const core::Array<TableColumnWidth>& columns, float width, bool fixedMayGrow,
                                core::Array<float>& widths)
    {
        const uint64_t n = columns.Count();
        widths.Clear();
        widths.Resize(n);
        if (n == 0)
            return;
        // 1. Classes: 0 percentage, 1 fixed, 2 automatic.
        const auto classOf = [&columns](uint64_t c) {
            if (columns[c].percentage && columns[c].percentage.Value() > 0)
                return 0;
            return columns[c].fixedWidth ? 1 : 2;
        };
        float sumMin = 0;
        for (const TableColumnWidth& column : columns)
            sumMin += column.minimum;
        // 2. Percentage widths.
        const float h = std::max(width, sumMin);
        // Percentages are taken of h, which is not below the sum of the minima. When the minima do
        // not fit, the widths therefore add up to more than the width asked for.
        const auto percentWidth = [&](uint64_t c) {
            return std::max(h * columns[c].percentage.Value() / 100, columns[c].minimum);
        };
        // 3. The four guesses.
        float g[4] = {0, 0, 0, 0};
        // Take A with 25% and minimum 20, B fixed with minimum 30 and maximum 50, C automatic with
        // minimum 20 and maximum 80, and a width of 160. A's percentage makes 40, and the totals
        // are 70, 90, 110 and 170. 160 lies between the last two, so A gets 40, B gets 50 and C
        // gets 20 + 50 = 70.
        for (uint64_t c = 0; c < n; ++c)
        {
            const int k = classOf(c);
            const float minimum = columns[c].minimum;
            const float maximum = columns[c].maximum;
            g[0] += minimum;
            g[1] += k == 0 ? percentWidth(c) : minimum;
            g[2] += k == 0 ? percentWidth(c) : k == 1 ? maximum : minimum;
            g[3] += k == 0 ? percentWidth(c) : maximum;
        }
        // 4. The stage.
        int stage = 4;
        // The totals never fall from one to the next, because percentage widths and maxima are at
        // least the minimum. The first one that reaches h therefore names the stage, and 4 means
        // that h is beyond them all.
        for (int i = 0; i < 4; ++i)
            if (h <= g[i])
            {
                stage = i;
                break;
            }
        // 5. and 6. The widths.
        const auto spread = [&](int cls, float extra, bool byRange) {
            // Overwrites the widths of one class with the minimum plus a share of extra, in
            // proportion to the room each column has above its minimum. Rooms of 10 and 30 with 20
            // to share get 5 and 15. Without any room the shares are equal.
            float total = 0;
            uint64_t count = 0;
            for (uint64_t c = 0; c < n; ++c)
                if (classOf(c) == cls)
                {
                    total += byRange ? (cls == 0 ? percentWidth(c) - columns[c].minimum
                                                 : columns[c].maximum - columns[c].minimum)
                                     : 0;
                    ++count;
                }
            for (uint64_t c = 0; c < n; ++c)
                if (classOf(c) == cls)
                {
                    const float range = cls == 0 ? percentWidth(c) - columns[c].minimum
                                                 : columns[c].maximum - columns[c].minimum;
                    widths[c] = columns[c].minimum +
                                (total > 0 ? extra * range / total : extra / static_cast<float>(count));
                }
        };
        switch (stage)
        {
        // Reached when the width is no more than the sum of the minima; no column goes below its
        // minimum to make the table fit.
        case 0:
            for (uint64_t c = 0; c < n; ++c)
                widths[c] = columns[c].minimum;
            break;
        case 1:
            for (uint64_t c = 0; c < n; ++c)
                widths[c] = columns[c].minimum;
            spread(0, h - g[0], true);
            break;
        case 2:
            for (uint64_t c = 0; c < n; ++c)
                widths[c] = classOf(c) == 0 ? percentWidth(c) : columns[c].minimum;
            spread(1, h - g[1], true);
            break;
        case 3:
            for (uint64_t c = 0; c < n; ++c)
                widths[c] = classOf(c) == 0 ? percentWidth(c) : classOf(c) == 1 ? columns[c].maximum : columns[c].minimum;
            spread(2, h - g[2], true);
            break;
        default:
        {
            for (uint64_t c = 0; c < n; ++c)
                widths[c] = classOf(c) == 0 ? percentWidth(c) : columns[c].maximum;
            // The same three columns at a width of 200: A takes 50, the last total is 180, and the
            // excess of 20 goes to C, which ends at 100.
            const float excess = h - g[3];
            int chosen = -1;
            // The first class that is present takes the whole excess: automatic columns, else
            // fixed ones if they may grow, else percentage ones.
            for (int cls : {2, 1, 0})
            {
                if (cls == 1 && !fixedMayGrow)
                    continue;
                bool present = false;
                for (uint64_t c = 0; c < n; ++c)
                    present = present || classOf(c) == cls;
                if (present)
                {
                    chosen = cls;
                    break;
                }
            }
            // Only fixed columns that may not grow are present, so the widths stay below the width
            // asked for.
            if (chosen < 0)
                break;
            float weights = 0;
            uint64_t count = 0;
            for (uint64_t c = 0; c < n; ++c)
                if (classOf(c) == chosen)
                {
                    // Percentage columns share the excess by percentage, the others by maximum. If
                    // all weights are 0 the shares are equal.
                    weights += chosen == 0 ? columns[c].percentage.Value() : columns[c].maximum;
                    ++count;
                }
            for (uint64_t c = 0; c < n; ++c)
                if (classOf(c) == chosen)
                {
                    const float weight = chosen == 0 ? columns[c].percentage.Value() : columns[c].maximum;
                    widths[c] += weights > 0 ? excess * weight / weights : excess / static_cast<float>(count);
                }
            break;
        }
        }
    }

    // Fixed widths are served first, then percentages, and automatic columns take what remains.
    // Here a fixed width comes before a percentage, the reverse of DistributeColumnWidths, and a
    // percentage of 0 still counts as one.
    void DistributeFixedColumnWidths(const core::Array<TableColumnWidth>& columns, float width,
                                     core::Array<float>& widths)
    {
        const uint64_t n = columns.Count();
        widths.Clear();
        widths.Resize(n);
        // 1. Fixed and percentage columns.
        float fixedSum = 0;
        float percentSum = 0;
        uint64_t automatic = 0;
        float autoMin = 0;
        float autoMax = 0;
        for (uint64_t c = 0; c < n; ++c)
        {
            const TableColumnWidth& column = columns[c];
            if (column.fixedWidth)
            {
                widths[c] = std::max(column.fixedWidth.Value(), column.minimum);
                fixedSum += widths[c];
            }
            else if (column.percentage)
            {
                widths[c] = std::max(width * column.percentage.Value() / 100 + column.percentExtra, column.minimum);
                percentSum += widths[c];
            }
            else
            {
                ++automatic;
                autoMin += column.minimum;
                autoMax += column.maximum;
            }
        }
        // 2. Percentages scale into what the fixed columns leave.
        const float room = std::max(0.0f, width - fixedSum);
        // In a width of 300 with a fixed column of 100 and two columns of 50%, the percentages
        // want 150 each but only 200 is left, so both are scaled by 2/3 to 100.
        if (percentSum > room && percentSum > 0)
        {
            for (uint64_t c = 0; c < n; ++c)
                if (!columns[c].fixedWidth && columns[c].percentage)
                    widths[c] *= room / percentSum;
            percentSum = room;
        }
        const float used = fixedSum + percentSum;
        // Negative when the fixed columns alone are wider than the table; the automatic columns
        // then stay at their minimum.
        const float remaining = width - used;
        // 3. Automatic columns share the rest.
        if (automatic > 0)
        {
            for (uint64_t c = 0; c < n; ++c)
            {
                const TableColumnWidth& column = columns[c];
                if (column.fixedWidth || column.percentage)
                    continue;
                // Above the sum of the maxima the surplus is shared by maximum; between the two
                // sums the widths are interpolated. Minima of 20 and 40 with maxima of 50 and 100
                // get 35 and 70 out of 105, which is halfway from 60 to 150. Where no column has a
                // maximum, which is common as contents are not measured, all get equal parts.
                if (remaining >= autoMax)
                    widths[c] = column.maximum + (autoMax > 0 ? (remaining - autoMax) * column.maximum / autoMax
                                                              : (remaining - autoMax) / static_cast<float>(automatic));
                else if (remaining < autoMin)
                    widths[c] = column.minimum;
                else
                    widths[c] = autoMax - autoMin > 0
                                    ? column.minimum + (column.maximum - column.minimum) * (remaining - autoMin) /
                                                           (autoMax - autoMin)
                                    : column.minimum;
            }
            // The automatic columns have taken the rest, so the others must not grow as well.
            // Without automatic columns the loop below widens the others in proportion: 100 and 50
            // in a width of 300 become 200 and 100.
            return;
        }
        // 4. Without automatic columns the others grow.
        if (remaining > 0 && n > 0)
            for (uint64_t c = 0; c < n; ++c)
                widths[c] += used > 0 ? widths[c] * remaining / used : remaining / static_cast<float>(n);
    }

    // Finds the width at which each percentage column can have its maximum while being just its
    // percentage of the table: a maximum of 50 at 20% asks for 250. The other columns have to fit
    // into what the percentages leave, so maxima of 60 beside 40% ask for 100.
    float PercentAdjustedMaxWidth(const core::Array<TableColumnWidth>& columns) noexcept
    {
        float largest = 0;
        float percentTotal = 0;
        float otherMaxima = 0;
        for (const TableColumnWidth& column : columns)
        {
            if (column.percentage && column.percentage.Value() > 0)
            {
                largest = std::max(largest, column.maximum * 100 / column.percentage.Value());
                percentTotal += column.percentage.Value();
            }
            else
                otherMaxima += column.maximum;
        }
        // Once the percentages reach 100 nothing is left for the other columns and no finite width
        // would do. A very large number stands in, which TableUsedWidth cuts back to the available
        // width.
        if (otherMaxima > 0 && percentTotal > 0)
            return percentTotal < 100 ? std::max(largest, otherMaxima * 100 / (100 - percentTotal))
                                      : std::max(largest, 1000000000.0f);
        return largest;
    }

    // Returns a content-box width. It reads the table's padding and border, so callers have to set
    // them first.
    float LayoutContext::TableUsedWidth(LayoutBox& table, float containingWidth, float availableWidth)
    {
        // 1. and 2. Metrics and the bounds they give.
        TableModel model;
        model.Build(*measurer, table);
        const float s = model.SpacingTotal();
        float minimum = s;
        float maximum = s;
        for (const TableColumnWidth& column : model.columns)
        {
            minimum += column.minimum;
            maximum += column.maximum;
        }
        const float e = table.padding.left + table.padding.right + table.border.left + table.border.right;
        // 3. Captions.
        IntrinsicSizer sizer(*measurer);
        for (LayoutBox* caption : model.grid.captions)
        {
            // Captions are laid out as wide as the border box, so the table's own edges count
            // towards their room. A caption that needs 120 with edges of 20 asks for a content
            // width of 100.
            const float m = sizer.OuterContribution(*caption).minContent;
            minimum = std::max(minimum, m - e);
            maximum = std::max(maximum, m - e);
        }
        const style::ComputedStyle* style = table.StyleForQueries();
        if (style == nullptr)
            return std::max(minimum, std::min(maximum, std::max(0.0f, availableWidth)));
        const bool borderBox = style->boxSizing == kTableBorderBox;
        // 4. By the width.
        float width = 0;
        // Keywords 1 and 2 are answered from the metrics alone, without regard to the space
        // available. Keyword 4 fills that space but does not go below the minimum.
        switch (style->widthKeyword)
        {
        case 1:
            width = minimum;
            break;
        case 2:
            width = maximum;
            break;
        case 4:
            width = std::max(minimum, availableWidth);
            break;
        default:
            if (style->widthKeyword == 3 || style->width.kind == kTableTaggedAuto)
            {
                // The result covers columns only, so the spacing is added before it is compared
                // with a maximum that already includes it.
                if (!model.fixedLayout)
                    maximum = std::max(maximum, PercentAdjustedMaxWidth(model.columns) + s);
                // The maximum if it fits, else the available width, but no less than the minimum.
                // A minimum of 80 and a maximum of 300 give 200 in a space of 200 and 80 in a
                // space of 50.
                width = std::max(minimum, std::min(maximum, std::max(0.0f, availableWidth)));
            }
            else
            {
                width = style->width.value.Resolve(containingWidth);
                if (borderBox)
                    width = std::max(0.0f, width - e);
                // A width too small for the columns or a caption gives way to the minimum.
                width = std::max(width, minimum);
            }
            break;
        }
        // 5. min-width and max-width.
        const SizeLimits limits = ToContentBoxLimits(*style, MinMaxWidth(*style, containingWidth), e);
        return limits.Clamp(width);
    }

    // Returns a content height for the rows to fill, or nothing when the rows alone decide.
    // TableLayout takes it as a lower bound, so taller rows still make the table taller.
    OptionalSize TableHeightTarget(const LayoutBox& table, float usedWidth, OptionalSize containingHeight)
    {
        const style::ComputedStyle* style = table.StyleForQueries();
        if (style == nullptr)
            return {};
        const float v = table.padding.top + table.padding.bottom + table.border.top + table.border.bottom;
        const float h = table.padding.left + table.padding.right + table.border.left + table.border.right;
        const SizeLimits limits = ToContentBoxLimits(*style, MinMaxHeight(*style, containingHeight), v);
        if (style->heightKeyword == 4 && containingHeight)
        {
            const float basis = table.parent != nullptr ? table.parent->content.width : usedWidth;
            const OptionalSize stretched = StretchSize(*style, 1, containingHeight, basis);
            // Without a stretched size the cases below still get their turn.
            if (stretched)
                return limits.Clamp(stretched.Value());
        }
        // A percentage with no containing height to resolve against counts as auto and falls
        // through to the aspect ratio and the minimum height.
        if (style->height.kind != kTableTaggedAuto && style->heightKeyword == 0 &&
            (!style->height.value.IsPercentage() || containingHeight))
        {
            float height = style->height.value.Resolve(containingHeight.ValueOr(0.0f));
            if (style->boxSizing == kTableBorderBox)
                height = std::max(0.0f, height - v);
            return limits.Clamp(height);
        }
        const AspectRatio ratio = PreferredAspectRatio(*style, nullptr);
        if (ratio.ratio > 0)
            return limits.Clamp(ratio.HeightFromWidth(usedWidth, h, v));
        // With nothing else to go by, a positive minimum height becomes the target itself.
        if (limits.minimum > 0)
            return limits.minimum;
        return {};
    }

    // Stacks the captions of one side downwards from y and returns where the last margin box ends,
    // or y unchanged if that side has none. The callers place whatever comes next at the returned
    // value. Side 0 is used above the table and side 1 below it; a caption without a style counts
    // as side 0.
    float LayoutContext::LayOutCaptions(LayoutBox& table, uint8_t side, float x, float width, float y)
    {
        for (LayoutBox* child : table.children)
        {
            if (child == nullptr || child->kind != BoxKind::TableCaption)
                continue;
            const style::ComputedStyle* style = child->StyleForQueries();
            const uint8_t captionSide = style == nullptr ? 0 : style->captionSide;
            if (captionSide != side)
                continue;
            // The top margin is needed before the layout, as it sets where the border box starts.
            // Each caption begins where the margin box before it ended, so the margins of
            // neighbours add up.
            ResolveVerticalMargins(*child, width);
            AvailableSpace space;
            space.x = x;
            space.width = width;
            space.direction = table.StyleForQueries() != nullptr ? table.style->direction : 0;
            LayOutBlockLevelBox(*this, *child, space, y + child->margin.top, false);
            const LayoutRect marginBox = child->MarginBox();
            y = marginBox.y + marginBox.height;
        }
        return y;
    }

    // Lays out a cell for a given border-box width and reports its height and baseline, both
    // measured from y. The height goes into the result only; TableLayout stretches the cell once
    // the rows are known.
    TableCellResult LayoutContext::LayOutTableCell(LayoutBox& cell, float x, float y, float width,
                                                   float containingWidth, const BoxSides* halfBorders)
    {
        const style::ComputedStyle* style = cell.StyleForQueries();
        // 1. Edges; no margins.
        if (style != nullptr)
            ApplyPaddingAndBorder(*style, cell, containingWidth);
        else
        {
            cell.padding = BoxSides();
            cell.border = BoxSides();
        }
        // Has to happen before the room inside the borders is worked out, since that depends on
        // the halves.
        if (halfBorders != nullptr)
            cell.border = *halfBorders;
        cell.margin = BoxSides();
        cell.hasLayoutResult = 1;
        // 2. The start padding is kept first when both do not fit.
        const bool rtl = style != nullptr && style->direction == 1;
        const float inside = std::max(0.0f, width - cell.border.left - cell.border.right);
        float cut = 0;
        // A width of 20 with borders of 2 + 2 leaves 16. Paddings of 12 + 12 then become 12 + 4. A
        // start padding of 20 is cut to 16, which leaves 4 in cut and nothing for the end padding.
        if (cell.padding.left + cell.padding.right > inside)
        {
            float& start = rtl ? cell.padding.right : cell.padding.left;
            float& end = rtl ? cell.padding.left : cell.padding.right;
            const float keptStart = std::min(start, inside);
            cut = start - keptStart;
            start = keptStart;
            end = std::min(end, inside - start);
        }
        // 3. The contents.
        cell.content.x = x + cell.border.left + cell.padding.left;
        cell.content.y = y + cell.border.top + cell.padding.top;
        cell.content.width = std::max(0.0f, width - cell.border.left - cell.border.right - cell.padding.left -
                                                cell.padding.right);
        LayOutContentsReusing(*this, cell, false, {}, {});
        // Moves the contents on by the part that was cut, so they start where the full start
        // padding would have put them; in a right-to-left cell that is to the left.
        if (cut != 0)
            cell.MoveContents(rtl ? -cut : cut, 0);
        // 4. The height.
        TableCellResult result;
        result.height = cell.BorderRect().height;
        // A length height acts as a minimum, so taller contents still win. Percentages are left
        // out.
        if (style != nullptr && style->height.kind != kTableTaggedAuto && style->heightKeyword == 0 &&
            !style->height.value.IsPercentage())
        {
            float specified = style->height.value.Resolve(0);
            // A content-box height does not include the edges, so they are added, except where
            // quirksMode is 2 and the height is taken as it stands.
            if (style->boxSizing != kTableBorderBox && style->quirksMode != 2)
                specified += cell.padding.top + cell.padding.bottom + cell.border.top + cell.border.bottom;
            result.height = std::max(result.height, specified);
        }
        // 5. The baseline.
        const core::Optional<float> first = cell.FirstBaseline();
        if (first)
        {
            result.baseline = first.Value() - y;
            result.hasBaseline = 1;
        }
        else
        {
            // Without a baseline in the contents the bottom of the content box stands in. A cell
            // with no content height reports none, so it does not affect the shared baseline of
            // its row.
            result.baseline = cell.content.y + cell.content.height - y;
            result.hasBaseline = cell.content.height > 0 ? 1 : 0;
        }
        return result;
    }

    // Expects the table's content.x and content.y to be set, with usedWidth as its content width.
    // Column widths come first because cell heights depend on them, then row heights, then final
    // positions. results is filled in the order of grid.cells, so results[i] belongs to
    // grid.cells[i] throughout.
    void TableLayout(LayoutContext& context, LayoutBox& table, float usedWidth, OptionalSize heightTarget)
    {
        // 1. Metrics and column widths.
        table.content.width = usedWidth;
        TableModel model;
        model.Build(*context.measurer, table);
        const TableGrid& grid = model.grid;
        const float sx = model.spacingH;
        const float sy = model.spacingV;
        const uint32_t columnCount = grid.columnCount;
        core::Array<float> widths;
        // The gaps belong to no column, so they come off before the width is shared.
        const float columnSpace = std::max(0.0f, usedWidth - model.SpacingTotal());
        if (model.fixedLayout)
            DistributeFixedColumnWidths(model.columns, columnSpace, widths);
        else
            DistributeColumnWidths(model.columns, columnSpace, true, widths);

        // 2. Collapsed columns.
        core::Array<uint8_t> collapsedColumn;
        collapsedColumn.Resize(columnCount);
        // Adds up the width of each collapsed column and one gap for each; the table gives this up
        // after the first pass.
        float k = 0;
        for (uint32_t c = 0; c < columnCount; ++c)
        {
            const LayoutBox* column = grid.columns[c];
            // A column is also collapsed through the group that holds it.
            const bool collapsed =
                column != nullptr && (IsCollapsedVisibility(column) ||
                                      (column->parent != nullptr && column->parent->kind == BoxKind::TableColumnGroup &&
                                       IsCollapsedVisibility(column->parent)));
            collapsedColumn[c] = collapsed ? 1 : 0;
            if (collapsed)
                k += widths[c] + sx;
        }

        // 3. Column positions.
        const style::ComputedStyle* style = table.StyleForQueries();
        const bool rtl = style != nullptr && style->direction == 1;
        core::Array<float> positions;
        positions.Resize(columnCount);
        float cursor = table.content.x + sx;
        for (uint32_t c = 0; c < columnCount; ++c)
        {
            positions[c] = cursor;
            // A collapsed column does not move the cursor, so the next visible column starts at
            // the same place and no second gap appears.
            if (!collapsedColumn[c])
                cursor += widths[c] + sx;
        }
        if (rtl)
        {
            const float end = table.content.x + table.content.width;
            // Mirrors a column within the table. With contents from 10 to 110, a first column at
            // 10 that is 30 wide moves to 110 - 10 + 10 - 30 = 80 and so ends at the right edge.
            for (uint32_t c = 0; c < columnCount; ++c)
                positions[c] = collapsedColumn[c] ? 0 : end - positions[c] + table.content.x - widths[c];
        }

        // 4. Cells, first pass.
        core::Array<TableCellResult> results;
        const float cellContaining = std::max(0.0f, usedWidth - 2 * sx);
        for (const TableCellSlot& slot : grid.cells)
        {
            const uint32_t last = std::min(columnCount, slot.column + slot.columnSpan) - 1;
            float width = static_cast<float>(slot.columnSpan - 1) * sx;
            for (uint32_t c = slot.column; c <= last; ++c)
                width += widths[c];
            // In a right-to-left table the last spanned column lies furthest left, so it gives the
            // cell its x.
            const float x = positions[rtl ? last : slot.column];
            const BoxSides half = model.collapsing ? CellCollapsedBorders(model.borders, slot) : BoxSides();
            // The y of 0 is provisional, step 9 moves the cell. Collapsed columns still count at
            // full width here, so the contents are laid out as if those columns were visible.
            results.PushBack(
                context.LayOutTableCell(*slot.cell, x, 0, width, cellContaining, model.collapsing ? &half : nullptr));
            // collapsedWidth sums up all collapsed columns under the cell, leading just the widths
            // of those before the first visible one. The cell is narrowed by the former and its
            // contents move left by the latter; as they were laid out for the full width, the cell
            // has to clip them.
            float leading = 0;
            float collapsedWidth = 0;
            bool leadingRun = true;
            for (uint32_t c = slot.column; c <= last; ++c)
            {
                if (collapsedColumn[c])
                {
                    collapsedWidth += widths[c] + (c < last ? sx : 0);
                    if (leadingRun)
                        leading += widths[c];
                }
                else
                    leadingRun = false;
            }
            if (collapsedWidth > 0)
            {
                slot.cell->MoveContents(-leading, 0);
                slot.cell->content.width = std::max(0.0f, slot.cell->content.width - collapsedWidth);
                slot.cell->clipsContent = 1;
            }
        }

        // 5. Collapsed columns take no room.
        for (uint32_t c = 0; c < columnCount; ++c)
            if (collapsedColumn[c])
                widths[c] = 0;
        // Only now, after the first pass has used the full widths, do the collapsed columns lose
        // theirs and the table shrink.
        table.content.width = std::max(0.0f, usedWidth - k);

        // 6. Row heights.
        const uint64_t rowCount = grid.rows.Count();
        core::Array<float> heights;
        core::Array<float> baselines;
        core::Array<uint8_t> collapsedRow;
        core::Array<uint8_t> fixedRow;
        heights.Resize(rowCount);
        baselines.Resize(rowCount);
        collapsedRow.Resize(rowCount);
        fixedRow.Resize(rowCount);
        uint64_t visibleRows = 0;
        for (uint64_t r = 0; r < rowCount; ++r)
        {
            collapsedRow[r] = IsCollapsedVisibility(grid.rows[r].row) ? 1 : 0;
            visibleRows += collapsedRow[r] ? 0 : 1;
        }
        const auto cellAlign = [](const LayoutBox& cell) -> uint8_t {
            const style::ComputedStyle* cellStyle = cell.StyleForQueries();
            return cellStyle == nullptr ? 0 : cellStyle->verticalAlign.kind;
        };
        // Any kind but the three named counts as baseline-aligned, and so does a cell without a
        // style.
        const auto isBaselineAligned = [&](const LayoutBox& cell) {
            const uint8_t align = cellAlign(cell);
            return align != kTableAlignTop && align != kTableAlignBottom && align != kTableAlignMiddle;
        };
        // The shared baselines need a loop of their own: the next loop has to know a row's final
        // baseline to tell how far each cell is pushed down. Cells that span several rows stay
        // out.
        for (uint64_t i = 0; i < grid.cells.Count(); ++i)
        {
            const TableCellSlot& slot = grid.cells[i];
            if (slot.rowSpan == 1 && !collapsedRow[slot.row] && results[i].hasBaseline && isBaselineAligned(*slot.cell))
                baselines[slot.row] = std::max(baselines[slot.row], results[i].baseline);
        }
        for (uint64_t i = 0; i < grid.cells.Count(); ++i)
        {
            const TableCellSlot& slot = grid.cells[i];
            if (slot.rowSpan != 1 || collapsedRow[slot.row])
                continue;
            float height = results[i].height;
            // Two cells, both 20 tall with baselines at 10 and 16: the first has to move down by 6
            // and so needs 26, which becomes the row's height.
            if (isBaselineAligned(*slot.cell) && results[i].hasBaseline)
                height += std::max(0.0f, baselines[slot.row] - results[i].baseline);
            heights[slot.row] = std::max(heights[slot.row], height);
            const style::ComputedStyle* cellStyle = slot.cell->StyleForQueries();
            // A length height on one cell is enough to keep the row from growing in step 7 as long
            // as another visible row has none.
            if (cellStyle != nullptr && IsTableLengthSize(cellStyle->height, cellStyle->heightKeyword))
                fixedRow[slot.row] = 1;
        }
        for (uint64_t r = 0; r < rowCount; ++r)
        {
            const LayoutBox* row = grid.rows[r].row;
            const style::ComputedStyle* rowStyle = row->StyleForQueries();
            if (collapsedRow[r] || rowStyle == nullptr || !IsTableLengthSize(rowStyle->height, rowStyle->heightKeyword))
                continue;
            heights[r] = std::max(heights[r], rowStyle->height.value.Resolve(0));
            fixedRow[r] = 1;
        }
        // Comes after the one-row cells and row heights, so a spanning cell asks only for what is
        // missing, all of it from its last visible row. Rows of 20 and 30 with a spacing of 2
        // offer 52, so a cell 70 tall adds 18 to the second. Spanning cells later in the list
        // already see the taller row.
        for (uint64_t i = 0; i < grid.cells.Count(); ++i)
        {
            const TableCellSlot& slot = grid.cells[i];
            if (slot.rowSpan < 2)
                continue;
            float spanned = 0;
            uint64_t visible = 0;
            // rowCount stands for no visible row; a cell whose rows are all collapsed adds no
            // height anywhere.
            uint64_t lastVisible = rowCount;
            for (uint64_t r = slot.row; r < slot.row + slot.rowSpan; ++r)
                if (!collapsedRow[r])
                {
                    spanned += heights[r] + (visible > 0 ? sy : 0);
                    ++visible;
                    lastVisible = r;
                }
            if (lastVisible < rowCount && results[i].height > spanned)
                heights[lastVisible] += results[i].height - spanned;
        }

        // 7. The content height, with the target shared out.
        float total = visibleRows > 0 ? static_cast<float>(visibleRows + 1) * sy : 0;
        for (uint64_t r = 0; r < rowCount; ++r)
            total += collapsedRow[r] ? 0 : heights[r];
        // Spare height goes to the rows without a length height, in proportion: 20 and 40 with 30
        // to spare become 30 and 60. Only if each visible row has a length height do they all
        // grow. Where the heights add up to 0 the parts are equal. With no visible row there is
        // nothing to grow.
        if (heightTarget && heightTarget.Value() > total && visibleRows > 0)
        {
            const float d = heightTarget.Value() - total;
            float flexibleTotal = 0;
            uint64_t flexibleCount = 0;
            float allTotal = 0;
            for (uint64_t r = 0; r < rowCount; ++r)
            {
                if (collapsedRow[r])
                    continue;
                allTotal += heights[r];
                if (!fixedRow[r])
                {
                    flexibleTotal += heights[r];
                    ++flexibleCount;
                }
            }
            for (uint64_t r = 0; r < rowCount; ++r)
            {
                if (collapsedRow[r])
                    continue;
                if (flexibleCount > 0)
                {
                    if (!fixedRow[r])
                        heights[r] += flexibleTotal > 0 ? d * heights[r] / flexibleTotal
                                                        : d / static_cast<float>(flexibleCount);
                }
                else
                    heights[r] += allTotal > 0 ? d * heights[r] / allTotal : d / static_cast<float>(visibleRows);
            }
            table.content.height = heightTarget.Value();
        }
        else
            table.content.height = heightTarget ? std::max(heightTarget.Value(), total) : total;

        // 8. Row positions.
        core::Array<float> rowY;
        rowY.Resize(rowCount);
        float y = table.content.y;
        for (uint64_t r = 0; r < rowCount; ++r)
        {
            if (collapsedRow[r])
            {
                // A collapsed row takes neither height nor gap; it sits at the bottom of the
                // visible row before it, or at the table's top.
                heights[r] = 0;
                rowY[r] = y;
                continue;
            }
            rowY[r] = y + sy;
            y = rowY[r] + heights[r];
        }

        // 9. Cells, second pass: placed, grown and aligned.
        for (uint64_t i = 0; i < grid.cells.Count(); ++i)
        {
            const TableCellSlot& slot = grid.cells[i];
            LayoutBox& cell = *slot.cell;
            float spanHeight = static_cast<float>(slot.rowSpan - 1) * sy;
            for (uint64_t r = slot.row; r < slot.row + slot.rowSpan; ++r)
                spanHeight += heights[r];
            const LayoutRect border = cell.BorderRect();
            // Only y was provisional. The distance is measured from the border box, because that
            // is what has to meet the top of the row.
            cell.MoveBy(0, rowY[slot.row] - border.y);
            const float edges = cell.padding.top + cell.padding.bottom + cell.border.top + cell.border.bottom;
            const float before = cell.content.height;
            // A cell only grows here, never shrinks. What it gains is the room in which its
            // contents are then aligned: none of it goes above them for top, half for middle and
            // all for bottom.
            cell.content.height = std::max(cell.content.height, spanHeight - edges);
            const float grown = cell.content.height - before;
            const uint8_t align = cellAlign(cell);
            // Baseline-aligned contents do not depend on the room gained. They move down until
            // their baseline meets that of the cell's first row, and stay put if they are already
            // at or below it.
            float down = 0;
            if (align == kTableAlignBottom)
                down = grown;
            else if (align == kTableAlignMiddle)
                down = grown / 2;
            else if (align != kTableAlignTop && results[i].hasBaseline)
                down = std::max(0.0f, baselines[slot.row] - results[i].baseline);
            cell.MoveContentsDown(down);
        }

        // 10. Rows.
        for (uint64_t r = 0; r < rowCount; ++r)
        {
            LayoutBox& row = *grid.rows[r].row;
            ClearGeometry(row);
            row.content = LayoutRect{table.content.x + sx, rowY[r], std::max(0.0f, usedWidth - 2 * sx), heights[r]};
            row.hasLayoutResult = 1;
        }
        // 11. Row groups.
        for (LayoutBox* child : table.children)
        {
            if (child == nullptr || child->kind != BoxKind::TableRowGroup)
                continue;
            ClearGeometry(*child);
            child->hasLayoutResult = 1;
            bool first = true;
            // The first row gives the group its position and width. Each further row stretches the
            // height to its own bottom, which takes in the gaps between them. A group without rows
            // keeps the cleared geometry.
            for (const LayoutBox* row : child->children)
            {
                if (row == nullptr || row->kind != BoxKind::TableRow)
                    continue;
                if (first)
                {
                    child->content = row->content;
                    first = false;
                }
                else
                    child->content.height = row->content.y + row->content.height - child->content.y;
            }
        }
        // 12. Columns and column groups.
        const float bottom = rowCount > 0 ? rowY[rowCount - 1] + heights[rowCount - 1] : table.content.y;
        const LayoutBox* previous = nullptr;
        for (uint32_t c = 0; c < columnCount; ++c)
        {
            LayoutBox* column = grid.columns[c];
            if (column == nullptr)
            {
                previous = nullptr;
                continue;
            }
            const float right = positions[c] + widths[c];
            // An element that stands for several neighbouring columns comes up again here. Its
            // rectangle is kept and only the width changes, as clearing it again would lose where
            // it began.
            if (column == previous)
                column->content.width = right - column->content.x;
            else
            {
                ClearGeometry(*column);
                column->content = LayoutRect{positions[c], table.content.y, widths[c], bottom - table.content.y};
                column->hasLayoutResult = 1;
                LayoutBox* group = column->parent;
                if (group != nullptr && group->kind == BoxKind::TableColumnGroup && group != column)
                {
                    // The group starts from the rectangle of its first child; columns after that
                    // change only its width, so they have to be visited in grid order.
                    if (!group->children.IsEmpty() && group->children[0] == column)
                    {
                        ClearGeometry(*group);
                        group->content = column->content;
                        group->hasLayoutResult = 1;
                    }
                    else
                        group->content.width = right - group->content.x;
                }
            }
            previous = column;
        }
        // 13. Collapsed-border rectangles.
        table.collapsedBorders.Clear();
        // The old rectangles are already dropped, so a table that no longer collapses its borders,
        // or has no rows or columns, ends up with none.
        if (model.collapsing && rowCount > 0 && columnCount > 0)
        {
            core::Array<float> columnEdges;
            for (uint32_t k = 0; k < columnCount; ++k)
            {
                // The edges are listed from left to right, but a right-to-left table has column 0
                // on the right, so its columns are read backwards.
                const uint32_t c = rtl ? columnCount - 1 - k : k;
                columnEdges.PushBack(positions[c]);
            }
            // With no spacing, one left edge per column also serves as the right edge of its
            // neighbour, and only the outermost right edge has to be added.
            const uint32_t rightmost = rtl ? 0 : columnCount - 1;
            columnEdges.PushBack(positions[rightmost] + widths[rightmost]);
            core::Array<float> rowEdges;
            for (uint64_t r = 0; r < rowCount; ++r)
                rowEdges.PushBack(rowY[r]);
            rowEdges.PushBack(rowY[rowCount - 1] + heights[rowCount - 1]);
            BuildCollapsedBorderRects(model.borders, columnEdges, rowEdges, table.collapsedBorders);
        }
    }

    void LayoutContext::ApplyTableRelativeOffsets(LayoutBox& table)
    {
        const style::ComputedStyle* style = table.StyleForQueries();
        ApplyRelativeOffsetsBelow(table, style != nullptr && style->direction == 1);
    }

    // Lays out a table in the normal flow; top is where its top captions begin, or its border box
    // if there are none. The table's own margin.top and margin.bottom are not assigned in this
    // method.
    void LayoutContext::LayOutTable(LayoutBox& table, const AvailableSpace& space, float top)
    {
        const style::ComputedStyle* style = table.StyleForQueries();
        table.hasLayoutResult = 1;
        // 1. and 2. Edges, margins and the used width.
        if (style != nullptr)
        {
            ApplyPaddingAndBorder(*style, table, space.width);
            // Auto margins count as 0 just to find the available width. ResolveHorizontalMargins
            // settles them once the table's width is known.
            table.margin.left = style->marginLeft.kind == kTableTaggedAuto ? 0 : style->marginLeft.value.Resolve(space.width);
            table.margin.right =
                style->marginRight.kind == kTableTaggedAuto ? 0 : style->marginRight.value.Resolve(space.width);
        }
        else
        {
            table.padding = BoxSides();
            table.border = BoxSides();
            table.margin.left = table.margin.right = 0;
        }
        const float edges = table.padding.left + table.padding.right + table.border.left + table.border.right;
        const float width =
            TableUsedWidth(table, space.width, space.width - table.margin.left - table.margin.right - edges);
        // 3. Margins for that width.
        if (style != nullptr)
            ResolveHorizontalMargins(*style, table, space.width, false, width, space.direction, space.legacyAlignment);
        table.content.width = width;
        // 4. Top captions, then the table.
        const float x = space.x + table.margin.left;
        const float borderWidth = width + edges;
        // Done before the grid, because the end of the top captions decides where the table's
        // border box starts.
        const float captionsEnd = LayOutCaptions(table, 0, x, borderWidth, top);
        table.content.x = x + table.border.left + table.padding.left;
        table.content.y = captionsEnd + table.border.top + table.padding.top;
        // 5. The grid.
        TableLayout(*this, table, width, TableHeightTarget(table, width, space.height));
        // 6. Bottom captions and relative offsets.
        const LayoutRect border = table.BorderRect();
        // The border box is read after the grid, when the table's height is final.
        LayOutCaptions(table, 1, x, borderWidth, border.y + border.height);
        // Has to come last: it moves boxes whose unshifted positions the steps above still measure
        // and stack by.
        ApplyTableRelativeOffsets(table);
    }

    // Lays the table out with its margin box at the origin and returns the distance from the top
    // of that box to the baseline. The captions are counted into the margins, so the margin box
    // covers them too.
    float LayoutContext::LayOutTableAtomic(LayoutBox& table, float availableWidth)
    {
        const style::ComputedStyle* style = table.StyleForQueries();
        table.hasLayoutResult = 1;
        if (style != nullptr)
        {
            ApplyPaddingAndBorder(*style, table, availableWidth);
            const auto margin = [availableWidth](const style::TaggedLP& value) {
                return value.kind == kTableTaggedAuto ? 0.0f : value.value.Resolve(availableWidth);
            };
            table.margin = BoxSides{margin(style->marginTop), margin(style->marginRight), margin(style->marginBottom),
                                    margin(style->marginLeft)};
        }
        else
        {
            table.padding = BoxSides();
            table.border = BoxSides();
            table.margin = BoxSides();
        }
        const float edges = table.padding.left + table.padding.right + table.border.left + table.border.right;
        const float width = TableUsedWidth(table, availableWidth,
                                           availableWidth - table.margin.left - table.margin.right - edges);
        table.content.width = width;
        const float x = table.margin.left;
        const float borderWidth = width + edges;
        // Top captions stack inside the top margin.
        const float captionsEnd = LayOutCaptions(table, 0, x, borderWidth, table.margin.top);
        // A top margin of 10 and a caption 20 tall end at 30, which becomes the top margin. The
        // border box then starts at 30 and the margin box still at 0.
        table.margin.top = captionsEnd;
        table.content.x = x + table.border.left + table.padding.left;
        table.content.y = captionsEnd + table.border.top + table.padding.top;
        // No containing height is passed, so a percentage height on the table counts as auto.
        TableLayout(*this, table, width, TableHeightTarget(table, width, {}));
        const LayoutRect border = table.BorderRect();
        const float bottomStart = border.y + border.height;
        const float bottomEnd = LayOutCaptions(table, 1, x, borderWidth, bottomStart);
        // Added rather than assigned, unlike at the top: the top captions started below the margin
        // and their end includes it, while the stack at the bottom starts at the border box.
        table.margin.bottom += bottomEnd - bottomStart;
        ApplyTableRelativeOffsets(table);
        // The baseline of the first row.
        const LayoutBox* row = table.FirstRow();
        // Without a row the baseline is the bottom edge of the margin box.
        if (row == nullptr)
            return table.MarginBox().height;
        const core::Optional<float> first = TableRowBaseline(*row);
        // Relative offsets of the row and its group move them, not the table's baseline.
        float shift = 0;
        // The positions read here already contain the offsets applied above. Summing them from the
        // row up to the table, which is left out, gives what to subtract; TableRowBaseline has
        // already taken off the offsets of the cells.
        for (const LayoutBox* part = row; part != nullptr && part != &table; part = part->parent)
            shift += part->relativeOffset.y;
        return (first ? first.Value() : row->content.y + row->content.height) - shift - table.MarginBox().y;
    }

    // Gives the lowest first baseline among the baseline-aligned cells, failing that the lowest
    // content bottom of any cell, and nothing for a row without cells. It reads positions, so the
    // row has to be laid out and its cells aligned. Each cell's own relative offset is taken off
    // again.
    core::Optional<float> TableRowBaseline(const LayoutBox& row) noexcept
    {
        bool aligned = false;
        bool anyCell = false;
        float alignedBaseline = 0;
        float lowestBottom = 0;
        for (const LayoutBox* cell : row.children)
        {
            if (cell == nullptr || cell->kind != BoxKind::TableCell)
                continue;
            const float bottom = cell->content.y + cell->content.height - cell->relativeOffset.y;
            lowestBottom = anyCell ? std::max(lowestBottom, bottom) : bottom;
            anyCell = true;
            const style::ComputedStyle* style = cell->StyleForQueries();
            const uint8_t align = style == nullptr ? 0 : style->verticalAlign.kind;
            // Cells aligned to the top, bottom or middle give no baseline, but they have already
            // counted towards lowestBottom.
            if (align == kTableAlignTop || align == kTableAlignBottom || align == kTableAlignMiddle)
                continue;
            const core::Optional<float> first = cell->FirstBaseline();
            if (!first)
                continue;
            const float baseline = first.Value() - cell->relativeOffset.y;
            alignedBaseline = aligned ? std::max(alignedBaseline, baseline) : baseline;
            aligned = true;
        }
        if (aligned)
            return alignedBaseline;
        if (anyCell)
            return lowestBottom;
        return {};
    }

    // For a box that is not a table this is just the bottom of its border box. The maximum is
    // needed because captions above the table end higher up and must not change the result.
    float TableBottomWithCaptions(const LayoutBox& box) noexcept
    {
        const LayoutRect border = box.BorderRect();
        float bottom = border.y + border.height;
        if (box.kind != BoxKind::Table && box.kind != BoxKind::InlineTable)
            return bottom;
        for (const LayoutBox* child : box.children)
            if (child != nullptr && child->kind == BoxKind::TableCaption)
            {
                const LayoutRect marginBox = child->MarginBox();
                bottom = std::max(bottom, marginBox.y + marginBox.height);
            }
        return bottom;
    }
}
