// Time marches on over a video's text track with 10^3, 10^4 and 10^5 cues that arrive at once (added
// while the element shows its poster, as a file load adds them): the first run in normal playback
// after the arrival, when every cue is among the list's added cues and a candidate for a missed cue,
// then a run with nothing changed (the best of five). Ours only (no peer runs this step alone); the figure to hold is
// growth: ten times the cues within twelve times the time.
//   tools/wine-run build/bench/veskarind_bench.exe [--quick] text-tracks
#include "bench/Bench.h"

#if defined(VESKARIND_HAVE_APP)

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/scripting/MediaElementBindings.h"
#include "browser/scripting/ScriptEngine.h"
#include "browser/scripting/TextTrackBindings.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Runtime.h"

#include <cstdio>
#include <string>

namespace
{
    struct TextTrackBenchFigures
    {
        double arrival = 0;
        double unchanged = 0;
        bool ok = false;
    };

    TextTrackBenchFigures MarchOverCues(uint32_t count)
    {
        TextTrackBenchFigures figures;
        browser::scripting::ScriptEngine engine;
        engine.turnBudgetOn = false;
        core::Ptr<browser::Page> page = core::MakePtr<browser::Page>();
        page->SetScriptRunner(&engine);
        page->LoadHTML("<!doctype html><video id=v></video>");
        browser::scripting::ScriptEngine::Window* window = engine.FindWindowOfPage(page.Get());
        browser::dom::Node* node = page->document ? page->document->GetElementById("v") : nullptr;
        browser::scripting::MediaWrapper* media =
            window != nullptr ? browser::scripting::MediaWrapperOf(engine, node) : nullptr;
        browser::scripting::TrackListObject* list =
            media != nullptr ? browser::scripting::GetTextTracks(engine, *media) : nullptr;
        if (list == nullptr)
            return figures;
        const auto run = [&](const std::string& source) {
            javascript::Completion completion;
            engine.EvaluateInWindow(completion, *window, core::StringView(source.data(), source.data() + source.size()),
                                    core::StringView("bench"));
            return !completion.threw;
        };
        // The list's last time is 0 before the cues arrive.
        if (!run("var t = document.getElementById('v').addTextTrack('subtitles');"))
            return figures;
        media->showPoster = false;
        media->officialPosition = 0;
        browser::scripting::TimeMarchesOn(engine, *list, false);
        media->showPoster = true;
        if (!run("for (let i = 0; i < " + std::to_string(count) +
                 "; ++i) t.addCue(new VTTCue(0.001 + i * 1e-6, 0.001 + i * 1e-6 + 5e-7, 'cue ' + i));"))
            return figures;
        media->showPoster = false;
        media->officialPosition = 1;
        figures.arrival = bench::Seconds([&] { browser::scripting::TimeMarchesOn(engine, *list, true); });
        figures.unchanged = bench::BestSeconds(5, [&] { browser::scripting::TimeMarchesOn(engine, *list, true); });
        figures.ok = list->addedCues.IsEmpty();
        return figures;
    }

    void RunTextTracks(bool quick)
    {
        const uint32_t counts[3] = {1000, 10000, quick ? 30000u : 100000u};
        TextTrackBenchFigures figures[3];
        for (int i = 0; i < 3; ++i)
        {
            figures[i] = MarchOverCues(counts[i]);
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

    VESKARIND_BENCH("text-tracks", RunTextTracks);
}

#endif
