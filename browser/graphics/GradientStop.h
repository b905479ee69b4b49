#pragma once

// One colour stop of a vector gradient: the offset and a straight (not
// premultiplied) colour, all in 0..1. Plain data; nothing here throws.

namespace browser::graphics
{
    struct GradientStop
    {
        float offset = 0;
        float red = 0;
        float green = 0;
        float blue = 0;
        float alpha = 1;
    };
}
