// The layout reference documents of data/layout-reference/, one for each area of layout, laid out by
// a page with the fixed text measurer in the layout tests' 800 x 600 viewport: every element's
// border box must be within 1 px of the box headless Chromium drew for the same document in a test
// font with the fixed measurer's metrics (NAME.boxes beside each document, made by
// tools/make-layout-expectations). Inline boxes, which the web measures as the union of their
// fragments, are not compared, nor are columns and column groups, which have no border box of their
// own (the web reports the extent of the rows they cross). A table is compared with its captions, as
// the web measures the table element by its wrapper box. Boxes listed in data/layout-reference/differences.txt stay out,
// each with the cause of its difference; a listed box that now matches is reported, so that the
// list shrinks as layout improves.

#include "browser/Page.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/layout/LayoutBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace reference_geometry_tests
{
namespace
{
    constexpr float kTolerance = 1.0f;

    struct ExpectedBox
    {
        int index = 0;
        std::string tag;
        std::string id;
        std::string display;
        bool hasBox = false;
        float rect[4] = {0, 0, 0, 0};
    };

    std::string ReadFile(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::vector<ExpectedBox> ReadExpected(const std::string& path)
    {
        std::vector<ExpectedBox> boxes;
        std::ifstream file(path);
        std::string line;
        while (std::getline(file, line))
        {
            if (line.empty() || line[0] == '#')
                continue;
            std::istringstream fields(line);
            ExpectedBox box;
            std::string first;
            fields >> box.index >> box.tag >> box.id >> box.display >> first;
            if (first != "none")
            {
                box.hasBox = true;
                box.rect[0] = std::stof(first);
                fields >> box.rect[1] >> box.rect[2] >> box.rect[3];
            }
            boxes.push_back(box);
        }
        return boxes;
    }

    // differences.txt: "DOCUMENT ID-OR-INDEX CAUSE..." per line; '#' starts a comment line.
    std::map<std::string, std::string> ReadDifferences()
    {
        std::map<std::string, std::string> causes;
        std::ifstream file("data/layout-reference/differences.txt");
        std::string line;
        while (std::getline(file, line))
        {
            if (line.empty() || line[0] == '#')
                continue;
            std::istringstream fields(line);
            std::string document, element, cause;
            fields >> document >> element;
            std::getline(fields, cause);
            causes[document + " " + element] = cause;
        }
        return causes;
    }

    std::vector<browser::dom::Element*> ElementsInOrder(browser::dom::Document* document)
    {
        std::vector<browser::dom::Element*> elements;
        for (browser::dom::Node* node = document; node != nullptr; node = node->NextInTree(document))
            if (browser::dom::IsElement(node))
                elements.push_back(static_cast<browser::dom::Element*>(node));
        return elements;
    }

    // The border box, grown over the captions of a table.
    browser::layout::LayoutRect WrapperRect(const browser::layout::LayoutBox& box)
    {
        browser::layout::LayoutRect r = box.BorderRect();
        if (box.kind != browser::layout::BoxKind::Table && box.kind != browser::layout::BoxKind::InlineTable)
            return r;
        for (const browser::layout::LayoutBox* child : box.children)
            if (child->kind == browser::layout::BoxKind::TableCaption)
            {
                const browser::layout::LayoutRect c = child->MarginBox();
                const float left = std::min(r.x, c.x), top = std::min(r.y, c.y);
                const float right = std::max(r.x + r.width, c.x + c.width);
                const float bottom = std::max(r.y + r.height, c.y + c.height);
                r = {left, top, right - left, bottom - top};
            }
        return r;
    }

    std::string Describe(const float* r)
    {
        char text[96];
        std::snprintf(text, sizeof text, "(%g, %g, %g, %g)", r[0], r[1], r[2], r[3]);
        return text;
    }

    struct Tally
    {
        int compared = 0;
        int within1 = 0;
        int within2 = 0;
    };

    void CompareDocument(const std::string& name, const std::map<std::string, std::string>& differences, Tally& tally)
    {
        const std::string base = "data/layout-reference/" + name;
        const std::string html = ReadFile(base + ".html");
        ASSERT_FALSE(html.empty()) << base << ".html is missing";
        const std::vector<ExpectedBox> expected = ReadExpected(base + ".boxes");
        ASSERT_FALSE(expected.empty()) << base << ".boxes is missing; tools/make-layout-expectations makes it";

        browser::Page page;
        page.SetURL("file:///C:/layout-reference/" + core::String(name.c_str()) + ".html");
        page.LoadHTML(core::StringView(html.c_str()));
        page.Update();
        ASSERT_TRUE(page.boxTree) << name;
        const std::vector<browser::dom::Element*> elements = ElementsInOrder(page.document.Get());

        for (const ExpectedBox& want : expected)
        {
            ASSERT_LT(size_t(want.index), elements.size()) << name << ": the document has fewer elements";
            browser::dom::Element* element = elements[size_t(want.index)];
            ASSERT_EQ(want.tag, std::string(element->NodeName().Data(), element->NodeName().Length()))
                << name << ": element " << want.index << " is another element than Chromium's";
            if (!want.hasBox || want.display == "inline" || want.display == "contents" ||
                want.display == "table-column" || want.display == "table-column-group")
                continue;
            const std::string label = want.id != "-" ? want.id : std::to_string(want.index);
            const auto listed = differences.find(name + " " + label);
            browser::layout::LayoutBox* box = page.boxTree->FindBoxForNode(element);
            float got[4] = {NAN, NAN, NAN, NAN};
            float worst = INFINITY;
            if (box != nullptr)
            {
                const browser::layout::LayoutRect r = WrapperRect(*box);
                got[0] = r.x;
                got[1] = r.y;
                got[2] = r.width;
                got[3] = r.height;
                worst = 0;
                for (int k = 0; k < 4; ++k)
                    worst = std::max(worst, std::fabs(got[k] - want.rect[k]));
            }
            ++tally.compared;
            tally.within1 += worst <= kTolerance ? 1 : 0;
            tally.within2 += worst <= 2.0f ? 1 : 0;
            if (listed != differences.end())
            {
                if (worst <= kTolerance)
                    ADD_FAILURE() << name << " " << label << " (" << want.tag
                                  << ") now matches Chromium: take it off differences.txt";
                continue;
            }
            EXPECT_LE(worst, kTolerance) << name << " " << label << " (" << want.tag << ", " << want.display
                                         << "): ours " << Describe(got) << ", Chromium's " << Describe(want.rect);
        }
    }
}

TEST(ReferenceGeometry, BorderBoxesMatchChromiumsWithinAPixel)
{
    const char* const documents[] = {"block-flow", "floats",      "inline",   "inline-block", "lists",
                                     "tables",     "flex",        "grid",     "positioned",   "replaced",
                                     "forms",      "quirks",      "quirks-body", "docs-sidebar", "baselines",
                                     "line-heights"};
    const std::map<std::string, std::string> differences = ReadDifferences();
    Tally all;
    for (const char* name : documents)
    {
        Tally tally;
        CompareDocument(name, differences, tally);
        std::printf("%-14s %3d boxes, %5.1f%% within 1 px, %5.1f%% within 2 px\n", name, tally.compared,
                    tally.compared ? 100.0 * tally.within1 / tally.compared : 100.0,
                    tally.compared ? 100.0 * tally.within2 / tally.compared : 100.0);
        all.compared += tally.compared;
        all.within1 += tally.within1;
        all.within2 += tally.within2;
    }
    std::printf("%-14s %3d boxes, %5.1f%% within 1 px, %5.1f%% within 2 px\n", "all", all.compared,
                all.compared ? 100.0 * all.within1 / all.compared : 100.0,
                all.compared ? 100.0 * all.within2 / all.compared : 100.0);
}

// Not a test: prints our border box of every element of the document named by the environment
// variable LAYOUT_REFERENCE_DUMP, or of the file it names when it ends in .html (run with --gtest_also_run_disabled_tests), beside Chromium's file.
TEST(ReferenceGeometry, DISABLED_PrintBoxes)
{
    const char* name = std::getenv("LAYOUT_REFERENCE_DUMP");
    ASSERT_NE(name, nullptr);
    const std::string path = std::string(name);
    const std::string html = ReadFile(path.find(".html") != std::string::npos ? path
                                                                             : "data/layout-reference/" + path + ".html");
    browser::Page page;
    page.LoadHTML(core::StringView(html.c_str()));
    page.Update();
    ASSERT_TRUE(page.boxTree);
    const std::vector<browser::dom::Element*> elements = ElementsInOrder(page.document.Get());
    for (size_t i = 0; i < elements.size(); ++i)
    {
        browser::layout::LayoutBox* box = page.boxTree->FindBoxForNode(elements[i]);
        const core::StringView tag = elements[i]->NodeName();
        if (box == nullptr)
        {
            std::printf("%zu %.*s none\n", i, int(tag.Length()), tag.Data());
            continue;
        }
        const browser::layout::LayoutRect r = WrapperRect(*box);
        std::printf("%zu %.*s %g %g %g %g\n", i, int(tag.Length()), tag.Data(), r.x, r.y, r.width, r.height);
    }
}
}
