// CSS syntax side by side with the host's style sheet parsers, each in a process of its own so that
// its peak memory is its own: tokenizing alone, and StyleSheet::Parse to the flattened, indexed
// sheet, of a generated 1 MB sheet (nesting, media and supports blocks, compound selectors,
// colours, calc(), custom properties) and of Debian's bootstrap.css (libjs-bootstrap5), against
// tinycss2 (Python), css-tree, postcss, the csstools tokenizer with its parser algorithms, and
// lightningcss (Node); then hostile inputs, ours only: 100,000 "(" and 100,000 ":is(", doubling
// nesting ("& &" at every level), descendant combinators that would backtrack over 100 nested
// elements, huge numbers, :is() argument and @scope boundary lists of 10^4 and 10^5 compounds, and a
// media list of 10^4 queries over 10^3 and 10^4 rules.
// "css-declarations": declaration blocks as style attributes bring them.
// "css-rule-edits": one rule inserted and deleted at the front, middle and end of 10^4 and 10^5 rules, at
// the front and the end in turn, and that last over the rule list alone; and one pair at the front then 33
// just past the middle, over and over.
// "css-sheet-loop": the generated sheet tokenized and parsed 40 rounds each, best and median.
// VESKARIND_BENCH_CASES, when set, runs only the rows whose name contains it (the hostile rows'
// input is still made; a row of the two sheets runs when its input's row name matches).
// The generated sheet is made with a fixed seed and written, with a copy of bootstrap.css, to a
// folder under the host's /tmp for the peers (tools/setup-bench-markup installs them).
// Run: tools/wine-run build/bench/veskarind_bench.exe [--quick] css
#include "bench/Bench.h"

#ifdef VESKARIND_HAVE_BROWSER

#include "browser/css/Selector.h"
#include "browser/css/StyleSheet.h"
#include "browser/css/Token.h"
#include "browser/dom/Document.h"
#include "browser/html/HtmlTreeBuilder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
    using bench::g_sink;

    core::StringView CssBenchView(const std::string& text)
    {
        return core::StringView(text.data(), text.data() + text.size());
    }

    std::string GenerateSheetCss(size_t size)
    {
        uint64_t state = 0xC0FFEE15C0FFEE15ull;
        const auto below = [&](uint64_t n) { return bench::Random64(state) % n; };
        static const char* const classes[] = {"btn", "card", "nav", "item", "active", "header", "footer", "row",
                                              "col-md-6", "text-muted", "is-open", "has-icon", "x\\:hover"};
        static const char* const tags[] = {"div", "a", "ul", "li", "span", "p", "h2", "input", "button", "img"};
        static const char* const pseudo[] = {":hover", ":focus-visible", ":not(.disabled)", ":nth-child(2n+1)",
                                             "::before", ":is(h1, h2, .title)", ":where(.a, .b)", ":first-child",
                                             ":has(> img)", "[data-state=\"open\" i]", "[href^='https']"};
        const auto pick = [&](auto& list) { return list[below(sizeof list / sizeof *list)]; };
        const auto selector = [&](std::string& out) {
            for (uint64_t i = 0, n = 1 + below(3); i < n; ++i)
            {
                if (i != 0)
                    out += below(3) == 0 ? " > " : " ";
                if (below(3) == 0)
                    out += pick(tags);
                out += '.';
                out += pick(classes);
                if (below(2) == 0)
                    out += pick(pseudo);
            }
        };
        const auto value = [&](std::string& out) {
            switch (below(12))
            {
            case 0:
                out += "color: #" + std::to_string(100 + below(899)) + "abc";
                break;
            case 1:
                out += "background-color: rgb(" + std::to_string(below(256)) + " " + std::to_string(below(256)) +
                       " " + std::to_string(below(256)) + " / 50%)";
                break;
            case 2:
                out += "border-color: hsl(" + std::to_string(below(360)) + "deg 40% 60%)";
                break;
            case 3:
                out += "color: oklch(62.8% 0.25 " + std::to_string(below(360)) + ")";
                break;
            case 4:
                out += "width: calc(100% - " + std::to_string(below(64)) + "px * 2 + var(--gap, 1rem))";
                break;
            case 5:
                out += "margin: 0 auto " + std::to_string(below(40)) + "px";
                break;
            case 6:
                out += "--brand-" + std::to_string(below(50)) + ": #0d6efd";
                break;
            case 7:
                out += "padding: var(--space-" + std::to_string(below(8)) + ") clamp(1rem, 2.5vw, 2rem)";
                break;
            case 8:
                out += "transform: translate(-50%, -50%) rotate(" + std::to_string(below(360)) + "deg) scale(1.05)";
                break;
            case 9:
                out += "font: 400 1rem/1.5 system-ui, -apple-system, \"Segoe UI\", sans-serif";
                break;
            case 10:
                out += "box-shadow: 0 0.5rem 1rem rgba(0, 0, 0, 0.15) !important";
                break;
            default:
                out += "display: flex";
                break;
            }
            out += ";";
        };
        const auto rule = [&](std::string& out, int depth, auto& self) -> void {
            selector(out);
            out += " {\n";
            for (uint64_t i = 0, n = 2 + below(6); i < n; ++i)
            {
                out += "  ";
                value(out);
                out += "\n";
            }
            if (depth < 2 && below(4) == 0)
            {
                out += "  &:hover { color: red; }\n  ";
                self(out, depth + 1, self);
            }
            out += "}\n";
        };
        std::string out;
        out.reserve(size + 4096);
        out += ":root { --gap: 12px; --brand: #0d6efd; --space-1: 0.25rem; }\n";
        while (out.size() < size)
        {
            switch (below(10))
            {
            case 0:
                out += "@media (min-width: " + std::to_string(576 + below(800)) + "px) and (prefers-color-scheme: dark) {\n";
                for (uint64_t i = 0, n = 1 + below(4); i < n; ++i)
                    rule(out, 1, rule);
                out += "}\n";
                break;
            case 1:
                out += "@supports (display: grid) and (not (display: inline-grid)) {\n";
                rule(out, 1, rule);
                out += "}\n";
                break;
            case 2:
                out += "/* component " + std::to_string(below(1000)) + " */\n";
                rule(out, 0, rule);
                break;
            default:
                rule(out, 0, rule);
                break;
            }
        }
        return out;
    }

    uint64_t CountCssTokens(const std::string& text) { return browser::css::Tokenize(CssBenchView(text)).Count(); }

    uint64_t ParseCssSheet(const std::string& text)
    {
        const browser::css::StyleSheet sheet = browser::css::StyleSheet::Parse(CssBenchView(text));
        return sheet.rules.Count() + sheet.styleRules.Count();
    }

    void ProbeCssTokens(const std::string& bytes) { g_sink = g_sink + CountCssTokens(bytes); }
    void ProbeCssSheet(const std::string& bytes) { g_sink = g_sink + ParseCssSheet(bytes); }
    VESKARIND_BENCH_PROBE("css-tokens", ProbeCssTokens);
    VESKARIND_BENCH_PROBE("css-sheet", ProbeCssSheet);

    // Whether VESKARIND_BENCH_CASES lets the row named what run.
    bool CssRowWanted(const std::string& what)
    {
        const char* only = std::getenv("VESKARIND_BENCH_CASES");
        return only == nullptr || *only == 0 || what.find(only) != std::string::npos;
    }

    template <typename Work>
    void CssHostile(const char* what, int runs, Work&& work)
    {
        if (!CssRowWanted(what))
            return;
        uint64_t result = 0;
        const double seconds = bench::MedianSeconds(runs, [&] { result = work(); });
        g_sink = g_sink + result;
        std::printf("%-56s %10.3f ms   (ours only)\n", what, seconds * 1e3);
        std::fflush(stdout);
    }

    void RunCss(bool quick)
    {
        const int runs = quick ? 3 : 7;
        const std::string folder = bench::HostTempFolder();
        struct Input
        {
            const char* label;
            std::string file;
            std::string text;
        };
        Input inputs[] = {{"1 MB generated", folder + "/generated-1mb.css", GenerateSheetCss(1u << 20)},
                          {"bootstrap.css", folder + "/bootstrap.css", std::string()}};
        const std::string tiny = folder + "/tiny.css";
        bench::WriteHostFile(tiny, "a { color: red }\n");
        {
            std::string bootstrap;
            FILE* file = std::fopen("Z:/usr/share/javascript/bootstrap5/css/bootstrap.css", "rb");
            if (file != nullptr)
            {
                char buffer[65536];
                size_t n;
                while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
                    bootstrap.append(buffer, n);
                std::fclose(file);
            }
            inputs[1].text = bootstrap;
        }
        std::printf("css: inputs under %s; medians of %d runs; peak memory is each process's own (ours: this "
                    "program's probe, %.1f MB for a tiny sheet)\n",
                    folder.c_str(), runs, bench::OurPeakMiB("css-sheet", tiny));
        for (const Input& input : inputs)
        {
            if (input.text.empty())
            {
                std::printf("css: %s is missing: /usr/share/javascript/bootstrap5/css/bootstrap.css (package "
                            "libjs-bootstrap5, tools/setup-bench-markup installs it)\n",
                            input.label);
                continue;
            }
            if (!bench::WriteHostFile(input.file, input.text))
                std::printf("css: could not write %s\n", input.file.c_str());
            const std::string tokens = std::string("CSS tokens, ") + input.label;
            const std::string sheet = std::string("CSS sheet, ") + input.label;
            if (!CssRowWanted(tokens) && !CssRowWanted(sheet))
            {
                bench::DeleteHostFile(input.file);
                continue;
            }
            if (CssRowWanted(tokens))
            {
                const double oursTokens =
                    bench::MedianSeconds(runs, [&] { g_sink = g_sink + CountCssTokens(input.text); });
                const double oursTokensPeak = bench::OurPeakMiB("css-tokens", input.file);
                const struct
                {
                    const char* name;
                    bool python;
                    const char* peer;
                } tokenPeers[] = {{"tinycss2 (values)", true, "tinycss2-tokenize"},
                                  {"css-tree tokenize", false, "css-tree-tokenize"},
                                  {"postcss tokenizer", false, "postcss-tokenize"},
                                  {"csstools tokenize", false, "csstools-tokenize"}};
                for (const auto& peer : tokenPeers)
                    bench::ReportWithMemory(tokens.c_str(), "css::Tokenize", oursTokens, oursTokensPeak, peer.name,
                                            peer.python ? bench::RunPythonPeer(peer.peer, runs, input.file)
                                                        : bench::RunNodePeer(peer.peer, runs, input.file));
            }
            if (!CssRowWanted(sheet))
                continue;
            const double oursSheet = bench::MedianSeconds(runs, [&] { g_sink = g_sink + ParseCssSheet(input.text); });
            const double oursSheetPeak = bench::OurPeakMiB("css-sheet", input.file);
            const struct
            {
                const char* name;
                bool python;
                const char* peer;
            } sheetPeers[] = {{"tinycss2 rules+decls", true, "tinycss2-parse"},
                              {"css-tree parse", false, "css-tree-parse"},
                              {"postcss parse", false, "postcss-parse"},
                              {"csstools values", false, "csstools-parse"},
                              {"lightningcss (+print)", false, "lightningcss"}};
            for (const auto& peer : sheetPeers)
                bench::ReportWithMemory(sheet.c_str(), "StyleSheet::Parse", oursSheet, oursSheetPeak, peer.name,
                                        peer.python ? bench::RunPythonPeer(peer.peer, runs, input.file)
                                                    : bench::RunNodePeer(peer.peer, runs, input.file));
        }

        for (const Input& input : inputs)
            bench::DeleteHostFile(input.file);
        bench::DeleteHostFile(tiny);

        // Hostile inputs.
        {
            const std::string text = "a { width: " + std::string(100000, '(') + " }";
            CssHostile("CSS hostile: 100,000 \"(\" in a declaration", runs, [&] { return ParseCssSheet(text); });
        }
        {
            std::string text;
            for (int i = 0; i < 100000; ++i)
                text += ":is(";
            text += "a";
            CssHostile("CSS hostile: 100,000 \":is(\" as a selector", runs, [&] {
                browser::css::SelectorList list;
                return browser::css::ParseSelectorText(CssBenchView(text), list) ? uint64_t(1) : uint64_t(0);
            });
            std::string sheet = text + " { color: red }";
            CssHostile("CSS hostile: 100,000 \":is(\" in a sheet", runs, [&] { return ParseCssSheet(sheet); });
        }
        {
            // Each level doubles the resolved selectors unless the parent's list is shared.
            std::string text = ".a { color: red; ";
            for (int i = 0; i < 60; ++i)
                text += "& & { color: blue; ";
            text += std::string(61, '}');
            CssHostile("CSS hostile: 60 levels of \"& &\" nesting", runs, [&] { return ParseCssSheet(text); });
        }
        {
            std::string page = "<!DOCTYPE html><body>";
            for (int i = 0; i < 100; ++i)
                page += "<div>";
            page += "<span id=\"target\"></span>";
            const core::Ptr<browser::dom::Document> document =
                browser::HtmlTreeBuilder::ParseDocument(CssBenchView(page), false);
            browser::dom::Element* target = document->GetElementById("target");
            browser::css::SelectorList list;
            browser::css::ParseSelectorText("section div div div div div div div div div div span", list);
            CssHostile("CSS hostile: a failing 12-compound match, 100 ancestors", runs, [&] {
                uint64_t matched = 0;
                for (int i = 0; i < 100; ++i)
                    matched += target != nullptr && browser::css::SelectorListMatches(list, target) ? 1 : 0;
                return matched;
            });
        }
        {
            std::string text;
            for (int i = 0; i < 20000; ++i)
                text += ".n" + std::to_string(i) + " { z-index: 99999999999999999999999999; width: 1e999px; "
                                                   "grid-row: span 99999999999 }\n";
            CssHostile("CSS hostile: 20,000 rules of numbers beyond 64 bits", runs, [&] { return ParseCssSheet(text); });
        }
        // One selector holding many compounds that indexing visits once each: an :is() of two-compound
        // arguments and an @scope boundary list, at 10^4 and 10^5 compounds (within 12x for 10x).
        for (const int count : {10000, 100000})
        {
            std::string is = ".s:is(";
            std::string scope = "@scope (";
            for (int i = 0; i < count; ++i)
            {
                const std::string n = std::to_string(i);
                is += (i == 0 ? ".a" : ", .a") + n + " .b" + n;
                scope += (i == 0 ? ".a" : ", .a") + n;
            }
            is += ") { color: red }";
            scope += ") { .x { color: red } }";
            const std::string label = count == 10000 ? "10,000" : "100,000";
            CssHostile(("CSS hostile: :is() of " + label + " two-compound selectors").c_str(), runs,
                       [&] { return ParseCssSheet(is); });
            CssHostile(("CSS hostile: @scope of " + label + " boundary selectors").c_str(), runs,
                       [&] { return ParseCssSheet(scope); });
        }
        // A media list of 10^4 queries over 10^3 and 10^4 rules: the rules share the list, so the
        // time should grow with the rules, not with the rules times the queries (the two rows are
        // printed for the reader to compare; within 12x for 10x is the line).
        for (const int count : {1000, 10000})
        {
            std::string text = "@media print";
            for (int i = 1; i < 10000; ++i)
                text += ", (min-width: " + std::to_string(i) + "px)";
            text += " {";
            for (int i = 0; i < count; ++i)
                text += " .x" + std::to_string(i) + " { color: red }";
            text += " }";
            const std::string label = count == 1000 ? "1,000" : "10,000";
            CssHostile(("CSS hostile: @media of 10,000 queries over " + label + " rules").c_str(), runs,
                       [&] { return ParseCssSheet(text); });
        }
    }

    VESKARIND_BENCH("css", RunCss);

    // insertRule and deleteRule of one rule at the front, the middle and the end of a sheet of 10^4 and
    // of 10^5 rules, the sheet's rule list and index only: the rows should cost alike, in proportion to
    // the rule and not to where it stands or how large the sheet is.
    void RunCssRuleEdits(bool quick)
    {
        const int runs = quick ? 3 : 5;
        const int edits = quick ? 200 : 1000;
        for (const int rules : {10000, 100000})
        {
            std::string text;
            for (int i = 0; i < rules; ++i)
            {
                const std::string n = std::to_string(i);
                text += i % 10 == 0 ? "@media (min-width: " + n + "px) { .m" + n + " { color: red } .n" + n + " { color: blue } }\n"
                                    : ".r" + n + " span { width: " + n + "px }\n";
            }
            browser::css::StyleSheet sheet = browser::css::StyleSheet::Parse(CssBenchView(text));
            // Every period-th edit pair at position and the others at otherPosition: with two places, edits far
            // apart, so that whatever follows the last edit's place moves the whole list each time; the last row
            // brings the gaps to the front and then edits just past the middle, where moving what stands behind
            // costs about what bringing the gaps over does.
            struct Where
            {
                const char* label;
                uint64_t position;
                uint64_t otherPosition;
                int period;
            };
            const Where places[] = {{"at 1", 1, 1, 2},
                                    {"at the middle", uint64_t(rules / 2), uint64_t(rules / 2), 2},
                                    {"at the end less 1", uint64_t(rules - 1), uint64_t(rules - 1), 2},
                                    {"at 1 and end-1 in turn", 1, uint64_t(rules - 1), 2},
                                    {"at 1, then 33 at mid+1", 1, uint64_t(rules / 2 + 1), 34}};
            const char* const size = rules == 10000 ? "10,000" : "100,000";
            for (const Where& where : places)
            {
                const double seconds = bench::BestSeconds(runs, [&] {
                    for (int i = 0; i < edits; ++i)
                    {
                        const uint64_t position = i % where.period == 0 ? where.position : where.otherPosition;
                        browser::css::InsertRuleText(sheet.rules, ".edit span { width: 3px }", position, 0,
                                                     sheet.MayHoldNamespaceRules());
                        sheet.IndexInsertedRule(position);
                        browser::css::DeleteRuleAt(sheet.rules, position);
                        sheet.IndexRemovedRule(position);
                    }
                    g_sink = g_sink + sheet.styleRules.Count();
                });
                std::printf("CSS rule edits in %s rules: insert and delete %-22s %10.3f ms   (ours only; %.2f us an edit)\n",
                            size, where.label, seconds * 1e3, seconds * 1e6 / (2.0 * edits));
                std::fflush(stdout);
            }
            // The row in turn again over a copy of the rule list alone, no index kept: the list's own part of it.
            auto listOnly = sheet.rules;
            const double listSeconds = bench::BestSeconds(runs, [&] {
                for (int i = 0; i < edits; ++i)
                {
                    const uint64_t position = i % 2 == 0 ? 1 : uint64_t(rules - 1);
                    browser::css::InsertRuleText(listOnly, ".edit span { width: 3px }", position, 0, false);
                    browser::css::DeleteRuleAt(listOnly, position);
                }
                g_sink = g_sink + listOnly.Count();
            });
            std::printf("CSS rule edits in %s rules: the list alone, in turn          %10.3f ms   (ours only; %.2f us an edit)\n",
                        size, listSeconds * 1e3, listSeconds * 1e6 / (2.0 * edits));
            std::fflush(stdout);
        }
    }

    VESKARIND_BENCH("css-rule-edits", RunCssRuleEdits);

    // The generated 1 MB sheet tokenized and parsed many rounds in a row, ours only: single runs spread
    // widely on a busy machine, so before and after are told apart by the best and the median of many.
    void RunCssSheetLoop(bool quick)
    {
        const int rounds = quick ? 10 : 40;
        const std::string text = GenerateSheetCss(1u << 20);
        const auto report = [&](const char* what, auto&& work) {
            std::vector<double> times;
            for (int i = 0; i < rounds; ++i)
            {
                const double start = bench::Now();
                g_sink = g_sink + work();
                times.push_back(bench::Now() - start);
            }
            std::sort(times.begin(), times.end());
            std::printf("%-56s best %8.3f ms, median %8.3f ms of %d rounds   (ours only)\n", what, times[0] * 1e3,
                        times[times.size() / 2] * 1e3, rounds);
            std::fflush(stdout);
        };
        report("CSS loop, 1 MB generated: css::Tokenize", [&] { return CountCssTokens(text); });
        report("CSS loop, 1 MB generated: StyleSheet::Parse", [&] { return ParseCssSheet(text); });
    }

    VESKARIND_BENCH("css-sheet-loop", RunCssSheetLoop);

    // Declaration blocks as style attributes and cssText assignments bring them, ours only: many short
    // blocks of the kinds pages write, and one block of 20,000 declarations.
    void RunCssDeclarations(bool quick)
    {
        const int runs = quick ? 3 : 7;
        static const char* const blocks[] = {
            "color: red",
            "display: none",
            "width: 120px; height: 40px; margin: 0 auto",
            "background: url(images/icon.png) no-repeat 4px center; padding-left: 24px !important",
            "transform: translate(12px, -3px) rotate(4deg); transition: opacity .2s ease-in-out, transform .2s",
            "--gap: 8px; grid-template-columns: repeat(3, minmax(0, 1fr)); gap: var(--gap)",
            "font: italic bold 14px/1.4 \"Helvetica Neue\", Arial, sans-serif; color: rgb(20 30 40 / 50%)",
            "width: calc(100% - 2 * var(--gap, 4px)); border: 1px solid #ccc; border-radius: 3px 3px 0 0",
        };
        const int count = 100000;
        uint64_t made = 0;
        const double shortBlocks = bench::BestSeconds(runs, [&] {
            made = 0;
            for (int i = 0; i < count; ++i)
                made += browser::css::ParseDeclarationBlock(blocks[i % 8]).Count();
            g_sink = g_sink + made;
        });
        std::printf("%-56s %10.3f ms   (ours only; %llu declarations, %.0f ns a block)\n",
                    "CSS declaration blocks: 100,000 style attributes", shortBlocks * 1e3,
                    static_cast<unsigned long long>(made), shortBlocks * 1e9 / count);
        std::string large;
        for (int i = 0; i < 20000; ++i)
            large += std::string(blocks[i % 8]) + "; ";
        const double largeBlock = bench::BestSeconds(runs, [&] {
            made = browser::css::ParseDeclarationBlock(CssBenchView(large)).Count();
            g_sink = g_sink + made;
        });
        std::printf("%-56s %10.3f ms   (ours only; %llu declarations, %zu bytes)\n",
                    "CSS declaration blocks: one of 20,000 declarations", largeBlock * 1e3,
                    static_cast<unsigned long long>(made), large.size());
        std::fflush(stdout);
    }

    VESKARIND_BENCH("css-declarations", RunCssDeclarations);
}

#endif
