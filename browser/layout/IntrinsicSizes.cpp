/*
 * Computes the min-content and max-content widths of layout boxes, and derives shrink-to-fit
 * widths, keyword sizes and aspect-ratio sizes from them. Contribution picks between ratio,
 * keyword and plain measuring; the plain path runs through the per-box cache in ContentSizesOf to
 * ComputeContentSizes, which chooses a rule by kind of box and reaches flex and block children
 * through OuterContribution. Slot 0 honours a box's own length width, while slot 1 passes over it
 * to measure the content. Sizes are content-box widths until OuterContribution adds border,
 * padding and margins. Heights that percentages need come from DefiniteHeight, which can start
 * from an override box and height held by the sizer.
 */
#include "browser/layout/IntrinsicSizes.h"

#include "browser/dom/Element.h"
#include "browser/layout/GridLayout.h"
#include "browser/layout/LayoutThreadState.h"
#include "browser/layout/TableBorders.h"
#include "browser/layout/TableLayout.h"
#include "browser/layout/TextMeasurer.h"
#include "browser/style/ComputedStyle.h"
#include "browser/text/TextSegmentation.h"
#include "browser/text/Utf8Lenient.h"
#include "core/Windows.h"

#include <algorithm>
#include <cmath>

namespace browser::layout
{
    namespace
    {
        // Several unrelated style fields share this one enum, so equal numbers mean different
        // things. Compare each constant only with the field its name refers to: 1 is an auto kind,
        // a border-box sizing, a min-content keyword or a block display.
        enum : uint8_t
        {
            kIntrinsicAuto = 1, // TaggedLP kind
            kIntrinsicBorderBox = 1,
            kIntrinsicMinContent = 1,
            kIntrinsicMaxContent = 2,
            kIntrinsicFitContent = 3,
            kIntrinsicStretch = 4,
            kIntrinsicDisplayInline = 2,
            kIntrinsicDisplayInlineBlock = 4,
            kIntrinsicDisplayBlock = 1,
            kIntrinsicDisplayFlex = 5,
            kIntrinsicDisplayInlineFlex = 6,
            kIntrinsicDisplayFirstTableInternal = 11,
            kIntrinsicDisplayTableCaption = 18,
            kIntrinsicPositionAbsolute = 2,
            kIntrinsicPositionFixed = 3,
        };

        // Stack kept free below a box's measuring: beyond it a box counts as empty.
        constexpr uintptr_t kIntrinsicStackReserve = 256 * 1024;

        // A percentage counts as nothing here, because the size it would refer to is not known
        // while intrinsic widths are being measured.
        float AgainstZero(const style::LengthPercentage& value)
        {
            return value.Resolve(0);
        }

        // Style values 0 and 1 take no room whatever width is stored: width 3 with style 1 gives
        // 0, with style 2 it gives 3.
        float BorderIfStyled(float width, uint8_t borderStyle) noexcept
        {
            return borderStyle >= 2 ? width : 0;
        }

        // Percentage padding adds 0 here, and the max keeps a negative padding result from
        // shrinking the box.
        float VerticalBorderPaddingOf(const style::ComputedStyle& style)
        {
            return BorderIfStyled(style.borderTopWidth, style.borderTopStyle) +
                   BorderIfStyled(style.borderBottomWidth, style.borderBottomStyle) +
                   std::max(0.0f, AgainstZero(style.paddingTop)) + std::max(0.0f, AgainstZero(style.paddingBottom));
        }

        // A keyword takes precedence over the stored value, so a size with a keyword is not a
        // length even when its kind is not auto. A percentage satisfies neither this test nor
        // IsAutoOrKeyword.
        bool IsLengthSize(const style::TaggedLP& size, uint8_t keyword) noexcept
        {
            return size.kind != kIntrinsicAuto && keyword == 0 && !size.value.IsPercentage();
        }

        bool IsAutoOrKeyword(const style::TaggedLP& size, uint8_t keyword) noexcept
        {
            return size.kind == kIntrinsicAuto || keyword != 0;
        }

        // Relies on min-content, max-content and fit-content being the consecutive values 1 to 3.
        // No keyword (0) and stretch (4) fall outside, since neither is sized from the content.
        bool IsContentKeyword(uint8_t keyword) noexcept
        {
            return keyword >= kIntrinsicMinContent && keyword <= kIntrinsicFitContent;
        }

        // Such boxes are out of flow, so the flex and block loops skip them when they size the
        // parent.
        bool IsAbsolutelyPositionedBox(const LayoutBox& box) noexcept
        {
            const style::ComputedStyle* style = box.StyleForQueries();
            return style != nullptr &&
                   (style->position == kIntrinsicPositionAbsolute || style->position == kIntrinsicPositionFixed);
        }

        bool IsBlockLevelChild(const LayoutBox& box) noexcept
        {
            return box.kind == BoxKind::BlockContainer || box.kind == BoxKind::AnonymousBlock ||
                   box.kind == BoxKind::Table;
        }

        // The usable aspect ratio of a style, 0 when none.
        AspectRatio UsableAspectRatio(const style::ComputedStyle& style) noexcept
        {
            AspectRatio result;
            const float w = style.aspectRatioWidth;
            const float h = style.aspectRatioHeight;
            // The negated comparisons also reject NaN, which a plain "w <= 0" test would let
            // through. The upper bound keeps infinite and huge values out of the later
            // multiplications and divisions.
            if (!style.aspectRatioHasRatio || !(w > 0) || !(h > 0) || !(w < 1e30f) || !(h < 1e30f))
                return result;
            // A ratio has no effect on inline boxes or on the table-internal displays, which must
            // stay one contiguous range for this test.
            if (style.display == kIntrinsicDisplayInline ||
                (style.display >= kIntrinsicDisplayFirstTableInternal &&
                 style.display <= kIntrinsicDisplayTableCaption))
                return result;
            // The ratio is width over height, so 16 by 8 gives 2: widths are multiplied out of
            // heights, heights divided out of widths. With auto in the ratio it relates
            // content-box sizes even under border-box sizing.
            result.ratio = w / h;
            result.appliesToBorderBox = !style.aspectRatioAuto && style.boxSizing == kIntrinsicBorderBox;
            return result;
        }

        // With sizes 50 and 200, an available width of 120 gives 120, 30 gives 50 and 500 gives
        // 200. The outer min means that maxContent wins if the two sizes are ever the wrong way
        // round.
        float FitBetween(ContentSizes sizes, float available) noexcept
        {
            return std::min(sizes.maxContent, std::max(sizes.minContent, std::max(0.0f, available)));
        }



    }

    float HorizontalBorderPadding(const LayoutBox& box) noexcept
    {
        const style::ComputedStyle* style = box.StyleForQueries();
        if (style == nullptr)
            return 0;
        if ((box.kind == BoxKind::Table || box.kind == BoxKind::InlineTable) && style->borderCollapse == 1)
        {
            // A collapsing table's own edges are its outer half-borders.
            try
            {
                // This function is noexcept, so an exception escaping from the grid work would end
                // the process. The collapsed result holds borders only: padding is not added on
                // this path.
                BoxSides outer;
                if (OuterCollapsedBorders(box, outer))
                    return outer.left + outer.right;
            }
            catch (...)
            {
                // Out of memory for the grid: the style's borders stand in.
            }
        }
        return BorderIfStyled(style->borderLeftWidth, style->borderLeftStyle) +
               BorderIfStyled(style->borderRightWidth, style->borderRightStyle) +
               std::max(0.0f, AgainstZero(style->paddingLeft)) + std::max(0.0f, AgainstZero(style->paddingRight));
    }

    // Takes and returns content-box widths. Min and max keywords are not handled here but in
    // KeywordContributions.
    ContentSizes ClampByMinMaxWidth(ContentSizes sizes, const LayoutBox& box) noexcept
    {
        const style::ComputedStyle* style = box.StyleForQueries();
        if (style == nullptr)
            return sizes;
        SizeLimits limits;
        limits.minimum = style->minWidthAuto ? 0 : AgainstZero(style->minWidth);
        // A percentage maximum has no base yet, so it sets no limit. Resolving it against zero
        // would wrongly squeeze the box to nothing.
        if (style->maxWidth.present && !style->maxWidth.value.IsPercentage())
        {
            limits.hasMaximum = true;
            limits.maximum = AgainstZero(style->maxWidth.value);
        }
        const bool table = box.kind == BoxKind::Table || box.kind == BoxKind::InlineTable;
        // Under border-box sizing the limits include border and padding, while the sizes do not,
        // so the edges come off first: a minimum of 100 with edges of 30 becomes 70. Tables keep
        // their limits as given.
        if (style->boxSizing == kIntrinsicBorderBox && !table)
        {
            const float edges = HorizontalBorderPadding(box);
            limits.minimum = std::max(0.0f, limits.minimum - edges);
            limits.maximum = std::max(0.0f, limits.maximum - edges);
        }
        return {limits.Clamp(sizes.minContent), limits.Clamp(sizes.maxContent)};
    }

    // overrideBox may be null: DefiniteHeight's walk ends at a null box before comparing, so the
    // override then never matches. When it is set, overrideHeight is the answer for that box, even
    // if empty.
    IntrinsicSizer::IntrinsicSizer(TextMeasurer& measurer, const LayoutBox* overrideBox,
                                   OptionalSize overrideHeight) noexcept
        : m_measurer(measurer), m_overrideBox(overrideBox), m_overrideHeight(overrideHeight)
    {
    }

    // Measuring recurses once per nesting level, so a deep tree could exhaust the stack. The
    // address of a local stands for the current stack position; the stack grows down towards low,
    // so the test is whether fewer than 256 KiB remain.
    bool IntrinsicSizer::StackIsLow() const noexcept
    {
        ULONG_PTR low = 0;
        ULONG_PTR high = 0;
        GetCurrentThreadStackLimits(&low, &high);
        const uintptr_t here = reinterpret_cast<uintptr_t>(&low);
        return here < low + kIntrinsicStackReserve;
    }

    // The order matters: a width given by the ratio comes first, then keywords, then plain
    // measuring. Replaced boxes skip the first two because ReplacedSize works out their
    // dimensions.
    ContentSizes IntrinsicSizer::Contribution(LayoutBox& box, uint32_t slot)
    {
        const style::ComputedStyle* style = box.StyleForQueries();
        if (style != nullptr && !box.isReplaced)
        {
            ContentSizes fromRatio;
            // In slot 0 a length or percentage width rules out the ratio. Slot 1 disregards the
            // box's own width, so the ratio is tried there regardless.
            if ((IsAutoOrKeyword(style->width, style->widthKeyword) || slot == 1) &&
                AspectRatioWidths(box, *style, fromRatio))
                return fromRatio;
            // A keyword on the minimum or maximum is enough to take this path, since
            // ClampByMinMaxWidth knows only values.
            if (IsContentKeyword(style->widthKeyword) || IsContentKeyword(style->minWidthKeyword) ||
                IsContentKeyword(style->maxWidthKeyword))
                return KeywordContributions(box, *style, slot);
        }
        return ContentSizesOf(box, slot);
    }

    // Gives the room a child takes in its parent. Content sizes of 50 and 200 with 10 padding on
    // both sides and a left margin of 5 become 75 and 225. Auto margins add nothing, and negative
    // ones reduce the result.
    ContentSizes IntrinsicSizer::OuterContribution(LayoutBox& box)
    {
        ContentSizes sizes = Contribution(box, 0);
        float extra = HorizontalBorderPadding(box);
        if (const style::ComputedStyle* style = box.StyleForQueries())
        {
            if (style->marginLeft.kind != kIntrinsicAuto)
                extra += AgainstZero(style->marginLeft.value);
            if (style->marginRight.kind != kIntrinsicAuto)
                extra += AgainstZero(style->marginRight.value);
        }
        sizes.minContent += extra;
        sizes.maxContent += extra;
        return sizes;
    }

    // Wraps ComputeContentSizes with a cache on the box itself, one entry per slot, stamped with
    // the layout run that filled it. Without it, nested containers would measure the same subtree
    // again and again.
    ContentSizes IntrinsicSizer::ContentSizesOf(LayoutBox& box, uint32_t slot)
    {
        const LayoutThreadState& state = CurrentLayoutThreadState();
        const uint32_t run = state.runNumber;
        // Run 0 cannot be used as a stamp, because a stamp of 0 marks an entry that was never
        // filled. Slots above 1 have no cache entry.
        if (run == 0 || slot > 1)
            return ComputeContentSizes(box, slot);
        const uint8_t flags = box.dependencyFlags;
        // The absence of the percentage flag means something only when the valid flag is set;
        // otherwise the dependency is unknown and treated as possible.
        const bool flagsShowNoHeightDependency =
            (flags & kDependencyFlagsValid) && !(flags & kDependsOnPercentageBlockSize);
        // Sizes measured under an override height may hold for that height alone. They are neither
        // read from nor written to the cache unless the flags show that height plays no part.
        const bool cacheable = flagsShowNoHeightDependency || !m_overrideHeight.HasValue();
        IntrinsicCache& cache = box.intrinsicCache;
        if (cacheable && !state.cachesOff)
        {
            const uint32_t stamp = cache.generation[slot];
            if (stamp == run)
                return {cache.minimum[slot], cache.maximum[slot]};
            // An entry from an earlier run needs more proof than one from this run, as heights
            // further up may have changed in between. Only the stamp and the height dependency are
            // examined here, not whether content or style changed.
            if (stamp != 0 && stamp < run)
            {
                const style::ComputedStyle* style = box.StyleForQueries();
                // Without the flags, the box's own style must show that no outside height comes
                // in: no percentage height, and no quirks-mode pass-through to the parent.
                // Replaced boxes are refused because their width can follow their container's
                // height.
                const bool stable =
                    flagsShowNoHeightDependency ||
                    (style != nullptr && !box.isReplaced &&
                     !(style->height.kind != kIntrinsicAuto && style->heightKeyword == 0 &&
                       style->height.value.IsPercentage()) &&
                     !IsPercentHeightTransparent(box));
                if (stable)
                    return {cache.minimum[slot], cache.maximum[slot]};
            }
        }
        const ContentSizes sizes = ComputeContentSizes(box, slot);
        if (cacheable && !state.cachesOff)
        {
            cache.minimum[slot] = sizes.minContent;
            cache.maximum[slot] = sizes.maxContent;
            cache.generation[slot] = run;
        }
        return sizes;
    }

    // The first matching rule returns, so the order of the blocks decides: containment comes
    // before a definite width, and flex display is tested before the table kinds.
    ContentSizes IntrinsicSizer::ComputeContentSizes(LayoutBox& box, uint32_t slot)
    {
        // Returning empty sizes ends the recursion here, so the boxes above still get a result.
        if (StackIsLow())
            return {}; // too deep to measure: counts as empty
        const style::ComputedStyle* style = box.StyleForQueries();

        // 1. Replaced content.
        if (box.isReplaced && style != nullptr)
        {
            const LayoutBox* container = box.parent;
            // Inline boxes do not act as the containing block for a percentage height, so the
            // search goes on to the nearest ancestor that is not one.
            while (container != nullptr && container->kind == BoxKind::Inline)
                container = container->parent;
            const OptionalSize containerHeight = container != nullptr ? DefiniteHeight(container) : OptionalSize();
            // A ratio without a natural size fills the width it is given, unless a definite height
            // gives the width through the ratio: like a percentage width, it gives the boxes sized
            // around it no width (a float or shrink-to-fit box around it is as narrow as the web's).
            if (!box.replaced.hasIntrinsicSize && box.replaced.hasIntrinsicRatio &&
                style->width.kind == kIntrinsicAuto && style->widthKeyword == 0 &&
                !ReplacedHeightIsGiven(*style, containerHeight))
                return {0, 0};
            const ReplacedContentSize size = ReplacedSize(*style, box.replaced, {}, containerHeight, 0);
            // A percentage width or maximum lets the content shrink with its container, so it must
            // not force a minimum on it. An image 300 wide with a percentage max-width gives 0 and
            // 300.
            const bool percentage = (style->width.kind != kIntrinsicAuto && style->width.value.IsPercentage()) ||
                                    (style->maxWidth.present && style->maxWidth.value.IsPercentage());
            return {percentage ? 0 : size.width, size.width};
        }

        // 2. Size containment.
        const bool neverContained = box.kind == BoxKind::Inline || box.kind == BoxKind::Text ||
                                    box.kind == BoxKind::Table || box.kind == BoxKind::InlineTable ||
                                    box.kind == BoxKind::TableRowGroup || box.kind == BoxKind::TableRow ||
                                    box.kind == BoxKind::TableCell || box.kind == BoxKind::TableColumnGroup ||
                                    box.kind == BoxKind::TableColumn;
        // A contained box is measured as if it had no content, so only its minimum width can give
        // it room. In slot 0 a length width fails this test and reaches the next rule.
        if (style != nullptr && !neverContained &&
            (style->width.kind == kIntrinsicAuto || style->width.value.IsPercentage() || slot == 1) &&
            ((style->contain & (1 | 2)) != 0 || style->containerType != 0))
            return ClampByMinMaxWidth({0, 0}, box);

        // 3. A definite width.
        if (style != nullptr && slot == 0 && IsLengthSize(style->width, style->widthKeyword))
        {
            // A fixed width leaves nothing to negotiate, so both sizes are equal. Under border-box
            // sizing, 200 with edges of 30 gives 170.
            float width = AgainstZero(style->width.value);
            if (style->boxSizing == kIntrinsicBorderBox)
                width = std::max(0.0f, width - HorizontalBorderPadding(box));
            return ClampByMinMaxWidth({width, width}, box);
        }

        // 5. Flex containers.
        if (style != nullptr &&
            (style->display == kIntrinsicDisplayFlex || style->display == kIntrinsicDisplayInlineFlex))
        {
            const bool row = style->flexDirection <= 1;
            // A percentage gap counts as 0, having no width to refer to yet.
            const float gap = style->columnGapNormal ? 0 : AgainstZero(style->columnGap);
            ContentSizes sum;
            ContentSizes largest;
            uint64_t items = 0;
            for (LayoutBox* child : box.children)
            {
                if (!IsBlockLevelChild(*child) || IsAbsolutelyPositionedBox(*child))
                    continue;
                const ContentSizes outer = OuterContribution(*child);
                sum.minContent += outer.minContent;
                sum.maxContent += outer.maxContent;
                largest.minContent = std::max(largest.minContent, outer.minContent);
                largest.maxContent = std::max(largest.maxContent, outer.maxContent);
                ++items;
            }
            // Gaps lie only between items: three items with a gap of 10 add 20. The test also
            // keeps the unsigned items - 1 from wrapping when there are none.
            const float gaps = items > 1 ? float(items - 1) * gap : 0;
            // In a column the items are stacked, so the widest one sets both sizes and the column
            // gap plays no part.
            ContentSizes result = largest;
            if (row)
            {
                result.maxContent = sum.maxContent + gaps;
                // A wrapping row can put each item on its own line, so its minimum is the widest
                // item. For item minimums of 40 and 60 with a gap of 10, that is 60 with wrapping
                // and 110 without.
                result.minContent = style->flexWrap != 0 ? largest.minContent : sum.minContent + gaps;
            }
            return ClampByMinMaxWidth(result, box);
        }

        // 4. Tables.
        if (box.kind == BoxKind::Table || box.kind == BoxKind::InlineTable)
        {
            const ContentSizes sizes = TableContentSizes(box);
            return style == nullptr ? sizes : ClampByMinMaxWidth(sizes, box);
        }

        // 6. Grid containers.
        if (style != nullptr && (style->display == 7 || style->display == 8))
            return ClampByMinMaxWidth(GridContainerSizes(box), box);

        // 7. Block containers with block-level children.
        if (box.HasInFlowBlockChild())
        {
            ContentSizes result;
            float floatsMax = 0;
            for (LayoutBox* child : box.children)
            {
                if (!IsBlockLevelChild(*child) || IsAbsolutelyPositionedBox(*child))
                    continue;
                const ContentSizes outer = OuterContribution(*child);
                result.minContent = std::max(result.minContent, outer.minContent);
                // Floats can sit side by side when there is room, so their max-content widths add
                // up, while in-flow blocks are stacked and only the widest counts. For the
                // minimum, floats are treated like blocks, since they can drop below each other.
                if (child->IsFloating())
                    floatsMax += outer.maxContent;
                else
                    result.maxContent = std::max(result.maxContent, outer.maxContent);
            }
            // Floats of 100 and 150 beside a block of 200 give 250, the larger of the floats' sum
            // and the widest block.
            result.maxContent = std::max(result.maxContent, floatsMax);
            return ClampByMinMaxWidth(result, box);
        }

        // 8. Inline content.
        return ClampByMinMaxWidth(InlineContentSizes(box), box);
    }

    // Derives the width from a length height through the ratio. It returns false and leaves out
    // untouched when there is no usable ratio, or the height is auto, a keyword or a percentage,
    // so callers can fall through to another method.
    bool IntrinsicSizer::AspectRatioWidths(LayoutBox& box, const style::ComputedStyle& style, ContentSizes& out)
    {
        const AspectRatio ratio = UsableAspectRatio(style);
        if (ratio.ratio <= 0 || style.height.kind == kIntrinsicAuto || style.heightKeyword != 0 ||
            style.height.value.IsPercentage())
            return false;
        const float v = VerticalBorderPaddingOf(style);
        const bool borderBox = style.boxSizing == kIntrinsicBorderBox;
        float height = AgainstZero(style.height.value);
        float minimum = style.minHeightAuto ? 0 : AgainstZero(style.minHeight);
        const bool hasMaximum = style.maxHeight.present && !style.maxHeight.value.IsPercentage();
        float maximum = hasMaximum ? AgainstZero(style.maxHeight.value) : 0;
        // From here on the height and its limits are content-box values, as in the content-box
        // case.
        if (borderBox)
        {
            height = std::max(0.0f, height - v);
            minimum = std::max(0.0f, minimum - v);
            maximum = std::max(0.0f, maximum - v);
        }
        if (hasMaximum)
            height = std::min(height, maximum);
        // The minimum is applied after the maximum, so it wins when the two conflict.
        height = std::max(height, minimum);
        // With ratio 2, content height 80, vertical edges 20 and horizontal edges 30, a border-box
        // ratio gives (80 + 20) * 2 - 30 = 170. A content-box ratio gives 160.
        float width = ratio.appliesToBorderBox ? std::max(0.0f, (height + v) * ratio.ratio - HorizontalBorderPadding(box))
                                               : height * ratio.ratio;
        const bool visibleOrClip = (style.overflowX == 0 || style.overflowX == 4) &&
                                   (style.overflowY == 0 || style.overflowY == 4);
        // With an automatic minimum width, the ratio may not make the box narrower than its
        // content. Calling ContentSizesOf instead of Contribution matters: Contribution would come
        // straight back to this method for the same box.
        if (style.minWidthAuto && style.minWidthKeyword == 0 && visibleOrClip)
            width = std::max(width, ContentSizesOf(box, 1).minContent);
        out = ClampByMinMaxWidth({width, width}, box);
        return true;
    }

    // Applies content keywords on width, minimum and maximum. It starts from slot 1, so that a
    // length width on the box does not hide the content sizes the keywords refer to.
    ContentSizes IntrinsicSizer::KeywordContributions(LayoutBox& box, const style::ComputedStyle& style,
                                                      uint32_t slot)
    {
        const ContentSizes content = ContentSizesOf(box, 1);
        const float x = HorizontalBorderPadding(box);
        const bool borderBox = style.boxSizing == kIntrinsicBorderBox;
        // What a keyword stands for on each side, with an optional fit-content argument.
        const auto keywordSides = [&](uint8_t keyword, const style::OptionalLP& argument) {
            // A fit-content argument acts as the available width and fixes both sides: content of
            // 50 and 200 with an argument of 120 gives 120 twice. A percentage argument has no
            // base here and is treated as plain fit-content.
            if (keyword == kIntrinsicFitContent && argument.present && !argument.value.IsPercentage())
            {
                float given = AgainstZero(argument.value);
                if (borderBox)
                    given -= x;
                const float value = std::min(content.maxContent, std::max(content.minContent, given));
                return ContentSizes{value, value};
            }
            // For content of 50 and 200, min-content gives 50 and 50, max-content 200 and 200, and
            // fit-content keeps 50 and 200.
            return ContentSizes{keyword == kIntrinsicMaxContent ? content.maxContent : content.minContent,
                                keyword == kIntrinsicMinContent ? content.minContent : content.maxContent};
        };
        ContentSizes result = content;
        bool widthStep = slot == 0;
        // Reached with a length width when only the minimum or maximum is a keyword. The width
        // becomes the starting point that those keywords then limit.
        if (slot == 0 && style.widthKeyword == 0 && IsLengthSize(style.width, 0))
        {
            float width = AgainstZero(style.width.value);
            if (borderBox)
                width = std::max(0.0f, width - x);
            result = ClampByMinMaxWidth({width, width}, box);
        }
        if (widthStep && IsContentKeyword(style.widthKeyword))
            result = keywordSides(style.widthKeyword, style.widthFitContent);
        // The maximum is applied before the minimum below, so that the minimum prevails in a
        // conflict.
        if (IsContentKeyword(style.maxWidthKeyword))
        {
            const ContentSizes limit = keywordSides(style.maxWidthKeyword, style.maxWidthFitContent);
            result.minContent = std::min(result.minContent, limit.minContent);
            result.maxContent = std::min(result.maxContent, limit.maxContent);
        }
        if (IsContentKeyword(style.minWidthKeyword))
        {
            const ContentSizes limit = keywordSides(style.minWidthKeyword, style.minWidthFitContent);
            result.minContent = std::max(result.minContent, limit.minContent);
            result.maxContent = std::max(result.maxContent, limit.maxContent);
        }
        return result;
    }

    // Returns the content-box height that percentage heights inside this box refer to, or empty
    // when it depends on content. Running past the root without finding a base also gives empty.
    OptionalSize IntrinsicSizer::DefiniteHeight(const LayoutBox* box)
    {
        // Walk up without recursion: boxes without a style (or skipped in quirks mode) pass the
        // question on, percentage heights are collected and applied once a base is found.
        core::Array<const LayoutBox*> percentages;
        OptionalSize base;
        while (box != nullptr)
        {
            // Tested before the style is looked at, so the override also works for a box without
            // one. An empty override height ends the search as indefinite.
            if (box == m_overrideBox)
            {
                base = m_overrideHeight;
                break;
            }
            const style::ComputedStyle* style = box->StyleForQueries();
            if (style == nullptr || IsPercentHeightTransparent(*box))
            {
                box = box->parent;
                continue;
            }
            const float v = VerticalBorderPaddingOf(*style);
            const bool borderBox = style->boxSizing == kIntrinsicBorderBox;
            if (IsAutoOrKeyword(style->height, style->heightKeyword))
            {
                const AspectRatio ratio = UsableAspectRatio(*style);
                // An auto height is still definite when a length width and a ratio give it: width
                // 300 with ratio 2 gives 150.
                if (ratio.ratio > 0 && style->heightKeyword == 0 && IsLengthSize(style->width, style->widthKeyword))
                {
                    const float h = HorizontalBorderPadding(*box);
                    float width = AgainstZero(style->width.value);
                    if (borderBox)
                        width = std::max(0.0f, width - h);
                    base = ratio.appliesToBorderBox ? std::max(0.0f, (width + h) / ratio.ratio - v)
                                                    : width / ratio.ratio;
                }
                // Without a ratio, an auto height leaves base empty, and the percentages collected
                // below this box have nothing to resolve against.
                break;
            }
            if (!style->height.value.IsPercentage())
            {
                const float height = AgainstZero(style->height.value);
                base = borderBox ? std::max(0.0f, height - v) : height;
                break;
            }
            // Collected from the inside out. Only boxes with a style get this far, which is why
            // the loop below can dereference the style unchecked.
            percentages.PushBack(box);
            box = box->parent;
        }
        if (!base)
            return {};
        float height = base.Value();
        // Goes from the outermost percentage inwards, as each one resolves against the result
        // before it. With a base of 400, an outer 50% gives 200 and an inner 25% then gives 50. An
        // empty list leaves the base as it is.
        for (uint64_t i = percentages.Count(); i-- > 0;)
        {
            const style::ComputedStyle& style = *percentages[i]->StyleForQueries();
            const float resolved = style.height.value.Resolve(height);
            // Border and padding come off at each level, because the next percentage refers to the
            // content height.
            height = style.boxSizing == kIntrinsicBorderBox ? std::max(0.0f, resolved - VerticalBorderPaddingOf(style))
                                                            : resolved;
        }
        return height;
    }

    // Tells whether a percentage height looks past this auto-height box to its parent, as quirks
    // mode has it. DefiniteHeight uses it to walk on, and ContentSizesOf to refuse cache entries
    // from earlier runs.
    bool IsPercentHeightTransparent(const LayoutBox& box) noexcept
    {
        const style::ComputedStyle* style = box.StyleForQueries();
        if (style == nullptr || style->quirksMode != 2)
            return false;
        if (style->height.kind != kIntrinsicAuto || style->heightKeyword == kIntrinsicStretch)
            return false;
        if (style->position == kIntrinsicPositionAbsolute || style->position == kIntrinsicPositionFixed)
            return false;
        if (style->display != kIntrinsicDisplayBlock && style->display != kIntrinsicDisplayInlineBlock)
            return false;
        const LayoutBox* ancestor = box.parent;
        // Anonymous wrappers are skipped so that a block inside a table cell is recognised even
        // with such boxes in between. A cell stops the pass-through, while having no ancestor left
        // does not.
        while (ancestor != nullptr && ancestor->anonymous)
            ancestor = ancestor->parent;
        return ancestor == nullptr || ancestor->kind != BoxKind::TableCell;
    }

    float ShrinkToFitWidth(TextMeasurer& measurer, LayoutBox& box, float available, OptionalSize definiteHeight)
    {
        // The box itself is the override, so percentage heights inside it resolve against
        // definiteHeight instead of a height worked out from its style.
        IntrinsicSizer sizer(measurer, &box, definiteHeight);
        const style::ComputedStyle* style = box.StyleForQueries();
        ContentSizes sizes;
        // The same choice as in Contribution, except that the ratio is tried only for a plain auto
        // width. Its branch is empty because AspectRatioWidths has already filled sizes.
        if (style == nullptr)
            sizes = sizer.ContentSizesOf(box, 0);
        else if (!box.isReplaced && style->width.kind == kIntrinsicAuto && style->widthKeyword == 0 &&
                 sizer.AspectRatioWidths(box, *style, sizes))
        {
        }
        else if (!box.isReplaced && (IsContentKeyword(style->widthKeyword) || IsContentKeyword(style->minWidthKeyword) ||
                                     IsContentKeyword(style->maxWidthKeyword)))
            sizes = sizer.KeywordContributions(box, *style, 0);
        else
            sizes = sizer.ContentSizesOf(box, 0);
        return FitBetween(sizes, available);
    }

    float ResolveSizeKeyword(TextMeasurer& measurer, LayoutBox& box, uint8_t keyword, float argument)
    {
        // Stretch takes the given width without looking at the content, so nothing is measured.
        if (keyword == kIntrinsicStretch)
            return std::max(0.0f, argument);
        IntrinsicSizer sizer(measurer);
        const style::ComputedStyle* style = box.StyleForQueries();
        // Measured in slot 1, because the keyword asks about the content and a length width on the
        // box must not answer for it.
        ContentSizes sizes;
        if (style == nullptr)
            sizes = sizer.ContentSizesOf(box, 1);
        else if (!box.isReplaced && sizer.AspectRatioWidths(box, *style, sizes))
        {
        }
        else if (!box.isReplaced && (IsContentKeyword(style->widthKeyword) || IsContentKeyword(style->minWidthKeyword) ||
                                     IsContentKeyword(style->maxWidthKeyword)))
            sizes = sizer.KeywordContributions(box, *style, 1);
        else
            sizes = sizer.ContentSizesOf(box, 1);
        if (keyword == kIntrinsicMinContent)
            return sizes.minContent;
        if (keyword == kIntrinsicMaxContent)
            return sizes.maxContent;
        // For fit-content, argument is the available width, already in content-box terms.
        return FitBetween(sizes, argument);
    }

    SizeLimits ApplyWidthKeywords(TextMeasurer& measurer, LayoutBox& box, SizeLimits limits, float available,
                                  float containingWidth)
    {
        const style::ComputedStyle* style = box.StyleForQueries();
        if (style == nullptr)
            return limits;
        // Uses the box's resolved padding and border, so these must be set before the call. Unlike
        // HorizontalBorderPadding, this includes percentage padding.
        const float h = box.padding.left + box.padding.right + box.border.left + box.border.right;
        // Without an argument, fit-content uses the available width. An argument of 50% in a
        // containing width of 400 resolves to 200, and with border-box edges of 20 it becomes 180.
        const auto argumentOf = [&](const style::OptionalLP& fitContent) {
            if (!fitContent.present)
                return available;
            const float value = fitContent.value.Resolve(containingWidth);
            return style->boxSizing == kIntrinsicBorderBox ? std::max(0.0f, value - h) : value;
        };
        // A keyword replaces the limit passed in instead of combining with it, and a maximum
        // keyword also turns the maximum on.
        if (style->minWidthKeyword != 0)
            limits.minimum = ResolveSizeKeyword(measurer, box, style->minWidthKeyword, argumentOf(style->minWidthFitContent));
        if (style->maxWidthKeyword != 0)
        {
            limits.hasMaximum = true;
            limits.maximum = ResolveSizeKeyword(measurer, box, style->maxWidthKeyword, argumentOf(style->maxWidthFitContent));
        }
        return limits;
    }

    // For heights, the three content keywords all stand for the same content height. A minimum
    // keyword can only raise the existing minimum, while a maximum keyword replaces the maximum.
    SizeLimits ApplyHeightKeywords(const style::ComputedStyle& style, SizeLimits limits, float contentHeight,
                                   OptionalSize stretchHeight) noexcept
    {
        if (IsContentKeyword(style.minHeightKeyword))
            limits.minimum = std::max(limits.minimum, contentHeight);
        if (IsContentKeyword(style.maxHeightKeyword))
        {
            limits.hasMaximum = true;
            limits.maximum = contentHeight;
        }
        // Without a definite height to stretch to, stretch keywords leave the limits unchanged.
        if (stretchHeight)
        {
            if (style.minHeightKeyword == kIntrinsicStretch)
                limits.minimum = std::max(limits.minimum, stretchHeight.Value());
            if (style.maxHeightKeyword == kIntrinsicStretch)
            {
                limits.hasMaximum = true;
                limits.maximum = stretchHeight.Value();
            }
        }
        return limits;
    }

    // The counterpart of AspectRatioWidths: gives the height that follows from a known content
    // width, or empty when the ratio does not decide it.
    OptionalSize AspectRatioHeight(const LayoutBox& box, float contentWidth, OptionalSize containingHeight)
    {
        const style::ComputedStyle* style = box.StyleForQueries();
        if (style == nullptr || box.isReplaced)
            return {};
        const AspectRatio ratio = UsableAspectRatio(*style);
        if (ratio.ratio <= 0)
            return {};
        const float v = VerticalBorderPaddingOf(*style);
        // A height that the style already settles takes precedence over the ratio.
        if (ClampedSpecifiedHeight(*style, containingHeight, v, 0))
            return {};
        const float h = HorizontalBorderPadding(box);
        // With width 300, ratio 2, horizontal edges 40 and vertical edges 10, a border-box ratio
        // gives (300 + 40) / 2 - 10 = 160. A content-box ratio gives 150.
        const float height = ratio.appliesToBorderBox ? std::max(0.0f, (contentWidth + h) / ratio.ratio - v)
                                                      : contentWidth / ratio.ratio;
        // The limits are turned into content-box values first, since height is one.
        return ToContentBoxLimits(*style, MinMaxHeight(*style, containingHeight), v).Clamp(height);
    }

    float MeasuringIntrinsicSizing::KeywordWidth(LayoutBox& box, uint8_t keyword, float available)
    {
        return ResolveSizeKeyword(m_measurer, box, keyword, available);
    }

    float MeasuringIntrinsicSizing::MinContentWidth(LayoutBox& box)
    {
        // Goes straight to slot 1, so the box's own length width, ratio and width keywords do not
        // affect the answer.
        return IntrinsicSizer(m_measurer).ContentSizesOf(box, 1).minContent;
    }

    float MeasuringIntrinsicSizing::ShrinkToFitWidth(LayoutBox& box, float available)
    {
        // The namespace qualifier is needed: inside the class, the unqualified name finds this
        // member, which hides the free function. No definite height is passed, so the sizer's
        // override for this box is an empty height.
        return layout::ShrinkToFitWidth(m_measurer, box, available, {});
    }

    SizeLimits MeasuringIntrinsicSizing::ApplyWidthKeywords(LayoutBox& box, SizeLimits limits, float available,
                                                           float containingWidth)
    {
        return layout::ApplyWidthKeywords(m_measurer, box, limits, available, containingWidth);
    }

    // Sums the column widths and the spacing around them. Passing *this to ComputeColumnMetrics
    // makes this sizer, with its override height, available for the cells.
    ContentSizes IntrinsicSizer::TableContentSizes(LayoutBox& table)
    {
        TableGrid grid;
        TableGrid::Build(table, grid);
        const style::ComputedStyle* style = table.StyleForQueries();
        const bool collapsing = style != nullptr && style->borderCollapse == 1;
        const bool fixedLayout = UsesFixedTableLayout(table);
        CollapsedBorders borders;
        if (collapsing)
            ResolveCollapsedBorders(table, grid, borders);
        // Collapsed borders leave no space between cells, so spacing applies only to the separate
        // model.
        const float spacing = style == nullptr || collapsing ? 0 : style->borderSpacingH;
        core::Array<TableColumnWidth> columns;
        ComputeColumnMetrics(*this, grid, fixedLayout, collapsing ? &borders : nullptr, spacing, columns);
        // Spacing also lies outside the first and last columns: three columns with a spacing of 2
        // take 8. A table without columns takes none.
        const float s = grid.columnCount > 0 ? static_cast<float>(grid.columnCount + 1) * spacing : 0;
        ContentSizes sizes{s, s};
        for (const TableColumnWidth& column : columns)
        {
            sizes.minContent += column.minimum;
            sizes.maxContent += column.maximum;
        }
        // A fixed-layout table with a percentage width should not be held to the sum of its
        // columns. The very large maximum makes FitBetween hand it the whole available width, as
        // long as that exceeds the minimum.
        if (fixedLayout && style != nullptr && style->widthKeyword == 0 && style->width.kind != kIntrinsicAuto &&
            style->width.value.IsPercentage())
            sizes.maxContent = std::max(sizes.maxContent, 1000000.0f);
        return sizes;
    }

    // Needs box.style to be set. Places the items, builds the column tracks, and then sizes them
    // once for each intrinsic constraint.
    ContentSizes IntrinsicSizer::GridContainerSizes(LayoutBox& box)
    {
        const style::ComputedStyle& style = *box.style;
        const bool borderBox = style.boxSizing == kIntrinsicBorderBox;
        const float h = HorizontalBorderPadding(box);
        const float v = VerticalBorderPaddingOf(style);
        // 1. The model, with the limits that automatic repeats may use.
        GridAvailableSize columns;
        // Only lengths are passed on as limits, reduced to the content box where needed.
        // Percentages and auto leave the fields at their defaults.
        if (style.maxWidth.present && !style.maxWidth.value.IsPercentage())
            columns.maximum = std::max(0.0f, AgainstZero(style.maxWidth.value) - (borderBox ? h : 0));
        if (!style.minWidthAuto && !style.minWidth.IsPercentage())
            columns.minimum = std::max(0.0f, AgainstZero(style.minWidth) - (borderBox ? h : 0));
        GridAvailableSize rows;
        // Rows get a definite size only from a length height; otherwise they stay open.
        if (style.height.kind != kIntrinsicAuto && style.heightKeyword == 0 && !style.height.value.IsPercentage())
            rows.definite = std::max(0.0f, AgainstZero(style.height.value) - (borderBox ? v : 0));
        GridModel model;
        GridLayout::BuildModel(box, columns, rows, model);
        // 2. Tracks and contributions.
        core::Array<GridTrack> tracks;
        GridLayout::BuildTrackList(style, model.columns, model.columnAutoFit, 1, model.columnOffset, model.columnCount,
                                   model.columnStarts, model.columnEnds, {}, tracks);
        core::Array<GridSizingItem> items;
        GridLayout::ColumnContributions(*this, box, model, items);
        // 3. Sized under both constraints.
        const float gap = style.columnGapNormal ? 0 : AgainstZero(style.columnGap);
        // Copied because sizing writes its results into the tracks, and both passes must start
        // from the same unsized list. The items are shared by both.
        core::Array<GridTrack> minTracks = tracks;
        SizeGridTracks(minTracks, items, gap, {}, {}, GridSizingMode::MinContentConstraint, false);
        SizeGridTracks(tracks, items, gap, {}, {}, GridSizingMode::MaxContentConstraint, false);
        const float minimum = UsedTrackSize(minTracks, gap);
        // The max keeps the max-content width from falling below the min-content width, whatever
        // the two separate passes produce.
        return ContentSizes{minimum, std::max(minimum, UsedTrackSize(tracks, gap))};
    }
}
