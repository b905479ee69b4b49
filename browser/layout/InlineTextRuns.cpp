// Text runs of the line builder: collapsible text (normal, nowrap, pre-line) and preserved text
// (pre, pre-wrap, break-spaces) become words, spaces, tabs and forced breaks on the lines.

#include "browser/layout/LineBuilder.h"

#include "browser/layout/BoxSizing.h"
#include "browser/layout/TextMeasurer.h"
#include "browser/style/ComputedStyle.h"
#include "browser/text/TextSegmentation.h"

#include <algorithm>
#include <cmath>

namespace browser::layout
{
    namespace
    {
        // Bytes of multi-byte UTF-8 characters do not match, so a no-break space stays part of its
        // word.
        bool IsRunWhiteSpace(char c) noexcept
        {
            return c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
        }

        // The length is tested first so that a text ending in the middle of the sequence is not
        // read past its end.
        bool IsRunZeroWidthSpace(const char* p, const char* end) noexcept
        {
            return end - p >= 3 && uint8_t(p[0]) == 0xE2 && uint8_t(p[1]) == 0x80 && uint8_t(p[2]) == 0x8B;
        }

        // Start and end edges of inline boxes are fragments too, and text must not be merged into
        // them.
        bool IsTextFragmentOf(const LineFragment& fragment, const LayoutBox* box, const LayoutBox* parent) noexcept
        {
            return fragment.box == box && fragment.parent == parent && !fragment.startEdge && !fragment.endEdge;
        }
    }

    // Each pass takes one stretch of white space and the word after it. What cannot be settled at
    // the end of the text, such as a trailing space or a break opportunity, stays in members for
    // the next box, so text must arrive in document order.
    void LineBuilder::AddCollapsibleText(LayoutBox& box, LayoutBox* parent, const TextStyleInfo& info,
                                         core::StringView text)
    {
        const style::ComputedStyle& style = *info.style;
        const bool preLine = style.whiteSpace == 5;
        const bool textCanWrap = style.whiteSpace == 0 || preLine;
        const char* p = text.Begin();
        const char* const end = text.End();
        for (;;)
        {
            // 1. The white-space run before the word.
            bool followsWhite = false;
            bool lineFeed = false;
            while (p < end && IsRunWhiteSpace(*p))
            {
                lineFeed = lineFeed || *p == '\n';
                followsWhite = true;
                ++p;
            }
            // The piece before now ends its word, so a line ending here ends at the white space
            // and needs no hyphen.
            if (followsWhite)
                m_softHyphenBreak = false;
            if (preLine && lineFeed)
            {
                m_spacePending = false;
                // An earlier break still waiting has to take effect before this one is noted, or
                // the two would become one.
                CommitForcedBreak();
                m_forcedBreakPending = true;
                // White space around a line feed disappears with it, so the next word must not get
                // a space.
                followsWhite = false;
            }
            // 2. Trailing white space waits as a pending space.
            if (p == end)
            {
                // The first white space of a stretch that spans boxes wins and keeps its own
                // style, box and parent. Later white space adds nothing.
                if (followsWhite && !m_spacePending && !m_lastWasSpace)
                {
                    m_spacePending = true;
                    m_pendingSpaceStyle = &style;
                    m_pendingSpaceBox = &box;
                    m_pendingSpaceParent = parent;
                }
                return;
            }

            // 3. The word.
            CommitForcedBreak();
            // Placing text clears this flag, so the value is kept for the bidi controls below to
            // put back.
            const bool lastWasSpaceBefore = m_lastWasSpace;
            const char* wordStart = p;
            const bool zeroWidthSpace = IsRunZeroWidthSpace(p, end);
            if (zeroWidthSpace)
                p += 3;
            else if (textCanWrap)
                p = SoftHyphenPieceEnd(p, end, false, !followsWhite && !m_spacePending && !m_breakAfterLast);
            else
                while (p < end && !IsRunWhiteSpace(*p) && !IsRunZeroWidthSpace(p, end))
                    ++p;
            // A piece of a word that a soft hyphen ends is followed by a break opportunity.
            const core::StringView word(wordStart, p);
            // Text that cannot wrap takes its words whole, so a soft hyphen in it offers no break.
            const bool softHyphenPiece = textCanWrap && !zeroWidthSpace && EndsWithSoftHyphen(word);
            const float wordWidth = zeroWidthSpace ? 0 : RunWidth(m_measurer, word, style);

            // 4. and 5. The space due before it and the break opportunity.
            const bool spaceDue = (followsWhite && !m_spacePending && !m_lastWasSpace) || m_spacePending;
            const style::ComputedStyle& spaceStyle =
                m_spacePending && m_pendingSpaceStyle != nullptr ? *m_pendingSpaceStyle : style;
            // Until a word is placed on the line, a space would be leading and has no width.
            float spaceWidth = spaceDue && m_wordPlaced ? SpaceAdvance(m_measurer, spaceStyle) : 0;
            const bool opportunity = followsWhite || m_spacePending || m_breakAfterLast;
            // A space from another box lies between two styles, so both boxes decide whether the
            // line may end there. Otherwise this text's own style decides.
            const bool wrapAllowed =
                m_spacePending && m_pendingSpaceBox != &box ? WrapAllowedBetween(m_pendingSpaceBox, box) : textCanWrap;

            // 6. Wrap when the word and what must follow it do not fit.
            if (m_lineHasContent && opportunity && wrapAllowed)
            {
                // Added as placing adds them: a pending space goes before the pending edges, a
                // space of this text after them.
                const float advance = m_spacePending ? AdvanceAfter(PenAfterPendingEdges(spaceWidth), 0, wordWidth)
                                                     : AdvanceAfter(PenAfterPendingEdges(0), spaceWidth, wordWidth);
                // This is the width that must share the line with the word. For example, a word
                // ending at 90 with 20 glued after it needs 110 and wraps in a band of 100,
                // although the word alone would fit.
                float following = 0;
                if (softHyphenPiece)
                    following = SoftHyphenFollowing(box, style, core::StringView(p, end), false, advance);
                else if (textCanWrap)
                {
                    // Only a word that reaches the end of its text can be carried on by the next
                    // box.
                    if (p == end)
                        following = MeasureFollowingUnbreakable(box);
                }
                else
                    following = MeasureRestCollapsed(core::StringView(p, end), style) +
                                MeasureFollowingUnbreakable(box);
                if (!FitsOnLine(advance + following, BandWidth() - m_endReserve))
                {
                    m_wrapped = true;
                    FinishLine();
                    // The space at the break is lost with the old line and must not indent the new
                    // one.
                    spaceWidth = 0;
                }
            }
            // 7. Past floats that leave too little room.
            if (textCanWrap)
                MoveBelowFloatsForWidth(wordWidth);

            // 8. The space before the word.
            bool leading = spaceDue && m_wordPlaced;
            // A pending space may belong to another box and style, so it is placed by itself, and
            // the word then goes without a leading space.
            if (leading && m_spacePending)
            {
                EmitPendingSpace();
                leading = false;
                spaceWidth = 0;
            }
            if (!leading)
                spaceWidth = 0;

            if (!zeroWidthSpace && text::IsOnlyBidiControls(word))
            {
                // 9. Bidi controls take no space of their own and stay a fragment apart.
                if (leading)
                {
                    // The space of this text is turned into a pending one so that it is placed
                    // before the controls and not inside their fragment.
                    m_spacePending = true;
                    m_pendingSpaceStyle = &style;
                    m_pendingSpaceBox = &box;
                    m_pendingSpaceParent = parent;
                    EmitPendingSpace();
                }
                m_noMerge = true;
                FlushPendingEdges();
                AddTextFragment(box, parent, info, word, wordWidth, false);
                m_lastWasSpace = lastWasSpaceBefore;
                m_spacePending = false;
                m_breakAfterLast = false;
                continue;
            }
            if (!zeroWidthSpace)
            {
                // 10. The word itself.
                FlushPendingEdges();
                // The leading space goes into the same fragment as the word, and its width is
                // passed apart from the word's.
                AddTextFragment(box, parent, info, word, wordWidth, leading, spaceWidth);
                m_breakAfterLast = softHyphenPiece;
                // This must follow AddTextFragment, which clears the soft hyphen mark.
                if (softHyphenPiece)
                    MarkSoftHyphenBreak(style);
            }
            else
            {
                // A zero width space makes no fragment, so a space before it has to be placed
                // separately.
                if (leading)
                {
                    m_spacePending = true;
                    m_pendingSpaceStyle = &style;
                    m_pendingSpaceBox = &box;
                    m_pendingSpaceParent = parent;
                    EmitPendingSpace();
                }
                m_breakAfterLast = true;
                // A line that ends at a zero width space shows no hyphen.
                m_softHyphenBreak = false;
            }
            // 11.
            m_lastWasSpace = false;
            m_spacePending = false;
        }
    }

    void LineBuilder::AddPreservedText(LayoutBox& box, LayoutBox* parent, const TextStyleInfo& info,
                                       core::StringView text)
    {
        const style::ComputedStyle& style = *info.style;
        const bool breakSpaces = style.whiteSpace == 4;
        const bool textCanWrap = style.whiteSpace == 3 || breakSpaces;
        // The space left by earlier collapsible text counts if a word stands before it on the
        // line; otherwise it is leading and is dropped.
        if (m_spacePending && m_wordPlaced)
            EmitPendingSpace();
        m_spacePending = false;
        const char* p = text.Begin();
        const char* const end = text.End();
        while (p < end)
        {
            // A newline is merely noted, and the next character carries it out. For "a", two
            // newlines and "b", the second newline commits the first break and "b" commits the
            // second, which leaves an empty line between. A newline at the end of the text stays
            // pending.
            CommitForcedBreak();
            if (*p == '\n')
            {
                m_forcedBreakPending = true;
                ++p;
                continue;
            }
            if (*p == '\t')
            {
                ++p;
                CommitForcedBreak();
                const float stop =
                    style.tabSizeIsLength ? style.tabSize : style.tabSize * SpaceAdvance(m_measurer, *m_style);
                // A stop of zero or less gives the tab no width and must not reach the division
                // below.
                if (stop > 0)
                {
                    // Measured from the content edge and not from the line's start, so that tabs
                    // line up on lines shifted by a float. With the line at 50, the content at 10
                    // and the pen at 5, the position is 45; stops every 40 then give a width of
                    // 35.
                    const float position = m_lineLeft + m_penAdvance - m_contentLeft;
                    const float width = (std::floor(position / stop + 0.001f) + 1) * stop - position;
                    FlushPendingEdges();
                    m_noMerge = true;
                    AddTextFragment(box, parent, info, {}, width, false);
                    // AddTextFragment has cleared the flag, so it is set again to keep the
                    // following text out of the tab's fragment.
                    m_noMerge = true;
                }
                continue;
            }
            if (*p == ' ')
            {
                const char* start = p;
                while (p < end && *p == ' ')
                    ++p;
                const float w = SpaceAdvance(m_measurer, style);
                if (breakSpaces)
                {
                    // Every space is tested for fit by itself, so a long stretch can continue on
                    // the next line.
                    for (const char* space = start; space < p; ++space)
                    {
                        BreakIfNotFitting(w);
                        FlushPendingEdges();
                        AddTextFragment(box, parent, info, " ", w, false);
                    }
                }
                else
                {
                    // No fit test is made here: the spaces stay on the line even where they pass
                    // its end.
                    FlushPendingEdges();
                    AddTextFragment(box, parent, info, core::StringView(start, p),
                                    static_cast<float>(p - start) * w, false);
                }
                continue;
            }
            const char* start = p;
            if (textCanWrap)
                p = SoftHyphenPieceEnd(p, end, true, start == text.Begin() && LineEndsInWord());
            else
                while (p < end && *p != ' ' && *p != '\t' && *p != '\n')
                    ++p;
            const core::StringView word(start, p);
            const bool softHyphenPiece = textCanWrap && EndsWithSoftHyphen(word);
            const float width = RunWidth(m_measurer, word, style);
            if (textCanWrap)
            {
                // On a line without content there is nothing to break before, so no room for a
                // hyphen is asked for.
                const float following =
                    softHyphenPiece && m_lineHasContent
                        ? SoftHyphenFollowing(box, style, core::StringView(p, end), true,
                                              AdvanceAfter(PenAfterPendingEdges(0), 0, width))
                        : 0;
                BreakIfNotFitting(width + following);
                MoveBelowFloatsForWidth(width);
            }
            FlushPendingEdges();
            AddTextFragment(box, parent, info, word, width, false);
            if (softHyphenPiece)
                MarkSoftHyphenBreak(style);
        }
    }

    // Call this right after the piece has been placed: it records the last fragment, and without
    // one the index would wrap round. The style is kept by address and has to outlive the mark.
    void LineBuilder::MarkSoftHyphenBreak(const style::ComputedStyle& style) noexcept
    {
        m_softHyphenBreak = true;
        m_softHyphenFragment = m_fragments.Count() - 1;
        m_softHyphenStyle = &style;
    }

    // Returns the width to keep free after a piece that ends in a soft hyphen, where advance is
    // the pen position after that piece.
    float LineBuilder::SoftHyphenFollowing(LayoutBox& box, const style::ComputedStyle& style, core::StringView rest,
                                           bool preserved, float advance)
    {
        const char* p = rest.Begin();
        const char* const end = rest.End();
        // Followed by white space, the piece ends its word: the break after it is the space's.
        if (p < end && IsWordEndAt(p, end, preserved))
            return 0;
        const float hyphen = RunWidth(m_measurer, HyphenText(m_measurer, style), style);
        // With room for the hyphen the piece can stay whatever comes next, so the rest of the word
        // need not be measured.
        if (FitsOnLine(advance + hyphen, BandWidth() - m_endReserve))
            return hyphen;
        // The rest of the word may be narrower than the hyphen; a later soft hyphen needs its own.
        while (p < end && !IsWordEndAt(p, end, preserved))
        {
            if (IsSoftHyphenAt(p, end))
                return hyphen;
            ++p;
        }
        float restWidth = RunWidth(m_measurer, core::StringView(rest.Begin(), p), style);
        if (p == end)
            restWidth += MeasureFollowingUnbreakable(box);
        // With a band of 100, an advance of 96, a hyphen of 6 and a rest of 3, the hyphen would
        // not fit, but the answer 3 lets the whole word end at 99 without one.
        return std::min(hyphen, restWidth);
    }

    // Extends the last fragment when it belongs to the same box and parent, and otherwise starts a
    // new one. Callers flush pending edges first, so that those stand before the text.
    void LineBuilder::AddTextFragment(LayoutBox& box, LayoutBox* parent, const TextStyleInfo& info,
                                      core::StringView text, float width, bool leadingSpace, float spaceWidth)
    {
        // Text now follows the earlier piece, so the line no longer ends at its soft hyphen.
        m_softHyphenBreak = false;
        if (!leadingSpace)
            spaceWidth = 0;
        if (!m_fragments.IsEmpty() && !m_noMerge && IsTextFragmentOf(m_fragments[m_fragments.Count() - 1], &box, parent))
        {
            LineFragment& last = m_fragments[m_fragments.Count() - 1];
            if (leadingSpace)
                last.text += " ";
            last.text += text;
            last.width += spaceWidth + width;
            // The fragment now ends in this text, so a space recorded at its end is no longer
            // trailing.
            last.trailingSpace = 0;
        }
        else
        {
            // Taken before the pen moves, so that the fragment starts where its leading space
            // does.
            LineFragment fragment = FragmentAtPen(info, spaceWidth + width);
            if (leadingSpace)
                fragment.text += " ";
            fragment.text += text;
            fragment.box = &box;
            fragment.parent = parent;
            fragment.style = FragmentStyle(info.style);
            AppendFragment(std::move(fragment));
        }
        m_wordPlaced = true;
        m_noMerge = false;
        m_lastWasSpace = false;
        m_penAdvance = AdvanceAfter(m_penAdvance, spaceWidth, width);
        m_lineHasContent = true;
    }

    // Callers first check that a word is already placed, as a space at the start of a line is
    // dropped instead.
    void LineBuilder::EmitPendingSpace()
    {
        const style::ComputedStyle& style = m_pendingSpaceStyle != nullptr ? *m_pendingSpaceStyle : *m_style;
        const float b = SpaceAdvance(m_measurer, style);
        if (!m_fragments.IsEmpty() && !m_noMerge &&
            IsTextFragmentOf(m_fragments[m_fragments.Count() - 1], m_pendingSpaceBox, m_pendingSpaceParent))
        {
            LineFragment& last = m_fragments[m_fragments.Count() - 1];
            last.text += " ";
            last.width += b;
            // Records how much of the fragment's width is the space at its end.
            last.trailingSpace = b;
        }
        else
        {
            TextStyleInfo info;
            info.style = &style;
            const layout::FontMetrics metrics = m_measurer.FontMetrics(style);
            info.ascent = metrics.ascent;
            info.descent = metrics.descent;
            // A negative line height stands for the font's own line spacing.
            info.lineHeight = style.lineHeight >= 0 ? style.lineHeight : metrics.lineSpacing;
            LineFragment fragment = FragmentAtPen(info, b);
            fragment.text += " ";
            fragment.trailingSpace = b;
            fragment.box = m_pendingSpaceBox;
            fragment.parent = m_pendingSpaceParent;
            fragment.style = FragmentStyle(&style);
            AppendFragment(std::move(fragment), false);
        }
        m_penAdvance += b;
        m_spacePending = false;
        // White space that comes next collapses into this space.
        m_lastWasSpace = true;
        m_softHyphenBreak = false;
    }
}
