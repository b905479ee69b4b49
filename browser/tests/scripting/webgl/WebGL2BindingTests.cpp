// The WebGL 2 script interfaces over a real context, drawn for real and read back with readPixels:
// GLSL ES 3.00 programs with unsigned and non-square uniforms, 3D, array, integer and compressed
// array textures, copies into layers, instanced draws through vertex array objects, uniform
// blocks; buffer copies and read-back; queries, syncs, samplers and transform feedback with the
// tasks that make results available; and the binding's own errors.

#include "browser/dom/Element.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/webgl/WebGLBindings.h"
#include "browser/tests/scripting/support/EngineFixture.h"
#include "browser/tests/webgl/SharedDevice.h"
#include "browser/webgl/Device.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Realm.h"

#include <gtest/gtest.h>

#include <string>

namespace scripting_tests
{
    namespace web_gl2_binding_tests
    {
    namespace
    {
        // A program from two GLSL ES 3.00 stage bodies, the pixel at (x, y), a quad over the whole
        // buffer at attribute "pos", and the errors a list of calls records in turn.
        const char* const WebGL2Prelude = R"(
var build = function (vs, fs, varyings) {
  var p = gl.createProgram();
  [[gl.VERTEX_SHADER, vs], [gl.FRAGMENT_SHADER, fs]].forEach(function (pair) {
    var s = gl.createShader(pair[0]);
    gl.shaderSource(s, "#version 300 es\nprecision highp float;\nprecision highp int;\n" + pair[1]);
    gl.compileShader(s);
    if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s));
    gl.attachShader(p, s);
  });
  if (varyings) gl.transformFeedbackVaryings(p, varyings, gl.INTERLEAVED_ATTRIBS);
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
var quad = function (p) {
  var b = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, b);
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1]), gl.STATIC_DRAW);
  var at = gl.getAttribLocation(p, "pos");
  gl.enableVertexAttribArray(at);
  gl.vertexAttribPointer(at, 2, gl.FLOAT, false, 0, 0);
  return b;
};
var errors = function (calls) {
  return calls.map(function (f) { f(); return gl.getError(); }).join(",");
};
var quadVS = "in vec2 pos; void main() { gl_Position = vec4(pos, 0.0, 1.0); }";
0;
)";

        // Scripts run against two 16 by 16 contexts kept as globals: gl speaks WebGL 2 and gl1
        // WebGL 1. Each script returns a string which is compared whole, so joins matter: null and
        // undefined turn into empty text between the separators. Error codes appear as numbers: 0
        // is none, 1280 INVALID_ENUM, 1281 INVALID_VALUE, 1282 INVALID_OPERATION. Variables
        // declared at the top level of one script stay visible to the later scripts of the same
        // test, so the order of the checks inside a test matters.
        class WebGL2BindingTest : public EngineFixture
        {
        protected:
            // The base fixture comes first, because Evaluate and the window it runs in are used by
            // everything after it. A fatal failure here makes GoogleTest skip the test body, so no
            // test body runs without a device.
            void SetUp() override
            {
                EngineFixture::SetUp();
                std::string why;
                // The reason text is filled by the device lookup and printed only on failure, so a
                // machine without a usable device reports why.
                ASSERT_NE(browser::webgl::test::SharedDevice(why), nullptr) << why;
                // The last argument counts from zero: 1 gives the WebGL 2 interface and 0 the
                // WebGL 1 one.
                MakeContext("gl", "canvas", 1);
                MakeContext("gl1", "canvas1", 0);
                // The helpers name gl inside their bodies, so they look the global up on each call
                // and work on the WebGL 2 context only. Scripts that use gl1 have to bring their
                // own program setup and pixel reader.
                Evaluate(WebGL2Prelude);
            }

            // A 16 by 16 canvas element and its context of the version, made as getContext makes it.
            void MakeContext(const char* contextName, const char* canvasName, uint8_t version)
            {
                // The function wrapper keeps the temporary c out of the global scope. The element
                // itself comes back as the script's value, to be unwrapped below.
                javascript::Value canvas = Evaluate(
                    "(function () { var c = document.createElement('canvas'); c.setAttribute('width', '16');"
                    " c.setAttribute('height', '16'); return c; })()");
                javascript::Value options = javascript::Value();
                // The casts below are unchecked, so a script that failed to give an object has to
                // stop here.
                ASSERT_TRUE(canvas.IsObject());
                auto* wrapper = static_cast<browser::scripting::NodeWrapper*>(canvas.AsCell());
                auto* element = static_cast<browser::dom::Element*>(wrapper->node);
                // This call starts in C++ and not in running script, so the window's realm is
                // entered by hand until the end of the function.
                javascript::RealmScope realmScope(Runtime(), window->realm.As<javascript::Realm>());
                javascript::CallContext call{Runtime(), nullptr, &canvas, &options, 0, nullptr, nullptr, {}};
                const javascript::Value context =
                    browser::scripting::GetCanvasWebGLContext(&call, *element, version, options);
                // Publishing both values under global names is what lets later scripts reach the
                // context, and the canvas for the getContext and event checks.
                window->GlobalObject()->SetByName(contextName, context);
                window->GlobalObject()->SetByName(canvasName, canvas);
            }

            // Runs the source and keeps just the first line of its described outcome, so an
            // expectation need not spell out whatever follows the message. With no newline, find
            // gives npos and substr returns the whole text.
            std::string Outcome(const char* source)
            {
                const std::string text = DescribeOutcome(engine, *window, source);
                return text.substr(0, text.find('\n'));
            }
        };

        // The OffscreenCanvas check sets a blue clear colour and then clears with clearBufferfv,
        // which carries its own values: 0.6 times 255 is 153, so 255 153 0 255 shows that the
        // clearColor state was not used.
        TEST_F(WebGL2BindingTest, CanvasesGiveWebGL2ContextsWithTheirOwnMembers)
        {
            // A canvas is tied to the first context type it gives, so asking for 'webgl' and '2d'
            // afterwards yields null, seen as the two empty fields. The 10 is the length of
            // texImage3D, its required argument count. The two false values show that WebGL 2
            // members are not added to the WebGL 1 prototype and that neither prototype inherits
            // from the other.
            EXPECT_EQ(Text("var c = document.createElement('canvas'); var g = c.getContext('webgl2');"
                           " [g instanceof WebGL2RenderingContext, g === c.getContext('webgl2'), c.getContext('webgl'),"
                           " c.getContext('2d'), g.TIMEOUT_IGNORED, g.INVALID_INDEX, WebGL2RenderingContext.COPY_READ_BUFFER,"
                           " WebGL2RenderingContext.COLOR_BUFFER_BIT, g.texImage3D.length, g.MAX_CLIENT_WAIT_TIMEOUT_WEBGL,"
                           " 'createVertexArray' in WebGLRenderingContext.prototype,"
                           " Object.getPrototypeOf(WebGL2RenderingContext.prototype) === WebGLRenderingContext.prototype,"
                           " gl.getParameter(gl.VERSION).indexOf('WebGL 2') >= 0].join()"),
                      "true,true,,,-1,4294967295,36662,16384,10,37447,false,false,true");
            // An OffscreenCanvas gives one too, which draws.
            EXPECT_EQ(Text("var o = new OffscreenCanvas(2, 2); var og = o.getContext('webgl2'); og.clearColor(0, 0, 1, 1);"
                           " og.clearBufferfv(og.COLOR, 0, [1, 0.6, 0, 1]); var b = new Uint8Array(4);"
                           " og.readPixels(1, 1, 1, 1, og.RGBA, og.UNSIGNED_BYTE, b);"
                           " [og instanceof WebGL2RenderingContext, o.getContext('webgl2') === og, b.join(' ')].join()"),
                      "true,true,255 153 0 255");
            // A canvas holding a WebGL 1 context has no WebGL 2 one, and the reverse.
            EXPECT_EQ(Text("[canvas1.getContext('webgl2'), canvas.getContext('webgl')].join()"), ",");
            // No arguments are passed either, yet the message is about the receiver, so the
            // receiver is checked before the argument count.
            EXPECT_EQ(Outcome("WebGL2RenderingContext.prototype.uniform1ui.call(gl1)"),
                      "threw TypeError: Illegal invocation");
            EXPECT_EQ(Outcome("WebGL2RenderingContext.prototype.createQuery.call(gl1)"),
                      "threw TypeError: Illegal invocation");
            // Conversion failures throw a TypeError from the binding, while misuse of well-typed
            // arguments is recorded for getError. The checks from here on cover the first kind,
            // where the message names the method, the interface and the parameter.
            EXPECT_EQ(Outcome("gl.copyBufferSubData(1)"),
                      "threw TypeError: Failed to execute 'copyBufferSubData' on 'WebGL2RenderingContext': 5 "
                      "arguments required, but only 1 present.");
            // Null does not pass for a query here, unlike a null uniform location, which the
            // uniform setters accept and ignore.
            EXPECT_EQ(Outcome("gl.beginQuery(gl.ANY_SAMPLES_PASSED, null)"),
                      "threw TypeError: Failed to execute 'beginQuery' on 'WebGL2RenderingContext': parameter 2 is "
                      "not of type 'WebGLQuery'.");
            // The destination has to be a view over memory that can be written in place; a plain
            // array is refused although many upload calls accept one.
            EXPECT_EQ(Outcome("gl.getBufferSubData(gl.ARRAY_BUFFER, 0, [1])"),
                      "threw TypeError: Failed to execute 'getBufferSubData' on 'WebGL2RenderingContext': parameter 3 "
                      "is not of type 'ArrayBufferView'.");
        }

        // The fragment shader turns uniform values straight into channels, so a wrong element
        // order or offset shows up as a wrong pixel. Red and green carry the uvec2 divided by 255;
        // blue and alpha carry the two rows of the matrix times (1, 1, 1), which is the sum of its
        // three columns.
        TEST_F(WebGL2BindingTest, DrawsWithUnsignedAndNonSquareUniforms)
        {
            const char* script = R"(
var p = build(quadVS, "uniform uvec2 u; uniform mat3x2 m; out vec4 colour;" +
              " void main() { vec2 v = m * vec3(1.0); colour = vec4(float(u.x) / 255.0, float(u.y) / 255.0, v); }");
quad(p);
var u = gl.getUniformLocation(p, "u"), m = gl.getUniformLocation(p, "m");
gl.uniform2ui(u, 51, 102);
// Three columns of two rows, summing to (0, 1).
gl.uniformMatrix3x2fv(m, false, [0, 0.5, 0, 0.25, 0, 0.25]);
gl.drawArrays(gl.TRIANGLES, 0, 6);
var first = px(8, 8);
// The offset forms skip the leading values, and a length takes only part of the rest.
gl.uniform2uiv(u, new Uint32Array([1, 2, 204, 153, 7]), 2, 2);
gl.uniformMatrix3x2fv(m, false, new Float32Array([9, 9, 0, 0, 0, 0, 0, 0]), 2);
gl.drawArrays(gl.TRIANGLES, 0, 6);
[first, px(8, 8), gl.getError(), gl.getUniform(p, u).join()].join(" ");
)";
            // First draw: 51 and 102 pass through, and the columns (0, 0.5), (0, 0.25) and (0,
            // 0.25) add up to blue 0 and alpha 1, giving 51,102,0,255. Second draw: offset 2 and
            // length 2 pick 204 and 153 out of five values, leaving the 7 unused, and the matrix
            // offset 2 skips both nines, so six zeros make blue and alpha 0.
            EXPECT_EQ(Text(script), "51,102,0,255 204,153,0,0 0 204,153");
            // In turn: four values do not fill a 3x2 matrix, which takes six; offset 3 lies beyond
            // a list of two; an unsigned vector setter does not fit a matrix uniform; and a null
            // location is ignored without an error.
            EXPECT_EQ(Text("errors([function () { gl.uniformMatrix3x2fv(m, false, [1, 2, 3, 4]); },"
                           " function () { gl.uniform2uiv(u, [1, 2], 3); },"
                           " function () { gl.uniform2ui(m, 1, 2); },"
                           " function () { gl.uniform2ui(null, 1, 2); }])"),
                      "1281,1281,1282,0");
            // A string can be iterated, but a sequence parameter takes only objects, so it throws
            // before any value is read.
            EXPECT_EQ(Outcome("gl.uniform2uiv(u, 'ab')"),
                      "threw TypeError: Failed to execute 'uniform2uiv' on 'WebGL2RenderingContext': parameter 2 is "
                      "not of type '(Uint32Array or sequence<unsigned long>)'.");
        }

        // Five scripts share the texture t and framebuffer fb. Attaching one slice at a time makes
        // a 3D texture readable with readPixels, without a shader; sampling through a program is
        // tried separately further down. Pixel-store settings belong to the context, so each
        // script that changes them sets them back before the next upload relies on the defaults.
        TEST_F(WebGL2BindingTest, UploadsThreeDimensionalAndArrayTextures)
        {
            // Each slice of a 3D texture read back through a framebuffer that holds it as a layer.
            const char* script = R"(
var t = gl.createTexture();
gl.bindTexture(gl.TEXTURE_3D, t);
// One texel per slice: red, green, blue, white.
gl.texImage3D(gl.TEXTURE_3D, 0, gl.RGBA8, 1, 1, 4, 0, gl.RGBA, gl.UNSIGNED_BYTE,
              new Uint8Array([255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255]));
var fb = gl.createFramebuffer();
gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
var slice = function (n) {
  gl.framebufferTextureLayer(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, t, 0, n);
  return px(0, 0);
};
var slices = [slice(0), slice(1), slice(2), slice(3)];
// A sub-image replaces slice 2 only.
gl.texSubImage3D(gl.TEXTURE_3D, 0, 0, 0, 2, 1, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array([9, 8, 7, 255]));
slices.push(slice(2), slice(1));
var layer = gl.getFramebufferAttachmentParameter(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.FRAMEBUFFER_ATTACHMENT_TEXTURE_LAYER);
gl.bindFramebuffer(gl.FRAMEBUFFER, null);
slices.join(" ") + " " + layer + " " + gl.getError();
)";
            // The 1 before the final 0 is the attached layer: slice(1) was the last call made
            // before the parameter was read. It also confirms that replacing slice 2 left its
            // neighbour green.
            EXPECT_EQ(Text(script), "255,0,0,255 0,255,0,255 0,0,255,255 255,255,255,255 9,8,7,255 0,255,0,255 1 0");
            // An ImageData of four rows, top first, as four slices of one row; flipped, the bottom row
            // comes first; a skipped image starts the upload one image further down.
            const char* images = R"(
var rows = new ImageData(new Uint8ClampedArray([255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255]), 1, 4);
gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
var all = function () { return [slice(0), slice(1), slice(2), slice(3)].join(" "); };
gl.texImage3D(gl.TEXTURE_3D, 0, gl.RGBA8, 1, 1, 4, 0, gl.RGBA, gl.UNSIGNED_BYTE, rows);
var straight = all();
gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, true);
gl.texImage3D(gl.TEXTURE_3D, 0, gl.RGBA8, 1, 1, 4, 0, gl.RGBA, gl.UNSIGNED_BYTE, rows);
var flipped = all();
gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
gl.pixelStorei(gl.UNPACK_SKIP_IMAGES, 1);
gl.texSubImage3D(gl.TEXTURE_3D, 0, 0, 0, 0, 1, 1, 2, gl.RGBA, gl.UNSIGNED_BYTE, rows);
var skipped = all();
var tooSmall = errors([function () { gl.texSubImage3D(gl.TEXTURE_3D, 0, 0, 0, 0, 1, 1, 4, gl.RGBA, gl.UNSIGNED_BYTE, rows); }]);
gl.pixelStorei(gl.UNPACK_SKIP_IMAGES, 0);
var pbo = gl.createBuffer();
gl.bindBuffer(gl.PIXEL_UNPACK_BUFFER, pbo);
var withBuffer = errors([function () { gl.texImage3D(gl.TEXTURE_3D, 0, gl.RGBA8, 1, 1, 4, 0, gl.RGBA, gl.UNSIGNED_BYTE, rows); }]);
gl.bindBuffer(gl.PIXEL_UNPACK_BUFFER, null);
gl.bindFramebuffer(gl.FRAMEBUFFER, null);
[straight, flipped, skipped, tooSmall, withBuffer].join(" | ");
)";
            // Flipping applies to the whole four-row source before it is cut into slices, so white
            // lands in slice 0. The skipped upload then writes source rows 1 and 2, green and
            // blue, to slices 0 and 1, while slices 2 and 3 keep green and red from the flipped
            // upload. Skipping one image and asking for four needs five rows of the four there,
            // hence 1282. The last 1282 comes from passing an ImageData while a pixel unpack
            // buffer is bound.
            EXPECT_EQ(Text(images), "255,0,0,255 0,255,0,255 0,0,255,255 255,255,255,255 | "
                                    "255,255,255,255 0,0,255,255 0,255,0,255 255,0,0,255 | "
                                    "0,255,0,255 0,0,255,255 0,255,0,255 255,0,0,255 | 1282 | 1282");
            // Drawn with a sampler3D: the nearest slice, and with a linear filter the two around the
            // coordinate mixed (a quarter of the way from green to blue here).
            const char* sampled = R"(
var v = build(quadVS, "uniform highp sampler3D t; uniform float z; out vec4 o; void main() { o = texture(t, vec3(0.5, 0.5, z)); }");
quad(v);
gl.bindTexture(gl.TEXTURE_3D, t);
gl.texImage3D(gl.TEXTURE_3D, 0, gl.RGBA8, 1, 1, 4, 0, gl.RGBA, gl.UNSIGNED_BYTE,
              new Uint8Array([255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255]));
gl.texParameteri(gl.TEXTURE_3D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
gl.texParameteri(gl.TEXTURE_3D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
var zl = gl.getUniformLocation(v, "z");
var at = function (depth) { gl.uniform1f(zl, depth); gl.drawArrays(gl.TRIANGLES, 0, 6); return px(8, 8); };
var nearest = [at(0.125), at(0.375), at(0.625), at(0.875)].join(" ");
gl.texParameteri(gl.TEXTURE_3D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
gl.texParameteri(gl.TEXTURE_3D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
[nearest, at(0.4375), gl.getError()].join(" | ");
)";
            // Four slices have their centres at 0.125, 0.375, 0.625 and 0.875. At 0.4375 the
            // position is 0.4375 * 4 - 0.5 = 1.25, so slice 1 weighs 0.75 and slice 2 weighs 0.25:
            // green 191.25 and blue 63.75 round to 191 and 64. The filters are set because the
            // default minifying filter expects mipmaps, and a texture with level 0 alone would be
            // incomplete.
            EXPECT_EQ(Text(sampled), "255,0,0,255 0,255,0,255 0,0,255,255 255,255,255,255 | 0,191,64,255 | 0");
            // The array texture lives on unit 1, so the sampler uniform has to be set to 1; left
            // at its default 0 it would look at the other unit. The active unit stays 1 for the
            // calls after this script as well.
            const char* arrays = R"(
var q = build(quadVS, "uniform highp sampler2DArray a; uniform float layer; out vec4 o; void main() { o = texture(a, vec3(0.5, 0.5, layer)); }");
quad(q);
var a = gl.createTexture();
gl.activeTexture(gl.TEXTURE1);
gl.bindTexture(gl.TEXTURE_2D_ARRAY, a);
gl.texParameteri(gl.TEXTURE_2D_ARRAY, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
gl.texParameteri(gl.TEXTURE_2D_ARRAY, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
gl.texStorage3D(gl.TEXTURE_2D_ARRAY, 1, gl.RGBA8, 1, 1, 3);
gl.texSubImage3D(gl.TEXTURE_2D_ARRAY, 0, 0, 0, 1, 1, 1, 2, gl.RGBA, gl.UNSIGNED_BYTE,
                 new Uint8Array([0, 0, 0, 0, 40, 50, 60, 255, 70, 80, 90, 255]), 4);
gl.uniform1i(gl.getUniformLocation(q, "a"), 1);
var l = gl.getUniformLocation(q, "layer");
var layer = function (n) { gl.uniform1f(l, n); gl.drawArrays(gl.TRIANGLES, 0, 6); return px(8, 8); };
var before = [layer(0), layer(1), layer(2)].join(" ");
// A copy from the drawing buffer into layer 0.
gl.clearColor(10 / 255, 20 / 255, 30 / 255, 1);
gl.clear(gl.COLOR_BUFFER_BIT);
gl.copyTexSubImage3D(gl.TEXTURE_2D_ARRAY, 0, 0, 0, 0, 3, 3, 1, 1);
[before, layer(0), layer(1), gl.getError()].join(" | ");
)";
            // Storage starts out zeroed, so layer 0 reads 0,0,0,0 before the copy. The upload
            // begins at layer 1 and at source element 4, which skips the four leading zeros and
            // puts 40,50,60 in layer 1 and 70,80,90 in layer 2. The copy takes one pixel of the
            // cleared drawing buffer at (3, 3) and changes layer 0 alone.
            EXPECT_EQ(Text(arrays), "0,0,0,0 40,50,60,255 70,80,90,255 | 10,20,30,255 | 40,50,60,255 | 0");
            // The first call names layer 3 of a texture whose layers run from 0 to 2. The second
            // names a 2D target, which has no layers to copy into. The last gives a source offset
            // of 5 together with null data, so there is nothing to count the offset in.
            EXPECT_EQ(Text("errors([function () { gl.copyTexSubImage3D(gl.TEXTURE_2D_ARRAY, 0, 0, 0, 3, 0, 0, 1, 1); },"
                           " function () { gl.copyTexSubImage3D(gl.TEXTURE_2D, 0, 0, 0, 0, 0, 0, 1, 1); },"
                           " function () { gl.texImage3D(gl.TEXTURE_3D, 0, gl.RGBA8, 1, 1, 1, 0, gl.RGBA,"
                           " gl.UNSIGNED_BYTE, 0); },"
                           " function () { gl.texImage3D(gl.TEXTURE_3D, 0, gl.RGBA8, 1, 1, 1, 0, gl.RGBA,"
                           " gl.UNSIGNED_BYTE, new Uint8Array(8), 9); },"
                           " function () { gl.texSubImage3D(gl.TEXTURE_2D_ARRAY, 0, 0, 0, 0, 1, 1, 1, gl.RGBA,"
                           " gl.UNSIGNED_BYTE, null, 5); }])"),
                      "1281,1280,1282,1282,1281");
        }

        // The extension has to be fetched before its format is accepted. A 4 by 4 image is one
        // block of 8 bytes, so two layers take 16 bytes, laid out one layer after the other. Each
        // block has a single colour, so sampling the middle of a layer is enough to identify it.
        TEST_F(WebGL2BindingTest, UploadsCompressedArrayLayers)
        {
            // DXT1 blocks of one colour: colour 0 in RGB 5:6:5, every index 0.
            const char* script = R"(
var ext = gl.getExtension("WEBGL_compressed_texture_s3tc");
var p = build(quadVS, "uniform highp sampler2DArray a; uniform float layer; out vec4 o; void main() { o = texture(a, vec3(0.5, 0.5, layer)); }");
quad(p);
var a = gl.createTexture();
gl.bindTexture(gl.TEXTURE_2D_ARRAY, a);
gl.texParameteri(gl.TEXTURE_2D_ARRAY, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
gl.texParameteri(gl.TEXTURE_2D_ARRAY, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
var red = [0x00, 0xF8, 0, 0, 0, 0, 0, 0], blue = [0x1F, 0x00, 0, 0, 0, 0, 0, 0];
gl.compressedTexImage3D(gl.TEXTURE_2D_ARRAY, 0, ext.COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4, 2, 0,
                        new Uint8Array(red.concat(blue)));
var l = gl.getUniformLocation(p, "layer");
var layer = function (n) { gl.uniform1f(l, n); gl.drawArrays(gl.TRIANGLES, 0, 6); return px(8, 8); };
var whole = [layer(0), layer(1)].join(" ");
gl.compressedTexSubImage3D(gl.TEXTURE_2D_ARRAY, 0, 0, 0, 0, 4, 4, 1, ext.COMPRESSED_RGB_S3TC_DXT1_EXT,
                           new Uint8Array(blue));
[whole, layer(0), gl.getError()].join(" | ");
)";
            // The sub-image call covers a whole block in layer 0, which turns from red to blue.
            EXPECT_EQ(Text(script), "255,0,0,255 0,0,255,255 | 0,0,255,255 | 0");
            // A texture is bound to the 3D target first, so the 1282 there is about this format
            // not being allowed for 3D textures. The other calls use the array texture still
            // bound: offset 9 lies beyond 8 bytes; two layers need 16 bytes and get 8; and the
            // form with a size and an offset needs a pixel unpack buffer, of which none is bound.
            EXPECT_EQ(Text("var t3 = gl.createTexture(); gl.bindTexture(gl.TEXTURE_3D, t3);"
                           " errors([function () { gl.compressedTexImage3D(gl.TEXTURE_3D, 0,"
                           " ext.COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4, 1, 0, new Uint8Array(8)); },"
                           " function () { gl.compressedTexImage3D(gl.TEXTURE_2D_ARRAY, 0,"
                           " ext.COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4, 1, 0, new Uint8Array(8), 9); },"
                           " function () { gl.compressedTexImage3D(gl.TEXTURE_2D_ARRAY, 0,"
                           " ext.COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4, 2, 0, new Uint8Array(8)); },"
                           " function () { gl.compressedTexImage3D(gl.TEXTURE_2D_ARRAY, 0,"
                           " ext.COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4, 1, 0, 8, 0); }])"),
                      "1282,1281,1281,1282");
        }

        // Integer colour buffers are neither normalised nor converted: they are read with
        // RGBA_INTEGER and cleared with the call that matches their signedness. That is why this
        // test has its own reader with a Uint32Array in place of px, which reads normalised RGBA
        // bytes.
        TEST_F(WebGL2BindingTest, KeepsIntegerTexturesAndClearsThemPerBuffer)
        {
            // An unsigned integer texture read back as integers, then cleared per buffer.
            const char* script = R"(
var t = gl.createTexture();
gl.bindTexture(gl.TEXTURE_2D, t);
gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8UI, 2, 1, 0, gl.RGBA_INTEGER, gl.UNSIGNED_BYTE,
              new Uint8Array([3, 60, 90, 200, 1, 2, 3, 4]));
var fb = gl.createFramebuffer();
gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, t, 0);
var read = function (x) {
  var out = new Uint32Array(4);
  gl.readPixels(x, 0, 1, 1, gl.RGBA_INTEGER, gl.UNSIGNED_INT, out);
  return out.join();
};
var uploaded = read(0) + " " + read(1);
gl.clearBufferuiv(gl.COLOR, 0, [9, 1, 2, 3, 250, 6], 2);
var cleared = read(1);
var wrongKind = errors([function () { gl.clearBufferfv(gl.COLOR, 0, [1, 1, 1, 1]); },
                        function () { gl.clearBufferiv(gl.COLOR, 0, [1, 1, 1, 1]); },
                        function () { gl.clearBufferuiv(gl.COLOR, 8, [1, 1, 1, 1]); }]);
gl.bindFramebuffer(gl.FRAMEBUFFER, null);
[gl.checkFramebufferStatus(gl.FRAMEBUFFER), uploaded, cleared, wrongKind, gl.getError()].join(" | ");
)";
            // 36053 is FRAMEBUFFER_COMPLETE, asked for after unbinding, so it describes the
            // canvas's own buffer. Offset 2 takes 2, 3, 250 and 6 from the list. Float and signed
            // clears on an unsigned buffer give 1282, and draw buffer 8 is out of range, giving
            // 1281; the cleared value is read before those calls are made.
            EXPECT_EQ(Text(script), "36053 | 3,60,90,200 1,2,3,4 | 2,3,250,6 | 1282,1282,1281 | 0");
        }

        // A vertex array object stores the attribute pointers, enables, divisors and the element
        // buffer binding, so everything makeVao sets while one is bound comes back with a single
        // bind. Divisor 1 makes an attribute advance once per instance; without it the two offsets
        // and two colours would be too few for six vertices. makeVao leaves its object bound, so
        // the script binds null before it goes on.
        TEST_F(WebGL2BindingTest, DrawsInstancesThroughVertexArrayObjects)
        {
            // Two instances of a half-size quad, moved left and right by a per-instance offset and
            // coloured by a per-instance colour; each VAO keeps its own colours.
            const char* script = R"(
var p = build("in vec2 pos; in vec2 offset; in vec4 colour; out vec4 c;" +
              " void main() { c = colour; gl_Position = vec4(pos * 0.5 + offset, 0.0, 1.0); }",
              "in vec4 c; out vec4 o; void main() { o = c; }");
var makeVao = function (colours) {
  var vao = gl.createVertexArray();
  gl.bindVertexArray(vao);
  quad(p);
  var o = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, o);
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-0.5, 0, 0.5, 0]), gl.STATIC_DRAW);
  var at = gl.getAttribLocation(p, "offset");
  gl.enableVertexAttribArray(at);
  gl.vertexAttribPointer(at, 2, gl.FLOAT, false, 0, 0);
  gl.vertexAttribDivisor(at, 1);
  var cb = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, cb);
  gl.bufferData(gl.ARRAY_BUFFER, new Uint8Array(colours), gl.STATIC_DRAW);
  var ca = gl.getAttribLocation(p, "colour");
  gl.enableVertexAttribArray(ca);
  gl.vertexAttribPointer(ca, 4, gl.UNSIGNED_BYTE, true, 0, 0);
  gl.vertexAttribDivisor(ca, 1);
  var e = gl.createBuffer();
  gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, e);
  gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, new Uint16Array([0, 1, 2, 3, 4, 5]), gl.STATIC_DRAW);
  return vao;
};
var first = makeVao([255, 0, 0, 255, 0, 255, 0, 255]);
var second = makeVao([0, 0, 255, 255, 255, 255, 255, 255]);
gl.bindVertexArray(null);
var frame = function () { return [px(4, 8), px(12, 8), px(8, 1)].join(" "); };
gl.clearColor(0, 0, 0, 1);
gl.clear(gl.COLOR_BUFFER_BIT);
gl.bindVertexArray(first);
gl.drawArraysInstanced(gl.TRIANGLES, 0, 6, 2);
var a = frame();
gl.bindVertexArray(second);
gl.drawElementsInstanced(gl.TRIANGLES, 6, gl.UNSIGNED_SHORT, 0, 2);
var b = frame();
// One instance draws only the left quad.
gl.clear(gl.COLOR_BUFFER_BIT);
gl.bindVertexArray(first);
gl.drawElementsInstanced(gl.TRIANGLES, 6, gl.UNSIGNED_SHORT, 0, 1);
[a, b, frame(), gl.isVertexArray(first), gl.isVertexArray(gl.createVertexArray()), gl.getError()].join(" | ");
)";
            // Halving the quad and shifting it by 0.5 either way fills x from 0 to 8 and from 8 to
            // 16, with y from 4 to 12. So (4, 8) is in the first instance, (12, 8) in the second
            // and (8, 1) below both, in the clear colour. A newly created object is not a vertex
            // array until it is first bound, hence the false. The object called first stays bound,
            // and the plain drawRangeElements that follows acts as a single instance, filling only
            // the left half.
            EXPECT_EQ(Text(script), "255,0,0,255 0,255,0,255 0,0,0,255 | 0,0,255,255 255,255,255,255 0,0,0,255 | "
                                    "255,0,0,255 0,0,0,255 0,0,0,255 | true | false | 0");
            // drawRangeElements draws whatever the range says; an inverted range is refused.
            EXPECT_EQ(Text("gl.clear(gl.COLOR_BUFFER_BIT); gl.drawRangeElements(gl.TRIANGLES, 0, 0, 6, gl.UNSIGNED_SHORT, 0);"
                           " [gl.getError(), px(4, 8), px(12, 8), errors([function () { gl.drawRangeElements(gl.TRIANGLES,"
                           " 5, 4, 6, gl.UNSIGNED_SHORT, 0); }])].join(' ')"),
                      "0 255,0,0,255 0,0,0,255 1281");
            // Deleting the bound VAO puts the default one back.
            EXPECT_EQ(Text("gl.deleteVertexArray(first); [gl.getParameter(gl.VERTEX_ARRAY_BINDING), gl.isVertexArray(first),"
                           " errors([function () { gl.bindVertexArray(first); }])].join()"),
                      ",false,1282");
        }

        // The path runs from the block's index in the program, through binding point 3, to a
        // buffer or a range of it. Rebinding the point changes what the next draw reads, with no
        // change to the program and no new upload.
        TEST_F(WebGL2BindingTest, FeedsUniformBlocksFromBuffers)
        {
            const char* script = R"(
var p = build(quadVS, "layout(std140) uniform Colours { vec4 a; vec4 b; }; out vec4 o; void main() { o = a + b; }");
quad(p);
var index = gl.getUniformBlockIndex(p, "Colours");
gl.uniformBlockBinding(p, index, 3);
var b = gl.createBuffer();
gl.bindBuffer(gl.UNIFORM_BUFFER, b);
// The second block of values sits at offset 256, the alignment a range must keep.
var data = new Float32Array(72);
data.set([0.2, 0, 0, 0.5, 0, 0.4, 1, 0.5]);
data.set([0, 0, 0.2, 0.5, 0.4, 0, 0, 0.5], 64);
gl.bufferData(gl.UNIFORM_BUFFER, data, gl.DYNAMIC_DRAW);
gl.bindBufferBase(gl.UNIFORM_BUFFER, 3, b);
gl.drawArrays(gl.TRIANGLES, 0, 6);
var whole = px(8, 8);
gl.bindBufferRange(gl.UNIFORM_BUFFER, 3, b, 256, 32);
gl.drawArrays(gl.TRIANGLES, 0, 6);
[whole, px(8, 8), gl.getError(), index, gl.getActiveUniformBlockName(p, index),
 gl.getActiveUniformBlockParameter(p, index, gl.UNIFORM_BLOCK_DATA_SIZE),
 gl.getActiveUniformBlockParameter(p, index, gl.UNIFORM_BLOCK_BINDING),
 gl.getIndexedParameter(gl.UNIFORM_BUFFER_BINDING, 3) === b, gl.getIndexedParameter(gl.UNIFORM_BUFFER_START, 3),
 gl.getUniformBlockIndex(p, "Missing")].join(" ");
)";
            // With the whole buffer, a + b is (0.2, 0.4, 1, 1), which is 51,102,255,255. The
            // second set starts at float 64, which is byte 256, and adds up to (0.4, 0, 0.2, 1),
            // or 102,0,51,255. Two vec4 values make the block 32 bytes, so the 72 floats, 288
            // bytes, end exactly where the range does. An unknown block name gives 4294967295,
            // which is INVALID_INDEX.
            EXPECT_EQ(Text(script), "51,102,255,255 102,0,51,255 0 0 Colours 32 3 true 256 4294967295");
            // Binding points run from 0 to 23 here, so 24 fails and 23 passes. A range offset of 4
            // breaks the required alignment, and the program has just one block, so index 1 names
            // none.
            EXPECT_EQ(Text("errors([function () { gl.uniformBlockBinding(p, index, 24); },"
                           " function () { gl.uniformBlockBinding(p, index, 23); },"
                           " function () { gl.bindBufferRange(gl.UNIFORM_BUFFER, 0, b, 4, 16); },"
                           " function () { gl.getActiveUniformBlockName(p, 1); }])"),
                      "1281,0,1281,1281");
        }

        // In the copies within one buffer, bytes 0 to 3 onto 2 to 5 overlap and give 1281, while 0
        // to 3 onto 4 to 7 succeed and leave 1 2 3 4 1 2 3 4. An empty copy is no error. Reading 4
        // bytes from offset 6 runs past 8, and a negative offset fails too, both with 1281. An
        // unknown target is 1280, and a known one with no buffer bound is 1282.
        TEST_F(WebGL2BindingTest, CopiesAndReadsBackBufferContents)
        {
            // The copy targets are used so that the setup leaves the array and element bindings
            // alone. In read, the source offset counts bytes while the destination offset and
            // length count elements of the view: byte offset 4 in a buffer of floats starts at its
            // second value. Left-out arguments arrive as undefined and fall back to the method's
            // defaults.
            Evaluate("var b = gl.createBuffer(); gl.bindBuffer(gl.COPY_READ_BUFFER, b);"
                     " gl.bufferData(gl.COPY_READ_BUFFER, new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]), gl.STATIC_DRAW);"
                     " var w = gl.createBuffer(); gl.bindBuffer(gl.COPY_WRITE_BUFFER, w);"
                     " gl.bufferData(gl.COPY_WRITE_BUFFER, 8, gl.STATIC_DRAW);"
                     " var read = function (target, offset, view, dstOffset, length) {"
                     " gl.getBufferSubData(target, offset, view, dstOffset, length); return Array.from(view).join(' '); };");
            // Creating a buffer by size fills it with zeros, so the four bytes in front of the
            // copy read 0. Bytes 2 to 5 of the source, 3 4 5 6, land at 4 to 7.
            EXPECT_EQ(Text("gl.copyBufferSubData(gl.COPY_READ_BUFFER, gl.COPY_WRITE_BUFFER, 2, 4, 4);"
                           " [read(gl.COPY_WRITE_BUFFER, 0, new Uint8Array(8)), gl.getError()].join()"),
                      "0 0 0 0 3 4 5 6,0");
            // Within one buffer: an overlap is refused, a disjoint copy goes ahead.
            EXPECT_EQ(Text("errors([function () { gl.copyBufferSubData(gl.COPY_READ_BUFFER, gl.COPY_READ_BUFFER, 0, 2, 4); },"
                           " function () { gl.copyBufferSubData(gl.COPY_READ_BUFFER, gl.COPY_READ_BUFFER, 0, 4, 4); },"
                           " function () { gl.copyBufferSubData(gl.COPY_READ_BUFFER, gl.COPY_WRITE_BUFFER, 0, 0, 0); },"
                           " function () { gl.copyBufferSubData(gl.COPY_READ_BUFFER, gl.COPY_WRITE_BUFFER, 6, 0, 4); },"
                           " function () { gl.copyBufferSubData(gl.COPY_READ_BUFFER, gl.COPY_WRITE_BUFFER, -1, 0, 1); },"
                           " function () { gl.copyBufferSubData(gl.COPY_READ_BUFFER, 0x1234, 0, 0, 1); },"
                           " function () { gl.copyBufferSubData(gl.COPY_READ_BUFFER, gl.PIXEL_PACK_BUFFER, 0, 0, 1); }])"
                           " + ' ' + read(gl.COPY_READ_BUFFER, 0, new Uint8Array(8))"),
                      "1281,0,0,1281,1281,1280,1282 1 2 3 4 1 2 3 4");
            // Element-array contents never mix with other buffers' (once both have been bound).
            EXPECT_EQ(Text("var e = gl.createBuffer(); gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, e);"
                           " gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, 8, gl.STATIC_DRAW);"
                           " var a = gl.createBuffer(); gl.bindBuffer(gl.ARRAY_BUFFER, a);"
                           " gl.bufferData(gl.ARRAY_BUFFER, 8, gl.STATIC_DRAW);"
                           " errors([function () { gl.copyBufferSubData(gl.ELEMENT_ARRAY_BUFFER, gl.ARRAY_BUFFER, 0, 0, 4); },"
                           " function () { gl.copyBufferSubData(gl.ELEMENT_ARRAY_BUFFER, gl.COPY_READ_BUFFER, 0, 0, 4); }])"),
                      "1282,1282");
            // getBufferSubData counts in elements of the view from dstOffset.
            EXPECT_EQ(Text("gl.bindBuffer(gl.COPY_WRITE_BUFFER, w);"
                           " gl.bufferData(gl.COPY_WRITE_BUFFER, new Float32Array([1.5, 2.5, 3.5, 4.5]), gl.STATIC_DRAW);"
                           " [read(gl.COPY_WRITE_BUFFER, 0, new Float32Array(4), 1),"
                           " read(gl.COPY_WRITE_BUFFER, 4, new Float32Array(4), 0, 2), gl.getError(),"
                           " errors([function () { gl.getBufferSubData(gl.COPY_WRITE_BUFFER, 0, new Float32Array(4), 5); },"
                           " function () { gl.getBufferSubData(gl.COPY_WRITE_BUFFER, 0, new Float32Array(4), -1); },"
                           " function () { gl.getBufferSubData(gl.COPY_WRITE_BUFFER, 8, new Float32Array(4)); },"
                           " function () { gl.getBufferSubData(gl.COPY_WRITE_BUFFER, 0, new Float32Array(2), 1, 2); },"
                           " function () { gl.getBufferSubData(gl.UNIFORM_BUFFER, 0, new Float32Array(2)); }])].join(' | ')"),
                      "0 1.5 2.5 3.5 | 2.5 3.5 0 0 | 0 | 1281,1281,1281,1281,1282");
        }

        // Script must not see a result change in the middle of a task, so availability and
        // signalled state turn over only when due tasks run. The test reads the state before and
        // after each RunDueTasks. Its last check loses the context, after which the old sync no
        // longer counts as one and waiting on it fails with 37149, WAIT_FAILED.
        TEST_F(WebGL2BindingTest, MakesQueriesAvailableAndSyncsSignaledInALaterTask)
        {
            // A query is not one for isQuery until it has been begun. While it is active its
            // result cannot be asked for, and ending a target that has no active query fails; both
            // give 1282. In the same task the query is not yet available, the wait returns 37147,
            // TIMEOUT_EXPIRED, and the sync's status is 37144, UNSIGNALED.
            EXPECT_EQ(Text("var q = gl.createQuery(); var fresh = gl.isQuery(q);"
                           " gl.beginQuery(gl.ANY_SAMPLES_PASSED, q);"
                           " var active = [gl.getQuery(gl.ANY_SAMPLES_PASSED, gl.CURRENT_QUERY) === q,"
                           " gl.getQuery(gl.ANY_SAMPLES_PASSED_CONSERVATIVE, gl.CURRENT_QUERY),"
                           " errors([function () { gl.getQueryParameter(q, gl.QUERY_RESULT); },"
                           " function () { gl.endQuery(gl.ANY_SAMPLES_PASSED_CONSERVATIVE); }])].join();"
                           " gl.endQuery(gl.ANY_SAMPLES_PASSED);"
                           " var s = gl.fenceSync(gl.SYNC_GPU_COMMANDS_COMPLETE, 0);"
                           " [fresh, gl.isQuery(q), active, gl.getQueryParameter(q, gl.QUERY_RESULT_AVAILABLE),"
                           " gl.getQueryParameter(q, gl.QUERY_RESULT), gl.clientWaitSync(s, 0, 0),"
                           " gl.getSyncParameter(s, gl.SYNC_STATUS), gl.getError()].join(' ')"),
                      "false true true,,1282,1282 false true 37147 37144 0");
            // Without this turn of the task queue the next check would still see the state of the
            // task that ended the query and made the fence.
            engine.RunDueTasks();
            // Now the wait gives 37146, ALREADY_SIGNALED, and the status 37145, SIGNALED. The flag
            // 1 is SYNC_FLUSH_COMMANDS_BIT, the one flag clientWaitSync accepts.
            EXPECT_EQ(Text("[gl.getQueryParameter(q, gl.QUERY_RESULT_AVAILABLE), gl.clientWaitSync(s, 1, 0),"
                           " gl.getSyncParameter(s, gl.SYNC_STATUS), gl.getSyncParameter(s, gl.OBJECT_TYPE)].join()"),
                      "true,37146,37145,37142");
            // A query begun again before the first task ran stays unavailable until its own end.
            EXPECT_EQ(Text("gl.beginQuery(gl.ANY_SAMPLES_PASSED, q); gl.endQuery(gl.ANY_SAMPLES_PASSED);"
                           " gl.beginQuery(gl.ANY_SAMPLES_PASSED, q); 0"),
                      "0");
            // The task of the first end runs while the same query is already active again, the
            // case in which a late task could touch the wrong run.
            engine.RunDueTasks();
            EXPECT_EQ(Text("var still = gl.getQuery(gl.ANY_SAMPLES_PASSED, gl.CURRENT_QUERY) === q;"
                           " gl.endQuery(gl.ANY_SAMPLES_PASSED); still"),
                      "true");
            // This runs the task that belongs to the second end, after which the query may report
            // itself available.
            engine.RunDueTasks();
            EXPECT_EQ(Text("gl.getQueryParameter(q, gl.QUERY_RESULT_AVAILABLE)"), "true");
            // Wait timeouts above the context's maximum give 1282 and unknown flags 1281. waitSync
            // takes only -1, TIMEOUT_IGNORED, so 0 is refused. fenceSync takes no flags. The query
            // was first begun for ANY_SAMPLES_PASSED and keeps that target, so the conservative
            // one gives 1282. The two calls repeated at the end show their return values on
            // failure: WAIT_FAILED and null.
            EXPECT_EQ(Text("[errors([function () { gl.clientWaitSync(s, 0, 1); }, function () { gl.clientWaitSync(s, 2, 0); },"
                           " function () { gl.waitSync(s, 0, -1); }, function () { gl.waitSync(s, 0, 0); },"
                           " function () { gl.fenceSync(gl.SYNC_GPU_COMMANDS_COMPLETE, 1); },"
                           " function () { gl.beginQuery(gl.ANY_SAMPLES_PASSED_CONSERVATIVE, q); }]),"
                           " gl.clientWaitSync(s, 0, 1), gl.fenceSync(gl.SYNC_GPU_COMMANDS_COMPLETE, 1)].join(' ')"),
                      "1282,1281,0,1281,1281,1282 37149 ");
            // Objects of a context from before a loss belong to none after its restore.
            EXPECT_EQ(Text("var lose = gl.getExtension('WEBGL_lose_context'); lose.loseContext(); gl.getError();"
                           " [gl.isSync(s), gl.clientWaitSync(s, 0, 0), gl.fenceSync(gl.SYNC_GPU_COMMANDS_COMPLETE, 0),"
                           " errors([function () { gl.clearBufferfi(gl.DEPTH, 0, 1, 0); },"
                           " function () { gl.clearBufferfv(gl.COLOR, 0, [1, 1, 1, 1], 9); }])].join(' ')"),
                      "false 37149  1280,0");
        }

        // A sampler bound to a unit replaces the filtering and wrapping of the texture on that
        // unit; binding null hands control back to the texture's own parameters, which were never
        // altered. The same draw is therefore made three times, with only the binding changed.
        TEST_F(WebGL2BindingTest, SamplersOverrideTheTexturesFiltering)
        {
            const char* script = R"(
var p = build(quadVS, "uniform sampler2D t; uniform float u; out vec4 o; void main() { o = texture(t, vec2(u, 0.5)); }");
quad(p);
var t = gl.createTexture();
gl.bindTexture(gl.TEXTURE_2D, t);
gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, 2, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array([255, 0, 0, 255, 0, 255, 0, 255]));
gl.uniform1f(gl.getUniformLocation(p, "u"), 0.375);
gl.drawArrays(gl.TRIANGLES, 0, 6);
var linear = px(8, 8);
var s = gl.createSampler();
gl.samplerParameteri(s, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
gl.samplerParameteri(s, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
gl.bindSampler(0, s);
gl.drawArrays(gl.TRIANGLES, 0, 6);
var nearest = px(8, 8);
gl.bindSampler(0, null);
gl.drawArrays(gl.TRIANGLES, 0, 6);
[linear !== "255,0,0,255", nearest, px(8, 8) === linear, gl.isSampler(s),
 gl.getSamplerParameter(s, gl.TEXTURE_MAG_FILTER), gl.getSamplerParameter(s, gl.TEXTURE_MIN_LOD), gl.getError()].join(" ");
)";
            // On a texture two texels wide, 0.375 lies at 0.375 * 2 - 0.5 = 0.25, so linear
            // filtering mixes a quarter of green into the red, while nearest picks texel 0 and
            // gives pure red. The mixed pixel is only required to differ from red and to return
            // once the sampler is gone. 9728 is NEAREST, and -1000 is the default minimum level of
            // detail.
            EXPECT_EQ(Text(script), "true 255,0,0,255 true true 9728 -1000 0");
            // Unit 32 is out of range, and a magnifying filter cannot use mipmaps. The third call
            // deletes the sampler before binding it, so it and the last query both work on a
            // deleted object.
            EXPECT_EQ(Text("errors([function () { gl.bindSampler(32, s); },"
                           " function () { gl.samplerParameteri(s, gl.TEXTURE_MAG_FILTER, gl.LINEAR_MIPMAP_LINEAR); },"
                           " function () { gl.deleteSampler(s); gl.bindSampler(0, s); },"
                           " function () { gl.getSamplerParameter(s, gl.TEXTURE_MAG_FILTER); }]) + ' ' + gl.isSampler(s)"),
                      "1281,1280,1282,1282 false");
        }

        // The test covers state and errors; it does not read captured vertices back. The varyings
        // have to be named before linking, which build does when it gets a third argument.
        // bindBufferBase also sets the general binding of its target, which is why bufferData can
        // size the buffer right after it. The size is 48 bytes: six vertices with one vec2 of 8
        // bytes each.
        TEST_F(WebGL2BindingTest, KeepsTransformFeedbackStateAndItsRules)
        {
            const char* script = R"(
var p = build("in vec2 pos; out vec2 twice; void main() { twice = pos * 2.0; gl_Position = vec4(pos, 0.0, 1.0); }",
              "out vec4 o; void main() { o = vec4(1.0); }", ["twice"]);
quad(p);
var info = gl.getTransformFeedbackVarying(p, 0);
var tf = gl.createTransformFeedback();
var beforeBind = gl.isTransformFeedback(tf);
gl.bindTransformFeedback(gl.TRANSFORM_FEEDBACK, tf);
var out = gl.createBuffer();
gl.bindBufferBase(gl.TRANSFORM_FEEDBACK_BUFFER, 0, out);
gl.bufferData(gl.TRANSFORM_FEEDBACK_BUFFER, 48, gl.STATIC_READ);
gl.beginTransformFeedback(gl.TRIANGLES);
var whileActive = errors([function () { gl.deleteTransformFeedback(tf); },
  function () { gl.getBufferSubData(gl.TRANSFORM_FEEDBACK_BUFFER, 0, new Uint8Array(4)); },
  function () { gl.bindTransformFeedback(gl.TRANSFORM_FEEDBACK, null); },
  function () { gl.drawArrays(gl.POINTS, 0, 1); },
  function () { gl.resumeTransformFeedback(); }]);
gl.pauseTransformFeedback();
var paused = errors([function () { gl.bindTransformFeedback(gl.TRANSFORM_FEEDBACK, null); },
  function () { gl.bindTransformFeedback(gl.TRANSFORM_FEEDBACK, tf); gl.resumeTransformFeedback(); }]);
gl.endTransformFeedback();
gl.deleteTransformFeedback(tf);
[info.name, info.type === gl.FLOAT_VEC2, info.size, beforeBind, whileActive, paused, gl.getError(),
 gl.getParameter(gl.TRANSFORM_FEEDBACK_BINDING), gl.isTransformFeedback(tf),
 gl.getIndexedParameter(gl.TRANSFORM_FEEDBACK_BUFFER_BINDING, 0)].join(" ");
)";
            // While feedback is active and not paused, deleting it, reading its buffer, binding
            // another object, drawing points where triangles were declared, and resuming are all
            // refused. Pausing allows another object to be bound, and binding the first one again
            // allows the resume. Ending comes before the delete, which would otherwise fail. The
            // two empty fields are null: deleting the bound object restores the default one, which
            // has no buffer at index 0.
            EXPECT_EQ(Text(script), "twice true 1 false 1282,1282,1282,1282,1282 0,0 0  false ");
            // Five separate varyings exceed the limit, while interleaved ones go into one buffer
            // and are not held to it. That second call takes effect only at the next link, so the
            // linked program still has one varying and index 1 is out of range. Feedback begins
            // with points, lines or triangles, so a strip is an unknown mode.
            EXPECT_EQ(Text("errors([function () { gl.transformFeedbackVaryings(p, ['a', 'b', 'c', 'd', 'e'],"
                           " gl.SEPARATE_ATTRIBS); },"
                           " function () { gl.transformFeedbackVaryings(p, ['a', 'b', 'c', 'd', 'e'],"
                           " gl.INTERLEAVED_ATTRIBS); },"
                           " function () { gl.transformFeedbackVaryings(p, [], 0); },"
                           " function () { gl.getTransformFeedbackVarying(p, 1); },"
                           " function () { gl.beginTransformFeedback(gl.TRIANGLE_STRIP); }])"),
                      "1281,0,1280,1281,1280");
        }

        // Draw and read buffers are state of the bound framebuffer, and the names allowed depend
        // on whether that is the canvas's own buffer or a created one. The script tries both in
        // turn with the same kinds of call.
        TEST_F(WebGL2BindingTest, ChecksDrawAndReadBuffersAndIntegerAttributes)
        {
            // The canvas's buffer takes exactly one entry, BACK or NONE, so an empty list is 1282,
            // while nine entries exceed the limit and give 1281. On a created framebuffer, entry i
            // may only be NONE or attachment i: attachment 1 fails in first place and passes in
            // second. Reading from attachment 3 is accepted with nothing attached there. 36067 is
            // that attachment; the final 0 is the NONE set earlier on the canvas's buffer, kept
            // separately.
            EXPECT_EQ(Text("var fb = gl.createFramebuffer();"
                           " var onDefault = errors([function () { gl.drawBuffers([]); },"
                           " function () { gl.drawBuffers([gl.BACK]); },"
                           " function () { gl.drawBuffers([gl.BACK, gl.NONE, gl.NONE, gl.NONE, gl.NONE, gl.NONE, gl.NONE,"
                           " gl.NONE, gl.NONE]); },"
                           " function () { gl.readBuffer(gl.COLOR_ATTACHMENT8); },"
                           " function () { gl.readBuffer(gl.COLOR_ATTACHMENT0); },"
                           " function () { gl.readBuffer(gl.NONE); }]);"
                           " gl.bindFramebuffer(gl.FRAMEBUFFER, fb);"
                           " var onFramebuffer = errors([function () { gl.drawBuffers([gl.COLOR_ATTACHMENT1]); },"
                           " function () { gl.drawBuffers([gl.NONE, gl.COLOR_ATTACHMENT1]); },"
                           " function () { gl.drawBuffers([0x1234]); },"
                           " function () { gl.readBuffer(gl.COLOR_ATTACHMENT8); },"
                           " function () { gl.readBuffer(gl.BACK); },"
                           " function () { gl.readBuffer(gl.COLOR_ATTACHMENT3); }]);"
                           " var readBack = gl.getParameter(gl.READ_BUFFER);"
                           " gl.bindFramebuffer(gl.FRAMEBUFFER, null);"
                           " [onDefault, onFramebuffer, readBack, gl.getParameter(gl.READ_BUFFER)].join(' ')"),
                      "1282,0,1281,1280,1282,0 1282,0,1280,1282,1282,0 36067 0");
            // The current value comes back in an array of the type it was set with: 4000000000
            // does not fit a signed 32-bit integer, so it proves the unsigned path. A list longer
            // than four is cut to its first four values, a shorter one is 1281. Attribute indices
            // end at 15. An integer pointer refuses FLOAT, and a non-zero offset needs a bound
            // array buffer. A clear from offset 1 of four values leaves three, one too few.
            EXPECT_EQ(Text("gl.vertexAttribI4ui(1, 1, 2, 3, 4000000000); gl.vertexAttribI4iv(2, [-1, -2, -3, -4, -5]);"
                           " var v1 = gl.getVertexAttrib(1, gl.CURRENT_VERTEX_ATTRIB);"
                           " var v2 = gl.getVertexAttrib(2, gl.CURRENT_VERTEX_ATTRIB);"
                           " [v1 instanceof Uint32Array, v1.join(' '), v2 instanceof Int32Array, v2.join(' '),"
                           " errors([function () { gl.vertexAttribI4iv(0, [1, 2, 3]); },"
                           " function () { gl.vertexAttribI4i(16, 0, 0, 0, 0); },"
                           " function () { gl.vertexAttribDivisor(16, 1); },"
                           " function () { gl.vertexAttribIPointer(0, 4, gl.FLOAT, 0, 0); },"
                           " function () { gl.vertexAttribIPointer(0, 4, gl.INT, 0, 4); },"
                           " function () { gl.clearBufferfv(gl.COLOR, 0, [1, 2, 3, 4], 5); },"
                           " function () { gl.clearBufferfv(gl.COLOR, 0, [1, 2, 3, 4], 1); },"
                           " function () { gl.clearBufferfi(gl.DEPTH, 0, 1, 0); }])].join()"),
                      "true,1 2 3 4000000000,true,-1 -2 -3 -4,1281,1281,1281,1280,1282,1281,1281,1280");
        }

        // These are the WebGL 1 routes to features that are part of WebGL 2 itself, so most of the
        // test works on gl1 and sets up its own program and reader. The extension objects are held
        // to the same conversion and receiver rules as the contexts.
        TEST_F(WebGL2BindingTest, ExtensionsOfferTheirMethodsAndConstantsByVersion)
        {
            // Only the second field is an object. Instancing is built into WebGL 2, so its
            // extension is not offered there; float colour buffers are offered to WebGL 2 alone;
            // and the last extension is offered to neither version.
            EXPECT_EQ(Text("[gl.getExtension('ANGLE_instanced_arrays'), typeof gl.getExtension('EXT_color_buffer_float'),"
                           " gl1.getExtension('EXT_color_buffer_float'), gl1.getExtension('KHR_parallel_shader_compile'),"
                           " gl.getExtension('KHR_parallel_shader_compile')].join()"),
                      ",object,,,");
            // An instanced draw and a vertex array object through the WebGL 1 extensions: two
            // instances of a half-size quad, moved by a per-instance offset.
            const char* script = R"(
var angle = gl1.getExtension("ANGLE_instanced_arrays"), oes = gl1.getExtension("OES_vertex_array_object");
var p = gl1.createProgram();
[[gl1.VERTEX_SHADER, "attribute vec2 pos; attribute vec2 offset; void main() { gl_Position = vec4(pos * 0.5 + offset, 0.0, 1.0); }"],
 [gl1.FRAGMENT_SHADER, "precision mediump float; void main() { gl_FragColor = vec4(1.0, 0.0, 1.0, 1.0); }"]].forEach(function (pair) {
  var sh = gl1.createShader(pair[0]); gl1.shaderSource(sh, pair[1]); gl1.compileShader(sh); gl1.attachShader(p, sh);
});
gl1.linkProgram(p);
gl1.useProgram(p);
var vao = oes.createVertexArrayOES();
var fresh = oes.isVertexArrayOES(vao);
oes.bindVertexArrayOES(vao);
var b = gl1.createBuffer();
gl1.bindBuffer(gl1.ARRAY_BUFFER, b);
gl1.bufferData(gl1.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1]), gl1.STATIC_DRAW);
var at = gl1.getAttribLocation(p, "pos");
gl1.enableVertexAttribArray(at);
gl1.vertexAttribPointer(at, 2, gl1.FLOAT, false, 0, 0);
var o = gl1.createBuffer();
gl1.bindBuffer(gl1.ARRAY_BUFFER, o);
gl1.bufferData(gl1.ARRAY_BUFFER, new Float32Array([-0.5, 0, 0.5, 0]), gl1.STATIC_DRAW);
var oa = gl1.getAttribLocation(p, "offset");
gl1.enableVertexAttribArray(oa);
gl1.vertexAttribPointer(oa, 2, gl1.FLOAT, false, 0, 0);
angle.vertexAttribDivisorANGLE(oa, 1);
oes.bindVertexArrayOES(null);
oes.bindVertexArrayOES(vao);
angle.drawArraysInstancedANGLE(gl1.TRIANGLES, 0, 6, 2);
var read = function (x, y) { var out = new Uint8Array(4); gl1.readPixels(x, y, 1, 1, gl1.RGBA, gl1.UNSIGNED_BYTE, out); return out.join(); };
[fresh, oes.isVertexArrayOES(vao), read(4, 8), read(12, 8), read(8, 1), gl1.getError(),
 angle.VERTEX_ATTRIB_ARRAY_DIVISOR_ANGLE, oes.VERTEX_ARRAY_BINDING_OES, gl1.getParameter(oes.VERTEX_ARRAY_BINDING_OES) === vao,
 gl1.getExtension("WEBGL_draw_buffers").COLOR_ATTACHMENT15_WEBGL, gl1.getExtension("WEBGL_compressed_texture_s3tc").COMPRESSED_RGBA_S3TC_DXT5_EXT].join(" ");
)";
            // Binding null and then the array object again before the draw shows that the pointers
            // and the divisor were stored in it. Both instances are magenta, and the point below
            // them reads 0,0,0,0 because nothing was cleared or drawn there.
            EXPECT_EQ(Text(script), "false true 255,0,255,255 255,0,255,255 0,0,0,0 0 35070 34229 true 36079 33779");
            // Attribute indices run from 0 to 15, so 16 fails and 15 passes. The canvas's own
            // buffer needs exactly one draw buffer entry here too, so an empty list is refused.
            EXPECT_EQ(Text("var draws = gl1.getExtension('WEBGL_draw_buffers');"
                           " [(function () { angle.vertexAttribDivisorANGLE(16, 1); return gl1.getError(); })(),"
                           " (function () { angle.vertexAttribDivisorANGLE(15, 1); return gl1.getError(); })(),"
                           " (function () { draws.drawBuffersWEBGL([]); return gl1.getError(); })()].join()"),
                      "1281,0,1282");
            EXPECT_EQ(Outcome("angle.drawArraysInstancedANGLE(gl1.TRIANGLES, 0, 6)"),
                      "threw TypeError: Failed to execute 'drawArraysInstancedANGLE' on 'ANGLE_instanced_arrays': 4 "
                      "arguments required, but only 3 present.");
            // A plain object is not null and not a vertex array either, so it fails the type check
            // before anything is deleted.
            EXPECT_EQ(Outcome("oes.deleteVertexArrayOES({})"),
                      "threw TypeError: Failed to execute 'deleteVertexArrayOES' on 'OES_vertex_array_object': "
                      "parameter 1 is not of type 'WebGLVertexArrayObjectOES'.");
            // Each extension's methods accept only their own kind of object as receiver, even
            // though both belong to the same context.
            EXPECT_EQ(Outcome("angle.vertexAttribDivisorANGLE.call(oes, 0, 1)"), "threw TypeError: Illegal invocation");
            // A lost context makes dead vertex arrays; after the restore the old extension objects are inert.
            EXPECT_EQ(Text("canvas1.addEventListener('webglcontextlost', function (e) { e.preventDefault(); });"
                           " var lose = gl1.getExtension('WEBGL_lose_context'); lose.loseContext(); gl1.getError();"
                           " var dead = oes.createVertexArrayOES(); [dead !== null, oes.isVertexArrayOES(dead)].join()"),
                      "true,false");
            // The lost event arrives as a task, and its listener has to call preventDefault before
            // a restore is permitted. Calling restoreContext without this step would come too
            // early.
            engine.RunDueTasks();
            Evaluate("lose.restoreContext();");
            // The restore completes in a task as well, so isContextLost is read only after this.
            engine.RunDueTasks();
            // The context object is the same one as before the loss, but the extension has to be
            // fetched again: an array made through the old object is not recognised, and
            // getExtension does not hand the old object back.
            EXPECT_EQ(Text("[gl1.isContextLost(), oes.isVertexArrayOES(oes.createVertexArrayOES()),"
                           " gl1.getExtension('OES_vertex_array_object') !== oes].join()"),
                      "false,false,true");
        }
    }
    }
}
