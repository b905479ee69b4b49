#pragma once

// Grid layout: the formatting context of grid and inline-grid containers. It collects the items
// in order, places them (GridPlacement), builds the track lists of both axes with implicit and
// collapsed auto-fit tracks, sizes the columns from the items' widths and the rows from the
// items laid out at their column areas (GridTrackSizing), lays every item out in its area and
// aligns it there, aligns baselines, records the GridResult on the container and gives the
// absolutely positioned children their static rectangles.
//
// Subgrids are laid out as ordinary grid items (their own grid, not their parent's tracks) until
// subgrid track inheritance is built. Only core::OutOfMemory and the text measurer's failures
// escape.

#include "browser/layout/FormattingContext.h"
#include "browser/layout/GridTrackSizing.h"
#include "browser/layout/LayoutBox.h"
#include "core/Array.h"

#include <cstdint>

namespace browser::style
{
    class ComputedStyle;
}

namespace browser::layout
{
    class IntrinsicSizer;

    struct GridModel
    {
        // Child indices of the items, in order-modified document order.
        core::Array<uint64_t> items;
        core::Array<style::TrackSize> columns;
        core::Array<style::TrackSize> rows;
        core::Array<uint8_t> columnAutoFit;
        core::Array<uint8_t> rowAutoFit;
        uint32_t columnOffset = 0;
        uint32_t rowOffset = 0;
        uint32_t columnCount = 0;
        uint32_t rowCount = 0;
        int32_t columnRepetitions = 0;
        int32_t rowRepetitions = 0;
        // Per item, its [start, end) lines of the final grid.
        core::Array<uint32_t> columnStarts;
        core::Array<uint32_t> columnEnds;
        core::Array<uint32_t> rowStarts;
        core::Array<uint32_t> rowEnds;
    };

    // An optional definite size with an optional maximum and minimum, for automatic repeats.
    struct GridAvailableSize
    {
        OptionalSize definite;
        OptionalSize maximum;
        OptionalSize minimum;
    };

    class GridLayout
    {
    public:
        static void Layout(LayoutContext& context, LayoutBox& box, OptionalSize containingBlockSize,
                           OptionalSize imposedBlockSize);
        static void BuildModel(LayoutBox& box, const GridAvailableSize& columns, const GridAvailableSize& rows,
                               GridModel& model);
        // axis 1 columns, 0 rows.
        static void BuildTrackList(const style::ComputedStyle& style, const core::Array<style::TrackSize>& explicitTracks,
                                   const core::Array<uint8_t>& autoFit, uint32_t axis, uint32_t leadingImplicit,
                                   uint32_t count, const core::Array<uint32_t>& starts,
                                   const core::Array<uint32_t>& ends, OptionalSize axisSize,
                                   core::Array<GridTrack>& tracks);
        static style::TrackSize ResolveTrackPercentages(const style::TrackSize& size, OptionalSize axisSize);
        static void SizeColumns(LayoutContext& context, LayoutBox& box, const GridModel& model, float width,
                                float gap, bool rtl, core::Array<GridTrack>& tracks, core::Array<float>& starts,
                                core::Array<float>& ends);
        // The items' width contributions to the columns of the model.
        static void ColumnContributions(IntrinsicSizer& sizer, LayoutBox& box, const GridModel& model,
                                        core::Array<GridSizingItem>& items);
        // The item measured at the area's width with no height: through the result cache, whose
        // geometry lands in measured; laidOut tells whether the box itself now holds that layout.
        static GridSizingItem RowContribution(LayoutContext& context, LayoutBox& item,
                                              const style::ComputedStyle& container, uint32_t start, uint32_t end,
                                              float areaWidth, LayoutCacheGeometry& measured, bool& laidOut);
        // measured: the item's geometry measured at the area's width while the rows were sized
        // (null when it was measured at another width); measuredInPlace: the box holds it.
        static void PlaceItem(LayoutContext& context, LayoutBox& item, const style::ComputedStyle& container,
                              const LayoutRect& area, bool rtl, const LayoutCacheGeometry* measured = nullptr,
                              bool measuredInPlace = false);
        // The item at its own origin through the result cache; replaced items always anew.
        static void LayOutItem(LayoutContext& context, LayoutBox& item, const style::ComputedStyle& container,
                               float areaWidth, OptionalSize areaHeight);
        static LayoutCacheKey ItemCacheKey(const LayoutBox& item, const style::ComputedStyle& container,
                                           float areaWidth, OptionalSize areaHeight);
        static void SizeItem(LayoutContext& context, LayoutBox& item, const style::ComputedStyle& container,
                             float areaWidth, OptionalSize areaHeight);
        static bool StretchesInGrid(const LayoutBox& item, const style::ComputedStyle& container, uint32_t axis);
        static void AlignBaselines(LayoutBox& box, const GridModel& model, const style::ComputedStyle& container);
        static void QueuePositionedChildren(LayoutContext& context, LayoutBox& box, float contentHeight, bool rtl);
        // The containing block of an absolutely positioned child of a laid-out grid container: the
        // area of its grid lines, unresolved lines falling back to the padding edges.
        static LayoutRect ContainingBlock(const LayoutBox& container, const style::ComputedStyle* childStyle);
    };
}
