#pragma once

// veskarind::StatusBubble: one line of text (the link under the pointer, the
// progress of a load, a short message) in a framed box at the bottom-left
// corner of the widget, cut with an ellipsis to fit. The cut text is cached
// until the text or the available width changes.

#include "core/String.h"
#include "vyr/ui/Widget.h"

namespace veskarind
{
    class StatusBubble : public vyr::ui::Widget
    {
    public:
        StatusBubble() noexcept = default;

        void Draw() override;

        // Stores the text and drops the cut one when it differs; the same
        // text keeps the cache.
        void SetText(core::StringView newText);

        core::String text;
        core::String elided;
        // The width elided was cut for; -1 when it must be cut again.
        float cachedWidth = -1.0f;
        // How many times the text was cut; for the tests of the cache.
        uint64_t cuts = 0;
    };
}
