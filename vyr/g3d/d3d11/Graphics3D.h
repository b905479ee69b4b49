#pragma once

// The Direct3D 11 device: the only realisation of vyr::g3d::IGraphics3D. It
// picks an adapter through DXGI, creates the device with its immediate
// context (and the 11.1 interfaces where the system has them), optionally a
// swap chain and depth buffer for a window, and makes every other object of
// the back end.
//
// Creators verify the system graphics libraries' signatures first
// (vyr::foundation::VerifySystemGraphicsLibraries). Any failure of
// construction is logged as "D3D11 graphics creation failed: {0}" and raised
// as a GraphicsException carrying the original exception's text.
//
// One slim reader/writer lock guards the immediate context: submission,
// presentation, read-back, mip generation and swap-chain resizing take it.
// Recording into command lists and creating resources do not.

#include "core/Lock.h"
#include "core/Pointer.h"
#include "vyr/g3d/Graphics3D.h"

#include <cstdint>

struct IDXGIAdapter;
struct IDXGIFactory2;
struct ID3D11Device;
struct ID3D11Device1;
struct ID3D11DeviceContext;
struct ID3D11DeviceContext1;
struct ID3D11Texture2D;
struct D3D11_TEXTURE2D_DESC;

namespace vyr::g3d::d3d11
{
    class SwapChain;
    class Texture;

    class Graphics3D final : public IGraphics3D
    {
    public:
        explicit Graphics3D(const Graphics3DDescription& description);
        ~Graphics3D() override;

        // Gives a device made without a window (description.window null) its window: the swap
        // chain and depth buffer the description asked for are made as the constructor would
        // have made them. The device may have been made on another thread, so that its slow
        // start (the system's adapters and driver) overlaps the window's; this runs on the thread
        // that draws. Throws GraphicsException when the device has a window already or the swap
        // chain cannot be made.
        void AttachWindow(vyr::foundation::Window* window);

        Graphics3D(const Graphics3D&) = delete;
        Graphics3D& operator=(const Graphics3D&) = delete;

        bool Supports(Feature feature) override;
        int32_t GetInt(Property property) override;
        uint8_t GetBackend() override { return 11; }
        uint64_t GetInt64(Property property) override;
        core::String GetString(Property property) override;
        uint64_t GetFrameNumber() override { return m_frameNumber; }
        ISwapChain* GetSwapChain() override;
        void Resize() override;
        ITexture* GetBackBuffer() override;
        ITexture* GetDepthBuffer() override;
        ISwapChain* CreateSwapChain(vyr::foundation::Window* window, TextureFormat format, uint32_t samples,
                                    ColourSpace colourSpace, uint64_t flags) override;
        IVertexShader* CreateVertexShader(core::Stream* source, core::StringView name, ShaderLanguage language,
                                          core::Function<core::Ptr<core::Stream>(const core::PathName&)> includeOpener) override;
        IPixelShader* CreatePixelShader(core::Stream* source, core::StringView name, ShaderLanguage language,
                                        core::Function<core::Ptr<core::Stream>(const core::PathName&)> includeOpener) override;
        IShader* CreateShader(IVertexShader* vertexShader, IPixelShader* pixelShader) override;
        IPipelineState* CreatePipelineState(const PipelineDescription* description, IShader* shader,
                                            uint64_t inputCount, const VertexInput* inputs) override;
        IVertexBuffer* CreateVertexBuffer(uint64_t byteSize, BufferFlags flags, const void* initialData) override;
        IIndexBuffer* CreateIndexBuffer(uint64_t indexCount, uint8_t bytesPerIndex, BufferFlags flags,
                                        const void* initialData) override;
        IConstantBuffer* CreateConstantBuffer(uint64_t byteSize, BufferFlags flags, const void* initialData) override;
        IConstantBuffer* CreateConstantBuffer(IShader* shader, uint64_t index) override;
        ITexture* CreateTexture(core::Vector2<unsigned> size, TextureFormat format, ColourSpace colourSpace,
                                TextureFlags flags, uint32_t samples, uint32_t mipLevels,
                                vyr::graphics::IImage* const* images) override;
        ITexture* CreateTexture(core::Vector2<unsigned> size, TextureFormat format, ColourSpace colourSpace,
                                TextureFlags flags, uint32_t samples, uint32_t mipLevels, const void* const* levelData,
                                const uint64_t* levelPitches) override;
        ITexture* CreateCubeTexture(core::Vector2<unsigned> size, TextureFormat format, ColourSpace colourSpace,
                                    TextureFlags flags, uint32_t samples, uint8_t mipLevels,
                                    const void* const* const* faceLevelData,
                                    const uint64_t* const* faceLevelPitches) override;
        ITexture* CreateTextureArray(core::Vector2<unsigned> size, TextureFormat format, ColourSpace colourSpace,
                                     TextureFlags flags, uint32_t samples, uint64_t sliceCount, uint8_t mipLevels,
                                     vyr::graphics::IImage* const* const* images) override;
        void ReadTexture(ITexture* texture, ReadTextureCallback callback) override;
        ISampler* CreateSampler(const SamplerDescription* description) override;
        void Render(core::Function<void(IRenderContext*)> function) override;
        bool IsDeviceLost() noexcept override;

        // For the back end's objects.
        ID3D11Device* Device() const noexcept { return m_device.Get(); }
        // Null without Direct3D 11.1.
        ID3D11Device1* Device1() const noexcept { return m_device1.Get(); }
        IDXGIFactory2* Factory() const noexcept { return m_factory.Get(); }
        IDXGIAdapter* Adapter() const noexcept { return m_adapter.Get(); }
        // Use only while holding ContextLock().
        ID3D11DeviceContext* ImmediateContext() const noexcept { return m_context.Get(); }
        ID3D11DeviceContext1* ImmediateContext1() const noexcept { return m_context1.Get(); }
        core::SRWLock& ContextLock() noexcept { return m_contextLock; }
        // A staging texture of the description for reading back, kept for the
        // next read of the same description (reads of one size repeat, and
        // making one costs more than the copy). Use only while holding
        // ContextLock(); throws GraphicsException when it cannot be made.
        ID3D11Texture2D* ReadStaging(const D3D11_TEXTURE2D_DESC& description);
        // The quality level of multisampled render targets and depth buffers.
        uint32_t MultisampleQuality() const noexcept { return m_multisampleQuality; }
        uint32_t FeatureLevel() const noexcept { return m_featureLevel; }
        // The own swap chain's window; null for a device without one.
        vyr::foundation::Window* Window() const noexcept { return m_window; }

    private:
        void Create(const Graphics3DDescription& description);
        void ChooseAdapter(const Graphics3DDescription& description);
        void CreateDepthBuffer();
        void CreateWindowBuffers();
        bool ClearViewWorks();

        uint64_t m_flags = 0;
        vyr::foundation::Window* m_window = nullptr;
        TextureFormat m_backBufferFormat = TextureFormat::Unknown;
        bool m_fullScreen = false;
        bool m_hasDepthFormat = false;
        TextureFormat m_depthFormat = TextureFormat::Unknown;
        uint32_t m_sampleCount = 1;
        uint32_t m_multisampleQuality = 0;
        ColourSpace m_colourSpace = ColourSpace::SRGB;
        core::ComPtr<IDXGIAdapter> m_adapter;
        core::ComPtr<IDXGIFactory2> m_factory;
        core::ComPtr<ID3D11Device> m_device;
        core::ComPtr<ID3D11Device1> m_device1;
        core::ComPtr<ID3D11DeviceContext> m_context;
        core::ComPtr<ID3D11DeviceContext1> m_context1;
        // After the context: destroyed before it, as their destruction may
        // touch the context.
        core::Ptr<SwapChain> m_swapChain;
        core::Ptr<Texture> m_depthBuffer;
        core::SRWLock m_contextLock;
        core::ComPtr<ID3D11Texture2D> m_readStaging;
        uint8_t m_readStagingDescription[64] = {}; // the D3D11_TEXTURE2D_DESC it was made with
        uint32_t m_featureLevel = 0;
        // Whether ClearView of the 11.1 context clears: -1 until first asked.
        int8_t m_rectangleClears = -1;
        uint64_t m_frameNumber = 1;
    };
}
