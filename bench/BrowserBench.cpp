// The browser as a whole: time from process start to the screenshot of an
// empty page, frames per second of the idle frame loop with the chrome, and
// the process's peak memory. Runs the real Veskarind.exe beside this program's
// build folder (../veskarind/Veskarind.exe) as a child process.
//
// "page": a mid-sized static page (a generated 200 KB document, 2 style sheets
// and 10 PNG pictures) served by this program on loopback, from process start
// to its screenshot, against headless Chromium (Debian's chromium, installed by
// tools/setup-bench-layout) taking the screenshot of the same URL at the same
// size, one of its rounds after each of ours; with our time to the first picture of the page, and the peak memory of
// both (ours the process's peak working set; Chromium's the highest sum of the
// proportional set sizes of its processes, sampled by tools/bench-page-chromium.py).
// Two more pages the same way: "page-large", a generated 2 MB document of exactly 20,000
// elements with 2 style sheets, and "page-script", whose one script builds 10,000 elements and
// reports its own time. Then "docs": one large page of each of five Debian documentation packages
// (Python, PostgreSQL, SQLite, Apache, git) with their style sheets, scripts and pictures, as
// tools/setup-bench-docs fetches them into the benchmark cache (skipped when it has not run).
// Then "node": Node's API documentation from Debian's nodejs-doc, the whole API on one page
// (all.html, 8 MB) and the fs module's page, three rounds each.
// VESKARIND_BENCH_PAGES=static,large,script,docs,node (commas between) runs only those.
// The browser's output and screenshots go to a folder of this run under the host's /tmp.
// VESKARIND_BENCH_BEFORE=PATH (an older Veskarind.exe, copied beside this build's, so that it finds
// the same assets and configuration) runs that program too, each of its rounds just before ours,
// and prints its line under ours: old and new builds measured side by side in one run.
#include "bench/Bench.h"
#include "bench/LoopbackServer.h"
#include "bench/PeerPages.h"
#include "core/MemoryStream.h"
#include "vyr/tests/support/HostShell.h"
#include "vyr/graphics/Image.h"
#include "vyr/graphics/png/PNG.h"

#include "core/Windows.h"

#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
    std::wstring BuildFolder()
    {
        wchar_t path[MAX_PATH * 4];
        const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
        std::wstring text(path, length);
        text = text.substr(0, text.find_last_of(L"\\/"));
        return text.substr(0, text.find_last_of(L"\\/"));
    }

    // A file of this run, in its own folder under the host's /tmp (as Windows sees it): two runs
    // at once, of one build folder or of two, never write over each other's output or screenshots.
    std::wstring RunFile(const char* name)
    {
        const std::string path = vyr::test::OnHostDrive(bench::HostTempFolder() + "/" + name);
        return std::wstring(path.begin(), path.end());
    }

    struct Run
    {
        bool ok = false;
        DWORD exitCode = 0;
        double seconds = 0;
        // The peak working set and peak commit, valid when memoryMeasured; otherwise memoryWhy says
        // why the round has no memory figure.
        PROCESS_MEMORY_COUNTERS memory{};
        bool memoryMeasured = false;
        std::string memoryWhy;
        std::string output;
    };

    // How often a running child's peaks are read.
    constexpr DWORD PeakReadMs = 10;

    // Reads the process's counters and keeps the larger peaks. Under Wine the counters of a process
    // whose host process has gone read as zeros or cannot be read at all: such a read counts for
    // nothing.
    void ReadPeaks(HANDLE process, Run& run)
    {
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof counters;
        if (!GetProcessMemoryInfo(process, &counters, sizeof counters))
        {
            if (!run.memoryMeasured)
                run.memoryWhy = "its counters could not be read (error " + std::to_string(GetLastError()) + ")";
            return;
        }
        if (counters.PeakWorkingSetSize == 0)
        {
            if (!run.memoryMeasured)
                run.memoryWhy = "its counters read as zero";
            return;
        }
        if (counters.PeakWorkingSetSize > run.memory.PeakWorkingSetSize)
            run.memory.PeakWorkingSetSize = counters.PeakWorkingSetSize;
        if (counters.PeakPagefileUsage > run.memory.PeakPagefileUsage)
            run.memory.PeakPagefileUsage = counters.PeakPagefileUsage;
        run.memoryMeasured = true;
        run.memoryWhy.clear();
    }

    // A round's peak working set for its line: the figure, or "not measured" and why.
    std::string PeakText(const Run& run)
    {
        if (!run.memoryMeasured)
            return "memory not measured (" + run.memoryWhy + ")";
        char text[32];
        std::snprintf(text, sizeof text, "%.1f MB", double(run.memory.PeakWorkingSetSize) / 1048576.0);
        return text;
    }

    // Starts the browser (this build's, unless another program is given) with the arguments; with
    // closeAfter > 0 the window is asked to close after that many seconds, otherwise it ends by itself.
    Run Start(const std::wstring& arguments, double closeAfter, const std::wstring& other = std::wstring())
    {
        Run run;
        const std::wstring program = other.empty() ? BuildFolder() + L"\\veskarind\\Veskarind.exe" : other;
        const std::wstring outputPath = RunFile("browser-bench-output.txt");
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE output = CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0,
                                    nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output;
        startup.hStdError = output;
        PROCESS_INFORMATION process{};
        std::wstring commandLine = L"\"" + program + L"\" " + arguments;
        const double begin = bench::Now();
        if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                            &process))
        {
            CloseHandle(output);
            std::printf("browser: %ls could not be started\n", program.c_str());
            return run;
        }
        if (closeAfter > 0)
        {
            Sleep(static_cast<DWORD>(closeAfter * 1000));
            EnumWindows(
                [](HWND window, LPARAM id) -> BOOL {
                    DWORD owner = 0;
                    GetWindowThreadProcessId(window, &owner);
                    if (owner == static_cast<DWORD>(id) && IsWindowVisible(window))
                        PostMessageW(window, WM_CLOSE, 0, 0);
                    return TRUE;
                },
                static_cast<LPARAM>(process.dwProcessId));
        }
        // The peaks are read while the process runs and once more after it ends. Under Wine the
        // counters cannot be read once the host process has gone, which happens soon after the
        // wait ends: a read after the end alone raced it and gave nothing (0.0 MB) in some rounds.
        // What the reads while it runs miss is what its last PeakReadMs added; on Windows the read
        // after the end gives the whole run's peaks.
        run.memory.cb = sizeof run.memory;
        int reads = 0;
        while (WaitForSingleObject(process.hProcess, PeakReadMs) == WAIT_TIMEOUT && bench::Now() - begin < 120)
        {
            ReadPeaks(process.hProcess, run);
            ++reads;
        }
        run.seconds = bench::Now() - begin;
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        ReadPeaks(process.hProcess, run);
        if (!run.memoryMeasured)
            run.memoryWhy = std::string(reads == 0 ? "it ended before the first read"
                                                   : "no read while it ran gave a figure") +
                            ", and after its end " + run.memoryWhy;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        CloseHandle(output);

        FILE* file = _wfopen(outputPath.c_str(), L"rb");
        if (file != nullptr)
        {
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
                run.output.append(buffer, n);
            std::fclose(file);
        }
        run.ok = true;
        return run;
    }

    void BrowserBench(bool quick)
    {
        const std::wstring shot = RunFile("browser-bench-shot.png");
        double best = 1e30;
        SIZE_T peakWorkingSet = 0, peakCommit = 0;
        int measured = 0;
        const int rounds = quick ? 1 : 3;
        for (int round = 0; round < rounds; ++round)
        {
            const Run run = Start(L"/SCREENSHOT \"" + shot + L"\"", 0);
            if (!run.ok || run.exitCode != 0)
            {
                std::printf("browser: the screenshot run failed (exit code %lu)\n", run.exitCode);
                return;
            }
            best = run.seconds < best ? run.seconds : best;
            if (!run.memoryMeasured)
            {
                std::printf("browser: screenshot run %d of %d: %s\n", round + 1, rounds, PeakText(run).c_str());
                continue;
            }
            ++measured;
            peakWorkingSet =
                run.memory.PeakWorkingSetSize > peakWorkingSet ? run.memory.PeakWorkingSetSize : peakWorkingSet;
            peakCommit = run.memory.PeakPagefileUsage > peakCommit ? run.memory.PeakPagefileUsage : peakCommit;
        }
        // The picture is taken once no tab has loaded for a whole second.
        std::printf("%-44s %10.3f s (%.3f s without the 1 s settle)\n", "browser: start to screenshot, empty page",
                    best, best - 1.0);
        if (measured == 0)
            std::printf("%-44s not measured in any run\n", "browser: peak memory of the screenshot run");
        else
            std::printf("%-44s %10.1f MB working set, %.1f MB committed (%d of %d runs measured)\n",
                        "browser: peak memory of the screenshot run", double(peakWorkingSet) / 1048576.0,
                        double(peakCommit) / 1048576.0, measured, rounds);

        const Run idle = Start(L"/PRIVATE /STDOUT", quick ? 3.0 : 8.0);
        const size_t at = idle.output.find("Drew ");
        if (!idle.ok || at == std::string::npos)
        {
            std::printf("browser: the idle run reported no frames\n");
            return;
        }
        const size_t end = idle.output.find('\n', at);
        std::printf("%-44s %s\n", "browser: idle frame loop with the chrome",
                    idle.output.substr(at, end == std::string::npos ? std::string::npos : end - at).c_str());
        if (idle.memoryMeasured)
            std::printf("%-44s %10.1f MB working set, %.1f MB committed\n", "browser: peak memory of the idle run",
                        double(idle.memory.PeakWorkingSetSize) / 1048576.0,
                        double(idle.memory.PeakPagefileUsage) / 1048576.0);
        else
            std::printf("%-44s %s\n", "browser: peak memory of the idle run", PeakText(idle).c_str());
        std::fflush(stdout);
    }

    VESKARIND_BENCH("browser", BrowserBench);

    // ---- A mid-sized static page from loopback ----

    std::string PagePicture(unsigned index)
    {
        // Gradients with a pattern: real pictures compress neither to nothing nor not at all.
        const unsigned width = 320, height = 200;
        std::vector<uint8_t> rgba(size_t(width) * height * 4);
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x)
            {
                uint8_t* pixel = &rgba[(size_t(y) * width + x) * 4];
                pixel[0] = uint8_t(x * 255 / width + index * 20);
                pixel[1] = uint8_t(y * 255 / height);
                pixel[2] = uint8_t(((x / 16 + y / 16) & 1) ? 40 * index : 255 - 20 * index);
                pixel[3] = 255;
            }
        vyr::graphics::png::PNG png;
        png.SetImage(vyr::graphics::Image(width, height, rgba.data(), uint64_t(width) * 4));
        core::MemoryStream stream;
        png.Save(stream);
        return std::string(reinterpret_cast<const char*>(stream.Data()), stream.Length());
    }

    // A document of about 200 KB: a header, a navigation list, articles of headings, paragraphs,
    // lists and tables, with the 10 pictures spread among them.
    std::string PageDocument()
    {
        static const char* const words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing",
                                            "elit", "sed", "do", "eiusmod", "tempor", "incididunt", "labore",
                                            "magna", "aliqua", "veniam", "quis", "nostrud", "exercitation"};
        uint64_t state = 0x9A6E;
        const auto sentence = [&](int count) {
            std::string text;
            for (int i = 0; i < count; ++i)
            {
                text += words[bench::Random64(state) % 20];
                text += i + 1 == count ? ". " : " ";
            }
            return text;
        };
        std::string html = "<!DOCTYPE html>\n<html lang=en><head><meta charset=utf-8><title>Bench page</title>\n"
                           "<link rel=stylesheet href=/site.css><link rel=stylesheet href=/article.css></head>\n"
                           "<body><header class=top><h1>A mid-sized page</h1><nav><ul>";
        for (int i = 0; i < 12; ++i)
            html += "<li><a href=#s" + std::to_string(i) + ">Section " + std::to_string(i) + "</a></li>";
        html += "</ul></nav></header>\n<main>";
        int section = 0, picture = 0;
        while (html.size() < 200 * 1024 - 2048)
        {
            html += "<article id=s" + std::to_string(section) + " class=\"entry " + (section % 2 ? "odd" : "even") +
                    "\"><h2>" + sentence(5) + "</h2>\n";
            // The first picture comes in the first screenful.
            if (picture < 10 && section % 4 == 0)
                html += "<figure><img src=/picture" + std::to_string(picture) + ".png width=320 height=200 alt=\"\">"
                        "<figcaption>" + sentence(6) + "</figcaption></figure>\n", ++picture;
            for (int p = 0; p < 4; ++p)
                html += "<p>" + sentence(30) + "<a href=#s" + std::to_string(p) + ">" + sentence(2) + "</a> " +
                        "<em>" + sentence(6) + "</em>" + sentence(20) + "</p>\n";
            html += "<ul class=points>";
            for (int i = 0; i < 5; ++i)
                html += "<li>" + sentence(8) + "</li>";
            html += "</ul>\n<table><tr><th>Name</th><th>Value</th><th>Note</th></tr>";
            for (int i = 0; i < 6; ++i)
                html += "<tr><td>" + sentence(2) + "</td><td>" + std::to_string(bench::Random64(state) % 100000) +
                        "</td><td>" + sentence(4) + "</td></tr>";
            html += "</table></article>\n";
            ++section;
        }
        for (; picture < 10; ++picture)
            html += "<img src=/picture" + std::to_string(picture) + ".png width=320 height=200 alt=\"\">";
        html += "</main><footer>" + sentence(12) + "</footer></body></html>\n";
        return html;
    }

    const char pageSiteSheet[] =
        "body{margin:0;font:16px/1.5 sans-serif;color:#222;background:#fafafa}\n"
        "header.top{background:#234;color:#fff;padding:12px 24px}header.top h1{margin:0;font-size:28px}\n"
        "nav ul{list-style:none;margin:8px 0 0;padding:0;display:flex;flex-wrap:wrap;gap:12px}\n"
        "nav a{color:#cde;text-decoration:none}nav a:hover{text-decoration:underline}\n"
        "main{max-width:960px;margin:0 auto;padding:16px 24px}footer{border-top:1px solid #ccc;padding:16px 24px;color:#666}\n"
        "a{color:#25a}table{border-collapse:collapse;width:100%;margin:12px 0}\n"
        "th,td{border:1px solid #ddd;padding:4px 8px;text-align:left}th{background:#eef}\n";
    const char pageArticleSheet[] =
        "article.entry{background:#fff;border:1px solid #e4e4e4;border-radius:6px;padding:12px 20px;margin:16px 0}\n"
        "article.odd{background:#fcfcff}article h2{font-size:22px;margin:4px 0 8px;color:#123}\n"
        "article p{margin:8px 0}article p em{color:#852}ul.points{padding-left:24px}ul.points li{margin:2px 0}\n"
        "figure{margin:12px 0;text-align:center}figure img{border:1px solid #bbb;box-shadow:0 2px 6px rgba(0,0,0,.2)}\n"
        "figcaption{font-size:13px;color:#555}tr:nth-child(even) td{background:#f6f6f6}\n";

    // ---- A large static document: 2 MB, 20,000 elements ----

    // Mixed structure as a long article or listing page has it: sections of headings, cards of
    // headings, paragraphs with inline markup and lists, tables, quotes, code, a few form
    // controls. The text is spread so that every stretch of the document holds about 2 MB per
    // 20,000 elements; the count of elements is exact.
    std::string LargePageDocument(unsigned elementCount, size_t byteCount)
    {
        static const char* const words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing",
                                            "elit", "sed", "do", "eiusmod", "tempor", "incididunt", "labore",
                                            "magna", "aliqua", "veniam", "quis", "nostrud", "exercitation",
                                            "ullamco", "laboris", "nisi", "aliquip", "commodo", "consequat"};
        uint64_t state = 0x2B0C;
        unsigned elements = 0;
        std::string html;
        html.reserve(byteCount + 4096);
        const auto open = [&](const std::string& tag) {
            html += "<" + tag + ">";
            ++elements;
        };
        // Text enough to keep the document on its share of bytes per element, at least a few words
        // and at most 80, so that no one element takes the text of many.
        const auto text = [&](size_t leastWords) {
            const size_t due = size_t(double(byteCount) * double(elements) / double(elementCount));
            size_t wordCount = 0;
            while (wordCount < leastWords || (html.size() < due && wordCount < 80))
            {
                html += words[bench::Random64(state) % 26];
                html += ' ';
                ++wordCount;
            }
        };
        html += "<!DOCTYPE html>\n";
        open("html lang=en");
        open("head");
        open("meta charset=utf-8");
        open("title");
        html += "A large page</title>\n";
        open("link rel=stylesheet href=/large-site.css");
        open("link rel=stylesheet href=/large-parts.css");
        html += "</head>\n";
        open("body class=listing");
        open("header class=top");
        open("h1");
        html += "A large page</h1>";
        open("nav");
        open("ul");
        for (int i = 0; i < 20; ++i)
        {
            open("li");
            open("a href=#part" + std::to_string(i));
            html += "Part " + std::to_string(i) + "</a></li>";
        }
        html += "</ul></nav></header>\n";
        open("main");
        // What closes the document: </main>, the footer's two elements and </body></html>.
        const unsigned closing = 2;
        for (unsigned part = 0; elements + closing < elementCount; ++part)
        {
            const unsigned left = elementCount - closing - elements;
            // The last part fills the count exactly with paragraphs of one element each.
            if (left < 200)
            {
                for (unsigned i = 0; i < left; ++i)
                {
                    open("p");
                    text(8);
                    html += "</p>\n";
                }
                break;
            }
            open("section id=part" + std::to_string(part) + " class=\"part " + (part % 3 == 0 ? "wide" : "narrow") +
                 "\"");
            open("h2");
            text(4);
            html += "</h2>\n";
            open("div class=cards");
            for (int card = 0; card < 6; ++card)
            {
                open("article class=\"card tone" + std::to_string(card % 4) + "\" data-id=" +
                     std::to_string(part * 6 + card));
                open("h3");
                text(3);
                html += "</h3>";
                open("p");
                text(10);
                open("a href=#part" + std::to_string(card));
                text(2);
                html += "</a> ";
                open("em");
                text(3);
                html += "</em> ";
                open("strong");
                text(2);
                html += "</strong> ";
                text(8);
                html += "</p>";
                open("ul class=tags");
                for (int tag = 0; tag < 3; ++tag)
                {
                    open("li");
                    open("span class=tag");
                    text(1);
                    html += "</span></li>";
                }
                html += "</ul></article>\n";
            }
            html += "</div>\n";
            open("table class=figures");
            open("thead");
            open("tr");
            for (const char* head : {"Name", "Count", "Share", "Note"})
            {
                open("th");
                html += std::string(head) + "</th>";
            }
            html += "</tr></thead>";
            open("tbody");
            for (int row = 0; row < 8; ++row)
            {
                open("tr");
                open("td");
                text(2);
                html += "</td>";
                open("td class=number");
                html += std::to_string(bench::Random64(state) % 100000) + "</td>";
                open("td class=number");
                html += std::to_string(bench::Random64(state) % 100) + "%</td>";
                open("td");
                text(4);
                html += "</td></tr>";
            }
            html += "</tbody></table>\n";
            if (part % 2 == 0)
            {
                open("blockquote");
                open("p");
                text(20);
                html += "</p></blockquote>\n";
            }
            else
            {
                open("pre");
                open("code");
                html += "for (let i = 0; i &lt; n; ++i)\n  total += values[i] * " + std::to_string(part) +
                        ";\n</code></pre>\n";
            }
            if (part % 5 == 0)
            {
                open("form class=filter");
                open("label");
                html += "Filter ";
                open("input type=text name=q" + std::to_string(part));
                html += "</label> ";
                open("button type=button");
                html += "Apply</button></form>\n";
            }
            html += "</section>\n";
        }
        html += "</main>";
        open("footer");
        open("p");
        text(12);
        html += "</p></footer></body></html>\n";
        return html;
    }

    const char largeSiteSheet[] =
        "body{margin:0;font:15px/1.45 sans-serif;color:#1e1e1e;background:#f4f5f7}\n"
        "header.top{background:#1d3557;color:#fff;padding:10px 24px}header.top h1{margin:0;font-size:26px}\n"
        "nav ul{list-style:none;margin:6px 0 0;padding:0;display:flex;flex-wrap:wrap;gap:10px}nav a{color:#cfe0f5}\n"
        "main{max-width:1100px;margin:0 auto;padding:12px 20px}footer{padding:16px 24px;color:#555}\n"
        "section.part{margin:20px 0;padding:8px 0;border-bottom:1px solid #ddd}section.wide h2{font-size:24px}\n"
        "section.narrow{max-width:900px}h2{margin:6px 0 10px;color:#123}a{color:#1f5fa8}\n"
        "table.figures{border-collapse:collapse;width:100%;margin:10px 0;font-size:14px}\n"
        "table.figures th,table.figures td{border:1px solid #d6d6d6;padding:3px 6px;text-align:left}\n"
        "table.figures th{background:#e8edf5}td.number{text-align:right;font-variant-numeric:tabular-nums}\n"
        "tbody tr:nth-child(odd) td{background:#fbfbfb}blockquote{margin:10px 24px;padding-left:12px;"
        "border-left:4px solid #9ab}\npre{background:#272822;color:#f8f8f2;padding:8px 12px;overflow:auto}\n"
        "form.filter{display:flex;gap:8px;align-items:center;margin:8px 0}input[type=text]{width:200px}\n";
    const char largePartsSheet[] =
        ".cards{display:flex;flex-wrap:wrap;gap:12px}\n"
        ".card{flex:1 1 300px;background:#fff;border:1px solid #e2e2e2;border-radius:6px;padding:10px 14px}\n"
        ".card h3{margin:0 0 6px;font-size:17px}.card p{margin:4px 0}.card em{color:#8a4b08}\n"
        ".card strong{color:#222}.tone0{border-top:3px solid #e63946}.tone1{border-top:3px solid #2a9d8f}\n"
        ".tone2{border-top:3px solid #e9c46a}.tone3{border-top:3px solid #457b9d}\n"
        "ul.tags{list-style:none;padding:0;margin:6px 0 0;display:flex;gap:6px}\n"
        ".tag{display:inline-block;background:#eef2f7;border-radius:3px;padding:0 6px;font-size:12px}\n"
        ".card[data-id$='0'] h3{text-decoration:underline}.card:hover{box-shadow:0 2px 8px rgba(0,0,0,.15)}\n"
        "section.part > h2::before{content:'\\00a7 ';color:#889}article.card p a{font-weight:bold}\n";

    // ---- A page whose script builds 10,000 elements ----

    // 1,000 cards of 10 elements each (div, h3, p, a, ul and 5 li), made with createElement,
    // appendChild, setAttribute and textContent by the page's one script, which then reports its
    // own time on the console (bench/pages/common.js) as "bench-report build=MS".
    std::string ScriptPageDocument()
    {
        const std::vector<uint8_t> common = bench::ReadSourceFile("bench/pages/common.js");
        return "<!DOCTYPE html>\n<html lang=en><head><meta charset=utf-8><title>Built by script</title>\n"
               "<style>body{margin:0;font:15px/1.4 sans-serif;background:#f7f7f7}"
               "#root{display:flex;flex-wrap:wrap;gap:8px;padding:12px}"
               ".card{width:280px;background:#fff;border:1px solid #ddd;border-radius:4px;padding:6px 10px}"
               ".card h3{margin:0 0 4px;font-size:16px}.card p{margin:2px 0;color:#333}"
               ".card ul{margin:4px 0;padding-left:18px}.c0{border-color:#c33}.c3{border-color:#3a3}"
               ".card li:nth-child(2n){color:#666}</style></head>\n"
               "<body><h1>Built by script</h1><div id=root></div>\n<script>\nvar benchQuick = false;\n" +
               std::string(common.begin(), common.end()) +
               "(function () {\n"
               "  var words = ['lorem', 'ipsum', 'dolor', 'sit', 'amet', 'elit', 'tempor', 'magna', 'veniam', 'quis'];\n"
               "  var start = benchNow(), root = document.getElementById('root');\n"
               "  for (var i = 0; i < 1000; ++i) {\n"
               "    var card = document.createElement('div');\n"
               "    card.setAttribute('class', 'card c' + (i % 7));\n"
               "    card.setAttribute('data-index', String(i));\n"
               "    var heading = document.createElement('h3');\n"
               "    heading.textContent = 'Card ' + i + ' ' + words[i % 10];\n"
               "    card.appendChild(heading);\n"
               "    var text = document.createElement('p');\n"
               "    text.textContent = words[i % 10] + ' ' + words[(i * 3) % 10] + ' ' + words[(i * 7) % 10] +\n"
               "      ' and more words of the card ' + i + ' as a listing has them.';\n"
               "    var link = document.createElement('a');\n"
               "    link.setAttribute('href', '#card' + i);\n"
               "    link.textContent = 'more';\n"
               "    text.appendChild(link);\n"
               "    card.appendChild(text);\n"
               "    var list = document.createElement('ul');\n"
               "    for (var k = 0; k < 5; ++k) {\n"
               "      var item = document.createElement('li');\n"
               "      item.setAttribute('title', 'item ' + k);\n"
               "      item.textContent = words[(i + k) % 10] + ' ' + (i * 5 + k);\n"
               "      list.appendChild(item);\n"
               "    }\n"
               "    card.appendChild(list);\n"
               "    root.appendChild(card);\n"
               "  }\n"
               "  benchReport('build', benchNow() - start);\n"
               "  benchDone();\n"
               "})();\n</script>\n</body></html>\n";
    }

    // ---- The three pages, each from process start to its screenshot ----

    double FirstPictureSeconds(const std::string& output)
    {
        const char key[] = "First page picture ";
        const size_t at = output.find(key);
        double seconds = -1;
        if (at != std::string::npos)
            std::sscanf(output.c_str() + at + sizeof key - 1, "%lf", &seconds);
        return seconds;
    }

    // The page's own figure NAME from its console line "bench-report name=ms;...", or -1.
    double ReportedMs(const std::string& output, const std::string& name)
    {
        const size_t at = output.find("bench-report ");
        if (at == std::string::npos)
            return -1;
        std::map<std::string, double> figures;
        bench::MergeBestFigures(figures, output.substr(at + 13, output.find_first_of("\r\n", at) - at - 13));
        const auto found = figures.find(name);
        return found == figures.end() ? -1 : found->second;
    }

    // Our runs of the URL (the best time, the first picture and the largest peak working set),
    // then Chromium's; prints the page's lines under the label.
    void ScreenshotPage(const char* label, bench::LoopbackServer& server, const std::string& url, int runs,
                        const char* reportedFigure)
    {
        const std::wstring shot = RunFile("page-bench-shot.png");
        const std::wstring arguments =
            std::wstring(url.begin(), url.end()) + L" /SIZE 1280x800 /SCREENSHOT \"" + shot + L"\" /STDOUT";
        double best = 1e30, firstPicture = 1e30, reported = 1e30;
        // The largest peak of the rounds whose memory was measured; a round that was not says so in
        // its line and counts for nothing here.
        SIZE_T peakWorkingSet = 0;
        int measured = 0;
        // The older program's rounds, when one is named: its best time and largest peak.
        const char* beforeProgram = std::getenv("VESKARIND_BENCH_BEFORE");
        const std::wstring older = beforeProgram == nullptr ? std::wstring()
                                                            : std::wstring(beforeProgram, beforeProgram + std::strlen(beforeProgram));
        double olderBest = 1e30;
        SIZE_T olderPeak = 0;
        int olderMeasured = 0;
        uint64_t olderRequests = 0;
        const uint64_t before = server.Requests();
        uint64_t chromiumRequests = 0;
        // Chromium runs once after each of our rounds, so that both sides meet the machine in the
        // same state; the best time and largest peak of its rounds stand for it.
        bench::PeerResult chromium;
        const auto runChromium = [&]() {
            const uint64_t at = server.Requests();
            bench::PeerResult run;
            if (bench::SourceRootOnHost().empty())
                run.why = "the source tree was not found from the build folder";
            else
                run = bench::RunHostPeer("/usr/bin/python3 '" + bench::SourceRootOnHost() +
                                         "/tools/bench-page-chromium.py' 1 '" + url + "' '" + bench::HostTempFolder() +
                                         "/page-chromium.png' 1280 800");
            chromiumRequests += server.Requests() - at;
            if (!run.ran && run.why.compare(0, 8, "missing ") == 0)
                run.why += " (tools/setup-bench-layout installs it)";
            if (run.ran)
            {
                if (!chromium.ran || run.seconds < chromium.seconds)
                    chromium.seconds = run.seconds;
                chromium.peakMiB = run.peakMiB > chromium.peakMiB ? run.peakMiB : chromium.peakMiB;
                chromium.ran = true;
            }
            else if (!chromium.ran)
                chromium.why = run.why;
            return run;
        };
        // The older program runs first in even rounds and second in odd ones, so that neither has
        // the other's warmed caches every time.
        const auto runOlder = [&]() {
            const uint64_t at = server.Requests();
            const Run run = Start(arguments, 0, older);
            olderRequests += server.Requests() - at;
            if (!run.ok || run.exitCode != 0)
            {
                std::printf("%s: the older program's screenshot run failed (exit code %lu)\n", label, run.exitCode);
                return false;
            }
            olderBest = run.seconds < olderBest ? run.seconds : olderBest;
            if (run.memoryMeasured)
            {
                ++olderMeasured;
                olderPeak = run.memory.PeakWorkingSetSize > olderPeak ? run.memory.PeakWorkingSetSize : olderPeak;
            }
            else
                std::printf("%s: the older program's round: %s\n", label, PeakText(run).c_str());
            return true;
        };
        for (int round = 0; round < runs; ++round)
        {
            if (!older.empty() && round % 2 == 0 && !runOlder())
                return;
            const Run run = Start(arguments, 0);
            if (!run.ok || run.exitCode != 0)
            {
                std::printf("%s: the screenshot run failed (exit code %lu)\n", label, run.exitCode);
                return;
            }
            best = run.seconds < best ? run.seconds : best;
            const double first = FirstPictureSeconds(run.output);
            if (first >= 0 && first < firstPicture)
                firstPicture = first;
            if (reportedFigure != nullptr)
            {
                const double ms = ReportedMs(run.output, reportedFigure);
                if (ms >= 0 && ms < reported)
                    reported = ms;
            }
            if (run.memoryMeasured)
            {
                ++measured;
                peakWorkingSet =
                    run.memory.PeakWorkingSetSize > peakWorkingSet ? run.memory.PeakWorkingSetSize : peakWorkingSet;
            }
            if (!older.empty() && round % 2 == 1 && !runOlder())
                return;
            const bench::PeerResult peer = runChromium();
            std::printf("%s: round %d of %d, load average %s: Veskarind %.1f ms %s, headless Chromium ", label,
                        round + 1, runs, bench::LoadAverage().c_str(), (run.seconds - 1.0) * 1e3,
                        PeakText(run).c_str());
            if (peer.ran)
                std::printf("%.1f ms %.1f MB\n", peer.seconds * 1e3, peer.peakMiB);
            else
                std::printf("none (%s)\n", peer.why.c_str());
        }
        // No figure (printed as not measured) when no round measured one.
        const double oursMiB = measured > 0 ? double(peakWorkingSet) / 1048576.0 : -1.0;
        const uint64_t oursRequests = server.Requests() - before - olderRequests - chromiumRequests;
        // Our screenshot is taken once nothing has loaded for a whole second; Chromium's at the load event.
        bench::ReportWithMemory((std::string(label) + ": start to screenshot (less 1 s settle)").c_str(), "Veskarind",
                                best - 1.0, oursMiB, "headless Chromium", chromium);
        if (!older.empty())
            bench::ReportWithMemory((std::string(label) + ": start to screenshot (less 1 s settle)").c_str(),
                                    "Veskarind before", olderBest - 1.0,
                                    olderMeasured > 0 ? double(olderPeak) / 1048576.0 : -1.0,
                                    "headless Chromium", chromium);
        if (measured < runs)
            std::printf("%s: our peak memory measured in %d of %d rounds\n", label, measured, runs);
        if (firstPicture < 1e30)
            std::printf("%-40s %-20s %10.3f ms\n", (std::string(label) + ": start to first picture").c_str(),
                        "Veskarind", firstPicture * 1e3);
        else
            std::printf("%s: the run reported no first picture\n", label);
        if (reportedFigure != nullptr)
        {
            if (reported < 1e30)
                std::printf("%-40s %-20s %10.3f ms\n", (std::string(label) + ": the script's own time").c_str(),
                            "Veskarind", reported);
            else
                std::printf("%s: the page reported no time of its own\n", label);
        }
        // Each of Chromium's rounds starts it twice: the timed run, then one that samples its memory.
        std::printf("%s: %llu requests served to each of our runs, %llu to Chromium's %d\n", label,
                    (unsigned long long)(oursRequests / runs), (unsigned long long)chromiumRequests,
                    chromium.ran ? 2 * runs : 0);
        std::fflush(stdout);
    }

    // The content type the documentation pages' files are served with, by their ending.
    const char* DocumentationType(const std::string& path)
    {
        static const char* const types[][2] = {
            {".html", "text/html; charset=utf-8"}, {".css", "text/css"}, {".js", "text/javascript"},
            {".png", "image/png"}, {".gif", "image/gif"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},
            {".svg", "image/svg+xml"}, {".ico", "image/x-icon"}, {".woff", "font/woff"}, {".woff2", "font/woff2"},
            {".ttf", "font/ttf"}};
        for (const auto& type : types)
        {
            const size_t length = std::strlen(type[0]);
            if (path.size() > length && path.compare(path.size() - length, length, type[0]) == 0)
                return type[1];
        }
        return "application/octet-stream";
    }

    struct DocumentationPage
    {
        std::string label;
        std::string path;
    };

    // The documentation pages of five Debian packages and the files beside them, as
    // tools/setup-bench-docs lists them in the benchmark cache; none when it has not run.
    std::vector<DocumentationPage> AddDocumentationPages(bench::LoopbackServer& server)
    {
        std::vector<DocumentationPage> pages;
        const std::vector<uint8_t> manifest = bench::ReadCacheFile("bench-docs/manifest.txt");
        for (const std::string& line : bench::OutputLines(std::string(manifest.begin(), manifest.end())))
        {
            std::vector<std::string> fields;
            for (size_t from = 0; from <= line.size();)
            {
                size_t tab = line.find('\t', from);
                if (tab == std::string::npos)
                    tab = line.size();
                fields.push_back(line.substr(from, tab - from));
                from = tab + 1;
            }
            std::string path;
            if (fields.size() == 3 && fields[0] == "page")
                path = fields[2];
            else if (fields.size() == 2 && fields[0] == "file")
                path = fields[1];
            else
                continue;
            const std::vector<uint8_t> bytes = bench::ReadCacheFile("bench-docs/root/usr/share" + path);
            if (bytes.empty())
            {
                std::printf("page-docs: %s could not be read from the benchmark cache\n", path.c_str());
                continue;
            }
            server.Add(path, DocumentationType(path), std::string(bytes.begin(), bytes.end()));
            if (fields[0] == "page")
                pages.push_back(DocumentationPage{fields[1], path});
        }
        return pages;
    }

    // Node's API documentation as Debian's nodejs-doc installs it: the whole API on one page
    // (all.html, 8 MB, 180,000 elements) and one module's page (fs.html) with the same style
    // sheets, script and pictures. None when the package is not installed.
    std::vector<DocumentationPage> AddNodeDocumentationPages(bench::LoopbackServer& server)
    {
        const std::string folder = "/usr/share/doc/nodejs/api";
        std::vector<DocumentationPage> pages;
        for (const char* asset : {"assets/style.css", "assets/hljs.css", "assets/api.js", "assets/js-flavor-cjs.svg",
                                  "assets/js-flavor-esm.svg"})
        {
            const std::vector<uint8_t> bytes = bench::ReadHostFile(folder + "/" + asset);
            if (!bytes.empty())
                server.Add("/node/" + std::string(asset), DocumentationType(asset),
                           std::string(bytes.begin(), bytes.end()));
        }
        for (const char* page : {"all.html", "fs.html"})
        {
            const std::vector<uint8_t> bytes = bench::ReadHostFile(folder + "/" + page);
            if (bytes.empty())
                continue;
            server.Add("/node/" + std::string(page), DocumentationType(page), std::string(bytes.begin(), bytes.end()));
            pages.push_back(DocumentationPage{std::string("docs-node-") + std::string(page, std::strlen(page) - 5),
                                              "/node/" + std::string(page)});
        }
        return pages;
    }

    void PageBench(bool quick)
    {
        bench::LoopbackServer server;
        const std::string document = PageDocument();
        server.Add("/", "text/html; charset=utf-8", document);
        server.Add("/site.css", "text/css", pageSiteSheet);
        server.Add("/article.css", "text/css", pageArticleSheet);
        size_t pictureBytes = 0;
        for (unsigned i = 0; i < 10; ++i)
        {
            const std::string picture = PagePicture(i);
            pictureBytes += picture.size();
            server.Add("/picture" + std::to_string(i) + ".png", "image/png", picture);
        }
        const unsigned largeElements = 20000;
        const std::string large = LargePageDocument(largeElements, 2 * 1024 * 1024);
        server.Add("/large.html", "text/html; charset=utf-8", large);
        server.Add("/large-site.css", "text/css", largeSiteSheet);
        server.Add("/large-parts.css", "text/css", largePartsSheet);
        server.Add("/script.html", "text/html; charset=utf-8", ScriptPageDocument());
        const std::vector<DocumentationPage> documentation =
            bench::PageWanted("docs") ? AddDocumentationPages(server) : std::vector<DocumentationPage>();
        const std::vector<DocumentationPage> nodeDocumentation =
            bench::PageWanted("node") ? AddNodeDocumentationPages(server) : std::vector<DocumentationPage>();
        const std::string origin = "http://127.0.0.1:" + std::to_string(server.Port());
        const int runs = quick ? 1 : 5;

        if (bench::PageWanted("static"))
        {
            std::printf("page: %zu KB document, 2 style sheets, 10 pictures of %zu KB in all, 1280x800, at %s/\n",
                        document.size() / 1024, pictureBytes / 1024, origin.c_str());
            ScreenshotPage("page", server, origin + "/", runs, nullptr);
        }
        if (bench::PageWanted("large"))
        {
            std::printf("page-large: %zu KB document of %u elements, 2 style sheets, 1280x800, at %s/large.html\n",
                        large.size() / 1024, largeElements, origin.c_str());
            ScreenshotPage("page-large", server, origin + "/large.html", runs, nullptr);
        }
        if (bench::PageWanted("script"))
        {
            std::printf("page-script: a script builds 10000 elements (createElement, appendChild, setAttribute, "
                        "textContent), 1280x800, at %s/script.html\n",
                        origin.c_str());
            ScreenshotPage("page-script", server, origin + "/script.html", runs, "build");
        }
        if (bench::PageWanted("docs"))
        {
            if (documentation.empty())
                std::printf("page-docs: no documentation pages (tools/setup-bench-docs fetches them)\n");
            for (const DocumentationPage& page : documentation)
            {
                std::printf("%s: %s (Debian's documentation), 1280x800, at %s%s\n", page.label.c_str(),
                            page.path.c_str(), origin.c_str(), page.path.c_str());
                ScreenshotPage(page.label.c_str(), server, origin + page.path, runs, nullptr);
            }
        }
        if (bench::PageWanted("node"))
        {
            if (nodeDocumentation.empty())
                std::printf("page-node: no pages in /usr/share/doc/nodejs/api (apt-get install nodejs-doc)\n");
            for (const DocumentationPage& page : nodeDocumentation)
            {
                std::printf("%s: %s (Debian's nodejs-doc), 1280x800, at %s%s\n", page.label.c_str(), page.path.c_str(),
                            origin.c_str(), page.path.c_str());
                ScreenshotPage(page.label.c_str(), server, origin + page.path, quick ? 1 : 3, nullptr);
            }
        }
    }

    VESKARIND_BENCH("page", PageBench);
}
