// Copying one property by name between computed styles, the CSS-wide keywords,
// and the theme declarations that give way to a restyled form control.

#include "StyleTestSupport.h"

#include "browser/css/CssWideKeyword.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/NativeAppearance.h"

#include <gtest/gtest.h>

namespace copy_property_tests
{
using browser::style::ComputedStyle;
using browser::style::Rgba;
using style_test::Value;

namespace
{
    // A style whose every group differs from the initial values.
    ComputedStyle Changed()
    {
        // The values are picked away from those of a new record so that a copied field can be told
        // from one left alone: borderTopWidth is 9 against 3, fontSize 30 against 16, fontWeight
        // 700 against 400. A value equal to the default would let a missing copy go unnoticed.
        ComputedStyle s;
        s.display = 7;
        s.fontSize = 30;
        s.fontWeight = 700;
        // Line height is kept in two fields, and both are changed so that the font shorthand has
        // to restore the pair.
        s.lineHeight = 40;
        s.lineHeightNumber = 1.5f;
        s.backgroundColor = Rgba{1, 2, 3, 255};
        s.backgroundImage.PushBack({});
        s.backgroundBlendMode.PushBack(3);
        s.borderTopWidth = 9;
        s.borderImage.source = "http://example.test/b.png";
        // One side in the middle of the array is changed, so restoring the border has to reach
        // past the first side.
        s.borderImage.width[2].number = 4;
        s.outlineWidth = 7;
        s.outlineOffset = 5;
        // A new record has isNone at 1, so 0 is the changed state here.
        s.gridTemplateColumns.isNone = 0;
        s.gridAutoFlow = 1;
        s.gridRowStart.integer = 2;
        // The axes get different values so that a copy which touches the wrong axis, or both,
        // shows up in the overflow-x check.
        s.overflowX = 1;
        s.overflowY = 2;
        s.contentKind = 0;
        s.contentNone = 1;
        s.svg.fillOpacity = 0.5f;
        s.svg.stopOpacity = 0.25f;
        s.webkitBoxFlex = 2;
        s.justifyContent = 2;
        s.justifyContentOverflow = 1;
        return s;
    }
}

// Each block starts from the changed style, copies one name from a new record and then checks two
// things: the fields of that name are back at their initial values, and a neighbouring field that
// belongs to another name still has its changed value.
TEST(CopyProperty, ShorthandsAndLonghandsCopyTheirOwnFields)
{
    const ComputedStyle initial;
    const ComputedStyle changed = Changed();

    ComputedStyle s = changed;
    // The first argument is the source and the object is the target, so this call brings fontSize
    // from 30 back to 16 and leaves lineHeight at 40.
    s.CopyProperty(initial, "font-size");
    EXPECT_EQ(s.fontSize, 16);
    EXPECT_EQ(s.lineHeight, 40) << "font-size leaves line-height alone";
    // This runs on the same style without a reset. The font shorthand covers line height too, so
    // the 40 that survived font-size now becomes -1, its number goes from 1.5 to 0, and the weight
    // returns to 400.
    s.CopyProperty(initial, "font");
    EXPECT_EQ(s.lineHeight, -1);
    EXPECT_EQ(s.lineHeightNumber, 0);
    EXPECT_EQ(s.fontWeight, 400);

    // Assigning the changed style again undoes the previous block. Without it, fields restored
    // earlier would already hold initial values and the checks for untouched neighbours would mean
    // little.
    s = changed;
    // The shorthand empties the image list and makes the colour transparent, while the one blend
    // mode pushed in Changed stays in its list.
    s.CopyProperty(initial, "background");
    EXPECT_TRUE(s.backgroundImage.IsEmpty());
    EXPECT_TRUE(s.backgroundColor == Rgba::Transparent());
    EXPECT_EQ(s.backgroundBlendMode.Count(), 1u) << "background leaves background-blend-mode";

    s = changed;
    // The border shorthand also resets the border image: the source becomes empty and the third
    // side's width number goes from 4 back to 1, along with the top width from 9 to 3.
    s.CopyProperty(initial, "border");
    EXPECT_EQ(s.borderTopWidth, 3);
    EXPECT_TRUE(s.borderImage.source.IsEmpty());
    EXPECT_EQ(s.borderImage.width[2].number, 1);

    s = changed;
    // The width goes from 7 back to 3 while the offset keeps its 5, because the offset is a
    // property of its own outside this shorthand.
    s.CopyProperty(initial, "outline");
    EXPECT_EQ(s.outlineWidth, 3);
    EXPECT_EQ(s.outlineOffset, 5) << "outline leaves outline-offset";

    s = changed;
    // The shorthand resets the templates and the automatic flow, but not the placement of an item,
    // so the row start line keeps its integer 2.
    s.CopyProperty(initial, "grid");
    EXPECT_EQ(s.gridTemplateColumns.isNone, 1);
    EXPECT_EQ(s.gridAutoFlow, 0);
    EXPECT_EQ(s.gridRowStart.integer, 2) << "grid keeps the grid lines";

    s = changed;
    // Only the x axis returns to 0. The y axis keeps 2, so the longhand must not go through the
    // code of the two-axis shorthand.
    s.CopyProperty(initial, "overflow-x");
    EXPECT_EQ(s.overflowX, 0);
    EXPECT_EQ(s.overflowY, 2);

    s = changed;
    // The opacities live in the nested svg record. Stop opacity goes from 0.25 to 1 and fill
    // opacity stays at 0.5, so the nested record must not be copied as a whole for one of its
    // properties.
    s.CopyProperty(initial, "stop-opacity");
    EXPECT_EQ(s.svg.stopOpacity, 1);
    EXPECT_EQ(s.svg.fillOpacity, 0.5f);

    s = changed;
    // The two calls can share one style because their fields do not overlap. For justify-content,
    // the value and its overflow field have to return together, to 7 and 0.
    s.CopyProperty(initial, "-webkit-box-flex");
    EXPECT_EQ(s.webkitBoxFlex, 0);
    s.CopyProperty(initial, "justify-content");
    EXPECT_EQ(s.justifyContent, 7);
    EXPECT_EQ(s.justifyContentOverflow, 0);
}

// Some properties are stored as a value plus flags or a kind. Copying the value without them would
// leave the target in a mixed state that neither style had, so these cases check that the parts
// travel together.
TEST(CopyProperty, OptionalFieldsCopyWhole)
{
    ComputedStyle parent;
    ComputedStyle child;
    // The child has a z-index and the parent has none, so the copy must clear the flag. Once it is
    // clear, the number no longer counts in comparisons, which is why only the flag is checked.
    child.zIndexSet = 1;
    child.zIndex = 4;
    child.CopyProperty(parent, "z-index");
    EXPECT_EQ(child.zIndexSet, 0);

    // The source says none and the child holds one content item. After the copy the kind is 0, the
    // none flag is 1 and the list is empty; an item left behind would contradict the flag.
    ComputedStyle none;
    none.contentNone = 1;
    child.contentKind = 1;
    child.content.PushBack({});
    child.CopyProperty(none, "content");
    EXPECT_EQ(child.contentKind, 0);
    EXPECT_EQ(child.contentNone, 1);
    EXPECT_TRUE(child.content.IsEmpty());
}

// Five names divide the changed fields between them. They are copied one after another on one
// style, with checks in between that the fields of names not yet copied keep their changed values,
// and in the end the style must equal a new one.
TEST(CopyProperty, TransformNamesCopyTheirGroupFields)
{
    ComputedStyle changed;
    changed.transform.PushBack({});
    changed.transformOriginZ = 3;
    changed.rotate.none = false;
    changed.rotate.angle = 45;
    // The flag is set together with the value because equality skips the value while the flag is
    // clear, so without it the change would not be seen.
    changed.perspectiveSet = 1;
    changed.perspective = 100;
    changed.backfaceVisibility = 1;
    const ComputedStyle initial;

    ComputedStyle s = changed;
    s.CopyProperty(initial, "transform");
    EXPECT_TRUE(s.transform.IsEmpty());
    // The origin is a separate property, so its z value of 3 survives until transform-origin is
    // copied further down.
    EXPECT_EQ(s.transformOriginZ, 3) << "transform leaves transform-origin alone";
    s.CopyProperty(initial, "rotate");
    EXPECT_TRUE(s.rotate.none);
    s.CopyProperty(initial, "perspective");
    EXPECT_EQ(s.perspectiveSet, 0);
    EXPECT_EQ(s.backfaceVisibility, 1);
    // These are the last two names with changed fields. With them restored, the comparison of the
    // whole record also shows that none of the earlier calls disturbed a field outside its own
    // group.
    s.CopyProperty(initial, "transform-origin");
    s.CopyProperty(initial, "backface-visibility");
    EXPECT_TRUE(s == initial);
}

// A name that is not recognised must leave the target as it is, and copying from the style itself
// must do the same for names that are recognised.
TEST(CopyProperty, UnknownNamesAndSelfCopiesChangeNothing)
{
    const ComputedStyle initial;
    const ComputedStyle changed = Changed();
    // Most of these are close to real names and show that the match is exact: the upper-case D is
    // refused, and so are a name with an extra letter at its end and another spelling of color.
    // The empty name and a custom property are covered as well.
    for (const char* name : {"", "colour", "Display", "font-sizes", "--x", "transform-originx"})
    {
        // A fresh style for each name keeps a wrong copy by one of them from failing the names
        // after it.
        ComputedStyle s = changed;
        s.CopyProperty(initial, name);
        EXPECT_TRUE(s == changed) << name;
    }
    // Source and target are the same object here. A copy that emptied a list or string of the
    // target before reading the source would lose it, for example the background image or the
    // border image source, and the comparison after the loop would show that.
    ComputedStyle s = changed;
    for (const char* name : {"background", "border", "grid", "font", "content", "fill"})
        s.CopyProperty(s, name);
    EXPECT_TRUE(s == changed);
}

// The keyword has to be an identifier. Letter case does not matter, but the quoted word is a
// string and the one with parentheses is a function, so neither counts even though both spell
// inherit.
TEST(CssWideKeywords, IdentsInAnyCase)
{
    const struct
    {
        const char* text;
        bool wide;
    } cases[] = {
        {"initial", true}, {"INHERIT", true}, {"unset", true},     {"revert", true}, {"Revert-layer", true},
        {"\"inherit\"", false}, {"default", false}, {"inherit()", false},
    };
    // Only the first component value of the parsed text is passed on, since the check looks at a
    // single value.
    for (const auto& c : cases)
        EXPECT_EQ(browser::css::IsCssWideKeyword(Value(c.text)[0]), c.wide) << c.text;
}

// The table marks the edges of the name matching. Longhands such as padding-left count along with
// their shorthand, but border-collapse and border-spacing do not although they start like border.
// Names that are cut short or run on, such as backgroun and colors, do not match either.
TEST(NativeAppearance, ThemeDeclarationsThatGiveWay)
{
    const struct
    {
        const char* name;
        bool drops;
    } cases[] = {
        {"background-color", true}, {"background", true},   {"backgroun", false},     {"padding", true},
        {"padding-left", true},     {"box-shadow", true},   {"color", true},          {"border", true},
        {"border-top-color", true}, {"border-collapse", false}, {"border-spacing", false}, {"font", false},
        {"cursor", false},          {"colors", false},      {"text-shadow", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(browser::style::DropsNativeAppearance(c.name), c.drops) << c.name;
}

namespace
{
    // Changes a field of any type the record holds away from its current value.
    void P(uint8_t& v) { v = static_cast<uint8_t>(v + 1); }
    // The step only has to move the value away from where it is. The amount has no meaning for the
    // property, and the result need not be a value that CSS could produce.
    void P(int32_t& v) { v += 3; }
    void P(uint32_t& v) { v += 3; }
    // The step of 1.5 can be held exactly in a float, so small starting values such as 0, 1 or 16
    // end up clearly different.
    void P(float& v) { v += 1.5f; }
    void P(core::String& v) { v.AppendView("x"); }
    // Only the number changes. The length keeps its calc() pointer as it was, so these changes
    // need no expression.
    void P(browser::style::LengthPercentage& v) { v.value += 1.5f; }
    // The kind is switched between 0 and 1 and the number moves too, so a copy that brings only
    // one of the two is caught.
    void P(browser::style::TaggedLP& v)
    {
        v.kind = v.kind ? 0 : 1;
        P(v.value);
    }
    // The presence flag is flipped as well as the length. For a maximum width, which starts as not
    // present, this makes it present, so the changed length comes with a flag that says it is
    // there.
    void P(browser::style::OptionalLP& v)
    {
        v.present = v.present ? 0 : 1;
        P(v.value);
    }
    // Changing one channel is enough to make two colours differ. The byte wraps, so 255 becomes 0
    // and is still a different value.
    void P(Rgba& v) { P(v.r); }
    // A colour that starts as currentcolor becomes a plain one with a new red value. Flipping the
    // flag along with the colour catches a copy that takes one without the other. The text is left
    // alone.
    void P(browser::style::ComputedColour& v)
    {
        P(v.rgba);
        v.isCurrentColor = v.isCurrentColor ? 0 : 1;
    }
    // Only the vertical radius moves, so a copy that handles just the horizontal one fails.
    void P(browser::style::CornerRadius& v) { P(v.vertical); }
    void P(browser::style::GridLine& v) { P(v.integer); }
    // The flag is flipped and the track lists stay empty, which is enough to make the template
    // differ from a new one.
    void P(browser::style::GridTemplate& v) { v.isNone = v.isNone ? 0 : 1; }
    void P(browser::style::DecorationInset& v) { P(v.kind); }
    void P(browser::style::TextOverflowSide& v) { P(v.text); }
    void P(browser::style::BorderImageSide& v) { P(v.number); }
    // Two of the edges change. Equality ignores the rectangle while its flag is clear, so the row
    // for clip also changes clipSet; without that the rectangle would not count.
    void P(browser::style::ClipRect& v)
    {
        P(v.top);
        P(v.left);
    }
    // Takes the array by reference so that its length is known. The overloads for the element
    // types have to be declared above this template: the call inside it would not find one from
    // this unnamed namespace that came later.
    template <typename T, uint64_t N>
    void P(T (&v)[N])
    {
        // The last element is the one changed, so for four sides it is index 3. A copy that stops
        // early or takes only the first element is caught.
        P(v[N - 1]);
    }
    // This has to come after the array template, which it uses for the slice, width and outset.
    // The fill flag and the vertical repeat are not changed here; the rows for border-image-slice
    // and border-image-repeat change them directly.
    void P(browser::style::BorderImage& v)
    {
        P(v.source);
        P(v.slice);
        P(v.width);
        P(v.outset);
        P(v.repeatHorizontal);
    }
    // One default item is appended, whatever the type. The item itself needs no special value,
    // because a list of one already differs from the empty list of a new style.
    template <typename T>
    void P(core::Array<T>& v)
    {
        v.PushBack(T());
    }
}

// Each name copies every field of its property's computed value: a style with
// only those fields changed is reproduced from the changed one and restored
// from the initial one.
TEST(CopyProperty, EveryNameCopiesAllOfItsFields)
{
    using Change = void (*)(ComputedStyle&);
    // A row has to list all the fields that make up its property, and a shorthand repeats those of
    // its longhands: flex-flow lists flexDirection and flexWrap. A listed field that the name does
    // not copy fails the test. A field missing from the row stays at its initial value on both
    // sides and goes unnoticed, so when a property gains a field, its row must gain it too.
    const struct
    {
        // The exact name passed to CopyProperty, also printed when a check fails so that the row
        // can be found.
        const char* name;
        // Applied to a new style. The lambdas capture nothing, so they convert to this function
        // pointer, and the overloads of P choose how to change each field by its type.
        Change change;
    } cases[] = {
        {"justify-content", [](ComputedStyle& s) { P(s.justifyContent); P(s.justifyContentOverflow); }},
        {"align-content", [](ComputedStyle& s) { P(s.alignContent); P(s.alignContentOverflow); }},
        {"align-items", [](ComputedStyle& s) { P(s.alignItems); P(s.alignItemsOverflow); }},
        {"align-self", [](ComputedStyle& s) { P(s.alignSelf); P(s.alignSelfOverflow); }},
        {"justify-items", [](ComputedStyle& s) { P(s.justifyItems); P(s.justifyItemsOverflow); }},
        {"justify-self", [](ComputedStyle& s) { P(s.justifySelf); P(s.justifySelfOverflow); }},
        {"place-content", [](ComputedStyle& s) { P(s.alignContent); P(s.alignContentOverflow); P(s.justifyContent); P(s.justifyContentOverflow); }},
        {"place-items", [](ComputedStyle& s) { P(s.alignItems); P(s.alignItemsOverflow); P(s.justifyItems); P(s.justifyItemsOverflow); }},
        {"place-self", [](ComputedStyle& s) { P(s.alignSelf); P(s.alignSelfOverflow); P(s.justifySelf); P(s.justifySelfOverflow); }},
        {"order", [](ComputedStyle& s) { P(s.order); }},
        {"grid-template-columns", [](ComputedStyle& s) { P(s.gridTemplateColumns); }},
        {"grid-template-rows", [](ComputedStyle& s) { P(s.gridTemplateRows); }},
        {"grid-template-areas", [](ComputedStyle& s) { P(s.gridTemplateAreas); P(s.gridTemplateAreasColumns); P(s.gridTemplateAreasNamed); }},
        {"grid-template", [](ComputedStyle& s) { P(s.gridTemplateColumns); P(s.gridTemplateRows); P(s.gridTemplateAreas); P(s.gridTemplateAreasColumns); P(s.gridTemplateAreasNamed); }},
        {"grid-auto-columns", [](ComputedStyle& s) { P(s.gridAutoColumns); }},
        {"grid-auto-rows", [](ComputedStyle& s) { P(s.gridAutoRows); }},
        {"grid-auto-flow", [](ComputedStyle& s) { P(s.gridAutoFlow); P(s.gridAutoFlowDense); }},
        {"grid-row-start", [](ComputedStyle& s) { P(s.gridRowStart); }},
        {"grid-row-end", [](ComputedStyle& s) { P(s.gridRowEnd); }},
        {"grid-column-start", [](ComputedStyle& s) { P(s.gridColumnStart); }},
        {"grid-column-end", [](ComputedStyle& s) { P(s.gridColumnEnd); }},
        {"grid-row", [](ComputedStyle& s) { P(s.gridRowStart); P(s.gridRowEnd); }},
        {"grid-column", [](ComputedStyle& s) { P(s.gridColumnStart); P(s.gridColumnEnd); }},
        {"grid-area", [](ComputedStyle& s) { P(s.gridRowStart); P(s.gridColumnStart); P(s.gridRowEnd); P(s.gridColumnEnd); }},
        {"grid", [](ComputedStyle& s) { P(s.gridTemplateColumns); P(s.gridTemplateRows); P(s.gridTemplateAreas); P(s.gridTemplateAreasColumns); P(s.gridTemplateAreasNamed); P(s.gridAutoColumns); P(s.gridAutoRows); P(s.gridAutoFlow); P(s.gridAutoFlowDense); }},
        {"-webkit-box-orient", [](ComputedStyle& s) { P(s.webkitBoxOrient); }},
        {"-webkit-box-direction", [](ComputedStyle& s) { P(s.webkitBoxDirection); }},
        {"-webkit-box-align", [](ComputedStyle& s) { P(s.webkitBoxAlign); }},
        {"-webkit-box-pack", [](ComputedStyle& s) { P(s.webkitBoxPack); }},
        {"-webkit-box-flex", [](ComputedStyle& s) { P(s.webkitBoxFlex); }},
        {"-webkit-box-ordinal-group", [](ComputedStyle& s) { P(s.webkitBoxOrdinalGroup); }},
        {"-webkit-line-clamp", [](ComputedStyle& s) { P(s.webkitLineClamp); }},
        {"aspect-ratio", [](ComputedStyle& s) { P(s.aspectRatioAuto); P(s.aspectRatioHasRatio); P(s.aspectRatioWidth); P(s.aspectRatioHeight); }},
        {"contain", [](ComputedStyle& s) { P(s.contain); }},
        {"container-type", [](ComputedStyle& s) { P(s.containerType); }},
        {"container-name", [](ComputedStyle& s) { P(s.containerName); }},
        {"touch-action", [](ComputedStyle& s) { P(s.touchAction); }},
        {"scrollbar-width", [](ComputedStyle& s) { P(s.scrollbarWidth); }},
        {"scrollbar-color", [](ComputedStyle& s) { P(s.scrollbarColorAuto); P(s.scrollbarThumbColor); P(s.scrollbarTrackColor); }},
        {"isolation", [](ComputedStyle& s) { P(s.isolation); }},
        {"background-blend-mode", [](ComputedStyle& s) { P(s.backgroundBlendMode); }},
        {"display", [](ComputedStyle& s) { P(s.display); P(s.displayFlowRoot); P(s.displayListItem); P(s.displayLegacyBox); }},
        {"color", [](ComputedStyle& s) { P(s.color); }},
        {"background-color", [](ComputedStyle& s) { P(s.backgroundColor); P(s.backgroundColorIsCurrentColor); P(s.backgroundColorText); }},
        {"background-image", [](ComputedStyle& s) { P(s.backgroundImage); }},
        {"background-size", [](ComputedStyle& s) { P(s.backgroundSize); }},
        {"background-repeat", [](ComputedStyle& s) { P(s.backgroundRepeatX); P(s.backgroundRepeatY); }},
        {"background-attachment", [](ComputedStyle& s) { P(s.backgroundAttachment); }},
        {"background-position", [](ComputedStyle& s) { P(s.backgroundPositionX); P(s.backgroundPositionY); }},
        {"background-position-x", [](ComputedStyle& s) { P(s.backgroundPositionX); }},
        {"background-position-y", [](ComputedStyle& s) { P(s.backgroundPositionY); }},
        {"background-clip", [](ComputedStyle& s) { P(s.backgroundClip); }},
        {"background-origin", [](ComputedStyle& s) { P(s.backgroundOrigin); }},
        {"background", [](ComputedStyle& s) { P(s.backgroundColor); P(s.backgroundColorIsCurrentColor); P(s.backgroundColorText); P(s.backgroundImage); P(s.backgroundSize); P(s.backgroundRepeatX); P(s.backgroundRepeatY); P(s.backgroundAttachment); P(s.backgroundPositionX); P(s.backgroundPositionY); P(s.backgroundClip); P(s.backgroundOrigin); }},
        {"font-size", [](ComputedStyle& s) { P(s.fontSize); }},
        {"font-weight", [](ComputedStyle& s) { P(s.fontWeight); }},
        {"font-style", [](ComputedStyle& s) { P(s.fontStyle); }},
        {"font-variant", [](ComputedStyle& s) { P(s.fontVariant); }},
        {"font-family", [](ComputedStyle& s) { P(s.fontFamily); }},
        {"font-kerning", [](ComputedStyle& s) { P(s.fontKerning); }},
        {"line-height", [](ComputedStyle& s) { P(s.lineHeight); P(s.lineHeightNumber); }},
        {"font", [](ComputedStyle& s) { P(s.fontSize); P(s.fontWeight); P(s.fontStyle); P(s.fontVariant); P(s.fontFamily); P(s.fontKerning); P(s.lineHeight); P(s.lineHeightNumber); }},
        {"text-align", [](ComputedStyle& s) { P(s.textAlign); }},
        {"text-align-last", [](ComputedStyle& s) { P(s.textAlignLastSet); P(s.textAlignLast); }},
        {"direction", [](ComputedStyle& s) { P(s.direction); }},
        {"unicode-bidi", [](ComputedStyle& s) { P(s.unicodeBidi); }},
        {"white-space", [](ComputedStyle& s) { P(s.whiteSpace); }},
        {"width", [](ComputedStyle& s) { P(s.width); P(s.widthKeyword); P(s.widthFitContent); }},
        {"height", [](ComputedStyle& s) { P(s.height); P(s.heightKeyword); P(s.heightFitContent); }},
        {"min-width", [](ComputedStyle& s) { P(s.minWidth); P(s.minWidthAuto); P(s.minWidthKeyword); P(s.minWidthFitContent); }},
        {"min-height", [](ComputedStyle& s) { P(s.minHeight); P(s.minHeightAuto); P(s.minHeightKeyword); P(s.minHeightFitContent); }},
        {"max-width", [](ComputedStyle& s) { P(s.maxWidth); P(s.maxWidthKeyword); P(s.maxWidthFitContent); }},
        {"max-height", [](ComputedStyle& s) { P(s.maxHeight); P(s.maxHeightKeyword); P(s.maxHeightFitContent); }},
        {"vertical-align", [](ComputedStyle& s) { P(s.verticalAlign); }},
        {"text-indent", [](ComputedStyle& s) { P(s.textIndent); P(s.textIndentHanging); P(s.textIndentEachLine); }},
        {"tab-size", [](ComputedStyle& s) { P(s.tabSize); P(s.tabSizeIsLength); }},
        {"letter-spacing", [](ComputedStyle& s) { P(s.letterSpacing); }},
        {"word-spacing", [](ComputedStyle& s) { P(s.wordSpacing); }},
        {"text-transform", [](ComputedStyle& s) { P(s.textTransform); }},
        {"text-decoration", [](ComputedStyle& s) { P(s.textDecorationLine); P(s.textDecorationStyle); P(s.textDecorationColor); P(s.textDecorationThickness); }},
        {"text-decoration-line", [](ComputedStyle& s) { P(s.textDecorationLine); }},
        {"text-decoration-style", [](ComputedStyle& s) { P(s.textDecorationStyle); }},
        {"text-decoration-color", [](ComputedStyle& s) { P(s.textDecorationColor); }},
        {"text-decoration-thickness", [](ComputedStyle& s) { P(s.textDecorationThickness); }},
        {"text-decoration-inset", [](ComputedStyle& s) { P(s.textDecorationInset); }},
        {"text-underline-offset", [](ComputedStyle& s) { P(s.textUnderlineOffset); }},
        {"text-underline-position", [](ComputedStyle& s) { P(s.textUnderlinePosition); }},
        {"box-decoration-break", [](ComputedStyle& s) { P(s.boxDecorationBreak); }},
        {"text-decoration-skip-spaces", [](ComputedStyle& s) { P(s.textDecorationSkipSpaces); }},
        {"position", [](ComputedStyle& s) { P(s.position); }},
        {"float", [](ComputedStyle& s) { P(s.cssFloat); }},
        {"clear", [](ComputedStyle& s) { P(s.clear); }},
        {"box-sizing", [](ComputedStyle& s) { P(s.boxSizing); }},
        {"visibility", [](ComputedStyle& s) { P(s.visibility); }},
        {"overflow", [](ComputedStyle& s) { P(s.overflowX); P(s.overflowY); }},
        {"overflow-x", [](ComputedStyle& s) { P(s.overflowX); }},
        {"overflow-y", [](ComputedStyle& s) { P(s.overflowY); }},
        {"text-overflow", [](ComputedStyle& s) { P(s.textOverflowStart); P(s.textOverflowEnd); P(s.textOverflowTwoValues); }},
        {"border-collapse", [](ComputedStyle& s) { P(s.borderCollapse); }},
        {"table-layout", [](ComputedStyle& s) { P(s.tableLayout); }},
        {"caption-side", [](ComputedStyle& s) { P(s.captionSide); }},
        {"empty-cells", [](ComputedStyle& s) { P(s.emptyCells); }},
        {"border-spacing", [](ComputedStyle& s) { P(s.borderSpacingH); P(s.borderSpacingV); }},
        {"cursor", [](ComputedStyle& s) { P(s.cursor); }},
        {"pointer-events", [](ComputedStyle& s) { P(s.pointerEvents); }},
        {"appearance", [](ComputedStyle& s) { P(s.appearance); }},
        {"accent-color", [](ComputedStyle& s) { P(s.accentColorAuto); P(s.accentColor); }},
        {"caret-color", [](ComputedStyle& s) { P(s.caretColorAuto); P(s.caretColor); }},
        {"z-index", [](ComputedStyle& s) { P(s.zIndexSet); P(s.zIndex); }},
        {"clip", [](ComputedStyle& s) { P(s.clipSet); P(s.clip); }},
        {"content", [](ComputedStyle& s) { P(s.content); P(s.contentKind); P(s.contentNone); }},
        {"quotes", [](ComputedStyle& s) { P(s.quotes); P(s.quotesKind); }},
        {"list-style-type", [](ComputedStyle& s) { P(s.listStyleType); P(s.listStyleTypeString); }},
        {"list-style-image", [](ComputedStyle& s) { P(s.listStyleImage); }},
        {"list-style-position", [](ComputedStyle& s) { P(s.listStylePosition); }},
        {"list-style", [](ComputedStyle& s) { P(s.listStyleType); P(s.listStyleTypeString); P(s.listStyleImage); P(s.listStylePosition); }},
        {"counter-reset", [](ComputedStyle& s) { P(s.counterReset); }},
        {"counter-increment", [](ComputedStyle& s) { P(s.counterIncrement); }},
        {"counter-set", [](ComputedStyle& s) { P(s.counterSet); }},
        {"flex-direction", [](ComputedStyle& s) { P(s.flexDirection); }},
        {"flex-wrap", [](ComputedStyle& s) { P(s.flexWrap); }},
        {"flex-grow", [](ComputedStyle& s) { P(s.flexGrow); }},
        {"flex-shrink", [](ComputedStyle& s) { P(s.flexShrink); }},
        {"flex-flow", [](ComputedStyle& s) { P(s.flexDirection); P(s.flexWrap); }},
        {"flex-basis", [](ComputedStyle& s) { P(s.flexBasis); P(s.flexBasisContent); P(s.flexBasisKeyword); }},
        {"flex", [](ComputedStyle& s) { P(s.flexGrow); P(s.flexShrink); P(s.flexBasis); P(s.flexBasisContent); P(s.flexBasisKeyword); }},
        {"row-gap", [](ComputedStyle& s) { P(s.rowGap); P(s.rowGapNormal); }},
        {"column-gap", [](ComputedStyle& s) { P(s.columnGap); P(s.columnGapNormal); }},
        {"gap", [](ComputedStyle& s) { P(s.rowGap); P(s.columnGap); P(s.rowGapNormal); P(s.columnGapNormal); }},
        {"object-fit", [](ComputedStyle& s) { P(s.objectFit); }},
        {"opacity", [](ComputedStyle& s) { P(s.opacity); }},
        {"mix-blend-mode", [](ComputedStyle& s) { P(s.mixBlendMode); }},
        {"filter", [](ComputedStyle& s) { P(s.filter); }},
        {"box-shadow", [](ComputedStyle& s) { P(s.boxShadow); }},
        {"text-shadow", [](ComputedStyle& s) { P(s.textShadow); }},
        {"object-position", [](ComputedStyle& s) { P(s.objectPositionX); P(s.objectPositionY); }},
        {"top", [](ComputedStyle& s) { P(s.top); }},
        {"right", [](ComputedStyle& s) { P(s.right); }},
        {"bottom", [](ComputedStyle& s) { P(s.bottom); }},
        {"left", [](ComputedStyle& s) { P(s.left); }},
        {"inset", [](ComputedStyle& s) { P(s.top); P(s.right); P(s.bottom); P(s.left); }},
        {"margin-top", [](ComputedStyle& s) { P(s.marginTop); }},
        {"margin-right", [](ComputedStyle& s) { P(s.marginRight); }},
        {"margin-bottom", [](ComputedStyle& s) { P(s.marginBottom); }},
        {"margin-left", [](ComputedStyle& s) { P(s.marginLeft); }},
        {"margin", [](ComputedStyle& s) { P(s.marginTop); P(s.marginRight); P(s.marginBottom); P(s.marginLeft); }},
        {"padding-top", [](ComputedStyle& s) { P(s.paddingTop); }},
        {"padding-right", [](ComputedStyle& s) { P(s.paddingRight); }},
        {"padding-bottom", [](ComputedStyle& s) { P(s.paddingBottom); }},
        {"padding-left", [](ComputedStyle& s) { P(s.paddingLeft); }},
        {"padding", [](ComputedStyle& s) { P(s.paddingTop); P(s.paddingRight); P(s.paddingBottom); P(s.paddingLeft); }},
        {"border-top-width", [](ComputedStyle& s) { P(s.borderTopWidth); }},
        {"border-right-width", [](ComputedStyle& s) { P(s.borderRightWidth); }},
        {"border-bottom-width", [](ComputedStyle& s) { P(s.borderBottomWidth); }},
        {"border-left-width", [](ComputedStyle& s) { P(s.borderLeftWidth); }},
        {"border-top-style", [](ComputedStyle& s) { P(s.borderTopStyle); }},
        {"border-right-style", [](ComputedStyle& s) { P(s.borderRightStyle); }},
        {"border-bottom-style", [](ComputedStyle& s) { P(s.borderBottomStyle); }},
        {"border-left-style", [](ComputedStyle& s) { P(s.borderLeftStyle); }},
        {"border-top-color", [](ComputedStyle& s) { P(s.borderTopColor); }},
        {"border-right-color", [](ComputedStyle& s) { P(s.borderRightColor); }},
        {"border-bottom-color", [](ComputedStyle& s) { P(s.borderBottomColor); }},
        {"border-left-color", [](ComputedStyle& s) { P(s.borderLeftColor); }},
        {"border-top", [](ComputedStyle& s) { P(s.borderTopWidth); P(s.borderTopStyle); P(s.borderTopColor); }},
        {"border-right", [](ComputedStyle& s) { P(s.borderRightWidth); P(s.borderRightStyle); P(s.borderRightColor); }},
        {"border-bottom", [](ComputedStyle& s) { P(s.borderBottomWidth); P(s.borderBottomStyle); P(s.borderBottomColor); }},
        {"border-left", [](ComputedStyle& s) { P(s.borderLeftWidth); P(s.borderLeftStyle); P(s.borderLeftColor); }},
        {"border-width", [](ComputedStyle& s) { P(s.borderTopWidth); P(s.borderRightWidth); P(s.borderBottomWidth); P(s.borderLeftWidth); }},
        {"border-style", [](ComputedStyle& s) { P(s.borderTopStyle); P(s.borderRightStyle); P(s.borderBottomStyle); P(s.borderLeftStyle); }},
        {"border-color", [](ComputedStyle& s) { P(s.borderTopColor); P(s.borderRightColor); P(s.borderBottomColor); P(s.borderLeftColor); }},
        {"border", [](ComputedStyle& s) { P(s.borderTopWidth); P(s.borderRightWidth); P(s.borderBottomWidth); P(s.borderLeftWidth); P(s.borderTopStyle); P(s.borderRightStyle); P(s.borderBottomStyle); P(s.borderLeftStyle); P(s.borderTopColor); P(s.borderRightColor); P(s.borderBottomColor); P(s.borderLeftColor); P(s.borderImage); }},
        {"border-top-left-radius", [](ComputedStyle& s) { P(s.borderTopLeftRadius); }},
        {"border-top-right-radius", [](ComputedStyle& s) { P(s.borderTopRightRadius); }},
        {"border-bottom-right-radius", [](ComputedStyle& s) { P(s.borderBottomRightRadius); }},
        {"border-bottom-left-radius", [](ComputedStyle& s) { P(s.borderBottomLeftRadius); }},
        {"border-radius", [](ComputedStyle& s) { P(s.borderTopLeftRadius); P(s.borderTopRightRadius); P(s.borderBottomRightRadius); P(s.borderBottomLeftRadius); }},
        {"border-image", [](ComputedStyle& s) { P(s.borderImage); }},
        {"border-image-source", [](ComputedStyle& s) { P(s.borderImage.source); }},
        {"border-image-width", [](ComputedStyle& s) { P(s.borderImage.width); }},
        {"border-image-outset", [](ComputedStyle& s) { P(s.borderImage.outset); }},
        {"border-image-slice", [](ComputedStyle& s) { P(s.borderImage.slice); P(s.borderImage.sliceFill); }},
        {"border-image-repeat", [](ComputedStyle& s) { P(s.borderImage.repeatHorizontal); P(s.borderImage.repeatVertical); }},
        {"outline", [](ComputedStyle& s) { P(s.outlineWidth); P(s.outlineStyle); P(s.outlineColor); }},
        {"outline-width", [](ComputedStyle& s) { P(s.outlineWidth); }},
        {"outline-style", [](ComputedStyle& s) { P(s.outlineStyle); }},
        {"outline-color", [](ComputedStyle& s) { P(s.outlineColor); }},
        {"outline-offset", [](ComputedStyle& s) { P(s.outlineOffset); }},
    };
    const ComputedStyle initial;
    for (const auto& c : cases)
    {
        // A new style per row, so the only differences from the initial one are those the row
        // makes.
        ComputedStyle changed;
        c.change(changed);
        // Without a visible difference, both checks below would pass even if nothing were copied.
        // That can happen when a row changes a guarded value but not its flag, as zIndex without
        // zIndexSet. A failure here ends the whole test, while the two checks below report and let
        // the next rows run.
        ASSERT_FALSE(changed == initial) << c.name;
        ComputedStyle s;
        // The target starts out new, so it can only equal the changed style if the one call brings
        // over every field the row changed. For flex-flow, leaving out flexWrap would keep its
        // initial value and fail the comparison.
        s.CopyProperty(changed, c.name);
        EXPECT_TRUE(s == changed) << c.name << " does not copy all of its fields";
        // The way back starts from the changed values and shows that the copy also clears: a list
        // must shrink from one item to none, and a flag must drop from 1 to 0. A copy that only
        // adds items or sets flags would pass the first check and fail this one.
        s.CopyProperty(initial, c.name);
        EXPECT_TRUE(s == initial) << c.name << " does not restore all of its fields";
    }
}
}
