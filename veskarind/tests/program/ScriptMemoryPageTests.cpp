// The real program with two tabs: the first page fills its script memory limit with ArrayBuffers,
// catches the RangeError and then builds its document (innerHTML of 30,000 paragraphs, 100,000
// createElement and appendChild, in groups of a thousand, cloneNode(true) of a large tree); it
// reports what each step left (or its RangeError, once its nodes took the page past its limit) to
// the loopback server. The second tab's page keeps asking the server for its next tick. The
// program must go on through all of it: both pages keep reaching the server, and the window closes
// with exit code 0. It ended with "terminate called after throwing an instance of
// 'core::OutOfMemory'", exit code 3, both tabs with it.

#include "core/tests/TestSupport.h"
#include "veskarind/tests/support/ProgramTestSupport.h"
#include "vyr/tests/support/HttpTestServer.h"

#include "core/Windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <regex>
#include <string>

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
