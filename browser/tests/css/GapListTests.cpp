// The gapped list: edits anywhere, read back in order, against a plain vector holding the same items.

#include "browser/css/GapList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace gap_list_tests
{
using browser::css::GapList;

namespace
{
    // The list holds what the model holds, by position, by walking, and as its two runs; its searches
    // agree with a binary search of the model for every bound; its gap is never wider than the items
    // and 64 slots, and a list of fewer than 64 slots, or one whose gap is empty, is one run.
    void ExpectLikeModel(const GapList<uint64_t>& list, const std::vector<uint64_t>& model, const std::string& what)
    {
        ASSERT_EQ(model.size(), list.Count()) << what;
        for (uint64_t i = 0; i < model.size(); ++i)
            ASSERT_EQ(model[i], list[i]) << what << " at " << i;
        std::vector<uint64_t> walked;
        for (uint64_t item : list)
            walked.push_back(item);
        ASSERT_EQ(model, walked) << what;
        std::vector<uint64_t> runs(list.Before().begin, list.Before().end);
        runs.insert(runs.end(), list.Behind().begin, list.Behind().end);
        ASSERT_EQ(model, runs) << what;
        EXPECT_LE(list.GapSize(), list.Count() + 64) << what;
        if (list.Count() + list.GapSize() < 64)
        {
            EXPECT_EQ(0u, list.GapSize()) << what;
        }
        if (list.GapSize() == 0)
        {
            EXPECT_EQ(list.Before().begin, list.Before().end) << what;
        }
        std::vector<uint64_t> bounds = {0, ~uint64_t(0)};
        for (uint64_t value : model)
        {
            bounds.push_back(value);
            bounds.push_back(value + 1);
        }
        for (uint64_t bound : bounds)
        {
            const uint64_t expected = static_cast<uint64_t>(std::lower_bound(model.begin(), model.end(), bound) - model.begin());
            ASSERT_EQ(expected, list.FirstNotBefore([bound](uint64_t item) { return item < bound; })) << what << " bound " << bound;
        }
    }

    struct Edits
    {
        GapList<uint64_t> list;
        std::vector<uint64_t> model;
        std::string history;

        // Inserts a value between its neighbours', so that the items stay in order for the searches.
        void Insert(uint64_t position)
        {
            const uint64_t low = position == 0 ? 0 : model[position - 1];
            const uint64_t high = position == model.size() ? low + 2048 : model[position];
            const uint64_t value = low + (high - low) / 2;
            list.Insert(position, value);
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(position), value);
            history += " +" + std::to_string(position);
            ExpectLikeModel(list, model, history);
        }
        void Remove(uint64_t position, uint64_t n)
        {
            list.Remove(position, n);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(position), model.begin() + static_cast<std::ptrdiff_t>(position + n));
            history += " -" + std::to_string(position) + "x" + std::to_string(n);
            ExpectLikeModel(list, model, history);
        }
        void Fill(uint64_t n)
        {
            for (uint64_t i = 0; i < n; ++i)
                Insert(model.size());
        }
    };
}

TEST(CssGapList, RandomEditsNearAndFarReadBackLikeAVector)
{
    // Each case: how many items to start with, and how often an edit removes rather than inserts (in
    // sixteenths), so that lists grow past, hover at and drain below the size that keeps a gap.
    struct Case
    {
        uint64_t start;
        uint64_t removeShare;
        uint64_t steps;
    };
    for (const Case& c : {Case{0, 4, 600}, Case{40, 8, 600}, Case{200, 8, 800}, Case{300, 11, 900}, Case{100, 14, 300}})
    {
        Edits edits;
        edits.Fill(c.start);
        uint64_t seed = 977 + c.start;
        uint64_t near = c.start / 3;
        for (uint64_t step = 0; step < c.steps; ++step)
        {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            const uint64_t roll = seed >> 29;
            const uint64_t count = edits.model.size();
            // Mostly next to the last edit, sometimes anywhere (which moves the place of later edits).
            if (roll % 7 == 0)
                near = count == 0 ? 0 : (roll >> 5) % (count + 1);
            const uint64_t position = std::min<uint64_t>(count, near + (roll >> 9) % 3);
            if (count != 0 && (roll >> 12) % 16 < c.removeShare)
            {
                const uint64_t at = std::min(position, count - 1);
                const uint64_t most = count - at;
                const uint64_t n = (roll >> 17) % 8 == 0 ? 1 + (roll >> 20) % most : std::min<uint64_t>(most, 1 + (roll >> 20) % 3);
                edits.Remove(at, n);
                near = at;
            }
            else
            {
                edits.Insert(position);
                near = position + 1;
            }
            if (HasFatalFailure())
                return;
        }
        // Drained from the middle and then from both ends, the list reads right at every size down to none.
        while (edits.model.size() > 12)
        {
            edits.Remove(edits.model.size() / 2, 1);
            if (HasFatalFailure())
                return;
        }
        while (!edits.model.empty())
        {
            edits.Remove(edits.model.size() % 2 == 0 ? 0 : edits.model.size() - 1, 1);
            if (HasFatalFailure())
                return;
        }
        EXPECT_EQ(0u, edits.list.GapSize());
    }
}

TEST(CssGapList, EditsFarBehindTheGapMoveTheItemsBehindUntilTheGapCostsLess)
{
    const auto before = [](const Edits& edits) { return uint64_t(edits.list.Before().end - edits.list.Before().begin); };
    // Edits near the front and near the end in turn keep the gap at the front: each end edit moves the few
    // items behind it.
    Edits ends;
    ends.Fill(1000);
    for (int i = 0; i < 20; ++i)
    {
        ends.Insert(1);
        ends.Remove(ends.model.size() - 3, 1);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_LE(before(ends), 2u) << ends.history;
    }
    // Edits repeated 100 items from the end: the items they move add up, and within a few edits the gap
    // comes there, after which edits there move nothing.
    ends.Insert(ends.model.size() - 100);
    EXPECT_LE(before(ends), 2u) << ends.history;
    for (int i = 0; i < 8; ++i)
        ends.Insert(ends.model.size() - 100);
    EXPECT_EQ(ends.model.size() - 100, before(ends)) << ends.history;
    // Just past the middle, moving the items behind costs about what bringing the gap does (a few less): the
    // gap comes at the first edit.
    Edits middle;
    middle.Fill(1000);
    middle.Insert(1);
    const uint64_t past = middle.model.size() / 2 + 2;
    middle.Insert(past);
    EXPECT_EQ(past + 1, before(middle)) << middle.history;
    middle.Insert(1);
    middle.Remove(past, 1);
    EXPECT_EQ(past, before(middle)) << middle.history;
}

TEST(CssGapList, GapsCloseWhereTheyMust)
{
    // A gap opened in a long list grows as the items before it are removed until it outgrows the items
    // and 64 slots; then it closes, and the list is one run again.
    Edits bound;
    bound.Fill(200);
    bound.Insert(100);
    ASSERT_NE(0u, bound.list.GapSize());
    while (bound.list.GapSize() != 0)
    {
        ASSERT_FALSE(bound.model.empty());
        bound.Remove(bound.model.size() / 2, 1);
        ASSERT_FALSE(HasFatalFailure());
    }
    EXPECT_GT(bound.model.size(), 12u);

    // Removing the last items while a gap stands before them shortens the list behind the gap; removing
    // the last items from before the gap takes those on both sides of it.
    Edits end;
    end.Fill(100);
    end.Insert(10);
    const uint64_t gap = end.list.GapSize();
    ASSERT_NE(0u, gap);
    end.Remove(end.model.size() - 5, 5);
    EXPECT_EQ(gap, end.list.GapSize());
    end.Remove(end.model.size() - 1, 1);
    Edits across;
    across.Fill(200);
    across.Insert(100);
    ASSERT_NE(0u, across.list.GapSize());
    across.Remove(90, across.model.size() - 90);

    // A list shortened at the end under 64 slots closes its gap at once.
    Edits shrunk;
    shrunk.Fill(70);
    shrunk.Insert(20);
    ASSERT_NE(0u, shrunk.list.GapSize());
    while (shrunk.list.Count() + shrunk.list.GapSize() >= 64)
    {
        shrunk.Remove(shrunk.model.size() - 1, 1);
        ASSERT_FALSE(HasFatalFailure());
    }
    EXPECT_EQ(0u, shrunk.list.GapSize());

    // A gap filled up exactly leaves one run, and the next insert there opens a new one.
    Edits filled;
    filled.Fill(100);
    filled.Insert(50);
    while (filled.list.GapSize() != 0)
        filled.Insert(51);
    filled.Insert(51);
    EXPECT_NE(0u, filled.list.GapSize());

    // Emptied by one removal of everything, a list of 64 slots keeps them all as its gap, and fills again.
    Edits emptied;
    emptied.Fill(64);
    emptied.Insert(32);
    emptied.Remove(emptied.model.size() - 8, 8);
    ASSERT_EQ(64u, emptied.list.Count() + emptied.list.GapSize());
    emptied.Remove(0, emptied.model.size());
    EXPECT_EQ(64u, emptied.list.GapSize());
    emptied.Fill(3);
    emptied.Insert(1);
}
}
