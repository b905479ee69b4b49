// Tasks beside loads: a page whose first script starts 500 MessageChannel round trips and then 100
// chained setTimeout(0) (bench/pages/held.js) while the server holds one subresource of the page
// for 5 s: a picture, a fetch(), a frame, an async, a deferred and a module script, a font, a style sheet
// after the last script, a video, and after the chains' script a parser-blocking script and a style
// sheet before a script; four sheets a head script inserts (two appended links, an import of an
// appended style element, a link of insertAdjacentHTML), each held, with a 10 ms timer the same
// script starts (its row: the time from the page's first script to the timer); and the first
// task, the same page with nothing held. No chain or timer may wait for the held load, so each
// figure should stay far below the 5 s the load takes.
// Ours runs in a tab of this process (bench/PageInTab.h), with frames at 60 a second as a window has
// them and with frames one after another at once; headless Chromium through
// tools/bench-page-scripts-chromium.py --hold-ms. The two run alternately, each page RUNS times each
// (3, 1 with --quick), one Chromium per run; every run's figure is printed, with the median of each
// side, their ratio and the load average before each round. Chromium clamps nested timeouts to 4 ms,
// so the timer rows compare no like work: the round trips are the result.
// The first task once more in the whole program as a user starts it with the page's address: the
// real Veskarind.exe beside this build (VESKARIND_BENCH_PROGRAM=PATH names another, copied beside
// it so that it finds the same assets) takes the page's screenshot, and the page's report comes on
// its standard output; each of its runs comes just before Chromium's run of the same round.
// Run on demand (tools/setup-bench-page-scripts installs Chromium):
//   tools/wine-run build/bench/veskarind_bench.exe [--quick] held-loads
// VESKARIND_BENCH_NO_PEERS=1 runs ours alone; VESKARIND_BENCH_PAGES=held-frame,first-task (page names,
// commas between) runs only those.
#include "bench/Bench.h"
#include "bench/PageInTab.h"
#include "bench/PeerPages.h"

#if defined(VESKARIND_HAVE_APP)
#include "bench/LoopbackServer.h"
#include "vyr/tests/support/HostShell.h"

#include "core/Windows.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
    // How long the server holds the held resource.
    constexpr uint32_t HoldMilliseconds = 5000;

    struct HeldKind
    {
        const char* page;
        const char* what;
        // Markup before the page's chains (in the head), script run just before them, markup after
        // them (in the body); the held resource is /held/<file>.
        const char* head;
        const char* scriptBefore;
        const char* body;
        const char* file;
        const char* contentType;
        const char* content;
    };

    // The page whose head script inserts four held sheets and starts a 10 ms timer.
    constexpr const char* InsertedSheetsPage = "held-inserted-sheets";

    constexpr HeldKind Kinds[] = {
        {"first-task", "nothing held (the first task)", "", "", "", nullptr, nullptr, nullptr},
        {"held-picture", "a picture held", "", "", "<img src=/held/picture.svg>", "picture.svg", "image/svg+xml",
         "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect width='10' height='10'/></svg>"},
        {"held-fetch", "a fetch() held", "", "fetch('/held/data.txt');\n", "", "data.txt", "text/plain", "held data"},
        {"held-frame", "a frame held", "", "", "<iframe src=/held/frame.html></iframe>", "frame.html",
         "text/html", "<!DOCTYPE html><p>The frame.</p>"},
        {"held-async-script", "an async script held", "<script async src=/held/async.js></script>", "", "",
         "async.js", "text/javascript", "var heldAsync = true;"},
        {"held-deferred-script", "a deferred script held", "<script defer src=/held/deferred.js></script>", "",
         "", "deferred.js", "text/javascript", "var heldDeferred = true;"},
        {"held-module-script", "a module script held", "<script type=module src=/held/module.js></script>", "",
         "", "module.js", "text/javascript", "window.heldModule = true;"},
        {"held-font", "a font held",
         "<style>@font-face { font-family: Held; src: url(/held/font.woff2) format('woff2') }</style>", "",
         "<p style=\"font-family: Held, sans-serif\">Text in the held font.</p>", "font.woff2", "font/woff2",
         "not a font"},
        {"held-style-sheet", "a style sheet after the last script held", "", "",
         "<link rel=stylesheet href=/held/sheet.css><p>Styled.</p>", "sheet.css", "text/css", "p { color: teal }"},
        {"held-video", "a video held", "", "", "<video src=/held/video.webm preload=auto></video>", "video.webm",
         "video/webm", "not a video"},
        // The chains were started by an earlier script; the parser waits here, the page's tasks do not.
        {"held-blocking-script", "a parser-blocking script held", "", "", "<script src=/held/blocking.js></script>",
         "blocking.js", "text/javascript", "var heldBlocking = true;"},
        {"held-blocking-sheet", "a style sheet before a script held", "", "",
         "<link rel=stylesheet href=/held/blocking-sheet.css><script>var afterSheet = true;</script>",
         "blocking-sheet.css", "text/css", "p { color: olive }"},
        // One file, asked for by four addresses (its query names the sheet), each held on its own.
        {InsertedSheetsPage, "four sheets a head script inserts held",
         "<script>\n"
         // The chains may end before the timer: the report waits for it.
         "var timerFired = false, reportWaiting = null, reportNow = benchDone;\n"
         "benchDone = function () { if (timerFired) reportNow(); else reportWaiting = reportNow; };\n"
         "setTimeout(function () { benchReport('timer-10ms', benchNow() - benchStart); timerFired = true;"
         " if (reportWaiting) reportWaiting(); }, 10);\n"
         "['a', 'b'].forEach(function (name) { var link = document.createElement('link'); link.rel = 'stylesheet';"
         " link.href = '/held/inserted.css?' + name; document.head.appendChild(link); });\n"
         "var style = document.createElement('style'); style.textContent = '@import url(/held/inserted.css?c);';"
         " document.head.appendChild(style);\n"
         "document.head.insertAdjacentHTML('beforeend', '<link rel=stylesheet href=/held/inserted.css?d>');\n"
         "</script>\n",
         "", "<p>Styled.</p>", "inserted.css", "text/css", "p { color: maroon }"},
    };

    // The addresses of a kind's held file: the file, or for the inserted sheets each query of it.
    std::vector<std::string> HeldAddresses(const HeldKind& kind)
    {
        const std::string path = std::string("/held/") + kind.file;
        if (std::string(kind.page) != InsertedSheetsPage)
            return {path};
        return {path + "?a", path + "?b", path + "?c", path + "?d"};
    }

    std::string HeldDocument(const HeldKind& kind, const std::string& common, const std::string& chains)
    {
        return std::string("<!DOCTYPE html>\n<html><head><meta charset=utf-8><title>") + kind.page +
               "</title>\n<script>var benchQuick = false;\n" + common + "var benchStart = benchNow();\n</script>\n" +
               kind.head + "</head><body>\n<script>\n" + kind.scriptBefore + chains + "</script>\n" + kind.body +
               "\n</body></html>\n";
    }

    // The real program beside this build's bench folder (or VESKARIND_BENCH_PROGRAM) on the address,
    // until it has written the page's screenshot; the page's report line from its standard output,
    // or why there is none.
    bool RunProgramOnce(const std::string& url, const std::string& folder, std::string& line, std::string& why)
    {
        std::wstring program;
        if (const char* named = std::getenv("VESKARIND_BENCH_PROGRAM"); named != nullptr && *named != 0)
            program = std::wstring(named, named + std::strlen(named));
        else
        {
            wchar_t path[MAX_PATH * 4];
            const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
            std::wstring text(path, length);
            text = text.substr(0, text.find_last_of(L"\\/"));
            program = text.substr(0, text.find_last_of(L"\\/")) + L"\\veskarind\\Veskarind.exe";
        }
        const std::string outputPath = vyr::test::OnHostDrive(folder + "/program-output.txt");
        const std::string shotPath = vyr::test::OnHostDrive(folder + "/program-shot.png");
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE output = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0,
                                    nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output;
        startup.hStdError = output;
        PROCESS_INFORMATION process{};
        std::wstring commandLine = L"\"" + program + L"\" " + std::wstring(url.begin(), url.end()) +
                                   L" /SIZE 1280x800 /SCREENSHOT \"" +
                                   std::wstring(shotPath.begin(), shotPath.end()) + L"\" /STDOUT";
        if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                            &process))
        {
            CloseHandle(output);
            why = "the program could not be started";
            return false;
        }
        WaitForSingleObject(process.hProcess, 120000);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        CloseHandle(output);
        const std::vector<uint8_t> bytes = bench::ReadHostFile(folder + "/program-output.txt");
        const std::string text(bytes.begin(), bytes.end());
        const size_t at = text.find("bench-report ");
        if (at == std::string::npos)
        {
            why = "the program's page gave no report";
            return false;
        }
        line = text.substr(at + 13, text.find_first_of("\r\n", at) - at - 13);
        return true;
    }

    void PrintSeries(const char* what, const char* engine, const bench::PageSeries& series,
                     const bench::PageSeries* theirs)
    {
        bench::PrintPageSeries(what, 58, engine, 22, series, theirs);
    }

    void HeldLoadsBench(bool quick)
    {
        const int runs = quick ? 1 : 3;
        const std::string common = bench::ReadPageScript("common.js"), chains = bench::ReadPageScript("held.js");
        bench::LoopbackServer server;
        const std::string folder = bench::HostTempFolder() + "/held-loads";
        CreateDirectoryA(("Z:" + folder).c_str(), nullptr);
        CreateDirectoryA(("Z:" + folder + "/held").c_str(), nullptr);
        bool written = true;
        for (const HeldKind& kind : Kinds)
        {
            const std::string document = HeldDocument(kind, common, chains);
            server.Add(std::string("/") + kind.page + ".html", "text/html; charset=utf-8", document);
            written = bench::WriteHostFile(folder + "/" + kind.page + ".html", document) && written;
            if (kind.file != nullptr)
            {
                for (const std::string& address : HeldAddresses(kind))
                    server.AddHeld(address, kind.contentType, kind.content, HoldMilliseconds);
                written = bench::WriteHostFile(folder + "/held/" + kind.file, kind.content) && written;
            }
        }
        const std::string origin = "http://127.0.0.1:" + std::to_string(server.Port());
        const std::string root = bench::SourceRootOnHost();
        const std::string peerWhy = bench::PeerPagesWhyNot(written, folder);
        std::printf("held-loads: pages at %s, each held resource answered %u ms after its request; %d runs each, "
                    "ours and Chromium alternately; ours/theirs below 1 is faster.\n",
                    origin.c_str(), HoldMilliseconds, runs);

        const char* keys[] = {"messages", "timers", "timer-10ms"};
        // By page, then key: ours at 60 Hz, ours at once, Chromium.
        std::map<std::string, std::map<std::string, bench::PageSeries>> paced, atOnce, chromium;
        // The first task in the whole program, started with the page's address.
        std::map<std::string, bench::PageSeries> program;
        for (int round = 0; round < runs; ++round)
        {
            std::printf("held-loads: round %d of %d, load average %s\n", round + 1, runs, bench::LoadAverage().c_str());
            std::fflush(stdout);
            for (const HeldKind& kind : Kinds)
            {
                if (!bench::PageWanted(kind.page))
                    continue;
                const std::string url = origin + "/" + kind.page + ".html";
                for (const double frameSeconds : {1.0 / 60.0, 0.0})
                {
                    bench::PageInTabOptions options;
                    options.timeoutSeconds = 60;
                    options.frameSeconds = frameSeconds;
                    const bench::PageInTabRun run = bench::RunPageInTab(url, options);
                    std::map<std::string, double> figures;
                    if (run.ok)
                        bench::MergeBestFigures(figures, run.line);
                    for (const char* key : keys)
                        bench::RecordFigure((frameSeconds > 0 ? paced : atOnce)[kind.page][key], run.ok, figures, key, run.why);
                }
                if (kind.file == nullptr)
                {
                    std::string line, why;
                    const bool ran = RunProgramOnce(url, folder, line, why);
                    std::map<std::string, double> figures;
                    if (ran)
                        bench::MergeBestFigures(figures, line);
                    for (const char* key : keys)
                        bench::RecordFigure(program[key], ran, figures, key, why);
                }
                const std::map<std::string, bench::PeerFigures> peer = bench::RunChromiumPage(
                    root, "--unsampled --hold-ms " + std::to_string(HoldMilliseconds), folder, kind.page, peerWhy);
                const bench::PeerFigures& theirs = bench::PeerPage(peer, kind.page);
                for (const char* key : keys)
                    bench::RecordFigure(chromium[kind.page][key], theirs.ran, theirs.ms, key, theirs.why);
            }
        }
        for (const HeldKind& kind : Kinds)
        {
            if (!bench::PageWanted(kind.page))
                continue;
            for (const char* key : keys)
            {
                // Only the inserted sheets' page starts the 10 ms timer.
                const bool timerRow = key == std::string("timer-10ms");
                if (timerRow && std::string(kind.page) != InsertedSheetsPage)
                    continue;
                const std::string what = std::string(key == std::string("messages")   ? "500 MessageChannel round trips, "
                                                     : timerRow ? "a 10 ms timer from the first script, "
                                                                : "100 chained setTimeout(0), ") +
                                         kind.what;
                const bench::PageSeries& theirs = chromium[kind.page][key];
                PrintSeries(what.c_str(), "ours (frames at 60 Hz)", paced[kind.page][key], &theirs);
                PrintSeries(what.c_str(), "ours (frames at once)", atOnce[kind.page][key], &theirs);
                if (kind.file == nullptr)
                    PrintSeries(what.c_str(), "ours (program start)", program[key], &theirs);
                PrintSeries(what.c_str(), "headless Chromium", theirs, nullptr);
            }
        }
        std::printf("held-loads: load average at the end %s\n", bench::LoadAverage().c_str());
        std::fflush(stdout);
        bench::DeleteHostFile(folder + "/program-output.txt");
        bench::DeleteHostFile(folder + "/program-shot.png");
        for (const HeldKind& kind : Kinds)
        {
            bench::DeleteHostFile(folder + "/" + kind.page + ".html");
            if (kind.file != nullptr)
                bench::DeleteHostFile(folder + "/held/" + kind.file);
        }
        RemoveDirectoryA(("Z:" + folder + "/held").c_str());
        RemoveDirectoryA(("Z:" + folder).c_str());
    }

    VESKARIND_BENCH("held-loads", HeldLoadsBench);
}
#endif
