/*
 * Places boxes that are taken out of the normal flow. LayOutPositioned asks
 * PositionedContainingBlock for the rectangle a box is resolved against, which for an inline
 * ancestor is built from the line data gathered by InlineContainingRects. The horizontal equation
 * is solved completely before the contents are laid out, because they need the width; the vertical
 * one is finished afterwards, because the height may depend on them. Boxes are therefore put at a
 * provisional place and moved later. Moving a box also shifts its static position and rectangle,
 * which belong to the flow, so both are saved first and restored before a styled box's layout
 * ends.
 */
#include "browser/layout/PositionedLayout.h"

#include "browser/layout/GridLayout.h"
#include "browser/layout/IntrinsicSizes.h"
#include "browser/layout/TextMeasurer.h"
#include "browser/style/ComputedStyle.h"

#include <algorithm>

namespace browser::layout
{
    namespace
    {
        // Has to be tested before a value is resolved: any other kind is read as a length, and an
        // auto inset or margin enters the sums as 0.
        constexpr uint8_t kPositionedTaggedAuto = 1;
        constexpr uint8_t kPositionedAbsolute = 2;
        // Shared by the width, height, minimum height and maximum height keywords, where 0 means
        // that no keyword is set.
        constexpr uint8_t kPositionedSizingStretch = 4;

        // One scrolling axis is enough. Such a box loses its automatic minimum size, so the aspect
        // ratio may make it smaller than its contents.
        bool IsPositionedScrollStyle(const style::ComputedStyle& style) noexcept
        {
            const auto visibleOrClip = [](uint8_t overflow) { return overflow == 0 || overflow == 4; };
            return !visibleOrClip(style.overflowX) || !visibleOrClip(style.overflowY);
        }

        bool IsContentHeightKeyword(uint8_t keyword) noexcept
        {
            // Keywords 1 to 3 can't be resolved until the contents have a height. Stretch (4) is
            // left out because the containing block alone decides it.
            return keyword >= 1 && keyword <= 3;
        }

        // The fragment's chain of inline boxes reaches the inline's styled node.
        bool FragmentBelongsTo(const LineFragment& fragment, const style::StyledNode* inlineNode) noexcept
        {
            // An inline box's own fragment starts the search at that box; text and other fragments
            // start at their parent.
            const LayoutBox* box = fragment.box;
            if (box != nullptr && box->kind != BoxKind::Inline)
                box = box->parent;
            // The walk ends at the first box that is not inline, so an inline outside an atomic
            // box or block does not match. Styled nodes are compared rather than boxes, so each
            // piece of a split inline counts.
            for (; box != nullptr && box->kind == BoxKind::Inline; box = box->parent)
                if (box->styledNode == inlineNode)
                    return true;
            return false;
        }

        LayoutRect UnionOfLineRects(const LayoutRect& a, const LayoutRect& b) noexcept
        {
            // Gaps between the two are covered too: x 10 with width 20 and x 40 with width 5 give
            // left 10 and width 35.
            const float left = std::min(a.x, b.x);
            const float top = std::min(a.y, b.y);
            const float right = std::max(a.x + a.width, b.x + b.width);
            const float bottom = std::max(a.y + a.height, b.y + b.height);
            return LayoutRect{left, top, right - left, bottom - top};
        }

        // What one solution of the horizontal equation gives.
        struct HorizontalSolution
        {
            // Offset of the margin edge from the containing block's left edge; its x is added only
            // when the box is placed.
            float left = 0;
            // Content width, without padding and border.
            float width = 0;
            float marginLeft = 0;
            float marginRight = 0;
        };
    }

    // Reads only the lines this block holds itself. The flags found and hasStart tell which parts
    // of the extent were filled, so callers must test them before using the rectangles.
    void InlineContainingRects(const LayoutBox& block, const style::StyledNode* inlineNode, InlineExtent& extent)
    {
        for (const LineBox& line : block.lines)
        {
            // Across the line its pieces' edges; down it their content areas (ascent and descent),
            // not their line heights, whose half-leading lies outside the inline's padding box.
            bool onLine = false;
            LayoutRect rect;
            for (const LineFragment& fragment : line.fragments)
            {
                if (!FragmentBelongsTo(fragment, inlineNode))
                    continue;
                // With baseline 20, ascent 12 and descent 4 the piece starts at y 8 and is 16
                // high.
                const LayoutRect piece{fragment.x, fragment.baseline - fragment.ascent, fragment.width,
                                       fragment.ascent + fragment.descent};
                // The first piece replaces the rectangle instead of joining it, so the starting
                // value can't stretch the union.
                rect = onLine ? UnionOfLineRects(rect, piece) : piece;
                onLine = true;
            }
            if (!onLine)
                continue;
            if (!extent.found)
            {
                extent.firstLine = rect;
                // The top of the whole line, not of the pieces: an empty piece's start is compared
                // with it to see whether it lies on an earlier line.
                extent.firstLineTop = line.y;
                extent.found = true;
            }
            // Overwritten by each matching line, so the last one stays; with a single line it
            // equals firstLine.
            extent.lastLine = rect;
        }
        // Start positions of its empty pieces, searched through everything but atomic content.
        core::Array<const LayoutBox*> pending;
        for (const LayoutBox* child : block.children)
            if (child != nullptr)
                pending.PushBack(child);
        while (!pending.IsEmpty())
        {
            const LayoutBox* box = pending[pending.Count() - 1];
            pending.Resize(pending.Count() - 1);
            // Among several empty pieces the topmost start wins.
            if (box->kind == BoxKind::Inline && box->styledNode == inlineNode && box->hasStartPosition &&
                (!extent.hasStart || box->startPosition.y < extent.start.y))
            {
                extent.start = box->startPosition;
                extent.hasStart = true;
            }
            // Tested after the box itself, so a replaced inline can still give its own start
            // position while nothing inside it is searched.
            if (box->kind == BoxKind::AtomicInline || box->kind == BoxKind::InlineTable ||
                (box->kind == BoxKind::Inline && box->isReplaced))
                continue;
            for (const LayoutBox* child : box->children)
                if (child != nullptr)
                    pending.PushBack(child);
        }
    }

    namespace
    {
        // The inputs of a positioned box's layout besides its own style: the containing block's
        // size and where the static position and rectangle lie in it.
        LayoutCacheKey PositionedCacheKey(const LayoutBox& box, const LayoutRect& c) noexcept
        {
            // Positions are stored relative to the containing block, so a block that moved
            // together with its contents gives the same key: a static x of 130 in a block at 100,
            // and of 230 in a block at 200, both store 30.
            LayoutCacheKey key;
            key.kind = kLayoutCachePositioned;
            key.values[0] = c.width;
            key.values[1] = c.height;
            key.values[2] = box.staticPosition.x - c.x;
            key.values[3] = box.staticPosition.y - c.y;
            key.count = 4;
            key.extra = box.staticPositionRtl ? 1 : 0;
            if (box.hasStaticRect)
            {
                key.values[4] = box.staticRect.x - c.x;
                key.values[5] = box.staticRect.y - c.y;
                key.values[6] = box.staticRect.width;
                key.values[7] = box.staticRect.height;
                key.count = 8;
                // Bit 0 is the direction, bit 1 the presence of a rectangle, and the alignments
                // start at bits 8 and 16. Right to left with alignments 1 and 2 gives 1 + 2 + 256
                // + 131072 = 131331. The horizontal alignment must fit in eight bits or it would
                // run into the vertical one.
                key.extra |= 2 | (static_cast<int32_t>(box.staticRectAlignX) << 8) |
                             (static_cast<int32_t>(box.staticRectAlignY) << 16);
            }
            return key;
        }
    }

    LayoutRect PositionedContainingBlock(const LayoutBox& box, float viewportWidth, float viewportHeight)
    {
        const LayoutRect initial{0, 0, viewportWidth, viewportHeight};
        // May be null. The box then counts as neither top layer nor absolute, and only a transform
        // or containment on an ancestor can hold it.
        const style::ComputedStyle* style = box.StyleForQueries();
        // 1. The top layer.
        if (style != nullptr && style->overlay != 0)
            return initial;
        // 2. The nearest qualifying ancestor.
        const bool absolute = style != nullptr && style->position == kPositionedAbsolute;
        const LayoutBox* ancestor = box.parent;
        for (; ancestor != nullptr; ancestor = ancestor->parent)
        {
            // Holds every positioned box below it, whatever its position value, so it is tested
            // before the ancestor's own position.
            if (ancestor->HasTransformOrContainment())
                break;
            const style::ComputedStyle* ancestorStyle = ancestor->StyleForQueries();
            // A box that is not absolute passes positioned ancestors by and usually ends at the
            // viewport.
            if (absolute && ancestorStyle != nullptr && ancestorStyle->position != 0)
                break;
        }
        if (ancestor == nullptr)
            return initial;

        // 3. An inline: from the start of its first line to the end of its last.
        if (ancestor->kind == BoxKind::Inline)
        {
            const LayoutBox* block = ancestor->parent;
            // Inline and anonymous boxes are passed to reach the block whose lines hold the
            // fragments. The root ends the walk even when it is one of these.
            while (block != nullptr && block->parent != nullptr && (block->kind == BoxKind::Inline || block->anonymous))
                block = block->parent;
            InlineExtent extent;
            if (block != nullptr)
                InlineContainingRects(*block, ancestor->styledNode, extent);
            LayoutRect first;
            LayoutRect last;
            // The padding box: the content areas grow by the inline's vertical padding.
            if (extent.found && !(extent.hasStart && extent.start.y < extent.firstLineTop))
            {
                first = extent.firstLine;
                // Only the top edge moves and the height of first is left as it was, because the
                // final height is measured from first.y to the bottom of last.
                first.y -= ancestor->padding.top;
                last = extent.lastLine;
                last.height += ancestor->padding.bottom;
            }
            else if (extent.hasStart)
            {
                // An empty piece starts above the first line with fragments, or there are no such
                // lines. The area begins at that point, with no size of its own.
                first = LayoutRect{extent.start.x, extent.start.y, 0, 0};
                last = first;
                // Fragments further down still decide where the area ends.
                if (extent.found)
                {
                    last = extent.lastLine;
                    last.height += ancestor->padding.bottom;
                }
            }
            else
                return ancestor->content;
            const bool rtl = ancestor->StyleForQueries() != nullptr && ancestor->style->direction == 1;
            // Left to right, the area runs from the first line's left edge to the last line's
            // right edge; right to left, the two lines swap roles.
            const float left = rtl ? last.x : first.x;
            const float right = rtl ? first.x + first.width : last.x + last.width;
            const float top = first.y;
            const float height = last.y + last.height - top;
            // A last line may end before the first one starts, hence the lower bound of 0. With
            // first at x 10, last at x 0 and 30 wide, and borders of 2, left to right gives x 12
            // and width 30 - 10 - 4 = 16.
            return LayoutRect{left + ancestor->border.left, top,
                              std::max(0.0f, right - left - ancestor->border.left - ancestor->border.right), height};
        }

        // 4. A grid container: the area of the child's grid lines.
        const style::ComputedStyle* ancestorStyle = ancestor->StyleForQueries();
        // The child's own style picks its grid lines, so two children of one grid may get
        // different rectangles.
        if (ancestorStyle != nullptr && (ancestorStyle->display == 7 || ancestorStyle->display == 8))
            return GridLayout::ContainingBlock(*ancestor, style);
        // 5. Any other box: its padding box.
        return ancestor->PaddingRect();
    }

    void LayOutPositioned(LayoutContext& context, LayoutBox& box, float viewportWidth, float viewportHeight)
    {
        const style::ComputedStyle* style = box.StyleForQueries();
        const LayoutRect c = PositionedContainingBlock(box, viewportWidth, viewportHeight);
        box.hasLayoutResult = 1;
        if (style == nullptr)
        {
            // Without a style there are no insets or margins: the box takes the block's corner and
            // full width, and its height is left to the contents.
            box.content = LayoutRect{c.x, c.y, c.width, 0};
            LayOutContents(context, box, false, OptionalSize(c.height), {});
            return;
        }
        const LayoutPoint savedStatic = box.staticPosition;
        const LayoutRect savedStaticRect = box.staticRect;
        TextMeasurer& measurer = *context.measurer;
        const bool borderBox = style->boxSizing == 1;
        const bool isTable = box.kind == BoxKind::Table || box.kind == BoxKind::InlineTable;

        // 1. A layout for the same containing block and static position is still in place.
        const bool cached = !box.isReplaced && !isTable;
        const LayoutPoint origin{c.x, c.y};
        // Built before anything moves the box, since it reads the static position.
        const LayoutCacheKey key = PositionedCacheKey(box, c);
        float unused = 0;
        if (cached && context.TryReuseLayout(box, key, unused, origin))
        {
            // Moving the box moved its static position too; that belongs to the flow.
            box.staticPosition = savedStatic;
            box.staticRect = savedStaticRect;
            return;
        }
        // Taken before the contents are laid out, so StoreLayout can tell which entries of
        // context.positioned were added by this layout.
        const uint64_t firstNew = context.positioned.Count();

        // 2. Edges.
        ApplyPaddingAndBorder(*style, box, c.width);
        // Padding and border together, h across and v down; sizes below are content sizes, so
        // these are added or taken off wherever a margin box or a border-box size is involved.
        const float h = box.padding.left + box.padding.right + box.border.left + box.border.right;
        const float v = box.padding.top + box.padding.bottom + box.border.top + box.border.bottom;

        // 3. Horizontal inputs.
        const bool leftGiven = style->left.kind != kPositionedTaggedAuto;
        const bool rightGiven = style->right.kind != kPositionedTaggedAuto;
        // An auto inset becomes 0 here, so sums can use it freely, but the equation must ask
        // leftGiven and rightGiven to tell it from a real 0.
        const float left = leftGiven ? style->left.value.Resolve(c.width) : 0;
        const float right = rightGiven ? style->right.value.Resolve(c.width) : 0;
        const bool marginLeftAuto = style->marginLeft.kind == kPositionedTaggedAuto;
        const bool marginRightAuto = style->marginRight.kind == kPositionedTaggedAuto;
        const float marginLeft = marginLeftAuto ? 0 : style->marginLeft.value.Resolve(c.width);
        const float marginRight = marginRightAuto ? 0 : style->marginRight.value.Resolve(c.width);
        const bool topGiven = style->top.kind != kPositionedTaggedAuto;
        const bool bottomGiven = style->bottom.kind != kPositionedTaggedAuto;
        // Vertical insets resolve against the height, but vertical margins below against the
        // width.
        const float top = topGiven ? style->top.value.Resolve(c.height) : 0;
        const float bottom = bottomGiven ? style->bottom.value.Resolve(c.height) : 0;
        const bool marginTopAuto = style->marginTop.kind == kPositionedTaggedAuto;
        const bool marginBottomAuto = style->marginBottom.kind == kPositionedTaggedAuto;
        float marginTop = marginTopAuto ? 0 : style->marginTop.value.Resolve(c.width);
        float marginBottom = marginBottomAuto ? 0 : style->marginBottom.value.Resolve(c.width);

        bool widthGiven = false;
        float width = 0;
        if (style->width.kind != kPositionedTaggedAuto && style->widthKeyword == 0)
        {
            width = style->width.value.Resolve(c.width);
            // A border-box width of 200 with h 30 leaves 170 for the contents; it stops at 0 when
            // the edges are wider than the size.
            if (borderBox)
                width = std::max(0.0f, width - h);
            widthGiven = true;
        }
        const bool replacedStretches = box.isReplaced && box.replaced.stretchesWhenInset;
        // Replaced content brings its own size. The exception is content that stretches, with auto
        // width and both insets given: its width stays open and the equation fills it in.
        if (box.isReplaced && !(replacedStretches && style->width.kind == kPositionedTaggedAuto && leftGiven && rightGiven))
        {
            width = ReplacedSize(*style, box.replaced, OptionalSize(c.width), OptionalSize(c.height), 0).width;
            widthGiven = true;
        }

        // 4. The static offset and the space for sizing keywords.
        float staticOffset = 0;
        if (!leftGiven && !rightGiven)
            staticOffset = box.staticPositionRtl ? c.x + c.width - box.staticPosition.x : box.staticPosition.x - c.x;
        // The static offset is 0 as soon as one inset is given. In a 400 wide block with left 20,
        // margins of 0 and h 10, 370 remain.
        const float available = std::max(0.0f, c.width - marginLeft - marginRight - h - left - right - staticOffset);
        if (!widthGiven && style->widthKeyword != 0)
        {
            if (style->widthKeyword == kPositionedSizingStretch)
                width = available;
            else
            {
                // Stretch must not count the space before the static position, but the
                // content-based keywords get it added back.
                float argument = available + staticOffset;
                // A length given with the keyword takes the place of the available space, less the
                // edges when sizes are border-box.
                if (style->widthFitContent.present)
                    argument = style->widthFitContent.value.Resolve(c.width) - (borderBox ? h : 0);
                width = ResolveSizeKeyword(measurer, box, style->widthKeyword, argument);
            }
            widthGiven = true;
        }

        // 5. The aspect ratio may give the width from a height.
        const bool tableInternal = box.kind >= BoxKind::TableRowGroup && box.kind <= BoxKind::TableColumn;
        // The table-internal test is a range, so the box kinds from TableRowGroup to TableColumn
        // must stay next to each other in the enum.
        const AspectRatio ratio = !box.isReplaced && box.kind != BoxKind::Inline && !tableInternal
                                      ? PreferredAspectRatio(*style, nullptr)
                                      : AspectRatio();
        bool widthFromHeight = false;
        if (ratio.ratio > 0 && !widthGiven)
        {
            // A specified height comes first. Otherwise the height between top and bottom may
            // serve, but only while a horizontal inset is auto: with both given, the width fills
            // the block and step 9 derives the height from it.
            OptionalSize fromHeight = ClampedSpecifiedHeight(*style, OptionalSize(c.height), v, c.width);
            if (!fromHeight && topGiven && bottomGiven && (!leftGiven || !rightGiven))
                fromHeight = ToContentBoxLimits(*style, MinMaxHeight(*style, OptionalSize(c.height)), v)
                                 .Clamp(std::max(0.0f, c.height - top - bottom - marginTop - marginBottom - v));
            if (fromHeight)
            {
                width = ratio.WidthFromHeight(fromHeight.Value(), h, v);
                // The automatic minimum keeps the derived width from falling below the contents'
                // smallest width.
                if (style->minWidthAuto && style->minWidthKeyword == 0 && !IsPositionedScrollStyle(*style))
                    width = std::max(width, IntrinsicSizer(measurer).ContentSizesOf(box, 1).minContent);
                widthGiven = true;
                // Keeps step 9 from deriving the height back from this width.
                widthFromHeight = true;
            }
        }

        // 6. Width limits.
        SizeLimits limits = ToContentBoxLimits(*style, MinMaxWidth(*style, c.width), h);
        limits = ApplyWidthKeywords(measurer, box, limits, available, c.width);
        // Only while the width is still open do the height limits pass through the ratio and bound
        // it.
        if (ratio.ratio > 0 && !widthGiven)
        {
            const SizeLimits heights = ToContentBoxLimits(*style, MinMaxHeight(*style, OptionalSize(c.height)), v);
            if (heights.hasMaximum)
            {
                // The transferred maximum never falls below the minimum width.
                const float transferred = std::max(ratio.WidthFromHeight(heights.maximum, h, v), limits.minimum);
                limits.maximum = limits.hasMaximum ? std::min(limits.maximum, transferred) : transferred;
                limits.hasMaximum = true;
            }
            if (heights.minimum > 0)
            {
                // Comes after the maximum, because the transferred minimum is capped by it.
                float transferred = ratio.WidthFromHeight(heights.minimum, h, v);
                if (limits.hasMaximum)
                    transferred = std::min(transferred, limits.maximum);
                limits.minimum = std::max(limits.minimum, transferred);
            }
        }

        // 7. The horizontal equation.
        OptionalSize shrinkHeight = SpecifiedHeight(*style, OptionalSize(c.height), c.width, v);
        // With auto height between two insets the height is already known, and shrink-to-fit can
        // use it: 300 high with top 10, bottom 20, no margins and v 10 gives 260.
        if (!shrinkHeight && style->height.kind == kPositionedTaggedAuto && style->heightKeyword == 0 && topGiven &&
            bottomGiven)
            shrinkHeight = std::max(0.0f, c.height - top - bottom - marginTop - marginBottom - v);
        const bool rtl = box.staticPositionRtl != 0;
        // May run twice, the second time with a clamped width. It works on copies of the insets
        // and margins, so the second run starts from the same inputs.
        const auto solve = [&](bool given, float w) {
            HorizontalSolution out;
            out.marginLeft = marginLeft;
            out.marginRight = marginRight;
            float l = left;
            float r = right;
            bool lGiven = leftGiven;
            bool rGiven = rightGiven;
            // At least one unknown is left, so it absorbs the difference. When all three are known
            // the other branch adjusts margins or drops an inset.
            if (!lGiven || !given || !rGiven)
            {
                if (!lGiven && !rGiven)
                {
                    if (box.hasStaticRect && box.staticRectAlignX != 0)
                    {
                        const LayoutRect& rect = box.staticRect;
                        const float centre = rect.x + rect.width * 0.5f;
                        if (!given)
                        {
                            // A centred box may grow evenly only until it meets the nearer edge:
                            // in a 400 wide block with the centre at 100, the space is 2 * 100 =
                            // 200. Other alignments reach from the block's left edge to the
                            // rectangle's right edge.
                            const float space = box.staticRectAlignX == 1
                                                    ? 2 * std::min(centre - c.x, c.x + c.width - centre)
                                                    : rect.x + rect.width - c.x;
                            w = ShrinkToFitWidth(measurer, box, space - marginLeft - marginRight - h, shrinkHeight);
                            given = true;
                        }
                        const float marginBox = w + h + marginLeft + marginRight;
                        // With the centre at 100 and a margin box of 60, l is 70 in a block at x
                        // 0.
                        l = box.staticRectAlignX == 1 ? centre - marginBox * 0.5f - c.x
                                                      : rect.x + rect.width - marginBox - c.x;
                        lGiven = true;
                    }
                    else if (rtl)
                    {
                        // Right to left the static position fixes the right edge, so the box grows
                        // leftwards: 300 in a 400 wide block at x 0 gives r 100.
                        r = c.x + c.width - box.staticPosition.x;
                        rGiven = true;
                    }
                    else
                    {
                        l = box.staticPosition.x - c.x;
                        lGiven = true;
                    }
                }
                if (!given)
                {
                    // Both insets are known and the width fills what is between them: 400 - 20 -
                    // 30 - 10 = 340, with auto margins as 0.
                    if (lGiven && rGiven && !isTable)
                        w = std::max(0.0f, c.width - l - r - marginLeft - marginRight - h);
                    else
                    {
                        // Insets still unknown take no space here; the missing one is worked out
                        // from the resulting width.
                        w = ShrinkToFitWidth(measurer, box,
                                             c.width - marginLeft - marginRight - h - (lGiven ? l : 0) - (rGiven ? r : 0),
                                             shrinkHeight);
                        if (lGiven && rGiven)
                        {
                            // A table keeps its width; the rest goes to the margins.
                            const float rest = c.width - l - r - w - h - (marginLeftAuto ? 0 : marginLeft) -
                                               (marginRightAuto ? 0 : marginRight);
                            if (marginLeftAuto && marginRightAuto)
                            {
                                // When the table is too wide, the start margin stays 0 and the end
                                // margin goes negative, so the overflow falls on the end side.
                                if (rest >= 0)
                                    out.marginLeft = out.marginRight = rest * 0.5f;
                                else
                                {
                                    out.marginLeft = rtl ? rest : 0;
                                    out.marginRight = rest - out.marginLeft;
                                }
                            }
                            else if (marginLeftAuto)
                                out.marginLeft = rest;
                            else if (marginRightAuto)
                                out.marginRight = rest;
                            else if (rtl)
                                l += rest;
                        }
                    }
                }
                // Needs the final width, so it comes last: 400 - 100 - 50 - 10 gives 240 without
                // margins.
                if (!lGiven)
                    l = c.width - r - out.marginLeft - out.marginRight - w - h;
            }
            else
            {
                // Leaves the margins out, since they are what it is shared among: insets of 0,
                // width 100 and h 20 in 400 leave 280, or 140 for each of two auto margins.
                const float rest = c.width - l - r - w - h;
                if (marginLeftAuto && marginRightAuto)
                {
                    if (rest >= 0)
                        out.marginLeft = out.marginRight = rest * 0.5f;
                    else
                    {
                        out.marginLeft = rtl ? rest : 0;
                        out.marginRight = rest - out.marginLeft;
                    }
                }
                else if (marginLeftAuto)
                    out.marginLeft = rest - marginRight;
                else if (marginRightAuto)
                    out.marginRight = rest - marginLeft;
                // With no auto margin the values may not add up. Right to left then keeps the
                // right inset and recomputes l; left to right keeps l and ignores r. After an auto
                // margin has taken the rest, this gives the same l.
                if (rtl)
                    l = c.width - r - out.marginRight - w - h - out.marginLeft;
            }
            out.left = l;
            out.width = w;
            return out;
        };
        HorizontalSolution solution = solve(widthGiven, width);
        // A width changed by the limits is solved again as a given one, so margins and offset
        // follow it. Insets 20 and 30 in 400 with h 10 fill 340; a maximum of 200 leaves 140, or
        // 70 for each auto margin.
        const float clamped = std::max(0.0f, limits.Clamp(solution.width));
        if (clamped != solution.width)
            solution = solve(true, clamped);
        box.margin.left = solution.marginLeft;
        box.margin.right = solution.marginRight;
        box.content.width = solution.width;
        box.content.x = c.x + solution.left + solution.marginLeft + box.border.left + box.padding.left;

        // 8. Vertical inputs.
        const float staticTop = !topGiven && !bottomGiven ? box.staticPosition.y - c.y : 0;
        // Also the size that the stretch keywords mean for the height and its limits, never below
        // 0.
        const float availableHeight =
            std::max(0.0f, c.height - marginTop - marginBottom - v - top - bottom - staticTop);
        bool heightGiven = false;
        float height = 0;
        if (style->heightKeyword == kPositionedSizingStretch)
        {
            height = availableHeight;
            heightGiven = true;
        }
        else if (style->height.kind != kPositionedTaggedAuto && style->heightKeyword == 0)
        {
            height = style->height.value.Resolve(c.height);
            if (borderBox)
                height = std::max(0.0f, height - v);
            heightGiven = true;
        }
        // 9. From the width through the ratio.
        SizeLimits heightLimits = ToContentBoxLimits(*style, MinMaxHeight(*style, OptionalSize(c.height)), v);
        // Remembered because a height from the ratio may still grow to fit the contents in step
        // 14.
        bool heightFromRatio = false;
        if (ratio.ratio > 0 && !heightGiven && style->heightKeyword != kPositionedSizingStretch && !widthFromHeight)
        {
            height = heightLimits.Clamp(ratio.HeightFromWidth(box.content.width, h, v));
            heightGiven = true;
            heightFromRatio = true;
        }
        // 10. Replaced content.
        if (box.isReplaced && style->heightKeyword != kPositionedSizingStretch &&
            !(replacedStretches && style->height.kind == kPositionedTaggedAuto && topGiven && bottomGiven))
        {
            height = ReplacedSize(*style, box.replaced, OptionalSize(c.width), OptionalSize(c.height), 0).height;
            heightGiven = true;
        }
        // 11. Height limits.
        // Content-based keywords wait for the contents; stretch uses the available height now.
        if (style->minHeightKeyword == kPositionedSizingStretch)
            heightLimits.minimum = std::max(heightLimits.minimum, availableHeight);
        if (style->maxHeightKeyword == kPositionedSizingStretch)
        {
            heightLimits.hasMaximum = true;
            heightLimits.maximum = availableHeight;
        }
        // Must follow the stretch limits above, so that they bind a given height before the
        // margins are worked out from it.
        if (heightGiven)
            height = heightLimits.Clamp(height);

        // 12. The vertical equation.
        enum class Placement : uint8_t
        {
            // The place is known before the contents are laid out, and the box is not moved for
            // its insets afterwards.
            FromTop,
            // The bottom edge is fixed, so the box is laid out at a provisional top and moved once
            // its height is known.
            FromBottom,
            // Both insets hold but the height doesn't fill the space between them, so auto margins
            // share the remainder after layout.
            MarginsTakeRest,
        };
        Placement placement = Placement::FromTop;
        float topOffset = top;
        if (!topGiven && !bottomGiven)
            topOffset = staticTop;
        else if (!topGiven)
            placement = Placement::FromBottom;
        else if (!heightGiven && bottomGiven)
        {
            if (isTable || IsContentHeightKeyword(style->heightKeyword))
                placement = Placement::MarginsTakeRest;
            else if (!(box.isReplaced && !replacedStretches))
            {
                // Auto height between two insets fills the space. If the limits change that
                // height, space is left over or lacking and the auto margins have to take it.
                const float filled = std::max(0.0f, c.height - top - bottom - marginTop - marginBottom - v);
                height = heightLimits.Clamp(filled);
                heightGiven = true;
                if (height != filled)
                    placement = Placement::MarginsTakeRest;
            }
        }
        else if (heightGiven && bottomGiven)
        {
            // The height is final enough to settle the margins now. Unlike the horizontal case a
            // negative rest is halved as well, so an overflowing box sticks out evenly at both
            // ends.
            const float rest = c.height - top - bottom - height - v;
            if (marginTopAuto && marginBottomAuto)
                marginTop = marginBottom = rest * 0.5f;
            else if (marginTopAuto)
                marginTop = rest - marginBottom;
            else if (marginBottomAuto)
                marginBottom = rest - marginTop;
        }
        box.margin.top = marginTop;
        box.margin.bottom = marginBottom;
        box.content.y = c.y + topOffset + marginTop + box.border.top + box.padding.top;
        // 0 is a placeholder for an open height; LayOutContents puts the contents' height in its
        // place, and that is read back below.
        box.content.height = heightGiven ? height : 0;

        // 13. The contents.
        if (!box.isReplaced)
            LayOutContents(context, box, false, OptionalSize(c.height),
                           heightGiven ? OptionalSize(height) : OptionalSize());
        const float contentHeight = box.isReplaced ? height : box.content.height;

        // 14. The used height.
        float used = heightGiven ? height : contentHeight;
        // A ratio height of 50 with contents 80 high becomes 80, unless the box scrolls or has a
        // minimum height of its own.
        if (heightFromRatio && style->minHeightAuto && style->minHeightKeyword == 0 && !IsPositionedScrollStyle(*style))
            used = std::max(used, contentHeight);
        // Built anew instead of reusing heightLimits, because the content-based keywords can be
        // applied only now that contentHeight is known.
        SizeLimits finalLimits = ToContentBoxLimits(*style, MinMaxHeight(*style, OptionalSize(c.height)), v);
        finalLimits = ApplyHeightKeywords(*style, finalLimits, contentHeight, OptionalSize(availableHeight));
        used = finalLimits.Clamp(used);
        box.content.height = used;
        // A button 40 high with contents of 20 gets them moved down by 10.
        if (used > contentHeight && IsCentredButton(box))
            box.MoveContentsDown((used - contentHeight) * 0.5f);

        // 15. Placement that needs the height.
        const LayoutRect marginBox = box.MarginBox();
        // Brings the bottom margin edge to the inset: in a block 300 high at y 0 with bottom 10, a
        // margin box at 0 that is 50 high moves down by 240.
        if (placement == Placement::FromBottom)
            box.MoveBy(0, c.y + c.height - bottom - (marginBox.y + marginBox.height));
        else if (placement == Placement::MarginsTakeRest)
        {
            // Auto margins are still 0 in this case, so the whole remainder is theirs to divide.
            const float rest = c.height - top - bottom - used - v - (marginTopAuto ? 0 : marginTop) -
                               (marginBottomAuto ? 0 : marginBottom);
            float shareTop = 0;
            if (marginTopAuto && marginBottomAuto)
                shareTop = rest * 0.5f;
            else if (marginTopAuto)
                shareTop = rest;
            if (marginTopAuto)
                box.margin.top = shareTop;
            if (marginBottomAuto)
                box.margin.bottom = rest - shareTop;
            // The box was placed with an auto top margin of 0, so it moves by exactly the share
            // that margin received. With a fixed top margin the share is 0 and it stays.
            box.MoveBy(0, shareTop);
        }
        else if (!topGiven && !bottomGiven && box.hasStaticRect && box.staticRectAlignY != 0)
        {
            // The saved copy is used, since box.staticRect may have moved along with the box.
            const LayoutRect& rect = savedStaticRect;
            // For a rectangle at y 100 that is 60 high and a margin box of 20, centring gives 120
            // and end alignment 140.
            const float targetTop = box.staticRectAlignY == 1 ? rect.y + (rect.height - marginBox.height) * 0.5f
                                                              : rect.y + rect.height - marginBox.height;
            box.MoveBy(0, targetTop - marginBox.y);
        }

        // 16. The static position as it was; the layout is remembered.
        box.staticPosition = savedStatic;
        box.staticRect = savedStaticRect;
        // Stored last, when the box has its final place and the static position is restored.
        // Replaced boxes and tables are laid out anew each time.
        if (cached)
            context.StoreLayout(box, key, 0, firstNew, origin);
    }
}
