#pragma once

// The page peers' report lines (tools/bench-page-scripts-chromium.py and the Node scripts print
// them): "page NAME FIGURES peak_kib K" per run of a page, where FIGURES is "name=ms;name=ms",
// "page NAME failed WHY", and "missing WHAT" when the peer is not installed. Figures is a record
// with the fields ran, ms (name to milliseconds), peakMiB and why.

#include "bench/Bench.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace bench
{
    // Whether the page benches run the page of that name: VESKARIND_BENCH_PAGES names the pages to
    // run (commas between); when it is not set, all are run.
    inline bool PageWanted(const std::string& name)
    {
        const char* list = std::getenv("VESKARIND_BENCH_PAGES");
        if (list == nullptr || *list == 0)
            return true;
        return (std::string(",") + list + ",").find("," + name + ",") != std::string::npos;
    }

    // The figures by page: the best of each name over a page's runs and the largest peak; a
    // failed page keeps why. With no page line at all, the page "" says why: shellWhy, the
    // "missing" line or the output's last 300 characters.
    template <typename Figures>
    std::map<std::string, Figures> ParsePeerPages(const std::string& output, const std::string& shellWhy)
    {
        std::map<std::string, Figures> pages;
        std::string missing = shellWhy;
        for (const std::string& line : OutputLines(output))
        {
            if (line.compare(0, 8, "missing ") == 0)
                missing = line;
            if (line.compare(0, 5, "page ") != 0)
                continue;
            const size_t nameEnd = line.find(' ', 5);
            if (nameEnd == std::string::npos)
                continue;
            Figures& page = pages[line.substr(5, nameEnd - 5)];
            const std::string rest = line.substr(nameEnd + 1);
            const size_t peak = rest.find(" peak_kib ");
            if (rest.compare(0, 7, "failed ") == 0 || peak == std::string::npos)
            {
                page.why = rest;
                continue;
            }
            MergeBestFigures(page.ms, rest.substr(0, peak));
            const double peakMiB = std::atof(rest.c_str() + peak + 10) / 1024.0;
            page.peakMiB = peakMiB > page.peakMiB ? peakMiB : page.peakMiB;
            page.ran = true;
        }
        if (pages.empty())
            pages[""].why = !missing.empty() ? missing : "the peer failed: " + OutputTail(output);
        return pages;
    }

    // One page's figures, or a record whose why is the general one (or "no figure").
    template <typename Figures>
    const Figures& PeerPage(const std::map<std::string, Figures>& pages, const std::string& name)
    {
        static Figures none;
        const auto found = pages.find(name);
        if (found != pages.end())
            return found->second;
        const auto general = pages.find("");
        none.why = general != pages.end() ? general->second.why : "no figure";
        return none;
    }

    // A peer's figures of one page: ParsePeerPages fills them.
    struct PeerFigures
    {
        bool ran = false;
        std::map<std::string, double> ms;
        double peakMiB = 0;
        std::string why;
    };

    // The text of a script of bench/pages/.
    inline std::string ReadPageScript(const char* file)
    {
        const std::vector<uint8_t> bytes = ReadSourceFile((std::string("bench/pages/") + file).c_str());
        return std::string(bytes.begin(), bytes.end());
    }

    // Why the page benches run no peer, or empty: VESKARIND_BENCH_NO_PEERS set, no source tree to
    // run the peer's script from, or the pages not written to the folder.
    inline std::string PeerPagesWhyNot(bool written, const std::string& folder)
    {
        const char* noPeers = std::getenv("VESKARIND_BENCH_NO_PEERS");
        if (noPeers != nullptr && *noPeers != 0 && std::string(noPeers) != "0")
            return "not run (VESKARIND_BENCH_NO_PEERS is set)";
        if (SourceRootOnHost().empty())
            return "the source tree was not found from the build folder";
        return written ? std::string() : "the pages could not be written to " + folder;
    }

    // One run of the page in headless Chromium, by tools/bench-page-scripts-chromium.py of the
    // source tree at root with the flags before its arguments, over the pages the folder holds: the
    // figures by page. When peerWhy gives a reason not to run, there is none, and that reason.
    inline std::map<std::string, PeerFigures> RunChromiumPage(const std::string& root, const std::string& flags,
                                                              const std::string& folder, const std::string& page,
                                                              const std::string& peerWhy)
    {
        if (!peerWhy.empty())
            return ParsePeerPages<PeerFigures>("", peerWhy);
        std::string output, why;
        if (!RunHostShell("/usr/bin/python3 '" + root + "/tools/bench-page-scripts-chromium.py' " + flags + " 1 '" +
                              folder + "' " + page,
                          output, why))
            return ParsePeerPages<PeerFigures>("", why);
        return ParsePeerPages<PeerFigures>(output, "");
    }

    // One side's figures of one page and key over the runs; a failed run leaves its reason.
    struct PageSeries
    {
        std::vector<double> ms;
        std::string why;
    };

    // Adds the run's figure of the key, or keeps why there is none.
    inline void RecordFigure(PageSeries& series, bool ran, const std::map<std::string, double>& figures,
                             const std::string& key, const std::string& why)
    {
        const auto found = figures.find(key);
        if (ran && found != figures.end())
            series.ms.push_back(found->second);
        else if (series.why.empty())
            series.why = ran ? "no figure" : why;
    }

    // One row: what, the engine, the median and every run, and the ratio to theirs when given;
    // the two names padded to the widths.
    inline void PrintPageSeries(const std::string& what, int whatWidth, const char* engine, int engineWidth,
                                const PageSeries& series, const PageSeries* theirs)
    {
        if (series.ms.empty())
        {
            std::printf("%-*s %-*s %s\n", whatWidth, what.c_str(), engineWidth, engine,
                        series.why.empty() ? "not run" : series.why.c_str());
            return;
        }
        std::printf("%-*s %-*s median %9.2f ms   runs", whatWidth, what.c_str(), engineWidth, engine, Median(series.ms));
        for (const double ms : series.ms)
            std::printf(" %.2f", ms);
        if (theirs != nullptr && !theirs->ms.empty() && Median(theirs->ms) > 0)
            std::printf("   ours/theirs %.2f", Median(series.ms) / Median(theirs->ms));
        // A run that failed among those that did not.
        if (!series.why.empty())
            std::printf("   (a run failed: %s)", series.why.c_str());
        std::printf("\n");
    }
}
