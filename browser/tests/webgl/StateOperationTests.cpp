// The context's state operations: buffer, framebuffer, texture and vertex
// array bindings with their owner and kind rules, deletion and the
// unbinding it implies, capabilities, blend and stencil functions, the
// attribute pointers and values, the extension set and the references that
// keep script wrappers alive.

#include "ContextTestSupport.h"

#include <gtest/gtest.h>

namespace state_operation_tests
{
using namespace webgl_test;

namespace
{
    constexpr uint32_t ArrayBuffer = 0x8892;
    constexpr uint32_t ElementArrayBuffer = 0x8893;
    constexpr uint32_t CopyReadBuffer = 0x8F36;
    constexpr uint32_t UniformBuffer = 0x8A11;
    constexpr uint32_t Texture2D = 0x0DE1;
    constexpr uint32_t TextureCube = 0x8513;
    constexpr uint32_t Texture3D = 0x806F;

    // Makes an object owned by the canvas's context without going through the context's create
    // calls. The owner id has to match, or the owner check would refuse the object before the rule
    // under test is reached.
    template <typename T>
    core::RCPtr<T> Made(Canvas& canvas)
    {
        return core::MakeRCPtr<T>(canvas.S().id, false);
    }
}

TEST(WebGLStateOperations, BufferBindingRules)
{
    Canvas canvas(1, 1, true);
    Context& context = *canvas.context;
    core::RCPtr<Buffer> elements = Made<Buffer>(canvas);
    core::RCPtr<Buffer> general = Made<Buffer>(canvas);
    struct Step
    {
        uint32_t target;
        Buffer* buffer;
        uint32_t error;
    };
    // The steps build on each other. The first bind settles a buffer's kind: elements becomes an
    // index buffer, so ArrayBuffer refuses it while CopyReadBuffer takes it, and general becomes a
    // data buffer through UniformBuffer, so ElementArrayBuffer refuses it. Null carries no kind
    // and simply unbinds.
    const Step steps[] = {
        {ElementArrayBuffer, elements.Get(), gl::NO_ERROR},
        {ArrayBuffer, elements.Get(), gl::INVALID_OPERATION},
        {CopyReadBuffer, elements.Get(), gl::NO_ERROR},
        {UniformBuffer, general.Get(), gl::NO_ERROR},
        {ElementArrayBuffer, general.Get(), gl::INVALID_OPERATION},
        {0x1234, general.Get(), gl::INVALID_ENUM},
        {ArrayBuffer, nullptr, gl::NO_ERROR},
    };
    for (const Step& step : steps)
    {
        context.BindBuffer(step.target, step.buffer);
        EXPECT_EQ(context.GetError(), step.error) << std::hex << step.target;
    }
    // The element binding lives in the vertex array, not in the context's own state. It still
    // names elements, so the refused bind of general changed nothing.
    EXPECT_EQ(canvas.S().vertexArray->elementArrayBuffer, elements);
    EXPECT_EQ(canvas.S().copyReadBuffer, elements);
    EXPECT_EQ(canvas.S().uniformBuffer, general);
    EXPECT_TRUE(general->everBound);
    // WebGL 1 knows only the two vertex targets; another context's buffer is refused.
    Canvas webgl1(1, 1);
    // The target is checked even when the buffer is null.
    webgl1.context->BindBuffer(UniformBuffer, nullptr);
    EXPECT_EQ(webgl1.context->GetError(), gl::INVALID_ENUM);
    webgl1.context->BindBuffer(ArrayBuffer, general.Get());
    EXPECT_EQ(webgl1.context->GetError(), gl::INVALID_OPERATION);
}

TEST(WebGLStateOperations, TextureTargetsAreFixedByTheFirstValidBind)
{
    Canvas canvas(1, 1);
    Context& context = *canvas.context;
    core::RCPtr<Texture> texture = Made<Texture>(canvas);
    context.BindTexture(Texture3D, texture.Get());
    EXPECT_EQ(context.GetError(), gl::INVALID_ENUM);
    // A refused bind must not settle the target. Had it done so, the valid bind to Texture2D below
    // would fail.
    EXPECT_EQ(texture->target, 0u);
    context.BindTexture(Texture2D, texture.Get());
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    context.BindTexture(TextureCube, texture.Get());
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);
    // The refused cube bind neither removed the texture from its first place nor put it in a
    // second one.
    EXPECT_EQ(canvas.S().textureUnits[0].textures[0], texture);
    EXPECT_FALSE(canvas.S().textureUnits[0].textures[1]);
    // Deleted textures do not bind.
    core::RCPtr<Texture> deleted = Made<Texture>(canvas);
    // This texture has no target yet, so the flag alone explains the refusal. Binding a deleted
    // object is INVALID_OPERATION, not the INVALID_VALUE that ObjectCheckError gives for Deleted.
    deleted->deleted = true;
    context.BindTexture(Texture2D, deleted.Get());
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);
}

TEST(WebGLStateOperations, DeletionUnbindsFromTheBoundStateOnly)
{
    Canvas canvas(1, 1, true);
    Context& context = *canvas.context;
    Context::State& s = canvas.S();

    // A texture bound on unit 5 while unit 0 is active.
    core::RCPtr<Texture> texture = Made<Texture>(canvas);
    // The state stores the unit as a plain index, not as a GL enum.
    s.activeTexture = 5;
    context.BindTexture(Texture2D, texture.Get());
    // Unit 0 is made active again so that the deletion has to search the other units as well to
    // find the texture.
    s.activeTexture = 0;
    core::RCPtr<Framebuffer> framebuffer = Made<Framebuffer>(canvas);
    framebuffer->attachments[0].texture = texture;
    // The framebuffer must be bound, since deletion clears attachments in bound framebuffers.
    context.BindFramebuffer(0x8D40, framebuffer.Get());
    context.DeleteTexture(texture.Get());
    // The local pointer keeps the object alive, so its flag can still be read after the deletion.
    EXPECT_TRUE(texture->deleted);
    EXPECT_FALSE(s.textureUnits[5].textures[0]);
    EXPECT_FALSE(framebuffer->attachments[0].texture);

    // A buffer used by an unbound vertex array keeps its place there.
    core::RCPtr<Buffer> buffer = Made<Buffer>(canvas);
    core::RCPtr<VertexArray> other = Made<VertexArray>(canvas);
    // The order matters here: the vertex array is bound first so that the pointer call writes into
    // it, and the buffer before the pointer call, because a created vertex array refuses a pointer
    // without one.
    context.BindVertexArray(other.Get());
    context.BindBuffer(ArrayBuffer, buffer.Get());
    ASSERT_TRUE(context.VertexAttribPointer(3, 4, gl::FLOAT, false, false, 0, 0));
    // Null brings back the default vertex array. From here on, other is unbound and out of the
    // deletion's reach.
    context.BindVertexArray(nullptr);
    s.uniformBufferBindings[2] = {buffer, 16, 32};
    context.DeleteBuffer(buffer.Get());
    EXPECT_FALSE(s.arrayBuffer);
    EXPECT_FALSE(s.uniformBufferBindings[2].buffer);
    // Deletion clears the binding's buffer but leaves its offset, so an offset alone does not mean
    // that something is bound.
    EXPECT_EQ(s.uniformBufferBindings[2].offset, 16);
    // The unbound array keeps its reference to the deleted buffer, which therefore lives on until
    // the attribute lets go of it.
    EXPECT_EQ(other->attributes[3].buffer, buffer);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);

    // The default vertex array cannot be deleted; a bound one falls back.
    context.DeleteVertexArray(s.defaultVertexArray.Get());
    EXPECT_FALSE(s.defaultVertexArray->deleted);
    context.BindVertexArray(other.Get());
    context.DeleteVertexArray(other.Get());
    // Deleting the bound array puts the default one in its place, so code that reads s.vertexArray
    // does not find null.
    EXPECT_EQ(s.vertexArray, s.defaultVertexArray);
    context.BindVertexArray(other.Get());
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);

    // Another context's object; a second delete does nothing.
    Canvas second(1, 1, true);
    core::RCPtr<Renderbuffer> theirs = Made<Renderbuffer>(second);
    // The owner check comes before any change, so the other context's renderbuffer keeps its flag
    // clear.
    context.DeleteRenderbuffer(theirs.Get());
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);
    EXPECT_FALSE(theirs->deleted);
    // The texture was deleted above. Repeating the call is silent and records no error.
    context.DeleteTexture(texture.Get());
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
}

TEST(WebGLStateOperations, FramebufferTargetsByVersion)
{
    Canvas webgl1(1, 1);
    Canvas webgl2(1, 1, true);
    core::RCPtr<Framebuffer> a = Made<Framebuffer>(webgl1);
    core::RCPtr<Framebuffer> b = Made<Framebuffer>(webgl2);
    // WebGL 1 refuses this separate read target. Its single framebuffer target, used next, sets
    // the draw and read bindings together.
    webgl1.context->BindFramebuffer(0x8CA8, a.Get());
    EXPECT_EQ(webgl1.context->GetError(), gl::INVALID_ENUM);
    webgl1.context->BindFramebuffer(0x8D40, a.Get());
    EXPECT_EQ(webgl1.S().drawFramebuffer, a);
    EXPECT_EQ(webgl1.S().readFramebuffer, a);
    webgl2.context->BindFramebuffer(0x8CA8, b.Get());
    EXPECT_EQ(webgl2.S().readFramebuffer, b);
    // On WebGL 2 the read target leaves the draw binding alone, so the two can name different
    // framebuffers.
    EXPECT_FALSE(webgl2.S().drawFramebuffer);
    EXPECT_TRUE(b->everBound);
    // The framebuffer a belongs to the WebGL 1 context, so the owner check refuses it although the
    // target is valid.
    webgl2.context->BindFramebuffer(0x8D40, a.Get());
    EXPECT_EQ(webgl2.context->GetError(), gl::INVALID_OPERATION);
}

TEST(WebGLStateOperations, BlendAndStencilFunctions)
{
    Canvas canvas(1, 1);
    Context& context = *canvas.context;
    Context::State& s = canvas.S();
    // The arguments are source and destination for colour, then the same for alpha. This pair of
    // constant factors may not be combined for colour, but the next call shows that alpha takes
    // it.
    context.BlendFunc(0x8001, 0x8003, 1, 0);
    EXPECT_EQ(context.GetError(), gl::INVALID_OPERATION);
    context.BlendFunc(1, 0, 0x8001, 0x8003);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    EXPECT_EQ(s.blendSrcAlpha, 0x8001u);
    // The factor 0x0308 is refused as a destination and accepted as a source two lines down, so
    // the two positions need separate lists of valid values.
    context.BlendFunc(1, 0x0308, 1, 0);
    EXPECT_EQ(context.GetError(), gl::INVALID_ENUM);
    context.BlendFunc(0x0308, 0, 1, 0);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);

    // One invalid equation of the two refuses the whole call. The same 0x8007 passes after
    // EXT_blend_minmax is enabled.
    context.BlendEquation(0x8007, 0x8006);
    EXPECT_EQ(context.GetError(), gl::INVALID_ENUM);
    context.EnableExtension(uint32_t(Extension::EXT_blend_minmax));
    context.BlendEquation(0x8007, 0x8008);
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);
    EXPECT_EQ(s.blendEquationRGB, 0x8007u);

    context.StencilFuncSeparate(0x0405, 0x0202, 7, 0x0F);
    EXPECT_EQ(s.stencilBack.ref, 7);
    EXPECT_EQ(s.stencilBack.valueMask, 0x0Fu);
    // The call named the back face only, so the front must still have its initial function.
    EXPECT_EQ(s.stencilFront.func, 0x0207u);
    // The compare functions end at 0x0207, so 0x0208 is the first value past the range.
    context.StencilFuncSeparate(0x0408, 0x0208, 1, 1);
    EXPECT_EQ(context.GetError(), gl::INVALID_ENUM);
    // The operations are given in the order stencil fail, depth fail, pass. This face value
    // reaches both sides, so one field is checked on the front and another on the back.
    context.StencilOpSeparate(0x0408, 0x1E01, 0x8507, 0);
    EXPECT_EQ(s.stencilFront.fail, 0x1E01u);
    EXPECT_EQ(s.stencilBack.depthFail, 0x8507u);
    // Only the middle operation is invalid, and that is enough for an error.
    context.StencilOpSeparate(0x0404, 0x1E00, 0x1234, 0x1E00);
    EXPECT_EQ(context.GetError(), gl::INVALID_ENUM);
}

TEST(WebGLStateOperations, Capabilities)
{
    Canvas webgl1(1, 1);
    Canvas webgl2(1, 1, true);
    webgl1.context->Enable(0x0BE2, true);
    EXPECT_TRUE(webgl1.S().blend);
    EXPECT_TRUE(webgl1.context->IsEnabled(0x0BE2));
    // Enable also turns capabilities off, through its second argument. Dither starts on, so
    // switching it off is the change that can be seen.
    webgl1.context->Enable(0x0BD0, false);
    EXPECT_FALSE(webgl1.S().dither);
    webgl1.context->Enable(0x1234, true);
    EXPECT_EQ(webgl1.context->GetError(), gl::INVALID_ENUM);
    // A capability that this version lacks gives false and also records an error, unlike one that
    // is merely off. WebGL 2 knows the same value.
    EXPECT_FALSE(webgl1.context->IsEnabled(0x8C89));
    EXPECT_EQ(webgl1.context->GetError(), gl::INVALID_ENUM);
    webgl2.context->Enable(0x8C89, true);
    EXPECT_TRUE(webgl2.context->IsEnabled(0x8C89));
    EXPECT_EQ(webgl2.context->GetError(), gl::NO_ERROR);
}

TEST(WebGLStateOperations, VertexAttribPointerChecksInOrder)
{
    struct Case
    {
        const char* name;
        bool webgl2;
        bool bindBuffer;
        uint32_t index;
        int32_t size;
        uint32_t type;
        bool integer;
        int32_t stride;
        int64_t offset;
        uint32_t error;
    };
    // Where a row breaks several rules, its error shows which check runs first. INT on WebGL 1
    // also has stride 256 and offset 2, yet the type's INVALID_ENUM wins. Alignment goes by the
    // component's size: offset 2 is no multiple of FLOAT's 4 bytes, and stride 3 no multiple of
    // SHORT's 2.
    const Case cases[] = {
        {"misaligned float offset", false, true, 0, 3, gl::FLOAT, false, 12, 2, gl::INVALID_OPERATION},
        {"stride too large", false, true, 0, 3, gl::FLOAT, false, 256, 0, gl::INVALID_VALUE},
        {"INT on WebGL 1, type first", false, true, 0, 3, gl::INT, false, 256, 2, gl::INVALID_ENUM},
        {"INT on WebGL 2", true, true, 0, 3, gl::INT, false, 12, 4, gl::NO_ERROR},
        {"packed needs size 4", true, true, 0, 3, gl::UNSIGNED_INT_2_10_10_10_REV, false, 0, 0, gl::INVALID_OPERATION},
        {"integer FLOAT", true, true, 0, 4, gl::FLOAT, true, 0, 0, gl::INVALID_ENUM},
        {"short stride odd", false, true, 0, 2, gl::SHORT, false, 3, 0, gl::INVALID_OPERATION},
        {"index 16", false, true, 16, 2, gl::FLOAT, false, 0, 0, gl::INVALID_VALUE},
        {"size 5", false, true, 0, 5, gl::FLOAT, false, 0, 0, gl::INVALID_VALUE},
        {"negative offset", false, true, 0, 1, gl::BYTE, false, 0, -1, gl::INVALID_VALUE},
        {"no buffer, offset 0", false, false, 0, 4, gl::FLOAT, false, 0, 0, gl::NO_ERROR},
        {"no buffer, offset 4", false, false, 0, 4, gl::FLOAT, false, 0, 4, gl::INVALID_OPERATION},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh context, so no binding or error carries over.
        Canvas canvas(1, 1, c.webgl2);
        core::RCPtr<Buffer> buffer = Made<Buffer>(canvas);
        if (c.bindBuffer)
            canvas.context->BindBuffer(ArrayBuffer, buffer.Get());
        const bool accepted =
            canvas.context->VertexAttribPointer(c.index, c.size, c.type, true, c.integer, c.stride, c.offset);
        // The returned flag and the recorded error must agree: true exactly when there is no
        // error.
        EXPECT_EQ(accepted, c.error == gl::NO_ERROR);
        EXPECT_EQ(canvas.context->GetError(), c.error);
        // Refused rows are skipped because nothing was stored for them. The row with index 16
        // would also read past the 16 attributes.
        if (accepted)
        {
            const VertexAttrib& attribute = canvas.S().vertexArray->attributes[c.index];
            EXPECT_EQ(attribute.size, uint32_t(c.size));
            EXPECT_EQ(attribute.type, c.type);
            EXPECT_EQ(attribute.offset, uint64_t(c.offset));
            // The attribute takes whatever is bound to ArrayBuffer at the time of the call. With
            // nothing bound, the default vertex array stores null for offset 0.
            EXPECT_EQ(attribute.buffer.Get(), c.bindBuffer ? buffer.Get() : nullptr);
            // Setting a pointer does not enable the attribute.
            EXPECT_FALSE(attribute.enabled);
        }
    }
    // Without a buffer a created vertex array refuses even offset 0.
    Canvas canvas(1, 1, true);
    core::RCPtr<VertexArray> array = Made<VertexArray>(canvas);
    canvas.context->BindVertexArray(array.Get());
    EXPECT_FALSE(canvas.context->VertexAttribPointer(0, 4, gl::FLOAT, false, false, 0, 0));
    EXPECT_EQ(canvas.context->GetError(), gl::INVALID_OPERATION);
}

TEST(WebGLStateOperations, VertexAttribValues)
{
    Canvas canvas(1, 1);
    const float values[2] = {5.0f, 6.0f};
    // The arguments are the index, the number of components, the values and how many values there
    // are. Missing components are filled from 0, 0, 0, 1, so 5 and 6 become 5, 6, 0, 1.
    canvas.context->VertexAttribfv(1, 2, values, 2);
    const VertexAttribValue& value = canvas.S().vertexAttribValues[1];
    EXPECT_EQ(value.type, gl::FLOAT);
    const float expected[4] = {5.0f, 6.0f, 0.0f, 1.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(value.floats[i], expected[i]);
    // Three components are asked for but just two values are given. The call must refuse, or it
    // would read past the end of the array.
    canvas.context->VertexAttribfv(1, 3, values, 2);
    EXPECT_EQ(canvas.context->GetError(), gl::INVALID_VALUE);
    canvas.context->VertexAttribfv(16, 1, values, 2);
    EXPECT_EQ(canvas.context->GetError(), gl::INVALID_VALUE);
}

TEST(WebGLStateOperations, ExtensionsByVersion)
{
    Canvas webgl1(1, 1);
    Canvas webgl2(1, 1, true);
    // Names match without regard to case, and the answer is the extension's number, with -1 for
    // one that is not available.
    EXPECT_EQ(webgl1.context->GetExtension("oes_texture_float"), int32_t(Extension::OES_texture_float));
    // Getting OES_texture_float also enabled WEBGL_color_buffer_float, which was never asked for
    // by name.
    EXPECT_TRUE(webgl1.S().extensions[uint32_t(Extension::WEBGL_color_buffer_float)]);
    EXPECT_EQ(webgl2.context->GetExtension("OES_texture_float"), -1);
    EXPECT_EQ(webgl2.context->GetExtension("EXT_color_buffer_float"), int32_t(Extension::EXT_color_buffer_float));
    EXPECT_EQ(webgl1.context->GetExtension("EXT_color_buffer_float"), -1);
    EXPECT_EQ(webgl1.context->GetExtension("KHR_parallel_shader_compile"), -1);
    EXPECT_EQ(webgl1.context->GetExtension("WEBGL_UNUSED"), -1);
    // The whole name has to match. One extra character after a valid name is refused.
    EXPECT_EQ(webgl1.context->GetExtension("WEBGL_lose_context_"), -1);

    core::Array<core::String> names1, names2;
    ASSERT_TRUE(webgl1.context->GetSupportedExtensions(names1));
    ASSERT_TRUE(webgl2.context->GetSupportedExtensions(names2));
    // The totals are exact, so offering or dropping an extension for either version means changing
    // these numbers.
    EXPECT_EQ(names1.Count(), 24u);
    EXPECT_EQ(names2.Count(), 10u);
    EXPECT_EQ(names1[0], core::String("ANGLE_instanced_arrays"));
    EXPECT_EQ(names2[0], core::String("EXT_color_buffer_float"));
    EXPECT_EQ(names2[names2.Count() - 1], core::String("WEBGL_lose_context"));
}

TEST(WebGLStateOperations, ReferencesAndContainers)
{
    Canvas canvas(1, 1, true);
    Context& context = *canvas.context;
    core::RCPtr<Program> program = context.CreateProgram();
    EXPECT_EQ(program->owner, canvas.S().id);
    EXPECT_FALSE(program->deleted);
    // Set directly in the state, so the program needs neither shaders nor linking to count as
    // current.
    canvas.S().program = program;
    core::RCPtr<Buffer> buffer = Made<Buffer>(canvas);
    context.BindBuffer(ArrayBuffer, buffer.Get());
    // The buffer is now reachable in two ways. Both places are checked below, so the list must not
    // merge duplicates.
    canvas.S().defaultVertexArray->attributes[2].buffer = buffer;

    core::Array<Object*> containers;
    canvas.S().CollectContainers(containers);
    ASSERT_EQ(containers.Count(), 4u);
    // With nothing bound, the default vertex array and transform feedback appear as null and not
    // as objects, in line with the null that their binding queries answer.
    for (Object* object : containers)
        EXPECT_EQ(object, nullptr);

    core::Array<Object*> references;
    canvas.S().CollectReferences(references);
    // 7 buffers, renderbuffer, program, 2 queries, 4 containers, 24
    // uniform buffers, 32 x 5 unit entries, then the default vertex array's
    // 17 and the default transform feedback's 4.
    ASSERT_EQ(references.Count(), 7u + 4 + 4 + 24 + 160 + 17 + 4);
    EXPECT_EQ(references[0], buffer.Get());
    // Entries 0 to 6 are the buffers and 7 is the renderbuffer, which puts the program at 8.
    EXPECT_EQ(references[8], program.Get());
    // The default vertex array's part starts at 7 + 4 + 4 + 24 + 160 = 199. Its element buffer
    // comes first, so attribute 2 is three further on, at 202 of 220 entries. A new slot in the
    // state shifts these indexes.
    EXPECT_EQ(references[7 + 4 + 4 + 24 + 160 + 3], buffer.Get());
}
}
