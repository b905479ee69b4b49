// Pipeline states: the eleven description bytes, their refusals and the
// vertex layouts they build.

#include "vyr/tests/g3d/G3DTestSupport.h"

#include "vyr/g3d/d3d11/Direct3D.h"
#include "vyr/g3d/d3d11/PipelineState.h"

#include <array>
#include <bit>

namespace vyr::g3d::test
{
    namespace pipeline_state_tests
    {
    namespace
    {
        using Bytes = std::array<uint8_t, 11>;

        // bit_cast compiles only if both types have the same size, so this also pins the
        // description to exactly 11 bytes. A field that made it grow would stop the build here.
        PipelineDescription FromBytes(Bytes bytes)
        {
            return std::bit_cast<PipelineDescription>(bytes);
        }

        // Compiled on the first call and then reused. As a local static it is not built before a
        // test asks for it, when the shared device already exists; a namespace-level variable
        // would be initialised too early.
        const Program& ColourProgram()
        {
            static const Program program = MakeProgram(ColourVertexSource, ColourPixelSource);
            return program;
        }

        // Takes over the one reference that the device hands out. The layout can be a local
        // because creation uses it only during the call.
        core::RCPtr<IPipelineState> Make(const PipelineDescription& description)
        {
            const std::vector<VertexInput> layout = ColourVertexLayout();
            return core::RCPtr<IPipelineState>(
                Device().CreatePipelineState(&description, ColourProgram().shader.Get(), layout.size(), layout.data()));
        }
    }

    TEST(PipelineState, TheFieldsSitInTheirBytesAndBits)
    {
        // The values need not be valid codes: cull mode 3 and depth function 8 would be refused by
        // the device, but this description is never given to it. Only the positions of the bits
        // matter.
        PipelineDescription description;
        description.separateBackStencil = 1;
        description.colourDestination = 0xA;
        description.alphaSource = 5;
        description.cullMode = 3;
        description.depthFunction = 8;
        description.stencilWriteMask = 0x5A;
        description.frontDepthFail = 7;
        description.backFunction = 0xF;
        const Bytes bytes = std::bit_cast<Bytes>(description);
        // Worked out field by field: separateBackStencil is bit 5 of byte 0, giving 0x20. The
        // colour destination 0xA is the high half of byte 1. The alpha source is 5 << 3 = 0x28 in
        // byte 2, the cull mode 3 << 6 = 0xC0 in byte 3 and the depth function 8 << 2 = 0x20 in
        // byte 4. The write mask fills byte 6. The front depth fail and the back function are the
        // high halves of bytes 7 and 10.
        EXPECT_EQ(bytes, (Bytes{0x20, 0xA0, 0x28, 0xC0, 0x20, 0x00, 0x5A, 0x70, 0x00, 0x00, 0xF0}));
    }

    TEST(PipelineState, AllZeroBytesMakeTheDefaultStates)
    {
        core::RCPtr<IPipelineState> state = Make(FromBytes(Bytes{}));
        ASSERT_TRUE(state);
        // The new state has a single reference, held by the RCPtr.
        EXPECT_EQ(state->RefCount(), 1u);
        // The state gives back the very shader it was created with, compared by address.
        EXPECT_EQ(state->GetShader(), ColourProgram().shader.Get());
        // The cast is valid because the shared device is the Direct3D 11 one. The pointer is only
        // borrowed from the state and must not be used once the state is replaced further down.
        auto* pipeline = static_cast<d3d11::PipelineState*>(state.Get());

        D3D11_BLEND_DESC blend;
        pipeline->BlendState()->GetDesc(&blend);
        EXPECT_FALSE(blend.RenderTarget[0].BlendEnable);
        EXPECT_FALSE(blend.AlphaToCoverageEnable);
        // Zero bytes do not mean a zero mask: all four channels are written.
        EXPECT_EQ(blend.RenderTarget[0].RenderTargetWriteMask, D3D11_COLOR_WRITE_ENABLE_ALL);
        D3D11_RASTERIZER_DESC rasteriser;
        pipeline->RasterizerState()->GetDesc(&rasteriser);
        EXPECT_EQ(rasteriser.CullMode, D3D11_CULL_BACK);
        EXPECT_EQ(rasteriser.FillMode, D3D11_FILL_SOLID);
        EXPECT_FALSE(rasteriser.FrontCounterClockwise);
        // None of the fields set in these tests controls the scissor test, and it is on even for
        // zero bytes. Whoever draws with such a state must set a scissor rectangle, as TargetWhole
        // does.
        EXPECT_TRUE(rasteriser.ScissorEnable);
        EXPECT_TRUE(rasteriser.DepthClipEnable);
        D3D11_DEPTH_STENCIL_DESC depth;
        pipeline->DepthStencilState()->GetDesc(&depth);
        EXPECT_FALSE(depth.DepthEnable);
        EXPECT_FALSE(depth.StencilEnable);
        EXPECT_NE(pipeline->InputLayout(), nullptr);

        // Code 0 of the comparisons and stencil operations is "never" and
        // "keep" (seen with the tests on: a disabled state may be normalised).
        PipelineDescription enabled;
        enabled.depthTestEnabled = 1;
        enabled.stencilEnabled = 1;
        // The assignment releases the first state, so the new one is reached through the RCPtr
        // again and not through the old pointer.
        state = Make(enabled);
        static_cast<d3d11::PipelineState*>(state.Get())->DepthStencilState()->GetDesc(&depth);
        EXPECT_EQ(depth.DepthFunc, D3D11_COMPARISON_NEVER);
        EXPECT_EQ(depth.FrontFace.StencilFailOp, D3D11_STENCIL_OP_KEEP);
        EXPECT_EQ(depth.FrontFace.StencilPassOp, D3D11_STENCIL_OP_KEEP);
        EXPECT_EQ(depth.BackFace.StencilFunc, D3D11_COMPARISON_NEVER);
    }

    TEST(PipelineState, FieldsTranslateToTheirDirect3DStates)
    {
        PipelineDescription description;
        description.blendEnabled = 1;
        description.depthTestEnabled = 1;
        description.depthWriteEnabled = 1;
        description.stencilEnabled = 1;
        description.alphaToCoverage = 1;
        // Colour and alpha get different factors and operations, so a translation that mixed up
        // the two sets would show in the checks below.
        description.colourSource = uint8_t(BlendFactor::SourceAlpha);
        description.colourDestination = uint8_t(BlendFactor::InverseDestinationAlpha);
        description.colourOp = uint8_t(BlendOp::ReverseSubtract);
        description.alphaSource = uint8_t(AlphaBlendFactor::DestinationAlpha);
        description.alphaDestination = uint8_t(AlphaBlendFactor::InverseSourceAlpha);
        description.alphaOp = uint8_t(BlendOp::Max);
        description.cullMode = uint8_t(CullMode::Front);
        description.frontCounterClockwise = 1;
        description.wireframe = 1;
        description.depthFunction = uint8_t(CompareFunction::GreaterEqual);
        // The two masks are complements, which reveals a swap between reading and writing.
        description.stencilReadMask = 0x0F;
        description.stencilWriteMask = 0xF0;
        description.frontStencilFail = uint8_t(StencilOp::Replace);
        description.frontDepthFail = uint8_t(StencilOp::DecrementWrap);
        description.frontPass = uint8_t(StencilOp::IncrementClamp);
        description.frontFunction = uint8_t(CompareFunction::NotEqual);
        // Not read: the back faces copy the front ones.
        description.backStencilFail = 0xF;
        // Codes of 0xF would be refused if they were read. That Make succeeds while
        // separateBackStencil is still 0 is therefore a check in itself.
        description.backFunction = 0xF;
        core::RCPtr<IPipelineState> state = Make(description);
        auto* pipeline = static_cast<d3d11::PipelineState*>(state.Get());

        D3D11_BLEND_DESC blend;
        pipeline->BlendState()->GetDesc(&blend);
        const D3D11_RENDER_TARGET_BLEND_DESC& target = blend.RenderTarget[0];
        EXPECT_TRUE(blend.AlphaToCoverageEnable);
        EXPECT_TRUE(target.BlendEnable);
        EXPECT_EQ(target.SrcBlend, D3D11_BLEND_SRC_ALPHA);
        EXPECT_EQ(target.DestBlend, D3D11_BLEND_INV_DEST_ALPHA);
        EXPECT_EQ(target.BlendOp, D3D11_BLEND_OP_REV_SUBTRACT);
        EXPECT_EQ(target.SrcBlendAlpha, D3D11_BLEND_DEST_ALPHA);
        EXPECT_EQ(target.DestBlendAlpha, D3D11_BLEND_INV_SRC_ALPHA);
        EXPECT_EQ(target.BlendOpAlpha, D3D11_BLEND_OP_MAX);
        D3D11_RASTERIZER_DESC rasteriser;
        pipeline->RasterizerState()->GetDesc(&rasteriser);
        EXPECT_EQ(rasteriser.CullMode, D3D11_CULL_FRONT);
        EXPECT_EQ(rasteriser.FillMode, D3D11_FILL_WIREFRAME);
        EXPECT_TRUE(rasteriser.FrontCounterClockwise);
        D3D11_DEPTH_STENCIL_DESC depth;
        pipeline->DepthStencilState()->GetDesc(&depth);
        EXPECT_TRUE(depth.DepthEnable);
        EXPECT_EQ(depth.DepthWriteMask, D3D11_DEPTH_WRITE_MASK_ALL);
        EXPECT_EQ(depth.DepthFunc, D3D11_COMPARISON_GREATER_EQUAL);
        EXPECT_TRUE(depth.StencilEnable);
        EXPECT_EQ(depth.StencilReadMask, 0x0F);
        EXPECT_EQ(depth.StencilWriteMask, 0xF0);
        // Both faces must show the front values, although the back fields hold other codes.
        for (const D3D11_DEPTH_STENCILOP_DESC* face : {&depth.FrontFace, &depth.BackFace})
        {
            EXPECT_EQ(face->StencilFailOp, D3D11_STENCIL_OP_REPLACE);
            // In Direct3D the plain DECR and INCR wrap around at the ends of the range and the
            // _SAT forms clamp. DecrementWrap therefore becomes DECR, and IncrementClamp becomes
            // INCR_SAT.
            EXPECT_EQ(face->StencilDepthFailOp, D3D11_STENCIL_OP_DECR);
            EXPECT_EQ(face->StencilPassOp, D3D11_STENCIL_OP_INCR_SAT);
            EXPECT_EQ(face->StencilFunc, D3D11_COMPARISON_NOT_EQUAL);
        }

        // From here on the back fields count. All four are overwritten, since the 0xF codes left
        // from above would now be refused.
        description.separateBackStencil = 1;
        description.backStencilFail = uint8_t(StencilOp::Invert);
        description.backDepthFail = uint8_t(StencilOp::Zero);
        description.backPass = uint8_t(StencilOp::IncrementWrap);
        description.backFunction = uint8_t(CompareFunction::Less);
        state = Make(description);
        static_cast<d3d11::PipelineState*>(state.Get())->DepthStencilState()->GetDesc(&depth);
        EXPECT_EQ(depth.BackFace.StencilFailOp, D3D11_STENCIL_OP_INVERT);
        EXPECT_EQ(depth.BackFace.StencilDepthFailOp, D3D11_STENCIL_OP_ZERO);
        EXPECT_EQ(depth.BackFace.StencilPassOp, D3D11_STENCIL_OP_INCR);
        EXPECT_EQ(depth.BackFace.StencilFunc, D3D11_COMPARISON_LESS);
        // Separate back values must leave the front face as it was.
        EXPECT_EQ(depth.FrontFace.StencilFailOp, D3D11_STENCIL_OP_REPLACE);
    }

    TEST(PipelineState, RefusedCodesNameTheFirstBadField)
    {
        // Bytes that a case leaves out are zero, so each row shows only what differs from the
        // valid all-zero description.
        struct Case
        {
            Bytes bytes;
            const char* text;
        };
        // The codes can be read from the bit positions: 0x30 in byte 2 is alpha source 6, 0x28 in
        // byte 3 is alpha operation 5, and 0x20 in byte 4 is depth function 8. Fields are checked
        // even when the test they belong to is off, as the depth and stencil rows have no enable
        // bit set. The back stencil is the exception: its two rows need 0x20 in byte 0 to be
        // looked at.
        const Case cases[] = {
            {{0, 0, 0, 0xC0}, "InvalidArgument: invalid cull mode"},
            // Refused although blending is off.
            {{0, 0x0A}, "InvalidArgument: invalid blend"},
            {{0, 0xA0}, "InvalidArgument: invalid blend"},
            {{0, 0, 0x05}, "InvalidArgument: invalid blend op"},
            {{0, 0, 0x30}, "InvalidArgument: invalid blend alpha"},
            {{0, 0, 0, 0x06}, "InvalidArgument: invalid blend alpha"},
            {{0, 0, 0, 0x28}, "InvalidArgument: invalid blend op"},
            {{0, 0, 0, 0, 0x20}, "InvalidArgument: invalid depth func"},
            {{0, 0, 0, 0, 0, 0, 0, 0x08}, "InvalidArgument: invalid stencil op"},
            {{0, 0, 0, 0, 0, 0, 0, 0x80}, "InvalidArgument: invalid stencil op"},
            {{0, 0, 0, 0, 0, 0, 0, 0, 0x08}, "InvalidArgument: invalid stencil op"},
            {{0, 0, 0, 0, 0, 0, 0, 0, 0x80}, "InvalidArgument: invalid stencil func"},
            {{0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0x09}, "InvalidArgument: invalid stencil op"},
            {{0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x90}, "InvalidArgument: invalid stencil func"},
            // Blend comes before the rasteriser, which comes before depth.
            {{0, 0x0B, 0, 0xC0, 0x20}, "InvalidArgument: invalid blend"},
            {{0, 0, 0, 0xC0, 0x20}, "InvalidArgument: invalid cull mode"},
        };
        // A description that was accepted by mistake would raise nothing, and ThrownText would
        // then record a failure of its own.
        for (const Case& c : cases)
            EXPECT_EQ(ThrownText<core::InvalidArgument>([&] { Make(FromBytes(c.bytes)); }), c.text);

        // With bit 5 of byte 0 clear, bytes 9 and 10 are not read at all.
        EXPECT_TRUE(Make(FromBytes(Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF})));
    }

    TEST(PipelineState, AProgramIsRequiredAndInputTypesMustBeKnown)
    {
        const PipelineDescription description = PlainPipeline();
        // A missing program is reported as a GraphicsException, whereas bad codes and bad input
        // types raise InvalidArgument.
        EXPECT_EQ(ThrownText<GraphicsException>(
                      [&] { Device().CreatePipelineState(&description, nullptr, 0, nullptr); }),
                  "GraphicsException: vertex shader is required");

        for (uint8_t type : {9, 15, 29, 32, 38})
        {
            // The layout is rebuilt for each code and differs from the working one in the second
            // input's type alone, so the type must be the reason for the refusal.
            std::vector<VertexInput> layout = ColourVertexLayout();
            layout[1].type = type;
            EXPECT_EQ(ThrownText<core::InvalidArgument>(
                          [&]
                          {
                              Device().CreatePipelineState(&description, ColourProgram().shader.Get(), layout.size(),
                                                           layout.data());
                          }),
                      "InvalidArgument: invalid variable type")
                << int(type);
        }

        // Without inputs there is no layout (the vertex shader may make its own positions).
        core::RCPtr<IPipelineState> state(
            Device().CreatePipelineState(&description, ColourProgram().shader.Get(), 0, nullptr));
        // The colour program's vertex shader does declare inputs, yet creation without them
        // succeeds. The state is only inspected here and not drawn with.
        EXPECT_EQ(static_cast<d3d11::PipelineState*>(state.Get())->InputLayout(), nullptr);
    }

    TEST(PipelineState, AMatrixInputBecomesOneElementPerRow)
    {
        // The matrix's rows reach TEXCOORD2 to TEXCOORD5 from offsets 16, 32,
        // 48 and 64; the shader picks one component of each.
        const char* vertexSource = R"(
struct VertexIn
{
    float2 position : POSITION;
    float4 row0 : TEXCOORD2;
    float4 row1 : TEXCOORD3;
    float4 row2 : TEXCOORD4;
    float4 row3 : TEXCOORD5;
};
struct VertexOut { float4 position : SV_Position; float4 colour : COLOR; };
VertexOut Main(VertexIn input)
{
    VertexOut output;
    output.position = float4(input.position, 0.0, 1.0);
    output.colour = float4(input.row0.x, input.row1.y, input.row2.z, input.row3.w);
    return output;
}
)";
        const char* pixelSource = R"(
struct VertexOut { float4 position : SV_Position; float4 colour : COLOR; };
float4 Main(VertexOut input) : SV_Target { return input.colour; }
)";
        Program program = MakeProgram(vertexSource, pixelSource);
        std::vector<VertexInput> layout(2);
        layout[0].semanticName = core::String("POSITION");
        layout[0].type = 1;
        layout[1].semanticName = core::String("TEXCOORD");
        // One input of type 6 stands for four elements. Row i gets semantic index 2 + i and offset
        // 16 + 16 * i, so the last one is TEXCOORD5 at 64.
        layout[1].semanticIndex = 2;
        layout[1].type = 6;
        layout[1].offset = 16;
        const PipelineDescription description = PlainPipeline();
        core::RCPtr<IPipelineState> state(
            Device().CreatePipelineState(&description, program.shader.Get(), layout.size(), layout.data()));

        // The padding moves the matrix to byte 16, which must agree with the offset in the layout.
        // A vertex takes 8 + 8 + 64 = 80 bytes, and that size is passed as the stride.
        struct Vertex
        {
            float position[2];
            float padding[2];
            float matrix[16];
        };
        Vertex vertices[4] = {};
        // Lower left, upper left, lower right, upper right: in this order four vertices form a
        // strip of two triangles that covers the whole target.
        const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
        for (int i = 0; i < 4; ++i)
        {
            vertices[i].position[0] = corners[i][0];
            vertices[i].position[1] = corners[i][1];
            // The index is row * 4 + column, so element 5 is row 1, column 1. The other elements
            // stay 0, and a wrongly fetched row would show up as a dark channel.
            vertices[i].matrix[0] = 1.0f;   // row 0, x
            vertices[i].matrix[5] = 0.5f;   // row 1, y
            vertices[i].matrix[10] = 0.25f; // row 2, z
            vertices[i].matrix[15] = 1.0f;  // row 3, w
        }
        core::Ptr<IVertexBuffer> buffer(Device().CreateVertexBuffer(sizeof(vertices), BufferFlags::None, vertices));
        core::Ptr<ITexture> target = MakeRenderTarget(2, 2);
        // The buffer, target and state are locals that outlive this call, and RenderOnce executes
        // the list before it returns.
        RenderOnce(
            [&](ICommandList* list)
            {
                TargetWhole(list, target.Get());
                list->SetPipelineState(state.Get());
                list->SetVertexBuffer(buffer.Get(), sizeof(Vertex), PrimitiveType::Triangles, true, 0);
                list->Draw(4, 0);
            });
        // The target is linear, so the values are stored without a curve: 0.5 * 255 = 127.5
        // becomes 128 and 0.25 * 255 = 63.75 becomes 64. All four vertices carry the same matrix,
        // so interpolation does not change the colour.
        for (uint32_t pixel : ReadPixels(target.Get()))
            EXPECT_EQ(pixel, Rgba(255, 128, 64, 255));
    }

    TEST(PipelineState, BlendingMixesWithTheTarget)
    {
        // With a source alpha of 0.5, red over blue gives 0.5 * 1 + 0.5 * 0 = 0.5 in red and 0.5 *
        // 0 + 0.5 * 1 = 0.5 in blue. Alpha has its own factors: 1 * 0.5 + 0.5 * 1 = 1.
        PipelineDescription description = PlainPipeline();
        description.blendEnabled = 1;
        description.colourSource = uint8_t(BlendFactor::SourceAlpha);
        description.colourDestination = uint8_t(BlendFactor::InverseSourceAlpha);
        description.alphaSource = uint8_t(AlphaBlendFactor::One);
        description.alphaDestination = uint8_t(AlphaBlendFactor::InverseSourceAlpha);
        const std::vector<VertexInput> layout = ColourVertexLayout();
        core::RCPtr<IPipelineState> state(
            Device().CreatePipelineState(&description, ColourProgram().shader.Get(), layout.size(), layout.data()));
        core::Ptr<IConstantBuffer> tint(Device().CreateConstantBuffer(ColourProgram().shader.Get(), 0));
        // The pixel shader multiplies by the tint, so it must be white for the vertex colour to
        // reach the blender unchanged.
        const float white[4] = {1, 1, 1, 1};
        tint->SetVector4(0, white);
        const ColourVertex vertices[4] = {
            {-1, -1, 1, 0, 0, 0.5f}, {-1, 1, 1, 0, 0, 0.5f}, {1, -1, 1, 0, 0, 0.5f}, {1, 1, 1, 0, 0, 0.5f}};
        core::Ptr<IVertexBuffer> buffer(Device().CreateVertexBuffer(sizeof(vertices), BufferFlags::None, vertices));
        core::Ptr<ITexture> target = MakeRenderTarget(2, 2);
        RenderOnce(
            [&](ICommandList* list)
            {
                // The target has to be bound first, because ClearRenderTarget names no texture and
                // works on the bound one.
                TargetWhole(list, target.Get());
                const float blue[4] = {0, 0, 1, 1};
                // The blue has to be there before the draw, since the blender reads it as the
                // destination colour.
                list->ClearRenderTarget(blue);
                list->SetPipelineState(state.Get());
                list->UpdateConstantBuffer(tint.Get());
                // Slot 0 is the register b0 that the pixel shader declares for the tint.
                list->SetConstantBuffer(uint64_t(0), tint.Get());
                list->SetVertexBuffer(buffer.Get(), sizeof(ColourVertex), PrimitiveType::Triangles, true, 0);
                list->Draw(4, 0);
            });
        // Half of each: 127.5 may round either way in the blender.
        for (uint32_t pixel : ReadPixels(target.Get()))
        {
            // The tolerance admits exactly 127 and 128. Red is the low byte of the word and blue
            // the third one.
            EXPECT_NEAR(double(pixel & 0xFF), 127.5, 0.5);
            EXPECT_EQ((pixel >> 8) & 0xFF, 0u);
            EXPECT_NEAR(double((pixel >> 16) & 0xFF), 127.5, 0.5);
            // Alpha is exact, since 0.5 + 0.5 needs no rounding. Had it used the colour factors,
            // 0.5 * 0.5 + 0.5 * 1 = 0.75 would have given about 191.
            EXPECT_EQ(pixel >> 24, 255u);
        }
    }
    }
}
