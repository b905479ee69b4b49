// The WebGL 1 script interfaces over a real context: clears, a triangle drawn with a shader, a
// texture upload sampled by a draw, each read back with readPixels; the argument and receiver
// errors, the GL error codes the bindings record, object wrappers, the context attributes and
// the extension registry, and the lose and restore cycle of WEBGL_lose_context.

#include "browser/dom/Element.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/webgl/WebGLBindings.h"
#include "browser/tests/scripting/support/EngineFixture.h"
#include "browser/tests/webgl/SharedDevice.h"
#include "browser/webgl/Device.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"

#include <gtest/gtest.h>

#include <string>

namespace scripting_tests
{
    namespace web_gl_binding_tests
    {
    namespace
    {
        // Helpers every page script below uses: a program from two stage texts, the pixel at (x, y)
        // of the drawing buffer, and the errors a list of calls records in turn.
        const char* const WebGLPrelude = R"(
var build = function (vs, fs) {
  var p = gl.createProgram();
  [[gl.VERTEX_SHADER, vs], [gl.FRAGMENT_SHADER, fs]].forEach(function (pair) {
    var s = gl.createShader(pair[0]);
    gl.shaderSource(s, pair[1]);
    gl.compileShader(s);
    if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s));
    gl.attachShader(p, s);
  });
  gl.linkProgram(p);
  if (!gl.getProgramParameter(p, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(p));
  gl.useProgram(p);
  return p;
};
var px = function (x, y) {
  var out = new Uint8Array(4);
  gl.readPixels(x, y, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, out);
  return Array.prototype.join.call(out, ",");
};
var quad = function (p, name) {
  var b = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, b);
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1]), gl.STATIC_DRAW);
  var at = gl.getAttribLocation(p, name);
  gl.enableVertexAttribArray(at);
  gl.vertexAttribPointer(at, 2, gl.FLOAT, false, 0, 0);
  return b;
};
0;
)";

        // Gives each test a new script window holding a 16 by 16 canvas with a WebGL 1 context, in
        // the globals canvas and gl, and the helpers build, px and quad. A test runs page scripts
        // in that window one after another, so variables, bound objects, the current program and
        // pixels left by one script are still there for the next. Many checks depend on this and
        // can't be reordered or run on their own.
        class WebGLBindingTest : public EngineFixture
        {
        protected:
            void SetUp() override
            {
                // The base fixture comes first: MakeContext and Evaluate below need its engine and
                // window.
                EngineFixture::SetUp();
                std::string why;
                // Without a graphics device the test fails here with the reason in why. A fatal
                // failure in SetUp also keeps googletest from running the test body, so no script
                // runs with gl undefined.
                ASSERT_NE(browser::webgl::test::SharedDevice(why), nullptr) << why;
                // Version 0 asks for the WebGL 1 context, and the text "undefined" evaluates to no
                // attributes, so the defaults apply.
                MakeContext("gl", "canvas", 0, "undefined");
                // The helpers look up the global gl when they are called, not when they are
                // defined. They work on whichever context gl holds then, and don't reach a context
                // stored under another name.
                Evaluate(WebGLPrelude);
            }

            // A 16 by 16 canvas element in the global named canvasName and its context of the
            // version in contextName, made as getContext makes it.
            void MakeContext(const char* contextName, const char* canvasName, uint8_t version, const char* attributes)
            {
                // The function wrapper keeps c out of the page's globals, where the test scripts
                // declare short names of their own.
                javascript::Value canvas = Evaluate(
                    "(function () { var c = document.createElement('canvas'); c.setAttribute('width', '16');"
                    " c.setAttribute('height', '16'); return c; })()");
                // The attributes are script source, not a value. An object literal must stand in
                // parentheses, as in "({alpha: 0})", or the braces would be read as a block.
                javascript::Value options = Evaluate(attributes);
                // This must hold before AsCell and the two unchecked casts below, which take the
                // object for a node wrapper around an element. A failed ASSERT returns from
                // MakeContext only; the calling test goes on.
                ASSERT_TRUE(canvas.IsObject());
                auto* wrapper = static_cast<browser::scripting::NodeWrapper*>(canvas.AsCell());
                auto* element = static_cast<browser::dom::Element*>(wrapper->node);
                // The binding is called straight from C++ and not by a running script, so the
                // window's realm is entered here. The scope must outlive the call and the two
                // property writes.
                javascript::RealmScope realmScope(Runtime(), window->realm.As<javascript::Realm>());
                // Describes the call as a script would make it: the canvas as receiver and the
                // options as its single argument. It points at the two local values, so they must
                // live as long as it does.
                javascript::CallContext call{Runtime(), nullptr, &canvas, &options, 1, nullptr, nullptr, {}};
                const javascript::Value context =
                    browser::scripting::GetCanvasWebGLContext(&call, *element, version, options);
                // As global properties, the context and its canvas can be named by the scripts
                // that follow. A second call with other names adds another pair and leaves gl
                // alone.
                window->GlobalObject()->SetByName(contextName, context);
                window->GlobalObject()->SetByName(canvasName, canvas);
            }

            // The outcome of the script: its value's description, or "threw " and the error's first
            // line (without the stack).
            std::string Outcome(const char* source)
            {
                // An error's description goes on with its stack after the first line break. For
                // text without a break, find returns npos and substr keeps the whole string, so
                // plain values pass through unchanged.
                const std::string text = DescribeOutcome(engine, *window, source);
                return text.substr(0, text.find('\n'));
            }
        };

        // Takes the script's own route, getContext on a new canvas, where the other tests use the
        // context that MakeContext built by calling the binding.
        TEST_F(WebGLBindingTest, CanvasElementsGiveTheirContextThroughGetContext)
        {
            // join() writes null as an empty string, so the gap after the third "true" is the null
            // that getContext('2d') returns on a canvas already holding a WebGL context. 300 and
            // 150 are the default size of a canvas with no width or height set.
            EXPECT_EQ(Text("var c = document.createElement('canvas'); var g = c.getContext('webgl');"
                           " [g instanceof WebGLRenderingContext, g === c.getContext('webgl'),"
                           " g === c.getContext('experimental-webgl'), c.getContext('2d'), g.canvas === c,"
                           " g.drawingBufferWidth, g.drawingBufferHeight].join()"),
                      "true,true,true,,true,300,150");
            // A canvas with a 2D context has no WebGL context, and no creation error fires for it.
            EXPECT_EQ(Text("var d = document.createElement('canvas'); var errors = 0;"
                           " d.addEventListener('webglcontextcreationerror', function () { errors++; });"
                           " d.getContext('2d'); [d.getContext('webgl'), errors].join()"),
                      ",0");
        }

        // The second script depends on the red that the first one left. Its scissor box covers
        // pixels 0 to 7 both ways, so (2, 2) turns blue while (12, 12) stays red.
        TEST_F(WebGLBindingTest, ClearsAndReadsBackWithReadPixels)
        {
            // The two pixels are opposite corners of the 16 by 16 buffer, so a clear that covered
            // only part of it would show.
            EXPECT_EQ(Text("gl.clearColor(1, 0, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT); px(0, 0) + ' ' + px(15, 15)"),
                      "255,0,0,255 255,0,0,255");
            // A scissored clear changes only the box; the rest keeps the first colour.
            EXPECT_EQ(Text("gl.enable(gl.SCISSOR_TEST); gl.scissor(0, 0, 8, 8); gl.clearColor(0, 0, 1, 1);"
                           " gl.clear(gl.COLOR_BUFFER_BIT); gl.disable(gl.SCISSOR_TEST);"
                           " px(2, 2) + ' ' + px(12, 12) + ' ' + gl.getError()"),
                      "0,0,255,255 255,0,0,255 0");
            // The buffer takes its size from the canvas attributes set in MakeContext, and
            // gl.canvas gives back the same wrapper object that the global holds.
            EXPECT_EQ(Text("[gl.drawingBufferWidth, gl.drawingBufferHeight, gl.canvas === canvas].join()"),
                      "16,16,true");
        }

        TEST_F(WebGLBindingTest, DrawsATriangleWithAShaderAndAUniform)
        {
            // The two pixels lie on either side of the diagonal x + y = 0. The centre of pixel 2
            // is at 2.5 / 16 * 2 - 1 = -0.6875, so (2, 2) sums to -1.375 and is covered. Pixel 13
            // is at 0.6875, so (13, 13) sums to 1.375 and keeps the clear colour.
            const char* script = R"(
var p = build("attribute vec2 pos; void main() { gl_Position = vec4(pos, 0.0, 1.0); }",
              "precision mediump float; uniform vec4 colour; void main() { gl_FragColor = colour; }");
var b = gl.createBuffer();
gl.bindBuffer(gl.ARRAY_BUFFER, b);
// The lower left half of the buffer, below the diagonal from (-1, 1) to (1, -1).
gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1]), gl.STATIC_DRAW);
var at = gl.getAttribLocation(p, "pos");
gl.enableVertexAttribArray(at);
gl.vertexAttribPointer(at, 2, gl.FLOAT, false, 0, 0);
gl.uniform4f(gl.getUniformLocation(p, "colour"), 0, 1, 0, 1);
gl.clearColor(0, 0, 0, 1);
gl.clear(gl.COLOR_BUFFER_BIT);
gl.drawArrays(gl.TRIANGLES, 0, 3);
[px(2, 2), px(13, 13), gl.getError(), at].join(" ");
)";
            // The last two zeros are the GL error and the location of pos, the program's only
            // attribute. The next script goes on with this program, vertex buffer and attribute
            // setup, and draws over the green without a clear, so blue at (2, 2) can only come
            // from drawElements.
            EXPECT_EQ(Text(script), "0,255,0,255 0,0,0,255 0 0");
            // The same vertices through drawElements with an index buffer, in blue.
            EXPECT_EQ(Text("var e = gl.createBuffer(); gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, e);"
                           " gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, new Uint16Array([0, 1, 2]), gl.STATIC_DRAW);"
                           " gl.uniform4fv(gl.getUniformLocation(p, 'colour'), [0, 0, 1, 1]);"
                           " gl.drawElements(gl.TRIANGLES, 3, gl.UNSIGNED_SHORT, 0); px(2, 2) + ' ' + gl.getError()"),
                      "0,0,255,255 0");
        }

        TEST_F(WebGLBindingTest, UploadsATextureFromAnArrayAndSamplesIt)
        {
            // The shader maps positions from -1..1 to texture coordinates 0..1, so each texel of
            // the 2 by 2 texture covers 8 by 8 pixels: pixel 3 samples at 3.5 / 16 = 0.22, the
            // first texel, and pixel 12 at 0.78, the second. NEAREST matters twice over: it keeps
            // the colours unmixed, and the default minifying filter wants mipmaps, without which
            // the texture would sample as black.
            const char* script = R"(
var p = build("attribute vec2 pos; varying vec2 uv; void main() { uv = pos * 0.5 + 0.5; gl_Position = vec4(pos, 0.0, 1.0); }",
              "precision mediump float; varying vec2 uv; uniform sampler2D t; void main() { gl_FragColor = texture2D(t, uv); }");
quad(p, "pos");
var t = gl.createTexture();
gl.bindTexture(gl.TEXTURE_2D, t);
gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
// Rows bottom first: red, green, then blue, white.
var pixels = new Uint8Array([255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255]);
gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 2, 2, 0, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
// Uploads copy the script's bytes: a later change of the array does not reach the texture.
pixels.fill(7);
gl.uniform1i(gl.getUniformLocation(p, "t"), 0);
gl.drawArrays(gl.TRIANGLES, 0, 6);
[px(3, 3), px(12, 3), px(3, 12), px(12, 12), gl.getError()].join(" ");
)";
            // The four pixels are read in the order of the texels in the array, bottom row first.
            // Had the upload kept a reference to the array, they would read 7,7,7,7 after the
            // fill. The sub-image below goes to texel (1, 1), the white one, which covers pixel
            // (12, 12).
            EXPECT_EQ(Text(script), "255,0,0,255 0,255,0,255 0,0,255,255 255,255,255,255 0");
            // A sub-image replaces one texel.
            EXPECT_EQ(Text("gl.texSubImage2D(gl.TEXTURE_2D, 0, 1, 1, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE,"
                           " new Uint8Array([9, 8, 7, 255])); gl.drawArrays(gl.TRIANGLES, 0, 6);"
                           " px(12, 12) + ' ' + gl.getError()"),
                      "9,8,7,255 0");
        }

        TEST_F(WebGLBindingTest, UploadsTexturesFromImageDataAndCanvases)
        {
            // The js delimiter is needed because the script contains a bracket followed by a
            // quote, as in "rgb(10, 20, 30)", which would end a plain raw string early. The 2 by 2
            // and 4 by 4 sources work with the default repeat wrapping, since their sides are
            // powers of two. The 6400 by 6400 canvas has 40,960,000 pixels, and is set to width 0
            // between upload and draw, so the texture must have its own copy of the pixels.
            const char* script = R"js(
var p = build("attribute vec2 pos; varying vec2 uv; void main() { uv = pos * 0.5 + 0.5; gl_Position = vec4(pos, 0.0, 1.0); }",
              "precision mediump float; varying vec2 uv; uniform sampler2D t; void main() { gl_FragColor = texture2D(t, uv); }");
quad(p, "pos");
var t = gl.createTexture();
gl.bindTexture(gl.TEXTURE_2D, t);
gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
// ImageData rows top first: its first row lands at the texture's first row, the bottom of the draw.
var image = new ImageData(new Uint8ClampedArray([255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255]), 2, 2);
gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, image);
gl.drawArrays(gl.TRIANGLES, 0, 6);
var fromImageData = [px(3, 3), px(12, 3), px(3, 12), px(12, 12), gl.getError()].join(" ");
// UNPACK_FLIP_Y_WEBGL puts the top row at the top.
gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, true);
gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, image);
gl.drawArrays(gl.TRIANGLES, 0, 6);
var flipped = px(3, 12);
gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
// A 2D canvas, filled with one colour.
var c2 = document.createElement("canvas");
c2.width = 4; c2.height = 4;
var g2 = c2.getContext("2d");
g2.fillStyle = "rgb(10, 20, 30)";
g2.fillRect(0, 0, 4, 4);
gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, c2);
gl.drawArrays(gl.TRIANGLES, 0, 6);
var fromCanvas = px(8, 8);
// A canvas past 40,000,000 pixels uploads as any other (it was a 0 x 0 canvas, refused); its
// sides are no powers of two, which WebGL 1 samples only clamped to the edge.
gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
var large = document.createElement("canvas");
large.width = large.height = 6400;
var lx = large.getContext("2d");
lx.fillStyle = "rgb(40, 50, 60)";
lx.fillRect(0, 0, 6400, 6400);
gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, large);
large.width = 0;
gl.drawArrays(gl.TRIANGLES, 0, 6);
[fromImageData, flipped, fromCanvas, px(8, 8), gl.getError()].join(" | ");
)js";
            // The parts between the bars are the plain ImageData upload, the flipped one, the
            // small canvas and the large canvas. The flip shows at (3, 12), which changes from
            // blue to red as the image's first row moves to the top. The closing 0 covers the
            // calls made since the getError in the first part.
            EXPECT_EQ(Text(script),
                      "255,0,0,255 0,255,0,255 0,0,255,255 255,255,0,255 0 | 255,0,0,255 | 10,20,30,255 | 40,50,60,255 | 0");
            // With six arguments the last one must be an image source. A typed array is taken only
            // by the nine argument form, where width and height are given, so here it throws and
            // is not read as pixels.
            EXPECT_EQ(Outcome("gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4))"),
                      "threw TypeError: Failed to execute 'texImage2D' on 'WebGLRenderingContext': parameter 6 is not of "
                      "type '(ImageBitmap or ImageData or HTMLImageElement or HTMLCanvasElement or HTMLVideoElement or "
                      "OffscreenCanvas or VideoFrame)'.");
        }

        TEST_F(WebGLBindingTest, RecordsTheGLErrorOfEachMisuse)
        {
            // One misuse and the error code it must leave behind.
            struct Case
            {
                // Script source that may hold several statements. The loop adds a semicolon and
                // gl.getError() to it, so it must not end in an unfinished expression.
                const char* call;
                // The numeric GL code: 1280 is INVALID_ENUM, 1281 INVALID_VALUE, 1282
                // INVALID_OPERATION and 0 no error.
                int error;
            };
            // The rows run in order on one context and leave their bindings behind. The row that
            // expects 1282 with nothing bound must therefore stay above the rows that bind an
            // ARRAY_BUFFER. Null data gives 1281 even with no buffer bound, so that check comes
            // before the one for the binding. Limits are tested just past their edge: texture unit
            // 32 fails and 31 passes, and a storage width of 16385 is one over 16384.
            const Case cases[] = {
                {"gl.activeTexture(gl.TEXTURE0 + 32)", 1280},
                {"gl.activeTexture(gl.TEXTURE0 + 31)", 0},
                {"gl.viewport(0, 0, -1, 10)", 1281},
                {"gl.depthRange(0.8, 0.2)", 1282},
                {"gl.hint(gl.FRAGMENT_SHADER_DERIVATIVE_HINT || 0x8B8B, gl.NICEST)", 1280},
                {"gl.pixelStorei(gl.UNPACK_ALIGNMENT, 3)", 1281},
                {"gl.pixelStorei(0x0CF2, 4)", 1280}, // UNPACK_ROW_LENGTH is WebGL 2's
                {"gl.lineWidth(NaN)", 1281},
                {"gl.cullFace(gl.CW)", 1280},
                {"gl.bufferData(gl.ARRAY_BUFFER, 16, gl.STATIC_DRAW)", 1282}, // nothing bound
                {"gl.bufferData(gl.ARRAY_BUFFER, null, gl.STATIC_DRAW)", 1281},
                {"gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());"
                 " gl.bufferData(gl.ARRAY_BUFFER, 16, 0x88E5)", 1280}, // STATIC_READ in WebGL 1
                {"var b1 = gl.createBuffer(); gl.bindBuffer(gl.ARRAY_BUFFER, b1);"
                 " gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, b1)", 1282},
                {"gl.enableVertexAttribArray(16)", 1281},
                {"gl.getVertexAttribOffset(0, gl.VERTEX_ATTRIB_ARRAY_SIZE)", 1280},
                {"gl.getShaderPrecisionFormat(gl.VERTEX_SHADER, gl.VERTEX_SHADER)", 1280},
                {"gl.createShader(0)", 1280},
                {"gl.checkFramebufferStatus(0x8CA8)", 1280}, // READ_FRAMEBUFFER is WebGL 2's
                {"gl.getActiveUniform(gl.createProgram(), 0)", 1281},
                {"gl.drawingBufferStorage(gl.RGBA8, 16385, 4)", 1281},
                {"gl.drawingBufferStorage(gl.RGBA4, 4, 4)", 1280},
                {"var v = gl.createShader(gl.VERTEX_SHADER), q = gl.createProgram(); gl.attachShader(q, v);"
                 " gl.attachShader(q, v)", 1282},
                {"gl.detachShader(gl.createProgram(), gl.createShader(gl.VERTEX_SHADER))", 1282},
            };
            for (const Case& c : cases)
            {
                // Calling getError in the same script makes the error code the script's value,
                // whatever the misused method returned.
                const std::string source = std::string(c.call) + "; gl.getError()";
                EXPECT_EQ(Text(source.c_str()), std::to_string(c.error)) << c.call;
                // A second read must give 0. It shows that the misuse left one error and not two,
                // and that the next row starts with none pending.
                EXPECT_EQ(Text("gl.getError()"), "0") << c.call;
            }
            // The first error stays until getError reads it.
            EXPECT_EQ(Text("gl.cullFace(0); gl.lineWidth(0); [gl.getError(), gl.getError()].join()"), "1280,0");
        }

        TEST_F(WebGLBindingTest, StoresStateAsTheMethodsClampIt)
        {
            // Width and height are cut to 16384 with no error, while a negative size in the table
            // of misuses is refused. The parameter comes back as a typed array, which Array.from
            // turns into a plain one for join.
            EXPECT_EQ(Text("gl.viewport(0, 0, 20000, 20000); Array.from(gl.getParameter(gl.VIEWPORT)).join()"),
                      "0,0,16384,16384");
            // Both ends are clamped to 0..1, so (-1, 2) is stored as (0, 1).
            EXPECT_EQ(Text("gl.depthRange(-1, 2); Array.from(gl.getParameter(gl.DEPTH_RANGE)).join()"), "0,1");
            // Components are clamped one by one: 2 and 3 become 1, -1 becomes 0, and 0.5 is kept,
            // being exact as a float.
            EXPECT_EQ(Text("gl.blendColor(2, -1, 0.5, 3); Array.from(gl.getParameter(gl.BLEND_COLOR)).join()"),
                      "1,0,0.5,1");
            // A size of zero is raised to 1 by 1 without an error, so the drawing buffer is never
            // empty after this call.
            EXPECT_EQ(Text("gl.drawingBufferStorage(gl.RGBA8, 0, 0); [gl.drawingBufferWidth, gl.drawingBufferHeight,"
                           " gl.getError()].join()"),
                      "1,1,0");
            // Assigning an unknown name to this enum attribute is ignored without throwing, so the
            // value stays srgb; a known name replaces it. An unknown name inside a dictionary
            // argument does throw, as the tone mapping row of the next test shows.
            EXPECT_EQ(Text("gl.drawingBufferColorSpace = 'rec2020'; var a = gl.drawingBufferColorSpace;"
                           " gl.drawingBufferColorSpace = 'display-p3'; a + ' ' + gl.drawingBufferColorSpace"),
                      "srgb display-p3");
        }

        TEST_F(WebGLBindingTest, ThrowsTheArgumentErrorsInThePlatformsWords)
        {
            // One call and the exact text that Outcome must give for it.
            struct Case
            {
                const char* call;
                // Compared in full, including the "threw " that Outcome puts in front, so a change
                // of wording or punctuation in a message fails the row.
                const char* outcome;
            };
            // The rows cover the kinds of message in turn. Too few arguments are counted, with
            // "argument" in the singular for one. Overloaded methods list their valid counts
            // instead, so seven arguments to texImage2D fall between 6 and 9. Wrong objects are
            // named by position, counted from 1, and by expected type. A wrong receiver gives
            // "Illegal invocation" with no method name, also between the context and its extension
            // objects.
            const Case cases[] = {
                {"gl.bindBuffer(gl.ARRAY_BUFFER)",
                 "threw TypeError: Failed to execute 'bindBuffer' on 'WebGLRenderingContext': 2 arguments required, "
                 "but only 1 present."},
                {"gl.activeTexture()",
                 "threw TypeError: Failed to execute 'activeTexture' on 'WebGLRenderingContext': 1 argument required, "
                 "but only 0 present."},
                {"gl.bindBuffer(gl.ARRAY_BUFFER, gl.createTexture())",
                 "threw TypeError: Failed to execute 'bindBuffer' on 'WebGLRenderingContext': parameter 2 is not of "
                 "type 'WebGLBuffer'."},
                {"gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, gl.createBuffer(), 0)",
                 "threw TypeError: Failed to execute 'framebufferTexture2D' on 'WebGLRenderingContext': parameter 4 "
                 "is not of type 'WebGLTexture'."},
                {"gl.attachShader(gl.createProgram(), null)",
                 "threw TypeError: Failed to execute 'attachShader' on 'WebGLRenderingContext': parameter 2 is not of "
                 "type 'WebGLShader'."},
                {"gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 1, 1, 0, gl.RGBA)",
                 "threw TypeError: Failed to execute 'texImage2D' on 'WebGLRenderingContext': Valid arities are: "
                 "[6, 9], but 7 arguments provided."},
                {"gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE)",
                 "threw TypeError: Failed to execute 'texSubImage2D' on 'WebGLRenderingContext': Valid arities are: "
                 "[7, 9], but 8 arguments provided."},
                {"gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 1, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE, 5)",
                 "threw TypeError: Failed to execute 'texImage2D' on 'WebGLRenderingContext': parameter 9 is not of "
                 "type 'ArrayBufferView'."},
                {"gl.bufferSubData(gl.ARRAY_BUFFER, 0, null)",
                 "threw TypeError: Failed to execute 'bufferSubData' on 'WebGLRenderingContext': parameter 3 is not of "
                 "type '(ArrayBuffer or ArrayBufferView or SharedArrayBuffer)'."},
                {"gl.uniform4fv(null, 5)",
                 "threw TypeError: Failed to execute 'uniform4fv' on 'WebGLRenderingContext': parameter 2 is not of "
                 "type '(Float32Array or sequence<unrestricted float>)'."},
                {"gl.getUniform(gl.createProgram(), null)",
                 "threw TypeError: Failed to execute 'getUniform' on 'WebGLRenderingContext': parameter 2 is not of "
                 "type 'WebGLUniformLocation'."},
                {"gl.getError.call({})", "threw TypeError: Illegal invocation"},
                {"gl.clear.call(gl.getExtension('WEBGL_lose_context'), 0)", "threw TypeError: Illegal invocation"},
                {"gl.getExtension('WEBGL_lose_context').loseContext.call(gl)", "threw TypeError: Illegal invocation"},
                {"gl.drawingBufferToneMapping({mode: 'bright'})",
                 "threw TypeError: Failed to execute 'drawingBufferToneMapping' on 'WebGLRenderingContext': The "
                 "provided value 'bright' is not a valid enum value of type CanvasToneMappingMode."},
            };
            for (const Case& c : cases)
                EXPECT_EQ(Outcome(c.call), c.outcome) << c.call;
        }

        // The method table's one routine converts the arguments left to right after the receiver
        // and count checks, and the first conversion that throws (a valueOf, or an object of the
        // wrong interface) stops the rest and the call.
        TEST_F(WebGLBindingTest, ConvertsArgumentsLeftToRightAndStopsAtTheFirstThatThrows)
        {
            // v(n) makes an object that logs n when it is converted and gives 0; t(n) logs n and
            // then throws. The log is written at conversion, not when the argument is built, so it
            // shows the order in which the binding works. outcome empties the log, runs the
            // function and reports how it ended together with the log.
            Evaluate("var log = []; var v = function (n) { return { valueOf: function () { log.push(n); return 0; } }; };"
                     " var t = function (n) { return { valueOf: function () { log.push(n); throw new Error('stop ' + n); } }; };"
                     " var outcome = function (f) { log = []; try { f(); return 'returned ' + log.join(); }"
                     " catch (e) { return e.message + ' after ' + log.join(); } };");
            // There is no 4 in the log because the fourth argument is a plain false. The zeros
            // make a poor attribute setup, but that is at most a GL error and not an exception, so
            // the call still returns.
            EXPECT_EQ(Text("outcome(function () { gl.vertexAttribPointer(v(1), v(2), v(3), false, v(5), v(6)); })"),
                      "returned 1,2,3,5,6");
            // The null location passes as a legal value, 1 and 2 are converted, and 3 is missing
            // from the log because the throw at 2 ended the call.
            EXPECT_EQ(Text("outcome(function () { gl.uniform3f(null, v(1), t(2), v(3)); })"), "stop 2 after 1,2");
            // Numbers among them convert in place, in the same order.
            EXPECT_EQ(Text("outcome(function () { gl.uniform4f(null, 0.5, v(2), 3, t(4)); })"), "stop 4 after 2,4");
            // A number and an object giving it store the same float: signed zero, NaN, a double past
            // the float range, one that rounds (2^24 + 1) and one that is not exact in either.
            EXPECT_EQ(Text("var up = build('void main() { gl_Position = vec4(0.0); }',"
                           " 'precision mediump float; uniform vec4 u; void main() { gl_FragColor = u; }');"
                           " gl.useProgram(up); var ul = gl.getUniformLocation(up, 'u');"
                           " var read = function () { var r = gl.getUniform(up, ul);"
                           "  return [Object.is(r[0], -0) ? '-0' : r[0], r[1], r[2], r[3]].join(); };"
                           " var box = function (x) { return { valueOf: function () { return x; } }; };"
                           " var rows = [[-0, NaN, 1e40, 16777217], [0.1, -1e40, 5e-46, -16777219]];"
                           " rows.map(function (row) { gl.uniform4f(ul, row[0], row[1], row[2], row[3]);"
                           "  var a = read(); gl.uniform4f(ul, box(row[0]), box(row[1]), box(row[2]), box(row[3]));"
                           "  return a + (read() === a ? ' same' : ' apart ' + read()); }).join(' | ')"),
                      "-0,NaN,Infinity,16777216 same | 0.10000000149011612,-Infinity,0,-16777220 same");
            // The type check of an object argument takes its turn among the conversions. The three
            // numbers before the buffer are logged, and the fifth argument is never reached.
            EXPECT_EQ(Text("outcome(function () { gl.framebufferTexture2D(v(1), v(2), v(3), gl.createBuffer(), v(5)); })"),
                      "Failed to execute 'framebufferTexture2D' on 'WebGLRenderingContext': parameter 4 is not of type "
                      "'WebGLTexture'. after 1,2,3");
            // The receiver, then the count, before any conversion.
            EXPECT_EQ(Text("outcome(function () { gl.uniform1f.call({}, null, t(1)); })"), "Illegal invocation after ");
            // With two of four arguments the count fails first, so nothing follows "after " even
            // though the first argument would have thrown.
            EXPECT_EQ(Text("outcome(function () { gl.blendColor(t(1), v(2)); })"),
                      "Failed to execute 'blendColor' on 'WebGLRenderingContext': 4 arguments required, but only 2 "
                      "present. after ");
            // Arguments past the length are converted too: extra ones are ignored; the nullable object
            // kinds take undefined as null, the others do not.
            EXPECT_EQ(Text("outcome(function () { gl.clearColor(v(1), v(2), v(3), v(4), t(5)); })"), "returned 1,2,3,4");
            // The first getError drops an error that the calls above may have left. Binding
            // undefined then unbinds the buffer: no error is recorded, and the binding reads as
            // null, which join writes as nothing after the comma.
            EXPECT_EQ(Text("gl.getError(); gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());"
                           " gl.bindBuffer(gl.ARRAY_BUFFER, undefined);"
                           " [gl.getError(), gl.getParameter(gl.ARRAY_BUFFER_BINDING)].join()"),
                      "0,");
            // compileShader needs a shader, so undefined throws here, where bindBuffer above took
            // it to mean null.
            EXPECT_EQ(Outcome("gl.compileShader(undefined)"),
                      "threw TypeError: Failed to execute 'compileShader' on 'WebGLRenderingContext': parameter 1 is not "
                      "of type 'WebGLShader'.");
            // A WebGLUniformLocation is no WebGL object, and the other way round.
            EXPECT_EQ(Outcome("gl.useProgram(gl.getUniformLocation(build('void main() { gl_Position = vec4(0.0); }',"
                              " 'precision mediump float; uniform float u; void main() { gl_FragColor = vec4(u); }'), 'u'))"),
                      "threw TypeError: Failed to execute 'useProgram' on 'WebGLRenderingContext': parameter 1 is not "
                      "of type 'WebGLProgram'.");
            // The location parameter does accept null, as the uniform calls above show, but an
            // object of another interface is refused and not treated as null.
            EXPECT_EQ(Outcome("gl.uniform1f(gl.createProgram(), 1)"),
                      "threw TypeError: Failed to execute 'uniform1f' on 'WebGLRenderingContext': parameter 1 is not "
                      "of type 'WebGLUniformLocation'.");
            // Every method keeps its length.
            EXPECT_EQ(Text("[gl.vertexAttribPointer.length, gl.uniform4f.length, gl.uniformMatrix4fv.length,"
                           " gl.createBuffer.length, gl.texImage2D.length, gl.bufferData.length].join()"),
                      "6,5,3,0,6,3");
        }

        TEST_F(WebGLBindingTest, GivesOneWrapperPerObjectAndKeepsItAliveWhileBound)
        {
            // The mark property is a tag on the wrapper itself. It lets the check after the
            // collection tell the original object from a new wrapper made for the same buffer.
            EXPECT_EQ(Text("var a = gl.createBuffer(), b = gl.createBuffer(); a.mark = 'kept';"
                           " gl.bindBuffer(gl.ARRAY_BUFFER, a);"
                           " [a === b, gl.getParameter(gl.ARRAY_BUFFER_BINDING) === a, a instanceof WebGLBuffer,"
                           " a instanceof WebGLObject, String(a)].join()"),
                      "false,true,true,true,[object WebGLBuffer]");
            // Only the context holds the wrapper now; after a collection the very object comes back.
            Evaluate("a = null; b = null;");
            // No script variable refers to the buffer by now. If the context did not keep its
            // bound wrapper reachable, this collection would free it and the mark would be lost.
            Runtime()->GetHeap().CollectCycles();
            EXPECT_EQ(Text("gl.getParameter(gl.ARRAY_BUFFER_BINDING).mark"), "kept");
            // The fragment shader is attached first, yet the vertex shader is listed first: the
            // list goes by stage and not by order of attachment.
            EXPECT_EQ(Text("var s = gl.createShader(gl.FRAGMENT_SHADER), v = gl.createShader(gl.VERTEX_SHADER),"
                           " q = gl.createProgram(); gl.attachShader(q, s); gl.attachShader(q, v);"
                           " var list = gl.getAttachedShaders(q); [list.length, list[0] === v, list[1] === s].join()"),
                      "2,true,true");
            // A created name becomes a texture only when it is first bound, hence false before the
            // bind, and deletion makes it false again.
            EXPECT_EQ(Text("var t = gl.createTexture(); var before = gl.isTexture(t); gl.bindTexture(gl.TEXTURE_2D, t);"
                           " var bound = gl.isTexture(t); gl.deleteTexture(t); [before, bound, gl.isTexture(t)].join()"),
                      "false,true,false");
            // The label is converted to a string when it is stored, so the number 5 reads back as
            // "5".
            EXPECT_EQ(Text("var l = gl.createRenderbuffer(); l.label = 5; typeof l.label + ' ' + l.label"),
                      "string 5");
        }

        TEST_F(WebGLBindingTest, AnswersProgramQueries)
        {
            // The uniform is an array of two matrices, so its reported size is 2, and it is found
            // by the name "m" without an index. Looking it up twice gives two distinct location
            // objects, unlike buffers and textures, which keep one wrapper.
            const char* script = R"(
var p = build("attribute vec3 position; uniform mat4 m[2]; void main() { gl_Position = m[1] * vec4(position, 1.0); }",
              "precision mediump float; void main() { gl_FragColor = vec4(1.0); }");
var a = gl.getActiveAttrib(p, 0), u = gl.getActiveUniform(p, 0);
var f = gl.getShaderPrecisionFormat(gl.VERTEX_SHADER, gl.HIGH_INT);
var l1 = gl.getUniformLocation(p, "m"), l2 = gl.getUniformLocation(p, "m");
[a.name, a.size, a.type === gl.FLOAT_VEC3, u.size, u.type === gl.FLOAT_MAT4, f.rangeMin, f.rangeMax, f.precision,
 l1 !== l2, l1 instanceof WebGLUniformLocation, gl.getUniformLocation(p, "none"), gl.getAttribLocation(p, "none"),
 gl.getError()].join();
)";
            // 31, 30 and 0 describe a 32 bit two's complement integer: a range from -2^31 to just
            // under 2^31, with no fraction. For an unknown name the uniform lookup gives null, the
            // empty field, and the attribute lookup gives -1; neither records an error.
            EXPECT_EQ(Text(script), "position,1,true,2,true,31,30,0,true,true,,-1,0");
        }

        TEST_F(WebGLBindingTest, ReportsAttributesAndExtensions)
        {
            // These are the defaults, since SetUp passed undefined as the attributes.
            EXPECT_EQ(Text("var x = gl.getContextAttributes(); [x.alpha, x.depth, x.stencil, x.premultipliedAlpha,"
                           " x.preserveDrawingBuffer, x.powerPreference].join()"),
                      "true,true,false,true,false,default");
            // Index 23 is the last of the 24 names. Adding or removing an extension changes the
            // count, and may move the name found there.
            EXPECT_EQ(Text("var names = gl.getSupportedExtensions(); names.length + ' ' + names[0] + ' ' + names[23]"),
                      "24 ANGLE_instanced_arrays WEBGL_lose_context");
            // The name is matched without regard to case, and asking again gives the same object.
            // The three names that this context doesn't offer give null, which join turns into the
            // empty fields at the end.
            EXPECT_EQ(Text("var e = gl.getExtension('wEbGl_LoSe_CoNtExT');"
                           " [e === gl.getExtension('WEBGL_lose_context'), String(e),"
                           " gl.getExtension('EXT_color_buffer_float'), gl.getExtension('KHR_parallel_shader_compile'),"
                           " gl.getExtension('WEBGL_UNUSED')].join()"),
                      "true,[object WEBGL_lose_context],,,");
            // The extension's constant is refused until getExtension has been called, and accepted
            // after it. A script that asked for the extension earlier in this test would break the
            // first half, and the same row in the table of misuses relies on it not being enabled.
            EXPECT_EQ(Text("gl.hint(0x8B8B, gl.NICEST); var before = gl.getError(); gl.getExtension('OES_standard_derivatives');"
                           " gl.hint(0x8B8B, gl.NICEST); before + ' ' + gl.getError()"),
                      "1280 0");
            // WEBGL_debug_shaders gives the shader as the device compiles it.
            EXPECT_EQ(Text("var d = gl.getExtension('WEBGL_debug_shaders'), sh = gl.createShader(gl.VERTEX_SHADER);"
                           " var before = d.getTranslatedShaderSource(sh);"
                           " gl.shaderSource(sh, 'void main() { gl_Position = vec4(0.0); }'); gl.compileShader(sh);"
                           " [JSON.stringify(before), d.getTranslatedShaderSource(sh).length > 0].join()"),
                      "\"\",true");
            // Null acts like an empty dictionary and sets the mode back to standard; it does not
            // keep the extended mode of the call before.
            EXPECT_EQ(Text("[gl.drawingBufferToneMapping().mode, gl.drawingBufferToneMapping({mode: 'extended'}).mode,"
                           " gl.drawingBufferToneMapping(null).mode].join()"),
                      "standard,extended,standard");
        }

        TEST_F(WebGLBindingTest, ReadsTheContextAttributesDictionary)
        {
            // The numbers 0 and 1 are converted to false and true. The context gets its own names,
            // so gl and the helpers bound to it are not disturbed.
            MakeContext("opaque", "opaqueCanvas", 0, "({alpha: 0, stencil: 1})");
            // 32849 is 0x8051, the GL constant RGB8: without alpha the buffer has a three channel
            // format. Asking for RGBA8 storage then records 1282, and the empty field before it is
            // the method's undefined result.
            EXPECT_EQ(Text("var x = opaque.getContextAttributes(); [x.alpha, x.stencil, opaque.drawingBufferFormat,"
                           " opaque.drawingBufferStorage(opaque.RGBA8, 4, 4), opaque.getError()].join()"),
                      "false,true,32849,,1282");
            // px reads from gl, so this context needs a readPixels of its own. The default clear
            // colour is 0,0,0,0, yet alpha reads 255, because a buffer without alpha counts as
            // opaque.
            EXPECT_EQ(Text("opaque.clear(opaque.COLOR_BUFFER_BIT); var o = new Uint8Array(4);"
                           " opaque.readPixels(0, 0, 1, 1, opaque.RGBA, opaque.UNSIGNED_BYTE, o); o.join()"),
                      "0,0,0,255");
            // The literal is valid script, so evaluating it succeeds. The unknown enum value is
            // found only when the binding reads the dictionary.
            javascript::Value options = Evaluate("({powerPreference: 'fast'})");
            javascript::Value canvas = Evaluate("document.createElement('canvas')");
            javascript::RealmScope realmScope(Runtime(), window->realm.As<javascript::Realm>());
            // The same call that MakeContext makes, written out here so that the try below holds
            // the binding call alone. An exception while the canvas or the options are made is
            // then not mistaken for the expected one.
            javascript::CallContext call{Runtime(), nullptr, &canvas, &options, 1, nullptr, nullptr, {}};
            auto* element = static_cast<browser::dom::Element*>(
                static_cast<browser::scripting::NodeWrapper*>(canvas.AsCell())->node);
            bool threw = false;
            try
            {
                // The result is not used; only whether the call throws matters.
                browser::scripting::GetCanvasWebGLContext(&call, *element, 0, options);
            }
            catch (const javascript::ThrownValue&)
            {
                threw = true;
            }
            // False here means that the call returned normally and so accepted the bad value.
            EXPECT_TRUE(threw);
        }

        TEST_F(WebGLBindingTest, LosesAndRestoresTheContextThroughTheExtension)
        {
            // The lost handler calls preventDefault, which is what permits a later restore. The
            // last call, cullFace(0), leaves an INVALID_ENUM pending, so the next check can see
            // what the loss does to an unread error.
            Evaluate("var events = []; canvas.addEventListener('webglcontextlost', function (e) {"
                     " events.push(e.type + ':' + e.cancelable + ':' + e.isTrusted + ':' + JSON.stringify(e.statusMessage));"
                     " e.preventDefault(); });"
                     " canvas.addEventListener('webglcontextrestored', function (e) {"
                     " events.push(e.type + ':' + e.cancelable); });"
                     " var lose = gl.getExtension('WEBGL_lose_context'); var tex = gl.createTexture(); gl.cullFace(0);");
            // The loss takes effect at once, but events.length is still 0, as the event waits for
            // a task. The first getError gives 37442, CONTEXT_LOST_WEBGL, and not the pending
            // 1280; the second gives 0. The other queries fall back to fixed answers: null for
            // objects and logs (the empty fields), 0 for the width, -1 for the attribute and
            // 36061, FRAMEBUFFER_UNSUPPORTED, for the status.
            EXPECT_EQ(Text("lose.loseContext(); [gl.isContextLost(), gl.getError(), gl.getError(), events.length,"
                           " gl.getContextAttributes(), gl.drawingBufferWidth, gl.getSupportedExtensions(),"
                           " gl.getProgramInfoLog(gl.createProgram()), gl.getAttribLocation(gl.createProgram(), 'a'),"
                           " gl.isTexture(gl.createTexture()), gl.checkFramebufferStatus(gl.FRAMEBUFFER)].join()"),
                      "true,37442,0,0,,0,,,-1,false,36061");
            // Conversions still run, and throw, on a lost context.
            EXPECT_EQ(Outcome("gl.clear(Symbol())"), "threw TypeError: Cannot convert a Symbol value to a number");
            // Delivers the queued lost event, whose cancellation must be known before the context
            // may be restored.
            engine.RunDueTasks();
            EXPECT_EQ(Text("events.join(' ')"), "webglcontextlost:true:true:\"\"");
            // Restoring also waits for a task, so the context is still lost right after the call.
            // The second call is there to show that two requests in a row bring one restored
            // event.
            EXPECT_EQ(Text("lose.restoreContext(); lose.restoreContext(); gl.isContextLost()"), "true");
            engine.RunDueTasks();
            // Two events in all means a single restore. The extension object survives the cycle
            // with its identity, while a texture made before the loss no longer counts as one, so
            // a page must create its resources again.
            EXPECT_EQ(Text("[events.length, events[1], gl.isContextLost(), gl.getExtension('WEBGL_lose_context') === lose,"
                           " gl.isTexture(tex), gl.getError()].join()"),
                      "2,webglcontextrestored:false,false,true,false,0");
            // A restored context draws again.
            EXPECT_EQ(Text("gl.clearColor(0, 1, 1, 1); gl.clear(gl.COLOR_BUFFER_BIT); px(1, 1)"), "0,255,255,255");
        }

        TEST_F(WebGLBindingTest, StaysLostWhenTheLostEventIsNotCancelled)
        {
            // There is no listener for the lost event here, so nothing calls preventDefault. The
            // closing getError takes the context lost code, leaving later reads to show only what
            // the next calls record.
            Evaluate("var restored = 0; canvas.addEventListener('webglcontextrestored', function () { restored++; });"
                     " var lose = gl.getExtension('WEBGL_lose_context'); lose.loseContext(); gl.getError();");
            // The event goes out uncancelled, and from then on a restore is refused.
            engine.RunDueTasks();
            // 1282 is INVALID_OPERATION: the refusal is a GL error and not an exception.
            EXPECT_EQ(Text("lose.restoreContext(); gl.getError()"), "1282");
            // Gives a restore that was queued in spite of the error the chance to run, so that the
            // zero count below means something.
            engine.RunDueTasks();
            EXPECT_EQ(Text("[restored, gl.isContextLost()].join()"), "0,true");
            // Losing a context that is already lost is an INVALID_OPERATION too.
            EXPECT_EQ(Text("lose.loseContext(); gl.getError()"), "1282");
        }
    }
    }
}
