#pragma once

// Grid item placement: every item's lines resolved against the explicit
// grids of both axes, then the auto-placement of the rest with the sparse or
// dense cursor of CSS Grid Layout. Searches stop at 10000 tracks, so no item
// list makes placement grow a grid beyond that. Allocation failures raise
// core::OutOfMemory; nothing else fails.

#include "browser/layout/GridLines.h"

#include "core/Array.h"

#include <cstdint>

namespace browser::layout
{
    struct GridSpan
    {
        int32_t start = 0;
        int32_t end = 1;
    };

    struct GridPlacement
    {
        // The explicit grid's first line in the final grid (implicit tracks before it).
        int32_t columnOffset = 0;
        int32_t rowOffset = 0;
        int32_t columnCount = 0;
        int32_t rowCount = 0;
        core::Array<GridSpan> columns;
        core::Array<GridSpan> rows;
    };

    // Items may hold null entries (placed as auto items of span 1).
    GridPlacement PlaceGridItems(const style::ComputedStyle& container, const GridLines& columns,
                                 const GridLines& rows, const core::Array<const style::ComputedStyle*>& items);
}
