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

#include "GlslCompileSupport.h"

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

using namespace glsltest;

namespace
{
    std::string ReadFile(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    struct Outcome
    {
        std::string key;      // page path and case, as in the expected-failures file
        bool expected = true; // compiles
        bool actual = true;
        std::string log;
    };

    // The pages under a folder of the suite, in a stable order.
    std::vector<std::filesystem::path> Pages(const std::filesystem::path& root, const std::string& folder)
    {
        std::vector<std::filesystem::path> pages;
        const std::filesystem::path base = root / folder;
        if (!std::filesystem::is_directory(base))
            return pages;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(base))
            if (entry.is_regular_file() && entry.path().extension() == ".html")
                pages.push_back(entry.path());
        std::sort(pages.begin(), pages.end());
        return pages;
    }

    std::string Relative(const std::filesystem::path& root, const std::filesystem::path& path)
    {
        return std::filesystem::relative(path, root).generic_string();
    }

    // The text of the balanced {...} or [...] starting at text[open], strings and comments skipped.
    std::string Balanced(const std::string& text, size_t open)
    {
        int depth = 0;
        char quote = 0;
        for (size_t i = open; i < text.size(); ++i)
        {
            const char c = text[i];
            if (quote != 0)
            {
                if (c == '\\')
                    ++i;
                else if (c == quote)
                    quote = 0;
                continue;
            }
            if (c == '"' || c == '\'' || c == '`')
                quote = c;
            else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/')
                i = text.find('\n', i) == std::string::npos ? text.size() : text.find('\n', i);
            else if (c == '{' || c == '[' || c == '(')
                ++depth;
            else if (c == '}' || c == ']' || c == ')')
            {
                if (--depth == 0)
                    return text.substr(open, i + 1 - open);
            }
        }
        return "";
    }

    // The objects at the top level of an array literal's text.
    std::vector<std::string> TopLevelObjects(const std::string& array)
    {
        std::vector<std::string> objects;
        size_t i = 1;
        while (i < array.size())
        {
            const size_t open = array.find('{', i);
            if (open == std::string::npos)
                break;
            const std::string object = Balanced(array, open);
            if (object.empty())
                break;
            objects.push_back(object);
            i = open + object.size();
        }
        return objects;
    }

    struct Script
    {
        std::string type;
        std::string text;
    };

    std::map<std::string, Script> ScriptsById(const std::string& page)
    {
        std::map<std::string, Script> scripts;
        static const std::regex open(R"re(<script([^>]*)>)re", std::regex::icase);
        static const std::regex id(R"re(\bid\s*=\s*["']([^"']+)["'])re");
        static const std::regex type(R"re(\btype\s*=\s*["']([^"']+)["'])re");
        for (auto it = std::sregex_iterator(page.begin(), page.end(), open); it != std::sregex_iterator(); ++it)
        {
            const std::string attributes = (*it)[1];
            std::smatch found;
            if (!std::regex_search(attributes, found, id))
                continue;
            const std::string name = found[1];
            Script script;
            if (std::regex_search(attributes, found, type))
                script.type = found[1];
            const size_t start = size_t(it->position(0) + it->length(0));
            const size_t end = page.find("</script>", start);
            script.text = page.substr(start, end == std::string::npos ? std::string::npos : end - start);
            scripts[name] = script;
        }
        return scripts;
    }

    std::string Trim(const std::string& text)
    {
        const size_t first = text.find_first_not_of(" \t\r\n\f\v");
        if (first == std::string::npos)
            return "";
        const size_t last = text.find_last_not_of(" \t\r\n\f\v");
        return text.substr(first, last + 1 - first);
    }

    Outcome Run(const std::string& key, Stage stage, const std::string& source, bool expected)
    {
        const Result result = CompileText(stage, source);
        Outcome outcome;
        outcome.key = key;
        outcome.expected = expected;
        outcome.actual = result.shader != nullptr;
        outcome.log = result.log;
        return outcome;
    }

    void CollectOgles(const std::filesystem::path& root, std::vector<Outcome>& outcomes)
    {
        static const std::regex compstat(R"re("compstat"\s*:\s*(true|false))re");
        static const std::regex vertex(R"re("vertexShader"\s*:\s*"([^"]+)")re");
        static const std::regex fragment(R"re("fragmentShader"\s*:\s*"([^"]+)")re");
        static const std::regex name(R"re("name"\s*:\s*"([^"]+)")re");
        static const std::regex pattern(R"re("pattern"\s*:\s*"build")re");
        static const std::regex shaderFile(R"re("(vertex|fragment)Shader"\s*:\s*"([^"]+)")re");
        std::set<std::string> compared;
        for (const auto& page : Pages(root, "conformance/ogles"))
        {
            const std::string text = ReadFile(page);
            const size_t run = text.find("OpenGLESTestRunner.run(");
            if (run == std::string::npos)
                continue;
            const size_t tests = text.find('[', text.find("\"tests\"", run));
            for (const std::string& test : TopLevelObjects(Balanced(text, tests)))
            {
                std::smatch m;
                if (!std::regex_search(test, pattern))
                {
                    // A "compare" case renders its programs, so every shader it names must compile.
                    for (auto it = std::sregex_iterator(test.begin(), test.end(), shaderFile); it != std::sregex_iterator(); ++it)
                    {
                        const std::string file = (*it)[2];
                        const bool vertexFile = (*it)[1] == "vertex";
                        const std::string key = Relative(root, page) + " " + file;
                        if (!compared.insert(key).second)
                            continue;
                        outcomes.push_back(Run(key, vertexFile ? V1 : F1, ReadFile(page.parent_path() / file), true));
                    }
                    continue;
                }
                if (!std::regex_search(test, m, compstat))
                    continue;
                const bool expected = m[1] == "true";
                std::smatch v, f, n;
                if (!std::regex_search(test, v, vertex) || !std::regex_search(test, f, fragment))
                    continue;
                std::regex_search(test, n, name);
                const std::filesystem::path folder = page.parent_path();
                const std::string vertexSource = ReadFile(folder / std::string(v[1]));
                const std::string fragmentSource = ReadFile(folder / std::string(f[1]));
                const Result vr = CompileText(V1, vertexSource);
                const Result fr = CompileText(F1, fragmentSource);
                Outcome outcome;
                outcome.key = Relative(root, page) + " " + std::string(n[1]);
                outcome.expected = expected;
                outcome.actual = vr.shader != nullptr && fr.shader != nullptr;
                outcome.log = "vertex: " + vr.log + " fragment: " + fr.log;
                outcomes.push_back(outcome);
            }
        }
    }

    void CollectScriptPages(const std::filesystem::path& root, const std::string& folder, bool webgl2, std::vector<Outcome>& outcomes)
    {
        static const std::regex vId(R"re(\bvShaderId\s*:\s*["']([^"']+)["'])re");
        static const std::regex fId(R"re(\bfShaderId\s*:\s*["']([^"']+)["'])re");
        static const std::regex vSuccess(R"re(\bvShaderSuccess\s*:\s*(true|false)\b)re");
        static const std::regex fSuccess(R"re(\bfShaderSuccess\s*:\s*(true|false)\b)re");
        const Stage vertexStage = webgl2 ? V2 : V1;
        const Stage fragmentStage = webgl2 ? F2 : F1;
        for (const auto& page : Pages(root, folder))
        {
            const std::string text = ReadFile(page);
            const std::map<std::string, Script> scripts = ScriptsById(text);
            const std::string path = Relative(root, page);
            std::set<std::string> done;
            auto add = [&](const std::string& id, bool vertex, bool expected, bool trimmed) {
                const auto script = scripts.find(id);
                if (script == scripts.end())
                    return;
                const std::string key = path + " " + id + (vertex ? " vertex" : " fragment") + (expected ? " succeeds" : " fails");
                if (!done.insert(key).second)
                    return;
                const std::string source = trimmed ? Trim(script->second.text) : script->second.text;
                outcomes.push_back(Run(key, vertex ? vertexStage : fragmentStage, source, expected));
            };
            // Each test object is the innermost {...} around a literal expectation, wherever the page builds its list.
            std::set<size_t> objects;
            for (const char* word : {"vShaderSuccess", "fShaderSuccess"})
                for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
                {
                    const size_t open = text.rfind('{', at);
                    if (open != std::string::npos)
                        objects.insert(open);
                }
            for (const size_t open : objects)
            {
                const std::string test = Balanced(text, open);
                std::smatch id, success;
                if (std::regex_search(test, id, vId) && std::regex_search(test, success, vSuccess))
                    add(id[1], true, success[1] == "true", false);
                if (std::regex_search(test, id, fId) && std::regex_search(test, success, fSuccess))
                    add(id[1], false, success[1] == "true", false);
            }
            // A page that runs one test takes its expectation from the shader's first comment.
            if (text.find("GLSLConformanceTester.runTest()re") != std::string::npos ||
                text.find("GLSLConformanceTester.runRenderTest()re") != std::string::npos)
            {
                for (const char* id : {"vertexShader", "fragmentShader"})
                {
                    const auto script = scripts.find(id);
                    if (script == scripts.end())
                        continue;
                    const std::string source = Trim(script->second.text);
                    const std::string first = source.substr(0, source.find('\n'));
                    const std::string message = first.size() > 3 ? first.substr(3) : "";
                    if (message.find("fail") != std::string::npos)
                        add(id, id[0] == 'v', false, true);
                    else if (message.find("succeed") != std::string::npos)
                        add(id, id[0] == 'v', true, true);
                }
            }
        }
    }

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
    std::vector<Outcome> outcomes;
    CollectOgles(root, outcomes);
    const size_t ogles = outcomes.size();
    CollectScriptPages(root, "conformance/glsl", false, outcomes);
    CollectScriptPages(root, "conformance2/glsl3", true, outcomes);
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
