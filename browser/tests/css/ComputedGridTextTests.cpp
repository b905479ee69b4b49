// Computed-value texts of the grid properties: values parsed by the grid value parsers, then
// written back, with and without the used tracks of a laid-out container.

#include "browser/css/ComputedGridText.h"
#include "browser/css/GridPlacementValues.h"
#include "browser/css/GridTrackValues.h"
#include "browser/style/ComputedStyle.h"

#include <gtest/gtest.h>

#include <string>

namespace computed_grid_text_tests
{
using namespace browser::css;
using browser::style::ComputedStyle;
using browser::style::GridLine;
using browser::style::GridTemplate;

namespace
{
    // The parsers require a font context, but the texts in these tests hold no font-relative
    // units, so these numbers do not reach an expected result.
    const browser::style::FontContext kGridTextFont{16, 8, 16};

    std::string Text(const core::String& text)
    {
        return std::string(text.Data(), text.Length());
    }

    // Drops whitespace tokens, since the grid parsers count and index what is left. The temporary
    // returned by Tokenize lives until the loop ends, so moving tokens out of it is valid.
    TokenVector GridValue(const char* text)
    {
        TokenVector value;
        for (Token& token : Tokenize(text))
            if (token.kind != TokenKind::Whitespace)
                value.PushBack(std::move(token));
        return value;
    }

    // Parses the full token range, from 0 to Count(). A failed parse is reported with its text,
    // and the caller still receives whatever was written to the result.
    GridTemplate Template(const char* text)
    {
        GridTemplate out;
        TokenVector value = GridValue(text);
        EXPECT_TRUE(ParseGridTemplate(value, 0, value.Count(), kGridTextFont, out)) << text;
        return out;
    }

    core::Array<browser::style::TrackSize> AutoTracks(const char* text)
    {
        core::Array<browser::style::TrackSize> out;
        TokenVector value = GridValue(text);
        EXPECT_TRUE(ParseAutoTracks(value, 0, value.Count(), kGridTextFont, out)) << text;
        return out;
    }

    // ASSERT_TRUE leaves this helper alone, not the calling test: after a bad text the caller
    // carries on with the areas the style had before.
    void SetAreas(ComputedStyle& style, const char* text)
    {
        browser::style::GridTemplateAreas areas;
        TokenVector value = GridValue(text);
        ASSERT_TRUE(ParseTemplateAreas(value, value.Count(), areas)) << text;
        style.gridTemplateAreas = std::move(areas.rows);
    }

    // Parses and writes back one placement. The count is the number of lines the shorthand covers,
    // 2 or 4 here, and must not exceed the four slots of the array.
    std::string Placement(const char* text, uint32_t count)
    {
        GridLine lines[4];
        TokenVector value = GridValue(text);
        EXPECT_TRUE(ParseGridPlacement(value, value.Count(), count, lines)) << text;
        return Text(SerializeGridPlacement(lines, count));
    }
}

TEST(ComputedGridText, TrackSizesAndLists)
{
    struct Case
    {
        const char* value;
        const char* text;
    };
    // A minmax() shrinks when a shorter form means the same: an auto minimum with an fr maximum is
    // the bare fr, and two equal bounds are one size. Empty brackets vanish from a track list, but
    // stay in a subgrid, where each pair stands for a line.
    const Case cases[] = {
        {"minmax(auto, 1fr)", "1fr"},
        {"minmax(10px, 10px)", "10px"},
        {"minmax(10px, 1fr)", "minmax(10px, 1fr)"},
        {"fit-content(50%)", "fit-content(50%)"},
        {"minmax(min-content, max-content) auto 2.5fr", "minmax(min-content, max-content) auto 2.5fr"},
        {"[a] repeat(2, [b] 10px [c]) [d]", "[a] repeat(2, [b] 10px [c]) [d]"},
        {"[] 10px [x y]", "10px [x y]"},
        {"repeat(auto-fill, 20px)", "repeat(auto-fill, 20px)"},
        {"[a] repeat(auto-fit, [q] 10px) 20px", "[a] repeat(auto-fit, [q] 10px) 20px"},
        {"none", "none"},
        {"subgrid [a] [] repeat(auto-fill, [b] [c])", "subgrid [a] [] repeat(auto-fill, [b] [c])"},
        {"subgrid repeat(2, [x])", "subgrid repeat(2, [x])"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Text(SerializeTrackList(Template(c.value))), c.text) << c.value;
    }
    EXPECT_EQ(Text(SerializeAutoTracks(AutoTracks("100px minmax(1px, auto)"))), "100px minmax(1px, auto)");
    EXPECT_EQ(Text(SerializeAutoTracks(core::Array<browser::style::TrackSize>())), "auto");
}

TEST(ComputedGridText, ResolvedTrackLists)
{
    core::Array<float> sizes;
    // With no used sizes the answer is "none", even though the template lists a track.
    EXPECT_EQ(Text(SerializeResolvedTrackList(Template("10px"), sizes, 0, 0)), "none");

    // Two implicit leading columns: the explicit grid's first line names come before the third size.
    for (float size : {5.0f, 6.0f, 100.0f, 50.0f})
        sizes.PushBack(size);
    // Arguments after the sizes are the number of leading implicit tracks and the number of
    // automatic repetitions. With 2 leading tracks, 5px and 6px come before [x], and the explicit
    // tracks take 100px and 50px.
    EXPECT_EQ(Text(SerializeResolvedTrackList(Template("[x] 100px [y] 1fr [z]"), sizes, 2, 0)),
              "5px 6px [x] 100px [y] 50px [z]");
    // Two repetitions cover 5px and 6px. The first line joins [a] with the repeat's [b], the next
    // repeats [b], and [c] closes the template. The remaining 100px and 50px are implicit and
    // carry no names.
    EXPECT_EQ(Text(SerializeResolvedTrackList(Template("[a] repeat(auto-fill, [b] 10px) [c]"), sizes, 0, 2)),
              "[a b] 5px [b] 6px [c] 100px 50px");

    // A subgrid ignores its used sizes in favour of its lines, and as a plain list it has no names.
    GridTemplate subgrid = Template("subgrid [a] [b]");
    // The number is the count of lines: two are named by the template and the other two are filled
    // with empty brackets.
    EXPECT_EQ(Text(SerializeResolvedSubgrid(subgrid, 4)), "subgrid [a] [b] [] []");
    EXPECT_EQ(Text(SerializeResolvedTrackList(subgrid, sizes, 0, 0)), "5px 6px 100px 50px");
}

TEST(ComputedGridText, LinesAndPlacements)
{
    struct Case
    {
        const char* value;
        uint32_t count;
        const char* text;
    };
    // An end line is dropped when leaving it out would imply the same value: the same name after a
    // name, auto after a number. Thus "a / b / auto / b" loses its last b, which repeats the
    // column start, but keeps auto, because without it the row end would become a. "span 1" keeps
    // its 1, which "span foo" can do without.
    const Case cases[] = {
        {"span 1 foo", 2, "span foo"},
        {"span 1", 2, "span 1"},
        {"3 foo", 2, "3 foo"},
        {"-2 / span 3", 2, "-2 / span 3"},
        {"a / a", 2, "a"},
        {"a", 2, "a"},
        {"2 / auto", 2, "2"},
        {"auto", 4, "auto"},
        // Auto cannot be left out after a lone name; the omitted column-end repeats column-start.
        {"a / auto / auto / auto", 4, "a / auto / auto"},
        {"a / b / auto / b", 4, "a / b / auto"},
        {"a", 4, "a"},
        {"1 / 2", 4, "1 / 2"},
        {"1 / 2 / 3", 4, "1 / 2 / 3"},
        {"1 / auto / auto / 4", 4, "1 / auto / auto / 4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Placement(c.value, c.count), c.text) << c.value;

    GridLine escaped;
    // An identifier cannot start with a digit, so the 1 is written as its hexadecimal code point,
    // 31, with a space that ends the escape.
    escaped.name = "1st";
    EXPECT_EQ(Text(SerializeGridLine(escaped)), "\\31 st");
}

TEST(ComputedGridText, TemplateAndGridShorthands)
{
    ComputedStyle style;
    EXPECT_EQ(Text(SerializeComputedGridTemplate(style)), "none");
    EXPECT_EQ(Text(SerializeComputedGrid(style)), "none");
    EXPECT_EQ(Text(SerializeTemplateAreas(style.gridTemplateAreas)), "none");

    style.gridTemplateRows = Template("[top] 10px [mid] auto");
    style.gridTemplateColumns = Template("1fr 2fr");
    EXPECT_EQ(Text(SerializeComputedGridTemplate(style)), "[top] 10px [mid] auto / 1fr 2fr");

    // Once areas exist the rows are interleaved with them: line names, then the area string, then
    // that row's size. The grid shorthand gives the same text while the auto-flow and auto-track
    // values are initial.
    SetAreas(style, "\"a b\" \"c d\"");
    EXPECT_EQ(Text(SerializeTemplateAreas(style.gridTemplateAreas)), "\"a b\" \"c d\"");
    EXPECT_EQ(Text(SerializeComputedGridTemplate(style)), "[top] \"a b\" 10px [mid] \"c d\" / 1fr 2fr");
    EXPECT_EQ(Text(SerializeComputedGrid(style)), "[top] \"a b\" 10px [mid] \"c d\" / 1fr 2fr");

    // Area rows that do not match the row tracks have no grid-template form; nor does a repeat().
    style.gridTemplateRows = Template("10px");
    EXPECT_EQ(Text(SerializeComputedGridTemplate(style)), "");
    style.gridTemplateRows = Template("repeat(2, 10px)");
    EXPECT_EQ(Text(SerializeComputedGridTemplate(style)), "");

    style.gridAutoFlow = 1;
    EXPECT_EQ(Text(SerializeComputedGrid(style)), "") << "areas with auto-flow";

    ComputedStyle flow;
    // Column flow puts auto-flow on the column side of the slash, followed by dense and the
    // automatic column sizes; the explicit rows stay in front.
    flow.gridAutoFlow = 1;
    flow.gridAutoFlowDense = 1;
    flow.gridAutoColumns = AutoTracks("100px");
    flow.gridTemplateRows = Template("10px");
    EXPECT_EQ(Text(SerializeComputedGrid(flow)), "10px / auto-flow dense 100px");
    // The shorthand has room for automatic tracks on the flowing axis only, so setting the rows as
    // well leaves nothing that can be written.
    flow.gridAutoRows = AutoTracks("5px");
    EXPECT_EQ(Text(SerializeComputedGrid(flow)), "");

    ComputedStyle rows;
    rows.gridAutoRows = AutoTracks("5px 6px");
    rows.gridTemplateColumns = Template("20px");
    EXPECT_EQ(Text(SerializeComputedGrid(rows)), "auto-flow 5px 6px / 20px");
    // The row side is already taken by "auto-flow 5px 6px", so an explicit row list beside it
    // makes the shorthand empty.
    rows.gridTemplateRows = Template("1px");
    EXPECT_EQ(Text(SerializeComputedGrid(rows)), "");
}
}
