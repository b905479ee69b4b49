// The real program shows a page whose picture the server holds back until the page's own timers
// have run: a zero-delay chain colours a box when it ends, and an interval asks the server to let
// the picture go only after 30 ticks of 50 ms, well past the screenshot's second of quiet. The
// picture shows in the screenshot, which waits for the page's load event.

#include "core/WideString.h"
#include "core/tests/TestSupport.h"
#include "veskarind/tests/support/ProgramTestSupport.h"
#include "vyr/tests/support/HttpTestServer.h"

#include "core/Windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace veskarind::test
{
    namespace held_picture_page_tests
    {
    namespace
    {
        const char* const HeldPicturePage = R"(<!DOCTYPE html><title>Held picture</title>
<style>
body { margin: 0 }
img, div { position: absolute; top: 0; width: 100px; height: 100px; display: block }
</style>
<body>
<img src="/held.svg" style="left: 0">
<div id=chain style="left: 200px; background: #f00"></div>
<script>
"use strict";
let steps = 0, ticks = 0;
function step() {
  if (++steps < 50)
    setTimeout(step, 0);
  else
    document.getElementById("chain").style.background = "#00f";
}
setTimeout(step, 0);
const interval = setInterval(() => {
  if (++ticks < 30)
    return;
  clearInterval(interval);
  fetch("/release");
}, 50);
</script>
)";
    }

    class HeldPicturePageTest : public core::test::TemporaryFolderTest
    {
    protected:
        HeldPicturePageTest() : TemporaryFolderTest("held") {}
    };

    TEST_F(HeldPicturePageTest, ThePagesTimersRunWhileItsPictureIsHeldAndTheScreenshotWaitsForIt)
    {
        const std::string page = HeldPicturePage;
        std::atomic<bool> released{false};
        vyr::test::HttpTestServer server(
            [&page, &released](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
                if (request.target == "/held.html")
                    exchange.Respond(200, {{"Content-Type", "text/html; charset=utf-8"}}, page);
                else if (request.target == "/release")
                {
                    released = true;
                    exchange.Respond(204, {}, "");
                }
                else if (request.target == "/held.svg")
                {
                    while (!released)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    exchange.Respond(200, {{"Content-Type", "image/svg+xml"}},
                                     "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                                     "<rect width='10' height='10' fill='#0f0'/></svg>");
                }
                else
                    exchange.Respond(404, {}, "");
            });
        const uint32_t code = RunForScreenshot(root, server.Url("/held.html"));
        // A program that never ran the page's timers leaves the picture held: let it go.
        released = true;
        ASSERT_EQ(0u, code) << ReadFileText(At("stdout.txt"));
        const Picture p = ReadPicture(At("shot.png"));
        ASSERT_EQ(800u, p.width);
        // The page area starts 76 pixels down.
        const uint32_t middle = 76 + 50;
        EXPECT_TRUE(IsColour(p, 250, middle, 0, 0, 255)) << "the box the zero-delay chain coloured";
        EXPECT_TRUE(IsColour(p, 50, middle, 0, 255, 0)) << "the picture let go after the interval's ticks";
    }
    }
}
