// Web Audio against headless Chromium (Debian's) and node-web-audio-api under Node 20:
// - offline rendering of graphs of 10, 100 and 1000 nodes (bench/pages/webaudio.js, "graphs": 4 s
//   at 48 kHz stereo, 1 s with --quick), the same page in ours and in Chromium, its script under
//   Node; each figure the page's own time of startRendering up to its result;
// - the mix page ("mix"): 60 s at 48 kHz stereo (10 s with --quick) of 64 buffer sources through
//   gains and panners with ramps and curves into a compressor, with the peak private bytes of our
//   page's whole engine (this process's rise while the page loads and runs), of Chromium's renderer
//   (tools/bench-page-scripts-chromium.py) and Node's peak resident size;
// - the decoding page ("decode"): decodeAudioData of the media bench's 10-minute stereo files
//   (DecodeFiles below: Ogg Vorbis at q0, q6 and q10, AAC LC in MP4, Opus CELT at 256 kbit/s, MP3
//   at 128 kbit/s), fetched from the page's origin, each into a context at its own rate so that
//   nothing is resampled, in ours and in Chromium (not under Node, whose page cannot fetch them);
// - decodeAudioData's resampling: a 44.1 kHz stereo WAV (60 s, 10 s with --quick) decoded to
//   48 kHz by DecodeAudioFile against `sox FILE -t f32 /dev/null rate -v 48000` less its start-up.
// Ours runs in this process through a tab, frames following one another at once; the page's report
// is read from its console. Chromium's reaches its peer script by a navigation to /report.
// Run on demand (tools/setup-bench-media installs the peers):
//   tools/wine-run BUILD/bench/veskarind_bench.exe [--quick] webaudio
// VESKARIND_BENCH_PAGES=graphs,mix,decode (names of pages, commas between) runs only those pages.
#include "bench/MediaBench.h"
#include "bench/PageInTab.h"
#include "bench/PeerPages.h"

#if defined(VESKARIND_HAVE_APP)
#include "bench/LoopbackServer.h"
#include "browser/webaudio/AudioFileDecoding.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace
{
    struct WebAudioPage
    {
        const char* name;
        const char* what;
        // The figures the page reports.
        std::vector<std::string> figures;
        // Whether node-web-audio-api runs it too (a page that fetches files does not run there).
        bool node = true;
    };

    // The decoding page's files (tools/setup-bench-media --inputs makes them), each decoded into a
    // context at its rate; the name is the page's figure and the path it fetches less the extension.
    struct DecodeFile
    {
        const char* name;
        const char* extension;
        const char* type;
        uint32_t rate;
    };

    const DecodeFile DecodeFiles[] = {
        {"vorbis-q0", ".ogg", "audio/ogg", 44100},         {"vorbis-q6", ".ogg", "audio/ogg", 44100},
        {"vorbis-q10", ".ogg", "audio/ogg", 44100},        {"aac-stereo", ".m4a", "audio/mp4", 44100},
        {"opus-celt-256k", ".opus", "audio/ogg", 48000}, {"mp3-cbr128", ".mp3", "audio/mpeg", 44100},
    };

    std::vector<std::string> DecodeFigures()
    {
        std::vector<std::string> names;
        for (const DecodeFile& file : DecodeFiles)
            names.push_back(file.name);
        return names;
    }

    const WebAudioPage WebAudioPages[] = {
        {"graphs", "offline rendering", {"nodes-10", "nodes-100", "nodes-1000"}},
        {"mix", "64 sources, gains, panners, compressor", {"mix"}},
        {"decode", "decodeAudioData", DecodeFigures(), false},
    };

    std::string WebAudioPageScript(const char* file)
    {
        const std::vector<uint8_t> bytes = bench::ReadSourceFile((std::string("bench/pages/") + file).c_str());
        return std::string(bytes.begin(), bytes.end());
    }

    std::string WebAudioPrelude(const std::string& page, bool quick)
    {
        // The decoding page's list: [name, file, rate] each.
        std::string files = "[";
        for (const DecodeFile& file : DecodeFiles)
            files += std::string(files.size() > 1 ? ", " : "") + "['" + file.name + "', '" + file.name + file.extension +
                     "', " + std::to_string(file.rate) + "]";
        return std::string("var benchQuick = ") + (quick ? "true" : "false") + ", benchWebAudioPage = '" + page +
               "', benchWebAudioFiles = " + files + "];\n" + WebAudioPageScript("common.js");
    }

    std::string WebAudioDocument(const std::string& page, bool quick)
    {
        return "<!DOCTYPE html>\n<html><head><meta charset=utf-8><title>" + page + "</title></head><body>\n<script>\n" +
               WebAudioPrelude(page, quick) + WebAudioPageScript("webaudio.js") + "</script>\n</body></html>\n";
    }

    struct WebAudioFigures
    {
        bool ran = false;
        std::map<std::string, double> ms;
        double peakMiB = 0;
        std::string why;
    };

    // One run of the page in a tab of this process (bench/PageInTab.h): its report line, or false with why.
    bool WebAudioRunOurs(const std::string& url, std::string& line, std::string& why)
    {
        bench::PageInTabOptions options;
        options.timeoutSeconds = 300;
        bench::PageInTabRun run = bench::RunPageInTab(url, options);
        line = std::move(run.line);
        why = std::move(run.why);
        return run.ok;
    }

    // The best figures of the runs, then one more run with the private bytes sampled.
    WebAudioFigures WebAudioOurs(const std::string& url, int runs)
    {
        WebAudioFigures best;
        for (int round = 0; round <= runs; ++round)
        {
            std::string line, why;
            bool ok = false;
            const auto work = [&] { ok = WebAudioRunOurs(url, line, why); };
            if (round == runs)
                best.peakMiB = bench::PeakPrivateMiB(work);
            else
                work();
            if (!ok)
            {
                best.ran = false;
                best.why = why;
                return best;
            }
            if (round < runs)
                bench::MergeBestFigures(best.ms, line);
            best.ran = true;
        }
        return best;
    }

    // A peer's figures by page (bench/PeerPages.h).
    std::map<std::string, WebAudioFigures> WebAudioPeer(const std::string& commandLine)
    {
        std::string output, why;
        if (!bench::RunHostShell(commandLine, output, why))
            return bench::ParsePeerPages<WebAudioFigures>("", why);
        return bench::ParsePeerPages<WebAudioFigures>(output, "");
    }

    void WebAudioPrint(const std::string& what, const char* engine, const WebAudioFigures& run, const std::string& key,
                       const WebAudioFigures& ours)
    {
        const auto found = run.ms.find(key);
        if (!run.ran || found == run.ms.end())
        {
            std::printf("%-44s %-24s %s\n", what.c_str(), engine, run.ran ? "no figure" : run.why.c_str());
            return;
        }
        std::printf("%-44s %-24s %10.2f ms", what.c_str(), engine, found->second);
        const auto mine = ours.ms.find(key);
        if (&run != &ours && ours.ran && mine != ours.ms.end() && found->second > 0)
            std::printf("   ours/theirs %7.2f", mine->second / found->second);
        std::printf("\n");
    }

    void WebAudioResampling(bool quick)
    {
        std::string why;
        const std::string inputs = bench::media::Inputs(quick, why);
        if (inputs.empty())
        {
            std::printf("webaudio: no inputs for the resampling: %s\n", why.c_str());
            return;
        }
        const int runs = quick ? 1 : 3;
        const std::string path = inputs + "/resample-44k.wav";
        const std::vector<uint8_t> file = bench::ReadHostFile(path);
        uint64_t frames = 0;
        const double ours = bench::BestSeconds(runs, [&] {
            const core::RCPtr<browser::webaudio::AudioBufferData> decoded =
                browser::webaudio::DecodeAudioFile(file.data(), file.size(), 48000);
            frames = decoded ? decoded->length : 0;
            if (decoded)
                bench::g_sink = bench::g_sink + uint64_t(decoded->samples[decoded->length / 2] * 1000);
        });
        char what[96];
        std::snprintf(what, sizeof what, "decodeAudioData 44.1 -> 48 kHz, %.0f s stereo", double(frames) / 48000.0);
        if (frames == 0)
        {
            std::printf("%-44s the file did not decode\n", what);
            return;
        }
        bench::media::ReportAgainst(what, "DecodeAudioFile", ours, "sox rate -v",
                                    bench::media::RunPeer("sox", 1, runs, path, inputs + "/tiny.wav"));
    }

    void RunWebAudioBench(bool quick)
    {
        const int runs = quick ? 1 : 3;
        bench::LoopbackServer server;
        const std::string folder = bench::HostTempFolder() + "/webaudio";
        CreateDirectoryA(("Z:" + folder).c_str(), nullptr);
        std::string pageList;
        if (bench::PageWanted("decode"))
        {
            // The decoding page fetches the media bench's 10-minute files from its own origin.
            std::string why;
            const std::string inputs = bench::media::Inputs(quick, why);
            if (inputs.empty())
                std::printf("webaudio: no decoding page: %s\n", why.c_str());
            for (const DecodeFile& decode : DecodeFiles)
            {
                if (inputs.empty())
                    break;
                const std::string name = std::string(decode.name) + decode.extension;
                const std::vector<uint8_t> file = bench::ReadHostFile(inputs + "/" + name);
                const std::string bytes(file.begin(), file.end());
                server.Add("/" + name, decode.type, bytes);
                bench::WriteHostFile(folder + "/" + name, bytes);
            }
        }
        for (const WebAudioPage& page : WebAudioPages)
        {
            if (!bench::PageWanted(page.name))
                continue;
            const std::string document = WebAudioDocument(page.name, quick);
            server.Add(std::string("/") + page.name + ".html", "text/html; charset=utf-8", document);
            bench::WriteHostFile(folder + "/" + page.name + ".html", document);
            pageList += std::string(" ") + page.name;
        }
        const std::string origin = "http://127.0.0.1:" + std::to_string(server.Port());
        std::printf("webaudio: pages at %s; each figure the page's own, the best of %d run%s%s\n", origin.c_str(), runs,
                    runs == 1 ? "" : "s", quick ? "; --quick: 1 s graphs, a 10 s mix" : "");

        std::map<std::string, WebAudioFigures> ours;
        for (const WebAudioPage& page : WebAudioPages)
            if (bench::PageWanted(page.name))
                ours[page.name] = WebAudioOurs(origin + "/" + page.name + ".html", runs);

        const std::string root = bench::SourceRootOnHost();
        std::map<std::string, WebAudioFigures> chromium, node;
        if (root.empty())
            chromium[""].why = node[""].why = "the source tree was not found from the build folder";
        else if (!pageList.empty())
        {
            chromium = WebAudioPeer("/usr/bin/python3 '" + root + "/tools/bench-page-scripts-chromium.py' " +
                                    std::to_string(runs) + " '" + folder + "'" + pageList);
            // The page's script under Node with node-web-audio-api's OfflineAudioContext; each run a
            // process of its own.
            const std::string modules = "${VESKARIND_CACHE:-$HOME/.cache/veskarind}/bench-webaudio-node";
            std::string commands = "if ! command -v node >/dev/null; then echo 'missing node'; elif [ ! -d \"" + modules +
                                   "/node_modules/node-web-audio-api\" ]; then echo 'missing node-web-audio-api (tools/"
                                   "setup-bench-media installs it)'; else cd \"" + modules + "\"";
            for (const WebAudioPage& page : WebAudioPages)
            {
                if (!bench::PageWanted(page.name) || !page.node)
                    continue;
                const std::string script = folder + "/" + page.name + "-node.js";
                bench::WriteHostFile(
                    script,
                    "globalThis.OfflineAudioContext = require(process.cwd() + "
                    "'/node_modules/node-web-audio-api').OfflineAudioContext;\n" +
                        WebAudioPrelude(page.name, quick) +
                        "var benchLog = console.log; console.log = function (text) {"
                        " if (String(text).indexOf('bench-report ') === 0) {"
                        " benchLog('page " + page.name +
                        " ' + String(text).slice(13) + ' peak_kib ' + process.resourceUsage().maxRSS); process.exit(0); }"
                        " else benchLog(text); };\n" +
                        WebAudioPageScript("webaudio.js"));
                for (int round = 0; round < runs; ++round)
                    commands += "; node '" + script + "' 2>&1";
            }
            node = WebAudioPeer(commands + "; fi");
        }

        for (const WebAudioPage& page : WebAudioPages)
        {
            if (!bench::PageWanted(page.name))
                continue;
            const WebAudioFigures& mine = ours[page.name];
            const WebAudioFigures& theirs = bench::PeerPage(chromium, page.name);
            const WebAudioFigures& nodes = bench::PeerPage(node, page.name);
            for (const std::string& key : page.figures)
            {
                const std::string what = std::string(page.what) + ": " + key;
                WebAudioPrint(what, "ours", mine, key, mine);
                WebAudioPrint(what, "Chromium", theirs, key, mine);
                if (page.node)
                    WebAudioPrint(what, "node-web-audio-api", nodes, key, mine);
            }
            std::printf("%-44s peak private bytes: ours %.1f MiB, Chromium's renderer %s, Node %s\n",
                        (std::string(page.name) + " page").c_str(), mine.peakMiB,
                        theirs.ran ? (std::to_string(int(theirs.peakMiB + 0.5)) + " MiB").c_str() : "-",
                        nodes.ran ? (std::to_string(int(nodes.peakMiB + 0.5)) + " MiB (resident)").c_str() : "-");
        }
        WebAudioResampling(quick);
    }
}

VESKARIND_BENCH("webaudio", RunWebAudioBench);
#endif
