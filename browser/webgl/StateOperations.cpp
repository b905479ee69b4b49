// The context operations that change the State without GPU work: bindings,
// capabilities, blend and stencil functions, attribute pointers and values,
// deletion with the unbinding it implies, and the extension set.

#include "browser/webgl/Context.h"

#include "browser/webgl/GLEnums.h"

namespace browser::webgl
{
    namespace
    {
        // The first two targets are accepted in both WebGL versions, the other six in WebGL 2
        // only; GetBufferBinding draws that line.
        constexpr uint32_t StateArrayBuffer = 0x8892;
        constexpr uint32_t StateElementArrayBuffer = 0x8893;
        constexpr uint32_t StatePixelPackBuffer = 0x88EB;
        constexpr uint32_t StatePixelUnpackBuffer = 0x88EC;
        constexpr uint32_t StateUniformBuffer = 0x8A11;
        constexpr uint32_t StateTransformFeedbackBuffer = 0x8C8E;
        constexpr uint32_t StateCopyReadBuffer = 0x8F36;
        constexpr uint32_t StateCopyWriteBuffer = 0x8F37;

        constexpr uint32_t StateFront = 0x0404;
        constexpr uint32_t StateBack = 0x0405;
        constexpr uint32_t StateFrontAndBack = 0x0408;

        bool StateIsFace(uint32_t face) noexcept
        {
            return face == StateFront || face == StateBack || face == StateFrontAndBack;
        }

        bool StateIsStencilOp(uint32_t op) noexcept
        {
            switch (op)
            {
            case 0:      // ZERO
            case 0x1E00: // KEEP
            case 0x1E01: // REPLACE
            case 0x1E02: // INCR
            case 0x1E03: // DECR
            case 0x150A: // INVERT
            case 0x8507: // INCR_WRAP
            case 0x8508: // DECR_WRAP
                return true;
            default:
                return false;
            }
        }

        // 0x0308 passes here for sources and destinations alike. BlendFunc refuses it as a
        // destination in WebGL 1 by a test of its own.
        bool StateIsBlendFactor(uint32_t factor) noexcept
        {
            return factor == 0 || factor == 1 || (factor >= 0x0300 && factor <= 0x0308) ||
                   (factor >= 0x8001 && factor <= 0x8004);
        }

        // Colour and alpha constants are told apart so that BlendFunc can find one kind on the
        // source side facing the other kind on the destination side.
        bool StateIsConstantColour(uint32_t factor) noexcept { return factor == 0x8001 || factor == 0x8002; }
        bool StateIsConstantAlpha(uint32_t factor) noexcept { return factor == 0x8003 || factor == 0x8004; }

        char StateLower(char c) noexcept { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

        // Compares without regard to ASCII case. The first name carries a length and the second
        // ends in a zero byte, so the test for b[i] == 0 stops the loop before it reads past the
        // end of b. The last test rejects a mere prefix: "OES_texture" against "OES_texture_float"
        // ends at i = 11, where b still has an underscore.
        bool StateNamesEqual(core::StringView a, const char* b) noexcept
        {
            uint64_t i = 0;
            for (; i < a.Length(); ++i)
            {
                if (b[i] == 0 || StateLower(a.Data()[i]) != StateLower(b[i]))
                    return false;
            }
            return b[i] == 0;
        }

        // Whether the buffer's kind lets it bind to the target; the first
        // binding fixes the kind.
        bool StateBufferKindAllows(Buffer& buffer, uint32_t target) noexcept
        {
            // A bindClass of 0 means that no kind is fixed yet, 1 is an element array buffer and 2
            // is a buffer of other data. Despite its name this function writes to the buffer, so
            // call it only when the binding is otherwise sure to succeed.
            if (buffer.bindClass == 0)
            {
                buffer.bindClass = target == StateElementArrayBuffer ? 1 : 2;
                return true;
            }
            // Index buffers may still take part in copies. A buffer first bound to
            // ELEMENT_ARRAY_BUFFER can go to COPY_READ_BUFFER later, but not to ARRAY_BUFFER.
            if (buffer.bindClass == 1)
                return target == StateElementArrayBuffer || target == StateCopyReadBuffer ||
                       target == StateCopyWriteBuffer;
            return target != StateElementArrayBuffer;
        }

        // Objects are matched by address, so one function serves textures and renderbuffers. A
        // null framebuffer stands for the drawing buffer, which has no attachments to clear. A
        // match resets the whole attachment record, not just its pointer, and the loop goes on
        // because one object may sit at several attachment points.
        void StateDetachFrom(Framebuffer* framebuffer, const Object* object) noexcept
        {
            if (framebuffer == nullptr)
                return;
            for (FramebufferAttachment& attachment : framebuffer->attachments)
            {
                if (attachment.texture.Get() == object || attachment.renderbuffer.Get() == object)
                    attachment = FramebufferAttachment();
            }
        }
    }

    // The position in this table is the extension's number. GetExtension returns it, the
    // extensions flags are indexed by it and the case labels in ExtensionAvailable repeat it, so a
    // name inserted in the middle would shift the meaning of all three. The Extension enumeration
    // has to stay in step as well.
    const char* const ExtensionNames[27] = {
        "ANGLE_instanced_arrays",
        "EXT_blend_minmax",
        "EXT_color_buffer_float",
        "EXT_color_buffer_half_float",
        "EXT_float_blend",
        "EXT_frag_depth",
        "EXT_shader_texture_lod",
        "EXT_sRGB",
        "EXT_texture_filter_anisotropic",
        "OES_element_index_uint",
        "OES_fbo_render_mipmap",
        "OES_standard_derivatives",
        "OES_texture_float",
        "OES_texture_float_linear",
        "OES_texture_half_float",
        "OES_texture_half_float_linear",
        "OES_vertex_array_object",
        "WEBGL_color_buffer_float",
        "WEBGL_compressed_texture_s3tc",
        "WEBGL_compressed_texture_s3tc_srgb",
        "WEBGL_debug_renderer_info",
        "WEBGL_debug_shaders",
        "WEBGL_depth_texture",
        "WEBGL_draw_buffers",
        "WEBGL_lose_context",
        "KHR_parallel_shader_compile",
        "WEBGL_UNUSED",
    };

    // Number 2 is offered in WebGL 2 only and the listed group in both versions. The remaining
    // numbers below 25 are WebGL 1 only, for instance 0, ANGLE_instanced_arrays. Numbers 25 and
    // above are not offered, which also keeps the last table entry from being reported.
    bool ExtensionAvailable(uint32_t number, bool webgl2) noexcept
    {
        switch (number)
        {
        case 2:
            return webgl2;
        case 3:
        case 4:
        case 8:
        case 13:
        case 18:
        case 19:
        case 20:
        case 21:
        case 24:
            return true;
        case 25:
            return false;
        default:
            return number < 25 && !webgl2;
        }
    }

    // A number out of range or not available is ignored without a GL error. The range test comes
    // first because the number is used as an index.
    void Context::EnableExtension(uint32_t number) noexcept
    {
        if (number >= ExtensionCount || !ExtensionAvailable(number, state->webgl2))
            return;
        state->extensions[number] = true;
        // Turning on float textures also turns on rendering to them, without the page asking for
        // the second extension by name.
        if (number == uint32_t(Extension::OES_texture_float))
            state->extensions[uint32_t(Extension::WEBGL_color_buffer_float)] = true;
    }

    // Returns the extension's number, or -1 when the context is lost, the name is unknown or this
    // WebGL version does not offer it. In WebGL 1 "oes_texture_float" yields 12, since case is
    // ignored. A successful lookup also enables the extension, so this is not a plain query.
    int32_t Context::GetExtension(core::StringView name) noexcept
    {
        if (state->lost)
            return -1;
        for (uint32_t number = 0; number < ExtensionCount; ++number)
        {
            if (StateNamesEqual(name, ExtensionNames[number]))
            {
                if (!ExtensionAvailable(number, state->webgl2))
                    return -1;
                EnableExtension(number);
                return int32_t(number);
            }
        }
        return -1;
    }

    // Names are appended and the array is not cleared first. On a lost context the result is false
    // and the array stays as it was.
    bool Context::GetSupportedExtensions(core::Array<core::String>& names)
    {
        if (state->lost)
            return false;
        for (uint32_t number = 0; number < ExtensionCount; ++number)
        {
            if (ExtensionAvailable(number, state->webgl2))
                names.PushBack(core::String(ExtensionNames[number]));
        }
        return true;
    }

    // Returns the address of the binding slot, so a caller can read the binding or replace it.
    // Null means that this WebGL version has no such target. No error is recorded here; BindBuffer
    // turns the null into INVALID_ENUM.
    core::RCPtr<Buffer>* Context::GetBufferBinding(uint32_t target) noexcept
    {
        State& s = *state;
        switch (target)
        {
        case StateArrayBuffer:
            return &s.arrayBuffer;
        case StateElementArrayBuffer:
            // The index buffer binding belongs to the vertex array, not to the context, so
            // BindVertexArray changes what this target refers to. The returned address belongs to
            // the array that is current at the time of the call.
            return &s.vertexArray->elementArrayBuffer;
        default:
            break;
        }
        if (!s.webgl2)
            return nullptr;
        switch (target)
        {
        case StatePixelPackBuffer:
            return &s.pixelPackBuffer;
        case StatePixelUnpackBuffer:
            return &s.pixelUnpackBuffer;
        case StateUniformBuffer:
            return &s.uniformBuffer;
        case StateTransformFeedbackBuffer:
            return &s.transformFeedbackBuffer;
        case StateCopyReadBuffer:
            return &s.copyReadBuffer;
        case StateCopyWriteBuffer:
            return &s.copyWriteBuffer;
        default:
            return nullptr;
        }
    }

    // A null buffer clears the slot and skips the ownership and kind checks, but the target must
    // still be valid. On any error the old binding stays.
    void Context::BindBuffer(uint32_t target, Buffer* buffer) noexcept
    {
        State& s = *state;
        if (s.lost)
            return;
        if (buffer != nullptr && CheckBindable(buffer, s.id) != ObjectCheck::Valid)
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        core::RCPtr<Buffer>* slot = GetBufferBinding(target);
        if (slot == nullptr)
        {
            s.SetError(gl::INVALID_ENUM);
            return;
        }
        if (buffer != nullptr)
        {
            // This check comes last because it may fix the buffer's kind. Run earlier, a call with
            // a bad target would leave a kind behind although nothing was bound.
            if (!StateBufferKindAllows(*buffer, target))
            {
                s.SetError(gl::INVALID_OPERATION);
                return;
            }
            buffer->everBound = true;
        }
        slot->Reset(buffer);
    }

    void Context::BlendEquation(uint32_t modeRGB, uint32_t modeAlpha) noexcept
    {
        State& s = *state;
        if (s.lost)
            return;
        // WebGL 2 has the modes 0x8007 and 0x8008 built in, while WebGL 1 accepts them once
        // EXT_blend_minmax is enabled.
        const bool minMax = s.webgl2 || s.extensions[uint32_t(Extension::EXT_blend_minmax)];
        auto valid = [minMax](uint32_t mode)
        { return mode == 0x8006 || mode == 0x800A || mode == 0x800B || (minMax && (mode == 0x8007 || mode == 0x8008)); };
        // Both modes are checked before either is stored, so a bad alpha mode does not leave a
        // half changed equation.
        if (!valid(modeRGB) || !valid(modeAlpha))
        {
            s.SetError(gl::INVALID_ENUM);
            return;
        }
        s.blendEquationRGB = modeRGB;
        s.blendEquationAlpha = modeAlpha;
    }

    void Context::BlendFunc(uint32_t srcRGB, uint32_t dstRGB, uint32_t srcAlpha, uint32_t dstAlpha) noexcept
    {
        State& s = *state;
        if (s.lost)
            return;
        // 1. SRC_ALPHA_SATURATE (0x0308) is a source factor only in WebGL 1.
        if (!StateIsBlendFactor(srcRGB) || !StateIsBlendFactor(dstRGB) || !StateIsBlendFactor(srcAlpha) ||
            !StateIsBlendFactor(dstAlpha) || (!s.webgl2 && (dstRGB == 0x0308 || dstAlpha == 0x0308)))
        {
            s.SetError(gl::INVALID_ENUM);
            return;
        }
        // 2. Only the RGB pair is compared.
        if ((StateIsConstantColour(srcRGB) && StateIsConstantAlpha(dstRGB)) ||
            (StateIsConstantAlpha(srcRGB) && StateIsConstantColour(dstRGB)))
        {
            // A source of 0x8001 with a destination of 0x8003 ends here, in either order. 0x8001
            // with 0x8002 passes, as both are constant colours.
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        // 3.
        s.blendSrcRGB = srcRGB;
        s.blendDstRGB = dstRGB;
        s.blendSrcAlpha = srcAlpha;
        s.blendDstAlpha = dstAlpha;
    }

    // Enable and IsEnabled share this table, so a capability added here can be both set and
    // queried. It returns the address of the flag, or null for a value that this context does not
    // know, which both callers report as INVALID_ENUM.
    bool* Context::State::Capability(uint32_t cap) noexcept
    {
        switch (cap)
        {
        case 0x0B44:
            return &cullFace;
        case 0x0B71:
            return &depthTest;
        case 0x0B90:
            return &stencilTest;
        case 0x0BD0:
            return &dither;
        case 0x0BE2:
            return &blend;
        case 0x0C11:
            return &scissorTest;
        case 0x8037:
            return &polygonOffsetFill;
        case 0x809E:
            return &sampleAlphaToCoverage;
        case 0x80A0:
            return &sampleCoverage;
        case 0x8C89:
            return webgl2 ? &rasterizerDiscard : nullptr;
        default:
            return nullptr;
        }
    }

    void Context::Enable(uint32_t cap, bool on) noexcept
    {
        State& s = *state;
        if (s.lost)
            return;
        bool* flag = s.Capability(cap);
        if (flag == nullptr)
        {
            s.SetError(gl::INVALID_ENUM);
            return;
        }
        *flag = on;
    }

    // False can mean disabled, unknown or lost. Only the unknown capability records an error.
    bool Context::IsEnabled(uint32_t cap) noexcept
    {
        State& s = *state;
        if (s.lost)
            return false;
        bool* flag = s.Capability(cap);
        if (flag == nullptr)
        {
            s.SetError(gl::INVALID_ENUM);
            return false;
        }
        return *flag;
    }

    void Context::StencilFuncSeparate(uint32_t face, uint32_t func, int32_t ref, uint32_t mask) noexcept
    {
        State& s = *state;
        if (s.lost)
            return;
        // The comparison functions form one run of eight values, 0x0200 to 0x0207, so two bounds
        // are enough.
        if (!StateIsFace(face) || func < 0x0200 || func > 0x0207)
        {
            s.SetError(gl::INVALID_ENUM);
            return;
        }
        // Each side is skipped when the face names only the other one: StateBack skips
        // stencilFront, and StateFrontAndBack skips neither.
        for (StencilFaceState* side : {&s.stencilFront, &s.stencilBack})
        {
            if ((side == &s.stencilFront && face == StateBack) || (side == &s.stencilBack && face == StateFront))
                continue;
            side->func = func;
            // The reference is stored as given, without clamping it to the range of the stencil
            // buffer.
            side->ref = ref;
            side->valueMask = mask;
        }
    }

    void Context::StencilOpSeparate(uint32_t face, uint32_t fail, uint32_t zfail, uint32_t zpass) noexcept
    {
        State& s = *state;
        if (s.lost)
            return;
        // All three operations are checked before the loop, so an error leaves both faces
        // unchanged.
        if (!StateIsFace(face) || !StateIsStencilOp(fail) || !StateIsStencilOp(zfail) || !StateIsStencilOp(zpass))
        {
            s.SetError(gl::INVALID_ENUM);
            return;
        }
        for (StencilFaceState* side : {&s.stencilFront, &s.stencilBack})
        {
            if ((side == &s.stencilFront && face == StateBack) || (side == &s.stencilBack && face == StateFront))
                continue;
            side->fail = fail;
            side->depthFail = zfail;
            side->depthPass = zpass;
        }
    }

    // Deleting marks the object and drops the bindings the current state holds; the memory goes
    // away with the last reference. A buffer of another context is an error, while a null or
    // already deleted one is ignored.
    void Context::DeleteBuffer(Buffer* buffer) noexcept
    {
        State& s = *state;
        if (s.lost || buffer == nullptr)
            return;
        if (buffer->owner != s.id)
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        if (buffer->deleted)
            return;
        buffer->deleted = true;
        // The caller's reference keeps the object alive while we unbind.
        for (core::RCPtr<Buffer>* slot : {&s.arrayBuffer, &s.copyReadBuffer, &s.copyWriteBuffer, &s.pixelPackBuffer,
                                          &s.pixelUnpackBuffer, &s.uniformBuffer, &s.transformFeedbackBuffer})
        {
            if (slot->Get() == buffer)
                slot->Reset();
        }
        // The indexed uniform bindings are separate from the general uniformBuffer slot cleared
        // above, and the same buffer may sit in several of them.
        for (UniformBufferBinding& binding : s.uniformBufferBindings)
        {
            if (binding.buffer.Get() == buffer)
                binding.buffer.Reset();
        }
        // Only the current vertex array lets go of the buffer. Another vertex array that uses it
        // keeps its reference, and so keeps the deleted buffer alive.
        VertexArray& array = *s.vertexArray;
        if (array.elementArrayBuffer.Get() == buffer)
            array.elementArrayBuffer.Reset();
        for (VertexAttrib& attribute : array.attributes)
        {
            if (attribute.buffer.Get() == buffer)
                attribute.buffer.Reset();
        }
        TransformFeedback& feedback = *s.transformFeedback;
        // While transform feedback is active its buffers stay attached, so a capture in progress
        // does not lose its target.
        if (!feedback.active)
        {
            for (core::RCPtr<Buffer>& slot : feedback.buffers)
            {
                if (slot.Get() == buffer)
                    slot.Reset();
            }
        }
    }

    void Context::DeleteRenderbuffer(Renderbuffer* renderbuffer) noexcept
    {
        State& s = *state;
        if (s.lost || renderbuffer == nullptr)
            return;
        if (renderbuffer->owner != s.id)
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        if (renderbuffer->deleted)
            return;
        renderbuffer->deleted = true;
        if (s.renderbuffer.Get() == renderbuffer)
            s.renderbuffer.Reset();
        // WebGL 2 can have different framebuffers bound for drawing and reading, so both are
        // searched. When they are the same object the second call finds nothing left. Framebuffers
        // that are not bound keep the attachment and their reference.
        StateDetachFrom(s.drawFramebuffer.Get(), renderbuffer);
        StateDetachFrom(s.readFramebuffer.Get(), renderbuffer);
    }

    void Context::DeleteTexture(Texture* texture) noexcept
    {
        State& s = *state;
        if (s.lost || texture == nullptr)
            return;
        if (texture->owner != s.id)
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        if (texture->deleted)
            return;
        texture->deleted = true;
        // The texture may be bound in any unit, so all of them are searched and not just the
        // active one.
        for (TextureUnit& unit : s.textureUnits)
        {
            for (core::RCPtr<Texture>& slot : unit.textures)
            {
                if (slot.Get() == texture)
                    slot.Reset();
            }
        }
        StateDetachFrom(s.drawFramebuffer.Get(), texture);
        StateDetachFrom(s.readFramebuffer.Get(), texture);
    }

    void Context::DeleteVertexArray(VertexArray* vertexArray) noexcept
    {
        State& s = *state;
        if (s.lost || vertexArray == nullptr)
            return;
        if (vertexArray->owner != s.id)
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        // The default vertex array cannot be deleted, because it is what the context falls back to
        // when no other one is bound.
        if (vertexArray->deleted || vertexArray == s.defaultVertexArray.Get())
            return;
        vertexArray->deleted = true;
        // Falls back to the default instead of null: GetBufferBinding, DeleteBuffer and
        // VertexAttribPointer use s.vertexArray without a null check.
        if (s.vertexArray.Get() == vertexArray)
            s.vertexArray = s.defaultVertexArray;
    }

    void Context::BindFramebuffer(uint32_t target, Framebuffer* framebuffer) noexcept
    {
        State& s = *state;
        if (s.lost)
            return;
        // 1.
        if (framebuffer != nullptr && CheckBindable(framebuffer, s.id) != ObjectCheck::Valid)
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        // 2. FRAMEBUFFER, or in WebGL 2 READ_FRAMEBUFFER and DRAW_FRAMEBUFFER.
        const bool draw = target == 0x8D40 || (s.webgl2 && target == 0x8CA9);
        // 0x8D40 sets both draw and read. It is the only target accepted in WebGL 1, so there this
        // function keeps the two bindings equal.
        const bool read = target == 0x8D40 || (s.webgl2 && target == 0x8CA8);
        if (!draw && !read)
        {
            s.SetError(gl::INVALID_ENUM);
            return;
        }
        // 3.
        if (framebuffer != nullptr)
            framebuffer->everBound = true;
        // Null is stored as it is and selects the drawing buffer; ReadPixels tests for an empty
        // readFramebuffer in that sense.
        if (draw)
            s.drawFramebuffer.Reset(framebuffer);
        if (read)
            s.readFramebuffer.Reset(framebuffer);
    }

    void Context::BindTexture(uint32_t target, Texture* texture) noexcept
    {
        State& s = *state;
        if (s.lost)
            return;
        // 1.
        if (texture != nullptr && CheckBindable(texture, s.id) != ObjectCheck::Valid)
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        // 2.
        int slot = -1;
        // Maps the target to its place in TextureUnit::textures. The value stays -1 for an unknown
        // target, and for the last two targets when the context is WebGL 1.
        if (target == 0x0DE1)
            slot = 0;
        else if (target == 0x8513)
            slot = 1;
        else if (s.webgl2 && target == 0x806F)
            slot = 2;
        else if (s.webgl2 && target == 0x8C1A)
            slot = 3;
        if (slot < 0)
        {
            s.SetError(gl::INVALID_ENUM);
            return;
        }
        // 3-4.
        if (texture != nullptr)
        {
            // A target of 0 means never bound, and the first binding settles it for good. A
            // texture first bound to 0x0DE1 gives INVALID_OPERATION when it is later bound to
            // 0x8513. A null texture skips this and just empties the slot.
            if (texture->target == 0)
                texture->target = target;
            else if (texture->target != target)
            {
                s.SetError(gl::INVALID_OPERATION);
                return;
            }
            texture->everBound = true;
        }
        // The remainder keeps the unit index below 32 whatever activeTexture holds.
        s.textureUnits[s.activeTexture % 32].textures[slot].Reset(texture);
    }

    void Context::BindVertexArray(VertexArray* vertexArray) noexcept
    {
        State& s = *state;
        if (s.lost)
            return;
        if (vertexArray == nullptr)
        {
            // Unbinding selects the default vertex array, so that s.vertexArray does not become
            // null.
            s.vertexArray = s.defaultVertexArray;
            return;
        }
        if (CheckBindable(vertexArray, s.id) != ObjectCheck::Valid)
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        vertexArray->everBound = true;
        s.vertexArray.Reset(vertexArray);
    }

    // True means that the attribute was changed. On false nothing was stored, and an error was
    // recorded unless the context is lost.
    bool Context::VertexAttribPointer(uint32_t index, int32_t size, uint32_t type, bool normalized, bool integer,
                                      int32_t stride, int64_t offset) noexcept
    {
        State& s = *state;
        if (s.lost)
            return false;
        // 1. Type.
        bool typeValid = type <= gl::UNSIGNED_SHORT && type >= gl::BYTE;
        typeValid = typeValid || (!integer && type == gl::FLOAT);
        if (s.webgl2)
        {
            // For integer attributes this replaces the result from above instead of widening it.
            // The GL values from BYTE to UNSIGNED_INT are consecutive, and FLOAT lies just past
            // them, so it stays refused.
            if (integer)
                typeValid = type >= gl::BYTE && type <= gl::UNSIGNED_INT;
            else
                typeValid = typeValid || type == gl::INT || type == gl::UNSIGNED_INT || type == gl::HALF_FLOAT ||
                            type == 0x8D9F || type == gl::UNSIGNED_INT_2_10_10_10_REV;
        }
        if (!typeValid)
        {
            s.SetError(gl::INVALID_ENUM);
            return false;
        }
        // 2.
        if (index >= 16 || size < 1 || size > 4 || stride < 0 || stride > 255 || offset < 0)
        {
            s.SetError(gl::INVALID_VALUE);
            return false;
        }
        // 3.
        const bool packed = type == 0x8D9F || type == gl::UNSIGNED_INT_2_10_10_10_REV;
        // A packed type holds its four components in one 32-bit word, so no other size can
        // describe it.
        if (packed && size != 4)
        {
            s.SetError(gl::INVALID_OPERATION);
            return false;
        }
        // 4.
        uint32_t alignment = 1;
        if (type == gl::SHORT || type == gl::UNSIGNED_SHORT || type == gl::HALF_FLOAT)
            alignment = 2;
        else if (type == gl::INT || type == gl::UNSIGNED_INT || type == gl::FLOAT || packed)
            alignment = 4;
        // Offset and stride must both be multiples of the component size. With FLOAT an offset of
        // 6 fails, as 6 % 4 = 2, while 8 passes. A stride of 0 always passes.
        if (uint64_t(offset) % alignment != 0 || uint32_t(stride) % alignment != 0)
        {
            s.SetError(gl::INVALID_OPERATION);
            return false;
        }
        // 5.
        if (!s.arrayBuffer && (offset != 0 || s.vertexArray != s.defaultVertexArray))
        {
            s.SetError(gl::INVALID_OPERATION);
            return false;
        }
        // 6.
        VertexAttrib& attribute = s.vertexArray->attributes[index];
        attribute.size = uint32_t(size);
        attribute.type = type;
        // Integer attributes reach the shader unconverted, so the normalized flag is dropped for
        // them.
        attribute.normalized = normalized && !integer;
        attribute.integer = integer;
        attribute.stride = uint32_t(stride);
        attribute.offset = uint64_t(offset);
        // The attribute takes its own reference to the buffer bound now. Binding another one to
        // ARRAY_BUFFER later does not change where this attribute reads.
        attribute.buffer = s.arrayBuffer;
        return true;
    }

    void Context::VertexAttribfv(uint32_t index, uint32_t count, const float* values, uint64_t length) noexcept
    {
        State& s = *state;
        if (s.lost)
            return;
        // The length must cover count, since the loop reads that many floats, and the limit of 4
        // keeps its writes within one attribute value.
        if (index >= 16 || length < count || count > 4)
        {
            s.SetError(gl::INVALID_VALUE);
            return;
        }
        // Starting from a fresh value means that components beyond count take their defaults, not
        // what an earlier call stored for this index.
        VertexAttribValue value;
        for (uint32_t i = 0; i < count; ++i)
            value.floats[i] = values[i];
        s.vertexAttribValues[index] = value;
    }

    core::RCPtr<Program> Context::CreateProgram()
    {
        // A program is created even on a lost context, and it is told so through the second
        // argument.
        core::RCPtr<Program> program = core::MakeRCPtr<Program>(state->id, state->lost);
        return program;
    }

    // The default vertex array and default transform feedback are given as null, as
    // CollectReferences visits their contents directly. The framebuffer entries may be null as
    // well, so whoever walks the list has to skip nulls.
    void Context::State::CollectContainers(core::Array<Object*>& references) const
    {
        references.PushBack(drawFramebuffer.Get());
        references.PushBack(readFramebuffer.Get());
        references.PushBack(vertexArray == defaultVertexArray ? nullptr : vertexArray.Get());
        references.PushBack(transformFeedback == defaultTransformFeedback ? nullptr : transformFeedback.Get());
    }

    void Context::State::CollectReferences(core::Array<Object*>& references) const
    {
        // The same seven slots are cleared in DeleteBuffer. A new buffer binding has to be added
        // in both places, or it would be missed by one of them.
        for (const core::RCPtr<Buffer>* slot : {&arrayBuffer, &copyReadBuffer, &copyWriteBuffer, &pixelPackBuffer,
                                                &pixelUnpackBuffer, &uniformBuffer, &transformFeedbackBuffer})
            references.PushBack(slot->Get());
        references.PushBack(renderbuffer.Get());
        references.PushBack(program.Get());
        references.PushBack(occlusionQuery.Get());
        references.PushBack(primitivesQuery.Get());
        CollectContainers(references);
        for (const UniformBufferBinding& binding : uniformBufferBindings)
            references.PushBack(binding.buffer.Get());
        for (const TextureUnit& unit : textureUnits)
        {
            for (const core::RCPtr<Texture>& texture : unit.textures)
                references.PushBack(texture.Get());
            references.PushBack(unit.sampler.Get());
        }
        // The defaults keep their buffers while another vertex array or transform feedback is
        // bound, so their contents are collected whether or not they are current.
        defaultVertexArray->CollectReferences(references);
        defaultTransformFeedback->CollectReferences(references);
    }
}
