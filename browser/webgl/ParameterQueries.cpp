// getParameter, getIndexedParameter and getVertexAttrib, and the GL type
// enum of a GLSL type.

#include "browser/webgl/Context.h"

#include "browser/webgl/Device.h"
#include "browser/webgl/GLEnums.h"
#include "browser/webgl/glsl/Type.h"

namespace browser::webgl
{
    namespace
    {
        // The parameter type of each helper picks the Value constructor, whatever the type of the
        // field handed in: a float widens to double in QueryFloat, and a signed number such as -8
        // keeps its sign through int64_t. Calling Value directly on a field would tie the
        // script-visible type to how State declares it.
        Value QueryInt(int64_t value) noexcept { return Value(value); }
        Value QueryEnum(uint32_t value) noexcept { return Value(value); }
        Value QueryFloat(double value) noexcept { return Value(value); }
        // Takes uint64_t, so sizes and limits above the signed 32-bit range, such as 4294967295,
        // arrive whole.
        Value QueryInt64(uint64_t value) noexcept { return Value(value); }
        // Textures, buffers, programs and other bound objects convert to Object* here and so share
        // one constructor. A null pointer stands for nothing bound.
        Value QueryObject(Object* object) noexcept { return Value(object); }

        // The colour, depth and stencil bits of the draw target.
        struct QueryBits
        {
            // The zero defaults are the answer for whatever is not attached: a framebuffer without
            // a depth image reports 0 depth bits, without an error.
            uint32_t red = 0, green = 0, blue = 0, alpha = 0, depth = 0, stencil = 0;
        };
    }

    // Looks pname up in three steps: the switch shared by both context versions, the range of
    // eight draw buffers, then the switch for WebGL 2. A match returns at once. A break in the
    // first switch means that the extension a pname needs is off; the later steps do not list
    // those values, so they end in INVALID_ENUM at the bottom. A new gated case must keep to that
    // pattern.
    Value Context::GetParameter(uint32_t pname)
    {
        State& s = *state;
        // A lost context answers with an empty Value and records no error, before any other state
        // is read.
        if (s.lost)
            return Value();
        const bool w2 = s.webgl2;
        // The remainder keeps the index below 32 whatever activeTexture holds. The texture and
        // sampler binding queries below all read this one unit.
        const TextureUnit& unit = s.textureUnits[s.activeTexture % 32];
        // WebGL 2 has several draw buffers without an extension, so either condition opens the
        // draw buffer queries.
        const bool drawBuffersExtension = w2 || s.extensions[uint32_t(Extension::WEBGL_draw_buffers)];

        switch (pname)
        {
        case 0x0B21:
            return QueryFloat(s.lineWidth);
        case 0x0B44:
        case 0x0B71:
        case 0x0B90:
        case 0x0BD0:
        case 0x0BE2:
        case 0x0C11:
        case 0x8037:
        case 0x809E:
        case 0x80A0:
            // The pointer is dereferenced without a test, so a pname may join this list only if
            // Capability returns a non-null pointer for it.
            return Value(*s.Capability(pname));
        case 0x0B45:
            return QueryEnum(s.cullFaceMode);
        case 0x0B46:
            return QueryEnum(s.frontFace);
        case 0x0B74:
            return QueryEnum(s.depthFunc);
        case 0x0B70:
            return Value::FromFloats(s.depthRange, 2);
        case 0x0B72:
            return Value(s.depthMask);
        case 0x0B73:
            return QueryFloat(s.clearDepth);
        case 0x0B91:
            return QueryInt(s.clearStencil);
        case 0x0B97:
            return QueryInt(s.stencilFront.ref);
        case 0x8CA3:
            return QueryInt(s.stencilBack.ref);
        case 0x0B92:
            return QueryEnum(s.stencilFront.func);
        case 0x0B93:
            // Masks go out through the uint32_t helper, so a mask with all 32 bits set is reported
            // as 4294967295 and not as -1.
            return QueryEnum(s.stencilFront.valueMask);
        case 0x0B94:
            return QueryEnum(s.stencilFront.fail);
        case 0x0B95:
            return QueryEnum(s.stencilFront.depthFail);
        case 0x0B96:
            return QueryEnum(s.stencilFront.depthPass);
        case 0x0B98:
            return QueryEnum(s.stencilFront.writeMask);
        case 0x8800:
            return QueryEnum(s.stencilBack.func);
        case 0x8801:
            return QueryEnum(s.stencilBack.fail);
        case 0x8802:
            return QueryEnum(s.stencilBack.depthFail);
        case 0x8803:
            return QueryEnum(s.stencilBack.depthPass);
        case 0x8CA4:
            return QueryEnum(s.stencilBack.valueMask);
        case 0x8CA5:
            return QueryEnum(s.stencilBack.writeMask);
        case 0x0BA2:
            return Value::FromInts(s.viewport, 4);
        case 0x0C10:
            return Value::FromInts(s.scissorBox, 4);
        case 0x0C22:
            return Value::FromFloats(s.clearColor, 4);
        case 0x8005:
            return Value::FromFloats(s.blendColor, 4);
        case 0x0C23:
            return Value::FromBools(s.colorMask, 4);
        case 0x0CF5:
            return QueryInt(s.unpack.alignment);
        case 0x0D05:
            return QueryInt(s.pack.alignment);
        case 0x0D33:
        case 0x84E8:
        case 0x851C:
            return QueryInt(16384);
        case 0x0D3A:
        {
            // Two elements, with the same 16384 that the single-valued limits just above return;
            // change them together.
            const int32_t dims[2] = {16384, 16384};
            return Value::FromInts(dims, 2);
        }
        case 0x0D50:
            return QueryInt(8);
        case 0x0D52:
        case 0x0D53:
        case 0x0D54:
        case 0x0D55:
        case 0x0D56:
        case 0x0D57:
        {
            QueryBits bits;
            // Six bit counts share one block: all of them are gathered from the current draw
            // target and pname then picks one. A bound framebuffer is described by its
            // attachments, the default one by the drawing buffer's format and the context
            // attributes.
            if (s.drawFramebuffer)
            {
                const Framebuffer& framebuffer = *s.drawFramebuffer;
                // Slot 0 alone decides the colour bits. A null format, as for an empty slot,
                // leaves the four counts at 0.
                if (const InternalFormat* colour = s.AttachmentFormat(framebuffer.attachments[0]))
                {
                    bits.red = colour->redBits;
                    bits.green = colour->greenBits;
                    bits.blue = colour->blueBits;
                    bits.alpha = colour->alphaBits;
                }
                const FramebufferAttachment& depthStencil = framebuffer.attachments[10];
                // Slot 10 holds an image used for both depth and stencil, and it takes precedence
                // over slots 8 and 9. With a 24-bit depth, 8-bit stencil renderbuffer in slot 10,
                // both lookups below read that one format and give 24 and 8.
                const bool combined = depthStencil.texture || depthStencil.renderbuffer;
                if (const InternalFormat* depth = s.AttachmentFormat(combined ? depthStencil : framebuffer.attachments[8]))
                    bits.depth = depth->depthBits;
                if (const InternalFormat* stencil = s.AttachmentFormat(combined ? depthStencil : framebuffer.attachments[9]))
                    bits.stencil = stencil->stencilBits;
            }
            else
            {
                if (const InternalFormat* format = s.DrawingBufferFormat())
                {
                    bits.red = format->redBits;
                    bits.green = format->greenBits;
                    bits.blue = format->blueBits;
                    bits.alpha = format->alphaBits;
                }
                // The default framebuffer has no attachment slots to ask, so the attributes of the
                // context decide: 24 and 8 bits when requested, else 0.
                bits.depth = s.attributes.depth ? 24 : 0;
                bits.stencil = s.attributes.stencil ? 8 : 0;
            }
            // The order must follow the pnames 0x0D52 to 0x0D57, because the difference is the
            // index. For 0x0D56 it is 4, which is the depth count.
            const uint32_t values[6] = {bits.red, bits.green, bits.blue, bits.alpha, bits.depth, bits.stencil};
            return QueryInt(values[pname - 0x0D52]);
        }
        case 0x1F00:
            return Value(core::String("WebKit"));
        case 0x1F01:
            return Value(core::String("WebKit WebGL"));
        case 0x1F02:
            return Value(core::String(w2 ? "WebGL 2.0 (OpenGL ES 3.0 Veskarind)" : "WebGL 1.0 (OpenGL ES 2.0 Veskarind)"));
        case 0x8B8C:
            return Value(core::String(w2 ? "WebGL GLSL ES 3.00 (OpenGL ES GLSL ES 3.0 Veskarind)"
                                         : "WebGL GLSL ES 1.0 (OpenGL ES GLSL ES 1.0 Veskarind)"));
        case 0x2A00:
            return QueryFloat(s.polygonOffsetUnits);
        case 0x8038:
            return QueryFloat(s.polygonOffsetFactor);
        case 0x80AA:
            return QueryFloat(s.sampleCoverageValue);
        case 0x8009:
            return QueryEnum(s.blendEquationRGB);
        case 0x883D:
            return QueryEnum(s.blendEquationAlpha);
        case 0x80C8:
            return QueryEnum(s.blendDstRGB);
        case 0x80C9:
            return QueryEnum(s.blendSrcRGB);
        case 0x80CA:
            return QueryEnum(s.blendDstAlpha);
        case 0x80CB:
            return QueryEnum(s.blendSrcAlpha);
        case 0x8192:
            return QueryEnum(s.generateMipmapHint);
        case 0x9243:
            return QueryEnum(s.unpackColorspaceConversion);
        case 0x80AB:
            return Value(s.sampleCoverageInvert);
        case 0x9240:
            return Value(s.unpackFlipY);
        case 0x9241:
            return Value(s.unpackPremultiplyAlpha);
        case 0x80A8:
        case 0x80A9:
            // Both values are 0 whatever framebuffer is bound; the attributes of the context are
            // not consulted.
            return QueryInt(0);
        case 0x8069:
            // Slots 0 and 1 of the unit are readable in both versions. Slots 2 and 3 are read in
            // the WebGL 2 switch further down.
            return QueryObject(unit.textures[0].Get());
        case 0x8514:
            return QueryObject(unit.textures[1].Get());
        case 0x846D:
        {
            const float range[2] = {1.0f, 1024.0f};
            return Value::FromFloats(range, 2);
        }
        case 0x846E:
        {
            const float range[2] = {1.0f, 1.0f};
            return Value::FromFloats(range, 2);
        }
        case 0x84E0:
            // activeTexture is stored as an index from zero, so the enum base is added back: index
            // 3 is reported as 0x84C3.
            return QueryEnum(0x84C0 + s.activeTexture);
        case 0x86A3:
        {
            // The list grows with the extensions that are enabled: four formats for each, so eight
            // with both and an empty array, not an error, with neither.
            core::Array<uint32_t> formats;
            if (s.extensions[uint32_t(Extension::WEBGL_compressed_texture_s3tc)])
                for (uint32_t f = 0x83F0; f <= 0x83F3; ++f)
                    formats.PushBack(f);
            if (s.extensions[uint32_t(Extension::WEBGL_compressed_texture_s3tc_srgb)])
                for (uint32_t f = 0x8C4C; f <= 0x8C4F; ++f)
                    formats.PushBack(f);
            return Value::FromUints(formats.Data(), formats.Count());
        }
        case 0x8869:
        case 0x8872:
        case 0x8B4C:
            return QueryInt(16);
        case 0x8B4D:
            return QueryInt(32);
        case 0x8DFB:
            return QueryInt(4096);
        case 0x8DFC:
            return QueryInt(15);
        case 0x8DFD:
            return QueryInt(1024);
        case 0x8894:
            return QueryObject(s.arrayBuffer.Get());
        case 0x8895:
            // This binding belongs to the vertex array and not to the context, so the answer
            // changes when another vertex array is bound. vertexArray must not be null here; the
            // default object fills that role when the script has bound none.
            return QueryObject(s.vertexArray->elementArrayBuffer.Get());
        case 0x8B8D:
            return QueryObject(s.program.Get());
        case 0x8CA6:
            return QueryObject(s.drawFramebuffer.Get());
        case 0x8CA7:
            return QueryObject(s.renderbuffer.Get());
        case 0x8B9B:
        case 0x8B9A:
        {
            // The attachment is asked for its format only once the status equals 0x8CD5. An
            // incomplete framebuffer and one without a readable format both end as null, which is
            // an INVALID_OPERATION and not an INVALID_ENUM, since the pname itself is valid.
            const InternalFormat* format = s.FramebufferStatus(s.readFramebuffer.Get()) == 0x8CD5
                                               ? s.ReadAttachmentFormat(s.readFramebuffer.Get())
                                               : nullptr;
            if (format == nullptr)
            {
                s.SetError(gl::INVALID_OPERATION);
                return Value();
            }
            // The two pnames describe one format and have to agree: an integer format gives
            // RGBA_INTEGER here and INT or UNSIGNED_INT below, while an ordinary 8-bit normalized
            // one gives RGBA with UNSIGNED_BYTE.
            if (pname == 0x8B9B)
                return QueryEnum(format->IsInteger() ? gl::RGBA_INTEGER : gl::RGBA);
            switch (format->componentType)
            {
            case ComponentType::SignedInteger:
                return QueryEnum(gl::INT);
            case ComponentType::UnsignedInteger:
                return QueryEnum(gl::UNSIGNED_INT);
            case ComponentType::Float:
                return QueryEnum(gl::FLOAT);
            // Normalized formats land here, whatever their bit depth.
            default:
                return QueryEnum(gl::UNSIGNED_BYTE);
            }
        }
        case 0x84FF:
            if (!s.extensions[uint32_t(Extension::EXT_texture_filter_anisotropic)])
                break;
            return QueryFloat(16.0);
        case 0x85B5:
            if (!w2 && !s.extensions[uint32_t(Extension::OES_vertex_array_object)])
                break;
            // The default vertex array is an object of the implementation that the script did not
            // create, so it is reported as null. Handing it out would let the script use it like
            // one of its own.
            return QueryObject(s.vertexArray == s.defaultVertexArray ? nullptr : s.vertexArray.Get());
        case 0x8B8B:
            if (!w2 && !s.extensions[uint32_t(Extension::OES_standard_derivatives)])
                break;
            return QueryEnum(s.derivativeHint);
        case 0x9245:
            if (!s.extensions[uint32_t(Extension::WEBGL_debug_renderer_info)])
                break;
            return Value(core::String("Veskarind"));
        case 0x9246:
        {
            if (!s.extensions[uint32_t(Extension::WEBGL_debug_renderer_info)])
                break;
            // There may be no shared device, and then a fixed name replaces that of the adapter.
            Device* device = Device::Shared();
            return Value(device != nullptr ? device->AdapterName() : core::String("Direct3D 11"));
        }
        case 0x8CDF:
        case 0x8824:
            if (!drawBuffersExtension)
                break;
            return QueryInt(8);
        default:
            break;
        }

        // The range covers eight consecutive values, matching the 8 returned above, so i runs from
        // 0 to 7; 0x8827 gives 2. Without the extension on WebGL 1 the test fails and the query
        // ends in INVALID_ENUM.
        if (drawBuffersExtension && pname >= 0x8825 && pname <= 0x882C)
        {
            const uint32_t i = pname - 0x8825;
            if (s.drawFramebuffer)
                return QueryEnum(s.drawFramebuffer->drawBuffers[i]);
            // The default framebuffer has a single draw buffer, so the other seven positions
            // report 0.
            return QueryEnum(i == 0 ? s.defaultDrawBuffer : 0);
        }

        // These pnames exist in WebGL 2 alone. Moving one into the first switch would make a WebGL
        // 1 context answer it as well.
        if (w2)
        {
            switch (pname)
            {
            case 0x0C02:
                // The read buffer is kept with each framebuffer; the default framebuffer has no
                // such object, so its setting lives in the state.
                return QueryEnum(s.readFramebuffer ? s.readFramebuffer->readBuffer : s.defaultReadBuffer);
            case 0x0CF2:
                return QueryInt(s.unpack.rowLength);
            case 0x0CF3:
                return QueryInt(s.unpack.skipRows);
            case 0x0CF4:
                return QueryInt(s.unpack.skipPixels);
            case 0x806D:
                return QueryInt(s.unpack.skipImages);
            case 0x806E:
                return QueryInt(s.unpack.imageHeight);
            case 0x0D02:
                return QueryInt(s.pack.rowLength);
            case 0x0D03:
                return QueryInt(s.pack.skipRows);
            case 0x0D04:
                return QueryInt(s.pack.skipPixels);
            case 0x806A:
                return QueryObject(unit.textures[2].Get());
            case 0x8C1D:
                return QueryObject(unit.textures[3].Get());
            case 0x8919:
                return QueryObject(unit.sampler.Get());
            case 0x8073:
            case 0x88FF:
                return QueryInt(2048);
            case 0x80E8:
            case 0x80E9:
                return QueryInt(2147483647);
            case 0x84FD:
                return QueryFloat(15.0);
            case 0x88ED:
                return QueryObject(s.pixelPackBuffer.Get());
            case 0x88EF:
                return QueryObject(s.pixelUnpackBuffer.Get());
            case 0x8A28:
                return QueryObject(s.uniformBuffer.Get());
            case 0x8C8F:
                return QueryObject(s.transformFeedbackBuffer.Get());
            case 0x8F36:
                return QueryObject(s.copyReadBuffer.Get());
            case 0x8F37:
                return QueryObject(s.copyWriteBuffer.Get());
            case 0x8904:
                return QueryInt(-8);
            case 0x8905:
                return QueryInt(7);
            case 0x8A2B:
            case 0x8A2D:
                return QueryInt(12);
            case 0x8A2E:
            case 0x8A2F:
                return QueryInt(24);
            case 0x8A30:
                return QueryInt64(65536);
            case 0x8A31:
                // Equal to 16384 + 12 * 65536 / 4, where 16384, 12 and 65536 are the values
                // returned for 0x8B4A, 0x8A2B and 0x8A30. The 200704 below is 4096 + 12 * 65536 /
                // 4 in the same way, with the 4096 of 0x8B49. A change to one of those values has
                // to be carried over to these sums.
                return QueryInt64(212992);
            case 0x8A33:
                return QueryInt64(200704);
            case 0x8A34:
                return QueryInt(256);
            case 0x8B49:
                return QueryInt(4096);
            case 0x8B4A:
                return QueryInt(16384);
            case 0x8B4B:
                return QueryInt(60);
            case 0x8C80:
            case 0x8C8B:
                return QueryInt(4);
            case 0x8C8A:
                return QueryInt(64);
            case 0x8C89:
                return Value(s.rasterizerDiscard);
            case 0x8CAA:
                return QueryObject(s.readFramebuffer.Get());
            case 0x8D57:
                return QueryInt(4);
            case 0x8D6B:
                return QueryInt64(4294967295u);
            case 0x8E23:
                // The pointer is not tested, so a transform feedback object has to be current at
                // all times. The default object serves when the script has bound none, and the
                // query for the object itself hides it as null.
                return Value(s.transformFeedback->paused);
            case 0x8E24:
                return Value(s.transformFeedback->active);
            case 0x8E25:
                return QueryObject(s.transformFeedback == s.defaultTransformFeedback ? nullptr
                                                                                     : s.transformFeedback.Get());
            case 0x9111:
            case 0x9247:
                return QueryInt64(0);
            case 0x9122:
                return QueryInt(64);
            case 0x9125:
                return QueryInt(60);
            default:
                break;
            }
        }
        // Reached by unknown values, by WebGL 2 values on a WebGL 1 context and by values whose
        // extension is not enabled.
        s.SetError(gl::INVALID_ENUM);
        return Value();
    }

    // The target is examined before the index, so an unknown target is INVALID_ENUM even when the
    // index is bad too. Unlike in GetParameter, a break here means that the index is out of range
    // and leads to INVALID_VALUE.
    Value Context::GetIndexedParameter(uint32_t target, uint32_t index)
    {
        State& s = *state;
        if (s.lost)
            return Value();
        switch (target)
        {
        case 0x8A28:
        case 0x8A29:
        case 0x8A2A:
        {
            // Valid indices are 0 to 23; the 24 is also what GetParameter returns for 0x8A2F.
            if (index >= 24)
                break;
            const UniformBufferBinding& binding = s.uniformBufferBindings[index];
            if (target == 0x8A28)
                return QueryObject(binding.buffer.Get());
            // Offsets and sizes are cast explicitly, so both arms leave as the 64-bit kind that
            // QueryInt64 takes.
            return QueryInt64(uint64_t(target == 0x8A29 ? binding.offset : binding.size));
        }
        case 0x8C8F:
        case 0x8C84:
        case 0x8C85:
        {
            if (index >= TransformFeedback::BindingCount)
                break;
            // The indexed feedback bindings belong to the current transform feedback object, so
            // binding another one changes all three answers. The uniform bindings above are
            // context state.
            const TransformFeedback& feedback = *s.transformFeedback;
            if (target == 0x8C8F)
                return QueryObject(feedback.buffers[index].Get());
            return QueryInt64(uint64_t(target == 0x8C84 ? feedback.offsets[index] : feedback.sizes[index]));
        }
        default:
            s.SetError(gl::INVALID_ENUM);
            return Value();
        }
        s.SetError(gl::INVALID_VALUE);
        return Value();
    }

    // The index is checked before pname, so a call with both wrong gives INVALID_VALUE. The limit
    // of 16 is the number GetParameter returns for 0x8869.
    Value Context::GetVertexAttrib(uint32_t index, uint32_t pname)
    {
        State& s = *state;
        if (s.lost)
            return Value();
        if (index >= 16)
        {
            s.SetError(gl::INVALID_VALUE);
            return Value();
        }
        // The array settings come from the bound vertex array and change with it.
        const VertexAttrib& attribute = s.vertexArray->attributes[index];
        switch (pname)
        {
        case 0x8622:
            return Value(attribute.enabled);
        case 0x8623:
            return QueryInt(attribute.size);
        case 0x8624:
            return QueryInt(attribute.stride);
        case 0x8625:
            return QueryEnum(attribute.type);
        case 0x886A:
            return Value(attribute.normalized);
        case 0x889F:
            return QueryObject(attribute.buffer.Get());
        case 0x88FD:
            if (!s.webgl2)
                break;
            return Value(attribute.integer);
        case 0x88FE:
            // Instancing is part of WebGL 2 and an extension in WebGL 1; without either, the break
            // leads to INVALID_ENUM.
            if (!s.webgl2 && !s.extensions[uint32_t(Extension::ANGLE_instanced_arrays)])
                break;
            return QueryInt(attribute.divisor);
        case 0x8626:
        {
            // The constant value of an attribute is context state, outside the vertex array, so
            // binding another vertex array leaves it alone. Its type tag selects which of the
            // three members is reported: with gl::INT the four ints come back as integers, and a
            // tag other than the two integer ones gives floats.
            const VertexAttribValue& value = s.vertexAttribValues[index];
            if (value.type == gl::INT)
                return Value::FromInts(value.ints, 4);
            if (value.type == gl::UNSIGNED_INT)
                return Value::FromUints(value.uints, 4);
            return Value::FromFloats(value.floats, 4);
        }
        default:
            break;
        }
        s.SetError(gl::INVALID_ENUM);
        return Value();
    }

    // Maps a shader type to the enum that scripts see. A result of 0 means that no enum fits, for
    // example for a basic type outside the list or a vector of more than four rows; the caller has
    // to be ready for it.
    uint32_t GLTypeOf(const glsl::Type& type) noexcept
    {
        using B = glsl::BasicType;
        const uint32_t rows = type.rows;
        const uint32_t columns = type.columns;
        // Vectors of two, three and four components have consecutive enums, so one base is enough:
        // a float type with 3 rows gives 0x8B50 + 3 - 2 = 0x8B51. A row count of 0 or 1 counts as
        // a scalar.
        auto vector = [rows](uint32_t scalar, uint32_t vec2) -> uint32_t
        { return rows <= 1 ? scalar : (rows <= 4 ? vec2 + rows - 2 : 0); };
        switch (type.basic)
        {
        case B::Bool:
            return vector(0x8B56, 0x8B57);
        case B::Int:
            return vector(0x1404, 0x8B53);
        case B::Uint:
            return vector(0x1405, 0x8DC6);
        case B::Float:
            // One column or fewer is a scalar or a vector. From here on the type is a matrix, and
            // the row count alone no longer identifies it.
            if (columns <= 1)
                return vector(0x1406, 0x8B50);
            // The square matrices are consecutive as well: 3 by 3 gives 0x8B5A + 3 - 2 = 0x8B5B.
            if (columns == rows && columns <= 4)
                return 0x8B5A + columns - 2;
            // Non-square matrices are listed pair by pair. The column count comes first, as in the
            // GLSL name mat2x3, so swapping the two numbers would select the transposed type.
            if (columns == 2 && rows == 3)
                return 0x8B65;
            if (columns == 2 && rows == 4)
                return 0x8B66;
            if (columns == 3 && rows == 2)
                return 0x8B67;
            if (columns == 3 && rows == 4)
                return 0x8B68;
            if (columns == 4 && rows == 2)
                return 0x8B69;
            if (columns == 4 && rows == 3)
                return 0x8B6A;
            return 0;
        // Samplers are decided by the basic type alone; rows and columns play no part.
        case B::Sampler2D:
            return 0x8B5E;
        case B::Sampler3D:
            return 0x8B5F;
        case B::SamplerCube:
            return 0x8B60;
        case B::Sampler2DArray:
            return 0x8DC1;
        case B::Sampler2DShadow:
            return 0x8B62;
        case B::SamplerCubeShadow:
            return 0x8DC5;
        case B::Sampler2DArrayShadow:
            return 0x8DC4;
        case B::ISampler2D:
            return 0x8DCA;
        case B::ISampler3D:
            return 0x8DCB;
        case B::ISamplerCube:
            return 0x8DCC;
        case B::ISampler2DArray:
            return 0x8DCF;
        case B::USampler2D:
            return 0x8DD2;
        case B::USampler3D:
            return 0x8DD3;
        case B::USamplerCube:
            return 0x8DD4;
        case B::USampler2DArray:
            return 0x8DD7;
        default:
            return 0;
        }
    }
}
