/*
 * Turns the inline content of one block into lines of positioned fragments. AddBox walks a box
 * tree and hands text, breaks, atomic inlines, floats and out-of-flow boxes to their own steps,
 * which share a pen, the band of the current line between floats, and flags for a space, box edges
 * or a forced break still waiting to be placed. Whether something fits is decided before the
 * waiting items are placed, so the order of these steps matters. Finish ends the last line, then
 * adds relative offsets, computes the rectangles of the inline boxes, and applies text overflow.
 * It adds those offsets to stored coordinates, so it must run once, after the last AddBox.
 */
#include "browser/layout/LineBuilder.h"

#include "browser/layout/BoxSizing.h"
#include "browser/layout/TextMeasurer.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/StyledNode.h"

#include <algorithm>

namespace browser::layout
{
    namespace
    {
        // The values of whiteSpace that this code tells apart. A value without a name here, such
        // as 1, is handled as collapsible text by AddLeaf and as not wrapping by LineStyleCanWrap.
        enum : uint8_t
        {
            kLineWhiteSpaceNormal = 0,
            kLineWhiteSpacePre = 2,
            kLineWhiteSpacePreWrap = 3,
            kLineWhiteSpaceBreakSpaces = 4,
            kLineWhiteSpacePreLine = 5,
        };

        // Gives the constructor a style when the block has none and its node supplies none. The
        // static object lives on after the call, so m_style may point at it.
        const style::ComputedStyle& InitialLineStyle()
        {
            static const style::ComputedStyle initial;
            return initial;
        }

        bool LineStyleCanWrap(const style::ComputedStyle& style) noexcept
        {
            return style.whiteSpace == kLineWhiteSpaceNormal || style.whiteSpace == kLineWhiteSpacePreWrap ||
                   style.whiteSpace == kLineWhiteSpaceBreakSpaces || style.whiteSpace == kLineWhiteSpacePreLine;
        }

        // A box without a styled node is not counted as positioned, even when StyleForQueries
        // gives it a style.
        bool IsLineAbsolutelyPositioned(const LayoutBox& box) noexcept
        {
            const style::ComputedStyle* style = box.StyleForQueries();
            return box.HasStyledNode() && style != nullptr && (style->position == 2 || style->position == 3);
        }

        // Lets PlaceOutOfFlow choose between the pen and the block's start edge as the static
        // position.
        bool IsInlineLevelDisplay(uint8_t display) noexcept
        {
            return display == 2 || display == 4 || display == 6 || display == 8 || display == 10;
        }

        // A margin of kind 1 counts as zero and its value is not read; other kinds are resolved
        // against the basis.
        float LineMarginOf(const style::TaggedLP& margin, float basis)
        {
            return margin.kind == 1 ? 0 : margin.value.Resolve(basis);
        }

        // The top and bottom margins use the same basis as the sides. Callers pass the width of
        // the block's content, so a 10% top margin in a 400 wide block is 40.
        void ResolveLineMargins(const style::ComputedStyle& style, LayoutBox& box, float basis)
        {
            box.margin.top = LineMarginOf(style.marginTop, basis);
            box.margin.right = LineMarginOf(style.marginRight, basis);
            box.margin.bottom = LineMarginOf(style.marginBottom, basis);
            box.margin.left = LineMarginOf(style.marginLeft, basis);
        }

        // The parents through which the first formatted line of a block reaches an ancestor.
        bool PassesFirstLineUp(const LayoutBox& parent) noexcept
        {
            return parent.kind == BoxKind::BlockContainer || parent.kind == BoxKind::AnonymousBlock ||
                   parent.kind == BoxKind::AtomicInline || parent.kind == BoxKind::TableCell ||
                   parent.kind == BoxKind::TableCaption;
        }

        // Tells whether an earlier sibling already holds the first line of their parent. An
        // anonymous block counts without further tests, while a block container or table counts if
        // it is in flow.
        bool IsInFlowBlockSibling(const LayoutBox& sibling) noexcept
        {
            if (sibling.kind == BoxKind::AnonymousBlock)
                return true;
            if (sibling.kind != BoxKind::BlockContainer && sibling.kind != BoxKind::Table)
                return false;
            return !sibling.IsOutOfFlow();
        }

        // Grows the box's content rectangle to the union with the fragment. A rectangle {10, 0,
        // 20, 16} joined with a fragment {30, 4, 15, 16} becomes {10, 0, 35, 20}.
        void ExtendInlineRect(LayoutBox& box, const LineFragment& fragment) noexcept
        {
            LayoutRect& rect = box.content;
            // Content that was reset has no size and sits at the origin. Joining it would stretch
            // the result to 0,0, so the first fragment replaces it instead.
            if (rect.width == 0 && rect.height == 0)
            {
                rect = {fragment.x, fragment.y, fragment.width, fragment.height};
                return;
            }
            // The far edges are taken before x and y change, because they are computed from the
            // old position.
            const float right = std::max(rect.x + rect.width, fragment.x + fragment.width);
            const float bottom = std::max(rect.y + rect.height, fragment.y + fragment.height);
            rect.x = std::min(rect.x, fragment.x);
            rect.y = std::min(rect.y, fragment.y);
            rect.width = right - rect.x;
            rect.height = bottom - rect.y;
        }

        // Replaced boxes of kind Inline are not covered here, so FinishPositions tests for them
        // separately.
        bool IsAtomicLineBox(const LayoutBox& box) noexcept
        {
            return box.kind == BoxKind::AtomicInline || box.kind == BoxKind::InlineTable;
        }
    }

    // Gives the index of the box's entry, adding entries for it and its enclosing inline boxes
    // where they are not yet known. The climb ends at the block or at the first box that is not a
    // plain inline, so a null box, the block itself or a replaced box gives kNone.
    uint64_t InlineAncestry::Of(LayoutBox* box)
    {
        core::Array<LayoutBox*> unknown;
        uint64_t known = kNone;
        for (LayoutBox* current = box;
             current != nullptr && current != &m_block && current->kind == BoxKind::Inline && !current->isReplaced;
             current = current->parent)
        {
            // An entry is added after those of its enclosing inline boxes, so the climb can stop
            // at the first known one.
            if (const uint64_t* found = m_index.Find(current))
            {
                known = *found;
                break;
            }
            unknown.PushBack(current);
        }
        // The climb listed the innermost box first, so going backwards adds the outermost first. A
        // parent's index is therefore lower than its child's, which both the depth here and the
        // passes in FinishPositions depend on. If box a is entry 0 with depth 1, a new box b
        // inside it becomes entry 1 with parent 0 and depth 2.
        for (uint64_t i = unknown.Count(); i-- > 0;)
        {
            Entry entry;
            entry.box = unknown[i];
            entry.parent = known;
            entry.depth = known == kNone ? 1 : entries[known].depth + 1;
            known = entries.Count();
            entries.PushBack(entry);
            m_index.InsertOrAssign(unknown[i], known);
        }
        return known;
    }

    // Finds the innermost inline box that encloses both entries. The deeper one climbs to the
    // depth of the other, then both climb together until they meet.
    uint64_t InlineAncestry::Common(uint64_t a, uint64_t b) const noexcept
    {
        if (a == kNone || b == kNone)
            return kNone;
        while (entries[a].depth > entries[b].depth)
            a = entries[a].parent;
        while (entries[b].depth > entries[a].depth)
            b = entries[b].parent;
        // Outermost entries have kNone as parent. Two chains of equal depth that share no box
        // reach kNone in the same step, so the loop ends there too.
        while (a != b)
        {
            a = entries[a].parent;
            b = entries[b].parent;
        }
        return a;
    }

    LineBuilder::LineBuilder(LayoutBox& block, TextMeasurer& measurer, bool indentEnabled,
                             FloatArea* floats, core::Array<LayoutBox*>& outOfFlow,
                             LayoutContext* context, OptionalSize& containingHeight, AtomicInlineLayout atomicLayout)
        : m_block(block), m_measurer(measurer), m_floats(floats), m_outOfFlow(outOfFlow), m_context(context),
          m_atomicLayout(atomicLayout), m_style(block.StyleForQueries()), m_containingHeight(containingHeight),
          m_indentEnabled(indentEnabled), m_ancestry(block)
    {
        containingHeight.Reset();
        // An anonymous block uses the style of the element it stands in: its lines take that
        // element's font, line height, alignment and white space.
        if (m_style == nullptr && block.styledNode != nullptr)
            m_style = block.styledNode->style.Get();
        // From here on m_style is not null, and later code uses it without a check.
        if (m_style == nullptr)
            m_style = &InitialLineStyle();
        // The position and width are read once here, so the block's content rectangle must be set
        // before the builder is constructed.
        m_contentLeft = block.content.x;
        m_contentTop = block.content.y;
        m_contentWidth = block.content.width;
        m_textAlign = m_style->textAlign;
        m_canWrap = LineStyleCanWrap(*m_style);
        CollectFirstLineStyles();

        // The strut gives the block's own font and line height a share in the line. A negative
        // lineHeight stands for the font's line spacing. The space left over is split evenly above
        // and below: ascent 12, descent 4 and line height 20 give a strut ascent of 14 and a
        // descent of 6.
        const layout::FontMetrics metrics = m_measurer.FontMetrics(*m_style);
        const float lineHeight = m_style->lineHeight >= 0 ? m_style->lineHeight : metrics.lineSpacing;
        m_strutAscent = (lineHeight - (metrics.ascent + metrics.descent)) * 0.5f + metrics.ascent;
        m_strutDescent = lineHeight - m_strutAscent;
        // The first band is taken for a line as tall as the strut, so both strut values must be
        // ready by now.
        TakeBand(AbsoluteLineTop(), m_strutAscent + m_strutDescent);
        if (m_indentEnabled && !m_style->textIndentHanging)
            ApplyIndent();
    }

    // Applies the first line's indent. A percentage is taken from the content width.
    void LineBuilder::ApplyIndent()
    {
        const float indent = m_style->textIndent.Resolve(m_contentWidth);
        // From left to right the pen simply starts after the indent. From right to left the pen
        // stays at zero and the width is held back at the other end: with an indent of 30 in a
        // band of 300, the fit tests allow 270.
        if (m_style->direction == 1)
            m_endReserve = indent;
        else
            m_penAdvance = m_indent = indent;
    }

    // ---- first line

    namespace
    {
        // The block whose first formatted line the box's first line also is, one level up; null
        // when the line stops at the box.
        const LayoutBox* FirstLineParent(const LayoutBox& box) noexcept
        {
            // A float or an absolutely positioned box keeps its first line to itself.
            if (box.IsFloating() || IsLineAbsolutelyPositioned(box))
                return nullptr;
            const LayoutBox* parent = box.parent;
            if (parent == nullptr || !PassesFirstLineUp(*parent))
                return nullptr;
            // Siblings after the box do not matter. An in-flow block before it already has the
            // parent's first line, so the chain stops there.
            for (const LayoutBox* sibling : parent->children)
            {
                if (sibling == &box)
                    break;
                if (IsInFlowBlockSibling(*sibling))
                    return nullptr;
            }
            return parent;
        }
    }

    // Starts at the parent, so a first-line record on the block itself does not count.
    // CollectFirstLineStyles follows the same chain but includes the block.
    bool TakesFirstLineFromAncestor(const LayoutBox& block) noexcept
    {
        for (const LayoutBox* box = FirstLineParent(block); box != nullptr; box = FirstLineParent(*box))
            if (box->styledNode != nullptr && box->styledNode->FirstLineRecord() != nullptr)
                return true;
        return false;
    }

    void LineBuilder::CollectFirstLineStyles()
    {
        for (const LayoutBox* box = &m_block; box != nullptr; box = FirstLineParent(*box))
        {
            const style::StyledNode* node = box->styledNode;
            const style::StyledNode* firstLine = node != nullptr ? node->FirstLineRecord() : nullptr;
            if (firstLine != nullptr)
            {
                // The walk goes outwards and puts each record at the front, which leaves the
                // outermost record first and the innermost last.
                FirstLineStyleRecord record;
                record.firstLine = firstLine->style.Get();
                record.blockStyle = box->style != nullptr ? box->style : node->style.Get();
                record.flag = node->firstLineDeclaresColour;
                m_firstLineStyles.Insert(0, record);
            }
        }
    }

    // Gives the style a fragment uses on the first line. The copies are kept in the block's rare
    // data under the pointer of their source, so asking again for the same source returns the same
    // object, and that object belongs to the block rather than to the builder.
    const style::ComputedStyle* LineBuilder::FirstLineStyle(const style::ComputedStyle* style)
    {
        if (m_firstLineStyles.IsEmpty() || style == nullptr)
            return style;
        if (const LayoutBoxRareData* rare = m_block.rareData.Get())
            for (const DerivedStyle& entry : rare->derivedStyles)
                if (entry.source == style)
                    return entry.derived.Get();
        core::Ptr<style::ComputedStyle> copy(new style::ComputedStyle(*style));
        // Goes from the back, so the innermost block whose record matches decides the colour.
        for (uint64_t i = m_firstLineStyles.Count(); i-- > 0;)
        {
            const FirstLineStyleRecord& record = m_firstLineStyles[i];
            // Text of the same colour as the block is taken to have inherited it, and gets the
            // first line's colour. Text with another colour keeps its own. A copy is stored in
            // either case.
            if (record.flag && record.blockStyle != nullptr && record.blockStyle->color == style->color)
            {
                copy->color = record.firstLine->color;
                break;
            }
        }
        // The returned pointer is to the copy on the heap, not to the array slot, so it stays good
        // when more entries are added.
        DerivedStyle& entry = m_block.Rare().derivedStyles.PushBack(DerivedStyle{style, nullptr});
        entry.derived = std::move(copy);
        return entry.derived.Get();
    }

    // Fragments take first-line styles until m_lineFinishedOnce is set, and their own style
    // afterwards.
    const style::ComputedStyle* LineBuilder::FragmentStyle(const style::ComputedStyle* style)
    {
        return m_lineFinishedOnce ? style : FirstLineStyle(style);
    }

    // ---- styles and measures

    const style::ComputedStyle& LineBuilder::StyleOrBlock(const LayoutBox* box) const noexcept
    {
        // Climbs to the nearest box that has a style and falls back to the block's. A null box
        // also gives the block's style, so callers get a usable reference either way.
        for (; box != nullptr && box != &m_block; box = box->parent)
            if (const style::ComputedStyle* style = box->StyleForQueries())
                return *style;
        return *m_style;
    }

    // Fills in the horizontal place and the measures of a fragment. It neither moves the pen nor
    // sets y, box or style; the caller does what it needs of these.
    LineFragment LineBuilder::FragmentAtPen(const TextStyleInfo& info, float width) const noexcept
    {
        LineFragment fragment;
        fragment.x = m_lineLeft + m_penAdvance;
        fragment.width = width;
        fragment.height = info.lineHeight;
        // The baseline is measured from the top of the fragment, with the spare line height
        // halved. A height of 24 with ascent 10 and descent 4 gives 15.
        fragment.baseline = (info.lineHeight - (info.ascent + info.descent)) * 0.5f + info.ascent;
        fragment.ascent = info.ascent;
        fragment.descent = info.descent;
        return fragment;
    }

    TextStyleInfo LineBuilder::StyleInfoOf(const LayoutBox& box)
    {
        TextStyleInfo info;
        info.style = &StyleOrBlock(&box);
        const layout::FontMetrics metrics = m_measurer.FontMetrics(*info.style);
        info.ascent = metrics.ascent;
        info.descent = metrics.descent;
        info.lineHeight = info.style->lineHeight >= 0 ? info.style->lineHeight : metrics.lineSpacing;
        return info;
    }

    // Decides whether the line may break at a space that stands before another box. The white
    // space of the nearest box enclosing both counts, not that of either side: a space at the end
    // of a non-wrapping span, followed by text outside it, obeys the element around the span.
    bool LineBuilder::WrapAllowedBetween(LayoutBox* spaceBox, LayoutBox& other)
    {
        if (spaceBox == nullptr)
            return LineStyleCanWrap(StyleOrBlock(&other));
        const uint64_t common = m_ancestry.Common(m_ancestry.Of(spaceBox->parent), m_ancestry.Of(other.parent));
        const LayoutBox* ancestor = common == InlineAncestry::kNone ? &m_block : m_ancestry.entries[common].box;
        // The climb may go past the block, since an anonymous block can be without a style of its
        // own. If no ancestor has one, breaking is allowed.
        for (; ancestor != nullptr; ancestor = ancestor->parent)
            if (const style::ComputedStyle* style = ancestor->StyleForQueries())
                return LineStyleCanWrap(*style);
        return true;
    }

    LineFragment& LineBuilder::AppendFragment(LineFragment&& fragment, bool insideOpenBoxes)
    {
        // CloseInlineBox compares this count with its value at opening to see whether the box
        // received anything.
        if (insideOpenBoxes)
            ++m_fragmentSerial;
        // An edge of an inline box leaves a soft hyphen before it at the end of the word.
        if (fragment.startEdge == fragment.endEdge)
            m_softHyphenBreak = false;
        m_tallestFragment = std::max(m_tallestFragment, fragment.height);
        return m_fragments.PushBack(std::move(fragment));
    }

    // ---- adding boxes

    void LineBuilder::AddBox(LayoutBox& root, LayoutBox* rootParent)
    {
        // The walk keeps its own stack instead of calling itself, so deep nesting does not use up
        // the call stack.
        struct OpenBox
        {
            LayoutBox* box;
            uint64_t nextChild;
            uint64_t openSerial;
        };
        core::Array<OpenBox> open;
        // Floats and positioned boxes are sorted out before the kind is looked at, because a box
        // of kind Inline may be either, and must then not be opened as part of the line.
        auto visit = [&](LayoutBox& box, LayoutBox* parent) {
            if (box.IsFloating())
                PlaceFloat(box);
            else if (!box.anonymous && IsLineAbsolutelyPositioned(box))
                PlaceOutOfFlow(box, parent);
            else if (box.kind == BoxKind::Inline && !box.isReplaced)
            {
                OpenInlineBox(box, parent);
                open.PushBack(OpenBox{&box, 0, m_fragmentSerial});
            }
            else
                AddLeaf(box, parent);
        };
        visit(root, rootParent);
        while (!open.IsEmpty())
        {
            OpenBox& top = open[open.Count() - 1];
            if (top.nextChild < top.box->children.Count())
            {
                // The index moves on before the visit. The visit may push onto the stack and move
                // its storage, so top must not be used after it.
                LayoutBox* child = top.box->children[top.nextChild++];
                visit(*child, top.box);
                continue;
            }
            // Both values are copied out because top refers to the slot that is about to be
            // removed.
            LayoutBox* box = top.box;
            const uint64_t serial = top.openSerial;
            open.RemoveAt(open.Count() - 1);
            CloseInlineBox(*box, serial);
            // A wbr offers its break once it has been closed, and then only if its white space
            // lets lines wrap.
            if (IsBreakingWbr(*box) && LineStyleCanWrap(StyleOrBlock(box)))
                m_breakAfterLast = true;
        }
    }

    void LineBuilder::AddLeaf(LayoutBox& box, LayoutBox* parent)
    {
        if (box.kind == BoxKind::Text)
        {
            // FinishPositions later grows this rectangle by the text's fragments, so it has to
            // start empty.
            box.content = {};
            box.hasLayoutResult = 1;
            const TextStyleInfo info = StyleInfoOf(box);
            // The buffer must outlive the text below, which may be a view into it.
            core::String buffer;
            const core::StringView text = TransformedText(box, buffer);
            const uint8_t whiteSpace = info.style->whiteSpace;
            // Pre-line is not in this list: its spaces collapse, so it goes the same way as normal
            // text.
            if (whiteSpace == kLineWhiteSpacePre || whiteSpace == kLineWhiteSpacePreWrap ||
                whiteSpace == kLineWhiteSpaceBreakSpaces)
                AddPreservedText(box, parent, info, text);
            else
                AddCollapsibleText(box, parent, info, text);
            return;
        }
        if (box.kind == BoxKind::LineBreak)
        {
            AddLineBreak(box, parent);
            return;
        }
        AddAtomicInline(box, parent);
    }

    // Puts an empty fragment on the line the break ends, so that the break box gets a position and
    // its font counts there.
    void LineBuilder::AddLineBreak(LayoutBox& box, LayoutBox* parent)
    {
        box.content = {};
        box.hasLayoutResult = 1;
        const TextStyleInfo info = StyleInfoOf(box);
        CommitForcedBreak();
        AddTextFragment(box, parent, info, {}, 0, false);
        CommitForcedBreak();
        // The break is only noted here. Code that places further content commits it first, and
        // Finish commits one left at the end; the clearance is kept until then.
        m_forcedBreakPending = true;
        const style::ComputedStyle* own = box.StyleForQueries();
        m_breakClearance = own != nullptr ? own->clear : 0;
    }

    // ---- inline boxes

    void LineBuilder::OpenInlineBox(LayoutBox& box, LayoutBox* parent)
    {
        const style::ComputedStyle& style = StyleOrBlock(&box);
        // Percentages in padding and margins refer to the block's content width, not to an
        // enclosing inline box.
        ApplyPaddingAndBorder(style, box, m_contentWidth);
        ResolveLineMargins(style, box, m_contentWidth);
        const layout::FontMetrics metrics = m_measurer.FontMetrics(style);
        box.inlineAscent = metrics.ascent;
        box.inlineDescent = metrics.descent;
        box.relativeOffset = RelativeOffset(box.StyleForQueries(), m_contentWidth, m_containingHeight,
                                                  m_style->direction == 1);
        box.baselineShift = BaselineShift(box, nullptr);
        box.content = {};
        box.hasLayoutResult = 1;
        box.hasStartPosition = 0;
        // A start position is recorded just for a box that opens after other content on the line.
        if (m_lineHasContent)
        {
            box.startPosition = {m_lineLeft + m_penAdvance, AbsoluteLineTop()};
            box.hasStartPosition = 1;
        }
        // The start side follows the box's own direction. From right to left, a right margin of 4,
        // border of 1 and padding of 6 give a margin of 4 and an edge of 7.
        const bool rtl = style.direction == 1;
        const float margin = rtl ? box.margin.right : box.margin.left;
        const float edge = rtl ? box.border.right + box.padding.right : box.border.left + box.padding.left;
        // The edge is not placed yet. If the content after it wraps, the edge has to go to the new
        // line with it instead of staying behind at the end of the old one.
        if (box.startsInline && (margin != 0 || edge != 0))
            m_pendingEdges.PushBack(PendingEdge{&box, parent, margin, edge});
    }

    // Counts just what was added on the current line. A box opened at serial 5 on an earlier line
    // has nothing on a line that began at 8 while the serial is still 8.
    bool LineBuilder::HasFragmentsOf(uint64_t openSerial) const noexcept
    {
        return m_fragmentSerial > std::max(openSerial, m_lineStartSerial);
    }

    void LineBuilder::CloseInlineBox(LayoutBox& box, uint64_t openSerial)
    {
        // In a box without content the start edge is still waiting here, and it has to come before
        // the end edge.
        FlushPendingEdges();
        const style::ComputedStyle& style = StyleOrBlock(&box);
        if (box.endsInline)
        {
            const bool rtl = style.direction == 1;
            const float margin = rtl ? box.margin.left : box.margin.right;
            const float edge = rtl ? box.border.left + box.padding.left : box.border.right + box.padding.right;
            AddEdgeFragment(box, margin, edge, false);
        }
        // Read after the edges, so a box with just padding counts as having fragments, but before
        // the space below, which is not the box's own.
        const bool hasFragments = HasFragmentsOf(openSerial);
        if (box.startsInline && box.endsInline && !hasFragments)
            PlaceSpaceBeforeEmptyBox();
        // A box that received nothing still gets a position, at the pen.
        if (!hasFragments && box.content.width == 0 && box.content.height == 0)
        {
            box.content.x = m_lineLeft + m_penAdvance;
            box.content.y = AbsoluteLineTop();
        }
        if (box.startsInline && box.endsInline && !hasFragments)
        {
            CommitForcedBreak();
            const TextStyleInfo info = StyleInfoOf(box);
            // The fragment has no width but carries the box's font and line height into the line.
            // Both edge flags are set because the box starts and ends here.
            LineFragment fragment = FragmentAtPen(info, 0);
            fragment.box = fragment.parent = &box;
            fragment.startEdge = fragment.endEdge = true;
            fragment.style = FragmentStyle(info.style);
            AppendFragment(std::move(fragment));
        }
    }

    void LineBuilder::FlushPendingEdges()
    {
        if (m_pendingEdges.IsEmpty())
            return;
        // The list is emptied before the edges are placed, so nothing called on the way can find
        // them still waiting and place them twice.
        core::Array<PendingEdge> edges;
        edges.Swap(m_pendingEdges);
        for (const PendingEdge& edge : edges)
            AddEdgeFragment(*edge.box, edge.margin, edge.width, true);
    }

    // Works out where the pen would stand after the space and the waiting edges, without placing
    // them. Fit tests need this before it is known which line they go to.
    float LineBuilder::PenAfterPendingEdges(float spaceBefore) const noexcept
    {
        float pen = m_penAdvance + spaceBefore;
        for (const PendingEdge& edge : m_pendingEdges)
            pen = AdvanceAfter(pen, edge.margin, edge.width);
        return pen;
    }

    void LineBuilder::AddEdgeFragment(LayoutBox& box, float margin, float width, bool isStart)
    {
        if (margin == 0 && width == 0)
            return;
        // An end edge does not commit a waiting break: the box closes on the line the break ends,
        // not on the next one.
        if (isStart)
            CommitForcedBreak();
        // A space before the edge belongs before its margin.
        if (m_spacePending && m_wordPlaced)
            EmitPendingSpace();
        // The margin lies outside the edge, so it comes before a start edge and after an end edge.
        // With the pen at 40, margin 5 and width 3, a start edge stands at 45 and an end edge at
        // 40; the pen ends at 48 both times.
        if (isStart)
            m_penAdvance += margin;
        const TextStyleInfo info = StyleInfoOf(box);
        LineFragment fragment = FragmentAtPen(info, width);
        fragment.box = fragment.parent = &box;
        fragment.startEdge = isStart;
        fragment.endEdge = !isStart;
        fragment.margin = margin;
        fragment.style = FragmentStyle(info.style);
        AppendFragment(std::move(fragment));
        m_penAdvance += width;
        if (!isStart)
            m_penAdvance += margin;
        // A margin that is zero or negative, without border or padding, does not make the line
        // count as filled.
        if (margin > 0 || width > 0)
            m_lineHasContent = true;
    }

    // ---- atomic inlines

    float LineBuilder::LayOutAtomic(LayoutBox& box)
    {
        // The callback lays the box out and its result serves as the baseline. Without one, the
        // box stands on the lower edge of its margin box.
        if (m_atomicLayout != nullptr)
            return m_atomicLayout(m_context, box, m_contentWidth, m_containingHeight);
        return box.MarginBox().height;
    }

    void LineBuilder::AddAtomicInline(LayoutBox& box, LayoutBox* parent)
    {
        CommitForcedBreak();
        box.hasLayoutResult = 1;
        // Inline-blocks, pictures and other atomic inlines move by their own relative offsets too;
        // the finished positions add it to the fragment.
        box.relativeOffset = RelativeOffset(box.StyleForQueries(), m_contentWidth, m_containingHeight,
                                                  m_style->direction == 1);
        float baseline = 0;
        // Replaced boxes are sized right here, so their padding, border and margins must be
        // resolved first. Other atomic inlines go through LayOutAtomic.
        if (box.kind == BoxKind::Inline && box.isReplaced)
        {
            const style::ComputedStyle& style = StyleOrBlock(&box);
            ApplyPaddingAndBorder(style, box, m_contentWidth);
            ResolveLineMargins(style, box, m_contentWidth);
            const ReplacedContentSize size =
                ReplacedSize(style, box.replaced, OptionalSize(m_contentWidth), m_containingHeight, 0);
            box.content.width = size.width;
            box.content.height = size.height;
            const LayoutRect marginBox = box.MarginBox();
            // The baseline is measured from the top of the margin box. A margin box 50 high with a
            // bottom margin of 10 has it at 40 when it lies on the border edge, and at 50
            // otherwise.
            baseline = box.replaced.baselineAtBorderBottom ? marginBox.height - box.margin.bottom : marginBox.height;
            if (box.replaced.hasRowBaseline)
            {
                // The rows are centred in the content and the last one gives the baseline. With no
                // margin, border or padding, content 40 high and two rows of 15 with a row
                // baseline of 11 give 5 + 15 + 11 = 31.
                const float rows = static_cast<float>(std::max<uint32_t>(1, box.replaced.rows));
                baseline = (box.content.height - box.replaced.rowHeight * rows) * 0.5f + box.margin.top +
                           box.border.top + box.padding.top + (rows - 1) * box.replaced.rowHeight +
                           box.replaced.rowBaseline;
            }
        }
        else
            baseline = LayOutAtomic(box);

        const LayoutRect marginBox = box.MarginBox();
        const float w = marginBox.width;
        const float h = marginBox.height;
        const bool spaceDue = m_spacePending && m_wordPlaced;
        const float space = spaceDue ? SpaceAdvance(m_measurer, *m_pendingSpaceStyle) : 0;
        // The space, the pending edges and the box, added as they are placed below.
        const float advance = AdvanceAfter(PenAfterPendingEdges(space), 0, w);
        bool fits = true;
        // The band is asked for at the height the line would have with this box, since a taller
        // line can reach further floats.
        if (m_canWrap)
            fits = FitBand(std::max(CurrentLineHeight(), h), advance);
        // The box wraps only if the line already has content. On an empty line it is placed even
        // when too wide, as finishing that line would bring it no closer to fitting. When it
        // wraps, the waiting space is not emitted.
        if (m_canWrap && m_lineHasContent && (!fits || !FitsOnLine(advance, BandWidth() - m_endReserve)))
        {
            m_wrapped = true;
            FinishLine();
        }
        else if (spaceDue)
            EmitPendingSpace();
        // The edges are placed after the choice of line, so they stand on the same line as the
        // box.
        FlushPendingEdges();
        if (m_canWrap)
            MoveBelowFloats(w, h);

        LineFragment fragment;
        fragment.x = m_lineLeft + m_penAdvance;
        fragment.width = w;
        fragment.height = h;
        fragment.baseline = fragment.ascent = baseline;
        fragment.descent = h - baseline;
        fragment.box = &box;
        fragment.parent = parent;
        fragment.style = FragmentStyle(box.StyleForQueries());
        AppendFragment(std::move(fragment));
        m_penAdvance += w;
        // The line may break after an atomic inline without a space. A waiting space has by now
        // been placed or dropped.
        m_lineHasContent = m_wordPlaced = m_breakAfterLast = true;
        m_spacePending = m_lastWasSpace = false;
    }

    // ---- floats and out-of-flow boxes

    void LineBuilder::PlaceFloat(LayoutBox& box)
    {
        CommitForcedBreak();
        // The float is laid out first, because both the fit test and its placement need the margin
        // box.
        LayOutAtomic(box);
        box.hasLayoutResult = 1;
        // With nothing on the line yet, the float goes at its top. The band may then start further
        // right, and zero-width fragments already there move along: from 0 to 80 they move by 80.
        if (!m_lineHasContent)
        {
            PositionFloat(box, AbsoluteLineTop());
            const float oldLeft = m_lineLeft;
            TakeBand(AbsoluteLineTop(), m_strutAscent + m_strutDescent);
            for (LineFragment& fragment : m_fragments)
                fragment.x += m_lineLeft - oldLeft;
            return;
        }
        // Once one float is waiting, those after it wait too, so that they keep their order.
        if (m_deferredFloats.IsEmpty())
        {
            float following = 0;
            // If the line cannot break between the last word and what follows the float, the
            // following piece needs room as well. Otherwise the float would take the space and
            // split the word.
            if (m_wordPlaced && !m_breakAfterLast &&
                (!m_spacePending || !WrapAllowedBetween(m_pendingSpaceBox, box)))
                following = MeasureFollowingUnbreakable(box);
            const float width = box.MarginBox().width;
            // The float may stand beside the content already on the line, which then shifts with
            // the new band.
            if (FitsOnLine(AdvanceAfter(m_penAdvance, width, following), BandWidth() - m_endReserve))
            {
                PositionFloat(box, AbsoluteLineTop());
                const float oldLeft = m_lineLeft;
                TakeBand(AbsoluteLineTop(), CurrentLineHeight());
                for (LineFragment& fragment : m_fragments)
                    fragment.x += m_lineLeft - oldLeft;
                return;
            }
        }
        // Finish ends a line for floats waiting here even if the line has no content.
        m_deferredFloats.PushBack(&box);
    }

    // Finds a place for a float that is already laid out. The given top is the highest it may go,
    // and clear can push it lower.
    void LineBuilder::PositionFloat(LayoutBox& box, float top)
    {
        const style::ComputedStyle& style = StyleOrBlock(&box);
        if (style.clear != 0)
            top = std::max(top, LowestFloatBottom(style.clear));
        const LayoutRect marginBox = box.MarginBox();
        const bool isLeft = style.cssFloat == 1;
        const LayoutPoint position = PlaceInFloatArea(marginBox.width, marginBox.height, top, isLeft);
        // MoveBy takes a distance, so the present corner of the margin box is subtracted from the
        // new one.
        box.MoveBy(position.x - marginBox.x, position.y - marginBox.y);
        AddToFloatArea({position.x, position.y, marginBox.width, marginBox.height}, isLeft);
        // Its relative offset moves the float, not the place it takes from the lines.
        const LayoutPoint offset = RelativeOffset(&style, m_contentWidth, m_containingHeight, m_style->direction == 1);
        box.MoveBy(offset.x, offset.y);
        box.relativeOffset = offset;
    }

    void LineBuilder::PlaceOutOfFlow(LayoutBox& box, LayoutBox* parent)
    {
        CommitForcedBreak();
        // Fragments get the offsets of their enclosing inline boxes in FinishPositions. This box
        // has no fragment there, so the sum is added to its static position now.
        LayoutPoint offset;
        for (const LayoutBox* enclosing = parent; enclosing != nullptr && enclosing != &m_block;
             enclosing = enclosing->parent)
        {
            if (enclosing->kind != BoxKind::Inline)
                break;
            offset.x += enclosing->relativeOffset.x;
            offset.y += enclosing->relativeOffset.y;
        }
        const bool rtl = m_style->direction == 1;
        LayoutPoint position;
        const bool inlineLevel = IsInlineLevelDisplay(StyleOrBlock(&box).cascadedDisplay);
        if (inlineLevel)
        {
            PlaceSpaceBeforeEmptyBox();
            // From right to left the pen is counted from the right edge. With the edge at 300, no
            // reserve and the pen at 40, the position is 260.
            position.x = rtl ? m_lineRight - m_endReserve - m_penAdvance : m_lineLeft + m_penAdvance;
            position.y = AbsoluteLineTop();
        }
        else
        {
            if (m_lineHasContent)
                FlushPendingEdges();
            // A block-level box would have started a new line: it goes below the current one if
            // that has content, and otherwise at its top.
            position.y = AbsoluteLineTop() + (m_lineHasContent ? CurrentLineHeight() : 0);
            position.x = rtl ? m_contentLeft + m_contentWidth : m_contentLeft;
        }
        box.staticPosition = {position.x + offset.x, position.y + offset.y};
        box.staticPositionRtl = rtl ? 1 : 0;
        m_outOfFlow.PushBack(&box);
        // An inline-level box is also remembered with the number of fragments before it, which
        // ties its position to a place in the line.
        if (inlineLevel)
            m_lineOutOfFlow.PushBack(LineOutOfFlow{&box, m_fragments.Count()});
    }

    // Places a waiting space ahead of something that has no width of its own, so that the position
    // taken for it lies after the space.
    void LineBuilder::PlaceSpaceBeforeEmptyBox()
    {
        if (!m_spacePending || !m_wordPlaced)
            return;
        // The space stays a break opportunity, now behind what was placed after it; should the
        // line end there, trimming its trailing space takes it off again.
        const bool wraps = LineStyleCanWrap(m_pendingSpaceStyle != nullptr ? *m_pendingSpaceStyle : *m_style);
        EmitPendingSpace();
        if (wraps)
            m_breakAfterLast = true;
    }

    // ---- finishing

    float LineBuilder::Finish(core::Array<LineBox>& lines)
    {
        CommitForcedBreak();
        // A line without content or waiting floats is dropped, so a break at the very end adds no
        // empty line after it.
        if (m_lineHasContent || !m_deferredFloats.IsEmpty())
            FinishLine();
        // Text overflow works on the finished positions, so the offsets have to be added first.
        FinishPositions();
        ApplyBlockTextOverflow();
        lines.Clear();
        lines = std::move(m_lines);
        return m_lineTop;
    }

    void LineBuilder::FinishPositions()
    {
        // Offsets and covered rectangles go through each enclosing inline box once.
        InlineAncestry ancestry(m_block);
        core::Array<LayoutPoint> offsets;
        core::Array<LayoutRect> covered;
        core::Array<uint8_t> hasCover;
        auto offsetOf = [&](uint64_t entry) {
            // Extends the list up to the newest entry. Parents have lower indices, so their sums
            // are ready: a parent moved by 5 and a child by 2 give 7 for the child.
            for (uint64_t i = offsets.Count(); i < ancestry.entries.Count(); ++i)
            {
                const InlineAncestry::Entry& e = ancestry.entries[i];
                LayoutPoint offset = e.box->relativeOffset;
                if (e.parent != InlineAncestry::kNone)
                {
                    offset.x += offsets[e.parent].x;
                    offset.y += offsets[e.parent].y;
                }
                offsets.PushBack(offset);
            }
            return entry == InlineAncestry::kNone ? LayoutPoint() : offsets[entry];
        };
        // Joins a piece to the rectangle of one inline box. A separate flag marks the first piece,
        // so a piece without size still counts with its position.
        auto cover = [&](uint64_t entry, const LineFragment& fragment) {
            if (entry == InlineAncestry::kNone)
                return;
            hasCover.Resize(ancestry.entries.Count());
            covered.Resize(ancestry.entries.Count());
            LayoutRect& rect = covered[entry];
            const LayoutRect piece{fragment.x, fragment.y, fragment.width, fragment.height};
            if (!hasCover[entry])
            {
                rect = piece;
                hasCover[entry] = 1;
                return;
            }
            const float right = std::max(rect.x + rect.width, piece.x + piece.width);
            const float bottom = std::max(rect.y + rect.height, piece.y + piece.height);
            rect.x = std::min(rect.x, piece.x);
            rect.y = std::min(rect.y, piece.y);
            rect.width = right - rect.x;
            rect.height = bottom - rect.y;
        };
        for (LineBox& line : m_lines)
        {
            for (LineFragment& fragment : line.fragments)
            {
                LayoutBox* box = fragment.box;
                if (box == nullptr)
                    continue;
                // Edges and empty boxes carry the inline box itself, which encloses its own
                // fragment. For other fragments the search starts at the parent.
                const bool ownInline = box->kind == BoxKind::Inline && !box->isReplaced;
                const uint64_t enclosing = ancestry.Of(ownInline ? box : fragment.parent);
                LayoutPoint offset = offsetOf(enclosing);
                // These boxes have no entry in the ancestry, so their own relative offset is added
                // here.
                if (IsAtomicLineBox(*box) || (box->kind == BoxKind::Inline && box->isReplaced))
                {
                    offset.x += box->relativeOffset.x;
                    offset.y += box->relativeOffset.y;
                }
                fragment.x += offset.x;
                fragment.y += offset.y;
                // The baseline moves down with the fragment, and a sideways offset does not touch
                // it.
                fragment.baseline += offset.y;

                if (box->kind == BoxKind::Inline && box->isReplaced)
                {
                    // The fragment covers the margin box, so margin, border and padding lead to
                    // the content. A fragment at 20 with margin 4, border 1 and padding 5 puts the
                    // content at 30.
                    box->content.x = fragment.x + box->margin.left + box->border.left + box->padding.left;
                    box->content.y = fragment.y + box->margin.top + box->border.top + box->padding.top;
                }
                else if (IsAtomicLineBox(*box))
                {
                    // An atomic box was laid out with its contents, so it is moved as a whole to
                    // where its fragment ended up.
                    const LayoutRect marginBox = box->MarginBox();
                    box->MoveBy(fragment.x - marginBox.x, fragment.y - marginBox.y);
                }
                // Text may have fragments on several lines; its rectangle becomes the union of
                // them.
                if (box->kind == BoxKind::Text || box->kind == BoxKind::LineBreak)
                    ExtendInlineRect(*box, fragment);
                cover(enclosing, fragment);
            }
        }
        // Children's entries follow their parents', so one backward pass carries every
        // rectangle up to the enclosing boxes.
        for (uint64_t i = hasCover.Count(); i-- > 0;)
        {
            if (!hasCover[i])
                continue;
            // The rectangle is copied into a fragment so that ExtendInlineRect and cover can both
            // take it. The parent has a lower index and is reached later in this pass, when its
            // children are already in.
            LineFragment piece;
            piece.x = covered[i].x;
            piece.y = covered[i].y;
            piece.width = covered[i].width;
            piece.height = covered[i].height;
            ExtendInlineRect(*ancestry.entries[i].box, piece);
            const uint64_t parent = ancestry.entries[i].parent;
            if (parent != InlineAncestry::kNone)
                cover(parent, piece);
        }
    }

    void LineBuilder::ApplyBlockTextOverflow()
    {
        if (m_style->overflowX == 0)
            return;
        const style::TextOverflowSide& start = m_style->textOverflowStart;
        const style::TextOverflowSide& end = m_style->textOverflowEnd;
        for (uint64_t i = 0; i < m_lines.Count(); ++i)
        {
            // The first line may have its own colour, so its overflow text uses the first-line
            // style.
            const style::ComputedStyle& lineStyle = i == 0 ? *FirstLineStyle(m_style) : *m_style;
            // With two values the sides are handled separately, each if its kind is set. A single
            // value is held in textOverflowStart and goes to the side where the line ends, which
            // depends on the block's direction.
            if (m_style->textOverflowTwoValues)
            {
                if (end.kind != 0)
                    ApplyTextOverflow(m_lines[i], end, 0, lineStyle, false);
                if (start.kind != 0)
                    ApplyTextOverflow(m_lines[i], start, 1, lineStyle, false);
            }
            else if (start.kind != 0)
                ApplyTextOverflow(m_lines[i], start, m_style->direction == 1 ? 1 : 0, lineStyle, false);
        }
    }
}
