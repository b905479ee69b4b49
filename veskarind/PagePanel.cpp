/*
 * Paints a white panel that is blank, shows an error with a button, or shows a welcome with logo,
 * name and hint. Draw works the layout out afresh each time from the panel's absolute position and
 * scale, stacking blocks downwards by the heights that LineHeight and DrawParagraph return. Those
 * two use the canvas unchecked, so they rely on Draw having returned early without one. The button
 * is a child that Draw positions but does not show or hide.
 */
#include "veskarind/PagePanel.h"

#include "veskarind/ChromeArt.h"
#include "vyr/graphics/Font.h"
#include "vyr/graphics/TextStyle.h"
#include "vyr/graphics/Typeface.h"
#include "vyr/ui/Button.h"
#include "vyr/ui/Canvas.h"
#include "vyr/ui/Text.h"

#include <algorithm>
#include <cmath>

namespace veskarind
{
    using namespace core::literals;

    namespace
    {
        using vyr::ui::Colour;
        using vyr::ui::Float2;

        // Halves go up for negative values too: 2.5 gives 3 and -2.5 gives -2.
        float Round(float v) { return std::floor(v + 0.5f); }

        bool IsTrimmed(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\r'; }

        // The result points into the same characters, so it lives no longer than the text given.
        // Text of nothing but white space gives an empty view.
        core::StringView Trim(core::StringView text)
        {
            const char* begin = text.Begin();
            const char* end = text.End();
            while (begin < end && IsTrimmed(*begin))
                ++begin;
            while (end > begin && IsTrimmed(end[-1]))
                --end;
            return core::StringView(begin, end);
        }

        vyr::graphics::TextStyle Style(const Colour& colour, vyr::graphics::TextAnchor anchor)
        {
            vyr::graphics::TextStyle style{};
            style.textColour = Colour::ToRGBA8(colour);
            style.alignment = uint8_t(anchor);
            return style;
        }
    }

    PagePanel::PagePanel(ChromeArt* chromeArt) : art(chromeArt)
    {
        button = Add(core::MakePtr<vyr::ui::TextButton>());
        // onButton is looked up at the click, so it may be set or replaced after construction; an
        // unset one makes the click do nothing.
        button->onClick = [this] {
            if (onButton)
                onButton();
        };
        // Starts hidden, and nothing in Draw shows it, so the panel's user must do so when an
        // error offers an action.
        button->Hide();
    }

    PagePanel::~PagePanel() = default;

    void PagePanel::ApplyTheme(const vyr::ui::Theme*)
    {
        // The button keeps the page's own blue whatever the theme says.
        const Colour blue{0.18f, 0.50f, 0.93f, 1.0f};
        const Colour white{1, 1, 1, 1};
        button->faceColour = blue;
        button->currentColour = blue;
        button->hoverColour = Colour{0.13f, 0.42f, 0.82f, 1.0f};
        button->textColour = white;
        button->hoverTextColour = white;
        button->currentTextColour = white;
        if (button->label != nullptr)
            button->label->fontSize = 9;
        // The label's font size has changed, so the button's layout has to be worked out again.
        button->textButtonFlags |= vyr::ui::TextButton::FlagLayoutPending;
    }

    // Adding 0.5 before Round always takes the height above the font's spacing: 13.0 and 13.2 both
    // give 14. Without a font the height is 0.
    float PagePanel::LineHeight(float size)
    {
        vyr::graphics::Font* const font = m_canvas->SizedFont(nullptr, size);
        return font != nullptr ? Round(font->LineSpacing() + 0.5f) : 0;
    }

    // Wraps the text to the column, draws it line by line and returns the height used, which the
    // caller adds to its y. Empty text takes no height.
    float PagePanel::DrawParagraph(core::StringView text, float size, const Colour& colour, float left, float y,
                                   float column)
    {
        if (text.IsEmpty())
            return 0;
        const float line = LineHeight(size);
        const vyr::graphics::TextStyle style = Style(colour, vyr::graphics::TextAnchor::TopLeft);
        vyr::graphics::TextExtents extents;
        if (vyr::graphics::Font* font = m_canvas->SizedFont(nullptr, size))
        {
            // Wrapping is switched on only for measuring. The pieces are drawn with the plain
            // style, so a line is not broken a second time.
            vyr::graphics::TextStyle wrapping = style;
            wrapping.wordWrap = 1;
            extents = font->LayOutText(text, wrapping, column);
        }
        // Without a font or any measured lines, the whole text is drawn as one unwrapped line.
        if (extents.lines.IsEmpty())
        {
            m_canvas->DrawText(text, nullptr, size, style, Float2{left, y}, Float2{column, line + 2}, Float2{0, 0});
            return line;
        }
        float height = 0;
        for (const vyr::graphics::TextLineRange& range : extents.lines)
        {
            // Clamping the offset first keeps the unsigned subtraction below from wrapping round.
            // For 12 characters, offset 8 with length 10 is cut to length 4.
            const uint64_t offset = std::min<uint64_t>(range.offset, text.Length());
            const uint64_t length = std::min<uint64_t>(range.length, text.Length() - offset);
            const core::StringView piece = Trim(core::StringView(text.Begin() + offset, text.Begin() + offset + length));
            if (!piece.IsEmpty())
                m_canvas->DrawText(piece, nullptr, size, style, Float2{left, y + height}, Float2{column, line + 2},
                                   Float2{0, 0});
            // Advances for blank lines too, so empty lines in the text keep their space.
            height += line;
        }
        return height;
    }

    void PagePanel::Draw()
    {
        if (m_canvas == nullptr)
            return;
        const Float2 p = GetAbsolutePosition();
        const Float2 s = GetAbsoluteScale();
        const float W = m_size.x * s.x, H = m_size.y * s.y;
        m_canvas->FillRect(Colour{1, 1, 1, 1}, p, Float2{W, H});

        // The column is at most 560 wide and leaves 32 on each side: at scale 1, a width of 500
        // gives 436. A width of 1000 gives 560, and L becomes 220.
        const float C = Round(std::min(560 * s.x, W - 64 * s.x));
        if (mode == Blank || C < 8)
            return;
        const float L = Round((W - C) * 0.5f + p.x);
        const float T = Round(H * 0.2f + p.y);
        const float G = Round(14 * s.y);

        if (mode == Error)
        {
            float y = T;
            if (art != nullptr && art->iconTypeface != nullptr)
            {
                const float line = LineHeight(36 * s.x);
                vyr::graphics::Typeface* const face = art->iconTypeface;
                m_canvas->DrawText(art->IconText(0xE783, ""_sv).View(), face, 36 * s.x,
                                   Style(Colour{0.55f, 0.60f, 0.66f, 1}, vyr::graphics::TextAnchor::TopLeft),
                                   Float2{L, T}, Float2{C, line + 2}, Float2{0, 0});
                y = T + line + G;
            }
            y += DrawParagraph(title.View(), 18 * s.x, Colour{0.12f, 0.16f, 0.20f, 1}, L, y, C) + G;
            y += DrawParagraph(message.View(), 10 * s.x, Colour{0.30f, 0.36f, 0.42f, 1}, L, y, C);
            if (!details.IsEmpty())
            {
                y += Round(10.5f * s.y);
                y += DrawParagraph(details.View(), 9 * s.x, Colour{0.52f, 0.57f, 0.62f, 1}, L, y, C);
            }
            // Button coordinates are relative to the panel and unscaled, so the absolute ones are
            // converted back; a zero scale would divide by zero. At scale 2 with p.y 100 and y
            // 500, the button lands at (500 + 42 - 100) / 2 = 221.
            if (s.x > 0 && s.y > 0)
            {
                button->SetPosition(Float2{(L - p.x) / s.x, (y + Round(21 * s.y) - p.y) / s.y});
                button->SetSize(Float2{120, 32});
                button->OnResized();
            }
            return;
        }

        // Welcome.
        const float S = Round(std::min(128 * s.x, H * 0.3f));
        float Y = T;
        // A logo under 16 pixels is left out, as at a height of 50, where S is 15; the name then
        // starts at T.
        if (art != nullptr && art->Logo() != nullptr && S >= 16)
        {
            const float x = Round((W - S) * 0.5f + p.x);
            // At scale 1 and height 800, S is 128 and the logo starts at 83, so the name follows
            // at 83 + 128 + 14 = 225. In low panels the 14 keeps it off the top edge.
            const float y = Round(std::max(14 * s.y, H * 0.2f - S * 0.6f) + p.y);
            m_canvas->DrawImage(art->Logo(), Float2{x, y}, Float2{S, S}, true, Colour{1, 1, 1, 1});
            Y = y + S + G;
        }
        const float nameLine = LineHeight(30 * s.x);
        m_canvas->DrawText("Veskarind"_sv, nullptr, 30 * s.x,
                           Style(Colour{0.30f, 0.36f, 0.42f, 1}, vyr::graphics::TextAnchor::TopCentre), Float2{L, Y},
                           Float2{C, nameLine + 2}, Float2{C / 2, 0});
        const float hintLine = LineHeight(10 * s.x);
        m_canvas->DrawText("Search the web or type an address above"_sv, nullptr, 10 * s.x,
                           Style(Colour{0.52f, 0.57f, 0.62f, 1}, vyr::graphics::TextAnchor::TopCentre),
                           Float2{L, Y + nameLine + Round(7 * s.y)}, Float2{C, hintLine + 2}, Float2{C / 2, 0});
    }
}
