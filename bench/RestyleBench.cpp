// Style resolution of whole documents (no peer times style alone; the page benchmarks compare
// style and layout together):
// - full restyles of generated documents of 10,000, 30,000 and 100,000 elements against 200, 600
//   and 2,000 generated rules (tag, class, id, attribute, descendant and child combinators,
//   :nth-child, ::before, custom properties and var()), in elements per second, with the growth
//   of the time along each axis;
// - incremental restyles through the restyle tracker: a class toggled on the body and on one
//   leaf, with and without a ::first-letter rule; one rule inserted and deleted again; 5,000
//   classes set on one element;
// - "restyle-toggle": a class toggled on one leaf and on one list item among 10,000, 30,000 and
//   100,000 elements, the style pass alone and with the box tree rebuilt over the previous one
//   and laid out (fixed text measurer), best and median of the rounds; an attribute and the style
//   attribute of the leaf changed; the leaf's three changes among 1,000,000 elements;
// - "restyle-delete": every rule of sheets of 3,000, 10,000 and 30,000 rules deleted from the front,
//   the tracker's marking and the sheet's edit timed apart, with the growth along the rule count;
// - hostile pages: thirty cascade layers each holding revert-layer, a document 100,000 elements
//   deep, and the style of its deepest element asked alone (as getComputedStyle asks it, with the
//   container sizes a page gives) at 10,000 and 100,000 deep;
// - the memory a styled tree of 100,000 elements holds at its peak, and per element.
// - "restyle-million": full restyles of 1,000,000 elements (300,000 with --quick) against 200, 600
//   and 2,000 rules, once each, beside the 100,000-element page of the same rules;
// - "restyle-reaching": classes toggled that rules reach through "+", "~" and :has() (the subject
//   a sibling, an ancestor, or an ancestor's previous sibling) at 10,000, 100,000 and 1,000,000
//   elements, the style pass after each and the elements it restyled
//   (VESKARIND_BENCH_REACHING=TEXT runs only the cases whose label holds the text);
// - VESKARIND_BENCH_FULL=ELEMENTS:RULES[:ROUNDS] makes "restyle" run that one full restyle alone;
// - "restyling-memory": the memory row alone (in a fresh process when named alone);
//   tools/wine-run build/bench/veskarind_bench.exe [--quick] restyle
#include "bench/Bench.h"

#ifdef VESKARIND_HAVE_BROWSER

#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/layout/BoxTree.h"
#include "browser/layout/FixedTextMeasurer.h"
#include "browser/layout/LayoutEntry.h"
#include "browser/style/DocumentRestyle.h"
#include "browser/style/RestyleTracker.h"
#include "browser/style/StyleResolver.h"
#include "browser/style/StyledNode.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    using bench::g_sink;

    constexpr int kRestyleBenchClasses = 100;

    // A document of about `elements` elements: sections of ten groups, each group a div holding a
    // paragraph (with a span and an em) and a list of three items; classes, ids and attributes
    // drawn from a seeded sequence.
    std::string RestyleBenchDocument(int elements, uint64_t seed)
    {
        std::string html = "<!DOCTYPE html><html><head></head><body class=page>";
        int made = 3;
        int group = 0;
        auto cls = [&]() { return "c" + std::to_string(bench::Random64(seed) % kRestyleBenchClasses); };
        while (made < elements)
        {
            if (group % 10 == 0)
            {
                if (group != 0)
                    html += "</section>";
                html += "<section class=" + cls() + ">";
                ++made;
            }
            html += "<div class=\"" + cls() + "\"><p id=e" + std::to_string(group) + " class=" + cls() +
                    ">Some text <span class=" + cls() + " data-k" + std::to_string(bench::Random64(seed) % 20) +
                    "=1>in a span</span> and <em>more</em></p><ul><li class=" + cls() + ">one</li><li>two</li><li class=" +
                    cls() + ">three</li></ul></div>";
            made += 8;
            ++group;
        }
        html += "</section></body></html>";
        return html;
    }

    // `count` rules, cycling through the selector shapes a page uses.
    std::string RestyleBenchSheet(int count, uint64_t seed, int groups)
    {
        static const char* const tags[] = {"div", "p", "span", "em", "ul", "li", "section"};
        std::string css;
        for (int i = 0; i < count; ++i)
        {
            const std::string k = std::to_string(bench::Random64(seed) % kRestyleBenchClasses);
            const std::string n = std::to_string(i % 50 + 1);
            switch (i % 10)
            {
            case 0: css += ".c" + k + " { color: rgb(" + n + ", 10, 20) }\n"; break;
            case 1: css += "#e" + std::to_string(bench::Random64(seed) % groups) + " { margin-left: " + n + "px }\n"; break;
            case 2: css += std::string(tags[i % 7]) + " { padding-top: " + n + "px }\n"; break;
            case 3: css += "[data-k" + std::to_string(i % 20) + "] { font-weight: bold }\n"; break;
            case 4: css += "div.c" + k + " p { line-height: 1.5 }\n"; break;
            case 5: css += "ul > li.c" + k + " { border-top: 1px solid red }\n"; break;
            case 6: css += "li:nth-child(" + std::to_string(i % 3 + 2) + "n+1) { margin-top: 2px }\n"; break;
            case 7: css += ".c" + k + "::before { content: 'x'; color: blue }\n"; break;
            case 8: css += ".c" + k + " { --v" + n + ": " + n + "px }\n"; break;
            default: css += ".c" + k + " span { margin-right: var(--v" + n + ", 1px) }\n"; break;
            }
        }
        return css;
    }

    struct RestyleBenchPage
    {
        core::Ptr<browser::dom::Document> document;
        browser::css::StyleSheet sheet;
        browser::style::StyleResolver resolver;
        browser::style::RestyleTracker tracker;
        core::Ptr<browser::style::StyledNode> root;

        RestyleBenchPage(int elements, int rules, const std::string& extraRules = "")
        {
            uint64_t seed = 0x5EED0000u + static_cast<uint64_t>(elements);
            document = browser::HtmlTreeBuilder::ParseDocument(RestyleBenchDocument(elements, seed).c_str(), false);
            seed = 0xC55u + static_cast<uint64_t>(rules);
            const std::string css = RestyleBenchSheet(rules, seed, elements / 8) + extraRules;
            sheet = browser::css::StyleSheet::Parse(css.c_str());
            resolver.AddSheet(nullptr, &sheet, "", nullptr);
        }
        ~RestyleBenchPage()
        {
            if (document.Get() != nullptr)
                document->styleTracker = nullptr;
        }

        // The page's style pass, as the page controller runs it.
        void StylePass()
        {
            if (tracker.fullRestyle != 0 || root.Get() == nullptr)
                root = resolver.RestyleDocument(document.Get());
            else if (tracker.changed != 0)
                root = resolver.UpdateDocument(static_cast<core::Ptr<browser::style::StyledNode>&&>(root), document.Get(),
                                               tracker.MarkedNodes());
            core::Array<const browser::css::SheetIndex*> indexes;
            for (const browser::css::StyleSheet* inUse : resolver.SheetsInUse())
                indexes.PushBack(&inUse->index.dependencies);
            tracker.StylePassDone(document.Get(), indexes);
        }

        void Track()
        {
            document->styleTracker = &tracker;
            StylePass();
        }
    };

    // ---- full restyles

    void RunFullRestyles(bool quick)
    {
        const int sizes[] = {10000, 30000, 100000};
        const int ruleCounts[] = {200, 600, 2000};
        const int sizeCount = quick ? 2 : 3;
        const int ruleCountCount = quick ? 2 : 3;
        double times[3][3] = {};
        std::printf("full restyle (best of 3; 100,000 elements once):\n");
        for (int s = 0; s < sizeCount; ++s)
            for (int r = 0; r < ruleCountCount; ++r)
            {
                RestyleBenchPage page(sizes[s], ruleCounts[r]);
                uint64_t styled = 0;
                const auto once = [&] {
                    core::Ptr<browser::style::StyledNode> root = page.resolver.RestyleDocument(page.document.Get());
                    styled = page.resolver.RestyledCount();
                    g_sink = g_sink + root->children.Count();
                };
                double took;
                if (sizes[s] >= 100000)
                {
                    const double start = bench::Now();
                    once();
                    took = bench::Now() - start;
                }
                else
                    took = bench::Seconds(once);
                times[s][r] = took;
                std::printf("  %7d elements (%llu styled nodes), %5d rules: %9.1f ms  %10.0f elements/s\n", sizes[s],
                            static_cast<unsigned long long>(styled), ruleCounts[r], took * 1e3, styled / took);
                std::fflush(stdout);
            }
        std::printf("growth of the time:\n");
        for (int r = 0; r < ruleCountCount; ++r)
            for (int s = 1; s < sizeCount; ++s)
                std::printf("  %5d rules: %d -> %d elements (x%.1f): time x%.2f\n", ruleCounts[r], sizes[s - 1], sizes[s],
                            double(sizes[s]) / sizes[s - 1], times[s][r] / times[s - 1][r]);
        for (int s = 0; s < sizeCount; ++s)
            for (int r = 1; r < ruleCountCount; ++r)
                std::printf("  %7d elements: %d -> %d rules (x%.1f): time x%.2f\n", sizes[s], ruleCounts[r - 1],
                            ruleCounts[r], double(ruleCounts[r]) / ruleCounts[r - 1], times[s][r] / times[s][r - 1]);
    }

    // ---- incremental restyles

    // Median time of a change and the style pass after it, done and undone `rounds` times each;
    // the elements restyled by the last pass.
    template <typename Change>
    void RestyleBenchIncremental(const char* what, RestyleBenchPage& page, int rounds, Change change)
    {
        std::vector<double> times;
        uint64_t restyled = 0;
        for (int round = 0; round < rounds * 2; ++round)
        {
            const double start = bench::Now();
            change(round % 2 == 0);
            page.StylePass();
            times.push_back(bench::Now() - start);
            if (round % 2 == 0)
                restyled = page.resolver.RestyledCount();
        }
        std::printf("  %-58s %9.3f ms  %7llu elements restyled\n", what, bench::Median(times) * 1e3,
                    static_cast<unsigned long long>(restyled));
        std::fflush(stdout);
    }

    browser::dom::Element* RestyleBenchLeaf(browser::dom::Document* document)
    {
        browser::dom::Element* leaf = nullptr;
        for (browser::dom::Node* node = document; node != nullptr; node = node->NextInTree(document))
            if (browser::dom::IsElement(node) && static_cast<browser::dom::Element*>(node)->IsHTML("em"))
                leaf = static_cast<browser::dom::Element*>(node);
        return leaf;
    }

    void RunIncrementalRestyles(bool quick)
    {
        const int elements = quick ? 10000 : 30000;
        const int rounds = quick ? 3 : 5;
        std::printf("incremental restyle through the restyle tracker (%d elements, 600 rules, median):\n", elements);
        for (int firstLetter = 0; firstLetter < 2; ++firstLetter)
        {
            RestyleBenchPage page(elements, 600, firstLetter ? "p::first-letter { color: red; font-size: 2em }\n" : "");
            page.Track();
            browser::dom::Element* body = page.document->Body();
            browser::dom::Element* leaf = RestyleBenchLeaf(page.document.Get());
            const char* suffix = firstLetter ? " (with ::first-letter)" : "";
            RestyleBenchIncremental((std::string("class toggled on the body") + suffix).c_str(), page, rounds,
                                    [&](bool on) { body->SetAttribute("class", on ? "page c7" : "page"); });
            RestyleBenchIncremental((std::string("class toggled on one leaf") + suffix).c_str(), page, rounds,
                                    [&](bool on) { leaf->SetAttribute("class", on ? "c7" : ""); });
        }
        RestyleBenchPage page(elements, 600);
        page.Track();
        RestyleBenchIncremental("one rule inserted, then deleted (sheet re-indexed)", page, rounds, [&](bool on) {
            browser::css::StyleSheet& sheet = page.sheet;
            core::Array<const browser::css::Rule*> changed;
            if (on)
            {
                browser::css::InsertRuleText(sheet.rules, ".c7 span { color: teal }", sheet.rules.Count(), 0);
                sheet.Reindex();
                changed.PushBack(sheet.rules[sheet.rules.Count() - 1].Get());
                page.tracker.RulesChanged(sheet, changed, true);
            }
            else
            {
                changed.PushBack(sheet.rules[sheet.rules.Count() - 1].Get());
                page.tracker.RulesChanged(sheet, changed, true);
                browser::css::DeleteRuleAt(sheet.rules, sheet.rules.Count() - 1);
                sheet.Reindex();
            }
            page.resolver.ResetSheets();
            page.resolver.AddSheet(nullptr, &sheet, "", nullptr);
        });
        std::string many;
        for (int i = 0; i < 5000; ++i)
            many += "x" + std::to_string(i) + (i % 50 == 0 ? " c" + std::to_string(i % kRestyleBenchClasses) : "") + " ";
        browser::dom::Element* leaf = RestyleBenchLeaf(page.document.Get());
        RestyleBenchIncremental("5,000 classes set on one element, then removed", page, rounds,
                                [&](bool on) { leaf->SetAttribute("class", on ? many.c_str() : ""); });
    }

    // ---- hostile pages

    void RunHostileRestyles(bool quick)
    {
        std::printf("hostile pages:\n");
        const int elements = quick ? 3000 : 10000;
        std::string layered;
        std::string flat;
        for (int layer = 0; layer < 30; ++layer)
        {
            const std::string value = layer == 0 ? "red" : "revert-layer";
            layered += "@layer l" + std::to_string(layer) + " { p, span { color: " + value + "; margin-left: " +
                       (layer == 0 ? std::string("3px") : value) + " } }\n";
            flat += "p, span { color: red; margin-left: 3px }\n";
        }
        RestyleBenchPage layeredPage(elements, 0, layered);
        RestyleBenchPage flatPage(elements, 0, flat);
        const double layeredTime = bench::Seconds([&] {
            core::Ptr<browser::style::StyledNode> root = layeredPage.resolver.RestyleDocument(layeredPage.document.Get());
            g_sink = g_sink + root->children.Count();
        });
        const double flatTime = bench::Seconds([&] {
            core::Ptr<browser::style::StyledNode> root = flatPage.resolver.RestyleDocument(flatPage.document.Get());
            g_sink = g_sink + root->children.Count();
        });
        std::printf("  thirty layers each reverting the last (%d elements): %.1f ms; the same rules unlayered: %.1f ms "
                    "(x%.2f)\n",
                    elements, layeredTime * 1e3, flatTime * 1e3, layeredTime / flatTime);

        const int depth = 100000;
        browser::dom::Document document;
        browser::dom::Node* parent =
            document.AppendChild(core::Ptr<browser::dom::Node>(new browser::dom::Element("html", browser::dom::HTMLNamespace)));
        parent = browser::dom::AppendFreshChild(
            parent, core::Ptr<browser::dom::Node>(new browser::dom::Element("body", browser::dom::HTMLNamespace)), &document);
        for (int i = 0; i < depth; ++i)
            parent = browser::dom::AppendFreshChild(
                parent, core::Ptr<browser::dom::Node>(new browser::dom::Element("b", browser::dom::HTMLNamespace)), &document);
        browser::css::StyleSheet sheet = browser::css::StyleSheet::Parse("b > b { color: red } b { --d: 1px }");
        browser::style::StyleResolver resolver;
        resolver.AddSheet(nullptr, &sheet, "", nullptr);
        core::Ptr<browser::style::StyledNode> root;
        double start = bench::Now();
        root = resolver.RestyleDocument(&document);
        const double fullTime = bench::Now() - start;
        static_cast<browser::dom::Element*>(parent)->restyleFlags = browser::style::kRestyleSelf;
        for (browser::dom::Node* node = parent->parent; node != nullptr; node = node->parent)
            node->restyleFlags |= browser::style::kRestyleDescendant;
        start = bench::Now();
        root = resolver.UpdateDocument(static_cast<core::Ptr<browser::style::StyledNode>&&>(root), &document);
        const double bottomTime = bench::Now() - start;
        start = bench::Now();
        root.Reset();
        const double freeTime = bench::Now() - start;
        std::printf("  %d elements deep: full restyle %.1f ms, restyle of the deepest one %.1f ms, freeing the tree %.1f ms\n",
                    depth, fullTime * 1e3, bottomTime * 1e3, freeTime * 1e3);
        // getComputedStyle of the deepest element, with the container sizes a page always gives (none
        // of the ancestors is a container), at two depths to show the growth.
        double queryTimes[2] = {};
        for (int run = 0; run < 2; ++run)
        {
            const int queryDepth = run == 0 ? depth / 10 : depth;
            browser::dom::Element* deepest = static_cast<browser::dom::Element*>(document.Body());
            for (int i = 0; i < queryDepth; ++i)
                deepest = static_cast<browser::dom::Element*>(deepest->FirstChild());
            browser::style::StyleResolver queryResolver;
            queryResolver.AddSheet(nullptr, &sheet, "", nullptr);
            browser::style::ContainerSizes sizes;
            queryResolver.SetContainerSizes(&sizes, 1);
            start = bench::Now();
            g_sink = g_sink + static_cast<uint64_t>(queryResolver.ComputeStyle(&document, deepest, nullptr).fontSize);
            queryTimes[run] = bench::Now() - start;
        }
        std::printf("  the style of the deepest element asked alone: %d deep %.1f ms, %d deep %.1f ms (x%.1f for x10)\n",
                    depth / 10, queryTimes[0] * 1e3, depth, queryTimes[1] * 1e3, queryTimes[1] / queryTimes[0]);
        std::fflush(stdout);
    }

    // ---- memory

    void RunRestyleMemory(bool quick)
    {
        const int elements = quick ? 30000 : 100000;
        RestyleBenchPage page(elements, 600);
        uint64_t styled = 0;
        const double peak = bench::PeakPrivateMiB([&] {
            core::Ptr<browser::style::StyledNode> root = page.resolver.RestyleDocument(page.document.Get());
            styled = page.resolver.RestyledCount();
            g_sink = g_sink + root->children.Count();
        });
        std::printf("memory: a full restyle of %d elements (%llu styled nodes, 600 rules) rises by at most %.1f MiB, "
                    "%.0f bytes per styled node; a record is %zu bytes, its computed style %zu\n",
                    elements, static_cast<unsigned long long>(styled), peak,
                    styled != 0 ? peak * 1048576.0 / static_cast<double>(styled) : 0.0, sizeof(browser::style::StyledNode),
                    sizeof(browser::style::ComputedStyle));
    }

    // VESKARIND_BENCH_FULL=ELEMENTS:RULES[:ROUNDS] runs only that page's full restyle, ROUNDS times
    // (10 unless given), so that a profile holds little but the restyle.
    bool RunOneFullRestyle()
    {
        const char* only = std::getenv("VESKARIND_BENCH_FULL");
        int elements = 0, rules = 0, rounds = 10;
        if (only == nullptr)
            return false;
        if (std::sscanf(only, "%d:%d:%d", &elements, &rules, &rounds) < 2 || elements <= 0 || rules <= 0 ||
            rounds <= 0)
        {
            std::fprintf(stderr, "VESKARIND_BENCH_FULL=%s is not ELEMENTS:RULES[:ROUNDS] with positive whole numbers;"
                                 " running the whole bench.\n", only);
            return false;
        }
        RestyleBenchPage page(elements, rules);
        uint64_t styled = 0;
        double best = 1e30;
        for (int round = 0; round < rounds; ++round)
        {
            const double start = bench::Now();
            core::Ptr<browser::style::StyledNode> root = page.resolver.RestyleDocument(page.document.Get());
            best = std::min(best, bench::Now() - start);
            styled = page.resolver.RestyledCount();
            g_sink = g_sink + root->children.Count();
        }
        std::printf("full restyle, %d elements (%llu styled nodes), %d rules, best of %d: %.1f ms  %.0f elements/s\n",
                    elements, static_cast<unsigned long long>(styled), rules, rounds, best * 1e3, styled / best);
        return true;
    }

    void RunRestyle(bool quick)
    {
        if (RunOneFullRestyle())
            return;
        RunFullRestyles(quick);
        RunIncrementalRestyles(quick);
        RunHostileRestyles(quick);
        RunRestyleMemory(quick);
    }
}

VESKARIND_BENCH("restyle", RunRestyle);
// The memory row alone, in a process that ran nothing before it when named alone: what earlier rows
// leave free in the heap lowers the rise the full bench shows. Named so that "restyle" does not run
// it twice.
VESKARIND_BENCH("restyling-memory", RunRestyleMemory);

namespace
{
    // One toggle size: the change done and undone `rounds` times each; best and median.
    template <typename Change>
    void RestyleToggleRow(const char* what, int elements, int rounds, Change change)
    {
        std::vector<double> times;
        for (int round = 0; round < rounds * 2; ++round)
        {
            const double start = bench::Now();
            change(round % 2 == 0);
            times.push_back(bench::Now() - start);
        }
        std::printf("  %-44s %7d elements: best %8.3f ms  median %8.3f ms\n", what, elements,
                    *std::min_element(times.begin(), times.end()) * 1e3, bench::Median(times) * 1e3);
        std::fflush(stdout);
    }

    browser::dom::Element* RestyleToggleListItem(browser::dom::Document* document)
    {
        int seen = 0;
        browser::dom::Element* middle = nullptr;
        for (browser::dom::Node* node = document; node != nullptr; node = node->NextInTree(document))
            if (browser::dom::IsElement(node) && static_cast<browser::dom::Element*>(node)->IsHTML("li") && ++seen % 2 == 0)
                middle = static_cast<browser::dom::Element*>(node);
        return middle;
    }

    // The changes of one leaf that restyle only the leaf, style pass alone: a class, an attribute
    // that rules select on, and the style attribute.
    void RestyleToggleLeafRows(RestyleBenchPage& page, browser::dom::Element* leaf, int elements, int rounds)
    {
        RestyleToggleRow("on one leaf, style pass", elements, rounds, [&](bool on) {
            leaf->SetAttribute("class", on ? "c7" : "");
            page.StylePass();
        });
        RestyleToggleRow("an attribute on one leaf, style pass", elements, rounds, [&](bool on) {
            if (on)
                leaf->SetAttribute("data-k3", "1");
            else
                leaf->RemoveAttribute("data-k3");
            page.StylePass();
        });
        RestyleToggleRow("one leaf's style attribute, style pass", elements, rounds, [&](bool on) {
            leaf->SetAttribute("style", on ? "color: red; margin-left: 3px" : "color: blue");
            page.StylePass();
        });
    }

    void RunRestyleToggle(bool quick)
    {
        const int sizes[] = {10000, 30000, 100000};
        const int rounds = quick ? 3 : 7;
        std::printf("a class toggled through the restyle tracker (600 rules):\n");
        for (int s = 0; s < (quick ? 2 : 3); ++s)
        {
            RestyleBenchPage page(sizes[s], 600);
            page.Track();
            browser::dom::Element* leaf = RestyleBenchLeaf(page.document.Get());
            browser::dom::Element* item = RestyleToggleListItem(page.document.Get());
            RestyleToggleLeafRows(page, leaf, sizes[s], rounds);
            RestyleToggleRow("on one list item, style pass", sizes[s], rounds, [&](bool on) {
                item->SetAttribute("class", on ? "c7" : "");
                page.StylePass();
            });
            browser::layout::FixedTextMeasurer measurer;
            core::Ptr<browser::layout::LayoutBox> boxes =
                browser::layout::BuildBoxTree(page.root.Get(), nullptr, nullptr, nullptr, 0);
            browser::layout::LayOut(boxes.Get(), 800, 600, &measurer, 0, 0);
            uint32_t built = page.resolver.Generation();
            std::vector<double> buildTimes;
            const auto relayout = [&] {
                const uint32_t previous = built;
                built = page.resolver.Generation();
                const double start = bench::Now();
                boxes = browser::layout::BuildBoxTree(page.root.Get(), nullptr, nullptr, std::move(boxes), previous);
                buildTimes.push_back(bench::Now() - start);
                browser::layout::LayOut(boxes.Get(), 800, 600, &measurer, 0, 0);
                g_sink = g_sink + static_cast<uint64_t>(boxes->content.height);
            };
            RestyleToggleRow("on one leaf, style, box tree and layout", sizes[s], rounds, [&](bool on) {
                leaf->SetAttribute("class", on ? "c7" : "");
                page.StylePass();
                relayout();
            });
            std::printf("  %-44s %7d elements: best %8.3f ms  median %8.3f ms\n", "  of which the box tree", sizes[s],
                        *std::min_element(buildTimes.begin(), buildTimes.end()) * 1e3, bench::Median(buildTimes) * 1e3);
            RestyleToggleRow("on one list item, style, box tree and layout", sizes[s], rounds, [&](bool on) {
                item->SetAttribute("class", on ? "c7" : "");
                page.StylePass();
                relayout();
            });
        }
        if (!quick)
        {
            // The leaf's changes at a million elements, where only the style pass is timed.
            RestyleBenchPage page(1000000, 600);
            page.Track();
            RestyleToggleLeafRows(page, RestyleBenchLeaf(page.document.Get()), 1000000, rounds);
        }
    }
}

VESKARIND_BENCH("restyle-toggle", RunRestyleToggle);

namespace
{
    // Every rule of a sheet deleted from the front one at a time, as deleteRule(0) in a loop runs it: the
    // tracker marks what each leaving rule matches, then the rule goes and the sheet's index follows.
    void RunRestyleDeleteFromFront(bool quick)
    {
        const int ruleCounts[] = {3000, 10000, 30000};
        const int elements = 300;
        const int runs = quick ? 1 : 3;
        double totals[3] = {};
        std::printf("delete rules from the front (a tracked page of %d elements, best of %d):\n", elements, runs);
        for (int r = 0; r < 3; ++r)
        {
            double bestTracker = 0;
            double bestSheet = 0;
            for (int run = 0; run < runs; ++run)
            {
                RestyleBenchPage page(elements, ruleCounts[r]);
                page.Track();
                browser::css::StyleSheet& sheet = page.sheet;
                double tracker = 0;
                double edits = 0;
                core::Array<const browser::css::Rule*> leaving;
                while (!sheet.rules.IsEmpty())
                {
                    leaving.Clear();
                    leaving.PushBack(sheet.rules[0].Get());
                    const double start = bench::Now();
                    page.tracker.RulesChanged(sheet, leaving, true);
                    const double marked = bench::Now();
                    browser::css::DeleteRuleAt(sheet.rules, 0);
                    sheet.IndexRemovedRule(0);
                    const double done = bench::Now();
                    tracker += marked - start;
                    edits += done - marked;
                }
                g_sink = g_sink + page.tracker.fullRestyle + sheet.styleRules.Count();
                if (run == 0 || tracker + edits < bestTracker + bestSheet)
                {
                    bestTracker = tracker;
                    bestSheet = edits;
                }
            }
            totals[r] = bestTracker + bestSheet;
            std::printf("  %6d rules: %9.1f ms (restyle tracker %9.1f ms, rule list and index %9.1f ms), %7.2f us a rule\n",
                        ruleCounts[r], totals[r] * 1e3, bestTracker * 1e3, bestSheet * 1e3, totals[r] * 1e6 / ruleCounts[r]);
            std::fflush(stdout);
        }
        std::printf("  growth: x%.1f rules: time x%.2f; x%.1f rules: time x%.2f; x%.1f rules: time x%.2f\n",
                    double(ruleCounts[1]) / ruleCounts[0], totals[1] / totals[0], double(ruleCounts[2]) / ruleCounts[1],
                    totals[2] / totals[1], double(ruleCounts[2]) / ruleCounts[0], totals[2] / totals[0]);
    }
}

VESKARIND_BENCH("restyle-delete", RunRestyleDeleteFromFront);

namespace
{
    // Full restyles of 1,000,000 elements against 200, 600 and 2,000 rules, once each (a styled
    // tree of this size takes gigabytes; one page is held at a time), with the growth over the
    // 100,000-element page of the same rules measured in the same run.
    void RunMillionRestyles(bool quick)
    {
        const int ruleCounts[] = {200, 600, 2000};
        const int large = quick ? 300000 : 1000000;
        std::printf("full restyle of %d elements (once each), against 100,000 (best of 3):\n", large);
        for (int rules : ruleCounts)
        {
            double times[2] = {};
            uint64_t styled[2] = {};
            const int sizes[2] = {100000, large};
            for (int s = 0; s < 2; ++s)
            {
                RestyleBenchPage page(sizes[s], rules);
                const auto once = [&] {
                    core::Ptr<browser::style::StyledNode> root = page.resolver.RestyleDocument(page.document.Get());
                    styled[s] = page.resolver.RestyledCount();
                    g_sink = g_sink + root->children.Count();
                };
                if (s == 0)
                    times[s] = bench::Seconds(once);
                else
                {
                    const double start = bench::Now();
                    once();
                    times[s] = bench::Now() - start;
                }
                std::printf("  %7d elements (%llu styled nodes), %5d rules: %9.1f ms  %10.0f elements/s\n", sizes[s],
                            static_cast<unsigned long long>(styled[s]), rules, times[s] * 1e3, styled[s] / times[s]);
                std::fflush(stdout);
            }
            std::printf("  %5d rules: %d -> %d elements (x%.1f): time x%.2f\n", rules, sizes[0], sizes[1],
                        double(sizes[1]) / sizes[0], times[1] / times[0]);
        }
    }

    // Rules whose subjects a change reaches through a sibling combinator or :has(): each change
    // below can affect a handful of elements, so its style pass should not grow with the document.
    const char* const kReachingRules = ".t1 + li { margin-left: 3px }\n"
                                       ".t2 ~ li { color: teal }\n"
                                       "p:has(.t3) { color: red }\n"
                                       "div:has(> ul > li.t4) { padding-left: 2px }\n"
                                       "section:has(+ section .t5) { border-bottom: 1px solid }\n";

    // The element of that name halfway through the document in tree order.
    browser::dom::Element* RestyleMiddleNamed(browser::dom::Document* document, const char* name)
    {
        std::vector<browser::dom::Element*> found;
        for (browser::dom::Node* node = document; node != nullptr; node = node->NextInTree(document))
            if (browser::dom::IsElement(node) && static_cast<browser::dom::Element*>(node)->IsHTML(name))
                found.push_back(static_cast<browser::dom::Element*>(node));
        return found.empty() ? nullptr : found[found.size() / 2];
    }

    void RunReachingRestyles(bool quick)
    {
        const int sizes[] = {10000, 100000, 1000000};
        const int rounds = quick ? 3 : 7;
        std::printf("sibling-combinator and :has() invalidation (600 rules and five reaching rules; the change and "
                    "the style pass):\n");
        // A case whose best round took longer than this at one size is not run at the next, ten
        // times larger: one that grows with the square of the document would take hours there.
        constexpr double kLongestRoundBefore = 0.5;
        // VESKARIND_BENCH_REACHING=TEXT runs only the cases whose label holds the text.
        const char* only = std::getenv("VESKARIND_BENCH_REACHING");
        double previousBest[5] = {};
        for (int s = 0; s < (quick ? 2 : 3); ++s)
        {
            RestyleBenchPage page(sizes[s], 600, kReachingRules);
            page.Track();
            browser::dom::Element* list = RestyleMiddleNamed(page.document.Get(), "ul");
            browser::dom::Element* span = RestyleMiddleNamed(page.document.Get(), "span");
            if (list == nullptr || span == nullptr || list->children.IsEmpty() || !browser::dom::IsElement(list->children[0].Get()))
            {
                std::printf("  the generated document has no list or span\n");
                return;
            }
            auto* item = static_cast<browser::dom::Element*>(list->children[0].Get());
            struct Case
            {
                const char* what;
                browser::dom::Element* element;
                const char* on;
            };
            const Case cases[] = {
                {".t1 + li: class on a list's first item", item, "t1"},
                {".t2 ~ li: class on a list's first item", item, "t2"},
                {"p:has(.t3): class on a span", span, "t3"},
                {"div:has(> ul > li.t4): class on a list item", item, "t4"},
                {"section:has(+ section .t5): class on a span", span, "t5"},
            };
            for (int c = 0; c < 5; ++c)
            {
                const Case& test = cases[c];
                if (only != nullptr && std::strstr(test.what, only) == nullptr)
                    continue;
                if (previousBest[c] > kLongestRoundBefore)
                {
                    std::printf("  %-44s %7d elements: not run, %.0f ms a round at %d elements\n", test.what, sizes[s],
                                previousBest[c] * 1e3, sizes[s - 1]);
                    continue;
                }
                uint64_t restyled = 0;
                double best = 1e30;
                RestyleToggleRow(test.what, sizes[s], rounds, [&](bool on) {
                    const double start = bench::Now();
                    test.element->SetAttribute("class", on ? test.on : "");
                    page.StylePass();
                    best = std::min(best, bench::Now() - start);
                    if (on)
                        restyled = page.resolver.RestyledCount();
                });
                previousBest[c] = best;
                std::printf("  %-44s %7d elements: %llu elements restyled\n", "", sizes[s],
                            static_cast<unsigned long long>(restyled));
            }
        }
    }
}

VESKARIND_BENCH("restyle-million", RunMillionRestyles);
VESKARIND_BENCH("restyle-reaching", RunReachingRestyles);

#endif
