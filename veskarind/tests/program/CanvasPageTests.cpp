// The real program shows a page whose script draws on a canvas: a filled rectangle, a stroked
// path, a gradient and a picture put back through putImageData. The picture the program writes is
// checked pixel by pixel where each drawing must be.

#include "core/WideString.h"
#include "core/tests/TestSupport.h"
#include "veskarind/tests/support/ProgramTestSupport.h"
#include "vyr/tests/support/HttpTestServer.h"

#include "core/Windows.h"

#include <gtest/gtest.h>

#include <string>

namespace veskarind::test
{
    namespace canvas_page_tests
    {
    namespace
    {
        // The canvas sits at the page's top left, 400 x 200, without scaling.
        const char* const CanvasPage = R"page(<!DOCTYPE html><title>Canvas</title>
<style>body { margin: 0 } canvas { display: block }</style>
<canvas id=c width=400 height=200></canvas>
<script>
"use strict";
const x = document.getElementById("c").getContext("2d");
x.fillStyle = "#ff0000";
x.fillRect(10, 10, 80, 80);
x.strokeStyle = "rgb(0, 0, 255)";
x.lineWidth = 10;
x.beginPath();
x.moveTo(120, 50);
x.lineTo(200, 50);
x.stroke();
const g = x.createLinearGradient(220, 0, 300, 0);
g.addColorStop(0, "#00ff00");
g.addColorStop(1, "#00ff00");
x.fillStyle = g;
x.fillRect(220, 10, 80, 80);
const d = x.createImageData(40, 40);
for (let i = 0; i < d.data.length; i += 4) { d.data[i + 1] = 255; d.data[i + 2] = 255; d.data[i + 3] = 255; }
x.putImageData(d, 320, 120);
x.translate(10, 110);
x.rotate(Math.PI / 2);
x.fillStyle = "#000000";
x.fillRect(20, -60, 40, 40);
</script>
)page";
    }

    class CanvasPageTest : public core::test::TemporaryFolderTest
    {
    protected:
        CanvasPageTest() : TemporaryFolderTest("cnv") {}
    };

    TEST_F(CanvasPageTest, ADrawnCanvasShowsInTheScreenshot)
    {
        const std::string page = CanvasPage;
        vyr::test::HttpTestServer server([&page](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            if (request.target == "/canvas.html")
                exchange.Respond(200, {{"Content-Type", "text/html; charset=utf-8"}}, page);
            else
                exchange.Respond(404, {}, "");
        });
        ASSERT_EQ(0u, RunForScreenshot(root, server.Url("/canvas.html"))) << ReadFileText(At("stdout.txt"));
        const Picture p = ReadPicture(At("shot.png"));
        ASSERT_EQ(800u, p.width);
        // The page area starts 76 pixels down.
        const uint32_t top = 76;
        EXPECT_TRUE(IsColour(p, 50, top + 50, 255, 0, 0)) << "the filled rectangle";
        EXPECT_TRUE(IsColour(p, 5, top + 50, 255, 255, 255)) << "left of it, the page";
        EXPECT_TRUE(IsColour(p, 160, top + 50, 0, 0, 255)) << "the stroked line";
        EXPECT_TRUE(IsColour(p, 160, top + 60, 255, 255, 255)) << "below the line's 10 pixels";
        EXPECT_TRUE(IsColour(p, 260, top + 50, 0, 255, 0)) << "the gradient";
        EXPECT_TRUE(IsColour(p, 340, top + 140, 0, 255, 255)) << "the pixels put back";
        // The rotated square: user (20..60, -60..-20) maps to x 30..70, y 130..170.
        EXPECT_TRUE(IsColour(p, 50, top + 150, 0, 0, 0)) << "the rotated square";
        EXPECT_TRUE(IsColour(p, 80, top + 150, 255, 255, 255)) << "beside the rotated square";
        EXPECT_TRUE(IsColour(p, 500, top + 100, 255, 255, 255)) << "beyond the canvas";
    }
    }
}
