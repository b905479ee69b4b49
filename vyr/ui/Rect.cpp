/*
 * Draws the border first and then the fill inset by it, or just the fill when there is no border.
 */
#include "vyr/ui/Rect.h"

#include "vyr/ui/Canvas.h"

namespace vyr::ui
{
    void Rect::Draw()
    {
        if (m_canvas == nullptr)
            return;
        const Float2 a = GetAbsolutePosition();
        const Float2 size = GetAbsoluteSize();
        if (borderWidth != 0)
        {
            const Float2 scale = GetAbsoluteScale();
            // A border of 2 at scale 1.5 is 3 thick: a 100 by 40 rectangle gets a 94 by 34 fill.
            const Float2 t{borderWidth * scale.x, borderWidth * scale.y};
            m_canvas->FrameRect(t, borderColour, a, size);
            // Drawn even when transparent: the fill always follows the border.
            m_canvas->FillRect(fillColour, Float2{a.x + t.x, a.y + t.y}, Float2{size.x - 2 * t.x, size.y - 2 * t.y});
            return;
        }
        if (fillColour.alpha != 0)
            m_canvas->FillRect(fillColour, a, size);
    }
}
