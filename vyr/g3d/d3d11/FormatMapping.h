#pragma once

// The interface's texture formats and colour spaces as DXGI formats. Every
// texture, view, swap chain and multisample query goes through these two, so
// they also decide which pairs the back end accepts at all: a refused pair is
// logged and raises core::InvalidArgument without a message.

#include "vyr/g3d/Graphics3D.h"

#include "core/Windows.h"

#include <dxgiformat.h>

namespace vyr::g3d::d3d11
{
    // The storage and view format.
    DXGI_FORMAT MapTextureFormat(TextureFormat format, ColourSpace colourSpace);
    // The format of depth-stencil views (depth formats only).
    DXGI_FORMAT MapDepthFormat(TextureFormat format);
}
