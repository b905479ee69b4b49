/*
 * Lays out one grid container: children become a model of items with line spans, the model yields
 * tracks in each axis, and each item is placed in the rectangle its lines enclose. Columns are
 * settled first, from intrinsic widths, because row heights come from measuring the items at their
 * column widths. A subgrid takes part twice: its items count towards the tracks of the grid around
 * it, and it later reads back the track edges recorded on it. Out-of-flow children are queued
 * last, once the finished tracks are stored on the box.
 */
#include "browser/layout/GridLayout.h"

#include "browser/dom/Element.h"
#include "browser/layout/GridLines.h"
#include "browser/layout/GridPlacement.h"
#include "browser/layout/IntrinsicSizes.h"
#include "browser/style/ComputedStyle.h"

#include <algorithm>
#include <cmath>

namespace browser::layout
{
    namespace
    {
        // Raw codes as the computed style stores them: the kind of a tagged length that means
        // auto, the box-sizing value for border-box, and the overflow value for safe alignment.
        // They are compared directly with style fields, so they must agree with the values the
        // style code writes.
        constexpr uint8_t kGridTaggedAuto = 1;
        constexpr uint8_t kGridBorderBox = 1;
        constexpr uint8_t kGridOverflowSafe = 1;

        // A child of another kind is neither placed as an item nor queued as a positioned box,
        // since BuildModel and QueuePositionedChildren both ask this first.
        bool IsGridItemKind(BoxKind kind) noexcept
        {
            return kind == BoxKind::BlockContainer || kind == BoxKind::AnonymousBlock || kind == BoxKind::Table;
        }

        // A box without a style counts as in flow. BuildModel skips what this accepts and
        // QueuePositionedChildren takes exactly that, so a child of an item kind lands in one of
        // the two and not in both.
        bool IsGridOutOfFlow(const LayoutBox& box) noexcept
        {
            const style::ComputedStyle* style = box.StyleForQueries();
            return style != nullptr && (style->position == 2 || style->position == 3);
        }

        // One scrolling axis is enough: visible or clip in x with another value in y still gives
        // true. The answer decides whether an automatic minimum size may follow the contents.
        bool GridScrollStyle(const style::ComputedStyle& style) noexcept
        {
            const auto visibleOrClip = [](uint8_t overflow) { return overflow == 0 || overflow == 4; };
            return !visibleOrClip(style.overflowX) || !visibleOrClip(style.overflowY);
        }

        // Self-alignment, normalised: 0 start, 1 centre, 2 end, 3 left, 4 right, 5 stretch, 6 normal, 7 baseline.
        uint8_t NormalisedSelfAlignment(uint8_t value, bool swapStartEnd) noexcept
        {
            // The swap touches self-start and self-end alone, the two values that follow the
            // item's own direction instead of the container's. Last baseline becomes plain end, so
            // AlignBaselines, which looks for code 7, passes such items by. Values without a case
            // fall back to start.
            switch (value)
            {
            case 0:  // auto
            case 6:  // normal
            case 14: // legacy
                return 6;
            case 1:
                return 5;
            case 4:
            case 17: // legacy center
                return 1;
            case 5:
                return 7;
            case 3:  // flex-end
            case 8:  // end
            case 13: // last baseline
                return 2;
            case 9: // self-start
                return swapStartEnd ? 2 : 0;
            case 10: // self-end
                return swapStartEnd ? 0 : 2;
            case 11:
            case 15: // legacy left
                return 3;
            case 12:
            case 16: // legacy right
                return 4;
            default:
                return 0;
            }
        }

        // A justify-self of 0 (auto), or no style at all, defers to the container's justify-items.
        // The swap is set when the directions differ: a right-to-left item with self-start in a
        // left-to-right grid gets code 2, the container's end side.
        uint8_t ItemJustify(const LayoutBox& item, const style::ComputedStyle& container) noexcept
        {
            const style::ComputedStyle* style = item.StyleForQueries();
            const uint8_t value = style == nullptr || style->justifySelf == 0 ? container.justifyItems : style->justifySelf;
            const bool swap = style != nullptr && style->direction != container.direction;
            return NormalisedSelfAlignment(value, swap);
        }

        // Left and right have no meaning in the block axis, so code 3 folds into start and code 4
        // into end. Callers can therefore rely on getting 0, 1, 2, 5, 6 or 7.
        uint8_t ItemAlign(const LayoutBox& item, const style::ComputedStyle& container) noexcept
        {
            const style::ComputedStyle* style = item.StyleForQueries();
            const uint8_t value = style == nullptr || style->alignSelf == 0 ? container.alignItems : style->alignSelf;
            const uint8_t normalised = NormalisedSelfAlignment(value, false);
            return normalised == 4 ? 2 : normalised == 3 ? 0 : normalised;
        }

        // Tests the same field as ItemJustify and ItemAlign do to choose between item and
        // container, so the overflow keyword comes from the declaration that supplied the
        // alignment. The conditions must stay in step, or one source's alignment would be paired
        // with the other's keyword.
        uint8_t ItemOverflow(const LayoutBox& item, const style::ComputedStyle& container, bool inlineAxis) noexcept
        {
            const style::ComputedStyle* style = item.StyleForQueries();
            if (inlineAxis)
                return style == nullptr || style->justifySelf == 0 ? container.justifyItemsOverflow
                                                                   : style->justifySelfOverflow;
            return style == nullptr || style->alignSelf == 0 ? container.alignItemsOverflow : style->alignSelfOverflow;
        }

        // Auto margins count as zero while the item is sized. PlaceItem looks at the style again
        // afterwards and hands the free space to them.
        float GridMargin(const style::TaggedLP& value, float basis)
        {
            return value.kind == kGridTaggedAuto ? 0.0f : value.value.Resolve(basis);
        }

        // Resolves a gap to pixels. Normal means no gap in a grid, and a percentage with nothing
        // to refer to is resolved against 0, so Layout calls this a second time for the rows once
        // the content height is known.
        float GapOf(const style::LengthPercentage& gap, uint8_t normal, OptionalSize basis)
        {
            if (normal)
                return 0;
            if (gap.IsPercentage() && !basis)
                return gap.Resolve(0);
            float value = gap.Resolve(basis.ValueOr(0.0f));
            // The test has to come before the clamp: comparisons with NaN are false, so clamp
            // would hand the NaN straight back and it would spread into every track position.
            if (std::isnan(value))
                value = 0;
            return std::clamp(value, -33554431.0f, 33554431.0f);
        }

        // Resolves one breadth's percentage, or makes it auto without a basis.
        style::TrackBreadth ResolveBreadth(const style::TrackBreadth& breadth, OptionalSize axisSize)
        {
            // Plain lengths and the other kinds pass through untouched. With an axis size of 200,
            // a breadth of 25% becomes a fixed length of 50.
            if (breadth.kind != style::TrackBreadthKind::Length || !breadth.length.IsPercentage())
                return breadth;
            style::TrackBreadth out;
            if (!axisSize)
                return out;
            out.kind = style::TrackBreadthKind::Length;
            out.length = style::LengthPercentage(breadth.length.Resolve(axisSize.Value()));
            return out;
        }

        // The area of a span [s, e) from track offsets.
        void AreaFromOffsets(const core::Array<float>& starts, const core::Array<float>& ends, uint32_t s, uint32_t e,
                             float& from, float& to) noexcept
        {
            // Track k runs from starts[k] to ends[k], and e is exclusive, so the far edge is the
            // end of track e - 1 and inner gaps belong to the area. With starts {0, 110} and ends
            // {100, 210}, the span [0, 2) gives 0 to 210. A span past the last track, such as [2,
            // 3), collapses to 210 at both ends instead of reading out of range.
            const uint64_t count = starts.Count();
            if (count == 0)
            {
                from = to = 0;
                return;
            }
            from = s < count ? starts[s] : ends[count - 1];
            const uint64_t last = std::min<uint64_t>(e, count);
            to = last == 0 ? starts[0] : ends[last - 1];
        }
    }

    namespace
    {
        // An edge of a subgrid as a contribution of its own: all sizes the amount, definite.
        GridSizingItem SubgridEdgeContribution(uint32_t start, uint32_t end, float amount) noexcept
        {
            GridSizingItem record;
            record.start = start;
            record.end = end;
            record.minContentContribution = amount;
            record.maxContentContribution = amount;
            record.minSizeContribution = amount;
            record.contentBasedMinimum = amount;
            record.emptyOuterSize = amount;
            record.preferredSizeIsDefinite = 1;
            record.isScrollContainer = 0;
            return record;
        }

        // A subgrid's edges: one contribution on a single track, else one on each end track.
        void AppendSubgridEdgeContributions(uint32_t start, uint32_t end, float startExtra, float endExtra,
                                            core::Array<GridSizingItem>& items)
        {
            // On a single track both edges have to be summed into one record, because track sizing
            // takes the largest contribution to a track, not the total. Edges of 10 and 6 on the
            // span [2, 3) give one record of 16; on [2, 5) they give 10 on [2, 3) and 6 on [4, 5).
            if (end <= start + 1)
                items.PushBack(SubgridEdgeContribution(start, start + 1, startExtra + endExtra));
            else
            {
                items.PushBack(SubgridEdgeContribution(start, start + 1, startExtra));
                items.PushBack(SubgridEdgeContribution(end - 1, end, endExtra));
            }
        }

        // Half the difference between a subgrid's gap of the axis and its parent's, both against 0.
        float SubgridHalfGapDifference(const style::ComputedStyle& subgrid, const style::ComputedStyle& parent,
                                       uint32_t axis)
        {
            // A normal gap on the subgrid means it uses its parent's gap, so there is no
            // difference to make up. Otherwise each side of an inner line carries half: an own gap
            // of 20 against an outer 10 gives 5 per side. The result is negative when the
            // subgrid's gap is the narrower one.
            if (axis == 1 ? subgrid.columnGapNormal : subgrid.rowGapNormal)
                return 0;
            const float own = axis == 1 ? GapOf(subgrid.columnGap, 0, OptionalSize(0.0f))
                                        : GapOf(subgrid.rowGap, 0, OptionalSize(0.0f));
            const float outer = axis == 1 ? GapOf(parent.columnGap, parent.columnGapNormal, OptionalSize(0.0f))
                                          : GapOf(parent.rowGap, parent.rowGapNormal, OptionalSize(0.0f));
            return (own - outer) * 0.5f;
        }

        // The extras of an item of a subgrid (lines of that subgrid's model): its edges' at the
        // first and last lines, the half-gap difference elsewhere.
        void SubgridItemExtras(const GridSubgridContext& context, bool inside, uint32_t start, uint32_t end,
                               uint32_t lineCount, float& startAmount, float& endAmount) noexcept
        {
            // Items of the outermost grid carry no extras. Inside a subgrid the item touching the
            // first line also carries the subgrid's start edge, and the one reaching the last line
            // its end edge. The line count passed in is the number of tracks: with 3 tracks, an
            // item on [0, 2) gets the start edge and the half gap, and one on [1, 3) the half gap
            // and the end edge.
            startAmount = 0;
            endAmount = 0;
            if (!inside)
                return;
            startAmount = start == 0 ? context.startExtra : context.halfGapDifference;
            endAmount = end >= lineCount ? context.endExtra : context.halfGapDifference;
        }

        // The amount behaves like additional margin, so it goes into each of the sizes track
        // sizing may ask for, the outer size of an empty item included. Leaving one out would let
        // a track shrink below what the subgrid's edges take up.
        void AddGridExtras(GridSizingItem& record, float amount) noexcept
        {
            record.minContentContribution += amount;
            record.maxContentContribution += amount;
            record.minSizeContribution += amount;
            record.contentBasedMinimum += amount;
            record.emptyOuterSize += amount;
        }

        // The width contributions of a model's items, lines moved by context.lineOffset; column
        // subgrids give their edges and their own items.
        void CollectGridColumnContributions(IntrinsicSizer& sizer, LayoutBox& box, const GridModel& model,
                                            const GridSubgridContext& context, bool inside,
                                            core::Array<GridSizingItem>& items)
        {
            // Walks the model's items and turns each into records whose lines are those of the
            // outermost grid. A column subgrid recurses with its own model and appends to the same
            // list, so one sizing run over that list sees the items of all nesting levels.
            const uint32_t lineOffset = context.lineOffset;
            for (uint64_t i = 0; i < model.items.Count(); ++i)
            {
                LayoutBox& item = *box.children[model.items[i]];
                const style::ComputedStyle* itemStyle = item.StyleForQueries();
                float startAmount = 0;
                float endAmount = 0;
                SubgridItemExtras(context, inside, model.columnStarts[i], model.columnEnds[i], model.columnCount,
                                  startAmount, endAmount);
                const uint32_t start = model.columnStarts[i] + lineOffset;
                const uint32_t end = model.columnEnds[i] + lineOffset;
                // Too deep for the stack: the subgrid contributes as a whole.
                if (item.IsSubgridIn(1) && LayoutStackHasRoom())
                {
                    // Built here from the model at hand and passed on to BuildModel, which would
                    // otherwise build the parent's model all over again to find this item. The
                    // record lives until the end of this block and isn't attached to the box.
                    const core::Ptr<SubgridInfo, SubgridInfoDelete> info = GridLayout::BuildSubgridInfo(item, model, i);
                    GridModel own;
                    GridLayout::BuildModel(item, GridAvailableSize(), GridAvailableSize(), own, info.Get());
                    // Right to left, the first track lies against the right edge.
                    const EdgeExtents edges = item.SubgridEdges(0, 1);
                    const bool rtl = item.style->direction == 1;
                    GridSubgridContext inner;
                    // Offsets and edges accumulate with depth: start already holds the outer
                    // offset, and the extras below add the amounts this subgrid itself received
                    // from the one around it. A nested subgrid flush with its parent's first line
                    // thus passes on both start edges.
                    inner.lineOffset = start;
                    inner.startExtra = (rtl ? edges.end : edges.start) + startAmount;
                    inner.endExtra = (rtl ? edges.start : edges.end) + endAmount;
                    inner.halfGapDifference = SubgridHalfGapDifference(*item.style, *box.style, 1);
                    // Appended whether or not the subgrid has items, so an empty one still keeps
                    // room for its own edges in the tracks it spans.
                    AppendSubgridEdgeContributions(start, end, inner.startExtra, inner.endExtra, items);
                    CollectGridColumnContributions(sizer, item, own, inner, true, items);
                    continue;
                }
                GridSizingItem record;
                record.start = start;
                record.end = end;
                const ContentSizes outer = sizer.OuterContribution(item);
                record.minContentContribution = outer.minContent;
                record.maxContentContribution = outer.maxContent;
                const float extras = outer.maxContent - sizer.Contribution(item, 0).maxContent;
                record.emptyOuterSize = extras;
                record.contentBasedMinimum = outer.minContent;
                if (itemStyle != nullptr)
                {
                    // A percentage doesn't count as definite, since it would depend on the tracks
                    // that are being sized from this very record.
                    record.preferredSizeIsDefinite =
                        itemStyle->width.kind != kGridTaggedAuto && itemStyle->widthKeyword == 0 &&
                        !itemStyle->width.value.IsPercentage();
                    record.minSizeIsAuto = itemStyle->minWidthAuto && itemStyle->minWidthKeyword == 0;
                    const float minWidth =
                        itemStyle->minWidthAuto || itemStyle->minWidth.IsPercentage() ? 0 : itemStyle->minWidth.Resolve(0);
                    record.minSizeContribution = minWidth + extras;
                    // CSS Grid gives scroll containers no content-based automatic minimum, so the
                    // sizing algorithm has to know which items may be squeezed below their
                    // contents.
                    record.isScrollContainer = GridScrollStyle(*itemStyle);
                }
                AddGridExtras(record, startAmount + endAmount);
                items.PushBack(record);
            }
        }
    }

    style::TrackSize GridLayout::ResolveTrackPercentages(const style::TrackSize& size, OptionalSize axisSize)
    {
        // Works on a copy so that the computed style's tracks keep their percentages. Layout
        // relies on that when it resolves the same rows twice, first perhaps without a height and
        // then against the content height.
        style::TrackSize out = size;
        out.min = ResolveBreadth(size.min, axisSize);
        out.max = ResolveBreadth(size.max, axisSize);
        if (size.isFitContent && size.fitContentLimit.IsPercentage())
        {
            if (axisSize)
            {
                // With an axis size of 400, fit-content(50%) gets a limit of 200. NaN is replaced
                // by 0 before the clamp, which would let it through.
                float limit = size.fitContentLimit.Resolve(axisSize.Value());
                if (std::isnan(limit))
                    limit = 0;
                out.fitContentLimit = style::LengthPercentage(std::clamp(limit, -33554431.0f, 33554431.0f));
            }
            else
            {
                // A percentage limit without a basis can't bound anything, so the track drops its
                // fit-content marking and is sized by the min and max resolved above.
                out.isFitContent = 0;
                out.fitContentLimit = style::LengthPercentage();
            }
        }
        return out;
    }

    void GridLayout::BuildTrackList(const style::ComputedStyle& style, const core::Array<style::TrackSize>& explicitTracks,
                                    const core::Array<uint8_t>& autoFit, uint32_t axis, uint32_t leadingImplicit,
                                    uint32_t count, const core::Array<uint32_t>& starts,
                                    const core::Array<uint32_t>& ends, OptionalSize axisSize,
                                    core::Array<GridTrack>& tracks)
    {
        // Produces one track for each position of the finished grid: implicit ones ahead of the
        // explicit grid, the explicit ones, then implicit ones after it. The list is emptied first
        // because Layout fills the same array a second time when the height was not known at the
        // start.
        tracks.Clear();
        const style::ValueList& implicit = axis == 1 ? style.gridAutoColumns : style.gridAutoRows;
        const int64_t explicitCount = static_cast<int64_t>(explicitTracks.Count());
        const int64_t r = static_cast<int64_t>(implicit.Count());
        for (uint32_t t = 0; t < count; ++t)
        {
            // The track's position in the explicit grid, negative for the implicit tracks before
            // it. With 2 leading implicit tracks, t = 0 gives -2 and t = 2 gives 0, the first
            // explicit track. Signed 64-bit arithmetic keeps the subtraction from wrapping.
            const int64_t p = static_cast<int64_t>(t) - leadingImplicit;
            GridTrack track;
            if (p >= 0 && p < explicitCount)
            {
                track.size = explicitTracks[static_cast<uint64_t>(p)];
                track.isCollapsed = static_cast<uint64_t>(p) < autoFit.Count() && autoFit[static_cast<uint64_t>(p)];
            }
            else if (r > 0)
            {
                // The grid-auto pattern repeats outwards from the explicit grid in both
                // directions. With 3 sizes, the track just before the grid (p = -1) takes index 2,
                // p = -3 takes index 0 and p = -4 starts over at 2, while the first track after
                // the grid takes index 0. With no sizes declared, the track keeps its default
                // size.
                const int64_t index = p < 0 ? r - 1 - ((-p - 1) % r) : (p - explicitCount) % r;
                track.size = implicit[static_cast<uint64_t>(index)];
            }
            track.size = ResolveTrackPercentages(track.size, axisSize);
            tracks.PushBack(track);
        }
        // Auto-fit tracks that an item occupies stay.
        for (uint64_t i = 0; i < starts.Count(); ++i)
            for (uint32_t t = starts[i]; t < ends[i] && t < count; ++t)
                tracks[t].isCollapsed = 0;
    }

    void SubgridInfoDelete::operator()(SubgridInfo* info) const noexcept
    {
        delete info;
    }

    // Turns the box's children into a model: which are items, in what order, on which lines, and
    // the explicit tracks and names of both axes. Entries are appended, so the model passed in
    // must be new. The info pointer is borrowed for the call; for a subgrid it supplies the lines
    // inherited from the parent, and null asks this method to work them out.
    void GridLayout::BuildModel(LayoutBox& box, const GridAvailableSize& columns, const GridAvailableSize& rows,
                                GridModel& model, const SubgridInfo* info)
    {
        const style::ComputedStyle& style = *box.style;
        // a. A subgrid measured before its parent attached its record builds one from the
        // parent's model.
        const bool columnSubgrid = box.IsSubgridIn(1);
        const bool rowSubgrid = box.IsSubgridIn(0);
        core::Ptr<SubgridInfo, SubgridInfoDelete> built;
        // The call for the parent passes null as well, so for subgrids within subgrids the
        // recursion climbs until it meets a grid that isn't a subgrid. If the stack has no room,
        // info stays null and the box is modelled as an ordinary grid.
        if (info == nullptr && (columnSubgrid || rowSubgrid) && LayoutStackHasRoom())
        {
            LayoutBox& parent = *box.parent;
            GridModel parentModel;
            BuildModel(parent, GridAvailableSize(), GridAvailableSize(), parentModel, nullptr);
            for (uint64_t i = 0; i < parentModel.items.Count(); ++i)
                if (parent.children[parentModel.items[i]] == &box)
                {
                    built = BuildSubgridInfo(box, parentModel, i);
                    break;
                }
            // The local pointer built owns the record until this method returns, and info merely
            // looks into it. If the box was not among the parent's items, info stays null here.
            info = built.Get();
        }
        model.columnSubgrid = columnSubgrid && info != nullptr && info->columnSubgrid ? 1 : 0;
        model.rowSubgrid = rowSubgrid && info != nullptr && info->rowSubgrid ? 1 : 0;
        // b. Items in order.
        for (uint64_t i = 0; i < box.children.Count(); ++i)
        {
            const LayoutBox* child = box.children[i];
            // Items are stored as indices into box.children, not as pointers, and every array of
            // the model filled below runs parallel to this list. Null children are passed over.
            if (child != nullptr && IsGridItemKind(child->kind) && !IsGridOutOfFlow(*child))
                model.items.PushBack(i);
        }
        const auto orderOf = [&box](uint64_t index) {
            const style::ComputedStyle* itemStyle = box.children[index]->StyleForQueries();
            return itemStyle == nullptr ? 0 : itemStyle->order;
        };
        // An insertion sort on the order property. The strict comparison keeps equal keys in
        // document order, which CSS requires: keys 0, 1, 0 give the child sequence 0, 2, 1. When
        // no item sets an order, this is one linear pass.
        for (uint64_t i = 1; i < model.items.Count(); ++i)
        {
            const uint64_t moving = model.items[i];
            const int32_t key = orderOf(moving);
            uint64_t j = i;
            while (j > 0 && key < orderOf(model.items[j - 1]))
            {
                model.items[j] = model.items[j - 1];
                --j;
            }
            model.items[j] = moving;
        }
        // c. and d. Repetitions.
        const float columnGap = GapOf(style.columnGap, style.columnGapNormal, columns.definite);
        const float rowGap = GapOf(style.rowGap, style.rowGapNormal, rows.definite);
        model.columnRepetitions =
            AutoRepeatCount(style.gridTemplateColumns, columns.definite, columns.maximum, columns.minimum, columnGap);
        model.rowRepetitions = AutoRepeatCount(style.gridTemplateRows, rows.definite, rows.maximum, rows.minimum, rowGap);
        // e. The explicit tracks.
        GridLines columnLines = model.columnSubgrid ? info->columns : BuildGridLines(style, 1, model.columnRepetitions);
        GridLines rowLines = model.rowSubgrid ? info->rows : BuildGridLines(style, 0, model.rowRepetitions);
        // Read back from the lines because a subgrid's come from its record, where the counts
        // computed above play no part. Layout stores these counts in the grid result, and
        // ContainingBlock uses them to build the same lines again.
        model.columnRepetitions = columnLines.autoRepeatCount;
        model.rowRepetitions = rowLines.autoRepeatCount;
        // f. Placement; then the lines move into the model rather than being copied.
        core::Array<const style::ComputedStyle*> styles;
        for (uint64_t index : model.items)
            styles.PushBack(box.children[index]->StyleForQueries());
        // The styles are listed in the sorted order, so the spans that come back match model.items
        // by index. It has to run before the moves below, which empty the lines it reads.
        const GridPlacement placement = PlaceGridItems(style, columnLines, rowLines, styles);
        // For a subgrid these lines are local copies of the ones in its record, so moving out of
        // them leaves the record whole for ContainingBlock, which reads it again later.
        model.columns = std::move(columnLines.tracks);
        model.rows = std::move(rowLines.tracks);
        model.columnAutoFit = std::move(columnLines.autoFit);
        model.rowAutoFit = std::move(rowLines.autoFit);
        model.columnNames = std::move(columnLines.lineNames);
        model.rowNames = std::move(rowLines.lineNames);
        // The offset says how many implicit tracks precede the explicit grid. Item lines count
        // from the very first track, so an explicit track k sits at index offset + k.
        model.columnOffset = static_cast<uint32_t>(std::max(0, placement.columnOffset));
        model.rowOffset = static_cast<uint32_t>(std::max(0, placement.rowOffset));
        model.columnCount = static_cast<uint32_t>(std::max(0, placement.columnCount));
        model.rowCount = static_cast<uint32_t>(std::max(0, placement.rowCount));
        for (uint64_t i = 0; i < model.items.Count(); ++i)
        {
            // A default span stands in if placement returned fewer entries than there are items.
            // That keeps the span arrays as long as the item list, and later code indexes them
            // without a check.
            const GridSpan column = i < placement.columns.Count() ? placement.columns[i] : GridSpan();
            const GridSpan row = i < placement.rows.Count() ? placement.rows[i] : GridSpan();
            model.columnStarts.PushBack(static_cast<uint32_t>(std::max(0, column.start)));
            // The end is pushed at least one past the start, so a span that came back as start 2,
            // end 2 is stored as [2, 3) and covers a track.
            model.columnEnds.PushBack(static_cast<uint32_t>(std::max(column.start + 1, column.end)));
            model.rowStarts.PushBack(static_cast<uint32_t>(std::max(0, row.start)));
            model.rowEnds.PushBack(static_cast<uint32_t>(std::max(row.start + 1, row.end)));
        }
    }

    GridLines GridLayout::SubgridTrackList(const style::ComputedStyle& style, uint32_t axis,
                                           const core::Array<style::TrackSize>& parentTracks,
                                           const core::Array<style::LineNameGroup>& parentNames,
                                           uint32_t parentOffset, uint32_t start, uint32_t end)
    {
        GridLines lines = BuildSubgridLines(style, static_cast<int32_t>(axis), parentNames,
                                            static_cast<int32_t>(parentOffset), static_cast<int32_t>(start),
                                            static_cast<int32_t>(end));
        // The parent's sizes of the spanned explicit tracks (implicit ones stay "auto"); the subgrid
        // never sizes them itself, but serialisation and placement see the parent's tracks.
        for (uint64_t i = 0; i < lines.tracks.Count(); ++i)
        {
            const int64_t p = static_cast<int64_t>(start) + static_cast<int64_t>(i) - parentOffset;
            if (p >= 0 && p < static_cast<int64_t>(parentTracks.Count()))
                lines.tracks[i] = parentTracks[static_cast<uint64_t>(p)];
        }
        return lines;
    }

    // The index is the item's place in the parent's model, not among the parent's children. Just
    // the axes that are subgridded get filled in. The track edge arrays stay empty here; Layout
    // tells from their count whether the parent has recorded them yet.
    core::Ptr<SubgridInfo, SubgridInfoDelete> GridLayout::BuildSubgridInfo(const LayoutBox& item, const GridModel& parent,
                                                                           uint64_t itemIndex)
    {
        core::Ptr<SubgridInfo, SubgridInfoDelete> info(new SubgridInfo());
        info->columnSubgrid = item.IsSubgridIn(1) ? 1 : 0;
        info->rowSubgrid = item.IsSubgridIn(0) ? 1 : 0;
        if (info->columnSubgrid)
        {
            info->columnStart = parent.columnStarts[itemIndex];
            info->columnEnd = parent.columnEnds[itemIndex];
            info->columns = SubgridTrackList(*item.style, 1, parent.columns, parent.columnNames, parent.columnOffset,
                                             info->columnStart, info->columnEnd);
        }
        if (info->rowSubgrid)
        {
            info->rowStart = parent.rowStarts[itemIndex];
            info->rowEnd = parent.rowEnds[itemIndex];
            info->rows = SubgridTrackList(*item.style, 0, parent.rows, parent.rowNames, parent.rowOffset,
                                          info->rowStart, info->rowEnd);
        }
        return info;
    }

    // Renews the records of the box's subgrid items. A child that is no longer a subgrid loses its
    // old record first, since LayOutItem refuses the layout cache to any item that has one. Each
    // renewal discards the edges recorded earlier, so this has to run before
    // RecordSubgridTrackEdges in either axis.
    void GridLayout::AttachSubgridInfo(LayoutBox& box, const GridModel& model)
    {
        for (LayoutBox* child : box.children)
            if (child != nullptr && !child->IsSubgridIn(0) && !child->IsSubgridIn(1))
                child->subgridInfo.Reset();
        for (uint64_t i = 0; i < model.items.Count(); ++i)
        {
            LayoutBox& item = *box.children[model.items[i]];
            if (item.IsSubgridIn(0) || item.IsSubgridIn(1))
                item.subgridInfo = BuildSubgridInfo(item, model, i);
        }
    }

    // Hands each subgrid item the edges of the parent tracks it spans, measured from the start of
    // its span. It runs once per axis after that axis's tracks have positions, and before anything
    // lays out or measures the subgrid's contents, which read these edges.
    void GridLayout::RecordSubgridTrackEdges(LayoutBox& box, const GridModel& model, const core::Array<float>& starts,
                                             const core::Array<float>& ends, uint32_t axis)
    {
        const style::ComputedStyle& container = *box.style;
        const uint64_t count = starts.Count();
        const auto toSixtyFourths = [](float x) { return std::round(x * 64.0f) / 64.0f; };
        for (uint64_t i = 0; i < model.items.Count(); ++i)
        {
            LayoutBox& item = *box.children[model.items[i]];
            SubgridInfo* info = item.subgridInfo.Get();
            // Skips ordinary items and subgrids of the other axis alone; the latter size their
            // tracks in this axis themselves.
            if (info == nullptr || !(axis == 1 ? info->columnSubgrid : info->rowSubgrid))
                continue;
            core::Array<float>& outStarts = axis == 1 ? info->columnStarts : info->rowStarts;
            core::Array<float>& outEnds = axis == 1 ? info->columnEnds : info->rowEnds;
            outStarts.Clear();
            outEnds.Clear();
            // Without tracks the edge arrays are left empty, having been cleared just above so
            // that no edges of an earlier layout survive.
            if (count == 0)
                continue;
            const uint32_t s = axis == 1 ? model.columnStarts[i] : model.rowStarts[i];
            const uint32_t e = axis == 1 ? model.columnEnds[i] : model.rowEnds[i];
            // 1. The span's start edge.
            const float b = s < count ? starts[s] : ends[count - 1];
            // 2. Half the difference of the gaps: the subgrid's own gaps widen or narrow its inner edges.
            const style::ComputedStyle& own = *item.style;
            float c = 0;
            if (!(axis == 1 ? own.columnGapNormal : own.rowGapNormal))
            {
                const float ownGap = axis == 1 ? GapOf(own.columnGap, 0, OptionalSize(0.0f))
                                               : GapOf(own.rowGap, 0, OptionalSize(0.0f));
                const float parentGap = axis == 1 ? GapOf(container.columnGap, container.columnGapNormal, OptionalSize(0.0f))
                                                  : GapOf(container.rowGap, container.rowGapNormal, OptionalSize(0.0f));
                // Example: parent tracks 0 to 100 and 110 to 210, an own gap of 20 against 10, so
                // c = 5. The subgrid's tracks become 0 to 95 and 115 to 210, which leaves 20
                // between them.
                c = (ownGap - parentGap) / 2;
            }
            // 3. The spanned tracks' edges from the span's start, on a 1/64 px grid so that
            // repeated layouts agree exactly.
            for (uint64_t j = s; j < e && j < count; ++j)
            {
                // The first start and the last end get no correction: those are the outer edges of
                // the span, where the subgrid has no gap of its own.
                const float start = starts[j] - b + (j != s ? c : 0.0f);
                const float end = ends[j] - b - (j + 1 != e ? c : 0.0f);
                outStarts.PushBack(toSixtyFourths(start));
                outEnds.PushBack(toSixtyFourths(end));
            }
        }
    }

    // Converts edges recorded from the start of the subgrid's area into offsets within its content
    // box, offset being its margin, border and padding on the start side. With edges 0 to 95 and
    // 115 to 210, an offset of 10 and a size of 190, the tracks become 0 to 85 and 105 to 190.
    // Clamping to 0 and to the size keeps tracks out of the subgrid's own edges.
    void GridLayout::SubgridTracksFromParent(const core::Array<float>& parentStarts, const core::Array<float>& parentEnds,
                                             float offset, OptionalSize size, core::Array<GridTrack>& tracks,
                                             core::Array<float>& starts, core::Array<float>& ends)
    {
        tracks.Clear();
        starts.Clear();
        ends.Clear();
        for (uint64_t k = 0; k < parentStarts.Count() && k < parentEnds.Count(); ++k)
        {
            float start = std::max(0.0f, parentStarts[k] - offset);
            float end = std::max(0.0f, parentEnds[k] - offset);
            if (size)
            {
                start = std::min(start, size.Value());
                end = std::min(end, size.Value());
            }
            // Keeps the track size from going negative when the gap correction made a narrow
            // track's end fall before its start.
            end = std::max(end, start);
            starts.PushBack(start);
            ends.PushBack(end);
            GridTrack track;
            // Base size and growth limit are set to the same value: the parent has already sized
            // these tracks, and nothing here may stretch them.
            track.baseSize = end - start;
            track.growthLimit = end - start;
            tracks.PushBack(track);
        }
    }

    // Sizes and positions a grid's columns from the items' intrinsic widths, without needing their
    // heights. Layout uses it for its own box, and CollectRowContributions for a row subgrid that
    // has no recorded column edges. The offsets it returns run from the inline-start edge, so
    // right-to-left callers have to mirror them.
    void GridLayout::SizeColumns(LayoutContext& context, LayoutBox& box, const GridModel& model, float width,
                                 float gap, bool rtl, core::Array<GridTrack>& tracks, core::Array<float>& starts,
                                 core::Array<float>& ends)
    {
        const style::ComputedStyle& style = *box.style;
        // 1. The track list.
        BuildTrackList(style, model.columns, model.columnAutoFit, 1, model.columnOffset, model.columnCount,
                       model.columnStarts, model.columnEnds, width, tracks);
        // 2. The items' width contributions.
        core::Array<GridSizingItem> items;
        IntrinsicSizer sizer(*context.measurer);
        ColumnContributions(sizer, box, model, items);
        // 3. Sizing, auto columns stretched under stretch and normal.
        const bool stretchAuto = style.justifyContent == 6 || style.justifyContent == 7;
        SizeGridTracks(tracks, items, gap, width, {}, GridSizingMode::Normal, stretchAuto);
        // 4. Positions.
        PositionTracks(tracks, gap, width, style.justifyContent, style.justifyContentOverflow, rtl, starts, ends);
    }

    // Entry point of the recursive collection. Passing false for inside means the items of this
    // outermost grid get no subgrid edges or half gaps.
    void GridLayout::ColumnContributions(IntrinsicSizer& sizer, LayoutBox& box, const GridModel& model,
                                         core::Array<GridSizingItem>& items)
    {
        CollectGridColumnContributions(sizer, box, model, GridSubgridContext(), false, items);
    }

    // Whether the item fills its area in the given axis instead of taking a size of its own.
    // SizeItem, ItemCacheKey and PlaceItem all ask it, and their answers have to agree: the cache
    // key carries the result as a bit, and PlaceItem decides from it whether a measured height can
    // stand.
    bool GridLayout::StretchesInGrid(const LayoutBox& item, const style::ComputedStyle& container, uint32_t axis)
    {
        if (item.IsSubgridIn(axis))
            return true;
        const style::ComputedStyle* style = item.StyleForQueries();
        const uint8_t alignment = axis == 1 ? ItemJustify(item, container) : ItemAlign(item, container);
        if (alignment != 5 && alignment != 6)
            return false;
        // Normal and stretch part ways here. Under normal, an image with a natural size or a box
        // with a preferred aspect ratio keeps its own proportions, while an explicit stretch goes
        // on to the tests below.
        if (alignment == 6)
        {
            // A form control's own size is a default, not a natural size: it fills its area
            // like any other box, as the web's grids lay out forms.
            if (item.isReplaced && item.replaced.hasIntrinsicSize && !item.replaced.isFormControl)
                return false;
            if (style != nullptr && PreferredAspectRatio(*style, nullptr).ratio > 0)
                return false;
        }
        if (style == nullptr)
            return true;
        const style::TaggedLP& size = axis == 1 ? style->width : style->height;
        const uint8_t keyword = axis == 1 ? style->widthKeyword : style->heightKeyword;
        // A size or keyword given by the author wins over stretching, and so does an auto margin,
        // because such margins take up the free space that stretching would use.
        if (size.kind != kGridTaggedAuto || keyword != 0)
            return false;
        const bool startAuto = (axis == 1 ? style->marginLeft : style->marginTop).kind == kGridTaggedAuto;
        const bool endAuto = (axis == 1 ? style->marginRight : style->marginBottom).kind == kGridTaggedAuto;
        return !startAuto && !endAuto;
    }

    // Computes the item's edges and content size for an area and lays out its contents, with the
    // margin box at 0, 0. PlaceItem moves the finished box into the grid afterwards. Without an
    // area height, as when rows are being measured, there is nothing to stretch to and the height
    // comes from the item's own style or contents.
    void GridLayout::SizeItem(LayoutContext& context, LayoutBox& item, const style::ComputedStyle& container,
                              float areaWidth, OptionalSize areaHeight)
    {
        const style::ComputedStyle* style = item.StyleForQueries();
        item.hasLayoutResult = 1;
        if (style != nullptr)
        {
            // All four margins, like the paddings, resolve percentages against the area's width,
            // the vertical ones included, as CSS prescribes. The sums below read the item's
            // padding and border, so this must come first.
            ApplyPaddingAndBorder(*style, item, areaWidth);
            item.margin = BoxSides{GridMargin(style->marginTop, areaWidth), GridMargin(style->marginRight, areaWidth),
                                   GridMargin(style->marginBottom, areaWidth), GridMargin(style->marginLeft, areaWidth)};
        }
        else
        {
            item.padding = BoxSides();
            item.border = BoxSides();
            item.margin = BoxSides();
        }
        const float h = item.padding.left + item.padding.right + item.border.left + item.border.right;
        const float v = item.padding.top + item.padding.bottom + item.border.top + item.border.bottom;
        // The content width that makes the margin box exactly fill the area: 200 wide with margins
        // of 10 and 10 and 30 of border and padding leaves 150. It stops at 0 when the edges alone
        // are wider than the area.
        const float fill = std::max(0.0f, areaWidth - item.margin.left - item.margin.right - h);
        const OptionalSize fillHeight =
            areaHeight ? OptionalSize(std::max(0.0f, areaHeight.Value() - item.margin.top - item.margin.bottom - v))
                       : OptionalSize();
        item.content.x = item.margin.left + item.border.left + item.padding.left;
        item.content.y = item.margin.top + item.border.top + item.padding.top;

        if (item.isReplaced && style != nullptr)
        {
            // A replaced element has no contents to format, so its size comes from the style and
            // its natural dimensions, and the branch returns before LayOutContents. In an axis
            // where it stretches, the fill size replaces the computed one, within the min and max
            // limits.
            ReplacedContentSize size = ReplacedSize(*style, item.replaced, areaWidth, areaHeight, 0);
            // The limits bound the border box under border-box sizing, as they do in flow.
            if (StretchesInGrid(item, container, 1))
                size.width = ToContentBoxLimits(*style, MinMaxWidth(*style, areaWidth), h).Clamp(fill);
            if (fillHeight && StretchesInGrid(item, container, 0))
                size.height = ToContentBoxLimits(*style, MinMaxHeight(*style, areaHeight), v).Clamp(fillHeight.Value());
            item.content.width = size.width;
            item.content.height = size.height;
            return;
        }
        // The inline size.
        float width = fill;
        if (style != nullptr && !StretchesInGrid(item, container, 1))
        {
            if (style->widthKeyword != 0)
            {
                float argument = fill;
                // A fit-content() argument takes the place of the available width. Under
                // border-box sizing it includes border and padding, so these come off: 100 with 30
                // of edges leaves 70 for the content box.
                if (style->widthFitContent.present)
                    argument = style->widthFitContent.value.Resolve(areaWidth) - (style->boxSizing == kGridBorderBox ? h : 0);
                width = ResolveSizeKeyword(*context.measurer, item, style->widthKeyword, argument);
            }
            else if (style->width.kind == kGridTaggedAuto)
                width = ShrinkToFitWidth(*context.measurer, item, fill, {});
            else
            {
                width = style->width.value.Resolve(areaWidth);
                // Not below 0: a border-box width of 20 with 30 of border and padding gives an
                // empty content box, not a negative one.
                if (style->boxSizing == kGridBorderBox)
                    width = std::max(0.0f, width - h);
            }
            SizeLimits limits = ToContentBoxLimits(*style, MinMaxWidth(*style, areaWidth), h);
            limits = ApplyWidthKeywords(*context.measurer, item, limits, fill, areaWidth);
            width = limits.Clamp(width);
        }
        item.content.width = std::max(0.0f, width);
        // The block size.
        OptionalSize definite;
        // A row subgrid fills its rows whatever its height and limits say.
        const bool rowSubgrid = fillHeight && item.IsSubgridIn(0);
        // Height is chosen in order: the rows of a row subgrid, then the stretched area height for
        // an auto height, then the height the style specifies. If none of them is definite, an
        // aspect ratio or the contents decide further down.
        if (rowSubgrid)
            definite = fillHeight;
        else if (style == nullptr || (fillHeight && style->height.kind == kGridTaggedAuto && style->heightKeyword != 4 &&
                                      StretchesInGrid(item, container, 0)))
            definite = style == nullptr ? OptionalSize() : fillHeight;
        else
            definite = SpecifiedHeight(*style, areaHeight, areaWidth, v);
        // A row subgrid is left out because its tracks are the parent's; clamping its height would
        // pull its content box away from the rows it shares.
        if (definite && style != nullptr && !rowSubgrid)
        {
            SizeLimits limits = ToContentBoxLimits(*style, MinMaxHeight(*style, areaHeight), v);
            limits = ApplyHeightKeywords(*style, limits, definite.Value(), fillHeight);
            definite = limits.Clamp(definite.Value());
        }
        // Consulted when no definite height was found, and offered to the contents in its place so
        // that percentage heights inside have something to resolve against.
        const OptionalSize ratioHeight = definite ? OptionalSize() : AspectRatioHeight(item, item.content.width, areaHeight);
        LayOutContents(context, item, false, areaHeight, definite ? definite : ratioHeight);
        // LayOutContents has just written the natural height of the contents here. It's kept apart
        // because item.content.height is overwritten below, while the ratio floor and the button
        // centring both need the original value.
        const float contentHeight = item.content.height;
        float height = contentHeight;
        if (definite)
            height = definite.Value();
        else if (ratioHeight)
        {
            height = ratioHeight.Value();
            // An automatic minimum height lets the contents win over the ratio: a ratio height of
            // 50 with contents 80 tall gives 80. A scroll container keeps the 50 and scrolls.
            if (style != nullptr && style->minHeightAuto && style->minHeightKeyword == 0 && !GridScrollStyle(*style))
                height = std::max(height, contentHeight);
        }
        else if (style != nullptr)
        {
            SizeLimits limits = ToContentBoxLimits(*style, MinMaxHeight(*style, areaHeight), v);
            limits = ApplyHeightKeywords(*style, limits, contentHeight, fillHeight);
            height = limits.Clamp(height);
        }
        item.content.height = height;
        // A button taller than its contents moves them down by half the difference: 60 against 40
        // gives a shift of 10.
        if (height > contentHeight && IsCentredButton(item))
            item.MoveContentsDown((height - contentHeight) * 0.5f);
    }

    LayoutCacheKey GridLayout::ItemCacheKey(const LayoutBox& item, const style::ComputedStyle& container,
                                            float areaWidth, OptionalSize areaHeight)
    {
        // Besides the area, only the container's alignment (whether the item stretches) reaches
        // the item's layout.
        LayoutCacheKey key;
        key.kind = kLayoutCacheGridItem;
        key.values[0] = areaWidth;
        // A missing height is stored as 0, so the lowest bit of extra must tell it from a real
        // height of 0. Measuring at 200 without a height and laying out at 200 by 0 would
        // otherwise share an entry.
        key.values[1] = areaHeight ? areaHeight.Value() : 0;
        key.count = 2;
        key.extra = (areaHeight ? 1 : 0) | (StretchesInGrid(item, container, 1) ? 2 : 0) |
                    (StretchesInGrid(item, container, 0) ? 4 : 0);
        return key;
    }

    // SizeItem behind the layout cache. Hits and stores both use the zero position, so after
    // either one the item again sits at its own origin, which is what PlaceItem works from.
    void GridLayout::LayOutItem(LayoutContext& context, LayoutBox& item, const style::ComputedStyle& container,
                                float areaWidth, OptionalSize areaHeight)
    {
        // Replaced items size themselves from the area alone, and subgrids from their parent's
        // tracks: always laid out anew.
        if (item.isReplaced || item.subgridInfo)
        {
            SizeItem(context, item, container, areaWidth, areaHeight);
            return;
        }
        const LayoutCacheKey key = ItemCacheKey(item, container, areaWidth, areaHeight);
        float unused = 0;
        if (context.TryReuseLayout(item, key, unused, LayoutPoint{}))
            return;
        // Taken before the layout so that StoreLayout can tell which out-of-flow boxes this item's
        // subtree appended. A later hit depends on that list being the item's own.
        const uint64_t firstNew = context.positioned.Count();
        SizeItem(context, item, container, areaWidth, areaHeight);
        context.StoreLayout(item, key, item.content.height, firstNew, LayoutPoint{});
    }

    GridSizingItem GridLayout::RowContribution(LayoutContext& context, LayoutBox& item,
                                               const style::ComputedStyle& container, uint32_t start, uint32_t end,
                                               float areaWidth, LayoutCacheGeometry& measured, bool& laidOut)
    {
        // 1. At the area's width with no height: a remembered measure, else a layout.
        float unused = 0;
        // The short-circuit keeps replaced items and subgrids away from the cache altogether. On a
        // hit, geometry alone comes back and the box stays untouched; laidOut is then false, which
        // tells PlaceItem that the box itself doesn't hold this layout yet.
        laidOut = item.isReplaced || item.subgridInfo ||
                  !context.TryReuseGeometry(item, ItemCacheKey(item, container, areaWidth, {}), measured, unused);
        if (laidOut)
        {
            LayOutItem(context, item, container, areaWidth, {});
            measured.content = item.content;
            measured.padding = item.padding;
            measured.border = item.border;
            measured.margin = item.margin;
        }
        const LayoutRect marginBox = measured.MarginBox();
        GridSizingItem record;
        record.start = start;
        record.end = end;
        record.minContentContribution = marginBox.height;
        record.maxContentContribution = marginBox.height;
        // What surrounds the content: margins, border and padding together. A margin box of 130
        // around a content height of 100 gives 30, which is also the outer size of the item when
        // empty.
        const float extras = marginBox.height - measured.content.height;
        record.emptyOuterSize = extras;
        record.contentBasedMinimum = marginBox.height;
        const style::ComputedStyle* style = item.StyleForQueries();
        if (style != nullptr)
        {
            // Border and padding without the margins, the part that a border-box height includes.
            // With extras of 30 and margins of 5 and 5 this is 20.
            const float v = extras - measured.margin.top - measured.margin.bottom;
            record.preferredSizeIsDefinite = style->height.kind != kGridTaggedAuto && style->heightKeyword == 0 &&
                                             !style->height.value.IsPercentage();
            record.minSizeIsAuto = style->minHeightAuto && style->minHeightKeyword == 0;
            float minHeight = style->minHeightAuto || style->minHeight.IsPercentage() ? 0 : style->minHeight.Resolve(0);
            // Converts to content height before the extras are added back, so the edges aren't
            // counted twice. A border-box min-height of 60 with v = 20 and extras of 30 becomes
            // 40, then 70: the 60 asked for plus margins of 10.
            if (style->boxSizing == kGridBorderBox)
                minHeight = std::max(0.0f, minHeight - v);
            record.minSizeContribution = minHeight + extras;
            // A definite max-height caps the content-based minimum, so tall contents can't force a
            // row higher than the item is allowed to be. A percentage maximum is ignored here, as
            // the row height it refers to is still being worked out.
            if (style->maxHeight.present && !style->maxHeight.value.IsPercentage())
            {
                float maxHeight = style->maxHeight.value.Resolve(0);
                if (style->boxSizing == kGridBorderBox)
                    maxHeight = std::max(0.0f, maxHeight - v);
                record.contentBasedMinimum = std::min(record.contentBasedMinimum, maxHeight + extras);
            }
            record.isScrollContainer = GridScrollStyle(*style);
        }
        return record;
    }

    // Gathers height contributions for the rows, measuring each item at the width of its column
    // area, so this grid's column offsets must be final. Row subgrids recurse into the same list
    // with their lines shifted to the outer grid. The measured argument is passed for the
    // outermost grid and null for nested ones, whose items are placed by their own Layout.
    void GridLayout::CollectRowContributions(LayoutContext& context, LayoutBox& box, const GridModel& model,
                                             const core::Array<float>& columnStarts,
                                             const core::Array<float>& columnEnds, const GridSubgridContext* subgrid,
                                             core::Array<GridSizingItem>& contributions, RowMeasures* measured)
    {
        const style::ComputedStyle& container = *box.style;
        const uint32_t rowOffset = subgrid != nullptr ? subgrid->lineOffset : 0;
        for (uint64_t i = 0; i < model.items.Count(); ++i)
        {
            LayoutBox& item = *box.children[model.items[i]];
            // 1. The area's width.
            float from = 0;
            float to = 0;
            AreaFromOffsets(columnStarts, columnEnds, model.columnStarts[i], model.columnEnds[i], from, to);
            // The offsets are inline-start based and the width is all that matters here, so no
            // right-to-left mirroring is needed.
            const float areaWidth = std::max(0.0f, std::fabs(to - from));
            // 2. and 3. Its rows in the outer grid, and the extras of an enclosing row subgrid.
            const uint32_t start = model.rowStarts[i] + rowOffset;
            const uint32_t end = model.rowEnds[i] + rowOffset;
            float startAmount = 0;
            float endAmount = 0;
            if (subgrid != nullptr)
                SubgridItemExtras(*subgrid, true, model.rowStarts[i], model.rowEnds[i], model.rowCount, startAmount,
                                  endAmount);
            // 4. A row subgrid gives its edges and its own items, measured in its own columns.
            if (item.IsSubgridIn(0) && item.subgridInfo && item.subgridInfo->rowSubgrid && LayoutStackHasRoom())
            {
                // This reference stays valid through the calls below: AttachSubgridInfo replaces
                // the records of this item's children and leaves the item's own in place.
                const SubgridInfo& info = *item.subgridInfo;
                const style::ComputedStyle& own = *item.style;
                GridModel inner;
                BuildModel(item, GridAvailableSize(), GridAvailableSize(), inner, &info);
                AttachSubgridInfo(item, inner);
                const EdgeExtents across = item.SubgridEdges(areaWidth, 1);
                const float innerWidth = std::max(0.0f, areaWidth - across.start - across.end);
                core::Array<GridTrack> tracks;
                core::Array<float> innerStarts;
                core::Array<float> innerEnds;
                // Uses the column edges its parent recorded, if the item is also a column subgrid
                // and their number matches its columns. Otherwise the columns are sized on the
                // spot, because the widths of the inner areas decide how tall the inner items get.
                if (info.columnSubgrid && info.columnStarts.Count() == inner.columnCount)
                    SubgridTracksFromParent(info.columnStarts, info.columnEnds,
                                            own.direction == 1 ? across.end : across.start, innerWidth, tracks,
                                            innerStarts, innerEnds);
                else
                    SizeColumns(context, item, inner, innerWidth, GapOf(own.columnGap, own.columnGapNormal, innerWidth),
                                own.direction == 1, tracks, innerStarts, innerEnds);
                // The recursion below may meet subgrids one level further in, and they take their
                // column edges from these records.
                RecordSubgridTrackEdges(item, inner, innerStarts, innerEnds, 1);
                const EdgeExtents down = item.SubgridEdges(areaWidth, 0);
                GridSubgridContext nested;
                // The start line already includes the outer offset, and the extras received from
                // an enclosing subgrid are added to this one's own edges, just as for columns.
                nested.lineOffset = start;
                nested.startExtra = startAmount + down.start;
                nested.endExtra = endAmount + down.end;
                nested.halfGapDifference = SubgridHalfGapDifference(own, container, 0);
                AppendSubgridEdgeContributions(start, end, nested.startExtra, nested.endExtra, contributions);
                CollectRowContributions(context, item, inner, innerStarts, innerEnds, &nested, contributions, nullptr);
                // Placeholders keep the measures parallel to model.items. A width of -1 can't
                // equal an area width, which is never below 0, so Layout lays this item out afresh
                // in its final area.
                if (measured != nullptr)
                {
                    measured->widths.PushBack(-1.0f);
                    measured->geometry.PushBack(LayoutCacheGeometry());
                    measured->inPlace.PushBack(0);
                }
                continue;
            }
            // 5. Any other item, measured at the area's width.
            LayoutCacheGeometry geometry;
            bool laidOut = false;
            GridSizingItem record = RowContribution(context, item, container, start, end, areaWidth, geometry, laidOut);
            // Applied to the record and not to the measured geometry: the extras belong to the
            // enclosing subgrid, and PlaceItem has to see the item's true size.
            AddGridExtras(record, startAmount + endAmount);
            contributions.PushBack(record);
            if (measured != nullptr)
            {
                measured->widths.PushBack(areaWidth);
                measured->geometry.PushBack(geometry);
                measured->inPlace.PushBack(laidOut ? 1 : 0);
            }
        }
    }

    // Gives an item its final layout, finds its offset within the area in both axes and moves it
    // there. The area is in document coordinates, with physical left and top even for
    // right-to-left grids. The measured geometry may be null; if given, it must come from a
    // measure at exactly this area width.
    void GridLayout::PlaceItem(LayoutContext& context, LayoutBox& item, const style::ComputedStyle& container,
                               const LayoutRect& area, bool rtl, const LayoutCacheGeometry* measured,
                               bool measuredInPlace)
    {
        // 1. Laid out at the area's size, unless the measuring layout already gave that result: an
        // auto height whose contents ignore the area's height, stretched (if at all) to the height
        // it already has. Laying such items out twice would double the work at every level.
        bool reuse = false;
        const style::ComputedStyle* own = item.StyleForQueries();
        // Each condition rules out a way in which the area's height, unknown during measuring,
        // could change the result: a specified or keyword height, percentage limits, an aspect
        // ratio, or percentage block sizes among the contents.
        if (measured != nullptr && !item.isReplaced && own != nullptr && own->height.kind == kGridTaggedAuto &&
            own->heightKeyword == 0 && own->minHeightKeyword == 0 && own->maxHeightKeyword == 0 &&
            (own->minHeightAuto || !own->minHeight.IsPercentage()) &&
            !(own->maxHeight.present && own->maxHeight.value.IsPercentage()) &&
            PreferredAspectRatio(*own, nullptr).ratio <= 0 && !item.HasPercentBlockSizes())
        {
            const float v =
                measured->padding.top + measured->padding.bottom + measured->border.top + measured->border.bottom;
            // The content height that stretching would ask for. An item measured at 80 in an area
            // that leaves 80 is kept as it is; one in an area that leaves 120 is laid out again at
            // the full height.
            const float fill = std::max(0.0f, area.height - measured->margin.top - measured->margin.bottom - v);
            reuse = !StretchesInGrid(item, container, 0) || std::fabs(fill - measured->content.height) <= 0.01f;
        }
        if (!reuse)
            LayOutItem(context, item, container, area.width, area.height);
        else if (!measuredInPlace)
            // The measure came from the cache: bring that layout back.
            LayOutItem(context, item, container, area.width, {});
        const style::ComputedStyle* style = item.StyleForQueries();
        // Read after the layout and before any move. The final MoveBy subtracts this origin, so it
        // doesn't matter where the layout left the box.
        const LayoutRect marginBox = item.MarginBox();
        // 2. The inline axis.
        float dx = 0;
        {
            const float free = area.width - marginBox.width;
            const bool leftAuto = style != nullptr && style->marginLeft.kind == kGridTaggedAuto;
            const bool rightAuto = style != nullptr && style->marginRight.kind == kGridTaggedAuto;
            if (leftAuto || rightAuto)
            {
                // Auto margins share positive free space: with 40 to spare, two get 20 each, a
                // left one alone pushes the item 40 to the right, and a right one alone leaves it
                // at the left. When the item is too wide it sticks to the start side, so in
                // right-to-left it moves by the negative amount and spills out on the left.
                if (free > 0)
                    dx = leftAuto && rightAuto ? free / 2 : leftAuto ? free : 0;
                else
                    dx = rtl ? free : 0;
            }
            else
            {
                const uint8_t justify = ItemJustify(item, container);
                // A distance from the inline-start edge, turned physical further down. With 40
                // free, end alignment gives 40: an offset of 40 from the left in left-to-right,
                // and 40 - 40 = 0 in right-to-left. Start, stretch, normal and baseline keep the
                // 0.
                float fromStart = 0;
                if (justify == 2)
                    fromStart = free;
                else if (justify == 1)
                    fromStart = free / 2;
                // An item wider than its area would have negative free space, and centring or end
                // alignment would push it out past the start edge. The safe keyword goes back to
                // start instead.
                if (free < 0 && ItemOverflow(item, container, true) == kGridOverflowSafe)
                    fromStart = 0;
                if (justify == 3)
                    dx = 0;
                else if (justify == 4)
                    dx = free;
                else
                    dx = rtl ? free - fromStart : fromStart;
                if (rtl && justify != 3 && justify != 4 && free < 0 && ItemOverflow(item, container, true) == kGridOverflowSafe)
                    dx = free;
            }
        }
        // 3. The block axis.
        float dy = 0;
        {
            const float free = area.height - marginBox.height;
            const bool topAuto = style != nullptr && style->marginTop.kind == kGridTaggedAuto;
            const bool bottomAuto = style != nullptr && style->marginBottom.kind == kGridTaggedAuto;
            // Auto margins in the block axis take over from align-self completely. With no space
            // to spare the item stays at the top of its area.
            if (topAuto || bottomAuto)
                dy = free > 0 ? (topAuto && bottomAuto ? free / 2 : topAuto ? free : 0) : 0;
            else
            {
                // Baseline items stay at the top here, like start, stretch and normal;
                // AlignBaselines shifts them once all items have been placed.
                const uint8_t align = ItemAlign(item, container);
                if (align == 2)
                    dy = free;
                else if (align == 1)
                    dy = free / 2;
                if (free < 0 && ItemOverflow(item, container, false) == kGridOverflowSafe)
                    dy = 0;
            }
        }
        // 4. and 5. Into place, then its relative offset.
        const LayoutPoint offset = RelativeOffset(style, area.width, OptionalSize(area.height), rtl);
        // Brings the margin box to the aligned spot in the area and adds the relative offset in
        // the same move. Alignment was computed without that offset, since relative positioning
        // must not affect it.
        item.MoveBy(area.x + dx - marginBox.x + offset.x, area.y + dy - marginBox.y + offset.y);
        item.relativeOffset = offset;
    }

    // Shifts baseline-aligned items down so that those starting in the same row share one
    // baseline. It needs the items in their final places and takes distances from each margin-box
    // top, so it has to follow the placing loop in Layout.
    void GridLayout::AlignBaselines(LayoutBox& box, const GridModel& model, const style::ComputedStyle& container)
    {
        // Items sharing a row start line align their baselines.
        core::Array<float> offsets;
        for (uint64_t i = 0; i < model.items.Count(); ++i)
        {
            LayoutBox& item = *box.children[model.items[i]];
            const style::ComputedStyle* style = item.StyleForQueries();
            const bool takesPart = ItemAlign(item, container) == 7 &&
                                   !(style != nullptr && (style->marginTop.kind == kGridTaggedAuto ||
                                                          style->marginBottom.kind == kGridTaggedAuto));
            // The value -1 marks an item that takes no part, because it has another alignment or
            // an auto margin in the block axis; the loop below tests for negative values.
            float offset = -1;
            if (takesPart)
            {
                const core::Optional<float> first = item.FirstBaseline();
                const LayoutRect border = item.BorderRect();
                // A box without a baseline of its own, such as an empty one, uses the bottom of
                // its border box.
                const float baseline = first ? first.Value() : border.y + border.height;
                offset = baseline - item.MarginBox().y;
            }
            offsets.PushBack(offset);
        }
        for (uint64_t i = 0; i < model.items.Count(); ++i)
        {
            if (offsets[i] < 0)
                continue;
            // The lowest baseline of the row wins and the others move down to it. With offsets of
            // 12 and 20, the first item moves by 8 and the second by 0, so items are not moved
            // upwards.
            float largest = offsets[i];
            for (uint64_t j = 0; j < model.items.Count(); ++j)
                if (offsets[j] >= 0 && model.rowStarts[j] == model.rowStarts[i])
                    largest = std::max(largest, offsets[j]);
            box.children[model.items[i]]->MoveBy(0, largest - offsets[i]);
        }
    }

    // Records on each out-of-flow child where it would sit without insets, and queues it for the
    // pass after the in-flow layout. It runs at the end of Layout because ContainingBlock needs
    // the stored grid result and the content height.
    void GridLayout::QueuePositionedChildren(LayoutContext& context, LayoutBox& box, float contentHeight, bool rtl)
    {
        const style::ComputedStyle& container = *box.style;
        for (LayoutBox* child : box.children)
        {
            if (child == nullptr || !IsGridItemKind(child->kind) || !IsGridOutOfFlow(*child))
                continue;
            const uint8_t justify = ItemJustify(*child, container);
            // Physical code of the alignment within the static rectangle: 0 left, 1 centre, 2
            // right. Start and end are turned around for right-to-left here, so an end-aligned
            // child there gets 0.
            uint8_t inlineCode = 0;
            if (justify == 1)
                inlineCode = 1;
            else if (justify == 3)
                inlineCode = 0;
            else if (justify == 4)
                inlineCode = 2;
            else if (justify == 2)
                inlineCode = rtl ? 0 : 2;
            else
                inlineCode = rtl ? 2 : 0;
            const uint8_t align = ItemAlign(*child, container);
            const uint8_t blockCode = align == 1 ? 1 : align == 2 ? 2 : 0;
            const style::ComputedStyle* childStyle = child->StyleForQueries();
            child->staticRect = LayoutRect{box.content.x, box.content.y, box.content.width, contentHeight};
            // If the container is itself positioned, an absolutely positioned child aligns within
            // the grid area its lines name, not within the whole content box.
            if (container.position != 0 && childStyle != nullptr && childStyle->position == 2)
                child->staticRect = ContainingBlock(box, childStyle);
            child->staticPosition = LayoutPoint{box.content.x, box.content.y};
            // Stays 0 because the alignment codes below are physical already; the direction has
            // been taken into account.
            child->staticPositionRtl = 0;
            child->staticRectAlignX = inlineCode;
            child->staticRectAlignY = blockCode;
            child->hasStaticRect = 1;
            context.positioned.PushBack(child);
        }
    }

    // Formats a grid container whose content origin, content width, padding and border the caller
    // has set. It writes the content height, the items' geometry and the grid result. An imposed
    // block size, given by whoever sizes the box from outside, stands in for the height in the
    // style.
    void GridLayout::Layout(LayoutContext& context, LayoutBox& box, OptionalSize containingBlockSize,
                            OptionalSize imposedBlockSize)
    {
        const style::ComputedStyle* style = box.StyleForQueries();
        if (style == nullptr)
            return;
        // 1. and 2. Direction, width and block limits.
        const bool rtl = style->direction == 1;
        const float width = box.content.width;
        const float pb = box.padding.top + box.padding.bottom + box.border.top + box.border.bottom;
        SizeLimits limits = ToContentBoxLimits(*style, MinMaxHeight(*style, containingBlockSize), pb);

        // 3. The block size.
        OptionalSize height;
        // An imposed height on a box with an aspect ratio and automatic heights is a floor, not a
        // fixed size. With 100 imposed and rows that need 140, the grid grows to 140, unless a
        // maximum stops it. A scroll container is excluded and takes the imposed height as it
        // stands.
        const bool ratioMinimumOnly = imposedBlockSize && style->height.kind == kGridTaggedAuto &&
                                      style->heightKeyword == 0 && PreferredAspectRatio(*style, nullptr).ratio > 0 &&
                                      style->minHeightAuto && style->minHeightKeyword == 0 && !GridScrollStyle(*style);
        if (ratioMinimumOnly)
            limits.minimum = std::max(limits.minimum, imposedBlockSize.Value());
        else if (imposedBlockSize)
            height = limits.Clamp(imposedBlockSize.Value());
        else
        {
            const float basis = box.parent != nullptr ? box.parent->content.width : width;
            const OptionalSize specified = SpecifiedHeight(*style, containingBlockSize, basis, pb);
            if (specified)
                height = limits.Clamp(specified.Value());
        }

        // 4. Gaps.
        const float columnGap = GapOf(style->columnGap, style->columnGapNormal, width);
        // If the height is still unknown, a percentage gap resolves against 0 for now and is
        // worked out again once the rows have given a content height.
        float rowGap = GapOf(style->rowGap, style->rowGapNormal, height);

        // 5. The model.
        GridAvailableSize columnSpace;
        // The space that automatic repetition counts are worked out from. The width is known by
        // now; for the rows the definite height may be missing, and the limits then serve as
        // bounds.
        columnSpace.definite = width;
        GridAvailableSize rowSpace;
        rowSpace.definite = height;
        if (limits.hasMaximum)
            rowSpace.maximum = limits.maximum;
        if (limits.minimum > 0)
            rowSpace.minimum = limits.minimum;
        GridModel model;
        // Borrowed from the box, which keeps owning it. The records renewed below are those of the
        // box's children, so this pointer holds for the whole layout.
        const SubgridInfo* info = box.subgridInfo.Get();
        BuildModel(box, columnSpace, rowSpace, model, info);
        // A subgrid takes an axis's edges from its parent once the parent recorded them; until then
        // (laid out on its own) it sizes that axis's tracks itself.
        const bool columnsFromParent = model.columnSubgrid && info != nullptr && info->columnSubgrid &&
                                       info->columnStarts.Count() == model.columnCount;
        const bool rowsFromParent = model.rowSubgrid && info != nullptr && info->rowSubgrid &&
                                    info->rowStarts.Count() == model.rowCount;

        // 6. The subgrid records of the items.
        AttachSubgridInfo(box, model);

        // 7. Columns.
        core::Array<GridTrack> columns;
        core::Array<float> columnStarts;
        core::Array<float> columnEnds;
        if (columnsFromParent)
        {
            // Offsets run from the inline-start edge, as the parent's do.
            const float startEdge = rtl ? box.margin.right + box.border.right + box.padding.right
                                        : box.margin.left + box.border.left + box.padding.left;
            SubgridTracksFromParent(info->columnStarts, info->columnEnds, startEdge, width, columns, columnStarts,
                                    columnEnds);
        }
        else
            SizeColumns(context, box, model, width, columnGap, rtl, columns, columnStarts, columnEnds);
        // Must come before the rows are collected, since CollectRowContributions measures nested
        // subgrids with the column edges recorded here.
        RecordSubgridTrackEdges(box, model, columnStarts, columnEnds, 1);

        // 8. Rows from the items laid out at their column areas.
        const auto columnArea = [&](uint64_t i, float& from, float& to) {
            AreaFromOffsets(columnStarts, columnEnds, model.columnStarts[i], model.columnEnds[i], from, to);
            if (rtl)
            {
                // Offsets run from the right edge: mirror them into physical positions.
                const float start = from;
                // In a content box 300 wide, an area 0 to 100 from the right edge becomes 200 to
                // 300 from the left. The old start is saved first because from is overwritten
                // before to is computed.
                from = width - to;
                to = width - start;
            }
            if (to < from)
                std::swap(from, to);
        };
        core::Array<GridTrack> rows;
        core::Array<float> rowStarts;
        core::Array<float> rowEnds;
        RowMeasures measures;
        float contentHeight = 0;
        if (rowsFromParent)
        {
            // With rows taken from the parent nothing is measured here, so the measures stay empty
            // and each item is laid out at its final area when it is placed.
            SubgridTracksFromParent(info->rowStarts, info->rowEnds, box.margin.top + box.border.top + box.padding.top,
                                    height, rows, rowStarts, rowEnds);
            // With no height given, the grid ends where its last inherited row ends; without rows
            // it is 0 tall.
            contentHeight = height ? height.Value() : (rowEnds.IsEmpty() ? 0.0f : std::max(0.0f, rowEnds[rowEnds.Count() - 1]));
        }
        else
        {
            core::Array<GridSizingItem> contributions;
            CollectRowContributions(context, box, model, columnStarts, columnEnds, nullptr, contributions, &measures);
            const bool isButton = box.Node() != nullptr && box.Node()->nodeType == dom::ElementNodeType &&
                                  static_cast<const dom::Element*>(box.Node())->IsHTML("button");
            uint8_t rowDistribution = style->alignContent;
            uint8_t rowOverflow = style->alignContentOverflow;
            // For a button, a normal distribution is replaced by one that leaves auto rows
            // unstretched, with safe overflow. An align-content set by the author is left alone.
            if (rowDistribution == 7 && isButton)
            {
                rowDistribution = 2;
                rowOverflow = kGridOverflowSafe;
            }
            const bool stretchRows = rowDistribution == 6 || rowDistribution == 7;
            BuildTrackList(*style, model.rows, model.rowAutoFit, 0, model.rowOffset, model.rowCount, model.rowStarts,
                           model.rowEnds, height, rows);
            // With an indefinite height, a minimum is handed over so that the sizing can take it
            // into account, as CSS Grid does for flexible tracks.
            SizeGridTracks(rows, contributions, rowGap, height,
                           !height && limits.minimum > 0 ? OptionalSize(limits.minimum) : OptionalSize(),
                           GridSizingMode::Normal, stretchRows);
            if (height)
                contentHeight = height.Value();
            else
            {
                // The height is what the rows and their gaps take, kept within the limits: two
                // rows of 50 with a gap of 10 give 110, and a minimum of 150 raises that to 150.
                contentHeight = limits.Clamp(UsedTrackSize(rows, rowGap));
                // Percentages now have a basis: size the rows again against the content height.
                rowGap = GapOf(style->rowGap, style->rowGapNormal, contentHeight);
                // The list is rebuilt from the style because the first one had its percentages
                // replaced and its tracks sized already. The contributions are used again as they
                // are: they came from the column widths, which haven't changed, so no item has to
                // be measured twice.
                BuildTrackList(*style, model.rows, model.rowAutoFit, 0, model.rowOffset, model.rowCount,
                               model.rowStarts, model.rowEnds, contentHeight, rows);
                SizeGridTracks(rows, contributions, rowGap, contentHeight, {}, GridSizingMode::Normal, stretchRows);
            }
            PositionTracks(rows, rowGap, contentHeight, rowDistribution, rowOverflow, false, rowStarts, rowEnds);
        }
        // Set before the items are placed and the positioned children are queued; ContainingBlock
        // reads this height for the bottom edge of an area without an end line.
        box.content.height = contentHeight;
        // Row subgrids are laid out in the loop below and look for these edges, so recording them
        // any later would make those subgrids size their rows on their own.
        RecordSubgridTrackEdges(box, model, rowStarts, rowEnds, 0);

        // 9. Items in their areas.
        for (uint64_t i = 0; i < model.items.Count(); ++i)
        {
            float left = 0;
            float right = 0;
            columnArea(i, left, right);
            float top = 0;
            float bottom = 0;
            AreaFromOffsets(rowStarts, rowEnds, model.rowStarts[i], model.rowEnds[i], top, bottom);
            const LayoutRect area{box.content.x + left, box.content.y + top, std::max(0.0f, right - left),
                                  std::max(0.0f, bottom - top)};
            // The measure counts if it was taken at exactly this width. Mirroring for
            // right-to-left can change a width in its last bits, and then the item is simply laid
            // out again. The index test covers rows taken from the parent, where there are no
            // measures.
            const bool measuredHere = i < measures.widths.Count() && measures.widths[i] == area.width;
            PlaceItem(context, *box.children[model.items[i]], *style, area, rtl,
                      measuredHere ? &measures.geometry[i] : nullptr, measuredHere && measures.inPlace[i] != 0);
        }

        // 10. Baselines.
        AlignBaselines(box, model, *style);

        // 11. The result.
        core::Ptr<GridResult> result(new GridResult());
        // Collapsed auto-fit tracks are reported with size 0, whatever base size they were left
        // with.
        for (const GridTrack& track : columns)
            result->columns.trackSizes.PushBack(track.isCollapsed ? 0 : track.baseSize);
        for (const GridTrack& track : rows)
            result->rows.trackSizes.PushBack(track.isCollapsed ? 0 : track.baseSize);
        result->columns.trackStarts = columnStarts;
        result->columns.trackEnds = columnEnds;
        result->rows.trackStarts = rowStarts;
        result->rows.trackEnds = rowEnds;
        result->columns.leadingImplicitTracks = static_cast<int32_t>(model.columnOffset);
        result->rows.leadingImplicitTracks = static_cast<int32_t>(model.rowOffset);
        result->columns.autoRepeatCount = model.columnRepetitions;
        result->rows.autoRepeatCount = model.rowRepetitions;
        result->columns.isSubgrid = model.columnSubgrid;
        result->rows.isSubgrid = model.rowSubgrid;
        // Chooses the item that stands for the grid's own first baseline. Among items starting in
        // the first row, a baseline-aligned one beats the others, and within the same rank the
        // smallest column start wins; a tie keeps the earlier item in order.
        bool haveBaseline = false;
        bool haveBaselineAligned = false;
        uint32_t bestColumn = 0;
        for (uint64_t i = 0; i < model.items.Count(); ++i)
        {
            if (model.rowStarts[i] != 0)
                continue;
            const bool aligned = ItemAlign(*box.children[model.items[i]], *style) == 7;
            // Example: a start-aligned item in column 0 is chosen first, then replaced by a
            // baseline-aligned one in column 2, which in turn gives way to a baseline-aligned one
            // in column 1.
            const bool better = !haveBaseline || (aligned && !haveBaselineAligned) ||
                                (aligned == haveBaselineAligned && model.columnStarts[i] < bestColumn);
            if (better)
            {
                haveBaseline = true;
                haveBaselineAligned = aligned;
                bestColumn = model.columnStarts[i];
                // An index into box.children, like the entries of model.items, and not a position
                // within the model. It has meaning only while hasBaselineItem is set.
                result->baselineItem = model.items[i];
                result->hasBaselineItem = 1;
            }
        }
        // Stored before the positioned children are queued, because ContainingBlock falls back to
        // the padding box as long as the container has no grid result.
        box.gridResult = std::move(result);

        // 12. Positioned children.
        QueuePositionedChildren(context, box, contentHeight, rtl);
    }

    // The rectangle, in document coordinates, that the child's grid lines mark out for an
    // absolutely positioned box. It works from the stored result and builds no model, so it can be
    // asked once Layout has finished the tracks. Without a result or a style, the padding box is
    // the answer.
    LayoutRect GridLayout::ContainingBlock(const LayoutBox& container, const style::ComputedStyle* childStyle)
    {
        const style::ComputedStyle* style = container.StyleForQueries();
        if (!container.gridResult || childStyle == nullptr || style == nullptr)
            return container.PaddingRect();
        const GridResult& result = *container.gridResult;
        // Finds one axis's range as offsets from the content box's start edge, in the same frame
        // as the stored track positions.
        const auto axisRange = [&](int32_t axis, float contentSize, float startPadding, float endPadding, float& from,
                                   float& to) {
            const GridAxisResult& track = axis == 1 ? result.columns : result.rows;
            // A subgrid's lines carry its parent's names.
            const SubgridInfo* info = container.subgridInfo.Get();
            const bool inherited = track.isSubgrid && info != nullptr && (axis == 1 ? info->columnSubgrid : info->rowSubgrid);
            const GridLines lines =
                inherited ? (axis == 1 ? info->columns : info->rows) : BuildGridLines(*style, axis, track.autoRepeatCount);
            const int32_t count = static_cast<int32_t>(track.trackStarts.Count());
            core::Optional<int32_t> start;
            core::Optional<int32_t> end;
            // Uses the stored offset and track count, so the lines are matched against the grid as
            // it was laid out, implicit tracks included. An edge that stays unset is auto.
            ResolveAbsolutePosition(*childStyle, lines, axis, track.leadingImplicitTracks, count, start, end);
            // Auto edges reach out to the padding edge, which lies before the content box's start:
            // with paddings of 10 and a content size of 300, the range is -10 to 310.
            from = -startPadding;
            to = contentSize + endPadding;
            if (start && count > 0)
                from = start.Value() < count ? track.trackStarts[static_cast<uint64_t>(start.Value())]
                                             : track.trackEnds[static_cast<uint64_t>(count - 1)];
            if (end && count > 0)
                to = end.Value() == 0 ? track.trackStarts[0]
                                      : track.trackEnds[static_cast<uint64_t>(std::min(end.Value(), count) - 1)];
        };
        const bool rtl = style->direction == 1;
        float left = 0;
        float right = 0;
        // In right-to-left the offsets run from the right edge, so the right padding is the start
        // padding. The result is mirrored just below: with a content width of 300, 0 to 100
        // becomes 200 to 300.
        axisRange(1, container.content.width, rtl ? container.padding.right : container.padding.left,
                  rtl ? container.padding.left : container.padding.right, left, right);
        if (rtl)
        {
            const float start = left;
            left = container.content.width - right;
            right = container.content.width - start;
        }
        float top = 0;
        float bottom = 0;
        axisRange(0, container.content.height, container.padding.top, container.padding.bottom, top, bottom);
        // The size is held at 0 or more, in case the end edge comes out before the start edge, for
        // instance when an auto end meets tracks that overflow the container.
        return LayoutRect{container.content.x + left, container.content.y + top, std::max(0.0f, right - left),
                          std::max(0.0f, bottom - top)};
    }
}
