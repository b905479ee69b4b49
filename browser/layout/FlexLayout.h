#pragma once

// Flex layout: the formatting context of flex and inline-flex containers (and of the legacy
// -webkit-box ones, laid out alike from the flex properties alone). It collects the items in
// order, breaks them into lines, resolves their flexible lengths, settles the cross sizes of the
// lines, distributes lines and items, positions every item and records the static rectangles of
// absolutely positioned children; the per-item sizing (flex base size, automatic minimum, layout
// at a main size, stretching and cross alignment) sits beside it.
//
// Items are laid out at their own origin and then moved into place, in document coordinates.
// Only core::OutOfMemory and the text measurer's failures escape; the flexing loop ends after
// 64 rounds whatever its state.

#include "browser/layout/FormattingContext.h"
#include "browser/layout/LayoutBox.h"
#include "core/Array.h"

#include <cstdint>

namespace browser::style
{
    class ComputedStyle;
}

namespace browser::layout
{
    struct FlexItem
    {
        LayoutBox* box = nullptr;
        float flexBaseSize = 0;
        float targetMainSize = 0;
        float minMainSize = 0;
        OptionalSize maxMainSize;
        uint8_t baseIsDefinite = 0;
        uint8_t unresolvedPercentageBasis = 0;
        float flexGrow = 0;
        float flexShrink = 1;
        float mainExtra = 0;
        float crossExtra = 0;
        uint8_t autoMainStart = 0;
        uint8_t autoMainEnd = 0;
        uint8_t autoCrossStart = 0;
        uint8_t autoCrossEnd = 0;
        // 1 stretch, 2 physical cross start, 3 cross end, 4 centre, 5 baseline.
        uint8_t crossAlignment = 1;
        OptionalSize definiteCrossSize;
        OptionalSize containerBlockSize;
        uint8_t frozen = 0;
        float workingTarget = 0;
        float violation = 0;
        float mainStartShare = 0;
        float mainEndShare = 0;
        // The content height of the item's measuring layout and the width it had (negative: none).
        float measuredHeight = -1;
        float measuredWidth = -1;
        // Measured through the result cache: the box is untouched and its measured geometry is here.
        uint8_t measuredThroughCache = 0;
        LayoutCacheGeometry cachedGeometry;

        float HypotheticalMainSize() const noexcept;
        float OuterCrossSize(bool horizontal) const noexcept;
        bool NeedsStretchLayout(bool horizontal) const noexcept;
    };

    struct FlexLine
    {
        uint64_t first = 0;
        uint64_t count = 0;
        float crossSize = 0;
        float crossPosition = 0;
    };

    class FlexLayout
    {
    public:
        struct Distribution
        {
            float offset = 0;
            float between = 0;
        };

        static void Layout(LayoutContext& context, LayoutBox& container, OptionalSize imposedBlockSize,
                           OptionalSize containingBlockSize);
        static void ResolveFlexibleLengths(core::Array<FlexItem>& items, const FlexLine& line,
                                           OptionalSize containerMainSize, float mainGap);
        // value: 0 flex-start, 1 flex-end, 2 centre, 3 space-between, 4 space-around, 5 space-evenly.
        static Distribution DistributeSpace(uint8_t value, float freeSpace, uint64_t count) noexcept;

        static void InitItem(LayoutContext& context, FlexItem& item, const style::ComputedStyle& container,
                             bool horizontal, float width, OptionalSize containerMainSize,
                             OptionalSize containerCrossSize);
        static void LayOutItem(LayoutContext& context, FlexItem& item, bool horizontal, float width,
                               OptionalSize mainSize, OptionalSize crossSize, float& contentHeight);
        static void SizeItem(LayoutContext& context, FlexItem& item, bool horizontal, float width,
                             OptionalSize mainSize, OptionalSize crossSize);
        // The key of an item's layout in the result cache, and a measuring lookup under it.
        static LayoutCacheKey ItemCacheKey(const FlexItem& item, bool horizontal, float width, OptionalSize mainSize);
        static bool MeasureThroughCache(LayoutContext& context, FlexItem& item, bool horizontal, float width,
                                        OptionalSize mainSize);
        static float ContentMainSize(LayoutContext& context, FlexItem& item, bool horizontal, float width);
        static float MinContentWidth(LayoutContext& context, LayoutBox& box, OptionalSize definiteCrossSize);
        // The content height of the item laid out at the width without a main size, at its
        // definite cross size when it has one; kept on the item, so it is measured once.
        static float MeasureItem(LayoutContext& context, FlexItem& item, float width);
        static OptionalSize StretchedCrossSize(const FlexItem& item, const FlexLine& line, bool horizontal,
                                               float width);
        static float CrossOffset(LayoutContext& context, FlexItem& item, const FlexLine& line, bool horizontal,
                                 bool crossReversed, const core::Array<FlexItem>& items);
    };
}
