/*
 * Draws a text label with a single canvas text call and takes its font size and text colour from a
 * theme. Drawing works out the box in absolute units, picks the point of the box from which the
 * text hangs, fills in a text style and hands everything to the canvas. No result is kept between
 * draws, so a changed field shows the next time the label is drawn.
 */
#include "vyr/ui/Text.h"

#include "vyr/graphics/Font.h"
#include "vyr/graphics/TextStyle.h"
#include "vyr/ui/Canvas.h"
#include "vyr/ui/Theme.h"

namespace vyr::ui
{
    void Text::ApplyTheme(const Theme* theme)
    {
        fontSize = theme->fontSize;
        // The flag guards the colour alone; the font size follows the theme either way.
        if ((textFlags & FlagExplicitColour) == 0)
            textColour = theme->textColour;
    }

    void Text::Draw()
    {
        if (m_canvas == nullptr)
            return;
        const Float2 position = GetAbsolutePosition();
        const Float2 scale = GetAbsoluteScale();
        const Float2 box{m_size.x * scale.x, m_size.y * scale.y};
        Float2 anchor{0, 0};
        graphics::TextAnchor textAnchor = graphics::TextAnchor::TopLeft;
        // Each case pairs a point of the box with the matching text anchor, and the two must
        // agree. In a box of 200 by 40, CentreMiddle gives the point (100, 20) with MiddleCentre,
        // so the text is centred there.
        switch (alignment)
        {
        case LeftMiddle:
            anchor = {0, box.y / 2};
            textAnchor = graphics::TextAnchor::MiddleLeft;
            break;
        case LeftBottom:
            anchor = {0, box.y};
            textAnchor = graphics::TextAnchor::BottomLeft;
            break;
        case CentreTop:
            anchor = {box.x / 2, 0};
            textAnchor = graphics::TextAnchor::TopCentre;
            break;
        case CentreMiddle:
            anchor = {box.x / 2, box.y / 2};
            textAnchor = graphics::TextAnchor::MiddleCentre;
            break;
        case CentreBottom:
            anchor = {box.x / 2, box.y};
            textAnchor = graphics::TextAnchor::BottomCentre;
            break;
        case RightTop:
            anchor = {box.x, 0};
            textAnchor = graphics::TextAnchor::TopRight;
            break;
        case RightMiddle:
            anchor = {box.x, box.y / 2};
            textAnchor = graphics::TextAnchor::MiddleRight;
            break;
        case RightBottom:
            anchor = {box.x, box.y};
            textAnchor = graphics::TextAnchor::BottomRight;
            break;
        default:
            break;
        }
        graphics::TextStyle style{};
        style.textColour = Colour::ToRGBA8(textColour);
        style.backgroundColour = Colour::ToRGBA8(backgroundColour);
        style.shadowColour = Colour::ToRGBA8(shadowColour);
        style.outlineColour = Colour::ToRGBA8(outlineColour);
        style.shadowOffset = core::Vector2<float>{shadowOffset.x, shadowOffset.y};
        // The outline follows the same horizontal scale as the font size below, so it keeps its
        // proportion to the letters.
        style.outlineWidth = outlineWidth * scale.x;
        style.alignment = uint8_t(textAnchor);
        style.spareFlag = 0;
        style.wordWrap = 0;
        style.otherFlags = 0;
        m_canvas->DrawText(text.View(), typeface, fontSize * scale.x, style, position, box, anchor);
    }
}
