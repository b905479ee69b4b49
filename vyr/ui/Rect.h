#pragma once

// vyr::ui::Rect: a filled rectangle with an optional border drawn inside its
// edges. The border width is in the widget's own units (scaled with it).

#include "vyr/ui/Widget.h"

namespace vyr::ui
{
    class Rect : public Widget
    {
    public:
        Rect() noexcept = default;

        void Draw() override;

        Colour fillColour{0, 0, 0, 0};
        Colour borderColour{0, 0, 0, 0};
        float borderWidth = 0;
    };
}
