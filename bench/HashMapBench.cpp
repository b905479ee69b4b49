// core::HashMap against std::unordered_map, one operation at a time: growth by
// insertion, lookups that hit and miss (in shuffled order), and removal, for a
// million string keys, random 64-bit keys and sequential 64-bit keys.
#include "bench/Bench.h"

#include "core/HashMap.h"
#include "core/String.h"

#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace
{
    using bench::g_sink;

    // Calls work three times and keeps the smallest result, so a round slowed by other load drops
    // out: 0.31, 0.27 and 0.29 give 0.27. The work reads the clock itself and returns its own
    // time, which lets it leave set-up out of the figure.
    template <typename Work>
    double Best(Work&& work)
    {
        // Larger than any real round, so the first one always replaces it.
        double best = 1e30;
        for (int round = 0; round < 3; ++round)
        {
            const double took = work();
            best = took < best ? took : best;
        }
        return best;
    }

    // Keys as both libraries take them, plus a shuffled visiting order.
    struct StringKeys
    {
        std::vector<std::string> text;
        std::vector<std::string> absent;
        // These views point into text and absent, so both vectors must be complete before a view
        // is made and stay unchanged while the views are used.
        std::vector<core::StringView> views;
        std::vector<core::StringView> absentViews;
    };

    // Seconds for all count operations of a phase together, from the best round.
    struct Timings
    {
        double insert, hit, miss, remove;
    };

    // Runs the same four phases for either map type. The callables hide the differences between
    // the two interfaces: each takes the map and an index, and hit and miss return a number to be
    // summed.
    template <typename Map, typename Insert, typename Hit, typename Miss, typename Remove>
    Timings Measure(int count, Insert&& insert, Hit&& hit, Miss&& miss, Remove&& remove)
    {
        Timings t;
        t.insert = Best([&] {
            const double start = bench::Now();
            {
                // The inner scope destroys the map before the clock is read again, so freeing
                // every entry counts towards the insert figure.
                Map map;
                for (int i = 0; i < count; ++i)
                    insert(map, i);
            }
            return bench::Now() - start;
        });
        // One map, filled outside the timing, serves both lookup phases, as lookups leave its
        // entries in place.
        Map map;
        for (int i = 0; i < count; ++i)
            insert(map, i);
        t.hit = Best([&] {
            const double start = bench::Now();
            uint64_t total = 0;
            for (int i = 0; i < count; ++i)
                total += hit(map, i);
            // Storing the sum gives the lookups a visible result; otherwise the compiler could
            // drop the loop.
            g_sink = total;
            return bench::Now() - start;
        });
        t.miss = Best([&] {
            const double start = bench::Now();
            uint64_t total = 0;
            for (int i = 0; i < count; ++i)
                total += miss(map, i);
            g_sink = total;
            return bench::Now() - start;
        });
        t.remove = Best([&] {
            // Removal empties the map, so each round fills its own. Filling ends before the clock
            // starts, and the map is destroyed after the return value is computed, so neither is
            // timed.
            Map fresh;
            for (int i = 0; i < count; ++i)
                insert(fresh, i);
            const double start = bench::Now();
            for (int i = 0; i < count; ++i)
                remove(fresh, i);
            return bench::Now() - start;
        });
        return t;
    }

    void ReportAll(const char* keys, const Timings& ours, const Timings& theirs)
    {
        // The three arrays share one order, since a row is picked by index.
        const char* names[] = {"insert (and destroy)", "find, hits", "find, misses", "remove all"};
        const double o[] = {ours.insert, ours.hit, ours.miss, ours.remove};
        const double s[] = {theirs.insert, theirs.hit, theirs.miss, theirs.remove};
        for (int i = 0; i < 4; ++i)
        {
            char what[80];
            std::snprintf(what, sizeof what, "%s: %s", keys, names[i]);
            bench::Report(what, "core::HashMap", o[i], "std::unordered_map", s[i]);
        }
    }

    // Fisher-Yates shuffle of 0 to count - 1: position i swaps with one from 0 to i. With i = 3
    // and a draw of 10, 10 % 4 = 2, so positions 3 and 2 swap. The caller's state moves on with
    // each draw.
    std::vector<int> Shuffled(int count, uint64_t& state)
    {
        std::vector<int> order(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            order[static_cast<size_t>(i)] = i;
        for (int i = count - 1; i > 0; --i)
            std::swap(order[static_cast<size_t>(i)], order[bench::Random64(state) % static_cast<uint64_t>(i + 1)]);
        return order;
    }

    void StringRun(int count)
    {
        uint64_t state = 0x9E3779B97F4A7C15ull;
        StringKeys keys;
        for (int i = 0; i < count; ++i)
        {
            // The index at the end keeps keys distinct even when two random parts are equal, as in
            // key5_1 and key5_2. Absent keys start with another word, so they can't match.
            keys.text.push_back("key" + std::to_string(bench::Random64(state) % 100000000000ull) + "_" +
                                std::to_string(i));
            keys.absent.push_back("absent" + std::to_string(i));
        }
        // A separate loop, because push_back may move the strings, and a short string holds its
        // characters inside itself; views made earlier would dangle.
        for (int i = 0; i < count; ++i)
        {
            const std::string& t = keys.text[static_cast<size_t>(i)];
            const std::string& a = keys.absent[static_cast<size_t>(i)];
            keys.views.emplace_back(t.data(), t.data() + t.size());
            keys.absentViews.emplace_back(a.data(), a.data() + a.size());
        }
        const std::vector<int> order = Shuffled(count, state);
        // Only the hit lookups go through this order; insertion, misses and removal walk the
        // indexes upwards.
        auto at = [&order](int i) { return static_cast<size_t>(order[static_cast<size_t>(i)]); };

        using Ours = core::HashMap<core::String, uint64_t>;
        // The hit callable dereferences without a check, which relies on Measure having inserted
        // every key first.
        const Timings ours = Measure<Ours>(
            count, [&](Ours& map, int i) { map.Insert(keys.views[static_cast<size_t>(i)], uint64_t(i)); },
            [&](Ours& map, int i) { return *map.Find(keys.views[at(i)]); },
            [&](Ours& map, int i) { return uint64_t(map.Find(keys.absentViews[static_cast<size_t>(i)]) != nullptr); },
            [&](Ours& map, int i) { map.Remove(keys.views[static_cast<size_t>(i)]); });
        using Theirs = std::unordered_map<std::string, uint64_t>;
        const Timings theirs = Measure<Theirs>(
            count, [&](Theirs& map, int i) { map.emplace(keys.text[static_cast<size_t>(i)], uint64_t(i)); },
            [&](Theirs& map, int i) { return map.find(keys.text[at(i)])->second; },
            [&](Theirs& map, int i) { return uint64_t(map.count(keys.absent[static_cast<size_t>(i)])); },
            [&](Theirs& map, int i) { map.erase(keys.text[static_cast<size_t>(i)]); });
        ReportAll("string keys", ours, theirs);
    }

    void IntegerRun(int count, bool sequential)
    {
        uint64_t state = 0x2545F4914F6CDD1Dull;
        std::vector<uint64_t> keys(static_cast<size_t>(count)), absent(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
        {
            keys[static_cast<size_t>(i)] = sequential ? uint64_t(i) : bench::Random64(state);
            // Sequential absent keys start where the keys end: for 100000, keys are 0 to 99999 and
            // absent ones 100000 to 199999. Random ones are not compared with the keys; a chance
            // match would only add 1 to the sum.
            absent[static_cast<size_t>(i)] = sequential ? uint64_t(count) + uint64_t(i) : bench::Random64(state);
        }
        const std::vector<int> order = Shuffled(count, state);
        auto at = [&order](int i) { return static_cast<size_t>(order[static_cast<size_t>(i)]); };

        using Ours = core::HashMap<uint64_t, uint64_t>;
        const Timings ours = Measure<Ours>(
            count, [&](Ours& map, int i) { map.Insert(keys[static_cast<size_t>(i)], uint64_t(i)); },
            [&](Ours& map, int i) { return *map.Find(keys[at(i)]); },
            [&](Ours& map, int i) { return uint64_t(map.Find(absent[static_cast<size_t>(i)]) != nullptr); },
            [&](Ours& map, int i) { map.Remove(keys[static_cast<size_t>(i)]); });
        using Theirs = std::unordered_map<uint64_t, uint64_t>;
        // Uses the same keys and visiting order as the run above, so both maps do the same work.
        const Timings theirs = Measure<Theirs>(
            count, [&](Theirs& map, int i) { map.emplace(keys[static_cast<size_t>(i)], uint64_t(i)); },
            [&](Theirs& map, int i) { return map.find(keys[at(i)])->second; },
            [&](Theirs& map, int i) { return uint64_t(map.count(absent[static_cast<size_t>(i)])); },
            [&](Theirs& map, int i) { map.erase(keys[static_cast<size_t>(i)]); });
        ReportAll(sequential ? "sequential 64-bit keys" : "random 64-bit keys", ours, theirs);
    }

    void RunHashMap(bool quick)
    {
        const int count = quick ? 100000 : 1000000;
        StringRun(count);
        IntegerRun(count, false);
        IntegerRun(count, true);
    }
}

VESKARIND_BENCH("hash map", RunHashMap);
