#pragma once

// Runs the spec test suite's binary-form scripts on the engine's entry points:
// every command of a script (modules, definitions and instances, register,
// invoke and get, and every assertion) is judged and counted. Shared by the
// wasm test program and the run-wasm-spec command.

#include <string>
#include <vector>

namespace javascript::wasm::test
{
    struct ScriptOutcome
    {
        int passed = 0;
        int total = 0;
        // "line N: what went wrong", one per failed command.
        std::vector<std::string> failures;
        // The lines of the failed commands, in order.
        std::vector<unsigned> failedLines;
    };

    // Runs one script's text; a script that cannot be read counts one failure.
    ScriptOutcome RunScript(const std::string& text);
}
