// Nesting and repetition bombs, each parser's input grown tenfold twice: 10^4, 10^5 and 10^6 levels
// or repeats, each timed as the best of three (parse, and the tree's destruction where there is
// one). Every run starts cold, as a page load does: the freed memory the allocators keep beyond a
// product's limits is handed back first, untimed, so that every size pays for the fresh pages it
// maps and zeroes. Ten times the input should take at most twelve times the cold time; a step over
// that is marked "missed". Then the first of those three runs (usually the coldest) of each size
// (see BestColdSeconds), and, labelled "warm", the best of three with the memory the
// previous run freed still at hand, which shows how much of a step is fresh memory. A parser may
// refuse an input at a depth limit of its own: the refusal is timed then, and the line says so.
// Ours only: the question is the shape of the curve, not a peer's speed.
// "page-growth" grows whole pages in a tab the same way (a chain of appendChild, sibling elements,
// style rules), with their memory, each size in a process of its own (builds with the application
// only).
// VESKARIND_BENCH_CASES, when set, runs only the cases whose name contains it;
// VESKARIND_BENCH_SIZES=6 (the powers of ten, e.g. "5,6") runs only those sizes, to profile one step.
#include "bench/Bench.h"
#include "bench/JsScriptRuns.h"
#include "bench/PageInTab.h"
#include "browser/css/Selector.h"
#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/xml/XmlParser.h"
#include "core/AllocatorStatistics.h"
#include "core/Exception.h"
#include "core/json/Reader.h"
#include "core/json/Value.h"
#include "core/tests/FnvCollisions.h"
#include "core/tests/MixCollisions.h"
#include "javascript/compiler/Parser.h"

#if defined(VESKARIND_HAVE_APP)
#include "bench/LoopbackServer.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
    using bench::g_sink;

    core::StringView ViewOf(const std::string& text)
    {
        return core::StringView(text.data(), text.data() + text.size());
    }

    std::string Repeat(const char* piece, uint64_t count)
    {
        std::string text;
        const std::string part(piece);
        text.reserve(part.size() * count);
        for (uint64_t i = 0; i < count; ++i)
            text += part;
        return text;
    }

    struct BombCase
    {
        const char* what;
        std::function<std::string(uint64_t)> make;
        // True when the parser took the input, false when it refused it.
        std::function<bool(const std::string&)> parse;
    };

    bool ParseHtml(const std::string& text)
    {
        const core::Ptr<browser::dom::Document> document = browser::HtmlTreeBuilder::ParseDocument(ViewOf(text), false);
        g_sink = g_sink + document->children.Count();
        return true;
    }

    bool ParseXml(const std::string& text)
    {
        browser::xml::ErrorReport report;
        const core::Ptr<browser::dom::Document> document =
            browser::xml::ParseDocument(text.data(), text.size(), "application/xml", &report, nullptr);
        const bool accepted = report.message.IsEmpty() && document.Get() != nullptr;
        g_sink = g_sink + (accepted ? document->children.Count() : 0);
        return accepted;
    }

    bool ParseSheet(const std::string& text)
    {
        const browser::css::StyleSheet sheet = browser::css::StyleSheet::Parse(ViewOf(text));
        g_sink = g_sink + sheet.rules.Count() + sheet.styleRules.Count();
        return sheet.rules.Count() + sheet.styleRules.Count() != 0;
    }

    bool ParseScript(const std::string& text)
    {
        javascript::AtomTable atoms;
        javascript::Parser parser(atoms);
        // The stack room the shell gives a parse.
        const char marker = 0;
        parser.SetStackLimit(reinterpret_cast<uint64_t>(&marker) - 768 * 1024);
        const javascript::CompiledScriptRef script = parser.ParseScript(ViewOf(text), core::StringView("bomb.js"), false);
        return static_cast<bool>(script);
    }

    // A script run by our engine; it prints "ok" when the operation was done, else the error.
    bool RunScript(const std::string& source)
    {
        bench::OurScriptOptions options;
        options.runs = 1;
        options.measurePeak = false;
        const bench::ScriptRun run = bench::RunOurScript(source, "bomb.js", options);
        return run.ran && run.result == "ok";
    }

    std::string ScriptTrying(const std::string& body)
    {
        return "var n = %N%; try { " + body + "; print('ok'); } catch (e) { print(String(e)); }";
    }

    std::string WithCount(std::string script, uint64_t n)
    {
        const size_t at = script.find("%N%");
        return script.replace(at, 3, std::to_string(n));
    }

    // Hands back what the allocators hold beyond what a page load finds: the node pool's chunks past
    // its usual spares and the large blocks kept for reuse.
    void StartCold()
    {
        browser::dom::TrimSpareNodeChunks();
        core::ReleaseKeptBlocks();
    }

    // The best of the runs, each begun cold (untimed), and the first of them. Handing back the kept
    // blocks does not empty the C run-time heap, which keeps freed blocks below the kept ones' size
    // (the node pool's 64 KiB chunks among them), nor the small-block allocator's spans: the later
    // runs of a size find much of what the first one freed, while the first finds only what the
    // smaller sizes left, about a tenth. The first run is then the colder reading of each size.
    template <typename F>
    double BestColdSeconds(int runs, F&& work, double& first)
    {
        double best = 1e30;
        for (int round = 0; round < runs; ++round)
        {
            StartCold();
            const double took = bench::BestSeconds(1, work);
            if (round == 0)
                first = took;
            best = took < best ? took : best;
        }
        return best;
    }

    // While it lives, every freed block and node chunk is kept for the next run, however large, many
    // or old; however its scope is left, the setting is cleared and what it kept handed back.
    class KeepingFreedMemory
    {
    public:
        ~KeepingFreedMemory() { browser::dom::TrimSpareNodeChunks(); }

    private:
        const core::KeepAllFreedBlocksScope m_keep;
    };

    void PrintGrowth(const double* seconds, const bool* accepted, int sizeCount)
    {
        for (int i = 0; i < sizeCount; ++i)
            std::printf(" %10.2f ms%s", seconds[i] * 1e3, accepted[i] ? " " : "*");
        for (int i = 1; i < sizeCount; ++i)
            std::printf("  x%.1f", seconds[i - 1] > 0 ? seconds[i] / seconds[i - 1] : 0);
    }

    void RunNestingGrowth(bool quick)
    {
        const uint64_t sizes[] = {10000, 100000, 1000000};
        const int sizeCount = quick ? 2 : 3;
        const BombCase cases[] = {
            {"HTML: nested <div>", [](uint64_t n) { return Repeat("<div>", n); }, ParseHtml},
            {"HTML: nested <b> (formatting elements)", [](uint64_t n) { return Repeat("<b>", n) + "x"; }, ParseHtml},
            {"HTML: nested <b>, each with its own class",
             [](uint64_t n) {
                 std::string text;
                 for (uint64_t i = 0; i < n; ++i)
                     text += "<b class=c" + std::to_string(i) + ">";
                 return text + "x";
             },
             ParseHtml},
            {"HTML: n/2 <b> of distinct classes, n/2 <a></a>",
             [](uint64_t n) {
                 std::string text;
                 for (uint64_t i = 0; i < n / 2; ++i)
                     text += "<b class=c" + std::to_string(i) + ">";
                 return text + Repeat("<a></a>", n / 2);
             },
             ParseHtml},
            {"HTML: nested <table>", [](uint64_t n) { return Repeat("<table>", n); }, ParseHtml},
            {"HTML: one tag, n attributes (half repeated)",
             [](uint64_t n) {
                 std::string tag = "<p";
                 for (uint64_t i = 0; i < n; ++i)
                     tag += " a" + std::to_string(i % (n / 2)) + "=\"" + std::to_string(i) + "\"";
                 return tag + ">x";
             },
             ParseHtml},
            {"HTML: one tag, n attributes with one FNV hash",
             [](uint64_t n) {
                 // Twenty stages give 2^20 names, all of 81 bytes, enough for every size.
                 static const std::vector<std::pair<std::string, std::string>> blocks = fnv_collisions::CollidingBlocks(20);
                 std::string tag = "<p";
                 tag.reserve(n * 82 + 4);
                 for (uint64_t i = 0; i < n; ++i)
                 {
                     tag += ' ';
                     fnv_collisions::AppendName(tag, blocks, i);
                 }
                 return tag + ">x";
             },
             ParseHtml},
            {"XML: nested elements",
             [](uint64_t n) { return "<?xml version=\"1.0\"?>" + Repeat("<e>", n) + Repeat("</e>", n); }, ParseXml},
            {"XML: one tag, n attributes",
             [](uint64_t n) {
                 std::string tag = "<e";
                 for (uint64_t i = 0; i < n; ++i)
                     tag += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
                 return tag + "/>";
             },
             ParseXml},
            {"CSS: \"(\" in a declaration", [](uint64_t n) { return "a { width: " + std::string(n, '(') + " }"; },
             [](const std::string& text) {
                 ParseSheet(text);
                 return true;
             }},
            {"CSS: \"[\" in a declaration", [](uint64_t n) { return "a { width: " + std::string(n, '[') + " }"; },
             [](const std::string& text) {
                 ParseSheet(text);
                 return true;
             }},
            {"CSS: \":is(\" as a selector", [](uint64_t n) { return Repeat(":is(", n) + "a"; },
             [](const std::string& text) {
                 browser::css::SelectorList list;
                 return browser::css::ParseSelectorText(ViewOf(text), list);
             }},
            {"CSS: nested style rules", [](uint64_t n) { return Repeat(".a { ", n) + std::string(n, '}'); },
             ParseSheet},
            {"CSS: n rules", [](uint64_t n) { return Repeat(".a { color: red }\n", n); }, ParseSheet},
            {"JSON reader: nested arrays",
             [](uint64_t n) { return std::string(n, '[') + std::string(n, ']'); },
             [](const std::string& text) {
                 try
                 {
                     const core::json::Value value = core::json::ParseJson(ViewOf(text));
                     return true;
                 }
                 catch (const core::Exception&)
                 {
                     return false;
                 }
             }},
            {"JavaScript parser: nested parentheses",
             [](uint64_t n) { return std::string(n, '(') + "1" + std::string(n, ')') + ";"; }, ParseScript},
            {"JavaScript parser: nested array literals",
             [](uint64_t n) { return "x = " + std::string(n, '[') + std::string(n, ']') + ";"; }, ParseScript},
            {"JavaScript parser: a chain of n additions", [](uint64_t n) { return "x = 1" + Repeat(" + a", n) + ";"; },
             ParseScript},
            {"JavaScript parser: n statements", [](uint64_t n) { return Repeat("x = x + 1;\n", n); }, ParseScript},
            {"JSON.parse: nested arrays",
             [](uint64_t n) {
                 return WithCount(ScriptTrying("JSON.parse('['.repeat(n) + ']'.repeat(n))"), n);
             },
             RunScript},
            {"JSON.stringify: nested arrays",
             [](uint64_t n) {
                 return WithCount(ScriptTrying("var a = []; for (var i = 0; i < n; ++i) a = [a]; JSON.stringify(a)"), n);
             },
             RunScript},
            {"RegExp: nested groups",
             [](uint64_t n) { return WithCount(ScriptTrying("new RegExp('('.repeat(n) + ')'.repeat(n)).exec('')"), n); },
             RunScript},
            {"RegExp: n alternatives",
             [](uint64_t n) {
                 return WithCount(ScriptTrying("var s = []; for (var i = 0; i < n; ++i) s.push('a' + i); "
                                               "new RegExp(s.join('|')).exec('a' + (n - 1))"),
                                  n);
             },
             RunScript},
        };
        std::printf("nesting and repetition bombs: best of 3 at n = 10^4, 10^5%s, each run cold as a page load; "
                    "within 12x for 10x; then the first of those runs (usually the coldest); then warm (the previous run's "
                    "memory at hand)\n",
                    quick ? "" : ", 10^6");
        const char* only = std::getenv("VESKARIND_BENCH_CASES");
        const char* onlySizes = std::getenv("VESKARIND_BENCH_SIZES");
        for (const BombCase& bomb : cases)
        {
            if (only != nullptr && *only != 0 && std::string(bomb.what).find(only) == std::string::npos)
                continue;
            double cold[3] = {};
            double first[3] = {};
            double warm[3] = {};
            bool accepted[3] = {};
            for (int i = 0; i < sizeCount; ++i)
            {
                if (onlySizes != nullptr && *onlySizes != 0 && std::strchr(onlySizes, '4' + i) == nullptr)
                    continue;
                const std::string text = bomb.make(sizes[i]);
                cold[i] = BestColdSeconds(3, [&] { accepted[i] = bomb.parse(text); }, first[i]);
                const KeepingFreedMemory keeping;
                warm[i] = bench::BestSeconds(3, [&] { accepted[i] = bomb.parse(text); });
            }
            bool missed = false;
            for (int i = 1; i < sizeCount; ++i)
                missed = missed || (cold[i - 1] > 0 && cold[i] / cold[i - 1] > 12.0);
            std::printf("%-46s", bomb.what);
            PrintGrowth(cold, accepted, sizeCount);
            std::printf("  %s  first cold run:", missed ? "MISSED" : "met");
            PrintGrowth(first, accepted, sizeCount);
            std::printf("  warm:");
            PrintGrowth(warm, accepted, sizeCount);
            std::printf("\n");
            std::fflush(stdout);
        }
        std::printf("(* refused: the parser's own depth or size limit)\n");
    }

    // n script keys of one hash under the unkeyed scheme script strings were once hashed with, as
    // a page could prepare them, each 65 units long; the ordinary keys are as long.
    std::vector<std::string> ScriptKeys(uint64_t n, bool collide)
    {
        static const std::vector<std::pair<std::string, std::string>> blocks = fnv_collisions::MixedUtf16CollidingBlocks(16);
        std::vector<std::string> keys(n);
        for (uint64_t i = 0; i < n; ++i)
        {
            if (collide)
                fnv_collisions::AppendName(keys[i], blocks, i);
            else
                keys[i] = "n" + std::string(64 - std::to_string(i).size(), 'o') + std::to_string(i);
        }
        return keys;
    }

    // n numbers as script literals: of one hash under the unkeyed mix Map and Set once hashed
    // numbers with, or as many ordinary numbers of the same kind (the mix run backwards from
    // spread images), so that both scripts are about as long.
    std::vector<std::string> ScriptNumbers(uint64_t n, bool collide)
    {
        std::vector<double> numbers;
        if (collide)
            numbers = mix_collisions::NumbersOfOneMixedHash(n);
        for (uint64_t i = 1; numbers.size() < n; ++i)
        {
            const uint64_t bits = mix_collisions::Unmix(i * 0x9E3779B97F4A7C15ull);
            double number;
            std::memcpy(&number, &bits, sizeof number);
            if (number != 0 && number - number == 0)
                numbers.push_back(number);
        }
        std::vector<std::string> keys(n);
        char text[32];
        for (uint64_t i = 0; i < n; ++i)
        {
            std::snprintf(text, sizeof text, "%.17g", numbers[i]);
            keys[i] = text;
        }
        return keys;
    }

    struct KeyFloodCase
    {
        const char* what;
        std::function<std::string(const std::vector<std::string>&)> make;
        bool numbers = false;  // the keys are number literals
    };

    // Tables keyed by the hashes of script strings and numbers, each filled by a page with n keys of
    // one unkeyed hash and with n ordinary keys, at n = 2^12, 2^14 and 2^16: the script's time from
    // its parse to its last write, best of three, each begun cold, with each fourfold step's factor
    // (sixteen on a quadratic path, about four on a linear one). Keys of one hash may take at most twice as long
    // as ordinary keys at each size; at these sizes the steps' factors alone move too much from
    // one cold run to the next to judge.
    void RunScriptKeyGrowth(bool quick)
    {
        const uint64_t sizes[] = {4096, 16384, 65536};
        const int sizeCount = quick ? 2 : 3;
        const auto joined = [](const std::vector<std::string>& keys, const char* open, const char* between,
                               const char* close, bool numbered) {
            std::string text = open;
            for (uint64_t i = 0; i < keys.size(); ++i)
            {
                if (i != 0)
                    text += between;
                text += keys[i];
                if (numbered)
                    text += "\":" + std::to_string(i);
            }
            return text + close;
        };
        // The keys as an array literal, each put into the collection m, then checked.
        const auto numbersInto = [&joined](const char* collection, const char* put, const char* check) {
            return [=, &joined](const std::vector<std::string>& keys) {
                return "var keys = [" + joined(keys, "", ",", "", false) + "]; var m = " + collection +
                       "; for (var i = 0; i < keys.length; ++i) " + put + "; print(m.size === keys.length && " + check +
                       " ? 'ok' : 'wrong');";
            };
        };
        const KeyFloodCase cases[] = {
            {"JSON.parse: an object of n keys",
             [&joined](const std::vector<std::string>& keys) {
                 return "var o = JSON.parse('" + joined(keys, "{\"", ",\"", "}", true) + "'); print(o['" + keys.back() +
                        "'] === " + std::to_string(keys.size() - 1) + " ? 'ok' : 'wrong');";
             }},
            {"property writes: o[k] = i for n keys",
             [&joined](const std::vector<std::string>& keys) {
                 return "var keys = '" + joined(keys, "", " ", "", false) +
                        "'.split(' '); var o = {}; for (var i = 0; i < keys.length; ++i) o[keys[i]] = i; "
                        "print(o[keys[keys.length - 1]] === keys.length - 1 ? 'ok' : 'wrong');";
             }},
            {"Map: set n keys",
             [&joined](const std::vector<std::string>& keys) {
                 return "var keys = '" + joined(keys, "", " ", "", false) +
                        "'.split(' '); var m = new Map(); for (var i = 0; i < keys.length; ++i) m.set(keys[i], i); "
                        "print(m.size === keys.length ? 'ok' : 'wrong');";
             }},
            {"Map: set n numbers", numbersInto("new Map()", "m.set(keys[i], i)", "m.get(keys[keys.length - 1]) === keys.length - 1"),
             true},
            {"Set: add n numbers", numbersInto("new Set()", "m.add(keys[i])", "m.has(keys[0])"), true},
        };
        std::printf("script keys of one unkeyed hash against ordinary keys: best of 3 cold at n = 2^12, 2^14%s; "
                    "one hash within 2x of ordinary\n",
                    quick ? "" : ", 2^16");
        const char* only = std::getenv("VESKARIND_BENCH_CASES");
        for (const KeyFloodCase& flood : cases)
        {
            if (only != nullptr && *only != 0 && std::string(flood.what).find(only) == std::string::npos)
                continue;
            // Ordinary keys first, so that the keys of one hash are judged against them.
            double cold[2][3] = {};
            bool accepted[2][3] = {};
            for (const bool collide : {false, true})
            {
                double first[3] = {};
                for (int i = 0; i < sizeCount; ++i)
                {
                    const std::string script =
                        flood.make(flood.numbers ? ScriptNumbers(sizes[i], collide) : ScriptKeys(sizes[i], collide));
                    cold[collide][i] = BestColdSeconds(3, [&] { accepted[collide][i] = RunScript(script); }, first[i]);
                }
                std::printf("%-40s %-9s", flood.what, collide ? "one hash" : "ordinary");
                PrintGrowth(cold[collide], accepted[collide], sizeCount);
                if (collide)
                {
                    bool missed = false;
                    std::printf("  against ordinary:");
                    for (int i = 0; i < sizeCount; ++i)
                    {
                        const double ratio = cold[0][i] > 0 ? cold[1][i] / cold[0][i] : 0;
                        missed = missed || ratio > 2.0;
                        std::printf(" x%.2f", ratio);
                    }
                    std::printf("  %s", missed ? "MISSED" : "met");
                }
                std::printf("\n");
                std::fflush(stdout);
            }
        }
        std::printf("(* the script failed or gave a wrong answer)\n");
    }

#if defined(VESKARIND_HAVE_APP)
    struct PageGrowthCase
    {
        const char* what;
        const char* path;
        std::function<std::string(uint64_t)> make;
        // Ends at the first picture; otherwise at the page's report, whose "total" is the figure.
        bool untilPicture;
    };

    // The page's figure NAME from its report "name=ms;name=ms", in seconds, or -1.
    double ReportedSeconds(const std::string& line, const std::string& name)
    {
        const std::string key = name + "=";
        for (size_t at = 0; at < line.size();)
        {
            const size_t end = line.find(';', at);
            const std::string part = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (part.compare(0, key.size(), key) == 0)
                return std::strtod(part.c_str() + key.size(), nullptr) / 1e3;
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
        return -1;
    }

    const PageGrowthCase kPageGrowthCases[] = {
        {"a chain of n elements by appendChild, offsetHeight", "/chain",
         [](uint64_t n) {
             return "<!DOCTYPE html><body><script>var n = " + std::to_string(n) +
                    "; var start = performance.now(); var last = document.body;"
                    " for (var i = 0; i < n; ++i) { var d = document.createElement('div'); last.appendChild(d); last = d; }"
                    " var built = performance.now(); var height = document.body.offsetHeight; var end = performance.now();"
                    " console.log('bench-report total=' + (end - start).toFixed(3) + ';build=' + (built - start).toFixed(3) +"
                    " ';measure=' + (end - built).toFixed(3) + ';height=' + height);</script>";
         },
         false},
        {"the chain built apart, then put in the document", "/apart",
         [](uint64_t n) {
             return "<!DOCTYPE html><body><script>var n = " + std::to_string(n) +
                    "; var start = performance.now(); var root = document.createElement('div'); var last = root;"
                    " for (var i = 0; i < n; ++i) { var d = document.createElement('div'); last.appendChild(d); last = d; }"
                    " document.body.appendChild(root); var height = document.body.offsetHeight; var end = performance.now();"
                    " console.log('bench-report total=' + (end - start).toFixed(3) + ';height=' + height);</script>";
         },
         false},
        {"n sibling <div>s, to the first picture", "/siblings",
         [](uint64_t n) { return "<!DOCTYPE html><body>" + Repeat("<div>x</div>\n", n); }, true},
        {"n style rules, to the first picture", "/rules",
         [](uint64_t n) {
             std::string text = "<!DOCTYPE html><style>\n";
             for (uint64_t i = 0; i < n; ++i)
                 text += ".c" + std::to_string(i) + " { color: #123456; margin-left: " + std::to_string(i % 7) + "px }\n";
             text += "</style><body>";
             for (uint64_t i = 0; i < 100; ++i)
                 text += "<div class=c" + std::to_string(i * (n / 100)) + ">x</div>\n";
             return text;
         },
         true},
    };
    constexpr uint64_t kPageGrowthCaseCount = sizeof kPageGrowthCases / sizeof kPageGrowthCases[0];

    struct PageGrowthFigure
    {
        bool ok = false;
        double seconds = 0;
        double mib = 0;
    };

    // One size of one page, best of three runs in a tab of this process (the page's own time for the
    // chain, from the navigation to the first finished picture for the others), with the largest rise
    // of this process's private bytes while the page loads.
    PageGrowthFigure MeasurePageGrowth(const PageGrowthCase& page, uint64_t n)
    {
        PageGrowthFigure figure;
        bench::LoopbackServer server;
        server.Add(page.path, "text/html; charset=utf-8", page.make(n));
        const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + page.path;
        bench::PageInTabOptions options;
        options.untilFirstPicture = page.untilPicture;
        options.sizedAsWindow = true;
        options.timeoutSeconds = 300;
        double best = 1e30, most = 0;
        for (int round = 0; round < 3; ++round)
        {
            StartCold();
            bench::PageInTabRun run;
            const double rise = bench::PeakPrivateMiB([&] { run = bench::RunPageInTab(url, options); });
            const double took = page.untilPicture ? run.wallSeconds : ReportedSeconds(run.line, "total");
            if (!run.ok || took < 0)
            {
                std::printf("%s at %llu: %s\n", page.what, (unsigned long long)n,
                            run.why.empty() ? "no figure in the report" : run.why.c_str());
                return figure;
            }
            best = took < best ? took : best;
            most = rise > most ? rise : most;
        }
        figure.ok = true;
        figure.seconds = best;
        figure.mib = most;
        return figure;
    }

    // The child's side of MeasureInFreshProcess: "CASE SIZE RESULT-HOST-PATH" in, "OK SECONDS MIB" out.
    void PageGrowthProbe(const std::string& bytes)
    {
        unsigned long long which = 0, n = 0;
        char result[1024] = {};
        if (std::sscanf(bytes.c_str(), "%llu %llu %1023[^\n]", &which, &n, result) != 3 || which >= kPageGrowthCaseCount)
            return;
        const PageGrowthFigure figure = MeasurePageGrowth(kPageGrowthCases[which], n);
        std::fflush(stdout);
        char line[128];
        std::snprintf(line, sizeof line, "%d %.9g %.9g", figure.ok ? 1 : 0, figure.seconds, figure.mib);
        bench::WriteHostFile(result, line);
    }

    // Each size in a process of its own, started afresh: the small-block heap keeps every page it
    // took, so in one process a size's rise of private bytes was short by whatever the cases and
    // sizes before it had left free (a row after the chains' million elements found hundreds of
    // MiB at hand at 10^4 and 10^5, and its step to 10^6 looked the larger for it).
    PageGrowthFigure MeasureInFreshProcess(uint64_t which, uint64_t n)
    {
        PageGrowthFigure figure;
        const std::string input = bench::HostTempFolder() + "/page-growth-input.txt";
        const std::string output = bench::HostTempFolder() + "/page-growth-output.txt";
        bench::DeleteHostFile(output);
        if (!bench::WriteHostFile(input, std::to_string(which) + " " + std::to_string(n) + " " + output + "\n") ||
            bench::OurPeakMiB("page-growth-size", input) < 0)
        {
            std::printf("%s at %llu: the measuring process failed\n", kPageGrowthCases[which].what, (unsigned long long)n);
            return figure;
        }
        const std::vector<uint8_t> bytes = bench::ReadHostFile(output);
        const std::string text(bytes.begin(), bytes.end());
        int ok = 0;
        if (std::sscanf(text.c_str(), "%d %lf %lf", &ok, &figure.seconds, &figure.mib) != 3)
            ok = 0;
        figure.ok = ok == 1;
        bench::DeleteHostFile(input);
        bench::DeleteHostFile(output);
        return figure;
    }

    // Whole pages grown tenfold twice, each loaded in a tab from loopback: a chain of nested
    // elements made by appendChild then measured, sibling elements and style rules to the first
    // picture. Each size runs in a process of its own (MeasureInFreshProcess;
    // VESKARIND_BENCH_IN_PROCESS=1 runs them all in this one, as the bench once did). Ten times the
    // elements or rules should take at most twelve times the time and ten times the memory.
    void RunPageGrowth(bool quick)
    {
        const uint64_t sizes[] = {10000, 100000, 1000000};
        const int sizeCount = quick ? 2 : 3;
        const char* inProcessSetting = std::getenv("VESKARIND_BENCH_IN_PROCESS");
        const bool inProcess = inProcessSetting != nullptr && std::strcmp(inProcessSetting, "1") == 0;
        std::printf("page growth: best of 3 at n = 10^4, 10^5%s in a tab%s, with the largest rise of private bytes; "
                    "within 12x time and 10x memory for 10x\n",
                    quick ? "" : ", 10^6", inProcess ? " (all in one process)" : " (each size in a fresh process)");
        const char* only = std::getenv("VESKARIND_BENCH_CASES");
        const char* onlySizes = std::getenv("VESKARIND_BENCH_SIZES");
        for (uint64_t which = 0; which < kPageGrowthCaseCount; ++which)
        {
            const PageGrowthCase& page = kPageGrowthCases[which];
            if (only != nullptr && *only != 0 && std::string(page.what).find(only) == std::string::npos)
                continue;
            double seconds[3] = {};
            double mib[3] = {};
            bool ok[3] = {};
            for (int i = 0; i < sizeCount; ++i)
            {
                if (onlySizes != nullptr && *onlySizes != 0 && std::strchr(onlySizes, '4' + i) == nullptr)
                    continue;
                const PageGrowthFigure figure = inProcess ? MeasurePageGrowth(page, sizes[i]) : MeasureInFreshProcess(which, sizes[i]);
                ok[i] = figure.ok;
                seconds[i] = figure.ok ? figure.seconds : 0;
                mib[i] = figure.ok ? figure.mib : 0;
            }
            bool missed = false;
            for (int i = 1; i < sizeCount; ++i)
                missed = missed || (ok[i - 1] && ok[i] &&
                                    ((seconds[i - 1] > 0 && seconds[i] / seconds[i - 1] > 12.0) ||
                                     (mib[i - 1] > 0 && mib[i] / mib[i - 1] > 10.0)));
            std::printf("%-54s", page.what);
            PrintGrowth(seconds, ok, sizeCount);
            std::printf("  memory:");
            for (int i = 0; i < sizeCount; ++i)
                std::printf(" %8.1f MiB", mib[i]);
            for (int i = 1; i < sizeCount; ++i)
                std::printf("  x%.1f", mib[i - 1] > 0 ? mib[i] / mib[i - 1] : 0);
            std::printf("  %s\n", missed ? "MISSED" : "met");
            std::fflush(stdout);
        }
        std::printf("(* the page gave no figure)\n");
    }
#endif
}

VESKARIND_BENCH("nesting-growth", RunNestingGrowth);
VESKARIND_BENCH("script-key-growth", RunScriptKeyGrowth);
#if defined(VESKARIND_HAVE_APP)
VESKARIND_BENCH("page-growth", RunPageGrowth);
VESKARIND_BENCH_PROBE("page-growth-size", PageGrowthProbe);
#endif
