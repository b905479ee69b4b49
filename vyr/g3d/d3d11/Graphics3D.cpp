/*
 * Creates the Direct3D 11 device and serves as the factory for the other objects of the back end.
 * Creation goes from DXGI factory to adapter, device and context, then to the optional 11.1
 * interfaces, and ends with swap chain and depth buffer if there is a window; otherwise
 * AttachWindow can add them later. The texture factories turn images into lists of pixel pointers
 * and pitches, one list per slice. Rendering and texture reads run through a RenderContext that
 * lives for a single call.
 */
#include "vyr/g3d/d3d11/Graphics3D.h"

#include "core/Format.h"
#include "core/Log.h"
#include "core/SystemError.h"
#include "core/WideString.h"
#include "vyr/foundation/Window.h"
#include "vyr/g3d/GraphicsException.h"
#include "vyr/g3d/d3d11/Buffers.h"
#include "vyr/g3d/d3d11/Direct3D.h"
#include "vyr/g3d/d3d11/FormatMapping.h"
#include "vyr/g3d/d3d11/PipelineState.h"
#include "vyr/g3d/d3d11/RenderContext.h"
#include "vyr/g3d/d3d11/Shader.h"
#include "vyr/g3d/d3d11/SwapChain.h"
#include "vyr/g3d/d3d11/Texture.h"
#include "vyr/graphics/Image.h"

#include <cstring>

namespace vyr::g3d::d3d11
{
    namespace
    {
        // Joins the two halves of an adapter id into one number that can be compared with the id
        // in the description: high part 1 and low part 2 give 4294967298.
        int64_t LuidValue(const LUID& luid) noexcept
        {
            return int64_t((uint64_t(uint32_t(luid.HighPart)) << 32) | luid.LowPart);
        }

        core::Vector2<unsigned> ClientSizeOf(vyr::foundation::Window* window)
        {
            // Negative sizes count as 0, because -1 converted to unsigned would ask for a texture
            // 4294967295 pixels wide.
            const vyr::foundation::Window::Impl* impl = window->GetImpl();
            return {unsigned(impl->clientWidth > 0 ? impl->clientWidth : 0),
                    unsigned(impl->clientHeight > 0 ? impl->clientHeight : 0)};
        }

        // Images handed to the texture factories give at most this many levels.
        constexpr uint32_t MaxImageLevels = 16;
    }

    Graphics3D::Graphics3D(const Graphics3DDescription& description)
    {
        // Every core exception raised during creation leaves as a GraphicsException with the same
        // text, so callers have one type to catch.
        try
        {
            Create(description);
        }
        catch (const core::Exception& exception)
        {
            const core::String text = exception.Text();
            CORE_LOG_ERROR(core::FormatToString("D3D11 graphics creation failed: {0}", text));
            // The destructor does not run when a constructor throws, so the release order is set
            // here: what was built on the device goes before it, and factory and adapter go last.
            m_depthBuffer.Reset();
            m_swapChain.Reset();
            m_context1.Reset();
            m_context.Reset();
            m_device1.Reset();
            m_device.Reset();
            m_factory.Reset();
            m_adapter.Reset();
            throw GraphicsException(text.View());
        }
    }

    void Graphics3D::Create(const Graphics3DDescription& description)
    {
        // The settings are stored before anything is created because CreateWindowBuffers reads
        // them from the members, possibly much later through AttachWindow.
        m_flags = description.flags;
        m_window = description.window;
        // Only the first format of each list is used. An empty list of back buffer formats leaves
        // the member's value as it is, while an empty list of depth formats means no depth buffer
        // at all.
        if (!description.backBufferFormats.IsEmpty())
            m_backBufferFormat = description.backBufferFormats[0];
        m_fullScreen = (description.flags & Graphics3DDescription::FullScreen) != 0;
        m_hasDepthFormat = !description.depthFormats.IsEmpty();
        if (m_hasDepthFormat)
            m_depthFormat = description.depthFormats[0];
        m_sampleCount = description.sampleCount;
        m_colourSpace = description.colourSpace;
        if (m_sampleCount == 0)
            core::ThrowInvalidArgument();

        CheckResult(CreateDXGIFactory1(__uuidof(IDXGIFactory2), reinterpret_cast<void**>(m_factory.ReleaseAndGetAddressOf())));
        ChooseAdapter(description);

        // Ordered from highest to lowest, since Direct3D takes the first level in the list that
        // the adapter supports.
        static constexpr D3D_FEATURE_LEVEL Levels[] = {
            D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0,
            D3D_FEATURE_LEVEL_9_3,  D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_1,
        };
        const UINT creationFlags = (description.flags & Graphics3DDescription::DebugDevice) != 0
                                       ? D3D11_CREATE_DEVICE_DEBUG
                                       : 0;
        D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_9_1;
        // Given an adapter, Direct3D insists on the driver type UNKNOWN and refuses HARDWARE.
        // Device and immediate context come from this one call.
        CheckResult(D3D11CreateDevice(m_adapter.Get(),
                                      m_adapter.Get() != nullptr ? D3D_DRIVER_TYPE_UNKNOWN : D3D_DRIVER_TYPE_HARDWARE,
                                      nullptr, creationFlags, Levels, UINT(sizeof(Levels) / sizeof(Levels[0])),
                                      D3D11_SDK_VERSION, m_device.ReleaseAndGetAddressOf(), &level,
                                      m_context.ReleaseAndGetAddressOf()));
        m_featureLevel = uint32_t(level);

        // The 11.1 interfaces are optional. If one is missing, that is only logged and its pointer
        // stays null, which Supports later tests for; creation goes on either way.
        HRESULT result = m_device->QueryInterface(__uuidof(ID3D11Device1),
                                                  reinterpret_cast<void**>(m_device1.ReleaseAndGetAddressOf()));
        if (result == E_NOINTERFACE)
            CORE_LOG_PLAIN("D3D11.1 not supported");
        else if (FAILED(result))
            CORE_LOG_ERROR(core::FormatToString("Failed to query D3D11.1 device: {0}",
                                                core::ErrorNames::HResultText(int32_t(result))));
        else
        {
            result = m_context->QueryInterface(__uuidof(ID3D11DeviceContext1),
                                               reinterpret_cast<void**>(m_context1.ReleaseAndGetAddressOf()));
            if (result == E_NOINTERFACE)
                CORE_LOG_PLAIN("D3D11.1 not supported");
            else if (FAILED(result))
                CORE_LOG_ERROR(core::FormatToString("Failed to query D3D11.1 device context: {0}",
                                                    core::ErrorNames::HResultText(int32_t(result))));
            else
                CORE_LOG_PLAIN("D3D11.1 is enabled");
        }

        // The address in the name tells several devices apart in debug output.
        const core::String name =
            core::FormatToString("D3D11 Device @ {0}", static_cast<const void*>(m_device.Get()));
        SetDebugName(m_device.Get(), name.View());

        // Comes last because the swap chain and the depth buffer are built on the finished device.
        if (m_window != nullptr)
            CreateWindowBuffers();
    }

    void Graphics3D::CreateWindowBuffers()
    {
        // Of the device flags, only full screen and waiting for the vertical blank are passed on
        // to the swap chain; the others are masked out.
        m_swapChain.Reset(new SwapChain(this, m_window, m_backBufferFormat, m_sampleCount, m_colourSpace,
                                        m_flags & (Graphics3DDescription::FullScreen |
                                                   Graphics3DDescription::WaitForVerticalBlank)));
        if (m_hasDepthFormat)
            CreateDepthBuffer();
    }

    // Gives a device created without a window its swap chain and depth buffer, using the formats,
    // sample count and flags stored at creation. A device takes one window, and a second call
    // after a success raises.
    void Graphics3D::AttachWindow(vyr::foundation::Window* window)
    {
        if (window == nullptr || m_window != nullptr)
            throw GraphicsException("the device has a window already, or none was given");
        // Set before the buffers are made, since both of them read the window from this member.
        m_window = window;
        try
        {
            CreateWindowBuffers();
        }
        catch (const core::Exception& exception)
        {
            // Puts the device back into its state without a window, so that AttachWindow can be
            // called again after a failure.
            m_depthBuffer.Reset();
            m_swapChain.Reset();
            m_window = nullptr;
            const core::String text = exception.Text();
            CORE_LOG_ERROR(core::FormatToString("D3D11 swap chain creation failed: {0}", text));
            throw GraphicsException(text.View());
        }
    }

    void Graphics3D::ChooseAdapter(const Graphics3DDescription& description)
    {
        // Holds a reference to each adapter during the search, which keeps the plain pointer in
        // chosen valid until it gets a reference of its own.
        core::Array<core::ComPtr<IDXGIAdapter>> adapters;
        IDXGIAdapter* chosen = nullptr;
        for (UINT index = 0;; ++index)
        {
            core::ComPtr<IDXGIAdapter> adapter;
            const HRESULT result = m_factory->EnumAdapters(index, adapter.ReleaseAndGetAddressOf());
            // This result is the normal end of the enumeration; any other failure raises.
            if (result == DXGI_ERROR_NOT_FOUND)
                break;
            if (FAILED(result))
                throw GraphicsException("enum adapters failed");
            DXGI_ADAPTER_DESC adapterDescription;
            if (FAILED(adapter->GetDesc(&adapterDescription)))
                throw GraphicsException("get adapter desc failed");
            const int64_t luid = LuidValue(adapterDescription.AdapterLuid);
            // Every adapter is logged, not just the chosen one. The shift by 20 turns bytes into
            // megabytes: 8589934592 becomes 8192.
            CORE_LOG_PLAIN(core::FormatToString("adapter {0} (id {1}): '{2}' vram {3}MB sysram {4}MB", index, luid,
                                                core::Utf16ToUtf8(adapterDescription.Description),
                                                uint64_t(adapterDescription.DedicatedVideoMemory) >> 20,
                                                uint64_t(adapterDescription.DedicatedSystemMemory) >> 20));
            // The first match wins. The pointer has to be taken before the adapter is moved into
            // the array on the next step.
            if (description.explicitAdapter && chosen == nullptr && luid == description.adapterLuid.Value())
                chosen = adapter.Get();
            adapters.PushBack(std::move(adapter));
        }
        if (adapters.IsEmpty())
            throw GraphicsException("no graphics adapters available");
        // An id that is not found is no error: it is logged as a warning and the first adapter is
        // used. DXGI lists the one that shows the primary desktop first.
        if (chosen == nullptr)
        {
            if (description.explicitAdapter)
                CORE_LOG_WARNING(core::FormatToString("adapter luid {0} was explicitly specified, but was not found by "
                                                      "enumerating adapters. falling back to default adapter.",
                                                      description.adapterLuid.Value()));
            chosen = adapters[0].Get();
        }
        // The array gives up its references when the function returns. This adds one for the
        // member, and Attach takes it over without counting again.
        chosen->AddRef();
        m_adapter.Attach(chosen);
    }

    void Graphics3D::CreateDepthBuffer()
    {
        // Releases the old buffer first, so that two full-size depth buffers are not held at the
        // same time. If the creation below raises, the device is left without one.
        m_depthBuffer.Reset();
        // Takes its size from the window's client area and its sample count from the same member
        // as the swap chain, because Direct3D needs colour and depth targets bound together to
        // agree in samples.
        m_depthBuffer.Reset(new Texture(this, Texture::Kind::Plain, ClientSizeOf(m_window), m_depthFormat,
                                        ColourSpace::Raw, TextureFlags::DepthStencil, m_sampleCount, 1, 1, nullptr,
                                        nullptr));
    }

    Graphics3D::~Graphics3D()
    {
        // The context holds references to whatever is bound to it. Unbinding and clearing the
        // state drops them, and the flush lets Direct3D carry out destruction it had put off.
        if (m_context.Get() != nullptr)
        {
            m_context->OMSetRenderTargets(0, nullptr, nullptr);
            m_context->Flush();
            m_context->ClearState();
        }
        m_context1.Reset();
        m_context.Reset();
        m_swapChain.Reset();
        // The report is asked of the device, so it has to come before the device is released. What
        // this object still holds at that point, such as the depth buffer, is listed too.
        if ((m_flags & Graphics3DDescription::ReportLiveObjects) != 0 && m_device.Get() != nullptr)
        {
            // A destructor cannot raise: a device without the debug layer
            // reports that in the log instead.
            core::ComPtr<ID3D11Debug> debug;
            const HRESULT result =
                m_device->QueryInterface(__uuidof(ID3D11Debug), reinterpret_cast<void**>(debug.ReleaseAndGetAddressOf()));
            if (SUCCEEDED(result))
                debug->ReportLiveDeviceObjects(D3D11_RLDO_DETAIL);
            else
                CORE_LOG_ERROR(core::FormatToString("Live objects cannot be reported without the debug layer: {0}",
                                                    core::ErrorNames::HResultText(int32_t(result))));
        }
        m_depthBuffer.Reset();
        m_device1.Reset();
        m_device.Reset();
        m_factory.Reset();
        m_adapter.Reset();
    }

    bool Graphics3D::Supports(Feature feature)
    {
        const uint8_t code = uint8_t(feature);
        if (feature == Feature::RectangleClears)
        {
            // A negative value means not tested yet. The test makes textures and waits for the
            // GPU, so it runs at the first question only and its answer is kept. Without an 11.1
            // context the answer is no, and no test is run.
            if (m_rectangleClears < 0)
                m_rectangleClears = m_context1.Get() != nullptr && ClearViewWorks() ? 1 : 0;
            return m_rectangleClears == 1;
        }
        // The other features are judged by their code alone, without asking the device.
        return code < 12;
    }

    bool Graphics3D::ClearViewWorks()
    {
        // Some systems (Wine among them) offer the 11.1 interfaces with a
        // ClearView that does nothing: one pixel cleared and read back tells.
        try
        {
            D3D11_TEXTURE2D_DESC description = {};
            description.Width = 1;
            description.Height = 1;
            description.MipLevels = 1;
            description.ArraySize = 1;
            description.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
            description.SampleDesc.Count = 1;
            description.Usage = D3D11_USAGE_DEFAULT;
            description.BindFlags = D3D11_BIND_RENDER_TARGET;
            core::ComPtr<ID3D11Texture2D> target;
            CheckResult(m_device->CreateTexture2D(&description, nullptr, target.ReleaseAndGetAddressOf()));
            core::ComPtr<ID3D11RenderTargetView> view;
            CheckResult(m_device->CreateRenderTargetView(target.Get(), nullptr, view.ReleaseAndGetAddressOf()));
            // The description is reused so that size and format stay equal, as CopyResource
            // requires. A staging texture may have no binding, hence the 0.
            description.Usage = D3D11_USAGE_STAGING;
            description.BindFlags = 0;
            description.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
            core::ComPtr<ID3D11Texture2D> staging;
            CheckResult(m_device->CreateTexture2D(&description, nullptr, staging.ReleaseAndGetAddressOf()));

            // The immediate context must not be used by two threads at once, so the lock covers
            // everything from the first clear to the unmapping. The creation calls above go to the
            // device, which may be used from several threads.
            core::SRWLockGuard guard(m_contextLock);
            static constexpr float Clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            static constexpr float White[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            const D3D11_RECT rectangle = {0, 0, 1, 1};
            // Sets the pixel to zero first, so that leftover memory that happens to be white
            // cannot pass for a working ClearView.
            m_context1->ClearRenderTargetView(view.Get(), Clear);
            m_context1->ClearView(view.Get(), White, &rectangle, 1);
            m_context1->CopyResource(staging.Get(), target.Get());
            D3D11_MAPPED_SUBRESOURCE mapped;
            // Mapping for reading waits until the GPU has finished the clears and the copy.
            CheckResult(m_context1->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped));
            // White is 255 in each of the four bytes, so the pixel reads as 0xFFFFFFFF in any byte
            // order. A ClearView without effect leaves 0.
            const bool cleared = *static_cast<const uint32_t*>(mapped.pData) == 0xFFFFFFFFu;
            m_context1->Unmap(staging.Get(), 0);
            if (!cleared)
                CORE_LOG_PLAIN("D3D11.1 ClearView has no effect here; rectangle clears are not offered");
            return cleared;
        }
        catch (const core::Exception& exception)
        {
            // A test that fails counts as a no, and Supports keeps that answer just like a
            // measured one.
            CORE_LOG_ERROR(core::FormatToString("Testing D3D11.1 ClearView failed: {0}", exception.Text()));
            return false;
        }
    }

    int32_t Graphics3D::GetInt(Property property)
    {
        if (property != Property::MaxSampleCount)
            return 0;
        // Answered for the back buffer format and colour space of this device; other formats may
        // allow a different count.
        const DXGI_FORMAT format = MapTextureFormat(m_backBufferFormat, m_colourSpace);
        // Goes down from 32 so that the first count that works is the highest. An unsupported
        // count still succeeds but reports 0 levels: if 8 is the best, 32 to 9 all report 0 and 8
        // is returned.
        for (UINT count = 32; count >= 1; --count)
        {
            UINT levels = 0;
            CheckResult(m_device->CheckMultisampleQualityLevels(format, count, &levels));
            if (levels > 0)
                return int32_t(count);
        }
        return 0;
    }

    // Video memory is given here in bytes and not by GetInt, which returns 0 for it: 4 GB and more
    // would not fit into 32 bits. Properties without a number give 0.
    uint64_t Graphics3D::GetInt64(Property property)
    {
        if (property == Property::MaxSampleCount)
            return uint64_t(GetInt(property));
        if (property != Property::VideoMemory)
            return 0;
        DXGI_ADAPTER_DESC description;
        if (FAILED(m_adapter->GetDesc(&description)))
            throw GraphicsException("get adapter desc failed");
        return uint64_t(description.DedicatedVideoMemory);
    }

    core::String Graphics3D::GetString(Property property)
    {
        // Other properties give an empty string, not an exception.
        if (property != Property::AdapterName)
            return core::String();
        DXGI_ADAPTER_DESC description;
        if (FAILED(m_adapter->GetDesc(&description)))
            throw GraphicsException("get adapter desc failed");
        return core::Utf16ToUtf8(description.Description);
    }

    ISwapChain* Graphics3D::GetSwapChain()
    {
        // Null as long as the device has no window.
        return m_swapChain.Get();
    }

    void Graphics3D::Resize()
    {
        if (m_window == nullptr)
            return;
        // The swap chain goes first, then the depth buffer is made anew at the current client
        // size. A pointer from an earlier GetDepthBuffer call no longer names the current buffer
        // after this.
        m_swapChain->Resize();
        if (m_depthBuffer)
            CreateDepthBuffer();
    }

    ITexture* Graphics3D::GetBackBuffer()
    {
        return m_swapChain ? m_swapChain->GetBackBuffer() : nullptr;
    }

    ITexture* Graphics3D::GetDepthBuffer()
    {
        return m_depthBuffer.Get();
    }

    ISwapChain* Graphics3D::CreateSwapChain(vyr::foundation::Window* window, TextureFormat format, uint32_t samples,
                                            ColourSpace colourSpace, uint64_t flags)
    {
        // The device keeps no record of this swap chain: GetSwapChain, GetBackBuffer and Resize
        // deal only with the one made for the device's own window.
        return new SwapChain(this, window, format, samples, colourSpace, flags);
    }

    IVertexShader* Graphics3D::CreateVertexShader(core::Stream* source, core::StringView name, ShaderLanguage language,
                                                  core::Function<core::Ptr<core::Stream>(const core::PathName&)> includeOpener)
    {
        return new VertexShader(this, m_device.Get(), source, name, language, std::move(includeOpener));
    }

    IPixelShader* Graphics3D::CreatePixelShader(core::Stream* source, core::StringView name, ShaderLanguage language,
                                                core::Function<core::Ptr<core::Stream>(const core::PathName&)> includeOpener)
    {
        return new PixelShader(this, m_device.Get(), source, name, language, std::move(includeOpener));
    }

    IShader* Graphics3D::CreateShader(IVertexShader* vertexShader, IPixelShader* pixelShader)
    {
        return new Shader(this, vertexShader, pixelShader);
    }

    IPipelineState* Graphics3D::CreatePipelineState(const PipelineDescription* description, IShader* shader,
                                                    uint64_t inputCount, const VertexInput* inputs)
    {
        if (description == nullptr)
            core::ThrowInvalidArgument();
        // The cast is unchecked, so the shader must come from this back end. The description is
        // passed by reference, which is why null had to be refused first.
        return new PipelineState(this, *description, static_cast<Shader*>(shader), inputCount, inputs);
    }

    IVertexBuffer* Graphics3D::CreateVertexBuffer(uint64_t byteSize, BufferFlags flags, const void* initialData)
    {
        return new VertexBuffer(this, byteSize, flags, initialData);
    }

    IIndexBuffer* Graphics3D::CreateIndexBuffer(uint64_t indexCount, uint8_t bytesPerIndex, BufferFlags flags,
                                                const void* initialData)
    {
        return new IndexBuffer(this, indexCount, bytesPerIndex, flags, initialData);
    }

    IConstantBuffer* Graphics3D::CreateConstantBuffer(uint64_t byteSize, BufferFlags flags, const void* initialData)
    {
        return new ConstantBuffer(this, byteSize, flags, initialData);
    }

    IConstantBuffer* Graphics3D::CreateConstantBuffer(IShader* shader, uint64_t index)
    {
        // A null shader passes through the cast as null and is refused by the constructor with
        // OutOfBounds.
        return new ConstantBuffer(this, static_cast<Shader*>(shader), index);
    }

    namespace
    {
        // Images give no more levels than a full chain can use: a full chain
        // given images must say how many it has, or Direct3D would read
        // levels the caller never gave.
        void CheckImageLevels(core::Vector2<unsigned> size, TextureFlags flags, uint32_t mipLevels,
                              const char* refusal)
        {
            // A level count of 0 asks for a full chain, yet only one image would be read. A 256 by
            // 256 texture has 9 levels, so 8 would have no data, and the call is refused. A 1 by 1
            // texture has a single level and passes, as does a texture whose further levels are
            // generated.
            if (mipLevels == 0 && !HasAny(flags, TextureFlags::GenerateMips) && FullMipChainLength(size) > 1)
                throw core::InvalidArgument(core::StringView::FromCString(refusal));
        }
    }

    ITexture* Graphics3D::CreateTexture(core::Vector2<unsigned> size, TextureFormat format, ColourSpace colourSpace,
                                        TextureFlags flags, uint32_t samples, uint32_t mipLevels,
                                        vyr::graphics::IImage* const* images)
    {
        if (images == nullptr)
            return new Texture(this, Texture::Kind::Plain, size, format, colourSpace, flags, samples, mipLevels, 1,
                               nullptr, nullptr);
        // With a count of 0 only the first image is read, while the texture still receives the 0
        // and works out its own number of levels.
        const uint32_t levels = mipLevels != 0 ? mipLevels : 1;
        // The arrays below have a fixed length, and this check keeps the loop inside them.
        if (levels > MaxImageLevels)
            throw core::InvalidArgument("a texture given images has at most 16 mip levels");
        CheckImageLevels(size, flags, mipLevels,
                         "a texture given images for a full mip chain has one for every mip: give the level count");
        // The views keep any pixels they own alive until the texture is made.
        vyr::graphics::MemoryImageView views[MaxImageLevels];
        const void* data[MaxImageLevels] = {};
        uint64_t pitches[MaxImageLevels] = {};
        for (uint32_t level = 0; level < levels; ++level)
        {
            if (images[level] == nullptr)
                throw core::InvalidArgument("a texture given images has one for every mip");
            views[level] = images[level]->View();
            data[level] = views[level].pixels;
            pitches[level] = views[level].pitch;
        }
        // The texture expects one list of levels per slice. With a single slice, the address of a
        // local pointer serves as a list of one. These lists end with this function, so the
        // constructor must be done with them when it returns.
        const void* const* dataList = data;
        const uint64_t* pitchList = pitches;
        return new Texture(this, Texture::Kind::Plain, size, format, colourSpace, flags, samples, mipLevels, 1,
                           &dataList, &pitchList);
    }

    ITexture* Graphics3D::CreateTexture(core::Vector2<unsigned> size, TextureFormat format, ColourSpace colourSpace,
                                        TextureFlags flags, uint32_t samples, uint32_t mipLevels,
                                        const void* const* levelData, const uint64_t* levelPitches)
    {
        // Wraps the lists for one slice as above, but a null list must stay null: the address of a
        // null pointer would look like data.
        return new Texture(this, Texture::Kind::Plain, size, format, colourSpace, flags, samples, mipLevels, 1,
                           levelData != nullptr ? &levelData : nullptr,
                           levelPitches != nullptr ? &levelPitches : nullptr);
    }

    ITexture* Graphics3D::CreateCubeTexture(core::Vector2<unsigned> size, TextureFormat format, ColourSpace colourSpace,
                                            TextureFlags flags, uint32_t samples, uint8_t mipLevels,
                                            const void* const* const* faceLevelData,
                                            const uint64_t* const* faceLevelPitches)
    {
        // A cube is passed on as six slices, so the caller's lists per face already have the
        // expected shape and need no wrapping.
        return new Texture(this, Texture::Kind::Cube, size, format, colourSpace, flags, samples, mipLevels, 6,
                           faceLevelData, faceLevelPitches);
    }

    ITexture* Graphics3D::CreateTextureArray(core::Vector2<unsigned> size, TextureFormat format,
                                             ColourSpace colourSpace, TextureFlags flags, uint32_t samples,
                                             uint64_t sliceCount, uint8_t mipLevels,
                                             vyr::graphics::IImage* const* const* images)
    {
        if (images == nullptr)
            return new Texture(this, Texture::Kind::Array, size, format, colourSpace, flags, samples, mipLevels,
                               sliceCount, nullptr, nullptr);
        // Bounds the products below: 65535 slices with 16 levels make 1048560 entries.
        if (sliceCount == 0 || sliceCount > 0xFFFF)
            throw core::InvalidArgument("A texture has from 1 to 65535 slices.");
        const uint32_t levels = mipLevels != 0 ? mipLevels : 1;
        if (levels > MaxImageLevels)
            throw core::InvalidArgument("a texture array given images has at most 16 mip levels");
        CheckImageLevels(size, flags, mipLevels,
                         "a texture array given images for a full mip chain has one for every mip: give the level "
                         "count");
        core::Array<vyr::graphics::MemoryImageView> views;
        core::Array<const void*> data;
        core::Array<uint64_t> pitches;
        // Each of the three arrays is one flat table with the levels of a slice side by side. They
        // get their full size up front because the lists built below point into them, and growing
        // an array later could move its contents.
        views.Resize(sliceCount * levels);
        data.Resize(sliceCount * levels);
        pitches.Resize(sliceCount * levels);
        core::Array<const void* const*> dataLists;
        core::Array<const uint64_t*> pitchLists;
        dataLists.Resize(sliceCount);
        pitchLists.Resize(sliceCount);
        for (uint64_t slice = 0; slice < sliceCount; ++slice)
        {
            // The list of a slice is checked before it is indexed; its images are checked one by
            // one in the inner loop.
            if (images[slice] == nullptr)
                throw core::InvalidArgument("a texture array given images has one for every slice and mip");
            for (uint32_t level = 0; level < levels; ++level)
            {
                vyr::graphics::IImage* image = images[slice][level];
                if (image == nullptr)
                    throw core::InvalidArgument("a texture array given images has one for every slice and mip");
                // With 4 levels per slice, slice 2 and level 1 land in entry 9.
                const uint64_t entry = slice * levels + level;
                // The view is stored in the table before its pointer is taken, so any pixels it
                // owns stay alive until the texture is made.
                views[entry] = image->View();
                data[entry] = views[entry].pixels;
                pitches[entry] = views[entry].pitch;
            }
            // Points at the first level of this slice; with 4 levels, slice 2 starts at entry 8.
            dataLists[slice] = data.Data() + slice * levels;
            pitchLists[slice] = pitches.Data() + slice * levels;
        }
        return new Texture(this, Texture::Kind::Array, size, format, colourSpace, flags, samples, mipLevels,
                           sliceCount, dataLists.Data(), pitchLists.Data());
    }

    void Graphics3D::ReadTexture(ITexture* texture, ReadTextureCallback callback)
    {
        // The context exists for this one read and is gone when the call returns.
        RenderContext context(this);
        context.ReadTexture(texture, std::move(callback));
    }

    ISampler* Graphics3D::CreateSampler(const SamplerDescription* description)
    {
        if (description == nullptr)
            core::ThrowInvalidArgument();
        return new Sampler(this, *description);
    }

    void Graphics3D::Render(core::Function<void(IRenderContext*)> function)
    {
        // A throwing function leaves the frame uncounted; the context goes
        // with the unwinding.
        RenderContext context(this);
        // The context is a local object, so the function must not keep the pointer it is given.
        function(&context);
        ++m_frameNumber;
    }

    // Hands out one staging texture for reading back and keeps it while the same description is
    // asked for, which spares a creation for each read. The device stays the owner, and a call
    // with another description releases the texture returned before.
    ID3D11Texture2D* Graphics3D::ReadStaging(const D3D11_TEXTURE2D_DESC& description)
    {
        // The description is kept as raw bytes; this makes sure that the copy below fits into
        // them.
        static_assert(sizeof description <= sizeof m_readStagingDescription);
        // Comparing bytes is exact here, since the structure consists of 32-bit fields with no
        // padding between them.
        if (!m_readStaging || std::memcmp(&m_readStagingDescription, &description, sizeof description) != 0)
        {
            m_readStaging.Reset();
            CheckResult(m_device->CreateTexture2D(&description, nullptr, m_readStaging.ReleaseAndGetAddressOf()));
            // Recorded only after the creation has succeeded. If it raises, the pointer is empty
            // and the next call creates again, whatever the old description says.
            std::memcpy(m_readStagingDescription, &description, sizeof description);
        }
        return m_readStaging.Get();
    }

    bool Graphics3D::IsDeviceLost() noexcept
    {
        // Without a device the answer is false. Direct3D returns S_OK for as long as the device
        // works and the reason for the loss afterwards.
        return m_device && m_device->GetDeviceRemovedReason() != S_OK;
    }
}
