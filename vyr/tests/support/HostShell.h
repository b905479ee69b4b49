// Host programs for tests and benchmarks: Linux processes started from Wine, and the host's files
// reached through Wine's Z: drive (which maps the host's root).
#pragma once

#include <cstdint>
#include <string>

namespace vyr::test
{
    // The host path as this process opens it.
    std::string OnHostDrive(const std::string& hostPath);

    // Appends a whole host file to bytes; false when it cannot be opened.
    bool ReadHostFile(const std::string& hostPath, std::string& bytes);

    // Writes the bytes to a host path; false when the file could not be written whole.
    bool WriteHostFile(const std::string& hostPath, const std::string& bytes);

    // Runs the command line with the host's /bin/sh and answers all it printed (standard error
    // too), followed by an "exit N" line. The script is written to base + ".sh" and its answer
    // comes back as base + ".out"; both are removed. Wine starts Linux programs but hands back no
    // process to wait for, so the script renames its finished answer into place and this polls for
    // it. False, with why, when the script could not be written or started, or gave no answer
    // within timeoutMs.
    bool RunHostShell(const std::string& base, const std::string& commandLine, uint32_t timeoutMs,
                      std::string& output, std::string& why);
}
