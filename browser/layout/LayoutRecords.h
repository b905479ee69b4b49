#pragma once

// Working records of the formatting contexts: placed float areas, table column widths, cells that
// span several columns, per-cell table results and the first-line styles the line builder keeps.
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
    // One float placed in a block formatting context; a width of 0 or less takes no part in placement.
    struct FloatArea
    {
        float x = 0;
        float y = 0;
        float width = 0;
        float height = 0;
        uint8_t leftSide = 0; // 1 a left float, 0 a right one
    };

    struct TableColumnWidth
    {
        float minimum = 0;
        float maximum = 0;
        core::Optional<float> fixedWidth;
        core::Optional<float> percentage;
        uint32_t extra = 0;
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

    struct TableCellResult
    {
        float first = 0;
        float second = 0;
        uint32_t value = 0;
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
