/*
 * Stacks the block-level children of a box, collapsing their vertical margins, applying clearance
 * and keeping boxes that must not overlap floats beside or below them. BlockFlow carries a
 * position y and a pair of pending margins from child to child, while the predicates decide
 * whether margins pass through a box's top, its bottom or the whole box. Clearance that turns out
 * to change a position already given to the parent is stamped on the child with the run number,
 * and another pass is asked for that reads the stamp. For boxes with many children and no floats,
 * the state before each child is kept in a BlockFlowMemo. Slots reported through
 * NoteChangedFlowChild then let the next flow with the same inputs lay out again just what the
 * changes reach.
 */
#include "browser/layout/BlockFlow.h"

#include "browser/dom/Element.h"
#include "browser/layout/IntrinsicSizes.h"
#include "browser/layout/LayoutThreadState.h"
#include "browser/layout/TableLayout.h"
#include "browser/style/ComputedStyle.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace browser::layout
{
    namespace
    {
        // Overflow of these two values does not by itself start a formatting context.
        // EstablishesIndependentFormattingContext asks it of both axes, so one scrolling axis is
        // enough to start one.
        bool IsVisibleOrClip(uint8_t overflow) noexcept
        {
            return overflow == 0 || overflow == 4;
        }

        // These repeat numbers that ComputedStyle stores in its fields, so they must change
        // together with the encoding there.
        constexpr uint8_t kFlowTaggedAuto = 1;
        constexpr uint8_t kFlowSizingStretch = 4;
        constexpr uint8_t kFlowPositionAbsolute = 2;
        constexpr uint8_t kFlowPositionFixed = 3;
        // Border-box tolerance of the float-avoidance check.
        constexpr float kFlowFitTolerance = 1.0f / 64.0f;

        // Inline tables, inlines and text are left out: BlockFlow passes over a child of such a
        // kind without giving it a place.
        bool IsBlockLevelForFlowKind(BoxKind kind) noexcept
        {
            return kind == BoxKind::BlockContainer || kind == BoxKind::AnonymousBlock || kind == BoxKind::Table;
        }

        // A length-percentage whose written value is zero (0px or 0%).
        bool IsZeroValue(const style::LengthPercentage& value) noexcept
        {
            // A calc() counts as not zero even if it would resolve to 0, and so does 10% of a
            // width of 0, which lets the answer do without a basis.
            return value.calc.IsNull() && value.value == 0 && value.offset == 0;
        }

        float FlowMargin(const style::TaggedLP& margin, float basis)
        {
            // An auto margin counts as 0 here. The callers that ask for top and bottom margins
            // pass a width as the basis too, since CSS resolves vertical percentages against the
            // containing block's width.
            return margin.kind == kFlowTaggedAuto ? 0 : margin.value.Resolve(basis);
        }

        bool IsAbsolutelyPositionedBox(const LayoutBox& box) noexcept
        {
            const style::ComputedStyle* style = box.StyleForQueries();
            return style != nullptr && (style->position == kFlowPositionAbsolute || style->position == kFlowPositionFixed);
        }

        // Auto, a content keyword, or a percentage or stretch without a definite basis.
        bool HeightCountsAsAutoForCollapse(const LayoutBox& box, const style::ComputedStyle& style) noexcept
        {
            if (style.heightKeyword == kFlowSizingStretch)
                return !PercentHeightResolvable(box);
            if (style.height.kind == kFlowTaggedAuto)
                return true;
            // A height of 50% under a parent of 200px is definite and gives false. Where
            // PercentHeightResolvable finds no definite height above the box, the percentage
            // behaves as auto and gives true.
            return style.height.value.IsPercentage() && !PercentHeightResolvable(box);
        }

        // The box's own checks of IsEmptyForCollapse, children aside.
        bool OwnMarginsCollapseThrough(const LayoutBox& box) noexcept
        {
            const style::ComputedStyle* style = box.StyleForQueries();
            // A box without a style has no border, padding or height of its own to keep margins
            // apart, so its children alone decide.
            if (style == nullptr)
                return true;
            // The root, replaced boxes and boxes with their own formatting context keep their top
            // and bottom margins apart whatever they contain.
            if (box.parent == nullptr || box.isReplaced || EstablishesIndependentFormattingContext(box, style))
                return false;
            const BoxSides borders = UsedBorderWidths(*style);
            if (borders.top != 0 || borders.bottom != 0 || !IsZeroValue(style->paddingTop) ||
                !IsZeroValue(style->paddingBottom))
                return false;
            const bool autoLike = HeightCountsAsAutoForCollapse(box, *style);
            // A definite height lets margins through when it is a plain zero length; a definite
            // percentage stops them even when it is 0%, since it is not resolved here.
            if (!autoLike && (style->height.value.IsPercentage() || !IsZeroValue(style->height.value)))
                return false;
            if (!style->minHeightAuto && !IsZeroValue(style->minHeight))
                return false;
            // With an automatic height an aspect ratio would give the box a height from its width,
            // so the margins could not meet. With a definite height of zero the ratio has no say.
            return !autoLike || PreferredAspectRatio(*style, nullptr).ratio <= 0;
        }

        // An inline may be split into pieces, so the left edge is asked of the piece that starts
        // it and the right edge of the piece that ends it. It is the sum that counts: a margin of
        // -5 with a border of 5 is empty. Percentages resolve against 0 and so add nothing.
        bool InlineEdgesAreEmpty(const LayoutBox& box) noexcept
        {
            const style::ComputedStyle* style = box.StyleForQueries();
            if (style == nullptr)
                return true;
            const BoxSides borders = UsedBorderWidths(*style);
            if (box.startsInline &&
                FlowMargin(style->marginLeft, 0) + borders.left + std::max(0.0f, style->paddingLeft.Resolve(0)) != 0)
                return false;
            return !box.endsInline ||
                   FlowMargin(style->marginRight, 0) + borders.right + std::max(0.0f, style->paddingRight.Resolve(0)) == 0;
        }

        // Boxes without a style of their own take inherited properties from the closest ancestor
        // that has one. The result is null when the walk passes the root without finding any, and
        // the two callers below then answer 0.
        const LayoutBox* NearestStyledBox(const LayoutBox& box) noexcept
        {
            const LayoutBox* styled = &box;
            while (styled != nullptr && styled->StyleForQueries() == nullptr)
                styled = styled->parent;
            return styled;
        }

        uint8_t FlowDirectionOf(const LayoutBox& box) noexcept
        {
            const LayoutBox* styled = NearestStyledBox(box);
            return styled == nullptr ? 0 : styled->style->direction;
        }

        // "-webkit-left", "-webkit-center" and "-webkit-right" of text-align.
        uint8_t LegacyAlignmentOf(const LayoutBox& box) noexcept
        {
            const LayoutBox* styled = NearestStyledBox(box);
            if (styled == nullptr)
                return 0;
            const uint8_t align = styled->style->textAlign;
            // The values 7, 8 and 9 become 1, 2 and 3, so 8 gives 2; other alignments give 0,
            // which stands for no legacy alignment.
            return align >= 7 && align <= 9 ? static_cast<uint8_t>(align - 6) : 0;
        }

        // Negative margins on a side where floats stand would pull the box over them.
        void AdjustForNegativeMargins(const LayoutBox& box, AvailableSpace& space) noexcept
        {
            const style::ComputedStyle* style = box.StyleForQueries();
            if (style == nullptr)
                return;
            // Both margins are resolved before the width changes, so adjusting the left side does
            // not alter a percentage on the right.
            const float left = FlowMargin(style->marginLeft, space.width);
            const float right = FlowMargin(style->marginRight, space.width);
            if (left < 0 && space.leftFloatsBeside)
            {
                // With x 100, width 300 and a left margin of -20, x becomes 120 and the width 280.
                // The negative margin then brings the box back to 100, the edge of the float, and
                // not to 80.
                space.x -= left;
                space.width += left;
            }
            if (right < 0 && space.rightFloatsBeside)
                space.width += right;
            // Large negative margins could take the width below zero, so it stops at 0.
            space.width = std::max(0.0f, space.width);
        }

        bool MustAvoidFloats(const LayoutBox& box) noexcept
        {
            // Tables are named on their own because one without a style would get false from the
            // formatting context test. The boxes chosen here go through steps 3.4 and 3.6 of
            // BlockFlow; for the others floats shorten the lines inside and do not move the box.
            return box.kind == BoxKind::Table || box.kind == BoxKind::InlineTable || box.isReplaced ||
                   EstablishesIndependentFormattingContext(box, box.StyleForQueries());
        }
    }

    bool BodyOverflowPropagates(const LayoutBox& box) noexcept
    {
        // The box must be the body and its parent the root, that is, a box with no parent of its
        // own. A body nested deeper keeps its overflow.
        if (box.htmlName != LayoutHtmlName::Body || box.parent == nullptr || box.parent->parent != nullptr)
            return false;
        const style::ComputedStyle* root = box.parent->StyleForQueries();
        // When the root leaves both axes visible, the viewport takes the body's overflow, so the
        // body starts no formatting context because of it and its margins can still collapse.
        return root != nullptr && root->overflowX == 0 && root->overflowY == 0;
    }

    bool EstablishesIndependentFormattingContext(const LayoutBox& box, const style::ComputedStyle* style) noexcept
    {
        // Asked before the style, so these boxes get their own context even when the style is
        // null.
        if (box.htmlName == LayoutHtmlName::Fieldset || box.isRenderedLegend ||
            (box.htmlName == LayoutHtmlName::Button && !box.anonymous && !box.isReplaced))
            return true;
        if (style == nullptr)
            return false;
        // inline-block 4, flex 5, inline-flex 6, grid 7, inline-grid 8, table 9, inline-table 10,
        // table-cell 17, table-caption 18
        const uint8_t display = style->display;
        if ((display >= 4 && display <= 10) || display == 17 || display == 18)
            return true;
        if (display == 1 && style->displayFlowRoot)
            return true;
        // Overflow other than visible or clip starts a context, unless it is the body's and is
        // handed on to the viewport.
        if (!(IsVisibleOrClip(style->overflowX) && IsVisibleOrClip(style->overflowY)) && !BodyOverflowPropagates(box))
            return true;
        if (box.IsFloating() || style->position == 2 || style->position == 3)
            return true;
        // contain: layout 4, paint 16
        return (style->contain & (4 | 16)) != 0 || style->containerType != 0;
    }

    bool IsTopMarginCollapsingWithFirstChild(const LayoutBox& box) noexcept
    {
        const style::ComputedStyle* style = box.StyleForQueries();
        // The box's own fields first: the children are asked last, as they lie elsewhere in memory.
        if (style == nullptr || box.parent == nullptr || box.isReplaced || UsedBorderWidths(*style).top != 0 ||
            !IsZeroValue(style->paddingTop) || EstablishesIndependentFormattingContext(box, style))
            return false;
        // Without an in-flow block child there is no margin to meet the box's own. BlockFlow
        // passes this answer to the child's layout, so it must agree with what CollapsedTopMargin
        // counted.
        return box.HasInFlowBlockChild();
    }

    bool IsEmptyForCollapse(const LayoutBox& box) noexcept
    {
        // Post-order over the in-flow subtree with an explicit stack; every box's answer is kept
        // for the pass, so block flow asking at every level stays linear. Outside a layout run a
        // fresh stamp serves this one call.
        uint32_t stamp = CurrentLayoutThreadState().passNumber;
        if (stamp == 0)
            stamp = NextLayoutSerial();
        // The answer holds for one pass. A child changed by layout later in the same pass keeps
        // the answer it has, so the checks read styles, tree and text and not computed sizes.
        if (box.collapseThroughPass == stamp)
            return box.collapsesThrough != 0;
        struct Frame
        {
            const LayoutBox* box;
            bool expanded;
        };
        core::Array<Frame> pending;
        // The answer is written through a const reference: these two fields are a cache on the box
        // and not part of its layout. The stamp says whether the flag beside it may be read.
        const auto store = [stamp](const LayoutBox& target, bool value) noexcept {
            target.collapseThroughPass = stamp;
            target.collapsesThrough = value ? 1 : 0;
        };
        try
        {
            pending.PushBack(Frame{&box, false});
            while (!pending.IsEmpty())
            {
                Frame& frame = pending[pending.Count() - 1];
                const LayoutBox& current = *frame.box;
                if (current.collapseThroughPass == stamp)
                {
                    pending.Resize(pending.Count() - 1);
                    continue;
                }
                if (!frame.expanded)
                {
                    bool own = false;
                    // The box asked about is tested as a block whatever its kind, while
                    // descendants are tested by theirs. A kind that matches none of the branches,
                    // such as an inline table, counts as content.
                    if (&current == &box || IsBlockLevelForFlowKind(current.kind))
                        own = OwnMarginsCollapseThrough(current);
                    else if (current.kind == BoxKind::Text)
                        own = current.IsCollapsibleWhitespaceText();
                    else
                        own = current.kind == BoxKind::Inline && !current.isReplaced && InlineEdgesAreEmpty(current);
                    // A box that fails by itself is answered at once and its subtree is not
                    // walked.
                    if (!own)
                    {
                        store(current, false);
                        pending.Resize(pending.Count() - 1);
                        continue;
                    }
                    // Set before the pushes, because a growing array may move its frames and leave
                    // this reference dangling. `current` refers to the box itself and stays valid.
                    frame.expanded = true;
                    for (const LayoutBox* child : current.children)
                        if (child != nullptr && !child->IsOutOfFlow() && child->collapseThroughPass != stamp)
                            pending.PushBack(Frame{child, false});
                    continue;
                }
                bool all = true;
                // The children pushed above this frame have been answered by now, so their flags
                // belong to this stamp. Out-of-flow children are passed over: they do not keep
                // margins apart.
                for (const LayoutBox* child : current.children)
                    if (child != nullptr && !child->IsOutOfFlow() && !child->collapsesThrough)
                    {
                        all = false;
                        break;
                    }
                store(current, all);
                pending.Resize(pending.Count() - 1);
            }
        }
        catch (...)
        {
            // Out of memory for the walk: the margins stay where they are.
            return false;
        }
        return box.collapsesThrough != 0;
    }

    // Unlike IsEmptyForCollapse this keeps no answer on the boxes and walks the subtree on each
    // call. It stops at the first content found, so the order of the walk does not matter.
    bool IsEmptyInline(const LayoutBox& box) noexcept
    {
        if (box.kind != BoxKind::Inline || box.isReplaced || box.IsOutOfFlow())
            return false;
        core::Array<const LayoutBox*> pending;
        pending.PushBack(&box);
        while (!pending.IsEmpty())
        {
            const LayoutBox* current = pending[pending.Count() - 1];
            pending.Resize(pending.Count() - 1);
            if (current->kind == BoxKind::Text)
            {
                if (!current->IsCollapsibleWhitespaceText())
                    return false;
                continue;
            }
            // An out-of-flow descendant makes the inline count as not empty here, whereas the
            // margin walk above ignores it.
            if (current->kind != BoxKind::Inline || current->isReplaced || current->IsOutOfFlow() ||
                !InlineEdgesAreEmpty(*current))
                return false;
            for (const LayoutBox* child : current->children)
                if (child != nullptr)
                    pending.PushBack(child);
        }
        return true;
    }

    bool PercentHeightResolvable(const LayoutBox& box) noexcept
    {
        for (const LayoutBox* ancestor = box.parent; ancestor != nullptr; ancestor = ancestor->parent)
        {
            // Anonymous boxes are looked through, since a percentage refers to the containing
            // block made by an element's box.
            if (ancestor->anonymous)
                continue;
            const style::ComputedStyle* style = ancestor->style;
            if (style == nullptr)
                return false;
            // Stretch takes its height from the containing block, so the question moves one
            // ancestor up, as it does for a percentage.
            if (style->heightKeyword == kFlowSizingStretch)
                continue;
            if (style->height.kind == kFlowTaggedAuto)
            {
                if (IsPercentHeightTransparent(*ancestor))
                    continue;
                return false;
            }
            // For a box inside one of 50% inside one of 300px, the first ancestor passes the
            // question on and the second answers true. Had the outer height been auto and not
            // transparent, the answer would be false.
            if (!style->height.value.IsPercentage())
                return true;
            // A percentage asks the same of its own containing block.
        }
        // The walk went past the root without meeting an indefinite height, so the chain ends at
        // the initial containing block, whose height is definite.
        return true;
    }

    // Writes the margins that BlockFlow uses after the child's layout: the bottom one is merged in
    // step 3.7. A margin of 10% with a basis of 400 gives 40 on either side, whatever the height.
    void ResolveVerticalMargins(LayoutBox& box, float basisWidth) noexcept
    {
        const style::ComputedStyle* style = box.StyleForQueries();
        box.margin.top = style == nullptr ? 0 : FlowMargin(style->marginTop, basisWidth);
        box.margin.bottom = style == nullptr ? 0 : FlowMargin(style->marginBottom, basisWidth);
    }

    // Finds, before the box is laid out, the margins that meet at its top edge, by going down
    // through first children. The position y is where the box would start without these margins
    // and serves just to test clearance. The call also overwrites the box's horizontal sizes
    // through ComputeBlockWidth.
    MarginPair CollapsedTopMargin(LayoutContext& context, LayoutBox& box, float basisWidth, float y)
    {
        // 1. The box's own margin.
        MarginPair pair;
        const style::ComputedStyle* style = box.StyleForQueries();
        if (style != nullptr)
            pair.Merge(FlowMargin(style->marginTop, basisWidth));
        // 2. Alone unless it collapses with its first child.
        if (!IsTopMarginCollapsingWithFirstChild(box) || !LayoutStackHasRoom())
            return pair;
        // 3. The width its children's percentages need.
        MeasuringIntrinsicSizing sizing(*context.measurer);
        ComputeBlockWidth(&sizing, box, basisWidth, FlowDirectionOf(box), 0, {});
        // 4. The first children's margins, through empty ones.
        const uint32_t run = CurrentLayoutThreadState().runNumber;
        // Margins are merged as long as the children are empty. With margins of 10 on the box, 30
        // on its first child and -5 on a grandchild, the collapsed sum is 25: the largest positive
        // plus the most negative.
        for (LayoutBox* child : box.children)
        {
            if (child == nullptr || !IsBlockLevelForFlowKind(child->kind) || child->IsOutOfFlow())
                continue;
            // A child stamped in this run has clearance or was moved below floats, so its margin
            // no longer joins the parent's and the search ends before it.
            if (run != 0 && child->clearancePass == run)
                break;
            // Merged into a copy, because the clearance test below may still reject this child's
            // margins.
            MarginPair merged = pair;
            merged.Merge(CollapsedTopMargin(context, *child, box.content.width, y + pair.Sum()));
            const style::ComputedStyle* childStyle = child->StyleForQueries();
            if (childStyle != nullptr && childStyle->clear != 0 && context.floats != nullptr)
            {
                // With y 0, a merged sum of 20 and a cleared float that ends at 50, the child will
                // be pushed down to 50. Its margin then does not reach the parent's top, and the
                // pair stays as it was before the child.
                const core::Optional<float> bottom = context.floats->LowestBottom(childStyle->clear);
                if (bottom && bottom.Value() > y + merged.Sum())
                    break;
            }
            pair = merged;
            // A child with content ends the chain. An empty one adds its bottom margin as well and
            // lets the next child's margin in.
            if (!IsEmptyForCollapse(*child))
                break;
            if (childStyle != nullptr)
                pair.Merge(FlowMargin(childStyle->marginBottom, box.content.width));
        }
        return pair;
    }

    // The width the box must find between the floats, or else it moves down. A block with an
    // automatic width needs no more than its margins ask for, since it can shrink into the space
    // that is left.
    float MinWidthBesideFloats(LayoutContext& context, LayoutBox& box, const AvailableSpace& space,
                               bool leftFloatsBeside, bool rightFloatsBeside)
    {
        const style::ComputedStyle* style = box.StyleForQueries();
        if (style == nullptr)
            return 0;
        float needed = 0;
        // A width of 200 with 10 of padding and 1 of border on each side needs 222, or 200 when
        // box-sizing is border-box.
        if (style->width.kind != kFlowTaggedAuto && style->widthKeyword == 0)
        {
            ApplyPaddingAndBorder(*style, box, space.width);
            const float edges = box.padding.left + box.padding.right + box.border.left + box.border.right;
            needed = style->width.value.Resolve(space.width) + (style->boxSizing == 1 ? 0 : edges);
        }
        else if (box.isReplaced)
        {
            ApplyPaddingAndBorder(*style, box, space.width);
            const float edges = box.padding.left + box.padding.right + box.border.left + box.border.right;
            needed = ReplacedSize(*style, box.replaced, space.width, space.height, 0).width + edges;
        }
        else if (box.kind == BoxKind::Table || box.kind == BoxKind::InlineTable)
            needed = IntrinsicSizer(*context.measurer).ContentSizesOf(box, 1).minContent + HorizontalBorderPadding(box);
        const bool rtl = space.direction == 1;
        // Start and end follow the container's direction: right to left, the start margin is the
        // right one and the floats on the right are those beside it.
        const float start = FlowMargin(rtl ? style->marginRight : style->marginLeft, space.width);
        const float end = FlowMargin(rtl ? style->marginLeft : style->marginRight, space.width);
        const bool startBeside = rtl ? rightFloatsBeside : leftFloatsBeside;
        const bool endBeside = rtl ? leftFloatsBeside : rightFloatsBeside;
        // A negative start margin beside floats saves no room, because AdjustForNegativeMargins
        // keeps the box from sliding over them.
        if (!(start < 0 && startBeside))
            needed += start;
        // A positive end margin is not counted, so it does not push the box down by itself. A
        // negative one lowers the need when no float stands on that side.
        if (end < 0 && !endBeside)
            needed += end;
        return needed;
    }

    // Returns the top at which the box fits and puts the space between the floats there in `out`.
    // The result is y or lower on the page. `out` starts as the full space, so it is usable on the
    // early return too.
    float FitBesideFloats(LayoutContext& context, LayoutBox& box, const AvailableSpace& space, float y,
                          AvailableSpace& out)
    {
        out = space;
        const FloatArea& floats = *context.floats;
        const float left = space.x;
        const float right = space.x + space.width;
        // The height of the box is not known yet, so a band one unit high at its top is tested.
        // Step 3.6 of BlockFlow repeats the test over the real height.
        FloatArea::Sides sides = floats.SidesInBand(y, 1);
        if (!sides.left && !sides.right)
            return y;
        FloatArea::Edges edges = floats.BandEdges(y, 1, left, right);
        // In a space from 0 to 400 with a left float that reaches 150 and ends at 80, a box that
        // needs 300 has 250, so y becomes 80. There the band is free and the loop ends.
        while (MinWidthBesideFloats(context, box, space, sides.left, sides.right) > edges.right - edges.left)
        {
            // Each round goes on to the bottom of a lower float. When none is left, moving down
            // cannot win more room and the box stays here, even if it overflows.
            const core::Optional<float> next = floats.NextBottomBelow(y);
            if (!next)
                break;
            y = next.Value();
            sides = floats.SidesInBand(y, 1);
            edges = floats.BandEdges(y, 1, left, right);
        }
        out.x = edges.left;
        // Floats from both sides can overlap when they are wide, which would make the difference
        // negative.
        out.width = std::max(0.0f, edges.right - edges.left);
        out.leftFloatsBeside = sides.left;
        out.rightFloatsBeside = sides.right;
        return y;
    }

    // The position y comes with the pending margins already added, since a float's margins do not
    // collapse. The box is laid out first, because PlaceFloat needs the size of its margin box.
    void LayOutFloat(LayoutContext& context, LayoutBox& box, const AvailableSpace& space, float y)
    {
        // 1. Shrink-to-fit, margin box at the origin.
        context.LayOutAtomicInline(box, space.width, space.height);
        const style::ComputedStyle* style = box.StyleForQueries();
        FloatArea& floats = *context.floats;
        // 2. Past the floats it clears.
        if (style != nullptr && style->clear != 0)
        {
            const core::Optional<float> bottom = floats.LowestBottom(style->clear);
            if (bottom)
                y = std::max(y, bottom.Value());
        }
        // 3. and 4. Placed and recorded.
        const bool isLeft = style != nullptr && style->cssFloat == 1;
        const LayoutRect marginBox = box.MarginBox();
        const FloatArea::Position at =
            floats.PlaceFloat(marginBox.width, marginBox.height, y, space.x, space.x + space.width, isLeft);
        // Moves by a difference, which carries the box from where layout left it to the chosen
        // place.
        box.MoveBy(at.x - marginBox.x, at.y - marginBox.y);
        floats.Add(FloatRect{at.x, at.y, marginBox.width, marginBox.height, static_cast<uint8_t>(isLeft ? 1 : 0)});
        // 5. Its relative offset moves the float, not the place it takes from the lines.
        const style::ComputedStyle* containerStyle = box.parent != nullptr ? box.parent->StyleForQueries() : nullptr;
        const bool rtl = containerStyle != nullptr && containerStyle->direction == 1;
        // No height is passed for percentages to resolve against; the width is that of the space,
        // and the direction comes from the parent's style.
        const LayoutPoint offset = RelativeOffset(style, space.width, OptionalSize(), rtl);
        box.MoveBy(offset.x, offset.y);
        box.relativeOffset = offset;
    }

    // The state of block flow before one child (and, in the record of a child, whether it
    // collapsed through).
    struct BlockFlowStep
    {
        // The bottom edge of what has been placed so far; the margins in the next two fields are
        // not yet part of it.
        float y = 0;
        // Both parts are kept, since their sum does not tell how a later margin collapses. Merging
        // 25 into 30 and -10 leaves 20, while merging it into 20 and 0 gives 25, although both
        // began with the sum 20.
        float positive = 0;
        float negative = 0;
        // Still 1 while nothing separates the flow from the box's top, in which case the
        // children's margins already count in the box's own position.
        uint8_t atTop = 0;
        // Set after clearance until a child with content follows; it keeps the last margins from
        // leaving through the box's bottom.
        uint8_t cleared = 0;
        uint8_t empty = 0;

        // `empty` is left out: it records how the child turned out, not the state the child was
        // laid out from.
        bool SameState(const BlockFlowStep& other) const noexcept
        {
            // Exact: a NaN never matches, and the flow then goes on child by child.
            return y == other.y && positive == other.positive && negative == other.negative &&
                   atTop == other.atTop && cleared == other.cleared;
        }
    };

    // Belongs to the box's layout cache. The inputs below and the steps describe one finished
    // flow, and they may be used while `valid` is set and the inputs match.
    struct BlockFlowMemo
    {
        // What the flow was asked; another question lays every child out again.
        float x = 0;
        float y = 0;
        float width = 0;
        float childHeight = 0;
        float viewportWidth = 0;
        float viewportHeight = 0;
        // Compared by address and not dereferenced through this field: another measurer could give
        // the text other sizes.
        const void* measurer = nullptr;
        // Tells a height of 0 from no height at all, since childHeight holds 0 in both cases.
        uint8_t hasChildHeight = 0;
        uint8_t topCollapsed = 0;
        uint8_t direction = 0;
        uint8_t legacyAlignment = 0;
        uint8_t valid = 0;
        // steps[i] the state before child i, steps[count] the state after the last one.
        core::Array<BlockFlowStep> steps;
        // Children that did not collapse through.
        uint64_t nonEmpty = 0;
        // Slots of the children changed since the flow.
        core::Array<uint64_t> changed;
    };

    // Defined after the struct, where the type is complete; deleting an incomplete type would not
    // run the destructors of its arrays.
    void BlockFlowMemoDelete::operator()(BlockFlowMemo* memo) const noexcept { delete memo; }

    // Called between flows with the index of a child. The same slot may come more than once and in
    // no order: BlockFlow sorts the list and steps over repeats.
    void NoteChangedFlowChild(LayoutBox& box, uint64_t slot) noexcept
    {
        if (!box.layoutCache || !box.layoutCache->flow)
            return;
        BlockFlowMemo& memo = *box.layoutCache->flow;
        if (!memo.valid)
            return;
        try
        {
            memo.changed.PushBack(slot);
        }
        catch (...)
        {
            // A change that could not be noted would leave the child with an outdated layout, so
            // the whole record is given up and the next flow visits all the children.
            memo.valid = 0;
        }
    }

    namespace
    {
        std::atomic<uint64_t> g_resumedFlows{0};
    }

    // Relaxed order is enough, as the count guards no other data; across threads it may lag a
    // little.
    uint64_t ResumedFlowCount() noexcept { return g_resumedFlows.load(std::memory_order_relaxed); }

    void ForgetFlow(LayoutBox& box) noexcept
    {
        // The list of changed slots may stay: the next whole flow replaces or clears it.
        if (box.layoutCache && box.layoutCache->flow)
            box.layoutCache->flow->valid = 0;
    }

    namespace
    {
        // Boxes with fewer children are flowed whole: the record would cost more than it saves.
        constexpr uint64_t kFlowMemoMinChildren = 16;

        // Whether a flow of the box's children may be remembered at all: an ordinary block
        // container whose children's layouts read nothing of their ancestors' heights and that no
        // later step moves (sticky offsets, centred button contents, legends, line clamps).
        bool MayRememberFlow(LayoutBox& box) noexcept
        {
            if (box.children.Count() < kFlowMemoMinChildren ||
                (box.kind != BoxKind::BlockContainer && box.kind != BoxKind::AnonymousBlock) || box.isReplaced ||
                box.htmlName == LayoutHtmlName::Button || box.htmlName == LayoutHtmlName::Fieldset)
                return false;
            const style::ComputedStyle* style = box.StyleForQueries();
            if (style != nullptr && style->displayLegacyBox != 0)
                return false;
            uint8_t flags = 0;
            try
            {
                // Working out the flags can throw. The flow is then just not remembered, which
                // costs time and changes no position.
                flags = box.DependencyFlags();
            }
            catch (...)
            {
                return false;
            }
            return (flags & (kDependsOnPercentageBlockSize | kHasStickyInside)) == 0;
        }

        // Starts the loads of what block flow reads first of the children after `index`, in
        // stages, each reading only what the stage before fetched: the box three ahead, the style
        // and result cache of the one two ahead, that cache's entries for the next one.
        // Forced inline: a separate call that only prefetches counts as free of effects and is dropped.
        [[gnu::always_inline]] inline void PrefetchChildrenAhead(const core::Array<LayoutBox*>& children,
                                                                 uint64_t index) noexcept
        {
            // The tests add to the index and do not subtract from the count: with 2 children,
            // count - 3 would wrap round to a huge unsigned number.
            const uint64_t count = children.Count();
            if (index + 3 < count && children[index + 3] != nullptr)
            {
                const char* ahead = reinterpret_cast<const char*>(children[index + 3]);
                __builtin_prefetch(ahead);
                __builtin_prefetch(ahead + 64);
                __builtin_prefetch(ahead + 128);
            }
            if (index + 2 < count && children[index + 2] != nullptr)
            {
                const LayoutBox* ahead = children[index + 2];
                if (ahead->style != nullptr)
                    __builtin_prefetch(ahead->style);
                if (ahead->layoutCache)
                    __builtin_prefetch(ahead->layoutCache.Get());
            }
            if (index + 1 < count && children[index + 1] != nullptr && children[index + 1]->layoutCache)
            {
                const LayoutCache& cache = *children[index + 1]->layoutCache;
                if (!cache.entries.IsEmpty())
                {
                    const char* entry = reinterpret_cast<const char*>(cache.entries.Data());
                    __builtin_prefetch(entry);
                    __builtin_prefetch(entry + 64);
                    __builtin_prefetch(entry + 128);
                }
            }
        }
    }

    // Needs the box's content position and width to be set already, and sets its content height.
    // The result is the margins that leave through the bottom, or an empty pair if they stay
    // inside. A true topCollapsed means that the caller has placed the box with the first
    // children's margins counted in.
    MarginPair BlockFlow(LayoutContext& context, LayoutBox& box, bool topCollapsed, OptionalSize containingHeight,
                         OptionalSize ownHeight)
    {
        // 1. The children's containing block.
        const OptionalSize childHeight = ownHeight ? ownHeight : ContentHeightConstraint(box, containingHeight);
        AvailableSpace space;
        space.x = box.content.x;
        space.y = box.content.y;
        space.width = box.content.width;
        space.height = childHeight;
        space.direction = FlowDirectionOf(box);
        space.legacyAlignment = LegacyAlignmentOf(box);
        const bool rtl = space.direction == 1;
        const uint32_t run = CurrentLayoutThreadState().runNumber;

        // 2. State.
        float y = box.content.y;
        MarginPair pending;
        // While this holds, merging a child's top margin would count it twice, because
        // CollapsedTopMargin already gave it to the parent.
        bool atTop = topCollapsed;
        bool cleared = false;

        // 3. The children. A relayout mostly reuses each child's remembered contents, so its time
        // goes to reaching the child's box and result cache: those are fetched a child or two ahead.
        // A flow that is remembered must stay simple: no floats, positioned boxes, clearance or
        // relative offsets, so that each child's place follows from the state before it alone.
        const uint64_t childCount = box.children.Count();
        bool simple = true;
        uint64_t nonEmpty = 0;
        // Lays out one child and moves y, pending, atTop and cleared past it; both the resumed and
        // the whole flow go through it. A child that is skipped, floats or is positioned leaves
        // emptyOut as the caller set it, which is 1.
        const auto flowChild = [&](uint64_t index, uint8_t& emptyOut) {
            PrefetchChildrenAhead(box.children, index);
            LayoutBox* child = box.children[index];
            if (child == nullptr || !IsBlockLevelForFlowKind(child->kind) || child->isRenderedLegend)
            {
                simple = false;
                return;
            }
            // The place after the pending margins, before the child's own top margin is merged.
            const float p = y + pending.Sum();
            if (IsAbsolutelyPositionedBox(*child))
            {
                simple = false;
                // The child takes no room in the flow. It notes where it would have stood, with
                // the right edge of the space when the direction is right to left, and waits in
                // the context's list to be placed later.
                child->staticPosition = LayoutPoint{rtl ? space.x + space.width : space.x, p};
                child->staticPositionRtl = rtl ? 1 : 0;
                context.positioned.PushBack(child);
                return;
            }
            if (child->IsFloating())
            {
                simple = false;
                LayOutFloat(context, *child, space, p);
                return;
            }
            // Compared after the layout: if the list has grown, something inside the child was
            // positioned, and the flow cannot be remembered.
            const uint64_t positionedAtStart = context.positioned.Count();
            const style::ComputedStyle* childStyle = child->StyleForQueries();

            // 3.1 and 3.2: margins and the hypothetical top.
            ResolveVerticalMargins(*child, box.content.width);
            // An earlier pass of this run found that this child's margin does not join the
            // parent's. Both passes must agree on that, so the child leaves the top state at once
            // and its margin is merged here.
            const bool stamped = run != 0 && child->clearancePass == run;
            if (stamped)
            {
                atTop = false;
                simple = false;
            }
            if (!atTop)
                pending.Merge(CollapsedTopMargin(context, *child, box.content.width, p));
            float top = y + pending.Sum();

            // 3.3 Clearance.
            bool gotClearance = false;
            if (childStyle != nullptr && childStyle->clear != 0)
            {
                const core::Optional<float> lowest = context.floats->LowestBottom(childStyle->clear);
                // A stamped child is cleared even when it would already stand below the float;
                // otherwise the second pass could undo the decision of the first.
                if (lowest && (top < lowest.Value() || stamped))
                {
                    // The parent was placed with this child's margins counted in, and clearance
                    // now parts them. If they add up to 0 and the child has content, the parent's
                    // place was right all the same. Otherwise the child is stamped and another
                    // pass places the parent anew.
                    if (atTop && !stamped)
                    {
                        const float again = CollapsedTopMargin(context, *child, box.content.width, y).Sum();
                        if (again != 0 || std::isnan(again) || IsEmptyForCollapse(*child))
                        {
                            child->clearancePass = run;
                            context.AskForAnotherPass();
                        }
                    }
                    top = lowest.Value();
                    // With y 100, pending margins of 20 and a float that ends at 150, the top goes
                    // from 120 to 150 and y becomes 130. The sum of y and the margins is then the
                    // top again, as the steps below expect.
                    y = top - pending.Sum();
                    atTop = false;
                    cleared = true;
                    gotClearance = true;
                    simple = false;
                }
            }

            // 3.4 Float avoidance.
            const bool avoidsFloats = MustAvoidFloats(*child);
            AvailableSpace childSpace = space;
            // Puts the child at a top chosen by the floats. The pending margins are used up by the
            // move, so they are dropped, and a child that was still at the parent's top may need
            // another pass for the same reason as with clearance.
            const auto moveDownTo = [&](float newTop) {
                if (atTop && !stamped &&
                    CollapsedTopMargin(context, *child, box.content.width, y).Sum() != 0)
                {
                    child->clearancePass = run;
                    context.AskForAnotherPass();
                }
                pending = MarginPair();
                atTop = false;
                y = newTop;
                top = newTop;
            };
            if (avoidsFloats && !context.floats->IsEmpty())
            {
                // A child stamped without clearance in this pass starts its search from the place
                // before its own margin, so the floats and not that margin decide where it lands.
                const float from = stamped && !gotClearance ? p : top;
                const float fitted = FitBesideFloats(context, *child, space, from, childSpace);
                AdjustForNegativeMargins(*child, childSpace);
                if (fitted > from)
                    moveDownTo(fitted);
            }

            // 3.5 The child's own layout.
            const uint64_t positionedBefore = context.positioned.Count();
            const bool collapsesWithFirst = IsTopMarginCollapsingWithFirstChild(*child);
            // Returns the margins that left through the child's bottom. The last argument tells
            // the child's flow that its first margins are already part of `top`.
            MarginPair carried = LayOutBlockLevelBox(context, *child, childSpace, top, collapsesWithFirst);

            // 3.6 A float-avoiding child that still overlaps floats is narrowed or moved down.
            for (int round = 0; avoidsFloats && round < 4 && !context.floats->IsEmpty(); ++round)
            {
                // The height is known now, so the whole border box is tested and not just its
                // first line. After at most four further layouts the last result stays, even if it
                // still overlaps.
                const LayoutRect border = child->BorderRect();
                const FloatArea::Edges edges =
                    context.floats->BandEdges(border.y, border.height, space.x, space.x + space.width);
                const FloatArea::Sides sides = context.floats->SidesInBand(border.y, border.height);
                // The tolerance of 0.015625 lets a border at 99.99 pass beside a float edge at
                // 100, so that rounding does not cause another layout.
                const bool clearOfLeft = !sides.left || border.x >= edges.left - kFlowFitTolerance;
                const bool clearOfRight = !sides.right || border.x + border.width <= edges.right + kFlowFitTolerance;
                if (clearOfLeft && clearOfRight)
                    break;
                // The layout about to be repeated adds its positioned boxes again; without this
                // cut they would be listed twice.
                context.positioned.Resize(positionedBefore);
                const float freeWidth = edges.right - edges.left;
                // At least one unit of width is asked for, so a box that needs nothing is not
                // squeezed into a gap of zero.
                if (freeWidth < std::max(MinWidthBesideFloats(context, *child, space, sides.left, sides.right), 1.0f))
                {
                    const core::Optional<float> next = context.floats->NextBottomBelow(top);
                    if (!next)
                        break;
                    const float fitted = FitBesideFloats(context, *child, space, next.Value(), childSpace);
                    AdjustForNegativeMargins(*child, childSpace);
                    moveDownTo(fitted);
                }
                else
                {
                    // There is room beside the floats over the full height, so the top stays and
                    // the child is laid out again in the narrower space.
                    childSpace = space;
                    childSpace.x = edges.left;
                    childSpace.width = std::max(0.0f, freeWidth);
                    childSpace.leftFloatsBeside = sides.left;
                    childSpace.rightFloatsBeside = sides.right;
                    AdjustForNegativeMargins(*child, childSpace);
                }
                carried = LayOutBlockLevelBox(context, *child, childSpace, top, collapsesWithFirst);
            }

            // 3.7 Where the next child starts.
            carried.Merge(child->margin.bottom);
            const bool empty = IsEmptyForCollapse(*child);
            emptyOut = empty ? 1 : 0;
            if (!empty)
                ++nonEmpty;
            // An empty child does not move y. With nothing pending, margins of 10 and 20 leave 20
            // pending for the next child. At the box's top even that is skipped, since
            // CollapsedTopMargin has counted them.
            if (empty && child->content.height == 0 && child->lines.IsEmpty())
            {
                if (!atTop)
                    pending.Merge(carried);
            }
            else
            {
                // The flow goes on from the child's bottom, captions included for a table, and the
                // margins that wait now are those from the child's own bottom.
                y = TableBottomWithCaptions(*child);
                pending = carried;
                atTop = false;
                cleared = false;
            }

            // 3.8 Relative offsets of the child and of the inlines it was lifted out of.
            LayoutPoint offset = RelativeOffset(childStyle, box.content.width, childHeight, rtl);
            // A block lifted out of inlines still moves with them: offsets of 5 on the child and 3
            // on the enclosing inline give 8. The walk ends at the first ancestor that is not an
            // inline.
            for (const LayoutBox* inlineBox = child->enclosingInline;
                 inlineBox != nullptr && inlineBox->kind == BoxKind::Inline; inlineBox = inlineBox->parent)
            {
                const LayoutPoint more = RelativeOffset(inlineBox->StyleForQueries(), box.content.width, childHeight, rtl);
                offset.x += more.x;
                offset.y += more.y;
            }
            if (offset.x != 0 || offset.y != 0 || context.positioned.Count() != positionedAtStart ||
                !context.floats->IsEmpty())
                simple = false;
            // Moved after y was taken from the child, so a relative offset does not shift the
            // siblings that follow.
            child->MoveBy(offset.x, offset.y);
            child->relativeOffset = offset;
        };

        BlockFlowMemo* memo = box.layoutCache ? box.layoutCache->flow.Get() : nullptr;
        LayoutThreadState& threadState = CurrentLayoutThreadState();
        // When another pass has already been asked for, the positions of this one are provisional
        // and not worth keeping. Floats in the area would make a child's place depend on more than
        // the recorded state.
        const bool remember = !threadState.cachesOff && MayRememberFlow(box) && context.floats->IsEmpty() &&
                              (context.anotherPass == nullptr || !*context.anotherPass);
        BlockFlowMemo asked;
        asked.x = box.content.x;
        asked.y = box.content.y;
        asked.width = box.content.width;
        asked.hasChildHeight = childHeight ? 1 : 0;
        asked.childHeight = childHeight ? childHeight.Value() : 0;
        asked.viewportWidth = context.viewportWidth;
        asked.viewportHeight = context.viewportHeight;
        asked.measurer = context.measurer;
        asked.topCollapsed = topCollapsed ? 1 : 0;
        asked.direction = space.direction;
        asked.legacyAlignment = space.legacyAlignment;
        // There must be one step more than there are children, so adding or removing a child
        // forces a whole flow. Sizes are compared exactly, and a NaN therefore never matches.
        const bool sameQuestion =
            memo != nullptr && memo->valid && memo->steps.Count() == childCount + 1 && asked.x == memo->x &&
            asked.y == memo->y && asked.width == memo->width && asked.hasChildHeight == memo->hasChildHeight &&
            asked.childHeight == memo->childHeight && asked.viewportWidth == memo->viewportWidth &&
            asked.viewportHeight == memo->viewportHeight && asked.measurer == memo->measurer &&
            asked.topCollapsed == memo->topCollapsed && asked.direction == memo->direction &&
            asked.legacyAlignment == memo->legacyAlignment;
        const auto stateNow = [&]() {
            BlockFlowStep step;
            step.y = y;
            step.positive = pending.positive;
            step.negative = pending.negative;
            step.atTop = atTop ? 1 : 0;
            step.cleared = cleared ? 1 : 0;
            return step;
        };
        const auto takeState = [&](const BlockFlowStep& step) {
            y = step.y;
            pending.positive = step.positive;
            pending.negative = step.negative;
            atTop = step.atTop != 0;
            cleared = step.cleared != 0;
        };
        if (remember && sameQuestion && !memo->changed.IsEmpty())
        {
            // 3a. Only the changed children, each from the state the last flow had before it, and
            // those after it until the state before one is the remembered one again: from there
            // the flow goes as it went.
            core::Array<uint64_t>& changed = memo->changed;
            // Slots were noted in the order the changes came; the walk below needs them ascending
            // and copes with repeats.
            std::sort(changed.begin(), changed.end());
            uint64_t next = 0;
            bool rejoined = false;
            uint64_t index = changed[0];
            // The children before the first changed one are not visited: their places follow from
            // inputs that are the same.
            takeState(memo->steps[index]);
            nonEmpty = memo->nonEmpty;
            while (index < childCount)
            {
                // Passes repeats and slots that the walk has already laid out on its way.
                while (next < changed.Count() && changed[next] < index)
                    ++next;
                const bool isChanged = next < changed.Count() && changed[next] == index;
                // With slots 3 and 40 changed, the flow starts at 3. If the state before 5 is the
                // remembered one, it jumps to 40, and if it matches again before 41, the rest
                // stays. A changed child is laid out even when the state before it is the same.
                if (!isChanged && simple && memo->steps[index].SameState(stateNow()))
                {
                    if (next == changed.Count())
                    {
                        rejoined = true;
                        break;
                    }
                    index = changed[next];
                    takeState(memo->steps[index]);
                    continue;
                }
                // flowChild counts the child anew: what the last flow counted for it goes.
                const uint8_t emptyBefore = memo->steps[index].empty;
                // The old flag is read first, because the new state overwrites the step and resets
                // its `empty` to 0.
                memo->steps[index] = stateNow();
                if (!emptyBefore && nonEmpty > 0)
                    --nonEmpty;
                uint8_t empty = 1;
                flowChild(index, empty);
                memo->steps[index].empty = empty;
                ++index;
            }
            if (rejoined)
            {
                // The skipped children end where they ended before, so the remembered last state
                // is the result of this flow as well.
                takeState(memo->steps[childCount]);
                g_resumedFlows.fetch_add(1, std::memory_order_relaxed);
            }
            else
                memo->steps[childCount] = stateNow();
            changed.Clear();
            memo->nonEmpty = nonEmpty;
            // Something came up that the steps do not capture, such as a float or a relative
            // offset, so the next flow must visit every child.
            if (!simple)
                memo->valid = 0;
            // The children hold content, so the box's margins do not collapse through it; the
            // children skipped keep no answer for this pass, and asking them all would undo the gain.
            const uint32_t pass = threadState.passNumber;
            // Pass number 0 means no layout run; IsEmptyForCollapse then takes a fresh stamp and
            // would not find this answer.
            if (nonEmpty > 0 && pass != 0)
            {
                box.collapseThroughPass = pass;
                box.collapsesThrough = 0;
            }
        }
        else
        {
            core::Array<BlockFlowStep> steps;
            if (remember)
                steps.Resize(childCount + 1);
            for (uint64_t index = 0; index < childCount; ++index)
            {
                if (remember)
                    steps[index] = stateNow();
                uint8_t empty = 1;
                flowChild(index, empty);
                if (remember)
                    steps[index].empty = empty;
            }
            // `simple` is known after the last child, so the steps are gathered in a local array
            // and handed over now.
            if (remember && simple)
            {
                steps[childCount] = stateNow();
                if (!box.layoutCache)
                    box.LayoutCache(1);
                if (!box.layoutCache->flow)
                    box.layoutCache->flow.Reset(new BlockFlowMemo());
                BlockFlowMemo& kept = *box.layoutCache->flow;
                // Also replaces the old list of changed slots by an empty one; the steps and the
                // valid flag follow, as `asked` carries neither.
                kept = std::move(asked);
                kept.steps = std::move(steps);
                kept.nonEmpty = nonEmpty;
                kept.valid = 1;
            }
            else if (memo != nullptr)
            {
                // This flow has just placed the children by other rules or inputs, so the earlier
                // record no longer tells where they stand.
                memo->valid = 0;
                memo->changed.Clear();
            }
        }

        // 4. The bottom: the last margins leave through it, or stay inside. A flex or grid item
        // holds its own formatting context, so they stay inside it too.
        const style::ComputedStyle* style = box.StyleForQueries();
        // A bottom border or padding, a formatting or float area of its own, or clearance on the
        // last margins keeps them inside. So does being the root or having no in-flow block child.
        bool carries = style != nullptr && box.parent != nullptr && !box.isReplaced && !cleared &&
                       UsedBorderWidths(*style).bottom == 0 && IsZeroValue(style->paddingBottom) &&
                       !EstablishesIndependentFormattingContext(box, style) && !StartsOwnFloatArea(box) &&
                       box.HasInFlowBlockChild();
        if (carries)
        {
            // Margins leave through the bottom of an automatic height. Stretch and percentages
            // count as automatic when the containing height is unknown.
            const bool heightAuto =
                style->heightKeyword == kFlowSizingStretch
                    ? !containingHeight
                    : style->height.kind == kFlowTaggedAuto || (style->height.value.IsPercentage() && !containingHeight);
            carries = heightAuto;
        }
        if (carries)
        {
            // The margins lie outside the box: with y 300, a content top of 100 and 20 pending,
            // the height is 200 and the caller receives the 20.
            box.content.height = y - box.content.y;
            return pending;
        }
        // Here the margins stay inside and add to the height, so the same numbers give 220 and an
        // empty pair.
        box.content.height = y + pending.Sum() - box.content.y;
        return MarginPair();
    }
}
