/*
 * Places grid items in two stages: lines that can be resolved are fixed and shifted so the grid
 * starts at 0, then the remaining items are searched into free cells. The search works on a flow
 * axis and a cross axis, chosen from the container, and both point back at the row and column
 * arrays, so results land there directly. An occupancy table shared by all passes records the
 * taken cells. Pass order matters: fully definite items first, then items with only a definite
 * flow position, then those without one, because a later pass avoids what earlier ones marked.
 */
#include "browser/layout/GridPlacement.h"

#include "core/HashMap.h"

namespace browser::layout
{
    namespace
    {
        struct GridInterval
        {
            int32_t start;
            int32_t end;
        };

        // Occupied cross-axis intervals per flow-axis track.
        using GridOccupancy = core::Array<core::Array<GridInterval>>;

        // Records the area on each flow track it covers, growing the table as needed. The cross
        // interval is half-open, and intervals are neither merged nor checked for overlap, so two
        // definite items may share cells.
        void MarkGridArea(GridOccupancy& occupancy, const GridItemPosition& flow, const GridItemPosition& cross)
        {
            while (occupancy.Count() < static_cast<uint64_t>(flow.end))
                occupancy.PushBack({});
            for (int32_t t = flow.start < 0 ? 0 : flow.start; t < flow.end; ++t)
                occupancy[t].PushBack({cross.start, cross.end});
        }

        // The largest end among intervals overlapping [c, c + span) on the
        // flow tracks [b, b + flowSpan); -1 when the area is free.
        int64_t GridOverlapEnd(const GridOccupancy& occupancy, int64_t b, int32_t flowSpan, int64_t c, int32_t span)
        {
            int64_t largest = -1;
            for (int64_t t = b; t < b + flowSpan; ++t)
            {
                // Tracks past the end of the table have never been marked and count as free, so a
                // search can look beyond it without growing it.
                if (t < 0 || t >= static_cast<int64_t>(occupancy.Count()))
                    continue;
                // The test is half-open: an interval [2, 4) does not block an area starting at 4,
                // since 4 < 4 is false, but it blocks a span of 2 starting at 1, since 2 < 3 and 1
                // < 4.
                for (const GridInterval& interval : occupancy[t])
                    if (interval.start < c + span && c < interval.end && interval.end > largest)
                        largest = interval.end;
            }
            return largest;
        }

        // Forces an item into the tracks a subgrid has, as it gets no implicit ones. With 4
        // tracks, [2, 7) becomes [2, 4), [-3, 0) becomes [0, 1) and [6, 8) becomes [3, 4). The
        // result covers at least one track, and span is updated to match. Positions that are not
        // definite yet are left alone.
        void ClampToSubgrid(GridItemPosition& position, const GridLines& lines)
        {
            const int32_t tracks = static_cast<int32_t>(lines.tracks.Count());
            if (!lines.isSubgrid || tracks == 0 || !position.isDefinite)
                return;
            if (position.start < tracks)
            {
                const bool endBelowOne = position.end < 1;
                position.end = position.end > 0 ? (position.end < tracks ? position.end : tracks) : 1;
                position.start = endBelowOne ? 0 : (position.start > 0 ? position.start : 0);
            }
            else
            {
                position.start = tracks - 1;
                position.end = tracks;
            }
            position.span = position.end - position.start;
        }

        // Relies on span being set already, because the end is derived from it.
        void SetGridStart(GridItemPosition& position, int64_t start)
        {
            position.isDefinite = 1;
            position.start = static_cast<int32_t>(start);
            position.end = position.start + position.span;
        }
    }

    GridPlacement PlaceGridItems(const style::ComputedStyle& container, const GridLines& columns,
                                 const GridLines& rows, const core::Array<const style::ComputedStyle*>& items)
    {
        const uint64_t n = items.Count();
        core::Array<GridItemPosition> columnPositions;
        core::Array<GridItemPosition> rowPositions;
        columnPositions.Resize(n);
        rowPositions.Resize(n);
        for (uint64_t i = 0; i < n; ++i)
        {
            // A null entry keeps the default position, which is not definite and has span 1, so
            // the last pass places it.
            if (items[i] == nullptr)
                continue;
            columnPositions[i] = ResolveItemPosition(columns, items[i]->gridColumnStart, items[i]->gridColumnEnd);
            rowPositions[i] = ResolveItemPosition(rows, items[i]->gridRowStart, items[i]->gridRowEnd);
            ClampToSubgrid(columnPositions[i], columns);
            ClampToSubgrid(rowPositions[i], rows);
        }

        // Offsets and track counts per axis; definite positions shift so the final grid starts at 0.
        int64_t offsets[2] = {0, 0};
        int64_t counts[2] = {static_cast<int64_t>(rows.tracks.Count()), static_cast<int64_t>(columns.tracks.Count())};
        core::Array<GridItemPosition>* axes[2] = {&rowPositions, &columnPositions};
        for (int axis = 0; axis < 2; ++axis)
        {
            // Starting from 0 and from the explicit track count keeps the explicit grid inside the
            // result even if no item touches it. With 3 explicit tracks and an item at [-2, 1),
            // the offset is 2, the count 5 and the item moves to [0, 3).
            int64_t smallest = 0;
            int64_t largestEnd = counts[axis];
            for (const GridItemPosition& p : *axes[axis])
            {
                if (!p.isDefinite)
                    continue;
                smallest = p.start < smallest ? p.start : smallest;
                largestEnd = p.end > largestEnd ? p.end : largestEnd;
            }
            offsets[axis] = -smallest;
            counts[axis] = largestEnd + offsets[axis];
            for (GridItemPosition& p : *axes[axis])
                if (p.isDefinite)
                {
                    p.start += static_cast<int32_t>(offsets[axis]);
                    p.end += static_cast<int32_t>(offsets[axis]);
                }
        }

        const bool columnFlow = container.gridAutoFlow == 1;
        const bool dense = container.gridAutoFlowDense != 0;
        const int flowAxis = columnFlow ? 1 : 0;
        const int crossAxis = 1 - flowAxis;
        core::Array<GridItemPosition>& flow = *axes[flowAxis];
        core::Array<GridItemPosition>& cross = *axes[crossAxis];
        GridOccupancy occupancy;
        for (uint64_t i = 0; i < n; ++i)
            if (flow[i].isDefinite && cross[i].isDefinite)
                MarkGridArea(occupancy, flow[i], cross[i]);

        // Items locked to flow-axis tracks, with an auto cross position. Dense
        // packing searches each from the first cross track; as below, the search
        // for one shape on the same tracks resumes where its last one ended.
        constexpr int64_t kShapeLimit = int64_t(1) << 20;
        core::Array<int32_t> trackCursors;
        core::HashMap<uint64_t, int64_t> lockedStarts;
        for (uint64_t i = 0; i < n; ++i)
        {
            if (!flow[i].isDefinite || cross[i].isDefinite)
                continue;
            const int32_t track = flow[i].start;
            while (trackCursors.Count() <= static_cast<uint64_t>(track))
                trackCursors.PushBack(0);
            // Sparse packing starts after the last item locked to this starting track, so it never
            // goes back to fill a gap.
            int64_t c = dense ? 0 : trackCursors[track];
            // The three values are packed 21 bits apart. Keeping each below 2^20 means they cannot
            // run into one another, so different shapes get different keys.
            const bool lockedMemo = dense && track >= 0 && track < kShapeLimit && flow[i].span > 0 &&
                                    flow[i].span < kShapeLimit && cross[i].span > 0 && cross[i].span < kShapeLimit;
            const uint64_t lockedShape = lockedMemo ? (static_cast<uint64_t>(track) << 42) |
                                                          (static_cast<uint64_t>(flow[i].span) << 21) |
                                                          static_cast<uint64_t>(cross[i].span)
                                                    : 0;
            if (const int64_t* known = lockedMemo ? lockedStarts.Find(lockedShape) : nullptr)
                c = *known;
            for (int64_t overlap; (overlap = GridOverlapEnd(occupancy, flow[i].start, flow[i].span, c, cross[i].span)) >= 0;)
            {
                // Jumping to the largest overlapping end skips no free place: the interval with
                // that end would overlap an area of this span at every start before it. With [0,
                // 2) and [1, 5) taken, a span of 2 goes from 0 straight to 5.
                c = overlap > c + 1 ? overlap : c + 1;
                if (c >= kMaxGridTracks)
                    break;
            }
            // A search that runs out of tracks ends at the last position where the span fits under
            // the limit, even if that overlaps another item.
            if (c > kMaxGridTracks - cross[i].span)
                c = kMaxGridTracks - cross[i].span;
            SetGridStart(cross[i], c);
            MarkGridArea(occupancy, flow[i], cross[i]);
            if (lockedMemo)
                lockedStarts.InsertOrAssign(lockedShape, c);
            trackCursors[track] = cross[i].end;
            if (cross[i].end > counts[crossAxis])
                counts[crossAxis] = cross[i].end;
        }
        // The cross axis must be wide enough for the widest auto item before the cursor runs.
        // Otherwise that item would fit on no flow track and its search would run to the track
        // limit.
        for (uint64_t i = 0; i < n; ++i)
            if (!cross[i].isDefinite && cross[i].span > counts[crossAxis])
                counts[crossAxis] = cross[i].span;

        // The rest, with the auto-placement cursor. Dense packing restarts each
        // search at the first flow track; since occupancy only grows, a track
        // where an area of some shape did not fit never will, so the search for
        // that shape resumes where its last one ended: linear, not quadratic.
        int64_t cursorFlow = 0;
        int64_t cursorCross = 0;
        core::HashMap<uint64_t, int64_t> denseStarts;
        for (uint64_t i = 0; i < n; ++i)
        {
            if (flow[i].isDefinite)
                continue;
            const int32_t flowSpan = flow[i].span;
            int64_t b = dense ? 0 : cursorFlow;
            // Spans and start lines stay far below 2^20 (tracks are capped at 10000);
            // a shape outside that range, were there one, is searched from the start.
            const int64_t crossStart = cross[i].isDefinite ? int64_t(cross[i].start) + 1 : 0;
            const bool memo = dense && flowSpan > 0 && flowSpan < kShapeLimit && cross[i].span > 0 &&
                              cross[i].span < kShapeLimit && crossStart >= 0 && crossStart < kShapeLimit;
            const uint64_t shape = memo ? (static_cast<uint64_t>(flowSpan) << 42) |
                                              (static_cast<uint64_t>(cross[i].span) << 21) |
                                              static_cast<uint64_t>(crossStart)
                                        : 0;
            if (const int64_t* known = memo ? denseStarts.Find(shape) : nullptr)
                b = *known;
            if (cross[i].isDefinite)
            {
                // A cross start before the cursor would mean moving backwards, so sparse packing
                // goes to the next flow track. With the cursor at flow 2, cross 3, an item fixed
                // at cross 1 is tried from flow 3.
                if (!dense && cross[i].start < cursorCross)
                    ++b;
                while (b + flowSpan < kMaxGridTracks &&
                       GridOverlapEnd(occupancy, b, flowSpan, cross[i].start, cross[i].span) >= 0)
                    ++b;
            }
            else
            {
                int64_t c = dense ? 0 : cursorCross;
                while (true)
                {
                    // A span that no longer fits before the cross end wraps to cross position 0 of
                    // the next flow track. At the track limit the loop ends there without testing
                    // for overlap, which guarantees that it finishes.
                    if (c + cross[i].span <= counts[crossAxis])
                    {
                        const int64_t overlap = GridOverlapEnd(occupancy, b, flowSpan, c, cross[i].span);
                        if (overlap < 0)
                            break;
                        c = overlap > c + 1 ? overlap : c + 1;
                        continue;
                    }
                    c = 0;
                    if (b + flowSpan >= kMaxGridTracks)
                        break;
                    ++b;
                }
                SetGridStart(cross[i], c);
            }
            SetGridStart(flow[i], b);
            MarkGridArea(occupancy, flow[i], cross[i]);
            if (memo)
                denseStarts.InsertOrAssign(shape, b);
            if (b + flowSpan > counts[flowAxis])
                counts[flowAxis] = b + flowSpan;
            // The cursor is left at the start of the placed item, not its end. The next sparse
            // search moves past it through the overlap test.
            cursorFlow = b;
            cursorCross = cross[i].start;
        }

        GridPlacement placement;
        placement.rowOffset = static_cast<int32_t>(offsets[0]);
        placement.columnOffset = static_cast<int32_t>(offsets[1]);
        // A subgrid keeps its own track count, whatever the searches above reached.
        placement.rowCount = rows.isSubgrid ? static_cast<int32_t>(rows.tracks.Count()) : static_cast<int32_t>(counts[0]);
        placement.columnCount =
            columns.isSubgrid ? static_cast<int32_t>(columns.tracks.Count()) : static_cast<int32_t>(counts[1]);
        for (uint64_t i = 0; i < n; ++i)
        {
            // Auto-placed items have had lines only since the passes above, so the clamp runs
            // again to pull any that went past a subgrid's last track back inside. The spans are
            // then appended in item order, null entries included, so indexes match the input.
            ClampToSubgrid(rowPositions[i], rows);
            ClampToSubgrid(columnPositions[i], columns);
            placement.rows.PushBack({rowPositions[i].start, rowPositions[i].end});
            placement.columns.PushBack({columnPositions[i].start, columnPositions[i].end});
        }
        return placement;
    }
}
