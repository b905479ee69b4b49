/*
 * Draws a text box that is as wide as its text and stands on the bottom edge of the widget.
 * SetText stores the text and marks the cached lines stale; the next Draw cuts or breaks the text
 * again, since measuring needs the canvas, and otherwise reuses the stored lines. From the
 * measured width and the number of lines Draw then works out a whole-pixel frame, its filling and
 * the place of the lines inside it.
 */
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
        // The text broken at spaces into lines no wider than the width; a word wider than it is
        // cut, and so is the last line when more than the most lines would be needed.
        core::Array<core::String> BreakText(vyr::ui::Canvas& canvas, core::StringView text, float fontSize,
                                            float maxWidth, uint64_t mostLines)
        {
            // A round of the loop below either adds a line and moves at past it or ends the loop.
            // Text made of spaces alone gives no line.
            core::Array<core::String> lines;
            vyr::graphics::Font* font = canvas.SizedFont(nullptr, fontSize);
            const char* at = text.Begin();
            while (at < text.End())
            {
                while (at < text.End() && *at == ' ')
                    ++at;
                if (at == text.End())
                    break;
                // With a most of 12, the rest of the text goes to FitText as one piece once 11
                // lines are stored; so does the whole text when there is no font to measure with.
                if (lines.Count() + 1 == mostLines || font == nullptr)
                {
                    lines.PushBack(FitText(canvas, core::StringView(at, text.End()), fontSize, maxWidth));
                    break;
                }
                // The longest run of whole words that fits; at least one word.
                const char* end = at;
                const char* fits = nullptr;
                while (end < text.End())
                {
                    // The run is measured from the start of the line, so the spaces between its
                    // words count towards the width. Spaces at a break are skipped by the next
                    // round.
                    const char* wordEnd = end;
                    while (wordEnd < text.End() && *wordEnd == ' ')
                        ++wordEnd;
                    while (wordEnd < text.End() && *wordEnd != ' ')
                        ++wordEnd;
                    if (font->MeasureText(core::StringView(at, wordEnd)).Width() > maxWidth)
                        break;
                    fits = wordEnd;
                    end = wordEnd;
                }
                if (fits == nullptr)
                {
                    // A word wider than a line (a path) is broken where it no longer fits, after
                    // its last separator that fits when it has one; at least one character.
                    const char* wordEnd = at;
                    while (wordEnd < text.End() && *wordEnd != ' ')
                        ++wordEnd;
                    const char* cut = at;
                    const char* separator = nullptr;
                    for (const char* next = at; next < wordEnd;)
                    {
                        // Bytes of the form 10xxxxxx continue a UTF-8 character, so a character
                        // such as C3 A9 is measured and kept whole.
                        const char* after = next + 1;
                        while (after < wordEnd && (static_cast<uint8_t>(*after) & 0xC0) == 0x80)
                            ++after;
                        // For the first character cut still equals at, so it is taken even when it
                        // alone is wider than the line; otherwise at would not move and the outer
                        // loop would not end.
                        if (cut != at && font->MeasureText(core::StringView(at, after)).Width() > maxWidth)
                            break;
                        if (*next == '\\' || *next == '/')
                            separator = after;
                        cut = after;
                        next = after;
                    }
                    if (separator != nullptr && separator < cut)
                        cut = separator;
                    lines.PushBack(core::String(core::StringView(at, cut)));
                    at = cut;
                    continue;
                }
                lines.PushBack(core::String(core::StringView(at, fits)));
                at = fits;
            }
            return lines;
        }
    }

    void StatusBubble::SetText(core::StringView newText, bool wrapped)
    {
        if (text.View() == newText && wrap == wrapped)
            return;
        text = core::String(newText);
        wrap = wrapped;
        // The width Draw compares with is at least 0, so -1 matches none and forces a new cut.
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
        const int32_t oneLineH = FloorToInt(22 * s.y + 0.5f);
        const float maxText = std::max(0.0f, s.x * m_size.x - 2.0f * float(pad));
        if (cachedWidth != maxText)
        {
            lines.Clear();
            if (wrap)
                lines = BreakText(*m_canvas, text.View(), fontSize, maxText, MostLines);
            else
                lines.PushBack(FitText(*m_canvas, text.View(), fontSize, maxText));
            // Wrapped text of spaces alone breaks into nothing. The empty line keeps lines[0]
            // valid and the unsigned Count() - 1 below from wrapping round.
            if (lines.IsEmpty())
                lines.PushBack(core::String());
            elided = lines[0];
            cachedWidth = maxText;
            ++cuts;
        }
        float measured = 0;
        if (vyr::graphics::Font* font = m_canvas->SizedFont(nullptr, fontSize))
            for (const core::String& line : lines)
                measured = std::max(measured, font->MeasureText(line.View()).Width());
        const int32_t textW = int32_t(std::min(maxText, std::ceil(measured)));
        const int32_t border = std::max(1, FloorToInt(s.x + 0.5f));
        // Each line past the first adds its height above.
        const int32_t lineH = FloorToInt(13 * s.y + 0.5f);
        const int32_t H = oneLineH + lineH * int32_t(lines.Count() - 1);
        const int32_t x0 = FloorToInt(pos.x + 0.5f);
        // The bottom edge stays put while the height varies: at scale 1 three lines give H = 22 +
        // 13 * 2 = 48, so the top lies 48 above the widget's bottom.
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
        // The first line where one line alone sits, each next one a line lower.
        const int32_t firstTop = y0;
        for (uint64_t i = 0; i < lines.Count(); ++i)
        {
            // The boxes are as tall as a one-line bubble and overlap. At scale 1 their tops lie 13
            // apart, and the last one ends exactly at the bottom of the frame.
            const vyr::ui::Float2 box{float(textW + 1), float(oneLineH)};
            m_canvas->DrawText(lines[i].View(), nullptr, fontSize, style,
                               vyr::ui::Float2{float(x0 + pad), float(firstTop + lineH * int32_t(i))}, box,
                               vyr::ui::Float2{0, box.y / 2});
        }
    }
}
