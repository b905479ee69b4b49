// The browser as a whole: time from process start to the screenshot of an
// empty page, frames per second of the idle frame loop with the chrome, and
// the process's peak memory. Runs the real Veskarind.exe beside this program's
// build folder (../veskarind/Veskarind.exe) as a child process.
#include "bench/Bench.h"

#include "core/Windows.h"

#include <psapi.h>

#include <cstdio>
#include <string>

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
}
