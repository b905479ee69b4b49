#pragma once

// Intrinsic widths of layout boxes: the min-content and max-content widths of a box's content box
// (its narrowest width without overflow from unbreakable content, and its width without soft
// wrapping), used by shrink-to-fit widths, sizing keywords, flex, grid and tables; with the
// aspect-ratio transfers and the definite-height lookup they need.
//
// Pairs are cached on the box per layout run (LayoutThreadState) in its intrinsicCache: slot 0 is
// the box's contribution with its own width honoured, slot 1 its content with its width taken as
// auto. Inline content is measured in one pass without building lines. The walk over boxes
// recurses once per level of block-level boxes; deeper than the thread's stack allows, a box
// contributes (0, 0). Only core::OutOfMemory and the measurer's failures escape.
//

#include "browser/layout/BoxSizing.h"
#include "browser/layout/LayoutBox.h"
#include "core/Optional.h"
#include "core/String.h"

#include <cstdint>

namespace browser::style
{
    class ComputedStyle;
}

namespace browser::layout
{
    class TextMeasurer;

    struct ContentSizes
    {
        float minContent = 0;
        float maxContent = 0;

        friend bool operator==(const ContentSizes&, const ContentSizes&) = default;
    };

    // The running state of one walk over inline content.
    struct InlineSizeAccumulator
    {
        float lineWidth = 0;
        float widestLine = 0;
        float runWidth = 0;
        float minContent = 0;
        uint8_t contentBefore = 0;
        uint8_t pendingSpace = 0;
        // The style of the text the pending space came from: it is that text's space, whatever
        // follows it (an atomic inline or text in another font), as the line builder measures it.
        const style::ComputedStyle* pendingSpaceStyle = nullptr;
        float indentAfterForcedBreak = 0;
    };

    class IntrinsicSizer
    {
    public:
        // overrideBox, when given, has the definite content height overrideHeight.
        explicit IntrinsicSizer(TextMeasurer& measurer, const LayoutBox* overrideBox = nullptr,
                                OptionalSize overrideHeight = {}) noexcept;

        ContentSizes Contribution(LayoutBox& box, uint32_t slot);
        // Slot 0 plus the horizontal margins, borders and paddings.
        ContentSizes OuterContribution(LayoutBox& box);
        ContentSizes ContentSizesOf(LayoutBox& box, uint32_t slot);
        ContentSizes ComputeContentSizes(LayoutBox& box, uint32_t slot);
        bool AspectRatioWidths(LayoutBox& box, const style::ComputedStyle& style, ContentSizes& out);
        ContentSizes KeywordContributions(LayoutBox& box, const style::ComputedStyle& style, uint32_t slot);
        OptionalSize DefiniteHeight(const LayoutBox* box);
        // A table's widths from its column metrics and border-spacing.
        ContentSizes TableContentSizes(LayoutBox& table);
        // A grid container's widths from its columns sized under min-content and max-content.
        ContentSizes GridContainerSizes(LayoutBox& box);

        // The inline content of a block container, not clamped.
        ContentSizes InlineContentSizes(LayoutBox& box);
        void AddInlineContent(LayoutBox& child, InlineSizeAccumulator& accumulator);
        void AddAtomicInline(LayoutBox& child, InlineSizeAccumulator& accumulator);
        // A start or end edge of an inline box: margin, then border and padding. A space pending
        // before a visible edge is placed first, as the line builder places it.
        void AddInlineEdge(float margin, float borderPadding, InlineSizeAccumulator& accumulator);
        void AddCollapsibleText(const style::ComputedStyle& style, core::StringView text,
                                InlineSizeAccumulator& accumulator);
        void AddPreservedText(const style::ComputedStyle& style, core::StringView text,
                              InlineSizeAccumulator& accumulator);
        // After a piece of a word that a soft hyphen ends, where a line may end with the hyphen.
        void EndAtSoftHyphen(const style::ComputedStyle& style, core::StringView piece, const char* next,
                             const char* end, bool preserved, InlineSizeAccumulator& accumulator);

        TextMeasurer& Measurer() const noexcept { return m_measurer; }

    private:
        bool StackIsLow() const noexcept;

        TextMeasurer& m_measurer;
        const LayoutBox* m_overrideBox;
        OptionalSize m_overrideHeight;
    };

    // Left and right borders and paddings resolved against zero; 0 without a style.
    float HorizontalBorderPadding(const LayoutBox& box) noexcept;
    // The pair limited by min-width and max-width (the minimum wins).
    ContentSizes ClampByMinMaxWidth(ContentSizes sizes, const LayoutBox& box) noexcept;
    // min(max-content, max(min-content, max(0, available))).
    float ShrinkToFitWidth(TextMeasurer& measurer, LayoutBox& box, float available, OptionalSize definiteHeight);
    // keyword 1 min-content, 2 max-content, 3 fit-content (argument: the available size), 4 stretch.
    float ResolveSizeKeyword(TextMeasurer& measurer, LayoutBox& box, uint8_t keyword, float argument);
    SizeLimits ApplyWidthKeywords(TextMeasurer& measurer, LayoutBox& box, SizeLimits limits, float available,
                                  float containingWidth);
    SizeLimits ApplyHeightKeywords(const style::ComputedStyle& style, SizeLimits limits, float contentHeight,
                                   OptionalSize stretchHeight) noexcept;
    OptionalSize AspectRatioHeight(const LayoutBox& box, float contentWidth, OptionalSize containingHeight);
    // Quirks mode lets percentage heights look through this box for their containing block's height.
    bool IsPercentHeightTransparent(const LayoutBox& box) noexcept;

    // The sizing that block widths need, over an IntrinsicSizer's rules.
    class MeasuringIntrinsicSizing final : public IntrinsicSizing
    {
    public:
        explicit MeasuringIntrinsicSizing(TextMeasurer& measurer) noexcept : m_measurer(measurer) {}
        float KeywordWidth(LayoutBox& box, uint8_t keyword, float available) override;
        float MinContentWidth(LayoutBox& box) override;
        float ShrinkToFitWidth(LayoutBox& box, float available) override;
        SizeLimits ApplyWidthKeywords(LayoutBox& box, SizeLimits limits, float available,
                                      float containingWidth) override;

    private:
        TextMeasurer& m_measurer;
    };
}
