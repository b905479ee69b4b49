#pragma once

// Used sizes of one box from its computed style and its containing block: padding and border
// widths, minimum and maximum sizes, the stretch size, specified heights, the preferred aspect
// ratio, the size of replaced content, the width and horizontal margins of a block-level box in
// normal flow, relative offsets, and what inline layout and intrinsic sizes share (the width of a
// run of text and of a space, the pieces of a word that soft hyphens end and the hyphen shown at
// one, the text of a text box after text-transform, the sum of a line's pieces and the test
// whether it fits).
//
// Pure functions of a style, a box and the containing block's sizes. Percentages of a size
// resolve against the containing block's size in that axis, paddings and margins always against
// its width; an absent basis is an empty core::Optional. Lengths are CSS pixels. Nothing fails;
// RunWidth and HyphenText pass on what the measurer raises and TransformedText may raise
// core::OutOfMemory.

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

    using OptionalSize = core::Optional<float>;

    // A missing maximum means no limit.
    struct SizeLimits
    {
        float minimum = 0;
        bool hasMaximum = false;
        float maximum = 0;

        // The maximum first, so that the minimum wins.
        float Clamp(float size) const noexcept;
    };

    // Width over height (0: none), applying to the border box or to the content box.
    struct AspectRatio
    {
        float ratio = 0;
        bool appliesToBorderBox = false;

        // h and v are the horizontal and vertical padding-and-border sums.
        float WidthFromHeight(float height, float h, float v) const noexcept;
        float HeightFromWidth(float width, float h, float v) const noexcept;
    };

    struct ReplacedContentSize
    {
        float width = 0;
        float height = 0;
    };

    // The sizing that needs a box's contents (min-content, max-content, fit-content and
    // shrink-to-fit widths); block width calls it where a keyword or a button asks for it.
    class IntrinsicSizing
    {
    public:
        virtual ~IntrinsicSizing() = default;
        // The content width a sizing keyword (1 min-content, 2 max-content, 3 fit-content,
        // 4 stretch) gives within the available content width.
        virtual float KeywordWidth(LayoutBox& box, uint8_t keyword, float available) = 0;
        virtual float MinContentWidth(LayoutBox& box) = 0;
        virtual float ShrinkToFitWidth(LayoutBox& box, float available) = 0;
        // The width limits with the sizing keywords of min-width and max-width applied.
        virtual SizeLimits ApplyWidthKeywords(LayoutBox& box, SizeLimits limits, float available,
                                              float containingWidth) = 0;
    };

    // Writes the used borders (widths whose style is neither none nor hidden) and paddings
    // (against the basis width, negative results 0); a table in the collapsing border model takes
    // its outer half-borders and no padding.
    void ApplyPaddingAndBorder(const style::ComputedStyle& style, LayoutBox& box, float basisWidth);
    // The used border widths of a style, top, right, bottom, left.
    BoxSides UsedBorderWidths(const style::ComputedStyle& style) noexcept;

    SizeLimits MinMaxWidth(const style::ComputedStyle& style, float basisWidth);
    SizeLimits MinMaxWidthIndefinite(const style::ComputedStyle& style, OptionalSize basisWidth);
    SizeLimits MinMaxHeight(const style::ComputedStyle& style, OptionalSize basisHeight);
    // For border-box sizing, takes the padding-and-border sum off both limits (not below 0).
    SizeLimits ToContentBoxLimits(const style::ComputedStyle& style, SizeLimits limits, float edges) noexcept;

    // axis 0 horizontal, 1 vertical: the available size less both margins (auto 0), borders and
    // paddings of that axis, not below 0; absent without an available size.
    OptionalSize StretchSize(const style::ComputedStyle& style, uint32_t axis, OptionalSize available, float basis);

    // As the vertical StretchSize, without a top (or bottom) margin that collapses through the
    // nearest ancestor that is neither anonymous nor an inline box.
    OptionalSize StretchHeightInFlow(const LayoutBox& box, const style::ComputedStyle& style, OptionalSize available,
                                     float basis);

    OptionalSize SpecifiedHeight(const style::ComputedStyle& style, OptionalSize basisHeight, float basisWidth,
                                 float paddingAndBorder);
    OptionalSize ClampedSpecifiedHeight(const style::ComputedStyle& style, OptionalSize basisHeight,
                                        float paddingAndBorder, float basisWidth);

    AspectRatio PreferredAspectRatio(const style::ComputedStyle& style, const ReplacedContent* replaced) noexcept;

    // Whether the style settles a replaced box's height itself (a length, a percentage of a
    // definite basis, or stretch within one) instead of leaving it to the width and ratio or to the
    // natural size.
    bool ReplacedHeightIsGiven(const style::ComputedStyle& style, OptionalSize basisHeight) noexcept;
    // fixedAxis: 0 none, 1 the caller settles the width, 2 the height.
    ReplacedContentSize ReplacedSize(const style::ComputedStyle& style, const ReplacedContent& replaced,
                                     OptionalSize basisWidth, OptionalSize basisHeight, uint32_t fixedAxis);

    // direction 1 is rtl; legacyAlignment 1 left, 2 centre, 3 right, 0 none. Writes the box's
    // content width, its left and right margins, paddings and borders. sizing may be null: then
    // sizing keywords count as auto and no minimum comes from the contents.
    void ComputeBlockWidth(IntrinsicSizing* sizing, LayoutBox& box, float availableWidth, uint8_t direction,
                           uint8_t legacyAlignment, OptionalSize availableHeight);
    // The block-level equation for the horizontal margins; writes the margins and the content width.
    void ResolveHorizontalMargins(const style::ComputedStyle& style, LayoutBox& box, float containingWidth,
                                  bool widthIsAuto, float width, uint8_t direction, uint8_t legacyAlignment);

    // TextWidth plus letter-spacing per code point that is not default-ignorable plus
    // word-spacing per space and no-break space.
    float RunWidth(TextMeasurer& measurer, core::StringView text, const style::ComputedStyle& style);
    // The advance of one collapsible space: the space's own advance plus word and letter spacing.
    float SpaceAdvance(TextMeasurer& measurer, const style::ComputedStyle& style);
    // The hyphen a line broken at a soft hyphen ends with: U+2010, or "-" where the style's font
    // has no U+2010 of its own.
    core::StringView HyphenText(TextMeasurer& measurer, const style::ComputedStyle& style);
    // Whether the text ends with U+00AD SOFT HYPHEN; whether one starts at p, before end.
    bool EndsWithSoftHyphen(core::StringView text) noexcept;
    inline bool IsSoftHyphenAt(const char* p, const char* end) noexcept
    {
        return end - p >= 2 && static_cast<uint8_t>(p[0]) == 0xC2 && static_cast<uint8_t>(p[1]) == 0xAD;
    }
    // Whether a word ends at p (before end): at white space, or a zero-width space, of collapsible
    // text; at a space, tab or line feed of preserved text.
    bool IsWordEndAt(const char* p, const char* end, bool preserved) noexcept;
    // The end of the piece of the word at p that a break at a soft hyphen may end: just past the
    // first run of soft hyphens that follows other content (content before p counts when joined),
    // else the end of the word. A run that starts a word breaks nothing: the break before it is at
    // the same place.
    const char* SoftHyphenPieceEnd(const char* p, const char* end, bool preserved, bool joined) noexcept;

    // A line's advance after a space and then a piece of content (a word, an atomic inline). The
    // max-content measurement and the line breaker both add a line's pieces through it, in
    // content order, so that the advance the fit test checks is the very sum the measurement
    // reached: a box as wide as its max-content width holds its line.
    inline float AdvanceAfter(float advance, float space, float width) noexcept
    {
        const float spaced = advance + space;
        return spaced + width;
    }
    // What rounding sums of the same widths in another order may leave over (the edges of an
    // inline box, the margin box of an atomic inline, the lookahead past a break): below any width
    // a line's content can tell apart.
    inline constexpr float kLineFitTolerance = 0.01f;
    // Whether content reaching advance fits a line of the available width.
    inline bool FitsOnLine(float advance, float available) noexcept
    {
        return advance <= available + kLineFitTolerance;
    }

    // The text a text box shows after text-transform: a view into the box's text or into buffer.
    core::StringView TransformedText(const LayoutBox& box, core::String& buffer);
    bool PrecededByWordCharacter(const LayoutBox& box) noexcept;
    const LayoutBox* PreviousInlineLeaf(const LayoutBox& box) noexcept;
    bool IsBreakingWbr(const LayoutBox& box) noexcept;

    // (dx, dy) of a relatively positioned box; (0, 0) for any other position.
    LayoutPoint RelativeOffset(const style::ComputedStyle* style, float basisWidth, OptionalSize basisHeight,
                               bool rtl);
}
