/*
 * Splits drawing into recording and replaying. A RenderContext makes CommandList objects; a caller
 * sets targets, pipeline state, buffers, textures and samplers on one, issues clears and draws,
 * and hands it to Execute. Between calls the list keeps raw pointers to views, shaders and the
 * pipeline state. Present and the read-backs have to follow Execute if they are to show a list's
 * work. Both classes reach the device through the pointer given to their constructors.
 */
#pragma once

// The render context of one IGraphics3D::Render and the command lists made
// from it. A command list records into a Direct3D 11 deferred context without
// locks; Execute, Present and the read-backs touch the immediate context under
// the device's lock.

#include "core/Pointer.h"
#include "vyr/g3d/Graphics3D.h"

#include <cstdint>

struct ID3D11DepthStencilView;
struct ID3D11DeviceContext;
struct ID3D11DeviceContext1;
struct ID3D11PixelShader;
struct ID3D11RenderTargetView;
struct ID3D11Resource;
struct ID3D11VertexShader;

namespace vyr::g3d::d3d11
{
    class Graphics3D;
    class PipelineState;
    class Shader;
    class SwapChain;

    // The Direct3D 11 topology of a primitive; core::InvalidArgument
    // "invalid primitive type" for anything else than lines, triangles
    // (list or strip) and lists of 1 to 32 control points.
    uint32_t MapPrimitiveTopology(PrimitiveType primitive, bool strip, uint8_t controlPoints);

    // The read-back shared by the device and the render context: copies the
    // texture's first level to a CPU-readable texture and hands the callback
    // an R8G8B8A8 view of it, under the device's lock.
    void ReadBackTexture(Graphics3D* device, ITexture* texture,
                         core::Function<void(void* data, uint32_t rowPitch, unsigned width, unsigned height)> use);

    // A Direct3D deferred context starts from default state and takes nothing over from the
    // immediate context. A list therefore has to set its own targets, viewport, pipeline state and
    // buffers before it draws, even if an earlier list set the same ones.
    class CommandList final : public ICommandList
    {
    public:
        explicit CommandList(Graphics3D* device);
        ~CommandList() override;

        // A copy would share the same deferred context through m_context, and the two lists'
        // commands would end up mixed in one recording.
        CommandList(const CommandList&) = delete;
        CommandList& operator=(const CommandList&) = delete;

        void SetRenderTargets(ITexture* const* targets, uint64_t count, ITexture* depth) override;
        void SetViewport(const float rect[4], float minDepth, float maxDepth) override;
        void SetScissorRect(const core::Rect<int>* rect) override;
        void SetPipelineState(IPipelineState* state) override;
        void SetVertexBuffer(IVertexBuffer* buffer, uint32_t stride, PrimitiveType primitive, bool strip,
                             uint8_t controlPoints) override;
        void SetVertexBuffers(IVertexBuffer* const* buffers, const uint64_t* strides, uint64_t count,
                              PrimitiveType primitive, bool strip, uint8_t controlPoints) override;
        // On a deferred context Direct3D maps dynamic resources for writing only, and the first
        // map of a resource in a recording has to discard its old content. The matching unmap has
        // to come before a draw that reads the resource.
        TextureMapping MapTexture(ITexture* texture, uint64_t slice, uint64_t mipLevel, MapFlags flags) override;
        BufferMapping MapConstantBuffer(IConstantBuffer* buffer, MapFlags flags, uint64_t offset,
                                        void* userValue) override;
        BufferMapping MapIndexBuffer(IIndexBuffer* buffer, MapFlags flags, uint64_t offset, void* userValue) override;
        BufferMapping MapVertexBuffer(IVertexBuffer* buffer, MapFlags flags, uint64_t offset,
                                      void* userValue) override;
        void UnmapTexture(ITexture* texture, uint64_t slice, uint64_t mipLevel) override;
        void UnmapConstantBuffer(IConstantBuffer* buffer) override;
        void UnmapIndexBuffer(IIndexBuffer* buffer) override;
        void UnmapVertexBuffer(IVertexBuffer* buffer) override;
        void SetIndexBuffer(IIndexBuffer* buffer) override;
        void SetConstantBuffer(ShaderStage stage, uint32_t slot, IConstantBuffer* buffer) override;
        void SetConstantBuffer(uint64_t index, IConstantBuffer* buffer) override;
        void UpdateConstantBuffer(IConstantBuffer* buffer) override;
        void SetTexture(ShaderStage stage, uint32_t slot, ITexture* texture) override;
        void SetTexture(uint64_t index, ITexture* texture) override;
        void SetSampler(ShaderStage stage, uint32_t slot, ISampler* sampler) override;
        void SetSampler(uint64_t index, ISampler* sampler) override;
        void ClearRenderTarget(uint64_t target, uint32_t value) override;
        void ClearRenderTarget(uint32_t value) override;
        void ClearRenderTarget(uint64_t target, const float colour[4]) override;
        void ClearRenderTarget(const float colour[4]) override;
        void ClearRenderTargetRect(uint64_t target, const core::Rect<int>* rect, uint32_t value) override;
        void ClearRenderTargetRect(uint64_t target, const core::Rect<int>* rect, const float colour[4]) override;
        void ClearDepth(float depth) override;
        void ClearDepthRect(const core::Rect<int>* rect, float depth) override;
        void ClearStencil(uint8_t value) override;
        void ClearDepthStencil(float depth, uint8_t stencil) override;
        void Draw(uint32_t vertexCount, uint32_t firstVertex) override;
        // Direct3D adds baseVertex to the value read from the index buffer: index 5 with
        // baseVertex 100 fetches vertex 105.
        void DrawIndexed(uint32_t indexCount, uint32_t firstIndex, int32_t baseVertex) override;
        void DrawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t firstVertex,
                           uint32_t firstInstance) override;
        // Direct3D applies firstInstance to the fetch of per-instance vertex data but not to
        // SV_InstanceID, which starts at 0 in each draw.
        void DrawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t firstIndex,
                                  int32_t baseVertex, uint32_t firstInstance) override;

        // Borrowed: the pointer carries no added reference and m_context keeps the object alive.
        ID3D11DeviceContext* Context() const noexcept { return m_context.Get(); }

    private:
        // Takes the buffer untyped with its Direct3D resource beside it, so one signature fits
        // constant, index and vertex buffers. The caller supplies the failure text.
        BufferMapping MapBuffer(void* buffer, ID3D11Resource* resource, MapFlags flags, uint64_t offset,
                                void* userValue, core::StringView failure);
        void SetTopology(PrimitiveType primitive, bool strip, uint8_t controlPoints);
        // m_renderTargets has eight places, so a valid target is 0 to 7.
        ID3D11RenderTargetView* TargetView(uint64_t target) const;
        ID3D11DeviceContext1* RectangleClearContext() const;

        Graphics3D* m_device;
        core::ComPtr<ID3D11DeviceContext> m_context;
        core::ComPtr<ID3D11DeviceContext1> m_context1;
        // This and the other raw pointers below hold no reference, so what they point to has to
        // stay alive while the list uses it.
        PipelineState* m_pipelineState = nullptr;
        Shader* m_program = nullptr;
        ID3D11RenderTargetView* m_renderTargets[8] = {};
        ID3D11DepthStencilView* m_depthStencil = nullptr;
        ID3D11VertexShader* m_vertexShader = nullptr;
        ID3D11PixelShader* m_pixelShader = nullptr;
        // A Direct3D topology number kept as a plain integer, as this header does not include
        // d3d11.h; 0 is Direct3D's undefined topology.
        uint32_t m_topology = 0;
    };

    class RenderContext final : public IRenderContext
    {
    public:
        explicit RenderContext(Graphics3D* device) noexcept : m_device(device) {}
        ~RenderContext() override = default;

        ICommandList* CreateCommandList() override;
        // Lists take effect on the immediate context in the order of these calls, whatever order
        // they were recorded in.
        void Execute(ICommandList* list) override;
        void Present(ISwapChain* swapChain) override;
        void Present() override;
        // Sees only work already given to the immediate context; commands in a list not yet
        // executed are absent from the data.
        void ReadTextureOwned(ITexture* texture, ReadTextureOwnedCallback callback) override;
        void ReadTexture(ITexture* texture, ReadTextureCallback callback) override;

    private:
        Graphics3D* m_device;
    };
}
