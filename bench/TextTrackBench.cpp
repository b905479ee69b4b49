// Time marches on over a video's text track with 10^3, 10^4 and 10^5 cues that arrive at once (added
// while the element shows its poster, as a file load adds them): the first run in normal playback
// after the arrival, when every cue is among the list's added cues and a candidate for a missed cue,
// then a run with nothing changed (the best of five). Ours only (no peer runs this step alone); the figure to hold is
// growth: ten times the cues within twelve times the time. Then cues added one at a time by a
// script in a shuffled order, and playing frames over them. The figures timed once per page are
// the best over several fresh pages: one run of a step this short moves with the machine's load.
//   tools/wine-run build/bench/veskarind_bench.exe [--quick] text-tracks (or text-tracks-arriving, -adding)
#include "bench/Bench.h"

#if defined(VESKARIND_HAVE_APP)

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/scripting/media/MediaElementBindings.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/media/TextTrackBindings.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Runtime.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace
{
    // A page of one video element, its text track list and a way to run script in it.
    struct TextTrackBenchPage
    {
        browser::scripting::ScriptEngine engine;
        core::Ptr<browser::Page> page;
        browser::scripting::ScriptEngine::Window* window = nullptr;
        browser::scripting::MediaWrapper* media = nullptr;
        browser::scripting::TrackListObject* list = nullptr;

        TextTrackBenchPage()
        {
            engine.turnBudgetOn = false;
            page = core::MakePtr<browser::Page>();
            page->SetScriptRunner(&engine);
            page->LoadHTML("<!doctype html><video id=v></video>");
            window = engine.FindWindowOfPage(page.Get());
            browser::dom::Node* node = page->document ? page->document->GetElementById("v") : nullptr;
            media = window != nullptr ? browser::scripting::MediaWrapperOf(engine, node) : nullptr;
            list = media != nullptr ? browser::scripting::GetTextTracks(engine, *media) : nullptr;
        }

        bool Run(const std::string& source)
        {
            javascript::Completion completion;
            engine.EvaluateInWindow(completion, *window, core::StringView(source.data(), source.data() + source.size()),
                                    core::StringView("bench"));
            return !completion.threw;
        }

        // Runs the script that makes the track, then shows the video's frame at the position and
        // brings the track list up to it; false when the page or its script failed.
        bool Start(const std::string& trackScript, double position)
        {
            if (list == nullptr || !Run(trackScript))
                return false;
            media->showPoster = false;
            media->officialPosition = position;
            browser::scripting::TimeMarchesOn(engine, *list, false);
            return true;
        }
    };

    struct TextTrackBenchFigures
    {
        double arrival = 0;
        double unchanged = 0;
        bool ok = false;
    };

    TextTrackBenchFigures MarchOverCues(uint32_t count)
    {
        TextTrackBenchFigures figures;
        TextTrackBenchPage bench;
        // The list's last time is 0 before the cues arrive.
        if (!bench.Start("var t = document.getElementById('v').addTextTrack('subtitles');", 0))
            return figures;
        browser::scripting::ScriptEngine& engine = bench.engine;
        browser::scripting::MediaWrapper* media = bench.media;
        browser::scripting::TrackListObject* list = bench.list;
        media->showPoster = true;
        if (!bench.Run("for (let i = 0; i < " + std::to_string(count) +
                 "; ++i) t.addCue(new VTTCue(0.001 + i * 1e-6, 0.001 + i * 1e-6 + 5e-7, 'cue ' + i));"))
            return figures;
        media->showPoster = false;
        media->officialPosition = 1;
        // Once: only the first run after the arrival finds every cue new (Seconds is a best of three).
        const double arrivalStart = bench::Now();
        browser::scripting::TimeMarchesOn(engine, *list, true);
        figures.arrival = bench::Now() - arrivalStart;
        figures.unchanged = bench::BestSeconds(5, [&] { browser::scripting::TimeMarchesOn(engine, *list, true); });
        figures.ok = list->addedCues.IsEmpty();
        return figures;
    }

    // The same page with a showing subtitles track while the video shows the frame at 500 s:
    // a script adds the cues one at a time in a shuffled order (each addition runs time marches
    // on and the rendering update), then playback moves forward a frame (1/60 s) at a time over
    // them (the best frame of 60, each with time marches on and the rendering update).
    struct TextTrackGrowthFigures
    {
        double adding = 0;
        double frame = 0;
        bool ok = false;
    };

    TextTrackGrowthFigures AddAndPlayCues(uint32_t count)
    {
        TextTrackGrowthFigures figures;
        TextTrackBenchPage bench;
        if (!bench.Start("var t = document.getElementById('v').addTextTrack('subtitles'); t.mode = 'showing';", 500))
            return figures;
        browser::scripting::ScriptEngine& engine = bench.engine;
        browser::scripting::MediaWrapper* media = bench.media;
        browser::scripting::TrackListObject* list = bench.list;
        browser::scripting::UpdateCueRendering(engine, *list);
        // Cues of 2 s spread over 1,000 s: about count / 500 hold any time.
        const std::string script = "let s = 12345; const r = () => { s ^= s << 13; s >>>= 0; s ^= s >>> 17;"
                                   " s ^= s << 5; s >>>= 0; return s / 4294967296; };"
                                   "for (let i = 0; i < " + std::to_string(count) + "; ++i) {"
                                   " const start = r() * 1000; t.addCue(new VTTCue(start, start + 2, 'cue ' + i)); }";
        const double addingStart = bench::Now();
        if (!bench.Run(script))
            return figures;
        figures.adding = bench::Now() - addingStart;
        double position = 500;
        figures.frame = bench::BestSeconds(60, [&] {
            position += 1.0 / 60;
            media->officialPosition = position;
            browser::scripting::TimeMarchesOn(engine, *list, true);
            browser::scripting::UpdateCueRendering(engine, *list);
        });
        figures.ok = !list->tracks.IsEmpty();
        return figures;
    }

    // The best of the pages' figures, each made on a fresh page; not ok when any page failed.
    template <typename Figures, typename Make>
    Figures BestOfPages(int pages, Make&& make)
    {
        Figures best = make();
        for (int i = 1; i < pages && best.ok; ++i)
        {
            const Figures next = make();
            if (!next.ok)
                return next;
            if constexpr (requires { best.arrival; })
            {
                best.arrival = std::min(best.arrival, next.arrival);
                best.unchanged = std::min(best.unchanged, next.unchanged);
            }
            else
            {
                best.adding = std::min(best.adding, next.adding);
                best.frame = std::min(best.frame, next.frame);
            }
        }
        return best;
    }

    void RunTextTrackGrowth(bool quick)
    {
        const uint32_t counts[2] = {quick ? 3000u : 10000u, quick ? 30000u : 100000u};
        TextTrackGrowthFigures figures[2];
        for (int i = 0; i < 2; ++i)
        {
            figures[i] = BestOfPages<TextTrackGrowthFigures>(3, [&] { return AddAndPlayCues(counts[i]); });
            if (!figures[i].ok)
            {
                std::printf("text-tracks: the page adding %u cues did not run\n", counts[i]);
                return;
            }
            std::printf("%-44s %-22s %10.3f ms\n",
                        ("addCue one at a time, " + std::to_string(counts[i]) + " shuffled").c_str(), "Veskarind",
                        figures[i].adding * 1e3);
            std::printf("%-44s %-22s %10.3f ms\n",
                        ("a playing frame over " + std::to_string(counts[i]) + " cues").c_str(), "Veskarind",
                        figures[i].frame * 1e3);
        }
        std::printf("text-tracks: 10x the cues took %.2fx the time adding, %.2fx a frame\n",
                    figures[0].adding > 0 ? figures[1].adding / figures[0].adding : 0,
                    figures[0].frame > 0 ? figures[1].frame / figures[0].frame : 0);
    }

    void RunTextTracks(bool quick)
    {
        const uint32_t counts[3] = {1000, 10000, quick ? 30000u : 100000u};
        TextTrackBenchFigures figures[3];
        for (int i = 0; i < 3; ++i)
        {
            figures[i] = BestOfPages<TextTrackBenchFigures>(quick ? 5 : 9, [&] { return MarchOverCues(counts[i]); });
            if (!figures[i].ok)
            {
                std::printf("text-tracks: the page with %u cues did not run\n", counts[i]);
                return;
            }
            std::printf("%-44s %-22s %10.3f ms (unchanged run %.3f ms)\n",
                        ("time marches on, " + std::to_string(counts[i]) + " cues arriving").c_str(), "Veskarind",
                        figures[i].arrival * 1e3, figures[i].unchanged * 1e3);
        }
        for (int i = 1; i < 3; ++i)
        {
            const double factor = double(counts[i]) / double(counts[i - 1]);
            const double growth = figures[i - 1].arrival > 0 ? figures[i].arrival / figures[i - 1].arrival : 0;
            const double unchanged =
                figures[i - 1].unchanged > 0 ? figures[i].unchanged / figures[i - 1].unchanged : 0;
            std::printf("text-tracks: %ux the cues took %.2fx the time arriving, %.2fx unchanged (held to %.1fx)\n",
                        unsigned(factor), growth, unchanged, factor * 1.2);
        }
    }

    // Two cases, so that each can be run (and profiled) alone; "text-tracks" runs both.
    VESKARIND_BENCH("text-tracks-arriving", RunTextTracks);
    VESKARIND_BENCH("text-tracks-adding", RunTextTrackGrowth);
}

#endif
