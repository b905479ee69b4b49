/*
 * Lays out, draws and hit-tests a row of tabs whose boxes are kept in the strip's own units.
 * SetTabs copies the titles and busy flags in, and Layout recomputes the boxes when they are
 * stale; HitTest and Draw both call it first. Drawing turns boxes into whole window pixels through
 * PixelRect, while HitTest takes a window point back into units. A press is remembered in pressed,
 * and a release acts only if it lands on the same target. The strip never changes its own tab list
 * on a click: it calls back and shows what the next SetTabs brings.
 */
#include "veskarind/TabStrip.h"

#include "veskarind/ChromeArt.h"
#include "vyr/graphics/Font.h"
#include "vyr/graphics/TextStyle.h"
#include "vyr/graphics/Typeface.h"
#include "vyr/ui/Canvas.h"

#include <algorithm>
#include <cmath>

namespace veskarind
{
    using namespace core::literals;

    namespace
    {
        using vyr::ui::Colour;
        using vyr::ui::Float2;

        bool Inside(float u, float v, float x, float y, float width, float height)
        {
            // Both edges count as inside, so a point on the border shared by two tabs matches
            // both, and HitTest gives it to the left one.
            return u >= x && u <= x + width && v >= y && v <= y + height;
        }

        const Colour StripColour{0.84f, 0.88f, 0.92f, 1};
        const Colour CurrentColour{0.97f, 0.98f, 0.99f, 1};
        const Colour HoverColour{0.90f, 0.93f, 0.96f, 1};
        const Colour SeparatorColour{0.70f, 0.75f, 0.81f, 1};
        const Colour SpinnerColour{0.18f, 0.50f, 0.93f, 1};
        const Colour IconColour{0.30f, 0.36f, 0.42f, 1};
        const Colour CurrentTitleColour{0.12f, 0.16f, 0.20f, 1};
        const Colour MarkColour{0.25f, 0.30f, 0.35f, 1};
        const Colour CurrentCloseHover{0.88f, 0.91f, 0.94f, 1};
        const Colour CloseHover{0.77f, 0.82f, 0.87f, 1};

        // The text centred (or left-aligned and vertically centred) in the box.
        void DrawLabel(vyr::ui::Canvas& canvas, core::StringView text, vyr::graphics::Typeface* typeface, float size,
                       const Colour& colour, Float2 at, Float2 box, bool centred)
        {
            vyr::graphics::TextStyle style{};
            style.textColour = Colour::ToRGBA8(colour);
            style.alignment =
                uint8_t(centred ? vyr::graphics::TextAnchor::MiddleCentre : vyr::graphics::TextAnchor::MiddleLeft);
            // The last point is the anchor within the box: its middle for centred text, the left
            // edge at half height otherwise.
            canvas.DrawText(text, typeface, size, style, at, box, Float2{centred ? box.x / 2 : 0, box.y / 2});
        }
    }

    // A null art is allowed: tabs then get square corners, no icon or spinner, and the buttons are
    // drawn as plain "x" and "+" text.
    TabStrip::TabStrip(ChromeArt* chromeArt) : art(chromeArt) {}

    TabStrip::~TabStrip() = default;

    void TabStrip::SetTabs(const core::Array<TabState>& tabs, uint64_t currentIndex)
    {
        // Box widths depend only on the tab count and the strip's size, so only a changed count
        // needs a new layout. With an equal count the items are matched by position and keep their
        // boxes.
        if (tabs.Count() != items.Count())
        {
            core::Array<Item> rebuilt;
            for (const TabState& tab : tabs)
            {
                Item item;
                item.title = tab.title;
                item.busy = tab.busy;
                rebuilt.PushBack(std::move(item));
            }
            items = std::move(rebuilt);
            layoutDirty = true;
        }
        else
        {
            for (uint64_t i = 0; i < tabs.Count(); ++i)
            {
                if (!items[i].title.Equals(tabs[i].title))
                {
                    items[i].title = tabs[i].title;
                    // DrawTab compares only widths, so without this a new title of the same width
                    // would keep showing the old cut text.
                    items[i].elidedWidth = -1.0f;
                }
                items[i].busy = tabs[i].busy;
            }
        }
        // The index is only compared with tab positions, so one past the end just leaves no tab
        // drawn as current.
        current = currentIndex;
    }

    void TabStrip::Layout()
    {
        const float w = m_size.x, h = m_size.y;
        if (!layoutDirty && laidOutSize.x == w && laidOutSize.y == h)
            return;
        // Six units stay free above the tabs, which reach down to the strip's bottom edge.
        const float tabHeight = h - 6;
        const float buttonSize = std::max(1.0f, tabHeight - 2);
        const uint64_t n = items.Count();
        float tabWidth = 0;
        // Without tabs there is nothing to divide by; the width stays 0 and the new-tab button
        // sits at x = 12.
        if (n > 0)
        {
            // The tabs share what the side margins, the button and its gap leave. A strip 1000
            // wide and 36 high has a 28 unit button, so five tabs get 952 / 5, rounded down to
            // 190. Three would get 317 and are held to 228; thirty would get 31 and are raised to
            // 44, running past the right edge.
            tabWidth = float(FloorToInt((w - 16 - buttonSize - 4) / float(n)));
            tabWidth = tabWidth < 44 ? 44 : std::min(228.0f, tabWidth);
        }
        for (uint64_t i = 0; i < n; ++i)
        {
            float* rect = items[i].rect;
            rect[0] = 8 + float(i) * tabWidth;
            rect[1] = 6;
            rect[2] = tabWidth;
            rect[3] = tabHeight;
        }
        newTabButton[0] = 8 + float(n) * tabWidth + 4;
        newTabButton[1] = (tabHeight - buttonSize) * 0.5f + 6;
        newTabButton[2] = buttonSize;
        newTabButton[3] = buttonSize;
        laidOutSize = Float2{w, h};
        layoutDirty = false;
    }

    TabStrip::Hit TabStrip::HitTest(Float2 position)
    {
        Layout();
        const Float2 s = GetAbsoluteScale();
        // Written as a negation so that NaN is turned away along with zero and negative scales,
        // before the divisions below.
        if (!(s.x > 0) || !(s.y > 0))
            return {};
        const Float2 a = GetAbsolutePosition();
        const float u = (position.x - a.x) / s.x, v = (position.y - a.y) / s.y;
        for (uint64_t i = 0; i < items.Count(); ++i)
        {
            const float* r = items[i].rect;
            if (!Inside(u, v, r[0], r[1], r[2], r[3]))
                continue;
            // The close box lies inside the tab's box, so it is tested first. This condition has
            // to agree with showClose in DrawTab: a point on the box already hovers the tab, so
            // only the width and the current tab matter here. On a tab 190 wide the box runs from
            // 164 to 184.
            const bool closable = i == current || r[2] >= 64;
            if (closable && Inside(u, v, r[0] + r[2] - 6 - 20, r[1] + (r[3] - 20) * 0.5f, 20, 20))
                return {HitClose, i};
            return {HitTab, i};
        }
        if (Inside(u, v, newTabButton[0], newTabButton[1], newTabButton[2], newTabButton[3]))
            return {HitNewTab, 0};
        return {};
    }

    TabStrip::PixelBox TabStrip::PixelRect(float x, float y, float width, float height) const
    {
        const Float2 s = GetAbsoluteScale();
        const Float2 a = GetAbsolutePosition();
        // The edges are rounded, not the sizes, so neighbouring tabs meet without a gap or
        // overlap. At scale 1.25 and position 0, tabs 190 wide starting at 8 and 198 get pixel
        // edges 10, 248 and 485, which makes them 238 and 237 wide.
        const int32_t x0 = FloorToInt(x * s.x + a.x + 0.5f), y0 = FloorToInt(y * s.y + a.y + 0.5f);
        const int32_t x1 = FloorToInt((x + width) * s.x + a.x + 0.5f);
        const int32_t y1 = FloorToInt((y + height) * s.y + a.y + 0.5f);
        return {x0, y0, x1 - x0, y1 - y0};
    }

    void TabStrip::OnAttach(vyr::ui::Canvas* canvas)
    {
        // The canvas is given a plain pointer to this strip; OnDetach takes it back.
        canvas->RegisterClickable(this);
    }

    void TabStrip::OnDetach(vyr::ui::Canvas* canvas)
    {
        canvas->UnregisterClickable(this);
    }

    bool TabStrip::OnPointerDown(Float2 position)
    {
        // A tab is selected on the press itself, while close and new-tab wait for the release. A
        // press on nothing is stored too, replacing an older one.
        pressed = HitTest(position);
        if (pressed.kind == HitTab && onSelect)
            onSelect(pressed.index);
        return true;
    }

    bool TabStrip::OnPointerUp(Float2 position)
    {
        // Cleared before the callbacks run, so a press is used at most once even if a callback
        // leads back into the strip.
        const Hit armed = pressed;
        pressed = {};
        const Hit hit = HitTest(position);
        // Kind and index must both match: pressing the close button of tab 2 and releasing on that
        // of tab 3 does nothing.
        if (!(hit == armed))
            return true;
        // The callback may change the tabs, so nothing of the strip is read after it.
        if (hit.kind == HitClose && onClose)
            onClose(hit.index);
        else if (hit.kind == HitNewTab && onNewTab)
            onNewTab(0);
        return true;
    }

    void TabStrip::DrawTab(uint64_t i, const Hit& hover)
    {
        vyr::ui::Canvas& canvas = *m_canvas;
        const Float2 s = GetAbsoluteScale();
        Item& item = items[i];
        const float x = item.rect[0], y = item.rect[1], width = item.rect[2], height = item.rect[3];
        const bool isCurrent = i == current;
        // The close button counts as part of its tab, so the highlight stays when the pointer
        // moves onto it.
        auto hovered = [&hover](uint64_t index) {
            return (hover.kind == HitTab || hover.kind == HitClose) && hover.index == index;
        };
        const bool isHovered = hovered(i);
        const PixelBox P = PixelRect(x, y, width, height);
        vyr::graphics::Typeface* const iconFace =
            art != nullptr && art->iconTypeface != nullptr ? art->iconTypeface : nullptr;

        if (isCurrent || isHovered)
        {
            const Colour& colour = isCurrent ? CurrentColour : HoverColour;
            // The corner radius in pixels. A tab too small for two corners, or one without art, is
            // filled as a plain box. Otherwise one box covers everything below the corners, a
            // second the top between them, and the upper halves of two discs round the corners. At
            // scale 1 the radius is 7 and the discs are 14 pixels wide.
            const int32_t G = FloorToInt(7 * s.x + 0.5f);
            if (G < 1 || P.width < 2 * G || P.height < G || art == nullptr)
                canvas.FillRect(colour, Float2{float(P.x), float(P.y)}, Float2{float(P.width), float(P.height)});
            else
            {
                canvas.FillRect(colour, Float2{float(P.x), float(P.y + G)}, Float2{float(P.width), float(P.height - G)});
                canvas.FillRect(colour, Float2{float(P.x + G), float(P.y)}, Float2{float(P.width - 2 * G), float(G)});
                vyr::g3d::ITexture* const disc = art->Disc(uint32_t(2 * G));
                const Float2 size{float(2 * G), float(2 * G)};
                canvas.DrawImage(disc, Float2{float(P.x), float(P.y)}, size, true, colour);
                canvas.DrawImage(disc, Float2{float(P.x + P.width - 2 * G), float(P.y)}, size, true, colour);
            }
        }
        else if (i + 1 < items.Count() && i + 1 != current && !hovered(i + 1))
        {
            // Small scales would round the line away to nothing, hence at least one pixel.
            const int32_t one = std::max(1, FloorToInt(s.x + 0.5f));
            const int32_t E = FloorToInt(9 * s.y + 0.5f);
            canvas.FillRect(SeparatorColour, Float2{float(P.x + P.width - one), float(P.y + E)},
                            Float2{float(one), float(std::max(0, P.height - 2 * E))});
        }

        // A narrow current tab gives up its icon for the title: at 70 units, 70 - 10 - 28 leaves
        // 32 for text, where the icon would leave 8.
        const bool showIcon = !(isCurrent && width < 72);
        if (showIcon)
        {
            const PixelBox I = PixelRect(x + 10, y + (height - 16) * 0.5f, 16, 16);
            if (item.busy)
            {
                if (art != nullptr)
                {
                    // The spinner is 14 units wide, centred on whole pixels in the 16 unit icon
                    // box. One clock serves the whole strip, so busy tabs turn in step.
                    const int32_t S = FloorToInt(14 * s.x + 0.5f);
                    const int32_t sx0 = FloorToInt(float(I.width - S) * 0.5f + float(I.x) + 0.5f);
                    const int32_t sy0 = FloorToInt(float(I.height - S) * 0.5f + float(I.y) + 0.5f);
                    canvas.DrawImage(art->Spinner(uint32_t(std::max(0, S)), clock), Float2{float(sx0), float(sy0)},
                                     Float2{float(S), float(S)}, true, SpinnerColour);
                }
            }
            else if (iconFace != nullptr)
            {
                DrawLabel(canvas, art->IconText(0xE774, ""_sv).View(), iconFace, 9.375f * s.x, IconColour,
                          Float2{float(I.x), float(I.y)}, Float2{float(I.width), float(I.height)}, true);
            }
        }

        const bool showClose = isCurrent || (isHovered && width >= 64);
        const float left = x + 10 + (showIcon ? 24 : 0);
        const float right = showClose ? x + width - 28 : x + width - 10;
        const PixelBox T = PixelRect(left, y, std::max(0.0f, right - left), height);
        if (float(T.width) >= 24 * s.x)
        {
            // Fitting is repeated only when the room changes, for instance when hovering brings in
            // the close button and takes 18 units from the title.
            if (item.elidedWidth != float(T.width))
            {
                item.elidedTitle = FitText(canvas, item.title.View(), 9 * s.x, float(T.width));
                item.elidedWidth = float(T.width);
            }
            DrawLabel(canvas, item.elidedTitle.View(), nullptr, 9 * s.x, isCurrent ? CurrentTitleColour : IconColour,
                      Float2{float(T.x), float(T.y)}, Float2{float(T.width), float(T.height)}, false);
        }

        if (showClose)
        {
            // These are the same offsets HitTest uses; the two must change together. The hover
            // disc takes its height from the width, so it stays round if the sides round
            // differently.
            const PixelBox C = PixelRect(x + width - 6 - 20, y + (height - 20) * 0.5f, 20, 20);
            if (hover.kind == HitClose && hover.index == i && art != nullptr)
                canvas.DrawImage(art->Disc(uint32_t(std::max(0, C.width))), Float2{float(C.x), float(C.y)},
                                 Float2{float(C.width), float(C.width)}, true,
                                 isCurrent ? CurrentCloseHover : CloseHover);
            if (iconFace != nullptr)
                DrawLabel(canvas, art->IconText(0xE8BB, "x"_sv).View(), iconFace, 7.5f * s.x, MarkColour,
                          Float2{float(C.x), float(C.y)}, Float2{float(C.width), float(C.height)}, true);
            else
                DrawLabel(canvas, "x"_sv, nullptr, 9 * s.x, MarkColour, Float2{float(C.x), float(C.y)},
                          Float2{float(C.width), float(C.height)}, true);
        }
    }

    void TabStrip::Draw()
    {
        if (m_canvas == nullptr)
            return;
        vyr::ui::Canvas& canvas = *m_canvas;
        clock += canvas.GetTimeStep();
        Layout();
        const Float2 s = GetAbsoluteScale();
        const Float2 a = GetAbsolutePosition();
        const Float2 area{s.x * m_size.x, s.y * m_size.y};
        canvas.FillRect(StripColour, a, area);

        // The clip is the strip's pixel area within the clip already in force.
        const vyr::ui::ScissorRect outer = canvas.GetCurrentScissor();
        const float cx0 = std::max(a.x, float(outer.x)), cy0 = std::max(a.y, float(outer.y));
        const float cx1 = std::min(a.x + area.x, float(outer.x) + float(outer.width));
        const float cy1 = std::min(a.y + area.y, float(outer.y) + float(outer.height));
        vyr::ui::ScissorRect clip;
        // The clip is pushed even when nothing overlaps, so the PopScissor at the end has its
        // match.
        if (cx1 > cx0 && cy1 > cy0)
        {
            // Rounded outwards to keep partly covered pixels: 10.4 to 99.2 becomes x = 10, width
            // 90. Negative values are cut to 0 first, as converting them to unsigned is undefined.
            clip.x = uint32_t(std::max(0.0f, std::floor(cx0)));
            clip.y = uint32_t(std::max(0.0f, std::floor(cy0)));
            clip.width = uint32_t(std::ceil(cx1)) - clip.x;
            clip.height = uint32_t(std::ceil(cy1)) - clip.y;
        }
        canvas.PushScissor(clip);

        // Found once per frame so that all tabs agree on the hovered one, which the separators
        // between neighbours rely on.
        const Hit hover = pointerKnown ? HitTest(pointer) : Hit{};
        for (uint64_t i = 0; i < items.Count(); ++i)
            DrawTab(i, hover);

        // Valid because Layout ran above; the button's background disc appears only under the
        // pointer.
        const PixelBox B = PixelRect(newTabButton[0], newTabButton[1], newTabButton[2], newTabButton[3]);
        if (hover.kind == HitNewTab && art != nullptr)
            canvas.DrawImage(art->Disc(uint32_t(std::max(0, B.width))), Float2{float(B.x), float(B.y)},
                             Float2{float(B.width), float(B.width)}, true, CloseHover);
        const bool icons = art != nullptr && art->iconTypeface != nullptr;
        if (icons)
            DrawLabel(canvas, art->IconText(0xE710, "+"_sv).View(), art->iconTypeface, 10.2f * s.x, MarkColour,
                      Float2{float(B.x), float(B.y)}, Float2{float(B.width), float(B.height)}, true);
        else
            DrawLabel(canvas, "+"_sv, nullptr, 12.6f * s.x, MarkColour, Float2{float(B.x), float(B.y)},
                      Float2{float(B.width), float(B.height)}, true);
        canvas.PopScissor();
    }
}
