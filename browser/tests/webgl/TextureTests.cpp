// Texture images sampled for real: texImage2D and texSubImage2D from array
// data, texParameter, completeness (incomplete textures read (0, 0, 0, 1)),
// formats without some channels, mipmap levels chosen by the sampler, and the
// checks of the upload entry points.

#include "ContextTestSupport.h"

#include <gtest/gtest.h>

namespace texture_tests
{
using namespace webgl_test;

namespace
{
    using Bytes = std::vector<uint8_t>;

    constexpr uint32_t Texture2D = 0x0DE1;
    constexpr uint32_t MinFilter = 0x2801;
    constexpr uint32_t MagFilter = 0x2800;
    constexpr uint32_t Nearest = 0x2600;

    // Maps clip space to texture space: position -1 gives uv 0 and position 1 gives uv 1. So uv
    // (0, 0) is the bottom left corner of the target, and the first row of an uploaded array shows
    // up there.
    const char* const QuadVertex = R"(
attribute vec2 position;
varying vec2 uv;
void main() { uv = position * 0.5 + 0.5; gl_Position = vec4(position, 0.0, 1.0); }
)";
    // The sampler uniform is not set by the tests, so it keeps GL's initial value 0 and reads unit
    // 0, the unit that is active while BoundTexture binds.
    const char* const SampleFragment = R"(
precision mediump float;
uniform sampler2D image;
varying vec2 uv;
void main() { gl_FragColor = texture2D(image, uv); }
)";
    // The text begins right after the parenthesis because GLSL ES 3.00 wants #version on the very
    // first line. With a line break before it the source would not count as version 300, and these
    // in and out declarations would not compile.
    const char* const QuadVertex300 = R"(#version 300 es
in vec2 position;
out vec2 uv;
void main() { uv = position * 0.5 + 0.5; gl_Position = vec4(position, 0.0, 1.0); }
)";
    const char* const SampleFragment300 = R"(#version 300 es
precision mediump float;
uniform sampler2D image;
in vec2 uv;
out vec4 c;
void main() { c = texture(image, uv); }
)";

    // A program drawing the texture on unit 0 over the whole target.
    struct TexturedQuad
    {
        // A plain reference with no share in ownership: the canvas holding the context must
        // outlive the quad, so the tests declare the canvas first.
        Context& context;
        core::RCPtr<Program> program;

        // Sets up program and vertex state once, so Draw has nothing left to prepare. The changes
        // to the context stay: the program remains in use, the quad's buffer bound and the
        // position attribute enabled. The texture and its parameters are left to the test. Pass
        // es300 as true just for a WebGL 2 canvas, since WebGL 1 does not accept version 300
        // shaders.
        TexturedQuad(Context& context, bool es300) : context(context)
        {
            core::RCPtr<Shader> vs = context.CreateShader(0x8B31);
            core::RCPtr<Shader> fs = context.CreateShader(0x8B30);
            vs->source = core::String(es300 ? QuadVertex300 : QuadVertex);
            fs->source = core::String(es300 ? SampleFragment300 : SampleFragment);
            context.CompileShader(vs.Get());
            context.CompileShader(fs.Get());
            program = context.CreateProgram();
            context.AttachShader(program.Get(), vs.Get());
            context.AttachShader(program.Get(), fs.Get());
            context.LinkProgram(program.Get());
            // EXPECT and not ASSERT, because a fatal googletest assertion returns from the
            // function and cannot be used in a constructor. The info log says why linking failed.
            EXPECT_TRUE(program->linkStatus) << program->infoLog.View().Data();
            context.UseProgram(program.Get());
            // Two triangles of three (x, y) pairs each, 12 floats in all. They share the diagonal
            // from (1, -1) to (-1, 1) and together cover clip space, so each pixel of the target
            // gets exactly one sampled colour.
            static const float quad[12] = {-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1};
            core::RCPtr<Buffer> buffer = core::MakeRCPtr<Buffer>(context.S().id, false);
            context.BindBuffer(0x8892, buffer.Get());
            // ArrayData wants a mutable byte pointer, hence the casts. Its length is in bytes,
            // here 12 * 4 = 48, and the type tag stands apart from the pointer's real type.
            ArrayData data{reinterpret_cast<uint8_t*>(const_cast<float*>(quad)), sizeof quad, ArrayData::Float32};
            context.BufferData(0x8892, &data, 0x88E4, 0, 0);
            const int32_t location = context.GetAttribLocation(program.Get(), "position");
            EXPECT_TRUE(context.VertexAttribPointer(uint32_t(location), 2, gl::FLOAT, false, false, 0, 0));
            // GL attribute arrays start disabled. A disabled one would hand the same constant
            // position to all six vertices, and the triangles would cover nothing.
            context.S().vertexArray->attributes[uint32_t(location)].enabled = true;
        }

        // Draws the six vertices with whatever program and texture are current, which lets a test
        // swap either one between calls. The error check also catches an error that an earlier
        // upload or parameter call left unread, so tests that go straight from Upload to Draw are
        // still covered.
        void Draw()
        {
            context.DrawArrays(4, 0, 6);
            EXPECT_EQ(context.GetError(), gl::NO_ERROR);
        }
    };

    // Makes a fresh texture for this context and leaves it bound to the 2D target, so the Upload
    // and TexParameter calls that follow act on it. A second call replaces the binding, and the
    // new texture starts again with default filters and wrapping. The returned reference lets a
    // test look into faces, sampler and generation directly.
    core::RCPtr<Texture> BoundTexture(Context& context)
    {
        core::RCPtr<Texture> texture = core::MakeRCPtr<Texture>(context.S().id, false);
        context.BindTexture(Texture2D, texture.Get());
        return texture;
    }

    // Uploads with border 0 and one byte per channel. The length handed over is that of the
    // vector, so it must hold at least width * height * channels bytes: 16 for a 2 x 2 RGBA image.
    // Errors are not checked here; the caller reads GetError or lets Draw do it.
    void Upload(Context& context, int32_t level, uint32_t internalFormat, int32_t width, int32_t height, uint32_t format,
                const std::vector<uint8_t>& bytes)
    {
        ArrayData data{const_cast<uint8_t*>(bytes.data()), bytes.size(), ArrayData::Uint8};
        context.TexImage2D(Texture2D, level, internalFormat, width, height, 0, format, gl::UNSIGNED_BYTE, &data);
    }
}

// Each texel of the 2 x 2 image covers 2 x 2 pixels of the 4 x 4 target, so the four corner pixels
// show the four texels. Pixel 3 has its centre at 3.5 / 4 = 0.875, which falls in texel 1.
TEST(WebGLTextures, A2x2ImageIsSampledTexelForTexel)
{
    Canvas canvas(4, 4);
    Context& context = *canvas.context;
    TexturedQuad quad(context, false);
    core::RCPtr<Texture> texture = BoundTexture(context);
    // Rows bottom-up: row 0 red, green; row 1 blue, white.
    Upload(context, 0, gl::RGBA, 2, 2, gl::RGBA, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
    // Needed for completeness and not just for sharp edges: the default minifying filter wants
    // mipmaps, and with level 0 alone the draw would read opaque black.
    context.TexParameter(Texture2D, MinFilter, Nearest, false);
    context.TexParameter(Texture2D, MagFilter, Nearest, false);
    ASSERT_EQ(context.GetError(), gl::NO_ERROR);
    quad.Draw();
    const Bytes bytes = canvas.Read();
    EXPECT_EQ(Pixel(bytes, 4, 0, 0), (Bytes{255, 0, 0, 255}));
    // Pixel takes the row width first, then x and y. (3, 0) is the bottom right pixel, so it shows
    // the second texel of the first uploaded row.
    EXPECT_EQ(Pixel(bytes, 4, 3, 0), (Bytes{0, 255, 0, 255}));
    EXPECT_EQ(Pixel(bytes, 4, 0, 3), (Bytes{0, 0, 255, 255}));
    EXPECT_EQ(Pixel(bytes, 4, 3, 3), (Bytes{255, 255, 255, 255}));

    // texSubImage2D replaces one texel; the next draw sees the new generation.
    const std::vector<uint8_t> black = {0, 0, 0, 255};
    ArrayData data{const_cast<uint8_t*>(black.data()), 4, ArrayData::Uint8};
    // Offset (1, 1) with size 1 x 1 addresses the white texel, the last four bytes of the first
    // upload.
    context.TexSubImage2D(Texture2D, 0, 1, 1, 1, 1, gl::RGBA, gl::UNSIGNED_BYTE, &data);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    quad.Draw();
    EXPECT_EQ(Pixel(canvas.Read(), 4, 3, 3), (Bytes{0, 0, 0, 255}));
}

TEST(WebGLTextures, IncompleteTexturesReadOpaqueBlack)
{
    Canvas canvas(2, 2);
    Context& context = *canvas.context;
    TexturedQuad quad(context, false);
    core::RCPtr<Texture> texture = BoundTexture(context);
    // The default filter wants mipmaps that level 0 alone does not give.
    Upload(context, 0, gl::RGBA, 2, 2, gl::RGBA, std::vector<uint8_t>(16, 255));
    quad.Draw();
    EXPECT_EQ(Pixel(canvas.Read(), 2, 0, 0), (Bytes{0, 0, 0, 255}));
    // A non-power-of-two size in WebGL 1 needs clamping without mipmaps.
    Upload(context, 0, gl::RGBA, 3, 1, gl::RGBA, std::vector<uint8_t>(12, 255));
    // This takes mipmaps out of the question, so the black pixel that follows is due to the 3 x 1
    // size together with the default repeat wrapping alone.
    context.TexParameter(Texture2D, MinFilter, Nearest, false);
    quad.Draw();
    EXPECT_EQ(Pixel(canvas.Read(), 2, 0, 0), (Bytes{0, 0, 0, 255}));
    // Both directions have to be clamped; width 3 is not a power of two, and repeat in either
    // direction would keep the texture incomplete.
    context.TexParameter(Texture2D, 0x2802, 0x812F, false);
    context.TexParameter(Texture2D, 0x2803, 0x812F, false);
    quad.Draw();
    EXPECT_EQ(Pixel(canvas.Read(), 2, 0, 0), (Bytes{255, 255, 255, 255}));
}

// Runs on a WebGL 2 canvas (third argument true), since R8, RGBA8 and the level-of-detail limits
// used here belong to version 2.
TEST(WebGLTextures, MissingChannelsAndMipmapLevels)
{
    Canvas canvas(1, 1, true);
    Context& context = *canvas.context;
    TexturedQuad quad(context, true);
    core::RCPtr<Texture> texture = BoundTexture(context);
    // An R8 texture samples (r, 0, 0, 1).
    Upload(context, 0, gl::R8, 1, 1, gl::RED, {200});
    context.TexParameter(Texture2D, MinFilter, Nearest, false);
    quad.Draw();
    EXPECT_EQ(Pixel(canvas.Read(), 1, 0, 0), (Bytes{200, 0, 0, 255}));

    // A 1 x 1 target over a 4 x 4 texture reads the 1 x 1 level.
    core::RCPtr<Texture> mipmapped = BoundTexture(context);
    // The three levels hold different colours, white, half grey and green, so the pixel read back
    // tells which level was sampled. Across the single pixel uv grows by 1, which is 4 texels of
    // level 0, and log2(4) = 2 selects the 1 x 1 level.
    Upload(context, 0, gl::RGBA8, 4, 4, gl::RGBA, std::vector<uint8_t>(64, 255));
    Upload(context, 1, gl::RGBA8, 2, 2, gl::RGBA, std::vector<uint8_t>(16, 128));
    Upload(context, 2, gl::RGBA8, 1, 1, gl::RGBA, {0, 255, 0, 255});
    // The parameter was not carried over from the R8 texture: filters belong to the texture
    // object, so the new one needs its own.
    context.TexParameter(Texture2D, MinFilter, 0x2700, false); // NEAREST_MIPMAP_NEAREST
    context.TexParameter(Texture2D, MagFilter, Nearest, false);
    ASSERT_EQ(context.GetError(), gl::NO_ERROR);
    quad.Draw();
    EXPECT_EQ(Pixel(canvas.Read(), 1, 0, 0), (Bytes{0, 255, 0, 255}));
    // TEXTURE_MAX_LOD 1 stops at level 1.
    context.TexParameter(Texture2D, 0x813B, 1.0, true);
    // The computed level 2 is now held at 1, so the 2 x 2 image of 128s is read. In these tests
    // the last argument of TexParameter is true where the value is passed as a float and false
    // where it is an enum.
    quad.Draw();
    EXPECT_EQ(Pixel(canvas.Read(), 1, 0, 0), (Bytes{128, 128, 128, 128}));
}

// GetError is read after each call under test, which also clears it, so one case's error cannot be
// taken for the next one's. The refused calls must leave the texture as it was; the checks after
// the tables depend on that.
TEST(WebGLTextures, UploadChecks)
{
    Canvas canvas(1, 1);
    Context& context = *canvas.context;
    std::vector<uint8_t> four(4, 0);
    // Four bytes are exactly one RGBA texel of bytes: enough for the 1 x 1 cases and too few for
    // the 2 x 1 case, which needs 8.
    ArrayData bytes{four.data(), 4, ArrayData::Uint8};
    // The same memory under another type tag. An RGBA float texel would need 16 bytes, yet the
    // case using this expects INVALID_ENUM, so the missing extension is noticed before the length.
    ArrayData floats{four.data(), 4, ArrayData::Float32};
    // One call of TexImage2D with the error it must leave. The fields are filled by position, and
    // their order differs from that of the call's arguments (internalFormat comes after border
    // here), so take care when adding a row. The name appears in the failure message.
    struct Case
    {
        const char* name;
        uint32_t target;
        int32_t level, width, height, border;
        uint32_t internalFormat, format, type;
        const ArrayData* data;
        uint32_t error;
    };
    // This case has a table of its own because it must run before BoundTexture gives the target a
    // texture.
    const Case cases[] = {
        {"no texture bound", Texture2D, 0, 1, 1, 0, gl::RGBA, gl::RGBA, gl::UNSIGNED_BYTE, &bytes, gl::INVALID_OPERATION},
    };
    for (const Case& c : cases)
    {
        context.TexImage2D(c.target, c.level, c.internalFormat, c.width, c.height, c.border, c.format, c.type, c.data);
        EXPECT_EQ(context.GetError(), c.error) << c.name;
    }
    core::RCPtr<Texture> texture = BoundTexture(context);
    // The accepted row stands last, since the checks below use the 2 x 2 image it makes. Level 15
    // is refused because a side of 16384 = 2^14 ends at level 14, and at level 1 the widest side
    // is half of that, 8192. The too-wide and non-power-of-two rows pass null data, so no data
    // length can be the cause of their error.
    const Case bound[] = {
        {"cube map itself", 0x8513, 0, 1, 1, 0, gl::RGBA, gl::RGBA, gl::UNSIGNED_BYTE, &bytes, gl::INVALID_ENUM},
        {"border", Texture2D, 0, 1, 1, 1, gl::RGBA, gl::RGBA, gl::UNSIGNED_BYTE, &bytes, gl::INVALID_VALUE},
        {"level 15", Texture2D, 15, 1, 1, 0, gl::RGBA, gl::RGBA, gl::UNSIGNED_BYTE, &bytes, gl::INVALID_VALUE},
        {"too wide for the level", Texture2D, 1, 16384, 1, 0, gl::RGBA, gl::RGBA, gl::UNSIGNED_BYTE, nullptr, gl::INVALID_VALUE},
        {"NPOT level 1 in WebGL 1", Texture2D, 1, 3, 1, 0, gl::RGBA, gl::RGBA, gl::UNSIGNED_BYTE, nullptr, gl::INVALID_VALUE},
        {"sized format in WebGL 1", Texture2D, 0, 1, 1, 0, gl::RGBA8, gl::RGBA, gl::UNSIGNED_BYTE, &bytes, gl::INVALID_ENUM},
        {"float without OES_texture_float", Texture2D, 0, 1, 1, 0, gl::RGBA, gl::RGBA, gl::FLOAT, &floats, gl::INVALID_ENUM},
        {"wrong array type", Texture2D, 0, 1, 1, 0, gl::RGBA, gl::RGBA, gl::UNSIGNED_SHORT_4_4_4_4, &bytes, gl::INVALID_OPERATION},
        {"too little data", Texture2D, 0, 2, 1, 0, gl::RGBA, gl::RGBA, gl::UNSIGNED_BYTE, &bytes, gl::INVALID_OPERATION},
        {"null data is zeros", Texture2D, 0, 2, 2, 0, gl::RGBA, gl::RGBA, gl::UNSIGNED_BYTE, nullptr, gl::NO_ERROR},
    };
    for (const Case& c : bound)
    {
        context.TexImage2D(c.target, c.level, c.internalFormat, c.width, c.height, c.border, c.format, c.type, c.data);
        EXPECT_EQ(context.GetError(), c.error) << c.name;
    }
    // A single level shows that the refused uploads to level 1 added nothing. The null upload
    // still gets storage: 2 * 2 texels * 4 bytes = 16.
    ASSERT_EQ(texture->faces[0].Count(), 1u);
    EXPECT_EQ(texture->faces[0][0].data.Count(), 16u);
    // Sub-images stay inside the image and match its format.
    context.TexSubImage2D(Texture2D, 0, 1, 1, 2, 1, gl::RGBA, gl::UNSIGNED_BYTE, &bytes);
    // Offset 1 plus width 2 ends at 3, past the image's width of 2.
    EXPECT_EQ(context.GetError(), gl::INVALID_VALUE);
    context.TexSubImage2D(Texture2D, 0, 0, 0, 1, 1, gl::RGB, gl::UNSIGNED_BYTE, &bytes);
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);
    // Level 1 has no image, and a sub-image can only replace texels that exist.
    context.TexSubImage2D(Texture2D, 1, 0, 0, 1, 1, gl::RGBA, gl::UNSIGNED_BYTE, &bytes);
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);
    // Parameters.
    context.TexParameter(Texture2D, MinFilter, 0x1234, false);
    EXPECT_EQ(context.GetError(), gl::INVALID_ENUM);
    context.TexParameter(Texture2D, 0x813A, 1.0, true); // MIN_LOD is WebGL 2's
    EXPECT_EQ(context.GetError(), gl::INVALID_ENUM);
    // Taken after the refused calls, so the growth checked below comes from the one accepted
    // change.
    const uint64_t generation = texture->generation;
    context.TexParameter(Texture2D, 0x2802, 0x8370, false);
    EXPECT_EQ(texture->sampler.wrapS, 0x8370u);
    // A parameter change counts as a new generation just as new texels do.
    EXPECT_GT(texture->generation, generation);
}

TEST(WebGLTextures, GenerateMipmapStorageAndImageSources)
{
    Canvas webgl1(1, 1);
    Canvas webgl2(1, 1, true);
    // A 5 x 3 RGBA image: WebGL 2 makes 2 x 1 and 1 x 1, WebGL 1 refuses it.
    for (Canvas* canvas : {&webgl1, &webgl2})
    {
        // The error flag belongs to the context, so the two canvases do not disturb each other.
        Context& context = *canvas->context;
        core::RCPtr<Texture> texture = BoundTexture(context);
        // 5 * 3 * 4 = 60 bytes, all 100. Averaging equal values gives 100 again, so the last level
        // can be checked without regard to how odd sizes are weighted.
        Upload(context, 0, gl::RGBA, 5, 3, gl::RGBA, std::vector<uint8_t>(60, 100));
        context.GenerateMipmap(Texture2D);
        if (canvas == &webgl1)
        {
            EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);
            continue;
        }
        EXPECT_EQ(context.GetError(), gl::NO_ERROR);
        // Each side is halved and rounded down, but not below 1: 5 x 3, then 2 x 1, then 1 x 1.
        ASSERT_EQ(texture->faces[0].Count(), 3u);
        EXPECT_EQ(texture->faces[0][1].width, 2);
        EXPECT_EQ(texture->faces[0][1].height, 1);
        EXPECT_EQ(texture->faces[0][2].width, 1);
        EXPECT_EQ(texture->faces[0][2].data[0], 100);
    }
    // The box filter averages: a 2 x 2 of 0 and 200 gives 100.
    Context& context = *webgl1.context;
    core::RCPtr<Texture> averaged = BoundTexture(context);
    // The left column is 0 and the right column 200, so the single texel of level 1 is (0 + 200 +
    // 0 + 200) / 4 = 100.
    Upload(context, 0, gl::RGBA, 2, 2, gl::RGBA, {0, 0, 0, 0, 200, 200, 200, 200, 0, 0, 0, 0, 200, 200, 200, 200});
    context.GenerateMipmap(Texture2D);
    ASSERT_EQ(averaged->faces[0].Count(), 2u);
    EXPECT_EQ(averaged->faces[0][1].data[0], 100);

    // Storage makes the texture immutable with zeroed levels.
    Context& context2 = *webgl2.context;
    core::RCPtr<Texture> stored = BoundTexture(context2);
    // Three levels are the full chain of a 4 x 4 image: 4, 2, 1.
    context2.TexStorage2D(Texture2D, 3, gl::RGBA8, 4, 4);
    EXPECT_EQ(context2.GetError(), gl::NO_ERROR);
    EXPECT_TRUE(stored->immutable);
    ASSERT_EQ(stored->faces[0].Count(), 3u);
    EXPECT_EQ(stored->faces[0][2].width, 1);
    // Size and format equal the stored ones, so immutability is the reason for the refusal.
    Upload(context2, 0, gl::RGBA8, 4, 4, gl::RGBA, std::vector<uint8_t>(64, 1));
    EXPECT_EQ(context2.GetError(), gl::INVALID_OPERATION);
    // Two grounds for the error meet here: the texture is already immutable, and a 4 x 4 image has
    // no fourth level.
    context2.TexStorage2D(Texture2D, 4, gl::RGBA8, 4, 4);
    EXPECT_EQ(context2.GetError(), gl::INVALID_OPERATION);
    // The unknown format is reported although the texture is immutable too, so the format check
    // comes first.
    context2.TexStorage2D(Texture2D, 1, 0x1234, 4, 4);
    EXPECT_EQ(context2.GetError(), gl::INVALID_ENUM);

    // An image source, flipped on upload.
    core::RCPtr<Texture> sourced = BoundTexture(context);
    const uint8_t rows[8] = {10, 20, 30, 255, 40, 50, 60, 255}; // top row, then bottom row
    ImageSource source;
    source.width = 1;
    source.height = 2;
    // The source just points at rows, so the array has to live until the last upload from it. Rows
    // are found by the stride, 4 bytes for one RGBA pixel.
    source.pixels = rows;
    source.rowStride = 4;
    // Flipping is context state that is read at upload time, so it must be set before the call,
    // and it holds until it is reset below.
    context.S().unpackFlipY = true;
    context.TexImage2DSource(Texture2D, 0, gl::RGBA, gl::RGBA, gl::UNSIGNED_BYTE, source);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    ASSERT_EQ(sourced->faces[0][0].data.Count(), 8u);
    // Stored rows run bottom-up. Flipped, the source's last row (40, 50, 60) comes first and its
    // top row (10, 20, 30) starts at byte 4.
    EXPECT_EQ(sourced->faces[0][0].data[0], 40);
    // A sub-image from a source: one texel, unflipped, into the top row.
    context.S().unpackFlipY = false;
    // With height 1 the source offers just its first row. Offset (0, 1) puts it at byte 1 * 4 = 4,
    // and byte 0 must keep its 40.
    source.height = 1;
    context.TexSubImage2DSource(Texture2D, 0, 0, 1, gl::RGBA, gl::UNSIGNED_BYTE, source);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    EXPECT_EQ(sourced->faces[0][0].data[4], 10);
    EXPECT_EQ(sourced->faces[0][0].data[0], 40);
    // Row offset 2 lies past the two rows of the image.
    context.TexSubImage2DSource(Texture2D, 0, 0, 2, gl::RGBA, gl::UNSIGNED_BYTE, source);
    EXPECT_EQ(context.GetError(), gl::INVALID_VALUE);
}

TEST(WebGLTextures, OversizedUploadsRecordOutOfMemoryWithoutAllocating)
{
    Canvas canvas(1, 1, true);
    Context& context = *canvas.context;
    core::RCPtr<Texture> texture = BoundTexture(context);
    // 16384 * 16384 texels of 16 bytes are 2^32 bytes, 4 GiB. The sides themselves are within the
    // limit, so the error is OUT_OF_MEMORY and not INVALID_VALUE, and null data spares the test
    // from holding such an array.
    context.TexImage2D(Texture2D, 0, gl::RGBA32F, 16384, 16384, 0, gl::RGBA, gl::FLOAT, nullptr);
    EXPECT_EQ(context.GetError(), gl::OUT_OF_MEMORY);
    EXPECT_TRUE(texture->faces[0].IsEmpty());
    context.TexStorage2D(Texture2D, 1, gl::RGBA32F, 16384, 16384);
    EXPECT_EQ(context.GetError(), gl::OUT_OF_MEMORY);
    // A failed storage call must not leave the texture immutable, or it could not be given an
    // image afterwards.
    EXPECT_FALSE(texture->immutable);
}

// Asks the same questions of both versions. A refused query returns a Null value and also records
// an error, and the two are checked in pairs.
TEST(WebGLTextures, ParameterQueries)
{
    Canvas webgl1(1, 1);
    Canvas webgl2(1, 1, true);
    for (Canvas* canvas : {&webgl1, &webgl2})
    {
        Context& context = *canvas->context;
        const bool w2 = canvas == &webgl2;
        EXPECT_EQ(context.GetTexParameter(Texture2D, MinFilter).kind, Value::Null);
        EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION); // no texture bound
        core::RCPtr<Texture> texture = BoundTexture(context);
        // The default minifying filter, the one that makes a texture with level 0 alone
        // incomplete.
        EXPECT_EQ(context.GetTexParameter(Texture2D, MinFilter).integer, 0x2702u);
        EXPECT_EQ(context.GetTexParameter(Texture2D, 0x8072).kind, w2 ? Value::Enum : Value::Null);
        EXPECT_EQ(context.GetError(), w2 ? gl::NO_ERROR : gl::INVALID_ENUM);
        EXPECT_EQ(context.GetTexParameter(Texture2D, 0x813D).kind, w2 ? Value::Int : Value::Null);
        EXPECT_EQ(context.GetError(), w2 ? gl::NO_ERROR : gl::INVALID_ENUM);
        // Refused in both versions until the extension is enabled below, unlike the two queries
        // above, which depend on the version.
        EXPECT_EQ(context.GetTexParameter(Texture2D, 0x84FE).kind, Value::Null);
        EXPECT_EQ(context.GetError(), gl::INVALID_ENUM);
        context.EnableExtension(uint32_t(Extension::EXT_texture_filter_anisotropic));
        context.TexParameter(Texture2D, 0x84FE, 40.0, true);
        // A value above the maximum is accepted and held at 16, while one below 1 is an error.
        EXPECT_EQ(context.GetTexParameter(Texture2D, 0x84FE).number, 16.0);
        context.TexParameter(Texture2D, 0x84FE, 0.5, true);
        EXPECT_EQ(context.GetError(), gl::INVALID_VALUE);
    }
}

TEST(WebGLTextures, CopiesFromTheDrawingBuffer)
{
    Canvas canvas(4, 2);
    Context& context = *canvas.context;
    // The drawing buffer: left half (0.8, 0.2, 0.4) made by a scissored clear.
    context.S().scissorTest = true;
    // x, y, width, height: the clear reaches columns 0 and 1, and columns 2 and 3 stay zero.
    const int32_t box[4] = {0, 0, 2, 2};
    std::memcpy(context.S().scissorBox, box, sizeof box);
    const float colour[4] = {0.8f, 0.2f, 0.4f, 1.0f};
    std::memcpy(context.S().clearColor, colour, sizeof colour);
    context.Clear(0x4000);
    context.S().scissorTest = false;
    core::RCPtr<Texture> texture = BoundTexture(context);
    // Copied from x = -1: the first column lies outside and stays zero.
    context.CopyTexImage2D(Texture2D, 0, gl::LUMINANCE, -1, 0, 4, 2, 0);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    const TextureImage& image = texture->faces[0][0];
    ASSERT_EQ(image.width, 4);
    EXPECT_EQ(image.format->format, gl::LUMINANCE);
    // Luminance is kept as four bytes (L, L, L, 1) per texel.
    EXPECT_EQ(image.data[0], 0);
    // Texel 1 comes from buffer column 0, where red is 0.8 * 255 = 204. Byte 6, the blue place, is
    // 204 as well although the buffer's blue is 102: luminance takes red and repeats it. Byte 12
    // is texel 3, from the uncleared column 2.
    EXPECT_EQ(image.data[4], 204); // the red channel
    EXPECT_EQ(image.data[6], 204);
    EXPECT_EQ(image.data[12], 0);
    // A destination with alpha from a source that has it; checks.
    context.CopyTexSubImage2D(Texture2D, 0, 3, 0, 0, 0, 1, 1);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    // The pixel at (0, 0) goes to texel 3, byte 3 * 4 = 12. The next call asks for two texels from
    // offset 3, which would end at 5 in an image 4 wide.
    EXPECT_EQ(texture->faces[0][0].data[12], 204);
    context.CopyTexSubImage2D(Texture2D, 0, 3, 0, 0, 0, 2, 1);
    EXPECT_EQ(context.GetError(), gl::INVALID_VALUE);
    context.CopyTexImage2D(Texture2D, 0, gl::RGBA8, 0, 0, 1, 1, 0);
    EXPECT_EQ(context.GetError(), gl::INVALID_ENUM); // sized in WebGL 1
}

TEST(WebGLTextures, ArrayTexturesAreSampledLayerByLayer)
{
    Canvas canvas(1, 1, true);
    Context& context = *canvas.context;
    core::RCPtr<Shader> vs = context.CreateShader(0x8B31);
    core::RCPtr<Shader> fs = context.CreateShader(0x8B30);
    vs->source = core::String(QuadVertex300);
    fs->source = core::String(R"(#version 300 es
precision mediump float;
precision mediump sampler2DArray;
uniform sampler2DArray layers;
in vec2 uv;
out vec4 c;
void main() { c = texture(layers, vec3(uv, 1.0)); }
)");
    // Constructed for its vertex buffer and attribute; its own program is replaced by UseProgram
    // below. That works because both programs compile the same vertex source with a single
    // attribute, so position has the same location in both.
    TexturedQuad quad(context, true);
    context.CompileShader(vs.Get());
    context.CompileShader(fs.Get());
    core::RCPtr<Program> program = context.CreateProgram();
    context.AttachShader(program.Get(), vs.Get());
    context.AttachShader(program.Get(), fs.Get());
    context.LinkProgram(program.Get());
    // The subset form of the HLSL (Wine's compiler) has no array lookups:
    // the program then fails to link and only the images are checked.
    const bool drawable = program->linkStatus;
    if (drawable)
        context.UseProgram(program.Get());
    else
        EXPECT_TRUE(TheDevice().SubsetHlsl()) << program->infoLog.View().Data();
    core::RCPtr<Texture> texture = core::MakeRCPtr<Texture>(context.S().id, false);
    context.BindTexture(0x8C1A, texture.Get());
    // Two 1 x 1 layers: red, then green.
    const uint8_t texels[8] = {255, 0, 0, 255, 0, 255, 0, 255};
    ArrayData data{const_cast<uint8_t*>(texels), 8, ArrayData::Uint8};
    context.TexImage3D(0x8C1A, 0, gl::RGBA8, 1, 1, 2, 0, gl::RGBA, gl::UNSIGNED_BYTE, &data);
    context.TexParameter(0x8C1A, MinFilter, Nearest, false);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    ASSERT_EQ(texture->faces[0][0].data.Count(), 8u);
    // Layers lie one after the other, so layer 1 starts at byte 4, and byte 5 is its green
    // channel.
    EXPECT_EQ(texture->faces[0][0].data[5], 255);
    if (drawable)
    {
        quad.Draw();
        EXPECT_EQ(Pixel(canvas.Read(), 1, 0, 0), (Bytes{0, 255, 0, 255}));
    }
    // Layer 1 replaced through texSubImage3D.
    const uint8_t blue[4] = {0, 0, 255, 255};
    ArrayData sub{const_cast<uint8_t*>(blue), 4, ArrayData::Uint8};
    // The offsets are x 0, y 0 and layer 1, and the size is one texel in one layer.
    context.TexSubImage3D(0x8C1A, 0, 0, 0, 1, 1, 1, 1, gl::RGBA, gl::UNSIGNED_BYTE, &sub);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    EXPECT_EQ(texture->faces[0][0].data[6], 255);
    EXPECT_EQ(texture->faces[0][0].data[0], 255); // layer 0 untouched
    if (drawable)
    {
        quad.Draw();
        EXPECT_EQ(Pixel(canvas.Read(), 1, 0, 0), (Bytes{0, 0, 255, 255}));
    }
    // A 4 x 4 x 2 volume has three levels; a fourth is too many.
    core::RCPtr<Texture> volume = core::MakeRCPtr<Texture>(context.S().id, false);
    context.BindTexture(0x806F, volume.Get());
    // The largest side, 4, sets the length of the chain: 4, 2, 1. The refused call must leave the
    // texture mutable, as the next one succeeds on it.
    context.TexStorage3D(0x806F, 4, gl::RGBA8, 4, 4, 2);
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);
    context.TexStorage3D(0x806F, 3, gl::RGBA8, 4, 4, 2);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    ASSERT_EQ(volume->faces[0].Count(), 3u);
    // In a volume the depth is halved along with the other sides, 2 to 1.
    EXPECT_EQ(volume->faces[0][1].depth, 1);
    context.TexStorage3D(0x806F, 1, gl::RGBA8, 4, 4, 2);
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION); // immutable
    context.TexSubImage3D(0x806F, 0, 0, 0, 2, 1, 1, 1, gl::RGBA, gl::UNSIGNED_BYTE, &sub);
    EXPECT_EQ(context.GetError(), gl::INVALID_VALUE); // zoffset at the depth
}

TEST(WebGLTextures, CompressedImagesAreSampled)
{
    Canvas canvas(1, 1);
    Context& context = *canvas.context;
    TexturedQuad quad(context, false);
    core::RCPtr<Texture> texture = BoundTexture(context);
    // One BC1 block of pure red: colour 0 = colour 1 = red (565), all indices 0.
    const uint8_t block[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    ArrayData data{const_cast<uint8_t*>(block), 8, ArrayData::Uint8};
    context.CompressedTexImage2D(Texture2D, 0, gl::COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4, 0, data);
    EXPECT_EQ(context.GetError(), gl::INVALID_ENUM); // the extension is off
    context.EnableExtension(uint32_t(Extension::WEBGL_compressed_texture_s3tc));
    // A 4 x 4 image in this format is one block of 8 bytes. The length must match, so 7 is
    // refused.
    ArrayData shortData{const_cast<uint8_t*>(block), 7, ArrayData::Uint8};
    context.CompressedTexImage2D(Texture2D, 0, gl::COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4, 0, shortData);
    EXPECT_EQ(context.GetError(), gl::INVALID_VALUE);
    context.CompressedTexImage2D(Texture2D, 0, gl::COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4, 0, data);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    context.TexParameter(Texture2D, MinFilter, Nearest, false);
    quad.Draw();
    EXPECT_EQ(Pixel(canvas.Read(), 1, 0, 0), (Bytes{255, 0, 0, 255}));
    // A sub-image must start on a block edge.
    context.CompressedTexSubImage2D(Texture2D, 0, 1, 0, 3, 4, gl::COMPRESSED_RGB_S3TC_DXT1_EXT, data);
    // Offset 1 plus width 3 ends at 4, inside the image, so the start off the block grid is what
    // gets refused.
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);
    const uint8_t green[8] = {0xE0, 0x07, 0xE0, 0x07, 0, 0, 0, 0};
    ArrayData greenData{const_cast<uint8_t*>(green), 8, ArrayData::Uint8};
    context.CompressedTexSubImage2D(Texture2D, 0, 0, 0, 4, 4, gl::COMPRESSED_RGB_S3TC_DXT1_EXT, greenData);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    quad.Draw();
    EXPECT_EQ(Pixel(canvas.Read(), 1, 0, 0), (Bytes{0, 255, 0, 255}));
}
}
