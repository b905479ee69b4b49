// The script engine in pages: pages served on loopback that time their own work and report it
// (bench/pages/common.js), in ours and in Debian's headless Chromium, and the pages without layout
// also in jsdom under Node 20 (and the microtask page's script in Node 20 --jitless):
// - load: a page with 2 MB of classic script, external and inline, and one with a graph of 200
//   modules, from the first script of the head to the last script's end;
// - 10^5 dispatchEvent calls through 32 nested elements with a listener each;
// - 10^6 microtasks by queueMicrotask, then 10^6 promise reactions;
// - task chains: 100 and 1,000 chained setTimeout(0), 10^4 MessageChannel ping-pong messages and
//   1,000 awaited crypto.subtle.digest calls (ours also with frames at 60 a second, as a window has them);
// - 10^5 createElement and appendChild, then 10^5 attribute writes observed as one delivery of records;
// - the DOM loops (bench/pages/dom.js): 10^5 getElementById over 10^4 elements, 10^3
//   querySelectorAll over them, 10^4 appendChild each with a childNodes[i] read, 1 MB of innerHTML,
//   10^5 form[i] reads, a TreeWalker over 10^5 nodes and textContent and innerText each replacing
//   10^4 children ten times, also against happy-dom and linkedom;
// - getBoundingClientRect after each of 10^3 writes of a box's style attribute (a layout per read);
// - the node, attribute, range and event bindings (bench/pages/bindings.js): classList and dataset
//   writes, 10^3 mutations under 10^4 live ranges, 10^6 dispatchEvent through 20 levels, a to-do
//   list workload and the set-up of about:blank iframes;
// - 10^6 elements made and dropped (bench/pages/churn.js), whose peak memory is the figure;
// - wrappers made by walking down copied chains of 10^4, 10^5 and 10^6 elements (bench/pages/wrappers.js),
//   whose time should grow with the nodes, not their square (ours alone: the peers cannot run it);
// - the performance timeline and file readers (bench/pages/timeline.js): 10^6 performance.now(),
//   10^4 marks and measures, entry queries, Blob.text() and FileReader over 100 MB, and 1,000
//   IntersectionObserver targets while the page scrolls a step per animation frame (frame-bound);
// - storage (bench/pages/storage.js): 10^4 localStorage setItem and getItem of 100-unit values, a
//   5 Mi-unit area, and IndexedDB 10^4 puts in one transaction, 10^4 gets, getAll, a cursor walk,
//   1,000 one-put transactions and createIndex over 10^4 records (ours in the tab's stores, which
//   the bench's tab keeps in memory; Chromium's on its profile's disk);
// - dedicated workers (bench/pages/workers.js): start-up, 10^3 round trips, 50 at once, ours in the
//   page's engine and again in parallel on an agents pool;
// - fetch and its neighbours (bench/pages/fetch.js): fetch arrayBuffer(), text() and a reader loop of
//   1, 64 and 512 MiB (text() to 64 MiB), gzip compression streams, the text coders on ASCII and CJK, URL and
//   URLSearchParams, structuredClone of a 1 MiB graph and of a transferred 100 MiB buffer,
//   MessageChannel round trips and 10^4 small XHRs, in the page, in its worker and in a parallel
//   worker, and under Node 20 (fetch for the XHRs); the peak memory of a streamed read alone;
// - the element, form and CSSOM bindings (bench/pages/style-matrix.js, bench/pages/elements.js):
//   10^5 inline style reads, writes and setProperty, 10^4 getComputedStyle(el).width with changes
//   between, rule edits, 10^5 reflected gets and sets, 10^5 DOMMatrix multiplications, a select of
//   10^4 options, 10^4 insertRow, 10^5 postTask, AbortSignal.any over 10^3 signals, 10^3
//   el.animate and innerText of 1 MB, and the style and matrix loops
//   alone against cssstyle and dommatrix under Node 20 (plain and --jitless); the peak memory of
//   10^5 style rules and of 10^3 running animations (bench/pages/style-rules.js, animations.js);
// - the canvas and WebGL bindings (bench/pages/canvas.js): 10^6 fillRect(1 x 1), fillText, drawImage,
//   uniform4f and (10^4) getError calls, putImageData, toDataURL and toBlob of 1920 x 1080, also in Chromium --jitless;
// - common DOM idioms at 10^3, 10^4 and 10^5 (bench/pages/idioms-dom.js), each size in a script of its
//   own: child-list edits at the front and in turn through a list, id look-ups after changes (also
//   ids read as names of the window), the window's frames read while the page waits for its update
//   and after each frame appended, text appends and many properties or classes on one element,
//   whose time should grow with the size;
// - the script engine's idioms (bench/pages/idioms-js.js), one script a size from 10^3 to 10^5:
//   an object's keys deleted from the first (also 10^6), a Map drained by its first key, an array
//   emptied by shift, filled by unshift, and emptied and filled at the front by splice;
// - the peak private bytes of our page's whole engine (the rise of this process's private bytes
//   while the page loads and runs) and of Chromium's renderer (tools/bench-page-scripts-chromium.py).
// The event, mutation, DOM, geometry, binding, churn and element pages run in Chromium --jitless too.
// Ours runs in this process through a tab: the page-load job, the page's resources and its script
// engine, one frame after another as fast as they come (no display to wait for); the page's report
// is read from its console. Chromium's report reaches its peer script by a navigation to /report.
// The engines run in alternated rounds (a run of each page in ours, then in each peer in turn; three
// rounds, one with --quick): each figure is its engine's best round, printed with every round's time,
// a peer's line marked unsteady when one of its rounds took more than 1.5 times its best, and each
// round's end with the load average.
// Run on demand (tools/setup-bench-page-scripts installs Chromium, jsdom, happy-dom and linkedom):
//   tools/wine-run build/bench/veskarind_bench.exe [--quick] page-scripts
// VESKARIND_BENCH_PAGES=elements,animations (names of pages, commas between) runs only those;
// VESKARIND_BENCH_NO_PEERS=1 runs ours alone; VESKARIND_BENCH_FETCH_STEPS=small-requests (steps of
// bench/pages/fetch.js, commas between) runs only those steps of the fetch pages, in every engine.
#include "bench/Bench.h"
#include "bench/PageInTab.h"
#include "bench/PeerPages.h"

#if defined(VESKARIND_HAVE_APP)
#include "bench/LoopbackServer.h"
#include "javascript/runtime/Agent.h"

#include "core/Windows.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace
{
    struct PageSpec
    {
        const char* name;
        const char* what;
        // Needs no layout and no external resources: jsdom runs it too.
        bool layoutFree;
    };

    constexpr PageSpec Pages[] = {
        {"classic-external", "load: 2 MB external classic script", false},
        {"classic-inline", "load: 2 MB inline classic script", false},
        {"modules", "load: 200-module graph", false},
        {"events", "events: 10^5 dispatch, 32 levels", true},
        {"microtasks", "microtasks: 10^6 each", true},
        {"timers", "timers: chained setTimeout(0), MessageChannel ping-pong, awaited digests", true},
        {"mutations", "mutations: 10^5 appendChild, 10^5 records", true},
        {"dom", "DOM loops", true},
        {"geometry", "geometry: getBoundingClientRect after 10^3 style writes", false},
        {"bindings", "bindings: tokens, ranges, 10^6 dispatch, to-do list, frames", true},
        {"churn", "churn: 10^6 elements made and dropped", true},
        // Ours alone: Chromium's renderer gives no report within 120 s and jsdom overflows its stack.
        {"wrappers", "wrappers: nodes of chains 10^4 to 10^6 deep, first touched", false},
        // IntersectionObserver needs layout.
        {"timeline", "timeline: now, marks, measures, entries, 100 MB Blob reads, observed scrolling", false},
        // jsdom has no workers.
        {"workers", "workers: start-up, 10^3 round trips, 50 at once", false},
        // ---- fetch: jsdom has no fetch streams; Node 20 runs the script itself
        {"fetch", "fetch: bodies, compression, text coders, URL, clones, messaging, requests", false},
        {"fetch-worker", "fetch: the same in a dedicated worker", false},
        {"fetch-stream", "memory: a streamed read of the largest body", false},
        // ---- elements: steps jsdom lacks (layout, scheduler, animations) report nothing there
        {"elements", "elements: style, CSSOM, reflection, matrices, forms, tables, tasks, animations", true},
        {"style-rules", "memory: 10^5 style rules", false},
        {"animations", "memory: 10^3 running animations", false},
        // ---- storage: jsdom has no IndexedDB
        {"storage", "storage: localStorage and IndexedDB", false},
        // ---- canvas: jsdom has no canvas
        {"canvas", "canvas: 2D and WebGL binding calls, 1080p pixels and export", false},
        // ---- DOM idioms: quadratic ones would keep jsdom past any wait
        {"idioms-dom", "DOM idioms at three sizes", false},
        // ---- script idioms: beside Chromium alone, whose engine is the one to keep up with
        {"idioms-js", "idioms: key deletion, Map queue, shift, unshift, splice, 10^3 to 10^6", false},
    };

    // The pages also run in Chromium without its compilers: the binding loops, where the calls into
    // the engine are what is measured.
    constexpr const char* JitlessPeerPages[] = {"events", "mutations", "dom", "geometry", "bindings", "churn", "elements"};

    bool IsJitlessPeerPage(const std::string& page) noexcept
    {
        for (const char* name : JitlessPeerPages)
            if (page == name)
                return true;
        return false;
    }

    struct SiteFile
    {
        std::string contentType;
        std::string body;
    };
    using Site = std::map<std::string, SiteFile>;

    std::string PageDocument(const std::string& name, bool quick, const std::string& head, const std::string& body)
    {
        return "<!DOCTYPE html>\n<html><head><meta charset=utf-8><title>" + name + "</title>\n<script>var benchQuick = " +
               (quick ? "true" : "false") + ";\n" + bench::ReadPageScript("common.js") + "var benchStart = benchNow();\n</script>\n" +
               head + "</head><body>\n" + body + "</body></html>\n";
    }

    // ---- DOM idioms: each idiom of bench/pages/idioms-dom.js at its sizes (the largest a size
    // Chromium runs within about a second where it grows with the square of the size itself).
    struct DomIdiom
    {
        const char* name;
        const char* what;
        int sizes[3];
    };

    constexpr DomIdiom DomIdioms[] = {
        {"remove-first", "removeChild(firstChild) until empty", {1000, 10000, 100000}},
        {"insert-before-first", "insertBefore(x, firstChild)", {1000, 10000, 100000}},
        {"insert-after-first", "insertBefore(x, firstChild.nextSibling)", {1000, 10000, 100000}},
        {"insert-before-last", "insertBefore(x, lastChild)", {1000, 10000, 100000}},
        {"prepend", "prepend(x)", {1000, 10000, 100000}},
        {"replaceChild-front-to-back", "replaceChild front to back", {1000, 10000, 100000}},
        {"remove-every-other", "removing every other child", {1000, 10000, 100000}},
        {"splitText", "splitText(1) of each of N texts", {1000, 10000, 100000}},
        {"insertRow-0", "table.insertRow(0)", {1000, 10000, 100000}},
        {"NodeIterator-removing", "NodeIterator removing each node it returns", {1000, 10000, 100000}},
        {"childNodes-last", "appendChild, then childNodes[length - 1]", {1000, 10000, 100000}},
        {"getElementById-after-insert", "getElementById after each insertion", {1000, 10000, 100000}},
        {"querySelector-id-after-insert", "querySelector('#id') after each insertion", {1000, 10000, 100000}},
        {"getElementById-after-className", "getElementById after a className write", {1000, 10000, 100000}},
        {"named-global-after-insert", "an id read as a global after each insertion", {1000, 10000, 100000}},
        {"window-named-after-insert", "window.id after each insertion", {1000, 10000, 100000}},
        {"named-global-appendChild", "id.appendChild(x), the id a global", {1000, 10000, 100000}},
        {"frames-read-while-loading", "window.length and window[i] while the page waits", {1000, 10000, 100000}},
        {"frames-length-after-each-frame", "window.length after each appended iframe", {100, 300, 1000}},
        {"appendData", "appendData('x')", {1000, 10000, 100000}},
        {"textContent-append", "textContent += 'x'", {1000, 10000, 30000}},
        {"setProperty-custom", "style.setProperty('--p' + i, i)", {1000, 3000, 10000}},
        {"classList-add", "classList.add('c' + i)", {100, 300, 1000}},
    };

    // The idiom page: a script of its own for each idiom and size (--quick: the two smaller sizes).
    std::string DomIdiomsBody(bool quick)
    {
        std::string body = "<script>\n" + bench::ReadPageScript("idioms-dom.js") + "</script>\n";
        for (const DomIdiom& idiom : DomIdioms)
            for (int i = 0; i < (quick ? 2 : 3); ++i)
                body += std::string("<script>benchDomIdiom('") + idiom.name + "', " + std::to_string(idiom.sizes[i]) +
                        ");</script>\n";
        return body + "<script>benchDone();</script>\n";
    }
    // ---- end of DOM idioms

    // About 2 MB of functions of the usual shapes, a tenth of them called at the end.
    std::string ClassicScript()
    {
        std::string text = "var benchSum = 0;\n", calls;
        for (int i = 0; text.size() + calls.size() < 2 * 1024 * 1024; ++i)
        {
            const std::string n = std::to_string(i);
            text += "function f" + n + "(a, b) {\n  var x = a * " + n + " + b, text = 'item " + n +
                    "';\n  for (var k = 0; k < 3; ++k)\n    x = (x ^ (k << 3)) + text.length;\n"
                    "  if (x > 1000) { x -= 7; } else { x += 3; }\n"
                    "  return { value: x, label: text + ':' + x, list: [a, b, x] };\n}\n";
            if (i % 10 == 0)
                calls += "benchSum += f" + n + "(1, 2).value;\n";
        }
        return text + calls;
    }

    // Module i imports modules 2i+1 and 2i+2: a tree of 200 modules, each about 2 KB.
    std::string ModuleText(int i, int count)
    {
        const std::string n = std::to_string(i);
        std::string text;
        std::string sum = "helper" + n + "(x)";
        for (const int child : {2 * i + 1, 2 * i + 2})
            if (child < count)
            {
                const std::string c = std::to_string(child);
                text += "import { g" + c + " } from './" + c + ".js';\n";
                sum += " + g" + c + "(x)";
            }
        text += "export function g" + n + "(x) { return " + sum + "; }\n";
        for (int k = 0; k < 8; ++k)
        {
            const std::string name = "part" + n + "_" + std::to_string(k);
            text += "function " + name + "(list) {\n  let total = 0;\n  for (const item of list)\n"
                    "    total += typeof item === 'number' ? item * " + std::to_string(k + 1) +
                    " : String(item).length;\n  return { total, name: '" + name + "' };\n}\n";
        }
        text += "function helper" + n + "(x) { return part" + n + "_0([x, 'a', " + n + "]).total; }\n";
        if (i == 0)
            text += "benchReport('load', benchNow() - benchStart);\nbenchDone();\n";
        return text;
    }

    // The fetch script's choice of steps from VESKARIND_BENCH_FETCH_STEPS (step names are letters,
    // digits, hyphens and commas; anything else is dropped), or nothing when it is not set.
    std::string FetchStepsLine()
    {
        const char* steps = std::getenv("VESKARIND_BENCH_FETCH_STEPS");
        std::string list;
        for (const char* p = steps != nullptr ? steps : ""; *p != 0; ++p)
            if ((*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '-' || *p == ',')
                list += *p;
        return list.empty() ? std::string() : "var benchFetchSteps = '" + list + "';\n";
    }

    Site BuildSite(bool quick)
    {
        Site site;
        const std::string html = "text/html; charset=utf-8", js = "text/javascript";
        const std::string classic = ClassicScript();
        const std::string end = "<script>benchReport('load', benchNow() - benchStart); benchDone();</script>\n";
        site["/big.js"] = {js, classic};
        site["/classic-external.html"] = {
            html, PageDocument("classic-external", quick, "<script src=/big.js></script>\n", "<p>Loaded.</p>\n" + end)};
        site["/classic-inline.html"] = {
            html, PageDocument("classic-inline", quick, "<script>\n" + classic + "</script>\n", "<p>Loaded.</p>\n" + end)};
        for (int i = 0; i < 200; ++i)
            site["/m/" + std::to_string(i) + ".js"] = {js, ModuleText(i, 200)};
        site["/modules.html"] = {html, PageDocument("modules", quick, "<script type=module src=/m/0.js></script>\n",
                                                    "<p>Loaded.</p>\n")};
        for (const char* page : {"events", "microtasks", "timers", "mutations", "dom", "geometry", "workers", "bindings",
                                 "churn", "wrappers", "timeline", "style-rules", "animations", "storage"})
            site[std::string("/") + page + ".html"] = {
                html, PageDocument(page, quick, "", "<script>\n" + bench::ReadPageScript((std::string(page) + ".js").c_str()) +
                                                        "</script>\n")};
        site["/canvas.html"] = {html, PageDocument("canvas", quick, "", "<script>\n" + bench::ReadPageScript("canvas.js") +
                                                                       "</script>\n")}; // ---- canvas
        site["/idioms-dom.html"] = {html, PageDocument("idioms-dom", quick, "", DomIdiomsBody(quick))}; // ---- DOM idioms
        // ---- elements
        site["/elements.html"] = {html, PageDocument("elements", quick, "",
                                                     "<script>\n" + bench::ReadPageScript("style-matrix.js") +
                                                         bench::ReadPageScript("elements.js") + "</script>\n")};
        // ---- fetch: bodies of 1, 64 and (without --quick) 512 MiB, and a small one for the requests.
        for (const int mib : {1, 64, 512})
            if (!quick || mib != 512)
                site["/bytes-" + std::to_string(mib)] = {"application/octet-stream",
                                                         std::string(size_t(mib) << 20, 'x')};
        site["/small"] = {"text/plain", "a small answer"};
        site["/fetch.html"] = {html, PageDocument("fetch", quick, "",
                                                  "<script>\n" + FetchStepsLine() + bench::ReadPageScript("fetch.js") + "</script>\n")};
        site["/fetch-stream.html"] = {html, PageDocument("fetch-stream", quick, "",
                                                         "<script>var benchStreamOnly = true;\n" + bench::ReadPageScript("fetch.js") +
                                                             "</script>\n")};
        site["/fetch-worker.js"] = {js, std::string("var benchQuick = ") + (quick ? "true" : "false") + ";\n" +
                                            bench::ReadPageScript("common.js") + FetchStepsLine() + bench::ReadPageScript("fetch.js")};
        site["/fetch-worker.html"] = {
            html, PageDocument("fetch-worker", quick, "",
                               "<script>new Worker('/fetch-worker.js').onmessage = function (e) {"
                               " benchResults = [e.data]; benchDone(); };</script>\n")};
        // ---- end of fetch
        // ---- script idioms: each size in a script of its own, as a page grows its data; the key
        // deletions also at 10^6 after the rest.
        {
            std::string scripts = "<script>\n" + bench::ReadPageScript("idioms-js.js") + "</script>\n";
            for (const char* size : {"1e3", "1e4", "1e5"})
                scripts += std::string("<script>benchIdiomsJs(") + size + ", '" + size + "');</script>\n";
            scripts += "<script>benchIdiomsJsLarge();</script>\n<script>benchDone();</script>\n";
            site["/idioms-js.html"] = {html, PageDocument("idioms-js", quick, "", scripts)};
        }
        return site;
    }

    struct PageFigures
    {
        bool ran = false;
        std::map<std::string, double> ms;
        double peakMiB = 0;
        // Ours: frames (event-loop turns at most) from the navigation to the report, and the wall time.
        uint64_t frames = 0;
        double wallSeconds = 0;
        std::string why;
        // Each figure's times, one a round (the rounds alternate ours and the peers).
        std::map<std::string, std::vector<double>> rounds;
    };

    // A round's figures into those of all rounds: each name's best, with its time of each round.
    void MergeRound(PageFigures& all, const PageFigures& round)
    {
        if (!round.ran)
        {
            if (!all.ran)
                all.why = round.why;
            return;
        }
        for (const auto& [key, ms] : round.ms)
        {
            const auto found = all.ms.find(key);
            if (found == all.ms.end() || ms < found->second)
                all.ms[key] = ms;
            all.rounds[key].push_back(ms);
        }
        all.peakMiB = round.peakMiB > all.peakMiB ? round.peakMiB : all.peakMiB;
        if (!all.ran || round.wallSeconds < all.wallSeconds)
        {
            all.wallSeconds = round.wallSeconds;
            all.frames = round.frames;
        }
        all.ran = true;
    }

    void MergeRounds(std::map<std::string, PageFigures>& all, const std::map<std::string, PageFigures>& round)
    {
        for (const auto& [page, figures] : round)
            MergeRound(all[page], figures);
    }

    // A peer whose first round gave no page at all (it is missing, or its start failed) is not
    // started again.
    bool PeerWanted(const std::map<std::string, PageFigures>& all)
    {
        return all.size() != 1 || all.count("") == 0;
    }

    // ---- ours: a tab of this process (bench/PageInTab.h)

    bool RunOurPageOnce(const std::string& url, double frameSeconds, PageFigures& figures, std::string& line,
                        std::string& why, javascript::AgentScheduler* pool)
    {
        bench::PageInTabOptions options;
        // The fetch pages' full run holds 10^4 small requests in turn, about 40 s in the page on a
        // loaded machine and longer in a worker, whose every request hops to its owner's thread and
        // back: 120 s cut the worker runs off before their report.
        options.timeoutSeconds = url.find("/fetch") != std::string::npos ? 600 : 120;
        options.frameSeconds = frameSeconds;
        options.pool = pool;
        // Some pages' own steps log script errors on the way to their report.
        options.strict = false;
        bench::PageInTabRun run = bench::RunPageInTab(url, options);
        figures.wallSeconds = run.wallSeconds;
        figures.frames = run.frames;
        line = std::move(run.line);
        why = std::move(run.why);
        return run.ok;
    }

    // The best figures of the runs; then, when sampled, one more run with the private bytes sampled
    // for the peak (the sampling costs time, so the timed runs go without it).
    PageFigures RunOurPage(const std::string& url, int runs, double frameSeconds = 0,
                           javascript::AgentScheduler* pool = nullptr, bool samplePeak = true)
    {
        PageFigures best;
        for (int round = 0; round < runs + (samplePeak ? 1 : 0); ++round)
        {
            const bool sampled = round == runs;
            PageFigures figures;
            std::string line, why;
            bool ok = false;
            const auto work = [&] { ok = RunOurPageOnce(url, frameSeconds, figures, line, why, pool); };
            if (sampled)
                best.peakMiB = bench::PeakPrivateMiB(work);
            else
                work();
            if (!ok)
            {
                best.ran = false;
                best.why = why;
                return best;
            }
            if (sampled)
                break;
            bench::MergeBestFigures(best.ms, line);
            best.ran = true;
            if (round == 0 || figures.wallSeconds < best.wallSeconds)
            {
                best.wallSeconds = figures.wallSeconds;
                best.frames = figures.frames;
            }
        }
        return best;
    }

    // ---- the peers: "page NAME LINE peak_kib K" lines, or "missing WHAT"

    std::map<std::string, PageFigures> RunPeer(const std::string& commandLine)
    {
        std::string output, why;
        if (!bench::RunHostShell(commandLine, output, why))
            return bench::ParsePeerPages<PageFigures>("", why);
        return bench::ParsePeerPages<PageFigures>(output, "");
    }

    bool MakeHostFolder(const std::string& hostPath) { return CreateDirectoryA(("Z:" + hostPath).c_str(), nullptr) != 0; }

    void PrintFigure(const char* what, const char* engine, const PageFigures& run, const std::string& key,
                     const PageFigures* ours)
    {
        const auto found = run.ms.find(key);
        if (!run.ran || found == run.ms.end())
        {
            // A page left out by VESKARIND_BENCH_PAGES never ran and has no reason of its own; its
            // line says so rather than staying blank (the fetch lines carry the worker page's).
            const char* why = run.ran           ? "no figure"
                              : run.why.empty() ? "not run (VESKARIND_BENCH_PAGES leaves its page out)"
                                                : run.why.c_str();
            std::printf("%-44s %-24s %s\n", what, engine, why);
            return;
        }
        std::printf("%-44s %-24s %10.2f ms", what, engine, found->second);
        if (ours != nullptr && ours->ran)
        {
            const auto mine = ours->ms.find(key);
            if (mine != ours->ms.end() && found->second > 0)
                std::printf("   ours/theirs %7.2f", mine->second / found->second);
        }
        // Each round's time; a peer's round more than 1.5 times its best marks the line.
        const auto rounds = run.rounds.find(key);
        bool unsteady = false;
        if (rounds != run.rounds.end())
        {
            std::printf("   rounds");
            for (const double ms : rounds->second)
            {
                std::printf(" %.2f", ms);
                unsteady = unsteady || (ours != nullptr && ms > bench::UnsteadyRoundRatio * found->second);
            }
        }
        std::printf("%s\n", unsteady ? "   UNSTEADY: a round over 1.5x its best" : "");
    }

    void PageScriptsBench(bool quick)
    {
        const int runs = quick ? 1 : 3;
        const Site site = BuildSite(quick);
        bench::LoopbackServer server;
        for (const auto& [path, file] : site)
            server.Add(path, file.contentType, file.body);
        const std::string origin = "http://127.0.0.1:" + std::to_string(server.Port());

        // The same files for the peers, which serve them themselves.
        const std::string folder = bench::HostTempFolder() + "/page-scripts";
        MakeHostFolder(folder);
        MakeHostFolder(folder + "/m");
        bool written = true;
        for (const auto& [path, file] : site)
            written = bench::WriteHostFile(folder + path, file.body) && written;
        std::printf("page-scripts: pages at %s; each figure the page's own, the best of %d alternated rounds "
                    "(ours, then each peer, a run of each page a round); ours/theirs below 1 is faster.\n",
                    origin.c_str(), runs);

        if (quick)
            std::printf("page-scripts: --quick: a tenth of the events and microtasks the lines name\n");
        std::map<std::string, PageFigures> ours;
        // The timers again with frames at 60 a second, as a window has them.
        PageFigures pacedTimers;
        // The workers again in parallel, on a pool of two agents as the application has at least.
        javascript::AgentScheduler pool(2, uint64_t(4) << 20);
        PageFigures parallelFetch; // ---- fetch
        PageFigures parallelWorkers;
        // Our round: a run of each page (the last round also samples each page's peak memory).
        const auto runOurRound = [&](int round) {
            const bool sampled = round == runs - 1;
            for (const PageSpec& page : Pages)
                if (bench::PageWanted(page.name))
                    MergeRound(ours[page.name], RunOurPage(origin + "/" + page.name + ".html", 1, 0, nullptr, sampled));
            if (bench::PageWanted("timers"))
                MergeRound(pacedTimers, RunOurPage(origin + "/timers.html", 1, 1.0 / 60.0, nullptr, sampled));
            if (bench::PageWanted("fetch") || bench::PageWanted("fetch-worker"))
                MergeRound(parallelFetch, RunOurPage(origin + "/fetch-worker.html", 1, 0, &pool, sampled));
            if (bench::PageWanted("workers"))
                MergeRound(parallelWorkers, RunOurPage(origin + "/workers.html", 1, 0, &pool, sampled));
        };

        std::string pageList, layoutFreeList;
        for (const PageSpec& page : Pages)
        {
            if (!bench::PageWanted(page.name))
                continue;
            if (std::string(page.name) == "wrappers")
                continue;
            pageList += std::string(" ") + page.name;
            if (page.layoutFree)
                layoutFreeList += std::string(" ") + page.name;
        }
        const std::string root = bench::SourceRootOnHost();
        std::map<std::string, PageFigures> chromium, jsdom, nodeJitless, happyDom, linkedom;
        std::map<std::string, PageFigures> nodeFetch; // ---- fetch
        std::map<std::string, PageFigures> canvasJitless; // ---- canvas
        // ---- elements
        std::map<std::string, PageFigures> chromiumJitless, cssstyle, cssstyleJitless, dommatrix, dommatrixJitless;
        const char* noPeers = std::getenv("VESKARIND_BENCH_NO_PEERS");
        const bool peersWanted = noPeers == nullptr || *noPeers == 0 || std::string(noPeers) == "0";
        const bool peersRun = !root.empty() && written && peersWanted;
        if (!peersRun)
        {
            const std::string why = !peersWanted  ? std::string("not run (VESKARIND_BENCH_NO_PEERS is set)")
                                    : root.empty() ? std::string("the source tree was not found from the build folder")
                                                   : "the pages could not be written to " + folder;
            chromium = jsdom = nodeJitless = happyDom = linkedom = bench::ParsePeerPages<PageFigures>("", why);
            chromiumJitless = cssstyle = cssstyleJitless = dommatrix = dommatrixJitless = chromium; // ---- elements
        }
        // The rounds alternate: ours, then each peer in turn, a run of each page a round, so that a
        // change of the machine's load falls on every engine alike.
        for (int round = 0; round < runs; ++round)
        {
            runOurRound(round);
            if (peersRun)
            {
                if (PeerWanted(chromium))
                    MergeRounds(chromium, RunPeer("/usr/bin/python3 '" + root + "/tools/bench-page-scripts-chromium.py' 1 '" +
                                                  folder + "'" + pageList));
                if (PeerWanted(jsdom))
                    MergeRounds(jsdom, RunPeer("if command -v node >/dev/null; then node '" + root +
                                               "/tools/bench-page-scripts-node.js' jsdom 1 '" + folder + "'" +
                                               layoutFreeList + "; else echo 'missing node'; fi"));
                // The microtask page's script alone, with the shared script before it.
                const std::string script = folder + "/microtasks-node.js";
                bench::WriteHostFile(script, std::string("var benchQuick = ") + (quick ? "true" : "false") + ";\n" +
                                                 bench::ReadPageScript("common.js") + bench::ReadPageScript("microtasks.js"));
                if (bench::PageWanted("microtasks") && PeerWanted(nodeJitless))
                    MergeRounds(nodeJitless, RunPeer("if command -v node >/dev/null; then node --jitless '" + root +
                                      "/tools/bench-page-scripts-node.js' script 1 '" + script +
                                      "' microtasks; else echo 'missing node'; fi"));
                bench::DeleteHostFile(script);
                // The DOM loops against the other Node DOM libraries, each on an empty document.
                const std::string domScript = folder + "/dom-node.js";
                bench::WriteHostFile(domScript, std::string("var benchQuick = ") + (quick ? "true" : "false") + ";\n" +
                                                    bench::ReadPageScript("common.js") + bench::ReadPageScript("dom.js"));
                for (const char* library : {"happy-dom", "linkedom"})
                    if (std::map<std::string, PageFigures>& into = std::string(library) == "happy-dom" ? happyDom : linkedom;
                        bench::PageWanted("dom") && PeerWanted(into))
                        MergeRounds(into, RunPeer("if command -v node >/dev/null; then node '" + root + "/tools/bench-page-scripts-node.js' " +
                                library + " 1 '" + domScript +
                                "' dom; else echo 'missing node'; fi"));
                bench::DeleteHostFile(domScript);
                // ---- fetch: the script itself under Node 20, against this server; one report line
                // becomes a page line with Node's peak resident size.
                for (const char* page : {"fetch", "fetch-stream"})
                {
                    if (!bench::PageWanted(page))
                        continue;
                    const std::string fetchScript = folder + "/" + page + "-node.js";
                    bench::WriteHostFile(
                        fetchScript,
                        std::string("var benchQuick = ") + (quick ? "true" : "false") + ", benchOrigin = '" + origin + "'" +
                            (std::string(page) == "fetch-stream" ? ", benchStreamOnly = true" : "") + ";\n" +
                            "var benchLog = console.log; console.log = function (text) {"
                            " if (String(text).indexOf('bench-report ') === 0) benchLog('page " + page +
                            " ' + String(text).slice(13) + ' peak_kib ' + process.resourceUsage().maxRSS);"
                            " else benchLog(text); };\n" +
                            bench::ReadPageScript("common.js") + (std::string(page) == "fetch" ? FetchStepsLine() : std::string()) +
                            bench::ReadPageScript("fetch.js"));
                    for (const auto& [name, figures] :
                         RunPeer("if command -v node >/dev/null; then node '" + fetchScript + "'; else echo 'missing node'; fi"))
                        MergeRound(nodeFetch[name.empty() ? page : name], figures);
                    bench::DeleteHostFile(fetchScript);
                }
                // ---- elements: the binding loops against Chromium without its compilers, and the style
                // and matrix loops against the Node packages, each in a context of its own.
                // The DOM, event and geometry binding pages too, whose calls are what the bindings cost.
                std::string jitlessPages;
                for (const char* page : JitlessPeerPages)
                    if (bench::PageWanted(page))
                        jitlessPages += std::string(" ") + page;
                if (!jitlessPages.empty() && PeerWanted(chromiumJitless))
                    MergeRounds(chromiumJitless, RunPeer("/usr/bin/python3 '" + root +
                                                         "/tools/bench-page-scripts-chromium.py' --jitless 1 '" + folder +
                                                         "'" + jitlessPages));
                // ---- canvas: the binding calls against Chromium without its compilers
                if (bench::PageWanted("canvas") && PeerWanted(canvasJitless))
                    MergeRounds(canvasJitless, RunPeer("/usr/bin/python3 '" + root +
                                                       "/tools/bench-page-scripts-chromium.py' --jitless 1 '" + folder +
                                                       "' canvas"));
                const std::string styleScript = folder + "/style-matrix-node.js";
                bench::WriteHostFile(styleScript, std::string("var benchQuick = ") + (quick ? "true" : "false") + ";\n" +
                                                      bench::ReadPageScript("common.js") + bench::ReadPageScript("style-matrix.js") +
                                                      "benchStyleMatrixLoops();\nbenchDone();\n");
                for (const char* library : {"cssstyle", "dommatrix"})
                    for (const bool jitless : {false, true})
                    {
                        if (!bench::PageWanted("elements"))
                            continue;
                        std::map<std::string, PageFigures>& into =
                            std::string(library) == "cssstyle" ? (jitless ? cssstyleJitless : cssstyle)
                                                               : (jitless ? dommatrixJitless : dommatrix);
                        if (PeerWanted(into))
                            MergeRounds(into, RunPeer(std::string("if command -v node >/dev/null; then node ") +
                                                      (jitless ? "--jitless '" : "'") + root +
                                                      "/tools/bench-page-scripts-node.js' " + library + " 1 '" +
                                                      styleScript + "' elements; else echo 'missing node'; fi"));
                    }
                bench::DeleteHostFile(styleScript);
            }
            std::printf("page-scripts: round %d of %d done, load average %s\n", round + 1, runs,
                        bench::LoadAverage().c_str());
            std::fflush(stdout);
        }
        for (const auto& [path, file] : site)
            bench::DeleteHostFile(folder + path);
        RemoveDirectoryA(("Z:" + folder + "/m").c_str());
        RemoveDirectoryA(("Z:" + folder).c_str());

        struct Figure
        {
            const char* page;
            const char* key;
            const char* what;
        };
        const Figure figures[] = {
            {"classic-external", "load", "load: 2 MB external classic script"},
            {"classic-inline", "load", "load: 2 MB inline classic script"},
            {"modules", "load", "load: 200-module graph"},
            {"events", "dispatchEvent", "10^5 dispatchEvent through 32 levels"},
            {"microtasks", "queueMicrotask", "10^6 queueMicrotask"},
            {"microtasks", "promise-reactions", "10^6 promise reactions"},
            {"timers", "setTimeout-chain", "100 chained setTimeout(0)"},
            {"timers", "setTimeout-chain-1000", "1,000 chained setTimeout(0)"},
            {"timers", "MessageChannel-ping-pong", "10^4 MessageChannel messages, ping-pong"},
            {"timers", "digest-chain", "1,000 awaited crypto.subtle.digest"},
            {"mutations", "createElement-appendChild", "10^5 createElement and appendChild"},
            {"mutations", "mutation-records", "10^5 mutation records, one delivery"},
            {"dom", "getElementById", "10^5 getElementById, 10^4 elements"},
            {"dom", "querySelectorAll", "10^3 querySelectorAll, 10^4 elements"},
            {"dom", "appendChild-childNodes", "10^4 appendChild + childNodes[i]"},
            {"dom", "innerHTML-1MB", "1 MB innerHTML"},
            {"dom", "form-index", "10^5 form[i], 100 controls"},
            {"dom", "TreeWalker", "TreeWalker over 10^5 nodes"},
            {"dom", "textContent-replace", "textContent over 3,000 children, 5 times"},
            {"dom", "innerText-replace", "innerText over 3,000 children, 5 times"},
            {"geometry", "getBoundingClientRect", "getBoundingClientRect after each of 10^3 style writes"},
            {"bindings", "classList", "10^5 classList writes, 100 elements"},
            {"bindings", "dataset", "10^5 dataset writes, 100 elements"},
            {"bindings", "live-ranges", "10^3 mutations under 10^4 live Ranges"},
            {"bindings", "dispatchEvent-20-deep", "10^6 dispatchEvent through 20 levels"},
            {"bindings", "todo-list", "to-do list: 10 rounds of 10^3 items"},
            {"bindings", "iframe-setup", "100 about:blank iframes set up"},
            {"churn", "element-churn", "10^6 elements made and dropped"},
            {"wrappers", "wrappers-deep-1e4", "wrappers of a 10^4-deep copied chain"},
            {"wrappers", "wrappers-deep-1e5", "wrappers of a 10^5-deep copied chain"},
            {"wrappers", "wrappers-deep-1e6", "wrappers of a 10^6-deep copied chain"},
            {"timeline", "performance.now", "10^6 performance.now()"},
            {"timeline", "marks-and-measures", "10^4 marks and 10^4 measures"},
            {"timeline", "getEntriesByType", "10 x getEntriesByType over 2 x 10^4 entries"},
            {"timeline", "Blob.text", "Blob.text() of 100 MB"},
            {"timeline", "FileReader.readAsArrayBuffer", "FileReader over 100 MB"},
            {"timeline", "intersection-scrolling", "1,000 observed targets over 100 scroll frames"},
            {"workers", "worker-start", "worker start-up, construction to first message"},
            {"workers", "worker-round-trips", "10^3 worker round trips"},
            {"workers", "workers-50-start", "50 workers started, each answering once"},
            // ---- fetch
            {"fetch", "fetch-arrayBuffer-1MiB", "fetch arrayBuffer() of 1 MiB"},
            {"fetch", "fetch-text-1MiB", "fetch text() of 1 MiB"},
            {"fetch", "fetch-reader-1MiB", "fetch reader loop of 1 MiB"},
            {"fetch", "fetch-arrayBuffer-64MiB", "fetch arrayBuffer() of 64 MiB"},
            {"fetch", "fetch-text-64MiB", "fetch text() of 64 MiB"},
            {"fetch", "fetch-reader-64MiB", "fetch reader loop of 64 MiB"},
            {"fetch", "fetch-arrayBuffer-512MiB", "fetch arrayBuffer() of 512 MiB"},
            {"fetch", "fetch-reader-512MiB", "fetch reader loop of 512 MiB"},
            {"fetch", "gzip-compress", "gzip CompressionStream, 16 MiB"},
            {"fetch", "gzip-decompress", "gzip DecompressionStream, back"},
            {"fetch", "TextEncoder-ascii", "TextEncoder, 8 Mi units of ASCII"},
            {"fetch", "TextEncoder-cjk", "TextEncoder, 2.7 Mi units of CJK"},
            {"fetch", "TextDecoder-ascii", "TextDecoder, 8 MiB of ASCII"},
            {"fetch", "TextDecoder-cjk", "TextDecoder, 8 MiB of CJK"},
            {"fetch", "URL-parse", "10^5 new URL()"},
            {"fetch", "URLSearchParams", "10^5 URLSearchParams appends, sort, text"},
            {"fetch", "structuredClone-1MiB-graph", "10 structuredClone of a 1 MiB graph"},
            {"fetch", "structuredClone-transfer-100MiB", "10 structuredClone transfers of 100 MiB"},
            {"fetch", "MessageChannel-round-trips", "10^4 MessageChannel round trips"},
            {"fetch", "small-requests", "10^4 small XHRs in turn (Node: fetch)"},
            {"fetch-stream", "fetch-reader-64MiB", "streamed read of 64 MiB alone"},
            {"fetch-stream", "fetch-reader-512MiB", "streamed read of 512 MiB alone"},
            // ---- elements
            {"elements", "style-read", "10^5 el.style.width reads"},
            {"elements", "style-write", "10^5 el.style.width writes"},
            {"elements", "style-setProperty", "10^5 el.style.setProperty"},
            {"elements", "getComputedStyle-width", "10^4 getComputedStyle(el).width, writes between"},
            {"elements", "rule-edits", "10^4 insertRule, rule style writes, deleteRule"},
            {"elements", "reflected-get-set", "10^5 reflected set and get (input.name)"},
            {"elements", "DOMMatrix-multiply", "10^5 DOMMatrix multiply"},
            {"elements", "select-options", "select of 10^4 options"},
            {"elements", "insertRow", "10^4 insertRow and insertCell"},
            {"elements", "postTask", "10^5 scheduler.postTask"},
            {"elements", "AbortSignal.any", "100 AbortSignal.any over 10^3 signals"},
            {"elements", "animate", "10^3 el.animate"},
            {"elements", "innerText-1MB", "innerText of 1 MB"},
            {"style-rules", "rules-made", "10^5 style rules made from one text"},
            {"style-rules", "rules-read", "10^5 rule styles read"},
            {"style-rules", "rules-appended", "10^5 insertRule appends to one sheet"},
            {"animations", "animations-running", "10^3 animations until ready"},
            // ---- storage
            {"storage", "localStorage-setItem", "10^4 localStorage.setItem, 100 units"},
            {"storage", "localStorage-getItem", "10^4 localStorage.getItem, 100 units"},
            {"storage", "localStorage-5Mi-area", "a 5 Mi-unit area written and read"},
            {"storage", "indexedDB-put", "10^4 IndexedDB puts, one transaction"},
            {"storage", "indexedDB-get", "10^4 IndexedDB gets"},
            {"storage", "indexedDB-getAll", "IndexedDB getAll of 10^4 records"},
            {"storage", "indexedDB-cursor", "IndexedDB cursor walk of 10^4 records"},
            {"storage", "indexedDB-one-put-transactions", "1,000 one-put IndexedDB transactions"},
            {"storage", "indexedDB-createIndex", "IndexedDB createIndex over 10^4 records"},
            // ---- canvas
            {"canvas", "fillRect-1x1", "10^6 fillRect(1 x 1)"},
            {"canvas", "fillText", "10^6 fillText of 4 letters"},
            {"canvas", "drawImage", "10^6 drawImage of a 16 x 16 canvas"},
            {"canvas", "putImageData-1080p", "100 putImageData of 1920 x 1080"},
            {"canvas", "toDataURL-1080p", "10 toDataURL of 1920 x 1080"},
            {"canvas", "toBlob-1080p", "10 toBlob of 1920 x 1080, bytes read"},
            {"canvas", "uniform4f", "10^6 WebGL uniform4f"},
            {"canvas", "getError", "10^4 WebGL getError"},
            // ---- script idioms
            {"idioms-js", "delete-keys-1e3", "10^3 keys made and deleted from the first"},
            {"idioms-js", "delete-keys-1e4", "10^4 keys made and deleted from the first"},
            {"idioms-js", "delete-keys-1e5", "10^5 keys made and deleted from the first"},
            {"idioms-js", "delete-keys-1e6", "10^6 keys made and deleted from the first"},
            {"idioms-js", "map-queue-1e3", "Map of 10^3 drained by its first key"},
            {"idioms-js", "map-queue-1e4", "Map of 10^4 drained by its first key"},
            {"idioms-js", "map-queue-1e5", "Map of 10^5 drained by its first key"},
            {"idioms-js", "shift-1e3", "array of 10^3 emptied by shift"},
            {"idioms-js", "shift-1e4", "array of 10^4 emptied by shift"},
            {"idioms-js", "shift-1e5", "array of 10^5 emptied by shift"},
            {"idioms-js", "unshift-1e3", "10^3 unshift calls"},
            {"idioms-js", "unshift-1e4", "10^4 unshift calls"},
            {"idioms-js", "unshift-1e5", "10^5 unshift calls"},
            {"idioms-js", "splice-front-1e3", "10^3 splice(0, 1), then 10^3 splice(0, 0, x)"},
            {"idioms-js", "splice-front-1e4", "10^4 splice(0, 1), then 10^4 splice(0, 0, x)"},
            {"idioms-js", "splice-front-1e5", "10^5 splice(0, 1), then 10^5 splice(0, 0, x)"},
        };
        for (const Figure& figure : figures)
        {
            if (!bench::PageWanted(figure.page))
                continue;
            // The style-rules page makes a tenth of its rules under --quick; the label says so.
            std::string label = figure.what;
            if (quick && std::string(figure.page) == "style-rules" && label.compare(0, 4, "10^5") == 0)
                label.replace(0, 4, "10^4");
            const char* what = label.c_str();
            // The timers' ratios are those of our frames at 60 Hz, as a window has them.
            const PageFigures& mine = std::string(figure.page) == "timers" ? pacedTimers : ours[figure.page];
            const PageSpec* spec = nullptr;
            for (const PageSpec& page : Pages)
                if (std::string(page.name) == figure.page)
                    spec = &page;
            PrintFigure(what, "ours (frames at once)", ours[figure.page], figure.key, nullptr);
            if (std::string(figure.page) == "workers")
                PrintFigure(what, "ours (parallel workers)", parallelWorkers, figure.key, nullptr);
            if (std::string(figure.page) == "timers")
                PrintFigure(what, "ours (frames at 60 Hz)", pacedTimers, figure.key, nullptr);
            // ---- fetch: the page's figures in a worker of the page's engine and in a parallel one,
            // and under Node 20.
            if (std::string(figure.page) == "fetch")
            {
                PrintFigure(what, "ours (worker)", ours["fetch-worker"], figure.key, nullptr);
                PrintFigure(what, "ours (parallel worker)", parallelFetch, figure.key, nullptr);
            }
            if (std::string(figure.page).compare(0, 5, "fetch") == 0)
                PrintFigure(what, "Node 20", bench::PeerPage(nodeFetch, figure.page), figure.key, &mine);
            // ---- end of fetch
            PrintFigure(what, "headless Chromium", bench::PeerPage(chromium, figure.page), figure.key, &mine);
            if (spec != nullptr && spec->layoutFree)
                PrintFigure(what, "jsdom (Node 20)", bench::PeerPage(jsdom, figure.page), figure.key, &mine);
            if (std::string(figure.page) == "microtasks")
                PrintFigure(what, "node --jitless", bench::PeerPage(nodeJitless, figure.page), figure.key, &mine);
            if (IsJitlessPeerPage(figure.page))
                PrintFigure(what, "Chromium --jitless", bench::PeerPage(chromiumJitless, figure.page), figure.key, &mine);
            if (std::string(figure.page) == "elements") // ---- elements
            {
                const std::string key = figure.key;
                if (key.compare(0, 6, "style-") == 0)
                {
                    PrintFigure(what, "cssstyle (Node 20)", bench::PeerPage(cssstyle, figure.page), figure.key, &mine);
                    PrintFigure(what, "cssstyle (node --jitless)", bench::PeerPage(cssstyleJitless, figure.page),
                                figure.key, &mine);
                }
                if (key == "DOMMatrix-multiply")
                {
                    PrintFigure(what, "dommatrix (Node 20)", bench::PeerPage(dommatrix, figure.page), figure.key, &mine);
                    PrintFigure(what, "dommatrix (node --jitless)", bench::PeerPage(dommatrixJitless, figure.page),
                                figure.key, &mine);
                }
            }
            if (std::string(figure.page) == "canvas") // ---- canvas
                PrintFigure(what, "Chromium --jitless", bench::PeerPage(canvasJitless, figure.page), figure.key, &mine);
            if (std::string(figure.page) == "dom")
            {
                PrintFigure(what, "happy-dom (Node 20)", bench::PeerPage(happyDom, figure.page), figure.key, &mine);
                PrintFigure(what, "linkedom (Node 20)", bench::PeerPage(linkedom, figure.page), figure.key, &mine);
            }
        }
        // ---- DOM idioms: a line of each engine for each idiom and size, and any wrong result.
        if (bench::PageWanted("idioms-dom"))
            for (const DomIdiom& idiom : DomIdioms)
                for (int i = 0; i < (quick ? 2 : 3); ++i)
                {
                    const std::string key = std::string(idiom.name) + "-" + std::to_string(idiom.sizes[i]);
                    const std::string what = std::string(idiom.what) + ", N = " + std::to_string(idiom.sizes[i]);
                    const PageFigures& mine = ours["idioms-dom"];
                    PrintFigure(what.c_str(), "ours (frames at once)", mine, key, nullptr);
                    PrintFigure(what.c_str(), "headless Chromium", bench::PeerPage(chromium, "idioms-dom"), key, &mine);
                    for (const PageFigures* run : {&mine, &bench::PeerPage(chromium, "idioms-dom")})
                        if (run->ms.count(key + "-wrong") != 0)
                            std::printf("%-44s %s\n", what.c_str(), run == &mine ? "ours: WRONG RESULT" : "Chromium: WRONG RESULT");
                }
        // Ours runs one event-loop turn per frame.
        const PageFigures& timers = ours["timers"];
        if (timers.ran && pacedTimers.ran)
            std::printf("%-44s %llu frames from the page's taking over to the report at once, %llu at 60 Hz\n",
                        "timers: ours, one turn per frame", (unsigned long long)timers.frames,
                        (unsigned long long)pacedTimers.frames);
        std::printf("Memory: ours the rise of this process's private bytes while the tab loads and runs the page "
                    "(the engine's code and the process's start-up not counted); Chromium's the private bytes of "
                    "its renderer process, sampled every 10 ms.\n");
        if (parallelWorkers.ran)
            std::printf("%-44s ours %8.1f MB (engine and page)\n", "peak private MB: workers, parallel",
                        parallelWorkers.peakMiB);
        // ---- fetch
        for (const char* page : {"fetch", "fetch-stream"})
            if (bench::PeerPage(nodeFetch, page).ran)
                std::printf("%-44s Node 20's peak resident %8.1f MB\n", (std::string("peak memory: ") + page).c_str(),
                            bench::PeerPage(nodeFetch, page).peakMiB);
        for (const PageSpec& page : Pages)
        {
            const PageFigures& mine = ours[page.name];
            if (!mine.ran)
                continue;
            const PageFigures& theirs = bench::PeerPage(chromium, page.name);
            char what[96];
            std::snprintf(what, sizeof what, "peak private MB: %s", page.name);
            if (theirs.ran)
                std::printf("%-44s ours %8.1f MB (engine and page)   Chromium's renderer %8.1f MB   ours/theirs %.2f\n",
                            what, mine.peakMiB, theirs.peakMiB, theirs.peakMiB > 0 ? mine.peakMiB / theirs.peakMiB : 0.0);
            else
                std::printf("%-44s ours %8.1f MB (engine and page)   Chromium: %s\n", what, mine.peakMiB,
                            theirs.why.c_str());
            std::printf("%-44s ours %8.1f ms wall from navigation to report, %llu frames after the load job\n", page.name,
                        mine.wallSeconds * 1e3, (unsigned long long)mine.frames);
        }
        std::fflush(stdout);
    }

    VESKARIND_BENCH("page-scripts", PageScriptsBench);
}
#endif
