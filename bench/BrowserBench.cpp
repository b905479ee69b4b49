// The browser as a whole: time from process start to the screenshot of an
// empty page, frames per second of the idle frame loop with the chrome, and
// the process's peak memory. Runs the real Veskarind.exe beside this program's
// build folder (../veskarind/Veskarind.exe) as a child process.
//
// "page": a mid-sized static page (a generated 200 KB document, 2 style sheets
// and 10 PNG pictures) served by this program on loopback, from process start
// to its screenshot, against headless Chromium (Debian's chromium, installed by
// tools/setup-bench-layout) taking the screenshot of the same URL at the same
// size; with our time to the first picture of the page, and the peak memory of
// both (ours the process's peak working set; Chromium's the highest sum of the
// proportional set sizes of its processes, sampled by tools/bench-page-chromium.py).
#include "bench/Bench.h"
#include "bench/LoopbackServer.h"
#include "core/MemoryStream.h"
#include "vyr/graphics/Image.h"
#include "vyr/graphics/png/PNG.h"

#include "core/Windows.h"

#include <psapi.h>

#include <cstdio>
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

    struct Run
    {
        bool ok = false;
        DWORD exitCode = 0;
        double seconds = 0;
        PROCESS_MEMORY_COUNTERS memory{};
        std::string output;
    };

    // Starts the browser with the arguments; with closeAfter > 0 the window is
    // asked to close after that many seconds, otherwise it ends by itself.
    Run Start(const std::wstring& arguments, double closeAfter)
    {
        Run run;
        const std::wstring program = BuildFolder() + L"\\veskarind\\Veskarind.exe";
        const std::wstring outputPath = BuildFolder() + L"\\bench\\browser-bench-output.txt";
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
        WaitForSingleObject(process.hProcess, 120000);
        run.seconds = bench::Now() - begin;
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        run.memory.cb = sizeof run.memory;
        GetProcessMemoryInfo(process.hProcess, &run.memory, sizeof run.memory);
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
        const std::wstring shot = BuildFolder() + L"\\bench\\browser-bench-shot.png";
        double best = 1e30;
        SIZE_T peakWorkingSet = 0, peakCommit = 0;
        for (int round = 0; round < (quick ? 1 : 3); ++round)
        {
            const Run run = Start(L"/SCREENSHOT \"" + shot + L"\"", 0);
            if (!run.ok || run.exitCode != 0)
            {
                std::printf("browser: the screenshot run failed (exit code %lu)\n", run.exitCode);
                return;
            }
            best = run.seconds < best ? run.seconds : best;
            peakWorkingSet =
                run.memory.PeakWorkingSetSize > peakWorkingSet ? run.memory.PeakWorkingSetSize : peakWorkingSet;
            peakCommit = run.memory.PeakPagefileUsage > peakCommit ? run.memory.PeakPagefileUsage : peakCommit;
        }
        // The picture is taken once no tab has loaded for a whole second.
        std::printf("%-44s %10.3f s (%.3f s without the 1 s settle)\n", "browser: start to screenshot, empty page",
                    best, best - 1.0);
        std::printf("%-44s %10.1f MB working set, %.1f MB committed\n", "browser: peak memory of the screenshot run",
                    double(peakWorkingSet) / 1048576.0, double(peakCommit) / 1048576.0);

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
        std::printf("%-44s %10.1f MB working set, %.1f MB committed\n", "browser: peak memory of the idle run",
                    double(idle.memory.PeakWorkingSetSize) / 1048576.0,
                    double(idle.memory.PeakPagefileUsage) / 1048576.0);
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

    double FirstPictureSeconds(const std::string& output)
    {
        const char key[] = "First page picture ";
        const size_t at = output.find(key);
        double seconds = -1;
        if (at != std::string::npos)
            std::sscanf(output.c_str() + at + sizeof key - 1, "%lf", &seconds);
        return seconds;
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
        const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
        std::printf("page: %zu KB document, 2 style sheets, 10 pictures of %zu KB in all, 1280x800, at %s\n",
                    document.size() / 1024, pictureBytes / 1024, url.c_str());

        const int runs = quick ? 1 : 5;
        const std::wstring shot = BuildFolder() + L"\\bench\\page-bench-shot.png";
        double best = 1e30, firstPicture = 1e30;
        SIZE_T peakWorkingSet = 0;
        for (int round = 0; round < runs; ++round)
        {
            const Run run = Start(std::wstring(url.begin(), url.end()) + L" /SIZE 1280x800 /SCREENSHOT \"" + shot +
                                      L"\" /STDOUT",
                                  0);
            if (!run.ok || run.exitCode != 0)
            {
                std::printf("page: the screenshot run failed (exit code %lu)\n", run.exitCode);
                return;
            }
            best = run.seconds < best ? run.seconds : best;
            const double first = FirstPictureSeconds(run.output);
            if (first >= 0 && first < firstPicture)
                firstPicture = first;
            peakWorkingSet =
                run.memory.PeakWorkingSetSize > peakWorkingSet ? run.memory.PeakWorkingSetSize : peakWorkingSet;
        }
        const double oursMiB = double(peakWorkingSet) / 1048576.0;
        const uint64_t oursRequests = server.Requests();

        bench::PeerResult chromium;
        if (bench::SourceRootOnHost().empty())
            chromium.why = "the source tree was not found from the build folder";
        else
            chromium = bench::RunHostPeer("/usr/bin/python3 '" + bench::SourceRootOnHost() +
                                          "/tools/bench-page-chromium.py' " + std::to_string(runs) + " '" + url +
                                          "' '" + bench::HostTempFolder() + "/page-chromium.png' 1280 800");
        if (!chromium.ran && chromium.why.compare(0, 8, "missing ") == 0)
            chromium.why += " (tools/setup-bench-layout installs it)";
        // Our screenshot is taken once nothing has loaded for a whole second; Chromium's at the load event.
        bench::ReportWithMemory("page: start to screenshot (less 1 s settle)", "Veskarind", best - 1.0, oursMiB,
                                "headless Chromium", chromium);
        if (firstPicture < 1e30)
            std::printf("%-40s %-20s %10.3f ms\n", "page: start to first picture", "Veskarind", firstPicture * 1e3);
        else
            std::printf("page: the run reported no first picture\n");
        std::printf("page: %llu requests served to each of our runs, %llu to Chromium's %d\n",
                    (unsigned long long)(oursRequests / runs), (unsigned long long)(server.Requests() - oursRequests),
                    chromium.ran ? runs + 1 : 0);
        std::fflush(stdout);
    }

    VESKARIND_BENCH("page", PageBench);
}
