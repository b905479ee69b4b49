#pragma once

// Working records of the formatting contexts: the floats of a block formatting context, table
// column widths, cells that span several columns, per-cell table results and the first-line
// styles the line builder keeps.
// Each lives in a core::Array, whose growth, insertion and copies keep elements intact even when
// the argument is an element of the same array. SortBySpan never allocates or throws.

#include "core/Array.h"
#include "core/Optional.h"

#include <cstdint>

namespace browser::style
{
    class ComputedStyle;
}

namespace browser::layout
{
    // One float placed in a block formatting context: its margin box. A width of 0 or less takes
    // no part in placement.
    struct FloatRect
    {
        float x = 0;
        float y = 0;
        float width = 0;
        float height = 0;
        uint8_t isLeft = 0; // 1 a left float, 0 a right one
    };

    // The floats of one block formatting context, in placement order. Bands are tested from y to
    // y + max(height, 1); a float meets a band when its width is positive, its top lies above the
    // band's bottom and its bottom below the band's top. Add may raise core::OutOfMemory.
    class FloatArea
    {
    public:
        struct Edges
        {
            float left = 0;
            float right = 0;
        };
        struct Position
        {
            float x = 0;
            float y = 0;
        };
        struct Sides
        {
            bool left = false;
            bool right = false;
        };

        void Add(const FloatRect& marginBox);
        // The space between left and right that the floats meeting the band leave free.
        Edges BandEdges(float y, float height, float left, float right) const noexcept;
        Sides SidesInBand(float y, float height) const noexcept;
        // Where a margin box of width w and height h requested at y between the edges goes.
        Position PlaceFloat(float w, float h, float y, float left, float right, bool isLeft) const noexcept;
        // The lowest bottom of the floats of the side (1 left, 2 right, 3 both); none without such floats.
        core::Optional<float> LowestBottom(uint8_t sides) const noexcept;
        // The smallest float bottom below y, if any.
        core::Optional<float> NextBottomBelow(float y) const noexcept;
        bool IsEmpty() const noexcept { return rects.IsEmpty(); }
        // Some float's margin box reaches below y (a NaN bottom counts as reaching).
        bool ReachesBelow(float y) const noexcept { return !rects.IsEmpty() && (unordered || lowest > y); }

        core::Array<FloatRect> rects;
        // The lowest bottom of all the floats, kept by Add.
        float lowest = 0;
        uint8_t unordered = 0;
    };

    // The metrics of one table column.
    struct TableColumnWidth
    {
        float minimum = 0;
        float maximum = 0;
        core::Optional<float> fixedWidth;
        core::Optional<float> percentage; // 0 to 100
        // Borders and paddings added to a percentage width (it applies to the cell's content box).
        float percentExtra = 0;
    };

    // A cell spanning two or more columns: its widths less the border spacing inside the span.
    struct SpanningCell
    {
        uint32_t firstColumn = 0;
        uint32_t span = 0;
        float minimum = 0;
        float maximum = 0;
        core::Optional<float> percentage;
        uint8_t fixedWidth = 0;
    };

    // A laid-out cell: its border-box height and its baseline from its top.
    struct TableCellResult
    {
        float height = 0;
        float baseline = 0;
        uint32_t hasBaseline = 0;
    };

    // A ::first-line style of an enclosing block with the block's own style; outermost block first.
    struct FirstLineStyleRecord
    {
        const style::ComputedStyle* firstLine = nullptr;
        const style::ComputedStyle* blockStyle = nullptr;
        uint8_t flag = 0;
    };

    // Stable insertion sort by span, then first column, so narrow spans are distributed first.
    void SortBySpan(core::Array<SpanningCell>& cells) noexcept;
}
