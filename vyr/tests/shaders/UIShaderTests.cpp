// The engine's own HLSL (the user interface's programs and the video
// compositor's stages): every source compiles on the compilers in use, the
// program files made at build time read back and link, and the programs draw
// with the canvas's vertex layouts and projection.

#include "vyr/tests/shaders/ShaderTestSupport.h"

#include "core/DirectoryEnumeration.h"
#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/WideString.h"
#include "core/Windows.h"
#include "vyr/g3d/ShaderProgram.h"
#include "vyr/video/VideoCompositor.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace ui_shader_tests
{
using namespace core::literals;

namespace
{
    using namespace vyr;
    using namespace vyr::test;

    // Where the build puts the program files: EngineAssets/Shaders in the
    // build folder, beside the folder of the test program.
    core::PathName BuiltShaders()
    {
        // GetModuleFileNameW returns the length without the terminating zero, so path to path +
        // length is exactly the name. The first Parent() takes off the program's file name and the
        // second its folder: build/tests/program.exe leads to build/EngineAssets/Shaders.
        wchar_t path[1024];
        const DWORD length = GetModuleFileNameW(nullptr, path, 1024);
        const core::PathName program(core::Utf16ToUtf8(path, path + length));
        return program.Parent().Parent().Join(core::PathName("EngineAssets/Shaders"));
    }

    // The sources in the tree (tests run in vyr/tests).
    const core::PathName SourceShaders("../assets/Shaders");

    core::Array<uint8_t> ReadFile(const core::PathName& path)
    {
        return core::ReadWholeFile(path);
    }

    // A program file read back with loaders that resolve a relative source
    // against the file's folder, as the asset manager does.
    struct ProgramFile
    {
        // The loaders hand out raw pointers, and these vectors own the shaders behind them.
        // Members are destroyed in reverse order, so the program goes before its stages.
        std::vector<core::Ptr<g3d::IVertexShader>> vertexShaders;
        std::vector<core::Ptr<g3d::IPixelShader>> pixelShaders;
        core::Ptr<g3d::IShader> program;

        // Reads the named file and links it through LoadShaderProgram, which gets one loader for
        // each kind of stage. When the file is missing, program stays empty, so a test has to
        // check it before use.
        explicit ProgramFile(const char* name)
        {
            const core::PathName folder = BuiltShaders();
            const core::PathName file = folder.Join(core::PathName(name));
            if (!core::FileSystem::IsFile(file))
            {
                ADD_FAILURE() << Std(file.ToNativeString().View())
                              << " is missing: the build makes it (target vyr_engine_assets, vyr/assets/CMakeLists.txt)";
                return;
            }
            const core::Array<uint8_t> bytes = ReadFile(file);
            core::MemoryStream stream(bytes.Data(), bytes.Count());
            // A relative path would otherwise be looked up from the working directory, which is
            // the test folder and not the folder of the program files. Other kinds of path pass
            // unchanged.
            auto resolve = [folder](const core::PathName& path) {
                return path.GetKind() == core::PathName::Relative ? folder.Join(path) : path;
            };
            program.Reset(g3d::LoadShaderProgram(
                &stream,
                [&](const core::PathName& path) -> g3d::IVertexShader* {
                    const core::PathName resolved = resolve(path);
                    const core::Array<uint8_t> text = ReadFile(resolved);
                    core::MemoryStream source(text.Data(), text.Count());
                    // text and source end with this call, while the shader stays in the vector.
                    // The opener finds nothing, so a stage has to be complete in its own file.
                    vertexShaders.emplace_back(Graphics().CreateVertexShader(
                        &source, resolved.ToString(), g3d::ShaderLanguage::HLSL50, NoIncludes()));
                    return vertexShaders.back().Get();
                },
                [&](const core::PathName& path) -> g3d::IPixelShader* {
                    const core::PathName resolved = resolve(path);
                    const core::Array<uint8_t> text = ReadFile(resolved);
                    core::MemoryStream source(text.Data(), text.Count());
                    pixelShaders.emplace_back(Graphics().CreatePixelShader(
                        &source, resolved.ToString(), g3d::ShaderLanguage::HLSL50, NoIncludes()));
                    return pixelShaders.back().Get();
                },
                &Graphics()));
        }
    };

    TEST(EngineShaders, EverySourceCompiles)
    {
        int compiled = 0;
        for (core::DirectoryEnumerator entry(SourceShaders); !entry.AtEnd(); entry.Next())
        {
            const std::string name = Std(entry.FileNameUtf8().View());
            // The length is checked first: size() is unsigned, so for a shorter name size() - 5
            // would wrap round to a huge position and compare would throw.
            if (name.size() < 5 || name.compare(name.size() - 5, 5, ".hlsl") != 0)
                continue;
            SCOPED_TRACE(name);
            const core::Array<uint8_t> text = ReadFile(SourceShaders.Join(core::PathName(name.c_str())));
            core::MemoryStream source(text.Data(), text.Count());
            // The stage is read from the name, as in one ending in .vs.hlsl. A thrown exception
            // counts as a failed compile, and the temporary Ptr drops the shader at once.
            if (name.find(".vs.") != std::string::npos)
                EXPECT_NO_THROW(core::Ptr<g3d::IVertexShader>(Graphics().CreateVertexShader(
                    &source, View(name), g3d::ShaderLanguage::HLSL50, NoIncludes())));
            else if (name.find(".ps.") != std::string::npos)
                EXPECT_NO_THROW(core::Ptr<g3d::IPixelShader>(Graphics().CreatePixelShader(
                    &source, View(name), g3d::ShaderLanguage::HLSL50, NoIncludes())));
            else
                ADD_FAILURE() << "the name does not say the stage (.vs. or .ps.)";
            ++compiled;
        }
        // A folder without sources would run the loop zero times and pass, so a least number is
        // asked for.
        EXPECT_GE(compiled, 4);

        // The compositor's sources come as strings and not as files, so the loop above can't reach
        // them. The strings have to outlive the streams over them.
        const core::String vertex = g2d::VideoCompositor::VertexSource();
        const core::String pixel = g2d::VideoCompositor::PixelSource();
        core::MemoryStream vertexSource(vertex.Data(), vertex.Length());
        core::MemoryStream pixelSource(pixel.Data(), pixel.Length());
        EXPECT_NO_THROW(core::Ptr<g3d::IVertexShader>(Graphics().CreateVertexShader(
            &vertexSource, "video vertex"_sv, g3d::ShaderLanguage::HLSL50, NoIncludes())));
        EXPECT_NO_THROW(core::Ptr<g3d::IPixelShader>(Graphics().CreatePixelShader(
            &pixelSource, "video pixel"_sv, g3d::ShaderLanguage::HLSL50, NoIncludes())));
    }

    struct ExpectedInput
    {
        const char* semantic;
        uint8_t type;
    };

    // Checks what the two programs have in common: constant buffer 0 holds a single 4 x 4 matrix
    // at offset 0, and there are as many samplers as textures. The ASSERTs guard the indexes used
    // after them; a failed one leaves this helper but not the test that called it.
    void ExpectSceneProgram(const g3d::IShader& program, std::vector<ExpectedInput> inputs, uint64_t textures)
    {
        ASSERT_GE(program.ConstantBufferCount(), 1u);
        EXPECT_EQ(Std(program.ConstantBufferName(0)), "c_Scene");
        // One matrix: 16 floats of 4 bytes.
        EXPECT_EQ(program.ConstantBufferSize(0), 64u);
        ASSERT_EQ(program.VariableCount(0), 1u);
        EXPECT_EQ(Std(program.VariableName(0, 0)), "g_ViewProj");
        EXPECT_EQ(program.VariableType(0, 0), uint8_t(g3d::VariableType::Float4x4));
        EXPECT_EQ(program.VariableOffset(0, 0), 0u);
        EXPECT_EQ(program.TextureCount(), textures);
        EXPECT_EQ(program.SamplerCount(), textures);
        ASSERT_EQ(program.InputElementCount(), inputs.size());
        // Compared by position, so inputs has to follow the program's own order. The callers give
        // COLOR, POSITION, TEXCOORD, while the vertex layouts further down start with POSITION.
        for (uint64_t i = 0; i < inputs.size(); ++i)
        {
            EXPECT_EQ(Std(program.InputElement(i).semanticName.View()), inputs[i].semantic);
            EXPECT_EQ(program.InputElement(i).semanticIndex, 0u);
            EXPECT_EQ(program.InputElement(i).valueType, inputs[i].type);
        }
    }

    TEST(EngineShaders, ProgramFilesReadBackAndLink)
    {
        const ProgramFile sprite("UI.qsh");
        ASSERT_TRUE(sprite.program);
        ExpectSceneProgram(*sprite.program, {{"COLOR", 3}, {"POSITION", 1}, {"TEXCOORD", 1}}, 1);
        EXPECT_EQ(Std(sprite.program->TextureName(0)), "g_Texture");

        const ProgramFile colour("UI_VertexColour.qsh");
        ASSERT_TRUE(colour.program);
        ExpectSceneProgram(*colour.program, {{"COLOR", 3}, {"POSITION", 1}}, 0);
    }

    // The canvas's projection for a canvas of the size: (0, 0) to clip
    // (-1, 1), (width, height) to (1, -1), as a row-vector matrix.
    std::array<float, 16> Orthographic(float width, float height)
    {
        // The entries start at zero. m[0] and m[5] scale, m[12] and m[13] shift: at width 8, x = 4
        // becomes 4 * 0.25 - 1 = 0, the middle of clip space. The height scale is negative because
        // canvas y runs down and clip y up.
        std::array<float, 16> m{};
        m[0] = 2 / width;
        m[5] = -2 / height;
        m[10] = 1;
        m[12] = -1;
        m[13] = 1;
        m[15] = 1;
        return m;
    }

    g3d::VertexInput Input(const char* name, const char* semantic, g3d::VariableType type, uint32_t offset)
    {
        g3d::VertexInput input;
        input.name = core::String(name);
        input.semanticName = core::String(semantic);
        input.type = uint8_t(type);
        input.offset = offset;
        return input;
    }

    // Source factors of One write the colour without scaling it by alpha, which is why the sprite
    // test can expect red 255 beside alpha 128. Without culling, the winding of the triangles
    // doesn't matter, and the depth comparison lets each pixel pass. Fields not set here keep
    // their defaults.
    g3d::PipelineDescription Opaque()
    {
        g3d::PipelineDescription description;
        description.colourSource = uint8_t(g3d::BlendFactor::One);
        description.alphaSource = uint8_t(g3d::AlphaBlendFactor::One);
        description.cullMode = uint8_t(g3d::CullMode::None);
        description.depthFunction = uint8_t(g3d::CompareFunction::Always);
        description.stencilReadMask = 0xFF;
        description.stencilWriteMask = 0xFF;
        description.frontFunction = uint8_t(g3d::CompareFunction::Always);
        description.backFunction = uint8_t(g3d::CompareFunction::Always);
        return description;
    }

    // Draws six vertices of the layout with the program into a cleared 8 x 8
    // target, the projection in variable 0 of constant buffer 0.
    std::vector<uint8_t> DrawCanvas(g3d::IShader* program, const std::vector<g3d::VertexInput>& layout,
                                    const std::vector<float>& vertices, uint32_t stride, g3d::ITexture* texture)
    {
        g3d::IGraphics3D& device = Graphics();
        const core::Ptr<g3d::ITexture> target(device.CreateTexture(
            {8, 8}, g3d::TextureFormat::R8G8B8A8, g3d::ColourSpace::Linear, g3d::TextureFlags::RenderTarget, 1, 1,
            static_cast<const void* const*>(nullptr), nullptr));
        const g3d::PipelineDescription description = Opaque();
        const core::RCPtr<g3d::IPipelineState> pipeline(
            device.CreatePipelineState(&description, program, layout.size(), layout.data()));
        const core::Ptr<g3d::IVertexBuffer> buffer(
            device.CreateVertexBuffer(vertices.size() * sizeof(float), g3d::BufferFlags::None, vertices.data()));
        const core::Ptr<g3d::IConstantBuffer> constants(device.CreateConstantBuffer(program, 0));
        // A canvas as large as the target makes one unit one pixel, so whole vertex coordinates
        // are pixel edges and pixel 3 has its centre at 3.5.
        const std::array<float, 16> projection = Orthographic(8, 8);
        constants->SetMatrix4Copy(0, projection.data());
        g3d::SamplerDescription samplerDescription;
        // Point filtering takes one texel unmixed, so the 2 x 1 texture gives pure red or pure
        // blue.
        samplerDescription.minFilter = samplerDescription.magFilter = samplerDescription.mipFilter =
            g3d::FilterMode::Point;
        const core::Ptr<g3d::ISampler> sampler(device.CreateSampler(&samplerDescription));

        device.Render([&](g3d::IRenderContext* context) {
            const core::Ptr<g3d::ICommandList> list(context->CreateCommandList());
            g3d::ITexture* targets[1] = {target.Get()};
            list->SetRenderTargets(targets, 1, nullptr);
            const float viewport[4] = {0, 0, 8, 8};
            list->SetViewport(viewport, 0, 1);
            const core::Rect<int> scissor{0, 0, 8, 8};
            list->SetScissorRect(&scissor);
            // Pixels that no triangle covers read back as four zeros, which the tests look for.
            const float clear[4] = {0, 0, 0, 0};
            list->ClearRenderTarget(clear);
            list->SetPipelineState(pipeline.Get());
            // The vertex colour program has no texture or sampler, so its test passes null and
            // nothing is bound.
            if (texture != nullptr)
            {
                list->SetTexture(uint64_t(0), texture);
                list->SetSampler(uint64_t(0), sampler.Get());
            }
            list->SetVertexBuffer(buffer.Get(), stride, g3d::PrimitiveType::Triangles, false, 1);
            list->SetConstantBuffer(uint64_t(0), constants.Get());
            // The matrix set above has to be in the buffer before Draw, or the vertices would be
            // projected with other contents.
            list->UpdateConstantBuffer(constants.Get());
            // Bytes over stride gives the vertex count: 36 floats * 4 / 24 = 6, and for the sprite
            // 48 * 4 / 32 = 6.
            list->Draw(uint32_t(vertices.size() * sizeof(float) / stride), 0);
            context->Execute(list.Get());
        });
        return ReadPixels(target.Get());
    }

    // Fits just the 8-pixel rows of DrawCanvas: pixel (3, 7) starts at byte (7 * 8 + 3) * 4 = 236.
    // Ints print as plain numbers in a failure message.
    std::array<int, 4> PixelAt(const std::vector<uint8_t>& pixels, int x, int y)
    {
        const uint8_t* p = pixels.data() + (y * 8 + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }

    TEST(EngineShaders, VertexColourProgramFillsCanvasPixels)
    {
        const ProgramFile colour("UI_VertexColour.qsh");
        ASSERT_TRUE(colour.program);
        // A vertex is two floats of position and four of colour, so the colour starts at byte 8
        // and the stride is 24.
        const std::vector<g3d::VertexInput> layout = {Input("position", "POSITION", g3d::VariableType::Float2, 0),
                                                      Input("colour", "COLOR", g3d::VariableType::Float4, 8)};
        // The left half of the canvas (x 0 to 4), red.
        const std::vector<float> vertices = {
            0, 0, 1, 0, 0, 1, 4, 0, 1, 0, 0, 1, 0, 8, 1, 0, 0, 1,
            4, 0, 1, 0, 0, 1, 4, 8, 1, 0, 0, 1, 0, 8, 1, 0, 0, 1,
        };
        const std::vector<uint8_t> pixels = DrawCanvas(colour.program.Get(), layout, vertices, 24, nullptr);
        // Column 3 has its centre at 3.5, inside the edge at 4, and column 4 at 4.5, outside it.
        // Full and zero channels convert to bytes exactly, so no tolerance is needed.
        EXPECT_EQ(PixelAt(pixels, 0, 0), (std::array<int, 4>{255, 0, 0, 255}));
        EXPECT_EQ(PixelAt(pixels, 3, 7), (std::array<int, 4>{255, 0, 0, 255}));
        EXPECT_EQ(PixelAt(pixels, 4, 0), (std::array<int, 4>{0, 0, 0, 0}));
        EXPECT_EQ(PixelAt(pixels, 7, 7), (std::array<int, 4>{0, 0, 0, 0}));
    }

    TEST(EngineShaders, SpriteProgramDrawsItsTextureTimesTheTint)
    {
        const ProgramFile sprite("UI.qsh");
        ASSERT_TRUE(sprite.program);
        const std::vector<g3d::VertexInput> layout = {Input("position", "POSITION", g3d::VariableType::Float2, 0),
                                                      Input("uv", "TEXCOORD", g3d::VariableType::Float2, 8),
                                                      Input("colour", "COLOR", g3d::VariableType::Float4, 16)};
        // A 2 x 1 texture, red then blue, over the top half of the canvas with
        // a tint that halves green and alpha.
        const uint8_t texels[8] = {255, 0, 0, 255, 0, 0, 255, 255};
        const void* level[1] = {texels};
        const uint64_t pitch[1] = {8};
        const core::Ptr<g3d::ITexture> texture(Graphics().CreateTexture(
            {2, 1}, g3d::TextureFormat::R8G8B8A8, g3d::ColourSpace::Linear, g3d::TextureFlags::None, 1, 1, level, pitch));
        const float t[4] = {1, 0.5f, 1, 0.5f};
        const std::vector<float> vertices = {
            0, 0, 0, 0, t[0], t[1], t[2], t[3], 8, 0, 1, 0, t[0], t[1], t[2], t[3], 0, 4, 0, 1, t[0], t[1], t[2], t[3],
            8, 0, 1, 0, t[0], t[1], t[2], t[3], 8, 4, 1, 1, t[0], t[1], t[2], t[3], 0, 4, 0, 1, t[0], t[1], t[2], t[3],
        };
        const std::vector<uint8_t> pixels = DrawCanvas(sprite.program.Get(), layout, vertices, 32, texture.Get());
        // The halved alpha is 0.5 * 255 = 127.5, which may be stored as 127 or 128, so a
        // difference of 1 passes.
        const auto close = [](std::array<int, 4> a, std::array<int, 4> b) {
            for (int i = 0; i < 4; ++i)
            {
                if (a[i] - b[i] > 1 || b[i] - a[i] > 1)
                    return false;
            }
            return true;
        };
        // Pixel (1, 1) samples u = 1.5 / 8 = 0.19, the red texel, and (6, 3) samples u = 6.5 / 8 =
        // 0.81, the blue one. Green is 0 * 0.5 = 0, so the tint shows in alpha.
        EXPECT_TRUE(close(PixelAt(pixels, 1, 1), {255, 0, 0, 128})) << ::testing::PrintToString(PixelAt(pixels, 1, 1));
        EXPECT_TRUE(close(PixelAt(pixels, 6, 3), {0, 0, 255, 128})) << ::testing::PrintToString(PixelAt(pixels, 6, 3));
        EXPECT_EQ(PixelAt(pixels, 1, 5), (std::array<int, 4>{0, 0, 0, 0}));
    }
}
}
