#include "browser/forms/TextWrapping.h"

#include "browser/dom/Element.h"
#include "browser/forms/ControlValue.h"
#include "browser/style/ComputedStyle.h"

#include <algorithm>
#include <cstring>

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

    namespace
    {
        // What a text control keeps between layouts: its value as last laid out and, for a text
        // area, that value's lines (valid while the measuring inputs are the same).
        class KeptControlText final : public dom::ElementExtension
        {
        public:
            WrappedValue wrapped;
            style::ComputedStyle style;
            const layout::TextMeasurer* fonts = nullptr;
            float width = 0;
            bool password = false;
            bool linesValid = false;
        };

        // The record of a control whose extension slot holds something else: main thread only, and
        // a view of its value lasts until the next such layout.
        WrappedValue& UnkeptRecord()
        {
            static WrappedValue record;
            return record;
        }

        // The lengths of the equal start and equal end of two texts, not overlapping in either.
        void CommonEnds(core::StringView before, core::StringView after, uint64_t& prefix, uint64_t& suffix) noexcept
        {
            const uint64_t shorter = std::min(before.Length(), after.Length());
            // Equal blocks are skipped with memcmp, the rest byte by byte.
            constexpr uint64_t block = 256;
            prefix = 0;
            while (prefix + block <= shorter && std::memcmp(before.Data() + prefix, after.Data() + prefix, block) == 0)
                prefix += block;
            while (prefix < shorter && before[prefix] == after[prefix])
                ++prefix;
            const uint64_t room = shorter - prefix;
            suffix = 0;
            while (suffix + block <= room &&
                   std::memcmp(before.End() - suffix - block, after.End() - suffix - block, block) == 0)
                suffix += block;
            while (suffix < room && before[before.Length() - 1 - suffix] == after[after.Length() - 1 - suffix])
                ++suffix;
        }

        // Replaces the items [from, to) of a plain-data array with count items, moving the rest.
        template <typename T>
        void SpliceItems(core::Array<T>& array, uint64_t from, uint64_t to, const T* items, uint64_t count)
        {
            const uint64_t tail = array.Count() - to;
            const uint64_t newCount = from + count + tail;
            if (newCount > array.Count())
            {
                // Grow geometrically: a line added per key must not copy every line each time.
                if (newCount > array.Capacity())
                    array.Reserve(std::max(newCount, array.Capacity() * 2));
                array.Resize(newCount);
            }
            if (tail != 0 && from + count != to)
                std::memmove(array.Data() + from + count, array.Data() + to, tail * sizeof(T));
            if (count != 0)
                std::memcpy(array.Data() + from, items, count * sizeof(T));
            if (newCount < array.Count())
                array.Resize(newCount);
        }

        // The lines of the paragraphs of text from the paragraph start from up to the paragraph that
        // ends at to (an LF or the text's end), with their displayed widths.
        void WrapParagraphRun(layout::TextMeasurer& fonts, core::StringView text, uint64_t from, uint64_t to,
                              float width, bool password, const style::ComputedStyle& style, WrappedValue& out)
        {
            for (;;)
            {
                const void* lf = from < text.Length() ? std::memchr(text.Data() + from, '\n', text.Length() - from)
                                                      : nullptr;
                const uint64_t end = lf != nullptr ? static_cast<uint64_t>(static_cast<const char*>(lf) - text.Data())
                                                   : text.Length();
                const uint64_t first = out.lines.Count();
                WrapTextLine(fonts, text, from, end, width, password, style, out.lines);
                for (uint64_t i = first; i < out.lines.Count(); ++i)
                    out.widths.PushBack(WrappedSegmentWidth(fonts, text, out.lines[i].start, out.lines[i].end,
                                                            password, style));
                if (end >= to || end >= text.Length())
                    return;
                from = end + 1;
            }
        }

        void RewrapAll(KeptControlText& kept, layout::TextMeasurer& fonts, core::StringView value)
        {
            kept.wrapped.lines.Clear();
            kept.wrapped.widths.Clear();
            WrapParagraphRun(fonts, value, 0, value.Length(), kept.width, kept.password, kept.style, kept.wrapped);
        }

        // Re-wraps the paragraphs that hold the bytes between the equal start and end of the kept
        // value and the new one, and moves the lines after them.
        void RewrapChange(KeptControlText& kept, layout::TextMeasurer& fonts, core::StringView value, uint64_t prefix,
                          uint64_t suffix)
        {
            const core::StringView before = kept.wrapped.value.View();
            // The changed paragraphs: from the start of the one holding the first changed byte to the
            // end of the one holding the last; the same paragraph ends in both values, as the bytes
            // after the change are the same.
            uint64_t from = prefix;
            while (from > 0 && before[from - 1] != '\n')
                --from;
            uint64_t oldEnd = before.Length() - suffix;
            while (oldEnd < before.Length() && before[oldEnd] != '\n')
                ++oldEnd;
            const uint64_t newEnd = oldEnd - before.Length() + value.Length();
            TextLineRanges& lines = kept.wrapped.lines;
            const uint64_t firstOld = LinesStartingBefore(lines, from);
            // Every line of a paragraph starts at or before its end; the next paragraph's lines start after.
            const uint64_t lastOld = LinesStartingBefore(lines, oldEnd + 1);
            WrappedValue fresh;
            WrapParagraphRun(fonts, value, from, newEnd, kept.width, kept.password, kept.style, fresh);
            const uint64_t delta = value.Length() - before.Length();
            for (uint64_t i = lastOld; i < lines.Count(); ++i)
            {
                // Unsigned wrap-around adds a negative delta.
                lines[i].start += delta;
                lines[i].end += delta;
            }
            SpliceItems(lines, firstOld, lastOld, fresh.lines.Data(), fresh.lines.Count());
            SpliceItems(kept.wrapped.widths, firstOld, lastOld, fresh.widths.Data(), fresh.widths.Count());
        }

        // The element's record, made when its slot is free; null when the slot holds something else.
        KeptControlText* KeptTextOf(dom::Element& element)
        {
            KeptControlText* kept = dynamic_cast<KeptControlText*>(element.extension.Get());
            if (kept == nullptr && !element.extension)
            {
                kept = new KeptControlText();
                element.extension = core::Ptr<dom::ElementExtension>(kept);
            }
            return kept;
        }
    }

    core::StringView KeepControlValue(dom::Element& element, core::StringView value)
    {
        KeptControlText* kept = KeptTextOf(element);
        core::String& stored = kept != nullptr ? kept->wrapped.value : UnkeptRecord().value;
        if (!stored.View().Equals(value))
        {
            uint64_t prefix = 0;
            uint64_t suffix = 0;
            CommonEnds(stored.View(), value, prefix, suffix);
            SpliceText(stored, prefix, stored.Length() - suffix,
                       core::StringView(value.Data() + prefix, value.End() - suffix));
            if (kept != nullptr)
                kept->linesValid = false;
        }
        return stored.View();
    }

    const WrappedValue& WrapControlValue(dom::Element& element, layout::TextMeasurer& fonts, core::StringView value,
                                         float width, bool password, const style::ComputedStyle& style)
    {
        KeptControlText* kept = KeptTextOf(element);
        if (kept == nullptr)
        {
            // The slot is taken: wrap afresh.
            WrappedValue& record = UnkeptRecord();
            record.value = value;
            record.lines.Clear();
            record.widths.Clear();
            WrapParagraphRun(fonts, record.value.View(), 0, value.Length(), width, password, style, record);
            record.widest = 0;
            for (float w : record.widths)
                record.widest = std::max(record.widest, w);
            return record;
        }
        core::String& stored = kept->wrapped.value;
        const bool sameMeasure = kept->linesValid && kept->fonts == &fonts && kept->width == width &&
                                 kept->password == password && kept->style == style;
        if (sameMeasure && stored.View().Equals(value))
            return kept->wrapped;
        // Nothing stale survives a failure part way.
        kept->linesValid = false;
        uint64_t prefix = 0;
        uint64_t suffix = 0;
        CommonEnds(stored.View(), value, prefix, suffix);
        if (sameMeasure)
            RewrapChange(*kept, fonts, value, prefix, suffix);
        else
        {
            kept->fonts = &fonts;
            kept->width = width;
            kept->password = password;
            kept->style = style;
            RewrapAll(*kept, fonts, value);
        }
        // The kept copy changes only where the value did.
        SpliceText(stored, prefix, stored.Length() - suffix, core::StringView(value.Data() + prefix, value.End() - suffix));
        float widest = 0;
        for (float w : kept->wrapped.widths)
            widest = std::max(widest, w);
        kept->wrapped.widest = widest;
        kept->linesValid = true;
        return kept->wrapped;
    }
}
