/*
 * Turns the framework's texture and sampler descriptions into Direct3D 11 objects. One texture
 * constructor hands over to Construct, which settles format, usage and bind flags, creates the
 * resource, makes the views on it and last fills the mip chain if asked; the other wraps a texture
 * that already exists and gives it a render-target view. Both constructors log a framework
 * exception, release what was made and raise a GraphicsException instead. Device calls run without
 * a lock, while work on the immediate context takes the device's context lock. Samplers are built
 * from small mapping functions that throw on values they have no Direct3D equivalent for.
 */
#include "vyr/g3d/d3d11/Texture.h"

#include "core/Array.h"
#include "core/Format.h"
#include "core/Lock.h"
#include "core/Log.h"
#include "vyr/g3d/GraphicsException.h"
#include "vyr/g3d/d3d11/Direct3D.h"
#include "vyr/g3d/d3d11/FormatMapping.h"
#include "vyr/g3d/d3d11/Graphics3D.h"

#include <cfloat>

namespace vyr::g3d::d3d11
{
    uint32_t FullMipChainLength(core::Vector2<unsigned> size) noexcept
    {
        const unsigned largest = size.x > size.y ? size.x : size.y;
        // __builtin_clz is undefined for 0, so an empty size has to leave before it.
        if (largest == 0)
            return 1;
        // The bit length of the larger side. For 1024 x 256, 1024 has 21 leading zeros, so 32 - 21
        // = 11 levels (1024 down to 1); 1000 has 22, so 10 levels.
        return 32u - uint32_t(__builtin_clz(largest));
    }

    namespace
    {
        bool Has(TextureFlags flags, TextureFlags bit) noexcept
        {
            return HasAny(flags, bit);
        }

        // The formats with stencil bits; the read-only depth view adds the stencil flag for these
        // alone.
        bool HasReadOnlyStencil(TextureFormat format) noexcept
        {
            return format == TextureFormat::D24S8 || format == TextureFormat::D32FS8;
        }
    }

    // The initialiser list stores the request as given. Construct later overwrites m_sampleCount,
    // m_arraySize and m_levelCount with what the texture really gets, while m_mipCount keeps the
    // requested number, 0 included.
    Texture::Texture(Graphics3D* device, Kind kind, core::Vector2<unsigned> size, TextureFormat format,
                     ColourSpace colourSpace, TextureFlags flags, uint32_t samples, uint32_t mipLevels,
                     uint64_t slices, const void* const* const* levelData, const uint64_t* const* levelPitches)
        : m_device(device), m_size(size), m_format(format), m_colourSpace(colourSpace), m_flags(flags),
          m_mipCount(uint8_t(mipLevels)), m_sampleCount(samples)
    {
        try
        {
            // The initialiser has already cut mipLevels to 8 bits, so this looks at the parameter,
            // not the member: 256 would have become 0 and silently asked for a full chain.
            if (mipLevels > 0xFF)
                throw core::InvalidArgument("A texture has at most 255 mip levels.");
            Construct(kind, slices, levelData, levelPitches);
        }
        catch (const core::Exception& exception)
        {
            CORE_LOG_ERROR(core::FormatToString("Texture creation failed: {0}", exception.Text()));
            // Views are released before the texture they refer to. The destructor does not run for
            // an object whose constructor throws, so cleaning up belongs here.
            m_readOnlyDepthStencilView.Reset();
            m_depthStencilView.Reset();
            m_renderTargetView.Reset();
            m_shaderResourceView.Reset();
            m_texture.Reset();
            throw GraphicsException();
        }
    }

    // Relies on the members set by the constructor's initialiser list. It may throw at any stage,
    // even after the texture and some views exist; the constructor's handler drops them. The mip
    // step comes last because it works through the shader resource view.
    void Texture::Construct(Kind kind, uint64_t slices, const void* const* const* levelData,
                            const uint64_t* const* levelPitches)
    {
        const bool renderTarget = Has(m_flags, TextureFlags::RenderTarget);
        const bool depthStencil = Has(m_flags, TextureFlags::DepthStencil);
        const bool shaderResource = Has(m_flags, TextureFlags::ShaderResource);
        const bool generateMips = Has(m_flags, TextureFlags::GenerateMips);

        // Depth buffers that are also sampled are stored typeless so that a
        // depth view and a colour view can both be made of them.
        DXGI_FORMAT format;
        if (depthStencil && shaderResource)
            format = m_format == TextureFormat::D24S8 ? DXGI_FORMAT_R24G8_TYPELESS
                                                      : MapTextureFormat(m_format, ColourSpace::Raw);
        else
            format = MapTextureFormat(m_format, m_colourSpace);

        D3D11_TEXTURE2D_DESC description = {};
        // The first match wins, so Dynamic overrides the rest. Targets and generated mips need
        // DEFAULT because the GPU writes to them. With none of these flags the texture is
        // IMMUTABLE and its contents must come with its creation.
        if (Has(m_flags, TextureFlags::Dynamic))
            description.Usage = D3D11_USAGE_DYNAMIC;
        else if (renderTarget || depthStencil || generateMips)
            description.Usage = D3D11_USAGE_DEFAULT;
        else if (Has(m_flags, TextureFlags::CPURead | TextureFlags::CPUWrite))
            description.Usage = D3D11_USAGE_STAGING;
        else
            description.Usage = D3D11_USAGE_IMMUTABLE;

        // Direct3D 11 does not allow one texture to be bound both as a render target and as a
        // depth buffer.
        if (renderTarget && depthStencil)
            core::ThrowInvalidArgument();
        if (renderTarget)
            description.BindFlags |= D3D11_BIND_RENDER_TARGET;
        if (depthStencil)
            description.BindFlags |= D3D11_BIND_DEPTH_STENCIL;
        // Targets are readable by shaders only on request. Other textures get the binding even
        // without the ShaderResource flag, except staging ones, for which Direct3D accepts no bind
        // flags at all.
        if (renderTarget || depthStencil)
        {
            if (shaderResource)
                description.BindFlags |= D3D11_BIND_SHADER_RESOURCE;
        }
        else if (description.Usage != D3D11_USAGE_STAGING)
            description.BindFlags |= D3D11_BIND_SHADER_RESOURCE;

        if (Has(m_flags, TextureFlags::CPURead))
            description.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        else if (Has(m_flags, TextureFlags::CPUWrite))
            description.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;

        if (generateMips)
        {
            // Direct3D demands both bindings for GENERATE_MIPS: it reads one level as a shader
            // resource and renders the next. The local renderTarget stays false, so no
            // render-target view is made on this account.
            description.BindFlags |= D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
            description.MiscFlags |= D3D11_RESOURCE_MISC_GENERATE_MIPS;
        }

        // Checked before the narrowing below: 65536 slices would be stored in the 16-bit
        // m_arraySize as 0.
        if (slices == 0 || slices > 0xFFFF)
            throw core::InvalidArgument("A texture has from 1 to 65535 slices.");
        m_arraySize = uint16_t(slices);
        description.Width = m_size.x;
        description.Height = m_size.y;
        description.MipLevels = m_mipCount;
        description.ArraySize = UINT(slices);
        description.Format = format;
        if (kind == Kind::Cube)
            description.MiscFlags |= D3D11_RESOURCE_MISC_TEXTURECUBE;

        description.SampleDesc.Count = 1;
        description.SampleDesc.Quality = 0;
        // Multisampling applies to render targets and depth buffers. A request for 4 samples on an
        // ordinary sampled texture ends as 1, and so does a request for 0.
        if ((renderTarget || depthStencil) && m_sampleCount > 1)
        {
            description.SampleDesc.Count = m_sampleCount;
            description.SampleDesc.Quality = m_device->MultisampleQuality();
        }
        // Written back so that GetSampleCount reports what was created rather than what was asked
        // for.
        m_sampleCount = description.SampleDesc.Count;
        const bool multisampled = m_sampleCount > 1;

        // Direct3D takes MipLevels 0 as a full chain but the data loop needs the real number. A
        // 256 x 256 texture with m_mipCount 0 has 9 levels.
        m_levelCount = m_mipCount != 0 ? m_mipCount : FullMipChainLength(m_size);

        // Initial contents: subresource slice * levels + level takes entry
        // level of the slice's list. Every entry must be there: Direct3D reads
        // as many as the texture has subresources.
        core::Array<D3D11_SUBRESOURCE_DATA> initialData;
        // With a single level, a null first entry counts as no data at all. With several levels it
        // does not: the loop below then throws on the gap.
        const bool noData = levelData == nullptr ||
                            (m_levelCount == 1 && (levelData[0] == nullptr || levelData[0][0] == nullptr));
        // Generated chains get no initial data, since that would need every level; their first
        // level is uploaded after creation.
        if (!generateMips && !noData)
        {
            if (levelPitches == nullptr)
                throw core::InvalidArgument("A texture given initial data needs the row pitch of every level.");
            initialData.Reserve(slices * m_levelCount);
            // Slices outside, levels inside, to match Direct3D's subresource order: with 3 levels,
            // level 1 of slice 2 is entry 2 * 3 + 1 = 7.
            for (uint64_t slice = 0; slice < slices; ++slice)
            {
                if (levelData[slice] == nullptr || levelPitches[slice] == nullptr)
                    throw core::InvalidArgument("A texture given initial data has data for every slice.");
                for (uint32_t level = 0; level < m_levelCount; ++level)
                {
                    const void* data = levelData[slice][level];
                    const uint64_t pitch = levelPitches[slice][level];
                    if (data == nullptr)
                        throw core::InvalidArgument(
                            "A texture given initial data has data for every mip level, not for the first alone.");
                    // SysMemPitch is 32 bits wide; the cast below would turn a pitch of
                    // 0x100000010 into 16.
                    if (pitch > 0xFFFFFFFFu)
                        throw core::InvalidArgument("A texture's row pitch does not fit in 32 bits.");
                    // The last member, the slice pitch, has a meaning for 3D textures only, hence
                    // 0.
                    initialData.PushBack(D3D11_SUBRESOURCE_DATA{data, UINT(pitch), 0});
                }
            }
        }

        // A null data pointer leaves the contents undefined, which Direct3D accepts for every
        // usage but IMMUTABLE; there the creation fails.
        CheckResult(m_device->Device()->CreateTexture2D(
            &description, initialData.IsEmpty() ? nullptr : initialData.Data(), m_texture.ReleaseAndGetAddressOf()));

        // Tests the bind flag, not the shaderResource request, because the flag is also set for
        // ordinary textures and for generated mips.
        if (description.BindFlags & D3D11_BIND_SHADER_RESOURCE)
        {
            D3D11_SHADER_RESOURCE_VIEW_DESC view = {};
            // The sampled side of a D24S8 depth buffer: stored as R24G8_TYPELESS, its 24 depth
            // bits are read as the red channel and the stencil bits are ignored. The depth view
            // below takes its format from MapDepthFormat instead.
            view.Format = m_format == TextureFormat::D24S8 ? DXGI_FORMAT_R24_UNORM_X8_TYPELESS : format;
            if (kind == Kind::Cube)
            {
                view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
                view.TextureCube.MostDetailedMip = 0;
                // -1 stands for all levels from MostDetailedMip down, so it also holds when
                // m_mipCount is 0.
                view.TextureCube.MipLevels = UINT(-1);
            }
            else if (kind == Kind::Array)
            {
                if (multisampled)
                {
                    view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY;
                    view.Texture2DMSArray.FirstArraySlice = 0;
                    view.Texture2DMSArray.ArraySize = UINT(slices);
                }
                else
                {
                    view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
                    view.Texture2DArray.MostDetailedMip = 0;
                    view.Texture2DArray.MipLevels = UINT(-1);
                    view.Texture2DArray.FirstArraySlice = 0;
                    view.Texture2DArray.ArraySize = UINT(slices);
                }
            }
            else if (multisampled)
                view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DMS;
            else
            {
                view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
                view.Texture2D.MostDetailedMip = 0;
                view.Texture2D.MipLevels = UINT(-1);
            }
            CheckResult(m_device->Device()->CreateShaderResourceView(m_texture.Get(), &view,
                                                                     m_shaderResourceView.ReleaseAndGetAddressOf()));
        }

        if (renderTarget)
        {
            // Covers the first mip level. For a plain texture the zeroed description already says
            // mip slice 0; cubes take the array branches, so one view spans all their faces.
            D3D11_RENDER_TARGET_VIEW_DESC view = {};
            view.Format = format;
            if (kind == Kind::Plain)
            {
                view.ViewDimension = multisampled ? D3D11_RTV_DIMENSION_TEXTURE2DMS : D3D11_RTV_DIMENSION_TEXTURE2D;
            }
            else if (multisampled)
            {
                view.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY;
                view.Texture2DMSArray.FirstArraySlice = 0;
                view.Texture2DMSArray.ArraySize = UINT(slices);
            }
            else
            {
                view.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
                view.Texture2DArray.MipSlice = 0;
                view.Texture2DArray.FirstArraySlice = 0;
                view.Texture2DArray.ArraySize = UINT(slices);
            }
            CheckResult(m_device->Device()->CreateRenderTargetView(m_texture.Get(), &view,
                                                                   m_renderTargetView.ReleaseAndGetAddressOf()));
        }

        if (depthStencil)
        {
            D3D11_DEPTH_STENCIL_VIEW_DESC view = {};
            // Not the storage format, which may be typeless: a depth view needs a concrete depth
            // format.
            view.Format = MapDepthFormat(m_format);
            if (kind == Kind::Plain)
            {
                view.ViewDimension = multisampled ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
            }
            else if (multisampled)
            {
                view.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DMSARRAY;
                view.Texture2DMSArray.FirstArraySlice = 0;
                view.Texture2DMSArray.ArraySize = UINT(slices);
            }
            else
            {
                view.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DARRAY;
                view.Texture2DArray.MipSlice = 0;
                view.Texture2DArray.FirstArraySlice = 0;
                view.Texture2DArray.ArraySize = UINT(slices);
            }
            CheckResult(m_device->Device()->CreateDepthStencilView(m_texture.Get(), &view,
                                                                   m_depthStencilView.ReleaseAndGetAddressOf()));
            // A second view from the same description, differing in its flags alone. It lets the
            // depth buffer stay bound for testing while a shader samples it; with the writable
            // view bound, Direct3D would unbind one of the two uses.
            view.Flags = D3D11_DSV_READ_ONLY_DEPTH;
            if (HasReadOnlyStencil(m_format))
                view.Flags |= D3D11_DSV_READ_ONLY_STENCIL;
            CheckResult(m_device->Device()->CreateDepthStencilView(
                m_texture.Get(), &view, m_readOnlyDepthStencilView.ReleaseAndGetAddressOf()));
        }

        if (generateMips)
        {
            if (kind != Kind::Plain)
                throw core::NotImplemented();
            // The chain is made from the first level; without it the GPU
            // would read from nowhere.
            if (levelData == nullptr || levelData[0] == nullptr || levelData[0][0] == nullptr ||
                levelPitches == nullptr || levelPitches[0] == nullptr)
                throw core::InvalidArgument("A texture that generates its mip levels needs data for its first level.");
            D3D11_SHADER_RESOURCE_VIEW_DESC view;
            // The view is there: generateMips forced the shader resource binding above.
            m_shaderResourceView->GetDesc(&view);
            // A plain texture's view is TEXTURE2D or TEXTURE2DMS, so this turns away the
            // multisampled case.
            if (view.ViewDimension != D3D11_SRV_DIMENSION_TEXTURE2D &&
                view.ViewDimension != D3D11_SRV_DIMENSION_TEXTURE2DARRAY)
                throw core::NotImplemented();
            {
                // The device may be called from several threads but the immediate context may not.
                // The inner scope ends this guard before the next one starts, because an SRW lock
                // is not recursive and taking it twice on one thread would deadlock.
                core::SRWLockGuard guard(m_device->ContextLock());
                // Subresource 0 with a null box replaces the whole first level. It must precede
                // GenerateMips, which derives the other levels from it.
                m_device->ImmediateContext()->UpdateSubresource(m_texture.Get(), 0, nullptr, levelData[0][0],
                                                                UINT(levelPitches[0][0]), 0);
            }
            core::SRWLockGuard guard(m_device->ContextLock());
            m_device->ImmediateContext()->GenerateMips(m_shaderResourceView.Get());
        }
    }

    // Size and sample count are read from the texture itself. The flags stay None although a
    // render-target view exists, and slice and level counts keep their default of 1.
    Texture::Texture(Graphics3D* device, ID3D11Texture2D* texture, TextureFormat format, ColourSpace colourSpace,
                     uint32_t viewFormat)
        : m_device(device), m_texture(texture), m_format(format), m_colourSpace(colourSpace),
          m_flags(TextureFlags::None), m_mipCount(1), m_sampleCount(1)
    {
        try
        {
            D3D11_TEXTURE2D_DESC description;
            m_texture->GetDesc(&description);
            m_size = {description.Width, description.Height};
            m_sampleCount = description.SampleDesc.Count;
            // A multisample view only over a multisampled texture: Direct3D
            // refuses one over a single-sampled back buffer.
            D3D11_RENDER_TARGET_VIEW_DESC view = {};
            // Passed separately because it may differ from the texture's own format: a flip-model
            // back buffer cannot be created as sRGB, yet Direct3D allows an sRGB view of it.
            view.Format = DXGI_FORMAT(viewFormat);
            view.ViewDimension = m_sampleCount > 1 ? D3D11_RTV_DIMENSION_TEXTURE2DMS : D3D11_RTV_DIMENSION_TEXTURE2D;
            CheckResult(m_device->Device()->CreateRenderTargetView(m_texture.Get(), &view,
                                                                   m_renderTargetView.ReleaseAndGetAddressOf()));
        }
        catch (const core::Exception& exception)
        {
            CORE_LOG_ERROR(core::FormatToString("Texture creation failed: {0}", exception.Text()));
            m_renderTargetView.Reset();
            // The caller's reference was taken over at the start, so it is given up here and the
            // caller must not release it again after a failure.
            m_texture.Reset();
            throw GraphicsException();
        }
    }

    // Defined here, as is the sampler's, because the header only forward-declares the Direct3D
    // interfaces that the smart pointers release.
    Texture::~Texture() = default;

    namespace
    {
        D3D11_FILTER MapFilter(const SamplerDescription& description)
        {
            const FilterMode min = description.minFilter;
            const FilterMode mag = description.magFilter;
            const FilterMode mip = description.mipFilter;
            // Anisotropic filtering is all or nothing: Direct3D 11's basic filters cannot mix it
            // with point or linear, so a partial request throws below.
            if (min == FilterMode::Anisotropic && mag == FilterMode::Anisotropic && mip == FilterMode::Anisotropic)
                return D3D11_FILTER_ANISOTROPIC;
            auto isBasic = [](FilterMode mode) { return mode == FilterMode::Point || mode == FilterMode::Linear; };
            if (!isBasic(min) || !isBasic(mag) || !isBasic(mip))
                throw FilterModeNotSupported();
            // The order is fixed by the index below: minification is bit 2, magnification bit 1,
            // mip bit 0, and a set bit means linear.
            static constexpr D3D11_FILTER Filters[8] = {
                D3D11_FILTER_MIN_MAG_MIP_POINT,
                D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR,
                D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT,
                D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR,
                D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT,
                D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR,
                D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT,
                D3D11_FILTER_MIN_MAG_MIP_LINEAR,
            };
            // Linear, point, linear gives 4 + 0 + 1 = 5, which is MIN_LINEAR_MAG_POINT_MIP_LINEAR.
            const unsigned index = (min == FilterMode::Linear ? 4u : 0u) | (mag == FilterMode::Linear ? 2u : 0u) |
                                   (mip == FilterMode::Linear ? 1u : 0u);
            return Filters[index];
        }

        D3D11_COMPARISON_FUNC MapComparison(CompareFunction function)
        {
            // Indexed by the numeric value of CompareFunction, so a change to that enum's order
            // must be repeated here.
            static constexpr D3D11_COMPARISON_FUNC Functions[8] = {
                D3D11_COMPARISON_NEVER,     D3D11_COMPARISON_ALWAYS,     D3D11_COMPARISON_EQUAL,
                D3D11_COMPARISON_NOT_EQUAL, D3D11_COMPARISON_LESS,       D3D11_COMPARISON_LESS_EQUAL,
                D3D11_COMPARISON_GREATER,   D3D11_COMPARISON_GREATER_EQUAL,
            };
            // Keeps a value cast from outside the enum from reading past the table.
            if (uint8_t(function) > 7)
                throw core::InvalidArgument("invalid sampler comparison");
            return Functions[uint8_t(function)];
        }

        D3D11_TEXTURE_ADDRESS_MODE MapAddressMode(AddressMode mode)
        {
            switch (mode)
            {
            case AddressMode::Clamp:
                return D3D11_TEXTURE_ADDRESS_CLAMP;
            case AddressMode::Wrap:
                return D3D11_TEXTURE_ADDRESS_WRAP;
            case AddressMode::Mirror:
                return D3D11_TEXTURE_ADDRESS_MIRROR;
            case AddressMode::Border:
                return D3D11_TEXTURE_ADDRESS_BORDER;
            case AddressMode::MirrorOnce:
                return D3D11_TEXTURE_ADDRESS_MIRROR_ONCE;
            }
            // Reached by values outside the enum; leaving out a default case lets the compiler
            // warn when a new mode is not handled.
            core::ThrowInvalidArgument();
        }
    }

    Sampler::Sampler(Graphics3D* device, const SamplerDescription& description) : m_device(device)
    {
        D3D11_SAMPLER_DESC state = {};
        state.Filter = MapFilter(description);
        // This one bit turns a filter into its comparison twin, for example MIN_MAG_MIP_LINEAR
        // 0x15 into 0x95.
        if (description.comparison)
            state.Filter = D3D11_FILTER(state.Filter | D3D11_COMPARISON_FILTERING_BIT);
        state.AddressU = MapAddressMode(description.addressU);
        state.AddressV = MapAddressMode(description.addressV);
        state.AddressW = MapAddressMode(description.addressW);
        state.MipLODBias = description.lodBias;
        state.MaxAnisotropy = description.maxAnisotropy;
        // The comparison function is looked at, and range-checked, only for comparison samplers;
        // otherwise its value is ignored.
        state.ComparisonFunc =
            description.comparison ? MapComparison(description.comparisonFunction) : D3D11_COMPARISON_NEVER;
        for (int channel = 0; channel < 4; ++channel)
            state.BorderColor[channel] = description.borderColour[channel];
        state.MinLOD = description.minLod;
        state.MaxLOD = description.maxLod;
        CheckResult(m_device->Device()->CreateSamplerState(&state, m_state.ReleaseAndGetAddressOf()));
    }

    Sampler::~Sampler() = default;
}
