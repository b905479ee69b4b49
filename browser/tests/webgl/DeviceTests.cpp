// The WebGL GPU device and the replay of command records, driven for real
// through the window-less Direct3D 11 device (llvmpipe under Wine): programs
// and their caches, pipeline states, samplers, textures of every storage kind,
// fallback textures, uploads, clears and drawn triangles read back and
// compared with the pixels that follow from the inputs; and the failure
// paths (compile errors, replay errors, failed reads, a lost device) through
// a 3D interface that forwards to the real one and fails on request.

#include "browser/webgl/Device.h"
#include "browser/webgl/Formats.h"
#include "core/Exception.h"
#include "core/tests/TestSupport.h"
#include "vyr/foundation/GraphicsLibraryCheck.h"
#include "vyr/g3d/GraphicsException.h"
#include "vyr/g3d/Shader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace device_tests
{
using namespace browser::webgl;
namespace g3d = vyr::g3d;

namespace
{
    using core::test::CaptureSink;
    using core::test::ScopedSink;

    // Throws when there is no device, so that a test fails with a message and helper code that
    // takes a reference has no null to deal with.
    Device& TheDevice()
    {
        Device* device = Device::Shared();
        if (device == nullptr)
            throw std::runtime_error("no WebGL device");
        return *device;
    }

    // Both texts must be found in the same line, in either order and at whatever place. With part
    // left at its default, prefix alone decides.
    bool Logged(CaptureSink& sink, const std::string& prefix, const std::string& part = {})
    {
        for (const std::string& line : sink.Lines())
        {
            if (line.find(prefix) != std::string::npos && line.find(part) != std::string::npos)
                return true;
        }
        return false;
    }

    // Shaders inside the subset that every compiler in use takes.

    // The lower-left half of the target: (-1, -1), (1, -1), (-1, 1).
    const char* const TriangleVertex = R"(
float4 Main(uint id : SV_VertexID) : SV_Position
{
    float2 p = float2(-1.0, -1.0);
    if (id == 1)
        p = float2(1.0, -1.0);
    if (id == 2)
        p = float2(-1.0, 1.0);
    return float4(p, 0.5, 1.0);
}
)";
    // Two triangles covering the whole target.
    const char* const QuadVertex = R"(
float4 Main(uint id : SV_VertexID) : SV_Position
{
    float2 p = float2(-1.0, -1.0);
    if (id == 1 || id == 4)
        p = float2(3.0, -1.0);
    if (id == 2 || id == 5)
        p = float2(-1.0, 3.0);
    return float4(p, 0.25, 1.0);
}
)";
    // Register b0 of the pixel stage is filled from constants[1][0] of a draw record: the first
    // index is the stage, 1 for pixel, and the second is the slot.
    const char* const ColourPixel = R"(
cbuffer _test_colour : register(b0)
{
    float4 colour;
};
float4 Main(float4 position : SV_Position) : SV_Target
{
    return colour;
}
)";
    // Each pixel's red from the word of its column in row 0 of a 32-bit texture.
    const char* const WordPixel = R"(
Texture2D<uint> words : register(t0);
float4 Main(float4 position : SV_Position) : SV_Target
{
    uint w = words.Load(int3(int(position.x), 0, 0));
    return float4(float(w & 255) / 255.0, float((w >> 8) & 255) / 255.0, 0.0, 1.0);
}
)";
    // The texture at the centre, through the sampler.
    const char* const SamplePixel = R"(
Texture2D image : register(t0);
SamplerState imageSampler : register(s0);
float4 Main(float4 position : SV_Position) : SV_Target
{
    return image.Sample(imageSampler, float2(0.5, 0.5));
}
)";

    // The key that the tests start from and then change. Culling is off, so a triangle cannot
    // vanish because of its winding, and the source colour and alpha go in at full strength.
    PipelineKey PlainKey()
    {
        PipelineKey key;
        key.cullMode = uint8_t(g3d::CullMode::None);
        key.colourSource = uint8_t(g3d::BlendFactor::One);
        key.alphaSource = uint8_t(g3d::AlphaBlendFactor::One);
        return key;
    }

    // Makes the texture on the shared device, even for tests that run a Device of their own. That
    // works because such a device forwards to the same real 3D interface. EXPECT is used since
    // ASSERT cannot return from a function with a result; on failure the caller gets null.
    core::RCPtr<GPUTexture> Target(uint32_t width, uint32_t height, Storage storage = Storage::RGBA8)
    {
        GPUTextureDesc description;
        description.storage = storage;
        description.width = width;
        description.height = height;
        description.renderTarget = true;
        core::RCPtr<GPUTexture> texture = TheDevice().CreateTexture(description);
        EXPECT_TRUE(texture);
        return texture;
    }

    // The first level's rows, tightly packed.
    std::vector<uint8_t> ReadBack(Device& device, GPUTexture* texture, uint32_t texelSize)
    {
        // The first factor is widened to 64 bits, so the product is not worked out in 32 bits.
        std::vector<uint8_t> bytes(uint64_t(texture->width) * texture->height * texelSize);
        // The lambda writes into bytes by reference, so this relies on Read calling it before
        // returning. The mapped rows may be further apart than their contents are long, and
        // CopyRows leaves that padding out.
        const bool read = device.Read(texture,
                                      [&](const uint8_t* data, uint64_t rowPitch)
                                      {
                                          CopyRows(data, rowPitch, uint64_t(texture->width) * texelSize,
                                                   texture->height, bytes.data());
                                      });
        EXPECT_TRUE(read);
        return bytes;
    }

    // For storages of 4 bytes per texel. The bytes are copied into words, not cast, which keeps
    // clear of alignment and aliasing rules; on a little-endian machine the words then compare
    // directly with Rgba values.
    std::vector<uint32_t> Pixels(GPUTexture* texture)
    {
        const std::vector<uint8_t> bytes = ReadBack(TheDevice(), texture, 4);
        std::vector<uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), bytes.size());
        return words;
    }

    // Red is in the lowest byte, in the order the texels have in memory: Rgba(1, 2, 3, 4) is
    // 0x04030201.
    constexpr uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

    // Clears one colour target. No depth-stencil texture is named, so a caller that wants one
    // bound along with the target sets it on the result.
    GPUCommand Clear(GPUTexture* target, float r, float g, float b, float a)
    {
        GPUCommand command;
        command.kind = GPUCommand::Kind::ClearColour;
        command.targets[0].Reset(target);
        command.targetCount = 1;
        command.clearColour[0] = r;
        command.clearColour[1] = g;
        command.clearColour[2] = b;
        command.clearColour[3] = a;
        return command;
    }

    // The count is in bytes: 16 for one float4.
    void SetConstants(ConstantBytes& bytes, const void* data, uint64_t count)
    {
        bytes.Assign(static_cast<const uint8_t*>(data), count);
    }

    void SetBytes(core::Array<uint8_t>& bytes, const void* data, uint64_t count)
    {
        bytes.Resize(count);
        std::memcpy(bytes.Data(), data, count);
    }

    // Builds a draw whose viewport and scissor cover the whole target; tests then narrow them or
    // add constants and textures. A default key is a temporary that lives until the call ends,
    // which is enough because the record keeps the pipeline state and not the key.
    GPUCommand Draw(GPUTexture* target, const core::RCPtr<GPUProgram>& program, uint32_t vertexCount,
                    GPUTexture* depth = nullptr, const PipelineKey& key = PlainKey())
    {
        GPUCommand command;
        command.kind = GPUCommand::Kind::Draw;
        command.targets[0].Reset(target);
        command.targetCount = 1;
        command.depthStencil.Reset(depth);
        command.viewport[2] = float(target->width);
        command.viewport[3] = float(target->height);
        command.scissor[2] = int32_t(target->width);
        command.scissor[3] = int32_t(target->height);
        // The record holds the program next to the plain pointer to one of its pipeline states, so
        // the owner of that state stays alive while the record is queued.
        command.program = program;
        command.pipelineState = program->GetPipelineState(key);
        EXPECT_NE(command.pipelineState, nullptr);
        command.primitive = 2;
        command.vertexCount = vertexCount;
        return command;
    }

    // Four floats, the 16 bytes that ColourPixel reads from its constant buffer.
    const float Red[4] = {1.0f, 0.0f, 0.0f, 1.0f};

    // A command list and render context that count what the replay binds
    // and draws, forwarding everything to the real ones.
    namespace counting
    {
        using namespace vyr::g3d;

        // Kept outside the list and the context that add to it, because those live for one replay
        // while a test compares totals over several submissions.
        struct Counts
        {
            int renders = 0;
            int renderTargetSets = 0;
            int draws = 0;
        };

        // Owns the list it wraps and forwards each call. The two counters are references into
        // Counts, so what is counted remains after the list has been deleted.
        class CountingList final : public ICommandList
        {
        public:
            CountingList(ICommandList* inner, Counts& counts) : inner(inner), renderTargetSets(counts.renderTargetSets), draws(counts.draws) {}
            ~CountingList() override { delete inner; }

            ICommandList* inner;
            int& renderTargetSets;
            int& draws;

            // Counts calls, not changes: binding the same targets again or binding none adds one
            // too. That is what lets a test see whether the replay left out a needless call.
            void SetRenderTargets(ITexture* const* targets, uint64_t count, ITexture* depth) override { ++renderTargetSets; inner->SetRenderTargets(targets, count, depth); }
            void SetViewport(const float rect[4], float minDepth, float maxDepth) override { inner->SetViewport(rect, minDepth, maxDepth); }
            void SetScissorRect(const core::Rect<int>* rect) override { inner->SetScissorRect(rect); }
            void SetPipelineState(IPipelineState* state) override { inner->SetPipelineState(state); }
            void SetVertexBuffer(IVertexBuffer* buffer, uint32_t stride, PrimitiveType primitive, bool strip, uint8_t controlPoints) override { inner->SetVertexBuffer(buffer, stride, primitive, strip, controlPoints); }
            void SetVertexBuffers(IVertexBuffer* const* buffers, const uint64_t* strides, uint64_t count, PrimitiveType primitive, bool strip, uint8_t controlPoints) override { inner->SetVertexBuffers(buffers, strides, count, primitive, strip, controlPoints); }
            TextureMapping MapTexture(ITexture* texture, uint64_t slice, uint64_t mipLevel, MapFlags flags) override { return inner->MapTexture(texture, slice, mipLevel, flags); }
            BufferMapping MapConstantBuffer(IConstantBuffer* buffer, MapFlags flags, uint64_t offset, void* userValue) override { return inner->MapConstantBuffer(buffer, flags, offset, userValue); }
            BufferMapping MapIndexBuffer(IIndexBuffer* buffer, MapFlags flags, uint64_t offset, void* userValue) override { return inner->MapIndexBuffer(buffer, flags, offset, userValue); }
            BufferMapping MapVertexBuffer(IVertexBuffer* buffer, MapFlags flags, uint64_t offset, void* userValue) override { return inner->MapVertexBuffer(buffer, flags, offset, userValue); }
            void UnmapTexture(ITexture* texture, uint64_t slice, uint64_t mipLevel) override { inner->UnmapTexture(texture, slice, mipLevel); }
            void UnmapConstantBuffer(IConstantBuffer* buffer) override { inner->UnmapConstantBuffer(buffer); }
            void UnmapIndexBuffer(IIndexBuffer* buffer) override { inner->UnmapIndexBuffer(buffer); }
            void UnmapVertexBuffer(IVertexBuffer* buffer) override { inner->UnmapVertexBuffer(buffer); }
            void SetIndexBuffer(IIndexBuffer* buffer) override { inner->SetIndexBuffer(buffer); }
            void SetConstantBuffer(ShaderStage stage, uint32_t slot, IConstantBuffer* buffer) override { inner->SetConstantBuffer(stage, slot, buffer); }
            void SetConstantBuffer(uint64_t index, IConstantBuffer* buffer) override { inner->SetConstantBuffer(index, buffer); }
            void UpdateConstantBuffer(IConstantBuffer* buffer) override { inner->UpdateConstantBuffer(buffer); }
            void SetTexture(ShaderStage stage, uint32_t slot, ITexture* texture) override { inner->SetTexture(stage, slot, texture); }
            void SetTexture(uint64_t index, ITexture* texture) override { inner->SetTexture(index, texture); }
            void SetSampler(ShaderStage stage, uint32_t slot, ISampler* sampler) override { inner->SetSampler(stage, slot, sampler); }
            void SetSampler(uint64_t index, ISampler* sampler) override { inner->SetSampler(index, sampler); }
            void ClearRenderTarget(uint64_t target, uint32_t value) override { inner->ClearRenderTarget(target, value); }
            void ClearRenderTarget(uint32_t value) override { inner->ClearRenderTarget(value); }
            void ClearRenderTarget(uint64_t target, const float colour[4]) override { inner->ClearRenderTarget(target, colour); }
            void ClearRenderTarget(const float colour[4]) override { inner->ClearRenderTarget(colour); }
            void ClearRenderTargetRect(uint64_t target, const core::Rect<int>* rect, uint32_t value) override { inner->ClearRenderTargetRect(target, rect, value); }
            void ClearRenderTargetRect(uint64_t target, const core::Rect<int>* rect, const float colour[4]) override { inner->ClearRenderTargetRect(target, rect, colour); }
            void ClearDepth(float depth) override { inner->ClearDepth(depth); }
            void ClearDepthRect(const core::Rect<int>* rect, float depth) override { inner->ClearDepthRect(rect, depth); }
            void ClearStencil(uint8_t value) override { inner->ClearStencil(value); }
            void ClearDepthStencil(float depth, uint8_t stencil) override { inner->ClearDepthStencil(depth, stencil); }
            // This is the one draw call that is counted. The indexed and instanced forms are
            // passed on uncounted, so a test that uses them cannot rely on draws.
            void Draw(uint32_t vertexCount, uint32_t firstVertex) override { ++draws; inner->Draw(vertexCount, firstVertex); }
            void DrawIndexed(uint32_t indexCount, uint32_t firstIndex, int32_t baseVertex) override { inner->DrawIndexed(indexCount, firstIndex, baseVertex); }
            void DrawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t firstVertex, uint32_t firstInstance) override { inner->DrawInstanced(vertexCountPerInstance, instanceCount, firstVertex, firstInstance); }
            void DrawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t firstIndex, int32_t baseVertex, uint32_t firstInstance) override { inner->DrawIndexedInstanced(indexCountPerInstance, instanceCount, firstIndex, baseVertex, firstInstance); }
        };

        // Wraps the context for the length of one Render call. It does not own inner, which
        // belongs to the real interface.
        class CountingContext final : public IRenderContext
        {
        public:
            CountingContext(IRenderContext* inner, Counts& counts) : inner(inner), counts(counts) {}

            IRenderContext* inner;
            Counts& counts;

            // The caller receives the wrapper and deletes it as it would a real list; the
            // wrapper's destructor then deletes the inner one.
            ICommandList* CreateCommandList() override { return new CountingList(inner->CreateCommandList(), counts); }
            // The real context must be given its own list back, not the wrapper. The cast holds
            // because the lists handed out through this context all come from CreateCommandList
            // above.
            void Execute(ICommandList* list) override { inner->Execute(static_cast<CountingList*>(list)->inner); }
            void Present(ISwapChain* swapChain) override { inner->Present(swapChain); }
            void Present() override { inner->Present(); }
            void ReadTextureOwned(ITexture* texture, ReadTextureOwnedCallback callback) override
            {
                inner->ReadTextureOwned(texture, std::move(callback));
            }
            void ReadTexture(ITexture* texture, ReadTextureCallback callback) override
            {
                inner->ReadTexture(texture, std::move(callback));
            }
        };
    }

    // A 3D interface over the real one that fails on request, for the paths
    // that the real device never takes under test, and counts what the
    // replay does.
    class FailingGraphics final : public g3d::IGraphics3D
    {
    public:
        // The real interface is borrowed from the shared device, not owned, and has to outlive
        // this object.
        explicit FailingGraphics(g3d::IGraphics3D* real) : real(real) {}

        g3d::IGraphics3D* real;
        // The flags work separately. failRender and failRead make a call throw, and removed
        // decides what IsDeviceLost answers, so a failure can be tried both on a device that
        // survives it and on one that is gone.
        bool failRender = false;
        bool failRead = false;
        bool removed = false;
        counting::Counts counts;

        // From here on calls go straight to the real interface, apart from ReadTexture, Render and
        // IsDeviceLost. The objects created are the real ones, so they work with the shared device
        // too.
        bool Supports(g3d::Feature feature) override { return real->Supports(feature); }
        int32_t GetInt(g3d::Property property) override { return real->GetInt(property); }
        uint8_t GetBackend() override { return real->GetBackend(); }
        uint64_t GetInt64(g3d::Property property) override { return real->GetInt64(property); }
        core::String GetString(g3d::Property property) override { return real->GetString(property); }
        uint64_t GetFrameNumber() override { return real->GetFrameNumber(); }
        g3d::ISwapChain* GetSwapChain() override { return real->GetSwapChain(); }
        void Resize() override { real->Resize(); }
        g3d::ITexture* GetBackBuffer() override { return real->GetBackBuffer(); }
        g3d::ITexture* GetDepthBuffer() override { return real->GetDepthBuffer(); }
        g3d::ISwapChain* CreateSwapChain(vyr::foundation::Window* window, g3d::TextureFormat format, uint32_t samples,
                                         g3d::ColourSpace space, uint64_t flags) override
        {
            return real->CreateSwapChain(window, format, samples, space, flags);
        }
        g3d::IVertexShader* CreateVertexShader(core::Stream* source, core::StringView name, g3d::ShaderLanguage language,
                                               core::Function<core::Ptr<core::Stream>(const core::PathName&)> opener) override
        {
            // The opener is taken by value and moved on, so the callable is handed over without
            // another copy.
            return real->CreateVertexShader(source, name, language, std::move(opener));
        }
        g3d::IPixelShader* CreatePixelShader(core::Stream* source, core::StringView name, g3d::ShaderLanguage language,
                                             core::Function<core::Ptr<core::Stream>(const core::PathName&)> opener) override
        {
            return real->CreatePixelShader(source, name, language, std::move(opener));
        }
        g3d::IShader* CreateShader(g3d::IVertexShader* vertex, g3d::IPixelShader* pixel) override
        {
            return real->CreateShader(vertex, pixel);
        }
        g3d::IPipelineState* CreatePipelineState(const g3d::PipelineDescription* description, g3d::IShader* shader,
                                                 uint64_t count, const g3d::VertexInput* inputs) override
        {
            return real->CreatePipelineState(description, shader, count, inputs);
        }
        g3d::IVertexBuffer* CreateVertexBuffer(uint64_t size, g3d::BufferFlags flags, const void* data) override
        {
            return real->CreateVertexBuffer(size, flags, data);
        }
        g3d::IIndexBuffer* CreateIndexBuffer(uint64_t count, uint8_t size, g3d::BufferFlags flags,
                                             const void* data) override
        {
            return real->CreateIndexBuffer(count, size, flags, data);
        }
        g3d::IConstantBuffer* CreateConstantBuffer(uint64_t size, g3d::BufferFlags flags, const void* data) override
        {
            return real->CreateConstantBuffer(size, flags, data);
        }
        g3d::IConstantBuffer* CreateConstantBuffer(g3d::IShader* shader, uint64_t index) override
        {
            return real->CreateConstantBuffer(shader, index);
        }
        g3d::ITexture* CreateTexture(core::Vector2<unsigned> size, g3d::TextureFormat format, g3d::ColourSpace space,
                                     g3d::TextureFlags flags, uint32_t samples, uint32_t levels,
                                     vyr::graphics::IImage* const* images) override
        {
            return real->CreateTexture(size, format, space, flags, samples, levels, images);
        }
        g3d::ITexture* CreateTexture(core::Vector2<unsigned> size, g3d::TextureFormat format, g3d::ColourSpace space,
                                     g3d::TextureFlags flags, uint32_t samples, uint32_t levels,
                                     const void* const* data, const uint64_t* pitches) override
        {
            return real->CreateTexture(size, format, space, flags, samples, levels, data, pitches);
        }
        g3d::ITexture* CreateCubeTexture(core::Vector2<unsigned> size, g3d::TextureFormat format,
                                         g3d::ColourSpace space, g3d::TextureFlags flags, uint32_t samples,
                                         uint8_t levels, const void* const* const* data,
                                         const uint64_t* const* pitches) override
        {
            return real->CreateCubeTexture(size, format, space, flags, samples, levels, data, pitches);
        }
        g3d::ITexture* CreateTextureArray(core::Vector2<unsigned> size, g3d::TextureFormat format,
                                          g3d::ColourSpace space, g3d::TextureFlags flags, uint32_t samples,
                                          uint64_t slices, uint8_t levels,
                                          vyr::graphics::IImage* const* const* images) override
        {
            return real->CreateTextureArray(size, format, space, flags, samples, slices, levels, images);
        }
        void ReadTexture(g3d::ITexture* texture, g3d::ReadTextureCallback callback) override
        {
            // Throws before the real call, so the callback cannot have run when the caller sees
            // the failure.
            if (failRead)
                throw g3d::GraphicsException(core::StringView::FromCString("read refused"));
            real->ReadTexture(texture, std::move(callback));
        }
        g3d::ISampler* CreateSampler(const g3d::SamplerDescription* description) override
        {
            return real->CreateSampler(description);
        }
        void Render(core::Function<void(g3d::IRenderContext*)> function) override
        {
            // A refused render throws before the counter goes up, so renders counts submissions
            // that were passed on to the real interface.
            if (failRender)
                throw g3d::GraphicsException(core::StringView::FromCString("render refused"));
            ++counts.renders;
            real->Render(
                [&](g3d::IRenderContext* context)
                {
                    // The wrapper lives on the stack of this callback, and function is captured by
                    // reference. Both are good only while the real Render is running and must not
                    // be kept.
                    counting::CountingContext counted(context, counts);
                    function(&counted);
                });
        }
        // Answers from the flag alone and does not ask the real device, so the shared device stays
        // usable while this one claims to be removed.
        bool IsDeviceLost() noexcept override { return removed; }
    };

    // Keeps the pointer from each notice, so a test can check both which device was lost and that
    // it was told once.
    struct CountingObserver final : DeviceLossObserver
    {
        std::vector<Device*> lost;
        void DeviceLost(Device* device) override { lost.push_back(device); }
    };

    // The device's program of the two shader texts, or null.
    core::RCPtr<GPUProgram> ProgramOf(Device& device, const char* vertex, const char* pixel)
    {
        return device.CreateProgram(core::StringView::FromCString(vertex), core::StringView::FromCString(pixel));
    }
}

TEST(WebGLDevice, SharedDeviceExistsOnceAndProbesTheCompiler)
{
    Device* device = Device::Shared();
    ASSERT_NE(device, nullptr);
    // The same pointer again: asking twice must not make a second device.
    EXPECT_EQ(Device::Shared(), device);
    EXPECT_FALSE(device->IsLost());
    EXPECT_FALSE(device->AdapterName().IsEmpty());
    // vkd3d's compiler refuses the full constructs: programs are asked in the subset form.
    if (vyr::foundation::WineVersion() != nullptr)
    {
        // Checked under Wine, where WineVersion is not null. What a native Windows driver answers
        // to these two is left open.
        EXPECT_TRUE(device->SubsetHlsl());
        EXPECT_FALSE(device->SupportsClearView());
    }
}

TEST(WebGLDevice, ProgramsAndStagesAreCachedByText)
{
    Device& device = TheDevice();
    core::RCPtr<GPUProgram> first = ProgramOf(device, TriangleVertex, ColourPixel);
    ASSERT_TRUE(first);
    // Compares the pointers: the same two texts must give back the cached program object itself,
    // not an equal one.
    EXPECT_EQ(ProgramOf(device, TriangleVertex, ColourPixel), first);
    // Another pixel stage shares the compiled vertex stage.
    core::RCPtr<GPUProgram> second = ProgramOf(device, TriangleVertex, WordPixel);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    // Stages are cached on their own besides whole programs, so a new pair compiles just the stage
    // that is new.
    EXPECT_EQ(second->vertex, first->vertex);
    EXPECT_NE(second->pixel, first->pixel);
}

TEST(WebGLDevice, ShaderFailuresAreLoggedAndNotCached)
{
    Device& device = TheDevice();
    // The sink is declared before the scope that refers to it. Destruction runs in reverse order,
    // so the scope ends while the sink still exists.
    CaptureSink sink;
    ScopedSink scope(sink);
    // The rest of this text is a complete vertex shader, so the include line is the reason for the
    // refusal.
    const char* const including = "#include \"other.hlsl\"\nfloat4 Main() : SV_Position { return float4(0.0, 0.0, 0.0, 1.0); }\n";
    EXPECT_FALSE(ProgramOf(device, including, ColourPixel));
    EXPECT_TRUE(Logged(sink, "WebGL: shader not compiled: ", "no includes"));

    const char* const broken = "float4 Main( : SV_Target { return 1; }";
    EXPECT_FALSE(ProgramOf(device, TriangleVertex, broken));
    // The same broken text again: the first failure must not have left an entry that this call
    // would find and return as a program.
    EXPECT_FALSE(ProgramOf(device, TriangleVertex, broken));
    EXPECT_TRUE(Logged(sink, "WebGL: shader not compiled: "));
}

TEST(WebGLDevice, PipelineStatesAreKeptPerProgramAndKey)
{
    Device& device = TheDevice();
    core::RCPtr<GPUProgram> program = ProgramOf(device, QuadVertex, ColourPixel);
    ASSERT_TRUE(program);
    // The program comes from the device's cache and may already hold states from other tests, so
    // counts are compared with this one and not with zero.
    const uint64_t before = program->pipelineStates.Count();
    PipelineKey a = PlainKey();
    a.stencilWriteMask = 0x0F;
    PipelineKey b = a;
    b.stencilWriteMask = 0xF0; // byte 6, while flag bit 4 is clear: the hash ignores it
    EXPECT_EQ(HashPipelineKey(a), HashPipelineKey(b));
    g3d::IPipelineState* stateA = program->GetPipelineState(a);
    g3d::IPipelineState* stateB = program->GetPipelineState(b);
    ASSERT_NE(stateA, nullptr);
    ASSERT_NE(stateB, nullptr);
    // The two keys have the same hash but differ in the stencil write mask. The lookup must
    // therefore compare whole keys: going by the hash alone it would hand the 0x0F state to the
    // 0xF0 key.
    EXPECT_NE(stateA, stateB);
    EXPECT_EQ(program->GetPipelineState(a), stateA);
    // Three lookups added two entries, because the repeated one for a found its state.
    EXPECT_EQ(program->pipelineStates.Count(), before + 2);

    // Back-face fields matter to the hash only with separate back faces.
    PipelineKey c = PlainKey();
    PipelineKey d = c;
    d.backPass = 2;
    EXPECT_EQ(HashPipelineKey(c), HashPipelineKey(d));
    // Set in both keys, so backPass is still the one difference between them. The same difference
    // that the hash ignored above must now change it.
    c.separateBackStencil = d.separateBackStencil = 1;
    EXPECT_NE(HashPipelineKey(c), HashPipelineKey(d));

    CaptureSink sink;
    ScopedSink scope(sink);
    PipelineKey invalid = PlainKey();
    invalid.colourSource = 15; // no such factor
    // A key that Direct3D refuses gives null and a log line instead of an exception, and the
    // unchanged count below shows that the failure was not stored.
    EXPECT_EQ(program->GetPipelineState(invalid), nullptr);
    EXPECT_TRUE(Logged(sink, "WebGL: pipeline state not made: "));
    EXPECT_EQ(program->pipelineStates.Count(), before + 2);
}

TEST(WebGLDevice, SamplersAreCachedByKey)
{
    Device& device = TheDevice();
    SamplerKey key;
    key.minFilter = uint8_t(g3d::FilterMode::Point);
    g3d::ISampler* sampler = device.GetSampler(key);
    ASSERT_NE(sampler, nullptr);
    // The device keeps the sampler and hands out plain pointers, so an equal key gives the same
    // pointer and the caller has nothing to release.
    EXPECT_EQ(device.GetSampler(key), sampler);
    SamplerKey other = key;
    other.minLod = 1.0f;
    EXPECT_NE(device.GetSampler(other), sampler);
    SamplerKey shadow = key;
    // The field holds the compare function plus one, which leaves 0 free for a sampler that does
    // not compare.
    shadow.comparison = 1 + uint8_t(g3d::CompareFunction::LessEqual);
    EXPECT_NE(device.GetSampler(shadow), nullptr);

    CaptureSink sink;
    ScopedSink scope(sink);
    SamplerKey invalid = key;
    // Not a valid filter. As with pipeline states, the failure is logged and comes back as null.
    invalid.minFilter = 9;
    EXPECT_EQ(device.GetSampler(invalid), nullptr);
    EXPECT_TRUE(Logged(sink, "WebGL: sampler not made: "));
}

TEST(WebGLDevice, TexturesOfEveryStorageKind)
{
    Device& device = TheDevice();
    struct Case
    {
        Storage storage;
        bool renderTarget;
        // The size of one texel in bytes, from which the row pitch and the length of the read-back
        // follow: an RGBA16F image of 3 x 2 has rows of 24 bytes and 48 bytes in all.
        uint32_t texelSize;
    };
    const Case cases[] = {
        {Storage::RGBA8, true, 4},   {Storage::SRGBA8, true, 4}, {Storage::R8, true, 1},
        {Storage::RGB10A2, true, 4}, {Storage::RGBA16F, true, 8}, {Storage::Integer, false, 4},
        {Storage::D16, true, 2},     {Storage::D24S8, true, 4},  {Storage::D32F, true, 4},
        {Storage::D32FS8, true, 8},  {Storage::RGBA8, false, 4}, {Storage::RGBA16F, false, 8},
        {Storage::D24S8, false, 4},
    };
    for (const Case& c : cases)
    {
        // Contents that identify each texel: byte i of the image is i.
        std::vector<uint8_t> data(3 * 2 * c.texelSize);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i + 1);
        const void* levels[1] = {data.data()};
        const uint64_t pitches[1] = {3 * c.texelSize};
        GPUTextureDesc description;
        description.storage = c.storage;
        description.width = 3;
        description.height = 2;
        description.renderTarget = c.renderTarget;
        // Contents are passed in, and later read back, just for textures that are not render
        // targets. Render targets are checked for being made with the right size and storage.
        if (!c.renderTarget)
        {
            description.data = levels;
            description.pitches = pitches;
        }
        core::RCPtr<GPUTexture> texture = device.CreateTexture(description);
        ASSERT_TRUE(texture) << int(c.storage);
        EXPECT_EQ(texture->width, 3u);
        EXPECT_EQ(texture->storage, c.storage);
        if (!c.renderTarget)
        {
            EXPECT_EQ(ReadBack(device, texture.Get(), c.texelSize), data) << int(c.storage);
        }
    }

    // Compressed: one BC1 block of solid white (both end points white).
    const uint8_t block[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    const void* blockLevels[1] = {block};
    // For block-compressed storage the pitch is that of a row of blocks, not of texels: 4 texels
    // across are one block of 8 bytes.
    const uint64_t blockPitch[1] = {8};
    GPUTextureDesc compressed;
    compressed.storage = Storage::BC1;
    compressed.width = 4;
    compressed.height = 4;
    compressed.data = blockLevels;
    compressed.pitches = blockPitch;
    EXPECT_TRUE(device.CreateTexture(compressed));

    // A cube and a layered texture with their data.
    const uint32_t texel = Rgba(1, 2, 3, 4);
    // A cube takes one pointer per face, with a pitch for each. All six point to the same texel
    // here, as this part checks just that the cube is made.
    const void* faces[6] = {&texel, &texel, &texel, &texel, &texel, &texel};
    const uint64_t facePitches[6] = {4, 4, 4, 4, 4, 4};
    GPUTextureDesc cube;
    cube.width = cube.height = 1;
    cube.cube = true;
    cube.data = faces;
    cube.pitches = facePitches;
    EXPECT_TRUE(device.CreateTexture(cube));
    const uint32_t layers[3] = {Rgba(9, 0, 0, 255), Rgba(0, 9, 0, 255), Rgba(0, 0, 9, 255)};
    // A layered texture takes a single pointer per level instead, with the layers one after
    // another in memory: three layers of one 4-byte texel are 12 bytes.
    const void* layerLevels[1] = {layers};
    const uint64_t layerPitch[1] = {4};
    GPUTextureDesc layered;
    layered.width = layered.height = 1;
    layered.depth = 3;
    layered.layered = true;
    layered.data = layerLevels;
    layered.pitches = layerPitch;
    core::RCPtr<GPUTexture> array = device.CreateTexture(layered);
    ASSERT_TRUE(array);
    EXPECT_EQ(array->depth, 3u);
    // Reading back returns the first layer, so the first word is layers[0].
    EXPECT_EQ(Pixels(array.Get())[0], layers[0]);

    CaptureSink sink;
    ScopedSink scope(sink);
    GPUTextureDesc empty;
    // The height is left at its default of 1, which is where the "0 by 1" in the expected log line
    // comes from.
    empty.width = 0;
    EXPECT_FALSE(device.CreateTexture(empty));
    EXPECT_TRUE(Logged(sink, "WebGL: texture of 0 by 1 not made: "));
}

TEST(WebGLDevice, DefaultTexturesAreSharedFallbacks)
{
    Device& device = TheDevice();
    // The device owns its fallback textures and makes one per kind, so the pointer must not be
    // deleted and stays the same when asked for again.
    GPUTexture* black = device.DefaultTexture(Storage::RGBA8, false, false);
    ASSERT_NE(black, nullptr);
    EXPECT_EQ(device.DefaultTexture(Storage::RGBA8, false, false), black);
    // Opaque black, the colour WebGL prescribes for sampling a texture that is not complete.
    EXPECT_EQ(Pixels(black)[0], Rgba(0, 0, 0, 255));
    EXPECT_NE(device.DefaultTexture(Storage::RGBA8, true, false), nullptr);
    GPUTexture* layered = device.DefaultTexture(Storage::RGBA8, false, true);
    ASSERT_NE(layered, nullptr);
    EXPECT_NE(layered, black);
    EXPECT_EQ(Pixels(layered)[0], Rgba(0, 0, 0, 255));
    // Integer fallbacks are always layered.
    GPUTexture* integer = device.DefaultTexture(Storage::Integer, false, false);
    ASSERT_NE(integer, nullptr);
    // The layered flag makes no difference for integers: both calls give the one texture.
    EXPECT_EQ(device.DefaultTexture(Storage::Integer, false, true), integer);
    // An integer fallback is zero in all of its bits, so unlike the colour ones it has no opaque
    // alpha.
    EXPECT_EQ(Pixels(integer)[0], 0u);
    GPUTexture* half = device.DefaultTexture(Storage::RGBA16F, false, false);
    ASSERT_NE(half, nullptr);
    const std::vector<uint8_t> halves = ReadBack(device, half, 8);
    // Four channels of 16 bits each. Only the last one, alpha, is not zero, so this is opaque
    // black again, in half floats.
    EXPECT_EQ(halves, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0x00, 0x3C}));
}

TEST(WebGLDevice, ReplayClearsAndDrawsATriangle)
{
    Device& device = TheDevice();
    core::RCPtr<GPUTexture> target = Target(4, 4);
    core::RCPtr<GPUProgram> program = ProgramOf(device, TriangleVertex, ColourPixel);
    ASSERT_TRUE(program);
    core::Array<GPUCommand> commands;
    // Records are replayed in order, so the clear comes first; after the draw it would wipe the
    // triangle out.
    commands.PushBack(Clear(target.Get(), 0.0f, 0.0f, 1.0f, 1.0f));
    GPUCommand draw = Draw(target.Get(), program, 3);
    SetConstants(draw.constants[1][0], Red, 16);
    commands.PushBack(std::move(draw));
    device.Submit(commands);
    // Submit empties the list that it is given, which is why the same array can be filled again
    // further down.
    EXPECT_TRUE(commands.IsEmpty());

    const std::vector<uint32_t> pixels = Pixels(target.Get());
    const uint32_t red = Rgba(255, 0, 0, 255);
    const uint32_t blue = Rgba(0, 0, 255, 255);
    // Row 0 is the top. Pixel centres with x + y below the diagonal are inside.
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            // Turns a pixel centre into clip coordinates, with y flipped because row 0 is at the
            // top. The sum nx + ny comes to (x - y) / 2: pixel (0, 3) gives -1.5 and is inside the
            // triangle, (3, 0) gives 1.5 and is outside.
            const float nx = (x + 0.5f) / 2.0f - 1.0f;
            const float ny = 1.0f - (y + 0.5f) / 2.0f;
            // Off the diagonal the sum is at least 0.5 away from zero, so the margin of 0.1 leaves
            // out exactly the pixels with x = y. Their centres lie on the triangle's edge, where
            // the fill rule decides.
            if (nx + ny < -0.1f)
            {
                EXPECT_EQ(pixels[y * 4 + x], red) << x << "," << y;
            }
            else if (nx + ny > 0.1f)
            {
                EXPECT_EQ(pixels[y * 4 + x], blue) << x << "," << y;
            }
        }
    }

    // A list that only clears binds its target even without a draw; the
    // viewport and scissor of a later draw limit it to its half.
    commands.PushBack(Clear(target.Get(), 0.0f, 1.0f, 0.0f, 1.0f));
    // The scissor belongs to this draw and not to the clear before it, so the right half keeps the
    // green of a clear over the whole target.
    GPUCommand half = Draw(target.Get(), ProgramOf(device, QuadVertex, ColourPixel), 6);
    half.scissor[2] = 2; // the left half only
    SetConstants(half.constants[1][0], Red, 16);
    commands.PushBack(std::move(half));
    device.Submit(commands);
    const std::vector<uint32_t> halves = Pixels(target.Get());
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(halves[y * 4 + x], x < 2 ? red : Rgba(0, 255, 0, 255)) << x << "," << y;
    }
}

// The replay sets only what changed from the draw before and sends a
// constant buffer's bytes only when the pool buffer holds others: bytes that
// come back after other bytes, in the same list or the next one, and a
// target bound again, must still reach the draw.
TEST(WebGLDevice, ReplaySendsChangedConstantsAcrossDrawsAndLists)
{
    Device& device = TheDevice();
    core::RCPtr<GPUTexture> first = Target(2, 2);
    core::RCPtr<GPUTexture> second = Target(2, 2);
    core::RCPtr<GPUProgram> program = ProgramOf(device, QuadVertex, ColourPixel);
    ASSERT_TRUE(program);
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    const uint32_t red = Rgba(255, 0, 0, 255);
    const uint32_t greenPixel = Rgba(0, 255, 0, 255);
    // The draws made here differ in target and colour alone. Program, pipeline state and viewport
    // stay equal, which gives the replay the chance to leave them out.
    auto drawInto = [&](GPUTexture* target, const float* colour) {
        GPUCommand draw = Draw(target, program, 6);
        SetConstants(draw.constants[1][0], colour, 16);
        return draw;
    };
    core::Array<GPUCommand> commands;
    commands.PushBack(drawInto(first.Get(), Red));
    commands.PushBack(drawInto(second.Get(), green));
    device.Submit(commands);
    EXPECT_EQ(Pixels(first.Get())[0], red);
    EXPECT_EQ(Pixels(second.Get())[3], greenPixel);
    // The next list starts with the green bytes held: red must be sent again,
    // and the same red then left as it is for the second target.
    commands.PushBack(drawInto(second.Get(), Red));
    commands.PushBack(drawInto(first.Get(), green));
    // Nothing differs from the draw before, so there is nothing to bind or send again, and the
    // pixel must still be green.
    commands.PushBack(drawInto(first.Get(), green));
    device.Submit(commands);
    EXPECT_EQ(Pixels(second.Get())[0], red);
    EXPECT_EQ(Pixels(first.Get())[3], greenPixel);
    // The last list ended with green bytes, so the constants may be held over, but the target is
    // another one. Its pixels were red and have to turn green.
    commands.PushBack(drawInto(second.Get(), green));
    device.Submit(commands);
    EXPECT_EQ(Pixels(second.Get())[1], greenPixel);
}

TEST(WebGLDevice, ConstantBlocksAreSharedAndCopiedOnWrite)
{
    const uint8_t a[4] = {1, 2, 3, 4};
    const uint8_t b[4] = {9, 9, 9, 9};
    // Stands for the block used most recently. AssignShared compares new bytes with it, shares it
    // when they are equal, and otherwise makes a new block that takes its place.
    ConstantBytes last;
    ConstantBytes first;
    first.AssignShared(a, 4, last);
    ConstantBytes second;
    second.AssignShared(a, 4, last);
    EXPECT_TRUE(first.SharesWith(second)) << "equal bytes share the last block";
    // A write through one holder leaves the others as they were.
    second.Data()[0] = 7;
    // The non-const Data gave second a block of its own before the write; without that, first and
    // last would have changed to 7 as well.
    EXPECT_FALSE(first.SharesWith(second));
    EXPECT_EQ(first.Bytes()[0], 1);
    EXPECT_EQ(last.Bytes()[0], 1);
    EXPECT_EQ(second.Bytes()[0], 7);
    ConstantBytes third;
    third.AssignShared(b, 4, last);
    EXPECT_FALSE(third.SharesWith(first));
    EXPECT_TRUE(third.SharesWith(last)) << "other bytes become the last block";
    EXPECT_EQ(first.Bytes()[3], 4) << "a queued record keeps its bytes";
    // Resizing separates the holder too: third keeps its four 9s and gains two zero bytes, while
    // last still has the old block of 4.
    third.Resize(6);
    EXPECT_EQ(third.Count(), 6u);
    EXPECT_EQ(third.Bytes()[3], 9);
    EXPECT_EQ(third.Bytes()[5], 0);
    EXPECT_EQ(last.Count(), 4u);
    ConstantBytes empty;
    EXPECT_TRUE(empty.IsEmpty());
    // Sharing means holding the same block. Two empty holders have no block, so the answer is
    // false although their contents are equal.
    EXPECT_FALSE(empty.SharesWith(ConstantBytes()));
}

TEST(WebGLDevice, ReplaySendsBytesWrittenIntoACopyOfTheHeldBlock)
{
    Device& device = TheDevice();
    core::RCPtr<GPUTexture> target = Target(2, 2);
    core::RCPtr<GPUProgram> program = ProgramOf(device, QuadVertex, ColourPixel);
    ASSERT_TRUE(program);
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    core::Array<GPUCommand> commands;
    GPUCommand draw = Draw(target.Get(), program, 6);
    SetConstants(draw.constants[1][0], Red, 16);
    // Copied before the move in the next line, which gives draw's contents away. The copy and the
    // submitted record then refer to the same block of constants.
    GPUCommand again = draw;
    commands.PushBack(std::move(draw));
    device.Submit(commands);
    EXPECT_EQ(Pixels(target.Get())[0], Rgba(255, 0, 0, 255));
    // The copy shares the block the device now holds; writing into it must not pass for the held bytes.
    std::memcpy(again.constants[1][0].Data(), green, 16);
    commands.PushBack(std::move(again));
    // The replay may skip sending bytes that the pool buffer already holds. Had the write changed
    // the shared block in place, the held bytes would seem equal to the new ones and the target
    // would stay red.
    device.Submit(commands);
    EXPECT_EQ(Pixels(target.Get())[0], Rgba(0, 255, 0, 255));
}

TEST(WebGLDevice, ReplayClearsDepthAndDrawsAgainstIt)
{
    Device& device = TheDevice();
    core::RCPtr<GPUTexture> target = Target(2, 2);
    core::RCPtr<GPUTexture> depth = Target(2, 2, Storage::D24S8);
    core::RCPtr<GPUProgram> program = ProgramOf(device, QuadVertex, ColourPixel);
    ASSERT_TRUE(program);
    PipelineKey tested = PlainKey();
    tested.depthTestEnabled = 1;
    tested.depthWriteEnabled = 1;
    // Together with depth writes this also shows which value stays in the buffer: a quad that
    // passes replaces the cleared depth, and one that fails leaves it.
    tested.depthFunction = uint8_t(g3d::CompareFunction::Less);

    for (float clearDepth : {1.0f, 0.1f})
    {
        core::Array<GPUCommand> commands;
        GPUCommand clear = Clear(target.Get(), 0.0f, 0.0f, 0.0f, 1.0f);
        // The colour clear names the depth texture too, so that the records of this list agree on
        // what is bound.
        clear.depthStencil = depth;
        commands.PushBack(clear);
        GPUCommand depthClear;
        depthClear.kind = GPUCommand::Kind::ClearDepthStencil;
        depthClear.targets[0] = target;
        depthClear.targetCount = 1;
        depthClear.depthStencil = depth;
        depthClear.clearDepth = true;
        depthClear.clearStencil = true;
        depthClear.depthValue = clearDepth;
        commands.PushBack(depthClear);
        // With neither flag: nothing.
        GPUCommand nothing = depthClear;
        nothing.clearDepth = nothing.clearStencil = false;
        // If this record did clear, the depth would become 0 and the quad at 0.25 would fail in
        // the first round as well, so the red pixel expected there proves that it did nothing.
        nothing.depthValue = 0.0f;
        commands.PushBack(nothing);
        GPUCommand draw = Draw(target.Get(), program, 6, depth.Get(), tested); // depth 0.25
        SetConstants(draw.constants[1][0], Red, 16);
        commands.PushBack(std::move(draw));
        device.Submit(commands);
        // The quad at depth 0.25 passes against 1.0 and fails against 0.1.
        EXPECT_EQ(Pixels(target.Get())[0], clearDepth > 0.5f ? Rgba(255, 0, 0, 255) : Rgba(0, 0, 0, 255));
    }
    // The loop ended with the round at 0.1, where the quad failed the test and wrote no depth, so
    // the buffer still holds the cleared value.
    const std::vector<uint8_t> words = ReadBack(device, depth.Get(), 4);
    uint32_t word;
    std::memcpy(&word, words.data(), 4);
    // Direct3D keeps depth in bits 0-23; Wine's copy of it comes back with
    // the depth in bits 8-31 (its stencil in the low byte).
    const uint32_t expected = uint32_t(0.1 * 16777215 + 0.5);
    // Depth 0.1 on the 24-bit scale is 0.1 x 16777215 = 1677721.5, rounded to 1677722. The shift
    // and the mask below take the same 24 bits out of the two layouts and drop the stencil byte.
    if (vyr::foundation::WineVersion() != nullptr)
    {
        EXPECT_EQ(word >> 8, expected);
    }
    else
    {
        EXPECT_EQ(word & 0xFFFFFF, expected);
    }
}

TEST(WebGLDevice, UploadsFillBufferTexturesRowByRow)
{
    Device& device = TheDevice();
    // Filled with a byte that the upload does not use, so a texel that the upload failed to reach
    // would show up as 0xAB instead of zero.
    std::vector<uint8_t> initial(4 * 4 * 3, 0xAB);
    const void* levels[1] = {initial.data()};
    const uint64_t pitches[1] = {16};
    GPUTextureDesc description;
    description.storage = Storage::Integer;
    description.width = 4;
    description.height = 3;
    // Both textures in these tests that are filled by Upload records are made as dynamic ones.
    description.dynamic = true;
    description.data = levels;
    description.pitches = pitches;
    core::RCPtr<GPUTexture> words = device.CreateTexture(description);
    ASSERT_TRUE(words);

    // 20 bytes end inside row 1: the rest of it and all of row 2 become zero.
    core::Array<GPUCommand> commands;
    GPUCommand upload;
    upload.kind = GPUCommand::Kind::Upload;
    upload.uploadTexture = words;
    // A row is 4 texels of 4 bytes, so 20 bytes fill row 0 and one texel of row 1. The other 28 of
    // the 48 bytes must come out as zero.
    upload.uploadData.Resize(20);
    for (int i = 0; i < 20; ++i)
        upload.uploadData[i] = uint8_t(i + 1);
    commands.PushBack(std::move(upload));
    device.Submit(commands);
    const std::vector<uint8_t> bytes = ReadBack(device, words.Get(), 4);
    for (int i = 0; i < 48; ++i)
        EXPECT_EQ(bytes[i], i < 20 ? i + 1 : 0) << i;

    // A draw reads the uploaded words through its pixel texture slot.
    core::RCPtr<GPUTexture> target = Target(4, 1);
    core::RCPtr<GPUProgram> program = ProgramOf(device, QuadVertex, WordPixel);
    ASSERT_TRUE(program);
    GPUCommand again;
    again.kind = GPUCommand::Kind::Upload;
    again.uploadTexture = words;
    // WordPixel puts the low byte of a word into red and the next one into green: 0x30FF gives red
    // 0xFF and green 0x30.
    const uint32_t row[4] = {0x0010, 0x2000, 0x30FF, 0x0040};
    SetBytes(again.uploadData, row, 16);
    // The upload stands before the draw in the same list, so the draw must already see the new
    // words and not those of the earlier submission.
    commands.PushBack(std::move(again));
    GPUCommand draw = Draw(target.Get(), program, 6);
    draw.pixelTextures[0] = words;
    commands.PushBack(std::move(draw));
    device.Submit(commands);
    const std::vector<uint32_t> pixels = Pixels(target.Get());
    EXPECT_EQ(pixels[0], Rgba(0x10, 0, 0, 255));
    EXPECT_EQ(pixels[1], Rgba(0, 0x20, 0, 255));
    EXPECT_EQ(pixels[2], Rgba(0xFF, 0x30, 0, 255));
    EXPECT_EQ(pixels[3], Rgba(0x40, 0, 0, 255));
}

TEST(WebGLDevice, ConstantsUseTheirSizeClassAndAreCutAtSixtyFourKilobytes)
{
    Device& device = TheDevice();
    core::RCPtr<GPUTexture> target = Target(2, 2);
    core::RCPtr<GPUProgram> program = ProgramOf(device, QuadVertex, ColourPixel);
    ASSERT_TRUE(program);
    // ColourPixel reads the first four floats. The fifth is there to take the size past 16 bytes
    // and into the next class.
    const float green[5] = {0.0f, 1.0f, 0.0f, 1.0f, 7.0f}; // 20 bytes: the 32-byte class
    core::Array<GPUCommand> commands;
    GPUCommand draw = Draw(target.Get(), program, 6);
    SetConstants(draw.constants[1][0], green, 20);
    commands.PushBack(draw);
    device.Submit(commands);
    EXPECT_EQ(Pixels(target.Get())[3], Rgba(0, 255, 0, 255));

    // 70,000 bytes go into the 64 KiB buffer, the first 65,536 of them.
    std::vector<uint8_t> big(70000, 0);
    // The colour is at the front and zeros follow, so cutting off the last 4,464 bytes cannot
    // change what the shader reads.
    std::memcpy(big.data(), Red, 16);
    GPUCommand large = Draw(target.Get(), program, 6);
    SetConstants(large.constants[1][0], big.data(), big.size());
    commands.PushBack(std::move(large));
    device.Submit(commands);
    EXPECT_EQ(Pixels(target.Get())[0], Rgba(255, 0, 0, 255));
    // The arguments are stage, slot and size class. The sizes double with the class, starting from
    // 16 bytes: 16 << 1 is 32, and 16 << 12 is 65,536.
    EXPECT_EQ(device.ConstantBuffer(1, 0, 1)->GetSize(), 32u);
    EXPECT_EQ(device.ConstantBuffer(1, 0, 12)->GetSize(), 65536u);
}

TEST(WebGLDevice, SamplersTakeTheLevelRangeOfTheirKey)
{
    Device& device = TheDevice();
    // Level 0 red, level 1 green: a minimum level of detail of 1 samples green.
    const uint32_t level0[4] = {Rgba(255, 0, 0, 255), Rgba(255, 0, 0, 255), Rgba(255, 0, 0, 255),
                                Rgba(255, 0, 0, 255)};
    const uint32_t level1 = Rgba(0, 255, 0, 255);
    // One pointer and one pitch per level: the 2 x 2 level has rows of 8 bytes, the 1 x 1 level a
    // single texel of 4.
    const void* levels[2] = {level0, &level1};
    const uint64_t pitches[2] = {8, 4};
    GPUTextureDesc description;
    description.width = description.height = 2;
    description.levels = 2;
    description.data = levels;
    description.pitches = pitches;
    core::RCPtr<GPUTexture> image = device.CreateTexture(description);
    ASSERT_TRUE(image);
    core::RCPtr<GPUProgram> program = ProgramOf(device, QuadVertex, SamplePixel);
    ASSERT_TRUE(program);
    core::RCPtr<GPUTexture> target = Target(2, 2);
    for (float minLod : {0.0f, 1.0f})
    {
        SamplerKey key;
        // Point filtering throughout, so the result is the colour of one level and not a mix of
        // red and green.
        key.minFilter = key.magFilter = key.mipFilter = uint8_t(g3d::FilterMode::Point);
        key.minLod = minLod;
        // The range is a single level. The shader samples the same coordinate at each pixel, so
        // the change of coordinate across the screen is zero and the sampler's range decides which
        // level is read.
        key.maxLod = minLod;
        core::Array<GPUCommand> commands;
        GPUCommand draw = Draw(target.Get(), program, 6);
        draw.pixelTextures[0] = image;
        // A plain pointer, as the sampler stays in the device's cache; the record does not own it.
        draw.pixelSamplers[0] = device.GetSampler(key);
        ASSERT_NE(draw.pixelSamplers[0], nullptr);
        commands.PushBack(std::move(draw));
        device.Submit(commands);
        EXPECT_EQ(Pixels(target.Get())[0], minLod == 0.0f ? level0[0] : level1) << minLod;
    }
}

TEST(WebGLDevice, AFailedReplayDropsTheListAndLaterListsRun)
{
    Device& device = TheDevice();
    core::RCPtr<GPUTexture> target = Target(2, 2);
    core::RCPtr<GPUProgram> program = ProgramOf(device, QuadVertex, ColourPixel);
    ASSERT_TRUE(program);
    CaptureSink sink;
    ScopedSink scope(sink);
    core::Array<GPUCommand> commands;
    commands.PushBack(Clear(target.Get(), 0.0f, 0.0f, 1.0f, 1.0f));
    GPUCommand bad = Draw(target.Get(), program, 3);
    bad.primitive = 7; // no such primitive kind
    commands.PushBack(std::move(bad));
    device.Submit(commands);
    // The failure does not come out of Submit as an exception. It is logged, the records are
    // dropped with it, and the array can be used again at once.
    EXPECT_TRUE(commands.IsEmpty());
    EXPECT_TRUE(Logged(sink, "WebGL: commands not done: ", "invalid primitive type"));
    // An error counts as a loss only if the 3D interface says that the device was removed, and
    // here the real device is still there.
    EXPECT_FALSE(device.IsLost());

    commands.PushBack(Clear(target.Get(), 0.0f, 1.0f, 0.0f, 1.0f));
    device.Submit(commands);
    // Green shows that the later list ran in full: nothing of the failed one is left in the way.
    EXPECT_EQ(Pixels(target.Get())[0], Rgba(0, 255, 0, 255));
    // An empty list does nothing at all.
    device.Submit(commands);
}

TEST(WebGLDevice, FailedReadsAndLostDevices)
{
    FailingGraphics graphics(TheDevice().Graphics());
    // The device keeps a pointer to graphics, which is declared first and so is destroyed after
    // it.
    core::Ptr<Device> device = Device::Create(&graphics);
    CountingObserver observer;
    // Observers are registered for the class, not for one device, which is why the notice carries
    // the device it is about.
    Device::AddLossObserver(&observer);

    core::RCPtr<GPUTexture> target = Target(2, 2);
    CaptureSink sink;
    ScopedSink scope(sink);
    graphics.failRead = true;
    bool called = false;
    EXPECT_FALSE(device->Read(target.Get(), [&](const uint8_t*, uint64_t) { called = true; }));
    // A failed read must not call back, as there are no mapped rows to hand over; the return value
    // is how the caller learns of it.
    EXPECT_FALSE(called);
    EXPECT_TRUE(Logged(sink, "WebGL: texture not read: ", "read refused"));
    EXPECT_FALSE(device->IsLost()); // a failure of a device that was not removed
    EXPECT_TRUE(observer.lost.empty());

    // A failing submission on a removed device loses it, once.
    graphics.failRender = true;
    // Both flags are needed: the exception makes the device look, and IsDeviceLost then turns the
    // failure into a loss. The failed read above, without this flag, left the device alive.
    graphics.removed = true;
    core::Array<GPUCommand> commands;
    commands.PushBack(Clear(target.Get(), 1.0f, 0.0f, 0.0f, 1.0f));
    device->Submit(commands);
    EXPECT_TRUE(commands.IsEmpty());
    EXPECT_TRUE(device->IsLost());
    ASSERT_EQ(observer.lost.size(), 1u);
    EXPECT_EQ(observer.lost[0], device.Get());
    commands.PushBack(Clear(target.Get(), 1.0f, 0.0f, 0.0f, 1.0f));
    // Submitting to a lost device is allowed and has no effect on the observers: they were told at
    // the loss and are not told again.
    device->Submit(commands);
    EXPECT_FALSE(device->Read(target.Get(), [&](const uint8_t*, uint64_t) { called = true; }));
    EXPECT_EQ(observer.lost.size(), 1u);
    // The registration holds the address of a local object, so it has to end before the test
    // returns.
    Device::RemoveLossObserver(&observer);

    // The shared device is untouched.
    EXPECT_FALSE(TheDevice().IsLost());
}

TEST(WebGLDevice, ALostDeviceIsReplaced)
{
    FailingGraphics graphics(TheDevice().Graphics());
    detail::DeviceSlot slot;
    int made = 0;
    // Stands in for the real making and counts its calls. The reference to the step name, meant
    // for the log, is not needed here.
    const detail::DeviceSlot::Make make = [&](const char*&)
    {
        ++made;
        return Device::Create(&graphics);
    };
    Device* first = slot.Get(make, 0);
    ASSERT_NE(first, nullptr);
    // While the device works, a later call returns it without calling make again.
    EXPECT_EQ(slot.Get(make, 1), first);
    EXPECT_EQ(made, 1);

    graphics.failRender = graphics.removed = true;
    core::RCPtr<GPUTexture> target = Target(1, 1);
    core::Array<GPUCommand> commands;
    commands.PushBack(Clear(target.Get(), 1.0f, 0.0f, 0.0f, 1.0f));
    first->Submit(commands);
    ASSERT_TRUE(first->IsLost());
    // Both flags go back before the next Get, as the new device is built on this same interface
    // and has to work.
    graphics.failRender = graphics.removed = false;

    // Later callers get a new device that works.
    Device* second = slot.Get(make, 2);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // The replacement came at time 2, right after the loss: the waiting time applies after a
    // failed making, not after a lost device.
    EXPECT_EQ(made, 2);
    EXPECT_FALSE(second->IsLost());
    commands.PushBack(Clear(target.Get(), 0.0f, 1.0f, 0.0f, 1.0f));
    second->Submit(commands);
    EXPECT_EQ(Pixels(target.Get())[0], Rgba(0, 255, 0, 255));
    // The lost device stays in the list beside its replacement, so a caller that still holds the
    // old pointer does not hold a deleted object.
    EXPECT_EQ(slot.Made().Count(), 2u);

    // The slot does not delete the devices that it made, so the test has to.
    for (Device* device : slot.Made())
        delete device;
}

// A device whose making fails (the 3D interface refusing, as Wine's may under
// load) is made again by a later call once the delay has passed, and the log
// says which step failed and why.
TEST(WebGLDevice, AFailedMakingIsTriedAgainAfterADelay)
{
    using Slot = detail::DeviceSlot;
    FailingGraphics graphics(TheDevice().Graphics());
    Slot slot;
    int attempts = 0;
    int refusalsLeft = 2;
    const Slot::Make make = [&](const char*& step) -> core::Ptr<Device>
    {
        ++attempts;
        // Set before the part that may throw: the slot reads the name after the exception to say
        // in the log which step failed.
        step = "creating the Direct3D 11 device";
        if (refusalsLeft > 0)
        {
            --refusalsLeft;
            throw g3d::GraphicsException(core::StringView::FromCString("DXGI_ERROR_UNSUPPORTED"));
        }
        return Device::Create(&graphics);
    };
    CaptureSink sink;
    ScopedSink scope(sink);
    const uint64_t start = 5000;
    struct Call
    {
        uint64_t at;
        bool device;
        // The total number of attempts after this call. It is unchanged where the delay has not
        // run out, which tells a skipped attempt from a failed one.
        int attempts;
    };
    // The first retry waits FirstRetryDelay, the second twice as long.
    const Call calls[] = {
        {start, false, 1},
        {start + Slot::FirstRetryDelay - 1, false, 1},
        {start + Slot::FirstRetryDelay, false, 2},
        {start + 3 * Slot::FirstRetryDelay - 1, false, 2},
        {start + 3 * Slot::FirstRetryDelay, true, 3},
        {start + 100 * Slot::FirstRetryDelay, true, 3},
    };
    Device* device = nullptr;
    // With D as the first delay, attempts fall at start, at start + D and, after waiting 2D more,
    // at start + 3D. One unit before each of the two retry times nothing may be tried. The third
    // attempt succeeds, and much later calls reuse its device.
    for (const Call& call : calls)
    {
        SCOPED_TRACE(call.at);
        Device* got = slot.Get(make, call.at);
        EXPECT_EQ(got != nullptr, call.device);
        EXPECT_EQ(attempts, call.attempts);
        if (got != nullptr && device == nullptr)
            device = got;
        EXPECT_TRUE(got == nullptr || got == device);
    }
    int lines = 0;
    for (const std::string& line : sink.Lines())
        lines += line.find("WebGL: no GPU device: creating the Direct3D 11 device failed: GraphicsException: "
                           "DXGI_ERROR_UNSUPPORTED") != std::string::npos;
    // One line per refused attempt. The calls that came during a delay answer null without writing
    // to the log.
    EXPECT_EQ(lines, 2);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(slot.Made().Count(), 1u);

    // A machine that never has a device pays for one attempt per longest
    // delay at most; the step that names no other is the making itself.
    Slot never;
    // The counter is used again for the second slot, whose loop below compares it with the number
    // of failures.
    attempts = 0;
    const Slot::Make refuse = [&](const char*&) -> core::Ptr<Device>
    {
        ++attempts;
        throw g3d::BackendNotSupported(core::StringView::FromCString("no adapter"));
    };
    uint64_t now = 0;
    uint64_t gap = 0;
    for (int failure = 1; failure <= 10; ++failure)
    {
        uint64_t next = now;
        // Moves the clock on in steps of 500 until one more attempt has been made. Get stands
        // first in the condition because it is what raises attempts; once the count reaches
        // failure the loop ends with next at the time of that attempt.
        while (never.Get(refuse, next) == nullptr && attempts < failure)
            next += 500;
        gap = next - now;
        now = next;
    }
    // After ten failures the distance between two attempts has stopped growing at the longest
    // delay.
    EXPECT_EQ(gap, Slot::LongestRetryDelay);
    EXPECT_EQ(attempts, 10);
    bool named = false;
    // This make never sets a step name, so the log must fall back to the general wording.
    for (const std::string& line : sink.Lines())
        named |= line.find("WebGL: no GPU device: making the device failed: BackendNotSupported: no adapter") !=
                 std::string::npos;
    EXPECT_TRUE(named);

    // As the slot does not delete what it made, the device is deleted here, while the graphics
    // object that it points to still exists.
    delete device;
}

TEST(WebGLDevice, TargetsAreBoundOnlyWhenTheyChange)
{
    FailingGraphics graphics(TheDevice().Graphics());
    core::Ptr<Device> device = Device::Create(&graphics);
    // Textures of the shared device can be used by this one, because both work on the same real
    // interface underneath.
    core::RCPtr<GPUTexture> target = Target(2, 2);
    core::RCPtr<GPUTexture> other = Target(2, 2);
    core::RCPtr<GPUProgram> program = ProgramOf(*device, QuadVertex, ColourPixel);
    ASSERT_TRUE(program);

    // An empty list never reaches the GPU.
    core::Array<GPUCommand> commands;
    device->Submit(commands);
    EXPECT_EQ(graphics.counts.renders, 0);

    // Two draws on the same target with an upload between them bind it once;
    // another target binds again, and so does a clear with no targets at all.
    GPUTextureDesc wordsDescription;
    wordsDescription.storage = Storage::Integer;
    wordsDescription.width = 4;
    wordsDescription.dynamic = true;
    const uint32_t zeros[4] = {};
    const void* levels[1] = {zeros};
    const uint64_t pitches[1] = {16};
    wordsDescription.data = levels;
    wordsDescription.pitches = pitches;
    core::RCPtr<GPUTexture> words = device->CreateTexture(wordsDescription);
    ASSERT_TRUE(words);
    GPUCommand draw = Draw(target.Get(), program, 6);
    draw.pipelineState = program->GetPipelineState(PlainKey());
    SetConstants(draw.constants[1][0], Red, 16);
    commands.PushBack(draw);
    GPUCommand upload;
    upload.kind = GPUCommand::Kind::Upload;
    upload.uploadTexture = words;
    // An upload needs no render targets, so it must not make the replay forget what the first draw
    // has bound.
    commands.PushBack(upload);
    commands.PushBack(draw);
    GPUCommand elsewhere = draw;
    elsewhere.targets[0] = other;
    commands.PushBack(elsewhere);
    GPUCommand none;
    // A record without targets or clear flags. It clears nothing, but it differs from the record
    // before in what is to be bound, and that is what is counted.
    none.kind = GPUCommand::Kind::ClearDepthStencil;
    commands.PushBack(none);
    device->Submit(commands);
    // The whole list goes through one Render call, however many records it has.
    EXPECT_EQ(graphics.counts.renders, 1);
    EXPECT_EQ(graphics.counts.draws, 3);
    // The first draw binds target, the upload and the second draw add nothing, the third draw
    // binds other, and the record without targets binds again: 3 in all.
    EXPECT_EQ(graphics.counts.renderTargetSets, 3);
    EXPECT_EQ(Pixels(other.Get())[0], Rgba(255, 0, 0, 255));

    // The first record of every replay binds, even without targets.
    commands.PushBack(none);
    device->Submit(commands);
    // 3 from the first list and 1 from this one. What was bound at the end of the last replay does
    // not carry over, although that was an empty set of targets too.
    EXPECT_EQ(graphics.counts.renderTargetSets, 4);
}

TEST(WebGLDevice, ContextsOnTwoThreadsShareAProgramsPipelineStates)
{
    Device& device = TheDevice();
    core::RCPtr<GPUProgram> program = ProgramOf(device, TriangleVertex, ColourPixel);
    ASSERT_TRUE(program);
    // The cached program may already hold states from other tests, so what counts is the growth.
    const uint64_t before = program->pipelineStates.Count();
    constexpr int Keys = 40;
    auto keyOf = [](int i)
    {
        PipelineKey key = PlainKey();
        // The masks 1 to 40 make forty different keys on one program.
        key.stencilReadMask = uint8_t(i + 1);
        return key;
    };
    std::vector<g3d::IPipelineState*> seen[2];
    // Each thread writes into its own vector, so the results need no lock and the program's table
    // is what the two share.
    auto run = [&](int thread)
    {
        seen[thread].resize(Keys);
        for (int n = 0; n < Keys; ++n)
        {
            // One thread goes up through the keys and the other down: at n = 0 they ask for 0 and
            // 39. They meet in the middle, so both making a state and finding one made by the
            // other thread are likely to happen.
            const int i = thread == 0 ? n : Keys - 1 - n;
            seen[thread][i] = program->GetPipelineState(keyOf(i));
        }
    };
    std::thread first(run, 0);
    std::thread second(run, 1);
    // Both threads must have ended before their results are compared.
    first.join();
    second.join();
    // One entry per key, and both threads were handed the same state.
    EXPECT_EQ(program->pipelineStates.Count(), before + Keys);
    for (int i = 0; i < Keys; ++i)
    {
        EXPECT_NE(seen[0][i], nullptr);
        EXPECT_EQ(seen[0][i], seen[1][i]) << i;
    }
}

TEST(WebGLDevice, TwoThreadsCompilingOneProgramEndWithOneCachedProgram)
{
    Device& device = TheDevice();
    // Texts of their own, so that nothing is cached yet.
    const std::string vertex = std::string(QuadVertex) + "// race\n";
    // Programs are cached by text, so a trailing comment is enough for a new entry while the
    // shader does the same.
    const std::string pixel = std::string(ColourPixel) + "// race\n";
    core::RCPtr<GPUProgram> results[2];
    auto compile = [&](int i)
    {
        // A view does not own its text. Both strings live in the test function, which joins the
        // threads before it returns.
        results[i] = device.CreateProgram(core::StringView(vertex.data(), vertex.data() + vertex.size()),
                                          core::StringView(pixel.data(), pixel.data() + pixel.size()));
    };
    std::thread first(compile, 0);
    std::thread second(compile, 1);
    first.join();
    second.join();
    ASSERT_TRUE(results[0]);
    ASSERT_TRUE(results[1]);
    core::RCPtr<GPUProgram> cached = device.CreateProgram(core::StringView(vertex.data(), vertex.data() + vertex.size()),
                                                          core::StringView(pixel.data(), pixel.data() + pixel.size()));
    // Both threads may compile before either has stored its result, so they can end up with two
    // different programs. The cache keeps one of them, and which one is a matter of timing.
    EXPECT_TRUE(cached == results[0] || cached == results[1]);
    // Whichever program a thread got, it draws.
    core::RCPtr<GPUTexture> target = Target(1, 1);
    for (const core::RCPtr<GPUProgram>& program : results)
    {
        core::Array<GPUCommand> commands;
        GPUCommand draw = Draw(target.Get(), program, 6);
        SetConstants(draw.constants[1][0], Red, 16);
        commands.PushBack(std::move(draw));
        device.Submit(commands);
        EXPECT_EQ(Pixels(target.Get())[0], Rgba(255, 0, 0, 255));
    }
}

TEST(WebGLDevice, CopyRowsForReadBack)
{
    // Rows are 8 bytes apart but hold 4 bytes of contents; the 9s are padding that must not reach
    // the output.
    const uint8_t mapped[2][8] = {{1, 2, 3, 4, 9, 9, 9, 9}, {5, 6, 7, 8, 9, 9, 9, 9}};
    uint8_t out[8];
    CopyRows(&mapped[0][0], 8, 4, 2, out);
    // The last byte is written in hexadecimal because an octal escape has no digit 8.
    EXPECT_EQ(std::memcmp(out, "\1\2\3\4\5\6\7\x08", 8), 0);
    CopyRowsOpaque(&mapped[0][0], 8, 4, 2, out);
    // The fourth byte of each texel is alpha: it becomes 255, where the plain copy gave 4 and 8.
    // Byte 6 below is still 7, so the other channels are copied as they are.
    EXPECT_EQ(out[3], 255);
    EXPECT_EQ(out[7], 255);
    EXPECT_EQ(out[6], 7);
}
}
