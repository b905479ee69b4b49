// Vertex, index and constant buffers: storage kinds, sizes and the typed
// setters of program-laid-out constant buffers.

#include "vyr/tests/g3d/G3DTestSupport.h"

#include "vyr/g3d/d3d11/Buffers.h"
#include "vyr/g3d/d3d11/Direct3D.h"

#include <cstring>

namespace vyr::g3d::test
{
    namespace buffer_tests
    {
    namespace
    {
        // Asks Direct3D for the description of the buffer it really created, so the tests compare
        // the resource itself and not what the wrapper reports about it.
        D3D11_BUFFER_DESC DescriptionOf(ID3D11Buffer* buffer)
        {
            D3D11_BUFFER_DESC description;
            buffer->GetDesc(&description);
            return description;
        }

        // One row pairs the requested flags with the usage and CPU access expected from them. The
        // bind flag is kept as a bool because each test turns it into the flag of its own buffer
        // kind, which lets one struct serve vertex, index and constant buffers.
        struct StorageCase
        {
            BufferFlags flags;
            D3D11_USAGE usage;
            UINT access;
            bool bound; // staging buffers cannot be bound
        };

        // Big enough for every buffer filled from it: 64 bytes, or 32 indices of 2 bytes. Creation
        // reads the full buffer size from here, so a larger test buffer needs a larger array.
        const uint8_t Bytes64[64] = {};

        // A program whose pixel stage has one constant buffer with a column-
        // major matrix, a row-major one, a vector and two floats.
        const char* const SceneVertexSource = R"(
float4 Main(float2 position : POSITION) : SV_Position
{
    return float4(position, 0.0, 1.0);
}
)";
        // The tests name the variables by their order here: g_Columns is 0, g_Rows 1, g_Tint 2,
        // g_A 3 and g_B 4. Reordering them breaks those numbers. The output shows g_A as red and
        // g_B as green, while the other three are multiplied by zero.
        const char* const ScenePixelSource = R"(
cbuffer c_Scene : register(b0)
{
    float4x4 g_Columns;
    row_major float4x4 g_Rows;
    float4 g_Tint;
    float g_A;
    float g_B;
};
float4 Main(float4 position : SV_Position) : SV_Target
{
    float4 unused = mul(g_Columns, g_Tint) + mul(g_Rows, g_Tint);
    return float4(g_A, g_B, 0.0, 1.0) + 0.0 * unused;
}
)";

        // Built on the first call and then shared by the tests that use it, so the shaders are
        // compiled once and not at all when those tests are filtered out.
        const Program& SceneProgram()
        {
            static const Program program = MakeProgram(SceneVertexSource, ScenePixelSource);
            return program;
        }

        // The sixteen floats at a byte offset of the copy.
        std::vector<float> FloatsAt(d3d11::ConstantBuffer* buffer, uint64_t offset, unsigned count)
        {
            // The offset counts bytes but the count is in floats. Nothing is checked here, so the
            // caller must keep offset + count * 4 within the copy.
            std::vector<float> values(count);
            std::memcpy(values.data(), buffer->CpuCopy().Data() + offset, count * sizeof(float));
            return values;
        }
    }

    TEST(Buffers, VertexBufferFlagsChooseTheStorage)
    {
        // The rows show the precedence: CPURead leads to staging whatever else is set, otherwise
        // CPUWrite leads to dynamic, and Mutable matters only when neither is given. That is why
        // CPUWrite with and without Mutable expect the same result.
        const StorageCase cases[] = {
            {BufferFlags::None, D3D11_USAGE_IMMUTABLE, 0, true},
            {BufferFlags::Mutable, D3D11_USAGE_DEFAULT, 0, true},
            {BufferFlags::CPUWrite, D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE, true},
            {BufferFlags::CPUWrite | BufferFlags::Mutable, D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE, true},
            {BufferFlags::CPURead, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ, false},
            {BufferFlags::CPURead | BufferFlags::CPUWrite, D3D11_USAGE_STAGING,
             D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE, false},
        };
        for (const StorageCase& c : cases)
        {
            // Contents are passed for each row because the immutable one cannot be created without
            // them.
            core::Ptr<IVertexBuffer> buffer(Device().CreateVertexBuffer(64, c.flags, Bytes64));
            EXPECT_EQ(buffer->GetSize(), 64u);
            // The interface is cast down to reach the Direct3D buffer. The cast is unchecked and
            // relies on the device being the Direct3D 11 one.
            const D3D11_BUFFER_DESC description =
                DescriptionOf(static_cast<d3d11::VertexBuffer*>(buffer.Get())->Buffer());
            EXPECT_EQ(description.ByteWidth, 64u);
            EXPECT_EQ(description.Usage, c.usage) << uint32_t(c.flags);
            EXPECT_EQ(description.CPUAccessFlags, c.access) << uint32_t(c.flags);
            // Direct3D demands zero bind flags for staging resources, so those rows expect 0 here.
            EXPECT_EQ(description.BindFlags, c.bound ? UINT(D3D11_BIND_VERTEX_BUFFER) : 0u) << uint32_t(c.flags);
            EXPECT_EQ(description.MiscFlags, 0u);
        }
    }

    TEST(Buffers, IndexAndRawConstantBufferFlagsChooseTheStorage)
    {
        const StorageCase cases[] = {
            {BufferFlags::None, D3D11_USAGE_IMMUTABLE, 0, true},
            {BufferFlags::Mutable, D3D11_USAGE_DEFAULT, 0, true},
            {BufferFlags::CPUWrite, D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE, true},
            {BufferFlags::CPUWrite | BufferFlags::CPURead, D3D11_USAGE_STAGING,
             D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE, false},
        };
        // Each row is run through both buffer kinds. CPURead alone is absent from the table
        // because both kinds refuse it, which is checked after the loop.
        for (const StorageCase& c : cases)
        {
            // The first argument is a number of indices, not bytes: 32 indices of 2 bytes read 64
            // bytes.
            core::Ptr<IIndexBuffer> indices(Device().CreateIndexBuffer(32, 2, c.flags, Bytes64));
            D3D11_BUFFER_DESC description = DescriptionOf(static_cast<d3d11::IndexBuffer*>(indices.Get())->Buffer());
            EXPECT_EQ(description.Usage, c.usage) << uint32_t(c.flags);
            EXPECT_EQ(description.CPUAccessFlags, c.access) << uint32_t(c.flags);
            EXPECT_EQ(description.BindFlags, c.bound ? UINT(D3D11_BIND_INDEX_BUFFER) : 0u);

            // Here the size is in bytes. Direct3D 11 wants constant buffer sizes in multiples of
            // 16, which 64 meets.
            core::Ptr<IConstantBuffer> constants(Device().CreateConstantBuffer(64, c.flags, Bytes64));
            EXPECT_EQ(constants->GetSize(), 64u);
            description = DescriptionOf(static_cast<d3d11::ConstantBuffer*>(constants.Get())->Buffer());
            EXPECT_EQ(description.Usage, c.usage) << uint32_t(c.flags);
            EXPECT_EQ(description.CPUAccessFlags, c.access) << uint32_t(c.flags);
            EXPECT_EQ(description.BindFlags, c.bound ? UINT(D3D11_BIND_CONSTANT_BUFFER) : 0u);
        }
        // Read access alone is what only a vertex buffer may have.
        EXPECT_EQ(ThrownText<core::InvalidArgument>(
                      [] { Device().CreateIndexBuffer(32, 2, BufferFlags::CPURead, Bytes64); }),
                  "InvalidArgument");
        EXPECT_EQ(ThrownText<core::InvalidArgument>(
                      [] { Device().CreateConstantBuffer(64, BufferFlags::CPURead, Bytes64); }),
                  "InvalidArgument");
    }

    TEST(Buffers, IndexBuffersKnowTheirCountAndIndexSize)
    {
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        core::Ptr<IIndexBuffer> buffer(Device().CreateIndexBuffer(6, 2, BufferFlags::None, indices));
        EXPECT_EQ(buffer->GetCount(), 6u);
        EXPECT_EQ(buffer->GetIndexSize(), 2);
        EXPECT_EQ(buffer->GetIndexFormat(), 2);
        const D3D11_BUFFER_DESC description = DescriptionOf(static_cast<d3d11::IndexBuffer*>(buffer.Get())->Buffer());
        // The byte width is the count times the index size, 6 * 2 = 12.
        EXPECT_EQ(description.ByteWidth, 12u);
    }

    TEST(Buffers, SizesThatDoNotFitThirtyTwoBitsAreRefused)
    {
        // 2^32 is one more than a 32-bit width can hold and would be cut to 0. The cast makes the
        // shift happen in 64 bits. CPUWrite is used because a dynamic buffer may start without
        // contents, so the null pointer cannot be the reason for the refusal.
        EXPECT_EQ(ThrownText<GraphicsException>(
                      [] { Device().CreateConstantBuffer(uint64_t(1) << 32, BufferFlags::CPUWrite, nullptr); }),
                  "GraphicsException: Too large constant buffer");
        // One byte less passes that check; Direct3D then refuses an immutable
        // buffer without contents.
        EXPECT_THROW(Device().CreateConstantBuffer((uint64_t(1) << 32) - 1, BufferFlags::None, nullptr),
                     core::WindowsHResult);
        EXPECT_EQ(ThrownText<GraphicsException>(
                      [] { Device().CreateVertexBuffer(uint64_t(1) << 32, BufferFlags::CPUWrite, nullptr); }),
                  "GraphicsException: Too large vertex buffer");
        // 2^31 indices of 4 bytes would wrap to a 0-byte buffer in 32 bits.
        EXPECT_EQ(ThrownText<GraphicsException>(
                      [] { Device().CreateIndexBuffer(uint64_t(1) << 31, 4, BufferFlags::CPUWrite, nullptr); }),
                  "GraphicsException: Too large index buffer");
    }

    TEST(Buffers, ProgramLaidOutBuffersWriteAtTheVariablesOffsets)
    {
        const Program& program = SceneProgram();
        // These are assertions because the rest of the test indexes buffer 0 and its variables,
        // which makes no sense if the layout differs.
        ASSERT_EQ(program.shader->ConstantBufferCount(), 1u);
        ASSERT_EQ(program.shader->VariableCount(0), 5u);
        // This form takes no size or flags: the size comes from the program's buffer 0, and the
        // storage is dynamic so that the CPU can rewrite it.
        core::Ptr<IConstantBuffer> buffer(Device().CreateConstantBuffer(program.shader.Get(), 0));
        auto* constants = static_cast<d3d11::ConstantBuffer*>(buffer.Get());
        EXPECT_EQ(buffer->GetSize(), program.shader->ConstantBufferSize(0));
        // The copy has one byte for each byte of the buffer, so a variable's offset can be used
        // directly as a position in it.
        EXPECT_EQ(constants->CpuCopy().Count(), buffer->GetSize());
        const D3D11_BUFFER_DESC description = DescriptionOf(constants->Buffer());
        EXPECT_EQ(description.Usage, D3D11_USAGE_DYNAMIC);
        EXPECT_EQ(description.CPUAccessFlags, UINT(D3D11_CPU_ACCESS_WRITE));

        // Offsets are asked from the program instead of being written out. HLSL packing puts the
        // matrices at 0 and 64, the vector at 128 and g_A at 144.
        const uint16_t columns = program.shader->VariableOffset(0, 0);
        const uint16_t rows = program.shader->VariableOffset(0, 1);
        const uint16_t tint = program.shader->VariableOffset(0, 2);
        const uint16_t a = program.shader->VariableOffset(0, 3);

        float matrix[16];
        // Sixteen different values, so an element that lands in the wrong place is noticed.
        for (int i = 0; i < 16; ++i)
            matrix[i] = float(i);
        float transposed[16];
        // Swaps row and column: transposed[1] becomes 4 and transposed[4] becomes 1.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                transposed[r * 4 + c] = float(c * 4 + r);

        // A column-major variable takes the matrix transposed, and so does
        // the caller's copy; the Copy form leaves the caller's alone.
        float caller[16];
        std::memcpy(caller, matrix, sizeof(caller));
        buffer->SetMatrix4Copy(0, caller);
        EXPECT_EQ(std::vector<float>(caller, caller + 16), std::vector<float>(matrix, matrix + 16));
        EXPECT_EQ(FloatsAt(constants, columns, 16), std::vector<float>(transposed, transposed + 16));
        // After this call the caller's array is changed in place, caller[1] going from 1 to 4. It
        // has to be refilled before it is used again, as is done below.
        buffer->SetMatrix4(0, caller);
        EXPECT_EQ(std::vector<float>(caller, caller + 16), std::vector<float>(transposed, transposed + 16));

        // A row-major variable takes it as it is.
        std::memcpy(caller, matrix, sizeof(caller));
        buffer->SetMatrix4(1, caller);
        EXPECT_EQ(std::vector<float>(caller, caller + 16), std::vector<float>(matrix, matrix + 16));
        EXPECT_EQ(FloatsAt(constants, rows, 16), std::vector<float>(matrix, matrix + 16));

        const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
        buffer->SetVector4(2, colour);
        EXPECT_EQ(FloatsAt(constants, tint, 4), std::vector<float>(colour, colour + 4));
        buffer->SetFloat(3, 0.75f);
        EXPECT_EQ(FloatsAt(constants, a, 1), std::vector<float>{0.75f});
        // The variable is declared as a float, yet the integer's bits are stored unconverted.
        // Reading the same four bytes back as an integer therefore gives 7, not the bit pattern of
        // 7.0f.
        buffer->SetInt(3, 7);
        int32_t value = 0;
        std::memcpy(&value, constants->CpuCopy().Data() + a, 4);
        EXPECT_EQ(value, 7);

        // Writes outside the buffer are refused instead of corrupting memory.
        EXPECT_THROW(buffer->SetFloat(5, 1.0f), core::OutOfBounds);
        // Array elements of a vector lie 16 bytes apart, so element 4 counted from offset 128
        // would start at 192, beyond the buffer's 160 bytes.
        EXPECT_THROW(buffer->SetVector4Element(2, 4, colour), core::OutOfBounds);
        // The program has a single constant buffer, so index 1 does not exist.
        EXPECT_THROW(Device().CreateConstantBuffer(program.shader.Get(), 1), core::OutOfBounds);
    }

    TEST(Buffers, SettersAccumulateUntilOneUploadAndDrawWithIt)
    {
        const Program& program = SceneProgram();
        core::Ptr<IConstantBuffer> buffer(Device().CreateConstantBuffer(program.shader.Get(), 0));
        // Both setters change only the CPU copy. Nothing reaches the GPU until
        // UpdateConstantBuffer is recorded below.
        buffer->SetFloat(3, 0.2f);
        buffer->SetFloat(4, 0.6f);
        std::vector<VertexInput> layout(1);
        layout[0].semanticName = core::String("POSITION");
        layout[0].type = 1;
        const PipelineDescription description = PlainPipeline();
        core::RCPtr<IPipelineState> state(
            Device().CreatePipelineState(&description, program.shader.Get(), layout.size(), layout.data()));
        // A quad as two triangles through 16-bit indices.
        const float corners[8] = {-1, -1, -1, 1, 1, -1, 1, 1};
        // Both triangles run clockwise, Direct3D's default front side, and share the edge between
        // corners 1 and 2. Together they cover the whole target.
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        core::Ptr<IVertexBuffer> vertices(Device().CreateVertexBuffer(sizeof(corners), BufferFlags::None, corners));
        core::Ptr<IIndexBuffer> indexBuffer(Device().CreateIndexBuffer(6, 2, BufferFlags::None, indices));
        core::Ptr<ITexture> target = MakeRenderTarget(2, 2);
        RenderOnce(
            [&](ICommandList* list)
            {
                TargetWhole(list, target.Get());
                list->SetPipelineState(state.Get());
                // One upload carries both values, and it is recorded before the draw that reads
                // them.
                list->UpdateConstantBuffer(buffer.Get());
                list->SetConstantBuffer(uint64_t(0), buffer.Get());
                // The 8 is the distance between vertices in bytes, two floats per position.
                list->SetVertexBuffer(vertices.Get(), 8, PrimitiveType::Triangles, false, 0);
                list->SetIndexBuffer(indexBuffer.Get());
                list->DrawIndexed(6, 0, 0);
            });
        // The quad covers all four pixels, and each shows the constants: 0.2 * 255 = 51 in red,
        // 0.6 * 255 = 153 in green, no blue and full alpha.
        for (uint32_t pixel : ReadPixels(target.Get()))
            EXPECT_EQ(pixel, Rgba(51, 153, 0, 255));

        // A raw buffer has no copy to upload and no program index to bind by.
        core::Ptr<IConstantBuffer> raw(Device().CreateConstantBuffer(64, BufferFlags::CPUWrite, nullptr));
        RenderOnce(
            [&](ICommandList* list)
            {
                // The exceptions come while recording, not when the list is run, and they are
                // caught inside the callback so that RenderOnce can finish normally.
                EXPECT_THROW(list->UpdateConstantBuffer(raw.Get()), core::InvalidArgument);
                EXPECT_THROW(list->SetConstantBuffer(uint64_t(0), raw.Get()), core::InvalidArgument);
            });
    }
    }
}
