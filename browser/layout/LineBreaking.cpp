// Where a line ends and what a finished line looks like: the fit test, the lookahead over content
// that cannot be broken, moving lines past floats, forced breaks, and FinishLine's trimming,
// alignment, vertical alignment and line height.

#include "browser/layout/LineBuilder.h"

#include "browser/layout/BoxSizing.h"
#include "browser/layout/TextMeasurer.h"
#include "browser/style/ComputedStyle.h"
#include "browser/text/TextSegmentation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace browser::layout
{
    namespace
    {
        // Marks a maximum that has taken no value yet. FinishLine compares with it exactly and
        // then uses 0, so it must stay far below any real extent.
        constexpr float kNoStrut = -1e9f;
        constexpr float kInfinity = std::numeric_limits<float>::infinity();
        // Doubling steps before giving up on rounding a moved line top past a float bottom.
        constexpr int kLineTopNudges = 8;
        constexpr uint8_t kBreakingDirectionRtl = 1;

        bool IsBreakingWhiteSpaceByte(char c) noexcept
        {
            return c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
        }

        // Returns margin plus border plus padding at the start or end side of an inline box. Left
        // to right, the start is the left side (false != true); right to left, it is the right
        // side (true != true is false). A margin of kind 1 counts as 0. Padding is clamped at 0
        // but the margin is not, so the result can be negative.
        float LineEdgeOf(const style::ComputedStyle& style, bool start, float basis)
        {
            const bool left = (style.direction == 1) != start;
            const BoxSides border = UsedBorderWidths(style);
            const style::TaggedLP& margin = left ? style.marginLeft : style.marginRight;
            const float marginWidth = margin.kind == 1 ? 0 : margin.value.Resolve(basis);
            const float padding = std::max(0.0f, (left ? style.paddingLeft : style.paddingRight).Resolve(basis));
            return marginWidth + (left ? border.left : border.right) + padding;
        }

        // Only horizontal borders and paddings make such a box count as non-empty; margins and
        // vertical edges do not. FinishLine leaves fragments that pass this test out of the line
        // height in quirks mode.
        bool IsEmptyInlineForQuirks(const LineFragment& fragment) noexcept
        {
            const LayoutBox* box = fragment.box;
            return box != nullptr && box->kind == BoxKind::Inline && !box->isReplaced && fragment.text.IsEmpty() &&
                   box->border.left == 0 && box->border.right == 0 && box->padding.left == 0 &&
                   box->padding.right == 0;
        }

        // Content aligned to the top (kind 1) or bottom (kind 2) of the line instead of its
        // baseline. Its extents are gathered around a baseline of its own, whose position can be
        // set only once the line height is known.
        struct AlignedSubtree
        {
            const LayoutBox* root = nullptr;
            uint8_t kind = 0;
            float ascent = kNoStrut;
            float descent = kNoStrut;
            float baseline = 0;
        };

        // A positive shift raises the fragment. While root keeps its default, the shift is
        // measured from the line's baseline, otherwise from that of the subtree.
        struct FragmentAlignment
        {
            uint8_t kind = 0;
            float shift = 0;
            uint64_t root = UINT64_MAX; // index into the aligned subtrees
        };
    }

    // Finds the box by pointer among its parent's children and remembers where it was, so that a
    // walk along many siblings does not scan from the start each time. The remembered index is
    // only a hint.
    const LayoutBox* LineBuilder::NextSiblingInLine(const LayoutBox& box) noexcept
    {
        const LayoutBox* parent = box.parent;
        if (parent == nullptr)
            return nullptr;
        const uint64_t count = parent->children.Count();
        uint64_t index = count;
        // The hint is tried within 64 places: a remembered 100 probes 36 to 163. Every probe
        // compares the pointer, so an outdated index costs a full scan but cannot give a wrong
        // sibling.
        if (m_siblingParent == parent)
            for (uint64_t probe = m_siblingIndex > 64 ? m_siblingIndex - 64 : 0;
                 probe < count && probe < m_siblingIndex + 64; ++probe)
                if (parent->children[probe] == &box)
                {
                    index = probe;
                    break;
                }
        if (index == count)
            for (uint64_t i = 0; i < count; ++i)
                if (parent->children[i] == &box)
                {
                    index = i;
                    break;
                }
        m_siblingParent = parent;
        m_siblingIndex = index;
        return index + 1 < count ? parent->children[index + 1] : nullptr;
    }

    float LineBuilder::CurrentLineHeight() const noexcept
    {
        return std::max(m_strutAscent + m_strutDescent, m_tallestFragment);
    }

    void LineBuilder::BreakIfNotFitting(float width)
    {
        // A line without content is never ended here, so a word wider than the band is placed on
        // it instead of producing empty lines. m_wrapped has to be set before FinishLine, which
        // reads it to hold back pending edges and to choose the alignment.
        if (m_lineHasContent &&
            !FitsOnLine(AdvanceAfter(PenAfterPendingEdges(0), 0, width), BandWidth() - m_endReserve))
        {
            m_wrapped = true;
            FinishLine();
        }
    }

    // Takes the band for a line of the given height and keeps it only if the advance fits. On
    // failure the old limits come back; on success the fragments already placed move along, so a
    // left limit going from 0 to 40 adds 40 to each x.
    bool LineBuilder::FitBand(float height, float advance)
    {
        const float oldLeft = m_lineLeft;
        const float oldRight = m_lineRight;
        TakeBand(AbsoluteLineTop(), std::max(height, 1.0f));
        if (!FitsOnLine(advance, BandWidth() - m_endReserve))
        {
            m_lineLeft = oldLeft;
            m_lineRight = oldRight;
            return false;
        }
        if (m_lineLeft != oldLeft)
            for (LineFragment& fragment : m_fragments)
                fragment.x += m_lineLeft - oldLeft;
        return true;
    }

    bool LineBuilder::MoveLineTopDownTo(float absoluteTop)
    {
        // The line top is kept relative to the content box, and content top plus relative top
        // can round to just above the absolute top asked for: the line would still meet the
        // float it is moved below, and a move to that float's bottom would come round again.
        // Steps of at least the coarsest spacing of the three values get past the rounding.
        const float before = AbsoluteLineTop();
        const float relative = absoluteTop - m_contentTop;
        const float magnitude = std::max({std::fabs(absoluteTop), std::fabs(m_contentTop), std::fabs(relative)});
        // This is the distance to the next larger float, about 0.00006 for a magnitude of 1000.
        // Each retry adds the doubled step to the same starting value, not to the previous try.
        float step = std::nextafter(magnitude, kInfinity) - magnitude;
        m_lineTop = relative;
        // The negated comparison also holds for NaN, so the count of tries is what ends the loop
        // then. m_lineTop is changed even when the method returns false.
        for (int tries = 0; tries < kLineTopNudges && !(AbsoluteLineTop() >= absoluteTop); ++tries)
        {
            m_lineTop = relative + step;
            step *= 2;
        }
        // Non-finite coordinates, or a top already at or below the one asked for, make no progress.
        return AbsoluteLineTop() > before;
    }

    // Moves an empty line down, one float bottom at a time, until the width fits at the given
    // height. FitBand has a side effect here: when it succeeds, the band it took stays in force.
    // Once no float narrows the band, going further down cannot help and content that is too wide
    // stays where it is.
    void LineBuilder::MoveBelowFloats(float width, float height)
    {
        while (!m_lineHasContent && !FitBand(height, AdvanceAfter(m_penAdvance, 0, width)) && FloatsNarrowBand())
        {
            float bottom = 0;
            if (!NextFloatBottomBelow(AbsoluteLineTop(), bottom) || !MoveLineTopDownTo(bottom))
                break;
            // The limits still belong to the old top. They must be taken again before the loop
            // condition asks whether floats narrow the band, and before FitBand saves them as the
            // values to restore.
            TakeBand(AbsoluteLineTop(), m_strutAscent + m_strutDescent);
        }
    }

    // Unlike MoveBelowFloats, this tests the band already taken and does not take a new one for
    // the height of the content.
    void LineBuilder::MoveBelowFloatsForWidth(float width)
    {
        while (!m_lineHasContent && !FitsOnLine(AdvanceAfter(m_penAdvance, 0, width), BandWidth() - m_endReserve) &&
               FloatsNarrowBand())
        {
            float bottom = 0;
            if (!NextFloatBottomBelow(AbsoluteLineTop(), bottom) || !MoveLineTopDownTo(bottom))
                break;
            TakeBand(AbsoluteLineTop(), m_strutAscent + m_strutDescent);
        }
    }

    // Reduces each run of white space to one space and measures the joined text in a single call,
    // so "a", two line feeds and "b" measure as "a b". Runs at either end also keep one space.
    float LineBuilder::MeasureRestCollapsed(core::StringView text, const style::ComputedStyle& style)
    {
        core::String collapsed;
        const char* p = text.Begin();
        while (p < text.End())
        {
            const char* start = p;
            if (IsBreakingWhiteSpaceByte(*p))
            {
                while (p < text.End() && IsBreakingWhiteSpaceByte(*p))
                    ++p;
                collapsed += " ";
                continue;
            }
            while (p < text.End() && !IsBreakingWhiteSpaceByte(*p))
                ++p;
            collapsed += core::StringView(start, p);
        }
        return RunWidth(m_measurer, collapsed.View(), style);
    }

    // Adds up the width that cannot be separated from the content before it. The walk starts after
    // the box and goes in document order, down into inline boxes and up out of them, until
    // something allows a break. After text "foo" that ends an inline box, with "bar baz"
    // following, the result is the box's end edge plus the width of "bar".
    float LineBuilder::MeasureFollowingUnbreakable(const LayoutBox& box)
    {
        float width = 0;
        const LayoutBox* current = &box;
        const LayoutBox* candidate = nullptr;
        // The cap bounds the cost on long unbroken content; the sum then covers only the part
        // walked.
        for (uint32_t steps = 0; steps < 64; ++steps)
        {
            if (candidate == nullptr)
            {
                candidate = NextSiblingInLine(*current);
                if (candidate == nullptr)
                {
                    const LayoutBox* parent = current->parent;
                    // The climb stops at the block or at a parent that is not a plain inline box,
                    // because what follows such a parent is not joined to this content.
                    if (parent == nullptr || parent == &m_block || parent->kind != BoxKind::Inline || parent->isReplaced)
                        break;
                    if (parent->endsInline)
                        width += LineEdgeOf(StyleOrBlock(parent), false, m_contentWidth);
                    current = parent;
                    continue;
                }
            }
            const LayoutBox& next = *candidate;
            candidate = nullptr;
            current = &next;
            // Floats and boxes with these two position values add no width and offer no break.
            // current already points to the box, so the walk goes on with its sibling.
            if (next.IsFloating() || (!next.anonymous && next.StyleForQueries() != nullptr &&
                                      (next.style->position == 2 || next.style->position == 3)))
                continue;
            if (next.kind == BoxKind::Inline && !next.isReplaced)
            {
                if (IsBreakingWbr(next))
                    break;
                const style::ComputedStyle& style = StyleOrBlock(&next);
                if (next.startsInline)
                    width += LineEdgeOf(style, true, m_contentWidth);
                if (!next.children.IsEmpty())
                {
                    // A preset candidate skips the sibling search at the top of the loop, which is
                    // how the walk goes down a level.
                    candidate = next.children[0];
                    continue;
                }
                if (next.endsInline)
                    width += LineEdgeOf(style, false, m_contentWidth);
                continue;
            }
            // Anything other than text, such as a line break or an atomic inline, ends the
            // unbreakable stretch.
            if (next.kind != BoxKind::Text)
                break;
            const style::ComputedStyle& style = StyleOrBlock(&next);
            core::String buffer;
            const core::StringView text = TransformedText(next, buffer);
            // Here white space collapses but allows no break, so the whole text counts and the
            // walk continues behind it.
            if (style.whiteSpace == 1)
            {
                width += MeasureRestCollapsed(text, style);
                continue;
            }
            if (style.whiteSpace == 2)
            {
                // White space is kept as written and only a line feed ends the stretch; without
                // one the walk continues into the next box.
                const char* p = text.Begin();
                while (p < text.End() && *p != '\n')
                    ++p;
                width += RunWidth(m_measurer, core::StringView(text.Begin(), p), style);
                if (p < text.End())
                    break;
                continue;
            }
            const char* p = text.Begin();
            bool stopped = false;
            bool softHyphen = false;
            while (p < text.End())
            {
                // The three bytes are U+200B, the zero width space, in UTF-8. The length test
                // comes first so that the reads stay inside the text.
                if (IsBreakingWhiteSpaceByte(*p) ||
                    (text.End() - p >= 3 && uint8_t(p[0]) == 0xE2 && uint8_t(p[1]) == 0x80 && uint8_t(p[2]) == 0x8B))
                {
                    stopped = true;
                    break;
                }
                // A soft hyphen may end the line here, with the hyphen shown.
                if (IsSoftHyphenAt(p, text.End()))
                {
                    stopped = softHyphen = true;
                    break;
                }
                ++p;
            }
            width += RunWidth(m_measurer, core::StringView(text.Begin(), p), style);
            // If the line ends at the soft hyphen the visible hyphen needs room too, so its width
            // is part of what must fit.
            if (softHyphen)
                width += RunWidth(m_measurer, HyphenText(m_measurer, style), style);
            if (stopped)
                break;
        }
        return width;
    }

    // Ends the line for a break noted earlier. The pending edges are set aside during FinishLine,
    // which would otherwise flush them onto the line being ended, and are put back for the next
    // line.
    void LineBuilder::CommitForcedBreak()
    {
        if (!m_forcedBreakPending)
            return;
        m_forcedBreakPending = false;
        core::Array<PendingEdge> kept;
        kept.Swap(m_pendingEdges);
        m_endingForcedBreak = true;
        FinishLine();
        m_endingForcedBreak = false;
        kept.Swap(m_pendingEdges);
        // Clearance is applied after FinishLine because it concerns the new line, whose top is
        // known only now. The value is reset first so that it acts once.
        const uint8_t clearance = m_breakClearance;
        m_breakClearance = 0;
        if (clearance != 0)
        {
            const float bottom = LowestFloatBottom(clearance);
            if (bottom > AbsoluteLineTop() && MoveLineTopDownTo(bottom))
                TakeBand(AbsoluteLineTop(), m_strutAscent + m_strutDescent);
        }
    }

    // Removes the space at the end of the line, looking backwards past closing edges, line breaks,
    // empty inline boxes and fragments holding only bidi controls. In "foo " followed by a closing
    // edge the space goes and the edge moves left. Any other content that is not text ends the
    // search.
    void LineBuilder::TrimTrailingSpace()
    {
        for (uint64_t i = m_fragments.Count(); i-- > 0;)
        {
            LineFragment& fragment = m_fragments[i];
            if (fragment.endEdge && !fragment.startEdge)
                continue;
            // Nothing that takes no room (a line break, an empty inline box) keeps the space
            // before it at the end of the line.
            if (fragment.width == 0 && fragment.box != nullptr &&
                (fragment.box->kind == BoxKind::LineBreak || (fragment.startEdge && fragment.endEdge)))
                continue;
            if (fragment.box == nullptr || fragment.box->kind != BoxKind::Text)
                return;
            if (!fragment.text.IsEmpty() && text::IsOnlyBidiControls(fragment.text.View()))
                continue;
            const float trailing = fragment.trailingSpace;
            if (trailing <= 0)
                return;
            // Cutting one byte relies on a positive trailingSpace meaning that the text ends in a
            // one-byte space.
            fragment.text.Assign(fragment.text.Data(), fragment.text.Length() - 1);
            fragment.width -= trailing;
            fragment.trailingSpace = 0;
            ShiftLineAfter(i, -trailing);
            return;
        }
    }

    // Moves what follows the fragment, and the pen, after its width has changed. Out-of-flow boxes
    // met later on the line follow as well; right to left their static position runs from the
    // right end, so the sign is reversed.
    void LineBuilder::ShiftLineAfter(uint64_t index, float delta) noexcept
    {
        for (uint64_t j = index + 1; j < m_fragments.Count(); ++j)
            m_fragments[j].x += delta;
        const bool rtl = m_style->direction == kBreakingDirectionRtl;
        for (const LineOutOfFlow& placed : m_lineOutOfFlow)
            if (placed.fragmentsBefore > index)
                placed.box->staticPosition.x += rtl ? -delta : delta;
        m_penAdvance += delta;
    }

    void LineBuilder::ShowHyphen()
    {
        // The index may no longer name a fragment, and no style may have been noted; in both cases
        // there is nothing to show.
        if (m_softHyphenFragment >= m_fragments.Count() || m_softHyphenStyle == nullptr)
            return;
        LineFragment& fragment = m_fragments[m_softHyphenFragment];
        if (!EndsWithSoftHyphen(fragment.text.View()))
            return;
        // The soft hyphen becomes the hyphen: one character for one, so that offsets into the
        // text still meet the fragment's characters one by one.
        const core::StringView hyphen = HyphenText(m_measurer, *m_softHyphenStyle);
        const float width = RunWidth(m_measurer, hyphen, *m_softHyphenStyle);
        // U+00AD takes two bytes in UTF-8. Only the width of the new hyphen is added below;
        // nothing is taken off for the soft hyphen.
        fragment.text.Assign(fragment.text.Data(), fragment.text.Length() - 2);
        fragment.text += hyphen;
        fragment.width += width;
        ShiftLineAfter(m_softHyphenFragment, width);
    }

    bool LineBuilder::LineEndsInWord() const noexcept
    {
        for (uint64_t i = m_fragments.Count(); i-- > 0;)
        {
            const LineFragment& fragment = m_fragments[i];
            // Only lone start or end edges are skipped. An empty inline box, which is both at
            // once, reaches the test below and gives false.
            if (fragment.startEdge != fragment.endEdge)
                continue;
            if (fragment.box == nullptr || fragment.box->kind != BoxKind::Text || fragment.text.IsEmpty())
                return false;
            const char last = fragment.text.Data()[fragment.text.Length() - 1];
            return last != ' ' && last != '\t' && last != '\n';
        }
        return false;
    }

    // Returns how far the box is raised above its parent's baseline; negative lowers it. Kinds up
    // to 2 give 0, and FinishLine handles 1 and 2 itself because they depend on the line height.
    // With a fragment its own baseline and height are used, otherwise the line height of the box's
    // text.
    float LineBuilder::BaselineShift(const LayoutBox& box, const LineFragment* fragment)
    {
        const style::ComputedStyle& own = StyleOrBlock(&box);
        const style::TaggedLP& align = own.verticalAlign;
        if (align.kind <= 2)
            return 0;
        const LayoutBox* parent = box.parent;
        const style::ComputedStyle& parentStyle =
            parent != nullptr && parent != &m_block && parent->kind == BoxKind::Inline && !parent->isReplaced
                ? StyleOrBlock(parent)
                : *m_style;
        const layout::FontMetrics parentMetrics = m_measurer.FontMetrics(parentStyle);
        float b = 0;
        float h = 0;
        if (fragment != nullptr)
        {
            b = fragment->baseline;
            h = fragment->height;
        }
        else
        {
            const TextStyleInfo info = StyleInfoOf(box);
            h = info.lineHeight;
            // The spare line height is split evenly above and below: line height 20, ascent 12 and
            // descent 4 put the baseline at 2 + 12 = 14.
            b = (info.lineHeight - (info.ascent + info.descent)) * 0.5f + info.ascent;
        }
        switch (align.kind)
        {
        case 3:
            // Puts the box's middle half an x-height above the parent's baseline. Height 20,
            // baseline 14 and x-height 8 give 4 - (14 - 10) = 0.
            return parentMetrics.xHeight * 0.5f - (b - h * 0.5f);
        case 4:
            return parentMetrics.ascent - b;
        case 5:
            // Puts the box's bottom at the parent's descent: height 20, baseline 14 and descent 4
            // raise it by 2, leaving 4 below the baseline.
            return h - b - parentMetrics.descent;
        case 6:
            return -(own.fontSize / 5);
        case 7:
            return own.fontSize / 3;
        default:
            // A percentage is of the box's own used line height, also for an atomic inline, whose
            // fragment height is its margin box, not a line height.
            return align.value.Resolve(StyleInfoOf(box).lineHeight);
        }
    }

    // Turns the collected fragments into a LineBox and prepares the state for the next line. The
    // steps build on each other: trimming and the hyphen settle the width that alignment uses,
    // reordering settles the fragment order that the alignment records follow, and the line height
    // must be known before top- and bottom-aligned content gets a position.
    void LineBuilder::FinishLine()
    {
        // 1. Pending edges join the line unless it is being wrapped; the trailing space goes.
        if (!m_wrapped)
            FlushPendingEdges();
        // Trimming changes widths but removes no fragment, so the index that ShowHyphen uses stays
        // valid.
        TrimTrailingSpace();
        if (m_wrapped && m_softHyphenBreak)
            ShowHyphen();

        // 2. Horizontal alignment and justification.
        uint8_t align = m_textAlign;
        bool justify = false;
        // Value 5 justifies wrapped lines only and falls back to 0 on a line that was not wrapped,
        // while 6 justifies that one too. A textAlignLast that is set replaces both for lines that
        // were not wrapped.
        if (m_wrapped)
            justify = align == 5 || align == 6;
        else if (m_style->textAlignLastSet)
        {
            align = m_style->textAlignLast;
            justify = align == 5;
        }
        else if (align == 5)
            align = 0;
        else if (align == 6)
            justify = true;
        if (justify)
            Justify();

        // 3. Visual order.
        ReorderLine();
        PlaceEdgeFragments();

        // 4. Vertical alignment.
        const bool quirks = m_style->quirksMode == 2 && !m_style->displayListItem;
        // In this quirks case the block's strut does not count, so a line of small text can be
        // lower than the block's own line height.
        float ascent = quirks ? kNoStrut : m_strutAscent;
        float descent = quirks ? kNoStrut : m_strutDescent;
        bool onlyBreaksAndEmpty = true;
        if (quirks)
            for (const LineFragment& fragment : m_fragments)
                if (!IsEmptyInlineForQuirks(fragment) &&
                    !(fragment.box != nullptr && fragment.box->kind == BoxKind::LineBreak))
                    onlyBreaksAndEmpty = false;
        core::Array<FragmentAlignment> alignments;
        core::Array<AlignedSubtree> subtrees;
        // The records run parallel to m_fragments, so the order of the fragments must not change
        // from here until their positions are set in step 7.
        alignments.Resize(m_fragments.Count());
        // Per enclosing inline box: the shift up to its alignment root and that root's subtree.
        InlineAncestry ancestry(m_block);
        core::Array<FragmentAlignment> boxAlignments;
        // Fills in records for the ancestry entries added since the last call. A parent must come
        // before its children, because a child starts from the parent's record and adds its own
        // shift: 5 inside 3 gives 8.
        auto alignmentOf = [&](uint64_t entry) {
            for (uint64_t i = boxAlignments.Count(); i < ancestry.entries.Count(); ++i)
            {
                const InlineAncestry::Entry& e = ancestry.entries[i];
                FragmentAlignment record;
                const uint8_t kind = StyleOrBlock(e.box).verticalAlign.kind;
                // A new subtree starts with shift 0, so shifts of the boxes around it do not reach
                // inside.
                if (kind == 1 || kind == 2)
                {
                    AlignedSubtree subtree;
                    subtree.root = e.box;
                    subtree.kind = kind;
                    record.kind = kind;
                    record.root = subtrees.Count();
                    subtrees.PushBack(subtree);
                }
                else
                {
                    if (e.parent != InlineAncestry::kNone)
                        record = boxAlignments[e.parent];
                    record.shift += e.box->baselineShift;
                }
                boxAlignments.PushBack(record);
            }
            return entry == InlineAncestry::kNone ? FragmentAlignment() : boxAlignments[entry];
        };
        for (uint64_t i = 0; i < m_fragments.Count(); ++i)
        {
            const LineFragment& fragment = m_fragments[i];
            FragmentAlignment& record = alignments[i];
            LayoutBox* box = fragment.box;
            const bool atomic = box != nullptr && (box->kind == BoxKind::AtomicInline ||
                                                   box->kind == BoxKind::InlineTable ||
                                                   (box->kind == BoxKind::Inline && box->isReplaced));
            // The fragments of a plain inline box use that box's own alignment; text and other
            // non-atomic fragments take that of their parent.
            const bool ownInline = box != nullptr && box->kind == BoxKind::Inline && !box->isReplaced;
            if (atomic)
            {
                const uint8_t kind = StyleOrBlock(box).verticalAlign.kind;
                if (kind == 1 || kind == 2)
                {
                    AlignedSubtree subtree;
                    subtree.root = box;
                    subtree.kind = kind;
                    record.kind = kind;
                    record.root = subtrees.Count();
                    subtrees.PushBack(subtree);
                }
                else
                {
                    record = alignmentOf(ancestry.Of(fragment.parent));
                    record.shift += BaselineShift(*box, &fragment);
                }
            }
            else
                record = alignmentOf(ancestry.Of(ownInline ? box : fragment.parent));
            if (quirks)
            {
                if (IsEmptyInlineForQuirks(fragment))
                    continue;
                // A line break adds height only on a line that holds nothing but breaks and empty
                // inline boxes; otherwise the other content decides.
                if (box != nullptr && box->kind == BoxKind::LineBreak && !onlyBreaksAndEmpty)
                    continue;
            }
            // Baseline 12, height 16 and shift 5 reach 17 above and -1 below the reference
            // baseline. A negative extent is valid and simply loses against the maximum.
            const float up = fragment.baseline + record.shift;
            const float down = fragment.height - fragment.baseline - record.shift;
            if (record.root == UINT64_MAX)
            {
                ascent = std::max(ascent, up);
                descent = std::max(descent, down);
            }
            else
            {
                subtrees[record.root].ascent = std::max(subtrees[record.root].ascent, up);
                subtrees[record.root].descent = std::max(subtrees[record.root].descent, down);
            }
        }

        // 5. Line height and baseline.
        if (ascent == kNoStrut)
            ascent = 0;
        if (descent == kNoStrut)
            descent = 0;
        // Negative extents can outweigh the rest; both become 0 so that the line never gets a
        // negative height.
        if (ascent + descent < 0)
            ascent = descent = 0;
        // Ascent 12 and descent 4 give m = 16. Top-aligned content 20 high raises w to 20, and
        // bottom-aligned content 26 high adds u = 6 at the top. The line is then 26 high with its
        // baseline at top + 6 + 12.
        const float m = ascent + descent;
        float w = m;
        for (const AlignedSubtree& subtree : subtrees)
            if (subtree.kind == 1)
                w = std::max(w, subtree.ascent + subtree.descent);
        float u = 0;
        for (const AlignedSubtree& subtree : subtrees)
            if (subtree.kind == 2)
                u = std::max(u, subtree.ascent + subtree.descent - w);
        const float lineHeight = w + u;
        const float top = AbsoluteLineTop();
        const float baseline = top + u + ascent;
        for (AlignedSubtree& subtree : subtrees)
            subtree.baseline = subtree.kind == 1 ? top + subtree.ascent : top + lineHeight - subtree.descent;

        // 6. Horizontal offset.
        const bool rtl = m_style->direction == 1;
        const float free = BandWidth() - m_endReserve - m_penAdvance;
        float offset = 0;
        if (free < 0)
            offset = rtl ? free : 0;
        else
        {
            uint8_t side = 0; // 0 left, 1 centre, 2 right
            // Values 7, 8 and 9 act like 2, 3 and 4. Value 1 is the end side, and all others the
            // start side, both depending on the direction.
            switch (align)
            {
            case 7:
            case 2:
                side = 0;
                break;
            case 8:
            case 3:
                side = 1;
                break;
            case 9:
            case 4:
                side = 2;
                break;
            case 1:
                side = rtl ? 0 : 2;
                break;
            default:
                side = rtl ? 2 : 0;
                break;
            }
            offset = side == 1 ? free * 0.5f : side == 2 ? free : 0;
            // The line's out-of-flow boxes move with its content. A right-to-left static position
            // is measured from the line's right end, where an unaligned right-to-left line sits.
            const float shift = rtl ? offset - free : offset;
            for (const LineOutOfFlow& placed : m_lineOutOfFlow)
                placed.box->staticPosition.x += shift;
        }

        // 7. Fragment positions.
        for (uint64_t i = 0; i < m_fragments.Count(); ++i)
        {
            LineFragment& fragment = m_fragments[i];
            const FragmentAlignment& record = alignments[i];
            fragment.x += offset;
            const float base = record.root == UINT64_MAX ? baseline : subtrees[record.root].baseline;
            // The relative baseline is saved before being replaced by the absolute one. With base
            // 100, shift 5 and distance 12 the baseline becomes 95 and y 83.
            const float distance = fragment.baseline;
            fragment.baseline = base - record.shift;
            fragment.y = fragment.baseline - distance;
        }

        // 8. The line box.
        LineBox line;
        line.x = m_lineLeft + offset;
        line.y = top;
        line.width = m_penAdvance;
        line.height = lineHeight;
        line.baseline = baseline;
        line.leftLimit = m_lineLeft;
        line.rightLimit = m_lineRight;
        line.fragments = std::move(m_fragments);
        // The assignment gives the next line an empty array whatever state the move left behind.
        m_fragments = core::Array<LineFragment>();
        m_lines.PushBack(std::move(line));

        // 9. The next line.
        const bool endedByForcedBreak = m_endingForcedBreak;
        // The top moves first because placing deferred floats and taking the band below both start
        // from AbsoluteLineTop.
        m_lineTop += lineHeight;
        m_penAdvance = m_endReserve = m_indent = 0;
        m_breakAfterLast = true;
        m_lineHasContent = m_wordPlaced = m_noMerge = m_spacePending = m_lastWasSpace = m_wrapped = false;
        m_softHyphenBreak = false;
        m_lineFinishedOnce = true;
        m_lineStartSerial = m_fragmentSerial;
        m_lineOutOfFlow.Clear();
        m_tallestFragment = 0;
        if (!m_deferredFloats.IsEmpty())
        {
            // The list is swapped out so that a float deferred again during placement lands in the
            // member and not in the array being walked. The floats go in before TakeBand, so the
            // new line's band already takes them into account.
            core::Array<LayoutBox*> deferred;
            deferred.Swap(m_deferredFloats);
            for (LayoutBox* box : deferred)
                PositionFloat(*box, AbsoluteLineTop());
        }
        TakeBand(AbsoluteLineTop(), m_strutAscent + m_strutDescent);

        // 10. Text-indent of the next line.
        if (m_indentEnabled)
        {
            // A normal indent returns only after a forced break with textIndentEachLine set. A
            // hanging one is the reverse: every line that follows is indented, except in that
            // case.
            const bool eachLineCase = endedByForcedBreak && m_style->textIndentEachLine;
            const bool indented = m_style->textIndentHanging ? !eachLineCase : eachLineCase;
            if (indented)
                ApplyIndent();
        }
    }
}
