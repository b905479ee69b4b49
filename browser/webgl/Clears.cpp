// clear and clearBuffer*: the direct clears, the shader clear (scissor
// boxes the hardware clear cannot honour, colour and stencil write masks,
// integer values), the generated clear shaders, the full-screen built-in
// draw that the clear and the stencil re-keying share, and the render-target
// set of the draw framebuffer.
//
// The clear shaders stay inside the HLSL that every compiler in use takes
// (vkd3d's under Wine): no literal suffixes, no "?:", no casts by asint or
// asuint and no functions of their own. Integer colours therefore reach the
// pixel shader through constant-buffer members typed per target.

#include "browser/webgl/Context.h"

#include "browser/webgl/Device.h"
#include "browser/webgl/GLEnums.h"
#include "core/Format.h"

#include <algorithm>
#include <cstring>

namespace browser::webgl
{
    namespace g3d = vyr::g3d;

    namespace
    {
        // The first three are bits that Clear accepts combined, so 0x4100 asks for colour and
        // depth together. The ClearBuffer values are compared whole, and one call names one of
        // them.
        constexpr uint32_t ClearColourBit = 0x4000;
        constexpr uint32_t ClearDepthBit = 0x0100;
        constexpr uint32_t ClearStencilBit = 0x0400;
        constexpr uint32_t ClearBufferColour = 0x1800;
        constexpr uint32_t ClearBufferDepth = 0x1801;
        constexpr uint32_t ClearBufferStencil = 0x1802;
        constexpr uint32_t ClearBufferDepthStencil = 0x84F9;

        float ClearClamp01(float value) noexcept { return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value); }

        // The code is an index into the type table of WriteClearShaders: 0 for float4, 1 for int4,
        // 2 for uint4. A missing format counts as float, as do the normalized ones.
        uint32_t ClearTypeCode(const InternalFormat* format) noexcept
        {
            if (format == nullptr)
                return 0;
            if (format->componentType == ComponentType::SignedInteger)
                return 1;
            if (format->componentType == ComponentType::UnsignedInteger)
                return 2;
            return 0;
        }

        // Starting state for the built-in draws: source times one plus destination times zero, so
        // the output replaces what is there. Culling is off, so the winding of the triangle does
        // not matter. Callers switch on depth, stencil or blending as they need it.
        PipelineKey ClearBaseKey() noexcept
        {
            PipelineKey key;
            key.cullMode = uint8_t(g3d::CullMode::None);
            key.colourSource = uint8_t(g3d::BlendFactor::One);
            key.colourDestination = uint8_t(g3d::BlendFactor::Zero);
            key.alphaSource = uint8_t(g3d::AlphaBlendFactor::One);
            key.alphaDestination = uint8_t(g3d::AlphaBlendFactor::Zero);
            key.depthFunction = uint8_t(g3d::CompareFunction::Always);
            key.frontFunction = uint8_t(g3d::CompareFunction::Always);
            return key;
        }

        // The first word of an integer colour in the packing of an integer
        // storage format.
        uint32_t ClearPackIntegerWord(const InternalFormat& format, const uint32_t values[4]) noexcept
        {
            // The low three bits hold the component count, bits 3 and 4 select the width as 8
            // shifted left, and 0x40 marks the 10-10-10-2 packing. A single component is returned
            // whole, without masking.
            const uint32_t layout = format.integerLayout;
            const uint32_t components = layout & 7;
            if (components <= 1)
                return values[0];
            if (layout & 0x40)
                return (values[0] & 1023) + ((values[1] & 1023) << 10) + ((values[2] & 1023) << 20) + (values[3] << 30);
            const uint32_t width = 8u << ((layout >> 3) & 3);
            uint32_t word = 0;
            // Packing stops when the 32-bit word is full, so wider formats yield their first word
            // alone. Two 16-bit components 1 and 2 give 0x00020001; four 8-bit components 1, 2, 3,
            // 4 give 0x04030201. With four 16-bit components only the first two take part.
            for (uint32_t k = 0; k < components && k * width < 32; ++k)
            {
                // A shift by 32 would be undefined for a 32-bit value, so full-width components
                // take the constant mask instead.
                const uint32_t mask = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
                word |= (values[k] & mask) << (k * width);
            }
            return word;
        }
    }

    void WriteClearShaders(const uint32_t* typeCodes, uint32_t count, core::String& vertex, core::String& pixel)
    {
        // The three corners are (-1, -1), (3, -1) and (-1, 3), one triangle large enough to cover
        // the whole clip square, with the clear depth as z. The text passes through the formatter,
        // hence the doubled braces; the plain strings used for the pixel shader have single ones.
        vertex = core::FormatToString("cbuffer _webgl_clear_vertex : register(b0)\n{{\n\tfloat4 _webgl_clear_depth;\n}};\n\n"
                                      "float4 Main(uint id : SV_VertexID, float4 unused : {0}) : SV_Position\n{{\n"
                                      "\tuint corner = id % 3;\n\tfloat x = -1.0;\n\tfloat y = -1.0;\n"
                                      "\tif (corner == 1)\n\t\tx = 3.0;\n\tif (corner == 2)\n\t\ty = 3.0;\n"
                                      "\treturn float4(x, y, _webgl_clear_depth.x, 1.0);\n}}\n",
                                      "WEBGL_UNUSED");
        // With no colour targets the pixel shader has no outputs. Depth-only and stencil-only
        // clears and the re-keying draw take this path.
        if (count == 0)
        {
            pixel = core::String("void Main(float4 position : SV_Position)\n{\n}\n");
            return;
        }
        // Four scalars per target, so that the eight colours keep the
        // layout of eight four-component registers; the framework's
        // reflection takes float and uint scalars, and an int target
        // converts its uints bit for bit.
        static const char* const types[3] = {"float4", "int4", "uint4"};
        static const char* const components[4] = {"x", "y", "z", "w"};
        pixel = core::String("cbuffer _webgl_clear_fragment : register(b0)\n{\n");
        // All eight colours are declared whatever the count is, because DrawBuiltIn uploads a
        // fixed block: 8 colours of 4 scalars of 4 bytes make 128 bytes. Slots past count are
        // declared as float and not read.
        for (uint32_t i = 0; i < 8; ++i)
        {
            const char* scalar = i < count && typeCodes[i] % 3 != 0 ? "uint" : "float";
            for (const char* component : components)
                pixel.Append(core::FormatToString("\t{0} _webgl_clear_colour{1}{2};\n", scalar, i, component));
        }
        pixel.Append("};\n\nstruct _webgl_Outputs\n{\n");
        for (uint32_t i = 0; i < count; ++i)
            pixel.Append(core::FormatToString("\t{0} c{1} : SV_Target{1};\n", types[typeCodes[i] % 3], i));
        pixel.Append("};\n\n_webgl_Outputs Main(float4 position : SV_Position)\n{\n\t_webgl_Outputs o;\n");
        for (uint32_t i = 0; i < count; ++i)
        {
            // Signed targets read uint constants and convert each in the shader, so target 0
            // begins with int4(int(_webgl_clear_colour0x). Float and unsigned targets use the
            // constants directly.
            const bool signedTarget = typeCodes[i] % 3 == 1;
            pixel.Append(core::FormatToString("\to.c{0} = {1}(", i, types[typeCodes[i] % 3]));
            for (uint32_t c = 0; c < 4; ++c)
                pixel.Append(core::FormatToString(signedTarget ? "{0}int(_webgl_clear_colour{1}{2})" : "{0}_webgl_clear_colour{1}{2}",
                                                  c == 0 ? "" : ", ", i, components[c]));
            pixel.Append(");\n");
        }
        pixel.Append("\treturn o;\n}\n");
    }

    void Context::State::SetViewportAndScissor(const RenderTargetSet& set, GPUCommand& command) const noexcept
    {
        for (int i = 0; i < 4; ++i)
            command.viewport[i] = float(viewport[i]);
        command.depthRange[0] = depthRange[0];
        command.depthRange[1] = depthRange[1];
        if (!scissorTest)
        {
            command.scissor[0] = command.scissor[1] = 0;
            command.scissor[2] = set.width;
            command.scissor[3] = set.height;
            return;
        }
        // The scissor box is clipped to the target, with 64-bit sums so that position plus size
        // cannot overflow. On a target 100 wide, x -10 with width 50 becomes x 0 with width 40. A
        // box starting at x 150 gets x1 raised to x0, which gives width 0 rather than a negative
        // one.
        const int64_t x0 = std::max<int64_t>(scissorBox[0], 0);
        const int64_t y0 = std::max<int64_t>(scissorBox[1], 0);
        const int64_t x1 = std::max<int64_t>(x0, std::min<int64_t>(int64_t(scissorBox[0]) + scissorBox[2], set.width));
        const int64_t y1 = std::max<int64_t>(y0, std::min<int64_t>(int64_t(scissorBox[1]) + scissorBox[3], set.height));
        command.scissor[0] = int32_t(x0);
        command.scissor[1] = int32_t(y0);
        command.scissor[2] = int32_t(x1 - x0);
        command.scissor[3] = int32_t(y1 - y0);
    }

    // Queues one full-screen triangle with the generated shaders. The caller sets targets,
    // viewport and scissor first. On success the command is moved into the queue, so the caller
    // must not rely on it afterwards; on a false return nothing has been queued. The colours array
    // is read as a full 128 bytes whenever count is not zero.
    bool Context::State::DrawBuiltIn(GPUCommand& command, const uint32_t* typeCodes, uint32_t count,
                                     const PipelineKey& key, float depth, const uint32_t colours[8][4])
    {
        Device* device = Device::Shared();
        if (device == nullptr)
            return false;
        // 1.
        core::String vertex, pixel;
        WriteClearShaders(typeCodes, count, vertex, pixel);
        core::RCPtr<GPUProgram> program = device->CreateProgram(vertex.View(), pixel.View());
        if (!program)
            return false;
        // 2.
        g3d::IPipelineState* pipeline = program->GetPipelineState(key);
        if (pipeline == nullptr)
            return false;
        command.kind = GPUCommand::Kind::Draw;
        command.program = program;
        command.pipelineState = pipeline;
        // 3.
        command.primitive = 2;
        command.vertexCount = 3;
        // 4.
        const float depthWords[4] = {depth, 0.0f, 0.0f, 0.0f};
        // The depth goes to the vertex shader as the x of a four-float register, and the colours
        // go to the pixel shader. Both sizes must match the constant buffers declared in
        // WriteClearShaders.
        command.constants[0][0].Resize(16);
        std::memcpy(command.constants[0][0].Data(), depthWords, 16);
        if (count != 0)
        {
            command.constants[1][0].Resize(128);
            std::memcpy(command.constants[1][0].Data(), colours, 128);
        }
        // 5.
        commands.PushBack(std::move(command));
        return true;
    }

    // The texture stores each stencil value XORed with stencilKey, so changing the key means
    // rewriting the stored bits while the value they stand for stays the same. A missing texture
    // or an unchanged key needs no draw.
    void Context::State::RekeyStencil(GPUTexture* texture, uint8_t key)
    {
        if (texture == nullptr || texture->stencilKey == key)
            return;
        // 1.
        GPUCommand command;
        command.kind = GPUCommand::Kind::Draw;
        command.depthStencil.Reset(texture);
        // Viewport and scissor cover the whole texture whatever the context's scissor is, because
        // one key applies to all of its pixels.
        command.viewport[2] = float(texture->width);
        command.viewport[3] = float(texture->height);
        command.scissor[2] = int32_t(texture->width);
        command.scissor[3] = int32_t(texture->height);
        // 2. Inverting the bits that differ turns s ^ old into s ^ new.
        PipelineKey pipeline = ClearBaseKey();
        pipeline.stencilEnabled = 1;
        pipeline.stencilReadMask = 0xFF;
        // The write mask limits the inversion to the bits that differ. With old key 0x05 and new
        // key 0x03 the mask is 0x06; a value 0x12 is stored as 0x17 and becomes 0x11, which is
        // 0x12 ^ 0x03.
        pipeline.stencilWriteMask = uint8_t(texture->stencilKey ^ key);
        pipeline.frontFunction = uint8_t(g3d::CompareFunction::Always);
        pipeline.frontStencilFail = uint8_t(g3d::StencilOp::Keep);
        pipeline.frontDepthFail = uint8_t(g3d::StencilOp::Keep);
        pipeline.frontPass = uint8_t(g3d::StencilOp::Invert);
        // 3.
        const uint32_t none[8][4] = {};
        // The key changes only if the draw was queued. Otherwise the stored bits would be read
        // with a key they were not written for.
        if (DrawBuiltIn(command, nullptr, 0, pipeline, 0.0f, none))
            texture->stencilKey = key;
    }

    // Common end of all the clear entry points, which validate first. It decides between hardware
    // clears and the shader path. bufferIndex -1 selects every colour target; a non-null
    // integerValues marks an integer colour.
    void Context::State::ClearBuffers(bool colour, int32_t bufferIndex, const float* floatValues,
                                      const uint32_t* integerValues, bool depthFlag, float depthValue,
                                      bool stencilFlag, int32_t stencilValue)
    {
        // 1.
        RenderTargetSet set;
        if (!BindRenderTargets(set))
        {
            SetError(gl::OUT_OF_MEMORY);
            return;
        }
        // 2.
        const bool whole = !scissorTest || (scissorBox[0] <= 0 && scissorBox[1] <= 0 &&
                                            int64_t(scissorBox[0]) + scissorBox[2] >= set.width &&
                                            int64_t(scissorBox[1]) + scissorBox[3] >= set.height);
        const bool masked = !(colorMask[0] && colorMask[1] && colorMask[2]) || (!colorMask[3] && set.allHaveAlpha);
        // Depth and stencil requests are dropped without an error when the framebuffer lacks that
        // part, and depth also when its write mask is off.
        const bool depth = depthFlag && set.hasDepth && depthMask;
        const bool stencil = stencilFlag && set.hasStencil;
        // A direct clear replaces all eight stencil bits, so a partial write mask has to go
        // through the shader path.
        const bool stencilMasked = stencil && (stencilFront.writeMask & 0xFF) != 0xFF;
        const bool integer = colour && integerValues != nullptr;
        const Device* device = Device::Shared();
        const bool rectangles = device != nullptr && device->SupportsClearView();
        const bool depthOnlyTarget = set.depthStencil && (set.depthStencil->storage == Storage::D16 ||
                                                          set.depthStencil->storage == Storage::D32F);
        // 3.
        bool direct = whole && !(colour && masked) && !stencilMasked && !integer;
        bool scissored = false;
        // A partial scissor box can still be cleared directly if the device clears rectangles.
        // That is limited to unmasked float colours and to depth in a storage format without
        // stencil; a clear that includes stencil falls to the shader.
        if (!direct && !whole && rectangles && !integer && !stencil && (!colour || !masked) &&
            (!depth || depthOnlyTarget))
            direct = scissored = true;

        if (direct)
        {
            // 4.
            GPUCommand base;
            for (uint32_t i = 0; i < set.count; ++i)
                base.targets[i] = set.targets[i];
            base.targetCount = set.count;
            base.depthStencil = set.depthStencil;
            SetViewportAndScissor(set, base);
            base.scissored = scissored;
            if (colour && floatValues != nullptr)
            {
                for (uint32_t i = 0; i < set.count; ++i)
                {
                    if (bufferIndex != -1 && uint32_t(bufferIndex) != i)
                        continue;
                    if (!set.targets[i])
                        continue;
                    // Colour clears are queued one per target, each from a fresh copy of base,
                    // because the adjustments below depend on that target's format.
                    GPUCommand command = base;
                    command.kind = GPUCommand::Kind::ClearColour;
                    command.clearTarget = i;
                    for (int c = 0; c < 4; ++c)
                        command.clearColour[c] = floatValues[c];
                    const InternalFormat* format = set.formats[i];
                    // A format without alpha may sit in storage that has the channel, so it is
                    // filled with 1 to read as opaque.
                    if (format != nullptr && format->alphaBits == 0 && !format->IsInteger())
                        command.clearColour[3] = 1.0f;
                    if (format != nullptr && format->componentType == ComponentType::UnsignedNormalized &&
                        format->storage == Storage::RGBA16F)
                        for (float& value : command.clearColour)
                            value = ClearClamp01(value);
                    commands.PushBack(std::move(command));
                }
            }
            if ((depth || stencil) && set.depthStencil)
            {
                GPUCommand command = base;
                command.kind = GPUCommand::Kind::ClearDepthStencil;
                command.clearDepth = depth;
                command.clearStencil = stencil;
                command.depthValue = ClearClamp01(depthValue);
                command.stencilValue = uint8_t(stencilValue & 0xFF);
                commands.PushBack(std::move(command));
                // The hardware clear has written the plain value to every pixel, so the key
                // returns to 0. This holds because stencil reaches the direct path only when the
                // clear covers the whole target and all eight bits are writable.
                if (stencil)
                    set.depthStencil->stencilKey = 0;
            }
        }
        else
        {
            // 5.
            bool selected[8] = {};
            for (uint32_t i = 0; i < set.count; ++i)
                selected[i] = colour && (bufferIndex == -1 || uint32_t(bufferIndex) == i);
            // Nothing is drawn if every request was dropped, for example a depth clear with depth
            // writes off.
            if (colour || depth || stencil)
                ClearWithShader(set, selected, floatValues, integerValues, depth, depthValue, stencil, stencilValue);
        }
        // 6.
        MarkDrawn();
    }

    void Context::State::ClearWithShader(const RenderTargetSet& set, const bool selected[8], const float* floatValues,
                                         const uint32_t* integerValues, bool depth, float depthValue, bool stencil,
                                         int32_t stencilValue)
    {
        // 1.
        GPUCommand command;
        command.kind = GPUCommand::Kind::Draw;
        SetViewportAndScissor(set, command);
        // The triangle must cover the target whatever viewport the page has set, so viewport and
        // depth range are overridden; a depth of 0.25 is thus written as 0.25. The scissor from
        // the call above stays and confines the clear.
        command.viewport[0] = command.viewport[1] = 0.0f;
        command.viewport[2] = float(set.width);
        command.viewport[3] = float(set.height);
        command.depthRange[0] = 0.0f;
        command.depthRange[1] = 1.0f;
        command.depthStencil = set.depthStencil;
        // 2.
        uint32_t typeCodes[8] = {};
        uint32_t colours[8][4] = {};
        float masks[8][4] = {};
        bool integerTarget[8] = {};
        uint32_t count = 0;
        bool twoPasses = false;
        for (uint32_t i = 0; i < set.count; ++i)
        {
            if (!selected[i] || !set.targets[i])
                continue;
            const InternalFormat* format = set.formats[i];
            // Selected targets are packed from slot 0, so clearing only buffer 2 makes it target 0
            // of this draw. Type codes, colours and masks use the packed index, while formats are
            // looked up by the original one.
            command.targets[count] = set.targets[i];
            typeCodes[count] = ClearTypeCode(format);
            integerTarget[count] = typeCodes[count] != 0;
            float colourFloats[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            // Colours are kept as raw 32-bit words, so floats and integers share one array and one
            // upload. The shader's declared type decides how the bits are read.
            if (integerValues != nullptr)
                std::memcpy(colours[count], integerValues, 16);
            else if (floatValues != nullptr)
            {
                std::memcpy(colourFloats, floatValues, 16);
                std::memcpy(colours[count], colourFloats, 16);
            }
            for (int c = 0; c < 4; ++c)
                masks[count][c] = colorMask[c] ? 1.0f : 0.0f;
            if (!integerTarget[count] && format != nullptr && format->alphaBits == 0)
            {
                const float one = 1.0f;
                std::memcpy(&colours[count][3], &one, 4);
                // Treating alpha as masked leaves the stored channel untouched. It also means that
                // a format without alpha takes two passes even when all the write masks are on.
                masks[count][3] = 0.0f;
            }
            // For integer storage the target takes a packed word, so the first component is
            // replaced by the packed colour.
            if (integerTarget[count] && integerValues != nullptr && format != nullptr && format->storage == Storage::Integer)
                colours[count][0] = ClearPackIntegerWord(*format, integerValues);
            if (!integerTarget[count])
                for (int c = 0; c < 4; ++c)
                    twoPasses = twoPasses || masks[count][c] == 0.0f;
            ++count;
        }
        command.targetCount = count;
        // 4.
        PipelineKey key = ClearBaseKey();
        if (depth)
        {
            key.depthTestEnabled = 1;
            key.depthWriteEnabled = 1;
            key.depthFunction = uint8_t(g3d::CompareFunction::Always);
        }
        if (stencil)
        {
            // The draw writes stencil reference 0 through the front write mask. Since stored bits
            // are value ^ key, a stored 0 reads back as the key, which is set to the clear value
            // below. With value 0xA3, clear value 0x05 and mask 0x0F, re-keying stores 0xA6, the
            // draw leaves 0xA0, and that reads as 0xA5.
            key.stencilEnabled = 1;
            key.stencilReadMask = 0xFF;
            key.stencilWriteMask = uint8_t(stencilFront.writeMask & 0xFF);
            key.frontFunction = uint8_t(g3d::CompareFunction::Always);
            key.frontPass = uint8_t(g3d::StencilOp::Replace);
        }
        uint32_t firstColours[8][4] = {};
        std::memcpy(firstColours, colours, sizeof colours);
        if (twoPasses)
        {
            // Write masks are imitated with blending. The first pass outputs the mask as its
            // colour and multiplies the target by one minus it: written channels become 0 and
            // masked ones keep their value. The second pass then adds the colour.
            key.blendEnabled = 1;
            key.colourSource = uint8_t(g3d::BlendFactor::Zero);
            key.colourDestination = uint8_t(g3d::BlendFactor::InverseSourceColour);
            key.alphaSource = uint8_t(g3d::AlphaBlendFactor::Zero);
            key.alphaDestination = uint8_t(g3d::AlphaBlendFactor::InverseSourceAlpha);
            for (uint32_t i = 0; i < count; ++i)
                if (!integerTarget[i])
                    std::memcpy(firstColours[i], masks[i], 16);
        }
        // 5. The pass writes reference 0, so re-key to the value first.
        if (stencil)
            RekeyStencil(set.depthStencil.Get(), uint8_t(stencilValue & 0xFF));
        // The copy has to be taken before the first draw, which moves the command into the queue.
        GPUCommand second = command;
        // 6.
        if (!DrawBuiltIn(command, typeCodes, count, key, ClearClamp01(depthValue), firstColours))
            return;
        // 7.
        if (!twoPasses)
            return;
        // Masked channels become 0 so that adding them changes nothing. With target 0.5 in all
        // channels, mask (1, 0, 1, 1) and colour (0.2, 0.4, 0.6, 1), the first pass leaves (0,
        // 0.5, 0, 0) and this one gives (0.2, 0.5, 0.6, 1). Integer slots are skipped because
        // their words are not floats.
        for (uint32_t i = 0; i < count; ++i)
        {
            if (integerTarget[i])
                continue;
            float values[4];
            std::memcpy(values, colours[i], 16);
            for (int c = 0; c < 4; ++c)
                values[c] *= masks[i][c];
            std::memcpy(colours[i], values, 16);
        }
        PipelineKey add = ClearBaseKey();
        add.blendEnabled = 1;
        add.colourSource = uint8_t(g3d::BlendFactor::One);
        add.colourDestination = uint8_t(g3d::BlendFactor::One);
        add.alphaSource = uint8_t(g3d::AlphaBlendFactor::One);
        add.alphaDestination = uint8_t(g3d::AlphaBlendFactor::One);
        // Depth and stencil were already written by the first pass, so the adding pass runs
        // without them.
        second.depthStencil = nullptr;
        DrawBuiltIn(second, typeCodes, count, add, 0.0f, colours);
    }

    // ---- the entry points

    namespace
    {
        // The format of colour attachment number drawBuffer of the bound
        // framebuffer; none on the drawing buffer.
        const InternalFormat* ClearAttachmentFormat(const Context::State& s, int32_t drawBuffer) noexcept
        {
            // The range test also protects the index into the attachments. Callers treat a null
            // result differently: the float clear accepts it, while both integer clears refuse it,
            // so they fail on the drawing buffer.
            if (!s.drawFramebuffer || drawBuffer < 0 || drawBuffer > 7)
                return nullptr;
            return s.AttachmentFormat(s.drawFramebuffer->attachments[drawBuffer]);
        }
    }

    void Context::Clear(uint32_t mask)
    {
        State& s = *state;
        if (s.lost)
            return;
        // One unknown bit rejects the whole call, even when valid bits are set with it.
        if ((mask & ~(ClearColourBit | ClearDepthBit | ClearStencilBit)) != 0)
        {
            s.SetError(gl::INVALID_VALUE);
            return;
        }
        if (s.FramebufferStatus(s.drawFramebuffer.Get()) != 0x8CD5)
        {
            s.SetError(gl::INVALID_FRAMEBUFFER_OPERATION);
            return;
        }
        if ((mask & ClearColourBit) != 0 && s.drawFramebuffer)
        {
            // A single enabled integer attachment fails the whole clear, before depth or stencil
            // is touched. Attachments whose draw buffer is 0 are not considered.
            for (uint32_t i = 0; i < 8; ++i)
            {
                const InternalFormat* format = s.AttachmentFormat(s.drawFramebuffer->attachments[i]);
                if (s.drawFramebuffer->drawBuffers[i] != 0 && format != nullptr && format->IsInteger())
                {
                    s.SetError(gl::INVALID_OPERATION);
                    return;
                }
            }
        }
        // Discard is tested after validation, so an invalid call still reports its error even
        // though no clear would follow.
        if (s.rasterizerDiscard)
            return;
        s.ClearBuffers((mask & ClearColourBit) != 0, -1, s.clearColor, nullptr, (mask & ClearDepthBit) != 0,
                       s.clearDepth, (mask & ClearStencilBit) != 0, s.clearStencil);
    }

    void Context::ClearBufferfv(uint32_t buffer, int32_t drawBuffer, const float* values, uint64_t count)
    {
        State& s = *state;
        if (buffer != ClearBufferColour && buffer != ClearBufferDepth)
        {
            s.SetError(gl::INVALID_ENUM);
            return;
        }
        if (s.lost)
            return;
        // Colour reads four values and depth one. The count is checked here because ClearBuffers
        // receives a bare pointer and cannot check it.
        if (count < (buffer == ClearBufferColour ? 4u : 1u))
        {
            s.SetError(gl::INVALID_VALUE);
            return;
        }
        if (s.FramebufferStatus(s.drawFramebuffer.Get()) != 0x8CD5)
        {
            s.SetError(gl::INVALID_FRAMEBUFFER_OPERATION);
            return;
        }
        if (buffer == ClearBufferColour)
        {
            if (drawBuffer < 0 || drawBuffer > 7)
            {
                s.SetError(gl::INVALID_VALUE);
                return;
            }
            const InternalFormat* format = ClearAttachmentFormat(s, drawBuffer);
            if (format != nullptr && format->IsInteger())
            {
                s.SetError(gl::INVALID_OPERATION);
                return;
            }
        }
        else if (drawBuffer != 0)
        {
            // Depth has a single buffer, so any index other than 0 is an error.
            s.SetError(gl::INVALID_VALUE);
            return;
        }
        if (s.rasterizerDiscard)
            return;
        if (buffer == ClearBufferColour)
            s.ClearBuffers(true, drawBuffer, values, nullptr, false, 0.0f, false, 0);
        else
            s.ClearBuffers(false, -1, nullptr, nullptr, true, values[0], false, 0);
    }

    void Context::ClearBufferiv(uint32_t buffer, int32_t drawBuffer, const int32_t* values, uint64_t count)
    {
        State& s = *state;
        if (buffer != ClearBufferColour && buffer != ClearBufferStencil)
        {
            s.SetError(gl::INVALID_ENUM);
            return;
        }
        if (s.lost)
            return;
        if (count < (buffer == ClearBufferColour ? 4u : 1u))
        {
            s.SetError(gl::INVALID_VALUE);
            return;
        }
        if (s.FramebufferStatus(s.drawFramebuffer.Get()) != 0x8CD5)
        {
            s.SetError(gl::INVALID_FRAMEBUFFER_OPERATION);
            return;
        }
        if (buffer == ClearBufferColour)
        {
            if (drawBuffer < 0 || drawBuffer > 7)
            {
                s.SetError(gl::INVALID_VALUE);
                return;
            }
            const InternalFormat* format = ClearAttachmentFormat(s, drawBuffer);
            // The attachment must be signed; unsigned formats belong to ClearBufferuiv, and an
            // empty attachment is refused as well.
            if (format == nullptr || format->componentType != ComponentType::SignedInteger)
            {
                s.SetError(gl::INVALID_OPERATION);
                return;
            }
        }
        else if (drawBuffer != 0)
        {
            s.SetError(gl::INVALID_VALUE);
            return;
        }
        if (s.rasterizerDiscard)
            return;
        if (buffer == ClearBufferColour)
        {
            // The signed values travel as unsigned words with the same bits: -1 becomes
            // 0xFFFFFFFF, and the int conversion in the clear shader turns it back into -1.
            uint32_t words[4];
            std::memcpy(words, values, 16);
            s.ClearBuffers(true, drawBuffer, nullptr, words, false, 0.0f, false, 0);
        }
        else
            s.ClearBuffers(false, -1, nullptr, nullptr, false, 0.0f, true, values[0]);
    }

    void Context::ClearBufferuiv(uint32_t buffer, int32_t drawBuffer, const uint32_t* values, uint64_t count)
    {
        State& s = *state;
        if (buffer != ClearBufferColour)
        {
            s.SetError(gl::INVALID_ENUM);
            return;
        }
        if (s.lost)
            return;
        if (count < 4)
        {
            s.SetError(gl::INVALID_VALUE);
            return;
        }
        if (s.FramebufferStatus(s.drawFramebuffer.Get()) != 0x8CD5)
        {
            s.SetError(gl::INVALID_FRAMEBUFFER_OPERATION);
            return;
        }
        if (drawBuffer < 0 || drawBuffer > 7)
        {
            s.SetError(gl::INVALID_VALUE);
            return;
        }
        // The counterpart of the signed check: anything but an unsigned integer attachment is
        // refused. The values can then be passed on without a copy, as they already have the word
        // type ClearBuffers expects.
        const InternalFormat* format = ClearAttachmentFormat(s, drawBuffer);
        if (format == nullptr || format->componentType != ComponentType::UnsignedInteger)
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        if (s.rasterizerDiscard)
            return;
        s.ClearBuffers(true, drawBuffer, nullptr, values, false, 0.0f, false, 0);
    }

    void Context::ClearBufferfi(uint32_t buffer, int32_t drawBuffer, float depth, int32_t stencil)
    {
        State& s = *state;
        if (buffer != ClearBufferDepthStencil)
        {
            s.SetError(gl::INVALID_ENUM);
            return;
        }
        if (s.lost)
            return;
        if (s.FramebufferStatus(s.drawFramebuffer.Get()) != 0x8CD5)
        {
            s.SetError(gl::INVALID_FRAMEBUFFER_OPERATION);
            return;
        }
        if (drawBuffer != 0)
        {
            s.SetError(gl::INVALID_VALUE);
            return;
        }
        if (s.rasterizerDiscard)
            return;
        // Depth and stencil go down in one call, so a direct clear handles both with a single
        // command. If the framebuffer has only one of the two, ClearBuffers drops the other.
        s.ClearBuffers(false, -1, nullptr, nullptr, true, depth, true, stencil);
    }
}
