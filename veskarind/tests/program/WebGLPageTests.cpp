// The real program shows a page from a loopback server whose canvas draws with WebGL: a clear, then a
// shader's quad over the right half, tinted by a uniform. The picture the program writes is checked
// pixel by pixel.

#include "core/tests/TestSupport.h"
#include "veskarind/tests/support/ProgramTestSupport.h"
#include "vyr/tests/support/HttpTestServer.h"

#include "core/Windows.h"

#include <gtest/gtest.h>

#include <string>

namespace veskarind::test
{
    namespace web_gl_page_tests
    {
    namespace
    {
        const char* const WebGLPage = R"(<!DOCTYPE html><title>WebGL</title>
<style>body { margin: 0 } canvas { display: block }</style>
<body>
<canvas id=c width=200 height=100></canvas>
<script>
var gl = document.getElementById("c").getContext("webgl");
gl.clearColor(0, 0, 1, 1);
gl.clear(gl.COLOR_BUFFER_BIT);
var stage = function (type, text) {
  var s = gl.createShader(type);
  gl.shaderSource(s, text);
  gl.compileShader(s);
  return s;
};
var p = gl.createProgram();
gl.attachShader(p, stage(gl.VERTEX_SHADER, "attribute vec2 a; void main() { gl_Position = vec4(a, 0.0, 1.0); }"));
gl.attachShader(p, stage(gl.FRAGMENT_SHADER, "precision mediump float; uniform vec4 tint; void main() { gl_FragColor = tint; }"));
gl.linkProgram(p);
gl.useProgram(p);
gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([0, -1, 1, -1, 0, 1, 0, 1, 1, -1, 1, 1]), gl.STATIC_DRAW);
gl.enableVertexAttribArray(0);
gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
gl.uniform4f(gl.getUniformLocation(p, "tint"), 0, 1, 0, 1);
gl.drawArrays(gl.TRIANGLES, 0, 6);
</script>
)";
    }

    class WebGLPageTest : public core::test::TemporaryFolderTest
    {
    protected:
        WebGLPageTest() : TemporaryFolderTest("wgl") {}
    };

    TEST_F(WebGLPageTest, TheCanvasShowsTheClearAndTheDrawnQuad)
    {
        const std::string page = WebGLPage;
        vyr::test::HttpTestServer server([&page](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            if (request.target == "/webgl.html")
                exchange.Respond(200, {{"Content-Type", "text/html; charset=utf-8"}}, page);
            else
                exchange.Respond(404, {}, "");
        });
        ASSERT_EQ(0u, RunForScreenshot(root, server.Url("/webgl.html"))) << ReadFileText(At("stdout.txt"));
        const Picture p = ReadPicture(At("shot.png"));
        ASSERT_EQ(800u, p.width);
        // The page area starts 76 pixels down; the canvas is 200 by 100 at its top left.
        for (uint32_t y : {80u, 126u, 172u})
        {
            SCOPED_TRACE(y);
            EXPECT_TRUE(IsColour(p, 20, y, 0, 0, 255));   // cleared
            EXPECT_TRUE(IsColour(p, 90, y, 0, 0, 255));
            EXPECT_TRUE(IsColour(p, 110, y, 0, 255, 0));  // the quad
            EXPECT_TRUE(IsColour(p, 190, y, 0, 255, 0));
            EXPECT_TRUE(IsColour(p, 220, y, 255, 255, 255)); // the page beside the canvas
        }
        EXPECT_TRUE(IsColour(p, 100, 76 + 110, 255, 255, 255)); // below it
    }
    }
}
