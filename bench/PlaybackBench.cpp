// 1080p playback in a page, in ours and in Debian's headless Chromium: a muted <video> plays each
// clip from its start to its end in real time (bench/pages/playback.js), again on each 'ended' until
// 10 s of media have played, and the page reports getVideoPlaybackQuality()'s total and dropped
// frames at the end, the wall time of the plays (each from its 'playing' to its 'ended') and of the
// whole run (the replays' seeks included) beside the media's duration, the 'waiting' events
// and, where the engine offers requestVideoFrameCallback, the frames it saw presented (Chromium's;
// ours has no such callback). The clips are the VP8, VP9 and 8-bit AV1 benches' 1920x1080 IVF
// streams (30 frames, 1 s at 30 a second) copied into WebM by `tools/setup-bench-media
// --playback-inputs`, which this program runs into BUILD/bench/playback-inputs.
// Ours runs in this process through a tab whose frames come at 60 a second, as a window's do, the
// page's decoding on its media-decoding pool; Chromium's page (tools/bench-page-scripts-chromium.py
// --unsampled --autoplay) is run after ours, one process a play. Every run is printed: a dropped
// frame is a fault to see, not one to hide behind a best figure.
// The figure is for two cores: run it under taskset with two of them (the line before the table
// says how many processors this process may use), for example
//   taskset -c 12,13 tools/wine-run BUILD/bench/veskarind_bench.exe [--quick] page-playback
// --quick runs each page once instead of three times; VESKARIND_BENCH_PAGES=vp8,av1 (commas between)
// plays only those clips, and VESKARIND_BENCH_NO_PEERS=1 leaves Chromium out.
#include "bench/Bench.h"
#include "bench/MediaBench.h"
#include "bench/PageInTab.h"
#include "bench/PeerPages.h"

#if defined(VESKARIND_HAVE_APP)
#include "bench/LoopbackServer.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
    struct PlaybackClip
    {
        // The page's and the clip's name (NAME.html plays NAME.webm).
        const char* name;
        const char* what;
        // The set-up script that makes the IVF stream the clip is copied from.
        const char* setUp;
    };

    const PlaybackClip PlaybackClips[] = {
        {"vp8", "VP8 1080p, 1 partition", "tools/setup-bench-vpx"},
        {"vp9", "VP9 1080p, 1 tile", "tools/setup-bench-vpx"},
        {"av1", "AV1 1080p 8-bit, 1 tile", "tools/setup-bench-av1"},
    };

    constexpr double PlaybackSeconds = 10;

    std::string PlaybackDocument(const char* clip)
    {
        const std::vector<uint8_t> common = bench::ReadSourceFile("bench/pages/common.js");
        const std::vector<uint8_t> page = bench::ReadSourceFile("bench/pages/playback.js");
        return std::string("<!DOCTYPE html>\n<html><head><meta charset=utf-8><title>") + clip +
               "</title></head><body>\n<script>\nvar benchPlaybackClip = '" + clip +
               ".webm', benchPlaybackSeconds = " + std::to_string(int(PlaybackSeconds)) + ";\n" +
               std::string(common.begin(), common.end()) + std::string(page.begin(), page.end()) +
               "</script>\n</body></html>\n";
    }

    // One run's figures (the page's names), or why there are none; the fields ParsePeerPages fills
    // (bench/PeerPages.h), peakMiB unused (Chromium's runs are not sampled).
    struct PlaybackRun
    {
        bool ran = false;
        std::map<std::string, double> ms;
        double peakMiB = 0;
        std::string why;
    };

    double Figure(const PlaybackRun& run, const char* name, double none = -1)
    {
        const auto found = run.ms.find(name);
        return found != run.ms.end() ? found->second : none;
    }

    void PlaybackPrint(const PlaybackClip& clip, const char* engine, int round, const PlaybackRun& run)
    {
        char label[96];
        std::snprintf(label, sizeof label, "%s, run %d", clip.what, round + 1);
        if (!run.ran)
        {
            std::printf("%-36s %-9s %s\n", label, engine, run.why.c_str());
            return;
        }
        const double wall = Figure(run, "wall"), played = Figure(run, "played"), media = Figure(run, "media");
        const double presented = Figure(run, "presented");
        std::printf("%-36s %-9s frames %4.0f, dropped %3.0f   %5.2f s of media: played %6.2f s (%.3f), wall %6.2f s "
                    "(%.3f)   waiting %3.0f   presented %s\n",
                    label, engine, Figure(run, "total"), Figure(run, "dropped"), media / 1e3, played / 1e3,
                    media > 0 ? played / media : 0.0, wall / 1e3, media > 0 ? wall / media : 0.0, Figure(run, "waiting"),
                    presented < 0 ? "-" : std::to_string(int(presented)).c_str());
        std::fflush(stdout);
    }

    // The runs' spread: the fewest and most dropped frames, the fewest and most frames in all, and the
    // best played time against the media's.
    void PlaybackSummary(const PlaybackClip& clip, const char* engine, const std::vector<PlaybackRun>& runs)
    {
        double fewest = -1, most = -1, fewestTotal = -1, mostTotal = -1, best = -1;
        int good = 0;
        for (const PlaybackRun& run : runs)
        {
            const double dropped = Figure(run, "dropped"), total = Figure(run, "total");
            const double played = Figure(run, "played"), media = Figure(run, "media");
            if (!run.ran || dropped < 0 || total < 0 || played < 0 || !(media > 0))
                continue;
            ++good;
            fewest = fewest < 0 || dropped < fewest ? dropped : fewest;
            most = dropped > most ? dropped : most;
            fewestTotal = fewestTotal < 0 || total < fewestTotal ? total : fewestTotal;
            mostTotal = total > mostTotal ? total : mostTotal;
            best = best < 0 || played / media < best ? played / media : best;
        }
        if (good == 0)
            return;
        std::printf("%-36s %-9s %d of %zu runs: dropped %.0f to %.0f of %.0f to %.0f frames, best played/media %.3f\n",
                    clip.what, engine, good, runs.size(), fewest, most, fewestTotal, mostTotal, best);
    }

    void RunPlaybackBench(bool quick)
    {
        const int runs = quick ? 1 : 3;
        std::string why;
        const std::string inputs = bench::media::SetUpInputs("--playback-inputs", "playback-inputs", quick, why);
        if (inputs.empty())
        {
            std::printf("page-playback: no clips: %s\n", why.c_str());
            return;
        }
        bench::LoopbackServer server;
        const std::string folder = bench::HostTempFolder() + "/playback";
        CreateDirectoryA(("Z:" + folder).c_str(), nullptr);
        std::vector<const PlaybackClip*> clips;
        for (const PlaybackClip& clip : PlaybackClips)
        {
            if (!bench::PageWanted(clip.name))
                continue;
            const std::vector<uint8_t> file = bench::ReadHostFile(inputs + "/" + clip.name + ".webm");
            if (file.empty())
            {
                std::printf("%-36s no clip: %s makes its stream, then this bench copies it\n", clip.what, clip.setUp);
                continue;
            }
            const std::string bytes(file.begin(), file.end()), document = PlaybackDocument(clip.name);
            server.Add(std::string("/") + clip.name + ".webm", "video/webm", bytes);
            server.Add(std::string("/") + clip.name + ".html", "text/html; charset=utf-8", document);
            bench::WriteHostFile(folder + "/" + clip.name + ".webm", bytes);
            bench::WriteHostFile(folder + "/" + clip.name + ".html", document);
            clips.push_back(&clip);
        }
        if (clips.empty())
            return;

        DWORD_PTR processMask = 0, systemMask = 0;
        GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask);
        const int processors = std::popcount(uint64_t(processMask));
        const std::string origin = "http://127.0.0.1:" + std::to_string(server.Port());
        std::printf("page-playback: pages at %s, %d run%s of each, %.0f s of media a run, frames at 60 a second; this process "
                    "may use %d processor%s (the engine sees %u)%s\n",
                    origin.c_str(), runs, runs == 1 ? "" : "s", PlaybackSeconds, processors, processors == 1 ? "" : "s",
                    std::thread::hardware_concurrency(),
                    processors == 2 ? "" : "; the figure is for two: run it under taskset -c A,B");
        std::fflush(stdout);

        // Rounds of every clip in turn, so that a busy spell of the machine spreads over the codecs.
        std::map<std::string, std::vector<PlaybackRun>> ours;
        for (int round = 0; round < runs; ++round)
            for (const PlaybackClip* clip : clips)
            {
                bench::PageInTabOptions options;
                options.frameSeconds = 1.0 / 60.0;
                options.timeoutSeconds = 120;
                bench::PageInTabRun tab = bench::RunPageInTab(origin + "/" + clip->name + ".html", options);
                PlaybackRun run;
                run.ran = tab.ok;
                if (tab.ok)
                    bench::MergeBestFigures(run.ms, tab.line);
                else
                    run.why = tab.why;
                PlaybackPrint(*clip, "ours", round, run);
                ours[clip->name].push_back(std::move(run));
            }

        // Chromium: each play a process of its own, in the same rounds; each round's page has a name
        // of its own (NAME-ROUND), as the peer's script keeps the best figures of a page's runs.
        std::map<std::string, std::vector<PlaybackRun>> chromium;
        std::string chromiumWhy;
        const std::string& root = bench::SourceRootOnHost();
        const char* noPeers = std::getenv("VESKARIND_BENCH_NO_PEERS");
        if (noPeers != nullptr && *noPeers != 0 && std::string(noPeers) != "0")
            chromiumWhy = "not run (VESKARIND_BENCH_NO_PEERS is set)";
        else if (root.empty())
            chromiumWhy = "the source tree was not found from the build folder";
        else
        {
            // The peer inherits this process's processors; its line says which they are.
            std::string command = "echo \"peer-processors $(taskset -cp $$ | sed 's/.*: //')\"; /usr/bin/python3 '" + root +
                                  "/tools/bench-page-scripts-chromium.py' --unsampled --autoplay 1 '" + folder + "'";
            for (int round = 0; round < runs; ++round)
                for (const PlaybackClip* clip : clips)
                {
                    const std::string page = std::string(clip->name) + "-" + std::to_string(round + 1);
                    bench::WriteHostFile(folder + "/" + page + ".html", PlaybackDocument(clip->name));
                    command += " " + page;
                }
            std::string output;
            const bool ran = bench::RunHostShell(command + " 2>&1", output, chromiumWhy);
            const std::string processors = bench::LastLineStartingWith(output, "peer-processors ");
            if (!processors.empty())
                std::printf("page-playback: Chromium runs on processors %s\n", processors.substr(16).c_str());
            const std::map<std::string, PlaybackRun> pages =
                ran ? bench::ParsePeerPages<PlaybackRun>(output, "")
                    : bench::ParsePeerPages<PlaybackRun>("", chromiumWhy);
            for (int round = 0; round < runs; ++round)
                for (const PlaybackClip* clip : clips)
                {
                    PlaybackRun run = bench::PeerPage(pages, std::string(clip->name) + "-" + std::to_string(round + 1));
                    if (!run.ran && run.why.empty())
                        run.why = "no figure";
                    chromium[clip->name].push_back(std::move(run));
                }
        }

        for (const PlaybackClip* clip : clips)
        {
            const std::vector<PlaybackRun>& theirs = chromium[clip->name];
            for (size_t round = 0; round < theirs.size(); ++round)
                PlaybackPrint(*clip, "Chromium", int(round), theirs[round]);
            if (theirs.empty())
                std::printf("%-36s %-9s %s\n", clip->what, "Chromium", chromiumWhy.c_str());
        }
        for (const PlaybackClip* clip : clips)
        {
            PlaybackSummary(*clip, "ours", ours[clip->name]);
            PlaybackSummary(*clip, "Chromium", chromium[clip->name]);
        }
    }
}

VESKARIND_BENCH("page-playback", RunPlaybackBench);
#endif
