// The real program with two tabs: the first page fills its script memory limit with ArrayBuffers,
// catches the RangeError and then builds its document (innerHTML of 30,000 paragraphs, 100,000
// createElement and appendChild, in groups of a thousand, cloneNode(true) of a large tree); it
// reports what each step left (or its RangeError, once its nodes took the page past its limit) to
// the loopback server. The second tab's page keeps asking the server for its next tick. The
// program must go on through all of it: both pages keep reaching the server, and the window closes
// with exit code 0. It ended with "terminate called after throwing an instance of
// 'core::OutOfMemory'", exit code 3, both tabs with it.
//
// Then the same with the budget shared: filled by the page, by its workers, by nested workers or by
// the workers of a frame of another site, while the page's main thread goes on allocating (nodes,
// style and layout, strings, messages, fetched bodies, a canvas) and loads progress pictures.

#include "core/tests/TestSupport.h"
#include "veskarind/tests/support/ProgramTestSupport.h"
#include "vyr/tests/support/HttpTestServer.h"

#include "core/Windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace veskarind::test
{
    namespace script_memory_page_tests
    {
    namespace
    {
        const char* const HostilePage = R"(<!DOCTYPE html><title>Hostile</title><div id=host></div>
<script>
"use strict";
const markup = "<p>x</p>".repeat(30000);
const tree = document.createElement("div");
tree.innerHTML = "<p><b>x</b></p>".repeat(20000);
let kept = [], filled = "nothing refused";
try { for (;;) kept.push(new ArrayBuffer(1 << 26)); } catch (e) { filled = e.name; }
const steps = [filled];
const step = (name, build) => {
  try { build(); steps.push(name + " " + host.querySelectorAll("p").length); }
  catch (e) { steps.push(name + " " + e.name); }
};
step("createElement", () => {
  let group = null;
  for (let i = 0; i < 100000; i++) {
    if (i % 1000 == 0)
      group = host.appendChild(document.createElement("div"));
    group.appendChild(document.createElement("p"));
  }
});
step("innerHTML", () => { host.innerHTML = markup; });
step("cloneNode", () => { host.appendChild(tree.cloneNode(true)); });
kept = null;
steps.push("after " + host.querySelectorAll("p").length + " " + document.getElementsByTagName("p").length);
fetch("/report?" + encodeURIComponent(steps.join(";")));
</script>
)";

        const char* const OtherPage = R"(<!DOCTYPE html><title>Other</title><p>other</p>
<script>
let tick = 0;
const next = () => fetch("/tick?" + tick++).then(() => setTimeout(next, 50));
next();
</script>
)";

        // What a filler runs again and again, catching its RangeError: buffers of 64 MiB until the
        // budget it shares with its page refuses one; every fourth time it gives one back, so
        // that the budget's last room moves between the threads (the page's nodes and the cells
        // of every thread, refused only once the budget is past the limit, take it past the limit
        // meanwhile).
        const char* const FillerSource = R"(
const filler = (() => {
  const kept = [];
  let refusals = 0, turn = 0;
  return () => {
    try { for (;;) kept.push(new ArrayBuffer(1 << 26)); } catch (e) { refusals++; }
    if (++turn % 4 == 0) kept.pop();
    return refusals;
  };
})();
)";

        // A worker that fills its page's budget a hundred times a second and tells its owner how far
        // it got.
        const char* const FillingWorker = R"(
"use strict";
importScripts("/filler.js");
setInterval(() => {
  const refusals = filler();
  try { postMessage({refusals}); } catch (e) { }
}, 10);
)";

        // Starts two filling workers and passes on what they say.
        const char* const OuterWorker = R"(
for (let i = 0; i < 2; i++) new Worker("/fill.js").onmessage = e => { try { postMessage(e.data); } catch (x) { } };
)";

        // Sends back what it was sent (the page's messages of a megabyte).
        const char* const EchoWorker = R"(
onmessage = e => { try { postMessage(e.data); } catch (x) { } };
)";

        // A frame of another site whose two workers fill the budget of the page it is in.
        const char* const FillingFrame = R"(<!DOCTYPE html><p>frame</p><script>
for (let i = 0; i < 2; i++)
  new Worker("/fill.js").onmessage = e => { try { parent.postMessage(e.data, "*"); } catch (x) { } };
</script>
)";

        // A picture of 4 x 4 pixels.
        const char ProgressPicture[] =
            "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00\x00\x04\x08\x02"
            "\x00\x00\x00\x26\x93\x09\x29\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9c\x63\x50\x68\x38\x00\x47\x0c\xc4"
            "\x71\x00\x32\x52\x16\x01\xe7\x60\xbc\xc0\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

        // The page whose budget is filled, by itself (?page), by two workers (?worker), by two
        // nested workers (?nested) or by two workers of a frame of another site (?frame). Its main
        // thread goes on allocating in turns, a task each: 20,000 spans with an attribute each,
        // then one of styled boxes read back through layout, strings, messages of a megabyte to a
        // worker, a fetched body of 4 MB, a canvas drawn and read. Each kind counts the turns it ran once
        // the budget was full (caught refusals among them). Ten times a second the page loads a
        // progress picture whose address carries those counts; once a second it draws them on a
        // canvas and posts that picture with them to /report.
        const char* const SharedBudgetPage = R"page(<!DOCTYPE html><title>Hostile</title>
<style>.box { padding: 3px; border: 1px solid; float: left; }</style>
<div id=progress></div><div id=host></div><canvas id=board width=512 height=512></canvas>
<script src="/filler.js"></script>
<script>
"use strict";
// Elements by their ids: not through the window's named properties, which a page of 100,000s of
// elements would make the cost of the test.
const host = document.getElementById("host"), board = document.getElementById("board");
const progress = document.getElementById("progress");
const which = location.search.slice(1);
let full = false, turn = 0, held = [], pending = false;
const filled = e => { if (e.data && e.data.refusals > 0) full = true; };
if (which == "page")
  setInterval(() => { if (filler() > 0) full = true; }, 100);
else if (which == "worker")
  for (let i = 0; i < 2; i++) new Worker("/fill.js").onmessage = filled;
else if (which == "nested")
  new Worker("/outer.js").onmessage = filled;
else if (which == "frame") {
  addEventListener("message", filled);
  const frame = document.createElement("iframe");
  frame.src = FRAME_URL;
  document.body.appendChild(frame);
}
const echo = new Worker("/echo.js");
echo.onmessage = e => { held.push(e.data); };
const sheet = document.styleSheets[0];
const kinds = {
  dom() {
    for (let i = 0; i < 20000; i++) {
      const span = document.createElement("span");
      span.setAttribute("data-n", i);
      host.appendChild(span);
    }
  },
  style() {
    for (let i = 0; i < 200; i++) {
      const box = host.appendChild(document.createElement("div"));
      box.className = "box c" + turn;
      box.style.width = (turn + i) % 300 + "px";
      box.textContent = "styled " + i;
    }
    sheet.insertRule(".c" + turn + " { color: rgb(" + turn % 255 + ", 0, 0) }", sheet.cssRules.length);
    host.offsetHeight;
    getComputedStyle(host.lastChild).width;
  },
  strings() {
    let text = "";
    for (let i = 0; i < 1000; i++) text += "text " + i;
    held.push(text.repeat(100));
  },
  message() {
    echo.postMessage({text: "m".repeat(1 << 20) + turn, list: Array.from({length: 1000}, (_, i) => ({i}))});
  },
  fetch() {
    if (pending) return;
    pending = true;
    fetch("/body?" + turn).then(r => r.arrayBuffer()).then(b => { held.push(b); }, () => { })
      .finally(() => { pending = false; });
  },
  canvas() {
    const g = board.getContext("2d");
    g.fillStyle = "rgb(" + turn % 255 + ", 90, 20)";
    g.fillRect(0, 0, 512, 512);
    held.push(g.getImageData(0, 0, 512, 512));
    held.push(board.toDataURL());
  },
};
const names = Object.keys(kinds);
const ran = {};
for (const name of names) ran[name] = 0;
let refused = 0;
const spent = {};
for (const name of names) spent[name] = 0;
// Each turn makes its spans, then one of the other kinds.
const run = name => {
  const start = performance.now();
  try { kinds[name](); } catch (e) {
    // Now and then what the page holds goes, so that it takes the budget's room again.
    if (++refused % 5 == 0) { held = []; host.textContent = ""; }
  }
  if (full) ran[name]++;
  spent[name] += performance.now() - start;
};
const step = () => {
  const name = names[turn++ % names.length];
  run("dom");
  if (name != "dom") run(name);
};
// Timers repeat without a new allocation of the page's each turn.
setInterval(step, 0);
const counts = () => names.map(name => name + ":" + ran[name]).join(",");
// Ten times a second a picture whose address carries the counts, shown in the page once loaded
// (its load is a subresource's: a resource timing entry, a decode, a load event).
setInterval(() => {
  try {
    const shown = new Image();
    shown.src = "/progress.png?" + counts();
    shown.onload = () => { progress.replaceChildren(shown); };
  } catch (e) { }
}, 100);
// Once a second the counts, the milliseconds each kind took and the turns so far, with the counts
// drawn on a canvas as a picture.
setInterval(() => {
  try {
    const picture = document.createElement("canvas");
    picture.width = 320;
    picture.height = 40;
    picture.getContext("2d").fillText(counts(), 4, 20);
    const took = names.map(name => name + ":" + Math.round(spent[name])).join(",");
    fetch("/report", {method: "POST", body: (full ? "full " : "filling ") + counts() + "\n" + took + " " + turn +
                                            "\n" + picture.toDataURL()});
  } catch (e) { }
}, 1000);
</script>
)page";
    }

    namespace
    {
        // The counts of the page's last report ("full dom:N,style:N,..."): each kind's turns since the
        // budget was full, or none before it is.
        std::vector<std::pair<std::string, int>> TurnsOnceFull(const std::string& report)
        {
            std::vector<std::pair<std::string, int>> turns;
            if (report.rfind("full ", 0) != 0)
                return turns;
            const std::string counts = report.substr(5, report.find('\n') - 5);
            for (size_t at = 0; at < counts.size();)
            {
                const size_t colon = counts.find(':', at);
                const size_t comma = std::min(counts.find(',', at), counts.size());
                if (colon == std::string::npos || colon > comma)
                    break;
                turns.emplace_back(counts.substr(at, colon - at), std::atoi(counts.substr(colon + 1, comma - colon - 1).c_str()));
                at = comma + 1;
            }
            return turns;
        }
    }

    // A page whose budget is full, whoever of its threads filled it, goes on allocating from its
    // main thread: every allocation that meets the limit ends as a RangeError the page's script
    // catches or as a refusal said on its console, never out of a task, a worker or the window's
    // loop. The program goes on, the page keeps reporting, the other tab keeps working, and the
    // window closes with exit code 0. The resource timing entry of a progress picture, made from the
    // loader's pump outside every task, ended it with "Uncaught exception from application:
    // Exception: OutOfMemory", exit code 1, every tab with it (after about 40 s of a page making
    // only spans, a picture a second).
    TEST(ScriptMemoryPageTest, AFullSharedBudgetNeverEndsTheProgram)
    {
        for (const char* filler : {"page", "worker", "nested", "frame"})
        {
            SCOPED_TRACE(std::string("filled by the ") + filler);
            std::mutex lock;
            std::string report;
            std::atomic<int> ticks{0};
            std::string frameUrl;
            const auto route = [&](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
                const std::string& target = request.target;
                const vyr::test::HeaderList script{{"Content-Type", "text/javascript"}};
                if (target.rfind("/hostile.html?", 0) == 0)
                {
                    std::string page = SharedBudgetPage;
                    page.replace(page.find("FRAME_URL"), 9, "\"" + frameUrl + "\"");
                    exchange.Respond(200, {{"Content-Type", "text/html"}}, page);
                }
                else if (target == "/frame.html")
                    exchange.Respond(200, {{"Content-Type", "text/html"}}, FillingFrame);
                else if (target == "/fill.js")
                    exchange.Respond(200, script, FillingWorker);
                else if (target == "/filler.js")
                    exchange.Respond(200, script, FillerSource);
                else if (target == "/outer.js")
                    exchange.Respond(200, script, OuterWorker);
                else if (target == "/echo.js")
                    exchange.Respond(200, script, EchoWorker);
                else if (target.rfind("/progress.png?", 0) == 0)
                    exchange.Respond(200, {{"Content-Type", "image/png"}}, std::string(ProgressPicture, sizeof ProgressPicture - 1));
                else if (target.rfind("/body?", 0) == 0)
                    exchange.Respond(200, {{"Content-Type", "application/octet-stream"}}, std::string(4 << 20, 'b'));
                else if (target == "/report")
                {
                    {
                        const std::lock_guard<std::mutex> guard(lock);
                        report = request.body;
                    }
                    exchange.Respond(200, {{"Content-Type", "text/plain"}}, "");
                }
                else if (target == "/other.html")
                    exchange.Respond(200, {{"Content-Type", "text/html"}}, OtherPage);
                else if (target.rfind("/tick?", 0) == 0)
                {
                    ++ticks;
                    exchange.Respond(200, {{"Content-Type", "text/plain"}}, "");
                }
                else
                    exchange.Respond(404, {}, "");
            };
            vyr::test::HttpTestServer server(route);
            vyr::test::LoopbackServerOptions otherSite;
            otherSite.ipv4Host = 2;
            vyr::test::HttpTestServer frameServer(route, otherSite);
            frameUrl = frameServer.Url("/frame.html");
            RunningBrowser browser(L"/PRIVATE /SIZE 600x400 " + WideText(server.Url("/other.html")) + L" " +
                                   WideText(server.Url(std::string("/hostile.html?") + filler)));
            ASSERT_TRUE(browser.started) << browser.startFailure;
            HWND window = browser.FindWindow();
            ASSERT_NE(nullptr, window);
            const auto reported = [&] {
                const std::lock_guard<std::mutex> guard(lock);
                return report;
            };
            // Every kind runs its turns with the budget full: enough of them for each to meet the
            // limit again and again, with the budget's room moving between the threads.
            constexpr int WantedTurns = 15;
            const auto enough = [&] {
                const auto turns = TurnsOnceFull(reported());
                if (turns.size() != 6)
                    return false;
                for (const auto& [kind, count] : turns)
                    if (count < WantedTurns)
                        return false;
                return true;
            };
            for (int i = 0; i < 4500 && !enough() && WaitForSingleObject(browser.process.hProcess, 0) == WAIT_TIMEOUT; ++i)
                Sleep(20);
            ASSERT_EQ(WAIT_TIMEOUT, WaitForSingleObject(browser.process.hProcess, 0))
                << "the program ended with exit code " << browser.WaitForExit() << " after the report "
                << reported().substr(0, reported().find("data:"));
            EXPECT_TRUE(enough()) << reported().substr(0, reported().find("data:"));
            // The page reports again, and the other tab goes on.
            {
                const std::lock_guard<std::mutex> guard(lock);
                report.clear();
            }
            const int seen = ticks.load();
            for (int i = 0; i < 1500 && (ticks.load() < seen + 3 || reported().empty()); ++i)
                Sleep(20);
            EXPECT_GE(ticks.load(), seen + 3) << "the other tab stopped asking";
            EXPECT_FALSE(reported().empty()) << "the page stopped reporting";
            PostMessageW(window, WM_CLOSE, 0, 0);
            EXPECT_EQ(0u, browser.WaitForExit());
        }
    }

    TEST(ScriptMemoryPageTest, APageAtItsLimitBuildsItsDocumentAndTheOtherTabKeepsWorking)
    {
        std::mutex lock;
        std::string report;
        std::atomic<int> ticks{0};
        vyr::test::HttpTestServer server([&](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            if (request.target == "/hostile.html")
                exchange.Respond(200, {{"Content-Type", "text/html"}}, HostilePage);
            else if (request.target == "/other.html")
                exchange.Respond(200, {{"Content-Type", "text/html"}}, OtherPage);
            else if (request.target.rfind("/report?", 0) == 0)
            {
                const std::lock_guard<std::mutex> guard(lock);
                report = request.target.substr(8);
                exchange.Respond(200, {{"Content-Type", "text/plain"}}, "");
            }
            else if (request.target.rfind("/tick?", 0) == 0)
            {
                ++ticks;
                exchange.Respond(200, {{"Content-Type", "text/plain"}}, "");
            }
            else
                exchange.Respond(404, {}, "");
        });
        const auto wide = [](const std::string& text) { return std::wstring(text.begin(), text.end()); };
        RunningBrowser browser(L"/PRIVATE /SIZE 600x400 " + wide(server.Url("/other.html")) + L" " +
                               wide(server.Url("/hostile.html")));
        ASSERT_TRUE(browser.started) << browser.startFailure;
        HWND window = browser.FindWindow();
        ASSERT_NE(nullptr, window);
        const auto reported = [&] {
            const std::lock_guard<std::mutex> guard(lock);
            return report;
        };
        for (int i = 0; i < 3000 && reported().empty() && WaitForSingleObject(browser.process.hProcess, 0) == WAIT_TIMEOUT;
             ++i)
            Sleep(20);
        ASSERT_EQ(WAIT_TIMEOUT, WaitForSingleObject(browser.process.hProcess, 0))
            << "the program ended with exit code " << browser.WaitForExit();
        // Percent-encoded by the page: ";" is %3B, a space %20. The page's nodes count to its
        // memory: a step that starts past the limit (whichever the room left after the buffers
        // lets through) is refused with the RangeError, and the document keeps what the last
        // finished step built.
        std::string steps = reported();
        for (const auto& [code, text] : {std::pair<std::string, std::string>{"%3B", ";"}, {"%20", " "}})
            for (size_t at = steps.find(code); at != std::string::npos; at = steps.find(code, at))
                steps.replace(at, code.size(), text);
        EXPECT_TRUE(std::regex_match(steps, std::regex("RangeError;createElement (100000|RangeError);"
                                                       "innerHTML (30000|RangeError);cloneNode (50000|RangeError);"
                                                       "after ([0-9]+) \\4")))
            << steps;
        // The other tab goes on after the hostile page's work.
        const int seen = ticks.load();
        for (int i = 0; i < 1500 && ticks.load() < seen + 3; ++i)
            Sleep(20);
        EXPECT_GE(ticks.load(), seen + 3) << "the other tab stopped asking";
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(0u, browser.WaitForExit());
    }
    }
}
