// The WebGL context over real canvas surfaces and the real device: creation
// and the drawing-buffer size, the attributes, the lazy clear, presentation
// into the surface (both destinations, scaling, the bottom-up rows, half
// floats and Display P3), the frame cycle with and without a preserved
// buffer, resizing, drawingBufferStorage, the error rule, loss and restore.

#include "ContextTestSupport.h"

#include "browser/webgl/Formats.h"

#include <gtest/gtest.h>

namespace context_tests
{
using namespace webgl_test;

namespace
{
    using Bytes = std::vector<uint8_t>;
}

// Width and height are clamped separately, to at least 1 and at most 16384. A 20000 x 100 canvas
// therefore gets a 16384 x 100 buffer with another aspect ratio, and a 0 x 0 canvas still gets a
// real 1 x 1 buffer.
TEST(WebGLContext, DrawingBufferSizeFollowsTheCanvasWithinItsLimits)
{
    struct Case
    {
        uint32_t canvasWidth, canvasHeight;
        int32_t width, height;
    };
    const Case cases[] = {
        {0, 0, 1, 1},
        {20000, 100, 16384, 100},
        {300, 150, 300, 150},
        {1, 0, 1, 1},
    };
    for (const Case& c : cases)
    {
        Canvas canvas(c.canvasWidth, c.canvasHeight);
        SCOPED_TRACE(testing::Message() << c.canvasWidth << " x " << c.canvasHeight);
        EXPECT_EQ(canvas.context->DrawingBufferWidth(), c.width);
        EXPECT_EQ(canvas.context->DrawingBufferHeight(), c.height);
        // ASSERT stops the test here because the next line goes through the pointer; an EXPECT
        // would carry on into a null buffer.
        ASSERT_TRUE(canvas.S().colorBuffer);
        EXPECT_EQ(canvas.S().colorBuffer->width, uint32_t(c.width));
        // Viewport and scissor box start as the whole drawing buffer in its clamped size, not the
        // canvas's: for the 20000-wide canvas both end at 16384.
        const int32_t expected[4] = {0, 0, c.width, c.height};
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(canvas.S().viewport[i], expected[i]);
            EXPECT_EQ(canvas.S().scissorBox[i], expected[i]);
        }
        // The default depth attribute gives a depth-stencil texture of the same size.
        ASSERT_TRUE(canvas.S().depthStencilBuffer);
        EXPECT_EQ(canvas.S().depthStencilBuffer->storage, Storage::D24S8);
        EXPECT_EQ(canvas.S().depthStencilBuffer->height, uint32_t(c.height));
    }
}

// Both contexts come from the same attributes object. The first is WebGL 1 and the second WebGL 2,
// so the version flag and the id are what has to differ between them.
TEST(WebGLContext, CreationStoresAttributesAndFreshIdentities)
{
    ContextAttributes attributes;
    attributes.antialias = true;
    attributes.depth = false;
    attributes.powerPreference = core::String("low-power");
    Canvas first(4, 4, false, attributes);
    Canvas second(4, 4, true, attributes);
    // The stored attributes tell what the context got, not what was asked for: antialias went in
    // as true and comes back false, while powerPreference is kept as given.
    EXPECT_FALSE(first.S().attributes.antialias);
    EXPECT_EQ(first.S().attributes.powerPreference, core::String("low-power"));
    // With depth off there is no depth-stencil texture at all, so code that uses this pointer has
    // to expect null.
    EXPECT_FALSE(first.S().depthStencilBuffer);
    EXPECT_NE(first.S().id, second.S().id);
    EXPECT_GE(first.S().id, 1u);
    EXPECT_EQ(first.S().vertexArray, first.S().defaultVertexArray);
    // The default vertex array carries the id of its State as owner, so it belongs to this context
    // just like an object that the page creates.
    EXPECT_EQ(first.S().defaultVertexArray->owner, first.S().id);
    EXPECT_EQ(first.S().transformFeedback, first.S().defaultTransformFeedback);
    EXPECT_FALSE(first.S().webgl2);
    EXPECT_TRUE(second.S().webgl2);
    EXPECT_EQ(first.context->DrawingBufferFormatEnum(), gl::RGBA8);
}

TEST(WebGLContext, LazyClearAndReadPixelsOfANewBuffer)
{
    Canvas canvas(3, 2);
    // Allocation leaves the pending clear recorded, not submitted.
    EXPECT_FALSE(canvas.S().clearPending);
    EXPECT_EQ(canvas.S().commands.Count(), 2u);
    // Reading has to submit the recorded clear first, or it would copy the texture before its
    // contents are defined. The empty command list afterwards shows that it did.
    const Bytes bytes = canvas.Read();
    EXPECT_TRUE(canvas.S().commands.IsEmpty());
    // i walks the 3 x 2 pixels row by row: i = 4 gives x = 1, y = 1.
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(Pixel(bytes, 3, i % 3, i / 3), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(canvas.context->GetError(), gl::NO_ERROR);
}

TEST(WebGLContext, WithoutAlphaTheBufferIsOpaqueEverywhere)
{
    ContextAttributes attributes;
    attributes.alpha = false;
    Canvas canvas(2, 2, false, attributes);
    EXPECT_EQ(canvas.context->DrawingBufferFormatEnum(), gl::RGB8);
    EXPECT_EQ(Pixel(canvas.Read(), 2, 1, 1), (Bytes{0, 0, 0, 255}));
    // A painted alpha of 0 still reads and presents as 255.
    PaintQuadrants(*canvas.context, 0.0f, 0.0f);
    const Bytes bytes = canvas.Read();
    // Read counts rows from the bottom, as WebGL does, so y = 1 is the top row of this 2 x 2
    // buffer. Picture counts from the top, where the same pixel is (1, 0).
    EXPECT_EQ(Pixel(bytes, 2, 1, 1), (Bytes{255, 255, 0, 255}));
    canvas.context->Present();
    EXPECT_EQ(canvas.Picture(1, 0), (Bytes{255, 255, 0, 255}));
    EXPECT_EQ(canvas.Picture(0, 1), (Bytes{0, 0, 0, 255}));
}

TEST(WebGLContext, PresentCopiesRowsBottomUpIntoEitherDestination)
{
    struct Case
    {
        const char* name;
        bool premultipliedAlpha;
        float alpha;
        // An alpha of 0.4 is 0.4 x 255 = 102 as a byte. Both alpha modes must end in the same
        // straight picture, with red and green at 255 and not scaled down by alpha.
        Bytes topRight; // the straight-alpha picture at (1, 0)
    };
    // Path A takes premultiplied pixels as they come and the surface
    // un-premultiplies them; path B writes straight pixels into the picture.
    const Case cases[] = {
        {"premultiplied", true, 1.0f, {255, 255, 0, 255}},
        {"premultiplied, partial alpha", true, 0.4f, {255, 255, 0, 102}},
        {"straight", false, 0.4f, {255, 255, 0, 102}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ContextAttributes attributes;
        attributes.premultipliedAlpha = c.premultipliedAlpha;
        Canvas canvas(2, 2, false, attributes);
        // Taken before painting, so that the comparison further down covers the whole way from the
        // drawing to the picture.
        const uint64_t generation = canvas.surface->changeCounter;
        PaintQuadrants(*canvas.context, 0.0f, c.alpha);
        EXPECT_TRUE(canvas.S().framePending);
        EXPECT_FALSE(canvas.S().commands.IsEmpty());
        // The surface presents before it hands out its picture.
        EXPECT_EQ(canvas.Picture(1, 0), c.topRight);
        // Index 1 is green and index 0 is red. Green is painted in the top half and red in the
        // right half, so rows copied in the wrong order would put green at (0, 1).
        EXPECT_EQ(canvas.Picture(0, 1)[1], 0);
        EXPECT_EQ(canvas.Picture(0, 0)[1], 255);
        EXPECT_EQ(canvas.Picture(1, 1)[0], 255);
        EXPECT_FALSE(canvas.S().framePending);
        EXPECT_TRUE(canvas.S().presented);
        // Picture was called four times but presented once: the first call cleared framePending,
        // and the later ones found nothing new to present.
        EXPECT_EQ(canvas.S().presentCount, 1u);
        EXPECT_GT(canvas.surface->changeCounter, generation);
        EXPECT_TRUE(canvas.S().commands.IsEmpty());
    }
}

TEST(WebGLContext, PresentScalesToTheCanvasByNearestPixels)
{
    // A 2 x 2 buffer on a 4 x 6 canvas: each buffer pixel covers 2 x 3
    // picture pixels.
    Canvas canvas(4, 6);
    // DrawingBufferStorage gives the buffer a size apart from the canvas's; without it both would
    // be 4 x 6 and nothing would be scaled.
    canvas.context->DrawingBufferStorage(gl::RGBA8, 2, 2);
    ASSERT_EQ(canvas.context->GetError(), gl::NO_ERROR);
    PaintQuadrants(*canvas.context, 0.0f, 1.0f);
    for (uint32_t y = 0; y < 6; ++y)
    {
        for (uint32_t x = 0; x < 4; ++x)
        {
            // Columns 0 and 1 show buffer column 0, and columns 2 and 3 show column 1; rows 0 to 2
            // show the top buffer row. Each value is exactly 0 or 255, so a filter that blends at
            // the borders would fail here.
            const Bytes expected{uint8_t(x >= 2 ? 255 : 0), uint8_t(y < 3 ? 255 : 0), 0, 255};
            EXPECT_EQ(canvas.Picture(x, y), expected) << x << ", " << y;
        }
    }
}

TEST(WebGLContext, PresentOfHalfFloatAndDisplayP3Buffers)
{
    // RGBA16F texels become bytes with rounding; 0.5 gives 128.
    {
        Canvas canvas(2, 2, true);
        // On WebGL 2, RGBA16F storage is refused until this extension is enabled, so the order of
        // these two calls matters.
        canvas.context->EnableExtension(uint32_t(Extension::EXT_color_buffer_float));
        canvas.context->DrawingBufferStorage(gl::RGBA16F, 2, 2);
        ASSERT_EQ(canvas.context->GetError(), gl::NO_ERROR);
        ASSERT_EQ(canvas.S().colorBuffer->storage, Storage::RGBA16F);
        // 0.5 x 255 is 127.5, which must go up to 128; cutting off the fraction would give 127.
        PaintQuadrants(*canvas.context, 0.5f, 1.0f);
        EXPECT_EQ(canvas.Picture(1, 0), (Bytes{255, 255, 128, 255}));
        EXPECT_EQ(canvas.Picture(0, 1), (Bytes{0, 0, 128, 255}));
    }
    // A Display P3 buffer is converted to sRGB on its way to the surface.
    {
        Canvas canvas(2, 2);
        canvas.context->SetDrawingBufferColorSpace(true);
        // Changing the colour space leaves the clear as a flag for the next use of the buffer,
        // whereas a new context has its clear in the command list already.
        EXPECT_TRUE(canvas.S().clearPending);
        PaintQuadrants(*canvas.context, 0.0f, 1.0f);
        uint8_t expected[4] = {255, 255, 0, 255};
        ConvertColorSpace(expected, 1, 1, 0);
        EXPECT_EQ(canvas.Picture(1, 0), (Bytes{expected[0], expected[1], expected[2], 255}));
    }
}

TEST(WebGLContext, FrameCycleWithAndWithoutPreservedBuffer)
{
    for (bool preserve : {false, true})
    {
        SCOPED_TRACE(preserve ? "preserved" : "discarded");
        ContextAttributes attributes;
        attributes.preserveDrawingBuffer = preserve;
        Canvas canvas(2, 2, false, attributes);
        PaintQuadrants(*canvas.context, 0.0f, 1.0f);
        EXPECT_EQ(canvas.Picture(1, 0), (Bytes{255, 255, 0, 255}));
        canvas.Consume();
        // The second paint shows a blank canvas unless the buffer is kept.
        const Bytes second = canvas.Picture(1, 0);
        EXPECT_EQ(second, preserve ? (Bytes{255, 255, 0, 255}) : (Bytes{0, 0, 0, 0}));
        // The count stays at 1 in both modes. Nothing was drawn after the first frame, so the
        // second picture, blank or kept, comes without another present.
        EXPECT_EQ(canvas.S().presentCount, 1u);
        // The discarded buffer is cleared lazily, ahead of its next use.
        EXPECT_EQ(Pixel(canvas.Read(), 2, 1, 1), preserve ? (Bytes{255, 255, 0, 255}) : (Bytes{0, 0, 0, 0}));
    }
}

TEST(WebGLContext, DrawingStaysUnpresentedUntilAFrameCarriesIt)
{
    // A picture of the page waits on this: the cleared buffer a new context presents is no
    // drawing, and once one drawn frame has been presented later frames never hold it again.
    Canvas canvas(2, 2);
    EXPECT_FALSE(canvas.context->DrawingUnpresented());
    canvas.Picture(0, 0);
    EXPECT_FALSE(canvas.context->DrawingUnpresented());
    canvas.Consume();
    PaintQuadrants(*canvas.context, 0.0f, 1.0f);
    EXPECT_TRUE(canvas.context->DrawingUnpresented());
    EXPECT_EQ(canvas.Picture(1, 0), (Bytes{255, 255, 0, 255}));
    EXPECT_FALSE(canvas.context->DrawingUnpresented());
    canvas.Consume();
    PaintQuadrants(*canvas.context, 0.0f, 1.0f);
    EXPECT_FALSE(canvas.context->DrawingUnpresented());
    // A lost context shows nothing more, so it holds nothing.
    Canvas lost(2, 2);
    PaintQuadrants(*lost.context, 0.0f, 1.0f);
    EXPECT_TRUE(lost.context->DrawingUnpresented());
    // The drawing is still unpresented when the context is lost. The answer must turn false with
    // the loss, or a caller waiting for that frame would wait for one that cannot come.
    lost.context->LoseContext();
    EXPECT_FALSE(lost.context->DrawingUnpresented());
}

TEST(WebGLContext, ResizeClearsOnlyWhenTheSizeChanges)
{
    Canvas canvas(2, 2);
    // A marker for a viewport that the page has set: it must still be 1 after both resizes, where
    // a reset to the buffer size would make it 2 or 3.
    canvas.S().viewport[2] = 1;
    PaintQuadrants(*canvas.context, 0.0f, 1.0f);
    canvas.context->Present();
    // The address is kept because a resize to the same size must leave the texture itself in
    // place, not just make an equal one.
    GPUTexture* before = canvas.S().colorBuffer.Get();
    canvas.surface->Resize(2, 2);
    EXPECT_EQ(canvas.S().colorBuffer.Get(), before);
    EXPECT_EQ(Pixel(canvas.Read(), 2, 1, 1), (Bytes{255, 255, 0, 255}));

    // Read after the Read above, so that its submission is not counted and the growth seen below
    // comes from the resize.
    const uint64_t flushes = canvas.S().submitCount;
    canvas.surface->Resize(3, 5);
    EXPECT_GT(canvas.S().submitCount, flushes);
    EXPECT_EQ(canvas.context->DrawingBufferWidth(), 3);
    EXPECT_EQ(canvas.context->DrawingBufferHeight(), 5);
    // The cleared buffer is due for presenting although nothing was drawn into it, so the canvas
    // does not go on showing the old picture.
    EXPECT_TRUE(canvas.S().framePending);
    EXPECT_EQ(canvas.S().viewport[2], 1);
    EXPECT_EQ(Pixel(canvas.Read(), 3, 2, 4), (Bytes{0, 0, 0, 0}));
}

TEST(WebGLContext, DrawingBufferStorageChecks)
{
    struct Case
    {
        const char* name;
        bool webgl2;
        // Without alpha the call fails with INVALID_OPERATION before the format is looked at: an
        // unknown format gives that same error, not INVALID_ENUM.
        bool alpha;
        int extension; // enabled first, -1 none
        uint32_t format;
        // Signed and 64 bits wide, so that -1 and 16385 reach the range check as they are and do
        // not wrap into a valid size.
        int64_t width, height;
        uint32_t error;
    };
    const Case cases[] = {
        {"half float without its extension", false, true, -1, gl::RGBA16F, 10, 10, gl::INVALID_ENUM},
        {"half float with it", false, true, int(Extension::EXT_color_buffer_half_float), gl::RGBA16F, 10, 10, gl::NO_ERROR},
        {"WebGL 2 float needs EXT_color_buffer_float", true, true, int(Extension::EXT_color_buffer_half_float), gl::RGBA16F, 4, 4, gl::INVALID_ENUM},
        {"no alpha", false, false, -1, gl::RGBA8, 4, 4, gl::INVALID_OPERATION},
        {"no alpha, bad format too", false, false, -1, 0x1234, 4, 4, gl::INVALID_OPERATION},
        {"sRGB on WebGL 1 without EXT_sRGB", false, true, -1, gl::SRGB8_ALPHA8, 4, 4, gl::INVALID_ENUM},
        {"sRGB on WebGL 2", true, true, -1, gl::SRGB8_ALPHA8, 4, 4, gl::NO_ERROR},
        {"too wide", false, true, -1, gl::RGBA8, 16385, 4, gl::INVALID_VALUE},
        {"negative", false, true, -1, gl::RGBA8, 4, -1, gl::INVALID_VALUE},
        {"zero is one", false, true, -1, gl::RGBA8, 0, 7, gl::NO_ERROR},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ContextAttributes attributes;
        attributes.alpha = c.alpha;
        Canvas canvas(8, 8, c.webgl2, attributes);
        if (c.extension >= 0)
            canvas.context->EnableExtension(uint32_t(c.extension));
        // A refused call must leave the 8 x 8 buffer alone. The width is enough to tell, as none
        // of the refused cases asks for a width of 8.
        canvas.context->DrawingBufferStorage(c.format, c.width, c.height);
        EXPECT_EQ(canvas.context->GetError(), c.error);
        if (c.error == gl::NO_ERROR)
        {
            // A size of 0 is raised to 1 and is no error: 0 x 7 becomes 1 x 7.
            EXPECT_EQ(canvas.context->DrawingBufferWidth(), c.width == 0 ? 1 : int32_t(c.width));
            EXPECT_EQ(canvas.context->DrawingBufferHeight(), int32_t(c.height));
            EXPECT_EQ(canvas.context->DrawingBufferFormatEnum(), c.format);
            EXPECT_TRUE(canvas.S().framePending);
        }
        else
            EXPECT_EQ(canvas.context->DrawingBufferWidth(), 8);
    }
}

// One error is held at a time. The second SetError is dropped and not queued, so after
// INVALID_VALUE has been read the next call answers NO_ERROR.
TEST(WebGLContext, TheFirstErrorWinsUntilRead)
{
    Canvas canvas(1, 1);
    Context::State& s = canvas.S();
    s.SetError(gl::INVALID_VALUE);
    s.SetError(gl::INVALID_ENUM);
    EXPECT_EQ(canvas.context->GetError(), gl::INVALID_VALUE);
    EXPECT_EQ(canvas.context->GetError(), gl::NO_ERROR);
}

TEST(WebGLContext, ObjectValidation)
{
    Canvas canvas(1, 1);
    // A second live context, whose program carries another owner id and so has to be refused by
    // the first.
    Canvas other(1, 1);
    Context::State& s = canvas.S();
    core::RCPtr<Program> mine = canvas.context->CreateProgram();
    core::RCPtr<Program> theirs = other.context->CreateProgram();
    core::RCPtr<Shader> shader = core::MakeRCPtr<Shader>(s.id, false);
    // Null passes without an error, since binding null is how WebGL unbinds.
    EXPECT_TRUE(s.ValidateObject(nullptr));
    EXPECT_TRUE(s.ValidateObject(mine.Get()));
    EXPECT_FALSE(s.ValidateObject(theirs.Get()));
    EXPECT_EQ(canvas.context->GetError(), gl::INVALID_OPERATION);
    // Deleted: refused unless current or attached.
    mine->deleted = true;
    shader->deleted = true;
    EXPECT_FALSE(s.ValidateObject(mine.Get()));
    EXPECT_EQ(canvas.context->GetError(), gl::INVALID_VALUE);
    // Being the current program keeps a deleted program usable, as in OpenGL, where deletion takes
    // effect once the object is no longer in use.
    s.program = mine;
    EXPECT_TRUE(s.ValidateObject(mine.Get()));
    EXPECT_FALSE(s.ValidateObject(shader.Get()));
    mine->Attach(shader.Get(), true);
    EXPECT_TRUE(s.ValidateObject(shader.Get()));
    // This error comes from the shader's refusal before it was attached. The successful check
    // after that neither added an error nor took this one away.
    EXPECT_EQ(canvas.context->GetError(), gl::INVALID_VALUE);
}

TEST(WebGLContext, LossHidesEarlierErrorsAndSilencesOperations)
{
    Canvas canvas(4, 4);
    Context& context = *canvas.context;
    // An error from before the loss, which must not come out of GetError later: the loss hides it
    // for good.
    context.S().SetError(gl::INVALID_ENUM);
    PaintQuadrants(context, 0.0f, 1.0f);
    ASSERT_TRUE(context.LoseContext());
    // The recorded work was submitted, not dropped.
    EXPECT_TRUE(context.S().commands.IsEmpty());
    // A second loss records INVALID_OPERATION, which the pending
    // CONTEXT_LOST_WEBGL hides; once that was read, the next one shows.
    EXPECT_FALSE(context.LoseContext());
    EXPECT_EQ(context.GetError(), gl::CONTEXT_LOST_WEBGL);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    EXPECT_FALSE(context.LoseContext());
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);

    EXPECT_EQ(context.DrawingBufferWidth(), 0);
    EXPECT_EQ(context.DrawingBufferHeight(), 0);
    // The arguments are bad on purpose. If these calls looked at them before looking at the loss,
    // an error would be recorded and show up in the GetError below.
    context.Enable(0x1234, true);
    context.BindTexture(0x1234, nullptr);
    context.DrawingBufferStorage(0x1234, 1, 1);
    EXPECT_EQ(context.GetParameter(0x0BA2).kind, Value::Null);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    core::RCPtr<Program> program = context.CreateProgram();
    // A lost context still returns an object and not null, but one already marked as deleted.
    EXPECT_TRUE(program->deleted);
    core::Array<core::String> names;
    EXPECT_FALSE(context.GetSupportedExtensions(names));
    EXPECT_EQ(context.GetExtension("WEBGL_lose_context"), -1);
    // A lost context presents nothing.
    context.S().framePending = true;
    // framePending was set by hand, which leaves the loss as the one thing that can stop this
    // present.
    context.Present();
    EXPECT_EQ(context.S().presentCount, 0u);
}

TEST(WebGLContext, RestoreGivesANewStateWithOnlyLoseContextEnabled)
{
    Canvas canvas(4, 4, true);
    Context& context = *canvas.context;
    EXPECT_FALSE(context.RestoreContext());
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);

    context.EnableExtension(uint32_t(Extension::EXT_color_buffer_float));
    context.EnableExtension(uint32_t(Extension::WEBGL_lose_context));
    // These two settings live in the State, which a restore replaces, so they have to be carried
    // over to the new one; the extension flags are not.
    context.S().unpackDisplayP3 = true;
    context.S().extendedToneMapping = true;
    const uint64_t oldId = context.S().id;
    core::RCPtr<Texture> texture = core::MakeRCPtr<Texture>(oldId, false);
    ASSERT_TRUE(context.LoseContext());
    ASSERT_TRUE(context.RestoreContext());

    Context::State& s = context.S();
    EXPECT_FALSE(s.lost);
    // The new id is what makes the old objects foreign: nothing has to visit them, because their
    // owner no longer matches.
    EXPECT_NE(s.id, oldId);
    EXPECT_TRUE(s.webgl2);
    EXPECT_TRUE(s.colorBuffer);
    EXPECT_EQ(context.DrawingBufferWidth(), 4);
    EXPECT_TRUE(s.unpackDisplayP3);
    EXPECT_TRUE(s.extendedToneMapping);
    // CONTEXT_LOST_WEBGL was never read after the loss, yet it is gone: the pending error went
    // away with the old State.
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    for (uint32_t i = 0; i < ExtensionCount; ++i)
        EXPECT_EQ(s.extensions[i], i == uint32_t(Extension::WEBGL_lose_context)) << ExtensionNames[i];
    // Objects of the old State fail the owner test.
    context.BindTexture(0x0DE1, texture.Get());
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);
}

TEST(WebGLContext, ALostDeviceLosesTheContextAtItsNextFlush)
{
    Canvas canvas(2, 2);
    Context& context = *canvas.context;
    context.S().SetError(gl::INVALID_ENUM);
    PaintQuadrants(context, 0.0f, 1.0f);
    // Told as the device tells its observers, possibly from another thread.
    context.DeviceLost(&TheDevice());
    // The notice by itself changes nothing visible. The context acts on it at its next flush, here
    // inside Present, so its state does not change under code that is using it.
    EXPECT_FALSE(context.S().lost);
    EXPECT_FALSE(context.TakeLossEvent());
    context.Present();
    EXPECT_TRUE(context.S().lost);
    EXPECT_TRUE(context.S().commands.IsEmpty());
    EXPECT_EQ(context.S().presentCount, 0u);
    EXPECT_EQ(context.GetError(), gl::CONTEXT_LOST_WEBGL);
    // The loss event is handed out once; taking it resets it, so that a page is told of one loss a
    // single time.
    EXPECT_TRUE(context.TakeLossEvent());
    EXPECT_FALSE(context.TakeLossEvent());
    // Restoring makes a working drawing buffer again.
    ASSERT_TRUE(context.RestoreContext());
    PaintQuadrants(context, 0.0f, 1.0f);
    EXPECT_EQ(Pixel(canvas.Read(), 2, 1, 1), (Bytes{255, 255, 0, 255}));
    EXPECT_FALSE(context.S().lost);
}
}
