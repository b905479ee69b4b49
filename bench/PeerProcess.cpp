// Peer programs of the host and our own probe processes, each timed with its peak memory (see Bench.h).
#include "bench/Bench.h"

#include "vyr/tests/support/HostShell.h"

#include "core/FileSystem.h"
#include "core/PathName.h"

#include "core/Windows.h"

#include <psapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace bench
{
    namespace
    {
        struct ProbeEntry
        {
            const char* name;
            ProbeFunction probe;
        };

        std::vector<ProbeEntry>& ProbeEntries()
        {
            static std::vector<ProbeEntry> entries;
            return entries;
        }

        using vyr::test::OnHostDrive;
        using vyr::test::ReadHostFile;

        std::string& MadeHostTempFolder()
        {
            static std::string folder;
            return folder;
        }

        // Each run's peers leave their inputs and outputs there (hundreds of megabytes for the
        // large pages): gone when the bench ends, so that runs do not fill the disk.
        void RemoveHostTempFolder()
        {
            if (!MadeHostTempFolder().empty())
                core::FileSystem::DeleteTree(core::PathName(OnHostDrive(MadeHostTempFolder()).c_str()));
        }

        // The markup peers' missing programs and modules come from one set-up script.
        PeerResult WithMarkupSetUpHint(PeerResult result)
        {
            if (!result.ran && result.why.compare(0, 8, "missing ") == 0)
                result.why += " (tools/setup-bench-markup installs it)";
            return result;
        }

        std::wstring OwnProgramPath()
        {
            std::wstring path(32768, L'\0');
            const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
            path.resize(length);
            return path;
        }

        PeerResult ParsePeerLine(const std::string& output)
        {
            PeerResult result;
            // The last line that carries a figure or names a missing peer.
            size_t at = output.rfind("seconds ");
            const size_t missing = output.rfind("missing ");
            if (missing != std::string::npos && (at == std::string::npos || missing > at))
            {
                const size_t end = output.find('\n', missing);
                result.why = output.substr(missing, end == std::string::npos ? std::string::npos : end - missing);
                return result;
            }
            double seconds = 0, kib = 0;
            if (at == std::string::npos || std::sscanf(output.c_str() + at, "seconds %lf peak_kib %lf", &seconds, &kib) != 2)
            {
                result.why = "the peer failed: " + OutputTail(output);
                return result;
            }
            result.ran = true;
            result.seconds = seconds;
            result.peakMiB = kib / 1024.0;
            return result;
        }
    }

    ProbeRegistrar::ProbeRegistrar(const char* name, ProbeFunction probe) { ProbeEntries().push_back({name, probe}); }

    const std::string& HostTempFolder()
    {
        static std::string folder;
        if (folder.empty())
        {
            // Wine numbers processes per prefix, so benchmarks of two build folders running at
            // once get the same id: the folder is the first of its numbered names that this
            // process made itself, never one another run is using.
            const std::string base = "/tmp/veskarind-bench-" + std::to_string(GetCurrentProcessId());
            for (int serial = 0; serial < 10000; ++serial)
            {
                folder = base + "-" + std::to_string(serial);
                if (CreateDirectoryA(OnHostDrive(folder).c_str(), nullptr))
                {
                    MadeHostTempFolder() = folder;
                    std::atexit(RemoveHostTempFolder);
                    break;
                }
            }
        }
        return folder;
    }

    bool WriteHostFile(const std::string& hostPath, const std::string& bytes)
    {
        return vyr::test::WriteHostFile(hostPath, bytes);
    }

    void DeleteHostFile(const std::string& hostPath) { DeleteFileA(OnHostDrive(hostPath).c_str()); }

    const std::string& SourceRootOnHost()
    {
        static std::string root;
        static bool looked = false;
        if (looked)
            return root;
        looked = true;
        // The executable lies in BUILD\bench; the cache names the source tree it was configured from.
        std::wstring folder = OwnProgramPath();
        for (int up = 0; up < 2; ++up)
            folder.resize(folder.find_last_of(L"\\/") == std::wstring::npos ? 0 : folder.find_last_of(L"\\/"));
        std::string cache;
        FILE* file = _wfopen((folder + L"\\CMakeCache.txt").c_str(), L"rb");
        if (file == nullptr)
            return root;
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            cache.append(buffer, n);
        std::fclose(file);
        const char key[] = "CMAKE_HOME_DIRECTORY:INTERNAL=";
        const size_t at = cache.find(key);
        if (at != std::string::npos)
        {
            const size_t begin = at + sizeof key - 1;
            const size_t end = cache.find_first_of("\r\n", begin);
            root = cache.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        }
        return root;
    }

    bool RunHostShell(const std::string& commandLine, std::string& output, std::string& why)
    {
        static int serial = 0;
        // Slow peers (html5lib on 13 MB) take minutes; an hour means something hangs.
        return vyr::test::RunHostShell(HostTempFolder() + "/shell-" + std::to_string(++serial), commandLine, 3600000,
                                       output, why);
    }

    PeerResult RunHostPeer(const std::string& commandLine)
    {
        std::string text;
        PeerResult result;
        if (!RunHostShell(commandLine, text, result.why))
            return result;
        return ParsePeerLine(text);
    }

    PeerResult RunPythonPeer(const char* peer, int runs, const std::string& hostPath, const std::string& tiny)
    {
        if (SourceRootOnHost().empty())
            return PeerResult{false, 0, 0, "the source tree was not found from the build folder"};
        if (GetFileAttributesW(L"Z:\\usr\\bin\\python3") == INVALID_FILE_ATTRIBUTES)
            return PeerResult{false, 0, 0, "missing /usr/bin/python3"};
        return WithMarkupSetUpHint(RunHostPeer("/usr/bin/python3 '" + SourceRootOnHost() + "/tools/bench-markup-peers.py' " +
                                               peer + " " + std::to_string(runs) + " '" + hostPath + "'" +
                                               (tiny.empty() ? "" : " '" + tiny + "'")));
    }

    PeerResult RunNodePeer(const char* peer, int runs, const std::string& hostPath)
    {
        if (SourceRootOnHost().empty())
            return PeerResult{false, 0, 0, "the source tree was not found from the build folder"};
        // Node's own missing-module answer comes from the script; a missing node from the shell.
        return WithMarkupSetUpHint(RunHostPeer("if command -v node >/dev/null; then node --expose-gc '" +
                                               SourceRootOnHost() + "/tools/bench-markup-node.js' " + peer + " " +
                                               std::to_string(runs) + " '" + hostPath +
                                               "'; else echo 'missing node'; fi"));
    }

    bool RunProbeFromCommandLine(int argc, char** argv, int* exitCode)
    {
        if (argc != 5 || std::strcmp(argv[1], "--probe") != 0)
            return false;
        *exitCode = 2;
        std::string bytes;
        if (!ReadHostFile(argv[3], bytes))
        {
            std::fprintf(stderr, "probe: cannot read %s\n", argv[3]);
            return true;
        }
        for (const ProbeEntry& entry : ProbeEntries())
            if (std::strcmp(entry.name, argv[2]) == 0)
            {
                entry.probe(bytes);
                // The process measures itself: Wine reads another process's counters from the host
                // only while it runs, so the parent would find nothing after the exit.
                PROCESS_MEMORY_COUNTERS memory{};
                memory.cb = sizeof memory;
                if (!GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory) ||
                    !WriteHostFile(argv[4], std::to_string(static_cast<double>(memory.PeakWorkingSetSize) / 1048576.0)))
                    return true;
                *exitCode = 0;
                return true;
            }
        std::fprintf(stderr, "probe: no probe is named %s\n", argv[2]);
        return true;
    }

    double OurPeakMiB(const char* probe, const std::string& hostPath)
    {
        const std::wstring program = OwnProgramPath();
        const std::string resultPath = HostTempFolder() + "/probe-result.txt";
        DeleteFileA(OnHostDrive(resultPath).c_str());
        std::wstring commandLine = L"\"" + program + L"\" --probe ";
        for (const char* c = probe; *c != 0; ++c)
            commandLine += static_cast<wchar_t>(*c);
        commandLine += L" \"";
        commandLine.append(hostPath.begin(), hostPath.end());
        commandLine += L"\" \"";
        commandLine.append(resultPath.begin(), resultPath.end());
        commandLine += L"\"";
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process))
            return -1;
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD exitCode = 1;
        GetExitCodeProcess(process.hProcess, &exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        std::string text;
        if (exitCode != 0 || !ReadHostFile(resultPath, text))
            return -1;
        DeleteFileA(OnHostDrive(resultPath).c_str());
        return std::atof(text.c_str());
    }

    std::vector<std::string> OutputLines(const std::string& output)
    {
        std::vector<std::string> lines;
        size_t at = 0;
        while (at < output.size())
        {
            size_t end = output.find('\n', at);
            if (end == std::string::npos)
                end = output.size();
            lines.push_back(output.substr(at, end - at));
            if (!lines.back().empty() && lines.back().back() == '\r')
                lines.back().pop_back();
            at = end + 1;
        }
        return lines;
    }

    std::string OutputTail(const std::string& output)
    {
        std::string tail = output.size() > 300 ? output.substr(output.size() - 300) : output;
        std::replace(tail.begin(), tail.end(), '\n', ' ');
        return tail;
    }

    std::string LastLineStartingWith(const std::string& output, const char* word)
    {
        size_t at = output.rfind(word);
        while (at != std::string::npos && at != 0 && output[at - 1] != '\n')
            at = output.rfind(word, at - 1);
        if (at == std::string::npos)
            return {};
        const size_t end = output.find('\n', at);
        return output.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }

    void MergeBestFigures(std::map<std::string, double>& best, const std::string& line)
    {
        size_t at = 0;
        while (at < line.size())
        {
            size_t end = line.find(';', at);
            if (end == std::string::npos)
                end = line.size();
            const std::string item = line.substr(at, end - at);
            const size_t equals = item.find('=');
            if (equals != std::string::npos)
            {
                const std::string name = item.substr(0, equals);
                const double value = std::atof(item.c_str() + equals + 1);
                const auto found = best.find(name);
                if (found == best.end() || value < found->second)
                    best[name] = value;
            }
            at = end + 1;
        }
    }

    double Median(std::vector<double> values)
    {
        if (values.empty())
            return 0;
        std::sort(values.begin(), values.end());
        const size_t middle = values.size() / 2;
        return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    }

    void ReportWithMemory(const char* what, const char* ours, double oursSeconds, double oursPeakMiB,
                          const char* theirs, const PeerResult& peer)
    {
        // A negative peak is a measurement that failed (as OurPeakMiB answers one): the line says so
        // and has no memory ratio.
        const bool measured = oursPeakMiB >= 0;
        char memory[32];
        if (measured)
            std::snprintf(memory, sizeof memory, "%8.1f MB", oursPeakMiB);
        else
            std::snprintf(memory, sizeof memory, "not measured");
        if (!peer.ran)
        {
            std::printf("%-40s %-20s %10.3f ms %s   %-22s %s\n", what, ours, oursSeconds * 1e3, memory, theirs,
                        peer.why.c_str());
            std::fflush(stdout);
            return;
        }
        std::printf("%-40s %-20s %10.3f ms %s   %-22s %10.3f ms %8.1f MB   time %6.2f", what, ours, oursSeconds * 1e3,
                    memory, theirs, peer.seconds * 1e3, peer.peakMiB, oursSeconds / peer.seconds);
        if (measured)
            std::printf("  memory %5.2f\n", oursPeakMiB / peer.peakMiB);
        else
            std::printf("\n");
        std::fflush(stdout);
    }
}
