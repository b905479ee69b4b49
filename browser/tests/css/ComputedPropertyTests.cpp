// getComputedStyle's text by property name: the rules of each longhand, the shorthands built from
// computed longhands, flow-relative names, custom properties and the names that need layout.

#include "browser/css/ComputedProperty.h"
#include "browser/layout/LayoutBox.h"
#include "browser/style/ComputedStyle.h"

#include <gtest/gtest.h>

#include <string>

namespace computed_property_tests
{
using namespace browser::css;
using browser::layout::BoxKind;
using browser::layout::LayoutBox;
using browser::style::ComputedStyle;
using browser::style::LengthPercentage;
using browser::style::Rgba;

namespace
{
    // Looks up one name against a 1000 x 500 viewport. Leaving out the box asks for the text of an
    // element without one.
    std::string Computed(const ComputedStyle& style, const char* name, const LayoutBox* box = nullptr)
    {
        core::String text = SerializeComputedProperty(style, box, name, ViewportSize{1000, 500});
        return std::string(text.Data(), text.Length());
    }

    // Whitespace is removed here, so the spaces in a custom property's text come from the
    // serializer and not from the source.
    TokenVector ComputedTokens(const char* text)
    {
        TokenVector value;
        for (Token& token : Tokenize(text))
            if (token.kind != TokenKind::Whitespace)
                value.PushBack(std::move(token));
        return value;
    }
}

TEST(ComputedProperty, InitialValues)
{
    // The computed text of each name for a style with initial values and a black text colour.
    struct Case
    {
        const char* name;
        const char* text;
    };
    // Some results look uneven but are intended pairs: border-top-width is 0px because its style
    // is none, while outline-width keeps 3px under the same style. Origins give 0px 0px since
    // there is no box to measure, while object-position keeps its percentages. A name with no text
    // of its own gives an empty string.
    const Case cases[] = {
        {"display", "inline"},
        {"position", "static"},
        {"float", "none"},
        {"css-float", "none"},
        {"width", "auto"},
        {"min-width", "0px"},
        {"max-height", "none"},
        {"margin", "0px"},
        {"padding-left", "0px"},
        {"top", "auto"},
        {"border-top-width", "0px"},
        {"border-top", "0px none rgb(0, 0, 0)"},
        {"border", "0px none rgb(0, 0, 0)"},
        {"border-width", "0px"},
        {"outline", "rgb(0, 0, 0) none 3px"},
        {"outline-width", "3px"},
        {"color", "rgb(0, 0, 0)"},
        {"background-color", "rgba(0, 0, 0, 0)"},
        {"background-blend-mode", "normal"},
        {"background-position", "0% 0%"},
        {"caret-color", "rgb(0, 0, 0)"},
        {"accent-color", "auto"},
        {"font-size", "16px"},
        {"font-weight", "400"},
        {"line-height", "normal"},
        {"letter-spacing", "normal"},
        {"word-spacing", "0px"},
        {"text-decoration", "none"},
        {"text-decoration-skip-spaces", ""},
        {"vertical-align", "baseline"},
        {"flex", "0 1 auto"},
        {"flex-flow", "row nowrap"},
        {"justify-content", "normal"},
        {"justify-items", "legacy"},
        {"place-content", "normal"},
        {"gap", "normal"},
        {"grid-area", "auto"},
        {"grid", "none"},
        {"grid-auto-flow", "row"},
        {"transform", "none"},
        {"transform-origin", "0px 0px"},
        {"perspective-origin", "0px 0px"},
        {"translate", "none"},
        {"box-shadow", "none"},
        {"object-position", "50% 50%"},
        {"touch-action", "auto"},
        {"contain", "none"},
        {"container-name", "none"},
        {"aspect-ratio", "auto"},
        {"border-image-slice", "100%"},
        {"border-image-width", "1"},
        {"border-image-outset", "0"},
        {"border-image-repeat", "stretch"},
        {"border-image-source", "none"},
        {"z-index", "auto"},
        {"cursor", "auto"},
        {"transform-box", "view-box"},
        {"-webkit-box-align", "stretch"},
        {"-webkit-line-clamp", "none"},
        {"content", "normal"},
        {"counter-reset", "none"},
        {"list-style-type", "disc"},
    };
    // One style serves the whole table. Serializing takes it by const reference, so the order of
    // the cases does not matter.
    ComputedStyle style;
    for (const Case& c : cases)
        EXPECT_EQ(Computed(style, c.name), c.text) << c.name;
}

TEST(ComputedProperty, EveryEnumeratedNameHasText)
{
    const core::Array<core::String>& names = ComputedPropertyList();
    ASSERT_EQ(names.Count(), 160u);
    // Comparing addresses shows that both calls return the same array, so a caller may hold on to
    // the reference.
    EXPECT_EQ(&names, &ComputedPropertyList()) << "built once";
    ComputedStyle style;
    // The record starts without a family list, which is written as stored.
    EXPECT_EQ(Computed(style, "font-family"), "");
    // Without a family the loop below would fail on font-family, whose empty text is correct for
    // an unset record.
    style.fontFamily = "serif";
    // Runs with no box and an empty viewport: a listed name must have some text even when nothing
    // has been laid out.
    for (const core::String& name : names)
        EXPECT_FALSE(SerializeComputedProperty(style, nullptr, name.View(), ViewportSize{}).IsEmpty())
            << std::string(name.Data(), name.Length());
}

TEST(ComputedProperty, NamesAreExactAndUnknownNamesAreEmpty)
{
    ComputedStyle style;
    // Names are matched by case, so callers have to pass them in lower case.
    EXPECT_EQ(Computed(style, "Width"), "");
    EXPECT_EQ(Computed(style, "font"), "") << "not rebuilt from longhands";
    EXPECT_EQ(Computed(style, "background-foo"), "") << "never background-origin's text";
    EXPECT_EQ(Computed(style, "--"), "");
    EXPECT_EQ(Computed(style, "--x"), "");
    EXPECT_EQ(Computed(style, ""), "");

    // The same name "--x" gave an empty text just above, before it was set. The array is moved
    // into the chain node and must not be read afterwards.
    core::Array<browser::style::CustomPropertyEntry> entries;
    entries.PushBack(browser::style::CustomPropertyEntry("--x", ComputedTokens("calc( 1px + 2px ) a")));
    style.customProperties.chain =
        browser::style::CustomPropertyChain(new browser::style::CustomPropertyNode(std::move(entries), {}));
    // The spaces inside the parentheses are gone, while those around the plus sign are written
    // back, because calc() needs them.
    EXPECT_EQ(Computed(style, "--x"), "calc(1px + 2px) a");
}

TEST(ComputedProperty, FlowRelativeNames)
{
    ComputedStyle style;
    // Only physical fields are set in this test; the logical names are mapped to them when read.
    // From left to right the inline end is the right side, hence 7px and 3px.
    style.marginRight.value = LengthPercentage(7);
    style.right.kind = 0;
    style.right.value = LengthPercentage(3);
    // The vertical radius stays 0, so the corner is written as a pair, "9px 0px", and shows that
    // the right corner was picked.
    style.borderTopRightRadius.horizontal = LengthPercentage(9);
    // Style 4 is solid. With it the unset top width shows its initial 3px, both alone and inside
    // the border-block-start text.
    style.borderTopStyle = 4;
    EXPECT_EQ(Computed(style, "margin-inline-end"), "7px");
    EXPECT_EQ(Computed(style, "inset-inline-end"), "3px");
    EXPECT_EQ(Computed(style, "border-start-end-radius"), "9px 0px");
    EXPECT_EQ(Computed(style, "border-block-start-width"), "3px");
    EXPECT_EQ(Computed(style, "border-block-start"), "3px solid rgb(0, 0, 0)");
    EXPECT_EQ(Computed(style, "inline-size"), "auto");
    EXPECT_EQ(Computed(style, "margin-inline-endx"), "");

    // Direction 1 runs from right to left, so the same right-hand values now answer to the start
    // names. The block axis is not affected.
    style.direction = 1;
    EXPECT_EQ(Computed(style, "margin-inline-start"), "7px");
    EXPECT_EQ(Computed(style, "inset-inline-start"), "3px");
    EXPECT_EQ(Computed(style, "border-start-start-radius"), "9px 0px");

    // border-block needs equal ends.
    EXPECT_EQ(Computed(style, "border-block"), "");
    style.borderBottomStyle = 4;
    EXPECT_EQ(Computed(style, "border-block"), "3px solid rgb(0, 0, 0)");
}

TEST(ComputedProperty, KeywordsAndCompositeRules)
{
    ComputedStyle style;
    style.display = 1;
    // The list-item flag wins over both display 1 and the flow-root flag set with it.
    style.displayListItem = 1;
    style.displayFlowRoot = 1;
    EXPECT_EQ(Computed(style, "display"), "list-item");
    style.display = 6;
    // The legacy flag changes what display 6 is called; the list-item and flow-root flags, still
    // set from before, do not show here.
    style.displayLegacyBox = 1;
    EXPECT_EQ(Computed(style, "display"), "-webkit-inline-box");
    // A number outside the keyword table falls back to "inline" instead of reading past the table,
    // even with the legacy flag set.
    style.display = 40;
    EXPECT_EQ(Computed(style, "display"), "inline");

    // Outline widths are cut down to whole pixels, not rounded, so 2.7 gives 2px. A width below
    // one pixel is kept, as cutting 0.5 would leave nothing.
    style.outlineWidth = 2.7f;
    EXPECT_EQ(Computed(style, "outline-width"), "2px");
    style.outlineWidth = 0.5f;
    EXPECT_EQ(Computed(style, "outline-width"), "0.5px");

    style.overflowX = 1;
    // Horizontal comes first, and the pair shrinks to one word when both axes agree.
    style.overflowY = 3;
    EXPECT_EQ(Computed(style, "overflow"), "hidden auto");
    style.overflowY = 1;
    EXPECT_EQ(Computed(style, "overflow"), "hidden");

    // The row keyword is implied next to dense and left out, while column has to be written.
    style.gridAutoFlowDense = 1;
    EXPECT_EQ(Computed(style, "grid-auto-flow"), "dense");
    style.gridAutoFlow = 1;
    EXPECT_EQ(Computed(style, "grid-auto-flow"), "column dense");

    // The auto flag starts out set, so a ratio is written after "auto" until the flag is cleared.
    style.aspectRatioHasRatio = 1;
    style.aspectRatioWidth = 16;
    style.aspectRatioHeight = 9;
    EXPECT_EQ(Computed(style, "aspect-ratio"), "auto 16 / 9");
    style.aspectRatioAuto = 0;
    EXPECT_EQ(Computed(style, "aspect-ratio"), "16 / 9");

    struct Bits
    {
        const char* name;
        uint8_t bits;
        const char* text;
    };
    // Named combinations win over lists: in contain, 4 | 8 | 16 is "content", and adding 1 makes
    // it "strict". In touch-action, 1, 2, 4, 8 and 16 are left, right, up, down and pinch-zoom. 4
    // with 8 joins to pan-y, but 8 alone stays pan-down, the five together are "manipulation", and
    // 0 is "none".
    const Bits bits[] = {
        {"contain", 1 | 4 | 8 | 16, "strict"},
        {"contain", 4 | 8 | 16, "content"},
        {"contain", 1 | 16, "size paint"},
        {"touch-action", 1 | 4 | 8, "pan-left pan-y"},
        {"touch-action", 31, "manipulation"},
        {"touch-action", 0, "none"},
        {"touch-action", 2 | 8 | 16, "pan-right pan-down pinch-zoom"},
    };
    for (const Bits& b : bits)
    {
        // A fresh style for each case keeps bits from leaking into the next one. The bits are
        // printed as int because a uint8_t would be streamed as a character.
        ComputedStyle s;
        if (std::string(b.name) == "contain")
            s.contain = b.bits;
        else
            s.touchAction = b.bits;
        EXPECT_EQ(Computed(s, b.name), b.text) << b.name << " " << int(b.bits);
    }

    ComputedStyle colours;
    // The caret and a background marked as current colour resolve to this red, while an automatic
    // accent colour stays the word "auto".
    colours.color = Rgba{255, 0, 0, 255};
    EXPECT_EQ(Computed(colours, "caret-color"), "rgb(255, 0, 0)");
    EXPECT_EQ(Computed(colours, "accent-color"), "auto");
    colours.backgroundColorIsCurrentColor = 1;
    EXPECT_EQ(Computed(colours, "background-color"), "rgb(255, 0, 0)");

    // text-decoration drops each part at its default.
    colours.textDecorationLine = 1;
    EXPECT_EQ(Computed(colours, "text-decoration"), "underline");
    colours.textDecorationStyle = 4;
    // Blue differs from the red text colour, so it has to be written. The line before omitted the
    // colour because it was still the default.
    colours.textDecorationColor = browser::style::ComputedColour::Of(Rgba{0, 0, 255, 255});
    EXPECT_EQ(Computed(colours, "text-decoration"), "underline wavy rgb(0, 0, 255)");

    // border stays empty as soon as one side differs; margin shortens.
    ComputedStyle sides;
    // Left becomes 3px solid against 0px none elsewhere. Since left and right differ, the width
    // and style lists need four values, in the order top, right, bottom, left.
    sides.borderLeftStyle = 4;
    EXPECT_EQ(Computed(sides, "border"), "");
    EXPECT_EQ(Computed(sides, "border-width"), "0px 0px 0px 3px");
    EXPECT_EQ(Computed(sides, "border-style"), "none none none solid");
    // Top equals bottom and right equals left, so two of the four margins are enough.
    sides.marginTop.value = LengthPercentage(1);
    sides.marginBottom.value = LengthPercentage(1);
    EXPECT_EQ(Computed(sides, "margin"), "1px 0px");

    sides.borderImage.sliceFill = 1;
    // Indexes 1 and 3 are right and left, so the four slices shrink to a pair. A slice length is
    // written as a bare number without px, and fill comes last.
    sides.borderImage.slice[1] = LengthPercentage(5);
    sides.borderImage.slice[3] = LengthPercentage(5);
    EXPECT_EQ(Computed(sides, "border-image-slice"), "100% 5 fill");
    sides.borderImage.repeatVertical = 2;
    EXPECT_EQ(Computed(sides, "border-image-repeat"), "stretch round");

    // The align value is written first: "center" belongs to alignContent, "safe center" to
    // justifyContent with its overflow flag.
    sides.justifyContent = 2;
    sides.justifyContentOverflow = 1;
    sides.alignContent = 2;
    EXPECT_EQ(Computed(sides, "place-content"), "center safe center");
}

TEST(ComputedProperty, LayoutDependentValues)
{
    ComputedStyle parentStyle;
    // What makes the child a flex item is the parent's style, display 5; both boxes are block
    // containers. Changing this one value to 1 turns the automatic minimum back into 0px.
    parentStyle.display = 5;
    ComputedStyle style;
    LayoutBox parent(BoxKind::BlockContainer, &parentStyle, false);
    LayoutBox box(BoxKind::BlockContainer, &style, false);
    box.parent = &parent;
    box.content = {0, 0, 100, 20};
    box.margin = {0, 0, 0, 12};

    EXPECT_EQ(Computed(style, "min-width", &box), "auto") << "a flex item";
    parentStyle.display = 1;
    EXPECT_EQ(Computed(style, "min-width", &box), "0px") << "a block child";
    EXPECT_EQ(Computed(style, "min-width"), "0px") << "no box";
    // An aspect ratio is a second reason for an automatic minimum, and it holds though the parent
    // is now a plain block.
    style.aspectRatioHasRatio = 1;
    EXPECT_EQ(Computed(style, "min-height", &box), "auto");

    // The fourth margin entry is the left one, so with a box "auto" is replaced by the used 12px.
    style.marginLeft.kind = 1;
    EXPECT_EQ(Computed(style, "margin-left"), "auto");
    EXPECT_EQ(Computed(style, "margin-left", &box), "12px");
    EXPECT_EQ(Computed(style, "width", &box), "100px");

    // The used tracks of a grid container.
    style.gridTemplateColumns.isNone = 0;
    box.gridResult.Reset(new browser::layout::GridResult());
    box.gridResult->columns.trackSizes.PushBack(40);
    box.gridResult->columns.trackSizes.PushBack(60);
    EXPECT_EQ(Computed(style, "grid-template-columns", &box), "40px 60px");
    EXPECT_EQ(Computed(style, "grid-template-columns"), "");
    EXPECT_EQ(Computed(style, "grid-template-rows", &box), "none");
    // The subgrid flag comes from the layout result, not from the style, whose rows are still
    // none. One track has two lines, hence two empty brackets, and the 5px size is not written.
    box.gridResult->rows.isSubgrid = 1;
    box.gridResult->rows.trackSizes.PushBack(5);
    EXPECT_EQ(Computed(style, "grid-template-rows", &box), "subgrid [] []");

    struct Case
    {
        const char* name;
        bool needs;
    };
    // Margins, paddings, insets, sizes and minimum sizes depend on a box, under logical names too,
    // while maximum sizes do not. Cut-off names such as "margi" must not pass as prefixes, and
    // grid-template is false although grid-template-rows is true.
    const Case cases[] = {
        {"width", true},
        {"min-inline-size", true},
        {"max-width", false},
        {"max-block-size", false},
        {"margin", true},
        {"margin-top", true},
        {"margi", false},
        {"padding", true},
        {"paddin", false},
        {"inset", true},
        {"inset-block", true},
        {"transform", true},
        {"perspective-origin", true},
        {"grid-template-rows", true},
        {"grid-template", false},
        {"color", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NeedsLayoutForComputedValue(c.name), c.needs) << c.name;
}

TEST(ComputedProperty, ShorthandsRebuiltByTheShorthandTable)
{
    // The longhands' computed texts are read back as declarations and the shorthand table writes them.
    struct Case
    {
        const char* name;
        const char* text;
    };
    // At initial values the parts fall away until one is left, and for background that is the
    // transparent colour.
    const Case initial[] = {
        {"border-image", "none"}, {"inset", "auto"},         {"inset-block", "auto"},
        {"margin-block", "0px"},  {"padding-inline", "0px"}, {"border-inline-width", "0px"},
        {"border-radius", "0px"}, {"container", "none"},     {"background", "rgba(0, 0, 0, 0)"},
    };
    ComputedStyle style;
    for (const Case& c : initial)
        EXPECT_EQ(Computed(style, c.name), c.text) << c.name;

    // The inset texts are 5px, auto, auto, auto. Left repeats right and is dropped, but bottom
    // differs from top and has to stay, which leaves three values.
    style.top.kind = 0;
    style.top.value = LengthPercentage(5);
    // Horizontal radii are equal and shrink to a single 0px. The vertical ones, 10%, 0px, 0px,
    // 0px, lose only the last, which repeats the second, and follow the slash.
    style.borderTopLeftRadius.vertical = LengthPercentage::Percentage(10);
    EXPECT_EQ(Computed(style, "inset"), "5px auto auto");
    EXPECT_EQ(Computed(style, "border-radius"), "0px / 10% 0px 0px");

    // Two images but one layer of every other background longhand: the layers do not combine.
    browser::style::BackgroundImage image;
    image.url = "a.png";
    style.backgroundImage.PushBack(image);
    style.backgroundImage.PushBack(image);
    EXPECT_EQ(Computed(style, "background"), "");
}
}
