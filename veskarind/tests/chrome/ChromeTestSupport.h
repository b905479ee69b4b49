#pragma once

// What the chrome tests share: one window-less Direct3D 11 device for the
// program, the interface's two shader programs compiled from their sources in
// the tree, a theme with Open Sans (from the Debian package through Wine's Z:
// drive), and rendering of a canvas with read-back of its pixels.

#include "core/Pointer.h"
#include "vyr/ui/Canvas.h"
#include "vyr/ui/Theme.h"

#include <cstdint>
#include <vector>

namespace vyr::g3d
{
    class IGraphics3D;
    class ITexture;
}

namespace vyr::graphics
{
    class GDITypeface;
}

namespace veskarind::test
{
    vyr::g3d::IGraphics3D& Device();
    vyr::graphics::GDITypeface& OpenSans();
    // The record's defaults with Open Sans and both programs.
    vyr::ui::Theme FullTheme();

    // Pixels as four bytes R, G, B, A, rows of width.
    struct Pixels
    {
        unsigned width = 0;
        unsigned height = 0;
        std::vector<uint8_t> bytes;

        std::vector<int> Rgba(unsigned x, unsigned y) const
        {
            const uint8_t* p = bytes.data() + (size_t(y) * width + x) * 4;
            return {p[0], p[1], p[2], p[3]};
        }
    };
    Pixels ReadPixels(vyr::g3d::ITexture* texture);

    // Renders the canvas (sized to the target) into a new sRGB target cleared
    // to the colour and reads it back.
    Pixels RenderCanvas(vyr::ui::Canvas& canvas, unsigned width, unsigned height, const float clear[4]);
}
