#pragma once

// veskarind::PagePanel: fills the page area whenever the current tab shows no
// page: the welcome screen of an empty tab, a blank area while a tab without
// a page loads, and the error screen of a failed load with its button. The
// application sets the mode, the texts, the button's label and visibility and
// what the button does, then shows or hides the panel.

#include "core/Function.h"
#include "core/String.h"
#include "vyr/ui/Widget.h"

#include <cstdint>

namespace vyr::ui
{
    class TextButton;
}

namespace veskarind
{
    class ChromeArt;

    class PagePanel : public vyr::ui::Widget
    {
    public:
        enum Mode : uint8_t
        {
            Welcome = 0,
            Blank = 1,
            Error = 2,
        };

        // The art is not owned.
        explicit PagePanel(ChromeArt* art);
        ~PagePanel() override;

        void ApplyTheme(const vyr::ui::Theme* theme) override;
        void Draw() override;

        ChromeArt* art;
        uint8_t mode = Welcome;
        core::String title;
        core::String message;
        core::String details;
        // A child of the panel, owned through the widget tree.
        vyr::ui::TextButton* button = nullptr;
        core::Function<void()> onButton;

    private:
        // Draws the text wrapped to the column from y; returns its height.
        float DrawParagraph(core::StringView text, float size, const vyr::ui::Colour& colour, float left, float y,
                            float column);
        float LineHeight(float size);
    };
}
