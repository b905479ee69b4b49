#pragma once

// browser::layout::FixedTextMeasurer: a text measurer whose metrics are fixed fractions of the
// font size and that needs no font at all, for tests and for pages laid out before fonts exist.
// Every code point that is not default-ignorable advances 0.5 em; ascent is 0.8 em, descent
// 0.2 em, the normal line height 1.2 em. Rasterising draws each visible code point as a solid
// box. It has no state; only core::OutOfMemory escapes.

#include "browser/layout/TextMeasurer.h"

namespace browser::layout
{
    class FixedTextMeasurer final : public TextMeasurer
    {
    public:
        FixedTextMeasurer() = default;

        // Always null: it takes no fonts.
        core::Ptr<TextMeasurer> FontHandle(const core::Array<fonts::MeasurerFace>& faces) override;
        void ReleaseFont(TextMeasurer* previous) override;
        float TextWidth(core::StringView text, const style::ComputedStyle& style) override;
        layout::FontMetrics FontMetrics(const style::ComputedStyle& style) override;
        float IdeographAdvance(const style::ComputedStyle& style) override;
        // Always true.
        bool RasteriseText(core::StringView text, const style::ComputedStyle& style, float scale,
                           TextMask& mask) override;
    };
}
