/*
 * Lays out a flex container: children become items with a base size and limits, items are broken
 * into lines, each line grows or shrinks to the main size, and lines and items are then aligned
 * and moved into place. FlexItem carries the state between these steps, and Layout runs them in a
 * fixed order because later steps read fields that earlier ones set. Item sizes are content-box
 * sizes, while margins, borders and padding are kept apart in mainExtra and crossExtra. Items are
 * laid out at their own origin and moved at the end, so a remembered layout does not depend on
 * where the item lands. Laying out contents is costly, so measured heights and cached geometry are
 * used to avoid repeating it.
 */
#include "browser/layout/FlexLayout.h"

#include "browser/dom/Element.h"
#include "browser/layout/IntrinsicSizes.h"
#include "browser/style/ComputedStyle.h"

#include <algorithm>
#include <cmath>

namespace browser::layout
{
    namespace
    {
        // These numbers are compared directly with fields of the computed style, so they must stay
        // equal to the codes stored there.
        constexpr uint8_t kFlexTaggedAuto = 1;
        constexpr uint8_t kFlexSizingStretch = 4;
        constexpr uint8_t kFlexBorderBox = 1;
        // Content-distribution codes of justify-content and align-content.
        constexpr uint8_t kFlexStart = 0;
        constexpr uint8_t kFlexEnd = 1;
        constexpr uint8_t kFlexCentre = 2;
        constexpr uint8_t kFlexSpaceBetween = 3;
        constexpr uint8_t kFlexSpaceAround = 4;
        constexpr uint8_t kFlexSpaceEvenly = 5;
        // DistributeSpace has no case for this code. Layout passes it on as start and enlarges the
        // lines itself.
        constexpr uint8_t kFlexStretchContent = 6;
        constexpr uint8_t kFlexOverflowSafe = 1;

        bool IsFlexDisplay(uint8_t display) noexcept
        {
            return display == 5 || display == 6;
        }

        bool IsGridDisplay(uint8_t display) noexcept
        {
            return display == 7 || display == 8;
        }

        bool IsFlexContentKeyword(uint8_t keyword) noexcept
        {
            // Keywords 1 to 3 take their size from the contents. 0 means that no keyword is set,
            // and 4 is stretch, which needs a container size instead.
            return keyword >= 1 && keyword <= 3;
        }

        bool FlexOverflowVisibleOrClip(uint8_t overflow) noexcept
        {
            // These values create no scroll container. Only with them does an item get an
            // automatic minimum size, and only with them does a height derived from a ratio grow
            // to hold its contents.
            return overflow == 0 || overflow == 4;
        }

        bool IsFlexHtmlBox(const LayoutBox& box, core::StringView name) noexcept
        {
            const dom::Node* node = box.Node();
            // The node type has to be tested before the cast, which is valid for elements only.
            return node != nullptr && node->nodeType == dom::ElementNodeType &&
                   static_cast<const dom::Element*>(node)->IsHTML(name);
        }

        float FlexHorizontalEdges(const LayoutBox& box) noexcept
        {
            // Padding and border only. Margins are left out because border-box sizes do not
            // include them; InitItem adds them separately to the extras.
            return box.padding.left + box.padding.right + box.border.left + box.border.right;
        }

        float FlexVerticalEdges(const LayoutBox& box) noexcept
        {
            return box.padding.top + box.padding.bottom + box.border.top + box.border.bottom;
        }

        // A length, or a percentage with a basis; border-box sizing takes the edges off.
        OptionalSize FlexResolveSize(const style::TaggedLP& size, uint8_t keyword, OptionalSize basis, bool borderBox,
                                     float edges)
        {
            // An empty result means that the size behaves as auto: for auto itself, for any
            // keyword, and for a percentage that has no basis. Callers then fall back to
            // stretching, the ratio or the contents.
            if (size.kind == kFlexTaggedAuto || keyword != 0)
                return {};
            if (size.value.IsPercentage() && !basis)
                return {};
            float value = size.value.Resolve(basis.ValueOr(0.0f));
            // A border-box size of 100 with edges of 30 leaves 70. A size of 20 with the same
            // edges leaves 0, so the content size does not turn negative.
            if (borderBox)
                value = std::max(0.0f, value - edges);
            return value;
        }

        // The preferred ratio of a non-replaced item (never for inline or table-internal displays).
        AspectRatio FlexItemRatio(const LayoutBox& box, const style::ComputedStyle* style) noexcept
        {
            // Callers test for a ratio above 0 before they use the result, so a box without a
            // style simply takes the paths that need no ratio.
            if (style == nullptr)
                return {};
            if (box.isReplaced)
                return PreferredAspectRatio(*style, &box.replaced);
            return PreferredAspectRatio(*style, nullptr);
        }

        // Min and max of one axis of an item as content-box limits.
        SizeLimits FlexAxisLimits(const LayoutBox& box, const style::ComputedStyle& style, bool horizontalAxis,
                                  OptionalSize basis)
        {
            // The edges taken off here are read from the box, so its padding and border must be
            // set before any limits are asked for. InitItem does that as its first step.
            if (horizontalAxis)
            {
                const SizeLimits raw = basis ? MinMaxWidth(style, basis.Value()) : MinMaxWidthIndefinite(style, basis);
                return ToContentBoxLimits(style, raw, FlexHorizontalEdges(box));
            }
            return ToContentBoxLimits(style, MinMaxHeight(style, basis), FlexVerticalEdges(box));
        }

        // align-self (or the container's align-items) as the record's cross alignment code.
        uint8_t FlexCrossAlignment(const style::ComputedStyle* item, const style::ComputedStyle& container,
                                   bool horizontal, bool wrapReverse, bool rtl)
        {
            // An item value of 0 defers to the container, and an anonymous item, which has no
            // style, does the same.
            uint8_t value = item == nullptr || item->alignSelf == 0 ? container.alignItems : item->alignSelf;
            // Only in a column does the cross axis run along the text direction, so right-to-left
            // text swaps start and end there and not in a row.
            const bool swapStartEnd = !horizontal && rtl;
            // Two reversals cancel out: in a right-to-left column with wrap-reverse, flex-start is
            // on the left again.
            const bool flexSwap = wrapReverse != swapStartEnd;
            // The returned codes are physical and are read by CrossOffset: 1 stretches, 2 sits at
            // the top or left, 3 at the bottom or right, 4 centres and 5 aligns baselines.
            switch (value)
            {
            case 0: // auto
            case 1: // stretch
            case 6: // normal
                return 1;
            case 4:
                return 4;
            case 5:
                return 5;
            case 2: // flex-start
                return flexSwap ? 3 : 2;
            case 3: // flex-end
                return flexSwap ? 2 : 3;
            case 7:  // start
            case 9:  // self-start
            case 11: // left
                return swapStartEnd ? 3 : 2;
            case 8:  // end
            case 10: // self-end
            case 12: // right
            case 13: // last baseline
                return swapStartEnd ? 2 : 3;
            default:
                return 1;
            }
        }

        // The geometry an item's own layout leaves, placed at its own origin.
        void PlaceAtOrigin(LayoutBox& box) noexcept
        {
            // Afterwards the margin box starts at 0, 0. The margins, borders and padding must
            // therefore be final before this is called.
            box.content.x = box.margin.left + box.border.left + box.padding.left;
            box.content.y = box.margin.top + box.border.top + box.padding.top;
        }

        float ItemContentCross(const LayoutBox& box, bool horizontal) noexcept
        {
            return horizontal ? box.content.height : box.content.width;
        }
    }

    float FlexItem::HypotheticalMainSize() const noexcept
    {
        // The minimum is applied last so that it wins over a smaller maximum: a base of 50 with a
        // maximum of 30 and a minimum of 40 gives 40.
        float size = flexBaseSize;
        if (maxMainSize)
            size = std::min(size, maxMainSize.Value());
        return std::max(size, minMainSize);
    }

    float FlexItem::OuterCrossSize(bool horizontal) const noexcept
    {
        // After MeasureThroughCache the box does not hold the layout in question yet, so the
        // cached copy has to be read until LayOutItem has run.
        const LayoutRect marginBox = measuredThroughCache ? cachedGeometry.MarginBox() : box->MarginBox();
        return horizontal ? marginBox.height : marginBox.width;
    }

    bool FlexItem::NeedsStretchLayout(bool horizontal) const noexcept
    {
        const style::ComputedStyle* style = box->StyleForQueries();
        // A definite cross size means that the stretched size was known before the first layout
        // and already used there. Auto margins take the free space themselves, which rules out
        // stretching.
        if (crossAlignment != 1 || autoCrossStart || autoCrossEnd || definiteCrossSize || box->isReplaced)
            return false;
        if (style != nullptr)
        {
            const style::TaggedLP& cross = horizontal ? style->height : style->width;
            const uint8_t keyword = horizontal ? style->heightKeyword : style->widthKeyword;
            if (cross.kind != kFlexTaggedAuto || keyword != 0)
                return false;
        }
        // In a column the cross size is a width, and a new width can rewrap the contents, so a
        // layout is needed. In a row only the height changes, which matters to nested flex or grid
        // containers and to percentage heights. Other row items get their new height in
        // CrossOffset without another layout.
        if (!horizontal)
            return true;
        if (style != nullptr && (IsFlexDisplay(style->display) || IsGridDisplay(style->display)))
            return true;
        return box->HasPercentBlockSizes();
    }

    // Tells whether a new height of this box could change its contents. The walk uses its own
    // stack instead of recursion, so deep nesting costs no call stack. It goes below the direct
    // children only through anonymous boxes and, in quirks mode, through boxes that are
    // transparent to percentage heights.
    bool LayoutBox::HasPercentBlockSizes() const
    {
        const style::ComputedStyle* own = StyleForQueries();
        // Directions 2 and 3 are the columns, where a child's percentage flex-basis refers to this
        // box's height.
        const bool columnFlex = own != nullptr && IsFlexDisplay(own->display) && own->flexDirection >= 2;
        const bool quirks = own != nullptr && own->quirksMode == 2;
        core::Array<const LayoutBox*> pending;
        for (const LayoutBox* child : children)
            if (child != nullptr)
                pending.PushBack(child);
        while (!pending.IsEmpty())
        {
            // Taking the last entry is cheap, and the order of the walk does not matter because a
            // single hit decides the answer.
            const LayoutBox* child = pending[pending.Count() - 1];
            pending.Resize(pending.Count() - 1);
            const style::ComputedStyle* style = child->StyleForQueries();
            if (style == nullptr)
            {
                // Anonymous boxes are looked through.
                for (const LayoutBox* inner : child->children)
                    if (inner != nullptr)
                        pending.PushBack(inner);
                continue;
            }
            if ((style->height.kind != kFlexTaggedAuto && style->height.value.IsPercentage()) ||
                (!style->minHeightAuto && style->minHeight.IsPercentage()) ||
                (style->maxHeight.present && style->maxHeight.value.IsPercentage()))
                return true;
            // The parent test leaves out boxes that were reached through an anonymous or
            // transparent box, since they are not items of this container and their flex-basis
            // does not refer to its height.
            if (columnFlex && child->parent == this && style->flexBasis.kind != kFlexTaggedAuto &&
                style->flexBasis.value.IsPercentage())
                return true;
            // Quirks mode: percentages look through auto-height blocks.
            if (quirks && !child->IsOutOfFlow() && IsPercentHeightTransparent(*child))
                for (const LayoutBox* inner : child->children)
                    if (inner != nullptr)
                        pending.PushBack(inner);
        }
        return false;
    }

    // Splits free space into an offset before the first entry and an extra distance between
    // neighbours. The regular gap is not included; callers add it themselves. The same routine
    // serves items along a line and lines across the container.
    FlexLayout::Distribution FlexLayout::DistributeSpace(uint8_t value, float freeSpace, uint64_t count) noexcept
    {
        Distribution result;
        const float n = static_cast<float>(count);
        if (freeSpace > 0 && count > 0)
        {
            // With 120 free and 3 entries, space-between gives 60 between entries and no offset,
            // space-around gives 40 between and an offset of 20, and space-evenly gives 30 for
            // both.
            switch (value)
            {
            case kFlexEnd:
                result.offset = freeSpace;
                break;
            case kFlexCentre:
                result.offset = freeSpace / 2;
                break;
            case kFlexSpaceBetween:
                // A single entry has no neighbour, so it stays at the start. The test also avoids
                // dividing by zero.
                if (count > 1)
                    result.between = freeSpace / (n - 1);
                break;
            case kFlexSpaceAround:
                result.between = freeSpace / n;
                result.offset = freeSpace / (2 * n);
                break;
            case kFlexSpaceEvenly:
                result.between = result.offset = freeSpace / (n + 1);
                break;
            default:
                break;
            }
            return result;
        }
        // When entries overflow, end and centre keep their meaning through a negative offset: with
        // -40, end starts 40 before the edge and centre 20 before it. The remaining values leave
        // the result at its default.
        if (freeSpace < 0 && value == kFlexEnd)
            result.offset = freeSpace;
        else if (freeSpace < 0 && value == kFlexCentre)
            result.offset = freeSpace / 2;
        return result;
    }

    // Settles the main sizes of one line and writes them to targetMainSize. The frozen,
    // workingTarget and violation fields are scratch values of this method. The line must already
    // hold its final range of items, each with its base size, factors and limits set.
    void FlexLayout::ResolveFlexibleLengths(core::Array<FlexItem>& items, const FlexLine& line,
                                            OptionalSize containerMainSize, float mainGap)
    {
        // 1. Grow or shrink.
        const float gaps = line.count > 0 ? static_cast<float>(line.count - 1) * mainGap : 0;
        float used = gaps;
        for (uint64_t i = line.first; i < line.first + line.count; ++i)
            used += items[i].HypotheticalMainSize() + items[i].mainExtra;
        // Without a definite main size the line is exactly as long as its items at their
        // hypothetical sizes, so it does not count as growing and the items end at those sizes.
        const float available = containerMainSize ? containerMainSize.Value() : used;
        const bool growing = used < available;

        // 2. Start at the hypothetical sizes; inflexible items freeze at once.
        for (uint64_t i = line.first; i < line.first + line.count; ++i)
        {
            FlexItem& item = items[i];
            item.workingTarget = item.HypotheticalMainSize();
            const float factor = growing ? item.flexGrow : item.flexShrink;
            // Besides items with a zero factor, this freezes those whose limits already work
            // against the direction: when growing, an item whose maximum cut its base, and when
            // shrinking, one whose minimum raised it.
            item.frozen = factor == 0 || (growing && item.flexBaseSize > item.workingTarget) ||
                          (!growing && item.flexBaseSize < item.workingTarget);
        }

        // 3. Distribute and freeze violations.
        for (int round = 0; round < 64; ++round)
        {
            // Every round starts again from the full length, so earlier distributions leave no
            // rounding behind. A round normally freezes at least one item, which ends the loop.
            // The cap of 64 bounds the work, and the targets of the last round then stand.
            float remaining = available - gaps;
            float factorSum = 0;
            bool anyUnfrozen = false;
            for (uint64_t i = line.first; i < line.first + line.count; ++i)
            {
                const FlexItem& item = items[i];
                // Frozen items count with their settled size and the others with their base size,
                // because the space is shared out afresh from the bases.
                remaining -= item.mainExtra + (item.frozen ? item.workingTarget : item.flexBaseSize);
                if (!item.frozen)
                {
                    anyUnfrozen = true;
                    // Shrinking is weighted by the base size, so larger items give up more: bases
                    // of 300 and 100, both with a factor of 1, lose 60 and 20 when the line is 80
                    // too long.
                    factorSum += growing ? item.flexGrow : item.flexShrink * item.flexBaseSize;
                }
            }
            if (!anyUnfrozen)
                break;
            float totalViolation = 0;
            for (uint64_t i = line.first; i < line.first + line.count; ++i)
            {
                FlexItem& item = items[i];
                if (item.frozen)
                    continue;
                float share = 0;
                // When shrinking, the sum is 0 if the bases of all unfrozen items are 0. The
                // shares then stay 0 instead of dividing by zero.
                if (factorSum != 0)
                    share = growing ? item.flexGrow / factorSum : item.flexShrink * item.flexBaseSize / factorSum;
                const float unclamped = item.flexBaseSize + share * remaining;
                float clamped = unclamped;
                if (item.maxMainSize)
                    clamped = std::min(clamped, item.maxMainSize.Value());
                clamped = std::max(clamped, item.minMainSize);
                item.workingTarget = clamped;
                // Positive when the minimum raised the item, negative when the maximum cut it. The
                // sign of the total decides which kind is frozen in this round.
                item.violation = clamped - unclamped;
                totalViolation += item.violation;
            }
            for (uint64_t i = line.first; i < line.first + line.count; ++i)
            {
                FlexItem& item = items[i];
                if (item.frozen)
                    continue;
                // Say 300 is shared by three items with a base of 0 and a grow factor of 1, the
                // first with a maximum of 40. Each is offered 100, and the first is cut to 40 and
                // frozen with a violation of -60. The next round shares the remaining 260, so the
                // others get 130 each, and with no violation left they freeze too.
                if (totalViolation == 0 || (totalViolation > 0 && item.violation > 0) ||
                    (totalViolation < 0 && item.violation < 0))
                    item.frozen = 1;
            }
        }

        // 4. The targets.
        for (uint64_t i = line.first; i < line.first + line.count; ++i)
            items[i].targetMainSize = items[i].workingTarget;
    }

    float FlexLayout::MinContentWidth(LayoutContext& context, LayoutBox& box, OptionalSize definiteCrossSize)
    {
        IntrinsicSizer sizer(*context.measurer, &box, definiteCrossSize);
        return sizer.ContentSizesOf(box, 1).minContent;
    }

    float FlexLayout::MeasureItem(LayoutContext& context, FlexItem& item, float width)
    {
        // Zero or more marks an item as measured. InitItem may ask for the base size, a maximum
        // keyword and the automatic minimum in turn, and this keeps the contents from being laid
        // out for each of them.
        if (item.measuredHeight >= 0)
            return item.measuredHeight;
        // Measured at the width it will have when stretching fixes it, so that the final layout
        // at the same height can keep this result.
        FlexItem probe = item;
        // The probe is a copy of the item but points to the same box, so the box itself holds this
        // layout afterwards. With no main size passed in, the height comes from the contents.
        SizeItem(context, probe, false, width, {}, {});
        // Height and width are both recorded so that Layout can tell whether the box still holds
        // exactly this layout and may skip a second one.
        item.measuredHeight = item.box->content.height;
        item.measuredWidth = item.box->content.width;
        return item.measuredHeight;
    }

    float FlexLayout::ContentMainSize(LayoutContext& context, FlexItem& item, bool horizontal, float width)
    {
        LayoutBox& box = *item.box;
        const style::ComputedStyle* style = box.StyleForQueries();
        // In a column the main size is a height, which takes a layout to find out. In a row it is
        // a width, which the replaced size or the intrinsic sizes give without one.
        if (!horizontal)
            return MeasureItem(context, item, width);
        if (box.isReplaced && style != nullptr)
            return ReplacedSize(*style, box.replaced, width, item.definiteCrossSize, 0).width;
        IntrinsicSizer sizer(*context.measurer, &box, item.definiteCrossSize);
        return sizer.ContentSizesOf(box, 1).maxContent;
    }

    // Fills in what Layout needs to know of an item before it can form lines. The order of the
    // steps matters: the extras need the edges, the definite cross size needs the extras, and the
    // ratio and the content measures need the definite cross size. The limits come after the base
    // size, and the automatic minimum is bounded by those limits.
    void FlexLayout::InitItem(LayoutContext& context, FlexItem& item, const style::ComputedStyle& container,
                              bool horizontal, float width, OptionalSize containerMainSize,
                              OptionalSize containerCrossSize)
    {
        LayoutBox& box = *item.box;
        const style::ComputedStyle* style = box.StyleForQueries();
        const bool reversed = container.flexDirection == 1 || container.flexDirection == 3;
        const bool rtl = container.direction == 1;
        const bool wrapReverse = container.flexWrap == 2;

        // 1. Edges against the container's width.
        if (style != nullptr)
        {
            ApplyPaddingAndBorder(*style, box, width);
            const auto margin = [width](const style::TaggedLP& value) {
                // Auto margins count as 0 for now; Layout adds their share once the free space of
                // the line is known. Percentages refer to the width on all four sides, top and
                // bottom included.
                return value.kind == kFlexTaggedAuto ? 0.0f : value.value.Resolve(width);
            };
            box.margin = BoxSides{margin(style->marginTop), margin(style->marginRight), margin(style->marginBottom),
                                  margin(style->marginLeft)};
            // 2. Auto margins, flex-relative in the main axis and physical in the cross axis.
            const bool leftAuto = style->marginLeft.kind == kFlexTaggedAuto;
            const bool rightAuto = style->marginRight.kind == kFlexTaggedAuto;
            const bool topAuto = style->marginTop.kind == kFlexTaggedAuto;
            const bool bottomAuto = style->marginBottom.kind == kFlexTaggedAuto;
            if (horizontal)
            {
                // A row runs from the right when exactly one of row-reverse and right-to-left text
                // applies. With both, it runs from the left again.
                const bool fromRight = reversed != rtl;
                item.autoMainStart = fromRight ? rightAuto : leftAuto;
                item.autoMainEnd = fromRight ? leftAuto : rightAuto;
                item.autoCrossStart = topAuto;
                item.autoCrossEnd = bottomAuto;
            }
            else
            {
                item.autoMainStart = reversed ? bottomAuto : topAuto;
                item.autoMainEnd = reversed ? topAuto : bottomAuto;
                item.autoCrossStart = leftAuto;
                item.autoCrossEnd = rightAuto;
            }
            // 3. Factors.
            item.flexGrow = style->flexGrow;
            item.flexShrink = style->flexShrink;
        }
        else
        {
            // An anonymous box has no style to give it edges. They are cleared because the extras
            // below read them in any case.
            box.padding = BoxSides();
            box.border = BoxSides();
            box.margin = BoxSides();
        }

        // 4. Cross alignment.
        item.crossAlignment = FlexCrossAlignment(style, container, horizontal, wrapReverse, rtl);

        // 5. Extras.
        const float horizontalExtra = box.margin.left + box.margin.right + FlexHorizontalEdges(box);
        const float verticalExtra = box.margin.top + box.margin.bottom + FlexVerticalEdges(box);
        item.mainExtra = horizontal ? horizontalExtra : verticalExtra;
        item.crossExtra = horizontal ? verticalExtra : horizontalExtra;
        // Unlike mainExtra this leaves out the margins, because it is the part that a border-box
        // size includes.
        const float mainEdges = horizontal ? FlexHorizontalEdges(box) : FlexVerticalEdges(box);

        if (style == nullptr)
        {
            // Anonymous items size to their contents.
            item.flexBaseSize = ContentMainSize(context, item, horizontal, width);
            item.baseIsDefinite = containerMainSize.HasValue();
            // Anonymous items return before the automatic minimum is worked out, so theirs is set
            // here: a row item may shrink to its min-content width, and a column item not below
            // its measured height.
            item.minMainSize = horizontal ? MinContentWidth(context, box, {}) : item.flexBaseSize;
            return;
        }
        const bool borderBox = style->boxSizing == kFlexBorderBox;

        // 6. A definite cross size from stretching.
        const style::TaggedLP& crossProperty = horizontal ? style->height : style->width;
        const uint8_t crossKeyword = horizontal ? style->heightKeyword : style->widthKeyword;
        const bool crossMarginAuto = item.autoCrossStart || item.autoCrossEnd;
        // When the container's cross size is known, stretching can be settled before the first
        // layout. NeedsStretchLayout then answers false and the item is spared a second one. A
        // stretch keyword counts whatever the alignment is.
        if (containerCrossSize &&
            ((item.crossAlignment == 1 && !crossMarginAuto && crossProperty.kind == kFlexTaggedAuto && crossKeyword == 0) ||
             crossKeyword == kFlexSizingStretch))
        {
            const SizeLimits limits = FlexAxisLimits(box, *style, !horizontal, containerCrossSize);
            // With a container cross size of 200, extras of 30 and a maximum of 150, the 170 that
            // is left is cut to 150. Storing the clamped value lets SizeItem use it as it is for a
            // row item.
            item.definiteCrossSize = limits.Clamp(std::max(0.0f, containerCrossSize.Value() - item.crossExtra));
        }

        // 7. A main size transferred through the aspect ratio.
        const AspectRatio ratio = FlexItemRatio(box, style);
        // Stays empty unless the item has a ratio and a cross size that can be resolved. An empty
        // value makes the base size and the automatic minimum ignore the ratio.
        OptionalSize transferred;
        const float hEdges = FlexHorizontalEdges(box);
        const float vEdges = FlexVerticalEdges(box);
        if (ratio.ratio > 0)
        {
            if (horizontal)
            {
                OptionalSize height = FlexResolveSize(style->height, style->heightKeyword, item.containerBlockSize,
                                                      borderBox, vEdges);
                // The item's own height comes first and the stretched one is only a fallback. With
                // a ratio of 2 and no edges, a height of 50 transfers to a width of 100.
                if (!height)
                    height = item.definiteCrossSize;
                if (height)
                    transferred = ratio.WidthFromHeight(height.Value(), hEdges, vEdges);
            }
            else
            {
                OptionalSize crossWidth = FlexResolveSize(style->width, style->widthKeyword, width, borderBox, hEdges);
                if (crossWidth)
                    crossWidth = MinMaxWidth(*style, width).Clamp(crossWidth.Value());
                else
                    crossWidth = item.definiteCrossSize;
                if (crossWidth)
                    transferred = ratio.HeightFromWidth(crossWidth.Value(), hEdges, vEdges);
            }
        }

        // 8. The flex base size.
        const style::TaggedLP& mainProperty = horizontal ? style->width : style->height;
        const uint8_t mainKeyword = horizontal ? style->widthKeyword : style->heightKeyword;
        const style::TaggedLP& basis = style->flexBasis;
        const bool basisPercentage = basis.kind != kFlexTaggedAuto && basis.value.IsPercentage();
        const bool basisAutoLike =
            !style->flexBasisContent && style->flexBasisKeyword == 0 &&
            (basis.kind == kFlexTaggedAuto || (basisPercentage && !containerMainSize));
        item.baseIsDefinite = 0;
        item.unresolvedPercentageBasis = 0;
        box.percentageBasisMark = 0;
        // A base taken from the contents counts as definite only if the container's main size is.
        // SizeItem reads the flag to decide whether a column item's flexed height is handed on to
        // its contents.
        const auto contentBase = [&]() {
            item.baseIsDefinite = containerMainSize.HasValue();
            return ContentMainSize(context, item, horizontal, width);
        };
        // The branches stand in order of precedence: a content basis, a basis that resolves to a
        // length, stretching, a content keyword as the basis, and then the width or height
        // property with its own fallbacks to keywords, the ratio and the contents. Moving one
        // changes which property wins.
        if (style->flexBasisContent)
            item.flexBaseSize = contentBase();
        else if (basis.kind != kFlexTaggedAuto && style->flexBasisKeyword == 0 && (!basisPercentage || containerMainSize))
        {
            float value = basis.value.Resolve(containerMainSize.ValueOr(0.0f));
            // A flex-basis follows box-sizing as a width does: 100 with edges of 20 becomes a
            // content size of 80.
            if (borderBox)
                value = std::max(0.0f, value - mainEdges);
            item.flexBaseSize = value;
            item.baseIsDefinite = 1;
        }
        else if ((style->flexBasisKeyword == kFlexSizingStretch ||
                  (basisAutoLike && basis.kind == kFlexTaggedAuto && mainKeyword == kFlexSizingStretch)) &&
                 containerMainSize)
        {
            item.flexBaseSize = std::max(0.0f, containerMainSize.Value() - item.mainExtra);
            item.baseIsDefinite = 1;
        }
        else if (IsFlexContentKeyword(style->flexBasisKeyword))
        {
            // ResolveSizeKeyword is used for widths only, so a column item, whose main size is a
            // height, takes its content size instead, and so does a replaced item.
            if (horizontal && !box.isReplaced)
            {
                item.flexBaseSize =
                    ResolveSizeKeyword(*context.measurer, box, style->flexBasisKeyword, width - item.mainExtra);
                item.baseIsDefinite = 1;
            }
            else
                item.flexBaseSize = contentBase();
        }
        else
        {
            const OptionalSize mainBasis = horizontal ? OptionalSize(width) : containerMainSize;
            const OptionalSize resolved =
                FlexResolveSize(mainProperty, mainKeyword, mainBasis, borderBox, mainEdges);
            if (resolved)
            {
                item.flexBaseSize = resolved.Value();
                item.baseIsDefinite = 1;
                // A percentage basis gets here when the container has no definite main size. The
                // item still takes its specified size, but the base must not count as definite.
                // The mark on the box becomes part of ItemCacheKey, which keeps this layout apart
                // from one made with a definite basis.
                if (basisPercentage)
                {
                    item.baseIsDefinite = 0;
                    item.unresolvedPercentageBasis = 1;
                    if (!horizontal)
                        box.percentageBasisMark = 1;
                }
            }
            else if (basis.kind == kFlexTaggedAuto && horizontal && IsFlexContentKeyword(mainKeyword) && !box.isReplaced)
            {
                float argument = width - item.mainExtra;
                // A limit given together with fit-content replaces the available width as the
                // argument, and under border-box sizing it loses the edges as other sizes do.
                if (style->widthFitContent.present)
                    argument = style->widthFitContent.value.Resolve(width) - (borderBox ? mainEdges : 0);
                item.flexBaseSize = ResolveSizeKeyword(*context.measurer, box, mainKeyword, argument);
            }
            else if (basis.kind == kFlexTaggedAuto && transferred)
                item.flexBaseSize = transferred.Value();
            else
            {
                if (basisPercentage)
                {
                    item.unresolvedPercentageBasis = 1;
                    if (!horizontal)
                        box.percentageBasisMark = 1;
                }
                item.flexBaseSize = contentBase();
            }
        }

        // 9. Minimum and maximum main sizes.
        SizeLimits limits = FlexAxisLimits(box, *style, horizontal, horizontal ? OptionalSize(width) : containerMainSize);
        // Minimum and maximum keywords of a row are widths, and one call resolves them. For a
        // column they are heights and are handled here one by one, with stretch taking effect only
        // when the main size is definite.
        if (horizontal)
            limits = ApplyWidthKeywords(*context.measurer, box, limits, width - item.mainExtra, width);
        else
        {
            if (containerMainSize)
            {
                const float stretch = std::max(0.0f, containerMainSize.Value() - item.mainExtra);
                if (style->minHeightKeyword == kFlexSizingStretch)
                    limits.minimum = std::max(limits.minimum, stretch);
                if (style->maxHeightKeyword == kFlexSizingStretch)
                {
                    limits.hasMaximum = true;
                    limits.maximum = stretch;
                }
            }
            // For a height, all three content keywords come down to the measured content height.
            // MeasureItem remembers that value, so asking again needs no further layout.
            if (IsFlexContentKeyword(style->maxHeightKeyword))
            {
                limits.hasMaximum = true;
                limits.maximum = ContentMainSize(context, item, horizontal, width);
            }
        }
        const bool mainAutoForRatio = mainProperty.kind == kFlexTaggedAuto && (horizontal || mainKeyword == 0);
        // With an auto main size, limits on the cross size also bound the main size through the
        // ratio: at a ratio of 2 and without edges, a maximum height of 50 caps the width of a row
        // item at 100.
        if (!box.isReplaced && ratio.ratio > 0 && mainAutoForRatio)
        {
            const SizeLimits cross = FlexAxisLimits(box, *style, !horizontal, horizontal ? containerCrossSize : OptionalSize(width));
            const auto through = [&](float value) {
                return horizontal ? ratio.WidthFromHeight(value, hEdges, vEdges)
                                  : ratio.HeightFromWidth(value, hEdges, vEdges);
            };
            if (cross.hasMaximum)
            {
                // Limits set directly on the main axis win over transferred ones: a transferred
                // maximum is raised to the minimum, and a transferred minimum is later cut to the
                // maximum.
                const float transferredMax = std::max(through(cross.maximum), limits.minimum);
                limits.maximum = limits.hasMaximum ? std::min(limits.maximum, transferredMax) : transferredMax;
                limits.hasMaximum = true;
            }
            float transferredMin = through(cross.minimum);
            if (limits.hasMaximum)
                transferredMin = std::min(transferredMin, limits.maximum);
            limits.minimum = std::max(limits.minimum, transferredMin);
        }
        item.minMainSize = limits.minimum;
        item.maxMainSize = limits.hasMaximum ? OptionalSize(limits.maximum) : OptionalSize();

        // 10. The automatic minimum.
        const bool minAuto = horizontal ? style->minWidthAuto && style->minWidthKeyword == 0
                                        : (style->minHeightAuto && style->minHeightKeyword == 0) ||
                                              IsFlexContentKeyword(style->minHeightKeyword);
        const uint8_t mainOverflow = horizontal ? style->overflowX : style->overflowY;
        // The automatic minimum keeps an item from shrinking below its contents. Items with other
        // overflow values can scroll what does not fit, so they skip this and may shrink to their
        // plain minimum.
        if (minAuto && FlexOverflowVisibleOrClip(mainOverflow))
        {
            float automatic = 0;
            // A replaced row item whose width or maximum width is a percentage keeps an automatic
            // minimum of 0, so its natural width does not stop it from shrinking along with the
            // container.
            const bool percentReplaced =
                horizontal && box.isReplaced &&
                ((style->maxWidth.present && style->maxWidth.value.IsPercentage()) ||
                 (style->width.kind != kFlexTaggedAuto && style->width.value.IsPercentage()));
            if (!percentReplaced)
            {
                // Under size containment the contents must not influence the size, so they suggest
                // 0. Containment of the inline axis alone matters only to a row, whose main size
                // is the width.
                const bool sizeContained = (style->contain & 1) != 0 || style->containerType == 1 ||
                                           (horizontal && ((style->contain & 2) != 0 || style->containerType == 2));
                float suggestion = 0;
                if (!sizeContained)
                    suggestion = horizontal ? MinContentWidth(context, box, item.definiteCrossSize)
                                            : MeasureItem(context, item, width);
                // For replaced content the size from the ratio takes the place of the suggestion.
                // For other boxes it can only raise it, because their contents still need their
                // room.
                if (transferred)
                    suggestion = box.isReplaced ? transferred.Value() : std::max(suggestion, transferred.Value());
                automatic = std::max(suggestion, limits.minimum);
                if (limits.hasMaximum)
                    automatic = std::min(automatic, limits.maximum);
                const OptionalSize specified = FlexResolveSize(mainProperty, mainKeyword,
                                                               horizontal ? OptionalSize(width) : containerMainSize,
                                                               borderBox, mainEdges);
                // A specified size caps the automatic minimum: contents of 120 in an item of width
                // 80 give 80, while contents of 50 give 50. Without this cap, an item could be
                // forced wider than the size set for it.
                if (specified)
                    automatic = std::min(automatic, specified.Value());
                if (mainKeyword == kFlexSizingStretch && containerMainSize)
                    automatic = std::min(automatic, std::max(0.0f, containerMainSize.Value() - item.mainExtra));
            }
            item.minMainSize = std::max(item.minMainSize, automatic);
        }
    }

    // Lays out one item at its own origin and leaves its content size in the box. An empty
    // mainSize means that the contents decide, which is how MeasureItem calls it. Any further
    // input read here from the item or the container also needs a place in ItemCacheKey, or a
    // remembered layout would be used for inputs it was not made with.
    void FlexLayout::SizeItem(LayoutContext& context, FlexItem& item, bool horizontal, float width,
                              OptionalSize mainSize, OptionalSize crossSize)
    {
        LayoutBox& box = *item.box;
        const style::ComputedStyle* style = box.StyleForQueries();
        box.hasLayoutResult = 1;
        PlaceAtOrigin(box);
        const float hEdges = FlexHorizontalEdges(box);
        const float vEdges = FlexVerticalEdges(box);
        // The cross size handed in is the container's, a basis only; stretching sets the item's own.
        static_cast<void>(crossSize);
        const OptionalSize cross = item.definiteCrossSize;

        if (box.isReplaced && style != nullptr)
        {
            // Replaced items: the imposed main size, the cross size or the ratio.
            const ReplacedContentSize natural = ReplacedSize(*style, box.replaced, width, item.containerBlockSize, 0);
            float w = natural.width;
            float h = natural.height;
            const AspectRatio ratio = PreferredAspectRatio(*style, &box.replaced);
            const style::TaggedLP& crossProperty = horizontal ? style->height : style->width;
            // The imposed main size and the definite cross size replace the natural ones. If only
            // the main size is imposed and the cross size is auto, the ratio derives the other
            // side: an image of 300 by 150 without edges, flexed to a width of 200, becomes 200 by
            // 100.
            if (mainSize)
                (horizontal ? w : h) = mainSize.Value();
            if (cross)
                (horizontal ? h : w) = cross.Value();
            else if (mainSize && crossProperty.kind == kFlexTaggedAuto && ratio.ratio > 0)
            {
                if (horizontal)
                    h = FlexAxisLimits(box, *style, false, item.containerBlockSize)
                            .Clamp(ratio.HeightFromWidth(w, hEdges, vEdges));
                else
                    w = FlexAxisLimits(box, *style, true, width).Clamp(ratio.WidthFromHeight(h, hEdges, vEdges));
            }
            box.content.width = std::max(0.0f, w);
            box.content.height = std::max(0.0f, h);
            return;
        }

        float contentHeight = 0;
        if (horizontal)
        {
            box.content.width = mainSize ? mainSize.Value() : ContentMainSize(context, item, true, width);
            PlaceAtOrigin(box);
            OptionalSize ownHeight;
            // A stretched height is passed to the contents as the item's own height, so that
            // percentage heights inside have something definite to refer to.
            if (style != nullptr && cross && style->height.kind == kFlexTaggedAuto && style->heightKeyword == 0)
                ownHeight = cross;
            else if (style != nullptr)
                ownHeight = FlexResolveSize(style->height, style->heightKeyword, item.containerBlockSize,
                                            style->boxSizing == kFlexBorderBox, vEdges);
            LayOutContents(context, box, false, item.containerBlockSize, ownHeight);
            contentHeight = box.content.height;
            float height = contentHeight;
            if (style != nullptr)
            {
                const AspectRatio ratio = FlexItemRatio(box, style);
                const OptionalSize specified = FlexResolveSize(style->height, style->heightKeyword,
                                                               item.containerBlockSize,
                                                               style->boxSizing == kFlexBorderBox, vEdges);
                if (ratio.ratio > 0)
                {
                    height = ratio.HeightFromWidth(box.content.width, hEdges, vEdges);
                    // The height from the ratio gives way to taller contents unless the item has
                    // its own minimum or a scrolling overflow: a ratio height of 100 with contents
                    // of 130 becomes 130.
                    if (style->minHeightAuto && style->minHeightKeyword == 0 &&
                        FlexOverflowVisibleOrClip(style->overflowX) && FlexOverflowVisibleOrClip(style->overflowY))
                        height = std::max(height, contentHeight);
                }
                else if (specified)
                    height = specified.Value();
                height = FlexAxisLimits(box, *style, false, item.containerBlockSize).Clamp(height);
                // The definite cross size was already clamped when it was worked out for a styled
                // item, so it replaces the height computed above without being clamped again.
                if (cross && style->height.kind == kFlexTaggedAuto && style->heightKeyword == 0)
                {
                    const bool table = box.kind == BoxKind::Table || box.kind == BoxKind::InlineTable;
                    // A table is not made shorter than its rows need, so its contents set a lower
                    // bound to the stretched height.
                    height = table ? std::max(cross.Value(), contentHeight) : cross.Value();
                }
            }
            box.content.height = height;
        }
        else
        {
            float w = 0;
            const float available = width - item.crossExtra;
            if (style == nullptr)
                w = cross ? cross.Value() : std::max(0.0f, available);
            else
            {
                const bool stretches = item.crossAlignment == 1 && !item.autoCrossStart && !item.autoCrossEnd &&
                                       style->width.kind == kFlexTaggedAuto && style->widthKeyword == 0;
                const AspectRatio ratio = FlexItemRatio(box, style);
                const OptionalSize given = FlexResolveSize(style->width, style->widthKeyword, width,
                                                           style->boxSizing == kFlexBorderBox, hEdges);
                // The choices run from the stretched size through a keyword, the item's own width
                // and the ratio to shrink-to-fit. In a wrapping column no cross size is known yet,
                // so a stretching item can end up at shrink-to-fit here; Layout lays it out again
                // once the width of its line is known.
                if ((stretches || style->widthKeyword == kFlexSizingStretch) && cross)
                    w = cross.Value();
                else if (style->widthKeyword != 0)
                {
                    float argument = available;
                    if (style->widthFitContent.present)
                        argument = style->widthFitContent.value.Resolve(width) -
                                   (style->boxSizing == kFlexBorderBox ? hEdges : 0);
                    w = ResolveSizeKeyword(*context.measurer, box, style->widthKeyword, argument);
                }
                else if (given)
                    w = given.Value();
                else if (ratio.ratio > 0 && mainSize)
                    w = ratio.WidthFromHeight(mainSize.Value(), hEdges, vEdges);
                else
                    w = ShrinkToFitWidth(*context.measurer, box, available, mainSize);
                w = FlexAxisLimits(box, *style, true, width).Clamp(w);
            }
            box.content.width = std::max(0.0f, w);
            PlaceAtOrigin(box);
            const bool flexContainer = style != nullptr && IsFlexDisplay(style->display);
            OptionalSize imposed;
            box.flexedColumnContainerMark = 0;
            // The flexed height reaches the contents only if the base size was definite or the
            // item is itself a flex container, which needs it to flex its own items. In the second
            // case without a definite base, the mark makes a nested column use the height for
            // flexing while percentages inside still see no definite height.
            if (mainSize && (item.baseIsDefinite || flexContainer))
            {
                imposed = mainSize;
                if (flexContainer && !item.baseIsDefinite)
                    box.flexedColumnContainerMark = 1;
            }
            LayOutContents(context, box, false, item.containerBlockSize, imposed);
            // Read before the flexed height overwrites it, because the difference between the two
            // is what centres the contents of a button below.
            contentHeight = box.content.height;
            if (mainSize)
                box.content.height = mainSize.Value();
        }

        // A taller button centres its contents.
        if (box.content.height > contentHeight && IsCentredButton(box))
            box.MoveContentsDown((box.content.height - contentHeight) * 0.5f);
    }

    LayoutCacheKey FlexLayout::ItemCacheKey(const FlexItem& item, bool horizontal, float width,
                                            OptionalSize mainSize)
    {
        // Everything of the container and the flexing that SizeItem reads.
        LayoutCacheKey key;
        key.kind = kLayoutCacheFlexItem;
        key.values[0] = width;
        // A missing size is stored as 0, which is also a possible size. The presence bits in extra
        // keep the two apart.
        key.values[1] = mainSize ? mainSize.Value() : 0;
        key.values[2] = item.definiteCrossSize ? item.definiteCrossSize.Value() : 0;
        key.values[3] = item.containerBlockSize ? item.containerBlockSize.Value() : 0;
        key.values[4] = item.crossExtra;
        key.count = 5;
        // The flags fill bits 0 to 7 and the alignment code starts at bit 8, so code 5 adds 1280
        // without touching a flag. A further flag would need a bit beyond those the code uses.
        key.extra = (mainSize ? 1 : 0) | (item.definiteCrossSize ? 2 : 0) | (item.containerBlockSize ? 4 : 0) |
                    (horizontal ? 8 : 0) | (item.baseIsDefinite ? 16 : 0) | (item.autoCrossStart ? 32 : 0) |
                    (item.autoCrossEnd ? 64 : 0) | (item.box->percentageBasisMark ? 128 : 0) |
                    (static_cast<int32_t>(item.crossAlignment) << 8);
        return key;
    }

    void FlexLayout::LayOutItem(LayoutContext& context, FlexItem& item, bool horizontal, float width,
                                OptionalSize mainSize, OptionalSize crossSize, float& contentHeight)
    {
        LayoutBox& box = *item.box;
        // From here on the box itself receives the layout, so OuterCrossSize and
        // StretchedCrossSize must stop reading the cached geometry.
        item.measuredThroughCache = 0;
        // Replaced items are sized from their inputs alone: laid out directly.
        if (box.isReplaced)
        {
            SizeItem(context, item, horizontal, width, mainSize, crossSize);
            contentHeight = box.content.height;
            return;
        }
        const LayoutCacheKey key = ItemCacheKey(item, horizontal, width, mainSize);
        float stored = 0;
        // The zero point matches PlaceAtOrigin: items are remembered as laid out at their own
        // origin, before Layout moves them. A hit skips SizeItem altogether and supplies the
        // stored content height.
        if (context.TryReuseLayout(box, key, stored, LayoutPoint{}))
        {
            contentHeight = stored;
            return;
        }
        // Must be read before the layout runs, because it marks where the positioned boxes added
        // by this item begin in the shared list.
        const uint64_t firstNew = context.positioned.Count();
        SizeItem(context, item, horizontal, width, mainSize, crossSize);
        contentHeight = box.content.height;
        context.StoreLayout(box, key, contentHeight, firstNew, LayoutPoint{});
    }

    // Fetches only the outer geometry of a remembered layout, enough to find the cross size of a
    // line. When it succeeds, the item must still go through LayOutItem before it is placed, which
    // Layout sees to through the flag set here. On failure the flag is left alone and the caller
    // does a real layout.
    bool FlexLayout::MeasureThroughCache(LayoutContext& context, FlexItem& item, bool horizontal, float width,
                                         OptionalSize mainSize)
    {
        if (item.box->isReplaced)
            return false;
        float stored = 0;
        if (!context.TryReuseGeometry(*item.box, ItemCacheKey(item, horizontal, width, mainSize), item.cachedGeometry,
                                      stored))
            return false;
        item.measuredThroughCache = 1;
        return true;
    }

    OptionalSize FlexLayout::StretchedCrossSize(const FlexItem& item, const FlexLine& line, bool horizontal,
                                                float width)
    {
        const LayoutBox& box = *item.box;
        const style::ComputedStyle* style = box.StyleForQueries();
        // The item's margins, borders and padding come out of the line first: a line of 100 with
        // extras of 20 leaves a content size of 80, which the item's own limits may still change.
        float target = std::max(0.0f, line.crossSize - item.crossExtra);
        if (style != nullptr)
            target = FlexAxisLimits(box, *style, !horizontal, horizontal ? OptionalSize(line.crossSize) : OptionalSize(width))
                         .Clamp(target);
        const float current = item.measuredThroughCache
                                  ? (horizontal ? item.cachedGeometry.content.height : item.cachedGeometry.content.width)
                                  : ItemContentCross(box, horizontal);
        // An empty result tells the caller that the size already fits to within 0.01 and no second
        // layout is needed. A row item with percentage heights inside gets one even so, because
        // those heights had no definite basis in its first layout.
        if (std::fabs(target - current) <= 0.01f && !(horizontal && box.HasPercentBlockSizes()))
            return {};
        return target;
    }

    // Returns the distance from the top or left edge of the line to the margin box of the item. It
    // may also resize the box while stretching, so it has to run after the item's final layout and
    // before Layout reads the outer cross size again for the auto margins.
    float FlexLayout::CrossOffset(LayoutContext& context, FlexItem& item, const FlexLine& line, bool horizontal,
                                  bool crossReversed, const core::Array<FlexItem>& items)
    {
        static_cast<void>(context);
        LayoutBox& box = *item.box;
        const style::ComputedStyle* style = box.StyleForQueries();
        const float lineCross = line.crossSize;
        const auto crossLimits = [&]() {
            return style == nullptr ? SizeLimits() : FlexAxisLimits(box, *style, !horizontal, OptionalSize(lineCross));
        };
        // 1. A stretch keyword fills the line.
        if (style != nullptr)
        {
            const uint8_t keyword = horizontal ? style->heightKeyword : style->widthKeyword;
            const uint8_t minKeyword = horizontal ? style->minHeightKeyword : style->minWidthKeyword;
            const uint8_t maxKeyword = horizontal ? style->maxHeightKeyword : style->maxWidthKeyword;
            if (keyword == kFlexSizingStretch || minKeyword == kFlexSizingStretch || maxKeyword == kFlexSizingStretch)
            {
                // This sets the size of the box alone. The contents are not laid out again here.
                const float size = crossLimits().Clamp(std::max(0.0f, lineCross - item.crossExtra));
                (horizontal ? box.content.height : box.content.width) = size;
            }
        }
        // 2. and 3. Free space, taken by auto margins first.
        const float free = lineCross - item.OuterCrossSize(horizontal);
        if (item.autoCrossStart || item.autoCrossEnd)
        {
            // Auto margins do not become negative: an item larger than its line starts at the top
            // or left edge and overflows on the other side.
            if (free <= 0)
                return 0;
            if (item.autoCrossStart && item.autoCrossEnd)
                return free / 2;
            return item.autoCrossStart ? free : 0;
        }
        // 4. By the alignment code.
        switch (item.crossAlignment)
        {
        case 1:
        {
            const style::TaggedLP* crossProperty = style == nullptr ? nullptr : (horizontal ? &style->height : &style->width);
            const uint8_t keyword = style == nullptr ? 0 : (horizontal ? style->heightKeyword : style->widthKeyword);
            const bool table = box.kind == BoxKind::Table || box.kind == BoxKind::InlineTable;
            // Only an auto size without a keyword is stretched. Negative free space makes a box
            // smaller to fit the line, except for a table, which keeps the size its rows need.
            if ((crossProperty == nullptr || (crossProperty->kind == kFlexTaggedAuto && keyword == 0)) && free != 0 &&
                !(free < 0 && table))
            {
                const float before = ItemContentCross(box, horizontal);
                const float after = crossLimits().Clamp(std::max(0.0f, before + free));
                if (horizontal)
                {
                    box.content.height = after;
                    // The contents were centred for the old height, so they move by half of the
                    // change: growing from 30 to 50 shifts them down by 10.
                    if (IsCentredButton(box))
                        box.MoveContentsDown((after - before) * 0.5f);
                }
                else
                    box.content.width = after;
                return 0;
            }
            // An item that keeps its size sits at the cross start, which reversed lines put at
            // the far side (the right of a right-to-left column, the bottom of wrap-reverse rows).
            return crossReversed ? free : 0;
        }
        case 3:
            return free;
        case 4:
            return free / 2;
        case 5:
        {
            if (!horizontal)
            {
                // In a column the baseline items simply share a left edge. When the cross axis is
                // reversed, they move as a group until the widest of them touches the right edge
                // of the line.
                if (!crossReversed)
                    return 0;
                float largest = 0;
                for (uint64_t i = line.first; i < line.first + line.count; ++i)
                    if (items[i].crossAlignment == 5 && !items[i].autoCrossStart && !items[i].autoCrossEnd)
                        largest = std::max(largest, items[i].OuterCrossSize(horizontal));
                return lineCross - largest;
            }
            const auto baselineOffset = [](const FlexItem& candidate) -> core::Optional<float> {
                const core::Optional<float> baseline = candidate.box->FirstBaseline();
                if (!baseline)
                    return {};
                // Measured from the top of the margin box, so the value does not depend on
                // position. That matters because earlier items of the line have already been moved
                // into place while later ones are still at their own origin.
                return baseline.Value() - candidate.box->MarginBox().y;
            };
            const core::Optional<float> own = baselineOffset(item);
            if (!own)
                return 0;
            float largest = own.Value();
            for (uint64_t i = line.first; i < line.first + line.count; ++i)
            {
                const FlexItem& other = items[i];
                if (other.crossAlignment != 5 || other.autoCrossStart || other.autoCrossEnd)
                    continue;
                const core::Optional<float> offset = baselineOffset(other);
                if (offset)
                    largest = std::max(largest, offset.Value());
            }
            // The item with the lowest baseline stays at the top and the others move down to meet
            // it: with baselines at 12 and 20, the first moves by 8 and the second by 0.
            return largest - own.Value();
        }
        default:
            return 0;
        }
    }

    // Runs the whole algorithm for one container, whose content position and width must be set
    // beforehand. The imposed size is a height fixed by the caller and takes the place of the
    // container's own height; the containing size is the basis for percentage heights, and either
    // may be empty. On return the items stand at their final positions, and positioned children
    // have a static rectangle.
    void FlexLayout::Layout(LayoutContext& context, LayoutBox& container, OptionalSize imposedBlockSize,
                            OptionalSize containingBlockSize)
    {
        const style::ComputedStyle* style = container.StyleForQueries();
        if (style == nullptr)
            return;
        // 1. Axes and sizes.
        const bool horizontal = style->flexDirection <= 1;
        const bool reversed = style->flexDirection == 1 || style->flexDirection == 3;
        const bool wraps = style->flexWrap != 0;
        const bool wrapReverse = style->flexWrap == 2;
        const bool rtl = style->direction == 1;
        const float width = container.content.width;
        const float pb = FlexVerticalEdges(container);
        const bool borderBox = style->boxSizing == kFlexBorderBox;

        // 2. justify-content as a flex-relative value.
        uint8_t justify = style->justifyContent;
        // Values 0 to 5 already follow the flex direction and pass through. The others are tied to
        // the writing direction or to a physical side and are translated, because DistributeSpace
        // works along the flex direction.
        switch (justify)
        {
        case 6:
        case 7:
            justify = kFlexStart;
            break;
        case 8:
        case 12:
            justify = reversed ? kFlexEnd : kFlexStart;
            break;
        case 9:
        case 13:
            justify = reversed ? kFlexStart : kFlexEnd;
            break;
        case 10:
        case 11:
        {
            const bool isLeft = justify == 10;
            if (horizontal)
            {
                // In a left-to-right row-reverse container the left side is the flex end. Two
                // reversals cancel out here as well. A column has no left or right along its main
                // axis, so both values behave like start.
                const bool flipped = rtl != reversed;
                justify = isLeft ? (flipped ? kFlexEnd : kFlexStart) : (flipped ? kFlexStart : kFlexEnd);
            }
            else
                justify = reversed ? kFlexEnd : kFlexStart;
            break;
        }
        default:
            break;
        }
        // 3. align-content as a physical value.
        uint8_t alignContent = style->alignContent;
        switch (alignContent)
        {
        case 7:
            alignContent = kFlexStretchContent;
            break;
        case 8:
        case 10:
        case 12:
            // Line positions are flipped later for wrap-reverse, so the writing start has to be
            // expressed as the flex end here in order to come out at the start after the flip.
            alignContent = wrapReverse ? kFlexEnd : kFlexStart;
            break;
        case 9:
        case 11:
        case 13:
            alignContent = wrapReverse ? kFlexStart : kFlexEnd;
            break;
        default:
            break;
        }

        // 4. The definite content height.
        OptionalSize definiteHeight;
        OptionalSize setAsideMain;
        if (imposedBlockSize)
        {
            // This is a column whose height came from flexing without being definite. It is set
            // aside to flex the items against, while definiteHeight stays empty so that
            // percentages do not resolve against it.
            if (container.flexedColumnContainerMark && !horizontal)
                setAsideMain = imposedBlockSize;
            else
                definiteHeight = imposedBlockSize;
        }
        else
            definiteHeight = FlexResolveSize(style->height, style->heightKeyword, containingBlockSize, borderBox, pb);

        // 5. Main and cross sizes.
        OptionalSize mainSize = horizontal ? OptionalSize(width) : definiteHeight;
        const OptionalSize crossSize = horizontal ? definiteHeight : OptionalSize(width);

        // 6. Gaps.
        const float columnGap = style->columnGapNormal ? 0 : style->columnGap.Resolve(width);
        // A percentage row gap needs a definite height to refer to. Without one the gap is 0.
        const float rowGap =
            style->rowGapNormal || (style->rowGap.IsPercentage() && !definiteHeight)
                ? 0
                : style->rowGap.Resolve(definiteHeight.ValueOr(0.0f));
        const float mainGap = horizontal ? columnGap : rowGap;
        const float crossGap = horizontal ? rowGap : columnGap;

        // 7. Items, in order.
        core::Array<FlexItem> items;
        core::Array<LayoutBox*> positioned;
        for (LayoutBox* child : container.children)
        {
            if (child == nullptr)
                continue;
            const style::ComputedStyle* childStyle = child->StyleForQueries();
            const bool blockOrTable = child->kind == BoxKind::BlockContainer || child->kind == BoxKind::Table;
            // Positions 2 and 3 are out of flow: such a child takes no space and becomes no item.
            // It is queued for later, and its static rectangle follows in the last step, once the
            // height of the container is known.
            if (childStyle != nullptr && blockOrTable && (childStyle->position == 2 || childStyle->position == 3))
            {
                child->staticPosition = LayoutPoint{container.content.x, container.content.y};
                child->staticPositionRtl = 0;
                context.positioned.PushBack(child);
                positioned.PushBack(child);
                continue;
            }
            FlexItem item;
            item.box = child;
            if (definiteHeight)
                item.containerBlockSize = definiteHeight;
            items.PushBack(item);
            // The item is filled in its place in the array. In a wrapping container an item
            // stretches to its line and not to the container, and the size of the line is not
            // known yet, so the cross size is withheld.
            InitItem(context, items[items.Count() - 1], *style, horizontal, width, mainSize,
                     wraps ? OptionalSize() : crossSize);
        }
        // A stable insertion sort by order (anonymous boxes count as 0).
        const auto orderOf = [](const FlexItem& item) {
            const style::ComputedStyle* itemStyle = item.box->StyleForQueries();
            return itemStyle == nullptr ? 0 : itemStyle->order;
        };
        // Sorting must come before the lines are formed, since lines refer to items by index. The
        // strict comparison keeps items of equal order in document order: 2, 0, 0 becomes 0, 0, 2
        // with the two zeros in their old sequence. Items that are already in order take a single
        // pass.
        for (uint64_t i = 1; i < items.Count(); ++i)
        {
            FlexItem moving = std::move(items[i]);
            const int32_t key = orderOf(moving);
            uint64_t j = i;
            while (j > 0 && key < orderOf(items[j - 1]))
            {
                items[j] = std::move(items[j - 1]);
                --j;
            }
            items[j] = std::move(moving);
        }

        // 8. Lines.
        core::Array<FlexLine> lines;
        {
            FlexLine line;
            float used = 0;
            for (uint64_t i = 0; i < items.Count(); ++i)
            {
                const float outer = items[i].HypotheticalMainSize() + items[i].mainExtra;
                // An item too long for the container still gets a line, because an empty line is
                // never broken. Lines break on hypothetical sizes, before flexing. With a main
                // size of 300 and a gap of 10, two items of 145 fit exactly, and the small
                // tolerance keeps float rounding from splitting them.
                if (wraps && mainSize && line.count > 0 && used + mainGap + outer > mainSize.Value() + 0.001f)
                {
                    lines.PushBack(line);
                    line = FlexLine{i, 0, 0, 0};
                    used = 0;
                }
                used += (line.count > 0 ? mainGap : 0) + outer;
                ++line.count;
            }
            // A container without items still gets one line with a count of 0, so that the steps
            // below have a line to work on.
            if (line.count > 0 || lines.IsEmpty())
                lines.PushBack(line);
        }

        // 9. The main size of a column container of indefinite height.
        if (!horizontal && !definiteHeight)
        {
            if (setAsideMain)
                mainSize = setAsideMain;
            else if (lines.Count() == 1 && !IsFlexHtmlBox(container, "fieldset"))
            {
                float content = 0;
                for (uint64_t i = 0; i < items.Count(); ++i)
                    content += items[i].HypotheticalMainSize() + items[i].mainExtra + (i > 0 ? mainGap : 0);
                // A minimum or maximum height becomes a size to flex against only if it changes
                // the sum of the items: items of 120 under a minimum of 200 give a main size of
                // 200, and growing items can share the other 80.
                const float clamped =
                    ToContentBoxLimits(*style, MinMaxHeight(*style, containingBlockSize), pb).Clamp(content);
                if (clamped != content)
                    mainSize = clamped;
            }
        }

        // 10. Flex each line and measure the items' cross sizes.
        for (FlexLine& line : lines)
        {
            // The main sizes have to be settled before the items are laid out, because the cross
            // size of an item depends on them, as the height of wrapped text depends on its width.
            ResolveFlexibleLengths(items, line, mainSize, mainGap);
            float largest = 0;
            for (uint64_t i = line.first; i < line.first + line.count; ++i)
            {
                FlexItem& item = items[i];
                // A column item whose measuring layout already has its flexed height and width keeps
                // it: laying it out again would repeat the whole subtree at every level.
                const bool keepMeasured = !horizontal && item.measuredHeight >= 0 && !item.box->isReplaced &&
                                          std::fabs(item.targetMainSize - item.measuredHeight) <= 0.01f &&
                                          item.box->content.width == item.measuredWidth &&
                                          item.box->content.height == item.measuredHeight &&
                                          !item.box->HasPercentBlockSizes();
                // Items that stretch are laid out again at their final cross size anyway: a
                // remembered measure will do for now.
                const bool independent = item.box->StyleForQueries() != nullptr;
                // Only a styled item that will be stretched later may go by its remembered
                // geometry. Any other item that does not keep its measuring layout is laid out for
                // real here, so its box is up to date when the baselines are read.
                if (!keepMeasured &&
                    !(independent && item.NeedsStretchLayout(horizontal) &&
                      MeasureThroughCache(context, item, horizontal, width, item.targetMainSize)))
                {
                    float contentHeight = 0;
                    LayOutItem(context, item, horizontal, width, item.targetMainSize, crossSize, contentHeight);
                }
                largest = std::max(largest, item.OuterCrossSize(horizontal));
            }
            // Baseline-aligned items of a row line up their baselines: the line holds the largest
            // part above a baseline and the largest part below one.
            float above = 0;
            float below = 0;
            for (uint64_t i = line.first; horizontal && i < line.first + line.count; ++i)
            {
                const FlexItem& item = items[i];
                // Auto margins in the cross axis override baseline alignment. CrossOffset applies
                // the same test, and the two must agree for the line to be high enough.
                if (item.crossAlignment != 5 || item.autoCrossStart || item.autoCrossEnd)
                    continue;
                const core::Optional<float> baseline = item.box->FirstBaseline();
                if (!baseline)
                    continue;
                const float offset = baseline.Value() - item.box->MarginBox().y;
                above = std::max(above, offset);
                below = std::max(below, item.OuterCrossSize(horizontal) - offset);
            }
            // An item with 20 above and 5 below its baseline next to one with 12 above and 18
            // below needs a line of 38, although neither item is higher than 30.
            line.crossSize = std::max(largest, above + below);
        }
        // Summed before the lines are stretched or take the container's size. A row container with
        // an imposed height reports this sum as its content height, so the caller sees what the
        // contents need.
        float unstretchedCross = 0;
        for (uint64_t i = 0; i < lines.Count(); ++i)
            unstretchedCross += lines[i].crossSize + (i > 0 ? crossGap : 0);

        // 11. A single line takes the container's cross size.
        if (lines.Count() == 1 && !wraps)
        {
            // In a container that does not wrap, the line takes the definite cross size even when
            // its items are larger. A row without one keeps the size from its items, bounded by
            // the minimum and maximum height.
            if (crossSize)
                lines[0].crossSize = crossSize.Value();
            else if (horizontal)
                lines[0].crossSize =
                    ToContentBoxLimits(*style, MinMaxHeight(*style, {}), pb).Clamp(lines[0].crossSize);
        }

        // 12. Lines in the cross axis.
        const bool crossReversed = wrapReverse != (!horizontal && rtl);
        float linesTotal = 0;
        for (uint64_t i = 0; i < lines.Count(); ++i)
            linesTotal += lines[i].crossSize + (i > 0 ? crossGap : 0);
        const float freeCross = crossSize ? crossSize.Value() - linesTotal : 0;
        uint8_t lineAlignment = alignContent;
        // Safe alignment keeps the start of overflowing lines in view. In a wrap-reverse row a
        // line of 150 in a container of 100 gets an offset of -50 as flex end, and the flip below
        // turns that into 0.
        if (freeCross < 0 && style->alignContentOverflow == kFlexOverflowSafe)
            lineAlignment = wrapReverse ? kFlexEnd : kFlexStart;
        const Distribution lineSpacing =
            DistributeSpace(lineAlignment == kFlexStretchContent ? kFlexStart : lineAlignment, freeCross, lines.Count());
        // Stretching puts the free space into the lines instead of between them: two lines of 40
        // in a container of 100 without a gap become 50 each.
        if (lineAlignment == kFlexStretchContent && freeCross > 0)
            for (FlexLine& line : lines)
                line.crossSize += freeCross / static_cast<float>(lines.Count());
        float crossCursor = lineSpacing.offset;
        for (FlexLine& line : lines)
        {
            line.crossPosition = crossCursor;
            crossCursor += line.crossSize + crossGap + lineSpacing.between;
        }
        // After the last line the cursor has gone one gap and one spacing too far, so both are
        // taken off again.
        const float contentCross =
            crossSize ? crossSize.Value() : std::max(0.0f, crossCursor - lineSpacing.between - crossGap);
        // The flip mirrors every line within the content size: a line of 40 at position 0 in a
        // size of 100 moves to 60.
        if (crossReversed)
            for (FlexLine& line : lines)
                line.crossPosition = contentCross - line.crossPosition - line.crossSize;

        // 13. The main axis, line by line.
        const bool mirrored = horizontal ? reversed != rtl : reversed;
        float largestLineMain = 0;
        const OptionalSize relativeBasisHeight = definiteHeight;
        for (const FlexLine& line : lines)
        {
            float used = line.count > 0 ? static_cast<float>(line.count - 1) * mainGap : 0;
            uint32_t autoMargins = 0;
            for (uint64_t i = line.first; i < line.first + line.count; ++i)
            {
                used += items[i].targetMainSize + items[i].mainExtra;
                autoMargins += items[i].autoMainStart + items[i].autoMainEnd;
            }
            const float lineMain = mainSize ? mainSize.Value() : used;
            float free = lineMain - used;
            Distribution spacing;
            if (free > 0 && autoMargins > 0)
            {
                // Auto margins take all positive free space before justify-content gets any: 90
                // free with three auto margins gives 30 to each, and the spacing then stays at its
                // default.
                const float share = free / static_cast<float>(autoMargins);
                for (uint64_t i = line.first; i < line.first + line.count; ++i)
                {
                    items[i].mainStartShare = items[i].autoMainStart ? share : 0;
                    items[i].mainEndShare = items[i].autoMainEnd ? share : 0;
                }
                free = 0;
            }
            else
            {
                uint8_t value = justify;
                // As with the lines, safe alignment falls back to the writing start when the items
                // overflow, and that is the flex end in a reversed direction.
                if (free < 0 && style->justifyContentOverflow == kFlexOverflowSafe)
                    value = reversed ? kFlexEnd : kFlexStart;
                spacing = DistributeSpace(value, free, line.count);
            }
            float running = spacing.offset;
            for (uint64_t i = line.first; i < line.first + line.count; ++i)
            {
                FlexItem& item = items[i];
                LayoutBox& box = *item.box;
                const float outer = item.targetMainSize + item.mainExtra + item.mainStartShare + item.mainEndShare;
                // Running advances in flex order, so a mirrored line subtracts it from the far
                // edge: the first item of 100 in a line of 300 lands at 200. The margin box does
                // not hold the auto shares yet, so the share on its physical top or left side is
                // skipped by hand.
                const float mainPosition = !mirrored ? running + item.mainStartShare
                                                     : lineMain - running - outer + item.mainEndShare;
                running += outer + mainGap + spacing.between;

                // Stretched items get their cross size.
                if (item.NeedsStretchLayout(horizontal))
                {
                    const OptionalSize stretched = StretchedCrossSize(item, line, horizontal, width);
                    if (stretched)
                    {
                        // Must be set before the layout: SizeItem and the cache key take the cross
                        // size from the item and not from the argument.
                        item.definiteCrossSize = stretched;
                        float contentHeight = 0;
                        LayOutItem(context, item, horizontal, width, item.targetMainSize, stretched, contentHeight);
                    }
                }
                // Still set when stretching found that the remembered size already fits. A layout
                // at the stretched size clears the flag, so no item is laid out twice here.
                if (item.measuredThroughCache)
                {
                    // Only measured so far: the box itself gets that layout now.
                    float contentHeight = 0;
                    LayOutItem(context, item, horizontal, width, item.targetMainSize, crossSize, contentHeight);
                }
                const float crossOffset = CrossOffset(context, item, line, horizontal, crossReversed, items);
                // What cross-axis auto margins took (the offset reads the same free space).
                const float crossFree = line.crossSize - item.OuterCrossSize(horizontal);
                const float crossPosition = line.crossPosition + crossOffset;
                const LayoutRect marginBox = box.MarginBox();
                const float targetX = container.content.x + (horizontal ? mainPosition : crossPosition);
                const float targetY = container.content.y + (horizontal ? crossPosition : mainPosition);
                LayoutPoint offset = RelativeOffset(box.StyleForQueries(), width, relativeBasisHeight, rtl);
                // Moving by the difference between target and present position works from whatever
                // origin the box has. The relative offset is added to this move only and enters
                // neither running nor the line sizes, so it does not shift other items.
                box.MoveBy(targetX - marginBox.x + offset.x, targetY - marginBox.y + offset.y);
                box.relativeOffset = offset;
                // The placed box keeps the free space its auto margins took as their used size,
                // which scripts read back.
                if (item.mainStartShare != 0 || item.mainEndShare != 0)
                {
                    // The shares are added only after the move. Added before it, they would
                    // already be part of the margin box and would be counted twice in the
                    // position.
                    float& startMargin = horizontal ? (mirrored ? box.margin.right : box.margin.left)
                                                    : (mirrored ? box.margin.bottom : box.margin.top);
                    float& endMargin = horizontal ? (mirrored ? box.margin.left : box.margin.right)
                                                  : (mirrored ? box.margin.top : box.margin.bottom);
                    startMargin += item.mainStartShare;
                    endMargin += item.mainEndShare;
                }
                // So do its cross-axis auto margins (physical: top and bottom in a row, left and right
                // in a column).
                if ((item.autoCrossStart || item.autoCrossEnd) && crossFree > 0)
                {
                    // This split mirrors the one in CrossOffset: two auto margins take half each
                    // and a single one takes everything. The two places must agree, or the margins
                    // read back would not match the position of the box.
                    const bool both = item.autoCrossStart && item.autoCrossEnd;
                    const float startShare = both ? crossFree / 2 : (item.autoCrossStart ? crossFree : 0);
                    const float endShare = both ? crossFree / 2 : (item.autoCrossEnd ? crossFree : 0);
                    (horizontal ? box.margin.top : box.margin.left) += startShare;
                    (horizontal ? box.margin.bottom : box.margin.right) += endShare;
                }
            }
            largestLineMain = std::max(largestLineMain, lineMain);
        }
        if (!horizontal && mainSize)
            largestLineMain = std::max(largestLineMain, mainSize.Value());

        // 14. The container's content height.
        if (horizontal)
        {
            if (imposedBlockSize && !setAsideMain)
                container.content.height = unstretchedCross;
            else if (!definiteHeight)
                container.content.height = contentCross;
        }
        else if (!definiteHeight || imposedBlockSize)
            container.content.height = largestLineMain;

        // 15. Static rectangles of positioned children.
        if (!positioned.IsEmpty())
        {
            // The codes are 0 for start, 1 for centre and 2 for end along a physical axis. Values
            // without a case here, space-between among them, count as start.
            uint8_t mainCode = 0;
            if (justify == kFlexEnd)
                mainCode = 2;
            else if (justify == kFlexCentre || justify == kFlexSpaceAround || justify == kFlexSpaceEvenly)
                mainCode = 1;
            if (mirrored && mainCode != 1)
                mainCode = static_cast<uint8_t>(2 - mainCode);
            // Without a definite height this reads the content height, so it has to come after the
            // step that sets it.
            const float rectHeight = definiteHeight ? definiteHeight.Value() : container.content.height;
            for (LayoutBox* child : positioned)
            {
                const style::ComputedStyle* childStyle = child->StyleForQueries();
                // The style is known to exist, because only children with one were put in this
                // list. A value of 0 defers to the container, as it does for items.
                const uint8_t value = childStyle->alignSelf == 0 ? style->alignItems : childStyle->alignSelf;
                const bool swap = !horizontal && rtl;
                uint8_t crossCode = 0;
                switch (value)
                {
                case 2:
                    crossCode = crossReversed ? 2 : 0;
                    break;
                case 3:
                    crossCode = crossReversed ? 0 : 2;
                    break;
                case 4:
                    crossCode = 1;
                    break;
                case 5:
                    crossCode = 0;
                    break;
                case 7:
                case 9:
                case 11:
                    crossCode = swap ? 2 : 0;
                    break;
                case 8:
                case 10:
                case 12:
                case 13:
                    crossCode = swap ? 0 : 2;
                    break;
                // Stretching has no meaning for a static position, so it falls back to the cross
                // start, which reversed lines put at the far side.
                default:
                    crossCode = crossReversed ? 2 : 0;
                    break;
                }
                child->staticRect = LayoutRect{container.content.x, container.content.y, width, rectHeight};
                // The codes belong to the flex axes while the fields belong to the physical ones,
                // so a column hands them over the other way round.
                child->staticRectAlignX = horizontal ? mainCode : crossCode;
                child->staticRectAlignY = horizontal ? crossCode : mainCode;
                child->hasStaticRect = 1;
            }
        }
    }
}
