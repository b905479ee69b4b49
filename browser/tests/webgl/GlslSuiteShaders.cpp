// Reads the suite's shaders with literal expectations (see GlslSuiteShaders.h).

#include "GlslSuiteShaders.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace
{
    // Walks folders of conformance pages, reads the pages as plain text and turns the expectations
    // written in them into test cases. Regular expressions pick out the fields, and a small
    // bracket matcher cuts out the object that each field belongs to; no script is run. The ogles
    // pages name shader files, which are loaded from beside the page, while the other pages hold
    // their shaders in script blocks found by id. Both collectors append to one list, ogles first,
    // and the count taken between them marks where the second group starts. Pages are sorted and
    // keys use relative paths, so the same suite gives the same list.
    std::string SuiteReadFile(const std::filesystem::path& path)
    {
        // Binary mode keeps the line endings as they are in the file. A file that cannot be opened
        // gives an empty string, not an exception.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The pages under a folder of the suite, in a stable order.
    std::vector<std::filesystem::path> Pages(const std::filesystem::path& root, const std::string& folder)
    {
        std::vector<std::filesystem::path> pages;
        const std::filesystem::path base = root / folder;
        // The recursive iterator throws on a folder that does not exist, so a missing folder is
        // answered with an empty list first.
        if (!std::filesystem::is_directory(base))
            return pages;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(base))
            if (entry.is_regular_file() && entry.path().extension() == ".html")
                pages.push_back(entry.path());
        // Directory iteration has no specified order, so the sort is what makes the order stable.
        std::sort(pages.begin(), pages.end());
        return pages;
    }

    std::string Relative(const std::filesystem::path& root, const std::filesystem::path& path)
    {
        // The generic form uses forward slashes on every platform, which lets one list of keys
        // serve them all.
        return std::filesystem::relative(path, root).generic_string();
    }

    // The text of the balanced {...} or [...] starting at text[open], strings and comments skipped.
    std::string Balanced(const std::string& text, size_t open)
    {
        // The three kinds of bracket share one counter and are not matched by kind. For "{a:[1]}"
        // it goes 1, 2, 1, 0, and the text up to that last brace is returned.
        int depth = 0;
        // Holds the quote character that opened the current string, or 0 outside strings. Only the
        // same character ends it, so an apostrophe inside double quotes changes nothing.
        char quote = 0;
        for (size_t i = open; i < text.size(); ++i)
        {
            const char c = text[i];
            if (quote != 0)
            {
                // Skips the escaped character as well, so that \" does not end the string.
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
        // The text ended before the brackets closed, or open was past its end. Callers take the
        // empty result as nothing found.
        return "";
    }

    // The objects at the top level of an array literal's text.
    std::vector<std::string> TopLevelObjects(const std::string& array)
    {
        std::vector<std::string> objects;
        // Starts after the opening bracket. For an empty array text the loop does not run at all.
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
            // Continues after the whole object, so objects nested inside it are not returned as
            // separate entries.
            i = open + object.size();
        }
        return objects;
    }

    struct Script
    {
        std::string type;
        std::string text;
    };

    // Maps each script block with an id to its text. If an id occurs twice in a page, the later
    // block replaces the earlier one.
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
            // Without a closing tag the text runs to the end of the page.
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

    // Adds one case for each build entry, with its vertex and fragment shader together, and one
    // case for each distinct shader file that the other entries of a page name.
    void CollectOgles(const std::filesystem::path& root, std::vector<glsltest::SuiteCase>& outcomes)
    {
        static const std::regex compstat(R"re("compstat"\s*:\s*(true|false))re");
        static const std::regex vertex(R"re("vertexShader"\s*:\s*"([^"]+)")re");
        static const std::regex fragment(R"re("fragmentShader"\s*:\s*"([^"]+)")re");
        static const std::regex name(R"re("name"\s*:\s*"([^"]+)")re");
        static const std::regex pattern(R"re("pattern"\s*:\s*"build")re");
        static const std::regex shaderFile(R"re("(vertex|fragment)Shader"\s*:\s*"([^"]+)")re");
        // Several entries of a page can render with the same file. The key of page and file lets
        // each file through once per page, however often it is named.
        std::set<std::string> compared;
        for (const auto& page : Pages(root, "conformance/ogles"))
        {
            const std::string text = SuiteReadFile(page);
            const size_t run = text.find("OpenGLESTestRunner.run(");
            if (run == std::string::npos)
                continue;
            // If the list is missing, both searches end in npos, Balanced returns an empty string
            // and the page adds no cases.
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
                        outcomes.push_back({key, true, {{vertexFile ? glsltest::V1 : glsltest::F1, SuiteReadFile(page.parent_path() / file)}}});
                    }
                    continue;
                }
                // A build entry without a literal compstat, or without both of its files, states
                // no usable expectation and is left out.
                if (!std::regex_search(test, m, compstat))
                    continue;
                const bool expected = m[1] == "true";
                std::smatch v, f, n;
                if (!std::regex_search(test, v, vertex) || !std::regex_search(test, f, fragment))
                    continue;
                std::regex_search(test, n, name);
                const std::filesystem::path folder = page.parent_path();
                const std::string vertexSource = SuiteReadFile(folder / std::string(v[1]));
                const std::string fragmentSource = SuiteReadFile(folder / std::string(f[1]));
                // The expectation covers the pair: compstat false says that the two do not both
                // compile, not which of them fails.
                outcomes.push_back({Relative(root, page) + " " + std::string(n[1]), expected,
                                    {{glsltest::V1, vertexSource}, {glsltest::F1, fragmentSource}}});
            }
        }
    }

    // Finds the shaders of script pages by the ids and literal success flags in their test
    // objects. The webgl2 flag picks the stages that the sources are compiled for.
    void CollectScriptPages(const std::filesystem::path& root, const std::string& folder, bool webgl2, std::vector<glsltest::SuiteCase>& outcomes)
    {
        static const std::regex vId(R"re(\bvShaderId\s*:\s*["']([^"']+)["'])re");
        static const std::regex fId(R"re(\bfShaderId\s*:\s*["']([^"']+)["'])re");
        static const std::regex vSuccess(R"re(\bvShaderSuccess\s*:\s*(true|false)\b)re");
        static const std::regex fSuccess(R"re(\bfShaderSuccess\s*:\s*(true|false)\b)re");
        const glsltest::Stage vertexStage = webgl2 ? glsltest::V2 : glsltest::V1;
        const glsltest::Stage fragmentStage = webgl2 ? glsltest::F2 : glsltest::F1;
        for (const auto& page : Pages(root, folder))
        {
            const std::string text = SuiteReadFile(page);
            const std::map<std::string, Script> scripts = ScriptsById(text);
            const std::string path = Relative(root, page);
            std::set<std::string> done;
            // Adds a case unless the id has no script block or the same key was added before. The
            // key also holds the stage and the expectation, so one script may appear again under a
            // different stage or outcome.
            auto add = [&](const std::string& id, bool vertex, bool expected, bool trimmed) {
                const auto script = scripts.find(id);
                if (script == scripts.end())
                    return;
                const std::string key = path + " " + id + (vertex ? " vertex" : " fragment") + (expected ? " succeeds" : " fails");
                if (!done.insert(key).second)
                    return;
                const std::string source = trimmed ? Trim(script->second.text) : script->second.text;
                outcomes.push_back({key, expected, {{vertex ? vertexStage : fragmentStage, source}}});
            };
            // Each test object is the innermost {...} around a literal expectation, wherever the page builds its list.
            std::set<size_t> objects;
            // Collects the offset of the nearest opening brace before each flag. An object with
            // both flags gives the same offset twice and the set keeps one; being ordered, it also
            // yields the objects in page order.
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
                // The id and a literal true or false are both needed. A flag set from a variable
                // or an expression does not match, and that shader is skipped.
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
                    // Drops the comment mark and the blank after it, three characters: "// shader
                    // should fail" becomes "shader should fail". A line of three characters or
                    // fewer gives an empty message.
                    const std::string message = first.size() > 3 ? first.substr(3) : "";
                    if (message.find("fail") != std::string::npos)
                        add(id, id[0] == 'v', false, true);
                    else if (message.find("succeed") != std::string::npos)
                        add(id, id[0] == 'v', true, true);
                }
            }
        }
    }
}

std::vector<glsltest::SuiteCase> glsltest::CollectSuiteCases(const std::filesystem::path& root, size_t& oglesCases)
{
    std::vector<SuiteCase> cases;
    CollectOgles(root, cases);
    // Must be read before the script pages are added, since the count stands for the leading cases
    // of the list.
    oglesCases = cases.size();
    CollectScriptPages(root, "conformance/glsl", false, cases);
    CollectScriptPages(root, "conformance2/glsl3", true, cases);
    return cases;
}
