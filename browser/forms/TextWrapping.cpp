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
        // The candidates are the code point boundaries after from, up to and including to; the first
        // is always taken. Galloping over them (1, 2, 4, ... code points) before the binary search
        // keeps the work proportional to the part that fits, so breaking a huge word into many
        // lines never measures the whole rest of the word again for every line.
        const auto nextBoundary = [&](uint64_t position) {
            ++position;
            while (position < to && IsWrapContinuationByte(text[position]))
                ++position;
            return position;
        };
        if (from >= to)
            return to;
        uint64_t good = nextBoundary(from);
        uint64_t goodCount = 1;
        uint64_t bad = 0;
        while (good < to)
        {
            uint64_t probe = good;
            for (uint64_t k = 0; k < goodCount && probe < to; ++k)
                probe = nextBoundary(probe);
            if (WrappedSegmentWidth(fonts, text, from, probe, password, style) <= width)
            {
                good = probe;
                goodCount *= 2;
                continue;
            }
            bad = probe;
            break;
        }
        if (bad == 0)
            return good;
        // The longest fitting prefix ends at good or at a boundary before bad.
        core::Array<uint64_t> candidates;
        candidates.PushBack(good);
        for (uint64_t position = nextBoundary(good); position < bad; position = nextBoundary(position))
            candidates.PushBack(position);
        candidates.PushBack(bad);
        uint64_t lo = 0;
        uint64_t hi = candidates.Count() - 1;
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
                if (wordEnd > a && a == lineStart)
                {
                    // A word that starts its line is broken where it stops fitting; finding that
                    // never measures more of the word than fits.
                    const uint64_t end = BreakWordToFit(fonts, text, a, wordEnd, width, password, style);
                    if (end < wordEnd)
                    {
                        lines.PushBack(TextLineRange{lineStart, end});
                        a = end;
                        break;
                    }
                }
                const float wordWidth = WrappedSegmentWidth(fonts, text, a, wordEnd, password, style);
                if (wordEnd > a && accumulated + wordWidth > width)
                {
                    if (a == lineStart)
                    {
                        // One code point wider than the line: a line of its own.
                        lines.PushBack(TextLineRange{lineStart, wordEnd});
                        a = wordEnd;
                        break;
                    }
                    lines.PushBack(TextLineRange{lineStart, a});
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
