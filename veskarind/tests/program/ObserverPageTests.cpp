// The real program shows a long page that scrolls itself down at load: a picture made from a Blob
// through URL.createObjectURL, a picture that an IntersectionObserver gives its address only once
// the scroll brings it into view, and a box that
// a ResizeObserver sizes to the width of the box it watches. The picture the program writes is
// checked pixel by pixel.

#include "core/WideString.h"
#include "core/tests/TestSupport.h"
#include "veskarind/tests/support/ProgramTestSupport.h"
#include "vyr/tests/support/HttpTestServer.h"

#include "core/Windows.h"

#include <gtest/gtest.h>

#include <string>

namespace veskarind::test
{
    namespace observer_page_tests
    {
    namespace
    {
        // Every box is 100 pixels tall at page y 1200, which the scroll to 1150 puts 50 pixels below
        // the top of the page area.
        const char* const ObserverPage = R"(<!DOCTYPE html><title>Observers</title>
<style>
body { margin: 0; height: 4000px }
img, div { position: absolute; top: 1200px; height: 100px; display: block }
</style>
<body>
<img id=blob style="left: 0; width: 100px">
<img id=seen style="left: 200px; width: 100px">
<div id=watched style="left: 600px; width: 120px; height: 10px; background: #ccc"></div>
<div id=sized style="left: 400px; width: 0; background: #f0f"></div>
<script>
"use strict";
const picture = colour => URL.createObjectURL(new Blob(
  ['<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10" fill="' + colour + '"/></svg>'],
  { type: "image/svg+xml" }));
document.getElementById("blob").src = picture("#0f0");
const lazy = new IntersectionObserver(entries => {
  for (const entry of entries)
    if (entry.isIntersecting && !entry.target.src) {
      entry.target.src = picture("#00f");
      lazy.unobserve(entry.target);
    }
});
lazy.observe(document.getElementById("seen"));
new ResizeObserver(entries => {
  document.getElementById("sized").style.width = entries[0].contentRect.width + "px";
}).observe(document.getElementById("watched"));
window.scrollTo(0, 1150);
</script>
)";
    }

    class ObserverPageTest : public core::test::TemporaryFolderTest
    {
    protected:
        ObserverPageTest() : TemporaryFolderTest("obs") {}
    };

    TEST_F(ObserverPageTest, ABlobPictureALazyPictureAndAResizedBoxShowAfterTheScroll)
    {
        const std::string page = ObserverPage;
        vyr::test::HttpTestServer server([&page](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            if (request.target == "/observers.html")
                exchange.Respond(200, {{"Content-Type", "text/html; charset=utf-8"}}, page);
            else
                exchange.Respond(404, {}, "");
        });
        ASSERT_EQ(0u, RunForScreenshot(root, server.Url("/observers.html"))) << ReadFileText(At("stdout.txt"));
        const Picture p = ReadPicture(At("shot.png"));
        ASSERT_EQ(800u, p.width);
        // The page area starts 76 pixels down; the boxes span rows 126 to 225.
        const uint32_t middle = 76 + 50 + 50;
        EXPECT_TRUE(IsColour(p, 50, middle, 0, 255, 0)) << "the Blob's picture";
        EXPECT_TRUE(IsColour(p, 250, middle, 0, 0, 255)) << "the picture the observer loaded";
        // The sized box spans x 400 to 519, the watched box's 120 pixels.
        EXPECT_TRUE(IsColour(p, 460, middle, 255, 0, 255)) << "the box the resize observer sized";
        EXPECT_TRUE(IsColour(p, 518, middle, 255, 0, 255));
        EXPECT_TRUE(IsColour(p, 522, middle, 255, 255, 255)) << "beyond the watched box's 120 pixels";
        EXPECT_TRUE(IsColour(p, 150, middle, 255, 255, 255));
        // Above the boxes: the page was scrolled.
        EXPECT_TRUE(IsColour(p, 50, 76 + 20, 255, 255, 255));
    }
    }
}
