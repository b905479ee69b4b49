// Every case of the web platform tests' URL parsing and setter tests, read in
// place from the public test suites' url/urltestdata.json and
// url/setters_tests.json (the web-platform-tests "url/resources" folder; the
// commit is named in each file's first comment).
//
// The cases this parser is known to fail by design (mainly its reduced
// internationalised-domain processing) are listed, each with its reason, in
// data/url/expected-failures.txt. Every other case must pass, and a listed
// case that passes, or a listed case that names no case, fails the test so
// that the list stays honest.

#include "browser/net/URL.h"

#include "core/FileStream.h"
#include "core/json/Reader.h"
#include "core/json/Value.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace url_conformance_tests
{
using browser::URL;
using core::test::Std;
using core::test::View;

namespace
{
    using Component = URL::Component;

    // Ties an attribute name, as the JSON files spell it, to the component that reads or sets it.
    struct Attribute
    {
        const char* name;
        Component component;
    };

    // RunParseCase walks this table in order and stops at the first difference, so the order
    // decides which mismatch is reported. A name missing here is not compared in parse cases, but
    // fails a setter case.
    constexpr Attribute Attributes[] = {
        {"href", Component::Href},         {"origin", Component::Origin},     {"protocol", Component::Protocol},
        {"username", Component::Username}, {"password", Component::Password}, {"host", Component::Host},
        {"hostname", Component::Hostname}, {"port", Component::Port},         {"pathname", Component::Pathname},
        {"search", Component::Search},     {"hash", Component::Hash},
    };

    // The pointer refers to the static table and stays valid for the whole run. It is null for an
    // unknown name, which callers must check.
    const Attribute* FindAttribute(const std::string& name)
    {
        for (const Attribute& attribute : Attributes)
            if (name == attribute.name)
                return &attribute;
        return nullptr;
    }

    core::json::Value ReadConformanceJson(const char* path)
    {
        return core::json::ParseJson(core::ReadTextFile(core::PathName(core::test::ConformancePath(path).c_str())));
    }

    std::string Text(const core::json::Value& value) { return Std(value.AsString()); }

    // A printable form of a test text: non-printable bytes as \xNN.
    std::string Printable(const std::string& text)
    {
        std::string out;
        // The loop variable is unsigned so that UTF-8 bytes from 0x80 up do not turn negative,
        // pass the "< 0x20" test and index hex out of range. They are copied as they are; a tab
        // becomes \x09.
        for (unsigned char c : text)
        {
            if (c < 0x20 || c == 0x7F)
            {
                static const char hex[] = "0123456789ABCDEF";
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            }
            else
                out += static_cast<char>(c);
        }
        return out;
    }

    // The expected-failure list: one JSON array per line, "#" lines are
    // comments. ["parse", input, base or null, reason] or
    // ["setter", attribute, href, new value, reason].
    struct ExpectedFailures
    {
        std::map<std::vector<std::string>, std::string> reasons;  // key -> reason
        // Keys that matched a case during the run; whatever is in reasons but not here at the end
        // names no case.
        std::set<std::vector<std::string>> seen;
    };

    // Every element of a line but the last forms the key, and the last is the reason. Problems in
    // the list are recorded as test failures without stopping, so one run shows them all.
    ExpectedFailures ReadExpectedFailures()
    {
        ExpectedFailures list;
        const core::String text = core::ReadTextFile(core::PathName("data/url/expected-failures.txt"));
        for (const core::StringView line : text.View().Split('\n'))
        {
            if (line.IsEmpty() || line[0] == '#')
                continue;
            const core::json::Value entry = core::json::ParseJson(line);
            const auto& items = entry.AsArray();
            std::vector<std::string> key;
            // A null base is spelled "<null>", exactly as the test body spells it when it builds
            // its key. The two must stay the same or the entry never matches.
            for (uint64_t i = 0; i + 1 < items.Count(); ++i)
                key.push_back(items[i].IsNull() ? std::string("<null>") : Text(items[i]));
            const std::string reason = Text(items[items.Count() - 1]);
            EXPECT_FALSE(reason.empty()) << "an expected failure without a reason: " << Std(line);
            // emplace does not overwrite, so a repeated key keeps its first reason and is reported
            // here.
            EXPECT_TRUE(list.reasons.emplace(key, reason).second) << "listed twice: " << Std(line);
        }
        return list;
    }

    // Compares one parse case; returns the first difference, or "" when it passes.
    std::string RunParseCase(const core::json::Value& test)
    {
        const core::json::Value* base = test.Find("base");
        const std::string input = Text(*test.Find("input"));
        // A missing "failure" member means that the case should parse.
        const bool expectFailure = test.Find("failure") != nullptr && test.Find("failure")->AsBoolean();

        URL baseURL;
        bool haveBase = false;
        if (base != nullptr && !base->IsNull())
        {
            // A base that does not parse counts as the failure the case asks for; otherwise it is
            // a difference of its own.
            if (!URL::Parse(base->AsString(), nullptr, &baseURL))
                return expectFailure ? "" : "the base does not parse";
            haveBase = true;
        }
        URL url;
        const bool parsed = URL::Parse(View(input), haveBase ? &baseURL : nullptr, &url);
        if (expectFailure)
            return parsed ? "parses to " + Std(url.Serialize()) + " but should fail" : "";
        if (!parsed)
            return "fails to parse, expected " + Text(*test.Find("href"));
        for (const Attribute& attribute : Attributes)
        {
            // Cases may leave out attributes, and one that is absent from the JSON is not checked.
            const core::json::Value* expected = test.Find(attribute.name);
            if (expected == nullptr)
                continue;
            const std::string actual = Std(url.GetComponent(attribute.component));
            if (actual != Text(*expected))
                return std::string(attribute.name) + " is \"" + Printable(actual) + "\", expected \"" +
                       Printable(Text(*expected)) + "\"";
        }
        if (const core::json::Value* searchParams = test.Find("searchParams"))
        {
            // A URL without a query leaves the pairs empty, and they serialise to an empty string,
            // which is then compared like any other value.
            core::StringPairArray pairs;
            if (url.query.HasValue())
                browser::ParseFormURLEncoded(*url.query, pairs);
            const std::string actual = Std(browser::SerializeFormURLEncoded(pairs));
            if (actual != Text(*searchParams))
                return "searchParams is \"" + actual + "\", expected \"" + Text(*searchParams) + "\"";
        }
        return "";
    }

    // Returns the first difference, or an empty string on a pass, the same convention as
    // RunParseCase, so that Judge can take either result.
    std::string RunSetterCase(const Attribute& setter, const core::json::Value& test)
    {
        URL url;
        if (!URL::Parse(test.Find("href")->AsString(), nullptr, &url))
            return "the href does not parse";
        // The return value is ignored because a refused value is judged by its effect: the
        // expected members then describe the unchanged URL.
        url.SetComponent(setter.component, test.Find("new_value")->AsString());
        for (const auto& member : test.Find("expected")->AsObject())
        {
            const core::String& name = member.key;
            const core::json::Value& expected = member.value;
            const Attribute* attribute = FindAttribute(Std(name));
            if (attribute == nullptr)
                return "unknown attribute " + Std(name);
            const std::string actual = Std(url.GetComponent(attribute->component));
            if (actual != Text(expected))
                return Std(name) + " is \"" + Printable(actual) + "\", expected \"" + Printable(Text(expected)) + "\"";
        }
        return "";
    }

    // Checks one outcome against the list; describe names the case.
    void Judge(ExpectedFailures& list, const std::vector<std::string>& key, const std::string& failure,
               const std::string& describe, int& passed, int& expected)
    {
        // The key is marked as seen before the outcome is looked at. A listed case that now passes
        // is thus reported once, as passing, and not a second time as naming no case.
        const auto listed = list.reasons.find(key);
        if (listed != list.reasons.end())
            list.seen.insert(key);
        if (failure.empty())
        {
            ++passed;
            // The streamed message is evaluated only when the expectation fails, that is when
            // listed is not end(). Reading listed->second outside the macro would dereference
            // end() for unlisted cases.
            EXPECT_TRUE(listed == list.reasons.end())
                << describe << " passes but is listed as an expected failure (" << listed->second
                << "): remove it from data/url/expected-failures.txt";
            return;
        }
        if (listed != list.reasons.end())
        {
            ++expected;
            return;
        }
        // Not fatal, so the remaining cases still run. Such a case is counted neither as passed
        // nor as expected.
        ADD_FAILURE() << describe << ": " << failure;
    }
}

TEST(URLConformance, EveryParsingAndSetterCase)
{
    SKIP_WITHOUT_CONFORMANCE_SUITES();
    ExpectedFailures list = ReadExpectedFailures();
    int passed = 0;
    int expected = 0;

    const core::json::Value parsing = ReadConformanceJson("url/urltestdata.json");
    int parseCases = 0;
    for (const core::json::Value& test : parsing.AsArray())
    {
        // The array mixes plain strings with the case objects; they must be skipped before the
        // count, and before Find is used on them.
        if (test.IsString())
            continue;  // a comment
        ++parseCases;
        const core::json::Value* base = test.Find("base");
        const std::string input = Text(*test.Find("input"));
        // A missing base and a null base share one key, as both mean parsing without a base.
        const std::string baseText = base == nullptr || base->IsNull() ? "<null>" : Text(*base);
        // The key holds the raw input and only the description is made printable, so entries in
        // the list must decode to the exact original text.
        Judge(list, {"parse", input, baseText}, RunParseCase(test),
              "parsing \"" + Printable(input) + "\" against " + Printable(baseText), passed, expected);
    }

    const core::json::Value setters = ReadConformanceJson("url/setters_tests.json");
    int setterCases = 0;
    for (const auto& member : setters.AsObject())
    {
        const core::String& name = member.key;
        const core::json::Value& tests = member.value;
        // This member holds no cases and is not the name of an attribute, so the lookup below
        // would stop the test.
        if (Std(name) == "comment")
            continue;
        const Attribute* setter = FindAttribute(Std(name));
        // Fatal because setter is dereferenced for each case in the loop below.
        ASSERT_NE(setter, nullptr) << "unknown setter " << Std(name);
        for (const core::json::Value& test : tests.AsArray())
        {
            ++setterCases;
            const std::string href = Text(*test.Find("href"));
            const std::string value = Text(*test.Find("new_value"));
            // The key order of attribute, href and new value must match the order of a "setter"
            // line in the list.
            Judge(list, {"setter", Std(name), href, value}, RunSetterCase(*setter, test),
                  "setting " + Std(name) + " of \"" + Printable(href) + "\" to \"" + Printable(value) + "\"", passed,
                  expected);
        }
    }

    // Runs after both loops, since an entry may match a case from either file.
    for (const auto& [key, reason] : list.reasons)
        EXPECT_TRUE(list.seen.count(key) != 0) << "an expected failure names no case: " << key[0] << " " << key[1]
                                                << " (" << reason << ")";
    // The files hold 597 parsing and 183 setter cases; a short read would pass vacuously.
    EXPECT_EQ(parseCases, 597);
    EXPECT_EQ(setterCases, 183);
    // With no unexpected failure, passed and expected add up to the total, 597 + 183 = 780; a
    // smaller sum is the number of cases reported by ADD_FAILURE.
    std::printf("URL conformance: %d passed, %d expected failures of %d cases\n", passed, expected,
                parseCases + setterCases);
}
}
