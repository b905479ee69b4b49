// Line boxes and the working records of layout: inserting an element of a full array into the
// same array, shrinking and growing line-box arrays, moving a line, and ordering spanning cells.

#include "browser/layout/LayoutRecords.h"
#include "browser/layout/LineBox.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace line_box_tests
{
using browser::layout::LineBox;
using browser::layout::LineFragment;
using browser::layout::SpanningCell;

TEST(LineBoxes, InsertingAnOwnElementIntoAFullArrayKeepsAnIntactCopy)
{
    core::Array<LineFragment> fragments;
    // Room for exactly two elements makes the two pushes fill the array, so the insertion below
    // has to grow it. The assertion on the capacity stops the test if that premise fails.
    fragments.Reserve(2);
    LineFragment first;
    first.text = core::String("a long enough text to live on the heap, not inline");
    first.width = 7;
    fragments.PushBack(first);
    LineFragment second;
    second.text = core::String("second");
    fragments.PushBack(second);
    ASSERT_EQ(fragments.Count(), fragments.Capacity());
    // The argument refers to an element inside the array that is being reallocated and shifted, so
    // its value must be secured before the old storage goes. The order becomes second, first,
    // second.
    fragments.Insert(0, fragments[1]);
    // Index 1 now holds the first fragment, moved up by the insertion, so the array ends as
    // second, first, second, first.
    fragments.PushBack(fragments[1]);
    ASSERT_EQ(fragments.Count(), 4u);
    EXPECT_EQ(fragments[0].text.View(), core::StringView("second"));
    EXPECT_EQ(fragments[1].text.View(), first.text.View());
    EXPECT_EQ(fragments[1].width, 7);
    EXPECT_EQ(fragments[3].text.View(), first.text.View());
}

TEST(LineBoxes, ResizingFreesAndClearsLines)
{
    core::Array<LineBox> lines;
    lines.Resize(3);
    for (LineBox& line : lines)
    {
        LineFragment fragment;
        fragment.text = core::String("text of a fragment that needs an allocation of its own");
        line.fragments.PushBack(fragment);
        line.leftOverflow.present = true;
    }
    lines.Resize(1);
    EXPECT_EQ(lines.Count(), 1u);
    // Growing again brings back indexes 1 and 2 and adds 3. All three must be blank lines;
    // contents left over from before the shrink would show in the first two.
    lines.Resize(4);
    for (uint64_t i = 1; i < lines.Count(); ++i)
    {
        EXPECT_TRUE(lines[i].fragments.IsEmpty());
        EXPECT_FALSE(lines[i].leftOverflow.present);
        EXPECT_FALSE(lines[i].rightOverflow.present);
    }
    EXPECT_EQ(lines[0].fragments.Count(), 1u);
}

TEST(LineBoxes, MovingALineMovesItsLimitsPresentOverflowAndFragments)
{
    LineBox line;
    line.x = 1;
    line.y = 2;
    line.baseline = 10;
    line.leftLimit = 1;
    line.rightLimit = 50;
    // The left overflow is present, so its extent moves along with the line, from -3 to 7. The
    // right one is absent, and its extent must stay 0 instead of becoming 10.
    line.leftOverflow = {true, -3};
    line.rightOverflow = {false, 0};
    LineFragment fragment;
    fragment.x = 5;
    fragment.y = 2;
    fragment.baseline = 10;
    line.fragments.PushBack(fragment);
    // The x values and both limits move by 10, the y values and baselines by 100. Baselines and
    // fragment positions share the line's coordinate space: a baseline of 10 becomes 110, and the
    // fragment's x goes from 5 to 15.
    browser::layout::MoveLineBoxBy(line, 10, 100);
    EXPECT_EQ(line.x, 11);
    EXPECT_EQ(line.y, 102);
    EXPECT_EQ(line.baseline, 110);
    EXPECT_EQ(line.leftLimit, 11);
    EXPECT_EQ(line.rightLimit, 60);
    EXPECT_EQ(line.leftOverflow.extent, 7);
    EXPECT_EQ(line.rightOverflow.extent, 0);
    EXPECT_EQ(line.fragments[0].x, 15);
    EXPECT_EQ(line.fragments[0].y, 102);
    EXPECT_EQ(line.fragments[0].baseline, 110);
}

TEST(LineBoxes, SpanningCellsSortBySpanThenColumnStably)
{
    // Span decides first and column breaks ties, so {2, 3} goes behind both cells of span 2. The
    // largest 32-bit span must sort last, which a signed comparison would get wrong by reading it
    // as -1.
    const struct
    {
        std::vector<std::pair<uint32_t, uint32_t>> input; // column, span
        std::vector<std::pair<uint32_t, uint32_t>> expected;
    } cases[] = {
        {{{2, 3}, {0, 2}, {1, 2}}, {{0, 2}, {1, 2}, {2, 3}}},
        {{}, {}},
        {{{5, 4}}, {{5, 4}}},
        {{{0, 0xFFFFFFFF}, {0, 2}}, {{0, 2}, {0, 0xFFFFFFFF}}},
    };
    for (const auto& c : cases)
    {
        core::Array<SpanningCell> cells;
        for (const auto& [column, span] : c.input)
        {
            SpanningCell cell;
            cell.firstColumn = column;
            cell.span = span;
            cells.PushBack(cell);
        }
        browser::layout::SortBySpan(cells);
        // Equal counts are required before the loop, which indexes the expected list by the
        // position in the sorted one.
        ASSERT_EQ(cells.Count(), c.expected.size());
        for (uint64_t i = 0; i < cells.Count(); ++i)
        {
            EXPECT_EQ(cells[i].firstColumn, c.expected[i].first);
            EXPECT_EQ(cells[i].span, c.expected[i].second);
        }
    }
    // Equal keys keep their order: told apart by a payload.
    core::Array<SpanningCell> cells;
    // Column and span are the same in all three cells, so only the minimum shows whether the sort
    // swapped any of them.
    for (float minimum : {1.0f, 2.0f, 3.0f})
    {
        SpanningCell cell;
        cell.firstColumn = 1;
        cell.span = 2;
        cell.minimum = minimum;
        cells.PushBack(cell);
    }
    browser::layout::SortBySpan(cells);
    EXPECT_EQ(cells[0].minimum, 1);
    EXPECT_EQ(cells[1].minimum, 2);
    EXPECT_EQ(cells[2].minimum, 3);
}
}
