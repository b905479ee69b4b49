// The scene renderer's materials: the pipeline description of each blend
// mode, byte for byte, and how the scene constants are found by name.

#include "EngineTestSupport.h"

#include "core/Exception.h"
#include "core/MemoryStream.h"
#include "vyr/engine/SceneMaterial.h"
#include "vyr/g3d/Shader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace scene_material_tests
{
using namespace vyr::engine;
using namespace engine_test;

namespace
{
    // Writes the memory of a description as two hex digits per byte with spaces between, such as
    // "01 54 08". A difference in any byte then shows in the failure text, also in bytes that no
    // named field is checked for.
    std::string Hex(const vyr::g3d::PipelineDescription& description)
    {
        uint8_t bytes[sizeof description];
        std::memcpy(bytes, &description, sizeof bytes);
        std::string text;
        for (uint8_t byte : bytes)
        {
            // Room for a space, two digits and the closing zero.
            char piece[4];
            // The text is empty only at the first byte, which therefore gets no space in front.
            std::snprintf(piece, sizeof piece, text.empty() ? "%02X" : " %02X", byte);
            text += piece;
        }
        return text;
    }

    TEST(ScenePipelineDescription, BytesOfEachBlendMode)
    {
        // The blend mode changes only the first four bytes; the last seven are the same in every
        // row. Modes 4 and 255 stand for values outside the known range, which give the same bytes
        // as opaque.
        const struct
        {
            uint8_t mode;
            const char* bytes;
        } cases[] = {
            {0, "01 54 08 83 10 FF FF 00 10 00 10"},   // straight alpha
            {1, "01 51 08 83 10 FF FF 00 10 00 10"},   // premultiplied alpha
            {2, "01 14 00 81 10 FF FF 00 10 00 10"},   // additive
            {3, "00 01 08 80 10 FF FF 00 10 00 10"},   // opaque
            {4, "00 01 08 80 10 FF FF 00 10 00 10"},
            {255, "00 01 08 80 10 FF FF 00 10 00 10"},
        };
        // The mode is printed as an int because a uint8_t would be written to the message as a
        // character.
        for (const auto& c : cases)
            EXPECT_EQ(Hex(ScenePipelineDescription(c.mode)), c.bytes) << int(c.mode);

        // Read through the fields: no culling, no depth, no stencil, solid.
        const vyr::g3d::PipelineDescription straight = ScenePipelineDescription(0);
        EXPECT_EQ(straight.cullMode, uint8_t(vyr::g3d::CullMode::None));
        EXPECT_EQ(straight.depthTestEnabled, 0);
        EXPECT_EQ(straight.depthWriteEnabled, 0);
        EXPECT_EQ(straight.stencilEnabled, 0);
        EXPECT_EQ(straight.wireframe, 0);
        EXPECT_EQ(straight.frontCounterClockwise, 0);
    }

    // Keeps what it compiles alive for the length of a test, since materials and assertions work
    // with the plain pointers handed out by Program.
    class SceneMaterialTest : public AssetTest
    {
    protected:
        // A program of a vertex shader of one float2 position input and a
        // pixel shader, compiled on the device directly.
        vyr::g3d::IShader* Program(const std::string& vertexSource)
        {
            // The pixel shader reads no constants, so the constant buffers of the program all come
            // from the vertex source under test.
            const std::string pixelSource = "float4 Main(float4 position : SV_POSITION) : SV_TARGET\n"
                                            "{\n    return float4(1.0, 1.0, 1.0, 1.0);\n}\n";
            core::MemoryStream vertexStream(vertexSource.data(), vertexSource.size());
            core::MemoryStream pixelStream(pixelSource.data(), pixelSource.size());
            // The include callback finds nothing, which is enough because none of the sources
            // passed in has an include.
            auto none = [](const core::PathName&) -> core::Ptr<core::Stream> { return nullptr; };
            vertices.emplace_back(Device().CreateVertexShader(&vertexStream, core::StringView("test vertex shader"),
                                                              vyr::g3d::ShaderLanguage::HLSL50, none));
            pixels.emplace_back(Device().CreatePixelShader(&pixelStream, core::StringView("test pixel shader"),
                                                           vyr::g3d::ShaderLanguage::HLSL50, none));
            // The program is kept in the vector and only its address is returned. It stays valid
            // until TearDown, also when Program is called again for the next case.
            programs.emplace_back(Device().CreateShader(vertices.back().Get(), pixels.back().Get()));
            return programs.back().Get();
        }

        // Lets go of the programs before the shaders they were made from, and of both before the
        // base class ends its part, because all of them were created on its device.
        void TearDown() override
        {
            programs.clear();
            pixels.clear();
            vertices.clear();
            AssetTest::TearDown();
        }

        // One element of a vertex layout, with the semantic doubling as the name. Offsets count
        // bytes: in the sprite layout a type 1 element at 8 is followed by the next element at 16,
        // so it takes 8 bytes.
        static vyr::g3d::VertexInput Input(const char* semantic, uint8_t type, uint32_t offset)
        {
            vyr::g3d::VertexInput input;
            input.name = core::String(semantic);
            input.semanticName = core::String(semantic);
            input.type = type;
            input.offset = offset;
            return input;
        }

        // The failure text of building a material for the program, or "" when it was built.
        std::string Failure(vyr::g3d::IShader* shader, SceneMaterial& material)
        {
            // Type 1 at offset 0 matches the single float2 POSITION input that the vertex sources
            // declare.
            const vyr::g3d::VertexInput position = Input("POSITION", 1, 0);
            try
            {
                // Order 0 and blend mode 0 are passed, which lets a caller tell an untouched
                // material from a built one by setting another order beforehand.
                BuildSceneMaterial(material, device.Get(), 0, shader, 0, vyr::g3d::SamplerDescription(), 1, &position);
            }
            catch (const core::Exception& exception)
            {
                // The text starts with the kind of the exception, as in "InvalidArgument: cbuf 0
                // has no variable g_ViewProj". Exceptions of other types are not caught here and
                // fail the test.
                return Std(exception.Text().View());
            }
            return "";
        }

        // One entry is added to each of the three vectors by every call of Program.
        std::vector<core::Ptr<vyr::g3d::IVertexShader>> vertices;
        std::vector<core::Ptr<vyr::g3d::IPixelShader>> pixels;
        std::vector<core::Ptr<vyr::g3d::IShader>> programs;
    };

    TEST_F(SceneMaterialTest, TheSpriteProgramGetsItsPipelineSamplerAndConstants)
    {
        auto* sprite = LoadObject<vyr::g3d::IShader>("/EngineAssets/Shaders/UI.qsh");
        ASSERT_NE(sprite, nullptr);
        // Two elements of 8 bytes and then the colour at 16, the vertex layout the sprite program
        // is built with.
        const vyr::g3d::VertexInput layout[] = {Input("POSITION", 1, 0), Input("TEXCOORD", 1, 8),
                                                Input("COLOR", 3, 16)};
        // Some fields are set by hand so that a sampler made from a default description would not
        // pass the byte comparisons below.
        vyr::g3d::SamplerDescription samplerDescription;
        samplerDescription.minFilter = vyr::g3d::FilterMode::Point;
        samplerDescription.addressU = vyr::g3d::AddressMode::Wrap;
        samplerDescription.borderColour[2] = 0.5f;

        for (uint8_t mode : {uint8_t(0), uint8_t(1), uint8_t(2), uint8_t(3)})
        {
            SCOPED_TRACE(int(mode));
            SceneMaterial material;
            const size_t pipelinesBefore = device->Pipelines().size();
            // The order is 7 more than the mode, for example 9 for mode 2, so an order and a mode
            // that were mixed up would be noticed.
            BuildSceneMaterial(material, device.Get(), uint16_t(7 + mode), sprite, mode, samplerDescription, 3, layout);
            ASSERT_EQ(device->Pipelines().size(), pipelinesBefore + 1);
            EXPECT_EQ(Hex(device->Pipelines().back()), Hex(ScenePipelineDescription(mode)));
            EXPECT_EQ(std::memcmp(&device->Samplers().back(), &samplerDescription, sizeof samplerDescription), 0);
            // The scene buffer of the sprite program is its first, so the constant buffer must
            // have been created for index 0.
            EXPECT_EQ(device->ConstantBufferIndices().back(), 0u);

            EXPECT_EQ(material.shader, sprite);
            EXPECT_EQ(material.blendMode, mode);
            EXPECT_EQ(material.order, 7 + mode);
            EXPECT_EQ(std::memcmp(&material.samplerDescription, &samplerDescription, sizeof samplerDescription), 0);
            ASSERT_FALSE(material.pipeline.IsNull());
            EXPECT_EQ(material.pipeline->GetShader(), sprite);
            EXPECT_FALSE(material.sampler.IsNull());
            ASSERT_FALSE(material.constants.IsNull());
            // The size comes from the compiled program and not from a fixed structure, so the
            // buffer follows the shader when its constants change.
            EXPECT_EQ(material.constants->GetSize(), sprite->ConstantBufferSize(0));
            EXPECT_EQ(material.sceneBufferIndex, 0u);
            EXPECT_EQ(material.viewProjectionIndex, 0u);
        }
        // A failed search for the matrix logs a line with this start, as
        // AProgramWithoutTheMatrixFails shows. None may appear for a program that has it.
        EXPECT_TRUE(LinesStartingWith("1 cbuf").empty());
    }

    TEST_F(SceneMaterialTest, TheSceneConstantsAreFoundByName)
    {
        // Main uses something from every buffer declared, because the HLSL compiler drops buffers
        // a shader does not read, and the indices expected here would shift.
        const struct
        {
            const char* name;
            std::string source;
            // Position of the buffer in the program, counted from 0: c_Scene at b1 gives 1, and
            // the fallback to the first buffer gives 0.
            uint64_t buffer;
            // Position of g_ViewProj within that buffer. In both sources g_Tint comes first as
            // variable 0, so the matrix is variable 1.
            uint64_t variable;
        } cases[] = {
            // The scene buffer second, the matrix its second variable.
            {"second buffer",
             "cbuffer c_Other : register(b0) { float4 g_Offset; };\n"
             "cbuffer c_Scene : register(b1) { float4 g_Tint; float4x4 g_ViewProj; };\n"
             "float4 Main(float2 position : POSITION) : SV_POSITION\n"
             "{ return mul(float4(position, 0.0, 1.0), g_ViewProj) + g_Offset + g_Tint; }\n",
             1, 1},
            // No buffer of that name: the first buffer is used.
            {"no c_Scene",
             "cbuffer c_Frame : register(b0) { float4 g_Tint; float4x4 g_ViewProj; };\n"
             "float4 Main(float2 position : POSITION) : SV_POSITION\n"
             "{ return mul(float4(position, 0.0, 1.0), g_ViewProj) + g_Tint; }\n",
             0, 1},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            vyr::g3d::IShader* shader = Program(c.source);
            SceneMaterial material;
            EXPECT_EQ(Failure(shader, material), "");
            EXPECT_EQ(material.sceneBufferIndex, c.buffer);
            EXPECT_EQ(material.viewProjectionIndex, c.variable);
            // The buffer found by name must also be the one the device was asked to create, not
            // just the index noted in the material.
            EXPECT_EQ(device->ConstantBufferIndices().back(), c.buffer);
            ASSERT_FALSE(material.constants.IsNull());
            EXPECT_EQ(material.constants->GetSize(), shader->ConstantBufferSize(c.buffer));
        }
    }

    TEST_F(SceneMaterialTest, AProgramWithoutTheMatrixFails)
    {
        const struct
        {
            const char* name;
            std::string source;
            // The message names the buffer that was searched: 1 where c_Scene was found, 0 where
            // the program has no buffers and the search fell back to the first.
            const char* message;
        } cases[] = {
            {"scene buffer without g_ViewProj",
             "cbuffer c_Other : register(b0) { float4 g_Offset; };\n"
             "cbuffer c_Scene : register(b1) { float4x4 g_Projection; };\n"
             "float4 Main(float2 position : POSITION) : SV_POSITION\n"
             "{ return mul(float4(position, 0.0, 1.0), g_Projection) + g_Offset; }\n",
             "cbuf 1 has no variable g_ViewProj"},
            {"no constant buffer at all",
             "float4 Main(float2 position : POSITION) : SV_POSITION { return float4(position, 0.0, 1.0); }\n",
             "cbuf 0 has no variable g_ViewProj"},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            vyr::g3d::IShader* shader = Program(c.source);
            SceneMaterial material;
            // Failure passes order 0, so a 42 that survives shows that the material was not
            // written before the error.
            material.order = 42;
            const size_t buffersBefore = device->ConstantBufferIndices().size();
            EXPECT_EQ(Failure(shader, material), std::string("InvalidArgument: ") + c.message);
            // The same text is both thrown and logged, and logged exactly once.
            EXPECT_EQ(LinesStartingWith(std::string("1 ") + c.message).size(), 1u);
            // Nothing was kept: the material is as it was.
            EXPECT_TRUE(material.pipeline.IsNull());
            EXPECT_TRUE(material.sampler.IsNull());
            EXPECT_TRUE(material.constants.IsNull());
            EXPECT_EQ(material.shader, nullptr);
            EXPECT_EQ(material.order, 42);
            // The search for the matrix must fail before a constant buffer is made on the device.
            EXPECT_EQ(device->ConstantBufferIndices().size(), buffersBefore);
        }
    }
}
}
