// The spec suite runner as a command: runs every binary-form script
// (NAME.bin.wast) under a folder and prints "PASS|FAIL <file> <passed>/<total>"
// per script and a closing total. With --failures it lists each failed command.

#include "javascript/tests/wasm/SpecRunner.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Gathers the paths of the matching scripts, sorts them, then runs them one by one while summing
// their counts. The exit status is 0 when the sums agree, 1 when some command failed and 2 when
// there was nothing to run, so a caller can tell a failing suite from a wrong folder.
int main(int argc, char** argv)
{
    std::string folder;
    bool listFailures = false;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--failures") == 0)
            listFailures = true;
        else
            folder = argv[i];
    }
    if (folder.empty())
    {
        std::fprintf(stderr, "usage: RunWasmSpec [--failures] FOLDER\n");
        return 2;
    }
    const std::filesystem::path root(folder);
    std::vector<std::string> scripts;
    std::error_code failure;
    for (auto it = std::filesystem::recursive_directory_iterator(root, failure);
         it != std::filesystem::recursive_directory_iterator(); it.increment(failure))
    {
        const std::string name = it->path().filename().string();
        // The size test keeps the unsigned subtraction from wrapping and rejects a file named just
        // ".bin.wast". For "a.bin.wast", size 10, the compare starts at 1.
        if (name.size() > 9 && name.compare(name.size() - 9, 9, ".bin.wast") == 0)
            scripts.push_back(std::filesystem::relative(it->path(), root).generic_string());
    }
    // An error ends the walk early and stays in failure, so a partial list is refused rather than
    // reported as the whole suite.
    if (failure || scripts.empty())
    {
        std::fprintf(stderr, "No scripts of the suite were found under %s.\n", folder.c_str());
        return 2;
    }
    // Directory order is unspecified; sorting keeps the output comparable between runs.
    std::sort(scripts.begin(), scripts.end());
    long passed = 0;
    long total = 0;
    for (const std::string& script : scripts)
    {
        std::ifstream stream(root / script, std::ios::binary);
        std::ostringstream text;
        text << stream.rdbuf();
        const javascript::wasm::test::ScriptOutcome outcome = javascript::wasm::test::RunScript(text.str());
        std::printf("%s %s %d/%d\n", outcome.passed == outcome.total ? "PASS" : "FAIL", script.c_str(), outcome.passed,
                    outcome.total);
        if (listFailures)
            for (const std::string& line : outcome.failures)
                std::printf("  %s\n", line.c_str());
        // Keeps the finished results visible if a later script brings the process down.
        std::fflush(stdout);
        passed += outcome.passed;
        total += outcome.total;
    }
    std::printf("wasm spec: %ld of %ld commands pass in %zu files\n", passed, total, scripts.size());
    return passed == total ? 0 : 1;
}
