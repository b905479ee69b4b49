/*
 * Paints back to front, so the video layer covers the page's picture and the scroll-bar thumb
 * covers both.
 */
#include "veskarind/PageView.h"

#include "vyr/ui/Canvas.h"

namespace veskarind
{
    PageView::~PageView() = default;

    void PageView::Draw()
    {
        // Without the page's picture, the video layer and thumb are skipped too.
        if (m_canvas == nullptr || texture == nullptr)
            return;
        const vyr::ui::Float2 p = GetAbsolutePosition();
        const vyr::ui::Float2 s = GetAbsoluteScale();
        m_canvas->SetNextDrawKey(pictureKey);
        m_canvas->DrawImage(texture, p, vyr::ui::Float2{m_size.x * s.x, m_size.y * s.y}, false,
                            vyr::ui::Colour{1, 1, 1, 1});
        if (videoTexture != nullptr)
            m_canvas->DrawImage(videoTexture, p, vyr::ui::Float2{m_size.x * s.x, m_size.y * s.y}, false,
                                vyr::ui::Colour{1, 1, 1, 1});
        // Already in device pixels, so only offset, never scaled: at p.x 100, thumb[0] 790 starts
        // at 890 whatever s is.
        if (thumb[2] > 0 && thumb[3] > 0)
            m_canvas->FillRect(vyr::ui::Colour{0, 0, 0, thumbAlpha}, vyr::ui::Float2{p.x + thumb[0], p.y + thumb[1]},
                               vyr::ui::Float2{thumb[2], thumb[3]});
    }
}
