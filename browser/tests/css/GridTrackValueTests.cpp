// Grid track values: track sizes, repeat(), track lists, subgrid name lists,
// automatic tracks, template areas, auto-flow and the grid shorthands' records.

#include "browser/css/GridTrackValues.h"

#include <gtest/gtest.h>

#include <string>

namespace grid_track_value_tests
{
using namespace browser::css;
using browser::style::FontContext;
using browser::style::GridTemplate;
using browser::style::TrackBreadthKind;

namespace
{
    // No length in these tests is relative to a font, so the expected results do not depend on
    // these numbers.
    const FontContext kGridFont{16, 8, 16};

    // Removes whitespace between tokens only. Spaces inside a quoted string belong to the string
    // token and reach the parser, which the template area tests rely on.
    TokenVector GridValue_(const char* text)
    {
        TokenVector value;
        for (Token& token : Tokenize(text))
            if (token.kind != TokenKind::Whitespace)
                value.PushBack(std::move(token));
        return value;
    }

    bool Template(const char* text, GridTemplate& out)
    {
        TokenVector v = GridValue_(text);
        return ParseGridTemplate(v, 0, v.Count(), kGridFont, out);
    }

    // A group without names prints as "[]", and several names are joined by commas, so "[b,c]"
    // shows two names on one line.
    std::string Names(const browser::style::LineNameGroup& group)
    {
        std::string text;
        for (const core::String& name : group)
            text += (text.empty() ? "" : ",") + std::string(name.Data(), name.Length());
        return "[" + text + "]";
    }
}

TEST(GridTrackValues, RepeatsAndTrackLists)
{
    // The same object takes the result of many parses, so a successful parse must replace the
    // earlier entries rather than append to them; entries[0] is read again after several of them.
    GridTemplate t;
    ASSERT_TRUE(Template("repeat(3, 100px 1fr)", t));
    // A repeat stays one entry with its count beside it instead of being expanded to six tracks.
    // Its two tracks have three name groups: before, between and after them.
    ASSERT_EQ(t.entries.Count(), 1u);
    EXPECT_EQ(t.entries[0].isRepeat, 1);
    EXPECT_EQ(t.entries[0].repeat.count, 3);
    EXPECT_EQ(t.entries[0].repeat.tracks.Count(), 2u);
    EXPECT_EQ(t.entries[0].repeat.lineNames.Count(), 3u);
    // Too large a count is not an error but is clamped to 10000, unlike a count of 0, which fails
    // below.
    ASSERT_TRUE(Template("repeat(20000, 10px)", t));
    EXPECT_EQ(t.entries[0].repeat.count, 10000);
    ASSERT_TRUE(Template("repeat(auto-fill, minmax(100px, 1fr))", t));
    ASSERT_TRUE(Template("minmax(auto, 1fr)", t));
    // A bare flex size is stored as a pair: 2fr gets an automatic minimum and a flexible maximum
    // of 2.
    ASSERT_TRUE(Template("2fr", t));
    EXPECT_EQ(t.entries[0].track.min.kind, TrackBreadthKind::Auto);
    EXPECT_EQ(t.entries[0].track.max.kind, TrackBreadthKind::Flex);
    EXPECT_EQ(t.entries[0].track.max.flex, 2);

    // There is one more name group than there are tracks, because lines lie on both sides of each
    // track. Names in one bracket share a line, so two tracks give three groups here.
    ASSERT_TRUE(Template("[a] 100px [b c] 1fr [d]", t));
    ASSERT_EQ(t.lineNames.Count(), 3u);
    EXPECT_EQ(Names(t.lineNames[0]), "[a]");
    EXPECT_EQ(Names(t.lineNames[1]), "[b,c]");
    EXPECT_EQ(Names(t.lineNames[2]), "[d]");

    ASSERT_TRUE(Template("none", t));
    EXPECT_EQ(t.isNone, 1);
    ASSERT_TRUE(Template("fit-content(10px) 5%", t));
    EXPECT_EQ(t.entries[0].track.isFitContent, 1);

    // Rejected here are counts that are not positive integers, automatic repeats of tracks without
    // a fixed size, an automatic repeat beside a flexible track or a second automatic repeat, a
    // flexible minimum, adjacent name groups, reserved names and unclosed brackets.
    for (const char* invalid :
         {"repeat(0, 10px)", "repeat(-1, 10px)", "repeat(2.5, 10px)", "repeat(auto-fill, 1fr)",
          "repeat(auto-fill, auto)", "repeat(auto-fit, fit-content(10px))", "repeat(auto-fill, 10px) 1fr",
          "repeat(auto-fill, 10px) repeat(auto-fit, 10px)", "minmax(1fr, 100px)", "[a] [b] 100px", "[auto] 100px",
          "[span] 100px", "none 100px", "-10px", "", "repeat(2, [a])", "minmax(1px, 2px", "[a 100px"})
    {
        GridTemplate untouched;
        // The value 7 is a marker that a successful parse would not leave behind, so finding it
        // afterwards shows that a failed parse did not reset the caller's template.
        untouched.isSubgrid = 7;
        EXPECT_FALSE(Template(invalid, untouched)) << invalid;
        EXPECT_EQ(untouched.isSubgrid, 7) << invalid;
    }
}

TEST(GridTrackValues, SubgridAndAutoTracks)
{
    GridTemplate t;
    ASSERT_TRUE(Template("subgrid [a] repeat(auto-fill, [b] [c]) [d]", t));
    EXPECT_EQ(t.isSubgrid, 1);
    // The three items are [a], the repeat and [d]. The repeat remains a single item that holds its
    // own two name groups.
    ASSERT_EQ(t.subgridLineNames.Count(), 3u);
    EXPECT_EQ(t.subgridLineNames[1].repeat.lineNames.Count(), 2u);
    ASSERT_TRUE(Template("subgrid", t));
    // A subgrid list takes one automatic repeat at most, and its repeats may hold line names but
    // no track sizes.
    EXPECT_FALSE(Template("subgrid repeat(auto-fill, [a]) repeat(auto-fill, [b])", t));
    EXPECT_FALSE(Template("subgrid repeat(2, 10px)", t));

    core::Array<browser::style::TrackSize> tracks;
    for (const char* text : {"auto", "minmax(auto, auto)"})
    {
        TokenVector v = GridValue_(text);
        // A track is put in first, so the empty array afterwards proves that the parser cleared
        // it. Both spellings of a lone automatic track are stored as an empty list.
        tracks.PushBack({});
        ASSERT_TRUE(ParseAutoTracks(v, 0, v.Count(), kGridFont, tracks)) << text;
        EXPECT_TRUE(tracks.IsEmpty()) << text;
    }
    // Automatic tracks are dropped only when they are the whole value; beside 10px the auto is
    // kept and counted.
    TokenVector v = GridValue_("10px auto");
    ASSERT_TRUE(ParseAutoTracks(v, 0, v.Count(), kGridFont, tracks));
    EXPECT_EQ(tracks.Count(), 2u);

    // A negative computed length becomes 0.
    TokenVector computed;
    // The token is made by hand because the result of a calculation is wanted here; a literal
    // -10px is rejected by the template parser above.
    Token negative(TokenKind::Dimension, "px");
    negative.number = -5;
    negative.isComputed = 1;
    computed.PushBack(negative);
    ASSERT_TRUE(ParseAutoTracks(computed, 0, 1, kGridFont, tracks));
    EXPECT_EQ(tracks[0].min.length.value, 0);
}

TEST(GridTrackValues, TemplateAreas)
{
    browser::style::GridTemplateAreas areas;
    TokenVector v = GridValue_("'a a .' 'b   b .'");
    ASSERT_TRUE(ParseTemplateAreas(v, v.Count(), areas));
    // Each row is stored in a normal form, with runs of spaces reduced to one.
    EXPECT_TRUE(areas.rows[1].View() == "b b .");
    EXPECT_EQ(areas.columnCount, 3u);
    ASSERT_EQ(areas.areas.Count(), 2u);
    // Rows and columns count from 0 and the ends are exclusive: a covers row 0 and columns 0 and
    // 1, so it ends at row 1 and column 2. The dots are empty cells and make no area.
    EXPECT_EQ(areas.areas[0].rowEnd, 1u);
    EXPECT_EQ(areas.areas[0].columnEnd, 2u);
    EXPECT_EQ(areas.areas[1].rowStart, 1u);

    // A run of dots is one empty cell and needs no spaces around it, so this row has the cells a,
    // ... and b.
    v = GridValue_("'a...b'");
    ASSERT_TRUE(ParseTemplateAreas(v, v.Count(), areas));
    EXPECT_EQ(areas.columnCount, 3u);

    // The failures are an area with a gap, an area that is not a rectangle, rows of different
    // widths, a character that fits no cell, an empty row and a token that is not a string.
    for (const char* invalid : {"'a b a'", "'a a' 'a b'", "'a a' 'b'", "'a#'", "''", "'a' b"})
    {
        v = GridValue_(invalid);
        EXPECT_FALSE(ParseTemplateAreas(v, v.Count(), areas)) << invalid;
    }

    // Many distinct names are measured in linear time.
    std::string rows;
    // 200 rows of 200 names give 40000 areas. Comparing each name with those before it would take
    // about 800 million comparisons, so a quadratic search would show up as a very slow test.
    for (int r = 0; r < 200; ++r)
    {
        rows += "'";
        for (int c = 0; c < 200; ++c)
            rows += "n" + std::to_string(r) + "x" + std::to_string(c) + " ";
        rows += "' ";
    }
    v = GridValue_(rows.c_str());
    ASSERT_TRUE(ParseTemplateAreas(v, v.Count(), areas));
    EXPECT_EQ(areas.areas.Count(), 40000u);
}

TEST(GridTrackValues, AutoFlowAndShorthands)
{
    // A column of -1 marks text that must fail. The axis and dense may come in either order but
    // not twice, and dense alone keeps the row axis.
    const struct
    {
        const char* text;
        int column;
        int dense;
    } flows[] = {
        {"dense", 0, 1}, {"column dense", 1, 1}, {"dense column", 1, 1}, {"row", 0, 0},
        {"row column", -1, 0}, {"dense dense", -1, 0}, {"", -1, 0},
    };
    for (const auto& c : flows)
    {
        TokenVector v = GridValue_(c.text);
        // Both outputs start at 9, so a successful parse that forgets to write one of them is
        // caught.
        uint8_t column = 9;
        uint8_t dense = 9;
        bool ok = ParseGridAutoFlow(v, v.Count(), column, dense);
        EXPECT_EQ(ok, c.column >= 0) << c.text;
        if (ok)
        {
            EXPECT_EQ(column, c.column) << c.text;
            EXPECT_EQ(dense, c.dense) << c.text;
        }
    }

    GridTemplate rows;
    GridTemplate columns;
    browser::style::GridTemplateAreas areas;
    // Each string starts a row and a size after it belongs to that row: a gets 10px, and b, which
    // has none, gets an automatic track.
    TokenVector v = GridValue_("'a' 10px 'b' / 1fr 1fr");
    ASSERT_TRUE(ParseGridTemplateRecords(v, v.Count(), kGridFont, rows, columns, areas));
    ASSERT_EQ(rows.entries.Count(), 2u);
    EXPECT_EQ(rows.entries[0].track.min.length.value, 10);
    EXPECT_EQ(rows.entries[1].track.min.kind, TrackBreadthKind::Auto);
    EXPECT_EQ(columns.entries.Count(), 2u);
    EXPECT_EQ(areas.areas.Count(), 2u);
    // With area strings present, the column list may not use repeat(), although the same repeat is
    // valid in a plain track list.
    v = GridValue_("'a' / repeat(2, 1fr)");
    EXPECT_FALSE(ParseGridTemplateRecords(v, v.Count(), kGridFont, rows, columns, areas));
    v = GridValue_("none");
    ASSERT_TRUE(ParseGridTemplateRecords(v, v.Count(), kGridFont, rows, columns, areas));
    EXPECT_EQ(rows.isNone, 1);
    v = GridValue_("100px / 200px");
    ASSERT_TRUE(ParseGridTemplateRecords(v, v.Count(), kGridFont, rows, columns, areas));
    EXPECT_EQ(areas.columnCount, 0u);
    // Names after one row's size and names before the next row's string lie on the same line, so
    // [y] and [z] merge into one group. In a plain track list such adjacent groups are an error.
    v = GridValue_("[x] 'a' 10px [y] [z] 'b'");
    ASSERT_TRUE(ParseGridTemplateRecords(v, v.Count(), kGridFont, rows, columns, areas));
    ASSERT_EQ(rows.lineNames.Count(), 3u);
    EXPECT_EQ(Names(rows.lineNames[1]), "[y,z]");

    browser::style::GridValue grid;
    // The side of the slash that holds auto-flow is the automatic one. Here it is the row side, so
    // 40px goes to autoRows and 1fr is an explicit column.
    v = GridValue_("auto-flow dense 40px / 1fr");
    ASSERT_TRUE(ParseGridRecords(v, v.Count(), kGridFont, grid));
    EXPECT_EQ(grid.dense, 1);
    EXPECT_EQ(grid.autoFlowColumn, 0);
    ASSERT_EQ(grid.autoRows.Count(), 1u);
    EXPECT_EQ(grid.columns.entries.Count(), 1u);
    v = GridValue_("1fr / auto-flow");
    ASSERT_TRUE(ParseGridRecords(v, v.Count(), kGridFont, grid));
    EXPECT_EQ(grid.autoFlowColumn, 1);
    // auto-flow without a size after it leaves the automatic track list empty.
    EXPECT_TRUE(grid.autoColumns.IsEmpty());
    v = GridValue_("1fr / 2fr");
    ASSERT_TRUE(ParseGridRecords(v, v.Count(), kGridFont, grid));
    // The previous parse set this flag on the same object, so 0 shows that a value without
    // auto-flow resets it.
    EXPECT_EQ(grid.autoFlowColumn, 0);
    EXPECT_EQ(grid.rows.entries.Count(), 1u);
    // Track sizes without a slash are not a valid grid value.
    v = GridValue_("1fr 2fr");
    EXPECT_FALSE(ParseGridRecords(v, v.Count(), kGridFont, grid));
}
}
