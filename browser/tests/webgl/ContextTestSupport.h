#pragma once

// What the WebGL context tests share: a canvas surface with a context made
// as getContext makes it, and a painter that records a draw of a known
// picture into the drawing buffer the way the draw path records its draws.

#include "browser/canvas/CanvasSurface.h"
#include "browser/tests/webgl/SharedDevice.h"
#include "browser/webgl/Context.h"
#include "browser/webgl/Device.h"
#include "browser/webgl/GLEnums.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace webgl_test
{
    using namespace browser::webgl;

    // A canvas with its context: Create, AllocateDrawingBuffer and, without
    // alpha, an opaque cleared surface, as the getContext binding does.
    struct Canvas
    {
        browser::canvas::CanvasSurface* surface = nullptr;
        Context* context = nullptr;

        Canvas(uint32_t width, uint32_t height, bool webgl2 = false, const ContextAttributes& attributes = {})
        {
            surface = new browser::canvas::CanvasSurface(width, height);
            surface->AddReference();
            core::Ptr<Context> made = core::MakePtr<Context>();
            context = made.Get();
            surface->webgl = std::move(made);
            context->Create(surface, webgl2, attributes);
            context->S().AllocateDrawingBuffer();
            if (!attributes.alpha)
            {
                surface->opaque = 1;
                surface->Clear();
            }
        }
        ~Canvas() { surface->Release(); }
        Canvas(const Canvas&) = delete;
        Canvas& operator=(const Canvas&) = delete;

        Context::State& S() { return context->S(); }

        // The consumer's reset after a paint of the canvas.
        void Consume() { context->FrameConsumed(); }

        // One straight-alpha pixel of the surface's picture, top row first.
        std::vector<uint8_t> Picture(uint32_t x, uint32_t y)
        {
            const vyr::graphics::Image& image = surface->GetDisplayImage();
            const uint8_t* p = image.Row(y) + uint64_t(x) * 4;
            return {p[0], p[1], p[2], p[3]};
        }

        // readPixels of the whole drawing buffer as RGBA bytes, bottom row first.
        std::vector<uint8_t> Read()
        {
            const int32_t w = context->DrawingBufferWidth();
            const int32_t h = context->DrawingBufferHeight();
            std::vector<uint8_t> bytes(uint64_t(w) * h * 4, 0xEE);
            ArrayData data{bytes.data(), bytes.size(), ArrayData::Uint8};
            context->ReadPixels(0, 0, w, h, gl::RGBA, gl::UNSIGNED_BYTE, data);
            return bytes;
        }
    };

    inline std::vector<uint8_t> Pixel(const std::vector<uint8_t>& bytes, uint32_t width, uint32_t x, uint32_t y)
    {
        const uint8_t* p = bytes.data() + (uint64_t(y) * width + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }

    inline Device& TheDevice()
    {
        std::string why;
        Device* device = browser::webgl::test::SharedDevice(why);
        if (device == nullptr)
            throw std::runtime_error(why);
        return *device;
    }

    // A full-target triangle whose pixel shader paints the quadrants of the
    // texture: red where the texture column is in the right half, green
    // where the texture row is in the second half (the GL picture's top,
    // since texture row 0 is the picture's bottom row), blue and alpha as
    // given. Records the draw as the draw path would and marks it drawn.
    inline void PaintQuadrants(Context& context, float blue, float alpha)
    {
        static const char* const vertex = R"(
float4 Main(uint id : SV_VertexID) : SV_Position
{
    float2 p = float2(-1.0, -1.0);
    if (id == 1)
        p = float2(3.0, -1.0);
    if (id == 2)
        p = float2(-1.0, 3.0);
    return float4(p, 0.5, 1.0);
}
)";
        static const char* const pixel = R"(
cbuffer _test_split : register(b0)
{
    float4 split;
};
float4 Main(float4 position : SV_Position) : SV_Target
{
    float4 c = float4(0.0, 0.0, split.z, split.w);
    if (position.x >= split.x)
        c.x = 1.0;
    if (position.y >= split.y)
        c.y = 1.0;
    return c;
}
)";
        Context::State& s = context.S();
        s.ClearDrawingBuffer();
        core::RCPtr<GPUProgram> program = TheDevice().CreateProgram(vertex, pixel);
        ASSERT_TRUE(program);
        PipelineKey key;
        key.cullMode = uint8_t(vyr::g3d::CullMode::None);
        key.colourSource = uint8_t(vyr::g3d::BlendFactor::One);
        key.alphaSource = uint8_t(vyr::g3d::AlphaBlendFactor::One);
        GPUCommand& command = s.commands.PushBack(GPUCommand());
        command.kind = GPUCommand::Kind::Draw;
        command.targets[0] = s.colorBuffer;
        command.targetCount = 1;
        command.depthStencil = s.depthStencilBuffer;
        command.viewport[2] = float(s.colorBuffer->width);
        command.viewport[3] = float(s.colorBuffer->height);
        command.scissor[2] = int32_t(s.colorBuffer->width);
        command.scissor[3] = int32_t(s.colorBuffer->height);
        command.program = program;
        command.pipelineState = program->GetPipelineState(key);
        ASSERT_NE(command.pipelineState, nullptr);
        command.primitive = 2;
        command.vertexCount = 3;
        const float split[4] = {float(s.colorBuffer->width) / 2, float(s.colorBuffer->height) / 2, blue, alpha};
        command.constants[1][0].Resize(16);
        std::memcpy(command.constants[1][0].Data(), split, 16);
        s.MarkDrawn();
    }
}
