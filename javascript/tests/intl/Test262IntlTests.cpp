// test262 (tc39/test262 at be13516fb6441b950ba8a3df97eb34062c186972, BSD
// licence): its intl402 tests of the Intl namespace, Locale, DisplayNames,
// Collator, Segmenter, localeCompare and toLocaleString, and (from the second
// given archive, test262-given-2.tar.xz) those of NumberFormat, PluralRules,
// RelativeTimeFormat and ListFormat, kept unchanged in
// tests/data/test262-intl402.tar.xz, which the build writes out as one bundle
// file. Each test runs once, in a realm of its own, after the harness files it
// includes; the failures the engine expects are listed with their reasons.

#include "javascript/tests/builtins/ScriptRealm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace javascript
{
    namespace
    {
        // One test that is expected to fail; the table below is turned into a map by path before
        // the tests run.
        struct ExpectedIntlFailure
        {
            // Has to equal the bundle path in full, with its leading "test/", or the entry matches
            // nothing.
            const char* path;
            // Shown when a listed test unexpectedly passes.
            const char* reason;
        };

        // The included file is pasted between the braces, so it has to consist of initialisers for
        // this struct.
        const ExpectedIntlFailure ExpectedIntlFailures[] = {
#include "javascript/tests/intl/Test262IntlExpectedFailures.inc"
        };

        // One unpacked bundle entry. The start of its path decides its role: "harness/" files are
        // prepended to tests, "test/" files are run.
        struct Test262IntlFile
        {
            std::string path;
            std::string text;
        };

        // The bundle: "#### PATH SIZE" lines, each followed by SIZE bytes of the file.
        std::vector<Test262IntlFile> ReadTest262IntlBundle(const char* path)
        {
            // Opened at the end so that tellg gives the size. If the file cannot be opened, tellg
            // gives -1, which is raised to 0 below; the bundle is then empty and so is the result,
            // which the test asserts against.
            std::ifstream stream(path, std::ios::binary | std::ios::ate);
            std::string bundle(static_cast<std::string::size_type>(std::max<std::streamoff>(stream.tellg(), 0)), '\0');
            stream.seekg(0);
            stream.read(bundle.data(), static_cast<std::streamsize>(bundle.size()));
            std::vector<Test262IntlFile> files;
            std::string::size_type at = 0;
            while (at < bundle.size())
            {
                const std::string::size_type lineEnd = bundle.find('\n', at);
                // Anything but a complete header line ends the reading, and the files gathered so
                // far are returned.
                if (bundle.compare(at, 5, "#### ") != 0 || lineEnd == std::string::npos)
                    break;
                // For the line "#### test/a.js 12" the header is "test/a.js 12", which splits into
                // the path "test/a.js" and the size 12.
                const std::string header = bundle.substr(at + 5, lineEnd - at - 5);
                // The last space is the separator, so a path may itself contain spaces.
                const std::string::size_type space = header.rfind(' ');
                const std::string::size_type size = std::stoull(header.substr(space + 1));
                // A file whose announced size runs past the end of the bundle is dropped rather
                // than cut short.
                if (lineEnd + 1 + size > bundle.size())
                    break;
                files.push_back({header.substr(0, space), bundle.substr(lineEnd + 1, size)});
                // The size alone decides where the next header starts, so a file's own text may
                // contain "#### " lines.
                at = lineEnd + 1 + size;
            }
            return files;
        }

        // What the runner needs from a test's front matter; the defaults describe a plain test
        // that has to finish without throwing.
        struct Test262IntlMetadata
        {
            std::vector<std::string> includes;
            bool onlyStrict = false;
            bool raw = false;
            std::string negativeType;  // empty: the test must not throw
        };

        // The names of a "key: [a, b]" line or of a "key:" line followed by "  - a" lines.
        std::vector<std::string> ReadTest262IntlList(const std::string& front, const char* key)
        {
            std::vector<std::string> names;
            // The newline in front ties the key to the start of a line, so the same word inside a
            // description does not match.
            const std::string::size_type at = front.find(std::string("\n") + key + ":");
            if (at == std::string::npos)
                return names;
            std::string::size_type lineEnd = front.find('\n', at + 1);
            std::string line = front.substr(at + 1, lineEnd - at - 1);
            const std::string::size_type open = line.find('[');
            if (open != std::string::npos)
            {
                // The bracket form: "includes: [a.js, b.js]" leaves "a.js, b.js" as the inner
                // text.
                std::string inner = line.substr(open + 1, line.find(']') - open - 1);
                std::string name;
                // The extra comma closes the last name, which would otherwise stay in the buffer
                // and be lost.
                for (char c : inner + ",")
                {
                    if (c == ',')
                    {
                        if (!name.empty())
                            names.push_back(name);
                        name.clear();
                    }
                    else if (c != ' ')
                        name += c;
                }
                return names;
            }
            // The block form: each turn reads the line after lineEnd, and the loop ends when the
            // text has no further line.
            while (lineEnd != std::string::npos)
            {
                const std::string::size_type next = front.find('\n', lineEnd + 1);
                line = front.substr(lineEnd + 1, next == std::string::npos ? std::string::npos : next - lineEnd - 1);
                const std::string::size_type dash = line.find("- ");
                // The dash has to be the first character after the indentation, so the next key
                // ends the list.
                if (dash == std::string::npos || line.find_first_not_of(' ') != dash)
                    break;
                // For "  - a.js" the dash is at 2 and the name is taken from 4 on.
                names.push_back(line.substr(dash + 2));
                lineEnd = next;
            }
            return names;
        }

        // A text without front matter keeps the defaults, so it gets the standard harness and must
        // not throw.
        Test262IntlMetadata ReadTest262IntlMetadata(const std::string& text)
        {
            Test262IntlMetadata metadata;
            const std::string::size_type begin = text.find("/*---");
            if (begin == std::string::npos)
                return metadata;
            // The cut starts at the opening marker, which leaves a newline before the first key,
            // as the searches for keys need.
            const std::string front = text.substr(begin, text.find("---*/", begin) - begin);
            metadata.includes = ReadTest262IntlList(front, "includes");
            for (const std::string& flag : ReadTest262IntlList(front, "flags"))
            {
                metadata.onlyStrict = metadata.onlyStrict || flag == "onlyStrict";
                metadata.raw = metadata.raw || flag == "raw";
            }
            const std::string::size_type negative = front.find("\nnegative:");
            if (negative != std::string::npos)
            {
                // The search starts at the negative key, so a "type:" earlier in the front matter
                // is not taken for the error's type.
                const std::string::size_type type = front.find("type:", negative);
                if (type != std::string::npos)
                {
                    std::string::size_type start = front.find_first_not_of(' ', type + 5);
                    metadata.negativeType = front.substr(start, front.find_first_of(" \r\n", start) - start);
                }
            }
            return metadata;
        }

        // "" when the test passes, else what went wrong.
        std::string RunTest262IntlTest(const Test262IntlFile& test, const std::map<std::string, std::string>& harness)
        {
            const Test262IntlMetadata metadata = ReadTest262IntlMetadata(test.text);
            std::string source;
            // A raw test is evaluated exactly as written, with neither a directive nor harness
            // text in front.
            if (!metadata.raw)
            {
                // A directive counts only at the head of a script, so it goes before the harness
                // text, which then runs as strict code too.
                if (metadata.onlyStrict)
                    source += "\"use strict\";\n";
                // These two go first because the files a test includes may use what they define.
                std::vector<std::string> includes = {"assert.js", "sta.js"};
                includes.insert(includes.end(), metadata.includes.begin(), metadata.includes.end());
                for (const std::string& include : includes)
                {
                    // A missing harness file is returned as an outcome, so it shows up as a
                    // failure of this test and the others still run.
                    const auto found = harness.find(include);
                    if (found == harness.end())
                        return "missing harness file " + include;
                    source += found->second;
                    source += "\n";
                }
            }
            source += test.text;
            // Harness and test form a single script in a realm made for this call, so globals
            // changed by one test cannot reach the next.
            testing::ScriptRealm realm;
            Completion completion;
            realm.runtime.Evaluate(completion, core::StringView(source.data(), source.data() + source.size()),
                                   core::StringView(test.path.c_str()));
            if (!completion.threw)
            {
                realm.runtime.RunMicrotasks();
                // Finishing normally is the failure when the front matter names an error type.
                return metadata.negativeType.empty() ? std::string() : "expected " + metadata.negativeType;
            }
            std::string name;
            if (completion.value.IsObject())
            {
                // Despite its name this receives the thrown object's "name" property, such as
                // "TypeError".
                Value constructor;
                static_cast<Object*>(completion.value.AsCell())->GetByName(constructor, core::StringView("name"));
                name = testing::ScriptRealm::Text(constructor);
            }
            // A thrown primitive leaves the name empty, so it cannot satisfy a test that expects
            // an error type.
            if (!metadata.negativeType.empty() && name == metadata.negativeType)
                return std::string();
            return name + ": " + testing::ScriptRealm::Describe(completion.value);
        }

        // The list works both ways: an unlisted test has to pass, and a listed one has to fail, so
        // an entry cannot outlive its reason unnoticed.
        TEST(Test262Intl, GivenTestsPassOrFailAsListed)
        {
            const std::vector<Test262IntlFile> files = ReadTest262IntlBundle(JAVASCRIPT_TEST262_INTL_BUNDLE);
            ASSERT_FALSE(files.empty()) << "no test262 Intl bundle at " << JAVASCRIPT_TEST262_INTL_BUNDLE;
            std::map<std::string, std::string> harness;
            // Harness files are gathered in a pass of their own, so their place in the bundle does
            // not matter. They are keyed without the eight characters of "harness/", the form in
            // which tests include them.
            for (const Test262IntlFile& file : files)
                if (file.path.rfind("harness/", 0) == 0)
                    harness[file.path.substr(8)] = file.text;
            std::map<std::string, const char*> expected;
            for (const ExpectedIntlFailure& failure : ExpectedIntlFailures)
                expected[failure.path] = failure.reason;
            for (const Test262IntlFile& file : files)
            {
                if (file.path.rfind("test/", 0) != 0)
                    continue;
                // An empty outcome means a pass, which is why both checks below compare with "".
                const std::string outcome = RunTest262IntlTest(file, harness);
                const auto listed = expected.find(file.path);
                if (listed == expected.end())
                    EXPECT_EQ(outcome, "") << file.path;
                else
                    EXPECT_NE(outcome, "") << file.path << " passes now; take it off the list (" << listed->second << ")";
            }
        }
    }
}
