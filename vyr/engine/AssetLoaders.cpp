/*
 * Turns opened files into assets: PNG images into textures, HLSL text into shaders, program files
 * into linked programs, include files into text and TrueType files into typefaces. Each Load runs
 * inside a load task of AssetManager and returns a new asset, which the manager then stores. The
 * shader loaders reach other files through LoadDependency, which queues a load on the same manager
 * and waits for it inside the current task. The callbacks they pass on hold a reference to the
 * yielder and the bare context pointer, so they may be used only while that Load call is running.
 */
#include "vyr/engine/AssetLoaders.h"

#include "core/AsyncScheduler.h"
#include "core/Exception.h"
#include "core/Function.h"
#include "core/MemoryStream.h"
#include "core/PathName.h"
#include "vyr/engine/AssetManager.h"
#include "vyr/g3d/Graphics3D.h"
#include "vyr/g3d/Shader.h"
#include "vyr/g3d/ShaderProgram.h"
#include "vyr/graphics/LegacyImage.h"
#include "vyr/graphics/PixelFormat.h"
#include "vyr/graphics/Typeface.h"
#include "vyr/graphics/png/Decoder.h"

using namespace core::literals;

namespace vyr::engine
{
    namespace
    {
        // Loads a file that the asset being loaded names and waits for it
        // inside this task; the result stays owned by the manager's table.
        template <typename T>
        T* LoadDependency(core::AsyncYielder& yielder, IAssetLoadContext* context, const core::PathName& named,
                          AssetFormat format, AssetType type)
        {
            // The resolved path is both the file to open and the table key, so two shaders that
            // name the same file by the same resolved path share one asset.
            const core::PathName resolved = ResolveDependencyPath(context->GetPath(), named);
            AssetManager* manager = context->GetAssetManager();
            // No type is passed, so the manager takes the first loader registered for the format.
            // That loader must produce the type looked up below, or the look-up finds nothing.
            context->GetScheduler()->Wait(yielder, manager->LoadAsset(resolved, resolved, format));
            // Null when the dependency failed to load. T must be the object type that belongs to
            // the tag, because Find casts an untyped pointer without checking it.
            return manager->Find<T>(resolved, type);
        }

        // Hands the device each include as a stream over the include asset's
        // text; no stream when the include could not be loaded, so the
        // compile fails on it instead of reading a text that is not there.
        core::Function<core::Ptr<core::Stream>(const core::PathName&)> IncludeOpener(core::AsyncYielder& yielder,
                                                                              IAssetLoadContext* context)
        {
            return [&yielder, context](const core::PathName& include) -> core::Ptr<core::Stream> {
                const core::String* text =
                    LoadDependency<core::String>(yielder, context, include, AssetFormat::SINC, AssetType::SINC);
                // An empty include file still has a string object, so null here means that there
                // is no asset, not that the text is empty.
                if (text == nullptr)
                    return nullptr;
                return core::MakePtr<core::MemoryStream>(text->Data(), text->Length());
            };
        }
    }

    vyr::g3d::IGraphics3D* DeviceAssetLoader::Device() const
    {
        // The check is made when a load runs rather than in the constructor, so a manager without
        // a device can still be built and can load include texts and typefaces.
        if (m_device == nullptr)
            throw core::InvalidArgument("The asset manager has no graphics device for this asset"_sv);
        return m_device;
    }

    core::Ptr<IAsset> PNGLoader::Load(core::AsyncYielder&, core::Stream* stream, IAssetLoadContext*)
    {
        using vyr::graphics::PixelFormat;
        // Asked for first, so that a missing device ends the load before anything is decoded.
        vyr::g3d::IGraphics3D* device = Device();
        core::Ptr<TAsset<vyr::g3d::ITexture>> asset(new TAsset<vyr::g3d::ITexture>(AssetType::TXTR));

        vyr::graphics::png::Decoder decoder(*stream);
        // Plain 8-bit grey stays one channel and is taken as linear data
        // (masks, coverage); everything else becomes sRGB-encoded RGBA.
        const bool grey = decoder.OutputFormat() == PixelFormat::Y8;
        // The pixel format and the texture format are chosen from the same flag and must stay in
        // step: Y8 goes with R8, one byte per pixel, and R8G8B8A8 with its namesake, four bytes
        // per pixel.
        const PixelFormat target = grey ? PixelFormat::Y8 : PixelFormat::R8G8B8A8;
        const vyr::g3d::TextureFormat format = grey ? vyr::g3d::TextureFormat::R8 : vyr::g3d::TextureFormat::R8G8B8A8;
        vyr::g3d::ColourSpace colourSpace = grey ? vyr::g3d::ColourSpace::Linear : vyr::g3d::ColourSpace::SRGB;
        // Only the colour space changes here; an RGBA image stays RGBA. For grey images the value
        // is Linear already.
        if (decoder.linear())
            colourSpace = vyr::g3d::ColourSpace::Linear;

        vyr::graphics::LegacyImage image;
        decoder.ToImage(image);
        // Must stay alive until CreateTexture returns, because level points into its pixels.
        const core::Ptr<vyr::graphics::ILegacyImageView> converted = image.ConvertTo(target);
        const void* level = converted->Data();
        // The pitch is read from the converted image and not worked out from the width, since it
        // has to describe the rows as they lie in that buffer.
        const uint64_t pitch = converted->Pitch();
        // Only the top level is handed over; GenerateMips leaves the smaller ones to the device.
        asset->SetObject(device->CreateTexture(core::Vector2<unsigned>{image.Width(), image.Height()}, format,
                                               colourSpace, vyr::g3d::TextureFlags::GenerateMips, 1, 0, &level,
                                               &pitch));
        return asset;
    }

    core::Ptr<IAsset> VertexShaderAssetProvider::Load(core::AsyncYielder& yielder, core::Stream* stream,
                                                      IAssetLoadContext* context)
    {
        vyr::g3d::IGraphics3D* device = Device();
        core::Ptr<TAsset<vyr::g3d::IVertexShader>> asset(new TAsset<vyr::g3d::IVertexShader>(AssetType::VRTX));
        // Opening an include waits for another load task, so this task can be suspended in the
        // middle of the call. The path text passed as the name belongs to the context, which
        // outlives the call.
        asset->SetObject(device->CreateVertexShader(stream, context->GetPathText(), vyr::g3d::ShaderLanguage::HLSL50,
                                                    IncludeOpener(yielder, context)));
        return asset;
    }

    core::Ptr<IAsset> PixelShaderAssetProvider::Load(core::AsyncYielder& yielder, core::Stream* stream,
                                                     IAssetLoadContext* context)
    {
        vyr::g3d::IGraphics3D* device = Device();
        core::Ptr<TAsset<vyr::g3d::IPixelShader>> asset(new TAsset<vyr::g3d::IPixelShader>(AssetType::PIXL));
        asset->SetObject(device->CreatePixelShader(stream, context->GetPathText(), vyr::g3d::ShaderLanguage::HLSL50,
                                                   IncludeOpener(yielder, context)));
        return asset;
    }

    core::Ptr<IAsset> ShaderAssetProvider::Load(core::AsyncYielder& yielder, core::Stream* stream,
                                                IAssetLoadContext* context)
    {
        vyr::g3d::IGraphics3D* device = Device();
        core::Ptr<TAsset<vyr::g3d::IShader>> asset(new TAsset<vyr::g3d::IShader>(AssetType::SHDR));
        // The format is given outright for both kinds of shader, so the files a program names need
        // not end in .vs or .ps.
        vyr::g3d::VertexShaderLoader vertexLoader = [&yielder, context](const core::PathName& path) {
            return LoadDependency<vyr::g3d::IVertexShader>(yielder, context, path, AssetFormat::VRTX, AssetType::VRTX);
        };
        vyr::g3d::PixelShaderLoader pixelLoader = [&yielder, context](const core::PathName& path) {
            return LoadDependency<vyr::g3d::IPixelShader>(yielder, context, path, AssetFormat::PIXL, AssetType::PIXL);
        };
        // Both callbacks are moved from here and must not be used afterwards.
        asset->SetObject(vyr::g3d::LoadShaderProgram(stream, static_cast<vyr::g3d::VertexShaderLoader&&>(vertexLoader),
                                                     static_cast<vyr::g3d::PixelShaderLoader&&>(pixelLoader), device));
        return asset;
    }

    core::Ptr<IAsset> ShaderIncludeLoader::Load(core::AsyncYielder&, core::Stream* stream, IAssetLoadContext*)
    {
        core::Ptr<TAsset<core::String>> asset(new TAsset<core::String>(AssetType::SINC));
        core::MemoryStream bytes(*stream, core::MemoryStream::Readable);
        const char* text = reinterpret_cast<const char*>(bytes.Data());
        uint64_t length = bytes.Length();
        // The length is tested first, so a file shorter than three bytes is never read past its
        // end. A five-byte file EF BB BF 61 62 leaves a length of 2 and the text "ab".
        if (length >= 3 && uint8_t(text[0]) == 0xEF && uint8_t(text[1]) == 0xBB && uint8_t(text[2]) == 0xBF)
        {
            text += 3;
            length -= 3;
        }
        asset->SetObject(new core::String(text, length));
        return asset;
    }

    core::Ptr<IAsset> TTFAssetProvider::Load(core::AsyncYielder&, core::Stream* stream, IAssetLoadContext*)
    {
        core::Ptr<TAsset<vyr::graphics::Typeface>> asset(new TAsset<vyr::graphics::Typeface>(AssetType::FACE));
        // Stored as the base class Typeface, so callers must ask Find for that type and not for
        // GDITypeface.
        asset->SetObject(new vyr::graphics::GDITypeface(*stream));
        return asset;
    }
}
