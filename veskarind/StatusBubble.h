#pragma once

// veskarind::StatusBubble: one line of text (the link under the pointer, the
// progress of a load) in a framed box at the bottom-left corner of the widget,
// cut with an ellipsis to fit; or a message shown whole, broken at spaces into
// as many lines as it needs (the box grows upwards from the widget's bottom,
// a line for each). The cut or broken text is cached until the text or the
// available width changes.

#include "core/Array.h"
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
        // text keeps the cache. wrap shows it whole on as many lines as it
        // needs, up to MostLines (the last then cut).
        void SetText(core::StringView newText, bool wrap = false);

        static constexpr uint64_t MostLines = 12;

        core::String text;
        bool wrap = false;
        // The one cut line, or the first of the broken ones.
        core::String elided;
        core::Array<core::String> lines;
        // The width elided was cut for; -1 when it must be cut again.
        float cachedWidth = -1.0f;
        // How many times the text was cut; for the tests of the cache.
        uint64_t cuts = 0;
    };
}
