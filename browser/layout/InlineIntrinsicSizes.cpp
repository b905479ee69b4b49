/*
 * Measures the narrowest and the widest width that inline content can take, without building any
 * lines. InlineContentSizes walks the children in document order with one InlineSizeAccumulator,
 * where runWidth is the stretch since the last break opportunity and lineWidth the stretch since
 * the last forced break. Ending a run feeds minContent; a forced break feeds widestLine too.
 * Collapsible white space is held back as a pending space until later content, often in another
 * box, shows whether it counts. The steps for edges, atomic inlines and text settle that space
 * before they add their own width.
 */
#include "browser/layout/IntrinsicSizes.h"

#include "browser/layout/TextMeasurer.h"
#include "browser/style/ComputedStyle.h"

#include <algorithm>
#include <cmath>

namespace browser::layout
{
    namespace
    {
        constexpr uint8_t kSizingWhiteSpaceNowrap = 1;
        constexpr uint8_t kSizingWhiteSpacePre = 2;

        // A border whose style value is below 2 takes no room, whatever width is set.
        float InlineEdgeBorder(float width, uint8_t borderStyle) noexcept
        {
            return borderStyle >= 2 ? width : 0;
        }

        // Kind 1 counts as zero. Other margins resolve against a base of 0, so a share of the
        // container's width adds nothing while that width is still being sought.
        float InlineEdgeMargin(const style::TaggedLP& margin)
        {
            return margin.kind == 1 ? 0 : margin.value.Resolve(0);
        }

        // The margin and the border and padding of an inline box's start (left) and end (right).
        struct InlineEdge
        {
            float margin = 0;
            float borderPadding = 0;
        };

        // A box without a style has no edge. Padding is clamped at zero, but a margin may be
        // negative and then pulls the following content back.
        InlineEdge InlineStartEdge(const style::ComputedStyle* style)
        {
            if (style == nullptr)
                return {};
            return {InlineEdgeMargin(style->marginLeft),
                    InlineEdgeBorder(style->borderLeftWidth, style->borderLeftStyle) +
                        std::max(0.0f, style->paddingLeft.Resolve(0))};
        }

        InlineEdge InlineEndEdge(const style::ComputedStyle* style)
        {
            if (style == nullptr)
                return {};
            return {InlineEdgeMargin(style->marginRight),
                    InlineEdgeBorder(style->borderRightWidth, style->borderRightStyle) +
                        std::max(0.0f, style->paddingRight.Resolve(0))};
        }

        // Called at a break opportunity. lineWidth stays untouched, because the widest size
        // assumes that no optional break is taken: runs of 30, 50 and 20 leave minContent at 50
        // while the line keeps growing.
        void EndInlineRun(InlineSizeAccumulator& a) noexcept
        {
            a.minContent = std::max(a.minContent, a.runWidth);
            a.runWidth = 0;
        }

        // Closes the run and the line together. The new line begins with its indent already
        // counted in both widths, and clearing contentBefore makes white space at its start count
        // for nothing. A space still pending at the break is dropped unmeasured.
        void InlineForcedBreak(InlineSizeAccumulator& a) noexcept
        {
            a.minContent = std::max(a.minContent, a.runWidth);
            a.widestLine = std::max(a.widestLine, a.lineWidth);
            a.lineWidth = a.runWidth = a.indentAfterForcedBreak;
            a.contentBefore = 0;
            a.pendingSpace = 0;
        }

        bool IsCollapsibleSpaceByte(char c) noexcept
        {
            return c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
        }

        bool IsZeroWidthSpaceAt(const char* p, const char* end) noexcept
        {
            return end - p >= 3 && uint8_t(p[0]) == 0xE2 && uint8_t(p[1]) == 0x80 && uint8_t(p[2]) == 0x8B;
        }

        // True for a word made up of directional marks, embeddings and isolates alone. An empty
        // word gives false.
        bool IsOnlyBidiFormatting(core::StringView word) noexcept
        {
            const char* p = word.Begin();
            while (p < word.End())
            {
                const uint32_t c = core::Utf8::NextBounded(p, word.End());
                if (!(c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
                      (c >= 0x2066 && c <= 0x2069)))
                    return false;
            }
            return word.Length() > 0;
        }

        bool IsAtomicInlineForSizing(const LayoutBox& box) noexcept
        {
            return box.kind == BoxKind::AtomicInline || box.kind == BoxKind::InlineTable ||
                   (box.kind == BoxKind::Inline && box.isReplaced);
        }

        bool IsPositionedOutOfFlow(const LayoutBox& box) noexcept
        {
            const style::ComputedStyle* style = box.StyleForQueries();
            return style != nullptr && (style->position == 2 || style->position == 3);
        }
    }

    // The first line's indent is put into both widths up front, so it counts towards the first
    // unbreakable run as well as towards the line.
    ContentSizes IntrinsicSizer::InlineContentSizes(LayoutBox& box)
    {
        InlineSizeAccumulator a;
        if (const style::ComputedStyle* style = box.StyleForQueries())
        {
            const float indent = style->textIndent.Resolve(0);
            const float first = style->textIndentHanging ? 0 : indent;
            a.lineWidth = a.runWidth = first;
            // Exactly one of the two flags must be set for lines after a forced break to be
            // indented. With an indent of 20, hanging alone gives 0 then 20, each-line alone gives
            // 20 then 20, both give 0 then 0, and neither gives 20 then 0.
            a.indentAfterForcedBreak = (style->textIndentEachLine != 0) != (style->textIndentHanging != 0) ? indent : 0;
        }
        for (LayoutBox* child : box.children)
            AddInlineContent(*child, a);
        // The last run and the last line are not closed by a break, so they are compared here. A
        // space still pending at the end adds nothing.
        return {std::max(a.minContent, a.runWidth), std::max(a.widestLine, a.lineWidth)};
    }

    void IntrinsicSizer::AddInlineContent(LayoutBox& child, InlineSizeAccumulator& a)
    {
        // Inline boxes nest without recursion: each is entered (start edge, children) and left
        // (end edge, a breaking wbr) from an explicit stack.
        struct Step
        {
            LayoutBox* box;
            bool leaving;
        };
        core::Array<Step> steps;
        steps.PushBack({&child, false});
        while (!steps.IsEmpty())
        {
            const Step step = steps[steps.Count() - 1];
            steps.Resize(steps.Count() - 1);
            LayoutBox& box = *step.box;
            const style::ComputedStyle* style = box.StyleForQueries();
            if (step.leaving)
            {
                if (box.endsInline)
                {
                    // The line builder adds an end edge as border and padding, then margin.
                    const InlineEdge edge = InlineEndEdge(style);
                    // Each half goes in as the second amount with a zero margin. The first
                    // non-zero half settles a pending space, so the other finds none left.
                    AddInlineEdge(0, edge.borderPadding, a);
                    AddInlineEdge(0, edge.margin, a);
                }
                // The break comes after the end edge, which therefore still belongs to the run
                // being closed.
                if (IsBreakingWbr(box))
                    EndInlineRun(a);
                continue;
            }
            // A float does not join the run of the text around it: its narrowest width competes
            // alone, while its widest width is added to the line it would share. A pending space
            // passes over it unchanged.
            if (box.IsFloating())
            {
                const ContentSizes outer = OuterContribution(box);
                a.minContent = std::max(a.minContent, outer.minContent);
                a.lineWidth += outer.maxContent;
                continue;
            }
            if (IsPositionedOutOfFlow(box))
                continue;
            if (box.kind == BoxKind::Inline && !box.isReplaced)
            {
                if (box.startsInline)
                {
                    const InlineEdge edge = InlineStartEdge(style);
                    AddInlineEdge(edge.margin, edge.borderPadding, a);
                }
                // The leaving step is pushed before the children so that it is popped after all of
                // them. The children go on in reverse, which makes the first child the next one
                // popped.
                steps.PushBack({&box, true});
                for (uint64_t i = box.children.Count(); i-- > 0;)
                    steps.PushBack({box.children[i], false});
                continue;
            }
            if (IsAtomicInlineForSizing(box))
            {
                AddAtomicInline(box, a);
                continue;
            }
            if (box.kind == BoxKind::Text)
            {
                if (style == nullptr)
                    continue;
                // The buffer has to live until the text is measured, since the view may point into
                // it.
                core::String buffer;
                const core::StringView text = TransformedText(box, buffer);
                if (style->whiteSpace == 2 || style->whiteSpace == 3 || style->whiteSpace == 4)
                    AddPreservedText(*style, text, a);
                else
                    AddCollapsibleText(*style, text, a);
                continue;
            }
            if (box.kind == BoxKind::LineBreak)
                InlineForcedBreak(a);
        }
    }

    void IntrinsicSizer::AddInlineEdge(float margin, float borderPadding, InlineSizeAccumulator& a)
    {
        // An inline box without edges must not disturb a pending space, which can then still
        // collapse with white space inside or after the box.
        if (margin == 0 && borderPadding == 0)
            return;
        // A space before a real edge can no longer collapse into what follows, so it is counted
        // now, with the style of the text it came from. Without earlier content it is a leading
        // space and is dropped.
        if (a.pendingSpace && a.contentBefore && a.pendingSpaceStyle != nullptr)
        {
            a.lineWidth += SpaceAdvance(m_measurer, *a.pendingSpaceStyle);
            // In these methods a space becomes pending in collapsible text alone, so nowrap is the
            // one value to rule out here.
            if (a.pendingSpaceStyle->whiteSpace != kSizingWhiteSpaceNowrap)
                EndInlineRun(a);
        }
        a.pendingSpace = 0;
        a.lineWidth = AdvanceAfter(a.lineWidth, margin, borderPadding);
        a.runWidth = AdvanceAfter(a.runWidth, margin, borderPadding);
    }

    // The widest outer width goes to the line and the narrowest to the run, so one box feeds the
    // two results with different amounts.
    void IntrinsicSizer::AddAtomicInline(LayoutBox& child, InlineSizeAccumulator& a)
    {
        const ContentSizes outer = OuterContribution(child);
        float space = 0;
        if (a.pendingSpace && a.contentBefore)
            if (const style::ComputedStyle* style =
                    a.pendingSpaceStyle != nullptr ? a.pendingSpaceStyle : child.StyleForQueries())
                space = SpaceAdvance(m_measurer, *style);
        // White space that does not wrap (nowrap, pre) around the atomic inline gives no break
        // opportunity before or after it: it joins the unbreakable run, as lines lay it out.
        const style::ComputedStyle* around = child.parent != nullptr ? child.parent->StyleForQueries() : nullptr;
        if (around != nullptr &&
            (around->whiteSpace == kSizingWhiteSpaceNowrap || around->whiteSpace == kSizingWhiteSpacePre))
        {
            // The space counts in the run too, because no line can end at it. The run stays open
            // for what follows, yet minContent is raised at once.
            a.lineWidth = AdvanceAfter(a.lineWidth, space, outer.maxContent);
            a.runWidth = AdvanceAfter(a.runWidth, space, outer.minContent);
            a.minContent = std::max(a.minContent, a.runWidth);
            a.contentBefore = 1;
            a.pendingSpace = 0;
            return;
        }
        // Without earlier content there is nothing to break after, and the run may already hold an
        // indent or a start edge that must stay with this box.
        if (a.contentBefore)
            EndInlineRun(a);
        a.lineWidth = AdvanceAfter(a.lineWidth, space, outer.maxContent);
        // With an indent of 20 and a first box at least 50 wide, minContent becomes 70. After
        // earlier content the run has just been reset, so the box counts its 50 alone.
        a.minContent = std::max(a.minContent, a.runWidth + outer.minContent);
        // Starting from zero is what makes the place after the box a break opportunity.
        a.runWidth = 0;
        a.contentBefore = 1;
        a.pendingSpace = 0;
    }

    void IntrinsicSizer::AddPreservedText(const style::ComputedStyle& style, core::StringView text,
                                          InlineSizeAccumulator& a)
    {
        const bool wrap = style.whiteSpace == 3 || style.whiteSpace == 4;
        const float space = SpaceAdvance(m_measurer, style);
        // This space was left by collapsible text in an earlier box. It widens the line but not
        // the run, which ends here.
        if (a.pendingSpace && a.contentBefore)
        {
            a.lineWidth += a.pendingSpaceStyle != nullptr && a.pendingSpaceStyle != &style
                               ? SpaceAdvance(m_measurer, *a.pendingSpaceStyle)
                               : space;
            EndInlineRun(a);
        }
        a.pendingSpace = 0;
        // In wrapping text, white space ends the run and leaves its own width out of it; in pre
        // text it is part of the unbreakable run. The line gets the width either way.
        const auto advance = [&](float width) {
            if (wrap)
                EndInlineRun(a);
            else
                a.runWidth += width;
            a.lineWidth += width;
        };
        const char* p = text.Begin();
        const char* const end = text.End();
        while (p < end)
        {
            if (*p == '\n')
            {
                InlineForcedBreak(a);
                ++p;
            }
            else if (*p == ' ')
            {
                const char* q = p;
                while (q < end && *q == ' ')
                    ++q;
                advance(float(q - p) * space);
                p = q;
            }
            else if (*p == '\t')
            {
                const float tab = style.tabSizeIsLength ? style.tabSize : style.tabSize * space;
                const float line = a.lineWidth;
                // Advances to the next tab stop strictly after the pen: with stops every 32, a
                // line of 64 gains a full 32. The 0.001 makes a line that rounding left just short
                // of a stop count as having reached it. A tab size of zero or less adds no width
                // and avoids the division.
                advance(tab > 0 ? tab * (std::floor(line / tab + 0.001f) + 1) - line : 0);
                ++p;
            }
            else
            {
                const char* q = p;
                // The last argument is true when the text's first piece follows an open run, so
                // its word may have begun in an earlier box.
                if (wrap)
                    q = SoftHyphenPieceEnd(p, end, true, p == text.Begin() && a.runWidth > 0);
                else
                    while (q < end && *q != ' ' && *q != '\t' && *q != '\n')
                        ++q;
                const core::StringView word(p, q);
                const float width = RunWidth(m_measurer, word, style);
                a.lineWidth += width;
                a.runWidth += width;
                a.contentBefore = 1;
                p = q;
                if (wrap)
                    EndAtSoftHyphen(style, word, p, end, true, a);
            }
        }
    }

    // The caller must already have added the piece to runWidth and moved next past it.
    void IntrinsicSizer::EndAtSoftHyphen(const style::ComputedStyle& style, core::StringView piece, const char* next,
                                         const char* end, bool preserved, InlineSizeAccumulator& a)
    {
        // A line may end after the piece, with the hyphen, unless white space ends the word there.
        if (!EndsWithSoftHyphen(piece) || (next < end && IsWordEndAt(next, end, preserved)))
            return;
        const float hyphen = RunWidth(m_measurer, HyphenText(m_measurer, style), style);
        // The hyphen counts in the run that ends here but not in lineWidth, as the widest line
        // does not break at it. A run of 40 with a hyphen of 5 raises minContent to at least 45.
        a.minContent = std::max(a.minContent, a.runWidth + hyphen);
        a.runWidth = 0;
    }

    // With words of 20 and 30 and a space of 4, normal text gives a line of 54 and a narrowest
    // width of 30, while nowrap keeps all 54 in one run.
    void IntrinsicSizer::AddCollapsibleText(const style::ComputedStyle& style, core::StringView text,
                                            InlineSizeAccumulator& a)
    {
        const bool wrap = style.whiteSpace != 1;
        const bool preLine = style.whiteSpace == 5;
        const char* p = text.Begin();
        const char* const end = text.End();
        float space = -1; // measured on first use
        while (p < end)
        {
            if (IsCollapsibleSpaceByte(*p))
            {
                const char* q = p;
                bool newline = false;
                for (; q < end && IsCollapsibleSpaceByte(*q); ++q)
                    newline = newline || *q == '\n';
                if (preLine && newline)
                    InlineForcedBreak(a);
                else
                {
                    // Nothing is added yet. White space that continues in the next box sets the
                    // same flag again, so the whole stretch counts as one space at most.
                    a.pendingSpace = 1;
                    a.pendingSpaceStyle = &style;
                }
                p = q;
                continue;
            }
            const bool zeroWidthSpace = IsZeroWidthSpaceAt(p, end);
            const char* q = zeroWidthSpace ? p + 3 : p;
            // A pending space or a run just ended means that a new word starts here; otherwise the
            // piece may continue an earlier one.
            if (!zeroWidthSpace && wrap)
                q = SoftHyphenPieceEnd(p, end, false, !a.pendingSpace && a.runWidth > 0);
            else if (!zeroWidthSpace)
                while (q < end && !IsCollapsibleSpaceByte(*q) && !IsZeroWidthSpaceAt(q, end))
                    ++q;
            const core::StringView word(p, q);
            p = q;
            if (!zeroWidthSpace && IsOnlyBidiFormatting(word))
                continue; // no width; a pending space stays pending
            float pending = 0;
            if (a.pendingSpace && a.contentBefore)
            {
                if (a.pendingSpaceStyle != nullptr && a.pendingSpaceStyle != &style)
                    pending = SpaceAdvance(m_measurer, *a.pendingSpaceStyle);
                else
                {
                    if (space < 0)
                        space = SpaceAdvance(m_measurer, style);
                    pending = space;
                }
                // A line that breaks at the space does not show it, so the run ends without its
                // width. In nowrap text the run has to carry it.
                if (wrap)
                    EndInlineRun(a);
                else
                    a.runWidth += pending;
            }
            // A zero width space adds no width of its own, but it does make a space before it
            // count.
            if (zeroWidthSpace)
            {
                a.lineWidth += pending;
                if (wrap)
                    EndInlineRun(a);
            }
            else
            {
                const float width = RunWidth(m_measurer, word, style);
                a.lineWidth = AdvanceAfter(a.lineWidth, pending, width);
                a.runWidth += width;
                if (wrap)
                    EndAtSoftHyphen(style, word, p, end, false, a);
            }
            // Set after a zero width space as well, so white space that follows one is not treated
            // as leading.
            a.contentBefore = 1;
            a.pendingSpace = 0;
        }
    }
}
