#include "browser/forms/TextWrapping.h"

#include "browser/style/ComputedStyle.h"

namespace browser::forms
{
    namespace
    {
        float WrappedSegmentWidth(layout::TextMeasurer& fonts, core::StringView text, uint64_t from, uint64_t to,
                                  bool password, const style::ComputedStyle& style)
        {
            if (to <= from)
                return 0;
            const core::StringView segment(text.Begin() + from, text.Begin() + to);
            const core::String shown = DisplayText(segment, password, style);
            return TextWidth(fonts, shown.View(), style);
        }

        bool IsWrapContinuationByte(char byte) noexcept { return (static_cast<uint8_t>(byte) & 0xC0) == 0x80; }
    }

    uint64_t BreakWordToFit(layout::TextMeasurer& fonts, core::StringView text, uint64_t from, uint64_t to,
                            float width, bool password, const style::ComputedStyle& style)
    {
        // Candidates: the code point boundaries after from, up to and including to.
        core::Array<uint64_t> candidates;
        for (uint64_t i = from + 1; i <= to; ++i)
            if (i == to || !IsWrapContinuationByte(text[i]))
                candidates.PushBack(i);
        if (candidates.IsEmpty())
            return to;
        uint64_t lo = 0;
        uint64_t hi = candidates.Count();
        while (lo + 1 < hi)
        {
            const uint64_t mid = (lo + hi) / 2;
            if (WrappedSegmentWidth(fonts, text, from, candidates[mid], password, style) <= width)
                lo = mid;
            else
                hi = mid;
        }
        return candidates[lo];
    }

    void WrapTextLine(layout::TextMeasurer& fonts, core::StringView text, uint64_t from, uint64_t to, float width,
                      bool password, const style::ComputedStyle& style, TextLineRanges& lines)
    {
        if (from >= to)
        {
            lines.PushBack(TextLineRange{from, from});
            return;
        }
        uint64_t a = from;
        while (a < to)
        {
            const uint64_t lineStart = a;
            float accumulated = 0;
            for (;;)
            {
                uint64_t wordEnd = a;
                while (wordEnd < to && text[wordEnd] != ' ')
                    ++wordEnd;
                uint64_t spacesEnd = wordEnd;
                while (spacesEnd < to && text[spacesEnd] == ' ')
                    ++spacesEnd;
                const float wordWidth = WrappedSegmentWidth(fonts, text, a, wordEnd, password, style);
                if (wordEnd > a && accumulated + wordWidth > width)
                {
                    const uint64_t end =
                        a == lineStart ? BreakWordToFit(fonts, text, a, wordEnd, width, password, style) : a;
                    lines.PushBack(TextLineRange{lineStart, end});
                    a = end;
                    break;
                }
                accumulated += wordWidth + WrappedSegmentWidth(fonts, text, wordEnd, spacesEnd, password, style);
                if (spacesEnd >= to)
                {
                    lines.PushBack(TextLineRange{lineStart, to});
                    a = to;
                    break;
                }
                a = spacesEnd;
            }
        }
    }
}
