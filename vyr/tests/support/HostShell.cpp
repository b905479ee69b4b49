#include "vyr/tests/support/HostShell.h"

#include "core/Windows.h"

#include <cstdio>

namespace vyr::test
{
    std::string OnHostDrive(const std::string& hostPath) { return "Z:" + hostPath; }

    bool ReadHostFile(const std::string& hostPath, std::string& bytes)
    {
        FILE* file = std::fopen(OnHostDrive(hostPath).c_str(), "rb");
        if (file == nullptr)
            return false;
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.append(buffer, n);
        std::fclose(file);
        return true;
    }

    bool WriteHostFile(const std::string& hostPath, const std::string& bytes)
    {
        FILE* file = std::fopen(OnHostDrive(hostPath).c_str(), "wb");
        if (file == nullptr)
            return false;
        const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        return std::fclose(file) == 0 && ok;
    }

    bool RunHostShell(const std::string& base, const std::string& commandLine, uint32_t timeoutMs,
                      std::string& output, std::string& why)
    {
        const std::string scriptPath = base + ".sh", outputPath = base + ".out";
        // Wine hands its own PATH on: the usual places of host programs come first. The command runs
        // in a subshell, so that an exit in it (a program that is missing) still leaves the answer.
        const std::string script = "#!/bin/sh\nPATH=/usr/local/bin:/usr/bin:/bin:$PATH\n(\n" + commandLine + "\n) > " +
                                   outputPath + ".tmp 2>&1\necho \"exit $?\" >> " + outputPath + ".tmp\nmv " + outputPath +
                                   ".tmp " + outputPath + "\n";
        output.clear();
        if (!WriteHostFile(scriptPath, script))
        {
            why = "could not write " + scriptPath;
            return false;
        }
        std::wstring command = L"/bin/sh ";
        command.append(scriptPath.begin(), scriptPath.end());
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        if (!CreateProcessW(L"Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process))
        {
            DeleteFileA(OnHostDrive(scriptPath).c_str());
            why = "the host's /bin/sh could not be started";
            return false;
        }
        // Wine can report a Linux program's start with handles that are not the new process's
        // (seen: the number of this process's standard output, which closing them then closed):
        // only handles that name the started process and thread are closed.
        if (process.hProcess != nullptr && GetProcessId(process.hProcess) == process.dwProcessId)
            CloseHandle(process.hProcess);
        if (process.hThread != nullptr && GetThreadId(process.hThread) == process.dwThreadId)
            CloseHandle(process.hThread);
        bool answered = false;
        for (uint32_t waited = 0; waited < timeoutMs && !answered; waited += 5)
        {
            answered = ReadHostFile(outputPath, output);
            if (!answered)
                Sleep(5);
        }
        DeleteFileA(OnHostDrive(outputPath).c_str());
        DeleteFileA(OnHostDrive(scriptPath).c_str());
        if (!answered)
            why = "the command gave no answer within " + std::to_string(timeoutMs / 1000) + " s";
        return answered;
    }
}
