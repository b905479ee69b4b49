// The explicit grid of an axis: automatic repeat counts, expanded line
// records with area names, line and span resolution, item positions and the
// lines of absolutely positioned children.

#include "browser/css/GridPlacementValues.h"
#include "browser/css/GridTrackValues.h"
#include "browser/layout/GridLines.h"

#include <gtest/gtest.h>

#include <string>

namespace grid_line_tests
{
using namespace browser::layout;
using browser::style::ComputedStyle;
using browser::style::GridLine;
using browser::style::GridTemplate;

namespace
{
    // The templates in these tests use px lengths only, so no expected result depends on these
    // font values.
    const browser::style::FontContext kLayoutFont{16, 8, 16};

    // Drops whitespace tokens, so that index 0 and Count() delimit exactly the tokens that the
    // parsers should consume.
    browser::css::TokenVector GridLayoutValue(const char* text)
    {
        browser::css::TokenVector value;
        for (browser::css::Token& token : browser::css::Tokenize(text))
            if (token.kind != browser::css::TokenKind::Whitespace)
                value.PushBack(std::move(token));
        return value;
    }

    // A parse failure is recorded with EXPECT because ASSERT returns without a value and cannot be
    // used in a function that returns one. The caller then continues with whatever the template
    // holds.
    GridTemplate TemplateOf(const char* text)
    {
        auto v = GridLayoutValue(text);
        GridTemplate t;
        EXPECT_TRUE(browser::css::ParseGridTemplate(v, 0, v.Count(), kLayoutFont, t)) << text;
        return t;
    }

    GridLine LineOf(const char* text)
    {
        auto v = GridLayoutValue(text);
        GridLine line;
        EXPECT_TRUE(browser::css::ParseGridLine(v, 0, v.Count(), line)) << text;
        return line;
    }

    // Writes one bracket per line, with the names in stored order, so the number of brackets also
    // shows the number of lines. A line without names appears as [].
    std::string Groups(const GridLines& lines)
    {
        std::string text;
        for (const browser::style::LineNameGroup& group : lines.lineNames)
        {
            text += "[";
            for (uint64_t i = 0; i < group.Count(); ++i)
                text += (i ? "," : "") + std::string(group[i].Data(), group[i].Length());
            text += "]";
        }
        return text;
    }
}

TEST(GridLines, AutoRepeatCounts)
{
    GridTemplate t = TemplateOf("repeat(auto-fill, 100px)");
    // A definite size rounds down, so 350 holds 3 tracks of 100, while the size in the fourth
    // argument must be filled and rounds up to 4. With no size at all the count is 1.
    EXPECT_EQ(AutoRepeatCount(t, 350.0f, {}, {}, 0), 3);
    EXPECT_EQ(AutoRepeatCount(t, 400.0f, {}, {}, 0), 4);
    EXPECT_EQ(AutoRepeatCount(t, {}, {}, 350.0f, 0), 4);
    EXPECT_EQ(AutoRepeatCount(t, {}, {}, {}, 0), 1);
    // A zero track size would divide by zero; the count is 1 instead. A template without an
    // automatic repeat gives 0.
    EXPECT_EQ(AutoRepeatCount(TemplateOf("repeat(auto-fill, 0px)"), 350.0f, {}, {}, 0), 1);
    EXPECT_EQ(AutoRepeatCount(TemplateOf("100px"), 350.0f, {}, {}, 0), 0);
    // The gap counts between tracks: 50 + 2 * (10 + 100) = 270 fits into 370, but a third
    // repetition would need 380.
    EXPECT_EQ(AutoRepeatCount(TemplateOf("50px repeat(auto-fit, 100px)"), 370.0f, {}, {}, 10), 2);
    EXPECT_EQ(AutoRepeatCount(t, 1e9f, {}, {}, 0), 10000);
    // A quotient beyond every integer saturates at the track limit.
    EXPECT_EQ(AutoRepeatCount(TemplateOf("repeat(auto-fill, 1e-30px)"), 3e38f, {}, {}, 0), 10000);
    EXPECT_EQ(AutoRepeatCount(TemplateOf("repeat(auto-fill, 1e-30px)"), {}, {}, 3e38f, 0), 10000);
}

TEST(GridLines, ExpansionNamesAndAreas)
{
    ComputedStyle style;
    style.gridTemplateColumns = TemplateOf("[a] repeat(2, [b] 10px [c]) [d]");
    // The second argument selects the axis, 1 for columns and 0 for rows. Names that meet at a
    // line are merged in source order: the middle line gets c from the end of the first repetition
    // and b from the start of the second.
    GridLines columns = BuildGridLines(style, 1, 0);
    EXPECT_EQ(columns.tracks.Count(), 2u);
    EXPECT_EQ(Groups(columns), "[a,b][c,b][c,d]");

    ComputedStyle areas;
    auto v = GridLayoutValue("'x x' 'y y'");
    browser::style::GridTemplateAreas parsed;
    ASSERT_TRUE(browser::css::ParseTemplateAreas(v, v.Count(), parsed));
    areas.gridTemplateAreas = parsed.rows;
    areas.gridTemplateAreasColumns = parsed.columnCount;
    areas.gridTemplateAreasNamed = parsed.areas;
    areas.gridAutoRows.PushBack({});
    areas.gridAutoRows[0].min.kind = browser::style::TrackBreadthKind::MinContent;
    // There is no row template, so the two rows come from the areas alone and take their sizing
    // from the automatic rows. Each area names its own edges, which is why the middle line carries
    // both x-end and y-start.
    GridLines rows = BuildGridLines(areas, 0, 0);
    ASSERT_EQ(rows.tracks.Count(), 2u);
    EXPECT_EQ(rows.tracks[1].min.kind, browser::style::TrackBreadthKind::MinContent);
    EXPECT_EQ(Groups(rows), "[x-start][x-end,y-start][y-end]");

    // A repeat of many tracks 10000 times stops at the track limit.
    ComputedStyle huge;
    std::string text = "repeat(10000,";
    for (int i = 0; i < 50; ++i)
        text += " 1px";
    text += ")";
    huge.gridTemplateColumns = TemplateOf(text.c_str());
    // The template asks for 10000 * 50 = 500000 tracks. Even when cut off, there must be one more
    // line than there are tracks.
    GridLines capped = BuildGridLines(huge, 1, 0);
    EXPECT_EQ(capped.tracks.Count(), static_cast<uint64_t>(kMaxGridTracks));
    EXPECT_EQ(capped.lineNames.Count(), static_cast<uint64_t>(kMaxGridTracks) + 1);

    ComputedStyle fit;
    fit.gridTemplateColumns = TemplateOf("10px repeat(auto-fit, 20px)");
    // The third argument is the number of automatic repetitions. One fixed track plus 3 repeated
    // ones give 4 flags, and only the repeated tracks are marked as auto-fit.
    GridLines fitLines = BuildGridLines(fit, 1, 3);
    EXPECT_EQ(fitLines.autoRepeatCount, 3);
    ASSERT_EQ(fitLines.autoFit.Count(), 4u);
    EXPECT_EQ(fitLines.autoFit[0], 0);
    EXPECT_EQ(fitLines.autoFit[3], 1);
}

TEST(GridLines, LinesSpansAndPositions)
{
    ComputedStyle style;
    style.gridTemplateColumns = TemplateOf("[a] 10px 10px [a]");
    GridLines lines = BuildGridLines(style, 1, 0);
    const struct
    {
        const char* line;
        int32_t index;
    } cases[] = {{"a", 0}, {"a 2", 2}, {"a 3", 3}, {"-1", 2}, {"a -3", -1}, {"2", 1}, {"a -1", 2}};
    for (const auto& c : cases)
        EXPECT_EQ(lines.ResolveLine(LineOf(c.line), true), c.index) << c.line;

    ComputedStyle named;
    named.gridTemplateColumns = TemplateOf("10px [foo-start] 10px [foo] 10px");
    GridLines namedLines = BuildGridLines(named, 1, 0);
    // The flag tells whether a start edge is wanted. For a start, foo-start wins over the plain
    // name; for an end there is no foo-end, so the line called foo is used.
    EXPECT_EQ(namedLines.ResolveLine(LineOf("foo"), true), 1);
    EXPECT_EQ(namedLines.ResolveLine(LineOf("foo"), false), 2);

    ComputedStyle three;
    three.gridTemplateColumns = TemplateOf("10px 10px 10px");
    GridLines threeLines = BuildGridLines(three, 1, 0);
    const struct
    {
        const char* start;
        const char* end;
        int32_t s;
        // For a position that is not definite this holds the expected span, and s is not checked.
        int32_t e;
        bool definite;
    } positions[] = {
        {"3", "1", 0, 2, true},      {"2", "2", 1, 2, true},       {"span 3", "4", 0, 3, true},
        {"20000", "auto", 9999, 10000, true}, {"auto", "auto", 0, 1, false}, {"span 2", "auto", 0, 2, false},
        {"2", "span 2", 1, 3, true},
    };
    for (const auto& c : positions)
    {
        GridItemPosition p = ResolveItemPosition(threeLines, LineOf(c.start), LineOf(c.end));
        EXPECT_EQ(p.isDefinite, c.definite ? 1 : 0) << c.start << " / " << c.end;
        if (c.definite)
        {
            EXPECT_EQ(p.start, c.s) << c.start << " / " << c.end;
            EXPECT_EQ(p.end, c.e) << c.start << " / " << c.end;
        }
        else
            EXPECT_EQ(p.span, c.e) << c.start << " / " << c.end;
    }

    ComputedStyle item;
    item.gridColumnStart = LineOf("1");
    item.gridColumnEnd = LineOf("99");
    core::Optional<int32_t> start;
    core::Optional<int32_t> end;
    ResolveAbsolutePosition(item, threeLines, 1, 0, 3, start, end);
    ASSERT_TRUE(start.HasValue());
    EXPECT_EQ(*start, 0);
    EXPECT_FALSE(end.HasValue());
    ComputedStyle none;
    // The start still holds 0 from the call above, so this also checks that an automatic placement
    // clears the old result.
    ResolveAbsolutePosition(none, threeLines, 1, 0, 3, start, end);
    EXPECT_FALSE(start.HasValue());
    EXPECT_FALSE(end.HasValue());
}

TEST(GridLines, SubgridLines)
{
    ComputedStyle parentStyle;
    parentStyle.gridTemplateColumns = TemplateOf("[p0] 10px [p1] 10px [p2] 10px [p3]");
    GridLines parent = BuildGridLines(parentStyle, 1, 0);

    ComputedStyle sub;
    sub.gridTemplateColumns = TemplateOf("subgrid [s0] repeat(auto-fill, [r])");
    GridLines lines = BuildSubgridLines(sub, 1, parent, 0, 1, 3);
    EXPECT_EQ(lines.isSubgrid, 1);
    EXPECT_EQ(lines.tracks.Count(), 2u);
    EXPECT_EQ(Groups(lines), "[p1,s0][p2,r][p3,r]");

    // Outside the parent's lines only the subgrid's own names remain.
    GridLines shifted = BuildSubgridLines(sub, 1, parent, 2, 0, 1);
    EXPECT_EQ(Groups(shifted), "[s0][r]");

    GridTemplate counted = TemplateOf("subgrid repeat(2, [a] [b]) [c]");
    // The full expansion is a, b, a, b, c. Asking for 3 lines cuts it after the second a, and
    // asking for 7 pads it with empty groups.
    core::Array<browser::style::LineNameGroup> names = ExpandSubgridNames(counted, 3);
    ASSERT_EQ(names.Count(), 3u);
    EXPECT_TRUE(names[2][0].View() == "a");
    EXPECT_EQ(ExpandSubgridNames(counted, 7)[6].Count(), 0u);

    // The end lies before the start, which yields no tracks but still one line, keeping the count
    // of lines one above the tracks.
    GridLines empty = BuildSubgridLines(sub, 1, parent, 0, 3, 1);
    EXPECT_EQ(empty.tracks.Count(), 0u);
    EXPECT_EQ(empty.lineNames.Count(), 1u);
}
}
