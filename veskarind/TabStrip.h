#pragma once

// veskarind::TabStrip: the row of tabs at the top of the browser window. One
// box per tab with an icon or a loading spinner, the title cut to fit, a close
// button on the current tab (and on a hovered tab wide enough for one), and a
// round new-tab button after the last tab. Left-button presses and releases
// select a tab, close one or open a new one through the three callbacks. No
// scrolling, no dragging: tabs never get narrower than 44 units, and those
// that do not fit lie past the right edge, clipped away and out of reach.
//
// The strip's coordinates are widget units; drawing is in window pixels.

#include "core/Array.h"
#include "core/Function.h"
#include "core/String.h"
#include "vyr/ui/Widget.h"

#include <cstdint>

namespace veskarind
{
    class ChromeArt;

    class TabStrip : public vyr::ui::Widget
    {
    public:
        // What a point hits.
        enum HitKind : uint8_t
        {
            HitNothing = 0,
            HitTab = 1,
            HitClose = 2,
            HitNewTab = 3,
        };
        struct Hit
        {
            uint8_t kind = HitNothing;
            // The tab's index for a tab or its close button, else 0.
            uint64_t index = 0;

            friend bool operator==(const Hit&, const Hit&) = default;
        };

        // What the application tells the strip of one tab.
        struct TabState
        {
            core::String title;
            bool busy = false;
        };

        struct Item
        {
            core::String title;
            bool busy = false;
            // x, y, width, height in units.
            float rect[4] = {0, 0, 0, 0};
            core::String elidedTitle;
            // The pixel width elidedTitle was cut for; -1 when it must be cut again.
            float elidedWidth = -1.0f;
        };

        // The art is not owned.
        explicit TabStrip(ChromeArt* art);
        ~TabStrip() override;

        void SetTabs(const core::Array<TabState>& tabs, uint64_t current);
        void Layout();
        // What the point (in window pixels) hits.
        Hit HitTest(vyr::ui::Float2 position);

        void OnAttach(vyr::ui::Canvas* canvas) override;
        void OnDetach(vyr::ui::Canvas* canvas) override;
        void Draw() override;
        bool OnPointerDown(vyr::ui::Float2 position) override;
        bool OnPointerUp(vyr::ui::Float2 position) override;

        ChromeArt* art;
        core::Array<Item> items;
        uint64_t current = 0;
        float newTabButton[4] = {0, 0, 0, 0};
        vyr::ui::Float2 laidOutSize{-1, -1};
        bool layoutDirty = true;
        // Written by the window on every pointer move over it.
        bool pointerKnown = false;
        vyr::ui::Float2 pointer{0, 0};
        Hit pressed;
        float clock = 0;
        core::Function<void(uint64_t)> onSelect;
        core::Function<void(uint64_t)> onClose;
        core::Function<void(uint64_t)> onNewTab;

    private:
        struct PixelBox
        {
            int32_t x, y, width, height;
        };
        PixelBox PixelRect(float x, float y, float width, float height) const;
        void DrawTab(uint64_t i, const Hit& hover);
    };
}
