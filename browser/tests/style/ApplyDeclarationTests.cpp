// Declaration application: logical properties, math pre-resolution with negative clamping,
// CSS-wide keywords, the named rows of text, font, colour, list and content properties, the box
// rows and four-sided values.

#include "StyleTestSupport.h"

#include "browser/css/ComputedProperty.h"
#include "browser/style/ApplyDeclaration.h"
#include "browser/style/BoxSides.h"
#include "browser/style/ComputedStyle.h"

#include <gtest/gtest.h>

#include <string>

namespace apply_declaration_tests
{
using browser::style::ComputedStyle;
using browser::style::LengthContext;
using browser::style::Rgba;

namespace
{
    // Copies the C strings into a declaration of the kind ApplyDeclaration takes. The value goes
    // through style_test::Value, so a test can write it as plain CSS text.
    browser::css::Declaration MakeDeclaration(const char* name, const char* value)
    {
        browser::css::Declaration declaration;
        declaration.name = core::String(core::StringView(name));
        declaration.value = style_test::Value(value);
        return declaration;
    }

    // Changes the style in place, so effects of earlier calls stay and a test can check how
    // declarations follow one another. A null parent stands for the root. The viewport is fixed at
    // 800 by 600, which the vw case and the serializer calls below depend on, and relative URLs
    // resolve against the base passed here.
    void Apply(ComputedStyle& style, const ComputedStyle* parent, const char* name, const char* value)
    {
        LengthContext context;
        context.viewportWidth = 800;
        context.viewportHeight = 600;
        browser::style::ApplyDeclaration(style, parent, MakeDeclaration(name, value), context, "http://example.com/a/");
    }

    // Starts from a fresh style, so a refused declaration comes back holding initial values. That
    // is why many checks compare a field with the same field of ComputedStyle().
    ComputedStyle Applied(const char* name, const char* value, const ComputedStyle* parent = nullptr)
    {
        ComputedStyle style;
        Apply(style, parent, name, value);
        return style;
    }
}

TEST(ApplyDeclarationTests, DisplayKeywordsAndMath)
{
    struct Case
    {
        const char* value;
        uint8_t display;
        uint8_t flowRoot;
    };
    // Display is checked by stored code: 2 is inline and 1 is block. "math" alone is inline like
    // "inline math", while "flow" and "flow-root" are both block and differ in the flow-root flag
    // alone.
    const Case cases[] = {
        {"math", 2, 0}, {"inline math", 2, 0}, {"block math", 1, 0}, {"flow", 1, 0}, {"flow-root", 1, 1},
        {"block flow", 2, 0},  // ignored: the initial inline stays
        {"table-caption", 18, 0},
    };
    for (const Case& c : cases)
    {
        ComputedStyle style = Applied("display", c.value);
        EXPECT_EQ(style.display, c.display) << c.value;
        EXPECT_EQ(style.displayFlowRoot, c.flowRoot) << c.value;
    }
}

// Checks the name mapping by itself first, then through ApplyDeclaration, where the direction
// comes from the style as it stands when the declaration is applied.
TEST(ApplyDeclarationTests, LogicalPropertiesFollowTheDirectionAlreadyApplied)
{
    struct Case
    {
        bool rtl;
        const char* name;
        const char* physical;
    };
    // Inline names swap left and right with rtl, while block names map to top and bottom. In the
    // radius names the block side comes first: border-start-end is top plus the inline end, so top
    // right in ltr and top left in rtl.
    const Case cases[] = {
        {false, "margin-inline-start", "margin-left"},
        {true, "margin-inline-start", "margin-right"},
        {false, "border-block-end-color", "border-bottom-color"},
        {false, "inset-inline-end", "right"},
        {true, "inset-inline-end", "left"},
        {false, "padding-block-start", "padding-top"},
        {true, "border-start-end-radius", "border-top-left-radius"},
        {false, "border-start-end-radius", "border-top-right-radius"},
        {false, "max-inline-size", "max-width"},
    };
    for (const Case& c : cases)
    {
        core::String physical;
        ASSERT_TRUE(browser::style::MapLogicalProperty(c.name, c.rtl, physical)) << c.name;
        EXPECT_EQ(physical.View(), core::StringView(c.physical)) << c.name;
    }
    // The mapping takes whole longhand names. A two-sided shorthand has no single physical name,
    // and a known name with an extra letter must not match by its prefix.
    core::String unused;
    EXPECT_FALSE(browser::style::MapLogicalProperty("margin-inline", false, unused));
    EXPECT_FALSE(browser::style::MapLogicalProperty("margin-inline-startx", false, unused));

    // With direction applied first, inline start is the right side, so 5px lands in marginRight
    // and marginLeft keeps its initial 0.
    ComputedStyle style;
    Apply(style, nullptr, "direction", "rtl");
    Apply(style, nullptr, "margin-inline-start", "5px");
    Apply(style, nullptr, "border-start-end-radius", "7px");
    EXPECT_EQ(style.marginRight.value.value, 5);
    EXPECT_EQ(style.marginLeft.value.value, 0);
    EXPECT_EQ(style.borderTopLeftRadius.horizontal.value, 7);

    // The same declarations with direction last stay on the ltr sides, because a side already
    // written is not moved afterwards. Code that applies a cascade therefore has to apply
    // direction before the logical properties.
    ComputedStyle ltr;
    Apply(ltr, nullptr, "margin-inline-start", "5px");
    Apply(ltr, nullptr, "border-start-end-radius", "7px");
    Apply(ltr, nullptr, "direction", "rtl");
    EXPECT_EQ(ltr.marginLeft.value.value, 5);
    EXPECT_EQ(ltr.borderTopRightRadius.horizontal.value, 7);
}

// Covers the two meanings of unset. Color is inherited, so unset takes the parent's value; display
// is not, so unset goes back to the initial value even though the parent has 1.
TEST(ApplyDeclarationTests, CssWideKeywords)
{
    ComputedStyle parent;
    parent.color = Rgba{1, 2, 3, 255};
    parent.display = 1;
    parent.marginTop.value.value = 9;

    ComputedStyle style;
    style.color = Rgba{200, 0, 0, 255};
    style.display = 7;
    Apply(style, &parent, "color", "unset");
    Apply(style, &parent, "display", "unset");
    EXPECT_EQ(style.color, parent.color);
    EXPECT_EQ(style.display, ComputedStyle().display);

    // Margin is not inherited by default, so this 9 can come only from the explicit keyword. The
    // initial that follows must then clear it again.
    Apply(style, &parent, "margin-top", "inherit");
    EXPECT_EQ(style.marginTop.value.value, 9);
    Apply(style, &parent, "margin-top", "initial");
    EXPECT_EQ(style.marginTop.value.value, 0);

    // At the root, inherit copies from a fresh initial style.
    ComputedStyle root;
    root.color = Rgba{9, 9, 9, 255};
    Apply(root, nullptr, "color", "inherit");
    EXPECT_EQ(root.color, Rgba::OpaqueBlack());

    // revert reaches here only by mistake and changes nothing.
    ComputedStyle kept;
    // 7 differs from both the parent's 1 and the initial inline, 2, so a revert handled as inherit
    // or as initial would show up here.
    kept.display = 7;
    Apply(kept, &parent, "display", "revert");
    EXPECT_EQ(kept.display, 7);
}

TEST(ApplyDeclarationTests, FontWeightSizeAndLineHeight)
{
    struct WeightCase
    {
        int32_t parentWeight;
        const char* value;
        int32_t weight;
    };
    // Relative weights start from the parent's weight, not from the style's own: 400 goes up to
    // 700 and 550 to 900, while lighter takes 400 down to 100. 1001 is above the CSS limit of 1000
    // and is refused, which leaves the initial 400.
    const WeightCase weights[] = {
        {400, "bolder", 700}, {550, "bolder", 900}, {400, "lighter", 100}, {400, "1001", 400}, {400, "250", 250},
    };
    for (const WeightCase& c : weights)
    {
        ComputedStyle parent;
        parent.fontWeight = c.parentWeight;
        ComputedStyle style;
        Apply(style, &parent, "font-weight", c.value);
        EXPECT_EQ(style.fontWeight, c.weight) << c.parentWeight << " " << c.value;
    }

    struct SizeCase
    {
        float parentSize;
        const char* value;
        float size;
    };
    // Larger from 16 gives 18, not 16 * 1.2 = 19.2, while 17 is scaled to 17 * 1.2 = 20.4 and 9
    // shrinks to 9 / 1.2 = 7.5. An em counts against the parent, so 2em of 10 is 20. The negative
    // length is refused, leaving the initial 16 rather than the parent's 10.
    const SizeCase sizes[] = {
        {16, "larger", 18}, {17, "larger", 20.4f}, {9, "smaller", 7.5f}, {10, "2em", 20}, {10, "-3px", 16},
    };
    for (const SizeCase& c : sizes)
    {
        ComputedStyle parent;
        parent.fontSize = c.parentSize;
        ComputedStyle style;
        Apply(style, &parent, "font-size", c.value);
        // Scaled sizes such as 20.4 have no exact float form, so this compares within a tolerance
        // where the other tests compare exactly.
        EXPECT_NEAR(style.fontSize, c.size, 1e-4) << c.parentSize << " " << c.value;
    }

    ComputedStyle style;
    // The font size has to be in place before line-height is applied, since the used height is
    // worked out at that moment: 1.5 * 20 = 30. The factor is kept beside it because CSS inherits
    // a unitless line-height as a number, not as a length.
    style.fontSize = 20;
    Apply(style, nullptr, "line-height", "1.5");
    EXPECT_EQ(style.lineHeight, 30);
    EXPECT_EQ(style.lineHeightNumber, 1.5f);
}

TEST(ApplyDeclarationTests, NegativeMathResultsClampOnlyWhereNegativesAreRefused)
{
    // The member pointer lets one loop read a different float field for each property.
    struct Case
    {
        const char* name;
        const char* value;
        float ComputedStyle::*field;
        float expected;
    };
    // calc(1px - 3px) is -2. Line-height and border width refuse negatives, so they store 0;
    // letter-spacing allows them and keeps -2.
    const Case cases[] = {
        {"line-height", "calc(1px - 3px)", &ComputedStyle::lineHeight, 0},
        {"letter-spacing", "calc(1px - 3px)", &ComputedStyle::letterSpacing, -2},
        {"border-top-width", "calc(1px - 3px)", &ComputedStyle::borderTopWidth, 0},
    };
    for (const Case& c : cases)
    {
        ComputedStyle style = Applied(c.name, c.value);
        EXPECT_EQ(style.*c.field, c.expected) << c.name;
    }
    // A plain negative length is refused where a negative math result is clamped.
    EXPECT_EQ(Applied("width", "-5px").width, ComputedStyle().width);
    // The result -5 is raised to 0 for width, while the same expression on a margin keeps its
    // sign, because negative margins are valid.
    EXPECT_EQ(Applied("width", "calc(0px - 5px)").width.value.value, 0);
    EXPECT_EQ(Applied("margin-left", "calc(0px - 5px)").marginLeft.value.value, -5);
    // Viewport units become px before the parsers see them.
    EXPECT_EQ(Applied("margin-left", "10vw").marginLeft.value.value, 80);
}

TEST(ApplyDeclarationTests, ColoursAndTextRows)
{
    ComputedStyle parent;
    parent.color = Rgba{0, 0, 255, 255};
    // On the color property itself, currentcolor cannot refer to its own value, so it means the
    // parent's colour.
    EXPECT_EQ(Applied("color", "currentcolor", &parent).color, parent.color);
    EXPECT_EQ(Applied("color", "#ff0000", &parent).color, (Rgba{255, 0, 0, 255}));
    // For a background the keyword is recorded as a flag, so the link to the text colour is not
    // lost behind a fixed colour.
    ComputedStyle background = Applied("background-color", "currentcolor");
    EXPECT_EQ(background.backgroundColorIsCurrentColor, 1);

    // The line kinds are bits that add up, so underline with overline gives 3. The colour may
    // stand in the same value, after the lines.
    ComputedStyle decorated = Applied("text-decoration", "underline overline red");
    EXPECT_EQ(decorated.textDecorationLine, 3u);
    EXPECT_EQ(decorated.textDecorationColor.rgba, (Rgba{255, 0, 0, 255}));
    // Line words must stand together and may not repeat. A breach refuses the whole declaration,
    // so even the valid words in it leave no bit set.
    for (const char* ignored : {"underline red overline", "underline underline", "underline blink underline"})
        EXPECT_EQ(Applied("text-decoration", ignored).textDecorationLine, 0u) << ignored;

    // Image entries are passed over, with or without hotspot numbers, and the closing keyword is
    // what gets stored. Without that keyword the value is invalid and the initial cursor stays.
    EXPECT_EQ(Applied("cursor", "url(a.png) 1 2, pointer").cursor.View(), "pointer");
    EXPECT_EQ(Applied("cursor", "url(a.png)").cursor, ComputedStyle().cursor);
    EXPECT_EQ(Applied("cursor", "url(a.png), url(b.png) 3 4, zoom-in").cursor.View(), "zoom-in");

    // match-parent resolves the parent's alignment by the parent's own direction. The child is ltr
    // here, so code 4 can come only from the parent's 0 read together with its direction 1.
    ComputedStyle rtlParent;
    rtlParent.direction = 1;
    rtlParent.textAlign = 0;
    EXPECT_EQ(Applied("text-align", "match-parent", &rtlParent).textAlign, 4);
    // The internal centre keyword depends on the parent: a parent alignment of 8 is kept as it is,
    // and without a parent the result is 3.
    ComputedStyle centred;
    centred.textAlign = 8;
    EXPECT_EQ(Applied("text-align", "-internal-center", &centred).textAlign, 8);
    EXPECT_EQ(Applied("text-align", "-internal-center").textAlign, 3);

    // The keywords may stand on either side of the length, and 2em at the initial font size of 16
    // is 32. A repeated keyword refuses the whole value, so the last check reads the initial 0,
    // not 2.
    ComputedStyle indent = Applied("text-indent", "hanging 2em each-line");
    EXPECT_EQ(indent.textIndent.value, 32);
    EXPECT_EQ(indent.textIndentHanging, 1);
    EXPECT_EQ(indent.textIndentEachLine, 1);
    EXPECT_EQ(Applied("text-indent", "hanging hanging 2px").textIndent.value, 0);

    // tab-size takes a number or a length, and the flag tells a reader which one the shared field
    // holds. The negative number is refused, leaving the initial 8.
    ComputedStyle tab = Applied("tab-size", "12px");
    EXPECT_EQ(tab.tabSize, 12);
    EXPECT_EQ(tab.tabSizeIsLength, 1);
    EXPECT_EQ(Applied("tab-size", "-1").tabSize, 8);
}

TEST(ApplyDeclarationTests, ContentQuotesListsAndCounters)
{
    // One value covers a string, an attribute, a counter, a quote and a URL. The count is asserted
    // because the indexed reads after it would be out of range on a shorter list. The attribute
    // name is stored in lower case and the relative URL is stored resolved.
    ComputedStyle content = Applied("content", "\"a\" attr(DATA-x) counter(item, upper-roman) open-quote url(i.png)");
    ASSERT_EQ(content.content.Count(), 5u);
    EXPECT_EQ(content.content[1].kind, 1);
    EXPECT_EQ(content.content[1].text.View(), "data-x");
    EXPECT_EQ(content.content[2].kind, 2);
    EXPECT_EQ(content.content[2].style, 4);
    EXPECT_EQ(content.content[4].text.View(), "http://example.com/a/i.png");
    EXPECT_EQ(content.contentKind, 1);
    // None must stand alone, attr needs a name, and a bare number is not content. One bad part
    // drops the whole value, including the good string before it.
    for (const char* ignored : {"none \"a\"", "attr()", "\"a\" 5"})
        EXPECT_EQ(Applied("content", ignored).contentKind, 0) << ignored;
    EXPECT_EQ(Applied("content", "none").contentNone, 1);

    // Quotes come in open and close pairs, so three strings are refused and the kind stays 0. The
    // keyword none counts as set, sharing kind 1 with an explicit list.
    EXPECT_EQ(Applied("quotes", "\"a\" \"b\" \"c\"").quotesKind, 0);
    ComputedStyle quotes = Applied("quotes", "\"<\" \">\"");
    EXPECT_EQ(quotes.quotesKind, 1);
    EXPECT_EQ(quotes.quotes.Count(), 2u);
    EXPECT_EQ(Applied("quotes", "none").quotesKind, 1);

    // A string marker uses a type code of its own, with the text held in a separate field.
    ComputedStyle marker = Applied("list-style-type", "\"-\"");
    EXPECT_EQ(marker.listStyleType, 16);
    EXPECT_EQ(marker.listStyleTypeString.View(), "-");
    EXPECT_EQ(Applied("list-style-type", "lower-latin").listStyleType, 5);

    // A counter name without a number gets 1, so "a b 3" reads as a by 1 and b by 3.
    ComputedStyle counters = Applied("counter-increment", "a b 3");
    ASSERT_EQ(counters.counterIncrement.Count(), 2u);
    EXPECT_EQ(counters.counterIncrement[0].value, 1);
    EXPECT_EQ(counters.counterIncrement[1].value, 3);

    // With two values the first belongs to the start edge and the second to the end edge.
    ComputedStyle overflow = Applied("text-overflow", "ellipsis \"..\"");
    EXPECT_EQ(overflow.textOverflowStart.kind, 1);
    EXPECT_EQ(overflow.textOverflowEnd.text.View(), "..");
    EXPECT_EQ(overflow.textOverflowTwoValues, 1);
}

TEST(ApplyDeclarationTests, UnknownAndCustomNamesChangeNothing)
{
    // Whole styles are compared, so a stray write to a field that the other tests do not look at
    // would also be caught.
    const ComputedStyle initial;
    for (const char* name : {"--x", "no-such-property"})
        EXPECT_TRUE(Applied(name, "4px") == initial) << name;
    EXPECT_TRUE(Applied("color", "") == initial);
}

TEST(ApplyDeclarationTests, FlowRelativeShorthandsExpandThroughTheShorthandTable)
{
    struct Case
    {
        // The arrays may be filled in part: the slots left out are null, and the checking loop
        // stops at the first null name.
        const char* name;
        const char* value;
        bool rtl;
        // Physical longhands and their computed texts, read back as a page would.
        const char* longhands[4];
        const char* texts[4];
    };
    const Case cases[] = {
        {"margin-block", "1px 2px", false, {"margin-top", "margin-bottom", "margin-left"}, {"1px", "2px", "0px"}},
        {"margin-block", "3px", true, {"margin-top", "margin-bottom"}, {"3px", "3px"}},
        {"margin-inline", "1px 2px", false, {"margin-left", "margin-right", "margin-top"}, {"1px", "2px", "0px"}},
        {"margin-inline", "1px 2px", true, {"margin-right", "margin-left"}, {"1px", "2px"}},
        {"padding-inline", "5px 6px", true, {"padding-right", "padding-left"}, {"5px", "6px"}},
        {"padding-block", "7px", false, {"padding-top", "padding-bottom"}, {"7px", "7px"}},
        {"inset-inline", "1px auto", true, {"right", "left"}, {"1px", "auto"}},
        {"inset-block", "2px 3px", false, {"top", "bottom"}, {"2px", "3px"}},
        {"border-inline", "2px solid red", false,
         {"border-left-width", "border-right-style", "border-left-color", "border-top-style"},
         {"2px", "solid", "rgb(255, 0, 0)", "none"}},
        {"border-block", "3px dotted", true, {"border-top-width", "border-bottom-style", "border-left-style"},
         {"3px", "dotted", "none"}},
        {"border-inline-width", "1px 4px", true,
         {"border-right-width", "border-left-width", "border-top-width"}, {"1px", "4px", "3px"}},
        {"border-inline-style", "solid dashed", true, {"border-right-style", "border-left-style"}, {"solid", "dashed"}},
        {"border-block-color", "red blue", false, {"border-top-color", "border-bottom-color"},
         {"rgb(255, 0, 0)", "rgb(0, 0, 255)"}},
        // The four logical sides reach the physical side shorthands.
        {"border-inline-start", "2px solid", true, {"border-right-width", "border-right-style", "border-left-style"},
         {"2px", "solid", "none"}},
        {"border-block-end", "4px double", false, {"border-bottom-width", "border-bottom-style"}, {"4px", "double"}},
        // Values outside the shorthand's grammar apply nothing.
        {"margin-block", "1px 2px 3px", false, {"margin-top", "margin-bottom"}, {"0px", "0px"}},
        {"border-inline-color", "red 2px", false, {"border-left-color", "border-right-color"},
         {"rgb(0, 0, 0)", "rgb(0, 0, 0)"}},
    };
    for (const Case& c : cases)
    {
        ComputedStyle style;
        // Direction must come before the shorthand, because the logical sides are mapped when the
        // shorthand is applied.
        if (c.rtl)
            Apply(style, nullptr, "direction", "rtl");
        // Sets the colour that border colours fall back to. In the refused border-inline-color
        // case both sides read this black back.
        if (std::string(c.name).find("border") != std::string::npos)
            Apply(style, nullptr, "color", "black");
        // A border width computes to 0 while its style is none.
        if (std::string(c.name).find("width") != std::string::npos)
            Apply(style, nullptr, "border-style", "solid");
        // Applied after the setup so that it overrides it. For "border-inline-width: 1px 4px" in
        // rtl, right becomes 1px and left 4px, while the untouched top reads 3px thanks to the
        // solid style set above.
        Apply(style, nullptr, c.name, c.value);
        for (int i = 0; i < 4 && c.longhands[i] != nullptr; ++i)
        {
            const core::String text =
                browser::css::SerializeComputedProperty(style, nullptr, c.longhands[i], {800, 600});
            EXPECT_EQ(text.View(), core::StringView(c.texts[i]))
                << c.name << ": " << c.value << (c.rtl ? " (rtl) " : " ") << c.longhands[i];
        }
    }
}

TEST(ApplyDeclarationTests, FlowRelativeShorthandsTakeCssWideKeywords)
{
    // The parent has a different margin on each side: top 1, right 2, bottom 3, left 4. A mix-up
    // of sides would therefore give a wrong number. The inline shorthand copies left and right and
    // must leave the style's own 9px at the top.
    ComputedStyle parent;
    Apply(parent, nullptr, "margin", "1px 2px 3px 4px");
    ComputedStyle style;
    Apply(style, &parent, "margin", "9px");
    Apply(style, &parent, "margin-inline", "inherit");
    EXPECT_EQ(style.marginLeft.value.value, 4);
    EXPECT_EQ(style.marginRight.value.value, 2);
    EXPECT_EQ(style.marginTop.value.value, 9);
    Apply(style, &parent, "margin-block", "initial");
    EXPECT_EQ(style.marginTop.value.value, 0);
    EXPECT_EQ(style.marginBottom.value.value, 0);
}

TEST(ApplyDeclarationTests, BoxRows)
{
    ComputedStyle box;
    // With three values the left side repeats the right one.
    Apply(box, nullptr, "margin", "1px 2px 3px");
    EXPECT_EQ(box.marginTop.value.value, 1);
    EXPECT_EQ(box.marginRight.value.value, 2);
    EXPECT_EQ(box.marginBottom.value.value, 3);
    EXPECT_EQ(box.marginLeft.value.value, 2);
    // Padding refuses negatives, and one bad side refuses the whole shorthand.
    Apply(box, nullptr, "padding", "1px -2px");
    EXPECT_EQ(box.paddingRight.value, 0);
    // A border given by style alone still gets the medium width, 3.
    Apply(box, nullptr, "border", "solid");
    EXPECT_EQ(box.borderLeftWidth, 3);
    EXPECT_EQ(box.borderLeftStyle, 4);

    struct ZCase
    {
        const char* value;
        uint8_t set;
        int32_t z;
    };
    // A written 2.5 is not an integer and is refused, but a math result is rounded, so calc(5 / 2)
    // gives 3. pow(10, 10) is beyond 32 bits and stops at the largest int32_t instead of
    // overflowing.
    const ZCase zs[] = {{"2.5", 0, 0}, {"calc(5 / 2)", 1, 3}, {"calc(pow(10, 10))", 1, 2147483647}, {"-4", 1, -4}};
    for (const ZCase& c : zs)
    {
        ComputedStyle style = Applied("z-index", c.value);
        EXPECT_EQ(style.zIndexSet, c.set) << c.value;
        if (c.set)
        {
            EXPECT_EQ(style.zIndex, c.z) << c.value;
        }
    }
    // Opacity out of range is accepted and clamped to 0 or 1, unlike the negative lengths above,
    // which are refused.
    EXPECT_EQ(Applied("opacity", "150%").opacity, 1);
    EXPECT_EQ(Applied("opacity", "-1").opacity, 0);
    EXPECT_EQ(Applied("outline-style", "auto").outlineStyle, browser::style::kOutlineStyleAuto);
    EXPECT_EQ(Applied("outline-style", "solid").outlineStyle, 4);
    EXPECT_EQ(Applied("mix-blend-mode", "plus-lighter").mixBlendMode, 0);
}

TEST(ApplyDeclarationTests, FlexGapClipOriginsAndBorderImageRows)
{
    struct FlexCase
    {
        const char* value;
        float grow, shrink;
        uint8_t basisKind;
        float basis;
    };
    // Omitted parts do not take the longhands' initial values: "2" means grow 2, shrink 1, basis
    // 0. The basis may come before the factors, as in "10px 2". Basis kind 1 is auto, which both
    // keywords give; they differ in their factors, 0 0 for none and 1 1 for auto.
    const FlexCase flexes[] = {
        {"2", 2, 1, 0, 0}, {"10px 2", 2, 1, 0, 10}, {"none", 0, 0, 1, 0}, {"auto", 1, 1, 1, 0}, {"3 4 5px", 3, 4, 0, 5},
        // A unitless zero after both factors is the basis.
        {"1 1 0", 1, 1, 0, 0}, {"1 0 0", 1, 0, 0, 0}, {"0.5 0 0", 0.5f, 0, 0, 0}, {"0 0", 0, 0, 0, 0},
    };
    for (const FlexCase& c : flexes)
    {
        ComputedStyle style = Applied("flex", c.value);
        EXPECT_EQ(style.flexGrow, c.grow) << c.value;
        EXPECT_EQ(style.flexShrink, c.shrink) << c.value;
        EXPECT_EQ(style.flexBasis.kind, c.basisKind) << c.value;
        EXPECT_EQ(style.flexBasis.value.value, c.basis) << c.value;
    }
    // A unitless zero before both factors are known is a factor: these are not valid values.
    for (const char* invalid : {"1 2 3", "1 10px 0", "0 0 0 0", "1 1 calc(0)"})
    {
        // Growth and basis are both checked against the initial style, so a value that fails at
        // its last part must not have written its first ones.
        EXPECT_EQ(Applied("flex", invalid).flexGrow, ComputedStyle().flexGrow) << invalid;
        EXPECT_EQ(Applied("flex", invalid).flexBasis.kind, ComputedStyle().flexBasis.kind) << invalid;
    }

    // The first value is the row gap and the second the column gap; a single value serves for
    // both. Setting a length also clears the flag for the keyword normal, and the row-gap longhand
    // takes one value only.
    ComputedStyle gap = Applied("gap", "4px 10%");
    EXPECT_EQ(gap.rowGap.value, 4);
    EXPECT_TRUE(gap.columnGap.IsPercentage());
    EXPECT_EQ(gap.rowGapNormal, 0);
    EXPECT_EQ(Applied("gap", "4px").columnGap.value, 4);
    EXPECT_EQ(Applied("row-gap", "4px 5px").rowGapNormal, ComputedStyle().rowGapNormal);

    // Sides come in the order top, right, bottom, left, and kind 1 marks auto. The old form
    // without commas is accepted too. A percentage is not allowed, and it leaves clipSet at 0 for
    // the whole rectangle.
    ComputedStyle clip = Applied("clip", "rect(1px, auto, 3px, 4px)");
    EXPECT_EQ(clip.clipSet, 1);
    EXPECT_EQ(clip.clip.right.kind, 1);
    EXPECT_EQ(clip.clip.left.value.value, 4);
    EXPECT_EQ(Applied("clip", "rect(1px 2px 3px 4px)").clipSet, 1);
    EXPECT_EQ(Applied("clip", "rect(1px, 2%, 3px, 4px)").clipSet, 0);

    // The third value is a depth and has to be a length. With 5% the declaration is refused, so Z
    // keeps its initial 0.
    ComputedStyle origin = Applied("transform-origin", "left top 5px");
    EXPECT_EQ(origin.transformOriginX.value, 0);
    EXPECT_EQ(origin.transformOriginZ, 5);
    EXPECT_EQ(Applied("transform-origin", "left top 5%").transformOriginZ, 0);
    // An offset from the far edge is 100% minus the offset.
    ComputedStyle object = Applied("object-position", "right 10px bottom 20px");
    // Right 10px is held as two parts, 100 percent and -10 pixels, because the percentage can be
    // resolved only once the box size is known.
    EXPECT_EQ(object.objectPositionX.value, 100);
    EXPECT_EQ(object.objectPositionX.offset, -10);
    EXPECT_EQ(object.objectPositionY.offset, -20);

    ComputedStyle repeat = Applied("border-image-repeat", "round space");
    EXPECT_EQ(repeat.borderImage.repeatHorizontal, 2);
    EXPECT_EQ(repeat.borderImage.repeatVertical, 3);
    ComputedStyle slice = Applied("border-image-slice", "10 fill");
    EXPECT_EQ(slice.borderImage.sliceFill, 1);
}

TEST(ApplyDeclarationTests, EachStepKeepsItsNamesWhateverValueCameFirst)
{
    // The step owning a name is learned from its first declaration; a first value that is a
    // CSS-wide keyword or is refused must not send later good values of the name elsewhere.
    struct Case
    {
        const char* name;
        const char* refused;
        const char* good;
    };
    // For each row the refused text breaks the property's grammar and the good text changes the
    // style. A new row needs both, or the comparisons below prove nothing.
    const Case cases[] = {
        {"justify-self", "bogus", "center"},
        {"grid-row-end", "1 2 3 4 5", "span 2"},
        {"aspect-ratio", "sideways", "4 / 3"},
        {"rotate", "7", "45deg"},
        {"-webkit-box-orient", "sideways", "vertical"},
        {"container-type", "big", "inline-size"},
        {"scrollbar-width", "wide", "thin"},
        {"isolation", "alone", "isolate"},
        {"stroke-linejoin", "pointy", "round"},
        {"text-transform", "shout", "uppercase"},
        {"box-sizing", "both", "border-box"},
        {"border-left-style", "wavy", "dashed"},
        {"padding-inline-end", "-3px", "7px"},
        {"padding-inline", "1px 2px 3px", "4px 5px"},
    };
    const ComputedStyle initial;
    for (const Case& c : cases)
    {
        const ComputedStyle good = Applied(c.name, c.good);
        // If the good value equalled the initial style, the later equality checks would pass even
        // when nothing had been applied.
        EXPECT_FALSE(good == initial) << c.name << ": " << c.good;
        EXPECT_TRUE(Applied(c.name, c.refused) == initial) << c.name << ": " << c.refused;
        // There is no parent, so inherit and unset both give initial values, and the refused text
        // changes nothing. The good value applied next must then match the same value applied
        // alone.
        for (const char* first : {"inherit", "unset", c.refused})
        {
            ComputedStyle style;
            Apply(style, nullptr, c.name, first);
            Apply(style, nullptr, c.name, c.good);
            EXPECT_TRUE(style == good) << c.name << " after " << first;
            // A refused value that comes later must leave the earlier good one in place.
            Apply(style, nullptr, c.name, c.refused);
            EXPECT_TRUE(style == good) << c.name << " then " << c.refused;
        }
    }
    // A logical name seen first in one direction maps by the direction of each use.
    ComputedStyle rtl;
    // Direction is set on the field directly, so the logical name itself is the first declaration
    // applied here. The same name must then reach the right side in rtl and the left side in ltr.
    rtl.direction = 1;
    Apply(rtl, nullptr, "border-inline-start-width", "5px");
    ComputedStyle ltr;
    Apply(ltr, nullptr, "border-inline-start-width", "5px");
    EXPECT_EQ(rtl.borderRightWidth, 5);
    EXPECT_EQ(ltr.borderLeftWidth, 5);
    EXPECT_EQ(ltr.borderRightWidth, initial.borderRightWidth);
    // Unknown names stay unknown however often they come, long ones (never kept) included.
    const std::string longName = "margin-" + std::string(100, 'z');
    // The second round meets names that have been looked up before, so a remembered miss must give
    // the same result as a new one.
    for (int round = 0; round < 2; ++round)
        for (const char* unknown : {"no-such-property-either", longName.c_str()})
            EXPECT_TRUE(Applied(unknown, "1px") == initial) << unknown;
}

TEST(ApplyDeclarationTests, GroupedHandlers)
{
    // One keyword sets both axes. Baseline is the exception: CSS has no baseline for
    // justify-content, so that axis gets a fallback value instead of a copy.
    ComputedStyle centre = Applied("place-content", "center");
    EXPECT_EQ(centre.alignContent, centre.justifyContent);
    EXPECT_NE(centre.alignContent, ComputedStyle().alignContent);
    ComputedStyle baseline = Applied("place-content", "baseline");
    EXPECT_EQ(baseline.justifyContent, 8);
    EXPECT_EQ(baseline.justifyContentOverflow, 0);
    // The first value goes to align-items and the second to justify-items; a third refuses the
    // lot.
    ComputedStyle items = Applied("place-items", "start end");
    EXPECT_EQ(items.alignItems, 7);
    EXPECT_EQ(items.justifyItems, 8);
    EXPECT_EQ(Applied("place-items", "start end center").alignItems, ComputedStyle().alignItems);

    struct OrderCase
    {
        const char* value;
        int32_t order;
    };
    // Order has a tighter limit than z-index: 3000000000 is clamped to 1000000000. Otherwise the
    // rules are the same, with 1.5 refused and a math result of 2.5 rounded to 3.
    const OrderCase orders[] = {{"calc(3000000000)", 1000000000}, {"1.5", 0}, {"calc(5 / 2)", 3}, {"-7", -7}};
    for (const OrderCase& c : orders)
        EXPECT_EQ(Applied("order", c.value).order, c.order) << c.value;

    struct BitsCase
    {
        const char* name;
        const char* value;
        uint8_t bits;
    };
    // Keywords are combined as bits. pan-x with pan-y is 15 and with pinch-zoom is 19, so pan-x
    // lies in the shared low bits, 3. Strict must stand alone, and size does not combine with
    // inline-size, so those rows keep 0.
    const BitsCase bits[] = {
        {"contain", "size inline-size", 0}, {"contain", "paint layout", 20}, {"contain", "strict paint", 0},
        {"contain", "strict", 29},          {"touch-action", "pan-x pan-y", 15},
        {"touch-action", "pan-left pan-right", 63}, {"touch-action", "pan-x pinch-zoom", 19},
    };
    for (const BitsCase& c : bits)
    {
        ComputedStyle style = Applied(c.name, c.value);
        // The first letter of the name picks the field to read, which works while contain and
        // touch-action are the two properties in the table.
        EXPECT_EQ(c.name[0] == 'c' ? style.contain : style.touchAction, c.bits) << c.name << ": " << c.value;
    }

    // Neither none nor a CSS-wide keyword can be one name in a list, and the good name beside it
    // is dropped as well.
    EXPECT_TRUE(Applied("container-name", "none a").containerName.IsEmpty());
    EXPECT_TRUE(Applied("container-name", "a inherit").containerName.IsEmpty());
    // Names come before the slash and the type after it. An unknown type refuses the names too, so
    // the shorthand applies as a whole or not at all.
    ComputedStyle container = Applied("container", "a b / size");
    ASSERT_EQ(container.containerName.Count(), 2u);
    EXPECT_EQ(container.containerType, 1);
    EXPECT_TRUE(Applied("container", "a / sizes").containerName.IsEmpty());

    // Auto may stand beside a ratio, in which case both are kept. A single number is a width over
    // a height of 1, and a second auto is refused.
    ComputedStyle ratio = Applied("aspect-ratio", "auto 16 / 9");
    EXPECT_EQ(ratio.aspectRatioAuto, 1);
    EXPECT_EQ(ratio.aspectRatioWidth, 16);
    EXPECT_EQ(ratio.aspectRatioHeight, 9);
    EXPECT_EQ(Applied("aspect-ratio", "2").aspectRatioHeight, 1);
    EXPECT_EQ(Applied("aspect-ratio", "auto auto").aspectRatioHasRatio, 0);

    // One misspelt entry empties the whole list, not just its own place. A scrollbar colour needs
    // both of its colours, so one alone leaves auto in force.
    ComputedStyle blend = Applied("background-blend-mode", "multiply, screen");
    ASSERT_EQ(blend.backgroundBlendMode.Count(), 2u);
    EXPECT_EQ(blend.backgroundBlendMode[1], 2);
    EXPECT_TRUE(Applied("background-blend-mode", "multiply, scren").backgroundBlendMode.IsEmpty());
    EXPECT_EQ(Applied("scrollbar-color", "red").scrollbarColorAuto, 1);
    EXPECT_EQ(Applied("scrollbar-color", "red blue").scrollbarColorAuto, 0);

    // The four lines go row start, column start, row end, column end, so the values alternate
    // between the axes and do not pair up by axis.
    ComputedStyle grid = Applied("grid-area", "1 / 2 / 3 / 4");
    EXPECT_EQ(grid.gridRowStart.integer, 1);
    EXPECT_EQ(grid.gridColumnStart.integer, 2);
    EXPECT_EQ(grid.gridRowEnd.integer, 3);
    EXPECT_EQ(grid.gridColumnEnd.integer, 4);
    ComputedStyle columns = Applied("grid-template-columns", "1fr 2fr");
    EXPECT_EQ(columns.gridTemplateColumns.entries.Count(), 2u);
}

// Calls the four-side parser directly, to check its return value as well as the fields it writes
// through PaddingSides.
TEST(BoxSidesTests, SpreadAndRefusal)
{
    browser::style::FontContext font;
    struct Case
    {
        const char* value;
        bool accepted;
        float top, right, bottom, left;
    };
    // Missing sides are copied from the opposite one, and a lone value serves all four. In "1px
    // -2px" the first side is good but top still reads 0, so nothing is written until every value
    // has been accepted.
    const Case cases[] = {
        {"1px", true, 1, 1, 1, 1},
        {"1px 2px", true, 1, 2, 1, 2},
        {"1px 2px 3px", true, 1, 2, 3, 2},
        {"1px 2px 3px 4px", true, 1, 2, 3, 4},
        {"1px 2px 3px 4px 5px", false, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0},
        {"1px -2px", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        ComputedStyle style;
        EXPECT_EQ(browser::style::ParseBoxSides(style_test::Value(c.value), font, browser::style::PaddingSides(style)),
                  c.accepted)
            << c.value;
        EXPECT_EQ(style.paddingTop.value, c.top) << c.value;
        EXPECT_EQ(style.paddingRight.value, c.right) << c.value;
        EXPECT_EQ(style.paddingBottom.value, c.bottom) << c.value;
        EXPECT_EQ(style.paddingLeft.value, c.left) << c.value;
    }
    ComputedStyle style;
    style.marginLeft.value.value = 6;
    // The index 7 is past the four sides and still yields the left margin, 6.
    EXPECT_EQ(browser::style::BoxSide(browser::style::MarginSides(style), 7).value.value, 6);
}

TEST(ApplyDeclarationTests, AppearanceKeywords)
{
    struct Case
    {
        const char* value;
        int code;
        const char* text;
    };
    // Each value is applied over an earlier auto, so code 1 means either auto or a refusal.
    // Keywords match in any letter case and read back in lower case, while a quoted "auto" is a
    // string and is refused.
    const Case cases[] = {
        {"auto", 1, "auto"},      {"MenuList", 11, "menulist"}, {"button", 15, "button"},
        {"none", 0, "none"},      // refused values leave the earlier "auto"
        {"no-such-look", 1, "auto"}, {"auto none", 1, "auto"},   {"\"auto\"", 1, "auto"},
    };
    for (const Case& c : cases)
    {
        ComputedStyle style;
        Apply(style, nullptr, "appearance", "auto");
        Apply(style, nullptr, "appearance", c.value);
        EXPECT_EQ(style.appearance, c.code) << c.value;
        EXPECT_EQ(browser::css::SerializeComputedProperty(style, nullptr, "appearance", {800, 600}).View(),
                  core::StringView(c.text))
            << c.value;
    }
}

namespace
{
    // The rows come from an included list and are filled by position, so the order of these fields
    // has to match the order in that list.
    struct AppliedRoundTripFailure
    {
        const char* name;
        const char* value;
        const char* reason;
    };
    // The builder's own expected failures, and only those, hold here too: declaration application
    // uses its parsers.
    const AppliedRoundTripFailure kAppliedRoundTripFailures[] = {
#define COMPUTED_VALUE_ROUND_TRIPS
#include "../css/RoundTripExpectedFailures.inc"
#undef COMPUTED_VALUE_ROUND_TRIPS
    };

    // Both texts must match exactly, so an entry covers one value of a property, written as it is
    // in the case table, and not the property as a whole.
    bool IsAppliedRoundTripFailure(const std::string& name, const std::string& value)
    {
        for (const AppliedRoundTripFailure& failure : kAppliedRoundTripFailures)
            if (name == failure.name && value == failure.value)
                return true;
        return false;
    }

    // Applied to a fresh style; the default bases are the builder round trips' (em 16, rem 16, ex 8).
    ComputedStyle AppliedForRoundTrip(const std::string& name, const std::string& value)
    {
        // Uses the default context, not the 800 by 600 viewport that Apply sets, so results of
        // this helper are not interchangeable with those of Applied.
        const LengthContext context;
        ComputedStyle style;
        browser::css::Declaration declaration;
        declaration.name = core::String(core::StringView(name.data(), name.data() + name.size()));
        declaration.value = style_test::Value(value.c_str());
        browser::style::ApplyDeclaration(style, nullptr, declaration, context, "");
        return style;
    }
}

// The builder's computed-value round trips again, through declaration application: a value applied
// to a fresh style, written by SerializeComputedProperty and applied again gives an equal style and
// the same text.
TEST(ApplyDeclarationTests, ComputedValuesReadBackThroughDeclarationApplication)
{
    struct Case
    {
        const char* name;
        const char* value;
    };
    const Case cases[] = {
#include "../css/ComputedRoundTripCases.inc"
    };
    const ComputedStyle initial;
    for (const Case& c : cases)
    {
        // The chain is value to style, style to text, text to a second style, and that style to
        // text again. The styles and the texts are compared separately, because two different
        // styles can be written as the same text.
        const ComputedStyle first = AppliedForRoundTrip(c.name, c.value);
        const core::String written =
            browser::css::SerializeComputedProperty(first, nullptr, c.name, browser::css::ViewportSize{});
        const std::string text(written.Data(), written.Length());
        // Accepted: the style changed, unless the value is the initial one.
        if (!browser::css::SerializeComputedProperty(initial, nullptr, c.name, browser::css::ViewportSize{})
                 .View()
                 .Equals(written.View()))
        {
            // A refused value would leave the initial style, which reads back perfectly and would
            // hide the failure. The check is skipped when the text equals the initial text, since
            // an unchanged style is then correct.
            EXPECT_FALSE(first == initial) << "not applied: " << c.name << ": " << c.value;
        }
        const ComputedStyle second = AppliedForRoundTrip(c.name, text);
        const core::String rewritten =
            browser::css::SerializeComputedProperty(second, nullptr, c.name, browser::css::ViewportSize{});
        // Stable text is required even of the listed failures; the list excuses only a difference
        // between the styles.
        EXPECT_EQ(std::string(rewritten.Data(), rewritten.Length()), text) << c.name << ": " << c.value;
        // The list is held to in both directions: an entry whose styles have become equal fails
        // the test until it is removed, so the list cannot go stale.
        if (!IsAppliedRoundTripFailure(c.name, c.value))
            EXPECT_TRUE(first == second) << c.name << ": " << c.value << " wrote " << text;
        else
            EXPECT_FALSE(first == second) << "listed as failing but reads back equal: " << c.name << ": " << c.value;
    }
}
}
