// Used sizes from computed styles: block widths and margins, limits, specified heights, aspect
// ratios, replaced content, relative offsets, run widths and transformed text.

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/layout/BlockFlow.h"
#include "browser/layout/BoxSizing.h"
#include "browser/layout/FixedTextMeasurer.h"
#include "browser/style/ComputedStyle.h"

#include <gtest/gtest.h>

#include <string>

namespace box_sizing_tests
{
using browser::layout::BoxKind;
using browser::layout::LayoutBox;
using browser::layout::OptionalSize;
using browser::style::ComputedStyle;
using browser::style::LengthPercentage;
using browser::style::TaggedLP;

namespace
{
    // Kind 0 makes the value field count. Whether that value is a plain length or a percentage is
    // stored inside LengthPercentage, so Px and Percent share the kind and differ just in how the
    // value is built.
    TaggedLP Px(float px)
    {
        TaggedLP value;
        value.kind = 0;
        value.value = LengthPercentage(px);
        return value;
    }

    TaggedLP Percent(float percent)
    {
        TaggedLP value;
        value.kind = 0;
        value.value = LengthPercentage::Percentage(percent);
        return value;
    }

    // Kind 1 stands for auto. The value field keeps its default, since auto carries no number.
    TaggedLP Auto()
    {
        TaggedLP value;
        value.kind = 1;
        return value;
    }

    // Display 1 is block. The other properties keep their defaults, and the expected numbers below
    // count on that: an edge a test does not set adds nothing.
    ComputedStyle BlockStyle()
    {
        ComputedStyle style;
        style.display = 1;
        return style;
    }
}

// In each row the used margins, both paddings and the content width add up to the available width.
// Keep that sum when adding a row: for the first one, 10 + 270 + 20 = 300.
TEST(BoxSizing, BlockWidthAndHorizontalMargins)
{
    // In the too-narrow rows 50 - 10 - 20 - 40 of padding gives -20, so the width stops at 0 and
    // the end margin absorbs the shortfall: in ltr the right one becomes 50 - 10 - 40 = 0, in rtl
    // the left one becomes 50 - 20 - 40 = -10. With a width of 400 in 300, auto margins count as 0
    // and the right margin drops to -100.
    const struct
    {
        const char* what;
        TaggedLP width;
        TaggedLP marginLeft;
        TaggedLP marginRight;
        float padding; // each side
        // 0 is ltr and 1 is rtl. It decides which margin gives way when width and margins are all
        // fixed.
        uint8_t direction;
        // 0 is none, 1 left, 2 centre and 3 right. These rows have zero margins, not auto ones, so
        // the shift comes from this value alone: 300 - 100 leaves 200, which is split 100/100 for
        // centre or put wholly on the left for right.
        uint8_t legacy;
        float available;
        float usedWidth;
        float usedLeft;
        float usedRight;
    } cases[] = {
        {"auto width fills", Auto(), Px(10), Px(20), 0, 0, 0, 300, 270, 10, 20},
        {"auto width too narrow: negative end margin", Auto(), Px(10), Px(20), 20, 0, 0, 50, 0, 10, 0},
        {"the same in rtl", Auto(), Px(10), Px(20), 20, 1, 0, 50, 0, -10, 20},
        {"auto margins centre", Px(100), Auto(), Auto(), 0, 0, 0, 300, 100, 100, 100},
        {"one auto margin takes the rest", Px(100), Auto(), Px(50), 0, 0, 0, 300, 100, 150, 50},
        {"over-constrained: margin-right grows", Px(100), Px(10), Px(10), 0, 0, 0, 300, 100, 10, 190},
        {"over-constrained in rtl: margin-left grows", Px(100), Px(10), Px(10), 0, 1, 0, 300, 100, 190, 10},
        {"too wide with auto margins: they count as given", Px(400), Auto(), Auto(), 0, 0, 0, 300, 400, 0, -100},
        {"legacy centre", Px(100), Px(0), Px(0), 0, 0, 2, 300, 100, 100, 100},
        {"legacy right", Px(100), Px(0), Px(0), 0, 0, 3, 300, 100, 200, 0},
        {"legacy left in rtl", Px(100), Px(0), Px(0), 0, 1, 1, 300, 100, 0, 200},
        {"percentage width", Percent(50), Px(0), Px(0), 0, 0, 0, 300, 150, 0, 150},
    };
    for (const auto& c : cases)
    {
        ComputedStyle style = BlockStyle();
        style.width = c.width;
        style.marginLeft = c.marginLeft;
        style.marginRight = c.marginRight;
        style.paddingLeft = style.paddingRight = LengthPercentage(c.padding);
        // The box is given the style's address, so the style is filled in first and has to outlive
        // the box.
        LayoutBox box(BoxKind::BlockContainer, &style, false);
        // The results are written into the box itself. The empty last argument means there is no
        // definite height to resolve against, which these rows do not need as their heights are
        // not set.
        browser::layout::ComputeBlockWidth(nullptr, box, c.available, c.direction, c.legacy, {});
        EXPECT_FLOAT_EQ(box.content.width, c.usedWidth) << c.what;
        EXPECT_FLOAT_EQ(box.margin.left, c.usedLeft) << c.what;
        EXPECT_FLOAT_EQ(box.margin.right, c.usedRight) << c.what;
    }
}

TEST(BoxSizing, BlockWidthLimitsBorderBoxAndRatio)
{
    ComputedStyle style = BlockStyle();
    style.width = Px(50);
    // The auto flag is separate from the minWidth value, so it is cleared here to make the 120
    // below count.
    style.minWidthAuto = 0;
    style.minWidth = LengthPercentage(120);
    // A maximum is optional and takes effect through its present flag; the value alone would not
    // express "no limit".
    style.maxWidth.present = 1;
    style.maxWidth.value = LengthPercentage(80);
    LayoutBox box(BoxKind::BlockContainer, &style, false);
    browser::layout::ComputeBlockWidth(nullptr, box, 300, 0, 0, {});
    EXPECT_FLOAT_EQ(box.content.width, 120); // min-width beats max-width
    // The margin is worked out from the clamped width, 300 - 120 = 180, not from the specified 50,
    // which would give 250.
    EXPECT_FLOAT_EQ(box.margin.right, 180);

    // Border-box: the edges come off the width; borders count only with a visible style.
    ComputedStyle sized = BlockStyle();
    // With boxSizing 1 the 100 covers padding and borders too, so the content gets 100 - 10 - 5 =
    // 85. Counting the right border, which has no style, would give 78.
    sized.boxSizing = 1;
    sized.width = Px(100);
    sized.paddingLeft = LengthPercentage(10);
    sized.borderLeftWidth = 5;
    sized.borderLeftStyle = 3;
    sized.borderRightWidth = 7; // style none: no border
    LayoutBox sizedBox(BoxKind::BlockContainer, &sized, false);
    browser::layout::ComputeBlockWidth(nullptr, sizedBox, 300, 0, 0, {});
    EXPECT_FLOAT_EQ(sizedBox.content.width, 85);
    // The used border is zero as well, so later steps that read box.border do not see the 7 from
    // the style.
    EXPECT_FLOAT_EQ(sizedBox.border.right, 0);

    // An aspect ratio turns a definite height into a width.
    ComputedStyle ratio = BlockStyle();
    ratio.aspectRatioHasRatio = 1;
    // Without auto the given 2/1 applies as it stands. The width stays auto, so the height of 40
    // decides: 40 * 2 / 1 = 80 instead of filling the 300.
    ratio.aspectRatioAuto = 0;
    ratio.aspectRatioWidth = 2;
    ratio.aspectRatioHeight = 1;
    ratio.height = Px(40);
    LayoutBox ratioBox(BoxKind::BlockContainer, &ratio, false);
    // The height is in pixels, so the basis of 500 does not change the result; it would matter for
    // a percentage height.
    browser::layout::ComputeBlockWidth(nullptr, ratioBox, 300, 0, 0, OptionalSize(500.0f));
    EXPECT_FLOAT_EQ(ratioBox.content.width, 80);

    // Anonymous boxes fill the available width with no edges.
    LayoutBox anonymous(BoxKind::AnonymousBlock, nullptr, true);
    // A leftover value is planted here to show that the width step resets the edges of an
    // anonymous box instead of keeping what was there.
    anonymous.padding.left = 3;
    browser::layout::ComputeBlockWidth(nullptr, anonymous, 123, 0, 0, {});
    EXPECT_FLOAT_EQ(anonymous.content.width, 123);
    EXPECT_FLOAT_EQ(anonymous.padding.left, 0);
}

// Percentages of an unknown height cannot be resolved. A minimum then falls back to 0, a maximum
// to no limit, and a height to no value, which callers must tell apart from a height of 0.
TEST(BoxSizing, HeightsAndLimitsWithoutADefiniteBasis)
{
    ComputedStyle style = BlockStyle();
    style.minHeightAuto = 0;
    style.minHeight = LengthPercentage::Percentage(50);
    style.maxHeight.present = 1;
    style.maxHeight.value = LengthPercentage::Percentage(10);
    browser::layout::SizeLimits limits = browser::layout::MinMaxHeight(style, {});
    EXPECT_FLOAT_EQ(limits.minimum, 0);
    EXPECT_FALSE(limits.hasMaximum);
    // Against 200 the limits are 50% = 100 and 10% = 20. MinMaxHeight returns them as they are,
    // with the maximum below the minimum; settling that conflict is left to the clamping step.
    limits = browser::layout::MinMaxHeight(style, OptionalSize(200.0f));
    EXPECT_FLOAT_EQ(limits.minimum, 100);
    EXPECT_TRUE(limits.hasMaximum);
    EXPECT_FLOAT_EQ(limits.maximum, 20);

    style.height = Percent(50);
    // An empty result means the height behaves as auto.
    EXPECT_FALSE(browser::layout::SpecifiedHeight(style, {}, 300, 0).HasValue());
    EXPECT_FLOAT_EQ(browser::layout::SpecifiedHeight(style, OptionalSize(400.0f), 300, 0).Value(), 200);
    // Clamped: max-height 10% of 400 is 40, min-height 50% is 200; the minimum wins.
    EXPECT_FLOAT_EQ(browser::layout::ClampedSpecifiedHeight(style, OptionalSize(400.0f), 0, 300).Value(), 200);

    style.boxSizing = 1;
    style.height = Px(30);
    // With border-box sizing the last argument, the vertical edges, comes off the height: 30 - 50
    // would be -20, so the content height stops at 0.
    EXPECT_FLOAT_EQ(browser::layout::SpecifiedHeight(style, {}, 300, 50).Value(), 0);
    // Keyword 4 is stretch and takes precedence over the 30 pixels still set above.
    style.heightKeyword = 4;
    style.marginTop = Px(10);
    style.paddingBottom = LengthPercentage::Percentage(10); // of the width: 30
    // The container's 100 less the top margin of 10 and the bottom padding of 30 leaves 60. The
    // vertical padding percentage resolves against the width, 10% of 300, not against the height.
    EXPECT_FLOAT_EQ(browser::layout::SpecifiedHeight(style, OptionalSize(100.0f), 300, 0).Value(), 60);
    // With no definite container size there is nothing to stretch to, so the answer is empty and
    // not zero.
    EXPECT_FALSE(browser::layout::StretchSize(style, 1, {}, 300).HasValue());

    ComputedStyle width = BlockStyle();
    width.minWidthAuto = 0;
    width.minWidth = LengthPercentage::Percentage(50);
    width.maxWidth.present = 1;
    width.maxWidth.value = LengthPercentage::Percentage(50);
    // The width limits follow the same rule as the height limits: without a basis, the percentage
    // minimum becomes 0 and the percentage maximum disappears.
    limits = browser::layout::MinMaxWidthIndefinite(width, {});
    EXPECT_FLOAT_EQ(limits.minimum, 0);
    EXPECT_FALSE(limits.hasMaximum);
}

// A ratio of 0 in the result means there is none. The style's ratio is tried together with the
// content's own: auto prefers the content's ratio, and a degenerate style ratio falls back to it.
TEST(BoxSizing, PreferredAspectRatio)
{
    browser::layout::ReplacedContent image;
    // Just the ratio flag is set, so 200 and 100 serve as the terms of a 2:1 ratio and not as a
    // natural size.
    image.hasIntrinsicRatio = 1;
    image.intrinsicWidth = 200;
    image.intrinsicHeight = 100;
    const struct
    {
        const char* what;
        uint8_t hasRatio;
        uint8_t isAuto;
        float w;
        float h;
        uint8_t boxSizing;
        bool replaced;
        // 1 is block, 2 inline and 17 table-cell. Inline rules out a ratio for ordinary boxes but
        // not for replaced ones, which is why the image rows can use 2.
        uint8_t display;
        float ratio;
        // True when the ratio relates border-box sizes. That takes border-box sizing and a ratio
        // without auto; with auto the ratio stays on the content box.
        bool borderBox;
    } cases[] = {
        {"auto 1/1 on an image keeps the image's ratio", 1, 1, 1, 1, 0, true, 2, 2, false},
        {"1/1 alone overrides it", 1, 0, 1, 1, 0, true, 2, 1, false},
        {"1/1 with border-box relates border boxes", 1, 0, 1, 1, 1, true, 2, 1, true},
        {"auto 1/1 with border-box still content box", 1, 1, 1, 1, 1, false, 1, 1, false},
        {"0/1 is ignored", 1, 0, 0, 1, 0, false, 1, 0, false},
        {"1e30 is ignored", 1, 0, 1e30f, 1, 0, false, 1, 0, false},
        {"0/1 falls back to the image", 1, 0, 0, 1, 0, true, 2, 2, false},
        {"non-replaced inline has none", 1, 0, 3, 1, 0, false, 2, 0, false},
        {"table cells have none", 1, 0, 3, 1, 0, false, 17, 0, false},
    };
    for (const auto& c : cases)
    {
        ComputedStyle style;
        style.display = c.display;
        style.aspectRatioHasRatio = c.hasRatio;
        style.aspectRatioAuto = c.isAuto;
        style.aspectRatioWidth = c.w;
        style.aspectRatioHeight = c.h;
        style.boxSizing = c.boxSizing;
        const browser::layout::AspectRatio got =
            browser::layout::PreferredAspectRatio(style, c.replaced ? &image : nullptr);
        EXPECT_FLOAT_EQ(got.ratio, c.ratio) << c.what;
        EXPECT_EQ(got.appliesToBorderBox, c.borderBox) << c.what;
    }
}

TEST(BoxSizing, ReplacedSizes)
{
    // Here 2 and 1 are ratio terms, as hasIntrinsicSize is not set. Taken for a size they would
    // yield a 2 by 1 box, not the expected 300 by 150.
    browser::layout::ReplacedContent ratioOnly;
    ratioOnly.hasIntrinsicRatio = 1;
    ratioOnly.intrinsicWidth = 2;
    ratioOnly.intrinsicHeight = 1;
    browser::layout::ReplacedContent picture;
    picture.hasIntrinsicSize = 1;
    picture.hasIntrinsicRatio = 1;
    picture.intrinsicWidth = 200;
    picture.intrinsicHeight = 100;

    // With no natural size the width comes from the containing width, or from 300 if that is
    // unknown, and the ratio gives the height: 400 / 2 = 200. Limiting the picture's 200 to 100
    // also rescales the auto height to 50, so the image is not distorted. When both sizes are
    // given, the ratio is not used.
    const struct
    {
        const char* what;
        const browser::layout::ReplacedContent* content;
        TaggedLP width;
        TaggedLP height;
        float maxWidth; // < 0: none
        OptionalSize basisWidth;
        float usedWidth;
        float usedHeight;
    } cases[] = {
        {"only a ratio, no containing width", &ratioOnly, Auto(), Auto(), -1, {}, 300, 150},
        {"only a ratio fills the containing width", &ratioOnly, Auto(), Auto(), -1, OptionalSize(400.0f), 400, 200},
        {"natural size", &picture, Auto(), Auto(), -1, {}, 200, 100},
        {"width given, height from the ratio", &picture, Px(50), Auto(), -1, {}, 50, 25},
        {"height given, width from the ratio", &picture, Auto(), Px(50), -1, {}, 100, 50},
        {"both given", &picture, Px(10), Px(10), -1, {}, 10, 10},
        {"max-width scales the auto height", &picture, Auto(), Auto(), 100, {}, 100, 50},
        {"percentage width without a basis is auto", &picture, Percent(50), Auto(), -1, {}, 200, 100},
    };
    for (const auto& c : cases)
    {
        ComputedStyle style;
        style.display = 2;
        style.width = c.width;
        style.height = c.height;
        // Zero is a valid limit, so a negative number stands for "none" in the table.
        if (c.maxWidth >= 0)
        {
            style.maxWidth.present = 1;
            style.maxWidth.value = LengthPercentage(c.maxWidth);
        }
        const browser::layout::ReplacedContentSize got =
            browser::layout::ReplacedSize(style, *c.content, c.basisWidth, {}, 0);
        EXPECT_FLOAT_EQ(got.width, c.usedWidth) << c.what;
        EXPECT_FLOAT_EQ(got.height, c.usedHeight) << c.what;
    }
}

TEST(BoxSizing, RelativeOffsets)
{
    // A right or bottom offset moves the box the opposite way, hence the negative results. When
    // both sides are set, left wins in ltr, right in rtl, and top wins over bottom. A percentage
    // top without a known height counts as auto, which lets bottom take effect.
    const struct
    {
        const char* what;
        TaggedLP left, right, top, bottom;
        bool rtl;
        OptionalSize basisHeight;
        float dx, dy;
    } cases[] = {
        {"left wins in ltr", Px(5), Px(7), Auto(), Auto(), false, {}, 5, 0},
        {"right wins in rtl", Px(5), Px(7), Auto(), Auto(), true, {}, -7, 0},
        {"right alone", Auto(), Px(7), Auto(), Auto(), false, {}, -7, 0},
        {"percentage left of the width", Percent(10), Auto(), Auto(), Auto(), false, {}, 20, 0},
        {"top 10% without a height is auto", Auto(), Auto(), Percent(10), Auto(), false, {}, 0, 0},
        {"and bottom then moves up", Auto(), Auto(), Percent(10), Px(10), false, {}, 0, -10},
        {"top 10% with a height", Auto(), Auto(), Percent(10), Px(10), false, OptionalSize(50.0f), 0, 5},
    };
    for (const auto& c : cases)
    {
        ComputedStyle style;
        // Position 1 is relative.
        style.position = 1;
        style.left = c.left;
        style.right = c.right;
        style.top = c.top;
        style.bottom = c.bottom;
        // The 200 is the containing width, so a left of 10% gives 20. The height basis is passed
        // separately because it may be unknown.
        const browser::layout::LayoutPoint got = browser::layout::RelativeOffset(&style, 200, c.basisHeight, c.rtl);
        EXPECT_FLOAT_EQ(got.x, c.dx) << c.what;
        EXPECT_FLOAT_EQ(got.y, c.dy) << c.what;
    }
    // The position keeps its default here, so the left offset must have no effect.
    ComputedStyle still;
    still.left = Px(5);
    EXPECT_FLOAT_EQ(browser::layout::RelativeOffset(&still, 200, {}, false).x, 0);
    // Anonymous boxes have no style, so a null style has to yield a zero offset.
    EXPECT_FLOAT_EQ(browser::layout::RelativeOffset(nullptr, 200, {}, false).x, 0);
}

TEST(BoxSizing, RunWidthAddsSpacing)
{
    browser::layout::FixedTextMeasurer measurer;
    ComputedStyle style;
    style.fontSize = 10;
    style.letterSpacing = 2;
    style.wordSpacing = 3;
    // The 15 is the measured text, 5 for each of three characters at font size 10. Letter spacing
    // adds 2 after each character, 6 in total, and word spacing adds 3 for the single space.
    EXPECT_FLOAT_EQ(browser::layout::RunWidth(measurer, "a b", style), 15 + 6 + 3);
    // The no-break space takes word spacing like a normal one, while the soft hyphen at the end
    // adds neither width nor letter spacing, so the sum is unchanged. The literal is split because
    // a hex escape would otherwise swallow the following b as another digit.
    EXPECT_FLOAT_EQ(browser::layout::RunWidth(measurer, "a\xC2\xA0" "b\xC2\xAD", style), 15 + 6 + 3);
    // An empty run must not pick up any spacing.
    EXPECT_FLOAT_EQ(browser::layout::RunWidth(measurer, "", style), 0);
}

// Whether "word" gets a capital depends on the character before it in the inline flow, even when
// that lies in another box. The search therefore leaves the span, skips the empty inline and reads
// the end of the root's first text.
TEST(BoxSizing, CapitalizeLooksAtThePrecedingInlineContent)
{
    ComputedStyle block = BlockStyle();
    ComputedStyle inlineStyle;
    // Transform 1 is capitalize.
    inlineStyle.textTransform = 1;
    const struct
    {
        const char* before;
        const char* expected;
    } cases[] = {
        {"x", "word"},     // directly after a letter: kept
        {"x ", "Word"},    // after a space
        {"x'", "word"},    // the apostrophe is no separator
        {"", "Word"},      // an empty text before
        {"9", "word"},     // digits are word characters
        {"\xE6\xB0\xB4", "word"},
    };
    for (const auto& c : cases)
    {
        // The boxes refer to these text nodes by pointer, so the nodes are declared before the
        // tree and are destroyed after it.
        browser::dom::Text beforeText(c.before);
        browser::dom::Text wordText("word");
        LayoutBox root(BoxKind::BlockContainer, &block, false);
        LayoutBox* first = root.AppendChild(core::Ptr<LayoutBox>(new LayoutBox(BoxKind::Text, &inlineStyle, false)));
        first->SetSource(nullptr, &beforeText);
        LayoutBox* span = root.AppendChild(core::Ptr<LayoutBox>(new LayoutBox(BoxKind::Inline, &inlineStyle, false)));
        // An empty inline box between them is passed over.
        span->AppendChild(core::Ptr<LayoutBox>(new LayoutBox(BoxKind::Inline, &inlineStyle, false)));
        LayoutBox* word = span->AppendChild(core::Ptr<LayoutBox>(new LayoutBox(BoxKind::Text, &inlineStyle, false)));
        word->SetSource(nullptr, &wordText);
        // The returned view may point into this buffer, so the buffer has to stay alive and
        // unchanged while the view is in use.
        core::String buffer;
        const core::StringView shown = browser::layout::TransformedText(*word, buffer);
        EXPECT_EQ(std::string(shown.Begin(), shown.End()), c.expected) << c.before;
    }

    // An atomic inline before stops the search: the word starts fresh.
    browser::dom::Text wordText("word");
    LayoutBox root(BoxKind::BlockContainer, &block, false);
    root.AppendChild(core::Ptr<LayoutBox>(new LayoutBox(BoxKind::AtomicInline, &inlineStyle, false)));
    LayoutBox* word = root.AppendChild(core::Ptr<LayoutBox>(new LayoutBox(BoxKind::Text, &inlineStyle, false)));
    word->SetSource(nullptr, &wordText);
    EXPECT_FALSE(browser::layout::PrecededByWordCharacter(*word));

    // Transform 2 is uppercase, and the language changes its result: in Turkish a small i becomes
    // a dotted capital, which takes two bytes in UTF-8. The five input bytes turn into seven, so
    // the output cannot be assumed to have the input's length.
    ComputedStyle upper;
    upper.textTransform = 2;
    upper.lang = core::String("tr");
    browser::dom::Text small("kilim");
    LayoutBox turkish(BoxKind::Text, &upper, false);
    turkish.SetSource(nullptr, &small);
    core::String buffer;
    const core::StringView shown = browser::layout::TransformedText(turkish, buffer);
    EXPECT_EQ(std::string(shown.Begin(), shown.End()), "K\xC4\xB0L\xC4\xB0M");
}

// The child stretches to 100 less its own top padding of 2 and less those margins that stay inside
// the parent. With both collapsing through, 98 is left; keeping the top margin of 10 gives 88,
// keeping the bottom one of 5 gives 93, and keeping both gives 83.
TEST(BoxSizing, StretchHeightLeavesOutMarginsThatCollapseThroughTheParent)
{
    ComputedStyle rootStyle = BlockStyle();
    ComputedStyle parentStyle = BlockStyle();
    ComputedStyle childStyle = BlockStyle();
    childStyle.marginTop = Px(10);
    childStyle.marginBottom = Px(5);
    childStyle.paddingTop = LengthPercentage(2);
    ComputedStyle flowRoot = BlockStyle();
    flowRoot.displayFlowRoot = 1;

    const struct
    {
        const char* what;
        const ComputedStyle* parent;
        // A padding or border of the parent merely separates the margins here; its own size is not
        // taken off the 100, which is why the result is 88 and not 87.
        float parentPaddingTop;
        float parentBorderBottom;
        float stretch;
    } cases[] = {
        {"both margins collapse through", &parentStyle, 0, 0, 98},
        {"top padding keeps the top margin", &parentStyle, 1, 0, 88},
        {"bottom border keeps the bottom margin", &parentStyle, 0, 1, 93},
        {"a flow root keeps both", &flowRoot, 0, 0, 83},
    };
    for (const auto& c : cases)
    {
        // The parent needs a box above it, since margins do not collapse through a box that has no
        // parent. Without this root the first row would give 83.
        LayoutBox root(BoxKind::BlockContainer, &rootStyle, false);
        LayoutBox* parent = root.AppendChild(core::Ptr<LayoutBox>(new LayoutBox(BoxKind::BlockContainer, c.parent, false)));
        // The edges are set on the box and not in its style, because no layout runs here that
        // would carry them over.
        parent->padding.top = c.parentPaddingTop;
        parent->border.bottom = c.parentBorderBottom;
        // The anonymous wrapper between child and parent must be looked through; the edges that
        // matter are those of the parent above it.
        LayoutBox* wrapper = parent->AppendChild(core::Ptr<LayoutBox>(new LayoutBox(BoxKind::AnonymousBlock, nullptr, true)));
        LayoutBox* child = wrapper->AppendChild(core::Ptr<LayoutBox>(new LayoutBox(BoxKind::BlockContainer, &childStyle, false)));
        const OptionalSize got = browser::layout::StretchHeightInFlow(*child, childStyle, OptionalSize(100.0f), 300);
        ASSERT_TRUE(got.HasValue()) << c.what;
        EXPECT_FLOAT_EQ(got.Value(), c.stretch) << c.what;
    }
    // Directly under the root (an ancestor without a parent) nothing collapses through.
    LayoutBox root(BoxKind::BlockContainer, &rootStyle, false);
    LayoutBox* child = root.AppendChild(core::Ptr<LayoutBox>(new LayoutBox(BoxKind::BlockContainer, &childStyle, false)));
    EXPECT_FLOAT_EQ(browser::layout::StretchHeightInFlow(*child, childStyle, OptionalSize(100.0f), 300).Value(), 83);
    // An unknown container height leaves nothing to stretch to, whatever the margins do.
    EXPECT_FALSE(browser::layout::StretchHeightInFlow(*child, childStyle, {}, 300).HasValue());
}

TEST(BoxSizing, IndependentFormattingContexts)
{
    const struct
    {
        const char* what;
        uint8_t display;
        uint8_t flowRoot;
        // 0 is visible, 1 hidden and 4 clip. Hidden starts a new context, while clip just cuts off
        // the painting and leaves the box in its parent's context.
        uint8_t overflowX;
        // 1 is relative and 2 absolute. Relative moves the box without taking it out of the flow,
        // so it stays in its parent's context.
        uint8_t position;
        // 16 is paint containment and 1 is size containment; of these two, paint is the one that
        // starts a new context.
        uint8_t contain;
        bool independent;
    } cases[] = {
        {"block", 1, 0, 0, 0, 0, false},
        {"flow-root", 1, 1, 0, 0, 0, true},
        {"inline-block", 4, 0, 0, 0, 0, true},
        {"table-cell", 17, 0, 0, 0, 0, true},
        {"overflow hidden", 1, 0, 1, 0, 0, true},
        {"overflow clip", 1, 0, 4, 0, 0, false},
        {"absolute", 1, 0, 0, 2, 0, true},
        {"relative", 1, 0, 0, 1, 0, false},
        {"paint containment", 1, 0, 0, 0, 16, true},
        {"size containment alone", 1, 0, 0, 0, 1, false},
    };
    for (const auto& c : cases)
    {
        ComputedStyle style = BlockStyle();
        style.display = c.display;
        style.displayFlowRoot = c.flowRoot;
        style.overflowX = c.overflowX;
        style.position = c.position;
        style.contain = c.contain;
        LayoutBox box(BoxKind::BlockContainer, &style, false);
        EXPECT_EQ(browser::layout::EstablishesIndependentFormattingContext(box, &style), c.independent) << c.what;
    }

    // The body's overflow belongs to the viewport while the root's is visible.
    ComputedStyle rootStyle = BlockStyle();
    ComputedStyle bodyStyle = BlockStyle();
    // Taken alone, this overflow would make the body independent, as in the "overflow hidden" row.
    // Because it passes to the viewport, it must not count for the body's own box.
    bodyStyle.overflowX = 1;
    browser::dom::Element html("html", browser::dom::HTMLNamespace);
    browser::dom::Element body("body", browser::dom::HTMLNamespace);
    LayoutBox root(BoxKind::BlockContainer, &rootStyle, false);
    // The sources matter here: the rule concerns the body element inside the root element, and a
    // box without its element could not be recognised as either.
    root.SetSource(nullptr, &html);
    LayoutBox* bodyBox = root.AppendChild(core::Ptr<LayoutBox>(new LayoutBox(BoxKind::BlockContainer, &bodyStyle, false)));
    bodyBox->SetSource(nullptr, &body);
    EXPECT_TRUE(browser::layout::BodyOverflowPropagates(*bodyBox));
    EXPECT_FALSE(browser::layout::EstablishesIndependentFormattingContext(*bodyBox, &bodyStyle));
    // The box refers to this style, so the change takes effect without rebuilding the tree.
    // Setting one axis on the root is enough: the body then keeps its overflow and becomes
    // independent.
    rootStyle.overflowY = 2;
    EXPECT_FALSE(browser::layout::BodyOverflowPropagates(*bodyBox));
    EXPECT_TRUE(browser::layout::EstablishesIndependentFormattingContext(*bodyBox, &bodyStyle));

    // A fieldset always is one, whatever its style.
    browser::dom::Element fieldset("fieldset", browser::dom::HTMLNamespace);
    // The box has no style, so the answer can come from the element alone, and the check has to
    // handle the null style.
    LayoutBox fieldsetBox(BoxKind::BlockContainer, nullptr, false);
    fieldsetBox.SetSource(nullptr, &fieldset);
    EXPECT_TRUE(browser::layout::EstablishesIndependentFormattingContext(fieldsetBox, nullptr));
}
}
