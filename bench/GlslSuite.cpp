// The WebGL conformance suite's shader programs, read in place (see GlslSuite.h).
#include "bench/GlslSuite.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace
{
    // Returns the whole file byte for byte; binary mode prevents line-end translation on Windows.
    // A file that can't be opened gives an empty string, which the collector's `add` then turns
    // away.
    std::string GlslSuiteRead(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Lists the .html files under `folder`, at any depth. A folder that isn't there gives an empty
    // list instead of an exception.
    std::vector<std::filesystem::path> GlslSuitePages(const std::filesystem::path& root, const char* folder)
    {
        std::vector<std::filesystem::path> pages;
        std::error_code error;
        if (!std::filesystem::is_directory(root / folder, error))
            return pages;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder))
            if (entry.is_regular_file() && entry.path().extension() == ".html")
                pages.push_back(entry.path());
        // Directory iteration has no fixed order; sorting keeps the order of the programs the same
        // from run to run.
        std::sort(pages.begin(), pages.end());
        return pages;
    }

    // The innermost {...} around each position where the word occurs (strings are not skipped: the
    // objects sought hold none with braces).
    std::set<std::string> GlslSuiteObjectsAround(const std::string& text, const char* word)
    {
        // A set, because one object can hold the word several times: `ShaderId` occurs in both
        // `vShaderId` and `fShaderId`, yet their object should be kept once.
        std::set<std::string> objects;
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        {
            const size_t open = text.rfind('{', at);
            if (open == std::string::npos)
                continue;
            // The scan starts on the opening brace, so depth goes to 1 at once and returns to 0 at
            // its partner. In `x{ab}` open is 1 and the partner is at 4, giving four characters,
            // `{ab}`. Braces that never balance add nothing.
            int depth = 0;
            for (size_t i = open; i < text.size(); ++i)
            {
                if (text[i] == '{')
                    ++depth;
                else if (text[i] == '}' && --depth == 0)
                {
                    objects.insert(text.substr(open, i + 1 - open));
                    break;
                }
            }
        }
        return objects;
    }

    // Script blocks by id.
    std::vector<std::pair<std::string, std::string>> GlslSuiteScripts(const std::string& page)
    {
        std::vector<std::pair<std::string, std::string>> scripts;
        // Static, so each pattern is compiled once and outlives the iterator below, which keeps a
        // pointer to it.
        static const std::regex open(R"re(<script([^>]*)>)re", std::regex::icase);
        static const std::regex id(R"re(\bid\s*=\s*["']([^"']+)["'])re");
        for (auto it = std::sregex_iterator(page.begin(), page.end(), open); it != std::sregex_iterator(); ++it)
        {
            // The attributes need a named string: `found` holds iterators into it and is read
            // after the search. Script tags without an id are skipped.
            const std::string attributes = (*it)[1];
            std::smatch found;
            if (!std::regex_search(attributes, found, id))
                continue;
            // The body starts right behind the tag's `>`: a tag at 100 that is 30 long gives 130.
            // Without a closing tag the rest of the page is taken.
            const size_t start = size_t(it->position(0) + it->length(0));
            const size_t end = page.find("</script>", start);
            scripts.emplace_back(found[1], page.substr(start, end == std::string::npos ? std::string::npos : end - start));
        }
        return scripts;
    }

    // Gives the first script with this id, or null. The pointer goes into `scripts`, so it is good
    // only while that vector lives unchanged.
    const std::string* GlslSuiteFind(const std::vector<std::pair<std::string, std::string>>& scripts, const std::string& id)
    {
        for (const auto& script : scripts)
            if (script.first == id)
                return &script.second;
        return nullptr;
    }
}

namespace bench
{
    // The suite's folder as this process reaches it: the host path, else through Wine's Z: drive.
    std::filesystem::path GlslSuiteRoot()
    {
        // The error_code overload makes a path that can't be reached count as no directory instead
        // of throwing. If neither spelling works, the empty path tells the caller so.
        const std::string host = std::string(VESKARIND_CONFORMANCE_DIR) + "/webgl";
        std::error_code error;
        if (std::filesystem::is_directory(host, error))
            return host;
        if (std::filesystem::is_directory("Z:" + host, error))
            return "Z:" + host;
        return {};
    }

    // Gathers vertex and fragment pairs in two ways: from shader files named by a page's test
    // objects, and from script blocks inside the page. Both go through `add`, which alone decides
    // what is kept.
    std::vector<GlslSuiteProgram> CollectGlslSuitePrograms(const std::filesystem::path& root)
    {
        std::vector<GlslSuiteProgram> programs;
        std::set<std::string> seen;
        // Drops pairs with an empty half and pairs already taken. The zero byte between the texts
        // keeps `ab` with `c` apart from `a` with `bc`. The key is built before the strings are
        // moved away, and the first occurrence decides the `webgl2` flag.
        const auto add = [&](std::string vertex, std::string fragment, bool webgl2) {
            if (vertex.empty() || fragment.empty() || !seen.insert(vertex + '\0' + fragment).second)
                return;
            programs.push_back({std::move(vertex), std::move(fragment), webgl2});
        };
        // Matches only when the vertex file is named before the fragment file with no closing
        // brace in between, so both names come from one object.
        static const std::regex shaderFiles(R"re("vertexShader"\s*:\s*"([^"]+)"[^}]*"fragmentShader"\s*:\s*"([^"]+)")re");
        for (const auto& page : GlslSuitePages(root, "conformance/ogles"))
        {
            const std::string text = GlslSuiteRead(page);
            for (const std::string& test : GlslSuiteObjectsAround(text, "\"vertexShader\""))
            {
                std::smatch m;
                // The names are relative to the page's own folder, hence `parent_path()`.
                if (std::regex_search(test, m, shaderFiles))
                    add(GlslSuiteRead(page.parent_path() / std::string(m[1])),
                        GlslSuiteRead(page.parent_path() / std::string(m[2])), false);
            }
        }
        static const std::regex vId(R"re(\bvShaderId\s*:\s*["']([^"']+)["'])re");
        static const std::regex fId(R"re(\bfShaderId\s*:\s*["']([^"']+)["'])re");
        // The folder decides the version: nothing in the shader text is looked at to set `webgl2`.
        for (const auto& [folder, webgl2] : {std::pair<const char*, bool>{"conformance/glsl", false},
                                             std::pair<const char*, bool>{"conformance2/glsl3", true}})
            for (const auto& page : GlslSuitePages(root, folder))
            {
                const std::string text = GlslSuiteRead(page);
                const auto scripts = GlslSuiteScripts(text);
                for (const std::string& test : GlslSuiteObjectsAround(text, "ShaderId"))
                {
                    std::smatch v, f;
                    // An object that names only one of the two shaders makes no program.
                    if (!std::regex_search(test, v, vId) || !std::regex_search(test, f, fId))
                        continue;
                    const std::string* vertex = GlslSuiteFind(scripts, v[1]);
                    const std::string* fragment = GlslSuiteFind(scripts, f[1]);
                    if (vertex != nullptr && fragment != nullptr)
                        add(*vertex, *fragment, webgl2);
                }
                // Pages that run one test name their two shaders by fixed ids.
                const std::string* vertex = GlslSuiteFind(scripts, "vertexShader");
                const std::string* fragment = GlslSuiteFind(scripts, "fragmentShader");
                // If a test object on this page already named these two ids, `add` sees the same
                // pair again and ignores it.
                if (vertex != nullptr && fragment != nullptr)
                    add(*vertex, *fragment, webgl2);
            }
        return programs;
    }
}
