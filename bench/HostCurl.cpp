// Runs the host's curl from inside Wine and times it (see Bench.h).
#include "bench/Bench.h"

#include "core/Windows.h"

#include <cstdio>
#include <string>

namespace bench
{
    double RunHostCurl(const std::string& config)
    {
        const std::string base = "/tmp/veskarind-bench-curl-" + std::to_string(GetCurrentProcessId());
        const std::string configPath = base + ".curl", result = base + ".result";
        FILE* file = std::fopen(("Z:" + configPath).c_str(), "wb");
        if (file == nullptr)
            return -1;
        std::fwrite(config.data(), 1, config.size(), file);
        std::fclose(file);
        DeleteFileA(("Z:" + result).c_str());

        // Wine starts Linux programs but hands back no process to wait for:
        // a shell times curl and leaves the result in a file polled here.
        const std::string script = "s=$(date +%s%N); /usr/bin/curl -s -K " + configPath +
                                   "; r=$?; e=$(date +%s%N); echo $r $((e-s)) > " + result + ".tmp; mv " + result +
                                   ".tmp " + result;
        std::wstring command = L"/bin/sh -c \"";
        command.append(script.begin(), script.end());
        command += L"\"";
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        if (GetFileAttributesW(L"Z:\\usr\\bin\\curl") == INVALID_FILE_ATTRIBUTES ||
            !CreateProcessW(L"Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process))
        {
            DeleteFileA(("Z:" + configPath).c_str());
            return -1;
        }
        if (process.hProcess != nullptr)
            CloseHandle(process.hProcess);
        if (process.hThread != nullptr)
            CloseHandle(process.hThread);
        double took = -1;
        for (int waited = 0; waited < 600000; waited += 5)
        {
            if (FILE* answer = std::fopen(("Z:" + result).c_str(), "rb"))
            {
                int code = -1;
                long long nanoseconds = 0;
                if (std::fscanf(answer, "%d %lld", &code, &nanoseconds) == 2 && code == 0)
                    took = static_cast<double>(nanoseconds) * 1e-9;
                std::fclose(answer);
                break;
            }
            Sleep(5);
        }
        DeleteFileA(("Z:" + result).c_str());
        DeleteFileA(("Z:" + configPath).c_str());
        return took;
    }
}
