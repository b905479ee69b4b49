// Changes to placed lines: justification spreads a line's free space over its spaces, and
// text-overflow cuts a line at its edge and shows an ellipsis or a string there.

#include "browser/layout/LineBuilder.h"

#include "browser/layout/BoxSizing.h"
#include "browser/layout/TextMeasurer.h"
#include "browser/style/ComputedStyle.h"
#include "browser/text/TextSegmentation.h"
#include "browser/text/UnicodeProperties.h"
#include "browser/text/Utf8Lenient.h"

#include <algorithm>

namespace browser::layout
{
    namespace
    {
        // Works on fragments that already have an x and a width. Justify widens the builder's
        // current line in place and leaves the added width per space in each text fragment's
        // justificationExtra. MeasureFragmentText reads that value back, so text cut by
        // ApplyTextOverflow is measured with the same spacing it was laid out with.
        // ApplyTextOverflow takes a LineBox and one side, finds how far the content reaches, cuts
        // or drops what crosses the marker's edge through TruncateFragment, and appends the marker
        // as a last fragment.
        constexpr uint8_t kJustifyDirectionRtl = 1;

        // Fragments that carry an edge of an inline box are ruled out even when they have a box,
        // so neither justification nor truncation touches them.
        bool IsJustifiableText(const LineFragment& fragment) noexcept
        {
            return fragment.box != nullptr && fragment.box->kind == BoxKind::Text && !fragment.startEdge &&
                   !fragment.endEdge;
        }

        // An inline box counts only when it is replaced; an ordinary one is a container whose
        // content has fragments of its own. Atomic fragments are kept whole or dropped, never cut.
        bool IsAtomicFragment(const LineFragment& fragment) noexcept
        {
            const LayoutBox* box = fragment.box;
            return box != nullptr && !fragment.startEdge && !fragment.endEdge &&
                   (box->kind == BoxKind::AtomicInline || box->kind == BoxKind::InlineTable ||
                    (box->kind == BoxKind::Inline && box->isReplaced));
        }


        // The characters letter spacing follows: every one but a mark on the character before it.
        uint64_t CountSpacedCharacters(core::StringView text) noexcept
        {
            // Code points are counted, not bytes: "e" followed by U+0301 takes three bytes and
            // counts as 1.
            uint64_t count = 0;
            const char* p = text.Begin();
            while (p < text.End())
            {
                uint32_t length = 1;
                const uint32_t c = text::DecodeUtf8Lenient(p, static_cast<uint64_t>(text.End() - p), length);
                p += length;
                count += text::IsNonspacingMark(c) ? 0 : 1;
            }
            return count;
        }

        // These ranges take in Hangul too, such as U+AC00 to U+D7A3, so a caller that wants wide
        // but not Korean must also ask IsKoreanForSegmentBreak.
        bool IsWideForSegmentBreak(uint32_t c) noexcept
        {
            return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x4DBF) ||
                   (c >= 0x4E00 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                   (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFD);
        }

        bool IsKoreanForSegmentBreak(uint32_t c) noexcept
        {
            return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0xAC00 && c <= 0xD7A3);
        }

        bool IsSegmentBreak(uint32_t c) noexcept
        {
            return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
        }
    }

    // Searches from the back in array order and skips box edges and anything without width. Empty
    // when the line shows nothing.
    core::Optional<uint64_t> LastVisibleFragment(const core::Array<LineFragment>& fragments) noexcept
    {
        for (uint64_t i = fragments.Count(); i-- > 0;)
        {
            const LineFragment& fragment = fragments[i];
            if (fragment.width > 0 && (IsJustifiableText(fragment) || IsAtomicFragment(fragment)))
                return i;
        }
        return {};
    }

    // Works on bytes: a plain space, or the pair C2 A0 that encodes a no-break space. The A0 needs
    // no skipping, since alone it matches neither test. "a b" with one more no-break space after
    // the b gives 2.
    uint64_t CountJustifiedSpaces(core::StringView text) noexcept
    {
        uint64_t count = 0;
        for (uint64_t i = 0; i < text.Length(); ++i)
        {
            if (text[i] == ' ')
                ++count;
            else if (uint8_t(text[i]) == 0xC2 && i + 1 < text.Length() && uint8_t(text[i + 1]) == 0xA0)
                ++count;
        }
        return count;
    }

    // A whole run of breaks becomes one space, or nothing when both neighbours are wide and not
    // Korean: "a\n\nb" gives "a b", while a break between two Han characters vanishes. A run at
    // the start or end of the text lacks a neighbour and so gives a space.
    core::String TransformSegmentBreaks(core::StringView text)
    {
        const core::Array<uint32_t> characters = text::DecodeCodePoints(text);
        core::String result;
        uint64_t i = 0;
        while (i < characters.Count())
        {
            if (!IsSegmentBreak(characters[i]))
            {
                result += core::String::FromCodePoint(characters[i]).View();
                ++i;
                continue;
            }
            const uint64_t start = i;
            while (i < characters.Count() && IsSegmentBreak(characters[i]))
                ++i;
            const bool wideBefore = start > 0 && IsWideForSegmentBreak(characters[start - 1]) &&
                                    !IsKoreanForSegmentBreak(characters[start - 1]);
            const bool wideAfter = i < characters.Count() && IsWideForSegmentBreak(characters[i]) &&
                                   !IsKoreanForSegmentBreak(characters[i]);
            if (!(wideBefore && wideAfter))
                result += " ";
        }
        return result;
    }

    // The caller passes the number of characters that take letter spacing, because that differs
    // from the byte length for most scripts. With a text width of 50, 10 characters at letter
    // spacing 1 and 2 spaces at an extra of 3, the result is 50 + 10 + 6 = 66. A fragment without
    // a style is measured in the block's.
    float LineBuilder::MeasureFragmentText(const LineFragment& fragment, core::StringView text, uint64_t characters)
    {
        const style::ComputedStyle& style = fragment.style != nullptr ? *fragment.style : *m_style;
        return m_measurer.TextWidth(text, style) + static_cast<float>(characters) * style.letterSpacing +
               (fragment.justificationExtra + style.wordSpacing) * static_cast<float>(CountJustifiedSpaces(text));
    }

    void LineBuilder::Justify()
    {
        // Free space is what the band has left after the reserve at its end and the advance so
        // far. With a band of 300, no reserve, an advance of 270 and 6 spaces, each space grows by
        // 5.
        const float free = BandWidth() - m_endReserve - m_penAdvance;
        uint64_t spaces = 0;
        for (const LineFragment& fragment : m_fragments)
            if (IsJustifiableText(fragment))
                spaces += CountJustifiedSpaces(fragment.text.View());
        // A full or overfull line stays as it is, and the second test also keeps the division
        // below from dividing by zero.
        if (free <= 0 || spaces == 0)
            return;
        const float extra = free / static_cast<float>(spaces);
        float shift = 0;
        // The shift before each fragment, and after the last, for the line's out-of-flow boxes.
        core::Array<float> shiftBefore;
        shiftBefore.Reserve(m_fragments.Count() + 1);
        for (LineFragment& fragment : m_fragments)
        {
            // Recorded before the early continue, so that every fragment has an entry and the
            // index matches fragmentsBefore.
            shiftBefore.PushBack(shift);
            fragment.x += shift;
            if (!IsJustifiableText(fragment))
                continue;
            const float grow = extra * static_cast<float>(CountJustifiedSpaces(fragment.text.View()));
            fragment.width += grow;
            // Kept per space, not per fragment, so that a later split or cut can work out the
            // share of any part of the text.
            fragment.justificationExtra = extra;
            shift += grow;
        }
        shiftBefore.PushBack(shift);
        m_penAdvance += shift;
        // A static position moves with the spaces before it, as the fragments after it do.
        const bool rtl = m_style->direction == kJustifyDirectionRtl;
        for (const LineOutOfFlow& placed : m_lineOutOfFlow)
        {
            // The clamp picks the final entry, the full shift, for a box that stands after the
            // last fragment.
            const float before = shiftBefore[std::min<uint64_t>(placed.fragmentsBefore, m_fragments.Count())];
            placed.box->staticPosition.x += rtl ? -before : before;
        }
    }

    // Keeps as many whole grapheme clusters as fit in width, from the start or, with keepEnd, from
    // the end. When none fits it returns false and leaves the fragment untouched, which step 6 of
    // ApplyTextOverflow relies on. With force one cluster stays even if it is too wide; only empty
    // text still fails.
    bool LineBuilder::TruncateFragment(LineFragment& fragment, float width, bool keepEnd, bool force)
    {
        const core::Array<text::GraphemeBoundary> boundaries = text::GraphemeBoundaries(fragment.text.View());
        const uint64_t clusters = boundaries.Count() > 0 ? boundaries.Count() - 1 : 0;
        const char* data = fragment.text.Data();
        const uint64_t length = fragment.text.Length();
        // For "a€b" the boundaries lie at bytes 0, 1, 4 and 5, so there are 3 clusters. A count of
        // 2 gives bytes 0 to 4, "a€", or with keepEnd bytes 1 to 5, "€b".
        auto piece = [&](uint64_t c) {
            if (keepEnd)
                return core::StringView(data + boundaries[clusters - c].byteOffset, data + length);
            return core::StringView(data, data + boundaries[c].byteOffset);
        };
        auto measure = [&](uint64_t c) {
            const core::StringView text = piece(c);
            return MeasureFragmentText(fragment, text, CountSpacedCharacters(text));
        };
        uint64_t low = 0;
        uint64_t high = clusters;
        while (low < high)
        {
            // Rounded up, since low = middle would otherwise never advance once high is low + 1.
            // With five clusters of 10 and a width of 25, the tries are 3 (too wide), 1 and 2, and
            // 2 stays.
            const uint64_t middle = low + (high - low + 1) / 2;
            if (measure(middle) <= width + 0.01f)
                low = middle;
            else
                high = middle - 1;
        }
        uint64_t c = low;
        if (c == 0 && force && clusters >= 1)
            c = 1;
        if (c == 0)
            return false;
        const float measured = measure(c);
        const float right = fragment.x + fragment.width;
        // The piece is a view into fragment.text, so it is copied out before that string is
        // replaced.
        core::String text(piece(c));
        fragment.text = std::move(text);
        fragment.trailingSpace = 0;
        fragment.width = measured;
        // Text kept from its end holds its right edge in place, so x moves right by the width that
        // was cut.
        if (keepEnd)
            fragment.x = right - measured;
        return true;
    }

    // Side 0 is the right end of the line, any other value the left. With force the marker is
    // shown even if nothing overflows; without it a line that fits returns unchanged.
    void LineBuilder::ApplyTextOverflow(LineBox& line, const style::TextOverflowSide& value, uint8_t side,
                                        const style::ComputedStyle& markerStyle, bool force)
    {
        const bool right = side == 0;
        core::Array<LineFragment>& fragments = line.fragments;

        // 1. Hanging white space of pre-wrap text at the right end.
        float hanging = 0;
        const core::Optional<uint64_t> lastVisible = LastVisibleFragment(fragments);
        if (right && lastVisible.HasValue())
        {
            LineFragment& fragment = fragments[lastVisible.Value()];
            const style::ComputedStyle* style = fragment.style;
            if (IsJustifiableText(fragment) && style != nullptr && style->whiteSpace == 3)
            {
                uint64_t keep = fragment.text.Length();
                while (keep > 0 && (fragment.text[keep - 1] == ' ' || fragment.text[keep - 1] == '\t'))
                    --keep;
                const core::StringView tail(fragment.text.Data() + keep, fragment.text.Data() + fragment.text.Length());
                // The tail holds only spaces and tabs, one byte each, so its byte length is its
                // character count.
                hanging = MeasureFragmentText(fragment, tail, tail.Length());
                // A forced marker has to follow the text itself, so the hanging space is really
                // removed. Otherwise it is only left out of the reach: a fragment ending at 320
                // with 25 hanging reaches 295 and does not overflow an edge at 300.
                if (force && hanging > 0)
                {
                    fragment.text.Assign(fragment.text.Data(), keep);
                    fragment.width = std::max(0.0f, fragment.width - hanging);
                    hanging = 0;
                }
            }
        }

        // 2. and 3. How far the content reaches against the edge.
        bool any = false;
        float extent = 0;
        for (uint64_t i = 0; i < fragments.Count(); ++i)
        {
            const LineFragment& fragment = fragments[i];
            if (fragment.width <= 0)
                continue;
            const float reach = right ? fragment.x + fragment.width -
                                            (lastVisible.HasValue() && lastVisible.Value() == i ? hanging : 0)
                                      : fragment.x;
            extent = !any ? reach : right ? std::max(extent, reach) : std::min(extent, reach);
            any = true;
        }
        const float edge = right ? line.rightLimit : line.leftLimit;
        // The 0.01 keeps rounding in the summed widths from counting as overflow. The extent
        // stored below is the one from before any cutting.
        const bool overflows = any && (right ? extent >= edge + 0.01f : extent <= edge - 0.01f);
        if (overflows)
            (right ? line.rightOverflow : line.leftOverflow) = LineOverflow{true, extent};
        else if (!force)
            return;

        // 4. The marker.
        const core::String marker = value.kind == 1 ? core::String("\xE2\x80\xA6") : TransformSegmentBreaks(value.text.View());
        const float t = RunWidth(m_measurer, marker.View(), markerStyle);
        // The inner edge of the marker, held within the line: with limits 0 and 300 a marker of 12
        // gives 288 on the right, and one of 340 gives 0.
        const float u = right ? std::max(edge - t, line.leftLimit) : std::min(edge + t, line.rightLimit);

        // 5. What stays on the inner side of the marker.
        core::Array<LineFragment> kept;
        bool keptAny = false;
        float v = 0;
        for (LineFragment& fragment : fragments)
        {
            const float start = fragment.x;
            const float end = fragment.x + fragment.width;
            bool keep = right ? end <= u + 0.01f : start >= u - 0.01f;
            // Only text that straddles the marker's edge is cut; an atomic box or a box edge that
            // crosses it is dropped whole.
            if (!keep && IsJustifiableText(fragment))
            {
                if (right && start < u - 0.01f)
                    keep = TruncateFragment(fragment, u - start, false, false);
                else if (!right && end > u + 0.01f && start < u)
                    keep = TruncateFragment(fragment, end - u, true, false);
            }
            if (!keep)
                continue;
            // Read again after the cut, which may have changed both x and width.
            const float outer = right ? fragment.x + fragment.width : fragment.x;
            v = !keptAny ? outer : right ? std::max(v, outer) : std::min(v, outer);
            keptAny = true;
            kept.PushBack(std::move(fragment));
        }

        // 6. Something visible always stays.
        if (!keptAny)
        {
            // Nothing was moved into kept and failed cuts changed nothing, so the fragments are
            // still whole here. The count stands for "none found". The choice is the fragment
            // farthest from the marker's side: leftmost for the right, rightmost for the left.
            uint64_t chosen = fragments.Count();
            for (uint64_t i = 0; i < fragments.Count(); ++i)
            {
                const LineFragment& fragment = fragments[i];
                if (fragment.width <= 0 || !(IsJustifiableText(fragment) || IsAtomicFragment(fragment)))
                    continue;
                if (chosen == fragments.Count() ||
                    (right ? fragment.x < fragments[chosen].x
                           : fragment.x + fragment.width > fragments[chosen].x + fragments[chosen].width))
                    chosen = i;
            }
            if (chosen < fragments.Count())
            {
                LineFragment& fragment = fragments[chosen];
                if (IsJustifiableText(fragment))
                    TruncateFragment(fragment, right ? u - fragment.x : fragment.x + fragment.width - u, !right, true);
                // The forced cluster may pass u, and the marker then starts where it ends: with u
                // at 5 and a first cluster of 10 at x 0, v is 10.
                v = right ? fragment.x + fragment.width : fragment.x;
                kept.PushBack(std::move(fragment));
            }
            else
                v = right ? line.leftLimit : line.rightLimit;
        }

        // 7. The marker fragment ends the line.
        const layout::FontMetrics metrics = m_measurer.FontMetrics(markerStyle);
        LineFragment fragment;
        // The marker touches the kept content instead of the line's edge, so a gap can remain
        // outside it.
        fragment.x = right ? v : v - t;
        fragment.y = line.baseline - m_strutAscent;
        fragment.width = t;
        fragment.height = m_strutAscent + m_strutDescent;
        fragment.baseline = line.baseline;
        fragment.ascent = metrics.ascent;
        fragment.descent = metrics.descent;
        fragment.text = core::String(marker);
        // Only the address is stored, so markerStyle has to outlive the line.
        fragment.style = &markerStyle;
        kept.PushBack(std::move(fragment));
        line.fragments = std::move(kept);
    }
}
