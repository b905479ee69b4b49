/*
 * Turns suite files and parsed trees into plain strings that tests can compare. A test reads the
 * expected failures once, passes each case's outcome to Check, which also notes the key, and asks
 * for stale entries only when its cases are done. For tree tests, Dump walks a DOM tree through
 * two functions that call each other and append to one string. The functions are inline or defined
 * in the struct, so several test sources can include the header.
 */
#pragma once

// Shared by the html5lib-suite tests: reading the suite's files (in place, from the public test
// suites' html5lib/ folder) and the project's list of expected failures.

#include "browser/dom/Document.h"
#include "core/DirectoryEnumeration.h"
#include "core/FileStream.h"
#include "core/PathName.h"
#include "core/tests/TestSupport.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace html5libtest
{
    inline std::string ReadText(const std::string& path)
    {
        return core::test::Std(core::ReadTextFile(core::PathName(core::StringView(path.c_str()))));
    }

    // A file or folder of the suite, as in "tokenizer/test1.test".
    inline std::string SuitePath(const std::string& relative) { return core::test::ConformancePath("html5lib/" + relative); }

    // The project's data/html5lib/expected-failures.txt: "suite<TAB>file<TAB>case<TAB>reason" per line, "#" comments.
    struct ExpectedFailures
    {
        std::map<std::string, std::string> reasons; // "suite\tfile\tcase" -> reason
        // Each key given to Check, listed or not; Stale reports the listed keys that are missing
        // here.
        std::set<std::string> seen;

        static ExpectedFailures Read()
        {
            ExpectedFailures list;
            const std::string text = ReadText("data/html5lib/expected-failures.txt");
            size_t start = 0;
            while (start < text.size())
            {
                size_t end = text.find('\n', start);
                // A last line without a newline still counts; start then moves past the end of the
                // text and the loop stops.
                if (end == std::string::npos)
                    end = text.size();
                const std::string line = text.substr(start, end - start);
                start = end + 1;
                // A "#" marks a comment only in the first column, so a case field such as "#3"
                // further along the line does no harm.
                if (line.empty() || line[0] == '#')
                    continue;
                // The split is at the last tab because the key holds tabs itself:
                // "encoding\ttests1.dat\t#3\twhy" gives the key "encoding\ttests1.dat\t#3" and the
                // reason "why". A reason therefore can't contain a tab. When a key is listed
                // twice, the later reason wins.
                const size_t last = line.rfind('\t');
                if (last == std::string::npos)
                    continue;
                list.reasons[line.substr(0, last)] = line.substr(last + 1);
            }
            return list;
        }

        // A listed case must still fail; any other must pass.
        void Check(const std::string& key, const std::string& got, const std::string& want, const std::string& input = "")
        {
            // Looked up with count, since operator[] would add the key to the list and make it
            // look like an expected failure.
            const bool listed = reasons.count(key) != 0;
            // Noted before the comparison and whatever its outcome, so a listed case that now
            // passes is reported once, here, and not as stale too.
            seen.insert(key);
            if (listed)
                EXPECT_NE(got, want) << "listed as an expected failure but passes: " << key;
            else
                EXPECT_EQ(got, want) << key << "\n" << input;
        }

        // Listed cases of one suite that no longer exist.
        std::vector<std::string> Stale(const std::string& suite) const
        {
            std::vector<std::string> stale;
            // The tab is part of the compared prefix, so asking for "encoding" does not pick up a
            // suite whose name merely starts that way. Entries of other suites are left alone, as
            // one test does not run their cases.
            for (const auto& entry : reasons)
                if (entry.first.compare(0, suite.size() + 1, suite + "\t") == 0 && seen.count(entry.first) == 0)
                    stale.push_back(entry.first);
            return stale;
        }
    };

    // The files of a suite folder with the given ending, sorted by name.
    inline std::vector<std::string> FilesEndingWith(const std::string& folder, const std::string& suffix)
    {
        std::vector<std::string> names;
        for (core::DirectoryEnumerator files{core::PathName(core::StringView(folder.c_str()))}; !files.AtEnd(); files.Next())
        {
            const std::string name = core::test::Std(files.FileNameUtf8());
            // The name must be longer than the ending, so a file called just ".test" is left out
            // for the ending ".test". The names come back without their folder.
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(name);
        }
        // Directory enumeration promises no useful order; sorting keeps runs and their messages
        // alike on every machine.
        std::sort(names.begin(), names.end());
        return names;
    }

    // The suite's tree format: one "| "-prefixed line per node, attributes sorted, template contents under "content".
    inline std::string Indent(int depth) { return "| " + std::string(static_cast<size_t>(depth) * 2, ' '); }

    // Declared ahead because DumpChildren and DumpNode call each other.
    inline void DumpNode(const browser::dom::Node* node, int depth, std::string& out);

    // The depth is that of the children's own lines; the parent itself is not printed.
    inline void DumpChildren(const browser::dom::Node* parent, int depth, std::string& out)
    {
        for (const core::Ptr<browser::dom::Node>& child : parent->children)
            DumpNode(child.Get(), depth, out);
    }

    inline void DumpNode(const browser::dom::Node* node, int depth, std::string& out)
    {
        // The node type decides which class the node is cast to, so each case must name the class
        // that carries that type.
        switch (node->nodeType)
        {
        case browser::dom::DocumentTypeNodeType:
        {
            const browser::dom::DocumentType* doctype = static_cast<const browser::dom::DocumentType*>(node);
            out += Indent(depth) + "<!DOCTYPE " + core::test::Std(doctype->name);
            // One identifier is enough to print both, the absent one as an empty pair of quotes: a
            // system identifier "x" alone gives <!DOCTYPE html "" "x">.
            if (!doctype->publicId.IsEmpty() || !doctype->systemId.IsEmpty())
                out += " \"" + core::test::Std(doctype->publicId) + "\" \"" + core::test::Std(doctype->systemId) + "\"";
            out += ">\n";
            return;
        }
        case browser::dom::TextNodeType:
            // The text is written unescaped, so a newline in it starts an output line without the
            // "| " prefix.
            out += Indent(depth) + "\"" + core::test::Std(static_cast<const browser::dom::Text*>(node)->data) + "\"\n";
            return;
        case browser::dom::CommentNodeType:
            out += Indent(depth) + "<!-- " + core::test::Std(static_cast<const browser::dom::Comment*>(node)->data) + " -->\n";
            return;
        case browser::dom::ProcessingInstructionNodeType:
        {
            const browser::dom::ProcessingInstruction* pi = static_cast<const browser::dom::ProcessingInstruction*>(node);
            out += Indent(depth) + "<?" + core::test::Std(pi->target) + " " + core::test::Std(pi->data) + ">\n";
            return;
        }
        case browser::dom::ElementNodeType:
        {
            const browser::dom::Element* element = static_cast<const browser::dom::Element*>(node);
            std::string prefix;
            if (element->namespaceId == browser::dom::SVGNamespace)
                prefix = "svg ";
            else if (element->namespaceId == browser::dom::MathMLNamespace)
                prefix = "math ";
            out += Indent(depth) + "<" + prefix + core::test::Std(element->localName) + ">\n";
            // Attributes are collected first because they are sorted with their namespace prefix
            // in place: xlink:href=a becomes xlink href="a" and sorts under "xlink".
            std::vector<std::string> attributes;
            for (const browser::dom::Attribute& attribute : element->attributes)
            {
                std::string name = core::test::Std(attribute.name);
                if (attribute.namespaceId == browser::dom::XLinkNamespace)
                    name = "xlink " + name;
                else if (attribute.namespaceId == browser::dom::XMLNamespace)
                    name = "xml " + name;
                else if (attribute.namespaceId == browser::dom::XMLNSNamespace)
                    name = "xmlns " + name;
                attributes.push_back(name + "=\"" + core::test::Std(attribute.value) + "\"");
            }
            std::sort(attributes.begin(), attributes.end());
            for (const std::string& attribute : attributes)
                out += Indent(depth + 1) + attribute + "\n";
            // Template contents are held apart from the children, so they need a walk of their
            // own: "content" stands one level below the element and its nodes two. A shadow root
            // is not visited, so it does not show in the dump.
            if (element->templateContents)
            {
                out += Indent(depth + 1) + "content\n";
                DumpChildren(element->templateContents.Get(), depth + 2, out);
            }
            DumpChildren(element, depth + 1, out);
            return;
        }
        default:
            // Other nodes, such as a document or a fragment, get no line, and their children stay
            // at the same depth.
            DumpChildren(node, depth, out);
            return;
        }
    }

    inline std::string Dump(const browser::dom::Node* root)
    {
        std::string out;
        DumpChildren(root, 0, out);
        // The suite's expected trees are compared without a final newline. A root with no children
        // gives an empty string, hence the check before back().
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }

}
