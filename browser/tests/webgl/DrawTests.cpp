// Programs from GLSL and draws through them, for real: compileShader and
// linkProgram with their logs, uniforms and locations, buffers, and
// drawArrays and drawElements drawing into the drawing buffer (interpolated
// colours, indices, instances, points, blending, depth, culling), read back
// with readPixels; the draw-time checks and the recorded vertex counts.

#include "ContextTestSupport.h"

#include "browser/webgl/glsl/Syntax.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace draw_tests
{
using namespace webgl_test;

namespace
{
    using Bytes = std::vector<uint8_t>;

    constexpr uint32_t VertexShader = 0x8B31;
    constexpr uint32_t FragmentShader = 0x8B30;
    constexpr uint32_t ArrayBufferTarget = 0x8892;
    constexpr uint32_t ElementBufferTarget = 0x8893;
    constexpr uint32_t StaticDraw = 0x88E4;

    // A compiled and linked program made current; fails the test with the
    // logs when it does not link.
    core::RCPtr<Program> MakeProgram(Context& context, const char* vertex, const char* fragment,
                                     const char* boundAttribute = nullptr)
    {
        core::RCPtr<Shader> vs = context.CreateShader(VertexShader);
        core::RCPtr<Shader> fs = context.CreateShader(FragmentShader);
        vs->source = core::String(vertex);
        fs->source = core::String(fragment);
        context.CompileShader(vs.Get());
        context.CompileShader(fs.Get());
        // These checks are EXPECT, not ASSERT, because ASSERT returns without a value and this
        // function has to return the program. After a failed compile the link still runs, so both
        // logs show up in the test output.
        EXPECT_TRUE(vs->compileStatus) << vs->infoLog.View().Data();
        EXPECT_TRUE(fs->compileStatus) << fs->infoLog.View().Data();
        core::RCPtr<Program> program = context.CreateProgram();
        context.AttachShader(program.Get(), vs.Get());
        context.AttachShader(program.Get(), fs.Get());
        // A binding takes effect at the next link, so this has to come before LinkProgram.
        if (boundAttribute != nullptr)
            context.BindAttribLocation(program.Get(), 0, core::StringView(boundAttribute));
        context.LinkProgram(program.Get());
        EXPECT_TRUE(program->linkStatus) << program->infoLog.View().Data();
        context.UseProgram(program.Get());
        return program;
    }

    // Leaves the new buffer bound to the target, and callers depend on it: Attribute points its
    // array at the bound buffer, and DrawElements reads its indices from the bound element buffer.
    // Callers may drop the returned handle and still draw.
    core::RCPtr<Buffer> MakeBuffer(Context& context, uint32_t target, const void* data, uint64_t bytes)
    {
        core::RCPtr<Buffer> buffer = core::MakeRCPtr<Buffer>(context.S().id, false);
        context.BindBuffer(target, buffer.Get());
        // The const_cast only satisfies the type of the view; the data is passed as a source to
        // read from. As an untyped view its length is the plain byte count, and the 0, 0 passed to
        // BufferData next takes all of it.
        ArrayData source{static_cast<uint8_t*>(const_cast<void*>(data)), bytes, ArrayData::Untyped};
        context.BufferData(target, &source, StaticDraw, 0, 0);
        return buffer;
    }

    // Binds floats to an attribute: size components per vertex.
    void Attribute(Context& context, Program& program, const char* name, const std::vector<float>& values, int32_t size)
    {
        // The size is in bytes, four per float. The buffer must be bound before
        // VertexAttribPointer, which attaches whatever array buffer is bound at that moment.
        MakeBuffer(context, ArrayBufferTarget, values.data(), values.size() * 4);
        // The program must be linked and must really read the attribute, otherwise the location is
        // -1. ASSERT in this helper leaves only the helper; the calling test goes on.
        const int32_t location = context.GetAttribLocation(&program, core::StringView(name));
        ASSERT_GE(location, 0) << name;
        // Stride 0 and offset 0 mean tightly packed values, so Quad with size 2 gives six
        // vertices.
        ASSERT_TRUE(context.VertexAttribPointer(uint32_t(location), size, gl::FLOAT, false, false, 0, 0));
        // Sets the enabled state directly in the current vertex array. It stays set for later
        // draws in the same test, also after a change of program.
        context.S().vertexArray->attributes[uint32_t(location)].enabled = true;
    }

    // Writes to the current program, so the program passed in must be the one in use. The location
    // is looked up on every call, so the helper keeps working after a relink.
    void SetUniform4(Context& context, Program& program, const char* name, float a, float b, float c, float d)
    {
        core::RCPtr<UniformLocation> location = context.GetUniformLocation(&program, core::StringView(name));
        ASSERT_TRUE(location) << name;
        const float values[4] = {a, b, c, d};
        context.SetUniformFloats(location.Get(), 4, values, 4);
    }

    // Compares channel by channel over the length of a, so b must be at least as long. The default
    // tolerance of 2 out of 255 absorbs rounding in blending and interpolation.
    bool Near(const Bytes& a, const Bytes& b, int tolerance = 2)
    {
        for (size_t i = 0; i < a.size(); ++i)
            if (std::abs(int(a[i]) - int(b[i])) > tolerance)
                return false;
        return true;
    }

    const char* const PositionVertex = R"(
attribute vec2 position;
void main() { gl_Position = vec4(position, 0.0, 1.0); }
)";
    const char* const UniformColourFragment = R"(
precision mediump float;
uniform vec4 colour;
void main() { gl_FragColor = colour; }
)";
    // Two triangles covering the viewport.
    const std::vector<float> Quad = {-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1};
}

// Takes one program through a link with no shaders, a link with one shader that failed to compile,
// and a good link, checking the status and log that each leaves.
TEST(WebGLPrograms, CompileAndLinkStatusAndLogs)
{
    Canvas canvas(1, 1);
    Context& context = *canvas.context;
    core::RCPtr<Shader> vs = context.CreateShader(VertexShader);
    core::RCPtr<Shader> bad = context.CreateShader(FragmentShader);
    // An unknown shader type gives a null handle and an error. GetError also clears what it
    // reports, so each check has to follow the call it is about.
    EXPECT_FALSE(context.CreateShader(0x1234));
    EXPECT_EQ(context.GetError(), gl::INVALID_ENUM);
    vs->source = core::String(PositionVertex);
    bad->source = core::String("void main() { undeclared = 1.0; }");
    context.CompileShader(vs.Get());
    context.CompileShader(bad.Get());
    EXPECT_TRUE(context.GetShaderParameter(vs.Get(), 0x8B81).flag);
    EXPECT_FALSE(context.GetShaderParameter(bad.Get(), 0x8B81).flag);
    EXPECT_FALSE(bad->infoLog.IsEmpty());
    EXPECT_EQ(context.GetShaderParameter(vs.Get(), 0x8B4F).integer, VertexShader);

    core::RCPtr<Program> program = context.CreateProgram();
    context.LinkProgram(program.Get());
    EXPECT_EQ(program->infoLog, core::String("the program needs a vertex and a fragment shader"));
    context.AttachShader(program.Get(), vs.Get());
    // Attaching the same shader twice is refused and leaves the first attachment in place, so the
    // program still has room for the fragment shader below.
    context.AttachShader(program.Get(), vs.Get());
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);
    context.AttachShader(program.Get(), bad.Get());
    context.LinkProgram(program.Get());
    EXPECT_FALSE(context.GetProgramParameter(program.Get(), 0x8B82).flag);
    EXPECT_EQ(program->infoLog, core::String("a shader of the program did not compile"));
    // After a failed link the program reports no uniforms, even though its vertex shader compiled.
    EXPECT_EQ(context.GetProgramParameter(program.Get(), 0x8B86).Signed(), 0);

    // The link compiles the text of the last compileShader, not a newer one.
    bad->source = core::String(UniformColourFragment);
    context.CompileShader(bad.Get());
    bad->source = core::String("not glsl");
    context.LinkProgram(program.Get());
    EXPECT_TRUE(program->linkStatus) << program->infoLog.View().Data();
    // The sources declare one uniform, colour, and one attribute, position, and two shaders are
    // attached: 1, 1 and 2.
    EXPECT_EQ(context.GetProgramParameter(program.Get(), 0x8B86).Signed(), 1);
    EXPECT_EQ(context.GetProgramParameter(program.Get(), 0x8B89).Signed(), 1);
    EXPECT_EQ(context.GetProgramParameter(program.Get(), 0x8B85).Signed(), 2);
    EXPECT_FALSE(program->vertexHlsl.IsEmpty());
    EXPECT_FALSE(program->pixelHlsl.IsEmpty());
    // No error was read since the double attach, so this also shows that the failed compile and
    // link above report through status and log alone, not through GetError.
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    context.UseProgram(nullptr);
    core::RCPtr<Program> unlinked = context.CreateProgram();
    // A program that was never linked cannot be made current.
    context.UseProgram(unlinked.Get());
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);

    // The translated source of a compiled shader is HLSL; of an uncompiled one empty.
    EXPECT_FALSE(context.GetTranslatedShaderSource(bad.Get()).IsEmpty());
    // The shader above keeps its translation although its source text is now "not glsl", because
    // only a compile replaces it. This one was never compiled, so it has nothing to return.
    core::RCPtr<Shader> fresh = context.CreateShader(FragmentShader);
    EXPECT_TRUE(context.GetTranslatedShaderSource(fresh.Get()).IsEmpty());
}

TEST(WebGLPrograms, AttributeBindingNames)
{
    Canvas canvas(1, 1);
    Context& context = *canvas.context;
    core::RCPtr<Program> program = context.CreateProgram();
    struct Case
    {
        uint32_t index;
        std::string name;
        uint32_t error;
    };
    // Index 16 is the first one past the last attribute. Names starting with gl_ are reserved, and
    // $ lies outside the GLSL character set. A name of 256 characters is the longest accepted
    // here, so 257 fails.
    const Case cases[] = {
        {16, "a", gl::INVALID_VALUE},
        {0, "gl_Thing", gl::INVALID_OPERATION},
        {0, "a$b", gl::INVALID_VALUE},
        {0, std::string(257, 'a'), gl::INVALID_VALUE},
        {0, std::string(256, 'a'), gl::NO_ERROR},
        {3, "position", gl::NO_ERROR},
    };
    for (const Case& c : cases)
    {
        // The view is built from the two end pointers, so its length comes from the string. The
        // failure message cuts the name to ten characters to keep the long ones readable.
        context.BindAttribLocation(program.Get(), c.index, core::StringView(c.name.data(), c.name.data() + c.name.size()));
        EXPECT_EQ(context.GetError(), c.error) << c.name.substr(0, 10);
    }
    // The binding is recorded on the program at once, although this program has no shaders and is
    // never linked.
    EXPECT_EQ(*program->attribBindings.Find(core::StringView("position")), 3);
}

TEST(WebGLUniforms, SettersCheckTypesSizesAndLocations)
{
    Canvas canvas(1, 1);
    Context& context = *canvas.context;
    // The sums in the vertex shader are there to use every uniform: one that is never read may be
    // dropped by the link, and its location would then be null.
    core::RCPtr<Program> program = MakeProgram(context, R"(
attribute vec2 position;
uniform float a[2];
uniform vec3 v;
uniform bool flag;
uniform mat2 m;
void main() { gl_Position = vec4(position, a[0] + a[1] + v.x + m[0][0], flag ? 1.0 : 0.5); }
)",
                                               R"(
precision mediump float;
uniform sampler2D image;
void main() { gl_FragColor = texture2D(image, vec2(0.5)); }
)");
    Program& p = *program;
    // Array elements have locations of their own. The names a and a[0] both mean element 0, and
    // a[2] is past the end of a float[2], so it gives null.
    core::RCPtr<UniformLocation> a1 = context.GetUniformLocation(&p, "a[1]");
    ASSERT_TRUE(a1);
    EXPECT_EQ(a1->element, 1);
    EXPECT_FALSE(context.GetUniformLocation(&p, "a[2]"));
    EXPECT_EQ(context.GetUniformLocation(&p, "a")->element, 0);
    EXPECT_EQ(context.GetUniformLocation(&p, "a[0]")->element, 0);
    core::RCPtr<UniformLocation> v = context.GetUniformLocation(&p, "v");
    core::RCPtr<UniformLocation> flag = context.GetUniformLocation(&p, "flag");
    core::RCPtr<UniformLocation> m = context.GetUniformLocation(&p, "m");
    core::RCPtr<UniformLocation> image = context.GetUniformLocation(&p, "image");
    ASSERT_TRUE(v && flag && m && image);

    const float four[4] = {1, 2, 3, 4};
    // A two-component setter on a vec3 is a type mismatch.
    context.SetUniformFloats(v.Get(), 2, four, 2);
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);
    // Three floats would fill the vec3, but the setter is the one-component kind, so it is refused
    // as well: the component count must match, not just the total.
    context.SetUniformFloats(context.GetUniformLocation(&p, "v").Get(), 1, four, 3);
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);
    // Four values at element 1 of a float[2]: the rest are dropped.
    context.SetUniformFloats(a1.Get(), 1, four, 4);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    EXPECT_EQ(context.GetUniform(&p, a1.Get()).number, 1.0);
    // Element 0 still has the zero that the link gave it, so the write at element 1 did not touch
    // its neighbour.
    EXPECT_EQ(context.GetUniform(&p, context.GetUniformLocation(&p, "a").Get()).number, 0.0);

    const float half = 0.5f;
    // A bool uniform takes floats, and any value other than zero means true. 0.5 is chosen because
    // cutting it to an integer first would give 0 and so false.
    context.SetUniformFloats(flag.Get(), 1, &half, 1);
    const Value flagValue = context.GetUniform(&p, flag.Get());
    EXPECT_EQ(flagValue.kind, Value::Boolean);
    EXPECT_TRUE(flagValue.flag);

    // A WebGL 1 context accepts no transposed matrices, so the same four values go through only
    // with the flag off.
    context.SetUniformMatrices(m.Get(), 2, 2, true, four, 4);
    EXPECT_EQ(context.GetError(), gl::INVALID_VALUE);
    context.SetUniformMatrices(m.Get(), 2, 2, false, four, 4);
    const Value matrix = context.GetUniform(&p, m.Get());
    ASSERT_EQ(matrix.kind, Value::Floats);
    // The values come back in the column order they were given in, so index 2 is the first value
    // of the second column.
    EXPECT_EQ(matrix.floats[2], 3.0f);

    // A sampler holds a texture unit number. 32 is past the last unit and -1 is below the first;
    // both are refused, and 5 is stored.
    const int32_t units[3] = {32, -1, 5};
    context.SetUniformInts(image.Get(), 1, &units[0], 1);
    EXPECT_EQ(context.GetError(), gl::INVALID_VALUE);
    context.SetUniformInts(image.Get(), 1, &units[1], 1);
    EXPECT_EQ(context.GetError(), gl::INVALID_VALUE);
    context.SetUniformInts(image.Get(), 1, &units[2], 1);
    EXPECT_EQ(context.GetUniform(&p, image.Get()).Signed(), 5);

    // A relink retires the locations taken before it.
    context.LinkProgram(&p);
    // v was taken before the relink. The handle still exists, but the program no longer accepts
    // it, even though the uniform has the same name and type.
    context.SetUniformFloats(v.Get(), 3, four, 3);
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);
    // Null locations are ignored.
    context.SetUniformFloats(nullptr, 3, four, 3);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
}

TEST(WebGLBuffers, DataSubDataAndParameters)
{
    Canvas canvas(1, 1);
    Context& context = *canvas.context;
    const uint16_t values[4] = {1, 2, 3, 4};
    core::RCPtr<Buffer> buffer = MakeBuffer(context, ArrayBufferTarget, values, 8);
    EXPECT_EQ(context.GetBufferParameter(ArrayBufferTarget, 0x8764).Signed(), 8);
    EXPECT_EQ(context.GetBufferParameter(ArrayBufferTarget, 0x8765).integer, StaticDraw);
    // Kept to show that a write raises the version.
    const uint64_t version = buffer->version;
    ArrayData shorts{reinterpret_cast<uint8_t*>(const_cast<uint16_t*>(values)), 8, ArrayData::Uint16};
    // The destination counts bytes, while the source offset and length count elements of the view.
    // Offset 2 with length 0 means the rest from element 2: the shorts 3 and 4, four bytes, go to
    // bytes 4 to 7. Read as bytes, the same offset would leave six bytes to copy and run past the
    // end of the buffer.
    context.BufferSubData(ArrayBufferTarget, 4, shorts, 2, 0);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    EXPECT_EQ(buffer->data[4], 3);
    EXPECT_GT(buffer->version, version);
    struct Case
    {
        const char* name;
        int64_t dst;
        uint64_t srcOffset, length;
        uint32_t error;
    };
    // The buffer is 8 bytes and the view has 4 shorts. Two shorts at byte 6 would end at 10, past
    // the end; one short at byte 6 ends exactly at 8. Source offset 5 is past the 4 elements even
    // though the length is 0.
    const Case cases[] = {
        {"past the end", 6, 0, 2, gl::INVALID_VALUE},
        {"source offset past the view", 0, 5, 0, gl::INVALID_VALUE},
        {"negative destination", -1, 0, 1, gl::INVALID_VALUE},
        {"exactly to the end", 6, 3, 1, gl::NO_ERROR},
    };
    for (const Case& c : cases)
    {
        context.BufferSubData(ArrayBufferTarget, c.dst, shorts, c.srcOffset, c.length);
        EXPECT_EQ(context.GetError(), c.error) << c.name;
    }
    context.BufferData(ArrayBufferTarget, &shorts, 0x1234, 0, 0);
    EXPECT_EQ(context.GetError(), gl::INVALID_ENUM);
    // With no buffer bound there is nothing to fill, so the same data with a valid usage is now an
    // invalid operation.
    context.BindBuffer(ArrayBufferTarget, nullptr);
    context.BufferData(ArrayBufferTarget, &shorts, StaticDraw, 0, 0);
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);
}

TEST(WebGLDraws, AUniformColourQuadFillsTheBuffer)
{
    // The device compiles the written HLSL without a complaint.
    core::test::CaptureSink sink;
    // Set up before the canvas, so that lines logged while the canvas is created and the shaders
    // compiled are caught too.
    core::test::ScopedSink scoped(sink);
    Canvas canvas(4, 4);
    Context& context = *canvas.context;
    core::RCPtr<Program> program = MakeProgram(context, PositionVertex, UniformColourFragment);
    Attribute(context, *program, "position", Quad, 2);
    SetUniform4(context, *program, "colour", 0.0f, 1.0f, 0.0f, 1.0f);
    context.DrawArrays(4, 0, 6);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    const Bytes bytes = canvas.Read();
    // Every pixel is compared exactly, because 0 and 1 convert to 0 and 255 without rounding. i %
    // 4 is the column and i / 4 the row.
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(Pixel(bytes, 4, i % 4, i / 4), (Bytes{0, 255, 0, 255})) << i;
    EXPECT_EQ(canvas.Picture(0, 0), (Bytes{0, 255, 0, 255}));
    // A log line marked "WebGL: " fails the test even when the pixels are right, and its text is
    // put in the failure.
    for (const std::string& line : sink.Lines())
        if (line.find("WebGL: ") != std::string::npos)
            ADD_FAILURE() << line;
}

TEST(WebGLDraws, InterpolatedColoursAndTheBottomUpPicture)
{
    Canvas canvas(8, 8);
    Context& context = *canvas.context;
    core::RCPtr<Program> program = MakeProgram(context, R"(
attribute vec2 position;
attribute vec3 colour;
varying vec3 v;
void main() { v = colour; gl_Position = vec4(position, 0.0, 1.0); }
)",
                                               R"(
precision mediump float;
varying vec3 v;
void main() { gl_FragColor = vec4(v, 1.0); }
)");
    Attribute(context, *program, "position", Quad, 2);
    // Red rises to the right, green to the top of the GL picture.
    std::vector<float> colours;
    // Maps each corner from the range -1 to 1 onto 0 to 1, so red equals the horizontal position
    // and green the vertical one. Both triangles follow the same ramp, so there is no seam between
    // them.
    for (size_t i = 0; i < Quad.size(); i += 2)
    {
        colours.push_back((Quad[i] + 1) / 2);
        colours.push_back((Quad[i + 1] + 1) / 2);
        colours.push_back(0.0f);
    }
    Attribute(context, *program, "colour", colours, 3);
    context.DrawArrays(4, 0, 6);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    const Bytes bytes = canvas.Read();
    // Steps of 7 visit only 0 and 7, so the four corner pixels are checked. Column 0 gives 0.5 / 8
    // * 255, about 16, and column 7 gives 7.5 / 8 * 255, about 239.
    for (uint32_t y = 0; y < 8; y += 7)
    {
        for (uint32_t x = 0; x < 8; x += 7)
        {
            // At pixel centres: (x + 0.5) / 8.
            const Bytes expected{uint8_t(std::lround((x + 0.5) / 8 * 255)), uint8_t(std::lround((y + 0.5) / 8 * 255)), 0, 255};
            EXPECT_TRUE(Near(Pixel(bytes, 8, x, y), expected)) << x << ", " << y;
        }
    }
    // Row 0 of readPixels is the bottom of the picture.
    EXPECT_LT(canvas.Picture(0, 7)[1], 20);
    // Picture counts rows from the top, so its row 7 is the dark bottom row with green near 16,
    // and its row 0 the bright top row near 239.
    EXPECT_GT(canvas.Picture(0, 0)[1], 235);
}

TEST(WebGLDraws, IndexedInstancedAndPointDraws)
{
    // The third argument asks for a WebGL 2 context, which the #version 300 es shaders and the
    // instanced draw below need.
    Canvas canvas(4, 4, true);
    Context& context = *canvas.context;
    // Indexed: the quad from four corners.
    core::RCPtr<Program> program = MakeProgram(context, PositionVertex, UniformColourFragment);
    Attribute(context, *program, "position", {-1, -1, 1, -1, -1, 1, 1, 1}, 2);
    // The corners are bottom left, bottom right, top left and top right. The two triangles share
    // the edge from 1 to 2 and both run counter-clockwise.
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    MakeBuffer(context, ElementBufferTarget, indices, sizeof indices);
    SetUniform4(context, *program, "colour", 0.0f, 0.0f, 1.0f, 1.0f);
    context.DrawElements(4, 6, gl::UNSIGNED_SHORT, 0);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    Bytes bytes = canvas.Read();
    // The two pixels lie in opposite corners, one in each triangle, so a missing triangle would be
    // noticed.
    EXPECT_EQ(Pixel(bytes, 4, 0, 0), (Bytes{0, 0, 255, 255}));
    EXPECT_EQ(Pixel(bytes, 4, 3, 3), (Bytes{0, 0, 255, 255}));

    // Instanced: each instance moves right by half the target.
    core::RCPtr<Program> instancedProgram = MakeProgram(context, R"(#version 300 es
in vec2 position;
void main() { gl_Position = vec4(position.x * 0.5 - 0.5 + float(gl_InstanceID), position.y, 0.0, 1.0); }
)",
                                                         R"(#version 300 es
precision mediump float;
uniform vec4 colour;
out vec4 result;
void main() { result = colour; }
)");
    context.BindVertexArray(nullptr);
    Attribute(context, *instancedProgram, "position", Quad, 2);
    SetUniform4(context, *instancedProgram, "colour", 1.0f, 1.0f, 0.0f, 1.0f);
    // Empties the recorded commands, so that the last one after the draw belongs to this draw.
    canvas.S().FlushCommands();
    context.DrawArraysInstanced(4, 0, 6, 2);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    ASSERT_FALSE(canvas.S().commands.IsEmpty());
    // Instances are folded into the vertex count: 6 vertices times 2 instances are recorded as 12.
    EXPECT_EQ(canvas.S().commands[canvas.S().commands.Count() - 1].vertexCount, 12u);
    bytes = canvas.Read();
    EXPECT_EQ(Pixel(bytes, 4, 0, 1), (Bytes{255, 255, 0, 255}));
    EXPECT_EQ(Pixel(bytes, 4, 3, 2), (Bytes{255, 255, 0, 255}));

    // Points of size 2 at the centre of each quadrant.
    core::RCPtr<Program> points = MakeProgram(context, R"(
attribute vec2 position;
void main() { gl_PointSize = 2.0; gl_Position = vec4(position, 0.0, 1.0); }
)",
                                              UniformColourFragment);
    SetUniform4(context, *points, "colour", 1.0f, 0.0f, 0.0f, 1.0f);
    // A single point is drawn. -0.5 maps to (-0.5 + 1) / 2 * 4 = 1 in window coordinates, and size
    // 2 reaches one pixel to each side, so it covers columns and rows 0 and 1 but not pixel 2, 2.
    Attribute(context, *points, "position", {-0.5f, -0.5f}, 2);

    // Removes the yellow quads. No clear colour was set, so the pixels outside the point read back
    // as four zeros.
    context.Clear(0x4000);
    context.DrawArrays(0, 0, 1);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    bytes = canvas.Read();
    EXPECT_EQ(Pixel(bytes, 4, 0, 0), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(Pixel(bytes, 4, 1, 1), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(Pixel(bytes, 4, 2, 2), (Bytes{0, 0, 0, 0}));
}

TEST(WebGLDraws, BlendingDepthAndCulling)
{
    ContextAttributes attributes;
    Canvas canvas(2, 2, false, attributes);
    Context& context = *canvas.context;
    core::RCPtr<Program> program = MakeProgram(context, R"(
attribute vec2 position;
uniform float depth;
void main() { gl_Position = vec4(position, depth, 1.0); }
)",
                                               UniformColourFragment);
    Attribute(context, *program, "position", Quad, 2);
    core::RCPtr<UniformLocation> depth = context.GetUniformLocation(program.Get(), "depth");
    // Draws the full quad at one depth in one colour and expects no error, also when culling
    // leaves nothing to draw. With w equal to 1, a smaller z is nearer.
    auto drawAt = [&](float z, float r, float g, float b, float a)
    {
        context.SetUniformFloats(depth.Get(), 1, &z, 1);
        SetUniform4(context, *program, "colour", r, g, b, a);
        context.DrawArrays(4, 0, 6);
        EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    };
    // Blending: half red over opaque blue.
    drawAt(0.0f, 0.0f, 0.0f, 1.0f, 1.0f);
    context.Enable(0x0BE2, true);
    // The colour factors are the source alpha and one minus it: red 1 * 0.5 and blue 1 * 0.5 both
    // land on 127.5, and Near accepts rounding either way. Alpha uses factor 1 for the source, so
    // 0.5 + 1 * 0.5 stays opaque.
    context.BlendFunc(0x0302, 0x0303, 1, 0x0303);
    drawAt(0.0f, 1.0f, 0.0f, 0.0f, 0.5f);
    EXPECT_TRUE(Near(Pixel(canvas.Read(), 2, 0, 0), Bytes{128, 0, 127, 255}));
    // Blending goes off again so that the colours below can be compared exactly.
    context.Enable(0x0BE2, false);

    // Depth: the nearer quad stays whatever the order.
    context.Enable(0x0B71, true);
    // Clears colour and depth together, so the first quad is tested against the far value and
    // passes. The second quad, red at 0.5, lies behind the green one at -0.5 and is rejected
    // although it is drawn later.
    context.Clear(0x4000 | 0x0100);
    drawAt(-0.5f, 0.0f, 1.0f, 0.0f, 1.0f);
    drawAt(0.5f, 1.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(Pixel(canvas.Read(), 2, 1, 1), (Bytes{0, 255, 0, 255}));
    context.Enable(0x0B71, false);

    // Culling both faces draws no triangles.
    context.Enable(0x0B44, true);
    canvas.S().cullFaceMode = 0x0408;
    // Without this flush, commands of earlier draws would hide that the culled draw records
    // nothing.
    canvas.S().FlushCommands();
    drawAt(0.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_TRUE(canvas.S().commands.IsEmpty());
    // Front faces (counter-clockwise by default) culled: the quad goes.
    canvas.S().cullFaceMode = 0x0404;
    drawAt(0.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    // The green comes from the depth part above and serves as the background here: it is still
    // visible, so the white quad was not drawn.
    EXPECT_EQ(Pixel(canvas.Read(), 2, 1, 1), (Bytes{0, 255, 0, 255}));
    // With the other face culled the counter-clockwise quad survives, and white replaces the
    // green.
    canvas.S().cullFaceMode = 0x0405;
    drawAt(0.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(Pixel(canvas.Read(), 2, 1, 1), (Bytes{255, 255, 255, 255}));
}

TEST(WebGLDraws, ChecksInOrderAndRecordedCounts)
{
    Canvas canvas(2, 2);
    Context& context = *canvas.context;
    // No program: the program check comes before the empty count.
    context.DrawArrays(4, 0, 0);
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);
    // There is still no program, yet the negative offset is what gets reported. It is checked
    // before the program, and so is the unknown mode 7 below.
    context.DrawElements(4, 3, gl::UNSIGNED_SHORT, -1);
    EXPECT_EQ(context.GetError(), gl::INVALID_VALUE);
    context.DrawArrays(7, 0, 3);
    EXPECT_EQ(context.GetError(), gl::INVALID_ENUM);

    core::RCPtr<Program> program = MakeProgram(context, PositionVertex, UniformColourFragment);
    Attribute(context, *program, "position", Quad, 2);
    // With a program in use, an empty draw is valid and does nothing.
    context.DrawArrays(4, 0, 0);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    // This WebGL 1 context does not take 32-bit indices. No element buffer is bound either, so the
    // error shows that the type is checked first.
    context.DrawElements(4, 3, gl::UNSIGNED_INT, 0);
    EXPECT_EQ(context.GetError(), gl::INVALID_ENUM);
    context.DrawElements(4, 3, gl::UNSIGNED_SHORT, 0);
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION); // no element buffer
    // Four shorts make 8 bytes, and the offsets below count bytes. Offset 1 is not a multiple of
    // 2, and offset 4 plus three shorts ends at 10. Offset 2 ends exactly at 8 and so reaches the
    // check of the index values 1, 2 and 9.
    const uint16_t indices[4] = {0, 1, 2, 9};
    MakeBuffer(context, ElementBufferTarget, indices, sizeof indices);
    context.DrawElements(4, 3, gl::UNSIGNED_SHORT, 1);
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION); // misaligned
    context.DrawElements(4, 3, gl::UNSIGNED_SHORT, 4);
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION); // past the buffer
    // Index 9 needs ten vertices; the buffer holds six.
    context.DrawElements(4, 3, gl::UNSIGNED_SHORT, 2);
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);
    // Starting at 1, six vertices need seven in the buffer.
    context.DrawArrays(4, 1, 6);
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);

    struct Case
    {
        uint32_t mode;
        int32_t count;
        uint32_t vertices;
        uint8_t primitive;
    };
    // Mode, count, recorded vertices and primitive, where 1 stands for lines and 2 for triangles.
    // Points become two triangles each, so 3 give 18. A fan of 5 makes 3 triangles, 9 vertices; a
    // strip of 4 makes 2, so 6. A loop of 3 closes into 3 lines, a line strip of 3 has 2. Leftover
    // vertices are dropped: 5 as lines give 4, 5 as triangles give 3. A loop of one vertex is
    // still recorded, with 0 vertices.
    const Case cases[] = {
        {0, 3, 18, 2}, {6, 5, 9, 2}, {2, 1, 0, 1}, {2, 3, 6, 1}, {3, 3, 4, 1}, {1, 5, 4, 1}, {4, 5, 3, 2}, {5, 4, 6, 2},
    };
    for (const Case& c : cases)
    {
        // Each case starts with an empty list, so a draw that recorded nothing cannot pass on the
        // command of the case before.
        canvas.S().FlushCommands();
        context.DrawArrays(c.mode, 0, c.count);
        EXPECT_EQ(context.GetError(), gl::NO_ERROR);
        ASSERT_FALSE(canvas.S().commands.IsEmpty());
        const GPUCommand& command = canvas.S().commands[canvas.S().commands.Count() - 1];
        EXPECT_EQ(command.vertexCount, c.vertices) << c.mode << " " << c.count;
        EXPECT_EQ(command.primitive, c.primitive) << c.mode;
    }
    // An enabled array without a buffer, even one the program does not use.
    canvas.S().vertexArray->attributes[5].enabled = true;
    context.DrawArrays(4, 0, 3);
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);
}

TEST(WebGLDraws, PrimitiveRestartSplitsTheIndexRange)
{
    Canvas canvas(2, 2, true);
    Context& context = *canvas.context;
    core::RCPtr<Program> program = MakeProgram(context, R"(#version 300 es
in vec2 position;
void main() { gl_Position = vec4(position, 0.0, 1.0); }
)",
                                               R"(#version 300 es
precision mediump float;
out vec4 c;
void main() { c = vec4(1.0); }
)");
    Attribute(context, *program, "position", Quad, 2);
    // 65535 is the restart index for 16-bit indices in WebGL 2 and stands for no vertex. Counted
    // as one, it would fail the range check against the six vertices of the buffer.
    const uint16_t indices[7] = {0, 1, 2, 65535, 3, 4, 5};
    MakeBuffer(context, ElementBufferTarget, indices, sizeof indices);
    canvas.S().FlushCommands();
    context.DrawElements(4, 7, gl::UNSIGNED_SHORT, 0);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    uint32_t draws = 0;
    std::vector<uint32_t> starts;
    // Other kinds of command may be recorded as well, so only draws are counted.
    for (const GPUCommand& command : canvas.S().commands)
    {
        if (command.kind != GPUCommand::Kind::Draw)
            continue;
        ++draws;
        EXPECT_EQ(command.vertexCount, 3u);
        uint32_t z;
        // Reads the third 32-bit word of the constants, which holds the byte offset where the draw
        // starts reading indices. The second run begins at index 4, just after the restart, and 4
        // * 2 bytes is 8.
        std::memcpy(&z, command.constants[0][1].Data() + 8, 4);
        starts.push_back(z);
    }
    EXPECT_EQ(draws, 2u);
    EXPECT_EQ(starts, (std::vector<uint32_t>{0, 8}));
    // This pixel lies in the upper right triangle, which only the second draw covers.
    EXPECT_EQ(Pixel(canvas.Read(), 2, 1, 1), (Bytes{255, 255, 255, 255}));
}

TEST(WebGLDraws, FrontFacingIsKnownToTheFragmentShader)
{
    Canvas canvas(4, 2);
    Context& context = *canvas.context;
    core::RCPtr<Program> program = MakeProgram(context, PositionVertex, R"(
precision mediump float;
void main() { gl_FragColor = gl_FrontFacing ? vec4(0.0, 1.0, 0.0, 1.0) : vec4(1.0, 0.0, 0.0, 1.0); }
)");
    // The left quad wound counter-clockwise (front), the right one clockwise (back).
    Attribute(context, *program, "position",
              {-1, -1, 0, -1, -1, 1, -1, 1, 0, -1, 0, 1, 0, -1, 0, 1, 1, -1, 1, -1, 0, 1, 1, 1}, 2);
    context.DrawArrays(4, 0, 12);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    Bytes bytes = canvas.Read();
    EXPECT_EQ(Pixel(bytes, 4, 0, 0), (Bytes{0, 255, 0, 255}));
    EXPECT_EQ(Pixel(bytes, 4, 3, 1), (Bytes{255, 0, 0, 255}));
    // With back faces culled only the front quad remains.
    context.Clear(0x4000);
    context.Enable(0x0B44, true);
    context.DrawArrays(4, 0, 12);
    bytes = canvas.Read();
    EXPECT_EQ(Pixel(bytes, 4, 1, 1), (Bytes{0, 255, 0, 255}));
    EXPECT_EQ(Pixel(bytes, 4, 2, 0), (Bytes{0, 0, 0, 0}));
}

TEST(WebGLUniforms, BlocksOutputsAndIndexQueries)
{
    Canvas canvas(2, 2, true);
    Context& context = *canvas.context;
    // The outputs are declared in the reverse of their location order, so the final pixel also
    // shows that locations decide, not the order of declaration. The second member of the block is
    // never read but still counts in its size.
    core::RCPtr<Program> program = MakeProgram(context, R"(#version 300 es
in vec2 position;
void main() { gl_Position = vec4(position, 0.0, 1.0); }
)",
                                               R"(#version 300 es
precision mediump float;
uniform Colours { vec4 tint; vec4 unused; };
uniform float scale[2];
layout(location = 1) out vec4 second;
layout(location = 0) out vec4 first;
void main() { first = tint * scale[1]; second = vec4(1.0); }
)");
    Program& p = *program;
    // Fragment outputs.
    struct Case
    {
        const char* name;
        int32_t location;
    };
    // An output that is not an array answers to its name and to index 0. A higher index, a
    // malformed one and an unknown name all give -1.
    const Case outputs[] = {{"second", 1}, {"second[0]", 1}, {"second[1]", -1}, {"second[1x]", -1}, {"nothing", -1}};
    for (const Case& c : outputs)
        EXPECT_EQ(context.GetFragDataLocation(&p, core::StringView(c.name)), c.location) << c.name;
    // Indices and active-uniform answers.
    core::Array<core::String> names;
    names.PushBack(core::String("scale"));
    names.PushBack(core::String("tint"));
    names.PushBack(core::String("missing"));
    core::Array<uint32_t> indices;
    // The answers keep the order of the names. An unknown name does not fail the call; it gets the
    // invalid index, and only the two found indices are passed on below.
    ASSERT_TRUE(context.GetUniformIndices(&p, names, indices));
    ASSERT_EQ(indices.Count(), 3u);
    EXPECT_EQ(indices[2], 0xFFFFFFFFu);
    core::Array<uint32_t> known;
    known.PushBack(indices[0]);
    known.PushBack(indices[1]);
    const Value sizes = context.GetActiveUniforms(&p, known, 0x8A38);
    ASSERT_EQ(sizes.kind, Value::Ints);
    // scale is an array of two.
    EXPECT_EQ(sizes.ints[0], 2);
    const Value offsets = context.GetActiveUniforms(&p, known, 0x8A3B);
    // A uniform outside any block has offset -1, while tint is the first member of its block and
    // has offset 0.
    EXPECT_EQ(offsets.ints[0], -1);
    EXPECT_EQ(offsets.ints[1], 0);
    EXPECT_EQ(context.GetActiveUniforms(&p, known, 0x8A39).kind, Value::Null);
    EXPECT_EQ(context.GetError(), gl::INVALID_ENUM);
    const uint32_t block = context.GetUniformBlockIndex(&p, "Colours");
    ASSERT_EQ(block, 0u);
    // Two vec4 of 16 bytes each. The flags differ because only the fragment shader declares the
    // block.
    EXPECT_EQ(context.GetActiveUniformBlockParameter(&p, block, 0x8A40).Signed(), 32);
    EXPECT_TRUE(context.GetActiveUniformBlockParameter(&p, block, 0x8A46).flag);
    EXPECT_FALSE(context.GetActiveUniformBlockParameter(&p, block, 0x8A44).flag);

    // Drawing needs the block's buffer; its bytes reach the shader.
    Attribute(context, p, "position", Quad, 2);
    const float half = 0.5f;
    context.SetUniformFloats(context.GetUniformLocation(&p, "scale[1]").Get(), 1, &half, 1);
    context.DrawArrays(4, 0, 6);
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION); // no buffer at binding 0
    // Fills all 32 bytes of the block. The 9s belong to the unread member, so reading at a wrong
    // offset would change the colour.
    const float tint[8] = {1.0f, 0.0f, 1.0f, 1.0f, 9, 9, 9, 9};
    core::RCPtr<Buffer> buffer = MakeBuffer(context, 0x8A11, tint, sizeof tint);
    // The block and the buffer meet at binding point 3: the program maps the block to it, and the
    // context binds the buffer there. Both calls must name the same point.
    context.UniformBlockBinding(&p, block, 3);
    context.BindBufferRange(0x8A11, 3, buffer.Get(), 0, 0, false);
    context.DrawArrays(4, 0, 6);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    // tint times scale[1] is (1, 0, 1, 1) * 0.5, about 128 in red, blue and alpha. White here
    // would mean that the output at location 1 reached the canvas.
    EXPECT_TRUE(Near(Pixel(canvas.Read(), 2, 1, 1), Bytes{128, 0, 128, 128}));
}

TEST(WebGLDraws, HugeVertexCountsAreRefusedNotWrapped)
{
    Canvas canvas(1, 1, true);
    Context& context = *canvas.context;
    // The shader reads no attributes, so no buffer limits the vertex count and the draw gets as
    // far as the size check. Multiplying gl_VertexID by zero keeps every point at the centre.
    core::RCPtr<Program> program = MakeProgram(context, R"(#version 300 es
void main() { gl_PointSize = 1.0; gl_Position = vec4(float(gl_VertexID) * 0.0, 0.0, 0.0, 1.0); }
)",
                                               R"(#version 300 es
precision mediump float;
out vec4 c;
void main() { c = vec4(1.0); }
)");
    canvas.S().FlushCommands();
    // 6 x 2^30 points per instance times 4 instances passes 2^32 many times.
    context.DrawArraysInstanced(0, 0, 1 << 30, 4);
    EXPECT_EQ(context.GetError(), gl::OUT_OF_MEMORY);
    // The refused call may leave other commands in the list, but no draw.
    for (const GPUCommand& command : canvas.S().commands)
        EXPECT_NE(command.kind, GPUCommand::Kind::Draw);
    // A count that fits draws.
    context.DrawArraysInstanced(0, 0, 1, 2);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    ASSERT_FALSE(canvas.S().commands.IsEmpty());
    // One point in each of two instances, six vertices per point.
    EXPECT_EQ(canvas.S().commands[canvas.S().commands.Count() - 1].vertexCount, 12u);
}
}
