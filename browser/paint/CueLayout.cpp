/*
 * Turns cues into positioned lines of text in three passes over one array of runs. FlattenCueText
 * fills the runs, WrapCueRuns measures them and groups them into lines by index, and LayOutCues
 * places the box of each cue and moves the run texts into the output. The wrapping pass edits the
 * runs in place, so the passes depend on that order. Two things outlive a single cue within a
 * call: the style variants, and the list of placed boxes that later cues are tested against, which
 * makes the result depend on the order of the cues.
 */
#include "browser/paint/CueLayout.h"

#include "browser/layout/TextMeasurer.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/InheritedStyle.h"

#include <algorithm>
#include <cmath>

namespace browser::paint
{
    namespace
    {
        // Bits that combine freely. CueRubyText exists only while flattening: it marks text to
        // drop and never reaches a run.
        enum CueFlag : uint8_t
        {
            CueBold = 1,
            CueItalic = 2,
            CueUnderline = 4,
            CueRubyText = 8,
        };

        // The newline is left out on purpose, because FlattenCueText treats it as a forced line
        // break and not as a collapsible space.
        inline bool IsCueSpace(char c) noexcept { return c == '\t' || c == '\f' || c == '\r' || c == ' '; }

        inline uint8_t CueRunFlags(const CueRun& run) noexcept
        {
            return uint8_t((run.bold ? CueBold : 0) | (run.italic ? CueItalic : 0) | (run.underline ? CueUnderline : 0));
        }

        // Gives the same bits as CueRunFlags, so that a finished run can be compared with a
        // wrapped one when the two are merged.
        inline uint8_t CueTextRunFlags(const CueTextRun& run) noexcept
        {
            return uint8_t((run.bold ? CueBold : 0) | (run.italic ? CueItalic : 0) | (run.underline ? CueUnderline : 0));
        }

        // A line as a range of run indices, both ends included, so it holds at least one run. The
        // indices stay valid because wrapping changes run texts but never adds or removes runs.
        struct CueWrappedLine
        {
            uint64_t first = 0;
            uint64_t last = 0;
            float width = 0;
        };

        struct CueBoxArea
        {
            float x = 0;
            float y = 0;
            float width = 0;
            float height = 0;
        };

        // The comparisons are strict, so boxes that merely touch do not overlap. Stacking needs
        // this: a box ending at y 376 and one starting at 376 both keep their places.
        bool CueBoxesOverlap(const CueBoxArea& a, const CueBoxArea& b) noexcept
        {
            return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
        }

        // The base style and its bold and italic variants, made when first asked for.
        class CueStyles
        {
        public:
            CueStyles(const style::ComputedStyle& cueStyle, float fontSize)
            {
                style::InheritedStyle(m_styles[0], &cueStyle);
                // Set after the inherited values are filled in, so that the size chosen by the
                // caller wins. The variants copy it from here.
                m_styles[0].fontSize = fontSize;
                m_made[0] = true;
            }

            const style::ComputedStyle& Base() const noexcept { return m_styles[0]; }

            // Index 0 is the base, 1 bold, 2 italic and 3 both. Each variant is built once and
            // then left alone, so a returned reference stays good for the life of this object.
            const style::ComputedStyle& For(uint8_t bold, uint8_t italic)
            {
                const int index = (bold ? 1 : 0) | (italic ? 2 : 0);
                if (!m_made[index])
                {
                    m_styles[index] = m_styles[0];
                    if (bold)
                        m_styles[index].fontWeight = 700;
                    if (italic)
                        m_styles[index].fontStyle = 1;
                    m_made[index] = true;
                }
                return m_styles[index];
            }

        private:
            style::ComputedStyle m_styles[4];
            bool m_made[4] = {false, false, false, false};
        };

        // Position, alignment and size of the cue box in percent of the box width.
        void CueBoxPercentages(const media::ShowingCue& cue, double& leftEdge, double& size) noexcept
        {
            const uint8_t text = cue.textAlignment;
            double position = cue.position;
            // NaN stands for an automatic position: the start, end or middle of the box, following
            // the text alignment.
            if (std::isnan(position))
                position = text == 0 || text == 3 ? 0 : text == 2 || text == 4 ? 100 : 50;
            uint8_t alignment = cue.positionAlignment;
            // Values above 2 mean automatic here too. Afterwards 0 puts the left edge at the
            // position, 1 the centre and 2 the right edge.
            if (alignment > 2)
                alignment = text == 0 || text == 3 ? 0 : text == 2 || text == 4 ? 2 : 1;
            // The largest size that keeps the box inside 0 to 100 percent. Centred at position 30
            // it is 60, so a cue of size 100 shrinks to 60 and its left edge lands at 30 - 60 / 2
            // = 0.
            double maximum;
            if (alignment == 0)
                maximum = 100 - position;
            else if (alignment == 2)
                maximum = position;
            else
                maximum = position <= 50 ? 2 * position : 2 * (100 - position);
            size = std::min(cue.size, maximum);
            leftEdge = alignment == 0 ? position : alignment == 1 ? position - size / 2 : position - size;
        }

        // Greedy wrapping that leaves the final width in each run. The runs are modified: one that
        // opens a line loses its leading space, so its text and width agree with what is drawn.
        void WrapCueRuns(core::Array<CueRun>& runs, CueStyles& styles, layout::TextMeasurer& measurer, float boxWidth,
                         core::Array<CueWrappedLine>& lines)
        {
            const auto measure = [&](CueRun& run) {
                run.width = measurer.TextWidth(run.text.View(), styles.For(run.bold, run.italic));
            };
            const auto startLine = [&](uint64_t index) {
                CueRun& run = runs[index];
                if (!run.text.IsEmpty() && run.text[0] == ' ')
                {
                    run.text = core::String(core::StringView(run.text.View().Begin() + 1, run.text.View().End()));
                    // The earlier width included the space just removed; without measuring again,
                    // centred and right-aligned lines would be off by it.
                    measure(run);
                }
                CueWrappedLine line;
                line.first = index;
                line.last = index;
                line.width = run.width;
                lines.PushBack(line);
            };
            for (uint64_t i = 0; i < runs.Count(); ++i)
            {
                CueRun& run = runs[i];
                measure(run);
                // A forced break is stored on the run before it, so a break after the last run
                // opens no further line.
                if (i == 0 || runs[i - 1].lineBreakAfter)
                {
                    startLine(i);
                    continue;
                }
                CueWrappedLine& line = lines[lines.Count() - 1];
                const bool leadingSpace = !run.text.IsEmpty() && run.text[0] == ' ';
                // Only a run with a leading space may open a new line. One without it continues
                // the previous word in another style, as in "foo" followed by a bold "bar", and
                // stays on the line even beyond the box width. In a box 100 wide, a line of 70 and
                // a spaced run of 35 give 105, so that run wraps.
                if (line.width + run.width <= boxWidth || !leadingSpace)
                {
                    line.last = i;
                    line.width += run.width;
                }
                else
                    startLine(i);
            }
        }
    }

    void FlattenCueText(const core::Array<WebVTTParser::CueNode>& nodes, core::Array<CueRun>& runs)
    {
        // Each node's flags from its parent's; a parent must come earlier in the array, which also
        // keeps malformed links from looping.
        core::Array<uint8_t> flags;
        flags.Resize(nodes.Count());
        // Kept across nodes, so a space at the end of one node still separates it from a word in
        // the next, whatever their styles.
        bool pendingSpace = false;
        for (uint64_t i = 0; i < nodes.Count(); ++i)
        {
            const WebVTTParser::CueNode& node = nodes[i];
            const int64_t parent = node.parent;
            uint8_t inherited = parent >= 0 && uint64_t(parent) < i ? flags[uint64_t(parent)] : 0;
            switch (node.kind)
            {
                case WebVTTParser::CueNode::ItalicNode: inherited |= CueItalic; break;
                case WebVTTParser::CueNode::BoldNode: inherited |= CueBold; break;
                case WebVTTParser::CueNode::UnderlineNode: inherited |= CueUnderline; break;
                case WebVTTParser::CueNode::RubyTextNode: inherited |= CueRubyText; break;
                default: break;
            }
            // Stored before non-text nodes are skipped, since their children read it.
            flags[i] = inherited;
            if (node.kind != WebVTTParser::CueNode::TextNode || (inherited & CueRubyText) != 0)
                continue;

            const char* p = node.text.View().Begin();
            const char* const end = node.text.View().End();
            while (p != end)
            {
                const char c = *p;
                if (c == '\n')
                {
                    // A break needs a run to sit on. For text that starts with a newline an empty
                    // run carries it, which later takes up one blank line. Further newlines in a
                    // row only set the same mark again, so they add no blank lines.
                    if (runs.IsEmpty())
                    {
                        CueRun empty;
                        empty.lineBreakAfter = 1;
                        runs.PushBack(std::move(empty));
                    }
                    else
                        runs[runs.Count() - 1].lineBreakAfter = 1;
                    // Spaces before a newline are dropped; those after it are dropped further
                    // down, where a run following a break gets no leading space.
                    pendingSpace = false;
                    ++p;
                    continue;
                }
                if (IsCueSpace(c))
                {
                    pendingSpace = true;
                    ++p;
                    continue;
                }
                const char* wordEnd = p;
                while (wordEnd != end && *wordEnd != '\n' && !IsCueSpace(*wordEnd))
                    ++wordEnd;
                const core::StringView word(p, wordEnd);
                p = wordEnd;
                CueRun* last = runs.IsEmpty() ? nullptr : &runs[runs.Count() - 1];
                // Joins a word split over two nodes of equal style, so "ab" and "cd" with no space
                // between them become one run that is measured as a whole.
                if (!pendingSpace && last != nullptr && !last->text.IsEmpty() && !last->lineBreakAfter &&
                    CueRunFlags(*last) == (inherited & (CueBold | CueItalic | CueUnderline)))
                {
                    last->text.AppendView(word);
                    continue;
                }
                CueRun run;
                if (pendingSpace && last != nullptr && !last->lineBreakAfter)
                    run.text = " ";
                run.text.AppendView(word);
                run.bold = (inherited & CueBold) != 0;
                run.italic = (inherited & CueItalic) != 0;
                run.underline = (inherited & CueUnderline) != 0;
                runs.PushBack(std::move(run));
                pendingSpace = false;
            }
        }
    }

    void LayOutCues(const core::Array<media::ShowingCue>* cues, const layout::LayoutRect& contentBox,
                    const style::ComputedStyle& cueStyle, bool ownFontSize, layout::TextMeasurer* fontCache,
                    core::Array<CueLine>& lines)
    {
        lines.Clear();
        // The negated comparisons also turn away a NaN width or height.
        if (cues == nullptr || fontCache == nullptr || !(contentBox.width > 0) || !(contentBox.height > 0))
            return;

        // 1. The font size, the base style and its metrics.
        const float fontSize = ownFontSize ? cueStyle.fontSize : std::max(1.0f, 0.05f * contentBox.height);
        CueStyles styles(cueStyle, fontSize);
        const layout::FontMetrics metrics = fontCache->FontMetrics(styles.Base());
        // Fallbacks for a measurer that reports no usable metrics: at font size 20 the line height
        // becomes 24 and the ascent 16.
        const float lineHeight = metrics.lineSpacing > 0 ? metrics.lineSpacing : 1.2f * fontSize;
        const float ascent = metrics.ascent > 0 ? metrics.ascent : 0.8f * fontSize;
        const float descent = metrics.descent;
        const float boxTop = contentBox.y;
        const float boxBottom = contentBox.y + contentBox.height;

        core::Array<CueBoxArea> placed;
        core::Array<CueRun> runs;
        core::Array<CueWrappedLine> wrapped;
        for (const media::ShowingCue& cue : *cues)
        {
            // 2. The cue's runs.
            runs.Clear();
            FlattenCueText(cue.nodes, runs);
            if (runs.IsEmpty())
                continue;

            // 3, 4. The box's width and left edge.
            double leftEdge = 0;
            double size = 0;
            CueBoxPercentages(cue, leftEdge, size);
            CueBoxArea box;
            // At least one font size wide, even for a cue of size 0. The left edge still comes
            // from the unwidened percentage.
            box.width = std::max(fontSize, float(size / 100 * contentBox.width));
            box.x = float(leftEdge / 100 * contentBox.width) + contentBox.x;

            // 5, 6. Lines and the box's height.
            wrapped.Clear();
            WrapCueRuns(runs, styles, *fontCache, box.width, wrapped);
            box.height = float(wrapped.Count()) * lineHeight;

            if (cue.snapToLines)
            {
                // 7. Stacked by whole lines, away from the cues placed before.
                double line = cue.line;
                // An automatic line counts up from the bottom, one line further for each track
                // before this one: -1 with none, -2 with one.
                if (std::isnan(line))
                    line = -1.0 - double(cue.tracksBefore);
                const float first = line < 0 ? float((line + 1) * lineHeight) + boxBottom - box.height
                                             : float(line * lineHeight) + boxTop;
                box.y = first;
                // Moves away from the edge the line was counted from, up for negative lines and
                // down otherwise. The limit bounds the search when the line height is tiny
                // compared with the box.
                for (int move = 0; move < 64; ++move)
                {
                    bool fits = box.y >= boxTop && box.y + box.height <= boxBottom;
                    for (uint64_t k = 0; fits && k < placed.Count(); ++k)
                        fits = !CueBoxesOverlap(box, placed[k]);
                    if (fits)
                        break;
                    box.y += line < 0 ? -lineHeight : lineHeight;
                    if (box.y < boxTop - box.height || box.y > boxBottom)
                    {
                        // No free place in that direction: the cue returns to its first position
                        // and is shown there despite any overlap.
                        box.y = first;
                        break;
                    }
                }
            }
            else
            {
                // 8. At the line's percentage of the height.
                double line = cue.line;
                // A missing or out-of-range percentage counts as 100.
                if (std::isnan(line) || line < 0 || line > 100)
                    line = 100;
                box.y = float(line / 100 * contentBox.height) + boxTop;
                // The percentage marks the middle of the box for 1, its bottom for 2 and its top
                // otherwise. At 50 percent of a height of 400, a box 48 high with alignment 1
                // starts 200 - 24 = 176 below the content top.
                if (cue.lineAlignment == 1)
                    box.y -= box.height / 2;
                else if (cue.lineAlignment == 2)
                    box.y -= box.height;
            }

            // 9. Later cues avoid this one.
            placed.PushBack(box);

            // 10. The lines and their runs.
            const float baselineOffset = (lineHeight - (ascent + descent)) / 2 + ascent;
            for (uint64_t i = 0; i < wrapped.Count(); ++i)
            {
                const CueWrappedLine& source = wrapped[i];
                // A line without width yields no output but still counts in i, so the lines below
                // it keep their distance.
                if (source.width == 0)
                    continue;
                CueLine out;
                out.y = box.y + float(i) * lineHeight;
                out.height = lineHeight;
                out.width = source.width;
                const uint8_t alignment = cue.textAlignment;
                if (alignment == 1)
                    out.x = box.x + (box.width - source.width) / 2;
                else if (alignment == 2 || alignment == 4)
                    out.x = box.x + box.width - source.width;
                else
                    out.x = box.x;
                float x = out.x;
                for (uint64_t r = source.first; r <= source.last; ++r)
                {
                    CueRun& run = runs[r];
                    if (run.text.IsEmpty())
                        continue;
                    // Neighbours of equal style become one output run. Its width is the sum of the
                    // separately measured widths, which keeps it consistent with the line width
                    // used for alignment.
                    if (!out.runs.IsEmpty() && CueTextRunFlags(out.runs[out.runs.Count() - 1]) == CueRunFlags(run))
                    {
                        CueTextRun& previous = out.runs[out.runs.Count() - 1];
                        previous.text.Append(run.text);
                        previous.width += run.width;
                    }
                    else
                    {
                        CueTextRun text;
                        text.x = x;
                        text.baselineY = out.y + baselineOffset;
                        // The text can be moved out because the runs are cleared before the next
                        // cue and each run belongs to one line only.
                        text.text = std::move(run.text);
                        text.width = run.width;
                        text.bold = run.bold;
                        text.italic = run.italic;
                        text.underline = run.underline;
                        out.runs.PushBack(std::move(text));
                    }
                    x += run.width;
                }
                lines.PushBack(std::move(out));
            }
        }
    }
}
