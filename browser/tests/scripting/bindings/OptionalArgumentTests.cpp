// Optional arguments across the bindings: a method called with the argument omitted, as undefined,
// as null and as a value of another type gives what headless Chromium gives. undefined stands for
// an omitted optional argument (its default), null converts as the argument's type says.

#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace optional_argument_tests
{
using scripting_tests::BindingFixture;

namespace
{
    using OptionalArgumentTest = BindingFixture;

    std::string ReadFile(const char* path)
    {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line))
            if (!line.empty())
                lines.push_back(line);
        return lines;
    }

    // Where this engine answers otherwise by design: an init or options dictionary given a primitive
    // reads as an empty dictionary (Chromium throws TypeError), and a ReadableStream's underlying
    // source must be an object (Chromium takes any value), and requestSubmit takes a submitter that is
    // no element as none (Chromium throws TypeError).
    struct Departure
    {
        const char* label;
        const char* line;
    };
    constexpr Departure Departures[] = {
        {"new Event init", "new Event init | false/false | false/false | false/false | false/false"},
        {"new CustomEvent init", "new CustomEvent init | null | null | null | null"},
        {"getRootNode options", "getRootNode options | DIV | DIV | DIV | DIV"},
        {"checkVisibility options", "checkVisibility options | true | true | true | true"},
        {"new ReadableStream source",
         "new ReadableStream source | false | false | throws TypeError | throws TypeError"},
        {"new KeyboardEvent init", "new KeyboardEvent init | \"\" | \"\" | \"\" | \"\""},
        {"new MouseEvent init", "new MouseEvent init | 0/0 | 0/0 | 0/0 | 0/0"},
        {"requestIdleCallback options", "requestIdleCallback options | number | number | number | number"},
        {"new IntersectionObserver options", "new IntersectionObserver options | \"0px 0px 0px 0px|0\" | "
                                             "\"0px 0px 0px 0px|0\" | \"0px 0px 0px 0px|0\" | \"0px 0px 0px 0px|0\""},
        {"showPopover options", "showPopover options | true | true | true | true"},
        {"HTMLFormElement.requestSubmit submitter", "HTMLFormElement.requestSubmit submitter | ok | ok | ok | ok"},
    };

    std::string Expected(const std::string& chromiumLine)
    {
        for (const Departure& departure : Departures)
            if (chromiumLine.rfind(std::string(departure.label) + " | ", 0) == 0)
                return departure.line;
        return chromiumLine;
    }

    // data/bindings/optional-arguments.js holds the cases, optional-arguments.txt Chromium's lines.
    TEST_F(OptionalArgumentTest, EachCaseGivesWhatChromiumGives)
    {
        // An address with an origin of its own, for history and IndexedDB.
        page->SetURL("http://example.test/page.html");
        Load("<!doctype html><html><head></head><body></body></html>");
        const std::string cases = ReadFile("data/bindings/optional-arguments.js");
        ASSERT_FALSE(cases.empty()) << "data/bindings/optional-arguments.js is missing";
        const std::vector<std::string> expected = Lines(ReadFile("data/bindings/optional-arguments.txt"));
        ASSERT_FALSE(expected.empty()) << "data/bindings/optional-arguments.txt is missing";
        Evaluate(cases.c_str());
        const std::vector<std::string> got = Lines(Run("runAll()"));
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], Expected(expected[i]));
    }
}
}
