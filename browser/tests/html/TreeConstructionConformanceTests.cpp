// Runs every case of the html5lib suite's tree-construction tests (html5lib/html5lib-tests, read in
// place from the public test suites' html5lib/tree-construction/) through the tree builder, dumps the result in the
// suite's format and compares it line by line. Fragment cases go through ParseFragment with a
// context element in its namespace; cases marked #script-on or #script-off run with that scripting
// flag, the others in both modes. Expected failures are listed with their reasons in
// data/html5lib/expected-failures.txt.

#include "Html5libSupport.h"

#include "browser/html/HtmlTreeBuilder.h"

#include <gtest/gtest.h>

namespace tree_construction_conformance_tests
{
using core::test::Std;
using namespace browser::dom;
using html5libtest::Dump;

namespace
{
    // One case of a suite file: ReadCases fills it, RunCase parses its data, and the test compares
    // the resulting dump with its document.
    struct TreeCase
    {
        // Counts from 1 within its file and becomes part of the expected-failure key, so a case
        // inserted into a suite file shifts the keys of those after it.
        int index = 0;
        std::string data;
        std::string fragmentContext; // empty: a whole document
        int scripting = -1;          // -1 both, 0 off, 1 on
        std::string document;
    };

    // Splits the text into lines, then walks them with the current section as its state. Lines of
    // sections that are not stored, such as #errors, are passed over.
    std::vector<TreeCase> ReadCases(const std::string& text)
    {
        std::vector<TreeCase> cases;
        std::vector<std::string> lines;
        size_t start = 0;
        // The bound is inclusive, so text ending in a newline yields one last empty line: "a\n"
        // gives "a" and "". The loop still ends, because start then becomes size + 1.
        while (start <= text.size())
        {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        std::string section;
        TreeCase current;
        // Stores the case collected so far. An empty section means that no heading has been seen
        // yet, so there is nothing to store.
        auto finish = [&] {
            if (section.empty())
                return;
            // The document section ends with the blank line that separates cases.
            while (!current.document.empty() && current.document.back() == '\n')
                current.document.pop_back();
            current.index = static_cast<int>(cases.size()) + 1;
            cases.push_back(current);
            // Without this reset the next case would inherit the scripting flag and fragment
            // context and append to the old data.
            current = TreeCase();
        };
        std::string dataText;
        bool firstDataLine = true;
        for (size_t i = 0; i < lines.size(); ++i)
        {
            const std::string& line = lines[i];
            // Starts a case only at the top of the file or after a #document section; inside #data
            // the same line is input for the parser.
            if (line == "#data" && (section.empty() || section == "#document"))
            {
                finish();
                section = "#data";
                firstDataLine = true;
                continue;
            }
            // Inside #document these words are not headings, since a text node with a newline in
            // it can put such a line into the expected dump.
            if (!line.empty() && line[0] == '#' && section != "#document" &&
                (line == "#errors" || line == "#new-errors" || line == "#document-fragment" || line == "#script-on" ||
                 line == "#script-off" || line == "#document"))
            {
                section = line;
                if (line == "#script-on")
                    current.scripting = 1;
                else if (line == "#script-off")
                    current.scripting = 0;
                continue;
            }
            if (section == "#data")
            {
                // The newline goes between lines, never after the last. The flag is needed because
                // the first line may itself be empty: "" and "x" must give "\nx", which a test for
                // empty data would turn into "x".
                if (!firstDataLine)
                    current.data += "\n";
                current.data += line;
                firstDataLine = false;
            }
            else if (section == "#document-fragment")
                current.fragmentContext = line;
            else if (section == "#document")
                current.document += line + "\n";
        }
        // No #data line follows the last case, so it is stored here.
        finish();
        (void)dataText;
        return cases;
    }

    std::string RunCase(const TreeCase& test, bool scripting)
    {
        // The view is built from both ends of the string, so a NUL byte in the data does not cut
        // the input short.
        const core::StringView input(test.data.data(), test.data.data() + test.data.size());
        browser::HtmlTreeBuilder builder;
        builder.scripting = scripting;
        if (test.fragmentContext.empty())
        {
            builder.SetInput(input, nullptr);
            builder.Run();
            builder.Finish();
            core::Ptr<Document> document = builder.TakeDocument();
            return Dump(document.Get());
        }
        std::string name = test.fragmentContext;
        uint8_t namespaceId = HTMLNamespace;
        // The space belongs to the prefix: "svg path" becomes the SVG element "path", while a bare
        // "svg" remains an HTML element name.
        if (name.compare(0, 4, "svg ") == 0)
        {
            namespaceId = SVGNamespace;
            name = name.substr(4);
        }
        else if (name.compare(0, 5, "math ") == 0)
        {
            namespaceId = MathMLNamespace;
            name = name.substr(5);
        }
        Element context(core::StringView(name.c_str()), namespaceId);
        core::Ptr<DocumentFragment> fragment = builder.ParseFragment(input, &context);
        return Dump(fragment.Get());
    }
}

TEST(HtmlTreeBuilderConformance, Html5libTreeConstructionSuite)
{
    SKIP_WITHOUT_CONFORMANCE_SUITES();
    html5libtest::ExpectedFailures expected = html5libtest::ExpectedFailures::Read();
    const std::vector<std::string> files = html5libtest::FilesEndingWith(html5libtest::SuitePath("tree-construction"), ".dat");
    // Without this, an empty folder listing would run no case at all and go unnoticed here.
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files)
    {
        for (const TreeCase& test : ReadCases(html5libtest::ReadText(html5libtest::SuitePath("tree-construction/" + file))))
        {
            for (int scripting = 0; scripting < 2; ++scripting)
            {
                // A case with -1 runs in both passes; one with 1 skips the first pass and runs in
                // the second.
                if (test.scripting != -1 && test.scripting != scripting)
                    continue;
                // The key names file, case and mode, as in "tree", "tests1.dat", "#3 script-off"
                // joined by tabs, so one mode can be listed as failing without the other.
                const std::string key = "tree\t" + file + "\t#" + std::to_string(test.index) + (scripting ? " script-on" : " script-off");
                expected.Check(key, RunCase(test, scripting != 0), test.document, test.data);
            }
        }
    }
    // Asked only after all files have run, because until then a listed case may simply not have
    // been reached.
    for (const std::string& stale : expected.Stale("tree"))
        ADD_FAILURE() << "listed as an expected failure but gone: " << stale;
}
}
