// Computed values as text and grid track sizing: getComputedStyle's text of the 160 enumerated
// names over varied styles (names per second), and the track sizing of generated grids of 10 to
// 100 tracks with 1,000 to 10,000 items of spans 1 to 3, with and without flexible tracks, to show
// how the time scales; and the record's size, copy and equality against memcpy and memcmp.
// Run on demand: tools/wine-run build/bench/veskarind_bench.exe [--quick] computed
#include "bench/Bench.h"

#ifdef VESKARIND_HAVE_BROWSER

#include "browser/css/ComputedProperty.h"
#include "browser/layout/GridTrackSizing.h"
#include "browser/style/ComputedStyle.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
    using bench::g_sink;
    using bench::Random64;
    using bench::Seconds;

    // Builds the same eight records on each call, with no random input, so the text and copy
    // measurements work on equal data from run to run. The fields vary with the index, which keeps
    // the serializer from seeing one value for a property throughout.
    std::vector<browser::style::ComputedStyle> VariedStyles()
    {
        std::vector<browser::style::ComputedStyle> styles(8);
        for (size_t i = 0; i < styles.size(); ++i)
        {
            browser::style::ComputedStyle& s = styles[i];
            // Gives 0, 3, 6, 9, 12, 15, 18 and then 21 % 19 = 2, so the eight styles have eight
            // different display values.
            s.display = static_cast<uint8_t>(i * 3 % 19);
            s.position = static_cast<uint8_t>(i % 5);
            // The index stays below 8, so red reaches at most 210 and alpha falls no lower than
            // 248; neither cast wraps.
            s.color = browser::style::Rgba{static_cast<uint8_t>(i * 30), 20, 200, static_cast<uint8_t>(255 - i)};
            s.marginLeft.value = browser::style::LengthPercentage(static_cast<float>(i) * 1.5f);
            s.paddingTop = browser::style::LengthPercentage::Percentage(static_cast<float>(i), 2);
            s.borderTopStyle = static_cast<uint8_t>(i % 10);
            s.fontFamily = "serif";
            s.opacity = 1.0f / static_cast<float>(i + 1);
            // Only odd styles get array elements. Copying them has to duplicate a shadow and a
            // counter entry as well as the plain fields, while even styles keep those two arrays
            // as constructed.
            if (i % 2 == 1)
            {
                browser::style::Shadow shadow;
                shadow.x = 1;
                shadow.blur = 2.5f;
                s.boxShadow.PushBack(shadow);
                s.counterReset.PushBack(browser::style::CounterEntry{"c", static_cast<int32_t>(i), false, false});
            }
        }
        return styles;
    }

    void BenchComputedNames(bool quick)
    {
        const std::vector<browser::style::ComputedStyle> styles = VariedStyles();
        const core::Array<core::String>& names = browser::css::ComputedPropertyList();
        const int rounds = quick ? 20 : 200;
        // Summing the text lengths and storing the sum makes each serialized string count towards
        // a visible result, so the calls can't be dropped as unused.
        const double seconds = Seconds([&] {
            uint64_t bytes = 0;
            for (int r = 0; r < rounds; ++r)
                for (const browser::style::ComputedStyle& style : styles)
                    for (const core::String& name : names)
                        bytes += browser::css::SerializeComputedProperty(style, nullptr, name.View(),
                                                                         browser::css::ViewportSize{1280, 720})
                                     .Length();
            g_sink = bytes;
        });
        // One unit is one property of one style: 200 rounds of 8 styles and 160 names make 256,000
        // strings. Converting each factor to double first keeps the division below in floating
        // point.
        const double count =
            static_cast<double>(rounds) * static_cast<double>(styles.size()) * static_cast<double>(names.Count());
        std::printf("%-44s %-22s %10.0f names/s\n", "getComputedStyle text of the 160 names",
                    "SerializeComputedProperty", count / seconds);
    }

    // Generates one grid, then times sizing it repeats times. trackCount must be at least 3, since
    // an item may span three tracks and its start is drawn from trackCount - span + 1 places.
    void BenchTrackSizing(uint32_t trackCount, uint32_t itemCount, bool flexible, int repeats)
    {
        // The seed depends on the two counts alone, so a given grid is the same in each run; 10
        // tracks and 1,000 items add 310 + 1000 = 1310 to the constant.
        uint64_t state = 0x5851F42D4C957F2Dull + trackCount * 31 + itemCount;
        core::Array<browser::layout::GridTrack> tracks;
        for (uint32_t t = 0; t < trackCount; ++t)
        {
            // The reference is used only until the next PushBack, which may move the elements.
            browser::layout::GridTrack& track = tracks.PushBack(browser::layout::GridTrack());
            // Four equally likely kinds: 0 is a fixed 40 track, 1 is flexible when asked for, 2
            // goes from min-content to max-content. Kind 3, and kind 1 without flexible tracks,
            // keep the default sizing.
            const uint32_t kind = static_cast<uint32_t>(Random64(state) % 4);
            if (kind == 0)
            {
                track.size.min.kind = browser::style::TrackBreadthKind::Length;
                track.size.min.length = browser::style::LengthPercentage(40);
                track.size.max = track.size.min;
            }
            else if (kind == 1 && flexible)
            {
                track.size.max.kind = browser::style::TrackBreadthKind::Flex;
                // Factors are 1, 2 or 3. This extra draw advances the generator, so the tracks and
                // items that follow differ from those of the grid without flexible tracks.
                track.size.max.flex = 1 + static_cast<float>(Random64(state) % 3);
            }
            else if (kind == 2)
            {
                track.size.min.kind = browser::style::TrackBreadthKind::MinContent;
                track.size.max.kind = browser::style::TrackBreadthKind::MaxContent;
            }
        }
        core::Array<browser::layout::GridSizingItem> items;
        for (uint32_t i = 0; i < itemCount; ++i)
        {
            browser::layout::GridSizingItem& item = items.PushBack(browser::layout::GridSizingItem());
            const uint32_t span = 1 + static_cast<uint32_t>(Random64(state) % 3);
            // Keeps the exclusive end inside the grid: with 10 tracks and a span of 3, start is 0
            // to 7 and end at most 10.
            item.start = static_cast<uint32_t>(Random64(state) % (trackCount - span + 1));
            item.end = item.start + span;
            item.minContentContribution = static_cast<float>(Random64(state) % 200);
            // Adding to the minimum keeps the max-content contribution from ever falling below it:
            // the minimum is 0 to 199 and the maximum at most 498.
            item.maxContentContribution = item.minContentContribution + static_cast<float>(Random64(state) % 300);
            item.contentBasedMinimum = item.minContentContribution;
        }
        const double seconds = Seconds([&] {
            for (int r = 0; r < repeats; ++r)
            {
                // Sizing writes its results into the tracks, so each repeat starts from a new copy
                // of the generated ones. The copy is inside the clock and counts in the reported
                // time.
                core::Array<browser::layout::GridTrack> work(tracks);
                browser::layout::SizeGridTracks(work, items, 8, core::Optional<float>(4000.0f), {},
                                                browser::layout::GridSizingMode::Normal, true);
                g_sink = static_cast<uint64_t>(browser::layout::UsedTrackSize(work, 8));
            }
        });
        char what[96];
        std::snprintf(what, sizeof what, "track sizing, %u tracks, %u items%s", trackCount, itemCount,
                      flexible ? ", fr" : "");
        // The time is for one sizing, not the whole loop: 0.5 s over 10 repeats prints as 50.000
        // ms.
        std::printf("%-44s %-22s %10.3f ms\n", what, "SizeGridTracks", seconds * 1e3 / repeats);
    }

    // The record's size, and copy and equality per record against memcpy and memcmp of as many bytes.
    void BenchRecordCopies(bool quick)
    {
        const std::vector<browser::style::ComputedStyle> styles = VariedStyles();
        const int rounds = quick ? 2000 : 20000;
        // sizeof covers the record itself, not elements its arrays keep elsewhere. The memcpy and
        // memcmp figures move and compare exactly this many bytes.
        std::printf("%-44s %-22s %10llu bytes\n", "computed style record", "sizeof",
                    static_cast<unsigned long long>(sizeof(browser::style::ComputedStyle)));
        std::vector<unsigned char> from(sizeof(browser::style::ComputedStyle), 1);
        std::vector<unsigned char> to(sizeof(browser::style::ComputedStyle), 1);
        const double copies = Seconds([&] {
            uint64_t sum = 0;
            for (int r = 0; r < rounds; ++r)
            {
                // Cycles through all eight styles, so half the copies carry array elements. The
                // copy dies at the end of each round, so its destruction is timed too.
                browser::style::ComputedStyle copy(styles[static_cast<size_t>(r) % styles.size()]);
                sum += copy.display;
            }
            g_sink = sum;
        });
        const double memcpys = Seconds([&] {
            for (int r = 0; r < rounds; ++r)
            {
                // Changing one source byte per round makes each memcpy carry new data, so the
                // repeated calls can't be merged into one.
                from[static_cast<size_t>(r) % from.size()] = static_cast<unsigned char>(r);
                std::memcpy(to.data(), from.data(), from.size());
            }
            g_sink = to[0];
        });
        bench::Report("copies of a computed style", "copy constructor", copies, "memcpy", memcpys);
        const double equalities = Seconds([&] {
            uint64_t equal = 0;
            // Equal operands give a field-by-field comparison no early difference to stop at,
            // which matches the full-length memcmp below.
            for (int r = 0; r < rounds; ++r)
                equal += styles[0] == styles[0] ? 1 : 0;
            g_sink = equal;
        });
        const double memcmps = Seconds([&] {
            uint64_t equal = 0;
            for (int r = 0; r < rounds; ++r)
            {
                // The buffers are already equal, so this store changes no value and memcmp has to
                // read to the end each time. The write still touches the buffer between calls, so
                // one result can't simply be reused for all rounds.
                to[static_cast<size_t>(r) % to.size()] = from[static_cast<size_t>(r) % from.size()];
                equal += std::memcmp(to.data(), from.data(), from.size()) == 0 ? 1 : 0;
            }
            g_sink = equal;
        });
        bench::Report("equality of two equal computed styles", "operator==", equalities, "memcmp", memcmps);
    }

    // Prints the text and record figures first, then eight sizing rows: two track counts by two
    // item counts, each without and with flexible tracks. Rows that differ only by a factor of ten
    // in one count show how the time grows with it.
    void RunComputedStyle(bool quick)
    {
        BenchComputedNames(quick);
        BenchRecordCopies(quick);
        const int repeats = quick ? 2 : 10;
        for (uint32_t tracks : {10u, 100u})
            for (uint32_t items : {1000u, 10000u})
                for (bool flexible : {false, true})
                    BenchTrackSizing(tracks, items, flexible, repeats);
    }
}

VESKARIND_BENCH("computed", RunComputedStyle);

#endif
