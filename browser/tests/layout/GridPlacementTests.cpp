// Grid item placement: definite items, locked rows, sparse and dense
// auto-placement, implicit tracks before the explicit grid.

#include "browser/css/GridPlacementValues.h"
#include "browser/css/GridTrackValues.h"
#include "browser/layout/GridPlacement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace grid_placement_tests
{
using namespace browser::layout;
using browser::style::ComputedStyle;

namespace
{
    const browser::style::FontContext kPlacementFont{16, 8, 16};

    // Whitespace tokens are dropped, so Count() covers the significant tokens alone; callers pass
    // it to the parsers as the end of the value.
    browser::css::TokenVector PlacementLayoutValue(const char* text)
    {
        browser::css::TokenVector value;
        for (browser::css::Token& token : browser::css::Tokenize(text))
            if (token.kind != browser::css::TokenKind::Whitespace)
                value.PushBack(std::move(token));
        return value;
    }

    // An item from "column-start / column-end" and "row-start / row-end" texts.
    ComputedStyle Item(const char* column, const char* row)
    {
        ComputedStyle item;
        // Both parses write into this one pair, so the column lines must be copied into the item
        // before the row text is parsed.
        browser::style::GridLine lines[2];
        auto c = PlacementLayoutValue(column);
        EXPECT_TRUE(browser::css::ParseGridPlacement(c, c.Count(), 2, lines)) << column;
        item.gridColumnStart = lines[0];
        item.gridColumnEnd = lines[1];
        auto r = PlacementLayoutValue(row);
        EXPECT_TRUE(browser::css::ParseGridPlacement(r, r.Count(), 2, lines)) << row;
        item.gridRowStart = lines[0];
        item.gridRowEnd = lines[1];
        return item;
    }

    // "row,column" of each item's start, joined by spaces.
    std::string Place(const ComputedStyle& container, const std::vector<ComputedStyle>& styles,
                      GridPlacement* out = nullptr)
    {
        // The second argument picks the axis: 1 for columns, 0 for rows.
        GridLines columns = BuildGridLines(container, 1, 0);
        GridLines rows = BuildGridLines(container, 0, 0);
        // Holds pointers into the caller's vector, so the styles must stay where they are until
        // placement is done.
        core::Array<const ComputedStyle*> items;
        for (const ComputedStyle& s : styles)
            items.PushBack(&s);
        GridPlacement placement = PlaceGridItems(container, columns, rows, items);
        std::string text;
        for (uint64_t i = 0; i < items.Count(); ++i)
            text += (i ? " " : "") + std::to_string(placement.rows[i].start) + "," +
                    std::to_string(placement.columns[i].start);
        // The move comes last because the text above is read from the placement.
        if (out != nullptr)
            *out = std::move(placement);
        return text;
    }

    // Sets the column template alone, so the rows in tests using this container are implicit.
    ComputedStyle Container(const char* columns)
    {
        ComputedStyle style;
        auto v = PlacementLayoutValue(columns);
        EXPECT_TRUE(browser::css::ParseGridTemplate(v, 0, v.Count(), kPlacementFont, style.gridTemplateColumns));
        return style;
    }
}

TEST(GridPlacement, RowFlowFillsAndWraps)
{
    ComputedStyle grid = Container("1fr 1fr 1fr");
    std::vector<ComputedStyle> items(5, Item("auto", "auto"));
    GridPlacement placement;
    // Three columns take the first three items in row 0; the fourth and fifth wrap to row 1, which
    // gives two rows.
    EXPECT_EQ(Place(grid, items, &placement), "0,0 0,1 0,2 1,0 1,1");
    EXPECT_EQ(placement.rowCount, 2);
    EXPECT_EQ(placement.columnCount, 3);

    // A span wider than the explicit grid widens it first.
    std::vector<ComputedStyle> wide = {Item("auto", "auto"), Item("span 4", "auto"), Item("auto", "auto")};
    // With four columns, the spanning item does not fit beside the first item in row 0 and takes
    // all of row 1. The third item then follows it in row 2.
    EXPECT_EQ(Place(grid, wide, &placement), "0,0 1,0 2,0");
    EXPECT_EQ(placement.columnCount, 4);
}

TEST(GridPlacement, SparseAndDensePacking)
{
    ComputedStyle grid = Container("1fr 1fr 1fr");
    // The span of 3 cannot share row 0 with the first item, so cells 0,1 and 0,2 stay free. Where
    // the last item lands tells the two packing modes apart.
    std::vector<ComputedStyle> items = {Item("auto", "auto"), Item("span 3", "auto"), Item("auto", "auto")};
    EXPECT_EQ(Place(grid, items), "0,0 1,0 2,0") << "sparse never goes back to the hole";
    grid.gridAutoFlowDense = 1;
    EXPECT_EQ(Place(grid, items), "0,0 1,0 0,1") << "dense fills the hole";
}

TEST(GridPlacement, LockedRowsNegativeLinesAndColumnFlow)
{
    ComputedStyle grid = Container("1fr 1fr 1fr");
    std::vector<ComputedStyle> locked = {Item("auto", "2"), Item("auto", "2"), Item("1", "1")};
    EXPECT_EQ(Place(grid, locked), "1,0 1,1 0,0");

    ComputedStyle two = Container("1fr 1fr");
    // Two columns have three lines, so -3 is the first line and -5 lies two tracks before it.
    // Those two implicit columns give an offset of 2 and a count of 4, and the item's start is
    // reported from the first implicit column, hence 0.
    std::vector<ComputedStyle> negative = {Item("-5", "1")};
    GridPlacement placement;
    EXPECT_EQ(Place(two, negative, &placement), "0,0");
    EXPECT_EQ(placement.columnOffset, 2);
    EXPECT_EQ(placement.columnCount, 4);

    // No column template is set: two items fill the two 10px rows of the first column, and the
    // third opens an implicit second column.
    ComputedStyle columnFlow;
    columnFlow.gridAutoFlow = 1;
    auto rowsValue = PlacementLayoutValue("10px 10px");
    ASSERT_TRUE(browser::css::ParseGridTemplate(rowsValue, 0, rowsValue.Count(), kPlacementFont,
                                                columnFlow.gridTemplateRows));
    std::vector<ComputedStyle> items(3, Item("auto", "auto"));
    EXPECT_EQ(Place(columnFlow, items), "0,0 1,0 0,1");

    // Null items take auto places of span 1.
    core::Array<const ComputedStyle*> withNull;
    withNull.PushBack(nullptr);
    withNull.PushBack(nullptr);
    GridLines columns = BuildGridLines(grid, 1, 0);
    GridLines rows = BuildGridLines(grid, 0, 0);
    GridPlacement nulls = PlaceGridItems(grid, columns, rows, withNull);
    EXPECT_EQ(nulls.columns[1].start, 1);
}

TEST(GridPlacement, DensePackingOfManyItemsFillsEveryHole)
{
    // Spans of 3 and 2 among single cells leave holes at row ends; dense
    // packing must give each later single cell the first free cell in row
    // order, however many rows it searches past.
    ComputedStyle grid = Container("repeat(100, 10px)");
    grid.gridAutoFlowDense = 1;
    // One object for each shape: the items point at these, and the check below recognises a single
    // cell by its address.
    const ComputedStyle single = Item("auto", "auto");
    const ComputedStyle three = Item("span 3", "auto");
    const ComputedStyle two = Item("span 2", "auto");
    std::vector<const ComputedStyle*> kinds;
    // The test for 5 comes before the one for 7, so index 35 is a span of 3, not 2. From 3000 on
    // there are only single cells, which fill the holes left before them.
    for (int i = 0; i < 6000; ++i)
        kinds.push_back(i < 3000 ? (i % 5 == 0 ? &three : i % 7 == 0 ? &two : &single) : &single);
    core::Array<const ComputedStyle*> items;
    for (const ComputedStyle* kind : kinds)
        items.PushBack(kind);
    GridLines columns = BuildGridLines(grid, 1, 0);
    GridLines rows = BuildGridLines(grid, 0, 0);
    const GridPlacement placement = PlaceGridItems(grid, columns, rows, items);
    ASSERT_EQ(placement.columnCount, 100);

    std::vector<std::vector<int>> cells(placement.rowCount, std::vector<int>(100, 0));
    // Starting at -1 makes the hole check run over no cells if no single was placed.
    int64_t lastSingle = -1;
    for (uint64_t i = 0; i < items.Count(); ++i)
    {
        const GridSpan r = placement.rows[i], c = placement.columns[i];
        // Bounds are checked before the spans index the cell table; span ends are exclusive.
        ASSERT_TRUE(r.start >= 0 && r.end <= placement.rowCount && c.start >= 0 && c.end <= 100) << i;
        // The post-increment compares the old count and marks the cell in one step, so a second
        // item on the same cell sees 1 and fails.
        for (int y = r.start; y < r.end; ++y)
            for (int x = c.start; x < c.end; ++x)
                ASSERT_EQ(cells[y][x]++, 0) << "items overlap at " << y << "," << x;
        // Cells are numbered in row order, so row 2, column 5 is 205. Each single overwrites the
        // value, leaving that of the last one in item order.
        if (items[i] == &single)
            lastSingle = int64_t(r.start) * 100 + c.start;
    }
    // A free cell before the last single would have been taken by it, so each must hold exactly
    // one item. Cells after it may be free and are not checked.
    for (int64_t cell = 0; cell < lastSingle; ++cell)
        ASSERT_EQ(cells[cell / 100][cell % 100], 1) << "hole left at " << cell / 100 << "," << cell % 100;
}

TEST(GridPlacement, DensePackingMatchesAPlainCellSearch)
{
    // A seeded mix of shapes, spans in both axes and fixed columns, placed
    // densely and compared with a search of every cell in row order.
    const int width = 12;
    ComputedStyle grid = Container("repeat(12, 10px)");
    grid.gridAutoFlowDense = 1;
    // The position in this list is the kind that indexes the span and column tables below, so all
    // four must change together. Listing the plain shape twice doubles its share.
    const char* const shapes[][2] = {{"auto", "auto"},   {"auto", "auto"}, {"span 2", "auto"}, {"span 5", "auto"},
                                     {"auto", "span 2"}, {"3", "auto"},    {"7 / span 3", "auto"},
                                     {"10", "span 3"}, {"5", "auto"}};
    // Filled completely before any item takes an address, since growing the vector would move the
    // styles.
    std::vector<ComputedStyle> kinds;
    for (const auto& shape : shapes)
        kinds.push_back(Item(shape[0], shape[1]));
    std::vector<int> order;
    uint64_t state = 12345;
    for (int i = 0; i < 3000; ++i)
    {
        // Unsigned arithmetic wraps, which the generator relies on. The upper bits are used
        // because the low bits of such a generator repeat quickly.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        order.push_back(static_cast<int>((state >> 33) % std::size(shapes)));
    }
    core::Array<const ComputedStyle*> items;
    for (int kind : order)
        items.PushBack(&kinds[kind]);
    GridLines columns = BuildGridLines(grid, 1, 0);
    GridLines rows = BuildGridLines(grid, 0, 0);
    const GridPlacement placement = PlaceGridItems(grid, columns, rows, items);

    std::vector<std::vector<bool>> taken;
    // Rows not yet in the table count as free, so a search always ends. The width is not checked
    // here: the caller must keep column + columnSpan within 12.
    const auto fits = [&](int row, int rowSpan, int column, int columnSpan) {
        for (int y = row; y < row + rowSpan; ++y)
            for (int x = column; x < column + columnSpan; ++x)
                if (y < static_cast<int>(taken.size()) && taken[y][x])
                    return false;
        return true;
    };
    const int columnSpans[] = {1, 1, 2, 5, 1, 1, 3, 1, 1};
    const int rowSpans[] = {1, 1, 1, 1, 2, 1, 1, 3, 1};
    // Zero-based, with -1 for an automatic column: "7 / span 3" becomes column 6 with a span of 3.
    const int fixedColumns[] = {-1, -1, -1, -1, -1, 2, 6, 9, 4};
    for (uint64_t i = 0; i < items.Count(); ++i)
    {
        const int kind = order[i], w = columnSpans[kind], h = rowSpans[kind];
        // Each search begins again at row 0, which is what makes the expected result dense.
        int row = 0, column = fixedColumns[kind] < 0 ? 0 : fixedColumns[kind];
        while (!fits(row, h, column, w))
        {
            // A span of 5 is tried up to column 7, then from column 0 of the next row. An item
            // with a fixed column only moves down.
            if (fixedColumns[kind] < 0 && column + w < width)
                ++column;
            else
            {
                ++row;
                column = fixedColumns[kind] < 0 ? 0 : fixedColumns[kind];
            }
        }
        while (static_cast<int>(taken.size()) < row + h)
            taken.emplace_back(width, false);
        for (int y = row; y < row + h; ++y)
            for (int x = column; x < column + w; ++x)
                taken[y][x] = true;
        // Stops at the first mismatch, as each later position depends on the cells taken before
        // it.
        ASSERT_EQ(placement.rows[i].start, row) << "item " << i;
        ASSERT_EQ(placement.columns[i].start, column) << "item " << i;
    }
}

TEST(GridPlacement, DenseRowLockedItemsMatchAPlainCellSearch)
{
    // Thousands of items locked to three rows, each searching its rows for the
    // first free columns: the grid widens to hold them all.
    ComputedStyle grid = Container("repeat(4, 10px)");
    grid.gridAutoFlowDense = 1;
    // "2 / span 2" covers row indexes 1 and 2, so it competes with both the second and the fourth
    // shape.
    const char* const shapes[][2] = {{"auto", "1"}, {"span 2", "2"}, {"auto", "2 / span 2"}, {"auto", "3"}};
    const int columnSpans[] = {1, 2, 1, 1};
    const int firstRows[] = {0, 1, 1, 2};
    const int rowSpans[] = {1, 1, 2, 1};
    std::vector<ComputedStyle> kinds;
    for (const auto& shape : shapes)
        kinds.push_back(Item(shape[0], shape[1]));
    std::vector<int> order;
    core::Array<const ComputedStyle*> items;
    for (int i = 0; i < 3000; ++i)
    {
        // The i / 5 term shifts the cycle every five items: the kinds start 0, 3, 2, 1, 0, 0.
        order.push_back((i * 7 + i / 5) % 4);
        items.PushBack(&kinds[order.back()]);
    }
    GridLines columns = BuildGridLines(grid, 1, 0);
    GridLines rows = BuildGridLines(grid, 0, 0);
    const GridPlacement placement = PlaceGridItems(grid, columns, rows, items);

    // Each row has its own length, and cells past its end count as free.
    std::vector<std::vector<bool>> taken(3);
    for (uint64_t i = 0; i < items.Count(); ++i)
    {
        const int kind = order[i];
        // An item over two rows needs the same columns free in both: with row 1 free from 6 and
        // row 2 from 4, it goes to 6.
        const auto fits = [&](int column) {
            for (int y = firstRows[kind]; y < firstRows[kind] + rowSpans[kind]; ++y)
                for (int x = column; x < column + columnSpans[kind]; ++x)
                    if (x < static_cast<int>(taken[y].size()) && taken[y][x])
                        return false;
            return true;
        };
        int column = 0;
        // Needs no upper limit, because past the longest row everything is free.
        while (!fits(column))
            ++column;
        for (int y = firstRows[kind]; y < firstRows[kind] + rowSpans[kind]; ++y)
        {
            // Rows only grow: resizing for an item placed in an earlier hole would cut off the
            // cells already taken after it.
            if (static_cast<int>(taken[y].size()) < column + columnSpans[kind])
                taken[y].resize(column + columnSpans[kind], false);
            for (int x = column; x < column + columnSpans[kind]; ++x)
                taken[y][x] = true;
        }
        ASSERT_EQ(placement.rows[i].start, firstRows[kind]) << "item " << i;
        ASSERT_EQ(placement.columns[i].start, column) << "item " << i;
    }
}
}
