// Min-content and max-content widths of boxes and of inline content, measured with the fixed
// text measurer (at font size 10 every character and space is 5 wide).

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/layout/FixedTextMeasurer.h"
#include "browser/layout/IntrinsicSizes.h"
#include "browser/layout/LayoutThreadState.h"
#include "browser/style/ComputedStyle.h"

#include <gtest/gtest.h>

#include <deque>

namespace intrinsic_size_tests
{
using browser::layout::BoxKind;
using browser::layout::ContentSizes;
using browser::layout::LayoutBox;
using browser::style::ComputedStyle;
using browser::style::LengthPercentage;

namespace
{
    // Keeps the styles and DOM nodes that a test's boxes point at.
    class IntrinsicFixture
    {
    public:
        // Boxes keep a pointer to the returned style, so a test can change it after building the
        // box and the next measurement sees the change. The display numbers used in this file are
        // 1 for blocks, 2 for text and inline boxes, 4 for inline-blocks and 5 for flex
        // containers.
        ComputedStyle& Style(uint8_t display = 1)
        {
            ComputedStyle& style = m_styles.emplace_back();
            style.display = display;
            style.fontSize = 10;
            return style;
        }

        // The parent owns the new box, so the returned pointer is good as long as the parent
        // lives. A null style makes the box anonymous.
        LayoutBox* Add(LayoutBox* parent, BoxKind kind, const ComputedStyle* style)
        {
            return parent->AppendChild(core::Ptr<LayoutBox>(new LayoutBox(kind, style, style == nullptr)));
        }

        LayoutBox* AddText(LayoutBox* parent, const char* text, const ComputedStyle* style)
        {
            LayoutBox* box = Add(parent, BoxKind::Text, style);
            // The text node must outlive the box that points at it, so it goes into the fixture
            // and not into a local.
            box->SetSource(nullptr, &m_texts.emplace_back(text));
            return box;
        }

        LayoutBox* AddElement(LayoutBox* parent, BoxKind kind, const ComputedStyle* style, const char* name)
        {
            LayoutBox* box = Add(parent, kind, style);
            box->SetSource(nullptr, &m_elements.emplace_back(name, browser::dom::HTMLNamespace));
            return box;
        }

        // A fixed-width inline-block.
        LayoutBox* AddInlineBlock(LayoutBox* parent, float width)
        {
            ComputedStyle& style = Style(4);
            // Kind 0 makes the width use the length in value; without it the value would not count
            // and the box would be sized by its empty content.
            style.width.kind = 0;
            style.width.value = LengthPercentage(width);
            return Add(parent, BoxKind::AtomicInline, &style);
        }

        ContentSizes Measure(LayoutBox& box)
        {
            // A new sizer is made for each call, so a result that survives between two calls must
            // have been kept on the boxes, not in the sizer.
            return browser::layout::IntrinsicSizer(m_measurer).Contribution(box, 0);
        }

        // Public because some tests build their own sizer or call ShrinkToFitWidth with the same
        // measurer.
        browser::layout::FixedTextMeasurer m_measurer;

    private:
        // Deques are used because appending to them leaves existing elements where they are. A
        // vector could reallocate and leave the boxes with dangling pointers. Tests declare the
        // fixture before their boxes, so the boxes are destroyed first.
        std::deque<ComputedStyle> m_styles;
        std::deque<browser::dom::Text> m_texts;
        std::deque<browser::dom::Element> m_elements;
    };

    void ExpectSizes(ContentSizes got, float minContent, float maxContent, const char* what)
    {
        EXPECT_FLOAT_EQ(got.minContent, minContent) << what;
        EXPECT_FLOAT_EQ(got.maxContent, maxContent) << what;
    }
}

TEST(IntrinsicSizes, BoxesOfEachKind)
{
    IntrinsicFixture f;
    {
        LayoutBox empty(BoxKind::BlockContainer, &f.Style(), false);
        ExpectSizes(f.Measure(empty), 0, 0, "an empty block");
        ComputedStyle& minimum = f.Style();
        // The automatic minimum must be switched off for minWidth to apply. The block is empty, so
        // the floor of 50 raises both sizes from 0.
        minimum.minWidthAuto = 0;
        minimum.minWidth = LengthPercentage(50);
        LayoutBox clamped(BoxKind::BlockContainer, &minimum, false);
        ExpectSizes(f.Measure(clamped), 50, 50, "min-width 50px");
        ComputedStyle& indented = f.Style();
        indented.textIndent = LengthPercentage(10);
        LayoutBox indentBox(BoxKind::BlockContainer, &indented, false);
        ExpectSizes(f.Measure(indentBox), 10, 10, "text-indent 10px");
    }
    {
        // A percentage width has nothing to resolve against while intrinsic sizes are computed.
        // The min-content size then drops to 0, while max-content keeps the natural width of 80.
        ComputedStyle& image = f.Style(2);
        image.width.kind = 0;
        image.width.value = LengthPercentage::Percentage(50);
        LayoutBox box(BoxKind::Inline, &image, false);
        browser::layout::ReplacedContent picture;
        picture.hasIntrinsicSize = picture.hasIntrinsicRatio = 1;
        picture.intrinsicWidth = 80;
        picture.intrinsicHeight = 40;
        box.SetReplaced(picture);
        ExpectSizes(f.Measure(box), 0, 80, "a 50% image can shrink to nothing");

        ComputedStyle& ratioOnly = f.Style(2);
        LayoutBox svg(BoxKind::Inline, &ratioOnly, false);
        browser::layout::ReplacedContent vector;
        vector.hasIntrinsicRatio = 1;
        // With hasIntrinsicSize unset, 2 and 1 are just the terms of the ratio. Neither may leak
        // out as a width, so both sizes are 0.
        vector.intrinsicWidth = 2;
        vector.intrinsicHeight = 1;
        svg.SetReplaced(vector);
        ExpectSizes(f.Measure(svg), 0, 0, "a ratio without a natural size");
    }
    {
        // The definite height is carried through the ratio: 100 * 2 / 1 = 200. The box has no
        // content, so the width can come from nowhere else.
        ComputedStyle& ratio = f.Style();
        ratio.aspectRatioHasRatio = 1;
        ratio.aspectRatioAuto = 0;
        ratio.aspectRatioWidth = 2;
        ratio.aspectRatioHeight = 1;
        ratio.height.kind = 0;
        ratio.height.value = LengthPercentage(100);
        LayoutBox box(BoxKind::BlockContainer, &ratio, false);
        ExpectSizes(f.Measure(box), 200, 200, "aspect-ratio 2/1 with height 100px");
    }
    {
        ComputedStyle& flex = f.Style(5);
        // The gap counts as a length once the normal flag is cleared. Three items have two gaps
        // between them: 3 * 10 + 2 * 5 = 40. A row that cannot wrap has no narrower layout, so
        // min-content is 40 too.
        flex.columnGapNormal = 0;
        flex.columnGap = LengthPercentage(5);
        LayoutBox box(BoxKind::BlockContainer, &flex, false);
        for (int i = 0; i < 3; ++i)
        {
            ComputedStyle& item = f.Style();
            item.width.kind = 0;
            item.width.value = LengthPercentage(10);
            f.Add(&box, BoxKind::BlockContainer, &item);
        }
        ExpectSizes(f.Measure(box), 40, 40, "a flex row of three 10px items with 5px gaps");
        // The style is edited in place under the same box. With wrapping, the items may take a
        // line each, so min-content falls to one item, 10, while max-content still has them all on
        // one line with their gaps.
        flex.flexWrap = 1;
        // Drops any result stored for the non-wrapping row, which would no longer match the style.
        box.intrinsicCache = {};
        ExpectSizes(f.Measure(box), 10, 40, "wrapping: the widest item");
        // In a column the items are stacked, so neither their widths nor the column gap add up
        // across the box, and both sizes are the widest item.
        flex.flexDirection = 2;
        ExpectSizes(f.Measure(box), 10, 10, "a column");
    }
    {
        // For max-content the two floats stand side by side, 100 + 50 = 150, which beats the
        // block's 120. For min-content the floats may drop below each other, so the widest single
        // child, 120, decides.
        LayoutBox block(BoxKind::BlockContainer, &f.Style(), false);
        for (float width : {100.0f, 50.0f})
        {
            ComputedStyle& floated = f.Style();
            floated.cssFloat = 1;
            floated.width.kind = 0;
            floated.width.value = LengthPercentage(width);
            f.Add(&block, BoxKind::BlockContainer, &floated);
        }
        ComputedStyle& child = f.Style();
        child.width.kind = 0;
        child.width.value = LengthPercentage(120);
        f.Add(&block, BoxKind::BlockContainer, &child);
        ExpectSizes(f.Measure(block), 120, 150, "floats side by side beside a block");
    }
    {
        // The words are 2 * 5 = 10 and 4 * 5 = 20 wide and the whole text is 7 * 5 = 35. A sizing
        // keyword picks one width for the box, so its min-content and max-content contributions
        // are equal.
        ComputedStyle& keyword = f.Style();
        keyword.widthKeyword = 1;
        LayoutBox block(BoxKind::BlockContainer, &keyword, false);
        f.AddText(&block, "aa bbbb", &f.Style(2));
        ExpectSizes(f.Measure(block), 20, 20, "width: min-content");
        // Changing the keyword without touching intrinsicCache works because no LayoutRunScope is
        // active here, and results are kept only during a run.
        keyword.widthKeyword = 2;
        ExpectSizes(f.Measure(block), 35, 35, "width: max-content");
        // The fit-content limit of 25 lies between min-content 20 and max-content 35, so it is
        // used as it is: min(35, max(20, 25)) = 25.
        keyword.widthKeyword = 3;
        keyword.widthFitContent.present = 1;
        keyword.widthFitContent.value = LengthPercentage(25);
        ExpectSizes(f.Measure(block), 25, 25, "width: fit-content(25px)");
        // The available width of 30 must not widen the box past its own fit-content limit.
        EXPECT_FLOAT_EQ(browser::layout::ShrinkToFitWidth(f.m_measurer, block, 30, {}), 25);
    }
}

TEST(IntrinsicSizes, InlineContent)
{
    const struct
    {
        const char* what;
        // Some literals are cut in two after a hex escape. A hex escape takes in as many hex
        // digits as follow it, so a letter such as b or c right after it would become part of the
        // number.
        const char* first;
        // Values 0, 3 and 5 let lines wrap between words, while 1 and 2 do not. A newline still
        // ends a line under 2, 3 and 5.
        uint8_t whiteSpace;
        // The widest piece between two places where a line may break. A piece that ends at a soft
        // hyphen includes the visible hyphen: "aaaa" gives 4 * 5 + 5 = 25. With two soft hyphens
        // the pieces are 15, 20 and 5, so the result is 20.
        float minContent;
        // The widest line when only forced breaks are taken, so an unused soft hyphen adds no
        // width. "ab" and "cde" on two lines give 15, not 25. Spaces that collapse count once and
        // those at the line's ends not at all, so "   a    bb  " is as wide as "a bb", 20.
        float maxContent;
    } cases[] = {
        {"two words", "a bb", 0, 10, 20},
        {"nowrap keeps them together", "a bb", 1, 20, 20},
        {"leading and collapsed spaces", "   a    bb  ", 0, 10, 20},
        {"pre keeps lines", "ab\ncde", 2, 15, 15},
        {"pre keeps spaces", "a  b", 2, 20, 20},
        {"pre-wrap lets spaces hang", "a  bb", 3, 10, 25},
        {"pre-line breaks at newlines", "aa \n bbb", 5, 15, 15},
        {"a left-to-right mark between spaces is one space", "a \xE2\x80\x8E b", 0, 5, 15},
        {"a zero width space breaks", "aa\xE2\x80\x8B" "bb", 0, 10, 20},
        {"but not in nowrap", "aa\xE2\x80\x8B" "bb", 1, 20, 20},
        {"a soft hyphen may end a line, with the hyphen", "aaaa\xC2\xAD" "bb", 0, 25, 30},
        {"each of two soft hyphens", "aa\xC2\xAD" "bbb\xC2\xAD" "c", 0, 20, 30},
        {"a soft hyphen in pre-wrap", "aaaa\xC2\xAD" "bb", 3, 25, 30},
        {"a soft hyphen in pre-line", "aaaa\xC2\xAD" "bb", 5, 25, 30},
        {"no soft hyphen in nowrap", "aaaa\xC2\xAD" "bb", 1, 30, 30},
        {"no soft hyphen in pre", "aaaa\xC2\xAD" "bb", 2, 30, 30},
        {"a soft hyphen starting a word ends nothing", "a \xC2\xAD" "bbbb", 0, 20, 30},
        {"a soft hyphen before a space adds no hyphen", "aaaa\xC2\xAD bb", 0, 20, 35},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each row gets its own fixture and block, so no style, text or stored size carries over
        // from the row before.
        IntrinsicFixture f;
        LayoutBox block(BoxKind::BlockContainer, &f.Style(), false);
        ComputedStyle& text = f.Style(2);
        // The mode is set on the text's style alone; the block around it keeps the default.
        text.whiteSpace = c.whiteSpace;
        f.AddText(&block, c.first, &text);
        ExpectSizes(f.Measure(block), c.minContent, c.maxContent, c.what);
    }
}

TEST(IntrinsicSizes, AtomicsTabsWbrAndFloatsInline)
{
    IntrinsicFixture f;
    ComputedStyle& text = f.Style(2);
    {
        // Spaces before an inline-block are placed once; spaces at the line start add nothing.
        LayoutBox block(BoxKind::BlockContainer, &f.Style(), false);
        f.AddText(&block, "  a   ", &text);
        f.AddInlineBlock(&block, 20);
        f.AddText(&block, "   ", &text);
        f.AddInlineBlock(&block, 30);
        // The spaces after "a" collapse to one of 5, as do those between the inline-blocks. Lines
        // may break around both inline-blocks, so the wider one alone, 30, is the min-content
        // width.
        ExpectSizes(f.Measure(block), 30, 5 + 5 + 20 + 5 + 30, "spaces around inline-blocks");
    }
    {
        // A space is measured in the font of the text it belongs to, not in that of what follows
        // it (the line builder places it so): otherwise a float sized to its content wraps.
        ComputedStyle& big = f.Style(2);
        big.fontSize = 40;
        LayoutBox before(BoxKind::BlockContainer, &f.Style(), false);
        f.AddText(&before, "a ", &text);
        LayoutBox* atomic = f.AddInlineBlock(&before, 20);
        // The style was created as a mutable object by the fixture, so casting const away is
        // legal. At font size 40 a space would be 20 wide, and measuring it with the wrong font
        // would give 45 instead of 30.
        const_cast<ComputedStyle*>(atomic->StyleForQueries())->fontSize = 40;
        ExpectSizes(f.Measure(before), 20, 5 + 5 + 20, "a space before an inline-block in a larger font");
        LayoutBox words(BoxKind::BlockContainer, &f.Style(), false);
        f.AddText(&words, "a ", &text);
        // The letter is 20 wide at font size 40, while the space before it stays 5 because it
        // belongs to the small text.
        f.AddText(&words, "b", &big);
        ExpectSizes(f.Measure(words), 20, 5 + 5 + 20, "a space before text in a larger font");
    }
    {
        // tab-size 8 spaces of 4px at font size 8: T = 32.
        ComputedStyle& pre = f.Style(2);
        // The tab has to be preserved; in a collapsing mode it would turn into an ordinary space
        // and no tab stop would be involved.
        pre.whiteSpace = 2;
        pre.fontSize = 8;
        // The run after the inline-block holds only the tab's advance.
        const struct
        {
            // The width in front of the tab decides how far it reaches. From 10 the next stop is
            // 32, so the tab advances 22, and the widest piece is max(10, 22) = 22. From 32, which
            // is itself a stop, it goes on to 64 and advances a full 32.
            float before;
            float minContent;
            float maxContent;
        } tabs[] = {{10, 22, 32}, {32, 32, 64}};
        for (const auto& c : tabs)
        {
            LayoutBox block(BoxKind::BlockContainer, &f.Style(), false);
            f.AddInlineBlock(&block, c.before);
            f.AddText(&block, "\t", &pre);
            ExpectSizes(f.Measure(block), c.minContent, c.maxContent, "a tab to the next stop");
        }
    }
    {
        ComputedStyle& nowrap = f.Style(2);
        nowrap.whiteSpace = 1;
        for (const auto& c : {std::pair<const ComputedStyle*, float>{&text, 10}, {&nowrap, 20}})
        {
            LayoutBox block(BoxKind::BlockContainer, &f.Style(), false);
            f.AddText(&block, "aa", c.first);
            // The element offers a break between "aa" and "bb", so normal text shrinks to one
            // word, 10. Under nowrap it offers none and the four letters stay together at 20.
            f.AddElement(&block, BoxKind::Inline, c.first, "wbr");
            f.AddText(&block, "bb", c.first);
            ExpectSizes(f.Measure(block), c.second, 20, "wbr");
        }
    }
    {
        // White space that does not wrap gives no break opportunity around inline-blocks: they and
        // the spaces between them are one piece (KaTeX sizes each part of a formula so).
        ComputedStyle& nowrapBlock = f.Style();
        // Two adjacent inline-blocks have no text between them whose style could forbid a break,
        // so the rule has to come from the box that contains them. That is why the block carries
        // the mode as well as the text.
        nowrapBlock.whiteSpace = 1;
        ComputedStyle& nowrapText = f.Style(2);
        nowrapText.whiteSpace = 1;
        ComputedStyle& preBlock = f.Style();
        preBlock.whiteSpace = 2;
        LayoutBox together(BoxKind::BlockContainer, &nowrapBlock, false);
        f.AddInlineBlock(&together, 20);
        f.AddInlineBlock(&together, 30);
        f.AddText(&together, "a", &nowrapText);
        ExpectSizes(f.Measure(together), 55, 55, "inline-blocks in nowrap");
        LayoutBox spaced(BoxKind::BlockContainer, &nowrapBlock, false);
        f.AddInlineBlock(&spaced, 20);
        f.AddText(&spaced, " ", &nowrapText);
        f.AddInlineBlock(&spaced, 30);
        ExpectSizes(f.Measure(spaced), 55, 55, "inline-blocks and a space in nowrap");
        LayoutBox pre(BoxKind::BlockContainer, &preBlock, false);
        f.AddInlineBlock(&pre, 20);
        f.AddInlineBlock(&pre, 30);
        ExpectSizes(f.Measure(pre), 50, 50, "inline-blocks in pre");
        // Here the block itself allows wrapping and only the inline box forbids it. The sizer must
        // therefore look at the inline box that directly holds the inline-blocks, not at the
        // block.
        LayoutBox inSpan(BoxKind::BlockContainer, &f.Style(), false);
        LayoutBox* span = f.Add(&inSpan, BoxKind::Inline, &nowrapText);
        f.AddInlineBlock(span, 20);
        f.AddInlineBlock(span, 30);
        ExpectSizes(f.Measure(inSpan), 50, 50, "inline-blocks in a nowrap inline box");
        // The counterpart with normal white space: a break between the two is allowed, so
        // min-content is the wider one, 30, and max-content the sum, 50.
        LayoutBox apart(BoxKind::BlockContainer, &f.Style(), false);
        f.AddInlineBlock(&apart, 20);
        f.AddInlineBlock(&apart, 30);
        ExpectSizes(f.Measure(apart), 30, 50, "inline-blocks that may wrap");
    }
    {
        LayoutBox block(BoxKind::BlockContainer, &f.Style(), false);
        f.AddText(&block, "x", &text);
        for (float width : {100.0f, 50.0f})
        {
            ComputedStyle& floated = f.Style();
            floated.cssFloat = 1;
            floated.width.kind = 0;
            floated.width.value = LengthPercentage(width);
            f.Add(&block, BoxKind::BlockContainer, &floated);
        }
        f.AddText(&block, "y", &text);
        // The floats are taken out of the line, so "x" and "y" form one text line of 10.
        // Max-content puts both floats beside it, 100 + 50 + 10 = 160; min-content is the widest
        // float.
        ExpectSizes(f.Measure(block), 100, 160, "floats among inline content");
    }
    {
        // Inline box edges belong to the first and last pieces only.
        ComputedStyle& span = f.Style(2);
        span.paddingLeft = LengthPercentage(3);
        span.marginRight.kind = 0;
        span.marginRight.value = LengthPercentage(4);
        LayoutBox block(BoxKind::BlockContainer, &f.Style(), false);
        LayoutBox* first = f.Add(&block, BoxKind::Inline, &span);
        f.AddText(first, "ab", &text);
        // The text is a single piece and so both first and last: it carries the left padding and
        // the right margin, 3 + 10 + 4 = 17, in both sizes.
        ExpectSizes(f.Measure(block), 17, 17, "an inline box with its edges");
    }
}

TEST(IntrinsicSizes, CacheAndDefiniteHeights)
{
    IntrinsicFixture f;
    LayoutBox block(BoxKind::BlockContainer, &f.Style(), false);
    // A local node, not one made by AddText, so that the test can change its data while the box
    // still points at it.
    browser::dom::Text text("abc");
    LayoutBox* leaf = f.Add(&block, BoxKind::Text, &f.Style(2));
    leaf->SetSource(nullptr, &text);
    {
        browser::layout::LayoutRunScope run;
        ExpectSizes(f.Measure(block), 15, 15, "first");
        // The text changes without the boxes being told. A fresh measurement would give 6 * 5 =
        // 30, so the old 15 proves that the stored size was returned.
        text.data = core::String("abcdef");
        ExpectSizes(f.Measure(block), 15, 15, "the same run answers from the cache");
    }
    {
        // A run with caches off must not return the 15 stored during the earlier run, although
        // that run used the same boxes.
        browser::layout::LayoutRunScope run(true);
        ExpectSizes(f.Measure(block), 30, 30, "caches off");
    }
    ExpectSizes(f.Measure(block), 30, 30, "no run: nothing cached");

    // Percentage heights resolve through the chain of parents; quirks mode skips auto blocks.
    ComputedStyle& outer = f.Style();
    outer.height.kind = 0;
    outer.height.value = LengthPercentage(200);
    // One style serves three boxes, and each resolves its 50% against its own parent: 200 gives
    // 100 for the middle box and 50 for the inner one.
    ComputedStyle& half = f.Style();
    half.height.kind = 0;
    half.height.value = LengthPercentage::Percentage(50);
    ComputedStyle& quirkyAuto = f.Style();
    quirkyAuto.quirksMode = 2;
    LayoutBox root(BoxKind::BlockContainer, &outer, false);
    LayoutBox* middle = f.Add(&root, BoxKind::BlockContainer, &half);
    LayoutBox* inner = f.Add(middle, BoxKind::BlockContainer, &half);
    browser::layout::IntrinsicSizer sizer(f.m_measurer);
    EXPECT_FLOAT_EQ(sizer.DefiniteHeight(inner).Value(), 50);
    LayoutBox* skipped = f.Add(inner, BoxKind::BlockContainer, &quirkyAuto);
    LayoutBox* innermost = f.Add(skipped, BoxKind::BlockContainer, &half);
    // The box between has an automatic height, which would normally leave the percentage
    // unresolved. In quirks mode the search goes past it to the 50 of its parent, and half of that
    // is 25.
    EXPECT_FLOAT_EQ(sizer.DefiniteHeight(innermost).Value(), 25);
    // An automatic height is reported as no value, not as 0, so callers have to check before
    // reading it.
    EXPECT_FALSE(sizer.DefiniteHeight(&block).HasValue());
    // This sizer is told to treat the middle box as 10 high in place of its computed 100, and the
    // inner box follows with 5.
    browser::layout::IntrinsicSizer overridden(f.m_measurer, middle, browser::layout::OptionalSize(10.0f));
    EXPECT_FLOAT_EQ(overridden.DefiniteHeight(inner).Value(), 5);
}

TEST(IntrinsicSizes, DeepNestingCountsAsEmptyInsteadOfOverflowing)
{
    IntrinsicFixture f;
    ComputedStyle& style = f.Style();
    LayoutBox root(BoxKind::BlockContainer, &style, false);
    LayoutBox* deepest = &root;
    // The boxes share one style, and the only content is a 15 wide text at the very bottom.
    for (int i = 0; i < 30000; ++i)
        deepest = f.Add(deepest, BoxKind::BlockContainer, &style);
    f.AddText(deepest, "abc", &f.Style(2));
    const ContentSizes sizes = f.Measure(root);
    // An upper bound and not an exact size: a sizer that gives up at some depth reports the rest
    // as empty, while one that gets to the text reports 15. What matters is that the call returns.
    EXPECT_LE(sizes.maxContent, 15);
}
}
