#pragma once

// veskarind::PageView: the page area's picture of the current tab's page,
// under every other part of the chrome. The application sets the texture
// (the page host's newest painted image), the layer of the page's videos over
// it and the page's scroll-bar thumb each frame; without a texture the view
// draws nothing. The textures are not owned.

#include "vyr/ui/Widget.h"

namespace vyr::g3d
{
    class ITexture;
}

namespace veskarind
{
    class PageView : public vyr::ui::Widget
    {
    public:
        PageView() = default;
        ~PageView() override;

        void Draw() override;

        vyr::g3d::ITexture* texture = nullptr;
        // The page's videos with the page over them, transparent elsewhere; null for none.
        vyr::g3d::ITexture* videoTexture = nullptr;
        // Whether the layer is to be composited anew this frame (a video's picture, the page's
        // picture or the videos' places changed): a layer that did not change need not be presented.
        bool videoChanged = false;
        // The page's scroll-bar thumb over the texture: x, y, width, height in
        // device pixels relative to the view; none while the width is 0.
        float thumb[4] = {};
        float thumbAlpha = 0.32f;
        // What the texture's picture is: a new key for a picture painted anew, the same key for one
        // that differs from the last only in pictureChange (x, y, width, height in device pixels
        // relative to the view), which pictureChanged marks until the window takes it. 0: no key.
        uint64_t pictureKey = 0;
        bool pictureChanged = false;
        float pictureChange[4] = {};
    };
}
