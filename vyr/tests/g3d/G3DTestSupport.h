#pragma once

// What the 3D device tests share: one window-less device for the whole
// program, shaders compiled through it, render targets and read-back of their
// pixels, and catching an exception to look at its text.

#include "core/MemoryStream.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "core/tests/TestSupport.h"
#include "vyr/g3d/Graphics3D.h"
#include "vyr/g3d/GraphicsException.h"
#include "vyr/g3d/Shader.h"
#include "vyr/g3d/d3d11/Graphics3D.h"
#include "vyr/graphics/LegacyImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vyr::g3d::test
{
    using core::test::CaptureSink;
    using core::test::ScopedSink;
    using core::test::Std;

    // The shared device; made before the first test and destroyed after the last.
    d3d11::Graphics3D& Device();

    // A description of a device without a window.
    Graphics3DDescription OffscreenDescription();

    // A position (float2) and a colour (float4) per vertex, 24 bytes.
    struct ColourVertex
    {
        float x, y;
        float r, g, b, a;
    };

    // The two vertex inputs of ColourVertex.
    std::vector<VertexInput> ColourVertexLayout();

    // Shaders that every compiler in use takes (vkd3d's among them).
    extern const char* const ColourVertexSource;   // POSITION float2, COLOR float4
    extern const char* const ColourPixelSource;    // colour times c_Tint.g_Tint
    extern const char* const TexturedVertexSource; // POSITION float2, TEXCOORD0 float2
    extern const char* const TexturedPixelSource;  // t_Image sampled with s_Image

    core::Ptr<IVertexShader> CompileVertex(const char* source, const char* name = "test vertex");
    core::Ptr<IPixelShader> CompilePixel(const char* source, const char* name = "test pixel");

    // A linked program that owns its stages.
    struct Program
    {
        core::Ptr<IVertexShader> vertex;
        core::Ptr<IPixelShader> pixel;
        core::Ptr<IShader> shader;
    };
    Program MakeProgram(const char* vertexSource, const char* pixelSource);

    // A pipeline without blending, culling or depth.
    PipelineDescription PlainPipeline();

    core::Ptr<ITexture> MakeRenderTarget(unsigned width, unsigned height,
                                         TextureFormat format = TextureFormat::R8G8B8A8,
                                         ColourSpace colourSpace = ColourSpace::Linear, uint32_t samples = 1);

    // The pixels of the texture's first level as little-endian words (R in
    // the low byte), row by row.
    std::vector<uint32_t> ReadPixels(ITexture* texture);
    constexpr uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) noexcept
    {
        return r | (g << 8) | (b << 16) | (a << 24);
    }

    // Records one command list inside a Render and executes it.
    template <typename Record>
    void RenderOnce(Record record)
    {
        Device().Render(
            [&](IRenderContext* context)
            {
                core::Ptr<ICommandList> list(context->CreateCommandList());
                record(list.Get());
                context->Execute(list.Get());
            });
    }

    // Sets the target and a viewport and scissor rectangle over all of it.
    void TargetWhole(ICommandList* list, ITexture* target);

    // The text of the exception of type E that the call raises; a failure
    // when it raises nothing or something else.
    template <typename E, typename Call>
    std::string ThrownText(Call call)
    {
        try
        {
            call();
        }
        catch (const E& exception)
        {
            return Std(exception.Text().View());
        }
        catch (const core::Exception& exception)
        {
            ADD_FAILURE() << "another exception: " << Std(exception.Text().View());
            return "(another exception)";
        }
        ADD_FAILURE() << "nothing was raised";
        return "(nothing)";
    }

    // Whether the program runs under Wine, whose Direct3D differs in a few
    // measured ways that the tests name where they meet them.
    bool RunningUnderWine();

    // Whether a captured line equals the text.
    bool HasLine(CaptureSink& log, const std::string& line);
    // Whether a captured line starts with the prefix.
    bool HasLineStarting(CaptureSink& log, const std::string& prefix);
}
