// Runs the host's curl from inside Wine and times it (see Bench.h).
#include "bench/Bench.h"

#include "core/Windows.h"

#include <cstdio>
#include <string>

namespace bench
{
    double RunHostCurl(const std::string& config, double* transferSeconds)
    {
        if (GetFileAttributesW(L"Z:\\usr\\bin\\curl") == INVALID_FILE_ATTRIBUTES)
            return -1;
        static int serial = 0;
        const std::string configPath = HostTempFolder() + "/curl-" + std::to_string(++serial) + ".curl";
        // curl prints one line per transfer with its own time of it.
        const std::string fullConfig =
            transferSeconds == nullptr ? config : config + "write-out = \"curl-transfer %{time_total}\\n\"\n";
        if (!WriteHostFile(configPath, fullConfig))
            return -1;
        // Timed inside the shell, so the figure is curl's own run without Wine's process start.
        const std::string command = "s=$(date +%s%N); /usr/bin/curl -s -K '" + configPath +
                                    "'" + std::string(transferSeconds == nullptr ? " >/dev/null" : "") + "; r=$?; e=$(date +%s%N); echo \"curl-run $r $((e-s))\"";
        std::string output, why;
        const bool ran = RunHostShell(command, output, why);
        DeleteHostFile(configPath);
        const size_t at = output.rfind("curl-run ");
        int code = -1;
        long long nanoseconds = 0;
        if (!ran || at == std::string::npos || std::sscanf(output.c_str() + at, "curl-run %d %lld", &code, &nanoseconds) != 2 ||
            code != 0)
            return -1;
        if (transferSeconds != nullptr)
        {
            *transferSeconds = 0;
            for (size_t line = output.find("curl-transfer "); line != std::string::npos;
                 line = output.find("curl-transfer ", line + 1))
            {
                double seconds = 0;
                if (std::sscanf(output.c_str() + line, "curl-transfer %lf", &seconds) == 1)
                    *transferSeconds += seconds;
            }
        }
        return static_cast<double>(nanoseconds) * 1e-9;
    }
}
