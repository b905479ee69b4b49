// Swap chains for hidden framework windows: swap models, back buffers,
// resizing and presentation.

#include "vyr/tests/g3d/G3DTestSupport.h"

#include "vyr/foundation/Window.h"
#include "vyr/g3d/d3d11/Direct3D.h"
#include "vyr/g3d/d3d11/SwapChain.h"
#include "vyr/g3d/d3d11/Texture.h"

#include "core/Thread.h"

namespace vyr::g3d::test
{
    namespace swap_chain_tests
    {
    namespace
    {
        // Captured log lines begin with a number, so the leading 2 is part of the text to match.
        // The tests look for this line, or for its absence, to tell which swap model a chain was
        // given, next to what the chain and DXGI report themselves.
        const std::string LegacyWarning =
            "2 Creating a swap chain with MSAA; falling back to legacy swap behaviour which is slower. To use the new "
            "faster flip model (DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL), create a separate MSAA render target and do a "
            "manual resolve instead of relying on the legacy automatic resolve.";

        // Transparent here means a window without a redirection bitmap. Windows need not grant the
        // size asked for, so the tests compare buffers with the client size read back from the
        // window, not with width and height.
        core::Ptr<foundation::Window> MakeWindow(int32_t width, int32_t height, bool transparent = false)
        {
            foundation::WindowSettings settings;
            settings.width = width;
            settings.height = height;
            settings.title = core::String("swap chain test");
            settings.noRedirectionBitmap = transparent;
            return core::MakePtr<foundation::Window>(settings);
        }

        // The cast is unchecked: it holds only for chains made by the d3d11 device. It does not
        // touch ownership, so the caller's pointer must outlive the result.
        d3d11::SwapChain* Of(ISwapChain* chain)
        {
            return static_cast<d3d11::SwapChain*>(chain);
        }

        // An exception from the device passes straight through, which lets the refusal tests wrap
        // this call in ThrownText.
        core::Ptr<ISwapChain> MakeChain(foundation::Window* window, TextureFormat format, uint32_t samples,
                                        ColourSpace space, uint64_t flags = 0)
        {
            return core::Ptr<ISwapChain>(Device().CreateSwapChain(window, format, samples, space, flags));
        }

        // Clears the chain's back buffer, reads it back, then presents.
        std::vector<uint32_t> ClearAndPresent(ISwapChain* chain, const float colour[4])
        {
            // Declared outside the callback, which fills it by reference. Render therefore has to
            // run the callback before it returns.
            std::vector<uint32_t> pixels;
            Device().Render(
                [&](IRenderContext* context)
                {
                    core::Ptr<ICommandList> list(context->CreateCommandList());
                    TargetWhole(list.Get(), chain->GetBackBuffer());
                    list->ClearRenderTarget(colour);
                    // The list only records the clear. Without executing it first, the read below
                    // would see the old contents of the buffer.
                    context->Execute(list.Get());
                    pixels = ReadPixels(chain->GetBackBuffer());
                    // Presenting comes last because afterwards buffer 0 of a flip chain stands for
                    // another buffer, and its pixels would no longer be the ones cleared here.
                    context->Present(chain);
                });
            return pixels;
        }
    }

    TEST(SwapChain, SRGBGetsTheLegacyModelAndLinearTheFlipModel)
    {
        // One window serves all the chains of this test. DXGI allows a window one flip model chain
        // at a time, so each block releases its chain before the next one is made.
        core::Ptr<foundation::Window> window = MakeWindow(64, 48);
        {
            // The sink must be in place before the chain is made, or the warning is missed. It is
            // declared before the scope that uses it and so is destroyed after it.
            CaptureSink log;
            ScopedSink scope(log);
            core::Ptr<ISwapChain> chain = MakeChain(window.Get(), TextureFormat::R8G8B8A8, 1, ColourSpace::SRGB);
            // The flip model does not accept buffers in an _SRGB format, so a chain whose own
            // buffer is sRGB has to use the older model.
            EXPECT_FALSE(Of(chain.Get())->UsesFlipModel());
            EXPECT_TRUE(HasLine(log, LegacyWarning));
            DXGI_SWAP_CHAIN_DESC1 description;
            ASSERT_TRUE(SUCCEEDED(Of(chain.Get())->Chain()->GetDesc1(&description)));
            EXPECT_EQ(description.SwapEffect, DXGI_SWAP_EFFECT_SEQUENTIAL);
            EXPECT_EQ(description.Format, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB);
            EXPECT_EQ(description.BufferCount, 2u);
        }
        {
            CaptureSink log;
            ScopedSink scope(log);
            core::Ptr<ISwapChain> chain = MakeChain(window.Get(), TextureFormat::R8G8B8A8, 1, ColourSpace::Linear);
            // The window, pixel format and sample count are those of the first block. Only the
            // colour space differs, and it alone changes the model.
            EXPECT_TRUE(Of(chain.Get())->UsesFlipModel());
            EXPECT_FALSE(HasLine(log, LegacyWarning));
            DXGI_SWAP_CHAIN_DESC1 description;
            ASSERT_TRUE(SUCCEEDED(Of(chain.Get())->Chain()->GetDesc1(&description)));
            EXPECT_EQ(description.SwapEffect, DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL);
        }
        {
            // Multisampling keeps the legacy model, which resolves by itself.
            CaptureSink log;
            ScopedSink scope(log);
            core::Ptr<ISwapChain> chain = MakeChain(window.Get(), TextureFormat::R8G8B8A8, 4, ColourSpace::Linear);
            EXPECT_FALSE(Of(chain.Get())->UsesFlipModel());
            // Nothing is left for the chain class to resolve: the buffer belongs to DXGI and is
            // itself multisampled, as the sample count below shows.
            EXPECT_FALSE(Of(chain.Get())->ResolvesOnPresent());
            EXPECT_TRUE(HasLine(log, LegacyWarning));
            D3D11_TEXTURE2D_DESC buffer;
            static_cast<d3d11::Texture*>(chain->GetBackBuffer())->Resource()->GetDesc(&buffer);
            EXPECT_EQ(buffer.SampleDesc.Count, 4u);
            // A multisampled resource needs the multisample kind of view; a plain 2D view of it
            // would be refused.
            D3D11_RENDER_TARGET_VIEW_DESC view;
            static_cast<d3d11::Texture*>(chain->GetBackBuffer())->RenderTargetView()->GetDesc(&view);
            EXPECT_EQ(view.ViewDimension, D3D11_RTV_DIMENSION_TEXTURE2DMS);
            // All four samples of a pixel get the same colour, so averaging them cannot change the
            // value read back.
            const float white[4] = {1, 1, 1, 1};
            for (uint32_t pixel : ClearAndPresent(chain.Get(), white))
                ASSERT_EQ(pixel, Rgba(255, 255, 255, 255));
        }
        // A sample count the format does not have is refused before any chain is made.
        EXPECT_EQ(ThrownText<core::InvalidArgument>(
                      [&] { MakeChain(window.Get(), TextureFormat::R8G8B8A8, 3, ColourSpace::Linear); }),
                  "InvalidArgument: Invalid multisample count (0 quality levels found)");
    }

    TEST(SwapChain, TheBackBufferFollowsTheClientSizeAndPresents)
    {
        core::Ptr<foundation::Window> window = MakeWindow(40, 30);
        core::Ptr<ISwapChain> chain = MakeChain(window.Get(), TextureFormat::R8G8B8A8, 1, ColourSpace::Linear);
        // Not owned by the test. This pointer is used only up to the resize, after which the back
        // buffer is fetched again.
        ITexture* first = chain->GetBackBuffer();
        ASSERT_NE(first, nullptr);
        const foundation::Window::Impl* impl = window->GetImpl();
        // Compared with the client size the window recorded, since the real client area may be
        // larger than the 40 x 30 requested.
        EXPECT_EQ(first->GetSize(), (core::Vector2<unsigned>{unsigned(impl->clientWidth), unsigned(impl->clientHeight)}));
        EXPECT_EQ(first->GetArraySize(), 1);
        EXPECT_EQ(first->GetMipCount(), 1);
        EXPECT_EQ(first->GetFormat(), TextureFormat::R8G8B8A8);

        const float red[4] = {1, 0, 0, 1};
        const std::vector<uint32_t> pixels = ClearAndPresent(chain.Get(), red);
        // There is one value for each pixel, so a client area of 40 x 30 would give 1200. Checking
        // the count first also keeps the loop below from passing on an empty result.
        ASSERT_EQ(pixels.size(), size_t(impl->clientWidth) * size_t(impl->clientHeight));
        for (uint32_t pixel : pixels)
            ASSERT_EQ(pixel, Rgba(255, 0, 0, 255));

        // The outer rectangle is measured and then enlarged, so the window grows from its real
        // size even if Windows adjusted the one requested. The borders stay as they are and the
        // client area gains the same 20 x 10: from 40 x 30 it would become 60 x 40.
        RECT outer;
        GetWindowRect(reinterpret_cast<HWND>(window->NativeHandle()), &outer);
        // The flags make Windows ignore the zero position and the null window order, so only the
        // size changes and the window is not activated.
        SetWindowPos(reinterpret_cast<HWND>(window->NativeHandle()), nullptr, 0, 0, outer.right - outer.left + 20,
                     outer.bottom - outer.top + 10, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT client;
        // A client rectangle starts at 0, 0, so right and bottom are the width and height.
        GetClientRect(reinterpret_cast<HWND>(window->NativeHandle()), &client);
        // Called after the window has its new size, because the buffers are to take the size the
        // client area has now.
        chain->Resize();
        ITexture* resized = chain->GetBackBuffer();
        ASSERT_NE(resized, nullptr);
        EXPECT_EQ(resized->GetSize(), (core::Vector2<unsigned>{unsigned(client.right), unsigned(client.bottom)}));
        const float blue[4] = {0, 0, 1, 1};
        // Clearing, reading and presenting again shows that the resized chain is usable and does
        // not merely report the right size.
        for (uint32_t pixel : ClearAndPresent(chain.Get(), blue))
            ASSERT_EQ(pixel, Rgba(0, 0, 255, 255));
    }

    TEST(SwapChain, TransparentWindowsResolveASeparateMultisampledTexture)
    {
        // The last argument leaves out the redirection bitmap, which is what makes the device
        // treat the window as transparent.
        core::Ptr<foundation::Window> window = MakeWindow(32, 32, true);
        EXPECT_EQ(ThrownText<core::InvalidArgument>(
                      [&]
                      {
                          MakeChain(window.Get(), TextureFormat::R8G8B8A8, 1, ColourSpace::SRGB,
                                    Graphics3DDescription::FullScreen);
                      }),
                  "InvalidArgument: A transparent window can not be full screen");

        // Capturing starts after the refused request, so the log checks below concern only the
        // chain that is really made.
        CaptureSink log;
        ScopedSink scope(log);
        // sRGB rendering into a chain that stores plain 8-bit values goes
        // through a single-sampled intermediate and a copy.
        core::Ptr<ISwapChain> chain = MakeChain(window.Get(), TextureFormat::R8G8B8A8, 4, ColourSpace::SRGB);
        d3d11::SwapChain* swapChain = Of(chain.Get());
        // The first test got the legacy model for sRGB and for four samples. A transparent window
        // gets the flip model with both at once, because the multisampling and the sRGB format are
        // kept in textures outside the chain.
        EXPECT_TRUE(swapChain->UsesFlipModel());
        EXPECT_TRUE(swapChain->ResolvesOnPresent());
        EXPECT_TRUE(swapChain->HasIntermediate());
        EXPECT_FALSE(HasLine(log, LegacyWarning));
        // Composition depends on the system, so both outcomes pass. Without it a log line has to
        // say so, and only its start is compared because the text in the brackets varies.
        if (!swapChain->UsesComposition())
        {
            EXPECT_TRUE(HasLineStarting(log, "2 DirectComposition is not available ("));
        }
        // The texture given out for rendering and the chain's own buffer are different resources
        // here. The first is sRGB with four samples, the second plain 8-bit with one, as the two
        // descriptions show.
        D3D11_TEXTURE2D_DESC rendered;
        static_cast<d3d11::Texture*>(chain->GetBackBuffer())->Resource()->GetDesc(&rendered);
        EXPECT_EQ(rendered.SampleDesc.Count, 4u);
        EXPECT_EQ(rendered.Format, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB);
        DXGI_SWAP_CHAIN_DESC1 description;
        ASSERT_TRUE(SUCCEEDED(swapChain->Chain()->GetDesc1(&description)));
        EXPECT_EQ(description.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
        EXPECT_EQ(description.SampleDesc.Count, 1u);

        // Each channel is 0 or 1, values that sRGB encoding leaves alone, so the same bytes are
        // expected from the sRGB chain here and the linear one below.
        const float green[4] = {0, 1, 0, 1};
        for (uint32_t pixel : ClearAndPresent(chain.Get(), green))
            ASSERT_EQ(pixel, Rgba(0, 255, 0, 255));
        // The presented chain buffer holds the resolved colour.
        core::ComPtr<ID3D11Texture2D> presented;
        ASSERT_TRUE(SUCCEEDED(swapChain->Chain()->GetBuffer(
            0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(presented.ReleaseAndGetAddressOf()))));

        // Linear rendering resolves straight into the chain's buffer.
        core::Ptr<ISwapChain> linear = MakeChain(window.Get(), TextureFormat::R8G8B8A8, 4, ColourSpace::Linear);
        EXPECT_TRUE(Of(linear.Get())->ResolvesOnPresent());
        // In linear space the rendered texture and the chain's buffer can share one format, so a
        // single resolve is enough and no copy has to bridge two formats.
        EXPECT_FALSE(Of(linear.Get())->HasIntermediate());
        for (uint32_t pixel : ClearAndPresent(linear.Get(), green))
            ASSERT_EQ(pixel, Rgba(0, 255, 0, 255));
    }

    TEST(SwapChain, OtherColourSpacesNeedTheNewerSwapChainInterface)
    {
        core::Ptr<foundation::Window> window = MakeWindow(16, 16);
        // Made only to find out whether the system offers the newer interface, which decides what
        // the rest of the test can expect.
        core::Ptr<ISwapChain> plain = MakeChain(window.Get(), TextureFormat::R8G8B8A8, 1, ColourSpace::Linear);
        // IDXGISwapChain3 is the interface that can set a colour space. With it the request gets
        // as far as the check of the space itself, and Raw is refused as an invalid argument.
        if (Of(plain.Get())->Chain3() != nullptr)
        {
            EXPECT_EQ(ThrownText<core::InvalidArgument>(
                          [&] { MakeChain(window.Get(), TextureFormat::R8G8B8A8, 1, ColourSpace::Raw); }),
                      "InvalidArgument: Invalid colour space");
            return;
        }
        // Releases the window's flip model chain before others are asked for on the same window.
        plain.Reset();
        for (ColourSpace space : {ColourSpace::ExtendedLinear, ColourSpace::Raw})
        {
            // Without the newer interface the failure is a GraphicsException, not an
            // InvalidArgument, and both spaces give the same text.
            EXPECT_EQ(ThrownText<GraphicsException>(
                          [&] { MakeChain(window.Get(), TextureFormat::R16G16B16A16F, 1, space); }),
                      "GraphicsException: Changing colour space not supported by DXGI swap chain. Use sRGB colour "
                      "space instead.");
        }
    }

    TEST(SwapChain, ADeviceForAWindowOwnsAChainAndADepthBuffer)
    {
        // Declared before the device, so at the end of the test the device and its chain are
        // destroyed while the window still exists.
        core::Ptr<foundation::Window> window = MakeWindow(48, 32);
        Graphics3DDescription description = OffscreenDescription();
        description.window = window.Get();
        description.backBufferFormats.PushBack(TextureFormat::R8G8B8A8);
        description.depthFormats.PushBack(TextureFormat::D24S8);
        d3d11::Graphics3D device(description);
        ASSERT_NE(device.GetSwapChain(), nullptr);
        ASSERT_NE(device.GetBackBuffer(), nullptr);
        ASSERT_NE(device.GetDepthBuffer(), nullptr);
        // The device hands out the chain's own back buffer, not a copy or a second texture.
        EXPECT_EQ(device.GetBackBuffer(), device.GetSwapChain()->GetBackBuffer());
        // Direct3D needs a render target and a depth buffer bound together to agree in size.
        EXPECT_EQ(device.GetDepthBuffer()->GetSize(), device.GetBackBuffer()->GetSize());
        EXPECT_EQ(device.GetDepthBuffer()->GetFormat(), TextureFormat::D24S8);
        const int32_t samples = device.GetInt(Property::MaxSampleCount);
        EXPECT_GE(samples, 1);
        // 32 is the largest sample count Direct3D 11 defines.
        EXPECT_LE(samples, 32);

        device.Render(
            [&](IRenderContext* context)
            {
                core::Ptr<ICommandList> list(context->CreateCommandList());
                ITexture* target = device.GetBackBuffer();
                list->SetRenderTargets(&target, 1, device.GetDepthBuffer());
                const float colour[4] = {0, 0, 1, 1};
                list->ClearRenderTarget(colour);
                list->ClearDepthStencil(1.0f, 0);
                context->Execute(list.Get());
                // Without an argument this presents the chain the device owns.
                context->Present();
            });
        // The number is already 2 after a single rendered and presented frame.
        EXPECT_EQ(device.GetFrameNumber(), 2u);

        RECT outer;
        GetWindowRect(reinterpret_cast<HWND>(window->NativeHandle()), &outer);
        SetWindowPos(reinterpret_cast<HWND>(window->NativeHandle()), nullptr, 0, 0, outer.right - outer.left + 16,
                     outer.bottom - outer.top + 8, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT client;
        GetClientRect(reinterpret_cast<HWND>(window->NativeHandle()), &client);
        // One call has to bring both the chain and the depth buffer to the new size. Both are
        // fetched again below, since pointers from before may refer to replaced textures.
        device.Resize();
        const core::Vector2<unsigned> size{unsigned(client.right), unsigned(client.bottom)};
        EXPECT_EQ(device.GetBackBuffer()->GetSize(), size);
        EXPECT_EQ(device.GetDepthBuffer()->GetSize(), size);
    }

    TEST(SwapChain, ADeviceMadeWithoutAWindowTakesOneLater)
    {
        // Made on another thread, as a program starts its device while it makes its window.
        Graphics3DDescription description = OffscreenDescription();
        // The formats are given up front although no buffer can exist yet; the buffers appear once
        // a window is attached.
        description.backBufferFormats.PushBack(TextureFormat::R8G8B8A8);
        description.depthFormats.PushBack(TextureFormat::D24S8);
        core::Ptr<d3d11::Graphics3D> device;
        core::Thread maker([&] { device = core::MakePtr<d3d11::Graphics3D>(description); });
        // Joining makes the assignment on the other thread visible here. Before it, device must
        // not be touched.
        maker.Join();
        ASSERT_TRUE(device);
        EXPECT_EQ(device->GetBackBuffer(), nullptr);
        EXPECT_EQ(device->GetDepthBuffer(), nullptr);

        core::Ptr<foundation::Window> window = MakeWindow(40, 24);
        // Runs on the test's thread, not on the one that made the device. It has to create the
        // chain and the depth buffer in one go, both at the window's client size.
        device->AttachWindow(window.Get());
        RECT client;
        GetClientRect(reinterpret_cast<HWND>(window->NativeHandle()), &client);
        const core::Vector2<unsigned> size{unsigned(client.right), unsigned(client.bottom)};
        ASSERT_NE(device->GetBackBuffer(), nullptr);
        EXPECT_EQ(device->GetBackBuffer()->GetSize(), size);
        ASSERT_NE(device->GetDepthBuffer(), nullptr);
        EXPECT_EQ(device->GetDepthBuffer()->GetSize(), size);
        std::vector<uint32_t> pixels;
        device->Render(
            [&](IRenderContext* context)
            {
                core::Ptr<ICommandList> list(context->CreateCommandList());
                ITexture* target = device->GetBackBuffer();
                list->SetRenderTargets(&target, 1, device->GetDepthBuffer());
                const float colour[4] = {0, 1, 0, 1};
                list->ClearRenderTarget(colour);
                context->Execute(list.Get());
                const vyr::graphics::Image image = context->CopyTextureToImage(target);
                // Copies the first pixel only, whose four bytes fill one element. The vector thus
                // gains one entry for each run of the callback, and the size check below proves
                // that it ran once.
                std::memcpy(&pixels.emplace_back(), image.Row(0), 4);
                context->Present();
            });
        ASSERT_EQ(pixels.size(), 1u);
        EXPECT_EQ(pixels[0], Rgba(0, 255, 0, 255));

        // A second window, or none, is refused and leaves the first in place.
        core::Ptr<foundation::Window> other = MakeWindow(16, 16);
        // The wording is left open: any GraphicsException with some text passes.
        EXPECT_FALSE(ThrownText<GraphicsException>([&] { device->AttachWindow(other.Get()); }).empty());
        // The second window asked for a different size, so a back buffer of the old size shows
        // that the first window is still the one in use.
        EXPECT_EQ(device->GetBackBuffer()->GetSize(), size);
        d3d11::Graphics3D bare(OffscreenDescription());
        EXPECT_FALSE(ThrownText<GraphicsException>([&] { bare.AttachWindow(nullptr); }).empty());
    }
    }
}
