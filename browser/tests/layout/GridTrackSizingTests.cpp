// Grid track sizing on hand-built tracks and items: intrinsic phases, fit-content, flexible
// tracks, maximising, stretching, the constraint modes and the placement of sized tracks.

#include "browser/css/GridTrackValues.h"
#include "browser/layout/GridTrackSizing.h"

#include <gtest/gtest.h>

#include <vector>

namespace grid_track_sizing_tests
{
using namespace browser::layout;

namespace
{
    // Tracks from a track list such as "10px auto 1fr" (lengths in px, so already resolved).
    core::Array<GridTrack> Tracks(const char* text)
    {
        browser::css::TokenVector value;
        for (browser::css::Token& token : browser::css::Tokenize(text))
            if (token.kind != browser::css::TokenKind::Whitespace)
                value.PushBack(std::move(token));
        core::Array<browser::style::TrackSize> sizes;
        EXPECT_TRUE(
            browser::css::ParseAutoTracks(value, 0, value.Count(), browser::style::FontContext{16, 8, 16}, sizes))
            << text;
        core::Array<GridTrack> tracks;
        for (const browser::style::TrackSize& size : sizes)
            tracks.PushBack(GridTrack()).size = size;
        return tracks;
    }

    // An item with auto minimum size whose min- and max-content contributions are given; its
    // content-based minimum is its min-content contribution.
    GridSizingItem Item(uint32_t start, uint32_t end, float minContent, float maxContent)
    {
        GridSizingItem item;
        item.start = start;
        item.end = end;
        item.minContentContribution = minContent;
        item.maxContentContribution = maxContent;
        item.contentBasedMinimum = minContent;
        return item;
    }

    std::vector<float> Bases(const core::Array<GridTrack>& tracks)
    {
        std::vector<float> out;
        for (const GridTrack& track : tracks)
            out.push_back(track.baseSize);
        return out;
    }

    core::Optional<float> Size(float value)
    {
        return core::Optional<float>(value);
    }
}

TEST(GridTrackSizing, SpanningItemsShareExtraSpace)
{
    core::Array<GridTrack> tracks = Tracks("auto auto");
    core::Array<GridSizingItem> items;
    items.PushBack(Item(0, 2, 100, 100));
    SizeGridTracks(tracks, items, 0, {}, {}, GridSizingMode::MinContentConstraint, false);
    EXPECT_EQ(Bases(tracks), (std::vector<float>{50, 50}));

    // A fixed track is no intrinsic minimum: the auto track takes all that is missing.
    tracks = Tracks("10px auto");
    SizeGridTracks(tracks, items, 0, {}, {}, GridSizingMode::MinContentConstraint, false);
    EXPECT_EQ(Bases(tracks), (std::vector<float>{10, 90}));

    // The gaps inside a span count towards its size.
    tracks = Tracks("auto auto");
    SizeGridTracks(tracks, items, 20, {}, {}, GridSizingMode::MinContentConstraint, false);
    EXPECT_EQ(Bases(tracks), (std::vector<float>{40, 40}));
}

TEST(GridTrackSizing, SpanningItemsRaiseGrowthLimits)
{
    // Growth limits of intrinsic tracks start infinite and take the max-content contribution.
    core::Array<GridSizingItem> items;
    items.PushBack(Item(0, 2, 100, 300));
    core::Array<GridTrack> tracks = Tracks("auto auto");
    SizeGridTracks(tracks, items, 0, {}, {}, GridSizingMode::Normal, false);
    EXPECT_EQ(Bases(tracks), (std::vector<float>{150, 150}));

    // A fit-content track takes no more than its limit; the other track takes the rest.
    items[0].minContentContribution = 0;
    items[0].contentBasedMinimum = 0;
    items[0].maxContentContribution = 200;
    tracks = Tracks("fit-content(40px) auto");
    SizeGridTracks(tracks, items, 0, {}, {}, GridSizingMode::Normal, false);
    EXPECT_EQ(Bases(tracks), (std::vector<float>{40, 160}));
    EXPECT_EQ(tracks[0].growthLimit, 40);
}

TEST(GridTrackSizing, FitContentLimitsTheGrowthLimit)
{
    struct Case
    {
        float maxContent;
        float growthLimit;
    };
    for (const Case c : {Case{80, 50}, Case{30, 30}})
    {
        core::Array<GridTrack> tracks = Tracks("fit-content(50px)");
        core::Array<GridSizingItem> items;
        items.PushBack(Item(0, 1, 10, c.maxContent));
        SizeGridTracks(tracks, items, 0, {}, {}, GridSizingMode::Normal, false);
        EXPECT_EQ(tracks[0].growthLimit, c.growthLimit) << c.maxContent;
        EXPECT_EQ(tracks[0].baseSize, c.growthLimit) << "maximised without an available size";
    }
}

TEST(GridTrackSizing, FlexibleTracks)
{
    core::Array<GridSizingItem> none;
    core::Array<GridTrack> tracks = Tracks("1fr 1fr");
    SizeGridTracks(tracks, none, 10, Size(300), {}, GridSizingMode::Normal, true);
    EXPECT_EQ(Bases(tracks), (std::vector<float>{145, 145}));

    // The first track's item needs 200: at 100 per fr it would be too small, so it becomes inflexible.
    tracks = Tracks("1fr 2fr");
    core::Array<GridSizingItem> items;
    items.PushBack(Item(0, 1, 200, 200));
    SizeGridTracks(tracks, items, 0, Size(300), {}, GridSizingMode::Normal, true);
    EXPECT_EQ(Bases(tracks), (std::vector<float>{200, 100}));

    // Flex factors summing below 1 are floored at 1.
    tracks = Tracks("0.5fr");
    SizeGridTracks(tracks, none, 0, Size(300), {}, GridSizingMode::Normal, true);
    EXPECT_EQ(Bases(tracks), (std::vector<float>{150}));

    // Indefinite size: fr is the largest need of the tracks and of the items crossing them.
    tracks = Tracks("1fr 2fr");
    items.Clear();
    items.PushBack(Item(0, 1, 30, 60));
    items.PushBack(Item(0, 2, 0, 90));
    SizeGridTracks(tracks, items, 0, {}, {}, GridSizingMode::Normal, true);
    EXPECT_EQ(Bases(tracks), (std::vector<float>{60, 120}));

    // A minimum size larger than that result sizes the tracks for the minimum.
    tracks = Tracks("1fr 2fr");
    SizeGridTracks(tracks, items, 0, {}, Size(600), GridSizingMode::Normal, true);
    EXPECT_EQ(Bases(tracks), (std::vector<float>{200, 400}));

    // Min-content mode leaves flexible tracks at their base sizes; max-content maximises them.
    tracks = Tracks("1fr 2fr");
    SizeGridTracks(tracks, items, 0, {}, {}, GridSizingMode::MinContentConstraint, false);
    EXPECT_EQ(Bases(tracks), (std::vector<float>{30, 0}));
    tracks = Tracks("1fr 2fr");
    SizeGridTracks(tracks, items, 0, {}, {}, GridSizingMode::MaxContentConstraint, false);
    EXPECT_EQ(Bases(tracks), (std::vector<float>{60, 120}));
}

TEST(GridTrackSizing, MaximiseAndStretch)
{
    core::Array<GridSizingItem> items;
    items.PushBack(Item(0, 1, 50, 50));
    items.PushBack(Item(2, 3, 50, 50));
    core::Array<GridTrack> tracks = Tracks("auto 100px auto");
    SizeGridTracks(tracks, items, 0, Size(500), {}, GridSizingMode::Normal, true);
    EXPECT_EQ(Bases(tracks), (std::vector<float>{200, 100, 200}));

    // Without stretching the free space stays free.
    tracks = Tracks("auto 100px auto");
    SizeGridTracks(tracks, items, 0, Size(500), {}, GridSizingMode::Normal, false);
    EXPECT_EQ(Bases(tracks), (std::vector<float>{50, 100, 50}));

    // Maximising gives each track what lifts it to its growth limit, in equal shares.
    tracks = Tracks("minmax(0px, 40px) minmax(0px, 300px)");
    core::Array<GridSizingItem> none;
    SizeGridTracks(tracks, none, 0, Size(200), {}, GridSizingMode::Normal, false);
    EXPECT_EQ(Bases(tracks), (std::vector<float>{40, 160}));
    EXPECT_FLOAT_EQ(UsedTrackSize(tracks, 10), 210);
}

TEST(GridTrackSizing, MinimumContributions)
{
    core::Array<GridTrack> tracks = Tracks("auto 20px");
    GridSizingItem item = Item(0, 1, 70, 90);
    item.emptyOuterSize = 4;
    EXPECT_EQ(MinimumContribution(item, tracks, 0), 70);
    item.isScrollContainer = 1;
    EXPECT_EQ(MinimumContribution(item, tracks, 0), 4);
    item.isScrollContainer = 0;
    item.minSizeIsAuto = 0;
    item.minSizeContribution = 12;
    EXPECT_EQ(MinimumContribution(item, tracks, 0), 12);
    item.preferredSizeIsDefinite = 1;
    EXPECT_EQ(MinimumContribution(item, tracks, 0), 70);

    // A track with a fixed maximum caps the content-based minimum.
    tracks = Tracks("minmax(auto, 30px)");
    EXPECT_EQ(MinimumContribution(Item(0, 1, 70, 90), tracks, 0), 30);
    // No auto minimum among the tracks: the empty outer size.
    tracks = Tracks("10px");
    EXPECT_EQ(MinimumContribution(Item(0, 1, 70, 90), tracks, 0), 0);
}

TEST(GridTrackSizing, DistributionAndFrHelpers)
{
    core::Array<GridTrack> tracks = Tracks("minmax(0px, 30px) minmax(0px, 100px)");
    SizeGridTracks(tracks, core::Array<GridSizingItem>(), 0, {}, {}, GridSizingMode::MinContentConstraint, false);
    core::Array<uint32_t> both;
    both.PushBack(0);
    both.PushBack(1);
    for (GridTrack& track : tracks)
        track.plannedIncrease = 0;
    // Up to limits: the first stops at 30, the second takes the rest up to its own limit.
    EXPECT_FLOAT_EQ(DistributeExtraSpace(tracks, both, 200, false, true), 70);
    EXPECT_FLOAT_EQ(tracks[0].plannedIncrease, 30);
    EXPECT_FLOAT_EQ(tracks[1].plannedIncrease, 100);
    // Beyond limits everything is given out.
    EXPECT_FLOAT_EQ(DistributeExtraSpace(tracks, both, 70, false, false), 0);
    EXPECT_FLOAT_EQ(tracks[0].plannedIncrease, 65);

    core::Array<GridTrack> flexible = Tracks("1fr 3fr 50px");
    for (GridTrack& track : flexible)
        track.baseSize = track.size.min.kind == browser::style::TrackBreadthKind::Length ? 50.0f : 0.0f;
    EXPECT_FLOAT_EQ(FindFrSize(flexible, 0, 3, 470, 10), 100);
    EXPECT_FLOAT_EQ(FindFrSize(flexible, 0, 3, 10, 10), 0) << "never negative";
    EXPECT_FLOAT_EQ(FindFrSize(flexible, 2, 9, 10, 10), 0) << "a range past the tracks is clamped";
}

TEST(GridTrackSizing, ItemsOutsideTheTracksAreClamped)
{
    core::Array<GridTrack> tracks = Tracks("auto auto");
    core::Array<GridSizingItem> items;
    items.PushBack(Item(1, 40, 100, 100));
    items.PushBack(Item(7, 9, 500, 500));
    items.PushBack(Item(1, 0, 500, 500));
    SizeGridTracks(tracks, items, 0, {}, {}, GridSizingMode::MinContentConstraint, false);
    EXPECT_EQ(Bases(tracks), (std::vector<float>{0, 100}));
}

TEST(GridTrackPositions, ContentDistribution)
{
    core::Array<GridTrack> tracks = Tracks("100px 100px 100px");
    SizeGridTracks(tracks, core::Array<GridSizingItem>(), 0, {}, {}, GridSizingMode::Normal, false);
    struct Case
    {
        uint8_t code;
        uint8_t overflow;
        float container;
        bool rtl;
        std::vector<float> starts;
    };
    const float third = 50.0f / 3.0f;
    const Case cases[] = {
        {3, 0, 400, false, {0, 150, 300}},   {4, 0, 400, false, {third, 100 + 3 * third, 200 + 5 * third}},
        {5, 0, 400, false, {25, 150, 275}},  {2, 0, 400, false, {50, 150, 250}},
        {9, 0, 400, false, {100, 200, 300}}, {10, 0, 400, true, {100, 200, 300}},
        {10, 0, 400, false, {0, 100, 200}},  {11, 0, 400, false, {100, 200, 300}},
        {7, 0, 400, false, {0, 100, 200}},   {2, 1, 200, false, {0, 100, 200}},
        {2, 0, 200, false, {-50, 50, 150}},  {4, 0, 200, false, {0, 100, 200}},
        {3, 0, 200, false, {0, 100, 200}},
    };
    for (const Case& c : cases)
    {
        core::Array<float> starts;
        core::Array<float> ends;
        PositionTracks(tracks, 0, c.container, c.code, c.overflow, c.rtl, starts, ends);
        ASSERT_EQ(starts.Count(), 3u);
        for (uint32_t i = 0; i < 3; ++i)
        {
            EXPECT_NEAR(starts[i], c.starts[i], 0.01) << "code " << int(c.code) << " track " << i;
            EXPECT_NEAR(ends[i], c.starts[i] + 100, 0.01);
        }
    }
}

TEST(GridTrackPositions, CollapsedTracksTakeNoSpaceOrGap)
{
    core::Array<GridTrack> tracks = Tracks("100px auto 100px");
    tracks[1].isCollapsed = 1;
    SizeGridTracks(tracks, core::Array<GridSizingItem>(), 10, Size(1000), {}, GridSizingMode::Normal, true);
    EXPECT_EQ(Bases(tracks), (std::vector<float>{100, 0, 100}));
    EXPECT_FLOAT_EQ(UsedTrackSize(tracks, 10), 210);
    core::Array<float> starts;
    core::Array<float> ends;
    PositionTracks(tracks, 10, 210, 0, 0, false, starts, ends);
    EXPECT_EQ(std::vector<float>(starts.begin(), starts.end()), (std::vector<float>{0, 100, 110}));
    EXPECT_EQ(ends[1], 100);
}
}
