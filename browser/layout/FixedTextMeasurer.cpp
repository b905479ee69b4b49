/*
 * Measures and rasterises text by arithmetic alone: both walks decode UTF-8 leniently, leave out
 * default-ignorable code points and give each remaining one half the font size. The width path
 * counts code points and multiplies once, without letter or word spacing. The raster path moves a
 * pen in scaled pixels, adds that spacing and fills an 8-bit coverage mask. No call leaves state
 * behind, so the methods can be called in any order.
 */
#include "browser/layout/FixedTextMeasurer.h"

#include "browser/fonts/MeasurerFace.h"
#include "browser/style/ComputedStyle.h"
#include "browser/text/TextSegmentation.h"
#include "browser/text/UnicodeProperties.h"
#include "browser/text/Utf8Lenient.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace browser::layout
{
    namespace
    {
        // Pixel columns far outside any drawable mask are clamped so that huge sizes cannot overflow.
        int64_t FixedMeasurerColumn(double x) noexcept
        {
            // Halves round upward, so 2.5 gives 3 and -0.5 gives 0. Both edges of a box pass
            // through here, so boxes that meet at the same pen position share an edge without a
            // gap.
            const double column = std::floor(x + 0.5);
            return column >= 1e15 ? int64_t(1e15) : column <= -1e15 ? int64_t(-1e15) : int64_t(column);
        }

        bool FixedMeasurerDrawsNothing(uint32_t c) noexcept
        {
            // These five characters move the pen but leave no box. Other spaces, such as U+00A0,
            // are not listed and are drawn as boxes.
            return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
        }
    }

    core::Ptr<TextMeasurer> FixedTextMeasurer::FontHandle(const core::Array<fonts::MeasurerFace>&)
    {
        return nullptr;
    }

    void FixedTextMeasurer::ReleaseFont(TextMeasurer*) {}

    float FixedTextMeasurer::TextWidth(core::StringView text, const style::ComputedStyle& style)
    {
        uint64_t count = 0;
        const char* cursor = text.Begin();
        while (cursor < text.End())
        {
            uint32_t length = 1;
            const uint32_t c = text::DecodeUtf8Lenient(cursor, uint64_t(text.End() - cursor), length);
            cursor += length;
            if (!text::IsDefaultIgnorable(c))
                ++count;
        }
        // One multiplication in double avoids the rounding that summing floats would build up: 5
        // code points at size 16 give 40.
        return float(double(count) * 0.5 * style.fontSize);
    }

    layout::FontMetrics FixedTextMeasurer::FontMetrics(const style::ComputedStyle& style)
    {
        const float s = style.fontSize;
        layout::FontMetrics metrics;
        metrics.ascent = 0.8f * s;
        metrics.descent = 0.2f * s;
        metrics.xHeight = 0.5f * s;
        metrics.capHeight = 0.8f * s;
        metrics.zeroAdvance = 0.5f * s;
        metrics.lineSpacing = 1.2f * s;
        return metrics;
    }

    float FixedTextMeasurer::IdeographAdvance(const style::ComputedStyle& style)
    {
        return 0.5f * style.fontSize;
    }

    bool FixedTextMeasurer::RasteriseText(core::StringView text, const style::ComputedStyle& style, float scale,
                                          TextMask& mask)
    {
        const core::String visible = text::StripDefaultIgnorables(text);
        const double a = double(scale) * style.fontSize;
        const double step = a * 0.5;
        double pen = 0;
        // Column boxes are kept as [start, end) pairs; the mask spans them all.
        core::Array<int64_t> boxes;
        // Inverted extremes let the first box set both values. They are read only when boxes is
        // not empty.
        int64_t left = INT64_MAX;
        int64_t right = INT64_MIN;
        const char* cursor = visible.View().Begin();
        const char* const end = visible.View().End();
        while (cursor < end)
        {
            uint32_t length = 1;
            const uint32_t c = text::DecodeUtf8Lenient(cursor, uint64_t(end - cursor), length);
            cursor += length;
            if (!FixedMeasurerDrawsNothing(c))
            {
                const int64_t start = FixedMeasurerColumn(pen);
                const int64_t stop = FixedMeasurerColumn(pen + step);
                boxes.PushBack(start);
                boxes.PushBack(stop);
                left = std::min(left, start);
                right = std::max(right, stop);
            }
            // Spacing is scaled like the step and added after the box, so it widens the gaps and
            // not the boxes. Negative spacing can move the pen backwards, which is why both
            // extremes are tracked with min and max.
            pen += double(scale) * style.letterSpacing + step;
            if (c == 0x20)
                pen += double(scale) * style.wordSpacing;
        }
        const double rows = std::ceil(a * 0.8);
        const int64_t height = rows >= 1 ? (rows < 1e15 ? int64_t(rows) : int64_t(1e15)) : 0; // NaN gives 0
        const int64_t width = boxes.IsEmpty() ? 0 : std::max<int64_t>(0, right - left);
        // A mask wider or taller than 32 bits allow is not drawable; keep the advance only.
        const bool fits = width <= INT32_MAX && height <= INT32_MAX && uint64_t(width) * uint64_t(height) <= (1ull << 31);
        mask.left = boxes.IsEmpty() || !fits ? 0 : int32_t(left);
        // Rows count downwards from top, so a height of 16 gives a top of -16 and the boxes end
        // just above row 0, with nothing drawn for the descent.
        mask.top = fits ? -int32_t(height) : 0;
        mask.width = fits ? uint32_t(width) : 0;
        mask.height = fits ? uint32_t(height) : 0;
        mask.advance = float(pen);
        mask.coverage.Clear();
        mask.coverage.Resize(uint64_t(mask.width) * mask.height);
        std::fill(mask.coverage.begin(), mask.coverage.end(), uint8_t(0));
        // The index steps by two because starts and stops alternate, and subtracting left turns
        // pen columns into mask columns. An unfit mask has no coverage bytes, so the loop must not
        // run for it.
        for (uint64_t i = 0; fits && i < boxes.Count(); i += 2)
            for (int64_t row = 0; row < height; ++row)
                std::fill(mask.coverage.Data() + row * width + (boxes[i] - left),
                          mask.coverage.Data() + row * width + (boxes[i + 1] - left), uint8_t(255));
        return true;
    }
}
