#pragma once

// The loaders of textures, shaders, shader programs, include texts and
// typefaces. Each turns the opened file into a new TAsset that owns what it
// made; the shader loaders load the files they name (includes, a program's
// vertex and pixel shaders) through the same manager while they run, and
// those stay owned by the manager's table, not by the asset that used them.

#include "vyr/engine/Asset.h"

namespace vyr::g3d
{
    class IGraphics3D;
}

namespace vyr::engine
{
    // A loader that makes device objects; a manager without a device makes
    // its loads fail with core::InvalidArgument.
    class DeviceAssetLoader : public IAssetLoader
    {
    protected:
        DeviceAssetLoader(AssetType type, vyr::g3d::IGraphics3D* device) noexcept : IAssetLoader(type), m_device(device)
        {
        }
        vyr::g3d::IGraphics3D* Device() const;

    private:
        vyr::g3d::IGraphics3D* m_device;
    };

    // A PNG file as a texture with a full mip chain: 8-bit grey without
    // alpha becomes one linear 8-bit channel, anything else four sRGB 8-bit
    // channels; a gAMA of exactly 1.0 makes either linear.
    class PNGLoader final : public DeviceAssetLoader
    {
    public:
        explicit PNGLoader(vyr::g3d::IGraphics3D* device) noexcept : DeviceAssetLoader(AssetType::TXTR, device) {}
        core::Ptr<IAsset> Load(core::AsyncYielder& yielder, core::Stream* stream, IAssetLoadContext* context) override;
    };

    // HLSL source compiled for shader model 5.0, named by its path; every
    // include is loaded as a SINC asset (relative to the including file, or
    // from the root for one in angle brackets).
    class VertexShaderAssetProvider final : public DeviceAssetLoader
    {
    public:
        explicit VertexShaderAssetProvider(vyr::g3d::IGraphics3D* device) noexcept
            : DeviceAssetLoader(AssetType::VRTX, device)
        {
        }
        core::Ptr<IAsset> Load(core::AsyncYielder& yielder, core::Stream* stream, IAssetLoadContext* context) override;
    };

    class PixelShaderAssetProvider final : public DeviceAssetLoader
    {
    public:
        explicit PixelShaderAssetProvider(vyr::g3d::IGraphics3D* device) noexcept
            : DeviceAssetLoader(AssetType::PIXL, device)
        {
        }
        core::Ptr<IAsset> Load(core::AsyncYielder& yielder, core::Stream* stream, IAssetLoadContext* context) override;
    };

    // A shader program file (".qsh"): its vertex and pixel shaders are
    // loaded as VRTX and PIXL assets and linked into a program.
    class ShaderAssetProvider final : public DeviceAssetLoader
    {
    public:
        explicit ShaderAssetProvider(vyr::g3d::IGraphics3D* device) noexcept : DeviceAssetLoader(AssetType::SHDR, device)
        {
        }
        core::Ptr<IAsset> Load(core::AsyncYielder& yielder, core::Stream* stream, IAssetLoadContext* context) override;
    };

    // The text of a shader include file, without a leading UTF-8 byte-order mark.
    class ShaderIncludeLoader final : public IAssetLoader
    {
    public:
        ShaderIncludeLoader() noexcept : IAssetLoader(AssetType::SINC) {}
        core::Ptr<IAsset> Load(core::AsyncYielder& yielder, core::Stream* stream, IAssetLoadContext* context) override;
    };

    // A TrueType file as a GDI typeface (a vyr::graphics::Typeface).
    class TTFAssetProvider final : public IAssetLoader
    {
    public:
        TTFAssetProvider() noexcept : IAssetLoader(AssetType::FACE) {}
        core::Ptr<IAsset> Load(core::AsyncYielder& yielder, core::Stream* stream, IAssetLoadContext* context) override;
    };
}
