// clear and clearBuffer* drawn for real into drawing buffers: direct clears,
// the shader clear under scissor boxes and colour masks (two passes that keep
// masked channels), depth and stencil clears and their choice of path, the
// clear program for integer targets, and the validation order of the entry
// points.

#include "ContextTestSupport.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace clear_tests
{
using namespace webgl_test;

namespace
{
    using Bytes = std::vector<uint8_t>;

    // Writes the state's fields directly instead of going through a context entry point, so
    // nothing is validated, recorded or raised as an error here; the colour matters only at the
    // next Clear.
    void SetClearColour(Context::State& s, float r, float g, float b, float a)
    {
        s.clearColor[0] = r;
        s.clearColor[1] = g;
        s.clearColor[2] = b;
        s.clearColor[3] = a;
    }

    // Counts over the whole list as it stands, so a result covers everything recorded since the
    // list was last flushed, including the painter's draws. Tests that want only their own
    // commands flush first.
    uint32_t CountKind(const Context::State& s, GPUCommand::Kind kind)
    {
        uint32_t count = 0;
        for (const GPUCommand& command : s.commands)
            count += command.kind == kind;
        return count;
    }
}

TEST(WebGLClears, ColourClearReachesEveryPixel)
{
    // Unequal sides let a mix-up of width and height show. The loop below turns i into column i %
    // 3 and row i / 3, so i = 4 checks column 1 of row 1.
    Canvas canvas(3, 2);
    SetClearColour(canvas.S(), 1.0f, 0.0f, 0.0f, 1.0f);
    canvas.context->Clear(0x4000);
    EXPECT_EQ(canvas.context->GetError(), gl::NO_ERROR);
    EXPECT_TRUE(canvas.S().framePending);
    const Bytes bytes = canvas.Read();
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(Pixel(bytes, 3, i % 3, i / 3), (Bytes{255, 0, 0, 255}));
    // This goes through the surface's display image rather than ReadPixels, so it also checks that
    // the clear reaches the presented picture. Picture counts rows from the top and Read from the
    // bottom, which makes no difference for a single colour.
    EXPECT_EQ(canvas.Picture(2, 1), (Bytes{255, 0, 0, 255}));
}

TEST(WebGLClears, EmptyMaskStillMakesTheTargetsAndMarksThemDrawn)
{
    Canvas canvas(2, 2);
    canvas.S().FlushCommands();
    canvas.Consume(); // a discarded frame waits for its clear
    // A zero mask selects no buffer, yet the call must still settle the pending clear of the
    // discarded frame. The one ClearColour counted below comes from that.
    canvas.context->Clear(0);
    EXPECT_EQ(canvas.context->GetError(), gl::NO_ERROR);
    EXPECT_FALSE(canvas.S().clearPending);
    EXPECT_TRUE(canvas.S().framePending);
    // Only the drawing buffer's own clear was recorded.
    EXPECT_EQ(CountKind(canvas.S(), GPUCommand::Kind::ClearColour), 1u);
    EXPECT_EQ(CountKind(canvas.S(), GPUCommand::Kind::Draw), 0u);

    // Depth with depthMask false clears nothing either.
    canvas.S().FlushCommands();
    // The call above has already settled the pending clear and the list was just flushed, so any
    // command found afterwards could only come from this depth clear.
    canvas.S().depthMask = false;
    canvas.context->Clear(0x0100);
    EXPECT_TRUE(canvas.S().commands.IsEmpty());
}

TEST(WebGLClears, MaskedAlphaKeepsTheAlphaChannel)
{
    Canvas canvas(2, 2);
    // The painter leaves red and green varying by quadrant and alpha at 0.4 everywhere, so each
    // channel shows whether it was kept or overwritten. Its draw stays in the list: the three
    // draws expected below are this one plus the two clear passes.
    PaintQuadrants(*canvas.context, 0.0f, 0.4f);
    canvas.S().colorMask[3] = false;
    SetClearColour(canvas.S(), 0.0f, 0.0f, 1.0f, 1.0f);
    canvas.context->Clear(0x4000);
    // A shader clear in two passes.
    EXPECT_EQ(CountKind(canvas.S(), GPUCommand::Kind::Draw), 3u);
    const Bytes bytes = canvas.Read();
    // Alpha 102 is the painted 0.4 times 255, kept by the mask. The painted red and green are gone
    // because those channels were still writable and the clear colour has zero in both.
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(Pixel(bytes, 2, i % 2, i / 2), (Bytes{0, 0, 255, 102})) << i;

    // Red masked too: the painted red survives where it was.
    PaintQuadrants(*canvas.context, 0.0f, 1.0f);
    canvas.S().colorMask[0] = false;
    canvas.S().colorMask[3] = true;
    SetClearColour(canvas.S(), 0.0f, 0.0f, 1.0f, 1.0f);
    canvas.context->Clear(0x4000);
    const Bytes second = canvas.Read();
    // Column 1 lies in the painter's red half, so its masked red stays at 255 while blue comes
    // from the clear. The pixel checked next, column 0 of row 1, was painted green and loses it,
    // since only red is masked.
    EXPECT_EQ(Pixel(second, 2, 1, 0), (Bytes{255, 0, 255, 255}));
    EXPECT_EQ(Pixel(second, 2, 0, 1), (Bytes{0, 0, 255, 255}));
}

TEST(WebGLClears, WithoutAlphaAMaskedAlphaIsADirectClear)
{
    ContextAttributes attributes;
    attributes.alpha = false;
    Canvas canvas(2, 2, false, attributes);
    // Empties the list so that commands[0] below is the clear under test and not one left from
    // setting up the canvas.
    canvas.S().FlushCommands();
    canvas.S().colorMask[3] = false;
    SetClearColour(canvas.S(), 0.0f, 1.0f, 0.0f, 0.0f);
    canvas.context->Clear(0x4000);
    ASSERT_EQ(canvas.S().commands.Count(), 1u);
    EXPECT_EQ(canvas.S().commands[0].kind, GPUCommand::Kind::ClearColour);
    // The clear colour asked for alpha 0, but a buffer without alpha has to stay opaque, so the
    // recorded value is 1 and the pixel reads back as 255.
    EXPECT_EQ(canvas.S().commands[0].clearColour[3], 1.0f);
    EXPECT_EQ(Pixel(canvas.Read(), 2, 0, 0), (Bytes{0, 255, 0, 255}));
}

TEST(WebGLClears, ScissoredClearsCoverOnlyTheBox)
{
    Canvas canvas(4, 4);
    Context::State& s = canvas.S();
    s.FlushCommands();
    s.scissorTest = true;
    // The box starts at column 1, row 2 and is 2 wide and 5 high. Clipped to the 4 by 4 target it
    // leaves columns 1 and 2 of rows 2 and 3, four pixels in all.
    s.scissorBox[0] = 1;
    s.scissorBox[1] = 2;
    s.scissorBox[2] = 2;
    s.scissorBox[3] = 5; // runs past the top: clipped
    SetClearColour(s, 1.0f, 1.0f, 1.0f, 1.0f);
    canvas.context->Clear(0x4000 | 0x0100);
    // The depth part never uses a rectangle clear of a depth-stencil view.
    EXPECT_EQ(CountKind(s, GPUCommand::Kind::ClearDepthStencil), 0u);
    const bool rectangles = TheDevice().SupportsClearView();
    // The depth part has to be drawn by a shader on every device, so at least one draw is certain;
    // how the colour is cleared may depend on the device, hence no exact count.
    EXPECT_GE(CountKind(s, GPUCommand::Kind::Draw), 1u);
    const Bytes bytes = canvas.Read();
    for (uint32_t y = 0; y < 4; ++y)
    {
        for (uint32_t x = 0; x < 4; ++x)
        {
            // Scissor rows and the rows from Read both count from the bottom, so the box is
            // compared without a flip.
            const bool inside = x >= 1 && x < 3 && y >= 2;
            EXPECT_EQ(Pixel(bytes, 4, x, y), inside ? (Bytes{255, 255, 255, 255}) : (Bytes{0, 0, 0, 0}))
                << x << ", " << y << (rectangles ? " with rectangle clears" : "");
        }
    }
    // A colour-only scissored clear is a rectangle clear where the device has them.
    canvas.context->Clear(0x4000);
    EXPECT_EQ(CountKind(s, GPUCommand::Kind::ClearColour), rectangles ? 1u : 0u);
    // A box that covers the target is a whole clear.
    s.scissorBox[0] = -1;
    // The box runs from column -1 up to 9 and from row 0 up to 4, which takes in the whole target.
    // The scissor test stays enabled, so it is the coverage alone that allows an unscissored
    // clear.
    s.scissorBox[1] = 0;
    s.scissorBox[2] = 10;
    s.scissorBox[3] = 4;
    s.FlushCommands();
    canvas.context->Clear(0x4000 | 0x0100);
    EXPECT_EQ(CountKind(s, GPUCommand::Kind::ClearDepthStencil), 1u);
    EXPECT_FALSE(s.commands[0].scissored);
}

TEST(WebGLClears, StencilClearsAndTheirKeys)
{
    ContextAttributes attributes;
    attributes.stencil = true;
    Canvas canvas(2, 2, false, attributes);
    Context::State& s = canvas.S();
    s.FlushCommands();
    // A plain pointer for comparison only; the state's depthStencilBuffer holds the reference.
    GPUTexture* depthStencil = s.depthStencilBuffer.Get();
    ASSERT_NE(depthStencil, nullptr);
    s.clearStencil = 0x35;
    // A full write mask: a direct clear, in the plain encoding.
    depthStencil->stencilKey = 9;
    canvas.context->Clear(0x0400);
    ASSERT_EQ(s.commands.Count(), 1u);
    EXPECT_EQ(s.commands[0].kind, GPUCommand::Kind::ClearDepthStencil);
    EXPECT_EQ(s.commands[0].stencilValue, 0x35);
    // Depth and stencil share one texture, so a stencil clear must leave the depth flag off or it
    // would wipe the depth values too.
    EXPECT_FALSE(s.commands[0].clearDepth);
    EXPECT_EQ(depthStencil->stencilKey, 0);
    // A partial write mask: re-keyed to the value, then a shader pass.
    s.stencilFront.writeMask = 0x0F;
    // With mask 0x0F the upper four stencil bits must survive, which a direct clear cannot do. The
    // earlier clear recorded no draw, so both draws counted below belong to this call: the
    // re-keying and the pass itself.
    canvas.context->Clear(0x0400);
    EXPECT_EQ(depthStencil->stencilKey, 0x35);
    EXPECT_EQ(CountKind(s, GPUCommand::Kind::Draw), 2u);
    const GPUCommand& pass = s.commands[s.commands.Count() - 1];
    // No colour target is bound, so the pass can touch nothing but the depth-stencil texture.
    EXPECT_EQ(pass.targetCount, 0u);
    EXPECT_EQ(pass.depthStencil.Get(), depthStencil);
    s.FlushCommands();
    EXPECT_EQ(canvas.context->GetError(), gl::NO_ERROR);
}

TEST(WebGLClears, TheClearProgramWritesIntegerTargets)
{
    Device& device = TheDevice();
    GPUTextureDesc description;
    description.storage = Storage::Integer;
    description.width = 2;
    description.height = 1;
    description.renderTarget = true;
    core::RCPtr<GPUTexture> target = device.CreateTexture(description);
    ASSERT_TRUE(target);
    // The canvas only supplies a state to record through; the draw goes to the separate integer
    // texture, not to the drawing buffer.
    Canvas canvas(1, 1);
    Context::State& s = canvas.S();
    s.FlushCommands();
    GPUCommand command;
    command.targets[0] = target;
    command.targetCount = 1;
    command.viewport[2] = 2;
    command.viewport[3] = 1;
    command.scissor[2] = 2;
    command.scissor[3] = 1;
    PipelineKey key;
    key.cullMode = uint8_t(vyr::g3d::CullMode::None);
    key.colourSource = uint8_t(vyr::g3d::BlendFactor::One);
    key.alphaSource = uint8_t(vyr::g3d::AlphaBlendFactor::One);
    const uint32_t typeCodes[1] = {2};
    uint32_t colours[8][4] = {};
    // This value needs all 32 bits, more than a float's 24-bit significand holds, so any detour
    // through float would change it.
    colours[0][0] = 0xDEADBEEFu;
    core::test::CaptureSink sink;
    bool drawn;
    {
        // The sink is in place only while the built-in draw is made. Captured lines are checked
        // before the result is asserted, so a failed draw still reports its messages.
        core::test::ScopedSink scoped(sink);
        drawn = s.DrawBuiltIn(command, typeCodes, 1, key, 0.0f, colours);
    }
    for (const std::string& line : sink.Lines())
        if (line.find("WebGL: ") != std::string::npos)
            ADD_FAILURE() << line;
    ASSERT_TRUE(drawn);
    // The read below goes straight to the device, so the recorded draw has to be submitted first.
    s.FlushCommands();
    // One 32-bit word per pixel: the 2 by 1 target is a single row of 8 bytes, which CopyRows
    // takes out whatever the row pitch is.
    uint32_t words[2] = {};
    ASSERT_TRUE(device.Read(target.Get(), [&](const uint8_t* data, uint64_t pitch)
                            { CopyRows(data, pitch, 8, 1, reinterpret_cast<uint8_t*>(words)); }));
    EXPECT_EQ(words[0], 0xDEADBEEFu);
    EXPECT_EQ(words[1], 0xDEADBEEFu);
}

TEST(WebGLClears, EntryPointValidation)
{
    Canvas canvas(1, 1, true);
    Context& context = *canvas.context;
    const float floats[4] = {0, 0, 0, 0};
    const int32_t ints[4] = {0, 0, 0, 0};
    const uint32_t uints[4] = {0, 0, 0, 0};
    struct Case
    {
        const char* name;
        std::function<void()> call;
        uint32_t error;
    };
    // The failing calls differ from an accepted one in a single respect where possible, so the
    // expected code points at one check. Three values are too few for colour, for example, while a
    // single one is enough for stencil.
    const Case cases[] = {
        {"bad mask", [&] { context.Clear(0x4001); }, gl::INVALID_VALUE},
        {"integer colour on the drawing buffer", [&] { context.ClearBufferiv(0x1800, 0, ints, 4); }, gl::INVALID_OPERATION},
        {"unsigned colour on the drawing buffer", [&] { context.ClearBufferuiv(0x1800, 0, uints, 4); }, gl::INVALID_OPERATION},
        {"draw buffer 8", [&] { context.ClearBufferfv(0x1800, 8, floats, 4); }, gl::INVALID_VALUE},
        {"depth draw buffer 1", [&] { context.ClearBufferfv(0x1801, 1, floats, 1); }, gl::INVALID_VALUE},
        {"too few values", [&] { context.ClearBufferfv(0x1800, 0, floats, 3); }, gl::INVALID_VALUE},
        {"stencil through fv", [&] { context.ClearBufferfv(0x1802, 0, floats, 4); }, gl::INVALID_ENUM},
        {"depth through uiv", [&] { context.ClearBufferuiv(0x1801, 0, uints, 4); }, gl::INVALID_ENUM},
        {"fi needs DEPTH_STENCIL", [&] { context.ClearBufferfi(0x1801, 0, 1.0f, 0); }, gl::INVALID_ENUM},
        {"fi draw buffer 1", [&] { context.ClearBufferfi(0x84F9, 1, 1.0f, 0); }, gl::INVALID_VALUE},
        {"colour float", [&] { context.ClearBufferfv(0x1800, 0, floats, 4); }, gl::NO_ERROR},
        {"stencil", [&] { context.ClearBufferiv(0x1802, 0, ints, 1); }, gl::NO_ERROR},
        {"fi", [&] { context.ClearBufferfi(0x84F9, 0, 0.5f, 3); }, gl::NO_ERROR},
    };
    for (const Case& c : cases)
    {
        c.call();
        // GetError also clears the stored error, so each case starts fresh and the accepted calls
        // at the end can expect NO_ERROR.
        EXPECT_EQ(context.GetError(), c.error) << c.name;
    }
    // An incomplete framebuffer; rasterizer discard returns quietly.
    core::RCPtr<Framebuffer> framebuffer = core::MakeRCPtr<Framebuffer>(canvas.S().id, false);
    context.BindFramebuffer(0x8D40, framebuffer.Get());
    context.Clear(0x4000);
    EXPECT_EQ(context.GetError(), gl::INVALID_FRAMEBUFFER_OPERATION);
    context.BindFramebuffer(0x8D40, nullptr);
    // The drawing buffer is bound again and the list emptied, so the final check shows that a
    // clear under rasterizer discard records nothing.
    canvas.S().FlushCommands();
    canvas.S().rasterizerDiscard = true;
    context.Clear(0x4000);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    EXPECT_TRUE(canvas.S().commands.IsEmpty());
}
}
