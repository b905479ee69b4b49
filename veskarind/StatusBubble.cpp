#include "veskarind/StatusBubble.h"

#include "veskarind/ChromeArt.h"
#include "vyr/graphics/Font.h"
#include "vyr/graphics/TextStyle.h"
#include "vyr/ui/Canvas.h"

#include <algorithm>
#include <cmath>

namespace veskarind
{
    namespace
    {
    }

    void StatusBubble::SetText(core::StringView newText)
    {
        if (text.View() == newText)
            return;
        text = core::String(newText);
        cachedWidth = -1.0f;
    }

    void StatusBubble::Draw()
    {
        if (m_canvas == nullptr || text.IsEmpty())
            return;
        const vyr::ui::Float2 s = GetAbsoluteScale();
        const vyr::ui::Float2 pos = GetAbsolutePosition();
        const float fontSize = 9 * s.x;
        const int32_t pad = FloorToInt(7 * s.x + 0.5f);
        const int32_t H = FloorToInt(22 * s.y + 0.5f);
        const float maxText = std::max(0.0f, s.x * m_size.x - 2.0f * float(pad));
        if (cachedWidth != maxText)
        {
            elided = FitText(*m_canvas, text.View(), fontSize, maxText);
            cachedWidth = maxText;
            ++cuts;
        }
        float measured = 0;
        if (vyr::graphics::Font* font = m_canvas->SizedFont(nullptr, fontSize))
            measured = font->MeasureText(elided.View()).Width();
        const int32_t textW = int32_t(std::min(maxText, std::ceil(measured)));
        const int32_t border = std::max(1, FloorToInt(s.x + 0.5f));
        const int32_t x0 = FloorToInt(pos.x + 0.5f);
        const int32_t y0 = FloorToInt(pos.y + s.y * m_size.y - float(H) + 0.5f);
        const int32_t W = 2 * pad + textW;
        m_canvas->FrameRect(vyr::ui::Float2{float(border), float(border)}, vyr::ui::Colour{0.75f, 0.80f, 0.85f, 1},
                            vyr::ui::Float2{float(x0), float(y0)}, vyr::ui::Float2{float(W), float(H)});
        m_canvas->FillRect(vyr::ui::Colour{0.97f, 0.98f, 0.99f, 1},
                           vyr::ui::Float2{float(x0 + border), float(y0 + border)},
                           vyr::ui::Float2{float(W - 2 * border), float(H - 2 * border)});
        vyr::graphics::TextStyle style{};
        style.textColour = vyr::ui::Colour::ToRGBA8(vyr::ui::Colour{0.30f, 0.36f, 0.42f, 1});
        style.alignment = uint8_t(vyr::graphics::TextAnchor::MiddleLeft);
        const vyr::ui::Float2 box{float(textW + 1), float(H)};
        m_canvas->DrawText(elided.View(), nullptr, fontSize, style, vyr::ui::Float2{float(x0 + pad), float(y0)}, box,
                           vyr::ui::Float2{0, box.y / 2});
    }
}
