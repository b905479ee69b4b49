// The engine's side of tools/compare-subtle: runs the table of crypto.subtle operations
// (tools/compare-subtle-table.js) on the cases that Node made, in a page on a secure origin, and
// writes the outcomes for Node to compare. The folder comes from VESKARIND_SUBTLE_COMPARE_DIR
// (table.js and cases.json in, engine.json out); without it the test is skipped.

#include "browser/tests/scripting/support/SecurePageFixture.h"

#include "core/tests/TestSupport.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace scripting_tests
{
    namespace web_crypto_node_comparison
    {
    class WebCryptoNodeComparison : public SecurePageFixture
    {
    };

    TEST_F(WebCryptoNodeComparison, RunsTheTableOfOperations)
    {
        const char* const folder = std::getenv("VESKARIND_SUBTLE_COMPARE_DIR");
        if (folder == nullptr || *folder == 0)
            GTEST_SKIP() << "run by tools/compare-subtle, which names the folder of its cases";
        const std::vector<uint8_t> table = core::test::ReadDataFile(std::string(folder) + "/table.js");
        const std::vector<uint8_t> cases = core::test::ReadDataFile(std::string(folder) + "/cases.json");
        ASSERT_FALSE(table.empty());
        ASSERT_FALSE(cases.empty());
        const std::string script = std::string(table.begin(), table.end()) +
                                   "\nvar done = undefined;\nrunCases(crypto.subtle, " +
                                   std::string(cases.begin(), cases.end()) +
                                   ").then(r => { done = JSON.stringify(r); }, e => { done = 'failed: ' + e; });\n";
        Evaluate(script.c_str());
        // Every operation settles in a task of its own.
        for (int turn = 0; turn < 1000000 && Run("typeof done") == "undefined"; ++turn)
            engine.RunDueTasks();
        const std::string outcome = Run("String(done)");
        ASSERT_EQ(outcome.rfind("[", 0), 0u) << outcome.substr(0, 500);
        std::ofstream out(std::string(folder) + "/engine.json", std::ios::binary);
        out << outcome;
        ASSERT_TRUE(out.good());
    }
    }
}
