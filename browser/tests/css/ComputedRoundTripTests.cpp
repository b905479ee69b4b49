// Round trips of computed values: a value applied by the style builder's parsers to a fresh style,
// written by SerializeComputedProperty without a box, and applied again to a fresh style gives an
// equal style and the same text. Cases whose round trip breaks are listed, with their reasons, in
// RoundTripExpectedFailures.inc.

#include "browser/css/AlignmentValues.h"
#include "browser/css/CalcParse.h"
#include "browser/css/CalcSerialize.h"
#include "browser/css/ComputedProperty.h"
#include "browser/css/GridPlacementValues.h"
#include "browser/css/GridTrackValues.h"
#include "browser/css/Transform.h"
#include "browser/style/BackgroundValues.h"
#include "browser/style/BorderValues.h"
#include "browser/style/BoxKeywords.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/ListAndBoxValues.h"
#include "browser/style/PositionValues.h"
#include "browser/style/SizingValues.h"

#include <gtest/gtest.h>

#include <string>

namespace computed_round_trip_tests
{
using namespace browser::css;
using browser::style::ComputedStyle;

namespace
{
    // Both applications of a case use this one context, so relative units resolve to the same
    // lengths each time and cannot make the two styles differ.
    const browser::style::FontContext kRoundTripFont{16, 8, 16};

    // One case whose styles read back unequal. The lookup matches on name and value; the reason is
    // for the reader and no code here uses it.
    struct ExpectedRoundTripFailure
    {
        const char* name;
        const char* value;
        const char* reason;
    };
    // The macro is defined just around the include, so the list can tell which test takes it in
    // and the rest of the file does not see it. The list must yield at least one entry, because an
    // array without a stated size cannot be initialised from empty braces.
    const ExpectedRoundTripFailure kExpectedRoundTripFailures[] = {
#define COMPUTED_VALUE_ROUND_TRIPS
#include "RoundTripExpectedFailures.inc"
#undef COMPUTED_VALUE_ROUND_TRIPS
    };

    // Compares the value as the case spells it, not the serialised text, and both strings must
    // match exactly. When a case's value is edited its entry needs the same edit, or the case is
    // held to full equality again.
    bool IsExpectedRoundTripFailure(const std::string& name, const std::string& value)
    {
        for (const ExpectedRoundTripFailure& failure : kExpectedRoundTripFailures)
            if (name == failure.name && value == failure.value)
                return true;
        return false;
    }

    // The value as the builder's parsers receive it: no whitespace, math functions evaluated into single tokens.
    TokenVector RoundTripValue(const std::string& text)
    {
        // Whitespace goes first so that the parsers can count and index tokens directly: "1px 2px"
        // arrives as two tokens, not three.
        TokenVector value;
        for (Token& token : Tokenize(core::StringView(text.data(), text.data() + text.size())))
            if (token.kind != TokenKind::Whitespace)
                value.PushBack(std::move(token));
        TokenVector evaluated;
        const UnitBases bases;
        for (uint64_t i = 0; i < value.Count();)
        {
            Token result;
            // A copy of i, so an evaluation that fails cannot disturb the loop, whatever it did to
            // the position.
            uint64_t position = i;
            if (value[i].kind == TokenKind::Function && IsCalcFunction(value[i].value) &&
                EvaluateMathFunction(value, position, bases, result))
            {
                evaluated.PushBack(std::move(result));
                // On success the position lies past the whole function, so its arguments are not
                // copied as well: "calc(1px + 2px) 4px" leaves two tokens. The loop relies on this
                // advance to end.
                i = position;
                continue;
            }
            // Other tokens are copied one at a time, including a math function that could not be
            // evaluated. Arguments are visited in turn, so a calc() nested inside translate() is
            // still tried.
            evaluated.PushBack(value[i++]);
        }
        return evaluated;
    }

    bool StartsWith(const std::string& text, const char* prefix)
    {
        // Searching backwards from position 0 can match only at the start, so the rest of the text
        // is not scanned.
        return text.rfind(prefix, 0) == 0;
    }

    // The builder's parser for the name, as the style builder applies it.
    bool ApplyForRoundTrip(ComputedStyle& style, const std::string& name, const TokenVector& tokens)
    {
        // A view into name without a copy, good only while name lives. The tests below run from
        // top to bottom and some match prefixes, so their order decides which parser gets a name.
        const core::StringView n(name.data(), name.data() + name.size());
        const uint64_t count = tokens.Count();
        if (StartsWith(name, "background-"))
            return browser::style::ApplyBackgroundLonghand(n, tokens, kRoundTripFont, "", style);
        // Has to come before the "border-" prefix test, which would otherwise hand this name to
        // ApplySideProperty.
        if (name == "border-top-left-radius")
            return browser::style::ParseCornerRadius(tokens, kRoundTripFont, style.borderTopLeftRadius);
        if (StartsWith(name, "margin-") || StartsWith(name, "padding-") || StartsWith(name, "border-"))
            return browser::style::ApplySideProperty(style, n, tokens, kRoundTripFont);
        if (name == "width" || name == "height" || StartsWith(name, "min-") || StartsWith(name, "max-"))
            return browser::style::ApplySizingProperty(n, tokens, kRoundTripFont, style);
        if (StartsWith(name, "-webkit-box-") || name == "-webkit-line-clamp")
            return browser::style::ApplyLegacyBoxProperty(style, n, tokens);
        if (name == "display")
            return browser::style::ApplyDisplay(tokens, style);
        if (name == "overflow-x" || name == "overflow-y")
            return browser::style::ApplyOverflow(n, tokens, style);
        if (name == "flex-direction")
            return browser::style::ApplyFlexDirection(tokens, style);
        if (name == "flex-wrap")
            return browser::style::ApplyFlexWrap(tokens, style);
        if (name == "flex-basis")
            return browser::style::ApplyFlexBasis(tokens, kRoundTripFont, style);
        if (name == "object-fit")
            return browser::style::ApplyObjectFit(tokens, style);
        if (name == "mix-blend-mode")
            return browser::style::ApplyMixBlendMode(tokens, style);
        // The flag and the destination depend on the same name test and must agree, or one
        // property's value would land in the other's list.
        if (name == "box-shadow" || name == "text-shadow")
            return browser::style::ParseShadowList(tokens, name == "text-shadow", kRoundTripFont,
                                                   name == "text-shadow" ? style.textShadow : style.boxShadow);
        if (name == "filter")
            return browser::style::ParseFilterList(tokens, kRoundTripFont, style.filter);
        if (name == "grid-template-columns")
            return ParseGridTemplate(tokens, 0, count, kRoundTripFont, style.gridTemplateColumns);
        if (name == "grid-template-rows")
            return ParseGridTemplate(tokens, 0, count, kRoundTripFont, style.gridTemplateRows);
        if (name == "grid-auto-columns")
            return ParseAutoTracks(tokens, 0, count, kRoundTripFont, style.gridAutoColumns);
        if (name == "grid-auto-rows")
            return ParseAutoTracks(tokens, 0, count, kRoundTripFont, style.gridAutoRows);
        if (name == "grid-row-start")
            return ParseGridLine(tokens, 0, count, style.gridRowStart);
        if (name == "grid-column-end")
            return ParseGridLine(tokens, 0, count, style.gridColumnEnd);
        if (name == "justify-content")
            return ParseContentAlignment(tokens, 0, count, true, style.justifyContent, style.justifyContentOverflow);
        if (name == "align-content")
            return ParseContentAlignment(tokens, 0, count, false, style.alignContent, style.alignContentOverflow);
        // The two flags swap between the self-alignment properties: true, false for justify-items
        // and false, true for align-self.
        if (name == "justify-items")
            return ParseSelfAlignment(tokens, 0, count, true, false, style.justifyItems, style.justifyItemsOverflow);
        if (name == "align-self")
            return ParseSelfAlignment(tokens, 0, count, false, true, style.alignSelf, style.alignSelfOverflow);
        // In CSS a counter listed without a number gets 0 in counter-reset and 1 in
        // counter-increment, which is why the two calls differ in their second argument.
        if (name == "counter-reset")
            return browser::style::ParseCounterList(tokens, 0, true, style.counterReset);
        if (name == "counter-increment")
            return browser::style::ParseCounterList(tokens, 1, false, style.counterIncrement);
        if (name == "aspect-ratio")
        {
            // Parsed into a local and copied over only on success, so a rejected value leaves the
            // four style fields as they were.
            browser::style::AspectRatio ratio;
            if (!browser::style::ParseAspectRatio(tokens, ratio))
                return false;
            style.aspectRatioAuto = ratio.isAuto;
            style.aspectRatioHasRatio = ratio.hasRatio;
            style.aspectRatioWidth = ratio.width;
            style.aspectRatioHeight = ratio.height;
            return true;
        }
        // The count is tested first, so an empty value is rejected before tokens[0] is read, and a
        // value with extra tokens fails too.
        if (name == "vertical-align")
            return count == 1 && browser::style::ParseVerticalAlign(tokens[0], kRoundTripFont, style.verticalAlign);
        if (name == "text-decoration-line")
            return browser::style::ParseTextDecorationLine(tokens, style.textDecorationLine);
        if (name == "object-position" || name == "transform-origin")
        {
            // ParsePosition moves the cursor over what it accepts. Comparing it with count
            // afterwards rejects leftovers: if two of three tokens are used, 2 differs from 3 and
            // the case fails.
            uint64_t cursor = 0;
            const bool object = name == "object-position";
            return browser::style::ParsePosition(tokens, cursor, kRoundTripFont,
                                                 object ? style.objectPositionX : style.transformOriginX,
                                                 object ? style.objectPositionY : style.transformOriginY) &&
                   cursor == count;
        }
        if (name == "grid-template-areas")
        {
            browser::style::GridTemplateAreas areas;
            if (!ParseTemplateAreas(tokens, count, areas))
                return false;
            style.gridTemplateAreas = std::move(areas.rows);
            style.gridTemplateAreasColumns = areas.columnCount;
            style.gridTemplateAreasNamed = std::move(areas.areas);
            return true;
        }
        if (name == "grid-auto-flow")
            return ParseGridAutoFlow(tokens, count, style.gridAutoFlow, style.gridAutoFlowDense);
        // Any name not matched above ends up here, so a new case for another property needs its
        // own branch. This call takes a default LengthContext instead of the shared font context,
        // the same for both applications.
        return ApplyTransformProperty(style, n, tokens, LengthContext());
    }

    // Copies by length into a std::string, which gtest can compare and print. The box and viewport
    // arguments are fixed, so two texts for one name can differ only through the style.
    std::string ComputedText(const ComputedStyle& style, const std::string& name)
    {
        core::String text = SerializeComputedProperty(
            style, nullptr, core::StringView(name.data(), name.data() + name.size()), ViewportSize{});
        return std::string(text.Data(), text.Length());
    }
}

// Each case goes from value to first style, to text, to second style and to text again. The two
// texts must match for listed and unlisted cases alike; the list only changes what is expected of
// the styles, since styles can differ in a field that the text does not show.
TEST(ComputedRoundTrip, ValuesReadBackAsTheSameStyle)
{
    struct Case
    {
        const char* name;
        const char* value;
    };
    const Case cases[] = {
#include "ComputedRoundTripCases.inc"
    };
    for (const Case& c : cases)
    {
        ComputedStyle first;
        // A failed ASSERT ends the whole test, so the cases after it do not run, while the EXPECT
        // checks below let the loop go on.
        ASSERT_TRUE(ApplyForRoundTrip(first, c.name, RoundTripValue(c.value))) << c.name << ": " << c.value;
        const std::string text = ComputedText(first, c.name);
        // A new object rather than first again: fields left over from the first application would
        // hide anything the text had lost.
        ComputedStyle second;
        ASSERT_TRUE(ApplyForRoundTrip(second, c.name, RoundTripValue(text))) << c.name << ": " << text;
        EXPECT_EQ(ComputedText(second, c.name), text) << c.name << ": " << c.value;
        // Looks up the original value, not the written text. A listed case must stay unequal, so
        // once its round trip starts to work the test fails until the entry is removed.
        if (!IsExpectedRoundTripFailure(c.name, c.value))
            EXPECT_TRUE(first == second) << c.name << ": " << c.value << " wrote " << text;
        else
            EXPECT_FALSE(first == second) << "listed as failing but reads back equal: " << c.name << ": " << c.value;
    }
}
}
