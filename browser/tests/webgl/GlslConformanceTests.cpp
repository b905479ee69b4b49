// The shaders of the WebGL conformance suite (Khronos WebGL repository,
// sdk/tests, read in place from the shared conformance folder) whose
// expectation is written literally in their page: the ogles "build" cases'
// compstat, every shader an ogles "compare" case renders with (which must
// compile), and the script blocks of conformance/glsl and conformance2/glsl3
// pages with a literal vShaderSuccess or fShaderSuccess (or, for pages that
// run one test, the "succeed"/"fail" of the shader's first comment). Each is
// compiled and its accept or reject compared with the expectation. Cases
// that differ are listed, each with its reason, in
// data/webgl/glsl-expected-failures.txt; a listed case that matches fails too,
// so the list stays true. Link status is not compared here.

#include "GlslSuiteShaders.h"

#include "core/tests/TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

namespace glsl_conformance_tests
{
using namespace glsltest;

namespace
{
    struct Outcome
    {
        std::string key;      // page path and case, as in the expected-failures file
        bool expected = true; // compiles
        bool actual = true;
        std::string log;
    };

    // "key<TAB>reason" lines; # starts a comment.
    std::map<std::string, std::string> ExpectedFailures()
    {
        std::map<std::string, std::string> list;
        const std::vector<uint8_t> bytes = core::test::ReadDataFile("data/webgl/glsl-expected-failures.txt");
        std::istringstream in(std::string(bytes.begin(), bytes.end()));
        std::string line;
        while (std::getline(in, line))
        {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty() || line[0] == '#')
                continue;
            const size_t tab = line.find('\t');
            list[line.substr(0, tab)] = tab == std::string::npos ? "" : line.substr(tab + 1);
        }
        return list;
    }
}

TEST(GlslConformance, GivenShadersCompileAsTheirPagesExpect)
{
    SKIP_WITHOUT_CONFORMANCE_SUITES();
    const std::filesystem::path root = core::test::ConformancePath("webgl");
    if (!std::filesystem::is_directory(root))
        GTEST_SKIP() << "skipped: the WebGL conformance folder is absent (shared/conformance/webgl)";
    size_t ogles = 0;
    std::vector<Outcome> outcomes;
    for (const SuiteCase& suiteCase : CollectSuiteCases(root, ogles))
    {
        Outcome outcome;
        outcome.key = suiteCase.key;
        outcome.expected = suiteCase.expected;
        for (const SuiteShader& shader : suiteCase.shaders)
        {
            const Result result = CompileText(shader.stage, shader.source);
            outcome.actual = outcome.actual && result.shader != nullptr;
            if (suiteCase.shaders.size() > 1)
                outcome.log += std::string(shader.stage == V1 ? "vertex: " : " fragment: ");
            outcome.log += result.log;
        }
        outcomes.push_back(outcome);
    }
    // The suite gives hundreds of build cases and script shaders; finding few means the reading broke.
    EXPECT_GT(ogles, 100u);
    EXPECT_GT(outcomes.size() - ogles, 200u);

    size_t rejects = 0;
    for (const Outcome& outcome : outcomes)
        rejects += outcome.expected ? 0 : 1;
    std::printf("%zu ogles cases and shaders, %zu page shaders, %zu of them expected to fail\n", ogles, outcomes.size() - ogles, rejects);
    const std::map<std::string, std::string> expected = ExpectedFailures();
    std::set<std::string> seen;
    std::string unexpected;
    for (const Outcome& outcome : outcomes)
    {
        seen.insert(outcome.key);
        const bool listed = expected.count(outcome.key) != 0;
        const bool matches = outcome.actual == outcome.expected;
        if (!matches && !listed)
            unexpected += outcome.key + "\t" + (outcome.expected ? "should compile" : "should fail") + ": " + outcome.log + "\n";
        if (matches && listed)
            unexpected += outcome.key + "\tis listed as an expected failure but now matches\n";
    }
    for (const auto& entry : expected)
        if (seen.count(entry.first) == 0)
            unexpected += entry.first + "\tis listed as an expected failure but no such case was found\n";
    EXPECT_EQ(unexpected, "");
}
}
