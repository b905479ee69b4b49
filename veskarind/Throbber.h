#pragma once

// veskarind::Throbber: the loading indicator of the chrome. A small night
// landscape with stars, rendered on the CPU at the widget's exact pixel size,
// over which an animated aurora fades in while the current tab loads and
// fades out when it stops. Painting draws at most four textured quads; the
// 50 images are made again only when the pixel size or the scale changes
// (each aurora frame when it is first drawn after that).

#include "core/Array.h"
#include "core/Pointer.h"
#include "vyr/ui/Widget.h"

#include <cstdint>

namespace vyr::g3d
{
    class IGraphics3D;
    class ITexture;
}

namespace veskarind
{
    class Throbber : public vyr::ui::Widget
    {
    public:
        static constexpr uint32_t FrameCount = 48;

        explicit Throbber(vyr::g3d::IGraphics3D* graphics);
        ~Throbber() override;

        void Draw() override;

        // Pixel colours of the three kinds of image, R8G8B8A8 rows of width,
        // straight alpha; public so that their content can be checked.
        static core::Array<uint8_t> MakeSky(int32_t width, int32_t height, float scale);
        static core::Array<uint8_t> MakeLandscape(int32_t width, int32_t height, float scale);
        static core::Array<uint8_t> MakeAurora(int32_t width, int32_t height, uint32_t frame);

        // The two aurora frames drawn at a phase (seconds in [0, 6)) with a
        // fade, and their weights in linear light.
        struct FrameBlend
        {
            uint32_t first;
            float firstWeight;
            uint32_t second;
            float secondWeight;
        };
        static FrameBlend Blend(float phase, float fade);

        vyr::g3d::IGraphics3D* device;
        int32_t pixelWidth = 0;
        int32_t pixelHeight = 0;
        float scale = 0;
        core::Ptr<vyr::g3d::ITexture> base;
        // FrameCount entries; a frame not yet drawn at this size is null.
        core::Array<core::Ptr<vyr::g3d::ITexture>> frames;
        core::Ptr<vyr::g3d::ITexture> overlay;
        // Set by the application: the current tab is loading.
        bool active = false;
        float fade = 0;
        float phase = 0;
        // How many times the images were made, and how many aurora frames; for the tests of rebuilding.
        uint64_t imageBuilds = 0;
        uint64_t auroraFramesMade = 0;

    private:
        void MakeImages(int32_t width, int32_t height, float scale);
        core::Ptr<vyr::g3d::ITexture> MakeTexture(const core::Array<uint8_t>& pixels) const;
        // The aurora frame of the index, made now if it has not been drawn at this size.
        vyr::g3d::ITexture* AuroraFrame(uint32_t index);
        void DrawWeighted(vyr::g3d::ITexture* texture, float weight, int32_t x, int32_t y);
    };
}
