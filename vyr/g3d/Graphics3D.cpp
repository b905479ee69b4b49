/*
 * Builds two conveniences on the abstract device calls, so that they need no knowledge of the
 * graphics API: one reshapes its arguments for CreateCubeTexture, the other wraps the ReadTexture
 * callback into a returned image.
 */
#include "vyr/g3d/Graphics3D.h"

#include "vyr/graphics/Image.h"
#include "vyr/graphics/LegacyImage.h"

namespace vyr::g3d
{
    ITexture* IGraphics3D::CreateCubeTextureFromFaces(core::Vector2<unsigned> size, TextureFormat format,
                                                      ColourSpace colourSpace, TextureFlags flags, uint32_t samples,
                                                      const void* const* faceData, const uint64_t* facePitches)
    {
        // Each face becomes a list of one level; with mip generation the
        // device makes the rest of the chain.
        const void* const* levelData[6] = {};
        const uint64_t* levelPitches[6] = {};
        const bool haveData = faceData != nullptr;
        if (haveData)
        {
            for (int face = 0; face < 6; ++face)
            {
                // Points into the caller's array, so face 2 gets a list whose only level is
                // faceData[2]; no pixels are copied here.
                levelData[face] = &faceData[face];
                levelPitches[face] = facePitches != nullptr ? &facePitches[face] : nullptr;
            }
        }
        // A count of 0 asks for the full chain, 1 for just the given level.
        const uint8_t mipLevels = HasAny(flags, TextureFlags::GenerateMips) ? 0 : 1;
        return CreateCubeTexture(size, format, colourSpace, flags, samples, mipLevels,
                                 haveData ? levelData : nullptr, haveData ? levelPitches : nullptr);
    }

    vyr::graphics::Image IRenderContext::CopyTextureToImage(ITexture* texture)
    {
        vyr::graphics::Image image;
        // The image is captured by reference and built inside the callback, since the view is
        // valid only there.
        ReadTexture(texture,
                    [&image](vyr::graphics::ImageView* view)
                    {
                        const core::Vector2<uint32_t> size = view->Size();
                        image = vyr::graphics::Image(size.x, size.y, view->Data(), view->Pitch());
                    });
        return image;
    }
}
