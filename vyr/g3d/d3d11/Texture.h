#pragma once

// Textures and samplers of the Direct3D 11 back end. One class covers every
// kind of 2D texture: plain ones with optional mip levels, cubes, arrays,
// render targets, depth buffers, staging textures and the swap chain's back
// buffer. Any failure of construction is logged as "Texture creation failed:
// {0}" and raised as a GraphicsException without a message.

#include "core/Pointer.h"
#include "vyr/g3d/Graphics3D.h"

#include <cstdint>

struct ID3D11DepthStencilView;
struct ID3D11RenderTargetView;
struct ID3D11SamplerState;
struct ID3D11ShaderResourceView;
struct ID3D11Texture2D;

namespace vyr::g3d::d3d11
{
    class Graphics3D;

    // floor(log2(max(width, height))) + 1: the levels of a full chain (1 for a zero size).
    uint32_t FullMipChainLength(core::Vector2<unsigned> size) noexcept;

    class Texture final : public ITexture
    {
    public:
        enum class Kind : uint8_t
        {
            Plain,
            Cube,
            Array,
        };

        // levelData[slice][level] and levelPitches[slice][level]; a plain
        // texture has one slice, a cube six. mipLevels 0 asks for a full
        // chain; null levelData gives no initial contents.
        Texture(Graphics3D* device, Kind kind, core::Vector2<unsigned> size, TextureFormat format,
                ColourSpace colourSpace, TextureFlags flags, uint32_t samples, uint32_t mipLevels, uint64_t slices,
                const void* const* const* levelData, const uint64_t* const* levelPitches);

        // Wraps a swap chain's render texture (taking over the caller's
        // reference) with a render-target view in viewFormat (a DXGI_FORMAT).
        Texture(Graphics3D* device, ID3D11Texture2D* texture, TextureFormat format, ColourSpace colourSpace,
                uint32_t viewFormat);

        ~Texture() override;

        Texture(const Texture&) = delete;
        Texture& operator=(const Texture&) = delete;

        core::Vector2<unsigned> GetSize() const override { return m_size; }
        TextureFormat GetFormat() const override { return m_format; }
        uint16_t GetArraySize() const override { return m_arraySize; }
        uint8_t GetMipCount() const override { return m_mipCount; }

        ID3D11Texture2D* Resource() const noexcept { return m_texture.Get(); }
        ID3D11ShaderResourceView* ShaderResourceView() const noexcept { return m_shaderResourceView.Get(); }
        ID3D11RenderTargetView* RenderTargetView() const noexcept { return m_renderTargetView.Get(); }
        ID3D11DepthStencilView* DepthStencilView() const noexcept { return m_depthStencilView.Get(); }
        ID3D11DepthStencilView* ReadOnlyDepthStencilView() const noexcept { return m_readOnlyDepthStencilView.Get(); }
        ColourSpace GetColourSpace() const noexcept { return m_colourSpace; }
        TextureFlags GetFlags() const noexcept { return m_flags; }
        uint32_t GetSampleCount() const noexcept { return m_sampleCount; }
        // The levels the texture really has (a full chain counted out).
        uint32_t LevelCount() const noexcept { return m_levelCount; }

    private:
        void Construct(Kind kind, uint64_t slices, const void* const* const* levelData,
                       const uint64_t* const* levelPitches);

        Graphics3D* m_device;
        core::ComPtr<ID3D11Texture2D> m_texture;
        core::ComPtr<ID3D11ShaderResourceView> m_shaderResourceView;
        core::ComPtr<ID3D11RenderTargetView> m_renderTargetView;
        core::ComPtr<ID3D11DepthStencilView> m_depthStencilView;
        core::ComPtr<ID3D11DepthStencilView> m_readOnlyDepthStencilView;
        core::Vector2<unsigned> m_size;
        TextureFormat m_format;
        ColourSpace m_colourSpace;
        TextureFlags m_flags;
        uint8_t m_mipCount;
        uint16_t m_arraySize = 1;
        uint32_t m_sampleCount;
        uint32_t m_levelCount = 1;
    };

    class Sampler final : public ISampler
    {
    public:
        Sampler(Graphics3D* device, const SamplerDescription& description);
        ~Sampler() override;

        Sampler(const Sampler&) = delete;
        Sampler& operator=(const Sampler&) = delete;

        ID3D11SamplerState* State() const noexcept { return m_state.Get(); }

    private:
        Graphics3D* m_device;
        core::ComPtr<ID3D11SamplerState> m_state;
    };
}
