/*
 * Paints the inline content of a block: text with its shadows and decoration lines, atomic
 * inlines, and the enclosing inline boxes with their backgrounds, layers and hit regions.
 * PaintLines first builds the decoration lines and inline runs of the whole block, since both need
 * to see more than one fragment, and then paints while looking them up by fragment index. Those
 * indexes must advance for each fragment, painted or not. Decoration lines are found by climbing
 * from the text through inline boxes and blocks, and PaintTextClipMask uses the same climb for its
 * mask.
 */
#include "browser/dom/Element.h"
#include "browser/layout/LayoutBox.h"
#include "browser/layout/TextMeasurer.h"
#include "browser/text/UnicodeProperties.h"
#include "browser/paint/PaintSteps.h"
#include "browser/style/BackgroundLayers.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/StyledNode.h"
#include "browser/text/Utf8Lenient.h"

#include <algorithm>
#include <cmath>

namespace browser::paint
{
    using layout::BoxKind;
    using layout::LayoutBox;
    using layout::LineBox;
    using layout::LineFragment;

    namespace
    {
        enum : uint32_t
        {
            kDecorationUnderline = 1,
            kDecorationOverline = 2,
            kDecorationLineThrough = 4,
        };

        // One bar to draw for one fragment. y is its top, height the space it fills and thickness
        // the stroke; the last two differ for style 4. The pointers are borrowed, and are read
        // again when spaces are skipped and insets applied.
        struct DecorationRecord
        {
            uint32_t kind = 0;
            float x = 0;
            float y = 0;
            float width = 0;
            float height = 0;
            float thickness = 0;
            uint8_t style = 0;
            uint32_t colour = 0;
            // The decorating box and the style its skip-spaces and inset come from.
            const LayoutBox* owner = nullptr;
            const style::ComputedStyle* decorating = nullptr;
        };

        // Records per fragment of one line; per line of a block.
        using FragmentRecords = core::Array<DecorationRecord>;
        using LineRecords = core::Array<FragmentRecords>;

        // Enclosing inline boxes of a fragment, nearest first: an edge fragment's own inline box, then its parents.
        void FragmentChain(const LineFragment& fragment, const LayoutBox& block, core::Array<LayoutBox*>& chain)
        {
            // A fragment without a box starts from its parent, and one whose box is not a plain
            // inline box from that box's parent. Text directly in the block gets an empty chain.
            // Boxes are appended, so the caller passes an empty array.
            LayoutBox* start = fragment.box;
            if (start == nullptr)
                start = fragment.parent;
            else if (!IsPlainInlineBox(*start))
                start = start->parent;
            for (LayoutBox* at = start; at != nullptr && at != &block && IsPlainInlineBox(*at); at = at->parent)
                chain.PushBack(at);
        }

        // Takes a line with y as the top of a single bar of thickness e and appends one or two
        // records. The record comes by value, so the caller's copy keeps its style for the next
        // line.
        void AppendDecorationLine(core::Array<DecorationRecord>& out, DecorationRecord record, float e)
        {
            // Style 1 becomes two plain bars with a gap of e. With e 2 and y 50 an underline gets
            // bars at 50 and 54, an overline at 50 and 46, growing away from the text, and a
            // line-through at 48 and 52, either side of its middle.
            if (record.style == 1)
            {
                record.style = 0;
                record.height = e;
                DecorationRecord second = record;
                if (record.kind == kDecorationOverline)
                    second.y = record.y - 2 * e;
                else if (record.kind == kDecorationLineThrough)
                {
                    record.y = std::round(record.y - e);
                    second.y = record.y + 2 * e;
                }
                else
                    second.y = record.y + 2 * e;
                out.PushBack(record);
                out.PushBack(second);
                return;
            }
            // Style 4 takes a band taller than the stroke. With e 1 it is 5 high: an overline at y
            // 20 moves to 16, so its bottom stays at 21; a line-through moves up by 2 and keeps
            // its centre; an underline keeps its top and grows downwards.
            if (record.style == 4)
            {
                const float band = 3 * e + 2;
                if (record.kind == kDecorationOverline)
                    record.y = record.y + e - band;
                else if (record.kind == kDecorationLineThrough)
                    record.y = std::round(record.y + (e - band) / 2);
                record.height = band;
                out.PushBack(record);
                return;
            }
            record.height = e;
            out.PushBack(record);
        }

        // Turns the line bits of one decorating box into records for one fragment. Lines, colour
        // and style come from decorating, font sizes from metricsStyle, and y0 is the baseline the
        // lines are placed from. A fragment without width or a font size that is not positive
        // gives none.
        void ResolveDecorationLines(PaintContext& context, const LineFragment& fragment, const LayoutBox* owner,
                                    const style::ComputedStyle& decorating, const style::ComputedStyle& metricsStyle,
                                    float y0, core::Array<DecorationRecord>& out)
        {
            if (!(metricsStyle.fontSize > 0) || !(fragment.width > 0))
                return;
            const layout::FontMetrics metrics = context.Measurer().FontMetrics(metricsStyle);
            const float size = metricsStyle.fontSize;
            float thickness = size / 10;
            const style::TaggedLP& given = decorating.textDecorationThickness;
            // Thickness kinds: 0 auto, 1 from-font, otherwise a length-percentage of the font size.
            if (given.kind == 1)
                thickness = metrics.hasDecoration && metrics.underlineThickness > 0 ? metrics.underlineThickness
                                                                                    : size / 10;
            else if (given.kind != 0)
                thickness = given.value.Resolve(size);
            // Whole pixels, and at least one: with auto thickness a font size of 16 gives 1.6 and
            // so 1, 25 gives 2.5 and so 2, and 8 gives 0.8 and still 1.
            const float e = std::fmax(1.0f, std::floor(thickness));
            DecorationRecord record;
            record.x = fragment.x;
            record.width = fragment.width;
            record.thickness = e;
            record.style = decorating.textDecorationStyle;
            // Resolved against the decorating box, so text of another colour inside it does not
            // change the line's colour.
            record.colour = ResolvePaintColour(decorating, decorating.textDecorationColor);
            record.owner = owner;
            record.decorating = &decorating;
            const uint32_t lines = decorating.textDecorationLine;
            if (lines & kDecorationUnderline)
            {
                float t = 0;
                float o;
                if (decorating.textUnderlineOffset.kind != 0)
                {
                    t = decorating.textUnderlineOffset.value.Resolve(size);
                    o = t;
                }
                else
                    o = std::fmax(1.0f, std::ceil(e / 2));
                if (decorating.textUnderlinePosition == 1 && metrics.hasDecoration)
                    o = t + metrics.underlineOffset;
                else if (decorating.textUnderlinePosition == 2)
                    o = t + metrics.descent;
                record.kind = kDecorationUnderline;
                record.y = std::round(o + y0);
                AppendDecorationLine(out, record, e);
            }
            if (lines & kDecorationOverline)
            {
                record.kind = kDecorationOverline;
                // The overline sits on top of the ascent: with the baseline at 100, an ascent of
                // 14.4 and e 1, round(85.6) - 1 = 85. Rounding before e is taken off puts the
                // bar's bottom on a whole pixel.
                record.y = std::round(y0 - metrics.ascent) - e;
                AppendDecorationLine(out, record, e);
            }
            if (lines & kDecorationLineThrough)
            {
                record.kind = kDecorationLineThrough;
                // Centred a third of the ascent above the baseline: with y0 100, an ascent of 15
                // and e 2 the top is 100 - 5 - 1 = 94.
                record.y = std::round(y0 - metrics.ascent / 3 - e / 2);
                AppendDecorationLine(out, record, e);
            }
        }

        bool IsSVGElementBox(const LayoutBox& box) noexcept
        {
            const dom::Node* node = box.Node();
            return node != nullptr && dom::IsElement(node) &&
                   static_cast<const dom::Element*>(node)->namespaceId == dom::SVGNamespace;
        }

        // A button sitting in the line like text: its label carries the decorations around it.
        bool IsInlineButtonBox(const LayoutBox& box) noexcept
        {
            const dom::Node* node = box.Node();
            if (node == nullptr || !dom::IsElement(node) || box.style == nullptr)
                return false;
            const dom::Element& element = *static_cast<const dom::Element*>(node);
            const uint8_t display = box.style->display;
            // The namespace is compared as well as the name, so an element called button in
            // another vocabulary is not taken for one.
            return element.namespaceId == dom::HTMLNamespace && element.localName.View().Equals("button") &&
                   (display == 2 || display == 4);
        }

    }

    // True for boxes that stand in a line as one unit; their fragments get no decoration lines. An
    // inline box counts if it is replaced, which makes this and IsPlainInlineBox exclude each
    // other.
    bool IsAtomicInlineFragmentBox(const LayoutBox& box) noexcept
    {
        return box.kind == BoxKind::AtomicInline || box.kind == BoxKind::InlineTable ||
               (box.kind == BoxKind::Inline && box.isReplaced);
    }

    bool IsPlainInlineBox(const LayoutBox& box) noexcept { return box.kind == BoxKind::Inline && !box.isReplaced; }

    // Tells whether boxes further out have no say in the decoration of this one's content.
    // CollectFragmentDecorations asks after taking the box's own lines, so a box that stops the
    // climb still draws those.
    bool StopsDecorationClimb(const LayoutBox& box) noexcept
    {
        if (box.style == nullptr)
            return false;
        // Asked before the anonymous test, so the flag also works on anonymous boxes, for which
        // position, floating and kind are ignored.
        if (box.style->textDecorationStop != 0)
            return true;
        if (box.anonymous)
            return false;
        const uint8_t position = box.style->position;
        if (position == 2 || position == 3 || box.IsFloating())
            return true;
        // Must come before the last test: a button laid out as an atomic inline would stop the
        // climb there.
        if (IsInlineButtonBox(box))
            return false;
        return box.kind == BoxKind::AtomicInline || (box.kind == BoxKind::Inline && box.isReplaced);
    }

    namespace
    {

        // The decoration records of one text fragment, outermost decorating box first.
        void CollectFragmentDecorations(PaintContext& context, const LineFragment& fragment, const LayoutBox& block,
                                        core::Array<DecorationRecord>& out)
        {
            // metrics is the style whose font sizes the lines. An inline box uses its own, while
            // lines from the block or further out use the block's, so an ancestor's font size does
            // not change them.
            struct Source
            {
                const LayoutBox* owner;
                const style::ComputedStyle* decorating;
                const style::ComputedStyle* metrics;
                float baseline;
            };
            core::Array<Source> sources;
            core::Array<LayoutBox*> chain;
            FragmentChain(fragment, block, chain);
            float shift = 0;
            bool stopped = false;
            // The baseline passed on undoes the raises of the boxes nearer the text. For text at
            // 95 in a box raised by 5 inside an underlined one, the outer box gets 95 + 5 = 100,
            // so its underline stays level under the raised text. A box's own raise is added after
            // its lines are taken, for the boxes outside it.
            for (LayoutBox* box : chain)
            {
                if (!box->anonymous && box->style != nullptr && box->style->textDecorationLine != 0)
                    sources.PushBack({box, box->style, box->style, fragment.baseline + shift});
                shift += box->baselineShift;
                // The box's own lines are already in; those of the boxes outside it, the block
                // included, are cut off.
                if (IsSVGElementBox(*box) || (box->style != nullptr && box->style->textDecorationStop != 0))
                {
                    stopped = true;
                    break;
                }
            }
            if (!stopped && block.style != nullptr)
                for (const LayoutBox* at = &block; at != nullptr; at = at->parent)
                {
                    if (!at->anonymous && at->style != nullptr && at->style->textDecorationLine != 0)
                        sources.PushBack({at, at->style, block.style, fragment.baseline});
                    if (StopsDecorationClimb(*at))
                        break;
                }
            // The climb went from inside out, so the list is read backwards to put the outer
            // boxes' lines underneath. Counting from Count down to 1 keeps the unsigned index from
            // wrapping.
            for (uint64_t i = sources.Count(); i > 0; --i)
                ResolveDecorationLines(context, fragment, sources[i - 1].owner, *sources[i - 1].decorating,
                                       *sources[i - 1].metrics, sources[i - 1].baseline, out);
        }

        // Tab and the Unicode spaces. The range stops at U+200A, so a zero-width space counts as
        // content, and so does a line feed.
        bool IsDecorationSkipSpace(uint32_t c) noexcept
        {
            return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
                   c == 0x202F || c == 0x205F || c == 0x3000;
        }

        // The code points of a fragment's text with the byte offset each starts at.
        void DecodeFragment(const LineFragment& fragment, core::Array<uint32_t>& codePoints,
                            core::Array<uint64_t>& offsets)
        {
            const core::StringView text = fragment.text.View();
            const char* begin = text.Begin();
            // offsets ends up one longer than codePoints, its last entry being the text's byte
            // length, so offsets[n] is valid for the full text too. An a followed by é gives two
            // code points and the offsets 0, 1 and 3.
            for (const char* cursor = begin; cursor < text.End();)
            {
                uint32_t length = 1;
                const uint32_t c = text::DecodeUtf8Lenient(cursor, uint64_t(text.End() - cursor), length);
                codePoints.PushBack(c);
                offsets.PushBack(uint64_t(cursor - begin));
                cursor += length;
            }
            offsets.PushBack(uint64_t(text.End() - begin));
        }

        // The advance of the first n code points with letter, word and justification spacing.
        float MeasurePrefix(PaintContext& context, const LineFragment& fragment, const core::Array<uint32_t>& codePoints,
                            const core::Array<uint64_t>& offsets, uint64_t n)
        {
            if (n == 0 || fragment.style == nullptr)
                return 0;
            const style::ComputedStyle& style = *fragment.style;
            // Measured as one string and not as a sum of characters, whose single widths need not
            // add up to that of the text.
            float width = context.Measurer().TextWidth(core::StringView(fragment.text.View().Begin(), fragment.text.View().Begin() + offsets[n]), style);
            for (uint64_t i = 0; i < n; ++i)
            {
                // A nonspacing mark sits on its letter and gets no letter spacing. Word spacing
                // and justification go to U+0020 alone: four unmarked code points with one such
                // space, letter spacing 1, word spacing 2 and justification 3 come out 4 + 5 = 9
                // wider than the plain text.
                if (!text::IsNonspacingMark(codePoints[i]))
                    width += style.letterSpacing;
                if (codePoints[i] == 0x20)
                    width += style.wordSpacing + fragment.justificationExtra;
            }
            return width;
        }

        // Shortens or splits the records of one line where their decorating box asks for it. The x
        // range of the line's content is found over its fragments first, because trimming a record
        // depends on what stands elsewhere in the line.
        void ApplySkipSpaces(PaintContext& context, const LineBox& line, LineRecords& records)
        {
            bool any = false;
            for (const FragmentRecords& fragmentRecords : records)
                for (const DecorationRecord& record : fragmentRecords)
                    any = any || record.decorating->textDecorationSkipSpaces != 0;
            if (!any)
                return;
            // The line's content from the first non-space character to the last.
            bool hasContent = false;
            float contentStart = 0;
            float contentEnd = 0;
            auto extend = [&](float from, float to) {
                contentStart = hasContent ? std::fmin(contentStart, from) : from;
                contentEnd = hasContent ? std::fmax(contentEnd, to) : to;
                hasContent = true;
            };
            core::Array<core::Array<uint32_t>> codePoints;
            core::Array<core::Array<uint64_t>> offsets;
            codePoints.Resize(line.fragments.Count());
            offsets.Resize(line.fragments.Count());
            for (uint64_t f = 0; f < line.fragments.Count(); ++f)
            {
                const LineFragment& fragment = line.fragments[f];
                const bool atomic = fragment.box != nullptr && IsAtomicInlineFragmentBox(*fragment.box);
                const bool rtl = fragment.style != nullptr && fragment.style->direction == 1;
                // Atomic inlines and right-to-left text count in full. Prefix widths are laid off
                // from the fragment's left edge, which is not where right-to-left text begins.
                // Their code points stay undecoded, so the splitting below passes them by.
                if (atomic || (rtl && !fragment.text.IsEmpty()))
                {
                    extend(fragment.x, fragment.x + fragment.width);
                    continue;
                }
                if (fragment.text.IsEmpty())
                    continue;
                DecodeFragment(fragment, codePoints[f], offsets[f]);
                const core::Array<uint32_t>& points = codePoints[f];
                uint64_t first = 0;
                while (first < points.Count() && IsDecorationSkipSpace(points[first]))
                    ++first;
                // Nothing but spaces: the fragment does not widen the content, yet its code points
                // are kept, so bit 4 below leaves it without a line.
                if (first == points.Count())
                    continue;
                uint64_t last = points.Count();
                while (last > first && IsDecorationSkipSpace(points[last - 1]))
                    --last;
                // For two spaces, ab and one more space, first is 2 and last is 4: the content
                // runs from the width of two code points to that of four.
                extend(fragment.x + MeasurePrefix(context, fragment, points, offsets[f], first),
                       fragment.x + MeasurePrefix(context, fragment, points, offsets[f], last));
            }
            // With no content to trim against, the records stay as they are.
            if (!hasContent)
                return;
            for (uint64_t f = 0; f < records.Count(); ++f)
            {
                FragmentRecords& fragmentRecords = records[f];
                FragmentRecords split;
                for (const DecorationRecord& record : fragmentRecords)
                {
                    const uint32_t flags = record.decorating->textDecorationSkipSpaces;
                    float start = record.x;
                    float end = record.x + record.width;
                    // Bit 1 trims the start, bit 2 the end and bit 4 both, hence the masks 5 and
                    // 6. Bit 4 also breaks the line at the spaces in between.
                    if (flags & 5)
                        start = std::fmax(start, contentStart);
                    if (flags & 6)
                        end = std::fmin(end, contentEnd);
                    const LineFragment& fragment = line.fragments[f];
                    const bool rtl = fragment.style != nullptr && fragment.style->direction == 1;
                    if ((flags & 4) && !rtl && !codePoints[f].IsEmpty())
                    {
                        // One piece per run of non-space characters.
                        const core::Array<uint32_t>& points = codePoints[f];
                        const float spacing = fragment.style != nullptr ? fragment.style->letterSpacing : 0;
                        // The text ab cd gives the runs 0 to 2 and 3 to 5, each measured from the
                        // fragment's start. A run that the trimming cuts away entirely adds no
                        // record.
                        for (uint64_t i = 0; i < points.Count();)
                        {
                            if (IsDecorationSkipSpace(points[i]))
                            {
                                ++i;
                                continue;
                            }
                            uint64_t j = i;
                            while (j < points.Count() && !IsDecorationSkipSpace(points[j]))
                                ++j;
                            const float runStart =
                                std::fmax(start, fragment.x + MeasurePrefix(context, fragment, points, offsets[f], i));
                            // The letter spacing behind the run's last character is taken off
                            // again, so the line ends with the letter and not in the gap after it.
                            const float runEnd = std::fmin(
                                end, fragment.x + MeasurePrefix(context, fragment, points, offsets[f], j) - spacing);
                            if (runEnd > runStart)
                            {
                                DecorationRecord piece = record;
                                piece.x = runStart;
                                piece.width = runEnd - runStart;
                                split.PushBack(piece);
                            }
                            i = j;
                        }
                        continue;
                    }
                    // A record left with nothing stays in the list with width 0, and
                    // PaintDecorationLines passes over it.
                    DecorationRecord trimmed = record;
                    trimmed.x = start;
                    trimmed.width = std::fmax(0.0f, end - start);
                    split.PushBack(trimmed);
                }
                fragmentRecords = static_cast<FragmentRecords&&>(split);
            }
        }

        // Kind 1 counts whatever lengths are stored, since ApplyDecorationInset works it out from
        // the font size. Otherwise one non-zero part or a calc on either side is enough.
        bool HasDecorationInset(const style::ComputedStyle& style) noexcept
        {
            const style::DecorationInset& inset = style.textDecorationInset;
            if (inset.kind == 1)
                return true;
            return inset.start.value != 0 || inset.start.offset != 0 || inset.start.calc.Get() != nullptr ||
                   inset.end.value != 0 || inset.end.offset != 0 || inset.end.calc.Get() != nullptr;
        }

        // Pulls each decorating box's lines in from the start and end of its decorated span.
        void ApplyDecorationInset(core::Array<LineRecords>& lines)
        {
            // The boxes are gathered first because an inset applies to a box's whole decorated
            // span, which may run over several fragments and lines. The search keeps a box from
            // being listed twice, which would inset it twice.
            core::Array<const LayoutBox*> owners;
            for (const LineRecords& line : lines)
                for (const FragmentRecords& fragment : line)
                    for (const DecorationRecord& record : fragment)
                    {
                        bool known = false;
                        for (const LayoutBox* owner : owners)
                            known = known || owner == record.owner;
                        if (!known && HasDecorationInset(*record.decorating))
                            owners.PushBack(record.owner);
                    }
            for (const LayoutBox* owner : owners)
            {
                const style::ComputedStyle* style = nullptr;
                core::Array<float> spanStart, spanEnd;
                core::Array<bool> present;
                // total is the sum of the box's spans on its lines. The arrays above have one
                // entry per line, with present false where the box has no record.
                float total = 0;
                for (const LineRecords& line : lines)
                {
                    bool has = false;
                    float a = 0, b = 0;
                    for (const FragmentRecords& fragment : line)
                        for (const DecorationRecord& record : fragment)
                            if (record.owner == owner)
                            {
                                style = record.decorating;
                                a = has ? std::fmin(a, record.x) : record.x;
                                b = has ? std::fmax(b, record.x + record.width) : record.x + record.width;
                                has = true;
                            }
                    present.PushBack(has);
                    spanStart.PushBack(a);
                    spanEnd.PushBack(b);
                    if (has)
                        total += b - a;
                }
                if (style == nullptr)
                    continue;
                const style::DecorationInset& inset = style->textDecorationInset;
                // Kind 1 ignores the given value and takes a sixteenth of the font size, at least
                // 1: 2 for a size of 32, 1 for a size of 10.
                auto resolve = [&](const style::LengthPercentage& value, float base) {
                    if (inset.kind == 1)
                        return std::fmax(1.0f, std::round(style->fontSize / 16));
                    return value.Resolve(base);
                };
                // Percentages take the whole span's length, or each line's own when every line is inset.
                const bool eachLine = inset.eachLine != 0;
                // For spans of 200 and 100 an inset of 10% is 30 here. When each line is inset,
                // the loop below resolves it again, to 20 on the first line and 10 on the second.
                const float startInset = resolve(inset.start, total);
                const float endInset = resolve(inset.end, total);
                const bool rtl = style->direction == 1;
                uint64_t firstLine = lines.Count(), lastLine = 0;
                for (uint64_t l = 0; l < lines.Count(); ++l)
                    if (present[l])
                    {
                        firstLine = std::min(firstLine, l);
                        lastLine = l;
                    }
                for (uint64_t l = 0; l < lines.Count(); ++l)
                {
                    if (!present[l])
                        continue;
                    // The start inset falls on the first line that has the box and the end inset
                    // on the last; a box on a single line gets both there.
                    float startHere = l == firstLine ? startInset : 0;
                    float endHere = l == lastLine ? endInset : 0;
                    if (eachLine)
                    {
                        startHere = resolve(inset.start, spanEnd[l] - spanStart[l]);
                        endHere = resolve(inset.end, spanEnd[l] - spanStart[l]);
                    }
                    // Start and end follow the decorating box's direction, so they swap sides when
                    // it runs from right to left.
                    const float left = rtl ? endHere : startHere;
                    const float right = rtl ? startHere : endHere;
                    const float low = spanStart[l] + left;
                    const float high = spanEnd[l] - right;
                    for (FragmentRecords& fragment : lines[l])
                        for (DecorationRecord& record : fragment)
                        {
                            if (record.owner != owner)
                                continue;
                            float a = record.x;
                            float b = record.x + record.width;
                            // A record at the very edge of the span takes the new edge outright,
                            // which lets a negative inset reach outwards: with a span from 10 and
                            // an inset of -5 it starts at 5, where fmax would have kept 10. Other
                            // records are just clipped. The equality holds because the span was
                            // taken from these same values before they changed.
                            a = a == spanStart[l] ? low : std::fmax(a, low);
                            b = b == spanEnd[l] ? high : std::fmin(b, high);
                            record.x = a;
                            record.width = std::fmax(0.0f, b - a);
                        }
                }
            }
        }

        // Returns the records indexed by line and then by fragment, with an empty list for a
        // fragment without lines. Spaces are trimmed first, so insets count from the trimmed ends,
        // and insets wait until the lines are complete, as a box may run over several.
        core::Array<LineRecords> BuildLineDecorations(PaintContext& context, const LayoutBox& block)
        {
            core::Array<LineRecords> lines;
            bool anyInset = false;
            for (const LineBox& line : block.lines)
            {
                LineRecords records;
                records.Resize(line.fragments.Count());
                for (uint64_t f = 0; f < line.fragments.Count(); ++f)
                {
                    const LineFragment& fragment = line.fragments[f];
                    const bool atomic = fragment.box != nullptr && IsAtomicInlineFragmentBox(*fragment.box);
                    if (atomic || fragment.text.IsEmpty() || !IsVisibleStyle(fragment.style))
                        continue;
                    CollectFragmentDecorations(context, fragment, block, records[f]);
                    for (const DecorationRecord& record : records[f])
                        anyInset = anyInset || HasDecorationInset(*record.decorating);
                }
                ApplySkipSpaces(context, line, records);
                lines.PushBack(static_cast<LineRecords&&>(records));
            }
            if (anyInset)
                ApplyDecorationInset(lines);
            return lines;
        }

        // Draws one of two passes: underlines and overlines without throughPass, line-throughs
        // with it, so that the caller can put the text between them. ox and oy move the lines for
        // a shadow, and colourOverride replaces their colours in shadows and in the clip mask.
        void PaintDecorationLines(PaintContext& context, const core::Array<DecorationRecord>& records, bool throughPass,
                                  float ox, float oy, const uint32_t* colourOverride)
        {
            for (const DecorationRecord& record : records)
            {
                if ((record.kind == kDecorationLineThrough) != throughPass || !(record.width > 0))
                    continue;
                const PaintRect rect{record.x + ox, record.y + oy, record.width, record.height};
                const uint32_t colour = colourOverride != nullptr ? *colourOverride : record.colour;
                if (record.style == 0 || record.style == 1)
                {
                    context.list->FillRect(rect, colour);
                    continue;
                }
                // The remaining styles become an item of their own. It carries the thickness as
                // well, because for style 4 the rectangle's height is that of the whole band.
                PaintItem item;
                item.kind = ItemKind::StyledLine;
                item.rect = rect;
                item.colour = colour;
                item.lineStyle = record.style;
                item.lineThickness = record.thickness;
                context.list->AddItem(static_cast<PaintItem&&>(item));
            }
        }

        PaintRect FragmentRect(const LineFragment& fragment) noexcept
        {
            return {fragment.x, fragment.y, fragment.width, fragment.height};
        }

        void PaintTextShadows(PaintContext& context, const LineFragment& fragment, const style::ComputedStyle& style,
                              const core::Array<DecorationRecord>& records)
        {
            // Painted from last to first, so the shadow listed first ends up on top. Each repeats
            // the text and its lines, moved by the offset and in the shadow's colour.
            for (uint64_t i = style.textShadow.Count(); i > 0; --i)
            {
                const style::Shadow& shadow = style.textShadow[i - 1];
                const uint32_t colour = ResolvePaintColour(style, shadow.colour);
                const bool blurred = shadow.blur > 0;
                if (blurred)
                {
                    // The layer holds the run's ink wherever it reaches.
                    layout::TextInkReach ink;
                    const bool inkKnown =
                        context.measurer != nullptr && context.measurer->TextInk(fragment.text, style, ink);
                    // The fragment's rectangle alone would not do as a bound, as glyphs can stick
                    // out of it. The decoration lines are added below, since an underline may lie
                    // lower than the glyphs.
                    const PaintRect run = TextRunInkBounds(FragmentRect(fragment), fragment.x, fragment.baseline,
                                                           style.fontSize, inkKnown ? &ink : nullptr);
                    float x0 = run.x, y0 = run.y;
                    float x1 = run.x + run.width;
                    float y1 = run.y + run.height;
                    for (const DecorationRecord& record : records)
                    {
                        x0 = std::fmin(x0, record.x);
                        y0 = std::fmin(y0, record.y);
                        x1 = std::fmax(x1, record.x + record.width);
                        y1 = std::fmax(y1, record.y + record.height);
                    }
                    PaintItem layer;
                    layer.kind = ItemKind::PushLayer;
                    // In CSS a blur radius is twice the standard deviation of the Gaussian, hence
                    // the half.
                    layer.blur = shadow.blur / 2;
                    layer.rect = {x0 + shadow.x, y0 + shadow.y, x1 - x0, y1 - y0};
                    context.list->AddItem(static_cast<PaintItem&&>(layer));
                }
                PaintDecorationLines(context, records, false, shadow.x, shadow.y, &colour);
                PaintRect rect = FragmentRect(fragment);
                rect.x += shadow.x;
                rect.y += shadow.y;
                context.list->TextRun(fragment.x + shadow.x, fragment.baseline + shadow.y, rect, fragment.text, style,
                                      fragment.justificationExtra, &colour, context.measurer);
                PaintDecorationLines(context, records, true, shadow.x, shadow.y, &colour);
                if (blurred)
                    context.list->PopLayer();
            }
        }

        // The enclosing inline boxes' layers, hit regions and, in the first fragment of each of
        // their runs, decorations, outermost first; returns the layers pushed.
        uint64_t PaintInlineAncestors(PaintContext& context, const LineFragment& fragment, const LayoutBox& block,
                                      float lineBaseline, const InlineRuns& runs, uint64_t fragmentIndex)
        {
            core::Array<LayoutBox*> chain;
            FragmentChain(fragment, block, chain);
            uint64_t layers = 0;
            const bool atomic = fragment.box != nullptr && IsAtomicInlineFragmentBox(*fragment.box);
            const uint64_t runStart = runs.fragmentRunStart[fragmentIndex];
            // The raises of the boxes nearer the fragment than each (and of them all, last).
            core::Array<float> nearerShifts;
            // Raises 5 and 3, nearest first, give 0, 5 and 8: the inner box reads 0, the outer 5,
            // and both the total 8, as in CollectInlineRuns.
            nearerShifts.PushBack(0);
            for (const LayoutBox* box : chain)
                nearerShifts.PushBack(nearerShifts[nearerShifts.Count() - 1] + box->baselineShift);
            // Outermost first, so the layers nest like the boxes and an outer background lies
            // under an inner one.
            for (uint64_t index = chain.Count(); index > 0; --index)
            {
                LayoutBox& box = *chain[index - 1];
                const style::ComputedStyle* style = box.StyleForQueries();
                if (style == nullptr)
                    continue;
                // Layers are pushed before the visibility test, because a hidden box may hold
                // visible content that its opacity and filters still apply to.
                if (style->opacity < 1)
                {
                    context.list->PushLayer(style->opacity);
                    ++layers;
                }
                core::Array<FilterOp> filters = CollectFilters(box);
                // Only the box's own filters: those of its chain are its ancestors' entries here.
                filters.Resize(std::min<uint64_t>(filters.Count(), style->filter.Count()));
                if (!filters.IsEmpty())
                {
                    context.list->PushFilterLayer(static_cast<core::Array<FilterOp>&&>(filters));
                    ++layers;
                }
                if (!IsVisibleStyle(style))
                    continue;
                // The run is picked by its position in the chain, so this chain must have the
                // order that CollectInlineRuns saw; both get it from FragmentChain.
                const InlineRun& run = runs.runs[runs.fragmentRuns[runStart + index - 1]];
                // The run's rectangle covers its later fragments too. Painting it again with one
                // of those would cover text that is already there.
                if (run.firstFragment == fragmentIndex)
                    PaintInlineRun(context, run);
                if (style->pointerEvents == 1)
                    continue;
                // The same arguments as in CollectInlineRuns, so the hit region gets the height of
                // the painted box. It covers this fragment alone, with a nested box's margin added
                // as in RunPieceOf.
                const float y = InlineBoxBaseline(fragment, lineBaseline, atomic, nearerShifts[index - 1],
                                                  nearerShifts[chain.Count()]);
                const float top = y - box.inlineAscent - box.padding.top - box.border.top;
                const float bottom = y + box.inlineDescent + box.padding.bottom + box.border.bottom;
                RoundedRect shape;
                shape.x = fragment.x;
                shape.y = top;
                shape.width = fragment.width;
                shape.height = bottom - top;
                if (fragment.box != &box && (fragment.startEdge || fragment.endEdge))
                {
                    if (fragment.startEdge)
                        shape.x -= fragment.margin;
                    shape.width += fragment.margin;
                }
                if (shape.width > 0 && shape.height > 0)
                    context.list->AddHitRegion(shape, HitTarget(box));
            }
            return layers;
        }

        // Gives the opacity of the block's first-line style, or 1 if there is none. An anonymous
        // block takes it from its parent, but only as the parent's first child: a later one does
        // not hold the parent's first line, so source becomes null.
        float FirstLineOpacity(const LayoutBox& block) noexcept
        {
            const LayoutBox* source = &block;
            while (source != nullptr && source->anonymous)
                source = source->parent != nullptr && !source->parent->children.IsEmpty() &&
                                 source->parent->children[0] == source
                             ? source->parent
                             : nullptr;
            if (source == nullptr || source->styledNode == nullptr || source->styledNode->FirstLineRecord() == nullptr)
                return 1;
            return source->styledNode->FirstLineRecord()->style->opacity;
        }
    }

    void InlineFragmentChain(const LineFragment& fragment, const LayoutBox& block, core::Array<LayoutBox*>& chain)
    {
        FragmentChain(fragment, block, chain);
    }

    // For each fragment the enclosing boxes' layers and decorations come first, then the atomic
    // inline or the text, and then the layers are popped.
    void PaintLines(PaintContext& context, LayoutBox& block)
    {
        const float firstLineOpacity = FirstLineOpacity(block);
        const core::Array<LineRecords> decorations = BuildLineDecorations(context, block);
        InlineRuns runs;
        CollectInlineRuns(block, runs);
        // Counts fragments over the whole block, as CollectInlineRuns numbers them, while
        // fragmentIndex starts again on each line, as the decoration lists do. Both advance before
        // a test can pass over the fragment.
        uint64_t fragmentSerial = 0;
        for (uint64_t lineIndex = 0; lineIndex < block.lines.Count(); ++lineIndex)
        {
            const LineBox& line = block.lines[lineIndex];
            uint64_t fragmentIndex = 0;
            // This layer surrounds the whole first line, inline boxes included, and is left out
            // when the opacity would change nothing.
            const bool firstLineLayer = lineIndex == 0 && firstLineOpacity < 1;
            if (firstLineLayer)
                context.list->PushLayer(firstLineOpacity);
            for (const LineFragment& fragment : line.fragments)
            {
                const FragmentRecords& records = decorations[lineIndex][fragmentIndex++];
                const uint64_t layers =
                    PaintInlineAncestors(context, fragment, block, line.baseline, runs, fragmentSerial++);
                if (fragment.box != nullptr && IsAtomicInlineFragmentBox(*fragment.box))
                {
                    if (!IsLayer(*fragment.box))
                        PaintLayer(context, *fragment.box);
                }
                else if (!fragment.text.IsEmpty() && IsVisibleStyle(fragment.style))
                {
                    const style::ComputedStyle& style = *fragment.style;
                    if (style.pointerEvents != 1 && fragment.width > 0 && fragment.height > 0 &&
                        fragment.box != nullptr)
                    {
                        RoundedRect shape;
                        shape.x = fragment.x;
                        shape.y = fragment.y;
                        shape.width = fragment.width;
                        shape.height = fragment.height;
                        context.list->AddHitRegion(shape, HitTarget(*fragment.box));
                    }
                    // The order makes the stacking: shadows, underlines and overlines, the text,
                    // and line-throughs on top.
                    PaintTextShadows(context, fragment, style, records);
                    PaintDecorationLines(context, records, false, 0, 0, nullptr);
                    const uint32_t colour = style.color.Packed();
                    // When PaintSymbolMarker returns true it stands in for the text, which is then
                    // not drawn.
                    if (!PaintSymbolMarker(context, fragment, style, colour))
                        context.list->TextRun(fragment.x, fragment.baseline, FragmentRect(fragment), fragment.text,
                                              style, fragment.justificationExtra, &colour, context.measurer);
                    PaintDecorationLines(context, records, true, 0, 0, nullptr);
                }
                // As many pops as PaintInlineAncestors pushed. A box over several fragments
                // therefore opens its layers anew for each of them.
                for (uint64_t i = 0; i < layers; ++i)
                    context.list->PopLayer();
            }
            if (firstLineLayer)
                context.list->PopLayer();
        }
    }

    // Draws the text of the box and its subtree with opaque white decoration lines, and without
    // backgrounds, shadows or hit regions. The tree is walked with an explicit stack, so deep
    // nesting does not use up the call stack.
    void PaintTextClipMask(PaintContext& context, const LayoutBox& box)
    {
        const uint32_t white = 0xffffffffu;
        core::Array<const LayoutBox*> pending;
        pending.PushBack(&box);
        core::Array<DecorationRecord> records;
        while (!pending.IsEmpty())
        {
            const LayoutBox* at = pending[pending.Count() - 1];
            pending.RemoveAt(pending.Count() - 1);
            for (const LineBox& line : at->lines)
                for (const LineFragment& fragment : line.fragments)
                {
                    if (fragment.text.IsEmpty() || !IsVisibleStyle(fragment.style))
                        continue;
                    // The list is reused and CollectFragmentDecorations appends to it, so it has
                    // to be emptied first.
                    records.Clear();
                    // at holds the line, so it serves as the block where the climb leaves the
                    // inline boxes; the climb may go on past the box that was passed in.
                    CollectFragmentDecorations(context, fragment, *at, records);
                    PaintDecorationLines(context, records, false, 0, 0, &white);
                    const uint32_t colour = fragment.style->color.Packed();
                    context.list->TextRun(fragment.x, fragment.baseline, FragmentRect(fragment), fragment.text,
                                          *fragment.style, fragment.justificationExtra, &colour, context.measurer);
                    PaintDecorationLines(context, records, true, 0, 0, &white);
                }
            // Pushed in reverse, so that the stack hands the children back in their own order.
            for (uint64_t i = at->children.Count(); i > 0; --i)
            {
                const LayoutBox* child = at->children[i - 1];
                // These children are left out with their whole subtree; an anonymous child is kept
                // whatever its position says.
                if (child->style != nullptr && !child->anonymous &&
                    (child->style->position == 2 || child->style->position == 3))
                    continue;
                pending.PushBack(child);
            }
        }
    }
}
