// Specified values in canonical form: the value kind of each property name
// and every kind's normaliser, reached through the dispatcher as the object
// model reaches them.

#include "browser/css/Colour.h"
#include "browser/css/SpecifiedValues.h"
#include "browser/css/TokenSerialize.h"

#include <gtest/gtest.h>

#include <string>

namespace specified_value_tests
{
using namespace browser::css;

namespace
{
    // Drops each whitespace token, those inside functions and around commas included, so the
    // normalisers get only the meaningful tokens. Spaces within a quoted string stay, because the
    // string is a single token.
    TokenVector SpecifiedValue(const char* text)
    {
        TokenVector value;
        // The temporary from Tokenize lives until the loop ends, so its tokens can be moved out
        // rather than copied.
        for (Token& token : Tokenize(text))
            if (token.kind != TokenKind::Whitespace)
                value.PushBack(std::move(token));
        return value;
    }

    // The input has no whitespace tokens, so the spaces in the result come from the serialiser:
    // the three tokens of "10px 20px 30px" come back with single spaces between them.
    std::string SpecifiedText(const TokenVector& tokens)
    {
        // The serialised text is local, so its bytes are copied into a std::string before it goes.
        // A std::string also lets the expectations compare contents with a literal.
        core::String text = SerializeComponentValues(tokens);
        return std::string(text.Data(), text.Length());
    }

    // The stored text of a property's value, or "<refused>".
    std::string Normalized(const char* property, const char* text)
    {
        TokenVector out;
        // The kind comes from the property's name, so each row of the tables below checks the name
        // lookup and the normaliser together. On refusal the marker is returned and out is not
        // read.
        if (!NormalizeLonghandValue(ValueKindOf(property), SpecifiedValue(text), out))
            return "<refused>";
        return SpecifiedText(out);
    }
}

// Pins which part of a name decides when several could. An align- name stays kind 4 before -radius
// and -width but gives way to -color, while margin-radius is a radius and border-image-width is
// not treated like border-top-width. Names are compared by case: "COLOR" gets 1, as "width" does,
// and not the 14 of the colour names.
TEST(SpecifiedValues, KindsByName)
{
    const struct
    {
        const char* name;
        ValueKind kind;
    } cases[] = {
        {"inset-inline-end", 2}, {"padding-box", 2}, {"max-width", 2}, {"caret-color", 14},
        {"border-start-end-radius", 3}, {"width", 1}, {"height", 1}, {"COLOR", 1},
        {"text-decoration-color", 14}, {"align-color", 14}, {"align-radius", 4}, {"align-width", 4},
        {"margin-radius", 3}, {"border-image-width", 7}, {"border-top-width", 2}, {"perspective", 2},
        {"aspect-ratio", 13}, {"background-position-x", 2}, {"list-style-type", 0}, {"grid-row-end", 9},
        {"transform-origin", 24}, {"perspective-origin", 25}, {"top", 2}, {"flex-basis", 2},
    };
    // The name is streamed so that a failure tells which row broke; EXPECT lets the remaining rows
    // run.
    for (const auto& c : cases)
        EXPECT_EQ(ValueKindOf(c.name), c.kind) << c.name;
    EXPECT_TRUE(IsTransformProperty("backface-visibility"));
    // The upper-case letter alone makes this name fail, so callers must pass property names
    // already in lower case.
    EXPECT_FALSE(IsTransformProperty("Transform"));
}

// Each row takes one value through lookup, normaliser and serialiser. Shortening drops what the
// remaining parts imply: in "1px 2px 1px 2px" the fourth side equals the second and the third
// equals the first, which leaves "1px 2px". For rotate, an axis pointing backwards turns the
// angle's sign, so "0 -1 0 45deg" becomes "y -45deg", but a calc() angle is not negated and its
// axis stays written out.
TEST(SpecifiedValues, NormalisedByKind)
{
    const struct
    {
        const char* property;
        const char* value;
        // The text after normalising, or "<refused>" where the normaliser returns false, as it
        // does for an empty aspect-ratio.
        const char* expected;
    } cases[] = {
        // four sides, compared before lower-casing
        {"border-image-width", "1px 2px 1px 2px", "1px 2px"},
        {"border-image-width", "1PX 1px", "1px 1px"},
        {"border-image-outset", "1 1 1 1", "1"},
        {"border-image-width", "A b c d e", "a b c d e"},
        // radii
        {"border-top-left-radius", "10px 10px", "10px"},
        {"border-top-left-radius", "0 0", "0px"},
        {"border-top-left-radius", "10px 20px", "10px 20px"},
        // alignment
        {"justify-items", "left legacy", "legacy left"},
        {"align-items", "FIRST BASELINE", "baseline"},
        {"align-items", "first", "first"},
        {"align-self", "Safe Center", "safe center"},
        // decoration lines
        {"text-decoration-line", "blink underline underline", "underline blink"},
        {"text-decoration-line", "line-through OVERLINE", "overline line-through"},
        {"text-decoration-line", "underline none", "underline none"},
        // slices and keyword pairs
        {"border-image-slice", "fill 10% 10%", "10% fill"},
        {"border-image-slice", "1 2 fill 1 2", "1 2 fill"},
        {"border-image-repeat", "round round", "round"},
        {"border-image-repeat", "round stretch", "round stretch"},
        // colours
        {"color", "rgb(from red r g b)", "rgb(from red r g b)"},
        {"color", "RED", "red"},
        {"color", "rgb(calc(255) 0 0)", "rgb(calc(255) 0 0)"},
        {"border-left-color", "CurrentColor", "currentcolor"},
        // positions
        {"background-position", "top", "center top"},
        {"background-position", "top left", "left top"},
        {"background-position", "10px top", "10px top"},
        {"background-position", "left 10px top 20px", "left 10px top 20px"},
        {"background-position", "bottom 10px right", "right bottom 10px"},
        {"background-position", "0 0", "0px 0px"},
        {"background-position", "top, 0 0", "center top, 0px 0px"},
        {"background-position", "1px 2px 3px", "1px 2px 3px"},
        {"transform-origin", "left top 10px", "left top 10px"},
        {"transform-origin", "top 0", "top 0px"},
        {"perspective-origin", "top", "center top"},
        // transforms
        {"transform", "rotate(0) translate(0, 50%) scale(50%, 2)", "rotate(0deg) translate(0px, 50%) scale(0.5, 2)"},
        {"transform", "ROTATE(0)", "ROTATE(0deg)"},
        {"transform", "rotate3d(0, 0, 1, 0)", "rotate3d(0, 0, 1, 0deg)"},
        {"transform", "skewX(0) matrix(1, 0, 0, 1, 0, 0)", "skewX(0deg) matrix(1, 0, 0, 1, 0, 0)"},
        {"transform", "NONE", "none"},
        {"rotate", "0 0 1 45deg", "45deg"},
        {"rotate", "0 -1 0 45deg", "y -45deg"},
        {"rotate", "45deg x", "x 45deg"},
        {"rotate", "Z 45DEG", "45deg"},
        {"rotate", "1 1 0 45deg", "1 1 0 45deg"},
        {"rotate", "0 0 -1 calc(1deg)", "0 0 -1 calc(1deg)"},
        {"rotate", "45DEG", "45deg"},
        {"scale", "2 2 1", "2"},
        {"scale", "200% 200%", "2"},
        {"scale", "1 2 3", "1 2 3"},
        {"scale", "50%", "0.5"},
        {"translate", "10px 0 0", "10px"},
        {"translate", "10px 0", "10px"},
        {"translate", "10px 0 5px", "10px 0px 5px"},
        {"translate", "0 0", "0px"},
        {"translate", "10PX 20PX", "10px 20px"},
        {"translate", "10px 0em", "10px"},
        // layers
        {"box-shadow", "RED 2px 0 inset", "red 2px 0px inset"},
        {"box-shadow", "inset 1px 1px #000, none", "rgb(0, 0, 0) 1px 1px inset, none"},
        {"text-shadow", "none", "none"},
        {"background-size", "0", "0px auto"},
        {"background-size", "50%", "50% auto"},
        {"background-size", "auto auto", "auto"},
        {"background-size", "cover, 1px 2px", "cover, 1px 2px"},
        {"background-repeat", "REPEAT NO-REPEAT", "repeat-x"},
        {"background-repeat", "no-repeat repeat", "repeat-y"},
        {"background-repeat", "space space", "space"},
        {"background-clip", "text border-area", "border-area text"},
        {"background-clip", "border-area text", "border-area text"},
        // aspect-ratio
        {"aspect-ratio", "2", "2 / 1"},
        {"aspect-ratio", "auto 16/9", "auto 16 / 9"},
        {"aspect-ratio", "16/9 auto", "auto 16 / 9"},
        {"aspect-ratio", "AUTO", "auto"},
        {"aspect-ratio", "1 2", "<refused>"},
        {"aspect-ratio", "1 / 2 auto auto", "<refused>"},
        {"aspect-ratio", "", "<refused>"},
        // lengths, lower-casing and copies
        {"margin-left", "0", "0px"},
        {"width", "0", "0"},
        {"display", "BLOCK CALC(1PX + 2PX)", "block CALC(1PX + 2PX)"},
        {"list-style-type", "\"X\"", "\"X\""},
        {"background-image", "Linear-Gradient(RED, Blue)", "Linear-Gradient(RED, Blue)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Normalized(c.property, c.value), c.expected) << c.property << ": " << c.value;
}

TEST(SpecifiedValues, CanonicalColourText)
{
    // #FFF and RGB(255 0 0) come back as the colour serialiser writes them.
    const core::String white = ColourValue::FromRGBA8(0xFFFFFFFFu).Serialize();
    // The expected text is taken from the colour serialiser, so this line checks agreement with it
    // and not a fixed spelling. The next two lines pin the spelling.
    EXPECT_EQ(Normalized("color", "#FFF"), std::string(white.Data(), white.Length()));
    EXPECT_EQ(Normalized("color", "RGB(255 0 0)"), "rgb(255, 0, 0)");
    // Hue 120 at full saturation and half lightness is pure green, 0, 255, 0; an alpha below one
    // selects the rgba() form.
    EXPECT_EQ(Normalized("outline-color", "hsl(120 100% 50% / 0.5)"), "rgba(0, 255, 0, 0.5)");
}

// A refused split still writes its outputs: the whole value goes to horizontal and vertical stays
// empty. Callers must therefore go by the return value.
TEST(SpecifiedValues, PositionSplitRefusesOtherShapes)
{
    TokenVector horizontal;
    TokenVector vertical;
    EXPECT_FALSE(SplitPosition(SpecifiedValue("10px 20px 30px"), horizontal, vertical));
    EXPECT_EQ(SpecifiedText(horizontal), "10px 20px 30px");
    EXPECT_TRUE(vertical.IsEmpty());
    // Emptied so that the three tokens left by the refused split cannot show up in the next
    // result.
    horizontal.Clear();
    // A lone vertical keyword belongs to the second axis, so the first is filled in with "center",
    // and the keyword is lower-cased.
    EXPECT_TRUE(SplitPosition(SpecifiedValue("BOTTOM"), horizontal, vertical));
    EXPECT_EQ(SpecifiedText(horizontal), "center");
    EXPECT_EQ(SpecifiedText(vertical), "bottom");
}

// The kind depends on the function and on the argument's place: rotate3d has kind 2 at index 0 and
// kind 1 at index 3, which is why only the last zero of "rotate3d(0, 0, 1, 0)" gains a unit above.
// Function names match in any case, and an unknown name gets 2.
TEST(SpecifiedValues, TransformArgumentKinds)
{
    const struct
    {
        const char* name;
        // Counted from zero, so 3 is the fourth argument.
        uint64_t index;
        uint8_t kind;
    } cases[] = {
        {"translateX", 0, 0}, {"PERSPECTIVE", 0, 0}, {"rotate3d", 3, 1}, {"rotate3d", 0, 2}, {"rotateZ", 0, 1},
        {"skew", 1, 1},       {"scale3d", 2, 3},     {"matrix3d", 5, 2}, {"unknown", 0, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TransformArgumentKind(c.name, c.index), c.kind) << c.name << " " << c.index;
    // A percentage made a number is integral only when it is one.
    Token half = NormalizeTransformArgument(SpecifiedValue("50%")[0], 3);
    EXPECT_EQ(half.kind, TokenKind::Number);
    EXPECT_EQ(half.isInteger, 0);
    // The written text "50%" must not stay on the token, since it would contradict the number 0.5
    // it now holds.
    EXPECT_TRUE(half.Representation().IsEmpty());
    EXPECT_EQ(NormalizeTransformArgument(SpecifiedValue("300%")[0], 3).isInteger, 1);
}

// Quoting works in place on the token list. An unquoted address gains quotes and loses the padding
// inside its parentheses, other tokens are left as they were, and an address already in quotes is
// not quoted again.
TEST(SpecifiedValues, UrlTokensAreQuoted)
{
    TokenVector value = SpecifiedValue("url(a.png) no-repeat, url( b.png )");
    QuoteUrlTokens(value);
    EXPECT_EQ(SpecifiedText(value), "url(\"a.png\") no-repeat, url(\"b.png\")");
    TokenVector plain = SpecifiedValue("url(\"x\")");
    QuoteUrlTokens(plain);
    EXPECT_EQ(SpecifiedText(plain), "url(\"x\")");
}

TEST(SpecifiedValues, UnknownKindsAndRefusedGridValuesKeepTheValue)
{
    TokenVector out;
    // 26 is one past 25, the highest kind in the name table above, so a new kind added there has
    // to move this bound.
    EXPECT_FALSE(NormalizeLonghandValue(26, SpecifiedValue("a"), out));
    EXPECT_FALSE(NormalizeLonghandValue(255, SpecifiedValue("a"), out));
    // Area strings are rewritten cell by cell: runs of spaces shrink to one, and a run of dots is
    // a single empty cell, so "c...d" becomes "c . d". In grid-auto-flow, row is the default and
    // is dropped beside dense. Line names such as "Foo" keep their case while the keyword SPAN is
    // lower-cased.
    const struct
    {
        const char* property;
        const char* value;
        const char* expected;
    } cases[] = {
        {"grid-template-areas", "NONE", "none"},
        {"grid-template-areas", "\"a  b\" \"c...d\"", "\"a b\" \"c . d\""},
        {"grid-template-areas", "\"a\" b", "<refused>"},
        {"grid-template-areas", "", "<refused>"},
        {"grid-auto-flow", "dense row", "dense"},
        {"grid-auto-flow", "dense column", "column dense"},
        {"grid-auto-flow", "auto", "<refused>"},
        {"grid-row-start", "Foo", "Foo"},
        {"grid-row-start", "SPAN 2", "span 2"},
        {"grid-row-start", "span auto", "<refused>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Normalized(c.property, c.value), c.expected) << c.property << ": " << c.value;
}
}
