/*
 * Turns computed style into used sizes: edges, limits, stretch and specified heights, replaced
 * sizes, block widths, margins and relative offsets, plus text helpers for run widths, soft
 * hyphens and case transforms. For a block, the edges are stored in the box first, since the
 * width, ratio and margin steps subtract them; the chosen width then passes through the margin
 * equation, which writes the final margins and content width. Sizes are carried as content-box
 * values, with border-box style values reduced by the edges on the way in. An empty OptionalSize
 * means an indefinite size, and percentages against it are dropped or treated as auto. Nothing is
 * remembered between calls: results are returned or written to the box.
 */
#include "browser/layout/BoxSizing.h"

#include "browser/dom/Element.h"
#include "browser/layout/BlockFlow.h"
#include "browser/layout/TableBorders.h"
#include "browser/layout/TextMeasurer.h"
#include "browser/style/ComputedStyle.h"
#include "browser/text/TextSegmentation.h"
#include "browser/text/UnicodeProperties.h"
#include "browser/text/Utf8Lenient.h"

#include <algorithm>

namespace browser::layout
{
    namespace
    {
        // Raw values the style's byte fields are compared with. Several share the value 1 because
        // each belongs to a different field, so a constant must be used with its own field.
        enum : uint8_t
        {
            kSizingNone = 0,
            kSizingStretch = 4,
            kSizedTaggedAuto = 1, // TaggedLP kind of "auto"
            kSizedBorderBox = 1,
            kSizedDisplayInline = 2,
            kSizedDisplayFirstTableInternal = 11,
            kSizedDisplayTableCaption = 18,
            kSizedPositionRelative = 1,
            kSizedTextCapitalize = 1,
            kSizedTextUppercase = 2,
            kSizedTextLowercase = 3,
        };

        float ResolveAgainst(const style::LengthPercentage& value, float basis)
        {
            return value.Resolve(basis);
        }

        // A margin, auto counted as 0.
        float MarginOrZero(const style::TaggedLP& margin, float basis)
        {
            return margin.kind == kSizedTaggedAuto ? 0 : ResolveAgainst(margin.value, basis);
        }

        // Border styles below 2 take up no space: a width of 5 with style 1 counts as 0, so the
        // layout edge can differ from the width in the style.
        float SizedBorder(float width, uint8_t borderStyle) noexcept
        {
            return borderStyle >= 2 ? width : 0;
        }

        // A padding that resolves below zero counts as 0. Callers pass the containing width as the
        // basis for top and bottom padding too.
        float PaddingOf(const style::LengthPercentage& padding, float basis)
        {
            return std::max(0.0f, ResolveAgainst(padding, basis));
        }

        // Reads the edges stored in the box, not the style, so ApplyPaddingAndBorder has to run
        // first or the sums come from an earlier layout.
        float HorizontalEdges(const LayoutBox& box) noexcept
        {
            return box.padding.left + box.padding.right + box.border.left + box.border.right;
        }

        float VerticalEdges(const LayoutBox& box) noexcept
        {
            return box.padding.top + box.padding.bottom + box.border.top + box.border.bottom;
        }

        // The ASCII ranges leave out digits, letters and the apostrophe (0x27), so text that
        // follows "don'" in another box still continues the word and is not capitalized.
        bool IsWordSeparatorForCapitalize(uint32_t c) noexcept
        {
            return c <= 0x26 || (c >= 0x28 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
                   (c >= 0x7B && c <= 0x7F) || c == 0xA0 || (c >= 0x2000 && c <= 0x200B) || c == 0x3000;
        }

        // The node type is tested before the cast because a box's node need not be an element; a
        // box without a node gives false.
        bool IsHtmlElementNamed(const LayoutBox& box, core::StringView name) noexcept
        {
            const dom::Node* node = box.Node();
            return node != nullptr && node->nodeType == dom::ElementNodeType &&
                   static_cast<const dom::Element*>(node)->IsHTML(name);
        }
    }

    // The minimum is applied last, so it wins over a smaller maximum: size 70 with maximum 50 and
    // minimum 100 becomes 50, then 100. The maximum field means nothing unless hasMaximum is set.
    float SizeLimits::Clamp(float size) const noexcept
    {
        if (hasMaximum)
            size = std::min(size, maximum);
        return std::max(size, minimum);
    }

    // Takes and returns content sizes; h and v are the horizontal and vertical edge sums. With
    // ratio 2, height 100, h 30 and v 10, a border-box ratio gives 2 * 110 - 30 = 190, a
    // content-box ratio 200.
    float AspectRatio::WidthFromHeight(float height, float h, float v) const noexcept
    {
        return appliesToBorderBox ? std::max(0.0f, ratio * (height + v) - h) : ratio * height;
    }

    // The inverse of WidthFromHeight: width 190 with the same edges gives 220 / 2 - 10 = 100. It
    // divides by the ratio, so callers check that the ratio is above zero first.
    float AspectRatio::HeightFromWidth(float width, float h, float v) const noexcept
    {
        return appliesToBorderBox ? std::max(0.0f, (width + h) / ratio - v) : width / ratio;
    }

    BoxSides UsedBorderWidths(const style::ComputedStyle& style) noexcept
    {
        BoxSides border;
        border.top = SizedBorder(style.borderTopWidth, style.borderTopStyle);
        border.right = SizedBorder(style.borderRightWidth, style.borderRightStyle);
        border.bottom = SizedBorder(style.borderBottomWidth, style.borderBottomStyle);
        border.left = SizedBorder(style.borderLeftWidth, style.borderLeftStyle);
        return border;
    }

    // Overwrites the box's border and padding. Percentages on all four paddings, top and bottom
    // included, resolve against the width basis.
    void ApplyPaddingAndBorder(const style::ComputedStyle& style, LayoutBox& box, float basisWidth)
    {
        // A collapsing table's edges are its outer half-borders and it has no padding, in every
        // formatting context that sizes it (block, flex, grid, positioned).
        if (box.kind == BoxKind::Table || box.kind == BoxKind::InlineTable)
        {
            BoxSides outer;
            // When this returns false the table takes its edges from the style like other boxes;
            // when true, the early return keeps the style's borders from replacing the collapsed
            // ones.
            if (OuterCollapsedBorders(box, outer))
            {
                box.border = outer;
                box.padding = BoxSides();
                return;
            }
        }
        box.border = UsedBorderWidths(style);
        box.padding.top = PaddingOf(style.paddingTop, basisWidth);
        box.padding.right = PaddingOf(style.paddingRight, basisWidth);
        box.padding.bottom = PaddingOf(style.paddingBottom, basisWidth);
        box.padding.left = PaddingOf(style.paddingLeft, basisWidth);
    }

    // The limits are still in the terms of the style's box-sizing; callers that compare them with
    // content sizes must convert them, as ToContentBoxLimits does.
    SizeLimits MinMaxWidth(const style::ComputedStyle& style, float basisWidth)
    {
        SizeLimits limits;
        limits.minimum = style.minWidthAuto ? 0 : ResolveAgainst(style.minWidth, basisWidth);
        if (style.maxWidth.present)
        {
            limits.hasMaximum = true;
            limits.maximum = ResolveAgainst(style.maxWidth.value, basisWidth);
        }
        return limits;
    }

    // Without a basis a percentage limit is dropped rather than resolved against 0, because a
    // maximum of 50% would otherwise become 0 and squeeze the box to nothing.
    SizeLimits MinMaxWidthIndefinite(const style::ComputedStyle& style, OptionalSize basisWidth)
    {
        if (basisWidth)
            return MinMaxWidth(style, basisWidth.Value());
        SizeLimits limits;
        if (!style.minWidthAuto && !style.minWidth.IsPercentage())
            limits.minimum = ResolveAgainst(style.minWidth, 0);
        if (style.maxWidth.present && !style.maxWidth.value.IsPercentage())
        {
            limits.hasMaximum = true;
            limits.maximum = ResolveAgainst(style.maxWidth.value, 0);
        }
        return limits;
    }

    // With a basis of 400 a maximum height of 50% is 200; without one it sets no maximum, and a
    // percentage minimum is left out in the same way. Fixed lengths apply in both cases.
    SizeLimits MinMaxHeight(const style::ComputedStyle& style, OptionalSize basisHeight)
    {
        SizeLimits limits;
        // The 0 only stands in for a missing basis: the tests below let no percentage through to
        // it.
        const float basis = basisHeight ? basisHeight.Value() : 0;
        if (!style.minHeightAuto && (basisHeight || !style.minHeight.IsPercentage()))
            limits.minimum = ResolveAgainst(style.minHeight, basis);
        if (style.maxHeight.present && (basisHeight || !style.maxHeight.value.IsPercentage()))
        {
            limits.hasMaximum = true;
            limits.maximum = ResolveAgainst(style.maxHeight.value, basis);
        }
        return limits;
    }

    // Edges larger than a limit leave 0: a border-box minimum of 50 with edges of 60 asks for no
    // content. The maximum is reduced even when there is none, which Clamp ignores because
    // hasMaximum is left as it was.
    SizeLimits ToContentBoxLimits(const style::ComputedStyle& style, SizeLimits limits, float edges) noexcept
    {
        if (style.boxSizing == kSizedBorderBox)
        {
            limits.minimum = std::max(0.0f, limits.minimum - edges);
            limits.maximum = std::max(0.0f, limits.maximum - edges);
        }
        return limits;
    }

    // Axis 0 is the width, any other value the height. The basis is separate from the available
    // size because vertical margins and padding also resolve against the width. The result is a
    // content size whatever the box-sizing: 300 available with margins 10 + 10, borders 2 + 2 and
    // padding 5 + 5 gives 266.
    OptionalSize StretchSize(const style::ComputedStyle& style, uint32_t axis, OptionalSize available, float basis)
    {
        if (!available)
            return {};
        const BoxSides border = UsedBorderWidths(style);
        float used;
        if (axis == 0)
            used = MarginOrZero(style.marginLeft, basis) + MarginOrZero(style.marginRight, basis) + border.left +
                   border.right + PaddingOf(style.paddingLeft, basis) + PaddingOf(style.paddingRight, basis);
        else
            used = MarginOrZero(style.marginTop, basis) + MarginOrZero(style.marginBottom, basis) + border.top +
                   border.bottom + PaddingOf(style.paddingTop, basis) + PaddingOf(style.paddingBottom, basis);
        return std::max(0.0f, available.Value() - used);
    }

    // Like the vertical case of StretchSize, but a margin that can collapse out through the
    // container's edge takes no room. With 200 available, margins of 20 and 30, no other edges and
    // a container with only a bottom border, the result is 200 - 30 = 170.
    OptionalSize StretchHeightInFlow(const LayoutBox& box, const style::ComputedStyle& style, OptionalSize available,
                                     float basis)
    {
        if (!available)
            return {};
        bool topCollapses = false;
        bool bottomCollapses = false;
        // Anonymous and inline boxes are passed over, so the edges tested are those of the nearest
        // box that is neither.
        const LayoutBox* ancestor = box.parent;
        while (ancestor != nullptr && (ancestor->anonymous || ancestor->kind == BoxKind::Inline))
            ancestor = ancestor->parent;
        // A container that starts its own formatting context keeps its children's margins inside,
        // and so does the root box, the one without a parent; for both, the two margins are
        // counted.
        if (ancestor != nullptr && ancestor->StyleForQueries() != nullptr && ancestor->parent != nullptr &&
            !EstablishesIndependentFormattingContext(*ancestor, ancestor->StyleForQueries()))
        {
            // These are the container's used edges, so they must have been computed before its
            // children ask for a stretched height.
            topCollapses = ancestor->border.top == 0 && ancestor->padding.top == 0;
            bottomCollapses = ancestor->border.bottom == 0 && ancestor->padding.bottom == 0;
        }
        const BoxSides border = UsedBorderWidths(style);
        const float used = (topCollapses ? 0 : MarginOrZero(style.marginTop, basis)) +
                           (bottomCollapses ? 0 : MarginOrZero(style.marginBottom, basis)) + border.top +
                           border.bottom + PaddingOf(style.paddingTop, basis) + PaddingOf(style.paddingBottom, basis);
        return std::max(0.0f, available.Value() - used);
    }

    // Returns a content height, or empty when the height behaves as auto. A border-box height of
    // 100 with edges of 30 gives 70; with edges of 120 it gives 0.
    OptionalSize SpecifiedHeight(const style::ComputedStyle& style, OptionalSize basisHeight, float basisWidth,
                                 float paddingAndBorder)
    {
        // Stretch has to be handled before the next test, which treats every other keyword as
        // auto. Its result already excludes the edges, so it must not go through the box-sizing
        // step below.
        if (style.heightKeyword == kSizingStretch)
            return StretchSize(style, 1, basisHeight, basisWidth);
        // The content keywords size by the contents, as auto does.
        if (style.height.kind == kSizedTaggedAuto || style.heightKeyword != kSizingNone ||
            (style.height.value.IsPercentage() && !basisHeight))
            return {};
        float height = ResolveAgainst(style.height.value, basisHeight ? basisHeight.Value() : 0);
        if (style.boxSizing == kSizedBorderBox)
            height = std::max(0.0f, height - paddingAndBorder);
        return height;
    }

    // The last two parameters are in the reverse order of SpecifiedHeight's; both are floats, so a
    // swap would compile. An auto height comes back empty and unclamped, leaving its limits to the
    // caller.
    OptionalSize ClampedSpecifiedHeight(const style::ComputedStyle& style, OptionalSize basisHeight,
                                        float paddingAndBorder, float basisWidth)
    {
        const OptionalSize height = SpecifiedHeight(style, basisHeight, basisWidth, paddingAndBorder);
        if (!height)
            return {};
        return ToContentBoxLimits(style, MinMaxHeight(style, basisHeight), paddingAndBorder).Clamp(height.Value());
    }

    // A ratio that is not above zero means there is none. The displays from 11 to 18 get none, nor
    // does an inline box that is not replaced.
    AspectRatio PreferredAspectRatio(const style::ComputedStyle& style, const ReplacedContent* replaced) noexcept
    {
        AspectRatio result;
        if (style.display >= kSizedDisplayFirstTableInternal && style.display <= kSizedDisplayTableCaption)
            return result;
        if (replaced == nullptr && style.display == kSizedDisplayInline)
            return result;
        const float w = style.aspectRatioWidth;
        const float h = style.aspectRatioHeight;
        // Zero, negative, huge and NaN parts all fail these comparisons, so the division below
        // gets two positive, finite numbers.
        const bool validStyleRatio = style.aspectRatioHasRatio && w > 0 && h > 0 && w < 1e30f && h < 1e30f;
        // The natural ratio wins when the style says auto or has no usable ratio. A 400 by 200
        // image has ratio 2 with "auto 1 / 1", but 1 with a plain "1 / 1". The natural ratio
        // relates content sizes, so appliesToBorderBox is left alone.
        if (replaced != nullptr && replaced->hasIntrinsicRatio && replaced->intrinsicWidth > 0 &&
            replaced->intrinsicHeight > 0 && (style.aspectRatioAuto || !validStyleRatio))
        {
            result.ratio = replaced->intrinsicWidth / replaced->intrinsicHeight;
            return result;
        }
        if (validStyleRatio)
        {
            result.ratio = w / h;
            // With auto present the style's ratio relates content sizes even under border-box
            // sizing.
            result.appliesToBorderBox = !style.aspectRatioAuto && style.boxSizing == kSizedBorderBox;
        }
        return result;
    }

    // ReplacedSize uses this to decide whether the height drives the ratio. Stretch and percentage
    // heights count as given only with a basis.
    bool ReplacedHeightIsGiven(const style::ComputedStyle& style, OptionalSize basisHeight) noexcept
    {
        if (style.heightKeyword == kSizingStretch)
            return basisHeight.HasValue();
        return style.height.kind != kSizedTaggedAuto && (!style.height.value.IsPercentage() || basisHeight.HasValue());
    }

    // Returns a content size. A fixedAxis of 1 ignores the style's width and 2 its height, so that
    // axis is treated as auto, though its limits still apply. Each step relies on those before it:
    // the ratio needs to know which sizes are given, and the clamps need the ratio's result.
    ReplacedContentSize ReplacedSize(const style::ComputedStyle& style, const ReplacedContent& replaced,
                                     OptionalSize basisWidth, OptionalSize basisHeight, uint32_t fixedAxis)
    {
        // 1. The ratio.
        const AspectRatio ratio = PreferredAspectRatio(style, &replaced);
        const bool hasRatio = ratio.ratio > 0;
        // With an unknown width basis, percentage padding and margins come out as 0; a percentage
        // width does not use this 0, because it then does not count as given.
        const float basisW = basisWidth ? basisWidth.Value() : 0;
        const float basisH = basisHeight ? basisHeight.Value() : 0;

        // 2. Stretch sizes.
        OptionalSize stretchWidth;
        OptionalSize stretchHeight;
        if (fixedAxis != 1 && style.widthKeyword == kSizingStretch)
            stretchWidth = StretchSize(style, 0, basisWidth, basisW);
        if (fixedAxis != 2 && style.heightKeyword == kSizingStretch)
            stretchHeight = StretchSize(style, 1, basisHeight, basisW);

        // 3. Which sizes are given.
        const bool widthGiven = stretchWidth.HasValue() ||
                                (fixedAxis != 1 && style.width.kind != kSizedTaggedAuto &&
                                 (!style.width.value.IsPercentage() || basisWidth.HasValue()));
        // Needs no separate test of stretchHeight: a stretch height counts as given exactly when
        // there is a basis, which is also when StretchSize returns a value.
        const bool heightGiven = fixedAxis != 2 && ReplacedHeightIsGiven(style, basisHeight);

        // 4. The natural size.
        float naturalWidth = replaced.intrinsicWidth;
        float naturalHeight = replaced.intrinsicHeight;
        // Content with a ratio but no size fills the containing width less its edges. With a basis
        // of 500, margins of 10 on each side, no other edges and ratio 2, it is 480 by 240.
        if (!replaced.hasIntrinsicSize && hasRatio)
        {
            if (basisWidth)
            {
                const BoxSides border = UsedBorderWidths(style);
                naturalWidth = std::max(0.0f, basisW - MarginOrZero(style.marginLeft, basisW) -
                                                  MarginOrZero(style.marginRight, basisW) - border.left -
                                                  border.right - PaddingOf(style.paddingLeft, basisW) -
                                                  PaddingOf(style.paddingRight, basisW));
                naturalHeight = naturalWidth / ratio.ratio;
            }
            else
            {
                // With no width to fill, 300 is the starting width, so ratio 2 gives 300 by 150.
                naturalWidth = 300;
                naturalHeight = 300 / ratio.ratio;
            }
        }

        // 5. Border-box sums.
        const BoxSides border = UsedBorderWidths(style);
        const float paddingH = PaddingOf(style.paddingLeft, basisW) + PaddingOf(style.paddingRight, basisW);
        const float paddingV = PaddingOf(style.paddingTop, basisW) + PaddingOf(style.paddingBottom, basisW);
        const float sumH = paddingH + border.left + border.right;
        const float sumV = paddingV + border.top + border.bottom;
        const bool borderBox = style.boxSizing == kSizedBorderBox;
        // h and v are what a style size must lose to become a content size, hence 0 for
        // content-box. The ratio conversions take the full sums instead, because they decide for
        // themselves whether edges matter.
        const float h = borderBox ? sumH : 0;
        const float v = borderBox ? sumV : 0;

        // 6. Sizes from the style.
        float width = naturalWidth;
        if (stretchWidth)
            width = stretchWidth.Value();
        else if (widthGiven)
            width = std::max(0.0f, ResolveAgainst(style.width.value, basisW) - h);
        float height = naturalHeight;
        if (stretchHeight)
            height = stretchHeight.Value();
        else if (heightGiven)
            height = std::max(0.0f, ResolveAgainst(style.height.value, basisH) - v);

        // 7. The ratio fills in the missing size (sums of the content box: the ratio's own
        // conversion adds the edges back when it applies to the border box).
        if (hasRatio)
        {
            // With neither size given the width leads, so a style ratio overrides the natural
            // height: 400 by 200 under ratio 1 becomes 400 by 400. With both given the ratio is
            // not applied and the content may be distorted.
            if ((widthGiven && !heightGiven) || (!widthGiven && !heightGiven))
                height = ratio.HeightFromWidth(width, sumH, sumV);
            else if (!widthGiven && heightGiven)
                width = ratio.WidthFromHeight(height, sumH, sumV);
        }

        // 8. Limits.
        SizeLimits widthLimits = MinMaxWidthIndefinite(style, basisWidth);
        widthLimits.minimum = std::max(0.0f, widthLimits.minimum - h);
        widthLimits.maximum = std::max(0.0f, widthLimits.maximum - h);
        SizeLimits heightLimits = MinMaxHeight(style, basisHeight);
        heightLimits.minimum = std::max(0.0f, heightLimits.minimum - v);
        heightLimits.maximum = std::max(0.0f, heightLimits.maximum - v);
        if (stretchWidth)
        {
            if (style.minWidthKeyword == kSizingStretch)
                widthLimits.minimum = std::max(widthLimits.minimum, stretchWidth.Value());
            if (style.maxWidthKeyword == kSizingStretch)
            {
                widthLimits.hasMaximum = true;
                widthLimits.maximum = stretchWidth.Value();
            }
        }
        if (stretchHeight)
        {
            if (style.minHeightKeyword == kSizingStretch)
                heightLimits.minimum = std::max(heightLimits.minimum, stretchHeight.Value());
            if (style.maxHeightKeyword == kSizingStretch)
            {
                heightLimits.hasMaximum = true;
                heightLimits.maximum = stretchHeight.Value();
            }
        }

        // 9. Intrinsic keywords of the width limits.
        const float intrinsicWidth =
            hasRatio && heightGiven ? ratio.WidthFromHeight(height, sumH, sumV) : naturalWidth;
        if (style.minWidthKeyword >= 1 && style.minWidthKeyword <= 3)
            widthLimits.minimum = std::max(widthLimits.minimum, intrinsicWidth);
        if (style.maxWidthKeyword >= 1 && style.maxWidthKeyword <= 3)
        {
            widthLimits.hasMaximum = true;
            widthLimits.maximum = naturalWidth;
        }

        // 10. and 11. Clamp each axis, carrying a change through the ratio to an auto axis.
        const float clampedWidth = widthLimits.Clamp(width);
        // The new height is computed before the height limits are tested, so those see the size
        // that follows from the clamped width.
        if (clampedWidth != width)
        {
            width = clampedWidth;
            if (!heightGiven && hasRatio)
                height = ratio.HeightFromWidth(width, sumH, sumV);
        }
        // The width is clamped again after the ratio, so limits beat the ratio. A 400 by 200 image
        // with maximum width 100 first becomes 100 by 50; a minimum height of 80 then gives 80,
        // whose width of 160 is cut back to 100.
        const float clampedHeight = heightLimits.Clamp(height);
        if (clampedHeight != height)
        {
            height = clampedHeight;
            if (!widthGiven && hasRatio)
                width = widthLimits.Clamp(ratio.WidthFromHeight(height, sumH, sumV));
        }

        // 12. Never negative.
        return {std::max(0.0f, width), std::max(0.0f, height)};
    }

    // Solves margins + edges + content width = containing width for whichever part is free. It
    // reads the edges stored in the box and takes width as a content width, which is ignored when
    // widthIsAuto. With 500 available, width 300, edges 20 and both margins auto, 180 is left and
    // each margin gets 90.
    void ResolveHorizontalMargins(const style::ComputedStyle& style, LayoutBox& box, float containingWidth,
                                  bool widthIsAuto, float width, uint8_t direction, uint8_t legacyAlignment)
    {
        bool leftAuto = style.marginLeft.kind == kSizedTaggedAuto;
        bool rightAuto = style.marginRight.kind == kSizedTaggedAuto;
        float left = MarginOrZero(style.marginLeft, containingWidth);
        float right = MarginOrZero(style.marginRight, containingWidth);
        const bool rtl = direction == 1;
        const float edges = HorizontalEdges(box);
        float used = widthIsAuto ? 0 : width;
        const float sum = left + right + edges + used;
        // Negative when the box is too wide; that shortfall ends up in the end margin, so the box
        // overflows on its end side.
        const float free = containingWidth - sum;
        // 1. Over-constrained: both margins count as given.
        if (!widthIsAuto && sum > containingWidth)
            leftAuto = rightAuto = false;
        if (widthIsAuto)
        {
            // 2. Auto margins are 0; the width takes the free space, or a negative free space
            // goes to the end margin.
            if (free >= 0)
                used = free;
            else
            {
                // With 100 available, edges of 120 and no margins, the width is 0 and the end
                // margin -20: the right one, or the left one in right-to-left text.
                used = 0;
                (rtl ? left : right) += free;
            }
        }
        else if (leftAuto && rightAuto)
        {
            // Both margins are 0 at this point because auto counts as 0, so the halves are the
            // final values.
            left += free / 2;
            right += free / 2;
        }
        else if (leftAuto)
            left += free;
        else if (rightAuto)
            right += free;
        else if (legacyAlignment != 0 && free > 0)
        {
            // Legacy alignment moves the box itself and applies only if no margin is auto and
            // there is room left: 2 centres it, 3 puts it at the right, other nonzero values at
            // the left.
            if (legacyAlignment == 2)
            {
                left += free / 2;
                right += free / 2;
            }
            else if (legacyAlignment == 3)
                left += free;
            else
                right += free;
        }
        else
            (rtl ? left : right) += free;
        // In every branch the margins, edges and width now add up to the containing width, apart
        // from rounding.
        box.margin.left = left;
        box.margin.right = right;
        box.content.width = used;
    }

    // Writes the edges, horizontal margins and content width of a block; availableWidth is also
    // the percentage basis. Sizing may be null: a width keyword then behaves as auto, and limit
    // keywords, the content minimum of a ratio and button shrinking are skipped.
    void ComputeBlockWidth(IntrinsicSizing* sizing, LayoutBox& box, float availableWidth, uint8_t direction,
                           uint8_t legacyAlignment, OptionalSize availableHeight)
    {
        const style::ComputedStyle* style = box.StyleForQueries();
        // 1. Anonymous boxes and boxes without style fill the available width.
        if (style == nullptr)
        {
            box.content.width = availableWidth;
            box.margin.left = box.margin.right = 0;
            box.padding = BoxSides();
            box.border = BoxSides();
            return;
        }
        // 2. Edges and margins.
        ApplyPaddingAndBorder(*style, box, availableWidth);
        const float e = HorizontalEdges(box);
        // The content width left after margins and edges, which is what the content-based sizes
        // may use. It can be negative in a narrow container.
        const float m = availableWidth - MarginOrZero(style->marginLeft, availableWidth) -
                        MarginOrZero(style->marginRight, availableWidth) - e;
        const bool borderBox = style->boxSizing == kSizedBorderBox;

        // 3. The width.
        bool widthIsAuto = style->width.kind == kSizedTaggedAuto && style->widthKeyword == kSizingNone;
        float width = 0;
        if (style->widthKeyword != kSizingNone)
        {
            if (sizing != nullptr)
            {
                // A fit-content argument replaces the room available: an argument of 200 under
                // border-box sizing with edges of 20 offers 180.
                float available = m;
                if (style->widthFitContent.present)
                    available = ResolveAgainst(style->widthFitContent.value, availableWidth) - (borderBox ? e : 0);
                width = sizing->KeywordWidth(box, style->widthKeyword, available);
            }
            else
                widthIsAuto = true; // nothing to size contents with: as auto
        }
        else if (!widthIsAuto)
        {
            width = ResolveAgainst(style->width.value, availableWidth);
            if (borderBox)
                width = std::max(0.0f, width - e);
        }

        // 4. Limits.
        SizeLimits limits = ToContentBoxLimits(*style, MinMaxWidth(*style, availableWidth), e);
        // The limits are already content sizes here, so the keyword sizes are merged on the same
        // terms.
        if (sizing != nullptr && (style->minWidthKeyword != kSizingNone || style->maxWidthKeyword != kSizingNone))
            limits = sizing->ApplyWidthKeywords(box, limits, m, availableWidth);

        // 5. Aspect ratio.
        const AspectRatio ratio = PreferredAspectRatio(*style, nullptr);
        // The ratio matters only while the width is still auto. A definite height of 100 with
        // ratio 2 makes the width 200 rather than the whole available width.
        if (ratio.ratio > 0 && widthIsAuto)
        {
            const float v = VerticalEdges(box);
            const OptionalSize height = ClampedSpecifiedHeight(*style, availableHeight, v, availableWidth);
            if (height)
            {
                width = ratio.WidthFromHeight(height.Value(), e, v);
                // The content minimum is kept to boxes with these overflow values; others may
                // become narrower than their contents.
                const bool overflowVisibleOrClip = (style->overflowX == 0 || style->overflowX == 4) &&
                                                   (style->overflowY == 0 || style->overflowY == 4);
                if (style->minWidthAuto && style->minWidthKeyword == kSizingNone && overflowVisibleOrClip &&
                    sizing != nullptr)
                {
                    // Contents wider than the ratio's width widen the box, but not past its
                    // maximum: ratio width 200, content 250 and maximum 220 give 220.
                    float minContent = sizing->MinContentWidth(box);
                    if (limits.hasMaximum)
                        minContent = std::min(minContent, limits.maximum);
                    width = std::max(width, minContent);
                }
                // From here the width counts as specified, so auto margins and legacy alignment
                // can place the box instead of the width taking the free space.
                widthIsAuto = false;
            }
            else if (style->width.kind == kSizedTaggedAuto)
            {
                // With no definite height, the height limits are carried over to the width. A
                // maximum height of 100 with ratio 2 caps the width at 200, but a minimum width of
                // 250 raises that cap to 250. The width itself stays auto.
                const SizeLimits transferred = ToContentBoxLimits(*style, MinMaxHeight(*style, availableHeight), v);
                if (transferred.hasMaximum)
                {
                    const float fromHeight =
                        std::max(ratio.WidthFromHeight(transferred.maximum, e, v), limits.minimum);
                    limits.maximum = limits.hasMaximum ? std::min(limits.maximum, fromHeight) : fromHeight;
                    limits.hasMaximum = true;
                }
                if (transferred.minimum > 0)
                {
                    // Capped by the maximum, because Clamp would otherwise let this minimum
                    // override it: a minimum height of 150 with ratio 2 asks for 300, but a
                    // maximum width of 250 holds it to 250.
                    float fromHeight = ratio.WidthFromHeight(transferred.minimum, e, v);
                    if (limits.hasMaximum)
                        fromHeight = std::min(fromHeight, limits.maximum);
                    limits.minimum = std::max(limits.minimum, fromHeight);
                }
            }
        }

        // 6. A button sizes to its contents.
        if (widthIsAuto && !box.isReplaced && sizing != nullptr && box.htmlName == LayoutHtmlName::Button)
        {
            // Clearing widthIsAuto keeps the margin step from stretching the button over the free
            // space.
            width = sizing->ShrinkToFitWidth(box, m);
            widthIsAuto = false;
        }

        // 7. Margins, then the limits with the margins again for a changed width.
        ResolveHorizontalMargins(*style, box, availableWidth, widthIsAuto, width, direction, legacyAlignment);
        // The second pass starts again from the style's margins and treats the width as given.
        // With 500 available, no edges, auto margins and a maximum of 300, the first pass gives
        // width 500 and margins 0, the second width 300 and margins of 100.
        const float clamped = limits.Clamp(box.content.width);
        if (clamped != box.content.width)
            ResolveHorizontalMargins(*style, box, availableWidth, false, clamped, direction, legacyAlignment);
    }

    // Adds letter and word spacing to the measured width. Spacing follows the last letter too, so
    // "ab" with letter spacing 2 gains 4; a letter with a combining mark gains it once.
    float RunWidth(TextMeasurer& measurer, core::StringView text, const style::ComputedStyle& style)
    {
        float width = measurer.TextWidth(text, style);
        uint64_t codePoints = 0;
        uint64_t spaces = 0;
        const char* cursor = text.Begin();
        while (cursor < text.End())
        {
            uint32_t length = 1;
            const uint32_t c = text::DecodeUtf8Lenient(cursor, uint64_t(text.End() - cursor), length);
            cursor += length;
            // Letter spacing follows each cluster: never between a mark and its base.
            if (!text::IsDefaultIgnorable(c) && !text::IsNonspacingMark(c))
                ++codePoints;
            // A no-break space counts only when it took two bytes, its proper UTF-8 length.
            if (c == 0x20 || (c == 0xA0 && length == 2))
                ++spaces;
        }
        // The products are summed in double so that long runs lose less precision before the
        // result becomes a float.
        width += float(double(codePoints) * style.letterSpacing + double(spaces) * style.wordSpacing);
        return width;
    }

    // Agrees with RunWidth for a single space, which also counts one letter and one word spacing.
    float SpaceAdvance(TextMeasurer& measurer, const style::ComputedStyle& style)
    {
        return measurer.TextWidth(" ", style) + style.wordSpacing + style.letterSpacing;
    }

    // Uses U+2010 if the primary font has it and the ASCII hyphen if not. Both views point to
    // literals, so the caller may keep them.
    core::StringView HyphenText(TextMeasurer& measurer, const style::ComputedStyle& style)
    {
        constexpr uint32_t kHyphen = 0x2010;
        return measurer.PrimaryFontHasGlyph(kHyphen, style) ? core::StringView("\xE2\x80\x90") : core::StringView("-");
    }

    // A soft hyphen is two bytes in UTF-8; the length test keeps the pointer from going before the
    // start of the text.
    bool EndsWithSoftHyphen(core::StringView text) noexcept
    {
        return text.Length() >= 2 && IsSoftHyphenAt(text.End() - 2, text.End());
    }

    // Reads *p, so p must be before end. When white space is not preserved, form feed, carriage
    // return and the three-byte zero width space also end a word. The bytes are cast because plain
    // char may be signed.
    bool IsWordEndAt(const char* p, const char* end, bool preserved) noexcept
    {
        if (preserved)
            return *p == ' ' || *p == '\t' || *p == '\n';
        return *p == 9 || *p == 10 || *p == 12 || *p == 13 || *p == 32 ||
               (end - p >= 3 && static_cast<uint8_t>(p[0]) == 0xE2 && static_cast<uint8_t>(p[1]) == 0x80 &&
                static_cast<uint8_t>(p[2]) == 0x8B);
    }

    // Finds the end of the next piece of a word, including the soft hyphens that close it. In
    // "ab", soft hyphen, "cd" the first call stops at byte 4 and the next at byte 6. Soft hyphens
    // before any content do not end a piece unless joined says content came earlier. At a word end
    // it returns p unchanged, so a caller must step over that itself.
    const char* SoftHyphenPieceEnd(const char* p, const char* end, bool preserved, bool joined) noexcept
    {
        bool content = joined;
        while (p < end && !IsWordEndAt(p, end, preserved))
        {
            if (IsSoftHyphenAt(p, end))
            {
                // Adjacent soft hyphens are taken together, so they form one break and not several
                // empty pieces.
                while (IsSoftHyphenAt(p, end))
                    p += 2;
                if (content)
                    break;
                continue;
            }
            content = true;
            // Stepping by bytes is enough: a UTF-8 continuation byte cannot equal an ASCII
            // separator or the first byte of the sequences looked for.
            ++p;
        }
        return p;
    }

    // The view refers either to the box's own text or to buffer, so the caller must keep buffer
    // alive and unchanged while using it.
    core::StringView TransformedText(const LayoutBox& box, core::String& buffer)
    {
        const core::StringView text = box.Text();
        const style::ComputedStyle* style = box.StyleForQueries();
        if (style == nullptr || text.Length() == 0)
            return text;
        switch (style->textTransform)
        {
        case kSizedTextCapitalize:
            // Whether the first letter starts a word depends on the preceding boxes: in
            // "<b>f</b>oo" the text "oo" continues a word and stays as it is.
            buffer = text::Capitalize(text, !PrecededByWordCharacter(box), style->lang.View());
            return buffer.View();
        case kSizedTextUppercase:
            buffer = text::ToUpper(text, style->lang.View());
            return buffer.View();
        case kSizedTextLowercase:
            buffer = text::ToLower(text, style->lang.View());
            return buffer.View();
        default:
            return text;
        }
    }

    // Climbs through inline parents until there is an earlier sibling, then goes down through last
    // children. From "d" in "a<b>c</b>d" it reaches the text "c". The result can also be an empty
    // or replaced inline box, so callers must check its kind.
    const LayoutBox* PreviousInlineLeaf(const LayoutBox& box) noexcept
    {
        const LayoutBox* current = &box;
        const LayoutBox* candidate = nullptr;
        while (current->parent != nullptr)
        {
            const LayoutBox* parent = current->parent;
            // A linear search, so the cost grows with the number of siblings; index equals the
            // count if the box is not among its parent's children.
            uint64_t index = 0;
            while (index < parent->children.Count() && parent->children[index] != current)
                ++index;
            if (index > 0 && index < parent->children.Count())
            {
                candidate = parent->children[index - 1];
                break;
            }
            // Tested after the sibling search, so siblings directly inside a block container are
            // found but the walk does not leave that container.
            if (parent->kind != BoxKind::Inline)
                return nullptr;
            current = parent;
        }
        if (candidate == nullptr)
            return nullptr;
        while (candidate->kind == BoxKind::Inline && !candidate->isReplaced && !candidate->children.IsEmpty())
            candidate = candidate->children[candidate->children.Count() - 1];
        return candidate;
    }

    // Walks back over leaves that hold no text, such as empty inline boxes, until a leaf decides.
    // It looks at the text before any transform.
    bool PrecededByWordCharacter(const LayoutBox& box) noexcept
    {
        for (const LayoutBox* leaf = PreviousInlineLeaf(box); leaf != nullptr; leaf = PreviousInlineLeaf(*leaf))
        {
            if (leaf->kind == BoxKind::Text)
            {
                const core::StringView text = leaf->Text();
                if (text.Length() == 0)
                    return false;
                // Decodes backwards from the end to get the whole last code point, since the last
                // byte alone may be part of a longer sequence.
                const char* cursor = text.End();
                const uint32_t last = core::Utf8::PreviousBounded(cursor, text.Begin());
                return !IsWordSeparatorForCapitalize(last);
            }
            // Atomic boxes, line breaks and replaced content separate words, so the text after
            // them starts a new one.
            if (leaf->kind == BoxKind::AtomicInline || leaf->kind == BoxKind::LineBreak ||
                leaf->kind == BoxKind::InlineTable || (leaf->kind == BoxKind::Inline && leaf->isReplaced))
                return false;
        }
        return false;
    }

    // Any other white-space value, such as nowrap, gives no break here, and neither does an
    // element that has child boxes.
    bool IsBreakingWbr(const LayoutBox& box) noexcept
    {
        const style::ComputedStyle* style = box.StyleForQueries();
        if (box.kind != BoxKind::Inline || box.isReplaced || !box.children.IsEmpty() || style == nullptr ||
            !IsHtmlElementNamed(box, "wbr"))
            return false;
        // normal, pre-wrap, break-spaces, pre-line
        return style->whiteSpace == 0 || style->whiteSpace == 3 || style->whiteSpace == 4 || style->whiteSpace == 5;
    }

    // Returns a zero offset without style or for other position values. If both left and right are
    // set, the start side wins: left 10 and right 30 move the box by 10 in left-to-right text and
    // by -30 in right-to-left.
    LayoutPoint RelativeOffset(const style::ComputedStyle* style, float basisWidth, OptionalSize basisHeight, bool rtl)
    {
        LayoutPoint offset;
        if (style == nullptr || style->position != kSizedPositionRelative)
            return offset;
        const bool leftAuto = style->left.kind == kSizedTaggedAuto;
        const bool rightAuto = style->right.kind == kSizedTaggedAuto;
        if (leftAuto)
            offset.x = rightAuto ? 0 : -ResolveAgainst(style->right.value, basisWidth);
        else if (rightAuto || !rtl)
            offset.x = ResolveAgainst(style->left.value, basisWidth);
        else
            offset.x = -ResolveAgainst(style->right.value, basisWidth);
        // A percentage without a height basis counts as auto, so the opposite inset can take over:
        // top 50% with bottom 10 and no basis gives -10. With both usable, top wins in either
        // direction.
        const auto countsAsAuto = [&basisHeight](const style::TaggedLP& inset) {
            return inset.kind == kSizedTaggedAuto || (inset.value.IsPercentage() && !basisHeight);
        };
        const float basis = basisHeight ? basisHeight.Value() : 0;
        if (countsAsAuto(style->top))
            offset.y = countsAsAuto(style->bottom) ? 0 : -ResolveAgainst(style->bottom.value, basis);
        else
            offset.y = ResolveAgainst(style->top.value, basis);
        return offset;
    }
}
