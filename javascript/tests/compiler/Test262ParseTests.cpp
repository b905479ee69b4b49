// The conformance suite test262 (tc39/test262 at commit be13516fb6441b950ba8a3df97eb34062c186972,
// BSD licence): the given share of it, read in place as test262/test262-given.tar.xz of the public
// test suites, whose .js files (test/language, test/built-ins, both test/annexB folders,
// test/harness and the harness include files) the build writes out as one bundle file
// (tools/bundle-test262-syntax).
// Each file is parsed as the suite's INTERPRETING.md says: the `module` flag gives the module
// goal, `onlyStrict` a "use strict" prologue, `noStrict` and `raw` the text as it is, every other
// test both ways. Tests negative in phase parse must fail with a syntax error; every other file
// must parse. Every file that parses is then compiled to bytecode whole: the scope analysis and
// every compilable function, none of which may fail.

#include "core/Exception.h"
#include "javascript/compiler/BytecodeGenerator.h"
#include "javascript/compiler/CompiledScript.h"
#include "javascript/compiler/FunctionCode.h"
#include "javascript/compiler/Parser.h"
#include "javascript/compiler/ScopeAnalysis.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace javascript
{
    namespace test262_parse_tests
    {
    namespace
    {
        // Files, relative to the suite's root, whose result differs from the suite's and why.
        // A listed file that meets the suite's expectation again fails the test, so the list
        // stays exact.
        struct Test262ExpectedFailure
        {
            // Compared whole with the path in the bundle header, so an entry has to be spelled
            // exactly as there, from "test/" on.
            const char* path;
            const char* reason;
        };

        // Excuses parse results only: a file that parses but does not compile fails the test
        // whether listed or not. The order of entries does not matter, as the test copies the
        // paths into a set. One wrong run out of a file's two is enough for its entry to count as
        // still failing.
        const Test262ExpectedFailure Test262ExpectedFailures[] = {
            {"test/annexB/language/statements/for-in/nonstrict-initializer.js",
             "the web-compatibility form `for (var x = 1 in o)` of sloppy code is not accepted: the loop head rules refuse an initialiser in every for-in head"},
            {"test/language/expressions/dynamic-import/catch/script-code_FIXTURE.js",
             "a fixture written to fail as a module (it redeclares a lexical name); the importing test expects the syntax error"},
            {"test/language/import/import-attributes/text-javascript_FIXTURE.js",
             "a fixture that is not JavaScript at all (plain text imported with a type attribute); it is never meant to parse"},
            {"test/language/module-code/ambiguous-export-bindings/namespace-import-source-and-export-1_FIXTURE.js",
             "the source-phase import form `import source x from` is a proposal the parser does not build"},
            {"test/language/module-code/ambiguous-export-bindings/namespace-import-source-and-export-2_FIXTURE.js",
             "the source-phase import form `import source x from` is a proposal the parser does not build"},
            {"test/language/module-code/instn-resolve-empty-export_FIXTURE.js",
             "a fixture with a deliberate syntax error; the importing test expects it"},
            {"test/language/module-code/instn-resolve-empty-import_FIXTURE.js",
             "a fixture with a deliberate syntax error; the importing test expects it"},
            {"test/language/module-code/instn-resolve-err-syntax-1_FIXTURE.js",
             "a fixture with a deliberate syntax error; the importing test expects it"},
            {"test/language/module-code/instn-resolve-err-syntax-2_FIXTURE.js",
             "a fixture with a deliberate syntax error; the importing test expects it"},
            {"test/language/module-code/instn-resolve-order-depth-reference_FIXTURE.js",
             "a fixture with a deliberate syntax error; the importing test expects it"},
            {"test/language/module-code/instn-resolve-order-depth-syntax_FIXTURE.js",
             "a fixture with a deliberate syntax error; the importing test expects it"},
            {"test/language/module-code/instn-resolve-order-src-reference_FIXTURE.js",
             "a fixture with a deliberate syntax error; the importing test expects it"},
            {"test/language/module-code/instn-resolve-order-src-syntax_FIXTURE.js",
             "a fixture with a deliberate syntax error; the importing test expects it"},
            {"test/language/white-space/mongolian-vowel-separator.js",
             "the engine's identifier characters are permissive and take U+180E into the name, so the text parses"},
        };

        struct Test262File
        {
            std::string path;
            std::string text;
        };

        // The bundle: "#### PATH SIZE" lines, each followed by SIZE bytes of the file.
        std::vector<Test262File> ReadTest262Bundle(const char* path)
        {
            // Opened at its end so that tellg gives the size. For a file that cannot be opened
            // tellg gives -1, which the max turns into an empty bundle; the result is then an
            // empty list, and the caller's count check reports it. Binary mode keeps the byte
            // counts of the headers true.
            std::ifstream stream(path, std::ios::binary | std::ios::ate);
            std::string bundle(static_cast<std::string::size_type>(std::max<std::streamoff>(stream.tellg(), 0)), '\0');
            stream.seekg(0);
            stream.read(bundle.data(), static_cast<std::streamsize>(bundle.size()));
            std::vector<Test262File> files;
            std::string::size_type at = 0;
            // Each turn takes one header and its text. For "#### a.js 3\nabc" at 0 the line ends
            // at 11, the header is "a.js 3", the text is the 3 bytes from 12, and the next header
            // has to start at 15.
            while (at < bundle.size())
            {
                const std::string::size_type lineEnd = bundle.find('\n', at);
                // Text that is not a header, or a header without a line end, stops the reading;
                // the files read so far are still returned.
                if (bundle.compare(at, 5, "#### ") != 0 || lineEnd == std::string::npos)
                    break;
                const std::string header = bundle.substr(at + 5, lineEnd - at - 5);
                // The last space parts path from size, so a path may itself hold spaces.
                const std::string::size_type space = header.rfind(' ');
                const std::string::size_type size = std::stoull(header.substr(space + 1));
                // A size that reaches past the end means the bundle was cut short, and the
                // incomplete file is left out. A text that ends exactly with the bundle is
                // accepted.
                if (lineEnd + 1 + size > bundle.size())
                    break;
                files.push_back({header.substr(0, space), bundle.substr(lineEnd + 1, size)});
                // Steps over the text by its size and never searches it, so a line starting with
                // "#### " inside a test is not taken for a header.
                at = lineEnd + 1 + size;
            }
            return files;
        }

        struct Test262Metadata
        {
            // With every flag false a file is run twice, as sloppy and as strict script, and has
            // to parse both times.
            bool module = false;
            bool onlyStrict = false;
            bool noStrict = false;
            bool raw = false;
            bool negativeParse = false;
        };

        Test262Metadata ReadTest262Metadata(const std::string& text, bool fixture)
        {
            Test262Metadata metadata;
            // A fixture is parsed as a module unless it has a flags line of its own, which then
            // decides.
            metadata.module = fixture;
            const std::string::size_type begin = text.find("/*---");
            if (begin == std::string::npos)
                return metadata;
            const std::string::size_type end = text.find("---*/", begin);
            const std::string front = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
            // The leading newline makes the key match only at the start of a line, not inside a
            // description or an indented value. The same holds for "negative:" below.
            const std::string::size_type flags = front.find("\nflags:");
            if (flags != std::string::npos)
            {
                const std::string line = front.substr(flags, front.find('\n', flags + 1) - flags);
                // Accepts a flag only as a whole word of the list: in "flags: [module, async]" the
                // name "module" stands between '[' and ','. Reading the character before it is
                // within bounds, because the line starts with "\nflags:" and no flag can be found
                // at 0. A flag that ends the line counts as closed by ']'.
                const auto has = [&line](const char* flag) {
                    const std::string::size_type at = line.find(flag);
                    if (at == std::string::npos)
                        return false;
                    const char before = line[at - 1];
                    const char after = at + std::char_traits<char>::length(flag) < line.size()
                                           ? line[at + std::char_traits<char>::length(flag)]
                                           : ']';
                    return (before == '[' || before == ' ' || before == ',') && (after == ']' || after == ',' || after == ' ');
                };
                metadata.module = has("module");
                metadata.onlyStrict = has("onlyStrict");
                metadata.noStrict = has("noStrict");
                metadata.raw = has("raw");
            }
            const std::string::size_type negative = front.find("\nnegative:");
            if (negative != std::string::npos)
            {
                const std::string::size_type phase = front.find("phase:", negative);
                // The 12 characters compared are exactly "phase: parse". With another phase, such
                // as runtime, the flag stays false and the file has to parse like a positive test.
                metadata.negativeParse = phase != std::string::npos && front.compare(phase, 12, "phase: parse") == 0;
            }
            return metadata;
        }

        // Analyses the script and compiles every function the analysis finds compilable; returns
        // why that failed, or "".
        std::string Test262CompileFailure(AtomTable& atoms, CompiledScript& script)
        {
            try
            {
                // The analysis is stored in the script first, since the loop walks its function
                // records and each compilation reads it.
                script.analysis = ResolveScopes(script.program, true, atoms.Intern(core::StringView("arguments")).Get());
                for (const core::Ptr<FunctionRecord>& record : script.analysis->functions)
                {
                    // The code is kept in its record; the first function that throws ends the
                    // loop, so a script yields at most one failure text.
                    if (record->compilable)
                        record->SetCode(CompileFunctionCode(*script.analysis, *record));
                }
            }
            catch (const core::Exception& exception)
            {
                const core::String text = exception.Text();
                return std::string(text.Data(), text.Length());
            }
            return std::string();
        }

        // Parses the text once under the given goal and returns whether that succeeded. On failure
        // only message is set; on success compileFailure gets the result of compiling, which is
        // empty if all went well. Compiling happens here because the script is held only until the
        // return.
        bool Test262Parses(AtomTable& atoms, const std::string& text, bool module, std::string& message,
                           std::string& compileFailure)
        {
            Parser parser(atoms);
            // Its address marks the present stack position. The limit is set 768 KiB below it,
            // which relies on a stack that grows towards lower addresses.
            const char marker = 0;
            // Deep but legitimate nesting in a few tests needs more than the unlimited parse's 150
            // levels; the test thread's stack allows far more.
            parser.SetStackLimit(reinterpret_cast<uint64_t>(&marker) - 768 * 1024);
            const CompiledScriptRef script =
                parser.ParseScript(core::StringView(text.data(), text.data() + text.size()), "test262", module);
            const bool ok = static_cast<bool>(script);
            if (ok)
                compileFailure = Test262CompileFailure(atoms, *script);
            if (!ok)
            {
                const ParseError& error = parser.GetError();
                message = std::string(error.message.Data(), error.message.Length()) + " (" + std::to_string(error.line) +
                          ":" + std::to_string(error.column) + ")";
            }
            return ok;
        }
    }

    TEST(JavaScriptTest262, SyntaxTests)
    {
        SKIP_WITHOUT_CONFORMANCE_SUITES();
        const std::vector<Test262File> files = ReadTest262Bundle(JAVASCRIPT_TEST262_BUNDLE);
        // The build writes the bundle only when it finds the suites as it is configured.
        ASSERT_GT(files.size(), 10000u) << JAVASCRIPT_TEST262_BUNDLE
                                        << " is missing or short: configure the build again now that the suites are there";

        std::set<std::string> expected;
        for (const Test262ExpectedFailure& failure : Test262ExpectedFailures)
            expected.insert(failure.path);
        std::vector<std::string> unexpected;
        std::vector<std::string> stale;
        std::vector<std::string> compileFailures;
        // One atom table serves every run and outlives each parser and script that uses it.
        AtomTable atoms;
        for (const Test262File& entry : files)
        {
            const std::string& file = entry.path;
            const std::string& text = entry.text;
            const bool fixture = file.find("_FIXTURE") != std::string::npos;
            const Test262Metadata metadata = ReadTest262Metadata(text, fixture);
            std::vector<std::pair<std::string, bool>> runs;
            // A module gets a single run with its text unchanged; no strict run is added, as
            // module code is strict already.
            if (metadata.module)
                runs.emplace_back(text, true);
            else
            {
                if (!metadata.onlyStrict)
                    runs.emplace_back(text, false);
                // The prologue takes a line of its own, so error lines reported for a strict run
                // are one higher than in the file. Raw text must not be altered, which rules this
                // run out for it.
                if (!metadata.noStrict && !metadata.raw)
                    runs.emplace_back("\"use strict\";\n" + text, false);
            }
            bool asExpected = true;
            std::string detail;
            for (const auto& [source, module] : runs)
            {
                std::string message;
                std::string compileFailure;
                const bool parsed = Test262Parses(atoms, source, module, message, compileFailure);
                // Gathered apart from the parse result: a compile failure neither makes a file
                // unexpected nor keeps a listed one from being stale.
                if (!compileFailure.empty())
                    compileFailures.push_back(file + ": " + compileFailure);
                // Equal values mean a wrong result: true and true is a negative test that parsed,
                // false and false a positive test that was refused.
                if (parsed == metadata.negativeParse)
                {
                    asExpected = false;
                    // The 13 characters are the prologue added above. This only picks the label in
                    // the report.
                    const bool strict = !module && source.compare(0, 13, "\"use strict\";") == 0;
                    detail += std::string(module ? " [module]" : strict ? " [strict]" : " [sloppy]") +
                              (parsed ? " parsed" : " failed: " + message);
                }
            }
            // A file gets at most one line here, with the details of all its wrong runs joined, so
            // the count reported below is of files and not of runs.
            const bool listed = expected.count(file) != 0;
            if (!asExpected && !listed)
                unexpected.push_back(file + detail);
            else if (asExpected && listed)
                stale.push_back(file);
        }
        std::ostringstream report;
        for (const std::string& line : unexpected)
            report << line << "\n";
        EXPECT_TRUE(unexpected.empty()) << unexpected.size() << " of " << files.size() << " files:\n" << report.str();
        std::ostringstream staleReport;
        for (const std::string& line : stale)
            staleReport << line << "\n";
        EXPECT_TRUE(stale.empty()) << "listed as failing but meet the suite's expectation:\n" << staleReport.str();
        std::ostringstream compileReport;
        for (const std::string& line : compileFailures)
            compileReport << line << "\n";
        EXPECT_TRUE(compileFailures.empty()) << "failed to compile to bytecode:\n" << compileReport.str();
    }
    }
}
