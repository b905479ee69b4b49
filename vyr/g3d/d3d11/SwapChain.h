#pragma once

// A DXGI swap chain for a framework window, with its current back buffer as a
// texture. Flip model where the format allows it, the legacy sequential
// model otherwise; composition for transparent windows (where the system
// offers DirectComposition; elsewhere such a window is presented like an
// opaque one). Presentation is the render context's: it resolves a separate
// multisampled texture first where one is used.

#include "core/Pointer.h"
#include "vyr/g3d/Graphics3D.h"

#include <cstdint>

struct ID3D11Texture2D;
struct IDCompositionDevice;
struct IDCompositionTarget;
struct IDCompositionVisual;
struct IDXGISwapChain1;
struct IDXGISwapChain3;

namespace vyr::g3d::d3d11
{
    class Graphics3D;
    class Texture;

    class SwapChain final : public ISwapChain
    {
    public:
        // flags: Graphics3DDescription::FullScreen and WaitForVerticalBlank.
        SwapChain(Graphics3D* device, vyr::foundation::Window* window, TextureFormat format, uint32_t samples,
                  ColourSpace colourSpace, uint64_t flags);
        ~SwapChain() override;

        SwapChain(const SwapChain&) = delete;
        SwapChain& operator=(const SwapChain&) = delete;

        ITexture* GetBackBuffer() override;
        // A failure leaves the swap chain without a back buffer until a later
        // Resize succeeds.
        void Resize() override;

        // Resolves where needed and presents, under the device's lock.
        void Present();

        IDXGISwapChain1* Chain() const noexcept { return m_chain.Get(); }
        // Null where the system lacks the interface.
        IDXGISwapChain3* Chain3() const noexcept { return m_chain3.Get(); }
        bool UsesFlipModel() const noexcept { return m_flipModel; }
        // Whether the chain is shown through DirectComposition.
        bool UsesComposition() const noexcept { return m_compositionDevice.Get() != nullptr; }
        // Whether rendering goes to a separate multisampled texture.
        bool ResolvesOnPresent() const noexcept { return m_realBackBuffer.Get() != nullptr; }
        bool HasIntermediate() const noexcept { return m_intermediate.Get() != nullptr; }

    private:
        void CreateForComposition(void* description);
        void AcquireBackBuffer();

        Graphics3D* m_device;
        vyr::foundation::Window* m_window;
        core::ComPtr<IDXGISwapChain1> m_chain;
        core::ComPtr<IDXGISwapChain3> m_chain3;
        core::Ptr<Texture> m_backBuffer;
        TextureFormat m_format;
        ColourSpace m_colourSpace;
        uint64_t m_flags;
        uint32_t m_samples;
        uint32_t m_quality = 0;
        bool m_transparent;
        bool m_flipModel = false;
        uint32_t m_mappedFormat = 0; // DXGI_FORMAT
        core::ComPtr<IDCompositionDevice> m_compositionDevice;
        core::ComPtr<IDCompositionTarget> m_compositionTarget;
        core::ComPtr<IDCompositionVisual> m_compositionVisual;
        core::ComPtr<ID3D11Texture2D> m_realBackBuffer;
        core::ComPtr<ID3D11Texture2D> m_intermediate;
    };
}
