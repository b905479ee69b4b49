// Renderbuffers and framebuffers drawn for real: clearing and reading a
// renderbuffer, rendering into a texture and sampling it afterwards (read
// back through readPixels and through a later draw), a texSubImage2D that
// keeps the rendered texels around it, completeness, feedback loops and
// drawBuffers.

#include "ContextTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace framebuffer_tests
{
using namespace webgl_test;

namespace
{
    using Bytes = std::vector<uint8_t>;

    // These tests pass raw GLenum values wherever the gl namespace names are not used, so the
    // numbers are those of the OpenGL ES headers. 0x8D40 is FRAMEBUFFER, which in WebGL 2 binds
    // for drawing and reading together, while 0x8CA8 and 0x8CA9 bind the read and draw sides
    // alone.
    constexpr uint32_t FramebufferTarget = 0x8D40;
    // COLOR_ATTACHMENT0. The attachment values are consecutive, so Colour0 + i names colour
    // attachment i.
    constexpr uint32_t Colour0 = 0x8CE0;
    constexpr uint32_t Texture2D = 0x0DE1;

    // The new framebuffer has no attachments yet and stays bound on return, so attachment calls,
    // clears and reads that follow act on it until another bind. The caller should hold the
    // returned reference for as long as it uses the framebuffer.
    core::RCPtr<Framebuffer> BoundFramebuffer(Context& context)
    {
        core::RCPtr<Framebuffer> framebuffer = core::MakeRCPtr<Framebuffer>(context.S().id, false);
        context.BindFramebuffer(FramebufferTarget, framebuffer.Get());
        return framebuffer;
    }

    // Allocates level 0 without pixel data and leaves the texture bound to TEXTURE_2D. Both
    // filters are set to NEAREST: the default minification filter wants mipmaps, and with level 0
    // alone the texture would be incomplete and sample as black. NEAREST also keeps the texel
    // colours exact, so tests can compare bytes.
    core::RCPtr<Texture> ColourTexture(Context& context, int32_t width, int32_t height)
    {
        core::RCPtr<Texture> texture = core::MakeRCPtr<Texture>(context.S().id, false);
        context.BindTexture(Texture2D, texture.Get());
        context.TexImage2D(Texture2D, 0, gl::RGBA, width, height, 0, gl::RGBA, gl::UNSIGNED_BYTE, nullptr);
        context.TexParameter(Texture2D, 0x2801, 0x2600, false);
        context.TexParameter(Texture2D, 0x2800, 0x2600, false);
        return texture;
    }

    // Reads from whatever framebuffer is bound for reading. The 0xEE fill matches no colour the
    // tests expect, so a read that writes nothing cannot pass for zeros. A 3 by 2 read needs 3 * 2
    // * 4 = 24 bytes, and rows of four-byte pixels need no padding at the default pack alignment.
    std::vector<uint8_t> ReadAll(Context& context, int32_t width, int32_t height)
    {
        std::vector<uint8_t> bytes(uint64_t(width) * height * 4, 0xEE);
        ArrayData data{bytes.data(), bytes.size(), ArrayData::Uint8};
        context.ReadPixels(0, 0, width, height, gl::RGBA, gl::UNSIGNED_BYTE, data);
        return bytes;
    }

    // Writes the clear colour straight into the context state instead of going through a context
    // call. The copy is 16 bytes, so clearColor has to stay an array of four floats.
    void SetClearColour(Context& context, float r, float g, float b, float a)
    {
        const float colour[4] = {r, g, b, a};
        std::memcpy(context.S().clearColor, colour, sizeof colour);
    }
}

TEST(WebGLFramebuffers, ARenderbufferIsClearedAndRead)
{
    Canvas canvas(1, 1);
    Context& context = *canvas.context;
    core::RCPtr<Renderbuffer> renderbuffer = core::MakeRCPtr<Renderbuffer>(context.S().id, false);
    // The renderbuffer is put into the binding slot by hand, not through a bind call, so everBound
    // is set by hand as well. RenderbufferStorage then acts on the renderbuffer in this slot.
    context.S().renderbuffer = renderbuffer;
    renderbuffer->everBound = true;
    context.RenderbufferStorage(0x8D41, 0, gl::RGBA4, 3, 2);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    core::RCPtr<Framebuffer> framebuffer = BoundFramebuffer(context);
    EXPECT_EQ(context.S().FramebufferStatus(framebuffer.Get()), 0x8CD7u); // missing attachment
    context.FramebufferRenderbuffer(FramebufferTarget, Colour0, 0x8D41, renderbuffer.Get());
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    EXPECT_EQ(context.S().FramebufferStatus(framebuffer.Get()), 0x8CD5u);
    // A new renderbuffer reads as zeros; a clear reaches it.
    EXPECT_EQ(Pixel(ReadAll(context, 3, 2), 3, 2, 1), (Bytes{0, 0, 0, 0}));
    // Each channel is either 0 or 1, the two ends of the range, so the four-bit channels of RGBA4
    // lose nothing: 15 of 15 reads back as 255. A value in between would be rounded and would need
    // a different expected byte.
    SetClearColour(context, 1.0f, 0.0f, 1.0f, 1.0f);
    context.Clear(0x4000);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    EXPECT_EQ(Pixel(ReadAll(context, 3, 2), 3, 2, 1), (Bytes{255, 0, 255, 255}));
    // This query describes the framebuffer bound for drawing, so it has to come before the bind to
    // null below.
    EXPECT_EQ(context.GetParameter(0x0D52).Signed(), 4); // RED_BITS of RGBA4
    // The drawing buffer was not touched.
    EXPECT_FALSE(canvas.S().framePending);
    context.BindFramebuffer(FramebufferTarget, nullptr);
    // The canvas still holds transparent black although the clear colour in the state is opaque
    // magenta, which shows that the clear went to the renderbuffer alone.
    EXPECT_EQ(Pixel(canvas.Read(), 1, 0, 0), (Bytes{0, 0, 0, 0}));
}

TEST(WebGLFramebuffers, RenderToTextureThenSampleIt)
{
    Canvas canvas(2, 2);
    Context& context = *canvas.context;
    core::RCPtr<Texture> texture = ColourTexture(context, 2, 2);
    core::RCPtr<Framebuffer> framebuffer = BoundFramebuffer(context);
    context.FramebufferTexture2D(FramebufferTarget, Colour0, Texture2D, texture.Get(), 0);
    ASSERT_EQ(context.S().FramebufferStatus(framebuffer.Get()), 0x8CD5u);
    // The texture is drawn into with the quadrant painter's GPU program
    // replaced by a clear, then a scissored clear of one texel.
    SetClearColour(context, 0.0f, 0.0f, 1.0f, 1.0f);
    // The whole texture turns blue first. The scissor box that follows is x 1, y 1, width 1,
    // height 1, so the second clear reaches texel (1, 1) and leaves the other three blue.
    context.Clear(0x4000);
    context.S().scissorTest = true;
    context.S().scissorBox[0] = 1;
    context.S().scissorBox[1] = 1;
    context.S().scissorBox[2] = 1;
    context.S().scissorBox[3] = 1;
    SetClearColour(context, 1.0f, 1.0f, 0.0f, 1.0f);
    context.Clear(0x4000);
    // The scissor test has to be off again before the draw into the canvas further down, which
    // would otherwise touch pixel (1, 1) only.
    context.S().scissorTest = false;
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    const Bytes rendered = ReadAll(context, 2, 2);
    EXPECT_EQ(Pixel(rendered, 2, 0, 0), (Bytes{0, 0, 255, 255}));
    EXPECT_EQ(Pixel(rendered, 2, 1, 1), (Bytes{255, 255, 0, 255}));

    // texSubImage2D settles first: the rendered texels around it stay.
    const std::vector<uint8_t> red = {255, 0, 0, 255};
    ArrayData data{const_cast<uint8_t*>(red.data()), 4, ArrayData::Uint8};
    // Replaces the single texel at x 1, y 0. After it the texture holds three colours: blue at (0,
    // 0) and (0, 1), red at (1, 0) and yellow at (1, 1).
    context.TexSubImage2D(Texture2D, 0, 1, 0, 1, 1, gl::RGBA, gl::UNSIGNED_BYTE, &data);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    // These checks look at the texture's own bytes for face 0, level 0, not at a read through the
    // context. Texels are stored row by row with four bytes each, so (x, y) in this 2 by 2 image
    // starts at (y * 2 + x) * 4; for (1, 1) that is byte 12, and its green is byte 13.
    const TextureImage& image = texture->faces[0][0];
    EXPECT_EQ(image.data[0 * 4 + 2], 255); // (0, 0) blue from the clear
    EXPECT_EQ(image.data[1 * 4 + 0], 255); // (1, 0) the new red
    EXPECT_EQ(image.data[3 * 4 + 1], 255); // (1, 1) yellow from the scissored clear

    // A draw that samples the texture while it is attached is a feedback loop.
    core::RCPtr<Shader> vs = context.CreateShader(0x8B31);
    core::RCPtr<Shader> fs = context.CreateShader(0x8B30);
    vs->source = core::String("attribute vec2 p; varying vec2 uv; void main() { uv = p * 0.5 + 0.5; gl_Position = vec4(p, 0.0, 1.0); }");
    fs->source = core::String("precision mediump float; uniform sampler2D t; varying vec2 uv; void main() { gl_FragColor = texture2D(t, uv); }");
    context.CompileShader(vs.Get());
    context.CompileShader(fs.Get());
    core::RCPtr<Program> program = context.CreateProgram();
    context.AttachShader(program.Get(), vs.Get());
    context.AttachShader(program.Get(), fs.Get());
    context.LinkProgram(program.Get());
    ASSERT_TRUE(program->linkStatus) << program->infoLog.View().Data();
    context.UseProgram(program.Get());
    // Two triangles that cover all of clip space. The vertex shader maps -1..1 to 0..1, so on the
    // 2 by 2 canvas each pixel centre falls on the centre of the texel with the same coordinates.
    static const float quad[12] = {-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1};
    core::RCPtr<Buffer> buffer = core::MakeRCPtr<Buffer>(context.S().id, false);
    context.BindBuffer(0x8892, buffer.Get());
    ArrayData vertices{reinterpret_cast<uint8_t*>(const_cast<float*>(quad)), sizeof quad, ArrayData::Float32};
    context.BufferData(0x8892, &vertices, 0x88E4, 0, 0);
    // The location is taken to be 0, p being the program's only attribute. The sampler uniform is
    // never set and so keeps its initial value 0, which picks texture unit 0, where ColourTexture
    // left the texture bound.
    ASSERT_TRUE(context.VertexAttribPointer(0, 2, gl::FLOAT, false, false, 0, 0));
    context.S().vertexArray->attributes[0].enabled = true;
    context.DrawArrays(4, 0, 6);
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);

    // Drawn into the canvas instead, the texture shows what was rendered.
    context.BindFramebuffer(FramebufferTarget, nullptr);
    // The same draw with the same program and texture is now allowed, because the texture is no
    // longer attached to the framebuffer being drawn into.
    context.DrawArrays(4, 0, 6);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    const Bytes shown = canvas.Read();
    EXPECT_EQ(Pixel(shown, 2, 0, 0), (Bytes{0, 0, 255, 255}));
    // Red at (1, 0) and yellow at (1, 1) also pin down the row order: with the rows upside down
    // these two would change places.
    EXPECT_EQ(Pixel(shown, 2, 1, 0), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(Pixel(shown, 2, 1, 1), (Bytes{255, 255, 0, 255}));
}

TEST(WebGLFramebuffers, CompletenessAndAttachmentChecks)
{
    Canvas canvas(1, 1);
    Context& context = *canvas.context;
    core::RCPtr<Framebuffer> framebuffer = BoundFramebuffer(context);
    core::RCPtr<Texture> small = ColourTexture(context, 2, 2);
    core::RCPtr<Texture> large = ColourTexture(context, 4, 4);
    // This texture is bound once but never given an image, so attaching it is accepted and only
    // the completeness status reports the problem.
    core::RCPtr<Texture> empty = core::MakeRCPtr<Texture>(context.S().id, false);
    context.BindTexture(Texture2D, empty.Get());
    // One attachment call with the error it should raise and the framebuffer status it should
    // leave. The texture pointers do not own anything; the references above keep the textures
    // alive.
    struct Step
    {
        const char* name;
        uint32_t attachment;
        Texture* texture;
        int32_t level;
        uint32_t error;
        uint32_t status;
    };
    // The order matters, since every step acts on the framebuffer the previous ones left. The
    // first two calls are refused and attach nothing, so the status stays at missing attachment
    // (0x8CD7). The empty texture then makes it an incomplete attachment (0x8CD6), and small
    // replaces it at the same point and completes it (0x8CD5). Adding a colour image at the depth
    // point breaks it again, and detaching that with null restores it.
    const Step steps[] = {
        {"colour 1 without draw buffers", Colour0 + 1, small.Get(), 0, gl::INVALID_ENUM, 0x8CD7},
        {"level 1 in WebGL 1", Colour0, small.Get(), 1, gl::INVALID_VALUE, 0x8CD7},
        {"an undefined image", Colour0, empty.Get(), 0, gl::NO_ERROR, 0x8CD6},
        {"a defined one", Colour0, small.Get(), 0, gl::NO_ERROR, 0x8CD5},
        {"a colour image as depth", 0x8D00, large.Get(), 0, gl::NO_ERROR, 0x8CD6},
        {"detached", 0x8D00, nullptr, 0, gl::NO_ERROR, 0x8CD5},
    };
    for (const Step& step : steps)
    {
        context.FramebufferTexture2D(FramebufferTarget, step.attachment, Texture2D, step.texture, step.level);
        // GetError also clears the error it returns, so an error from one step does not leak into
        // the next.
        EXPECT_EQ(context.GetError(), step.error) << step.name;
        EXPECT_EQ(context.S().FramebufferStatus(framebuffer.Get()), step.status) << step.name;
    }
    // Sizes must agree.
    core::RCPtr<Renderbuffer> depth = core::MakeRCPtr<Renderbuffer>(context.S().id, false);
    context.S().renderbuffer = depth;
    depth->everBound = true;
    // The table left the 2 by 2 texture at Colour0. This 4 by 4 depth buffer is a valid attachment
    // by itself, so the mismatch of sizes is what gives 0x8CD9, incomplete dimensions.
    context.RenderbufferStorage(0x8D41, 0, gl::DEPTH_COMPONENT16, 4, 4);
    context.FramebufferRenderbuffer(FramebufferTarget, 0x8D00, 0x8D41, depth.Get());
    EXPECT_EQ(context.S().FramebufferStatus(framebuffer.Get()), 0x8CD9u);
    context.Clear(0x4000);
    EXPECT_EQ(context.GetError(), gl::INVALID_FRAMEBUFFER_OPERATION);
    // Renderbuffer formats of WebGL 1 and storage checks.
    context.RenderbufferStorage(0x8D41, 0, gl::RGBA8, 1, 1);
    EXPECT_EQ(context.GetError(), gl::INVALID_ENUM);
    // RGBA4 was accepted in an earlier test, so here it is the width, one more than 16384, that is
    // refused.
    context.RenderbufferStorage(0x8D41, 0, gl::RGBA4, 16385, 1);
    EXPECT_EQ(context.GetError(), gl::INVALID_VALUE);
    // drawBuffers: on a framebuffer entry i names attachment i or NONE.
    const uint32_t good[2] = {Colour0, 0};
    const uint32_t swapped[1] = {Colour0 + 1};
    const uint32_t back[1] = {0x0405};
    context.DrawBuffers(good, 2);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    // Entry 0 names attachment 1, which breaks the rule that an entry may only name the attachment
    // of its own index.
    context.DrawBuffers(swapped, 1);
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);
    context.BindFramebuffer(FramebufferTarget, nullptr);
    // The drawing buffer has no numbered attachments, so the entry that was valid a moment ago is
    // now refused; it accepts a single BACK (0x0405) or NONE.
    context.DrawBuffers(good, 1);
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);
    context.DrawBuffers(back, 1);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
}

namespace
{
    // A WebGL 2 canvas with a framebuffer over a fresh RGBA texture of the
    // size, bound for drawing and reading.
    struct BlitScene
    {
        // Declared first so that it is built before, and destroyed after, the texture and
        // framebuffer, which are created with its context.
        Canvas canvas;
        core::RCPtr<Texture> texture;
        core::RCPtr<Framebuffer> framebuffer;

        BlitScene(uint32_t width, uint32_t height) : canvas(width, height, true)
        {
            Context& context = *canvas.context;
            texture = ColourTexture(context, int32_t(width), int32_t(height));
            framebuffer = BoundFramebuffer(context);
            context.FramebufferTexture2D(FramebufferTarget, Colour0, Texture2D, texture.Get(), 0);
        }
    };
}

TEST(WebGLBlits, FlippedBlitFromATextureIntoTheCanvas)
{
    BlitScene scene(2, 1);
    Context& context = *scene.canvas.context;
    // Left texel red, right texel green.
    SetClearColour(context, 1.0f, 0.0f, 0.0f, 1.0f);
    context.Clear(0x4000);
    context.S().scissorTest = true;
    int32_t box[4] = {1, 0, 1, 1};
    std::memcpy(context.S().scissorBox, box, sizeof box);
    SetClearColour(context, 0.0f, 1.0f, 0.0f, 1.0f);
    context.Clear(0x4000);
    // Blits obey the scissor test too. Left on, the box would keep the blit from writing the left
    // canvas pixel.
    context.S().scissorTest = false;
    // Blit mirrored into the drawing buffer.
    context.BindFramebuffer(0x8CA9, nullptr);
    // The destination runs from x 2 down to 0 while the source runs from 0 to 2, which mirrors the
    // image: the red source texel 0 lands on pixel 1 and the green texel 1 on pixel 0.
    context.BlitFramebuffer(0, 0, 2, 1, 2, 0, 0, 1, 0x4000, 0x2600);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    context.BindFramebuffer(FramebufferTarget, nullptr);
    const Bytes bytes = scene.canvas.Read();
    EXPECT_EQ(Pixel(bytes, 2, 0, 0), (Bytes{0, 255, 0, 255}));
    EXPECT_EQ(Pixel(bytes, 2, 1, 0), (Bytes{255, 0, 0, 255}));
    EXPECT_TRUE(scene.canvas.S().framePending);
}

TEST(WebGLBlits, AnIntegerSourceTakesTheCpuPathExactly)
{
    Canvas canvas(1, 1, true);
    Context& context = *canvas.context;
    // Makes a 2 by 1 unsigned integer texture whose two texels are equal, with value in red and 2,
    // 3, 4 in the other channels. Red alone therefore tells the source (200) from the destination
    // (9).
    auto integerTexture = [&](uint32_t value)
    {
        core::RCPtr<Texture> texture = core::MakeRCPtr<Texture>(context.S().id, false);
        context.BindTexture(Texture2D, texture.Get());
        const uint8_t bytes[8] = {uint8_t(value), 2, 3, 4, uint8_t(value), 2, 3, 4};
        ArrayData data{const_cast<uint8_t*>(bytes), 8, ArrayData::Uint8};
        context.TexImage2D(Texture2D, 0, gl::RGBA8UI, 2, 1, 0, gl::RGBA_INTEGER, gl::UNSIGNED_BYTE, &data);
        EXPECT_EQ(context.GetError(), gl::NO_ERROR);
        return texture;
    };
    core::RCPtr<Texture> from = integerTexture(200);
    core::RCPtr<Texture> to = integerTexture(9);
    core::RCPtr<Framebuffer> read = core::MakeRCPtr<Framebuffer>(context.S().id, false);
    core::RCPtr<Framebuffer> draw = core::MakeRCPtr<Framebuffer>(context.S().id, false);
    context.BindFramebuffer(0x8CA8, read.Get());
    context.BindFramebuffer(0x8CA9, draw.Get());
    context.FramebufferTexture2D(0x8CA8, Colour0, Texture2D, from.Get(), 0);
    context.FramebufferTexture2D(0x8CA9, Colour0, Texture2D, to.Get(), 0);
    // Integer texels cannot be interpolated, so a LINEAR (0x2601) blit is refused. It covers both
    // destination texels, so if it wrote anything, the later check for 9 in the left one would
    // fail.
    context.BlitFramebuffer(0, 0, 2, 1, 0, 0, 2, 1, 0x4000, 0x2601);
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);
    // Only the right destination texel is covered.
    context.BlitFramebuffer(0, 0, 1, 1, 1, 0, 2, 1, 0x4000, 0x2600);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    // The destination framebuffer becomes the read side, so that ReadPixels returns the result of
    // the blit and not its source.
    context.BindFramebuffer(0x8CA8, draw.Get());
    uint32_t words[8] = {};
    ArrayData out{reinterpret_cast<uint8_t*>(words), sizeof words, ArrayData::Uint32};
    context.ReadPixels(0, 0, 2, 1, gl::RGBA_INTEGER, gl::UNSIGNED_INT, out);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    // Four words per texel: words[0] is the red of the left texel, which keeps its 9, words[4] the
    // red of the right one, now 200, and words[7] its alpha.
    EXPECT_EQ(words[0], 9u);
    EXPECT_EQ(words[4], 200u);
    EXPECT_EQ(words[7], 4u);
}

TEST(WebGLBlits, Validation)
{
    BlitScene scene(2, 2);
    Context& context = *scene.canvas.context;
    struct Case
    {
        const char* name;
        int32_t srcX0, srcX1;
        uint32_t mask, filter, error;
    };
    // In the first row the source runs from 1 to -2147483648, a difference of -2147483649, which
    // is one below what 32 bits can hold, so the width has to be computed in 64 bits. The minimum
    // is written as a subtraction because 2147483648 by itself does not fit an int. The last row
    // has ordinary arguments and fails because the scene's framebuffer is bound for both reading
    // and drawing.
    const Case cases[] = {
        {"64-bit width out of range", 1, -2147483647 - 1, 0x4000, 0x2600, gl::INVALID_VALUE},
        {"linear depth", 0, 2, 0x0100, 0x2601, gl::INVALID_OPERATION},
        {"bad filter", 0, 2, 0x4000, 0x1234, gl::INVALID_ENUM},
        {"bad mask", 0, 2, 0x8000, 0x2600, gl::INVALID_VALUE},
        {"the image onto itself", 0, 2, 0x4000, 0x2600, gl::INVALID_OPERATION},
    };
    for (const Case& c : cases)
    {
        context.BlitFramebuffer(c.srcX0, 0, c.srcX1, 2, 0, 0, 2, 2, c.mask, c.filter);
        EXPECT_EQ(context.GetError(), c.error) << c.name;
    }
    context.BindFramebuffer(FramebufferTarget, nullptr);
    context.BlitFramebuffer(0, 0, 2, 2, 0, 0, 2, 2, 0x4000, 0x2600);
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION); // the drawing buffer onto itself
}

TEST(WebGLFramebuffers, AttachmentAndRenderbufferQueries)
{
    Canvas webgl1(1, 1);
    Canvas webgl2(1, 1, true);
    // Each canvas has its own context, so objects are created anew in every pass and no error
    // carries over from one to the other.
    for (Canvas* canvas : {&webgl1, &webgl2})
    {
        Context& context = *canvas->context;
        const bool w2 = canvas == &webgl2;
        // The drawing buffer: WebGL 1 refuses, WebGL 2 answers BACK.
        const Value type = context.GetFramebufferAttachmentParameter(FramebufferTarget, 0x0405, 0x8CD0);
        EXPECT_EQ(context.GetError(), w2 ? gl::NO_ERROR : gl::INVALID_OPERATION);
        if (w2)
        {
            // 0x8218 is FRAMEBUFFER_DEFAULT. The two checks after it expect the canvas to have 24
            // depth bits and no stencil buffer, for which the object type is NONE (0).
            EXPECT_EQ(type.integer, 0x8218u);
            EXPECT_EQ(context.GetFramebufferAttachmentParameter(FramebufferTarget, 0x1801, 0x8216).Signed(), 24);
            EXPECT_EQ(context.GetFramebufferAttachmentParameter(FramebufferTarget, 0x1802, 0x8CD0).integer, 0u);
        }
        core::RCPtr<Renderbuffer> renderbuffer = core::MakeRCPtr<Renderbuffer>(context.S().id, false);
        context.S().renderbuffer = renderbuffer;
        renderbuffer->everBound = true;
        context.RenderbufferStorage(0x8D41, 0, gl::RGB565, 3, 2);
        EXPECT_EQ(context.GetRenderbufferParameter(0x8D41, 0x8D42).Signed(), 3);
        EXPECT_EQ(context.GetRenderbufferParameter(0x8D41, 0x8D44).integer, uint64_t(gl::RGB565));
        // RGB565 has unequal channels, so the sizes tell them apart: 6 bits for green here and 5
        // for red further down.
        EXPECT_EQ(context.GetRenderbufferParameter(0x8D41, 0x8D51).Signed(), 6);
        // The sample count can only be queried in WebGL 2. The result is dropped because the check
        // is about the error alone.
        context.GetRenderbufferParameter(0x8D41, 0x8CAB);
        EXPECT_EQ(context.GetError(), w2 ? gl::NO_ERROR : gl::INVALID_ENUM);
        core::RCPtr<Framebuffer> framebuffer = BoundFramebuffer(context);
        EXPECT_EQ(context.CheckFramebufferStatus(FramebufferTarget), 0x8CD7u);
        context.FramebufferRenderbuffer(FramebufferTarget, Colour0, 0x8D41, renderbuffer.Get());
        EXPECT_EQ(context.CheckFramebufferStatus(FramebufferTarget), 0x8CD5u);
        EXPECT_EQ(context.GetFramebufferAttachmentParameter(FramebufferTarget, Colour0, 0x8CD0).integer, 0x8D41u);
        EXPECT_EQ(context.GetFramebufferAttachmentParameter(FramebufferTarget, Colour0, 0x8CD1).object.Get(), renderbuffer.Get());
        // An empty point: only its type answers.
        EXPECT_EQ(context.GetFramebufferAttachmentParameter(FramebufferTarget, 0x8D00, 0x8CD0).integer, 0u);
        // Asks for the texture level of the empty depth point. Both versions refuse, but with
        // different errors.
        context.GetFramebufferAttachmentParameter(FramebufferTarget, 0x8D00, 0x8CD2);
        EXPECT_EQ(context.GetError(), w2 ? gl::INVALID_OPERATION : gl::INVALID_ENUM);
        // Format queries need WebGL 2 (or a colour-buffer extension).
        const Value red = context.GetFramebufferAttachmentParameter(FramebufferTarget, Colour0, 0x8212);
        EXPECT_EQ(context.GetError(), w2 ? gl::NO_ERROR : gl::INVALID_ENUM);
        if (w2)
        {
            EXPECT_EQ(red.Signed(), 5);
        }
        // An unknown target yields 0, which is not a status value, together with an error.
        EXPECT_EQ(context.CheckFramebufferStatus(0x1234), 0u);
        EXPECT_EQ(context.GetError(), gl::INVALID_ENUM);
    }
}

TEST(WebGLFramebuffers, LayersFormatsAndInvalidation)
{
    Canvas canvas(1, 1, true);
    Context& context = *canvas.context;
    core::RCPtr<Framebuffer> framebuffer = BoundFramebuffer(context);
    core::RCPtr<Texture> array = core::MakeRCPtr<Texture>(context.S().id, false);
    context.BindTexture(0x8C1A, array.Get());
    // Three layers, numbered 0 to 2, so layer 2 below is the last that can be attached and layer 3
    // the first beyond the end.
    context.TexStorage3D(0x8C1A, 1, gl::RGBA8, 2, 2, 3);
    context.FramebufferTextureLayer(FramebufferTarget, Colour0, array.Get(), 0, 2);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    EXPECT_EQ(context.CheckFramebufferStatus(FramebufferTarget), 0x8CD5u);
    EXPECT_EQ(context.GetFramebufferAttachmentParameter(FramebufferTarget, Colour0, 0x8CD4).Signed(), 2);
    context.FramebufferTextureLayer(FramebufferTarget, Colour0, array.Get(), 0, 3);
    EXPECT_EQ(context.CheckFramebufferStatus(FramebufferTarget), 0x8CD6u); // the layer lies beyond the depth
    core::RCPtr<Texture> flat = core::MakeRCPtr<Texture>(context.S().id, false);
    context.BindTexture(Texture2D, flat.Get());
    // Binding flat to TEXTURE_2D made it a plain 2D texture, which has no layers to choose from.
    context.FramebufferTextureLayer(FramebufferTarget, Colour0, flat.Get(), 0, 0);
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);

    // 0x80A9 asks for the supported sample counts of a renderbuffer format. RGBA8 is expected to
    // list exactly one, while the integer format has no multisampling and gives an empty list.
    EXPECT_EQ(context.GetInternalformatParameter(0x8D41, gl::RGBA8, 0x80A9).ints.Count(), 1u);
    EXPECT_TRUE(context.GetInternalformatParameter(0x8D41, gl::RGBA8UI, 0x80A9).ints.IsEmpty());
    context.GetInternalformatParameter(0x8D41, gl::RGBA8, 0x1234);
    EXPECT_EQ(context.GetError(), gl::INVALID_ENUM);

    // Colour0 + 8 is the ninth colour attachment, beyond those the context offers.
    const uint32_t colour8[1] = {Colour0 + 8};
    const uint32_t depth[1] = {0x8D00};
    const uint32_t back[1] = {0x1800};
    context.InvalidateFramebuffer(FramebufferTarget, colour8, 1, 0, 0);
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);
    // The last two arguments are the size of the region. A negative width is refused, whereas an
    // empty region of 0 by 0 passes, even with nothing attached at the depth point.
    context.InvalidateFramebuffer(FramebufferTarget, depth, 1, -1, 0);
    EXPECT_EQ(context.GetError(), gl::INVALID_VALUE);
    context.InvalidateFramebuffer(FramebufferTarget, depth, 1, 0, 0);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    context.BindFramebuffer(FramebufferTarget, nullptr);
    // The drawing buffer goes by other names than a framebuffer object: DEPTH_ATTACHMENT, accepted
    // just before, is now an invalid enum, and COLOR (0x1800) is the accepted form.
    context.InvalidateFramebuffer(FramebufferTarget, depth, 1, 0, 0);
    EXPECT_EQ(context.GetError(), gl::INVALID_ENUM);
    context.InvalidateFramebuffer(FramebufferTarget, back, 1, 0, 0);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
}
}
