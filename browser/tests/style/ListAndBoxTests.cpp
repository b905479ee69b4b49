// Counter lists and counter functions, the legacy -webkit-box properties and
// their flex mapping, and border images.

#include "StyleTestSupport.h"

#include "browser/style/BoxKeywords.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/ListAndBoxValues.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace list_and_box_tests
{
using namespace browser::style;
using style_test::Value;

namespace
{
    // Used only by the border image parsers below, whose inputs have no font-relative units.
    const FontContext kFont{16, 8, 16};

    // Turns a parsed list into one string, so a table row can compare order, names, values and
    // flags at once. With a default of 0, "a 2 b" becomes "a=2 b=0". An empty list gives an empty
    // string, which stays distinct from "FAIL".
    std::string Counters(const char* text, int32_t defaultValue, bool allowReversed)
    {
        core::Array<CounterEntry> list;
        if (!ParseCounterList(Value(text), defaultValue, allowReversed, list))
            return "FAIL";
        std::string result;
        for (const CounterEntry& entry : list)
        {
            result += result.empty() ? "" : " ";
            result += std::string(entry.name.Data(), entry.name.Length()) + "=" + std::to_string(entry.value);
            // The question mark means that no value was written. "reversed(a)" gives "a=0r?",
            // where the 0 is only a placeholder, while "reversed(a) 5" gives "a=5r".
            if (entry.reversed)
                result += entry.valueImplicit ? "r?" : "r";
        }
        return result;
    }
}

TEST(Counters, ListsSaturateAndKeepOrder)
{
    // The default fills in for a missing number, and reversed() passes only where the flag allows
    // it. Repeated names stay as separate entries in source order. A fraction is an error, but an
    // integer that is too large is clamped to the int32 limits.
    const struct
    {
        const char* text;
        int32_t defaultValue;
        bool reversed;
        const char* result;
    } cases[] = {
        {"none", 0, true, ""},
        {"a none", 0, true, "FAIL"},
        {"a 2 b", 0, true, "a=2 b=0"},
        {"a", 1, false, "a=1"},
        {"a -1", 1, false, "a=-1"},
        {"a 1.5", 1, false, "FAIL"},
        {"reversed(a)", 0, true, "a=0r?"},
        {"reversed(a) 5", 0, true, "a=5r"},
        {"reversed(a)", 0, false, "FAIL"},
        {"a a", 0, true, "a=0 a=0"},
        {"a 99999999999", 0, true, "a=2147483647"},
        {"a -99999999999", 0, true, "a=-2147483648"},
        {"3", 0, true, "FAIL"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Counters(c.text, c.defaultValue, c.reversed), c.result) << c.text;

    // NaN has no nearest integer and becomes 0. Fractions are cut toward zero, so -7.9 gives -7
    // rather than -8.
    EXPECT_EQ(SaturateToInt32(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(SaturateToInt32(1e300), INT32_MAX);
    EXPECT_EQ(SaturateToInt32(-7.9), -7);
}

TEST(Counters, CounterFunctions)
{
    // With counters set, a separator string is required after the name, and the style comes last.
    // Without it only the style may follow. A missing style means 1, and none is refused both as a
    // name and as a style.
    const struct
    {
        const char* text;
        bool counters;
        bool ok;
        uint8_t style;
        const char* separator;
    } cases[] = {
        {"a", false, true, 1, ""},          {"a, upper-roman", false, true, 4, ""}, {"a, none", false, false, 0, ""},
        {"none", false, false, 0, ""},      {"a, \".\"", true, true, 1, "."},      {"a", true, false, 0, ""},
        {"a, b", true, false, 0, ""},       {"a,", false, false, 0, ""},           {"a b", false, false, 0, ""},
        {"a, \"-\", disc", true, true, 7, "-"}, {", a", false, false, 0, ""},    {"", false, false, 0, ""},
    };
    for (const auto& c : cases)
    {
        auto tokens = browser::css::Tokenize(c.text);
        ContentItem item;
        // The parser works on a range of token indices, here the entire list. The text therefore
        // holds just the arguments, without a function name or parentheses.
        EXPECT_EQ(ParseCounterFunction(tokens, 0, tokens.Count(), c.counters, item), c.ok) << c.text;
        if (!c.ok)
            continue;
        EXPECT_EQ(item.kind, c.counters ? 3 : 2) << c.text;
        EXPECT_TRUE(item.text.View() == "a") << c.text;
        EXPECT_EQ(item.style, c.style) << c.text;
        EXPECT_EQ(std::string(item.separator.Data(), item.separator.Length()), c.separator) << c.text;
    }
}

TEST(LegacyBox, PropertiesAndFlexMapping)
{
    ComputedStyle box;
    // The steps have an order: display marks the box as legacy, the property calls record values,
    // and only then does ApplyLegacyBoxLayout turn them into flex fields.
    ASSERT_TRUE(ApplyDisplay(Value("-webkit-box"), box));
    EXPECT_TRUE(ApplyLegacyBoxProperty(box, "-webkit-box-orient", Value("vertical")));
    EXPECT_TRUE(ApplyLegacyBoxProperty(box, "-webkit-box-direction", Value("reverse")));
    EXPECT_TRUE(ApplyLegacyBoxProperty(box, "-webkit-box-pack", Value("justify")));
    // The return value says whether the name belongs to this group, not whether the value was
    // valid. Bad ordinal groups below still return true.
    EXPECT_FALSE(ApplyLegacyBoxProperty(box, "display", Value("block")));
    // Set so that the mapping has something to undo, since a legacy box ends up with wrap 0.
    box.flexWrap = 1;
    ApplyLegacyBoxLayout(box, nullptr);
    // Vertical and reverse merge into the single direction code 3.
    EXPECT_EQ(box.flexDirection, 3);
    EXPECT_EQ(box.flexWrap, 0);
    EXPECT_EQ(box.justifyContent, 3);
    EXPECT_EQ(box.alignItems, 1);

    ComputedStyle child;
    EXPECT_TRUE(ApplyLegacyBoxProperty(child, "-webkit-box-flex", Value("2")));
    EXPECT_TRUE(ApplyLegacyBoxProperty(child, "-webkit-box-ordinal-group", Value("3")));
    // The group must be one positive integer. Each of these is dropped, and the earlier 3 stays.
    for (const char* ignored : {"0", "1.5", "-1", "3 4"})
        EXPECT_TRUE(ApplyLegacyBoxProperty(child, "-webkit-box-ordinal-group", Value(ignored))) << ignored;
    EXPECT_EQ(child.webkitBoxOrdinalGroup, 3);
    // A child is mapped against its parent, which has been mapped already. Its flex value 2
    // becomes both grow and shrink, and the ordinal group becomes order.
    ApplyLegacyBoxLayout(child, &box);
    EXPECT_EQ(child.flexGrow, 2);
    EXPECT_EQ(child.flexShrink, 2);
    EXPECT_EQ(child.flexBasis.kind, 1);
    EXPECT_EQ(child.order, 3);

    ComputedStyle plainChild;
    ApplyLegacyBoxLayout(plainChild, &box);
    EXPECT_EQ(plainChild.flexShrink, 0) << "children of a legacy box do not shrink by default";

    // A line-clamped vertical box becomes a block container.
    ComputedStyle clamped;
    ASSERT_TRUE(ApplyDisplay(Value("-webkit-inline-box"), clamped));
    ApplyLegacyBoxProperty(clamped, "-webkit-box-orient", Value("vertical"));
    ApplyLegacyBoxProperty(clamped, "-webkit-line-clamp", Value("3"));
    // Orientation and clamp together replace the flex code 6 with display 4 plus the flow-root
    // flag.
    ApplyLegacyBoxLayout(clamped, nullptr);
    EXPECT_EQ(clamped.display, 4);
    EXPECT_EQ(clamped.displayFlowRoot, 1);
    ComputedStyle clampedChild;
    // The parent no longer lays out as flex, so the child's 5 must not reach flexGrow.
    clampedChild.webkitBoxFlex = 5;
    ApplyLegacyBoxLayout(clampedChild, &clamped);
    EXPECT_EQ(clampedChild.flexGrow, 0);

    // "2.0" is a number but not an integer, so the clamp stays at 3; none resets it to 0.
    ApplyLegacyBoxProperty(clamped, "-webkit-line-clamp", Value("2.0"));
    EXPECT_EQ(clamped.webkitLineClamp, 3);
    ApplyLegacyBoxProperty(clamped, "-webkit-line-clamp", Value("none"));
    EXPECT_EQ(clamped.webkitLineClamp, 0);

    ComputedStyle flex;
    ASSERT_TRUE(ApplyDisplay(Value("flex"), flex));
    ApplyLegacyBoxProperty(flex, "-webkit-box-orient", Value("vertical"));
    // The copy lets the final comparison cover the entire style: a real flex container keeps every
    // field, even with a legacy orientation recorded.
    const ComputedStyle before = flex;
    ApplyLegacyBoxLayout(flex, nullptr);
    EXPECT_TRUE(flex == before);
}

TEST(BorderImages, LonghandsAndShorthand)
{
    LengthPercentage slice[4];
    uint8_t fill = 0;
    uint64_t cursor = 0;
    auto value = Value("30");
    ASSERT_TRUE(ParseBorderImageSlice(value, cursor, slice, fill));
    EXPECT_EQ(slice[3].value, 30);
    EXPECT_EQ(slice[3].unit, 0);
    EXPECT_EQ(fill, 0);
    // The fill keyword may come first or last. Two values repeat in pairs, so slice[2] takes the
    // 10 of slice[0] and slice[3] the 20 of slice[1].
    for (const char* text : {"fill 10% 20%", "10% 20% fill"})
    {
        // The cursor is read and advanced by the parser, so each new value has to start again from
        // 0.
        cursor = 0;
        value = Value(text);
        ASSERT_TRUE(ParseBorderImageSlice(value, cursor, slice, fill)) << text;
        EXPECT_EQ(cursor, value.Count()) << text;
        EXPECT_EQ(fill, 1) << text;
        EXPECT_EQ(slice[2].value, 10) << text;
        EXPECT_EQ(slice[3].value, 20) << text;
    }
    for (const char* text : {"10 -5", "1 2 3 4 5"})
    {
        cursor = 0;
        value = Value(text);
        // A parser may refuse, or stop early and leave tokens over, as with a fifth number. Both
        // count as failure, so callers need to check the cursor too.
        bool complete = ParseBorderImageSlice(value, cursor, slice, fill) && cursor == value.Count();
        EXPECT_FALSE(complete) << text;
    }

    BorderImageSide sides[4];
    cursor = 0;
    value = Value("auto 2");
    // Kind 2 is auto, kind 1 a plain number and kind 0 a length. With the flag false, percentages
    // are refused while numbers and lengths still pass.
    ASSERT_TRUE(ParseBorderImageSides(value, cursor, true, kFont, sides));
    EXPECT_EQ(sides[0].kind, 2);
    EXPECT_EQ(sides[1].kind, 1);
    EXPECT_EQ(sides[1].number, 2);
    cursor = 0;
    value = Value("-1");
    EXPECT_FALSE(ParseBorderImageSides(value, cursor, true, kFont, sides));
    cursor = 0;
    value = Value("10%");
    EXPECT_FALSE(ParseBorderImageSides(value, cursor, false, kFont, sides));
    cursor = 0;
    value = Value("1 2px");
    ASSERT_TRUE(ParseBorderImageSides(value, cursor, false, kFont, sides));
    EXPECT_EQ(sides[1].kind, 0);
    EXPECT_EQ(sides[1].length.value, 2);

    // Neither result can be 9, so both checks prove a write.
    uint8_t h = 9;
    uint8_t v = 9;
    cursor = 0;
    value = Value("space stretch");
    ASSERT_TRUE(ParseBorderImageRepeat(value, cursor, h, v));
    EXPECT_EQ(h, 3);
    EXPECT_EQ(v, 0);

    core::String source;
    cursor = 0;
    value = Value("linear-gradient(red, blue)");
    EXPECT_FALSE(ParseBorderImageSource(value, cursor, "", source));

    BorderImage group;
    // The slashes separate slice, width and outset, in that order. The source and the repeat
    // keyword stand outside that group.
    ASSERT_TRUE(ParseBorderImage(Value("url(a.png) 30 / 10px / 5px round"), kFont, "http://x.test/", group));
    EXPECT_TRUE(group.source.View() == "http://x.test/a.png");
    EXPECT_EQ(group.slice[0].value, 30);
    EXPECT_EQ(group.width[0].kind, 0);
    EXPECT_EQ(group.outset[0].length.value, 5);
    EXPECT_EQ(group.repeatHorizontal, 2);
    BorderImage other;
    // The parts may come in another order. A width left out becomes the number 1, an outset left
    // out the number 0.
    ASSERT_TRUE(ParseBorderImage(Value("30 round url(a.png)"), kFont, "http://x.test/", other));
    EXPECT_EQ(other.width[0].number, 1);
    EXPECT_EQ(other.outset[0].number, 0);
    EXPECT_FALSE(ParseBorderImage(Value("url(a.png) url(b.png)"), kFont, "", other));
    // Two slashes with nothing between them skip the width, so it stays 1 and the 2 goes to the
    // outset. A single slash with nothing after it is an error.
    ASSERT_TRUE(ParseBorderImage(Value("30 / / 2"), kFont, "", other));
    EXPECT_EQ(other.width[0].number, 1);
    EXPECT_EQ(other.outset[0].number, 2);
    EXPECT_FALSE(ParseBorderImage(Value("30 /"), kFont, "", other));
}
}
