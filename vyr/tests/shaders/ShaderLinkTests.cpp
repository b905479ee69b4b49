/*
 * Compiles small HLSL stages, links them into a Shader and checks the tables, lookups and hashes
 * that come out. The source builders and shared source strings go through CompileVertex or
 * CompilePixel, and the raw stage pointers then go to the Shader constructor with a null first
 * argument. Resources are matched by name: stageMask is 1 for the vertex stage, 2 for the pixel
 * stage and 3 for both, and a shared resource keeps a slot per stage. Refusals are covered too,
 * for buffer sizes that disagree and for a missing or foreign vertex stage.
 */
#include "vyr/tests/shaders/ShaderTestSupport.h"

#include "core/Exception.h"
#include "vyr/g3d/GraphicsException.h"
#include "vyr/g3d/d3d11/ShaderHash.h"

#include <string>

namespace shader_link_tests
{
using namespace core::literals;

namespace
{
    using namespace vyr;
    using namespace vyr::test;
    using g3d::d3d11::LinkedResource;
    using g3d::d3d11::Shader;

    // A vertex stage with a constant buffer c of the given float4 count (16
    // bytes each), and whatever else the body adds.
    std::string VertexWithBuffer(int vectors, const std::string& extra = {}, const std::string& use = {})
    {
        // The text in use is pasted right after g_Values[0], so it has to start with an operator.
        // Reading g_Values[0] keeps the buffer alive, since an HLSL compiler may leave out a
        // buffer that nothing reads.
        return "cbuffer c : register(b0)\n{\n    float4 g_Values[" + std::to_string(vectors) + "];\n};\n" + extra +
               "float4 Main(float2 position : POSITION) : SV_POSITION\n{\n    return float4(position, 0.0, 1.0) + "
               "g_Values[0]" +
               use + ";\n}\n";
    }

    // Here c sits in b1, behind a 16-byte buffer in b0, while the vertex source binds c to b0. A
    // linked c therefore has to carry two different slots. Its array is called g_Pixel so that a
    // test can tell which stage's variables were kept.
    std::string PixelWithBuffer(int vectors, const std::string& extra = {}, const std::string& use = {})
    {
        return "cbuffer other : register(b0)\n{\n    float4 g_Other;\n};\ncbuffer c : register(b1)\n{\n    float4 "
               "g_Pixel[" +
               std::to_string(vectors) + "];\n};\n" + extra +
               "float4 Main(float4 position : SV_POSITION) : SV_TARGET\n{\n    return g_Other + g_Pixel[0]" + use +
               ";\n}\n";
    }

    TEST(ShaderLink, ABufferInBothStagesIsOneEntryWithTheVertexStagesVariables)
    {
        const auto vertex = CompileVertex(VertexWithBuffer(4));
        const auto pixel = CompilePixel(PixelWithBuffer(4));
        Shader program(nullptr, vertex.Get(), pixel.Get());

        // Three declarations over two stages give two entries, because c is merged. The ASSERT
        // ends the test before a table that is too short gets indexed.
        ASSERT_EQ(program.ConstantBufferCount(), 2u);
        const auto& buffers = program.ConstantBuffers();
        EXPECT_EQ(Std(buffers[0].name.View()), "c");
        EXPECT_EQ(buffers[0].stageMask, 3u);
        EXPECT_EQ(buffers[0].vertexSlot, 0u);
        EXPECT_EQ(buffers[0].pixelSlot, 1u);
        // Four vectors of 16 bytes make 64. The array stays one variable, with 4 elements at a
        // pitch of 16.
        EXPECT_EQ(buffers[0].size, 64u);
        ASSERT_EQ(buffers[0].variables.Count(), 1u);
        EXPECT_EQ(Std(program.VariableName(0, 0)), "g_Values");
        EXPECT_EQ(program.VariableType(0, 0), uint8_t(g3d::VariableType::Float4Array));
        EXPECT_EQ(buffers[0].variables[0].elementCount, 4u);
        EXPECT_EQ(buffers[0].variables[0].elementPitch, 16u);
        EXPECT_EQ(buffers[0].variables[0].packing, uint8_t(g3d::ConstantPacking::Float4Array));

        EXPECT_EQ(Std(program.ConstantBufferName(1)), "other");
        EXPECT_EQ(buffers[1].stageMask, 2u);
        // Entry index and register are separate numbers: this buffer is entry 1 but sits in pixel
        // slot 0.
        EXPECT_EQ(buffers[1].pixelSlot, 0u);
        EXPECT_EQ(program.ConstantBufferSize(1), 16u);
        // The lookup gives a pointer to the index, or null for an unknown name, so this must hold
        // before the pointer is read.
        ASSERT_NE(program.FindConstantBuffer("other"_sv), nullptr);
        EXPECT_EQ(*program.FindConstantBuffer("other"_sv), 1u);
        EXPECT_EQ(program.FindConstantBuffer("absent"_sv), nullptr);
        EXPECT_EQ(program.GetVertexShader(), vertex.Get());
        EXPECT_EQ(program.GetPixelShader(), pixel.Get());
    }

    TEST(ShaderLink, BuffersOfOneNameAndDifferentSizesDoNotLink)
    {
        // Four vectors make 64 bytes and five make 80, the two numbers in the expected log line,
        // with the vertex stage's size first.
        const auto vertex = CompileVertex(VertexWithBuffer(4), "sizes vertex");
        const auto pixel = CompilePixel(PixelWithBuffer(5), "sizes pixel");
        // Made before the link, so that the line written while linking can be found in it.
        LogLines log;
        try
        {
            Shader program(nullptr, vertex.Get(), pixel.Get());
            FAIL() << "linked";
        }
        catch (const g3d::ShaderLinkError& e)
        {
            // The exception's text is no more than its type name; the stage, the buffer and the
            // sizes are told in the log line.
            EXPECT_EQ(Std(e.Text().View()), "ShaderLinkError");
        }
        EXPECT_TRUE(log.Has("1 Shader 'sizes pixel' constant buffer 'c' size does not match (64 != 80)"))
            << ::testing::PrintToString(log.Lines());
    }

    // One texture read through two samplers, so the sampler table has to come out longer than the
    // texture table.
    const std::string TwoSamplerPixel = R"(
Texture2D g_Texture : register(t0);
SamplerState s0 : register(s0);
SamplerState s1 : register(s1);
float4 Main(float4 position : SV_POSITION, float2 uv : TEXCOORD0) : SV_TARGET
{
    return g_Texture.Sample(s0, uv) + g_Texture.Sample(s1, uv);
}
)";

    // Writes its outputs with the semantics and in the order that TwoSamplerPixel takes as inputs,
    // so the two can be linked.
    const std::string UvVertex = R"(
void Main(float2 position : POSITION, float2 uv : TEXCOORD0, out float4 outPosition : SV_POSITION,
          out float2 outUv : TEXCOORD0)
{
    outPosition = float4(position, 0.0, 1.0);
    outUv = uv;
}
)";

    TEST(ShaderLink, PixelSamplersGetTheirOwnEntries)
    {
        const auto vertex = CompileVertex(UvVertex);
        const auto pixel = CompilePixel(TwoSamplerPixel);
        Shader program(nullptr, vertex.Get(), pixel.Get());

        ASSERT_EQ(program.Samplers().Count(), 2u);
        for (uint32_t i = 0; i < 2; ++i)
        {
            const LinkedResource& sampler = program.Samplers()[i];
            EXPECT_EQ(sampler.stageMask, 2u);
            EXPECT_EQ(sampler.pixelSlot, i);
        }
        EXPECT_EQ(*program.FindSampler("s0"_sv), 0u);
        EXPECT_EQ(*program.FindSampler("s1"_sv), 1u);
        EXPECT_EQ(program.SamplerCount(), 2u);
        ASSERT_EQ(program.TextureCount(), 1u);
        EXPECT_EQ(Std(program.TextureName(0)), "g_Texture");
        EXPECT_EQ(program.Textures()[0].stageMask, 2u);
    }

    // Both a and c use t0, but in different stages and under different names, so they stay apart.
    // b has the same name in both stages and becomes one entry, so four declarations give three
    // textures.
    TEST(ShaderLink, AResourceOfBothStagesIsOneEntryWithBothSlots)
    {
        // Textures read with Load, which a vertex stage may use.
        const auto vertex = CompileVertex(R"(
Texture2D a : register(t0);
Texture2D b : register(t1);
float4 Main(float2 position : POSITION) : SV_POSITION
{
    return float4(position, 0.0, 1.0) + a.Load(int3(0, 0, 0)) + b.Load(int3(1, 0, 0));
}
)");
        const auto pixel = CompilePixel(R"(
Texture2D c : register(t0);
Texture2D b : register(t1);
float4 Main(float4 position : SV_POSITION) : SV_TARGET
{
    return c.Load(int3(0, 0, 0)) * b.Load(int3(0, 1, 0));
}
)");
        Shader program(nullptr, vertex.Get(), pixel.Get());
        ASSERT_EQ(program.TextureCount(), 3u);
        const auto& textures = program.Textures();
        EXPECT_EQ(Std(textures[0].name.View()), "a");
        EXPECT_EQ(textures[0].stageMask, 1u);
        EXPECT_EQ(Std(textures[1].name.View()), "b");
        EXPECT_EQ(textures[1].stageMask, 3u);
        EXPECT_EQ(textures[1].vertexSlot, 1u);
        EXPECT_EQ(textures[1].pixelSlot, 1u);
        EXPECT_EQ(Std(textures[2].name.View()), "c");
        EXPECT_EQ(textures[2].stageMask, 2u);
        EXPECT_EQ(textures[2].pixelSlot, 0u);
        EXPECT_EQ(*program.FindTexture("c"_sv), 2u);
    }

    TEST(ShaderLink, ProgramHashesFollowTheStages)
    {
        // The same source is compiled under two names. The programs made from them must hash alike
        // further down, which shows that the name does not enter the hash.
        const auto vertex = CompileVertex(UvVertex, "one");
        const auto vertexAgain = CompileVertex(UvVertex, "two");
        const auto pixel = CompilePixel(TwoSamplerPixel);

        Shader alone(nullptr, vertex.Get(), nullptr);
        // Two FNV steps from the 64-bit offset basis, each an xor followed by a multiplication
        // with the FNV prime. Multiplication binds tighter than ^, so the first product is
        // finished before the second value is mixed in. Without a pixel stage, a fixed constant
        // takes the place of the pixel hash.
        const uint64_t expectedAlone =
            ((0xcbf29ce484222325ull ^ vertex->Hash()) * 0x100000001b3ull ^ 0x77cfa1eef01bca90ull) * 0x100000001b3ull;
        EXPECT_EQ(alone.Hash(), expectedAlone);
        EXPECT_EQ(alone.SamplerCount(), 0u);
        EXPECT_EQ(alone.TextureCount(), 0u);
        EXPECT_EQ(alone.GetPixelShader(), nullptr);

        Shader linked(nullptr, vertex.Get(), pixel.Get());
        const uint64_t expectedLinked =
            ((0xcbf29ce484222325ull ^ vertex->Hash()) * 0x100000001b3ull ^ pixel->Hash()) * 0x100000001b3ull;
        EXPECT_EQ(linked.Hash(), expectedLinked);
        Shader same(nullptr, vertex.Get(), pixel.Get());
        EXPECT_EQ(same.Hash(), linked.Hash());
        Shader identical(nullptr, vertexAgain.Get(), pixel.Get());
        EXPECT_EQ(identical.Hash(), linked.Hash());
        EXPECT_NE(alone.Hash(), linked.Hash());
    }

    TEST(ShaderLink, InputElementsAreSortedAndHashed)
    {
        // The parameters are out of order on purpose of the sort. SV_VertexID is generated by the
        // pipeline and not fed from a vertex buffer, so four parameters leave three input
        // elements.
        const auto vertex = CompileVertex(R"(
float4 Main(float2 b : TEXCOORD1, float4 p : POSITION0, int2 a : TEXCOORD0, uint id : SV_VertexID) : SV_POSITION
{
    return p + float4(b, float2(a)) + float(id);
}
)");
        Shader program(nullptr, vertex.Get(), nullptr);
        ASSERT_EQ(program.InputElementCount(), 3u);
        struct Expected
        {
            const char* name;
            uint8_t index;
            uint8_t type;
        };
        // Sorted by semantic name, then by index, so TEXCOORD0 comes before TEXCOORD1 although it
        // is declared after it. The last column is the value type: float4 gives 3, int2 gives 12
        // and float2 gives 1.
        const Expected expected[] = {{"POSITION", 0, 3}, {"TEXCOORD", 0, 12}, {"TEXCOORD", 1, 1}};
        uint64_t hash = 0xcbf29ce484222325ull;
        for (uint64_t i = 0; i < 3; ++i)
        {
            const g3d::InputElement& element = program.InputElement(i);
            EXPECT_EQ(Std(element.semanticName.View()), expected[i].name);
            EXPECT_EQ(element.semanticIndex, expected[i].index);
            EXPECT_EQ(element.valueType, expected[i].type);
            EXPECT_TRUE(element.variableName.IsEmpty());
            using namespace g3d::d3d11::detail;
            // Each element adds four steps in a fixed order: semantic name, index, variable name,
            // type. The variable name is empty, and FNV-1a over no characters leaves the offset
            // basis, which is what the third step feeds in.
            hash = FnvStep(hash, HashText(element.semanticName.View()));
            hash = FnvStep(hash, Mix64(element.semanticIndex));
            hash = FnvStep(hash, FnvOffsetBasis);
            hash = FnvStep(hash, Mix64(element.valueType));
        }
        EXPECT_EQ(program.InputSignatureHash(), hash);

        // The text hash is FNV-1a over code points.
        uint64_t text = 0xcbf29ce484222325ull;
        // POSITION is plain ASCII, so its bytes and its code points are the same. The cast to
        // uint8_t keeps a signed char from being sign-extended into the upper bits.
        for (char c : std::string("POSITION"))
            text = (text ^ uint64_t(uint8_t(c))) * 0x100000001b3ull;
        EXPECT_EQ(g3d::d3d11::detail::HashText("POSITION"_sv), text);
    }

    TEST(ShaderLink, AProgramNeedsAVertexStageOfThisBackEnd)
    {
        const auto pixel = CompilePixel(TwoSamplerPixel);
        try
        {
            Shader program(nullptr, nullptr, pixel.Get());
            FAIL() << "linked without a vertex stage";
        }
        catch (const g3d::GraphicsException& e)
        {
            EXPECT_EQ(Std(e.Text().View()), "GraphicsException: vertex shader is required");
        }

        // Implements the interface but is not a shader made by this back end. The pointer is not
        // null, so the refusal has to come from its class, and with a different exception than the
        // one for a missing stage.
        struct ForeignVertex final : g3d::IVertexShader
        {
            uint64_t Hash() const override { return 1; }
        } foreign;
        EXPECT_THROW(Shader(nullptr, &foreign, nullptr), core::InvalidArgument);
    }
}
}
