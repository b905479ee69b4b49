// Computed-value texts of content, radii, insets, margins, paddings, borders, sizes, flex-basis,
// gaps and text-overflow, with and without a laid-out box.

#include "browser/css/ComputedBoxText.h"
#include "browser/layout/LayoutBox.h"
#include "browser/style/ComputedStyle.h"

#include <gtest/gtest.h>

#include <string>

namespace computed_box_text_tests
{
using namespace browser::css;
using browser::layout::BoxKind;
using browser::layout::LayoutBox;
using browser::style::ComputedStyle;
using browser::style::LengthPercentage;
using browser::style::TaggedLP;

namespace
{
    // Copies Length() characters from Data(), so the text needs no terminator, and gtest can print
    // the result when a comparison fails.
    std::string Text(const core::String& text)
    {
        return std::string(text.Data(), text.Length());
    }

    // Sets the value and leaves kind at its default. For the insets and widths used here that
    // default means a length, while SerializeDecorationLength writes a default TaggedLP as "auto",
    // so the meaning of kind has to be looked up per property.
    TaggedLP Length(float px)
    {
        TaggedLP value;
        value.value = LengthPercentage(px);
        return value;
    }

    // Kinds used below: 0 is a quoted string, 1 attr(), 2 counter(), 3 counters(), 4 open-quote, 7
    // no-close-quote and 8 url(). Style 1 is left out of the written counter, so the default
    // argument gives plain counter(c); the separator shows up for kind 3.
    browser::style::ContentItem Item(uint8_t kind, const char* text, uint8_t style = 1, const char* separator = "")
    {
        browser::style::ContentItem item;
        item.kind = kind;
        item.text = text;
        item.style = style;
        item.separator = separator;
        return item;
    }

    // A root at the page origin with a block child, laid out: content 100 x 40 at (20, 30),
    // paddings 10, borders 1, margins 5.
    struct BoxTree
    {
        // The boxes take pointers to these styles and child.parent points at root, so the styles
        // are declared first and a test works on the tree in place. In a copy, child.parent would
        // still point into the source tree.
        ComputedStyle rootStyle;
        ComputedStyle childStyle;
        LayoutBox root{BoxKind::BlockContainer, &rootStyle, false};
        LayoutBox child{BoxKind::BlockContainer, &childStyle, false};

        BoxTree()
        {
            // Rectangles read x, y, width, height. This content is 800 wide while the inset tests
            // pass a 1000 wide viewport, so the result tells which base a percentage used: 10% is
            // 80px here and would be 100px there.
            root.content = {0, 0, 800, 600};
            child.parent = &root;
            child.content = {20, 30, 100, 40};
            child.padding = {10, 10, 10, 10};
            child.border = {1, 1, 1, 1};
            child.margin = {5, 5, 5, 5};
        }
    };
}

TEST(ComputedContentText, ItemsByKind)
{
    ComputedStyle style;
    EXPECT_EQ(Text(SerializeComputedContent(style)), "normal");
    style.contentNone = 1;
    EXPECT_EQ(Text(SerializeComputedContent(style)), "none");

    style.contentNone = 0;
    // Kind 1 makes the item list count; with the default kind the same function gives "normal",
    // and contentNone gives "none".
    style.contentKind = 1;
    style.content.PushBack(Item(0, "a"));
    style.content.PushBack(Item(1, "title"));
    style.content.PushBack(Item(2, "c"));
    style.content.PushBack(Item(3, "c", 4, "."));
    style.content.PushBack(Item(4, ""));
    style.content.PushBack(Item(2, "d", 6));
    // The separator is a lone double quote, which has to come back escaped inside the quoted
    // argument of counters().
    style.content.PushBack(Item(3, "e", 1, "\""));
    style.content.PushBack(Item(8, "x.png"));
    style.content.PushBack(Item(7, ""));
    EXPECT_EQ(Text(SerializeComputedContent(style)),
              "\"a\" attr(title) counter(c) counters(c, \".\", upper-roman) open-quote counter(d, upper-alpha) "
              "counters(e, \"\\\"\") url(\"x.png\") no-close-quote");
}

TEST(ComputedBoxText, RadiiSidesAndKeywords)
{
    // Two equal halves of a pair collapse to one value; differing ones are both written,
    // horizontal first.
    EXPECT_EQ(Text(SerializeLengthPercentagePair(LengthPercentage(10), LengthPercentage(10))), "10px");
    EXPECT_EQ(Text(SerializeLengthPercentagePair(LengthPercentage(10), LengthPercentage::Percentage(20))), "10px 20%");

    // The result is the side index, 0 top, 1 right, 2 bottom, 3 left, and 4 means no match. The
    // whole name has to fit prefix, side and suffix, so a different suffix or a trailing dash
    // gives 4.
    EXPECT_EQ(MatchSidePropertyName("margin-left", "margin", ""), 3u);
    EXPECT_EQ(MatchSidePropertyName("border-bottom-width", "border", "-width"), 2u);
    EXPECT_EQ(MatchSidePropertyName("border-bottom-style", "border", "-width"), 4u);
    EXPECT_EQ(MatchSidePropertyName("margin-top-", "margin", ""), 4u);

    ComputedStyle style;
    // A width of 5 is stored, but border styles 0 (none) and 1 (hidden) force the computed width
    // to 0px. It appears once the style is 4.
    style.borderTopWidth = 5;
    EXPECT_EQ(Text(SerializeBorderWidthSide(style, 0)), "0px") << "style none";
    style.borderTopStyle = 1;
    EXPECT_EQ(Text(SerializeBorderWidthSide(style, 0)), "0px") << "style hidden";
    style.borderTopStyle = 4;
    EXPECT_EQ(Text(SerializeBorderWidthSide(style, 0)), "5px");
    // No left width was set, so giving the side a visible style brings out the initial 3px.
    style.borderLeftStyle = 4;
    EXPECT_EQ(Text(SerializeBorderWidthSide(style, 3)), "3px") << "the initial width";

    // While the argument is absent, keyword 3 is the bare word; with it present, the argument goes
    // in parentheses. Keyword 2 ignores the argument even when it is there.
    browser::style::OptionalLP fit;
    EXPECT_EQ(Text(SerializeSizingKeyword(3, fit)), "fit-content");
    fit.present = 1;
    fit.value = LengthPercentage::Percentage(50);
    EXPECT_EQ(Text(SerializeSizingKeyword(3, fit)), "fit-content(50%)");
    EXPECT_EQ(Text(SerializeSizingKeyword(2, fit)), "max-content");

    browser::style::TextOverflowSide side;
    EXPECT_EQ(Text(SerializeTextOverflowSide(side)), "clip");
    side.kind = 1;
    EXPECT_EQ(Text(SerializeTextOverflowSide(side)), "ellipsis");
    side.kind = 2;
    side.text = "..";
    EXPECT_EQ(Text(SerializeTextOverflowSide(side)), "\"..\"");

    EXPECT_EQ(Text(SerializeFlexBasis(style)), "auto");
    style.flexBasisKeyword = 1;
    EXPECT_EQ(Text(SerializeFlexBasis(style)), "min-content");
    // The keyword from the step above is still set, so this also fixes the precedence: content
    // wins over min-content.
    style.flexBasisContent = 1;
    EXPECT_EQ(Text(SerializeFlexBasis(style)), "content");

    // The flag stands for "normal" and hides the length passed with it; the 4px is not written.
    EXPECT_EQ(Text(SerializeGap(LengthPercentage(4), true)), "normal");
    EXPECT_EQ(Text(SerializeGap(LengthPercentage::Percentage(5), false)), "5%");
}

TEST(ComputedBoxText, MarginsPaddingsAndSizesUseTheBoxWhenLaidOut)
{
    BoxTree tree;
    ComputedStyle& style = tree.childStyle;
    // Kind 1 is "auto". Without a box that word is the answer; with one, the used margin of 5px
    // replaces it. The 3% padding below gives way to the box's 10px in the same manner.
    style.marginLeft.kind = 1;
    style.paddingTop = LengthPercentage::Percentage(3);
    EXPECT_EQ(Text(SerializeResolvedMargin(style, nullptr, 3)), "auto");
    EXPECT_EQ(Text(SerializeResolvedMargin(style, &tree.child, 3)), "5px");
    EXPECT_EQ(Text(SerializeResolvedPadding(style, nullptr, 0)), "3%");
    EXPECT_EQ(Text(SerializeResolvedPadding(style, &tree.child, 0)), "10px");

    EXPECT_EQ(Text(SerializeResolvedSize(style, &tree.child, SizeAxis::Width)), "100px");
    // With boxSizing 1 the reported size is the border box: 100 + 10 + 10 + 1 + 1 = 122 wide and
    // 40 + 22 = 62 high. Before this line the content width alone was reported.
    style.boxSizing = 1;
    EXPECT_EQ(Text(SerializeResolvedSize(style, &tree.child, SizeAxis::Width)), "122px");
    EXPECT_EQ(Text(SerializeResolvedSize(style, &tree.child, SizeAxis::Height)), "62px");

    // Inline boxes count only once laid out; text boxes never.
    tree.child.kind = BoxKind::Inline;
    EXPECT_EQ(Text(SerializeResolvedSize(style, &tree.child, SizeAxis::Width)), "auto");
    // The geometry was there before; this flag is what turns the inline box from "auto" to its
    // used 122px.
    tree.child.hasLayoutResult = 1;
    EXPECT_EQ(Text(SerializeResolvedSize(style, &tree.child, SizeAxis::Width)), "122px");
    tree.child.kind = BoxKind::Text;
    EXPECT_EQ(Text(SerializeResolvedMargin(style, &tree.child, 3)), "auto");

    // A table column reports its computed width.
    tree.child.kind = BoxKind::TableColumn;
    style.display = 16;
    EXPECT_EQ(Text(SerializeResolvedSize(style, &tree.child, SizeAxis::Width)), "auto");
    // The box still holds a 100px content width and boxSizing is still 1, yet the column gives the
    // plain 7px from the style, with no padding or border added.
    style.width = Length(7);
    EXPECT_EQ(Text(SerializeResolvedSize(style, &tree.child, SizeAxis::Width)), "7px");

    ComputedStyle unboxed;
    // Width keyword 3 picks up the fit-content argument stored beside it, while height keyword 2
    // needs none.
    unboxed.widthKeyword = 3;
    unboxed.widthFitContent.present = 1;
    unboxed.widthFitContent.value = LengthPercentage::Percentage(50);
    EXPECT_EQ(Text(SerializeResolvedSize(unboxed, nullptr, SizeAxis::Width)), "fit-content(50%)");
    unboxed.heightKeyword = 2;
    EXPECT_EQ(Text(SerializeResolvedSize(unboxed, nullptr, SizeAxis::Height)), "max-content");
}

TEST(ComputedInsetText, StaticAndRelative)
{
    BoxTree tree;
    ComputedStyle& style = tree.childStyle;
    // The arguments after the box are the side index, then the viewport width and height. Position
    // is still at its initial static here, so the box plays no part in the result.
    style.top = Length(4);
    EXPECT_EQ(Text(SerializeResolvedInset(style, &tree.child, 0, 1000, 500)), "4px")
        << "static keeps the computed value";
    style.top.kind = 1;
    EXPECT_EQ(Text(SerializeResolvedInset(style, &tree.child, 0, 1000, 500)), "auto");

    // For a relative box an auto top is the negated bottom, so bottom 10px gives -10px. With both
    // sides auto the offset is 0px.
    style.position = 1;
    style.bottom = Length(10);
    EXPECT_EQ(Text(SerializeResolvedInset(style, &tree.child, 0, 1000, 500)), "-10px");
    style.bottom.kind = 1;
    EXPECT_EQ(Text(SerializeResolvedInset(style, &tree.child, 0, 1000, 500)), "0px");
    // Percentages of a relative box resolve against the nearest non-inline ancestor's content.
    style.left.kind = 0;
    style.left.value = LengthPercentage::Percentage(10);
    EXPECT_EQ(Text(SerializeResolvedInset(style, &tree.child, 3, 1000, 500)), "80px");
    EXPECT_EQ(Text(SerializeResolvedInset(style, nullptr, 3, 1000, 500)), "10%") << "no box: the computed value";

    // Sticky: "auto" stays, and the root is never the scroll container.
    style.position = 4;
    tree.rootStyle.overflowY = 3;
    EXPECT_EQ(Text(SerializeResolvedInset(style, &tree.child, 0, 1000, 500)), "auto");
    EXPECT_EQ(Text(SerializeResolvedInset(style, &tree.child, 3, 1000, 500)), "80px");
}

TEST(ComputedInsetText, AbsoluteAgainstThePositionedAncestorOrTheViewport)
{
    BoxTree tree;
    ComputedStyle& style = tree.childStyle;
    // Position 2 looks for the nearest positioned ancestor. The root is still static, so 10% of
    // the 500px viewport height gives 50px.
    style.position = 2;
    style.top.kind = 0;
    style.top.value = LengthPercentage::Percentage(10);

    // No positioned ancestor: the viewport height is the base.
    EXPECT_EQ(Text(SerializeResolvedInset(style, &tree.child, 0, 1000, 500)), "50px");

    // A positioned ancestor whose padding box is 200px high.
    tree.rootStyle.position = 1;
    // The base is the padding box: 180 + 10 + 10 = 200 high, of which 10% is 20px. Its left edge
    // is 50 - 10 = 40 and its width 300 + 20 = 320, the numbers used in the two auto cases below.
    tree.root.content = {50, 40, 300, 180};
    tree.root.padding = {10, 10, 10, 10};
    EXPECT_EQ(Text(SerializeResolvedInset(style, &tree.child, 0, 1000, 500)), "20px");
    // left auto: from the padding box's left edge (40) to the margin edge (20 - 10 - 1 - 5 = 4).
    EXPECT_EQ(Text(SerializeResolvedInset(style, &tree.child, 3, 1000, 500)), "-36px");
    // right auto: (40 + 320) - (20 + 100 + 10 + 1 + 5).
    EXPECT_EQ(Text(SerializeResolvedInset(style, &tree.child, 1, 1000, 500)), "224px");

    // A fixed box skips positioned ancestors but stops at a transformed one.
    style.position = 3;
    EXPECT_EQ(Text(SerializeResolvedInset(style, &tree.child, 0, 1000, 500)), "50px");
    // Clearing the none flag is enough to make the root a containing block for a fixed box, even
    // with the scale factors left at their defaults.
    tree.rootStyle.scale.none = false;
    EXPECT_EQ(Text(SerializeResolvedInset(style, &tree.child, 0, 1000, 500)), "20px");
    // An anonymous ancestor never contains.
    tree.root.anonymous = 1;
    EXPECT_EQ(Text(SerializeResolvedInset(style, &tree.child, 0, 1000, 500)), "50px");
}

TEST(ComputedPropertyNames, TheFixedList)
{
    core::Array<core::String> names = BuildComputedPropertyList();
    // The count is asserted rather than expected, so a shorter list stops the test before the
    // fixed indexes below read past its end. Index 143 pins the order in the middle of the list,
    // 159 its last entry.
    ASSERT_EQ(names.Count(), 160u);
    EXPECT_EQ(Text(names[0]), "accent-color");
    EXPECT_EQ(Text(names[143]), "transform-origin");
    EXPECT_EQ(Text(names[159]), "-webkit-line-clamp");
}
}
