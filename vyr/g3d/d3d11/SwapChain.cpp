/*
 * Creates and runs the DXGI swap chain that shows a Direct3D 11 device's drawing in a window. An
 * opaque window gets a chain tied to its handle, while a transparent one gets a chain composed
 * with the desktop through DirectComposition, or an opaque fallback. Callers draw into the
 * back-buffer texture, and presenting first resolves it if it is a separate multisampled one.
 * Since DXGI will not resize buffers that are still referenced, resizing drops the textures,
 * clears the context, resizes the chain and then fetches the buffer anew. Work on the immediate
 * context is done under the device's context lock.
 */
#include "vyr/g3d/d3d11/SwapChain.h"

#include "core/Format.h"
#include "core/Lock.h"
#include "core/Log.h"
#include "core/PathName.h"
#include "core/Platform.h"
#include "core/SystemError.h"
#include "vyr/foundation/Window.h"
#include "vyr/g3d/GraphicsException.h"
#include "vyr/g3d/d3d11/Direct3D.h"
#include "vyr/g3d/d3d11/FormatMapping.h"
#include "vyr/g3d/d3d11/Graphics3D.h"
#include "vyr/g3d/d3d11/Texture.h"

#include <dcomp.h>

namespace vyr::g3d::d3d11
{
    namespace
    {
        using CreateCompositionDevice = HRESULT(WINAPI*)(IDXGIDevice*, REFIID, void**);

        // "Dcomp.dll" is loaded once per process and stays loaded; null where
        // the system has no DirectComposition.
        CreateCompositionDevice CompositionEntry()
        {
            // The static is initialised once, even if several threads arrive together, and keeps a
            // null result too. A system without the library is therefore not searched again for
            // each swap chain.
            static const CreateCompositionDevice entry = []() -> CreateCompositionDevice
            {
                try
                {
                    core::Ptr<core::DynamicLibrary> library = core::DynamicLibrary::TryLoad(core::PathName("Dcomp.dll"));
                    if (!library)
                        return nullptr;
                    void* symbol = library->GetSymbol("DCompositionCreateDevice");
                    // Kept loaded for the rest of the process.
                    (void)library.Detach();
                    return reinterpret_cast<CreateCompositionDevice>(symbol);
                }
                catch (const core::Exception&)
                {
                    // A library or symbol lookup that raises counts as having no
                    // DirectComposition, so the caller goes on to its fallback instead of failing.
                    return nullptr;
                }
            }();
            return entry;
        }

        struct ClientSize
        {
            UINT width;
            UINT height;
        };

        // Negative sizes become 0 before the cast to unsigned: a width of -1 would otherwise turn
        // into 4294967295.
        ClientSize ClientSizeOf(vyr::foundation::Window* window)
        {
            const vyr::foundation::Window::Impl* impl = window->GetImpl();
            return {UINT(impl->clientWidth > 0 ? impl->clientWidth : 0),
                    UINT(impl->clientHeight > 0 ? impl->clientHeight : 0)};
        }

        // Finds the module whose memory contains the address, and gives null if it lies in none.
        // The flags make the second argument an address instead of a name, and leave the module's
        // reference count alone, so the handle needs no FreeLibrary.
        HMODULE ModuleOf(const void* address) noexcept
        {
            HMODULE module = nullptr;
            if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                    static_cast<LPCWSTR>(address), &module))
                return nullptr;
            return module;
        }

        // The first entry of a COM object's table of operations at index.
        const void* TableEntry(const void* object, unsigned index) noexcept
        {
            // A COM object starts with a pointer to its table of functions, so two reads lead from
            // the object to the entry.
            const void* const* table = *static_cast<const void* const* const*>(object);
            return table[index];
        }

        // Foreign code that intercepts presentation replaces the chain's
        // operations with its own: they then no longer live in the module
        // that made the factory.
        bool ChainIsGenuine(IDXGIFactory2* factory, IDXGISwapChain1* chain) noexcept
        {
            // IDXGISwapChain::Present and IDXGISwapChain::ResizeBuffers, and
            // IDXGIFactory2::CreateSwapChainForHwnd.
            constexpr unsigned PresentSlot = 8;
            // Slots are counted through the inherited interfaces: IUnknown has 3, IDXGIObject 4
            // and IDXGIDeviceSubObject 1, which puts Present at 8. GetBuffer, SetFullscreenState,
            // GetFullscreenState and GetDesc follow, so ResizeBuffers is at 13.
            constexpr unsigned ResizeBuffersSlot = 13;
            // Seven inherited slots, five of IDXGIFactory and two of IDXGIFactory1 make 14;
            // IDXGIFactory2 begins there with IsWindowedStereoEnabled, and this function comes
            // next.
            constexpr unsigned CreateForHwndSlot = 15;
            const HMODULE factoryModule = ModuleOf(TableEntry(factory, CreateForHwndSlot));
            if (factoryModule == nullptr)
                return false;
            // Both entries have to match. factoryModule is not null here, so an entry that lies in
            // no module at all fails the comparison as well.
            return ModuleOf(TableEntry(chain, PresentSlot)) == factoryModule &&
                   ModuleOf(TableEntry(chain, ResizeBuffersSlot)) == factoryModule;
        }
    }

    SwapChain::SwapChain(Graphics3D* device, vyr::foundation::Window* window, TextureFormat format, uint32_t samples,
                         ColourSpace colourSpace, uint64_t flags)
        : m_device(device), m_window(window), m_format(format), m_colourSpace(colourSpace), m_flags(flags),
          m_samples(samples), m_transparent(false)
    {
        if (window == nullptr)
            throw core::InvalidArgument("A swap chain needs a window.");
        // Read once and kept, because later steps, AcquireBackBuffer among them, choose their
        // buffers by it.
        m_transparent = window->GetImpl()->noRedirectionBitmap;
        const bool fullScreen = (flags & Graphics3DDescription::FullScreen) != 0;
        if (m_transparent && fullScreen)
            throw core::InvalidArgument("A transparent window can not be full screen");

        const DXGI_FORMAT mapped = MapTextureFormat(format, colourSpace);
        m_mappedFormat = mapped;
        HWND handle = window->NativeHandle();

        // The refresh rate of the widest mode of the first output.
        DXGI_RATIONAL refresh = {0, 0};
        {
            bool chosen = false;
            UINT bestWidth = 0;
            UINT bestHeight = 0;
            for (UINT index = 0;; ++index)
            {
                core::ComPtr<IDXGIOutput> output;
                // The outputs are walked until DXGI reports that there are no more. That code is
                // the normal end of the loop, while other failures raise.
                const HRESULT result = device->Adapter()->EnumOutputs(index, output.ReleaseAndGetAddressOf());
                if (result == DXGI_ERROR_NOT_FOUND)
                    break;
                CheckResult(result);
                // An output that cannot list its modes (a remote session's,
                // for one) only leaves the refresh rate unspecified.
                DXGI_OUTPUT_DESC outputDescription;
                if (FAILED(output->GetDesc(&outputDescription)))
                    continue;
                UINT count = 0;
                // The mode list takes two calls: the first gives the count, the second fills an
                // array of that size.
                if (FAILED(output->GetDisplayModeList(mapped, 0, &count, nullptr)))
                    continue;
                core::Array<DXGI_MODE_DESC> modes;
                modes.Resize(count);
                if (count != 0 && FAILED(output->GetDisplayModeList(mapped, 0, &count, modes.Data())))
                    continue;
                if (index != 0)
                    continue;
                for (UINT i = 0; i < count && i < modes.Count(); ++i)
                {
                    const DXGI_MODE_DESC& mode = modes[i];
                    // A zero denominator counts as a rate of 0, which avoids a division by zero
                    // and loses to any real rate.
                    const float rate = mode.RefreshRate.Denominator != 0
                                           ? float(mode.RefreshRate.Numerator) / float(mode.RefreshRate.Denominator)
                                           : 0.0f;
                    const float bestRate = refresh.Denominator != 0
                                               ? float(refresh.Numerator) / float(refresh.Denominator)
                                               : 0.0f;
                    // Width decides first; the rate matters only between modes of equal width and
                    // height. From 1920x1080 at 60, 1920x1200 at 75 and 1920x1080 at 144, the
                    // first is taken, the second skipped for its different height, and the third
                    // wins. With no modes at all, refresh stays 0/0, which leaves the rate to
                    // DXGI.
                    if (!chosen || mode.Width > bestWidth ||
                        (mode.Width == bestWidth && mode.Height == bestHeight && rate > bestRate))
                    {
                        chosen = true;
                        bestWidth = mode.Width;
                        bestHeight = mode.Height;
                        refresh = mode.RefreshRate;
                    }
                }
            }
        }

        const ClientSize size = ClientSizeOf(window);
        DXGI_SWAP_CHAIN_DESC1 description = {};
        description.Width = size.width;
        description.Height = size.height;
        description.Format = mapped;
        description.Stereo = FALSE;
        description.SampleDesc.Count = samples;
        description.SampleDesc.Quality = 0;
        description.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        // Two is the least that the flip model accepts.
        description.BufferCount = 2;
        description.Scaling = DXGI_SCALING_STRETCH;
        description.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
        description.Flags = 0;
        // Flip-model buffers can be neither multisampled nor of an sRGB format, so an opaque
        // window qualifies only with one sample and the Linear colour space. A transparent window
        // qualifies with any sample count, because CreateForComposition makes the chain
        // single-sampled and drops the sRGB part of the format.
        if (m_transparent || (samples == 1 && colourSpace == ColourSpace::Linear))
        {
            description.SwapEffect = DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
            m_flipModel = true;
        }
        else
        {
            description.SwapEffect = DXGI_SWAP_EFFECT_SEQUENTIAL;
            CORE_LOG_WARNING(
                "Creating a swap chain with MSAA; falling back to legacy swap behaviour which is slower. To use the "
                "new faster flip model (DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL), create a separate MSAA render target and "
                "do a manual resolve instead of relying on the legacy automatic resolve.");
        }
        DXGI_SWAP_CHAIN_FULLSCREEN_DESC fullScreenDescription = {};
        fullScreenDescription.RefreshRate = refresh;
        fullScreenDescription.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED;
        fullScreenDescription.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
        // The chain starts out windowed even if full screen was asked for; the switch is made
        // further down, when the chain is complete.
        fullScreenDescription.Windowed = TRUE;

        if (samples != 1)
        {
            UINT levels = 0;
            CheckResult(device->Device()->CheckMultisampleQualityLevels(mapped, samples, &levels));
            if (levels == 0)
                throw core::InvalidArgument("Invalid multisample count (0 quality levels found)");
            // Quality levels count from 0, so the highest is one below the number reported: with 8
            // levels it is 7. Zero levels means the device cannot use this sample count with this
            // format. The test also covers transparent windows, whose separate texture uses the
            // same count.
            m_quality = levels - 1;
            description.SampleDesc.Quality = m_quality;
        }

        if (m_transparent)
            CreateForComposition(&description);
        else
            CheckResult(device->Factory()->CreateSwapChainForHwnd(device->Device(), handle, &description,
                                                                  &fullScreenDescription, nullptr,
                                                                  m_chain.ReleaseAndGetAddressOf()));

        const core::String name = core::FormatToString("D3D11 Swap Chain @ {0}", static_cast<const void*>(m_chain.Get()));
        SetDebugName(m_chain.Get(), name.View());

        // Keeps DXGI from watching the window's messages, so it does not switch to full screen by
        // itself on Alt+Enter. The swap chain's own flags then decide the mode.
        CheckResult(device->Factory()->MakeWindowAssociation(handle, DXGI_MWA_NO_WINDOW_CHANGES));
        // Missing on older systems (and under Wine): colour-space control is
        // then refused below, and nothing else needs it.
        m_chain->QueryInterface(__uuidof(IDXGISwapChain3), reinterpret_cast<void**>(m_chain3.ReleaseAndGetAddressOf()));

        // Values 0 and 1 go with the chain's default colour space. Higher ones, apart from Raw,
        // select linear light with gamma 1.0 and Rec. 709 primaries, and that needs
        // IDXGISwapChain3.
        if (uint8_t(colourSpace) > 1)
        {
            if (m_chain3.Get() == nullptr)
                throw GraphicsException(
                    "Changing colour space not supported by DXGI swap chain. Use sRGB colour space instead.");
            if (colourSpace == ColourSpace::Raw)
                throw core::InvalidArgument("Invalid colour space");
            UINT support = 0;
            CheckResult(m_chain3->CheckColorSpaceSupport(DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709, &support));
            // The call can succeed and still report no support: the answer is a set of bits, and
            // the one for presenting must be there.
            if ((support & DXGI_SWAP_CHAIN_COLOR_SPACE_SUPPORT_FLAG_PRESENT) == 0)
                throw GraphicsException("The specified colour space is not supported by the DXGI swap chain.");
            CheckResult(m_chain3->SetColorSpace1(DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709),
                        "Setting DXGI swap chain colour space failed");
        }

        if (fullScreen)
        {
            // The buffers are resized after the switch, with 0 and DXGI_FORMAT_UNKNOWN keeping
            // their number and format. This has to come before AcquireBackBuffer, since
            // ResizeBuffers fails while a buffer is referenced.
            CheckResult(m_chain->SetFullscreenState(TRUE, nullptr));
            CheckResult(m_chain->ResizeBuffers(0, size.width, size.height, DXGI_FORMAT_UNKNOWN,
                                               DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH));
        }

        // Checked before the back buffer is fetched, so a chain with replaced operations never
        // gets to be drawn into; the constructor raises instead.
        if (!ChainIsGenuine(device->Factory(), m_chain.Get()))
            throw GraphicsException();

        AcquireBackBuffer();
    }

    // Works on its own copy of the description, so the caller's stays as it was. On return m_chain
    // is set in either case, while the composition members are set only if DirectComposition was
    // used.
    void SwapChain::CreateForComposition(void* descriptionPointer)
    {
        DXGI_SWAP_CHAIN_DESC1 description = *static_cast<DXGI_SWAP_CHAIN_DESC1*>(descriptionPointer);
        // Flip-model chains refuse sRGB formats, so the chain gets the plain format with the same
        // layout. m_mappedFormat keeps the sRGB one, and AcquireBackBuffer uses it for the texture
        // that is drawn into.
        if (description.Format == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB)
            description.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        else if (description.Format == DXGI_FORMAT_B8G8R8A8_UNORM_SRGB)
            description.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
        description.SampleDesc.Count = 1;
        description.SampleDesc.Quality = 0;
        // The desktop blends the image as premultiplied: colours must already be multiplied by
        // their alpha. White at half opacity is drawn as 0.5, 0.5, 0.5, 0.5.
        description.AlphaMode = DXGI_ALPHA_MODE_PREMULTIPLIED;

        HWND handle = m_window->NativeHandle();
        const CreateCompositionDevice createDevice = CompositionEntry();
        HRESULT failure = S_OK;
        if (createDevice != nullptr)
        {
            // This chain belongs to no window. The steps below connect it: a target for the
            // window, a visual with the chain as its content, and that visual as the target's
            // root.
            failure = m_device->Factory()->CreateSwapChainForComposition(m_device->Device(), &description, nullptr,
                                                                        m_chain.ReleaseAndGetAddressOf());
            if (SUCCEEDED(failure))
            {
                core::ComPtr<IDXGIDevice> dxgiDevice;
                CheckResult(m_device->Device()->QueryInterface(__uuidof(IDXGIDevice),
                                                               reinterpret_cast<void**>(dxgiDevice.ReleaseAndGetAddressOf())));
                CheckResult(createDevice(dxgiDevice.Get(), __uuidof(IDCompositionDevice),
                                         reinterpret_cast<void**>(m_compositionDevice.ReleaseAndGetAddressOf())));
                // TRUE places the composed image in front of the window's child windows.
                CheckResult(m_compositionDevice->CreateTargetForHwnd(handle, TRUE,
                                                                     m_compositionTarget.ReleaseAndGetAddressOf()));
                CheckResult(m_compositionDevice->CreateVisual(m_compositionVisual.ReleaseAndGetAddressOf()));
                CheckResult(m_compositionVisual->SetContent(m_chain.Get()));
                CheckResult(m_compositionTarget->SetRoot(m_compositionVisual.Get()));
                // DirectComposition collects the changes above and applies them together here;
                // without the commit the window would show nothing.
                CheckResult(m_compositionDevice->Commit());
                return;
            }
            // A system whose DXGI cannot compose (as Wine's) is treated like
            // one without DirectComposition.
            if (failure != E_NOTIMPL && failure != DXGI_ERROR_UNSUPPORTED && failure != E_NOINTERFACE)
                CheckResult(failure);
        }

        // Without DirectComposition the window gets a chain of its own and
        // shows what is drawn without blending it with the desktop.
        CORE_LOG_WARNING(core::FormatToString(
            "DirectComposition is not available ({0}); the transparent window is presented as an opaque one.",
            createDevice == nullptr ? core::String("Dcomp.dll") : core::ErrorNames::HResultText(int32_t(failure))));
        // Premultiplied alpha is accepted only for composed chains. The rest of the changed
        // description stays in use, so the fallback chain is also single-sampled and without sRGB,
        // and AcquireBackBuffer can treat both kinds alike.
        description.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
        CheckResult(m_device->Factory()->CreateSwapChainForHwnd(m_device->Device(), handle, &description, nullptr,
                                                                nullptr, m_chain.ReleaseAndGetAddressOf()));
    }

    void SwapChain::AcquireBackBuffer()
    {
        core::ComPtr<ID3D11Texture2D> buffer;
        CheckResult(m_chain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(buffer.ReleaseAndGetAddressOf())));
        D3D11_TEXTURE2D_DESC description;
        buffer->GetDesc(&description);

        core::ComPtr<ID3D11Texture2D> rendered;
        if (m_transparent && m_samples != 1)
        {
            // The composed chain is single-sampled: render into a separate
            // multisampled texture and resolve it when presenting.
            D3D11_TEXTURE2D_DESC multisampled = description;
            multisampled.Format = DXGI_FORMAT(m_mappedFormat);
            multisampled.SampleDesc.Count = m_samples;
            multisampled.SampleDesc.Quality = 0;
            multisampled.Usage = D3D11_USAGE_DEFAULT;
            multisampled.BindFlags = D3D11_BIND_RENDER_TARGET;
            multisampled.CPUAccessFlags = 0;
            multisampled.MiscFlags = 0;
            CheckResult(m_device->Device()->CreateTexture2D(&multisampled, nullptr, rendered.ReleaseAndGetAddressOf()));
            // A resolve cannot change the format, so a chain buffer that lost its sRGB part cannot
            // be its direct target. The samples are first resolved into this single-sampled
            // texture of the rendered format and then copied; the copy moves the bits unchanged
            // between formats of one family.
            if (multisampled.Format != description.Format)
            {
                D3D11_TEXTURE2D_DESC intermediate = multisampled;
                intermediate.SampleDesc.Count = 1;
                intermediate.SampleDesc.Quality = 0;
                CheckResult(m_device->Device()->CreateTexture2D(&intermediate, nullptr,
                                                                m_intermediate.ReleaseAndGetAddressOf()));
            }
            // Set only in this layout; Present takes it as the sign that a resolve is due.
            m_realBackBuffer = buffer;
        }
        else
            rendered = buffer;

        m_backBuffer.Reset();
        // Detach gives up the reference held here and passes it on to the new texture.
        m_backBuffer.Reset(new Texture(m_device, rendered.Detach(), m_format, m_colourSpace, m_mappedFormat));
    }

    SwapChain::~SwapChain()
    {
        // What refers to the chain or its buffers goes first, and the chain itself last. The
        // full-screen state has to be left in between, while the chain still exists.
        m_intermediate.Reset();
        m_realBackBuffer.Reset();
        m_compositionVisual.Reset();
        m_compositionTarget.Reset();
        m_compositionDevice.Reset();
        m_backBuffer.Reset();
        // DXGI refuses to release a chain that is still full screen.
        if (m_chain.Get() != nullptr && (m_flags & Graphics3DDescription::FullScreen) != 0)
            m_chain->SetFullscreenState(FALSE, nullptr);
        m_chain3.Reset();
        m_chain.Reset();
    }

    // The texture stays owned by the swap chain, and Resize replaces it. Callers must ask for it
    // again after a resize instead of keeping the pointer.
    ITexture* SwapChain::GetBackBuffer()
    {
        return m_backBuffer.Get();
    }

    void SwapChain::Resize()
    {
        // Each of these may hold the chain's buffer or depend on its size, so all three go before
        // ResizeBuffers. If a later step raises, they stay empty.
        m_backBuffer.Reset();
        m_realBackBuffer.Reset();
        m_intermediate.Reset();
        const ClientSize size = ClientSizeOf(m_window);
        {
            core::SRWLockGuard guard(m_device->ContextLock());
            ID3D11DeviceContext* context = m_device->ImmediateContext();
            // The context may still have the old buffer bound, which counts as a reference.
            // Unbinding drops it, and Flush makes Direct3D carry out releases it has put off.
            // ClearState resets the whole pipeline, so users of the context must set their state
            // again after a resize.
            context->OMSetRenderTargets(0, nullptr, nullptr);
            context->ClearState();
            context->Flush();
            CheckResult(m_chain->ResizeBuffers(0, size.width, size.height, DXGI_FORMAT_UNKNOWN, 0));
        }
        // Runs with the lock released; it creates its textures through the device and does not
        // touch the context.
        AcquireBackBuffer();
    }

    void SwapChain::Present()
    {
        core::SRWLockGuard guard(m_device->ContextLock());
        // The second test covers a back buffer that could not be made: m_realBackBuffer is set
        // before the texture is created, so it can be there alone if that step raised.
        if (m_realBackBuffer.Get() != nullptr && m_backBuffer)
        {
            ID3D11DeviceContext* context = m_device->ImmediateContext();
            ID3D11Texture2D* rendered = m_backBuffer->Resource();
            if (m_intermediate.Get() != nullptr)
            {
                // Two steps when the formats differ: the samples are averaged in the rendered
                // format, then the result is copied into the chain's buffer. With equal formats
                // the branch below resolves straight into it.
                context->ResolveSubresource(m_intermediate.Get(), 0, rendered, 0, DXGI_FORMAT(m_mappedFormat));
                context->CopyResource(m_realBackBuffer.Get(), m_intermediate.Get());
            }
            else
                context->ResolveSubresource(m_realBackBuffer.Get(), 0, rendered, 0, DXGI_FORMAT(m_mappedFormat));
        }
        // An interval of 1 waits for the next vertical blank, and 0 presents without waiting.
        m_chain->Present((m_flags & Graphics3DDescription::WaitForVerticalBlank) != 0 ? 1 : 0, 0);
    }
}
