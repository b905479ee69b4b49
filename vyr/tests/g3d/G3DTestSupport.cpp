/*
 * Keeps one offscreen Direct3D 11 device alive for the whole test run and builds shaders,
 * programs, render targets and pixel read-back on it. A global gtest environment fills the shared
 * pointer before the first test and clears it after the last, so helpers that go through Device()
 * must run inside tests and not during static initialisation. MakeProgram compiles HLSL strings
 * through memory streams and links the stages; TargetWhole prepares a command list to draw to a
 * texture, and ReadPixels brings the result back as 32-bit words. The log and Wine helpers need no
 * device.
 */
#include "vyr/tests/g3d/G3DTestSupport.h"

#include "core/Windows.h"

#include <cstring>

namespace vyr::g3d::test
{
    namespace
    {
        // Null except between SetUp and TearDown. The environment below owns the device.
        d3d11::Graphics3D* SharedDevice = nullptr;

        class DeviceEnvironment final : public ::testing::Environment
        {
        public:
            // The device is made here and not in a static initialiser, so gtest is already running
            // if the creation fails.
            void SetUp() override { SharedDevice = new d3d11::Graphics3D(OffscreenDescription()); }
            void TearDown() override
            {
                delete SharedDevice;
                SharedDevice = nullptr;
            }
        };

        // gtest takes ownership of the environment, so it must not be deleted here. The variable
        // exists to make the registration run during static initialisation, ahead of
        // RUN_ALL_TESTS.
        [[maybe_unused]] ::testing::Environment* const Environment =
            ::testing::AddGlobalTestEnvironment(new DeviceEnvironment);

        // The include opener given to the compilers. It raises for any path, so the test shaders
        // have to be self-contained.
        core::Function<core::Ptr<core::Stream>(const core::PathName&)> NoIncludes()
        {
            return [](const core::PathName&) -> core::Ptr<core::Stream> { throw ShaderCompileError("no includes"); };
        }
    }

    d3d11::Graphics3D& Device()
    {
        // There is no null check: a call outside the lifetime set by the environment would
        // dereference null.
        return *SharedDevice;
    }

    Graphics3DDescription OffscreenDescription()
    {
        Graphics3DDescription description;
        description.version = 1;
        // Has to be at least 1, as device creation refuses 0.
        description.sampleCount = 1;
        description.name = core::String("Veskarind tests");
        return description;
    }

    std::vector<VertexInput> ColourVertexLayout()
    {
        // The offsets must follow ColourVertex: the position takes two floats, bytes 0 to 7, so
        // the colour starts at byte 8 and ends at 24. Type 1 goes with the float2 and type 3 with
        // the float4, and the semantic names must match those in the shader source.
        std::vector<VertexInput> inputs(2);
        inputs[0].semanticName = core::String("POSITION");
        inputs[0].type = 1;
        inputs[0].offset = 0;
        inputs[1].semanticName = core::String("COLOR");
        inputs[1].type = 3;
        inputs[1].offset = 8;
        return inputs;
    }

    // Positions are passed on as clip coordinates, so -1 to 1 spans the whole viewport.
    const char* const ColourVertexSource = R"(
struct VertexIn { float2 position : POSITION; float4 colour : COLOR; };
struct VertexOut { float4 position : SV_Position; float4 colour : COLOR; };
VertexOut Main(VertexIn input)
{
    VertexOut output;
    output.position = float4(input.position, 0.0, 1.0);
    output.colour = input.colour;
    return output;
}
)";

    // The tint is read from slot b0. White, four times 1, leaves the vertex colour unchanged.
    const char* const ColourPixelSource = R"(
cbuffer c_Tint : register(b0) { float4 g_Tint; };
struct VertexOut { float4 position : SV_Position; float4 colour : COLOR; };
float4 Main(VertexOut input) : SV_Target
{
    return input.colour * g_Tint;
}
)";

    const char* const TexturedVertexSource = R"(
struct VertexIn { float2 position : POSITION; float2 uv : TEXCOORD0; };
struct VertexOut { float4 position : SV_Position; float2 uv : TEXCOORD0; };
VertexOut Main(VertexIn input)
{
    VertexOut output;
    output.position = float4(input.position, 0.0, 1.0);
    output.uv = input.uv;
    return output;
}
)";

    const char* const TexturedPixelSource = R"(
Texture2D t_Image : register(t0);
SamplerState s_Image : register(s0);
struct VertexOut { float4 position : SV_Position; float2 uv : TEXCOORD0; };
float4 Main(VertexOut input) : SV_Target
{
    return t_Image.Sample(s_Image, input.uv);
}
)";

    core::Ptr<IVertexShader> CompileVertex(const char* source, const char* name)
    {
        // strlen leaves out the terminating zero, so the compiler gets the source text alone.
        core::MemoryStream stream(source, std::strlen(source));
        return core::Ptr<IVertexShader>(Device().CreateVertexShader(
            &stream, core::StringView::FromCString(name), ShaderLanguage::HLSL50, NoIncludes()));
    }

    core::Ptr<IPixelShader> CompilePixel(const char* source, const char* name)
    {
        core::MemoryStream stream(source, std::strlen(source));
        return core::Ptr<IPixelShader>(Device().CreatePixelShader(
            &stream, core::StringView::FromCString(name), ShaderLanguage::HLSL50, NoIncludes()));
    }

    Program MakeProgram(const char* vertexSource, const char* pixelSource)
    {
        Program program;
        program.vertex = CompileVertex(vertexSource);
        // Without a pixel source the pixel pointer stays empty and the shader is linked from the
        // vertex stage alone.
        if (pixelSource != nullptr)
            program.pixel = CompilePixel(pixelSource);
        // The shader gets plain pointers to the stages, which the program keeps beside it. Members
        // are destroyed in reverse order, so the shader goes before its stages.
        program.shader.Reset(Device().CreateShader(program.vertex.Get(), program.pixel.Get()));
        return program;
    }

    PipelineDescription PlainPipeline()
    {
        PipelineDescription description;
        // Culling has to be switched off explicitly, because an all-zero description culls back
        // faces.
        description.cullMode = uint8_t(CullMode::None);
        description.colourSource = uint8_t(BlendFactor::One);
        description.alphaSource = uint8_t(AlphaBlendFactor::One);
        return description;
    }

    core::Ptr<ITexture> MakeRenderTarget(unsigned width, unsigned height, TextureFormat format,
                                         ColourSpace colourSpace, uint32_t samples)
    {
        return core::Ptr<ITexture>(Device().CreateTexture({width, height}, format, colourSpace,
                                                          TextureFlags::RenderTarget | TextureFlags::ShaderResource,
                                                          samples, 1, static_cast<const void* const*>(nullptr),
                                                          nullptr));
    }

    std::vector<uint32_t> ReadPixels(ITexture* texture)
    {
        std::vector<uint32_t> pixels;
        Device().ReadTexture(texture,
                             [&pixels](vyr::graphics::ImageView* view)
                             {
                                 const core::Vector2<uint32_t> size = view->Size();
                                 for (uint32_t y = 0; y < size.y; ++y)
                                 {
                                     // Rows are stepped by the pitch and not by width times 4,
                                     // since a row may be padded at its end.
                                     const uint8_t* row = view->Data() + y * view->Pitch();
                                     for (uint32_t x = 0; x < size.x; ++x)
                                     {
                                         uint32_t pixel;
                                         // Each pixel is taken as 4 bytes, so this works for
                                         // 32-bit formats only. memcpy avoids reading a word
                                         // through a byte pointer.
                                         std::memcpy(&pixel, row + x * 4, 4);
                                         pixels.push_back(pixel);
                                     }
                                 }
                             });
        return pixels;
    }

    void TargetWhole(ICommandList* list, ITexture* target)
    {
        list->SetRenderTargets(&target, 1, nullptr);
        const core::Vector2<unsigned> size = target->GetSize();
        const float viewport[4] = {0.0f, 0.0f, float(size.x), float(size.y)};
        list->SetViewport(viewport, 0.0f, 1.0f);
        // The pipelines are created with the scissor test on, so without a rectangle over the
        // target the draws would be clipped away.
        const core::Rect<int> scissor{0, 0, int(size.x), int(size.y)};
        list->SetScissorRect(&scissor);
    }

    bool RunningUnderWine()
    {
        // Wine's ntdll exports wine_get_version and the one in Windows does not. GetModuleHandleW
        // adds no reference, so there is nothing to free.
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }

    bool HasLine(CaptureSink& log, const std::string& line)
    {
        for (const std::string& captured : log.Lines())
        {
            if (captured == line)
                return true;
        }
        return false;
    }

    bool HasLineStarting(CaptureSink& log, const std::string& prefix)
    {
        for (const std::string& captured : log.Lines())
        {
            // compare shortens the range to the line's length, so a line shorter than the prefix
            // is simply unequal.
            if (captured.compare(0, prefix.size(), prefix) == 0)
                return true;
        }
        return false;
    }
}
