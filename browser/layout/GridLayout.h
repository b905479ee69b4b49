#pragma once

// Grid layout: the formatting context of grid and inline-grid containers. It collects the items
// in order, places them (GridPlacement), builds the track lists of both axes with implicit and
// collapsed auto-fit tracks, sizes the columns from the items' widths and the rows from the
// items laid out at their column areas (GridTrackSizing), lays every item out in its area and
// aligns it there, aligns baselines, records the GridResult on the container and gives the
// absolutely positioned children their static rectangles.
//
// A subgrid (an in-flow grid item whose template in an axis is "subgrid") takes that axis's
// tracks from the part of its parent's grid it spans: the parent names its lines, sizes those
// tracks with the subgrid's items (plus the subgrid's margin, border and padding) and records
// their edges, rounded to 1/64 px, in the item's SubgridInfo before the subgrid is laid out.
// Only core::OutOfMemory and the text measurer's failures escape.

#include "browser/layout/FormattingContext.h"
#include "browser/layout/GridLines.h"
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
        // The explicit grids' line names, one group per line.
        core::Array<style::LineNameGroup> columnNames;
        core::Array<style::LineNameGroup> rowNames;
        // Whether the container itself is a subgrid in that axis.
        uint8_t columnSubgrid = 0;
        uint8_t rowSubgrid = 0;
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

    // What a subgrid item takes from its parent grid: per subgrid axis its tracks with the combined
    // line names, its span in the parent's final grid, and the offsets of the spanned tracks from
    // the span's start edge as the parent settled them.
    struct SubgridInfo
    {
        uint8_t columnSubgrid = 0;
        uint8_t rowSubgrid = 0;
        GridLines columns;
        GridLines rows;
        uint32_t columnStart = 0;
        uint32_t columnEnd = 0;
        uint32_t rowStart = 0;
        uint32_t rowEnd = 0;
        core::Array<float> columnStarts;
        core::Array<float> columnEnds;
        core::Array<float> rowStarts;
        core::Array<float> rowEnds;
    };

    // What an enclosing subgrid gives the contributions of its items in one axis: the subgrid's
    // start line in the outer grid and the extras at its edges and between its tracks.
    struct GridSubgridContext
    {
        uint32_t lineOffset = 0;
        float startExtra = 0;
        float endExtra = 0;
        float halfGapDifference = 0;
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
        // info: the box's SubgridInfo, or null (a subgrid then builds one from its parent's model).
        static void BuildModel(LayoutBox& box, const GridAvailableSize& columns, const GridAvailableSize& rows,
                               GridModel& model, const SubgridInfo* info = nullptr);
        // A subgrid's lines of one axis spanning [start, end) of its parent's final grid, whose
        // explicit grid (parentTracks and parentNames) starts at line parentOffset.
        static GridLines SubgridTrackList(const style::ComputedStyle& style, uint32_t axis,
                                          const core::Array<style::TrackSize>& parentTracks,
                                          const core::Array<style::LineNameGroup>& parentNames,
                                          uint32_t parentOffset, uint32_t start, uint32_t end);
        // The SubgridInfo of the model's item at itemIndex, without edges.
        static core::Ptr<SubgridInfo, SubgridInfoDelete> BuildSubgridInfo(const LayoutBox& item, const GridModel& parent,
                                                                          uint64_t itemIndex);
        // Gives every subgrid item of the model a fresh SubgridInfo and drops the others'.
        static void AttachSubgridInfo(LayoutBox& box, const GridModel& model);
        // Writes the edges of the spanned tracks into every subgrid item of that axis.
        static void RecordSubgridTrackEdges(LayoutBox& box, const GridModel& model, const core::Array<float>& starts,
                                            const core::Array<float>& ends, uint32_t axis);
        // A subgrid's own tracks from the recorded edges, less offset and limited to size.
        static void SubgridTracksFromParent(const core::Array<float>& parentStarts, const core::Array<float>& parentEnds,
                                            float offset, OptionalSize size, core::Array<GridTrack>& tracks,
                                            core::Array<float>& starts, core::Array<float>& ends);
        // The row contributions of the model's items; a row subgrid item contributes its edges and
        // its own items, measured in its columns. measured, when given, receives per item the
        // area width (-1 for a row subgrid), the geometry and whether the box holds it.
        struct RowMeasures
        {
            core::Array<float> widths;
            core::Array<LayoutCacheGeometry> geometry;
            core::Array<uint8_t> inPlace;
        };
        static void CollectRowContributions(LayoutContext& context, LayoutBox& box, const GridModel& model,
                                            const core::Array<float>& columnStarts,
                                            const core::Array<float>& columnEnds, const GridSubgridContext* subgrid,
                                            core::Array<GridSizingItem>& contributions, RowMeasures* measured);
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
        // The items' width contributions to the columns of the model; the items of column subgrids
        // join with the subgrid's margin, border and padding at its edges.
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
