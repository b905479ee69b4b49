/*
 * Turns Wycheproof JSON files into a flat list of cases for the crypto tests and looks up which
 * cases are expected to fail. Load finds the file through WycheproofPath, parses it into root and
 * walks the groups, using Number and Text to take out fields with a default where one is missing.
 * The cases point into root, so they are usable only while root stays alive and unchanged.
 */
#include "CryptoTestSupport.h"

#include "core/tests/TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <utility>

namespace crypto_test
{
    std::string Text(const core::json::Value& object, const char* name)
    {
        const core::json::Value* member = object.Find(name);
        if (member == nullptr || !member->IsString())
            return std::string();
        const auto& text = member->AsString();
        // Copied by length, so a zero byte inside the string does not cut it short.
        return std::string(text.Data(), text.Length());
    }

    int64_t Number(const core::json::Value& object, const char* name)
    {
        const core::json::Value* member = object.Find(name);
        return member != nullptr && member->IsNumber() ? member->AsInteger() : 0;
    }

    std::string WycheproofPath(const std::string& name)
    {
        // tools/run-wycheproof names another folder through the environment.
        if (const char* folder = std::getenv("VESKARIND_WYCHEPROOF_DIR"); folder != nullptr && *folder != 0)
            return std::string(folder) + "/" + name;
        return core::test::ConformancePath("wycheproof/" + name);
    }

    bool WycheproofFile::Load(const std::string& name)
    {
        const std::vector<uint8_t> bytes = core::test::ReadDataFile(WycheproofPath(name));
        if (bytes.empty())
            return false;
        root = core::json::ParseJson(core::TStringView<core::UTF8>(reinterpret_cast<const char*>(bytes.data()),
                                                                   reinterpret_cast<const char*>(bytes.data()) +
                                                                       bytes.size()));
        const core::json::Value* groups = root.Find("testGroups");
        if (groups == nullptr || !groups->IsArray())
            return false;
        for (const core::json::Value& group : groups->AsArray())
        {
            const core::json::Value* tests = group.Find("tests");
            // A group without a tests array is passed over and the load still succeeds.
            if (tests == nullptr || !tests->IsArray())
                continue;
            for (const core::json::Value& test : tests->AsArray())
                cases.push_back({&group, &test, Number(test, "tcId"), Text(test, "result"), Text(test, "comment")});
        }
        return true;
    }

    bool ExpectedToFail(const std::string& file, int64_t id)
    {
        // The list is read on the first call and kept, so later lookups do not touch the file.
        static const std::set<std::pair<std::string, int64_t>> entries = [] {
            std::set<std::pair<std::string, int64_t>> out;
            const std::vector<uint8_t> bytes = core::test::ReadDataFile("data/wycheproof-expected-failures.txt");
            std::istringstream lines(std::string(bytes.begin(), bytes.end()));
            std::string line;
            while (std::getline(lines, line))
            {
                if (line.empty() || line[0] == '#')
                    continue;
                std::istringstream fields(line);
                std::string name;
                int64_t tcId = 0;
                // Fields are split at white space and anything after the id is ignored: "a.json 12
                // note" adds {"a.json", 12}, while a line without a number adds nothing.
                if (fields >> name >> tcId)
                    out.insert({name, tcId});
            }
            return out;
        }();
        return entries.count({file, id}) != 0;
    }
}
